#pragma once

// The scroll value one pane takes when the other moves, for the side-by-side views.

#include <optional>

// Equal maxima copy the value; otherwise the position is carried over proportionally. Nothing
// when the moved pane cannot scroll.
std::optional<int> proportionalScrollValue(int value, int fromMaximum, int toMaximum);
