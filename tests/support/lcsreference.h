#pragma once

// The longest-common-subsequence procedure in its plain form: a byte direction table over every
// cell, filled row by row and walked back from the end. Kept as the reference the fast matcher is
// checked and measured against.

#include <QList>
#include <QPair>

// Same contract as lcsMatch: rows follow the longer sequence (A on a tie), a tie between the skips
// skips the row element, no pairs beyond 250,000,000 cells.
QList<QPair<int, int>> referenceLcsMatch(const QList<int> &seqA, const QList<int> &seqB);
