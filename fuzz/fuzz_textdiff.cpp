// Two byte strings (the first two bytes give the length of the first) read as the text comparison reads
// files, diffed and written as the unified report; the result must agree with its own rows, and with the
// same comparison of the two texts decoded whole.

#include "textdiff.h"
#include "textdifftext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    // Aborting makes the fuzzer record the input as a crash, so each failed invariant below is
    // reported.
    if (!condition)
        std::abort();
}

// Spans must be non-empty, in increasing order without overlap, and lie within a text of the given
// length.
void checkSpans(const TextDiffSpans &spans, qsizetype length)
{
    int end = 0;
    for (const auto &span : spans) {
        check(span.first < span.second && span.first >= end && span.second <= length);
        end = span.second;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t rest = size - 2;
    // The two leading bytes are read little-endian and taken modulo rest + 1, so split always lies
    // in 0..rest. For example, bytes 0x05 0x01 give 261, and with rest = 10 the first text gets
    // 261 % 11 = 8 bytes.
    const size_t split = rest ? (size_t(data[0]) | size_t(data[1]) << 8) % (rest + 1) : 0;
    const char *bytes = reinterpret_cast<const char *>(data + 2);
    const auto sideA = TextDiffText::fromFileBytes(QByteArray(bytes, qsizetype(split)));
    const auto sideB = TextDiffText::fromFileBytes(QByteArray(bytes + split, qsizetype(rest - split)));
    const QString a = sideA->text();
    const QString b = sideB->text();

    const TextDiffResult result = computeTextDiff(sideA, sideB);
    const TextDiffResult decoded = computeTextDiff(a, b);
    // The result from the file-bytes sides must match, row for row, the diff of their decoded
    // strings.
    check(result.rows.size() == decoded.rows.size() && result.identical == decoded.identical);
    int counts[4] = {};
    qsizetype index = 0;
    for (const TextDiffRow &row : result.rows) {
        const TextDiffRow other = decoded.rows.at(index++);
        check(row.kind == other.kind && row.textA == other.textA && row.textB == other.textB
            && row.spansA == other.spansA && row.spansB == other.spansB && row.lineA == other.lineA
            && row.lineB == other.lineB);
        // The kind is range-checked first because it indexes counts.
        check(row.kind >= 0 && row.kind <= 3);
        ++counts[row.kind];
        check((row.lineA == -1) == (row.kind == TextDiffRowKind::Added));
        check((row.lineB == -1) == (row.kind == TextDiffRowKind::Removed));
        if (row.kind == TextDiffRowKind::Changed) {
            check(row.textA != row.textB);
            checkSpans(row.spansA, row.textA.size());
            checkSpans(row.spansB, row.textB.size());
        } else {
            check(row.spansA.isEmpty() && row.spansB.isEmpty());
        }
    }
    check(counts[TextDiffRowKind::Equal] == result.equal && counts[TextDiffRowKind::Changed] == result.changed
        && counts[TextDiffRowKind::Added] == result.added && counts[TextDiffRowKind::Removed] == result.removed);
    check(a != b || result.identical);
    check(!result.identical || (!result.added && !result.removed && !result.changed));
    // Every line of a lands in exactly one equal, removed or changed row; a text with k newlines
    // has k + 1 lines, counting an empty last one.
    check(result.equal + result.removed + result.changed == a.count(QLatin1Char('\n')) + 1);
    check(result.equal + result.added + result.changed == b.count(QLatin1Char('\n')) + 1);

    const QString report = buildUnifiedDiffText(result, QStringLiteral("A"), QStringLiteral("B"));
    // The report has two header lines and one line per row; the check expects each changed row to
    // take one line more.
    check(report.count(QLatin1Char('\n')) == 2 + result.rows.size() + result.changed);
    check(buildUnifiedDiffUtf8(result, QStringLiteral("A"), QStringLiteral("B"))
        == buildUnifiedDiffUtf8(decoded, QStringLiteral("A"), QStringLiteral("B")));
    return 0;
}
