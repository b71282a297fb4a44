#pragma once

// The tolerant XOM structure analyser: describes a file already in memory without a schema, turning most
// irregularities into warnings, and renders the result as JSON and as a markdown summary. Stateless.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct XomAnalysisType
{
    QString name;
    quint32 version = 0;
    QByteArray guid;
    qint32 count = 0;
};

struct XomAnalysisContainer
{
    qint32 index = 0;
    QString type;
    // Offsets and sizes are 64-bit: a file above 4 GiB must not have them wrap.
    quint64 offset = 0; // at the "CTNR" header when there is one
    quint64 dataOffset = 0; // where the payload begins
    quint64 size = 0; // up to the next container or the end of the data
    bool hasCtnrHeader = false;
};

struct XomAnalysis
{
    bool ok = false;
    QString error;
    QStringList warnings;
    quint64 fileSize = 0;
    quint32 version = 0;
    qint32 numTypes = 0;
    qint32 maxCount = 0;
    qint32 rootCount = 0;
    QList<XomAnalysisType> types;
    QStringList strings;
    quint64 strsOffset = 0;
    quint32 strsDataSize = 0;
    QList<XomAnalysisContainer> containers;
    quint64 containersOffset = 0;
    quint64 tailOffset = 0;
    quint64 tailSize = 0;
};

XomAnalysis analyseXom(const QByteArray &bytes);
// `bytes` must be the data that was analysed; `fileLabel` goes into "file".
QJsonObject analysisToJson(const QString &fileLabel, const QByteArray &bytes, const XomAnalysis &analysis);
QString analysisMarkdown(const QString &filePath, const XomAnalysis &analysis);
// "{00112233-4455-6677-8899-AABBCCDDEEFF}" in byte order; empty unless exactly 16 bytes.
QString guidText(const QByteArray &guid);
