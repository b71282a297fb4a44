#include "floattext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <system_error>

namespace {

#ifdef _WIN32
_locale_t cLocale()
{
    static const _locale_t locale = _create_locale(LC_ALL, "C");
    return locale;
}
double strtodC(const char *text, char **end)
{
    return _strtod_l(text, end, cLocale());
}
// The run-time library has no float reader with a locale of its own, and narrowing strtod's double rounds twice.
// So strtod says how far the number goes and the float nearest to that text is read from it in one rounding.
float strtofC(const char *text, char **end)
{
    const double wide = strtodC(text, end);
    const char *p = text;
    while (p < *end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    const bool negative = p < *end && *p == '-';
    if (p < *end && (*p == '-' || *p == '+'))
        ++p;
    std::chars_format format = std::chars_format::general;
    if (*end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        format = std::chars_format::hex;
    }
    float value = 0;
    const std::from_chars_result r = std::from_chars(p, *end, value, format);
    if (r.ptr != *end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        return float(wide); // infinity and NaN, which narrow exactly
    if (r.ec == std::errc::result_out_of_range)
        value = std::fabs(wide) >= 1 ? HUGE_VALF : 0.0f;
    return negative ? -value : value;
}
#else
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
double strtodC(const char *text, char **end)
{
    return strtod_l(text, end, cLocale());
}
float strtofC(const char *text, char **end)
{
    return strtof_l(text, end, cLocale());
}
#endif

// A copy of the text with every decimal comma taken as a point. Short texts (every number a value
// element holds) are copied to the stack, longer ones once to the heap.
class PointText
{
public:
    explicit PointText(const char *text)
    {
        if (!text)
            text = "";
        length = std::strlen(text);
        if (length >= sizeof local) {
            heap.resize(length + 1);
            copy = &heap[0];
        }
        for (size_t i = 0; i < length; ++i)
            copy[i] = text[i] == ',' ? '.' : text[i];
        copy[length] = '\0';
    }

    const char *begin() const { return copy; }
    const char *end() const { return copy + length; }

private:
    char local[128];
    std::string heap;
    char *copy = local;
    size_t length = 0;
};

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether from_chars reads a number at p as strtod does: an optional "-" then a digit or a point, and
// no hexadecimal prefix. Blanks, "+", "inf", "nan" and hexadecimal floats go to the run-time library.
bool plainDecimal(const char *p, const char *end)
{
    if (p < end && *p == '-')
        ++p;
    if (p == end)
        return false;
    if (*p == '0' && end - p > 1 && (p[1] == 'x' || p[1] == 'X'))
        return false;
    return (*p >= '0' && *p <= '9') || *p == '.';
}

// One number at p as the run-time reader would read it; end of what it took, p when nothing.
template <typename T, typename Slow> const char *readNumber(const char *p, const char *end, T &value, Slow slow)
{
#if defined(__cpp_lib_to_chars)
    if (plainDecimal(p, end)) {
        const std::from_chars_result r = std::from_chars(p, end, value);
        // Out of range: the run-time reader's infinities and tiny values, whatever from_chars leaves.
        if (r.ec == std::errc())
            return r.ptr;
    }
#endif
    char *next = nullptr;
    value = slow(p, &next);
    return next;
}

} // namespace

double readFloatText(const char *text)
{
    const PointText copy(text);
    double value = 0;
    readNumber(copy.begin(), copy.end(), value, strtodC);
    return value;
}

int readFloatList(const char *text, float *values, int limit)
{
    const PointText copy(text);
    const char *p = copy.begin();
    int count = 0;
    while (count < limit) {
        const char *start = p;
        while (isCSpace(*start))
            ++start;
        float value = 0;
        // strtof skips the blanks itself, so a text it must read gets them back.
        const char *next = plainDecimal(start, copy.end()) ? readNumber(start, copy.end(), value, strtofC)
                                                           : readNumber(p, copy.end(), value, strtofC);
        if (next == p || next == start)
            break;
        values[count++] = value;
        p = next;
    }
    return count;
}
