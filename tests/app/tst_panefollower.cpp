#include "panefollower.h"
#include "windowtesting.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Lines at the end of the pane as the feeder adds them: without any scrolling of their own.
void addLines(QPlainTextEdit &pane, int count)
{
    QTextCursor cursor(pane.document());
    cursor.movePosition(QTextCursor::End);
    for (int i = 0; i < count; ++i) {
        if (!pane.document()->isEmpty())
            cursor.insertBlock();
        cursor.insertText(QStringLiteral("line %1").arg(i));
    }
}

} // namespace

class TestPaneFollower : public QObject
{
    Q_OBJECT

private slots:
    void resumesAtTheEnd_data();
    void resumesAtTheEnd();
};

void TestPaneFollower::resumesAtTheEnd_data()
{
    QTest::addColumn<bool>("scrolledUp");
    QTest::addColumn<QString>("move");

    QTest::newRow("End after scrolling up") << true << "end";
    // What the text's own scrolling does, as when a selection is dragged down to the end.
    QTest::newRow("bar set to its maximum after scrolling up") << true << "maximum";
    QTest::newRow("wheel down to the end after scrolling up") << true << "wheel";
    QTest::newRow("wheel down while at the end") << false << "wheel";
    QTest::newRow("End while at the end") << false << "end";
}

// However the user comes back to the end, or moves on at it, the pane follows its newest lines again.
void TestPaneFollower::resumesAtTheEnd()
{
    QFETCH(bool, scrolledUp);
    QFETCH(QString, move);

    QPlainTextEdit pane;
    pane.setReadOnly(true);
    pane.setLineWrapMode(QPlainTextEdit::NoWrap);
    pane.resize(300, 200);
    auto *follower = new PaneFollower(&pane);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QScrollBar *bar = pane.verticalScrollBar();
    addLines(pane, 300);
    QTRY_VERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    if (scrolledUp) {
        turnWheel(&pane, 5);
        QVERIFY(bar->value() < bar->maximum());
        QVERIFY(!follower->following());
    }
    if (move == QLatin1String("end"))
        QTest::keyClick(&pane, Qt::Key_End);
    else if (move == QLatin1String("maximum"))
        bar->setValue(bar->maximum());
    else
        turnWheel(&pane, -50);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(follower->following());

    const int before = bar->maximum();
    addLines(pane, 40);
    QTRY_VERIFY(bar->maximum() > before);
    QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TestPaneFollower)
#include "tst_panefollower.moc"
