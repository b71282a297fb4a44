#pragma once

// The schema-driven payload parser of the inspector: decodes one container's payload field by field
// into rows (InspectorRowBuilder), tolerating payloads that end early or hold what the schema does not
// describe, and makes the value texts of the rows from the payload bytes when they are shown. Knows
// nothing of the model that stores the rows. GUI thread.

#include "inspectornames.h"
#include "inspectorrow.h"
#include "inspectorrowbuilder.h"

#include <QColor>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class XomFile;
struct XomContainer;
struct XomFieldDesc;
struct XomTypeDesc;

// The start of one container's payload within the loaded file, as the parser reads it.
struct PayloadBytes
{
    const uint8_t *data = nullptr;
    size_t size = 0;
};
PayloadBytes payloadBytes(const XomFile &file, const XomContainer &container);

// The read position inside one container's payload. Reads never move cur past end.
struct InspectorCursor
{
    const uint8_t *cur = nullptr;
    const uint8_t *end = nullptr;
    const uint8_t *start = nullptr;
    uint64_t baseOffset = 0; // file offset of start

    uint64_t offset() const { return baseOffset + uint64_t(cur - start); }
    uint64_t left() const { return cur < end ? uint64_t(end - cur) : 0; }
    bool atEnd() const { return cur >= end; }
};

// Colours of the tree's texts.
QColor inspectorGrey();
QColor inspectorErrorRed();
QColor inspectorDarkGold();

// The name of a type-table entry; "?" for an index outside the table.
QString inspectorTypeName(const XomFile &file, int32_t typeIndex);

// The offset column's text: "0X" and the offset in upper-case hexadecimal.
QString inspectorOffsetText(uint64_t offset);
// An offset in the "[Parser]" lines: the prefix and the offset in lower-case hexadecimal.
QString lowerHex(uint64_t value, const char *prefix);

std::string stringRefText(const std::vector<std::string> &strings, uint32_t index);
// "#index → id [type]"; an empty id reads "id-index".
QString containerRefText(const XomFile &file, uint32_t index);
inline constexpr char16_t containerRefFormat[] = u"#%1 → %2 [%3]";
inline constexpr char16_t unnamedIdFormat[] = u"id-%1";
// The enumerator name and the value, or the value alone; only the first 30 field names of the
// shared choice list select a table here.
QString enumValueDisplayText(const QString &fieldName, uint32_t value);

// The value text of a field of kind 1 to 17 (collections and maps excepted) read at the cursor.
QString inspectorValueText(int32_t kind, InspectorCursor &cursor, const XomFile &file, const QString &fieldName);
// The text of one element of a packed collection: empty for matrices.
QString packedElementText(int32_t kind, InspectorCursor &cursor);
// Every character a value text of the kind can hold, as the search sees it (lower-cased): a needle
// with any other character is in no such text, which then need not be made. Null for the kinds
// whose texts hold any character (strings, references, enum names); empty for kinds without a
// value text of their own.
const char *inspectorValueAlphabet(int32_t kind);
// The size and the type word of a packed element kind; 0 and null for kinds that cannot be packed.
unsigned packedElementSize(int32_t kind);
const char *packedElementWord(int32_t kind);

// Everything one container's parse needs, and where its rows go.
struct InspectorParse
{
    InspectorNames &names;
    InspectorRowBuilder &rows;
    const std::vector<std::string> &strings;
    const XomFile &file;
    int32_t zver = 0;
    bool trace = false; // write the "[Parser]" lines
};

// A field's name: an interned name, or "[index]" for an element of a collection.
struct InspectorName
{
    uint32_t id = 0;
    bool index = false;
};

uint32_t addInspectorRow(InspectorParse &parse, uint32_t parent, InspectorRowTag tag, InspectorName name,
    uint64_t offset, uint64_t size, uint32_t aux = 0, uint8_t kind = 0);
uint32_t addInspectorErrorRow(InspectorParse &parse, uint32_t parent, const QString &message, uint64_t offset);

void parseInspectorField(
    InspectorCursor &cursor, InspectorParse &parse, uint32_t parent, const XomFieldDesc &field, InspectorName name);
void parseInspectorCollection(
    InspectorParse &parse, uint32_t parent, const XomFieldDesc &field, InspectorName name, InspectorCursor &cursor);

// Decodes one field at the cursor below the container's rows (parent none).
using InspectorFieldParser = std::function<void(InspectorCursor &, uint32_t, const XomFieldDesc &)>;

// Walks one container's fields until the payload ends. An exception ends this container's walk
// with an error row; bytes left over become the "<trailing>" row.
void walkInspectorFields(InspectorParse &parse, InspectorCursor &cursor, const std::vector<XomFieldDesc> &fields,
    const InspectorFieldParser &parseField);

// Parses one container's payload into the builder; the caller adopts the rows.
void parseInspectorContainer(
    InspectorParse &parse, const XomTypeDesc &type, const XomContainer &container, uint64_t payloadOffset);

// The bytes a container's row covers: its payload and its "CTNR" header.
uint64_t inspectorContainerSize(const XomFile &file, const XomContainer &container);
// The file offset of a container's first payload byte, its row starting at `containerOffset`.
uint64_t inspectorPayloadOffset(const XomContainer &container, uint64_t containerOffset);
// Whether rows lie below a container's row: "<no schema>" for a type the schema lacks (null),
// the fields of a known type whose payload holds a byte.
bool inspectorContainerHasRows(const XomFile &file, const XomContainer &container, const XomTypeDesc *type);
// Parses the rows below one container's row into the builder, as inspectorContainerHasRows says.
void parseInspectorContainerRows(
    InspectorParse &parse, const XomTypeDesc *type, const XomContainer &container, uint64_t containerOffset);
