#include "inspectorrowat.h"

#include "inspectorfilerows.h"
#include "inspectorrowtexts.h"

#include <algorithm>
#include <vector>

namespace {

void bestInSubtree(const InspectorRowStore &rows, uint32_t top, uint64_t offset, uint32_t &best)
{
    // Parents before children, siblings in order: a later row replaces the best only when smaller.
    std::vector<uint32_t> stack { top };
    while (!stack.empty()) {
        const uint32_t id = stack.back();
        stack.pop_back();
        const InspectorRow &r = rows[id];
        if (InspectorRowTexts::ranged(r) && r.size != 0 && offset >= r.offset && offset - r.offset < r.size
            && (best == InspectorRow::none || r.size < rows[best].size))
            best = id;
        for (uint32_t k = r.childCount; k > 0; --k)
            stack.push_back(r.firstChild + k - 1);
    }
}

} // namespace

uint32_t inspectorRowAt(InspectorFileRows &fileRows, uint64_t offset)
{
    uint32_t best = InspectorRow::none;
    const InspectorRowStore &rows = fileRows.parsedRows();
    const uint32_t containers = fileRows.containersRow();
    if (rows.empty() || containers == InspectorRow::none)
        return best;
    // The header and the type table come first in a walk; they are few.
    const InspectorRow &root = rows[0];
    for (uint32_t s = root.firstChild; s < root.firstChild + root.childCount; ++s)
        if (s != containers)
            bestInSubtree(rows, s, offset, best);
    if (rows[containers].size != 0)
        bestInSubtree(rows, containers, offset, best);
    // Containers follow each other through the file: only the last one starting at or before the
    // byte, with bytes of its own, can cover it, and its rows lie inside it.
    const std::vector<uint64_t> &offsets = fileRows.containerOffsets();
    for (auto i = uint32_t(std::upper_bound(offsets.begin(), offsets.end(), offset) - offsets.begin()); i > 0; --i) {
        const uint32_t row = fileRows.rowOfContainer(i);
        const InspectorRow &c = rows[row];
        if (c.size == 0)
            continue;
        if (offset - c.offset < c.size) {
            fileRows.fillRows(row);
            bestInSubtree(fileRows.parsedRows(), row, offset, best);
        }
        break;
    }
    return best;
}
