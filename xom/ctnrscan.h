#pragma once

// Finding the "CTNR" tags where a reader ends payloads: a window scan in SIMD blocks where the CPU has them, and
// the first tag from a position on. Plain functions and values; any thread.

#include <cstddef>
#include <cstdint>

// Finds the "CTNR" tags of one run of bytes, where a reader ends payloads. It finds the tags of a window of the
// bytes at once and hands them out in turn, so a walk from one payload to the next (most far shorter than a
// block) costs no scan of its own; the window grows while a walk goes on.
class CtnrScanner
{
public:
    // `size` bytes from `data` on may be read.
    CtnrScanner(const uint8_t *bytes, size_t size)
        : data(bytes)
        , limit(size)
    { }
    // First position at or after `from` where "CTNR" stands within the bytes, or their size.
    size_t next(size_t from);
    // More of the same bytes may be read now; what was found stays valid, as the bytes do not change.
    void extend(size_t size) { limit = size; }

private:
    static constexpr size_t firstSpan = 256;
    static constexpr size_t maxSpan = 16384;

    // Finds the tags from `from` on up to a window's span or the last testable position.
    void fill(size_t from);

    const uint8_t *data;
    size_t limit;
    size_t span = firstSpan;
    size_t windowStart = 0;
    size_t windowEnd = 0; // every tag from windowStart up to here is in tags
    size_t count = 0;
    size_t cursor = 0; // tags before it lie before the last position asked for
    // Offsets from windowStart, ascending; tags stand at least four bytes apart, and the block scan may write one
    // entry past the last.
    uint32_t tags[maxSpan / 4 + 2];
};

// First position at or after `from` where "CTNR" stands with four bytes left, or bytes.size():
// where a reader ends a payload.
size_t findCtnr(const uint8_t *data, size_t size, size_t from);
template <typename Bytes> size_t findCtnr(const Bytes &bytes, size_t from)
{
    return findCtnr(bytes.data(), bytes.size(), from);
}
