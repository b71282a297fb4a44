#pragma once

// Keeps a job's log readable when the model warns about many objects in the same words: the first
// lines of each kind of warning pass, the rest are only counted, and the counts are told at the end.
// Plain value type of one job; used on the conversion thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class RepeatedWarnings
{
public:
    // `shown` lines of each kind pass; `maxKinds` bounds the memory a job with countless different lines takes.
    explicit RepeatedWarnings(size_t shown = 100, size_t maxKinds = 1024);

    // True when the line is to be shown. Lines that do not start with "WARN" always pass. Two warnings are
    // of one kind when their words are equal except one word in the same place (an object's id or type).
    bool admit(const std::string &line);

    // One count line per kind that had lines held back, in the order the kinds first appeared.
    std::vector<std::string> summary() const;

private:
    struct Kind
    {
        std::vector<std::string> words; // of its first line
        int varying = -1; // the word that differs between its lines, once known
        size_t seen = 0;
        // The text around the varying word (the whole line while none varies), for the quick test of a repeat.
        std::string head;
        std::string tail;
    };

    // Whether the line is of the kind by its text alone: the same head and tail, one word between them.
    static bool sameText(const Kind &kind, const std::string &line);
    // Sets the kind's head and tail from its words and its varying word.
    static void setTextAround(Kind &kind);

    size_t shown;
    size_t maxKinds;
    std::vector<Kind> kinds;
    // Hash of a line's words with one place left out (and that place and the word count) -> kind.
    std::unordered_map<uint64_t, size_t> byShape;
    // The kind of the previous warning: a run of one kind skips the word hashing.
    size_t lastKind = size_t(-1);
    // Reused per line, so the hot path allocates nothing.
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<uint64_t> wordHashes;
    std::vector<uint64_t> prefix;
    std::vector<uint64_t> suffix;
};
