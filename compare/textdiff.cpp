#include "textdiff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Pairs = QList<QPair<int, int>>;
// Matched (row index, column index) pairs from the far corner backwards, as the walk finds them.
using ReversedPairs = std::vector<std::pair<qsizetype, qsizetype>>;

// The two sequences with the longer one (the first on a tie) along the rows.
struct Oriented
{
    const int *r;
    qsizetype n;
    const int *c;
    qsizetype m;
    bool rowsAreA;
};

Oriented orient(const int *a, qsizetype na, const int *b, qsizetype nb)
{
    if (na >= nb)
        return { a, na, b, nb, true };
    return { b, nb, a, na, false };
}

Pairs toPairs(const ReversedPairs &reversed, bool rowsAreA)
{
    Pairs result;
    result.reserve(qsizetype(reversed.size()));
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) {
        if (rowsAreA)
            result.append({ int(it->first), int(it->second) });
        else
            result.append({ int(it->second), int(it->first) });
    }
    return result;
}

qint64 cellBitsBytes(qsizetype n, qsizetype m)
{
    return qint64((n + 63) / 64) * qint64(m) * qint64(sizeof(quint64));
}

// The direction-table walk back over one bit per cell: the step of the LCS length down each column,
// filled 64 rows per machine word, so the walk reads the two neighbours' lengths as prefix popcounts
// instead of a stored direction.
ReversedPairs cellBitsWalk(const Oriented &s)
{
    const int *r = s.r;
    const int *c = s.c;
    qsizetype n = s.n;
    qsizetype m = s.m;

    // The walk back starts at the last cells, so an equal tail is matched element by element before
    // anything else is looked at.
    ReversedPairs reversed;
    reversed.reserve(size_t(m));
    while (n > 0 && m > 0 && r[n - 1] == c[m - 1]) {
        --n;
        --m;
        reversed.emplace_back(n, m);
    }
    if (n == 0 || m == 0)
        return reversed;

    const qsizetype words = (n + 63) / 64;

    // Positions of each value along the rows, grouped by value.
    std::vector<std::pair<int, qsizetype>> occurrences;
    occurrences.resize(size_t(n));
    for (qsizetype i = 0; i < n; ++i)
        occurrences[size_t(i)] = { r[i], i };
    std::sort(occurrences.begin(), occurrences.end());
    struct Group
    {
        int value;
        size_t begin, end;
        qsizetype dense; // offset of a prebuilt mask, or -1 when the bits are set per column
    };
    std::vector<Group> groups;
    std::vector<quint64> denseMasks;
    for (size_t k = 0; k < occurrences.size();) {
        size_t e = k;
        while (e < occurrences.size() && occurrences[e].first == occurrences[k].first)
            ++e;
        Group g { occurrences[k].first, k, e, -1 };
        // Setting more bits than there are words costs more than keeping the mask.
        if (qsizetype(e - k) > words) {
            g.dense = qsizetype(denseMasks.size());
            denseMasks.resize(denseMasks.size() + size_t(words), 0);
            for (size_t t = k; t < e; ++t)
                denseMasks[size_t(g.dense) + size_t(occurrences[t].second / 64)] |= quint64(1)
                    << (occurrences[t].second % 64);
        }
        groups.push_back(g);
        k = e;
    }

    std::vector<quint64> v(size_t(words), ~quint64(0));
    std::vector<quint64> scratch(size_t(words), 0);
    std::unique_ptr<quint64[]> steps(new quint64[size_t(m) * size_t(words)]);
    for (qsizetype j = 0; j < m; ++j) {
        quint64 *out = steps.get() + size_t(j) * size_t(words);
        const auto g = std::lower_bound(
            groups.begin(), groups.end(), c[j], [](const Group &x, int value) { return x.value < value; });
        if (g == groups.end() || g->value != c[j]) {
            for (qsizetype w = 0; w < words; ++w)
                out[w] = ~v[size_t(w)];
            continue;
        }
        const quint64 *mask = scratch.data();
        if (g->dense >= 0) {
            mask = denseMasks.data() + g->dense;
        } else {
            for (size_t t = g->begin; t < g->end; ++t)
                scratch[size_t(occurrences[t].second / 64)] |= quint64(1) << (occurrences[t].second % 64);
        }
        quint64 carry = 0;
        for (qsizetype w = 0; w < words; ++w) {
            const quint64 vw = v[size_t(w)];
            const quint64 u = vw & mask[w];
            const quint64 sum = vw + u;
            const quint64 total = sum + carry;
            carry = quint64(sum < vw) | quint64(total < sum);
            v[size_t(w)] = total | (vw & ~mask[w]);
            out[w] = ~v[size_t(w)];
        }
        if (g->dense < 0) {
            for (size_t t = g->begin; t < g->end; ++t)
                scratch[size_t(occurrences[t].second / 64)] = 0;
        }
    }

    // LCS length of the first `rows` rows against the first `col` columns (none before the first;
    // the walk asks for column -1 as it leaves column 0).
    const auto prefix = [&](qsizetype col, qsizetype rows) -> qsizetype {
        if (col <= 0)
            return 0;
        const quint64 *p = steps.get() + size_t(col - 1) * size_t(words);
        qsizetype sum = 0;
        const qsizetype full = rows / 64;
        for (qsizetype w = 0; w < full; ++w)
            sum += qPopulationCount(p[w]);
        if (rows % 64)
            sum += qPopulationCount(p[full] & ((quint64(1) << (rows % 64)) - 1));
        return sum;
    };
    // The step of the LCS length from row `row` to row `row` + 1 in column `col`.
    const auto step = [&](qsizetype col, qsizetype row) -> qsizetype {
        if (col <= 0)
            return 0;
        const quint64 *p = steps.get() + size_t(col - 1) * size_t(words);
        return qsizetype((p[row / 64] >> (row % 64)) & 1);
    };

    qsizetype i = n, j = m;
    qsizetype here = prefix(j, i);
    qsizetype left = prefix(j - 1, i);
    while (i > 0 && j > 0) {
        if (r[i - 1] == c[j - 1]) {
            --i;
            --j;
            reversed.emplace_back(i, j);
            here -= 1;
            left = prefix(j - 1, i);
        } else {
            const qsizetype up = here - step(j, i - 1);
            if (up >= left) {
                --i;
                here = up;
                left -= step(j - 1, i);
            } else {
                --j;
                here = left;
                left = prefix(j - 1, i);
            }
        }
    }
    return reversed;
}

// Prefix edit distances (insertions and deletions only) of the whole table, kept as the greedy
// search's fronts: for every distance d and every diagonal k = row - column it reaches, the furthest
// row on k whose prefix distance is at most d. Along a diagonal the distance never falls, so a cell's
// distance is the first d whose front on its diagonal has passed it. The walk back only ever asks for
// cells at most one beyond the far corner's distance D (its path keeps to cells of distance D or less,
// and a neighbour is at most one further), so the fronts up to D + 1 answer every question exactly;
// they take about 2·D² bytes whatever the lengths.
class EditFronts
{
public:
    // False when the fronts up to D + 1 would take more than `capBytes`.
    bool build(const Oriented &s, qint64 capBytes)
    {
        const qsizetype n = s.n, m = s.m;
        qint64 bytes = 0;
        qsizetype corner = -1; // D once the far corner is reached
        for (qsizetype d = 0;; ++d) {
            qsizetype lo = std::max(-d, -m);
            if ((lo + d) % 2 != 0)
                ++lo;
            qsizetype hi = std::min(d, n);
            if ((hi + d) % 2 != 0)
                --hi;
            const qsizetype count = (hi - lo) / 2 + 1;
            bytes += qint64(count) * qint64(sizeof(int));
            if (bytes > capBytes)
                return false;
            levels.push_back({ lo, {} });
            std::vector<int> &front = levels.back().furthest;
            front.reserve(size_t(count));
            for (qsizetype k = lo; k <= hi; k += 2) {
                qsizetype x = 0;
                if (d > 0) {
                    x = -1;
                    if (has(d - 1, k - 1))
                        x = std::min<qsizetype>(at(d - 1, k - 1) + 1, n);
                    if (has(d - 1, k + 1))
                        x = std::max<qsizetype>(x, std::min<qsizetype>(at(d - 1, k + 1), m + k));
                }
                qsizetype y = x - k;
                while (x < n && y < m && s.r[x] == s.c[y]) {
                    ++x;
                    ++y;
                }
                front.push_back(int(x));
            }
            if (corner >= 0)
                return true; // this was D + 1
            if (has(d, n - m) && at(d, n - m) == n)
                corner = d;
        }
    }

    // The prefix edit distance of cell (x, y): x rows against y columns.
    qsizetype distance(qsizetype x, qsizetype y) const
    {
        const qsizetype k = x - y;
        const qsizetype first = k < 0 ? -k : k;
        const qsizetype top = qsizetype(levels.size()) - 1;
        if (first > top)
            return first;
        qsizetype lowStep = 0, highStep = (top - first) / 2 + 1; // the answer is first + 2·step
        while (lowStep < highStep) {
            const qsizetype mid = (lowStep + highStep) / 2;
            if (at(first + 2 * mid, k) >= x)
                highStep = mid;
            else
                lowStep = mid + 1;
        }
        return first + 2 * lowStep;
    }

private:
    struct Level
    {
        qsizetype low; // the diagonal of the first entry; entries step by two diagonals
        std::vector<int> furthest;
    };

    bool has(qsizetype d, qsizetype k) const
    {
        if (d < 0 || d >= qsizetype(levels.size()))
            return false;
        const Level &level = levels[size_t(d)];
        const qsizetype offset = k - level.low;
        return offset >= 0 && offset % 2 == 0 && offset / 2 < qsizetype(level.furthest.size());
    }
    qsizetype at(qsizetype d, qsizetype k) const
    {
        const Level &level = levels[size_t(d)];
        return level.furthest[size_t((k - level.low) / 2)];
    }

    std::vector<Level> levels;
};

ReversedPairs editFrontsWalk(const Oriented &s, const EditFronts &fronts)
{
    ReversedPairs reversed;
    qsizetype i = s.n, j = s.m;
    while (i > 0 && j > 0) {
        if (s.r[i - 1] == s.c[j - 1]) {
            --i;
            --j;
            reversed.emplace_back(i, j);
        } else if (fronts.distance(i - 1, j) <= fronts.distance(i, j - 1)) {
            --i; // the longer LCS above, or a tie: skip the row element
        } else {
            --j;
        }
    }
    return reversed;
}

Pairs lineLcs(const int *a, qsizetype na, const int *b, qsizetype nb, LcsTable table)
{
    if (na == 0 || nb == 0)
        return {};
    const Oriented s = orient(a, na, b, nb);
    const qint64 bitsBytes = cellBitsBytes(s.n, s.m);
    const bool bitsFit = bitsBytes <= kLineMatchBudget;
    if (table != LcsTable::CellBits) {
        // Alike sequences need few fronts; once the fronts would outgrow a bit table that fits, the
        // bit table is the cheaper way to the same pairs.
        const qint64 cap = table == LcsTable::Smaller && bitsFit ? bitsBytes : kLineMatchBudget;
        EditFronts fronts;
        if (fronts.build(s, cap))
            return toPairs(editFrontsWalk(s, fronts), s.rowsAreA);
        if (table == LcsTable::EditFronts)
            return {};
    }
    if (!bitsFit)
        return {};
    return toPairs(cellBitsWalk(s), s.rowsAreA);
}

// The lines of a text as views into it: cut at every line feed, empty parts kept.
std::vector<QStringView> splitLines(QStringView text)
{
    std::vector<QStringView> lines;
    lines.reserve(size_t(text.count(QLatin1Char('\n'))) + 1);
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0)
            break;
        lines.push_back(text.mid(from, end - from));
        from = end + 1;
    }
    lines.push_back(text.mid(from));
    return lines;
}

quint64 lineHash(QStringView line)
{
    const auto *p = reinterpret_cast<const unsigned char *>(line.utf16());
    size_t bytes = size_t(line.size()) * sizeof(char16_t);
    quint64 h = 0x9E3779B97F4A7C15ull ^ bytes;
    for (; bytes >= 8; bytes -= 8, p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    if (bytes > 0) {
        quint64 word = 0;
        std::memcpy(&word, p, bytes);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

struct InternedLines
{
    QList<int> a;
    QList<int> b;
};

// Every distinct line text gets an id in order of first appearance, A first: an open-addressing table
// of slots holding 32 bits of the hash beside the id, so most probes never touch a line's text.
InternedLines internLineViews(const std::vector<QStringView> &linesA, const std::vector<QStringView> &linesB)
{
    const size_t total = linesA.size() + linesB.size();
    size_t capacity = 16;
    while (capacity < total + total / 2)
        capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<quint64> table(capacity, 0); // (hash high half << 32) | (id + 1); 0 is empty
    std::vector<QStringView> texts; // by id
    texts.reserve(total / 2 + 1);

    const auto idsOf = [&](const std::vector<QStringView> &lines) {
        QList<int> seq;
        seq.resize(qsizetype(lines.size()));
        int *out = seq.data();
        for (const QStringView line : lines) {
            const quint64 h = lineHash(line);
            const quint64 tag = h & ~quint64(0xFFFFFFFF);
            size_t slot = size_t(h) & mask;
            for (;; slot = (slot + 1) & mask) {
                const quint64 entry = table[slot];
                if (entry == 0) {
                    texts.push_back(line);
                    table[slot] = tag | quint64(texts.size());
                    *out++ = int(texts.size() - 1);
                    break;
                }
                if ((entry & ~quint64(0xFFFFFFFF)) == tag) {
                    const size_t id = size_t(entry & 0xFFFFFFFF) - 1;
                    if (texts[id] == line) {
                        *out++ = int(id);
                        break;
                    }
                }
            }
        }
        return seq;
    };
    InternedLines ids;
    ids.a = idsOf(linesA);
    ids.b = idsOf(linesB);
    return ids;
}

void appendRow(TextDiffResult &result, TextDiffRow &&row)
{
    switch (row.kind) {
    case TextDiffRowKind::Equal:
        ++result.equal;
        break;
    case TextDiffRowKind::Changed:
        ++result.changed;
        break;
    case TextDiffRowKind::Added:
        ++result.added;
        break;
    default:
        ++result.removed;
        break;
    }
    result.rows.append(std::move(row));
}

TextDiffRow equalRow(QStringView line, int lineA, int lineB)
{
    TextDiffRow row;
    row.textA = line.toString();
    row.textB = row.textA;
    row.lineA = lineA;
    row.lineB = lineB;
    return row;
}

// A pair of lines at the same place: equal when the texts are, otherwise changed with its spans.
TextDiffRow pairedRow(QStringView textA, QStringView textB, int lineA, int lineB)
{
    if (textA == textB)
        return equalRow(textA, lineA, lineB);
    TextDiffRow row;
    row.kind = TextDiffRowKind::Changed;
    row.textA = textA.toString();
    row.textB = textB.toString();
    row.lineA = lineA;
    row.lineB = lineB;
    computeIntraLineSpans(row);
    return row;
}

TextDiffRow removedRow(QStringView text, int lineA)
{
    TextDiffRow row;
    row.kind = TextDiffRowKind::Removed;
    row.textA = text.toString();
    row.lineA = lineA;
    return row;
}

TextDiffRow addedRow(QStringView text, int lineB)
{
    TextDiffRow row;
    row.kind = TextDiffRowKind::Added;
    row.textB = text.toString();
    row.lineB = lineB;
    return row;
}

using LineViews = std::vector<QStringView>;

// Where the walk over the matched pairs stands: the positions after the last match.
struct GapCursor
{
    int posA = 0;
    int posB = 0;
};

// The rows of the unmatched lines before (i, j): pairs first, then the surplus of A, then of B. After
// a real match no pair here can be equal; when the matching was refused for size the whole text is
// one gap, and an equal pair there is still an equal row.
void emitGap(TextDiffResult &result, const LineViews &linesA, const LineViews &linesB, GapCursor &cursor, int i, int j)
{
    const int gA = i - cursor.posA;
    const int gB = j - cursor.posB;
    const int p = std::min(gA, gB);
    for (int k = 0; k < p; ++k) {
        const int la = cursor.posA + k, lb = cursor.posB + k;
        appendRow(result, pairedRow(linesA[size_t(la)], linesB[size_t(lb)], la + 1, lb + 1));
    }
    for (int k = p; k < gA; ++k)
        appendRow(result, removedRow(linesA[size_t(cursor.posA + k)], cursor.posA + k + 1));
    for (int k = p; k < gB; ++k)
        appendRow(result, addedRow(linesB[size_t(cursor.posB + k)], cursor.posB + k + 1));
    cursor.posA = i;
    cursor.posB = j;
}

TextDiffSpans unmarkedRuns(const std::vector<bool> &marked)
{
    TextDiffSpans spans;
    const int n = int(marked.size());
    for (int k = 0; k < n;) {
        if (marked[size_t(k)]) {
            ++k;
            continue;
        }
        const int start = k;
        while (k < n && !marked[size_t(k)])
            ++k;
        spans.append({ start, k });
    }
    return spans;
}

} // namespace

QList<QPair<int, int>> lcsMatch(const QList<int> &seqA, const QList<int> &seqB)
{
    return lcsMatchUsing(seqA, seqB, LcsTable::Smaller);
}

QList<QPair<int, int>> lcsMatchUsing(const QList<int> &seqA, const QList<int> &seqB, LcsTable table)
{
    return lineLcs(seqA.constData(), seqA.size(), seqB.constData(), seqB.size(), table);
}

QList<QPair<int, int>> lcsMatchChars(const QString &seqA, const QString &seqB)
{
    if (seqA.isEmpty() || seqB.isEmpty() || qint64(seqA.size()) * qint64(seqB.size()) > kMaxLcsCells)
        return {};
    const std::vector<int> a(seqA.utf16(), seqA.utf16() + seqA.size());
    const std::vector<int> b(seqB.utf16(), seqB.utf16() + seqB.size());
    const Oriented s = orient(a.data(), qsizetype(a.size()), b.data(), qsizetype(b.size()));
    return toPairs(cellBitsWalk(s), s.rowsAreA);
}

QList<QPair<int, int>> internLines(const QStringList &linesA, const QStringList &linesB)
{
    std::vector<QStringView> a(linesA.cbegin(), linesA.cend());
    std::vector<QStringView> b(linesB.cbegin(), linesB.cend());
    const InternedLines ids = internLineViews(a, b);
    return lcsMatchUsing(ids.a, ids.b, LcsTable::Smaller);
}

void computeIntraLineSpans(TextDiffRow &row)
{
    row.spansA.clear();
    row.spansB.clear();
    const int lA = int(row.textA.size());
    const int lB = int(row.textB.size());
    if (lA <= kMaxCharMatchedLine && lB <= kMaxCharMatchedLine) {
        std::vector<bool> markedA(size_t(lA), false), markedB(size_t(lB), false);
        for (const auto &pair : lcsMatchChars(row.textA, row.textB)) {
            markedA[size_t(pair.first)] = true;
            markedB[size_t(pair.second)] = true;
        }
        row.spansA = unmarkedRuns(markedA);
        row.spansB = unmarkedRuns(markedB);
        return;
    }
    const int shorter = std::min(lA, lB);
    int p = 0;
    while (p < shorter && row.textA.at(p) == row.textB.at(p))
        ++p;
    int s = 0;
    while (s < shorter - p && row.textA.at(lA - 1 - s) == row.textB.at(lB - 1 - s))
        ++s;
    if (p < lA - s)
        row.spansA.append({ p, lA - s });
    if (p < lB - s)
        row.spansB.append({ p, lB - s });
}

TextDiffResult computeTextDiff(const QString &a, const QString &b)
{
    TextDiffResult result;
    if (a == b) {
        result.identical = true;
        const LineViews lines = splitLines(a);
        result.rows.reserve(qsizetype(lines.size()));
        for (size_t k = 0; k < lines.size(); ++k)
            appendRow(result, equalRow(lines[k], int(k) + 1, int(k) + 1));
        return result;
    }

    const LineViews linesA = splitLines(a);
    const LineViews linesB = splitLines(b);
    const int nA = int(linesA.size());
    const int nB = int(linesB.size());

    QList<QPair<int, int>> matches;
    {
        const InternedLines ids = internLineViews(linesA, linesB);
        matches = lcsMatch(ids.a, ids.b);
    }

    // Every stretch between matches yields as many rows as its longer side has lines.
    qsizetype rows = matches.size();
    int posA = 0, posB = 0;
    for (const auto &match : matches) {
        rows += std::max(match.first - posA, match.second - posB);
        posA = match.first + 1;
        posB = match.second + 1;
    }
    rows += std::max(nA - posA, nB - posB);
    result.rows.reserve(rows);

    GapCursor cursor;
    for (const auto &match : matches) {
        emitGap(result, linesA, linesB, cursor, match.first, match.second);
        appendRow(result, equalRow(linesA[size_t(match.first)], match.first + 1, match.second + 1));
        cursor.posA = match.first + 1;
        cursor.posB = match.second + 1;
    }
    emitGap(result, linesA, linesB, cursor, nA, nB);
    result.identical = result.added == 0 && result.removed == 0 && result.changed == 0;
    return result;
}

namespace {

// Appends the report's lines to text in order; after each row, flush(text) may take what is there.
template <typename Flush>
void appendUnifiedDiff(
    QString &text, const TextDiffResult &result, const QString &labelA, const QString &labelB, Flush flush)
{
    const auto line = [&text](QLatin1Char mark, const QString &content) {
        text += mark;
        text += content;
        text += QLatin1Char('\n');
    };
    text += QLatin1String("--- ") + labelA + QLatin1Char('\n');
    text += QLatin1String("+++ ") + labelB + QLatin1Char('\n');
    for (const TextDiffRow &row : result.rows) {
        switch (row.kind) {
        case TextDiffRowKind::Equal:
            line(QLatin1Char(' '), row.textA);
            break;
        case TextDiffRowKind::Changed:
            line(QLatin1Char('-'), row.textA);
            line(QLatin1Char('+'), row.textB);
            break;
        case TextDiffRowKind::Added:
            line(QLatin1Char('+'), row.textB);
            break;
        default:
            line(QLatin1Char('-'), row.textA);
            break;
        }
        flush(text);
    }
}

// The report's length in UTF-16 code units.
qsizetype unifiedDiffLength(const TextDiffResult &result, const QString &labelA, const QString &labelB)
{
    qsizetype size = labelA.size() + labelB.size() + 10;
    for (const TextDiffRow &row : result.rows) {
        if (row.kind != TextDiffRowKind::Added)
            size += row.textA.size() + 2;
        if (row.kind == TextDiffRowKind::Changed || row.kind == TextDiffRowKind::Added)
            size += row.textB.size() + 2;
    }
    return size;
}

} // namespace

QString buildUnifiedDiffText(const TextDiffResult &result, const QString &labelA, const QString &labelB)
{
    QString text;
    text.reserve(unifiedDiffLength(result, labelA, labelB));
    appendUnifiedDiff(text, result, labelA, labelB, [](QString &) {});
    return text;
}

QByteArray buildUnifiedDiffUtf8(const TextDiffResult &result, const QString &labelA, const QString &labelB)
{
    // Encoded a piece at a time, each piece ending with a line feed, which gives the bytes of the whole
    // text encoded at once (no surrogate pair spans a line feed).
    constexpr qsizetype pieceChars = 1 << 20;
    QByteArray bytes;
    bytes.reserve(unifiedDiffLength(result, labelA, labelB)); // exact for ASCII texts
    QString piece;
    piece.reserve(pieceChars + 4096);
    const auto flush = [&bytes](QString &text) {
        if (text.size() < pieceChars)
            return;
        bytes += text.toUtf8();
        text.resize(0);
    };
    appendUnifiedDiff(piece, result, labelA, labelB, flush);
    bytes += piece.toUtf8();
    return bytes;
}

QString decodeTextForDiff(const QByteArray &bytes)
{
    if (bytes.contains('\0'))
        return QString::fromLatin1(bytes);
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar(QChar::ReplacementCharacter)))
        return QString::fromLatin1(bytes);
    return text;
}
