#pragma once

// The names a conversion writes next to its input, used by the folder jobs and proposed by the main window.

class QString;

// <absolute folder>/<complete base name>.xml
QString defaultXmlOutputPath(const QString &inputPath);
// <absolute folder>/<complete base name>_modified.xom
QString defaultXomOutputPath(const QString &inputPath);
