#pragma once

// A FIFO that nobody writes to: opening it for reading blocks until a writer comes. After `patienceMs` the guard
// comes as that writer, again and again until it is destroyed, so that a reader that wrongly opens it fails its
// test instead of hanging the suite. POSIX only.

#include <QString>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class FifoWithoutWriter
{
public:
    explicit FifoWithoutWriter(const QString &path, int patienceMs = 5000)
        : name(path.toLocal8Bit())
    {
        valid = mkfifo(name.constData(), 0600) == 0;
        if (valid)
            watcher = std::thread([this, patienceMs] { watch(patienceMs); });
    }
    ~FifoWithoutWriter()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
        if (watcher.joinable())
            watcher.join();
    }
    FifoWithoutWriter(const FifoWithoutWriter &) = delete;
    FifoWithoutWriter &operator=(const FifoWithoutWriter &) = delete;

    bool isValid() const { return valid; }
    // Whether a reader was left blocked long enough to need the guard's help.
    bool hadToRelease() const { return released; }

private:
    void watch(int patienceMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        auto wait = std::chrono::milliseconds(patienceMs);
        while (!wake.wait_for(lock, wait, [this] { return done; })) {
            // Succeeds only while a reader is waiting, so it never blocks itself.
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                released = true;
                ::close(fd);
            }
            wait = std::chrono::milliseconds(100);
        }
    }

    const QByteArray name;
    bool valid = false;
    std::atomic<bool> released { false };
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread watcher;
};
#endif
