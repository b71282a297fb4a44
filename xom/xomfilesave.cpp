/*
 * Writes a model as a XOM file image, to a path through an AtomicFile or into a vector.
 * prepareSave first checks that the type counts match the containers and may add one empty string.
 * emitBytes then writes, in order, the header, the type table, the SCHM/STRS block and the string
 * table (emitHead), each container's optional CTNR header and payload, and finally the tail.
 * Container bytes pass through a RunJoiner, so runs of the store that follow one another reach the
 * sink in one put. FileSink stages small puts and writes long ones straight to the file.
 */
#include "xomfile.h"

#include "atomicfile.h"
#include "varint.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian, low byte first: 0x01020304 is stored as 04 03 02 01 at b[at..at+3].
void putU32(uint8_t *b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Where the bytes of a saved file go, in order.
class ByteSink
{
public:
    virtual ~ByteSink() = default;
    virtual void put(const uint8_t *data, size_t size) = 0;
};

class VectorSink final : public ByteSink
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
class FileSink final : public ByteSink
{
public:
    explicit FileSink(AtomicFile &target)
        : file(target)
    {
        staging.reserve(kStaging);
    }
    void put(const uint8_t *data, size_t size) override
    {
        // A put of 256 KB or more first flushes what is staged, so the file keeps byte order, and
        // then skips the 1 MB staging buffer.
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
        // With nothing staged the file is still asked for a zero-length write, so the final flush
        // returns the file's answer.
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

// Joins runs of the store that follow one another before they reach the sink.
template <typename Sink> class RunJoiner
{
public:
    explicit RunJoiner(Sink &target)
        : sink(target)
    { }
    // emitBytes flushes explicitly before writing the tail, so the run is out in time; by then
    // this destructor finds nothing left to put.
    ~RunJoiner() { flush(); }
    void run(const uint8_t *data, size_t size)
    {
        if (size == 0)
            return;
        // Joins only when the new run starts exactly where the held run ends in memory;
        // neighbouring containers of a loaded image merge this way.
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
        // The held run goes out first, so these bytes land after it.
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

// The checks and progress stages before the first byte of a save; false when the save stops there.
bool prepareSave(XomFile &model, const ProgressCallback &progress, const LogCallback &log, uint64_t &containerSum)
{
    // Counts below one add nothing. The sum is compared with the containers after entry 0, which
    // no type owns. For example, counts 3, 0 and 2 give S = 5, which needs containers.size() == 6.
    uint64_t S = 0;
    for (const XomTypeEntry &t : model.types)
        if (t.count >= 1)
            S += static_cast<uint64_t>(t.count);
    const uint64_t C = model.containers.empty() ? 0 : model.containers.size() - 1;
    if (S != C) {
        model.setError(
            "Save: Types sizes sum (" + std::to_string(S) + ") != Containers count (" + std::to_string(C) + ")");
        if (log)
            log(model.lastError());
        return false;
    }
    containerSum = S;
    if (!reportProgress(progress, 0, "writing header"))
        return false;
    // A rebuilt string table holds at least one string.
    if ((model.rawOffsets.empty() || model.rawStrs.empty()) && model.strings.empty())
        model.strings.emplace_back();
    return reportProgress(progress, 20, "writing containers");
}

// The size emitBytes will hand out.
uint64_t savedSize(const XomFile &model)
{
    // 64 for the header, 64 per type, 32 for the GUID/SCHM block and 12 for "STRS" with its two
    // counts.
    uint64_t total = 64 + 64ull * model.types.size() + 32 + 12;
    if (!model.rawOffsets.empty() && !model.rawStrs.empty()) {
        total += 4ull * model.rawOffsets.size() + model.rawStrs.size();
    } else {
        for (const std::string &s : model.strings)
            total += 4 + s.size() + 1;
    }
    // Walks the containers exactly as emitBytes does, stopping early when the list runs out, so
    // the sum matches the bytes emitted.
    size_t cursor = 1;
    for (const XomTypeEntry &t : model.types)
        for (int32_t j = 0; j < t.count && cursor < model.containers.size(); ++j, ++cursor)
            total += (model.containers[cursor].hasCtnr ? 7 : 0) + model.payload(model.containers[cursor]).size();
    return total + model.tail.size();
}

void emitHead(const XomFile &model, ByteSink &sink, uint64_t S)
{
    // Without a 64-byte raw header, everything after the magic is zero. Bytes 4, 24, 28 and 32 are
    // overwritten even over a raw header, so the counts follow the model.
    uint8_t header[64] = { 'M', 'O', 'I', 'K' };
    if (model.rawHeader.size() == 64)
        std::memcpy(header, model.rawHeader.data(), 64);
    putU32(header, 4, model.version);
    putU32(header, 24, static_cast<uint32_t>(model.types.size()));
    putU32(header, 28, static_cast<uint32_t>(S));
    putU32(header, 32, static_cast<uint32_t>(model.rootCount));
    sink.put(header, sizeof header);
    if (!model.types.empty())
        sink.put(reinterpret_cast<const uint8_t *>(model.types.data()), model.types.size() * sizeof(XomTypeEntry));

    // The GUID/SCHM block, then "STRS" and the two counts.
    uint8_t block[32 + 12] = { 'G', 'U', 'I', 'D' };
    // Without a raw 32-byte block, this writes "GUID", then "SCHM" at 16 and the value 1 at 20.
    if (model.rawSchm.size() == 32) {
        std::memcpy(block, model.rawSchm.data(), 32);
    } else {
        std::memcpy(block + 16, "SCHM", 4);
        putU32(block, 20, 1);
    }
    std::memcpy(block + 32, "STRS", 4);
    // The raw table is written back byte for byte only when both of its parts are there. Otherwise
    // offsets are rebuilt from the strings: "ab" and "" give offsets 0 and 3 and a data size of 4.
    const bool rawTable = !model.rawOffsets.empty() && !model.rawStrs.empty();
    std::vector<uint8_t> offsets;
    uint64_t dataSize = 0;
    if (rawTable) {
        offsets.reserve(4 * model.rawOffsets.size());
        for (uint32_t off : model.rawOffsets)
            writeU32(offsets, off);
        dataSize = model.rawStrs.size();
    } else {
        offsets.reserve(4 * model.strings.size());
        for (const std::string &s : model.strings) {
            writeU32(offsets, static_cast<uint32_t>(dataSize));
            dataSize += s.size() + 1;
        }
    }
    putU32(block, 36, static_cast<uint32_t>(offsets.size() / 4));
    putU32(block, 40, static_cast<uint32_t>(dataSize));
    sink.put(block, sizeof block);
    sink.put(offsets.data(), offsets.size());
    if (rawTable) {
        sink.put(model.rawStrs.data(), model.rawStrs.size());
        return;
    }
    for (const std::string &s : model.strings)
        sink.put(reinterpret_cast<const uint8_t *>(s.c_str()), s.size() + 1);
}

// Hands the whole file to the sink in order.
void emitBytes(const XomFile &model, ByteSink &sink, uint64_t S)
{
    emitHead(model, sink, S);
    RunJoiner<ByteSink> runs(sink);
    size_t cursor = 1;
    for (const XomTypeEntry &t : model.types) {
        for (int32_t j = 0; j < t.count && cursor < model.containers.size(); ++j, ++cursor) {
            const XomContainer &ct = model.containers[cursor];
            // A payload whose range leaves the store is written as empty, just as payload() would
            // return it.
            const bool inStore
                = ct.payloadOffset <= model.store.size() && ct.payloadSize <= model.store.size() - ct.payloadOffset;
            const uint8_t *bytes = inStore ? model.store.data() + ct.payloadOffset : nullptr;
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
    if (!model.tail.empty())
        sink.put(model.tail.data(), model.tail.size());
}

} // namespace

bool XomFile::save(const std::string &path, ProgressCallback progress, LogCallback log)
{
    error.clear();
    uint64_t S = 0;
    if (!prepareSave(*this, progress, log, S))
        return false;
    AtomicFile file(path);
    bool written = file.open();
    if (written) {
        FileSink sink(file);
        emitBytes(*this, sink, S);
        // Staged bytes must reach the file before commit; a failed write stops the commit.
        written = sink.flush() && file.commit();
    }
    if (!written) {
        error = cannotWriteText(path, file);
        return false;
    }
    // The stage's answer is ignored here, since the file is already committed.
    reportProgress(progress, 100, "saved");
    return true;
}

bool XomFile::buildBytes(std::vector<uint8_t> &out, const ProgressCallback &progress, const LogCallback &log)
{
    error.clear();
    uint64_t S = 0;
    if (!prepareSave(*this, progress, log, S))
        return false;
    out.clear();
    // Reserves at least 1 MB, and otherwise the exact size emitBytes will append.
    out.reserve(static_cast<size_t>(std::max<uint64_t>(savedSize(*this), 1 << 20)));
    VectorSink sink(out);
    emitBytes(*this, sink, S);
    return true;
}
