#include "mainwindow.h"
#include "conversiontab.h"
#include "windowtesting.h"

#include <QDockWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Whether the pane's last line is inside its viewport, as the user sees it.
bool newestLineVisible(const QPlainTextEdit *pane)
{
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    const QRect line = pane->cursorRect(end);
    return line.top() >= 0 && line.bottom() <= pane->viewport()->height();
}

} // namespace

class TestLogPanes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir.isValid());
        useSettingsIn(settingsDir.path());
    }
    void init() { QSettings().clear(); }

    void panes_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("source");
        QTest::newRow("conversion") << 0 << "xomLog"
                                    << "XomXml";
        QTest::newRow("tools") << 1 << "toolsLog"
                               << "Tail";
        QTest::newRow("compare") << 2 << "diffLog"
                                 << "Diff";
    }

    // The dock opening below squeezes the pane; the newest line stays in view, then and as more lines come.
    void followsItsEndWhenTheDockOpens_data() { panes_data(); }
    void followsItsEndWhenTheDockOpens()
    {
        QFETCH(QString, source);
        MainWindow window;
        QPlainTextEdit *log = showPane(window);
        QVERIFY(log);
        auto *dock = child<QDockWidget>(window, "ProblemsDock");

        feed(window, source, 0, 300);
        QTRY_COMPARE(paneLines(log).size(), 300);
        QVERIFY(log->verticalScrollBar()->maximum() > 0);
        QVERIFY(newestLineVisible(log));
        const int heightBefore = log->viewport()->height();

        feed(window, source, 3, 1);
        QTRY_VERIFY(dock->isVisible());
        QTRY_VERIFY(log->viewport()->height() < heightBefore);
        QTest::qWait(50);
        QVERIFY(newestLineVisible(log));

        feed(window, source, 0, 40);
        QTest::qWait(50);
        QVERIFY(paneLines(log).last().endsWith(QStringLiteral("line 39")));
        QVERIFY(newestLineVisible(log));
    }

    // Scrolled up by the user, a pane keeps its place through new lines and the dock opening; back at the end, it
    // follows again.
    void staysWhereTheUserScrolled_data() { panes_data(); }
    void staysWhereTheUserScrolled()
    {
        QFETCH(QString, source);
        MainWindow window;
        QPlainTextEdit *log = showPane(window);
        QVERIFY(log);
        QScrollBar *bar = log->verticalScrollBar();

        feed(window, source, 0, 300);
        QTRY_COMPARE(paneLines(log).size(), 300);
        QVERIFY(log->verticalScrollBar()->maximum() > 0);
        QVERIFY(newestLineVisible(log));
        turnWheel(log, 5);
        const int place = bar->value();
        QVERIFY(place < bar->maximum());

        feed(window, source, 3, 1);
        feed(window, source, 0, 40);
        QTRY_VERIFY(child<QDockWidget>(window, "ProblemsDock")->isVisible());
        QTest::qWait(50);
        QCOMPARE(bar->value(), place);
        QVERIFY(!newestLineVisible(log));

        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        feed(window, source, 0, 40);
        QTest::qWait(50);
        QVERIFY(newestLineVisible(log));
    }

    // Worker lines of one event-loop turn reach the pane as one insertion, in their order; a line the window
    // writes itself comes after them.
    void workerLinesArriveInOneBatch()
    {
        MainWindow window;
        auto *log = child<QPlainTextEdit>(window, "xomLog");
        QSignalSpy insertions(log->document(), &QTextDocument::contentsChange);
        for (int i = 0; i < 1000; ++i)
            window.conversionTab()->onXomLogLine(QStringLiteral("XomXml"), 0, QStringLiteral("line %1").arg(i));
        QVERIFY(paneLines(log).isEmpty());
        QTRY_COMPARE(paneLines(log).size(), 1000);
        QCOMPARE(insertions.count(), 1);
        QCOMPARE(paneLines(log).first(), QStringLiteral("line 0"));
        QCOMPARE(paneLines(log).last(), QStringLiteral("line 999"));

        window.conversionTab()->onXomLogLine(QStringLiteral("XomXml"), 0, QStringLiteral("queued"));
        window.appendLog(log, 0, QStringLiteral("direct"));
        QCOMPARE(paneLines(log).mid(1000), (QStringList { QStringLiteral("queued"), QStringLiteral("direct") }));
    }

private:
    // Shows the window with the row's pane on screen, as the user would look at it; null when the window never shows.
    static QPlainTextEdit *showPane(MainWindow &window)
    {
        QFETCH(int, tab);
        QFETCH(QString, pane);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return nullptr;
        child<QTabWidget>(window, "tabs")->setCurrentIndex(tab);
        if (tab == 2)
            child<QTabWidget>(window, "resultTabs")->setCurrentWidget(child<QWidget>(window, "diffLogPage"));
        return child<QPlainTextEdit>(window, pane.toLatin1().constData());
    }

    // Lines as the workers' handlers receive them: the conversion worker's, or the analysis worker's of `source`.
    static void feed(MainWindow &window, const QString &source, int level, int count)
    {
        for (int i = 0; i < count; ++i) {
            const QString text = QStringLiteral("line %1").arg(i);
            if (source == QLatin1String("XomXml"))
                window.conversionTab()->onXomLogLine(source, level, text);
            else
                window.onDiffLogLine(source, level, text);
        }
    }

    QTemporaryDir settingsDir;
};

QTEST_MAIN(TestLogPanes)
#include "tst_logpanes.moc"
