/*
 * Builds the inspector's rows for a loaded XOM file: a root row, three sections, five header
 * fields, the type entries with their name rows, and one row per container whose field rows are
 * deferred to first use. addInspectorRows lays these out, and buildInspectorItems feeds them
 * straight into a model. buildInspectorRows first loads the bytes, then the schema, then runs
 * beginFile, addInspectorRows and endFile. It turns a failed load, a schema that will not parse,
 * or memory running out into one error row, and hands the byte store back whenever the build
 * fails.
 */
#include "inspectortree.h"

#include "inspectormodel.h"
#include "inspectorparser.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QByteArray>
#include <QDebug>
#include <QLoggingCategory>

#include <cstring>
#include <exception>
#include <new>

namespace {

// The trace lines cost a formatted string each; skip building them when Qt would drop them.
bool parserTrace()
{
    return QLoggingCategory::defaultCategory()->isDebugEnabled();
}

uint32_t u32At(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData()) + at;
    // Little-endian 32-bit read; the header offsets read here (0 to 32) stay inside the 64 bytes
    // every caller requires.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

void addInspectorRows(InspectorFileRows &rows, const QByteArray &bytes)
{
    const XomFile &file = rows.file();
    const XomSchema &schema = rows.schema();
    const uint64_t fileSize = uint64_t(bytes.size());

    // The header and the type table are few rows: they are built here, in their final order.
    InspectorRow root;
    root.tag = InspectorRowTag::Root;
    const uint32_t rootRow = rows.addRow(InspectorRow::none, root);
    const auto section = [&](uint32_t which, uint64_t offset, uint64_t size) {
        InspectorRow row;
        row.tag = InspectorRowTag::Section;
        row.name = which;
        row.offset = offset;
        row.size = size;
        return rows.addRow(rootRow, row);
    };
    // The type count comes from header offset 24; the table section spans 64 bytes per type, e.g.
    // 3 types give bytes 64 to 256.
    const uint32_t numTypes = u32At(bytes, 24);
    const uint32_t header = section(0, 0, 64);
    const uint32_t typeTable = section(1, 64, 64ull * numTypes);
    // The containers section carries no offset or size of its own; each container row holds its
    // own place.
    const uint32_t containers = section(2, 0, 0);
    const struct
    {
        uint64_t offset;
    } headerFields[] = { { 0 }, { 4 }, { 24 }, { 28 }, { 32 } };
    for (uint32_t i = 0; i < 5; ++i) {
        InspectorRow row;
        row.tag = InspectorRowTag::Header;
        row.name = i;
        row.aux = u32At(bytes, qsizetype(headerFields[i].offset));
        row.offset = headerFields[i].offset;
        row.size = 4;
        rows.addRow(header, row);
    }
    std::vector<uint32_t> typeRows;
    for (uint32_t i = 0; i < numTypes; ++i) {
        const uint64_t entry = 64 + 64ull * i;
        // The count is read from the file and may promise more entries than it holds: with 200
        // bytes, entry 1 (bytes 128 to 192) is kept and entry 2 stops the loop.
        if (entry + 64 > fileSize)
            break;
        const char *nameBytes = bytes.constData() + entry + 32;
        InspectorRow row;
        row.tag = InspectorRowTag::TypeEntry;
        row.name = i;
        // The name sits in the entry's last 32 bytes and ends at the first NUL or after 32 bytes.
        row.aux = rows.names().addText(QString::fromUtf8(nameBytes, qsizetype(strnlen(nameBytes, 32))), QString());
        row.offset = entry;
        row.size = 64;
        typeRows.push_back(rows.addRow(typeTable, row));
    }
    // A second pass, so each entry is added before any name row; each name row copies its entry's
    // row, keeping aux (the name text), and narrows it to the name's 32 bytes.
    for (const uint32_t typeRow : typeRows) {
        InspectorRow row = rows.parsedRows()[typeRow];
        row.tag = InspectorRowTag::TypeName;
        row.offset += 32;
        row.size = 32;
        rows.addRow(typeRow, row);
    }

    // Containers are placed backwards from the end of the file. Entries never read from the file
    // (MaxCount above the type counts) occupy no bytes.
    const auto bytesOf = [&file](const XomContainer &c) -> uint64_t {
        // Container 0 is never read from the file and takes no bytes.
        if (c.index == 0)
            return 0;
        // The payload, plus 7 bytes when the container has its header, e.g. 100 becomes 107.
        return payloadBytes(file, c).size + (c.hasCtnr ? 7 : 0);
    };
    uint64_t total = 0;
    for (size_t i = 1; i < file.containers.size(); ++i)
        total += bytesOf(file.containers[i]);
    const uint64_t used = uint64_t(file.tail.size()) + total;
    // Containers end where the tail begins: with 1000 bytes, a tail of 80 and containers of 600,
    // they start at 320; when they would exceed the file, they start at 0.
    const uint64_t start = used > fileSize ? 0 : fileSize - used;
    if (parserTrace())
        qDebug() << "[Parser] fileSize =" << fileSize << "containers =" << quint64(file.containers.size())
                 << "totalCtnrBytes =" << total << "origCtnrTable =" << quint64(file.tail.size())
                 << lowerHex(start, "containersStart = 0x");

    uint64_t pos = start;
    std::vector<uint32_t> containerRows;
    containerRows.reserve(file.containers.size());
    // Container i gets the row at containerRows[i - 1], laid out back to back from start.
    for (size_t i = 1; i < file.containers.size(); ++i) {
        InspectorRow row;
        row.tag = InspectorRowTag::Container;
        row.name = uint32_t(i);
        row.offset = pos;
        row.size = bytesOf(file.containers[i]);
        containerRows.push_back(rows.addRow(containers, row));
        pos += row.size;
    }

    // Field rows are parsed when first needed; here each container only learns its type.
    std::vector<const XomTypeDesc *> typeOf(file.types.size());
    std::vector<bool> looked(file.types.size());
    for (size_t i = 1; i < file.containers.size(); ++i) {
        const XomContainer &c = file.containers[i];
        const XomTypeDesc *type = nullptr;
        // A negative or out-of-range type index leaves the type null, yet the container's rows are
        // still deferred.
        if (c.typeIndex >= 0 && size_t(c.typeIndex) < file.types.size()) {
            const auto t = size_t(c.typeIndex);
            if (!looked[t]) {
                looked[t] = true;
                typeOf[t] = schema.find(inspectorTypeName(file, c.typeIndex).toStdString());
            }
            type = typeOf[t];
        }
        rows.deferRows(containerRows[i - 1], type);
    }
}

bool buildInspectorItems(InspectorModel &model, XomFile &&loaded, XomSchema &&loadedSchema, const QByteArray &bytes)
{
    // Checked before beginFile, so a short file leaves the model untouched.
    if (bytes.size() < 64)
        return false;
    model.beginFile(std::move(loaded), std::move(loadedSchema), bytes);
    addInspectorRows(model.fileRows(), bytes);
    model.endFile();
    return true;
}

namespace {

bool loadGuarded(XomFile &file, const std::function<bool()> &load)
{
    try {
        // Any exception from the load becomes the file's error text and a false result.
        return load();
    } catch (const std::exception &e) {
        file.setError(std::string("Exception: ") + e.what());
    } catch (...) {
        file.setError("Unknown exception");
    }
    return false;
}

void showMemoryError(InspectorFileRows &rows, const std::bad_alloc &e)
{
    rows.showMessage(QStringLiteral("Ошибка загрузки"), QStringLiteral("Exception: ") + QLatin1String(e.what()));
}

// False, with the file still the caller's, when the bytes hold fewer than 64 or memory runs out
// (the rows then hold the error row and nothing of the file).
bool buildLoaded(InspectorFileRows &rows, XomFile &file, XomSchema &schema, const QByteArray &bytes)
{
    if (bytes.size() < 64)
        return false;
    try {
        rows.beginFile(std::move(file), std::move(schema), uint64_t(bytes.size()));
        addInspectorRows(rows, bytes);
        rows.endFile();
        return true;
    } catch (const std::bad_alloc &e) {
        // When the file's store is empty, the bytes are taken back from the rows so the caller can
        // return them; the partial rows are then released before the error row is shown.
        if (file.store.empty())
            file.store = rows.takeStore();
        rows.release();
        showMemoryError(rows, e);
        return false;
    }
}

} // namespace

InspectorBuild buildInspectorRows(
    ByteStore &&bytes, const QString &schemaPath, size_t rowLimit, const ProgressCallback &progress)
{
    InspectorBuild build;
    InspectorFileRows &rows = *build.rows;
    rows.setRowLimit(rowLimit);
    XomFile file;
    // On a failed load the store goes back to the caller in build.bytes beside the error row.
    if (!loadGuarded(file, [&] { return file.loadFromBytes(std::move(bytes), progress); })) {
        rows.showMessage(QStringLiteral("Ошибка загрузки"), QString::fromStdString(file.lastError()));
        build.bytes = std::move(file.store);
        return build;
    }
    XomSchema schema;
    // The store stays where it is through every move; the header rows read it in place.
    const QByteArray view
        = QByteArray::fromRawData(reinterpret_cast<const char *>(file.store.data()), qsizetype(file.store.size()));
    bool schemaLoaded = false;
    try {
        schemaLoaded = schema.load(schemaPath.toStdString());
        if (!schemaLoaded)
            rows.showMessage(
                QStringLiteral("Ошибка схемы"), QStringLiteral("Не удалось разобрать файл схемы: %1").arg(schemaPath));
    } catch (const std::bad_alloc &e) {
        showMemoryError(rows, e);
    }
    // The build runs only after the schema has loaded; otherwise the error row is already shown
    // and only the bytes are returned.
    build.built = schemaLoaded && buildLoaded(rows, file, schema, view);
    if (!build.built)
        build.bytes = std::move(file.store);
    return build;
}
