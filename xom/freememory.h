#pragma once

// Handing memory that finished jobs freed back to the system. Any thread; returns at once.

// The C library keeps the pages of freed blocks for later allocations, in one pool per thread that allocated them:
// after a job that held hundreds of MB in many blocks (a parsed document, a diff's rows), the process would stay that
// size for good. Returning them (glibc's malloc_trim) walks every free block of every pool while it holds that pool's
// lock, with a system call for each (about a second per 500 MB of scattered free blocks here, more on a busy
// machine), and every allocation of another thread that needs one of those pools waits behind it: the GUI thread's
// own pool among them.
//
// So a call only asks for it: the pages go back on a pool thread of QThreadPool's global instance, one trim at a
// time, the calls that come while one is pending answered by it, and only when the heap's resident pages have grown by
// at least trimWorthBytes since the last trim; smaller releases wait for later allocations or the next large release.
// QThreadPool::globalInstance()->waitForDone() waits for it. Where the C library has no such call (anything but glibc),
// nothing happens: there its allocator decides.
void returnFreeMemory();

// What must have been freed since the last trim for another to be worth its stall.
constexpr unsigned long long trimWorthBytes = 32ull << 20;

// Whether a trim is worth its stall, from the heap's resident bytes now and right after the last trim (or the fewest
// seen at a request since; 0 before the first): they have grown by trimWorthBytes. A release that left them as they
// were freed pages that later allocations took again, or too few to be worth a walk; one that grew them did not free
// the growth yet, and a trim is how to find out, after which the next one waits for another trimWorthBytes of growth,
// so live memory that grows costs at most one walk that finds nothing per step. 0 now (unknown) is worth it.
bool trimWorthIt(unsigned long long residentNow, unsigned long long residentAfterLastTrim);
