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

bool XomFile::load(const std::string &path, ProgressCallback progress)
{
    error.clear();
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

namespace {

// What the steps of one load share; lives for one parse of a model's store.
struct LoadRun
{
    LoadRun(XomFile &file, const ProgressCallback &progress, ImageReader &image)
        : file(file)
        , progress(progress)
        , image(image)
        , b(file.store)
        , size(file.store.size())
    { }

    XomFile &file;
    const ProgressCallback &progress;
    ImageReader &image; // brings the store's bytes in as far as a step needs them
    const ByteStore &b;
    const uint64_t size; // of the file

    uint32_t numTypes = 0;
    uint32_t maxCount = 0;
    uint64_t schmAt = 0; // the GUID/SCHM block, behind the type table
    uint64_t containersAt = 0; // behind the string table
    // Every container read takes at least four bytes, so the bytes behind the string table bound how many
    // the file can back; the list is never sized by MaxCount alone.
    uint64_t backed = 0;
    uint32_t read = 0; // containers read
    uint64_t tailAt = 0; // behind the last container read
    int32_t dataBank = 0; // the index of the first data bank read
};

bool fail(LoadRun &run, const char *reason)
{
    run.file.setError(reason);
    return false;
}

// The 64-byte header: magic, version and the counts the later steps are bounded by.
bool readHeader(LoadRun &run)
{
    XomFile &file = run.file;
    const ByteStore &b = run.b;
    if (run.size < 64)
        return fail(run, "file too small");
    if (!reportProgress(run.progress, 0, "reading header"))
        return false;
    if (!run.image.reach(64))
        return false;
    if (!tagAt(b, 0, "MOIK"))
        return fail(run, "not a XOM (bad magic)");
    file.rawHeader.assign(b.begin(), b.begin() + 64);
    file.version = u32At(b, 4);
    run.numTypes = u32At(b, 24);
    run.maxCount = u32At(b, 28);
    file.rootCount = static_cast<int32_t>(u32At(b, 32));
    if (run.numTypes > 10000)
        return fail(run, "bad NumTypes");
    return true;
}

// The type-table entries, each copied whole with its name cut to 31 bytes.
bool readTypeTable(LoadRun &run)
{
    XomFile &file = run.file;
    file.types.resize(run.numTypes);
    if (!reportProgress(run.progress, 5, "reading types"))
        return false;
    run.schmAt = 64 + 64ull * run.numTypes;
    if (run.schmAt > run.size)
        return fail(run, "unexpected EOF in Types");
    // The GUID/SCHM block and the string table's counts come along with the types.
    if (!run.image.reach(run.schmAt + 44))
        return false;
    for (uint32_t i = 0; i < run.numTypes; ++i) {
        std::memcpy(&file.types[i], run.b.data() + 64 + 64ull * i, 64);
        file.types[i].name[31] = 0;
    }
    return true;
}

// The GUID/SCHM block, kept raw once its marker is found.
bool readSchm(LoadRun &run)
{
    const uint64_t B = run.schmAt;
    if (B + 32 > run.size)
        return fail(run, "unexpected EOF in SCHM block");
    run.file.rawSchm.assign(run.b.begin() + B, run.b.begin() + B + 32);
    if (!tagAt(run.b, B + 16, "SCHM"))
        return fail(run, "no SCHM marker");
    return true;
}

// The string table: its offsets and data area kept raw, and the strings they give.
bool readStrings(LoadRun &run)
{
    XomFile &file = run.file;
    const ByteStore &b = run.b;
    const uint64_t B = run.schmAt;
    if (B + 36 > run.size || !tagAt(b, B + 32, "STRS"))
        return fail(run, "no STRS marker");
    if (B + 44 > run.size)
        return fail(run, "unexpected EOF in STRS");
    const uint32_t n = u32At(b, B + 36);
    const uint32_t d = u32At(b, B + 40);
    const uint64_t dataStart = B + 44 + 4ull * n;
    run.containersAt = dataStart + d;
    if (run.containersAt > run.size)
        return fail(run, "unexpected EOF in STRS");
    if (!run.image.reach(run.containersAt))
        return false;
    file.rawOffsets.resize(n);
    for (uint32_t i = 0; i < n; ++i)
        file.rawOffsets[i] = u32At(b, B + 44 + 4ull * i);
    file.rawStrs.assign(b.begin() + dataStart, b.begin() + run.containersAt);
    if (!reportProgress(run.progress, 15, "reading string table"))
        return false;
    file.strings.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t off = file.rawOffsets[i];
        if (off >= d) {
            file.strings.emplace_back();
            continue;
        }
        const char *start = reinterpret_cast<const char *>(file.rawStrs.data()) + off;
        const void *nul = std::memchr(start, 0, d - off);
        const size_t len = nul ? static_cast<size_t>(static_cast<const char *>(nul) - start) : d - off;
        file.strings.emplace_back(start, len);
    }
    return true;
}

// The containers of every type in table order, each payload running up to the next "CTNR", and the data bank
// among them.
bool readContainers(LoadRun &run)
{
    XomFile &file = run.file;
    const ByteStore &b = run.b;
    const uint64_t size = run.size;
    XomContainers &containers = file.containers;
    run.backed = (size - run.containersAt + 3) / 4;
    containers.reserve(static_cast<size_t>(std::min<uint64_t>(run.maxCount, run.backed)) + 1);
    containers.emplace_back();
    containers[0].hasCtnr = false;
    if (!reportProgress(run.progress, 20, "reading containers"))
        return false;

    ImageReader &image = run.image;
    uint64_t P = run.containersAt;
    uint32_t k = 0;
    // Set as the containers are read, so the list is walked once; it counts only once the load succeeds.
    int32_t &dataBank = run.dataBank;
    CtnrScanner scan(b.data(), image.available());
    for (size_t t = 0; t < file.types.size(); ++t) {
        const int32_t c = file.types[t].count;
        if (c >= 1 && dataBank == 0 && std::strncmp(file.types[t].name, "XDataBank", 32) == 0)
            dataBank = static_cast<int32_t>(k + 1);
        for (int32_t j = 0; j < c; ++j) {
            if (P + 4 > size)
                return fail(run, "unexpected EOF");
            ++k;
            if (k > run.maxCount)
                return fail(run, "container overflow");
            if (!image.reach(P + 7))
                return false;
            containers.emplace_back();
            XomContainer &ct = containers.back();
            ct.index = k;
            ct.typeIndex = static_cast<int32_t>(t);
            ct.hasCtnr = tagAt(b, P, "CTNR");
            uint64_t start = P;
            if (ct.hasCtnr) {
                if (P + 7 > size)
                    return fail(run, "unexpected EOF in CTNR header");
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
    run.read = k;
    run.tailAt = P;
    return true;
}

// The entries MaxCount promises beyond those read, the trailing bytes, and the data bank found.
bool readTail(LoadRun &run)
{
    XomFile &file = run.file;
    if (run.maxCount > run.read) {
        if (run.maxCount > run.backed)
            return fail(run, "bad MaxCount");
        file.containers.resize(static_cast<size_t>(run.maxCount) + 1);
    }
    if (!run.image.reach(run.size))
        return false;
    if (run.tailAt < run.size)
        file.tail.assign(run.b.begin() + run.tailAt, run.b.end());
    file.dataBankIndex = run.dataBank;
    return reportProgress(run.progress, 90, "loaded");
}

} // namespace

bool XomFile::parseStore(const ProgressCallback &progress, ImageReader &image)
{
    LoadRun run(*this, progress, image);
    return readHeader(run) && readTypeTable(run) && readSchm(run) && readStrings(run) && readContainers(run)
        && readTail(run);
}
