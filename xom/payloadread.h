#pragma once

// Fixed-size little-endian reads of the payload walkers, beside the varints they mix with. A value
// with too few bytes left reads as 0 and moves the cursor to the end, so a cut payload ends the walk.

#include "varint.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint8_t readU8(const uint8_t *&cur, const uint8_t *end)
{
    if (cur >= end) {
        cur = end;
        return 0;
    }
    return *cur++;
}

inline uint16_t readU16(const uint8_t *&cur, const uint8_t *end)
{
    if (cur >= end || end - cur < 2) {
        cur = end;
        return 0;
    }
    const uint16_t v = static_cast<uint16_t>(cur[0] | (cur[1] << 8));
    cur += 2;
    return v;
}

inline float readF32(const uint8_t *&cur, const uint8_t *end)
{
    uint32_t bits = 0;
    if (cur >= end || end - cur < 4) {
        cur = end;
    } else {
        bits = uint32_t(cur[0]) | (uint32_t(cur[1]) << 8) | (uint32_t(cur[2]) << 16) | (uint32_t(cur[3]) << 24);
        cur += 4;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// A word of width 1, 2 or 4 bytes, read as readU8, readU16 and readU32 read it.
inline uint32_t readUnsigned(const uint8_t *&cur, const uint8_t *end, unsigned width)
{
    switch (width) {
    case 1:
        return readU8(cur, end);
    case 2:
        return readU16(cur, end);
    default:
        return readU32(cur, end);
    }
}

// The same word with the sign of its width.
inline int32_t readSigned(const uint8_t *&cur, const uint8_t *end, unsigned width)
{
    switch (width) {
    case 1:
        return static_cast<int8_t>(readU8(cur, end));
    case 2:
        return static_cast<int16_t>(readU16(cur, end));
    default:
        return static_cast<int32_t>(readU32(cur, end));
    }
}

// Moves cur on by n bytes, never past end.
inline void skipBytes(const uint8_t *&cur, const uint8_t *end, size_t n)
{
    cur = static_cast<size_t>(end - cur) < n ? end : cur + n;
}
