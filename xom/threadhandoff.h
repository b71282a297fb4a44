#pragma once

// Qt is not built for the thread checker, so it cannot see Qt hand work to another thread: a pool's start, a queued
// call, a queued signal, a wait condition giving its mutex back. Without marks every value handed over that way looks
// like a race to it, and a real race would hide among them. In a thread-checker build:
// - HANDOFF_RELEASE(key) on the handing thread just before the hand-off and HANDOFF_ACQUIRE(key) on the taking
//   thread where the work starts say that everything before the first happens before everything after the second;
//   the key is any address both sides know;
// - HANDED_OVER(callable) wraps a task or a queued call: what the handing thread did up to the callable's arrival in
//   the pool's or the event's storage happens before its call and its destruction, wherever they run. The release
//   is in the wrapper's own construction, because the callable is moved into that storage after any mark a caller
//   could put before the call that takes it.
// - markQueuedSignals and markHandOffTo do the same for queued signals and calls by name, markThreadEnd and
//   markThreadWaited for a thread's end and a wait() for it.
// Elsewhere the marks compile to nothing, do not evaluate their argument, and HANDED_OVER is the callable itself.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define XOM_THREAD_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(XOM_THREAD_CHECKER)
#define XOM_THREAD_CHECKER 1
#endif

#include <QMetaObject>
#include <QObject>
#include <QThread>

#ifdef XOM_THREAD_CHECKER

#include <type_traits>
#include <utility>

extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);

#define HANDOFF_RELEASE(key) __tsan_release(const_cast<void *>(static_cast<const volatile void *>(key)))
#define HANDOFF_ACQUIRE(key) __tsan_acquire(const_cast<void *>(static_cast<const volatile void *>(key)))

template <typename Callable> class HandedOver
{
public:
    explicit HandedOver(Callable &&callable)
        : callable(std::move(callable))
    {
        __tsan_release(this);
    }
    HandedOver(HandedOver &&other)
        : callable((__tsan_acquire(&other), std::move(other.callable)))
    {
        __tsan_release(this);
    }
    HandedOver(const HandedOver &other)
        : callable((__tsan_acquire(const_cast<HandedOver *>(&other)), other.callable))
    {
        __tsan_release(this);
    }
    HandedOver &operator=(const HandedOver &) = delete;
    HandedOver &operator=(HandedOver &&) = delete;
    ~HandedOver() { __tsan_acquire(this); }

    template <typename... Args> decltype(auto) operator()(Args &&...args)
    {
        __tsan_acquire(this);
        return callable(std::forward<Args>(args)...);
    }

private:
    Callable callable;
};

template <typename Callable> HandedOver<std::decay_t<Callable>> handedOver(Callable &&callable)
{
    return HandedOver<std::decay_t<Callable>>(std::decay_t<Callable>(std::forward<Callable>(callable)));
}

#define HANDED_OVER(...) handedOver(__VA_ARGS__)

// Marks the queued deliveries of each signal to receiver's thread: connected ahead of the connections made after it,
// a direct one releases on the sender's thread as the signal is emitted, and a queued one acquires on the receiver's
// thread just before the calls that the later connections queued behind it.
template <typename Sender, typename... Signal>
void markQueuedSignals(const Sender *sender, const QObject *receiver, Signal... signal)
{
    (QObject::connect(
         sender, signal, sender, [sender] { __tsan_release(const_cast<Sender *>(sender)); }, Qt::DirectConnection),
        ...);
    (QObject::connect(
         sender, signal, receiver, [sender] { __tsan_acquire(const_cast<Sender *>(sender)); }, Qt::QueuedConnection),
        ...);
}

// Marks what this thread did so far as handed to receiver's thread before the next call queued to it.
inline void markHandOffTo(QObject *receiver)
{
    QMetaObject::invokeMethod(receiver, HANDED_OVER([] {}), Qt::QueuedConnection);
}

// Marks the end of the thread for markThreadWaited: QThread::wait() waits out of the checker's sight.
inline void markThreadEnd(QThread *thread)
{
    QObject::connect(
        thread, &QThread::finished, thread, [thread] { __tsan_release(thread); }, Qt::DirectConnection);
}
// After a wait() that returned true: everything the thread did happens before what follows.
inline void markThreadWaited(QThread *thread)
{
    __tsan_acquire(thread);
}

#else

#define HANDOFF_RELEASE(key) static_cast<void>(0)
#define HANDOFF_ACQUIRE(key) static_cast<void>(0)
#define HANDED_OVER(...) (__VA_ARGS__)

template <typename Sender, typename... Signal> void markQueuedSignals(const Sender *, const QObject *, Signal...)
{ }
inline void markHandOffTo(QObject *)
{ }
inline void markThreadEnd(QThread *)
{ }
inline void markThreadWaited(QThread *)
{ }

#endif
