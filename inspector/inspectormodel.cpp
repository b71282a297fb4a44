#include "inspectormodel.h"

#include "freememory.h"
#include "inspectorparser.h"
#include "varint.h"

#include <QBrush>
#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

QString lowerHex(uint64_t value, const char *prefix)
{
    return QLatin1String(prefix) + QString::number(value, 16);
}

// Grows by half at a time, as push_back would, but before anything else is changed.
void roomForOneMore(std::vector<uint32_t> &v)
{
    if (v.size() == v.capacity())
        v.reserve(v.size() + v.size() / 2 + 16);
}

} // namespace

InspectorModel::InspectorModel(QObject *parent)
    : QAbstractItemModel(parent)
{ }

namespace {

// What a cleared model held, on its way out.
struct Released
{
    XomFile xom;
    XomSchema types;
    InspectorRowStore rows;
    InspectorNames names;
    std::vector<QString> typeNames;
    std::vector<uint32_t> containerRows, blockStarts, blockContainers, blockOfContainer;
    std::vector<const XomTypeDesc *> typesOfContainers;
    std::vector<uint64_t> offsetsOfContainers;
    std::vector<uint8_t> deferred;
    InspectorShownRows shown;
};

} // namespace

void InspectorModel::clear(bool inBackground)
{
    beginResetModel();
    auto held = std::make_shared<Released>();
    held->xom = std::move(xom);
    xom = XomFile();
    held->types = std::move(types);
    types = XomSchema();
    held->rows = std::move(rows);
    rows.clear();
    held->names = std::move(interned);
    interned.clear();
    held->typeNames.swap(typeNames);
    held->containerRows.swap(containerRows);
    held->blockStarts.swap(blockStarts);
    held->blockContainers.swap(blockContainers);
    held->blockOfContainer.swap(blockOfContainer);
    held->typesOfContainers.swap(typesOfContainers);
    held->offsetsOfContainers.swap(offsetsOfContainers);
    held->deferred.swap(deferred);
    std::swap(held->shown, shown);
    std::vector<uint32_t>().swap(rowCounts);
    deferredLeft = 0;
    fillCursor = 0;
    traceCursor = 0;
    scratch.pending() = std::vector<InspectorRow>();
    layout.release();
    containersSection = InspectorRow::none;
    fileSize = 0;
    tracing = false;
    memoryFailed = false;
    filtering = false;
    rowTexts.setFileSize(0);
    endResetModel();
    // Unmapping the pages of a large file's rows takes longer than a window may wait. Moved, not shared: a
    // share kept here would free them on this thread whenever the job let go of its own first.
    if (inBackground)
        QThreadPool::globalInstance()->start([held = std::move(held)]() mutable {
            held.reset();
            returnFreeMemory();
        });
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
    InspectorRow row;
    row.tag = InspectorRowTag::Message;
    row.aux = interned.addText(name, value);
    addRow(InspectorRow::none, row);
    endResetModel();
}

void InspectorModel::beginFile(XomFile &&file, XomSchema &&schema, const QByteArray &bytes)
{
    clear();
    beginResetModel();
    xom = std::move(file);
    types = std::move(schema);
    fileSize = uint64_t(bytes.size());
    rowTexts.setFileSize(fileSize);
    // No reservation by the file's size: the rows come in chunks as the parse finds them. The tables
    // of containers are made here, in the open, not by the first container parsed after it: filled at
    // once they cost in proportion to the file, and reserved they never copy as they grow.
    blockOfContainer.assign(xom.containers.size(), InspectorRow::none);
    blockStarts.reserve(xom.containers.size());
    blockContainers.reserve(xom.containers.size());
}

void InspectorModel::endFile()
{
    tracing = QLoggingCategory::defaultCategory()->isDebugEnabled();
    endResetModel();
}

uint32_t InspectorModel::addRow(uint32_t parent, const InspectorRow &row)
{
    const auto id = uint32_t(rows.size());
    rows.push_back(row);
    rows.back().parent = parent;
    if (parent != InspectorRow::none) {
        InspectorRow &p = rows[parent];
        if (p.childCount++ == 0)
            p.firstChild = id;
    }
    if (row.tag == InspectorRowTag::Section && row.name == 2)
        containersSection = id;
    if (row.tag == InspectorRowTag::Container) {
        containerRows.push_back(id);
        offsetsOfContainers.push_back(row.offset);
        typesOfContainers.push_back(nullptr);
    }
    return id;
}

void InspectorModel::adopt(uint32_t containerRow, InspectorRowBuilder &builder) const
{
    std::vector<InspectorRow> &local = builder.pending();
    const auto m = uint32_t(local.size());
    const auto base = uint32_t(rows.size());
    const uint32_t container = rows[containerRow].name;
    // Everything that can fail comes first: an adoption that runs out of memory changes nothing.
    layout.layOut(local);
    rows.reserveMore(m);
    roomForOneMore(blockStarts);
    roomForOneMore(blockContainers);
    if (blockOfContainer.size() < xom.containers.size())
        blockOfContainer.resize(xom.containers.size(), InspectorRow::none);
    blockStarts.push_back(base);
    blockContainers.push_back(container);
    if (container != 0 && container - 1 < blockOfContainer.size())
        blockOfContainer[container - 1] = uint32_t(blockStarts.size() - 1);
    if (container != 0 && container - 1 < deferred.size() && deferred[container - 1]) {
        deferred[container - 1] = 0;
        --deferredLeft;
    }
    rows[containerRow].childCount = 0;
    for (uint32_t p = 0; p < m; ++p) {
        InspectorRow r = local[layout.order[p]];
        r.parent = layout.parentAt[p] == InspectorRow::none ? containerRow : base + layout.parentAt[p];
        r.firstChild = 0;
        r.childCount = 0;
        rows.push_back(r);
        InspectorRow &parent = rows[r.parent];
        if (parent.childCount++ == 0)
            parent.firstChild = base + p;
    }
    local.clear();
}

void InspectorModel::deferRows(uint32_t containerRow, const XomTypeDesc *type)
{
    const uint32_t i = rows[containerRow].name;
    if (i == 0 || i >= xom.containers.size() || i > typesOfContainers.size())
        return;
    typesOfContainers[i - 1] = type;
    if (!inspectorContainerHasRows(xom, xom.containers[i], type))
        return;
    if (deferred.size() < i)
        deferred.resize(xom.containers.size() - 1, 0);
    if (!deferred[i - 1])
        ++deferredLeft;
    deferred[i - 1] = 1;
}

bool InspectorModel::isDeferred(uint32_t row) const
{
    if (deferredLeft == 0 || row >= rows.size())
        return false;
    const InspectorRow &r = rows[row];
    return r.tag == InspectorRowTag::Container && r.name != 0 && r.name - 1 < deferred.size() && deferred[r.name - 1];
}

void InspectorModel::fillRows(uint32_t row) const
{
    if (!isDeferred(row))
        return;
    try {
        parseDeferred(row);
    } catch (const std::bad_alloc &) {
        // Asked from inside a view's layout, which cannot take an exception: the container stays
        // without rows, and the owner hears of it once the view is done.
        const uint32_t i = rows[row].name;
        deferred[i - 1] = 0;
        --deferredLeft;
        scratch.pending() = std::vector<InspectorRow>();
        if (!memoryFailed) {
            memoryFailed = true;
            QTimer::singleShot(0, this, [this] { emit outOfMemory(); });
        }
    }
}

void InspectorModel::fillAllRows() const
{
    for (; deferredLeft != 0 && fillCursor < containerRows.size(); ++fillCursor)
        fillRows(containerRows[fillCursor]);
}

bool InspectorModel::fillRowsFor(int milliseconds, size_t maxContainers)
{
    QElapsedTimer clock;
    clock.start();
    size_t done = 0;
    const auto sliceOver
        = [&] { return ++done >= maxContainers || ((done & 3) == 0 && clock.elapsed() >= milliseconds); };
    // The lines go in container order, each container's line before its field lines, as a parse
    // of the whole file at once would write them; a container parsed here writes them as it is.
    while (tracing && traceCursor < containerRows.size()) {
        const uint32_t row = containerRows[traceCursor];
        if (isDeferred(row)) {
            parseDeferredRows(row, true);
            adopt(row, scratch);
        } else {
            traceContainer(rows[row].name);
        }
        fillCursor = std::max(fillCursor, ++traceCursor);
        if (sliceOver())
            return true;
    }
    while (deferredLeft != 0 && fillCursor < containerRows.size()) {
        fillRows(containerRows[fillCursor++]);
        if (sliceOver())
            break;
    }
    return deferredLeft != 0 || (tracing && traceCursor < containerRows.size());
}

const InspectorRowStore &InspectorModel::allRows() const
{
    fillAllRows();
    return rows;
}

void InspectorModel::parseDeferred(uint32_t containerRow) const
{
    parseDeferredRows(containerRow, false);
    adopt(containerRow, scratch);
}

void InspectorModel::parseDeferredRows(uint32_t containerRow, bool trace) const
{
    const InspectorRow row = rows[containerRow]; // a copy: the rows grow below
    const XomContainer &c = xom.containers[row.name];
    if (trace)
        traceContainer(row.name, false);
    InspectorParse parse { interned, scratch, xom.strings, xom, c.zver, trace };
    parseInspectorContainerRows(parse, typesOfContainers[row.name - 1], c, row.offset);
}

uint32_t InspectorModel::containerOfRow(uint32_t row) const
{
    while (row != InspectorRow::none && rows[row].tag != InspectorRowTag::Container)
        row = rows[row].parent;
    return row == InspectorRow::none ? 0 : rows[row].name;
}

InspectorRowPlace InspectorModel::placeOf(uint32_t id) const
{
    const uint32_t container = containerOfRow(id);
    if (container == 0 || container > containerRows.size())
        return { container, 0 };
    return { container, inspectorPayloadOffset(xom.containers[container], rows[containerRows[container - 1]].offset) };
}

QString InspectorModel::text(uint32_t id, int column) const
{
    const InspectorRow &r = rows[id];
    return rowTexts.text(r, column, column == 1 ? placeOf(id) : InspectorRowPlace());
}

QModelIndex InspectorModel::indexOfRow(uint32_t id, int column) const
{
    if (id >= rows.size())
        return QModelIndex();
    const uint32_t key = filtering ? shownPosition(id) : id;
    if (key == InspectorRow::none)
        return QModelIndex();
    return createIndex(rowInParent(key), column, quintptr(key));
}

uint32_t InspectorModel::rowOf(const QModelIndex &index) const
{
    return rowOfKey(uint32_t(index.internalId()));
}

uint32_t InspectorModel::rowOfKey(uint32_t key) const
{
    if (!filtering || key < shown.topCount)
        return filtering ? shown.rows[key].id : key;
    InspectorShownRows::Below *below = belowOfKey(key);
    if (!below)
        return InspectorRow::none;
    if (!storeIds(*below, true)) // no memory for its rows: the container stands in until the page is cleared
        return shown.rows[below->containerKey].id;
    return shown.rows[key].id;
}

uint32_t InspectorModel::storedRowOfKey(uint32_t key) const
{
    if (!filtering || key < shown.topCount)
        return filtering ? shown.rows[key].id : key;
    InspectorShownRows::Below *below = belowOfKey(key);
    return below && storeIds(*below, false) ? shown.rows[key].id : InspectorRow::none;
}

uint32_t InspectorModel::shownBelowKey(uint32_t key) const
{
    if (!filtering || key >= shown.topCount || shown.belowOfTop[key] == InspectorRow::none)
        return 0;
    return shown.below[shown.belowOfTop[key]].count;
}

const InspectorShownRows::Below *InspectorModel::belowOfContainer(uint32_t container) const
{
    const auto at = std::lower_bound(shown.below.begin(), shown.below.end(), container,
        [](const InspectorShownRows::Below &b, uint32_t c) { return b.container < c; });
    return at != shown.below.end() && at->container == container ? &*at : nullptr;
}

InspectorShownRows::Below *InspectorModel::belowOfKey(uint32_t key) const
{
    auto at = std::upper_bound(shown.below.begin(), shown.below.end(), key,
        [](uint32_t k, const InspectorShownRows::Below &b) { return k < b.first; });
    if (at == shown.below.begin())
        return nullptr;
    --at;
    return key - at->first < at->count ? &*at : nullptr;
}

bool InspectorModel::storeIds(InspectorShownRows::Below &below, bool parse) const
{
    if (below.ids)
        return true;
    const uint32_t c = below.container;
    if (c == 0 || c > containerRows.size())
        return false;
    if (parse)
        fillRows(containerRows[c - 1]);
    if (c - 1 >= blockOfContainer.size() || blockOfContainer[c - 1] == InspectorRow::none)
        return false;
    const uint32_t base = blockStarts[blockOfContainer[c - 1]];
    for (uint32_t k = below.first; k < below.first + below.count; ++k)
        shown.rows[k].id += base;
    below.ids = true;
    return true;
}

uint32_t InspectorModel::shownPosition(uint32_t id) const
{
    const auto byId = [](const InspectorShownRows::Row &r, uint32_t row) { return r.id < row; };
    if (containerRows.empty() || id <= containerRows.back()) {
        const auto end = shown.rows.begin() + shown.topCount;
        const auto at = std::lower_bound(shown.rows.begin(), end, id, byId);
        return at != end && at->id == id ? uint32_t(at - shown.rows.begin()) : InspectorRow::none;
    }
    // A row below a container: among that container's shown rows, which lie in row order.
    const auto block = std::upper_bound(blockStarts.begin(), blockStarts.end(), id);
    if (block == blockStarts.begin())
        return InspectorRow::none;
    const InspectorShownRows::Below *found = belowOfContainer(blockContainers[size_t(block - blockStarts.begin()) - 1]);
    if (!found)
        return InspectorRow::none;
    auto &below = const_cast<InspectorShownRows::Below &>(*found);
    if (!storeIds(below, false))
        return InspectorRow::none;
    const auto first = shown.rows.begin() + below.first;
    const auto end = first + below.count;
    const auto at = std::lower_bound(first, end, id, byId);
    return at != end && at->id == id ? uint32_t(at - shown.rows.begin()) : InspectorRow::none;
}

int InspectorModel::rowInParent(uint32_t key) const
{
    const uint32_t p = parentOfKey(key);
    if (p == InspectorRow::none)
        return 0;
    return int(key - firstChildOfKey(p));
}

bool InspectorModel::isShown(uint32_t id) const
{
    return id < rows.size() && (!filtering || shownPosition(id) != InspectorRow::none);
}

void InspectorModel::setFilter(InspectorShownRows &&rowsShown)
{
    beginResetModel();
    filtering = true;
    releaseShown();
    shown = std::move(rowsShown);
    // Containers stored already get their row ids now: a byte click finds its row by id.
    for (InspectorShownRows::Below &below : shown.below)
        storeIds(below, false);
    endResetModel();
}

void InspectorModel::releaseShown()
{
    // Millions of them take a while to unmap; moved into the job, so that it is the one to let go last.
    auto held = std::make_shared<InspectorShownRows>(std::move(shown));
    shown = InspectorShownRows();
    QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

void InspectorModel::clearFilter()
{
    beginResetModel();
    filtering = false;
    releaseShown();
    endResetModel();
}

void InspectorModel::traceContainer(uint32_t i, bool fields) const
{
    if (i == 0 || i > containerRows.size())
        return;
    const InspectorRow &row = rows[containerRows[i - 1]];
    const XomContainer &c = xom.containers[i];
    const QString typeName = inspectorTypeName(xom, c.typeIndex);
    qDebug() << "[Parser] container #" << quint64(i) << "type =" << typeName << "Xver =" << c.zver
             << "dataSize =" << quint64(payloadBytes(xom, c).size) << lowerHex(row.offset, "offset = 0x");
    const bool typeKnown = c.typeIndex >= 0 && size_t(c.typeIndex) < xom.types.size();
    const XomTypeDesc *type = fields && typeKnown ? types.find(typeName.toStdString()) : nullptr;
    if (!type)
        return;
    // The rows exist already; the parse runs again only for its lines, and its rows are dropped.
    InspectorRowBuilder lines;
    const size_t textsBefore = interned.textCount();
    InspectorParse parse { interned, lines, xom.strings, xom, c.zver, true };
    parseInspectorContainer(parse, *type, c, inspectorPayloadOffset(c, row.offset));
    interned.dropTextsFrom(textsBefore);
}

uint32_t InspectorModel::keyOfRow(uint32_t row) const
{
    if (row >= rows.size())
        return InspectorRow::none;
    return filtering ? shownPosition(row) : row;
}

QModelIndex InspectorModel::indexOfKey(uint32_t key, int column) const
{
    if (key >= keyCount())
        return QModelIndex();
    return createIndex(rowInParent(key), column, quintptr(key));
}

uint32_t InspectorModel::rowsBelowContainer(uint32_t containerRow) const
{
    const uint32_t i = containerRow < rows.size() ? rows[containerRow].name : 0;
    if (i == 0)
        return 0;
    if (i - 1 >= blockOfContainer.size() || blockOfContainer[i - 1] == InspectorRow::none)
        return i - 1 < rowCounts.size() && isDeferred(containerRow) ? rowCounts[i - 1] : 0;
    const uint32_t b = blockOfContainer[i - 1];
    const size_t end = b + 1 < blockStarts.size() ? blockStarts[b + 1] : rows.size();
    return uint32_t(end - blockStarts[b]);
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
    if (!filtering)
        fillRows(key);
    if (uint32_t(row) >= childCountOfKey(key))
        return QModelIndex();
    return createIndex(row, column, quintptr(firstChildOfKey(key) + uint32_t(row)));
}

QModelIndex InspectorModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    const auto key = uint32_t(child.internalId());
    const uint32_t p = parentOfKey(key);
    if (p == InspectorRow::none)
        return QModelIndex();
    return createIndex(rowInParent(p), 0, quintptr(p));
}

int InspectorModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return keyCount() == 0 ? 0 : 1;
    if (parent.column() != 0)
        return 0;
    const auto key = uint32_t(parent.internalId());
    if (!filtering)
        fillRows(key);
    return int(childCountOfKey(key));
}

int InspectorModel::columnCount(const QModelIndex &) const
{
    return 4;
}

bool InspectorModel::hasChildren(const QModelIndex &parent) const
{
    // Asked for every row a view lays out: a deferred container answers without being parsed.
    if (!filtering && parent.isValid() && parent.column() == 0 && isDeferred(rowOf(parent)))
        return true;
    return rowCount(parent) > 0;
}

QVariant InspectorModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const uint32_t id = rowOf(index);
    const InspectorRow &r = rows[id];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return text(id, index.column());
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
    if (childCountOfKey(key) == 0 && (filtering || !isDeferred(key)))
        f |= Qt::ItemNeverHasChildren;
    return f;
}
