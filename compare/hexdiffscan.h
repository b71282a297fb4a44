#pragma once

// The block scan of the hex diff job: groups the differing positions of a scan range into blocks with context.
// Pure function; runs on the analysis thread.

#include "hexdiffblock.h"

#include <QList>

#include <functional>

struct HexDiffScan
{
    QList<HexDiffBlock> blocks;
    quint64 diffBytes = 0; // differences inside the recorded blocks
    bool truncated = false;
};

// Equal bytes in a row that close a block, and the context kept on each side of it.
constexpr int hexDiffCloseRun = 64;
constexpr quint64 hexDiffContext = 32;

// Scans [scanStart, scanEnd) of a and b (both at least scanEnd bytes). maxBlocks > 0 stops after that many
// blocks. progress gets 5..95 at search starts on a multiple of 65536.
HexDiffScan scanHexDiff(const char *a, const char *b, quint64 scanStart, quint64 scanEnd, int maxBlocks,
    const std::function<void(int)> &progress = {});
