/*
 * A scrolling tree widget that draws an InspectorModel's rows itself and maps each shown row
 * number to a key through an InspectorTreeIndex, so no action asks the model for rows one by one.
 * The scroll position is topRow, the first shown row; a fixed lineHeight turns y coordinates into
 * row numbers. Opening and closing go through setOpenKey into the index, then afterCountChange
 * resets the scroll range and repaints. Deferred containers are parsed lazily, mostly just before
 * painting, and newly parsed rows or row counts are taken in between anchorView() and restore() so
 * the current row or top row stays put.
 */
#include "inspectortreeview.h"

#include "inspectormodel.h"
#include "threadhandoff.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <new>

namespace {

constexpr uint32_t none = InspectorTreeIndex::none;

} // namespace

// Without a model the view makes its own, owned through the view as parent. The index is built
// from itemModel's presentation and file rows, so itemModel has to be initialized before index.
InspectorTreeView::InspectorTreeView(InspectorModel *model, QWidget *parent)
    : QAbstractScrollArea(parent)
    , itemModel(model ? model : new InspectorModel(this))
    , index(itemModel->presentation(), itemModel->fileRows())
{
    headerView = new QHeaderView(Qt::Horizontal, this);
    headerView->setModel(itemModel);
    headerView->setStretchLastSection(true);
    headerView->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    selection = new QItemSelectionModel(itemModel, this);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    // At least 20 pixels: a 13-pixel font gives max(13, 16) + 4 = 20, an 18-pixel font 22.
    lineHeight = std::max(fontMetrics().height(), 16) + 4;

    // A resized column changes the horizontal scroll range and where every column is drawn.
    connect(headerView, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    connect(selection, &QItemSelectionModel::selectionChanged, viewport(), qOverload<>(&QWidget::update));
    connect(selection, &QItemSelectionModel::currentChanged, viewport(), qOverload<>(&QWidget::update));
    // filterChanging tells a filter set or cleared from a new file. Only a new file forgets the
    // open state, scrolls to the top and bumps countsTicket, so background sums made for the old
    // file are dropped when they arrive. enterFilter must come before rebuild, and the anchor and
    // pressed keys are dropped because keys may now name other rows.
    connect(itemModel, &QAbstractItemModel::modelReset, this, [this] {
        if (!filterChanging) {
            index.forget();
            topRow = 0;
            ++countsTicket;
        }
        if (keys().filtered())
            index.enterFilter();
        index.rebuild();
        anchorKey = none;
        pressedKey = none;
        afterCountChange();
    });
    updateGeometries();
}

const InspectorPresentation &InspectorTreeView::keys() const
{
    return itemModel->presentation();
}

const InspectorFileRows &InspectorTreeView::fileRows() const
{
    return itemModel->fileRows();
}

// Keys travel as the index's internal id; an index from another model gives none.
uint32_t InspectorTreeView::keyOf(const QModelIndex &at) const
{
    return at.isValid() && at.model() == itemModel ? uint32_t(at.internalId()) : none;
}

// Outside a filter the key is handed straight to the file rows; while filtering no key counts as
// deferred here.
bool InspectorTreeView::deferredKey(uint32_t key) const
{
    return !keys().filtered() && fileRows().isDeferred(key);
}

uint32_t InspectorTreeView::currentKey() const
{
    return keyOf(selection->currentIndex());
}

QModelIndex InspectorTreeView::currentIndex() const
{
    return selection->currentIndex();
}

// An invalid or foreign index clears the selection and the shift anchor; otherwise the whole row
// is selected and becomes the anchor.
void InspectorTreeView::setCurrentIndex(const QModelIndex &at)
{
    if (keyOf(at) == none) {
        selection->clear();
        anchorKey = none;
        return;
    }
    selection->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    anchorKey = keyOf(at);
}

bool InspectorTreeView::isExpanded(const QModelIndex &at) const
{
    const uint32_t key = keyOf(at);
    return key != none && index.isOpen(key);
}

void InspectorTreeView::expand(const QModelIndex &at)
{
    if (keyOf(at) != none)
        setOpenKey(keyOf(at), true);
}

void InspectorTreeView::collapse(const QModelIndex &at)
{
    if (keyOf(at) != none)
        setOpenKey(keyOf(at), false);
}

void InspectorTreeView::expandAll()
{
    index.setAllOpen(true);
    afterCountChange();
}

void InspectorTreeView::collapseAll()
{
    index.setAllOpen(false);
    afterCountChange();
}

// Closes everything, marks rows open level by level without recounting, then counts once in
// rebuild(). Depth 0 opens only key 0, the file's row; depth 1 its sections too; a negative depth
// leaves all closed. markRowOpen takes row ids, hence rowOfKey.
void InspectorTreeView::expandToDepth(int depth)
{
    index.setAllOpen(false);
    std::vector<uint32_t> level;
    if (keys().keyCount() != 0)
        level.push_back(0);
    for (int d = 0; d <= depth && !level.empty(); ++d) {
        std::vector<uint32_t> next;
        for (const uint32_t key : level) {
            index.markRowOpen(keys().rowOfKey(key));
            const uint32_t first = keys().firstChildOfKey(key);
            if (d < depth)
                for (uint32_t c = 0; c < keys().childCountOfKey(key); ++c)
                    next.push_back(first + c);
        }
        level.swap(next);
    }
    index.rebuild();
    afterCountChange();
}

// leaveFilter first writes the outgoing search's open state back by row; then the new search's
// rows with children are marked open before setFilter, whose modelReset runs enterFilter and
// rebuild. The scope guard clears filterChanging even if setFilter throws.
void InspectorTreeView::applyFilter(InspectorShownRows &&shown)
{
    index.leaveFilter();
    for (uint32_t key = 0; key < shown.topCount; ++key)
        if (shown.rows[key].childCount != 0)
            index.markRowOpen(shown.rows[key].id);
    filterChanging = true;
    const auto done = qScopeGuard([this] { filterChanging = false; });
    itemModel->setFilter(std::move(shown));
}

// Same order as applyFilter, without new marks: the reset that follows sees filterChanging and
// keeps the open state.
void InspectorTreeView::clearFilter()
{
    // What is open among a search's rows outlives it.
    index.leaveFilter();
    filterChanging = true;
    const auto done = qScopeGuard([this] { filterChanging = false; });
    itemModel->clearFilter();
}

void InspectorTreeView::setOpenKey(uint32_t key, bool open)
{
    // Opening a deferred key that already reads as open still goes on, since it has to be parsed.
    if (open == index.isOpen(key) && !(open && deferredKey(key)))
        return;
    index.setOpen(key, open);
    // A current row that closes away moves to the row that closed, as in any tree view.
    if (!open) {
        // Walks up from the current key; a strict ancestor equal to the closed key means the
        // current row just went out of view.
        for (uint32_t p = currentKey(); p != none; p = keys().parentOfKey(p))
            if (p == key && p != currentKey()) {
                selection->setCurrentIndex(
                    itemModel->indexOfKey(key), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                break;
            }
    }
    afterCountChange();
    if (open)
        emit expanded(itemModel->indexOfKey(key));
    else
        emit collapsed(itemModel->indexOfKey(key));
}

// Either way the sums reach takeRowCounts on the GUI thread: directly, or computed on sumsPool and
// posted back queued.
void InspectorTreeView::rowCountsKnown(std::vector<uint32_t> &&counts, bool inBackground)
{
    if (!inBackground) {
        FenwickCounts sums = InspectorTreeIndex::openAllSums(counts);
        takeRowCounts(std::move(counts), std::move(sums));
        return;
    }
    // Adding up a large file's sums, and the first touch of their memory, would hold the window.
    sumsPool.start(HANDED_OVER([this, ticket = countsTicket, counts = std::move(counts)]() mutable {
        try {
            FenwickCounts sums = InspectorTreeIndex::openAllSums(counts);
            QMetaObject::invokeMethod(this,
                HANDED_OVER([this, ticket, counts = std::move(counts), sums = std::move(sums)]() mutable {
                    // The ticket taken at start must still match; a modelReset for a new file
                    // bumps countsTicket and the stale counts are dropped.
                    if (ticket == countsTicket)
                        takeRowCounts(std::move(counts), std::move(sums));
                }),
                Qt::QueuedConnection);
        } catch (const std::bad_alloc &) {
            // Without the counts, rows not parsed yet count once parsed.
        }
    }));
}

// The view is anchored first because the counts can change every row number above it.
void InspectorTreeView::takeRowCounts(std::vector<uint32_t> &&counts, FenwickCounts &&sums)
{
    const Anchor anchor = anchorView();
    // The file rows take the counts before the index, because countsKnown may rebuild and read the
    // rows below each container.
    itemModel->fileRows().setRowCounts(std::move(counts));
    index.countsKnown(std::move(sums));
    restore(anchor);
    afterCountChange();
}

void InspectorTreeView::rowsParsed()
{
    const Anchor anchor = anchorView();
    // No change in the number of rows shown means no row moved, so no restore is needed.
    if (!index.sync())
        return;
    restore(anchor);
    afterCountChange();
}

// atBottom when all rows fit or the top is at its maximum: 100 rows and a 20-row page with topRow
// 80 is at the bottom. A current row on screen anchors by its offset from the top; otherwise the
// key at topRow anchors. keyAt may parse a counted container.
InspectorTreeView::Anchor InspectorTreeView::anchorView()
{
    const auto page = uint32_t(pageRows());
    const uint32_t rows = index.rowCount();
    Anchor anchor;
    anchor.atBottom = rows <= page || topRow >= rows - page;
    const uint32_t current = currentKey();
    const uint32_t at = current == none ? none : index.rowOfKey(current);
    if (at != none && at >= topRow && at < topRow + page) {
        anchor.key = current;
        anchor.offset = at - topRow;
        anchor.current = true;
    } else {
        anchor.key = index.keyAt(topRow);
    }
    return anchor;
}

// A bottom-anchored view without a current anchor stays at the bottom; otherwise the anchor key
// returns to its offset, clamped at 0. If the key is no longer shown topRow stays, and
// updateScrollRange clamps it.
void InspectorTreeView::restore(const Anchor &anchor)
{
    const auto page = uint32_t(pageRows());
    const uint32_t rows = index.rowCount();
    const uint32_t at = anchor.key == none ? none : index.rowOfKey(anchor.key);
    if (anchor.atBottom && !anchor.current)
        topRow = rows > page ? rows - page : 0;
    else if (at != none)
        topRow = at >= anchor.offset ? at - anchor.offset : 0;
    updateScrollRange();
}

QModelIndex InspectorTreeView::indexAt(const QPoint &pos)
{
    const uint32_t row = rowAtY(pos.y());
    const int column = headerView->logicalIndexAt(pos.x());
    if (row == none || column < 0)
        return QModelIndex();
    return itemModel->indexOfKey(index.keyAt(row), column);
}

QModelIndex InspectorTreeView::indexBelow(const QModelIndex &at) const
{
    const uint32_t key = keyOf(at);
    // nextKey walks from the key, so it must itself be shown.
    if (key == none || index.rowOfKey(key) == none)
        return QModelIndex();
    const uint32_t next = index.nextKey(key);
    return next == none ? QModelIndex() : itemModel->indexOfKey(next, at.column());
}

QModelIndex InspectorTreeView::indexAbove(const QModelIndex &at)
{
    const uint32_t row = index.rowOfKey(keyOf(at));
    if (row == none || row == 0)
        return QModelIndex();
    return itemModel->indexOfKey(index.keyAt(row - 1), at.column());
}

QRect InspectorTreeView::visualRect(const QModelIndex &at) const
{
    const uint32_t row = index.rowOfKey(keyOf(at));
    if (row == none)
        return QRect();
    // Signed arithmetic: a row above the top gives a negative y instead of a wrapped unsigned
    // value.
    const int y = int((int64_t(row) - int64_t(topRow)) * lineHeight);
    return QRect(headerView->sectionViewportPosition(at.column()), y, headerView->sectionSize(at.column()), lineHeight);
}

void InspectorTreeView::scrollTo(const QModelIndex &at, QAbstractItemView::ScrollHint hint)
{
    const uint32_t key = keyOf(at);
    if (key == none)
        return;
    // The row's ancestors open first, so that it is shown.
    std::vector<uint32_t> closed;
    // Ancestors are collected innermost first and opened outermost first, so each opening is
    // counted with its parents already open.
    for (uint32_t p = keys().parentOfKey(key); p != none; p = keys().parentOfKey(p))
        if (!index.isOpen(p))
            closed.push_back(p);
    for (auto it = closed.rbegin(); it != closed.rend(); ++it)
        setOpenKey(*it, true);
    const uint32_t row = index.rowOfKey(key);
    if (row == none)
        return;
    const auto page = uint32_t(pageRows());
    switch (hint) {
    case QAbstractItemView::PositionAtTop:
        topRow = row;
        break;
    case QAbstractItemView::PositionAtBottom:
        // Row 50 with a 20-row page gives topRow 31, showing rows 31 to 50.
        topRow = row + 1 > page ? row + 1 - page : 0;
        break;
    case QAbstractItemView::PositionAtCenter:
        // Row 50 with a 20-row page gives topRow 40.
        topRow = row > page / 2 ? row - page / 2 : 0;
        break;
    default:
        ensureRowVisible(row);
        return;
    }
    updateScrollRange();
    verticalScrollBar()->setValue(int(topRow));
    viewport()->update();
}

void InspectorTreeView::ensureRowVisible(uint32_t row)
{
    const auto page = uint32_t(pageRows());
    // Scrolls the least: row 25 below a top of 0 with a 20-row page gives topRow 6.
    if (row < topRow)
        topRow = row;
    else if (row >= topRow + page)
        topRow = row + 1 - page;
    else
        return;
    updateScrollRange();
    verticalScrollBar()->setValue(int(topRow));
    viewport()->update();
}

void InspectorTreeView::setColumnWidth(int column, int width)
{
    headerView->resizeSection(column, width);
}

int InspectorTreeView::columnWidth(int column) const
{
    return headerView->sectionSize(column);
}

void InspectorTreeView::setAlternatingRowColors(bool on)
{
    alternating = on;
    viewport()->update();
}

int InspectorTreeView::pageRows() const
{
    // Only whole rows count, and never fewer than one so page - 1 stays valid: a 95-pixel viewport
    // with 20-pixel lines gives 4.
    return std::max(1, viewport()->height() / lineHeight);
}

uint32_t InspectorTreeView::rowAtY(int y) const
{
    if (y < 0)
        return none;
    // 64-bit sum so a large topRow cannot wrap before the comparison.
    const uint64_t row = uint64_t(topRow) + uint64_t(y / lineHeight);
    return row < index.rowCount() ? uint32_t(row) : none;
}

void InspectorTreeView::afterCountChange()
{
    updateScrollRange();
    viewport()->update();
}

void InspectorTreeView::updateScrollRange()
{
    const auto page = uint32_t(pageRows());
    const uint32_t rows = index.rowCount();
    // 300 rows, 20-row page: the top can go from 0 to 280.
    const uint32_t maxTop = rows > page ? rows - page : 0;
    topRow = std::min(topRow, maxTop);
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int(maxTop));
    bar->setPageStep(int(page));
    bar->setSingleStep(1);
    bar->setValue(int(topRow));
    QScrollBar *across = horizontalScrollBar();
    across->setRange(0, std::max(0, headerView->length() - viewport()->width()));
    across->setPageStep(viewport()->width());
    across->setSingleStep(20);
}

void InspectorTreeView::updateGeometries()
{
    const int height = headerView->sizeHint().height();
    setViewportMargins(0, height, 0, 0);
    const QRect area = viewport()->geometry();
    // The header sits in the top margin set just above, directly over the viewport.
    headerView->setGeometry(area.left(), area.top() - height, area.width(), height);
    updateScrollRange();
}

void InspectorTreeView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateGeometries();
}

void InspectorTreeView::scrollContentsBy(int, int)
{
    // The scroll bar's value is the truth; the deltas are not needed since every paint starts from
    // topRow.
    topRow = uint32_t(std::max(0, verticalScrollBar()->value()));
    headerView->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

// Runs before every paint so that the rows drawn are parsed.
void InspectorTreeView::prepareRowsInView()
{
    InspectorFileRows &rows = itemModel->fileRows();
    if (keys().filtered()) {
        // The shown rows below a container have their row ids, so their texts, once it is parsed; the
        // number of rows shown does not change.
        uint32_t key = index.keyAt(topRow);
        // Visits one row past a page to cover the partly shown last line. Filtering never changes
        // the count, so no anchor is needed.
        for (int i = 0; i <= pageRows() && key != none; ++i, key = index.nextKey(key)) {
            const uint32_t container = keys().containerToParse(key);
            if (container != none)
                rows.fillRows(container);
        }
        return;
    }
    // Each round parses what is open in view; a parsed container may bring the next one into it.
    // The current row, or else the first row shown, stays where it was, or the view stays at the
    // bottom; rows that come above or inside the view do not push them away.
    Anchor anchorBefore = anchorView();
    // At most 8 rounds per paint: each round can open more deferred rows into view, and this
    // bounds the work.
    for (int round = 0; round < 8; ++round) {
        bool parsed = false;
        uint32_t key = index.keyAt(topRow);
        for (int i = 0; i <= pageRows() && key != none; ++i, key = index.nextKey(key))
            if (index.isOpen(key) && deferredKey(key)) {
                rows.fillRows(key);
                parsed = true;
            }
        if (!parsed)
            break;
        // The anchor is the one taken before this round's parse, since parsing moves what
        // keyAt(topRow) and the row numbers return.
        const Anchor anchor = anchorBefore;
        if (!index.sync())
            break;
        restore(anchor);
        anchorBefore = anchorView();
    }
}

QRect InspectorTreeView::branchRect(uint32_t key, int y) const
{
    // One indentation per depth, so key 0 draws its indicator at the first column's left edge.
    const int x = headerView->sectionViewportPosition(0) + int(index.depthOf(key)) * indentation;
    return QRect(x, y, indentation, lineHeight);
}

void InspectorTreeView::paintEvent(QPaintEvent *)
{
    prepareRowsInView();
    QPainter painter(viewport());
    const QPalette &pal = palette();
    painter.fillRect(viewport()->rect(), pal.base());
    const QFontMetrics metrics = fontMetrics();
    const uint32_t current = currentKey();
    const uint32_t rows = index.rowCount();
    const int height = viewport()->height();
    const int width = viewport()->width();
    uint32_t key = index.keyAt(topRow);
    // Steps with nextKey instead of calling keyAt per row, which would redo a Fenwick search and a
    // walk for each line.
    for (uint32_t r = topRow; r < rows && key != none; ++r, key = index.nextKey(key)) {
        const int y = int(r - topRow) * lineHeight;
        if (y >= height)
            break;
        const QRect line(0, y, width, lineHeight);
        const bool selected = selection->isSelected(itemModel->indexOfKey(key));
        if (selected)
            painter.fillRect(line, pal.highlight());
        else if (alternating && (r & 1))
            painter.fillRect(line, pal.alternateBase());
        // Texts are kept by row id, which differs from the key while filtering.
        const uint32_t row = keys().rowOfKey(key);
        for (int column = 0; column < 4; ++column) {
            const int x = headerView->sectionViewportPosition(column);
            const int w = headerView->sectionSize(column);
            if (x + w <= 0 || x >= width)
                continue;
            int textX = x + 4;
            if (column == 0) {
                const QRect branch = branchRect(key, y);
                if (keys().keyHasChildren(key)) {
                    QStyleOption option;
                    option.initFrom(this);
                    option.rect = branch;
                    option.state = QStyle::State_Item | QStyle::State_Children | QStyle::State_Enabled;
                    if (index.isOpen(key))
                        option.state |= QStyle::State_Open;
                    if (selected)
                        option.state |= QStyle::State_Selected;
                    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, &painter, this);
                }
                textX = branch.right() + 3;
            }
            const int room = x + w - textX - 4;
            if (room <= 0)
                continue;
            QString text = fileRows().text(row, column);
            // Every row is one line high, so embedded newlines become spaces.
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            QColor colour = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
            // A foreground brush from the model applies only to unselected rows; selected rows use
            // the highlighted text colour.
            if (!selected) {
                const QVariant brush = itemModel->data(itemModel->indexOfKey(key, column), Qt::ForegroundRole);
                if (brush.isValid())
                    colour = brush.value<QBrush>().color();
            }
            painter.setPen(colour);
            painter.drawText(QRect(textX, y, room, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                metrics.elidedText(text, Qt::ElideRight, room));
        }
        if (key == current && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = line.adjusted(0, 0, -1, -1);
            focus.backgroundColor = pal.color(selected ? QPalette::Highlight : QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }
}

void InspectorTreeView::selectTo(uint32_t key, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex at = itemModel->indexOfKey(key);
    const bool extended = selectionMode == QAbstractItemView::ExtendedSelection;
    // A range needs an anchor that is still shown; otherwise a shift press selects like a plain
    // press.
    if (extended && (modifiers & Qt::ShiftModifier) && anchorKey != none && index.rowOfKey(anchorKey) != none) {
        const uint32_t a = index.rowOfKey(anchorKey);
        const uint32_t b = index.rowOfKey(key);
        // Runs of siblings become one range each.
        QItemSelection range;
        uint32_t first = none;
        uint32_t last = none;
        const auto flush = [&] {
            if (first != none)
                range.append(QItemSelectionRange(itemModel->indexOfKey(first, 0), itemModel->indexOfKey(last, 3)));
        };
        uint32_t k = index.keyAt(std::min(a, b));
        for (uint32_t r = std::min(a, b); r <= std::max(a, b) && k != none; ++r, k = index.nextKey(k)) {
            // Children of one key have consecutive keys, so the next key with the same parent
            // extends the run. Keys 10, 11, 12 under one parent give one range; with 11 open and
            // its child 40 shown, they give 10 to 11, 40, and 12.
            if (first != none && k == last + 1 && keys().parentOfKey(k) == keys().parentOfKey(last)) {
                last = k;
                continue;
            }
            flush();
            first = last = k;
        }
        flush();
        selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        // The whole run spans columns 0 to 3, matching the four painted columns.
        selection->select(range, QItemSelectionModel::ClearAndSelect);
    } else if (extended && (modifiers & Qt::ControlModifier)) {
        selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    } else {
        selection->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        anchorKey = key;
    }
}

void InspectorTreeView::moveTo(uint32_t row, Qt::KeyboardModifiers modifiers)
{
    const uint32_t key = index.keyAt(row);
    if (key == none)
        return;
    selectTo(key, modifiers);
    ensureRowVisible(row);
    viewport()->update();
}

void InspectorTreeView::keyPressEvent(QKeyEvent *event)
{
    const uint32_t rows = index.rowCount();
    const uint32_t key = currentKey();
    const uint32_t at = key == none ? none : index.rowOfKey(key);
    const uint32_t page = uint32_t(pageRows());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (rows == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        // Without a current row, every move key lands on the top row shown.
        moveTo(at == none ? topRow : (at > 0 ? at - 1 : 0), modifiers);
        break;
    case Qt::Key_Down:
        moveTo(at == none ? topRow : std::min(at + 1, rows - 1), modifiers);
        break;
    case Qt::Key_PageUp:
        moveTo(at == none ? topRow : (at > page - 1 ? at - (page - 1) : 0), modifiers);
        break;
    case Qt::Key_PageDown:
        // PageDown moves page - 1 rows, at least one: from row 5 with a 20-row page to row 24,
        // clamped to the last row.
        moveTo(at == none ? topRow : std::min(at + std::max(page - 1, 1u), rows - 1), modifiers);
        break;
    case Qt::Key_Home:
        moveTo(0, modifiers);
        break;
    case Qt::Key_End: {
        // The last row may be an open container whose rows are still to come: they come first.
        for (int round = 0; round < 4; ++round) {
            // Up to 4 rounds: parsing the last open deferred row adds rows below it, and the new
            // last row may be deferred too.
            const uint32_t last = index.keyAt(index.rowCount() - 1);
            if (keys().filtered() || !index.isOpen(last) || !fileRows().isDeferred(last))
                break;
            itemModel->fileRows().fillRows(last);
            index.sync();
        }
        updateScrollRange();
        moveTo(index.rowCount() - 1, modifiers);
        break;
    }
    case Qt::Key_Left:
        if (key == none)
            break;
        // Left closes an open row with children; otherwise it moves to the parent row.
        if (index.isOpen(key) && keys().keyHasChildren(key))
            setOpenKey(key, false);
        else if (keys().parentOfKey(key) != none)
            moveTo(index.rowOfKey(keys().parentOfKey(key)), modifiers);
        break;
    case Qt::Key_Right:
        if (key == none || !keys().keyHasChildren(key))
            break;
        // Right opens a closed row or parses a deferred one; an open row moves to the next row,
        // its first child.
        if (!index.isOpen(key) || deferredKey(key))
            setOpenKey(key, true);
        else if (at != none && at + 1 < index.rowCount())
            moveTo(at + 1, modifiers);
        break;
    case Qt::Key_Asterisk:
        if (key == none)
            break;
        // On the file's row or a section, openSubtree opens everything.
        index.openSubtree(key);
        afterCountChange();
        emit expanded(itemModel->indexOfKey(key));
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void InspectorTreeView::mousePressEvent(QMouseEvent *event)
{
    pressedKey = none;
    const QPoint pos = event->position().toPoint();
    const uint32_t row = rowAtY(pos.y());
    setFocus(Qt::MouseFocusReason);
    // Any other button, or a press below the last row, goes to the base class.
    if (row == none || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const uint32_t key = index.keyAt(row);
    const int y = int(row - topRow) * lineHeight;
    if (event->button() == Qt::LeftButton && keys().keyHasChildren(key) && branchRect(key, y).contains(pos)) {
        // A left press on the branch indicator toggles only; a deferred row counts as closed so it
        // gets parsed and opened.
        setOpenKey(key, !index.isOpen(key) || deferredKey(key));
        return;
    }
    const QModelIndex at = itemModel->indexOfKey(key);
    if (event->button() == Qt::RightButton) {
        // A right press on a selected row keeps the selection for what acts on it.
        if (!selection->isSelected(at))
            selectTo(key, Qt::NoModifier);
        return;
    }
    if ((event->modifiers() & Qt::ControlModifier) && selectionMode == QAbstractItemView::ExtendedSelection) {
        selection->setCurrentIndex(at, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        anchorKey = key;
    } else {
        // Only Shift is passed, so selectTo either extends from the anchor or replaces the
        // selection.
        selectTo(key, event->modifiers() & Qt::ShiftModifier);
    }
    // Remembered so that release emits clicked only on the same row.
    pressedKey = key;
}

void InspectorTreeView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const uint32_t row = rowAtY(pos.y());
    const uint32_t key = row == none ? none : index.keyAt(row);
    if (event->button() == Qt::LeftButton && key != none && key == pressedKey) {
        // A release outside every column reports column 0.
        const int column = std::max(0, headerView->logicalIndexAt(pos.x()));
        emit clicked(itemModel->indexOfKey(key, column));
    }
    pressedKey = none;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void InspectorTreeView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const uint32_t row = rowAtY(pos.y());
    if (row == none || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const uint32_t key = index.keyAt(row);
    const int y = int(row - topRow) * lineHeight;
    // A double click on the indicator is left alone, since its first press already toggled it.
    if (keys().keyHasChildren(key) && !branchRect(key, y).contains(pos))
        setOpenKey(key, !index.isOpen(key) || deferredKey(key));
    emit doubleClicked(itemModel->indexOfKey(key, std::max(0, headerView->logicalIndexAt(pos.x()))));
}
