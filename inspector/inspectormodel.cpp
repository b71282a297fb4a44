#include "inspectormodel.h"

#include "inspectortree.h"
#include "largepages.h"
#include "varint.h"

#include <QBrush>
#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstring>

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

const char digits[] = "-0123456789";
const char floats[] = "-+.0123456789einfa";
const char vectors[] = "-+.0123456789einfa(), ";
const char matrices[] = "-+.0123456789einfa[] \n";
const char colours[] = "rgba(),0123456789";
const char bools[] = "truefals";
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
        const bool d = within(needle, digits);
        for (int k : { XomFieldKind::UInt32, XomFieldKind::Int32, XomFieldKind::UInt8, XomFieldKind::UInt16,
                 XomFieldKind::Int8, XomFieldKind::Int16 })
            possible[k] = d;
        possible[XomFieldKind::Float] = within(needle, floats);
        possible[XomFieldKind::Vec2f] = possible[XomFieldKind::Vec3f] = possible[XomFieldKind::Vec4f]
            = within(needle, vectors);
        possible[XomFieldKind::Matrix34] = possible[XomFieldKind::Matrix4] = within(needle, matrices);
        possible[XomFieldKind::Color4ub] = within(needle, colours);
        possible[XomFieldKind::Bool] = within(needle, bools);
        possible[XomFieldKind::String] = possible[XomFieldKind::ContainerRef] = possible[XomFieldKind::Enum] = true;
    }
};

bool containsLower(const QString &text, const QString &needle)
{
    return text.toLower().contains(needle);
}

} // namespace

PayloadBytes payloadBytes(const XomFile &file, const XomContainer &container)
{
    const ByteView bytes = file.payload(container);
    return { bytes.data(), bytes.size() };
}

uint32_t InspectorRowBuilder::add(uint32_t parent, const InspectorRow &row)
{
    local.push_back(row);
    local.back().parent = parent;
    return uint32_t(local.size() - 1);
}

InspectorModel::InspectorModel(QObject *parent)
    : QAbstractItemModel(parent)
{ }

void InspectorModel::clear()
{
    beginResetModel();
    xom = XomFile();
    types = XomSchema();
    rows = {};
    names.clear();
    nameIds.clear();
    typeFieldNames.clear();
    windows.clear();
    texts.clear();
    containerRows = {};
    blockStarts = {};
    blockContainers = {};
    deferredTypes = {};
    deferred = {};
    deferredLeft = 0;
    fillCursor = 0;
    containersSection = InspectorRow::none;
    fileSize = 0;
    traced = {};
    filtering = false;
    shownRows = {};
    endResetModel();
}

void InspectorModel::showMessage(const QString &name, const QString &value)
{
    clear();
    beginResetModel();
    InspectorRow row;
    row.tag = InspectorRowTag::Message;
    row.aux = addText(name, value);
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
    // Files of small objects hold about one row for every three bytes, unpacked runs of one-byte
    // values up to one a byte; reserved pages cost nothing until rows fill them, while a regrowth
    // holds the old rows and the new at once.
    rows.reserve(size_t(bytes.size()) + 64);
    // Rows are written front to back, so large pages waste at most one page.
    preferLargePages(rows.data(), rows.capacity() * sizeof(InspectorRow));
}

void InspectorModel::endFile()
{
    traced.assign(containerRows.size(), false);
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

void InspectorModel::adoptRows(uint32_t containerRow, InspectorRowBuilder &builder)
{
    std::vector<InspectorRow> &local = builder.local;
    const auto m = uint32_t(local.size());
    const auto base = uint32_t(rows.size());
    const uint32_t container = rows[containerRow].name;
    blockStarts.push_back(base);
    blockContainers.push_back(container);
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
    // The rows were always there as far as any caller can tell: a deferred container is never
    // reported as childless, and no index below it exists before this.
    if (isDeferred(row))
        const_cast<InspectorModel *>(this)->parseDeferred(row);
}

void InspectorModel::fillAllRows() const
{
    for (; deferredLeft != 0 && fillCursor < containerRows.size(); ++fillCursor)
        fillRows(containerRows[fillCursor]);
}

bool InspectorModel::fillRowsFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (deferredLeft != 0 && fillCursor < containerRows.size()) {
        fillRows(containerRows[fillCursor++]);
        if ((fillCursor & 63) == 0 && clock.elapsed() >= milliseconds)
            break;
    }
    return deferredLeft != 0;
}

const std::vector<InspectorRow> &InspectorModel::allRows() const
{
    fillAllRows();
    return rows;
}

void InspectorModel::parseDeferred(uint32_t containerRow)
{
    parseDeferredRows(containerRow);
    adoptRows(containerRow, scratch);
}

void InspectorModel::parseDeferredRows(uint32_t containerRow)
{
    const InspectorRow row = rows[containerRow]; // a copy: the rows grow below
    const XomContainer &c = xom.containers[row.name];
    const XomTypeDesc *type = deferredTypes[row.name - 1];
    InspectorParse parse { *this, scratch, xom.strings, xom, c.zver, false };
    if (!type)
        addInspectorRow(parse, InspectorRow::none, InspectorRowTag::NoSchema, {}, row.offset, row.size);
    else
        parseInspectorContainer(parse, *type, c, row.offset + (c.hasCtnr && c.index != 0 ? 7 : 0));
}

uint32_t InspectorModel::internName(const std::string &name)
{
    const auto found = nameIds.find(name);
    if (found != nameIds.end())
        return found->second;
    const auto id = uint32_t(names.size());
    names.push_back(QString::fromStdString(name));
    nameIds.emplace(name, id);
    return id;
}

const std::vector<uint32_t> &InspectorModel::fieldNameIds(const XomTypeDesc &type)
{
    std::vector<uint32_t> &ids = typeFieldNames[&type];
    if (ids.size() != type.fields.size()) {
        ids.clear();
        for (const XomFieldDesc &field : type.fields)
            ids.push_back(internName(field.name));
    }
    return ids;
}

uint32_t InspectorModel::internWindow(int32_t xver, int32_t nver)
{
    const std::pair<int32_t, int32_t> window { xver, nver };
    const auto found = std::find(windows.begin(), windows.end(), window);
    if (found != windows.end())
        return uint32_t(found - windows.begin());
    windows.push_back(window);
    return uint32_t(windows.size() - 1);
}

QString InspectorModel::nameText(uint32_t id, bool index) const
{
    if (index)
        return QStringLiteral("[%1]").arg(id);
    return id < names.size() ? names[id] : QString();
}

uint32_t InspectorModel::addText(const QString &name, const QString &value)
{
    texts.push_back(name);
    texts.push_back(value);
    return uint32_t(texts.size() / 2 - 1);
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
        return texts[2 * size_t(r.aux)];
    case InspectorRowTag::Section:
        return sections[r.name];
    case InspectorRowTag::Header:
        return header[r.name];
    case InspectorRowTag::TypeEntry:
        return QStringLiteral("[%1] %2").arg(QString::number(r.name), texts[2 * size_t(r.aux)]);
    case InspectorRowTag::TypeName:
        return QStringLiteral("Name");
    case InspectorRowTag::Container:
        return QStringLiteral("[#%1] %2")
            .arg(QString::number(r.name), inspectorTypeName(xom, xom.containers[r.name].typeIndex));
    case InspectorRowTag::Collection:
    case InspectorRowTag::Map:
        return QStringLiteral("%1 [%2]").arg(nameText(r.name, r.indexName), QString::number(r.aux));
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
        return nameText(r.name, r.indexName);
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
        return texts[2 * size_t(r.aux) + 1];
    case InspectorRowTag::Header:
        return r.name == 0 ? QStringLiteral("MOIK") : QString::number(r.aux);
    case InspectorRowTag::TypeName:
        return texts[2 * size_t(r.aux)];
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
            return inspectorValueText(r.kind, c, xom, nameText(r.name, r.indexName));
        const uint32_t length = c.atEnd() ? 0 : readVarint(c.cur, c.end);
        return QString::fromUtf8(
            reinterpret_cast<const char *>(c.cur), qsizetype(std::min<uint64_t>(length, c.left())));
    }
    case InspectorRowTag::Skipped: {
        const auto &w = windows[r.aux];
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

void InspectorModel::setFilter(std::vector<uint32_t> &&shown)
{
    beginResetModel();
    filtering = true;
    shownRows.assign(shown.size(), ShownRow());
    // A parent precedes its children; consecutive rows mostly share one.
    uint32_t lastParent = InspectorRow::none;
    uint32_t lastPosition = InspectorRow::none;
    for (uint32_t at = 0; at < shown.size(); ++at) {
        ShownRow &r = shownRows[at];
        r.id = shown[at];
        const uint32_t p = rows[r.id].parent;
        if (p == InspectorRow::none)
            continue;
        if (p != lastParent) {
            lastParent = p;
            lastPosition = uint32_t(std::lower_bound(shown.begin(), shown.begin() + at, p) - shown.begin());
        }
        r.parent = lastPosition;
        ShownRow &parent = shownRows[lastPosition];
        if (parent.childCount++ == 0)
            parent.firstChild = at;
    }
    shown = {};
    endResetModel();
}

void InspectorModel::clearFilter()
{
    beginResetModel();
    filtering = false;
    shownRows = {};
    endResetModel();
}

void InspectorModel::traceContainer(uint32_t containerRow) const
{
    const InspectorRow &row = rows[containerRow];
    const uint32_t i = row.name;
    if (i == 0 || i - 1 >= traced.size() || traced[i - 1] || !QLoggingCategory::defaultCategory()->isDebugEnabled())
        return;
    traced[i - 1] = true;
    const XomContainer &c = xom.containers[i];
    const bool typeKnown = c.typeIndex >= 0 && size_t(c.typeIndex) < xom.types.size();
    const QString typeName = inspectorTypeName(xom, c.typeIndex);
    qDebug() << "[Parser] container #" << quint64(i) << "type =" << typeName << "Xver =" << c.zver
             << "dataSize =" << quint64(payloadBytes(xom, c).size) << lowerHex(row.offset, "offset = 0x");
    const XomTypeDesc *type = typeKnown ? types.find(typeName.toStdString()) : nullptr;
    if (!type)
        return;
    // The rows exist already; the parse runs again only for its lines, and its rows are dropped.
    InspectorRowBuilder scratch;
    auto &self = const_cast<InspectorModel &>(*this);
    InspectorParse parse { self, scratch, xom.strings, xom, c.zver, true };
    parseInspectorContainer(parse, *type, c, row.offset + (c.hasCtnr && c.index != 0 ? 7 : 0));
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
    const uint32_t count = filtering ? shownRows[key].childCount : rows[key].childCount;
    if (uint32_t(row) >= count)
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
    return int(filtering ? shownRows[key].childCount : rows[key].childCount);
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
    // Traced when a row of the container is read, not when a view lays it out: a search or
    // "Развернуть всё" lays out far more containers than anyone reads.
    for (uint32_t p = r.parent; p != InspectorRow::none; p = rows[p].parent)
        if (rows[p].tag == InspectorRowTag::Container) {
            traceContainer(p);
            break;
        }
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

std::vector<uint32_t> InspectorModel::matches(const QString &needle, const std::vector<uint32_t> *candidates) const
{
    std::vector<uint32_t> found;
    if (rows.empty())
        return found;
    const KindFilter kinds(needle);
    const bool indexPossible = within(needle, indexes);
    const bool containerMarked = anyOf(needle, u"[#0123456789] ");
    const bool countMarked = anyOf(needle, u" [0123456789]");
    const bool refMarked = anyOf(needle, u"#0123456789 →[]");
    std::vector<int8_t> nameHit(names.size(), -1);
    std::vector<int8_t> stringHit(xom.strings.size(), -1);
    std::vector<int8_t> refHit(xom.containers.size(), -1);
    std::vector<int8_t> typeHit(xom.types.size(), -1);
    const bool collectionHit = containsLower(QStringLiteral("Коллекция"), needle);
    const bool mapHit = containsLower(QStringLiteral("Map"), needle);

    const auto fieldName = [&](const InspectorRow &r) {
        if (r.indexName)
            return indexPossible && QStringLiteral("[%1]").arg(r.name).contains(needle);
        if (r.name >= nameHit.size()) // interned by a container parsed during this search
            nameHit.resize(names.size(), -1);
        int8_t &hit = nameHit[r.name];
        if (hit < 0)
            hit = containsLower(names[r.name], needle) ? 1 : 0;
        return hit == 1;
    };
    const auto cached = [&](std::vector<int8_t> &hits, uint32_t index, const auto &make) {
        if (index >= hits.size())
            return containsLower(make(), needle);
        int8_t &hit = hits[index];
        if (hit < 0)
            hit = containsLower(make(), needle) ? 1 : 0;
        return hit == 1;
    };
    const auto typeName = [&](int32_t typeIndex) {
        return typeIndex >= 0 && size_t(typeIndex) < typeHit.size()
            ? cached(typeHit, uint32_t(typeIndex), [&] { return inspectorTypeName(xom, typeIndex); })
            : containsLower(inspectorTypeName(xom, typeIndex), needle);
    };
    // "#N → id [type]", or "#N (out of range)".
    const auto reference = [&](uint32_t index) {
        if (refMarked || index == 0 || index >= xom.containers.size())
            return containsLower(containerRefText(xom, index), needle);
        const XomContainer &target = xom.containers[index];
        const QString id = target.id.empty() ? QStringLiteral("id-") : QString::fromStdString(target.id);
        return containsLower(id, needle) || typeName(target.typeIndex);
    };
    // `id` is none for a row not stored yet; `container` is the row's container either way.
    const auto judgeRow = [&](uint32_t id, const InspectorRow &r, uint32_t container) {
        switch (r.tag) {
        case InspectorRowTag::Field:
        case InspectorRowTag::PackedElement: {
            if (fieldName(r))
                return true;
            if (r.kind >= 32 || !kinds.possible[r.kind])
                return false;
            if (r.tag == InspectorRowTag::Field
                && (r.kind == XomFieldKind::String || r.kind == XomFieldKind::ContainerRef)) {
                const InspectorCursorRange range = payloadAt(container, r);
                if (!range.start)
                    return false;
                const uint8_t *cur = range.cur;
                const uint32_t index = cur < range.end ? readVarint(cur, range.end) : 0;
                if (r.kind == XomFieldKind::String)
                    return cached(
                        stringHit, index, [&] { return QString::fromStdString(stringRefText(xom.strings, index)); });
                if (index >= refHit.size())
                    return reference(index);
                int8_t &hit = refHit[index];
                if (hit < 0)
                    hit = reference(index) ? 1 : 0;
                return hit == 1;
            }
            return containsLower(value(id, r, container), needle);
        }
        case InspectorRowTag::Skipped:
        case InspectorRowTag::PackedString:
            return fieldName(r) || containsLower(value(id, r, container), needle);
        case InspectorRowTag::Container:
            if (!containerMarked)
                return r.name < xom.containers.size() && typeName(xom.containers[r.name].typeIndex);
            return containsLower(name(r), needle);
        case InspectorRowTag::Collection:
        case InspectorRowTag::Map:
            if (!countMarked)
                return fieldName(r) || (r.tag == InspectorRowTag::Map ? mapHit : collectionHit);
            return containsLower(name(r), needle) || containsLower(value(id, r, container), needle);
        default:
            return containsLower(name(r), needle) || containsLower(value(id, r, container), needle);
        }
    };

    const auto judge = [&](uint32_t id, uint32_t container) { return judgeRow(id, rows[id], container); };

    // A container whose rows nothing has asked for yet is parsed into scratch and judged there;
    // only one with a match keeps its rows, so a search right after an open costs about a parse
    // of the file and no memory for the rest. A narrower needle needs none of this: such a
    // container held no match of the wider one.
    if (!candidates && deferredLeft != 0) {
        auto *self = const_cast<InspectorModel *>(this);
        for (uint32_t i = 1; i <= deferred.size() && deferredLeft != 0; ++i) {
            if (!deferred[i - 1])
                continue;
            const uint32_t containerRow = containerRows[i - 1];
            const size_t textsBefore = texts.size();
            self->parseDeferredRows(containerRow);
            const std::vector<InspectorRow> &parsed = self->scratch.pending();
            const bool hit = std::any_of(parsed.begin(), parsed.end(),
                [&](const InspectorRow &r) { return judgeRow(InspectorRow::none, r, i); });
            if (hit) {
                self->adoptRows(containerRow, self->scratch);
            } else {
                self->scratch.pending().clear();
                self->texts.resize(textsBefore);
            }
        }
    }

    // Rows of one container are stored together, after the rows of the file's sections.
    const auto judgeRange = [&](auto first, auto last, auto rowAtIt) {
        size_t block = 0;
        for (auto it = first; it != last; ++it) {
            const uint32_t id = rowAtIt(it);
            while (block < blockStarts.size() && blockStarts[block] <= id)
                ++block;
            const uint32_t container = block == 0 ? 0 : blockContainers[block - 1];
            if (judge(id, container))
                found.push_back(id);
        }
    };
    if (candidates) {
        judgeRange(candidates->begin(), candidates->end(), [](auto it) { return *it; });
    } else {
        found.reserve(1024);
        judgeRange(uint32_t(0), uint32_t(rows.size()), [](uint32_t it) { return it; });
    }
    return found;
}
