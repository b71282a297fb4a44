/*
 * Qt Test cases for DiffPane and its metrics. DiffPaneMetrics, diffPaneText and the auto-scroll
 * step functions are checked directly with fixed numbers. The widget tests show a pane at 400×300
 * over a ListSource and then drive keys, mouse, wheel, context menu and the auto-scroll timer.
 * They compare the selection, cursor, scroll bars, clipboard and grabbed pixels. Points and
 * expected values are worked out from pane.metrics(), so the tests follow whatever font and line
 * height the platform gives.
 */
#include "diffpane.h"
#include "diffpanemetrics.h"

#include "shownwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Lines given as a list; a line may carry marks.
class ListSource final : public DiffPaneSource
{
public:
    // Lines and marks are public members, so a test can change them after creating the source (a
    // widened line, a line's marks) before handing it to the pane.
    explicit ListSource(QStringList lines)
        : lines(std::move(lines))
    { }
    qsizetype lineCount() const override { return lines.size(); }
    QString lineText(qsizetype line) const override { return lines.at(line); }
    // Measured in characters (QString size), not pixels; the pane's metrics turn it into a width.
    int widestLine() const override
    {
        int widest = 0;
        for (const QString &line : lines)
            widest = std::max(widest, int(line.size()));
        return widest;
    }
    // Appends to out without clearing it. QHash::value returns an empty list for a line without
    // marks, so such lines add nothing.
    void lineMarks(qsizetype line, QList<DiffPaneMark> &out) const override { out += marks.value(line); }

    QStringList lines;
    QHash<qsizetype, QList<DiffPaneMark>> marks;
};

std::shared_ptr<ListSource> numberedLines(int count, const QString &pattern = QStringLiteral("line %1"))
{
    QStringList lines;
    for (int k = 0; k < count; ++k)
        lines << pattern.arg(k);
    return std::make_shared<ListSource>(lines);
}

// The viewport point in the middle of the cell before which the given column stands.
QPoint pointAt(const DiffPane &pane, qsizetype line, int column)
{
    const DiffPaneMetrics m = pane.metrics();
    const qsizetype top = pane.verticalScrollBar()->value();
    // One pixel right of the left edge that columnX gives for the column at the current horizontal
    // scroll.
    return QPoint(int(m.columnX(column, pane.horizontalScrollBar()->value()) + 1),
        int((line - top) * m.lineHeight + m.lineHeight / 2));
}

void showPane(DiffPane &pane, std::shared_ptr<const DiffPaneSource> source)
{
    pane.setSource(std::move(source));
    // Every widget test shows the pane at this one size, so page sizes come from the same
    // viewport.
    QVERIFY(showAtSize(pane, QSize(400, 300)));
}

} // namespace

class TestDiffPane : public QObject
{
    Q_OBJECT

private slots:
    void arithmetic();
    void textBetween_data();
    void textBetween();
    void keyboardSelection();
    void mouseSelection();
    void autoScrollSteps_data();
    void autoScrollSteps();
    void dragPastAnEdgeKeepsScrolling();
    void largeCopyReachesTheClipboard();
    void scrollRanges();
    void centerOnLine();
    void newSourceStartsFresh();
    void paintsMarksAndSelection();
    void contextMenu();
};

void TestDiffPane::arithmetic()
{
    DiffPaneMetrics m;
    m.lines = 100;
    m.widestLine = 50;
    m.viewportWidth = 200;
    m.viewportHeight = 165;
    m.lineHeight = 16;
    m.charWidth = 8;
    m.margin = 4;
    // 165 / 16 is 10.3, and only whole lines count toward a page, so 10; the vertical maximum is
    // then 100 − 10 = 90.
    QCOMPARE(m.linesPerPage(), 10);
    QCOMPARE(m.verticalMaximum(), 90);
    // Both margins plus 50 characters of 8 pixels, minus the viewport width: 408 − 200 = 208.
    QCOMPARE(m.horizontalMaximum(), 4 + 400 + 4 - 200);
    // The end is clamped to the 100 lines there are.
    QCOMPARE(m.paintedLines(95), std::make_pair(qsizetype(95), qsizetype(100)));
    // 165 pixels reach into an eleventh row, so painting covers rows 10 to 20 and the end is 21.
    QCOMPARE(m.paintedLines(10), std::make_pair(qsizetype(10), qsizetype(21))); // the partly shown 21st line too
    QCOMPARE(m.lineAt(10, 0), 10);
    // 31 / 16 is 1 whole row, so one row below top 10.
    QCOMPARE(m.lineAt(10, 31), 11);
    // A pixel above the viewport maps to the row before top, rounding down rather than toward
    // zero.
    QCOMPARE(m.lineAt(10, -1), 9);
    QCOMPARE(m.columnAt(4 + 3 * 8 + 3, 0), 3); // left half of column 3's cell: before it
    QCOMPARE(m.columnAt(4 + 3 * 8 + 5, 0), 4);
    // With 16 pixels scrolled, x 7 stands at content x 23, which is 19 past the margin; 19 / 8
    // gives column 2.
    QCOMPARE(m.columnAt(4 + 3, 16), 2);
    QCOMPARE(m.columnAt(-50, 0), 0);
    // The top that centers the line: 50 − (10 − 1) / 2 = 46.
    QCOMPARE(m.centeredTop(50), 46);
    QCOMPARE(m.centeredTop(2), 0);
    // Clamped to the vertical maximum of 90.
    QCOMPARE(m.centeredTop(99), 90);
    QCOMPARE(m.topLineFor(20, 25), 20);
    QCOMPARE(m.topLineFor(20, 30), 21);
    QCOMPARE(m.topLineFor(20, 5), 5);
    m.lines = 3; // fewer lines than fit
    QCOMPARE(m.verticalMaximum(), 0);
    QCOMPARE(m.topLineFor(0, 2), 0);
    m.widestLine = 10;
    // 4 + 80 + 4 = 88 pixels fits within 200, so there is nothing to scroll.
    QCOMPARE(m.horizontalMaximum(), 0);
}

void TestDiffPane::textBetween_data()
{
    QTest::addColumn<int>("fromLine");
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<int>("toLine");
    QTest::addColumn<int>("toColumn");
    QTest::addColumn<QString>("text");
    // Runs over the lines "alpha", "beta", "gamma" and a fourth, empty line.
    QTest::newRow("inside one line") << 1 << 1 << 1 << 3 << "et";
    QTest::newRow("across lines") << 0 << 2 << 2 << 2 << "pha\nbeta\nga";
    QTest::newRow("reversed") << 2 << 2 << 0 << 2 << "pha\nbeta\nga";
    QTest::newRow("line feed only") << 0 << 5 << 1 << 0 << "\n";
    QTest::newRow("columns past the end are clamped") << 0 << 3 << 1 << 99 << "ha\nbeta";
    // The empty fourth line means the text ends with the line feed after "gamma".
    QTest::newRow("to the end") << 1 << 4 << 3 << 0 << "\ngamma\n";
    QTest::newRow("empty") << 1 << 2 << 1 << 2 << "";
}

void TestDiffPane::textBetween()
{
    QFETCH(int, fromLine);
    QFETCH(int, fromColumn);
    QFETCH(int, toLine);
    QFETCH(int, toColumn);
    QFETCH(QString, text);
    const ListSource source({ "alpha", "beta", "gamma", "" });
    // Called on a source that no pane shows, so the text comes from the source and the two
    // positions alone.
    QCOMPARE(diffPaneText(source, { fromLine, fromColumn }, { toLine, toColumn }), text);
}

void TestDiffPane::keyboardSelection()
{
    DiffPane pane;
    showPane(pane, std::make_shared<ListSource>(QStringList { "alpha", "beta", "gamma" }));
    // Moves the cursor to 0:1 without selecting anything, so the Shift moves that follow select
    // from there.
    QTest::keyClick(&pane, Qt::Key_Right);
    QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(pane.selectedText(), QStringLiteral("lp"));
    // The column, 3, is kept while the line changes.
    QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(pane.selectedText(), QStringLiteral("lpha\nbet"));
    QTest::keyClick(&pane, Qt::Key_End, Qt::ShiftModifier);
    // Going past the end of a line crosses its line feed to 2:0, so the selection takes in the
    // "\n".
    QTest::keyClick(&pane, Qt::Key_Right, Qt::ShiftModifier); // over the line end
    QCOMPARE(pane.selectedText(), QStringLiteral("lpha\nbeta\n"));
    // Moves one step left from the cursor (2:0 to 1:4), not to the start of the selection.
    QTest::keyClick(&pane, Qt::Key_Left); // without Shift: the selection goes
    QVERIFY(!pane.hasSelection());
    QCOMPARE(pane.cursorPosition(), DiffPanePosition({ 1, 4 }));
    QTest::keyClick(&pane, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(pane.selectedText(), QStringLiteral("beta"));
    // The anchor stays at 1:4, set by the Shift+Home before, so the selection runs from there to
    // the end of the text.
    QTest::keyClick(&pane, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(pane.selectedText(), QStringLiteral("\ngamma"));

    QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
    // Select all has no line feed after the last line.
    QCOMPARE(pane.selectedText(), QStringLiteral("alpha\nbeta\ngamma"));
    // Cleared first so that stale clipboard text cannot satisfy the comparison; QTRY is used
    // because the clipboard may only change later.
    QApplication::clipboard()->clear();
    QTest::keyClick(&pane, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("alpha\nbeta\ngamma"));

    QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(pane.cursorPosition(), DiffPanePosition());
    QTest::keyClick(&pane, Qt::Key_Left, Qt::ShiftModifier); // nothing before the start
    QVERIFY(!pane.hasSelection());
}

void TestDiffPane::mouseSelection()
{
    DiffPane pane;
    showPane(pane, std::make_shared<ListSource>(QStringList { "alpha beta", "gamma_delta x", "epsilon" }));
    QWidget *port = pane.viewport();
    // The anchor is the press point (0:6); the move and the release extend the selection to 1:5.
    QTest::mousePress(port, Qt::LeftButton, {}, pointAt(pane, 0, 6));
    QTest::mouseMove(port, pointAt(pane, 1, 5));
    QTest::mouseRelease(port, Qt::LeftButton, {}, pointAt(pane, 1, 5));
    QCOMPARE(pane.selectedText(), QStringLiteral("beta\ngamma"));
    // Shift keeps the anchor at 0:6 and moves the other end to 2:3.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, pointAt(pane, 2, 3));
    QCOMPARE(pane.selectedText(), QStringLiteral("beta\ngamma_delta x\neps"));
    // A plain click drops the selection and only places the cursor.
    QTest::mouseClick(port, Qt::LeftButton, {}, pointAt(pane, 2, 1));
    QVERIFY(!pane.hasSelection());
    // Below the last line: the end of the text.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, port->height() - 2));
    QCOMPARE(pane.selectedText(), QStringLiteral("psilon"));
    // The strip just below the last line, where the row under the point is the one after the last: the end too.
    QTest::mouseClick(port, Qt::LeftButton, {}, pointAt(pane, 3, 3));
    QCOMPARE(pane.cursorPosition(), (DiffPanePosition { 2, 7 }));
    // The word taken in includes the underscore and stops at the space, so the whole of
    // "gamma_delta" is selected.
    QTest::mouseDClick(port, Qt::LeftButton, {}, pointAt(pane, 1, 7));
    QCOMPARE(pane.selectedText(), QStringLiteral("gamma_delta"));
    pane.copy();
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("gamma_delta"));
}

void TestDiffPane::autoScrollSteps_data()
{
    QTest::addColumn<int>("at");
    // The rows grow as the square of the number of started line heights past the edge, with the
    // sign of the direction: 1 line gives 1, 2 give 4, 3 give 9, 5 give 25.
    QTest::addColumn<int>("step"); // lines a tick, for lines of 16 pixels in a viewport 160 high
    QTest::newRow("inside, top") << 0 << 0;
    QTest::newRow("inside, bottom") << 159 << 0;
    QTest::newRow("just below") << 160 << 1;
    QTest::newRow("a line below") << 175 << 1;
    QTest::newRow("two lines below") << 176 << 4;
    QTest::newRow("five lines below") << 239 << 25;
    QTest::newRow("just above") << -1 << -1;
    QTest::newRow("three lines above") << -48 << -9;
    // Far enough out, the step stops at kAutoScrollStepLimit.
    QTest::newRow("far below") << 1000000 << kAutoScrollStepLimit;
}

void TestDiffPane::autoScrollSteps()
{
    QFETCH(int, at);
    QFETCH(int, step);
    // Every row uses a 160-pixel viewport with 16-pixel lines.
    QCOMPARE(autoScrollStep(distancePastEdge(at, 160), 16), step);
}

void TestDiffPane::dragPastAnEdgeKeepsScrolling()
{
    // A drag held still past an edge goes on scrolling at each tick of the pane's timer, faster the
    // farther out, and the selection follows; back inside, or let go, it stops. The ticks are driven here.
    DiffPane pane;
    showPane(pane, numberedLines(5000));
    QWidget *port = pane.viewport();
    QScrollBar *bar = pane.verticalScrollBar();
    // Found by object name; emitting its timeout directly runs ticks without waiting for real time
    // to pass.
    auto *timer = pane.findChild<QTimer *>(QStringLiteral("autoScrollTimer"));
    QVERIFY(timer);
    const auto tick = [&](int times) {
        for (int k = 0; k < times; ++k)
            QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    };
    const int lineHeight = pane.metrics().lineHeight;
    const int height = port->height();

    QTest::mouseMove(port, QPoint(20, height + 3 * lineHeight)); // no button held: nothing starts
    QVERIFY(!timer->isActive());
    QTest::mousePress(port, Qt::LeftButton, {}, pointAt(pane, 2, 2));
    QTest::mouseMove(port, QPoint(20, height / 2));
    QVERIFY(!timer->isActive());
    QCOMPARE(bar->value(), 0);

    // Two pixels below the edge is within the first line height, so one line a tick.
    QTest::mouseMove(port, QPoint(20, height + 2));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), kAutoScrollIntervalMs);
    tick(10);
    QCOMPARE(bar->value(), 10); // a line a tick just past the edge
    // After each scroll, the cursor is moved to whatever row now lies under the held mouse point.
    QCOMPARE(pane.cursorPosition().line, pane.metrics().lineAt(10, height + 2));

    // 3 × 16 + 1 pixels past the edge begins a fourth line height, so 16 lines a tick: 10 + 160 =
    // 170.
    QTest::mouseMove(port, QPoint(20, height + 3 * lineHeight + 1));
    tick(10);
    QCOMPARE(bar->value(), 10 + 10 * 16); // four lines out: sixteen a tick
    const auto [from, to] = pane.selection();
    // The anchor stays where the button went down, whatever the scrolling.
    QCOMPARE(from, (DiffPanePosition { 2, 2 }));
    QCOMPARE(to.line, pane.metrics().lineAt(170, height + 3 * lineHeight + 1));

    // Just above the top, one line back a tick: 170 − 5 = 165.
    QTest::mouseMove(port, QPoint(20, -1));
    tick(5);
    QCOMPARE(bar->value(), 165);
    QTest::mouseMove(port, QPoint(20, height / 2));
    QVERIFY(!timer->isActive());

    QTest::mouseMove(port, QPoint(20, height + 2));
    QVERIFY(timer->isActive());
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(20, height + 2));
    QVERIFY(!timer->isActive());
    // Emitting timeout by hand after the release must not scroll, so the pane checks the drag
    // state on each tick, not only whether the timer runs.
    tick(3); // a tick already on its way changes nothing once the button is up
    QCOMPARE(bar->value(), 165);
}

void TestDiffPane::largeCopyReachesTheClipboard()
{
    // A selection of many lines is put together off the GUI thread and then reaches the clipboard whole; a
    // small copy made while it is on its way is the one that stays.
    DiffPane pane;
    // 60000 lines is enough for the copy to run off the GUI thread; the wait below allows it up to
    // 20 seconds.
    showPane(pane, numberedLines(60000));
    QApplication::clipboard()->clear();
    pane.selectAll();
    const QString all = pane.selectedText();
    pane.copy();
    QVERIFY(pane.isCopying());
    QTRY_VERIFY_WITH_TIMEOUT(!pane.isCopying(), 20000);
    QTRY_COMPARE(QApplication::clipboard()->text(), all);

    // A large copy is started again, then a small one is made while it is still running.
    pane.copy();
    QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&pane, Qt::Key_Down, Qt::ShiftModifier);
    pane.copy();
    // The small copy ends at once, and no large copy is still marked as running.
    QVERIFY(!pane.isCopying());
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("line 0\n"));
    // Enough time for a late large result to arrive; the clipboard must still hold the small one.
    QTest::qWait(500);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("line 0\n"));
}

void TestDiffPane::scrollRanges()
{
    DiffPane pane;
    auto source = numberedLines(500);
    // One 300-character line sets the widest line and so the horizontal range.
    source->lines[7] = QString(300, QLatin1Char('w'));
    showPane(pane, source);
    const DiffPaneMetrics m = pane.metrics();
    QScrollBar *bar = pane.verticalScrollBar();
    QCOMPARE(bar->maximum(), 500 - m.linesPerPage());
    QCOMPARE(bar->pageStep(), m.linesPerPage());
    QCOMPARE(bar->singleStep(), 1);
    QCOMPARE(pane.horizontalScrollBar()->maximum(),
        int(std::ceil(2 * m.margin + 300 * m.charWidth - pane.viewport()->width())));

    QTest::keyClick(&pane, Qt::Key_PageDown);
    QCOMPARE(bar->value(), m.linesPerPage());
    QTest::keyClick(&pane, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(&pane, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);
    QTest::keyClick(&pane, Qt::Key_Down);
    QCOMPARE(bar->value(), 0); // the cursor is still in view

    // An angle delta of −120 is one wheel notch toward the end, which scrolls the pane by the
    // system's wheelScrollLines.
    QWheelEvent wheel(QPointF(50, 50), pane.viewport()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane.viewport(), &wheel);
    QCOMPARE(bar->value(), QApplication::wheelScrollLines());

    // A taller viewport fits more lines per page, which lowers the maximum.
    pane.resize(400, 600); // more lines fit: a smaller maximum
    QCOMPARE(bar->maximum(), 500 - pane.metrics().linesPerPage());
    QVERIFY(bar->maximum() < 500 - m.linesPerPage());
}

void TestDiffPane::centerOnLine()
{
    DiffPane pane;
    showPane(pane, numberedLines(1000));
    const int page = pane.metrics().linesPerPage();
    pane.centerOnLine(500);
    // Puts the line (page − 1) / 2 rows below the top; the cursor moves to its column 0 and any
    // selection is dropped.
    QCOMPARE(pane.verticalScrollBar()->value(), 500 - (page - 1) / 2);
    QCOMPARE(pane.cursorPosition(), DiffPanePosition({ 500, 0 }));
    QVERIFY(!pane.hasSelection());
    pane.centerOnLine(3);
    // Near the start, the top clamps at 0.
    QCOMPARE(pane.verticalScrollBar()->value(), 0);
    pane.centerOnLine(999);
    // Near the end, the top clamps at the vertical maximum.
    QCOMPARE(pane.verticalScrollBar()->value(), 1000 - page);
}

void TestDiffPane::newSourceStartsFresh()
{
    DiffPane pane;
    // Long lines give a horizontal range, so the setValue(30) below takes effect before the new
    // source replaces them.
    showPane(pane, numberedLines(800, QStringLiteral("a long line number %1 ................................")));
    pane.centerOnLine(400);
    pane.horizontalScrollBar()->setValue(30);
    pane.selectAll();
    auto small = numberedLines(5);
    pane.setSource(small);
    // source() returns the raw pointer the shared_ptr holds.
    QCOMPARE(pane.source(), small.get());
    QVERIFY(!pane.hasSelection());
    QCOMPARE(pane.cursorPosition(), DiffPanePosition());
    QCOMPARE(pane.verticalScrollBar()->value(), 0);
    // Five lines fit within one page, so there is nothing to scroll.
    QCOMPARE(pane.verticalScrollBar()->maximum(), 0);
    QCOMPARE(pane.horizontalScrollBar()->value(), 0);
    pane.setSource(nullptr);
    QCOMPARE(pane.source(), nullptr);
    QCOMPARE(pane.selectedText(), QString());
    QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier); // nothing to select, nothing breaks
    QVERIFY(!pane.hasSelection());
}

void TestDiffPane::paintsMarksAndSelection()
{
    DiffPane pane;
    auto source = std::make_shared<ListSource>(QStringList { "plain", "marked line", "xx" });
    // Each mark is start, end, background and bold. The second, bold mark covers columns 2 to 4
    // inside the first, which spans the whole line.
    source->marks[1] = { { 0, 11, QColor(0xFF, 0xCD, 0xD2), false }, { 2, 4, QColor(0xFF, 0xE0, 0x82), true } };
    showPane(pane, source);
    const QImage image = pane.viewport()->grab().toImage();
    const DiffPaneMetrics m = pane.metrics();
    // The samples are taken with no horizontal scroll, as the freshly shown pane has none.
    const auto colourAt = [&](const QImage &from, qsizetype line, int column) {
        // the top left corner of the cell, where no glyph reaches
        return from.pixelColor(int(m.columnX(column, 0)) + 1, int(line * m.lineHeight) + 1);
    };
    QCOMPARE(colourAt(image, 1, 0), QColor(0xFF, 0xCD, 0xD2));
    QCOMPARE(colourAt(image, 1, 2), QColor(0xFF, 0xE0, 0x82)); // later marks paint over earlier ones
    QCOMPARE(colourAt(image, 1, 10), QColor(0xFF, 0xCD, 0xD2));
    // Column 12 is past the end of the first mark at 11, so marks end there and do not reach the
    // viewport edge.
    QCOMPARE(colourAt(image, 1, 12), pane.palette().color(QPalette::Base)); // not the full width
    QCOMPARE(colourAt(image, 0, 1), pane.palette().color(QPalette::Base));

    pane.selectAll();
    const QImage selected = pane.viewport()->grab().toImage();
    // Selection highlighting is painted over the marks.
    QCOMPARE(colourAt(selected, 1, 2), pane.palette().color(QPalette::Highlight));
    QCOMPARE(colourAt(selected, 2, 1), pane.palette().color(QPalette::Highlight));
    // Select all ends at 2:2, the end of "xx" with no line feed after it, so nothing past it is
    // highlighted.
    QCOMPARE(colourAt(selected, 2, 3), pane.palette().color(QPalette::Base)); // after the last character
}

void TestDiffPane::contextMenu()
{
    // Copy (only with a selection) and Select All, as a read-only text edit offers them.
    DiffPane pane;
    showPane(pane, std::make_shared<ListSource>(QStringList { "one", "two" }));
    QStringList seen;
    const auto openMenu = [&](bool selectAll) {
        // The context menu runs its own loop inside sendEvent, so this queued call fires while the
        // menu is open. The comparisons after openMenu rely on it having run before sendEvent
        // returns.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction *action : menu->actions()) {
                if (!action->isSeparator())
                    seen << action->text().section(QLatin1Char('\t'), 1) + (action->isEnabled() ? " on" : " off");
            }
            if (selectAll)
                menu->actions().last()->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), pane.viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(pane.viewport(), &event);
    };
    openMenu(true);
    QCOMPARE(seen,
        QStringList({ QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText) + " off",
            QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText) + " on" }));
    QCOMPARE(pane.selectedText(), QStringLiteral("one\ntwo"));
    seen.clear();
    openMenu(false);
    // With the selection now in place, Copy is offered enabled.
    QCOMPARE(seen.first(), QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText) + " on");
}

QTEST_MAIN(TestDiffPane)
#include "tst_diffpane.moc"
