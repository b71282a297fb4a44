#include "imagereader.h"

#include "filebytes.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace {

std::atomic<uint64_t> sizeOverstatement { 0 };

} // namespace

ImageReader::ImageReader(ByteStore &target)
    : store(target)
    , avail(target.size())
{ }

ImageReader::~ImageReader()
{
    stop();
}

bool ImageReader::open(const std::string &path)
{
    uint64_t size = 0;
    if (!openForReading(path, in, size))
        return false;
    size += sizeOverstatement.load(std::memory_order_relaxed);
    store.resize(static_cast<size_t>(size));
    avail.store(0, std::memory_order_relaxed);
    if (store.size() > readAheadFrom) {
        try {
            reader = std::thread([this] { readAhead(); });
        } catch (const std::system_error &) {
            // No thread to be had: the parse reads as it goes.
        }
    }
    return true;
}

void ImageReader::stop()
{
    if (!reader.joinable())
        return;
    stopping.store(true, std::memory_order_relaxed);
    reader.join();
}

void ImageReader::overstateSizesBy(uint64_t bytes)
{
    sizeOverstatement.store(bytes, std::memory_order_relaxed);
}

bool ImageReader::readChunk()
{
    const size_t have = avail.load(std::memory_order_relaxed);
    const size_t n = std::min(chunkSize, store.size() - have);
    in.read(reinterpret_cast<char *>(store.data() + have), static_cast<std::streamsize>(n));
    if (!in) {
        readFailed.store(true, std::memory_order_release);
        return false;
    }
    // Sequentially consistent, as is the test of `waiting` behind it: a waiter either sees these bytes or is woken.
    avail.store(have + n);
    return true;
}

void ImageReader::readAhead()
{
    bool ok = true;
    while (ok && !stopping.load(std::memory_order_relaxed) && avail.load(std::memory_order_relaxed) < store.size()) {
        ok = readChunk();
        if (waiting.load()) {
            // Taking the lock orders the wake-up behind the waiter's test of what is there.
            {
                const std::lock_guard<std::mutex> lock(mutex);
            }
            ready.notify_all();
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    ready.notify_all();
}

bool ImageReader::readUpTo(uint64_t end)
{
    const size_t target = static_cast<size_t>(std::min<uint64_t>(end, store.size()));
    if (!reader.joinable()) {
        while (available() < target && !failed())
            readChunk();
        return !failed();
    }
    // A chunk is a fraction of a millisecond away, less than waking from a sleep may take: wait awake first.
    const auto awakeUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    for (unsigned spin = 1;; ++spin) {
        if (available() >= target || failed())
            return !failed();
        std::this_thread::yield();
        if (spin % 64 == 0 && std::chrono::steady_clock::now() > awakeUntil)
            break;
    }
    std::unique_lock<std::mutex> lock(mutex);
    waiting.store(true);
    ready.wait(lock, [&] { return finished || failed() || avail.load() >= target; });
    waiting.store(false, std::memory_order_relaxed);
    return available() >= target;
}
