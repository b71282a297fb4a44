#include "temporaryfiles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

namespace {

using NameText = std::filesystem::path::string_type;

// What a name may hold, and what a temporary adds to its stem.
constexpr size_t kNameLimit = 255;
constexpr size_t kDigits = 8;
constexpr size_t kEndingLength = 4; // ".tmp"
constexpr size_t kHashDigits = 16;
// The digits of a temporary's name and of a long name's hash.
constexpr char kHexDigits[] = "0123456789abcdef";

// FNV-1a over the name's units: the same in every process, so a later sweep finds what an earlier writer named.
uint64_t nameHash(const NameText &name)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const auto unit : name) {
        hash ^= uint64_t(std::make_unsigned_t<std::filesystem::path::value_type>(unit));
        hash *= 0x100000001B3ull;
    }
    return hash;
}

// The longest start of name of at most limit units that ends between two characters.
size_t characterBoundary(const NameText &name, size_t limit)
{
    size_t cut = std::min(limit, name.size());
#ifdef _WIN32
    if (cut > 0 && cut < name.size() && name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF)
        --cut;
#else
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
#endif
    return cut;
}

// Whether name is "<stem><8 lower-case hex digits>.tmp".
bool isTemporaryNameOf(const NameText &name, const NameText &stem)
{
    using Char = std::filesystem::path::value_type;
    const size_t length = stem.size();
    if (name.size() != length + kDigits + kEndingLength || name.compare(0, length, stem) != 0)
        return false;
    for (size_t i = length; i < length + kDigits; ++i) {
        const Char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    const Char *suffix = name.c_str() + length + kDigits;
    return suffix[0] == '.' && suffix[1] == 't' && suffix[2] == 'm' && suffix[3] == 'p';
}

#ifdef _WIN32

// Only a regular file with no other name can be one of ours: a folder, a link or a second name of another file of
// that name is left alone. The run-time library counts no names on Windows, so the system is asked.
bool isSoleNameOfAFile(const std::filesystem::path &path)
{
    const HANDLE file
        = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool sole = ::GetFileInformationByHandle(file, &info)
        && !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        && info.nNumberOfLinks == 1;
    ::CloseHandle(file);
    return sole;
}

#else

// Enough for every write one process runs at once; a path longer than a slot is left to the removal at the next
// write, like a write beyond the table.
constexpr int kSlots = 16;
constexpr size_t kPathBytes = 4096;

enum SlotState : int { Free, Filling, Live };

struct Slot
{
    std::atomic<int> state { Free };
    char path[kPathBytes] {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' states");

std::array<Slot, kSlots> slots;

const int kCleanupSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGXFSZ };

extern "C" void removeLiveTemporaries(int signal)
{
    // Only async-signal-safe calls here. The handler was reset to the default on entry and the signal is not
    // blocked, so raising it again ends the process as the signal would have.
    const int savedErrno = errno;
    for (Slot &slot : slots) {
        if (slot.state.load(std::memory_order_acquire) == Live)
            ::unlink(slot.path);
    }
    errno = savedErrno;
    ::raise(signal);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file a write of this user left: a regular file with no other name (a second name is someone's file, not a
// leftover).
bool isLoneFileOfMine(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1;
}

// Moves a name without replacing what another name holds; false when it cannot.
bool moveName(const std::filesystem::path &from, const std::filesystem::path &to)
{
#ifdef __linux__
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
#else
    // Elsewhere the names taken aside are unique enough that none is replaced in practice.
    return ::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// A name beside the leftover that no writer gives (it does not end in ".tmp") and no other sweep takes; the
// leftover's name is cut where the two would not fit one name.
std::filesystem::path asideName(const std::filesystem::path &path)
{
    static std::atomic<unsigned> taken { 0 };
    char suffix[48];
    const int length = std::snprintf(suffix, sizeof suffix, ".sweep-%ld-%u", long(::getpid()), taken.fetch_add(1));
    NameText name = path.filename().native();
    name.resize(characterBoundary(name, kNameLimit - size_t(std::max(length, 0))));
    name += suffix;
    return path.parent_path() / name;
}

// Removes path when it is one of ours that nobody holds: a lone regular file of this user, locked here without
// waiting. The name may be swapped for another file at any moment between a check and a removal by name, so the
// name is first moved aside, to one that only this sweep knows, and what then stands under it is removed only when
// it is the very file locked and still has no other name; anything else goes back under its name.
void removeIfUnheld(const std::filesystem::path &path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat held;
    if (::fstat(descriptor, &held) == 0 && isLoneFileOfMine(held) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
        const std::filesystem::path aside = asideName(path);
        if (moveName(path, aside)) {
            struct stat moved;
            struct stat now;
            if (::lstat(aside.c_str(), &moved) == 0 && sameFile(held, moved) && ::fstat(descriptor, &now) == 0
                && isLoneFileOfMine(now))
                ::unlink(aside.c_str());
            else
                // When the name is taken again meanwhile, the file stays under the aside name: kept, not removed.
                moveName(aside, path);
        }
    }
    ::close(descriptor);
}

#endif

} // namespace

void removeTemporariesOnSignals()
{
#ifndef _WIN32
    for (const int signal : kCleanupSignals) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO)
            || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction cleanup;
        std::memset(&cleanup, 0, sizeof cleanup);
        cleanup.sa_handler = removeLiveTemporaries;
        sigemptyset(&cleanup.sa_mask);
        cleanup.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(signal, &cleanup, nullptr);
    }
#endif
}

int registerLiveTemporary(const std::filesystem::path &path)
{
#ifndef _WIN32
    const std::string &text = path.native();
    if (text.size() >= kPathBytes)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (!slots[i].state.compare_exchange_strong(expected, Filling, std::memory_order_acquire))
            continue;
        std::memcpy(slots[i].path, text.c_str(), text.size() + 1);
        slots[i].state.store(Live, std::memory_order_release);
        return i;
    }
#else
    (void)path;
#endif
    return -1;
}

void releaseLiveTemporary(int slot)
{
#ifndef _WIN32
    if (slot >= 0 && slot < kSlots)
        slots[slot].state.store(Free, std::memory_order_release);
#else
    (void)slot;
#endif
}

NameText temporaryStem(const NameText &targetName)
{
    using Char = std::filesystem::path::value_type;
    NameText stem = targetName;
    if (targetName.size() + 1 + kDigits + kEndingLength <= kNameLimit) {
        stem += Char('.');
        return stem;
    }
    stem.resize(characterBoundary(targetName, kNameLimit - (1 + kHashDigits + 1 + kDigits + kEndingLength)));
    stem += Char('.');
    const uint64_t hash = nameHash(targetName);
    for (int shift = 60; shift >= 0; shift -= 4)
        stem += Char(kHexDigits[(hash >> shift) & 0xF]);
    stem += Char('-');
    return stem;
}

NameText temporaryName(const NameText &stem, uint64_t bits)
{
    using Char = std::filesystem::path::value_type;
    NameText name = stem;
    name.reserve(stem.size() + kDigits + kEndingLength);
    for (size_t i = 0; i < kDigits; ++i, bits >>= 4)
        name += Char(kHexDigits[bits & 0xF]);
    for (const char c : { '.', 't', 'm', 'p' })
        name += Char(c);
    return name;
}

bool removeTemporaryFile(const std::filesystem::path &path)
{
    std::error_code error;
    if (std::filesystem::remove(path, error) || !error)
        return true;
#ifdef _WIN32
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    if (!error && std::filesystem::is_regular_file(status)
        && (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add, error);
        if (!error && std::filesystem::remove(path, error))
            return true;
    }
#endif
    return !std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

void removeStaleTemporaries(const std::filesystem::path &target)
{
    const std::filesystem::path::string_type targetName = target.filename().native();
    if (targetName.empty())
        return;
    const NameText stem = temporaryStem(targetName);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
#ifdef _WIN32
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        const std::filesystem::path &path = entry->path();
        // A writer's open file cannot be removed, so the removal itself tells the live ones apart.
        if (isTemporaryNameOf(path.filename().native(), stem) && isSoleNameOfAFile(path))
            removeTemporaryFile(path);
    }
#else
    // Read with the system's own listing, into one reused name: a folder job writes beside thousands of files, and
    // each write reads the folder once.
    DIR *listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    std::string name;
    while (const dirent *entry = ::readdir(listing)) {
        name.assign(entry->d_name);
        if (isTemporaryNameOf(name, stem))
            removeIfUnheld(folder / name);
    }
    ::closedir(listing);
#endif
}

bool holdTemporary(int descriptor, const std::filesystem::path &path, int &holder)
{
    holder = -1;
#ifndef _WIN32
    const int lock = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (lock < 0)
        return true;
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(lock);
        return !taken;
    }
    // A removal may have locked and removed the file between its creation and this lock.
    struct stat held;
    struct stat named;
    if (::fstat(lock, &held) != 0 || ::lstat(path.c_str(), &named) != 0 || !sameFile(held, named)) {
        ::close(lock);
        return false;
    }
    holder = lock;
#else
    (void)descriptor;
    (void)path;
#endif
    return true;
}

void dropTemporaryHold(int &holder)
{
#ifndef _WIN32
    if (holder >= 0)
        ::close(holder);
#endif
    holder = -1;
}
