#pragma once

// One block of differing bytes of a hex comparison: a window with context around a run of differences.
// The hex diff job and the hex diff view each build their own, with their own spacing.

#include <QtGlobal>

struct HexDiffBlock
{
    quint64 start = 0;    // first byte of the window
    quint64 end = 0;      // one past the last byte of the window
    qint64 diffCount = 0; // positions inside the window where the two inputs differ
};
