// Feeds arbitrary bytes to the tolerant structure analyser and both of its renderings.

#include "xomanalysis.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const XomAnalysis analysis = analyseXom(bytes);
    const QJsonObject json = analysisToJson(QStringLiteral("fuzz.xom"), bytes, analysis);
    QJsonDocument(json).toJson(QJsonDocument::Indented);
    analysisMarkdown(QStringLiteral("dir/fuzz.xom"), analysis);
    return 0;
}
