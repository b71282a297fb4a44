#pragma once

// Shows one line diff: a summary, and either a unified document with two number columns or the two
// sides next to each other, lines coloured by kind and changed ranges marked. GUI thread only.

#include "textdifflines.h"

#include "textdiff.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QStackedWidget;

class TextDiffView final : public QWidget
{
    Q_OBJECT

public:
    explicit TextDiffView(QWidget *parent = nullptr);

    void clear();
    void setResult(const QString &pathA, const QString &pathB, const QString &textA, const QString &textB,
        const TextDiffResult &result);

    // Whether the view shows a comparison: the text of A or of B is not empty.
    bool hasResult() const { return !textA.isEmpty() || !textB.isEmpty(); }

    void renderSummary();
    void renderUnified();
    void renderSideBySide();

    static void applyDiffHighlights(QPlainTextEdit *editor, const QList<DiffLineFormat> &formats);

private slots:
    void onModeChanged(int idx);
    void syncScrollA(int v);
    void syncScrollB(int v);

private:
    void syncScroll(QPlainTextEdit *from, QPlainTextEdit *to, int v);

    QString pathA, pathB;
    QString textA, textB;
    TextDiffResult result;
    QLabel *summaryLabel = nullptr;
    QComboBox *modeCombo = nullptr;
    QStackedWidget *modeStack = nullptr;
    QPlainTextEdit *unifiedEdit = nullptr;
    QSplitter *sideBySideSplitter = nullptr;
    QPlainTextEdit *leftEdit = nullptr;
    QPlainTextEdit *rightEdit = nullptr;
    bool syncing = false;
};
