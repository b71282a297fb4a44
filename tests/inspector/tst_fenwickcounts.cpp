// The counts behind the tree's row numbers against plain vectors: seeded runs of builds, changes,
// units set apart and bases that change under them, every sum and every position checked.

#include "fenwickcounts.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>
#include <vector>

namespace {

uint64_t sumBefore(const std::vector<uint64_t> &counts, size_t at)
{
    uint64_t s = 0;
    for (size_t i = 0; i < at; ++i)
        s += counts[i];
    return s;
}

// The position whose span holds `rank`, and how far into it, by a walk of the counts.
size_t findByWalk(const std::vector<uint64_t> &counts, uint64_t rank, uint64_t &into)
{
    for (size_t i = 0; i < counts.size(); ++i) {
        if (rank < counts[i]) {
            into = rank;
            return i;
        }
        rank -= counts[i];
    }
    into = rank;
    return counts.size();
}

// Every sum, count and position of `counts` as the plain vector has them; the first that differs fails.
template <typename Counts> void compareWith(const Counts &counts, const std::vector<uint64_t> &plain, const char *step)
{
    QVERIFY2(counts.size() == plain.size(), step);
    QVERIFY2(counts.total() == sumBefore(plain, plain.size()), step);
    for (size_t at = 0; at <= plain.size(); ++at)
        if (counts.before(at) != sumBefore(plain, at))
            QFAIL(qPrintable(QStringLiteral("%1: the sum before %2 is %3, not %4")
                                 .arg(QLatin1String(step))
                                 .arg(at)
                                 .arg(counts.before(at))
                                 .arg(sumBefore(plain, at))));
    for (uint64_t rank = 0; rank < counts.total(); ++rank) {
        uint64_t into = 0;
        uint64_t expectedInto = 0;
        const size_t at = counts.find(rank, into);
        const size_t expected = findByWalk(plain, rank, expectedInto);
        if (at != expected || into != expectedInto)
            QFAIL(qPrintable(QStringLiteral("%1: rank %2 falls at %3+%4, not %5+%6")
                                 .arg(QLatin1String(step))
                                 .arg(rank)
                                 .arg(at)
                                 .arg(into)
                                 .arg(expected)
                                 .arg(expectedInto)));
    }
}

} // namespace

class TestFenwickCounts : public QObject
{
    Q_OBJECT

private slots:
    void fenwickMatchesVector_data();
    void fenwickMatchesVector();
    void unitCountsMatchVector_data();
    void unitCountsMatchVector();
};

void TestFenwickCounts::fenwickMatchesVector_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("one") << 1 << 1u;
    QTest::newRow("two") << 2 << 2u;
    QTest::newRow("seven") << 7 << 3u;
    QTest::newRow("a power of two") << 64 << 4u;
    QTest::newRow("one past a power of two") << 65 << 5u;
    QTest::newRow("many") << 300 << 6u;
}

// Counts of 0 and more, changed one at a time: the sums, the counts and where each rank falls, also
// across the zero counts; a smaller build keeps the memory, a clear leaves nothing.
void TestFenwickCounts::fenwickMatchesVector()
{
    QFETCH(int, size);
    QFETCH(quint32, seed);
    QRandomGenerator rng(seed);
    std::vector<uint64_t> plain(static_cast<size_t>(size));
    for (uint64_t &c : plain)
        c = rng.bounded(4) == 0 ? 0 : rng.bounded(9);
    FenwickCounts counts;
    counts.build(plain.size(), [&plain](size_t i) { return plain[i]; });
    compareWith(counts, plain, "built");
    for (int round = 0; round < 40; ++round) {
        const size_t at = rng.bounded(quint32(size));
        const int64_t delta = int64_t(rng.bounded(11)) - int64_t(std::min<uint64_t>(plain[at], 5));
        counts.add(at, delta);
        plain[at] = uint64_t(int64_t(plain[at]) + delta);
        QCOMPARE(counts.value(at), plain[at]);
        if (round % 8 == 0)
            compareWith(counts, plain, "changed");
    }
    compareWith(counts, plain, "changed");
    const size_t room = counts.capacity();
    plain.resize(plain.size() / 2);
    counts.build(plain.size(), [&plain](size_t i) { return plain[i]; });
    QVERIFY(counts.capacity() >= room);
    compareWith(counts, plain, "built smaller");
    counts.clear();
    QCOMPARE(counts.size(), size_t(0));
    QCOMPARE(counts.total(), uint64_t(0));
}

void TestFenwickCounts::unitCountsMatchVector_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("one") << 1 << 11u;
    QTest::newRow("three") << 3 << 12u;
    QTest::newRow("a power of two") << 32 << 13u;
    QTest::newRow("one past a power of two") << 33 << 14u;
    QTest::newRow("many") << 200 << 15u;
    QTest::newRow("many, another hand") << 200 << 16u;
}

// A section's units following every base there is (one row each, a shared sum that changes under
// them, counts of their own), some set apart: each count, sum and position is the plain vector's,
// the units set apart keep their counts while the base changes, and following anew forgets them.
void TestFenwickCounts::unitCountsMatchVector()
{
    QFETCH(int, size);
    QFETCH(quint32, seed);
    const auto n = size_t(size);
    QRandomGenerator rng(seed);
    FenwickCounts shared;
    std::vector<uint64_t> sharedPlain(n);
    for (uint64_t &c : sharedPlain)
        c = 1 + rng.bounded(6);
    shared.build(n, [&sharedPlain](size_t i) { return sharedPlain[i]; });

    UnitCounts units;
    std::vector<uint64_t> base;
    std::map<size_t, uint64_t> apart;
    const auto plain = [&] {
        std::vector<uint64_t> out = base;
        for (const auto &[at, count] : apart)
            out[at] = count;
        return out;
    };
    for (int phase = 0; phase < 6; ++phase) {
        apart.clear();
        switch (phase % 3) {
        case 0:
            units.follow(n, nullptr);
            base.assign(n, 1);
            break;
        case 1:
            units.follow(n, &shared);
            base = sharedPlain;
            QVERIFY(units.follows(&shared));
            break;
        default: {
            std::vector<uint64_t> own(n);
            for (uint64_t &c : own)
                c = 1 + rng.bounded(20);
            units.build(n, [&own](size_t i) { return own[i]; });
            base = own;
            QVERIFY(!units.follows(&shared));
            break;
        }
        }
        compareWith(units, plain(), "following");
        for (int round = 0; round < 30; ++round) {
            const size_t at = rng.bounded(quint32(n));
            if (phase % 3 == 1 && rng.bounded(3) == 0) {
                // The shared base changes; only the units that follow it see the change.
                const int64_t delta = int64_t(rng.bounded(7)) - int64_t(std::min<uint64_t>(sharedPlain[at] - 1, 3));
                shared.add(at, delta);
                units.baseChanged(at, delta);
                sharedPlain[at] = uint64_t(int64_t(sharedPlain[at]) + delta);
                base[at] = sharedPlain[at];
            } else {
                const uint32_t count = 1 + rng.bounded(50);
                units.set(at, count);
                apart[at] = count;
            }
            const std::vector<uint64_t> now = plain();
            QCOMPARE(uint64_t(units.count(at)), now[at]);
            if (round % 6 == 5)
                compareWith(units, now,
                    phase % 3 == 0       ? "set apart from one row each"
                        : phase % 3 == 1 ? "set apart from the shared sums"
                                         : "set apart from counts of its own");
            if (QTest::currentTestFailed())
                return;
        }
        compareWith(units, plain(), "after the changes");
    }
}

QTEST_GUILESS_MAIN(TestFenwickCounts)
#include "tst_fenwickcounts.moc"
