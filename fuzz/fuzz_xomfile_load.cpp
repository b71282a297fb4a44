// Feeds arbitrary bytes to the XOM reader and writes the model back when it loads.

#include "xomfile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    XomFile file;
    if (file.loadFromBytes(std::vector<uint8_t>(data, data + size))) {
        std::vector<uint8_t> out;
        file.buildBytes(out);
    }
    return 0;
}
