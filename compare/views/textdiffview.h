#pragma once

// Shows one line diff: a summary, and either a unified listing with two number columns or the two
// sides next to each other, lines coloured by kind and changed ranges marked. The listings are laid
// out on a pool thread and adopted when ready, so the GUI thread's share does not grow with the texts.
// GUI thread only.

#include "textdiffpanes.h"
#include "viewjobs.h"

#include "textdiff.h"

#include <QString>
#include <QWidget>

class DiffPane;
class QComboBox;
class QLabel;
class QSplitter;
class QStackedWidget;

class TextDiffView final : public QWidget
{
    Q_OBJECT

public:
    explicit TextDiffView(QWidget *parent = nullptr);

    // Empties the listings at once and drops a layout still being prepared.
    void clear();
    // Stores the paths and the result (which holds both texts) at once and shows that the comparison is being
    // laid out; the listings follow when ready. A newer setResult or clear drops the layout of this one.
    void setResult(const QString &pathA, const QString &pathB, const TextDiffResult &result);
    // Empties the listings and says a comparison is being laid out, for an owner that prepares the
    // result itself before it calls setResult.
    void showPending();
    // Ends a layout that failed (out of memory, say): the summary gives the reason, the listings stay empty.
    void showFailure(const QString &reason);

    // Whether the view shows a comparison: the text of A or of B is not empty.
    bool hasResult() const { return textAGiven || textBGiven; }
    // Whether a comparison is being laid out (or, after showPending, awaited).
    bool isPreparing() const { return preparing; }

    void renderSummary();

private slots:
    void onModeChanged(int idx);
    void syncScrollA(int v);
    void syncScrollB(int v);

private:
    void adopt(TextDiffPanes panes);
    void renderUnified();
    void renderSideBySide();
    // Empties the three listings and frees what they and the shown values held off the GUI thread.
    void dropShown();
    void syncScroll(DiffPane *from, DiffPane *to, int v);

    QString pathA, pathB;
    // Whether the text of A and that of B were not empty: all the view itself reads of the two texts, which the
    // listings share with the result's rows.
    bool textAGiven = false, textBGiven = false;
    TextDiffResult result; // the counts and the verdict, without the rows and texts
    QLabel *summaryLabel = nullptr;
    QComboBox *modeCombo = nullptr;
    QStackedWidget *modeStack = nullptr;
    DiffPane *unifiedEdit = nullptr;
    QSplitter *sideBySideSplitter = nullptr;
    DiffPane *leftEdit = nullptr;
    DiffPane *rightEdit = nullptr;
    bool syncing = false;
    bool preparing = false;
    TextDiffPanes panes; // the listings shown
    ViewJobs jobs { this };
};
