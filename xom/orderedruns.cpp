#include "orderedruns.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

void makeRunsInOrder(size_t runCount, unsigned threads, const std::function<void(size_t slot, size_t run)> &make,
    const std::function<void(size_t slot, size_t run)> &handOn)
{
    // Slot k takes runs k, k + slots, ... so that no more than slots runs are held at once. The
    // worker with a slot's next run waits on its freed; this thread waits on ready.
    struct Slot
    {
        size_t run = 0;
        bool ready = false;
        std::exception_ptr error;
        std::condition_variable freed;
    };
    std::vector<Slot> slots(orderedRunSlots(threads));
    for (size_t k = 0; k < slots.size(); ++k)
        slots[k].run = k;
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<size_t> nextRun { 0 };
    bool stop = false;

    // Whatever a run throws is kept in its slot and thrown again by this thread in its turn.
    const auto makeRun = [&make, &slots](size_t run) {
        const size_t k = run % slots.size();
        try {
            make(k, run);
        } catch (...) {
            slots[k].error = std::current_exception();
        }
    };
    const auto work = [&]() {
        for (;;) {
            const size_t run = nextRun.fetch_add(1);
            if (run >= runCount)
                return;
            Slot &slot = slots[run % slots.size()];
            {
                std::unique_lock<std::mutex> lock(mutex);
                slot.freed.wait(lock, [&] { return stop || slot.run == run; });
                if (stop)
                    return;
            }
            makeRun(run);
            {
                std::lock_guard<std::mutex> lock(mutex);
                slot.ready = true;
            }
            ready.notify_one();
        }
    };

    // However this ends, the workers are stopped and joined before the slots and the caller's state go.
    struct Workers
    {
        std::vector<std::thread> threads;
        std::mutex &mutex;
        std::vector<Slot> &slots;
        bool &stop;
        ~Workers()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
            }
            for (Slot &slot : slots)
                slot.freed.notify_all();
            for (std::thread &t : threads)
                t.join();
        }
    } workers { {}, mutex, slots, stop };
    try {
        for (unsigned i = 0; i < threads; ++i)
            workers.threads.emplace_back(work);
    } catch (const std::system_error &) {
        // Fewer threads than asked for, or none: this thread makes what no worker takes.
    }

    for (size_t run = 0; run < runCount; ++run) {
        Slot &slot = slots[run % slots.size()];
        if (workers.threads.empty()) {
            makeRun(run);
        } else {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return slot.ready; });
        }
        if (slot.error)
            std::rethrow_exception(slot.error);
        handOn(run % slots.size(), run);
        {
            std::lock_guard<std::mutex> lock(mutex);
            slot.ready = false;
            slot.run = run + slots.size();
        }
        slot.freed.notify_one();
    }
}
