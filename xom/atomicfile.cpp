#include "atomicfile.h"

#include "closing.h"

#include "nativepath.h"
#include "temporaryfiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Names must not collide between threads or processes writing beside the same target; creation is exclusive, so a
// collision only costs another attempt.
uint64_t nextNameSeed()
{
    static std::atomic<uint64_t> seed { std::random_device {}()
        ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) };
    return seed.fetch_add(0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
}

std::FILE *createExclusive(const std::filesystem::path &path)
{
#ifdef _WIN32
    return _wfopen(path.c_str(), L"wbx");
#else
    return std::fopen(path.c_str(), "wbx");
#endif
}

int descriptorOf(std::FILE *file)
{
#ifdef _WIN32
    return _fileno(file);
#else
    return fileno(file);
#endif
}

// Pushes the bytes to the device, so that the rename never publishes data that exists only in a cache. The data
// alone is enough while the file is still being written; the last sync takes what describes the file as well.
bool syncToDisk(int descriptor, bool dataOnly)
{
#ifdef _WIN32
    (void)dataOnly;
    return _commit(descriptor) == 0;
#else
    return (dataOnly ? fdatasync(descriptor) : fsync(descriptor)) == 0;
#endif
}

// The system's words for an error number, as the other file errors of the program give them.
std::string reasonOf(int error)
{
    return std::generic_category().message(error);
}

#ifndef _WIN32
// Whether the system itself would follow the link: in a folder that everyone may write and only owners may clear
// (sticky), a link is followed only when it is this user's or the folder owner's, since anyone else's link there
// could aim this user's write at a file of theirs.
bool mayFollow(const std::filesystem::path &link, std::string &reason)
{
    const std::filesystem::path folder = link.has_parent_path() ? link.parent_path() : std::filesystem::path(".");
    struct stat folderInfo;
    struct stat linkInfo;
    if (::stat(folder.c_str(), &folderInfo) != 0 || ::lstat(link.c_str(), &linkInfo) != 0) {
        reason = reasonOf(errno);
        return false;
    }
    const mode_t shared = S_ISVTX | S_IWOTH;
    if ((folderInfo.st_mode & shared) != shared || linkInfo.st_uid == folderInfo.st_uid
        || linkInfo.st_uid == ::geteuid())
        return true;
    reason = "a link of another user in a shared folder is not followed";
    return false;
}

// Whether this user may write the existing file, as the system would decide it for a write through the user's own
// shell: the owner, group and other bits for an ordinary user, everything for the administrator.
bool mayWrite(const std::filesystem::path &file, std::string &reason)
{
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0)
        return true;
    reason = reasonOf(errno);
    return false;
}
#endif

// Follows the links from path to the file they end at, which need not exist; false for a loop or a longer chain.
// A relative link is read from the link's own folder, as the system reads it.
bool followLinks(std::filesystem::path &path, std::string &reason)
{
    for (int hop = 0; hop <= AtomicFile::maxLinkHops; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)))
            return true;
#ifndef _WIN32
        if (!mayFollow(path, reason))
            return false;
#endif
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error) {
            reason = error.message();
            return false;
        }
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    reason = reasonOf(ELOOP);
    return false;
}

} // namespace

// Syncs the file up to what the writer has handed over, on a thread of its own. It uses only the
// descriptor: the writer's stream is never touched here.
struct AtomicFile::Syncer
{
    Syncer(int fd, const std::function<void(int)> &observer)
        : descriptor(fd)
        , observer(observer)
        , thread([this] { run(); })
    { }
    ~Syncer() { stop(); }

    void ask()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++asked;
        }
        wake.notify_one();
    }
    // Waits for the sync in progress (not for those asked after it); false when any failed, with the first
    // failure's error number in failure.
    bool stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable())
            thread.join();
        return failure == 0;
    }

    int failure = 0;

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || asked != done; });
            if (stopping)
                return;
            const unsigned taken = asked;
            lock.unlock();
            if (observer)
                observer(descriptor);
            const int error = syncToDisk(descriptor, true) ? 0 : (errno != 0 ? errno : EIO);
            lock.lock();
            if (failure == 0)
                failure = error;
            done = taken;
        }
    }

    const int descriptor;
    const std::function<void(int)> &observer;
    std::mutex mutex;
    std::condition_variable wake;
    unsigned asked = 0;
    unsigned done = 0;
    bool stopping = false;
    std::thread thread;
};

AtomicFile::AtomicFile(const std::string &utf8Path, size_t syncStep)
    : path(nativePath(utf8Path))
    , syncStep(syncStep)
{ }

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::open()
{
    discard();
    failed = false;
    failure.clear();
    written = 0;
    syncAsked = 0;
    // Replacing a link would cut it; the file it ends at is the one to replace, or to create.
    target = path;
    if (!followLinks(target, failure))
        return fail();
    // Only a regular file is replaced: renaming over a device, a pipe or a folder would put a file in its place.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return fail(std::filesystem::is_directory(status) ? reasonOf(EISDIR) : "not a regular file");
#ifndef _WIN32
    // The rename needs only the folder's permission; the file's own is what the user set to keep it.
    if (std::filesystem::exists(status) && !mayWrite(target, failure))
        return fail();
#else
    if (std::filesystem::exists(status)
        && (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
        return fail(reasonOf(EACCES));
#endif
    // Once the program closes, no write starts that the ending process could cut.
    if (!admitOutputWrite())
        return fail(closingReason);
    admitted = true;
    removeStaleTemporaries(target);
    const std::filesystem::path::string_type stem = temporaryStem(target.filename().native());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = target.parent_path() / temporaryName(stem, nextNameSeed());
        errno = 0;
        file = createExclusive(candidate);
        if (file) {
            if (!holdTemporary(descriptorOf(file), candidate, holder)) {
                // Another process's removal of leftovers took it: it is not ours to remove.
                std::fclose(file);
                file = nullptr;
                continue;
            }
            temporary = std::move(candidate);
            liveSlot = registerLiveTemporary(temporary);
            return true;
        }
        if (errno != EEXIST)
            return fail(reasonOf(errno != 0 ? errno : EIO));
    }
    return fail(reasonOf(EEXIST));
}

bool AtomicFile::write(const void *data, size_t size)
{
    if (!file || failed)
        return false;
    // Dropped rather than finished, so the process can end at once; the target stays as it was.
    if (isClosing())
        return fail(closingReason);
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        return fail(reasonOf(errno));
    written += size;
    if (written - syncAsked >= syncStep) {
        syncAsked = written;
        // The stream's buffer goes to the system first, so the sync finds every byte handed over.
        if (std::fflush(file) != 0)
            return fail(reasonOf(errno));
        try {
            if (!syncer)
                syncer = std::make_unique<Syncer>(descriptorOf(file), syncObserver);
            syncer->ask();
        } catch (const std::system_error &) {
            // No thread to be had: the sync at the end does it all.
        }
    }
    return !failed;
}

bool AtomicFile::stopSyncing()
{
    if (!syncer)
        return true;
    const bool synced = syncer->stop();
    if (!synced && failure.empty())
        failure = reasonOf(syncer->failure);
    syncer.reset();
    return synced;
}

bool AtomicFile::fail(const std::string &reason)
{
    failed = true;
    if (failure.empty())
        failure = reason;
    return false;
}

bool AtomicFile::fail()
{
    failed = true;
    return false;
}

const std::string &AtomicFile::reason() const
{
    return failure;
}

bool AtomicFile::commit()
{
    if (!file || failed) {
        discard();
        return false;
    }
    bool ok = stopSyncing();
    const bool flushed = std::fflush(file) == 0;
    if (!flushed)
        fail(reasonOf(errno));
    if (flushed && syncObserver)
        syncObserver(descriptorOf(file));
    if (flushed && !syncToDisk(descriptorOf(file), false))
        fail(reasonOf(errno));
    ok = flushed && !failed && ok;
    if (std::fclose(file) != 0) {
        fail(reasonOf(errno));
        ok = false;
    }
    file = nullptr;
    std::error_code error;
    if (ok) {
#ifndef _WIN32
        // A replaced file keeps its permissions. On Windows they are only the read-only mark, which a target
        // that open() let through lacks, and which would keep a temporary that fails to replace it.
        const std::filesystem::file_status status = std::filesystem::status(target, error);
        if (!error && std::filesystem::is_regular_file(status))
            std::filesystem::permissions(temporary, status.permissions(), error);
        error.clear();
#endif
        std::filesystem::rename(temporary, target, error);
        if (error)
            ok = fail(error.message());
    }
    if (!ok) {
        failed = true;
        discard();
        return false;
    }
    temporary.clear();
    releaseLiveTemporary(liveSlot);
    liveSlot = -1;
    dropTemporaryHold(holder);
    endAdmission();
    return true;
}

void AtomicFile::discard()
{
    stopSyncing();
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporary.empty()) {
        removeTemporaryFile(temporary);
        temporary.clear();
    }
    releaseLiveTemporary(liveSlot);
    liveSlot = -1;
    dropTemporaryHold(holder);
    endAdmission();
}

void AtomicFile::endAdmission()
{
    if (admitted)
        endOutputWrite();
    admitted = false;
}

void AtomicFile::setSyncObserver(std::function<void(int descriptor)> observer)
{
    syncObserver = std::move(observer);
}

std::string cannotWriteText(const std::string &path, const AtomicFile &file)
{
    const std::string &reason = file.reason();
    return reason.empty() ? "cannot write " + path : "cannot write " + path + ": " + reason;
}
