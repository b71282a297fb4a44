#include "varint.h"

#include <QTest>

class TestVarint : public QObject
{
    Q_OBJECT

private slots:
    void u32Reads();
};

void TestVarint::u32Reads()
{
    const uint8_t bytes[] = { 0x01, 0x02, 0x03, 0x04, 0xff, 0xff };
    const uint8_t *cur = bytes;
    const uint8_t *end = bytes + sizeof bytes;
    QCOMPARE(readU32(cur, end), 0x04030201u);
    QCOMPARE(cur, bytes + 4);
    QCOMPARE(readU32(cur, end), 0u); // two bytes left: nothing read, the cursor goes to the end
    QCOMPARE(cur, end);
    QCOMPARE(readU32(cur, end), 0u);
    QCOMPARE(cur, end);

    const uint8_t three[] = { 0x01, 0x02, 0x03 }; // one byte short of a word
    cur = three;
    QCOMPARE(readU32(cur, three + 3), 0u);
    QCOMPARE(cur, three + 3);
}

QTEST_GUILESS_MAIN(TestVarint)
#include "tst_varint.moc"
