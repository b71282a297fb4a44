#pragma once

// What each schema field kind is: how one value of it sits in a payload, the word a packed block of it
// is named by, the attribute names of its components and the shape of its text. The exporter, the
// importer and the inspector's parser take a kind's layout from here only. Read-only, any thread.

#include <cstddef>
#include <cstdint>

// How a field is encoded in a payload; the numbers are the ones schema fields are known by.
enum class XomFieldKind : int32_t {
    Unknown = 0,
    String = 1,
    UInt32 = 2,
    Int32 = 3,
    Float = 4,
    Bool = 5,
    UInt8 = 6,
    UInt16 = 7,
    Int8 = 8,
    Int16 = 9,
    Vec2f = 10,
    Vec3f = 11,
    Vec4f = 12,
    Color4ub = 13,
    Matrix34 = 14,
    Matrix4 = 15,
    ContainerRef = 16,
    Enum = 17,
    Collection = 18,
    Map = 19,
};

// The shape of a value: how its bytes are read and how its text is made.
enum class ValueShape : uint8_t {
    None, // nothing known: a walker stops at it
    StringRef, // a varint string index; the text is the string
    Unsigned, // a little-endian word of `width` bytes; unsigned decimal
    Signed, // the same word taken as signed; signed decimal
    Float, // a 32-bit float
    Bool, // one byte; "true" for any non-zero byte, else "false"
    Floats, // `components` floats, one per name of `components` (a vector)
    Channels, // `components` bytes, one per name of `components` (a colour)
    Matrix, // `components` floats in rows of four, all or nothing
    ContainerRef, // a varint container index
    Enum, // a varint value, named by the field's enum table
    Collection, // a varint count, then elements of the field's element kind
    Map, // a varint count, then bytes nothing decodes
};

struct FieldKindInfo
{
    XomFieldKind kind;
    ValueShape shape;
    uint8_t width; // bytes of one component; 0 where the value is a varint or a list
    uint8_t components; // components of one value: 1 for a scalar, its axes, channels or matrix cells
    const char *const *names; // the attribute name of each component (vectors, colours), else nullptr
    const char *packedWord; // how a packed block of this kind is named; nullptr where no packed block holds it

    // Bytes of one value of a fixed size; 0 where the value is a varint or a list.
    size_t size() const { return size_t(width) * components; }
};

inline constexpr const char *kAxisNames[4] = { "x", "y", "z", "w" };
inline constexpr const char *kChannelNames[4] = { "r", "g", "b", "a" };

// One entry per kind, at the position of its number.
inline constexpr FieldKindInfo kFieldKinds[] = {
    { XomFieldKind::Unknown, ValueShape::None, 0, 0, nullptr, nullptr },
    { XomFieldKind::String, ValueShape::StringRef, 0, 1, nullptr, nullptr },
    { XomFieldKind::UInt32, ValueShape::Unsigned, 4, 1, nullptr, "uint32" },
    { XomFieldKind::Int32, ValueShape::Signed, 4, 1, nullptr, "int32" },
    { XomFieldKind::Float, ValueShape::Float, 4, 1, nullptr, "float" },
    { XomFieldKind::Bool, ValueShape::Bool, 1, 1, nullptr, nullptr },
    { XomFieldKind::UInt8, ValueShape::Unsigned, 1, 1, nullptr, "uint8" },
    { XomFieldKind::UInt16, ValueShape::Unsigned, 2, 1, nullptr, "uint16" },
    { XomFieldKind::Int8, ValueShape::Signed, 1, 1, nullptr, "int8" },
    { XomFieldKind::Int16, ValueShape::Signed, 2, 1, nullptr, "int16" },
    { XomFieldKind::Vec2f, ValueShape::Floats, 4, 2, kAxisNames, "vec2f" },
    { XomFieldKind::Vec3f, ValueShape::Floats, 4, 3, kAxisNames, "vec3f" },
    { XomFieldKind::Vec4f, ValueShape::Floats, 4, 4, kAxisNames, "vec4f" },
    { XomFieldKind::Color4ub, ValueShape::Channels, 1, 4, kChannelNames, "color4ub" },
    { XomFieldKind::Matrix34, ValueShape::Matrix, 4, 12, nullptr, "matrix34" },
    { XomFieldKind::Matrix4, ValueShape::Matrix, 4, 16, nullptr, "matrix4" },
    { XomFieldKind::ContainerRef, ValueShape::ContainerRef, 0, 1, nullptr, nullptr },
    { XomFieldKind::Enum, ValueShape::Enum, 0, 1, nullptr, nullptr },
    { XomFieldKind::Collection, ValueShape::Collection, 0, 1, nullptr, nullptr },
    { XomFieldKind::Map, ValueShape::Map, 0, 1, nullptr, nullptr },
};

static_assert(sizeof kFieldKinds / sizeof kFieldKinds[0] == 20, "one entry per kind");

// The entry of a kind; Unknown's for any value outside the table.
constexpr const FieldKindInfo &fieldKindInfo(XomFieldKind kind)
{
    const auto k = static_cast<size_t>(static_cast<uint32_t>(kind));
    return k < sizeof kFieldKinds / sizeof kFieldKinds[0] ? kFieldKinds[k] : kFieldKinds[0];
}

// The number a kind is known by (in debug lines and messages).
constexpr int32_t kindNumber(XomFieldKind kind)
{
    return static_cast<int32_t>(kind);
}
