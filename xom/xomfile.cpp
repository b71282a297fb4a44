#include "xomfile.h"

#include "filebytes.h"
#include "varint.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t u32At(const std::vector<uint8_t> &b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8)
        | (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool tagAt(const std::vector<uint8_t> &b, size_t at, const char *tag)
{
    return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

void putU32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void appendTag(std::vector<uint8_t> &out, const char *tag)
{
    out.insert(out.end(), tag, tag + 4);
}

bool report(const ProgressCallback &progress, int percent, const char *stage)
{
    return !progress || progress(percent, stage);
}

} // namespace

size_t findCtnr(const std::vector<uint8_t> &b, size_t from)
{
    const size_t size = b.size();
    if (size < 4)
        return size;
    const uint8_t *data = b.data();
    const size_t last = size - 4; // last position with four bytes left
    size_t p = from;
    while (p <= last) {
        const void *hit = std::memchr(data + p, 'C', last - p + 1);
        if (!hit)
            return size;
        p = static_cast<size_t>(static_cast<const uint8_t *>(hit) - data);
        if (data[p + 1] == 'T' && data[p + 2] == 'N' && data[p + 3] == 'R')
            return p;
        ++p;
    }
    return size;
}

void XomFile::clearContents()
{
    types.clear();
    strings.clear();
    containers.clear();
    rawHeader.clear();
    rawSchm.clear();
    rawStrs.clear();
    rawOffsets.clear();
    tail.clear();
    dataBankIndex = 0;
}

bool XomFile::load(const std::string &path, ProgressCallback progress, LogCallback logSink)
{
    error.clear();
    log = std::move(logSink);
    std::vector<uint8_t> bytes;
    if (!readFileBytes(path, bytes)) {
        clearContents();
        error = "cannot open " + path;
        return false;
    }
    return loadFromBytes(bytes, progress);
}

bool XomFile::loadFromBytes(const std::vector<uint8_t> &b, const ProgressCallback &progress)
{
    error.clear();
    clearContents();

    const uint64_t size = b.size();
    if (size < 64) {
        error = "file too small";
        return false;
    }
    if (!report(progress, 0, "reading header"))
        return false;
    if (!tagAt(b, 0, "MOIK")) {
        error = "not a XOM (bad magic)";
        return false;
    }
    rawHeader.assign(b.begin(), b.begin() + 64);
    version = u32At(b, 4);
    const uint32_t numTypes = u32At(b, 24);
    const uint32_t maxCount = u32At(b, 28);
    rootCount = static_cast<int32_t>(u32At(b, 32));
    if (numTypes > 10000) {
        error = "bad NumTypes";
        return false;
    }
    types.resize(numTypes);
    if (!report(progress, 5, "reading types"))
        return false;
    const uint64_t typesEnd = 64 + 64ull * numTypes;
    if (typesEnd > size) {
        error = "unexpected EOF in Types";
        return false;
    }
    for (uint32_t i = 0; i < numTypes; ++i) {
        std::memcpy(&types[i], b.data() + 64 + 64ull * i, 64);
        types[i].name[31] = 0;
    }
    const uint64_t B = typesEnd;
    if (B + 32 > size) {
        error = "unexpected EOF in SCHM block";
        return false;
    }
    rawSchm.assign(b.begin() + B, b.begin() + B + 32);
    if (!tagAt(b, B + 16, "SCHM")) {
        error = "no SCHM marker";
        return false;
    }
    if (B + 36 > size || !tagAt(b, B + 32, "STRS")) {
        error = "no STRS marker";
        return false;
    }
    if (B + 44 > size) {
        error = "unexpected EOF in STRS";
        return false;
    }
    const uint32_t n = u32At(b, B + 36);
    const uint32_t d = u32At(b, B + 40);
    const uint64_t dataStart = B + 44 + 4ull * n;
    const uint64_t P0 = dataStart + d;
    if (P0 > size) {
        error = "unexpected EOF in STRS";
        return false;
    }
    rawOffsets.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        rawOffsets[i] = u32At(b, B + 44 + 4ull * i);
    rawStrs.assign(b.begin() + dataStart, b.begin() + P0);
    if (!report(progress, 15, "reading string table"))
        return false;
    strings.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t off = rawOffsets[i];
        if (off >= d) {
            strings.emplace_back();
            continue;
        }
        const char *start = reinterpret_cast<const char *>(rawStrs.data()) + off;
        const void *nul = std::memchr(start, 0, d - off);
        const size_t len = nul ? static_cast<size_t>(static_cast<const char *>(nul) - start) : d - off;
        strings.emplace_back(start, len);
    }

    // Every container read takes at least four bytes, so the bytes behind the string table
    // bound how many the file can back; never size the list by MaxCount alone.
    const uint64_t left = size - P0;
    const uint64_t backed = (left + 3) / 4;
    containers.reserve(static_cast<size_t>(std::min<uint64_t>(maxCount, backed)) + 1);
    containers.emplace_back();
    containers[0].hasCtnr = false;
    if (!report(progress, 20, "reading containers"))
        return false;

    uint64_t P = P0;
    uint32_t k = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        const int32_t c = types[t].count;
        for (int32_t j = 0; j < c; ++j) {
            if (P + 4 > size) {
                error = "unexpected EOF";
                return false;
            }
            ++k;
            if (k > maxCount) {
                error = "container overflow";
                return false;
            }
            XomContainer ct;
            ct.index = k;
            ct.typeIndex = static_cast<int32_t>(t);
            ct.hasCtnr = tagAt(b, P, "CTNR");
            uint64_t start = P;
            if (ct.hasCtnr) {
                if (P + 7 > size) {
                    error = "unexpected EOF in CTNR header";
                    return false;
                }
                ct.zver = b[P + 4];
                ct.xid = static_cast<int32_t>(b[P + 5] | (b[P + 6] << 8));
                start = P + 7;
            }
            const size_t end = findCtnr(b, static_cast<size_t>(start));
            ct.payload.assign(b.begin() + start, b.begin() + end);
            P = end;
            containers.push_back(std::move(ct));
        }
    }
    if (maxCount > k) {
        if (maxCount > backed) {
            error = "bad MaxCount";
            return false;
        }
        containers.resize(static_cast<size_t>(maxCount) + 1);
    }
    if (P < size)
        tail.assign(b.begin() + P, b.end());

    for (size_t i = 1; i < containers.size(); ++i) {
        const XomContainer &ct = containers[i];
        if (ct.index != 0 && ct.typeIndex >= 0 && static_cast<size_t>(ct.typeIndex) < types.size()
            && std::strncmp(types[ct.typeIndex].name, "XDataBank", 32) == 0) {
            dataBankIndex = static_cast<int32_t>(ct.index);
            break;
        }
    }
    if (!report(progress, 90, "loaded"))
        return false;
    return true;
}

bool XomFile::save(const std::string &path, ProgressCallback progress, LogCallback logSink)
{
    error.clear();
    log = std::move(logSink);
    std::vector<uint8_t> out;
    if (!buildBytes(out, progress))
        return false;
    if (!writeFileBytes(path, out)) {
        error = "cannot write " + path;
        return false;
    }
    report(progress, 100, "saved");
    return true;
}

bool XomFile::buildBytes(std::vector<uint8_t> &out, const ProgressCallback &progress)
{
    error.clear();
    uint64_t S = 0;
    for (const XomTypeEntry &t : types)
        if (t.count >= 1)
            S += static_cast<uint64_t>(t.count);
    const uint64_t C = containers.empty() ? 0 : containers.size() - 1;
    if (S != C) {
        error = "Save: Types sizes sum (" + std::to_string(S) + ") != Containers count (" + std::to_string(C) + ")";
        if (log)
            log(error);
        return false;
    }
    out.clear();
    out.reserve(1 << 20);
    if (!report(progress, 0, "writing header"))
        return false;

    if (rawHeader.size() == 64) {
        out.insert(out.end(), rawHeader.begin(), rawHeader.end());
        putU32(out, 4, version);
        putU32(out, 24, static_cast<uint32_t>(types.size()));
        putU32(out, 28, static_cast<uint32_t>(S));
        putU32(out, 32, static_cast<uint32_t>(rootCount));
    } else {
        appendTag(out, "MOIK");
        writeU32(out, version);
        out.insert(out.end(), 16, 0);
        writeU32(out, static_cast<uint32_t>(types.size()));
        writeU32(out, static_cast<uint32_t>(S));
        writeU32(out, static_cast<uint32_t>(rootCount));
        out.insert(out.end(), 28, 0);
    }
    for (const XomTypeEntry &t : types) {
        const uint8_t *raw = reinterpret_cast<const uint8_t *>(&t);
        out.insert(out.end(), raw, raw + sizeof t);
    }
    if (rawSchm.size() == 32) {
        out.insert(out.end(), rawSchm.begin(), rawSchm.end());
    } else {
        appendTag(out, "GUID");
        out.insert(out.end(), 12, 0);
        appendTag(out, "SCHM");
        writeU32(out, 1);
        writeU32(out, 0);
        writeU32(out, 0);
    }
    appendTag(out, "STRS");
    if (!rawOffsets.empty() && !rawStrs.empty()) {
        writeU32(out, static_cast<uint32_t>(rawOffsets.size()));
        writeU32(out, static_cast<uint32_t>(rawStrs.size()));
        for (uint32_t off : rawOffsets)
            writeU32(out, off);
        out.insert(out.end(), rawStrs.begin(), rawStrs.end());
    } else {
        if (strings.empty())
            strings.emplace_back();
        std::vector<uint8_t> data;
        std::vector<uint32_t> offsets;
        offsets.reserve(strings.size());
        for (const std::string &s : strings) {
            offsets.push_back(static_cast<uint32_t>(data.size()));
            data.insert(data.end(), s.begin(), s.end());
            data.push_back(0);
        }
        writeU32(out, static_cast<uint32_t>(offsets.size()));
        writeU32(out, static_cast<uint32_t>(data.size()));
        for (uint32_t off : offsets)
            writeU32(out, off);
        out.insert(out.end(), data.begin(), data.end());
    }
    if (!report(progress, 20, "writing containers"))
        return false;

    size_t cursor = 1;
    for (const XomTypeEntry &t : types) {
        for (int32_t j = 0; j < t.count && cursor < containers.size(); ++j, ++cursor) {
            const XomContainer &ct = containers[cursor];
            if (ct.hasCtnr) {
                appendTag(out, "CTNR");
                out.push_back(static_cast<uint8_t>(ct.zver));
                out.push_back(static_cast<uint8_t>(ct.xid));
                out.push_back(static_cast<uint8_t>(ct.xid >> 8));
            }
            out.insert(out.end(), ct.payload.begin(), ct.payload.end());
        }
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return true;
}
