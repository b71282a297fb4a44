#include "inspectortreeindex.h"

#include "inspectorpresentation.h"

#include <algorithm>

namespace {

// Past one unit in this many to be counted one by one, a single pass over every unit of the section costs
// less: each count set apart adds into the Fenwick nodes (log n a unit) and keeps memory of its own.
constexpr size_t kOnePassShare = 4;
// The units with a row marked open (a search's ancestors, a byte click's) are listed one by one up to
// this many, or one unit in kMarkedShare of the section: past that the list costs more than a recount
// of the whole section when the filter goes, so each further mark is its bit alone.
constexpr size_t kMarkedListed = 64;
constexpr size_t kMarkedShare = 64;

} // namespace

void InspectorTreeIndex::RowSet::add(uint32_t row)
{
    if (row == none || has(row))
        return;
    if (row >= bits.size())
        bits.resize(row + 1);
    list.push_back(row);
    bits[row] = true;
}

void InspectorTreeIndex::RowSet::clear()
{
    std::vector<bool>().swap(bits);
    std::vector<uint32_t>().swap(list);
}

InspectorTreeIndex::InspectorTreeIndex(const InspectorPresentation &presentation, InspectorFileRows &rows)
    : keys(presentation)
    , fileRows(rows)
{ }

void InspectorTreeIndex::forget()
{
    std::vector<bool>().swap(open);
    openDefault = false;
    std::vector<bool>().swap(keyOpen);
    filterLeft = true;
    decltype(pendingOpens)().swap(pendingOpens);
    pendingSynced = 0;
    mixed.clear();
    marked.clear();
    manyMarked = false;
    openAll.clear();
    openAllSynced = 0;
    std::vector<Section>().swap(sections);
    hiddenContainersCounts = UnitCounts();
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
    // Only the shown rows with shown children below the containers can be open there: the search lists them, with
    // where each lies among its container's rows.
    const std::vector<InspectorShownRows::Opened> &opened = keys.shownRows().openBelow;
    std::vector<std::pair<uint32_t, uint32_t>> opens;
    uint32_t container = 0;
    uint32_t base = none; // the container's first row, once stored
    bool mixedHere = false;
    const auto containerDone = [&] {
        if (mixedHere)
            mixed.add(fileRows.rowOfContainer(container));
        mixedHere = false;
    };
    for (const InspectorShownRows::Opened &o : opened) {
        if (o.container != container) {
            containerDone();
            container = o.container;
            base = fileRows.firstRowBelowContainer(container);
        }
        if (o.key >= keyOpen.size())
            continue;
        const bool value = keyOpen[o.key];
        if (base != none) {
            setBit(base + o.position, value);
            mixedHere = mixedHere || value != openDefault;
        } else if (value && !openDefault) {
            // Not stored: it opens once it is parsed.
            if (opens.empty())
                opens.reserve(opened.size());
            opens.emplace_back(container, o.position);
        }
    }
    containerDone();
    if (opens.empty())
        return;
    // Each search lists again the rows an earlier one opened, mostly all of them: kept once, in order, without
    // copying those already there.
    if (pendingOpens.empty()) {
        pendingOpens.swap(opens);
    } else {
        size_t kept = 0;
        auto at = pendingOpens.cbegin();
        for (const std::pair<uint32_t, uint32_t> &o : opens) {
            while (at != pendingOpens.cend() && *at < o)
                ++at;
            if (at == pendingOpens.cend() || o < *at)
                opens[kept++] = o;
        }
        opens.resize(kept);
        const size_t before = pendingOpens.size();
        pendingOpens.insert(pendingOpens.end(), opens.begin(), opens.end());
        std::inplace_merge(pendingOpens.begin(), pendingOpens.begin() + std::ptrdiff_t(before), pendingOpens.end());
    }
}

void InspectorTreeIndex::rebuild()
{
    grow();
    // The memory of the sections' counts stays for the next rebuild (a filter set or cleared): the
    // largest for the containers, whichever sections are shown.
    std::vector<UnitCounts> spare;
    spare.reserve(sections.size() + 1);
    for (Section &section : sections)
        spare.push_back(std::move(section.counts));
    spare.push_back(std::move(hiddenContainersCounts));
    std::sort(spare.begin(), spare.end(),
        [](const UnitCounts &a, const UnitCounts &b) { return a.capacity() > b.capacity(); });
    sections.clear();
    takeInStored();
    syncedContainers = fileRows.storedContainerCount();
    if (keys.keyCount() == 0) {
        hiddenContainersCounts = std::move(spare.front());
        shown = 0;
        return;
    }
    const uint32_t firstSection = keys.firstChildOfKey(0);
    const uint32_t sectionCount = keys.childCountOfKey(0);
    sections.resize(sectionCount);
    size_t largest = 0;
    size_t smallest = spare.size();
    bool containersShown = false;
    for (uint32_t s = 0; s < sectionCount; ++s) {
        Section &section = sections[s];
        section.key = firstSection + s;
        section.first = keys.firstChildOfKey(section.key);
        const bool containers = keys.rowOfKey(section.key) == fileRows.containersRow();
        containersShown = containersShown || containers;
        if (largest < smallest)
            section.counts = std::move(spare[containers ? largest++ : --smallest]);
        if (!keys.filtered() && containers) {
            followBase(section, s);
            continue;
        }
        section.counts.build(keys.childCountOfKey(section.key),
            [this, &section](size_t j) { return unitCount(section.first + uint32_t(j)); });
    }
    // A search that shows no container leaves their memory for the rebuild that shows them again.
    if (!containersShown && largest < smallest)
        hiddenContainersCounts = std::move(spare[largest]);
    total();
}

void InspectorTreeIndex::buildOpenAll(uint32_t firstUnit, uint32_t units)
{
    openAll.build(
        units, [this, firstUnit](size_t j) { return 1 + fileRows.rowsBelowContainer(firstUnit + uint32_t(j)); });
    openAllSynced = fileRows.storedContainerCount();
}

void InspectorTreeIndex::takeInStored()
{
    const size_t stored = fileRows.storedContainerCount();
    const uint32_t section = fileRows.containersRow();
    if (section == none || openAll.size() == 0) {
        openAllSynced = stored;
        return;
    }
    const uint32_t firstUnit = fileRows.parsedRows()[section].firstChild;
    for (; openAllSynced < stored; ++openAllSynced) {
        const uint32_t row = fileRows.rowOfContainer(fileRows.storedContainer(openAllSynced));
        if (row == none || row < firstUnit || row - firstUnit >= openAll.size())
            continue;
        const size_t j = row - firstUnit;
        const int64_t delta = int64_t(1 + fileRows.rowsBelowContainer(row)) - int64_t(openAll.value(j));
        if (delta == 0)
            continue;
        openAll.add(j, delta);
        for (Section &s : sections)
            if (s.counts.follows(&openAll))
                s.counts.baseChanged(j, delta);
    }
}

void InspectorTreeIndex::followBase(Section &section, size_t position)
{
    const uint32_t units = keys.childCountOfKey(section.key);
    if (openAll.size() != units) {
        buildOpenAll(section.first, units);
        // A new file: the memory a search's counts of the containers take is taken now, in the open.
        section.counts.reserve(units);
    }
    const auto recountRow = [this, position](uint32_t row) {
        size_t s = 0;
        uint32_t j = 0;
        if (row != none && unitOf(row, s, j) && s == position)
            recount(s, j);
    };
    const bool many = manyMarked || mixed.list.size() + marked.list.size() > units / kOnePassShare;
    const size_t stored = fileRows.storedContainerCount();
    if (many && !openDefault && stored < units / kOnePassShare) {
        // Most containers touched (a search opened them), few parsed: without "open all" a container not
        // parsed shows its own row only, open or not, so only the parsed ones are counted.
        section.counts.follow(units, nullptr);
        for (size_t b = 0; b < stored; ++b)
            recountRow(fileRows.rowOfContainer(fileRows.storedContainer(b)));
        for (const uint32_t row : mixed.list)
            recountRow(row);
        return;
    }
    // Most containers touched: counting all of them at once is cheaper.
    if (many) {
        section.counts.build(units, [this, &section](size_t j) { return unitCount(section.first + uint32_t(j)); });
        return;
    }
    section.counts.follow(units, openDefault ? &openAll : nullptr);
    for (const RowSet *set : { &mixed, &marked })
        for (const uint32_t row : set->list)
            recountRow(row);
}

FenwickCounts InspectorTreeIndex::openAllSums(const std::vector<uint32_t> &rowCounts)
{
    FenwickCounts sums;
    sums.build(rowCounts.size(), [&rowCounts](size_t i) { return 1 + uint64_t(rowCounts[i]); });
    return sums;
}

void InspectorTreeIndex::countsKnown(FenwickCounts &&sums)
{
    const uint32_t section = fileRows.containersRow();
    if (section == none)
        return;
    const InspectorRowStore &rows = fileRows.parsedRows();
    const uint32_t first = rows[section].firstChild;
    const uint32_t units = rows[section].childCount;
    // The sums go by container; the units are the containers in order, as the tree builder adds them.
    const bool inOrder
        = sums.size() == units && (units == 0 || (rows[first].name == 1 && rows[first + units - 1].name == units));
    if (inOrder) {
        openAll = std::move(sums);
        openAllSynced = fileRows.storedContainerCount();
    } else {
        buildOpenAll(first, units);
    }
    // The units that follow "open all" count by the new sums at once; those that differ again.
    if (!keys.filtered() && openDefault)
        rebuild();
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
            rows += 1 + (isOpen(s.key) ? s.counts.total() : 0);
    shown = uint32_t(rows);
}

uint32_t InspectorTreeIndex::unitCount(uint32_t key) const
{
    if (!isOpen(key) || !keys.keyHasChildren(key))
        return 1;
    const uint32_t row = keys.rowOfKey(key);
    // A container below which the search opened everything shown, untouched since: no walk.
    if (keys.filtered() && !mixed.has(row) && fileRows.parsedRows()[row].tag == InspectorRowTag::Container)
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
    return openDefault && !keys.filtered() && !mixed.has(row)
        && fileRows.parsedRows()[row].tag == InspectorRowTag::Container;
}

template <typename Visit> uint32_t InspectorTreeIndex::walkUnit(uint32_t unit, const Visit &visit) const
{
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

uint32_t InspectorTreeIndex::keyAt(uint32_t row)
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
        if (r < s.counts.total()) {
            uint64_t into = 0;
            const size_t j = s.counts.find(r, into);
            const uint32_t unit = s.first + uint32_t(j);
            // A unit counted by its rows before they were parsed has them now.
            if (into != 0 && !keys.filtered() && fileRows.rowsCounted() && fileRows.isDeferred(unit) && isOpen(unit)
                && countsAll(unit))
                fileRows.fillRows(unit);
            return keyInUnit(unit, uint32_t(into));
        }
        r -= s.counts.total();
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
            row += 1 + (isOpen(sections[s].key) ? sections[s].counts.total() : 0);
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
    return uint32_t(sectionRow(s) + 1 + sections[s].counts.before(j) + offset);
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
    const uint32_t key = s.first + position;
    const uint32_t count = unitCount(key);
    // A unit whose rows are not all as the base has them keeps a count of its own, whatever the
    // base says of it later (its rows stored, the counts come).
    const uint32_t row = keys.rowOfKey(key);
    if (count != s.counts.count(position) || mixed.has(row) || marked.has(row) || manyMarked)
        s.counts.set(position, count);
}

void InspectorTreeIndex::markMixed(uint32_t key)
{
    size_t s = 0;
    uint32_t j = 0;
    if (unitOf(key, s, j))
        mixed.add(keys.rowOfKey(sections[s].first + j));
}

void InspectorTreeIndex::markRowOpen(uint32_t row)
{
    grow();
    setBit(row, true);
    // Past many marks the units are no longer listed: each further mark is its bit alone.
    if (openDefault || manyMarked)
        return;
    // Its unit is no longer closed as a whole.
    const InspectorRowStore &rows = fileRows.parsedRows();
    for (uint32_t u = row; u < rows.size();) {
        const uint32_t p = rows[u].parent;
        if (p == none || rows[p].parent == none)
            return; // the file's row or a section
        if (rows[rows[p].parent].parent == none) {
            marked.add(u);
            manyMarked = marked.list.size() > std::max(kMarkedListed, rows[p].childCount / kMarkedShare);
            return;
        }
        u = p;
    }
}

bool InspectorTreeIndex::sync()
{
    grow();
    const size_t stored = fileRows.storedContainerCount();
    if (stored == syncedContainers)
        return false;
    const uint32_t before = shown;
    takeInStored();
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
    mixed.clear();
    marked.clear();
    manyMarked = false;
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
