#pragma once

// The program closing while jobs still run: output writes in progress are counted, and once the program closes no
// new one starts and every running one stops at its next write, dropping what it wrote, so that the process may end
// without leaving a partial file or touching the file a write would have replaced. Any thread.

// From here on isClosing() is true for good: admitOutputWrite() refuses, and writers stop at their next write.
void beginClosing();
bool isClosing();

// Counts one output write from its first byte to its file put in place or dropped. False, counting nothing, once
// the program is closing: the write must not start.
bool admitOutputWrite();
// Ends what admitOutputWrite() counted.
void endOutputWrite();
// The output writes admitted and not yet ended.
int outputWritesInProgress();

// The reason a write refused or dropped for the close gives.
inline constexpr char closingReason[] = "the program is closing";
