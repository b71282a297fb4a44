#pragma once

// A single cold run in a fresh child process of the same benchmark program, so that no heap an earlier iteration
// left behind helps; the child prints its milliseconds and minor page faults. POSIX only, as the benchmarks are.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

// Starts "<this program> --cold <what> <input>" and reports its time and page faults as the iteration.
inline void runColdChild(benchmark::State &state, const char *what, const std::string &input)
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        state.SkipWithError("no executable path");
        return;
    }
    exe[n] = 0;
    const std::string line = std::string(exe) + " --cold " + what + " " + input;
    for (auto _ : state) {
        FILE *child = ::popen(line.c_str(), "r");
        double ms = 0;
        long faults = 0;
        if (!child || std::fscanf(child, "%lf %ld", &ms, &faults) != 2)
            state.SkipWithError("cold run failed");
        if (child)
            ::pclose(child);
        state.SetIterationTime(ms / 1000.0);
        state.counters["page_faults"] = double(faults);
    }
}

// The child's side: runs the work once and prints its milliseconds and minor page faults; the exit code says
// whether the work succeeded.
template <typename Work> int reportColdRun(Work work)
{
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    std::printf("%f %ld\n", ms, after.ru_minflt - before.ru_minflt);
    return ok ? 0 : 1;
}
