#pragma once

// XOM to XML: turns a loaded XomFile into the converter's XML document and writes it.
// Runs on the calling thread and touches only the model of that call; a large model's objects are
// printed by worker threads of the call, which read the model only and end before the call returns.

#include "xomcallbacks.h"
#include "xomschema.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class XmlOut;
class XomFile;
struct XomContainer;

// Fills the containers' ids, writes the document to outPath; false with file.error set otherwise.
bool exportXml(XomFile &file, const std::string &schemaPath, const std::string &outPath, ProgressCallback progress,
    LogCallback log);

// The same document into memory, with a schema loaded beforehand (fuzzing, measuring, tests);
// false with file.error set when it could not be completed.
bool exportXmlToString(XomFile &file, const XomSchema &schema, std::string &out, LogCallback log = {});

// The state of one export: the model, its schema, and the resource lists of the data banks
// written so far. Lives for one call; a large model's objects are printed on worker threads that
// only read it, the rest happens on the calling thread.
class Exporter
{
public:
    explicit Exporter(XomFile &file);

    bool Init(const std::string &schemaPath, LogCallback logSink);
    bool writeDocument(const std::string &outPath);
    // What writeDocument writes, into a stream or appended to a string; false with model.error set
    // when the document could not be completed.
    bool writeDocumentTo(std::ostream &out);
    bool writeDocumentTo(std::string &out);

    void writeContainer(XomContainer &c);
    void writeDataBank(XomContainer &c);
    void writeField(const uint8_t *&cur, const uint8_t *end, const XomFieldDesc &field, int32_t zver);
    void writeListTargets(const std::vector<uint32_t> &list);
    // The string the varint at cur names; an empty one at the end or for an index out of range.
    const std::string &readStringRef(const uint8_t *&cur, const uint8_t *end);

    // False builds the whole pugixml DOM before saving it: the plain form the direct text must equal.
    bool streamObjects = true;
    // The printed text of a model whose store holds at least parallelFrom bytes has its objects
    // printed on worker threads (workerThreads of them, or one fewer than the processor runs at
    // once, up to 8; none on a single processor), in runs of objects with about runBytes of payload
    // each; the calling thread hands the runs on in order.
    size_t parallelFrom = size_t(4) << 20;
    unsigned workerThreads = 0;
    size_t runBytes = size_t(16) << 10;

    XomFile &model;
    XomSchema schema;
    uint32_t nextIdNumber = 0;
    std::vector<bool> writtenIndexes; // by container index
    LogCallback log;
    std::vector<uint32_t> containerResourceOrder;
    std::vector<uint32_t> intResources;
    std::vector<uint32_t> uintResources;
    std::vector<uint32_t> stringResources;
    std::vector<uint32_t> floatResources;
    std::vector<uint32_t> vectorResources;
    std::vector<uint32_t> containerResources;
    std::vector<uint32_t> stringTableResources;
    std::vector<uint32_t> colorResources;

private:
    enum class Writer {
        Schema,
        DataBank,
        ContainerDetails,
        ValueDetails,
        AttachmentOffsets,
        AttachmentSet,
        LevelDetails
    };
    enum class Details { None, Int, Uint, String, Float, Vector, Container, Color };
    // A line logged while objects are written, and the position in the written order of the object
    // it comes before.
    using PositionedLine = std::pair<size_t, std::string>;
    // What the traversal decides before an object is printed: the objects in the order they are
    // written (container positions), the lines it logged, and the ids it changed from a value they
    // already had (position, value before).
    struct Plan
    {
        std::vector<uint32_t> order;
        std::vector<PositionedLine> logs;
        std::vector<std::pair<uint32_t, std::string>> changedIds;
    };
    using RunWriter = std::function<void(const std::string &text)>;
    // The containers' ids side by side, for the references of objects printed on worker threads
    // once no id changes: a reference may name any container, and the ids packed together stay
    // in the cache far better than the containers that hold them.
    struct PackedIds
    {
        std::vector<uint32_t> ends; // ends[i] is where the id of container i ends in text
        std::string text;
        std::string_view operator[](size_t i) const
        {
            const uint32_t begin = i ? ends[i - 1] : 0;
            return std::string_view(text.data() + begin, ends[i] - begin);
        }
    };
    struct TypeInfo
    {
        std::string name;
        std::string elementName; // the name as an XML name
        Writer writer = Writer::Schema;
        Details details = Details::None;
        const XomTypeDesc *desc = nullptr;
    };
    // The container references an attachment set holds, read as naming and ordering need them.
    struct AttachmentRefs
    {
        std::vector<uint32_t> offsets;
        uint32_t frontEnd = 0;
    };

    // A worker that prints objects of the lead's plan: it reads the model and changes nothing in it.
    explicit Exporter(const Exporter *lead);

    // Logs the start, sorts the types and names the objects: everything before the first byte is written.
    void prepare();
    // The objects are printed on worker threads and handed to runs in order when runs is given and
    // the model is large enough.
    bool emitDocument(XmlOut &out, const RunWriter &runs = {});
    void emitObjectsInRuns(const RunWriter &runs, unsigned threads);
    void printRuns(const Plan &plan, const RunWriter &runs, unsigned threads);
    void note(std::string line);
    // A DOM that pugixml could not complete: the export fails rather than write what it holds.
    bool refuseIncomplete();
    void nameObjects();
    void emitObjects();
    // The data banks' resource lists, in the order of kinds a data bank holds them.
    std::array<std::vector<uint32_t> *, 8> resourceLists();
    void classifyTypes();
    const TypeInfo &typeOf(const XomContainer &c) const;
    bool isInside(uint32_t index) const;
    bool isWritten(const XomContainer &c) const;
    std::string nextId();
    void setId(XomContainer &c, std::string id);
    // The id an object is written with, decided as its turn comes.
    void assignWriteId(XomContainer &c, const TypeInfo &type);
    // The name index of a details record of the given kind.
    uint32_t detailsNameIndex(const XomContainer &c, Details kind) const;
    // True when the object is to be printed now; while planning it is only put in the order.
    bool markWritten(XomContainer &c);
    void printObject(const XomContainer &c);
    // Opens the object element with its attributes and RawData.
    void beginObject(const XomContainer &c);
    AttachmentRefs readAttachmentRefs(const XomContainer &c);
    // The id of the container at index (inside the list).
    std::string_view idOf(uint32_t index) const;
    void hrefElement(std::string_view name, uint32_t target);
    void writeVector3Element(const char *name, const uint8_t *&cur, const uint8_t *end);

    void writeDataBankBody(const XomContainer &c);
    void writeContainerDetails(const XomContainer &c);
    void writeValueDetails(const XomContainer &c, Details kind);
    void writeAttachmentOffsets(const XomContainer &c);
    void writeAttachmentSet(const XomContainer &c);
    void writeLevelDetails(const XomContainer &c);
    void writeBySchema(const XomContainer &c, const TypeInfo &type);

    XmlOut *out = nullptr;
    // Set while the traversal only plans; a worker logs into printLog with the position of the
    // object it prints.
    Plan *plan = nullptr;
    std::vector<PositionedLine> *printLog = nullptr;
    size_t position = 0;
    const PackedIds *packedIds = nullptr;
    bool prepared = false;
    bool documentIncomplete = false;
    std::vector<TypeInfo> typeInfos;
    TypeInfo unknownType;
};

// The target of an XContainerResourceDetails record (its first varint); false for an empty payload.
bool readContainerResourceRef(const XomFile &file, const XomContainer &c, uint32_t &target);
