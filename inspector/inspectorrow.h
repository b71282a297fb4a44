#pragma once

// One row of the inspector's tree as a compact record: what it shows, the bytes it covers and where
// it sits among the other rows. Its texts are made from the loaded file when they are shown.

#include <cstdint>

// What a row shows, and so how its texts are made.
enum class InspectorRowTag : uint8_t {
    Root,
    Message, // a load or schema failure: two texts, no byte range
    Section,
    Header,
    TypeEntry,
    TypeName,
    Container,
    Field, // a decoded value of `kind`
    Skipped,
    Collection,
    Map,
    MapRaw,
    PackedBlock,
    PackedRaw,
    PackedMore,
    PackedString,
    PackedElement,
    Trailing,
    NoSchema,
    Error,
};

struct InspectorRow
{
    static constexpr uint32_t none = 0xFFFFFFFFu;

    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t parent = none;
    uint32_t firstChild = 0; // children of a row are stored next to each other
    uint32_t childCount = 0;
    uint32_t name = 0; // an interned name, or the element index of an indexName row
    uint32_t aux = 0; // by tag: a count, a field, a text, a container index
    InspectorRowTag tag = InspectorRowTag::Field;
    uint8_t kind = 0; // the field kind of Field rows, the element kind of packed rows
    bool indexName = false; // the name is "[name]"
};
