#pragma once

// Writes one file through a temporary file beside it that is renamed over the target only when every byte is
// written and flushed, so a failure, a full disk or an abandoned write leaves an existing file as it was and no
// partial file behind. Qt-free; used by one thread at a time.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

class AtomicFile final
{
public:
    // utf8Path: the file to create or replace.
    explicit AtomicFile(const std::string &utf8Path);
    // An uncommitted temporary file is removed.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the temporary file; false when it cannot be created.
    bool open();
    // False once any write has failed; later writes do nothing.
    bool write(const void *data, size_t size);
    // Flushes, closes and renames the temporary file over the target; on any failure the temporary file is removed,
    // the target is untouched and the result is false.
    bool commit();
    // Drops what was written; the target is untouched.
    void discard();

private:
    std::filesystem::path target;
    std::filesystem::path temporary;
    std::FILE *file = nullptr;
    bool failed = false;
};
