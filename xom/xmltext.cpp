#include "xmltext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

size_t formatXmlFloat(float value, char *out)
{
    char buf[kXmlFloatChars];
    const double d = value;
    size_t len = 0;
    if (std::isfinite(d)) {
        // to_chars is specified as printf in the "C" locale, so LC_NUMERIC cannot turn "." into ",".
        const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 6);
        len = static_cast<size_t>(r.ptr - buf);
    } else {
        const int n = std::snprintf(buf, sizeof buf, "%.6g", d);
        len = n > 0 ? std::min(static_cast<size_t>(n), sizeof buf - 1) : 0;
    }
    size_t o = 0;
    bool exponentSeen = false;
    for (size_t i = 0; i < len; ++i) {
        const char c = buf[i];
        if (c == '.') {
            out[o++] = ',';
        } else if (c == 'e' && !exponentSeen) {
            exponentSeen = true;
            out[o++] = 'E';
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

std::string hexEncodeUpper(const uint8_t *data, size_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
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
