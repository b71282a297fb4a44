#include "viewjobs.h"

#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <utility>

namespace {

// Counts the times a live one dies on the thread that made it; a moved-from one counts nothing.
struct Marker
{
    Marker(std::atomic<int> *onMaker, std::atomic<int> *died)
        : onMaker(onMaker)
        , died(died)
        , maker(QThread::currentThread())
    { }
    Marker(Marker &&other) noexcept
        : onMaker(std::exchange(other.onMaker, nullptr))
        , died(std::exchange(other.died, nullptr))
        , maker(other.maker)
    { }
    Marker(const Marker &) = delete;
    Marker &operator=(const Marker &) = delete;
    Marker &operator=(Marker &&) = delete;
    ~Marker()
    {
        if (!died)
            return;
        if (QThread::currentThread() == maker)
            ++*onMaker;
        ++*died;
    }

    std::atomic<int> *onMaker;
    std::atomic<int> *died;
    QThread *maker;
};

} // namespace

class TestViewJobs : public QObject
{
    Q_OBJECT

private slots:
    void releasedValuesDieOnThePool();
};

void TestViewJobs::releasedValuesDieOnThePool()
{
    // Whoever lets go of a released value last frees it: were the caller left holding a share while the pool
    // thread dropped its own first, a view's gigabytes would be unmapped on the GUI thread. Which of the two is
    // faster is the scheduler's choice, so many releases, each a chance for the caller to be last.
    constexpr int count = 20000;
    std::atomic<int> onMaker { 0 };
    std::atomic<int> died { 0 };
    for (int k = 0; k < count; ++k)
        ViewJobs::release(Marker(&onMaker, &died));
    QThreadPool::globalInstance()->waitForDone();
    QCOMPARE(died.load(), count);
    QCOMPARE(onMaker.load(), 0);
}

QTEST_MAIN(TestViewJobs)
#include "tst_viewjobs.moc"
