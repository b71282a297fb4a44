#include "ctnrscan.h"
#include "ctnrscanpath.h"

#include <algorithm>
#include <atomic>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define XOM_SCAN_SSE2 1
#ifdef _MSC_VER
#include <intrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <immintrin.h>
#define XOM_SCAN_AVX2 1
#endif
#endif

namespace {

CtnrScanPath fastestPath()
{
#ifdef XOM_SCAN_AVX2
    if (__builtin_cpu_supports("avx2"))
        return CtnrScanPath::Avx2;
#endif
#ifdef XOM_SCAN_SSE2
    return CtnrScanPath::Sse2;
#else
    return CtnrScanPath::Plain;
#endif
}

std::atomic<CtnrScanPath> scanPath { fastestPath() };

#ifdef XOM_SCAN_SSE2
unsigned lowestBit(uint64_t bits)
{
#ifdef _MSC_VER
    unsigned long at;
    _BitScanForward64(&at, bits);
    return static_cast<unsigned>(at);
#else
    return static_cast<unsigned>(__builtin_ctzll(bits));
#endif
}

uint64_t maskOf(__m128i lanes)
{
    return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes)));
}
#endif

#if defined(_MSC_VER)
#define XOM_INLINE __forceinline
#else
#define XOM_INLINE inline __attribute__((always_inline))
#endif

// Appends the positions p of [from, to) where "CTNR" stands, one byte at a time; p + 4 <= the readable size for all.
size_t plainTags(const uint8_t *data, size_t from, size_t to, size_t base, uint32_t *out)
{
    size_t n = 0;
    for (size_t p = from; p < to; ++p)
        if (data[p] == 'C' && data[p + 1] == 'T' && data[p + 2] == 'N' && data[p + 3] == 'R')
            out[n++] = static_cast<uint32_t>(p - base);
    return n;
}

} // namespace

#ifdef XOM_SCAN_SSE2
namespace {

// Positions p of the 64 from `at` on where 'C' stands at p and 'R' at p+3, as bits (bit i for at+i); reads 67 bytes.
// Testing the first and fourth letters at once leaves about one candidate in 65,536 in arbitrary data, where a search
// for 'C' alone stops every 256 bytes.
XOM_INLINE uint64_t ctnrCandidatesSse2(const uint8_t *at)
{
    const __m128i c = _mm_set1_epi8('C');
    const __m128i r = _mm_set1_epi8('R');
    __m128i hits[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * k));
        const __m128i fourth = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * k + 3));
        hits[k] = _mm_and_si128(_mm_cmpeq_epi8(first, c), _mm_cmpeq_epi8(fourth, r));
    }
    const __m128i any = _mm_or_si128(_mm_or_si128(hits[0], hits[1]), _mm_or_si128(hits[2], hits[3]));
    if (_mm_movemask_epi8(any) == 0)
        return 0;
    return maskOf(hits[0]) | (maskOf(hits[1]) << 16) | (maskOf(hits[2]) << 32) | (maskOf(hits[3]) << 48);
}

// Appends the tag positions of `blocks` blocks of 64 from `from` on (67 bytes readable per block), as offsets from
// `base`. Most blocks hold no candidate and cost the test alone; a candidate's middle letters are checked
// without a branch, as nearly every candidate is a tag.
template <uint64_t (*candidates)(const uint8_t *)>
XOM_INLINE size_t blockTags(const uint8_t *data, size_t from, size_t blocks, size_t base, uint32_t *out)
{
    size_t n = 0;
    for (size_t k = 0; k < blocks; ++k) {
        const size_t block = from + 64 * k;
        uint64_t bits = candidates(data + block);
        while (bits != 0) {
            const size_t q = block + lowestBit(bits);
            out[n] = static_cast<uint32_t>(q - base);
            n += static_cast<size_t>((data[q + 1] == 'T') & (data[q + 2] == 'N'));
            bits &= bits - 1;
        }
    }
    return n;
}

size_t blockTagsSse2(const uint8_t *data, size_t from, size_t blocks, size_t base, uint32_t *out)
{
    return blockTags<ctnrCandidatesSse2>(data, from, blocks, base, out);
}

#ifdef XOM_SCAN_AVX2
// The same test in two 32-byte halves; the scan is most of a load's own work, and this halves its instructions.
__attribute__((target("avx2"))) inline uint64_t ctnrCandidatesAvx2(const uint8_t *at)
{
    const __m256i c = _mm256_set1_epi8('C');
    const __m256i r = _mm256_set1_epi8('R');
    const __m256i low
        = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at)), c),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 3)), r));
    const __m256i high
        = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32)), c),
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 35)), r));
    if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high)))
        return 0;
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(low)))
        | (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32);
}

// Compiled for AVX2 as a whole, so that the block test is inlined into the loop.
__attribute__((target("avx2"))) size_t blockTagsAvx2(
    const uint8_t *data, size_t from, size_t blocks, size_t base, uint32_t *out)
{
    return blockTags<ctnrCandidatesAvx2>(data, from, blocks, base, out);
}
#endif

size_t blockTagsOf(
    [[maybe_unused]] CtnrScanPath path, const uint8_t *data, size_t from, size_t blocks, size_t base, uint32_t *out)
{
#ifdef XOM_SCAN_AVX2
    if (path == CtnrScanPath::Avx2)
        return blockTagsAvx2(data, from, blocks, base, out);
#endif
    return blockTagsSse2(data, from, blocks, base, out);
}

} // namespace
#endif

void CtnrScanner::fill(size_t from)
{
    // Positions whose four bytes are all readable.
    const size_t testable = limit >= 4 ? limit - 3 : 0;
    const size_t end = from < testable ? from + std::min(span, testable - from) : from;
    windowStart = from;
    windowEnd = end;
    cursor = 0;
    count = 0;
    size_t p = from;
#ifdef XOM_SCAN_SSE2
    const CtnrScanPath path = scanPath.load(std::memory_order_relaxed);
    if (path != CtnrScanPath::Plain) {
        // A block reads 67 bytes: its 64 positions and the three bytes behind the last.
        const size_t blocks = (end - from) / 64;
        count = blockTagsOf(path, data, from, blocks, from, tags);
        p += 64 * blocks;
    }
#endif
    count += plainTags(data, p, end, from, tags + count);
    // A walk that goes on past this window is a reader's: the next window is larger.
    span = std::min(span * 2, maxSpan);
}

size_t CtnrScanner::next(size_t from)
{
    if (from < windowStart || from > windowEnd)
        fill(from);
    for (;;) {
        const size_t at = from - windowStart;
        if (cursor > 0 && tags[cursor - 1] >= at)
            cursor = static_cast<size_t>(std::lower_bound(tags, tags + cursor, static_cast<uint32_t>(at)) - tags);
        while (cursor < count && tags[cursor] < at)
            ++cursor;
        if (cursor < count)
            return windowStart + tags[cursor];
        const size_t testable = limit >= 4 ? limit - 3 : 0;
        if (windowEnd >= testable)
            return limit;
        // Nothing from `from` on in this window: the first tag is at or after its end.
        from = std::max(from, windowEnd);
        fill(from);
    }
}

size_t findCtnr(const uint8_t *data, size_t size, size_t from)
{
    return CtnrScanner(data, size).next(from);
}

std::vector<CtnrScanPath> ctnrScanPaths()
{
    std::vector<CtnrScanPath> paths { CtnrScanPath::Plain };
#ifdef XOM_SCAN_SSE2
    paths.push_back(CtnrScanPath::Sse2);
#endif
    if (fastestPath() == CtnrScanPath::Avx2)
        paths.push_back(CtnrScanPath::Avx2);
    return paths;
}

bool setCtnrScanPath(CtnrScanPath path)
{
    const std::vector<CtnrScanPath> paths = ctnrScanPaths();
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
        return false;
    scanPath.store(path, std::memory_order_relaxed);
    return true;
}

CtnrScanPath ctnrScanPath()
{
    return scanPath.load(std::memory_order_relaxed);
}
