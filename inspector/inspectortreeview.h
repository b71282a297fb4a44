#pragma once

// The inspector's tree as a painted view: a header of four resizable columns over the rows in
// view, drawn from the model's texts, with the keyboard, mouse, selection and signals of a tree
// view. Keeps no per-row layout: the rows shown come from an InspectorTreeIndex, so opening,
// closing, scrolling and jumping cost the same for a small file and for millions of rows. The
// vertical scroll bar counts whole rows: its range is the rows shown, its value the first in view.
// GUI thread.

#include "inspectorsearch.h"
#include "inspectortreeindex.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QModelIndex>
#include <QThreadPool>

#include <cstdint>
#include <vector>

class InspectorFileRows;
class InspectorModel;
class InspectorPresentation;
class QHeaderView;
class QItemSelectionModel;

class InspectorTreeView final : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // A model of its own when none is given.
    explicit InspectorTreeView(InspectorModel *model = nullptr, QWidget *parent = nullptr);

    InspectorModel *model() const { return itemModel; }
    QHeaderView *header() const { return headerView; }
    QItemSelectionModel *selectionModel() const { return selection; }
    InspectorTreeIndex &rows() { return index; }

    QModelIndex currentIndex() const;
    // Makes the row current and the only one selected; an invalid index clears both.
    void setCurrentIndex(const QModelIndex &index);

    bool isExpanded(const QModelIndex &index) const;
    void expand(const QModelIndex &index);
    void collapse(const QModelIndex &index);
    void expandAll();
    void collapseAll();
    // Opens the rows above the given depth (0: the top row only).
    void expandToDepth(int depth);
    // The filter removes rows from the model itself: a row of the model is never hidden here.
    bool isRowHidden(int, const QModelIndex &) const { return false; }

    // The row at a point, or above one: its container is parsed first when "open all" counted it unparsed.
    QModelIndex indexAt(const QPoint &viewportPos);
    QModelIndex indexBelow(const QModelIndex &index) const;
    QModelIndex indexAbove(const QModelIndex &index);
    // The row's cell in viewport coordinates; empty while it is not shown.
    QRect visualRect(const QModelIndex &index) const;
    void scrollTo(const QModelIndex &index, QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible);

    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;
    void setAlternatingRowColors(bool on);
    void setUniformRowHeights(bool) { } // every row has one height
    void setSelectionMode(QAbstractItemView::SelectionMode mode) { selectionMode = mode; }
    int rowHeight() const { return lineHeight; }
    // Rows that fit whole in the viewport, at least 1.
    int pageRows() const;
    uint32_t firstShownRow() const { return topRow; }

    // Shows only a search's rows from now on: what the last search's rows showed open stays so, and every
    // shown row with shown children opens. Any other reset of the model (a new file, a clear) forgets which
    // rows are open.
    void applyFilter(InspectorShownRows &&shown);
    // Every row again, open as the search and the clicks during it left them.
    void clearFilter();
    // The model parsed more containers: the rows shown follow.
    void rowsParsed();
    // How many rows lie below each container (container i at i - 1): the model takes them, and after
    // "open all" they count at once. In the background, the sums they make are added up on a thread
    // first, and the counts come into use once they are; a new file drops them.
    void rowCountsKnown(std::vector<uint32_t> &&counts, bool inBackground);

signals:
    void clicked(const QModelIndex &index);
    void doubleClicked(const QModelIndex &index);
    void expanded(const QModelIndex &index);
    void collapsed(const QModelIndex &index);

protected: // QAbstractScrollArea
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    const InspectorPresentation &keys() const;
    const InspectorFileRows &fileRows() const;
    uint32_t keyOf(const QModelIndex &index) const;
    uint32_t currentKey() const;
    // A container whose rows are still to come (never while filtering, where keys are positions).
    bool deferredKey(uint32_t key) const;
    // The row, in view numbering, under a viewport y; none below the last.
    uint32_t rowAtY(int y) const;
    // Parses the containers in view whose rows are still to come: open ones, and while filtering those
    // whose shown rows are in view.
    void prepareRowsInView();
    // What stays in place while rows come above or inside the view: the current row at its line,
    // else the first row shown; or the bottom, when the view was at it.
    struct Anchor
    {
        uint32_t key = InspectorTreeIndex::none;
        uint32_t offset = 0;
        bool current = false;
        bool atBottom = false;
    };
    Anchor anchorView();
    void restore(const Anchor &anchor);
    void updateScrollRange();
    void updateGeometries();
    void afterCountChange();
    void setOpenKey(uint32_t key, bool open);
    void takeRowCounts(std::vector<uint32_t> &&counts, FenwickCounts &&sums);
    // Moves the current row as a key press does, selecting by the modifiers.
    void moveTo(uint32_t row, Qt::KeyboardModifiers modifiers);
    void selectTo(uint32_t key, Qt::KeyboardModifiers modifiers);
    void ensureRowVisible(uint32_t row);
    QRect branchRect(uint32_t key, int y) const;

    InspectorModel *itemModel = nullptr;
    InspectorTreeIndex index;
    QHeaderView *headerView = nullptr;
    QItemSelectionModel *selection = nullptr;
    QAbstractItemView::SelectionMode selectionMode = QAbstractItemView::ExtendedSelection;
    uint32_t topRow = 0;
    uint32_t anchorKey = InspectorTreeIndex::none;
    uint32_t pressedKey = InspectorTreeIndex::none;
    int lineHeight = 20;
    int indentation = 20;
    bool alternating = false;
    bool filterChanging = false; // the model resets for applyFilter() or clearFilter()
    // Adds up the sums of the row counts; a file's counts carry its ticket.
    QThreadPool sumsPool;
    uint64_t countsTicket = 0;
};
