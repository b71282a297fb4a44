/*
 * Maps between view keys and the file's row ids, switching between the file's own rows and a
 * search's shown rows. While filtering, the top keys carry row ids at once, and each container's
 * shown rows below lie in one contiguous key range (a Below entry) whose ids hold offsets until
 * storeIds adds the container's first stored row. The Below entries are kept sorted both by
 * container and by first key, so both lookups are binary searches.
 */
#include "inspectorpresentation.h"

#include "threadhandoff.h"

#include <QThreadPool>

#include <algorithm>
#include <utility>

void InspectorPresentation::setFilter(InspectorShownRows &&rowsShown)
{
    // Sends the previous search's rows to the pool before the new ones move in.
    clearFilter();
    filtering = true;
    // A container's shown rows get their row ids when first asked for, the container stored by then.
    shown = std::move(rowsShown);
}

void InspectorPresentation::clearFilter()
{
    // Millions of them take a while to unmap; moved into the job, so that it is the one to let go last.
    QThreadPool::globalInstance()->start(HANDED_OVER([held = release()]() mutable { held.reset(); }));
}

std::shared_ptr<void> InspectorPresentation::release()
{
    filtering = false;
    auto held = std::make_shared<InspectorShownRows>();
    std::swap(*held, shown);
    return held;
}

// Relies on a parent's children having consecutive keys starting at firstChildOfKey.
int InspectorPresentation::positionOfKey(uint32_t key) const
{
    const uint32_t p = parentOfKey(key);
    if (p == InspectorRow::none)
        return 0;
    return int(key - firstChildOfKey(p));
}

uint32_t InspectorPresentation::rowOfKey(uint32_t key) const
{
    // Top keys need no container: their ids are stored from the start.
    if (!filtering || key < shown.topCount)
        return filtering ? shown.rows[key].id : key;
    InspectorShownRows::Below *below = belowOfKey(key);
    if (!below)
        return InspectorRow::none;
    // Storing ids is lazy, so a read from const code can turn a container's offsets into ids.
    if (!storeIds(*below)) // not parsed, or no memory for its rows: the container stands in
        return shown.rows[below->containerKey].id;
    return shown.rows[key].id;
}

uint32_t InspectorPresentation::containerToParse(uint32_t key) const
{
    // Keys past the shown rows, and every key while not filtering, need no parse.
    if (!filtering || key >= shown.rows.size())
        return InspectorRow::none;
    const InspectorShownRows::Below *below = nullptr;
    if (key < shown.topCount)
        below = shown.belowOfTop[key] == InspectorRow::none ? nullptr : &shown.below[shown.belowOfTop[key]];
    else
        below = belowOfKey(key);
    // Once the ids are stored, the container's rows are already stored.
    if (!below || below->ids)
        return InspectorRow::none;
    const uint32_t containerRow = fileRows.rowOfContainer(below->container);
    return fileRows.isDeferred(containerRow) ? containerRow : InspectorRow::none;
}

uint32_t InspectorPresentation::keyOfRow(uint32_t row) const
{
    if (row >= fileRows.parsedRows().size())
        return InspectorRow::none;
    return filtering ? shownPosition(row) : row;
}

uint32_t InspectorPresentation::shownBelowKey(uint32_t key) const
{
    if (!filtering || key >= shown.topCount || shown.belowOfTop[key] == InspectorRow::none)
        return 0;
    return shown.below[shown.belowOfTop[key]].count;
}

const InspectorShownRows::Below *InspectorPresentation::belowOfContainer(uint32_t container) const
{
    const auto at = std::lower_bound(shown.below.begin(), shown.below.end(), container,
        [](const InspectorShownRows::Below &b, uint32_t c) { return b.container < c; });
    return at != shown.below.end() && at->container == container ? &*at : nullptr;
}

InspectorShownRows::Below *InspectorPresentation::belowOfKey(uint32_t key) const
{
    // Finds the last range starting at or before the key; the key may still lie past its end, in a
    // gap of top keys.
    auto at = std::upper_bound(shown.below.begin(), shown.below.end(), key,
        [](uint32_t k, const InspectorShownRows::Below &b) { return k < b.first; });
    if (at == shown.below.begin())
        return nullptr;
    --at;
    return key - at->first < at->count ? &*at : nullptr;
}

bool InspectorPresentation::storeIds(InspectorShownRows::Below &below) const
{
    if (below.ids)
        return true;
    const uint32_t c = below.container;
    const uint32_t base = fileRows.firstRowBelowContainer(c);
    if (base == InspectorRow::none)
        return false;
    // Runs once per container, guarded by ids: an offset of 3 with base 5000 becomes row 5003, and
    // a second pass would add 5000 again.
    for (uint32_t k = below.first; k < below.first + below.count; ++k)
        shown.rows[k].id += base;
    below.ids = true;
    return true;
}

uint32_t InspectorPresentation::shownPosition(uint32_t id) const
{
    const auto byId = [](const InspectorShownRows::Row &r, uint32_t row) { return r.id < row; };
    const uint32_t container = fileRows.storedContainerOf(id);
    // Container 0 marks a row not below any container, so it is searched among the top keys, which
    // are in id order.
    if (container == 0) {
        const auto end = shown.rows.begin() + shown.topCount;
        const auto at = std::lower_bound(shown.rows.begin(), end, id, byId);
        return at != end && at->id == id ? uint32_t(at - shown.rows.begin()) : InspectorRow::none;
    }
    // A row below a container: among that container's shown rows, which lie in row order.
    const InspectorShownRows::Below *found = belowOfContainer(container);
    if (!found)
        return InspectorRow::none;
    // The entry lives in the mutable cache; the cast lets storeIds fill it from this const method.
    auto &below = const_cast<InspectorShownRows::Below &>(*found);
    if (!storeIds(below))
        return InspectorRow::none;
    const auto first = shown.rows.begin() + below.first;
    const auto end = first + below.count;
    const auto at = std::lower_bound(first, end, id, byId);
    return at != end && at->id == id ? uint32_t(at - shown.rows.begin()) : InspectorRow::none;
}
