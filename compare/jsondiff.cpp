/*
 * Compares two JSON objects by walking both trees from the path "$". Array elements are matched by
 * index and object members by key, and each difference becomes an entry through addDiffEntry,
 * which caps the list and keeps the count for each kind. The markdown report then turns the result
 * into a summary and a table, using jsonValueText for the values.
 */
#include "jsondiff.h"

#include <QJsonArray>

#include <algorithm>

JsonDiffResult computeJsonDiff(const QJsonObject &ja, const QJsonObject &jb)
{
    JsonDiffResult result;
    diffJsonValues(result, QStringLiteral("$"), QJsonValue(ja), QJsonValue(jb));
    // Any difference leaves at least one entry, because the cap drops entries only once 5000 are
    // already kept.
    result.identical = result.entries.isEmpty();
    return result;
}

void diffJsonValues(JsonDiffResult &result, const QString &path, const QJsonValue &va, const QJsonValue &vb)
{
    static const QString added = QStringLiteral("added");
    static const QString removed = QStringLiteral("removed");
    static const QString changed = QStringLiteral("changed");

    // When the types differ, one "changed" entry is recorded and the walk does not descend. For
    // example, 1 against "1", or an array against an object, gives a single entry at this path.
    if (va.type() != vb.type()) {
        addDiffEntry(result, path, changed, va, vb);
        return;
    }
    if (va.isArray()) {
        const QJsonArray arrA = va.toArray();
        const QJsonArray arrB = vb.toArray();
        // Elements are paired by position, without any alignment. Example: [1,2] against [0,1,2]
        // gives $[0] changed 1→0, $[1] changed 2→1 and $[2] added 2.
        const qsizetype n = std::max(arrA.size(), arrB.size());
        for (qsizetype i = 0; i < n; ++i) {
            const QString child = path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
            if (i >= arrA.size())
                addDiffEntry(result, child, added, QJsonValue(), arrB.at(i));
            else if (i < arrB.size())
                diffJsonValues(result, child, arrA.at(i), arrB.at(i));
            else
                addDiffEntry(result, child, removed, arrA.at(i), QJsonValue());
        }
        return;
    }
    if (va.isObject()) {
        const QJsonObject objA = va.toObject();
        const QJsonObject objB = vb.toObject();
        // Removed and changed members come in A's key order, and members found only in B are added
        // after them by the second loop.
        for (auto it = objA.constBegin(); it != objA.constEnd(); ++it) {
            const QString child = path + QLatin1Char('.') + it.key();
            const auto other = objB.constFind(it.key());
            if (other != objB.constEnd())
                diffJsonValues(result, child, it.value(), other.value());
            else
                addDiffEntry(result, child, removed, it.value(), QJsonValue());
        }
        for (auto it = objB.constBegin(); it != objB.constEnd(); ++it) {
            if (!objA.contains(it.key()))
                addDiffEntry(result, path + QLatin1Char('.') + it.key(), added, QJsonValue(), it.value());
        }
        return;
    }
    if (va != vb)
        addDiffEntry(result, path, changed, va, vb);
}

void addDiffEntry(
    JsonDiffResult &result, const QString &path, const QString &kind, const QJsonValue &a, const QJsonValue &b)
{
    // The walk goes on over the whole tree even after the cap is reached. Entries past the cap are
    // neither stored nor counted, so added + removed + changed always equals entries.size().
    if (result.entries.size() >= kMaxJsonDiffEntries)
        return;
    result.entries.append(JsonDiffEntry { path, kind, a, b });
    // Any kind other than "added" or "removed" is counted as changed.
    if (kind == QLatin1String("added"))
        ++result.added;
    else if (kind == QLatin1String("removed"))
        ++result.removed;
    else
        ++result.changed;
}

QString jsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Example: 1234567 is shown as "1.23457e+06".
        return QString::number(value.toDouble(), 'g', 6);
    case QJsonValue::Array:
    case QJsonValue::Object:
        return QStringLiteral("(...)");
    default:
        // Null and Undefined both fall through to the dash.
        return QStringLiteral("—");
    }
}

QString buildStructuralDiffMarkdown(const JsonDiffResult &result, const QString &labelA, const QString &labelB)
{
    // Built by concatenation so that a "%" inside a label, a path or a value is written as it is.
    QString text = QStringLiteral("# Структурный diff\n\n");
    text += QStringLiteral("- A: `") + labelA + QStringLiteral("`\n");
    text += QStringLiteral("- B: `") + labelB + QStringLiteral("`\n\n");
    if (result.identical) {
        text += QStringLiteral("**Файлы идентичны по структуре.**\n");
        return text;
    }
    text += QStringLiteral("**Сводка:** добавлено %1, удалено %2, изменено %3\n\n")
                .arg(result.added)
                .arg(result.removed)
                .arg(result.changed);
    text += QStringLiteral("| # | Kind | Path | A | B |\n|---|---|---|---|---|\n");
    // Example: with 1200 entries the table shows 500 rows, and the footer gives 1200. That footer
    // counts the kept entries, which is at most kMaxJsonDiffEntries, not every difference.
    const qsizetype rows = std::min<qsizetype>(result.entries.size(), kMaxStructuralDiffReportRows);
    for (qsizetype k = 0; k < rows; ++k) {
        const JsonDiffEntry &e = result.entries.at(k);
        text += QStringLiteral("| ") + QString::number(k + 1) + QStringLiteral(" | ") + e.kind + QStringLiteral(" | `")
            + e.path + QStringLiteral("` | ") + jsonValueText(e.a) + QStringLiteral(" | ") + jsonValueText(e.b)
            + QStringLiteral(" |\n");
    }
    if (result.entries.size() > rows)
        text += QStringLiteral("\n_...усечено, всего изменений: %1_\n").arg(result.entries.size());
    return text;
}
