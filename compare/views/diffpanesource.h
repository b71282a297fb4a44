#pragma once

// What a DiffPane paints: an immutable list of lines with coloured column ranges. Built on any thread,
// then only read, so a pane can show a document of any size without copying it: on the GUI thread, and
// on a pool thread at the same time when a large selection is copied (the const members must allow it).

#include <QColor>
#include <QList>
#include <QString>

// Columns [start, end) of one line, in UTF-16 code units of its text; painted in list order.
struct DiffPaneMark
{
    int start = 0;
    int end = 0;
    QColor background;
    bool bold = false;
};

class DiffPaneSource
{
public:
    virtual ~DiffPaneSource() = default;

    virtual qsizetype lineCount() const = 0;
    // The line without its line feed.
    virtual QString lineText(qsizetype line) const = 0;
    // Characters of the longest line; sets the horizontal scroll range.
    virtual int widestLine() const = 0;
    // Appends the line's marks to out (which the caller has emptied).
    virtual void lineMarks(qsizetype line, QList<DiffPaneMark> &out) const = 0;
};
