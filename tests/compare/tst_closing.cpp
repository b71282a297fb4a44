/*
 * Checks the process-wide close of output writing. Once beginClosing runs, writes already under
 * way fail at their next step with closingReason: here an AtomicFile and a report written through
 * writeFileInPieces. Any write started afterwards fails at once. The first test opens both writes,
 * begins the close between two pieces, and checks that the earlier files are unchanged and that
 * nothing half-written is left. The second test relies on the close still holding, since it lasts
 * for the rest of the process.
 */
#include "atomicfile.h"
#include "closing.h"
#include "reportfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives "<missing>" for a file that cannot be opened, so a vanished file fails any comparison with
// real content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes through QFile directly rather than the report writers, so the second test can still set
// up its input after the close has begun.
void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Hidden files are listed too, so a temporary left by an interrupted write would show up in the
// comparisons.
QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// The close is for good within a process, so the writes that were running come first, then those that come after.
class TestClosing : public QObject
{
    Q_OBJECT

private slots:
    void writesInProgressStopAtTheClose();
    void noWriteStartsAfterTheClose();
};

void TestClosing::writesInProgressStopAtTheClose()
{
    QTemporaryDir dir;
    const QString model = dir.filePath("model.xom");
    const QString report = dir.filePath("report.txt");
    put(model, "earlier model");
    put(report, "earlier report");
    // Checked first so the count of 2 below comes only from the two writes this test opens.
    QCOMPARE(outputWritesInProgress(), 0);

    AtomicFile file(QFile::encodeName(model).toStdString());
    QVERIFY(file.open());
    QVERIFY(file.write("new ", 4));
    QString error;
    int piecesTaken = 0;
    int writesHalfWay = 0;
    // The report is written while the model's AtomicFile is still open, so two writes are in
    // progress when the close begins.
    const bool reportWritten = writeFileInPieces(
        report,
        [&](const PieceWriter &write) {
            if (!write("first piece\n"))
                return false;
            ++piecesTaken;
            writesHalfWay = outputWritesInProgress();
            // The window closes while both are half-way.
            beginClosing();
            // This piece meets the close, fails, and ends the callback, so piecesTaken stays at 1.
            if (!write("second piece\n"))
                return false;
            ++piecesTaken;
            return true;
        },
        &error);
    QCOMPARE(writesHalfWay, 2);
    QVERIFY(isClosing());
    QVERIFY(!reportWritten);
    QCOMPARE(piecesTaken, 1);
    QCOMPARE(error, QString::fromLatin1(closingReason));
    // The AtomicFile opened before the close is refused both further bytes and its commit.
    QVERIFY(!file.write("bytes", 5));
    QVERIFY(!file.commit());
    QCOMPARE(QString::fromStdString(file.reason()), QString::fromLatin1(closingReason));

    // Neither the earlier files nor anything half-written: only the two files as they were.
    QCOMPARE(outputWritesInProgress(), 0);
    QCOMPARE(readAll(model), QByteArray("earlier model"));
    QCOMPARE(readAll(report), QByteArray("earlier report"));
    QCOMPARE(entries(dir), QStringList({ "model.xom", "report.txt" }));
}

// Relies on the previous test having begun the close: QtTest runs the slots in their declared
// order, and nothing here undoes the close.
void TestClosing::noWriteStartsAfterTheClose()
{
    QVERIFY(isClosing());
    QTemporaryDir dir;
    const QString model = dir.filePath("model.xom");
    put(model, "earlier model");

    AtomicFile file(QFile::encodeName(model).toStdString());
    QVERIFY(!file.open());
    QCOMPARE(QString::fromStdString(file.reason()), QString::fromLatin1(closingReason));
    QString error;
    bool produced = false;
    // The callback must not even be called once the close has begun, which produced checks.
    QVERIFY(!writeFileInPieces(
        dir.filePath("report.txt"),
        [&](const PieceWriter &write) {
            produced = true;
            return write("piece");
        },
        &error));
    QVERIFY(!produced);
    QCOMPARE(error, QString::fromLatin1(closingReason));
    QVERIFY(!writeFile(dir.filePath("summary.txt"), "summary"));

    QCOMPARE(outputWritesInProgress(), 0);
    QCOMPARE(readAll(model), QByteArray("earlier model"));
    // Only the model set up by put exists: neither report.txt nor summary.txt was created.
    QCOMPARE(entries(dir), QStringList({ "model.xom" }));
}

QTEST_GUILESS_MAIN(TestClosing)
#include "tst_closing.moc"
