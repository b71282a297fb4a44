// importXml of the exported 64 MB / 250,000-container file beside pugixml reading and parsing the same document,
// and importXml + XomFile::save of that document without any RawData (every payload rebuilt).

#include "coldrun.h"
#include "schemapayloads.h"

#include "exporter.h"
#include "filebytes.h"
#include "importer.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The export benchmark's file: about 64 MB over 250,000 containers.
constexpr int kAverageTarget = 680;

struct Fixture
{
    QTemporaryDir dir;
    std::string xmlPath;
    std::string rebuildPath;
    std::string outPath;
    std::vector<uint8_t> xom;
    std::vector<uint8_t> resaved; // the file as XomFile::load and save reproduce it
    std::vector<uint8_t> xml;
    size_t rebuildSize = 0;
};

// Drops every RawData element (each on a line of its own in the exported document).
std::vector<uint8_t> withoutRawData(const std::vector<uint8_t> &xml)
{
    std::vector<uint8_t> out;
    out.reserve(xml.size());
    size_t at = 0;
    while (at < xml.size()) {
        const uint8_t *start = xml.data() + at;
        const void *nl = std::memchr(start, '\n', xml.size() - at);
        const size_t end = nl ? size_t(static_cast<const uint8_t *>(nl) - xml.data()) + 1 : xml.size();
        size_t first = at;
        while (first < end && xml[first] == '\t')
            ++first;
        if (!(end - first > 8 && std::memcmp(xml.data() + first, "<RawData", 8) == 0))
            out.insert(out.end(), xml.begin() + long(at), xml.begin() + long(end));
        at = end;
    }
    return out;
}

Fixture &fixture()
{
    static Fixture f = [] {
        Fixture f;
        XomSchema schema;
        schema.load(":/XOMSCHM.dat");
        // same_as_resave can read 1 only for a file the import reproduces: the importer replaces
        // RootCount by its own count of root containers, and load cuts a type name that fills all 32 bytes.
        f.xom = reproducibleByImport(schemaLaidOutFile(schema, 1, 250000, 20000, kAverageTarget)).bytes();
        f.xmlPath = (f.dir.path() + "/bench.xml").toStdString();
        f.rebuildPath = (f.dir.path() + "/rebuild.xml").toStdString();
        f.outPath = (f.dir.path() + "/out.xom").toStdString();
        XomFile model;
        model.loadFromBytes(f.xom);
        XomFile copy = model;
        copy.buildBytes(f.resaved);
        exportXml(model, ":/XOMSCHM.dat", f.xmlPath, {}, {});
        readFileBytes(f.xmlPath, f.xml);
        const std::vector<uint8_t> rebuild = withoutRawData(f.xml);
        f.rebuildSize = rebuild.size();
        writeFileBytes(f.rebuildPath, rebuild);
        return f;
    }();
    return f;
}

// Each timed iteration starts from a heap with no free pages left resident: glibc keeps the freed
// DOM of an iteration mapped whenever a small block sits above it, so without this one case runs on
// the pages the previous one faulted in and the other faults them afresh, and the ratio says which
// ran first. Subject and anchor alike; the minor page faults of each iteration are reported.
class EqualStart
{
public:
    // trim false: the warm case, where each iteration runs on the heap the previous one left, as a second
    // import in the same program does.
    explicit EqualStart(benchmark::State &state, bool trim = true)
        : state(state)
        , trim(trim)
    { }
    ~EqualStart()
    {
        if (state.iterations() > 0)
            state.counters["page_faults"] = double(faults) / double(state.iterations());
    }

    void begin()
    {
        state.PauseTiming();
#if defined(__GLIBC__)
        if (trim)
            malloc_trim(0);
#endif
        started = minorFaults();
        state.ResumeTiming();
    }
    void end()
    {
        state.PauseTiming();
        faults += minorFaults() - started;
        state.ResumeTiming();
    }

private:
    static long minorFaults()
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }

    benchmark::State &state;
    bool trim = true;
    long started = 0;
    long faults = 0;
};

void importSubject(benchmark::State &state, bool trim)
{
    Fixture &f = fixture();
    bool same = false;
    EqualStart start(state, trim);
    if (!trim) {
        XomFile file;
        importXml(file, ":/XOMSCHM.dat", f.xmlPath, {}, {});
    }
    for (auto _ : state) {
        start.begin();
        XomFile file;
        benchmark::DoNotOptimize(importXml(file, ":/XOMSCHM.dat", f.xmlPath, {}, {}));
        state.PauseTiming();
        std::vector<uint8_t> out;
        same = file.buildBytes(out) && out == f.resaved;
        state.ResumeTiming();
        file = XomFile(); // released inside the timed part, as the anchor's document is
        start.end();
    }
    state.counters["xml_MB"] = double(f.xml.size()) / 1e6;
    state.counters["input_MB"] = double(f.xom.size()) / 1e6;
    // 1 when import and save give the bytes that load and save give.
    state.counters["same_as_resave"] = same ? 1 : 0;
    state.counters["same_as_input"] = f.resaved == f.xom ? 1 : 0;
}

// pugixml alone reading and parsing the same file with its default options: the parse the import is held to.
void parseWith(benchmark::State &state, bool trim, unsigned int options)
{
    Fixture &f = fixture();
    EqualStart start(state, trim);
    if (!trim) {
        pugi::xml_document doc;
        doc.load_file(f.xmlPath.c_str(), options);
    }
    for (auto _ : state) {
        start.begin();
        {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_file(f.xmlPath.c_str(), options));
        }
        start.end();
    }
}

void parseAnchor(benchmark::State &state, bool trim)
{
    parseWith(state, trim, pugi::parse_default);
}

// The parse as importXml asks for it (each element's first text kept in the element, a smaller tree), so that the
// import's own work beside the parse shows apart from what the smaller tree saves.
void sameParseAnchor(benchmark::State &state)
{
    parseWith(state, true, pugi::parse_default | pugi::parse_embed_pcdata);
}

// The same parse from a buffer already in memory, for comparison with the export benchmark's anchor.
void memoryParse(benchmark::State &state)
{
    Fixture &f = fixture();
    EqualStart start(state);
    for (auto _ : state) {
        start.begin();
        {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_buffer(f.xml.data(), f.xml.size()));
        }
        start.end();
    }
}

void rebuildSubject(benchmark::State &state)
{
    Fixture &f = fixture();
    EqualStart start(state);
    for (auto _ : state) {
        start.begin();
        {
            XomFile file;
            benchmark::DoNotOptimize(importXml(file, ":/XOMSCHM.dat", f.rebuildPath, {}, {}));
            benchmark::DoNotOptimize(file.save(f.outPath));
        }
        start.end();
    }
    state.counters["xml_MB"] = double(f.rebuildSize) / 1e6;
}

// In a fresh process: one import or one pugixml parse of the file, printed as milliseconds and
// minor page faults.
int coldRun(const char *what, const char *path)
{
    return reportColdRun([&] {
        if (std::strcmp(what, "import") == 0) {
            XomFile file;
            return importXml(file, ":/XOMSCHM.dat", path, {}, {});
        }
        pugi::xml_document doc;
        return static_cast<bool>(doc.load_file(path));
    });
}

void importColdSubject(benchmark::State &state)
{
    runColdChild(state, "import", fixture().xmlPath);
}

void importColdAnchor(benchmark::State &state)
{
    runColdChild(state, "parse", fixture().xmlPath);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--cold") == 0)
        return coldRun(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    // Leaves the generated documents in a folder, for a profiler run of "--cold import <file>".
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        const std::string folder = argv[2];
        std::vector<uint8_t> rebuild;
        readFileBytes(fixture().rebuildPath, rebuild);
        return writeFileBytes(folder + "/bench.xml", fixture().xml) && writeFileBytes(folder + "/rebuild.xml", rebuild)
            ? 0
            : 1;
    }
    benchmark::RegisterBenchmark("import_cold/subject", importColdSubject)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("import_cold/anchor", importColdAnchor)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("import64MB/subject", importSubject, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("import64MB/anchor", parseAnchor, true)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("import64MB_sameparse/subject", importSubject, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("import64MB_sameparse/anchor", sameParseAnchor)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    // The second call in one program: each case first runs once untimed on its own and is then timed on the heap
    // that run left behind.
    benchmark::RegisterBenchmark("import64MB_warm/subject", importSubject, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("import64MB_warm/anchor", parseAnchor, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("import64MB_memory/subject", importSubject, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("import64MB_memory/anchor", memoryParse)->Unit(benchmark::kMillisecond)->Iterations(1);
    // The rebuild is held to the parse of the full exported document, as the import is.
    benchmark::RegisterBenchmark("rebuild64MB/subject", rebuildSubject)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("rebuild64MB/anchor", parseAnchor, true)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
