#include "xomfile.h"

#include "ctnrscan.h"
#include "imagereader.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t u32At(const ByteStore &b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8)
        | (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

bool tagAt(const ByteStore &b, size_t at, const char *tag)
{
    return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

} // namespace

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
    bool readFailed = true;
    {
        ImageReader image(store);
        if (image.open(path)) {
            if (parseStore(progress, image))
                return true;
            // A whole-file read fails before the parse looks at a byte, so a read failure outranks what the parse
            // found.
            if (!error.empty())
                image.reach(store.size());
            image.stop();
            readFailed = image.failed();
        }
    }
    if (!readFailed)
        return false;
    clearContents();
    error = "cannot open " + path;
    return false;
}

bool XomFile::loadFromBytes(const std::vector<uint8_t> &bytes, const ProgressCallback &progress)
{
    error.clear();
    clearContents();
    store.assign(bytes.data(), bytes.data() + bytes.size());
    return parseStore(progress);
}

bool XomFile::loadFromBytes(std::vector<uint8_t> &&bytes, const ProgressCallback &progress)
{
    return loadFromBytes(ByteStore(std::move(bytes)), progress);
}

bool XomFile::loadFromBytes(ByteStore &&bytes, const ProgressCallback &progress)
{
    error.clear();
    clearContents();
    store = std::move(bytes);
    return parseStore(progress);
}

bool XomFile::parseStore(const ProgressCallback &progress)
{
    ImageReader whole(store);
    return parseStore(progress, whole);
}

bool XomFile::parseStore(const ProgressCallback &progress, ImageReader &image)
{
    const ByteStore &b = store;
    const uint64_t size = b.size();
    if (size < 64) {
        error = "file too small";
        return false;
    }
    if (!reportProgress(progress, 0, "reading header"))
        return false;
    if (!image.reach(64))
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
    if (!reportProgress(progress, 5, "reading types"))
        return false;
    const uint64_t typesEnd = 64 + 64ull * numTypes;
    if (typesEnd > size) {
        error = "unexpected EOF in Types";
        return false;
    }
    // The GUID/SCHM block and the string table's counts come along with the types.
    if (!image.reach(typesEnd + 44))
        return false;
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
    if (!image.reach(P0))
        return false;
    rawOffsets.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        rawOffsets[i] = u32At(b, B + 44 + 4ull * i);
    rawStrs.assign(b.begin() + dataStart, b.begin() + P0);
    if (!reportProgress(progress, 15, "reading string table"))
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
    if (!reportProgress(progress, 20, "reading containers"))
        return false;

    uint64_t P = P0;
    uint32_t k = 0;
    // Set as the containers are read, so the list is walked once; it counts only once the load succeeds.
    int32_t dataBank = 0;
    CtnrScanner scan(b.data(), image.available());
    for (size_t t = 0; t < types.size(); ++t) {
        const int32_t c = types[t].count;
        if (c >= 1 && dataBank == 0 && std::strncmp(types[t].name, "XDataBank", 32) == 0)
            dataBank = static_cast<int32_t>(k + 1);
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
            if (!image.reach(P + 7))
                return false;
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
            // A tag found in the bytes read so far is the first one; positions whose four bytes are not all read
            // yet are tested again once the next chunk is in.
            size_t from = static_cast<size_t>(start);
            // What is there is taken once per scan: a read going on behind may add bytes at any moment.
            size_t have = image.available();
            scan.extend(have);
            size_t end = scan.next(from);
            while (end == have && end < b.size()) {
                from = std::max(from, end >= 3 ? end - 3 : 0);
                if (!image.reach(have + 1))
                    return false;
                have = image.available();
                scan.extend(have);
                end = scan.next(from);
            }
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
    if (!image.reach(size))
        return false;
    if (P < size)
        tail.assign(b.begin() + P, b.end());
    dataBankIndex = dataBank;
    if (!reportProgress(progress, 90, "loaded"))
        return false;
    return true;
}
