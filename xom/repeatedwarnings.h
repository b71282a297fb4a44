#pragma once

// Keeps a job's log readable when the model warns about many objects in the same words: the first lines of each
// kind of warning pass, the rest are only counted, and the counts are told at the end. The warnings of one job are
// bounded as a whole too, so that a flood of lines of countless kinds cannot fill the log either.
// Plain value type of one job; used on the conversion thread.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class RepeatedWarnings
{
public:
    // Enough lines of one kind to see which objects it hits, few enough that the other kinds stay in view.
    static constexpr size_t kShownPerKind = 100;
    // Warnings of all kinds that one job shows: ten kinds at their full share. The log pane keeps the last 100,000
    // lines of the session; a job past this bound would push out what came before it, so only counts follow.
    // It also bounds the kinds a job tracks, since a kind is tracked only from a line that was shown.
    static constexpr size_t kShownPerJob = 1000;

    explicit RepeatedWarnings(size_t shownPerKind = kShownPerKind, size_t shownPerJob = kShownPerJob);

    // True when the line is to be shown. Lines that do not start with "WARN" always pass and count toward no
    // bound. Two warnings are of one kind when they agree in every word but their varying parts: words holding a
    // digit (numbers, ids, offsets) and quoted names, however many there are; varying words next to each other
    // form one part.
    bool admit(const std::string &line);

    // One count line per kind that had lines held back, in the order the kinds first appeared, then one for the
    // lines held back that were of no tracked kind.
    std::vector<std::string> summary() const;

private:
    struct Kind
    {
        std::string first; // its first line
        std::vector<std::pair<size_t, size_t>> parts; // offset and length of each varying part in `first`
        std::vector<char> differed; // per part: whether a later line had other text there
        size_t seen = 0;
        size_t passed = 0;
    };

    // Splits the line into its fixed words and varying parts: `shape` gets the line with each part replaced by
    // one mark, `parts` the parts' spans.
    void readShape(const std::string &line);

    size_t shownPerKind;
    size_t shownPerJob;
    size_t passed = 0; // warnings shown so far, of every kind
    size_t untracked = 0; // warnings held back that belong to no tracked kind
    std::vector<Kind> kinds;
    std::unordered_map<std::string, size_t> byShape;
    // Reused per line, so the hot path allocates nothing once they have grown.
    std::string shape;
    std::vector<std::pair<size_t, size_t>> parts;
};
