/*
 * Drives the conversion tab of MainWindow end to end. XomBuilder builds XOM fixtures in memory,
 * and the tests write them into temporary directories. Each test then uses setConversionInput, the
 * start calls or button clicks, and checks the status label, log pane, problems tree, button
 * states and output files. Jobs run on the worker's thread, so tests poll with QTRY macros or
 * waitForLine until the status shows a finished or failed prefix. WorkerGate holds that thread at
 * a chosen log line, so a cancel or a window close lands at a known point. Settings live in a
 * private temporary directory and are cleared before each test.
 */
#include "mainwindow.h"
#include "conversiontab.h"
#include "xomxmlworker.h"
#include "failingallocations.h"
#include "windowtesting.h"
#include "testfiles.h"
#include "xombuilder.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QFile>
#include <QLabel>
#include <QTextBlock>
#include <QTreeWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Two types unknown to the schema (their payloads travel raw), three containers.
QByteArray fixtureXom()
{
    // decodeThenEncode needs re-encoding the decoded XML to give back exactly these bytes, so any
    // change to the types, strings or payloads here must still round-trip.
    XomBuilder b;
    b.rootCount = 2;
    b.strings = { "", "Alpha", "Beta" };
    b.addType("TstWidget", 2);
    b.addType("TstGadget", 1);
    b.addContainer(le32(7) + varint(1), true, 1, 3);
    b.addContainer("payload two", true, 0, 4);
    b.addContainer(leFloat(1.5f) + varint(2), true, 2, 5);
    return b.build();
}

// Many containers, so that loading and exporting it takes a noticeable while.
QByteArray largeXom(int containers)
{
    XomBuilder b;
    b.strings = { "" };
    // The type is given the same number that the loop below adds as containers.
    b.addType("TstWidget", containers);
    for (int i = 0; i < containers; ++i)
        b.addContainer(le32(quint32(i)) + QByteArray(40, 'p'));
    return b.build();
}

QString statusOf(const MainWindow &window)
{
    return child<QLabel>(window, "statusLabel")->text();
}

bool conversionEnded(const MainWindow &window)
{
    const QString status = statusOf(window);
    // Both end states carry the worker name in parentheses, e.g. "Готово (XomXml)"; in-progress
    // texts such as "XML→XOM: обработка..." match neither, so they keep the QTRY loops waiting.
    return status.startsWith(QStringLiteral("Готово (")) || status.startsWith(QStringLiteral("Ошибка/Отмена ("));
}

// Waits until the conversion log holds a line that starts with `prefix`.
bool waitForLine(const MainWindow &window, const QString &prefix, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    // Polls every millisecond; qWait runs the event loop, so lines queued from the worker thread
    // reach the pane between checks. Returns false once the timeout, 20 s by default, has run out.
    while (clock.elapsed() < timeoutMs) {
        for (const QString &line : paneLines(child<QPlainTextEdit>(window, "xomLog"))) {
            if (line.startsWith(prefix))
                return true;
        }
        QTest::qWait(1);
    }
    return false;
}

// Holds the conversion worker's thread right after it logs a line starting with `prefix`, until
// release(): a cancel made meanwhile is seen by the job at its next check, however loaded the machine is.
class WorkerGate
{
public:
    WorkerGate(XomXmlWorker *worker, const QString &prefix)
    {
        // A direct connection runs the lambda on the worker's thread inside the emit. The
        // semaphore starts with no permits, so acquire blocks that thread until release(). Each
        // release lets only one matching line through; a later matching line would block again.
        connection = QObject::connect(
            worker, &XomXmlWorker::logLine, worker,
            [this, prefix](const QString &, int, const QString &text) {
                if (text.startsWith(prefix))
                    gate.acquire();
            },
            Qt::DirectConnection);
    }
    ~WorkerGate()
    {
        // Disconnecting first means no new acquire can start. The release that follows frees a
        // worker already blocked, which would otherwise never wake, and any wait on its thread
        // would never end.
        QObject::disconnect(connection);
        release();
    }
    void release()
    {
        // The flag makes release idempotent, so the destructor after an explicit release adds no
        // second permit.
        if (!released) {
            released = true;
            gate.release();
        }
    }

private:
    QSemaphore gate;
    QMetaObject::Connection connection;
    bool released = false;
};

} // namespace

class TestConversionTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir.isValid());
        // Points QSettings at the temporary directory, which lives as long as the test object, so
        // the tests never touch the user's real settings.
        useSettingsIn(settingsDir.path());
    }
    // Runs before every test, so state one test saves, such as window geometry, cannot shape the
    // next.
    void init() { QSettings().clear(); }

    void firstState()
    {
        MainWindow window;
        auto *input = child<QPushButton>(window, "xomInputBrowseButton");
        QCOMPARE(input->text(), QStringLiteral("..."));
        QCOMPARE(input->width(), 36);
        QVERIFY(child<QLineEdit>(window, "xomInputEdit")->isReadOnly());
        QVERIFY(child<QLineEdit>(window, "xomOutputEdit")->isReadOnly());
        QCOMPARE(child<QPushButton>(window, "decodeButton")->text(), QStringLiteral("Расшифровать (XOM→XML)"));
        QCOMPARE(child<QPushButton>(window, "encodeButton")->text(), QStringLiteral("Зашифровать (XML→XOM)"));
        QCOMPARE(
            child<QPushButton>(window, "decodeAllButton")->text(), QStringLiteral("Расшифровать ВСЕ (.xom → .xml)"));
        QCOMPARE(child<QPushButton>(window, "encodeAllButton")->text(),
            QStringLiteral("Зашифровать ВСЕ (.xml → _modified.xom)"));
        // Single-file start buttons stay disabled until an input is set; cancel stays disabled
        // until a job runs. The batch buttons work without any input.
        QVERIFY(!child<QPushButton>(window, "decodeButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "encodeButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "openOutputFolderButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "cancelButton")->isEnabled());
        QVERIFY(child<QPushButton>(window, "decodeAllButton")->isEnabled());
        QVERIFY(child<QPushButton>(window, "encodeAllButton")->isEnabled());
        QCOMPARE(window.findChild<QPlainTextEdit *>(QStringLiteral("xomLog"))->minimumHeight(), 160);
    }

    void inputEndings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("decode");
        QTest::addColumn<bool>("encode");
        // The output name comes from the input's ending, and the match ignores case: ".XOM" gives
        // the same base with ".xml", while any other ending gives the base plus "_modified.xom",
        // e.g. "notes.txt" gives "notes_modified.xom".
        QTest::newRow("upper-case XOM") << "Level.XOM"
                                        << "Level.xml" << true << false;
        QTest::newRow("xml") << "a.xml"
                             << "a_modified.xom" << false << true;
        QTest::newRow("other") << "notes.txt"
                               << "notes_modified.xom" << false << false;
    }

    void inputEndings()
    {
        QFETCH(QString, name);
        QFETCH(QString, output);
        QFETCH(bool, decode);
        QFETCH(bool, encode);
        QTemporaryDir dir;
        MainWindow window;
        // The preset output shows that setting an input overwrites an existing output path instead
        // of keeping it.
        child<QLineEdit>(window, "xomOutputEdit")->setText(QStringLiteral("/somewhere/else.xml"));
        window.conversionTab()->setConversionInput(dir.filePath(name));
        QCOMPARE(child<QLineEdit>(window, "xomInputEdit")->text(), dir.filePath(name));
        QCOMPARE(child<QLineEdit>(window, "xomOutputEdit")->text(), dir.filePath(output));
        QCOMPARE(child<QPushButton>(window, "decodeButton")->isEnabled(), decode);
        QCOMPARE(child<QPushButton>(window, "encodeButton")->isEnabled(), encode);
        // The open-folder button is enabled for any input, even the .txt row, where neither start
        // button is.
        QVERIFY(child<QPushButton>(window, "openOutputFolderButton")->isEnabled());
    }

    // After an analysis job the start buttons are enabled whatever the paths say; the checks catch it.
    void startChecks_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("decode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("decode, empty") << ""
                                       << "" << true << "XOM→XML"
                                       << "Укажите входной и выходной файл.";
        QTest::newRow("encode, no output") << "a.xml"
                                           << "" << false << "XML→XOM"
                                           << "Укажите входной и выходной файл.";
        QTest::newRow("decode, xml input") << "a.xml"
                                           << "a.xom" << true << "XOM→XML"
                                           << "Вход должен быть .xom";
        QTest::newRow("encode, xom input") << "a.xom"
                                           << "a.xml" << false << "XML→XOM"
                                           << "Вход должен быть .xml";
    }

    void startChecks()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(bool, decode);
        QFETCH(QString, title);
        QFETCH(QString, text);
        MainWindow window;
        window.show();
        child<QLineEdit>(window, "xomInputEdit")->setText(input);
        child<QLineEdit>(window, "xomOutputEdit")->setText(output);
        // The busy round trip leaves the chosen start button enabled even for paths that would
        // disable it, so the click reaches the start-time validation.
        window.setBusy(true);
        window.setBusy(false);
        QPushButton *start = child<QPushButton>(window, decode ? "decodeButton" : "encodeButton");
        QVERIFY(start->isEnabled());
        // The catcher records the title and text of each message box shown while it exists;
        // exactly one box must appear.
        MessageBoxCatcher catcher;
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(catcher.titles, QStringList { title });
        QCOMPARE(catcher.texts, QStringList { text });
        // The status stays at its initial text and cancel stays disabled, which shows no job was
        // started.
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), QStringLiteral("Готов к работе"));
        QVERIFY(!child<QPushButton>(window, "cancelButton")->isEnabled());
    }

    void decodeThenEncode()
    {
        QTemporaryDir dir;
        const QString xom = dir.filePath(QStringLiteral("level.xom"));
        QVERIFY(writeBytes(xom, fixtureXom()));
        MainWindow window;
        auto *log = child<QPlainTextEdit>(window, "xomLog");

        window.conversionTab()->setConversionInput(xom);
        const QString xml = dir.filePath(QStringLiteral("level.xml"));
        QCOMPARE(child<QLineEdit>(window, "xomOutputEdit")->text(), xml);
        QTest::mouseClick(child<QPushButton>(window, "decodeButton"), Qt::LeftButton);
        // Checked right after the click, before the event loop runs: the start buttons are
        // disabled and cancel is enabled as soon as the job is sent.
        QVERIFY(!child<QPushButton>(window, "decodeButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "decodeAllButton")->isEnabled());
        QVERIFY(child<QPushButton>(window, "cancelButton")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(conversionEnded(window), 20000);
        QCOMPARE(statusOf(window), QStringLiteral("Готово (XomXml)"));
        QStringList lines = paneLines(log);
        // The pane shows its lines as HTML, which folds the worker's two blanks after "in:" into one.
        QCOMPARE(lines.mid(0, 3),
            (QStringList {
                QStringLiteral("=== XOM → XML ==="), QStringLiteral("in: ") + xom, QStringLiteral("out: ") + xml }));
        // The final two lines are the per-file result followed by the job's closing line.
        QCOMPARE(lines.mid(lines.size() - 2),
            (QStringList { QStringLiteral("OK: ") + xml, QStringLiteral("Готово: ") + xml }));
        QVERIFY(readBytes(xml).contains("xomArchive"));
        QVERIFY(child<QPushButton>(window, "decodeButton")->isEnabled());
        QVERIFY(child<QPushButton>(window, "decodeAllButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "cancelButton")->isEnabled());
        // A successful job adds nothing to the problems tree.
        QCOMPARE(child<QTreeWidget>(window, "problemsTree")->topLevelItemCount(), 0);

        // Clearing the log lets the encode job's first line be checked as the pane's first line.
        child<QPushButton>(window, "clearXomLogButton")->click();
        QVERIFY(paneLines(log).isEmpty());
        window.conversionTab()->setConversionInput(xml);
        const QString rebuilt = dir.filePath(QStringLiteral("level_modified.xom"));
        QCOMPARE(child<QLineEdit>(window, "xomOutputEdit")->text(), rebuilt);
        QTest::mouseClick(child<QPushButton>(window, "encodeButton"), Qt::LeftButton);
        // The in-progress status is set synchronously by the click, before any worker signal
        // arrives.
        QCOMPARE(statusOf(window), QStringLiteral("XML→XOM: обработка..."));
        QTRY_VERIFY_WITH_TIMEOUT(conversionEnded(window), 20000);
        QCOMPARE(statusOf(window), QStringLiteral("Готово (XomXml)"));
        lines = paneLines(log);
        QCOMPARE(lines.first(), QStringLiteral("=== XML → XOM ==="));
        QCOMPARE(lines.last(), QStringLiteral("Готово: ") + rebuilt);
        // Byte-for-byte equality proves that decode followed by encode loses nothing from the
        // fixture.
        QCOMPARE(readBytes(rebuilt), fixtureXom());
        // The progress bar may return to zero after the status changes, hence the retrying
        // compare.
        QTRY_COMPARE_WITH_TIMEOUT(child<QProgressBar>(window, "progressBar")->value(), 0, 5000);
    }

    // Memory runs out during a conversion: the job fails with the reason, and the window takes the next
    // job as ever.
    void memoryRunningOutEndsOnlyTheJob()
    {
#if !FAILING_ALLOCATIONS
        // Without the FAILING_ALLOCATIONS build switch there is no way to make allocations fail,
        // so the test is skipped instead of failing.
        QSKIP("allocations cannot be made to fail here");
#endif
        QTemporaryDir dir;
        const QString xom = dir.filePath(QStringLiteral("large.xom"));
        QVERIFY(writeBytes(xom, largeXom(8000)));
        MainWindow window;
        auto *log = child<QPlainTextEdit>(window, "xomLog");
        window.conversionTab()->setConversionInput(xom);
        {
            // Allocations can be refused only while this object lives; refused() above zero proves
            // the failure came from it. The scope ends before the second decode, so that job
            // allocates normally.
            const FailingAllocations failing(64 * 1024);
            window.conversionTab()->startDecode();
            QTRY_VERIFY_WITH_TIMEOUT(conversionEnded(window), 20000);
            QVERIFY(failing.refused() > 0);
        }
        QCOMPARE(statusOf(window), QStringLiteral("Ошибка/Отмена (XomXml)"));
        const QStringList lines = paneLines(log);
        // Both the FAIL line and the job's closing line carry the exception text std::bad_alloc.
        QCOMPARE(lines.mid(lines.size() - 2),
            (QStringList {
                QStringLiteral("FAIL: Exception: std::bad_alloc"), QStringLiteral("Exception: std::bad_alloc") }));
        QVERIFY(child<QPushButton>(window, "decodeButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "cancelButton")->isEnabled());

        // The same input now decodes cleanly, showing that the window and worker recovered from
        // the failed job.
        window.conversionTab()->startDecode();
        QTRY_VERIFY_WITH_TIMEOUT(conversionEnded(window), 20000);
        QCOMPARE(statusOf(window), QStringLiteral("Готово (XomXml)"));
    }

    void failedJobIsAProblem()
    {
        QTemporaryDir dir;
        const QString xom = dir.filePath(QStringLiteral("broken.xom"));
        // A short file that does not parse as XOM makes the decode fail without any cancel.
        QVERIFY(writeBytes(xom, QByteArray("MOIX and nothing else")));
        MainWindow window;
        window.conversionTab()->setConversionInput(xom);
        window.conversionTab()->startDecode();
        QTRY_VERIFY_WITH_TIMEOUT(conversionEnded(window), 20000);
        QCOMPARE(statusOf(window), QStringLiteral("Ошибка/Отмена (XomXml)"));
        auto *problems = child<QTreeWidget>(window, "problemsTree");
        // A failure adds two entries: the FAIL log line, and an ERROR entry from XomXml with a
        // non-empty message. Column 1 holds the source, column 2 the level and column 3 the text.
        QCOMPARE(problems->topLevelItemCount(), 2);
        QVERIFY(problems->topLevelItem(0)->text(3).startsWith(QStringLiteral("FAIL: ")));
        QCOMPARE(problems->topLevelItem(1)->text(1), QStringLiteral("XomXml"));
        QCOMPARE(problems->topLevelItem(1)->text(2), QStringLiteral("ERROR"));
        QVERIFY(!problems->topLevelItem(1)->text(3).isEmpty());
        // A failed decode leaves no partial XML file beside the input.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("broken.xml"))));
    }

    // A press while a job runs sends nothing: the job's three header lines appear once.
    void secondPressWhileBusy()
    {
        QTemporaryDir dir;
        const QString xom = dir.filePath(QStringLiteral("level.xom"));
        QVERIFY(writeBytes(xom, fixtureXom()));
        MainWindow window;
        window.conversionTab()->setConversionInput(xom);
        // All four calls run before the event loop turns, so only the first may start a job; the
        // others must be ignored because the tab is busy.
        window.conversionTab()->startDecode();
        window.conversionTab()->startDecode();
        window.conversionTab()->startEncode();
        window.conversionTab()->startDecodeFolder(dir.path());
        QTRY_VERIFY_WITH_TIMEOUT(conversionEnded(window), 20000);
        // The extra wait gives any second job that was wrongly queued time to log its header.
        QTest::qWait(200);
        const QStringList lines = paneLines(child<QPlainTextEdit>(window, "xomLog"));
        QCOMPARE(lines.count(QStringLiteral("=== XOM → XML ===")), 1);
        // Nor did the folder press start a batch behind it.
        QCOMPARE(lines.filter(QStringLiteral("level.xom")).filter(QStringLiteral("[1/1]")), QStringList());
        QCOMPARE(statusOf(window), QStringLiteral("Готово (XomXml)"));
    }

    void cancelDuringLoad()
    {
        QTemporaryDir dir;
        const QString xom = dir.filePath(QStringLiteral("huge.xom"));
        // Reading it takes a while; the job checks for a cancel as soon as the bytes are in.
        QVERIFY(writeBytes(xom, QByteArray(160 * 1024 * 1024, '\0')));
        MainWindow window;
        // The gate holds the worker at the last header line, before loading finishes, so the
        // cancel is set before the job's check.
        WorkerGate gate(window.conversionWorker(), QStringLiteral("out: "));
        window.conversionTab()->setConversionInput(xom);
        window.conversionTab()->startDecode();
        QVERIFY(waitForLine(window, QStringLiteral("out: ")));
        QTest::mouseClick(child<QPushButton>(window, "cancelButton"), Qt::LeftButton);
        // The cancel button disables at once, so a second cancel cannot be sent.
        QVERIFY(!child<QPushButton>(window, "cancelButton")->isEnabled());
        // The worker now resumes and finds the cancel at its next check.
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(conversionEnded(window), 20000);
        QCOMPARE(statusOf(window), QStringLiteral("Ошибка/Отмена (XomXml)"));
        const QStringList lines = paneLines(child<QPlainTextEdit>(window, "xomLog"));
        // A cancel carries no reason text: the FAIL line ends after its prefix, the closing line
        // is empty, and the problems entry keeps the ERROR level with an empty message.
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList { QStringLiteral("FAIL: "), QString() }));
        auto *problems = child<QTreeWidget>(window, "problemsTree");
        QCOMPARE(problems->topLevelItemCount(), 2);
        QCOMPARE(problems->topLevelItem(1)->text(3), QString());
        QCOMPARE(problems->topLevelItem(1)->text(2), QStringLiteral("ERROR"));
    }

    void cancelDuringFolderJob()
    {
        QTemporaryDir dir;
        // a.xom is large and b.xom is small; the gate's line shows that a.xom is handled first, so
        // the cancel arrives while b.xom still waits.
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("a.xom")), largeXom(150000)));
        QVERIFY(writeBytes(dir.filePath(QStringLiteral("b.xom")), fixtureXom()));
        MainWindow window;
        WorkerGate gate(window.conversionWorker(), QStringLiteral("[1/2] a.xom"));
        window.conversionTab()->startDecodeFolder(dir.path());
        QCOMPARE(statusOf(window), QStringLiteral("Пакет XOM→XML..."));
        QVERIFY(waitForLine(window, QStringLiteral("[1/2] a.xom")));
        // Cancelling a batch lets the current file finish (a.xml exists) but starts no further
        // file. The status reports success, and the summary counts 1 decoded and 0 errors.
        window.conversionTab()->cancelConversion();
        gate.release();
        // The longer timeout covers finishing the 150000-container file after the gate opens.
        QTRY_VERIFY_WITH_TIMEOUT(conversionEnded(window), 60000);
        QCOMPARE(statusOf(window), QStringLiteral("Готово (XomXml)"));
        const QStringList lines = paneLines(child<QPlainTextEdit>(window, "xomLog"));
        QVERIFY(!lines.contains(QStringLiteral("[2/2] b.xom")));
        QCOMPARE(lines.last(), QStringLiteral("Готово: Расшифровано: 1, ошибок: 0"));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("a.xml"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("b.xml"))));
    }

    void closingDuringAConversion()
    {
        // A well-formed file, held right after "out: ": without the destructor's cancel the job
        // would go on and write big.xml. The gate opens only after the window's bounded wait has
        // run out, so the window must wait on until the thread has ended.
        QTemporaryDir dir;
        const QString xom = dir.filePath(QStringLiteral("big.xom"));
        QVERIFY(writeBytes(xom, fixtureXom()));
        // The window is on the heap so that its destruction can be timed separately from the
        // test's scope.
        auto *window = new MainWindow;
        window->show();
        window->conversionTab()->setConversionInput(xom);
        auto gate = std::make_unique<WorkerGate>(window->conversionWorker(), QStringLiteral("out: "));
        window->conversionTab()->startDecode();
        QVERIFY(waitForLine(*window, QStringLiteral("out: ")));
        QVERIFY(window->close());
        // Closing saves the window geometry to the test's settings.
        QVERIFY(QSettings().contains(QStringLiteral("window/geometry")));
        // The thread releases the gate after 4000 ms; the lower bound of 3500 ms leaves room for
        // timer slack, and the upper bound of 20000 ms catches a destructor that never returns.
        std::thread opener([&gate] {
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            gate->release();
        });
        QElapsedTimer clock;
        clock.start();
        delete window;
        const qint64 waited = clock.elapsed();
        opener.join();
        QVERIFY2(waited >= 3500 && waited < 20000, qPrintable(QString::number(waited)));
        // No big.xml proves that the destructor's cancel stopped the job before it could write
        // output.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("big.xml"))));
    }

private:
    // Lives for the whole run, so every test's QSettings writes land in this one directory until
    // the run ends.
    QTemporaryDir settingsDir;
};

// Creates the application object the widgets need and runs each private slot as a test in
// declaration order, with init before each one.
QTEST_MAIN(TestConversionTab)
#include "tst_conversiontab.moc"
