// The inspector's painted tree against a plain walk of the model: the rows it shows top to bottom,
// the row numbers it gives back, its scroll bar, and where the keyboard and the thumb land, after
// opens and closes, "Развернуть всё", "Свернуть всё", a search on and off and a byte click.

#include "inspectortreeview.h"

#include "hexviewerwidget.h"
#include "inspectorfilerows.h"
#include "inspectormodel.h"
#include "inspectorpresentation.h"
#include "fetchedrows.h"
#include "schemapayloads.h"
#include "testfiles.h"
#include "xominspectorwidget.h"
#include "xomschema.h"

#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

struct Page
{
    QTemporaryDir dir;
    XomInspectorWidget widget;
    InspectorTreeView *tree = nullptr;
    QByteArray bytes;
};

std::unique_ptr<Page> open(int containers, quint32 seed = 21)
{
    auto page = std::make_unique<Page>();
    page->bytes = schemaLaidOutFile(builtInSchema(), seed, containers, 30, 70).build();
    const QString path = page->dir.filePath(QStringLiteral("file.xom"));
    writeBytes(path, page->bytes);
    page->widget.schemaPath = QStringLiteral(":/XOMSCHM.dat");
    page->widget.resize(1000, 700);
    page->widget.show();
    page->widget.loadFile(path);
    page->tree = page->widget.findChild<InspectorTreeView *>(QStringLiteral("tree"));
    return page;
}

// The keys a tree shows, by a walk of the model: a row is shown when every ancestor is open.
void walk(const InspectorTreeView *tree, const QModelIndex &parent, std::vector<uint32_t> &keys)
{
    const QAbstractItemModel *m = tree->model();
    for (int r = 0; r < fetchedRowCount(m, parent); ++r) {
        const QModelIndex child = m->index(r, 0, parent);
        keys.push_back(uint32_t(child.internalId()));
        if (tree->isExpanded(child))
            walk(tree, child, keys);
    }
}

std::vector<uint32_t> shownByWalk(InspectorTreeView *tree)
{
    std::vector<uint32_t> keys;
    walk(tree, QModelIndex(), keys);
    // The walk parsed open containers the view has not painted yet; the view takes them in as a
    // paint would.
    tree->rowsParsed();
    return keys;
}

QString nameOf(InspectorTreeView *tree, uint32_t key)
{
    return tree->model()->indexOfKey(key).data().toString();
}

// Every row of the walk where the index puts it, and back; the scroll bar spans the rows shown.
void compareWithWalk(InspectorTreeView *tree, const QString &step)
{
    const std::vector<uint32_t> walked = shownByWalk(tree);
    InspectorTreeIndex &index = tree->rows();
    QVERIFY2(index.rowCount() == walked.size(),
        qPrintable(
            QStringLiteral("%1: %2 rows shown, the walk has %3").arg(step).arg(index.rowCount()).arg(walked.size())));
    for (uint32_t r = 0; r < walked.size(); ++r) {
        if (index.keyAt(r) != walked[r] || index.rowOfKey(walked[r]) != r)
            QFAIL(qPrintable(QStringLiteral("%1: row %2 is '%3', the walk has '%4' (given back as %5)")
                                 .arg(step)
                                 .arg(r)
                                 .arg(nameOf(tree, index.keyAt(r)), nameOf(tree, walked[r]))
                                 .arg(index.rowOfKey(walked[r]))));
        if (r + 1 < walked.size() && index.nextKey(walked[r]) != walked[r + 1])
            QFAIL(qPrintable(QStringLiteral("%1: the row below %2 is not the walk's").arg(step).arg(r)));
    }
    QCOMPARE(index.keyAt(uint32_t(walked.size())), InspectorTreeIndex::none);
    const QScrollBar *bar = tree->verticalScrollBar();
    QCOMPARE(bar->maximum() + bar->pageStep(), std::max<int>(int(walked.size()), bar->pageStep()));
    QCOMPARE(uint32_t(bar->value()), tree->firstShownRow());
}

// Below the file's row, a section and a container: a row inside a container.
bool insideContainer(const InspectorPresentation &keys, uint32_t key)
{
    int depth = 0;
    for (uint32_t p = keys.parentOfKey(key); p != InspectorTreeIndex::none; p = keys.parentOfKey(p))
        ++depth;
    return depth >= 3;
}

// Opens or closes `count` rows with children, chosen among the rows shown (among those inside a container only,
// when asked); how many it found.
int toggleRandomly(InspectorTreeView *tree, quint32 seed, int count, bool inside = false)
{
    QRandomGenerator rng(seed);
    InspectorModel *m = tree->model();
    int done = 0;
    for (int tries = 0; done < count && tries < 100 * count; ++tries) {
        const uint32_t key = tree->rows().keyAt(rng.bounded(tree->rows().rowCount()));
        if (!m->presentation().keyHasChildren(key) || (inside && !insideContainer(m->presentation(), key)))
            continue;
        const QModelIndex at = m->indexOfKey(key);
        if (tree->isExpanded(at))
            tree->collapse(at);
        else
            tree->expand(at);
        ++done;
    }
    return done;
}

// The counts of the rows below each container of the file shown, as the counting threads give them.
std::vector<uint32_t> rowCountsOf(const InspectorFileRows &rows)
{
    std::vector<uint32_t> counts;
    for (uint32_t i = 1; i <= rows.containerOffsets().size(); ++i)
        counts.push_back(rows.rowsBelowContainer(rows.rowOfContainer(i)));
    return counts;
}

void setSearch(Page &page, const QString &text)
{
    page.widget.findChild<QLineEdit *>(QStringLiteral("searchEdit"))->setText(text);
    QTRY_VERIFY_WITH_TIMEOUT(!page.widget.isSearching(), 20000);
}

void press(Page &page, const char *button)
{
    QTest::mouseClick(page.widget.findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
}

} // namespace

class TestInspectorTreeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    void shownRowsMatchWalk_data();
    void shownRowsMatchWalk();
    void keysLandOnWalk();
    void thumbLandsOnWalk();
    void everyContainerFromTheOpen();
    void expandAllCountsRowsNotParsed();
    void countsComingLateBelongToNone_data();
    void countsComingLateBelongToNone();
};

void TestInspectorTreeView::shownRowsMatchWalk_data()
{
    QTest::addColumn<QStringList>("steps");

    QTest::newRow("fresh open") << QStringList {};
    QTest::newRow("opens and closes") << QStringList { "toggle 1", "toggle 2", "toggle 3" };
    QTest::newRow("expand all") << QStringList { "expand" };
    QTest::newRow("expand all, then closes and opens") << QStringList { "expand", "toggle 4", "toggle 5" };
    QTest::newRow("collapse all after opens") << QStringList { "toggle 6", "collapse", "toggle 7" };
    QTest::newRow("search on and off") << QStringList { "toggle 8", "search na", "toggle 9", "search " };
    QTest::newRow("search after expand all, then off")
        << QStringList { "expand", "search xd", "search xdata", "search ", "toggle 10" };
    // The containers' counts are kept while a search shows none of them.
    QTest::newRow("a search showing nothing, then off")
        << QStringList { "toggle 19", "search na", "search qqzzqq", "search ", "toggle 20" };
    QTest::newRow("a search showing no container, then off")
        << QStringList { "expand", "search na", "search moik", "toggle 21", "search ", "toggle 22" };
    // A search shows collections inside containers; a container's height follows what is closed inside it.
    QTest::newRow("rows inside containers opened and closed during a search")
        << QStringList { "search na", "inner 23", "inner 24", "search ", "toggle 25" };
    QTest::newRow("rows inside containers closed during a search after expand all")
        << QStringList { "expand", "search x", "inner 26", "search na", "inner 27", "search " };
    QTest::newRow("byte click deep in the file") << QStringList { "byte 40", "toggle 11", "byte 300" };
    QTest::newRow("byte click while searching") << QStringList { "search name", "byte 60", "search " };
    QTest::newRow("a subtree opened by *") << QStringList { "star 200", "toggle 12" };
    QTest::newRow("idle parse after expand all") << QStringList { "expand", "idle" };
    // The rows below each container counted on threads, arriving after the steps before "counted".
    QTest::newRow("counts after expand all")
        << QStringList { "threads", "expand", "uncounted", "counted", "toggle 13" };
    QTest::newRow("counts after expand all and closes")
        << QStringList { "threads", "expand", "toggle 14", "uncounted", "counted", "toggle 15", "collapse", "expand" };
    QTest::newRow("counts while closed, then expand all")
        << QStringList { "threads", "toggle 16", "uncounted", "counted", "expand" };
    QTest::newRow("counts while searching")
        << QStringList { "threads", "expand", "toggle 17", "search na", "counted", "search " };
    QTest::newRow("counts after the idle parse began")
        << QStringList { "threads", "expand", "byte 300", "slices 5", "uncounted", "counted", "idle" };
    QTest::newRow("counts after containers closed unparsed")
        << QStringList { "threads", "expand+close 30", "uncounted", "counted", "toggle 18" };
    QTest::newRow("closed containers parsed, then counts")
        << QStringList { "threads", "expand+close 30", "slices 5", "uncounted", "counted", "idle" };
    QTest::newRow("idle parse while closed, then expand all and counts")
        << QStringList { "threads", "slices 5", "expand", "uncounted", "counted" };
}

void TestInspectorTreeView::shownRowsMatchWalk()
{
    QFETCH(QStringList, steps);
    // Containers parsed only when asked for: the idle parse waits for a step that lets it run.
    auto page = open(400);
    InspectorTreeView *tree = page->tree;
    compareWithWalk(tree, QStringLiteral("open"));
    for (const QString &step : steps) {
        const QString what = step.section(QLatin1Char(' '), 0, 0);
        const QString arg = step.section(QLatin1Char(' '), 1);
        if (what == QLatin1String("toggle")) {
            toggleRandomly(tree, arg.toUInt(), 25);
        } else if (what == QLatin1String("inner")) {
            QCOMPARE(toggleRandomly(tree, arg.toUInt(), 10, true), 10);
        } else if (what == QLatin1String("expand")) {
            press(*page, "expandAllButton");
        } else if (what == QLatin1String("expand+close")) {
            // "Развернуть всё", then every seventh container closed before anything parses it.
            press(*page, "expandAllButton");
            InspectorModel *m = tree->model();
            const QModelIndex containers = m->index(2, 0, m->index(0, 0));
            for (int i = 0; i < arg.toInt(); ++i)
                tree->collapse(m->index(7 * i, 0, containers));
        } else if (what == QLatin1String("collapse")) {
            press(*page, "collapseAllButton");
        } else if (what == QLatin1String("search")) {
            setSearch(*page, arg);
        } else if (what == QLatin1String("byte")) {
            emit page->widget.findChild<HexViewerWidget *>()->offsetClicked(uint64_t(page->bytes.size() - arg.toInt()));
        } else if (what == QLatin1String("star")) {
            tree->setFocus();
            tree->setCurrentIndex(tree->model()->indexOfKey(tree->rows().keyAt(arg.toUInt())));
            QTest::keyClick(tree, Qt::Key_Asterisk);
        } else if (what == QLatin1String("idle")) {
            QTRY_VERIFY_WITH_TIMEOUT(!tree->model()->fileRows().hasDeferredRows(), 20000);
        } else if (what == QLatin1String("slices")) {
            // A few slices of the idle parse, the counts not taken yet.
            for (int slice = 0; slice < arg.toInt() && !tree->model()->fileRows().rowsCounted(); ++slice)
                tree->model()->fileRows().fillRowsFor(1, 8), tree->rowsParsed();
        } else if (what == QLatin1String("threads")) {
            // The file again, its rows counted on threads and the sums they make added up on another.
            page->widget.setSliceLimit(8);
            page->widget.loadFile(page->dir.filePath(QStringLiteral("file.xom")));
            QVERIFY(!tree->model()->fileRows().rowsCounted());
        } else if (what == QLatin1String("uncounted")) {
            QVERIFY(!tree->model()->fileRows().rowsCounted());
        } else if (what == QLatin1String("counted")) {
            QTRY_VERIFY_WITH_TIMEOUT(tree->model()->fileRows().rowsCounted(), 20000);
        }
        compareWithWalk(tree, step);
        if (QTest::currentTestFailed())
            return;
    }
}

// Up, Down, PageUp, PageDown, Home, End, Left and Right move the current row to the row a walk
// says, and the current row stands whole in view.
void TestInspectorTreeView::keysLandOnWalk()
{
    auto page = open(300);
    InspectorTreeView *tree = page->tree;
    press(*page, "expandAllButton");
    tree->setFocus();
    std::vector<uint32_t> walked = shownByWalk(tree);
    const auto rows = int(walked.size());
    const int pageRows = tree->pageRows();
    int at = 0;
    tree->setCurrentIndex(tree->model()->indexOfKey(walked[0]));
    const auto check = [&](const char *key) {
        const QModelIndex current = tree->currentIndex();
        QVERIFY2(uint32_t(current.internalId()) == walked[size_t(at)],
            qPrintable(QStringLiteral("%1: '%2' is current, the walk has '%3' at %4")
                           .arg(QLatin1String(key), current.data().toString(), nameOf(tree, walked[size_t(at)]))
                           .arg(at)));
        const QRect rect = tree->visualRect(current);
        QVERIFY2(rect.top() >= 0 && rect.bottom() < tree->viewport()->height(), key);
    };
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(tree, Qt::Key_Down);
        at = std::min(at + 1, rows - 1);
        check("Down");
    }
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(tree, Qt::Key_PageDown);
        at = std::min(at + pageRows - 1, rows - 1);
        check("PageDown");
    }
    QTest::keyClick(tree, Qt::Key_PageUp);
    at = std::max(at - (pageRows - 1), 0);
    check("PageUp");
    QTest::keyClick(tree, Qt::Key_Up);
    at = std::max(at - 1, 0);
    check("Up");
    QTest::keyClick(tree, Qt::Key_End, Qt::ControlModifier);
    walked = shownByWalk(tree);
    at = int(walked.size()) - 1;
    check("Ctrl+End");
    QTest::keyClick(tree, Qt::Key_Home);
    at = 0;
    check("Home");

    // Left on an open container closes it, again goes to its parent; Right opens, then goes in.
    const QModelIndex container = tree->model()->index(5, 0, tree->model()->index(2, 0, tree->model()->index(0, 0)));
    tree->scrollTo(container);
    tree->setCurrentIndex(container);
    QTest::keyClick(tree, Qt::Key_Left);
    QVERIFY(!tree->isExpanded(container));
    QCOMPARE(tree->currentIndex(), container);
    walked = shownByWalk(tree);
    QTest::keyClick(tree, Qt::Key_Left);
    at = int(tree->rows().rowOfKey(uint32_t(container.parent().internalId())));
    check("Left to the parent");
    tree->setCurrentIndex(container);
    QTest::keyClick(tree, Qt::Key_Right);
    QVERIFY(tree->isExpanded(container));
    walked = shownByWalk(tree);
    QTest::keyClick(tree, Qt::Key_Right);
    at = int(tree->rows().rowOfKey(uint32_t(container.internalId()))) + 1;
    check("Right into the container");
    compareWithWalk(tree, QStringLiteral("after the keys"));
}

// The thumb anywhere shows the walk's rows from its value on; at the bottom the walk's last row
// is the last line in view.
void TestInspectorTreeView::thumbLandsOnWalk()
{
    auto page = open(300);
    InspectorTreeView *tree = page->tree;
    press(*page, "expandAllButton");
    QScrollBar *bar = tree->verticalScrollBar();
    for (int step = 0; step <= 20; ++step) {
        bar->setValue(bar->maximum() * step / 20);
        tree->viewport()->repaint(); // a paint parses the containers it shows
        const std::vector<uint32_t> walked = shownByWalk(tree);
        QCOMPARE(bar->maximum() + bar->pageStep(), int(walked.size()));
        const auto first = uint32_t(bar->value());
        QCOMPARE(tree->firstShownRow(), first);
        QCOMPARE(uint32_t(tree->indexAt(QPoint(5, 1)).internalId()), walked[first]);
        const int lastLine = (tree->pageRows() - 1) * tree->rowHeight() + 1;
        const QModelIndex bottom = tree->indexAt(QPoint(5, lastLine));
        QCOMPARE(
            uint32_t(bottom.internalId()), walked[std::min<size_t>(first + tree->pageRows() - 1, walked.size() - 1)]);
    }
    QCOMPARE(uint32_t(tree->indexAt(QPoint(5, (tree->pageRows() - 1) * tree->rowHeight() + 1)).internalId()),
        shownByWalk(tree).back());
}

// Every container is a child of "Контейнеры" from the open on; a click on the last byte makes
// the row covering it current and whole in view.
// "Развернуть всё" right after the open, before any container's rows are parsed: the scroll bar
// spans every row of the file at once, and the last row is where the bar's end says.
void TestInspectorTreeView::expandAllCountsRowsNotParsed()
{
    auto page = open(400);
    InspectorTreeView *tree = page->tree;
    const InspectorPresentation &model = tree->model()->presentation();
    QVERIFY(model.rows().hasDeferredRows());
    press(*page, "expandAllButton");
    QVERIFY(model.rows().hasDeferredRows()); // nothing parsed them but the rows in view
    const auto fresh = open(400);
    const auto all = uint32_t(fresh->tree->model()->fileRows().allRows().size());
    QCOMPARE(tree->rows().rowCount(), all);
    const QScrollBar *bar = tree->verticalScrollBar();
    QCOMPARE(uint32_t(bar->maximum() + bar->pageStep()), all);
    // The last row, found before anything parsed its container, is the file's last row.
    const InspectorPresentation &m = fresh->tree->model()->presentation();
    uint32_t last = 0;
    while (m.childCountOfKey(last) != 0)
        last = m.firstChildOfKey(last) + m.childCountOfKey(last) - 1;
    const uint32_t key = tree->rows().keyAt(all - 1);
    QVERIFY(key != InspectorTreeIndex::none);
    QCOMPARE(model.rows().text(model.rowOfKey(key), 0) + model.rows().text(model.rowOfKey(key), 2),
        m.rows().text(last, 0) + m.rows().text(last, 2));
    compareWithWalk(tree, QStringLiteral("expand all"));
}

void TestInspectorTreeView::countsComingLateBelongToNone_data()
{
    QTest::addColumn<bool>("clearFirst");
    QTest::newRow("another file opened") << false;
    QTest::newRow("a clear, then another file") << true;
}

// Counts summed for one file that come back once another is shown are not that file's: after "Развернуть всё" the
// scroll bar spans the rows of the file shown.
void TestInspectorTreeView::countsComingLateBelongToNone()
{
    QFETCH(bool, clearFirst);
    auto page = open(400);
    InspectorTreeView *tree = page->tree;
    QTRY_VERIFY_WITH_TIMEOUT(tree->model()->fileRows().rowsCounted(), 20000);
    // This file's counts, sent to be summed whenever the model is about to be reset from now on: the last of them
    // leaves while the next file is built, and comes back once it is shown.
    const auto counts = std::make_shared<std::vector<uint32_t>>(rowCountsOf(tree->model()->fileRows()));
    connect(tree->model(), &QAbstractItemModel::modelAboutToBeReset, tree,
        [tree, counts] { tree->rowCountsKnown(std::vector<uint32_t>(*counts), true); });
    if (clearFirst)
        press(*page, "clearButton");
    // A file of as many containers with other rows in them, counted on threads.
    const auto other = open(400, 22);
    QTRY_VERIFY_WITH_TIMEOUT(other->tree->model()->fileRows().rowsCounted(), 20000);
    QVERIFY(rowCountsOf(other->tree->model()->fileRows()) != *counts);
    page->widget.setSliceLimit(8);
    page->widget.loadFile(other->dir.filePath(QStringLiteral("file.xom")));
    QVERIFY(!tree->model()->fileRows().rowsCounted());
    QTRY_VERIFY_WITH_TIMEOUT(tree->model()->fileRows().rowsCounted(), 20000);

    press(*page, "expandAllButton");
    const auto all = uint32_t(other->tree->model()->fileRows().allRows().size());
    QCOMPARE(tree->rows().rowCount(), all);
    const QScrollBar *bar = tree->verticalScrollBar();
    QCOMPARE(uint32_t(bar->maximum() + bar->pageStep()), all);
    compareWithWalk(tree, QStringLiteral("expand all"));
}

void TestInspectorTreeView::everyContainerFromTheOpen()
{
    auto page = open(5000);
    InspectorTreeView *tree = page->tree;
    InspectorModel *m = tree->model();
    const QModelIndex containers = m->index(2, 0, m->index(0, 0));
    QCOMPARE(m->rowCount(containers), int(m->fileRows().file().containers.size()) - 1);
    // The file's row, three sections, five header fields, the type entries and the containers.
    QCOMPARE(tree->rows().rowCount(), uint32_t(1 + 3 + 5 + m->rowCount(m->index(1, 0, m->index(0, 0))) + 5000));

    emit page->widget.findChild<HexViewerWidget *>()->offsetClicked(uint64_t(page->bytes.size() - 1));
    const QModelIndex current = tree->currentIndex();
    QVERIFY(current.isValid());
    const uint64_t offset = current.data(Qt::UserRole).toULongLong();
    const uint64_t size = current.siblingAtColumn(1).data(Qt::UserRole).toULongLong();
    QVERIFY(offset <= uint64_t(page->bytes.size() - 1) && uint64_t(page->bytes.size() - 1) < offset + size);
    const QRect rect = tree->visualRect(current);
    QVERIFY(rect.isValid());
    QVERIFY(rect.top() >= 0 && rect.bottom() < tree->viewport()->height());
    compareWithWalk(tree, QStringLiteral("the last byte"));
}

QTEST_MAIN(TestInspectorTreeView)
#include "tst_inspectortreeview.moc"
