#pragma once

// Structural comparison of two JSON objects: every member or element that differs becomes an
// entry with its path. Pure functions, callable on any thread.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>

struct JsonDiffEntry
{
    QString path; // "$", then ".name" per object member and "[i]" per array element
    QString kind; // "added", "removed" or "changed"
    QJsonValue a; // Null for an added entry
    QJsonValue b; // Null for a removed entry
};

struct JsonDiffResult
{
    bool identical = false;
    QList<JsonDiffEntry> entries; // walk order, at most kMaxJsonDiffEntries
    int added = 0; // the counts cover only the kept entries
    int removed = 0;
    int changed = 0;
};

Q_DECLARE_METATYPE(JsonDiffResult)

inline constexpr int kMaxJsonDiffEntries = 5000;
inline constexpr int kMaxStructuralDiffReportRows = 500;

JsonDiffResult computeJsonDiff(const QJsonObject &ja, const QJsonObject &jb);
void diffJsonValues(JsonDiffResult &result, const QString &path, const QJsonValue &va, const QJsonValue &vb);
void addDiffEntry(
    JsonDiffResult &result, const QString &path, const QString &kind, const QJsonValue &a, const QJsonValue &b);

// The short text of a value in the report and in the view's tree: "—" for null, "(...)" for
// containers, numbers with six significant digits.
QString jsonValueText(const QJsonValue &value);

QString buildStructuralDiffMarkdown(const JsonDiffResult &result, const QString &labelA, const QString &labelB);
