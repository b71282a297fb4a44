#include "freememory.h"
#include "sanitized.h"

#include <QFile>
#include <QThreadPool>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace {

// The anonymous part of the resident set in MiB (the file pages in it come and go as the system needs memory), or -1
// where it cannot be read.
double residentMiB()
{
#ifdef Q_OS_LINUX
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 2 ? (fields[1].toDouble() - fields[2].toDouble()) * double(sysconf(_SC_PAGESIZE)) / 1048576.0
                             : -1;
#else
    return -1;
#endif
}

// Blocks of 1000 bytes filling `mib` MiB, of which every 64th stays: the freed ones lie between them, so no free can
// hand their pages back by itself.
class ScatteredBlocks
{
public:
    explicit ScatteredBlocks(size_t mib)
        : blocks(mib * 1024 * 1024 / 1000)
    {
        for (char *&block : blocks) {
            block = static_cast<char *>(std::malloc(1000));
            std::memset(block, 1, 1000);
        }
    }
    ~ScatteredBlocks()
    {
        for (char *block : blocks)
            std::free(block);
    }
    ScatteredBlocks(const ScatteredBlocks &) = delete;
    ScatteredBlocks &operator=(const ScatteredBlocks &) = delete;

    void freeMost()
    {
        for (size_t k = 0; k < blocks.size(); ++k)
            if (k % 64 != 0)
                std::free(std::exchange(blocks[k], nullptr));
    }

private:
    std::vector<char *> blocks;
};

// Frees most of `mib` MiB of scattered blocks on a thread of their own, as a job leaves them, and asks for the pages
// back; the resident set's drop once the request has been answered.
double dropAfterRelease(size_t mib)
{
    double held = 0;
    std::thread job([&] {
        ScatteredBlocks blocks(mib);
        blocks.freeMost();
        held = residentMiB();
        returnFreeMemory();
        QThreadPool::globalInstance()->waitForDone();
    });
    job.join();
    return held - residentMiB();
}

} // namespace

class TestFreeMemory : public QObject
{
    Q_OBJECT

private slots:
    void freedPagesLeaveTheProcess();
    void trimOnlyAfterALargeRelease_data();
    void trimOnlyAfterALargeRelease();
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
    const double dropped = dropAfterRelease(160);
    QVERIFY2(dropped > 100, qPrintable(QStringLiteral("%1 MiB went back").arg(dropped)));
}

void TestFreeMemory::trimOnlyAfterALargeRelease_data()
{
    QTest::addColumn<qulonglong>("now");
    QTest::addColumn<qulonglong>("afterLastTrim");
    QTest::addColumn<bool>("worthIt");
    constexpr qulonglong mib = 1 << 20;
    // Every trim walks all free blocks under the allocator's locks: one for a few MiB would stall other threads'
    // allocations for nothing, so those pages wait until more has been freed.
    QTest::newRow("first, small") << 20 * mib << qulonglong(0) << false;
    QTest::newRow("first, large") << 200 * mib << qulonglong(0) << true;
    QTest::newRow("a few MiB more") << 108 * mib << 100 * mib << false;
    QTest::newRow("just below the step") << 100 * mib + trimWorthBytes - 1 << 100 * mib << false;
    QTest::newRow("the step") << 100 * mib + trimWorthBytes << 100 * mib << true;
    QTest::newRow("fewer than after the trim") << 90 * mib << 100 * mib << false;
    QTest::newRow("unknown") << qulonglong(0) << 100 * mib << true;
}

void TestFreeMemory::trimOnlyAfterALargeRelease()
{
    QFETCH(qulonglong, now);
    QFETCH(qulonglong, afterLastTrim);
    QFETCH(bool, worthIt);
    QCOMPARE(trimWorthIt(now, afterLastTrim), worthIt);
}

QTEST_GUILESS_MAIN(TestFreeMemory)
#include "tst_freememory.moc"
