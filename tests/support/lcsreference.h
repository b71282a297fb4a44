#pragma once

// The longest-common-subsequence procedure in its plain form: a byte direction table over every
// cell, filled row by row and walked back from the end. Kept as the reference the fast matcher is
// checked and measured against.

#include <QList>
#include <QPair>

// The pairs lcsMatch must give: rows follow the longer sequence (A on a tie), a tie between the skips
// skips the row element. No pairs beyond 250,000,000 cells (the table this form needs).
QList<QPair<int, int>> referenceLcsMatch(const QList<int> &seqA, const QList<int> &seqB);
