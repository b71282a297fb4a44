// Feeds arbitrary bytes to the XOM reader and builds the inspector's rows of whatever model
// loads, decoded by the built-in schema (loaded once). The rows are built detached, without a view.

#include "inspectortree.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QTreeWidgetItem>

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
        std::unique_ptr<QTreeWidgetItem> root(buildInspectorItems(file, schema, bytes));
    }
    return 0;
}
