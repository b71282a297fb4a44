#include "hexviewerwidget.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace {

const char hexDigits[] = "0123456789ABCDEF";

} // namespace

HexViewerWidget::HexViewerWidget(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    font = QFont(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    const QFontMetrics fm(font);
    lineHeight = fm.height() + 2;
    charWidth = fm.horizontalAdvance(QLatin1Char('M'));

    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setFocusPolicy(Qt::StrongFocus);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(120);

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
        emit offsetClicked(metrics().offsetAt(topRow, p.x(), p.y()));
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void HexViewerWidget::wheelEvent(QWheelEvent *event)
{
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
        scrollToRow(m.rows());
        break;
    case Qt::Key_Up:
        scrollToRow(topRow - 1);
        break;
    case Qt::Key_Down:
        scrollToRow(topRow + 1);
        break;
    case Qt::Key_PageUp:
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
    const int hexX = m.hexX();
    const int asciiX = m.asciiX();
    const uint64_t size = uint64_t(data.size());
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    const auto [first, last] = m.paintedRows(topRow);
    QString hexText(2, QLatin1Char('0'));
    QString charText(1, QLatin1Char('.'));

    for (int r = first; r < last; ++r) {
        const int y = (r - topRow) * lineHeight;
        const int baseline = y + lineHeight - 4;
        const uint64_t rowStart = uint64_t(r) * uint64_t(bytesPerRow);

        painter.setPen(offsetColor);
        painter.drawText(leftMargin, baseline, hexRowOffsetText(rowStart));

        for (int i = 0; i < bytesPerRow && rowStart + uint64_t(i) < size; ++i) {
            const uint64_t p = rowStart + uint64_t(i);
            const uint8_t byte = bytes[p];
            const bool lit = hexByteHighlighted(p, highlightStart, highlightLength);

            const int x = hexX + 3 * i * charWidth;
            if (lit)
                painter.fillRect(
                    QRect(QPoint(x - 2, y + 1), QPoint(x + 2 * charWidth - 1, y + lineHeight - 2)), highlightColor);
            hexText[0] = QLatin1Char(hexDigits[byte >> 4]);
            hexText[1] = QLatin1Char(hexDigits[byte & 0xF]);
            painter.setPen(lit ? highlightTextColor : textColor);
            painter.drawText(x, baseline, hexText);

            const int cx = asciiX + i * charWidth;
            if (lit)
                painter.fillRect(
                    QRect(QPoint(cx, y + 1), QPoint(cx + charWidth - 1, y + lineHeight - 2)), highlightColor);
            charText[0] = hexDisplayChar(byte);
            painter.setPen(lit ? highlightTextColor : asciiColor);
            painter.drawText(cx, baseline, charText);
        }
    }
}

void HexViewerWidget::resizeEvent(QResizeEvent *)
{
    const int maxTop = metrics().maxTop();
    if (topRow > maxTop)
        topRow = maxTop;
    updateScrollRange();
    viewport()->update();
}
