#include "exporter.h"

#include "atomicfile.h"
#include "enumtables.h"
#include "filebytes.h"
#include "payloadread.h"
#include "varint.h"
#include "xmlout.h"
#include "xmltext.h"
#include "xomfile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <thread>

namespace {

const char *const kResourceListNames[8] = { "IntResources", "UintResources", "StringResources", "FloatResources",
    "VectorResources", "ContainerResources", "StringTableResources", "ColorResources" };

std::string decimal(uint32_t v)
{
    char buf[16];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

const char *boolText(uint8_t v)
{
    return v ? "true" : "false";
}

// An id that the naming of attachment parts may replace: none yet, or a generated one.
bool isRenamable(const std::string &id)
{
    return id.empty() || id.compare(0, 3, "id-") == 0;
}

// Points a pointer at a value for as long as the value lives in a scope, and at nothing after it.
template <typename T> class PointedFor
{
public:
    PointedFor(T *&pointer, T *value)
        : pointer(pointer)
    {
        pointer = value;
    }
    ~PointedFor() { pointer = nullptr; }
    PointedFor(const PointedFor &) = delete;
    PointedFor &operator=(const PointedFor &) = delete;

private:
    T *&pointer;
};

// Lets the stream-writing export fill a file that is put in place only when complete.
class AtomicFileBuffer final : public std::streambuf
{
public:
    explicit AtomicFileBuffer(AtomicFile &target)
        : file(target)
    { }

protected: // std::streambuf
    std::streamsize xsputn(const char *data, std::streamsize size) override
    {
        return file.write(data, static_cast<size_t>(size)) ? size : 0;
    }
    int_type overflow(int_type ch) override
    {
        if (traits_type::eq_int_type(ch, traits_type::eof()))
            return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        return file.write(&c, 1) ? ch : traits_type::eof();
    }

private:
    AtomicFile &file;
};

} // namespace

bool readContainerResourceRef(const XomFile &file, const XomContainer &c, uint32_t &target)
{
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
    file.log = log;
    Exporter exporter(file);
    if (!exporter.Init(schemaPath, log)) {
        file.error = "Не удалось загрузить схему: " + schemaPath;
        return false;
    }
    // The export cannot be stopped once it has begun, so the answer is not consulted.
    if (progress)
        progress(80, "generating XML...");
    return exporter.writeDocument(outPath);
}

bool exportXmlToString(XomFile &file, const XomSchema &schema, std::string &out, LogCallback log)
{
    file.log = log;
    Exporter exporter(file);
    exporter.log = std::move(log);
    exporter.schema = schema;
    return exporter.writeDocumentTo(out);
}

Exporter::Exporter(XomFile &file)
    : model(file)
{ }

Exporter::Exporter(const Exporter *lead)
    : model(lead->model)
    , log(lead->log)
    , packedIds(lead->packedIds)
    , typeInfos(lead->typeInfos)
    , unknownType(lead->unknownType)
{ }

bool Exporter::Init(const std::string &schemaPath, LogCallback logSink)
{
    log = std::move(logSink);
    if (schema.load(schemaPath))
        return true;
    if (log)
        log("Exporter::Init: schema load failed from " + schemaPath);
    return false;
}

bool Exporter::writeDocument(const std::string &outPath)
{
    prepare();
    // The output may be the file the model was loaded from: it is replaced only by a complete document.
    AtomicFile file(outPath);
    if (file.open()) {
        AtomicFileBuffer buffer(file);
        std::ostream stream(&buffer);
        if (writeDocumentTo(stream) && file.commit())
            return true;
    }
    // A document that could not be completed in memory keeps its own text.
    if (!documentIncomplete)
        model.error = "cannot write " + outPath;
    return false;
}

bool Exporter::writeDocumentTo(std::ostream &stream)
{
    prepare();
    if (streamObjects) {
        TextOut text(stream);
        if (emitDocument(text, [&text](const std::string &run) { text.elements(run); }) && text.finish())
            return true;
        model.error = "cannot write the XML document";
        return false;
    }
    DomOut dom;
    if (!emitDocument(dom))
        return refuseIncomplete();
    FilteringSink sink(stream);
    dom.save(sink);
    if (sink.flush())
        return true;
    model.error = "cannot write the XML document";
    return false;
}

bool Exporter::writeDocumentTo(std::string &target)
{
    prepare();
    if (streamObjects) {
        TextOut text(target);
        return emitDocument(text, [&text](const std::string &run) { text.elements(run); });
    }
    DomOut dom;
    if (!emitDocument(dom))
        return refuseIncomplete();
    FilteringSink sink(target);
    dom.save(sink);
    return true;
}

bool Exporter::refuseIncomplete()
{
    documentIncomplete = true;
    model.error = "cannot build the XML document: out of memory";
    return false;
}

void Exporter::prepare()
{
    if (prepared)
        return;
    prepared = true;
    if (log)
        log("=== Export: start ===");
    classifyTypes();
    writtenIndexes.assign(model.containers.size(), false);
    nameObjects();
}

bool Exporter::emitDocument(XmlOut &o, const RunWriter &runs)
{
    out = &o;
    o.declaration();
    o.open("xomArchive");
    o.attribute("Version", uint64_t(model.version));
    o.attributeSigned("RootCount", model.rootCount);

    const auto rawBlock
        = [&o](const char *name, const char *countName, size_t count, const std::vector<uint8_t> &bytes) {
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
        o.open(typeInfos[i].elementName);
        o.attribute("aType", hexEncodeUpper(reinterpret_cast<const uint8_t *>(t.aType), sizeof t.aType));
        o.attributeSigned("bType", static_cast<int32_t>(t.version));
        o.attributeSigned("Size", t.count);
        o.attributeSigned("nZero", static_cast<int32_t>(t.nZero));
        o.attribute("guid", hexEncodeUpper(t.guid, sizeof t.guid));
        o.attribute("name", typeInfos[i].name);
        o.close();
    }
    o.close();

    o.open("xomObjects");
    // One processor is left to this thread, which hands the printed runs on.
    const unsigned processors = std::thread::hardware_concurrency();
    const unsigned threads = workerThreads ? workerThreads : std::min(processors > 1 ? processors - 1 : 0u, 8u);
    if (runs && model.store.size() >= parallelFrom && threads > 0)
        emitObjectsInRuns(runs, threads);
    else
        emitObjects();
    o.close();
    o.close();
    out = nullptr;
    return o.good();
}

void Exporter::emitObjectsInRuns(const RunWriter &runs, unsigned threads)
{
    // The traversal decides the order and the ids first, printing nothing, so that the objects can
    // then be printed in any order from ids that no longer change.
    const uint32_t idNumber = nextIdNumber;
    const std::vector<bool> written = writtenIndexes;
    std::vector<uint32_t> resourceOrder = containerResourceOrder;
    const std::array<std::vector<uint32_t> *, 8> lists = resourceLists();
    std::vector<uint32_t> listed[8];
    for (size_t k = 0; k < 8; ++k)
        listed[k] = *lists[k];
    Plan planned;
    {
        const PointedFor<Plan> planning(plan, &planned);
        emitObjects();
    }
    if (planned.changedIds.empty()) {
        printRuns(planned, runs, threads);
        return;
    }
    // An id changed as its object was written was read with its earlier value before that: only
    // writing in order prints both. Everything the plan changed is put back first.
    for (auto it = planned.changedIds.rbegin(); it != planned.changedIds.rend(); ++it)
        model.containers[it->first].id = std::move(it->second);
    nextIdNumber = idNumber;
    writtenIndexes = written;
    containerResourceOrder = std::move(resourceOrder);
    for (size_t k = 0; k < 8; ++k)
        *lists[k] = std::move(listed[k]);
    emitObjects();
}

void Exporter::printRuns(const Plan &planned, const RunWriter &runs, unsigned threads)
{
    const std::vector<uint32_t> &order = planned.order;
    if (order.empty()) {
        for (const PositionedLine &line : planned.logs)
            if (log)
                log(line.second);
        return;
    }
    // Runs of objects with about runBytes of payload each (an object without one still prints a few lines).
    std::vector<size_t> starts { 0 };
    size_t bytes = 0;
    for (size_t p = 0; p + 1 < order.size(); ++p) {
        bytes += model.containers[order[p]].payloadSize + 64;
        if (bytes >= runBytes) {
            starts.push_back(p + 1);
            bytes = 0;
        }
    }
    starts.push_back(order.size());
    const size_t runCount = starts.size() - 1;

    size_t idBytes = 0;
    for (const XomContainer &c : model.containers)
        idBytes += c.id.size();
    PackedIds ids;
    if (idBytes <= UINT32_MAX) {
        ids.text.reserve(idBytes);
        ids.ends.reserve(model.containers.size());
        for (const XomContainer &c : model.containers) {
            ids.text += c.id;
            ids.ends.push_back(static_cast<uint32_t>(ids.text.size()));
        }
    }
    // Ids too many to pack are read where they are.
    const PointedFor<const PackedIds> packed(packedIds, ids.ends.size() == model.containers.size() ? &ids : nullptr);

    // A run's text waits in a slot until the runs before it are handed on; slot k takes runs k,
    // k + slots, ... so that no more than slots runs are held at once. The worker with a slot's
    // next run waits on its freed; this thread waits on ready.
    struct Slot
    {
        size_t run = 0;
        bool ready = false;
        std::string text;
        std::vector<PositionedLine> logs;
        std::exception_ptr error;
        std::condition_variable freed;
    };
    std::vector<Slot> slots(size_t(threads) + 2);
    for (size_t k = 0; k < slots.size(); ++k)
        slots[k].run = k;
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<size_t> nextRun { 0 };
    bool stop = false;

    // Whatever a run throws is kept in its slot and thrown again by this thread in its turn.
    const auto print = [this, &order, &starts](Exporter &worker, Slot &slot, size_t run) {
        worker.printLog = &slot.logs;
        try {
            slot.text.clear();
            slot.logs.clear();
            TextOut text(slot.text, 2); // inside xomArchive and xomObjects
            worker.out = &text;
            for (size_t p = starts[run]; p < starts[run + 1]; ++p) {
                worker.position = p;
                worker.printObject(model.containers[order[p]]);
            }
        } catch (...) {
            slot.error = std::current_exception();
        }
        worker.out = nullptr;
    };
    // The workers' own state is made here, so that a worker thread allocates only inside print.
    std::vector<std::unique_ptr<Exporter>> crew;
    for (unsigned i = 0; i <= threads; ++i)
        crew.push_back(std::unique_ptr<Exporter>(new Exporter(this)));
    const auto work = [&](Exporter &worker) {
        for (;;) {
            const size_t run = nextRun.fetch_add(1);
            if (run >= runCount)
                return;
            Slot &slot = slots[run % slots.size()];
            {
                std::unique_lock<std::mutex> lock(mutex);
                slot.freed.wait(lock, [&] { return stop || slot.run == run; });
                if (stop)
                    return;
            }
            print(worker, slot, run);
            {
                std::lock_guard<std::mutex> lock(mutex);
                slot.ready = true;
            }
            ready.notify_one();
        }
    };

    // However this ends, the workers are stopped and joined before the plan and the model go.
    struct Workers
    {
        std::vector<std::thread> threads;
        std::mutex &mutex;
        std::vector<Slot> &slots;
        bool &stop;
        ~Workers()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
            }
            for (Slot &slot : slots)
                slot.freed.notify_all();
            for (std::thread &t : threads)
                t.join();
        }
    } workers { {}, mutex, slots, stop };
    try {
        for (unsigned i = 0; i < threads; ++i)
            workers.threads.emplace_back(work, std::ref(*crew[i]));
    } catch (const std::system_error &) {
        // Fewer threads than asked for, or none: this thread prints what no worker takes.
    }
    Exporter &self = *crew.back();

    size_t nextLog = 0;
    const auto logBefore = [&](size_t p) {
        for (; nextLog < planned.logs.size() && planned.logs[nextLog].first <= p; ++nextLog)
            if (log)
                log(planned.logs[nextLog].second);
    };
    for (size_t run = 0; run < runCount; ++run) {
        Slot &slot = slots[run % slots.size()];
        if (workers.threads.empty()) {
            print(self, slot, run);
        } else {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [&] { return slot.ready; });
        }
        if (slot.error)
            std::rethrow_exception(slot.error);
        for (const PositionedLine &line : slot.logs) {
            logBefore(line.first);
            if (log)
                log(line.second);
        }
        logBefore(starts[run + 1] - 1);
        runs(slot.text);
        {
            std::lock_guard<std::mutex> lock(mutex);
            slot.ready = false;
            slot.run = run + slots.size();
        }
        slot.freed.notify_one();
    }
    logBefore(order.size());
}

void Exporter::note(std::string line)
{
    if (plan)
        plan->logs.emplace_back(plan->order.size(), std::move(line));
    else if (printLog)
        printLog->emplace_back(position, std::move(line));
    else if (log)
        log(line);
}

void Exporter::classifyTypes()
{
    static const struct
    {
        const char *name;
        Writer writer;
        Details details;
    } special[] = {
        { "XDataBank", Writer::DataBank, Details::None },
        { "XContainerResourceDetails", Writer::ContainerDetails, Details::Container },
        { "XIntResourceDetails", Writer::ValueDetails, Details::Int },
        { "XUintResourceDetails", Writer::ValueDetails, Details::Uint },
        { "XStringResourceDetails", Writer::ValueDetails, Details::String },
        { "XFloatResourceDetails", Writer::ValueDetails, Details::Float },
        { "XVectorResourceDetails", Writer::ValueDetails, Details::Vector },
        { "XColorResourceDetails", Writer::ValueDetails, Details::Color },
        { "WXFE_AttachmentOffsets", Writer::AttachmentOffsets, Details::None },
        { "WXFE_WormAttachments", Writer::AttachmentSet, Details::None },
        { "WXFE_LevelDetails", Writer::LevelDetails, Details::None },
    };
    typeInfos.clear();
    typeInfos.reserve(model.types.size());
    for (const XomTypeEntry &t : model.types) {
        TypeInfo info;
        info.name.assign(t.name, strnlen(t.name, sizeof t.name));
        for (const auto &s : special) {
            if (info.name == s.name) {
                info.writer = s.writer;
                info.details = s.details;
                break;
            }
        }
        if (info.writer == Writer::Schema)
            info.desc = schema.find(info.name);
        // Type names are any bytes; an element name must be an XML name, so it carries them escaped.
        info.elementName = encodeXmlName(info.name);
        typeInfos.push_back(std::move(info));
    }
    unknownType.desc = schema.find(unknownType.name);
}

const Exporter::TypeInfo &Exporter::typeOf(const XomContainer &c) const
{
    if (c.typeIndex >= 0 && static_cast<size_t>(c.typeIndex) < typeInfos.size())
        return typeInfos[static_cast<size_t>(c.typeIndex)];
    return unknownType;
}

bool Exporter::isInside(uint32_t index) const
{
    return index != 0 && index < model.containers.size();
}

bool Exporter::isWritten(const XomContainer &c) const
{
    return c.index < writtenIndexes.size() && writtenIndexes[c.index];
}

std::string Exporter::nextId()
{
    return "id-" + decimal(nextIdNumber++);
}

const std::string &Exporter::readStringRef(const uint8_t *&cur, const uint8_t *end)
{
    static const std::string empty;
    if (cur >= end)
        return empty;
    const uint32_t index = readVarint(cur, end);
    if (index < model.strings.size())
        return model.strings[index];
    if (log)
        note("WARN: string index " + decimal(index) + " out of range");
    return empty;
}

Exporter::AttachmentRefs Exporter::readAttachmentRefs(const XomContainer &c)
{
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    for (int i = 0; i < 3; ++i)
        readStringRef(cur, end);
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

    for (size_t i = 1; i < cs.size(); ++i) {
        XomContainer &c = cs[i];
        const Details kind = typeOf(c).details;
        if (c.index == 0 || kind == Details::None || !c.id.empty())
            continue;
        const uint32_t name = detailsNameIndex(c, kind);
        if (name < strs.size() && !strs[name].empty())
            c.id = strs[name];
        else
            c.id = nextId();
    }

    for (size_t i = 1; i < cs.size(); ++i) {
        const XomContainer &c = cs[i];
        uint32_t t = 0;
        if (c.index != 0 && !c.id.empty() && typeOf(c).details == Details::Container
            && readContainerResourceRef(model, c, t) && isInside(t) && cs[t].id.empty())
            cs[t].id = c.id + "-0";
    }

    for (size_t i = 1; i < cs.size(); ++i) {
        XomContainer &c = cs[i];
        if (typeOf(c).writer != Writer::AttachmentSet)
            continue;
        if (c.id.empty())
            c.id = nextId();
        const AttachmentRefs refs = readAttachmentRefs(c);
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
    if (isInside(bank) && isRenamable(cs[bank].id))
        cs[bank].id = nextId();

    for (size_t i = 1; i < cs.size(); ++i)
        if (cs[i].index != 0 && cs[i].id.empty())
            cs[i].id = nextId();
}

void Exporter::emitObjects()
{
    XomContainers &cs = model.containers;
    const uint32_t bank = static_cast<uint32_t>(model.dataBankIndex);
    if (isInside(bank))
        writeDataBank(cs[bank]);

    // Traversed as they stood after the first data bank; later data banks only add to them.
    const std::vector<uint32_t> order = containerResourceOrder;
    std::vector<uint32_t> lists[8];
    for (size_t k = 0; k < 8; ++k)
        lists[k] = *resourceLists()[k];

    for (uint32_t e : order) {
        if (!isInside(e) || isWritten(cs[e]) || typeOf(cs[e]).details != Details::Container)
            continue;
        writeContainer(cs[e]);
        uint32_t t = 0;
        if (!readContainerResourceRef(model, cs[e], t) || !isInside(t) || isWritten(cs[t]))
            continue;
        if (typeOf(cs[t]).writer != Writer::AttachmentSet) {
            writeContainer(cs[t]);
            continue;
        }
        const AttachmentRefs refs = readAttachmentRefs(cs[t]);
        writeContainer(cs[t]);
        for (uint32_t o : refs.offsets)
            if (isInside(o) && !isWritten(cs[o]))
                writeContainer(cs[o]);
        if (isInside(refs.frontEnd) && !isWritten(cs[refs.frontEnd]))
            writeContainer(cs[refs.frontEnd]);
    }

    for (const std::vector<uint32_t> &list : lists)
        writeListTargets(list);

    for (size_t i = 1; i < cs.size(); ++i)
        if (cs[i].index != 0 && !isWritten(cs[i]))
            writeContainer(cs[i]);
}

std::array<std::vector<uint32_t> *, 8> Exporter::resourceLists()
{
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
    const TypeInfo &type = typeOf(c);
    if (type.writer == Writer::DataBank) {
        writeDataBank(c);
        return;
    }
    assignWriteId(c, type);
    if (markWritten(c))
        printObject(c);
}

void Exporter::setId(XomContainer &c, std::string id)
{
    if (plan && c.id != id)
        plan->changedIds.emplace_back(static_cast<uint32_t>(&c - model.containers.data()), c.id);
    c.id = std::move(id);
}

void Exporter::assignWriteId(XomContainer &c, const TypeInfo &type)
{
    if (c.id.empty())
        setId(c, nextId());
    if (type.writer == Writer::ContainerDetails) {
        // An empty name inside the list is taken as it is; outside the list a fresh id stands in.
        const uint32_t name = detailsNameIndex(c, Details::Container);
        setId(c, name < model.strings.size() ? model.strings[name] : nextId());
    } else if (type.writer == Writer::ValueDetails) {
        // Without a usable name a fresh id stands in, and the Name child repeats it.
        const uint32_t name = detailsNameIndex(c, type.details);
        const bool named = name < model.strings.size() && !model.strings[name].empty();
        setId(c, named ? model.strings[name] : nextId());
    }
}

uint32_t Exporter::detailsNameIndex(const XomContainer &c, Details kind) const
{
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    if (kind == Details::String || kind == Details::Container)
        readVarint(cur, end);
    else
        skipBytes(cur, end, kind == Details::Vector ? 12 : 4);
    return readVarint(cur, end);
}

bool Exporter::markWritten(XomContainer &c)
{
    if (c.index >= writtenIndexes.size())
        writtenIndexes.resize(size_t(c.index) + 1, false);
    writtenIndexes[c.index] = true;
    if (!plan)
        return true;
    plan->order.push_back(static_cast<uint32_t>(&c - model.containers.data()));
    return false;
}

void Exporter::printObject(const XomContainer &c)
{
    const TypeInfo &type = typeOf(c);
    switch (type.writer) {
    case Writer::DataBank:
        writeDataBankBody(c);
        break;
    case Writer::ContainerDetails:
        writeContainerDetails(c);
        break;
    case Writer::ValueDetails:
        writeValueDetails(c, type.details);
        break;
    case Writer::AttachmentOffsets:
        writeAttachmentOffsets(c);
        break;
    case Writer::AttachmentSet:
        writeAttachmentSet(c);
        break;
    case Writer::LevelDetails:
        writeLevelDetails(c);
        break;
    default:
        writeBySchema(c, type);
        break;
    }
    out->close();
}

void Exporter::beginObject(const XomContainer &c)
{
    out->open(typeOf(c).elementName);
    out->attribute("id", c.id);
    out->attribute("idx", uint64_t(c.index));
    out->attribute("ctnr", c.hasCtnr ? "1" : "0");
    out->attributeSigned("zver", c.zver);
    out->attributeSigned("xid", c.xid);
    const ByteView bytes = model.payload(c);
    if (!bytes.empty()) {
        out->open("RawData");
        out->attribute("size", uint64_t(bytes.size()));
        out->base64Text(bytes.data(), bytes.size());
        out->close();
    }
}

std::string_view Exporter::idOf(uint32_t index) const
{
    return packedIds ? (*packedIds)[index] : std::string_view(model.containers[index].id);
}

void Exporter::hrefElement(std::string_view name, uint32_t target)
{
    out->open(name);
    if (isInside(target)) {
        const std::string_view id = idOf(target);
        if (!id.empty())
            out->attribute("href", id);
    }
    out->close();
}

void Exporter::writeVector3Element(const char *name, const uint8_t *&cur, const uint8_t *end)
{
    out->open(name);
    for (const char *axis : { "x", "y", "z" }) {
        float v = 0.0f;
        if (cur < end && end - cur >= 4)
            v = readF32(cur, end);
        out->attributeFloat(axis, v);
    }
    out->close();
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
    readU8(cur, end);
    const std::array<std::vector<uint32_t> *, 8> targets = resourceLists();
    for (size_t k = 0; k < 8; ++k) {
        const std::vector<uint32_t> list = readVarintList(cur, end);
        targets[k]->insert(targets[k]->end(), list.begin(), list.end());
        if (k == 5)
            containerResourceOrder.insert(containerResourceOrder.end(), list.begin(), list.end());
    }
    if (markWritten(c))
        printObject(c);
}

void Exporter::writeDataBankBody(const XomContainer &c)
{
    beginObject(c);
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    out->textElement("Section", uint64_t(readU8(cur, end)));
    for (const char *listName : kResourceListNames) {
        for (uint32_t v : readVarintList(cur, end)) {
            if (isInside(v) && !idOf(v).empty())
                hrefElement(listName, v);
        }
    }
}

void Exporter::writeContainerDetails(const XomContainer &c)
{
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    const uint32_t target = readVarint(cur, end);
    readVarint(cur, end); // the name, already the id
    const uint32_t flags = readU32(cur, end);

    beginObject(c);
    hrefElement("Value", target);
    out->textElement("Name", c.id);
    out->textElement("Flags", uint64_t(flags));
}

void Exporter::writeValueDetails(const XomContainer &c, Details kind)
{
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    std::string text;
    float vec[3] = {};
    uint8_t rgba[4] = {};
    switch (kind) {
    case Details::String: {
        const uint32_t index = readVarint(cur, end);
        if (index < model.strings.size())
            text = model.strings[index];
        break;
    }
    case Details::Int:
        text = std::to_string(static_cast<int32_t>(readU32(cur, end)));
        break;
    case Details::Uint:
        text = decimal(readU32(cur, end));
        break;
    case Details::Float:
        text = formatXmlFloat(readF32(cur, end));
        break;
    case Details::Vector:
        for (float &v : vec)
            v = readF32(cur, end);
        break;
    default:
        for (uint8_t &b : rgba)
            b = readU8(cur, end);
        break;
    }
    readVarint(cur, end); // the name, already the id
    const uint32_t flags = readU32(cur, end);

    beginObject(c);
    out->open("Value");
    if (kind == Details::Vector) {
        out->attributeFloat("x", vec[0]);
        out->attributeFloat("y", vec[1]);
        out->attributeFloat("z", vec[2]);
    } else if (kind == Details::Color) {
        const char *names[4] = { "r", "g", "b", "a" };
        for (int i = 0; i < 4; ++i)
            out->attribute(names[i], uint64_t(rgba[i]));
    } else if (!text.empty()) {
        out->text(text);
    }
    out->close();
    out->textElement("Name", c.id);
    out->textElement("Flags", uint64_t(flags));
}

void Exporter::writeAttachmentOffsets(const XomContainer &c)
{
    beginObject(c);
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    writeVector3Element("PositionOffset", cur, end);
    writeVector3Element("OrientationOffset", cur, end);
    writeVector3Element("ScaleOffset", cur, end);
}

void Exporter::writeAttachmentSet(const XomContainer &c)
{
    beginObject(c);
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    for (const char *name : { "MeshID", "FrontEndMeshID", "MeshTextNameID" })
        out->textElement(name, readStringRef(cur, end));
    out->textElement("Glasses", boolText(readU8(cur, end)));
    out->textElement("Tash", boolText(readU8(cur, end)));
    const uint8_t type = readU8(cur, end);
    const EnumTable &table = attachmentTypeEnumTable();
    const auto found = table.find(type);
    out->textElement("Type", found != table.end() ? std::string(found->second) : decimal(type));
    skipBytes(cur, end, 3);
    for (uint32_t target : readVarintList(cur, end))
        hrefElement("Offsets", target);
    hrefElement("FrontEndOffsets", readVarint(cur, end));
    out->textElement("Lock", readStringRef(cur, end));
    out->textElement("Eyebrow", boolText(readU8(cur, end)));
}

void Exporter::writeLevelDetails(const XomContainer &c)
{
    beginObject(c);
    const ByteView bytes = model.payload(c);
    const uint8_t *cur = bytes.begin();
    const uint8_t *end = bytes.end();
    for (const char *name :
        { "Frontend_Name", "Frontend_Briefing", "Frontend_Image", "Level_ScriptName", "Level_FileName", "Objectives" })
        out->textElement(name, readStringRef(cur, end));
    for (const char *name : { "Level_Number", "Level_Type" })
        out->textElement(name, uint64_t(readU32(cur, end)));
    out->textElement("Lock", readStringRef(cur, end));
    for (const char *name : { "Theme_Type", "Preview_Type", "BonusTime" })
        out->textElement(name, uint64_t(readU32(cur, end)));
    if (end - cur >= 4)
        out->textElement("LevelSection", uint64_t(readU32(cur, end)));
}

void Exporter::writeBySchema(const XomContainer &c, const TypeInfo &type)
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

void Exporter::writeField(const uint8_t *&cur, const uint8_t *end, const XomFieldDesc &field, int32_t zver)
{
    if (cur >= end || zver < field.Xver || zver > field.Nver)
        return;
    static const char *const axes[4] = { "x", "y", "z", "w" };
    const std::string_view name = field.name;
    switch (field.kind) {
    case String:
        out->textElement(name, readStringRef(cur, end));
        break;
    case UInt32:
        out->textElement(name, uint64_t(readU32(cur, end)));
        break;
    case Int32:
        out->open(name);
        out->textSigned(static_cast<int32_t>(readU32(cur, end)));
        out->close();
        break;
    case Float:
        out->open(name);
        out->textFloat(readF32(cur, end));
        out->close();
        break;
    case Bool:
        out->textElement(name, boolText(readU8(cur, end)));
        break;
    case UInt8:
        out->textElement(name, uint64_t(readU8(cur, end)));
        break;
    case UInt16:
        out->textElement(name, uint64_t(readU16(cur, end)));
        break;
    case Int8:
        out->open(name);
        out->textSigned(static_cast<int8_t>(readU8(cur, end)));
        out->close();
        break;
    case Int16:
        out->open(name);
        out->textSigned(static_cast<int16_t>(readU16(cur, end)));
        out->close();
        break;
    case Vec2f:
    case Vec3f:
    case Vec4f: {
        out->open(name);
        const int count = field.kind - Vec2f + 2;
        for (int i = 0; i < count; ++i)
            out->attributeFloat(axes[i], readF32(cur, end));
        out->close();
        break;
    }
    case Color4ub:
        out->open(name);
        for (const char *channel : { "r", "g", "b", "a" })
            out->attribute(channel, uint64_t(readU8(cur, end)));
        out->close();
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
        out->textElement(name, std::string_view(text, length));
        break;
    }
    case ContainerRef:
        hrefElement(name, readVarint(cur, end));
        break;
    case Enum:
        out->textElement(name, enumValueToName(field, static_cast<int>(readVarint(cur, end))));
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
                out->textElement(name, std::string_view(text, strnlen(text, length)));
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
