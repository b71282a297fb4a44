#include "textdiffpanes.h"

#include <algorithm>

namespace {

const QColor spanColour(0xFF, 0xE0, 0x82);
constexpr QChar verticalBar(0x2502);
constexpr QChar minusSign(0x2212);
constexpr QChar carriageReturnSymbol(0x240D);
// How many rows a preparation lays out between two looks at whether it is still wanted.
constexpr qsizetype kRowsBetweenChecks = 1 << 16;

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

bool showsB(int type, TextDiffPaneSource::Layout layout)
{
    if (layout == TextDiffPaneSource::Layout::SideB)
        return true;
    if (layout == TextDiffPaneSource::Layout::SideA)
        return false;
    return type == DiffLineType::ChangedB || type == DiffLineType::Added;
}

} // namespace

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

QString TextDiffPaneSource::lineText(qsizetype line) const
{
    const Line &l = lines.at(line);
    QString out = gutter(l);
    const qsizetype textStart = out.size();
    out += text(l);
    for (qsizetype k = textStart; k < out.size(); ++k) {
        if (out.at(k) == QLatin1Char('\r'))
            out[k] = carriageReturnSymbol;
    }
    return out;
}

void TextDiffPaneSource::lineMarks(qsizetype line, QList<DiffPaneMark> &out) const
{
    const Line &l = lines.at(line);
    if (l.type == DiffLineType::Equal)
        return;
    const int start = int(gutter(l).size());
    out.append({ 0, start + int(text(l).size()), diffLineColour(l.type), false });
    if (!isChanged(l.type) || line >= spanLimit)
        return;
    for (const auto &span : spans(l))
        out.append({ start + span.first, start + span.second, spanColour, true });
}

QString TextDiffPaneSource::gutter(const Line &line) const
{
    const TextDiffRow &row = result.rows.at(line.row);
    if (layout != Layout::Unified) {
        const int number = line.type == DiffLineType::Filler ? -1 : layout == Layout::SideA ? row.lineA : row.lineB;
        return formatLineNumber(number) + QLatin1Char(' ') + verticalBar + QLatin1Char(' ');
    }
    const bool b = showsB(line.type, layout);
    const bool equal = line.type == DiffLineType::Equal;
    return formatLineNumber(b && !equal ? -1 : row.lineA) + QLatin1Char(' ')
        + formatLineNumber(!b && !equal ? -1 : row.lineB) + QLatin1Char(' ') + verticalBar + QLatin1Char(' ')
        + (equal    ? QChar(QLatin1Char(' '))
                : b ? QChar(QLatin1Char('+'))
                    : minusSign);
}

const QString &TextDiffPaneSource::text(const Line &line) const
{
    static const QString none;
    if (line.type == DiffLineType::Filler)
        return none;
    const TextDiffRow &row = result.rows.at(line.row);
    return showsB(line.type, layout) ? row.textB : row.textA;
}

const TextDiffSpans &TextDiffPaneSource::spans(const Line &line) const
{
    const TextDiffRow &row = result.rows.at(line.row);
    return showsB(line.type, layout) ? row.spansB : row.spansA;
}

std::shared_ptr<const TextDiffPaneSource> TextDiffPaneSource::build(
    const TextDiffResult &result, Layout layout, const std::function<bool()> &stopped)
{
    auto source = std::make_shared<TextDiffPaneSource>();
    source->result = result;
    source->layout = layout;
    QList<Line> &lines = source->lines;
    lines.reserve(result.rows.size() + (layout == Layout::Unified ? result.changed : 0));
    const bool sideB = layout == Layout::SideB;
    int widest = 0;
    const auto add = [&](qsizetype row, int type, int numberWidths, qsizetype textLength) {
        lines.append({ qint32(row), qint8(type) });
        widest = std::max<qsizetype>(widest, numberWidths + (layout == Layout::Unified ? 5 : 3) + textLength);
    };
    for (qsizetype r = 0; r < result.rows.size(); ++r) {
        if (r % kRowsBetweenChecks == 0 && stopped && stopped())
            return nullptr;
        const TextDiffRow &row = result.rows.at(r);
        const int a = numberWidth(row.lineA), b = numberWidth(row.lineB), none = numberWidth(-1);
        if (layout == Layout::Unified) {
            switch (row.kind) {
            case TextDiffRowKind::Equal:
                add(r, DiffLineType::Equal, a + b, row.textA.size());
                break;
            case TextDiffRowKind::Changed:
                add(r, DiffLineType::ChangedA, a + none, row.textA.size());
                add(r, DiffLineType::ChangedB, none + b, row.textB.size());
                break;
            case TextDiffRowKind::Added:
                add(r, DiffLineType::Added, none + b, row.textB.size());
                break;
            default:
                add(r, DiffLineType::Removed, a + none, row.textA.size());
                break;
            }
            continue;
        }
        const int number = sideB ? b : a;
        const qsizetype length = sideB ? row.textB.size() : row.textA.size();
        switch (row.kind) {
        case TextDiffRowKind::Equal:
            add(r, DiffLineType::Equal, number, length);
            break;
        case TextDiffRowKind::Changed:
            add(r, sideB ? DiffLineType::ChangedB : DiffLineType::ChangedA, number, length);
            break;
        case TextDiffRowKind::Added:
            add(r, sideB ? DiffLineType::Added : DiffLineType::Filler, sideB ? number : none, sideB ? length : 0);
            break;
        default:
            add(r, sideB ? DiffLineType::Filler : DiffLineType::Removed, sideB ? none : number, sideB ? 0 : length);
            break;
        }
    }
    source->widest = widest;

    // Every coloured line counts against the budget first; then the changed lines take their spans in
    // order, until the count first exceeds it after a line.
    qsizetype selections = 0;
    for (const Line &line : lines)
        selections += line.type != DiffLineType::Equal ? 1 : 0;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (!isChanged(lines.at(k).type))
            continue;
        selections += source->spans(lines.at(k)).size();
        source->spanLimit = k + 1;
        if (selections > kMaxDiffSelections)
            break;
    }
    return source;
}

TextDiffPanes prepareTextDiffPanes(const TextDiffResult &result, const std::function<bool()> &stopped)
{
    TextDiffPanes panes;
    panes.unified = TextDiffPaneSource::build(result, TextDiffPaneSource::Layout::Unified, stopped);
    panes.left = TextDiffPaneSource::build(result, TextDiffPaneSource::Layout::SideA, stopped);
    panes.right = TextDiffPaneSource::build(result, TextDiffPaneSource::Layout::SideB, stopped);
    if (!panes.unified || !panes.left || !panes.right)
        return TextDiffPanes();
    return panes;
}
