#pragma once

// Turns one XOM file into the rows of the inspector's tree: the file, its header, its type table
// and one row per container with its schema-decoded fields. Every row carries the file offset
// and byte count it covers (Qt::UserRole of columns 0 and 1). The rows are compact records of an
// InspectorModel; their texts are made from the payload when shown. GUI thread.

#include "bytestore.h"
#include "inspectormodel.h"
#include "inspectorparser.h"

#include <QString>

class QByteArray;
class XomFile;
class XomSchema;

// Fills the model from the file's bytes, read once by the caller, decoded by the schema at schemaPath. On
// success the model keeps them as the loaded file's store (bytes is left empty, the buffer stays where it
// was); otherwise they come back unchanged and the model holds one error row (a load or schema failure, or
// memory that ran out) or nothing (fewer than 64 bytes). Which rows open is the view's affair.
bool buildInspectorTree(ByteStore &bytes, const QString &schemaPath, InspectorModel &model);

// Fills the model with the rows of a loaded file; bytes is the whole file. False, with no rows,
// when it holds fewer than 64 bytes.
bool buildInspectorItems(InspectorModel &model, XomFile &&file, XomSchema &&schema, const QByteArray &bytes);
// Adds the rows of the file that `rows` has begun (beginFile): the file's, the header's, the type
// table's and one per container, whose field rows are deferred. bytes is the whole file, 64 bytes
// or more.
void addInspectorRows(InspectorFileRows &rows, const QByteArray &bytes);
