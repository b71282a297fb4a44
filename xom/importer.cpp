#include "importer.h"

#include "enumtables.h"
#include "filebytes.h"
#include "floattext.h"
#include "varint.h"
#include "xomfile.h"
#include "xmltext.h"
#include "xomschema.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <memory>
#include <unordered_map>

#if defined(_MSC_VER) && !defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

namespace {

// Asks for `lines` cache lines from p on; p may be null or point anywhere, nothing is read.
void prefetchLines(const void *p, int lines)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    if (!at)
        return;
    for (int i = 0; i < lines; ++i) {
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(reinterpret_cast<const void *>(at + uintptr_t(64) * uintptr_t(i)));
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
        _mm_prefetch(reinterpret_cast<const char *>(at + uintptr_t(64) * uintptr_t(i)), _MM_HINT_T0);
#endif
    }
}

// How many object records to reserve: the counts the type table states, which the exporter writes, held to what
// the file could hold so a wrong count cannot make the import allocate far beyond the document's size.
size_t expectedObjects(const std::vector<XomTypeEntry> &types, size_t fileSize)
{
    size_t stated = 0;
    for (const XomTypeEntry &entry : types)
        if (entry.count > 0)
            stated += static_cast<size_t>(entry.count);
    return std::min(stated, fileSize / 64);
}

uint32_t floatBits(float value)
{
    uint32_t bits;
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
    while (isBlank(*p))
        ++p;
    return *p == '-' ? static_cast<uint32_t>(text.as_int()) : text.as_uint();
}

// The low 32 bits of a number text; 64-bit parsing keeps "4294967295" and "-1" apart from the
// clamping a 32-bit long would apply.
uint32_t lowWord(long long value)
{
    return static_cast<uint32_t>(static_cast<unsigned long long>(value));
}

bool trueText(const char *text)
{
    const char c = text ? text[0] : '\0';
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Pairs of hexadecimal digits into bytes, stopping at the first pair that is not one.
void readHexPairs(const std::string &text, uint8_t *out, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const int hi = hexDigit(text[2 * i]);
        const int lo = hexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
}

std::string entryName(const XomTypeEntry &entry)
{
    return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

void warn(const XomFile &file, const std::string &line)
{
    if (file.log)
        file.log(line);
}

bool report(const ProgressCallback &progress, int percent, const char *stage)
{
    return !progress || progress(percent, stage);
}

XomTypeEntry readTypeEntry(pugi::xml_node element)
{
    XomTypeEntry entry;
    std::memset(entry.aType, 0, sizeof entry.aType); // every other field starts at zero already

    const std::string aType = element.attribute("aType").value();
    if (aType.size() == 8)
        readHexPairs(aType, reinterpret_cast<uint8_t *>(entry.aType), 4);
    else if (aType.size() == 4)
        std::memcpy(entry.aType, aType.data(), 4);

    entry.version = static_cast<uint32_t>(element.attribute("bType").as_int());
    entry.count = element.attribute("Size").as_int();
    entry.nZero = static_cast<uint32_t>(element.attribute("nZero").as_int());

    const std::string guid = element.attribute("guid").value();
    if (guid.size() == 32) {
        readHexPairs(guid, entry.guid, 16);
    } else if (guid.size() >= 38 && guid[0] == '{' && guid[37] == '}') {
        unsigned int f[16];
        const int n = std::sscanf(guid.c_str(),
            "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", &f[0], &f[1], &f[2], &f[3], &f[4],
            &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12], &f[13], &f[14], &f[15]);
        if (n == 16)
            for (int i = 0; i < 16; ++i)
                entry.guid[i] = static_cast<uint8_t>(f[i] & 0xFF);
    }

    const pugi::xml_attribute nameAttr = element.attribute("name");
    const std::string name = nameAttr ? std::string(nameAttr.value()) : decodeXmlName(element.name());
    std::strncpy(entry.name, name.c_str(), 31);
    entry.name[31] = '\0';
    return entry;
}

// A float from its raw IEEE bits when `bits` has a value, else from the text of `plain`, else 0.
float floatFromAttributes(pugi::xml_attribute bits, pugi::xml_attribute plain)
{
    if (*bits.value()) {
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
        const char *axis = name[0] ? std::strchr(axes, name[0]) : nullptr;
        if (!axis || axis - axes >= count)
            continue;
        const size_t k = static_cast<size_t>(axis - axes);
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
    int kind, const XomFieldDesc &field);

void appendVarintString(StringInterner &interner, std::vector<uint8_t> &out, pugi::xml_node element)
{
    writeVarint(out, internString(interner, element.text().get()));
}

void encodeDataBank(pugi::xml_node object, ImportIdMap &ids, XomFile &file, std::vector<uint8_t> &out)
{
    out.push_back(static_cast<uint8_t>(object.child("Section").text().as_uint()));
    static const char *const lists[] = { "IntResources", "UintResources", "StringResources", "FloatResources",
        "VectorResources", "ContainerResources", "StringTableResources", "ColorResources" };
    for (const char *list : lists)
        appendResourceList(object, ids, file, out, list);
}

void encodeResourceDetails(std::string_view type, pugi::xml_node object, StringInterner &interner, ImportIdMap &ids,
    XomFile &file, std::vector<uint8_t> &out)
{
    const pugi::xml_node value = object.child("Value");
    if (type == "XContainerResourceDetails") {
        int32_t target = 0;
        const pugi::xml_attribute href = value.attribute("href");
        if (href && !ids.find(href.value(), target))
            warn(file, std::string("WARN: XContainerResourceDetails href не найден: ") + href.value());
        writeVarint(out, static_cast<uint32_t>(target));
    } else if (type == "XStringResourceDetails") {
        appendVarintString(interner, out, value);
    } else if (type == "XIntResourceDetails") {
        writeU32(out, static_cast<uint32_t>(value.text().as_int()));
    } else if (type == "XUintResourceDetails") {
        writeU32(out, value.text().as_uint());
    } else if (type == "XFloatResourceDetails") {
        writeFloat(out, static_cast<float>(readFloatText(value.text().get())));
    } else if (type == "XVectorResourceDetails") {
        float axes[3];
        readAxes(value, 3, axes);
        for (float axis : axes)
            writeFloat(out, axis);
    } else if (type == "XColorResourceDetails") {
        pugi::xml_attribute channels[4];
        findChannels(value, channels);
        for (const pugi::xml_attribute &channel : channels)
            out.push_back(static_cast<uint8_t>(channel.as_uint()));
    }

    const char *name = object.child("Name").text().get();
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
        writeU32(out, *text.get() ? readWord(text) : fallback);
    };
    const auto named = [&](const char *child, const EnumTable &table) {
        writeU32(out, parseIntOrEnumName(table, object.child(child).text().get()));
    };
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

// The field names of one schema type, for matching an object's children to its fields in one
// pass. Children usually come in field order, so the slot after the last match is tried first
// and the hash only for children out of order.
struct FieldMatcher
{
    explicit FieldMatcher(const XomTypeDesc &desc)
    {
        for (const XomFieldDesc &field : desc.fields) {
            const auto inserted = slotOf.emplace(field.name, static_cast<int>(names.size()));
            if (inserted.second)
                names.push_back(field.name);
            fieldSlot.push_back(inserted.first->second);
        }
    }

    int match(const char *name, int &guess) const
    {
        const int count = static_cast<int>(names.size());
        for (int k = guess; k < count && k <= guess + 1; ++k) {
            if (names[static_cast<size_t>(k)] == name) {
                guess = k;
                return k;
            }
        }
        const auto found = slotOf.find(name);
        if (found == slotOf.end())
            return -1;
        guess = found->second;
        return guess;
    }

    std::vector<std::string_view> names; // distinct field names, in field order
    std::vector<int> fieldSlot; // per field, its name's slot
    std::unordered_map<std::string_view, int> slotOf;
};

// The object's child elements that name a field, in document order, each with its name's slot.
struct MatchedChildren
{
    std::vector<std::pair<int, pugi::xml_node>> children;
    std::vector<pugi::xml_node> first; // per slot, the first child of that name

    void collect(const FieldMatcher &matcher, pugi::xml_node object)
    {
        children.clear();
        first.assign(matcher.names.size(), pugi::xml_node());
        int guess = 0;
        for (pugi::xml_node c = object.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element)
                continue;
            const int slot = matcher.match(c.name(), guess);
            if (slot < 0)
                continue;
            children.emplace_back(slot, c);
            if (!first[static_cast<size_t>(slot)])
                first[static_cast<size_t>(slot)] = c;
        }
    }
};

// attachmentSet: the attachment-set reader takes `Type` as one byte and three bytes it skips, so the
// rebuild writes that layout instead of the schema's varint.
void encodeBySchema(const XomTypeDesc &desc, const FieldMatcher &matcher, MatchedChildren &matched, int32_t zver,
    bool attachmentSet, pugi::xml_node object, StringInterner &interner, ImportIdMap &ids, std::vector<uint8_t> &out)
{
    matched.collect(matcher, object);
    for (size_t f = 0; f < desc.fields.size(); ++f) {
        const XomFieldDesc &field = desc.fields[f];
        if (field.Xver > zver || zver > field.Nver)
            continue;
        const int slot = matcher.fieldSlot[f];
        if (field.kind == XomFieldKind::Collection) {
            uint32_t count = 0;
            for (const auto &child : matched.children)
                if (child.first == slot)
                    ++count;
            writeVarint(out, count);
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
        const pugi::xml_node value = matched.first[static_cast<size_t>(slot)];
        if (!value)
            continue;
        if (attachmentSet && field.kind == XomFieldKind::Enum && field.name == "Type") {
            writeU32(out, enumValueFromText(field, value.text().get()) & 0xFF);
            continue;
        }
        encodeFieldValue(interner, ids, out, value, field);
    }
}

// Payloads have no length field: a reader ends a payload at the first "CTNR" and takes a
// headerless container only where a payload ended, so these containers reload differently.
void warnUnstableBoundaries(const XomFile &file)
{
    if (!file.log)
        return;
    const size_t count = file.containers.size();
    const bool tailIsTable = file.tail.size() >= 4 && std::memcmp(file.tail.data(), "CTNR", 4) == 0;
    for (size_t i = 1; i < count; ++i) {
        const XomContainer &c = file.containers[i];
        const ByteView bytes = file.payload(c);
        if (!c.hasCtnr && i > 1) {
            file.log("WARN: контейнер " + c.id
                + " без заголовка CTNR (ctnr=\"0\") не первый в файле: при повторном чтении его байты "
                  "станут частью предыдущего контейнера");
        } else if (findCtnr(bytes.data(), bytes.size(), 0) < bytes.size()) {
            file.log("WARN: данные контейнера " + c.id
                + " содержат байты \"CTNR\": при повторном чтении контейнер будет разрезан на этом месте");
        } else if (!c.hasCtnr && bytes.size() < 4 && count == 2 && file.tail.size() + bytes.size() < 4) {
            // A reader needs four bytes where the first container starts.
            file.log("WARN: контейнер " + c.id
                + " без заголовка CTNR (ctnr=\"0\") короче 4 байт, и за ним нет данных: файл не будет "
                  "прочитан повторно");
        } else if (!c.hasCtnr && bytes.empty() && (count > 2 || tailIsTable)) {
            file.log("WARN: контейнер " + c.id
                + " без заголовка CTNR (ctnr=\"0\") пуст, а за ним идёт \"CTNR\": при повторном чтении "
                  "этот заголовок будет принят за его собственный");
        }
    }
    if (count > 1 && !file.tail.empty() && !tailIsTable)
        file.log("WARN: RawCtnrTable не начинается с \"CTNR\": при повторном чтении эти байты станут частью "
                 "последнего контейнера");
}

bool isRootType(const std::string &name)
{
    static const char *const roots[] = { "XDataBank", "XContainerResourceDetails", "XStringResourceDetails",
        "XIntResourceDetails", "XUintResourceDetails", "XFloatResourceDetails", "XVectorResourceDetails",
        "XColorResourceDetails", "XStringTableResourceDetails" };
    for (const char *root : roots)
        if (name == root)
            return true;
    return false;
}

bool isResourceDetails(const std::string &name)
{
    static const char *const details[] = { "XContainerResourceDetails", "XStringResourceDetails", "XIntResourceDetails",
        "XUintResourceDetails", "XFloatResourceDetails", "XVectorResourceDetails", "XColorResourceDetails" };
    for (const char *d : details)
        if (name == d)
            return true;
    return false;
}

// How the objects of one type are rebuilt, decided once per type.
struct TypePlan
{
    enum Encoder { None, DataBank, ResourceDetails, LevelDetails, Schema };

    void classify(const std::string &name, const XomSchema *schema)
    {
        desc = schema ? schema->find(name) : nullptr;
        rebuiltWhenRawIncomplete = name == "XDataBank" || name == "XContainerResourceDetails";
        attachmentSet = name == "WXFE_WormAttachments";
        dataBank = name == "XDataBank";
        root = isRootType(name);
        if (name == "XDataBank")
            encoder = DataBank;
        else if (isResourceDetails(name))
            encoder = ResourceDetails;
        else if (name == "WXFE_LevelDetails")
            encoder = LevelDetails;
        else if (schema)
            encoder = Schema;
        if (encoder == Schema && desc)
            matcher = std::make_unique<FieldMatcher>(*desc);
    }

    Encoder encoder = None;
    const XomTypeDesc *desc = nullptr;
    bool rebuiltWhenRawIncomplete = false;
    bool attachmentSet = false;
    bool dataBank = false;
    bool root = false;
    std::unique_ptr<FieldMatcher> matcher;
};

// The object attributes a container takes, the first of each name, in one pass over the attributes.
void readObjectAttributes(pugi::xml_node object, ImportObjectRecord &record)
{
    bool haveIdx = false, haveId = false;
    for (pugi::xml_attribute a = object.first_attribute(); a; a = a.next_attribute()) {
        const char *n = a.name();
        switch (n[0]) {
        case 'i':
            if (n[1] != 'd')
                break;
            if (n[2] == '\0' && !haveId) {
                haveId = true;
                record.id = a.value();
            } else if (n[2] == 'x' && n[3] == '\0' && !haveIdx) {
                haveIdx = true;
                record.idx = a.as_uint();
            }
            break;
        case 'c':
            if (std::strcmp(n + 1, "tnr") == 0 && !(record.present & ImportObjectRecord::HasCtnr)) {
                record.present |= ImportObjectRecord::HasCtnr;
                record.ctnr = a.as_bool();
            }
            break;
        case 'z':
            if (std::strcmp(n + 1, "ver") == 0 && !(record.present & ImportObjectRecord::HasZver)) {
                record.present |= ImportObjectRecord::HasZver;
                record.zver = a.as_int();
            }
            break;
        case 'x':
            if (n[1] == 'i' && n[2] == 'd' && n[3] == '\0' && !(record.present & ImportObjectRecord::HasXid)) {
                record.present |= ImportObjectRecord::HasXid;
                record.xid = a.as_int();
            }
            break;
        default:
            break;
        }
    }
}

// The 1-based line of a byte offset.
int lineAt(const std::vector<uint8_t> &bytes, ptrdiff_t offset)
{
    const size_t end = std::min(bytes.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
    return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(end), '\n'));
}

} // namespace

uint32_t internString(StringInterner &interner, std::string_view text)
{
    if (text.empty())
        return 0;
    bool inserted = false;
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
    find(id, index);
    return index;
}

float readFloatAttribute(pugi::xml_node element, const char *name)
{
    if (!element)
        return 0.0f;
    char bitsName[32];
    const size_t length = std::strlen(name);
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
    int kind, const XomFieldDesc &field)
{
    const pugi::xml_text text = element.text();
    switch (kind) {
    case XomFieldKind::String:
        writeVarint(out, internString(interner, text.get()));
        break;
    case XomFieldKind::UInt32:
        writeU32(out, text.as_uint());
        break;
    case XomFieldKind::Int32:
        writeU32(out, static_cast<uint32_t>(text.as_int()));
        break;
    case XomFieldKind::Float:
        writeFloat(out, static_cast<float>(readFloatText(text.get())));
        break;
    case XomFieldKind::Bool:
        out.push_back(trueText(text.get()) ? 1 : 0);
        break;
    case XomFieldKind::UInt8:
        out.push_back(static_cast<uint8_t>(text.as_uint()));
        break;
    case XomFieldKind::UInt16: {
        const uint32_t v = text.as_uint();
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        break;
    }
    case XomFieldKind::Int8:
        out.push_back(static_cast<uint8_t>(text.as_int()));
        break;
    case XomFieldKind::Int16: {
        const uint32_t v = static_cast<uint32_t>(text.as_int());
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
        break;
    }
    case XomFieldKind::Vec2f:
    case XomFieldKind::Vec3f:
    case XomFieldKind::Vec4f: {
        const int n = kind - XomFieldKind::Vec2f + 2;
        float axes[4];
        readAxes(element, n, axes);
        for (int i = 0; i < n; ++i)
            writeFloat(out, axes[i]);
        break;
    }
    case XomFieldKind::Color4ub: {
        pugi::xml_attribute channels[4];
        findChannels(element, channels);
        for (int i = 0; i < 4; ++i) {
            const bool set = channels[i] && *channels[i].value();
            const uint32_t fallback = i == 3 ? 255 : 0;
            out.push_back(static_cast<uint8_t>(set ? channels[i].as_uint() : fallback));
        }
        break;
    }
    case XomFieldKind::Matrix34:
    case XomFieldKind::Matrix4: {
        const int limit = kind == XomFieldKind::Matrix34 ? 12 : 16;
        float values[16];
        const int count = readFloatList(text.get(), values, limit);
        for (int i = 0; i < count; ++i)
            writeFloat(out, values[i]);
        break;
    }
    case XomFieldKind::ContainerRef:
        writeVarint(out, static_cast<uint32_t>(ids.resolve(element.attribute("href").value())));
        break;
    case XomFieldKind::Enum:
        writeVarint(out, enumValueFromText(field, text.get()));
        break;
    default:
        break;
    }
}

} // namespace

void appendResourceList(
    pugi::xml_node object, ImportIdMap &ids, XomFile &file, std::vector<uint8_t> &out, const char *listName)
{
    std::vector<uint32_t> kept;
    for (pugi::xml_node c = object.child(listName); c; c = c.next_sibling(listName)) {
        if (c.type() != pugi::node_element)
            continue;
        const char *href = c.attribute("href").value();
        int32_t index = 0;
        if (ids.find(href, index))
            kept.push_back(static_cast<uint32_t>(index));
        else
            warn(file, std::string("WARN: XDataBank href не найден: ") + href);
    }
    writeVarint(out, static_cast<uint32_t>(kept.size()));
    for (uint32_t index : kept)
        writeVarint(out, index);
}

uint32_t enumNameToValue(const EnumTable &table, const char *text)
{
    if (!text)
        return 0;
    for (const auto &entry : table)
        if (std::strcmp(entry.second, text) == 0)
            return static_cast<uint32_t>(entry.first);
    return lowWord(std::strtoll(text, nullptr, 0));
}

uint32_t enumValueFromText(const XomFieldDesc &field, const char *text)
{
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
    const long long value = std::strtoll(text, &end, 10);
    if (end != text && *end == '\0')
        return lowWord(value);
    return enumNameToValue(table, text);
}

void sortImportObjects(std::vector<ImportObjectRecord> &records)
{
    const auto before = [](const ImportObjectRecord &a, const ImportObjectRecord &b) {
        if (a.typeIndex != b.typeIndex)
            return a.typeIndex < b.typeIndex;
        // idx 0 (no idx) sorts after every numbered object: 0 - 1 wraps to the largest value.
        return a.idx - 1u < b.idx - 1u;
    };
    // An exported document lists its objects in container order already; a merge sort would still move every
    // record about twenty times.
    if (!std::is_sorted(records.begin(), records.end(), before))
        std::stable_sort(records.begin(), records.end(), before);
}

bool importXml(XomFile &file, const std::string &schemaPath, const std::string &xmlPath, ProgressCallback progress,
    LogCallback log)
{
    file.log = std::move(log);
    file.error.clear();

    XomSchema schema;
    const bool haveSchema = schema.load(schemaPath);
    if (!haveSchema)
        warn(file, "WARN: схема не загружена, нестандартные изменённые контейнеры не будут пересобраны.");

    std::error_code sizeError;
    const std::filesystem::path native = nativePath(xmlPath);
    const uintmax_t size = std::filesystem::file_size(native, sizeError);
    if (sizeError) {
        file.error = "Cannot open: " + xmlPath;
        return false;
    }
    if (size == 0) {
        file.error = "File is empty";
        return false;
    }

    // pugixml reads the file into a buffer of its own, uncleared, and parses it in place: a
    // document of several hundred MB is neither zero-filled first nor copied once more. An element's
    // first text is kept in the element instead of a node of its own: nearly every element of the
    // document holds one, so the tree needs about half the nodes and a third less memory, which the
    // kernel would otherwise clear first, while xml_text reads the same texts and the child walks,
    // which take elements only, meet the same children.
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed
        = doc.load_file(native.c_str(), pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_auto);
    if (parsed.status == pugi::status_file_not_found || parsed.status == pugi::status_io_error) {
        file.error = "Cannot open: " + xmlPath;
        return false;
    }
    if (!parsed) {
        // The parser's buffer is gone; count the line breaks in the file as it is.
        std::vector<uint8_t> original;
        readFileBytes(xmlPath, original);
        file.error = "XML parse error (строка " + std::to_string(lineAt(original, parsed.offset))
            + "): " + parsed.description();
        return false;
    }

    const pugi::xml_node archive = doc.child("xomArchive");
    if (!archive) {
        file.error = "no <xomArchive>";
        return false;
    }
    const pugi::xml_node typesNode = archive.child("xomTypes");
    const pugi::xml_node objectsNode = archive.child("xomObjects");
    if (!objectsNode) {
        file.error = "no <xomObjects>";
        return false;
    }

    const pugi::xml_attribute versionAttr = archive.attribute("Version");
    file.version = versionAttr ? versionAttr.as_uint() : 0x02000000u;
    file.rootCount = archive.attribute("RootCount").as_int();
    const auto rawBlock = [&](const char *name) {
        const pugi::xml_node child = archive.child(name);
        return child ? base64Decode(child.text().get(), std::strlen(child.text().get())) : std::vector<uint8_t>();
    };
    file.rawHeader = rawBlock("RawHeader");
    file.rawSchm = rawBlock("RawSchmBlock");
    file.rawStrs = rawBlock("RawStrsBlock");
    file.tail = rawBlock("RawCtnrTable");
    file.rawOffsets.clear();
    {
        const std::vector<uint8_t> offsets = rawBlock("RawOffsets");
        file.rawOffsets.reserve(offsets.size() / 4);
        for (size_t i = 0; i + 4 <= offsets.size(); i += 4)
            file.rawOffsets.push_back(static_cast<uint32_t>(offsets[i]) | (static_cast<uint32_t>(offsets[i + 1]) << 8)
                | (static_cast<uint32_t>(offsets[i + 2]) << 16) | (static_cast<uint32_t>(offsets[i + 3]) << 24));
    }

    file.types.clear();
    for (pugi::xml_node t = typesNode.first_child(); t; t = t.next_sibling())
        if (t.type() == pugi::node_element)
            file.types.push_back(readTypeEntry(t));

    std::vector<std::string> typeNames;
    typeNames.reserve(file.types.size());
    for (const XomTypeEntry &entry : file.types)
        typeNames.push_back(entryName(entry));
    std::unordered_map<std::string_view, int32_t> typeMap;
    for (size_t i = 0; i < file.types.size(); ++i) {
        const auto inserted = typeMap.emplace(typeNames[i], static_cast<int32_t>(i));
        if (!inserted.second && file.types[i].count > 0)
            inserted.first->second = static_cast<int32_t>(i);
    }

    std::vector<int32_t> highestXid(file.types.size(), 0);
    std::vector<ImportObjectRecord> records;
    records.reserve(expectedObjects(file.types, static_cast<size_t>(size)));
    std::string decoded;
    // Objects lie kilobytes apart, in the tree and in the text, so every step of the walk would wait for memory.
    // The node two objects ahead and the start tag one ahead (its name, attributes, the RawData tag and the start
    // of its text lie together) are asked for early; the node with its attributes and first child sit together too.
    pugi::xml_node o = objectsNode.first_child();
    pugi::xml_node next = o.next_sibling();
    prefetchLines(next.internal_object(), 6);
    for (pugi::xml_node after; o; o = next, next = after) {
        after = next.next_sibling();
        prefetchLines(after.internal_object(), 6);
        prefetchLines(next.name(), 4);
        if (o.type() != pugi::node_element)
            continue;
        // Element names carry type names escaped where they are no XML names.
        std::string_view name = o.name();
        if (hasXmlNameEscape(name)) {
            decoded = decodeXmlName(name);
            name = decoded;
        }
        const auto found = typeMap.find(name);
        if (found == typeMap.end()) {
            warn(file, "WARN: неизвестный тип в XML: " + std::string(name));
            continue;
        }
        ImportObjectRecord record;
        record.typeIndex = found->second;
        record.node = o;
        record.typeName = typeNames[static_cast<size_t>(found->second)];
        readObjectAttributes(o, record);
        if (record.idx != 0 && (record.present & ImportObjectRecord::HasXid)) {
            int32_t &held = highestXid[static_cast<size_t>(record.typeIndex)];
            held = std::max(held, record.xid);
        }
        if (const pugi::xml_node raw = o.child("RawData")) {
            record.rawData = raw.text().get();
            record.rawLength = std::strlen(record.rawData);
        }
        records.push_back(record);
    }
    sortImportObjects(records);

    // What each type needs, found once per type instead of once per object.
    std::vector<TypePlan> plans(file.types.size());
    for (size_t i = 0; i < plans.size(); ++i)
        plans[i].classify(typeNames[i], haveSchema ? &schema : nullptr);

    file.containers.clear();
    file.store.clear();
    file.containers.reserve(records.size() + 1);
    XomContainer placeholder;
    placeholder.hasCtnr = false;
    file.containers.push_back(placeholder);
    for (XomTypeEntry &entry : file.types)
        entry.count = 0;

    for (size_t k = 0; k < records.size(); ++k) {
        const ImportObjectRecord &r = records[k];
        if (k + 4 < records.size())
            prefetchLines(records[k + 4].id, 1);
        const XomTypeDesc *desc = plans[static_cast<size_t>(r.typeIndex)].desc;
        XomContainer c;
        c.index = static_cast<uint32_t>(file.containers.size());
        c.typeIndex = r.typeIndex;
        c.hasCtnr = (r.present & ImportObjectRecord::HasCtnr) ? r.ctnr : (desc ? !desc->NoCntr : true);
        c.zver = (r.present & ImportObjectRecord::HasZver) ? r.zver : (desc ? desc->Xver : 0);
        if (r.present & ImportObjectRecord::HasXid) {
            c.xid = r.xid;
        } else if (r.idx == 0) {
            int32_t &held = highestXid[static_cast<size_t>(r.typeIndex)];
            if (held > 0)
                c.xid = ++held;
        }
        c.id = r.id;
        file.containers.push_back(std::move(c));
        ++file.types[static_cast<size_t>(r.typeIndex)].count;
    }

    for (size_t i = 1; i < file.containers.size(); ++i) {
        XomContainer &c = file.containers[i];
        if (c.id.empty())
            c.id = "id-" + std::to_string(i);
    }

    file.dataBankIndex = 0;
    for (size_t i = 1; i < file.containers.size(); ++i) {
        if (plans[static_cast<size_t>(file.containers[i].typeIndex)].dataBank) {
            file.dataBankIndex = static_cast<int32_t>(i);
            break;
        }
    }

    // The string table as the file had it; its texts join the interner's index only when a payload is rebuilt,
    // as do the ids, which only rebuilt references look up.
    file.strings.clear();
    if (!file.rawOffsets.empty() && !file.rawStrs.empty()) {
        const size_t dataSize = file.rawStrs.size();
        const char *data = reinterpret_cast<const char *>(file.rawStrs.data());
        file.strings.resize(file.rawOffsets.size());
        for (size_t i = 0; i < file.rawOffsets.size(); ++i) {
            const uint32_t offset = file.rawOffsets[i];
            if (offset >= dataSize)
                continue;
            const char *start = data + offset;
            const void *nul = std::memchr(start, '\0', dataSize - offset);
            const size_t length = nul ? static_cast<size_t>(static_cast<const char *>(nul) - start) : dataSize - offset;
            file.strings[i].assign(start, length);
        }
    }
    const bool tableTexts = !file.strings.empty();
    if (!tableTexts)
        file.strings.emplace_back();

    if (!report(progress, 40, "building containers..."))
        return false;

    const bool rawIncomplete
        = std::any_of(records.begin(), records.end(), [](const ImportObjectRecord &r) { return !r.rawData; });
    const auto fromRawData = [&](const ImportObjectRecord &r) {
        return r.rawData && !(rawIncomplete && plans[static_cast<size_t>(r.typeIndex)].rebuiltWhenRawIncomplete);
    };

    // The store is sized once and each payload decoded straight into it.
    size_t decodedBound = 0;
    for (const ImportObjectRecord &r : records)
        if (fromRawData(r))
            decodedBound += base64DecodedBound(r.rawLength);
    file.store.reserve(decodedBound);
    for (size_t k = 0; k < records.size(); ++k) {
        const ImportObjectRecord &r = records[k];
        // The texts were read long ago, each at a place of its own: ask for the next ones while this one is decoded.
        if (k + 2 < records.size())
            prefetchLines(records[k + 2].rawData, 4);
        if (!fromRawData(r))
            continue;
        XomContainer &c = file.containers[k + 1];
        const size_t at = file.store.size();
        file.store.resize(at + base64DecodedBound(r.rawLength));
        const size_t size = base64DecodeTo(r.rawData, r.rawLength, file.store.data() + at);
        file.store.resize(at + size);
        c.payloadOffset = at;
        c.payloadSize = size;
    }

    // Without RawData, only when something is rebuilt (rawIncomplete), are the lookups of a rebuild filled.
    ImportIdMap ids(file.log);
    StringInterner interner(file);
    if (rawIncomplete) {
        ids.reserve(file.containers.size());
        for (size_t i = 1; i < file.containers.size(); ++i)
            ids.assign(file.containers[i].id, static_cast<int32_t>(i));
        interner.index.reserve(file.strings.size() + 1);
        bool inserted = false;
        if (!tableTexts) {
            interner.index.insert(std::string_view(), 0, inserted);
        } else {
            for (size_t i = 0; i < file.rawOffsets.size(); ++i)
                if (file.rawOffsets[i] < file.rawStrs.size())
                    interner.index.insert(file.strings[i], static_cast<int32_t>(i), inserted);
        }
    }

    bool rebuilt = false;
    std::vector<uint8_t> scratch;
    MatchedChildren matched;
    for (size_t k = 0; k < records.size(); ++k) {
        const ImportObjectRecord &r = records[k];
        if (fromRawData(r))
            continue;
        rebuilt = true;
        const TypePlan &plan = plans[static_cast<size_t>(r.typeIndex)];
        XomContainer &c = file.containers[k + 1];
        scratch.clear();
        switch (plan.encoder) {
        case TypePlan::DataBank:
            encodeDataBank(r.node, ids, file, scratch);
            break;
        case TypePlan::ResourceDetails:
            encodeResourceDetails(r.typeName, r.node, interner, ids, file, scratch);
            break;
        case TypePlan::LevelDetails:
            encodeLevelDetails(r.node, interner, scratch);
            break;
        case TypePlan::Schema:
            if (plan.desc)
                encodeBySchema(
                    *plan.desc, *plan.matcher, matched, c.zver, plan.attachmentSet, r.node, interner, ids, scratch);
            else
                warn(file, "WARN: тип не найден в схеме: " + std::string(r.typeName));
            break;
        case TypePlan::None:
            break;
        }
        file.setPayload(c, scratch);
    }
    if (rebuilt) {
        file.rawStrs.clear();
        file.rawOffsets.clear();
    }
    warnUnstableBoundaries(file);

    int32_t roots = 0;
    for (size_t i = 1; i < file.containers.size(); ++i)
        if (plans[static_cast<size_t>(file.containers[i].typeIndex)].root)
            ++roots;
    if (roots > 0)
        file.rootCount = roots;

    report(progress, 100, "imported");
    return true;
}
