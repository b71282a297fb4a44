#pragma once

// A classic hex dump of one byte array: offset, sixteen bytes in hexadecimal and as characters.
// Paints only the rows in view, scrolls by whole rows, highlights one byte range and reports
// the byte under a left click. Every character is drawn at the x of its column, the same x the
// highlight and clicks use. GUI thread only.

#include "hexviewmetrics.h"

#include "glyphgrid.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QFont>

#include <cstdint>

class HexViewerWidget : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit HexViewerWidget(QWidget *parent = nullptr);

    void setData(const QByteArray &bytes);
    void highlight(uint64_t offset, uint64_t length);
    void clearHighlight();

    // The current geometry of rows and columns, as painting and hit-testing use it.
    HexViewMetrics metrics() const;

signals:
    void offsetClicked(uint64_t offset);

protected: // QAbstractScrollArea
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateScrollRange();
    void scrollToRow(int row);
    // Runs once the pending layout has settled, so the range uses the final viewport height.
    void updateScrollRangeLater();

    QByteArray data;
    uint64_t highlightStart = 0;
    uint64_t highlightLength = 0;
    int topRow = 0;
    int lineHeight = 18;
    qreal charWidth = 8; // every glyph stands at a multiple of it from its column's start
    int leftMargin = 8;
    int offsetChars = 9;
    int bytesPerRow = 16;
    QFont font;
    GridFace face;
    QColor backgroundColor = Qt::white;
    QColor textColor = Qt::black;
    QColor offsetColor = QColor(128, 128, 128);
    QColor asciiColor = QColor(64, 64, 64);
    QColor highlightColor = QColor(255, 215, 0);
    QColor highlightTextColor = Qt::black;
};
