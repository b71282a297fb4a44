#pragma once

// The byte-wise comparison page: summary, block list and the two listings side by side with the
// differing bytes marked. Computes its own blocks from the bytes it is given. Lives on the GUI thread;
// a comparison is laid out on a pool thread and adopted here when it is done.

#include "hexdiffblock.h"
#include "hexdiffpreparer.h"
#include "viewjobs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class DiffPane;
class QLabel;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class HexDiffView final : public QWidget
{
    Q_OBJECT

public:
    explicit HexDiffView(QWidget *parent = nullptr);
    ~HexDiffView() override;

    // Empties the view at once; a comparison still being laid out is dropped.
    void clear();
    // Takes the comparison at once and starts laying it out; until it is shown the summary says so. A
    // comparison given earlier and not yet shown is dropped.
    void setData(const QString &pathA, const QString &pathB, const QByteArray &dataA, const QByteArray &dataB,
        quint64 scanStart, quint64 scanEnd);

    // Whether the view shows a comparison: it holds bytes of A or of B.
    bool hasResult() const { return !dataA.isEmpty() || !dataB.isEmpty(); }
    // Whether the last comparison given is not yet wholly shown (its block rows included).
    bool isPreparing() const { return preparing; }

private slots:
    void onBlockItemClicked(QTreeWidgetItem *item, int column);
    void syncScrollFromA(int value);
    void syncScrollFromB(int value);

private:
    HexDiffRows startOver();
    void adopt(const std::shared_ptr<HexDiffPreparation> &prepared);
    // A layout that failed: the reason in the summary, nothing else shown.
    void showFailure(const QString &reason);
    void showListings(const HexDiffPreparation *prepared);
    void addBlockRows();
    void syncScroll(DiffPane *from, DiffPane *to, int value);

    QString pathA, pathB;
    QByteArray dataA, dataB;
    QList<HexDiffBlock> blocks;
    quint64 scanStart = 0, scanEnd = 0;
    quint64 windowStart = 0, windowEnd = 0;
    QLabel *summaryLabel = nullptr;
    QTreeWidget *blockTree = nullptr;
    DiffPane *paneA = nullptr;
    DiffPane *paneB = nullptr;
    bool syncing = false;

    bool preparing = false;
    // Block rows still to be added, a slice at a time between events.
    std::shared_ptr<HexDiffPreparation> pendingRows;
    qsizetype nextRow = 0;
    QTimer *rowTimer = nullptr;
    // A laid-out comparison is shown only while it answers the last request.
    ViewJobs jobs { this };
};
