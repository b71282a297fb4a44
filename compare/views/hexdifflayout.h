#pragma once

// Everything the hex diff view computes that is not painting: its own blocks, the shown window,
// the listing text, block previews, the document position of a byte's cell and the summary.

#include "hexdiffblock.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The view's own block spacing, finer than the report's.
inline constexpr int kHexViewCloseRun = 32;
inline constexpr quint64 kHexViewContext = 16;
inline constexpr quint64 kHexViewMaxWindow = 0x200000;
inline constexpr quint64 kHexViewPreviewBytes = 32;
inline constexpr int kHexViewMaxByteMarks = 5000;
// A listing row: 16 bytes as 78 characters and a line feed.
inline constexpr int kHexListingRowPositions = 79;

struct HexDiffWindow
{
    quint64 start = 0;
    quint64 end = 0;
};

QList<HexDiffBlock> hexDiffViewBlocks(
    const QByteArray &dataA, const QByteArray &dataB, quint64 scanStart, quint64 scanEnd);

// At most kHexViewMaxWindow bytes from the scan start, never past the shorter input; an empty scan
// range still shows the bytes from its start.
HexDiffWindow hexDiffWindow(quint64 sizeA, quint64 sizeB, quint64 scanStart, quint64 scanEnd);

// Rows of 16 bytes of [from, to): offset, hex cells, the printable characters between bars.
QString hexListingText(const QByteArray &data, quint64 from, quint64 to);
// One row of that listing, the bytes [row, min(row + 16, to)), without its line feed.
void appendHexListingRow(QString &out, const QByteArray &data, quint64 row, quint64 to);

// Up to 32 bytes from start as hex pairs joined by blanks, "..." when the block is longer.
QString bytesPreview(const QByteArray &data, quint64 start, quint64 length);

// Document position of the first digit of the byte at offset in a listing starting at windowStart.
qint64 hexCellPosition(quint64 offset, quint64 windowStart);

// Positions whose two digits are marked: every differing byte of the window up to the limit of
// single marks; past it, the single marks made so far plus one mark per 16 bytes of each block.
struct HexHighlightPlan
{
    QList<qint64> bytePositions;
    QList<qint64> blockPositions;
};
HexHighlightPlan hexHighlightPlan(
    const QByteArray &dataA, const QByteArray &dataB, const HexDiffWindow &window, const QList<HexDiffBlock> &blocks);

QString hexDiffSummaryHtml(const QString &pathA, const QString &pathB, quint64 sizeA, quint64 sizeB,
    const QList<HexDiffBlock> &blocks, quint64 scanStart, quint64 scanEnd, const HexDiffWindow &window);

// "0x%1" of the block start with at least 8 digits, upper-cased as a whole: 0X00001A2B.
QString hexBlockOffsetText(quint64 start);
