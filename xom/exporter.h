#pragma once

// XOM to XML: turns a loaded XomFile into the converter's XML document and writes it.
// Runs on the calling thread and touches only the model of that call.

#include "xomcallbacks.h"
#include "xomschema.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class XomFile;
struct XomContainer;

// Fills the containers' ids, writes the document to outPath; false with file.error set otherwise.
bool exportXml(XomFile &file, const std::string &schemaPath, const std::string &outPath, ProgressCallback progress,
    LogCallback log);

// The same document into memory, with a schema loaded beforehand (fuzzing, measuring, tests);
// false with file.error set when it could not be completed.
bool exportXmlToString(XomFile &file, const XomSchema &schema, std::string &out, LogCallback log = {});

// Where the exporter sends the document, element by element. The text form prints each element as
// it comes; the DOM form builds a pugixml document and saves it whole, the plain form the text
// must equal. Names handed to open() must outlive the element.
class XmlOut
{
public:
    virtual ~XmlOut() = default;

    virtual void declaration() = 0;
    virtual void open(std::string_view name) = 0;
    virtual void attribute(const char *name, std::string_view value) = 0;
    // The element's only content, given before any child element.
    virtual void text(std::string_view value) = 0;
    virtual void base64Text(const uint8_t *data, size_t size);
    virtual void close() = 0;
    // False once anything could not be written: memory refused, or the stream behind it failed.
    virtual bool good() const = 0;

    void attribute(const char *name, uint64_t value);
    void attributeSigned(const char *name, int64_t value);
    void attributeFloat(const char *name, float value);
    void text(uint64_t value);
    void textSigned(int64_t value);
    void textFloat(float value);
    // An element holding text (an empty text when text is empty).
    void textElement(std::string_view name, std::string_view value);
    void textElement(std::string_view name, uint64_t value);
};

// The state of one export: the model, its schema, and the resource lists of the data banks
// written so far. Lives for one call on one thread.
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

    // Logs the start, sorts the types and names the objects: everything before the first byte is written.
    void prepare();
    bool emitDocument(XmlOut &out);
    // A DOM that pugixml could not complete: the export fails rather than write what it holds.
    bool refuseIncomplete();
    void nameObjects();
    void emitObjects();
    void classifyTypes();
    const TypeInfo &typeOf(const XomContainer &c) const;
    bool isInside(uint32_t index) const;
    bool isWritten(const XomContainer &c) const;
    std::string nextId();
    // Opens the object element with its attributes and RawData and marks the container written.
    void beginObject(XomContainer &c);
    AttachmentRefs readAttachmentRefs(const XomContainer &c);
    void hrefElement(std::string_view name, uint32_t target);
    void writeVector3Element(const char *name, const uint8_t *&cur, const uint8_t *end);

    void writeContainerDetails(XomContainer &c);
    void writeValueDetails(XomContainer &c, Details kind);
    void writeAttachmentOffsets(XomContainer &c);
    void writeAttachmentSet(XomContainer &c);
    void writeLevelDetails(XomContainer &c);
    void writeBySchema(XomContainer &c, const TypeInfo &type);

    XmlOut *out = nullptr;
    bool prepared = false;
    bool documentIncomplete = false;
    std::vector<TypeInfo> typeInfos;
    TypeInfo unknownType;
};

// The target of an XContainerResourceDetails record (its first varint); false for an empty payload.
bool readContainerResourceRef(const XomFile &file, const XomContainer &c, uint32_t &target);
