#pragma once

// One file's listing in a hex comparison as a DiffPane shows it, made a row at a time from the bytes:
// line r is the listing row of the 16 bytes at the window's start + 16r, marked where the comparison's
// highlight plan puts a mark. Built on the view's preparation thread, then only read, on the GUI thread.

#include "diffpanesource.h"
#include "hexdifflayout.h"

#include <QByteArray>

class HexListingSource final : public DiffPaneSource
{
public:
    // Keeps the plan's marks that lie on the listing (two digits each, inside its text).
    HexListingSource(const QByteArray &data, const HexDiffWindow &window, const HexHighlightPlan &plan);

    qsizetype lineCount() const override { return lines; }
    QString lineText(qsizetype line) const override;
    int widestLine() const override { return widest; }
    void lineMarks(qsizetype line, QList<DiffPaneMark> &out) const override;

private:
    QByteArray data;
    HexDiffWindow window;
    qsizetype lines = 0;
    int widest = 0;
    // Ascending listing positions, as the plan gives them.
    HexHighlightPlan marks;
};
