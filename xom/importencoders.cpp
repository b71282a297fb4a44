/*
 * Turns one object element of the XML into the payload bytes appended to `out`: each encoder reads
 * child elements and attributes through pugixml and writes them in a fixed order. Texts go into
 * the file's string table through StringInterner, which returns varint indices. Hrefs become
 * container indices through ImportIdMap, and an href finds only an id that was assigned before it.
 * encodeBySchema walks a type's schema fields in order and takes each value from the children that
 * MatchedChildren.collect gathered for that object. The per-kind writing is shared with collection
 * elements through encodeValueOfKind.
 */
#include "importencoders.h"

#include "floattext.h"
#include "varint.h"
#include "xomfile.h"
#include "xomschema.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t floatBits(float value)
{
    uint32_t bits;
    // memcpy is the defined way in C++ to take a float's bit pattern; a pointer cast would break
    // aliasing rules.
    std::memcpy(&bits, &value, 4);
    return bits;
}

void writeFloat(std::vector<uint8_t> &out, float value)
{
    writeU32(out, floatBits(value));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Both decimal forms of a 32-bit word: a negative text as signed, anything else as unsigned, so
// the unsigned decimals the exporter writes come back whole instead of clamping at 2^31 - 1.
uint32_t readWord(pugi::xml_text text)
{
    const char *p = text.get();
    // Leading blanks are skipped so the sign test sees the first real character: "  -1" goes
    // through as_int to 0xFFFFFFFF, and "4294967295" goes through as_uint unchanged.
    while (isBlank(*p))
        ++p;
    return *p == '-' ? static_cast<uint32_t>(text.as_int()) : text.as_uint();
}

// The low 32 bits of a number text; 64-bit parsing keeps "4294967295" and "-1" apart from the
// clamping a 32-bit long would apply.
uint32_t lowWord(long long value)
{
    // Going through unsigned keeps only the low 32 bits: -1 gives 0xFFFFFFFF and 4294967296 gives
    // 0.
    return static_cast<uint32_t>(static_cast<unsigned long long>(value));
}

bool trueText(const char *text)
{
    // Only the first character counts, so "true", "Yes" and "1" are true, while null, empty,
    // "false" and "0" are false.
    const char c = text ? text[0] : '\0';
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

void warn(const LogCallback &log, const std::string &line)
{
    if (log)
        log(line);
}

// A float from its raw IEEE bits when `bits` has a value, else from the text of `plain`, else 0.
float floatFromAttributes(pugi::xml_attribute bits, pugi::xml_attribute plain)
{
    if (*bits.value()) {
        // Base 0 accepts a 0x prefix, so "0x3F800000" gives 1.0f; anything above 32 bits is cut to
        // its low word.
        const uint32_t word = static_cast<uint32_t>(std::strtoull(bits.value(), nullptr, 0));
        float value;
        std::memcpy(&value, &word, 4);
        return value;
    }
    if (*plain.value())
        return static_cast<float>(readFloatText(plain.value()));
    return 0.0f;
}

// The first `count` of x, y, z, w as readFloatAttribute reads each, in one pass over the attributes.
void readAxes(pugi::xml_node element, int count, float *values)
{
    static const char axes[] = "xyzw";
    pugi::xml_attribute plain[4], bits[4];
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        // The name[0] test is needed because strchr of '\0' would match the string's terminator;
        // the index test drops axes at or past `count`, so w is ignored when count is 3.
        const char *axis = name[0] ? std::strchr(axes, name[0]) : nullptr;
        if (!axis || axis - axes >= count)
            continue;
        const size_t k = static_cast<size_t>(axis - axes);
        // Only the first attribute of each name is kept, as attribute() would find it; names such
        // as "xy" or "xhh" match neither form.
        if (name[1] == '\0' && !plain[k])
            plain[k] = a;
        else if (name[1] == 'h' && name[2] == '\0' && !bits[k])
            bits[k] = a;
    }
    for (int k = 0; k < count; ++k)
        values[k] = floatFromAttributes(bits[k], plain[k]);
}

// The first attributes named r, g, b and a, as attribute() finds each, in one pass.
void findChannels(pugi::xml_node element, pugi::xml_attribute *channels)
{
    static const char names[] = "rgba";
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        const char *channel = name[0] && name[1] == '\0' ? std::strchr(names, name[0]) : nullptr;
        if (channel && !channels[channel - names])
            channels[channel - names] = a;
    }
}

// encodeFieldValue with the kind given apart, so a collection's elements need no copy of their field.
void encodeValueOfKind(StringInterner &interner, ImportIdMap &ids, std::vector<uint8_t> &out, pugi::xml_node element,
    XomFieldKind kind, const XomFieldDesc &field);

void appendVarintString(StringInterner &interner, std::vector<uint8_t> &out, pugi::xml_node element)
{
    writeVarint(out, internString(interner, element.text().get()));
}

} // namespace

void encodeDataBank(pugi::xml_node object, ImportIdMap &ids, const LogCallback &log, std::vector<uint8_t> &out)
{
    // The section goes out as one byte, the low 8 bits of the parsed number.
    out.push_back(static_cast<uint8_t>(object.child("Section").text().as_uint()));
    for (const char *list : kResourceListNames)
        appendResourceList(object, ids, log, out, list);
}

void encodeResourceDetails(DetailsKind kind, pugi::xml_node object, StringInterner &interner, ImportIdMap &ids,
    const LogCallback &log, std::vector<uint8_t> &out)
{
    const pugi::xml_node value = object.child("Value");
    switch (kind) {
    case DetailsKind::Container: {
        int32_t target = 0;
        const pugi::xml_attribute href = value.attribute("href");
        // A missing href writes 0 silently; an href that names no container also writes 0, but
        // with a warning.
        if (href && !ids.find(href.value(), target))
            warn(log, std::string("WARN: XContainerResourceDetails href не найден: ") + href.value());
        writeVarint(out, static_cast<uint32_t>(target));
        break;
    }
    case DetailsKind::String:
        appendVarintString(interner, out, value);
        break;
    case DetailsKind::Int:
        writeU32(out, static_cast<uint32_t>(value.text().as_int()));
        break;
    case DetailsKind::Uint:
        writeU32(out, value.text().as_uint());
        break;
    case DetailsKind::Float:
        writeFloat(out, static_cast<float>(readFloatText(value.text().get())));
        break;
    case DetailsKind::Vector: {
        float axes[3];
        readAxes(value, 3, axes);
        for (float axis : axes)
            writeFloat(out, axis);
        break;
    }
    case DetailsKind::Color: {
        pugi::xml_attribute channels[4];
        findChannels(value, channels);
        // An absent channel reads as 0 here, alpha included, unlike the schema's Channels shape,
        // which defaults alpha to 255.
        for (const pugi::xml_attribute &channel : channels)
            out.push_back(static_cast<uint8_t>(channel.as_uint()));
        break;
    }
    case DetailsKind::None:
        break;
    }

    const char *name = object.child("Name").text().get();
    // An empty or missing Name falls back to the object's id attribute.
    if (!*name)
        name = object.attribute("id").value();
    writeVarint(out, internString(interner, name));
    writeU32(out, object.child("Flags").text().as_uint());
}

void encodeLevelDetails(pugi::xml_node object, StringInterner &interner, std::vector<uint8_t> &out)
{
    const auto string = [&](const char *child) { appendVarintString(interner, out, object.child(child)); };
    const auto word = [&](const char *child, uint32_t fallback) {
        const pugi::xml_text text = object.child(child).text();
        // An empty or missing child writes the fallback instead: 1 for Level_Number and 600 for
        // BonusTime.
        writeU32(out, *text.get() ? readWord(text) : fallback);
    };
    const auto named = [&](const char *child, const EnumTable &table) {
        writeU32(out, parseIntOrEnumName(table, object.child(child).text().get()));
    };
    // The order of these calls is the payload layout; reordering them shifts every field after the
    // change.
    for (const char *child :
        { "Frontend_Name", "Frontend_Briefing", "Frontend_Image", "Level_ScriptName", "Level_FileName", "Objectives" })
        string(child);
    word("Level_Number", 1);
    named("Level_Type", levelDetailsTypeEnumTable());
    string("Lock");
    named("Theme_Type", themeTypeEnumTable());
    named("Preview_Type", previewTypeEnumTable());
    word("BonusTime", 600);
    named("LevelSection", levelSectionEnumTable());
}

// attachmentSet: the attachment-set reader takes `Type` as one byte and three bytes it skips, so the
// rebuild writes that layout instead of the schema's varint.
void encodeBySchema(const XomTypeDesc &desc, const FieldMatcher &matcher, MatchedChildren &matched, int32_t zver,
    bool attachmentSet, pugi::xml_node object, StringInterner &interner, ImportIdMap &ids, std::vector<uint8_t> &out)
{
    matched.collect(matcher, object);
    for (size_t f = 0; f < desc.fields.size(); ++f) {
        const XomFieldDesc &field = desc.fields[f];
        // Fields outside the inclusive range Xver..Nver for this zver are written not at all, not
        // even as zero.
        if (field.Xver > zver || zver > field.Nver)
            continue;
        const int slot = matcher.fieldSlot[f];
        if (field.kind == XomFieldKind::Collection) {
            // The count pass comes first because the varint count must precede the elements in the
            // output.
            uint32_t count = 0;
            for (const auto &child : matched.children)
                if (child.first == slot)
                    ++count;
            writeVarint(out, count);
            // Packed strings are written as a length and raw bytes, not interned, so they never
            // enter the string table.
            const bool packed = field.Xpack && field.elemKind == XomFieldKind::String;
            for (const auto &child : matched.children) {
                if (child.first != slot)
                    continue;
                if (packed) {
                    const char *text = child.second.text().get();
                    const size_t length = std::strlen(text);
                    writeVarint(out, static_cast<uint32_t>(length));
                    out.insert(out.end(), text, text + length);
                } else {
                    encodeValueOfKind(interner, ids, out, child.second, field.elemKind, field);
                }
            }
            continue;
        }
        // For a single-valued field only the first child of its name is used; later duplicates are
        // ignored, and an absent child writes nothing.
        const pugi::xml_node value = matched.first[static_cast<size_t>(slot)];
        if (!value)
            continue;
        if (attachmentSet && field.kind == XomFieldKind::Enum && field.name == "Type") {
            // writeU32 writes four bytes; the mask keeps the type in the low byte and leaves the
            // other three zero, the bytes the reader skips.
            writeU32(out, enumValueFromText(field, value.text().get()) & 0xFF);
            continue;
        }
        encodeFieldValue(interner, ids, out, value, field);
    }
}

uint32_t internString(StringInterner &interner, std::string_view text)
{
    // Empty text always maps to 0 and is never added to the table.
    if (text.empty())
        return 0;
    bool inserted = false;
    // The index offered is the table's size before the append, so a new string's index is its
    // position in file.strings; an existing text keeps its first index.
    const TextIndex::Entry &entry
        = interner.index.insert(text, static_cast<int32_t>(interner.file.strings.size()), inserted);
    if (inserted)
        interner.file.strings.emplace_back(text);
    return static_cast<uint32_t>(entry.value);
}

void ImportIdMap::assign(std::string_view id, int32_t index)
{
    bool inserted = false;
    TextIndex::Entry &entry = ids.insert(id, index, inserted);
    // A second container with the same id overwrites the index, so the last one wins, and the
    // entry is marked so that a later lookup warns.
    if (!inserted) {
        entry.value = index;
        entry.marks |= Repeated;
    }
}

bool ImportIdMap::find(std::string_view id, int32_t &index)
{
    TextIndex::Entry *entry = ids.find(id);
    if (!entry)
        return false;
    // The warning fires only while Repeated is set and Warned is not, so each id warns once
    // however often it is looked up.
    if ((entry->marks & (Repeated | Warned)) == Repeated) {
        entry->marks |= Warned;
        if (log)
            log("WARN: id встречается несколько раз: " + std::string(id));
    }
    index = entry->value;
    return true;
}

int32_t ImportIdMap::resolve(std::string_view id)
{
    int32_t index = 0;
    // A missing id leaves index at 0, so the result cannot tell an unknown id from container 0.
    find(id, index);
    return index;
}

float readFloatAttribute(pugi::xml_node element, const char *name)
{
    if (!element)
        return 0.0f;
    char bitsName[32];
    const size_t length = std::strlen(name);
    // The name plus 'h' plus the terminator must fit in 32 bytes; longer names read as 0.
    if (length + 2 > sizeof bitsName)
        return 0.0f;
    std::memcpy(bitsName, name, length);
    bitsName[length] = 'h';
    bitsName[length + 1] = '\0';
    return floatFromAttributes(element.attribute(bitsName), element.attribute(name));
}

void encodeFieldValue(StringInterner &interner, ImportIdMap &ids, std::vector<uint8_t> &out, pugi::xml_node element,
    const XomFieldDesc &field)
{
    encodeValueOfKind(interner, ids, out, element, field.kind, field);
}

namespace {

void encodeValueOfKind(StringInterner &interner, ImportIdMap &ids, std::vector<uint8_t> &out, pugi::xml_node element,
    XomFieldKind kindNumber, const XomFieldDesc &field)
{
    const FieldKindInfo &kind = fieldKindInfo(kindNumber);
    const pugi::xml_text text = element.text();
    switch (kind.shape) {
    case ValueShape::StringRef:
        writeVarint(out, internString(interner, text.get()));
        break;
    case ValueShape::Unsigned:
    case ValueShape::Signed: {
        // The value is written in `width` bytes, low byte first: width 2 with 0x1234 gives 0x34
        // then 0x12, and a signed "-1" with width 1 gives 0xFF.
        const uint32_t v = kind.shape == ValueShape::Signed ? static_cast<uint32_t>(text.as_int()) : text.as_uint();
        for (unsigned i = 0; i < kind.width; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        break;
    }
    case ValueShape::Float:
        writeFloat(out, static_cast<float>(readFloatText(text.get())));
        break;
    case ValueShape::Bool:
        out.push_back(trueText(text.get()) ? 1 : 0);
        break;
    case ValueShape::Floats: {
        float axes[4];
        readAxes(element, kind.components, axes);
        for (int i = 0; i < kind.components; ++i)
            writeFloat(out, axes[i]);
        break;
    }
    case ValueShape::Channels: {
        pugi::xml_attribute channels[4];
        findChannels(element, channels);
        for (int i = 0; i < 4; ++i) {
            const bool set = channels[i] && *channels[i].value();
            // An absent or empty channel defaults to 0, except alpha, which defaults to 255, so a
            // colour without `a` is opaque.
            const uint32_t fallback = i == 3 ? 255 : 0;
            out.push_back(static_cast<uint8_t>(set ? channels[i].as_uint() : fallback));
        }
        break;
    }
    case ValueShape::Matrix: {
        float values[16];
        // Only as many floats as the text holds are written, so a short text gives a shorter
        // payload, not zero padding.
        const int count = readFloatList(text.get(), values, kind.components);
        for (int i = 0; i < count; ++i)
            writeFloat(out, values[i]);
        break;
    }
    case ValueShape::ContainerRef:
        // A missing href reads as an empty id, which resolves to 0.
        writeVarint(out, static_cast<uint32_t>(ids.resolve(element.attribute("href").value())));
        break;
    case ValueShape::Enum:
        writeVarint(out, enumValueFromText(field, text.get()));
        break;
    case ValueShape::Collection:
    case ValueShape::Map:
    case ValueShape::None:
        break;
    }
}

} // namespace

void appendResourceList(
    pugi::xml_node object, ImportIdMap &ids, const LogCallback &log, std::vector<uint8_t> &out, const char *listName)
{
    std::vector<uint32_t> kept;
    // next_sibling(listName) visits only same-named siblings, so other children between them are
    // skipped.
    for (pugi::xml_node c = object.child(listName); c; c = c.next_sibling(listName)) {
        if (c.type() != pugi::node_element)
            continue;
        const char *href = c.attribute("href").value();
        int32_t index = 0;
        if (ids.find(href, index))
            kept.push_back(static_cast<uint32_t>(index));
        else
            warn(log, std::string("WARN: XDataBank href не найден: ") + href);
    }
    // The count covers only the hrefs that were found, so it always matches the indices written
    // after it.
    writeVarint(out, static_cast<uint32_t>(kept.size()));
    for (uint32_t index : kept)
        writeVarint(out, index);
}

uint32_t enumNameToValue(const EnumTable &table, const char *text)
{
    if (!text)
        return 0;
    // Names are tried before numbers; a text that matches no name is parsed with base 0, so "0x10"
    // gives 16 and unparseable text gives 0.
    for (const auto &entry : table)
        if (std::strcmp(entry.second, text) == 0)
            return static_cast<uint32_t>(entry.first);
    return lowWord(std::strtoll(text, nullptr, 0));
}

uint32_t enumValueFromText(const XomFieldDesc &field, const char *text)
{
    // Fields without a name table take a plain number with base 0, cut to 32 bits; null or empty
    // text gives 0.
    if (const EnumTable *table = enumTableForField(field.name))
        return enumNameToValue(*table, text);
    if (!text || !*text)
        return 0;
    return static_cast<uint32_t>(std::strtoull(text, nullptr, 0));
}

uint32_t parseIntOrEnumName(const EnumTable &table, const char *text)
{
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    // A text that is wholly a decimal number wins over names: "-1" gives 0xFFFFFFFF, while "3abc"
    // goes to the name lookup, where it matches no name and then reads as 3.
    const long long value = std::strtoll(text, &end, 10);
    if (end != text && *end == '\0')
        return lowWord(value);
    return enumNameToValue(table, text);
}
