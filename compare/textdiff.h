#pragma once

// Line-by-line comparison of two texts with the differing character ranges of changed lines.
// Pure functions without shared state: the analysis thread and the GUI thread call them alike.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

// Row kinds as plain ints (TextDiffRow::kind is an int), scoped so the short names stay local.
struct TextDiffRowKind
{
    enum : int {
        Equal = 0,
        Changed = 1,
        Added = 2,
        Removed = 3,
    };
};

using TextDiffSpans = QList<QPair<int, int>>; // half-open ranges of UTF-16 code units, ascending, disjoint

struct TextDiffRow
{
    int kind = TextDiffRowKind::Equal;
    QString textA; // empty in an added row
    QString textB; // empty in a removed row
    TextDiffSpans spansA; // filled only in changed rows
    TextDiffSpans spansB;
    int lineA = -1; // 1-based; -1 where the row has no line of that side
    int lineB = -1;
};

struct TextDiffResult
{
    QList<TextDiffRow> rows;
    int added = 0; // the four counts equal the numbers of rows of each kind
    int removed = 0;
    int changed = 0;
    int equal = 0;
    bool identical = false;
};

Q_DECLARE_METATYPE(TextDiffResult)

// Working memory the exact line matching may take for its table. Texts whose matching would need more
// are paired line by line at the same positions instead (equal pairs stay equal rows).
inline constexpr qint64 kLineMatchBudget = 64 * 1024 * 1024;
// A longest common subsequence of more code units than this product is not computed (no pairs).
inline constexpr qint64 kMaxLcsCells = 250000000;
// Lines longer than this get a single span between the common prefix and suffix.
inline constexpr int kMaxCharMatchedLine = 400;

TextDiffResult computeTextDiff(const QString &a, const QString &b);

// Matched line pairs (index in A, index in B), ascending in both.
QList<QPair<int, int>> internLines(const QStringList &linesA, const QStringList &linesB);

// Longest common subsequence pairs (index in A, index in B), ascending. The longer sequence
// (A on equal lengths) runs along the rows, and the walk back from the end prefers skipping a row
// element on a tie. Empty when either is empty or when the table the matching needs would exceed
// kLineMatchBudget.
QList<QPair<int, int>> lcsMatch(const QList<int> &seqA, const QList<int> &seqB);

// The two tables the matching can walk back on: the furthest point of every diagonal for every edit
// distance up to the far corner's plus one (small when the sequences are alike), or one bit per cell
// (small when they are short). Both give the same pairs; lcsMatch takes the smaller one that fits the
// budget. Naming one forces it (empty when it does not fit).
enum class LcsTable {
    Smaller,
    EditFronts,
    CellBits,
};
QList<QPair<int, int>> lcsMatchUsing(const QList<int> &seqA, const QList<int> &seqB, LcsTable table);

// The same pairs over UTF-16 code units; empty beyond kMaxLcsCells cells.
QList<QPair<int, int>> lcsMatchChars(const QString &seqA, const QString &seqB);

void computeIntraLineSpans(TextDiffRow &row);

// Unified-style listing of both texts: " " equal, "-"/"+" per side, no hunk headers.
QString buildUnifiedDiffText(const TextDiffResult &result, const QString &labelA, const QString &labelB);
// The same text encoded as UTF-8, made without a UTF-16 copy of the whole report.
QByteArray buildUnifiedDiffUtf8(const TextDiffResult &result, const QString &labelA, const QString &labelB);

// Bytes to text as the text comparison reads files: UTF-8, or Latin-1 when the bytes hold a zero
// byte or anything that does not decode as UTF-8.
QString decodeTextForDiff(const QByteArray &bytes);
