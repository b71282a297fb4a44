/*
 * Scroll and hit-test arithmetic for DiffPane, plus the text a selection covers. columnX and
 * columnAt share one margin-plus-charWidth grid, so painting and clicks land on the same columns.
 * The selection helpers order [from, to) themselves, so anchor and cursor may be passed in either
 * order.
 */
#include "diffpanemetrics.h"

#include "diffpanesource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

int DiffPaneMetrics::linesPerPage() const
{
    // A zero lineHeight counts as one line per page instead of dividing by zero; e.g. 100 px at 16
    // px gives 6.
    return std::max(1, lineHeight > 0 ? viewportHeight / lineHeight : 1);
}

qsizetype DiffPaneMetrics::verticalMaximum() const
{
    return std::max<qsizetype>(0, lines - linesPerPage());
}

int DiffPaneMetrics::horizontalMaximum() const
{
    const qreal width = 2.0 * margin + qreal(widestLine) * charWidth;
    // Ceil so a fractional last column still scrolls fully into view; e.g. 100 characters at 7.5
    // px plus two 4 px margins is 758 px, so a 700 px viewport gives 58.
    return int(std::clamp<qreal>(std::ceil(width - viewportWidth), 0, std::numeric_limits<int>::max()));
}

std::pair<qsizetype, qsizetype> DiffPaneMetrics::paintedLines(qsizetype topLine) const
{
    const qsizetype first = std::clamp<qsizetype>(topLine, 0, lines);
    // Rounds up so a partly shown bottom line is painted too: 100 px at 16 px gives 7, one more
    // than linesPerPage.
    const qsizetype shown = lineHeight > 0 ? (viewportHeight + lineHeight - 1) / lineHeight : 1;
    return { first, std::min(lines, first + shown) };
}

qreal DiffPaneMetrics::columnX(int column, int xOffset) const
{
    return margin + column * charWidth - xOffset;
}

qsizetype DiffPaneMetrics::lineAt(qsizetype topLine, int y) const
{
    if (lineHeight <= 0)
        return topLine;
    // Rounds down for negative y too, so a point just above the viewport is the line above it.
    const int row = y >= 0 ? y / lineHeight : -((-y + lineHeight - 1) / lineHeight);
    return topLine + row;
}

int DiffPaneMetrics::columnAt(int x, int xOffset) const
{
    if (charWidth <= 0)
        return 0;
    const qreal inText = qreal(x) + xOffset - margin;
    // Adding 0.5 before flooring picks the nearest boundary: with margin 4 and charWidth 8, x 15
    // is 1.375 columns into the text, so column 1; points in the left margin give 0.
    return int(std::max<qreal>(0, std::floor(inText / charWidth + 0.5)));
}

qsizetype DiffPaneMetrics::centeredTop(qsizetype line) const
{
    return std::clamp<qsizetype>(line - (linesPerPage() - 1) / 2, 0, verticalMaximum());
}

qsizetype DiffPaneMetrics::topLineFor(qsizetype topLine, qsizetype line) const
{
    if (line < topLine)
        return std::max<qsizetype>(0, line);
    if (line >= topLine + linesPerPage())
        return std::min(verticalMaximum(), line - linesPerPage() + 1);
    return topLine;
}

int autoScrollStep(int past, int unit)
{
    if (past == 0)
        return 0;
    // Units beyond the edge, the first one counted as soon as the point leaves: squared, so a little
    // farther out is a little faster and far out is fast enough to cross a long listing.
    const qint64 beyond = 1 + (std::abs(qint64(past)) - 1) / std::max(1, unit);
    // e.g. unit 16: past 1 to 16 gives 1, past 17 to 32 gives 4.
    const int step = int(std::min<qint64>(beyond * beyond, kAutoScrollStepLimit));
    return past < 0 ? -step : step;
}

int distancePastEdge(int at, int extent)
{
    if (at < 0)
        return at;
    // The first pixel past the end counts as 1, as the first pixel before the start counts as -1.
    return at >= extent ? at - extent + 1 : 0;
}

QString diffPaneText(const DiffPaneSource &source, DiffPanePosition from, DiffPanePosition to)
{
    if (to < from)
        std::swap(from, to);
    QString text;
    // A to.line beyond the source is cut to its last line; an empty source gives -1, so the loop
    // never runs and the text is empty.
    const qsizetype last = std::min(to.line, source.lineCount() - 1);
    for (qsizetype line = std::max<qsizetype>(0, from.line); line <= last; ++line) {
        const QString lineText = source.lineText(line);
        const DiffPaneLineSelection covered = diffPaneLineSelection(line, int(lineText.size()), from, to);
        text += QStringView(lineText).mid(covered.first, covered.last - covered.first);
        // No '\n' follows the last line read, even when the selection covers that line's feed.
        if (covered.lineFeed && line < last)
            text += QLatin1Char('\n');
    }
    return text;
}

DiffPaneLineSelection diffPaneLineSelection(qsizetype line, int lineLength, DiffPanePosition from, DiffPanePosition to)
{
    if (to < from)
        std::swap(from, to);
    DiffPaneLineSelection covered;
    if (line < from.line || line > to.line || from == to)
        return covered;
    covered.first = line == from.line ? std::clamp(from.column, 0, lineLength) : 0;
    covered.last = line == to.line ? std::clamp(to.column, 0, lineLength) : lineLength;
    covered.last = std::max(covered.first, covered.last);
    covered.lineFeed = line < to.line;
    return covered;
}
