#pragma once

// Keeps a job's log readable when the model warns about many objects in the same words: the first lines of each
// kind of warning pass, the rest are only counted, and the counts are told at the end with the values that varied
// among the lines held back. No kind goes unseen: the first line of every kind is shown in full, also past the
// bound of repeated lines; only the number of kinds a job tracks is bounded too, so that a flood of lines of
// countless kinds cannot fill the log either.
// Plain value type of one job; used on the conversion thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class RepeatedWarnings
{
public:
    // Enough lines of one kind to see which objects it hits, few enough that the other kinds stay in view.
    static constexpr size_t kShownPerKind = 100;
    // Repeated lines of all kinds that one job shows: ten kinds at their full share. The log pane keeps the last
    // 100,000 lines of the session; a job past this bound would push out what came before it, so only the first
    // line of a new kind and the counts follow.
    static constexpr size_t kShownPerJob = 1000;
    // Kinds one job tracks, each with its first line shown and at most one count line: with the bound above, a job
    // writes at most about 3,000 warning lines however its warnings vary. Lines of further kinds are counted on
    // one last line that names the first of them.
    static constexpr size_t kKindsPerJob = 1000;
    // Values of a varying part that a count line names, and how many distinct ones it counts beyond them.
    static constexpr size_t kValuesNamed = 5;
    static constexpr size_t kValuesCounted = 256;

    explicit RepeatedWarnings(
        size_t shownPerKind = kShownPerKind, size_t shownPerJob = kShownPerJob, size_t kindsPerJob = kKindsPerJob);

    // True when the line is to be shown. Lines that do not start with "WARN" always pass and count toward no
    // bound. Two warnings are of one kind when they agree in every word but their varying parts: the digits of a
    // word (numbers, the numbers in ids and names), numbers as a whole and quoted names; varying words next to
    // each other form one part. So "id-7" and "id-12" are one kind, "XWidget2" and "XGadget3" two.
    bool admit(const std::string &line);

    // One count line per kind that had lines held back, in the order the kinds first appeared, naming the first
    // values each varying part took among them and how many more; then one for the lines of kinds not tracked.
    std::vector<std::string> summary() const;

private:
    // The values one varying part took among the held-back lines of a kind.
    struct Values
    {
        std::vector<std::string> named;
        // Hashes of the distinct values, open-addressed in twice kValuesCounted buckets (0 is a free one).
        std::vector<uint64_t> buckets;
        size_t distinct = 0;
        bool overflowed = false;
        // False when the value's hash was seen before.
        bool insert(uint64_t hash);
    };
    struct Kind
    {
        std::string first; // its first line
        std::vector<std::pair<size_t, size_t>> parts; // offset and length of each varying part in `first`
        std::vector<char> differed; // per part: whether a later line had other text there
        std::vector<Values> heldValues; // per part, filled once a line is held back
        size_t seen = 0;
        size_t passed = 0;
    };

    // Splits the line into its fixed words and varying parts: `shape` gets the line with each number, quoted name
    // and digit run replaced by one mark, `parts` the parts' spans.
    void readShape(const std::string &line);
    void noteHeld(Kind &kind, const std::string &line);

    size_t shownPerKind;
    size_t shownPerJob;
    size_t kindsPerJob;
    size_t passed = 0; // repeated warnings shown so far, of every kind
    size_t untracked = 0; // warnings held back that belong to no tracked kind
    std::vector<std::string> firstUntracked; // the first of them, in full
    std::vector<Kind> kinds;
    std::unordered_map<std::string, size_t> byShape;
    // Reused per line, so the hot path allocates nothing once they have grown.
    std::string shape;
    std::vector<std::pair<size_t, size_t>> parts;
};
