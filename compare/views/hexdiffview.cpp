#include "hexdiffview.h"

#include "diffeditor.h"
#include "hexdifflayout.h"
#include "scrollsync.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QTextCharFormat backgroundFormat(const char *colour)
{
    QTextCharFormat format;
    format.setProperty(QTextFormat::BackgroundBrush, QBrush(QColor(colour)));
    return format;
}

void addSelections(
    ExtraSelectionBatch &batch, qint64 last, const QList<qint64> &positions, const QTextCharFormat &format)
{
    for (const qint64 p : positions) {
        if (p >= 0 && p + 2 <= last)
            batch.add(int(p), int(p + 2), format);
    }
}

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
    paneA = makeDiffEditor(QStringLiteral("paneA"));
    paneB = makeDiffEditor(QStringLiteral("paneB"));
    splitter->addWidget(paneA);
    splitter->addWidget(paneB);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    connect(paneA->verticalScrollBar(), &QScrollBar::valueChanged, this, &HexDiffView::syncScrollFromA);
    connect(paneB->verticalScrollBar(), &QScrollBar::valueChanged, this, &HexDiffView::syncScrollFromB);
    connect(blockTree, &QTreeWidget::itemClicked, this, &HexDiffView::onBlockItemClicked);

    clear();
}

HexDiffView::~HexDiffView() = default;

void HexDiffView::clear()
{
    pathA.clear();
    pathB.clear();
    dataA.clear();
    dataB.clear();
    blocks.clear();
    scanStart = scanEnd = windowStart = windowEnd = 0;
    summaryLabel->setText(QStringLiteral("<i>Выберите два файла и нажмите «Сравнить HEX (побайтно)».</i>"));
    blockTree->clear();
    for (QPlainTextEdit *pane : { paneA, paneB })
        renewDiffDocument(pane);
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
    for (QPlainTextEdit *pane : { paneA, paneB })
        renewDiffDocument(pane);
    computeBlocks();
    renderContent();
    applyHighlights();
}

void HexDiffView::computeBlocks()
{
    blocks = hexDiffViewBlocks(dataA, dataB, scanStart, scanEnd);
}

void HexDiffView::renderContent()
{
    const HexDiffWindow window = hexDiffWindow(quint64(dataA.size()), quint64(dataB.size()), scanStart, scanEnd);
    windowStart = window.start;
    windowEnd = window.end;
    paneA->setPlainText(hexListingText(dataA, windowStart, windowEnd));
    paneB->setPlainText(hexListingText(dataB, windowStart, windowEnd));
    summaryLabel->setText(hexDiffSummaryHtml(
        pathA, pathB, quint64(dataA.size()), quint64(dataB.size()), blocks, scanStart, scanEnd, window));

    blockTree->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(blocks.size());
    for (qsizetype k = 0; k < blocks.size(); ++k) {
        const HexDiffBlock &block = blocks.at(k);
        const quint64 length = block.end - block.start;
        auto *item = new QTreeWidgetItem(QStringList { QString::number(k + 1), hexBlockOffsetText(block.start),
            QString::number(length), QString::number(block.diffCount), bytesPreview(dataA, block.start, length),
            bytesPreview(dataB, block.start, length) });
        item->setData(0, Qt::UserRole, QVariant::fromValue<quint64>(block.start));
        items.append(item);
    }
    blockTree->addTopLevelItems(items);
}

void HexDiffView::applyHighlights()
{
    if (!paneA || !paneB)
        return;
    const QTextCharFormat byteFormat = backgroundFormat("#FFCDD2");
    const QTextCharFormat blockFormat = backgroundFormat("#FFE0B2");
    const HexHighlightPlan plan = hexHighlightPlan(dataA, dataB, { windowStart, windowEnd }, blocks);
    const bool wasSyncing = syncing;
    syncing = true; // handing over a long list may reset the panes' scroll positions
    for (QPlainTextEdit *pane : { paneA, paneB }) {
        ExtraSelectionBatch batch(pane->document());
        batch.reserve(plan.bytePositions.size() + plan.blockPositions.size());
        const qint64 last = pane->document()->characterCount() - 1;
        addSelections(batch, last, plan.bytePositions, byteFormat);
        addSelections(batch, last, plan.blockPositions, blockFormat);
        batch.applyTo(pane);
    }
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
    const int row = int((s - windowStart) / 16);
    for (QPlainTextEdit *pane : { paneA, paneB }) {
        const QTextBlock block = pane->document()->findBlockByLineNumber(row);
        if (!block.isValid())
            continue;
        pane->setTextCursor(QTextCursor(block));
        pane->centerCursor();
    }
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

void HexDiffView::syncScroll(QPlainTextEdit *from, QPlainTextEdit *to, int value)
{
    if (syncing)
        return;
    syncing = true;
    if (const auto target
        = proportionalScrollValue(value, from->verticalScrollBar()->maximum(), to->verticalScrollBar()->maximum()))
        to->verticalScrollBar()->setValue(*target);
    syncing = false;
}
