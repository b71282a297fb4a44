#pragma once

// The inspector page: opens one XOM file, shows its bytes in a hex view and its structure in a
// tree, filters the tree, copies row texts and moves between a row and its bytes both ways.
// GUI thread only; loading and parsing are synchronous.

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <unordered_set>
#include <vector>

class HexViewerWidget;
class QLabel;
class QLineEdit;
class QPoint;
class QPushButton;
class QSplitter;
class QTimer;
class InspectorModel;
class QModelIndex;
class QTreeView;

class XomInspectorWidget : public QWidget
{
    Q_OBJECT

public:
    explicit XomInspectorWidget(QWidget *parent = nullptr);

    void loadFile(const QString &path);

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
    void setRowHidden(uint32_t row, bool hidden);

    QLineEdit *pathEdit = nullptr;
    QPushButton *openButton = nullptr;
    QPushButton *clearButton = nullptr;
    QLabel *sizeLabel = nullptr;
    QLineEdit *searchEdit = nullptr;
    QPushButton *expandAllButton = nullptr;
    QPushButton *collapseAllButton = nullptr;
    QSplitter *splitter = nullptr;
    HexViewerWidget *hexView = nullptr;
    QTreeView *tree = nullptr;
    InspectorModel *model = nullptr;
    // The whole loaded file: a view of the model's store, or of heldBytes when the model did not take them.
    QByteArray fileBytes;
    std::vector<uint8_t> heldBytes;
    // Parses the rows nothing has asked for yet, a slice at a time while the window is idle.
    QTimer *fillTimer = nullptr;
    // The search: the last needle, the rows it matched and the rows it hid from the view.
    QString lastNeedle;
    std::vector<uint32_t> lastMatches;
    std::unordered_set<uint32_t> hiddenRows;
};
