#include "outputpaths.h"

#include <QFileInfo>
#include <QString>

namespace {

QString besideInput(const QString &inputPath, const QString &suffix)
{
    const QFileInfo info(inputPath);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + suffix;
}

} // namespace

QString defaultXmlOutputPath(const QString &inputPath)
{
    return besideInput(inputPath, QStringLiteral(".xml"));
}

QString defaultXomOutputPath(const QString &inputPath)
{
    return besideInput(inputPath, QStringLiteral("_modified.xom"));
}
