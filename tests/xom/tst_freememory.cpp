#include "freememory.h"
#include "sanitized.h"

#include <QFile>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

// The resident set in MiB, or -1 where it cannot be read.
double residentMiB()
{
#ifdef Q_OS_LINUX
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : -1;
#else
    return -1;
#endif
}

} // namespace

class TestFreeMemory : public QObject
{
    Q_OBJECT

private slots:
    void freedPagesLeaveTheProcess();
};

void TestFreeMemory::freedPagesLeaveTheProcess()
{
#ifndef __GLIBC__
    QSKIP("the C library here keeps its own counsel");
#endif
#ifdef SANITIZED_BUILD
    QSKIP("a sanitizer's own allocator keeps freed pages for itself");
#endif
    if (residentMiB() < 0)
        QSKIP("the resident set cannot be read here");
    // 160 MiB in small blocks on a thread of their own, as a job leaves them; every 64th block stays, so the
    // freed ones lie between them and no free can hand them back by itself.
    double held = 0;
    double after = 0;
    std::thread job([&] {
        constexpr size_t count = 160 * 1024;
        std::vector<char *> blocks(count);
        for (char *&block : blocks) {
            block = static_cast<char *>(std::malloc(1000));
            std::memset(block, 1, 1000);
        }
        for (size_t k = 0; k < count; ++k)
            if (k % 64 != 0)
                std::free(std::exchange(blocks[k], nullptr));
        held = residentMiB();
        returnFreeMemory();
        after = residentMiB();
        for (char *block : blocks)
            std::free(block);
    });
    job.join();
    QVERIFY2(held - after > 100, qPrintable(QStringLiteral("%1 MiB before, %2 MiB after").arg(held).arg(after)));
}

QTEST_GUILESS_MAIN(TestFreeMemory)
#include "tst_freememory.moc"
