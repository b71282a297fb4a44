#pragma once

// Prints the object elements of an export whose ids and order are decided: one printer per run of
// objects, on whichever thread prints the run. It reads the model, the ids and the types it is given
// and changes none of them.

#include "recordkinds.h"
#include "varint.h"
#include "xomschema.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class XmlOut;
class XomFile;
struct XomContainer;

struct ExportType
{
    std::string name;
    std::string elementName; // the name as an XML name
    ObjectWriter writer = ObjectWriter::Schema;
    DetailsKind details = DetailsKind::None;
    const XomTypeDesc *desc = nullptr;
};

// The model's types as the export writes them, by type index.
struct ExportTypes
{
    std::vector<ExportType> byIndex;
    ExportType unknown; // for a container whose type index names no entry

    const ExportType &of(int32_t typeIndex) const
    {
        if (typeIndex >= 0 && static_cast<size_t>(typeIndex) < byIndex.size())
            return byIndex[static_cast<size_t>(typeIndex)];
        return unknown;
    }
};

// A line logged while objects are written, and the position in the written order of the object it
// comes before.
using PositionedLine = std::pair<size_t, std::string>;

// The containers' ids as references name them.
class ObjectIds
{
public:
    virtual ~ObjectIds() = default;
    // The id of the container at index, which lies inside the list.
    virtual std::string_view id(uint32_t index) const = 0;
};

// The ids where the containers hold them, as they stand when read.
class ModelIds final : public ObjectIds
{
public:
    explicit ModelIds(const XomFile &file)
        : model(file)
    { }
    std::string_view id(uint32_t index) const override;

private:
    const XomFile &model;
};

inline std::string decimal(uint32_t v)
{
    char buf[16];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The warning of a string reference outside the string list.
std::string stringIndexWarning(uint32_t index);

// The string the varint at cur names: empty at the end (nothing is read) and for an index outside
// the list, which is then handed to outside.
template <typename OutOfRange>
const std::string &readStringRef(
    const std::vector<std::string> &strings, const uint8_t *&cur, const uint8_t *end, OutOfRange &&outside)
{
    static const std::string empty;
    if (cur >= end)
        return empty;
    const uint32_t index = readVarint(cur, end);
    if (index < strings.size())
        return strings[index];
    outside(index);
    return empty;
}

// Prints objects, one call each, into one output; made for one run and used on the thread that prints it.
class ObjectPrinter
{
public:
    // Prints into out with the references' ids from ids; with logging, the warnings go into lines
    // with the position of their object.
    ObjectPrinter(const XomFile &model, const ExportTypes &types, bool logging, XmlOut &out, const ObjectIds &ids,
        std::vector<PositionedLine> &lines);

    // The container's whole object element, the object at position of the written order.
    void print(const XomContainer &c, size_t position);

private:
    // Opens the object element with its attributes and RawData.
    void beginObject(const XomContainer &c);
    void hrefElement(std::string_view name, uint32_t target);
    void writeVector3Element(const char *name, const uint8_t *&cur, const uint8_t *end);
    const std::string &readStringRef(const uint8_t *&cur, const uint8_t *end);
    bool isInside(uint32_t index) const;
    static const char *boolText(uint8_t v) { return v ? "true" : "false"; }

    void writeDataBank(const XomContainer &c);
    void writeContainerDetails(const XomContainer &c);
    void writeValueDetails(const XomContainer &c, DetailsKind kind);
    void writeAttachmentOffsets(const XomContainer &c);
    void writeAttachmentSet(const XomContainer &c);
    void writeLevelDetails(const XomContainer &c);
    void writeBySchema(const XomContainer &c, const ExportType &type);
    void writeField(const uint8_t *&cur, const uint8_t *end, const XomFieldDesc &field, int32_t zver);

    const XomFile &model;
    const ExportTypes &types;
    const bool logging;
    XmlOut &out;
    const ObjectIds &ids;
    std::vector<PositionedLine> &lines;
    size_t position = 0;
};
