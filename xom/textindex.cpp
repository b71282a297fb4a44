/*
 * Maps texts to small integers in one flat table probed linearly from each text's hash. insert
 * grows the table before probing so it stays at most half full, slotOf walks to the text's slot or
 * the first free one, and holds compares the text inline or in longTexts. grow places entries
 * again by their stored hashes, and longTexts only appends, so the offsets slots hold stay valid.
 */
#include "textindex.h"

#include <cstring>
#include <functional>

namespace {

uint64_t hashOf(std::string_view text)
{
    return static_cast<uint64_t>(std::hash<std::string_view>()(text));
}

// The tag lets a probe skip the byte comparison for most slots that hold other texts.
uint32_t tagOf(uint64_t hash)
{
    return static_cast<uint32_t>(hash >> 32);
}

} // namespace

void TextIndex::reserve(size_t count)
{
    // For count 20, 16 and 32 slots would be more than half full, so the table gets 64; a table
    // already that large is left alone.
    size_t capacity = 16;
    while (capacity / 2 < count)
        capacity *= 2;
    if (capacity > table.size())
        grow(capacity);
}

bool TextIndex::holds(const Slot &s, std::string_view text) const
{
    if (s.state != kLong)
        return s.state == text.size() + 1 && (text.empty() || std::memcmp(s.bytes, text.data(), text.size()) == 0);
    // A long slot's bytes hold two size_t values, offset then length, copied out with memcpy
    // rather than read in place.
    size_t place[2];
    std::memcpy(place, s.bytes, sizeof place);
    return place[1] == text.size() && std::memcmp(longTexts.data() + place[0], text.data(), text.size()) == 0;
}

// The slot holding the text, or the free slot where it would go.
size_t TextIndex::slotOf(std::string_view text, uint64_t hash) const
{
    const size_t mask = table.size() - 1;
    const uint32_t tag = tagOf(hash);
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
        const Slot &s = table[i];
        // The loop always ends, since at least half the slots are free.
        if (s.state == kFree || (s.tag == tag && holds(s, text)))
            return i;
    }
}

void TextIndex::grow(size_t capacity)
{
    std::vector<Slot> oldTable(capacity);
    std::vector<uint64_t> oldHashes(capacity);
    oldTable.swap(table);
    oldHashes.swap(hashes);
    const size_t mask = capacity - 1;
    for (size_t k = 0; k < oldTable.size(); ++k) {
        if (oldTable[k].state == kFree)
            continue;
        size_t i = static_cast<size_t>(oldHashes[k]) & mask;
        while (table[i].state != kFree)
            i = (i + 1) & mask;
        table[i] = oldTable[k];
        hashes[i] = oldHashes[k];
    }
}

TextIndex::Entry &TextIndex::insert(std::string_view text, int32_t value, bool &inserted)
{
    // Growing before the probe keeps the found slot in the final table: with 16 slots and 8 texts,
    // the ninth grows it to 32. The returned reference lasts only until a later insert grows the
    // table.
    if (table.empty() || (count + 1) * 2 > table.size())
        grow(table.empty() ? 16 : table.size() * 2);
    const uint64_t hash = hashOf(text);
    const size_t i = slotOf(text, hash);
    Slot &s = table[i];
    inserted = s.state == kFree;
    if (inserted) {
        s.tag = tagOf(hash);
        hashes[i] = hash;
        if (text.size() <= kInline) {
            s.state = static_cast<uint8_t>(text.size() + 1);
            // An empty view may have no data pointer at all.
            if (!text.empty())
                std::memcpy(s.bytes, text.data(), text.size());
        } else {
            s.state = kLong;
            const size_t place[2] = { longTexts.size(), text.size() };
            std::memcpy(s.bytes, place, sizeof place);
            longTexts.insert(longTexts.end(), text.begin(), text.end());
        }
        s.entry.value = value;
        ++count;
    }
    return s.entry;
}

TextIndex::Entry *TextIndex::find(std::string_view text)
{
    return const_cast<Entry *>(static_cast<const TextIndex *>(this)->find(text));
}

const TextIndex::Entry *TextIndex::find(std::string_view text) const
{
    // An empty table has no mask to probe with.
    if (table.empty())
        return nullptr;
    const Slot &s = table[slotOf(text, hashOf(text))];
    return s.state != kFree ? &s.entry : nullptr;
}
