#include "hexdiffscan.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr quint64 skipChunk = 4096;

quint64 load64(const unsigned char *p)
{
    quint64 v;
    std::memcpy(&v, p, 8);
    return qFromLittleEndian(v);
}

// The first position at or after j below end where a and b differ, or end. Long equal stretches go through
// memcmp in chunks; the chunk that differs is searched a word at a time.
quint64 skipEqual(const unsigned char *a, const unsigned char *b, quint64 j, quint64 end)
{
    while (end - j >= skipChunk && std::memcmp(a + j, b + j, skipChunk) == 0)
        j += skipChunk;
    while (end - j >= 8) {
        const quint64 x = load64(a + j) ^ load64(b + j);
        if (x)
            return j + quint64(__builtin_ctzll(x) / 8);
        j += 8;
    }
    while (j < end && a[j] == b[j])
        ++j;
    return j;
}

} // namespace

HexDiffScan scanHexDiff(const char *a, const char *b, quint64 scanStart, quint64 scanEnd, int maxBlocks,
    const std::function<void(int)> &progress)
{
    HexDiffScan scan;
    const auto *ua = reinterpret_cast<const unsigned char *>(a);
    const auto *ub = reinterpret_cast<const unsigned char *>(b);
    // Computed in 64 bits so that ranges beyond 2 GiB still report 5..95.
    const qint64 span = qint64(scanEnd - scanStart + 1);
    quint64 j = scanStart;
    while (j < scanEnd) {
        if ((j & 0xFFFF) == 0 && progress) {
            const qint64 q = span > 0 ? qint64(100 * (j - scanStart)) / span : 0;
            progress(int(5 + q * 90 / 100));
        }
        j = skipEqual(ua, ub, j, scanEnd);
        if (j >= scanEnd)
            break;
        const quint64 first = j;
        quint64 i = first;
        quint64 last = first;
        qint64 n = 0;
        int run = 0;
        while (i < scanEnd) {
            if (ua[i] != ub[i]) {
                ++n;
                last = i;
                run = 0;
            } else if (++run == hexDiffCloseRun) {
                break;
            }
            ++i;
        }
        scan.diffBytes += quint64(n);
        const quint64 start = first >= scanStart + hexDiffContext ? first - hexDiffContext : scanStart;
        scan.blocks.append(HexDiffBlock { start, qMin(last + hexDiffContext + 1, scanEnd), n });
        if (maxBlocks > 0 && scan.blocks.size() >= maxBlocks) {
            scan.truncated = true;
            break;
        }
        j = i;
    }
    return scan;
}
