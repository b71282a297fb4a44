// The window's handling of the log lines of a job that warns a million times: the conversion of an XML of
// 1,000,000 objects of an unknown type, run by the main window end to end, beside the model work that produced
// the warnings (import and save with the lines only counted). A second case sends the million lines into the
// window as a worker that did not summarise them would, to show what the batched panes cost alone.

#include "importer.h"
#include "mainwindow.h"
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
#include <string>

namespace {

struct Fixture
{
    QTemporaryDir dir;
    QString xmlPath;
    QString outPath;
    qint64 xmlBytes = 0;
};

Fixture &fixture(int objects)
{
    static Fixture f = [objects] {
        Fixture f;
        f.xmlPath = f.dir.filePath(QStringLiteral("unknown.xml"));
        f.outPath = f.dir.filePath(QStringLiteral("unknown_modified.xom"));
        QByteArray xml = "<xomArchive><xomObjects>\n";
        for (int i = 0; i < objects; ++i)
            xml += "<Nope/>\n";
        xml += "</xomObjects></xomArchive>\n";
        QFile file(f.xmlPath);
        if (file.open(QIODevice::WriteOnly))
            file.write(xml);
        f.xmlBytes = xml.size();
        return f;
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

void jobAnchor(benchmark::State &state, int objects, bool cpu)
{
    Fixture &f = fixture(objects);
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

void jobInWindow(benchmark::State &state, int objects, bool cpu)
{
    Fixture &f = fixture(objects);
    MainWindow &w = window();
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        QEventLoop loop;
        // Connected after the window's own handler, so the loop ends once the window has shown the end of the job.
        const auto connection
            = QObject::connect(w.conversionWorker(), &XomXmlWorker::finished, &loop, &QEventLoop::quit);
        w.setConversionInput(f.xmlPath);
        w.setConversionOutput(f.outPath);
        w.startEncode();
        loop.exec();
        QObject::disconnect(connection);
        QCoreApplication::processEvents(); // the paint of the last batch
        if (cpu)
            state.SetIterationTime(threadCpuSeconds() - start);
    }
    state.counters["pane_blocks"] = double(paneBlocks(w));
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
    QObject::connect(&source, &LineSource::logLine, &w, &MainWindow::onXomLogLine);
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The helper thread stops with the process; its object and the window are left to it.
    modelThreadObject().thread()->quit();
    modelThreadObject().thread()->wait();
    return 0;
}

#include "bench_log.moc"
