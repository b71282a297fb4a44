#pragma once

// Lays out one hex comparison for HexDiffView away from the GUI thread: everything that grows with the
// input (blocks, window, summary, listings, marks, block rows), so that the view only adopts the result.
// Runs on any thread; the view runs it as one of its jobs.

#include "hexdiffblock.h"
#include "hexdifflayout.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class DiffPaneSource;
class QTreeWidgetItem;

// Block rows, each a QTreeWidgetItem that no tree holds.
using HexDiffRows = std::vector<std::unique_ptr<QTreeWidgetItem>>;

// One comparison laid out. Built on the preparation thread, then handed to the GUI thread and no longer
// touched by its maker; the rows belong to no tree until the view takes them.
struct HexDiffPreparation
{
    HexDiffPreparation();
    ~HexDiffPreparation();
    HexDiffPreparation(const HexDiffPreparation &) = delete;
    HexDiffPreparation &operator=(const HexDiffPreparation &) = delete;

    QList<HexDiffBlock> blocks;
    HexDiffWindow window;
    QString summaryHtml;
    std::shared_ptr<const DiffPaneSource> listingA, listingB; // with their marks
    HexDiffRows rows; // one per block, in order
};

// The comparison laid out; null when stale() turned true on the way. Throws what the standard library
// throws (memory for a large pair).
std::shared_ptr<HexDiffPreparation> prepareHexDiff(const QString &pathA, const QString &pathB, const QByteArray &dataA,
    const QByteArray &dataB, quint64 scanStart, quint64 scanEnd, const std::function<bool()> &stale);
