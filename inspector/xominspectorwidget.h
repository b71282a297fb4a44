#pragma once

// The inspector page: opens one XOM file, shows its bytes in a hex view and its structure in a
// tree, filters the tree, copies row texts and moves between a row and its bytes both ways.
// GUI thread only; a large file is read and checked on a thread of its own, the rows nobody asked
// for yet are parsed in slices between events, and a search of a large file is judged on threads.

#include "bytestore.h"
#include "inspectormodel.h"
#include "inspectoropening.h"
#include "inspectorsearch.h"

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

    // Opens the file: at once when it is small, otherwise on a thread while the page stays usable.
    void loadFile(const QString &path);
    // True while a file is read and checked; the page is empty until then.
    Q_INVOKABLE bool isOpening() const { return opening.running(); }
    // A file of at most this many bytes opens before loadFile() returns (tests make it small).
    void setInlineOpenBytes(qint64 bytes) { inlineOpenBytes = bytes; }
    // True while a search is judged; the tree shows the previous needle's rows until then.
    Q_INVOKABLE bool isSearching() const { return searching; }
    // At most this many containers parsed per idle slice; a search of a file of about this many
    // rows (8 bytes each) is judged at once (tests make it small).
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
    void showOpening(const QString &path);
    // The open's rows, bytes and message, or the read's failure.
    void showOpened(const QString &path, InspectorOpened &&opened);
    // Highlights the row's bytes, one byte for a row of size 0; nothing for a row without a range.
    void highlightRow(const QModelIndex &index);
    // Forgets the loaded file: the hex view first, then its bytes, the rows and the idle parse; in
    // the background, its memory goes back to the system on a pool thread.
    void releaseFile(bool inBackground = false);
    // The row that is current, shown or not.
    uint32_t currentRow() const;
    void restoreCurrent(uint32_t row, bool scroll);
    // Filters the model to the search's shown rows; the ancestors of its matches open.
    void applySearch(InspectorShownRows &&shown);
    void stopSearch();
    void resumeIdleParse();
    // Counts the rows below each container on threads, unless they are counted or a search runs.
    void countRows();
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
    // A byte click's row that the search hides; it becomes current again when it is shown.
    uint32_t hiddenCurrent = 0xFFFFFFFFu;
    // The size label's text while no search runs.
    QString sizeText;
    // Judges the needle; the idle parse waits meanwhile.
    InspectorSearch search;
    // Counts the rows below each container after the open, so "Развернуть всё" counts them at once.
    InspectorSearch counting;
    QString runningNeedle;
    bool searching = false;
    size_t sliceLimit = 65536;
    // Reading and checking a file of a few MiB takes milliseconds.
    qint64 inlineOpenBytes = qint64(2) << 20;
    // Last: destroyed first, so no open runs once the rest goes.
    InspectorOpening opening;
};
