#pragma once

// A thread pool with a count of the tasks started on it that have not ended: waitIdle() waits for those, not for
// the pool's threads to end (joining them costs milliseconds each while other programs hold the cores). The pool's
// own threads end when it goes. Tasks are started and waited for on one thread.

#include "threadhandoff.h"

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>

#include <utility>

class PoolTasks
{
public:
    explicit PoolTasks(int threads) { pool.setMaxThreadCount(threads); }
    ~PoolTasks() { waitIdle(); }
    PoolTasks(const PoolTasks &) = delete;
    PoolTasks &operator=(const PoolTasks &) = delete;

    int maxThreadCount() const { return pool.maxThreadCount(); }

    template <typename Task> void start(Task task)
    {
        pool.start(HANDED_OVER([this, task = std::move(task)]() mutable {
            task();
            HANDOFF_RELEASE(&tasksEnded);
            const QMutexLocker lock(&tasksLock);
            if (--tasks <= 0)
                tasksEnded.wakeAll();
        }));
        // Counted once started, so that a start that fails counts nothing: waitIdle() runs on this thread, never
        // before the count is whole again.
        const QMutexLocker lock(&tasksLock);
        ++tasks;
    }
    void waitIdle()
    {
        QMutexLocker lock(&tasksLock);
        while (tasks > 0)
            tasksEnded.wait(&tasksLock);
        // The wait took the mutex back inside Qt.
        HANDOFF_ACQUIRE(&tasksEnded);
    }

private:
    // Guards tasks; tasksEnded is woken when it falls to 0.
    QMutex tasksLock;
    QWaitCondition tasksEnded;
    int tasks = 0;
    // Last: it ends its threads first when it goes.
    QThreadPool pool;
};
