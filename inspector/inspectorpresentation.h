#pragma once

// The tree a view walks over one file's rows: every row, or while filtering only the rows a search
// shows (InspectorSearch). A key is a row id, or a position among the shown rows while filtering;
// the top row's key is 0, and the children of a key are the keys firstChildOfKey to
// firstChildOfKey + childCountOfKey - 1. Reading the keys parses no deferred container: while
// filtering, a shown row below a container not stored yet has no row id until the container is
// parsed (containerToParse). GUI thread.

#include "inspectorfilerows.h"
#include "inspectorrow.h"
#include "inspectorsearch.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class InspectorPresentation
{
public:
    explicit InspectorPresentation(const InspectorFileRows &rows)
        : fileRows(rows)
    { }
    InspectorPresentation(const InspectorPresentation &) = delete;
    InspectorPresentation &operator=(const InspectorPresentation &) = delete;

    const InspectorFileRows &rows() const { return fileRows; }

    // Only the search's shown rows from now on, until clearFilter() or release(). The last search's
    // rows are freed on a pool thread.
    void setFilter(InspectorShownRows &&shown);
    // Every row again; the search's rows are freed on a pool thread.
    void clearFilter();
    // Every row again; the search's rows come back, their last owner frees them.
    std::shared_ptr<void> release();
    bool filtered() const { return filtering; }
    const InspectorShownRows &shownRows() const { return shown; }

    uint32_t keyCount() const { return uint32_t(filtering ? shown.rows.size() : fileRows.parsedRows().size()); }
    uint32_t childCountOfKey(uint32_t key) const
    {
        return filtering ? shown.rows[key].childCount : fileRows.parsedRows()[key].childCount;
    }
    uint32_t firstChildOfKey(uint32_t key) const
    {
        return filtering ? shown.rows[key].firstChild : fileRows.parsedRows()[key].firstChild;
    }
    uint32_t parentOfKey(uint32_t key) const
    {
        return filtering ? shown.rows[key].parent : fileRows.parsedRows()[key].parent;
    }
    // The key's place among its parent's children; 0 for the top row.
    int positionOfKey(uint32_t key) const;
    // Children to come count: a deferred container has them before they are parsed.
    bool keyHasChildren(uint32_t key) const
    {
        return childCountOfKey(key) != 0 || (!filtering && fileRows.isDeferred(key));
    }
    // While filtering, a shown row below a container not stored yet has its container stand in.
    uint32_t rowOfKey(uint32_t key) const;
    // While filtering: the row of the container to parse before the key's row, or the rows below the
    // key, can be read; none when there is none to parse.
    uint32_t containerToParse(uint32_t key) const;
    // None for a row the filter hides.
    uint32_t keyOfRow(uint32_t row) const;
    // While filtering: the shown rows below a container's key, all of them; 0 for any other key.
    uint32_t shownBelowKey(uint32_t key) const;

private:
    uint32_t shownPosition(uint32_t row) const;
    // The shown rows below a container, by container or by key; null for none.
    const InspectorShownRows::Below *belowOfContainer(uint32_t container) const;
    InspectorShownRows::Below *belowOfKey(uint32_t key) const;
    // Turns a container's shown positions into row ids once its rows are stored; false before.
    bool storeIds(InspectorShownRows::Below &below) const;

    const InspectorFileRows &fileRows;
    bool filtering = false;
    // Row ids come into it as the containers below are stored: a cache of positions turned into ids,
    // filled by the reads that need them; it parses nothing.
    mutable InspectorShownRows shown;
};
