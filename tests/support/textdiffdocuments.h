#pragma once

// The text diff view's three documents spelt out whole, in their plain form: one string per document, a record
// per line, and the selections that colour them, the gutter written out here on its own. Kept as the reference
// the painted listings (textdiffpanes.h) are checked against, and as the benchmarks' anchor.

#include "textdifflines.h"

#include "textdiff.h"

#include <QList>
#include <QPair>
#include <QString>

// One appended line: its document range (gutter, text and line feed) and its spans in document positions.
struct DiffLineFormat
{
    int start = 0;
    int length = 0;
    int type = DiffLineType::Equal;
    QList<QPair<int, int>> spans;
};

struct DiffDocument
{
    QString text;
    QList<DiffLineFormat> formats;
};

// Appends prefix, text and a line feed and records the line. A carriage return inside the text is
// shown as U+240D: the document would otherwise turn it into a line break of its own and every
// later position would be off by one.
void appendDiffLine(QString &document, QList<DiffLineFormat> &formats, const QString &prefix, const QString &text,
    int type, const QList<QPair<int, int>> &spans);

DiffDocument buildUnifiedDocument(const TextDiffResult &result);
// Left (A) and right (B); every row adds one line to each side.
QPair<DiffDocument, DiffDocument> buildSideBySideDocuments(const TextDiffResult &result);

struct DiffSelection
{
    int start = 0;
    int end = 0;
    int type = DiffLineType::Equal; // the line's type; for a span the type of its line
    bool span = false;
};

// Every coloured line, then the spans of changed lines in order until the list exceeds kMaxDiffSelections.
QList<DiffSelection> diffSelectionPlan(const QList<DiffLineFormat> &formats);
