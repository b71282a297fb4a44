#pragma once

// Gigabytes of zero bytes that cost no memory until written: for inputs beyond 2 or 4 GiB without holding them.
// Pages that are only read stay shared zero pages; each page written costs 4 KiB. POSIX only; isValid() is false
// where the address space cannot be reserved.

#include <QByteArray>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/mman.h>

class SparseBuffer
{
public:
    explicit SparseBuffer(quint64 size)
        : length(size)
    {
        void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
        // Huge pages would be filled with real memory on the first read.
        if (base)
            madvise(base, size, MADV_NOHUGEPAGE);
    }
    ~SparseBuffer()
    {
        if (base)
            munmap(base, length);
    }
    SparseBuffer(const SparseBuffer &) = delete;
    SparseBuffer &operator=(const SparseBuffer &) = delete;

    bool isValid() const { return base != nullptr; }
    char *data() const { return base; }
    quint64 size() const { return length; }
    // The whole buffer as a byte array that does not copy it.
    QByteArray bytes() const { return QByteArray::fromRawData(base, qsizetype(length)); }

private:
    char *base = nullptr;
    quint64 length = 0;
};
#endif
