#include "hexdiffpreparer.h"

#include "hexlistingsource.h"

#include <QStringList>
#include <QTreeWidgetItem>
#include <QVariant>

namespace {

// How many block rows are made between two looks at whether the request is still wanted.
constexpr qsizetype kRowsBetweenChecks = 4096;

std::unique_ptr<QTreeWidgetItem> blockRow(
    qsizetype number, const HexDiffBlock &block, const QByteArray &dataA, const QByteArray &dataB)
{
    const quint64 length = block.end - block.start;
    auto row = std::make_unique<QTreeWidgetItem>(QStringList { QString::number(number), hexBlockOffsetText(block.start),
        QString::number(length), QString::number(block.diffCount), bytesPreview(dataA, block.start, length),
        bytesPreview(dataB, block.start, length) });
    row->setData(0, Qt::UserRole, QVariant::fromValue<quint64>(block.start));
    return row;
}

} // namespace

HexDiffPreparation::HexDiffPreparation() = default;
HexDiffPreparation::~HexDiffPreparation() = default;

HexDiffPreparer::HexDiffPreparer() = default;
HexDiffPreparer::~HexDiffPreparer() = default;

void HexDiffPreparer::prepare(quint64 generation, const QString &pathA, const QString &pathB, const QByteArray &dataA,
    const QByteArray &dataB, quint64 scanStart, quint64 scanEnd)
{
    if (stale(generation))
        return;
    auto result = std::make_shared<HexDiffPreparation>();
    result->generation = generation;
    result->blocks = hexDiffViewBlocks(dataA, dataB, scanStart, scanEnd);
    if (stale(generation))
        return;

    const quint64 sizeA = quint64(dataA.size());
    const quint64 sizeB = quint64(dataB.size());
    result->window = hexDiffWindow(sizeA, sizeB, scanStart, scanEnd);
    result->summaryHtml
        = hexDiffSummaryHtml(pathA, pathB, sizeA, sizeB, result->blocks, scanStart, scanEnd, result->window);
    const HexHighlightPlan plan = hexHighlightPlan(dataA, dataB, result->window, result->blocks);
    result->listingA = std::make_shared<HexListingSource>(dataA, result->window, plan);
    result->listingB = std::make_shared<HexListingSource>(dataB, result->window, plan);

    result->rows.reserve(size_t(result->blocks.size()));
    for (qsizetype k = 0; k < result->blocks.size(); ++k) {
        if (k % kRowsBetweenChecks == 0 && stale(generation))
            return;
        result->rows.push_back(blockRow(k + 1, result->blocks.at(k), dataA, dataB));
    }
    if (!stale(generation))
        emit prepared(result);
}
