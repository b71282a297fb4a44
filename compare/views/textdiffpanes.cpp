#include "textdiffpanes.h"

#include <algorithm>

namespace {

const QColor spanColour(0xFF, 0xE0, 0x82);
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
    QString out = lineGutter(l);
    const qsizetype textStart = out.size();
    out += lineBody(l);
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
    const int start = int(lineGutter(l).size());
    out.append({ 0, start + int(lineBody(l).size()), diffLineColour(l.type), false });
    if (!isChanged(l.type) || line >= spanLimit)
        return;
    for (const auto &span : lineSpans(l))
        out.append({ start + span.first, start + span.second, spanColour, true });
}

QString TextDiffPaneSource::lineGutter(const Line &line) const
{
    const TextDiffStore::Row &row = store->rows.at(line.row);
    if (layout != Layout::Unified) {
        const int number = line.type == DiffLineType::Filler ? -1 : layout == Layout::SideA ? row.lineA : row.lineB;
        return formatLineNumber(number) + QLatin1Char(' ') + kDiffGutterBar + QLatin1Char(' ');
    }
    const bool b = showsB(line.type, layout);
    const bool equal = line.type == DiffLineType::Equal;
    return formatLineNumber(b && !equal ? -1 : row.lineA) + QLatin1Char(' ')
        + formatLineNumber(!b && !equal ? -1 : row.lineB) + QLatin1Char(' ') + kDiffGutterBar + QLatin1Char(' ')
        + (equal    ? QChar(QLatin1Char(' '))
                : b ? QChar(QLatin1Char('+'))
                    : kDiffMinusSign);
}

QStringView TextDiffPaneSource::lineBody(const Line &line) const
{
    if (line.type == DiffLineType::Filler)
        return {};
    const TextDiffStore::Row &row = store->rows.at(line.row);
    return showsB(line.type, layout) ? store->textB(row) : store->textA(row);
}

const TextDiffSpans &TextDiffPaneSource::lineSpans(const Line &line) const
{
    static const TextDiffSpans none;
    const TextDiffStore::Row &row = store->rows.at(line.row);
    if (row.spans < 0)
        return none;
    return store->spanLists.at(row.spans + (showsB(line.type, layout) ? 1 : 0));
}

std::shared_ptr<const TextDiffStore> TextDiffStore::build(
    const TextDiffResult &result, const std::function<bool()> &stopped)
{
    auto store = std::make_shared<TextDiffStore>();
    qsizetype chars = 0;
    for (const TextDiffRow &row : result.rows) {
        if (row.kind != TextDiffRowKind::Added)
            chars += row.textA.size();
        if (row.kind == TextDiffRowKind::Changed || row.kind == TextDiffRowKind::Added)
            chars += row.textB.size();
    }
    store->chars.reserve(chars);
    store->rows.reserve(result.rows.size());
    store->spanLists.reserve(2 * qsizetype(result.changed));
    const auto append = [&store](const QString &text, qint64 &start, qint32 &length) {
        start = store->chars.size();
        length = qint32(text.size());
        store->chars += text;
    };
    for (qsizetype r = 0; r < result.rows.size(); ++r) {
        if (r % kRowsBetweenChecks == 0 && stopped && stopped())
            return nullptr;
        const TextDiffRow &row = result.rows.at(r);
        Row stored;
        stored.kind = row.kind;
        stored.lineA = row.lineA;
        stored.lineB = row.lineB;
        if (row.kind != TextDiffRowKind::Added)
            append(row.textA, stored.startA, stored.lengthA);
        if (row.kind == TextDiffRowKind::Changed || row.kind == TextDiffRowKind::Added) {
            append(row.textB, stored.startB, stored.lengthB);
        } else if (row.kind == TextDiffRowKind::Equal) {
            stored.startB = stored.startA; // the same text on both sides
            stored.lengthB = stored.lengthA;
        }
        if (row.kind == TextDiffRowKind::Changed) {
            stored.spans = qint32(store->spanLists.size());
            store->spanLists.append(row.spansA);
            store->spanLists.append(row.spansB);
        }
        store->rows.append(stored);
    }
    return store;
}

std::shared_ptr<const TextDiffPaneSource> TextDiffPaneSource::build(
    std::shared_ptr<const TextDiffStore> store, Layout layout, const std::function<bool()> &stopped)
{
    auto source = std::make_shared<TextDiffPaneSource>();
    source->layout = layout;
    QList<Line> &lines = source->lines;
    const qsizetype changed = std::count_if(store->rows.cbegin(), store->rows.cend(),
        [](const TextDiffStore::Row &row) { return row.kind == TextDiffRowKind::Changed; });
    lines.reserve(store->rows.size() + (layout == Layout::Unified ? changed : 0));
    const bool sideB = layout == Layout::SideB;
    int widest = 0;
    const auto add = [&](qsizetype row, int type, int numberWidths, qsizetype textLength) {
        lines.append({ qint32(row), qint8(type) });
        widest = std::max<qsizetype>(widest, numberWidths + (layout == Layout::Unified ? 5 : 3) + textLength);
    };
    for (qsizetype r = 0; r < store->rows.size(); ++r) {
        if (r % kRowsBetweenChecks == 0 && stopped && stopped())
            return nullptr;
        const TextDiffStore::Row &row = store->rows.at(r);
        const int a = numberWidth(row.lineA), b = numberWidth(row.lineB), none = numberWidth(-1);
        if (layout == Layout::Unified) {
            switch (row.kind) {
            case TextDiffRowKind::Equal:
                add(r, DiffLineType::Equal, a + b, row.lengthA);
                break;
            case TextDiffRowKind::Changed:
                add(r, DiffLineType::ChangedA, a + none, row.lengthA);
                add(r, DiffLineType::ChangedB, none + b, row.lengthB);
                break;
            case TextDiffRowKind::Added:
                add(r, DiffLineType::Added, none + b, row.lengthB);
                break;
            default:
                add(r, DiffLineType::Removed, a + none, row.lengthA);
                break;
            }
            continue;
        }
        const int number = sideB ? b : a;
        const qsizetype length = sideB ? row.lengthB : row.lengthA;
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
    source->store = std::move(store);

    // Every coloured line counts against the budget first; then the changed lines take their spans in
    // order, until the count first exceeds it after a line.
    qsizetype selections = 0;
    for (const Line &line : lines)
        selections += line.type != DiffLineType::Equal ? 1 : 0;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (!isChanged(lines.at(k).type))
            continue;
        selections += source->lineSpans(lines.at(k)).size();
        source->spanLimit = k + 1;
        if (selections > kMaxDiffSelections)
            break;
    }
    return source;
}

TextDiffPanes prepareTextDiffPanes(const TextDiffResult &result, const std::function<bool()> &stopped)
{
    const std::shared_ptr<const TextDiffStore> store = TextDiffStore::build(result, stopped);
    if (!store)
        return TextDiffPanes();
    TextDiffPanes panes;
    panes.unified = TextDiffPaneSource::build(store, TextDiffPaneSource::Layout::Unified, stopped);
    panes.left = TextDiffPaneSource::build(store, TextDiffPaneSource::Layout::SideA, stopped);
    panes.right = TextDiffPaneSource::build(store, TextDiffPaneSource::Layout::SideB, stopped);
    if (!panes.unified || !panes.left || !panes.right)
        return TextDiffPanes();
    return panes;
}
