#pragma once

// The byte buffer a model's payloads refer into; filled by a read or by appends, so it is never cleared first.

#include "largepages.h"

#include <cstddef>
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

// The bytes a model's payloads refer into: a buffer of its own that a read fills without clearing it first, or a
// caller's vector taken over as it stands, so that handing a file image over copies nothing. Not for concurrent use.
class ByteStore
{
public:
    ByteStore() = default;
    // Takes the vector's buffer; the store grows in it until the next clear().
    explicit ByteStore(std::vector<uint8_t> &&bytes)
        : taken(std::move(bytes))
        , usesTaken(true)
    { }
    ByteStore(const ByteStore &) = default;
    ByteStore &operator=(const ByteStore &) = default;
    // The source is left empty, with a buffer of its own.
    ByteStore(ByteStore &&other) noexcept
        : own(std::move(other.own))
        , taken(std::move(other.taken))
        , usesTaken(std::exchange(other.usesTaken, false))
    { }
    ByteStore &operator=(ByteStore &&other) noexcept
    {
        own = std::move(other.own);
        taken = std::move(other.taken);
        usesTaken = std::exchange(other.usesTaken, false);
        return *this;
    }

    uint8_t *data() { return usesTaken ? taken.data() : own.data(); }
    const uint8_t *data() const { return usesTaken ? taken.data() : own.data(); }
    size_t size() const { return usesTaken ? taken.size() : own.size(); }
    bool empty() const { return size() == 0; }
    uint8_t *begin() { return data(); }
    uint8_t *end() { return data() + size(); }
    const uint8_t *begin() const { return data(); }
    const uint8_t *end() const { return data() + size(); }
    uint8_t &operator[](size_t at) { return data()[at]; }
    const uint8_t &operator[](size_t at) const { return data()[at]; }

    // Drops a taken vector too: what follows fills a buffer of the store's own.
    void clear()
    {
        own.clear();
        taken = std::vector<uint8_t>();
        usesTaken = false;
    }
    void reserve(size_t capacity)
    {
        apply([&](auto &bytes) { bytes.reserve(capacity); });
    }
    // New bytes are left uninitialised in a buffer of the store's own.
    void resize(size_t size)
    {
        apply([&](auto &bytes) { bytes.resize(size); });
    }
    void assign(const uint8_t *first, const uint8_t *last)
    {
        apply([&](auto &bytes) { bytes.assign(first, last); });
    }
    void insert(const uint8_t *at, const uint8_t *first, const uint8_t *last)
    {
        const size_t offset = static_cast<size_t>(at - data());
        apply([&](auto &bytes) { bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), first, last); });
    }

private:
    template <typename Change> void apply(Change change)
    {
        if (usesTaken)
            change(taken);
        else
            change(own);
    }

    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> own;
    std::vector<uint8_t> taken;
    bool usesTaken = false;
};
