/*
 * Tests a hex comparison view and the free functions that lay a comparison out: blocks of
 * differing bytes, the shown window, the hex listing, byte previews, cell positions, highlight
 * plans, the summary HTML and proportional scrolling. Helpers build seeded or patterned byte
 * arrays and read the view back through its named children (summaryLabel, blockTree, paneA,
 * paneB). Many tests compare that read-back with a reference built directly from the free
 * functions. setData returns before the layout is finished, so each test calls laidOut before it
 * inspects a view. BeforeFirstHandOver lets a test act at the moment a finished layout is about to
 * reach the view.
 */
#include "diffpane.h"
#include "hexdifflayout.h"
#include "hexdiffview.h"
#include "scrollsync.h"

#include "failingallocations.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QFontDatabase>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>

namespace {

// Byte k is k * 7 + 3 truncated to a char, so neighbouring bytes differ and the data is the same
// on every run.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int k = 0; k < size; ++k)
        data[k] = char(k * 7 + 3);
    return data;
}

// Each listed byte is replaced by its bitwise complement, which always differs from the original.
// A position listed twice is flipped back and so does not differ.
QByteArray flipped(QByteArray data, const QList<int> &positions)
{
    for (int p : positions)
        data[p] = char(~data[p]);
    return data;
}

// Renders each block as a half-open range "[start, end)" followed by its count of differing bytes,
// so whole lists can be compared in one QCOMPARE.
QStringList blockTexts(const QList<HexDiffBlock> &blocks)
{
    QStringList out;
    for (const HexDiffBlock &b : blocks)
        out << QStringLiteral("[%1, %2) %3").arg(b.start).arg(b.end).arg(b.diffCount);
    return out;
}

// Waits until the view shows the comparison it was given last.
bool laidOut(const HexDiffView &view)
{
    // qWaitFor keeps the event loop running until the view stops preparing, or for at most 30 s,
    // and returns false on timeout. A view that was never given data counts as laid out at once,
    // as the clearing case of laterDataStartsFresh relies on.
    return QTest::qWaitFor([&] { return !view.isPreparing(); }, 30000);
}

// A difference every 49 bytes makes a block each: 60,000 of them.
constexpr int blockEvery49Bytes = 49 * 60000;

// Flips bytes 20, 69, 118 and so on. The 48 equal bytes between neighbours are more than the 31
// that keep a block open, so each flip makes its own block. The last flip is at 20 + 49 * 59999 =
// 2,939,971, which is below blockEvery49Bytes, giving 60,000 blocks.
QByteArray oneBlockEvery49Bytes(QByteArray data)
{
    for (qsizetype p = 20; p < data.size(); p += 49)
        data[p] = char(~data[p]);
    return data;
}

// Seeded random bytes.
QByteArray randomBytes(int size, quint32 seed)
{
    // The same seed always yields the same bytes, so the data rows built from it can be
    // reproduced.
    QRandomGenerator rng(seed);
    QByteArray data(size, '\0');
    for (char &byte : data)
        byte = char(rng.bounded(256));
    return data;
}

// `count` different seeded positions below `size`, some of them in runs of neighbours.
QList<int> scattered(int size, int count, quint32 seed)
{
    QRandomGenerator rng(seed);
    QSet<int> positions;
    // Each draw adds a run of 1 to 4 neighbours, cut at `size`, and QSet drops repeats. The result
    // can overshoot `count` by up to 3. A count above `size` stops at `size`; for example size 10
    // with count 20 gives all ten positions.
    while (positions.size() < count && positions.size() < size) {
        const int at = int(rng.bounded(size));
        for (int k = 0, run = int(rng.bounded(4)) + 1; k < run && at + k < size; ++k)
            positions.insert(at + k);
    }
    // The positions are sorted ascending because QSet iteration order is unspecified.
    QList<int> sorted(positions.begin(), positions.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

template <typename T> T *child(const HexDiffView &view, const char *name)
{
    // qFatal aborts the whole run when no child has that object name, so renaming a child in the
    // view breaks these tests loudly rather than silently.
    T *found = view.findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no child %s", name);
    return found;
}

QString summaryText(const HexDiffView &view)
{
    return child<QLabel>(view, "summaryLabel")->text();
}

// The pane's lines, each followed by a line feed, as the listing text writes them.
QString paneText(const HexDiffView &view, const char *name)
{
    QString text;
    // A pane without a source yields an empty string. Otherwise every line ends in a line feed,
    // including the last, which matches what hexListingText returns.
    if (const DiffPaneSource *source = child<DiffPane>(view, name)->source()) {
        for (qsizetype line = 0; line < source->lineCount(); ++line)
            text += source->lineText(line) + QLatin1Char('\n');
    }
    return text;
}

// A pane's marks as "start-end colour", in positions of the text paneText gives, in painting order.
QStringList paneMarks(const HexDiffView &view, const char *name)
{
    QStringList out;
    const DiffPaneSource *source = child<DiffPane>(view, name)->source();
    if (!source)
        return out;
    // lineStart is the document offset of the current line's first character, which turns each
    // mark's in-line columns into offsets into the paneText string.
    qint64 lineStart = 0;
    QList<DiffPaneMark> marks;
    for (qsizetype line = 0; line < source->lineCount(); ++line) {
        // The list is cleared for each line, so only this line's marks are read whether lineMarks
        // appends to the list or replaces it.
        marks.clear();
        source->lineMarks(line, marks);
        for (const DiffPaneMark &mark : marks)
            out << QStringLiteral("%1-%2 %3%4")
                       .arg(lineStart + mark.start)
                       .arg(lineStart + mark.end)
                       .arg(mark.background.name(QColor::HexRgb).toUpper(), mark.bold ? " bold" : "");
        // The +1 accounts for the line feed paneText adds after each line.
        lineStart += source->lineText(line).size() + 1;
    }
    return out;
}

// The selections a listing of `textLength` characters gets by the plan (two digits each, never past the
// text), as a pane paints them: line by line, on each line the single marks below the block marks.
QStringList referenceMarks(const HexHighlightPlan &plan, qint64 textLength)
{
    // Byte marks are appended before block marks. The stable sort later keeps that order within a
    // row.
    QList<std::pair<qint64, const char *>> marks;
    const auto add = [&](const QList<qint64> &positions, const char *colour) {
        for (const qint64 p : positions) {
            // A mark is kept only when both of its digits lie inside the listing, so positions
            // past the window's text drop out.
            if (p >= 0 && p + 2 <= textLength)
                marks.append({ p, colour });
        }
    };
    add(plan.bytePositions, "#FFCDD2");
    add(plan.blockPositions, "#FFE0B2");
    // Integer division by kHexListingRowPositions gives every position in one listing row the same
    // key. The stable sort therefore groups marks by row, and keeps byte marks ahead of block
    // marks within each row.
    std::stable_sort(marks.begin(), marks.end(), [](const auto &x, const auto &y) {
        return x.first / kHexListingRowPositions < y.first / kHexListingRowPositions;
    });
    QStringList out;
    for (const auto &[p, colour] : marks)
        out << QStringLiteral("%1-%2 %3").arg(p).arg(p + 2).arg(QLatin1String(colour));
    return out;
}

// What a user meets in a pane: its text and marks, where it is scrolled and what is selected.
QString paneState(const HexDiffView &view, const char *name)
{
    // The parts are joined into lines so that callers can split them and QCOMPARE reports the
    // first part that differs.
    const DiffPane *pane = child<DiffPane>(view, name);
    return QStringList { QStringLiteral("source %1").arg(pane->source() != nullptr), paneText(view, name),
        paneMarks(view, name).join(QLatin1Char(',')),
        QStringLiteral("scroll %1/%2 %3/%4")
            .arg(pane->verticalScrollBar()->value())
            .arg(pane->verticalScrollBar()->maximum())
            .arg(pane->horizontalScrollBar()->value())
            .arg(pane->horizontalScrollBar()->maximum()),
        QStringLiteral("cursor %1:%2, selection %3")
            .arg(pane->cursorPosition().line)
            .arg(pane->cursorPosition().column)
            .arg(pane->selectedText()) }
        .join(QLatin1Char('\n'));
}

// Each row's visible columns are joined with '|', and the block start stored under Qt::UserRole is
// appended as the last field.
QStringList treeRows(const HexDiffView &view)
{
    QStringList out;
    const QTreeWidget *tree = child<QTreeWidget>(view, "blockTree");
    for (int k = 0; k < tree->topLevelItemCount(); ++k) {
        const QTreeWidgetItem *item = tree->topLevelItem(k);
        QStringList columns;
        for (int c = 0; c < tree->columnCount(); ++c)
            columns << item->text(c);
        columns << QString::number(item->data(0, Qt::UserRole).value<quint64>());
        out << columns.join(QLatin1Char('|'));
    }
    return out;
}

// Builds the rows the tree should show: a 1-based number, the offset text, the length, the
// difference count, previews of A and B over the block, and the raw start that treeRows reads from
// the user role.
QStringList referenceRows(const QList<HexDiffBlock> &blocks, const QByteArray &a, const QByteArray &b)
{
    QStringList out;
    for (qsizetype k = 0; k < blocks.size(); ++k) {
        const HexDiffBlock &block = blocks.at(k);
        const quint64 length = block.end - block.start;
        out << QStringList { QString::number(k + 1), hexBlockOffsetText(block.start), QString::number(length),
            QString::number(block.diffCount), bytesPreview(a, block.start, length),
            bytesPreview(b, block.start, length), QString::number(block.start) }
                   .join(QLatin1Char('|'));
    }
    return out;
}

// Runs an action when the first queued call reaches the view, that is just before the view is handed
// the comparison it asked for earlier.
class BeforeFirstHandOver final : public QObject
{
public:
    explicit BeforeFirstHandOver(std::function<void()> action)
        : action(std::move(action))
    { }
    // True once the action has run.
    bool done() const { return !action; }

protected:
    // Watches the view for QEvent::MetaCall, the event a queued invocation arrives as, and runs
    // the action on the first one only. The test then observes the view just before the layout
    // result it asked for is delivered.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MetaCall && action) {
            // The action is moved into a local and then explicitly set to null before it runs, so
            // done() holds and a nested event loop inside the action cannot run it again.
            const std::function<void()> run = std::move(action);
            action = nullptr;
            run();
        }
        // The base filter does not consume the event, so the queued call is still delivered after
        // the action has run.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action;
};

} // namespace

// QTEST_MAIN runs each private slot as a test. A slot named x_data supplies rows that x fetches
// with QFETCH.
class TestHexDiffView : public QObject
{
    Q_OBJECT

private slots:
    void blocks_data();
    void blocks();
    void listingAndPreview();
    void summary_data();
    void summary();
    void summaryKeepsPercentInFileNames();
    void cellPositionsOnTheDocument();
    void allDifferentMarksBytesThenBlocks();
    void blockRows();
    void blockClickCentresBothPanes();
    void blockClickOutsideTheWindow();
    void window_data();
    void window();
    void emptyScanRangeShowsFromItsStart();
    void scrollSync_data();
    void scrollSync();
    void scrollSyncWithoutEcho();
    void clearEmptiesEverything();
    void laterDataStartsFresh();
    void panesFollowTheReference_data();
    void panesFollowTheReference();
    void staleResultIsDropped_data();
    void staleResultIsDropped();
    void manyBlocksArriveInSlices();
    void failedLayoutShowsTheReason();
};

// Each row gives the data size, the positions to flip, the scan range, and the expected blocks as
// blockTexts renders them.
void TestHexDiffView::blocks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("differences");
    QTest::addColumn<quint64>("scanStart");
    QTest::addColumn<quint64>("scanEnd");
    QTest::addColumn<QStringList>("blocks");

    QTest::newRow("identical") << 1000 << QList<int>() << quint64(0) << quint64(1000) << QStringList();
    // A difference at 100 opens its block 16 bytes earlier, at 84, and closes it 16 bytes after
    // the byte, at 117. The difference at 140 gives [124, 157). The 39 equal bytes between them
    // split the two blocks.
    QTest::newRow("100 and 140") << 1000 << QList<int> { 100, 140 } << quint64(0) << quint64(1000)
                                 << QStringList { "[84, 117) 1", "[124, 157) 1" };
    QTest::newRow("100 and 110") << 1000 << QList<int> { 100, 110 } << quint64(0) << quint64(1000)
                                 << QStringList { "[84, 127) 2" };
    // Bytes 101 to 131 are 31 equal bytes. With that gap the blocks merge into [84, 132 + 17),
    // that is [84, 149) with 2 differences.
    QTest::newRow("31 equal bytes keep the block open")
        << 1000 << QList<int> { 100, 132 } << quint64(0) << quint64(1000) << QStringList { "[84, 149) 2" };
    // The context is cut at the data's edges: byte 5 gives 5 − 16 clamped to 0, and 5 + 17 = 22.
    // Byte 999 gives 983 to the end at 1000.
    QTest::newRow("byte 5") << 1000 << QList<int> { 5 } << quint64(0) << quint64(1000) << QStringList { "[0, 22) 1" };
    QTest::newRow("last byte") << 1000 << QList<int> { 999 } << quint64(0) << quint64(1000)
                               << QStringList { "[983, 1000) 1" };
    // Only differences inside the scan range count, and the context is clamped to it. The
    // difference at 10 is ignored, and 505 − 16 = 489 is raised to 500.
    QTest::newRow("scan start bounds the context")
        << 1000 << QList<int> { 10, 505 } << quint64(500) << quint64(600) << QStringList { "[500, 522) 1" };
    QTest::newRow("scan end bounds the context")
        << 1000 << QList<int> { 595, 700 } << quint64(0) << quint64(600) << QStringList { "[579, 600) 1" };
    // An empty scan range yields no blocks even though byte 5 differs.
    QTest::newRow("empty scan range") << 1000 << QList<int> { 5 } << quint64(300) << quint64(300) << QStringList();
}

void TestHexDiffView::blocks()
{
    QFETCH(int, size);
    QFETCH(QList<int>, differences);
    QFETCH(quint64, scanStart);
    QFETCH(quint64, scanEnd);
    QFETCH(QStringList, blocks);

    const QByteArray a = pattern(size);
    // Compares the block list computed from the pattern and its flipped copy with the row's
    // expectation.
    QCOMPARE(blockTexts(hexDiffViewBlocks(a, flipped(a, differences), scanStart, scanEnd)), blocks);
}

void TestHexDiffView::listingAndPreview()
{
    // The explicit length of 20 keeps the literal's control and high bytes as data.
    const QByteArray data = QByteArray("ABCDEFGHIJKLMNOP\x01 ~\x7f", 20);
    // A row is an 8-digit offset, two spaces, two groups of eight bytes with an extra space
    // between, two spaces and the characters between bars. Non-printing bytes (0x01, 0x7F) show as
    // '.'. A short last row is padded so the bars stay in their column.
    QCOMPARE(hexListingText(data, 0, 20),
        QStringLiteral("00000000  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  |ABCDEFGHIJKLMNOP|\n"
                       "00000010  01 20 7E 7F                                       |. ~.|\n"));
    // A listing that starts mid-row labels its first line with that start (0x12) rather than
    // rounding it down to a row boundary.
    QCOMPARE(hexListingText(data, 18, 20),
        QStringLiteral("00000012  7E 7F                                             |~.|\n"));
    QCOMPARE(hexListingText(data, 5, 5), QString());
    // A full row is 78 characters, 79 with its line feed, which is the row stride the cell
    // position formula uses.
    QCOMPARE(hexListingText(data, 0, 16).section(QLatin1Char('\n'), 0, 0).size(), 78);

    // Previews are clipped to the data: 16 + 3 takes three bytes, and 18 + 10 takes the two that
    // remain. A start past the data gives only the ellipsis.
    QCOMPARE(bytesPreview(data, 0, 0), QString());
    QCOMPARE(bytesPreview(data, 16, 3), QStringLiteral("01 20 7E"));
    QCOMPARE(bytesPreview(data, 18, 10), QStringLiteral("7E 7F"));
    QCOMPARE(bytesPreview(data, 100, 40), QStringLiteral("..."));
    // 40 bytes give 32 byte tokens plus " ...", which is 33 space-separated parts. Exactly 32
    // bytes give no ellipsis.
    const QString long32 = bytesPreview(pattern(64), 0, 40);
    QCOMPARE(long32.split(QLatin1Char(' ')).size(), 33);
    QVERIFY(long32.endsWith(QLatin1String(" ...")));
    QCOMPARE(bytesPreview(pattern(64), 0, 32).split(QLatin1Char(' ')).size(), 32);
}

void TestHexDiffView::summary_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<quint64>("scanStart");
    QTest::addColumn<quint64>("scanEnd");
    QTest::addColumn<QString>("html");

    // Only the file name is shown, without its directory, and it is HTML-escaped: "/x/a&b.bin"
    // becomes a&amp;b.bin.
    const QString names = QStringLiteral("<b>A:</b> <code>a&amp;b.bin</code> &mdash; %1 байт &nbsp;|&nbsp; "
                                         "<b>B:</b> <code>other.bin</code> &mdash; %2 байт<br/>");
    QTest::newRow("identical") << pattern(1000) << pattern(1000) << quint64(0) << quint64(1000)
                               << names.arg(1000).arg(1000)
            + "<b>Отличается байт:</b> 0 &nbsp; <b>Блоков:</b> 0 &nbsp; "
              "<span style='color:#0a7d20;'><b>Файлы идентичны.</b></span>";
    // No byte in the common 100 differs, yet the files count as different because B has 10 more
    // bytes, at offsets 100 to 109. The window note shows 0x0..0x64, that is 100.
    QTest::newRow("B longer") << pattern(100) << pattern(110) << quint64(0) << quint64(100)
                              << names.arg(100).arg(110)
            + "<b>Отличается байт:</b> 0 &nbsp; <b>Блоков:</b> 0 &nbsp; "
              "<span style='color:#c0392b;'><b>Файлы различаются.</b></span>"
              "<br/><b>Разница в длине:</b> B длиннее A на 10 байт (offset 100..109)"
              "<br/><i>Показано окно 0x0..0x64 (макс. 2097152 байт).</i>";
    // The difference at 40 (0x28) lies inside the scan range 0x20..0x40, so 1 byte and 1 block are
    // counted. A is 300 − 256 = 44 bytes longer, at offsets 256 to 299.
    QTest::newRow("A longer, part scanned")
        << pattern(300) << flipped(pattern(256), { 40 }) << quint64(0x20) << quint64(0x40)
        << names.arg(300).arg(256)
            + "<b>Отличается байт:</b> 1 &nbsp; <b>Блоков:</b> 1 &nbsp; "
              "<span style='color:#c0392b;'><b>Файлы различаются.</b></span>"
              "<br/><b>Область сканирования:</b> 0x20..0x40"
              "<br/><b>Разница в длине:</b> A длиннее B на 44 байт (offset 256..299)"
              "<br/><i>Показано окно 0x20..0x40 (макс. 2097152 байт).</i>";
    // Two empty inputs read as identical, and no length or window lines are added.
    QTest::newRow("empty data") << QByteArray() << QByteArray() << quint64(0) << quint64(0)
                                << names.arg(0).arg(0)
            + "<b>Отличается байт:</b> 0 &nbsp; <b>Блоков:</b> 0 &nbsp; "
              "<span style='color:#0a7d20;'><b>Файлы идентичны.</b></span>";
}

void TestHexDiffView::summary()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(quint64, scanStart);
    QFETCH(quint64, scanEnd);
    QFETCH(QString, html);

    HexDiffView view;
    // Paths with a directory in either slash style are passed in to check that only the name
    // reaches the summary.
    view.setData(QStringLiteral("/x/a&b.bin"), QStringLiteral("C:/y/other.bin"), a, b, scanStart, scanEnd);
    QVERIFY(laidOut(view));
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("summaryLabel"))->text(), html);
    // hasResult is false only when both inputs are empty.
    QCOMPARE(view.hasResult(), !a.isEmpty() || !b.isEmpty());
}

void TestHexDiffView::cellPositionsOnTheDocument()
{
    // Each byte's two digits sit at row * 79 + 10 + 3c (+1 from c = 8) of the listing.
    const QByteArray a = pattern(200);
    // The positions probe the edges of the layout: 7 and 8 sit on either side of the gap between
    // the two 8-byte groups, 15 and 16 on either side of a row boundary, and 199 is the last byte.
    const QByteArray b = flipped(a, { 0, 7, 8, 15, 16, 170, 199 });
    HexDiffView view;
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, b, 0, 200);
    QVERIFY(laidOut(view));
    const QString textA = paneText(view, "paneA");
    for (int x = 0; x < 200; ++x) {
        const qint64 p = hexCellPosition(quint64(x), 0);
        // For example, byte 170 is row 10 and column 10: 10 * 79 + 10 + 30 + 1 = 831.
        QCOMPARE(p, qint64(x / 16) * 79 + 10 + 3 * (x % 16) + (x % 16 >= 8 ? 1 : 0));
        QCOMPARE(textA.mid(p, 2), QString::number(uchar(a[x]), 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }
    const QString textB = paneText(view, "paneB");
    QStringList digits;
    // With seven differences every mark on B is a two-character byte mark. The digits under the
    // marks, read in painting order, must be B's bytes at the flipped positions.
    for (const QString &mark : paneMarks(view, "paneB")) {
        QVERIFY2(mark.endsWith(QLatin1String(" #FFCDD2")), qPrintable(mark));
        const int start = mark.section(QLatin1Char('-'), 0, 0).toInt();
        QCOMPARE(mark.section(QLatin1Char('-'), 1).section(QLatin1Char(' '), 0, 0).toInt(), start + 2);
        digits << textB.mid(start, 2);
    }
    QStringList expected;
    for (const int x : { 0, 7, 8, 15, 16, 170, 199 })
        expected << QString::number(uchar(b[x]), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    QCOMPARE(digits, expected);
}

void TestHexDiffView::allDifferentMarksBytesThenBlocks()
{
    // Every byte differs over 3 MiB, which is more than the 2 MiB window and gives one block
    // covering everything.
    const int size = 3 * 1024 * 1024;
    const QByteArray a(size, 'a');
    const QByteArray b(size, 'b');
    HexDiffView view;
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, b, 0, quint64(size));
    QVERIFY(laidOut(view));

    const QString html = summaryText(view);
    // The window is cut to 0x200000 bytes, while the counts in the next check still cover the
    // whole 3 MiB.
    QVERIFY(html.endsWith(QStringLiteral("<br/><i>Показано окно 0x0..0x200000 (макс. 2097152 байт).</i>")));
    QVERIFY(html.contains(QStringLiteral("<b>Отличается байт:</b> 3145728 &nbsp; <b>Блоков:</b> 1 &nbsp; ")));
    const DiffPane *paneA = child<DiffPane>(view, "paneA");
    QCOMPARE(paneA->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // The listing holds only the window, 0x200000 / 16 = 131072 lines, with the system fixed-width
    // font.
    QCOMPARE(paneA->source()->lineCount(), 0x200000 / 16);
    QCOMPARE(paneA->source()->widestLine(), 78);
    QCOMPARE(paneA->source()->lineText(0x200000 / 16 - 1),
        QStringLiteral("001FFFF0  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|"));

    for (const char *name : { "paneA", "paneB" }) {
        const QStringList marks = paneMarks(view, name);
        // Single-byte marks stop at 5000, and each of the 131072 rows gets one block mark.
        QCOMPARE(marks.size(), 5000 + 0x200000 / 16);
        // The first row: its 16 bytes, then the block mark over its first byte.
        QCOMPARE(
            marks.at(15), QStringLiteral("%1-%2 #FFCDD2").arg(hexCellPosition(15, 0)).arg(hexCellPosition(15, 0) + 2));
        QCOMPARE(marks.at(16), QStringLiteral("10-12 #FFE0B2"));
        const qint64 last = hexCellPosition(4999, 0);
        QVERIFY(marks.contains(QStringLiteral("%1-%2 #FFCDD2").arg(last).arg(last + 2)));
        const qint64 beyond = hexCellPosition(5000, 0);
        // Byte 4999 is the last one marked singly, and byte 5000 is not marked.
        QVERIFY(!marks.contains(QStringLiteral("%1-%2 #FFCDD2").arg(beyond).arg(beyond + 2)));
        const qint64 lastRow = hexCellPosition(0x200000 - 16, 0);
        // The last mark painted is the block mark on the window's last row.
        QCOMPARE(marks.last(), QStringLiteral("%1-%2 #FFE0B2").arg(lastRow).arg(lastRow + 2));
    }
}

void TestHexDiffView::blockRows()
{
    // A difference at 0x1A3B opens a block at 0x1A2B; a later one lies outside a scan window of 2 MiB.
    const int size = 0x1A3B + 0x200000;
    // Bytes 0x1A3B and 0x1A3C differ. Their block runs from 0x1A3B − 16 = 0x1A2B to 0x1A3C + 17,
    // which is 34 bytes with 2 differences.
    const QByteArray a(size, 'x');
    QByteArray b = a;
    b[0x1A3B] = 'y';
    b[0x1A3C] = 'z';
    // The last byte opens a second block at size − 1 − 16 = 0x201A2A. This is past the 2 MiB
    // window, yet it still gets a row in the tree.
    b[size - 1] = 'y';
    HexDiffView view;
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, b, 0, quint64(size));
    QVERIFY(laidOut(view));
    auto *tree = view.findChild<QTreeWidget *>(QStringLiteral("blockTree"));
    QCOMPARE(tree->topLevelItemCount(), 2);
    const QTreeWidgetItem *first = tree->topLevelItem(0);
    QStringList texts;
    for (int c = 0; c < 6; ++c)
        texts << first->text(c);
    // The columns are the number, the offset in upper case, the length, the count, and the
    // previews of A and B. Each preview stops after 32 bytes with "...", and B's preview shows the
    // 'y' and 'z' at positions 16 and 17 of the block.
    QCOMPARE(texts,
        QStringList({ "1", "0X00001A2B", "34", "2", QString("78 ").repeated(32) + "...",
            QString("78 ").repeated(16) + "79 7A " + QString("78 ").repeated(14) + "..." }));
    // The row stores the block's start as a quint64 under Qt::UserRole.
    QCOMPARE(first->data(0, Qt::UserRole).value<quint64>(), quint64(0x1A2B));
    QCOMPARE(tree->topLevelItem(1)->text(1), QStringLiteral("0X00201A2A"));
}

void TestHexDiffView::blockClickCentresBothPanes()
{
    const int size = 64 * 1024;
    const QByteArray a = pattern(size);
    HexDiffView view;
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The differences at 40016 and 60000 open blocks at 40000 and 59984, both inside the 64 KiB
    // window.
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, flipped(a, { 40016, 60000 }), 0, quint64(size));
    QVERIFY(laidOut(view));
    auto *tree = child<QTreeWidget>(view, "blockTree");
    auto *paneA = child<DiffPane>(view, "paneA");
    auto *paneB = child<DiffPane>(view, "paneB");
    QCOMPARE(tree->topLevelItemCount(), 2);

    const QRect rect = tree->visualItemRect(tree->topLevelItem(0));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    // Centred: the cursor at the start of the block's line, which sits about mid-height in both panes.
    for (DiffPane *pane : { paneA, paneB }) {
        QCOMPARE(pane->cursorPosition(), (DiffPanePosition { 40000 / 16, 0 }));
        const qsizetype shownAt = 40000 / 16 - pane->verticalScrollBar()->value();
        // The block's line must be within one line of half a page from the top of the visible
        // area.
        QVERIFY2(qAbs(shownAt - pane->metrics().linesPerPage() / 2) <= 1, qPrintable(QString::number(shownAt)));
    }
    QCOMPARE(paneA->verticalScrollBar()->value(), paneB->verticalScrollBar()->value());

    // A block outside the window moves nothing.
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, flipped(a, { 100, 60000 }), 0, 1000);
    QVERIFY(laidOut(view));
    // The scan range 0..1000 keeps only the difference at 100, and the range 50000..51000 contains
    // neither difference.
    QCOMPARE(tree->topLevelItemCount(), 1);
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, flipped(a, { 100, 60000 }), 50000, 51000);
    QVERIFY(laidOut(view));
    QCOMPARE(tree->topLevelItemCount(), 0);
}

void TestHexDiffView::blockClickOutsideTheWindow()
{
    // The second block starts right at the window's end: its row would be one past the listing's
    // last line, so only the window test keeps the panes where they are.
    const int size = 0x200000 + 0x100;
    const QByteArray a = pattern(size);
    HexDiffView view;
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The window is cut to 0x200000. Flipping byte 0x200010 opens a block at 0x200010 − 16 =
    // 0x200000, which is exactly the window's end.
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, flipped(a, { 40016, 0x200010 }), 0, quint64(size));
    QVERIFY(laidOut(view));
    auto *tree = child<QTreeWidget>(view, "blockTree");
    auto *paneA = child<DiffPane>(view, "paneA");
    auto *paneB = child<DiffPane>(view, "paneB");
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(tree->topLevelItem(1)->data(0, Qt::UserRole).value<quint64>(), quint64(0x200000));

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)).center());
    QCOMPARE(paneA->cursorPosition().line, 40000 / 16);
    const int scrolledTo = paneA->verticalScrollBar()->value();
    QVERIFY(scrolledTo > 0);
    // The click does make the second row current, but the panes keep the cursor and scroll of the
    // first block.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
    QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
    for (DiffPane *pane : { paneA, paneB }) {
        QCOMPARE(pane->cursorPosition().line, 40000 / 16);
        QCOMPARE(pane->verticalScrollBar()->value(), scrolledTo);
    }
}

void TestHexDiffView::window_data()
{
    QTest::addColumn<quint64>("sizeA");
    QTest::addColumn<quint64>("sizeB");
    QTest::addColumn<quint64>("scanStart");
    QTest::addColumn<quint64>("scanEnd");
    QTest::addColumn<quint64>("start");
    QTest::addColumn<quint64>("end");

    const quint64 mib3 = 3 * 1024 * 1024;
    // Each row gives both sizes and the scan range, then the window expected from hexDiffWindow.
    QTest::newRow("whole") << quint64(1000) << quint64(1000) << quint64(0) << quint64(1000) << quint64(0)
                           << quint64(1000);
    // The end is capped at the shorter file's size: 100, not 110.
    QTest::newRow("scan past the shorter file")
        << quint64(100) << quint64(110) << quint64(0) << quint64(110) << quint64(0) << quint64(100);
    // An empty scan range shows from its start to the end of the common part, here 300 to 1000.
    QTest::newRow("empty scan range inside the data shows from its start")
        << quint64(1000) << quint64(1000) << quint64(300) << quint64(300) << quint64(300) << quint64(1000);
    // From an empty range at 0x10 at most 2 MiB is shown, ending at 0x10 + 0x200000.
    QTest::newRow("empty scan range, at most 2 MiB from its start")
        << mib3 << mib3 << quint64(0x10) << quint64(0x10) << quint64(0x10) << quint64(0x200010);
    // A start beyond the common 1000 bytes is pulled back to 1000, leaving an empty window.
    QTest::newRow("empty scan range at the end of the common part")
        << quint64(1000) << quint64(2000) << quint64(1500) << quint64(1500) << quint64(1000) << quint64(1000);
    // A 3 MiB scan range is cut to its first 0x200000 bytes.
    QTest::newRow("long scan range cut to 2 MiB")
        << mib3 << mib3 << quint64(0) << mib3 << quint64(0) << quint64(0x200000);
}

void TestHexDiffView::window()
{
    QFETCH(quint64, sizeA);
    QFETCH(quint64, sizeB);
    QFETCH(quint64, scanStart);
    QFETCH(quint64, scanEnd);
    QFETCH(quint64, start);
    QFETCH(quint64, end);
    const HexDiffWindow window = hexDiffWindow(sizeA, sizeB, scanStart, scanEnd);
    QCOMPARE(window.start, start);
    QCOMPARE(window.end, end);
}

void TestHexDiffView::emptyScanRangeShowsFromItsStart()
{
    const QByteArray a = pattern(1000);
    HexDiffView view;
    // The difference at 5 lies before the range and 400 after it. With an empty range neither
    // yields a block, yet both panes list 300 to 1000 starting at offset 0x12C.
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, flipped(a, { 5, 400 }), 300, 300);
    QVERIFY(laidOut(view));
    QCOMPARE(child<QTreeWidget>(view, "blockTree")->topLevelItemCount(), 0);
    QCOMPARE(paneText(view, "paneA"), hexListingText(a, 300, 1000));
    QVERIFY(paneText(view, "paneA").startsWith(QLatin1String("0000012C  ")));
    QCOMPARE(paneText(view, "paneB"), hexListingText(flipped(a, { 5, 400 }), 300, 1000));
    // No window note is added to the summary for an empty scan range.
    QVERIFY(!view.findChild<QLabel *>(QStringLiteral("summaryLabel"))->text().contains(QStringLiteral("окно")));
}

void TestHexDiffView::scrollSync_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("fromMaximum");
    QTest::addColumn<int>("toMaximum");
    QTest::addColumn<int>("expected"); // -1: the other pane is left alone

    // The other pane's value is value * toMaximum / fromMaximum, rounded half up. For example 37 *
    // 50 / 100 = 18.5 gives 19, and 1 * 2 / 4 = 0.5 gives 1.
    QTest::newRow("equal maxima") << 37 << 100 << 100 << 37;
    QTest::newRow("half the range") << 37 << 100 << 50 << 19;
    QTest::newRow("twice the range") << 37 << 50 << 100 << 74;
    QTest::newRow("rounds half up") << 1 << 4 << 2 << 1;
    // A moved pane whose maximum is 0 gives no value when the other can scroll. When both maxima
    // are 0 the result is 0.
    QTest::newRow("moved pane cannot scroll") << 0 << 0 << 10 << -1;
    QTest::newRow("both cannot scroll") << 0 << 0 << 0 << 0;
}

void TestHexDiffView::scrollSync()
{
    QFETCH(int, value);
    QFETCH(int, fromMaximum);
    QFETCH(int, toMaximum);
    QFETCH(int, expected);
    // An empty optional is turned into −1 so the row can state that the other pane is left alone.
    QCOMPARE(proportionalScrollValue(value, fromMaximum, toMaximum).value_or(-1), expected);
}

void TestHexDiffView::scrollSyncWithoutEcho()
{
    const QByteArray a = pattern(32 * 1024);
    HexDiffView view;
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Identical data gives both panes the same range, so at first the values are copied one for
    // one.
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, a, 0, quint64(a.size()));
    QVERIFY(laidOut(view));
    QScrollBar *barA = child<DiffPane>(view, "paneA")->verticalScrollBar();
    QScrollBar *barB = child<DiffPane>(view, "paneB")->verticalScrollBar();
    QVERIFY(barA->maximum() > 100);
    barA->setValue(37);
    QCOMPARE(barB->value(), 37);

    // The ranges are set by hand so the proportional mapping is visible: 74 of 100 becomes 37 of
    // 50.
    barA->setRange(0, 100);
    barB->setRange(0, 50);
    QSignalSpy movesOfA(barA, &QScrollBar::valueChanged);
    barA->setValue(74);
    QCOMPARE(barB->value(), 37);
    QCOMPARE(barA->value(), 74); // the answering move of B did not come back
    // A's value changed only once, so B's answering move did not set A again.
    QCOMPARE(movesOfA.size(), 1);
    barB->setValue(10);
    // The mapping works in both directions: 10 of 50 becomes 20 of 100.
    QCOMPARE(barA->value(), 20);
}

void TestHexDiffView::clearEmptiesEverything()
{
    const QByteArray a = pattern(500);
    HexDiffView view;
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, flipped(a, { 3 }), 0, 500);
    QVERIFY(laidOut(view));
    QVERIFY(view.hasResult());
    // After clear the summary shows the prompt again, the tree is empty, and neither pane has a
    // source.
    view.clear();
    QVERIFY(!view.hasResult());
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("summaryLabel"))->text(),
        QStringLiteral("<i>Выберите два файла и нажмите «Сравнить HEX (побайтно)».</i>"));
    QCOMPARE(view.findChild<QTreeWidget *>(QStringLiteral("blockTree"))->topLevelItemCount(), 0);
    for (const char *name : { "paneA", "paneB" })
        QVERIFY(!child<DiffPane>(view, name)->source());
}

void TestHexDiffView::laterDataStartsFresh()
{
    // First two files that differ in every byte (5000 marks and the block marks), scrolled and with a
    // selection, then two small ones (or nothing): the panes end as a fresh view's.
    const QByteArray a = pattern(200000);
    // Every byte of the 200000 is complemented. This fits the 2 MiB window and produces thousands
    // of marks before the small data replaces it.
    QByteArray b = a;
    for (char &byte : b)
        byte = char(~byte);
    const QByteArray small = pattern(700);
    const QByteArray smallB = flipped(small, { 5, 300, 301, 690 });

    // The same check runs once with new data replacing the large comparison and once with clear.
    // The fresh view is shown at the same size so that scroll maxima can be compared.
    for (const bool clearing : { false, true }) {
        HexDiffView fresh;
        fresh.resize(900, 600);
        fresh.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fresh));
        if (!clearing)
            fresh.setData(QStringLiteral("a"), QStringLiteral("b"), small, smallB, 0, 700);
        QVERIFY(laidOut(fresh));
        HexDiffView reused;
        reused.resize(900, 600);
        reused.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reused));
        reused.setData(QStringLiteral("a"), QStringLiteral("b"), a, b, 0, quint64(a.size()));
        QVERIFY(laidOut(reused));
        QVERIFY(paneMarks(reused, "paneA").size() > 5000);
        // Scrolling, a horizontal offset and a selection are added so that state left over from
        // the large comparison would show up in paneState.
        child<DiffPane>(reused, "paneA")->verticalScrollBar()->setValue(300);
        child<DiffPane>(reused, "paneB")->horizontalScrollBar()->setValue(20);
        child<DiffPane>(reused, "paneA")->selectAll();
        if (clearing)
            reused.clear();
        else
            reused.setData(QStringLiteral("a"), QStringLiteral("b"), small, smallB, 0, 700);
        QVERIFY(laidOut(reused));
        QTest::qWait(50); // let both layouts settle
        for (const char *name : { "paneA", "paneB" })
            QCOMPARE(paneState(reused, name).split(QLatin1Char('\n')), paneState(fresh, name).split(QLatin1Char('\n')));
        QCOMPARE(treeRows(reused), treeRows(fresh));
        QCOMPARE(summaryText(reused), summaryText(fresh));
    }
}

void TestHexDiffView::panesFollowTheReference_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<quint64>("scanStart");
    QTest::addColumn<quint64>("scanEnd");

    // Seed 1 fixes the data, and the seeds 2 to 5 passed to scattered fix each row's differences.
    const QByteArray a = randomBytes(20000, 1);
    QTest::newRow("a few differences") << a.left(5000) << flipped(a.left(5000), scattered(5000, 12, 2)) << quint64(0)
                                       << quint64(5000);
    // The window is 0..3001, the common length. 3001 = 187 * 16 + 9, so the last row holds 9
    // bytes.
    QTest::newRow("B longer, the window ends inside a row")
        << a.left(3001) << flipped(a.left(3100), scattered(3001, 30, 3)) << quint64(0) << quint64(3100);
    QTest::newRow("part scanned") << a << flipped(a, scattered(20000, 200, 4)) << quint64(1000) << quint64(5003);
    // At least 6000 differences, more than the 5000 single marks allowed, so this row's plan also
    // carries block marks.
    QTest::newRow("past the single marks")
        << a << flipped(a, scattered(20000, 6000, 5)) << quint64(0) << quint64(20000);
    QTest::newRow("less than a row") << a.left(10) << flipped(a.left(10), { 0, 9 }) << quint64(0) << quint64(10);
    QTest::newRow("empty") << QByteArray() << QByteArray() << quint64(0) << quint64(0);
    // With an empty range at 320 the window is 320..700 and the listing is shown without any
    // marks.
    QTest::newRow("identical, empty scan range") << a.left(700) << a.left(700) << quint64(320) << quint64(320);
}

// Each pane holds the listing of the window and the marks of the plan; summary and rows are the
// reference's.
void TestHexDiffView::panesFollowTheReference()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(quint64, scanStart);
    QFETCH(quint64, scanEnd);

    // The reference is built the way the view's output is checked: blocks from the data, then the
    // window from the sizes, then the plan from both.
    const QList<HexDiffBlock> blocks = hexDiffViewBlocks(a, b, scanStart, scanEnd);
    const HexDiffWindow window = hexDiffWindow(quint64(a.size()), quint64(b.size()), scanStart, scanEnd);
    const HexHighlightPlan plan = hexHighlightPlan(a, b, window, blocks);
    HexDiffView view;
    view.setData(QStringLiteral("/in/a.bin"), QStringLiteral("/in/b.bin"), a, b, scanStart, scanEnd);
    QVERIFY(laidOut(view));

    QCOMPARE(summaryText(view),
        hexDiffSummaryHtml(QStringLiteral("/in/a.bin"), QStringLiteral("/in/b.bin"), quint64(a.size()),
            quint64(b.size()), blocks, scanStart, scanEnd, window));
    QCOMPARE(treeRows(view), referenceRows(blocks, a, b));
    const QString listingA = hexListingText(a, window.start, window.end);
    QCOMPARE(paneText(view, "paneA"), listingA);
    QCOMPARE(paneText(view, "paneB"), hexListingText(b, window.start, window.end));
    // The plan's marks, filtered to the listing's length and in row order, must equal what each
    // pane paints. Both panes carry the same marks.
    const QStringList marks = referenceMarks(plan, listingA.size());
    QCOMPARE(paneMarks(view, "paneA"), marks);
    // Only the row whose differences exceed the single-mark limit has block positions.
    QCOMPARE(plan.blockPositions.isEmpty(), QByteArray(QTest::currentDataTag()) != "past the single marks");
    QCOMPARE(paneMarks(view, "paneB"), marks);
}

void TestHexDiffView::staleResultIsDropped_data()
{
    QTest::addColumn<bool>("clearing");
    QTest::newRow("a newer comparison") << false;
    QTest::newRow("cleared") << true;
}

// The first comparison is laid out and on its way to the view when a newer one is asked for, or the view
// is cleared: it must not be shown.
void TestHexDiffView::staleResultIsDropped()
{
    QFETCH(bool, clearing);
    const QByteArray first = pattern(4096);
    // 60,000 blocks: far from laid out when the first result is handed over.
    const QByteArray newerA = pattern(blockEvery49Bytes);
    const QByteArray newerB = oneBlockEvery49Bytes(newerA);

    HexDiffView view;
    view.setData(QStringLiteral("old.bin"), QStringLiteral("old2.bin"), first, flipped(first, { 100 }), 0, 4096);
    // setData returns at once: the view already has a result, is still preparing, and shows the
    // placeholder text.
    QVERIFY(view.hasResult());
    QVERIFY(view.isPreparing());
    QCOMPARE(summaryText(view), QStringLiteral("<i>Сравнение раскладывается…</i>"));
    // The action runs just before the first comparison is delivered to the view, so that result
    // arrives after the view has moved on.
    BeforeFirstHandOver later([&] {
        if (clearing)
            view.clear();
        else
            view.setData(QStringLiteral("a.bin"), QStringLiteral("b.bin"), newerA, newerB, 0, quint64(newerA.size()));
    });
    view.installEventFilter(&later);
    QElapsedTimer waited;
    waited.start();
    // The event loop is turned by hand until the filter has fired, giving up after 30 s.
    while (!later.done() && waited.elapsed() < 30000)
        QCoreApplication::processEvents();
    QVERIFY(later.done());

    // The old result has been handed over and dropped.
    QCOMPARE(child<QTreeWidget>(view, "blockTree")->topLevelItemCount(), 0);
    QVERIFY(paneText(view, "paneA").isEmpty());
    QVERIFY(paneMarks(view, "paneB").isEmpty());
    // A newer comparison leaves the view preparing with a result pending, while clear leaves it
    // idle with no result.
    QCOMPARE(view.isPreparing(), !clearing);
    QCOMPARE(view.hasResult(), !clearing);
    QCOMPARE(summaryText(view),
        clearing ? QStringLiteral("<i>Выберите два файла и нажмите «Сравнить HEX (побайтно)».</i>")
                 : QStringLiteral("<i>Сравнение раскладывается…</i>"));

    QVERIFY(laidOut(view));
    // The short wait lets any late queued delivery arrive, to show that it still changes nothing.
    QTest::qWait(20);
    if (clearing) {
        QVERIFY(paneText(view, "paneA").isEmpty());
        QCOMPARE(child<QTreeWidget>(view, "blockTree")->topLevelItemCount(), 0);
        QVERIFY(!view.hasResult());
        return;
    }
    // The newer comparison must look exactly as it does in a view that never saw the first one.
    HexDiffView fresh;
    fresh.setData(QStringLiteral("a.bin"), QStringLiteral("b.bin"), newerA, newerB, 0, quint64(newerA.size()));
    QVERIFY(laidOut(fresh));
    QCOMPARE(summaryText(view), summaryText(fresh));
    QCOMPARE(treeRows(view), treeRows(fresh));
    QCOMPARE(paneText(view, "paneA"), paneText(fresh, "paneA"));
    QCOMPARE(paneMarks(view, "paneB"), paneMarks(fresh, "paneB"));
}

// The rows of many blocks are added a slice at a time, with the event loop running between slices, and
// come out whole and in order.
void TestHexDiffView::manyBlocksArriveInSlices()
{
    const int size = blockEvery49Bytes;
    const QByteArray a = pattern(size);
    const QByteArray b = oneBlockEvery49Bytes(a);
    const QList<HexDiffBlock> blocks = hexDiffViewBlocks(a, b, 0, quint64(size));
    // Every one of the 60,000 differences is its own block, which gives the tree many rows to add.
    QCOMPARE(blocks.size(), 60000);

    HexDiffView view;
    view.setData(QStringLiteral("a"), QStringLiteral("b"), a, b, 0, quint64(size));
    const QTreeWidget *tree = child<QTreeWidget>(view, "blockTree");
    int partial = 0; // turns of the event loop that saw some rows but not all
    bool otherEventsRan = false;
    QElapsedTimer waited;
    waited.start();
    // The loop runs while the view prepares and counts turns in which some rows already exist.
    while (view.isPreparing() && waited.elapsed() < 30000) {
        if (tree->topLevelItemCount() > 0) {
            ++partial;
            // Any of them: Windows delivers the last one after the slice that ends the work.
            QTimer::singleShot(0, &view, [&] { otherEventsRan = otherEventsRan || view.isPreparing(); });
        }
        QCoreApplication::processEvents();
    }
    QVERIFY(!view.isPreparing());
    // Rows seen on more than one turn mean they were added in several slices rather than all at
    // once.
    QVERIFY2(partial > 1, qPrintable(QString::number(partial)));
    QVERIFY(otherEventsRan);
    // The final rows must equal the reference for all 60,000 blocks, in order.
    QCOMPARE(treeRows(view), referenceRows(blocks, a, b));
}

// File names are filled in once: a "%1" or "%2" in one stays as it is.
void TestHexDiffView::summaryKeepsPercentInFileNames()
{
    // Names with "%1" and "%2" check that filling the first name does not feed into the
    // placeholder meant for the second.
    const QString html = hexDiffSummaryHtml("/x/a%1.bin", "/x/b%2.bin", 100, 100, {}, 0, 100, HexDiffWindow { 0, 100 });
    QVERIFY2(html.startsWith("<b>A:</b> <code>a%1.bin</code> &mdash; 100 байт &nbsp;|&nbsp; "
                             "<b>B:</b> <code>b%2.bin</code> &mdash; 100 байт<br/>"),
        qPrintable(html));
}

void TestHexDiffView::failedLayoutShowsTheReason()
{
#if !FAILING_ALLOCATIONS
    // The test is skipped when the build cannot make allocations fail.
    QSKIP("allocations cannot be made to fail here");
#endif
    // Memory runs out while the blocks are laid out: the view says why and shows nothing else; the next
    // comparison is laid out as ever.
    const QByteArray a = pattern(blockEvery49Bytes);
    QByteArray b = a;
    // Every 49th byte from 0 is changed, which is 60,000 blocks again, so the layout needs many
    // allocations.
    for (int at = 0; at < b.size(); at += 49)
        b[at] = char(b[at] ^ 0x55);
    HexDiffView view;
    {
        // Allocations fail only inside this scope, which covers setData and the wait for its
        // layout.
        const FailingAllocations failing(64 * 1024);
        view.setData(QStringLiteral("a"), QStringLiteral("b"), a, b, 0, quint64(a.size()));
        QVERIFY(laidOut(view));
        // At least one allocation was refused, so the failure path really ran.
        QVERIFY(failing.refused() > 0);
    }
    // The summary names the exception, and the tree and panes stay empty.
    QCOMPARE(summaryText(view), QStringLiteral("<i>Не удалось разложить сравнение: std::bad_alloc</i>"));
    QCOMPARE(child<QTreeWidget>(view, "blockTree")->topLevelItemCount(), 0);
    QCOMPARE(child<DiffPane>(view, "paneA")->source(), nullptr);

    const QByteArray small = pattern(256);
    QByteArray edited = small;
    edited[100] = char(edited[100] ^ 1);
    // Once allocations work again, a comparison with one difference gets its block and a pane
    // source, as usual.
    view.setData(QStringLiteral("a"), QStringLiteral("b"), small, edited, 0, 256);
    QVERIFY(laidOut(view));
    QCOMPARE(child<QTreeWidget>(view, "blockTree")->topLevelItemCount(), 1);
    QVERIFY(child<DiffPane>(view, "paneA")->source());
}

QTEST_MAIN(TestHexDiffView)
#include "tst_hexdiffview.moc"
