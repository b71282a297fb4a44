/*
 * Reads and writes a payload's unsigned 32-bit numbers as base-128 varints (seven bits a byte, low
 * group first, bit 7 set on all but the last) and as four-byte little-endian words. Readers move
 * the caller's cursor and stop at end rather than fail, so a cut payload gives short or zero
 * values.
 */
#include "varint.h"

#include <cstddef>

uint32_t readVarint(const uint8_t *&cur, const uint8_t *end)
{
    uint32_t value = 0;
    // Five groups hold 35 bits; the bits of the fifth that shift past 32 are dropped.
    for (int i = 0; i < 5; ++i) {
        if (cur >= end)
            break;
        const uint8_t byte = *cur++;
        value |= static_cast<uint32_t>(byte & 0x7F) << (7 * i);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

std::vector<uint32_t> readVarintList(const uint8_t *&cur, const uint8_t *end)
{
    uint32_t count = readVarint(cur, end);
    const size_t left = cur < end ? static_cast<size_t>(end - cur) : 0;
    // Each varint takes at least one byte, so a larger count cannot be met and would only inflate
    // the reserve.
    if (count > left)
        count = static_cast<uint32_t>(left);
    std::vector<uint32_t> values;
    values.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        values.push_back(readVarint(cur, end));
    return values;
}

void writeVarint(std::vector<uint8_t> &out, uint32_t value)
{
    // 300 becomes 0xAC 0x02: the low seven bits, 44, with the continue bit, then 300 >> 7 = 2.
    while (value > 127) {
        out.push_back(static_cast<uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

void writeU32(std::vector<uint8_t> &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t readU32(const uint8_t *&cur, const uint8_t *end)
{
    if (cur >= end || end - cur < 4) {
        cur = end;
        return 0;
    }
    const uint32_t v = uint32_t(cur[0]) | (uint32_t(cur[1]) << 8) | (uint32_t(cur[2]) << 16) | (uint32_t(cur[3]) << 24);
    cur += 4;
    return v;
}
