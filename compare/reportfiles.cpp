#include "reportfiles.h"

#include "closing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace {

constexpr char16_t hexDigits[] = u"0123456789ABCDEF";

bool forbiddenInFileName(char16_t c)
{
    if (c < 32)
        return true;
    switch (c) {
    case u'"':
    case u'*':
    case u'/':
    case u':':
    case u'<':
    case u'>':
    case u'?':
    case u'\\':
    case u'|':
        return true;
    default:
        return false;
    }
}

// Writes the offset with at least eight digits and returns the position behind it.
template <typename Char> Char *putOffset(Char *out, quint64 offset)
{
    int digits = 8;
    while (digits < 16 && (offset >> (4 * digits)) != 0)
        ++digits;
    for (int d = digits - 1; d >= 0; --d)
        *out++ = Char(hexDigits[(offset >> (4 * d)) & 0xF]);
    return out;
}

// Room for the listing of length bytes: one full line is 79 characters; wider offsets add up to eight digits per
// line.
qsizetype hexDumpRoom(qint64 length, quint64 baseOffset)
{
    const qint64 lines = (length + 15) / 16;
    const bool wideOffsets = baseOffset + quint64(length) > 0xFFFFFFFFull || baseOffset + quint64(length) < baseOffset;
    return qsizetype((lines + 1) * (wideOffsets ? 88 : 80));
}

// The listing's lines as characters of either width, from out on; returns the position behind the last.
template <typename Char> Char *putHexLines(Char *p, const char *data, qint64 length, quint64 baseOffset)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    const qint64 lines = (length + 15) / 16;
    for (qint64 line = 0; line < lines; ++line) {
        const qint64 first = line * 16;
        const int m = int(qMin<qint64>(16, length - first));
        const unsigned char *row = bytes + first;
        p = putOffset(p, baseOffset + quint64(first));
        *p++ = Char(' ');
        *p++ = Char(' ');
        for (int c = 0; c < 16; ++c) {
            if (c < m) {
                p[0] = Char(hexDigits[row[c] >> 4]);
                p[1] = Char(hexDigits[row[c] & 0xF]);
            } else {
                p[0] = Char(' ');
                p[1] = Char(' ');
            }
            p[2] = Char(' ');
            p += 3;
            if (c == 7)
                *p++ = Char(' ');
        }
        *p++ = Char(' ');
        *p++ = Char('|');
        for (int c = 0; c < m; ++c)
            *p++ = (row[c] >= 0x20 && row[c] <= 0x7E) ? Char(row[c]) : Char('.');
        *p++ = Char('|');
        *p++ = Char('\n');
    }
    return p;
}

} // namespace

QString sanitizeFileName(const QString &name)
{
    QString out = name;
    for (QChar &c : out)
        if (forbiddenInFileName(c.unicode()))
            c = u'_';
    if (out.isEmpty())
        out = QStringLiteral("_");
    return out;
}

QString sanitizeRelativeDir(const QString &relPath)
{
    const QString dir = QFileInfo(relPath).path();
    if (dir == QLatin1String("."))
        return QString();
    QStringList parts = dir.split(u'/', Qt::SkipEmptyParts);
    for (QString &part : parts)
        part = sanitizeFileName(part);
    return parts.join(u'/');
}

bool makeFolder(const QString &path, QString *error)
{
    // QDir::mkpath says only that it failed; the file system's own reason is what the user can act on.
    if (path.isEmpty())
        return true;
#ifdef Q_OS_WIN
    const std::filesystem::path native(path.toStdWString());
#else
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
#endif
    std::error_code failure;
    std::filesystem::create_directories(native, failure);
    if (!failure)
        return true;
    if (error)
        *error = QStringLiteral("cannot create folder %1: %2")
                     .arg(QDir::cleanPath(path), QString::fromLocal8Bit(failure.message().c_str()));
    return false;
}

QString reportPathFor(const QString &reportDir, const QString &relPath, const QString &suffix, QString *folderError)
{
    const QString rel = sanitizeRelativeDir(relPath);
    const QString folder = rel.isEmpty() ? reportDir : QDir(reportDir).filePath(rel);
    QString error;
    makeFolder(folder, &error);
    if (folderError)
        *folderError = error;
    return QDir(folder).filePath(sanitizeFileName(QFileInfo(relPath).completeBaseName()) + suffix);
}

bool writeAll(QIODevice &device, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = device.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return writeFileInPieces(
        path, [&bytes](const PieceWriter &write) { return write(bytes); }, error);
}

bool writeFileInPieces(const QString &path, const std::function<bool(const PieceWriter &)> &produce, QString *error)
{
    // Once the program closes, no report starts that the ending process could cut, and one being made stops at its
    // next piece.
    if (!admitOutputWrite()) {
        if (error)
            *error = QString::fromLatin1(closingReason);
        return false;
    }
    // Written beside the target and renamed over it once flushed: a failed write leaves an older report intact.
    // Unbuffered, because a write that fails in QSaveFile's final flush is not noticed by its commit.
    QSaveFile file(path);
    bool closed = false;
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && produce([&file, &closed](const QByteArray &piece) {
               closed = isClosing();
               return !closed && writeAll(file, piece);
           })
        && file.commit();
    if (!written) {
        if (error)
            *error = closed ? QString::fromLatin1(closingReason) : file.errorString();
        file.cancelWriting();
    }
    endOutputWrite();
    return written;
}

QStringList listXomFiles(const QString &folder)
{
    // The name is matched here rather than by name filters: those match through regular expressions, and in the
    // Windows (mingw-w64) build a thread that has matched one crashes as it ends, reading Qt's per-thread matching
    // stack after the run-time library has freed it. This runs on worker threads.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().endsWith(QLatin1String(".xom"), Qt::CaseInsensitive))
            files.append(path);
    }
    return files;
}

QString hexDump(const char *data, qint64 length, quint64 baseOffset)
{
    if (!data || length <= 0)
        return QString();
    QString out;
    out.resize(hexDumpRoom(length, baseOffset));
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    out.truncate(putHexLines(begin, data, length, baseOffset) - begin);
    return out;
}

void appendHexDump(QByteArray &out, const char *data, qint64 length, quint64 baseOffset)
{
    if (!data || length <= 0)
        return;
    const qsizetype at = out.size();
    out.resize(at + hexDumpRoom(length, baseOffset));
    char *const begin = out.data() + at;
    out.truncate(at + (putHexLines(begin, data, length, baseOffset) - begin));
}

QByteArray hexOffsetText(quint64 value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
}

QString formatSize(quint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    const double value = double(bytes);
    if (bytes < (1ull << 20))
        return QStringLiteral("%1 KiB").arg(value / 1024.0, 0, 'f', 2);
    if (bytes < (1ull << 30))
        return QStringLiteral("%1 MiB").arg(value / 1048576.0, 0, 'f', 2);
    return QStringLiteral("%1 GiB").arg(value / 1073741824.0, 0, 'f', 2);
}
