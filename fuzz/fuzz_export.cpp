// Feeds arbitrary bytes to the XOM reader and exports whatever model loads into memory, with the
// built-in schema loaded once.

#include "exporter.h"
#include "xomfile.h"
#include "xomschema.h"

#include <cstddef>
#include <cstdint>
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
        std::string xml;
        exportXmlToString(file, schema, xml, [](const std::string &) {});
    }
    return 0;
}
