/*
 * Shows a byte array as a hex dump in a scroll area whose vertical bar counts rows, so topRow and
 * the bar's value are kept equal. Every path that moves topRow also sets the bar, and the bar's
 * signal moves topRow only when the two differ. Geometry comes from a fresh HexViewMetrics built
 * from the members, so painting, clicks, keys and the scroll range share one arithmetic.
 */
#include "hexviewerwidget.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

namespace {

const char hexDigits[] = "0123456789ABCDEF";

} // namespace

HexViewerWidget::HexViewerWidget(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    font = QFont(QStringLiteral("Consolas"));
    // The style hint lets Qt fall back to a monospace family when the named one is missing.
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    const QFontMetrics fm(font);
    // Two pixels of leading over the font's height; paintEvent puts the baseline four pixels above
    // the row's bottom.
    lineHeight = fm.height() + 2;
    face = GridFace(font);
    // The advance of 'M' in the grid face spaces every column, and the floor of 1 keeps the
    // metrics' divisions by it away from zero.
    charWidth = std::max<qreal>(1, face.metrics.horizontalAdvance(QLatin1Char('M')));

    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setFocusPolicy(Qt::StrongFocus);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(120);

    // Dragging the bar reaches here; calls that set topRow before setValue() find it equal and
    // skip a second repaint.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value != topRow) {
            topRow = value;
            viewport()->update();
        }
    });
    updateScrollRangeLater();
}

HexViewMetrics HexViewerWidget::metrics() const
{
    HexViewMetrics m;
    m.size = uint64_t(data.size());
    m.viewportHeight = viewport()->height();
    m.lineHeight = lineHeight;
    m.charWidth = charWidth;
    m.leftMargin = leftMargin;
    m.offsetChars = offsetChars;
    m.bytesPerRow = bytesPerRow;
    return m;
}

void HexViewerWidget::setData(const QByteArray &bytes)
{
    data = bytes;
    topRow = 0;
    highlightStart = 0;
    highlightLength = 0;
    // The range follows the new size before the value is reset, so the bar does not keep the
    // previous data's maximum.
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    updateScrollRangeLater();
}

void HexViewerWidget::highlight(uint64_t offset, uint64_t length)
{
    highlightStart = offset;
    highlightLength = length;
    if (length != 0 && !data.isEmpty()) {
        // Scrolls only when the start byte's row is out of view; a zero length or no data just
        // repaints.
        const int wanted = metrics().topRowFor(topRow, offset);
        if (wanted != topRow) {
            topRow = wanted;
            updateScrollRange();
            verticalScrollBar()->setValue(topRow);
        }
    }
    viewport()->update();
}

void HexViewerWidget::clearHighlight()
{
    highlightStart = 0;
    highlightLength = 0;
    viewport()->update();
}

void HexViewerWidget::updateScrollRange()
{
    if (lineHeight <= 0)
        return;
    const HexViewMetrics m = metrics();
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, m.maxTop());
    bar->setPageStep(m.visible());
    bar->setSingleStep(1);
    bar->setValue(topRow);
}

void HexViewerWidget::scrollToRow(int row)
{
    if (row == topRow)
        return;
    // The bar's valueChanged then finds topRow already equal and does nothing more.
    topRow = metrics().clampTop(row);
    verticalScrollBar()->setValue(topRow);
    viewport()->update();
}

void HexViewerWidget::updateScrollRangeLater()
{
    QTimer::singleShot(0, this, [this] {
        updateScrollRange();
        viewport()->update();
    });
}

void HexViewerWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint p = event->position().toPoint();
        // With no data the signal still fires, with offset 0.
        emit offsetClicked(metrics().offsetAt(topRow, p.x(), p.y()));
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void HexViewerWidget::wheelEvent(QWheelEvent *event)
{
    // One notch is 120 units and moves three rows: a delta of 240 scrolls six rows up. Smaller
    // deltas round to zero, and the event is ignored so it goes to the parent.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) {
        scrollToRow(topRow - 3 * steps);
        event->accept();
    } else {
        event->ignore();
    }
}

void HexViewerWidget::keyPressEvent(QKeyEvent *event)
{
    const HexViewMetrics m = metrics();
    switch (event->key()) {
    case Qt::Key_Home:
        if (topRow != 0) {
            topRow = 0;
            verticalScrollBar()->setValue(0);
            viewport()->update();
        }
        break;
    case Qt::Key_End:
        // rows() lies past the last possible top row; scrollToRow() clamps it to maxTop.
        scrollToRow(m.rows());
        break;
    case Qt::Key_Up:
        scrollToRow(topRow - 1);
        break;
    case Qt::Key_Down:
        scrollToRow(topRow + 1);
        break;
    case Qt::Key_PageUp:
        // A page moves one row less than fits, so one row of the old page stays in view: with 20
        // visible rows and topRow 50, Page Down goes to 69.
        scrollToRow(topRow - m.visible() + 1);
        break;
    case Qt::Key_PageDown:
        scrollToRow(topRow + m.visible() - 1);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void HexViewerWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), backgroundColor);
    painter.setFont(font);

    if (data.isEmpty()) {
        painter.setPen(offsetColor);
        painter.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("Файл не загружен"));
        return;
    }

    const HexViewMetrics m = metrics();
    const qreal hexX = m.hexX();
    const qreal asciiX = m.asciiX();
    const uint64_t size = uint64_t(data.size());
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    const auto [first, last] = m.paintedRows(topRow);
    // Each glyph at its column's x, gathered into one glyph run per colour and drawn over the highlights.
    GridGlyphRuns runs;
    qreal baseline = 0;
    const auto place = [&](QChar c, qreal x, const QColor &colour) {
        const auto [glyph, advance] = face.glyphOf(c);
        // Glyph 0 means the face has no glyph for the character, so nothing is placed; otherwise
        // the glyph is centred in its charWidth cell by half the difference in advance.
        if (glyph != 0)
            runs.add(false, colour, glyph, QPointF(x + (charWidth - advance) / 2, baseline));
    };

    int y = 0;
    // A highlight from the column's edge [left, right), both edges taken down to a whole pixel of the screen
    // the same way, so that neighbouring cells neither overlap nor leave a gap at any scale.
    const qreal dpr = viewport()->devicePixelRatioF();
    // At a ratio of 1.5, x = 10.5 gives floor(15.75) / 1.5 = 10, the same value whether it is one
    // cell's left edge or the previous cell's right edge.
    const auto snapped = [dpr](qreal x) { return std::floor(x * dpr) / dpr; };
    const auto cellRect = [&](qreal left, qreal right) {
        // y is captured by reference and set per row in the loop below, so this must be called
        // only after the row's y is set.
        return QRectF(QPointF(snapped(left), y + 1), QPointF(snapped(right), y + lineHeight - 1));
    };

    for (int r = first; r < last; ++r) {
        y = (r - topRow) * lineHeight;
        baseline = y + lineHeight - 4;
        const uint64_t rowStart = uint64_t(r) * uint64_t(bytesPerRow);

        const QString offsetText = hexRowOffsetText(rowStart);
        for (int j = 0; j < offsetText.size(); ++j)
            place(offsetText.at(j), leftMargin + j * charWidth, offsetColor);

        // The bound on size stops the last, partial row after its final byte.
        for (int i = 0; i < bytesPerRow && rowStart + uint64_t(i) < size; ++i) {
            const uint64_t p = rowStart + uint64_t(i);
            const uint8_t byte = bytes[p];
            const bool lit = hexByteHighlighted(p, highlightStart, highlightLength);

            const qreal x = hexX + 3 * i * charWidth;
            if (lit)
                painter.fillRect(cellRect(x - 2, x + 2 * charWidth), highlightColor);
            const QColor &digits = lit ? highlightTextColor : textColor;
            place(QLatin1Char(hexDigits[byte >> 4]), x, digits);
            place(QLatin1Char(hexDigits[byte & 0xF]), x + charWidth, digits);

            const qreal cx = asciiX + i * charWidth;
            if (lit)
                painter.fillRect(cellRect(cx, cx + charWidth), highlightColor);
            place(hexDisplayChar(byte), cx, lit ? highlightTextColor : asciiColor);
        }
    }
    runs.draw(painter, face.raw, face.raw);
}

void HexViewerWidget::resizeEvent(QResizeEvent *)
{
    // A taller viewport lowers maxTop, so topRow is pulled down first and the range set next can
    // hold it.
    const int maxTop = metrics().maxTop();
    if (topRow > maxTop)
        topRow = maxTop;
    updateScrollRange();
    viewport()->update();
}
