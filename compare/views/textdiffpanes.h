#pragma once

// The three listings of the text diff view as pane sources. Each line only points at its row of the
// result, which the sources share with the view; gutters and line texts are made when a line is
// painted, so a listing costs one small record per line whatever the texts' size. Built on any
// thread, then read on the GUI thread.

#include "diffpanesource.h"
#include "textdifflines.h"

#include "textdiff.h"

#include <functional>
#include <memory>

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

    // The listing of result in layout; null when stopped() turned true on the way.
    static std::shared_ptr<const TextDiffPaneSource> build(
        const TextDiffResult &result, Layout layout, const std::function<bool()> &stopped = {});

private:
    struct Line
    {
        qint32 row = 0;
        qint8 type = DiffLineType::Equal;
    };

    QString gutter(const Line &line) const;
    const QString &text(const Line &line) const;
    const TextDiffSpans &spans(const Line &line) const;

    TextDiffResult result;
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
