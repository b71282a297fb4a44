/*
 * Tests for TextDiffView, the widget that stores a diff result at once and then lays out three
 * listings (unified, left and right) in the background before its panes get sources. Most tests
 * call setResult, wait with waitForLayout until isPreparing turns false, and only then read the
 * panes, because a pane's source stays null while the layout runs. checkPanes is the main oracle.
 * It rebuilds the unified and side-by-side documents from the same TextDiffResult and compares
 * each pane with them: its text, the type of each line, the widest line, and its marks rewritten
 * into the selection plan's text form. Other tests cover the 5000-selection bound, scroll syncing,
 * clearing, stale layouts and failed allocations.
 */
#include "editorstate.h"
#include "textdiffdocuments.h"
#include "textdiffpanes.h"
#include "textdiffview.h"

#include "textdiff.h"
#include "textdifftext.h"

#include "failingallocations.h"
#include "lineedits.h"

#include <QComboBox>
#include <QLabel>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace {

// Same order as the documents array in checkPanes: the unified listing, then side A, then side B.
const char *const paneNames[] = { "unifiedEdit", "leftEdit", "rightEdit" };
// The summary shown while isPreparing is true; identicalResult compares against it right after
// setResult.
const QString layingOut = QStringLiteral("<i>Сравнение раскладывается…</i>");

DiffPane *pane(const TextDiffView &view, const char *name)
{
    // Looks the pane up by object name among all of the view's descendants.
    return view.findChild<DiffPane *>(QString::fromLatin1(name));
}

const TextDiffPaneSource *source(const TextDiffView &view, const char *name)
{
    // dynamic_cast gives null when the pane has no source yet, as during a layout, or when its
    // source is another type; checkPanes reports either case through QVERIFY2.
    return dynamic_cast<const TextDiffPaneSource *>(pane(view, name)->source());
}

QString summary(const TextDiffView &view)
{
    // The label holds rich text, so the tests compare escaped HTML and not plain text.
    return view.findChild<QLabel *>(QStringLiteral("summaryLabel"))->text();
}

TextDiffRow changedRow(
    int line, const QString &a, const QString &b, const TextDiffSpans &spansA, const TextDiffSpans &spansB)
{
    // Uses one line number for both sides, which is all the synthetic results need.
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

// changedRows changed rows of 2 × spansPerLine characters whose every other character is a span.
TextDiffResult spannedResult(int changedRows, int spansPerLine)
{
    TextDiffResult result;
    // For example, spansPerLine 3 gives the text "aaaaaa" and the spans {0,1}, {2,3} and {4,5} on
    // both sides of every row.
    const QString text = QString(2 * spansPerLine, QLatin1Char('a'));
    TextDiffSpans spans;
    for (int k = 0; k < spansPerLine; ++k)
        spans.append({ 2 * k, 2 * k + 1 });
    for (int k = 0; k < changedRows; ++k)
        result.rows << changedRow(k + 1, text, text, spans, spans);
    // The summary reads the counters and not the rows, so they are set to match the rows by hand.
    result.changed = changedRows;
    return result;
}

// A seeded text and a copy with scattered replaced, inserted and removed lines: rows of every kind.
QPair<QString, QString> editedPair(int lines, int edits, quint32 seed)
{
    // A fixed seed makes each generated data row the same on every run.
    QRandomGenerator rng(seed);
    QStringList a;
    for (int k = 0; k < lines; ++k)
        a << QStringLiteral("  <v id=\"%1\" x=\"%2\"/>\r").arg(k).arg(rng.bounded(1000));
    QStringList b = a;
    for (int e = 0; e < edits; ++e) {
        // Draws the position from B's current size, which grows or shrinks as earlier edits insert
        // or remove lines.
        const int where = int(rng.bounded(int(b.size())));
        const int kind = int(rng.bounded(3));
        editLine(b, where, kind, QStringLiteral("  <v id=\"%1\" x=\"%2\"/>").arg(where).arg(rng.bounded(1000)));
    }
    return { a.join(QLatin1Char('\n')), b.join(QLatin1Char('\n')) };
}

// The Part's colours, kept here so that a wrong colour in the view shows.
QString expectedColour(int type)
{
    // ChangedA and ChangedB share one colour, and any other type falls back to the grey default.
    switch (type) {
    case DiffLineType::Removed:
        return QStringLiteral("#ffcdd2");
    case DiffLineType::Added:
        return QStringLiteral("#c8e6c9");
    case DiffLineType::ChangedA:
    case DiffLineType::ChangedB:
        return QStringLiteral("#fff9c4");
    default:
        return QStringLiteral("#f2f2f2");
    }
}

// The reference plan as text: document range, line type, colour and weight of each selection.
QStringList planText(const QList<DiffSelection> &plan)
{
    // Each entry reads like "10-20 type T #colour", with " bold" appended for a span; span
    // selections always get #ffe082 and bold, whatever their line's type.
    QStringList out;
    for (const DiffSelection &s : plan)
        out << QStringLiteral("%1-%2 type %3 %4%5")
                   .arg(s.start)
                   .arg(s.end)
                   .arg(s.type)
                   .arg(s.span ? QStringLiteral("#ffe082") : expectedColour(s.type))
                   .arg(s.span ? QStringLiteral(" bold") : QString());
    return out;
}

// The pane's marks moved to document positions and listed as the plan lists them: every line mark,
// then every span mark.
QStringList marksAsPlan(const TextDiffPaneSource &source)
{
    // Bold marks count as spans and the others as line marks, so the two lists can be joined in
    // the plan's order.
    QStringList lines, spans;
    // Tracks the document offset of the current line; for example, after the lines "ab" and "cde",
    // a mark 1-2 on the second line becomes 4-5.
    qsizetype start = 0;
    QList<DiffPaneMark> marks;
    for (qsizetype line = 0; line < source.lineCount(); ++line) {
        // lineMarks appends to the list (selectionBound relies on this), so the list is cleared
        // for each line.
        marks.clear();
        source.lineMarks(line, marks);
        for (const DiffPaneMark &m : marks)
            (m.bold ? spans : lines) << QStringLiteral("%1-%2 type %3 %4%5")
                                            .arg(start + m.start)
                                            .arg(start + m.end)
                                            .arg(source.lineType(line))
                                            .arg(m.background.name(), m.bold ? QStringLiteral(" bold") : QString());
        // The +1 accounts for the newline that ends each line of the document.
        start += source.lineText(line).size() + 1;
    }
    return lines + spans;
}

void waitForLayout(const TextDiffView &view)
{
    // QTRY spins the event loop, which lets the finished layout be delivered; 20 seconds leaves
    // room for the largest generated data.
    QTRY_VERIFY_WITH_TIMEOUT(!view.isPreparing(), 20000);
}

// Each pane equals the document the reference builds for it: text, line types and selections.
void checkPanes(const TextDiffView &view, const TextDiffResult &result)
{
    // The reference documents are built from the same result as the view's layout, so any
    // difference comes from the panes.
    const auto sides = buildSideBySideDocuments(result);
    const DiffDocument documents[] = { buildUnifiedDocument(result), sides.first, sides.second };
    for (int k = 0; k < 3; ++k) {
        const TextDiffPaneSource *s = source(view, paneNames[k]);
        QVERIFY2(s, paneNames[k]);
        QCOMPARE(paneText(s), documents[k].text);
        QList<int> types, expectedTypes;
        // One line type per pane line, compared with one format per document line in order.
        for (qsizetype line = 0; line < s->lineCount(); ++line)
            types << s->lineType(line);
        for (const DiffLineFormat &format : documents[k].formats)
            expectedTypes << format.type;
        QCOMPARE(types, expectedTypes);
        QCOMPARE(marksAsPlan(*s), planText(diffSelectionPlan(documents[k].formats)));
        int widest = 0;
        // The document text ends in a newline, so the split yields a trailing empty string, which
        // adds nothing to the width.
        for (const QString &line : documents[k].text.split(QLatin1Char('\n')))
            widest = std::max(widest, int(line.size()));
        QCOMPARE(s->widestLine(), widest);
    }
}

} // namespace

// A Qt Test suite: each private slot is one test, and each _data slot supplies the rows of the
// test with the same name.
class TestTextDiffView : public QObject
{
    Q_OBJECT

private slots:
    void lineNumbers_data();
    void lineNumbers();
    void documents();
    void panesEqualTheDocuments_data();
    void panesEqualTheDocuments();
    void identicalResult();
    void onlyAddedRows();
    void selectionBound_data();
    void selectionBound();
    void scrollSync();
    void clearKeepsMode();
    void laterResultsStartFresh();
    void staleLayoutsAreDropped();
    void failedLayoutShowsTheReason();
};

void TestTextDiffView::lineNumbers_data()
{
    // Numbers are right-aligned in six columns, and -1 stands for a missing line and gives six
    // spaces; a seven-digit number is kept whole and is wider than six columns.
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
    // The first line, "            1 │ +y\n", is 12 spaces, "1", " │ ", "+y" and a newline, 19
    // code units in all. So the second format starts at 19 and spans its own 19 units, newline
    // included.
    const DiffDocument unified = buildUnifiedDocument(result);
    QCOMPARE(unified.text,
        QStringLiteral("            1 │ +y\n"
                       "     1      2 │  x\n"
                       "     2        │ −y\n"));
    QCOMPARE(unified.formats.size(), 3);
    QCOMPARE(unified.formats.at(1).start, 19);
    QCOMPARE(unified.formats.at(1).length, 19);
    const auto sides = buildSideBySideDocuments(result);
    // Each side pads the row missing on that side with an empty gutter line, so both sides keep
    // the same number of lines as the unified listing.
    QCOMPARE(sides.first.text, QStringLiteral("       │ \n     1 │ x\n     2 │ y\n"));
    QCOMPARE(sides.second.text, QStringLiteral("     1 │ y\n     2 │ x\n       │ \n"));

    TextDiffResult big;
    TextDiffRow row;
    row.textA = row.textB = QStringLiteral("x");
    row.lineA = 1234567;
    row.lineB = 2;
    big.rows << row;
    // The seven-digit number pushes the rest of the line right instead of being cut.
    QCOMPARE(buildUnifiedDocument(big).text, QStringLiteral("1234567      2 │  x\n"));
}

void TestTextDiffView::panesEqualTheDocuments_data()
{
    QTest::addColumn<TextDiffResult>("result");
    const auto diff = [](const QString &a, const QString &b) { return computeTextDiff(a, b); };
    QTest::newRow("swapped lines") << diff(QStringLiteral("x\ny"), QStringLiteral("y\nx"));
    QTest::newRow("carriage returns") << diff(QStringLiteral("abc\r\nvalue 12\r\n"), QStringLiteral("abc\nvalue 13\n"));
    QTest::newRow("identical") << diff(QStringLiteral("same\ntext\n"), QStringLiteral("same\ntext\n"));
    QTest::newRow("only added") << diff(QStringLiteral("x"), QStringLiteral("x\ny\nz"));
    QTest::newRow("only removed") << diff(QStringLiteral("x\ny\nz"), QStringLiteral("z"));
    // Two empty texts check that an empty result still gives panes matching the empty reference
    // documents.
    QTest::newRow("two empty texts") << diff(QString(), QString());
    // A single long line that differs only in its middle character.
    QTest::newRow("lines of 401 code units")
        << diff(QString(200, QLatin1Char('a')) + QLatin1Char('b') + QString(200, QLatin1Char('a')),
               QString(200, QLatin1Char('a')) + QLatin1Char('c') + QString(200, QLatin1Char('a')));
    for (const quint32 seed : { 1u, 2u, 3u }) {
        const auto [a, b] = editedPair(400, 40, seed);
        QTest::newRow(qPrintable(QStringLiteral("generated pair %1").arg(seed))) << diff(a, b);
    }
    // Seven- and eight-digit numbers widen their gutters.
    TextDiffResult wide;
    // Rows: a equal, b to B changed, c equal, d added; the changed row's A number and the added
    // row's B number are then widened.
    const TextDiffResult narrow = diff(QStringLiteral("a\nb\nc"), QStringLiteral("a\nB\nc\nd"));
    for (TextDiffRow row : narrow.rows) {
        if (row.kind == TextDiffRowKind::Changed)
            row.lineA = 1234567;
        if (row.kind == TextDiffRowKind::Added)
            row.lineB = 99999999;
        wide.rows << row;
    }
    // The rows were edited by hand, so the counters are set to match: one changed, one added, two
    // equal.
    wide.changed = wide.added = 1;
    wide.equal = 2;
    QTest::newRow("numbers beyond six digits") << wide;
    const auto bytesDiff = [](const QByteArray &a, const QByteArray &b) {
        // The texts go through fromFileBytes, so decoding from file bytes is covered as well.
        return computeTextDiff(TextDiffText::fromFileBytes(a), TextDiffText::fromFileBytes(b));
    };
    QTest::newRow("file bytes beyond ASCII")
        << bytesDiff("\xEF\xBB\xBF\xD0\xBA\xD0\xBE\xD0\xB4\r\n\xF0\x9F\x98\x80 x\nsame\n\xEF\xBB\xBFmark",
               "\xD0\xBA\xD0\xBE\xD0\xB4\n\xF0\x9F\x98\x81 x\nsame\nmark\nnew \xD0\xB4");
    QTest::newRow("changed line wider on B")
        << diff(QStringLiteral("short\nsame"), QStringLiteral("short, but the changed line is wider\nsame"));
    QTest::newRow("file bytes read as Latin-1") << bytesDiff("caf\xe9\nx\n", "caf\xc3\xa9\ny\n");
    QStringList spanned, respanned;
    // 1500 lines, each changed inside, give computed spans beyond the selection bound that
    // selectionBound tests with synthetic rows.
    for (int k = 0; k < 1500; ++k) {
        spanned << QStringLiteral("%1 a b c d e f").arg(k);
        respanned << QStringLiteral("%1 a_b_c_d e f").arg(k);
    }
    QTest::newRow("computed spans beyond the bound")
        << diff(spanned.join(QLatin1Char('\n')), respanned.join(QLatin1Char('\n')));
    // The same three shapes as selectionBound, now checked against the full reference plan.
    QTest::newRow("spans reach the bound") << spannedResult(1000, 10);
    QTest::newRow("lines alone exceed the bound") << spannedResult(3000, 2);
    QTest::newRow("below the bound") << spannedResult(100, 3);
}

void TestTextDiffView::panesEqualTheDocuments()
{
    QFETCH(TextDiffResult, result);
    TextDiffView view;
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), result);
    waitForLayout(view);
    checkPanes(view, result);
}

void TestTextDiffView::identicalResult()
{
    TextDiffView view;
    const QString text = QStringLiteral("same\ntext\n");
    // The summary shows only the part after the last slash, HTML-escaped: a&lt;1&gt;.txt.
    view.setResult(QStringLiteral("/d/a<1>.txt"), QStringLiteral("b.txt"), computeTextDiff(text, text));
    // Stored at once, laid out later.
    QVERIFY(view.hasResult());
    QVERIFY(view.isPreparing());
    QCOMPARE(summary(view), layingOut);
    for (const char *name : paneNames)
        QCOMPARE(pane(view, name)->source(), nullptr);
    waitForLayout(view);
    QCOMPARE(summary(view),
        QStringLiteral("<b>A:</b> <code>a&lt;1&gt;.txt</code> &nbsp;|&nbsp; <b>B:</b> "
                       "<code>b.txt</code><br/><span style='color:#0a7d20;'><b>Файлы "
                       "идентичны.</b></span>"));
    for (const char *name : paneNames) {
        const TextDiffPaneSource *s = source(view, name);
        // The equal text yields three pane lines, and because nothing differs, no line gets any
        // mark.
        QCOMPARE(s->lineCount(), 3);
        QList<DiffPaneMark> marks;
        for (qsizetype line = 0; line < s->lineCount(); ++line)
            s->lineMarks(line, marks);
        QVERIFY(marks.isEmpty());
    }
}

void TestTextDiffView::onlyAddedRows()
{
    TextDiffView view;
    const QString a = QStringLiteral("x");
    const QString b = QStringLiteral("x\ny\nz");
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), computeTextDiff(a, b));
    waitForLayout(view);
    // Drops the file-name part before the first <br/> and checks only the counts line: two added,
    // one equal.
    QCOMPARE(summary(view).section(QStringLiteral("<br/>"), 1),
        QStringLiteral("Добавлено строк: <b style='color:#0a7d20;'>+2</b> · Удалено: <b "
                       "style='color:#c0392b;'>−0</b> · Изменено: <b style='color:#b8860b;'>~0</b> · Совпало: 1"));
    // Side A shows x and then two empty gutter lines standing in for the added y and z.
    QCOMPARE(paneText(source(view, "leftEdit")), QStringLiteral("     1 │ x\n       │ \n       │ \n"));
    QCOMPARE(source(view, "rightEdit")->lineCount(), source(view, "leftEdit")->lineCount());
}

void TestTextDiffView::selectionBound_data()
{
    QTest::addColumn<int>("changedRows");
    QTest::addColumn<int>("spansPerLine");
    QTest::addColumn<int>("selections"); // in the unified listing

    // 2000 line selections, then 10 spans per line: the list first exceeds 5000 after line 301.
    QTest::newRow("spans reach the bound") << 1000 << 10 << 2000 + 3010;
    // 6000 line selections already exceed it: only the first changed line gets its spans.
    QTest::newRow("lines alone exceed the bound") << 3000 << 2 << 6000 + 2;
    // 100 changed rows give 200 unified lines, each with a line mark, plus 200 × 3 span marks: 800
    // in all, under the bound, so every span is kept.
    QTest::newRow("below the bound") << 100 << 3 << 200 + 600;
}

void TestTextDiffView::selectionBound()
{
    QFETCH(int, changedRows);
    QFETCH(int, spansPerLine);
    QFETCH(int, selections);

    TextDiffView view;
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), spannedResult(changedRows, spansPerLine));
    waitForLayout(view);
    const TextDiffPaneSource *s = source(view, "unifiedEdit");
    QList<DiffPaneMark> marks;
    int lines = 0;
    // marks is never cleared, so it collects the marks of every line; a line counts when its call
    // added at least one mark.
    for (qsizetype line = 0; line < s->lineCount(); ++line) {
        const qsizetype before = marks.size();
        s->lineMarks(line, marks);
        lines += marks.size() > before ? 1 : 0;
    }
    QCOMPARE(marks.size(), selections);
    // Cutting span marks at the bound never removes a line's own colour mark.
    QCOMPARE(lines, 2 * changedRows); // every line keeps its colour
}

void TestTextDiffView::scrollSync()
{
    TextDiffView view;
    view.resize(900, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Mode 1 is chosen before the result arrives; the test then needs the left and right scroll
    // bars to have ranges over 40.
    view.findChild<QComboBox *>(QStringLiteral("modeCombo"))->setCurrentIndex(1);
    const QString text = numbered(300);
    // B has one extra line, so after padding both sides have the same number of lines and
    // therefore equal scroll maxima.
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), computeTextDiff(text, text + QStringLiteral("\nmore")));
    waitForLayout(view);
    QScrollBar *left = pane(view, "leftEdit")->verticalScrollBar();
    QScrollBar *right = pane(view, "rightEdit")->verticalScrollBar();
    QVERIFY(left->maximum() > 40);
    QCOMPARE(left->maximum(), right->maximum());
    left->setValue(37);
    QCOMPARE(right->value(), 37);

    // With unequal ranges the sync maps values in proportion: 38 of 100 gives 19 of 50, and 37
    // gives 18.5, which lands on 19. The left bar must stay at 37 and change only twice, so
    // mapping 19 back (to 38) must not move it.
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
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), computeTextDiff(QStringLiteral("1"), QStringLiteral("2")));
    waitForLayout(view);
    // Clearing drops the result and goes back to the initial prompt, but keeps both the combo's
    // mode and the stack's page.
    view.clear();
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(stack->currentIndex(), 1);
    QVERIFY(!view.hasResult());
    QVERIFY(!view.isPreparing());
    QCOMPARE(summary(view),
        QStringLiteral("<i>Выберите два файла и нажмите «Текстовый diff» (XML / TXT / любой текст).</i>"));
    for (const char *name : paneNames)
        QCOMPARE(pane(view, name)->source(), nullptr);
}

void TestTextDiffView::laterResultsStartFresh()
{
    // A first result with thousands of marks, scrolled and selected, then a small one (and then
    // nothing): each pane ends as a view's that never showed the first, and the first result is let go.
    const QString many = numbered(4000);
    QString other = many;
    other.replace(QLatin1Char('e'), QLatin1Char('E'));
    const QString small = numbered(12);
    const QString edited = QStringLiteral("inserted\n") + small + QStringLiteral("\nline 5");
    const TextDiffResult second = computeTextDiff(small, edited);

    // Each pass compares a reused view with a fresh one: once where the reused view next shows a
    // small result, and once where it is cleared.
    for (const bool clearing : { false, true }) {
        TextDiffView fresh;
        fresh.resize(700, 400);
        fresh.show();
        // When the reused view will be cleared, the fresh view gets no result at all.
        if (!clearing) {
            fresh.setResult(QStringLiteral("a"), QStringLiteral("b"), second);
            waitForLayout(fresh);
        }
        TextDiffView reused;
        reused.resize(700, 400);
        reused.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reused));
        TextDiffResult first = computeTextDiff(many, other);
        reused.setResult(QStringLiteral("a"), QStringLiteral("b"), first);
        waitForLayout(reused);
        // Shown, the listings share the rows (and the texts they refer to) instead of copying them.
        QVERIFY(!first.rows.isDetached());
        for (const char *name : paneNames) {
            // Scrolls and selects in each pane, which gives it state that the next result or clear
            // must reset.
            pane(reused, name)->centerOnLine(2000);
            pane(reused, name)->selectAll();
        }
        if (clearing)
            reused.clear();
        else
            reused.setResult(QStringLiteral("a"), QStringLiteral("b"), second);
        waitForLayout(reused);
        for (const char *name : paneNames)
            QCOMPARE(paneState(pane(reused, name)), paneState(pane(fresh, name)));
        QCOMPARE(summary(reused), summary(fresh));
        // QTRY because the view's background jobs may let go of the rows only after some
        // event-loop turns.
        QTRY_VERIFY(first.rows.isDetached()); // the view, its panes and its jobs hold nothing of it
    }
}

void TestTextDiffView::staleLayoutsAreDropped()
{
    // A large result whose layout takes long, then at once a small one or a clear: only the newest
    // shows, also once the large one's layout would have been ready.
    QString big = numbered(150000);
    QString bigEdited = big;
    bigEdited.replace(QStringLiteral("line 7"), QStringLiteral("LINE 7"));
    const TextDiffResult large = computeTextDiff(big, bigEdited);
    const TextDiffResult small = computeTextDiff(QStringLiteral("p\nq"), QStringLiteral("p\nr"));

    TextDiffView view;
    view.setResult(QStringLiteral("big-a"), QStringLiteral("big-b"), large);
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), small);
    waitForLayout(view);
    // Waits past the point where the large layout would have finished, so a late delivery of it
    // would show in the checks below.
    QTest::qWait(1500);
    checkPanes(view, small);
    QVERIFY(summary(view).startsWith(QStringLiteral("<b>A:</b> <code>a</code>")));

    // A clear issued straight after a large result also drops that result's layout.
    view.setResult(QStringLiteral("big-a"), QStringLiteral("big-b"), large);
    view.clear();
    QTest::qWait(1500);
    QVERIFY(!view.isPreparing());
    for (const char *name : paneNames)
        QCOMPARE(pane(view, name)->source(), nullptr);
    QVERIFY(summary(view).startsWith(QStringLiteral("<i>Выберите")));
}

void TestTextDiffView::failedLayoutShowsTheReason()
{
#if !FAILING_ALLOCATIONS_IN_MALLOC
    // Skipped where failing allocations cannot be injected; the rest of the test needs them.
    QSKIP("allocations cannot be made to fail here");
#endif
    // Memory runs out while the listings are laid out: the view says why, shows nothing else, and lays
    // out the next result as ever; the program goes on.
    const auto [a, b] = editedPair(20000, 6000, 35);
    const TextDiffResult large = computeTextDiff(a, b);
    const TextDiffResult small = computeTextDiff(QStringLiteral("p\nq"), QStringLiteral("p\nr"));
    TextDiffView view;
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), small);
    waitForLayout(view);
    {
        // Allocations are refused while `failing` lives; its scope ends before the checks, so
        // later code allocates normally.
        const FailingAllocations failing(64 * 1024);
        view.setResult(QStringLiteral("big-a"), QStringLiteral("big-b"), large);
        waitForLayout(view);
        // Confirms that allocations were really refused, so the message checked below is caused by
        // the failure.
        QVERIFY(failing.refused() > 0);
    }
    // The message includes the caught exception's text, and no pane gets a source.
    QCOMPARE(summary(view), QStringLiteral("<i>Не удалось разложить сравнение: std::bad_alloc</i>"));
    for (const char *name : paneNames)
        QCOMPARE(pane(view, name)->source(), nullptr);
    QVERIFY(view.hasResult()); // so the tab's clear button can take the message away

    // After the failure, the next result is laid out and matches its reference documents.
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), small);
    waitForLayout(view);
    checkPanes(view, small);
}

QTEST_MAIN(TestTextDiffView)
#include "tst_textdiffview.moc"
