/*
 * Prints one container as an XML object element. print records the object's position, chooses a
 * writer by the type's ObjectWriter, and closes the object element once that writer returns. The
 * schema path opens the element through beginObject, then walks the payload with one cursor, field
 * by field, through writeField; writeField calls itself for each collection element. String
 * indexes outside the string list are logged into lines under the recorded position, but only with
 * logging on.
 */
#include "objectprinter.h"

#include "enumtables.h"
#include "payloadread.h"
#include "xmlout.h"
#include "xmltext.h"
#include "xomfile.h"

#include <cstring>

std::string_view ModelIds::id(uint32_t index) const
{
    // Callers keep index inside the containers, as hrefElement does through isInside.
    return model.containers[index].id;
}

std::string stringIndexWarning(uint32_t index)
{
    return "WARN: string index " + decimal(index) + " out of range";
}

ObjectPrinter::ObjectPrinter(const XomFile &model, const ExportTypes &types, bool logging, XmlOut &out,
    const ObjectIds &ids, std::vector<PositionedLine> &lines)
    : model(model)
    , types(types)
    , logging(logging)
    , out(out)
    , ids(ids)
    , lines(lines)
{ }

void ObjectPrinter::print(const XomContainer &c, size_t at)
{
    // Set before any writer runs, so the warnings readStringRef logs carry this object's position.
    position = at;
    const ExportType &type = types.of(c.typeIndex);
    switch (type.writer) {
    case ObjectWriter::DataBank:
        writeDataBank(c);
        break;
    case ObjectWriter::ContainerDetails:
        writeContainerDetails(c);
        break;
    case ObjectWriter::ValueDetails:
        writeValueDetails(c, type.details);
        break;
    case ObjectWriter::AttachmentOffsets:
        writeAttachmentOffsets(c);
        break;
    case ObjectWriter::AttachmentSet:
        writeAttachmentSet(c);
        break;
    case ObjectWriter::LevelDetails:
        writeLevelDetails(c);
        break;
    // Schema types, including the unknown entry that ExportTypes::of returns for a bad type index,
    // are laid out field by field.
    default:
        writeBySchema(c, type);
        break;
    }
    // The writer leaves the object element open; it is closed here.
    out.close();
}

void ObjectPrinter::beginObject(const XomContainer &c)
{
    out.open(types.of(c.typeIndex).elementName);
    out.attribute("id", c.id);
    out.attribute("idx", uint64_t(c.index));
    out.attribute("ctnr", c.hasCtnr ? "1" : "0");
    out.attributeSigned("zver", c.zver);
    out.attributeSigned("xid", c.xid);
    const ByteView bytes = model.payload(c);
    // An empty payload writes no RawData element at all.
    if (!bytes.empty()) {
        out.open("RawData");
        out.attribute("size", uint64_t(bytes.size()));
        out.base64Text(bytes.data(), bytes.size());
        out.close();
    }
}

bool ObjectPrinter::isInside(uint32_t index) const
{
    // Index 0 counts as no reference, so it never gets an href, nor does an index past the list.
    return index != 0 && index < model.containers.size();
}

void ObjectPrinter::hrefElement(std::string_view name, uint32_t target)
{
    out.open(name);
    if (isInside(target)) {
        const std::string_view id = ids.id(target);
        // An empty id leaves the element without href.
        if (!id.empty())
            out.attribute("href", id);
    }
    out.close();
}

void ObjectPrinter::writeVector3Element(const char *name, const uint8_t *&cur, const uint8_t *end)
{
    out.open(name);
    for (const char *axis : { "x", "y", "z" }) {
        float v = 0.0f;
        // With fewer than 4 bytes left the axis prints as 0 and the cursor stays put, so with 5
        // bytes left x reads 4 of them and y and z print 0.
        if (cur < end && end - cur >= 4)
            v = readF32(cur, end);
        out.attributeFloat(axis, v);
    }
    out.close();
}

const std::string &ObjectPrinter::readStringRef(const uint8_t *&cur, const uint8_t *end)
{
    return ::readStringRef(model.strings, cur, end, [this](uint32_t index) {
        if (logging)
            lines.emplace_back(position, stringIndexWarning(index));
    });
}

void ObjectPrinter::writeBySchema(const XomContainer &c, const ExportType &type)
{
    beginObject(c);
    // Without a schema description the element holds only its attributes and RawData.
    if (!type.desc)
        return;
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    for (const XomFieldDesc &field : type.desc->fields) {
        // A cut payload ends the walk; the fields after it are not written at all.
        if (cur >= end)
            break;
        writeField(cur, end, field, c.zver);
    }
}

void ObjectPrinter::writeField(const uint8_t *&cur, const uint8_t *end, const XomFieldDesc &field, int32_t zver)
{
    // A field outside [Xver, Nver] takes no bytes, so the cursor stays for the next field: with
    // zver 3 a field of Xver 4 is skipped.
    if (cur >= end || zver < field.Xver || zver > field.Nver)
        return;
    const FieldKindInfo &kind = fieldKindInfo(field.kind);
    const std::string_view name = field.name;
    switch (kind.shape) {
    case ValueShape::StringRef:
        out.textElement(name, readStringRef(cur, end));
        break;
    case ValueShape::Unsigned:
        out.textElement(name, uint64_t(readUnsigned(cur, end, kind.width)));
        break;
    case ValueShape::Signed:
        out.open(name);
        out.textSigned(readSigned(cur, end, kind.width));
        out.close();
        break;
    case ValueShape::Float:
        out.open(name);
        out.textFloat(readF32(cur, end));
        out.close();
        break;
    case ValueShape::Bool:
        out.textElement(name, boolText(readU8(cur, end)));
        break;
    case ValueShape::Floats:
        out.open(name);
        for (int i = 0; i < kind.components; ++i)
            out.attributeFloat(kind.names[i], readF32(cur, end));
        out.close();
        break;
    case ValueShape::Channels:
        out.open(name);
        for (int i = 0; i < kind.components; ++i)
            out.attribute(kind.names[i], uint64_t(readU8(cur, end)));
        out.close();
        break;
    case ValueShape::Matrix: {
        const int count = kind.components;
        // A matrix with fewer bytes left than its size writes nothing and ends the walk.
        if (static_cast<size_t>(end - cur) < kind.size()) {
            cur = end;
            break;
        }
        // Room for 16 formatted floats, each followed by a blank or the end.
        char text[16 * (kXmlFloatChars + 1)];
        size_t length = 0;
        for (int i = 0; i < count; ++i) {
            if (i)
                text[length++] = ' ';
            length += formatXmlFloat(readF32(cur, end), text + length);
        }
        out.textElement(name, std::string_view(text, length));
        break;
    }
    case ValueShape::ContainerRef:
        hrefElement(name, readVarint(cur, end));
        break;
    case ValueShape::Enum:
        out.textElement(name, enumValueToName(field, static_cast<int>(readVarint(cur, end))));
        break;
    case ValueShape::Collection: {
        const uint32_t count = readVarint(cur, end);
        // Each packed string is a varint length and that many bytes, cut at its first NUL: length
        // 5 over "ab" and three zero bytes prints "ab" and moves 5.
        if (field.Xpack && field.elemKind == XomFieldKind::String) {
            for (uint32_t i = 0; i < count && cur < end; ++i) {
                const uint32_t length = readVarint(cur, end);
                if (static_cast<size_t>(end - cur) < length) {
                    cur = end;
                    break;
                }
                const char *text = reinterpret_cast<const char *>(cur);
                out.textElement(name, std::string_view(text, strnlen(text, length)));
                cur += length;
            }
            break;
        }
        // Each element is written as a field of the element kind, under the collection's name and
        // version range.
        XomFieldDesc element = field;
        element.kind = field.elemKind;
        element.elemKind = XomFieldKind::Unknown;
        element.Xpack = false;
        // The loop also stops at the payload's end, however large the count.
        for (uint32_t i = 0; i < count && cur < end; ++i)
            writeField(cur, end, element, zver);
        break;
    }
    case ValueShape::Map:
    case ValueShape::None:
        // These shapes cannot be walked, so the rest of the payload is skipped.
        cur = end;
        break;
    }
}
