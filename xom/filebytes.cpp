#include "filebytes.h"

#include <fstream>

std::filesystem::path nativePath(const std::string &utf8Path)
{
    return std::filesystem::u8path(utf8Path);
}

bool readFileBytes(const std::string &path, std::vector<uint8_t> &bytes)
{
    const std::filesystem::path native = nativePath(path);
    // A folder opens as a stream and seeks to a huge "size" that nothing could hold.
    std::error_code error;
    if (std::filesystem::is_directory(native, error))
        return false;
    std::ifstream in(native, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<size_t>(size));
    if (size > 0)
        in.read(reinterpret_cast<char *>(bytes.data()), size);
    return static_cast<bool>(in);
}

bool writeFileBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(nativePath(path), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    if (!bytes.empty())
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    return static_cast<bool>(out);
}
