/*
 * Checks the line diff and its reports against plain reference procedures. computeTextDiff turns
 * two texts, or two TextDiffText sides built from file bytes, into rows of equal, changed, added
 * and removed lines. Each row carries 1-based line numbers and intra-line spans, and the result
 * also holds per-kind counts and an identical flag. buildUnifiedDiffText, buildUnifiedDiffUtf8 and
 * the piece-wise writeUnifiedDiffUtf8 must give the same report bytes. The
 * longest-common-subsequence routines are checked in every table variant. The switch to pairing
 * lines by position, once matching would exceed its memory budget, is pinned at its exact
 * boundary.
 */
#include "lcsreference.h"
#include "lineedits.h"
#include "sanitized.h"
#include "textdiffreference.h"

#include "textdiff.h"
#include "textdifftext.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

QString visible(const QString &text)
{
    QString out = text;
    // Shows a carriage return as "\r" so expected rows stay readable on one line.
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return out;
}

// A line with its spans drawn as brackets: "ab[c]d".
QString withSpans(const QString &text, const TextDiffSpans &spans)
{
    QString out;
    int pos = 0;
    // Spans are half-open pairs of code-unit indexes taken in order, so "abcd" with the span (2,
    // 3) reads "ab[c]d".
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
    // The kind's value indexes this string, so the characters =, ~, +, - must follow the kind
    // values from 0. A side the row lacks has line number -1, as in "+ -1:2".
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
    // Indexed by kind, which the check just below keeps within 0 to 3.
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
            // Picks the text belonging to the span list being walked, so each span is checked
            // against its own line.
            const int length = int((spans == &row.spansA ? row.textA : row.textB).size());
            int end = 0;
            for (const auto &span : *spans) {
                QVERIFY2(span.first < span.second, "empty span");
                // end is where the previous span stopped; a span may start there but not before
                // it.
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

bool sameRow(const TextDiffRow &x, const TextDiffRow &y)
{
    return x.kind == y.kind && x.textA == y.textA && x.textB == y.textB && x.spansA == y.spansA && x.spansB == y.spansB
        && x.lineA == y.lineA && x.lineB == y.lineB;
}

// The result's rows, counts, verdict and reports against the plain procedure's over the decoded texts.
void compareWithReference(const TextDiffResult &result, const QString &a, const QString &b)
{
    const QList<TextDiffRow> expected = referenceTextDiffRows(a, b);
    QCOMPARE(result.rows.size(), expected.size());
    qsizetype k = 0;
    bool allEqual = true;
    for (const TextDiffRow &row : result.rows) {
        const TextDiffRow &e = expected.at(k);
        QVERIFY2(sameRow(row, e),
            qPrintable(QStringLiteral("row %1: %2 instead of %3").arg(k).arg(rowText(row), rowText(e))));
        // The texts count as identical exactly when the reference has only equal rows.
        allEqual = allEqual && e.kind == TextDiffRowKind::Equal;
        ++k;
    }
    checkConsistent(result);
    QCOMPARE(result.identical, allEqual);
    // A label with a folder and a non-ASCII letter must come out as the same bytes in all three
    // report forms.
    const QByteArray report = referenceUnifiedDiffUtf8(expected, QStringLiteral("a/ä.txt"), QStringLiteral("B"));
    QCOMPARE(buildUnifiedDiffUtf8(result, QStringLiteral("a/ä.txt"), QStringLiteral("B")), report);
    QCOMPARE(buildUnifiedDiffText(result, QStringLiteral("a/ä.txt"), QStringLiteral("B")).toUtf8(), report);
    // In pieces of whole lines, however small or large a piece is asked to be.
    for (const qsizetype pieceBytes : { qsizetype(1), qsizetype(61), kReportPieceBytes }) {
        QByteArray joined;
        bool wholeLines = true;
        // Piece sizes of 1 and 61 bytes are smaller than most lines, yet every piece still ends on
        // a line feed, so a piece grows to at least one whole line. The callback returns true to
        // go on.
        QVERIFY(writeUnifiedDiffUtf8(
            result, QStringLiteral("a/ä.txt"), QStringLiteral("B"),
            [&](const QByteArray &piece) {
                wholeLines = wholeLines && piece.endsWith('\n');
                joined += piece;
                return true;
            },
            pieceBytes));
        QVERIFY(wholeLines);
        QCOMPARE(joined, report);
    }
}

// Lines of a seeded style, and a copy with scattered replaced, inserted and removed lines.
QPair<QString, QString> generatedPair(const QString &style, int count, int edits, quint32 seed)
{
    // Seeded, so each data row gives the same pair on every run.
    QRandomGenerator rng(seed);
    const auto line = [&](int k) {
        const QString n = QString::number(rng.bounded(100000));
        if (style == QLatin1String("crlf"))
            return QStringLiteral("  <v id=\"%1\" x=\"%2\"/>\r").arg(k).arg(n);
        if (style == QLatin1String("utf16"))
            return QStringLiteral("Строка %1 \U0001F600 знач=%2 \u00e9").arg(k).arg(n);
        // 0xD800 plus 0x400 is 0xDC00, so the line starts with a high or a low surrogate followed
        // by a space. It ends with a low surrogate after a space, so neither end forms a pair.
        if (style == QLatin1String("lone"))
            return QString(QChar(char16_t(0xD800 + rng.bounded(2) * 0x400))) + QStringLiteral(" %1 ").arg(n)
                + QChar(char16_t(0xDC00 + rng.bounded(16)));
        // 300 to 599 repeats of one of a, b or c, so many long lines share long runs.
        if (style == QLatin1String("long"))
            return QString(300 + int(rng.bounded(300)), QLatin1Char(char('a' + rng.bounded(3)))) + n;
        if (style == QLatin1String("spans")) // short lines that differ in many places once edited
            return QStringLiteral("%1 a b c d e f g h i j k l m n o p").arg(k);
        // Any other style name, such as "xml" below, gives tab-indented item lines.
        return QStringLiteral("\t\t<Item id=\"%1\">%2</Item>").arg(k).arg(n);
    };
    QStringList a;
    for (int k = 0; k < count; ++k)
        a << line(k);
    QStringList b = a;
    for (int e = 0; e < edits; ++e) {
        const int where = int(rng.bounded(int(b.size())));
        QString edited = line(where);
        // Each edit draws a fresh line for the position. crlf then drops its \r. long and utf16
        // replace the middle code unit with "Ж" and an emoji, which can leave half of a surrogate
        // pair beside them. spans turns every space of the current line into '_' and always passes
        // kind 0.
        if (style == QLatin1String("crlf"))
            edited.chop(1);
        else if (style == QLatin1String("long") || style == QLatin1String("utf16"))
            edited = b[where].left(b[where].size() / 2) + QStringLiteral("Ж\U0001F601")
                + b[where].mid(b[where].size() / 2 + 1);
        else if (style == QLatin1String("spans"))
            edited = b[where].replace(QLatin1Char(' '), QLatin1Char('_'));
        editLine(b, where, style == QLatin1String("spans") ? 0 : int(rng.bounded(3)), edited);
    }
    // Each of B's lines loses its \r with even odds, so CRLF and LF endings meet line by line.
    if (style == QLatin1String("crlf")) {
        for (QString &l : b)
            if (rng.bounded(2))
                l.remove(QLatin1Char('\r'));
    }
    return { a.join(QLatin1Char('\n')), b.join(QLatin1Char('\n')) };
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
        // where may equal the size. An insertion there appends, while a replacement or removal
        // there does nothing, so fewer than edits changes can land.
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

// 24000 lines repeating every 3000 against a copy behind 3000 new lines: beyond the matching budget, so paired by
// position, where the pairs after the new lines are equal rows again.
QPair<QStringList, QStringList> linesPairedByPosition()
{
    QStringList lines;
    for (int k = 0; k < 24000; ++k)
        lines << QStringLiteral("line %1").arg(k % 3000);
    QStringList shifted = lines.mid(0, 21000);
    for (int k = 0; k < 3000; ++k)
        shifted.prepend(QStringLiteral("new %1").arg(k));
    return { lines, shifted };
}

// Two different lines of eight UTF-16 code units with the same textDiffLineHash. After a line's first eight bytes
// the hash holds a state s(first half) and goes on from s ^ (second half), so a line whose first half leaves s' and
// whose second half is the other's ^ s ^ s' ends the same. Mirrors the hash's first step; the caller checks that the
// two lines do hash alike.
QPair<QString, QString> linesThatHashAlike()
{
    const auto state = [](quint64 firstHalf) {
        quint64 h = (0x9E3779B97F4A7C15ull ^ 16) ^ firstHalf;
        h *= 0xFF51AFD7ED558CCDull;
        return h ^ (h >> 32);
    };
    const auto line = [](quint64 first, quint64 second) {
        // Eight code units are sixteen bytes. The first half fills units 0 to 3 and the second
        // fills units 4 to 7, the same halves that are read from "abcdefgh" below.
        QString text(8, Qt::Uninitialized);
        std::memcpy(static_cast<void *>(text.data()), &first, 8);
        std::memcpy(static_cast<void *>(text.data() + 4), &second, 8);
        return text;
    };
    const QString one = QStringLiteral("abcdefgh");
    quint64 first = 0, second = 0;
    std::memcpy(&first, one.constData(), 8);
    std::memcpy(&second, one.constData() + 4, 8);
    // Starts above one's first half, so two differs from one there. Candidates holding a line feed
    // are passed over because they would split the line in a text.
    for (quint64 other = first + 1;; ++other) {
        const QString two = line(other, second ^ state(first) ^ state(other));
        if (!two.contains(QLatin1Char('\n')))
            return { one, two };
    }
}

} // namespace

class TestTextDiff : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void rowsMatchPlainProcedure_data();
    void rowsMatchPlainProcedure();
    void fileBytesMatchDecodedText_data();
    void fileBytesMatchDecodedText();
    void linesThatHashAlikeStayApart_data();
    void linesThatHashAlikeStayApart();
    void utf8ReportEqualsText();
    void reportPiecesStopAtAFailedWrite();
    void lcsMatchesPlainProcedure_data();
    void lcsMatchesPlainProcedure();
    void lcsMatchCharsMatchesPlainProcedure();
    void bitTableCarriesAcrossWords();
    void lcsCharsRefusesOversizedTables();
    void insertedLineInLongText();
    void matchingBudgetBoundary();
    void largeTextsMatchGnuDiff();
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

    // An empty text is one empty line, so two empty texts give one equal row. The report has no
    // hunk headers and writes every row, equal ones with a leading space.
    QTest::newRow("two empty texts") << QString() << QString() << QStringList { "= 1:1 |" } << true
                                     << QStringLiteral("--- A\n+++ B\n \n");
    // A final line feed ends an extra, empty line. "a\n" has the lines "a" and "", and the second
    // shows as a removed empty row.
    QTest::newRow("final line feed only in A")
        << QStringLiteral("a\n") << QStringLiteral("a") << QStringList { "= 1:1 a|a", "- 2:-1 |" } << false
        << QStringLiteral("--- A\n+++ B\n a\n-\n");
    QTest::newRow("final line feed only in B")
        << QStringLiteral("a") << QStringLiteral("a\n") << QStringList { "= 1:1 a|a", "+ -1:2 |" } << false
        << QStringLiteral("--- A\n+++ B\n a\n+\n");
    // The carriage return stays part of the line, so CRLF against LF pairs every line as changed,
    // with the \r as A's span. The report writes the \r as it is.
    QTest::newRow("CRLF against LF") << QStringLiteral("abc\r\ndef\r\n") << QStringLiteral("abc\ndef\n")
                                     << QStringList { "~ 1:1 abc[\\r]|abc", "~ 2:2 def[\\r]|def", "= 3:3 |" } << false
                                     << QStringLiteral("--- A\n+++ B\n-abc\r\n+abc\n-def\r\n+def\n \n");
    // Only one of x and y can stay equal; here y is added before x and removed after it.
    QTest::newRow("swapped lines") << QStringLiteral("x\ny") << QStringLiteral("y\nx")
                                   << QStringList { "+ -1:1 |y", "= 1:2 x|x", "- 2:-1 y|" } << false
                                   << QStringLiteral("--- A\n+++ B\n+y\n x\n-y\n");
    QTest::newRow("identical texts") << QStringLiteral("one\ntwo\n") << QStringLiteral("one\ntwo\n")
                                     << QStringList { "= 1:1 one|one", "= 2:2 two|two", "= 3:3 |" } << true
                                     << QStringLiteral("--- A\n+++ B\n one\n two\n \n");
    // Between "keep" and "end", A has two lines and B has one. "old one" pairs with "new one" as a
    // changed row, with spans on the differing words, and "old two" is left as removed.
    QTest::newRow("changed, removed and added in one stretch")
        << QStringLiteral("keep\nold one\nold two\nend") << QStringLiteral("keep\nnew one\nend\nextra")
        << QStringList { "= 1:1 keep|keep", "~ 2:2 [old] one|[new] one", "- 3:-1 old two|", "= 4:3 end|end",
               "+ -1:4 |extra" }
        << false << QStringLiteral("--- A\n+++ B\n keep\n-old one\n+new one\n-old two\n end\n+extra\n");
    const QString left(200, QLatin1Char('a')), right(200, QLatin1Char('b'));
    // A line of 401 code units still gets spans only on the differing middle, X against YZ.
    QTest::newRow("401-code-unit lines") << left + QLatin1Char('X') + right << left + QLatin1String("YZ") + right
                                         << QStringList { QStringLiteral("~ 1:1 %1[X]%2|%1[YZ]%2").arg(left, right) }
                                         << false << QStringLiteral("--- A\n+++ B\n-%1X%2\n+%1YZ%2\n").arg(left, right);
    // A side whose text lies wholly in the other gets no span, since spans are never empty. Only
    // A's last 50 q's are marked.
    QTest::newRow("long line against its prefix")
        << QString(500, QLatin1Char('q')) << QString(450, QLatin1Char('q'))
        << QStringList { QStringLiteral("~ 1:1 %1[%2]|%1")
                             .arg(QString(450, QLatin1Char('q')), QString(50, QLatin1Char('q'))) }
        << false
        << QStringLiteral("--- A\n+++ B\n-%1\n+%2\n")
               .arg(QString(500, QLatin1Char('q')), QString(450, QLatin1Char('q')));
    // Two one-line texts pair as a changed row even when B's line is empty.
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
    QCOMPARE(buildUnifiedDiffUtf8(result, QStringLiteral("A"), QStringLiteral("B")), report.toUtf8());
}

void TestTextDiff::rowsMatchPlainProcedure_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");

    const auto add = [](const char *name, const QPair<QString, QString> &pair) {
        QTest::newRow(name) << pair.first << pair.second;
    };
    add("CRLF against LF", generatedPair(QStringLiteral("crlf"), 3000, 40, 1));
    add("UTF-16 beyond one code unit", generatedPair(QStringLiteral("utf16"), 2000, 30, 2));
    add("lone surrogates", generatedPair(QStringLiteral("lone"), 2000, 30, 3));
    add("long lines", generatedPair(QStringLiteral("long"), 800, 25, 4));
    add("spans beyond 5000 selections", generatedPair(QStringLiteral("spans"), 3000, 700, 5));
    add("export-like lines", generatedPair(QStringLiteral("xml"), 30000, 100, 6));
    const auto same = generatedPair(QStringLiteral("xml"), 500, 0, 7);
    add("identical", same);
    // An empty text is still one empty line, so this compares 500 lines against one.
    add("text against nothing", { same.first, QString() });
    add("nothing against text", { QString(), same.first });
    const auto [lines, shifted] = linesPairedByPosition();
    add("paired by position", { lines.join(QLatin1Char('\n')), shifted.join(QLatin1Char('\n')) });
}

void TestTextDiff::rowsMatchPlainProcedure()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    compareWithReference(computeTextDiff(a, b), a, b);
}

void TestTextDiff::fileBytesMatchDecodedText_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");

    QTest::newRow("byte order mark at the start") << QByteArray("\xEF\xBB\xBFone\ntwo\n") << QByteArray("one\ntwo\n");
    QTest::newRow("byte order marks inside")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx\n\xEF\xBB\xBFy\n\xEF\xBB\xBF") << QByteArray("\xEF\xBB\xBFx\ny\n");
    // \xe9 before \r is not valid UTF-8, so A reads as Latin-1. It then gives the same "café" that
    // B's two-byte UTF-8 gives.
    QTest::newRow("Latin-1 against UTF-8 of the same text")
        << QByteArray("caf\xe9\r\nx") << QByteArray("caf\xc3\xa9\r\nx");
    QTest::newRow("Latin-1 against UTF-8")
        << QByteArray("caf\xe9 \xff\ny\n") << QByteArray("caf\xc3\xa9 \xc3\xbf\nz\n");
    // 0x80 is the lowest byte that is not ASCII (the euro sign in Windows-1252).
    QTest::newRow("Latin-1 whose only high byte is 0x80")
        << QByteArray("price 5\x80") << QByteArray("price 5\x80\ncaf\xe9");
    // A zero byte sends even valid UTF-8 to Latin-1, as decodeForDiff_data shows. A's "\xc3\xa9"
    // reads as two characters, while B's \xe9 reads as one.
    QTest::newRow("zero bytes") << QByteArray("a\0b\n\xc3\xa9\nc", 9) << QByteArray("a\0b\n\xe9\nc", 8);
    QTest::newRow("replacement character written out")
        << QByteArray("\xEF\xBF\xBD ok\nx") << QByteArray("\xEF\xBF\xBD ok\ny");
    QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80\nx") << QByteArray("x");
    QTest::newRow("sequence cut by a line feed") << QByteArray("ab\xC3\ncd") << QByteArray("ab\ncd");
    QTest::newRow("four-byte characters")
        << QByteArray("\xF0\x9F\x98\x80 smile \xD0\xB4\nx") << QByteArray("\xF0\x9F\x98\x81 smile \xD0\xB4\nx");
    QTest::newRow("long line of two-byte characters")
        << QByteArray("\xD0\xB4").repeated(300) + "a" + QByteArray("\xD0\xB4").repeated(200)
        << QByteArray("\xD0\xB4").repeated(300) + "\xF0\x9F\x98\x80" + QByteArray("\xD0\xB4").repeated(200);
    QTest::newRow("two empty files") << QByteArray() << QByteArray();
    QTest::newRow("empty against a line feed") << QByteArray() << QByteArray("\n");
    const auto crlf = generatedPair(QStringLiteral("crlf"), 3000, 40, 8);
    QTest::newRow("CRLF against LF, generated") << crlf.first.toUtf8() << crlf.second.toUtf8();
    const auto wide = generatedPair(QStringLiteral("utf16"), 2000, 30, 9);
    QTest::newRow("UTF-8 beyond one byte, generated") << wide.first.toUtf8() << wide.second.toUtf8();
    // 70000 random bytes with one bit flipped at offset 35000. Line breaks fall wherever a random
    // 0x0A lands.
    QByteArray binary(70000, '\0');
    QRandomGenerator rng(10);
    for (char &c : binary)
        c = char(rng.bounded(256));
    QByteArray binaryEdited = binary;
    binaryEdited[35000] = char(binaryEdited[35000] ^ 0x40);
    QTest::newRow("binary bytes") << binary << binaryEdited;
}

// A file's bytes kept as they are read and decoded only line by line give the text, the rows and the report of the
// whole file decoded at once.
void TestTextDiff::fileBytesMatchDecodedText()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    const QString textA = referenceDecodeText(a);
    const QString textB = referenceDecodeText(b);
    const auto sideA = TextDiffText::fromFileBytes(a);
    const auto sideB = TextDiffText::fromFileBytes(b);
    // Each side must split into exactly the lines of its decoded text, with lineLength matching
    // each line, before the two sides are diffed.
    for (const auto &[side, text] : { std::pair { sideA, textA }, std::pair { sideB, textB } }) {
        QCOMPARE(side->text(), text);
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(side->lineCount(), lines.size());
        for (qsizetype k = 0; k < lines.size(); ++k) {
            QCOMPARE(side->line(k), lines[k]);
            QCOMPARE(side->lineLength(k), lines[k].size());
        }
        QCOMPARE(side->isEmpty(), text.isEmpty());
    }
    compareWithReference(computeTextDiff(sideA, sideB), textA, textB);
}

void TestTextDiff::linesThatHashAlikeStayApart_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");

    const auto [one, two] = linesThatHashAlike();
    // The hash is taken over 16 bytes, the eight code units of each line, and must agree for the
    // pair to serve its purpose.
    QCOMPARE(textDiffLineHash(QByteArrayView(reinterpret_cast<const char *>(one.constData()), 16)),
        textDiffLineHash(QByteArrayView(reinterpret_cast<const char *>(two.constData()), 16)));
    QVERIFY(one != two);
    // A has one twice, and B has two where A's first one is. A diff that trusted the hash alone
    // would call that pair equal.
    QTest::newRow("matched") << QStringLiteral("x\n%1\ny\n%2\nz").arg(one, one)
                             << QStringLiteral("x\n%1\ny\nw\n%2\nz").arg(two, one);
    // Beyond the matching budget, paired by position: the pair that hashes alike is still a changed row.
    auto [lines, shifted] = linesPairedByPosition();
    // Index 10000 lies past the 3000 new lines, where the position pairs would otherwise be equal
    // rows.
    lines[10000] = one;
    shifted[10000] = two;
    QTest::newRow("paired by position") << lines.join(QLatin1Char('\n')) << shifted.join(QLatin1Char('\n'));
}

// Lines are told apart by their code units, not by their hash alone.
void TestTextDiff::linesThatHashAlikeStayApart()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    compareWithReference(computeTextDiff(a, b), a, b);
}

// The UTF-8 report is encoded in pieces: over several pieces, with multi-byte characters, surrogate pairs and a
// lone surrogate on every side of a piece's end, it holds the bytes of the whole text encoded at once.
void TestTextDiff::utf8ReportEqualsText()
{
    QStringList linesA;
    QStringList linesB;
    const QString pieces[] = { QStringLiteral("plain <item id=\"%1\"/>"), QStringLiteral("Кириллица %1"),
        QStringLiteral("pair \U0001F600 %1 \U0001F600"), QString(QChar(0xD83D)) + QStringLiteral(" lone %1") };
    // Every 997th line gets a suffix and an added line follows every 1499th, so changes spread
    // over the whole report. The four line patterns take turns line by line.
    for (int i = 0; i < 150000; ++i) {
        const QString line = pieces[i % 4].arg(i);
        linesA << line;
        linesB << (i % 997 == 0 ? line + QStringLiteral(" changed") : line);
        if (i % 1499 == 0)
            linesB << QStringLiteral("added %1").arg(i);
    }
    const TextDiffResult result = computeTextDiff(linesA.join(QLatin1Char('\n')), linesB.join(QLatin1Char('\n')));
    const QString labelA = QStringLiteral("a.xml");
    const QString labelB = QStringLiteral("b.xml");
    const QString text = buildUnifiedDiffText(result, labelA, labelB);
    QVERIFY(text.size() > 2 * (1 << 20));
    const QByteArray whole = text.toUtf8();
    QCOMPARE(buildUnifiedDiffUtf8(result, labelA, labelB), whole);
}

void TestTextDiff::reportPiecesStopAtAFailedWrite()
{
    const TextDiffResult result = computeTextDiff(numberedLines(100), numberedLines(90));
    int pieces = 0;
    // The callback accepts the first piece and refuses the second. The writer must then return
    // false and ask for no further piece, which leaves the count at 2. Ten-byte pieces over a
    // report of 100 against 90 lines give far more than two pieces.
    QVERIFY(!writeUnifiedDiffUtf8(
        result, QStringLiteral("A"), QStringLiteral("B"), [&pieces](const QByteArray &) { return ++pieces < 2; }, 10));
    QCOMPARE(pieces, 2);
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
    // For edited copies lengthB goes unused, since B is built from A.
    QTest::newRow("edited copy") << 2000 << 0 << 50 << 40;
    QTest::newRow("edited copy, few symbols") << 1200 << 0 << 3 << 60;
    QTest::newRow("edited copy, unique lines") << 3000 << 0 << 1000000 << 25;
    QTest::newRow("A empty") << 0 << 40 << 3 << -1;
    QTest::newRow("B empty") << 40 << 0 << 3 << -1;
    QTest::newRow("one element each") << 1 << 1 << 2 << -1;
    QTest::newRow("one element against its copy") << 1 << 0 << 2 << 1;
    QTest::newRow("A one longer") << 501 << 500 << 2 << -1;
    QTest::newRow("B one longer") << 500 << 501 << 2 << -1;
    QTest::newRow("short against long, few symbols") << 30 << 2500 << 2 << -1;
    QTest::newRow("long against short, many symbols") << 2500 << 17 << 40 << -1;
    QTest::newRow("edited copy, one symbol") << 900 << 0 << 1 << 80;
    QTest::newRow("heavily edited copy") << 1000 << 0 << 20 << 700;
}

void TestTextDiff::lcsMatchesPlainProcedure()
{
    QFETCH(int, lengthA);
    QFETCH(int, lengthB);
    QFETCH(int, alphabet);
    QFETCH(int, edits);

    // Seeded from the row's numbers, so each row sees its own fixed sequences.
    QRandomGenerator rng(quint32(lengthA * 7919 + lengthB * 31 + alphabet));
    for (int round = 0; round < 8; ++round) {
        const QList<int> a = randomSequence(rng, lengthA, alphabet);
        const QList<int> b = edits < 0 ? randomSequence(rng, lengthB, alphabet) : edited(rng, a, edits, alphabet);
        const QList<QPair<int, int>> expected = referenceLcsMatch(a, b);
        // The match must be the reference's exact pairs, not merely as many. Among equally long
        // matches the same one is chosen, whichever table is used and in both argument orders.
        QCOMPARE(lcsMatch(a, b), expected);
        QCOMPARE(lcsMatchUsing(a, b, LcsTable::EditFronts), expected);
        QCOMPARE(lcsMatchUsing(a, b, LcsTable::CellBits), expected);
        const QList<QPair<int, int>> swapped = referenceLcsMatch(b, a);
        QCOMPARE(lcsMatch(b, a), swapped);
        QCOMPARE(lcsMatchUsing(b, a, LcsTable::EditFronts), swapped);
        QCOMPARE(lcsMatchUsing(b, a, LcsTable::CellBits), swapped);
    }
}

void TestTextDiff::lcsMatchCharsMatchesPlainProcedure()
{
    QRandomGenerator rng(4711);
    for (int round = 0; round < 200; ++round) {
        const int alphabet = 1 + int(rng.bounded(6));
        QString a, b;
        QList<int> seqA, seqB;
        // Lengths run up to kMaxCharMatchedLine, with letters from U+03B1 over an alphabet of 1 to
        // 6, so the lines hold many ties.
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

// A long sequence against a short one whose add carries from the first word of a column into the third: the
// carry must reach it, for line pairs and for the spans of a changed line alike.
void TestTextDiff::bitTableCarriesAcrossWords()
{
    QList<int> a;
    for (int k = 0; k < 192; ++k)
        a.append(0x400 + k);
    // 192 values fill three 64-bit words, and only a[20], a[37] and a[155] can match anything in
    // B. The longest common subsequence therefore has length 1. It is either '1' at a[20] or a[37]
    // against b[2], or '0' at a[155] against b[0], and the reference picks (20, 2).
    a[20] = a[37] = '1';
    a[155] = '0';
    const QList<int> b { '0', '2', '1', '2' };
    QCOMPARE(referenceLcsMatch(a, b), (QList<QPair<int, int>> { { 20, 2 } }));
    QCOMPARE(lcsMatchUsing(a, b, LcsTable::CellBits), referenceLcsMatch(a, b));
    QCOMPARE(lcsMatchUsing(b, a, LcsTable::CellBits), referenceLcsMatch(b, a));

    TextDiffRow row;
    row.kind = TextDiffRowKind::Changed;
    for (int v : a)
        row.textA += QChar(char16_t(v));
    row.textB = QStringLiteral("0212");
    computeIntraLineSpans(row);
    // Every code unit but the matched one is marked: A from 0 to 20 and from 21 to 192, and B all
    // but index 2.
    QCOMPARE(row.spansA, (TextDiffSpans { { 0, 20 }, { 21, 192 } }));
    QCOMPARE(row.spansB, (TextDiffSpans { { 0, 2 }, { 3, 4 } }));
}

void TestTextDiff::lcsCharsRefusesOversizedTables()
{
    // 15812 * 15812 cells is just above the limit, 15811 * 15811 just below it.
    const QString over(15812, QLatin1Char('x'));
    // 15812 squared is 250,019,344 cells and 15811 squared is 249,987,721. An oversized table
    // gives an empty list.
    QVERIFY(lcsMatchChars(over, over).isEmpty());
    const QString below(15811, QLatin1Char('x'));
    const QList<QPair<int, int>> pairs = lcsMatchChars(below, below);
    // Identical strings below the limit match every index to itself, 0 to 15810.
    QCOMPARE(pairs.size(), 15811);
    QCOMPARE(pairs.first(), qMakePair(0, 0));
    QCOMPARE(pairs.last(), qMakePair(15810, 15810));
    // An empty side gives no pairs.
    QVERIFY(lcsMatchChars(QString(), below).isEmpty());
}

void TestTextDiff::insertedLineInLongText()
{
    // Long texts are matched, not paired by position: one inserted line near the top is one added row.
    const QString base = numberedLines(20001);
    const TextDiffResult shifted = computeTextDiff(base, QStringLiteral("line 0\nline 1\ninserted\n") + base.mid(14));
    checkConsistent(shifted);
    QCOMPARE(shifted.rows.size(), 20002);
    QCOMPARE(shifted.added, 1);
    QCOMPARE(shifted.equal, 20001);
    QCOMPARE(shifted.changed + shifted.removed, 0);
    QCOMPARE(rowText(shifted.rows.at(2)), QStringLiteral("+ -1:3 |inserted"));
    QCOMPARE(rowText(shifted.rows.at(3)), QStringLiteral("= 3:4 line 2|line 2"));
    // A has 20001 lines, so its last line is number 20001 and B's is 20002.
    QCOMPARE(rowText(shifted.rows.last()), QStringLiteral("= 20001:20002 line 20000|line 20000"));

    // 16000 lines each, one line differs: the differing pair is one changed row among equal ones.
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
    QCOMPARE(rowText(result.rows.at(8000)), QStringLiteral("~ 8001:8001 row [8000]|row [x]"));
    QCOMPARE(rowText(result.rows.last()), QStringLiteral("+ -1:16001 |surplus"));
}

void TestTextDiff::matchingBudgetBoundary()
{
    // B is A with `inserted` new lines at the top and as many of A's lines dropped before its last one,
    // so the two texts are 2 * `inserted` insertions and deletions apart (D). Both have 24000 lines, too
    // many for a table of one bit per cell within the budget, so the matching needs the furthest point of
    // each diagonal for every distance up to D + 1: (D + 2)(D + 3) / 2 ints. Just inside the budget the
    // texts are matched; one more insertion and they are paired by position, where only the last lines
    // are equal.
    const qint64 budget = 64 * 1024 * 1024;
    const int lines = 24000;
    // A bit per cell would take 375 words of 8 bytes per line over 24000 lines, which is
    // 72,000,000 bytes.
    QVERIFY(qint64((lines + 63) / 64) * 8 * lines > budget);
    int inside = 0;
    // The test for i is the size needed for i + 1 insertions, D = 2i + 2, so the loop stops at the
    // first count that no longer fits. The budget holds 16,777,216 ints. 2895 insertions need 5792
    // × 5793 / 2 = 16,776,528 ints, and 2896 need 16,788,115, so inside ends at 2895.
    while (qint64(2 * inside + 4) * (2 * inside + 5) / 2 * qint64(sizeof(int)) <= budget)
        ++inside;
    QStringList a;
    for (int k = 0; k < lines; ++k)
        a << QStringLiteral("line %1").arg(k);
    const auto shifted = [&](int inserted) {
        QStringList b;
        for (int k = 0; k < inserted; ++k)
            b << QStringLiteral("new %1").arg(k);
        // B keeps 24000 lines: inserted new lines, then A's first 24000 - inserted - 1 lines, then
        // A's last line.
        b << a.mid(0, lines - inserted - 1) << a.last();
        return b.join(QLatin1Char('\n'));
    };
    const QString textA = a.join(QLatin1Char('\n'));

    const TextDiffResult matched = computeTextDiff(textA, shifted(inside));
    checkConsistent(matched);
    QCOMPARE(matched.added, inside);
    QCOMPARE(matched.removed, inside);
    QCOMPARE(matched.equal, lines - inside);
    QCOMPARE(matched.changed, 0);
    QCOMPARE(rowText(matched.rows.at(inside)), QStringLiteral("= 1:%1 line 0|line 0").arg(inside + 1));

    const TextDiffResult paired = computeTextDiff(textA, shifted(inside + 1));
    checkConsistent(paired);
    QCOMPARE(paired.rows.size(), lines);
    QCOMPARE(paired.changed, lines - 1);
    QCOMPARE(paired.equal, 1);
    QCOMPARE(rowText(paired.rows.at(0)), QStringLiteral("~ 1:1 [li]ne 0|ne[w] 0"));
    QCOMPARE(rowText(paired.rows.last()), QStringLiteral("= %1:%1 line %2|line %2").arg(lines).arg(lines - 1));
}

void TestTextDiff::largeTextsMatchGnuDiff()
{
    // 100,000 lines, a third of them from a handful of repeated lines, with scattered edits: the number of
    // lines the matching keeps equals the common lines of GNU diff's minimal script on the same files.
#ifdef THREAD_SANITIZED_BUILD
    // The checker's runtime of this compiler aborts in a child forked from a process with threads.
    QSKIP("GNU diff runs in a child process, which the thread checker does not survive");
#endif
    const QString diff = QStandardPaths::findExecutable(QStringLiteral("diff"));
#ifdef Q_OS_WIN
    // Windows comes without it; the builds for other systems install it with the build tools.
    if (diff.isEmpty())
        QSKIP("GNU diff (diffutils) is not installed here");
#endif
    QVERIFY2(!diff.isEmpty(), "GNU diff (diffutils) is needed by this test");
    QRandomGenerator rng(31337);
    static const char *const repeated[] = { "</item>", "{", "}", "", "  <value/>" };
    for (int round = 0; round < 2; ++round) {
        QStringList a;
        for (int k = 0; k < 100000; ++k) {
            // About a third of the lines come from five repeated ones, which makes many ties.
            if (rng.bounded(3) == 0)
                a << QLatin1String(repeated[rng.bounded(int(std::size(repeated)))]);
            else
                a << QStringLiteral("<item id=\"%1\">").arg(rng.bounded(60000));
        }
        QStringList b = a;
        // 150 edits in the first round and 750 in the second.
        for (int e = 0; e < 150 + round * 600; ++e) {
            const int where = int(rng.bounded(int(b.size())));
            const QString line = rng.bounded(2) ? QLatin1String(repeated[rng.bounded(int(std::size(repeated)))])
                                                : QStringLiteral("<edit %1>").arg(e);
            const int kind = int(rng.bounded(3));
            editLine(b, where, kind, line);
        }
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const auto &[name, lines] : { std::pair { "a.txt", a }, std::pair { "b.txt", b } }) {
            QFile file(dir.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each file ends with a line feed, so diff reads exactly a.size() lines. That is also
            // the count of the joined text without its final line feed.
            file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        QProcess process;
        process.start(diff,
            { QStringLiteral("--minimal"), dir.filePath(QStringLiteral("a.txt")),
                dir.filePath(QStringLiteral("b.txt")) });
        QVERIFY(process.waitForFinished(60000));
        int onlyInA = 0;
        // In diff's default output each line found only in A starts with "< ". A's remaining lines
        // are the common ones, which the matching must equal.
        for (const QByteArray &line : process.readAllStandardOutput().split('\n'))
            onlyInA += line.startsWith("< ") ? 1 : 0;

        const TextDiffResult result = computeTextDiff(a.join(QLatin1Char('\n')), b.join(QLatin1Char('\n')));
        checkConsistent(result);
        QCOMPARE(result.equal, int(a.size()) - onlyInA);
    }
}

void TestTextDiff::spansCoverOnlyDifferences()
{
    // Outside the spans both lines keep the same code units in the same order; a long line keeps only
    // its common prefix and suffix outside its one span.
    QRandomGenerator rng(99);
    for (int round = 0; round < 300; ++round) {
        const bool longLines = round % 3 == 0;
        // Every third round the lines are 380 to 439 code units long; the others are below 60.
        const int base = longLines ? 380 + int(rng.bounded(60)) : int(rng.bounded(60));
        QString a, b;
        for (int k = 0; k < base; ++k)
            a += QLatin1Char(char('a' + rng.bounded(4)));
        b = a;
        // Up to five edits, and an inserted letter may be 'e', which A never holds.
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
        // For short lines, the text kept outside the spans is as long as lcsMatchChars' match, so
        // it is a longest common subsequence and the spans are as small as they can be.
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
    // The two bytes of é become the two characters "Ã©", and the zero byte stays a character of
    // its own.
    QTest::newRow("zero byte") << QByteArray("caf\xc3\xa9\0x", 7) << QStringLiteral("cafÃ©") + QChar(0) + "x";
    // Invalid UTF-8 reads as Latin-1, each byte becoming one character.
    QTest::newRow("invalid UTF-8") << QByteArray("a\xff\xfe") << QStringLiteral("aÿþ");
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestTextDiff::decodeForDiff()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(TextDiffText::fromFileBytes(bytes)->text(), text);
}

QTEST_GUILESS_MAIN(TestTextDiff)
#include "tst_textdiff.moc"
