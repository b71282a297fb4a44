#pragma once

// Work a result view hands off the GUI thread. A preparation runs on a pool thread and its result is
// adopted on the view's thread only while it answers the view's newest request; big values the view
// lets go are freed on a pool thread. Owned, started and destroyed on the view's thread.

#include "freememory.h"
#include "threadhandoff.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

class ViewJobs final
{
public:
    // Results are delivered to receiver's thread, queued; none after the ViewJobs is destroyed.
    explicit ViewJobs(QObject *receiver);
    ~ViewJobs();
    ViewJobs(const ViewJobs &) = delete;
    ViewJobs &operator=(const ViewJobs &) = delete;

    // Every job started so far becomes stale: its result is dropped, wherever it is on its way.
    void dropPending();

    // Runs prepare(stale) on a pool thread, where stale() turns true once the job is stale (a long
    // preparation may give up then), and then adopt(result) on the receiver's thread unless the job
    // is stale by the time it would run. Starting a job makes the jobs before it stale. A dropped
    // result is freed on a pool thread. What prepare throws (memory for a large input, mostly) would end
    // the program from a pool thread; it is caught there instead, and fail(reason) runs in adopt's place.
    template <typename Prepare, typename Adopt, typename Fail> void start(Prepare prepare, Adopt adopt, Fail fail);

    // Frees value on a pool thread: for values whose destruction takes long (many strings or nodes, or
    // gigabytes to unmap). The freed pages go back to the system there too, so a view that let a large result go
    // shrinks. The job is the value's only owner: with a share left to the caller, whichever of the two let go
    // last would free it, and as often as not that would be the caller.
    template <typename T> static void release(T &&value)
    {
        using Value = std::decay_t<T>;
        auto held = std::make_unique<Value>(std::forward<T>(value));
        QThreadPool::globalInstance()->start(HANDED_OVER([owned = held.get()] {
            delete owned;
            returnFreeMemory();
        }));
        // Only once the job is queued; if queueing throws, the value dies here instead.
        held.release();
    }

private:
    struct Shared
    {
        QMutex mutex;
        QObject *receiver = nullptr; // guarded by mutex; null once the owner is gone
        std::atomic<quint64> generation { 0 };
    };
    static bool isStale(const Shared &state, quint64 generation);
    // The text a failed preparation shows: the exception's own, or a word for one without any.
    static QString reasonOf(const std::exception_ptr &error);
    // On the receiver's thread: adopt() if the job is still the newest, otherwise drop(); nothing at all
    // (the result dies with the callables, on the calling thread) when it is stale already.
    static void deliver(const std::shared_ptr<Shared> &state, quint64 generation, std::function<void()> adopt,
        std::function<void()> drop);
    quint64 next();

    std::shared_ptr<Shared> shared;
};

template <typename Prepare, typename Adopt, typename Fail> void ViewJobs::start(Prepare prepare, Adopt adopt, Fail fail)
{
    const quint64 generation = next();
    QThreadPool::globalInstance()->start(HANDED_OVER([state = shared, generation, prepare, adopt, fail]() {
        const auto stale = [&state, generation] { return isStale(*state, generation); };
        using Result = std::decay_t<decltype(prepare(stale))>;
        std::exception_ptr error;
        try {
            const auto result = std::make_shared<Result>(prepare(stale));
            deliver(
                state, generation, [adopt, result] { adopt(std::move(*result)); },
                [result] { release(std::move(*result)); });
            return;
        } catch (...) {
            error = std::current_exception();
        }
        try {
            deliver(
                state, generation, [fail, reason = reasonOf(error)] { fail(reason); }, [] {});
        } catch (...) {
            // Not even the failure could be posted: the view keeps waiting, but the program goes on.
        }
    }));
}
