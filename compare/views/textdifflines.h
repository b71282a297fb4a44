#pragma once

// The documents of the text diff view as plain text plus a record per line, and the selections
// that colour them: what the view's painted listings (textdiffpanes.h) show line by line, spelt out
// whole so the listings can be checked against it without a widget.

#include "textdiff.h"

#include <QChar>
#include <QList>
#include <QPair>
#include <QString>

struct DiffLineType
{
    enum : int {
        Equal = 0,
        Removed = 1,
        Added = 2,
        ChangedA = 3, // the A line of a changed row
        ChangedB = 4, // the B line of a changed row
        Filler = 5, // placeholder opposite an added or removed line, side by side
    };
};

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

// The bar between gutter and text, and the mark of a line of A (a minus sign, not a hyphen).
inline constexpr QChar kDiffGutterBar(0x2502);
inline constexpr QChar kDiffMinusSign(0x2212);

// Span selections stop once the list holds more than this many selections (checked between lines).
inline constexpr int kMaxDiffSelections = 5000;

// A 6-character gutter number; six blanks for -1; longer numbers are not cut.
QString formatLineNumber(int n);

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

// The first summary line of the text and JSON views: the two file names.
QString comparedFilesHtml(const QString &pathA, const QString &pathB);

QString textDiffSummaryHtml(const QString &pathA, const QString &pathB, const TextDiffResult &result);
