#pragma once

// The rows below an index as a reader that fetches sees them: a container whose rows are still to
// come is fetched first (QAbstractItemModel::fetchMore), as a view does when it shows a row's children.

#include <QAbstractItemModel>

inline int fetchedRowCount(const QAbstractItemModel *model, const QModelIndex &parent)
{
    // An index hands out its model as const; fetching is the reader's own step, not a change it sees.
    auto *m = const_cast<QAbstractItemModel *>(model);
    if (m->canFetchMore(parent))
        m->fetchMore(parent);
    return m->rowCount(parent);
}

// The row below `at` in a view's walk, the rows `at` shows fetched first as a view's paint does.
template <typename View> QModelIndex fetchedIndexBelow(const View *view, const QModelIndex &at)
{
    if (view->isExpanded(at))
        fetchedRowCount(view->model(), at);
    return view->indexBelow(at);
}
