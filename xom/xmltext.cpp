/*
 * Formats and parses the text forms of the payloads: floats with six significant digits, a decimal
 * comma and an upper-case exponent; base64 with "=" padding, read with fast paths for unbroken
 * runs of digits; upper-case hex; and an escape that turns any byte string into an XML name. The
 * name escape writes a disallowed character as "_x", four or eight hex digits and "_", and each
 * byte of invalid UTF-8 as a code from 0xDC80 to 0xDCFF, which decodeXmlName turns back into that
 * byte.
 */
#include "xmltext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

size_t formatXmlFloat(float value, char *out)
{
    char buf[kXmlFloatChars];
    const double d = value;
    size_t len = 0;
    // Finite values go through to_chars; infinities and NaN through snprintf with the same "%.6g"
    // format.
    if (std::isfinite(d)) {
        // to_chars is specified as printf in the "C" locale, so LC_NUMERIC cannot turn "." into ",".
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
        len = static_cast<size_t>(r.ptr - buf);
    } else {
        const int n = std::snprintf(buf, sizeof buf, "%.6g", d);
        // A negative result gives an empty text, and a cut one keeps only what fits.
        len = n > 0 ? std::min(static_cast<size_t>(n), sizeof buf - 1) : 0;
    }
    size_t o = 0;
    bool exponentSeen = false;
    for (size_t i = 0; i < len; ++i) {
        const char c = buf[i];
        if (c == '.') {
            // 0.5f prints "0,5".
            out[o++] = ',';
        } else if (c == 'e' && !exponentSeen) {
            exponentSeen = true;
            out[o++] = 'E';
            // The exponent keeps its sign and loses one leading zero: 1e-5f rounds to "1e-05" and
            // prints "1E-5", while "3.40282e+38" gives "3,40282E+38". A float's exponent never has
            // more than two digits, so one zero is all there is to drop.
            if (i + 1 < len && (buf[i + 1] == '+' || buf[i + 1] == '-')) {
                out[o++] = buf[++i];
                if (i + 2 < len && buf[i + 1] == '0')
                    ++i;
            }
        } else {
            out[o++] = c;
        }
    }
    return o;
}

std::string formatXmlFloat(float value)
{
    char buf[kXmlFloatChars];
    return std::string(buf, formatXmlFloat(value, buf));
}

void appendBase64(std::string &out, const uint8_t *data, size_t size)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t start = out.size();
    // Four characters per started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
    out.resize(start + (size + 2) / 3 * 4);
    char *o = &out[start];
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    // One or two bytes left are padded with zero bits: "Ma" is 77 and 97, whose 24 bits split into
    // 19, 22, 4 and a padded last group, giving "TWE=".
    if (i < size) {
        const bool two = i + 1 < size;
        const uint32_t v = (uint32_t(data[i]) << 16) | (two ? uint32_t(data[i + 1]) << 8 : 0);
        *o++ = alphabet[v >> 18];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = two ? alphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
}

std::string base64Encode(const uint8_t *data, size_t size)
{
    std::string out;
    appendBase64(out, data, size);
    return out;
}

std::string base64Encode(const std::vector<uint8_t> &bytes)
{
    return base64Encode(bytes.data(), bytes.size());
}

size_t base64DecodeTo(const char *text, size_t length, uint8_t *target)
{
    // 0-63 a digit, 64 the end mark "=", 128 a character to skip.
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t;
        // Anything outside the alphabet, whitespace included, is skipped rather than rejected.
        t.fill(128);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (uint8_t i = 0; i < 64; ++i)
            t[static_cast<uint8_t>(alphabet[i])] = i;
        // "=" ends the decoding at once, whatever follows it.
        t['='] = 64;
        return t;
    }();

    // Per position in a group of four, each digit's six bits already in place; anything else sets bit 24, so one
    // test passes a group of clean digits. Payload texts are unbroken runs of digits, decoded here eight at a time.
    struct Placed
    {
        uint32_t at[4][256];
    };
    // Looked up by position in the group, so OR-ing four entries builds the 24-bit group with no
    // shifts; any entry with bit 24 makes (g0 | g1) >> 24 nonzero.
    static const Placed placed = [] {
        Placed t;
        for (int c = 0; c < 256; ++c)
            for (int k = 0; k < 4; ++k)
                t.at[k][c] = table[static_cast<size_t>(c)] < 64
                    ? uint32_t(table[static_cast<size_t>(c)]) << (18 - 6 * k)
                    : uint32_t(1) << 24;
        return t;
    }();

    uint8_t *w = target;
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    const uint8_t *end = p + length;
    uint32_t bits = 0;
    int held = 0;
    while (p < end) {
        // The fast paths run only when no bits are held, that is on a byte boundary.
        if (held == 0) {
            while (end - p >= 8) {
                const uint32_t g0 = placed.at[0][p[0]] | placed.at[1][p[1]] | placed.at[2][p[2]] | placed.at[3][p[3]];
                const uint32_t g1 = placed.at[0][p[4]] | placed.at[1][p[5]] | placed.at[2][p[6]] | placed.at[3][p[7]];
                // A skip character or "=" among the eight falls back to the paths below, which
                // handle it one character at a time.
                if ((g0 | g1) >> 24)
                    break;
                w[0] = static_cast<uint8_t>(g0 >> 16);
                w[1] = static_cast<uint8_t>(g0 >> 8);
                w[2] = static_cast<uint8_t>(g0);
                w[3] = static_cast<uint8_t>(g1 >> 16);
                w[4] = static_cast<uint8_t>(g1 >> 8);
                w[5] = static_cast<uint8_t>(g1);
                w += 6;
                p += 8;
            }
        }
        if (held == 0 && end - p >= 4) {
            const uint32_t a = table[p[0]], b = table[p[1]], c = table[p[2]], d = table[p[3]];
            // Digits are below 64, so the two top bits are clear only when all four are digits;
            // "=" (64) or a skip (128) sets one.
            if (((a | b | c | d) & 0xC0) == 0) {
                const uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
                w[0] = static_cast<uint8_t>(group >> 16);
                w[1] = static_cast<uint8_t>(group >> 8);
                w[2] = static_cast<uint8_t>(group);
                w += 3;
                p += 4;
                continue;
            }
        }
        const uint8_t v = table[*p++];
        if (v == 64)
            break;
        if (v & 128)
            continue;
        // "TQ==" fails the group test, so it comes here: 19 is held as 6 bits, then (19 << 6) | 16
        // = 1232 as 12 bits, giving byte 1232 >> 4 = 77 and keeping 4 bits of 0; the "=" then
        // stops.
        bits = (bits << 6) | v;
        held += 6;
        if (held >= 8) {
            held -= 8;
            *w++ = static_cast<uint8_t>(bits >> held);
            bits &= (1u << held) - 1;
        }
    }
    // Fewer than 8 bits left at the end give no byte.
    return static_cast<size_t>(w - target);
}

std::vector<uint8_t> base64Decode(const char *text, size_t length)
{
    // Sized to the bound first, then cut to the bytes actually written.
    std::vector<uint8_t> out(base64DecodedBound(length));
    out.resize(base64DecodeTo(text, length, out.data()));
    return out;
}

std::vector<uint8_t> base64Decode(const std::string &text)
{
    return base64Decode(text.data(), text.size());
}

std::string hexEncodeUpper(const uint8_t *data, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        // The high nibble comes first: 0x3A gives "3A".
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

namespace {

// XML 1.0 names, less ":": a colon makes a namespace prefix that no document here declares.
bool isNameStartChar(uint32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6)
        || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D)
        || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
        || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
        || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint32_t c)
{
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
        || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// One UTF-8 character at text[i]: its length, or 0 when the bytes there are no valid sequence
// (overlong forms and surrogates included).
size_t utf8Char(std::string_view text, size_t i, uint32_t &cp)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t b0 = byte(i);
    // ASCII is always one valid character, so only bytes of 0x80 and above can come out invalid.
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t n = 0;
    uint32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut by the end of the text is invalid.
    if (text.size() - i < n)
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms fall below the least value of their length: C0 80 decodes to 0, which is
    // below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void appendEscape(std::string &out, uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    // Four digits unless the value needs more, then eight: '1' gives "_x0031_".
    const int count = value > 0xFFFF ? 8 : 4;
    out += "_x";
    for (int k = count - 1; k >= 0; --k)
        out.push_back(digits[(value >> (4 * k)) & 15]);
    out.push_back('_');
}

// "_x" and four hex digits at text[i]: a "_" there would be read as the start of an escape.
bool escapeLike(std::string_view text, size_t i)
{
    return text.size() - i >= 6 && text[i] == '_' && text[i + 1] == 'x' && isHex(text[i + 2]) && isHex(text[i + 3])
        && isHex(text[i + 4]) && isHex(text[i + 5]);
}

uint32_t hexValue(std::string_view text, size_t from, size_t count)
{
    uint32_t v = 0;
    for (size_t k = 0; k < count; ++k) {
        const char c = text[from + k];
        // OR-ing 0x20 lowercases a letter, so 'A' and 'a' both give 10; callers check the digits
        // are hex first.
        v = (v << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return v;
}

bool hexRun(std::string_view text, size_t from, size_t count)
{
    // Checked before any character is read, so a run past the end is false, not read.
    if (text.size() < from + count)
        return false;
    for (size_t k = 0; k < count; ++k)
        if (!isHex(text[from + k]))
            return false;
    return true;
}

} // namespace

std::string encodeXmlName(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t cp = 0;
        const size_t n = utf8Char(text, i, cp);
        if (n == 0) {
            // The invalid byte is kept as 0xDC00 plus its value; being at least 0x80, 0xFF for
            // example gives "_xDCFF_", which decodeXmlName turns back into that byte.
            appendEscape(out, 0xDC00u | static_cast<uint8_t>(text[i]));
            ++i;
            continue;
        }
        // Only the first character must be a start character; "1a" gives "_x0031_a".
        const bool allowed = i == 0 ? isNameStartChar(cp) : isNameChar(cp);
        // A "_" that starts "_x" and four hex digits is escaped as "_x005F_", so decoding cannot
        // mistake a literal run for an escape.
        if (!allowed || escapeLike(text, i))
            appendEscape(out, cp);
        else
            out.append(text.data() + i, n);
        i += n;
    }
    return out;
}

bool hasXmlNameEscape(std::string_view name)
{
    // Every escape decodeXmlName undoes begins with "_x" and four hex digits, so false means
    // decoding gives the name back unchanged.
    for (size_t at = name.find("_x"); at != std::string_view::npos; at = name.find("_x", at + 1))
        if (escapeLike(name, at))
            return true;
    return false;
}

std::string decodeXmlName(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        if (name[i] == '_' && i + 1 < name.size() && name[i + 1] == 'x') {
            size_t digits = 0;
            // Four digits are tried first, so eight are read only when no "_" follows the fourth.
            if (hexRun(name, i + 2, 4) && name.size() > i + 6 && name[i + 6] == '_')
                digits = 4;
            else if (hexRun(name, i + 2, 8) && name.size() > i + 10 && name[i + 10] == '_')
                digits = 8;
            if (digits != 0) {
                const uint32_t cp = hexValue(name, i + 2, digits);
                // Codes 0xDC80 to 0xDCFF stand for the raw bytes that encodeXmlName found outside
                // valid UTF-8.
                if (cp >= 0xDC80 && cp <= 0xDCFF) {
                    out.push_back(static_cast<char>(cp & 0xFF));
                    i += digits + 3;
                    continue;
                }
                // Zero, other surrogates and values above 0x10FFFF are not decoded; the escape is
                // copied as it stands, one character at a time.
                if (cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                    appendUtf8(out, cp);
                    i += digits + 3;
                    continue;
                }
            }
        }
        out.push_back(name[i]);
        ++i;
    }
    return out;
}
