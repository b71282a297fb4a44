/*
 * Drives the main window's tools tab through widgets looked up by object name and through the
 * MainWindow slots that workers call, checking enabled states, status texts, log lines and stored
 * settings. initTestCase points QSettings at a temporary folder once, and init clears it before
 * each test, so every test starts from defaults. Most tests call setBusy, onDiffLogLine and
 * onDiffFinished directly to play a job's course without running one. reportJobsEndToEnd and the
 * two failure tests run real jobs on another thread and poll the status label until it stops
 * ending in the processing suffix.
 */
#include "mainwindow.h"
#include "tabsupport.h"
#include "toolstab.h"
#include "windowtesting.h"
#include "xombuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

namespace {

// Every button that setBusy(true) must disable and setBusy(false) must enable again; busyState
// checks them by name, so a new button that must lock during jobs belongs here.
const char *const busyButtons[]
    = { "tailDumpButton", "hexDumpButton", "jsonExportButton", "hexDiffButton", "structDiffButton", "textDiffButton",
          "chooseFolderButton", "chooseFileButton", "chooseAButton", "chooseBButton", "decodeButton", "encodeButton",
          "decodeAllButton", "encodeAllButton", "xomInputBrowseButton", "xomOutputBrowseButton" };

// All four start disabled, and after a successful finish only the one matching the finished job's
// source is enabled.
const char *const openFolderButtons[]
    = { "openTailFolderButton", "openHexFolderButton", "openJsonFolderButton", "openDiffFolderButton" };

} // namespace

class TestToolsTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The folder is a member, so it outlives every test in the class; useSettingsIn must not
        // be pointed at a folder that failed to be created.
        QVERIFY(settingsDir.isValid());
        useSettingsIn(settingsDir.path());
    }
    // Runs before each test function, so a value one test stores, such as reports/combined or
    // last/input, cannot change what the next one sees.
    void init() { QSettings().clear(); }

    // With cleared settings no report folder exists yet, so every open-folder button is disabled;
    // the count field, preset to 4096, is the only hex number field enabled.
    void firstState()
    {
        MainWindow window;
        for (const char *name : openFolderButtons)
            QVERIFY2(!child<QPushButton>(window, name)->isEnabled(), name);
        QVERIFY(child<QLineEdit>(window, "hexCountEdit")->isEnabled());
        QVERIFY(!child<QLineEdit>(window, "hexOffsetEdit")->isEnabled());
        QVERIFY(!child<QLineEdit>(window, "hexLengthEdit")->isEnabled());
        QCOMPARE(child<QLineEdit>(window, "hexCountEdit")->text(), QStringLiteral("4096"));
        QVERIFY(!child<QCheckBox>(window, "combinedCheck")->isChecked());
        auto *combo = child<QComboBox>(window, "hexPartCombo");
        QCOMPARE(combo->count(), 4);
        QCOMPARE(combo->itemText(3), QStringLiteral("Диапазон"));
        QVERIFY(child<QLabel>(window, "toolsInputInfoLabel")->text().isEmpty());
        QVERIFY(child<QLineEdit>(window, "toolsInputEdit")->text().isEmpty());
    }

    void hexDumpFields_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<bool>("count");
        QTest::addColumn<bool>("range");
        // Parts 0 and 2 read a byte count, part 1 reads no number at all, and part 3 reads offset
        // and length instead of the count.
        QTest::newRow("begin") << 0 << true << false;
        QTest::newRow("whole") << 1 << false << false;
        QTest::newRow("end") << 2 << true << false;
        QTest::newRow("range") << 3 << false << true;
    }

    // Setting the combo index alone must update every label and edit, with no click or other
    // signal needed.
    void hexDumpFields()
    {
        QFETCH(int, part);
        QFETCH(bool, count);
        QFETCH(bool, range);
        MainWindow window;
        child<QComboBox>(window, "hexPartCombo")->setCurrentIndex(part);
        QCOMPARE(child<QLabel>(window, "hexCountLabel")->isEnabled(), count);
        QCOMPARE(child<QLineEdit>(window, "hexCountEdit")->isEnabled(), count);
        for (const char *name : { "hexOffsetLabel", "hexLengthLabel" })
            QCOMPARE(child<QLabel>(window, name)->isEnabled(), range);
        for (const char *name : { "hexOffsetEdit", "hexLengthEdit" })
            QCOMPARE(child<QLineEdit>(window, name)->isEnabled(), range);
    }

    void choosingTheInput()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("level.xom"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // 1536 bytes is shown below as "1.50 KiB": 1536 / 1024 = 1.5, written with two decimals.
        out.write(QByteArray(1536, 'x'));
        out.close();

        MainWindow window;
        auto *label = child<QLabel>(window, "toolsInputInfoLabel");
        auto *log = child<QPlainTextEdit>(window, "toolsLog");
        window.toolsTab()->setToolsInput(dir.path());
        QCOMPARE(child<QLineEdit>(window, "toolsInputEdit")->text(), dir.path());
        // The label shows the absolute path, while the log line and the stored setting keep the
        // path as it was passed.
        QCOMPARE(label->text(), QStringLiteral("Папка: ") + QFileInfo(dir.path()).absoluteFilePath());
        QCOMPARE(paneLines(log), QStringList { QStringLiteral("[Tail] Папка: ") + dir.path() });
        QCOMPARE(QSettings().value(QStringLiteral("last/input")).toString(), dir.path());

        window.toolsTab()->setToolsInput(file);
        // A file shows only its name and size, and the label keeps the grey style used for valid
        // paths.
        QCOMPARE(label->text(), QStringLiteral("Файл: level.xom  •  1.50 KiB"));
        QCOMPARE(label->styleSheet(), QStringLiteral("color:#606060; padding-left:2px;"));
        QCOMPARE(paneLines(log).last(), QStringLiteral("[Tail] Файл: ") + file);

        // A path that does not exist switches the label to a warning text and red colour rather
        // than clearing it.
        window.toolsTab()->setToolsInput(dir.filePath(QStringLiteral("gone.xom")));
        QCOMPARE(label->text(), QStringLiteral("⚠ Путь не существует"));
        QCOMPARE(label->styleSheet(), QStringLiteral("color:#c00000; padding-left:2px;"));
    }

    void combinedSetting()
    {
        // Each toggle is written to reports/combined at once, in both directions.
        MainWindow window;
        child<QCheckBox>(window, "combinedCheck")->setChecked(true);
        QCOMPARE(QSettings().value(QStringLiteral("reports/combined")).toBool(), true);
        child<QCheckBox>(window, "combinedCheck")->setChecked(false);
        QCOMPARE(QSettings().value(QStringLiteral("reports/combined")).toBool(), false);
    }

    // Stored as the number 1: a write-back would store the text "true" instead.
    void combinedRestoredWithoutWriteBack()
    {
        QSettings().setValue(QStringLiteral("reports/combined"), 1);
        MainWindow window;
        QVERIFY(child<QCheckBox>(window, "combinedCheck")->isChecked());
        // Read back as text, the untouched stored integer gives "1".
        QCOMPARE(QSettings().value(QStringLiteral("reports/combined")).toString(), QStringLiteral("1"));
    }

    void refusedHexDumpNumbers_data()
    {
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("message");
        // Each row spoils only what the chosen part reads; "count abc" uses part 2 to show the end
        // part checks the count too.
        QTest::newRow("count 0") << 0 << "0"
                                 << "0"
                                 << "256"
                                 << "Некорректное количество байт.";
        QTest::newRow("count abc") << 2 << "abc"
                                   << "0"
                                   << "256"
                                   << "Некорректное количество байт.";
        QTest::newRow("offset x") << 3 << "4096"
                                  << "x"
                                  << "16"
                                  << "Некорректный offset.";
        // Offset 0 is accepted here, so only the zero length is refused.
        QTest::newRow("length 0") << 3 << "4096"
                                  << "0"
                                  << "0"
                                  << "Некорректная длина.";
        // Part 3 reads no count, so the bad count goes unnoticed and only the length is reported;
        // the offset "0x10" shows a hex prefix is accepted.
        QTest::newRow("length abc") << 3 << "abc"
                                    << "0x10"
                                    << "abc"
                                    << "Некорректная длина.";
    }

    void refusedHexDumpNumbers()
    {
        QFETCH(int, part);
        QFETCH(QString, count);
        QFETCH(QString, offset);
        QFETCH(QString, length);
        QFETCH(QString, message);
        QTemporaryDir dir;
        MainWindow window;
        window.show();
        // An input must be set, or the click would do nothing and no validation would run; this
        // adds one log line, counted in linesBefore.
        window.toolsTab()->setToolsInput(dir.path());
        auto *log = child<QPlainTextEdit>(window, "toolsLog");
        const int linesBefore = paneLines(log).size();
        child<QComboBox>(window, "hexPartCombo")->setCurrentIndex(part);
        child<QLineEdit>(window, "hexCountEdit")->setText(count);
        child<QLineEdit>(window, "hexOffsetEdit")->setText(offset);
        child<QLineEdit>(window, "hexLengthEdit")->setText(length);
        // Closes the warning box the click opens, which would otherwise block the test in its
        // modal loop.
        MessageBoxCatcher catcher;
        QTest::mouseClick(child<QPushButton>(window, "hexDumpButton"), Qt::LeftButton);
        QCOMPARE(catcher.titles, QStringList { QStringLiteral("HEX") });
        QCOMPARE(catcher.texts, QStringList { message });
        // A refused number must start no job: no new log line, the button still enabled and the
        // status still at its idle text.
        QCOMPARE(paneLines(log).size(), linesBefore);
        QVERIFY(child<QPushButton>(window, "hexDumpButton")->isEnabled());
        QCOMPARE(child<QLabel>(window, "statusLabel")->text(), QStringLiteral("Готов к работе"));
    }

    void noInputDoesNothing()
    {
        MainWindow window;
        // No input has been chosen, so none of the three clicks may log anything or enter the busy
        // state.
        for (const char *name : { "tailDumpButton", "hexDumpButton", "jsonExportButton" })
            QTest::mouseClick(child<QPushButton>(window, name), Qt::LeftButton);
        QVERIFY(paneLines(child<QPlainTextEdit>(window, "toolsLog")).isEmpty());
        QVERIFY(child<QPushButton>(window, "tailDumpButton")->isEnabled());
    }

    void busyState()
    {
        MainWindow window;
        // Also sets an application wait cursor, checked below together with the buttons.
        window.setBusy(true);
        for (const char *name : busyButtons)
            QVERIFY2(!child<QPushButton>(window, name)->isEnabled(), name);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        window.setBusy(false);
        for (const char *name : busyButtons)
            QVERIFY2(child<QPushButton>(window, name)->isEnabled(), name);
        // After the one setBusy(false) no override cursor remains, so one false call fully undoes
        // one true call.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void workerLinesAreRouted()
    {
        MainWindow window;
        auto *tools = child<QPlainTextEdit>(window, "toolsLog");
        auto *diff = child<QPlainTextEdit>(window, "diffLog");
        // The second argument is passed through as given; only its effects below are checked.
        window.onDiffLogLine(QStringLiteral("Hex"), 7, QStringLiteral("seven"));
        window.onDiffLogLine(QStringLiteral("Json"), 2, QStringLiteral("careful"));
        window.onDiffLogLine(QStringLiteral("Diff"), 3, QStringLiteral("broken"));
        window.onDiffLogLine(QStringLiteral("Compare"), 0, QStringLiteral("long source"));
        // Lines may reach the pane after the call returns, so the comparison retries. "Hex" is
        // padded to four characters inside the brackets, "Compare" is longer and stays unpadded.
        QTRY_COMPARE(paneLines(tools),
            (QStringList { QStringLiteral("[Hex ] seven"), QStringLiteral("[Json] careful"),
                QStringLiteral("[Compare] long source") }));
        // Lines from the Diff source go to the separate diff pane, without any bracketed prefix.
        QCOMPARE(paneLines(diff), QStringList { QStringLiteral("broken") });
        QCOMPARE(tools->document()->firstBlock().begin().fragment().charFormat().foreground().color(),
            QColor(QStringLiteral("#202020")));
        auto *problems = child<QTreeWidget>(window, "problemsTree");
        // Only the Json and Diff lines, sent with 2 and 3, become problem rows; the lines sent
        // with 7 and 0 do not.
        QCOMPARE(problems->topLevelItemCount(), 2);
        QCOMPARE(problems->topLevelItem(0)->text(1), QStringLiteral("Json"));
        QCOMPARE(problems->topLevelItem(0)->text(3), QStringLiteral("careful"));
        QCOMPARE(problems->topLevelItem(1)->text(1), QStringLiteral("Diff"));
        QCOMPARE(problems->topLevelItem(1)->text(2), QStringLiteral("ERROR"));
    }

    void finishedJobs_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("line");
        // Finished lines use upper-case "[HEX ]" and "[JSON]", unlike the "[Hex ]" prefix of
        // worker lines; Diff has none because it is written to the diff pane.
        QTest::newRow("Tail") << "Tail"
                              << "openTailFolderButton"
                              << "[Tail] Готово: /r/tail/";
        QTest::newRow("Hex") << "Hex"
                             << "openHexFolderButton"
                             << "[HEX ] Готово: /r/tail/";
        QTest::newRow("Json") << "Json"
                              << "openJsonFolderButton"
                              << "[JSON] Готово: /r/tail/";
        QTest::newRow("Diff") << "Diff"
                              << "openDiffFolderButton"
                              << "Готово: /r/tail/";
    }

    void finishedJobs()
    {
        QFETCH(QString, source);
        QFETCH(QString, button);
        QFETCH(QString, line);
        MainWindow window;
        // Looked up with findChild directly because the name comes as a QString, while child takes
        // a char pointer.
        auto *open = window.findChild<QPushButton *>(button);
        auto *pane = child<QPlainTextEdit>(window, source == QLatin1String("Diff") ? "diffLog" : "toolsLog");
        window.setBusy(true);
        // A failed finish must still end the busy state (tail button enabled, no override cursor)
        // but log nothing and leave the folder button disabled.
        window.onDiffFinished(source, false, QStringLiteral("Нет файлов"));
        QCOMPARE(child<QLabel>(window, "statusLabel")->text(), QStringLiteral("Ошибка/Отменено (%1)").arg(source));
        QVERIFY(!open->isEnabled());
        QVERIFY(paneLines(pane).isEmpty());
        QVERIFY(child<QPushButton>(window, "tailDumpButton")->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());

        window.setBusy(true);
        window.onDiffFinished(source, true, QStringLiteral("/r/tail/"));
        QCOMPARE(child<QLabel>(window, "statusLabel")->text(), QStringLiteral("Готово (%1)").arg(source));
        QVERIFY(open->isEnabled());
        QCOMPARE(paneLines(pane), QStringList { line });
        // Exactly one open-folder button is enabled: the one for the source that just succeeded.
        for (const char *name : openFolderButtons)
            QCOMPARE(child<QPushButton>(window, name)->isEnabled(), QLatin1String(name) == button);
    }

    // Real jobs on the analysis thread, written into the program's report folders.
    void reportJobsEndToEnd()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("e2e_tools.xom"));
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A minimal well-formed file: one XDataBank type with one 1400-byte container.
        XomBuilder xom;
        xom.addType("XDataBank", 1);
        xom.addContainer(QByteArray(1400, 'z'));
        file.write(xom.build());
        file.close();
        MainWindow window;
        window.toolsTab()->setToolsInput(input);
        auto *status = child<QLabel>(window, "statusLabel");
        auto *log = child<QPlainTextEdit>(window, "toolsLog");
        // The status ends in this suffix only while a job runs, so its absence marks the job as
        // over, whether it succeeded or failed.
        const auto ended = [&] { return !status->text().endsWith(QStringLiteral("обработка...")); };

        QTest::mouseClick(child<QPushButton>(window, "tailDumpButton"), Qt::LeftButton);
        // The status changes and the other buttons lock at the click itself, before the worker
        // thread has done anything.
        QCOMPARE(status->text(), QStringLiteral("Tail: обработка..."));
        QVERIFY(!child<QPushButton>(window, "hexDumpButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
        QCOMPARE(status->text(), QStringLiteral("Готово (Tail)"));
        // The report folder ends in a separator, so a file name is appended to it directly.
        const QString tailDir = reportDirFor(QStringLiteral("tail"));
        QCOMPARE(paneLines(log).last(), QStringLiteral("[Tail] Готово: ") + tailDir);
        QVERIFY(child<QPushButton>(window, "openTailFolderButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "openHexFolderButton")->isEnabled());
        QVERIFY(QFile::exists(tailDir + QStringLiteral("e2e_tools_xom_tail_report.txt")));

        // 0x100 is 256 bytes at 16 per row: the listing runs from row 00000000 to row 000000F0,
        // and a row 00000100 would mean the hex count was misread.
        child<QLineEdit>(window, "hexCountEdit")->setText(QStringLiteral("0x100"));
        QTest::mouseClick(child<QPushButton>(window, "hexDumpButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
        QCOMPARE(status->text(), QStringLiteral("Готово (Hex)"));
        QVERIFY(child<QPushButton>(window, "openHexFolderButton")->isEnabled());
        QFile hexReport(reportDirFor(QStringLiteral("hex")) + QStringLiteral("e2e_tools_xom_hex_report.txt"));
        QVERIFY(hexReport.open(QIODevice::ReadOnly));
        const QByteArray listing = hexReport.readAll();
        QVERIFY(listing.contains("000000F0  "));
        QVERIFY(!listing.contains("00000100  "));
        // Windows replaces no file that is open without shared deletion, as QFile opens it.
        hexReport.close();

        // The whole file needs none of the three numbers, so what stands in them is not read.
        child<QComboBox>(window, "hexPartCombo")->setCurrentIndex(1);
        for (const char *name : { "hexCountEdit", "hexOffsetEdit", "hexLengthEdit" })
            child<QLineEdit>(window, name)->setText(QStringLiteral("abc"));
        {
            MessageBoxCatcher catcher;
            QTest::mouseClick(child<QPushButton>(window, "hexDumpButton"), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
            QCOMPARE(catcher.texts, QStringList());
        }
        QCOMPARE(status->text(), QStringLiteral("Готово (Hex)"));
        // The same report path is reopened: the whole-file run wrote over the first listing.
        QVERIFY(hexReport.open(QIODevice::ReadOnly));
        const QByteArray whole = hexReport.readAll();
        QVERIFY(whole.contains("\n  part     = whole\n"));
        // A row at 0x5F0 (1520) lies far beyond the 256 bytes of the first run, so the whole file
        // was dumped.
        QVERIFY(whole.contains("\n000005F0  "));

        QTest::mouseClick(child<QPushButton>(window, "jsonExportButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 20000);
        QCOMPARE(status->text(), QStringLiteral("Готово (Json)"));
        QVERIFY(child<QPushButton>(window, "openJsonFolderButton")->isEnabled());
        // After the third job the window must be fully idle again: no wait cursor and the buttons
        // enabled.
        QCOMPARE(paneLines(log).last(), QStringLiteral("[JSON] Готово: ") + reportDirFor(QStringLiteral("json")));
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(child<QPushButton>(window, "tailDumpButton")->isEnabled());
    }

    // A job that ran to its end with a failed file shows as failed, while its log keeps the counts.
    void failedFileIsNoSuccess()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("not_a_xom.xom"));
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Plain bytes without a valid header, so the job runs through but the file fails.
        file.write(QByteArray(1536, 'z'));
        file.close();
        MainWindow window;
        window.toolsTab()->setToolsInput(input);
        auto *status = child<QLabel>(window, "statusLabel");
        // Started directly, with no click, so no window needs to be shown.
        window.toolsTab()->startTailDump();
        QTRY_VERIFY_WITH_TIMEOUT(!status->text().endsWith(QStringLiteral("обработка...")), 20000);
        QCOMPARE(status->text(), QStringLiteral("Ошибка/Отменено (Tail)"));
        const QStringList lines = paneLines(child<QPlainTextEdit>(window, "toolsLog"));
        // The pane shows runs of blanks as one.
        QVERIFY(lines.last().startsWith(QStringLiteral("[Tail] [+] OK: 0 FAIL: 1 (папка: ")));
        // A failed job leaves its folder button disabled even though a report folder may have been
        // written.
        QVERIFY(!child<QPushButton>(window, "openTailFolderButton")->isEnabled());
    }

    void failedJobLeavesTheFolderButton()
    {
        QTemporaryDir dir;
        MainWindow window;
        // An empty folder gives the job no files to work on, which ends it as failed.
        window.toolsTab()->setToolsInput(dir.path());
        window.toolsTab()->startTailDump();
        QTRY_VERIFY_WITH_TIMEOUT(
            child<QLabel>(window, "statusLabel")->text().startsWith(QStringLiteral("Ошибка")), 20000);
        QCOMPARE(child<QLabel>(window, "statusLabel")->text(), QStringLiteral("Ошибка/Отменено (Tail)"));
        QVERIFY(!child<QPushButton>(window, "openTailFolderButton")->isEnabled());
        // The failure adds exactly one row to the problems tree.
        QCOMPARE(child<QTreeWidget>(window, "problemsTree")->topLevelItemCount(), 1);
    }

private:
    // Created when the test object is built, before initTestCase checks it.
    QTemporaryDir settingsDir;
};

QTEST_MAIN(TestToolsTab)
#include "tst_toolstab.moc"
