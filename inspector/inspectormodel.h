#pragma once

// The inspector's rows as an item model: maps the keys of the presentation (every row of the file,
// or a search's shown rows) to indexes and back, and gives each index its texts and colours. Owns
// the loaded file's rows (InspectorFileRows) and what a view walks over them
// (InspectorPresentation), and resets around a new file, a filter and a clear. Its getters parse
// nothing: a container whose rows are not stored yet has children to fetch (fetchMore, the one step
// that parses for a reader), and rows stored by any other step (a view, the idle parse, a byte
// click) are announced as inserted. GUI thread.

#include "inspectorfilerows.h"
#include "inspectorpresentation.h"
#include "inspectorsearch.h"

#include <QAbstractItemModel>
#include <QString>

#include <cstdint>

class QByteArray;

class InspectorModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit InspectorModel(QObject *parent = nullptr);

    InspectorFileRows &fileRows() { return file; }
    const InspectorFileRows &fileRows() const { return file; }
    const InspectorPresentation &presentation() const { return keys; }

    // Forgets every row and frees the memory the last file held. In the background: on a pool
    // thread, which also hands the freed pages back to the system; otherwise here, and the pages
    // stay for the next file.
    void clear(bool inBackground = false);
    // Hands freed memory back to the system, after clear() when no file follows.
    static void giveBackMemory();
    // One top-level row with two texts and no byte range.
    void showMessage(const QString &name, const QString &value);
    // Takes the rows an open built, the last file's released first.
    void adoptFile(InspectorFileRows &&built);
    // Takes the loaded file and its schema; the rows follow through fileRows()' add calls, then endFile().
    void beginFile(XomFile &&file, XomSchema &&schema, const QByteArray &bytes);
    void endFile();

    // From one reset on, the model exposes only the search's shown rows until the next file or
    // clearFilter.
    void setFilter(InspectorShownRows &&shown);
    void clearFilter();

    // Invalid for a row the filter hides.
    QModelIndex indexOfRow(uint32_t row, int column = 0) const;
    QModelIndex indexOfKey(uint32_t key, int column = 0) const;
    uint32_t rowOf(const QModelIndex &index) const;

signals:
    // Sent from the event loop after a call that could not report the failure itself.
    void outOfMemory() const;

public: // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    // The rows below a key a reader can see now: none below a container whose rows are still to come.
    uint32_t readableChildren(uint32_t key) const;
    // endResetModel(), the rows stored while the reset is told not announced of their own.
    void endReset();
    // The container's rows go into the store: the rows they show are announced.
    void rowsStoring(uint32_t containerRow, uint32_t direct);

    InspectorFileRows file;
    InspectorPresentation keys { file };
    bool building = false; // inside a reset: between beginFile() and endFile(), or while it is told
    bool announcing = false; // between beginInsertRows() and endInsertRows()
};
