#pragma once

// The counts behind the inspector's row numbers, as plain values tested without a view: prefix sums
// over counts that change one at a time (FenwickCounts), and the counts of one section's units that
// follow a shared base and keep only the units that differ (UnitCounts). Any thread, one at a time.

#include "untouchedzeros.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Prefix sums over counts that change one at a time, and the position a running sum falls into.
class FenwickCounts
{
public:
    // The counts count(0) ... count(n - 1), in the memory the tree had when it suffices.
    template <typename Count> void build(size_t n, const Count &count);
    void add(size_t at, int64_t delta);
    // The sum of the counts before `at`.
    uint64_t before(size_t at) const;
    uint64_t total() const { return sum; }
    // The count at `at`.
    uint64_t value(size_t at) const { return before(at + 1) - before(at); }
    // The position whose span holds `rank` (0 <= rank < total()), and how far into it.
    size_t find(uint64_t rank, uint64_t &into) const;
    size_t size() const { return tree.empty() ? 0 : tree.size() - 1; }
    size_t capacity() const { return tree.capacity() == 0 ? 0 : tree.capacity() - 1; }
    // The sum the tree keeps at node x (1 <= x <= size()): the counts from x - lowbit(x) to x - 1.
    uint64_t node(size_t x) const { return tree[x]; }
    void clear();
    // The lowest set bit of x: how many counts node x sums.
    static constexpr size_t lowBit(size_t x) { return x & (~x + 1); }

private:
    std::vector<uint64_t> tree; // 1-based in the usual way, stored from 0
    uint64_t sum = 0;
};

// The number of rows each unit of a section shows: a base that the units follow (every unit one
// row, sums kept elsewhere, or counts of its own), and the units that differ from it, held in
// memory taken only when the first one differs. Following another base costs nothing in
// proportion to the units. A unit shows itself, so every count is 1 or more.
class UnitCounts
{
public:
    // Every unit follows `base`, which must stay and change only as baseChanged() is told; null:
    // every unit counts 1.
    void follow(size_t units, const FenwickCounts *base);
    // Every unit follows counts of its own, count(0) ... count(units - 1).
    template <typename Count> void build(size_t units, const Count &count);
    // Memory for counts of its own, taken now so that the first build() does not touch fresh pages.
    void reserve(size_t units)
    {
        own.build(units, [](size_t) { return 0; });
    }
    bool follows(const FenwickCounts *base) const { return !ownBase && shared == base; }
    // How many units its own counts' memory holds.
    size_t capacity() const { return own.capacity(); }
    // The base's count at `at` changed by `delta`; a unit that differs keeps its count.
    void baseChanged(size_t at, int64_t delta);

    size_t size() const { return n; }
    uint32_t count(size_t at) const;
    // The unit counts `count` from now on, and no longer follows the base.
    void set(size_t at, uint32_t count);
    // As FenwickCounts.
    uint64_t before(size_t at) const;
    uint64_t total() const;
    size_t find(uint64_t rank, uint64_t &into) const;

private:
    uint64_t baseCount(size_t at) const;
    uint64_t baseNode(size_t x) const;
    void addDelta(size_t at, int64_t delta);

    size_t n = 0;
    const FenwickCounts *shared = nullptr;
    FenwickCounts own;
    bool ownBase = false;
    // Zeroed on allocation without being touched (calloc), so the memory of an untouched section
    // costs nothing: a set unit's count (0: it follows the base), and the Fenwick nodes of count
    // minus base.
    UntouchedZeros<uint32_t> differing;
    UntouchedZeros<int64_t> deltas;
    int64_t deltaTotal = 0;
};

template <typename Count> void FenwickCounts::build(size_t n, const Count &count)
{
    tree.assign(n + 1, 0);
    sum = 0;
    for (size_t x = 1; x <= n; ++x) {
        const uint64_t c = count(x - 1);
        tree[x] += c;
        sum += c;
        const size_t up = x + lowBit(x);
        if (up <= n)
            tree[up] += tree[x];
    }
}

template <typename Count> void UnitCounts::build(size_t units, const Count &count)
{
    follow(units, nullptr);
    own.build(units, count);
    ownBase = true;
}
