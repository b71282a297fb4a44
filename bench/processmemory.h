#pragma once

// This process's memory as the kernel counts it, for the benchmarks' memory figures. Linux only, as the benchmarks
// are; every reader gives 0 where it cannot read.

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

// The resident set now.
inline qint64 residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    qint64 size = 0;
    qint64 resident = 0;
    if (!(statm >> size >> resident))
        return 0;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The kernel's peak of the resident set since the last resetPeakResident.
inline qint64 peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atoll(line.c_str() + 6);
    }
    return 0;
}

// Starts the peak afresh at the resident set now.
inline void resetPeakResident()
{
    if (std::FILE *clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}
