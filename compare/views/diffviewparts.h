#pragma once

// Parts the diff views share: the summary label, its failure text and the result list.

#include <QList>
#include <QString>
#include <QStringList>

class QLabel;
class QTreeWidget;

// Rich text, word-wrapped.
QLabel *makeSummaryLabel();

// The summary of a comparison that could not be laid out (out of memory, say): only the reason.
QString preparationFailureHtml(const QString &reason);

// Flat (no root decoration), alternating and uniform rows, with the given columns.
QTreeWidget *makeResultTree(const QString &objectName, const QStringList &headers, const QList<int> &widths);
