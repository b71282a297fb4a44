#include "inspectortreeindex.h"

#include "inspectorpresentation.h"

#include <algorithm>

void FenwickCounts::assign(const std::vector<uint32_t> &counts)
{
    const size_t n = counts.size();
    tree.assign(n + 1, 0);
    sum = 0;
    for (size_t x = 1; x <= n; ++x) {
        tree[x] += counts[x - 1];
        sum += counts[x - 1];
        const size_t up = x + (x & (~x + 1));
        if (up <= n)
            tree[up] += tree[x];
    }
}

void FenwickCounts::add(size_t at, int64_t delta)
{
    const size_t n = size();
    for (size_t x = at + 1; x <= n; x += x & (~x + 1))
        tree[x] = uint64_t(int64_t(tree[x]) + delta);
    sum = uint64_t(int64_t(sum) + delta);
}

uint64_t FenwickCounts::before(size_t at) const
{
    uint64_t s = 0;
    for (size_t x = at; x > 0; x -= x & (~x + 1))
        s += tree[x];
    return s;
}

size_t FenwickCounts::find(uint64_t rank, uint64_t &into) const
{
    const size_t n = size();
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    size_t pos = 0;
    for (; step != 0; step /= 2)
        if (pos + step <= n && tree[pos + step] <= rank) {
            pos += step;
            rank -= tree[pos];
        }
    into = rank;
    return pos;
}

void FenwickCounts::clear()
{
    std::vector<uint64_t>().swap(tree);
    sum = 0;
}

InspectorTreeIndex::InspectorTreeIndex(const InspectorPresentation &presentation)
    : keys(presentation)
    , fileRows(presentation.rows())
{ }

void InspectorTreeIndex::forget()
{
    std::vector<bool>().swap(open);
    openDefault = false;
    std::vector<bool>().swap(keyOpen);
    filterLeft = true;
    decltype(pendingOpens)().swap(pendingOpens);
    pendingSynced = 0;
    std::unordered_set<uint32_t>().swap(mixed);
    std::vector<Section>().swap(sections);
    std::vector<uint32_t>().swap(stack);
    shown = 0;
    syncedContainers = 0;
}

void InspectorTreeIndex::grow() const
{
    const size_t rows = fileRows.parsedRows().size();
    if (open.size() < rows)
        open.resize(rows, openDefault);
    // Rows a search opened in containers that were not stored then open as they come.
    const size_t stored = fileRows.storedContainerCount();
    for (; pendingSynced < stored; ++pendingSynced) {
        if (pendingOpens.empty())
            continue;
        const uint32_t c = fileRows.storedContainer(pendingSynced);
        const auto at = std::equal_range(pendingOpens.begin(), pendingOpens.end(), std::make_pair(c, 0u),
            [](const std::pair<uint32_t, uint32_t> &x, const std::pair<uint32_t, uint32_t> &y) {
                return x.first < y.first;
            });
        for (auto it = at.first; it != at.second; ++it)
            open[fileRows.firstRowBelowContainer(c) + it->second] = true;
    }
}

bool InspectorTreeIndex::rowOpen(uint32_t row) const
{
    if (row >= open.size())
        grow();
    return row < open.size() ? bool(open[row]) : openDefault;
}

void InspectorTreeIndex::setBit(uint32_t row, bool value)
{
    if (row < open.size())
        open[row] = value;
}

bool InspectorTreeIndex::isOpen(uint32_t key) const
{
    if (keys.filtered())
        return key < keyOpen.size() && keyOpen[key];
    return key < keys.keyCount() && rowOpen(key);
}

void InspectorTreeIndex::setKeyBit(uint32_t key, bool value)
{
    if (keys.filtered() && key < keyOpen.size())
        keyOpen[key] = value;
    const uint32_t row = keys.rowOfKey(key);
    grow();
    setBit(row, value);
}

void InspectorTreeIndex::enterFilter()
{
    const InspectorShownRows &shown = keys.shownRows();
    keyOpen.assign(shown.rows.size(), true);
    for (uint32_t key = 0; key < shown.topCount; ++key)
        keyOpen[key] = rowOpen(shown.rows[key].id);
    filterLeft = false;
}

void InspectorTreeIndex::leaveFilter()
{
    if (filterLeft || !keys.filtered())
        return;
    filterLeft = true;
    grow();
    const InspectorShownRows &shown = keys.shownRows();
    const size_t before = pendingOpens.size();
    for (size_t b = 0; b < shown.below.size(); ++b) {
        const InspectorShownRows::Below &below = shown.below[b];
        const bool stored = keys.shownBelowStored(b);
        bool mixedHere = false;
        for (uint32_t key = below.first; key < below.first + below.count; ++key) {
            if (shown.rows[key].childCount == 0 || key >= keyOpen.size())
                continue;
            const bool value = keyOpen[key];
            if (stored) {
                setBit(shown.rows[key].id, value);
                mixedHere = mixedHere || value != openDefault;
            } else if (value && !openDefault) {
                // Not stored: it is shown only by its position, and opens once it is parsed.
                pendingOpens.emplace_back(below.container, shown.rows[key].id);
            }
        }
        if (mixedHere)
            mixed.insert(shown.rows[below.containerKey].id);
    }
    std::inplace_merge(pendingOpens.begin(), pendingOpens.begin() + std::ptrdiff_t(before), pendingOpens.end());
}

void InspectorTreeIndex::rebuild()
{
    grow();
    std::vector<Section>().swap(sections);
    syncedContainers = fileRows.storedContainerCount();
    if (keys.keyCount() == 0) {
        shown = 0;
        return;
    }
    const uint32_t firstSection = keys.firstChildOfKey(0);
    const uint32_t sectionCount = keys.childCountOfKey(0);
    sections.resize(sectionCount);
    for (uint32_t s = 0; s < sectionCount; ++s) {
        Section &section = sections[s];
        section.key = firstSection + s;
        section.first = keys.firstChildOfKey(section.key);
        const uint32_t units = keys.childCountOfKey(section.key);
        section.counts.resize(units);
        for (uint32_t j = 0; j < units; ++j)
            section.counts[j] = unitCount(section.first + j);
        section.sums.assign(section.counts);
    }
    total();
}

void InspectorTreeIndex::total()
{
    if (keys.keyCount() == 0) {
        shown = 0;
        return;
    }
    uint64_t rows = 1;
    if (isOpen(0))
        for (const Section &s : sections)
            rows += 1 + (isOpen(s.key) ? s.sums.total() : 0);
    shown = uint32_t(rows);
}

uint32_t InspectorTreeIndex::unitCount(uint32_t key) const
{
    if (!isOpen(key) || !keys.keyHasChildren(key))
        return 1;
    const uint32_t row = keys.rowOfKey(key);
    // A container below which the search opened everything shown, untouched since: no walk.
    if (keys.filtered() && mixed.count(row) == 0 && fileRows.parsedRows()[row].tag == InspectorRowTag::Container)
        return 1 + keys.shownBelowKey(key);
    // Everything below opened by "open all" and not touched since: its rows, stored or counted, without a
    // walk (a walk into it parses it first).
    if (countsAll(row))
        return 1 + fileRows.rowsBelowContainer(row);
    // Rows to come, none stored yet.
    if (!keys.filtered() && fileRows.isDeferred(row))
        return 1;
    return walkCount(key);
}

bool InspectorTreeIndex::countsAll(uint32_t row) const
{
    return openDefault && !keys.filtered() && mixed.count(row) == 0
        && fileRows.parsedRows()[row].tag == InspectorRowTag::Container;
}

template <typename Visit> uint32_t InspectorTreeIndex::walkUnit(uint32_t unit, const Visit &visit) const
{
    // A unit counted by its rows before they were parsed has them now.
    if (!keys.filtered() && fileRows.rowsCounted() && fileRows.isDeferred(unit) && isOpen(unit) && countsAll(unit))
        fileRows.fillRows(unit);
    uint32_t offset = 0;
    stack.clear();
    stack.push_back(unit);
    while (!stack.empty()) {
        const uint32_t k = stack.back();
        stack.pop_back();
        if (visit(k, offset))
            return k;
        ++offset;
        if (!isOpen(k))
            continue;
        const uint32_t first = keys.firstChildOfKey(k);
        for (uint32_t c = keys.childCountOfKey(k); c > 0; --c)
            stack.push_back(first + c - 1);
    }
    return offset;
}

uint32_t InspectorTreeIndex::walkCount(uint32_t key) const
{
    return walkUnit(key, [](uint32_t, uint32_t) { return false; });
}

uint32_t InspectorTreeIndex::keyInUnit(uint32_t unit, uint32_t offset) const
{
    bool found = false;
    const uint32_t key = walkUnit(unit, [&](uint32_t, uint32_t at) { return found = at == offset; });
    return found ? key : none;
}

uint32_t InspectorTreeIndex::offsetInUnit(uint32_t unit, uint32_t key) const
{
    uint32_t offset = none;
    walkUnit(unit, [&](uint32_t k, uint32_t at) {
        if (k == key)
            offset = at;
        return k == key;
    });
    return offset;
}

bool InspectorTreeIndex::unitOf(uint32_t key, size_t &section, uint32_t &unit) const
{
    for (uint32_t u = key; u < keys.keyCount();) {
        const uint32_t p = keys.parentOfKey(u);
        if (p == none)
            return false;
        const uint32_t pp = keys.parentOfKey(p);
        if (pp == none)
            return false;
        if (keys.parentOfKey(pp) == none) {
            section = p - keys.firstChildOfKey(pp);
            unit = u - keys.firstChildOfKey(p);
            return section < sections.size() && unit < sections[section].counts.size();
        }
        u = p;
    }
    return false;
}

uint32_t InspectorTreeIndex::depthOf(uint32_t key) const
{
    uint32_t depth = 0;
    for (uint32_t p = keys.parentOfKey(key); p != none; p = keys.parentOfKey(p))
        ++depth;
    return depth;
}

uint32_t InspectorTreeIndex::keyAt(uint32_t row) const
{
    if (row >= shown)
        return none;
    if (row == 0)
        return 0;
    uint64_t r = row - 1;
    for (const Section &s : sections) {
        if (r == 0)
            return s.key;
        --r;
        if (!isOpen(s.key))
            continue;
        if (r < s.sums.total()) {
            uint64_t into = 0;
            const size_t j = s.sums.find(r, into);
            return keyInUnit(s.first + uint32_t(j), uint32_t(into));
        }
        r -= s.sums.total();
    }
    return none;
}

uint32_t InspectorTreeIndex::rowOfKey(uint32_t key) const
{
    if (key >= keys.keyCount() || shown == 0)
        return none;
    for (uint32_t p = keys.parentOfKey(key); p != none; p = keys.parentOfKey(p))
        if (!isOpen(p))
            return none;
    if (key == 0)
        return 0;
    const auto sectionRow = [this](size_t section) {
        uint64_t row = 1;
        for (size_t s = 0; s < section; ++s)
            row += 1 + (isOpen(sections[s].key) ? sections[s].sums.total() : 0);
        return row;
    };
    if (keys.parentOfKey(key) == 0) {
        const size_t s = key - keys.firstChildOfKey(0);
        return s < sections.size() ? uint32_t(sectionRow(s)) : none;
    }
    size_t s = 0;
    uint32_t j = 0;
    if (!unitOf(key, s, j))
        return none;
    const uint32_t offset = offsetInUnit(sections[s].first + j, key);
    if (offset == none)
        return none;
    return uint32_t(sectionRow(s) + 1 + sections[s].sums.before(j) + offset);
}

uint32_t InspectorTreeIndex::nextKey(uint32_t key) const
{
    if (key >= keys.keyCount())
        return none;
    if (isOpen(key) && keys.childCountOfKey(key) > 0)
        return keys.firstChildOfKey(key);
    for (uint32_t k = key;;) {
        const uint32_t p = keys.parentOfKey(k);
        if (p == none)
            return none;
        if (k + 1 < keys.firstChildOfKey(p) + keys.childCountOfKey(p))
            return k + 1;
        k = p;
    }
}

void InspectorTreeIndex::recount(size_t section, uint32_t position)
{
    Section &s = sections[section];
    const uint32_t count = unitCount(s.first + position);
    if (count == s.counts[position])
        return;
    s.sums.add(position, int64_t(count) - int64_t(s.counts[position]));
    s.counts[position] = count;
}

void InspectorTreeIndex::markMixed(uint32_t key)
{
    size_t s = 0;
    uint32_t j = 0;
    if (unitOf(key, s, j))
        mixed.insert(keys.rowOfKey(sections[s].first + j));
}

bool InspectorTreeIndex::sync()
{
    grow();
    const size_t stored = fileRows.storedContainerCount();
    if (stored == syncedContainers)
        return false;
    const uint32_t before = shown;
    if (!keys.filtered())
        for (size_t b = syncedContainers; b < stored; ++b) {
            const uint32_t row = fileRows.rowOfContainer(fileRows.storedContainer(b));
            size_t s = 0;
            uint32_t j = 0;
            if (row != none && rowOpen(row) && unitOf(row, s, j))
                recount(s, j);
        }
    syncedContainers = stored;
    total();
    return shown != before;
}

void InspectorTreeIndex::setOpen(uint32_t key, bool value)
{
    if (key >= keys.keyCount())
        return;
    if (value && !keys.filtered())
        fileRows.fillRows(key);
    grow();
    if (isOpen(key) == value)
        return;
    setKeyBit(key, value);
    if (value != openDefault || keys.filtered())
        markMixed(key);
    recountAround(key);
}

void InspectorTreeIndex::recountAround(uint32_t key)
{
    sync();
    size_t s = 0;
    uint32_t j = 0;
    if (unitOf(key, s, j))
        recount(s, j);
    total();
}

void InspectorTreeIndex::setAllOpen(bool value)
{
    openDefault = value;
    open.assign(fileRows.parsedRows().size(), value);
    if (keys.filtered())
        keyOpen.assign(keys.keyCount(), value);
    decltype(pendingOpens)().swap(pendingOpens);
    std::unordered_set<uint32_t>().swap(mixed);
    rebuild();
}

void InspectorTreeIndex::openSubtree(uint32_t key)
{
    if (key >= keys.keyCount())
        return;
    // Below a section lie the containers: as many rows as "open all" opens.
    if (depthOf(key) < 2) {
        setAllOpen(true);
        return;
    }
    std::vector<uint32_t> todo { key };
    while (!todo.empty()) {
        const uint32_t k = todo.back();
        todo.pop_back();
        if (!keys.filtered())
            fileRows.fillRows(k);
        setKeyBit(k, true);
        const uint32_t first = keys.firstChildOfKey(k);
        for (uint32_t c = keys.childCountOfKey(k); c > 0; --c)
            todo.push_back(first + c - 1);
    }
    if (!openDefault || keys.filtered())
        markMixed(key);
    recountAround(key);
}
