// Feeds arbitrary bytes to the XML importer (through a file, as it reads one) and builds the
// XOM image of whatever model it makes.

#include "importer.h"
#include "xomfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const std::string &inputPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_import_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &path = inputPath();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    if (size > 0)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    XomFile file;
    if (importXml(file, ":/XOMSCHM.dat", path, {}, [](const std::string &) {})) {
        std::vector<uint8_t> out;
        file.buildBytes(out);
    }
    return 0;
}
