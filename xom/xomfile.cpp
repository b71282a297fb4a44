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

size_t findCtnr(const uint8_t *data, size_t size, size_t from)
{
    if (size < 4)
        return size;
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
    store.clear();
    dataBankIndex = 0;
}

void XomFile::setPayload(XomContainer &c, const uint8_t *data, size_t size)
{
    const uint8_t *base = store.data();
    if (size != 0 && data >= base && data < base + store.size()) {
        // A run of the store itself: it stays where it is, so it can be referred to as it stands.
        c.payloadOffset = static_cast<size_t>(data - base);
        c.payloadSize = size;
        return;
    }
    c.payloadOffset = store.size();
    c.payloadSize = size;
    store.insert(store.end(), data, data + size);
}

bool XomFile::load(const std::string &path, ProgressCallback progress, LogCallback logSink)
{
    error.clear();
    log = std::move(logSink);
    clearContents();
    // The file image becomes the store: read once, and every payload refers into it.
    if (!readFileBytes(path, store)) {
        clearContents();
        error = "cannot open " + path;
        return false;
    }
    return parseStore(progress);
}

bool XomFile::loadFromBytes(const std::vector<uint8_t> &bytes, const ProgressCallback &progress)
{
    return loadFromBytes(std::vector<uint8_t>(bytes), progress);
}

bool XomFile::loadFromBytes(std::vector<uint8_t> &&bytes, const ProgressCallback &progress)
{
    error.clear();
    clearContents();
    store = std::move(bytes);
    return parseStore(progress);
}

bool XomFile::parseStore(const ProgressCallback &progress)
{
    const std::vector<uint8_t> &b = store;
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
            containers.emplace_back();
            XomContainer &ct = containers.back();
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
            ct.payloadOffset = static_cast<size_t>(start);
            ct.payloadSize = end - static_cast<size_t>(start);
            P = end;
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
    if (!report(progress, 0, "writing header"))
        return false;

    // The exact size, so the buffer is filled once without growing: counted the way it is written below.
    const bool rawTable = !rawOffsets.empty() && !rawStrs.empty();
    if (!rawTable && strings.empty())
        strings.emplace_back();
    uint64_t total = 64 + 64ull * types.size() + 32 + 12;
    if (rawTable) {
        total += 4ull * rawOffsets.size() + rawStrs.size();
    } else {
        for (const std::string &s : strings)
            total += 4 + s.size() + 1;
    }
    {
        size_t cursor = 1;
        for (const XomTypeEntry &t : types)
            for (int32_t j = 0; j < t.count && cursor < containers.size(); ++j, ++cursor)
                total += (containers[cursor].hasCtnr ? 7 : 0) + payload(containers[cursor]).size();
    }
    total += tail.size();
    out.clear();
    out.reserve(static_cast<size_t>(std::max<uint64_t>(total, 1 << 20)));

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
        uint64_t dataSize = 0;
        for (const std::string &s : strings)
            dataSize += s.size() + 1;
        writeU32(out, static_cast<uint32_t>(strings.size()));
        writeU32(out, static_cast<uint32_t>(dataSize));
        uint32_t offset = 0;
        for (const std::string &s : strings) {
            writeU32(out, offset);
            offset += static_cast<uint32_t>(s.size() + 1);
        }
        for (const std::string &s : strings) {
            out.insert(out.end(), s.begin(), s.end());
            out.push_back(0);
        }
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
            const ByteView bytes = payload(ct);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return true;
}
