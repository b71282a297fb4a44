#pragma once

// File routines shared by the report and comparison jobs: report paths, whole-file writing, the XOM file walk,
// the hex listing and the size text. No state; safe on any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;

// Replaces control characters and the characters that Windows forbids in file names by "_"; never empty.
QString sanitizeFileName(const QString &name);
// The sanitised folder part of a relative path ("" when it has none).
QString sanitizeRelativeDir(const QString &relPath);
// Creates the folder with all missing parents; true when it exists afterwards. When it cannot be made, *error (when
// given) names the folder and the system's reason ("cannot create folder <path>: Read-only file system"), which a
// later write into it would only report as a missing file.
bool makeFolder(const QString &path, QString *error = nullptr);
// The report file for relPath below reportDir, mirroring its folders (created on the way); when its folder cannot be
// made, *folderError (when given) gets makeFolder's reason, else it is cleared.
QString reportPathFor(
    const QString &reportDir, const QString &relPath, const QString &suffix, QString *folderError = nullptr);
// Writes every byte to an open device, retrying short writes; false at the first write that fails.
bool writeAll(QIODevice &device, const QByteArray &bytes);
// Writes all bytes and replaces the file only when they are all flushed; on failure the device's error text goes
// to *error and an existing file is left as it was.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);
// Writes one piece of a file; false when it could not.
using PieceWriter = std::function<bool(const QByteArray &piece)>;
// writeFile for a file made in pieces, so it is never held whole: produce(write) hands each piece to write in order
// and is false once write is.
bool writeFileInPieces(
    const QString &path, const std::function<bool(const PieceWriter &write)> &produce, QString *error = nullptr);
// Every *.xom file below folder at any depth, in walk order, symbolic links left out.
QStringList listXomFiles(const QString &folder);
// Sixteen bytes per line: offset, hex cells, printable characters.
QString hexDump(const char *data, qint64 length, quint64 baseOffset);
// The same listing appended to out as Latin-1 bytes, for a report that is written as it is made.
void appendHexDump(QByteArray &out, const char *data, qint64 length, quint64 baseOffset);
// Upper-case hexadecimal of at least eight digits: offsets beyond 4 GiB get more digits instead of losing their top.
QByteArray hexOffsetText(quint64 value);
// "%1 B", or KiB/MiB/GiB with two decimals.
QString formatSize(quint64 bytes);
