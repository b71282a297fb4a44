/*
 * Checks the structural comparison of two JSON objects. computeJsonDiff walks both trees into a
 * JsonDiffResult: a list of entries, plus added, removed and changed counts and an identical flag.
 * Each entry holds a kind, a path rooted at "$" and the values in A and B. jsonValueText renders
 * one value. buildStructuralDiffMarkdown turns a result into a Markdown report with labels, a
 * summary and a numbered table. Generated number arrays push the entry cap and the table's row
 * limit.
 */
#include "jsondiff.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// Aborts the run on a fixture that is not valid JSON, so a typo cannot pass as an empty object. A
// document whose top level is an array still yields an empty object here.
QJsonObject parse(const char *json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture: %s", json);
    return doc.object();
}

// One entry per line: "<kind> <path> <text of a> -> <text of b>".
QStringList entryTexts(const JsonDiffResult &result)
{
    QStringList out;
    // Both sides go through jsonValueText, so a missing side reads "—" and any container reads
    // "(...)". Entries that differ only inside containers therefore read alike in these lines.
    for (const JsonDiffEntry &e : result.entries)
        out << e.kind + QLatin1Char(' ') + e.path + QLatin1Char(' ') + jsonValueText(e.a) + QStringLiteral(" -> ")
                + jsonValueText(e.b);
    return out;
}

// Two calls with bases 0 and 1 differ at every index. Length 3 gives [0, 1, 2] against [1, 2, 3],
// which is three changed entries, $.values[0] to $.values[2].
QJsonObject numberArray(int length, int base)
{
    QJsonArray values;
    for (int k = 0; k < length; ++k)
        values.append(base + k);
    return QJsonObject { { QStringLiteral("values"), values } };
}

} // namespace

class TestJsonDiff : public QObject
{
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void valueText_data();
    void valueText();
    void identicalReport();
    void reportRows();
    void reportRowLimit_data();
    void reportRowLimit();
    void entryCap();
};

void TestJsonDiff::entries_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("identical") << QByteArray(R"({"x": [1, {"y": "z"}], "n": null})")
                               << QByteArray(R"({"n": null, "x": [1, {"y": "z"}]})") << QStringList();
    QTest::newRow("same file under another path")
        << QByteArray(R"({"file": "C:/a/one.xom", "size": 1048576, "types": [{"count": 2}]})")
        << QByteArray(R"({"file": "D:/copy/one.xom", "size": 1048576, "types": [{"count": 2}]})")
        << QStringList { "changed $.file C:/a/one.xom -> D:/copy/one.xom" };
    // This is still a change although both sides print as 5: the type differs, and a string's text
    // carries no quotes.
    QTest::newRow("number becomes string")
        << QByteArray(R"({"v": 5})") << QByteArray(R"({"v": "5"})") << QStringList { "changed $.v 5 -> 5" };
    // A container replaced by one of another kind is a single entry at its own path; neither side
    // is descended into.
    QTest::newRow("object becomes array") << QByteArray(R"({"v": {"k": 1}})") << QByteArray(R"({"v": [1]})")
                                          << QStringList { "changed $.v (...) -> (...)" };
    QTest::newRow("null becomes bool") << QByteArray(R"({"v": null})") << QByteArray(R"({"v": false})")
                                       << QStringList { "changed $.v — -> false" };
    QTest::newRow("array grows") << QByteArray(R"({"a": [1, 2]})") << QByteArray(R"({"a": [1, 2, 3, [4]]})")
                                 << QStringList { "added $.a[2] — -> 3", "added $.a[3] — -> (...)" };
    QTest::newRow("array shrinks") << QByteArray(R"({"a": [1, 2, {"k": 3}]})") << QByteArray(R"({"a": [1]})")
                                   << QStringList { "removed $.a[1] 2 -> —", "removed $.a[2] (...) -> —" };
    // QJsonObject keeps its keys sorted, so A is walked as a, c, d whatever the source order, and
    // B's new keys follow as b, e. Nested objects on both sides are compared member by member,
    // giving $.d.x rather than $.d.
    QTest::newRow("key order: A's keys, then B's new keys")
        << QByteArray(R"({"d": {"x": 1}, "a": 1, "c": 1})")
        << QByteArray(R"({"e": true, "c": 2, "b": "new", "d": {"x": 2.5}})")
        << QStringList { "removed $.a 1 -> —", "changed $.c 1 -> 2", "changed $.d.x 1 -> 2.5", "added $.b — -> new",
               "added $.e — -> true" };
    QTest::newRow("nested arrays of objects") << QByteArray(R"({"c": [{"id": 1, "n": "a"}, {"id": 2}]})")
                                              << QByteArray(R"({"c": [{"id": 1, "n": "b"}, {"id": 2, "extra": 0}]})")
                                              << QStringList { "changed $.c[0].n a -> b", "added $.c[1].extra — -> 0" };
}

void TestJsonDiff::entries()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QStringList, entries);

    const JsonDiffResult result = computeJsonDiff(parse(a.constData()), parse(b.constData()));
    QCOMPARE(entryTexts(result), entries);
    QCOMPARE(result.identical, entries.isEmpty());
    int added = 0, removed = 0, changed = 0;
    // Kinds other than added and removed count as changed, which is how the result's three
    // counters must split the entries.
    for (const JsonDiffEntry &e : result.entries) {
        if (e.kind == QLatin1String("added"))
            ++added;
        else if (e.kind == QLatin1String("removed"))
            ++removed;
        else
            ++changed;
    }
    QCOMPARE(result.added, added);
    QCOMPARE(result.removed, removed);
    QCOMPARE(result.changed, changed);
}

void TestJsonDiff::valueText_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("null") << QJsonValue() << QStringLiteral("—");
    QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("—");
    QTest::newRow("string") << QJsonValue(QStringLiteral("a | b")) << QStringLiteral("a | b");
    QTest::newRow("true") << QJsonValue(true) << QStringLiteral("true");
    // Numbers print with six significant digits, in exponent form once they are longer. 1048576
    // becomes 1.04858e+06 while 42 and 0.1 stay as written, so close large values print alike.
    QTest::newRow("file size") << QJsonValue(1048576) << QStringLiteral("1.04858e+06");
    QTest::newRow("large integer") << QJsonValue(qint64(123456789)) << QStringLiteral("1.23457e+08");
    QTest::newRow("small integer") << QJsonValue(42) << QStringLiteral("42");
    QTest::newRow("fraction") << QJsonValue(0.1) << QStringLiteral("0.1");
    QTest::newRow("array") << QJsonValue(QJsonArray { 1 }) << QStringLiteral("(...)");
    QTest::newRow("object") << QJsonValue(QJsonObject()) << QStringLiteral("(...)");
}

void TestJsonDiff::valueText()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, text);
    QCOMPARE(jsonValueText(value), text);
}

void TestJsonDiff::identicalReport()
{
    const QJsonObject same = parse(R"({"k": [1, 2]})");
    const JsonDiffResult result = computeJsonDiff(same, same);
    QVERIFY(result.identical);
    // With nothing to list, the report has only the heading, the two labels in backticks and one
    // bold sentence, without a summary or a table.
    QCOMPARE(buildStructuralDiffMarkdown(result, QStringLiteral("a.xom"), QStringLiteral("b.xom")),
        QStringLiteral("# Структурный diff\n\n- A: `a.xom`\n- B: `b.xom`\n\n**Файлы идентичны по структуре.**\n"));
}

void TestJsonDiff::reportRows()
{
    // A "%" sequence in a label, path or value is written as it is; "|" and line breaks are not escaped.
    const JsonDiffResult result = computeJsonDiff(
        parse(R"({"p%1": "50%2 | x\ny", "size": 1048576})"), parse(R"({"p%1": "%3", "size": 1048577, "z": [1]})"));
    // Rows follow entry order, and "p%1" sorts before "size" and "z". The sizes 1048576 and
    // 1048577 make a changed row whose cells both read 1.04858e+06. The summary counts 1 added, 0
    // removed and 2 changed.
    QCOMPARE(buildStructuralDiffMarkdown(result, QStringLiteral("C:/%1/a.xom"), QStringLiteral("b.xom")),
        QStringLiteral("# Структурный diff\n\n- A: `C:/%1/a.xom`\n- B: `b.xom`\n\n"
                       "**Сводка:** добавлено 1, удалено 0, изменено 2\n\n"
                       "| # | Kind | Path | A | B |\n|---|---|---|---|---|\n"
                       "| 1 | changed | `$.p%1` | 50%2 | x\ny | %3 |\n"
                       "| 2 | changed | `$.size` | 1.04858e+06 | 1.04858e+06 |\n"
                       "| 3 | added | `$.z` | — | (...) |\n"));
}

void TestJsonDiff::reportRowLimit_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("ending");

    // Exactly 500 entries fill the table with no truncation note. Row 500 is $.values[499], which
    // is 499 in A and 500 in B.
    QTest::newRow("500 entries") << 500 << 500 << QStringLiteral("| 500 | changed | `$.values[499]` | 499 | 500 |\n");
    // With one entry more, the table still stops at row 500, and a note after a blank line gives
    // the total, 501.
    QTest::newRow("501 entries") << 501 << 500
                                 << QStringLiteral("| 500 | changed | `$.values[499]` | 499 | 500 |\n"
                                                   "\n_...усечено, всего изменений: 501_\n");
}

void TestJsonDiff::reportRowLimit()
{
    QFETCH(int, entries);
    QFETCH(int, rows);
    QFETCH(QString, ending);

    const JsonDiffResult result = computeJsonDiff(numberArray(entries, 0), numberArray(entries, 1));
    QCOMPARE(result.entries.size(), entries);
    const QString report = buildStructuralDiffMarkdown(result, QStringLiteral("A"), QStringLiteral("B"));
    QCOMPARE(report.count(QStringLiteral("| changed |")), rows);
    QVERIFY2(report.endsWith(ending), qPrintable(report.right(200)));
}

void TestJsonDiff::entryCap()
{
    // 6000 changed elements, then removed members: recording stops at 5000 and the counts follow the kept ones.
    QJsonObject a = numberArray(6000, 0);
    // "zgone" sorts after "values", so its removal would follow all 6000 element changes and fall
    // past the cap. It is never recorded, and removed stays 0.
    a.insert(QStringLiteral("zgone"), 1);
    const JsonDiffResult result = computeJsonDiff(a, numberArray(6000, 1));
    QCOMPARE(result.entries.size(), kMaxJsonDiffEntries);
    QCOMPARE(result.changed, kMaxJsonDiffEntries);
    QCOMPARE(result.added + result.removed + result.changed, kMaxJsonDiffEntries);
    QCOMPARE(result.entries.last().path, QStringLiteral("$.values[4999]"));
    QVERIFY(!result.identical);
    // The note gives the recorded count, 5000, not the 6001 differences the inputs hold.
    QVERIFY(buildStructuralDiffMarkdown(result, QStringLiteral("A"), QStringLiteral("B"))
                .endsWith(QStringLiteral("\n_...усечено, всего изменений: 5000_\n")));

    JsonDiffResult full;
    // addDiffEntry applies the cap by itself: even k records removed and odd k records added. Of
    // 5003 calls only the first 5000 are kept, 2500 of each kind, and the counters follow only the
    // kept entries.
    for (int k = 0; k < kMaxJsonDiffEntries + 3; ++k)
        addDiffEntry(full, QStringLiteral("$.k"), k % 2 ? QStringLiteral("added") : QStringLiteral("removed"),
            QJsonValue(), QJsonValue());
    QCOMPARE(full.entries.size(), kMaxJsonDiffEntries);
    QCOMPARE(full.added, kMaxJsonDiffEntries / 2);
    QCOMPARE(full.removed, kMaxJsonDiffEntries / 2);
}

QTEST_GUILESS_MAIN(TestJsonDiff)
#include "tst_jsondiff.moc"
