// XomFile::load and XomFile::save on a generated 64 MB file, each beside the plain whole-file routine on the
// same bytes, plus the peak heap of a load beside the peak heap of reading the file.

#include "coldrun.h"
#include "xombuilder.h"

#include "filebytes.h"
#include "xomfile.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <new>
#include <random>
#include <string>
#include <unistd.h>

// Live and peak bytes handed out by operator new; the model allocates everything it holds through it.
namespace {
std::atomic<size_t> liveBytes { 0 };
std::atomic<size_t> peakBytes { 0 };

void *tracked(size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    const size_t now = liveBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    size_t peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) { }
    return p;
}

void untracked(void *p) noexcept
{
    if (!p)
        return;
    liveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
} // namespace

void *operator new(size_t size)
{
    return tracked(size);
}
void *operator new[](size_t size)
{
    return tracked(size);
}
void operator delete(void *p) noexcept
{
    untracked(p);
}
void operator delete[](void *p) noexcept
{
    untracked(p);
}
void operator delete(void *p, size_t) noexcept
{
    untracked(p);
}
void operator delete[](void *p, size_t) noexcept
{
    untracked(p);
}

namespace {

constexpr int kContainers = 250000;
constexpr int kStrings = 20000;
constexpr int kTypes = 40;

// The generated file on disk, written once per process.
struct Fixture
{
    std::string path;
    std::string outPath;
    std::vector<uint8_t> bytes;

    Fixture()
    {
        std::mt19937 rng(20261215);
        XomBuilder b;
        b.rootCount = 1;
        b.strings.reserve(kStrings);
        b.strings.append(QByteArray());
        std::uniform_int_distribution<int> letter('a', 'z');
        std::uniform_int_distribution<int> length(4, 32);
        for (int i = 1; i < kStrings; ++i) {
            QByteArray s = "s" + QByteArray::number(i) + '_';
            for (int n = length(rng); n > 0; --n)
                s += char(letter(rng));
            b.strings.append(s);
        }
        // Containers spread unevenly over the types; payload sizes 8..2000 skewed towards small ones
        // (mean about 260 bytes), so 250,000 of them make about 64 MB.
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        int left = kContainers;
        for (int t = 0; t < kTypes; ++t) {
            const int count = t == kTypes - 1 ? left : std::min(left, int(unit(rng) * 2.0 * kContainers / kTypes));
            b.addType("BenchType" + QByteArray::number(t), count);
            left -= count;
        }
        std::uniform_int_distribution<int> byte(0, 255);
        b.containers.reserve(kContainers);
        for (int i = 0; i < kContainers; ++i) {
            double u = unit(rng);
            const int size = 8 + int(1992 * u * u * u * u * u * u * u);
            QByteArray payload(size, '\0');
            for (int k = 0; k < size; ++k)
                payload[k] = char(byte(rng));
            // A payload ends at the first "CTNR", so none may hold one.
            for (qsizetype at = payload.indexOf("CTNR"); at >= 0; at = payload.indexOf("CTNR", at))
                payload[at] = 'c';
            // Only the first container can go without a header: every later one starts where its
            // predecessor's payload stopped, which is at a "CTNR".
            b.addContainer(payload, i != 0, quint8(i % 3), quint16(i));
        }
        bytes = b.bytes();

        const auto dir = std::filesystem::temp_directory_path();
        const std::string stem = "bench_xomfile_" + std::to_string(::getpid());
        path = (dir / (stem + ".xom")).string();
        outPath = (dir / (stem + "_out.xom")).string();
        if (!writeFileBytes(path, bytes))
            std::abort();
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        std::filesystem::remove(outPath, ec);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void setBytes(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture().bytes.size()));
    state.counters["file_MB"] = double(fixture().bytes.size()) / 1e6;
}

void loadSubject(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        XomFile file;
        if (!file.load(f.path))
            state.SkipWithError(file.lastError().c_str());
        benchmark::DoNotOptimize(file.containers.data());
    }
    setBytes(state);
}

void loadAnchor(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        if (!readFileBytes(f.path, bytes))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    setBytes(state);
}

void saveSubject(benchmark::State &state)
{
    const Fixture &f = fixture();
    XomFile file;
    if (!file.load(f.path)) {
        state.SkipWithError(file.lastError().c_str());
        return;
    }
    for (auto _ : state)
        if (!file.save(f.outPath))
            state.SkipWithError(file.lastError().c_str());
    setBytes(state);
}

void saveAnchor(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state)
        if (!writeFileBytes(f.outPath, f.bytes))
            state.SkipWithError("write failed");
    setBytes(state);
}

// Reported as manual time so that bench/run.sh pairs the two peaks like timings: one "millisecond" stands for
// one MiB of peak heap above what was live before the call. The counter x_file gives the peak over the file size.
template <typename Call> void reportPeak(benchmark::State &state, Call call)
{
    const double fileSize = double(fixture().bytes.size());
    double peak = 0;
    for (auto _ : state) {
        const size_t before = liveBytes.load();
        peakBytes.store(before);
        call();
        peak = double(peakBytes.load() - before);
        state.SetIterationTime(peak / double(1 << 20) / 1000.0);
    }
    state.counters["peak_MiB"] = peak / double(1 << 20);
    state.counters["x_file"] = peak / fileSize;
}

void loadPeakSubject(benchmark::State &state)
{
    reportPeak(state, [] {
        XomFile file;
        file.load(fixture().path);
    });
}

void loadPeakAnchor(benchmark::State &state)
{
    reportPeak(state, [] {
        std::vector<uint8_t> bytes;
        readFileBytes(fixture().path, bytes);
    });
}

// In a fresh process: one load or one read of the file, printed as milliseconds and minor page faults.
int coldRun(const char *what, const char *path)
{
    return reportColdRun([&] {
        if (std::strcmp(what, "load") == 0) {
            XomFile file;
            return file.load(path);
        }
        std::vector<uint8_t> bytes;
        return readFileBytes(path, bytes);
    });
}

void loadColdSubject(benchmark::State &state)
{
    runColdChild(state, "load", fixture().path);
}

void loadColdAnchor(benchmark::State &state)
{
    runColdChild(state, "read", fixture().path);
}

} // namespace

BENCHMARK(loadColdSubject)->Name("load_cold/subject")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(loadColdAnchor)->Name("load_cold/anchor")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(loadSubject)->Name("load/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(loadAnchor)->Name("load/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(saveSubject)->Name("save/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(saveAnchor)->Name("save/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(loadPeakSubject)
    ->Name("load-peak-heap/subject")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(loadPeakAnchor)->Name("load-peak-heap/anchor")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--cold") == 0)
        return coldRun(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
