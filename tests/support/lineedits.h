#pragma once

// One scattered edit of a text held as its lines, as the line-diff tests and benchmarks make them.

#include <QString>
#include <QStringList>

// kind 0 replaces the line at `where` by `line`, 1 inserts `line` before it, 2 removes it.
void editLine(QStringList &lines, int where, int kind, const QString &line);
