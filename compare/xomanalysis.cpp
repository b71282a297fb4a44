/*
 * Parses a byte buffer that starts with the tag "MOIK" into an XomAnalysis. The layout is a
 * 64-byte header, a table of 64-byte type entries, an optional "STRS" string table found just
 * after that table, and containers walked per type count. Each container ends where the next
 * "CTNR" tag starts. Problems that leave the rest readable become warnings; the others stop the
 * parse with error set and ok left false. analysisToJson and analysisMarkdown render the result,
 * and the JSON caps long lists and adds a hex preview of the bytes after the walk.
 */
#include "xomanalysis.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 maxNumTypes = 10000;
constexpr quint32 maxObjectCount = 10000000;
constexpr quint64 strsSearchWindow = 256;
constexpr int jsonStringLimit = 10000;
constexpr int jsonContainerLimit = 20000;
constexpr quint32 jsonPreviewLimit = 4096;

// Little-endian 32-bit read at any alignment, byte by byte; the caller must make sure four bytes
// remain.
quint32 readU32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | (quint32(u[1]) << 8) | (quint32(u[2]) << 16) | (quint32(u[3]) << 24);
}

// Compares exactly 4 bytes; every caller first checks that they lie inside the data.
bool hasTag(const char *p, const char *tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

// First position at or after `from` where "CTNR" stands wholly inside [0, size), or size when none.
quint64 findCtnr(const char *data, quint64 from, quint64 size)
{
    if (size < 4)
        return size;
    quint64 pos = from;
    while (pos <= size - 4) {
        // memchr jumps to the next 'C', and the length size - 3 - pos keeps any hit where all four
        // tag bytes fit. For example, size 10 from 0 searches positions 0 to 6, and a 'C' at 6 is
        // compared with bytes 6 to 9.
        const void *hit = std::memchr(data + pos, 'C', size - 3 - pos);
        if (!hit)
            break;
        pos = quint64(static_cast<const char *>(hit) - data);
        if (hasTag(data + pos, "CTNR"))
            return pos;
        ++pos;
    }
    return size;
}

QString hex8(quint32 value)
{
    // Eight hex digits, zero-padded and lower case; the callers uppercase the text.
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

} // namespace

XomAnalysis analyseXom(const QByteArray &bytes)
{
    XomAnalysis a;
    const char *data = bytes.constData();
    const quint64 size = quint64(bytes.size());
    // stop records the error and returns the analysis filled so far, with ok still false.
    auto stop = [&a](const QString &text) {
        a.error = text;
        return a;
    };

    a.fileSize = size;
    // The header reads reach offset 36, inside the 64 bytes required here.
    if (size < 64)
        return stop(QStringLiteral("file too small (need >= 64 bytes)"));
    if (!hasTag(data, "MOIK"))
        return stop(QStringLiteral("bad magic (expected MOIK)"));

    a.version = readU32(data + 4);
    a.numTypes = qint32(readU32(data + 24));
    a.maxCount = qint32(readU32(data + 28));
    a.rootCount = qint32(readU32(data + 32));

    // Casting to quint32 lets one comparison catch negative values too, since they become huge
    // unsigned ones.
    if (quint32(a.numTypes) > maxNumTypes)
        return stop(QStringLiteral("sanity: NumTypes out of range (%1)").arg(a.numTypes));
    if (quint32(a.maxCount) > maxObjectCount)
        return stop(QStringLiteral("sanity: MaxCount out of range (%1)").arg(a.maxCount));
    // A bad root count only adds a warning; the parse goes on.
    if (a.rootCount < 0 || a.rootCount > a.maxCount)
        a.warnings.append(QStringLiteral("RootCount (%1) > MaxCount (%2)").arg(a.rootCount).arg(a.maxCount));

    // Each type entry takes 64 bytes after the 64-byte header, so 3 types end the table at 64 +
    // 192 = 256; with at most 10000 types this stays near 640 KB.
    const quint64 typeTableEnd = 64 + 64 * quint64(quint32(a.numTypes));
    if (size < typeTableEnd)
        return stop(QStringLiteral("EOF in type table"));
    a.types.reserve(a.numTypes);
    for (qint32 i = 0; i < a.numTypes; ++i) {
        const char *entry = data + 64 + 64 * qsizetype(i);
        if (!hasTag(entry, "TYPE"))
            a.warnings.append(QStringLiteral("type[%1] missing 'TYPE' marker").arg(i));
        XomAnalysisType t;
        // The name field is 32 bytes at entry offset 32 and may have no terminator, so qstrnlen
        // caps it at 32; the bytes are read as Latin-1.
        t.name = QString::fromLatin1(entry + 32, qsizetype(qstrnlen(entry + 32, 32)));
        t.version = readU32(entry + 4);
        t.guid = QByteArray(entry + 16, 16);
        t.count = qint32(readU32(entry + 8));
        a.types.append(t);
    }

    // Above this version 16 more bytes must follow the type table; nothing here reads them, and
    // the STRS search still starts at the table's end.
    if (a.version > 0x01000000u && size < typeTableEnd + 16)
        return stop(QStringLiteral("EOF in GUID block"));

    // The STRS tag is looked for only within strsSearchWindow (256) bytes after the type table,
    // clipped to the file, so a tag reaching past windowEnd is not found.
    const quint64 windowEnd = qMin(typeTableEnd + strsSearchWindow, size);
    quint64 marker = size;
    for (quint64 p = typeTableEnd; p + 4 <= windowEnd; ++p) {
        if (hasTag(data + p, "STRS")) {
            marker = p;
            break;
        }
    }

    quint64 walkStart = typeTableEnd;
    if (marker < size) {
        if (size < marker + 12)
            return stop(QStringLiteral("EOF in STRS header"));
        // The string data begins after the 12-byte header and count 4-byte words, which are
        // skipped, not read. For example, with count 3 and data size 20 at marker 300, the data
        // spans 324 to 344.
        const quint32 count = readU32(data + marker + 4);
        const quint32 dataSize = readU32(data + marker + 8);
        a.strsOffset = marker + 12;
        a.strsDataSize = dataSize;
        const quint64 dataBegin = marker + 12 + 4 * quint64(count);
        const quint64 dataEnd = dataBegin + dataSize;
        // Worked out in 64 bits, so a huge count or size cannot wrap round and pass this check.
        if (dataEnd > size)
            return stop(QStringLiteral("EOF in STRS body"));
        // N is bounded by the bytes checked above, so the list stays proportional to the input.
        const qsizetype wanted = qint32(count) > 0 ? qsizetype(count) : 0;
        a.strings.reserve(qMax<qsizetype>(wanted, 1));
        // Entry 0 is an empty string placed before the file's strings, and the loops stop at count
        // entries in all, so at most count - 1 strings are read from the data.
        a.strings.append(QString());
        quint64 pos = dataBegin;
        while (a.strings.size() < wanted && pos < dataEnd) {
            // Each string ends at a NUL or at the end of the data, so a last string without a
            // terminator takes the rest.
            const void *nul = std::memchr(data + pos, '\0', dataEnd - pos);
            const quint64 end = nul ? quint64(static_cast<const char *>(nul) - data) : dataEnd;
            a.strings.append(QString::fromUtf8(data + pos, qsizetype(end - pos)));
            pos = end + 1;
        }
        // If the data runs out first, the list is padded with empty strings up to count entries.
        while (a.strings.size() < wanted)
            a.strings.append(QString());
        walkStart = dataEnd;
    } else {
        a.warnings.append(QStringLiteral("STRS marker not found in [0x%1..0x%2); string table unavailable")
                              .arg(typeTableEnd, 0, 16)
                              .arg(windowEnd, 0, 16));
    }

    a.containersOffset = walkStart;
    // Only the first container can lack a header, so the bytes left bound the walk; the counts from the file
    // only size the list up to that bound and a fixed cap.
    quint64 expected = 0;
    for (const XomAnalysisType &t : std::as_const(a.types))
        if (t.count > 0 && quint32(t.count) <= maxObjectCount)
            expected += quint64(t.count);
    // The bytes-left bound holds because each container after the first begins with a "CTNR" tag
    // and spans at least 7 bytes. For example, 1000 bytes left allow 143 entries; the reserve only
    // sets capacity, since the walk appends.
    a.containers.reserve(qsizetype(std::min({ expected, 1 + (size - walkStart) / 7, quint64(1) << 20 })));
    quint64 w = walkStart;
    for (const XomAnalysisType &t : std::as_const(a.types)) {
        const qint32 n = t.count;
        if (n <= 0)
            continue;
        if (quint32(n) > maxObjectCount) {
            // Filled in one pass: a type name holding "%2" must stay as it is.
            a.warnings.append(QStringLiteral("type '%1' has suspicious count %2").arg(t.name, QString::number(n)));
            continue;
        }
        for (qint32 j = 1; j <= n; ++j) {
            // w never passes size, because findCtnr returns at most size and the header step is
            // checked, so this cannot wrap. Fewer than 4 bytes cannot hold a tag, so the rest of
            // this type is dropped with a warning and the next type warns the same way.
            if (size - w < 4) {
                a.warnings.append(QStringLiteral("EOF while walking type '%1' (instance %2/%3)")
                                      .arg(t.name, QString::number(j), QString::number(n)));
                break;
            }
            const quint64 begin = w;
            const bool header = hasTag(data + w, "CTNR");
            if (header) {
                // The 7 header bytes are skipped, so dataOffset points past them while size still
                // counts from begin.
                w += 7;
                if (w > size)
                    return stop(QStringLiteral("EOF in CTNR header"));
            }
            // A container runs up to the next "CTNR" tag or to the end of the file, so one with no
            // tag after it takes all the rest and leaves no tail.
            const quint64 next = findCtnr(data, w, size);
            a.containers.emplaceBack(
                XomAnalysisContainer { qint32(a.containers.size()), t.name, begin, w, next - begin, header });
            w = next;
        }
    }

    // The tail is whatever the walk left: when the type counts run out before the tags do, it
    // starts at the next "CTNR" nobody claimed.
    a.tailOffset = qMin(w, size);
    a.tailSize = size - a.tailOffset;
    a.ok = true;
    return a;
}

QJsonObject analysisToJson(const QString &fileLabel, const QByteArray &bytes, const XomAnalysis &analysis)
{
    QJsonObject root;
    root.insert(QStringLiteral("file"), fileLabel);
    root.insert(QStringLiteral("fileSize"), qint64(analysis.fileSize));
    root.insert(
        QStringLiteral("sha1"), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));

    QJsonObject header;
    header.insert(QStringLiteral("magic"), QStringLiteral("MOIK"));
    // toUpper applies to the whole text, the prefix included.
    header.insert(QStringLiteral("version"), QStringLiteral("0x%1").arg(hex8(analysis.version)).toUpper());
    header.insert(QStringLiteral("versionRaw"), qint64(analysis.version));
    header.insert(QStringLiteral("numTypes"), analysis.numTypes);
    header.insert(QStringLiteral("maxCount"), analysis.maxCount);
    header.insert(QStringLiteral("rootCount"), analysis.rootCount);
    root.insert(QStringLiteral("header"), header);

    QJsonArray types;
    for (qsizetype i = 0; i < analysis.types.size(); ++i) {
        const XomAnalysisType &t = analysis.types[i];
        QJsonObject o;
        o.insert(QStringLiteral("index"), qint64(i));
        o.insert(QStringLiteral("name"), t.name);
        o.insert(QStringLiteral("version"), qint64(t.version));
        o.insert(QStringLiteral("guid"), guidText(t.guid));
        o.insert(QStringLiteral("count"), t.count);
        types.append(o);
    }
    root.insert(QStringLiteral("types"), types);

    QJsonObject strings;
    strings.insert(QStringLiteral("count"), qint64(analysis.strings.size()));
    strings.insert(QStringLiteral("dataSize"), qint64(analysis.strsDataSize));
    QJsonArray stringEntries;
    // The lists are capped at 10000 strings and 20000 containers, while count gives the full size;
    // truncatedAt appears only when the cap cut entries.
    const qsizetype stringsShown = qMin<qsizetype>(analysis.strings.size(), jsonStringLimit);
    for (qsizetype i = 0; i < stringsShown; ++i)
        stringEntries.append(analysis.strings[i]);
    strings.insert(QStringLiteral("entries"), stringEntries);
    if (analysis.strings.size() > jsonStringLimit)
        strings.insert(QStringLiteral("truncatedAt"), jsonStringLimit);
    root.insert(QStringLiteral("strings"), strings);

    QJsonObject containers;
    containers.insert(QStringLiteral("count"), qint64(analysis.containers.size()));
    containers.insert(QStringLiteral("offset"), qint64(analysis.containersOffset));
    QJsonArray containerEntries;
    const qsizetype containersShown = qMin<qsizetype>(analysis.containers.size(), jsonContainerLimit);
    for (qsizetype i = 0; i < containersShown; ++i) {
        const XomAnalysisContainer &c = analysis.containers[i];
        QJsonObject o;
        o.insert(QStringLiteral("index"), c.index);
        o.insert(QStringLiteral("type"), c.type);
        o.insert(QStringLiteral("offset"), qint64(c.offset));
        o.insert(QStringLiteral("dataOffset"), qint64(c.dataOffset));
        o.insert(QStringLiteral("size"), qint64(c.size));
        o.insert(QStringLiteral("hasCtnrHeader"), c.hasCtnrHeader);
        containerEntries.append(o);
    }
    containers.insert(QStringLiteral("entries"), containerEntries);
    if (analysis.containers.size() > jsonContainerLimit)
        containers.insert(QStringLiteral("truncatedAt"), jsonContainerLimit);
    root.insert(QStringLiteral("containers"), containers);

    QJsonObject tail;
    tail.insert(QStringLiteral("offset"), qint64(analysis.tailOffset));
    tail.insert(QStringLiteral("size"), qint64(analysis.tailSize));
    // The preview is added only when the tail lies inside bytes. It shows at most 4096 bytes as
    // upper-case hex pairs separated by spaces.
    if (analysis.tailSize > 0 && quint64(analysis.tailOffset) + analysis.tailSize <= quint64(bytes.size())) {
        const quint64 length = qMin<quint64>(analysis.tailSize, jsonPreviewLimit);
        tail.insert(QStringLiteral("previewLength"), qint64(length));
        tail.insert(QStringLiteral("hexPreview"),
            QString::fromLatin1(bytes.mid(qsizetype(analysis.tailOffset), qsizetype(length)).toHex(' ').toUpper()));
    }
    root.insert(QStringLiteral("tail"), tail);

    root.insert(QStringLiteral("warnings"), QJsonArray::fromStringList(analysis.warnings));
    return root;
}

QString analysisMarkdown(const QString &filePath, const XomAnalysis &analysis)
{
    const QString name = QFileInfo(filePath).fileName();
    // A failed parse gives one line with the file name and the error in place of the table.
    if (!analysis.ok)
        return QStringLiteral("**Ошибка парсинга** `%1`: %2").arg(name, analysis.error);
    QString md;
    md += QStringLiteral("### `%1`\n\n").arg(name);
    md += QStringLiteral("| Поле | Значение |\n|---|---|\n");
    md += QStringLiteral("| FileSize | %1 |\n").arg(analysis.fileSize);
    md += QStringLiteral("| Version | 0x%1 |\n").arg(hex8(analysis.version)).toUpper();
    md += QStringLiteral("| NumTypes | %1 |\n").arg(analysis.numTypes);
    md += QStringLiteral("| MaxCount | %1 |\n").arg(analysis.maxCount);
    md += QStringLiteral("| RootCount | %1 |\n").arg(analysis.rootCount);
    md += QStringLiteral("| Strings | %1 |\n").arg(analysis.strings.size());
    md += QStringLiteral("| Containers | %1 |\n").arg(analysis.containers.size());
    // The tail offset is shown both in decimal and in hex.
    md += QStringLiteral("| TailOffset | %1 (0x%2) |\n").arg(analysis.tailOffset).arg(analysis.tailOffset, 0, 16);
    md += QStringLiteral("| TailSize | %1 |\n").arg(analysis.tailSize);
    if (!analysis.warnings.isEmpty()) {
        md += QStringLiteral("\n**Предупреждения:**\n\n");
        for (const QString &w : analysis.warnings)
            md += QStringLiteral("- %1\n").arg(w);
    }
    return md;
}

QString guidText(const QByteArray &guid)
{
    // Anything other than exactly 16 bytes gives an empty text.
    if (guid.size() != 16)
        return QString();
    // Each group turns bytes at their stored order into upper-case hex with no reordering; the
    // groups are 4, 2, 2, 2 and 6 bytes.
    auto group = [&guid](int from, int count) { return QString::fromLatin1(guid.mid(from, count).toHex().toUpper()); };
    return QStringLiteral("{%1-%2-%3-%4-%5}").arg(group(0, 4), group(4, 2), group(6, 2), group(8, 2), group(10, 6));
}
