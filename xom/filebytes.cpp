/*
 * Reads whole regular files into a byte vector or a ByteStore, and writes a byte vector through
 * AtomicFile. openForReading accepts only a regular file and measures it by seeking to the end and
 * back. Both readFileBytes overloads share readWholeFile, which sizes the buffer to that measure
 * and reads it in one call.
 */
#include "filebytes.h"

#include "atomicfile.h"

#include <fstream>
#include <system_error>

bool openForReading(const std::string &path, std::ifstream &in, uint64_t &size)
{
    // A directory, a FIFO or a device would give a nonsensical size, block, or never end.
    const std::filesystem::path native = nativePath(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(native, error))
        return false;
    in.open(native, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // tellg gives -1 when the position cannot be read, which would otherwise turn into a huge
    // unsigned size.
    if (end < 0)
        return false;
    in.seekg(0, std::ios::beg);
    size = static_cast<uint64_t>(end);
    return static_cast<bool>(in);
}

namespace {

template <typename Bytes> bool readWholeFile(const std::string &path, Bytes &bytes)
{
    std::ifstream in;
    uint64_t size = 0;
    if (!openForReading(path, in, size))
        return false;
    bytes.resize(static_cast<size_t>(size));
    // An empty file reads nothing and succeeds with an empty buffer.
    if (size > 0)
        in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(size));
    return static_cast<bool>(in);
}

} // namespace

bool readFileBytes(const std::string &path, std::vector<uint8_t> &bytes)
{
    return readWholeFile(path, bytes);
}

bool readFileBytes(const std::string &path, ByteStore &bytes)
{
    return readWholeFile(path, bytes);
}

bool writeFileBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    AtomicFile out(path);
    // Each step runs only if the one before it succeeded, so a failed open or write returns false
    // and never reaches commit.
    return out.open() && out.write(bytes.data(), bytes.size()) && out.commit();
}
