// Feeds arbitrary bytes to the XOM reader and builds the inspector's rows of whatever model
// loads, decoded by the built-in schema (loaded once), without a view; then makes every row's texts
// again from the payloads, clicks a few bytes and searches.

#include "inspectorrowat.h"
#include "inspectorsearch.h"
#include "inspectortree.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The parser's trace lines would flood the output.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const XomSchema schema = [] {
        XomSchema s;
        s.load(":/XOMSCHM.dat");
        return s;
    }();
    XomFile file;
    if (file.loadFromBytes(std::vector<uint8_t>(data, data + size))) {
        const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
        InspectorModel model;
        if (buildInspectorItems(model, std::move(file), XomSchema(schema), bytes)) {
            InspectorFileRows &rows = model.fileRows();
            for (uint32_t row = 0; row < rows.allRows().size(); ++row)
                for (int column = 0; column < 4; ++column)
                    rows.text(row, column);
            for (uint64_t offset = 0; offset < size; offset += 1 + size / 16)
                inspectorRowAt(rows, offset);
            InspectorSearch::judgeAll(rows, QStringLiteral("1"));
            InspectorSearch::judgeAll(rows, QStringLiteral("10"));
        }
    }
    return 0;
}
