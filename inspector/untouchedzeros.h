#pragma once

// Zeroed arrays whose memory is not touched until used: calloc takes fresh pages as they are, zero,
// so a large one costs its pages only as they are written, by whichever thread writes them first.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

struct UntouchedZerosFree
{
    void operator()(void *p) const { std::free(p); }
};

template <typename T> using UntouchedZeros = std::unique_ptr<T[], UntouchedZerosFree>;

// n zeroed elements (room for one at least); throws std::bad_alloc when memory runs out.
template <typename T> UntouchedZeros<T> untouchedZeros(size_t n)
{
    void *p = std::calloc(n == 0 ? 1 : n, sizeof(T));
    if (!p)
        throw std::bad_alloc();
    return UntouchedZeros<T>(static_cast<T *>(p));
}
