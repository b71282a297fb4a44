#pragma once

// A read-only listing that paints only the lines in view from an immutable DiffPaneSource, with
// selection by mouse and keyboard, copying, and scrolling by whole lines (the vertical scroll bar
// counts lines: its value is the first line shown). The fixed-width system font, no line wrap; every
// character is drawn at its column's x on one grid, the one marks, selections and clicks use.
// GUI thread only.

#include "diffpanemetrics.h"
#include "diffpanesource.h"
#include "glyphgrid.h"
#include "viewjobs.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QFont>

#include <memory>

class QTimer;

class DiffPane final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit DiffPane(QWidget *parent = nullptr);

    // Shows source (nothing for a null one) from its first line, without a selection. O(1).
    void setSource(std::shared_ptr<const DiffPaneSource> source);
    const DiffPaneSource *source() const { return shown.get(); }

    // Puts the cursor at the start of line and scrolls so that the line stands in the middle.
    void centerOnLine(qsizetype line);

    bool hasSelection() const { return anchor != cursor; }
    // Lines joined by '\n'.
    QString selectedText() const;
    // Puts the selection on the clipboard. A selection of many lines is put together on a pool thread and
    // reaches the clipboard when done (isCopying meanwhile), so the window does not wait for millions of
    // characters; a later copy replaces one still on its way.
    void copy();
    bool isCopying() const { return copying; }
    void selectAll();
    // The selection as [from, to), ordered.
    std::pair<DiffPanePosition, DiffPanePosition> selection() const;
    DiffPanePosition cursorPosition() const { return cursor; }

    // The current geometry of lines and columns, as painting and hit-testing use it.
    DiffPaneMetrics metrics() const;

protected: // QAbstractScrollArea
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateFontMetrics();
    void updateScrollBars();
    qsizetype lineCount() const;
    int lineLength(qsizetype line) const;
    DiffPanePosition clamped(DiffPanePosition position) const;
    DiffPanePosition positionAt(const QPoint &point) const;
    // Moves the cursor (and the anchor too unless extending) and scrolls it into view.
    void moveCursor(DiffPanePosition position, bool extend);
    void ensureCursorVisible();
    void paintLine(
        class QPainter &painter, qsizetype line, int y, QList<DiffPaneMark> &marks, GridGlyphRuns &runs) const;
    // A drag moved to point (viewport coordinates): the cursor follows, and the timer runs while the point
    // lies past an edge.
    void dragTo(const QPoint &point);
    // One tick of a drag held past an edge: scrolls by autoScrollStep and lets the cursor follow.
    void autoScroll();
    void copyTo(QClipboard::Mode mode);

    std::shared_ptr<const DiffPaneSource> shown;
    DiffPanePosition anchor;
    DiffPanePosition cursor;
    bool selecting = false;
    QPoint dragPoint; // where the drag's last move was, in viewport coordinates
    QTimer *autoScrollTimer = nullptr;
    bool copying = false;
    ViewJobs copies { this };
    QFont textFont;
    QFont boldFont;
    GridFace textFace;
    GridFace boldFace;
    int lineHeight = 16;
    int ascent = 12;
    qreal charWidth = 8; // the grid's column: every glyph, mark, selection and click uses it
};
