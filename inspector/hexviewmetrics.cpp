/*
 * Turns the view's sizes into row counts, column x positions and scroll limits. Rows use integer
 * arithmetic and columns use fractional widths. Each method reads only the struct's fields and
 * returns early on a zero or negative size.
 */
#include "hexviewmetrics.h"

#include <algorithm>
#include <climits>
#include <cmath>

int HexViewMetrics::rows() const
{
    if (bytesPerRow <= 0)
        return 0;
    const uint64_t perRow = uint64_t(bytesPerRow);
    // Rounds up so a partial last row counts: 33 bytes at 16 per row give 2 + 1 = 3 rows, capped
    // at INT_MAX for the scroll bar.
    const uint64_t r = size / perRow + (size % perRow != 0 ? 1 : 0);
    return int(std::min<uint64_t>(r, INT_MAX));
}

int HexViewMetrics::visible() const
{
    if (lineHeight <= 0)
        return 1;
    return std::max(1, viewportHeight / lineHeight);
}

int HexViewMetrics::maxTop() const
{
    return std::max(0, rows() - visible());
}

qreal HexViewMetrics::hexX() const
{
    return leftMargin + (offsetChars + 1) * charWidth;
}

qreal HexViewMetrics::asciiX() const
{
    // With the defaults, hexX is 8 + 10 * 8 = 88 and asciiX is 88 + 49 * 8 = 480: three columns
    // per byte plus one space.
    return hexX() + (3 * bytesPerRow + 1) * charWidth;
}

int HexViewMetrics::clampTop(int row) const
{
    return std::clamp(row, 0, maxTop());
}

std::pair<int, int> HexViewMetrics::paintedRows(int topRow) const
{
    const int n = rows();
    if (n == 0)
        return { 0, 0 };
    const int first = std::clamp(topRow, 0, n - 1);
    // A top row past the end is pulled back to the last row, so at least one row is painted
    // whenever there is data.
    const int last = int(std::min<int64_t>(int64_t(first) + visible(), n));
    return { first, last };
}

uint64_t HexViewMetrics::offsetAt(int topRow, int x, int y) const
{
    if (size == 0 || lineHeight <= 0 || charWidth <= 0)
        return 0;
    const int64_t row = int64_t(topRow) + y / lineHeight;
    if (row < 0)
        return 0;
    int column = 0;
    if (x >= asciiX())
        column = int(std::floor((x - asciiX()) / charWidth));
    else if (x >= hexX())
        column = int(std::floor((x - hexX()) / (3 * charWidth)));
    // A click left of the hex group, in the gap before the characters or past either group lands
    // on the row's first byte.
    if (column < 0 || column >= bytesPerRow)
        column = 0;
    const uint64_t offset = uint64_t(row) * uint64_t(bytesPerRow) + uint64_t(column);
    return std::min(offset, size - 1);
}

int HexViewMetrics::topRowFor(int topRow, uint64_t offset) const
{
    const int n = rows();
    if (n == 0 || bytesPerRow <= 0)
        return topRow;
    const int row = int(std::min<uint64_t>(offset / uint64_t(bytesPerRow), uint64_t(n - 1)));
    const int vis = visible();
    if (row >= topRow && int64_t(row) <= int64_t(topRow) + vis - 1)
        return topRow;
    // Example: row 100 in a 30-row view gives top 90, placing the byte a third of the way down,
    // unless maxTop is lower.
    return std::min(std::max(0, row - vis / 3), maxTop());
}

QString hexRowOffsetText(uint64_t rowStart)
{
    // Eight is a minimum width: offsets from 2^32 up get more digits.
    return QStringLiteral("%1:").arg(rowStart, 8, 16, QLatin1Char('0')).toUpper();
}
