#pragma once

// Opens a file for the inspector off the GUI thread: reads its bytes, loads and checks the XOM model and the
// schema and builds the rows above the field rows, then hands all of it to the owner's thread in one queued call
// that checks a ticket. A newer start, cancel() or waitIdle() stops the job at its next step; what a stopped
// job made is freed on its own thread. Started, cancelled and destroyed on the GUI thread.

#include "inspectortree.h"
#include "pooltasks.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

// What an open made of a file.
struct InspectorOpened
{
    // False when the file could not be opened or read (or memory for its bytes ran out): nothing was built.
    bool read = false;
    InspectorBuild build;
};

class InspectorOpening
{
public:
    InspectorOpening();
    ~InspectorOpening();
    InspectorOpening(const InspectorOpening &) = delete;
    InspectorOpening &operator=(const InspectorOpening &) = delete;

    // Opens the file at path on a thread of its own; done(opened) runs later on `owner`'s thread (the object
    // that owns this opening), unless start() or cancel() came first. A running open is cancelled first.
    void start(const QString &path, const QString &schemaPath, size_t rowLimit, QObject *owner,
        std::function<void(InspectorOpened &&)> done);
    // Nothing of the running open is delivered.
    void cancel();
    // Cancels and waits until no job runs.
    void waitIdle();
    bool running() const { return busy; }

    // The whole open on the calling thread; a true from `stop` ends it early, with nothing read.
    static InspectorOpened open(
        const QString &path, const QString &schemaPath, size_t rowLimit, const std::function<bool()> &stop = {});

private:
    struct Run;

    PoolTasks pool { 1 };
    std::shared_ptr<Run> current;
    uint64_t generation = 0;
    bool busy = false;
};
