#pragma once

// The search of the inspector's tree: the rows whose name or value, lower-cased, contains the
// needle, and the rows it shows (those and every ancestor of one) laid out as the presentation walks
// them while it filters. The judging parses every container's payload again on threads of its own
// and keeps only what is shown: it holds neither the window nor memory in proportion to the file.
// Started, cancelled and destroyed on the GUI thread; the file it reads must stay until waitIdle().

#include "inspectorrow.h"
#include "pooltasks.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class InspectorFileRows;
class QObject;

// The shown rows by key, a key being a position here. First the shown rows down to the containers
// (the file's row, the sections, the header and type rows, the container rows), in row order; then,
// container by container in file order, the shown rows below each container, in the order the file's
// rows store that container's rows. The children of a key are the keys firstChild to firstChild +
// childCount - 1. A row below a container is known by its position among the container's rows until
// they are stored.
struct InspectorShownRows
{
    struct Row
    {
        uint32_t id = 0; // a row id, or a position within the container (see Below::ids)
        uint32_t parent = InspectorRow::none;
        uint32_t firstChild = 0;
        uint32_t childCount = 0;
    };
    // The shown rows below one container: keys first to first + count - 1.
    struct Below
    {
        uint32_t container = 0;
        uint32_t containerKey = 0;
        uint32_t first = 0;
        uint32_t count = 0;
        bool ids = false; // the rows' ids are row ids, not positions
    };
    std::vector<Row> rows;
    std::vector<Below> below;
    uint32_t topCount = 0; // keys before it are the rows down to the containers, with row ids
    std::vector<uint32_t> belowOfTop; // of each key before topCount: its Below, or none
    // The shown rows with shown children below the containers, in key order: the rows the search opens there,
    // known by key and by their container and position, so that no row needs to be read for them.
    struct Opened
    {
        uint32_t key = 0;
        uint32_t container = 0;
        uint32_t position = 0;
        bool operator==(const Opened &o) const
        {
            return key == o.key && container == o.container && position == o.position;
        }
    };
    std::vector<Opened> openBelow;
};

class InspectorSearch
{
public:
    InspectorSearch();
    ~InspectorSearch();
    InspectorSearch(const InspectorSearch &) = delete;
    InspectorSearch &operator=(const InspectorSearch &) = delete;

    // Judges `needle` (trimmed and lower-cased) over the file's rows. A file whose payloads hold at
    // most `inlineBytes` is judged at once on this thread: true, `shown` filled. Otherwise false: the
    // judging goes on the search's threads, and done(shown) runs later on `owner`'s thread (the object
    // that owns this search), unless start() or cancel() came first; failed() instead when memory ran
    // out. A running search is cancelled first.
    bool start(const InspectorFileRows &fileRows, const QString &needle, size_t inlineBytes, InspectorShownRows &shown,
        QObject *owner, std::function<void(InspectorShownRows &&)> done, std::function<void()> failed);
    // Counts the rows below every container (container i at i - 1), as the file's rows store them once
    // parsed. A small file at once: true, `counts` filled; otherwise done(counts) follows as for start().
    bool countRows(const InspectorFileRows &fileRows, size_t inlineBytes, std::vector<uint32_t> &counts, QObject *owner,
        std::function<void(std::vector<uint32_t> &&)> done);
    // Nothing of the running search is delivered; its threads stop at their next container.
    void cancel();
    // Cancels and waits until no thread reads the file: before the file goes.
    void waitIdle();
    bool running() const { return busy; }

    // The whole search on this thread.
    static InspectorShownRows judgeAll(const InspectorFileRows &fileRows, const QString &needle);

    // What one search shares with its threads.
    struct Run;

private:
    // On the owner's thread, unless a newer start, cancel or wait came since `ticket`: the search ends, then then().
    template <typename Then> void finishOn(QObject *owner, uint64_t ticket, Then then);
    void launch(const std::shared_ptr<Run> &run);
    static void work(const std::shared_ptr<Run> &run);
    // Which references match, found by every thread of the search together; false when it was given up.
    static bool findReferences(Run &run);
    static InspectorShownRows assemble(Run &run);

    PoolTasks pool;
    std::shared_ptr<Run> current;
    uint64_t generation = 0;
    bool busy = false;
};
