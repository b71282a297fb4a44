#pragma once

// The object types the converter lays out itself rather than by the schema: per type how its object is
// written and rebuilt, the layout of a resource-details record and what the import's rules count it as.
// The exporter's naming, order and printing and the importer's plans take a type's role from here only.
// Read-only, any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

// How the objects of a type are written.
enum class ObjectWriter {
    Schema,
    DataBank,
    ContainerDetails,
    ValueDetails,
    AttachmentOffsets,
    AttachmentSet,
    LevelDetails
};
// How the objects of a type are rebuilt from their elements when RawData does not give their payload.
enum class ObjectEncoder { Schema, DataBank, ResourceDetails, LevelDetails };
// The value a resource-details record holds; None for every other type.
enum class DetailsKind { None, Int, Uint, String, Float, Vector, Container, Color };

struct RecordKind
{
    const char *name;
    ObjectWriter writer;
    ObjectEncoder encoder;
    DetailsKind details;
    bool root; // counted by the import's root count rule
    bool rebuiltWhenRawIncomplete; // rebuilt from its elements as soon as any object of the document lacks RawData
};

inline constexpr RecordKind kRecordKinds[] = {
    { "XDataBank", ObjectWriter::DataBank, ObjectEncoder::DataBank, DetailsKind::None, true, true },
    { "XContainerResourceDetails", ObjectWriter::ContainerDetails, ObjectEncoder::ResourceDetails,
        DetailsKind::Container, true, true },
    { "XIntResourceDetails", ObjectWriter::ValueDetails, ObjectEncoder::ResourceDetails, DetailsKind::Int, true,
        false },
    { "XUintResourceDetails", ObjectWriter::ValueDetails, ObjectEncoder::ResourceDetails, DetailsKind::Uint, true,
        false },
    { "XStringResourceDetails", ObjectWriter::ValueDetails, ObjectEncoder::ResourceDetails, DetailsKind::String, true,
        false },
    { "XFloatResourceDetails", ObjectWriter::ValueDetails, ObjectEncoder::ResourceDetails, DetailsKind::Float, true,
        false },
    { "XVectorResourceDetails", ObjectWriter::ValueDetails, ObjectEncoder::ResourceDetails, DetailsKind::Vector, true,
        false },
    { "XColorResourceDetails", ObjectWriter::ValueDetails, ObjectEncoder::ResourceDetails, DetailsKind::Color, true,
        false },
    // Listed by data banks as string tables, laid out by the schema.
    { "XStringTableResourceDetails", ObjectWriter::Schema, ObjectEncoder::Schema, DetailsKind::None, true, false },
    { "WXFE_AttachmentOffsets", ObjectWriter::AttachmentOffsets, ObjectEncoder::Schema, DetailsKind::None, false,
        false },
    // Rebuilt by the schema, but with `Type` in the four bytes its writer reads.
    { "WXFE_WormAttachments", ObjectWriter::AttachmentSet, ObjectEncoder::Schema, DetailsKind::None, false, false },
    { "WXFE_LevelDetails", ObjectWriter::LevelDetails, ObjectEncoder::LevelDetails, DetailsKind::None, false, false },
};

// The record kind of a type name; nullptr for a type laid out by the schema alone.
constexpr const RecordKind *findRecordKind(std::string_view typeName)
{
    for (const RecordKind &kind : kRecordKinds)
        if (typeName == kind.name)
            return &kind;
    return nullptr;
}

// A resource-details record is its value, a varint name index and four bytes of flags. The bytes of the
// value; 0 where it is one varint (a string index or a container index).
constexpr size_t detailsValueBytes(DetailsKind kind)
{
    switch (kind) {
    case DetailsKind::String:
    case DetailsKind::Container:
        return 0;
    case DetailsKind::Vector:
        return 12;
    default:
        return 4;
    }
}

// The resource lists of a data bank, in the order its payload holds them after the section byte.
enum class ResourceList { Int, Uint, String, Float, Vector, Container, StringTable, Color };
inline constexpr size_t kResourceListCount = 8;
// Each list's element name, in that order.
inline constexpr const char *kResourceListNames[kResourceListCount]
    = { "IntResources", "UintResources", "StringResources", "FloatResources", "VectorResources", "ContainerResources",
          "StringTableResources", "ColorResources" };
