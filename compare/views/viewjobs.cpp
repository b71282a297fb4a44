/*
 * Implements the generation counting of ViewJobs. Each start or drop raises a shared counter, and
 * a job's result reaches the receiver only while its own generation is still current, checked both
 * when posting and when the posted call runs.
 */
#include "viewjobs.h"

ViewJobs::ViewJobs(QObject *receiver)
    : shared(std::make_shared<Shared>())
{
    shared->receiver = receiver;
}

ViewJobs::~ViewJobs()
{
    // Once this returns no job posts to the receiver any more; what it already posted goes with it.
    Shared *state = shared.get();
    if (!state)
        return;
    // The mutex makes the reset wait for any deliver that is posting, so no post begins after
    // this.
    const QMutexLocker lock(&state->mutex);
    state->receiver = nullptr;
    state->generation.fetch_add(1);
}

void ViewJobs::dropPending()
{
    ++shared->generation;
}

quint64 ViewJobs::next()
{
    return ++shared->generation;
}

QString ViewJobs::reasonOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

bool ViewJobs::isStale(const Shared &state, quint64 generation)
{
    return state.generation.load() != generation;
}

void ViewJobs::deliver(
    const std::shared_ptr<Shared> &state, quint64 generation, std::function<void()> adopt, std::function<void()> drop)
{
    const QMutexLocker lock(&state->mutex);
    // Checked under the same mutex the destructor takes, then again on the receiver's thread,
    // because a newer request can arrive between posting and running.
    if (!state->receiver || isStale(*state, generation))
        return;
    QMetaObject::invokeMethod(state->receiver,
        HANDED_OVER([state, generation, adopt = std::move(adopt), drop = std::move(drop)] {
            if (isStale(*state, generation))
                drop();
            else
                adopt();
        }),
        Qt::QueuedConnection);
}
