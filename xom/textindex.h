#pragma once

// A flat open-addressing table from texts to small integers for the importer's id and string
// lookups. A text of up to 16 bytes is held in its slot and a longer one once in a block of its
// own, so most lookups touch one slot instead of a chain of heap nodes and the text they view.
// Used by one import on one thread.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class TextIndex
{
public:
    struct Entry
    {
        int32_t value = 0;
        uint8_t marks = 0; // free for the user of the table
    };

    // Sizes the table for about count texts, so that inserting them does not rehash.
    void reserve(size_t count);
    // The entry of the text, added with the value when the table lacks it; inserted tells which.
    Entry &insert(std::string_view text, int32_t value, bool &inserted);
    Entry *find(std::string_view text);
    const Entry *find(std::string_view text) const;
    size_t size() const { return count; }

private:
    static constexpr size_t kInline = 16;
    static constexpr uint8_t kFree = 0;
    static constexpr uint8_t kLong = 0xFF; // the text lies in `longTexts`; bytes hold its offset and length
    struct Slot
    {
        uint32_t tag = 0; // the high half of the text's hash
        uint8_t state = kFree; // kFree, kLong, or 1 + the length of a text held in bytes
        Entry entry;
        char bytes[kInline] = {};
    };

    size_t slotOf(std::string_view text, uint64_t hash) const;
    bool holds(const Slot &s, std::string_view text) const;
    void grow(size_t capacity);

    std::vector<Slot> table; // a power of two in size, at most half full
    std::vector<uint64_t> hashes; // per slot, the full hash, read only when the table grows
    std::vector<char> longTexts;
    size_t count = 0;
};
