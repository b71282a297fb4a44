#include "hexdiffview.h"

#include "diffviewparts.h"
#include "diffpane.h"
#include "hexdifflayout.h"
#include "hexdiffpreparer.h"
#include "scrollsync.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Block rows added to the list per turn of the event loop: a worst case of a block every few dozen
// bytes makes a million rows, which the list takes in slices while the window keeps answering. Each
// turn the list also lays out all its rows again (about 70 ms for a million), so slices are not small.
constexpr qsizetype kBlockRowsPerSlice = 20000;

} // namespace

HexDiffView::HexDiffView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    summaryLabel = makeSummaryLabel();
    layout->addWidget(summaryLabel, 0);

    blockTree = makeResultTree(QStringLiteral("blockTree"),
        { QStringLiteral("#"), QStringLiteral("Offset"), QStringLiteral("Length"), QStringLiteral("Diff"),
            QStringLiteral("Preview A"), QStringLiteral("Preview B") },
        { 40, 100, 70, 60, 220, 220 });
    blockTree->setMinimumHeight(80);
    blockTree->setMaximumHeight(200);
    layout->addWidget(blockTree, 0);

    auto *splitter = new QSplitter(Qt::Horizontal);
    paneA = new DiffPane;
    paneA->setObjectName(QStringLiteral("paneA"));
    paneB = new DiffPane;
    paneB->setObjectName(QStringLiteral("paneB"));
    splitter->addWidget(paneA);
    splitter->addWidget(paneB);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    connect(paneA->verticalScrollBar(), &QScrollBar::valueChanged, this, &HexDiffView::syncScrollFromA);
    connect(paneB->verticalScrollBar(), &QScrollBar::valueChanged, this, &HexDiffView::syncScrollFromB);
    connect(blockTree, &QTreeWidget::itemClicked, this, &HexDiffView::onBlockItemClicked);

    rowTimer = new QTimer(this);
    rowTimer->setSingleShot(true);
    rowTimer->setInterval(0);
    connect(rowTimer, &QTimer::timeout, this, &HexDiffView::addBlockRows);

    clear();
}

HexDiffView::~HexDiffView() = default;

void HexDiffView::clear()
{
    pathA.clear();
    pathB.clear();
    dataA.clear();
    dataB.clear();
    scanStart = scanEnd = 0;
    ViewJobs::release(startOver());
    preparing = false;
    summaryLabel->setText(QStringLiteral("<i>Выберите два файла и нажмите «Сравнить HEX (побайтно)».</i>"));
}

void HexDiffView::setData(const QString &pathA, const QString &pathB, const QByteArray &dataA, const QByteArray &dataB,
    quint64 scanStart, quint64 scanEnd)
{
    this->pathA = pathA;
    this->pathB = pathB;
    this->dataA = dataA;
    this->dataB = dataB;
    this->scanStart = scanStart;
    this->scanEnd = scanEnd;
    HexDiffRows shownRows = startOver();
    preparing = true;
    summaryLabel->setText(QStringLiteral("<i>Сравнение раскладывается…</i>"));
    jobs.start([pathA, pathB, dataA, dataB, scanStart, scanEnd](
                   const auto &stale) { return prepareHexDiff(pathA, pathB, dataA, dataB, scanStart, scanEnd, stale); },
        [this](const std::shared_ptr<HexDiffPreparation> &prepared) { adopt(prepared); },
        [this](const QString &reason) { showFailure(reason); });
    ViewJobs::release(std::move(shownRows));
}

// Drops what the view shows and what it still waits for: later results of earlier requests are stale.
// Returns the block rows, taken out of the list, to be freed on a pool thread: a million of them would
// hold the GUI thread for a second.
HexDiffRows HexDiffView::startOver()
{
    jobs.dropPending();
    rowTimer->stop();
    HexDiffRows rows;
    if (pendingRows)
        rows = std::move(pendingRows->rows);
    pendingRows.reset();
    nextRow = 0;
    blocks.clear();
    windowStart = windowEnd = 0;
    const QList<QTreeWidgetItem *> shown = blockTree->invisibleRootItem()->takeChildren();
    rows.reserve(rows.size() + size_t(shown.size()));
    for (QTreeWidgetItem *item : shown)
        rows.emplace_back(item);
    showListings(nullptr);
    return rows;
}

void HexDiffView::adopt(const std::shared_ptr<HexDiffPreparation> &prepared)
{
    if (!preparing || !prepared)
        return;
    blocks = prepared->blocks;
    windowStart = prepared->window.start;
    windowEnd = prepared->window.end;
    summaryLabel->setText(prepared->summaryHtml);
    showListings(prepared.get());
    pendingRows = prepared;
    nextRow = 0;
    addBlockRows();
}

void HexDiffView::showFailure(const QString &reason)
{
    summaryLabel->setText(preparationFailureHtml(reason));
    preparing = false;
}

void HexDiffView::addBlockRows()
{
    if (!pendingRows)
        return;
    auto &rows = pendingRows->rows;
    const qsizetype end = std::min(qsizetype(rows.size()), nextRow + kBlockRowsPerSlice);
    QList<QTreeWidgetItem *> items;
    items.reserve(end - nextRow);
    for (; nextRow < end; ++nextRow)
        items.append(rows[size_t(nextRow)].release());
    blockTree->addTopLevelItems(items);
    if (nextRow < qsizetype(rows.size())) {
        rowTimer->start();
        return;
    }
    pendingRows.reset();
    preparing = false;
}

void HexDiffView::showListings(const HexDiffPreparation *prepared)
{
    const bool wasSyncing = syncing;
    syncing = true; // a new source puts each pane back at its top
    paneA->setSource(prepared ? prepared->listingA : nullptr);
    paneB->setSource(prepared ? prepared->listingB : nullptr);
    syncing = wasSyncing;
}

void HexDiffView::onBlockItemClicked(QTreeWidgetItem *item, int)
{
    if (!item)
        return;
    const quint64 s = item->data(0, Qt::UserRole).value<quint64>();
    if (s < windowStart || s >= windowEnd)
        return;
    syncing = true;
    const qsizetype row = qsizetype((s - windowStart) / 16);
    paneA->centerOnLine(row);
    paneB->centerOnLine(row);
    syncing = false;
}

void HexDiffView::syncScrollFromA(int value)
{
    syncScroll(paneA, paneB, value);
}

void HexDiffView::syncScrollFromB(int value)
{
    syncScroll(paneB, paneA, value);
}

void HexDiffView::syncScroll(DiffPane *from, DiffPane *to, int value)
{
    if (syncing)
        return;
    syncing = true;
    if (const auto target
        = proportionalScrollValue(value, from->verticalScrollBar()->maximum(), to->verticalScrollBar()->maximum()))
        to->verticalScrollBar()->setValue(*target);
    syncing = false;
}
