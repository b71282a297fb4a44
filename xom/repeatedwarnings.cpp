#include "repeatedwarnings.h"

#include <cstring>
#include <string_view>

namespace {

// A line of more words than this is not a templated warning; it is shown as it is.
constexpr size_t kMaxWords = 64;

uint64_t mix(uint64_t a, uint64_t b)
{
    a ^= b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2);
    return a * 0xff51afd7ed558ccdULL;
}

} // namespace

RepeatedWarnings::RepeatedWarnings(size_t shown, size_t maxKinds)
    : shown(shown)
    , maxKinds(maxKinds)
{ }

bool RepeatedWarnings::admit(const std::string &line)
{
    if (line.compare(0, 4, "WARN") != 0)
        return true;
    if (lastKind < kinds.size() && sameText(kinds[lastKind], line))
        return ++kinds[lastKind].seen <= shown;

    spans.clear();
    size_t at = 0;
    while (at <= line.size() && spans.size() <= kMaxWords) {
        const size_t blank = line.find(' ', at);
        const size_t end = blank == std::string::npos ? line.size() : blank;
        spans.emplace_back(at, end - at);
        at = end + 1;
    }
    const size_t n = spans.size();
    if (n > kMaxWords)
        return true;

    wordHashes.resize(n);
    prefix.resize(n + 1);
    suffix.resize(n + 1);
    const std::hash<std::string_view> hashWord;
    for (size_t i = 0; i < n; ++i)
        wordHashes[i] = hashWord(std::string_view(line.data() + spans[i].first, spans[i].second));
    prefix[0] = 0x243f6a8885a308d3ULL;
    for (size_t i = 0; i < n; ++i)
        prefix[i + 1] = mix(prefix[i], wordHashes[i]);
    suffix[n] = 0x13198a2e03707344ULL;
    for (size_t i = n; i-- > 0;)
        suffix[i] = mix(wordHashes[i], suffix[i + 1]);
    const auto shapeKey = [&](size_t p) { return mix(mix(prefix[p], suffix[p + 1]), (uint64_t(n) << 8) | p); };

    for (size_t p = 0; p < n; ++p) {
        const auto found = byShape.find(shapeKey(p));
        if (found == byShape.end())
            continue;
        Kind &kind = kinds[found->second];
        if (kind.words.size() != n || (kind.varying >= 0 && size_t(kind.varying) != p))
            continue;
        // The hash only points the way; the words decide.
        bool same = true;
        int differing = -1;
        for (size_t i = 0; i < n && same; ++i) {
            const std::string &word = kind.words[i];
            if (word.size() == spans[i].second
                && std::memcmp(word.data(), line.data() + spans[i].first, word.size()) == 0)
                continue;
            if (i != p)
                same = false;
            else
                differing = int(i);
        }
        if (!same)
            continue;
        if (differing >= 0 && kind.varying < 0) {
            kind.varying = differing;
            setTextAround(kind);
        }
        lastKind = found->second;
        return ++kind.seen <= shown;
    }

    if (kinds.size() >= maxKinds)
        return true;
    Kind kind;
    kind.words.reserve(n);
    for (const auto &span : spans)
        kind.words.emplace_back(line, span.first, span.second);
    kind.seen = 1;
    setTextAround(kind);
    kinds.push_back(std::move(kind));
    lastKind = kinds.size() - 1;
    for (size_t p = 0; p < n; ++p)
        byShape.emplace(shapeKey(p), kinds.size() - 1);
    return true;
}

bool RepeatedWarnings::sameText(const Kind &kind, const std::string &line)
{
    if (kind.varying < 0)
        return line == kind.head;
    const size_t around = kind.head.size() + kind.tail.size();
    if (line.size() < around || line.compare(0, kind.head.size(), kind.head) != 0
        || line.compare(line.size() - kind.tail.size(), kind.tail.size(), kind.tail) != 0)
        return false;
    // The varying word itself: no blank in it, so the line has as many words as the kind.
    const char *word = line.data() + kind.head.size();
    return std::memchr(word, ' ', line.size() - around) == nullptr;
}

void RepeatedWarnings::setTextAround(Kind &kind)
{
    kind.head.clear();
    kind.tail.clear();
    const size_t n = kind.words.size();
    const size_t varying = kind.varying < 0 ? n : size_t(kind.varying);
    for (size_t i = 0; i < varying; ++i) {
        kind.head += kind.words[i];
        if (i + 1 < n)
            kind.head += ' ';
    }
    for (size_t i = varying + 1; i < n; ++i) {
        kind.tail += ' ';
        kind.tail += kind.words[i];
    }
}

std::vector<std::string> RepeatedWarnings::summary() const
{
    std::vector<std::string> lines;
    for (const Kind &kind : kinds) {
        if (kind.seen <= shown)
            continue;
        std::string pattern;
        // The leading "WARN:" word is the count line's own.
        for (size_t i = 1; i < kind.words.size(); ++i) {
            if (i > 1)
                pattern += ' ';
            pattern += int(i) == kind.varying ? std::string("…") : kind.words[i];
        }
        lines.push_back("WARN: ещё " + std::to_string(kind.seen - shown)
            + " таких же предупреждений не показано (всего " + std::to_string(kind.seen) + "): " + pattern);
    }
    return lines;
}
