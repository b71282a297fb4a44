// The hex diff scan next to memcmp over the same bytes, the line diff's matcher next to the plain
// direction-table procedure on the same interned lines, and the whole text comparison next to GNU diff.
// With XOM_BENCH_BIGFILES=<folder> also the analysis worker's text diff of the 727 MB export pair (exportpairs.h),
// to its result and report, next to GNU diff on the same files; each runs once in a fresh process and reports its
// peak resident set (peak_MiB). Run it alone, as it takes minutes and gigabytes:
//   bench_diff --benchmark_filter=export

#include "exportpairs.h"
#include "lcsreference.h"
#include "lineedits.h"

#include "diffworker.h"
#include "hexdiffscan.h"
#include "textdiff.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct BytePair
{
    QByteArray a;
    QByteArray b;
    QByteArray sameAsA; // a separate copy of A, so memcmp has to read every byte
};

// Two 100 MB inputs that differ in 1% of their bytes, in clusters of up to 64 bytes.
const BytePair &hexInputs()
{
    static const BytePair inputs = [] {
        const qsizetype size = 100 * 1000 * 1000;
        QRandomGenerator rng(7);
        BytePair p;
        p.a.resize(size);
        rng.fillRange(reinterpret_cast<quint32 *>(p.a.data()), size / 4);
        p.b = QByteArray(p.a.constData(), size);
        p.sameAsA = QByteArray(p.a.constData(), size);
        qsizetype changed = 0;
        while (changed < size / 100) {
            const qsizetype start = qsizetype(rng.bounded(quint64(size - 64)));
            const int length = 1 + int(rng.bounded(64));
            for (int k = 0; k < length; ++k)
                p.b[start + k] = char(~p.a[start + k]);
            changed += length;
        }
        return p;
    }();
    return inputs;
}

void hexScanSubject(benchmark::State &state)
{
    const BytePair &in = hexInputs();
    int lastProgress = 0;
    for (auto _ : state) {
        const HexDiffScan scan = scanHexDiff(in.a.constData(), in.b.constData(), 0, quint64(in.a.size()), 0,
            [&lastProgress](int p) { lastProgress = p; });
        benchmark::DoNotOptimize(scan.diffBytes);
    }
    benchmark::DoNotOptimize(lastProgress);
    state.SetBytesProcessed(state.iterations() * in.a.size());
}

void hexScanAnchor(benchmark::State &state)
{
    const BytePair &in = hexInputs();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memcmp(in.a.constData(), in.sameAsA.constData(), size_t(in.a.size())));
    state.SetBytesProcessed(state.iterations() * in.a.size());
}

struct TextPair
{
    QString a;
    QString b;
};

// Two texts of `lines` lines, B being A with `edits` scattered replaced, inserted or deleted lines.
TextPair editedTexts(int lines, int edits)
{
    QRandomGenerator rng(20240611);
    static const char *const words[] = { "alpha", "beta", "gamma", "delta", "count", "name", "=", "{", "}", "0x1F",
        "value", "type", "offset", "size", "XDataBank", "XContainer" };
    const auto randomLine = [&rng]() {
        QString line(int(rng.bounded(8)), QLatin1Char(' '));
        for (int w = 1 + int(rng.bounded(6)); w > 0; --w)
            line += QLatin1String(words[rng.bounded(int(std::size(words)))]) + QLatin1Char(' ');
        return line + QString::number(rng.bounded(100000));
    };
    QStringList a;
    for (int k = 0; k < lines; ++k)
        a << randomLine();
    QStringList b = a;
    for (int e = 0; e < edits; ++e) {
        const int where = int(rng.bounded(int(b.size())));
        const int kind = int(rng.bounded(3));
        editLine(b, where, kind, randomLine());
    }
    return { a.join(QLatin1Char('\n')), b.join(QLatin1Char('\n')) };
}

const TextPair &benchTexts()
{
    static const TextPair texts = editedTexts(15000, 300);
    return texts;
}

// Two exported-XML-like texts of 200,000 lines: objects of a dozen lines with many repeated lines
// (closing tags, common fields), B being A with 100 scattered replaced, inserted or deleted lines.
const TextPair &largeTexts()
{
    static const TextPair texts = [] {
        QRandomGenerator rng(777);
        static const char *const types[] = { "XTransform", "XMaterial", "XShape", "XImage", "XGroup" };
        static const char *const fields[]
            = { "Name", "Position", "Rotation", "Scale", "Flags", "Parent", "Children", "Colour", "Texture", "Mode" };
        QStringList a;
        a.reserve(200000);
        a << QStringLiteral("<?xml version=\"1.0\"?>") << QStringLiteral("<xomArchive>")
          << QStringLiteral("\t<xomObjects>");
        for (int object = 0; a.size() < 200000 - 2; ++object) {
            a << QStringLiteral("\t\t<%1 id=\"id-%2\">").arg(QLatin1String(types[rng.bounded(5)])).arg(object);
            for (int f = 4 + int(rng.bounded(8)); f > 0; --f) {
                const int which = int(rng.bounded(10));
                const QString value
                    = rng.bounded(3) == 0 ? QStringLiteral("0") : QString::number(rng.bounded(1000000) / 100.0, 'f', 2);
                a << QStringLiteral("\t\t\t<%1>%2</%1>").arg(QLatin1String(fields[which]), value);
            }
            a << QStringLiteral("\t\t</XObject>");
        }
        a.resize(200000 - 2);
        a << QStringLiteral("\t</xomObjects>") << QStringLiteral("</xomArchive>");
        QStringList b = a;
        for (int e = 0; e < 100; ++e) {
            const int where = 3 + int(rng.bounded(int(b.size()) - 6));
            const QString line = QStringLiteral("\t\t\t<Name>edit %1</Name>").arg(e);
            const int kind = int(rng.bounded(3));
            editLine(b, where, kind, line);
        }
        return TextPair { a.join(QLatin1Char('\n')), b.join(QLatin1Char('\n')) };
    }();
    return texts;
}

// The id sequences internLines builds before it matches.
std::pair<QList<int>, QList<int>> internedIds(const TextPair &texts)
{
    QHash<QString, int> ids;
    const auto idsOf = [&ids](const QString &text) {
        QList<int> seq;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            auto it = ids.find(line);
            if (it == ids.end())
                it = ids.insert(line, int(ids.size()));
            seq.append(*it);
        }
        return seq;
    };
    QList<int> a = idsOf(texts.a);
    QList<int> b = idsOf(texts.b);
    return { a, b };
}

qint64 procStatusKiB(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::atoll(line.c_str() + prefix.size());
    }
    return -1;
}

// The growth of the peak resident set over one run of the comparison, in MiB (-1 where unavailable).
// Each run is measured in a child process that starts from the same heap, so that memory one run
// freed cannot hide the next run's needs.
double peakGrowthMiB(const TextPair &texts)
{
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        malloc_trim(0); // pages the set-up freed are given back, so the run cannot reuse them unseen
        double growth = -1;
        if (std::FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear); // resets the peak to the current resident set
            std::fclose(clear);
            const qint64 before = procStatusKiB("VmRSS");
            {
                const TextDiffResult result = computeTextDiff(texts.a, texts.b);
                benchmark::DoNotOptimize(result.rows.size());
            }
            growth = (procStatusKiB("VmHWM") - before) / 1024.0;
        }
        const bool written = write(channel[1], &growth, sizeof growth) == ssize_t(sizeof growth);
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    double growth = -1;
    if (child < 0 || read(channel[0], &growth, sizeof growth) != ssize_t(sizeof growth))
        growth = -1;
    close(channel[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return growth;
}

void lcsSubject(benchmark::State &state)
{
    const auto [a, b] = internedIds(benchTexts());
    const QList<QPair<int, int>> pairs = lcsMatch(a, b);
    if (pairs != referenceLcsMatch(a, b)) {
        state.SkipWithError("pairs differ from the plain procedure");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(lcsMatch(a, b).size());
    state.counters["cells_M"] = double(a.size()) * double(b.size()) / 1e6;
    state.counters["pairs"] = double(pairs.size());
}

void lcsAnchor(benchmark::State &state)
{
    const auto [a, b] = internedIds(benchTexts());
    for (auto _ : state)
        benchmark::DoNotOptimize(referenceLcsMatch(a, b).size());
}

// Measured before any benchmark runs, while the heap holds no memory freed by earlier runs.
double textDiffPeakMiB = -1;
double largeTextDiffPeakMiB = -1;

void textDiffRuns(benchmark::State &state, const TextPair &texts, double peakMiB)
{
    state.counters["peak_growth_MiB"] = peakMiB;
    for (auto _ : state) {
        const TextDiffResult result = computeTextDiff(texts.a, texts.b);
        benchmark::DoNotOptimize(result.rows.size());
    }
    const TextDiffResult result = computeTextDiff(texts.a, texts.b);
    state.counters["changed"] = result.changed;
    state.counters["added"] = result.added;
    state.counters["removed"] = result.removed;
}

void textDiffSubject(benchmark::State &state)
{
    textDiffRuns(state, benchTexts(), textDiffPeakMiB);
}

void largeTextDiffSubject(benchmark::State &state)
{
    textDiffRuns(state, largeTexts(), largeTextDiffPeakMiB);
}

void gnuDiffRuns(benchmark::State &state, const TextPair &texts)
{
    QTemporaryDir dir;
    const QString pathA = dir.filePath(QStringLiteral("a.txt"));
    const QString pathB = dir.filePath(QStringLiteral("b.txt"));
    for (const auto &[path, text] : { std::pair { pathA, texts.a }, std::pair { pathB, texts.b } }) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0) {
            state.SkipWithError("cannot write the input files");
            return;
        }
    }
    const std::string command = "diff '" + QDir::toNativeSeparators(pathA).toStdString() + "' '"
        + QDir::toNativeSeparators(pathB).toStdString() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) == -1) {
            state.SkipWithError("cannot run diff");
            return;
        }
    }
}

void gnuDiffAnchor(benchmark::State &state)
{
    gnuDiffRuns(state, benchTexts());
}

void largeGnuDiffAnchor(benchmark::State &state)
{
    gnuDiffRuns(state, largeTexts());
}

// Runs a program to its end with its output thrown away; its wall time and peak resident set, or false.
bool runMeasured(const std::vector<std::string> &args, double &ms, double &peakMiB)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return false;
    ms = double(timer.nsecsElapsed()) / 1e6;
    peakMiB = double(usage.ru_maxrss) / 1024.0;
    // GNU diff ends with 1 when the files differ.
    return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

void exportTextDiffRuns(benchmark::State &state, bool subject)
{
    const QStringList pair = exportPair727MB();
    if (pair.isEmpty()) {
        state.SkipWithError("cannot make the export pair");
        return;
    }
    QTemporaryDir reports;
    std::vector<std::string> args;
    if (subject) {
        args = { QCoreApplication::applicationFilePath().toStdString(), "--textdiff", pair[0].toStdString(),
            pair[1].toStdString(), reports.path().toStdString() };
    } else {
        args = { QStandardPaths::findExecutable(QStringLiteral("diff")).toStdString(), pair[0].toStdString(),
            pair[1].toStdString() };
    }
    for (auto _ : state) {
        double ms = 0, peak = 0;
        if (!runMeasured(args, ms, peak)) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        state.counters["peak_MiB"] = peak;
    }
    state.counters["input_MB"] = double(QFileInfo(pair[0]).size() + QFileInfo(pair[1]).size()) / 1e6;
}

void exportTextDiffSubject(benchmark::State &state)
{
    exportTextDiffRuns(state, true);
}

void exportTextDiffAnchor(benchmark::State &state)
{
    exportTextDiffRuns(state, false);
}

// "--textdiff <a> <b> <report folder>": the worker's job in this process, as the compare tab starts it; its log
// lines, the result's counts and how it finished go to the standard error.
int textDiffChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DiffWorker worker;
    bool ok = false;
    QObject::connect(&worker, &DiffWorker::logLine, [](const QString &, int level, const QString &text) {
        std::fprintf(stderr, "log %d %s\n", level, text.toUtf8().constData());
    });
    QObject::connect(
        &worker, &DiffWorker::textCompareReady, [](const QString &, const QString &, const TextDiffResult &r) {
            std::fprintf(stderr, "result rows=%lld changed=%d\n", qlonglong(r.rows.size()), r.changed);
        });
    QObject::connect(&worker, &DiffWorker::finished, [&ok](const QString &, bool success, const QString &summary) {
        ok = success;
        std::fprintf(stderr, "finished %d %s\n", int(success), summary.toUtf8().constData());
    });
    worker.runTextDiff(
        QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    return ok ? 0 : 2;
}

} // namespace

BENCHMARK(hexScanSubject)->Name("hexscan_100MB/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(hexScanAnchor)->Name("hexscan_100MB/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(lcsSubject)->Name("lcs_15000_lines/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(lcsAnchor)->Name("lcs_15000_lines/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(textDiffSubject)->Name("textdiff_vs_gnu_diff/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(gnuDiffAnchor)->Name("textdiff_vs_gnu_diff/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(largeTextDiffSubject)->Name("textdiff_200k_vs_gnu_diff/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(largeGnuDiffAnchor)->Name("textdiff_200k_vs_gnu_diff/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--textdiff") == 0)
        return textDiffChild(argc, argv);
    QCoreApplication app(argc, argv);
    // "--make-pairs": makes both export pairs into XOM_BENCH_BIGFILES and prints their paths.
    if (argc == 2 && std::strcmp(argv[1], "--make-pairs") == 0) {
        const QStringList paths = exportPair727MB() + exportPairApart();
        std::printf("%s\n", paths.join(QLatin1Char('\n')).toUtf8().constData());
        return paths.size() == 4 ? 0 : 1;
    }
    if (!qEnvironmentVariableIsEmpty("XOM_BENCH_BIGFILES")) {
        benchmark::RegisterBenchmark("textdiff_export_727MB/subject", exportTextDiffSubject)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("textdiff_export_727MB/anchor", exportTextDiffAnchor)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchTexts();
    largeTexts();
    textDiffPeakMiB = peakGrowthMiB(benchTexts());
    largeTextDiffPeakMiB = peakGrowthMiB(largeTexts());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
