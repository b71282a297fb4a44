/*
 * Prefix sums of per-unit counts kept in a 1-based Fenwick tree, where node x covers the lowBit(x)
 * units ending at unit x. FenwickCounts holds one tree and its total. UnitCounts lays per-unit
 * overrides over a base, which is its own tree, a shared one, or, when neither is set, every unit
 * counting one (node x is then lowBit(x)). The overrides' differences from that base go into a
 * second tree, and prefix sums and rank searches add the two trees node by node.
 */
#include "fenwickcounts.h"

namespace {

constexpr auto lowBit = FenwickCounts::lowBit;

} // namespace

// Unit at lives at node at + 1; the delta goes through int64 so that negative changes wrap back
// correctly in the unsigned nodes.
void FenwickCounts::add(size_t at, int64_t delta)
{
    const size_t n = size();
    for (size_t x = at + 1; x <= n; x += lowBit(x))
        tree[x] = uint64_t(int64_t(tree[x]) + delta);
    sum = uint64_t(int64_t(sum) + delta);
}

uint64_t FenwickCounts::before(size_t at) const
{
    uint64_t s = 0;
    for (size_t x = at; x > 0; x -= lowBit(x))
        s += tree[x];
    return s;
}

// Binary lifting from the highest power of two returns the 0-based unit holding rank and leaves
// the offset within that unit in into. With counts 2, 3, 1 and rank 4, node 2 (5) is too big and
// node 1 (2) is taken, giving unit 1 with offset 2.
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
    // Swapping with an empty vector frees the memory, which clear() on the vector would keep.
    std::vector<uint64_t>().swap(tree);
    sum = 0;
}

void UnitCounts::follow(size_t units, const FenwickCounts *base)
{
    n = units;
    shared = base;
    ownBase = false; // its own counts' memory stays for the next build()
    differing.reset();
    deltas.reset();
    deltaTotal = 0;
}

uint64_t UnitCounts::baseCount(size_t at) const
{
    if (ownBase)
        return own.value(at);
    return shared ? shared->value(at) : 1;
}

uint64_t UnitCounts::baseNode(size_t x) const
{
    if (ownBase)
        return own.node(x);
    return shared ? shared->node(x) : lowBit(x);
}

uint32_t UnitCounts::count(size_t at) const
{
    if (differing && differing[at] != 0)
        return differing[at];
    return uint32_t(baseCount(at));
}

void UnitCounts::addDelta(size_t at, int64_t delta)
{
    for (size_t x = at + 1; x <= n; x += lowBit(x))
        deltas[x] += delta;
    deltaTotal += delta;
}

void UnitCounts::set(size_t at, uint32_t value)
{
    if (differing && differing[at] == value)
        return;
    if (!differing)
        differing = untouchedZeros<uint32_t>(n);
    if (!deltas)
        deltas = untouchedZeros<int64_t>(n + 1);
    addDelta(at, int64_t(value) - int64_t(count(at)));
    differing[at] = value;
}

// An overridden unit's count must not move with its base, so the delta tree absorbs the opposite
// change.
void UnitCounts::baseChanged(size_t at, int64_t delta)
{
    if (differing && differing[at] != 0)
        addDelta(at, -delta);
}

uint64_t UnitCounts::before(size_t at) const
{
    uint64_t s = ownBase ? own.before(at) : shared ? shared->before(at) : at;
    if (deltas) {
        int64_t d = 0;
        for (size_t x = at; x > 0; x -= lowBit(x))
            d += deltas[x];
        s = uint64_t(int64_t(s) + d);
    }
    return s;
}

uint64_t UnitCounts::total() const
{
    const uint64_t base = ownBase ? own.total() : shared ? shared->total() : n;
    return uint64_t(int64_t(base) + deltaTotal);
}

size_t UnitCounts::find(uint64_t rank, uint64_t &into) const
{
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    size_t pos = 0;
    for (; step != 0; step /= 2) {
        if (pos + step > n)
            continue;
        const uint64_t node = uint64_t(int64_t(baseNode(pos + step)) + (deltas ? deltas[pos + step] : 0));
        if (node <= rank) {
            pos += step;
            rank -= node;
        }
    }
    into = rank;
    return pos;
}
