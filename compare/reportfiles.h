#pragma once

// File routines shared by the report and comparison jobs: report paths, whole-file writing, the XOM file walk,
// the hex listing and the size text. No state; safe on any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

// Replaces control characters and the characters that Windows forbids in file names by "_"; never empty.
QString sanitizeFileName(const QString &name);
// The sanitised folder part of a relative path ("" when it has none).
QString sanitizeRelativeDir(const QString &relPath);
// The report file for relPath below reportDir, mirroring its folders (created on the way).
QString reportPathFor(const QString &reportDir, const QString &relPath, const QString &suffix);
// Writes all bytes, truncating an existing file; on failure the device's error text goes to *error.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// Every *.xom file below folder at any depth, in walk order, symbolic links left out.
QStringList listXomFiles(const QString &folder);
// Sixteen bytes per line: offset, hex cells, printable characters.
QString hexDump(const char *data, qint64 length, quint64 baseOffset);
// "%1 B", or KiB/MiB/GiB with two decimals.
QString formatSize(quint64 bytes);
