/*
 * Drives a shown HexViewerWidget the way a user would: clicks that become offsetClicked signals,
 * highlight() calls that move the scroll bar, wheel and key scrolling, resizing, replacing the
 * data and the painted highlight. Pixel positions come from view.metrics(), so the tests follow
 * the widget's own geometry instead of fixed numbers. counting supplies data whose bytes are easy
 * to check, showWithRows sizes the viewport to a whole number of rows before each check, and wheel
 * sends a synthetic wheel event and reports whether the view accepted it.
 */
#include "hexviewerwidget.h"

#include "shownwidget.h"

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// Each byte holds its own offset truncated to 8 bits by char(i). For example, offset 51 holds
// 0x33, so a clicked offset can be matched against the byte shown there.
QByteArray counting(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

// A shown view whose viewport holds exactly `rows` whole rows.
void showWithRows(HexViewerWidget &view, int rows)
{
    const int lineHeight = view.metrics().lineHeight;
    // The extra half line keeps the whole-row count at rows: with 10 rows the viewport is 10.5
    // lines high, and the next line checks that visible() still reports 10.
    QVERIFY(showAtSize(view, QSize(800, rows * lineHeight + lineHeight / 2)));
    QCOMPARE(view.metrics().visible(), rows);
}

void wheel(QWidget *target, int delta, bool *accepted)
{
    const QPointF at(20, 20);
    // The delta goes in as the vertical angleDelta, in eighths of a degree, so 120 is one standard
    // notch and a negative value scrolls down.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    *accepted = event.isAccepted();
}

} // namespace

class TestHexViewerWidget : public QObject
{
    Q_OBJECT

private slots:
    void emptyView();
    void clicks_data();
    void clicks();
    void highlightScrolls();
    void wheelScrolls();
    void keysScroll();
    void scrollBarFollows();
    void resizeClampsTop();
    void setDataResets();
    void paintsHighlight();
};

void TestHexViewerWidget::emptyView()
{
    HexViewerWidget view;
    showWithRows(view, 10);
    QSignalSpy clicked(&view, &HexViewerWidget::offsetClicked);
    // Even with no data a left click emits, and it emits offset 0.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(200, 50));
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).value<uint64_t>(), uint64_t(0));

    // The grey empty-state text sits in the middle; the corners stay white.
    const QImage image = view.viewport()->grab().toImage();
    QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
    QCOMPARE(image.pixelColor(image.width() - 3, image.height() - 3), QColor(Qt::white));
    // Antialiased glyphs blend the grey into the white: count neutral pixels no darker than it.
    int grey = 0;
    int darkest = 255;
    // Samples a 160 by 20 pixel box around the centre, where the empty-state text is drawn.
    for (int x = image.width() / 2 - 80; x < image.width() / 2 + 80; ++x) {
        for (int y = image.height() / 2 - 10; y < image.height() / 2 + 10; ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c != QColor(Qt::white) && c.red() == c.green() && c.green() == c.blue()) {
                ++grey;
                darkest = std::min(darkest, c.red());
            }
        }
    }
    QVERIFY(grey > 10);
    // darkest is the glyphs' solid colour; the range pins it to a mid grey, ruling out black text.
    QVERIFY2(darkest >= 128 && darkest < 170, qPrintable(QString::number(darkest)));
}

void TestHexViewerWidget::clicks_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("column"); // character column, -1 for the offset column
    QTest::addColumn<int>("row");
    QTest::addColumn<quint64>("offset");

    // Row 4 is index 3, so the offset is 3 * 16 + 3 = 51.
    QTest::newRow("fourth character of row 4") << 200 << 3 << 3 << quint64(51);
    // Column 17 lies past the 16 characters, so the click falls back to the row's first byte, 48.
    QTest::newRow("right of the characters") << 200 << 17 << 3 << quint64(48);
    QTest::newRow("offset column") << 200 << -1 << 3 << quint64(48);
    // 100 bytes fill rows 0 to 6, and the last of these holds 4 bytes; a click on row 9 clamps to
    // the last byte, 99.
    QTest::newRow("below the last row of 100 bytes") << 100 << 2 << 9 << quint64(99);
}

void TestHexViewerWidget::clicks()
{
    QFETCH(int, size);
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(quint64, offset);
    HexViewerWidget view;
    view.setData(counting(size));
    showWithRows(view, 12);
    const HexViewMetrics m = view.metrics();
    // A click in the offset column lands two pixels right of the left margin; a click on a
    // character lands in the middle of its cell.
    const int x = column < 0 ? m.leftMargin + 2 : m.asciiX() + column * m.charWidth + m.charWidth / 2;
    const int y = row * m.lineHeight + m.lineHeight / 2;

    QSignalSpy clicked(&view, &HexViewerWidget::offsetClicked);
    // A right click must not emit.
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(x, y));
    QCOMPARE(clicked.size(), 0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(x, y));
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).value<uint64_t>(), uint64_t(offset));
}

void TestHexViewerWidget::highlightScrolls()
{
    HexViewerWidget view;
    view.setData(counting(100000));
    showWithRows(view, 30);
    QScrollBar *bar = view.verticalScrollBar();
    // 100000 bytes make 6250 rows of 16. With 30 rows visible, the maximum is the last possible
    // top row, 6220, and a page is 30 rows.
    QCOMPARE(bar->maximum(), 6250 - 30);
    QCOMPARE(bar->pageStep(), 30);

    view.highlight(1000, 4);
    // Offset 1000 is row 62, and the view places it 10 rows, a third of 30, below the top: 62 - 10
    // = 52.
    QCOMPARE(bar->value(), 52);
    // Row 62 stands at position 10: a click there lands in the highlighted bytes.
    QSignalSpy clicked(&view, &HexViewerWidget::offsetClicked);
    const HexViewMetrics m = view.metrics();
    QTest::mouseClick(
        view.viewport(), Qt::LeftButton, {}, QPoint(m.hexX() + 8 * 3 * m.charWidth + 1, 10 * m.lineHeight + 3));
    QCOMPARE(clicked.at(0).at(0).value<uint64_t>(), uint64_t(1000));

    view.highlight(1300, 2); // row 81, the last row in view
    QCOMPARE(bar->value(), 52);
    view.highlight(99990, 100);
    // Offset 99990 is row 6249, which would need top 6239, so the top clamps to the maximum, 6220.
    QCOMPARE(bar->value(), 6250 - 30);
    view.highlight(0, 0); // no range: stays
    QCOMPARE(bar->value(), 6250 - 30);
}

void TestHexViewerWidget::wheelScrolls()
{
    HexViewerWidget view;
    view.setData(counting(10000));
    showWithRows(view, 20);
    QScrollBar *bar = view.verticalScrollBar();
    bool accepted = false;
    wheel(view.viewport(), -120, &accepted);
    QVERIFY(accepted);
    // One notch down scrolls three rows.
    QCOMPARE(bar->value(), 3);
    wheel(view.viewport(), 60, &accepted);
    // A half notch is left unaccepted and moves nothing.
    QVERIFY(!accepted);
    QCOMPARE(bar->value(), 3);
    wheel(view.viewport(), 240, &accepted);
    // Two notches up from row 3 would reach -3, so the top clamps at 0.
    QCOMPARE(bar->value(), 0);
    wheel(view.viewport(), -360, &accepted);
    // Three notches down, three rows each.
    QCOMPARE(bar->value(), 9);
}

void TestHexViewerWidget::keysScroll()
{
    HexViewerWidget view;
    view.setData(counting(1600)); // 100 rows
    showWithRows(view, 30);
    QScrollBar *bar = view.verticalScrollBar();
    QTest::keyClick(&view, Qt::Key_PageDown);
    // Page down moves one row less than the 30 shown, so the old bottom row stays in view.
    QCOMPARE(bar->value(), 29);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(bar->value(), 30);
    QTest::keyClick(&view, Qt::Key_PageUp);
    QCOMPARE(bar->value(), 1);
    QTest::keyClick(&view, Qt::Key_Up);
    QTest::keyClick(&view, Qt::Key_Up);
    // Two steps up from row 1 clamp at 0 instead of reaching -1.
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(bar->value(), 70); // the last 30 rows fill the view
    QTest::keyClick(&view, Qt::Key_PageDown);
    // Already at the maximum, page down stays put.
    QCOMPARE(bar->value(), 70);
    QTest::keyClick(&view, Qt::Key_Home);
    QCOMPARE(bar->value(), 0);
}

void TestHexViewerWidget::scrollBarFollows()
{
    HexViewerWidget view;
    view.setData(counting(1600));
    showWithRows(view, 10);
    view.verticalScrollBar()->setValue(5);
    QSignalSpy clicked(&view, &HexViewerWidget::offsetClicked);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(view.metrics().hexX() + 1, 2));
    // Setting the bar directly makes row 5 the top, so y = 2 hits row 5, whose first byte is 5 *
    // 16 = 80.
    QCOMPARE(clicked.at(0).at(0).value<uint64_t>(), uint64_t(80));
}

void TestHexViewerWidget::resizeClampsTop()
{
    HexViewerWidget view;
    view.setData(counting(1600));
    showWithRows(view, 10);
    QTest::keyClick(&view, Qt::Key_End);
    QCOMPARE(view.verticalScrollBar()->value(), 90);
    const int lineHeight = view.metrics().lineHeight;
    view.resize(800, 40 * lineHeight);
    // Delivers the resize so that the view recomputes its rows and clamps its top before the
    // checks.
    QCoreApplication::processEvents();
    QCOMPARE(view.metrics().maxTop(), 60);
    QCOMPARE(view.verticalScrollBar()->maximum(), 60);
    // 100 rows with 40 visible give a maximum of 60, so the old top of 90 is pulled back to it.
    QCOMPARE(view.verticalScrollBar()->value(), 60);
}

void TestHexViewerWidget::setDataResets()
{
    HexViewerWidget view;
    view.setData(counting(1600));
    showWithRows(view, 10);
    view.highlight(1500, 3);
    // Offset 1500 is row 93, far below the 10 rows shown, so the highlight scrolled.
    QVERIFY(view.verticalScrollBar()->value() > 0);
    view.setData(counting(20));
    QCOMPARE(view.verticalScrollBar()->value(), 0);
    QCOMPARE(view.verticalScrollBar()->maximum(), 0);
    // 20 bytes need two rows, fewer than the 10 visible, so nothing can scroll.
    QCOMPARE(view.metrics().rows(), 2);
}

void TestHexViewerWidget::paintsHighlight()
{
    HexViewerWidget view;
    QByteArray bytes = counting(64);
    // hexDisplayChar shows 0x7F as '.', so one highlighted byte is non-printable.
    bytes[20] = char(0x7F);
    view.setData(bytes);
    showWithRows(view, 10);
    view.highlight(18, 3); // row 1, columns 2 to 4
    const QImage image = view.viewport()->grab().toImage();
    const HexViewMetrics m = view.metrics();
    const QColor gold(255, 215, 0);
    const int y = m.lineHeight + m.lineHeight / 2;
    // One pixel left of a pair's first digit, so the check reads the cell's fill and not glyph
    // ink.
    auto hexLeft = [&](int column) { return m.hexX() + 3 * column * m.charWidth - 1; };
    auto charLeft = [&](int column) { return m.asciiX() + column * m.charWidth; };
    for (int column : { 2, 3, 4 }) {
        QCOMPARE(image.pixelColor(hexLeft(column), y), gold);
        QCOMPARE(image.pixelColor(charLeft(column), y), gold);
    }
    // The neighbours on both sides stay white, so the highlight covers exactly the three bytes.
    for (int column : { 1, 5 }) {
        QCOMPARE(image.pixelColor(hexLeft(column), y), QColor(Qt::white));
        QCOMPARE(image.pixelColor(charLeft(column), y), QColor(Qt::white));
    }
    QCOMPARE(image.pixelColor(hexLeft(2), y - m.lineHeight), QColor(Qt::white)); // the row above
}

QTEST_MAIN(TestHexViewerWidget)
#include "tst_hexviewerwidget.moc"
