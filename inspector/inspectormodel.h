#pragma once

// The inspector's rows as an item model: one compact record per row, its texts made when a view
// or the search asks for them. Holds the loaded file, so a row's value is read again from the
// container's payload. Answers "which row covers this byte" and "which rows contain this text"
// without touching a view. GUI thread.

#include "xomfile.h"
#include "xomschema.h"

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// What a row shows, and so how its texts are made.
enum class InspectorRowTag : uint8_t {
    Root,
    Message, // a load or schema failure: two texts, no byte range
    Section,
    Header,
    TypeEntry,
    TypeName,
    Container,
    Field, // a decoded value of `kind`
    Skipped,
    Collection,
    Map,
    MapRaw,
    PackedBlock,
    PackedRaw,
    PackedMore,
    PackedString,
    PackedElement,
    Trailing,
    NoSchema,
    Error,
};

struct InspectorRow
{
    static constexpr uint32_t none = 0xFFFFFFFFu;

    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t parent = none;
    uint32_t firstChild = 0; // children of a row are stored next to each other
    uint32_t childCount = 0;
    uint32_t name = 0; // an interned name, or the element index of an indexName row
    uint32_t aux = 0; // by tag: a count, a field, a text, a container index
    InspectorRowTag tag = InspectorRowTag::Field;
    uint8_t kind = 0; // the field kind of Field rows, the element kind of packed rows
    bool indexName = false; // the name is "[name]"
};

// The start of one container's payload within the loaded file, as the parser reads it.
struct PayloadBytes
{
    const uint8_t *data = nullptr;
    size_t size = 0;
};
PayloadBytes payloadBytes(const XomFile &file, const XomContainer &container);

// A row's bytes within its container's payload: where a reread of its value starts and ends.
struct InspectorCursorRange
{
    const uint8_t *start = nullptr;
    const uint8_t *cur = nullptr;
    const uint8_t *end = nullptr;
};

// Collects rows of one container in the order the parser meets them and stores them with each
// row's children side by side.
class InspectorRowBuilder
{
public:
    uint32_t add(uint32_t parent, const InspectorRow &row);
    std::vector<InspectorRow> &pending() { return local; }

private:
    friend class InspectorModel;
    std::vector<InspectorRow> local; // parent: an index into local, or none for the container
};

class InspectorModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit InspectorModel(QObject *parent = nullptr);

    // Forgets every row.
    void clear();
    // One top-level row with two texts and no byte range.
    void showMessage(const QString &name, const QString &value);
    // Takes the loaded file and its schema; the rows follow through the add calls below.
    void beginFile(XomFile &&file, XomSchema &&schema, const QByteArray &bytes);
    void endFile();

    uint32_t addRow(uint32_t parent, const InspectorRow &row);
    // Moves the builder's rows below the container row; they are children of `containerRow`.
    void adoptRows(uint32_t containerRow, InspectorRowBuilder &builder);
    // A container row whose field rows are parsed from its payload only when first needed (a view
    // asking for its children, a byte click inside it, the search): opening a large file then
    // parses no payload. Null type: the container's type is not in the schema.
    void deferRows(uint32_t containerRow, const XomTypeDesc *type);
    // Parses a deferred container's rows now; nothing for any other row.
    void fillRows(uint32_t row) const;
    void fillAllRows() const;
    // Parses deferred containers in file order for about the given time, so that idle moments
    // after an open prepare the rows; true while some are left.
    bool fillRowsFor(int milliseconds);
    bool hasDeferredRows() const { return deferredLeft != 0; }
    uint32_t internName(const std::string &name);
    // The interned names of a type's fields, by field: interned once per type, not once per row.
    const std::vector<uint32_t> &fieldNameIds(const XomTypeDesc &type);
    uint32_t internWindow(int32_t xver, int32_t nver);
    QString nameText(uint32_t id, bool index) const;
    uint32_t addText(const QString &name, const QString &value);

    const XomFile &file() const { return xom; }
    const XomSchema &schema() const { return types; }
    // Every row of the file, the deferred ones parsed first.
    const std::vector<InspectorRow> &allRows() const;
    // The rows parsed so far, without parsing more: a row's id and its ancestors stay as they are
    // when deferred containers are parsed later, their rows going after these.
    const std::vector<InspectorRow> &parsedRows() const { return rows; }
    uint32_t rootRow() const { return rows.empty() ? InspectorRow::none : 0; }
    uint32_t containersRow() const { return containersSection; }
    uint32_t containerOfRow(uint32_t row) const;

    QString text(uint32_t row, int column) const;
    // Invalid for a row the filter hides.
    QModelIndex indexOfRow(uint32_t row, int column = 0) const;
    uint32_t rowOf(const QModelIndex &index) const;

    // From one reset on, the model exposes only `shown` (ascending row ids, every parent of a
    // shown row shown too) until the next file or clearFilter.
    void setFilter(std::vector<uint32_t> &&shown);
    void clearFilter();
    bool filtered() const { return filtering; }
    bool isShown(uint32_t row) const;

    // The smallest row covering the byte, the first in a walk of the tree among equal ones;
    // none when no row of non-zero size covers it.
    uint32_t rowAt(uint64_t offset) const;

    // The rows whose name or value, lower-cased, contains the lower-cased needle, in row order;
    // only `candidates` are judged when given.
    std::vector<uint32_t> matches(const QString &needle, const std::vector<uint32_t> *candidates = nullptr) const;

    // Writes a container's "[Parser]" lines the first time the data of one of its rows is read.
    void traceContainer(uint32_t containerRow) const;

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
    bool isDeferred(uint32_t row) const;
    void parseDeferred(uint32_t containerRow);
    QString name(const InspectorRow &row) const;
    // `container`: the row's container when known (a row not stored yet), else found from `id`.
    QString value(uint32_t id, const InspectorRow &row, uint32_t container = InspectorRow::none) const;
    // Parses a deferred container's rows into the scratch builder without storing them.
    void parseDeferredRows(uint32_t containerRow);
    bool ranged(const InspectorRow &row) const;
    QVariant foreground(const InspectorRow &row, int column) const;
    void bestInSubtree(uint32_t top, uint64_t offset, uint32_t &best) const;
    InspectorCursorRange payloadAt(uint32_t container, const InspectorRow &row) const;
    uint32_t shownPosition(uint32_t row) const;
    int rowInParent(uint32_t id) const;

    XomFile xom;
    XomSchema types;
    std::vector<InspectorRow> rows;
    std::vector<QString> names;
    std::unordered_map<std::string, uint32_t> nameIds;
    std::unordered_map<const XomTypeDesc *, std::vector<uint32_t>> typeFieldNames;
    std::vector<std::pair<int32_t, int32_t>> windows;
    std::vector<QString> texts;
    std::vector<QString> typeNames; // of the type-table rows, by entry
    std::vector<uint32_t> headerValues;
    std::vector<uint32_t> containerRows; // row of container i at i - 1
    // The field rows of a container lie together, from blockStarts[b] on for blockContainers[b];
    // blocks follow each other in row order, containers in the order their rows were parsed.
    std::vector<uint32_t> blockStarts;
    std::vector<uint32_t> blockContainers;
    // Of a deferred container i at i - 1, until its rows are parsed.
    std::vector<const XomTypeDesc *> deferredTypes;
    std::vector<uint8_t> deferred;
    size_t deferredLeft = 0;
    mutable size_t fillCursor = 0; // containers before it are parsed
    InspectorRowBuilder scratch;
    // Reused by every adoption, so that filling many containers allocates nothing per container.
    std::vector<uint32_t> groupStart, grouped;
    uint32_t containersSection = InspectorRow::none;
    uint64_t fileSize = 0;
    mutable std::vector<bool> traced;

    // The filtered tree: by position, a shown row's id, its parent's position, and the positions
    // of its shown children, which lie side by side because siblings do. Indexes carry positions.
    struct ShownRow
    {
        uint32_t id = 0;
        uint32_t parent = InspectorRow::none;
        uint32_t firstChild = 0;
        uint32_t childCount = 0;
    };
    bool filtering = false;
    std::vector<ShownRow> shownRows;
};
