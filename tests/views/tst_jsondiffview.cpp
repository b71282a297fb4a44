/*
 * Tests JsonDiffView by giving it two JSON objects and their computeJsonDiff result, then finding
 * its child widgets by object name: the summary label, the structure tree and the three DiffPanes
 * of the text page. The text page can still be preparing after setResult returns, so most tests
 * wait until isPreparing() turns false before they read the panes. Expected pane contents are
 * rebuilt with computeTextDiff over the indented JSON of both objects. The tests cover identical
 * inputs, row texts and colours, the entry cap, character-level marks, clearing, reuse after a
 * large comparison, superseded comparisons and a text page that runs out of memory.
 */
#include "editorstate.h"
#include "jsondiffview.h"
#include "textdiffdocuments.h"
#include "textdiffpanes.h"

#include "jsondiff.h"

#include "failingallocations.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace {

// findChild searches recursively, so this reads the summary of the whole view or of the text page
// alone, depending on the widget passed in.
QString summary(const QWidget &view)
{
    return view.findChild<QLabel *>(QStringLiteral("summaryLabel"))->text();
}

QTreeWidget *tree(const JsonDiffView &view)
{
    return view.findChild<QTreeWidget *>(QStringLiteral("structureTree"));
}

QWidget *textView(const JsonDiffView &view)
{
    return view.findChild<QWidget *>(QStringLiteral("textView"));
}

// The search starts at the text page, so a pane is only found there.
DiffPane *textPane(const JsonDiffView &view, const char *name)
{
    return textView(view)->findChild<DiffPane *>(QString::fromLatin1(name));
}

// The object names of the text page's panes; the tests loop over them so that every pane is
// checked.
const char *const paneNames[] = { "unifiedEdit", "leftEdit", "rightEdit" };

void waitForText(const JsonDiffView &view)
{
    // Runs the event loop and polls for up to 20 seconds, so that the text page's preparation can
    // finish.
    QTRY_VERIFY_WITH_TIMEOUT(!view.isPreparing(), 20000);
}

// Only the file names of these paths appear in the summary, for example "/data/a.xom" is shown as
// a.xom.
void show(JsonDiffView &view, const QJsonObject &ja, const QJsonObject &jb)
{
    view.setResult(QStringLiteral("/data/a.xom"), QStringLiteral("/data/b.xom"), ja, jb, computeJsonDiff(ja, jb));
    waitForText(view);
}

// The tests expect the text page to compare this indented form of each object, so they build
// expected pane texts from it.
QString indented(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

} // namespace

class TestJsonDiffView : public QObject
{
    Q_OBJECT

private slots:
    void identicalResult();
    void rowsTextsAndColours();
    void fullResultFillsTheTree();
    void oneNumberDifference();
    void clearKeepsThePage();
    void laterResultsStartFresh();
    void staleTextPagesAreDropped();
    void failedTextPageShowsTheReason();
};

void TestJsonDiffView::identicalResult()
{
    JsonDiffView view;
    // The same object on both sides yields no entries: the tree is empty and both summaries report
    // identity.
    const QJsonObject same { { QStringLiteral("file"), QStringLiteral("a.xom") }, { QStringLiteral("size"), 10 } };
    show(view, same, same);
    QCOMPARE(summary(view),
        QStringLiteral("<b>A:</b> <code>a.xom</code> &nbsp;|&nbsp; <b>B:</b> <code>b.xom</code><br/>"
                       "<span style='color:#0a7d20;'><b>JSON структурно идентичны.</b></span>"));
    QCOMPARE(tree(view)->topLevelItemCount(), 0);
    QVERIFY(summary(*textView(view)).contains(QStringLiteral("Файлы идентичны.")));
    QVERIFY(view.hasResult());
}

void TestJsonDiffView::rowsTextsAndColours()
{
    JsonDiffView view;
    // Against jb, "gone" is removed, list gains an empty object at index 1 and n goes from 1048576
    // to 2: one entry of each kind.
    const QJsonObject ja { { QStringLiteral("gone"), 1 }, { QStringLiteral("list"), QJsonArray { 1 } },
        { QStringLiteral("n"), 1048576 } };
    const QJsonObject jb { { QStringLiteral("list"), QJsonArray { 1, QJsonObject() } }, { QStringLiteral("n"), 2 } };
    show(view, ja, jb);
    // Section 1 skips the line with the file names.
    QCOMPARE(summary(view).section(QStringLiteral("<br/>"), 1),
        QStringLiteral("Добавлено: <b style='color:#0a7d20;'>1</b> · Удалено: <b style='color:#c0392b;'>1</b> · "
                       "Изменено: <b style='color:#b8860b;'>1</b>"));
    QTreeWidget *t = tree(view);
    QCOMPARE(t->topLevelItemCount(), 3);
    const TextDiffResult lines = computeTextDiff(indented(ja), indented(jb));
    QCOMPARE(paneText(textPane(view, "unifiedEdit")->source()), buildUnifiedDocument(lines).text);
    QCOMPARE(paneText(textPane(view, "rightEdit")->source()), buildSideBySideDocuments(lines).second.text);
    QStringList rows;
    // Each row is joined as kind, path, A value, B value, path tooltip, background of column 3 and
    // text colour of column 0.
    for (int k = 0; k < 3; ++k) {
        const QTreeWidgetItem *item = t->topLevelItem(k);
        rows << QStringList { item->text(0), item->text(1), item->text(2), item->text(3), item->toolTip(1),
            item->background(3).color().name().toUpper(), item->foreground(0).color().name().toUpper() }
                    .join(QLatin1Char('|'));
    }
    // A missing side shows "—", an object shows "(...)", and 1048576 is printed with six
    // significant digits as 1.04858e+06.
    QCOMPARE(rows,
        QStringList({ "removed|$.gone|1|—|$.gone|#FFE0E0|#C0392B", "added|$.list[1]|—|(...)|$.list[1]|#DFFFDF|#0A7D20",
            "changed|$.n|1.04858e+06|2|$.n|#FFF7DD|#B8860B" }));
}

void TestJsonDiffView::fullResultFillsTheTree()
{
    QJsonArray a, b;
    // Since b[k] is k+1, all 6000 positions differ, more than the diff keeps.
    for (int k = 0; k < 6000; ++k) {
        a.append(k);
        b.append(k + 1);
    }
    const QJsonObject ja { { QStringLiteral("v"), a } };
    const QJsonObject jb { { QStringLiteral("v"), b } };
    const JsonDiffResult result = computeJsonDiff(ja, jb);
    QCOMPARE(result.entries.size(), kMaxJsonDiffEntries);
    JsonDiffView view;
    // There is no wait here: the tree is already filled when setResult returns.
    view.setResult(QStringLiteral("a"), QStringLiteral("b"), ja, jb, result);
    QCOMPARE(tree(view)->topLevelItemCount(), kMaxJsonDiffEntries);
    // The row at index 4999 naming $.v[4999] shows that rows keep array order.
    QCOMPARE(tree(view)->topLevelItem(4999)->text(1), QStringLiteral("$.v[4999]"));
}

void TestJsonDiffView::oneNumberDifference()
{
    JsonDiffView view;
    // Only size differs. 123 and 187 share the leading 1, so the bold spans are "23" and "87".
    const QJsonObject ja { { QStringLiteral("name"), QStringLiteral("x") }, { QStringLiteral("size"), 123 } };
    const QJsonObject jb { { QStringLiteral("name"), QStringLiteral("x") }, { QStringLiteral("size"), 187 } };
    show(view, ja, jb);
    QCOMPARE(tree(view)->topLevelItemCount(), 1);
    QCOMPARE(tree(view)->topLevelItem(0)->text(0), QStringLiteral("changed"));

    const DiffPaneSource *unified = textPane(view, "unifiedEdit")->source();
    QStringList coloured, spans;
    QList<DiffPaneMark> marks;
    // Non-bold marks colour a whole changed line, and bold marks pick out the differing characters
    // inside it.
    for (qsizetype line = 0; line < unified->lineCount(); ++line) {
        marks.clear();
        unified->lineMarks(line, marks);
        for (const DiffPaneMark &m : marks)
            (m.bold ? spans : coloured) << unified->lineText(line).mid(m.start, m.end - m.start);
    }
    QCOMPARE(coloured, QStringList({ "     3        │ −    \"size\": 123", "            3 │ +    \"size\": 187" }));
    QCOMPARE(spans, QStringList({ "23", "87" }));
    QVERIFY(summary(*textView(view)).contains(QStringLiteral("~1</b>")));
}

void TestJsonDiffView::clearKeepsThePage()
{
    JsonDiffView view;
    auto *tabs = view.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Структура"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Текст (unified / side-by-side)"));
    show(view, QJsonObject { { QStringLiteral("a"), 1 } }, QJsonObject { { QStringLiteral("a"), 2 } });
    // Switches to the text tab, so the check can show that clear keeps it selected.
    tabs->setCurrentIndex(1);
    view.clear();
    QCOMPARE(tabs->currentIndex(), 1);
    QVERIFY(!view.hasResult());
    QCOMPARE(tree(view)->topLevelItemCount(), 0);
    QCOMPARE(summary(view), QStringLiteral("<i>Выберите два JSON-файла и нажмите «Структурный diff».</i>"));
    for (const char *name : paneNames)
        QCOMPARE(textPane(view, name)->source(), nullptr);
}

void TestJsonDiffView::laterResultsStartFresh()
{
    // A first comparison whose text page marks thousands of lines, then a small one (and then nothing):
    // the text page's panes end as a fresh view's.
    QJsonArray manyA, manyB;
    for (int k = 0; k < 3000; ++k) {
        manyA.append(k);
        manyB.append(k + 1000000);
    }
    const QJsonObject smallA { { QStringLiteral("a"), 1 }, { QStringLiteral("b"), 2 } };
    const QJsonObject smallB { { QStringLiteral("a"), 1 }, { QStringLiteral("b"), 3 } };

    // In one pass the reused view ends with the small comparison and is compared with a fresh view
    // given only that comparison. In the other pass it is cleared and compared with a fresh view
    // that never had a result.
    for (const bool clearing : { false, true }) {
        JsonDiffView fresh;
        if (!clearing)
            show(fresh, smallA, smallB);
        JsonDiffView reused;
        const QJsonObject bigA { { QStringLiteral("v"), manyA } }, bigB { { QStringLiteral("v"), manyB } };
        show(reused, bigA, bigB);
        for (const char *name : paneNames) {
            // Each of the 3000 numbers changes, so every pane holds at least 3000 lines. selectAll
            // leaves a selection that must not outlive the next result.
            QVERIFY(textPane(reused, name)->source()->lineCount() >= 3000);
            textPane(reused, name)->selectAll();
        }
        if (clearing)
            reused.clear();
        else
            show(reused, smallA, smallB);
        waitForText(reused);
        for (const char *name : paneNames)
            QCOMPARE(paneState(textPane(reused, name)), paneState(textPane(fresh, name)));
        QCOMPARE(summary(*textView(reused)), summary(*textView(fresh)));
        QCOMPARE(tree(reused)->topLevelItemCount(), tree(fresh)->topLevelItemCount());
    }
}

void TestJsonDiffView::staleTextPagesAreDropped()
{
    // A large comparison whose text page takes long, then at once a small one or a clear: only the
    // newest shows, also once the large one's text would have been ready.
    QJsonArray manyA, manyB;
    // Only index 7 differs, so the structure has one entry while the text page covers 60000 lines.
    for (int k = 0; k < 60000; ++k) {
        manyA.append(k);
        manyB.append(k == 7 ? -7 : k);
    }
    const QJsonObject bigA { { QStringLiteral("v"), manyA } }, bigB { { QStringLiteral("v"), manyB } };
    const QJsonObject smallA { { QStringLiteral("n"), 1 } }, smallB { { QStringLiteral("n"), 2 } };

    JsonDiffView view;
    // This is not awaited: the small comparison replaces the large one while its text page is
    // still being prepared.
    view.setResult(QStringLiteral("big-a"), QStringLiteral("big-b"), bigA, bigB, computeJsonDiff(bigA, bigB));
    show(view, smallA, smallB);
    // Gives the replaced preparation time to finish; its result must not take over the panes.
    QTest::qWait(1500);
    QCOMPARE(paneText(textPane(view, "unifiedEdit")->source()),
        buildUnifiedDocument(computeTextDiff(indented(smallA), indented(smallB))).text);
    // The summary names a.xom from show(), not big-a.
    QVERIFY(summary(*textView(view)).startsWith(QStringLiteral("<b>A:</b> <code>a.xom</code>")));

    view.setResult(QStringLiteral("big-a"), QStringLiteral("big-b"), bigA, bigB, computeJsonDiff(bigA, bigB));
    // A clear right after a large setResult must leave the panes empty and the summary at its
    // prompt.
    view.clear();
    QTest::qWait(1500);
    QVERIFY(!view.isPreparing());
    for (const char *name : paneNames)
        QCOMPARE(textPane(view, name)->source(), nullptr);
    QVERIFY(summary(*textView(view)).startsWith(QStringLiteral("<i>Выберите")));
}

void TestJsonDiffView::failedTextPageShowsTheReason()
{
#if !FAILING_ALLOCATIONS_IN_MALLOC
    QSKIP("allocations cannot be made to fail here");
#endif
    // Memory runs out while the text page is made: the structure is shown, the text page says why, and
    // the next comparison shows both pages as ever.
    QJsonArray manyA, manyB;
    // k % 100 == 0 gives -k, so indices 100, 200 … 19900 differ and index 0 stays 0.
    for (int k = 0; k < 20000; ++k) {
        manyA.append(k);
        manyB.append(k % 100 == 0 ? -k : k);
    }
    const QJsonObject bigA { { QStringLiteral("v"), manyA } }, bigB { { QStringLiteral("v"), manyB } };
    const QJsonObject smallA { { QStringLiteral("n"), 1 } }, smallB { { QStringLiteral("n"), 2 } };
    // Computed before the failing scope, so the structure result is built with normal allocation.
    const JsonDiffResult big = computeJsonDiff(bigA, bigB);
    JsonDiffView view;
    {
        const FailingAllocations failing(64 * 1024);
        view.setResult(QStringLiteral("big-a"), QStringLiteral("big-b"), bigA, bigB, big);
        waitForText(view);
        // Makes sure that at least one allocation was in fact refused while the text page was
        // prepared.
        QVERIFY(failing.refused() > 0);
    }
    // The structure page still lists every entry even though the text page failed.
    QCOMPARE(tree(view)->topLevelItemCount(), big.entries.size());
    QCOMPARE(summary(*textView(view)), QStringLiteral("<i>Не удалось разложить сравнение: std::bad_alloc</i>"));
    for (const char *name : paneNames)
        QCOMPARE(textPane(view, name)->source(), nullptr);

    // The failing scope has ended, so this comparison fills the text page normally.
    show(view, smallA, smallB);
    QCOMPARE(paneText(textPane(view, "unifiedEdit")->source()),
        buildUnifiedDocument(computeTextDiff(indented(smallA), indented(smallB))).text);
}

QTEST_MAIN(TestJsonDiffView)
#include "tst_jsondiffview.moc"
