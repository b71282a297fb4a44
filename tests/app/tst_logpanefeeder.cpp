#include "logpanefeeder.h"
#include "windowtesting.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

namespace {

QStringList numbered(const QString &prefix, int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << prefix + QString::number(i);
    return lines;
}

void queueAll(LogPaneFeeder &feeder, QPlainTextEdit *pane, const QStringList &lines)
{
    for (const QString &line : lines)
        feeder.queue(pane, 0, line);
}

} // namespace

class TestLogPaneFeeder : public QObject
{
    Q_OBJECT

private slots:
    void batchBeyondTheBlockLimit_data();
    void batchBeyondTheBlockLimit();
    void floodReachesThePaneAtTheAgeBound();
};

void TestLogPaneFeeder::batchBeyondTheBlockLimit_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("empty pane, two lines over the limit") << QStringList() << 5 << numbered("l", 5).mid(2);
    QTest::newRow("full pane, two lines over the limit") << numbered("old", 3) << 5 << numbered("l", 5).mid(2);
    QTest::newRow("a batch as large as the limit") << numbered("old", 2) << 3 << numbered("l", 3);
    QTest::newRow("a batch below the limit") << numbered("old", 2) << 2 << (QStringList { "old1", "l0", "l1" });
}

// Lines of one turn beyond the pane's block limit: the newest ones, as many as the limit holds, are shown.
void TestLogPaneFeeder::batchBeyondTheBlockLimit()
{
    QFETCH(QStringList, before);
    QFETCH(int, count);
    QFETCH(QStringList, shown);

    QPlainTextEdit pane;
    pane.document()->setMaximumBlockCount(3);
    LogPaneFeeder feeder;
    queueAll(feeder, &pane, before);
    feeder.flush(&pane);
    QCOMPARE(paneLines(&pane), before);

    queueAll(feeder, &pane, numbered("l", count));
    feeder.flush(&pane);
    QCOMPARE(paneLines(&pane), shown);
}

// A flood of lines keeps the event loop from turning; once the oldest waiting line is 50 ms old, the lines reach
// the pane without it, and the next line waits for a turn again.
void TestLogPaneFeeder::floodReachesThePaneAtTheAgeBound()
{
    qint64 now = 1000;
    QPlainTextEdit pane;
    LogPaneFeeder feeder(nullptr, [&now] { return now; });

    feeder.queue(&pane, 0, QStringLiteral("l0"));
    now += 49;
    feeder.queue(&pane, 0, QStringLiteral("l1"));
    QVERIFY(paneLines(&pane).isEmpty());
    now += 1;
    feeder.queue(&pane, 0, QStringLiteral("l2"));
    QCOMPARE(paneLines(&pane), numbered("l", 3));

    now += 49;
    feeder.queue(&pane, 0, QStringLiteral("l3"));
    now += 49;
    feeder.queue(&pane, 0, QStringLiteral("l4"));
    QCOMPARE(paneLines(&pane), numbered("l", 3));
    QTRY_COMPARE(paneLines(&pane), numbered("l", 5));
}

QTEST_MAIN(TestLogPaneFeeder)
#include "tst_logpanefeeder.moc"
