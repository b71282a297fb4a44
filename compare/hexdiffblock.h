#pragma once

// One block of differing bytes of a hex comparison: a window with context around a run of differences.

#include <QtGlobal>

struct HexDiffBlock
{
    quint64 start; // first byte of the window
    quint64 end; // one past the last byte of the window
    qint64 diffCount; // positions inside the window where the two inputs differ
};
