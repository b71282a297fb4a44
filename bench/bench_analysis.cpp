// The structure analyser next to a memchr scan for "CTNR", the hex listing next to xxd on the same bytes, the hex
// dump job's report over a range covering a whole file next to xxd writing the same bytes to a file (counter
// peak_growth_MiB: the job's peak resident set above its start), and the JSON export next to its own two library
// steps (SHA-1 of the bytes and serialising the produced object).
//
//   XOM_BENCH_INPUTS=<folder>   where the hex report's inputs and outputs go (the 700 MB case needs about 7 GB free)

#include "processmemory.h"

#include "diffworker.h"
#include "reportfiles.h"
#include "xomanalysis.h"

#include "xombuilder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// About 64 MB: 250,000 containers of skewed sizes (mean about 260 bytes) over 200 types, a string table.
const QByteArray &benchFile()
{
    // The lambda runs once, on the first call, so the analysis, hex dump and JSON benchmarks all
    // share one build. The fixed seed gives the same bytes on every run.
    static const QByteArray bytes = [] {
        QRandomGenerator rng(20261215);
        XomBuilder b;
        b.rootCount = 1;
        for (int i = 0; i < 30000; ++i)
            b.strings.append("s" + QByteArray::number(i) + "_name");
        constexpr int containers = 250000;
        constexpr int types = 200;
        for (int t = 0; t < types; ++t)
            b.addType("BenchType" + QByteArray::number(t), containers / types);
        b.containers.reserve(containers);
        for (int i = 0; i < containers; ++i) {
            const double u = rng.generateDouble();
            // Raising u to the seventh power skews sizes towards the small end. For example, u =
            // 0.5 gives 8 + int(15.56) = 23 bytes, and u = 1 gives the largest size, 2000. The
            // mean of u^7 is 1/8, so the mean size is about 8 + 249 = 257.
            const int size = 8 + int(1992 * u * u * u * u * u * u * u);
            QByteArray payload(size, '\0');
            for (char &c : payload)
                c = char(rng.bounded(256));
            // Every "CTNR" in the random payload gets its first byte lowered, so a payload never
            // holds the four bytes the anchor scan counts. The search resumes at the replaced
            // byte, which can no longer match, so the loop always moves forward.
            for (qsizetype at = payload.indexOf("CTNR"); at >= 0; at = payload.indexOf("CTNR", at))
                payload[at] = 'c';
            b.addContainer(payload, i != 0, quint8(i % 3), quint16(i));
        }
        b.tail = QByteArray(3000, '\x11');
        return b.build();
    }();
    return bytes;
}

void analyseSubject(benchmark::State &state)
{
    const QByteArray &bytes = benchFile();
    for (auto _ : state) {
        const XomAnalysis a = analyseXom(bytes);
        benchmark::DoNotOptimize(a.containers.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void analyseAnchor(benchmark::State &state)
{
    const QByteArray &bytes = benchFile();
    const char *data = bytes.constData();
    const size_t size = size_t(bytes.size());
    for (auto _ : state) {
        size_t found = 0;
        size_t pos = 0;
        // The loop keeps pos + 4 <= size, and memchr gets a length of size - 3 - pos, so any 'C'
        // it finds has four readable bytes for memcmp. For example, with size 10 and pos 0 it
        // searches positions 0 to 6.
        while (pos + 4 <= size) {
            const void *hit = std::memchr(data + pos, 'C', size - 3 - pos);
            if (!hit)
                break;
            pos = size_t(static_cast<const char *>(hit) - data);
            if (std::memcmp(data + pos, "CTNR", 4) == 0)
                ++found;
            // Stepping past the hit stops memchr from finding the same 'C' again.
            ++pos;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

const QByteArray &dumpBytes()
{
    // These are the first 8 MiB (8,388,608 bytes) of the analysis file, kept in a static so the
    // xxd anchor writes the same bytes the subject formats.
    static const QByteArray bytes = benchFile().left(8 * 1024 * 1024);
    return bytes;
}

void hexDumpSubject(benchmark::State &state)
{
    const QByteArray &bytes = dumpBytes();
    for (auto _ : state) {
        const QString text = hexDump(bytes.constData(), bytes.size(), 0);
        benchmark::DoNotOptimize(text.size());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void hexDumpAnchor(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("dump.bin");
    if (!writeFile(path, dumpBytes())) {
        state.SkipWithError("cannot write the input");
        return;
    }
    // Sending the output to /dev/null times xxd's reading and formatting, plus the shell and
    // process start-up, without a disk write.
    const QByteArray command = "xxd " + path.toLocal8Bit() + " > /dev/null";
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.constData()) != 0) {
            state.SkipWithError("xxd failed");
            return;
        }
        // This benchmark is registered with UseManualTime, so only this timer's span counts as the
        // iteration.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.SetBytesProcessed(state.iterations() * dumpBytes().size());
}

void jsonExportSubject(benchmark::State &state)
{
    const QByteArray &bytes = benchFile();
    for (auto _ : state) {
        const XomAnalysis a = analyseXom(bytes);
        const QByteArray json = QJsonDocument(analysisToJson("bench.xom", bytes, a)).toJson(QJsonDocument::Indented);
        benchmark::DoNotOptimize(json.size());
    }
}

void jsonExportAnchor(benchmark::State &state)
{
    const QByteArray &bytes = benchFile();
    // The analysis and the object are built before the loop, so each iteration times only the
    // SHA-1 and the indented serialisation.
    const QJsonObject object = analysisToJson("bench.xom", bytes, analyseXom(bytes));
    for (auto _ : state) {
        const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
        const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Indented);
        benchmark::DoNotOptimize(sha.size() + json.size());
    }
}

QTemporaryDir &reportInputs()
{
    // The static directory is created once, so every input file and report folder lands in one
    // place. QTemporaryDir replaces the XXXXXX with a unique name and removes the folder when the
    // program ends.
    static QTemporaryDir dir(
        qEnvironmentVariable("XOM_BENCH_INPUTS", QDir::tempPath()) + QStringLiteral("/bench_analysis-XXXXXX"));
    return dir;
}

// A file of `mb` million seeded bytes, written in pieces so it is never held whole.
QString bytesFile(int mb)
{
    const QString path = reportInputs().filePath(QStringLiteral("bytes_%1MB.bin").arg(mb));
    // A file already at this path is returned as it stands. This lets the subject and the anchor
    // of one size share a single input.
    if (QFileInfo::exists(path))
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QRandomGenerator rng(3103);
    // Each piece is 1,000,000 bytes, which fillRange fills exactly with 250,000 quint32 values.
    // The generator restarts from seed 3103 for each file, so the 60 MB file matches the start of
    // the 700 MB one.
    QByteArray piece(1000000, '\0');
    for (int m = 0; m < mb; ++m) {
        rng.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / 4);
        // On a short write the caller gets an empty path and skips the benchmark.
        if (file.write(piece) != piece.size())
            return QString();
    }
    return path;
}

// The hex dump job over the range 0 to the file's end, to its report file, run on this thread.
void hexReportSubject(benchmark::State &state, int mb)
{
    const QString input = bytesFile(mb);
    if (input.isEmpty()) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const QString reports = reportInputs().filePath(QStringLiteral("hexreports"));
    DiffWorker worker;
    bool succeeded = false;
    // The job runs on this thread, so finished arrives during runHexDump and sets succeeded before
    // the check below.
    QObject::connect(
        &worker, &DiffWorker::finished, [&](const QString &, bool ok, const QString &) { succeeded = ok; });
    double peakGrowthMiB = 0;
    for (auto _ : state) {
        // The peak is reset before the start reading, so the growth covers only this iteration.
        // The counter keeps the largest growth across iterations.
        resetPeakResident();
        const qint64 startKiB = residentKiB();
        QElapsedTimer timer;
        timer.start();
        worker.runHexDump(input, 3, 0, 0, quint64(QFileInfo(input).size()), reports, false);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        peakGrowthMiB = std::max(peakGrowthMiB, double(peakResidentKiB() - startKiB) / 1024.0);
        if (!succeeded) {
            state.SkipWithError("the job failed");
            return;
        }
        // Removing the reports is left out of the timing, and each iteration writes into a folder
        // without earlier reports.
        state.PauseTiming();
        QDir(reports).removeRecursively();
        state.ResumeTiming();
    }
    state.counters["peak_growth_MiB"] = peakGrowthMiB;
    state.SetBytesProcessed(state.iterations() * QFileInfo(input).size());
}

void hexReportAnchor(benchmark::State &state, int mb)
{
    const QString input = bytesFile(mb);
    if (input.isEmpty()) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const QString output = reportInputs().filePath(QStringLiteral("xxd.txt"));
    const QByteArray command = "xxd " + input.toLocal8Bit() + " > " + output.toLocal8Bit();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.constData()) != 0) {
            state.SkipWithError("xxd failed");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // The output is removed after the time is recorded, so manual time excludes the deletion.
        // Only one output file is ever on disk.
        QFile::remove(output);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(input).size());
}

} // namespace

// The iteration counts are fixed because each run reads and writes files of hundreds of megabytes.
// Manual time counts only each job or xxd call.
BENCHMARK_CAPTURE(hexReportSubject, 60, 60)
    ->Name("hexreport_range_60MB/subject")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(hexReportAnchor, 60, 60)
    ->Name("hexreport_range_60MB/anchor")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(hexReportSubject, 700, 700)
    ->Name("hexreport_range_700MB/subject")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(hexReportAnchor, 700, 700)
    ->Name("hexreport_range_700MB/anchor")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(analyseSubject)->Name("analyse/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(analyseAnchor)->Name("analyse/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(hexDumpSubject)->Name("hexdump-8MiB/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(hexDumpAnchor)->Name("hexdump-8MiB/anchor")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(jsonExportSubject)->Name("json-export/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(jsonExportAnchor)->Name("json-export/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The hex dump job is a QObject with signals.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
