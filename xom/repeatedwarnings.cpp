#include "repeatedwarnings.h"

#include <algorithm>
#include <string_view>

namespace {

// A line of more words than this is prose rather than a templated warning: it is a kind of its own, met again only
// as the very same text.
constexpr size_t kMaxWords = 64;

// Lines of kinds not tracked that the last count line quotes.
constexpr size_t kUntrackedQuoted = 3;

// Stands for a varying part in a shape; the byte never occurs in UTF-8 text.
constexpr char kVaryingMark = '\xff';

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A word that is a number as a whole: digits with signs, points, separators, or "0x" and hexadecimal digits.
bool isNumber(std::string_view word)
{
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        return std::all_of(word.begin() + 2, word.end(), isHexDigit);
    bool digit = false;
    for (const char c : word) {
        if (isDigit(c))
            digit = true;
        else if (c != '+' && c != '-' && c != '.' && c != ',' && c != ':')
            return false;
    }
    return digit;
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

RepeatedWarnings::RepeatedWarnings(size_t shownPerKind, size_t shownPerJob, size_t kindsPerJob)
    : shownPerKind(shownPerKind)
    , shownPerJob(shownPerJob)
    , kindsPerJob(kindsPerJob)
{ }

bool RepeatedWarnings::admit(const std::string &line)
{
    if (line.compare(0, 4, "WARN") != 0)
        return true;
    readShape(line);
    const auto found = byShape.find(shape);
    if (found == byShape.end()) {
        // A kind's first line is shown whatever came before it; only the number of kinds is bounded.
        if (kinds.size() >= kindsPerJob) {
            if (firstUntracked.size() < kUntrackedQuoted)
                firstUntracked.push_back(line);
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
    for (size_t i = 0; i < parts.size() && i < kind.parts.size(); ++i) {
        if (kind.differed[i])
            continue;
        const auto &mine = kind.parts[i];
        const auto &theirs = parts[i];
        if (mine.second != theirs.second
            || line.compare(theirs.first, theirs.second, kind.first, mine.first, mine.second))
            kind.differed[i] = 1;
    }
    ++kind.seen;
    if (passed >= shownPerJob || kind.passed >= shownPerKind) {
        noteHeld(kind, line);
        return false;
    }
    ++kind.passed;
    ++passed;
    return true;
}

bool RepeatedWarnings::Values::insert(uint64_t hash)
{
    constexpr size_t kBuckets = 2 * kValuesCounted;
    static_assert((kBuckets & (kBuckets - 1)) == 0, "the buckets are indexed by a mask");
    if (buckets.empty())
        buckets.assign(kBuckets, 0);
    hash = hash == 0 ? 1 : hash;
    for (size_t at = hash & (kBuckets - 1);; at = (at + 1) & (kBuckets - 1)) {
        if (buckets[at] == hash)
            return false;
        if (buckets[at] == 0) {
            buckets[at] = hash;
            ++distinct;
            return true;
        }
    }
}

void RepeatedWarnings::noteHeld(Kind &kind, const std::string &line)
{
    if (kind.heldValues.size() != kind.parts.size())
        kind.heldValues.resize(kind.parts.size());
    const std::hash<std::string_view> hash;
    for (size_t i = 0; i < parts.size() && i < kind.heldValues.size(); ++i) {
        Values &values = kind.heldValues[i];
        if (values.overflowed)
            continue;
        const std::string_view value(line.data() + parts[i].first, parts[i].second);
        if (!values.insert(hash(value)))
            continue;
        if (values.named.size() < kValuesNamed)
            values.named.emplace_back(value);
        values.overflowed = values.distinct >= kValuesCounted;
    }
}

void RepeatedWarnings::readShape(const std::string &line)
{
    shape.clear();
    parts.clear();
    const std::string_view text(line);
    const size_t size = text.size();
    if (size_t(std::count(line.begin(), line.end(), ' ')) + 1 > kMaxWords) {
        shape.assign(line);
        return;
    }
    size_t at = 0;
    bool lastVarying = false;
    bool lastWhole = false;
    for (size_t word = 0;; ++word) {
        size_t end = std::min(text.find(' ', at), size);
        bool digits = false;
        bool quoted = false;
        // The leading word is the line's level; it never varies.
        for (size_t i = at; word > 0 && i < end; ++i) {
            if (isDigit(text[i])) {
                digits = true;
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
            quoted = true;
            i = closing + close.size() - 1;
            end = std::max(end, std::min(text.find(' ', closing), size));
        }
        const std::string_view current = text.substr(at, end - at);
        // A number or a quoted name varies as a whole; in any other word only its digits do, its letters tell the
        // kind.
        const bool whole = quoted || (digits && isNumber(current));
        const bool varying = whole || digits;
        if (word > 0)
            shape += ' ';
        if (!varying) {
            shape.append(current);
        } else if (whole && lastWhole) {
            shape.pop_back(); // the blank inside the part: numbers side by side are one
        } else if (whole) {
            shape += kVaryingMark;
        } else {
            for (size_t i = 0; i < current.size();) {
                const size_t letters = i;
                while (i < current.size() && !isDigit(current[i]))
                    ++i;
                shape.append(current, letters, i - letters);
                if (i == current.size())
                    break;
                shape += kVaryingMark;
                while (i < current.size() && isDigit(current[i]))
                    ++i;
            }
        }
        if (varying && lastVarying)
            parts.back().second = end - parts.back().first;
        else if (varying)
            parts.emplace_back(at, end - at);
        lastVarying = varying;
        lastWhole = whole;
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
        std::string varied;
        size_t at = start;
        for (size_t i = 0; i < kind.parts.size(); ++i) {
            if (!kind.differed[i])
                continue;
            pattern.append(kind.first, at, kind.parts[i].first - at);
            pattern += "…";
            at = kind.parts[i].first + kind.parts[i].second;
            if (i >= kind.heldValues.size() || kind.heldValues[i].named.empty())
                continue;
            // What the lines held back had there: the first values and how many others.
            const Values &values = kind.heldValues[i];
            varied += varied.empty() ? " (…: " : "; …: ";
            for (size_t v = 0; v < values.named.size(); ++v)
                varied += (v == 0 ? "" : ", ") + values.named[v];
            const size_t others = values.distinct - values.named.size();
            if (others > 0)
                varied += " и ещё " + std::string(values.overflowed ? "не менее " : "") + std::to_string(others)
                    + " других";
        }
        pattern.append(kind.first, at, std::string::npos);
        if (!varied.empty())
            pattern += varied + ")";
        lines.push_back(countLine(kind.seen - kind.passed, kind.seen, pattern));
    }
    if (untracked > 0) {
        std::string line = "WARN: ещё " + std::to_string(untracked)
            + " предупреждений других видов не показано (видов больше " + std::to_string(kindsPerJob) + "): ";
        for (size_t i = 0; i < firstUntracked.size(); ++i) {
            const std::string &first = firstUntracked[i];
            const size_t blank = first.find(' ');
            line += (i == 0 ? "" : "; ") + first.substr(blank == std::string::npos ? first.size() : blank + 1);
        }
        if (untracked > firstUntracked.size())
            line += " и ещё " + std::to_string(untracked - firstUntracked.size());
        lines.push_back(std::move(line));
    }
    return lines;
}
