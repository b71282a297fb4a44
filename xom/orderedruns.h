#pragma once

// Runs of work made on worker threads and handed on one by one, in their order, on the calling
// thread: for output that is made in pieces at once but must come out in sequence.

#include <cstddef>
#include <functional>

// How many runs are held at once for the given number of worker threads: one being made by each
// worker, the one being handed on, and the next one waiting.
constexpr size_t orderedRunSlots(unsigned threads)
{
    return size_t(threads) + 2;
}

// Makes runs 0 to runCount - 1 with make(slot, run), on up to `threads` worker threads, and calls
// handOn(slot, run) for each on the calling thread, in run order. Run r goes into slot
// r % orderedRunSlots(threads), whose content the caller keeps; a slot takes its next run only
// after handOn has returned for the one before. When no thread can be started, the calling thread
// makes each run itself just before handing it on. What make throws is kept in its slot and thrown
// again on the calling thread when that run's turn comes; whatever ends the call (that, or a throw
// of handOn), every worker is stopped and joined before it returns.
void makeRunsInOrder(size_t runCount, unsigned threads, const std::function<void(size_t slot, size_t run)> &make,
    const std::function<void(size_t slot, size_t run)> &handOn);
