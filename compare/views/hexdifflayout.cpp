/*
 * Lays out a byte-by-byte comparison of two files. hexDiffViewBlocks groups differing bytes into
 * blocks with context, and hexDiffWindow picks the byte range to list. hexListingText renders that
 * range as fixed-width hex rows, and hexHighlightPlan turns the differences into character
 * positions within that text through hexCellPosition. The positions only match a listing that
 * starts at window.start, since rows are counted from there. Only bytes below the shorter file's
 * size are compared; the longer file's tail appears in the summary, not as blocks.
 */
#include "hexdifflayout.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const char16_t hexDigits[] = u"0123456789ABCDEF";

// Bytes past the shorter array's end have no counterpart, so every comparison here stops at this
// size.
quint64 commonSize(const QByteArray &dataA, const QByteArray &dataB)
{
    return quint64(std::min(dataA.size(), dataB.size()));
}

} // namespace

QList<HexDiffBlock> hexDiffViewBlocks(
    const QByteArray &dataA, const QByteArray &dataB, quint64 scanStart, quint64 scanEnd)
{
    QList<HexDiffBlock> blocks;
    const quint64 common = commonSize(dataA, dataB);
    const quint64 from = std::min(scanStart, common);
    const quint64 to = std::min(common, scanEnd);
    const char *a = dataA.constData();
    const char *b = dataB.constData();

    bool open = false;
    qint64 count = 0;
    // run counts equal bytes since the last difference; a block closes only after kHexViewCloseRun
    // equal bytes in a row, so differences with shorter gaps between them join one block.
    int run = 0;
    quint64 first = 0, last = 0;
    const auto close = [&] {
        HexDiffBlock block;
        // Widens the block by kHexViewContext bytes on each side within [from, to); the first >
        // kHexViewContext test keeps the unsigned subtraction from wrapping, and end is exclusive,
        // hence the + 1.
        block.start = first > kHexViewContext && first - kHexViewContext > from ? first - kHexViewContext : from;
        block.end = std::min(to, last + kHexViewContext + 1);
        block.diffCount = count;
        blocks.append(block);
        open = false;
        count = 0;
    };
    for (quint64 j = from; j < to; ++j) {
        if (a[j] != b[j]) {
            ++count;
            run = 0;
            if (!open) {
                first = j;
                open = true;
            }
            last = j;
        } else if (open && ++run == kHexViewCloseRun) {
            close();
        }
    }
    // A block still open when the scan ends is closed too, its context trimmed at to.
    if (open)
        close();
    return blocks;
}

HexDiffWindow hexDiffWindow(quint64 sizeA, quint64 sizeB, quint64 scanStart, quint64 scanEnd)
{
    const quint64 common = std::min(sizeA, sizeB);
    HexDiffWindow window;
    window.start = std::min(scanStart, common);
    quint64 e = std::min(scanEnd, common);
    // An empty or inverted scan range still yields a window of up to kHexViewMaxWindow bytes from
    // its start rather than nothing.
    if (e <= window.start)
        e = std::min(common, window.start + kHexViewMaxWindow);
    window.end = std::min(window.start + kHexViewMaxWindow, e);
    return window;
}

void appendHexListingRow(QString &out, const QByteArray &data, quint64 row, quint64 to)
{
    // A row holds at most 16 bytes and stops at both to and the data's end, so the last row may be
    // short.
    to = std::min({ to, row + 16, quint64(data.size()) });
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    char16_t text[kHexListingRowPositions + 8]; // room for offsets beyond 8 digits
    int n = 0;
    int digits = 8;
    // Offsets get at least 8 hex digits, one more for each further 4 bits; e.g. 0x100000000 takes
    // 9.
    while (digits < 16 && (row >> (4 * digits)) != 0)
        ++digits;
    for (int d = digits - 1; d >= 0; --d)
        text[n++] = hexDigits[(row >> (4 * d)) & 15];
    text[n++] = u' ';
    text[n++] = u' ';
    // Missing bytes of a short row become three spaces, so the ASCII column starts at the same
    // place in every row; an extra space after the eighth byte splits the row into two groups.
    for (int i = 0; i < 16; ++i) {
        if (row + quint64(i) < to) {
            const unsigned char byte = bytes[row + quint64(i)];
            text[n++] = hexDigits[byte >> 4];
            text[n++] = hexDigits[byte & 15];
            text[n++] = u' ';
        } else {
            text[n++] = u' ';
            text[n++] = u' ';
            text[n++] = u' ';
        }
        if (i == 7)
            text[n++] = u' ';
    }
    text[n++] = u' ';
    text[n++] = u'|';
    for (quint64 x = row; x < to; ++x)
        text[n++] = bytes[x] >= 32 && bytes[x] <= 126 ? char16_t(bytes[x]) : u'.';
    text[n++] = u'|';
    out.append(QStringView(text, n));
}

QString hexListingText(const QByteArray &data, quint64 from, quint64 to)
{
    to = std::min(to, quint64(data.size()));
    if (from >= to)
        return {};
    QString text;
    text.reserve(qsizetype((to - from) / 16 + 1) * 80);
    // Each row, the last included, ends with '\n'.
    for (quint64 r = from; r < to; r += 16) {
        appendHexListingRow(text, data, r, to);
        text.append(u'\n');
    }
    return text;
}

QString bytesPreview(const QByteArray &data, quint64 start, quint64 length)
{
    // Made by hand, not joined from a list: a comparison may have a million blocks to preview.
    const quint64 n = std::min(length, kHexViewPreviewBytes);
    QString text;
    text.reserve(qsizetype(n) * 3 + 4);
    const auto separate = [&text] {
        if (!text.isEmpty())
            text.append(u' ');
    };
    // Stops at the data's end as well as at the preview limit, so a block reaching past it shows
    // only the bytes that exist.
    for (quint64 k = 0; k < n && start + k < quint64(data.size()); ++k) {
        const auto byte = static_cast<unsigned char>(data.at(qsizetype(start + k)));
        separate();
        text.append(QChar(hexDigits[byte >> 4]));
        text.append(QChar(hexDigits[byte & 15]));
    }
    if (length > kHexViewPreviewBytes) {
        separate();
        text.append(QLatin1String("..."));
    }
    return text;
}

qint64 hexCellPosition(quint64 offset, quint64 windowStart)
{
    const quint64 rel = offset - windowStart;
    const qint64 column = qint64(rel % 16);
    // The first cell follows 8 offset digits and two spaces, and the right group gains one more
    // for its extra space; e.g. window.start 0 and offset 19 give row 1, column 3:
    // kHexListingRowPositions + 10 + 9.
    return qint64(rel / 16) * kHexListingRowPositions + 10 + 3 * column + (column >= 8 ? 1 : 0);
}

HexHighlightPlan hexHighlightPlan(
    const QByteArray &dataA, const QByteArray &dataB, const HexDiffWindow &window, const QList<HexDiffBlock> &blocks)
{
    HexHighlightPlan plan;
    // Clamped to the common size as well, since only bytes both files hold are compared.
    const quint64 end = std::min(window.end, commonSize(dataA, dataB));
    const char *a = dataA.constData();
    const char *b = dataB.constData();
    bool overLimit = false;
    for (quint64 j = window.start; j < end; ++j) {
        if (a[j] == b[j])
            continue;
        // At kHexViewMaxByteMarks the plan keeps the byte marks found so far and switches to block
        // marks, one per 16 bytes of each block.
        if (plan.bytePositions.size() == kHexViewMaxByteMarks) {
            overLimit = true;
            break;
        }
        plan.bytePositions.append(hexCellPosition(j, window.start));
    }
    if (!overLimit)
        return plan;
    for (const HexDiffBlock &block : blocks) {
        const quint64 f = std::max(block.start, window.start);
        const quint64 t = std::min(block.end, window.end);
        // Each step lands at the block start's column in the next row; a block outside the window
        // gives f >= t and no marks.
        for (quint64 x = f; x < t; x += 16)
            plan.blockPositions.append(hexCellPosition(x, window.start));
    }
    return plan;
}

QString hexDiffSummaryHtml(const QString &pathA, const QString &pathB, quint64 sizeA, quint64 sizeB,
    const QList<HexDiffBlock> &blocks, quint64 scanStart, quint64 scanEnd, const HexDiffWindow &window)
{
    qint64 total = 0;
    for (const HexDiffBlock &block : blocks)
        total += block.diffCount;
    const quint64 common = std::min(sizeA, sizeB);

    // One pass each: a file name holding "%2" must not be filled again.
    QString html = QStringLiteral("<b>A:</b> <code>%1</code> &mdash; %2 байт &nbsp;|&nbsp; ")
                       .arg(QFileInfo(pathA).fileName().toHtmlEscaped(), QString::number(sizeA));
    html += QStringLiteral("<b>B:</b> <code>%1</code> &mdash; %2 байт<br/>")
                .arg(QFileInfo(pathB).fileName().toHtmlEscaped(), QString::number(sizeB));
    // total sums each block's diffCount, so it counts only differing bytes inside the scanned part
    // of the common range.
    html += QStringLiteral("<b>Отличается байт:</b> %1 &nbsp; <b>Блоков:</b> %2 &nbsp; ").arg(total).arg(blocks.size());
    // Judged on the counted bytes and on size alone.
    if (total > 0 || sizeA != sizeB)
        html += QStringLiteral("<span style='color:#c0392b;'><b>Файлы различаются.</b></span>");
    else
        html += QStringLiteral("<span style='color:#0a7d20;'><b>Файлы идентичны.</b></span>");
    // The scan range is reported only when it did not run from 0 to the common end.
    if (scanStart != 0 || scanEnd < common)
        html += QStringLiteral("<br/><b>Область сканирования:</b> 0x%1..0x%2")
                    .arg(QString::number(scanStart, 16), QString::number(scanEnd, 16));
    if (sizeA != sizeB) {
        html += QStringLiteral("<br/><b>Разница в длине:</b> ");
        // The longer file's extra bytes run from the shorter size to the longer size minus one;
        // e.g. sizes 100 and 90 give offsets 90 to 99.
        if (sizeA > sizeB)
            html += QStringLiteral("A длиннее B на %1 байт (offset %2..%3)")
                        .arg(sizeA - sizeB)
                        .arg(sizeB)
                        .arg(sizeA - 1);
        else
            html += QStringLiteral("B длиннее A на %1 байт (offset %2..%3)")
                        .arg(sizeB - sizeA)
                        .arg(sizeA)
                        .arg(sizeB - 1);
    }
    // The window note appears whenever the window ends before either file does.
    if (window.end < sizeA || window.end < sizeB)
        html += QStringLiteral("<br/><i>Показано окно 0x%1..0x%2 (макс. %3 байт).</i>")
                    .arg(QString::number(window.start, 16), QString::number(window.end, 16))
                    .arg(kHexViewMaxWindow);
    return html;
}

QString hexBlockOffsetText(quint64 start)
{
    // Zero-padded to at least 8 hex digits and upper-cased; e.g. 0x1a0 is shown with digits
    // 000001A0.
    return QStringLiteral("0x%1").arg(start, 8, 16, QLatin1Char('0')).toUpper();
}
