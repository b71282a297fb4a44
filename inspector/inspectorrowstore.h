#pragma once

// The rows of one loaded file in fixed-size chunks: growing never copies the rows stored so far nor
// asks for one block the size of all of them, nor fills a chunk before its rows come, and clear()
// gives every chunk back. An optional limit
// makes growing past it fail as an allocation would (tests use it to reach the out-of-memory paths).

#include "inspectorrow.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

class InspectorRowStore
{
public:
    // 5 MiB of rows a chunk.
    static constexpr size_t chunkRows = size_t(1) << 17;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    InspectorRow &operator[](size_t i) { return *std::launder(reinterpret_cast<InspectorRow *>(slot(i))); }
    const InspectorRow &operator[](size_t i) const
    {
        return *std::launder(reinterpret_cast<const InspectorRow *>(slot(i)));
    }
    InspectorRow &back() { return (*this)[count - 1]; }

    // Throws std::bad_alloc when memory, or the limit, runs out; the store is unchanged then.
    void push_back(const InspectorRow &row)
    {
        if (count >= limit)
            throw std::bad_alloc();
        if (count == chunks.size() * chunkRows)
            reserveMore(1);
        new (slot(count)) InspectorRow(row);
        ++count;
    }
    // Makes room for `more` rows, so that pushing that many cannot fail; throws as push_back does.
    void reserveMore(size_t more)
    {
        if (more > limit - std::min(limit, count))
            throw std::bad_alloc();
        const size_t need = (count + more + chunkRows - 1) / chunkRows;
        chunks.reserve(need);
        while (chunks.size() < need)
            chunks.emplace_back(new Slot[chunkRows]);
    }
    void clear()
    {
        decltype(chunks)().swap(chunks);
        count = 0;
    }
    // At most this many rows from now on (SIZE_MAX: no limit); kept across clear().
    void setLimit(size_t rows) { limit = rows; }
    size_t rowLimit() const { return limit; }

private:
    // Room for one row, left unwritten until a row goes in: filling a new chunk would touch its five
    // MiB of fresh pages at once, which holds the window.
    struct Slot
    {
        alignas(InspectorRow) unsigned char bytes[sizeof(InspectorRow)];
    };
    unsigned char *slot(size_t i) const { return chunks[i / chunkRows][i % chunkRows].bytes; }

    std::vector<std::unique_ptr<Slot[]>> chunks;
    size_t count = 0;
    size_t limit = SIZE_MAX;
};
