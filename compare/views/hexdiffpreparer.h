#pragma once

// Lays out one hex comparison for HexDiffView away from the GUI thread: everything that grows with the
// input (blocks, window, summary, listings, marks, block rows), so that the view only adopts the result.
// Lives on the view's preparation thread; reached by queued calls of its slots, reports through `prepared`.

#include "hexdiffblock.h"
#include "hexdifflayout.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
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

    quint64 generation = 0; // the request it answers
    QList<HexDiffBlock> blocks;
    HexDiffWindow window;
    QString summaryHtml;
    std::shared_ptr<const DiffPaneSource> listingA, listingB; // with their marks
    HexDiffRows rows; // one per block, in order
};

Q_DECLARE_METATYPE(std::shared_ptr<HexDiffPreparation>)
Q_DECLARE_METATYPE(std::shared_ptr<HexDiffRows>)

class HexDiffPreparer final : public QObject
{
    Q_OBJECT

public:
    HexDiffPreparer();
    ~HexDiffPreparer() override;

    // Any thread: every request older than `generation` is stale; a stale one that has not yet started is
    // skipped, a running one stops at its next step. Neither reports.
    void want(quint64 generation) { wanted.store(generation); }

public slots:
    void prepare(quint64 generation, const QString &pathA, const QString &pathB, const QByteArray &dataA,
        const QByteArray &dataB, quint64 scanStart, quint64 scanEnd);
    // Frees rows that no tree shows any more: a million of them would hold the GUI thread for a second.
    void discard(const std::shared_ptr<HexDiffRows> &rows);

signals:
    void prepared(const std::shared_ptr<HexDiffPreparation> &result);

private:
    void layOut(quint64 generation, const QString &pathA, const QString &pathB, const QByteArray &dataA,
        const QByteArray &dataB, quint64 scanStart, quint64 scanEnd);
    bool stale(quint64 generation) const { return wanted.load() != generation; }

    std::atomic<quint64> wanted { 0 };
};
