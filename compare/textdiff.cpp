#include "textdiff.h"

#include <QHash>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Pairs = QList<QPair<int, int>>;

// Longest common subsequence with the pairs a direction-table walk back would give: rows follow the
// longer sequence (the first on a tie), a match is taken wherever the two elements are equal, and
// between the two skips the row element is skipped on a tie. The table is kept as one bit per cell
// (the step of the LCS length down each column, filled 64 rows per machine word), so the walk back
// reads the two neighbours' lengths as prefix popcounts instead of a stored direction.
Pairs lcsCore(const int *a, qsizetype na, const int *b, qsizetype nb)
{
    if (na == 0 || nb == 0)
        return {};
    const bool rowsAreA = na >= nb;
    const int *r = rowsAreA ? a : b;
    const int *c = rowsAreA ? b : a;
    qsizetype n = rowsAreA ? na : nb;
    qsizetype m = rowsAreA ? nb : na;
    if (qint64(n) * qint64(m) > kMaxLcsCells)
        return {};

    // (row index, column index) from the end backwards. The walk back starts at the last cells, so an
    // equal tail is matched element by element before anything else is looked at.
    std::vector<std::pair<qsizetype, qsizetype>> reversed;
    reversed.reserve(size_t(m));
    while (m > 0 && r[n - 1] == c[m - 1]) {
        --n;
        --m;
        reversed.emplace_back(n, m);
    }

    if (n > 0 && m > 0) {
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
    }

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

TextDiffRow equalRow(const QString &text, int lineA, int lineB)
{
    TextDiffRow row;
    row.textA = text;
    row.textB = text;
    row.lineA = lineA;
    row.lineB = lineB;
    return row;
}

// A pair of lines at the same place: equal when the texts are, otherwise changed with its spans.
TextDiffRow pairedRow(const QString &textA, const QString &textB, int lineA, int lineB)
{
    if (textA == textB)
        return equalRow(textA, lineA, lineB);
    TextDiffRow row;
    row.kind = TextDiffRowKind::Changed;
    row.textA = textA;
    row.textB = textB;
    row.lineA = lineA;
    row.lineB = lineB;
    computeIntraLineSpans(row);
    return row;
}

TextDiffRow removedRow(const QString &text, int lineA)
{
    TextDiffRow row;
    row.kind = TextDiffRowKind::Removed;
    row.textA = text;
    row.lineA = lineA;
    return row;
}

TextDiffRow addedRow(const QString &text, int lineB)
{
    TextDiffRow row;
    row.kind = TextDiffRowKind::Added;
    row.textB = text;
    row.lineB = lineB;
    return row;
}

// Where the walk over the matched pairs stands: the positions after the last match.
struct GapCursor
{
    int posA = 0;
    int posB = 0;
};

// The rows of the unmatched lines before (i, j): pairs first, then the surplus of A, then of B. After
// a real match no pair here can be equal; when the matching was refused for size the whole text is
// one gap, and an equal pair there is still an equal row.
void emitGap(
    TextDiffResult &result, const QStringList &linesA, const QStringList &linesB, GapCursor &cursor, int i, int j)
{
    const int gA = i - cursor.posA;
    const int gB = j - cursor.posB;
    const int p = std::min(gA, gB);
    for (int k = 0; k < p; ++k) {
        const int la = cursor.posA + k, lb = cursor.posB + k;
        appendRow(result, pairedRow(linesA.at(la), linesB.at(lb), la + 1, lb + 1));
    }
    for (int k = p; k < gA; ++k)
        appendRow(result, removedRow(linesA.at(cursor.posA + k), cursor.posA + k + 1));
    for (int k = p; k < gB; ++k)
        appendRow(result, addedRow(linesB.at(cursor.posB + k), cursor.posB + k + 1));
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
    return lcsCore(seqA.constData(), seqA.size(), seqB.constData(), seqB.size());
}

QList<QPair<int, int>> lcsMatchChars(const QString &seqA, const QString &seqB)
{
    const std::vector<int> a(seqA.utf16(), seqA.utf16() + seqA.size());
    const std::vector<int> b(seqB.utf16(), seqB.utf16() + seqB.size());
    return lcsCore(a.data(), qsizetype(a.size()), b.data(), qsizetype(b.size()));
}

QList<QPair<int, int>> internLines(const QStringList &linesA, const QStringList &linesB)
{
    QHash<QString, int> ids;
    ids.reserve(linesA.size() + linesB.size());
    const auto idsOf = [&ids](const QStringList &lines) {
        QList<int> seq;
        seq.reserve(lines.size());
        for (const QString &line : lines) {
            auto it = ids.find(line);
            if (it == ids.end())
                it = ids.insert(line, int(ids.size()));
            seq.append(*it);
        }
        return seq;
    };
    const QList<int> seqA = idsOf(linesA);
    const QList<int> seqB = idsOf(linesB);
    return lcsMatch(seqA, seqB);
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
        const QStringList lines = a.split(QLatin1Char('\n'));
        result.rows.reserve(lines.size());
        for (int k = 0; k < lines.size(); ++k)
            appendRow(result, equalRow(lines.at(k), k + 1, k + 1));
        return result;
    }

    const QStringList linesA = a.split(QLatin1Char('\n'));
    const QStringList linesB = b.split(QLatin1Char('\n'));
    const int nA = int(linesA.size());
    const int nB = int(linesB.size());

    if (nA > kMaxMatchedLines || nB > kMaxMatchedLines) {
        const int n = std::max(nA, nB);
        result.rows.reserve(n);
        for (int k = 0; k < n; ++k) {
            if (k < nA && k < nB)
                appendRow(result, pairedRow(linesA.at(k), linesB.at(k), k + 1, k + 1));
            else if (k < nA)
                appendRow(result, removedRow(linesA.at(k), k + 1));
            else
                appendRow(result, addedRow(linesB.at(k), k + 1));
        }
        return result;
    }

    const QList<QPair<int, int>> matches = internLines(linesA, linesB);
    result.rows.reserve(std::max(nA, nB));
    GapCursor cursor;
    for (const auto &match : matches) {
        emitGap(result, linesA, linesB, cursor, match.first, match.second);
        appendRow(result, equalRow(linesA.at(match.first), match.first + 1, match.second + 1));
        cursor.posA = match.first + 1;
        cursor.posB = match.second + 1;
    }
    emitGap(result, linesA, linesB, cursor, nA, nB);
    result.identical = result.added == 0 && result.removed == 0 && result.changed == 0;
    return result;
}

QString buildUnifiedDiffText(const TextDiffResult &result, const QString &labelA, const QString &labelB)
{
    qsizetype size = labelA.size() + labelB.size() + 10;
    for (const TextDiffRow &row : result.rows)
        size += row.textA.size() + row.textB.size() + 4;
    QString text;
    text.reserve(size);
    text += QLatin1String("--- ") + labelA + QLatin1Char('\n');
    text += QLatin1String("+++ ") + labelB + QLatin1Char('\n');
    for (const TextDiffRow &row : result.rows) {
        switch (row.kind) {
        case TextDiffRowKind::Equal:
            text += QLatin1Char(' ') + row.textA + QLatin1Char('\n');
            break;
        case TextDiffRowKind::Changed:
            text += QLatin1Char('-') + row.textA + QLatin1Char('\n');
            text += QLatin1Char('+') + row.textB + QLatin1Char('\n');
            break;
        case TextDiffRowKind::Added:
            text += QLatin1Char('+') + row.textB + QLatin1Char('\n');
            break;
        default:
            text += QLatin1Char('-') + row.textA + QLatin1Char('\n');
            break;
        }
    }
    return text;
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
