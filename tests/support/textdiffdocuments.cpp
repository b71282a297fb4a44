/*
 * Builds the diff view's reference documents from a TextDiffResult. Each row becomes one or two
 * lines appended through appendDiffLine. That function writes the gutter prefix, the text and a
 * line feed into one QString, and records the line's range, type and spans shifted to document
 * positions. The unified form stacks both sides in one document, with two line numbers in each
 * gutter. The side-by-side form keeps one document per side and pads the absent side with empty
 * filler lines so the rows stay level. diffSelectionPlan turns the recorded lines into the
 * selection list that colours them.
 */
#include "textdiffdocuments.h"

namespace {

const QString &noNumber()
{
    // The gutter text for a missing line number, formatted once on first use and shared by every
    // filler line.
    static const QString blanks = formatLineNumber(-1);
    return blanks;
}

} // namespace

void appendDiffLine(QString &document, QList<DiffLineFormat> &formats, const QString &prefix, const QString &text,
    int type, const QList<QPair<int, int>> &spans)
{
    DiffLineFormat format;
    format.start = int(document.size());
    document += prefix;
    // Spans are offsets into the text, and adding p turns them into document positions. For
    // example, a 10-character prefix appended at 40 gives p 50, so span (3, 7) becomes (53, 57).
    const int p = int(document.size());
    const qsizetype textStart = document.size();
    document += text;
    // Replacing in place keeps the length, so p and every span stay valid.
    for (qsizetype k = textStart; k < document.size(); ++k) {
        if (document.at(k) == QLatin1Char('\r'))
            document[k] = QChar(0x240D);
    }
    document += QLatin1Char('\n');
    // The recorded length covers the gutter, the text and the line feed.
    format.length = int(document.size()) - format.start;
    format.type = type;
    format.spans.reserve(spans.size());
    for (const auto &span : spans)
        format.spans.append({ p + span.first, p + span.second });
    formats.append(format);
}

DiffDocument buildUnifiedDocument(const TextDiffResult &result)
{
    const QString equalMark = QLatin1String(" ") + kDiffGutterBar + QLatin1String("  ");
    const QString removedMark = QLatin1String(" ") + kDiffGutterBar + QLatin1Char(' ') + kDiffMinusSign;
    const QString addedMark = QLatin1String(" ") + kDiffGutterBar + QLatin1String(" +");
    const auto gutter = [](int lineA, int lineB, const QString &mark) {
        return formatLineNumber(lineA) + QLatin1Char(' ') + formatLineNumber(lineB) + mark;
    };

    DiffDocument doc;
    qsizetype size = 0;
    for (const TextDiffRow &row : result.rows)
        size += row.textA.size() + row.textB.size() + 2 * 20;
    doc.text.reserve(size);
    // Each row makes one line and each changed row a second one, which result.changed is added
    // for.
    doc.formats.reserve(result.rows.size() + result.changed);
    for (const TextDiffRow &row : result.rows) {
        switch (row.kind) {
        case TextDiffRowKind::Equal:
            appendDiffLine(
                doc.text, doc.formats, gutter(row.lineA, row.lineB, equalMark), row.textA, DiffLineType::Equal, {});
            break;
        case TextDiffRowKind::Changed:
            // A changed row becomes a removal-marked line carrying only the A number, then an
            // addition-marked line carrying only the B number.
            appendDiffLine(doc.text, doc.formats, gutter(row.lineA, -1, removedMark), row.textA, DiffLineType::ChangedA,
                row.spansA);
            appendDiffLine(
                doc.text, doc.formats, gutter(-1, row.lineB, addedMark), row.textB, DiffLineType::ChangedB, row.spansB);
            break;
        case TextDiffRowKind::Added:
            appendDiffLine(doc.text, doc.formats, gutter(-1, row.lineB, addedMark), row.textB, DiffLineType::Added, {});
            break;
        // Any other kind is written as a removal of the A line.
        default:
            appendDiffLine(
                doc.text, doc.formats, gutter(row.lineA, -1, removedMark), row.textA, DiffLineType::Removed, {});
            break;
        }
    }
    return doc;
}

QPair<DiffDocument, DiffDocument> buildSideBySideDocuments(const TextDiffResult &result)
{
    const QString bar = QLatin1String(" ") + kDiffGutterBar + QLatin1Char(' ');
    // Filler lines carry a blank number, the bar and no text, so they keep both sides at one line
    // per row.
    const QString filler = noNumber() + bar;
    DiffDocument left, right;
    qsizetype sizeA = 0, sizeB = 0;
    for (const TextDiffRow &row : result.rows) {
        // Twelve characters per line are estimated for the gutter and the line feed.
        sizeA += row.textA.size() + 12;
        sizeB += row.textB.size() + 12;
    }
    left.text.reserve(sizeA);
    right.text.reserve(sizeB);
    left.formats.reserve(result.rows.size());
    right.formats.reserve(result.rows.size());
    for (const TextDiffRow &row : result.rows) {
        switch (row.kind) {
        case TextDiffRowKind::Equal:
            appendDiffLine(
                left.text, left.formats, formatLineNumber(row.lineA) + bar, row.textA, DiffLineType::Equal, {});
            appendDiffLine(
                right.text, right.formats, formatLineNumber(row.lineB) + bar, row.textB, DiffLineType::Equal, {});
            break;
        case TextDiffRowKind::Changed:
            appendDiffLine(left.text, left.formats, formatLineNumber(row.lineA) + bar, row.textA,
                DiffLineType::ChangedA, row.spansA);
            appendDiffLine(right.text, right.formats, formatLineNumber(row.lineB) + bar, row.textB,
                DiffLineType::ChangedB, row.spansB);
            break;
        case TextDiffRowKind::Added:
            appendDiffLine(left.text, left.formats, filler, QString(), DiffLineType::Filler, {});
            appendDiffLine(
                right.text, right.formats, formatLineNumber(row.lineB) + bar, row.textB, DiffLineType::Added, {});
            break;
        default:
            appendDiffLine(
                left.text, left.formats, formatLineNumber(row.lineA) + bar, row.textA, DiffLineType::Removed, {});
            appendDiffLine(right.text, right.formats, filler, QString(), DiffLineType::Filler, {});
            break;
        }
    }
    return { left, right };
}

QList<DiffSelection> diffSelectionPlan(const QList<DiffLineFormat> &formats)
{
    QList<DiffSelection> plan;
    for (const DiffLineFormat &format : formats) {
        // Equal lines get no colour. The selection ends before the line feed, and a line of one
        // character or less is skipped.
        if (format.type == DiffLineType::Equal || format.length - 1 <= 0)
            continue;
        plan.append({ format.start, format.start + format.length - 1, format.type, false });
    }
    // A second pass appends spans only after every line selection is already in the list.
    for (const DiffLineFormat &format : formats) {
        if (format.type != DiffLineType::ChangedA && format.type != DiffLineType::ChangedB)
            continue;
        for (const auto &span : format.spans)
            plan.append({ span.first, span.second, format.type, true });
        // The check runs after a whole line's spans are in, so the list can pass
        // kMaxDiffSelections by that line's spans; line selections are never cut.
        if (plan.size() > kMaxDiffSelections)
            break;
    }
    return plan;
}
