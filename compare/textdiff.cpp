#include "textdiff.h"

#include "textdifftext.h"

#include <algorithm>
#include <cstring>
#include <limits>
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
    // Over n rows and m columns where same(x, y) tells whether row element x equals column element y. False when
    // the fronts up to D + 1 would take more than `capBytes`.
    template <typename Same> bool build(qsizetype n, qsizetype m, const Same &same, qint64 capBytes)
    {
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
                while (x < n && y < m && same(x, y)) {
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

// The walk back from the far corner over the fronts; found(row, column) for each match, last match first.
template <typename Same, typename Found>
void editFrontsWalk(qsizetype n, qsizetype m, const Same &same, const EditFronts &fronts, Found found)
{
    qsizetype i = n, j = m;
    while (i > 0 && j > 0) {
        if (same(i - 1, j - 1)) {
            --i;
            --j;
            found(i, j);
        } else if (fronts.distance(i - 1, j) <= fronts.distance(i, j - 1)) {
            --i; // the longer LCS above, or a tie: skip the row element
        } else {
            --j;
        }
    }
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
        const auto same = [&s](qsizetype x, qsizetype y) { return s.r[x] == s.c[y]; };
        EditFronts fronts;
        if (fronts.build(s.n, s.m, same, cap)) {
            ReversedPairs reversed;
            editFrontsWalk(
                s.n, s.m, same, fronts, [&reversed](qsizetype i, qsizetype j) { reversed.emplace_back(i, j); });
            return toPairs(reversed, s.rowsAreA);
        }
        if (table == LcsTable::EditFronts)
            return {};
    }
    if (!bitsFit)
        return {};
    return toPairs(cellBitsWalk(s), s.rowsAreA);
}

struct InternedLines
{
    QList<int> a;
    QList<int> b;
};

// Every distinct line gets an id in order of first appearance, A first: an open-addressing table of slots holding
// 32 bits of the hash beside the id, so most probes never touch a line's code units. Two lines are the same line
// when their code units are.
InternedLines internTexts(const TextDiffText &a, const TextDiffText &b)
{
    const size_t total = size_t(a.lineCount() + b.lineCount());
    size_t capacity = 16;
    while (capacity < total + total / 2)
        capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<quint64> table(capacity, 0); // (hash high half << 32) | (id + 1); 0 is empty
    std::vector<quint64> firsts; // by id: (line << 1) | side of its first appearance
    firsts.reserve(total / 2 + 1);
    const TextDiffText *texts[] = { &a, &b };

    const auto idsOf = [&](quint64 side) {
        const TextDiffText &text = *texts[side];
        QList<int> seq;
        seq.resize(text.lineCount());
        int *out = seq.data();
        for (qsizetype i = 0; i < text.lineCount(); ++i) {
            const QByteArrayView line = text.lineBytes(i);
            const quint64 h = textDiffLineHash(line);
            const quint64 tag = h & ~quint64(0xFFFFFFFF);
            size_t slot = size_t(h) & mask;
            for (;; slot = (slot + 1) & mask) {
                const quint64 entry = table[slot];
                if (entry == 0) {
                    firsts.push_back(quint64(i) << 1 | side);
                    table[slot] = tag | quint64(firsts.size());
                    *out++ = int(firsts.size() - 1);
                    break;
                }
                if ((entry & ~quint64(0xFFFFFFFF)) == tag) {
                    const size_t id = size_t(entry & 0xFFFFFFFF) - 1;
                    const quint64 first = firsts[id];
                    if (texts[first & 1]->lineBytes(qsizetype(first >> 1)) == line) {
                        *out++ = int(id);
                        break;
                    }
                }
            }
        }
        return seq;
    };
    InternedLines ids;
    ids.a = idsOf(0);
    ids.b = idsOf(1);
    return ids;
}

std::vector<quint64> lineHashes(const TextDiffText &text)
{
    std::vector<quint64> hashes(size_t(text.lineCount()));
    for (qsizetype i = 0; i < text.lineCount(); ++i)
        hashes[size_t(i)] = textDiffLineHash(text.lineBytes(i));
    return hashes;
}

// Whether line i of A is line j of B: their hashes first, their code units only where the hashes agree. Read in
// the order of the lines, so a long text costs a hash per line and no table.
class SameLines
{
public:
    SameLines(const TextDiffText &a, const TextDiffText &b)
        : a(a)
        , b(b)
        , hashesA(lineHashes(a))
        , hashesB(lineHashes(b))
    { }

    bool operator()(qsizetype i, qsizetype j) const
    {
        return hashesA[size_t(i)] == hashesB[size_t(j)] && a.lineBytes(i) == b.lineBytes(j);
    }

private:
    const TextDiffText &a;
    const TextDiffText &b;
    std::vector<quint64> hashesA;
    std::vector<quint64> hashesB;
};

// Matched lines a … a + count - 1 of A against b … b + count - 1 of B.
struct MatchedRun
{
    qsizetype a = 0;
    qsizetype b = 0;
    qsizetype count = 0;
};

// Takes the matches last first and keeps them as runs of consecutive lines, first run first.
class MatchedRuns
{
public:
    void addBefore(qsizetype i, qsizetype j)
    {
        if (!reversed.empty() && reversed.back().a == i + 1 && reversed.back().b == j + 1) {
            MatchedRun &run = reversed.back();
            --run.a;
            --run.b;
            ++run.count;
            return;
        }
        reversed.push_back({ i, j, 1 });
    }
    std::vector<MatchedRun> inOrder()
    {
        std::reverse(reversed.begin(), reversed.end());
        return std::move(reversed);
    }

private:
    std::vector<MatchedRun> reversed;
};

// The pairs lcsMatch gives for the two texts' line ids, as runs: the same matching over line equality, so the ids
// (and their table) are only made where the bit table is the way to the pairs.
std::vector<MatchedRun> matchLines(const TextDiffText &a, const TextDiffText &b, const SameLines &same)
{
    const qsizetype na = a.lineCount();
    const qsizetype nb = b.lineCount();
    if (na == 0 || nb == 0)
        return {};
    const bool rowsAreA = na >= nb;
    const qsizetype n = rowsAreA ? na : nb;
    const qsizetype m = rowsAreA ? nb : na;
    const qint64 bitsBytes = cellBitsBytes(n, m);
    const bool bitsFit = bitsBytes <= kLineMatchBudget;
    MatchedRuns runs;
    const auto oriented = [&same, rowsAreA](qsizetype x, qsizetype y) { return rowsAreA ? same(x, y) : same(y, x); };
    EditFronts fronts;
    if (fronts.build(n, m, oriented, bitsFit ? bitsBytes : kLineMatchBudget)) {
        editFrontsWalk(n, m, oriented, fronts, [&runs, rowsAreA](qsizetype i, qsizetype j) {
            if (rowsAreA)
                runs.addBefore(i, j);
            else
                runs.addBefore(j, i);
        });
        return runs.inOrder();
    }
    if (!bitsFit)
        return {};
    const InternedLines ids = internTexts(a, b);
    const Pairs pairs = lineLcs(ids.a.constData(), ids.a.size(), ids.b.constData(), ids.b.size(), LcsTable::CellBits);
    for (auto it = pairs.crbegin(); it != pairs.crend(); ++it)
        runs.addBefore(it->first, it->second);
    return runs.inOrder();
}

} // namespace

struct TextDiffRows::Data
{
    // Rows of one kind over consecutive lines; lines count from 0 here, -1 where a row has none.
    struct Run
    {
        qint64 firstRow = 0;
        qint32 lineA = -1;
        qint32 lineB = -1;
        qint32 count = 0;
        qint32 kind = TextDiffRowKind::Equal;
    };

    QList<TextDiffRow> given; // the rows of a list made by hand
    std::shared_ptr<const TextDiffText> a;
    std::shared_ptr<const TextDiffText> b;
    std::vector<Run> runs;
    qint64 rows = 0;

    bool computed() const { return a != nullptr; }
};

namespace {

using Run = TextDiffRows::Data::Run;

// Appends the rows the walk over the matches finds, joining each to the run before it where it continues it.
class RunBuilder
{
public:
    RunBuilder(TextDiffRows::Data &data, TextDiffResult &result)
        : data(data)
        , result(result)
    { }

    void add(int kind, qint32 lineA, qint32 lineB, qint32 count)
    {
        if (count <= 0)
            return;
        switch (kind) {
        case TextDiffRowKind::Equal:
            result.equal += count;
            break;
        case TextDiffRowKind::Changed:
            result.changed += count;
            break;
        case TextDiffRowKind::Added:
            result.added += count;
            break;
        default:
            result.removed += count;
            break;
        }
        if (!data.runs.empty()) {
            Run &last = data.runs.back();
            if (last.kind == kind && (lineA < 0 || last.lineA + last.count == lineA)
                && (lineB < 0 || last.lineB + last.count == lineB)) {
                last.count += count;
                data.rows += count;
                return;
            }
        }
        data.runs.push_back({ data.rows, lineA, lineB, count, kind });
        data.rows += count;
    }

private:
    TextDiffRows::Data &data;
    TextDiffResult &result;
};

// Where the walk over the matched pairs stands: the positions after the last match.
struct GapCursor
{
    int posA = 0;
    int posB = 0;
};

// The rows of the unmatched lines before (i, j): pairs first, then the surplus of A, then of B. After a real match
// no pair here can be equal; when the matching was refused for size the whole text is one gap, and an equal pair
// there is still an equal row.
void emitGap(RunBuilder &rows, const SameLines &same, GapCursor &cursor, int i, int j)
{
    const int gA = i - cursor.posA;
    const int gB = j - cursor.posB;
    const int p = std::min(gA, gB);
    for (int k = 0; k < p; ++k) {
        const int kind = same(cursor.posA + k, cursor.posB + k) ? TextDiffRowKind::Equal : TextDiffRowKind::Changed;
        rows.add(kind, cursor.posA + k, cursor.posB + k, 1);
    }
    rows.add(TextDiffRowKind::Removed, cursor.posA + p, -1, gA - p);
    rows.add(TextDiffRowKind::Added, -1, cursor.posB + p, gB - p);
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

TextDiffRows::TextDiffRows(std::shared_ptr<const Data> data)
    : d(std::move(data))
{ }

qsizetype TextDiffRows::size() const
{
    if (!d)
        return 0;
    return d->computed() ? qsizetype(d->rows) : d->given.size();
}

qsizetype TextDiffRows::stretchCount() const
{
    if (!d)
        return 0;
    return d->computed() ? qsizetype(d->runs.size()) : d->given.size();
}

TextDiffRows::Stretch TextDiffRows::stretch(qsizetype k) const
{
    if (!d->computed()) {
        const TextDiffRow &row = d->given.at(k);
        return { k, 1, row.kind, row.lineA, row.lineB };
    }
    const Run &run = d->runs[size_t(k)];
    return { qsizetype(run.firstRow), run.count, run.kind, run.lineA < 0 ? -1 : run.lineA + 1,
        run.lineB < 0 ? -1 : run.lineB + 1 };
}

qsizetype TextDiffRows::stretchOf(qsizetype i) const
{
    if (!d->computed())
        return i;
    const auto it = std::upper_bound(
        d->runs.cbegin(), d->runs.cend(), qint64(i), [](qint64 row, const Run &run) { return row < run.firstRow; });
    return qsizetype(it - d->runs.cbegin()) - 1;
}

QString TextDiffRows::textA(qsizetype k, qsizetype offset) const
{
    if (!d->computed())
        return d->given.at(k).textA;
    const Run &run = d->runs[size_t(k)];
    return run.lineA < 0 ? QString() : d->a->line(run.lineA + offset);
}

QString TextDiffRows::textB(qsizetype k, qsizetype offset) const
{
    if (!d->computed())
        return d->given.at(k).textB;
    const Run &run = d->runs[size_t(k)];
    if (run.kind == TextDiffRowKind::Equal)
        return textA(k, offset); // the same line; A's copy is the one a row shows on both sides
    return run.lineB < 0 ? QString() : d->b->line(run.lineB + offset);
}

qsizetype TextDiffRows::lengthA(qsizetype k, qsizetype offset) const
{
    if (!d->computed())
        return d->given.at(k).textA.size();
    const Run &run = d->runs[size_t(k)];
    return run.lineA < 0 ? 0 : d->a->lineLength(run.lineA + offset);
}

qsizetype TextDiffRows::lengthB(qsizetype k, qsizetype offset) const
{
    if (!d->computed())
        return d->given.at(k).textB.size();
    const Run &run = d->runs[size_t(k)];
    if (run.kind == TextDiffRowKind::Equal)
        return lengthA(k, offset);
    return run.lineB < 0 ? 0 : d->b->lineLength(run.lineB + offset);
}

TextDiffRow TextDiffRows::at(qsizetype i) const
{
    if (!d->computed())
        return d->given.at(i);
    const qsizetype k = stretchOf(i);
    const Run &run = d->runs[size_t(k)];
    const qsizetype offset = i - qsizetype(run.firstRow);
    TextDiffRow row;
    row.kind = run.kind;
    row.lineA = run.lineA < 0 ? -1 : int(run.lineA + offset + 1);
    row.lineB = run.lineB < 0 ? -1 : int(run.lineB + offset + 1);
    row.textA = textA(k, offset);
    if (run.kind == TextDiffRowKind::Equal)
        row.textB = row.textA;
    else
        row.textB = textB(k, offset);
    if (run.kind == TextDiffRowKind::Changed)
        computeIntraLineSpans(row);
    return row;
}

void TextDiffRows::append(const TextDiffRow &row)
{
    auto data = std::make_shared<Data>();
    if (d && d->computed()) {
        data->given.reserve(size() + 1);
        for (const TextDiffRow &existing : *this)
            data->given.append(existing);
    } else if (d) {
        data->given = d->given;
    }
    data->given.append(row);
    d = std::move(data);
}

bool TextDiffRows::isDetached() const
{
    return !d || d.use_count() == 1;
}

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
    return computeTextDiff(TextDiffText::fromString(a), TextDiffText::fromString(b));
}

TextDiffResult computeTextDiff(std::shared_ptr<const TextDiffText> a, std::shared_ptr<const TextDiffText> b)
{
    if (a->isWide() != b->isWide()) {
        if (!a->isWide())
            a = TextDiffText::fromString(a->text());
        else
            b = TextDiffText::fromString(b->text());
    }
    TextDiffResult result;
    result.textA = a;
    result.textB = b;
    auto data = std::make_shared<TextDiffRows::Data>();
    data->a = a;
    data->b = b;
    RunBuilder rows(*data, result);

    if (a->sameUnits(*b)) {
        result.identical = true;
        rows.add(TextDiffRowKind::Equal, 0, 0, qint32(a->lineCount()));
        result.rows = TextDiffRows(std::move(data));
        return result;
    }

    const int nA = int(a->lineCount());
    const int nB = int(b->lineCount());
    const SameLines same(*a, *b);
    GapCursor cursor;
    for (const MatchedRun &match : matchLines(*a, *b, same)) {
        emitGap(rows, same, cursor, int(match.a), int(match.b));
        rows.add(TextDiffRowKind::Equal, qint32(match.a), qint32(match.b), qint32(match.count));
        cursor.posA = int(match.a + match.count);
        cursor.posB = int(match.b + match.count);
    }
    emitGap(rows, same, cursor, nA, nB);
    data->runs.shrink_to_fit();
    result.rows = TextDiffRows(std::move(data));
    result.identical = result.added == 0 && result.removed == 0 && result.changed == 0;
    return result;
}

namespace {

// Hands each line of the report to line(mark, stretch, offset, side B) in order.
template <typename Line> void forEachReportLine(const TextDiffRows &rows, Line line)
{
    for (qsizetype k = 0; k < rows.stretchCount(); ++k) {
        const TextDiffRows::Stretch s = rows.stretch(k);
        for (qsizetype offset = 0; offset < s.count; ++offset) {
            switch (s.kind) {
            case TextDiffRowKind::Equal:
                line(' ', k, offset, false);
                break;
            case TextDiffRowKind::Changed:
                line('-', k, offset, false);
                line('+', k, offset, true);
                break;
            case TextDiffRowKind::Added:
                line('+', k, offset, true);
                break;
            default:
                line('-', k, offset, false);
                break;
            }
        }
    }
}

} // namespace

QString buildUnifiedDiffText(const TextDiffResult &result, const QString &labelA, const QString &labelB)
{
    const TextDiffRows &rows = result.rows;
    qsizetype size = labelA.size() + labelB.size() + 10;
    forEachReportLine(rows, [&](char, qsizetype k, qsizetype offset, bool b) {
        size += (b ? rows.lengthB(k, offset) : rows.lengthA(k, offset)) + 2;
    });
    QString text;
    text.reserve(size);
    text += QLatin1String("--- ") + labelA + QLatin1Char('\n');
    text += QLatin1String("+++ ") + labelB + QLatin1Char('\n');
    forEachReportLine(rows, [&](char mark, qsizetype k, qsizetype offset, bool b) {
        text += QLatin1Char(mark);
        text += b ? rows.textB(k, offset) : rows.textA(k, offset);
        text += QLatin1Char('\n');
    });
    return text;
}

namespace {

// Appends the report's lines to out and hands out to flush(out) whenever it holds `piece` bytes or more; false as
// soon as flush is.
template <typename Flush>
bool appendUnifiedDiffUtf8(const TextDiffResult &result, const QString &labelA, const QString &labelB, QByteArray &out,
    qsizetype piece, Flush flush)
{
    const TextDiffRows &rows = result.rows;
    const TextDiffRows::Data *data = rows.data();
    const bool computed = data && data->computed();
    out += "--- " + labelA.toUtf8() + '\n';
    out += "+++ " + labelB.toUtf8() + '\n';
    bool flushed = true;
    forEachReportLine(rows, [&](char mark, qsizetype k, qsizetype offset, bool b) {
        if (!flushed)
            return;
        out += mark;
        if (!computed) {
            const TextDiffRow &row = data->given.at(k);
            out += (b ? row.textB : row.textA).toUtf8();
        } else {
            const Run &run = data->runs[size_t(k)];
            if (b && run.kind != TextDiffRowKind::Equal)
                data->b->appendLineUtf8(out, run.lineB + offset);
            else
                data->a->appendLineUtf8(out, run.lineA + offset);
        }
        out += '\n';
        if (out.size() >= piece)
            flushed = flush(out);
    });
    return flushed;
}

} // namespace

QByteArray buildUnifiedDiffUtf8(const TextDiffResult &result, const QString &labelA, const QString &labelB)
{
    const TextDiffRows::Data *data = result.rows.data();
    QByteArray bytes;
    if (data && data->computed() && !data->a->isWide()) {
        // The rows' lines are UTF-8 already: the report is their bytes, counted first so it is made in one piece.
        qsizetype size = labelA.size() * 3 + labelB.size() * 3 + 10;
        for (const Run &run : data->runs) {
            const TextDiffText *text = run.kind == TextDiffRowKind::Added ? data->b.get() : data->a.get();
            const qint32 first = run.kind == TextDiffRowKind::Added ? run.lineB : run.lineA;
            for (qint32 k = 0; k < run.count; ++k)
                size += text->lineBytes(first + k).size() + 2;
            if (run.kind == TextDiffRowKind::Changed) {
                for (qint32 k = 0; k < run.count; ++k)
                    size += data->b->lineBytes(run.lineB + k).size() + 2;
            }
        }
        bytes.reserve(size);
    }
    appendUnifiedDiffUtf8(
        result, labelA, labelB, bytes, std::numeric_limits<qsizetype>::max(), [](const QByteArray &) { return true; });
    return bytes;
}

bool writeUnifiedDiffUtf8(const TextDiffResult &result, const QString &labelA, const QString &labelB,
    const std::function<bool(const QByteArray &)> &write, qsizetype pieceBytes)
{
    QByteArray piece;
    piece.reserve(pieceBytes + 4096);
    const auto flush = [&write](QByteArray &out) {
        const bool written = write(out);
        out.resize(0);
        return written;
    };
    return appendUnifiedDiffUtf8(result, labelA, labelB, piece, pieceBytes, flush) && (piece.isEmpty() || flush(piece));
}
