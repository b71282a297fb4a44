#pragma once

// Turns one XOM file into the rows of the inspector's tree: the file, its header, its type table
// and one row per container with its schema-decoded fields. Every row carries the file offset
// and byte count it covers (Qt::UserRole of columns 0 and 1). GUI thread.

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QByteArray;
class QTreeWidget;
class QTreeWidgetItem;
class XomFile;
class XomSchema;
struct XomFieldDesc;

// The read position inside one container's payload. Reads never move cur past end.
struct InspectorCursor
{
    const uint8_t *cur = nullptr;
    const uint8_t *end = nullptr;
    const uint8_t *start = nullptr;
    uint64_t baseOffset = 0; // file offset of start

    uint64_t offset() const { return baseOffset + uint64_t(cur - start); }
    uint64_t left() const { return cur < end ? uint64_t(end - cur) : 0; }
    bool atEnd() const { return cur >= end; }
};

// Colours of the tree's texts.
QColor inspectorGrey();
QColor inspectorErrorRed();
QColor inspectorDarkGold();

// Clears the tree and fills it from the file at xomPath, decoded by the schema at schemaPath.
// False after a load or schema failure (one error row) or when the file cannot be read again.
bool buildInspectorTree(const QString &xomPath, const QString &schemaPath, QTreeWidget *tree);

// The rows of a loaded file, detached from any tree: the root row with everything below it.
// bytes is the whole file; null when it holds fewer than 64 bytes.
QTreeWidgetItem *buildInspectorItems(const XomFile &file, const XomSchema &schema, const QByteArray &bytes);

// The offset column's text: "0X" and the offset in upper-case hexadecimal.
QString inspectorOffsetText(uint64_t offset);

QTreeWidgetItem *addInspectorRow(QTreeWidgetItem *parent, const QString &name, const QString &value, uint64_t offset,
    uint64_t size, const QColor &colour = QColor());
QTreeWidgetItem *addInspectorErrorRow(QTreeWidgetItem *parent, const QString &message, uint64_t offset);

std::string stringRefText(const std::vector<std::string> &strings, uint32_t index);
QString containerRefText(const XomFile &file, uint32_t index);
// The enumerator name and the value, or the value alone; only the first 30 field names of the
// shared choice list select a table here.
QString enumValueDisplayText(const QString &fieldName, uint32_t value);

void parseInspectorField(InspectorCursor &cursor, QTreeWidgetItem *parent, const XomFieldDesc &field,
    const std::vector<std::string> &strings, const XomFile &file, int32_t zver);
void parseInspectorCollection(QTreeWidgetItem *parent, const XomFieldDesc &field, InspectorCursor &cursor,
    const std::vector<std::string> &strings, const XomFile &file, int32_t zver);

// Decodes one field at the cursor below the container row.
using InspectorFieldParser = std::function<void(InspectorCursor &, QTreeWidgetItem *, const XomFieldDesc &)>;

// Walks one container's fields until the payload ends. An exception ends this container's walk
// with an error row; bytes left over become the "<trailing>" row.
void walkInspectorFields(QTreeWidgetItem *containerRow, InspectorCursor &cursor,
    const std::vector<XomFieldDesc> &fields, const InspectorFieldParser &parse);
