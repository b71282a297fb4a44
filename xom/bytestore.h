#pragma once

// The byte buffer a model's payloads refer into; filled by a read or by appends, so it is never cleared first.

#include "largepages.h"

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Large buffers that are filled front to back once (a file image, an imported file's payloads, a file's container
// records) ask for large pages; small ones are plain allocations.
template <typename T> struct LargeBufferAllocator : std::allocator<T>
{
    static constexpr size_t largeFrom = 2 * largePageBytes;

    template <typename U> struct rebind
    {
        using other = LargeBufferAllocator<U>;
    };
    LargeBufferAllocator() = default;
    template <typename U> LargeBufferAllocator(const LargeBufferAllocator<U> &) noexcept { }

    T *allocate(size_t n)
    {
        if (n > size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        if (n * sizeof(T) >= largeFrom)
            return static_cast<T *>(allocateLargeBuffer(n * sizeof(T)));
        return std::allocator<T>::allocate(n);
    }
    void deallocate(T *p, size_t n) noexcept
    {
        if (n * sizeof(T) >= largeFrom)
            freeLargeBuffer(p);
        else
            std::allocator<T>::deallocate(p, n);
    }
};

// Leaves elements that are default-constructed uninitialised, so a buffer about to be overwritten by a read is not
// cleared first.
template <typename T> struct UninitialisedAllocator : LargeBufferAllocator<T>
{
    template <typename U> struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept { }

    template <typename U> void construct(U *p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};

// The bytes a model's payloads refer into.
using ByteStore = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;
