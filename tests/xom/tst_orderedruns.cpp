#include "orderedruns.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

class TestOrderedRuns : public QObject
{
    Q_OBJECT

private slots:
    void handsOnInOrder_data();
    void handsOnInOrder();
    void throwOfARunArrivesInItsTurn_data();
    void throwOfARunArrivesInItsTurn();
};

void TestOrderedRuns::handsOnInOrder_data()
{
    QTest::addColumn<unsigned>("threads");
    QTest::addColumn<int>("runs");
    QTest::newRow("no thread, the caller makes every run") << 0u << 9;
    QTest::newRow("one thread") << 1u << 40;
    QTest::newRow("three threads") << 3u << 40;
    QTest::newRow("more threads than runs") << 8u << 3;
    QTest::newRow("no runs") << 2u << 0;
}

// Each run lands in its slot and comes out in order, the caller's thread makes none while workers
// exist, and no more runs are held at once than there are slots however slowly they are handed on.
void TestOrderedRuns::handsOnInOrder()
{
    QFETCH(unsigned, threads);
    QFETCH(int, runs);
    const size_t slotCount = orderedRunSlots(threads);
    std::vector<int> slotContent(slotCount, -1);
    std::vector<int> handed;
    std::atomic<int> held { 0 };
    std::atomic<int> mostHeld { 0 };
    std::atomic<int> madeByCaller { 0 };
    std::atomic<int> wrongSlots { 0 };
    const std::thread::id caller = std::this_thread::get_id();
    makeRunsInOrder(
        size_t(runs), threads,
        [&](size_t slot, size_t run) {
            const int now = ++held;
            for (int most = mostHeld; now > most && !mostHeld.compare_exchange_weak(most, now);) { }
            if (slot != run % slotCount)
                ++wrongSlots;
            if (std::this_thread::get_id() == caller)
                ++madeByCaller;
            slotContent[slot] = int(run);
        },
        [&](size_t slot, size_t run) {
            std::this_thread::sleep_for(std::chrono::microseconds(300)); // the workers run ahead
            handed.push_back(slotContent[slot] == int(run) ? int(run) : -1);
            --held;
        });
    std::vector<int> expected;
    for (int r = 0; r < runs; ++r)
        expected.push_back(r);
    QCOMPARE(handed, expected);
    QCOMPARE(wrongSlots.load(), 0);
    QVERIFY2(mostHeld <= int(slotCount), qPrintable(QString::number(mostHeld)));
    QCOMPARE(madeByCaller.load(), threads == 0 ? runs : 0);
}

void TestOrderedRuns::throwOfARunArrivesInItsTurn_data()
{
    QTest::addColumn<unsigned>("threads");
    QTest::newRow("made by the caller") << 0u;
    QTest::newRow("made by workers") << 2u;
}

// The runs before the one that threw are handed on, none after it, and the caller gets its exception.
void TestOrderedRuns::throwOfARunArrivesInItsTurn()
{
    QFETCH(unsigned, threads);
    std::vector<size_t> handed;
    QString thrown;
    try {
        makeRunsInOrder(
            30, threads,
            [](size_t, size_t run) {
                if (run == 4)
                    throw std::runtime_error("run 4");
            },
            [&handed](size_t, size_t run) { handed.push_back(run); });
    } catch (const std::runtime_error &error) {
        thrown = error.what();
    }
    QCOMPARE(thrown, QString("run 4"));
    QCOMPARE(handed, (std::vector<size_t> { 0, 1, 2, 3 }));
}

QTEST_GUILESS_MAIN(TestOrderedRuns)
#include "tst_orderedruns.moc"
