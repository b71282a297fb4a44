#pragma once

// The text comparisons users run at export size: the XML export of the 60 MB file (about 727 MB, 18.6 million
// lines) against a copy with 100 scattered line edits, and the exports of the 60 MB file and of a copy 1,000
// payload bytes apart. Made once into a folder and reused, as they take minutes and gigabytes to make:
// XOM_BENCH_BIGFILES=<folder> names it (a temporary folder otherwise). POSIX only, as the benchmarks are.

#include "schemabenchfile.h"

#include "exporter.h"
#include "xomfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <vector>

inline QString bigFilesFolder()
{
    static QTemporaryDir fallback;
    const QString named = qEnvironmentVariable("XOM_BENCH_BIGFILES");
    if (!named.isEmpty()) {
        QDir().mkpath(named);
        return named;
    }
    return fallback.path();
}

// The export of the XOM file at xomPath, written to xmlPath by the exporter with the built-in schema.
inline bool exportTo(const QString &xomPath, const QString &xmlPath)
{
    XomFile file;
    return file.load(xomPath.toStdString()) && exportXml(file, ":/XOMSCHM.dat", xmlPath.toStdString(), {}, {});
}

inline bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The 60 MB file; `apart` > 0 changes that many payload bytes of it in place (never into a "CTNR").
inline bool writeSchemaBenchFile(const QString &path, int apart)
{
    QByteArray bytes = schemaBenchFile(550000);
    if (apart > 0) {
        XomFile model;
        if (!model.loadFromBytes(std::vector<uint8_t>(bytes.cbegin(), bytes.cend())))
            return false;
        QRandomGenerator rng(60001);
        for (int done = 0; done < apart;) {
            const XomContainer &c = model.containers[1 + rng.bounded(quint32(model.containers.size() - 1))];
            if (c.payloadSize == 0)
                continue;
            const qsizetype at = qsizetype(c.payloadOffset + rng.bounded(quint32(c.payloadSize)));
            char next = char(bytes[at] + 1 + int(rng.bounded(200)));
            while (std::strchr("CTNR", next) && next != 0)
                ++next;
            if (next == bytes[at])
                continue;
            bytes[at] = next;
            ++done;
        }
    }
    return writeWhole(path, bytes);
}

// B as A with `edits` scattered replaced, inserted and removed lines, made over the bytes (A is too large to hold
// as strings).
inline bool writeEditedCopy(const QString &pathA, const QString &pathB, int edits)
{
    QFile in(pathA);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray a = in.readAll();
    std::vector<qsizetype> starts { 0 };
    for (qsizetype at = a.indexOf('\n'); at >= 0; at = a.indexOf('\n', at + 1))
        starts.push_back(at + 1);
    const qsizetype lines = qsizetype(starts.size());
    starts.push_back(a.size() + 1);
    QRandomGenerator rng(5501);
    std::vector<std::pair<qsizetype, int>> where; // line, kind: 0 replaced, 1 inserted before, 2 removed
    while (qsizetype(where.size()) < edits) {
        const qsizetype line = 3 + qsizetype(rng.bounded(quint64(lines - 6)));
        if (std::none_of(where.cbegin(), where.cend(), [line](const auto &w) { return w.first == line; }))
            where.push_back({ line, int(rng.bounded(3)) });
    }
    std::sort(where.begin(), where.end());
    QByteArray b;
    b.reserve(a.size() + edits * 64);
    qsizetype from = 0;
    for (size_t e = 0; e < where.size(); ++e) {
        const auto [line, kind] = where[e];
        b.append(a.constData() + from, starts[size_t(line)] - from);
        const QByteArray edited = "\t\t\t<Name>edited_" + QByteArray::number(qulonglong(e)) + "</Name>\n";
        if (kind != 2)
            b.append(edited);
        from = kind == 1 ? starts[size_t(line)] : starts[size_t(line) + 1];
    }
    b.append(a.constData() + from, a.size() - from);
    return writeWhole(pathB, b);
}

// The export of the 60 MB file and its copy with 100 line edits.
inline QStringList exportPair727MB()
{
    const QDir dir(bigFilesFolder());
    const QString xom = dir.filePath(QStringLiteral("bench_60MB.xom"));
    const QString a = dir.filePath(QStringLiteral("export_727MB_a.xml"));
    const QString b = dir.filePath(QStringLiteral("export_727MB_b.xml"));
    if (!QFileInfo::exists(b)) {
        if (!QFileInfo::exists(a) && !((QFileInfo::exists(xom) || writeSchemaBenchFile(xom, 0)) && exportTo(xom, a)))
            return {};
        if (!writeEditedCopy(a, b, 100))
            return {};
    }
    return { a, b };
}

// The exports of the 60 MB file and of its copy 1,000 payload bytes apart.
inline QStringList exportPairApart()
{
    const QDir dir(bigFilesFolder());
    const QString xom = dir.filePath(QStringLiteral("bench_60MB.xom"));
    const QString xomApart = dir.filePath(QStringLiteral("bench_60MB_apart.xom"));
    const QString a = dir.filePath(QStringLiteral("export_727MB_a.xml"));
    const QString b = dir.filePath(QStringLiteral("export_apart_b.xml"));
    if (!QFileInfo::exists(a) && !((QFileInfo::exists(xom) || writeSchemaBenchFile(xom, 0)) && exportTo(xom, a)))
        return {};
    if (!QFileInfo::exists(b) && !(writeSchemaBenchFile(xomApart, 1000) && exportTo(xomApart, b)))
        return {};
    return { a, b };
}
