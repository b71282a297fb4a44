#pragma once

// Line, column and scroll arithmetic of DiffPane, kept apart from painting so it is checked without a
// widget. A plain value; the pane fills one from its font, viewport and source when needed.

#include <QString>

#include <utility>

class DiffPaneSource;

// A place between two characters: the line, and the column before which it stands.
struct DiffPanePosition
{
    qsizetype line = 0;
    int column = 0;

    friend bool operator==(DiffPanePosition a, DiffPanePosition b) { return a.line == b.line && a.column == b.column; }
    friend bool operator!=(DiffPanePosition a, DiffPanePosition b) { return !(a == b); }
    friend bool operator<(DiffPanePosition a, DiffPanePosition b)
    {
        return a.line < b.line || (a.line == b.line && a.column < b.column);
    }
};

struct DiffPaneMetrics
{
    qsizetype lines = 0;
    int widestLine = 0; // characters
    int viewportWidth = 0; // pixels
    int viewportHeight = 0;
    int lineHeight = 16;
    qreal charWidth = 8; // a font's advance need not be a whole pixel
    int margin = 4; // left and right of the text, as a plain text document's margin

    // Whole lines that fit in the viewport, at least 1: the vertical scroll bar's page step.
    int linesPerPage() const;
    // The highest first line, so the last line ends at the bottom; the vertical scroll bar's maximum.
    qsizetype verticalMaximum() const;
    // Pixels the widest line reaches past the viewport; the horizontal scroll bar's maximum.
    int horizontalMaximum() const;
    // The lines [first, last) painted when topLine is the first in view (a partly visible last included).
    std::pair<qsizetype, qsizetype> paintedLines(qsizetype topLine) const;
    // The viewport x of the left edge of a column, with the view scrolled right by xOffset pixels.
    qreal columnX(int column, int xOffset) const;
    // The line under viewport y (may lie outside 0 ... lines - 1) and the column boundary nearest to x.
    qsizetype lineAt(qsizetype topLine, int y) const;
    int columnAt(int x, int xOffset) const;
    // The first line that shows line about in the middle, as centring a text cursor does.
    qsizetype centeredTop(qsizetype line) const;
    // The first line after bringing line into view: unchanged while it is in view, otherwise the
    // line stands at the nearer edge.
    qsizetype topLineFor(qsizetype topLine, qsizetype line) const;
};

// The tick of a pane's timer while a drag is held past an edge, and the most lines or columns one tick
// scrolls.
constexpr int kAutoScrollIntervalMs = 50;
constexpr int kAutoScrollStepLimit = 1000;

// How far a drag held past an edge of the viewport scrolls at each tick of the pane's timer, as a text
// editor does: nothing while the point is inside (past 0), one unit just past the edge, more the farther
// out. past is the point's distance beyond the edge in pixels (negative above or left of the viewport),
// unit the pixels of a line or a column; the result has past's sign, in lines or columns.
int autoScrollStep(int past, int unit);
// The distance of coordinate `at` beyond [0, extent): negative before it, positive after it, 0 inside.
int distancePastEdge(int at, int extent);

// The text between two positions of a source, lines joined by '\n' (columns are clamped to each line).
QString diffPaneText(const DiffPaneSource &source, DiffPanePosition from, DiffPanePosition to);

// The columns [first, last) of line that the selection [from, to) covers, and whether it covers the
// line feed after them.
struct DiffPaneLineSelection
{
    int first = 0;
    int last = 0;
    bool lineFeed = false;
};
DiffPaneLineSelection diffPaneLineSelection(qsizetype line, int lineLength, DiffPanePosition from, DiffPanePosition to);
