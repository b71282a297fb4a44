#pragma once

// The rows of one loaded file: the file and its schema, one compact record per row, the names the
// rows use and where each container's field rows lie. A container's field rows are parsed from its
// payload only when first needed, or by the idle work in container order, which also writes the
// "[Parser]" lines; a row's id and its ancestors never change once the row exists. Reading never
// parses: fillRows() and the calls that say so are the only ones that add rows. GUI thread; one
// that an open builds belongs to the thread building it until the model adopts it.

#include "bytestore.h"
#include "inspectornames.h"
#include "inspectorrow.h"
#include "inspectorrowbuilder.h"
#include "inspectorrowstore.h"
#include "inspectorrowtexts.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class InspectorFileRows
{
public:
    InspectorFileRows() = default;
    InspectorFileRows(const InspectorFileRows &) = delete;
    InspectorFileRows &operator=(const InspectorFileRows &) = delete;

    // Forgets the file and every row. What they held comes back: its last owner frees it, which
    // for a large file takes longer than a window may wait.
    std::shared_ptr<void> release();
    // Takes over everything another holds, this one released first; the notice and the row limit stay.
    // Copies no row: the rows an open built on another thread become these.
    void adoptFile(InspectorFileRows &&built);
    // Runs once a file when memory ran out inside a call that cannot report it (a view asking for
    // rows).
    void setMemoryFailedNotice(std::function<void()> notice) { memoryNotice = std::move(notice); }
    // Run around each container's rows going into the store, whoever parsed them: before(container
    // row, rows directly below it) once nothing can fail any more, then after().
    void setStoreNotice(std::function<void(uint32_t, uint32_t)> before, std::function<void()> after)
    {
        storing = std::move(before);
        stored = std::move(after);
    }

    // Rows of their own for a message: one top-level row with two texts and no byte range.
    void showMessage(const QString &name, const QString &value);
    // Takes the loaded file and its schema; the rows follow through the add calls below, then endFile().
    void beginFile(XomFile &&file, XomSchema &&schema, uint64_t fileSize);
    // The "[Parser]" lines are written for this file when debug output is on now.
    void endFile();
    // Hands the loaded file's bytes back (a build that failed half-way); the rows must go next.
    ByteStore takeStore() { return std::move(xom.store); }

    uint32_t addRow(uint32_t parent, const InspectorRow &row);
    // Moves the builder's rows below the container row; they are children of `containerRow`.
    void adoptRows(uint32_t containerRow, InspectorRowBuilder &builder) { adopt(containerRow, builder); }
    // A container row whose field rows are parsed from its payload only when first needed (a view
    // asking for its children, a byte click inside it, the search): opening a large file then
    // parses no payload. Null type: the container's type is not in the schema.
    void deferRows(uint32_t containerRow, const XomTypeDesc *type);
    // Parses a deferred container's rows now; nothing for any other row. Memory that runs out here
    // leaves the container without rows, sets failed() and runs the notice.
    void fillRows(uint32_t row);
    void fillAllRows();
    // Idle work in container order for about the given time: parses deferred containers and, while
    // debug output is on, writes each container's "[Parser]" lines; true while some is left.
    bool fillRowsFor(int milliseconds, size_t maxContainers = SIZE_MAX);
    bool hasDeferredRows() const { return deferredLeft != 0; }
    // A container whose rows are not parsed yet.
    bool isDeferred(uint32_t row) const;
    // Set when memory ran out inside fillRows().
    bool failed() const { return memoryFailed; }

    InspectorNames &names() { return interned; }
    const InspectorNames &names() const { return interned; }
    // At most this many rows (tests reach the out-of-memory paths with it); kept across files.
    void setRowLimit(size_t count) { rows.setLimit(count); }
    size_t rowLimit() const { return rows.rowLimit(); }

    const XomFile &file() const { return xom; }
    const XomSchema &schema() const { return types; }
    uint64_t fileBytes() const { return fileSize; }
    const InspectorRowTexts &texts() const { return rowTexts; }
    // Every row of the file, the deferred ones parsed first.
    const InspectorRowStore &allRows();
    // The rows parsed so far, without parsing more: a row's id and its ancestors stay as they are
    // when deferred containers are parsed later, their rows going after these.
    const InspectorRowStore &parsedRows() const { return rows; }
    uint32_t rootRow() const { return rows.empty() ? InspectorRow::none : 0; }
    uint32_t containersRow() const { return containersSection; }
    uint32_t containerOfRow(uint32_t row) const;
    // Columns 0 to 3 of a row: name, value, offset, size.
    QString text(uint32_t row, int column) const;

    uint32_t rowOfContainer(uint32_t index) const
    {
        return index != 0 && index <= containerRows.size() ? containerRows[index - 1] : InspectorRow::none;
    }
    // The first row below a container, its rows following it in the order they are stored; none
    // while they are not stored.
    uint32_t firstRowBelowContainer(uint32_t index) const;
    // The container whose stored rows hold `row`, found by where they lie; 0 for a row above them.
    uint32_t storedContainerOf(uint32_t row) const;
    // Containers whose rows have been stored, in the order they were: the b-th one's index.
    size_t storedContainerCount() const { return blockContainers.size(); }
    uint32_t storedContainer(size_t b) const { return blockContainers[b]; }
    // How many rows lie below each container, parsed or not (container i at i - 1), counted on
    // threads after the open; until then a container's rows count once parsed.
    void setRowCounts(std::vector<uint32_t> &&counts) { rowCounts = std::move(counts); }
    bool rowsCounted() const { return !rowCounts.empty(); }
    // The rows below a container, all of them: stored, or else counted; 0 for one neither stored nor counted.
    uint32_t rowsBelowContainer(uint32_t containerRow) const;

    // What a search reads, unchanged from the open until the next file: of container i at i - 1,
    // its type in the schema and the offset of its row.
    const std::vector<const XomTypeDesc *> &containerTypes() const { return typesOfContainers; }
    const std::vector<uint64_t> &containerOffsets() const { return offsetsOfContainers; }

private:
    void adopt(uint32_t containerRow, InspectorRowBuilder &builder);
    void parseDeferred(uint32_t containerRow);
    // Parses a deferred container's rows into the scratch builder without storing them.
    void parseDeferredRows(uint32_t containerRow, bool trace);
    // Writes the container's "[Parser]" lines, parsing its payload once more for the field lines.
    void traceContainer(uint32_t container, bool fields = true);
    // The row's container and where its payload starts.
    InspectorRowPlace placeOf(uint32_t id) const;

    XomFile xom;
    XomSchema types;
    // The names and texts the rows refer to; a deferred container's parse adds its own.
    InspectorNames interned;
    InspectorRowTexts rowTexts { xom, interned, 0 };
    std::vector<uint32_t> containerRows; // row of container i at i - 1
    uint32_t containersSection = InspectorRow::none;
    uint64_t fileSize = 0;
    bool tracing = false; // "[Parser]" lines are written for this file

    // The lazily filled part: a deferred container's rows are parsed when a view or a byte click
    // asks for them (fillRows), or by the idle work, and stored after the rows already there.
    // Nothing a caller has seen changes: a deferred container answers that it has children before
    // they exist, and no row below it exists before they do.
    InspectorRowStore rows;
    // The field rows of a container lie together, from blockStarts[b] on for blockContainers[b];
    // blocks follow each other in row order, containers in the order their rows were parsed.
    std::vector<uint32_t> blockStarts;
    std::vector<uint32_t> blockContainers;
    std::vector<uint32_t> blockOfContainer; // of container i at i - 1, none until stored
    // Of container i at i - 1: its type (null: not in the schema) and its row's offset.
    std::vector<const XomTypeDesc *> typesOfContainers;
    std::vector<uint64_t> offsetsOfContainers;
    std::vector<uint8_t> deferred;
    size_t deferredLeft = 0;
    size_t fillCursor = 0; // containers before it are parsed
    size_t traceCursor = 0; // containers before it have written their lines
    InspectorRowBuilder scratch;
    // Reused by every adoption, so that filling many containers allocates nothing per container.
    InspectorRowLayout layout;
    bool memoryFailed = false;
    std::function<void()> memoryNotice;
    std::function<void(uint32_t, uint32_t)> storing;
    std::function<void()> stored;
    std::vector<uint32_t> rowCounts;
};
