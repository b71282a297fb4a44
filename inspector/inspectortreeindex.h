#pragma once

// Which rows of an InspectorPresentation are open, and the rows a view shows top to bottom: the rows whose
// ancestors are all open. Maps a shown row's number to its key and back in O(log n) of the
// containers plus a walk of one container's rows, so that no action costs in proportion to the
// rows open. Plain arithmetic over the presentation, tested without a view. GUI thread.
//
// The rows at depth 0 and 1 (the file's row and its three sections) are few and counted one by one;
// the children of each section ("units": the header's fields, the type entries, the containers)
// carry the number of rows each shows, itself included, in a Fenwick tree per section. A unit's
// number is 1 when it is closed, its rows (stored or counted) plus 1 when it and every row below it
// are open because of "open all", and a walk of its open rows otherwise. The containers follow one
// of the first two as a whole and keep apart only those that differ, so "open all", "close all"
// and the counts' arrival cost in proportion to the containers touched, not to the file.

#include "fenwickcounts.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class InspectorFileRows;
class InspectorPresentation;

class InspectorTreeIndex
{
public:
    static constexpr uint32_t none = 0xFFFFFFFFu;

    // The rows are those the presentation walks; a row opened below a container not parsed yet has it parsed.
    InspectorTreeIndex(const InspectorPresentation &presentation, InspectorFileRows &rows);

    // A new file: nothing is open.
    void forget();
    // The presentation filters from now on: every shown row below a container opens (the search opened
    // them all), the rows above keep their state. Before rebuild().
    void enterFilter();
    // The presentation is about to stop filtering or to filter anew: what is open among the shown rows
    // becomes the state of those rows, also of rows not parsed yet, which open when parsed.
    void leaveFilter();
    // After the presentation changed (a file, a filter set or cleared): counts again from the open state,
    // which is kept by row.
    void rebuild();
    // Takes in the containers the file rows have parsed since the last call (the idle parse, a byte
    // click); true when the number of rows shown changed.
    bool sync();

    uint32_t rowCount() const { return shown; }
    // The key shown at `row`; none past the end. A row inside a container that "open all" counted
    // before its rows were parsed has them parsed first.
    uint32_t keyAt(uint32_t row);
    // Where a key is shown; none while an ancestor is closed.
    uint32_t rowOfKey(uint32_t key) const;
    // The key shown below `key`, in a walk of the open rows; none after the last.
    uint32_t nextKey(uint32_t key) const;
    uint32_t depthOf(uint32_t key) const;

    bool isOpen(uint32_t key) const;
    // Opening a deferred container parses its rows first.
    void setOpen(uint32_t key, bool open);
    // Every row open or closed, the rows parsed later too.
    void setAllOpen(bool open);
    bool allOpen() const { return openDefault; }
    // The key and every row below it open (a deferred container below is parsed).
    void openSubtree(uint32_t key);
    // Marks a row open without counting again: rebuild() follows (the search's ancestors before it
    // filters, a byte click's ancestors that the filter hides).
    void markRowOpen(uint32_t row);

    // What "open all" shows of each container (1 + its rows) by the model's counts of the rows below
    // every container (container i at i - 1). Any thread: made beside the GUI thread, then handed to
    // countsKnown() when the model takes the counts.
    static FenwickCounts openAllSums(const std::vector<uint32_t> &rowCounts);
    // The model has just taken the counts that `sums` were made from.
    void countsKnown(FenwickCounts &&sums);

private:
    struct Section
    {
        uint32_t key = none;
        uint32_t first = 0; // key of the first unit
        UnitCounts counts;
    };

    void grow() const;
    bool rowOpen(uint32_t row) const;
    void setBit(uint32_t row, bool open);
    // The key's state, and while filtering its row's too (parsed when it is not stored yet).
    void setKeyBit(uint32_t key, bool open);
    uint32_t unitCount(uint32_t key) const;
    // Whether a unit counts every row below it, stored or only counted, as "open all" left it.
    bool countsAll(uint32_t row) const;
    // Visits the unit's shown rows in order with their offsets until `visit` says stop: that key,
    // or else the number of rows visited.
    template <typename Visit> uint32_t walkUnit(uint32_t unit, const Visit &visit) const;
    uint32_t walkCount(uint32_t key) const;
    // The key at `offset` rows into the unit's shown rows, or the offset of `key` within it.
    uint32_t keyInUnit(uint32_t unit, uint32_t offset) const;
    uint32_t offsetInUnit(uint32_t unit, uint32_t key) const;
    // The section and the position of the unit holding `key` (depth 2 or more); false above.
    bool unitOf(uint32_t key, size_t &section, uint32_t &unit) const;
    void recount(size_t section, uint32_t position);
    // After a change at `key`: the parsed containers, its unit and the total.
    void recountAround(uint32_t key);
    void total();
    void markMixed(uint32_t key);
    // "Open all"'s counts of the containers from the model as it is (a new file); then kept by
    // takeInStored() as containers are stored.
    void buildOpenAll(uint32_t firstUnit, uint32_t units);
    void takeInStored();
    // The containers' section follows "open all" or the closed state as a whole; the units that
    // differ are counted one by one.
    void followBase(Section &section, size_t position);

    // Rows by id, each once, in the order they came.
    struct RowSet
    {
        std::vector<bool> bits;
        std::vector<uint32_t> list;
        bool has(uint32_t row) const { return row < bits.size() && bits[row]; }
        void add(uint32_t row);
        void clear();
    };

    const InspectorPresentation &keys;
    InspectorFileRows &fileRows;
    // Open by row id; rows beyond the bits take openDefault.
    mutable std::vector<bool> open;
    bool openDefault = false;
    // While the presentation filters: open by key.
    std::vector<bool> keyOpen;
    bool filterLeft = true;
    // Rows of containers not stored yet that open once stored: a container and a row's position
    // among its rows, ordered by container.
    std::vector<std::pair<uint32_t, uint32_t>> pendingOpens;
    mutable size_t pendingSynced = 0; // stored containers whose pending opens are applied
    // Units (by row id) holding a row whose state differs from openDefault: these are walked.
    RowSet mixed;
    // Units with a row marked open while "open all" is off: walked when not filtering. Past the few
    // that are listed (kMarkedListed, kMarkedShare; a search opened them) they are no longer listed
    // one by one: the containers are then all counted again when the filter goes.
    RowSet marked;
    bool manyMarked = false;
    // Of each container unit, in order: 1 + its rows, stored or counted; what "open all" shows of it.
    // Kept as containers are stored (the first openAllSynced of them are in), across a filter, until
    // the next file.
    FenwickCounts openAll;
    size_t openAllSynced = 0;
    std::vector<Section> sections;
    // The containers' counts' memory while a filter shows none of them.
    UnitCounts hiddenContainersCounts;
    uint32_t shown = 0;
    size_t syncedContainers = 0;
    mutable std::vector<uint32_t> stack;
};
