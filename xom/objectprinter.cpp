#include "objectprinter.h"

#include "enumtables.h"
#include "payloadread.h"
#include "xmlout.h"
#include "xmltext.h"
#include "xomfile.h"

#include <cstring>

std::string_view ModelIds::id(uint32_t index) const
{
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
    default:
        writeBySchema(c, type);
        break;
    }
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
    if (!bytes.empty()) {
        out.open("RawData");
        out.attribute("size", uint64_t(bytes.size()));
        out.base64Text(bytes.data(), bytes.size());
        out.close();
    }
}

bool ObjectPrinter::isInside(uint32_t index) const
{
    return index != 0 && index < model.containers.size();
}

void ObjectPrinter::hrefElement(std::string_view name, uint32_t target)
{
    out.open(name);
    if (isInside(target)) {
        const std::string_view id = ids.id(target);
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
    if (!type.desc)
        return;
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    for (const XomFieldDesc &field : type.desc->fields) {
        if (cur >= end)
            break;
        writeField(cur, end, field, c.zver);
    }
}

void ObjectPrinter::writeField(const uint8_t *&cur, const uint8_t *end, const XomFieldDesc &field, int32_t zver)
{
    if (cur >= end || zver < field.Xver || zver > field.Nver)
        return;
    static const char *const axes[4] = { "x", "y", "z", "w" };
    const std::string_view name = field.name;
    switch (field.kind) {
    case String:
        out.textElement(name, readStringRef(cur, end));
        break;
    case UInt32:
        out.textElement(name, uint64_t(readU32(cur, end)));
        break;
    case Int32:
        out.open(name);
        out.textSigned(static_cast<int32_t>(readU32(cur, end)));
        out.close();
        break;
    case Float:
        out.open(name);
        out.textFloat(readF32(cur, end));
        out.close();
        break;
    case Bool:
        out.textElement(name, boolText(readU8(cur, end)));
        break;
    case UInt8:
        out.textElement(name, uint64_t(readU8(cur, end)));
        break;
    case UInt16:
        out.textElement(name, uint64_t(readU16(cur, end)));
        break;
    case Int8:
        out.open(name);
        out.textSigned(static_cast<int8_t>(readU8(cur, end)));
        out.close();
        break;
    case Int16:
        out.open(name);
        out.textSigned(static_cast<int16_t>(readU16(cur, end)));
        out.close();
        break;
    case Vec2f:
    case Vec3f:
    case Vec4f: {
        out.open(name);
        const int count = field.kind - Vec2f + 2;
        for (int i = 0; i < count; ++i)
            out.attributeFloat(axes[i], readF32(cur, end));
        out.close();
        break;
    }
    case Color4ub:
        out.open(name);
        for (const char *channel : { "r", "g", "b", "a" })
            out.attribute(channel, uint64_t(readU8(cur, end)));
        out.close();
        break;
    case Matrix34:
    case Matrix4: {
        const int count = field.kind == Matrix34 ? 12 : 16;
        if (end - cur < 4 * count) {
            cur = end;
            break;
        }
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
    case ContainerRef:
        hrefElement(name, readVarint(cur, end));
        break;
    case Enum:
        out.textElement(name, enumValueToName(field, static_cast<int>(readVarint(cur, end))));
        break;
    case Collection: {
        const uint32_t count = readVarint(cur, end);
        if (field.Xpack && field.elemKind == String) {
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
        XomFieldDesc element = field;
        element.kind = field.elemKind;
        element.elemKind = 0;
        element.Xpack = false;
        for (uint32_t i = 0; i < count && cur < end; ++i)
            writeField(cur, end, element, zver);
        break;
    }
    default:
        cur = end;
        break;
    }
}
