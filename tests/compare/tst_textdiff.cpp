#include "lcsreference.h"

#include "textdiff.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

QString visible(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return out;
}

// A line with its spans drawn as brackets: "ab[c]d".
QString withSpans(const QString &text, const TextDiffSpans &spans)
{
    QString out;
    int pos = 0;
    for (const auto &span : spans) {
        out += visible(text.mid(pos, span.first - pos)) + QLatin1Char('[')
            + visible(text.mid(span.first, span.second - span.first)) + QLatin1Char(']');
        pos = span.second;
    }
    return out + visible(text.mid(pos));
}

// One row as "<kind> <lineA>:<lineB> <textA>|<textB>" with = ~ + - for the kinds.
QString rowText(const TextDiffRow &row)
{
    static const char kinds[] = "=~+-";
    return QStringLiteral("%1 %2:%3 %4|%5")
        .arg(QLatin1Char(kinds[row.kind]))
        .arg(row.lineA)
        .arg(row.lineB)
        .arg(withSpans(row.textA, row.spansA), withSpans(row.textB, row.spansB));
}

QStringList rowTexts(const TextDiffResult &result)
{
    QStringList out;
    for (const TextDiffRow &row : result.rows)
        out << rowText(row);
    return out;
}

// The counts and the identical flag follow the rows; spans are non-empty, ascending, disjoint,
// inside their line, and only in changed rows.
void checkConsistent(const TextDiffResult &result)
{
    int counts[4] = {};
    for (const TextDiffRow &row : result.rows) {
        QVERIFY(row.kind >= 0 && row.kind <= 3);
        ++counts[row.kind];
        if (row.kind != TextDiffRowKind::Changed) {
            QVERIFY(row.spansA.isEmpty() && row.spansB.isEmpty());
            if (row.kind == TextDiffRowKind::Equal)
                QCOMPARE(row.textA, row.textB);
        }
        for (const TextDiffSpans *spans : { &row.spansA, &row.spansB }) {
            const int length = int((spans == &row.spansA ? row.textA : row.textB).size());
            int end = 0;
            for (const auto &span : *spans) {
                QVERIFY2(span.first < span.second, "empty span");
                QVERIFY2(span.first >= end, "overlapping or unordered spans");
                QVERIFY(span.second <= length);
                end = span.second;
            }
        }
    }
    QCOMPARE(result.equal, counts[TextDiffRowKind::Equal]);
    QCOMPARE(result.changed, counts[TextDiffRowKind::Changed]);
    QCOMPARE(result.added, counts[TextDiffRowKind::Added]);
    QCOMPARE(result.removed, counts[TextDiffRowKind::Removed]);
}

QString numberedLines(int count, const QString &prefix = QStringLiteral("line "))
{
    QStringList lines;
    lines.reserve(count);
    for (int k = 0; k < count; ++k)
        lines << prefix + QString::number(k);
    return lines.join(QLatin1Char('\n'));
}

QList<int> randomSequence(QRandomGenerator &rng, int length, int alphabet)
{
    QList<int> seq;
    seq.reserve(length);
    for (int k = 0; k < length; ++k)
        seq.append(int(rng.bounded(alphabet)));
    return seq;
}

// B as a copy of A with scattered replacements, insertions and deletions.
QList<int> edited(QRandomGenerator &rng, const QList<int> &a, int edits, int alphabet)
{
    QList<int> b = a;
    for (int e = 0; e < edits; ++e) {
        const int where = int(rng.bounded(int(b.size()) + 1));
        switch (rng.bounded(3)) {
        case 0:
            if (where < b.size())
                b[where] = int(rng.bounded(alphabet));
            break;
        case 1:
            b.insert(where, int(rng.bounded(alphabet)));
            break;
        default:
            if (where < b.size())
                b.removeAt(where);
            break;
        }
    }
    return b;
}

} // namespace

class TestTextDiff : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void lcsMatchesPlainProcedure_data();
    void lcsMatchesPlainProcedure();
    void lcsMatchCharsMatchesPlainProcedure();
    void lcsRefusesOversizedTables();
    void positionalPairingBeyondLineLimit();
    void refusedMatchingKeepsEqualPairs();
    void spansCoverOnlyDifferences();
    void decodeForDiff_data();
    void decodeForDiff();
};

void TestTextDiff::rows_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("identical");
    QTest::addColumn<QString>("report");

    QTest::newRow("two empty texts") << QString() << QString() << QStringList { "= 1:1 |" } << true
                                     << QStringLiteral("--- A\n+++ B\n \n");
    QTest::newRow("final line feed only in A")
        << QStringLiteral("a\n") << QStringLiteral("a") << QStringList { "= 1:1 a|a", "- 2:-1 |" } << false
        << QStringLiteral("--- A\n+++ B\n a\n-\n");
    QTest::newRow("final line feed only in B")
        << QStringLiteral("a") << QStringLiteral("a\n") << QStringList { "= 1:1 a|a", "+ -1:2 |" } << false
        << QStringLiteral("--- A\n+++ B\n a\n+\n");
    QTest::newRow("CRLF against LF") << QStringLiteral("abc\r\ndef\r\n") << QStringLiteral("abc\ndef\n")
                                     << QStringList { "~ 1:1 abc[\\r]|abc", "~ 2:2 def[\\r]|def", "= 3:3 |" } << false
                                     << QStringLiteral("--- A\n+++ B\n-abc\r\n+abc\n-def\r\n+def\n \n");
    QTest::newRow("swapped lines") << QStringLiteral("x\ny") << QStringLiteral("y\nx")
                                   << QStringList { "+ -1:1 |y", "= 1:2 x|x", "- 2:-1 y|" } << false
                                   << QStringLiteral("--- A\n+++ B\n+y\n x\n-y\n");
    QTest::newRow("identical texts") << QStringLiteral("one\ntwo\n") << QStringLiteral("one\ntwo\n")
                                     << QStringList { "= 1:1 one|one", "= 2:2 two|two", "= 3:3 |" } << true
                                     << QStringLiteral("--- A\n+++ B\n one\n two\n \n");
    QTest::newRow("changed, removed and added in one stretch")
        << QStringLiteral("keep\nold one\nold two\nend") << QStringLiteral("keep\nnew one\nend\nextra")
        << QStringList { "= 1:1 keep|keep", "~ 2:2 [old] one|[new] one", "- 3:-1 old two|", "= 4:3 end|end",
               "+ -1:4 |extra" }
        << false << QStringLiteral("--- A\n+++ B\n keep\n-old one\n+new one\n-old two\n end\n+extra\n");
    const QString left(200, QLatin1Char('a')), right(200, QLatin1Char('b'));
    QTest::newRow("401-code-unit lines") << left + QLatin1Char('X') + right << left + QLatin1String("YZ") + right
                                         << QStringList { QStringLiteral("~ 1:1 %1[X]%2|%1[YZ]%2").arg(left, right) }
                                         << false << QStringLiteral("--- A\n+++ B\n-%1X%2\n+%1YZ%2\n").arg(left, right);
    QTest::newRow("long line against its prefix")
        << QString(500, QLatin1Char('q')) << QString(450, QLatin1Char('q'))
        << QStringList { QStringLiteral("~ 1:1 %1[%2]|%1")
                             .arg(QString(450, QLatin1Char('q')), QString(50, QLatin1Char('q'))) }
        << false
        << QStringLiteral("--- A\n+++ B\n-%1\n+%2\n")
               .arg(QString(500, QLatin1Char('q')), QString(450, QLatin1Char('q')));
    QTest::newRow("one side empty line") << QStringLiteral("abc") << QString() << QStringList { "~ 1:1 [abc]|" }
                                         << false << QStringLiteral("--- A\n+++ B\n-abc\n+\n");
}

void TestTextDiff::rows()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QStringList, rows);
    QFETCH(bool, identical);
    QFETCH(QString, report);

    const TextDiffResult result = computeTextDiff(a, b);
    QCOMPARE(rowTexts(result), rows);
    QCOMPARE(result.identical, identical);
    checkConsistent(result);
    QCOMPARE(buildUnifiedDiffText(result, QStringLiteral("A"), QStringLiteral("B")), report);
}

void TestTextDiff::lcsMatchesPlainProcedure_data()
{
    QTest::addColumn<int>("lengthA");
    QTest::addColumn<int>("lengthB");
    QTest::addColumn<int>("alphabet");
    QTest::addColumn<int>("edits"); // -1: independent random sequences

    QTest::newRow("tiny, binary alphabet") << 6 << 5 << 2 << -1;
    QTest::newRow("one word, ties everywhere") << 63 << 64 << 2 << -1;
    QTest::newRow("word boundary") << 65 << 64 << 3 << -1;
    QTest::newRow("A shorter") << 90 << 200 << 4 << -1;
    QTest::newRow("B shorter") << 300 << 129 << 4 << -1;
    QTest::newRow("equal lengths, large alphabet") << 257 << 257 << 1000 << -1;
    QTest::newRow("one element against many") << 1 << 700 << 3 << -1;
    QTest::newRow("frequent values") << 1500 << 1400 << 5 << -1;
    QTest::newRow("edited copy") << 2000 << 0 << 50 << 40;
    QTest::newRow("edited copy, few symbols") << 1200 << 0 << 3 << 60;
    QTest::newRow("edited copy, unique lines") << 3000 << 0 << 1000000 << 25;
}

void TestTextDiff::lcsMatchesPlainProcedure()
{
    QFETCH(int, lengthA);
    QFETCH(int, lengthB);
    QFETCH(int, alphabet);
    QFETCH(int, edits);

    QRandomGenerator rng(quint32(lengthA * 7919 + lengthB * 31 + alphabet));
    for (int round = 0; round < 8; ++round) {
        const QList<int> a = randomSequence(rng, lengthA, alphabet);
        const QList<int> b = edits < 0 ? randomSequence(rng, lengthB, alphabet) : edited(rng, a, edits, alphabet);
        QCOMPARE(lcsMatch(a, b), referenceLcsMatch(a, b));
        QCOMPARE(lcsMatch(b, a), referenceLcsMatch(b, a));
    }
}

void TestTextDiff::lcsMatchCharsMatchesPlainProcedure()
{
    QRandomGenerator rng(4711);
    for (int round = 0; round < 200; ++round) {
        const int alphabet = 1 + int(rng.bounded(6));
        QString a, b;
        QList<int> seqA, seqB;
        const int lengthA = int(rng.bounded(kMaxCharMatchedLine + 1));
        const int lengthB = int(rng.bounded(kMaxCharMatchedLine + 1));
        for (int k = 0; k < lengthA; ++k)
            a += QChar(char16_t(0x3b1 + rng.bounded(alphabet)));
        for (int k = 0; k < lengthB; ++k)
            b += QChar(char16_t(0x3b1 + rng.bounded(alphabet)));
        for (QChar ch : a)
            seqA.append(ch.unicode());
        for (QChar ch : b)
            seqB.append(ch.unicode());
        QCOMPARE(lcsMatchChars(a, b), referenceLcsMatch(seqA, seqB));
    }
}

void TestTextDiff::lcsRefusesOversizedTables()
{
    // 15812 * 15812 cells is just above the limit, 15811 * 15811 just below it.
    const QList<int> over(15812, 7);
    QVERIFY(lcsMatch(over, over).isEmpty());
    QList<int> below(15811, 7);
    const QList<QPair<int, int>> pairs = lcsMatch(below, below);
    QCOMPARE(pairs.size(), 15811);
    QCOMPARE(pairs.first(), qMakePair(0, 0));
    QCOMPARE(pairs.last(), qMakePair(15810, 15810));
    QVERIFY(lcsMatch({}, below).isEmpty());
}

void TestTextDiff::positionalPairingBeyondLineLimit()
{
    // 20001 lines: paired by position, so a line inserted at the top changes every later pair; an equal
    // pair at the same position stays equal, and identical stays false.
    const QString base = numberedLines(kMaxMatchedLines);
    const TextDiffResult shifted = computeTextDiff(base, QStringLiteral("inserted\n") + base);
    checkConsistent(shifted);
    QCOMPARE(shifted.rows.size(), kMaxMatchedLines + 1);
    QCOMPARE(shifted.changed, kMaxMatchedLines);
    QCOMPARE(shifted.added, 1);
    QCOMPARE(shifted.equal, 0);
    QCOMPARE(rowText(shifted.rows.at(1)), QStringLiteral("~ 2:2 line [1]|line [0]"));
    QCOMPARE(rowText(shifted.rows.last()), QStringLiteral("+ -1:20001 |line 19999"));

    const TextDiffResult tailOnly = computeTextDiff(base + QStringLiteral("\nextra"), base + QStringLiteral("\nother"));
    checkConsistent(tailOnly);
    QCOMPARE(tailOnly.equal, kMaxMatchedLines);
    QCOMPARE(tailOnly.changed, 1);
    QVERIFY(!tailOnly.identical);
    QCOMPARE(rowText(tailOnly.rows.last()), QStringLiteral("~ 20001:20001 e[xt]r[a]|[oth]er"));

    // 20000 lines against 20000 still take the line matching.
    const TextDiffResult matched
        = computeTextDiff(base, numberedLines(kMaxMatchedLines - 1) + QStringLiteral("\nlast"));
    checkConsistent(matched);
    QCOMPARE(matched.equal, kMaxMatchedLines - 1);
    QCOMPARE(matched.changed, 1);
}

void TestTextDiff::refusedMatchingKeepsEqualPairs()
{
    // 16000 * 16000 cells exceed the limit, so both texts form one stretch paired by position; equal
    // pairs stay equal rows and only the differing line is a changed row.
    QStringList a, b;
    for (int k = 0; k < 16000; ++k) {
        a << QStringLiteral("row %1").arg(k);
        b << (k == 8000 ? QStringLiteral("row x") : QStringLiteral("row %1").arg(k));
    }
    b << QStringLiteral("surplus");
    const TextDiffResult result = computeTextDiff(a.join(QLatin1Char('\n')), b.join(QLatin1Char('\n')));
    checkConsistent(result);
    QCOMPARE(result.rows.size(), 16001);
    QCOMPARE(result.equal, 15999);
    QCOMPARE(result.changed, 1);
    QCOMPARE(result.added, 1);
    QVERIFY(!result.identical);
    QCOMPARE(rowText(result.rows.at(8000)), QStringLiteral("~ 8001:8001 row [8000]|row [x]"));
    QCOMPARE(rowText(result.rows.at(7999)), QStringLiteral("= 8000:8000 row 7999|row 7999"));
    QCOMPARE(rowText(result.rows.last()), QStringLiteral("+ -1:16001 |surplus"));
}

void TestTextDiff::spansCoverOnlyDifferences()
{
    // Outside the spans both lines keep the same code units in the same order; a long line keeps only
    // its common prefix and suffix outside its one span.
    QRandomGenerator rng(99);
    for (int round = 0; round < 300; ++round) {
        const bool longLines = round % 3 == 0;
        const int base = longLines ? 380 + int(rng.bounded(60)) : int(rng.bounded(60));
        QString a, b;
        for (int k = 0; k < base; ++k)
            a += QLatin1Char(char('a' + rng.bounded(4)));
        b = a;
        for (int e = int(rng.bounded(5)); e >= 0; --e) {
            const int where = int(rng.bounded(int(b.size()) + 1));
            if (rng.bounded(2))
                b.insert(where, QLatin1Char(char('a' + rng.bounded(5))));
            else if (where < b.size())
                b.remove(where, 1);
        }
        if (a == b)
            continue;
        TextDiffRow row;
        row.kind = TextDiffRowKind::Changed;
        row.textA = a;
        row.textB = b;
        computeIntraLineSpans(row);
        TextDiffResult single;
        single.rows << row;
        single.changed = 1;
        checkConsistent(single);
        const auto outside = [](const QString &text, const TextDiffSpans &spans) {
            QString kept;
            int pos = 0;
            for (const auto &span : spans) {
                kept += text.mid(pos, span.first - pos);
                pos = span.second;
            }
            return kept + text.mid(pos);
        };
        QCOMPARE(outside(a, row.spansA), outside(b, row.spansB));
        if (a.size() > kMaxCharMatchedLine || b.size() > kMaxCharMatchedLine)
            QVERIFY(row.spansA.size() <= 1 && row.spansB.size() <= 1);
        else
            QCOMPARE(outside(a, row.spansA).size(), lcsMatchChars(a, b).size());
    }
}

void TestTextDiff::decodeForDiff_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xd0\xb4\xd0\xb0") << QStringLiteral("café да");
    QTest::newRow("zero byte") << QByteArray("caf\xc3\xa9\0x", 7) << QStringLiteral("cafÃ©") + QChar(0) + "x";
    QTest::newRow("invalid UTF-8") << QByteArray("a\xff\xfe") << QStringLiteral("aÿþ");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestTextDiff::decodeForDiff()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeTextForDiff(bytes), text);
}

QTEST_GUILESS_MAIN(TestTextDiff)
#include "tst_textdiff.moc"
