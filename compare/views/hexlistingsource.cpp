#include "hexlistingsource.h"

#include <algorithm>

namespace {

const QColor byteMarkColour(0xFF, 0xCD, 0xD2);
const QColor blockMarkColour(0xFF, 0xE0, 0xB2);

// The marks of one row: its positions are [rowStart, rowStart + kHexListingRowPositions).
void appendRowMarks(const QList<qint64> &positions, qint64 rowStart, const QColor &colour, QList<DiffPaneMark> &out)
{
    auto it = std::lower_bound(positions.begin(), positions.end(), rowStart);
    for (; it != positions.end() && *it < rowStart + kHexListingRowPositions; ++it) {
        const int column = int(*it - rowStart);
        out.append(DiffPaneMark { column, column + 2, colour, false });
    }
}

} // namespace

HexListingSource::HexListingSource(const QByteArray &data, const HexDiffWindow &window, const HexHighlightPlan &plan)
    : data(data)
    , window(window)
{
    const quint64 end = std::min(window.end, quint64(data.size()));
    if (window.start >= end)
        return;
    lines = qsizetype((end - window.start + 15) / 16);
    // Offsets only grow and only the last row can be short, so the widest is the first or the last.
    const int first = int(lineText(0).size());
    const int last = int(lineText(lines - 1).size());
    widest = std::max(first, last);
    // The listing's text, every row followed by a line feed.
    const qint64 textLength = qint64(lines - 1) * (first + 1) + last + 1;
    const auto within = [textLength](const QList<qint64> &positions) {
        QList<qint64> kept;
        kept.reserve(positions.size());
        for (const qint64 p : positions) {
            if (p >= 0 && p + 2 <= textLength)
                kept.append(p);
        }
        return kept;
    };
    marks.bytePositions = within(plan.bytePositions);
    marks.blockPositions = within(plan.blockPositions);
}

QString HexListingSource::lineText(qsizetype line) const
{
    QString text;
    if (line < 0 || line >= lines)
        return text;
    text.reserve(kHexListingRowPositions);
    appendHexListingRow(text, data, window.start + quint64(line) * 16, window.end);
    return text;
}

void HexListingSource::lineMarks(qsizetype line, QList<DiffPaneMark> &out) const
{
    if (line < 0 || line >= lines)
        return;
    // Block marks come after the single ones, as they are painted over them.
    const qint64 rowStart = qint64(line) * kHexListingRowPositions;
    appendRowMarks(marks.bytePositions, rowStart, byteMarkColour, out);
    appendRowMarks(marks.blockPositions, rowStart, blockMarkColour, out);
}
