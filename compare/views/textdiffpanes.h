#pragma once

// The three listings of the text diff view as pane sources. Each shares the result's rows, which hold the two
// texts once (as a file's bytes where they came from one), and keeps no more than a number per stretch of rows of
// one kind; gutters, line texts and spans are made when a line is painted. Built on any thread, then read on the
// GUI thread.

#include "diffpanesource.h"
#include "textdifflines.h"

#include "textdiff.h"

#include <functional>
#include <memory>
#include <vector>

class TextDiffPaneSource final : public DiffPaneSource
{
public:
    enum class Layout {
        Unified, // both numbers and a mark in the gutter
        SideA, // A's number; A's lines, fillers opposite B's
        SideB,
    };

    qsizetype lineCount() const override { return lines; }
    // The gutter and the text, a carriage return shown as the symbol U+240D.
    QString lineText(qsizetype line) const override;
    int widestLine() const override { return widest; }
    // A coloured line from its first character to its last, then its spans (bold on amber) while the
    // listing is within its selection budget, as diffSelectionPlan orders and limits them.
    void lineMarks(qsizetype line, QList<DiffPaneMark> &out) const override;

    int lineType(qsizetype line) const { return place(line).type; }
    // Changed lines before this line show their spans; none from it on.
    qsizetype spansShownBefore() const { return spanLimit; }

    // The listing of rows in layout; null when stopped() turned true on the way.
    static std::shared_ptr<const TextDiffPaneSource> build(
        const TextDiffRows &rows, Layout layout, const std::function<bool()> &stopped = {});

private:
    // Where a line comes from: row `offset` of a stretch, and how the line shows it.
    struct Place
    {
        qsizetype stretch = 0;
        qsizetype offset = 0;
        int type = DiffLineType::Equal;
    };

    Place place(qsizetype line) const;
    QString lineGutter(const Place &place) const;
    QString lineBody(const Place &place) const;
    qsizetype bodyLength(const Place &place) const;
    TextDiffSpans lineSpans(const Place &place) const;

    TextDiffRows rows;
    Layout layout = Layout::Unified;
    std::vector<qint64> firstLines; // the first line of each stretch
    qsizetype lines = 0;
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
