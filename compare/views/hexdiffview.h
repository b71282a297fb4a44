#pragma once

// The byte-wise comparison page: summary, block list and the two listings side by side with the
// differing bytes marked. Computes its own blocks from the bytes it is given. GUI thread only.

#include "hexdiffblock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

class HexDiffView final : public QWidget
{
    Q_OBJECT

public:
    explicit HexDiffView(QWidget *parent = nullptr);
    ~HexDiffView() override;

    void clear();
    void setData(const QString &pathA, const QString &pathB, const QByteArray &dataA, const QByteArray &dataB,
        quint64 scanStart, quint64 scanEnd);

    // Whether the view shows a comparison: it holds bytes of A or of B.
    bool hasResult() const { return !dataA.isEmpty() || !dataB.isEmpty(); }

    void computeBlocks();
    void renderContent();
    void applyHighlights();

private slots:
    void onBlockItemClicked(QTreeWidgetItem *item, int column);
    void syncScrollFromA(int value);
    void syncScrollFromB(int value);

private:
    void syncScroll(QPlainTextEdit *from, QPlainTextEdit *to, int value);

    QString pathA, pathB;
    QByteArray dataA, dataB;
    QList<HexDiffBlock> blocks;
    quint64 scanStart = 0, scanEnd = 0;
    quint64 windowStart = 0, windowEnd = 0;
    QLabel *summaryLabel = nullptr;
    QTreeWidget *blockTree = nullptr;
    QPlainTextEdit *paneA = nullptr;
    QPlainTextEdit *paneB = nullptr;
    bool syncing = false;
};
