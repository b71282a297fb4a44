/*
 * Checks HexViewMetrics as plain arithmetic, with no widget: the row, visible and top-row counts
 * derived from size and viewport height, the mapping of a pixel to a byte offset, the top row that
 * brings an offset into view, and the range of rows to paint. It also checks the free helpers for
 * highlight membership and for the offset and character texts. metricsFor builds each case with a
 * viewport of whole rows, so every expected value follows from byte counts alone.
 */
#include "hexviewmetrics.h"

#include <QTest>

namespace {

// The default geometry: 18-pixel rows, 8-pixel columns, 16 bytes per row.
HexViewMetrics metricsFor(uint64_t size, int visibleRows = 30)
{
    HexViewMetrics m;
    m.size = size;
    // Half a line more than the rows asked for, so visible() equals visibleRows; with the default
    // of 30 rows that is 30 * 18 + 9 = 549 pixels.
    m.viewportHeight = visibleRows * m.lineHeight + m.lineHeight / 2;
    return m;
}

} // namespace

class TestHexViewMetrics : public QObject
{
    Q_OBJECT

private slots:
    void derivedValues_data();
    void derivedValues();
    void offsetAt_data();
    void offsetAt();
    void topRowFor_data();
    void topRowFor();
    void paintedRows();
    void highlightRange();
    void texts();
};

void TestHexViewMetrics::derivedValues_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<int>("viewportHeight");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("visible");
    QTest::addColumn<int>("maxTop");

    // Empty data has no rows, yet 100 pixels still hold 5 whole 18-pixel lines.
    QTest::newRow("empty") << quint64(0) << 100 << 0 << 5 << 0;
    QTest::newRow("20 bytes") << quint64(20) << 100 << 2 << 5 << 0;
    QTest::newRow("one full row") << quint64(16) << 100 << 1 << 5 << 0;
    // 5 pixels are less than one line, but visible stays at 1; 160 bytes are 10 rows, so maxTop is
    // 9.
    QTest::newRow("tiny viewport") << quint64(160) << 5 << 10 << 1 << 9;
    // 104857600 / 16 = 6553600 rows, and 540 / 18 = 30 visible, so maxTop is 6553570.
    QTest::newRow("100 MB") << quint64(100) * 1024 * 1024 << 540 << 6553600 << 30 << 6553570;
    // 2^40 / 16 = 2^36 rows do not fit an int, so rows saturates at INT_MAX.
    QTest::newRow("rows above int") << (quint64(1) << 40) << 540 << INT_MAX << 30 << INT_MAX - 30;
}

void TestHexViewMetrics::derivedValues()
{
    QFETCH(quint64, size);
    QFETCH(int, viewportHeight);
    QFETCH(int, rows);
    QFETCH(int, visible);
    QFETCH(int, maxTop);
    HexViewMetrics m;
    m.size = size;
    m.viewportHeight = viewportHeight;
    QCOMPARE(m.rows(), rows);
    QCOMPARE(m.visible(), visible);
    QCOMPARE(m.maxTop(), maxTop);
    // With 8-pixel characters, hexX is 88 and asciiX is 480.
    QCOMPARE(m.hexX(), qreal(8 + 10 * 8));
    QCOMPARE(m.asciiX(), qreal(88 + 49 * 8));
}

void TestHexViewMetrics::offsetAt_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<int>("topRow");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<quint64>("offset");

    const HexViewMetrics m;
    const int hexX = int(m.hexX());
    const int asciiX = int(m.asciiX());
    // y = 59 falls inside row index 3, which spans pixels 54 to 71.
    const int row4 = 3 * m.lineHeight + 5;
    QTest::newRow("no data") << quint64(0) << 0 << 200 << 40 << quint64(0);
    QTest::newRow("fourth character of row 4") << quint64(200) << 0 << asciiX + 3 * 8 + 3 << row4 << quint64(51);
    QTest::newRow("right of the characters") << quint64(200) << 0 << asciiX + 16 * 8 + 2 << row4 << quint64(48);
    QTest::newRow("offset column") << quint64(200) << 0 << 10 << row4 << quint64(48);
    QTest::newRow("blank before characters") << quint64(200) << 0 << asciiX - 3 << row4 << quint64(48);
    // Hex pairs are 24 pixels wide, so x = 5 * 24 + 1 lands in pair 5: 48 + 5 = 53.
    QTest::newRow("hex pair 5") << quint64(200) << 0 << hexX + 5 * 24 + 1 << row4 << quint64(53);
    // 20 pixels into the pair is the blank after its two digits, which still counts for pair 5.
    QTest::newRow("blank behind hex pair 5") << quint64(200) << 0 << hexX + 5 * 24 + 20 << row4 << quint64(53);
    // Far below the data, the offset clamps to the last byte, 99.
    QTest::newRow("below the last row") << quint64(100) << 0 << hexX + 1 << 40 * m.lineHeight << quint64(99);
    // With topRow 10, y = 1 is row 10, so the offset is 160.
    QTest::newRow("scrolled") << quint64(1000) << 10 << hexX + 1 << 1 << quint64(160);
    // A point above the view gives offset 0, even though x lies in pair 1.
    QTest::newRow("above the view") << quint64(1000) << 0 << hexX + 30 << -40 << quint64(0);
}

void TestHexViewMetrics::offsetAt()
{
    QFETCH(quint64, size);
    QFETCH(int, topRow);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(quint64, offset);
    QCOMPARE(metricsFor(size).offsetAt(topRow, x, y), offset);
}

void TestHexViewMetrics::topRowFor_data()
{
    QTest::addColumn<quint64>("size");
    QTest::addColumn<int>("topRow");
    QTest::addColumn<quint64>("offset");
    QTest::addColumn<int>("expected");

    // 1000 / 16 is row 62, and top 52 puts it 10 rows, a third of 30, down.
    QTest::newRow("row 62 a third down") << quint64(100000) << 0 << quint64(1000) << 52;
    QTest::newRow("already in view") << quint64(100000) << 52 << quint64(1300) << 52;
    // Row 81 is 52 + 29, the last visible row, so the view does not move.
    QTest::newRow("last row in view") << quint64(100000) << 52 << quint64(81 * 16) << 52;
    // Row 82 lies just below the view and scrolls to 82 - 10 = 72.
    QTest::newRow("first row below") << quint64(100000) << 52 << quint64(82 * 16) << 72;
    // Row 1 would need top -9, which clamps to 0.
    QTest::newRow("above the view") << quint64(100000) << 52 << quint64(16) << 0;
    // 1600 bytes are 100 rows, so maxTop is 70; row 99 would want 89.
    QTest::newRow("near the end") << quint64(1600) << 0 << quint64(1590) << 70;
    QTest::newRow("beyond the data") << quint64(1600) << 0 << quint64(1) << 0;
    // An offset past the end acts like the last row and yields maxTop.
    QTest::newRow("offset past the end") << quint64(1600) << 0 << quint64(999999) << 70;
}

void TestHexViewMetrics::topRowFor()
{
    QFETCH(quint64, size);
    QFETCH(int, topRow);
    QFETCH(quint64, offset);
    QFETCH(int, expected);
    QCOMPARE(metricsFor(size).topRowFor(topRow, offset), expected);
}

void TestHexViewMetrics::paintedRows()
{
    using Range = std::pair<int, int>;
    // Each pair is a first row and an end row, end exclusive.
    QCOMPARE(metricsFor(0).paintedRows(0), Range(0, 0));
    QCOMPARE(metricsFor(20).paintedRows(0), Range(0, 2));
    QCOMPARE(metricsFor(100000).paintedRows(52), Range(52, 82));
    QCOMPARE(metricsFor(1600).paintedRows(99), Range(99, 100));
    // A top of 500 clamps to the last row, 99, not to maxTop 70.
    QCOMPARE(metricsFor(1600).paintedRows(500), Range(99, 100));
    QCOMPARE(metricsFor(1600).paintedRows(-3), Range(0, 30));
}

void TestHexViewMetrics::highlightRange()
{
    // A zero length covers nothing.
    QVERIFY(!hexByteHighlighted(5, 5, 0));
    QVERIFY(!hexByteHighlighted(4, 5, 2));
    QVERIFY(hexByteHighlighted(5, 5, 2));
    QVERIFY(hexByteHighlighted(6, 5, 2));
    // The range is half-open: start 5 with length 2 covers only 5 and 6.
    QVERIFY(!hexByteHighlighted(7, 5, 2));
    // A range whose end would pass 2^64 covers up to the last offset without wrapping to 0.
    QVERIFY(!hexByteHighlighted(0, ~0ull - 1, 10));
    QVERIFY(hexByteHighlighted(~0ull, ~0ull - 1, 10));
}

void TestHexViewMetrics::texts()
{
    // Eight uppercase hex digits followed by a colon.
    QCOMPARE(hexRowOffsetText(0), QStringLiteral("00000000:"));
    QCOMPARE(hexRowOffsetText(16), QStringLiteral("00000010:"));
    QCOMPARE(hexRowOffsetText(0xABCDEF0), QStringLiteral("0ABCDEF0:"));
    QCOMPARE(hexDisplayChar(0x41), QChar('A'));
    QCOMPARE(hexDisplayChar(0x20), QChar(' '));
    QCOMPARE(hexDisplayChar(0x7E), QChar('~'));
    // Only 0x20 to 0x7E show as themselves; every other byte shows as '.'.
    QCOMPARE(hexDisplayChar(0x7F), QChar('.'));
    QCOMPARE(hexDisplayChar(0x80), QChar('.'));
    QCOMPARE(hexDisplayChar(0x1F), QChar('.'));
    QCOMPARE(hexDisplayChar(0x00), QChar('.'));
}

QTEST_GUILESS_MAIN(TestHexViewMetrics)
#include "tst_hexviewmetrics.moc"
