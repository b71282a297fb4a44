#pragma once

// XOM to XML: turns a loaded XomFile into the converter's XML document and writes it.
// Runs on the calling thread and touches only the model of that call.

#include "xomcallbacks.h"
#include "xomschema.h"

#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class XomFile;
struct XomContainer;

// Fills the containers' ids, writes the document to outPath; false with file.error set otherwise.
bool exportXml(XomFile &file, const std::string &schemaPath, const std::string &outPath, ProgressCallback progress,
    LogCallback log);

// The same document into memory, with a schema loaded beforehand (fuzzing, measuring, tests).
void exportXmlToString(XomFile &file, const XomSchema &schema, std::string &out, LogCallback log = {});

// The state of one export: the model, its schema, the DOM being built and the resource lists of
// the data banks written so far. Lives for one call on one thread.
class Exporter
{
public:
    explicit Exporter(XomFile &file);

    bool Init(const std::string &schemaPath, LogCallback logSink);
    bool writeDocument(const std::string &outPath);
    // What writeDocument writes, appended to out instead.
    void writeDocumentTo(std::string &out);

    void writeContainer(XomContainer &c);
    void writeDataBank(XomContainer &c);
    void writeField(
        const uint8_t *&cur, const uint8_t *end, pugi::xml_node parent, const XomFieldDesc &field, int32_t zver);
    void writeListTargets(const std::vector<uint32_t> &list);
    std::string readStringRef(const uint8_t *&cur, const uint8_t *end);

    // False builds the whole DOM before saving it: the plain form the streamed output must equal.
    bool streamObjects = true;

    XomFile &model;
    XomSchema schema;
    pugi::xml_node objectsNode;
    uint32_t nextIdNumber = 0;
    std::unordered_set<uint32_t> writtenIndexes;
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

    void buildDocument();
    void emitDocument(pugi::xml_writer &out);
    void flushObjects();
    void nameObjects();
    void emitObjects();
    void classifyTypes();
    const TypeInfo &typeOf(const XomContainer &c) const;
    bool isInside(uint32_t index) const;
    bool isWritten(const XomContainer &c) const;
    std::string nextId();
    // Appends the object element with its attributes and RawData and marks the container written.
    pugi::xml_node beginObject(XomContainer &c, const char *elementName);
    AttachmentRefs readAttachmentRefs(const XomContainer &c);
    void appendHref(pugi::xml_node node, uint32_t target) const;

    void writeContainerDetails(XomContainer &c);
    void writeValueDetails(XomContainer &c, Details kind);
    void writeAttachmentOffsets(XomContainer &c);
    void writeAttachmentSet(XomContainer &c);
    void writeLevelDetails(XomContainer &c);
    void writeBySchema(XomContainer &c, const TypeInfo &type);

    pugi::xml_document document;
    pugi::xml_writer *sink = nullptr;
    size_t emittedObjects = 0;
    std::vector<TypeInfo> typeInfos;
    TypeInfo unknownType;
};

// The target of an XContainerResourceDetails record (its first varint); false for an empty payload.
bool readContainerResourceRef(const XomContainer &c, uint32_t &target);

// A child element holding text (an empty text child when text is empty).
void appendTextElement(pugi::xml_node parent, const char *name, const std::string &text);

void writeObjectAttributes(const XomContainer &c, pugi::xml_node element);
void writeRawData(const XomContainer &c, pugi::xml_node element);
// x, y, z floats; a float with fewer than four bytes left is 0 and leaves the cursor where it is.
void writeVector3Element(const char *name, pugi::xml_node parent, const uint8_t *&cur, const uint8_t *end);
