#include "closing.h"

#include <atomic>

namespace {

// The count of writes in progress and, in its top bit, whether the program is closing: one word, so that a write
// is either admitted before the close began (and waited for) or refused after it.
constexpr unsigned closingBit = 1u << 31;
std::atomic<unsigned> state { 0 };

} // namespace

void beginClosing()
{
    state.fetch_or(closingBit);
}

bool isClosing()
{
    return (state.load() & closingBit) != 0;
}

bool admitOutputWrite()
{
    unsigned seen = state.load();
    do {
        if (seen & closingBit)
            return false;
    } while (!state.compare_exchange_weak(seen, seen + 1));
    return true;
}

void endOutputWrite()
{
    state.fetch_sub(1);
}

int outputWritesInProgress()
{
    return int(state.load() & ~closingBit);
}
