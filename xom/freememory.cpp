#include "freememory.h"

// Any C library header defines __GLIBC__ where glibc is the C library.
#include <cstdlib>

#ifdef __GLIBC__
#include <QThreadPool>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#endif

#ifdef __GLIBC__
namespace {

// Whether a trim has been asked for that has not started yet.
std::atomic<bool> trimPending { false };
// Held by the one trim that runs.
std::mutex trimming;
// The anonymous resident set right after the last trim, or the smallest seen at a request since; guarded by
// trimming.
unsigned long long residentAfterTrim = 0;

// The anonymous part of the resident set (the heap's pages, not the program's files, whose pages the system may take
// back at any time) in bytes, read without any lock of the allocator (its own statistics walk every free block under
// the pools' locks); 0 where it cannot be read.
unsigned long long residentBytes()
{
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long pages = 0;
    unsigned long long resident = 0;
    unsigned long long shared = 0;
    const bool read = std::fscanf(statm, "%llu %llu %llu", &pages, &resident, &shared) == 3 && resident > shared;
    std::fclose(statm);
    return read ? (resident - shared) * (unsigned long long)(sysconf(_SC_PAGESIZE)) : 0;
}

void trimIfWorthIt()
{
    const std::lock_guard<std::mutex> lock(trimming);
    trimPending.store(false);
    const unsigned long long before = residentBytes();
    if (!trimWorthIt(before, residentAfterTrim)) {
        residentAfterTrim = std::min(residentAfterTrim, before);
        return;
    }
    malloc_trim(0);
    residentAfterTrim = residentBytes();
}

} // namespace
#endif

bool trimWorthIt(unsigned long long residentNow, unsigned long long residentAfterLastTrim)
{
    // Unknown counts as worth it: the trim is then what it always was.
    return residentNow == 0 || residentNow >= residentAfterLastTrim + trimWorthBytes;
}

void returnFreeMemory()
{
#ifdef __GLIBC__
    if (trimPending.exchange(true))
        return;
    try {
        QThreadPool::globalInstance()->start(trimIfWorthIt);
    } catch (...) {
        // Not even the request could be queued (no memory for it): the next call asks again.
        trimPending.store(false);
    }
#endif
}
