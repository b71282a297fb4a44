#pragma once

// A std::streambuf over an AtomicFile, so a stream-writing routine fills a file that is put in place only when
// complete. Used by the thread that owns the AtomicFile.

#include <streambuf>

class AtomicFile;

class AtomicFileBuffer final : public std::streambuf
{
public:
    explicit AtomicFileBuffer(AtomicFile &target);

protected: // std::streambuf
    std::streamsize xsputn(const char *data, std::streamsize size) override;
    int_type overflow(int_type ch) override;

private:
    AtomicFile &file;
};
