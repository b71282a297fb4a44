/*
 * Builds paths beside an input file from its absolute folder and its complete base name plus a
 * suffix: "/a/b.tar.xom" gives "/a/b.tar.xml", since only the last suffix is dropped.
 */
#include "outputpaths.h"

#include <QFileInfo>
#include <QString>

namespace {

QString besideInput(const QString &inputPath, const QString &suffix)
{
    const QFileInfo info(inputPath);
    return pathInFolder(info.absolutePath(), info.completeBaseName() + suffix);
}

} // namespace

QString pathInFolder(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString defaultXmlOutputPath(const QString &inputPath)
{
    return besideInput(inputPath, QStringLiteral(".xml"));
}

QString defaultXomOutputPath(const QString &inputPath)
{
    return besideInput(inputPath, QStringLiteral("_modified.xom"));
}
