/*
 * Factories for widgets the diff views share, each returning a new widget without a parent that
 * the caller must place in a layout, plus the HTML for a summary whose layout failed.
 */
#include "diffviewparts.h"

#include <QLabel>
#include <QTreeWidget>

QLabel *makeSummaryLabel()
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("summaryLabel"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    return label;
}

QString preparationFailureHtml(const QString &reason)
{
    // The reason is HTML-escaped because the summary label renders rich text.
    return QStringLiteral("<i>Не удалось разложить сравнение: %1</i>").arg(reason.toHtmlEscaped());
}

QTreeWidget *makeResultTree(const QString &objectName, const QStringList &headers, const QList<int> &widths)
{
    auto *tree = new QTreeWidget;
    tree->setObjectName(objectName);
    tree->setRootIsDecorated(false);
    tree->setAlternatingRowColors(true);
    tree->setUniformRowHeights(true);
    tree->setHeaderLabels(headers);
    for (int c = 0; c < widths.size(); ++c)
        tree->setColumnWidth(c, widths.at(c));
    return tree;
}
