#include "importrecords.h"

#include <algorithm>
#include <cstring>

namespace {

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

} // namespace

void readImportObject(pugi::xml_node object, ImportObjectRecord &record)
{
    readObjectAttributes(object, record);
    if (const pugi::xml_node raw = object.child("RawData")) {
        record.rawData = raw.text().get();
        record.rawLength = std::strlen(record.rawData);
    }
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
