#pragma once

// Turns one XOM file into the rows of the inspector's tree: the file, its header, its type table
// and one row per container with its schema-decoded fields. Every row carries the file offset
// and byte count it covers (Qt::UserRole of columns 0 and 1). The rows are compact records of an
// InspectorModel; their texts are made from the payload when shown.

#include "bytestore.h"
#include "inspectormodel.h"
#include "inspectorparser.h"
#include "xomcallbacks.h"

#include <QString>

#include <cstddef>
#include <memory>

class QByteArray;
class XomFile;
class XomSchema;

// What an open makes of a file's bytes: rows for the model to take whole.
struct InspectorBuild
{
    // The file's rows above its field rows, or one error row (a load or schema failure, or memory that ran
    // out), or nothing (fewer than 64 bytes).
    std::unique_ptr<InspectorFileRows> rows = std::make_unique<InspectorFileRows>();
    // The bytes, unless the rows took them as the loaded file's store (the buffer stays where it was).
    ByteStore bytes;
    bool built = false;
};
// The rows of the file whose bytes these are, decoded by the schema at schemaPath, on any thread (the rows
// belong to it until a model adopts them). At most rowLimit rows; a false from progress stops the load, and
// the rows then hold an error row with an empty text.
InspectorBuild buildInspectorRows(
    ByteStore &&bytes, const QString &schemaPath, size_t rowLimit, const ProgressCallback &progress = {});

// Fills the model with the rows of a loaded file; bytes is the whole file. False, with no rows,
// when it holds fewer than 64 bytes.
bool buildInspectorItems(InspectorModel &model, XomFile &&file, XomSchema &&schema, const QByteArray &bytes);
// Adds the rows of the file that `rows` has begun (beginFile): the file's, the header's, the type
// table's and one per container, whose field rows are deferred. bytes is the whole file, 64 bytes
// or more.
void addInspectorRows(InspectorFileRows &rows, const QByteArray &bytes);
