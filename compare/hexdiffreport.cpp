/*
 * Builds the text report of one hex comparison from the scan result: a header with both paths,
 * sizes, the scope word and the scan range, then one section per block that lists every 16-byte
 * row twice, first A and then B, then a tail section when the sizes differ, and finally the totals
 * with the verdict. Offsets and the tail listing come from hexOffsetText and hexDump.
 */
#include "hexdiffreport.h"

#include "reportfiles.h"

namespace {

// Bytes of the longer file listed behind the shorter one's end, only when the shorter one is small.
constexpr quint64 tailListLimit = 4096;

// Sixteen cells of one file's bytes, an extra blank after the eighth, then the printable characters.
void appendDiffRowCells(QByteArray &out, const unsigned char *row, int m)
{
    static const char digits[] = "0123456789ABCDEF";
    // Cells past m are filled with three blanks, so the character column of a short last row lines
    // up with the full rows above it.
    for (int c = 0; c < 16; ++c) {
        if (c < m) {
            out += digits[row[c] >> 4];
            out += digits[row[c] & 0xF];
            out += ' ';
        } else {
            out += "   ";
        }
        if (c == 7)
            out += ' ';
    }
    out += " |";
    for (int c = 0; c < m; ++c)
        out += (row[c] >= 0x20 && row[c] <= 0x7E) ? char(row[c]) : '.';
    out += '|';
}

// Scope 1, 2 and 3 get their own word. Any other value, including 0, is reported as "whole".
QByteArray scopeWord(int scope)
{
    switch (scope) {
    case 1:
        return "begin";
    case 2:
        return "end";
    case 3:
        return "range";
    default:
        return "whole";
    }
}

} // namespace

QByteArray hexDiffReport(const QString &a, const QString &b, const QByteArray &da, const QByteArray &db, int scope,
    quint64 scanStart, quint64 scanEnd, const HexDiffScan &scan)
{
    const quint64 sizeA = quint64(da.size());
    const quint64 sizeB = quint64(db.size());
    QByteArray report = "XOM diff (hex) A vs B\n  A = " + a.toUtf8() + "\n  B = " + b.toUtf8() + "\n  sizeA = "
        + QByteArray::number(sizeA) + "\n  sizeB = " + QByteArray::number(sizeB) + "\n  scope    = " + scopeWord(scope)
        + "\n  scan     = [" + QByteArray::number(scanStart) + ".." + QByteArray::number(scanEnd) + ")\n";

    const auto *ua = reinterpret_cast<const unsigned char *>(da.constData());
    const auto *ub = reinterpret_cast<const unsigned char *>(db.constData());
    for (qsizetype k = 0; k < scan.blocks.size(); ++k) {
        const HexDiffBlock &block = scan.blocks[k];
        // The window's end is one past its last byte, so the range shows end - 1. A block from the
        // scan is never empty, because its end lies past its first differing byte.
        report += "\n--- block " + QByteArray::number(k + 1) + ": offset=0x" + hexOffsetText(block.start) + " (range 0x"
            + hexOffsetText(block.start) + "..0x" + hexOffsetText(block.end - 1)
            + ") diff=" + QByteArray::number(block.diffCount) + " ---\n";
        // Rows start at block.start and are not aligned to 16. Example: for a window 0x20..0x65
        // the rows start at 0x20, 0x30, 0x40, 0x50 and 0x60, and the last row has m = 5.
        for (quint64 r = block.start; r < block.end; r += 16) {
            const int m = int(qMin<quint64>(16, block.end - r));
            report += "  " + hexOffsetText(r) + "  A: ";
            appendDiffRowCells(report, ua + r, m);
            report += "\n  " + hexOffsetText(r) + "  B: ";
            appendDiffRowCells(report, ub + r, m);
            report += '\n';
        }
    }
    const qsizetype blockCount = scan.blocks.size();
    if (scan.truncated)
        report += "\n  (показаны первые " + QByteArray::number(blockCount) + " блоков)\n";
    // Example: with sizeA = 100 and sizeB = 300 this reports "200 bytes (B longer)". Because 100
    // is below tailListLimit, B's bytes 100..163 follow, at most 64 of them, with offsets that go
    // on from 100.
    if (sizeA != sizeB) {
        const bool aLonger = sizeA > sizeB;
        report += "\n--- tail difference: " + QByteArray::number(aLonger ? sizeA - sizeB : sizeB - sizeA) + " bytes ("
            + (aLonger ? "A longer" : "B longer") + ") ---\n";
        const quint64 shorter = aLonger ? sizeB : sizeA;
        if (shorter < tailListLimit) {
            const QByteArray &longer = aLonger ? da : db;
            report += aLonger ? "A tail:\n" : "B tail:\n";
            report += hexDump(longer.constData() + shorter, qMin<qint64>(64, longer.size() - qint64(shorter)), shorter)
                          .toLatin1();
        }
    }
    // diffBytes counts only the bytes inside the scan range, so a scope narrower than the files
    // can give IDENTICAL even when bytes outside that range differ.
    const bool identical = scan.diffBytes == 0 && sizeA == sizeB;
    report += "\n  diffBytes = " + QByteArray::number(scan.diffBytes)
        + "\n  blocks    = " + QByteArray::number(blockCount) + (scan.truncated ? " (truncated)" : "") + '\n';
    report += identical ? "  RESULT: IDENTICAL\n" : "  RESULT: DIFFERENT\n";
    return report;
}
