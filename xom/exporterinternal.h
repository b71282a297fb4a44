#pragma once

// The exporter's lead: the state of one export, the naming of the objects and the order they are
// written in, and the printing of that order. Inside xom/ and for tests; callers use exporter.h.

#include "objectprinter.h"
#include "xomcallbacks.h"
#include "xomschema.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class XmlOut;
class XomFile;
struct XomContainer;

// One export, on the calling thread: names the objects, plans the order they are written in and the
// ids they are written with, then has the objects printed in that order, here or on worker threads
// that only read the model. Lives for one call.
class Exporter
{
public:
    explicit Exporter(XomFile &file);

    bool Init(const std::string &schemaPath, LogCallback logSink);
    // Each of these runs one export: prepare, plan, print. Call one of them once per exporter.
    bool writeDocument(const std::string &outPath);
    // What writeDocument writes, into a stream or appended to a string, or element by element into
    // any output; false with the model's last error set when the document could not be completed (the string
    // form sets none).
    bool writeDocumentTo(std::ostream &out);
    bool writeDocumentTo(std::string &out);
    bool writeDocumentTo(XmlOut &out);

    // The emission order: each puts the objects it reaches at the end of the written order, once
    // each, with the id they are written with.
    void writeContainer(XomContainer &c);
    // Also collects the data bank's resource lists.
    void writeDataBank(XomContainer &c);
    void writeListTargets(const std::vector<uint32_t> &list);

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
    // An id the emission order gave a container as its turn came: where (the position of the
    // object in the written order), and the values before and after.
    struct IdChange
    {
        size_t position;
        uint32_t container; // its position in the list
        std::string before;
        std::string after;
    };
    // What the emission order decides before an object is printed: the objects in the order they
    // are written (container positions), the lines it logged, and the ids it changed.
    struct Plan
    {
        std::vector<uint32_t> order;
        std::vector<PositionedLine> logs;
        std::vector<IdChange> changedIds;
    };
    using RunWriter = std::function<void(const std::string &text)>;
    // The container references an attachment set holds, read as naming and ordering need them.
    struct AttachmentRefs
    {
        std::vector<uint32_t> offsets;
        uint32_t frontEnd = 0;
    };

    // The three steps of an export, in this order.
    // Logs the start, sorts the types and names the objects.
    void prepare();
    // Decides the order the objects are written in and the ids they are written with.
    void planObjects();
    // Prints the document in that order. The objects are printed on worker threads and handed to runs
    // in order when runs is given, the model is large enough and no id changes while they are written.
    bool printDocument(XmlOut &out, const RunWriter &runs = {});
    bool printDocument(std::ostream &stream);

    void printInOrder(XmlOut &out);
    void printInRuns(const RunWriter &runs, unsigned threads);
    void nameObjects();
    // The data banks' resource lists, in the order of kinds a data bank holds them.
    std::array<std::vector<uint32_t> *, kResourceListCount> resourceLists();
    void classifyTypes();
    const ExportType &typeOf(const XomContainer &c) const;
    bool isInside(uint32_t index) const;
    bool isWritten(const XomContainer &c) const;
    std::string nextId();
    void setId(XomContainer &c, std::string id);
    // The id an object is written with, decided as its turn comes.
    void assignWriteId(XomContainer &c, const ExportType &type);
    // The name index of a details record of the given kind.
    uint32_t detailsNameIndex(const XomContainer &c, DetailsKind kind) const;
    void markWritten(XomContainer &c);
    // Reads an attachment set; a string reference outside the list is handed to outside.
    AttachmentRefs readAttachmentRefs(const XomContainer &c, const std::function<void(uint32_t)> &outside) const;
    // A warning of the emission order, logged before the object whose turn comes next.
    void planWarning(uint32_t badStringIndex);
    // Logs the emission order's lines up to those before the object at position; next is the
    // first line not yet logged.
    void logPlanned(size_t &next, size_t position);

    ExportTypes types;
    Plan plan;
};

// The target of an XContainerResourceDetails record (its first varint); false for an empty payload.
bool readContainerResourceRef(const XomFile &file, const XomContainer &c, uint32_t &target);
