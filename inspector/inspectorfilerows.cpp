/*
 * Keeps a loaded file's rows in one growing store, where each container's field rows form one
 * contiguous block after everything already stored, whether they come from the open or from a
 * later deferred parse. Tables indexed by container index minus 1 record each container's row,
 * type, offset, deferred flag and block. Deferred containers are filled on demand by fillRows(),
 * all at once by fillAllRows(), or in timed slices by fillRowsFor(), which also writes the debug
 * lines in container order.
 */
#include "inspectorfilerows.h"

#include "inspectorparser.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <new>

namespace {

// Grows by half at a time, as push_back would, but before anything else is changed.
void roomForOneMore(std::vector<uint32_t> &v)
{
    if (v.size() == v.capacity())
        v.reserve(v.size() + v.size() / 2 + 16);
}

// What a released file held, on its way out.
struct Released
{
    XomFile xom;
    XomSchema types;
    InspectorRowStore rows;
    InspectorNames names;
    std::vector<uint32_t> containerRows, blockStarts, blockContainers, blockOfContainer, rowCounts;
    std::vector<const XomTypeDesc *> typesOfContainers;
    std::vector<uint64_t> offsetsOfContainers;
    std::vector<uint8_t> deferred;
};

} // namespace

std::shared_ptr<void> InspectorFileRows::release()
{
    // Each member is moved out and then reset explicitly, so this object ends empty whatever a
    // moved-from value would hold.
    auto held = std::make_shared<Released>();
    held->xom = std::move(xom);
    xom = XomFile();
    held->types = std::move(types);
    types = XomSchema();
    held->rows = std::move(rows);
    rows.clear();
    held->names = std::move(interned);
    interned.clear();
    held->containerRows.swap(containerRows);
    held->blockStarts.swap(blockStarts);
    held->blockContainers.swap(blockContainers);
    held->blockOfContainer.swap(blockOfContainer);
    held->rowCounts.swap(rowCounts);
    held->typesOfContainers.swap(typesOfContainers);
    held->offsetsOfContainers.swap(offsetsOfContainers);
    held->deferred.swap(deferred);
    deferredLeft = 0;
    fillCursor = 0;
    traceCursor = 0;
    scratch.pending() = std::vector<InspectorRow>();
    layout.release();
    containersSection = InspectorRow::none;
    fileSize = 0;
    tracing = false;
    memoryFailed = false;
    rowTexts.setFileSize(0);
    return held;
}

void InspectorFileRows::adoptFile(InspectorFileRows &&built)
{
    // The store moved in brings the builder's limit, so this object's limit is read first and set
    // again afterwards.
    const size_t limit = rows.rowLimit();
    xom = std::move(built.xom);
    types = std::move(built.types);
    rows = std::move(built.rows);
    rows.setLimit(limit);
    interned = std::move(built.interned);
    containerRows = std::move(built.containerRows);
    blockStarts = std::move(built.blockStarts);
    blockContainers = std::move(built.blockContainers);
    blockOfContainer = std::move(built.blockOfContainer);
    rowCounts = std::move(built.rowCounts);
    typesOfContainers = std::move(built.typesOfContainers);
    offsetsOfContainers = std::move(built.offsetsOfContainers);
    deferred = std::move(built.deferred);
    deferredLeft = built.deferredLeft;
    fillCursor = built.fillCursor;
    traceCursor = built.traceCursor;
    containersSection = built.containersSection;
    fileSize = built.fileSize;
    tracing = built.tracing;
    memoryFailed = built.memoryFailed;
    rowTexts.setFileSize(fileSize);
}

void InspectorFileRows::showMessage(const QString &name, const QString &value)
{
    InspectorRow row;
    row.tag = InspectorRowTag::Message;
    // The two texts go into the names table, and the row keeps only what that returns, in aux.
    row.aux = interned.addText(name, value);
    addRow(InspectorRow::none, row);
}

void InspectorFileRows::beginFile(XomFile &&file, XomSchema &&schema, uint64_t bytes)
{
    xom = std::move(file);
    types = std::move(schema);
    fileSize = bytes;
    rowTexts.setFileSize(fileSize);
    // No reservation by the file's size: the rows come in chunks as the parse finds them. The tables
    // of containers are made here, in the open, not by the first container parsed after it: filled at
    // once they cost in proportion to the file, and reserved they never copy as they grow.
    blockOfContainer.assign(xom.containers.size(), InspectorRow::none);
    blockStarts.reserve(xom.containers.size());
    blockContainers.reserve(xom.containers.size());
}

void InspectorFileRows::endFile()
{
    tracing = QLoggingCategory::defaultCategory()->isDebugEnabled();
}

uint32_t InspectorFileRows::addRow(uint32_t parent, const InspectorRow &row)
{
    const auto id = uint32_t(rows.size());
    rows.push_back(row);
    rows.back().parent = parent;
    if (parent != InspectorRow::none) {
        InspectorRow &p = rows[parent];
        // firstChild is written only for a parent's first child; later children only raise
        // childCount.
        if (p.childCount++ == 0)
            p.firstChild = id;
    }
    if (row.tag == InspectorRowTag::Section && row.name == 2)
        containersSection = id;
    // Container rows must come in container order, since rowOfContainer(i) reads entry i - 1; the
    // type stays null until deferRows() sets it.
    if (row.tag == InspectorRowTag::Container) {
        containerRows.push_back(id);
        offsetsOfContainers.push_back(row.offset);
        typesOfContainers.push_back(nullptr);
    }
    return id;
}

void InspectorFileRows::adopt(uint32_t containerRow, InspectorRowBuilder &builder)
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
    if (storing) {
        uint32_t direct = 0;
        for (const uint32_t parent : layout.parentAt)
            direct += parent == InspectorRow::none ? 1 : 0;
        // direct counts the rows that hang straight under the container, the number before() is
        // given.
        storing(containerRow, direct);
    }
    blockStarts.push_back(base);
    blockContainers.push_back(container);
    if (container != 0 && container - 1 < blockOfContainer.size())
        blockOfContainer[container - 1] = uint32_t(blockStarts.size() - 1);
    // Storing the rows ends any deferral of this container, so it is not parsed again.
    if (container != 0 && container - 1 < deferred.size() && deferred[container - 1]) {
        deferred[container - 1] = 0;
        --deferredLeft;
    }
    rows[containerRow].childCount = 0;
    for (uint32_t p = 0; p < m; ++p) {
        InspectorRow r = local[layout.order[p]];
        // With base 1000, a row whose parentAt is 3 hangs under row 1003, and one with none hangs
        // under containerRow.
        r.parent = layout.parentAt[p] == InspectorRow::none ? containerRow : base + layout.parentAt[p];
        r.firstChild = 0;
        r.childCount = 0;
        rows.push_back(r);
        InspectorRow &parent = rows[r.parent];
        if (parent.childCount++ == 0)
            parent.firstChild = base + p;
    }
    // clear() keeps the builder's memory for the next container.
    local.clear();
    if (stored)
        stored();
}

void InspectorFileRows::deferRows(uint32_t containerRow, const XomTypeDesc *type)
{
    const uint32_t i = rows[containerRow].name;
    // Only indexes from 1 up to containers.size() - 1 that already have a type slot are taken.
    if (i == 0 || i >= xom.containers.size() || i > typesOfContainers.size())
        return;
    // The type is kept even for a container with no rows, since a search reads it.
    typesOfContainers[i - 1] = type;
    if (!inspectorContainerHasRows(xom, xom.containers[i], type))
        return;
    if (deferred.size() < i)
        deferred.resize(xom.containers.size() - 1, 0);
    // deferredLeft counts set flags, so deferring the same container twice counts it once.
    if (!deferred[i - 1])
        ++deferredLeft;
    deferred[i - 1] = 1;
}

bool InspectorFileRows::isDeferred(uint32_t row) const
{
    if (deferredLeft == 0 || row >= rows.size())
        return false;
    const InspectorRow &r = rows[row];
    return r.tag == InspectorRowTag::Container && r.name != 0 && r.name - 1 < deferred.size() && deferred[r.name - 1];
}

void InspectorFileRows::fillRows(uint32_t row)
{
    if (!isDeferred(row))
        return;
    try {
        parseDeferred(row);
    } catch (const std::bad_alloc &) {
        // Asked from inside a view's layout, which cannot take an exception: the container stays
        // without rows, and the owner hears of it once the view is done.
        const uint32_t i = rows[row].name;
        // The flag is cleared so the container is not tried again, and the scratch builder gets a
        // fresh vector so the partial rows' memory is freed now.
        deferred[i - 1] = 0;
        --deferredLeft;
        scratch.pending() = std::vector<InspectorRow>();
        // The notice runs at most once per file, because release() clears memoryFailed.
        if (!memoryFailed) {
            memoryFailed = true;
            if (memoryNotice)
                memoryNotice();
        }
    }
}

void InspectorFileRows::fillAllRows()
{
    // fillCursor persists, so repeated calls skip containers already passed.
    for (; deferredLeft != 0 && fillCursor < containerRows.size(); ++fillCursor)
        fillRows(containerRows[fillCursor]);
}

bool InspectorFileRows::fillRowsFor(int milliseconds, size_t maxContainers)
{
    QElapsedTimer clock;
    clock.start();
    size_t done = 0;
    // The clock is read only every fourth container: with maxContainers 1 the slice ends after one
    // container, with the default only after time runs out.
    const auto sliceOver
        = [&] { return ++done >= maxContainers || ((done & 3) == 0 && clock.elapsed() >= milliseconds); };
    // The lines go in container order, each container's line before its field lines, as a parse
    // of the whole file at once would write them; a container parsed here writes them as it is.
    while (tracing && traceCursor < containerRows.size()) {
        const uint32_t row = containerRows[traceCursor];
        // A deferred container is parsed with tracing on, and that same parse's rows are stored; a
        // container already stored is parsed again only for its lines.
        if (isDeferred(row)) {
            parseDeferredRows(row, true);
            adopt(row, scratch);
        } else {
            traceContainer(rows[row].name);
        }
        // The fill loop below starts no earlier than the trace loop reached, since those
        // containers are parsed already.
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

const InspectorRowStore &InspectorFileRows::allRows()
{
    fillAllRows();
    return rows;
}

void InspectorFileRows::parseDeferred(uint32_t containerRow)
{
    parseDeferredRows(containerRow, false);
    adopt(containerRow, scratch);
}

void InspectorFileRows::parseDeferredRows(uint32_t containerRow, bool trace)
{
    const InspectorRow row = rows[containerRow]; // a copy: the rows grow below
    // xom.containers is indexed by the container index itself, while typesOfContainers takes index
    // minus 1.
    const XomContainer &c = xom.containers[row.name];
    if (trace)
        traceContainer(row.name, false);
    InspectorParse parse { interned, scratch, xom.strings, xom, c.zver, trace };
    parseInspectorContainerRows(parse, typesOfContainers[row.name - 1], c, row.offset);
}

void InspectorFileRows::traceContainer(uint32_t i, bool fields)
{
    if (i == 0 || i > containerRows.size())
        return;
    const InspectorRow &row = rows[containerRows[i - 1]];
    const XomContainer &c = xom.containers[i];
    const QString typeName = inspectorTypeName(xom, c.typeIndex);
    qDebug() << "[Parser] container #" << quint64(i) << "type =" << typeName << "Xver =" << c.zver
             << "dataSize =" << quint64(payloadBytes(xom, c).size) << lowerHex(row.offset, "offset = 0x");
    const bool typeKnown = c.typeIndex >= 0 && size_t(c.typeIndex) < xom.types.size();
    // With fields false, or a type missing from the file's table or the schema, only the container
    // line is written.
    const XomTypeDesc *type = fields && typeKnown ? types.find(typeName.toStdString()) : nullptr;
    if (!type)
        return;
    // The rows exist already; the parse runs again only for its lines, and its rows are dropped.
    InspectorRowBuilder lines;
    const size_t textsBefore = interned.textCount();
    InspectorParse parse { interned, lines, xom.strings, xom, c.zver, true };
    parseInspectorContainer(parse, *type, c, inspectorPayloadOffset(c, row.offset));
    // The texts this parse added are dropped, so the names table is as it was before; its rows go
    // with the local builder.
    interned.dropTextsFrom(textsBefore);
}

uint32_t InspectorFileRows::containerOfRow(uint32_t row) const
{
    // Walks up parents to the nearest container row; a row with none above it, such as a message,
    // gives 0.
    while (row != InspectorRow::none && rows[row].tag != InspectorRowTag::Container)
        row = rows[row].parent;
    return row == InspectorRow::none ? 0 : rows[row].name;
}

InspectorRowPlace InspectorFileRows::placeOf(uint32_t id) const
{
    const uint32_t container = containerOfRow(id);
    // A row outside any container, or a container without a row, gets payload start 0.
    if (container == 0 || container > containerRows.size())
        return { container, 0 };
    return { container, inspectorPayloadOffset(xom.containers[container], rows[containerRows[container - 1]].offset) };
}

QString InspectorFileRows::text(uint32_t id, int column) const
{
    const InspectorRow &r = rows[id];
    // Only the value column needs the payload start, so the other columns skip the walk up to the
    // container.
    return rowTexts.text(r, column, column == 1 ? placeOf(id) : InspectorRowPlace());
}

uint32_t InspectorFileRows::firstRowBelowContainer(uint32_t index) const
{
    if (index == 0 || index - 1 >= blockOfContainer.size() || blockOfContainer[index - 1] == InspectorRow::none)
        return InspectorRow::none;
    return blockStarts[blockOfContainer[index - 1]];
}

uint32_t InspectorFileRows::storedContainerOf(uint32_t row) const
{
    if (containerRows.empty() || row <= containerRows.back())
        return 0;
    // With blockStarts {500, 620}, row 600 finds 620 by upper_bound and so falls in block 0, whose
    // container is blockContainers[0].
    const auto block = std::upper_bound(blockStarts.begin(), blockStarts.end(), row);
    return block == blockStarts.begin() ? 0 : blockContainers[size_t(block - blockStarts.begin()) - 1];
}

uint32_t InspectorFileRows::rowsBelowContainer(uint32_t containerRow) const
{
    const uint32_t i = containerRow < rows.size() ? rows[containerRow].name : 0;
    if (i == 0)
        return 0;
    if (i - 1 >= blockOfContainer.size() || blockOfContainer[i - 1] == InspectorRow::none)
        return i - 1 < rowCounts.size() && isDeferred(containerRow) ? rowCounts[i - 1] : 0;
    const uint32_t b = blockOfContainer[i - 1];
    // The last block runs to the end of the store: with blockStarts {500, 620} and 700 rows, block
    // 1 holds 80.
    const size_t end = b + 1 < blockStarts.size() ? blockStarts[b + 1] : rows.size();
    return uint32_t(end - blockStarts[b]);
}
