/*
 * Computes a longest common subsequence of two int lists by dynamic programming. Two rolling score
 * rows give each cell's length, while a byte table over every cell records which move won it. A
 * walk back from the bottom-right corner reads off the matched index pairs. The longer list
 * becomes the rows, and the pairs are swapped back at the end so that first always indexes seqA.
 */
#include "lcsreference.h"

#include <vector>

QList<QPair<int, int>> referenceLcsMatch(const QList<int> &seqA, const QList<int> &seqB)
{
    if (seqA.isEmpty() || seqB.isEmpty())
        return {};
    const bool rowsAreA = seqA.size() >= seqB.size();
    const QList<int> &rowSeq = rowsAreA ? seqA : seqB;
    const QList<int> &colSeq = rowsAreA ? seqB : seqA;
    const qsizetype n = rowSeq.size();
    const qsizetype m = colSeq.size();
    // Refuses inputs above 250,000,000 cells, because the direction table takes one byte per cell.
    if (qint64(n) * qint64(m) > 250000000)
        return {};

    std::vector<unsigned char> dir(size_t(n) * size_t(m));
    std::vector<int> prev(size_t(m) + 1, 0), cur(size_t(m) + 1, 0);
    for (qsizetype i = 1; i <= n; ++i) {
        cur[0] = 0;
        for (qsizetype j = 1; j <= m; ++j) {
            const int left = cur[size_t(j) - 1];
            unsigned char d;
            int value;
            if (colSeq[j - 1] == rowSeq[i - 1]) {
                value = prev[size_t(j) - 1] + 1;
                d = 0;
            } else if (prev[size_t(j)] >= left) {
                value = prev[size_t(j)];
                d = 1;
            } else {
                value = left;
                d = 2;
            }
            cur[size_t(j)] = value;
            dir[size_t(i - 1) * size_t(m) + size_t(j - 1)] = d;
        }
        // After the swap, prev holds the finished row i and cur is free to be overwritten next
        // round; cur[0] is reset at the top of the loop.
        prev.swap(cur);
    }

    QList<QPair<int, int>> result;
    qsizetype i = n, j = m;
    while (i > 0 && j > 0) {
        const unsigned char d = dir[size_t(i - 1) * size_t(m) + size_t(j - 1)];
        if (d == 0) {
            result.prepend({ int(i - 1), int(j - 1) });
            --i;
            --j;
        } else if (d == 1) {
            --i;
        } else {
            --j;
        }
    }
    if (!rowsAreA) {
        for (auto &pair : result)
            std::swap(pair.first, pair.second);
    }
    return result;
}
