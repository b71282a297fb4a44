#pragma once

// Which block scan the "CTNR" scanners use. A scanner takes the fastest the CPU has; tests choose each in turn, as a
// machine with AVX2 would otherwise never run the SSE2 blocks. Internal to xom/ and its tests.

#include <vector>

enum class CtnrScanPath {
    Plain, // byte by byte
    Sse2, // blocks of 64 in four 16-byte halves
    Avx2, // blocks of 64 in two 32-byte halves
};

// The paths this build can run on this CPU, plainest first.
std::vector<CtnrScanPath> ctnrScanPaths();
// The path every scanner uses from now on; false, changing nothing, for a path that cannot run here. Set it while
// no scan runs.
bool setCtnrScanPath(CtnrScanPath path);
CtnrScanPath ctnrScanPath();
