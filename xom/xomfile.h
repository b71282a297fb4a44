#pragma once

// The in-memory model of one XOM file with its reader and writer. Raw blocks are kept so a
// loaded file is written back unchanged. Used by one job on one thread at a time. The load and
// the payload store are in xomfile.cpp, the save in xomfilesave.cpp.

#include "bytestore.h"
#include "xomcallbacks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One 64-byte type-table entry, held exactly as in the file.
struct XomTypeEntry
{
    char aType[4] = { 'T', 'Y', 'P', 'E' };
    uint32_t version = 0;
    int32_t count = 0;
    uint32_t nZero = 0;
    uint8_t guid[16] = {};
    char name[32] = {};
};
static_assert(sizeof(XomTypeEntry) == 64, "a type entry is 64 bytes");

// A read-only run of bytes inside a model's store; valid until the store next grows.
class ByteView
{
public:
    ByteView() = default;
    ByteView(const uint8_t *data, size_t size)
        : start(data)
        , length(size)
    { }

    const uint8_t *data() const { return start; }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }
    const uint8_t *begin() const { return start; }
    const uint8_t *end() const { return start + length; }

private:
    const uint8_t *start = nullptr;
    size_t length = 0;
};

// One container. Its payload lives in the owning XomFile's store and is read with XomFile::payload.
struct XomContainer
{
    uint32_t index = 0;
    int32_t typeIndex = 0;
    int32_t xid = 0;
    int32_t zver = 0;
    bool hasCtnr = true;
    std::string id;
    size_t payloadOffset = 0;
    size_t payloadSize = 0;
};

// A file's containers; a large file holds hundreds of thousands, written once by a load or an import.
using XomContainers = std::vector<XomContainer, LargeBufferAllocator<XomContainer>>;

class ImageReader;

class XomFile
{
public:
    XomFile() = default;

    // The load writes no log lines, so it takes no log; the save logs a refused model to its log.
    bool load(const std::string &path, ProgressCallback progress = {});
    bool save(const std::string &path, ProgressCallback progress = {}, LogCallback log = {});

    // The text of the last failure of an operation on this model; empty after a success and after a stop.
    std::string lastError() const { return error; }
    // For the operations on a model that live outside it (export, import, a caller's guard around a load).
    void setError(std::string text) { error = std::move(text); }

    // The in-memory halves of load and save: parse a whole file image, or build one.
    bool loadFromBytes(const std::vector<uint8_t> &bytes, const ProgressCallback &progress = {});
    // These two take the bytes as the store without copying them.
    bool loadFromBytes(std::vector<uint8_t> &&bytes, const ProgressCallback &progress = {});
    bool loadFromBytes(ByteStore &&bytes, const ProgressCallback &progress = {});
    bool buildBytes(std::vector<uint8_t> &out, const ProgressCallback &progress = {}, const LogCallback &log = {});

    // The one way to a container's payload; empty when its range does not lie inside the store.
    ByteView payload(const XomContainer &c) const
    {
        if (c.payloadOffset > store.size() || c.payloadSize > store.size() - c.payloadOffset)
            return {};
        return ByteView(store.data() + c.payloadOffset, c.payloadSize);
    }
    // Appends the bytes to the store and points the container at them (data may lie in the store).
    void setPayload(XomContainer &c, const uint8_t *data, size_t size);
    void setPayload(XomContainer &c, const std::vector<uint8_t> &bytes) { setPayload(c, bytes.data(), bytes.size()); }

    std::vector<XomTypeEntry> types;
    std::vector<std::string> strings;
    XomContainers containers;
    int32_t rootCount = 0;
    uint32_t version = 0x02000000;
    int32_t dataBankIndex = 0;
    std::vector<uint8_t> rawHeader;
    std::vector<uint8_t> rawSchm;
    std::vector<uint8_t> rawStrs;
    std::vector<uint32_t> rawOffsets;
    std::vector<uint8_t> tail;
    // The bytes every payload refers into: the file image after a load (a payload is a run of it
    // and nothing is copied out), the decoded and rebuilt payloads one after another after an import.
    ByteStore store;

private:
    std::string error;

    // Empties everything a load replaces; version and rootCount stay until the header is read.
    void clearContents();
    // Parses the file image held in store, read into it as far as the parse gets when a reader is given.
    bool parseStore(const ProgressCallback &progress, ImageReader &image);
    bool parseStore(const ProgressCallback &progress);
};
