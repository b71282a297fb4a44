/*
 * Runs an XomXmlWorker on its own QThread, starts its jobs by queued calls to the runDecode,
 * runEncode, runDecodeAll and runEncodeAll slots, and records each signal it sends as one text
 * line through an Observer. Expected lines come from a Reference, which runs the same model calls
 * (XomFile::load and save, exportXml, importXml) on the test thread and renders their callbacks as
 * the worker's events. The comparison checks that a single-file job adds only a header, a result
 * line and a finish around those events. init builds a fresh temporary folder, thread, worker and
 * observer for each test, and cleanup asks for a cancel before it stops and deletes them. Cancels
 * and exceptions are injected by direct connections to the worker's own signals, so they run on
 * the worker thread in the middle of its reports.
 */
#include "failingallocations.h"
#include "testfiles.h"
#include "xombuilder.h"
#include "xomfixtures.h"

#include "exporter.h"
#include "importer.h"
#include "outputpaths.h"
#include "repeatedwarnings.h"
#include "threadhandoff.h"
#include "xomfile.h"
#include "xomxmlworker.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace {

// Passed to every worker job and every reference call, so both sides read with the same schema.
const QString kSchema = QStringLiteral(":/XOMSCHM.dat");

// Builds a well-formed archive and replaces only the magic, so the load fails the magic check and
// not the size check that "decode too small" covers.
QByteArray badMagicXom()
{
    XomBuilder b;
    b.magic = "MOIX";
    b.addType("TstWidget", 1);
    b.addContainer("x");
    return b.build();
}

std::string utf8(const QString &s)
{
    // The model functions take std::string paths, so every QString path is converted to UTF-8
    // before the call.
    return s.toUtf8().toStdString();
}

// One line per signal, in arrival order: "log <lvl> <text>", "progress <pct>", "status <text>",
// "finished <ok> <summary>".
QString logEvent(int lvl, const QString &text)
{
    return QStringLiteral("log %1 %2").arg(lvl).arg(text);
}
QString finishedEvent(bool ok, const QString &summary)
{
    return QStringLiteral("finished %1 %2").arg(ok ? "true" : "false", summary);
}

// The three lines every single-file job starts with.
QStringList headerEvents(const QByteArray &slot, const QString &in, const QString &out)
{
    // Any slot other than runDecode gets the encode title, so only the single-file slot names
    // belong here.
    const QString title = slot == "runDecode" ? "=== XOM → XML ===" : "=== XML → XOM ===";
    return { logEvent(0, title), logEvent(0, "in:  " + in), logEvent(0, "out: " + out) };
}

// What the model calls alone produce, with their callbacks rendered as the worker's events would be.
struct Reference
{
    bool ok = false;
    QString error;
    QStringList events;
    // Renders one report as a progress line and then, only when the stage is non-null and
    // non-empty, a status line, which matches the order in which the worker's two signals are
    // expected to arrive. It returns true on every report.
    ProgressCallback progress = [this](int pct, const char *stage) {
        events << QStringLiteral("progress %1").arg(pct);
        if (stage && *stage)
            events << QStringLiteral("status %1").arg(QString::fromUtf8(stage));
        return true;
    };
    // Model log lines are rendered at level 0, the level at which the worker's copies must show up
    // for decode and encode to match.
    LogCallback log = [this](const std::string &line) { events << logEvent(0, QString::fromStdString(line)); };

    Reference() = default;
    // Copying is deleted because both callbacks capture this; a copy would keep appending to the
    // original's events and not its own.
    Reference(const Reference &) = delete;
};

void referenceDecode(Reference &r, const QString &in, const QString &out)
{
    XomFile file;
    // The && stops the export when the load fails, and lastError is read in either case, so a
    // failed reference still carries its message.
    r.ok = file.load(utf8(in), r.progress) && exportXml(file, utf8(kSchema), utf8(out), r.progress, r.log);
    r.error = QString::fromStdString(file.lastError());
}

void referenceEncode(Reference &r, const QString &in, const QString &out)
{
    XomFile file;
    // The import fills an empty XomFile, and the save runs only if the import succeeded.
    r.ok = importXml(file, utf8(kSchema), utf8(in), r.progress, r.log) && file.save(utf8(out), r.progress, r.log);
    r.error = QString::fromStdString(file.lastError());
}

// Returns what follows the prefix in each matching event, in order; for example "progress 33" with
// the prefix "progress " gives "33".
QStringList selected(const QStringList &events, const QString &prefix)
{
    QStringList out;
    for (const QString &e : events)
        if (e.startsWith(prefix))
            out << e.mid(prefix.size());
    return out;
}

} // namespace

// Receives the worker's signals on the test thread, queued, as the main window does.
class Observer : public QObject
{
    Q_OBJECT

public:
    // The worker lives on another thread, so these auto connections are queued. Events from a
    // single worker thread therefore arrive in the order they were sent.
    explicit Observer(XomXmlWorker *worker)
    {
        markQueuedSignals(worker, this, &XomXmlWorker::logLine, &XomXmlWorker::progress, &XomXmlWorker::status,
            &XomXmlWorker::finished);
        connect(worker, &XomXmlWorker::logLine, this, [this](const QString &src, int lvl, const QString &text) {
            // Only logLine and finished carry a source, so sources holds the source names of those
            // two signals alone.
            sources << src;
            events << logEvent(lvl, text);
        });
        connect(worker, &XomXmlWorker::progress, this,
            [this](int pct) { events << QStringLiteral("progress %1").arg(pct); });
        connect(worker, &XomXmlWorker::status, this,
            [this](const QString &text) { events << QStringLiteral("status %1").arg(text); });
        connect(worker, &XomXmlWorker::finished, this, [this](const QString &src, bool ok, const QString &summary) {
            sources << src;
            events << finishedEvent(ok, summary);
            // jobFinished is sent after the finish line has been appended, so once the spy counts
            // it, the event list for the job is complete.
            emit jobFinished(src, ok, summary);
        });
    }

    QStringList events;
    QSet<QString> sources;

signals:
    void jobFinished(const QString &src, bool ok, const QString &summary);
};

// Each test gets its own temporary folder, worker thread, worker and observer. Jobs are started by
// slot name and are awaited through the done spy.
class TestXomXmlWorker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void decode();
    void encode();
    void singleFileFailures_data();
    void singleFileFailures();
    void cancelSingleFile_data();
    void cancelSingleFile();
    void cancelWhileIdle();
    void exceptionsInSingleFile_data();
    void exceptionsInSingleFile();
    void emptyFolder_data();
    void emptyFolder();
    void folderWithFailure_data();
    void folderWithFailure();
    void cancelFolder();
    void exceptionInFolder();
    void memoryRunningOut_data();
    void memoryRunningOut();
    void defaultOutputNames_data();
    void defaultOutputNames();
    void repeatedWarningsAreCounted();
    void warningFloodIsBounded();

private:
    bool runFile(const char *slot, const QString &in, const QString &out);
    // Encodes <name>.xml, a document of these objects alone, to <name>_modified.xom.
    bool encodeObjects(const QByteArray &objects, const QString &name);
    bool runFolder(const char *slot, const QString &folder);
    bool waitForJob();
    // Resolves a name inside this test's temporary folder.
    QString path(const QString &name) const { return dir->filePath(name); }
    // A folder with good.xom and, beside it, the XML the exporter writes for it.
    void writeDecodedFixture(const QString &xomName, const QString &xmlName);

    std::unique_ptr<QTemporaryDir> dir;
    // Owned here and deleted in cleanup, after it has been waited on.
    QThread *thread = nullptr;
    // Has no parent, so moveToThread can move it. It is deleted by deleteLater once its thread
    // finishes.
    XomXmlWorker *worker = nullptr;
    Observer *observer = nullptr;
    // Counts jobFinished on the observer, one entry per completed job.
    std::unique_ptr<QSignalSpy> done;
};

// The spy exists before the thread starts, so no finish can come ahead of it. The deleteLater
// connection lets the worker be destroyed on its own thread while that thread winds down.
void TestXomXmlWorker::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    thread = new QThread;
    markThreadEnd(thread);
    worker = new XomXmlWorker;
    worker->moveToThread(thread);
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    observer = new Observer(worker);
    done = std::make_unique<QSignalSpy>(observer, &Observer::jobFinished);
    thread->start();
}

// The cancel request comes first, so a job that is still running after a failed wait can stop
// before quit is handled. The spy is dropped before the observer it watches.
void TestXomXmlWorker::cleanup()
{
    worker->requestCancel();
    HANDOFF_RELEASE(worker);
    thread->quit();
    // Waits at most 10 seconds, so a hung worker fails the test instead of blocking the run.
    QVERIFY(thread->wait(10000));
    markThreadWaited(thread);
    delete thread;
    done.reset();
    delete observer;
    dir.reset();
}

// A job must finish exactly once; a second finish signal fails the wait as well as a missing one.
bool TestXomXmlWorker::waitForJob()
{
    // Polls the count instead of QSignalSpy::wait, which would miss a signal that came first.
    return QTest::qWaitFor([this] { return !done->isEmpty(); }, 20000) && done->count() == 1;
}

// Wraps the objects in the archive and objects elements, then encodes them with the default-style
// _modified.xom name.
bool TestXomXmlWorker::encodeObjects(const QByteArray &objects, const QString &name)
{
    const QString in = path(name + ".xml");
    return writeBytes(in, "<xomArchive><xomObjects>" + objects + "</xomObjects></xomArchive>")
        && runFile("runEncode", in, path(name + "_modified.xom"));
}

// Clears the events and the spy first, so lines left by an earlier job in the same test are not
// counted. The queued invokeMethod runs the named slot on the worker thread with the input, output
// and schema, and it returns false if no such slot exists.
bool TestXomXmlWorker::runFile(const char *slot, const QString &in, const QString &out)
{
    observer->events.clear();
    done->clear();
    markHandOffTo(worker);
    return QMetaObject::invokeMethod(
               worker, slot, Qt::QueuedConnection, Q_ARG(QString, in), Q_ARG(QString, out), Q_ARG(QString, kSchema))
        && waitForJob();
}

// Same as runFile, but folder slots take only the folder and the schema.
bool TestXomXmlWorker::runFolder(const char *slot, const QString &folder)
{
    observer->events.clear();
    done->clear();
    markHandOffTo(worker);
    return QMetaObject::invokeMethod(
               worker, slot, Qt::QueuedConnection, Q_ARG(QString, folder), Q_ARG(QString, kSchema))
        && waitForJob();
}

// Makes an encode input by decoding the fixture with the reference path. A QVERIFY failure here
// returns only from this helper, so callers that go on must check QTest::currentTestFailed.
void TestXomXmlWorker::writeDecodedFixture(const QString &xomName, const QString &xmlName)
{
    QVERIFY(writeBytes(path(xomName), unknownTypesFixture().build()));
    Reference r;
    referenceDecode(r, path(xomName), path(xmlName));
    QVERIFY2(r.ok, qPrintable(r.error));
}

// The worker must emit its header, then exactly the reference's model events, then a level-1 OK
// line and a successful finish whose summary is the output path.
void TestXomXmlWorker::decode()
{
    const QString in = path("a.b.xom");
    const QString out = path("a.b.xml");
    QVERIFY(writeBytes(in, unknownTypesFixture().build()));
    QVERIFY(runFile("runDecode", in, out));

    Reference ref;
    // The reference writes its own file, so it cannot overwrite the worker's output before the
    // byte comparison.
    referenceDecode(ref, in, path("reference.xml"));
    QVERIFY2(ref.ok, qPrintable(ref.error));
    const QStringList expected = headerEvents("runDecode", in, out) + ref.events
        + QStringList { logEvent(1, "OK: " + out), finishedEvent(true, out) };
    QCOMPARE(observer->events, expected);
    // Progress is not monotonic: the load ends at 90 and the export then reports 80.
    QCOMPARE(selected(observer->events, "progress "), QStringList({ "0", "5", "15", "20", "90", "80" }));
    QCOMPARE(selected(observer->events, "status "),
        QStringList({ "reading header", "reading types", "reading string table", "reading containers", "loaded",
            "generating XML..." }));
    QCOMPARE(observer->sources, QSet<QString> { "XomXml" });
    QCOMPARE(done->first(), QVariantList({ "XomXml", true, out }));

    const QByteArray written = readBytes(out);
    QVERIFY(written.startsWith("<?xml"));
    QCOMPARE(written, readBytes(path("reference.xml")));
}

// Decodes the fixture to XML, encodes it with the worker, and checks the result against both the
// reference encode and the original bytes.
void TestXomXmlWorker::encode()
{
    writeDecodedFixture("orig.xom", "in.xml");
    const QString in = path("in.xml");
    const QString out = path("in_modified.xom");
    QVERIFY(runFile("runEncode", in, out));

    Reference ref;
    referenceEncode(ref, in, path("reference.xom"));
    QVERIFY2(ref.ok, qPrintable(ref.error));
    const QStringList expected = headerEvents("runEncode", in, out) + ref.events
        + QStringList { logEvent(1, "OK: " + out), finishedEvent(true, out) };
    QCOMPARE(observer->events, expected);
    QCOMPARE(selected(observer->events, "progress "), QStringList({ "40", "100", "0", "20", "100" }));
    QCOMPARE(selected(observer->events, "status "),
        QStringList({ "building containers...", "imported", "writing header", "writing containers", "saved" }));
    QCOMPARE(done->first(), QVariantList({ "XomXml", true, out }));

    QCOMPARE(readBytes(out), readBytes(path("reference.xom")));
    QCOMPARE(readBytes(out), unknownTypesFixture().build()); // the raw payloads bring the original back byte for byte
}

// Each row names a slot, an input file and its contents, an output name and the expected error
// text.
void TestXomXmlWorker::singleFileFailures_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("inName");
    QTest::addColumn<QByteArray>("input"); // written to inName unless null; "decoded" writes the fixture's XML
    QTest::addColumn<QString>("outName");
    QTest::addColumn<QString>("error"); // %1 is the folder; empty: what the importer itself says

    // A null array means no input file is written. QByteArray("") is empty but not null, so
    // "encode empty input" writes a zero-byte file instead.
    const QByteArray none;
    // The operating system's text for ENOENT, which follows the write errors; the missing/
    // subfolder is never created, so opening the output fails with it.
    const QString noSuchFile = QString::fromStdString(std::generic_category().message(ENOENT));
    QTest::newRow("decode missing input") << QByteArray("runDecode") << "none.xom" << none << "o.xml"
                                          << "cannot open %1/none.xom";
    QTest::newRow("decode bad magic") << QByteArray("runDecode") << "bad.xom" << badMagicXom() << "o.xml"
                                      << "not a XOM (bad magic)";
    QTest::newRow("decode too small") << QByteArray("runDecode") << "small.xom" << QByteArray("MOIK") << "o.xml"
                                      << "file too small";
    QTest::newRow("decode unwritable output")
        << QByteArray("runDecode") << "in.xom" << unknownTypesFixture().build() << "missing/o.xml"
        << "cannot write %1/missing/o.xml: " + noSuchFile;
    QTest::newRow("encode missing input") << QByteArray("runEncode") << "none.xml" << none << "o.xom"
                                          << "Cannot open: %1/none.xml";
    QTest::newRow("encode empty input") << QByteArray("runEncode") << "empty.xml" << QByteArray("") << "o.xom"
                                        << "File is empty";
    // The xomObjects element is never closed, and the empty error makes the test take the message
    // from the importer itself.
    QTest::newRow("encode malformed xml") << QByteArray("runEncode") << "bad.xml"
                                          << QByteArray("<?xml version=\"1.0\"?>\n<xomArchive>\n<xomObjects>\n"
                                                        "</xomArchive>\n")
                                          << "o.xom" << QString();
    QTest::newRow("encode unwritable output")
        << QByteArray("runEncode") << "in.xml" << QByteArray("decoded") << "missing/o.xom"
        << "cannot write %1/missing/o.xom: " + noSuchFile;
}

void TestXomXmlWorker::singleFileFailures()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, inName);
    QFETCH(QByteArray, input);
    QFETCH(QString, outName);
    QFETCH(QString, error);

    const QString in = path(inName);
    const QString out = path(outName);
    if (input == "decoded")
        writeDecodedFixture("src.xom", inName);
    else if (!input.isNull())
        QVERIFY(writeBytes(in, input));
    // Asks the reference importer for the message and checks that it starts with the parse-error
    // prefix, so the row really exercises the parse failure.
    if (error.isEmpty()) {
        Reference ref;
        referenceEncode(ref, in, path("ref.xom"));
        QVERIFY(!ref.ok);
        error = ref.error;
        QVERIFY2(error.startsWith("XML parse error (строка "), qPrintable(error));
    } else if (error.contains("%1")) {
        error = error.arg(dir->path());
    }

    QVERIFY(runFile(slot.constData(), in, out));
    // A failed job still starts with the three header lines and ends with a level-3 FAIL line and
    // a failed finish that carry the same text. There is no level-1 OK line, and no output file is
    // left behind.
    QCOMPARE(observer->events.mid(0, 3), headerEvents(slot, in, out));
    QCOMPARE(observer->events.mid(observer->events.size() - 2),
        QStringList({ logEvent(3, "FAIL: " + error), finishedEvent(false, error) }));
    QVERIFY(selected(observer->events, "log 1 ").isEmpty());
    QCOMPARE(done->first(), QVariantList({ "XomXml", false, error }));
    QVERIFY(!QFile::exists(out));
}

// Each row cancels during the status report of one stage and lists the progress values that must
// have arrived before the job stops.
void TestXomXmlWorker::cancelSingleFile_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("cancelAt"); // the stage text during whose report the cancel arrives
    QTest::addColumn<QStringList>("progress");
    QTest::addColumn<bool>("ok");

    // The status for "reading types" follows its progress value 5, so the job stops after the
    // values 0 and 5.
    QTest::newRow("decode, loading") << QByteArray("runDecode") << "reading types" << QStringList { "0", "5" } << false;
    QTest::newRow("decode, loaded") << QByteArray("runDecode") << "loaded" << QStringList { "0", "5", "15", "20", "90" }
                                    << false;
    // Once the export has begun it runs to its end.
    QTest::newRow("decode, exporting") << QByteArray("runDecode") << "generating XML..."
                                       << QStringList { "0", "5", "15", "20", "90", "80" } << true;
    QTest::newRow("encode, importing") << QByteArray("runEncode") << "building containers..." << QStringList { "40" }
                                       << false;
    QTest::newRow("encode, saving") << QByteArray("runEncode") << "writing containers"
                                    << QStringList { "40", "100", "0", "20" } << false;
}

// A cancelled job reports an empty FAIL line and an unsuccessful finish with an empty summary,
// unless the cancel comes after the export has started.
void TestXomXmlWorker::cancelSingleFile()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, cancelAt);
    QFETCH(QStringList, progress);
    QFETCH(bool, ok);

    QString in = path("in.xom");
    // Decode jobs write XML and encode jobs write XOM, so the output name follows the slot.
    const QString out = path(slot == "runDecode" ? "out.xml" : "out.xom");
    if (slot == "runDecode") {
        QVERIFY(writeBytes(in, unknownTypesFixture().build()));
    } else {
        in = path("in.xml");
        writeDecodedFixture("src.xom", "in.xml");
    }
    // Runs on the worker thread inside the model's progress report, as a click on "cancel" would land there.
    connect(
        worker, &XomXmlWorker::status, worker,
        [this, cancelAt](const QString &text) {
            if (text == cancelAt)
                worker->requestCancel();
        },
        Qt::DirectConnection);

    QVERIFY(runFile(slot.constData(), in, out));
    QCOMPARE(selected(observer->events, "progress "), progress);
    if (ok) {
        QCOMPARE(observer->events.last(), finishedEvent(true, out));
        QVERIFY(QFile::exists(out));
    } else {
        QCOMPARE(observer->events.mid(observer->events.size() - 2),
            QStringList({ logEvent(3, "FAIL: "), finishedEvent(false, QString()) }));
        QCOMPARE(done->first(), QVariantList({ "XomXml", false, QString() }));
        QVERIFY(!QFile::exists(out));
    }

    // The flag is cleared by the next job.
    disconnect(worker, &XomXmlWorker::status, worker, nullptr);
    QVERIFY(runFile(slot.constData(), in, out));
    QCOMPARE(done->first(), QVariantList({ "XomXml", true, out }));
}

// A cancel requested while no job is running must not stop the next job, whether it handles one
// file or a folder.
void TestXomXmlWorker::cancelWhileIdle()
{
    const QString in = path("in.xom");
    QVERIFY(writeBytes(in, unknownTypesFixture().build()));
    writeDecodedFixture("x.xom", "x.xml");

    worker->requestCancel();
    QVERIFY(runFile("runDecode", in, path("out.xml")));
    QCOMPARE(done->first(), QVariantList({ "XomXml", true, path("out.xml") }));

    worker->requestCancel();
    // The folder holds x.xml from the fixture and out.xml from the decode just before, so the
    // encode count is 2.
    QVERIFY(runFolder("runEncodeAll", dir->path()));
    QCOMPARE(done->first(), QVariantList({ "XomXml", true, "Зашифровано: 2, ошибок: 0" }));
}

// A standard exception's message follows the prefix "Exception: "; anything else is reported as
// "Unknown exception".
void TestXomXmlWorker::exceptionsInSingleFile_data()
{
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("error");
    QTest::newRow("standard exception") << true << "Exception: disk on fire";
    QTest::newRow("anything else") << false << "Unknown exception";
}

// The throw happens on the worker thread inside the emit of the export's first status report. It
// must end up as a failed job, not as a dead thread.
void TestXomXmlWorker::exceptionsInSingleFile()
{
    QFETCH(bool, standard);
    QFETCH(QString, error);

    const QString in = path("in.xom");
    const QString out = path("out.xml");
    QVERIFY(writeBytes(in, unknownTypesFixture().build()));
    // Thrown from inside the export (its progress report), after a successful load.
    connect(
        worker, &XomXmlWorker::status, worker,
        [standard](const QString &text) {
            if (text != "generating XML...")
                return;
            if (standard)
                throw std::runtime_error("disk on fire");
            // An int, so the job sees an exception that is not derived from std::exception.
            throw 42;
        },
        Qt::DirectConnection);

    QVERIFY(runFile("runDecode", in, out));
    QCOMPARE(observer->events.mid(observer->events.size() - 2),
        QStringList({ logEvent(3, "FAIL: " + error), finishedEvent(false, error) }));

    // The worker and its thread go on.
    disconnect(worker, &XomXmlWorker::status, worker, nullptr);
    // The same worker and thread run a second job to success after the exception.
    QVERIFY(runFile("runDecode", in, out));
    QCOMPARE(done->first(), QVariantList({ "XomXml", true, out }));
}

void TestXomXmlWorker::emptyFolder_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("summary");
    QTest::newRow("decode") << QByteArray("runDecodeAll") << "В папке нет .xom";
    QTest::newRow("encode") << QByteArray("runEncodeAll") << "В папке нет .xml";
}

// A folder job with nothing to do sends only its finish line, with no header lines, no progress
// and no log lines.
void TestXomXmlWorker::emptyFolder()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, summary);

    // Files of the other kind, and both kinds inside a subfolder, do not count.
    QVERIFY(QDir(dir->path()).mkpath("sub"));
    QVERIFY(writeBytes(path("sub/a.xom"), unknownTypesFixture().build()));
    QVERIFY(writeBytes(path("sub/a.xml"), "<x/>"));
    // Has the other kind's extension, so it must not be picked up, whatever its contents.
    QVERIFY(writeBytes(path(slot == "runDecodeAll" ? "b.xml" : "b.xom"), unknownTypesFixture().build()));

    QVERIFY(runFolder(slot.constData(), dir->path()));
    QCOMPARE(observer->events, QStringList { finishedEvent(false, summary) });
    QCOMPARE(done->first(), QVariantList({ "XomXml", false, summary }));
}

// Each direction gets one bad input and its expected error. The summary holds the success and
// failure counts and then the last error, and the suffix is the one each direction gives its
// outputs.
void TestXomXmlWorker::folderWithFailure_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QByteArray>("bad");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("outSuffix");

    QTest::newRow("decode") << QByteArray("runDecodeAll") << "xom" << badMagicXom() << "not a XOM (bad magic)"
                            << "Расшифровано: 2, ошибок: 1\nПоследняя: not a XOM (bad magic)"
                            << ".xml";
    QTest::newRow("encode") << QByteArray("runEncodeAll") << "xml" << QByteArray("") << "File is empty"
                            << "Зашифровано: 2, ошибок: 1\nПоследняя: File is empty"
                            << "_modified.xom";
}

// Folder jobs send no model events or OK lines: only a numbered line per file, a progress value
// after it, a FAIL line for each file that fails, and the finish.
void TestXomXmlWorker::folderWithFailure()
{
    QFETCH(QByteArray, slot);
    QFETCH(QString, ext);
    QFETCH(QByteArray, bad);
    QFETCH(QString, error);
    QFETCH(QString, summary);
    QFETCH(QString, outSuffix);

    const QString folder = path("in");
    QVERIFY(QDir(dir->path()).mkpath("in/sub.d"));
    // XML inputs are made through writeDecodedFixture, whose failures do not return from here, so
    // the test's failed state is returned instead. The -src.tmp source has neither extension, so
    // the job skips it.
    const auto good = [&](const QString &base) {
        if (ext == "xom")
            return writeBytes(path("in/" + base + ".xom"), unknownTypesFixture().build());
        writeDecodedFixture(base + "-src.tmp", "in/" + base + ".xml");
        return !QTest::currentTestFailed();
    };
    // Written out of name order; a subfolder's file is not the folder's own.
    QVERIFY(good("c"));
    QVERIFY(writeBytes(path("in/b." + ext), bad));
    QVERIFY(good("a"));
    // A subfolder whose name has a dot in it, holding a valid file that the job must not reach.
    QVERIFY(QFile::copy(path("in/a." + ext), path("in/sub.d/d." + ext)));
    // Files of other kinds are not the job's, whatever their name holds.
    QVERIFY(writeBytes(path("in/notes.txt"), "x"));
    // Ends in .bak, so only the last suffix decides whether a file belongs to the job.
    QVERIFY(writeBytes(path("in/a." + ext + ".bak"), "x"));

    QVERIFY(runFolder(slot.constData(), folder));
    // Files are handled in name order a, b, c. The progress values are the share done: 1, 2 and 3
    // of 3 files give 33, 66 and 100. The progress line for b comes before its FAIL line.
    const QStringList expected = {
        logEvent(0, "[1/3] a." + ext),
        "progress 33",
        logEvent(0, "[2/3] b." + ext),
        "progress 66",
        logEvent(3, QStringLiteral("FAIL b.%1: %2").arg(ext, error)),
        logEvent(0, "[3/3] c." + ext),
        "progress 100",
        finishedEvent(false, summary),
    };
    QCOMPARE(observer->events, expected);
    QCOMPARE(done->first(), QVariantList({ "XomXml", false, summary }));

    // Good outputs must match a reference decode or, for encode, the original fixture bytes. The
    // bad file and the subfolder's file produce nothing.
    for (const QString base : { "a", "c" }) {
        const QString out = path("in/" + base + outSuffix);
        QVERIFY2(QFile::exists(out), qPrintable(out));
        if (ext == "xom") {
            Reference ref;
            referenceDecode(ref, path("in/" + base + ".xom"), path(base + "-ref.xml"));
            QCOMPARE(readBytes(out), readBytes(path(base + "-ref.xml")));
        } else {
            QCOMPARE(readBytes(out), unknownTypesFixture().build());
        }
    }
    QVERIFY(!QFile::exists(path("in/b" + outSuffix)));
    QVERIFY(!QFile::exists(path("in/sub.d/d" + outSuffix)));
}

// Cancels on the worker thread as the first file's "[1/" line is sent. That file still finishes,
// and the job then stops before b, so it finishes successfully with a count of 1.
void TestXomXmlWorker::cancelFolder()
{
    for (const char *name : { "a.xom", "b.xom", "c.xom" })
        QVERIFY(writeBytes(path(name), unknownTypesFixture().build()));
    connect(
        worker, &XomXmlWorker::logLine, worker,
        [this](const QString &, int, const QString &text) {
            if (text.startsWith("[1/"))
                worker->requestCancel();
        },
        Qt::DirectConnection);

    QVERIFY(runFolder("runDecodeAll", dir->path()));
    QCOMPARE(observer->events,
        QStringList({ logEvent(0, "[1/3] a.xom"), "progress 33", finishedEvent(true, "Расшифровано: 1, ошибок: 0") }));
    QVERIFY(QFile::exists(path("a.xml")));
    QVERIFY(!QFile::exists(path("b.xml")));
    QVERIFY(!QFile::exists(path("c.xml")));
}

// The throw comes from the progress report after b's numbered line, so the failure is counted
// against b and the job goes on to c.
void TestXomXmlWorker::exceptionInFolder()
{
    for (const char *name : { "a.xom", "b.xom", "c.xom" })
        QVERIFY(writeBytes(path(name), unknownTypesFixture().build()));
    connect(
        worker, &XomXmlWorker::progress, worker,
        [](int pct) {
            if (pct == 66)
                throw std::runtime_error("out of memory");
        },
        Qt::DirectConnection);

    QVERIFY(runFolder("runDecodeAll", dir->path()));
    const QString summary = "Расшифровано: 2, ошибок: 1\nПоследняя: Exception: out of memory";
    QCOMPARE(observer->events,
        QStringList({ logEvent(0, "[1/3] a.xom"), "progress 33", logEvent(0, "[2/3] b.xom"), "progress 66",
            logEvent(3, "FAIL b.xom: Exception: out of memory"), logEvent(0, "[3/3] c.xom"), "progress 100",
            finishedEvent(false, summary) }));
    QVERIFY(QFile::exists(path("c.xml")));
}

void TestXomXmlWorker::memoryRunningOut_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::newRow("decode") << QByteArray("runDecode");
    QTest::newRow("encode") << QByteArray("runEncode");
    QTest::newRow("decode folder") << QByteArray("runDecodeAll");
    QTest::newRow("encode folder") << QByteArray("runEncodeAll");
}

// Needs builds where allocations can be refused, and is skipped elsewhere.
void TestXomXmlWorker::memoryRunningOut()
{
#if !FAILING_ALLOCATIONS
    QSKIP("allocations cannot be made to fail here");
#endif
    // A file too large for the memory left fails its job (in a folder job, that file) with the reason;
    // the worker and its thread go on and convert it once memory is back.
    QFETCH(QByteArray, slot);
    XomBuilder b;
    b.addType("TstWidget", 1);
    // A 256 KiB container, so the model has a large payload to allocate.
    b.addContainer(QByteArray(256 * 1024, 'p'));
    QVERIFY(writeBytes(path("big.xom"), b.build()));
    {
        XomFile file;
        QVERIFY(file.load(utf8(path("big.xom"))));
        QVERIFY(exportXml(file, utf8(kSchema), utf8(path("big.xml")), {}, {}));
    }
    // Folder jobs run on the whole temporary folder, which holds big.xom and big.xml alone, so
    // each direction finds one file and counts 0 successes and 1 failure.
    const bool encode = slot.startsWith("runEncode");
    const QString in = path(encode ? "big.xml" : "big.xom");
    const QString out = path(encode ? "big_modified.xom" : "big.xml");
    const bool folder = slot.endsWith("All");
    const QString error = QStringLiteral("Exception: std::bad_alloc");
    const auto run
        = [&] { return folder ? runFolder(slot.constData(), dir->path()) : runFile(slot.constData(), in, out); };

    {
        const FailingAllocations failing(64 * 1024);
        QVERIFY(run());
        // Checks that at least one allocation was actually refused, so the failure comes from
        // memory and not from something else.
        QVERIFY(failing.refused() > 0);
    }
    if (folder) {
        const QString summary = (encode ? QStringLiteral("Зашифровано: 0, ошибок: 1\nПоследняя: ")
                                        : QStringLiteral("Расшифровано: 0, ошибок: 1\nПоследняя: "))
            + error;
        QCOMPARE(observer->events.mid(observer->events.size() - 2),
            QStringList({ logEvent(3, QStringLiteral("FAIL %1: %2").arg(QFileInfo(in).fileName(), error)),
                finishedEvent(false, summary) }));
    } else {
        QCOMPARE(observer->events.mid(observer->events.size() - 2),
            QStringList({ logEvent(3, "FAIL: " + error), finishedEvent(false, error) }));
    }

    // The FailingAllocations scope has ended, so the same job now succeeds.
    QVERIFY(run());
    QCOMPARE(done->first().at(1), QVariant(true));
}

// Each row gives an input path and the XML and XOM output paths expected from it.
void TestXomXmlWorker::defaultOutputNames_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("xom");

    const QString cwd = QDir::currentPath();
#ifdef Q_OS_WIN
    // A path from the root without a drive is on the current folder's drive, and a backslash is a separator.
    const QString root = cwd.left(2);
    QTest::newRow("drive") << "C:/data/d.xom"
                           << "C:/data/d.xml"
                           << "C:/data/d_modified.xom";
    QTest::newRow("backslashes") << "D:\\data\\w.xom"
                                 << "D:/data/w.xml"
                                 << "D:/data/w_modified.xom";
    QTest::newRow("a drive's root") << "D:\\s02_basic.xom"
                                    << "D:/s02_basic.xml"
                                    << "D:/s02_basic_modified.xom";
#else
    const QString root;
#endif
    // Only the last suffix is replaced; a name with no suffix gets one, and a relative path is
    // resolved against the current folder.
    QTest::newRow("two dots") << "/data/a.b.xom" << root + "/data/a.b.xml" << root + "/data/a.b_modified.xom";
    QTest::newRow("xml") << "/data/x.xml" << root + "/data/x.xml" << root + "/data/x_modified.xom";
    QTest::newRow("relative") << "sub/r.xom" << cwd + "/sub/r.xml" << cwd + "/sub/r_modified.xom";
    QTest::newRow("no suffix") << "/data/plain" << root + "/data/plain.xml" << root + "/data/plain_modified.xom";
    QTest::newRow("the root") << "/a.xom" << root + "/a.xml" << root + "/a_modified.xom";
}

// Checks defaultXmlOutputPath and defaultXomOutputPath alone, with no worker job.
void TestXomXmlWorker::defaultOutputNames()
{
    QFETCH(QString, input);
    QFETCH(QString, xml);
    QFETCH(QString, xom);
    QCOMPARE(defaultXmlOutputPath(input), xml);
    QCOMPARE(defaultXomOutputPath(input), xom);
}

// An XML of 250 objects of an unknown type warns 250 times; the job shows the first hundred and then counts the
// rest, before its result line.
void TestXomXmlWorker::repeatedWarningsAreCounted()
{
    QByteArray objects;
    for (int i = 0; i < 250; ++i)
        objects += "<Nope/>";
    QVERIFY(encodeObjects(objects, "unknown"));
    const QString out = path("unknown_modified.xom");

    // Each entry is "<level> <text>" once the "log " prefix is stripped.
    const QStringList logs = selected(observer->events, "log ");
    const QString warning = QStringLiteral("0 WARN: неизвестный тип в XML: Nope");
    QCOMPARE(logs.count(warning), 100);
    // 100 warnings shown and 150 counted make 250. The counting line must follow the last warning
    // shown, and the level-1 OK line must come right after it.
    const qsizetype count = logs.indexOf(
        QStringLiteral("0 WARN: ещё 150 таких же предупреждений не показано (всего 250): неизвестный тип в XML: Nope"));
    QVERIFY2(count > logs.lastIndexOf(warning), qPrintable(logs.join(QLatin1Char('\n'))));
    QCOMPARE(logs.at(count + 1), QStringLiteral("1 OK: ") + out);
}

// Objects of as many unknown types, each named in letters alone, warn once per type: each is a kind of its own.
// The job shows the first line of as many kinds as it tracks and counts the rest on one line that names the first.
void TestXomXmlWorker::warningFloodIsBounded()
{
    // kKindsPerJob kinds are shown and 100 more are over the limit.
    const int types = int(RepeatedWarnings::kKindsPerJob) + 100;
    QByteArray objects;
    QStringList names;
    for (int i = 0; i < types; ++i) {
        QByteArray name = "T";
        // The name is "T" plus three base-26 digits of i, least significant first: i=0 gives
        // "Taaa" and i=27 gives "Tbba". Names stay distinct only while types is at most 26^3 =
        // 17576.
        for (int v = i, letter = 0; letter < 3; ++letter, v /= 26)
            name += char('a' + v % 26);
        objects += "<" + name + "/>";
        names << QString::fromLatin1(name);
    }
    QVERIFY(encodeObjects(objects, "flood"));

    const QStringList logs = selected(observer->events, "log ");
    // Exactly kKindsPerJob warning lines are shown, one for each tracked kind.
    QCOMPARE(logs.filter(QStringLiteral("0 WARN: неизвестный тип в XML: T")).size(),
        qsizetype(RepeatedWarnings::kKindsPerJob));
    const QStringList tail = logs.mid(logs.size() - 2);
    const qsizetype first = qsizetype(RepeatedWarnings::kKindsPerJob);
    // The last two log lines are the overflow line, which names the first three untracked types
    // (indices kKindsPerJob to kKindsPerJob+2) and counts the other 100 − 3 = 97, followed by the
    // OK line.
    QCOMPARE(tail,
        (QStringList { QStringLiteral("0 WARN: ещё 100 предупреждений других видов не показано (видов больше %1): "
                                      "неизвестный тип в XML: %2; неизвестный тип в XML: %3; неизвестный тип в XML: %4 "
                                      "и ещё 97")
                           .arg(first)
                           .arg(names[first], names[first + 1], names[first + 2]),
            QStringLiteral("1 OK: ") + path("flood_modified.xom") }));
}

// The queued signals need the QCoreApplication event loop that this macro sets up without a GUI.
QTEST_GUILESS_MAIN(TestXomXmlWorker)
#include "tst_xomxmlworker.moc"
