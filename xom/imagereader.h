#pragma once

// Fills a model's store from a file a chunk at a time as the parse asks for bytes; without a file the store is
// whole. A file of more than a few chunks is read on a thread of its own while the parse works through what is
// there, so a load takes about as long as the read alone. Owned and asked by the loading thread; the reading
// thread, if any, is its own and ends with stop() or the destructor. Internal to xom/ and its tests.

#include "bytestore.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

class ImageReader
{
public:
    // How much of a file is read at a time; the parse goes on as soon as a piece is in.
    static constexpr size_t chunkSize = size_t(1) << 20;
    // Files larger than this are read on a thread of their own while the parse goes on.
    static constexpr size_t readAheadFrom = 4 * chunkSize;

    // The store as it stands is what is available until open() is called.
    explicit ImageReader(ByteStore &target);
    ~ImageReader();
    ImageReader(const ImageReader &) = delete;
    ImageReader &operator=(const ImageReader &) = delete;

    // Sizes the store for the whole file and starts reading it; false when the file cannot be opened.
    bool open(const std::string &path);
    // The bytes of the store that hold the file's bytes so far.
    size_t available() const { return avail.load(std::memory_order_acquire); }
    // Makes the first `end` bytes available (at most the whole store); false once a read fails.
    bool reach(uint64_t end) { return end <= available() || readUpTo(end); }
    bool failed() const { return readFailed.load(std::memory_order_acquire); }
    // Stops the reading thread, if any, once it has finished the chunk at hand; the store is then the caller's again.
    void stop();

    // Tests only: every file opened from now on is taken to be this many bytes longer than it is, as a file that
    // shrinks while it is read; 0 ends it.
    static void overstateSizesBy(uint64_t bytes);

private:
    // Reads one chunk behind what is there; false once a read fails.
    bool readChunk();
    void readAhead();
    bool readUpTo(uint64_t end);

    ByteStore &store;
    std::ifstream in;
    std::atomic<size_t> avail;
    std::atomic<bool> readFailed { false };
    std::atomic<bool> stopping { false };
    std::atomic<bool> waiting { false };
    std::thread reader;
    std::mutex mutex;
    std::condition_variable ready;
    bool finished = false;
};
