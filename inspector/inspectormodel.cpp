#include "inspectormodel.h"

#include "freememory.h"
#include "inspectorrowtexts.h"
#include "threadhandoff.h"

#include <QByteArray>
#include <QThreadPool>
#include <QTimer>

#include <memory>
#include <utility>

InspectorModel::InspectorModel(QObject *parent)
    : QAbstractItemModel(parent)
{
    file.setMemoryFailedNotice([this] { QTimer::singleShot(0, this, [this] { emit outOfMemory(); }); });
    file.setStoreNotice([this](uint32_t containerRow, uint32_t direct) { rowsStoring(containerRow, direct); },
        [this] {
            if (announcing)
                endInsertRows();
            announcing = false;
        });
}

void InspectorModel::endReset()
{
    // Rows its readers fetch while they take in the reset are part of it.
    const bool wasBuilding = std::exchange(building, true);
    endResetModel();
    building = wasBuilding;
}

void InspectorModel::rowsStoring(uint32_t containerRow, uint32_t direct)
{
    if (building)
        return;
    // Every row while not filtering; while filtering only the container's shown rows, which the
    // search counted before they were stored.
    const uint32_t key = keys.filtered() ? keys.keyOfRow(containerRow) : containerRow;
    const uint32_t count = keys.filtered() ? (key == InspectorRow::none ? 0 : keys.childCountOfKey(key)) : direct;
    if (count == 0)
        return;
    beginInsertRows(createIndex(keys.positionOfKey(key), 0, quintptr(key)), 0, int(count) - 1);
    announcing = true;
}

void InspectorModel::clear(bool inBackground)
{
    beginResetModel();
    std::shared_ptr<void> rows = file.release();
    std::shared_ptr<void> shown = keys.release();
    endReset();
    // Unmapping the pages of a large file's rows takes longer than a window may wait. Moved, not shared: a
    // share kept here would free them on this thread whenever the job let go of its own first.
    if (inBackground)
        QThreadPool::globalInstance()->start(HANDED_OVER([rows = std::move(rows), shown = std::move(shown)]() mutable {
            shown.reset();
            rows.reset();
            returnFreeMemory();
        }));
}

void InspectorModel::giveBackMemory()
{
    // The rows, names and texts were many small blocks and a few large ones: hand the free pages
    // back, or the process keeps the last file's size. Not on the way to the next file, which
    // fills the same pages again at once.
    returnFreeMemory();
}

void InspectorModel::showMessage(const QString &name, const QString &value)
{
    clear();
    beginResetModel();
    file.showMessage(name, value);
    endReset();
}

void InspectorModel::adoptFile(InspectorFileRows &&built)
{
    clear();
    beginResetModel();
    building = true;
    file.adoptFile(std::move(built));
    building = false;
    endReset();
}

void InspectorModel::beginFile(XomFile &&loaded, XomSchema &&schema, const QByteArray &bytes)
{
    clear();
    beginResetModel();
    building = true;
    file.beginFile(std::move(loaded), std::move(schema), uint64_t(bytes.size()));
}

void InspectorModel::endFile()
{
    file.endFile();
    building = false;
    endReset();
}

void InspectorModel::setFilter(InspectorShownRows &&rowsShown)
{
    beginResetModel();
    keys.setFilter(std::move(rowsShown));
    endReset();
}

void InspectorModel::clearFilter()
{
    beginResetModel();
    keys.clearFilter();
    endReset();
}

QModelIndex InspectorModel::indexOfRow(uint32_t row, int column) const
{
    const uint32_t key = keys.keyOfRow(row);
    if (key == InspectorRow::none)
        return QModelIndex();
    return createIndex(keys.positionOfKey(key), column, quintptr(key));
}

QModelIndex InspectorModel::indexOfKey(uint32_t key, int column) const
{
    if (key >= keys.keyCount())
        return QModelIndex();
    return createIndex(keys.positionOfKey(key), column, quintptr(key));
}

uint32_t InspectorModel::rowOf(const QModelIndex &index) const
{
    return keys.rowOfKey(uint32_t(index.internalId()));
}

QModelIndex InspectorModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column > 3)
        return QModelIndex();
    if (!parent.isValid())
        return row == 0 && rowCount() == 1 ? createIndex(0, column, quintptr(0)) : QModelIndex();
    if (parent.column() != 0)
        return QModelIndex();
    const auto key = uint32_t(parent.internalId());
    if (uint32_t(row) >= readableChildren(key))
        return QModelIndex();
    return createIndex(row, column, quintptr(keys.firstChildOfKey(key) + uint32_t(row)));
}

QModelIndex InspectorModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    const auto key = uint32_t(child.internalId());
    const uint32_t p = keys.parentOfKey(key);
    if (p == InspectorRow::none)
        return QModelIndex();
    return createIndex(keys.positionOfKey(p), 0, quintptr(p));
}

int InspectorModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return keys.keyCount() == 0 ? 0 : 1;
    if (parent.column() != 0)
        return 0;
    return int(readableChildren(uint32_t(parent.internalId())));
}

uint32_t InspectorModel::readableChildren(uint32_t key) const
{
    return keys.containerToParse(key) == InspectorRow::none ? keys.childCountOfKey(key) : 0;
}

bool InspectorModel::canFetchMore(const QModelIndex &parent) const
{
    if (!parent.isValid() || parent.column() != 0)
        return false;
    const auto key = uint32_t(parent.internalId());
    return keys.filtered() ? keys.containerToParse(key) != InspectorRow::none : file.isDeferred(key);
}

void InspectorModel::fetchMore(const QModelIndex &parent)
{
    // Asked by a reader of the rows being announced: the store is busy with them, and a later ask
    // finds these rows still to come.
    if (announcing || !canFetchMore(parent))
        return;
    const auto key = uint32_t(parent.internalId());
    // The store's notice announces the rows.
    file.fillRows(keys.filtered() ? keys.containerToParse(key) : key);
}

int InspectorModel::columnCount(const QModelIndex &) const
{
    return 4;
}

bool InspectorModel::hasChildren(const QModelIndex &parent) const
{
    // Asked for every row a view lays out: a container answers without being parsed.
    if (!parent.isValid())
        return rowCount(parent) > 0;
    return parent.column() == 0 && keys.keyHasChildren(uint32_t(parent.internalId()));
}

QVariant InspectorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const uint32_t id = rowOf(index);
    const InspectorRow &r = file.parsedRows()[id];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return file.text(id, index.column());
    case Qt::UserRole:
        if (!InspectorRowTexts::ranged(r) || index.column() > 1)
            return QVariant();
        return QVariant(qulonglong(index.column() == 0 ? r.offset : r.size));
    case Qt::ForegroundRole:
        return InspectorRowTexts::foreground(r, index.column());
    default:
        return QVariant();
    }
}

QVariant InspectorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QString labels[]
        = { QStringLiteral("Поле"), QStringLiteral("Значение"), QStringLiteral("Offset"), QStringLiteral("Size") };
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
        return QVariant();
    return labels[section];
}

Qt::ItemFlags InspectorModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const auto key = uint32_t(index.internalId());
    // A deferred container (never while filtering: the search parsed every row) has rows to come.
    if (keys.childCountOfKey(key) == 0 && (keys.filtered() || !file.isDeferred(key)))
        f |= Qt::ItemNeverHasChildren;
    return f;
}
