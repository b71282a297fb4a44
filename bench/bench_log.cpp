// The window's handling of the log lines of a job that warns a million times: the conversion of an XML of
// 1,000,000 objects of an unknown type, run by the main window end to end, beside the model work that produced
// the warnings (import and save with the lines only counted). A second case sends the million lines into the
// window as a worker that did not summarise them would, to show what the batched panes cost alone. The flood cases
// count the lines a job lets through its warning filter: a million warnings that share no word, a million that
// differ in two words, and an import whose 100,000 ids, each with a blank in it, stand on two objects each.

#include "conversiontab.h"
#include "importer.h"
#include "mainwindow.h"
#include "repeatedwarnings.h"
#include "xomfile.h"
#include "xomxmlworker.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Fixture
{
    QTemporaryDir dir;
    QString xmlPath;
    QString outPath;
    qint64 xmlBytes = 0;
};

Fixture makeFixture(const QString &name, const QByteArray &xml)
{
    Fixture f;
    f.xmlPath = f.dir.filePath(name + QStringLiteral(".xml"));
    f.outPath = f.dir.filePath(name + QStringLiteral("_modified.xom"));
    QFile file(f.xmlPath);
    if (file.open(QIODevice::WriteOnly))
        file.write(xml);
    f.xmlBytes = xml.size();
    return f;
}

Fixture &fixture(int objects)
{
    static Fixture f = [objects] {
        QByteArray xml = "<xomArchive><xomObjects>\n";
        for (int i = 0; i < objects; ++i)
            xml += "<Nope/>\n";
        xml += "</xomObjects></xomArchive>\n";
        return makeFixture(QStringLiteral("unknown"), xml);
    }();
    return f;
}

// Objects without a CTNR header warn once each after the first; each id "obj <n> box <n>" has blanks and two words
// that vary, and stands on two objects.
Fixture &spacedIdsFixture(int ids)
{
    static Fixture f = [ids] {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<xomArchive RootCount=\"0\">\n<xomTypes><Other "
                         "aType=\"54595045\" bType=\"0\" Size=\"1\" nZero=\"0\" guid=\"\" name=\"Other\"/></xomTypes>\n"
                         "<xomObjects>\n";
        for (int copy = 0; copy < 2; ++copy)
            for (int i = 0; i < ids; ++i)
                xml += "<Other id=\"obj " + QByteArray::number(i) + " box " + QByteArray::number(i)
                    + "\" ctnr=\"0\"><RawData>AQ==</RawData></Other>\n";
        xml += "</xomObjects>\n</xomArchive>\n";
        return makeFixture(QStringLiteral("spacedids"), xml);
    }();
    return f;
}

// One window for every run, so the repetitions after the first are second jobs on the same panes.
MainWindow &window()
{
    static MainWindow *w = [] {
        auto *created = new MainWindow;
        created->show();
        QCoreApplication::processEvents();
        return created;
    }();
    return *w;
}

// CPU seconds the calling thread has used; page faults of fresh memory count as its system time.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

qint64 paneBlocks(MainWindow &w)
{
    return w.findChild<QPlainTextEdit *>(QStringLiteral("xomLog"))->document()->blockCount();
}

// The model steps run on a thread of their own that lives for every run, as the window's worker does, so both
// sides allocate from a warmed thread arena.
QObject &modelThreadObject()
{
    static QThread *thread = [] {
        auto *created = new QThread;
        created->start();
        return created;
    }();
    static QObject *object = [] {
        auto *created = new QObject;
        created->moveToThread(thread);
        return created;
    }();
    return *object;
}

void jobAnchorOn(benchmark::State &state, Fixture &f, bool cpu)
{
    const std::string in = f.xmlPath.toStdString();
    const std::string out = f.outPath.toStdString();
    qint64 lines = 0;
    for (auto _ : state) {
        double seconds = 0;
        QMetaObject::invokeMethod(
            &modelThreadObject(),
            [&] {
                const double start = threadCpuSeconds();
                XomFile file;
                lines = 0;
                benchmark::DoNotOptimize(importXml(file, ":/XOMSCHM.dat", in, {}, [&lines](const std::string &) {
                    ++lines;
                }) && file.save(out));
                seconds = threadCpuSeconds() - start;
            },
            Qt::BlockingQueuedConnection);
        if (cpu)
            state.SetIterationTime(seconds);
    }
    state.counters["warnings"] = double(lines);
    state.counters["xml_MB"] = double(f.xmlBytes) / 1e6;
}

void jobAnchor(benchmark::State &state, int objects, bool cpu)
{
    jobAnchorOn(state, fixture(objects), cpu);
}

void jobInWindowOn(benchmark::State &state, Fixture &f, bool cpu)
{
    MainWindow &w = window();
    qint64 warnLines = 0;
    // What the job lets through to the window: the warnings shown and the count lines after them.
    const auto counter = QObject::connect(
        w.conversionWorker(), &XomXmlWorker::logLine, &w, [&warnLines](const QString &, int, const QString &text) {
            if (text.startsWith(QLatin1String("WARN")))
                ++warnLines;
        });
    for (auto _ : state) {
        warnLines = 0;
        const double start = threadCpuSeconds();
        QEventLoop loop;
        // Connected after the window's own handler, so the loop ends once the window has shown the end of the job.
        const auto connection
            = QObject::connect(w.conversionWorker(), &XomXmlWorker::finished, &loop, &QEventLoop::quit);
        w.conversionTab()->setConversionInput(f.xmlPath);
        w.conversionTab()->setConversionOutput(f.outPath);
        w.conversionTab()->startEncode();
        loop.exec();
        QObject::disconnect(connection);
        QCoreApplication::processEvents(); // the paint of the last batch
        if (cpu)
            state.SetIterationTime(threadCpuSeconds() - start);
    }
    QObject::disconnect(counter);
    state.counters["pane_blocks"] = double(paneBlocks(w));
    state.counters["warn_lines_written"] = double(warnLines);
}

void jobInWindow(benchmark::State &state, int objects, bool cpu)
{
    jobInWindowOn(state, fixture(objects), cpu);
}

void spacedIdsInWindow(benchmark::State &state, int ids)
{
    jobInWindowOn(state, spacedIdsFixture(ids), false);
}

void spacedIdsAnchor(benchmark::State &state, int ids)
{
    jobAnchorOn(state, spacedIdsFixture(ids), false);
}

// Five words of letters, each made from the line's number: no two lines share a word in the same place.
std::vector<std::string> distinctWarnings(int count)
{
    std::vector<std::string> lines;
    lines.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        std::string line = "WARN:";
        for (unsigned k = 0; k < 5; ++k) {
            line += ' ';
            unsigned v = unsigned(i) * (2 * k + 1) + k * 7919;
            for (int letter = 0; letter < 5; ++letter, v /= 26)
                line += char('a' + v % 26);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> twoWordWarnings(int count)
{
    std::vector<std::string> lines;
    lines.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        lines.push_back(
            "WARN: string index " + std::to_string(i) + " out of range " + std::to_string((i * 7) % 1000003));
    return lines;
}

// The job's warning filter over prepared lines, as the conversion worker runs it; counts the lines it writes.
void floodFilter(benchmark::State &state, const std::vector<std::string> &(*lines)())
{
    const std::vector<std::string> &input = lines();
    size_t written = 0;
    for (auto _ : state) {
        RepeatedWarnings filter;
        written = 0;
        for (const std::string &line : input)
            written += filter.admit(line) ? 1 : 0;
        written += filter.summary().size();
    }
    state.counters["lines_written"] = double(written);
}

// The least a filter must do: look at every byte of every line once.
void floodAnchor(benchmark::State &state, const std::vector<std::string> &(*lines)())
{
    const std::vector<std::string> &input = lines();
    const std::hash<std::string_view> hash;
    for (auto _ : state) {
        size_t sum = 0;
        for (const std::string &line : input)
            sum += hash(line);
        benchmark::DoNotOptimize(sum);
    }
}

const std::vector<std::string> &distinctMillion()
{
    static const std::vector<std::string> lines = distinctWarnings(1000000);
    return lines;
}

const std::vector<std::string> &twoWordMillion()
{
    static const std::vector<std::string> lines = twoWordWarnings(1000000);
    return lines;
}

// Stands in for a worker that would pass every line on.
class LineSource : public QObject
{
    Q_OBJECT

signals:
    void logLine(const QString &src, int lvl, const QString &text);
    void done();
};

void linesInWindow(benchmark::State &state, int count)
{
    fixture(count);
    MainWindow &w = window();
    QThread thread;
    LineSource source;
    source.moveToThread(&thread);
    QObject::connect(&source, &LineSource::logLine, w.conversionTab(), &ConversionTab::onXomLogLine);
    thread.start();
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&source, &LineSource::done, &loop, &QEventLoop::quit);
        QMetaObject::invokeMethod(&source, [&source, count] {
            const QString source_ = QStringLiteral("XomXml");
            const QString text = QStringLiteral("WARN: неизвестный тип в XML: Nope");
            for (int i = 0; i < count; ++i)
                emit source.logLine(source_, 0, text);
            emit source.done();
        });
        loop.exec();
        QCoreApplication::processEvents(); // the last batch and its paint
    }
    thread.quit();
    thread.wait();
    state.counters["pane_blocks"] = double(paneBlocks(w));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int objects = 1000000;
    // Wall time of the whole job beside the bare model steps; these machines make both swing between about 60 and
    // 400 ms with the state of fresh memory.
    benchmark::RegisterBenchmark("log_1M_warnings/subject", jobInWindow, objects, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("log_1M_warnings/anchor", jobAnchor, objects, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    // The window's own share: CPU time of the GUI thread during the job, beside the CPU time of the import and save
    // that produced the warnings.
    benchmark::RegisterBenchmark("log_1M_warnings_gui_cpu/subject", jobInWindow, objects, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("log_1M_warnings_gui_cpu/anchor", jobAnchor, objects, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("log_1M_lines_unsummarised/subject", linesInWindow, objects)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("log_1M_lines_unsummarised/anchor", jobAnchor, objects, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("warnings_1M_distinct/subject", floodFilter, distinctMillion)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("warnings_1M_distinct/anchor", floodAnchor, distinctMillion)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("warnings_1M_two_words/subject", floodFilter, twoWordMillion)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("warnings_1M_two_words/anchor", floodAnchor, twoWordMillion)
        ->Unit(benchmark::kMillisecond);
    // The whole import job in the window beside the bare import and save.
    benchmark::RegisterBenchmark("import_100k_spaced_ids_twice/subject", spacedIdsInWindow, 100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("import_100k_spaced_ids_twice/anchor", spacedIdsAnchor, 100000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The helper thread stops with the process; its object and the window are left to it.
    modelThreadObject().thread()->quit();
    modelThreadObject().thread()->wait();
    return 0;
}

#include "bench_log.moc"
