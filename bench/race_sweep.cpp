// Races the removal of leftover temporaries against a process of the same user that plays with the names beside
// the target, and counts what the removal took that it must not: not a benchmark of speed, a count of wrong
// removals over a stretch of time.
//
//   race_sweep swap <seconds>      names swapped between a leftover and another writer's live temporary
//   race_sweep hardlink <seconds>  names swapped between a leftover and a second name of the user's file
//
// This process writes the target in a loop (each write sweeps first) and sweeps in between; a child process races
// it. Prints one line of counts; "wrong" must stay 0.

#include "atomicfile.h"
#include "temporaryfiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Counts
{
    long rounds = 0; // the racer's turns
    long leftoversTaken = 0; // lone leftovers the sweep removed, as it should
    long wrong = 0; // the user's file, or a name of it, removed
    long displaced = 0; // the kept file seen under neither name, while a sweep had it aside
};

bool makeFile(const std::string &path, const char *text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
    ::close(fd);
    return ok;
}

ino_t inodeAt(const std::string &path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

nlink_t linksOf(int fd)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 ? info.st_nlink : 0;
}

void spin(unsigned &seed)
{
    seed = seed * 1103515245u + 12345u;
    for (volatile unsigned i = 0, n = (seed >> 16) % 2000; i < n; ++i) { }
}

// Two names beside the target, the leftover's name and another, whose files the racer swaps back and forth: a lone
// leftover the sweep may take, and a file it must never take. In the swap race that file is another writer's live
// temporary (locked, as a writer holds it); in the hard-link race it is a second name of the user's notes. Whatever
// the sweep checked under the leftover's name, the other file may stand there when it removes.
Counts race(const std::string &folder, double seconds, bool hardLink)
{
    Counts counts;
    const std::string leftover = folder + "/out.bin.0123abcd.tmp";
    const std::string other = folder + "/other";
    const std::string notes = folder + "/notes.txt";
    int kept = -1; // the file that must stay: open, locked in the swap race
    ino_t keptInode = 0;
    const nlink_t keptLinks = hardLink ? 2 : 1;
    const auto makeKept = [&] {
        if (kept >= 0)
            ::close(kept);
        ::unlink(other.c_str());
        ::unlink(notes.c_str());
        makeFile(hardLink ? notes : other, "the user's own file");
        if (hardLink && ::link(notes.c_str(), other.c_str()) != 0)
            std::perror("link");
        kept = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
        if (!hardLink && ::flock(kept, LOCK_EX) != 0)
            std::perror("flock");
        keptInode = inodeAt(other);
    };
    makeKept();
    makeFile(leftover, "a leftover of an old write");
    unsigned seed = hardLink ? 777 : 12345;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        ++counts.rounds;
        if (linksOf(kept) < keptLinks) {
            ++counts.wrong;
            ::unlink(leftover.c_str());
            makeKept();
        }
        const ino_t atLeftover = inodeAt(leftover);
        const ino_t atOther = inodeAt(other);
        if (atLeftover != keptInode && atOther != keptInode) {
            // Taken aside by a sweep and not put back, since its name was taken meanwhile: kept, not removed.
            ++counts.displaced;
            ::unlink(leftover.c_str());
            makeKept();
        }
        // The lone leftover, wherever it stood, was removed as it should be: a new one takes the free name.
        const std::string &free = inodeAt(leftover) == 0 ? leftover : other;
        if (inodeAt(free) == 0) {
            ++counts.leftoversTaken;
            makeFile(free, "a leftover of an old write");
        }
        ::renameat2(AT_FDCWD, leftover.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
        spin(seed);
    }
    return counts;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    if ((mode != "swap" && mode != "hardlink") || seconds <= 0) {
        std::fprintf(stderr, "usage: %s swap|hardlink <seconds>\n", argv[0]);
        return 2;
    }
    char folderTemplate[] = "/tmp/race_sweep.XXXXXX";
    if (!::mkdtemp(folderTemplate))
        return 2;
    const std::string folder = folderTemplate;
    const std::string target = folder + "/out.bin";

    int report[2];
    if (::pipe(report) != 0)
        return 2;
    const pid_t racer = ::fork();
    if (racer == 0) {
        ::close(report[0]);
        const Counts counts = race(folder, seconds, mode == "hardlink");
        const bool sent = ::write(report[1], &counts, sizeof counts) == ssize_t(sizeof counts);
        _exit(sent ? 0 : 1);
    }
    ::close(report[1]);

    long writes = 0;
    long sweeps = 0;
    for (int status = 0; ::waitpid(racer, &status, WNOHANG) == 0;) {
        AtomicFile file(target);
        if (file.open() && file.write("x", 1) && file.commit())
            ++writes;
        for (int i = 0; i < 50; ++i, ++sweeps)
            removeStaleTemporaries(target);
    }
    Counts counts;
    const bool got = ::read(report[0], &counts, sizeof counts) == ssize_t(sizeof counts);
    std::printf(
        "%s %.0f s: writes %ld, sweeps %ld, racer rounds %ld, leftovers removed %ld, kept file caught while taken "
        "aside %ld, wrong removals %ld\n",
        mode.c_str(), seconds, writes, sweeps + writes, counts.rounds, counts.leftoversTaken, counts.displaced,
        counts.wrong);
    std::string clean = "rm -rf '" + folder + "'";
    if (std::system(clean.c_str()) != 0)
        return 2;
    return got && counts.wrong == 0 ? 0 : 1;
}
