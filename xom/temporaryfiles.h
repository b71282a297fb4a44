#pragma once

// Keeps the temporary files of writes in progress from outliving them: a fixed table of the live ones that a
// signal ending the process removes, and the removal of those a process that ended abruptly left beside a target.
// Any thread; the table is read inside a signal handler, so it is a fixed array of atomics.

#include <cstdint>
#include <filesystem>

// Makes SIGINT, SIGTERM, SIGHUP and SIGXFSZ remove the live temporary files before the process ends as it would
// have without this. A signal the program already handles or ignores is left as it is. Call once, early in main().
void removeTemporariesOnSignals();

// Notes a temporary file that a signal should remove; the slot to release, or -1 when the table is full (the
// file is then left to removeStaleTemporaries).
int registerLiveTemporary(const std::filesystem::path &path);
// Ends what registerLiveTemporary began; -1 does nothing.
void releaseLiveTemporary(int slot);

// Every temporary of a target is named "<stem><8 lower-case hex digits>.tmp". The stem is "<target name>." while
// the whole name fits the 255 units a name may have (bytes here, UTF-16 units on Windows); for a longer target it
// is the name cut to fit, ".", 16 hex digits of a hash of the whole name and "-", so the temporaries of two long
// names that begin alike stay apart, and none of them can be read as a shorter target's ("." and "-" differ).
std::filesystem::path::string_type temporaryStem(const std::filesystem::path::string_type &targetName);
// The temporary "<stem><8 lower-case hex digits>.tmp" whose digits are the low 32 bits of bits.
std::filesystem::path::string_type temporaryName(const std::filesystem::path::string_type &stem, uint64_t bits);

// Removes the temporary files of target that no open writer holds, in any process: the leftovers of a write that
// was killed or lost its machine. Only regular files of this user without a second name, named as temporaryStem
// says, the names AtomicFile gives them; what another process swaps under such a name while it is removed is put
// back, not removed. A read-only leftover goes too.
void removeStaleTemporaries(const std::filesystem::path &target);

// Removes a temporary file, also one marked read-only (Windows removes no read-only file as it is); false when it
// is still there.
bool removeTemporaryFile(const std::filesystem::path &path);

// Marks a temporary file just created through descriptor as live, for removeStaleTemporaries in any process: a
// lock on a descriptor of its own, held until dropTemporaryHold, so closing the writer's stream keeps it. False
// when another process's removal has the file, which the writer then gives up for another name; holder is -1 where
// the file system takes no locks (or on Windows, where an open file cannot be removed anyway).
bool holdTemporary(int descriptor, const std::filesystem::path &path, int &holder);
// Ends holdTemporary's lock once the file is renamed or removed; sets holder to -1.
void dropTemporaryHold(int &holder);
