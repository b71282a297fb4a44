/*
 * Lays out one hex comparison for the view, off the GUI thread. layOut computes the view's blocks,
 * the shown window, the summary and one highlight plan. It builds two listing sources from the
 * plan and then one list row per block. The rows share a single pair of byte arrays and make their
 * texts only when the list asks. stale() is checked before and after the block scan and then every
 * 4096 rows; a true answer returns null instead of a half-built result.
 */
#include "hexdiffpreparer.h"

#include "hexlistingsource.h"

#include <QTreeWidgetItem>
#include <QVariant>

namespace {

// How many block rows are made between two looks at whether the request is still wanted.
constexpr qsizetype kRowsBetweenChecks = 4096;

// Both inputs, held once behind a shared pointer that every row keeps, so a row can reach the
// bytes for its previews.
struct ComparedBytes
{
    QByteArray a;
    QByteArray b;
};

// A block's row in the list, whose texts are made from the block and the bytes when the list asks
// for them (for the rows in view): a comparison with a million blocks then holds a million small
// items, not six strings and their variants each.
class HexBlockRow final : public QTreeWidgetItem
{
public:
    HexBlockRow(qsizetype number, const HexDiffBlock &block, std::shared_ptr<const ComparedBytes> bytes)
        : QTreeWidgetItem(UserType)
        , number(number)
        , block(block)
        , bytes(std::move(bytes))
    { }

    // Only the display role and column 0's user role are answered here; other roles go to the base
    // item. The user role carries block.start, which the view reads on a click to centre both
    // listings.
    QVariant data(int column, int role) const override
    {
        if (role == Qt::UserRole && column == 0)
            return QVariant::fromValue<quint64>(block.start);
        if (role != Qt::DisplayRole)
            return QTreeWidgetItem::data(column, role);
        // For a block [0x100, 0x120) this gives 32, shown in column 2 and passed to both previews.
        const quint64 length = block.end - block.start;
        switch (column) {
        case 0:
            return QString::number(number);
        case 1:
            return hexBlockOffsetText(block.start);
        case 2:
            return QString::number(length);
        case 3:
            return QString::number(block.diffCount);
        case 4:
            return bytesPreview(bytes->a, block.start, length);
        case 5:
            return bytesPreview(bytes->b, block.start, length);
        default:
            return QTreeWidgetItem::data(column, role);
        }
    }

private:
    // One-based position of the block in the list.
    qsizetype number;
    HexDiffBlock block;
    std::shared_ptr<const ComparedBytes> bytes;
};

std::shared_ptr<HexDiffPreparation> layOut(const QString &pathA, const QString &pathB, const QByteArray &dataA,
    const QByteArray &dataB, quint64 scanStart, quint64 scanEnd, const std::function<bool()> &stale)
{
    if (stale())
        return nullptr;
    auto result = std::make_shared<HexDiffPreparation>();
    result->blocks = hexDiffViewBlocks(dataA, dataB, scanStart, scanEnd);
    if (stale())
        return nullptr;

    const quint64 sizeA = quint64(dataA.size());
    const quint64 sizeB = quint64(dataB.size());
    result->window = hexDiffWindow(sizeA, sizeB, scanStart, scanEnd);
    result->summaryHtml
        = hexDiffSummaryHtml(pathA, pathB, sizeA, sizeB, result->blocks, scanStart, scanEnd, result->window);
    // One plan serves both listings, so both panes mark the same positions.
    const HexHighlightPlan plan = hexHighlightPlan(dataA, dataB, result->window, result->blocks);
    result->listingA = std::make_shared<HexListingSource>(dataA, result->window, plan);
    result->listingB = std::make_shared<HexListingSource>(dataB, result->window, plan);

    const auto bytes = std::make_shared<const ComparedBytes>(ComparedBytes { dataA, dataB });
    result->rows.reserve(size_t(result->blocks.size()));
    for (qsizetype k = 0; k < result->blocks.size(); ++k) {
        // With k % 4096 the check runs at rows 0, 4096, 8192 and so on, so at most 4096 rows are
        // made after the request turns stale.
        if (k % kRowsBetweenChecks == 0 && stale())
            return nullptr;
        result->rows.push_back(std::make_unique<HexBlockRow>(k + 1, result->blocks.at(k), bytes));
    }
    return result;
}

} // namespace

HexDiffPreparation::HexDiffPreparation() = default;
HexDiffPreparation::~HexDiffPreparation() = default;

std::shared_ptr<HexDiffPreparation> prepareHexDiff(const QString &pathA, const QString &pathB, const QByteArray &dataA,
    const QByteArray &dataB, quint64 scanStart, quint64 scanEnd, const std::function<bool()> &stale)
{
    return layOut(pathA, pathB, dataA, dataB, scanStart, scanEnd, stale);
}
