#pragma once

// Line-by-line comparison of two texts with the differing character ranges of changed lines.
// Pure functions without shared state: the analysis thread and the GUI thread call them alike.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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

class TextDiffText;

// The rows of one result. A computed result keeps its rows as stretches of consecutive lines over the two texts,
// so they cost little beside the texts themselves; a row's texts, and a changed row's spans, are made when the
// row is asked for. A result made by hand keeps the rows it is given. A value: copies share the rows.
class TextDiffRows
{
public:
    // Consecutive rows of one kind whose lines follow each other on both sides.
    struct Stretch
    {
        qsizetype firstRow = 0;
        qsizetype count = 0;
        int kind = TextDiffRowKind::Equal;
        int lineA = -1; // the first row's numbers; -1 where the rows have no line of that side
        int lineB = -1;
    };

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    // Row i with its texts and, in a changed row, its spans.
    TextDiffRow at(qsizetype i) const;
    TextDiffRow first() const { return at(0); }
    TextDiffRow last() const { return at(size() - 1); }

    qsizetype stretchCount() const;
    Stretch stretch(qsizetype k) const;
    // The stretch that holds row i.
    qsizetype stretchOf(qsizetype i) const;
    // Row `offset` of stretch k: its texts and lengths in UTF-16 code units, without making the row.
    QString textA(qsizetype k, qsizetype offset) const;
    QString textB(qsizetype k, qsizetype offset) const;
    qsizetype lengthA(qsizetype k, qsizetype offset) const;
    qsizetype lengthB(qsizetype k, qsizetype offset) const;

    // For results made by hand: appends a row as it is (a computed list first becomes one of given rows).
    void append(const TextDiffRow &row);
    TextDiffRows &operator<<(const TextDiffRow &row)
    {
        append(row);
        return *this;
    }
    // Whether no other copy shares these rows.
    bool isDetached() const;

    class const_iterator
    {
    public:
        using value_type = TextDiffRow;
        using difference_type = qsizetype;
        const_iterator(const TextDiffRows *rows, qsizetype i)
            : rows(rows)
            , i(i)
        { }
        TextDiffRow operator*() const { return rows->at(i); }
        const_iterator &operator++()
        {
            ++i;
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return i != other.i; }
        bool operator==(const const_iterator &other) const { return i == other.i; }

    private:
        const TextDiffRows *rows;
        qsizetype i;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    // The stored form, known to the engine's own file only.
    struct Data;
    explicit TextDiffRows(std::shared_ptr<const Data> data = {});
    const Data *data() const { return d.get(); }

private:
    std::shared_ptr<const Data> d;
};

struct TextDiffResult
{
    TextDiffRows rows;
    int added = 0; // the four counts equal the numbers of rows of each kind
    int removed = 0;
    int changed = 0;
    int equal = 0;
    bool identical = false;
    // The two compared texts; null in a result made by hand.
    std::shared_ptr<const TextDiffText> textA;
    std::shared_ptr<const TextDiffText> textB;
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
// The same over two texts held as their lines (a text given as a string against one read as bytes is compared
// as two strings).
TextDiffResult computeTextDiff(std::shared_ptr<const TextDiffText> a, std::shared_ptr<const TextDiffText> b);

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
// How much of the report writeUnifiedDiffUtf8 makes before handing it on.
inline constexpr qsizetype kReportPieceBytes = 4 << 20;
// The same bytes handed to write in order, in pieces of whole lines of about pieceBytes each (a longer line is a
// piece of its own), so the whole report is never held at once. False, and no further piece, once write is false.
bool writeUnifiedDiffUtf8(const TextDiffResult &result, const QString &labelA, const QString &labelB,
    const std::function<bool(const QByteArray &piece)> &write, qsizetype pieceBytes = kReportPieceBytes);
