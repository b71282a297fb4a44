/*
 * Runs TextIndex and std::unordered_map through the same seeded stream of random inserts and
 * lookups, comparing them step by step. Each insert is checked for its inserted flag and stored
 * value, and each lookup for whether it found the key and with what value. At the end the sizes
 * must match, and every key the map kept must be found in the index with the same value.
 */
#include "textindex.h"

#include <QRandomGenerator>
#include <QTest>

#include <string>
#include <unordered_map>
#include <vector>

// The flat table against the standard map on the same seeded stream of inserts and lookups.
class TestTextIndex : public QObject
{
    Q_OBJECT

private slots:
    void matchesStandardMap_data();
    void matchesStandardMap();
};

void TestTextIndex::matchesStandardMap_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("operations");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("reserved");
    QTest::newRow("short texts, grown from empty") << 1u << 20000 << 12 << 0;
    QTest::newRow("both sides of the inline size") << 2u << 20000 << 40 << 0;
    QTest::newRow("reserved up front") << 3u << 20000 << 20 << 20000;
    // Lengths 0 to 3 over 5 characters give at most 1 + 5 + 25 + 125 = 156 distinct texts, so most
    // of the 5000 inserts hit existing keys.
    QTest::newRow("few letters, many equal texts") << 4u << 5000 << 3 << 16;
}

void TestTextIndex::matchesStandardMap()
{
    QFETCH(quint32, seed);
    QFETCH(int, operations);
    QFETCH(int, maxLength);
    QFETCH(int, reserved);
    QRandomGenerator rng(seed);
    // Texts from a small alphabet (with NUL bytes) collide in their first bytes and repeat often.
    const auto randomText = [&] {
        // bounded excludes its upper limit, so the length runs from 0 to maxLength inclusive.
        std::string text(size_t(rng.bounded(maxLength + 1)), 'a');
        for (char &c : text)
            c = "ab\0-1"[rng.bounded(5)];
        return text;
    };
    TextIndex index;
    index.reserve(size_t(reserved));
    std::unordered_map<std::string, int32_t> reference;
    for (int i = 0; i < operations; ++i) {
        const std::string text = randomText();
        if (rng.bounded(2)) {
            bool inserted = false;
            TextIndex::Entry &entry = index.insert(text, i, inserted);
            // emplace keeps the first value for a repeated key, so the index must also report
            // inserted false and return the earlier i.
            const auto expected = reference.emplace(text, i);
            QCOMPARE(inserted, expected.second);
            QCOMPARE(entry.value, expected.first->second);
            entry.marks = uint8_t(i);
        } else {
            const TextIndex::Entry *entry = index.find(text);
            const auto expected = reference.find(text);
            QCOMPARE(entry != nullptr, expected != reference.end());
            if (entry)
                QCOMPARE(entry->value, expected->second);
        }
    }
    // The final pass checks every kept key, including keys the random lookups never asked about.
    QCOMPARE(index.size(), reference.size());
    for (const auto &kept : reference) {
        const TextIndex::Entry *entry = index.find(kept.first);
        QVERIFY(entry);
        QCOMPARE(entry->value, kept.second);
    }
}

QTEST_GUILESS_MAIN(TestTextIndex)
#include "tst_textindex.moc"
