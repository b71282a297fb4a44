#pragma once

// What the text diff view's listings and summary are made of: the kinds of listing line, the gutter's
// characters and numbers, the selection budget, and the summary's HTML.

#include "textdiff.h"

#include <QChar>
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

// The bar between gutter and text, and the mark of a line of A (a minus sign, not a hyphen).
inline constexpr QChar kDiffGutterBar(0x2502);
inline constexpr QChar kDiffMinusSign(0x2212);

// Span selections stop once the list holds more than this many selections (checked between lines).
inline constexpr int kMaxDiffSelections = 5000;

// A 6-character gutter number; six blanks for -1; longer numbers are not cut.
QString formatLineNumber(int n);

// The first summary line of the text and JSON views: the two file names.
QString comparedFilesHtml(const QString &pathA, const QString &pathB);

QString textDiffSummaryHtml(const QString &pathA, const QString &pathB, const TextDiffResult &result);
