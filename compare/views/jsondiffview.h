#pragma once

// Shows one structural diff: a summary, a tree with one row per difference and a line diff of the two
// indented JSON renderings in an embedded text diff view. The renderings and their line diff are made
// on a pool thread, so the GUI thread's share does not grow with the files. GUI thread only.

#include "viewjobs.h"

#include "jsondiff.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

class QLabel;
class QTabWidget;
class QTreeWidget;
class TextDiffView;

class JsonDiffView final : public QWidget
{
    Q_OBJECT

public:
    explicit JsonDiffView(QWidget *parent = nullptr);

    // Empties the view at once and drops a text page still being prepared.
    void clear();
    // Stores the five values and shows the summary and the tree at once; the text page follows when its
    // line diff is ready. A newer setResult or clear drops the text page of this one.
    void setResult(const QString &pathA, const QString &pathB, const QJsonObject &ja, const QJsonObject &jb,
        const JsonDiffResult &result);

    // Whether the view shows a comparison: the object of A or of B has a member.
    bool hasResult() const { return !ja.isEmpty() || !jb.isEmpty(); }
    // Whether the text page is still being made or laid out.
    bool isPreparing() const;

    void renderSummary();
    void fillTree();
    // Starts the text page: renders both objects and diffs them on a pool thread.
    void renderText();

private:
    // Frees what the shown comparison held off the GUI thread.
    void dropShown();

    QString pathA, pathB;
    QJsonObject ja, jb;
    JsonDiffResult result;
    QLabel *summaryLabel = nullptr;
    QTabWidget *tabWidget = nullptr;
    QTreeWidget *structureTree = nullptr;
    TextDiffView *textView = nullptr;
    ViewJobs jobs { this };
};
