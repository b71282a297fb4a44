#pragma once

// Text forms of the converter's XML document shared by its writer and its reader: floats,
// Base64, upper-case hex, and the little-endian word read of payload walkers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// "%.6g" in the C locale whatever the process locale, then "." -> ",", the first "e" -> "E",
// and one leading "0" of the exponent dropped when another digit follows ("1,5E-5").
std::string formatXmlFloat(float value);

// Standard alphabet, "=" padding, no line breaks.
std::string base64Encode(const uint8_t *data, size_t size);
std::string base64Encode(const std::vector<uint8_t> &bytes);
// Appends instead of returning, so a caller can reuse one buffer.
void appendBase64(std::string &out, const uint8_t *data, size_t size);

// Two upper-case hexadecimal digits per byte, in byte order.
std::string hexEncodeUpper(const uint8_t *data, size_t count);

// Four bytes little-endian; with fewer left it returns 0 and moves cur to end.
uint32_t readU32(const uint8_t *&cur, const uint8_t *end);

// formatXmlFloat into a buffer of at least kXmlFloatChars bytes; returns the length (no NUL written).
constexpr size_t kXmlFloatChars = 40;
size_t formatXmlFloat(float value, char *out);
