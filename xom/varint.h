#pragma once

// LEB128 varints of at most five bytes and little-endian words, as XOM payloads use them.

#include <cstdint>
#include <vector>

// Reads one varint at cur (never past end) and moves cur behind it.
uint32_t readVarint(const uint8_t *&cur, const uint8_t *end);
// A count, then that many varints; the count is cut to the bytes left behind it.
std::vector<uint32_t> readVarintList(const uint8_t *&cur, const uint8_t *end);
void writeVarint(std::vector<uint8_t> &out, uint32_t value);
void writeU32(std::vector<uint8_t> &out, uint32_t value);
// Four bytes little-endian; with fewer left it returns 0 and moves cur to end.
uint32_t readU32(const uint8_t *&cur, const uint8_t *end);
