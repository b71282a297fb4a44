#pragma once

// Writes one file through a temporary file "<target>.<8 hex digits>.tmp" beside it (for a name too long for that,
// a shorter one, as temporaryStem says) that is renamed over the target
// only when every byte is written and flushed, so a failure, a full disk or an abandoned write leaves an existing
// file as it was and no partial file behind. A symbolic link is followed to the file it ends at, which is created
// when missing; the link itself stays. As the system does, a link in a folder that everyone may write and only
// owners may clear is followed only when it is this user's or the folder owner's; an existing file is replaced only
// when this user may write it (on Windows: when it is not marked read-only). Qt-free; used by one thread at a time (a
// large file is pushed to the device in steps by a thread of its own while it is written).

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class AtomicFile final
{
public:
    // Once this much more is written, what is written so far is pushed to the device beside the writing: a sync's
    // cost grows with the bytes it finds unsynced, so the one in commit() is left with the last step.
    static constexpr size_t defaultSyncStep = size_t(64) << 20;

    // Links followed in a row before the path counts as a loop, as the system itself counts them.
    static constexpr int maxLinkHops = 40;

    // utf8Path: the file to create or replace.
    explicit AtomicFile(const std::string &utf8Path, size_t syncStep = defaultSyncStep);
    // An uncommitted temporary file is removed.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the temporary file; false when it cannot be created, the path is a loop of links or a link the system
    // would not follow, or the file is one this user may not write. Temporaries of
    // the same target that earlier writes left behind and no writer holds any more are removed first.
    bool open();
    // False once any write has failed; later writes do nothing.
    bool write(const void *data, size_t size);
    // Flushes, closes and renames the temporary file over the target; on any failure the temporary file is removed,
    // the target is untouched and the result is false.
    bool commit();
    // Drops what was written; the target is untouched.
    void discard();

    // The system's reason for the last failure of open(), write() or commit() ("Permission denied", "No space left
    // on device"); empty when none failed or the system gave none.
    const std::string &reason() const;

    // Called with the file's descriptor just before each sync, on the thread that syncs, so a test can see what has
    // reached the file by then. Set before open().
    void setSyncObserver(std::function<void(int descriptor)> observer);

private:
    struct Syncer;
    // Ends the syncing in progress; false when some of it failed.
    bool stopSyncing();
    // Marks the write as failed, keeping the first reason given; both return false.
    bool fail(const std::string &reason);
    bool fail();
    // Ends the count of this write among the output writes in progress (closing.h), when it was counted.
    void endAdmission();

    // As given, and the file that is replaced: where the links from it end.
    std::filesystem::path path;
    std::filesystem::path target;
    std::filesystem::path temporary;
    // The lock that marks the temporary as live and its slot in the table a signal clears (both -1 when none).
    int holder = -1;
    int liveSlot = -1;
    size_t syncStep;
    std::FILE *file = nullptr;
    bool failed = false;
    std::string failure;
    size_t written = 0;
    size_t syncAsked = 0;
    bool admitted = false; // counted among the output writes in progress
    std::unique_ptr<Syncer> syncer;
    std::function<void(int)> syncObserver;
};

// The model's text for a write of path that failed: "cannot write " and the path, then the system's reason when the
// file gave one.
std::string cannotWriteText(const std::string &path, const AtomicFile &file);
