/*
 * Carries a scroll value to another range by ratio, rounded to nearest: 1 of 3 on a range of 10
 * gives 3.
 */
#include "scrollsync.h"

std::optional<int> proportionalScrollValue(int value, int fromMaximum, int toMaximum)
{
    if (fromMaximum == toMaximum)
        return value;
    if (fromMaximum <= 0)
        return std::nullopt;
    return int(double(value) / double(fromMaximum) * double(toMaximum) + 0.5);
}
