#pragma once

// XML to XOM: rebuilds a XomFile from a document in the converter's XML format.
// Runs on the calling thread and touches only the model of that call.

#include "enumtables.h"
#include "textindex.h"
#include "xomcallbacks.h"

#include <pugixml.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class XomFile;
struct XomFieldDesc;

// Replaces the model's contents from xmlPath; false with file.error set (empty when stopped).
bool importXml(XomFile &file, const std::string &schemaPath, const std::string &xmlPath, ProgressCallback progress,
    LogCallback log);

// One object element of a known type, as sorted into container order.
struct ImportObjectRecord
{
    enum Present : uint8_t { HasCtnr = 1, HasZver = 2, HasXid = 4 };

    int32_t typeIndex = 0;
    uint32_t idx = 0; // 0: the object had no "idx"
    pugi::xml_node node;
    std::string_view typeName; // the type entry's name, held by the import

    // What the container needs of the element, read while the document is walked in its own order, so the
    // DOM is not visited again for it: the first attribute of each name, and the first "RawData" child.
    uint8_t present = 0; // Present bits
    bool ctnr = false;
    int32_t zver = 0;
    int32_t xid = 0;
    const char *id = ""; // the value of "id", empty when absent
    const char *rawData = nullptr; // the text of "RawData"; null when the object has none
    size_t rawLength = 0;
};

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
void appendResourceList(
    pugi::xml_node object, ImportIdMap &ids, XomFile &file, std::vector<uint8_t> &out, const char *listName);

uint32_t enumNameToValue(const EnumTable &table, const char *text);
uint32_t enumValueFromText(const XomFieldDesc &field, const char *text);
uint32_t parseIntOrEnumName(const EnumTable &table, const char *text);

// Stable: by type, then by idx, objects without idx after the numbered ones of their type.
void sortImportObjects(std::vector<ImportObjectRecord> &records);
