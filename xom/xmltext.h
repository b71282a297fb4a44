#pragma once

// Text forms of the converter's XML document shared by its writer and its reader: floats,
// Base64 both ways, upper-case hex and escaped names.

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

// Skips everything outside the Base64 alphabet and stops at the first "=".
std::vector<uint8_t> base64Decode(const char *text, size_t length);
std::vector<uint8_t> base64Decode(const std::string &text);
// The same into target, which holds at least base64DecodedBound(length) bytes; returns the count.
size_t base64DecodeTo(const char *text, size_t length, uint8_t *target);
inline size_t base64DecodedBound(size_t length)
{
    return length / 4 * 3 + 3;
}

// Two upper-case hexadecimal digits per byte, in byte order.
std::string hexEncodeUpper(const uint8_t *data, size_t count);

// formatXmlFloat into a buffer of at least kXmlFloatChars bytes; returns the length (no NUL written).
constexpr size_t kXmlFloatChars = 40;
size_t formatXmlFloat(float value, char *out);

// Any byte string (no NUL) as a valid XML name, reversibly: each character that may not stand in a
// name at its place (a colon included, which would make a namespace prefix) becomes "_xHHHH_" (its code point; eight
// digits above U+FFFF), a byte that is no UTF-8 becomes "_xDCHH_" (HH the byte), and a "_" that starts "_x" and four
// hex digits becomes
// "_x005F_". Every other name comes back unchanged.
std::string encodeXmlName(std::string_view text);
// The inverse of encodeXmlName; a sequence it cannot have written is kept as it stands.
std::string decodeXmlName(std::string_view name);
// Whether the name holds a sequence decodeXmlName would replace (a cheap test before decoding).
bool hasXmlNameEscape(std::string_view name);
