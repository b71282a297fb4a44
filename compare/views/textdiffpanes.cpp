/*
 * Lays out the unified listing and the two side-by-side listings of a text diff as pane sources.
 * Each source keeps the shared rows and only the first listing line of each stretch, and makes a
 * line's gutter, text, colour and spans when asked. build walks the stretches once to record first
 * lines, the line count and the widest line, giving up when stopped() turns true. It then walks
 * the changed stretches to fix how far span marks are shown. place maps a listing line back to its
 * stretch, its row offset and its line type, and lineText and lineMarks both start from it.
 */
#include "textdiffpanes.h"

#include <algorithm>

namespace {

// Background of the changed ranges inside a changed line; the whole line's colour comes from
// diffLineColour instead.
const QColor spanColour(0xFF, 0xE0, 0x82);
constexpr QChar carriageReturnSymbol(0x240D);
// How many rows a preparation lays out between two looks at whether it is still wanted.
constexpr qsizetype kRowsBetweenChecks = 1 << 16;

// Character width of a gutter number: at least the 6 that formatLineNumber pads to, so 1234567
// gives 7; a negative number takes the 6 of a blank column.
int numberWidth(int n)
{
    int digits = 1;
    for (int rest = n; rest >= 10; rest /= 10)
        ++digits;
    return n < 0 ? 6 : std::max(6, digits);
}

bool isChanged(int type)
{
    return type == DiffLineType::ChangedA || type == DiffLineType::ChangedB;
}

// The side layouts fix the side; the unified listing takes B's text only for the B line of a
// changed row and for added lines, and A's for everything else.
bool showsB(int type, TextDiffPaneSource::Layout layout)
{
    if (layout == TextDiffPaneSource::Layout::SideB)
        return true;
    if (layout == TextDiffPaneSource::Layout::SideA)
        return false;
    return type == DiffLineType::ChangedB || type == DiffLineType::Added;
}

// Lines a row of the kind adds to the layout.
int linesPerRow(int kind, TextDiffPaneSource::Layout layout)
{
    // A changed row shows its A and B lines one under the other in the unified listing; side by
    // side each side shows one line per row, and fillers keep the two sides level.
    return layout == TextDiffPaneSource::Layout::Unified && kind == TextDiffRowKind::Changed ? 2 : 1;
}

// The type of a row's line in the layout; `second` picks a changed row's B line in the unified listing.
int lineTypeOf(int kind, TextDiffPaneSource::Layout layout, bool second)
{
    const bool sideA = layout == TextDiffPaneSource::Layout::SideA;
    const bool sideB = layout == TextDiffPaneSource::Layout::SideB;
    switch (kind) {
    case TextDiffRowKind::Equal:
        return DiffLineType::Equal;
    case TextDiffRowKind::Changed:
        // Side B always shows the B line; the unified listing shows it only as the second line of
        // the pair.
        return sideB || (!sideA && second) ? DiffLineType::ChangedB : DiffLineType::ChangedA;
    case TextDiffRowKind::Added:
        // An added row has no A line, so side A gets a filler opposite it; removed rows mirror
        // this on side B.
        return sideA ? DiffLineType::Filler : DiffLineType::Added;
    default:
        return sideB ? DiffLineType::Filler : DiffLineType::Removed;
    }
}

} // namespace

// Equal lines and unknown types get an invalid QColor, meaning no background.
QColor diffLineColour(int type)
{
    switch (type) {
    case DiffLineType::Removed:
        return QColor(0xFF, 0xCD, 0xD2);
    case DiffLineType::Added:
        return QColor(0xC8, 0xE6, 0xC9);
    case DiffLineType::ChangedA:
    case DiffLineType::ChangedB:
        return QColor(0xFF, 0xF9, 0xC4);
    case DiffLineType::Filler:
        return QColor(0xF2, 0xF2, 0xF2);
    default:
        return QColor();
    }
}

TextDiffPaneSource::Place TextDiffPaneSource::place(qsizetype line) const
{
    const auto it = std::upper_bound(firstLines.cbegin(), firstLines.cend(), qint64(line));
    Place p;
    p.stretch = qsizetype(it - firstLines.cbegin()) - 1;
    const int kind = rows.stretch(p.stretch).kind;
    const qsizetype within = line - qsizetype(firstLines[size_t(p.stretch)]);
    const int per = linesPerRow(kind, layout);
    p.offset = within / per;
    p.type = lineTypeOf(kind, layout, within % per == 1);
    return p;
}

QString TextDiffPaneSource::lineText(qsizetype line) const
{
    const Place p = place(line);
    QString out = lineGutter(p);
    const qsizetype textStart = out.size();
    out += lineBody(p);
    // Only the body from textStart on is scanned, so the gutter stays as it is, and each carriage
    // return in the text becomes the visible symbol.
    for (qsizetype k = textStart; k < out.size(); ++k) {
        if (out.at(k) == QLatin1Char('\r'))
            out[k] = carriageReturnSymbol;
    }
    return out;
}

void TextDiffPaneSource::lineMarks(qsizetype line, QList<DiffPaneMark> &out) const
{
    const Place p = place(line);
    // Equal lines have neither a background nor spans.
    if (p.type == DiffLineType::Equal)
        return;
    // Marks use character positions in the whole line, so the gutter length shifts both the end of
    // the background and every span, since lineSpans counts from the start of the text.
    const int start = int(lineGutter(p).size());
    out.append({ 0, start + int(bodyLength(p)), diffLineColour(p.type), false });
    // Only changed lines have spans, and only those before spanLimit, which build sets to keep the
    // selection count near kMaxDiffSelections.
    if (!isChanged(p.type) || line >= spanLimit)
        return;
    for (const auto &span : lineSpans(p))
        out.append({ start + span.first, start + span.second, spanColour, true });
}

QString TextDiffPaneSource::lineGutter(const Place &place) const
{
    const TextDiffRows::Stretch s = rows.stretch(place.stretch);
    // A side with no line in the stretch (first < 0) numbers as -1, which formatLineNumber blanks;
    // otherwise the rows of a stretch number on from its first line.
    const auto number = [&place](int first) { return first < 0 ? -1 : first + int(place.offset); };
    // The side layouts have one number column, blank for fillers.
    if (layout != Layout::Unified) {
        const int n = place.type == DiffLineType::Filler ? -1 : number(layout == Layout::SideA ? s.lineA : s.lineB);
        return formatLineNumber(n) + QLatin1Char(' ') + kDiffGutterBar + QLatin1Char(' ');
    }
    const bool b = showsB(place.type, layout);
    const bool equal = place.type == DiffLineType::Equal;
    // In the unified listing the number of the side not shown is blanked unless the line is equal,
    // which shows both numbers; the mark is a space, + for B's text, or the minus sign for A's.
    return formatLineNumber(b && !equal ? -1 : number(s.lineA)) + QLatin1Char(' ')
        + formatLineNumber(!b && !equal ? -1 : number(s.lineB)) + QLatin1Char(' ') + kDiffGutterBar + QLatin1Char(' ')
        + (equal    ? QChar(QLatin1Char(' '))
                : b ? QChar(QLatin1Char('+'))
                    : kDiffMinusSign);
}

QString TextDiffPaneSource::lineBody(const Place &place) const
{
    // A filler has no text, and bodyLength gives 0 for it, so its background mark covers only the
    // gutter.
    if (place.type == DiffLineType::Filler)
        return {};
    return showsB(place.type, layout) ? rows.textB(place.stretch, place.offset)
                                      : rows.textA(place.stretch, place.offset);
}

qsizetype TextDiffPaneSource::bodyLength(const Place &place) const
{
    if (place.type == DiffLineType::Filler)
        return 0;
    return showsB(place.type, layout) ? rows.lengthB(place.stretch, place.offset)
                                      : rows.lengthA(place.stretch, place.offset);
}

TextDiffSpans TextDiffPaneSource::lineSpans(const Place &place) const
{
    // Spans are kept per row: the stretch's first row plus the offset indexes rows.at, which
    // yields the whole row for this one line.
    const TextDiffRow row = rows.at(rows.stretch(place.stretch).firstRow + place.offset);
    return showsB(place.type, layout) ? row.spansB : row.spansA;
}

std::shared_ptr<const TextDiffPaneSource> TextDiffPaneSource::build(
    const TextDiffRows &rows, Layout layout, const std::function<bool()> &stopped)
{
    auto source = std::make_shared<TextDiffPaneSource>();
    source->rows = rows;
    source->layout = layout;
    source->firstLines.reserve(size_t(rows.stretchCount()));
    // Gutter characters besides the numbers: in the unified listing a space after each number, the
    // bar, a space and the mark; in a side layout a space, the bar and a space.
    const int gutterMarks = layout == Layout::Unified ? 5 : 3;
    const int none = numberWidth(-1);
    qsizetype lines = 0;
    qsizetype coloured = 0;
    qsizetype sinceCheck = 0;
    int widest = 0;
    for (qsizetype k = 0; k < rows.stretchCount(); ++k) {
        const TextDiffRows::Stretch s = rows.stretch(k);
        // Recorded before lines grows, so each entry is the stretch's first line and the vector
        // ascends, as place requires.
        source->firstLines.push_back(lines);
        const int per = linesPerRow(s.kind, layout);
        lines += per * s.count;
        if (s.kind != TextDiffRowKind::Equal)
            coloured += per * s.count;
        for (qsizetype offset = 0; offset < s.count; ++offset) {
            // stopped() is polled once every kRowsBetweenChecks rows rather than on every row; a
            // stopped build returns null.
            if (++sinceCheck == kRowsBetweenChecks) {
                sinceCheck = 0;
                if (stopped && stopped())
                    return nullptr;
            }
            // The widths follow the gutter that lineGutter builds; a side without lines in the
            // stretch takes the width of a blank column.
            const int a = s.lineA < 0 ? none : numberWidth(s.lineA + int(offset));
            const int b = s.lineB < 0 ? none : numberWidth(s.lineB + int(offset));
            qsizetype width = 0;
            if (layout == Layout::Unified) {
                switch (s.kind) {
                case TextDiffRowKind::Equal:
                    width = a + b + rows.lengthA(k, offset);
                    break;
                case TextDiffRowKind::Changed:
                    // A changed row makes two unified lines, so the wider of A's line (A's number,
                    // blank B) and B's line (blank A, B's number) counts.
                    width = std::max(a + none + rows.lengthA(k, offset), none + b + rows.lengthB(k, offset));
                    break;
                case TextDiffRowKind::Added:
                    width = none + b + rows.lengthB(k, offset);
                    break;
                default:
                    width = a + none + rows.lengthA(k, offset);
                    break;
                }
            } else if (layout == Layout::SideA) {
                // A filler has only the blank gutter width.
                width = s.kind == TextDiffRowKind::Added ? none : a + rows.lengthA(k, offset);
            } else {
                width = s.kind == TextDiffRowKind::Removed ? none : b + rows.lengthB(k, offset);
            }
            widest = int(std::max<qsizetype>(widest, width + gutterMarks));
        }
    }
    source->lines = lines;
    source->widest = widest;

    // Every coloured line counts against the budget first; then the changed lines take their spans in
    // order, until the count first exceeds it after a line.
    qsizetype selections = coloured;
    bool full = false;
    for (qsizetype k = 0; k < rows.stretchCount() && !full; ++k) {
        const TextDiffRows::Stretch s = rows.stretch(k);
        if (s.kind != TextDiffRowKind::Changed)
            continue;
        const qsizetype first = qsizetype(source->firstLines[size_t(k)]);
        // The lines of a changed stretch follow one another from its first line. spanLimit moves
        // to just past each line counted, so the line that crosses the budget still shows its
        // spans and the lines after it do not. For example, 4990 coloured lines plus 12 spans on
        // the first changed line make 5002, which is over 5000, so only that line keeps its spans.
        for (qsizetype line = first; line < first + linesPerRow(s.kind, layout) * s.count && !full; ++line) {
            selections += source->lineSpans(source->place(line)).size();
            source->spanLimit = line + 1;
            full = selections > kMaxDiffSelections;
        }
    }
    return source;
}

TextDiffPanes prepareTextDiffPanes(const TextDiffResult &result, const std::function<bool()> &stopped)
{
    TextDiffPanes panes;
    // The three listings are built in turn from the same rows; if any one is null the whole result
    // is empty, so the view never shows a mixed set.
    panes.unified = TextDiffPaneSource::build(result.rows, TextDiffPaneSource::Layout::Unified, stopped);
    panes.left = TextDiffPaneSource::build(result.rows, TextDiffPaneSource::Layout::SideA, stopped);
    panes.right = TextDiffPaneSource::build(result.rows, TextDiffPaneSource::Layout::SideB, stopped);
    if (!panes.unified || !panes.left || !panes.right)
        return TextDiffPanes();
    return panes;
}
