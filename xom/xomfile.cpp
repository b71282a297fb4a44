#include "xomfile.h"

#include "ctnrscan.h"
#include "imagereader.h"
#include "varint.h"

#include "atomicfile.h"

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

void putU32(uint8_t *b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool report(const ProgressCallback &progress, int percent, const char *stage)
{
    return !progress || progress(percent, stage);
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
    if (!report(progress, 0, "reading header"))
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
    if (!report(progress, 5, "reading types"))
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
    if (!report(progress, 90, "loaded"))
        return false;
    return true;
}

// Where the bytes of a saved file go, in order.
class XomFile::ByteSink
{
public:
    virtual ~ByteSink() = default;
    virtual void put(const uint8_t *data, size_t size) = 0;
};

class XomFile::VectorSink final : public XomFile::ByteSink
{
public:
    explicit VectorSink(std::vector<uint8_t> &target)
        : out(target)
    { }
    void put(const uint8_t *data, size_t size) override { out.insert(out.end(), data, data + size); }

private:
    std::vector<uint8_t> &out;
};

// Gathers small pieces in one reused buffer and hands long runs (a loaded file's containers are one run of its
// image) to the file as they stand, so a save never holds a second copy of the file.
class XomFile::FileSink final : public XomFile::ByteSink
{
public:
    explicit FileSink(AtomicFile &target)
        : file(target)
    {
        staging.reserve(kStaging);
    }
    void put(const uint8_t *data, size_t size) override
    {
        if (size >= kDirect) {
            flush();
            file.write(data, size);
            return;
        }
        if (staging.size() + size > kStaging)
            flush();
        staging.insert(staging.end(), data, data + size);
    }
    // False when any write failed.
    bool flush()
    {
        const bool ok = staging.empty() ? file.write(nullptr, 0) : file.write(staging.data(), staging.size());
        staging.clear();
        return ok;
    }

private:
    static constexpr size_t kStaging = 1 << 20;
    static constexpr size_t kDirect = 1 << 18;
    AtomicFile &file;
    std::vector<uint8_t> staging;
};

namespace {

// Joins runs of the store that follow one another before they reach the sink.
template <typename Sink> class RunJoiner
{
public:
    explicit RunJoiner(Sink &target)
        : sink(target)
    { }
    ~RunJoiner() { flush(); }
    void run(const uint8_t *data, size_t size)
    {
        if (size == 0)
            return;
        if (length != 0 && start + length == data) {
            length += size;
            return;
        }
        flush();
        start = data;
        length = size;
    }
    void bytes(const uint8_t *data, size_t size)
    {
        flush();
        sink.put(data, size);
    }
    void flush()
    {
        if (length != 0)
            sink.put(start, length);
        length = 0;
    }

private:
    Sink &sink;
    const uint8_t *start = nullptr;
    size_t length = 0;
};

} // namespace

bool XomFile::save(const std::string &path, ProgressCallback progress, LogCallback logSink)
{
    error.clear();
    log = std::move(logSink);
    uint64_t S = 0;
    if (!prepareSave(progress, S))
        return false;
    AtomicFile file(path);
    bool written = file.open();
    if (written) {
        FileSink sink(file);
        emitBytes(sink, S);
        written = sink.flush() && file.commit();
    }
    if (!written) {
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
    if (!prepareSave(progress, S))
        return false;
    out.clear();
    out.reserve(static_cast<size_t>(std::max<uint64_t>(savedSize(), 1 << 20)));
    VectorSink sink(out);
    emitBytes(sink, S);
    return true;
}

bool XomFile::prepareSave(const ProgressCallback &progress, uint64_t &containerSum)
{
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
    containerSum = S;
    if (!report(progress, 0, "writing header"))
        return false;
    // A rebuilt string table holds at least one string.
    if ((rawOffsets.empty() || rawStrs.empty()) && strings.empty())
        strings.emplace_back();
    return report(progress, 20, "writing containers");
}

uint64_t XomFile::savedSize() const
{
    uint64_t total = 64 + 64ull * types.size() + 32 + 12;
    if (!rawOffsets.empty() && !rawStrs.empty()) {
        total += 4ull * rawOffsets.size() + rawStrs.size();
    } else {
        for (const std::string &s : strings)
            total += 4 + s.size() + 1;
    }
    size_t cursor = 1;
    for (const XomTypeEntry &t : types)
        for (int32_t j = 0; j < t.count && cursor < containers.size(); ++j, ++cursor)
            total += (containers[cursor].hasCtnr ? 7 : 0) + payload(containers[cursor]).size();
    return total + tail.size();
}

void XomFile::emitHead(ByteSink &sink, uint64_t S) const
{
    uint8_t header[64] = { 'M', 'O', 'I', 'K' };
    if (rawHeader.size() == 64)
        std::memcpy(header, rawHeader.data(), 64);
    putU32(header, 4, version);
    putU32(header, 24, static_cast<uint32_t>(types.size()));
    putU32(header, 28, static_cast<uint32_t>(S));
    putU32(header, 32, static_cast<uint32_t>(rootCount));
    sink.put(header, sizeof header);
    if (!types.empty())
        sink.put(reinterpret_cast<const uint8_t *>(types.data()), types.size() * sizeof(XomTypeEntry));

    // The GUID/SCHM block, then "STRS" and the two counts.
    uint8_t block[32 + 12] = { 'G', 'U', 'I', 'D' };
    if (rawSchm.size() == 32) {
        std::memcpy(block, rawSchm.data(), 32);
    } else {
        std::memcpy(block + 16, "SCHM", 4);
        putU32(block, 20, 1);
    }
    std::memcpy(block + 32, "STRS", 4);
    const bool rawTable = !rawOffsets.empty() && !rawStrs.empty();
    std::vector<uint8_t> offsets;
    uint64_t dataSize = 0;
    if (rawTable) {
        offsets.reserve(4 * rawOffsets.size());
        for (uint32_t off : rawOffsets)
            writeU32(offsets, off);
        dataSize = rawStrs.size();
    } else {
        offsets.reserve(4 * strings.size());
        for (const std::string &s : strings) {
            writeU32(offsets, static_cast<uint32_t>(dataSize));
            dataSize += s.size() + 1;
        }
    }
    putU32(block, 36, static_cast<uint32_t>(offsets.size() / 4));
    putU32(block, 40, static_cast<uint32_t>(dataSize));
    sink.put(block, sizeof block);
    sink.put(offsets.data(), offsets.size());
    if (rawTable) {
        sink.put(rawStrs.data(), rawStrs.size());
        return;
    }
    for (const std::string &s : strings)
        sink.put(reinterpret_cast<const uint8_t *>(s.c_str()), s.size() + 1);
}

void XomFile::emitBytes(ByteSink &sink, uint64_t S) const
{
    emitHead(sink, S);
    RunJoiner<ByteSink> runs(sink);
    size_t cursor = 1;
    for (const XomTypeEntry &t : types) {
        for (int32_t j = 0; j < t.count && cursor < containers.size(); ++j, ++cursor) {
            const XomContainer &ct = containers[cursor];
            const bool inStore = ct.payloadOffset <= store.size() && ct.payloadSize <= store.size() - ct.payloadOffset;
            const uint8_t *bytes = inStore ? store.data() + ct.payloadOffset : nullptr;
            const size_t size = inStore ? ct.payloadSize : 0;
            if (ct.hasCtnr) {
                const uint8_t header[7] = { 'C', 'T', 'N', 'R', static_cast<uint8_t>(ct.zver),
                    static_cast<uint8_t>(ct.xid), static_cast<uint8_t>(ct.xid >> 8) };
                // A loaded file holds the very header in front of the payload: one run covers both.
                if (inStore && ct.payloadOffset >= 7 && std::memcmp(bytes - 7, header, 7) == 0) {
                    runs.run(bytes - 7, 7 + size);
                    continue;
                }
                runs.bytes(header, 7);
            }
            runs.run(bytes, size);
        }
    }
    runs.flush();
    if (!tail.empty())
        sink.put(tail.data(), tail.size());
}
