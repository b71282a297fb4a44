#include "exporter.h"

#include "atomicfile.h"
#include "enumtables.h"
#include "filebytes.h"
#include "varint.h"
#include "xmltext.h"
#include "xomfile.h"

#include <charconv>
#include <cstring>

namespace {

const char *const kResourceListNames[8] = { "IntResources", "UintResources", "StringResources", "FloatResources",
    "VectorResources", "ContainerResources", "StringTableResources", "ColorResources" };

uint8_t readU8(const uint8_t *&cur, const uint8_t *end)
{
    if (cur >= end) {
        cur = end;
        return 0;
    }
    return *cur++;
}

uint16_t readU16(const uint8_t *&cur, const uint8_t *end)
{
    if (cur >= end || end - cur < 2) {
        cur = end;
        return 0;
    }
    const uint16_t v = static_cast<uint16_t>(cur[0] | (cur[1] << 8));
    cur += 2;
    return v;
}

float bitsToFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

float readF32(const uint8_t *&cur, const uint8_t *end)
{
    return bitsToFloat(readU32(cur, end));
}

void skip(const uint8_t *&cur, const uint8_t *end, size_t n)
{
    cur = static_cast<size_t>(end - cur) < n ? end : cur + n;
}

std::string decimal(uint32_t v)
{
    char buf[16];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void setText(pugi::xml_node node, const std::string &text)
{
    node.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
}

void appendFloatAttributes(
    pugi::xml_node node, const char *const *names, int count, const uint8_t *&cur, const uint8_t *end)
{
    for (int i = 0; i < count; ++i) {
        const std::string v = formatXmlFloat(readF32(cur, end));
        node.append_attribute(names[i]).set_value(v.data(), v.size());
    }
}

void appendColorAttributes(pugi::xml_node node, const uint8_t *&cur, const uint8_t *end)
{
    for (const char *n : { "r", "g", "b", "a" })
        node.append_attribute(n).set_value(static_cast<unsigned>(readU8(cur, end)));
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

// Serialisation sink that drops the control bytes XML cannot carry (they reach the output only
// through element names made of type names) and hands the rest on in large blocks, to a string or
// to an open file.
class FilteringSink final : public pugi::xml_writer
{
public:
    explicit FilteringSink(std::string &target)
        : memory(&target)
    { }
    explicit FilteringSink(AtomicFile &target)
        : file(&target)
    {
        block.reserve(kBlock + 4096);
    }

    void write(const void *data, size_t size) override
    {
        std::string &out = memory ? *memory : block;
        const char *p = static_cast<const char *>(data);
        const char *end = p + size;
        while (p < end) {
            const char *run = p;
            while (p < end && (static_cast<unsigned char>(*p) >= 0x20 || *p == '\t' || *p == '\n' || *p == '\r'))
                ++p;
            out.append(run, static_cast<size_t>(p - run));
            while (p < end && static_cast<unsigned char>(*p) < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
                ++p;
        }
        if (file && block.size() >= kBlock)
            flush();
    }
    void flush()
    {
        if (file && !block.empty())
            file->write(block.data(), block.size());
        block.clear();
    }

private:
    static constexpr size_t kBlock = 1 << 20;
    std::string *memory = nullptr;
    AtomicFile *file = nullptr;
    std::string block;
};

constexpr unsigned kSaveFlags = pugi::format_indent | pugi::format_no_empty_element_tags;

} // namespace

bool readContainerResourceRef(const XomContainer &c, uint32_t &target)
{
    if (c.payload.empty())
        return false;
    const uint8_t *cur = c.payload.data();
    target = readVarint(cur, cur + c.payload.size());
    return true;
}

void appendTextElement(pugi::xml_node parent, const char *name, const std::string &text)
{
    setText(parent.append_child(name), text);
}

void writeObjectAttributes(const XomContainer &c, pugi::xml_node element)
{
    element.append_attribute("idx").set_value(static_cast<unsigned>(c.index));
    element.append_attribute("ctnr").set_value(c.hasCtnr ? "1" : "0");
    element.append_attribute("zver").set_value(static_cast<int>(c.zver));
    element.append_attribute("xid").set_value(static_cast<int>(c.xid));
}

void writeRawData(const XomContainer &c, pugi::xml_node element)
{
    if (c.payload.empty())
        return;
    pugi::xml_node raw = element.append_child("RawData");
    raw.append_attribute("size").set_value(static_cast<unsigned long long>(c.payload.size()));
    setText(raw, base64Encode(c.payload));
}

void writeVector3Element(const char *name, pugi::xml_node parent, const uint8_t *&cur, const uint8_t *end)
{
    pugi::xml_node node = parent.append_child(name);
    for (const char *axis : { "x", "y", "z" }) {
        float v = 0.0f;
        if (cur < end && end - cur >= 4)
            v = readF32(cur, end);
        const std::string text = formatXmlFloat(v);
        node.append_attribute(axis).set_value(text.data(), text.size());
    }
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

void exportXmlToString(XomFile &file, const XomSchema &schema, std::string &out, LogCallback log)
{
    file.log = log;
    Exporter exporter(file);
    exporter.log = std::move(log);
    exporter.schema = schema;
    exporter.writeDocumentTo(out);
}

Exporter::Exporter(XomFile &file)
    : model(file)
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
    buildDocument();
    // The output may be the file the model was loaded from: it is replaced only by a complete document.
    AtomicFile file(outPath);
    bool written = file.open();
    if (written) {
        FilteringSink out(file);
        emitDocument(out);
        out.flush();
        written = file.commit();
    }
    if (!written) {
        model.error = "cannot write " + outPath;
        return false;
    }
    return true;
}

void Exporter::writeDocumentTo(std::string &out)
{
    buildDocument();
    FilteringSink sink(out);
    emitDocument(sink);
}

void Exporter::buildDocument()
{
    if (log)
        log("=== Export: start ===");
    classifyTypes();
    writtenIndexes.reserve(model.containers.size());

    pugi::xml_node decl = document.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("utf-8");

    pugi::xml_node root = document.append_child("xomArchive");
    root.append_attribute("Version").set_value(static_cast<unsigned>(model.version));
    root.append_attribute("RootCount").set_value(static_cast<int>(model.rootCount));

    auto rawBlock = [&root](const char *name, const std::vector<uint8_t> &bytes) {
        if (bytes.empty())
            return;
        pugi::xml_node node = root.append_child(name);
        node.append_attribute("size").set_value(static_cast<unsigned long long>(bytes.size()));
        setText(node, base64Encode(bytes));
    };
    rawBlock("RawHeader", model.rawHeader);
    rawBlock("RawSchmBlock", model.rawSchm);
    rawBlock("RawStrsBlock", model.rawStrs);
    if (!model.rawOffsets.empty()) {
        std::vector<uint8_t> le;
        le.reserve(model.rawOffsets.size() * 4);
        for (uint32_t off : model.rawOffsets)
            writeU32(le, off);
        pugi::xml_node node = root.append_child("RawOffsets");
        node.append_attribute("count").set_value(static_cast<unsigned long long>(model.rawOffsets.size()));
        setText(node, base64Encode(le));
    }
    rawBlock("RawCtnrTable", model.tail);

    pugi::xml_node typesNode = root.append_child("xomTypes");
    for (size_t i = 0; i < model.types.size(); ++i) {
        const XomTypeEntry &t = model.types[i];
        pugi::xml_node node = typesNode.append_child(typeInfos[i].name.c_str());
        node.append_attribute("aType").set_value(
            hexEncodeUpper(reinterpret_cast<const uint8_t *>(t.aType), sizeof t.aType).c_str());
        node.append_attribute("bType").set_value(static_cast<int>(t.version));
        node.append_attribute("Size").set_value(static_cast<int>(t.count));
        node.append_attribute("nZero").set_value(static_cast<int>(t.nZero));
        node.append_attribute("guid").set_value(hexEncodeUpper(t.guid, sizeof t.guid).c_str());
        node.append_attribute("name").set_value(typeInfos[i].name.c_str());
    }
    objectsNode = root.append_child("xomObjects");

    nameObjects();
}

// The document is saved as pugixml saves it whole, but each object element is printed and
// dropped as soon as it is complete: printing a subtree at its depth gives the same bytes, and
// the DOM of a large file would otherwise need many times the file's size.
void Exporter::emitDocument(pugi::xml_writer &out)
{
    static const char kEmptyTail[] = "\t<xomObjects></xomObjects>\n</xomArchive>\n";
    std::string head;
    FilteringSink headSink(head);
    document.save(headSink, "\t", kSaveFlags, pugi::encoding_utf8);
    const size_t tailLength = sizeof kEmptyTail - 1;
    const bool expected
        = head.size() >= tailLength && head.compare(head.size() - tailLength, tailLength, kEmptyTail) == 0;
    if (!expected || !streamObjects) {
        // Not streamed, or not the form the splice relies on: build the whole DOM and save it at once.
        emitObjects();
        document.save(out, "\t", kSaveFlags, pugi::encoding_utf8);
        return;
    }
    out.write(head.data(), head.size() - tailLength);
    sink = &out;
    emittedObjects = 0;
    emitObjects();
    flushObjects();
    sink = nullptr;
    if (emittedObjects == 0) {
        out.write(kEmptyTail, tailLength);
    } else {
        static const char kTail[] = "\t</xomObjects>\n</xomArchive>\n";
        out.write(kTail, sizeof kTail - 1);
    }
}

void Exporter::flushObjects()
{
    static const char kOpen[] = "\t<xomObjects>\n";
    for (pugi::xml_node object = objectsNode.first_child(); object; object = objectsNode.first_child()) {
        if (emittedObjects++ == 0)
            sink->write(kOpen, sizeof kOpen - 1);
        object.print(*sink, "\t", kSaveFlags, pugi::encoding_utf8, 2);
        objectsNode.remove_child(object);
    }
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
    return writtenIndexes.count(c.index) != 0;
}

std::string Exporter::nextId()
{
    return "id-" + decimal(nextIdNumber++);
}

std::string Exporter::readStringRef(const uint8_t *&cur, const uint8_t *end)
{
    if (cur >= end)
        return std::string();
    const uint32_t index = readVarint(cur, end);
    if (index < model.strings.size())
        return model.strings[index];
    if (log)
        log("WARN: string index " + decimal(index) + " out of range");
    return std::string();
}

Exporter::AttachmentRefs Exporter::readAttachmentRefs(const XomContainer &c)
{
    const uint8_t *cur = c.payload.data();
    const uint8_t *end = cur + c.payload.size();
    for (int i = 0; i < 3; ++i)
        readStringRef(cur, end);
    skip(cur, end, 6);
    AttachmentRefs refs;
    refs.offsets = readVarintList(cur, end);
    refs.frontEnd = readVarint(cur, end);
    return refs;
}

void Exporter::nameObjects()
{
    std::vector<XomContainer> &cs = model.containers;
    const std::vector<std::string> &strs = model.strings;

    for (size_t i = 1; i < cs.size(); ++i) {
        XomContainer &c = cs[i];
        const Details kind = typeOf(c).details;
        if (c.index == 0 || kind == Details::None || !c.id.empty())
            continue;
        const uint8_t *cur = c.payload.data();
        const uint8_t *end = cur + c.payload.size();
        if (kind == Details::String || kind == Details::Container)
            readVarint(cur, end);
        else
            skip(cur, end, kind == Details::Vector ? 12 : 4);
        const uint32_t name = readVarint(cur, end);
        if (name < strs.size() && !strs[name].empty())
            c.id = strs[name];
        else
            c.id = nextId();
    }

    for (size_t i = 1; i < cs.size(); ++i) {
        const XomContainer &c = cs[i];
        uint32_t t = 0;
        if (c.index != 0 && !c.id.empty() && typeOf(c).details == Details::Container && readContainerResourceRef(c, t)
            && isInside(t) && cs[t].id.empty())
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
    std::vector<XomContainer> &cs = model.containers;
    const uint32_t bank = static_cast<uint32_t>(model.dataBankIndex);
    if (isInside(bank))
        writeDataBank(cs[bank]);

    // Traversed as they stood after the first data bank; later data banks only add to them.
    const std::vector<uint32_t> order = containerResourceOrder;
    const std::vector<uint32_t> lists[8] = { intResources, uintResources, stringResources, floatResources,
        vectorResources, containerResources, stringTableResources, colorResources };

    for (uint32_t e : order) {
        if (!isInside(e) || isWritten(cs[e]) || typeOf(cs[e]).details != Details::Container)
            continue;
        writeContainer(cs[e]);
        uint32_t t = 0;
        if (!readContainerResourceRef(cs[e], t) || !isInside(t) || isWritten(cs[t]))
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
    if (c.id.empty())
        c.id = nextId();
    switch (type.writer) {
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
}

pugi::xml_node Exporter::beginObject(XomContainer &c, const char *elementName)
{
    if (sink)
        flushObjects();
    pugi::xml_node node = objectsNode.append_child(elementName);
    node.append_attribute("id").set_value(c.id.data(), c.id.size());
    writeObjectAttributes(c, node);
    writeRawData(c, node);
    writtenIndexes.insert(c.index);
    return node;
}

void Exporter::appendHref(pugi::xml_node node, uint32_t target) const
{
    if (!isInside(target))
        return;
    const std::string &id = model.containers[target].id;
    if (!id.empty())
        node.append_attribute("href").set_value(id.data(), id.size());
}

void Exporter::writeDataBank(XomContainer &c)
{
    if (c.index == 0 || isWritten(c))
        return;
    if (c.id.empty())
        c.id = nextId();
    pugi::xml_node node = beginObject(c, "XDataBank");
    const uint8_t *cur = c.payload.data();
    const uint8_t *end = cur + c.payload.size();
    node.append_child("Section").text().set(static_cast<unsigned>(readU8(cur, end)));

    std::vector<uint32_t> *targets[8] = { &intResources, &uintResources, &stringResources, &floatResources,
        &vectorResources, &containerResources, &stringTableResources, &colorResources };
    std::vector<uint32_t> lists[8];
    for (int k = 0; k < 8; ++k) {
        lists[k] = readVarintList(cur, end);
        targets[k]->insert(targets[k]->end(), lists[k].begin(), lists[k].end());
    }
    containerResourceOrder.insert(containerResourceOrder.end(), lists[5].begin(), lists[5].end());

    for (int k = 0; k < 8; ++k) {
        for (uint32_t v : lists[k]) {
            if (isInside(v) && !model.containers[v].id.empty())
                appendHref(node.append_child(kResourceListNames[k]), v);
        }
    }
}

void Exporter::writeContainerDetails(XomContainer &c)
{
    const uint8_t *cur = c.payload.data();
    const uint8_t *end = cur + c.payload.size();
    const uint32_t target = readVarint(cur, end);
    const uint32_t name = readVarint(cur, end);
    const uint32_t flags = readU32(cur, end);
    // An empty name inside the list is taken as it is; outside the list a fresh id stands in.
    c.id = name < model.strings.size() ? model.strings[name] : nextId();

    pugi::xml_node node = beginObject(c, typeOf(c).name.c_str());
    appendHref(node.append_child("Value"), target);
    appendTextElement(node, "Name", c.id);
    node.append_child("Flags").text().set(static_cast<unsigned>(flags));
}

void Exporter::writeValueDetails(XomContainer &c, Details kind)
{
    const uint8_t *cur = c.payload.data();
    const uint8_t *end = cur + c.payload.size();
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
    const uint32_t nameIndex = readVarint(cur, end);
    const uint32_t flags = readU32(cur, end);
    const std::string name = nameIndex < model.strings.size() ? model.strings[nameIndex] : std::string();
    // Without a usable name a fresh id stands in, and the Name child repeats it.
    c.id = !name.empty() ? name : nextId();

    pugi::xml_node node = beginObject(c, typeOf(c).name.c_str());
    pugi::xml_node value = node.append_child("Value");
    if (kind == Details::Vector) {
        for (int i = 0; i < 3; ++i) {
            const std::string v = formatXmlFloat(vec[i]);
            value.append_attribute(i == 0 ? "x" : i == 1 ? "y" : "z").set_value(v.data(), v.size());
        }
    } else if (kind == Details::Color) {
        const char *names[4] = { "r", "g", "b", "a" };
        for (int i = 0; i < 4; ++i)
            value.append_attribute(names[i]).set_value(static_cast<unsigned>(rgba[i]));
    } else if (!text.empty()) {
        setText(value, text);
    }
    appendTextElement(node, "Name", c.id);
    node.append_child("Flags").text().set(static_cast<unsigned>(flags));
}

void Exporter::writeAttachmentOffsets(XomContainer &c)
{
    pugi::xml_node node = beginObject(c, typeOf(c).name.c_str());
    const uint8_t *cur = c.payload.data();
    const uint8_t *end = cur + c.payload.size();
    writeVector3Element("PositionOffset", node, cur, end);
    writeVector3Element("OrientationOffset", node, cur, end);
    writeVector3Element("ScaleOffset", node, cur, end);
}

void Exporter::writeAttachmentSet(XomContainer &c)
{
    pugi::xml_node node = beginObject(c, typeOf(c).name.c_str());
    const uint8_t *cur = c.payload.data();
    const uint8_t *end = cur + c.payload.size();
    for (const char *name : { "MeshID", "FrontEndMeshID", "MeshTextNameID" })
        appendTextElement(node, name, readStringRef(cur, end));
    appendTextElement(node, "Glasses", boolText(readU8(cur, end)));
    appendTextElement(node, "Tash", boolText(readU8(cur, end)));
    const uint8_t type = readU8(cur, end);
    const EnumTable &table = attachmentTypeEnumTable();
    const auto found = table.find(type);
    appendTextElement(node, "Type", found != table.end() ? std::string(found->second) : decimal(type));
    skip(cur, end, 3);
    for (uint32_t target : readVarintList(cur, end))
        appendHref(node.append_child("Offsets"), target);
    appendHref(node.append_child("FrontEndOffsets"), readVarint(cur, end));
    appendTextElement(node, "Lock", readStringRef(cur, end));
    appendTextElement(node, "Eyebrow", boolText(readU8(cur, end)));
}

void Exporter::writeLevelDetails(XomContainer &c)
{
    pugi::xml_node node = beginObject(c, typeOf(c).name.c_str());
    const uint8_t *cur = c.payload.data();
    const uint8_t *end = cur + c.payload.size();
    for (const char *name :
        { "Frontend_Name", "Frontend_Briefing", "Frontend_Image", "Level_ScriptName", "Level_FileName", "Objectives" })
        appendTextElement(node, name, readStringRef(cur, end));
    for (const char *name : { "Level_Number", "Level_Type" })
        node.append_child(name).text().set(static_cast<unsigned>(readU32(cur, end)));
    appendTextElement(node, "Lock", readStringRef(cur, end));
    for (const char *name : { "Theme_Type", "Preview_Type", "BonusTime" })
        node.append_child(name).text().set(static_cast<unsigned>(readU32(cur, end)));
    if (end - cur >= 4)
        node.append_child("LevelSection").text().set(static_cast<unsigned>(readU32(cur, end)));
}

void Exporter::writeBySchema(XomContainer &c, const TypeInfo &type)
{
    pugi::xml_node node = beginObject(c, type.name.c_str());
    if (!type.desc)
        return;
    const uint8_t *cur = c.payload.data();
    const uint8_t *end = cur + c.payload.size();
    for (const XomFieldDesc &field : type.desc->fields) {
        if (cur >= end)
            break;
        writeField(cur, end, node, field, c.zver);
    }
}

void Exporter::writeField(
    const uint8_t *&cur, const uint8_t *end, pugi::xml_node parent, const XomFieldDesc &field, int32_t zver)
{
    if (cur >= end || zver < field.Xver || zver > field.Nver)
        return;
    static const char *const axes[4] = { "x", "y", "z", "w" };
    const char *name = field.name.c_str();
    switch (field.kind) {
    case String:
        appendTextElement(parent, name, readStringRef(cur, end));
        break;
    case UInt32:
        parent.append_child(name).text().set(static_cast<unsigned>(readU32(cur, end)));
        break;
    case Int32:
        parent.append_child(name).text().set(static_cast<int>(static_cast<int32_t>(readU32(cur, end))));
        break;
    case Float:
        appendTextElement(parent, name, formatXmlFloat(readF32(cur, end)));
        break;
    case Bool:
        appendTextElement(parent, name, boolText(readU8(cur, end)));
        break;
    case UInt8:
        parent.append_child(name).text().set(static_cast<unsigned>(readU8(cur, end)));
        break;
    case UInt16:
        parent.append_child(name).text().set(static_cast<unsigned>(readU16(cur, end)));
        break;
    case Int8:
        parent.append_child(name).text().set(static_cast<int>(static_cast<int8_t>(readU8(cur, end))));
        break;
    case Int16:
        parent.append_child(name).text().set(static_cast<int>(static_cast<int16_t>(readU16(cur, end))));
        break;
    case Vec2f:
    case Vec3f:
    case Vec4f:
        appendFloatAttributes(parent.append_child(name), axes, field.kind - Vec2f + 2, cur, end);
        break;
    case Color4ub:
        appendColorAttributes(parent.append_child(name), cur, end);
        break;
    case Matrix34:
    case Matrix4: {
        const int count = field.kind == Matrix34 ? 12 : 16;
        if (end - cur < 4 * count) {
            cur = end;
            break;
        }
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i)
                text.push_back(' ');
            text += formatXmlFloat(readF32(cur, end));
        }
        appendTextElement(parent, name, text);
        break;
    }
    case ContainerRef:
        appendHref(parent.append_child(name), readVarint(cur, end));
        break;
    case Enum:
        appendTextElement(parent, name, enumValueToName(field, static_cast<int>(readVarint(cur, end))));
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
                appendTextElement(parent, name, std::string(text, strnlen(text, length)));
                cur += length;
            }
            break;
        }
        XomFieldDesc element = field;
        element.kind = field.elemKind;
        element.elemKind = 0;
        element.Xpack = false;
        for (uint32_t i = 0; i < count && cur < end; ++i)
            writeField(cur, end, parent, element, zver);
        break;
    }
    default:
        cur = end;
        break;
    }
}
