/*
 * Turns a loaded XOM model into an XML document in three steps that must run in this order.
 * prepare classifies each type and gives every object an id. planObjects fixes the order in which
 * objects print and records each id change along the way. printDocument writes the raw header
 * blocks, the type list and the objects. The plan, the written flags and the resource lists
 * gathered from data banks are state shared by these steps. Objects print either one after another
 * on this thread, replaying id changes at their positions, or in runs on worker threads.
 */
#include "exporter.h"

#include "atomicfile.h"
#include "atomicfilebuffer.h"
#include "exporterinternal.h"
#include "orderedruns.h"
#include "payloadread.h"
#include "varint.h"
#include "xmlout.h"
#include "xmltext.h"
#include "xomfile.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <thread>

namespace {

// An id that the naming of attachment parts may replace: none yet, or a generated one.
bool isRenamable(const std::string &id)
{
    // nextId makes ids with the "id-" prefix, so a generated "id-7" may be replaced by a part
    // name, while "Hat" or "id" may not.
    return id.empty() || id.compare(0, 3, "id-") == 0;
}

// The containers' ids side by side, for the references of objects printed on worker threads
// once no id changes: a reference may name any container, and the ids packed together stay
// in the cache far better than the containers that hold them.
class PackedIds final : public ObjectIds
{
public:
    // False when the ids are too many to pack.
    bool pack(const XomContainers &containers)
    {
        // Sums the id lengths first so that every end offset fits in 32 bits, then reserves both
        // buffers so appending never reallocates.
        size_t idBytes = 0;
        for (const XomContainer &c : containers)
            idBytes += c.id.size();
        if (idBytes > UINT32_MAX)
            return false;
        text.reserve(idBytes);
        ends.reserve(containers.size());
        for (const XomContainer &c : containers) {
            text += c.id;
            // ends holds running totals: ids "a", "bc" and "" give ends 1, 3 and 3, and the empty
            // id becomes a zero-length view.
            ends.push_back(static_cast<uint32_t>(text.size()));
        }
        return true;
    }
    std::string_view id(uint32_t index) const override
    {
        // The start is the previous id's end; for index 1 above, begin 1 and length 2 give "bc".
        // The index must lie below the packed container count, since nothing checks it.
        const uint32_t begin = index ? ends[index - 1] : 0;
        return std::string_view(text.data() + begin, ends[index] - begin);
    }

private:
    std::vector<uint32_t> ends; // ends[i] is where the id of container i ends in text
    std::string text;
};

} // namespace

bool readContainerResourceRef(const XomFile &file, const XomContainer &c, uint32_t &target)
{
    // The target is the payload's first varint. The result is false only for an empty payload, and
    // the target is not range-checked here, so callers test it with isInside.
    const ByteView bytes = file.payload(c);
    if (bytes.empty())
        return false;
    const uint8_t *cur = bytes.begin();
    target = readVarint(cur, bytes.end());
    return true;
}

bool exportXml(XomFile &file, const std::string &schemaPath, const std::string &outPath, ProgressCallback progress,
    LogCallback log)
{
    Exporter exporter(file);
    // When the schema fails to load, the file's error names the schema path and nothing is
    // written.
    if (!exporter.Init(schemaPath, std::move(log))) {
        file.setError("Не удалось загрузить схему: " + schemaPath);
        return false;
    }
    // The export cannot be stopped once it has begun, so the answer is not consulted.
    if (progress)
        progress(80, "generating XML...");
    return exporter.writeDocument(outPath);
}

// Uses a schema the caller has already loaded, so Init and its file read are skipped.
bool exportXmlToString(XomFile &file, const XomSchema &schema, std::string &out, LogCallback log)
{
    Exporter exporter(file);
    exporter.log = std::move(log);
    exporter.schema = schema;
    return exporter.writeDocumentTo(out);
}

Exporter::Exporter(XomFile &file)
    : model(file)
{ }

bool Exporter::Init(const std::string &schemaPath, LogCallback logSink)
{
    log = std::move(logSink);
    // The log sink is kept even when the load fails, so the failure itself can be logged.
    if (schema.load(schemaPath))
        return true;
    if (log)
        log("Exporter::Init: schema load failed from " + schemaPath);
    return false;
}

bool Exporter::writeDocument(const std::string &outPath)
{
    // Ids are assigned before the output is opened, but the plan is built only once the file is
    // open. A failed open, print or commit sets the model's error from the output path and the
    // file's state.
    prepare();
    // The output may be the file the model was loaded from: it is replaced only by a complete document.
    AtomicFile file(outPath);
    if (file.open()) {
        AtomicFileBuffer buffer(file);
        std::ostream stream(&buffer);
        planObjects();
        if (printDocument(stream) && file.commit())
            return true;
    }
    model.setError(cannotWriteText(outPath, file));
    return false;
}

bool Exporter::writeDocumentTo(std::ostream &stream)
{
    prepare();
    planObjects();
    return printDocument(stream);
}

bool Exporter::writeDocumentTo(std::string &target)
{
    prepare();
    planObjects();
    TextOut text(target);
    // Each run's printed text is appended through the run writer, which lets large models print on
    // worker threads.
    return printDocument(text, [&text](const std::string &run) { text.elements(run); });
}

bool Exporter::writeDocumentTo(XmlOut &out)
{
    prepare();
    planObjects();
    if (printDocument(out))
        return true;
    model.setError("cannot write the XML document");
    return false;
}

void Exporter::prepare()
{
    if (log)
        log("=== Export: start ===");
    classifyTypes();
    writtenIndexes.assign(model.containers.size(), false);
    nameObjects();
}

bool Exporter::printDocument(std::ostream &stream)
{
    TextOut text(stream);
    // Success needs both the printing and the text writer's final flush.
    if (printDocument(text, [&text](const std::string &run) { text.elements(run); }) && text.finish())
        return true;
    model.setError("cannot write the XML document");
    return false;
}

bool Exporter::printDocument(XmlOut &o, const RunWriter &runs)
{
    o.declaration();
    o.open("xomArchive");
    o.attribute("Version", uint64_t(model.version));
    o.attributeSigned("RootCount", model.rootCount);

    const auto rawBlock
        = [&o](const char *name, const char *countName, size_t count, const std::vector<uint8_t> &bytes) {
              // An empty raw block is left out entirely.
              if (bytes.empty())
                  return;
              o.open(name);
              o.attribute(countName, uint64_t(count));
              o.base64Text(bytes.data(), bytes.size());
              o.close();
          };
    rawBlock("RawHeader", "size", model.rawHeader.size(), model.rawHeader);
    rawBlock("RawSchmBlock", "size", model.rawSchm.size(), model.rawSchm);
    rawBlock("RawStrsBlock", "size", model.rawStrs.size(), model.rawStrs);
    if (!model.rawOffsets.empty()) {
        // writeU32 packs each offset as four bytes, so RawOffsets carries a count of offsets where
        // the other blocks carry a size in bytes: 3 offsets give count 3 and 12 bytes to encode.
        std::vector<uint8_t> le;
        le.reserve(model.rawOffsets.size() * 4);
        for (uint32_t off : model.rawOffsets)
            writeU32(le, off);
        rawBlock("RawOffsets", "count", model.rawOffsets.size(), le);
    }
    rawBlock("RawCtnrTable", "size", model.tail.size(), model.tail);

    o.open("xomTypes");
    for (size_t i = 0; i < model.types.size(); ++i) {
        const XomTypeEntry &t = model.types[i];
        o.open(types.byIndex[i].elementName);
        o.attribute("aType", hexEncodeUpper(reinterpret_cast<const uint8_t *>(t.aType), sizeof t.aType));
        o.attributeSigned("bType", static_cast<int32_t>(t.version));
        o.attributeSigned("Size", t.count);
        o.attributeSigned("nZero", static_cast<int32_t>(t.nZero));
        o.attribute("guid", hexEncodeUpper(t.guid, sizeof t.guid));
        o.attribute("name", types.byIndex[i].name);
        o.close();
    }
    o.close();

    o.open("xomObjects");
    // One processor is left to this thread, which hands the printed runs on.
    const unsigned processors = std::thread::hardware_concurrency();
    // A nonzero workerThreads overrides the default. Otherwise the count is one less than the
    // processors, capped at 8: 12 processors give 8, 4 give 3, and 1 gives 0. An unknown processor
    // count also gives 0, which makes the document print in order.
    const unsigned threads = workerThreads ? workerThreads : std::min(processors > 1 ? processors - 1 : 0u, 8u);
    // An id changed as its object was written was read with its earlier value before that: only
    // printing in order prints both.
    if (runs && model.store.size() >= parallelFrom && threads > 0 && plan.changedIds.empty() && !plan.order.empty())
        printInRuns(runs, threads);
    else
        printInOrder(o);
    o.close();
    // Closes xomObjects, then xomArchive; good() reports whether any write failed.
    o.close();
    return o.good();
}

void Exporter::printInOrder(XmlOut &o)
{
    // The ids as they stood before the emission order changed them, each change made again as its
    // object's turn comes.
    XomContainers &cs = model.containers;
    // Changes are undone newest first, so a container changed twice gets back its first id. If A
    // became B at position 3 and then B became C at 7, the undo restores A, and the forward pass
    // sets B at 3 and C at 7. This relies on changes being stored in ascending position.
    for (auto it = plan.changedIds.rbegin(); it != plan.changedIds.rend(); ++it)
        cs[it->container].id = it->before;
    const ModelIds ids(model);
    std::vector<PositionedLine> lines;
    // The printer gathers its log lines only when a sink exists. They are passed on after each
    // object, following the planned warnings at or before its position.
    ObjectPrinter printer(model, types, bool(log), o, ids, lines);
    size_t nextLog = 0;
    size_t nextChange = 0;
    for (size_t p = 0; p < plan.order.size(); ++p) {
        for (; nextChange < plan.changedIds.size() && plan.changedIds[nextChange].position == p; ++nextChange)
            cs[plan.changedIds[nextChange].container].id = plan.changedIds[nextChange].after;
        logPlanned(nextLog, p);
        printer.print(cs[plan.order[p]], p);
        for (const PositionedLine &line : lines)
            if (log)
                log(line.second);
        lines.clear();
    }
    // Releases the warnings recorded after the last object was placed.
    logPlanned(nextLog, plan.order.size());
}

void Exporter::printInRuns(const RunWriter &runs, unsigned threads)
{
    const std::vector<uint32_t> &order = plan.order;
    // Runs of objects with about runBytes of payload each (an object without one still prints a few lines).
    std::vector<size_t> starts { 0 };
    size_t bytes = 0;
    for (size_t p = 0; p + 1 < order.size(); ++p) {
        // Each object counts its payload plus 64, and a run closes after the object that reaches
        // runBytes. With runBytes 1000 and payloads 500, 500 and 10, the starts are 0, 2 and 3,
        // giving two runs. The last object never opens a run, so no run is empty.
        bytes += model.containers[order[p]].payloadSize + 64;
        if (bytes >= runBytes) {
            starts.push_back(p + 1);
            bytes = 0;
        }
    }
    starts.push_back(order.size());
    const size_t runCount = starts.size() - 1;

    PackedIds packed;
    const ModelIds inPlace(model);
    // Ids too many to pack are read where they are.
    const ObjectIds &ids = packed.pack(model.containers) ? static_cast<const ObjectIds &>(packed) : inPlace;

    // A line of its own for each run's text, which its worker grows with every element.
    struct alignas(64) Run
    {
        std::string text;
        std::vector<PositionedLine> logs;
    };
    std::vector<Run> slots(orderedRunSlots(threads));
    const bool logging = bool(log);
    size_t nextLog = 0;
    makeRunsInOrder(
        runCount, threads,
        [&](size_t slot, size_t run) {
            Run &r = slots[slot];
            // Slots are reused by later runs, so each worker clears the text and the logs before
            // printing.
            r.text.clear();
            r.logs.clear();
            TextOut text(r.text, 2); // inside xomArchive and xomObjects
            ObjectPrinter printer(model, types, logging, text, ids, r.logs);
            for (size_t p = starts[run]; p < starts[run + 1]; ++p)
                printer.print(model.containers[order[p]], p);
        },
        [&](size_t slot, size_t run) {
            const Run &r = slots[slot];
            for (const PositionedLine &line : r.logs) {
                // Each printed line follows the planned warnings up to its own position. The run's
                // remaining warnings, up to its last object, are released before its text is
                // handed on.
                logPlanned(nextLog, line.first);
                if (log)
                    log(line.second);
            }
            logPlanned(nextLog, starts[run + 1] - 1);
            runs(r.text);
        });
    // Releases the warnings placed after the last object.
    logPlanned(nextLog, order.size());
}

void Exporter::logPlanned(size_t &next, size_t position)
{
    // plan.logs is ordered by position, because each warning is appended at the order's current
    // length. next only moves forward, so each warning is released once, and it is simply dropped
    // when no sink exists.
    for (; next < plan.logs.size() && plan.logs[next].first <= position; ++next)
        if (log)
            log(plan.logs[next].second);
}

void Exporter::planWarning(uint32_t badStringIndex)
{
    // The position is the order's current length, which is the place the next marked object will
    // take; the warning is recorded only when a sink exists.
    if (log)
        plan.logs.emplace_back(plan.order.size(), stringIndexWarning(badStringIndex));
}

void Exporter::classifyTypes()
{
    types.byIndex.clear();
    types.byIndex.reserve(model.types.size());
    for (const XomTypeEntry &t : model.types) {
        ExportType info;
        // The name is a fixed-size array that need not end in a NUL, so strnlen stops at the
        // array's size.
        info.name.assign(t.name, strnlen(t.name, sizeof t.name));
        // A type with no record kind keeps ExportType's default writer and details.
        if (const RecordKind *record = findRecordKind(info.name)) {
            info.writer = record->writer;
            info.details = record->details;
        }
        if (info.writer == ObjectWriter::Schema)
            info.desc = schema.find(info.name);
        // Type names are any bytes; an element name must be an XML name, so it carries them escaped.
        info.elementName = encodeXmlName(info.name);
        types.byIndex.push_back(std::move(info));
    }
    // types.unknown gets its schema description by its own name too.
    types.unknown.desc = schema.find(types.unknown.name);
}

const ExportType &Exporter::typeOf(const XomContainer &c) const
{
    return types.of(c.typeIndex);
}

bool Exporter::isInside(uint32_t index) const
{
    // Index 0 never counts as a reference, so resource lists and parts pointing at 0 are skipped.
    return index != 0 && index < model.containers.size();
}

bool Exporter::isWritten(const XomContainer &c) const
{
    // An index past the end of the flags counts as not written.
    return c.index < writtenIndexes.size() && writtenIndexes[c.index];
}

std::string Exporter::nextId()
{
    // The counter rises with each call, so generated ids never repeat within one exporter.
    return "id-" + decimal(nextIdNumber++);
}

Exporter::AttachmentRefs Exporter::readAttachmentRefs(
    const XomContainer &c, const std::function<void(uint32_t)> &outside) const
{
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    // The payload is laid out as three string references (bad indexes go to outside), six skipped
    // bytes, a varint list of part indexes and one varint for the front end.
    for (int i = 0; i < 3; ++i)
        readStringRef(model.strings, cur, end, outside);
    skipBytes(cur, end, 6);
    AttachmentRefs refs;
    refs.offsets = readVarintList(cur, end);
    refs.frontEnd = readVarint(cur, end);
    return refs;
}

void Exporter::nameObjects()
{
    XomContainers &cs = model.containers;
    const std::vector<std::string> &strs = model.strings;

    // First pass: each details object without an id takes its name string. It gets a generated id
    // instead when the index is out of range or the string is empty.
    for (size_t i = 1; i < cs.size(); ++i) {
        XomContainer &c = cs[i];
        const DetailsKind kind = typeOf(c).details;
        if (c.index == 0 || kind == DetailsKind::None || !c.id.empty())
            continue;
        const uint32_t name = detailsNameIndex(c, kind);
        if (name < strs.size() && !strs[name].empty())
            c.id = strs[name];
        else
            c.id = nextId();
    }

    // Second pass: a named container details object gives its resource target its own id plus
    // "-0", if the target has no id yet.
    for (size_t i = 1; i < cs.size(); ++i) {
        const XomContainer &c = cs[i];
        uint32_t t = 0;
        if (c.index != 0 && !c.id.empty() && typeOf(c).details == DetailsKind::Container
            && readContainerResourceRef(model, c, t) && isInside(t) && cs[t].id.empty())
            cs[t].id = c.id + "-0";
    }

    const auto warn = [this](uint32_t index) {
        if (log)
            log(stringIndexWarning(index));
    };
    // Third pass: each attachment set names its parts with its id plus "-k", counting in-range
    // parts from 1, and the front end takes the next k. Set "Hat" with parts 5, 0 and 9 and front
    // end 12 gives part 5 "Hat-1", skips 0 without counting it, gives 9 "Hat-2" and 12 "Hat-3". k
    // still rises for a part whose id cannot be replaced.
    for (size_t i = 1; i < cs.size(); ++i) {
        XomContainer &c = cs[i];
        if (typeOf(c).writer != ObjectWriter::AttachmentSet)
            continue;
        if (c.id.empty())
            c.id = nextId();
        const AttachmentRefs refs = readAttachmentRefs(c, warn);
        uint32_t k = 1;
        for (uint32_t e : refs.offsets) {
            if (!isInside(e))
                continue;
            if (isRenamable(cs[e].id))
                cs[e].id = c.id + "-" + decimal(k);
            ++k;
        }
        if (isInside(refs.frontEnd) && isRenamable(cs[refs.frontEnd].id))
            cs[refs.frontEnd].id = c.id + "-" + decimal(k);
    }

    const uint32_t bank = static_cast<uint32_t>(model.dataBankIndex);
    // The main data bank gets a fresh id only when it has none or a generated one.
    if (isInside(bank) && isRenamable(cs[bank].id))
        cs[bank].id = nextId();

    // Last pass: every loaded object still without an id gets one, so all objects are named before
    // planning.
    for (size_t i = 1; i < cs.size(); ++i)
        if (cs[i].index != 0 && cs[i].id.empty())
            cs[i].id = nextId();
}

void Exporter::planObjects()
{
    XomContainers &cs = model.containers;
    const uint32_t bank = static_cast<uint32_t>(model.dataBankIndex);
    // The main data bank goes first, because it fills the resource lists that the rest of the plan
    // walks.
    if (isInside(bank))
        writeDataBank(cs[bank]);

    // Traversed as they stood after the first data bank; later data banks only add to them.
    const std::vector<uint32_t> order = containerResourceOrder;
    std::vector<uint32_t> lists[kResourceListCount];
    for (size_t k = 0; k < kResourceListCount; ++k)
        lists[k] = *resourceLists()[k];

    const auto warn = [this](uint32_t index) { planWarning(index); };
    // Each container resource is followed at once by its resource target and, for an attachment
    // set, by its parts and front end, so they print together.
    for (uint32_t e : order) {
        if (!isInside(e) || isWritten(cs[e]) || typeOf(cs[e]).details != DetailsKind::Container)
            continue;
        writeContainer(cs[e]);
        uint32_t t = 0;
        if (!readContainerResourceRef(model, cs[e], t) || !isInside(t) || isWritten(cs[t]))
            continue;
        if (typeOf(cs[t]).writer != ObjectWriter::AttachmentSet) {
            writeContainer(cs[t]);
            continue;
        }
        // The refs are read before the set is marked, so their string warnings land at the set's
        // own position.
        const AttachmentRefs refs = readAttachmentRefs(cs[t], warn);
        writeContainer(cs[t]);
        for (uint32_t o : refs.offsets)
            if (isInside(o) && !isWritten(cs[o]))
                writeContainer(cs[o]);
        if (isInside(refs.frontEnd) && !isWritten(cs[refs.frontEnd]))
            writeContainer(cs[refs.frontEnd]);
    }

    // Next come the targets of each resource list in list order, and finally every loaded object
    // not yet placed, in index order.
    for (const std::vector<uint32_t> &list : lists)
        writeListTargets(list);

    for (size_t i = 1; i < cs.size(); ++i)
        if (cs[i].index != 0 && !isWritten(cs[i]))
            writeContainer(cs[i]);
}

std::array<std::vector<uint32_t> *, kResourceListCount> Exporter::resourceLists()
{
    // Position k holds the k-th list that a data bank's payload stores. containerResources must
    // sit at ResourceList::Container's value for writeDataBank to copy it into
    // containerResourceOrder.
    return { &intResources, &uintResources, &stringResources, &floatResources, &vectorResources, &containerResources,
        &stringTableResources, &colorResources };
}

void Exporter::writeListTargets(const std::vector<uint32_t> &list)
{
    for (uint32_t v : list)
        if (isInside(v) && !isWritten(model.containers[v]))
            writeContainer(model.containers[v]);
}

void Exporter::writeContainer(XomContainer &c)
{
    // An entry never filled by a load (index 0) is no object of the file.
    if (c.index == 0 || isWritten(c))
        return;
    const ExportType &type = typeOf(c);
    // Data banks go through writeDataBank so that their resource lists are read.
    if (type.writer == ObjectWriter::DataBank) {
        writeDataBank(c);
        return;
    }
    assignWriteId(c, type);
    markWritten(c);
}

void Exporter::setId(XomContainer &c, std::string id)
{
    // Only real changes are recorded, at the position the object is about to take. The container's
    // index comes from its address, so c must be an element of model.containers.
    if (c.id != id)
        plan.changedIds.push_back(
            IdChange { plan.order.size(), static_cast<uint32_t>(&c - model.containers.data()), c.id, id });
    c.id = std::move(id);
}

void Exporter::assignWriteId(XomContainer &c, const ExportType &type)
{
    // An object without an id first gets a generated one. For details writers that id is then
    // replaced, which records a second change at the same position.
    if (c.id.empty())
        setId(c, nextId());
    if (type.writer == ObjectWriter::ContainerDetails) {
        // An empty name inside the list is taken as it is; outside the list a fresh id stands in.
        const uint32_t name = detailsNameIndex(c, DetailsKind::Container);
        setId(c, name < model.strings.size() ? model.strings[name] : nextId());
    } else if (type.writer == ObjectWriter::ValueDetails) {
        // Without a usable name a fresh id stands in, and the Name child repeats it.
        const uint32_t name = detailsNameIndex(c, type.details);
        const bool named = name < model.strings.size() && !model.strings[name].empty();
        setId(c, named ? model.strings[name] : nextId());
    }
}

uint32_t Exporter::detailsNameIndex(const XomContainer &c, DetailsKind kind) const
{
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    // The value comes first: a kind with fixed-size values skips that many bytes, and one with
    // variable values skips a varint. The next varint is the name's string index, so for a 4-byte
    // kind the name index starts at byte 4.
    if (const size_t valueBytes = detailsValueBytes(kind))
        skipBytes(cur, end, valueBytes);
    else
        readVarint(cur, end);
    return readVarint(cur, end);
}

void Exporter::markWritten(XomContainer &c)
{
    // The flags are keyed by the object's own index and grow to fit it. The order, by contrast,
    // stores the object's place in model.containers.
    if (c.index >= writtenIndexes.size())
        writtenIndexes.resize(size_t(c.index) + 1, false);
    writtenIndexes[c.index] = true;
    plan.order.push_back(static_cast<uint32_t>(&c - model.containers.data()));
}

void Exporter::writeDataBank(XomContainer &c)
{
    if (c.index == 0 || isWritten(c))
        return;
    if (c.id.empty())
        setId(c, nextId());
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    // A leading byte is read and dropped, then the resource lists follow in resourceLists order.
    // Container resources are also queued in containerResourceOrder for planning.
    readU8(cur, end);
    const std::array<std::vector<uint32_t> *, kResourceListCount> targets = resourceLists();
    for (size_t k = 0; k < kResourceListCount; ++k) {
        const std::vector<uint32_t> list = readVarintList(cur, end);
        targets[k]->insert(targets[k]->end(), list.begin(), list.end());
        if (ResourceList(k) == ResourceList::Container)
            containerResourceOrder.insert(containerResourceOrder.end(), list.begin(), list.end());
    }
    markWritten(c);
}
