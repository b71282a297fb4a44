#include "atomicfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + seed * 7) & 0xFF);
    return bytes;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void syncedInSteps_data();
    void syncedInSteps();
    void abandonedWhileSyncing();
};

void TestAtomicFile::syncedInSteps_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("syncStep");
    QTest::newRow("below one step") << 10 << 1000 << (1 << 20);
    QTest::newRow("many steps, pieces across them") << 300 << 4099 << (64 << 10);
    QTest::newRow("one piece over many steps") << 1 << (3 << 20) << 4096;
    QTest::newRow("a step a piece") << 200 << 1 << 1;
}

// However often the written part is synced beside the writing, the file put in place holds every byte in order.
void TestAtomicFile::syncedInSteps()
{
    QFETCH(int, pieces);
    QFETCH(int, pieceSize);
    QFETCH(int, syncStep);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("out.bin");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    QByteArray expected;
    AtomicFile file(path.toStdString(), size_t(syncStep));
    QVERIFY(file.open());
    for (int i = 0; i < pieces; ++i) {
        const QByteArray piece = pattern(pieceSize, i);
        QVERIFY(file.write(piece.constData(), size_t(piece.size())));
        expected += piece;
    }
    QVERIFY(file.commit());
    QCOMPARE(contents(path), expected);
    QCOMPARE(entries(dir), QStringList { "out.bin" });
}

// Syncing had begun when the write was given up, by discard() or by the end of the object: the target is as it was.
void TestAtomicFile::abandonedWhileSyncing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("out.bin");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    const QByteArray piece = pattern(100000, 1);
    for (bool byDiscard : { true, false }) {
        AtomicFile file(path.toStdString(), 4096);
        QVERIFY(file.open());
        for (int i = 0; i < 20; ++i)
            QVERIFY(file.write(piece.constData(), size_t(piece.size())));
        if (byDiscard) {
            file.discard();
            QVERIFY(!file.write("x", 1));
            QVERIFY(!file.commit());
        }
    }
    QCOMPARE(contents(path), QByteArray("old"));
    QCOMPARE(entries(dir), QStringList { "out.bin" });
}

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
