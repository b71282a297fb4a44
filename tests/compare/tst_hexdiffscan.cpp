/*
 * Checks scanHexDiff against a byte-by-byte reference scan written here, on random inputs and on
 * hand-made ones. The reference and the scanner run on the same two buffers and range, and their
 * blocks, difference counts, truncation flag and progress reports are turned into text and
 * compared. Further cases pin exact block bounds for one difference, progress values over a range
 * above 2 GiB built from one remapped MiB, and report lines whose offsets exceed 4 GiB.
 */
#include "hexdiffreport.h"
#include "hexdiffscan.h"

#include "sparsebuffer.h"

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <QRandomGenerator>
#include <QtTest>

namespace {

// The scan exactly as described: byte by byte, progress at each search start on a multiple of 65536.
HexDiffScan plainScan(
    const QByteArray &a, const QByteArray &b, quint64 scanStart, quint64 scanEnd, int maxBlocks, QList<int> &progress)
{
    HexDiffScan scan;
    quint64 j = scanStart;
    while (j < scanEnd) {
        // Progress is reported only when a search begins on an absolute offset that is a multiple
        // of 65536, never while skipping equal bytes. The value maps the position within the range
        // onto 5..95: j=65536 in [0,262144) gives q=24 and 5+24*90/100=26.
        if ((j & 0xFFFF) == 0) {
            const qint32 d = qint32(scanEnd - scanStart + 1);
            const qint64 q = d > 0 ? qint64(100 * (j - scanStart)) / d : 0;
            progress << int(5 + q * 90 / 100);
        }
        while (j < scanEnd && a[qsizetype(j)] == b[qsizetype(j)])
            ++j;
        if (j >= scanEnd)
            break;
        const quint64 f = j;
        quint64 i = f;
        quint64 last = f;
        qint64 n = 0;
        int run = 0;
        // The block grows until 64 equal bytes follow its last difference. i is left on the 64th
        // equal byte, so the next search resumes there: a lone difference at 100 stops at i=164.
        while (i < scanEnd) {
            if (a[qsizetype(i)] != b[qsizetype(i)]) {
                ++n;
                scan.diffBytes++;
                last = i;
                run = 0;
            } else {
                ++run;
                if (run == 64)
                    break;
            }
            ++i;
        }
        // The block keeps 32 bytes before its first difference and ends 33 past its last, clamped
        // to the range, so a difference at 100 in [0,1000) gives 68..133.
        scan.blocks.append(HexDiffBlock { f >= scanStart + 32 ? f - 32 : scanStart, qMin(last + 33, scanEnd), n });
        // A maxBlocks of zero means no limit. Once the limit is reached, truncated is set whether
        // or not more differences follow.
        if (maxBlocks > 0 && scan.blocks.size() >= maxBlocks) {
            scan.truncated = true;
            break;
        }
        j = i;
    }
    return scan;
}

// Renders a scan as diffBytes, truncated as 0 or 1, and each block as start..end:count, so two
// scans compare as one string and a mismatch prints readably.
QString text(const HexDiffScan &s)
{
    QStringList out;
    for (const HexDiffBlock &b : s.blocks)
        out << QString("%1..%2:%3").arg(b.start).arg(b.end).arg(b.diffCount);
    return QString("%1 %2 [%3]").arg(s.diffBytes).arg(s.truncated).arg(out.join(' '));
}

} // namespace

class TestHexDiffScan : public QObject
{
    Q_OBJECT
private slots:
    void matchesPlainScan_data();
    void matchesPlainScan();
    void progressAtSearchStarts_data();
    void progressAtSearchStarts();
    void blockOfOneDifference();
    void progressBeyond2GiB();
    void reportOffsetsBeyond4GiB();
};

void TestHexDiffScan::matchesPlainScan_data()
{
    QTest::addColumn<quint32>("seed");
    // Forty seeds, each giving a different random buffer pair, range and block cap.
    for (quint32 seed = 1; seed <= 40; ++seed)
        QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
}

void TestHexDiffScan::matchesPlainScan()
{
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    // Sizes around the chunk and progress boundaries; differences alone, in clusters and at both ends.
    const int size = int(rng.bounded(1, 300000));
    QByteArray a(size, '\0');
    for (char &c : a)
        c = char(rng.bounded(4));
    QByteArray b = a;
    // Up to 39 clusters of up to 199 bytes each, cut at the buffer end. About a third of a
    // cluster's bytes are XORed with a non-zero mask, so a byte hit only once always differs.
    const int clusters = int(rng.bounded(0, 40));
    for (int k = 0; k < clusters; ++k) {
        const int at = int(rng.bounded(size));
        const int len = int(rng.bounded(1, 200));
        for (int i = at; i < qMin(size, at + len); ++i)
            if (rng.bounded(3) == 0)
                b[i] = char(b[i] ^ (1 + rng.bounded(255)));
    }
    if (seed % 5 == 0)
        b[size - 1] = char(b[size - 1] ^ 1);
    if (seed % 7 == 0)
        b[0] = char(b[0] ^ 1);
    // Every third seed starts inside the buffer, every fourth ends at a random point in [start,
    // size], and every sixth caps blocks at 1 to 4. Other seeds scan the whole buffer with no cap.
    const quint64 start = seed % 3 == 0 ? rng.bounded(size) : 0;
    const quint64 end = seed % 4 == 0 ? start + rng.bounded(quint32(size - start + 1)) : quint64(size);
    const int maxBlocks = seed % 6 == 0 ? int(rng.bounded(1, 5)) : 0;

    QList<int> expectedProgress;
    const HexDiffScan expected = plainScan(a, b, start, end, maxBlocks, expectedProgress);
    QList<int> progress;
    const HexDiffScan scan
        = scanHexDiff(a.constData(), b.constData(), start, end, maxBlocks, [&progress](int p) { progress << p; });
    QCOMPARE(text(scan), text(expected));
    QCOMPARE(progress, expectedProgress);
}

void TestHexDiffScan::progressAtSearchStarts_data()
{
    // With start 0, d = 262145, so the searches at 0, 65536, 131072 and 196608 give q = 0, 24, 49
    // and 74, and progress 5, 26, 49 and 71.
    QTest::addColumn<quint64>("start");
    QTest::addColumn<QList<int>>("expected");

    // A block closes 64 bytes after its last difference, so differences at 64 before each
    // multiple of 65536 make the next searches start there; random inputs never do that.
    QTest::newRow("whole range, 1 past the end in the divisor") << quint64(0) << QList<int> { 5, 26, 49, 71 };
    // From 30000 the first report waits for the search at 65536: d = 232145 and q = 3553600/232145
    // = 15, giving 5 + 13 = 18.
    QTest::newRow("range from 30000: measured from its start") << quint64(30000) << QList<int> { 18, 43, 68 };
}

void TestHexDiffScan::progressAtSearchStarts()
{
    QFETCH(quint64, start);
    QFETCH(QList<int>, expected);
    const int size = 4 * 65536;
    const QByteArray a(size, 'a');
    QByteArray b = a;
    // Differences at 65472, 131008 and 196544 close their blocks exactly on 65536, 131072 and
    // 196608.
    for (int k = 1; k <= 3; ++k)
        b[k * 65536 - 64] = 'b';
    QList<int> progress;
    const HexDiffScan scan
        = scanHexDiff(a.constData(), b.constData(), start, size, 0, [&progress](int p) { progress << p; });
    QCOMPARE(scan.blocks.size(), 3);
    QCOMPARE(progress, expected);
    QList<int> plainProgress;
    // The reference must give the same lists, so the expected values follow from its formula.
    plainScan(a, b, start, size, 0, plainProgress);
    QCOMPARE(plainProgress, expected);
}

void TestHexDiffScan::blockOfOneDifference()
{
    QByteArray a(1000, 'a');
    QByteArray b = a;
    b[100] = 'b';
    QCOMPARE(text(scanHexDiff(a.constData(), b.constData(), 0, 1000, 0)), QString("1 0 [68..133:1]"));
    // A start of 90 is less than 32 bytes before the difference, so the block begins at 90.
    QCOMPARE(text(scanHexDiff(a.constData(), b.constData(), 90, 1000, 0)), QString("1 0 [90..133:1]"));
    QCOMPARE(text(scanHexDiff(a.constData(), b.constData(), 0, 110, 0)), QString("1 0 [68..110:1]"));
    // The range ends on the differing byte, so nothing within it differs.
    QCOMPARE(text(scanHexDiff(a.constData(), b.constData(), 0, 100, 0)), QString("0 0 []"));
}

// Progress is computed in 64 bits: a scan range above 2 GiB still moves from 5 towards 95 (in 32 bits the span
// turns negative and every report would say 5).
void TestHexDiffScan::progressBeyond2GiB()
{
#ifdef Q_OS_LINUX
    // 2.25 GiB made of one MiB mapped again and again, so that reading it all costs one MiB of memory per side.
    const quint64 period = 1ull << 20;
    const quint64 size = 2304 * period;
    const auto repeated = [&](char mark) -> char * {
        const int fd = memfd_create("scan", 0);
        if (fd < 0 || ftruncate(fd, off_t(period)) != 0)
            return nullptr;
        // A PROT_NONE reservation of the whole 2.25 GiB. The one-MiB memfd is then mapped into it
        // at each MiB with MAP_FIXED and MAP_SHARED, so every copy shares the same pages and one
        // write shows in all of them.
        void *area = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (area == MAP_FAILED)
            return nullptr;
        char *base = static_cast<char *>(area);
        for (quint64 at = 0; at < size; at += period)
            if (mmap(base + at, period, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED)
                return nullptr;
        close(fd);
        // Each block closes 64 bytes behind its difference, so the next search starts on a multiple of 65536.
        base[period - 64] = mark;
        return base;
    };
    // Side a stays all zeros, since the memfd starts zeroed and its mark is 0. Side b differs once
    // per MiB, which gives 2304 blocks and one progress report at each MiB start.
    char *a = repeated(0);
    char *b = repeated(1);
    if (!a || !b)
        QSKIP("cannot map the repeated buffers");
    QList<int> progress;
    const HexDiffScan scan = scanHexDiff(a, b, 0, size, 0, [&progress](int p) { progress << p; });
    munmap(a, size);
    munmap(b, size);
    QCOMPARE(scan.blocks.size(), 2304);
    QCOMPARE(progress.size(), 2304);
    QCOMPARE(progress.first(), 5);
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i] >= progress[i - 1] && progress[i] <= 95);
    QCOMPARE(progress[1152], 49); // half way: 5 + 49 * 90 / 100
    // The last search starts at MiB 2303, where q = 99 and 5 + 99*90/100 = 94.
    QCOMPARE(progress.last(), 94);
#else
    QSKIP("needs memfd");
#endif
}

// Blocks beyond 4 GiB print every digit of their offsets.
void TestHexDiffScan::reportOffsetsBeyond4GiB()
{
#ifdef Q_OS_UNIX
    const quint64 size = 0x130000100ull;
    SparseBuffer a(size);
    SparseBuffer b(size);
    if (!a.isValid() || !b.isValid())
        QSKIP("no address space for 2 x 4.75 GiB");
    // One difference 16 bytes before 0x130000000. Because the range starts at 0x12FFFFF00, the
    // block starts 32 bytes earlier, at 0x12FFFFFD0, as the header line below expects.
    b.data()[0x12FFFFFF0ull] = 1;
    const quint64 from = 0x12FFFFF00ull;
    const HexDiffScan scan = scanHexDiff(a.data(), b.data(), from, size, 0);
    const QByteArray report = hexDiffReport("a", "b", a.bytes(), b.bytes(), 3, from, size, scan);
    const QList<QByteArray> lines = report.split('\n');
    // The scan range prints in decimal and half-open: 0x12FFFFF00 is 5100273408 and 0x130000100 is
    // 5100273920.
    QCOMPARE(lines[6], QByteArray("  scan     = [5100273408..5100273920)"));
    QCOMPARE(lines[8], QByteArray("--- block 1: offset=0x12FFFFFD0 (range 0x12FFFFFD0..0x130000010) diff=1 ---"));
    QVERIFY(lines[9].startsWith("  12FFFFFD0  A: 00 00 "));
    QVERIFY(lines[12].startsWith("  12FFFFFE0  B: 00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 "));
    QVERIFY(lines[13].startsWith("  12FFFFFF0  A: 00 "));
    QVERIFY(lines[14].startsWith("  12FFFFFF0  B: 01 "));
    QVERIFY(lines[lines.size() - 2] == "  RESULT: DIFFERENT");
#else
    QSKIP("needs sparse memory");
#endif
}

QTEST_GUILESS_MAIN(TestHexDiffScan)
#include "tst_hexdiffscan.moc"
