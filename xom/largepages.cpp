#include "largepages.h"

#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

#if defined(__linux__) && defined(MADV_HUGEPAGE)
#define XOM_LARGE_PAGES 1
#endif

namespace {

// How far past a large page boundary a block may start and still take that page: room for an allocator's header.
constexpr uintptr_t headerRoom = 64;

} // namespace

void preferLargePages(const void *data, size_t bytes)
{
#ifdef XOM_LARGE_PAGES
    constexpr uintptr_t large = largePageBytes;
    const uintptr_t start = reinterpret_cast<uintptr_t>(data);
    uintptr_t from = (start + large - 1) & ~(large - 1);
    if (from - start > large - headerRoom)
        from -= large;
    const uintptr_t to = (start + bytes) & ~(large - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void *allocateLargeBuffer(size_t bytes)
{
#ifdef XOM_LARGE_PAGES
    // A block that, with the allocator's header, fills whole large pages is mapped on its own at a large page
    // boundary by current kernels, so all of it can be large pages; the slack behind the bytes is never touched.
    const size_t whole = (bytes + 2 * headerRoom + largePageBytes - 1) / largePageBytes * largePageBytes;
    void *data = ::operator new(whole - headerRoom / 2);
    preferLargePages(data, bytes);
    return data;
#else
    return ::operator new(bytes);
#endif
}

void freeLargeBuffer(void *data) noexcept
{
    ::operator delete(data);
}
