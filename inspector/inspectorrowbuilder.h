#pragma once

// Collects the rows of one container in the order the parser meets them; the model then stores them
// with each row's children side by side (InspectorRowLayout), and a search judges them in that order.

#include "inspectorrow.h"

#include <cstdint>
#include <vector>

class InspectorRowBuilder
{
public:
    // parent: an index into the pending rows, or none for the container itself.
    uint32_t add(uint32_t parent, const InspectorRow &row)
    {
        local.push_back(row);
        local.back().parent = parent;
        return uint32_t(local.size() - 1);
    }
    std::vector<InspectorRow> &pending() { return local; }

private:
    std::vector<InspectorRow> local;
};

// The order in which a container's rows are stored: breadth first, the children of each row side
// by side in the order the parser met them, the container's own fields first. Position p holds the
// pending row order[p], whose parent is at position parentAt[p] (none: the container itself).
// Reuses its buffers, so laying out many containers allocates nothing per container.
class InspectorRowLayout
{
public:
    // Throws std::bad_alloc before anything of the old layout is lost only in its buffers.
    void layOut(const std::vector<InspectorRow> &pending)
    {
        const auto m = uint32_t(pending.size());
        order.clear();
        parentAt.clear();
        order.reserve(m);
        parentAt.reserve(m);
        groupEnd.assign(size_t(m) + 1, 0);
        grouped.resize(m);
        // Group the rows by parent, keeping the parser's order inside each group (slot 0: the
        // container's own fields); after the fill a slot's rows run from the previous slot's end.
        const auto slotOf = [](const InspectorRow &r) { return r.parent == InspectorRow::none ? 0 : r.parent + 1; };
        for (const InspectorRow &r : pending)
            ++groupEnd[slotOf(r)];
        uint32_t sum = 0;
        for (uint32_t &end : groupEnd) {
            const uint32_t count = end;
            end = sum;
            sum += count;
        }
        for (uint32_t j = 0; j < m; ++j)
            grouped[groupEnd[slotOf(pending[j])]++] = j;
        const auto place = [&](uint32_t slot, uint32_t parent) {
            for (uint32_t k = slot == 0 ? 0 : groupEnd[slot - 1]; k < groupEnd[slot]; ++k) {
                order.push_back(grouped[k]);
                parentAt.push_back(parent);
            }
        };
        place(0, InspectorRow::none);
        for (uint32_t p = 0; p < order.size(); ++p)
            place(order[p] + 1, p);
    }
    // Frees the buffers.
    void release()
    {
        std::vector<uint32_t>().swap(order);
        std::vector<uint32_t>().swap(parentAt);
        std::vector<uint32_t>().swap(groupEnd);
        std::vector<uint32_t>().swap(grouped);
    }

    std::vector<uint32_t> order;
    std::vector<uint32_t> parentAt;

private:
    std::vector<uint32_t> groupEnd, grouped;
};
