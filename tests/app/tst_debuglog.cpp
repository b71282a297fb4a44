/*
 * Tests the debug log: openDebugLog starts a file with one header line, messageHandler writes each
 * message as a time-stamped line with a level word, and closeDebugLog stops further writing. Each
 * test opens a log in its own temporary folder. It either calls messageHandler directly or
 * installs it with qInstallMessageHandler, so that qDebug and qWarning reach it. cleanup
 * uninstalls the handler and closes the log, so no test leaks into the next. Lines are read back
 * with logLines and checked against the messageLine pattern.
 */
#include "debuglog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// Reads the whole file as UTF-8 and splits it on newlines, dropping empty pieces, so a trailing
// newline adds no line; a file that can't be opened gives an empty list, which the size checks
// then fail on.
QStringList logLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Matches one message line: a time of day with milliseconds, the level word in square brackets as
// group 1, and the message text as group 2. For example "12:04:05.123 [WARN] hi" gives WARN and
// hi.
const QRegularExpression messageLine(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[([A-Z]+)\\] (.*)$"));

} // namespace

class TestDebugLog : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, failed ones included, so a handler installed by a test never
    // outlives it and the next openDebugLog starts from a closed log.
    void cleanup()
    {
        qInstallMessageHandler(nullptr);
        closeDebugLog();
    }

    void firstLineStartsEveryRun()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("debug_log.txt"));
        QVERIFY(openDebugLog(path));
        messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("from the first run"));
        closeDebugLog();

        // Reopening the same path must drop the first run's line: only the new header is left.
        QVERIFY(openDebugLog(path));
        closeDebugLog();
        const QStringList lines = logLines(path);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^=== Log started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ===$"))
                     .match(lines.first())
                     .hasMatch(),
            qPrintable(lines.first()));
    }

    // A second run from the same folder empties the log while this one still writes: this run's next line goes
    // behind the other's, whole, with no gap of zeros where this run's earlier lines were.
    void secondRunLeavesNoHole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("debug_log.txt"));
        QVERIFY(openDebugLog(path));
        // Ten lines of 3000 characters put this run's write position about 30 KB into the file
        // before the other handle truncates it, so a write at the old offset would leave a run of
        // zero bytes before it.
        const QString earlier = QString(3000, QLatin1Char('e'));
        for (int i = 0; i < 10; ++i)
            messageHandler(QtDebugMsg, QMessageLogContext(), earlier);

        QFile second(path);
        // A second handle truncates the file and writes its own header, as another run opening the
        // same log would.
        QVERIFY(second.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text));
        QVERIFY(second.write("=== Log started by the second run ===\n") > 0);
        QVERIFY(second.flush());
        messageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("the first run goes on"));
        second.close();
        closeDebugLog();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The zero-byte count goes into the failure message.
        QVERIFY2(!bytes.contains('\0'), qPrintable(QString::number(bytes.count('\0')) + " zero bytes"));
        const QStringList lines = logLines(path);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("=== Log started by the second run ==="));
        const QRegularExpressionMatch match = messageLine.match(lines.at(1));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(1)));
        QCOMPARE(match.captured(2), QStringLiteral("the first run goes on"));
    }

    void levelWords_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("word");
        QTest::newRow("debug") << int(QtDebugMsg) << "DEBUG";
        QTest::newRow("warning") << int(QtWarningMsg) << "WARN";
        QTest::newRow("critical") << int(QtCriticalMsg) << "CRIT";
        // QtSystemMsg has the same value as QtCriticalMsg in Qt, so both give the critical word.
        QTest::newRow("system") << int(QtSystemMsg) << "CRIT";
        QTest::newRow("fatal") << int(QtFatalMsg) << "FATAL";
        QTest::newRow("info") << int(QtInfoMsg) << "INFO";
        // No message type, but a value the type can hold: a cast of anything beyond 7 would be undefined.
        QTest::newRow("unknown") << 7 << "INFO";
    }

    // Each line is on disk when the handler returns, so it is read back while the log is still open.
    void levelWords()
    {
        QFETCH(int, type);
        QFETCH(QString, word);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("debug_log.txt"));
        QVERIFY(openDebugLog(path));
        // The text holds markup characters; the match on group 2 shows they are written as they
        // are.
        messageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("a <message> & more"));
        const QStringList lines = logLines(path);
        // Two lines: the header from openDebugLog and this message.
        QCOMPARE(lines.size(), 2);
        const QRegularExpressionMatch match = messageLine.match(lines.at(1));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(1)));
        QCOMPARE(match.captured(1), word);
        QCOMPARE(match.captured(2), QStringLiteral("a <message> & more"));
    }

    void multiLineTextIsWrittenUnchanged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("debug_log.txt"));
        QVERIFY(openDebugLog(path));
        messageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("first\nsecond"));
        const QStringList lines = logLines(path);
        // The embedded newline is written as is, so the second part becomes a line of its own with
        // no time or level.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(1).endsWith(QStringLiteral("[DEBUG] first")));
        QCOMPARE(lines.at(2), QStringLiteral("second"));
    }

    void threadsWriteWholeLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("debug_log.txt"));
        QVERIFY(openDebugLog(path));
        qInstallMessageHandler(messageHandler);
        // Long lines make a torn or interleaved write easy to catch: a mixed line fails the
        // pattern or matches neither text.
        const QString workerText = QString(2000, QLatin1Char('w'));
        const QString guiText = QString(2000, QLatin1Char('g'));
        const int rounds = 50;
        QThread *worker = QThread::create([&] {
            for (int i = 0; i < rounds; ++i)
                qWarning().noquote() << workerText;
        });
        worker->start();
        for (int i = 0; i < rounds; ++i)
            qDebug().noquote() << guiText;
        QVERIFY(worker->wait(10000));
        delete worker;
        qInstallMessageHandler(nullptr);
        closeDebugLog();

        const QStringList lines = logLines(path);
        // One header plus 50 lines from each thread: 1 + 2 * 50 = 101.
        QCOMPARE(lines.size(), 1 + 2 * rounds);
        int workerLines = 0;
        int guiLines = 0;
        // Starts at 1 to skip the header.
        for (int i = 1; i < lines.size(); ++i) {
            const QRegularExpressionMatch match = messageLine.match(lines.at(i));
            QVERIFY2(match.hasMatch(), qPrintable(lines.at(i).left(80)));
            if (match.captured(1) == QLatin1String("WARN") && match.captured(2) == workerText)
                ++workerLines;
            else if (match.captured(1) == QLatin1String("DEBUG") && match.captured(2) == guiText)
                ++guiLines;
        }
        QCOMPARE(workerLines, rounds);
        QCOMPARE(guiLines, rounds);
    }

    // Root may write into a read-only folder, so the folder here is a path below a regular file.
    void unwritableFolderMeansNoLog()
    {
        QTemporaryDir dir;
        // A regular file used as the folder makes the log path unreachable for any user.
        const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString path = blocker + QStringLiteral("/debug_log.txt");
        QVERIFY(!openDebugLog(path));
        qInstallMessageHandler(messageHandler);
        qWarning("nobody hears this");
        qInstallMessageHandler(nullptr);
        // A failed open must leave the handler unable to create the file later.
        QVERIFY(!QFile::exists(path));
    }

    void closedLogTakesNoMoreLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("debug_log.txt"));
        QVERIFY(openDebugLog(path));
        closeDebugLog();
        messageHandler(QtCriticalMsg, QMessageLogContext(), QStringLiteral("too late"));
        // The message after close is dropped, so only the header remains.
        QCOMPARE(logLines(path).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDebugLog)
#include "tst_debuglog.moc"
