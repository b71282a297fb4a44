/*
 * Drives the main window's compare tab through widgets found by their object names. It checks the
 * defaults, which fields each diff scope enables, how bad input and binary files are refused,
 * clearing, resetting, the busy state, restoring the last files, full comparisons that wait on the
 * status label, the hex report's scope and block counts, and a text diff that runs out of memory.
 * The input files are written once into a temporary folder. Settings are cleared before each test,
 * so no test sees what an earlier one stored.
 */
#include "comparetab.h"
#include "diffpane.h"
#include "jsondiffview.h"
#include "mainwindow.h"
#include "tabsupport.h"
#include "textdiffview.h"
#include "testfiles.h"
#include "failingallocations.h"
#include "windowtesting.h"
#include "xombuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

namespace { } // namespace

// The two temporary folders live as long as this object, so the files written in initTestCase()
// serve every test.
class TestCompareTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir.isValid());
        // Called before any MainWindow exists, so every window made in a test reads its settings
        // from settingsDir.
        useSettingsIn(settingsDir.path());
        QVERIFY(files.isValid());
        // The first letter of the name picks the content: b.txt gets two lines, a.txt and
        // Level.XOM one. A and B therefore differ by the added line "other". Level.XOM is not a
        // real XOM and serves only as a name with that extension.
        for (const char *name : { "a.txt", "b.txt", "Level.XOM" }) {
            QFile file(files.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name[0] == 'b' ? "line\nother\n" : "line\n");
        }
        // s1.xom and s2.xom share their string table and type and differ only in the container's
        // first 32-bit little-endian field, 1 or 2, which is what the structural diff has to find.
        for (int version : { 1, 2 }) {
            XomBuilder b;
            b.strings = { "", "Alpha" };
            b.addType("TstWidget", 1);
            b.addContainer(le32(quint32(version)) + varint(1));
            QFile file(files.filePath(QStringLiteral("s%1.xom").arg(version)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(b.build());
        }
    }
    // QtTest calls init() before each test function; without it, files and combo choices stored by
    // one test would show up in the next window.
    void init() { QSettings().clear(); }

    void firstState()
    {
        MainWindow window;
        QCOMPARE(child<QComboBox>(window, "maxBlocksCombo")->currentText(), QStringLiteral("10"));
        QCOMPARE(child<QComboBox>(window, "diffScopeCombo")->currentIndex(), 0);
        QVERIFY(child<QCheckBox>(window, "fullHexViewerCheck")->isChecked());
        QVERIFY(!child<QPushButton>(window, "clearResultTabButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "resetFilesButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "openDiffFolderButton")->isEnabled());
        QCOMPARE(child<QLineEdit>(window, "fileAEdit")->placeholderText(), QStringLiteral("Файл A..."));
        auto *results = child<QTabWidget>(window, "resultTabs");
        // The diff log is the last result tab.
        QCOMPARE(results->tabText(results->count() - 1), QStringLiteral("Журнал diff"));
    }

    void scopeFields_data()
    {
        // Scope indexes 0 to 3 are whole, begin, end and range. Begin and end enable only the
        // count N, range enables only offset and length, and whole enables none.
        QTest::addColumn<int>("scope");
        QTest::addColumn<bool>("count");
        QTest::addColumn<bool>("range");
        QTest::newRow("whole") << 0 << false << false;
        QTest::newRow("begin") << 1 << true << false;
        QTest::newRow("end") << 2 << true << false;
        QTest::newRow("range") << 3 << false << true;
    }

    void scopeFields()
    {
        QFETCH(int, scope);
        QFETCH(bool, count);
        QFETCH(bool, range);
        MainWindow window;
        child<QComboBox>(window, "diffScopeCombo")->setCurrentIndex(scope);
        QCOMPARE(child<QLabel>(window, "diffCountLabel")->isEnabled(), count);
        QCOMPARE(child<QLineEdit>(window, "diffCountEdit")->isEnabled(), count);
        for (const char *name : { "diffOffsetLabel", "diffLengthLabel" })
            QCOMPARE(child<QLabel>(window, name)->isEnabled(), range);
        for (const char *name : { "diffOffsetEdit", "diffLengthEdit" })
            QCOMPARE(child<QLineEdit>(window, name)->isEnabled(), range);
    }

    // With only A set, none of the three diff buttons adds anything to the log, which keeps its
    // one "A: " line, and the status stays at ready. Reset is enabled because A is set.
    void aWithoutBDoesNothing()
    {
        MainWindow window;
        window.compareTab()->setFileA(path("a.txt"));
        auto *log = child<QPlainTextEdit>(window, "diffLog");
        QCOMPARE(paneLines(log), QStringList { QStringLiteral("A: ") + path("a.txt") });
        QCOMPARE(QSettings().value(QStringLiteral("last/fileA")).toString(), path("a.txt"));
        for (const char *name : { "hexDiffButton", "structDiffButton", "textDiffButton" })
            QTest::mouseClick(child<QPushButton>(window, name), Qt::LeftButton);
        QCOMPARE(paneLines(log).size(), 1);
        QCOMPARE(child<QLabel>(window, "statusLabel")->text(), QStringLiteral("Готов к работе"));
        QVERIFY(child<QPushButton>(window, "resetFilesButton")->isEnabled());
    }

    void textDiffRefusesXom()
    {
        MainWindow window;
        window.show();
        window.compareTab()->setFileA(path("a.txt"));
        window.compareTab()->setFileB(path("Level.XOM"));
        MessageBoxCatcher catcher;
        QTest::mouseClick(child<QPushButton>(window, "textDiffButton"), Qt::LeftButton);
        QCOMPARE(catcher.titles, QStringList { QStringLiteral("Текстовый diff") });
        QCOMPARE(catcher.texts,
            QStringList { QStringLiteral("Файлы .xom — бинарный формат.\nДля них используйте «Сравнить "
                                         "HEX (побайтно)» или «Структурный diff (XOM)».") });
        // Two lines are the A and B lines only, so the refusal comes before any start line is
        // written.
        QCOMPARE(paneLines(child<QPlainTextEdit>(window, "diffLog")).size(), 2);
        QVERIFY(child<QPushButton>(window, "textDiffButton")->isEnabled());
    }

    void refusedHexDiffNumbers_data()
    {
        // Each row makes one field bad under a scope that reads it: N of 0 or not a number under
        // begin or end, an offset of "-x", or a length of 0. In the last row the offset "0x0" is
        // accepted, so a 0x prefix parses.
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("message");
        QTest::newRow("N 0") << 1 << "0"
                             << "0"
                             << "256"
                             << "Некорректное значение N.";
        QTest::newRow("N text") << 2 << "ten"
                                << "0"
                                << "256"
                                << "Некорректное значение N.";
        QTest::newRow("offset") << 3 << "0"
                                << "-x"
                                << "256"
                                << "Некорректный offset.";
        QTest::newRow("length 0") << 3 << "0"
                                  << "0x0"
                                  << "0"
                                  << "Некорректная длина.";
    }

    void refusedHexDiffNumbers()
    {
        QFETCH(int, scope);
        QFETCH(QString, count);
        QFETCH(QString, offset);
        QFETCH(QString, length);
        QFETCH(QString, message);
        MainWindow window;
        window.show();
        window.compareTab()->setFileA(path("a.txt"));
        window.compareTab()->setFileB(path("b.txt"));
        child<QComboBox>(window, "diffScopeCombo")->setCurrentIndex(scope);
        child<QLineEdit>(window, "diffCountEdit")->setText(count);
        child<QLineEdit>(window, "diffOffsetEdit")->setText(offset);
        child<QLineEdit>(window, "diffLengthEdit")->setText(length);
        MessageBoxCatcher catcher;
        QTest::mouseClick(child<QPushButton>(window, "hexDiffButton"), Qt::LeftButton);
        QCOMPARE(catcher.titles, QStringList { QStringLiteral("HEX diff") });
        QCOMPARE(catcher.texts, QStringList { message });
        const QStringList lines = paneLines(child<QPlainTextEdit>(window, "diffLog"));
        // Four lines: A, B, the start line and the report folder. The numbers are therefore
        // checked after the start is logged, and afterwards the button and status are back as
        // before.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(2), QStringLiteral("=== HEX DIFF старт ==="));
        QCOMPARE(lines.at(3), QStringLiteral("Отчёты: ") + reportDirFor(QStringLiteral("diff")));
        QVERIFY(child<QPushButton>(window, "hexDiffButton")->isEnabled());
        QCOMPARE(child<QLabel>(window, "statusLabel")->text(), QStringLiteral("Готов к работе"));
    }

    void clearingTheLogPage()
    {
        MainWindow window;
        window.compareTab()->setFileA(path("a.txt"));
        window.compareTab()->setFileB(path("b.txt"));
        auto *results = child<QTabWidget>(window, "resultTabs");
        results->setCurrentWidget(child<QWidget>(window, "diffLogPage"));
        auto *clear = child<QPushButton>(window, "clearResultTabButton");
        // On the log page the clear button is enabled as soon as the A and B lines are in the log.
        QVERIFY(clear->isEnabled());
        QTest::mouseClick(clear, Qt::LeftButton);
        QCOMPARE(paneLines(child<QPlainTextEdit>(window, "diffLog")),
            QStringList { QStringLiteral("[i] Очищено: Журнал diff") });
        QCOMPARE(child<QLabel>(window, "statusLabel")->text(), QStringLiteral("Очищено: Журнал diff"));
        // The clear button stays enabled because clearing writes its own "[i]" line into the log.
        // The log's own clear button empties it completely, and then there is nothing left to
        // clear.
        QVERIFY(clear->isEnabled());
        QCOMPARE(child<QLineEdit>(window, "fileAEdit")->text(), path("a.txt"));

        QTest::mouseClick(child<QPushButton>(window, "clearDiffLogButton"), Qt::LeftButton);
        QVERIFY(paneLines(child<QPlainTextEdit>(window, "diffLog")).isEmpty());
        QCOMPARE(child<QLabel>(window, "statusLabel")->text(), QStringLiteral("Журнал diff очищен"));
        QVERIFY(!clear->isEnabled());
    }

    void resettingAAndB()
    {
        MainWindow window;
        window.compareTab()->setFileA(path("a.txt"));
        window.compareTab()->setFileB(path("b.txt"));
        auto *reset = child<QPushButton>(window, "resetFilesButton");
        QTest::mouseClick(reset, Qt::LeftButton);
        // Reset empties both edits and removes both stored keys, not just their values, so a new
        // window restores nothing.
        QVERIFY(child<QLineEdit>(window, "fileAEdit")->text().isEmpty());
        QVERIFY(child<QLineEdit>(window, "fileBEdit")->text().isEmpty());
        QVERIFY(!QSettings().contains(QStringLiteral("last/fileA")));
        QVERIFY(!QSettings().contains(QStringLiteral("last/fileB")));
        QCOMPARE(paneLines(child<QPlainTextEdit>(window, "diffLog")).last(), QStringLiteral("[i] Сброшены A/B"));
        QCOMPARE(child<QLabel>(window, "statusLabel")->text(), QStringLiteral("A/B сброшены"));
        // With A and B both empty there is nothing left to reset, so the button turns off.
        QVERIFY(!reset->isEnabled());
    }

    void busyDisablesClearAndReset()
    {
        MainWindow window;
        window.compareTab()->setFileA(path("a.txt"));
        child<QTabWidget>(window, "resultTabs")->setCurrentWidget(child<QWidget>(window, "diffLogPage"));
        // Busy turns off clear and reset, and leaving busy turns them on again, because the log
        // page has a line and A is set.
        window.setBusy(true);
        QVERIFY(!child<QPushButton>(window, "clearResultTabButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "resetFilesButton")->isEnabled());
        window.setBusy(false);
        QVERIFY(child<QPushButton>(window, "clearResultTabButton")->isEnabled());
        QVERIFY(child<QPushButton>(window, "resetFilesButton")->isEnabled());
    }

    void deletedFileIsNotRestored()
    {
        QTemporaryDir dir;
        // gone.txt is never written, so the stored path names a missing file, which the new window
        // leaves out while it still restores B.
        const QString gone = dir.filePath(QStringLiteral("gone.txt"));
        QSettings().setValue(QStringLiteral("last/fileA"), gone);
        QSettings().setValue(QStringLiteral("last/fileB"), path("b.txt"));
        QSettings().setValue(QStringLiteral("last/input"), QString());
        MainWindow window;
        QVERIFY(child<QLineEdit>(window, "fileAEdit")->text().isEmpty());
        QCOMPARE(child<QLineEdit>(window, "fileBEdit")->text(), path("b.txt"));
        QVERIFY(child<QLineEdit>(window, "toolsInputEdit")->text().isEmpty());
        // Reset is enabled because B alone was restored.
        QVERIFY(child<QPushButton>(window, "resetFilesButton")->isEnabled());
    }

    void comparisonsEndToEnd_data()
    {
        // page is the tab text expected to be current after the job. With the full hex viewer off,
        // a hex diff leaves the log page current.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("fullViewer");
        QTest::addColumn<QString>("page");
        QTest::newRow("hex") << "hexDiffButton"
                             << "a.txt"
                             << "b.txt" << true << "HEX";
        QTest::newRow("hex, viewer off") << "hexDiffButton"
                                         << "a.txt"
                                         << "b.txt" << false << "Журнал diff";
        QTest::newRow("structural") << "structDiffButton"
                                    << "s1.xom"
                                    << "s2.xom" << false << "JSON";
        QTest::newRow("text") << "textDiffButton"
                              << "a.txt"
                              << "b.txt" << false << "Текст";
    }

    void comparisonsEndToEnd()
    {
        QFETCH(QString, button);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, fullViewer);
        QFETCH(QString, page);
        MainWindow window;
        window.compareTab()->setFileA(files.filePath(a));
        window.compareTab()->setFileB(files.filePath(b));
        child<QCheckBox>(window, "fullHexViewerCheck")->setChecked(fullViewer);
        auto *results = child<QTabWidget>(window, "resultTabs");
        results->setCurrentWidget(child<QWidget>(window, "diffLogPage"));
        // Right after the click the job is under way: clear, reset and the structural diff button
        // are all off.
        QTest::mouseClick(window.findChild<QPushButton *>(button), Qt::LeftButton);
        QVERIFY(!child<QPushButton>(window, "clearResultTabButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "resetFilesButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "structDiffButton")->isEnabled());
        auto *status = child<QLabel>(window, "statusLabel");
        // Waits up to 20 seconds for the status to stop ending in "обработка..."; if the job does
        // not end in "Готово (Diff)", the whole log is printed.
        QTRY_VERIFY_WITH_TIMEOUT(!status->text().endsWith(QStringLiteral("обработка...")), 20000);
        QVERIFY2(status->text() == QStringLiteral("Готово (Diff)"),
            qPrintable(paneLines(child<QPlainTextEdit>(window, "diffLog")).join(QLatin1Char('\n'))));
        QCOMPARE(results->tabText(results->currentIndex()), page);
        QVERIFY(child<QPushButton>(window, "clearResultTabButton")->isEnabled());
        QVERIFY(child<QPushButton>(window, "openDiffFolderButton")->isEnabled());
        // The last log line names the report folder of the finished job.
        QCOMPARE(paneLines(child<QPlainTextEdit>(window, "diffLog")).last(),
            QStringLiteral("Готово: ") + reportDirFor(QStringLiteral("diff")));
        // The text listings are laid out after the result arrived, and then show it.
        if (page == QStringLiteral("Текст")) {
            auto *view = child<TextDiffView>(window, "textDiffView");
            QTRY_VERIFY_WITH_TIMEOUT(!view->isPreparing(), 20000);
            const DiffPaneSource *unified = child<DiffPane>(*view, "unifiedEdit")->source();
            // For one line against the same line plus "other", the unified listing has three
            // lines, and the one at index 1 is the added "other" numbered 2 on its side.
            QCOMPARE(unified->lineCount(), 3);
            QCOMPARE(unified->lineText(1), QStringLiteral("            2 │ +other"));
        } else if (page == QStringLiteral("JSON")) {
            auto *view = child<JsonDiffView>(window, "jsonDiffView");
            QTRY_VERIFY_WITH_TIMEOUT(!view->isPreparing(), 20000);
            QVERIFY(child<DiffPane>(*view, "unifiedEdit")->source()->lineCount() > 10);
        }

        // The log page is skipped: clearing it writes an "[i]" line and leaves the button on (see
        // clearingTheLogPage), while clearing a result page turns the button off.
        if (page != QStringLiteral("Журнал diff")) {
            QTest::mouseClick(child<QPushButton>(window, "clearResultTabButton"), Qt::LeftButton);
            QCOMPARE(status->text(), QStringLiteral("Очищено: ") + page);
            QVERIFY(!child<QPushButton>(window, "clearResultTabButton")->isEnabled());
        }
    }

    // The scope and the block limit reach the worker: its report names the scope, the scanned
    // range and the blocks. The inputs differ every 100 bytes, 60 differences in all.
    void hexDiffScopeAndBlockLimit_data()
    {
        // The limit index picks 10, 50, 200 or all blocks by position, as the row names show. B
        // differs at offsets 50, 150, ..., 5950. For begin, 0x190 is 400, and [0..400) holds 50,
        // 150, 250 and 350, so 4 blocks. For end, 300 gives [5700..6000) with 5750, 5850 and 5950,
        // so 3. For range, offset 0x64 is 100 and length 201 gives [100..301) with 150 and 250, so
        // 2. Whole has 60 blocks, cut to 10 or 50 by the smaller limits.
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("все, whole") << 3 << 0 << "4096"
                                    << "0"
                                    << "256"
                                    << QStringList { "  scope    = whole", "  scan     = [0..6000)",
                                           "  blocks    = 60" };
        QTest::newRow("10, whole") << 0 << 0 << "4096"
                                   << "0"
                                   << "256" << QStringList { "  scope    = whole", "  blocks    = 10 (truncated)" };
        QTest::newRow("50, whole") << 1 << 0 << "4096"
                                   << "0"
                                   << "256" << QStringList { "  blocks    = 50 (truncated)" };
        QTest::newRow("200, begin") << 2 << 1 << "0x190"
                                    << "0"
                                    << "256"
                                    << QStringList { "  scope    = begin", "  scan     = [0..400)", "  blocks    = 4" };
        QTest::newRow("все, end") << 3 << 2 << "300"
                                  << "0"
                                  << "256"
                                  << QStringList { "  scope    = end", "  scan     = [5700..6000)", "  blocks    = 3" };
        QTest::newRow("все, range") << 3 << 3 << "4096"
                                    << "0x64"
                                    << "201"
                                    << QStringList { "  scope    = range", "  scan     = [100..301)",
                                           "  blocks    = 2" };
    }

    void hexDiffScopeAndBlockLimit()
    {
        QFETCH(int, limit);
        QFETCH(int, scope);
        QFETCH(QString, count);
        QFETCH(QString, offset);
        QFETCH(QString, length);
        QFETCH(QStringList, lines);
        QByteArray a(6000, 'a');
        QByteArray b = a;
        // One byte in each 100-byte stretch, at its offset 50, so no two differences touch and
        // each makes its own block.
        for (int k = 0; k < 60; ++k)
            b[k * 100 + 50] = 'b';
        QVERIFY(writeBytes(path("many_a.bin"), a));
        QVERIFY(writeBytes(path("many_b.bin"), b));
        const QString report = reportDirFor(QStringLiteral("diff")) + "/many_a_vs_many_b_diff_report.txt";
        // Removing the report first means the lines read below can only come from this run.
        QFile::remove(report);

        MainWindow window;
        window.compareTab()->setFileA(path("many_a.bin"));
        window.compareTab()->setFileB(path("many_b.bin"));
        child<QComboBox>(window, "maxBlocksCombo")->setCurrentIndex(limit);
        child<QComboBox>(window, "diffScopeCombo")->setCurrentIndex(scope);
        child<QLineEdit>(window, "diffCountEdit")->setText(count);
        child<QLineEdit>(window, "diffOffsetEdit")->setText(offset);
        child<QLineEdit>(window, "diffLengthEdit")->setText(length);
        window.compareTab()->startHexDiff();
        auto *status = child<QLabel>(window, "statusLabel");
        QTRY_VERIFY_WITH_TIMEOUT(!status->text().endsWith(QStringLiteral("обработка...")), 20000);
        QCOMPARE(status->text(), QStringLiteral("Готово (Diff)"));
        const QStringList reportLines = QString::fromUtf8(readBytes(report)).split(QLatin1Char('\n'));
        // Only the listed lines are checked, and each has to match a whole line of the report,
        // spacing included.
        for (const QString &line : lines)
            QVERIFY2(reportLines.contains(line), qPrintable(line));
    }

    // Memory runs out during a text diff of two large files: the job fails with the reason, the result
    // page keeps the comparison it showed, and the window takes the next job as ever.
    void memoryRunningOutKeepsTheShownResult()
    {
#if !FAILING_ALLOCATIONS_IN_MALLOC
        // Without allocations that can be made to fail, the test is skipped instead of passing
        // without checking anything.
        QSKIP("allocations cannot be made to fail here");
#endif
        QByteArray large;
        for (int k = 0; large.size() < 512 * 1024; ++k)
            large += "line " + QByteArray::number(k) + '\n';
        QVERIFY(writeBytes(path("large_a.txt"), large));
        QVERIFY(writeBytes(path("large_b.txt"), large + "more\n"));
        MainWindow window;
        auto *status = child<QLabel>(window, "statusLabel");
        auto *view = child<TextDiffView>(window, "textDiffView");
        window.compareTab()->setFileA(path("a.txt"));
        window.compareTab()->setFileB(path("b.txt"));
        window.compareTab()->startTextDiff();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Готово (Diff)"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->isPreparing(), 20000);
        // The source shown after the small diff; the failed job must leave this same object in
        // place.
        const DiffPaneSource *shown = child<DiffPane>(*view, "unifiedEdit")->source();
        QVERIFY(shown);

        window.compareTab()->setFileA(path("large_a.txt"));
        window.compareTab()->setFileB(path("large_b.txt"));
        {
            // While failing exists, allocations are made to fail. The job has to end in the error
            // status, and at least one allocation must have been refused, so the failure really
            // came from memory.
            const FailingAllocations failing(64 * 1024);
            window.compareTab()->startTextDiff();
            QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Ошибка/Отменено (Diff)"), 20000);
            QVERIFY(failing.refused() > 0);
        }
        QVERIFY(
            paneLines(child<QPlainTextEdit>(window, "diffLog")).contains(QStringLiteral("Exception: std::bad_alloc")));
        // The pane still holds the earlier source, so the failed large diff replaced nothing it
        // showed.
        QCOMPARE(child<DiffPane>(*view, "unifiedEdit")->source(), shown);
        QVERIFY(child<QPushButton>(window, "textDiffButton")->isEnabled());

        // Once failing is gone, the same large diff runs to the end. More than 40000 lines fits
        // the roughly 48,700 lines of each file.
        window.compareTab()->startTextDiff();
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Готово (Diff)"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->isPreparing(), 20000);
        QVERIFY(child<DiffPane>(*view, "unifiedEdit")->source()->lineCount() > 40000);
    }

private:
    // Paths of the input files, all in the files folder.
    QString path(const char *name) const
    {
        return files.filePath(QLatin1String(name));
    }

    QTemporaryDir settingsDir;
    QTemporaryDir files;
};

QTEST_MAIN(TestCompareTab)
#include "tst_comparetab.moc"
