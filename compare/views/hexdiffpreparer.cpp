#include "hexdiffpreparer.h"

#include "hexlistingsource.h"

#include <QTreeWidgetItem>
#include <QVariant>

#include <exception>

namespace {

// How many block rows are made between two looks at whether the request is still wanted.
constexpr qsizetype kRowsBetweenChecks = 4096;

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

    QVariant data(int column, int role) const override
    {
        if (role == Qt::UserRole && column == 0)
            return QVariant::fromValue<quint64>(block.start);
        if (role != Qt::DisplayRole)
            return QTreeWidgetItem::data(column, role);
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
    qsizetype number;
    HexDiffBlock block;
    std::shared_ptr<const ComparedBytes> bytes;
};

// What the view shows when a comparison could not be laid out (out of memory, say): only the reason.
std::shared_ptr<HexDiffPreparation> failure(quint64 generation, const QString &reason)
{
    auto result = std::make_shared<HexDiffPreparation>();
    result->generation = generation;
    result->summaryHtml = QStringLiteral("<i>Не удалось разложить сравнение: %1</i>").arg(reason.toHtmlEscaped());
    return result;
}

} // namespace

HexDiffPreparation::HexDiffPreparation() = default;
HexDiffPreparation::~HexDiffPreparation() = default;

HexDiffPreparer::HexDiffPreparer() = default;
HexDiffPreparer::~HexDiffPreparer() = default;

void HexDiffPreparer::discard(const std::shared_ptr<HexDiffRows> &rows)
{
    rows->clear();
}

void HexDiffPreparer::prepare(quint64 generation, const QString &pathA, const QString &pathB, const QByteArray &dataA,
    const QByteArray &dataB, quint64 scanStart, quint64 scanEnd)
{
    // Nothing may leave the slot by a throw: it would end the thread's event loop and the program.
    try {
        layOut(generation, pathA, pathB, dataA, dataB, scanStart, scanEnd);
    } catch (const std::exception &error) {
        emit prepared(failure(generation, QString::fromLocal8Bit(error.what())));
    } catch (...) {
        emit prepared(failure(generation, QStringLiteral("unknown exception")));
    }
}

void HexDiffPreparer::layOut(quint64 generation, const QString &pathA, const QString &pathB, const QByteArray &dataA,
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

    const auto bytes = std::make_shared<const ComparedBytes>(ComparedBytes { dataA, dataB });
    result->rows.reserve(size_t(result->blocks.size()));
    for (qsizetype k = 0; k < result->blocks.size(); ++k) {
        if (k % kRowsBetweenChecks == 0 && stale(generation))
            return;
        result->rows.push_back(std::make_unique<HexBlockRow>(k + 1, result->blocks.at(k), bytes));
    }
    if (!stale(generation))
        emit prepared(result);
}
