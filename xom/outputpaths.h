#pragma once

// The names a conversion writes next to its input, used by the folder jobs and proposed by the main window.

class QString;

// folder and name with one "/" between them, also where the folder already ends in one (a drive or the root).
QString pathInFolder(const QString &folder, const QString &name);

// <absolute folder>/<complete base name>.xml
QString defaultXmlOutputPath(const QString &inputPath);
// <absolute folder>/<complete base name>_modified.xom
QString defaultXomOutputPath(const QString &inputPath);
