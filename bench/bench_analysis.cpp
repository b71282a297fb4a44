// The structure analyser next to a memchr scan for "CTNR", the hex listing next to xxd on the same bytes, and the
// JSON export next to its own two library steps (SHA-1 of the bytes and serialising the produced object).

#include "reportfiles.h"
#include "xomanalysis.h"

#include "xombuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

// About 64 MB: 250,000 containers of skewed sizes (mean about 260 bytes) over 200 types, a string table.
const QByteArray &benchFile()
{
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
            const int size = 8 + int(1992 * u * u * u * u * u * u * u);
            QByteArray payload(size, '\0');
            for (char &c : payload)
                c = char(rng.bounded(256));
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
        while (pos + 4 <= size) {
            const void *hit = std::memchr(data + pos, 'C', size - 3 - pos);
            if (!hit)
                break;
            pos = size_t(static_cast<const char *>(hit) - data);
            if (std::memcmp(data + pos, "CTNR", 4) == 0)
                ++found;
            ++pos;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

const QByteArray &dumpBytes()
{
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
    const QByteArray command = "xxd " + path.toLocal8Bit() + " > /dev/null";
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (std::system(command.constData()) != 0) {
            state.SkipWithError("xxd failed");
            return;
        }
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
    const QJsonObject object = analysisToJson("bench.xom", bytes, analyseXom(bytes));
    for (auto _ : state) {
        const QByteArray sha = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
        const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Indented);
        benchmark::DoNotOptimize(sha.size() + json.size());
    }
}

} // namespace

BENCHMARK(analyseSubject)->Name("analyse/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(analyseAnchor)->Name("analyse/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(hexDumpSubject)->Name("hexdump-8MiB/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(hexDumpAnchor)->Name("hexdump-8MiB/anchor")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(jsonExportSubject)->Name("json-export/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(jsonExportAnchor)->Name("json-export/anchor")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
