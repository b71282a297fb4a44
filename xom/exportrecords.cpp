// The writers of the object types the converter lays out itself, not by the schema.

#include "objectprinter.h"

#include "enumtables.h"
#include "payloadread.h"
#include "xmlout.h"
#include "xmltext.h"
#include "xomfile.h"

// Writes the section byte, then the resource lists one after another in the order of
// kResourceListNames, each entry as an href element named by its list.
void ObjectPrinter::writeDataBank(const XomContainer &c)
{
    beginObject(c);
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    out.textElement("Section", uint64_t(readU8(cur, end)));
    // Each list is read through even when none of its entries is printed, because the next list
    // starts where this one ends.
    for (const char *listName : kResourceListNames) {
        for (uint32_t v : readVarintList(cur, end)) {
            // An index that fails isInside, or whose object has no id, is dropped rather than
            // written as an href.
            if (isInside(v) && !ids.id(v).empty())
                hrefElement(listName, v);
        }
    }
}

void ObjectPrinter::writeContainerDetails(const XomContainer &c)
{
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    // The payload holds the target, the name index and a 32-bit flags word, in that order; all
    // three are read before anything is printed.
    const uint32_t target = readVarint(cur, end);
    readVarint(cur, end); // the name, already the id
    const uint32_t flags = readU32(cur, end);

    beginObject(c);
    hrefElement("Value", target);
    out.textElement("Name", c.id);
    out.textElement("Flags", uint64_t(flags));
}

// The payload is one value laid out by kind, then the name varint and the flags, so the value must
// be read first to bring the cursor to the name.
void ObjectPrinter::writeValueDetails(const XomContainer &c, DetailsKind kind)
{
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    std::string text;
    float vec[3] = {};
    uint8_t rgba[4] = {};
    switch (kind) {
    case DetailsKind::String: {
        const uint32_t index = readVarint(cur, end);
        // An index beyond the string table leaves text empty, which prints an empty Value element.
        if (index < model.strings.size())
            text = model.strings[index];
        break;
    }
    case DetailsKind::Int:
        // The word is taken as signed, so 0xFFFFFFFF prints as -1.
        text = std::to_string(static_cast<int32_t>(readU32(cur, end)));
        break;
    case DetailsKind::Uint:
        text = decimal(readU32(cur, end));
        break;
    case DetailsKind::Float:
        text = formatXmlFloat(readF32(cur, end));
        break;
    case DetailsKind::Vector:
        for (float &v : vec)
            v = readF32(cur, end);
        break;
    // Color, and any kind not named above, reads four channel bytes.
    default:
        for (uint8_t &b : rgba)
            b = readU8(cur, end);
        break;
    }
    readVarint(cur, end); // the name, already the id
    const uint32_t flags = readU32(cur, end);

    beginObject(c);
    out.open("Value");
    // Vectors and colours become attributes of Value; every other kind becomes its text.
    if (kind == DetailsKind::Vector) {
        out.attributeFloat("x", vec[0]);
        out.attributeFloat("y", vec[1]);
        out.attributeFloat("z", vec[2]);
    } else if (kind == DetailsKind::Color) {
        const char *names[4] = { "r", "g", "b", "a" };
        for (int i = 0; i < 4; ++i)
            out.attribute(names[i], uint64_t(rgba[i]));
    } else if (!text.empty()) {
        out.text(text);
    }
    out.close();
    out.textElement("Name", c.id);
    out.textElement("Flags", uint64_t(flags));
}

void ObjectPrinter::writeAttachmentOffsets(const XomContainer &c)
{
    beginObject(c);
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    // The payload is three vectors, read in this fixed order.
    writeVector3Element("PositionOffset", cur, end);
    writeVector3Element("OrientationOffset", cur, end);
    writeVector3Element("ScaleOffset", cur, end);
}

void ObjectPrinter::writeAttachmentSet(const XomContainer &c)
{
    beginObject(c);
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    // The layout is three string references, two flag bytes, a type byte, three bytes nothing
    // prints, the offsets list, the front-end offset, the lock string and the eyebrow byte.
    for (const char *name : { "MeshID", "FrontEndMeshID", "MeshTextNameID" })
        out.textElement(name, readStringRef(cur, end));
    out.textElement("Glasses", boolText(readU8(cur, end)));
    out.textElement("Tash", boolText(readU8(cur, end)));
    const uint8_t type = readU8(cur, end);
    const EnumTable &table = attachmentTypeEnumTable();
    const auto found = table.find(type);
    // A type byte the table does not name is printed as its number; for example, 200 prints as
    // "200".
    out.textElement("Type", found != table.end() ? std::string(found->second) : decimal(type));
    skipBytes(cur, end, 3);
    for (uint32_t target : readVarintList(cur, end))
        hrefElement("Offsets", target);
    hrefElement("FrontEndOffsets", readVarint(cur, end));
    out.textElement("Lock", readStringRef(cur, end));
    out.textElement("Eyebrow", boolText(readU8(cur, end)));
}

void ObjectPrinter::writeLevelDetails(const XomContainer &c)
{
    beginObject(c);
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    for (const char *name :
        { "Frontend_Name", "Frontend_Briefing", "Frontend_Image", "Level_ScriptName", "Level_FileName", "Objectives" })
        out.textElement(name, readStringRef(cur, end));
    for (const char *name : { "Level_Number", "Level_Type" })
        out.textElement(name, uint64_t(readU32(cur, end)));
    out.textElement("Lock", readStringRef(cur, end));
    for (const char *name : { "Theme_Type", "Preview_Type", "BonusTime" })
        out.textElement(name, uint64_t(readU32(cur, end)));
    // LevelSection is printed only when at least four bytes remain after BonusTime, so payloads
    // that end there print without it.
    if (end - cur >= 4)
        out.textElement("LevelSection", uint64_t(readU32(cur, end)));
}
