#pragma once

// Collects the rows of one container in the order the parser meets them; the model then stores them
// with each row's children side by side.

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
