#pragma once

// The three listings of the text diff view as pane sources. The line texts of a result are copied once
// into one buffer that the three share (a row's own strings and records cost about as much again as
// its text, so the result itself need not be kept while it is shown); each line only points at its
// row, and gutters and line texts are made when a line is painted. Built on any thread, then read
// on the GUI thread.

#include "diffpanesource.h"
#include "textdifflines.h"

#include "textdiff.h"

#include <functional>
#include <memory>

// The rows of one result with their line texts in one buffer.
struct TextDiffStore
{
    struct Row
    {
        qint64 startA = 0; // in chars
        qint64 startB = 0;
        qint32 lengthA = 0;
        qint32 lengthB = 0;
        qint32 lineA = -1;
        qint32 lineB = -1;
        qint32 spans = -1; // a changed row's spans of A in spanLists, those of B next to them
        qint32 kind = TextDiffRowKind::Equal;
    };

    QString chars;
    QList<Row> rows;
    QList<TextDiffSpans> spanLists;

    QStringView textA(const Row &row) const { return QStringView(chars).mid(row.startA, row.lengthA); }
    QStringView textB(const Row &row) const { return QStringView(chars).mid(row.startB, row.lengthB); }

    // Null when stopped() turned true on the way.
    static std::shared_ptr<const TextDiffStore> build(
        const TextDiffResult &result, const std::function<bool()> &stopped = {});
};

class TextDiffPaneSource final : public DiffPaneSource
{
public:
    enum class Layout {
        Unified, // both numbers and a mark in the gutter
        SideA, // A's number; A's lines, fillers opposite B's
        SideB,
    };

    qsizetype lineCount() const override { return lines.size(); }
    // The gutter and the text, a carriage return shown as U+240D (as the documents of textdifflines show it).
    QString lineText(qsizetype line) const override;
    int widestLine() const override { return widest; }
    // A coloured line from its first character to its last, then its spans (bold on amber) while the
    // listing is within its selection budget, as diffSelectionPlan orders and limits them.
    void lineMarks(qsizetype line, QList<DiffPaneMark> &out) const override;

    int lineType(qsizetype line) const { return lines.at(line).type; }
    // Changed lines before this line show their spans; none from it on.
    qsizetype spansShownBefore() const { return spanLimit; }

    // The listing of store in layout; null when stopped() turned true on the way.
    static std::shared_ptr<const TextDiffPaneSource> build(
        std::shared_ptr<const TextDiffStore> store, Layout layout, const std::function<bool()> &stopped = {});

private:
    struct Line
    {
        qint32 row = 0;
        qint8 type = DiffLineType::Equal;
    };

    QString lineGutter(const Line &line) const;
    QStringView lineBody(const Line &line) const;
    const TextDiffSpans &lineSpans(const Line &line) const;

    std::shared_ptr<const TextDiffStore> store;
    Layout layout = Layout::Unified;
    QList<Line> lines;
    int widest = 0;
    qsizetype spanLimit = 0;
};

// Both renderings of one result, made together so the mode switch shows finished listings.
struct TextDiffPanes
{
    std::shared_ptr<const TextDiffPaneSource> unified;
    std::shared_ptr<const TextDiffPaneSource> left;
    std::shared_ptr<const TextDiffPaneSource> right;
};

// Null panes when stopped() turned true on the way.
TextDiffPanes prepareTextDiffPanes(const TextDiffResult &result, const std::function<bool()> &stopped = {});

// The background of a line of the given DiffLineType (none for Equal lines).
QColor diffLineColour(int type);
