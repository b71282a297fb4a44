#pragma once

// Row, column and scroll arithmetic of the hex view, kept apart from painting so it can be
// checked without a widget. A plain value; the view fills one from its members when needed.

#include <QChar>
#include <QString>

#include <cstdint>
#include <utility>

struct HexViewMetrics
{
    uint64_t size = 0; // bytes shown
    int viewportHeight = 0; // pixels
    int lineHeight = 18;
    qreal charWidth = 8; // a font's advance need not be a whole pixel
    int leftMargin = 8;
    int offsetChars = 9;
    int bytesPerRow = 16;

    // Number of rows, ceil(size / bytesPerRow).
    int rows() const;
    // Whole rows that fit in the viewport, at least 1.
    int visible() const;
    // Highest first row that still fills the viewport.
    int maxTop() const;
    qreal hexX() const;
    qreal asciiX() const;
    // Limits a wanted first row to 0 ... maxTop.
    int clampTop(int row) const;
    // The rows [first, last) painted when topRow is the first row in view.
    std::pair<int, int> paintedRows(int topRow) const;
    // The byte under the pixel (x, y) of the viewport.
    uint64_t offsetAt(int topRow, int x, int y) const;
    // The first row after bringing the byte at offset into view: unchanged while its row is
    // in view, otherwise the row stands about a third of the way down.
    int topRowFor(int topRow, uint64_t offset) const;
};

// Whether byte p lies in the highlighted range; a range reaching past 2^64 does not wrap.
inline bool hexByteHighlighted(uint64_t p, uint64_t start, uint64_t length)
{
    return length != 0 && p >= start && p - start < length;
}

// The offset column's text of the row starting at rowStart: eight upper-case hex digits and a colon.
QString hexRowOffsetText(uint64_t rowStart);

// The character column's glyph of a byte: printable ASCII as itself, everything else '.'.
inline QChar hexDisplayChar(uint8_t byte)
{
    return (byte >= 32 && byte <= 126) ? QChar(QLatin1Char(char(byte))) : QChar(QLatin1Char('.'));
}
