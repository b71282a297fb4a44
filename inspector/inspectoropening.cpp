#include "inspectoropening.h"

#include "threadhandoff.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

namespace {

// Bytes read between two looks at whether the open still stands.
constexpr qint64 kReadPiece = qint64(8) << 20;

// The whole of an open file, read without a size the file may not keep; false on a read error or a stop.
bool readWhole(QFile &file, ByteStore &bytes, const std::function<bool()> &stop)
{
    const qint64 expected = file.size();
    bytes.resize(size_t(std::max<qint64>(expected, 0)));
    qint64 got = 0;
    while (got < qint64(bytes.size())) {
        if (stop && stop())
            return false;
        const qint64 n
            = file.read(reinterpret_cast<char *>(bytes.data()) + got, std::min(kReadPiece, qint64(bytes.size()) - got));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(size_t(got));
    return true;
}

} // namespace

struct InspectorOpening::Run
{
    std::atomic<bool> cancelled { false };
};

InspectorOpening::InspectorOpening() = default;

InspectorOpening::~InspectorOpening()
{
    waitIdle();
}

void InspectorOpening::cancel()
{
    if (current)
        current->cancelled = true;
    current.reset();
    ++generation;
    busy = false;
}

void InspectorOpening::waitIdle()
{
    cancel();
    pool.waitIdle();
}

InspectorOpened InspectorOpening::open(
    const QString &path, const QString &schemaPath, size_t rowLimit, const std::function<bool()> &stop)
{
    InspectorOpened opened;
    // Only regular files: a FIFO would block and a device would never end.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return opened;
    ByteStore bytes;
    try {
        if (!readWhole(file, bytes, stop))
            return opened;
    } catch (const std::bad_alloc &) {
        return opened;
    }
    file.close();
    opened.read = true;
    const ProgressCallback progress = [&stop](int, const char *) { return !(stop && stop()); };
    opened.build = buildInspectorRows(std::move(bytes), schemaPath, rowLimit, progress);
    return opened;
}

void InspectorOpening::start(const QString &path, const QString &schemaPath, size_t rowLimit, QObject *owner,
    std::function<void(InspectorOpened &&)> done)
{
    cancel();
    const auto run = std::make_shared<Run>();
    const uint64_t ticket = ++generation;
    current = run;
    busy = true;
    pool.start([this, run, path, schemaPath, rowLimit, owner, ticket, done = std::move(done)] {
        auto opened = std::make_shared<InspectorOpened>();
        try {
            *opened = open(path, schemaPath, rowLimit, [&run] { return run->cancelled.load(); });
        } catch (...) {
            // An exception must not leave a pool thread: the file counts as unread.
            opened = std::make_shared<InspectorOpened>();
        }
        if (!run->cancelled) {
            // The owner owns this opening, so neither is gone before the queued call is run or dropped.
            QMetaObject::invokeMethod(owner, HANDED_OVER([this, ticket, done, opened]() mutable {
                if (ticket != generation) {
                    // A newer open came meanwhile: a large file's rows are freed off this thread.
                    QThreadPool::globalInstance()->start(
                        HANDED_OVER([stale = std::move(opened)]() mutable { stale.reset(); }));
                    return;
                }
                busy = false;
                current.reset();
                done(std::move(*opened));
            }),
                Qt::QueuedConnection);
        }
        opened.reset();
    });
}
