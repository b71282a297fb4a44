#pragma once

// The inspector's rows as an item model: one compact record per row, its texts made when a view
// asks for them (InspectorRowTexts). Holds the loaded file, so a row's value is read again from the
// container's payload. While it filters it shows only the rows a search found (InspectorSearch). Every container is a
// child of "Контейнеры" from the open on; a view that lays out only the rows in view walks the presentation through its
// keys. GUI thread.

#include "inspectornames.h"
#include "inspectorrow.h"
#include "inspectorrowbuilder.h"
#include "inspectorrowstore.h"
#include "inspectorrowtexts.h"
#include "inspectorsearch.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <memory>
#include <utility>
#include <vector>

class InspectorModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit InspectorModel(QObject *parent = nullptr);

    // Forgets every row and frees the memory the last file held. In the background: on a pool
    // thread, which also hands the freed pages back to the system; otherwise here, and the pages
    // stay for the next file.
    void clear(bool inBackground = false);
    // Hands freed memory back to the system, after clear() when no file follows.
    static void giveBackMemory();
    // One top-level row with two texts and no byte range.
    void showMessage(const QString &name, const QString &value);
    // Takes the loaded file and its schema; the rows follow through the add calls below.
    void beginFile(XomFile &&file, XomSchema &&schema, const QByteArray &bytes);
    void endFile();
    // Hands the loaded file's bytes back (a build that failed half-way); the rows must go next.
    ByteStore takeStore() { return std::move(xom.store); }

    uint32_t addRow(uint32_t parent, const InspectorRow &row);
    // Moves the builder's rows below the container row; they are children of `containerRow`.
    void adoptRows(uint32_t containerRow, InspectorRowBuilder &builder) { adopt(containerRow, builder); }
    // A container row whose field rows are parsed from its payload only when first needed (a view
    // asking for its children, a byte click inside it, the search): opening a large file then
    // parses no payload. Null type: the container's type is not in the schema.
    void deferRows(uint32_t containerRow, const XomTypeDesc *type);
    // Parses a deferred container's rows now; nothing for any other row.
    void fillRows(uint32_t row) const;
    void fillAllRows() const;
    // Idle work in container order for about the given time: parses deferred containers and, while
    // debug output is on, writes each container's "[Parser]" lines; true while some is left.
    bool fillRowsFor(int milliseconds, size_t maxContainers = SIZE_MAX);
    bool hasDeferredRows() const { return deferredLeft != 0; }
    // A container whose rows are not parsed yet.
    bool isDeferred(uint32_t row) const;
    // Set when memory ran out inside a call that cannot report it (a view asking for rows); the
    // outOfMemory signal follows from the event loop.
    bool failed() const { return memoryFailed; }

    InspectorNames &names() { return interned; }
    // At most this many rows (tests reach the out-of-memory paths with it); kept across files.
    void setRowLimit(size_t count) { rows.setLimit(count); }

    const XomFile &file() const { return xom; }
    const XomSchema &schema() const { return types; }
    // Every row of the file, the deferred ones parsed first.
    const InspectorRowStore &allRows() const;
    // The rows parsed so far, without parsing more: a row's id and its ancestors stay as they are
    // when deferred containers are parsed later, their rows going after these.
    const InspectorRowStore &parsedRows() const { return rows; }
    uint32_t rootRow() const { return rows.empty() ? InspectorRow::none : 0; }
    uint32_t containersRow() const { return containersSection; }
    uint32_t containerOfRow(uint32_t row) const;

    QString text(uint32_t row, int column) const;
    // Invalid for a row the filter hides.
    QModelIndex indexOfRow(uint32_t row, int column = 0) const;
    uint32_t rowOf(const QModelIndex &index) const;

    // From one reset on, the model exposes only the search's shown rows until the next file or
    // clearFilter.
    void setFilter(InspectorShownRows &&shown);
    void clearFilter();
    bool filtered() const { return filtering; }
    bool isShown(uint32_t row) const;
    const InspectorShownRows &shownRows() const { return shown; }

    // The presentation a view walks: a key is a row id, or a position among the shown rows while
    // filtering; the top row's key is 0, and the children of a key are the keys firstChildOfKey to
    // firstChildOfKey + childCountOfKey - 1. None of these parses a deferred container.
    uint32_t keyCount() const { return uint32_t(filtering ? shown.rows.size() : rows.size()); }
    uint32_t childCountOfKey(uint32_t key) const
    {
        return filtering ? shown.rows[key].childCount : rows[key].childCount;
    }
    uint32_t firstChildOfKey(uint32_t key) const
    {
        return filtering ? shown.rows[key].firstChild : rows[key].firstChild;
    }
    uint32_t parentOfKey(uint32_t key) const { return filtering ? shown.rows[key].parent : rows[key].parent; }
    // While filtering, a shown row below a container that is not stored yet is parsed first.
    uint32_t rowOfKey(uint32_t key) const;
    // The row without parsing: none for a shown row below a container not stored yet.
    uint32_t storedRowOfKey(uint32_t key) const;
    // Whether the b-th container with shown rows below it is stored, its shown rows known by row id
    // (never parses).
    bool shownBelowStored(size_t b) const { return storeIds(shown.below[b], false); }
    // While filtering: the shown rows below a container's key, all of them; 0 for any other key.
    uint32_t shownBelowKey(uint32_t key) const;
    // None for a row the filter hides.
    uint32_t keyOfRow(uint32_t row) const;
    // Children to come count: a deferred container has them before they are parsed.
    bool keyHasChildren(uint32_t key) const { return childCountOfKey(key) != 0 || (!filtering && isDeferred(key)); }
    QModelIndex indexOfKey(uint32_t key, int column = 0) const;
    // The first row below a stored container (its rows follow it in the order they are stored).
    uint32_t firstRowBelowContainer(uint32_t index) const { return blockStarts[blockOfContainer[index - 1]]; }
    // How many rows lie below each container, parsed or not (container i at i - 1), counted on
    // threads after the open; until then a container's rows count once parsed.
    void setRowCounts(std::vector<uint32_t> &&counts) { rowCounts = std::move(counts); }
    bool rowsCounted() const { return !rowCounts.empty(); }
    // The rows below a container, all of them: stored, or else counted; 0 for one neither stored nor counted.
    uint32_t rowsBelowContainer(uint32_t containerRow) const;
    // Containers whose rows have been stored, in the order they were: the b-th one's index.
    size_t storedContainerCount() const { return blockContainers.size(); }
    uint32_t storedContainer(size_t b) const { return blockContainers[b]; }
    uint32_t rowOfContainer(uint32_t index) const
    {
        return index != 0 && index <= containerRows.size() ? containerRows[index - 1] : InspectorRow::none;
    }

    // What a search reads, unchanged from the open until the next file: of container i at i - 1,
    // its type in the schema and the offset of its row.
    const std::vector<const XomTypeDesc *> &containerTypes() const { return typesOfContainers; }
    const std::vector<uint64_t> &containerOffsets() const { return offsetsOfContainers; }
    uint64_t fileBytes() const { return fileSize; }
    const InspectorRowTexts &texts() const { return rowTexts; }
    const InspectorNames &names() const { return interned; }

signals:
    // Sent from the event loop after a call that could not report the failure itself.
    void outOfMemory() const;

public: // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void adopt(uint32_t containerRow, InspectorRowBuilder &builder) const;
    void parseDeferred(uint32_t containerRow) const;
    // Parses a deferred container's rows into the scratch builder without storing them.
    void parseDeferredRows(uint32_t containerRow, bool trace) const;
    // Writes the container's "[Parser]" lines, parsing its payload once more for the field lines.
    void traceContainer(uint32_t container, bool fields = true) const;
    // The row's container and where its payload starts.
    InspectorRowPlace placeOf(uint32_t id) const;
    uint32_t shownPosition(uint32_t row) const;
    // The shown rows below a container, by container or by key; null for none.
    const InspectorShownRows::Below *belowOfContainer(uint32_t container) const;
    InspectorShownRows::Below *belowOfKey(uint32_t key) const;
    // The last search's rows go, freed on a pool thread.
    void releaseShown();
    // Turns a container's shown positions into row ids; parses the container when asked to. False
    // while its rows are not stored.
    bool storeIds(InspectorShownRows::Below &below, bool parse) const;
    int rowInParent(uint32_t id) const;

    XomFile xom;
    XomSchema types;
    std::vector<QString> typeNames; // of the type-table rows, by entry
    std::vector<uint32_t> containerRows; // row of container i at i - 1
    uint32_t containersSection = InspectorRow::none;
    uint64_t fileSize = 0;
    InspectorRowTexts rowTexts { xom, interned, 0 };
    bool tracing = false; // "[Parser]" lines are written for this file

    // The lazily filled part: a deferred container's rows are parsed when a view, a byte click or
    // the search first needs them, also from the const calls of the item model, and stored after
    // the rows already there. Nothing a caller has seen changes: a deferred container answers that
    // it has children before they exist, and no index below it exists before they do.
    mutable InspectorRowStore rows;
    mutable InspectorNames interned;
    // The field rows of a container lie together, from blockStarts[b] on for blockContainers[b];
    // blocks follow each other in row order, containers in the order their rows were parsed.
    mutable std::vector<uint32_t> blockStarts;
    mutable std::vector<uint32_t> blockContainers;
    mutable std::vector<uint32_t> blockOfContainer; // of container i at i - 1, none until stored
    // Of container i at i - 1: its type (null: not in the schema) and its row's offset.
    std::vector<const XomTypeDesc *> typesOfContainers;
    std::vector<uint64_t> offsetsOfContainers;
    mutable std::vector<uint8_t> deferred;
    mutable size_t deferredLeft = 0;
    mutable size_t fillCursor = 0; // containers before it are parsed
    size_t traceCursor = 0; // containers before it have written their lines
    mutable InspectorRowBuilder scratch;
    // Reused by every adoption, so that filling many containers allocates nothing per container.
    mutable InspectorRowLayout layout;
    mutable bool memoryFailed = false;
    std::vector<uint32_t> rowCounts;

    bool filtering = false;
    // Row ids come into it as the containers below are stored.
    mutable InspectorShownRows shown;
};
