#pragma once

// Memory that runs out on purpose: while a FailingAllocations lives, every allocation of at least `bytes`
// made on a thread other than the one that created it fails, as a job on a large input meets it: operator
// new throws std::bad_alloc and, where the C library's malloc can be replaced (glibc), malloc and realloc
// return null, so Qt's strings and lists throw std::bad_alloc as well. Small allocations (Qt's own
// bookkeeping, events) still succeed, so the failure lands in the job's own large buffers, not in the
// event loop around it.
//
// The header replaces the global allocation functions: include it in exactly one source file of a test
// program. Under a sanitizer, which has allocation functions of its own, it replaces nothing and nothing
// fails (FAILING_ALLOCATIONS is 0 then): a test skips.

#include "sanitized.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <thread>

namespace failingallocations {

inline std::atomic<std::size_t> &threshold()
{
    static std::atomic<std::size_t> bytes { 0 }; // 0: nothing fails
    return bytes;
}

inline std::atomic<std::thread::id> &sparedThread()
{
    static std::atomic<std::thread::id> id {};
    return id;
}

inline std::atomic<int> &refusedCount()
{
    static std::atomic<int> count { 0 };
    return count;
}

inline bool refuses(std::size_t size)
{
    const std::size_t from = threshold().load(std::memory_order_relaxed);
    if (from == 0 || size < from || std::this_thread::get_id() == sparedThread().load())
        return false;
    refusedCount().fetch_add(1);
    return true;
}

} // namespace failingallocations

#ifdef SANITIZED_BUILD
#define FAILING_ALLOCATIONS 0
#else
#define FAILING_ALLOCATIONS 1
#endif

// Whether a test can make Qt's own allocations fail here; where it cannot, only operator new fails.
#if FAILING_ALLOCATIONS && defined(__GLIBC__)
#define FAILING_ALLOCATIONS_IN_MALLOC 1

extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *__libc_realloc(void *p, std::size_t size);

extern "C" void *malloc(std::size_t size) noexcept
{
    if (failingallocations::refuses(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

extern "C" void *realloc(void *p, std::size_t size) noexcept
{
    if (failingallocations::refuses(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, size);
}
#else
#define FAILING_ALLOCATIONS_IN_MALLOC 0
#endif

class FailingAllocations final
{
public:
    explicit FailingAllocations(std::size_t bytes)
    {
        failingallocations::refusedCount().store(0);
        failingallocations::sparedThread().store(std::this_thread::get_id());
        failingallocations::threshold().store(bytes);
    }
    ~FailingAllocations() { failingallocations::threshold().store(0); }
    FailingAllocations(const FailingAllocations &) = delete;
    FailingAllocations &operator=(const FailingAllocations &) = delete;

    // How many allocations were refused so far: a test whose job never asked for that much proves nothing.
    int refused() const { return failingallocations::refusedCount().load(); }
};

#if FAILING_ALLOCATIONS

namespace failingallocations {

inline void *allocate(std::size_t size)
{
#if !FAILING_ALLOCATIONS_IN_MALLOC
    if (refuses(size))
        throw std::bad_alloc();
#endif
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace failingallocations

void *operator new(std::size_t size)
{
    return failingallocations::allocate(size);
}

void *operator new[](std::size_t size)
{
    return failingallocations::allocate(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size ? size : 1);
}

void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size ? size : 1);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}

#endif
