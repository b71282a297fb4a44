// exportXml of the 64 MB / 250,000-container file with schema-laid-out payloads, beside pugixml
// parsing the document it wrote; a child process measures the export's peak memory.

#include "schemapayloads.h"

#include "exporter.h"
#include "filebytes.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Collection sizes aim at this many bytes per payload; with the types that end early this gives
// about 64 MB over 250,000 containers.
constexpr int kAverageTarget = 680;

struct Fixture
{
    QTemporaryDir dir;
    std::string xomPath;
    std::string xmlPath;
    std::vector<uint8_t> xom;
    std::vector<uint8_t> xml;
    XomFile model;
};

Fixture &fixture()
{
    static Fixture f = [] {
        Fixture f;
        XomSchema schema;
        schema.load(":/XOMSCHM.dat");
        f.xom = schemaLaidOutFile(schema, 1, 250000, 20000, kAverageTarget).bytes();
        f.xomPath = (f.dir.path() + "/bench.xom").toStdString();
        f.xmlPath = (f.dir.path() + "/bench.xml").toStdString();
        writeFileBytes(f.xomPath, f.xom);
        f.model.loadFromBytes(f.xom);
        XomFile copy = f.model;
        exportXml(copy, ":/XOMSCHM.dat", f.xmlPath, {}, {});
        readFileBytes(f.xmlPath, f.xml);
        return f;
    }();
    return f;
}

// The high-water mark of this process's resident memory in KiB. getrusage's maximum would carry
// the parent's size over fork and exec; VmHWM starts afresh with the new image.
long peakRssKiB()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

// In a fresh process: load the file, export it, print the peak RSS in KiB.
int measurePeak(const char *xomPath, const char *xmlPath)
{
    XomFile file;
    if (!file.load(xomPath) || !exportXml(file, ":/XOMSCHM.dat", xmlPath, {}, {}))
        return 1;
    std::printf("%ld\n", peakRssKiB());
    return 0;
}

void exportSubject(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        for (XomContainer &c : f.model.containers)
            c.id.clear();
        // Replacing the document the fixture wrote would charge the export for freeing that file's blocks.
        std::filesystem::remove(f.xmlPath);
        state.ResumeTiming();
        benchmark::DoNotOptimize(exportXml(f.model, ":/XOMSCHM.dat", f.xmlPath, {}, {}));
    }
    state.counters["input_MB"] = double(f.xom.size()) / 1e6;
    state.counters["xml_MB"] = double(f.xml.size()) / 1e6;
    state.counters["containers"] = double(f.model.containers.size() - 1);

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        { "--peak-memory", QString::fromStdString(f.xomPath), QString::fromStdString(f.xmlPath + ".peak") });
    if (child.waitForFinished(600000) && child.exitCode() == 0) {
        const double peak = child.readAllStandardOutput().trimmed().toDouble() * 1024.0;
        state.counters["peak_x_input"] = peak / double(f.xom.size());
    }
}

void parseAnchor(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(f.xml.data(), f.xml.size()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak-memory") == 0)
        return measurePeak(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    benchmark::RegisterBenchmark("export64MB/subject", exportSubject)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("export64MB/anchor", parseAnchor)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
