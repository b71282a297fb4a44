#pragma once

// Which row of the inspector's tree covers a byte of the file, without a view: what a click in the
// hex view selects. GUI thread.

#include <cstdint>

class InspectorFileRows;

// The smallest row covering the byte, the first in a walk of the tree among rows of equal size;
// none when no row of non-zero size covers it. Parses the one container that can cover the byte
// when its rows are not stored yet, and no other.
uint32_t inspectorRowAt(InspectorFileRows &rows, uint64_t offset);
