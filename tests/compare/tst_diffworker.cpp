/*
 * Drives DiffWorker's six jobs on a worker thread and checks their signals, report files and
 * summaries: tail dump, hex dump, JSON export, hex diff, structural diff and text diff. WorkerRun
 * moves one worker to its own thread and records every signal, in arrival order, as a text line on
 * the test thread. It also invokes a slot by name and waits for exactly one finished signal. Tests
 * build inputs in temporary folders, often with XomBuilder, then compare the event list and the
 * written files byte for byte. Later tests cover unreadable inputs, report folders that cannot be
 * made, a file size limit met mid-write, and allocations made to fail.
 */
#include "diffworker.h"
#include "textdiff.h"
#include "textdifftext.h"
#include "reportfiles.h"
#include "threadhandoff.h"

#include "failingallocations.h"
#include "fifowithoutwriter.h"
#include "filesizelimit.h"
#include "xombuilder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <system_error>
#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Same marker as in the closing tests: a file that cannot be opened reads as "<missing>", which no
// expected content equals.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

void put(const QString &path, const QByteArray &bytes)
{
    // Makes any missing parent folders first, so an input such as sub/b.xom can be placed in one
    // call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(writeFile(path, bytes));
}

// A well-formed file: one type, one container reaching the end of the data (182 bytes).
QByteArray wellFormed(const QByteArray &tail = QByteArray())
{
    // The tail argument is added after the container's data; jsonCombinedTwoFiles and
    // failedWorkIsNoSuccess use it to make a second file whose bytes differ from the first.
    XomBuilder b;
    b.addType("XDataBank", 1);
    b.addContainer("pay");
    b.tail = tail;
    return b.build();
}

// Runs the worker on its own thread and records its signals, in order, as text lines.
class WorkerRun : public QObject
{
    Q_OBJECT
public:
    // The recorders take this object as context. It lives on the test thread while the worker
    // lives on its own, so each signal reaches them queued and is recorded in the order the worker
    // sent it.
    WorkerRun()
    {
        worker = new DiffWorker;
        markThreadEnd(&thread);
        worker->moveToThread(&thread);
        // The worker is deleted through the thread's finished signal once the thread stops, not by
        // WorkerRun itself.
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        markQueuedSignals(worker, this, &DiffWorker::logLine, &DiffWorker::progress, &DiffWorker::finished,
            &DiffWorker::hexCompareReady, &DiffWorker::jsonCompareReady, &DiffWorker::textCompareReady);
        connect(worker, &DiffWorker::logLine, this, [this](const QString &s, int level, const QString &t) {
            events << QString("log %1 %2 %3").arg(s).arg(level).arg(t);
            // Level 3 marks an error line; only those go into errors, which the failure tests
            // count.
            if (level == 3)
                errors << t;
        });
        connect(worker, &DiffWorker::progress, this, [this](int p) {
            events << QString("progress %1").arg(p);
            // Kept apart from events so tests can compare the whole sequence, e.g. 0, 50, 100, 100
            // for a split tail dump of two files.
            progress << p;
        });
        connect(worker, &DiffWorker::finished, this, [this](const QString &s, bool ok, const QString &summary) {
            events << QString("finished %1 %2 %3").arg(s).arg(ok).arg(summary);
        });
        connect(worker, &DiffWorker::hexCompareReady, this,
            [this](const QString &a, const QString &b, const QByteArray &da, const QByteArray &db, qulonglong start,
                qulonglong end) {
                // Records the scan start and end, then the sizes of both files, e.g. "hex 0 1000
                // 1000 1010" for 1000 bytes of A against 1010 of B.
                events << QString("hex %1 %2 %3 %4").arg(start).arg(end).arg(da.size()).arg(db.size());
                readyPaths << a << b;
                hexA = da;
                hexB = db;
            });
        connect(worker, &DiffWorker::jsonCompareReady, this,
            [this](const QString &a, const QString &b, const QJsonObject &ja, const QJsonObject &jb,
                const JsonDiffResult &r) {
                readyPaths << a << b;
                events << QString("json %1 %2").arg(r.identical).arg(r.entries.size());
                jsonA = ja;
                jsonB = jb;
                json = r;
            });
        connect(worker, &DiffWorker::textCompareReady, this,
            [this](const QString &a, const QString &b, const TextDiffResult &r) {
                readyPaths << a << b;
                events << QString("text %1 %2").arg(r.identical).arg(r.rows.size());
                // A result without a decoded side records "(none)" for it.
                textA = r.textA ? r.textA->text() : QString("(none)");
                textB = r.textB ? r.textB->text() : QString("(none)");
                text = r;
            });
        // Started only after every connection is made; the worker does nothing until run invokes
        // one of its slots.
        thread.start();
    }
    ~WorkerRun() override
    {
        HANDOFF_RELEASE(worker);
        // Quits and waits before the QThread member is destroyed, since a QThread must not be
        // destroyed while it runs; the wait also lets the worker's deferred deletion happen on its
        // thread.
        thread.quit();
        thread.wait();
        markThreadWaited(&thread);
    }

    // Invokes the slot by name as the main window does and waits for its finished signal. The
    // wait counts what the queued recorders saw on this thread: a QSignalSpy on the worker records
    // on the worker's thread, and QSignalSpy::wait misses a signal that came before it started.
    template <typename... Args> bool run(const char *slot, Args... args)
    {
        // Counts finished lines rather than watching the signal, so one sent before the wait
        // starts is still seen.
        const auto finishedCount = [this] {
            return std::count_if(events.cbegin(), events.cend(),
                [](const QString &e) { return e.startsWith(QLatin1String("finished ")); });
        };
        const auto before = finishedCount();
        markHandOffTo(worker);
        // The invoke itself returns false when no slot matches the name and the Q_ARG types, e.g.
        // an int passed where quint64 is declared.
        if (!QMetaObject::invokeMethod(worker, slot, Qt::QueuedConnection, args...))
            return false;
        // Gives up after 60 seconds, so a job that blocks or never ends fails the test instead of
        // hanging it.
        if (!QTest::qWaitFor([&] { return finishedCount() > before; }, 60000))
            return false;
        // A second finished for one job would be queued right behind the first.
        QCoreApplication::processEvents();
        // Exactly one more finished line: a job that sent finished twice fails here.
        return finishedCount() == before + 1;
    }

    // Any of the six jobs by its slot name: a and reportDir for the report jobs (with the hex dump's first 16
    // bytes), a, b and reportDir for the comparisons (the hex diff over all of both files).
    bool runJob(const QString &slot, const QString &a, const QString &b, const QString &reportDir, bool combined)
    {
        const QByteArray name = slot.toLatin1();
        // The hex dump is run as part 0 (begin) with a count of 16; b is not passed.
        if (slot == "runHexDump")
            return run(name.constData(), Q_ARG(QString, a), Q_ARG(int, 0), Q_ARG(quint64, 16), Q_ARG(quint64, 0),
                Q_ARG(quint64, 0), Q_ARG(QString, reportDir), Q_ARG(bool, combined));
        // A whole-file scope with no offset or length, and 0 for the last argument, the block
        // limit.
        if (slot == "runDiff")
            return run(name.constData(), Q_ARG(QString, a), Q_ARG(QString, b), Q_ARG(QString, reportDir), Q_ARG(int, 0),
                Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(int, 0));
        // runStructuralDiff and runTextDiff take two paths and the report folder; runDiff is
        // caught above because it takes more arguments.
        if (slot.contains("Diff"))
            return run(name.constData(), Q_ARG(QString, a), Q_ARG(QString, b), Q_ARG(QString, reportDir));
        // runDump and runJsonExport take a as the target; b is not passed.
        return run(name.constData(), Q_ARG(QString, a), Q_ARG(QString, reportDir), Q_ARG(bool, combined));
    }

    // Returns the text after " <level> " in each log line of that level, e.g. "log Tail 0 [+] OK:
    // 1" with level 0 gives "[+] OK: 1". The first match must lie before index 12, inside the "log
    // <source> " head, since sources have at most four letters. A line whose first match lies in
    // the text itself is skipped.
    QStringList logs(int level) const
    {
        QStringList out;
        const QString prefix = QString(" %1 ").arg(level);
        for (const QString &e : events)
            if (e.startsWith("log ") && e.indexOf(prefix) > 0 && e.indexOf(prefix) < 12)
                out << e.mid(e.indexOf(prefix) + prefix.size());
        return out;
    }

    QThread thread;
    DiffWorker *worker = nullptr;
    // One line per signal: "log <source> <level> <text>", "progress <n>", "finished <source> <ok>
    // <summary>", or one line for each kind of ready signal.
    QStringList events;
    QStringList errors;
    QList<int> progress;
    QStringList readyPaths; // the two paths of each ready signal, in order
    // These payload fields keep only the last ready signal of each kind: a later one replaces
    // them.
    QByteArray hexA, hexB;
    QJsonObject jsonA, jsonB;
    JsonDiffResult json;
    QString textA, textB;
    TextDiffResult text;
};

// A report write that failed on a full disk: one error line naming the report, no success, the previous report as
// it was and nothing else left in its folder.
void checkPreviousReportKept(const WorkerRun &w, const QString &folder, const QString &name)
{
    // The folder listing includes hidden entries, so a temporary left by the failed write would
    // fail the last comparison.
    const QString report = QDir(folder).filePath(name);
    QCOMPARE(w.errors.size(), 1);
    QVERIFY(w.errors[0].startsWith("Не могу записать: " + report + " ("));
    // The 0 is the success flag and the summary names the report folder.
    QCOMPARE(w.events.last(), "finished Diff 0 " + folder);
    QCOMPARE(readAll(report), QByteArray("previous report\n"));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList { name });
}

} // namespace

// The slots share the temporary folder dir; most tests write into their own named subfolder of it,
// so their reports do not meet.
class TestDiffWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void tailSplitSectionAndSummary();
    void tailSectionCases_data();
    void tailSectionCases();
    void tailCombinedThreeFiles();
    void combinedUnwritable_data();
    void combinedUnwritable();
    void noXomFiles();
    void unwritableSplitReports();

    void hexDumpParts_data();
    void hexDumpParts();
    void hexDumpWholeLimit();
    void hexDumpCombinedAndUnreadable();
    void hexDumpEqualsPlainListing_data();
    void hexDumpEqualsPlainListing();
    void hexDumpFullDiskKeepsOldReport_data();
    void hexDumpFullDiskKeepsOldReport();

    void jsonCombinedTwoFiles();
    void jsonMissingFileSplit();
    void jsonSmallFile();

    void hexDiffReports_data();
    void hexDiffReports();
    void hexDiffScopes_data();
    void hexDiffScopes();
    void hexDiffMaxBlocks();
    void hexDiffUnreadable_data();
    void hexDiffUnreadable();
    void hexDiffUnwritableReport();

    void structuralDiffJob();
    void structuralDiffParseFailures_data();
    void structuralDiffParseFailures();

    void textDiffJob();
    void textDiffDecoding_data();
    void textDiffDecoding();
    void textDiffUnreadable();
    void textReportInPieces();

    void failedWorkIsNoSuccess_data();
    void failedWorkIsNoSuccess();
    void unmadeFolderNamesItsCause_data();
    void unmadeFolderNamesItsCause();
    void fullDiskKeepsOldReport();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void memoryRunningOutFailsTheJob_data();
    void memoryRunningOutFailsTheJob();

private:
    QString reports() const { return dir.filePath("reports/kind/"); }
    QTemporaryDir dir;
};

void TestDiffWorker::initTestCase()
{
    // Both result types travel as arguments of queued signals, so they must be registered before
    // any worker sends them.
    qRegisterMetaType<JsonDiffResult>("JsonDiffResult");
    qRegisterMetaType<TextDiffResult>("TextDiffResult");
    QVERIFY(dir.isValid());
}

void TestDiffWorker::tailSplitSectionAndSummary()
{
    QTemporaryDir in;
    put(in.filePath("a.xom"), wellFormed());
    // 63 bytes is one short of the 64 the parser needs, so b fails while a parses.
    put(in.filePath("sub/b.xom"), QByteArray(63, 'x'));
    // Not a .xom file, so it is not counted: two files are found.
    put(in.filePath("sub/ignored.txt"), "x");
    const QString out = dir.filePath("tailsplit");

    WorkerRun w;
    QVERIFY(w.run("runDump", Q_ARG(QString, in.path()), Q_ARG(QString, out), Q_ARG(bool, false)));
    QCOMPARE(w.events.first(), QString("log Tail 0 [+] Найдено файлов: 2 (режим: раздельно)"));
    QCOMPARE(w.events[1], QString("progress 0"));
    QCOMPARE(w.events.mid(w.events.size() - 3),
        QStringList({ QString("log Tail 0 [+] OK: 1  FAIL: 1  (папка: %1)").arg(out), "progress 100",
            QString("finished Tail 0 %1").arg(out) }));
    // Two files: 0 before the first, 50 after the first, 100 after the second, then one more 100
    // with the totals.
    QCOMPARE(w.progress, QList<int>({ 0, 50, 100, 100 }));
    // The files may be taken in either order, so a.xom may come first or second; the summary check
    // below allows both orders too.
    QVERIFY(w.events.contains("log Tail 0   [1/2] a.xom") || w.events.contains("log Tail 0   [2/2] a.xom"));

    // A split report keeps the input's relative folder and turns "a.xom" into
    // "a_xom_tail_report.txt". The data ends at 182, the file size, so the tail has 0 bytes and
    // reads EMPTY.
    QCOMPARE(readAll(out + "/a_xom_tail_report.txt"),
        QByteArray("=== a.xom ===\n"
                   "  fileSize        = 182\n"
                   "  Version         = 0x02000000\n"
                   "  NumTypes        = 1\n"
                   "  maxCount        = 1\n"
                   "  RootCount       = 0\n"
                   "  totalContainers = 1\n"
                   "  tailOffset      = 182 (0x000000B6)\n"
                   "  tailLen         = 0 (0x00000000)\n"
                   "  --- types ---\n"
                   "    XDataBank                        size=1\n"
                   "  tail: EMPTY\n"
                   "\n"));
    QCOMPARE(readAll(out + "/sub/b_xom_tail_report.txt"),
        QByteArray("=== sub/b.xom ===\n  fileSize        = 63\n"
                   "  PARSE FAILED: file too small (need >= 64 bytes)\n\n"));
    const QByteArray summary = readAll(out + "/_summary.txt");
    const QByteArray head = "XOM tail dump summary\nmode: split\nroot: " + in.path().toUtf8() + "\ncount: 2\n\n";
    QVERIFY(summary == head + "[OK]   a.xom\n[FAIL] sub/b.xom\n\nOK: 1  FAIL: 1\n"
        || summary == head + "[FAIL] sub/b.xom\n[OK]   a.xom\n\nOK: 1  FAIL: 1\n");
}

void TestDiffWorker::tailSectionCases_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expectedLines"); // lines the section must hold
    QTest::addColumn<int>("listingLines");
    QTest::addColumn<bool>("ok");

    // The bytes i * 7, cut to a char, give a known pattern, so the listing starts 00 07 0E.
    QByteArray tail(5000, '\0');
    for (int i = 0; i < tail.size(); ++i)
        tail[i] = char(i * 7);
    // The headerless tail after a container is part of it; a type without instances leaves a real tail.
    XomBuilder t;
    t.addType("T", 0);
    t.tail = tail;
    // With no container the data ends at 172 = 0xAC, so the 5000 bytes after it form the tail.
    // Only the first 4096 are listed: 4096 / 16 = 256 rows.
    QTest::newRow("5000-byte tail") << t.build()
                                    << QStringList({ "  tailOffset      = 172 (0x000000AC)",
                                           "  tailLen         = 5000 (0x00001388)",
                                           "  --- tail hex (first 4096 bytes) ---",
                                           "    T                                size=0" })
                                    << 256 << true;
    // A 32-character name fills its column, leaving one space before size=; a RootCount of 2 over
    // a maxCount of 0 gives the warning line.
    XomBuilder n32;
    n32.addType(QByteArray(32, 'Q'), 0);
    n32.rootCount = 2;
    QTest::newRow("32-character name, warning")
        << n32.build()
        << QStringList({ "    QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ size=0", "  tail: EMPTY", "  --- warnings ---",
               "    ! RootCount (2) > MaxCount (0)" })
        << 0 << true;
    // 63 bytes fail to parse, list nothing and count as FAIL.
    QTest::newRow("63 bytes") << QByteArray(
        63, 'M') << QStringList({ "  fileSize        = 63", "  PARSE FAILED: file too small (need >= 64 bytes)" })
                              << 0 << false;
}

void TestDiffWorker::tailSectionCases()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expectedLines);
    QFETCH(int, listingLines);
    QFETCH(bool, ok);
    QTemporaryDir in;
    put(in.filePath("f.xom"), bytes);
    // Each row writes to its own folder, named by its data tag.
    const QString out = dir.filePath(QString("tail_%1").arg(QTest::currentDataTag()));
    WorkerRun w;
    QVERIFY(w.run("runDump", Q_ARG(QString, in.filePath("f.xom")), Q_ARG(QString, out), Q_ARG(bool, false)));
    const QStringList lines = QString::fromUtf8(readAll(out + "/f_xom_tail_report.txt")).split('\n');
    for (const QString &l : expectedLines)
        QVERIFY2(lines.contains(l), qPrintable(l));
    int listing = 0;
    // Counts listing rows: more than 10 characters, a space at index 8 right after the eight-digit
    // offset, and a '|' closing the characters column.
    for (const QString &l : lines)
        if (l.size() > 10 && l.at(8) == ' ' && l.endsWith('|'))
            ++listing;
    QCOMPARE(listing, listingLines);
    // The first row is at the tail offset 0xAC = 172. Row 256 is at 172 + 255 * 16 = 4252 =
    // 0x109C.
    if (listingLines) {
        const int first = int(lines.indexOf("  --- tail hex (first 4096 bytes) ---")) + 1;
        QVERIFY(lines[first].startsWith("000000AC  00 07 0E"));
        QVERIFY(lines[first + 255].startsWith("0000109C  "));
    }
    QVERIFY(readAll(out + "/_summary.txt").endsWith(ok ? "OK: 1  FAIL: 0\n" : "OK: 0  FAIL: 1\n"));
}

void TestDiffWorker::tailCombinedThreeFiles()
{
    QTemporaryDir in;
    // deep/c.XOM has an upper-case suffix and still counts, as the count of 3 shows.
    for (const char *name : { "a.xom", "b.xom", "deep/c.XOM" })
        put(in.filePath(name), wellFormed());
    const QString out = dir.filePath("tailcombined");
    WorkerRun w;
    QVERIFY(w.run("runDump", Q_ARG(QString, in.path()), Q_ARG(QString, out), Q_ARG(bool, true)));
    QCOMPARE(w.events.first(), QString("log Tail 0 [+] Найдено файлов: 3 (режим: один файл)"));
    // Three files: progress 0, then 100 * 1 / 3 and 100 * 2 / 3 rounded down to 33 and 66, then
    // 100 twice.
    QCOMPARE(w.progress, QList<int>({ 0, 33, 66, 100, 100 }));
    const QByteArray combined = readAll(out + "/_combined_tail_report.txt");
    QVERIFY(combined.startsWith("XOM tail dump (combined)\nroot: " + in.path().toUtf8() + "\ncount: 3\n\n=== "));
    // Each of the three sections ends with its empty-tail line and a blank line.
    QCOMPARE(combined.count("  tail: EMPTY\n\n"), 3);
    QVERIFY(combined.contains("=== deep/c.XOM ===\n"));
    const QByteArray summary = readAll(out + "/_summary.txt");
    QVERIFY(summary.startsWith("XOM tail dump summary\nmode: combined\n"));
    QVERIFY(summary.endsWith("\nOK: 3  FAIL: 0\n"));
    // Combined mode writes no per-file reports.
    QVERIFY(!QFile::exists(out + "/a_xom_tail_report.txt"));

    // A missing target is one file that cannot be read.
    const QString missing = in.filePath("nope.xom");
    // The same out folder is used again, so the combined report and the summary are replaced, not
    // added to.
    WorkerRun m;
    QVERIFY(m.run("runDump", Q_ARG(QString, missing), Q_ARG(QString, out), Q_ARG(bool, true)));
    QCOMPARE(readAll(out + "/_combined_tail_report.txt"),
        "XOM tail dump (combined)\nroot: " + in.path().toUtf8() + "\ncount: 1\n\nCANNOT READ: " + missing.toUtf8()
            + "\n");
    QVERIFY(readAll(out + "/_summary.txt").endsWith("[FAIL] nope.xom\n\nOK: 0  FAIL: 1\n"));
    QCOMPARE(m.events.last(), QString("finished Tail 0 %1").arg(out));
}

void TestDiffWorker::combinedUnwritable_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("reportName");
    // Each of the three batch jobs with the name its combined report gets.
    QTest::newRow("tail") << "Tail"
                          << "_combined_tail_report.txt";
    QTest::newRow("hex") << "Hex"
                         << "_combined_hex_report.txt";
    QTest::newRow("json") << "Json"
                          << "_combined_json_report.json";
}

void TestDiffWorker::combinedUnwritable()
{
    QFETCH(QString, source);
    QFETCH(QString, reportName);
    QTemporaryDir in;
    put(in.filePath("a.xom"), wellFormed());
    // A file stands where the report folder should be, so the folder cannot be made and no report
    // can be written in it.
    const QString blocker = dir.filePath("blocker_" + source);
    put(blocker, "file, not a folder");
    WorkerRun w;
    if (source == "Tail")
        QVERIFY(w.run("runDump", Q_ARG(QString, in.path()), Q_ARG(QString, blocker), Q_ARG(bool, true)));
    else if (source == "Hex")
        QVERIFY(w.run("runHexDump", Q_ARG(QString, in.path()), Q_ARG(int, 0), Q_ARG(quint64, 16), Q_ARG(quint64, 0),
            Q_ARG(quint64, 0), Q_ARG(QString, blocker), Q_ARG(bool, true)));
    else
        QVERIFY(w.run("runJsonExport", Q_ARG(QString, in.path()), Q_ARG(QString, blocker), Q_ARG(bool, true)));
    // Reported once, after the loop; the file still counts as done.
    QCOMPARE(w.errors.size(), 1);
    // The error names the full report path and gives a reason in parentheses.
    QVERIFY2(w.errors[0].startsWith("Не могу записать: " + blocker + "/" + reportName + " ("), qPrintable(w.errors[0]));
    QVERIFY(w.errors[0].endsWith(")"));
    // The file parsed, so the totals count it as OK even though its report was never written.
    QVERIFY(w.events.contains(QString("log %1 0 [+] OK: 1  FAIL: 0  (папка: %2)").arg(source, blocker)));
    QCOMPARE(w.events.last(), QString("finished %1 0 %2").arg(source, blocker));
}

void TestDiffWorker::noXomFiles()
{
    QTemporaryDir in;
    // Only a .xml file, in a subfolder, so the search finds no .xom.
    put(in.filePath("sub/a.xml"), "x");
    const QString out = dir.filePath("none");
    WorkerRun w;
    QVERIFY(w.run("runJsonExport", Q_ARG(QString, in.path()), Q_ARG(QString, out), Q_ARG(bool, false)));
    // Just an error line and finished with its no-files summary: no progress and no totals.
    QCOMPARE(w.events, QStringList({ "log Json 3 Не найдено .xom.", "finished Json 0 Нет файлов" }));
    // The output folder is made even though nothing is written into it, and no summary is written
    // either.
    QVERIFY(QDir(out).exists());
    QVERIFY(!QFile::exists(out + "/_summary.txt"));
}

void TestDiffWorker::unwritableSplitReports()
{
    QTemporaryDir in;
    put(in.filePath("a.xom"), wellFormed());
    put(in.filePath("b.xom"), wellFormed());
    const QString blocker = dir.filePath("blocker_split");
    put(blocker, "x");
    // Both split jobs fail both reports, one error line each, and count both files as FAIL.
    for (const char *slot : { "runDump", "runJsonExport" }) {
        WorkerRun w;
        QVERIFY(w.run(slot, Q_ARG(QString, in.path()), Q_ARG(QString, blocker), Q_ARG(bool, false)));
        QCOMPARE(w.errors.size(), 2);
        for (const QString &e : w.errors)
            QVERIFY2(e.startsWith("Не могу записать: " + blocker + "/") && e.contains("_report") && e.endsWith(")"),
                qPrintable(e));
        QVERIFY(w.logs(0).filter("[+] OK: 0  FAIL: 2").size() == 1);
        QVERIFY(w.events.last().endsWith(" 0 " + blocker));
    }
    WorkerRun h;
    // The split hex dump also gives one error line for each of the two reports.
    QVERIFY(h.run("runHexDump", Q_ARG(QString, in.path()), Q_ARG(int, 0), Q_ARG(quint64, 16), Q_ARG(quint64, 0),
        Q_ARG(quint64, 0), Q_ARG(QString, blocker), Q_ARG(bool, false)));
    QCOMPARE(h.errors.size(), 2);

    // The summary still says how each file itself went.
    const QString out = dir.filePath("partly");
    QVERIFY(QDir().mkpath(out));
    // A folder stands at a's report path, so only a's report fails; b's report and the summary are
    // still written.
    put(out + "/a_xom_tail_report.txt/keep", "a folder in the way");
    WorkerRun p;
    QVERIFY(p.run("runDump", Q_ARG(QString, in.path()), Q_ARG(QString, out), Q_ARG(bool, false)));
    QCOMPARE(p.errors.size(), 1);
    const QByteArray summary = readAll(out + "/_summary.txt");
    // a's own line stays [OK], while the totals count its unwritten report as a failure: OK: 1 for
    // b, FAIL: 1 for a.
    QVERIFY(summary.contains("[OK]   a.xom\n"));
    QVERIFY(summary.endsWith("OK: 1  FAIL: 1\n"));
}

void TestDiffWorker::hexDumpParts_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<quint64>("count");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<quint64>("length");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("firstLine");

    // Parts are numbered 0 begin, 1 whole, 2 end and 3 range; count applies to begin and end,
    // offset and length to range. Over the bytes 0..99, begin 256 lists all 100 in ceil(100 / 16)
    // = 7 rows.
    QTest::newRow("begin 256") << 0 << quint64(256) << quint64(0) << quint64(0)
                               << QByteArray("part     = begin\n  start    = 0\n  length   = 100\n") << 7
                               << QByteArray("00000000  00 01 02");
    QTest::newRow("whole") << 1 << quint64(0) << quint64(0) << quint64(0)
                           << QByteArray("part     = whole\n  start    = 0\n  length   = 100\n") << 7
                           << QByteArray("00000000  00 01");
    // end 16 starts at 100 - 16 = 84 = 0x54, one row.
    QTest::newRow("end 16") << 2 << quint64(16) << quint64(0) << quint64(0)
                            << QByteArray("part     = end\n  start    = 84\n  length   = 16\n") << 1
                            << QByteArray("00000054  54 55");
    // A count beyond the size lists the whole file from 0.
    QTest::newRow("end beyond") << 2 << quint64(1000) << quint64(0) << quint64(0)
                                << QByteArray("part     = end\n  start    = 0\n  length   = 100\n") << 7
                                << QByteArray("00000000  00");
    // Five bytes at 20 = 0x14 fill one short row, padded with spaces.
    QTest::newRow("range") << 3 << quint64(0) << quint64(20) << quint64(5)
                           << QByteArray("part     = range\n  start    = 20\n  length   = 5\n") << 1
                           << QByteArray("00000014  14 15 16 17 18    ");
    // A length of ~0 is clipped to the 10 bytes left after 90 = 0x5A.
    QTest::newRow("range clipped") << 3 << quint64(0) << quint64(90) << quint64(~0ull)
                                   << QByteArray("part     = range\n  start    = 90\n  length   = 10\n") << 1
                                   << QByteArray("0000005A  5A");
    // An offset past the end is clipped to 100 with length 0: a header and no rows.
    QTest::newRow("range beyond") << 3 << quint64(0) << quint64(500) << quint64(5)
                                  << QByteArray("part     = range\n  start    = 100\n  length   = 0\n") << 0
                                  << QByteArray();
    // An unknown part is named ? and lists nothing.
    QTest::newRow("other part") << 7 << quint64(16) << quint64(0) << quint64(0)
                                << QByteArray("part     = ?\n  start    = 0\n  length   = 0\n") << 0 << QByteArray();
}

void TestDiffWorker::hexDumpParts()
{
    QFETCH(int, part);
    QFETCH(quint64, count);
    QFETCH(quint64, offset);
    QFETCH(quint64, length);
    QFETCH(QByteArray, head);
    QFETCH(int, lines);
    QFETCH(QByteArray, firstLine);
    QTemporaryDir in;
    QByteArray bytes;
    // Each byte equals its own offset, so every row's bytes can be read off its offset.
    for (int i = 0; i < 100; ++i)
        bytes += char(i);
    put(in.filePath("f.bin"), bytes);
    const QString out = dir.filePath(QString("hex_%1").arg(QTest::currentDataTag()));
    WorkerRun w;
    QVERIFY(w.run("runHexDump", Q_ARG(QString, in.filePath("f.bin")), Q_ARG(int, part), Q_ARG(quint64, count),
        Q_ARG(quint64, offset), Q_ARG(quint64, length), Q_ARG(QString, out), Q_ARG(bool, false)));
    // A .bin input still gets a _xom_hex_report name.
    const QByteArray report = readAll(out + "/f_xom_hex_report.txt");
    QVERIFY2(report.startsWith("=== f.bin ===\n  fileSize = 100\n  " + head), report.constData());
    const QList<QByteArray> all = report.split('\n');
    QCOMPARE(all.size() - 6, lines); // five header lines and the empty part after the last line feed
    if (lines)
        QVERIFY(all[5].startsWith(firstLine));
    if (part == 0)
        QCOMPARE(all[11], QByteArray("00000060  60 61 62 63") + QByteArray(12 * 3 + 1, ' ') + "  |`abc|");
    QVERIFY(readAll(out + "/_summary.txt").endsWith("OK: 1  FAIL: 0\n"));
}

void TestDiffWorker::hexDumpWholeLimit()
{
    QTemporaryDir in;
    // 8388608 bytes is the most whole lists; one byte more turns the section into begin with that
    // length.
    put(in.filePath("exact.xom"), QByteArray(8388608, 'e'));
    put(in.filePath("over.xom"), QByteArray(8388609, 'o'));
    put(in.filePath("empty.xom"), QByteArray());
    const QString out = dir.filePath("hexwhole");
    WorkerRun w;
    QVERIFY(w.run("runHexDump", Q_ARG(QString, in.path()), Q_ARG(int, 1), Q_ARG(quint64, 0), Q_ARG(quint64, 0),
        Q_ARG(quint64, 0), Q_ARG(QString, out), Q_ARG(bool, false)));
    const QByteArray exact = readAll(out + "/exact_xom_hex_report.txt");
    QVERIFY(exact.startsWith("=== exact.xom ===\n  fileSize = 8388608\n  part     = whole\n  start    = 0\n"
                             "  length   = 8388608\n"));
    // Five header lines plus 8388608 / 16 = 524288 rows.
    QCOMPARE(exact.count('\n'), 5 + 524288);
    const QByteArray over = readAll(out + "/over_xom_hex_report.txt");
    QVERIFY(over.startsWith("=== over.xom ===\n  fileSize = 8388609\n  part     = begin\n  start    = 0\n"
                            "  length   = 8388608\n"));
    // The last listed row starts at 8388608 - 16 = 0x7FFFF0; the 8388609th byte is not listed.
    QVERIFY(over.endsWith("007FFFF0  6F 6F 6F 6F 6F 6F 6F 6F  6F 6F 6F 6F 6F 6F 6F 6F  |oooooooooooooooo|\n"));
    // An empty file gives only the header: whole, start 0, length 0.
    QCOMPARE(readAll(out + "/empty_xom_hex_report.txt"),
        QByteArray("=== empty.xom ===\n  fileSize = 0\n  part     = whole\n  start    = 0\n  length   = 0\n"));
    const QByteArray summary = readAll(out + "/_summary.txt");
    QVERIFY(summary.startsWith(
        "XOM hex dump summary\nmode: split\npart: whole\nroot: " + in.path().toUtf8() + "\ncount: 3\n\n"));
    QVERIFY(summary.endsWith("\nOK: 3  FAIL: 0\n"));
}

void TestDiffWorker::hexDumpCombinedAndUnreadable()
{
    QTemporaryDir in;
    put(in.filePath("a.xom"), "AAAA");
    put(in.filePath("b.xom"), "BB");
    put(in.filePath("c.xom"), "C");
    const QString out = dir.filePath("hexcombined");
    WorkerRun w;
    QVERIFY(w.run("runHexDump", Q_ARG(QString, in.path()), Q_ARG(int, 0), Q_ARG(quint64, 16), Q_ARG(quint64, 0),
        Q_ARG(quint64, 0), Q_ARG(QString, out), Q_ARG(bool, true)));
    const QByteArray combined = readAll(out + "/_combined_hex_report.txt");
    const QByteArray head = "XOM hex dump (combined)\npart: begin\nroot: " + in.path().toUtf8() + "\ncount: 3\n\n";
    QVERIFY(combined.startsWith(head));
    QCOMPARE(combined.count("\n\n"), 1); // only after the head: sections follow each other directly
    QCOMPARE(combined.count("=== "), 3);
    // c.xom's single byte makes its row end in |C|; its section may be the last or be followed by
    // another.
    QVERIFY(combined.contains("|C|\n=== ") || combined.endsWith("|C|\n"));
    QVERIFY(readAll(out + "/_summary.txt").endsWith("\nOK: 3  FAIL: 0\n"));

    // A missing single target in split mode still gets a report holding only its CANNOT READ line,
    // and counts as FAIL.
    const QString missing = in.filePath("gone.bin");
    WorkerRun m;
    QVERIFY(m.run("runHexDump", Q_ARG(QString, missing), Q_ARG(int, 0), Q_ARG(quint64, 16), Q_ARG(quint64, 0),
        Q_ARG(quint64, 0), Q_ARG(QString, out), Q_ARG(bool, false)));
    QCOMPARE(readAll(out + "/gone_xom_hex_report.txt"), "CANNOT READ: " + missing.toUtf8() + "\n");
    QVERIFY(readAll(out + "/_summary.txt").endsWith("[FAIL] gone.bin\n\nOK: 0  FAIL: 1\n"));
}

// The section of one file as the listing of its whole bytes would give it, the plain way to make it.
QByteArray plainHexSection(
    const QString &relPath, const QByteArray &bytes, int part, quint64 count, quint64 offset, quint64 length)
{
    const quint64 size = quint64(bytes.size());
    // The reference section for one file, built from the whole listing. begin and end list at most
    // count bytes, and end counts back from the size: 17 bytes with count 1048577 give 17 bytes
    // from 0.
    QByteArray word = part == 0 ? "begin" : part == 1 ? "whole" : part == 2 ? "end" : part == 3 ? "range" : "?";
    quint64 start = 0;
    quint64 listed = 0;
    if (part == 0 || part == 2)
        listed = qMin(size, count);
    if (part == 2)
        start = size - listed;
    // whole lists at most 8388608 bytes and is named begin when it had to cut.
    if (part == 1) {
        listed = qMin<quint64>(size, 8388608);
        if (size > 8388608)
            word = "begin";
    }
    // range clips its start to the size, then its length to what is left: offset 99999999 on a
    // 17-byte file gives start 17 and length 0.
    if (part == 3) {
        start = qMin(size, offset);
        listed = qMin(length, size - start);
    }
    // The header, then hexDump of the listed bytes at their true offsets in the file.
    return "=== " + relPath.toUtf8() + " ===\n  fileSize = " + QByteArray::number(size) + "\n  part     = " + word
        + "\n  start    = " + QByteArray::number(start) + "\n  length   = " + QByteArray::number(listed) + "\n"
        + hexDump(bytes.constData() + start, qint64(listed), start).toLatin1();
}

void TestDiffWorker::hexDumpEqualsPlainListing_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<quint64>("count");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<quint64>("length");
    // The listing is read and written in steps of 1 MiB: the rows cross a step's edge, begin on one or end on one.
    QTest::newRow("begin within a step") << 0 << quint64(1000) << quint64(0) << quint64(0);
    // 2500007 bytes end in the middle of a row and in the middle of the third step.
    QTest::newRow("begin over steps") << 0 << quint64(2500007) << quint64(0) << quint64(0);
    QTest::newRow("whole") << 1 << quint64(0) << quint64(0) << quint64(0);
    // 1048577 bytes from the end cross one step's edge in the two larger files.
    QTest::newRow("end over a step") << 2 << quint64(1048577) << quint64(0) << quint64(0);
    QTest::newRow("range across a step's edge") << 3 << quint64(0) << quint64(1048570) << quint64(1048600);
    QTest::newRow("range from a step's edge") << 3 << quint64(0) << quint64(1048576) << quint64(~0ull);
    QTest::newRow("range unaligned to the end") << 3 << quint64(0) << quint64(7) << quint64(~0ull);
    QTest::newRow("range beyond") << 3 << quint64(0) << quint64(99999999) << quint64(5);
    QTest::newRow("other part") << 9 << quint64(16) << quint64(0) << quint64(0);
}

// Split and combined, every report holds what the plain listing of the whole file gives.
void TestDiffWorker::hexDumpEqualsPlainListing()
{
    QFETCH(int, part);
    QFETCH(quint64, count);
    QFETCH(quint64, offset);
    QFETCH(quint64, length);
    QTemporaryDir in;
    // A fixed seed gives the same bytes on every run.
    QRandomGenerator rng(3103);
    QHash<QString, QByteArray> contents;
    // Sizes 0 and 17, exactly one step, and two steps plus 33 bytes.
    for (const int size : { 0, 17, 1048576, 2097152 + 33 }) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(rng.bounded(256));
        const QString name = QString("sub/f%1.xom").arg(size);
        put(in.filePath(name), bytes);
        contents.insert(in.filePath(name), bytes);
    }
    const QDir root(in.path());
    // The combined report is expected to hold the sections in this order.
    const QStringList files = listXomFiles(in.path());
    QCOMPARE(files.size(), 4);

    const QString split = dir.filePath(QString("plain_split_%1").arg(QTest::currentDataTag()));
    WorkerRun s;
    QVERIFY(s.run("runHexDump", Q_ARG(QString, in.path()), Q_ARG(int, part), Q_ARG(quint64, count),
        Q_ARG(quint64, offset), Q_ARG(quint64, length), Q_ARG(QString, split), Q_ARG(bool, false)));
    // 1 is the success flag: every file was read and every report written.
    QCOMPARE(s.events.last(), "finished Hex 1 " + split);
    for (const QString &file : files) {
        const QString rel = root.relativeFilePath(file);
        // Under split, sub/f17.xom's report is sub/f17_xom_hex_report.txt.
        const QString report = split + "/sub/" + QFileInfo(file).completeBaseName() + "_xom_hex_report.txt";
        QVERIFY2(readAll(report) == plainHexSection(rel, contents[file], part, count, offset, length), qPrintable(rel));
    }

    const QString combined = dir.filePath(QString("plain_combined_%1").arg(QTest::currentDataTag()));
    WorkerRun c;
    QVERIFY(c.run("runHexDump", Q_ARG(QString, in.path()), Q_ARG(int, part), Q_ARG(quint64, count),
        Q_ARG(quint64, offset), Q_ARG(quint64, length), Q_ARG(QString, combined), Q_ARG(bool, true)));
    QCOMPARE(c.events.last(), "finished Hex 1 " + combined);
    const QByteArray word = part == 0 ? "begin" : part == 1 ? "whole" : part == 2 ? "end" : part == 3 ? "range" : "?";
    QByteArray expected = "XOM hex dump (combined)\npart: " + word + "\nroot: " + in.path().toUtf8() + "\ncount: 4\n\n";
    for (const QString &file : files)
        expected += plainHexSection(root.relativeFilePath(file), contents[file], part, count, offset, length);
    QVERIFY(readAll(combined + "/_combined_hex_report.txt") == expected);
}

void TestDiffWorker::hexDumpFullDiskKeepsOldReport_data()
{
    QTest::addColumn<bool>("combined");
    QTest::newRow("split") << false;
    QTest::newRow("combined") << true;
}

// A listing that fills the disk half-way is no report: the previous one stays, whole, and the job says so.
void TestDiffWorker::hexDumpFullDiskKeepsOldReport()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, combined);
    QTemporaryDir in;
    put(in.filePath("a.xom"), QByteArray(3000000, 'a'));
    QTemporaryDir out;
    const QString name = combined ? "_combined_hex_report.txt" : "a_xom_hex_report.txt";
    const QString report = out.filePath(name);
    // The previous report that must survive the failed write.
    put(report, "previous report\n");
    WorkerRun w;
    {
        FileSizeLimit disk(6000000); // the listing is some 14.8 MB, written in steps of about 5 MB
        QVERIFY(disk.isActive());
        // Part 3 from 0 with a length of ~0 lists all 3000000 bytes.
        QVERIFY(w.run("runHexDump", Q_ARG(QString, in.path()), Q_ARG(int, 3), Q_ARG(quint64, 0), Q_ARG(quint64, 0),
            Q_ARG(quint64, ~0ull), Q_ARG(QString, out.path()), Q_ARG(bool, combined)));
    }
    QCOMPARE(w.errors.size(), 1);
    QVERIFY2(w.errors[0].startsWith("Не могу записать: " + report + " ("), qPrintable(w.errors[0]));
    QCOMPARE(w.events.last(), "finished Hex 0 " + out.path());
    QCOMPARE(readAll(report), QByteArray("previous report\n"));
    // Only the summary and the previous report remain: no temporary from the failed write.
    QStringList left = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
    QStringList expected { "_summary.txt", name };
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
#else
    QSKIP("needs a file size limit");
#endif
}

void TestDiffWorker::jsonCombinedTwoFiles()
{
    QTemporaryDir in;
    put(in.filePath("a.xom"), wellFormed());
    put(in.filePath("sub/b.xom"), wellFormed("tail"));
    const QString out = dir.filePath("jsoncombined");
    WorkerRun w;
    QVERIFY(w.run("runJsonExport", Q_ARG(QString, in.path()), Q_ARG(QString, out), Q_ARG(bool, true)));
    const QByteArray bytes = readAll(out + "/_combined_json_report.json");
    const QJsonObject doc = QJsonDocument::fromJson(bytes).object();
    // Serialising the parsed object again gives the same bytes, so the file is exactly
    // QJsonDocument's indented form.
    QCOMPARE(bytes, QJsonDocument(doc).toJson(QJsonDocument::Indented));
    // keys lists every key in sorted order, so this also proves no other key exists.
    QCOMPARE(doc.keys(), QStringList({ "count", "files", "generator", "mode" }));
    QCOMPARE(doc["generator"].toString(), QString("Kaspelt"));
    QCOMPARE(doc["mode"].toString(), QString("combined"));
    QCOMPARE(doc["count"].toInt(), 2);
    const QJsonArray files = doc["files"].toArray();
    QCOMPARE(files.size(), 2);
    QStringList labels;
    for (const QJsonValue &f : files) {
        // Each file object has exactly these nine keys.
        QCOMPARE(f.toObject().keys(),
            QStringList(
                { "containers", "file", "fileSize", "header", "sha1", "strings", "tail", "types", "warnings" }));
        labels << f.toObject()["file"].toString();
    }
    labels.sort();
    QCOMPARE(labels, QStringList({ "a.xom", "sub/b.xom" }));
    // The Markdown sections are logged at level 0, one per file; the heading names the file
    // without its folder, as `b.xom` for sub/b.xom.
    const QStringList markdown = w.logs(0).filter("### `");
    QCOMPARE(markdown.size(), 2);
    QVERIFY(markdown.filter("### `b.xom`\n\n| Поле | Значение |").size() == 1);
    QVERIFY(readAll(out + "/_summary.txt").startsWith("XOM json export summary\nmode: combined\nroot: "));
    QVERIFY(readAll(out + "/_summary.txt").endsWith("\nOK: 2  FAIL: 0\n"));
}

void TestDiffWorker::jsonMissingFileSplit()
{
    QTemporaryDir in;
    const QString missing = in.filePath("lost.xom");
    const QString out = dir.filePath("jsonmissing");
    WorkerRun w;
    QVERIFY(w.run("runJsonExport", Q_ARG(QString, missing), Q_ARG(QString, out), Q_ARG(bool, false)));
    // Split mode: the unread file is still taken, progress reaches 100 twice, after the file and
    // at the end, and the job is not a success.
    QCOMPARE(w.events,
        QStringList(
            { "log Json 0 [+] Найдено файлов: 1 (режим: раздельно)", "progress 0", "log Json 0   [1/1] lost.xom",
                "progress 100", QString("log Json 0 [+] OK: 0  FAIL: 1  (папка: %1)").arg(out), "progress 100",
                QString("finished Json 0 %1").arg(out) }));
    const QJsonObject o = QJsonDocument::fromJson(readAll(out + "/lost_xom_json_report.json")).object();
    // The error report holds just the reason and the relative name.
    QCOMPARE(
        QJsonDocument(o).toJson(QJsonDocument::Compact), QByteArray(R"({"error":"cannot read","file":"lost.xom"})"));
}

void TestDiffWorker::jsonSmallFile()
{
    QTemporaryDir in;
    put(in.filePath("ten.xom"), QByteArray(10, 'z'));
    const QString out = dir.filePath("jsonsmall");
    WorkerRun w;
    QVERIFY(w.run("runJsonExport", Q_ARG(QString, in.filePath("ten.xom")), Q_ARG(QString, out), Q_ARG(bool, false)));
    // A file too small to parse is logged as a parse error but still exported, with its size and
    // an empty types array, and the summary counts it as OK.
    QVERIFY(w.events.contains("log Json 0 **Ошибка парсинга** `ten.xom`: file too small (need >= 64 bytes)"));
    const QJsonObject o = QJsonDocument::fromJson(readAll(out + "/ten_xom_json_report.json")).object();
    QCOMPARE(o["fileSize"].toInt(), 10);
    QVERIFY(o["types"].toArray().isEmpty());
    QCOMPARE(o["file"].toString(), QString("ten.xom"));
    QVERIFY(readAll(out + "/_summary.txt").endsWith("[OK]   ten.xom\n\nOK: 1  FAIL: 0\n"));
}

namespace {

QByteArray filled(int size, char c)
{
    return QByteArray(size, c);
}

QByteArray withDiffs(QByteArray bytes, const QList<int> &positions)
{
    // XOR with 0x5A changes every listed byte: 'a' (0x61) becomes ';' (0x3B).
    for (int p : positions)
        bytes[p] = char(bytes[p] ^ 0x5A);
    return bytes;
}

QByteArray diffHead(
    const QString &a, const QString &b, int sizeA, int sizeB, const char *scope, quint64 start, quint64 end)
{
    // The seven head lines of a hex diff report; the scan is written as [start..end).
    return "XOM diff (hex) A vs B\n  A = " + a.toUtf8() + "\n  B = " + b.toUtf8() + "\n  sizeA = "
        + QByteArray::number(sizeA) + "\n  sizeB = " + QByteArray::number(sizeB) + "\n  scope    = " + scope
        + "\n  scan     = [" + QByteArray::number(start) + ".." + QByteArray::number(end) + ")\n";
}

} // namespace

void TestDiffWorker::hexDiffReports_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QByteArray>("body"); // the report behind its head
    QTest::addColumn<QStringList>("logs");

    const QByteArray base = filled(1000, 'a');
    // Only identical files get the level-1 notice.
    QTest::newRow("identical") << base << base
                               << QByteArray("\n  diffBytes = 0\n  blocks    = 0\n  RESULT: IDENTICAL\n")
                               << QStringList({ "0 [+] sizeA=1000 sizeB=1000 diffBytes=0 blocks=0",
                                      "1 Файлы побайтно идентичны." });
    // B's 10 extra bytes are listed at their offset 1000. The common part has no differing bytes,
    // yet the result is DIFFERENT.
    QTest::newRow("length only") << base << base + "0123456789"
                                 << "\n--- tail difference: 10 bytes (B longer) ---\nB tail:\n"
            + hexDump("0123456789", 10, 1000).toLatin1() + "\n  diffBytes = 0\n  blocks    = 0\n  RESULT: DIFFERENT\n"
                                 << QStringList({ "0 [+] sizeA=1000 sizeB=1010 diffBytes=0 blocks=0" });
    // A block's last row may hold a single byte: its hex, 46 spaces for the empty columns, then
    // the character.
    const QByteArray rowA = QByteArray("61 ") + QByteArray(46, ' ') + " |a|";
    const QByteArray rowB = rowA;
    // A difference at 100 gives a block from 100 - 32 = 68 = 0x44 to 100 + 32 = 132 = 0x84, both
    // ends listed. The rows are at 0x44, 0x54, 0x64 and 0x74, plus a one-byte row at 0x84.
    QByteArray body = "\n--- block 1: offset=0x00000044 (range 0x00000044..0x00000084) diff=1 ---\n";
    const QByteArray full = "61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|";
    const QByteArray fullB = "3B 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |;aaaaaaaaaaaaaaa|";
    for (const char *r : { "00000044", "00000054" })
        body += QByteArray("  ") + r + "  A: " + full + "\n  " + r + "  B: " + full + "\n";
    // Row 0x64 starts at 100, so only B's first byte there differs.
    body += "  00000064  A: " + full + "\n  00000064  B: " + fullB + "\n";
    body += "  00000074  A: " + full + "\n  00000074  B: " + full + "\n";
    body += "  00000084  A: " + rowA + "\n  00000084  B: " + rowB + "\n";
    body += "\n  diffBytes = 1\n  blocks    = 1\n  RESULT: DIFFERENT\n";
    QTest::newRow("one difference at 100") << base << withDiffs(base, { 100 }) << body
                                           << QStringList({ "0 [+] sizeA=1000 sizeB=1000 diffBytes=1 blocks=1" });
    QByteArray longerA = base + QByteArray(70, '\x01');
    // A 70-byte tail lists only its first 64 bytes.
    QTest::newRow("A longer, listing capped at 64")
        << longerA << base
        << "\n--- tail difference: 70 bytes (A longer) ---\nA tail:\n"
            + hexDump(QByteArray(64, '\x01').constData(), 64, 1000).toLatin1()
            + "\n  diffBytes = 0\n  blocks    = 0\n  RESULT: DIFFERENT\n"
        << QStringList({ "0 [+] sizeA=1070 sizeB=1000 diffBytes=0 blocks=0" });
    // With 4096 common bytes the one-byte tail is named but not listed.
    QTest::newRow("shorter of 4096 lists no tail")
        << filled(4096, 'q') << filled(4097, 'q')
        << QByteArray("\n--- tail difference: 1 bytes (B longer) ---\n\n  diffBytes = 0\n  blocks    = 0\n"
                      "  RESULT: DIFFERENT\n")
        << QStringList({ "0 [+] sizeA=4096 sizeB=4097 diffBytes=0 blocks=0" });
}

void TestDiffWorker::hexDiffReports()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, logs);
    QTemporaryDir in;
    // The inner dot stays: the report name drops only the last suffix, giving left.one.
    const QString pa = in.filePath("left.one.bin");
#ifdef Q_OS_WIN
    // Windows names hold none of the characters a report name replaces; the same report name comes from "_".
    const QString pb = in.filePath("right_x.bin");
#else
    // The colon is replaced by _ in the report name, giving right_x.
    const QString pb = in.filePath("right:x.bin");
#endif
    put(pa, a);
    put(pb, b);
    const QString out = dir.filePath("hexdiff");
    WorkerRun w;
    QVERIFY(w.run("runDiff", Q_ARG(QString, pa), Q_ARG(QString, pb), Q_ARG(QString, out), Q_ARG(int, 0),
        Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(int, 0)));
    // The scan ends at the shorter length.
    const quint64 common = qMin(a.size(), b.size());
    // The first events are progress 5, then the hex signal with the scan and both sizes, before
    // any log line.
    QCOMPARE(w.events.mid(0, 2),
        QStringList({ "progress 5", QString("hex 0 %1 %2 %3").arg(common).arg(a.size()).arg(b.size()) }));
    QCOMPARE(w.readyPaths, QStringList({ pa, pb }));
    // The signal carries both files' whole bytes.
    QCOMPARE(w.hexA, a);
    QCOMPARE(w.hexB, b);
    QStringList expectedTail;
    for (const QString &l : logs)
        expectedTail << "log Diff " + l;
    expectedTail << "progress 100" << QString("finished Diff 1 %1").arg(out);
    QCOMPARE(w.events.mid(w.events.size() - expectedTail.size()), expectedTail);
    QCOMPARE(readAll(out + "/left.one_vs_right_x_diff_report.txt"),
        diffHead(pa, pb, a.size(), b.size(), "whole", 0, common) + body);
}

void TestDiffWorker::hexDiffScopes_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("scope");
    QTest::addColumn<quint64>("count");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<quint64>("length");
    QTest::addColumn<QString>("scan");
    QTest::addColumn<QStringList>("blockHeads");
    QTest::addColumn<QString>("result");

    const QByteArray base = filled(2000, 'a');
    // Each difference opens a window of 32 bytes on each side, clipped to the scan: 10 gives 0..42
    // and 60 gives 28..92. They overlap, so one block 0..0x5C holds both.
    QTest::newRow("10 and 60 one block") << base << withDiffs(base, { 10, 60 }) << 0 << quint64(0) << quint64(0)
                                         << quint64(0) << "whole [0..2000)"
                                         << QStringList({ "offset=0x00000000 (range 0x00000000..0x0000005C) diff=2" })
                                         << "DIFFERENT";
    // 80 gives 48..112 = 0x30..0x70, which starts after 10's window ends at 42 = 0x2A, so there
    // are two blocks.
    QTest::newRow("10 and 80 two blocks")
        << base << withDiffs(base, { 10, 80 }) << 0 << quint64(0) << quint64(0) << quint64(0) << "whole [0..2000)"
        << QStringList({ "offset=0x00000000 (range 0x00000000..0x0000002A) diff=1",
               "offset=0x00000030 (range 0x00000030..0x00000070) diff=1" })
        << "DIFFERENT";
    // 5 - 32 is clipped to 0, so the range is 0..37 = 0x25.
    QTest::newRow("difference at 5") << base << withDiffs(base, { 5 }) << 0 << quint64(0) << quint64(0) << quint64(0)
                                     << "whole [0..2000)"
                                     << QStringList({ "offset=0x00000000 (range 0x00000000..0x00000025) diff=1" })
                                     << "DIFFERENT";
    // Scope 3 scans [1000..1100), so 1500 is outside. 1010's window is clipped at the scan start
    // 1000 = 0x3E8 and ends at 1042 = 0x412.
    QTest::newRow("range from 1000") << base << withDiffs(base, { 1010, 1500 }) << 3 << quint64(0) << quint64(1000)
                                     << quint64(100) << "range [1000..1100)"
                                     << QStringList({ "offset=0x000003E8 (range 0x000003E8..0x00000412) diff=1" })
                                     << "DIFFERENT";
    // For hex diff, scope 1 is begin, where the hex dump's part 1 is whole. Count 0 scans nothing,
    // so files differing at 0 and 1 are IDENTICAL within the scan.
    QTest::newRow("begin count 0") << base << withDiffs(base, { 0, 1 }) << 1 << quint64(0) << quint64(0) << quint64(0)
                                   << "begin [0..0)" << QStringList() << "IDENTICAL";
    // begin 100 scans [0..100), so 99 counts and 100 does not. 99 - 32 = 67 = 0x43, and the end is
    // clipped at 99 = 0x63.
    QTest::newRow("begin 100") << base << withDiffs(base, { 99, 100 }) << 1 << quint64(100) << quint64(0) << quint64(0)
                               << "begin [0..100)"
                               << QStringList({ "offset=0x00000043 (range 0x00000043..0x00000063) diff=1" })
                               << "DIFFERENT";
    // A count beyond the size scans the whole file.
    QTest::newRow("end oversized") << base << withDiffs(base, { 3 }) << 2 << quint64(5000) << quint64(0) << quint64(0)
                                   << "end [0..2000)"
                                   << QStringList({ "offset=0x00000000 (range 0x00000000..0x00000023) diff=1" })
                                   << "DIFFERENT";
    // end 10 scans [1990..2000), so 3 is outside; 1995's window is clipped to 1990..1999 =
    // 0x7C6..0x7CF.
    QTest::newRow("end 10") << base << withDiffs(base, { 3, 1995 }) << 2 << quint64(10) << quint64(0) << quint64(0)
                            << "end [1990..2000)"
                            << QStringList({ "offset=0x000007C6 (range 0x000007C6..0x000007CF) diff=1" })
                            << "DIFFERENT";
    // An offset past the end scans the empty range at 2000.
    QTest::newRow("range beyond") << base << withDiffs(base, { 3 }) << 3 << quint64(0) << quint64(5000) << quint64(10)
                                  << "range [2000..2000)" << QStringList() << "IDENTICAL";
    QTest::newRow("range to the end") << base << withDiffs(base, { 1999 }) << 3 << quint64(0) << quint64(1990)
                                      << quint64(~0ull) << "range [1990..2000)"
                                      << QStringList({ "offset=0x000007C6 (range 0x000007C6..0x000007CF) diff=1" })
                                      << "DIFFERENT";
    // Unknown scope 9 scans the whole file and ignores count, offset and length; 1999 - 32 = 1967
    // = 0x7AF.
    QTest::newRow("unknown scope") << base << withDiffs(base, { 1999 }) << 9 << quint64(1) << quint64(1) << quint64(1)
                                   << "whole [0..2000)"
                                   << QStringList({ "offset=0x000007AF (range 0x000007AF..0x000007CF) diff=1" })
                                   << "DIFFERENT";
}

void TestDiffWorker::hexDiffScopes()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, scope);
    QFETCH(quint64, count);
    QFETCH(quint64, offset);
    QFETCH(quint64, length);
    QFETCH(QString, scan);
    QFETCH(QStringList, blockHeads);
    QFETCH(QString, result);
    QTemporaryDir in;
    put(in.filePath("a.bin"), a);
    put(in.filePath("b.bin"), b);
    const QString out = dir.filePath("hexscope");
    WorkerRun w;
    QVERIFY(w.run("runDiff", Q_ARG(QString, in.filePath("a.bin")), Q_ARG(QString, in.filePath("b.bin")),
        Q_ARG(QString, out), Q_ARG(int, scope), Q_ARG(quint64, count), Q_ARG(quint64, offset), Q_ARG(quint64, length),
        Q_ARG(int, 0)));
    const QStringList lines = QString::fromUtf8(readAll(out + "/a_vs_b_diff_report.txt")).split('\n');
    const QString scopeWord = scan.section(' ', 0, 0);
    QCOMPARE(lines[5], "  scope    = " + scopeWord);
    QCOMPARE(lines[6], "  scan     = " + scan.section(' ', 1));
    const QStringList heads = lines.filter("--- block ");
    QCOMPARE(heads.size(), blockHeads.size());
    for (int k = 0; k < heads.size(); ++k)
        QCOMPARE(heads[k], QString("--- block %1: %2 ---").arg(k + 1).arg(blockHeads[k]));
    // lines[size - 2] is the RESULT line, since the report ends with a line feed.
    QCOMPARE(lines[lines.size() - 2], "  RESULT: " + result);
    // The hex signal carries the scan: "[1990..2000)" becomes "hex 1990 2000 2000 2000".
    QVERIFY(w.events.contains("hex " + scan.section(' ', 1).mid(1).chopped(1).replace("..", " ") + " 2000 2000"));
    // The identical notice appears exactly when the result is IDENTICAL.
    QCOMPARE(w.events.contains("log Diff 1 Файлы побайтно идентичны."), result == "IDENTICAL");
}

void TestDiffWorker::hexDiffMaxBlocks()
{
    QByteArray a = filled(50 * 200, 'm');
    QList<int> positions;
    // Two adjacent differences every 200 bytes. Block k spans k * 200 + 68 to k * 200 + 133 and
    // never meets the next, so there are 50 blocks.
    for (int k = 0; k < 50; ++k)
        positions << k * 200 + 100 << k * 200 + 101;
    const QByteArray b = withDiffs(a, positions);
    QTemporaryDir in;
    put(in.filePath("a.bin"), a);
    put(in.filePath("b.bin"), b);
    const QString out = dir.filePath("hexmax");
    WorkerRun w;
    // The last argument caps the report at 10 blocks.
    QVERIFY(w.run("runDiff", Q_ARG(QString, in.filePath("a.bin")), Q_ARG(QString, in.filePath("b.bin")),
        Q_ARG(QString, out), Q_ARG(int, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(int, 10)));
    const QByteArray report = readAll(out + "/a_vs_b_diff_report.txt");
    QCOMPARE(report.count("--- block "), 10);
    // Counting stops with the tenth block: diffBytes is 20, not 100.
    QVERIFY(report.endsWith("\n\n  (показаны первые 10 блоков)\n\n  diffBytes = 20\n  blocks    = 10 (truncated)\n"
                            "  RESULT: DIFFERENT\n"));
    QVERIFY(w.events.contains("log Diff 0 [+] sizeA=10000 sizeB=10000 diffBytes=20 blocks=10"));

    WorkerRun all;
    // -1 lists all 50 blocks and counts all 100 bytes.
    QVERIFY(all.run("runDiff", Q_ARG(QString, in.filePath("a.bin")), Q_ARG(QString, in.filePath("b.bin")),
        Q_ARG(QString, out), Q_ARG(int, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(int, -1)));
    QVERIFY(all.events.contains("log Diff 0 [+] sizeA=10000 sizeB=10000 diffBytes=100 blocks=50"));
    QCOMPARE(all.progress, QList<int>({ 5, 5, 100 }));
}

void TestDiffWorker::hexDiffUnreadable_data()
{
    QTest::addColumn<bool>("missingA");
    QTest::newRow("A") << true;
    QTest::newRow("B") << false;
}

void TestDiffWorker::hexDiffUnreadable()
{
    QFETCH(bool, missingA);
    QTemporaryDir in;
    put(in.filePath("there.bin"), "x");
    const QString there = in.filePath("there.bin");
    const QString gone = in.filePath("gone.bin");
    const QString side = missingA ? "A" : "B";
    const QString out = dir.filePath("hexunreadable");
    // Structural and text diff fail on the unread side the same way: one error line, then finished
    // with "read error" and the side.
    for (const char *slot : { "runStructuralDiff", "runTextDiff" }) {
        WorkerRun w;
        QVERIFY(w.run(slot, Q_ARG(QString, missingA ? gone : there), Q_ARG(QString, missingA ? there : gone),
            Q_ARG(QString, out)));
        QCOMPARE(
            w.events, QStringList({ "log Diff 3 Не могу прочитать " + side, "finished Diff 0 read error " + side }));
    }
    WorkerRun w;
    QVERIFY(w.run("runDiff", Q_ARG(QString, missingA ? gone : there), Q_ARG(QString, missingA ? there : gone),
        Q_ARG(QString, out), Q_ARG(int, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(int, 0)));
    QCOMPARE(w.events, QStringList({ "log Diff 3 Не могу прочитать " + side, "finished Diff 0 read error " + side }));
    // The report folder exists but holds no file.
    QVERIFY(QDir(out).exists());
    QVERIFY(QDir(out).entryList(QDir::Files).isEmpty());
}

void TestDiffWorker::hexDiffUnwritableReport()
{
    QTemporaryDir in;
    put(in.filePath("a.bin"), "same");
    put(in.filePath("b.bin"), "same");
    const QString blocker = dir.filePath("blocker_diff");
    put(blocker, "x");
    WorkerRun w;
    QVERIFY(w.run("runDiff", Q_ARG(QString, in.filePath("a.bin")), Q_ARG(QString, in.filePath("b.bin")),
        Q_ARG(QString, blocker), Q_ARG(int, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0),
        Q_ARG(int, 0)));
    QCOMPARE(w.errors.size(), 1);
    QVERIFY(w.errors[0].startsWith("Не могу записать: " + blocker + "/a_vs_b_diff_report.txt ("));
    QCOMPARE(w.events.last(), QString("finished Diff 0 %1").arg(blocker));
    // The identical notice is still logged, though the report write then fails.
    QVERIFY(w.events.contains("log Diff 1 Файлы побайтно идентичны."));
}

void TestDiffWorker::structuralDiffJob()
{
    QTemporaryDir in;
    const QString pa = in.filePath("a.xom");
    const QString pb = in.filePath("b.xom");
    put(pa, wellFormed());
    put(pb, wellFormed());
    const QString out = dir.filePath("struct");
    WorkerRun same;
    // A against itself gives progress 15, 45, 70 and 85, then the JSON signal marked identical
    // with no entries. Three log lines, progress 100 and success follow.
    QVERIFY(same.run("runStructuralDiff", Q_ARG(QString, pa), Q_ARG(QString, pa), Q_ARG(QString, out)));
    QCOMPARE(same.events,
        QStringList({ "progress 15", "progress 45", "progress 70", "progress 85", "json 1 0",
            "log Diff 0 [+] sizeA=182 sizeB=182", "log Diff 0 [+] typesA=1 typesB=1 containersA=1 containersB=1",
            "log Diff 0 [+] Изменений: added=0 removed=0 changed=0", "progress 100",
            QString("finished Diff 1 %1").arg(out) }));
    // The identical report is a short Markdown note with both paths.
    QCOMPARE(readAll(out + "/a_vs_a_structdiff_report.md"),
        ("# Структурный diff\n\n- A: `" + pa + "`\n- B: `" + pa + "`\n\n**Файлы идентичны по структуре.**\n").toUtf8());
    QCOMPARE(same.jsonA["file"].toString(), pa);

    WorkerRun copy;
    // a.xom and b.xom hold the same bytes, but each JSON object records its own path, so $.file is
    // the one change.
    QVERIFY(copy.run("runStructuralDiff", Q_ARG(QString, pa), Q_ARG(QString, pb), Q_ARG(QString, out)));
    QCOMPARE(copy.json.entries.size(), 1);
    QCOMPARE(copy.json.entries[0].path, QString("$.file"));
    QCOMPARE(copy.readyPaths, QStringList({ pa, pb }));
    QCOMPARE(copy.jsonA["file"].toString(), pa);
    QCOMPARE(copy.jsonB["file"].toString(), pb);
    QCOMPARE(copy.json.entries[0].kind, QString("changed"));
    QCOMPARE(copy.jsonB["file"].toString(), pb);
    // The report's table row gives the number, the kind, the path and A's value.
    QVERIFY(readAll(out + "/a_vs_b_structdiff_report.md").contains("| 1 | changed | `$.file` | " + pa.toUtf8()));
    QVERIFY(copy.events.contains("log Diff 0 [+] Изменений: added=0 removed=0 changed=1"));
}

void TestDiffWorker::structuralDiffParseFailures_data()
{
    QTest::addColumn<bool>("badA");
    QTest::addColumn<bool>("badB");
    QTest::addColumn<QStringList>("events");
    // Both files are bad: A is parsed first and the job stops there, so only A is reported.
    QTest::newRow("A") << true << true
                       << QStringList({ "progress 15", "log Diff 3 A не распарсен: bad magic (expected MOIK)",
                              "finished Diff 0 parse A" });
    QTest::newRow("B") << false << true
                       << QStringList({ "progress 15", "log Diff 3 B не распарсен: bad magic (expected MOIK)",
                              "finished Diff 0 parse B" });
}

void TestDiffWorker::structuralDiffParseFailures()
{
    QFETCH(bool, badA);
    QFETCH(bool, badB);
    QFETCH(QStringList, events);
    QTemporaryDir in;
    QByteArray bad = wellFormed();
    // Changing the first byte breaks the magic the parser checks.
    bad[0] = 'X';
    put(in.filePath("a.xom"), badA ? bad : wellFormed());
    put(in.filePath("b.xom"), badB ? bad : wellFormed());
    const QString out = dir.filePath("structfail");
    WorkerRun w;
    QVERIFY(w.run("runStructuralDiff", Q_ARG(QString, in.filePath("a.xom")), Q_ARG(QString, in.filePath("b.xom")),
        Q_ARG(QString, out)));
    QCOMPARE(w.events, events);
    // A failed parse writes no report.
    QVERIFY(!QFile::exists(out + "/a_vs_b_structdiff_report.md"));
}

void TestDiffWorker::textDiffJob()
{
    QTemporaryDir in;
    const QString pa = in.filePath("one.txt");
    const QString pb = in.filePath("two.txt");
    // x, y against y, x: the diff adds y before x and removes the trailing y, so there are three
    // rows, one each of added, equal and removed.
    put(pa, "x\ny");
    put(pb, "y\nx");
    const QString out = dir.filePath("text");
    WorkerRun w;
    QVERIFY(w.run("runTextDiff", Q_ARG(QString, pa), Q_ARG(QString, pb), Q_ARG(QString, out)));
    QCOMPARE(w.events,
        QStringList({ "progress 20", "progress 40", "progress 85", "text 0 3",
            "log Diff 0 [+] added=1 removed=1 changed=0 equal=1", "progress 100",
            QString("finished Diff 1 %1").arg(out) }));
    QCOMPARE(w.readyPaths, QStringList({ pa, pb }));
    QCOMPARE(w.textA, QString("x\ny"));
    QCOMPARE(w.textB, QString("y\nx"));
    // The unified report has the two file heads and one line per row, with no hunk header.
    QCOMPARE(
        readAll(out + "/one_vs_two_textdiff_report.diff"), ("--- " + pa + "\n+++ " + pb + "\n+y\n x\n-y\n").toUtf8());

    WorkerRun same;
    // The same file on both sides gives a level-1 notice and equal=2.
    QVERIFY(same.run("runTextDiff", Q_ARG(QString, pa), Q_ARG(QString, pa), Q_ARG(QString, out)));
    QVERIFY(same.events.contains("log Diff 1 Текстово идентичны."));
    QVERIFY(same.events.contains("log Diff 0 [+] added=0 removed=0 changed=0 equal=2"));

    const QString blocker = dir.filePath("blocker_text");
    // A file stands where the report folder should be.
    put(blocker, "x");
    WorkerRun blocked;
    QVERIFY(blocked.run("runTextDiff", Q_ARG(QString, pa), Q_ARG(QString, pb), Q_ARG(QString, blocker)));
    QCOMPARE(blocked.errors.size(), 1);
    QVERIFY(blocked.errors[0].startsWith("Не могу записать: " + blocker + "/one_vs_two_textdiff_report.diff ("));
    QCOMPARE(blocked.events.last(), QString("finished Diff 0 %1").arg(blocker));
    // The text signal is still sent before the report write fails.
    QVERIFY(blocked.events.contains("text 0 3"));
}

void TestDiffWorker::textDiffDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Valid UTF-8 is read as UTF-8.
    QTest::newRow("utf-8") << QByteArray("Привет") << QString("Привет");
    // A zero byte makes the file read byte by byte as Latin-1, even though the bytes before it are
    // valid UTF-8.
    QTest::newRow("zero byte") << QByteArray("\xd0\x9f\0", 3) << QString::fromLatin1("\xd0\x9f\0", 3);
    // Invalid UTF-8 also falls back to Latin-1.
    QTest::newRow("invalid utf-8") << QByteArray("caf\xe9") << QString::fromLatin1("caf\xe9");
}

void TestDiffWorker::textDiffDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QTemporaryDir in;
    put(in.filePath("a.txt"), bytes);
    put(in.filePath("b.txt"), "plain");
    WorkerRun w;
    QVERIFY(w.run("runTextDiff", Q_ARG(QString, in.filePath("a.txt")), Q_ARG(QString, in.filePath("b.txt")),
        Q_ARG(QString, dir.filePath("textdec"))));
    QCOMPARE(w.textA, text);
    QCOMPARE(w.textB, QString("plain"));
    // The report writes the decoded text, UTF-8 encoded, as a removed line.
    QVERIFY(readAll(dir.filePath("textdec/a_vs_b_textdiff_report.diff")).contains("\n-" + text.toUtf8() + "\n"));
}

// A text report larger than one piece is the whole report, written as it is made; a disk that fills up after the
// first piece keeps the previous report and leaves nothing behind.
void TestDiffWorker::textReportInPieces()
{
    QTemporaryDir in;
    const QString pa = in.filePath("a.xml");
    const QString pb = in.filePath("b.xml");
    QByteArray a, b;
    // 250000 lines, with an extra line added to B before every thousandth, so the diff report is
    // large.
    for (int k = 0; k < 250000; ++k) {
        const QByteArray line
            = "\t\t<Item id=\"" + QByteArray::number(k) + "\">Значение " + QByteArray::number(k * 7) + "</Item>\n";
        a += line;
        b += k % 1000 == 0 ? "\t\t<Item edited/>\n" + line : line;
    }
    put(pa, a);
    put(pb, b);
    // The expected report is built directly with computeTextDiff and buildUnifiedDiffUtf8.
    const QByteArray expected
        = buildUnifiedDiffUtf8(computeTextDiff(TextDiffText::fromFileBytes(a), TextDiffText::fromFileBytes(b)), pa, pb);
    // More than two pieces, so the report must be written in at least three.
    QVERIFY(expected.size() > 2 * kReportPieceBytes);
    QTemporaryDir out;
    const QString report = out.filePath("a_vs_b_textdiff_report.diff");
    WorkerRun w;
    QVERIFY(w.run("runTextDiff", Q_ARG(QString, pa), Q_ARG(QString, pb), Q_ARG(QString, out.path())));
    QVERIFY(w.errors.isEmpty());
    QCOMPARE(readAll(report), expected);

#ifdef Q_OS_UNIX
    put(report, "previous report\n");
    WorkerRun full;
    {
        // Room for the first piece and 100000 bytes more, so a later piece fails.
        FileSizeLimit disk(rlim_t(kReportPieceBytes) + 100000);
        QVERIFY(disk.isActive());
        QVERIFY(full.run("runTextDiff", Q_ARG(QString, pa), Q_ARG(QString, pb), Q_ARG(QString, out.path())));
    }
    checkPreviousReportKept(full, out.path(), "a_vs_b_textdiff_report.diff");
#endif
}

void TestDiffWorker::textDiffUnreadable()
{
    // A folder given as a file cannot be read.
    QTemporaryDir in;
    put(in.filePath("a.txt"), "a");
    WorkerRun w;
    // A folder given as B cannot be read, so the job stops before any diff.
    QVERIFY(w.run("runTextDiff", Q_ARG(QString, in.filePath("a.txt")), Q_ARG(QString, in.path()),
        Q_ARG(QString, dir.filePath("textdir"))));
    QCOMPARE(w.events, QStringList({ "log Diff 3 Не могу прочитать B", "finished Diff 0 read error B" }));
}

void TestDiffWorker::failedWorkIsNoSuccess_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("combined");
    QTest::addColumn<QString>("input"); // "good", or "missing" for a file that cannot be read
    QTest::addColumn<QString>("blocked"); // a report path taken by a folder, or empty
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("okLine"); // the batch's totals, which do not change

    // A good file with every report written is the one split-batch row that succeeds.
    QTest::newRow("tail, all written") << "runDump" << false << "good"
                                       << "" << true << "OK: 1  FAIL: 0";
    QTest::newRow("tail, file unreadable") << "runDump" << false << "missing"
                                           << "" << false << "OK: 0  FAIL: 1";
    QTest::newRow("hex, file unreadable") << "runHexDump" << true << "missing"
                                          << "" << false << "OK: 0  FAIL: 1";
    QTest::newRow("json, file unreadable") << "runJsonExport" << true << "missing"
                                           << "" << false << "OK: 0  FAIL: 1";
    // A single file whose split report fails counts as FAIL in the totals.
    QTest::newRow("tail, split report unwritable") << "runDump" << false << "good"
                                                   << "a_xom_tail_report.txt" << false << "OK: 0  FAIL: 1";
    // A combined report that fails leaves the totals at OK: 1, yet the job is not a success.
    QTest::newRow("tail, combined report unwritable") << "runDump" << true << "good"
                                                      << "_combined_tail_report.txt" << false << "OK: 1  FAIL: 0";
    QTest::newRow("hex, combined report unwritable") << "runHexDump" << true << "good"
                                                     << "_combined_hex_report.txt" << false << "OK: 1  FAIL: 0";
    QTest::newRow("json, combined report unwritable") << "runJsonExport" << true << "good"
                                                      << "_combined_json_report.json" << false << "OK: 1  FAIL: 0";
    // The summary that cannot be written has no error line of its own, yet the job is not a
    // success.
    QTest::newRow("summary unwritable") << "runDump" << false << "good"
                                        << "_summary.txt" << false << "OK: 1  FAIL: 0";
    // The diff jobs log no OK/FAIL totals, so okLine is empty for them.
    QTest::newRow("hex diff, report unwritable") << "runDiff" << false << "good"
                                                 << "a_vs_b_diff_report.txt" << false << "";
    QTest::newRow("structural diff, report unwritable") << "runStructuralDiff" << false << "good"
                                                        << "a_vs_b_structdiff_report.md" << false << "";
    QTest::newRow("text diff, report unwritable") << "runTextDiff" << false << "good"
                                                  << "a_vs_b_textdiff_report.diff" << false << "";
    QTest::newRow("text diff, all written") << "runTextDiff" << false << "good"
                                            << "" << true << "";
}

// A job whose files failed or whose report could not be written does not end as a success; its log and summary
// say what they always said.
void TestDiffWorker::failedWorkIsNoSuccess()
{
    QFETCH(QString, slot);
    QFETCH(bool, combined);
    QFETCH(QString, input);
    QFETCH(QString, blocked);
    QFETCH(bool, success);
    QFETCH(QString, okLine);
    QTemporaryDir in;
    const QString a = in.filePath("a.xom");
    const QString b = in.filePath("b.xom");
    // missing leaves a.xom unmade; b.xom always exists for the diff jobs.
    if (input == "good")
        put(a, wellFormed());
    put(b, wellFormed("tail"));
    QTemporaryDir out;
    if (!blocked.isEmpty())
        QVERIFY(QDir(out.path()).mkpath(blocked + "/inner"));

    WorkerRun w;
    QVERIFY(w.runJob(slot, a, b, out.path(), combined));
    // The finished line ends with the success flag and the report folder.
    QVERIFY2(
        w.events.last().endsWith(QString(" %1 %2").arg(int(success)).arg(out.path())), qPrintable(w.events.last()));
    if (!okLine.isEmpty()) {
        QCOMPARE(w.logs(0).filter("[+] OK:"), QStringList { QString("[+] %1  (папка: %2)").arg(okLine, out.path()) });
        // The summary cannot be read back when it is the blocked path.
        if (blocked != "_summary.txt")
            QVERIFY(readAll(out.filePath("_summary.txt")).endsWith("\n" + okLine.toUtf8() + "\n"));
    }
    // Only a report that could not be written has an error line of its own.
    QCOMPARE(w.errors.size(), blocked.isEmpty() || blocked == "_summary.txt" ? 0 : 1);
    if (w.errors.size() == 1)
        QVERIFY2(w.errors[0].startsWith("Не могу записать: " + out.filePath(blocked) + " ("), qPrintable(w.errors[0]));
}

void TestDiffWorker::unmadeFolderNamesItsCause_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("combined");
    // "file": a file stands where a folder must be; "link": a link to nowhere does; "read-only": a folder's mode
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("folder"); // below the job's report folder: where the file stands, or "" for the folder
    QTest::addColumn<QString>("report"); // the unwritten report, below the job's report folder
    QTest::addColumn<QString>("reason");

    // The reasons as the standard library words them for each error code.
    const QString notADir = QString::fromLocal8Bit(std::make_error_code(std::errc::not_a_directory).message().c_str());
    const QString denied = QString::fromLocal8Bit(std::make_error_code(std::errc::permission_denied).message().c_str());
    const QString exists = QString::fromLocal8Bit(std::make_error_code(std::errc::file_exists).message().c_str());
    // A file at reports means reports/diff cannot be made, because part of its path is a file.
    QTest::newRow("tail, split") << "runDump" << false << "file"
                                 << ""
                                 << "a_xom_tail_report.txt" << notADir;
    // reports/diff exists here, but reports/diff/sub is a file; only a's report, which goes inside
    // sub, fails.
    QTest::newRow("tail, split, a subfolder") << "runDump" << false << "file"
                                              << "sub"
                                              << "sub/a_xom_tail_report.txt" << notADir;
    QTest::newRow("tail, combined") << "runDump" << true << "file"
                                    << ""
                                    << "_combined_tail_report.txt" << notADir;
    QTest::newRow("hex, combined") << "runHexDump" << true << "file"
                                   << ""
                                   << "_combined_hex_report.txt" << notADir;
    QTest::newRow("json, split") << "runJsonExport" << false << "file"
                                 << ""
                                 << "a_xom_json_report.json" << notADir;
    QTest::newRow("hex diff") << "runDiff" << false << "file"
                              << ""
                              << "a_vs_b_diff_report.txt" << notADir;
    QTest::newRow("structural diff") << "runStructuralDiff" << false << "file"
                                     << ""
                                     << "a_vs_b_structdiff_report.md" << notADir;
    QTest::newRow("text diff") << "runTextDiff" << false << "file"
                               << ""
                               << "a_vs_b_textdiff_report.diff" << notADir;
#ifdef Q_OS_UNIX
    // The write alone would say "No such file or directory" here.
    QTest::newRow("hex diff, a link to nowhere") << "runDiff" << false << "link"
                                                 << ""
                                                 << "a_vs_b_diff_report.txt" << exists;
    QTest::newRow("json, combined, a link to nowhere") << "runJsonExport" << true << "link"
                                                       << ""
                                                       << "_combined_json_report.json" << exists;
#endif
    // The owner may read and enter the folder but not create entries in it.
    QTest::newRow("tail, split, read-only") << "runDump" << false << "read-only"
                                            << ""
                                            << "a_xom_tail_report.txt" << denied;
    QTest::newRow("text diff, read-only") << "runTextDiff" << false << "read-only"
                                          << ""
                                          << "a_vs_b_textdiff_report.diff" << denied;
}

// A report folder that cannot be made fails every write into it; the failure names the folder and why it could not
// be made, not the missing folder that the write then meets.
void TestDiffWorker::unmadeFolderNamesItsCause()
{
    QFETCH(QString, slot);
    QFETCH(bool, combined);
    QFETCH(QString, cause);
    QFETCH(QString, folder);
    QFETCH(QString, report);
    QFETCH(QString, reason);
    QTemporaryDir in;
    // With a subfolder, a lives inside it and the job runs over the whole input folder.
    const QString a = in.filePath(folder.isEmpty() ? "a.xom" : folder + "/a.xom");
    const QString b = in.filePath("b.xom");
    put(a, wellFormed());
    put(b, wellFormed("tail"));
    QTemporaryDir out;
    QString reportDir = out.filePath("reports/diff/"); // as the main window names it, with a trailing slash
    // The folder named in the error, without the trailing slash.
    QString unmade = out.filePath("reports/diff");
    if (!folder.isEmpty()) {
        unmade += "/" + folder;
        // put makes reports/diff itself, so only sub is blocked.
        put(unmade, "a file, not a folder");
    } else if (cause == "file") {
        put(out.filePath("reports"), "a file, not a folder");
    } else if (cause == "link") {
        // The link's target does not exist.
        QVERIFY(QFile::link(in.filePath("nowhere/reports"), out.filePath("reports")));
    } else {
#ifdef Q_OS_UNIX
        // The folder mode cannot stop a process running as root, so that case is skipped.
        if (geteuid() == 0)
            QSKIP("root writes into folders whatever their mode");
#endif
#ifdef Q_OS_WIN
        QSKIP("Windows folders have no mode that stops writes: their read-only attribute does not");
#endif
        QVERIFY(QFile::setPermissions(out.path(), QFile::ReadOwner | QFile::ExeOwner));
    }

    WorkerRun w;
    const bool ran = w.runJob(slot, folder.isEmpty() ? a : in.path(), b, reportDir, combined);
    // Write permission is given back before any check, so a failed check still lets the temporary
    // folder be removed.
    QFile::setPermissions(out.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(ran);
    // Exactly one error: the report path, then the folder that could not be made and why.
    QCOMPARE(w.errors,
        QStringList { "Не могу записать: " + out.filePath("reports/diff/" + report) + " (cannot create folder " + unmade
            + ": " + reason + ")" });
    // The third word of the finished line is the success flag.
    QCOMPARE(w.events.last().section(' ', 2, 2), QString("0")); // not a success
}

// A disk that fills up while the hex diff report is written: the previous report stays as it was, nothing else is
// left behind, and the job reports the failure.
void TestDiffWorker::fullDiskKeepsOldReport()
{
#ifdef Q_OS_UNIX
    QTemporaryDir in;
    // Every byte differs, so the new report runs to several kilobytes.
    put(in.filePath("a.bin"), filled(300, 'a'));
    put(in.filePath("b.bin"), filled(300, 'b'));
    QTemporaryDir out;
    const QString report = out.filePath("a_vs_b_diff_report.txt");
    put(report, "previous report\n");
    WorkerRun w;
    {
        // The limit is lifted at the end of this block, before the checks read files.
        FileSizeLimit disk(200); // the new report is several kilobytes
        QVERIFY(disk.isActive());
        QVERIFY(w.run("runDiff", Q_ARG(QString, in.filePath("a.bin")), Q_ARG(QString, in.filePath("b.bin")),
            Q_ARG(QString, out.path()), Q_ARG(int, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0),
            Q_ARG(int, 0)));
    }
    checkPreviousReportKept(w, out.path(), "a_vs_b_diff_report.txt");
#else
    QSKIP("needs a file size limit");
#endif
}

void TestDiffWorker::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO without writer") << "fifo";
    // /dev/zero never ends; its path is passed as the input itself.
    QTest::newRow("endless device") << "/dev/zero";
#endif
    QTest::newRow("folder") << "folder";
}

// Inputs that are not regular files are unreadable at once: no job waits on a FIFO or reads a device forever.
void TestDiffWorker::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QTemporaryDir in;
    put(in.filePath("b.bin"), "b");
    QString path = kind;
    if (kind == "folder") {
        // A folder named like a .xom file.
        path = in.filePath("folder.xom");
        QVERIFY(QDir().mkpath(path + "/sub"));
    }
    bool released = false;
    WorkerRun diff;
    WorkerRun text;
    WorkerRun tail;
    {
#ifdef Q_OS_UNIX
        std::unique_ptr<FifoWithoutWriter> fifo;
        if (kind == "fifo") {
            path = in.filePath("pipe.xom");
            fifo = std::make_unique<FifoWithoutWriter>(path);
            QVERIFY(fifo->isValid());
        }
#endif
        // Each run must finish within run's 60-second wait, so a read that blocked or never ended
        // fails the test.
        QVERIFY(diff.run("runDiff", Q_ARG(QString, path), Q_ARG(QString, in.filePath("b.bin")),
            Q_ARG(QString, dir.filePath("special")), Q_ARG(int, 0), Q_ARG(quint64, 0), Q_ARG(quint64, 0),
            Q_ARG(quint64, 0), Q_ARG(int, 0)));
        QVERIFY(text.run("runTextDiff", Q_ARG(QString, in.filePath("b.bin")), Q_ARG(QString, path),
            Q_ARG(QString, dir.filePath("special"))));
        if (kind != "folder") // a folder target is a folder job
            QVERIFY(
                tail.run("runDump", Q_ARG(QString, path), Q_ARG(QString, dir.filePath("special")), Q_ARG(bool, true)));
#ifdef Q_OS_UNIX
        // The FIFO helper's hadToRelease must be false.
        released = fifo && fifo->hadToRelease();
#endif
    }
    QVERIFY(!released);
    QCOMPARE(diff.events, QStringList({ "log Diff 3 Не могу прочитать A", "finished Diff 0 read error A" }));
    QCOMPARE(text.events, QStringList({ "log Diff 3 Не могу прочитать B", "finished Diff 0 read error B" }));
    if (kind != "folder")
        QVERIFY(readAll(dir.filePath("special/_combined_tail_report.txt"))
                    .endsWith("\n\nCANNOT READ: " + path.toUtf8() + "\n"));
}

void TestDiffWorker::memoryRunningOutFailsTheJob_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("source");
    QTest::newRow("tail dump") << "runDump"
                               << "Tail";
    QTest::newRow("hex dump") << "runHexDump"
                              << "Hex";
    QTest::newRow("json export") << "runJsonExport"
                                 << "Json";
    QTest::newRow("hex diff") << "runDiff"
                              << "Diff";
    QTest::newRow("structural diff") << "runStructuralDiff"
                                     << "Diff";
    QTest::newRow("text diff") << "runTextDiff"
                               << "Diff";
}

void TestDiffWorker::memoryRunningOutFailsTheJob()
{
#if !FAILING_ALLOCATIONS_IN_MALLOC
    QSKIP("allocations cannot be made to fail here");
#endif
    // Files too large for the memory left: the job fails with the reason and sends no result; the
    // worker and its thread go on and run the same job when memory is back.
    QFETCH(QString, slot);
    QFETCH(QString, source);
    QTemporaryDir in;
    // Each file holds one container of 256 * 1024 bytes, four times the 64 * 1024 given to
    // FailingAllocations.
    for (const char name : { 'a', 'b' }) {
        XomBuilder b;
        b.addType("XDataBank", 1);
        b.addContainer(QByteArray(256 * 1024, name));
        put(in.filePath(QStringLiteral("%1.xom").arg(name)), b.build());
    }
    const QString out = dir.filePath("memory");

    // The hex dump reads only what it lists: the whole file, so its buffers are too large too.
    const auto runIt = [&](WorkerRun &run) {
        if (slot == "runHexDump")
            return run.run("runHexDump", Q_ARG(QString, in.filePath("a.xom")), Q_ARG(int, 1), Q_ARG(quint64, 0),
                Q_ARG(quint64, 0), Q_ARG(quint64, 0), Q_ARG(QString, out), Q_ARG(bool, false));
        return run.runJob(slot, in.filePath("a.xom"), in.filePath("b.xom"), out, false);
    };
    WorkerRun w;
    {
        const FailingAllocations failing(64 * 1024);
        QVERIFY(runIt(w));
        // At least one allocation was refused.
        QVERIFY(failing.refused() > 0);
    }
    // The last two events are an error line with the exception's text and a finished line marked
    // Exception, not a success.
    QCOMPARE(w.events.mid(w.events.size() - 2),
        QStringList({ QString("log %1 3 Exception: std::bad_alloc").arg(source),
            QString("finished %1 0 Exception").arg(source) }));
    // No ready signal was sent.
    QCOMPARE(w.readyPaths, QStringList());

    w.events.clear();
    // The same worker runs the job again after the block has lifted the failure, and succeeds.
    QVERIFY(runIt(w));
    QCOMPARE(w.events.last(), QString("finished %1 1 %2").arg(source, out));
}

// A GUI-less main: the worker needs only a core application and its event loop.
QTEST_GUILESS_MAIN(TestDiffWorker)
#include "tst_diffworker.moc"
