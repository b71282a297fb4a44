#include "importer.h"

#include "ctnrscan.h"
#include "filebytes.h"
#include "importencoders.h"
#include "importrecords.h"
#include "recordkinds.h"
#include "xmlload.h"
#include "xmltext.h"
#include "xomfile.h"
#include "xomschema.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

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

// Payloads have no length field: a reader ends a payload at the first "CTNR" and takes a
// headerless container only where a payload ended, so these containers reload differently.
void warnUnstableBoundaries(const XomFile &file, const LogCallback &log)
{
    if (!log)
        return;
    const size_t count = file.containers.size();
    const bool tailIsTable = file.tail.size() >= 4 && std::memcmp(file.tail.data(), "CTNR", 4) == 0;
    for (size_t i = 1; i < count; ++i) {
        const XomContainer &c = file.containers[i];
        const ByteView bytes = file.payload(c);
        if (!c.hasCtnr && i > 1) {
            log("WARN: контейнер " + c.id
                + " без заголовка CTNR (ctnr=\"0\") не первый в файле: при повторном чтении его байты "
                  "станут частью предыдущего контейнера");
        } else if (findCtnr(bytes.data(), bytes.size(), 0) < bytes.size()) {
            log("WARN: данные контейнера " + c.id
                + " содержат байты \"CTNR\": при повторном чтении контейнер будет разрезан на этом месте");
        } else if (!c.hasCtnr && bytes.size() < 4 && count == 2 && file.tail.size() + bytes.size() < 4) {
            // A reader needs four bytes where the first container starts.
            log("WARN: контейнер " + c.id
                + " без заголовка CTNR (ctnr=\"0\") короче 4 байт, и за ним нет данных: файл не будет "
                  "прочитан повторно");
        } else if (!c.hasCtnr && bytes.empty() && (count > 2 || tailIsTable)) {
            log("WARN: контейнер " + c.id
                + " без заголовка CTNR (ctnr=\"0\") пуст, а за ним идёт \"CTNR\": при повторном чтении "
                  "этот заголовок будет принят за его собственный");
        }
    }
    if (count > 1 && !file.tail.empty() && !tailIsTable)
        log("WARN: RawCtnrTable не начинается с \"CTNR\": при повторном чтении эти байты станут частью "
            "последнего контейнера");
}

// How the objects of one type are rebuilt, decided once per type.
struct TypePlan
{
    void classify(const std::string &name, const XomSchema *schema)
    {
        desc = schema ? schema->find(name) : nullptr;
        const RecordKind *record = findRecordKind(name);
        if (record) {
            encoder = record->encoder;
            details = record->details;
            writer = record->writer;
            rebuiltWhenRawIncomplete = record->rebuiltWhenRawIncomplete;
            root = record->root;
        }
        if (encoder == ObjectEncoder::Schema && desc)
            matcher = std::make_unique<FieldMatcher>(*desc);
    }

    ObjectEncoder encoder = ObjectEncoder::Schema;
    DetailsKind details = DetailsKind::None;
    ObjectWriter writer = ObjectWriter::Schema;
    const XomTypeDesc *desc = nullptr;
    bool rebuiltWhenRawIncomplete = false;
    bool root = false;
    std::unique_ptr<FieldMatcher> matcher;
};

// The 1-based line of a byte offset.
int lineAt(const std::vector<uint8_t> &bytes, ptrdiff_t offset)
{
    const size_t end = std::min(bytes.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
    return 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(end), '\n'));
}

// What the steps of one import share; lives for one call of importXml.
struct ImportRun
{
    ImportRun(XomFile &file, LogCallback log)
        : file(file)
        , log(std::move(log))
        , ids(this->log)
        , interner(file)
    { }

    void warn(const std::string &line) const
    {
        if (log)
            log(line);
    }

    // Whether record r takes its payload from its RawData: a raw-incomplete import rebuilds some types whatever
    // their RawData holds.
    bool fromRawData(const ImportObjectRecord &r) const
    {
        return r.rawData && !(rawIncomplete && plans[static_cast<size_t>(r.typeIndex)].rebuiltWhenRawIncomplete);
    }

    XomFile &file;
    const LogCallback log; // the warnings of this import
    XomSchema schema;
    bool haveSchema = false;

    uintmax_t size = 0; // of the XML file
    pugi::xml_document doc;
    pugi::xml_node archive;
    pugi::xml_node typesNode; // null when the document has no type table
    pugi::xml_node objectsNode;

    std::vector<std::string> typeNames; // per type entry
    std::unordered_map<std::string_view, int32_t> typeMap; // type name -> type entry
    std::vector<int32_t> highestXid; // per type entry, of its numbered objects
    std::vector<ImportObjectRecord> records; // record k becomes container k + 1
    std::vector<TypePlan> plans; // per type entry
    bool tableTexts = false; // the strings came from the raw string table
    bool rawIncomplete = false; // at least one object has no RawData

    // The lookups of a rebuild, filled only when something is rebuilt (rawIncomplete).
    ImportIdMap ids;
    StringInterner interner;
};

void loadSchema(ImportRun &run, const std::string &schemaPath)
{
    run.haveSchema = run.schema.load(schemaPath);
    if (!run.haveSchema)
        run.warn("WARN: схема не загружена, нестандартные изменённые контейнеры не будут пересобраны.");
}

// Reads and parses the document and finds its archive and object list; the model keeps its contents but for
// its error text.
bool parseDocument(ImportRun &run, const std::string &xmlPath, const ProgressCallback &progress)
{
    XomFile &file = run.file;
    std::error_code sizeError;
    const std::filesystem::path native = nativePath(xmlPath);
    run.size = std::filesystem::file_size(native, sizeError);
    if (sizeError) {
        file.setError("Cannot open: " + xmlPath);
        return false;
    }
    if (run.size == 0) {
        file.setError("File is empty");
        return false;
    }

    // The file is read into a buffer, uncleared, and parsed in place: a document of several hundred MB
    // is neither zero-filled first nor copied once more; reading and parsing take seconds then, and
    // report how far they got below the first stage. An element's first text is kept in the element
    // instead of a node of its own: nearly every element of the document holds one, so the tree needs
    // about half the nodes and a third less memory, which the kernel would otherwise clear first, while
    // xml_text reads the same texts and the child walks, which take elements only, meet the same children.
    const pugi::xml_parse_result parsed = loadXmlDocument(
        run.doc, native, pugi::parse_default | pugi::parse_embed_pcdata, progress, 0, 40, kXmlLoadReportBytes);
    if (parsed.status == pugi::status_file_not_found || parsed.status == pugi::status_io_error) {
        file.setError("Cannot open: " + xmlPath);
        return false;
    }
    if (!parsed) {
        // The parser's buffer is gone; count the line breaks in the file as it is.
        std::vector<uint8_t> original;
        readFileBytes(xmlPath, original);
        file.setError("XML parse error (строка " + std::to_string(lineAt(original, parsed.offset))
            + "): " + parsed.description());
        return false;
    }

    run.archive = run.doc.child("xomArchive");
    if (!run.archive) {
        file.setError("no <xomArchive>");
        return false;
    }
    run.typesNode = run.archive.child("xomTypes");
    run.objectsNode = run.archive.child("xomObjects");
    if (!run.objectsNode) {
        file.setError("no <xomObjects>");
        return false;
    }
    return true;
}

// The archive's attributes and raw blocks, the type table and the type map.
void readArchive(ImportRun &run)
{
    XomFile &file = run.file;
    const pugi::xml_node archive = run.archive;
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
    for (pugi::xml_node t = run.typesNode.first_child(); t; t = t.next_sibling())
        if (t.type() == pugi::node_element)
            file.types.push_back(readTypeEntry(t));

    run.typeNames.reserve(file.types.size());
    for (const XomTypeEntry &entry : file.types)
        run.typeNames.push_back(entryName(entry));
    for (size_t i = 0; i < file.types.size(); ++i) {
        const auto inserted = run.typeMap.emplace(run.typeNames[i], static_cast<int32_t>(i));
        if (!inserted.second && file.types[i].count > 0)
            inserted.first->second = static_cast<int32_t>(i);
    }
}

// One record per object element of a known type, sorted into container order.
void collectObjects(ImportRun &run)
{
    XomFile &file = run.file;
    run.highestXid.assign(file.types.size(), 0);
    std::vector<ImportObjectRecord> &records = run.records;
    records.reserve(expectedObjects(file.types, static_cast<size_t>(run.size)));
    std::string decoded;
    // Objects lie kilobytes apart, in the tree and in the text, so every step of the walk would wait for memory.
    // The node two objects ahead and the start tag one ahead (its name, attributes, the RawData tag and the start
    // of its text lie together) are asked for early; the node with its attributes and first child sit together too.
    pugi::xml_node o = run.objectsNode.first_child();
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
        const auto found = run.typeMap.find(name);
        if (found == run.typeMap.end()) {
            run.warn("WARN: неизвестный тип в XML: " + std::string(name));
            continue;
        }
        ImportObjectRecord record;
        record.typeIndex = found->second;
        record.node = o;
        record.typeName = run.typeNames[static_cast<size_t>(found->second)];
        readImportObject(o, record);
        if (record.idx != 0 && (record.present & ImportObjectRecord::HasXid)) {
            int32_t &held = run.highestXid[static_cast<size_t>(record.typeIndex)];
            held = std::max(held, record.xid);
        }
        records.push_back(record);
    }
    sortImportObjects(records);
}

// What each type needs, found once per type instead of once per object.
void planTypes(ImportRun &run)
{
    run.plans.resize(run.file.types.size());
    for (size_t i = 0; i < run.plans.size(); ++i)
        run.plans[i].classify(run.typeNames[i], run.haveSchema ? &run.schema : nullptr);
}

// The placeholder and one container per record, without payloads; the type counts, the ids and the data bank.
void buildContainers(ImportRun &run)
{
    XomFile &file = run.file;
    const std::vector<ImportObjectRecord> &records = run.records;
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
        const XomTypeDesc *desc = run.plans[static_cast<size_t>(r.typeIndex)].desc;
        XomContainer c;
        c.index = static_cast<uint32_t>(file.containers.size());
        c.typeIndex = r.typeIndex;
        c.hasCtnr = (r.present & ImportObjectRecord::HasCtnr) ? r.ctnr : (desc ? !desc->NoCntr : true);
        c.zver = (r.present & ImportObjectRecord::HasZver) ? r.zver : (desc ? desc->Xver : 0);
        if (r.present & ImportObjectRecord::HasXid) {
            c.xid = r.xid;
        } else if (r.idx == 0) {
            int32_t &held = run.highestXid[static_cast<size_t>(r.typeIndex)];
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
        if (run.plans[static_cast<size_t>(file.containers[i].typeIndex)].writer == ObjectWriter::DataBank) {
            file.dataBankIndex = static_cast<int32_t>(i);
            break;
        }
    }
}

// The string table as the file had it; its texts join the interner's index only when a payload is rebuilt,
// as do the ids, which only rebuilt references look up.
void readStrings(ImportRun &run)
{
    XomFile &file = run.file;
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
    run.tableTexts = !file.strings.empty();
    if (!run.tableTexts)
        file.strings.emplace_back();
}

// The payloads taken from RawData, decoded into the store, which is sized once.
void decodeRawData(ImportRun &run)
{
    XomFile &file = run.file;
    const std::vector<ImportObjectRecord> &records = run.records;
    run.rawIncomplete
        = std::any_of(records.begin(), records.end(), [](const ImportObjectRecord &r) { return !r.rawData; });

    size_t decodedBound = 0;
    for (const ImportObjectRecord &r : records)
        if (run.fromRawData(r))
            decodedBound += base64DecodedBound(r.rawLength);
    file.store.reserve(decodedBound);
    for (size_t k = 0; k < records.size(); ++k) {
        const ImportObjectRecord &r = records[k];
        // The texts were read long ago, each at a place of its own: ask for the next ones while this one is decoded.
        if (k + 2 < records.size())
            prefetchLines(records[k + 2].rawData, 4);
        if (!run.fromRawData(r))
            continue;
        XomContainer &c = file.containers[k + 1];
        const size_t at = file.store.size();
        file.store.resize(at + base64DecodedBound(r.rawLength));
        const size_t size = base64DecodeTo(r.rawData, r.rawLength, file.store.data() + at);
        file.store.resize(at + size);
        c.payloadOffset = at;
        c.payloadSize = size;
    }
}

// The id map and the interner's index of the string table, which only a rebuild looks up.
void fillLookups(ImportRun &run)
{
    if (!run.rawIncomplete)
        return;
    XomFile &file = run.file;
    run.ids.reserve(file.containers.size());
    for (size_t i = 1; i < file.containers.size(); ++i)
        run.ids.assign(file.containers[i].id, static_cast<int32_t>(i));
    run.interner.index.reserve(file.strings.size() + 1);
    bool inserted = false;
    if (!run.tableTexts) {
        run.interner.index.insert(std::string_view(), 0, inserted);
    } else {
        for (size_t i = 0; i < file.rawOffsets.size(); ++i)
            if (file.rawOffsets[i] < file.rawStrs.size())
                run.interner.index.insert(file.strings[i], static_cast<int32_t>(i), inserted);
    }
}

// Every payload not taken from RawData, by its type's encoder; a rebuild drops the raw string table, so the
// save writes the strings anew.
void rebuildPayloads(ImportRun &run)
{
    XomFile &file = run.file;
    bool rebuilt = false;
    std::vector<uint8_t> scratch;
    MatchedChildren matched;
    for (size_t k = 0; k < run.records.size(); ++k) {
        const ImportObjectRecord &r = run.records[k];
        if (run.fromRawData(r))
            continue;
        rebuilt = true;
        const TypePlan &plan = run.plans[static_cast<size_t>(r.typeIndex)];
        XomContainer &c = file.containers[k + 1];
        scratch.clear();
        switch (plan.encoder) {
        case ObjectEncoder::DataBank:
            encodeDataBank(r.node, run.ids, run.log, scratch);
            break;
        case ObjectEncoder::ResourceDetails:
            encodeResourceDetails(plan.details, r.node, run.interner, run.ids, run.log, scratch);
            break;
        case ObjectEncoder::LevelDetails:
            encodeLevelDetails(r.node, run.interner, scratch);
            break;
        case ObjectEncoder::Schema:
            // Without a schema nothing laid out by it is rebuilt, and nothing is said about it.
            if (!run.haveSchema)
                break;
            if (plan.desc)
                encodeBySchema(*plan.desc, *plan.matcher, matched, c.zver, plan.writer == ObjectWriter::AttachmentSet,
                    r.node, run.interner, run.ids, scratch);
            else
                run.warn("WARN: тип не найден в схеме: " + std::string(r.typeName));
            break;
        }
        file.setPayload(c, scratch);
    }
    if (rebuilt) {
        file.rawStrs.clear();
        file.rawOffsets.clear();
    }
}

// The root count is the number of root containers, when there are any.
void applyRootRule(ImportRun &run)
{
    XomFile &file = run.file;
    int32_t roots = 0;
    for (size_t i = 1; i < file.containers.size(); ++i)
        if (run.plans[static_cast<size_t>(file.containers[i].typeIndex)].root)
            ++roots;
    if (roots > 0)
        file.rootCount = roots;
}

} // namespace

bool importXml(XomFile &file, const std::string &schemaPath, const std::string &xmlPath, ProgressCallback progress,
    LogCallback log)
{
    file.setError({});

    ImportRun run(file, std::move(log));
    loadSchema(run, schemaPath);
    if (!parseDocument(run, xmlPath, progress))
        return false;
    readArchive(run);
    collectObjects(run);
    planTypes(run);
    buildContainers(run);
    readStrings(run);
    if (!reportProgress(progress, 40, "building containers..."))
        return false;
    decodeRawData(run);
    fillLookups(run);
    rebuildPayloads(run);
    warnUnstableBoundaries(file, run.log);
    applyRootRule(run);
    reportProgress(progress, 100, "imported");
    return true;
}
