#pragma once

// The importer's payload encoders: the string interner, the container id map, one field value of each kind,
// and the encoders of whole objects (data bank, resource details, level details, by schema). Internal to the
// importer; tests include it. Each call runs on the importing thread.

#include "enumtables.h"
#include "recordkinds.h"
#include "textindex.h"
#include "xomcallbacks.h"
#include "xomschema.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class XomFile;

// Hands out string-table indices, appending texts the table does not hold yet.
struct StringInterner
{
    explicit StringInterner(XomFile &file)
        : file(file)
    { }

    TextIndex index; // text -> string index (held as its 32 bits)
    XomFile &file;
};

uint32_t internString(StringInterner &interner, std::string_view text);

// Container ids to container indices, interned once and found by the hash of a view; the last
// container of an id wins. Ids are not unique (hand edits, equal resource names), so resolving
// one that several containers carry logs one warning per id: the rebuilt reference may point at
// a container the user did not mean.
class ImportIdMap
{
public:
    explicit ImportIdMap(LogCallback log = {})
        : log(std::move(log))
    { }

    void reserve(size_t count) { ids.reserve(count); }
    void assign(std::string_view id, int32_t index);
    // The container index of the id, or 0 when no container carries it.
    int32_t resolve(std::string_view id);
    // Like resolve, but tells a missing id from one that names container 0.
    bool find(std::string_view id, int32_t &index);
    bool contains(std::string_view id) const { return ids.find(id) != nullptr; }

private:
    enum Marks : uint8_t { Repeated = 1, Warned = 2 };
    TextIndex ids;
    LogCallback log;
};

// A float from attribute `name`, or from its raw IEEE bits in attribute `name` + "h" when that is set.
float readFloatAttribute(pugi::xml_node element, const char *name);

// Appends one value of the field's kind, read from its element.
void encodeFieldValue(StringInterner &interner, ImportIdMap &ids, std::vector<uint8_t> &out, pugi::xml_node element,
    const XomFieldDesc &field);

// Appends one resource list of a data bank: a varint count, then the indices of the hrefs found.
// Hrefs no container carries are left out, each with a warning to the log.
void appendResourceList(
    pugi::xml_node object, ImportIdMap &ids, const LogCallback &log, std::vector<uint8_t> &out, const char *listName);

uint32_t enumNameToValue(const EnumTable &table, const char *text);
uint32_t enumValueFromText(const XomFieldDesc &field, const char *text);
uint32_t parseIntOrEnumName(const EnumTable &table, const char *text);

// The encoders of whole objects append the payload of one object element.
void encodeDataBank(pugi::xml_node object, ImportIdMap &ids, const LogCallback &log, std::vector<uint8_t> &out);
// The value of the record's kind comes first, then the name and the flags.
void encodeResourceDetails(DetailsKind kind, pugi::xml_node object, StringInterner &interner, ImportIdMap &ids,
    const LogCallback &log, std::vector<uint8_t> &out);
void encodeLevelDetails(pugi::xml_node object, StringInterner &interner, std::vector<uint8_t> &out);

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
    bool attachmentSet, pugi::xml_node object, StringInterner &interner, ImportIdMap &ids, std::vector<uint8_t> &out);
