// Feeds arbitrary bytes to the XOM reader and exports whatever model loads into memory, with the
// built-in schema loaded once; the text printed directly, on one thread and in runs on worker
// threads, must equal pugixml's save of the same DOM.

#include "domout.h"
#include "exporter.h"
#include "exporterinternal.h"
#include "xomfile.h"
#include "xomschema.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const XomSchema schema = [] {
        XomSchema s;
        s.load(":/XOMSCHM.dat");
        return s;
    }();
    XomFile file;
    if (file.loadFromBytes(std::vector<uint8_t>(data, data + size))) {
        XomFile copy = file;
        XomFile runsCopy = file;
        std::string xml;
        exportXmlToString(file, schema, xml, [](const std::string &) {});
        Exporter whole(copy);
        whole.schema = schema;
        std::string plain;
        if (wholeDocument(whole, plain) && plain != xml)
            std::abort();
        Exporter inRuns(runsCopy);
        inRuns.schema = schema;
        inRuns.parallelFrom = 0;
        inRuns.workerThreads = 2;
        inRuns.runBytes = 64;
        std::string runs;
        if (inRuns.writeDocumentTo(runs) && runs != xml)
            std::abort();
    }
    return 0;
}
