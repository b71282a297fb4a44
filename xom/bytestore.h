#pragma once

// The byte buffer a model's payloads refer into; filled by a read or by appends, so it is never cleared first.

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Leaves elements that are default-constructed uninitialised, so a buffer about to be overwritten by a read is not
// cleared first.
template <typename T> struct UninitialisedAllocator : std::allocator<T>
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
