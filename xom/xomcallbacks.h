#pragma once

// The two callbacks the conversion model reports through; both may be empty.

#include <functional>
#include <string>

// Takes a percentage (0..100) and an English stage text; false asks the running operation to stop.
using ProgressCallback = std::function<bool(int, const char *)>;
// Takes one UTF-8 line without a terminator.
using LogCallback = std::function<void(const std::string &)>;

// Reports a stage through a callback that may be empty; false when the callback asks to stop.
inline bool reportProgress(const ProgressCallback &progress, int percent, const char *stage)
{
    return !progress || progress(percent, stage);
}
