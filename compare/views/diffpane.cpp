/*
 * Draws a read-only text from a shared DiffPaneSource on a fixed grid in which each UTF-16 code
 * unit takes one column, and lets the user select and copy from it. Geometry comes from
 * DiffPaneMetrics, built from the viewport size and from the line height, ascent and column width
 * that updateFontMetrics computes; the vertical scroll bar counts lines and the horizontal one
 * counts pixels. The selection is the anchor and cursor pair, ordered by selection(); keys,
 * clicks, drags and the auto-scroll timer move the cursor, and moveCursor sets the anchor too
 * unless the selection is extended. Copies of many lines build their text on another thread
 * through copies, with copying set while one is pending.
 */
#include "diffpane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace {

// Tabs and other control characters take one blank column, so every column stays one code unit.
bool drawnBlank(QChar c)
{
    // Code units below 0x20 and 0x7F.
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// Selections of fewer lines are copied at once: a few hundred thousand characters take milliseconds.
constexpr qsizetype kCopiedOnTheGuiThread = 20000;

bool wordCharacter(QChar c)
{
    // Letters, digits and underscore count as part of a word for double-click selection.
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The tab separates the label from the shortcut, which a menu shows in a column on the right.
QString menuText(const char *text, QKeySequence::StandardKey key)
{
    // The same words a read-only text edit's own menu shows, in the language Qt's translations give it.
    return QCoreApplication::translate("QWidgetTextControl", text) + QLatin1Char('\t')
        + QKeySequence(key).toString(QKeySequence::NativeText);
}

} // namespace

DiffPane::DiffPane(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setStyleStrategy(QFont::PreferNoShaping);
    setFont(fixed);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Font metrics come first: updateScrollBars reads lineHeight and charWidth through metrics().
    updateFontMetrics();
    updateScrollBars();
    autoScrollTimer = new QTimer(this);
    autoScrollTimer->setObjectName(QStringLiteral("autoScrollTimer"));
    autoScrollTimer->setInterval(kAutoScrollIntervalMs);
    connect(autoScrollTimer, &QTimer::timeout, this, &DiffPane::autoScroll);
}

// A new source resets the selection, any drag and both scroll positions, since positions in the
// old text mean nothing in the new one.
void DiffPane::setSource(std::shared_ptr<const DiffPaneSource> source)
{
    shown = std::move(source);
    anchor = cursor = DiffPanePosition();
    selecting = false;
    autoScrollTimer->stop();
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void DiffPane::centerOnLine(qsizetype line)
{
    if (lineCount() == 0)
        return;
    anchor = cursor = clamped({ line, 0 });
    // The vertical scroll value is the top line, so centeredTop turns the line into the top line
    // that centres it.
    verticalScrollBar()->setValue(int(metrics().centeredTop(cursor.line)));
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

QString DiffPane::selectedText() const
{
    if (!shown || !hasSelection())
        return QString();
    const auto [from, to] = selection();
    return diffPaneText(*shown, from, to);
}

void DiffPane::copy()
{
    copyTo(QClipboard::Clipboard);
}

void DiffPane::copyTo(QClipboard::Mode mode)
{
    if (!shown || !hasSelection())
        return;
    const auto [from, to] = selection();
    if (to.line - from.line < kCopiedOnTheGuiThread) {
        copies.dropPending(); // a large copy still on its way would land after this one
        copying = false;
        QApplication::clipboard()->setText(selectedText(), mode);
        return;
    }
    copying = true;
    // The worker holds its own reference to the source, so it still builds the text from that
    // source if setSource replaces it meanwhile.
    copies.start([source = shown, from = from, to = to](const auto &) { return diffPaneText(*source, from, to); },
        [this, mode](const QString &text) {
            // The first callback puts the finished text on the clipboard; the second only clears
            // the flag.
            copying = false;
            QApplication::clipboard()->setText(text, mode);
        },
        [this](const QString &) { copying = false; }); // nothing copied, as when the clipboard refuses
}

void DiffPane::selectAll()
{
    const qsizetype lines = lineCount();
    if (lines == 0)
        return;
    // The anchor goes to the very start and the cursor to the end of the last line.
    anchor = DiffPanePosition();
    cursor = { lines - 1, lineLength(lines - 1) };
    viewport()->update();
}

std::pair<DiffPanePosition, DiffPanePosition> DiffPane::selection() const
{
    // Orders the two ends, whichever way the user dragged.
    return anchor < cursor ? std::pair(anchor, cursor) : std::pair(cursor, anchor);
}

DiffPaneMetrics DiffPane::metrics() const
{
    DiffPaneMetrics m;
    m.lines = lineCount();
    m.widestLine = shown ? shown->widestLine() : 0;
    m.viewportWidth = viewport()->width();
    m.viewportHeight = viewport()->height();
    m.lineHeight = lineHeight;
    m.charWidth = charWidth;
    return m;
}

void DiffPane::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    // Without a source only the viewport's auto-filled background shows.
    if (!shown)
        return;
    const DiffPaneMetrics m = metrics();
    const qsizetype top = verticalScrollBar()->value();
    // A half-open range of line indices that fit in the viewport from the top line on.
    const auto [first, last] = m.paintedLines(top);
    // Reused for every line, which clears them, so the buffers are allocated once per paint.
    QList<DiffPaneMark> marks;
    GridGlyphRuns runs;
    for (qsizetype line = first; line < last; ++line)
        paintLine(painter, line, int(line - top) * lineHeight, marks, runs);
}

void DiffPane::paintLine(
    QPainter &painter, qsizetype line, int y, QList<DiffPaneMark> &marks, GridGlyphRuns &runs) const
{
    const QString text = shown->lineText(line);
    marks.clear();
    shown->lineMarks(line, marks);
    // For example, with xOffset 100, a margin of 4 and charWidth 8, firstColumn is floor(96 / 8) -
    // 1 = 11, and with a viewport 400 wide endColumn is ceil(496 / 8) + 1 = 63.
    const DiffPaneMetrics m = metrics();
    const int xOffset = horizontalScrollBar()->value();
    const int length = int(text.size());
    // Only the columns in view are drawn: a line may be far wider than the viewport.
    const int firstColumn = std::max(0, int(std::floor((xOffset - m.margin) / m.charWidth)) - 1);
    // (one column to the left as well, for a glyph that reaches into the view)
    const int endColumn = int(std::ceil((xOffset - m.margin + m.viewportWidth) / m.charWidth)) + 1;
    // Fills only the visible part of a column range.
    const auto fill = [&](int from, int to, const QColor &colour) {
        from = std::max(from, firstColumn);
        to = std::min(to, endColumn);
        if (from >= to)
            return;
        const qreal x = m.columnX(from, xOffset);
        painter.fillRect(QRectF(x, y, m.columnX(to, xOffset) - x, lineHeight), colour);
    };

    // The bold and marked flags cover only the visible characters, indexed from firstColumn.
    const int shownEnd = std::min(length, endColumn);
    const int count = std::max(0, shownEnd - firstColumn);
    QVarLengthArray<bool, 512> bold(count);
    QVarLengthArray<bool, 512> marked(count);
    std::fill(bold.begin(), bold.end(), false);
    std::fill(marked.begin(), marked.end(), false);
    // Mark backgrounds are painted first; a column is bold when any mark covering it is bold.
    for (const DiffPaneMark &mark : marks) {
        fill(mark.start, mark.end, mark.background);
        for (int c = std::max(mark.start, firstColumn); c < std::min(mark.end, shownEnd); ++c) {
            marked[c - firstColumn] = true;
            bold[c - firstColumn] = bold[c - firstColumn] || mark.bold;
        }
    }
    const auto [from, to] = selection();
    const DiffPaneLineSelection selected = diffPaneLineSelection(line, length, from, to);
    const QColor highlight = palette().color(QPalette::Highlight);
    // A selection that takes in the line feed is drawn one column past the line's end.
    fill(selected.first, selected.last + (selected.lineFeed ? 1 : 0), highlight);

    const QColor plainText = palette().color(QPalette::Text);
    const QColor selectedText = palette().color(QPalette::HighlightedText);
    const qreal baseline = y + ascent;
    // Selected characters take the highlighted text colour, characters on a mark background are
    // black, and the rest take the normal text colour.
    const auto colourOf = [&](int c) {
        if (c >= selected.first && c < selected.last)
            return selectedText;
        return marked[c - firstColumn] ? QColor(Qt::black) : plainText;
    };
    runs.clear();
    for (int c = firstColumn; c < shownEnd; ++c) {
        const QChar ch = text.at(c);
        // A low surrogate is drawn together with the high surrogate before it, across both
        // columns.
        if (drawnBlank(ch) || ch.isLowSurrogate())
            continue;
        const bool heavy = bold[c - firstColumn];
        const GridFace &face = heavy ? boldFace : textFace;
        // A surrogate pair spans two columns; a lone surrogate takes one.
        const int columns = ch.isHighSurrogate() && c + 1 < length && text.at(c + 1).isLowSurrogate() ? 2 : 1;
        const qreal x = m.columnX(c, xOffset);
        // Pairs get glyph 0 here, so they always take the separate drawText path below.
        const auto [glyph, advance] = columns == 1 ? face.glyphOf(ch) : std::pair<quint32, qreal>(0, 0);
        // A glyph that fits its column within kSubpixel goes into the batched runs.
        if (glyph != 0 && advance <= charWidth + kSubpixel) {
            // Centred in its column: a narrow glyph of a proportional font keeps off its neighbours.
            runs.add(heavy, colourOf(c), glyph, QPointF(x + (charWidth - advance) / 2, baseline));
            continue;
        }
        // A character the font lacks (drawn from a fallback font) or wider than its columns: by itself,
        // narrowed to its columns where it would reach into the next.
        painter.setFont(heavy ? boldFont : textFont);
        painter.setPen(colourOf(c));
        const QString drawn = text.mid(c, columns);
        const qreal natural = face.metrics.horizontalAdvance(drawn);
        const qreal room = columns * charWidth;
        // Text that fits is centred in its room; wider text is squeezed horizontally, so a natural
        // width of 20 in a room of 16 is scaled by 0.8.
        if (natural <= room + kSubpixel) {
            painter.drawText(QPointF(x + (room - natural) / 2, baseline), drawn);
        } else {
            painter.save();
            painter.translate(x, baseline);
            painter.scale(room / natural, 1);
            painter.drawText(QPointF(0, 0), drawn);
            painter.restore();
        }
    }
    // The batched glyphs are drawn last, over the backgrounds and selection filled above.
    runs.draw(painter, textFace.raw, boldFace.raw);
}

void DiffPane::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// Each paint reads both scroll values, so the whole viewport is repainted instead of scrolling
// pixels.
void DiffPane::scrollContentsBy(int, int)
{
    viewport()->update();
}

void DiffPane::keyPressEvent(QKeyEvent *event)
{
    // The standard copy and select-all shortcuts are checked before the movement keys.
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    const qsizetype lines = lineCount();
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool control = event->modifiers() & Qt::ControlModifier;
    DiffPanePosition p = cursor;
    const int page = metrics().linesPerPage();
    switch (event->key()) {
    // At column 0, Left moves to the end of the previous line.
    case Qt::Key_Left:
        if (p.column > 0)
            --p.column;
        else if (p.line > 0)
            p = { p.line - 1, lineLength(p.line - 1) };
        break;
    case Qt::Key_Right:
        if (p.column < lineLength(p.line))
            ++p.column;
        else if (p.line + 1 < lines)
            p = { p.line + 1, 0 };
        break;
    // Up and Down may leave the text or the line's length; clamped below fixes both.
    case Qt::Key_Up:
        --p.line;
        break;
    case Qt::Key_Down:
        ++p.line;
        break;
    // The cursor and the view move by the same number of lines, because the vertical value counts
    // lines.
    case Qt::Key_PageUp:
        p.line -= page;
        verticalScrollBar()->setValue(verticalScrollBar()->value() - page);
        break;
    case Qt::Key_PageDown:
        p.line += page;
        verticalScrollBar()->setValue(verticalScrollBar()->value() + page);
        break;
    case Qt::Key_Home:
        p = control ? DiffPanePosition() : DiffPanePosition { p.line, 0 };
        break;
    case Qt::Key_End:
        if (control)
            p.line = lines - 1;
        // The line is clamped first, since with no lines lines - 1 is -1; lineLength then gives 0.
        p.column = lineLength(std::clamp<qsizetype>(p.line, 0, std::max<qsizetype>(0, lines - 1)));
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // With no lines there is nothing to move to.
    if (lines > 0)
        moveCursor(clamped(p), extend);
}

void DiffPane::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || lineCount() == 0)
        return;
    // With Shift held the existing anchor stays, so the click extends the selection.
    moveCursor(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
    selecting = true;
}

void DiffPane::mouseMoveEvent(QMouseEvent *event)
{
    // Moves count only while a left-button drag that began in this pane is in progress.
    if (!selecting || !(event->buttons() & Qt::LeftButton))
        return;
    dragTo(event->position().toPoint());
}

void DiffPane::dragTo(const QPoint &point)
{
    dragPoint = point;
    cursor = positionAt(point);
    viewport()->update();
    // Held past an edge, the drag goes on scrolling by itself, so a selection can reach beyond the view
    // while the mouse stays still.
    const bool past = distancePastEdge(point.x(), viewport()->width()) != 0
        || distancePastEdge(point.y(), viewport()->height()) != 0;
    // The timer is started once and keeps running for as long as the point stays past an edge.
    if (!past)
        autoScrollTimer->stop();
    else if (!autoScrollTimer->isActive())
        autoScrollTimer->start();
}

void DiffPane::autoScroll()
{
    if (!selecting || lineCount() == 0) {
        autoScrollTimer->stop();
        return;
    }
    // The vertical step is added to the line-counting bar as it is; the horizontal one is
    // multiplied by the single step, which updateScrollBars sets to one column's width.
    const int lines = autoScrollStep(distancePastEdge(dragPoint.y(), viewport()->height()), lineHeight);
    const int columns
        = autoScrollStep(distancePastEdge(dragPoint.x(), viewport()->width()), std::max(1, int(std::ceil(charWidth))));
    QScrollBar *vertical = verticalScrollBar();
    QScrollBar *horizontal = horizontalScrollBar();
    // Summed in 64 bits and clamped to each bar's range.
    vertical->setValue(
        int(std::clamp<qint64>(qint64(vertical->value()) + lines, vertical->minimum(), vertical->maximum())));
    horizontal->setValue(
        int(std::clamp<qint64>(qint64(horizontal->value()) + qint64(columns) * horizontal->singleStep(),
            horizontal->minimum(), horizontal->maximum())));
    // Recomputed at the same point after scrolling, so the selection grows as the view moves.
    cursor = positionAt(dragPoint);
    viewport()->update();
}

void DiffPane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    selecting = false;
    autoScrollTimer->stop();
    // Where the clipboard has a selection buffer, the finished selection is also copied there.
    if (QApplication::clipboard()->supportsSelection())
        copyTo(QClipboard::Selection);
}

void DiffPane::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || lineCount() == 0)
        return;
    const DiffPanePosition at = positionAt(event->position().toPoint());
    const QString text = shown->lineText(at.line);
    int start = at.column, end = at.column;
    // On "foo bar", a double-click at column 3 (the space) walks back over "foo" and stops at once
    // going forward, selecting "foo".
    while (start > 0 && wordCharacter(text.at(start - 1)))
        --start;
    while (end < text.size() && wordCharacter(text.at(end)))
        ++end;
    // Off any word, the single character under the point is selected instead.
    if (start == end && end < text.size())
        ++end;
    anchor = { at.line, start };
    cursor = { at.line, end };
    viewport()->update();
}

void DiffPane::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *copyAction = menu.addAction(menuText("&Copy", QKeySequence::Copy), this, &DiffPane::copy);
    copyAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction *allAction = menu.addAction(menuText("Select All", QKeySequence::SelectAll), this, &DiffPane::selectAll);
    allAction->setEnabled(lineCount() > 0);
    menu.exec(event->globalPos());
}

void DiffPane::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // A new font changes the grid, so the metrics and scroll ranges are recomputed.
    if (event->type() == QEvent::FontChange) {
        updateFontMetrics();
        updateScrollBars();
    }
}

void DiffPane::updateFontMetrics()
{
    textFont = font();
    boldFont = textFont;
    boldFont.setWeight(QFont::Bold);
    textFace = GridFace(textFont);
    boldFace = GridFace(boldFont);
    const QFontMetricsF &fm = textFace.metrics;
    // At least one pixel, however small the font reports its spacing.
    lineHeight = std::max(1, int(std::ceil(fm.lineSpacing())));
    ascent = int(std::ceil(fm.ascent()));
    // The column width takes both faces, so bold glyphs share the plain grid.
    charWidth = gridColumnWidth(textFace, boldFace);
}

void DiffPane::updateScrollBars()
{
    const DiffPaneMetrics m = metrics();
    // The vertical range counts lines and the horizontal one counts pixels.
    verticalScrollBar()->setRange(0, int(m.verticalMaximum()));
    verticalScrollBar()->setPageStep(m.linesPerPage());
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setRange(0, m.horizontalMaximum());
    horizontalScrollBar()->setPageStep(std::max(1, m.viewportWidth));
    horizontalScrollBar()->setSingleStep(std::max(1, int(std::ceil(m.charWidth))));
}

qsizetype DiffPane::lineCount() const
{
    return shown ? shown->lineCount() : 0;
}

int DiffPane::lineLength(qsizetype line) const
{
    // Gives 0 for lines outside the text, which the key handling relies on before it clamps.
    return shown && line >= 0 && line < shown->lineCount() ? int(shown->lineText(line).size()) : 0;
}

DiffPanePosition DiffPane::clamped(DiffPanePosition position) const
{
    const qsizetype lines = lineCount();
    if (lines == 0)
        return DiffPanePosition();
    position.line = std::clamp<qsizetype>(position.line, 0, lines - 1);
    position.column = std::clamp(position.column, 0, lineLength(position.line));
    return position;
}

DiffPanePosition DiffPane::positionAt(const QPoint &point) const
{
    const DiffPaneMetrics m = metrics();
    const qsizetype line = m.lineAt(verticalScrollBar()->value(), point.y());
    // A point below the last line goes to the end of the last line, as the clamp cuts the huge
    // column to the line's length.
    if (line >= m.lines)
        return clamped({ m.lines - 1, std::numeric_limits<int>::max() });
    return clamped({ line, m.columnAt(point.x(), horizontalScrollBar()->value()) });
}

void DiffPane::moveCursor(DiffPanePosition position, bool extend)
{
    cursor = position;
    if (!extend)
        anchor = cursor;
    ensureCursorVisible();
    viewport()->update();
}

void DiffPane::ensureCursorVisible()
{
    const DiffPaneMetrics m = metrics();
    // topLineFor keeps the top line where it is when the cursor's line is already in view.
    verticalScrollBar()->setValue(int(m.topLineFor(verticalScrollBar()->value(), cursor.line)));
    const int xOffset = horizontalScrollBar()->value();
    const qreal x = m.columnX(cursor.column, xOffset);
    // The view scrolls horizontally just enough to keep the cursor at least a margin inside either
    // edge.
    if (x < m.margin)
        horizontalScrollBar()->setValue(int(std::floor(xOffset + x - m.margin)));
    else if (x > m.viewportWidth - m.margin)
        horizontalScrollBar()->setValue(int(std::ceil(xOffset + x - m.viewportWidth + m.margin)));
}
