#include "ctnrscan.h"
#include "ctnrscanpath.h"

#include <QTest>

#include <cstring>
#include <random>
#include <vector>

Q_DECLARE_METATYPE(CtnrScanPath)

namespace {

// Scans on the given path while it lives, then on the one before.
class UsingScanPath
{
public:
    explicit UsingScanPath(CtnrScanPath path)
        : before(ctnrScanPath())
        , set(setCtnrScanPath(path))
    { }
    ~UsingScanPath() { setCtnrScanPath(before); }
    UsingScanPath(const UsingScanPath &) = delete;
    UsingScanPath &operator=(const UsingScanPath &) = delete;
    bool isSet() const { return set; }

private:
    CtnrScanPath before;
    bool set;
};

// Up to `maxSize` - 1 bytes of the marker's letters, from "CT" only up to all of "CTNR" and one other, so that
// hits, near misses and block edges come in every position.
std::vector<uint8_t> markerLetters(std::mt19937 &rng, unsigned maxSize)
{
    const char letters[] = "CTNRx";
    std::vector<uint8_t> bytes(rng() % maxSize);
    const unsigned alphabet = 2 + rng() % 4;
    for (uint8_t &b : bytes)
        b = uint8_t(letters[rng() % alphabet]);
    return bytes;
}

// The reference: the first "CTNR" at or after `from` among the first `limit` bytes, tested byte by byte.
size_t plainScan(const std::vector<uint8_t> &bytes, size_t limit, size_t from)
{
    for (size_t p = from; p + 4 <= limit; ++p)
        if (std::memcmp(bytes.data() + p, "CTNR", 4) == 0)
            return p;
    return limit;
}

const char *pathName(CtnrScanPath path)
{
    switch (path) {
    case CtnrScanPath::Plain:
        return "plain";
    case CtnrScanPath::Sse2:
        return "SSE2";
    case CtnrScanPath::Avx2:
        return "AVX2";
    }
    return "?";
}

} // namespace

class TestCtnrScan : public QObject
{
    Q_OBJECT

private slots:
    void scanPaths();
    void scanMatchesPlainScan_data();
    void scanMatchesPlainScan();
    void scannerWalkMatchesPlainScan_data();
    void scannerWalkMatchesPlainScan();

private:
    // One row per scan path this machine can run.
    void addPathRows();
};

void TestCtnrScan::addPathRows()
{
    QTest::addColumn<CtnrScanPath>("path");
    for (CtnrScanPath path : ctnrScanPaths())
        QTest::newRow(pathName(path)) << path;
}

// Every scan starts on the fastest path there is; a path the machine cannot run is refused and changes nothing.
void TestCtnrScan::scanPaths()
{
    const std::vector<CtnrScanPath> paths = ctnrScanPaths();
    QVERIFY(!paths.empty());
    QCOMPARE(paths.front(), CtnrScanPath::Plain);
    QCOMPARE(ctnrScanPath(), paths.back());
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
    QVERIFY(paths.size() >= 2);
    QCOMPARE(paths[1], CtnrScanPath::Sse2);
#endif
    if (paths.back() != CtnrScanPath::Avx2) {
        QVERIFY(!setCtnrScanPath(CtnrScanPath::Avx2));
        QCOMPARE(ctnrScanPath(), paths.back());
    }
}

void TestCtnrScan::scanMatchesPlainScan_data()
{
    addPathRows();
}

// The block-wise scan against a byte-by-byte one, from every position of texts made of the marker's letters.
void TestCtnrScan::scanMatchesPlainScan()
{
    QFETCH(CtnrScanPath, path);
    const UsingScanPath scanning(path);
    QVERIFY(scanning.isSet());
    std::mt19937 rng(17);
    for (int round = 0; round < 400; ++round) {
        const std::vector<uint8_t> bytes = markerLetters(rng, 300);
        for (size_t from = 0; from <= bytes.size() + 1; ++from)
            QCOMPARE(findCtnr(bytes, from), plainScan(bytes, bytes.size(), from));
    }
}

void TestCtnrScan::scannerWalkMatchesPlainScan_data()
{
    addPathRows();
}

// One scanner walked through the bytes as a reader walks from payload to payload, while more of them become readable
// now and then, against a byte-by-byte scan of what is readable at each step.
void TestCtnrScan::scannerWalkMatchesPlainScan()
{
    QFETCH(CtnrScanPath, path);
    const UsingScanPath scanning(path);
    QVERIFY(scanning.isSet());
    std::mt19937 rng(1217);
    for (int round = 0; round < 300; ++round) {
        const std::vector<uint8_t> bytes = markerLetters(rng, 600);
        size_t limit = std::min<size_t>(bytes.size(), rng() % 200);
        CtnrScanner scan(bytes.data(), limit);
        size_t from = 0;
        while (from <= bytes.size()) {
            const size_t hit = scan.next(from);
            QCOMPARE(hit, plainScan(bytes, limit, from));
            if (hit == limit && limit < bytes.size()) {
                // As a reader does at a chunk's end: retest the positions whose four bytes were not all there.
                limit = std::min<size_t>(bytes.size(), limit + 1 + rng() % 150);
                scan.extend(limit);
                from = std::max(from, hit >= 3 ? hit - 3 : 0);
                continue;
            }
            // Mostly forward by a header or less, sometimes back behind the last start, now and then far ahead.
            const unsigned step = rng() % 16;
            if (step < 11)
                from = hit + step % 8;
            else if (step < 14)
                from = from >= 1 + step ? from - 1 - step : 0;
            else
                from = hit + 64 + rng() % 100;
        }
    }
}

QTEST_GUILESS_MAIN(TestCtnrScan)
#include "tst_ctnrscan.moc"
