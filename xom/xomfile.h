#pragma once

// The in-memory model of one XOM file with its reader and writer. Raw blocks are kept so a
// loaded file is written back unchanged. Used by one job on one thread at a time.

#include "xomcallbacks.h"

#include <cstdint>
#include <string>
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

struct XomContainer
{
    uint32_t index = 0;
    int32_t typeIndex = 0;
    int32_t xid = 0;
    int32_t zver = 0;
    bool hasCtnr = true;
    std::string id;
    std::vector<uint8_t> payload;
};

class XomFile
{
public:
    XomFile() = default;

    bool load(const std::string &path, ProgressCallback progress = {}, LogCallback log = {});
    bool save(const std::string &path, ProgressCallback progress = {}, LogCallback log = {});
    std::string lastError() const { return error; }

    // The in-memory halves of load and save: parse a whole file image, or build one.
    bool loadFromBytes(const std::vector<uint8_t> &bytes, const ProgressCallback &progress = {});
    bool buildBytes(std::vector<uint8_t> &out, const ProgressCallback &progress = {});

    std::vector<XomTypeEntry> types;
    std::vector<std::string> strings;
    std::vector<XomContainer> containers;
    int32_t rootCount = 0;
    uint32_t version = 0x02000000;
    int32_t dataBankIndex = 0;
    std::vector<uint8_t> rawHeader;
    std::vector<uint8_t> rawSchm;
    std::vector<uint8_t> rawStrs;
    std::vector<uint32_t> rawOffsets;
    std::vector<uint8_t> tail;
    std::string error;
    LogCallback log;

private:
    // Empties everything a load replaces; version and rootCount stay until the header is read.
    void clearContents();
};

// First position at or after `from` where "CTNR" stands with four bytes left, or bytes.size():
// where a reader ends a payload.
size_t findCtnr(const std::vector<uint8_t> &bytes, size_t from);
