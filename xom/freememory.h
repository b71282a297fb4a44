#pragma once

// Handing memory a finished job freed back to the system. Any thread.

// The C library keeps the pages of freed blocks for later allocations, in one pool per thread that
// allocated them: after a job that held hundreds of MB in many blocks (a parsed document, a diff's rows),
// the process would stay that size for good. This returns the whole free pages of every pool. Where the C
// library has no such call (anything but glibc), nothing happens: there its allocator decides.
void returnFreeMemory();
