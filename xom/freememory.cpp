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
// Held by the one trim that runs; guards freeAfterTrim.
std::mutex trimming;
// The resident set right after the last trim, or the smallest seen at a request since; guarded by trimming.
unsigned long long residentAfterTrim = 0;

// The resident set in bytes, read without any lock of the allocator (its own statistics walk every free block under
// the pools' locks); 0 where it cannot be read.
unsigned long long residentBytes()
{
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    unsigned long long pages = 0;
    unsigned long long resident = 0;
    const bool read = std::fscanf(statm, "%llu %llu", &pages, &resident) == 2;
    std::fclose(statm);
    return read ? resident * (unsigned long long)(sysconf(_SC_PAGESIZE)) : 0;
}

// A release that left the resident set as it was after the last trim freed pages that later allocations took again,
// or too few to be worth a walk. One that grew it did not free the growth yet; a trim is how to find out, and the
// next trim then waits for another trimWorthBytes of growth, so live memory that grew costs at most one useless walk
// per step.
void trimIfWorthIt()
{
    const std::lock_guard<std::mutex> lock(trimming);
    trimPending.store(false);
    const unsigned long long before = residentBytes();
    if (before != 0 && before < residentAfterTrim + trimWorthBytes) {
        residentAfterTrim = std::min(residentAfterTrim, before);
        return;
    }
    malloc_trim(0);
    residentAfterTrim = residentBytes();
}

} // namespace
#endif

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
