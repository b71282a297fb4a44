#pragma once

// Asking the kernel for 2 MiB pages for large buffers that are filled front to back.

#include <cstddef>

// The large page size where the kernel has them.
constexpr size_t largePageBytes = size_t(2) << 20;

// Asks for large pages over the whole large pages inside [data, data + bytes): the first touch of fresh memory
// costs a fault per 4 KiB page, on a virtual machine several times the work of filling it. Linux only; elsewhere
// (and where the kernel says no) nothing changes.
void preferLargePages(const void *data, size_t bytes);

// Memory for a buffer of `bytes` that asks for large pages where they can be asked for, sized so that current kernels
// map it at a large page boundary; a plain allocation elsewhere. Freed with freeLargeBuffer.
void *allocateLargeBuffer(size_t bytes);
void freeLargeBuffer(void *data) noexcept;
