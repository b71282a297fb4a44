/*
 * Computes reference diff rows for two texts. Each line is interned to an integer id, the id lists
 * are matched with lcsMatch, and the gaps between matches become rows. Lines paired across a gap
 * become Equal or Changed rows, the leftovers Removed and then Added rows, and each match an Equal
 * row. referenceUnifiedDiffUtf8 prints those rows as a plain report with two label lines and no
 * hunk headers.
 */
#include "textdiffreference.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

QString referenceDecodeText(const QByteArray &bytes)
{
    // Any zero byte forces Latin-1 without trying UTF-8.
    if (bytes.contains('\0'))
        return QString::fromLatin1(bytes);
    const QString text = QString::fromUtf8(bytes);
    // A replacement character already present in valid UTF-8 input also sends the bytes to
    // Latin-1.
    if (text.contains(QChar(QChar::ReplacementCharacter)))
        return QString::fromLatin1(bytes);
    return text;
}

namespace {

TextDiffRow plainRow(int kind, const QString &textA, const QString &textB, int lineA, int lineB)
{
    TextDiffRow row;
    row.kind = kind;
    row.textA = textA;
    row.textB = textB;
    row.lineA = lineA;
    row.lineB = lineB;
    // Only Changed rows get intra-line spans.
    if (kind == TextDiffRowKind::Changed)
        computeIntraLineSpans(row);
    return row;
}

} // namespace

QList<TextDiffRow> referenceTextDiffRows(const QString &a, const QString &b)
{
    // A trailing line feed yields a final empty line, and an empty text yields one empty line.
    const QStringList linesA = a.split(QLatin1Char('\n'));
    const QStringList linesB = b.split(QLatin1Char('\n'));
    QList<TextDiffRow> rows;
    if (a == b) {
        for (int k = 0; k < linesA.size(); ++k)
            rows << plainRow(TextDiffRowKind::Equal, linesA[k], linesA[k], k + 1, k + 1);
        return rows;
    }
    QHash<QString, int> ids;
    // Ids are given in first-seen order across both texts, so equal lines in A and B share one id.
    const auto idOf = [&ids](const QString &line) {
        auto it = ids.find(line);
        if (it == ids.end())
            it = ids.insert(line, int(ids.size()));
        return it.value();
    };
    QList<int> idsA, idsB;
    for (const QString &line : linesA)
        idsA << idOf(line);
    for (const QString &line : linesB)
        idsB << idOf(line);
    QList<QPair<int, int>> matches = lcsMatch(idsA, idsB);
    // The sentinel at (sizeA, sizeB) lets the loop handle the tail gap; the i < size check below
    // keeps it from becoming a row.
    matches.append({ int(linesA.size()), int(linesB.size()) }); // the end closes the last stretch

    int posA = 0, posB = 0;
    for (const auto &[i, j] : matches) {
        // A gap of 3 A lines and 1 B line gives p 1: one pair becomes a row, and the other 2 A
        // lines become Removed rows.
        const int p = std::min(i - posA, j - posB);
        for (int k = 0; k < p; ++k) {
            const QString &la = linesA[posA + k];
            const QString &lb = linesB[posB + k];
            // Lines paired inside a gap can still be identical, and are then written as Equal.
            rows << plainRow(la == lb ? TextDiffRowKind::Equal : TextDiffRowKind::Changed, la, la == lb ? la : lb,
                posA + k + 1, posB + k + 1);
        }
        for (int k = posA + p; k < i; ++k)
            rows << plainRow(TextDiffRowKind::Removed, linesA[k], QString(), k + 1, -1);
        for (int k = posB + p; k < j; ++k)
            rows << plainRow(TextDiffRowKind::Added, QString(), linesB[k], -1, k + 1);
        if (i < linesA.size())
            rows << plainRow(TextDiffRowKind::Equal, linesA[i], linesA[i], i + 1, j + 1);
        posA = i + 1;
        posB = j + 1;
    }
    return rows;
}

QByteArray referenceUnifiedDiffUtf8(const QList<TextDiffRow> &rows, const QString &labelA, const QString &labelB)
{
    QString text = QStringLiteral("--- ") + labelA + QStringLiteral("\n+++ ") + labelB + QLatin1Char('\n');
    for (const TextDiffRow &row : rows) {
        if (row.kind == TextDiffRowKind::Equal)
            text += QLatin1Char(' ') + row.textA + QLatin1Char('\n');
        if (row.kind == TextDiffRowKind::Changed || row.kind == TextDiffRowKind::Removed)
            text += QLatin1Char('-') + row.textA + QLatin1Char('\n');
        if (row.kind == TextDiffRowKind::Changed || row.kind == TextDiffRowKind::Added)
            text += QLatin1Char('+') + row.textB + QLatin1Char('\n');
    }
    return text.toUtf8();
}
