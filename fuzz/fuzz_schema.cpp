// Feeds arbitrary text to the schema loader and reads back every type it registers.

#include "xomschema.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    XomSchema schema;
    if (schema.loadFromText(text.c_str())) {
        size_t fields = 0;
        for (const auto &[name, type] : schema.types()) {
            if (schema.find(name) != &type)
                __builtin_trap();
            fields += type.fields.size();
        }
        (void)fields;
    }
    return 0;
}
