#pragma once

// Shows one structural diff: a summary, a tree with one row per difference and a line diff of the two
// indented JSON renderings in an embedded text diff view. GUI thread only.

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

    void clear();
    void setResult(const QString &pathA, const QString &pathB, const QJsonObject &ja, const QJsonObject &jb,
        const JsonDiffResult &result);

    // Whether the view shows a comparison: the object of A or of B has a member.
    bool hasResult() const { return !ja.isEmpty() || !jb.isEmpty(); }

    void renderSummary();
    void fillTree();
    void renderText();

private:
    QString pathA, pathB;
    QJsonObject ja, jb;
    JsonDiffResult result;
    QLabel *summaryLabel = nullptr;
    QTabWidget *tabWidget = nullptr;
    QTreeWidget *structureTree = nullptr;
    TextDiffView *textView = nullptr;
};
