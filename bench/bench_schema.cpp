#include "xomschema.h"

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

// Loading the built-in schema against pugixml parsing the same text: the walk that builds the
// registry should cost little next to the parse every job pays anyway.

namespace {

void loadBuiltin_subject(benchmark::State &state)
{
    builtinSchemaText();
    for (auto _ : state) {
        XomSchema schema;
        const bool loaded = schema.load(":/XOMSCHM.dat");
        benchmark::DoNotOptimize(loaded);
        benchmark::DoNotOptimize(schema.find("XDataBank"));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(builtinSchemaText().size()));
}

void loadBuiltin_anchor(benchmark::State &state)
{
    const std::string &text = builtinSchemaText();
    for (auto _ : state) {
        pugi::xml_document document;
        const pugi::xml_parse_result result = document.load_string(text.c_str());
        benchmark::DoNotOptimize(result.status);
        benchmark::DoNotOptimize(document.first_child());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

} // namespace

BENCHMARK(loadBuiltin_subject)->Name("schema_load_builtin/subject")->Unit(benchmark::kMicrosecond);
BENCHMARK(loadBuiltin_anchor)->Name("schema_load_builtin/anchor")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
