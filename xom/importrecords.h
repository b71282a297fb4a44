#pragma once

// The importer's object records: what the container of each object element needs, read in one pass over the
// element, and their sort into container order. Internal to the importer; tests include it.

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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

// Fills the record's attribute fields and its RawData text from the object element.
void readImportObject(pugi::xml_node object, ImportObjectRecord &record);

// Stable: by type, then by idx, objects without idx after the numbered ones of their type.
void sortImportObjects(std::vector<ImportObjectRecord> &records);
