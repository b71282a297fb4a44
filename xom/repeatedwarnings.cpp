#include "repeatedwarnings.h"

#include <algorithm>
#include <string_view>

namespace {

// A line of more words than this is prose rather than a templated warning: it is shown as it is while the job's
// bound allows, and never grouped.
constexpr size_t kMaxWords = 64;

// Stands for a varying part in a shape; the byte never occurs in UTF-8 text.
constexpr char kVaryingMark = '\xff';

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The quote that closes the one opening at `at`, or an empty view when none opens there.
std::string_view closingQuote(std::string_view text, size_t at)
{
    // Tested by the first byte, so that plain letters cost one comparison.
    switch (text[at]) {
    case '"':
        return "\"";
    case '\xc2':
        return text.compare(at, 2, "«") == 0 ? "»" : std::string_view();
    case '\xe2':
        return text.compare(at, 3, "“") == 0 ? "”" : std::string_view();
    default:
        return {};
    }
}

} // namespace

RepeatedWarnings::RepeatedWarnings(size_t shownPerKind, size_t shownPerJob)
    : shownPerKind(shownPerKind)
    , shownPerJob(shownPerJob)
{ }

bool RepeatedWarnings::admit(const std::string &line)
{
    if (line.compare(0, 4, "WARN") != 0)
        return true;
    const bool room = passed < shownPerJob;
    if (size_t(std::count(line.begin(), line.end(), ' ')) + 1 > kMaxWords) {
        if (!room) {
            ++untracked;
            return false;
        }
        ++passed;
        return true;
    }

    readShape(line);
    const auto found = byShape.find(shape);
    if (found == byShape.end()) {
        if (!room) {
            ++untracked;
            return false;
        }
        Kind kind;
        kind.first = line;
        kind.parts = parts;
        kind.differed.assign(parts.size(), 0);
        kind.seen = 1;
        kind.passed = 1;
        kinds.push_back(std::move(kind));
        byShape.emplace(shape, kinds.size() - 1);
        ++passed;
        return true;
    }

    Kind &kind = kinds[found->second];
    // Equal shapes have as many parts; a part is marked once some line shows other text in it.
    for (size_t i = 0; i < parts.size(); ++i) {
        if (kind.differed[i])
            continue;
        const auto &mine = kind.parts[i];
        const auto &theirs = parts[i];
        if (mine.second != theirs.second
            || line.compare(theirs.first, theirs.second, kind.first, mine.first, mine.second))
            kind.differed[i] = 1;
    }
    ++kind.seen;
    if (!room || kind.passed >= shownPerKind)
        return false;
    ++kind.passed;
    ++passed;
    return true;
}

void RepeatedWarnings::readShape(const std::string &line)
{
    shape.clear();
    parts.clear();
    const std::string_view text(line);
    const size_t size = text.size();
    size_t at = 0;
    bool lastVarying = false;
    for (size_t word = 0;; ++word) {
        size_t end = std::min(text.find(' ', at), size);
        bool varying = false;
        // The leading word is the line's level; it never varies.
        for (size_t i = at; word > 0 && i < end; ++i) {
            if (isDigit(text[i])) {
                varying = true;
                continue;
            }
            const std::string_view close = closingQuote(text, i);
            if (close.empty())
                continue;
            // A quoted name runs to its closing quote, over blanks if need be; an unclosed quote is a plain byte.
            // Each opening quote is as long as its closing one.
            const size_t closing = text.find(close, i + close.size());
            if (closing == std::string_view::npos)
                continue;
            varying = true;
            i = closing + close.size() - 1;
            end = std::max(end, std::min(text.find(' ', closing), size));
        }
        if (word > 0)
            shape += ' ';
        if (!varying) {
            shape.append(text, at, end - at);
        } else if (lastVarying) {
            parts.back().second = end - parts.back().first;
            shape.pop_back(); // the blank inside the part
        } else {
            shape += kVaryingMark;
            parts.emplace_back(at, end - at);
        }
        lastVarying = varying;
        if (end >= size)
            break;
        at = end + 1;
    }
}

std::vector<std::string> RepeatedWarnings::summary() const
{
    const auto countLine = [](size_t held, size_t seen, const std::string &pattern) {
        return "WARN: ещё " + std::to_string(held) + " таких же предупреждений не показано (всего "
            + std::to_string(seen) + "): " + pattern;
    };
    std::vector<std::string> lines;
    for (const Kind &kind : kinds) {
        if (kind.seen <= kind.passed)
            continue;
        // The leading "WARN:" word is the count line's own; a part that never differed is shown as it stood.
        const size_t blank = kind.first.find(' ');
        const size_t start = blank == std::string::npos ? kind.first.size() : blank + 1;
        std::string pattern;
        size_t at = start;
        for (size_t i = 0; i < kind.parts.size(); ++i) {
            if (!kind.differed[i])
                continue;
            pattern.append(kind.first, at, kind.parts[i].first - at);
            pattern += "…";
            at = kind.parts[i].first + kind.parts[i].second;
        }
        pattern.append(kind.first, at, std::string::npos);
        lines.push_back(countLine(kind.seen - kind.passed, kind.seen, pattern));
    }
    if (untracked > 0)
        lines.push_back(countLine(untracked, untracked, "…"));
    return lines;
}
