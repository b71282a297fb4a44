#include "editorstate.h"
#include "textdifflines.h"
#include "textdiffview.h"

#include "textdiff.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

QPlainTextEdit *editor(const TextDiffView &view, const char *name)
{
    return view.findChild<QPlainTextEdit *>(QString::fromLatin1(name));
}

QString summary(const TextDiffView &view)
{
    return view.findChild<QLabel *>(QStringLiteral("summaryLabel"))->text();
}

QString backgroundName(const QTextEdit::ExtraSelection &s)
{
    return s.format.background().color().name().toUpper();
}

TextDiffRow changedRow(
    int line, const QString &a, const QString &b, const TextDiffSpans &spansA, const TextDiffSpans &spansB)
{
    TextDiffRow row;
    row.kind = TextDiffRowKind::Changed;
    row.textA = a;
    row.textB = b;
    row.spansA = spansA;
    row.spansB = spansB;
    row.lineA = row.lineB = line;
    return row;
}

QString numbered(int count)
{
    QStringList lines;
    for (int k = 0; k < count; ++k)
        lines << QStringLiteral("line %1").arg(k);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class TestTextDiffView : public QObject
{
    Q_OBJECT

private slots:
    void lineNumbers_data();
    void lineNumbers();
    void documents();
    void identicalResult();
    void onlyAddedRows();
    void changedLinesAndCarriageReturns();
    void selectionBound_data();
    void selectionBound();
    void scrollSync();
    void clearKeepsMode();
    void laterResultsStartFresh();
};

void TestTextDiffView::lineNumbers_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("text");
    QTest::newRow("absent") << -1 << QStringLiteral("      ");
    QTest::newRow("one digit") << 5 << QStringLiteral("     5");
    QTest::newRow("six digits") << 123456 << QStringLiteral("123456");
    QTest::newRow("seven digits") << 1234567 << QStringLiteral("1234567");
}

void TestTextDiffView::lineNumbers()
{
    QFETCH(int, n);
    QFETCH(QString, text);
    QCOMPARE(formatLineNumber(n), text);
}

void TestTextDiffView::documents()
{
    // x,y against y,x: added y, equal x, removed y.
    const TextDiffResult result = computeTextDiff(QStringLiteral("x\ny"), QStringLiteral("y\nx"));
    const DiffDocument unified = buildUnifiedDocument(result);
    QCOMPARE(unified.text,
        QStringLiteral("            1 │ +y\n"
                       "     1      2 │  x\n"
                       "     2        │ −y\n"));
    QCOMPARE(unified.formats.size(), 3);
    QCOMPARE(unified.formats.at(1).start, 19);
    QCOMPARE(unified.formats.at(1).length, 19);
    const auto sides = buildSideBySideDocuments(result);
    QCOMPARE(sides.first.text, QStringLiteral("       │ \n     1 │ x\n     2 │ y\n"));
    QCOMPARE(sides.second.text, QStringLiteral("     1 │ y\n     2 │ x\n       │ \n"));

    TextDiffResult big;
    TextDiffRow row;
    row.textA = row.textB = QStringLiteral("x");
    row.lineA = 1234567;
    row.lineB = 2;
    big.rows << row;
    QCOMPARE(buildUnifiedDocument(big).text, QStringLiteral("1234567      2 │  x\n"));
}

void TestTextDiffView::identicalResult()
{
    TextDiffView view;
    const QString text = QStringLiteral("same\ntext\n");
    view.setResult(QStringLiteral("/d/a<1>.txt"), QStringLiteral("b.txt"), text, text, computeTextDiff(text, text));
    QCOMPARE(summary(view),
        QStringLiteral("<b>A:</b> <code>a&lt;1&gt;.txt</code> &nbsp;|&nbsp; <b>B:</b> "
                       "<code>b.txt</code><br/><span style='color:#0a7d20;'><b>Файлы "
                       "идентичны.</b></span>"));
    for (const char *name : { "unifiedEdit", "leftEdit", "rightEdit" }) {
        QVERIFY(!editor(view, name)->document()->isEmpty());
        QVERIFY(editor(view, name)->extraSelections().isEmpty());
    }
    QVERIFY(view.hasResult());
}

void TestTextDiffView::onlyAddedRows()
{
    TextDiffView view;
    const QString a = QStringLiteral("x");
    const QString b = QStringLiteral("x\ny\nz");
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), a, b, computeTextDiff(a, b));
    QCOMPARE(summary(view).section(QStringLiteral("<br/>"), 1),
        QStringLiteral("Добавлено строк: <b style='color:#0a7d20;'>+2</b> · Удалено: <b "
                       "style='color:#c0392b;'>−0</b> · Изменено: <b style='color:#b8860b;'>~0</b> · Совпало: 1"));
    QPlainTextEdit *left = editor(view, "leftEdit");
    QPlainTextEdit *right = editor(view, "rightEdit");
    QCOMPARE(left->document()->blockCount(), right->document()->blockCount());
    QCOMPARE(left->document()->toPlainText(), QStringLiteral("     1 │ x\n       │ \n       │ \n"));
    const QList<QTextEdit::ExtraSelection> fillers = left->extraSelections();
    QCOMPARE(fillers.size(), 2);
    for (const QTextEdit::ExtraSelection &s : fillers) {
        QCOMPARE(backgroundName(s), QStringLiteral("#F2F2F2"));
        QCOMPARE(s.cursor.selectedText(), QStringLiteral("       │ "));
    }
    const QList<QTextEdit::ExtraSelection> added = right->extraSelections();
    QCOMPARE(added.size(), 2);
    QCOMPARE(backgroundName(added.at(0)), QStringLiteral("#C8E6C9"));
    QCOMPARE(added.at(0).cursor.selectedText(), QStringLiteral("     2 │ y"));
    QCOMPARE(added.at(0).format.foreground().color(), QColor(Qt::black));
}

void TestTextDiffView::changedLinesAndCarriageReturns()
{
    // The carriage return is shown as U+240D, so every later position still matches the document.
    TextDiffView view;
    const QString a = QStringLiteral("abc\r\nvalue 12\r\n");
    const QString b = QStringLiteral("abc\nvalue 13\n");
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), a, b, computeTextDiff(a, b));
    QPlainTextEdit *unified = editor(view, "unifiedEdit");
    QCOMPARE(unified->document()->toPlainText(),
        QStringLiteral("     1        │ −abc␍\n"
                       "            1 │ +abc\n"
                       "     2        │ −value 12␍\n"
                       "            2 │ +value 13\n"
                       "     3      3 │  \n"));
    QStringList marked;
    for (const QTextEdit::ExtraSelection &s : unified->extraSelections())
        marked << backgroundName(s) + QLatin1Char(' ') + s.cursor.selectedText()
                + (s.format.fontWeight() == 700 ? QStringLiteral(" bold") : QString());
    QCOMPARE(marked,
        QStringList(
            { "#FFF9C4      1        │ −abc␍", "#FFF9C4             1 │ +abc", "#FFF9C4      2        │ −value 12␍",
                "#FFF9C4             2 │ +value 13", "#FFE082 ␍ bold", "#FFE082 2␍ bold", "#FFE082 3 bold" }));
}

void TestTextDiffView::selectionBound_data()
{
    QTest::addColumn<int>("changedRows");
    QTest::addColumn<int>("spansPerLine");
    QTest::addColumn<int>("selections"); // in the unified document

    // 2000 line selections, then 10 spans per line: the list first exceeds 5000 after line 301.
    QTest::newRow("spans reach the bound") << 1000 << 10 << 2000 + 3010;
    // 6000 line selections already exceed it: only the first changed line gets its spans.
    QTest::newRow("lines alone exceed the bound") << 3000 << 2 << 6000 + 2;
    QTest::newRow("below the bound") << 100 << 3 << 200 + 600;
}

void TestTextDiffView::selectionBound()
{
    QFETCH(int, changedRows);
    QFETCH(int, spansPerLine);
    QFETCH(int, selections);

    TextDiffResult result;
    const QString text = QString(2 * spansPerLine, QLatin1Char('a'));
    TextDiffSpans spans;
    for (int k = 0; k < spansPerLine; ++k)
        spans.append({ 2 * k, 2 * k + 1 });
    for (int k = 0; k < changedRows; ++k)
        result.rows << changedRow(k + 1, text, text, spans, spans);
    result.changed = changedRows;

    TextDiffView view;
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b"), result);
    const QList<QTextEdit::ExtraSelection> list = editor(view, "unifiedEdit")->extraSelections();
    QCOMPARE(list.size(), selections);
    int lines = 0;
    for (const QTextEdit::ExtraSelection &s : list)
        lines += s.format.fontWeight() == 700 ? 0 : 1;
    QCOMPARE(lines, 2 * changedRows);
    QCOMPARE(list.last().format.fontWeight(), 700);
    QCOMPARE(list.last().cursor.selectedText(), QStringLiteral("a"));
    QCOMPARE(diffSelectionPlan(buildUnifiedDocument(result).formats).size(), selections);
}

void TestTextDiffView::scrollSync()
{
    TextDiffView view;
    view.resize(900, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.findChild<QComboBox *>(QStringLiteral("modeCombo"))->setCurrentIndex(1);
    const QString text = numbered(300);
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), text, text + QStringLiteral("\nmore"),
        computeTextDiff(text, text + QStringLiteral("\nmore")));
    QScrollBar *left = editor(view, "leftEdit")->verticalScrollBar();
    QScrollBar *right = editor(view, "rightEdit")->verticalScrollBar();
    QVERIFY(left->maximum() > 40);
    QCOMPARE(left->maximum(), right->maximum());
    left->setValue(37);
    QCOMPARE(right->value(), 37);

    left->setRange(0, 100);
    right->setRange(0, 50);
    QSignalSpy movesOfLeft(left, &QScrollBar::valueChanged);
    left->setValue(38);
    left->setValue(37);
    QCOMPARE(right->value(), 19);
    QCOMPARE(left->value(), 37);
    QCOMPARE(movesOfLeft.size(), 2);
}

void TestTextDiffView::clearKeepsMode()
{
    TextDiffView view;
    auto *combo = view.findChild<QComboBox *>(QStringLiteral("modeCombo"));
    auto *stack = view.findChild<QStackedWidget *>(QStringLiteral("modeStack"));
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(stack->currentIndex(), 0);
    combo->setCurrentIndex(1);
    QCOMPARE(stack->currentIndex(), 1);
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("2"),
        computeTextDiff(QStringLiteral("1"), QStringLiteral("2")));
    view.clear();
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(stack->currentIndex(), 1);
    QVERIFY(!view.hasResult());
    QCOMPARE(summary(view),
        QStringLiteral("<i>Выберите два файла и нажмите «Текстовый diff» (XML / TXT / любой текст).</i>"));
    for (const char *name : { "unifiedEdit", "leftEdit", "rightEdit" }) {
        QVERIFY(editor(view, name)->document()->isEmpty());
        QVERIFY(editor(view, name)->extraSelections().isEmpty());
    }
}

void TestTextDiffView::laterResultsStartFresh()
{
    // A first result with thousands of marks, then a small one (and then nothing): each editor ends as a
    // view's that never showed the first, and the documents that held the first result's cursors are gone.
    const QString many = numbered(4000);
    QString other = many;
    other.replace(QLatin1Char('e'), QLatin1Char('E'));
    const QString small = numbered(12);
    const QString edited = QStringLiteral("inserted\n") + small + QStringLiteral("\nline 5");
    const TextDiffResult second = computeTextDiff(small, edited);
    const char *const names[] = { "unifiedEdit", "leftEdit", "rightEdit" };

    for (const bool clearing : { false, true }) {
        TextDiffView fresh;
        if (!clearing)
            fresh.setResult(QStringLiteral("a"), QStringLiteral("b"), small, edited, second);
        TextDiffView reused;
        reused.setResult(QStringLiteral("a"), QStringLiteral("b"), many, other, computeTextDiff(many, other));
        QList<QPointer<QTextDocument>> first;
        for (const char *name : names) {
            QVERIFY(editor(reused, name)->extraSelections().size() > 4000);
            first << editor(reused, name)->document();
        }
        if (clearing)
            reused.clear();
        else
            reused.setResult(QStringLiteral("a"), QStringLiteral("b"), small, edited, second);
        for (int k = 0; k < 3; ++k) {
            QVERIFY2(first.at(k).isNull(), names[k]);
            checkDiffDocumentSetup(editor(reused, names[k]));
            QCOMPARE(editorState(editor(reused, names[k])), editorState(editor(fresh, names[k])));
        }
    }
}

QTEST_MAIN(TestTextDiffView)
#include "tst_textdiffview.moc"
