#include "inspectormodel.h"

#include "inspectorparser.h"
#include "varint.h"

#include <QBrush>
#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <new>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

QString lowerHex(uint64_t value, const char *prefix)
{
    return QLatin1String(prefix) + QString::number(value, 16);
}

// Whether every character of the needle is one of `alphabet`: a text made only of those
// characters can contain no other needle, so it need not be made.
bool within(const QString &needle, const char *alphabet)
{
    for (const QChar c : needle)
        if (c.unicode() > 127 || !std::strchr(alphabet, char(c.unicode())))
            return false;
    return true;
}

const char indexes[] = "[]0123456789";
// Whether the needle holds one of the characters a text adds around a name ("[#N] " before a
// container's type, " [N]" after a collection's field, "#N → " and " [" around a reference's id
// and type): a needle with none of them is found only inside the names.
bool anyOf(const QString &needle, const char16_t *alphabet)
{
    for (const QChar c : needle)
        for (const char16_t *a = alphabet; *a; ++a)
            if (c.unicode() == *a)
                return true;
    return false;
}

// Which needles a field kind's value text can contain, judged from the needle alone.
struct KindFilter
{
    bool possible[32] = {};

    explicit KindFilter(const QString &needle)
    {
        for (int k = 0; k < 32; ++k) {
            const char *alphabet = inspectorValueAlphabet(k);
            possible[k] = !alphabet || within(needle, alphabet);
        }
    }
};

bool containsLower(const QString &text, const QString &needle)
{
    return text.toLower().contains(needle);
}

// Grows by half at a time, as push_back would, but before anything else is changed.
void roomForOneMore(std::vector<uint32_t> &v)
{
    if (v.size() == v.capacity())
        v.reserve(v.size() + v.size() / 2 + 16);
}

} // namespace

InspectorModel::Search::Search() = default;
InspectorModel::Search::Search(Search &&) noexcept = default;
InspectorModel::Search &InspectorModel::Search::operator=(Search &&) noexcept = default;
InspectorModel::Search::~Search() = default;

InspectorModel::InspectorModel(QObject *parent)
    : QAbstractItemModel(parent)
{ }

void InspectorModel::clear()
{
    beginResetModel();
    xom = XomFile();
    types = XomSchema();
    rows.clear();
    interned.clear();
    typeNames = decltype(typeNames)();
    containerRows = decltype(containerRows)();
    blockStarts = decltype(blockStarts)();
    blockContainers = decltype(blockContainers)();
    blockOfContainer = decltype(blockOfContainer)();
    deferredTypes = decltype(deferredTypes)();
    deferred = decltype(deferred)();
    deferredLeft = 0;
    fillCursor = 0;
    traceCursor = 0;
    scratch.pending() = std::vector<InspectorRow>();
    groupStart = decltype(groupStart)();
    grouped = decltype(grouped)();
    containersSection = InspectorRow::none;
    fileSize = 0;
    tracing = false;
    memoryFailed = false;
    filtering = false;
    shownRows = decltype(shownRows)();
    endResetModel();
}

void InspectorModel::giveBackMemory()
{
#ifdef __GLIBC__
    // The rows, names and texts were many small blocks and a few large ones: hand the free pages
    // back, or the process keeps the last file's size. Not on the way to the next file, which
    // fills the same pages again at once.
    malloc_trim(0);
#endif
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
    // No reservation by the file's size: the rows come in chunks as the parse finds them.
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
    if (row.tag == InspectorRowTag::Container)
        containerRows.push_back(id);
    return id;
}

void InspectorModel::adopt(uint32_t containerRow, InspectorRowBuilder &builder) const
{
    std::vector<InspectorRow> &local = builder.pending();
    const auto m = uint32_t(local.size());
    const auto base = uint32_t(rows.size());
    const uint32_t container = rows[containerRow].name;
    // Everything that can fail comes first: an adoption that runs out of memory changes nothing.
    rows.reserveMore(m);
    roomForOneMore(blockStarts);
    roomForOneMore(blockContainers);
    if (blockOfContainer.size() < xom.containers.size())
        blockOfContainer.resize(xom.containers.size(), InspectorRow::none);
    groupStart.reserve(size_t(m) + 1);
    grouped.reserve(m);
    blockStarts.push_back(base);
    blockContainers.push_back(container);
    if (container != 0 && container - 1 < blockOfContainer.size())
        blockOfContainer[container - 1] = uint32_t(blockStarts.size() - 1);
    if (container != 0 && container - 1 < deferred.size() && deferred[container - 1]) {
        deferred[container - 1] = 0;
        --deferredLeft;
    }
    if (m == 0)
        return;
    // Group the rows by parent, keeping the parser's order inside each group (slot 0: the
    // container's own fields), then lay the groups out breadth first. After the fill below a slot's
    // rows run from the previous slot's end to its own.
    groupStart.assign(size_t(m) + 1, 0);
    const auto slotOf = [](const InspectorRow &r) { return r.parent == InspectorRow::none ? 0 : r.parent + 1; };
    for (const InspectorRow &r : local)
        ++groupStart[slotOf(r)];
    uint32_t sum = 0;
    for (uint32_t &start : groupStart)
        sum += std::exchange(start, sum);
    grouped.resize(m);
    for (uint32_t j = 0; j < m; ++j)
        grouped[groupStart[slotOf(local[j])]++] = j;
    // A placed row keeps its local index in firstChild until its own children are placed.
    const auto place = [&](uint32_t slot, uint32_t parentId) {
        const uint32_t from = slot == 0 ? 0 : groupStart[slot - 1];
        InspectorRow &p = rows[parentId];
        p.childCount = groupStart[slot] - from;
        p.firstChild = p.childCount == 0 ? 0 : uint32_t(rows.size());
        for (uint32_t k = from; k < groupStart[slot]; ++k) {
            InspectorRow r = local[grouped[k]];
            r.parent = parentId;
            r.firstChild = grouped[k];
            r.childCount = 0;
            rows.push_back(r);
        }
    };
    place(0, containerRow);
    for (auto at = size_t(base); at < rows.size(); ++at)
        place(rows[at].firstChild + 1, uint32_t(at));
    local.clear();
}

void InspectorModel::deferRows(uint32_t containerRow, const XomTypeDesc *type)
{
    const uint32_t i = rows[containerRow].name;
    if (i == 0 || i >= xom.containers.size())
        return;
    // A payload that the schema decodes but that holds no byte has no rows at all.
    if (type && payloadBytes(xom, xom.containers[i]).size == 0)
        return;
    if (deferred.size() < i) {
        deferred.resize(xom.containers.size() - 1, 0);
        deferredTypes.resize(xom.containers.size() - 1, nullptr);
    }
    if (!deferred[i - 1])
        ++deferredLeft;
    deferred[i - 1] = 1;
    deferredTypes[i - 1] = type;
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
    const XomTypeDesc *type = deferredTypes[row.name - 1];
    if (trace)
        traceContainer(row.name, false);
    InspectorParse parse { interned, scratch, xom.strings, xom, c.zver, trace };
    if (!type)
        addInspectorRow(parse, InspectorRow::none, InspectorRowTag::NoSchema, {}, row.offset, row.size);
    else
        parseInspectorContainer(parse, *type, c, row.offset + (c.hasCtnr && c.index != 0 ? 7 : 0));
}

uint32_t InspectorModel::containerOfRow(uint32_t row) const
{
    while (row != InspectorRow::none && rows[row].tag != InspectorRowTag::Container)
        row = rows[row].parent;
    return row == InspectorRow::none ? 0 : rows[row].name;
}

InspectorCursorRange InspectorModel::payloadAt(uint32_t container, const InspectorRow &row) const
{
    InspectorCursorRange range;
    if (container == 0 || container >= xom.containers.size())
        return range;
    const XomContainer &c = xom.containers[container];
    const PayloadBytes payload = payloadBytes(xom, c);
    const uint64_t base = rows[containerRows[container - 1]].offset + (c.hasCtnr && c.index != 0 ? 7 : 0);
    const uint64_t from = std::min<uint64_t>(row.offset - base, payload.size);
    range.start = payload.data;
    range.cur = payload.data + from;
    range.end = payload.data + std::min<uint64_t>(from + row.size, payload.size);
    return range;
}

QString InspectorModel::name(const InspectorRow &r) const
{
    static const QString sections[]
        = { QStringLiteral("Заголовок"), QStringLiteral("Таблица типов"), QStringLiteral("Контейнеры") };
    static const QString header[] = { QStringLiteral("Magic"), QStringLiteral("Version"), QStringLiteral("NumTypes"),
        QStringLiteral("MaxCount"), QStringLiteral("RootCount") };
    switch (r.tag) {
    case InspectorRowTag::Root:
        return QStringLiteral("XOM Файл");
    case InspectorRowTag::Message:
    case InspectorRowTag::Error:
        return interned.text(r.aux, 0);
    case InspectorRowTag::Section:
        return sections[r.name];
    case InspectorRowTag::Header:
        return header[r.name];
    case InspectorRowTag::TypeEntry:
        return QStringLiteral("[%1] %2").arg(QString::number(r.name), interned.text(r.aux, 0));
    case InspectorRowTag::TypeName:
        return QStringLiteral("Name");
    case InspectorRowTag::Container:
        return QStringLiteral("[#%1] %2")
            .arg(QString::number(r.name), inspectorTypeName(xom, xom.containers[r.name].typeIndex));
    case InspectorRowTag::Collection:
    case InspectorRowTag::Map:
        return QStringLiteral("%1 [%2]").arg(interned.nameText(r.name, r.indexName), QString::number(r.aux));
    case InspectorRowTag::MapRaw:
        return QStringLiteral("<map raw>");
    case InspectorRowTag::PackedBlock:
        return QStringLiteral("<packed block>");
    case InspectorRowTag::PackedRaw:
        return QStringLiteral("<packed raw>");
    case InspectorRowTag::PackedMore:
        return QStringLiteral("...");
    case InspectorRowTag::Trailing:
        return QStringLiteral("<trailing>");
    case InspectorRowTag::NoSchema:
        return QStringLiteral("<no schema>");
    default:
        return interned.nameText(r.name, r.indexName);
    }
}

QString InspectorModel::value(uint32_t id, const InspectorRow &r, uint32_t container) const
{
    const auto containerOf = [&] { return container != InspectorRow::none ? container : containerOfRow(id); };
    switch (r.tag) {
    case InspectorRowTag::Root:
        return QStringLiteral("%1 байт").arg(fileSize);
    case InspectorRowTag::Message:
    case InspectorRowTag::Error:
        return interned.text(r.aux, 1);
    case InspectorRowTag::Header:
        return r.name == 0 ? QStringLiteral("MOIK") : QString::number(r.aux);
    case InspectorRowTag::TypeName:
        return interned.text(r.aux, 0);
    case InspectorRowTag::Field:
    case InspectorRowTag::PackedElement:
    case InspectorRowTag::PackedString: {
        const InspectorCursorRange range = payloadAt(containerOf(), r);
        InspectorCursor c { range.cur, range.end, range.start, 0 };
        if (!range.start)
            return QString();
        if (r.tag == InspectorRowTag::PackedElement)
            return packedElementText(r.kind, c);
        if (r.tag == InspectorRowTag::Field)
            return inspectorValueText(r.kind, c, xom, interned.nameText(r.name, r.indexName));
        const uint32_t length = c.atEnd() ? 0 : readVarint(c.cur, c.end);
        return QString::fromUtf8(
            reinterpret_cast<const char *>(c.cur), qsizetype(std::min<uint64_t>(length, c.left())));
    }
    case InspectorRowTag::Skipped: {
        const auto w = interned.window(r.aux);
        return QStringLiteral("<пропущено: Xver=%1, поле %2..%3>")
            .arg(xom.containers[containerOf()].zver)
            .arg(w.first)
            .arg(w.second);
    }
    case InspectorRowTag::Collection:
        return QStringLiteral("Коллекция");
    case InspectorRowTag::Map:
        return QStringLiteral("Map");
    case InspectorRowTag::MapRaw:
        return QStringLiteral("%1 байт").arg(r.size);
    case InspectorRowTag::PackedBlock:
        return QStringLiteral("%1 × %2 байт (%3)")
            .arg(r.aux)
            .arg(packedElementSize(r.kind))
            .arg(QLatin1String(packedElementWord(r.kind)));
    case InspectorRowTag::PackedRaw:
        return QStringLiteral("%1 байт (неизвестный тип элемента)").arg(r.size);
    case InspectorRowTag::PackedMore:
        return QStringLiteral("(ещё %1 элементов)").arg(r.aux);
    case InspectorRowTag::Trailing:
        return QStringLiteral("Осталось %1 байт").arg(r.size);
    case InspectorRowTag::NoSchema:
        return QStringLiteral("Тип отсутствует в схеме");
    default:
        return QString();
    }
}

QString InspectorModel::text(uint32_t id, int column) const
{
    const InspectorRow &r = rows[id];
    switch (column) {
    case 0:
        return name(r);
    case 1:
        return value(id, r);
    case 2:
    case 3:
        switch (r.tag) {
        case InspectorRowTag::Root:
            return column == 2 ? QStringLiteral("0x0") : QString::number(fileSize);
        case InspectorRowTag::Message:
        case InspectorRowTag::Section:
        case InspectorRowTag::TypeEntry:
            return QString();
        default:
            return column == 2 ? inspectorOffsetText(r.offset) : QString::number(r.size);
        }
    default:
        return QString();
    }
}

bool InspectorModel::ranged(const InspectorRow &r) const
{
    return r.tag != InspectorRowTag::Root && r.tag != InspectorRowTag::Message;
}

QVariant InspectorModel::foreground(const InspectorRow &r, int column) const
{
    static const QBrush grey(inspectorGrey());
    static const QBrush red(inspectorErrorRed());
    static const QBrush gold(inspectorDarkGold());
    switch (r.tag) {
    case InspectorRowTag::Root:
    case InspectorRowTag::Message:
    case InspectorRowTag::Section:
    case InspectorRowTag::TypeEntry:
    case InspectorRowTag::Container:
        return QVariant();
    case InspectorRowTag::Error:
        return column == 1 ? QVariant(red) : QVariant();
    case InspectorRowTag::Skipped:
        return column == 1 ? QVariant(grey) : QVariant();
    case InspectorRowTag::Trailing:
    case InspectorRowTag::NoSchema:
    case InspectorRowTag::MapRaw:
    case InspectorRowTag::PackedRaw:
        return column == 1 ? QVariant(gold) : QVariant();
    default:
        return column == 2 && r.size != 0 ? QVariant(grey) : QVariant();
    }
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
    const auto key = uint32_t(index.internalId());
    return filtering ? shownRows[key].id : key;
}

uint32_t InspectorModel::shownPosition(uint32_t id) const
{
    const auto at = std::lower_bound(
        shownRows.begin(), shownRows.end(), id, [](const ShownRow &r, uint32_t row) { return r.id < row; });
    return at != shownRows.end() && at->id == id ? uint32_t(at - shownRows.begin()) : InspectorRow::none;
}

// An index's key is a row id, or a position among the shown rows while filtering; children of a
// key are keys firstChild to firstChild + childCount - 1 either way.
int InspectorModel::rowInParent(uint32_t key) const
{
    const uint32_t p = filtering ? shownRows[key].parent : rows[key].parent;
    if (p == InspectorRow::none)
        return 0;
    return int(key - (filtering ? shownRows[p].firstChild : rows[p].firstChild));
}

bool InspectorModel::isShown(uint32_t id) const
{
    return id < rows.size() && (!filtering || shownPosition(id) != InspectorRow::none);
}

InspectorModel::FilterBuild InspectorModel::startFilter(std::vector<uint32_t> &&shown)
{
    FilterBuild build;
    // Reserved, not filled: the pages are first touched by the slices that place the rows.
    build.rows.reserve(shown.size());
    build.shown = std::move(shown);
    return build;
}

bool InspectorModel::continueFilter(FilterBuild &build, size_t work) const
{
    const std::vector<uint32_t> &shown = build.shown;
    const size_t end = std::min(shown.size(), size_t(build.at) + std::max<size_t>(work, 1));
    // A parent precedes its children; consecutive rows mostly share one.
    for (; build.at < end; ++build.at) {
        ShownRow &r = build.rows.emplace_back();
        r.id = shown[build.at];
        const uint32_t p = rows[r.id].parent;
        if (p == InspectorRow::none)
            continue;
        if (p != build.lastParent) {
            build.lastParent = p;
            build.lastPosition = uint32_t(std::lower_bound(shown.begin(), shown.begin() + build.at, p) - shown.begin());
        }
        r.parent = build.lastPosition;
        ShownRow &parent = build.rows[build.lastPosition];
        if (parent.childCount++ == 0)
            parent.firstChild = build.at;
    }
    return build.at == shown.size();
}

void InspectorModel::setFilter(FilterBuild &&build)
{
    beginResetModel();
    filtering = true;
    shownRows = std::move(build.rows);
    build = FilterBuild();
    endResetModel();
}

void InspectorModel::clearFilter()
{
    beginResetModel();
    filtering = false;
    shownRows = decltype(shownRows)();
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
    parseInspectorContainer(parse, *type, c, row.offset + (c.hasCtnr && c.index != 0 ? 7 : 0));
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
    if (i == 0 || i - 1 >= blockOfContainer.size() || blockOfContainer[i - 1] == InspectorRow::none)
        return 0;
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
    const uint32_t first = filtering ? shownRows[key].firstChild : rows[key].firstChild;
    return createIndex(row, column, quintptr(first + uint32_t(row)));
}

QModelIndex InspectorModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    const auto key = uint32_t(child.internalId());
    const uint32_t p = filtering ? shownRows[key].parent : rows[key].parent;
    if (p == InspectorRow::none)
        return QModelIndex();
    return createIndex(rowInParent(p), 0, quintptr(p));
}

int InspectorModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return (filtering ? shownRows.empty() : rows.empty()) ? 0 : 1;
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
        if (!ranged(r) || index.column() > 1)
            return QVariant();
        return QVariant(qulonglong(index.column() == 0 ? r.offset : r.size));
    case Qt::ForegroundRole:
        return foreground(r, index.column());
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
    if ((filtering ? shownRows[key].childCount : rows[key].childCount) == 0 && (filtering || !isDeferred(key)))
        f |= Qt::ItemNeverHasChildren;
    return f;
}

void InspectorModel::bestInSubtree(uint32_t top, uint64_t offset, uint32_t &best) const
{
    // Parents before children, siblings in order: a later row replaces the best only when smaller.
    std::vector<uint32_t> stack { top };
    while (!stack.empty()) {
        const uint32_t id = stack.back();
        stack.pop_back();
        const InspectorRow &r = rows[id];
        if (ranged(r) && r.size != 0 && offset >= r.offset && offset - r.offset < r.size
            && (best == InspectorRow::none || r.size < rows[best].size))
            best = id;
        for (uint32_t k = r.childCount; k > 0; --k)
            stack.push_back(r.firstChild + k - 1);
    }
}

uint32_t InspectorModel::rowAt(uint64_t offset) const
{
    uint32_t best = InspectorRow::none;
    if (rows.empty() || containersSection == InspectorRow::none)
        return best;
    // The header and the type table come first in a walk; they are few.
    const InspectorRow &root = rows[0];
    for (uint32_t s = root.firstChild; s < root.firstChild + root.childCount; ++s)
        if (s != containersSection)
            bestInSubtree(s, offset, best);
    if (rows[containersSection].size != 0)
        bestInSubtree(containersSection, offset, best);
    // Containers follow each other through the file: only the last one starting at or before the
    // byte, with bytes of its own, can cover it, and its rows lie inside it.
    const auto after = std::upper_bound(containerRows.begin(), containerRows.end(), offset,
        [this](uint64_t at, uint32_t row) { return at < rows[row].offset; });
    for (auto it = after; it != containerRows.begin();) {
        const InspectorRow &c = rows[*--it];
        if (c.size == 0)
            continue;
        if (offset - c.offset < c.size) {
            fillRows(*it);
            bestInSubtree(*it, offset, best);
        }
        break;
    }
    return best;
}

// What a search knows of its needle, and the answers it has already found for texts shared by
// many rows (names, strings, references, type names).
struct InspectorModel::Search::Judge
{
    const InspectorModel &model;
    const QString needle;
    const KindFilter kinds;
    const bool indexPossible;
    const bool containerMarked;
    const bool countMarked;
    const bool refMarked;
    std::vector<int8_t> nameHit;
    std::vector<int8_t> stringHit;
    std::vector<int8_t> refHit;
    std::vector<int8_t> typeHit;
    const bool collectionHit;
    const bool mapHit;

    Judge(const InspectorModel &m, const QString &n)
        : model(m)
        , needle(n)
        , kinds(n)
        , indexPossible(within(n, indexes))
        , containerMarked(anyOf(n, u"[#0123456789] "))
        , countMarked(anyOf(n, u" [0123456789]"))
        , refMarked(anyOf(n, u"#0123456789 →[]"))
        , nameHit(m.interned.nameCount(), -1)
        , stringHit(m.xom.strings.size(), -1)
        , refHit(m.xom.containers.size(), -1)
        , typeHit(m.xom.types.size(), -1)
        , collectionHit(containsLower(QStringLiteral("Коллекция"), n))
        , mapHit(containsLower(QStringLiteral("Map"), n))
    { }

    bool fieldName(const InspectorRow &r)
    {
        if (r.indexName)
            return indexPossible && QStringLiteral("[%1]").arg(r.name).contains(needle);
        if (r.name >= nameHit.size()) // interned by a container parsed during this search
            nameHit.resize(model.interned.nameCount(), -1);
        int8_t &hit = nameHit[r.name];
        if (hit < 0)
            hit = containsLower(model.interned.name(r.name), needle) ? 1 : 0;
        return hit == 1;
    }
    template <typename Make> bool cached(std::vector<int8_t> &hits, uint32_t index, const Make &make)
    {
        if (index >= hits.size())
            return containsLower(make(), needle);
        int8_t &hit = hits[index];
        if (hit < 0)
            hit = containsLower(make(), needle) ? 1 : 0;
        return hit == 1;
    }
    bool typeName(int32_t typeIndex)
    {
        const auto make = [&] { return inspectorTypeName(model.xom, typeIndex); };
        return typeIndex >= 0 && size_t(typeIndex) < typeHit.size() ? cached(typeHit, uint32_t(typeIndex), make)
                                                                    : containsLower(make(), needle);
    }
    // "#N → id [type]", or "#N (out of range)".
    bool reference(uint32_t index)
    {
        const XomFile &xom = model.xom;
        if (refMarked || index == 0 || index >= xom.containers.size())
            return containsLower(containerRefText(xom, index), needle);
        const XomContainer &target = xom.containers[index];
        const QString id = target.id.empty() ? QStringLiteral("id-") : QString::fromStdString(target.id);
        return containsLower(id, needle) || typeName(target.typeIndex);
    }
    // `id` is none for a row not stored yet; `container` is the row's container either way.
    bool row(uint32_t id, const InspectorRow &r, uint32_t container)
    {
        const XomFile &xom = model.xom;
        switch (r.tag) {
        case InspectorRowTag::Field:
        case InspectorRowTag::PackedElement: {
            if (fieldName(r))
                return true;
            if (r.kind >= 32 || !kinds.possible[r.kind])
                return false;
            if (r.tag == InspectorRowTag::Field
                && (r.kind == kindNumber(XomFieldKind::String) || r.kind == kindNumber(XomFieldKind::ContainerRef))) {
                const InspectorCursorRange range = model.payloadAt(container, r);
                if (!range.start)
                    return false;
                const uint8_t *cur = range.cur;
                const uint32_t index = cur < range.end ? readVarint(cur, range.end) : 0;
                if (r.kind == kindNumber(XomFieldKind::String))
                    return cached(
                        stringHit, index, [&] { return QString::fromStdString(stringRefText(xom.strings, index)); });
                if (index >= refHit.size())
                    return reference(index);
                int8_t &hit = refHit[index];
                if (hit < 0)
                    hit = reference(index) ? 1 : 0;
                return hit == 1;
            }
            return containsLower(model.value(id, r, container), needle);
        }
        case InspectorRowTag::Skipped:
        case InspectorRowTag::PackedString:
            return fieldName(r) || containsLower(model.value(id, r, container), needle);
        case InspectorRowTag::Container:
            if (!containerMarked)
                return r.name < xom.containers.size() && typeName(xom.containers[r.name].typeIndex);
            return containsLower(model.name(r), needle);
        case InspectorRowTag::Collection:
        case InspectorRowTag::Map:
            if (!countMarked)
                return fieldName(r) || (r.tag == InspectorRowTag::Map ? mapHit : collectionHit);
            return containsLower(model.name(r), needle) || containsLower(model.value(id, r, container), needle);
        default:
            return containsLower(model.name(r), needle) || containsLower(model.value(id, r, container), needle);
        }
    }
};

InspectorModel::Search InspectorModel::startSearch(
    const QString &needle, std::vector<uint32_t> candidates, bool narrowed) const
{
    Search search;
    search.judge = std::make_unique<Search::Judge>(*this, needle);
    search.candidates = std::move(candidates);
    search.narrowed = narrowed;
    // A narrower needle needs no container that is not stored: such a container held no match
    // of the wider one.
    search.parsedPhase = !narrowed;
    search.finished = rows.empty();
    return search;
}

bool InspectorModel::continueSearch(Search &search, size_t work) const
{
    if (search.finished)
        return true;
    Search::Judge &judge = *search.judge;
    size_t done = 0;
    // A container whose rows nothing has asked for yet is parsed into scratch and judged there;
    // only one with a match keeps its rows, so a search right after an open costs about a parse
    // of the file and no memory for the rest.
    while (search.parsedPhase) {
        if (deferredLeft == 0 || search.nextContainer > deferred.size()) {
            search.parsedPhase = false;
            break;
        }
        if (done >= work)
            return false;
        const uint32_t i = search.nextContainer++;
        if (!deferred[i - 1])
            continue;
        const uint32_t containerRow = containerRows[i - 1];
        const size_t textsBefore = interned.textCount();
        parseDeferredRows(containerRow, false);
        const std::vector<InspectorRow> &parsed = scratch.pending();
        done += parsed.size() + 1;
        const bool hit = std::any_of(
            parsed.begin(), parsed.end(), [&](const InspectorRow &r) { return judge.row(InspectorRow::none, r, i); });
        if (hit) {
            adopt(containerRow, scratch);
        } else {
            scratch.pending().clear();
            interned.dropTextsFrom(textsBefore);
        }
    }
    // Rows of one container are stored together, after the rows of the file's sections; rows
    // stored since the search began come after those it has judged.
    const size_t count = search.narrowed ? search.candidates.size() : rows.size();
    for (; search.next < count; ++search.next) {
        if (done++ >= work)
            return false;
        const uint32_t id = search.narrowed ? search.candidates[search.next] : uint32_t(search.next);
        while (search.block < blockStarts.size() && blockStarts[search.block] <= id)
            ++search.block;
        const uint32_t container = search.block == 0 ? 0 : blockContainers[search.block - 1];
        if (judge.row(id, rows[id], container))
            search.found.push_back(id);
    }
    search.finished = true;
    search.candidates = decltype(search.candidates)();
    return search.finished;
}

std::vector<uint32_t> InspectorModel::matches(const QString &needle, const std::vector<uint32_t> *candidates) const
{
    Search search = startSearch(needle, candidates ? *candidates : std::vector<uint32_t>(), candidates != nullptr);
    while (!continueSearch(search, SIZE_MAX)) { }
    return std::move(search.found);
}
