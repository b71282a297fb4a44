#pragma once

// The inspector page: opens one XOM file, shows its bytes in a hex view and its structure in a
// tree, filters the tree, copies row texts and moves between a row and its bytes both ways.
// GUI thread only; the open is synchronous, the search and the rows nobody asked for yet are
// worked through in slices between events.

#include "bytestore.h"
#include "inspectormodel.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <vector>

class HexViewerWidget;
class QLabel;
class QLineEdit;
class QPoint;
class QPushButton;
class QSplitter;
class QTimer;
class QModelIndex;
class InspectorTreeView;

class XomInspectorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit XomInspectorWidget(QWidget *parent = nullptr);

    void loadFile(const QString &path);
    // True while a search is judged in slices; the tree shows the previous needle's rows until then.
    Q_INVOKABLE bool isSearching() const { return searching; }
    // At most this many rows judged, or containers parsed, per slice (tests make it small).
    void setSliceLimit(size_t work) { sliceLimit = work; }

    // Handed to the tree builder; set by the owner after construction.
    QString schemaPath;

public slots:
    void clear();

private slots:
    void onOpenFile();
    void onTreeItemClicked(const QModelIndex &index);
    void onHexByteClicked(uint64_t offset);
    void onSearch(const QString &text);
    void onContextMenu(const QPoint &pos);

private:
    // Highlights the row's bytes, one byte for a row of size 0; nothing for a row without a range.
    void highlightRow(const QModelIndex &index);
    // Forgets the loaded file: the hex view first, then its bytes, the rows and the idle parse.
    void releaseFile();
    // The row that is current, shown or not.
    uint32_t currentRow() const;
    void restoreCurrent(uint32_t row, bool scroll);
    void searchStep();
    // Filters the model to the found rows and their ancestors, which open.
    // Turns the finished search's matches into the shown rows by about `work` more steps; true once
    // the model shows them.
    bool applySearch(size_t work);
    void stopSearch();
    void resumeIdleParse();
    void expandAll();
    void collapseAll();
    // Memory ran out: the file goes and the tree shows the error row.
    void showOutOfMemory();
    // While a search runs, the tree shows a busy cursor and the size label says so.
    void showSearching(bool on);

    QLineEdit *pathEdit = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *clearButton = nullptr;
    QLabel *sizeLabel = nullptr;
    QLineEdit *searchEdit = nullptr;
    QPushButton *expandAllButton = nullptr;
    QPushButton *collapseAllButton = nullptr;
    QSplitter *splitter = nullptr;
    HexViewerWidget *hexView = nullptr;
    InspectorTreeView *tree = nullptr;
    InspectorModel *model = nullptr;
    // The whole loaded file: a view of the model's store, or of heldBytes when the model did not take them.
    QByteArray fileBytes;
    ByteStore heldBytes;
    // Parses the rows nothing has asked for yet, a slice at a time while the window is idle.
    QTimer *fillTimer = nullptr;
    // The search: the last needle and the rows it matched. The model shows only what matches.
    QString lastNeedle;
    std::vector<uint32_t> lastMatches;
    // A byte click's row that the search hides; it becomes current again when it is shown.
    uint32_t hiddenCurrent = 0xFFFFFFFFu;
    bool filterChanging = false;
    // The size label's text while no search runs.
    QString sizeText;
    // The running search, judged a slice at each turn of the timer; the idle parse waits meanwhile.
    QTimer *searchTimer = nullptr;
    InspectorModel::Search running;
    // A judged search on its way into the model, also a slice at a time: its matches and their
    // ancestors marked, the marked rows collected, the model's filter built. The tree shows the
    // previous rows until the last step, so a search given up on the way leaves nothing behind.
    struct Applying
    {
        bool judged = false;
        enum Phase { Mark, Collect, Build } phase = Mark;
        std::vector<uint32_t> found;
        std::vector<uint64_t> shown; // a bit per row
        std::vector<uint32_t> opened; // ancestors of matches, opened when the rows are shown
        std::vector<uint64_t> openedBits; // a bit per row of `opened`
        size_t next = 0;
        size_t count = 0;
        std::vector<uint32_t> ids;
        InspectorModel::FilterBuild build;
    };
    Applying applying;
    QString runningNeedle;
    bool searching = false;
    size_t sliceLimit = 65536;
};
