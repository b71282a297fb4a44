#include "inspectorfilerows.h"
#include "inspectortree.h"
#include "schemapayloads.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QLoggingCategory>
#include <QObject>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace {

QByteArray laidOutFile(int containers)
{
    return schemaLaidOutFile(builtInSchema(), 23, containers, 30, 120).build();
}

// Takes the file in and adds its rows, as the open does; no container's field rows are parsed yet.
void load(InspectorFileRows &rows, const QByteArray &bytes)
{
    XomFile file;
    QVERIFY(file.loadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    rows.beginFile(std::move(file), XomSchema(builtInSchema()), uint64_t(bytes.size()));
    addInspectorRows(rows, bytes);
    rows.endFile();
}

std::unique_ptr<InspectorFileRows> rowsOf(const QByteArray &bytes)
{
    auto rows = std::make_unique<InspectorFileRows>();
    load(*rows, bytes);
    return rows;
}

QString line(const InspectorFileRows &rows, uint32_t id, int depth)
{
    return QString(depth * 2, QLatin1Char(' ')) + rows.text(id, 0) + QStringLiteral(" | ") + rows.text(id, 1)
        + QStringLiteral(" | ") + rows.text(id, 2) + QStringLiteral(" | ") + rows.text(id, 3) + QLatin1Char('\n');
}

// The row and every row below it, by a walk of the stored rows: one line each, indented by depth.
QString render(const InspectorFileRows &rows, uint32_t top)
{
    QString out;
    std::vector<std::pair<uint32_t, int>> todo { { top, 0 } };
    while (!todo.empty()) {
        const auto [id, depth] = todo.back();
        todo.pop_back();
        out += line(rows, id, depth);
        const InspectorRow &r = rows.parsedRows()[id];
        for (uint32_t c = r.childCount; c > 0; --c)
            todo.push_back({ r.firstChild + c - 1, depth + 1 });
    }
    return out;
}

// The ids of the rows below a row, in a walk.
std::vector<uint32_t> idsBelow(const InspectorFileRows &rows, uint32_t top)
{
    std::vector<uint32_t> ids;
    std::vector<uint32_t> todo { top };
    while (!todo.empty()) {
        const uint32_t id = todo.back();
        todo.pop_back();
        if (id != top)
            ids.push_back(id);
        const InspectorRow &r = rows.parsedRows()[id];
        for (uint32_t c = r.childCount; c > 0; --c)
            todo.push_back(r.firstChild + c - 1);
    }
    return ids;
}

// A row as a caller who was given its id sees it: its line and its ancestors.
struct SeenRow
{
    uint32_t id;
    QString line;
    std::vector<uint32_t> ancestors;
};

SeenRow seen(const InspectorFileRows &rows, uint32_t id)
{
    SeenRow s { id, line(rows, id, 0), {} };
    for (uint32_t p = rows.parsedRows()[id].parent; p != InspectorRow::none; p = rows.parsedRows()[p].parent)
        s.ancestors.push_back(p);
    return s;
}

} // namespace

class TestInspectorFileRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    void rowsStayPut_data();
    void rowsStayPut();
    void idleWorkAfterAskedRows();
    void memoryRunsOutInOneContainer();
    void nextFileAfterRelease();
};

void TestInspectorFileRows::rowsStayPut_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("container order") << 0u;
    QTest::newRow("shuffled 1") << 1u;
    QTest::newRow("shuffled 2") << 2u;
    QTest::newRow("last first") << 3u;
}

// Containers parsed in any order: every row keeps the id, the texts and the ancestors it had when it
// came, a container's rows lie together below it, and each container shows the rows a parse in
// container order gives it.
void TestInspectorFileRows::rowsStayPut()
{
    QFETCH(quint32, seed);
    const QByteArray bytes = laidOutFile(120);
    const auto ordered = rowsOf(bytes);
    ordered->allRows();
    const auto rows = rowsOf(bytes);
    const auto containers = uint32_t(rows->containerOffsets().size());
    std::vector<uint32_t> order(containers);
    std::iota(order.begin(), order.end(), 1u);
    if (seed == 3)
        std::reverse(order.begin(), order.end());
    else if (seed != 0)
        std::shuffle(order.begin(), order.end(), QRandomGenerator(seed));

    std::vector<SeenRow> seenRows;
    for (uint32_t i = 0; i < rows->parsedRows().size(); ++i)
        seenRows.push_back(seen(*rows, i));
    std::vector<std::vector<uint32_t>> below(containers + 1);
    for (const uint32_t c : order) {
        const uint32_t containerRow = rows->rowOfContainer(c);
        QVERIFY(rows->isDeferred(containerRow) || rows->rowsBelowContainer(containerRow) == 0);
        const size_t before = rows->parsedRows().size();
        rows->fillRows(containerRow);
        QVERIFY(!rows->isDeferred(containerRow));
        // Its rows come after every row there was, together.
        below[c] = idsBelow(*rows, containerRow);
        QCOMPARE(rows->parsedRows().size(), before + below[c].size());
        QCOMPARE(size_t(rows->rowsBelowContainer(containerRow)), below[c].size());
        if (below[c].empty())
            continue;
        QCOMPARE(size_t(rows->firstRowBelowContainer(c)), before);
        for (const uint32_t id : below[c]) {
            QVERIFY(id >= before);
            QCOMPARE(rows->storedContainerOf(id), c);
            QCOMPARE(rows->containerOfRow(id), c);
            seenRows.push_back(seen(*rows, id));
        }
    }
    QVERIFY(!rows->hasDeferredRows());
    QCOMPARE(rows->parsedRows().size(), ordered->parsedRows().size());
    for (const SeenRow &s : seenRows) {
        const SeenRow now = seen(*rows, s.id);
        QCOMPARE(now.line, s.line);
        QCOMPARE(now.ancestors, s.ancestors);
    }
    for (uint32_t c = 1; c <= containers; ++c) {
        QCOMPARE(idsBelow(*rows, rows->rowOfContainer(c)), below[c]);
        QCOMPARE(render(*rows, rows->rowOfContainer(c)), render(*ordered, ordered->rowOfContainer(c)));
    }
    // The rows above the containers' fields answer no container.
    QCOMPARE(rows->storedContainerOf(rows->rowOfContainer(containers)), 0u);
}

// The idle work parses what nobody asked for, in container order after the containers asked for
// first, and says there is work left until every container is stored.
void TestInspectorFileRows::idleWorkAfterAskedRows()
{
    const auto rows = rowsOf(laidOutFile(40));
    const auto containers = uint32_t(rows->containerOffsets().size());
    std::vector<uint32_t> expected;
    for (const uint32_t c : { 7u, 3u, 30u }) {
        rows->fillRows(rows->rowOfContainer(c));
        expected.push_back(c);
    }
    for (uint32_t c = 1; c <= containers; ++c)
        if (std::find(expected.begin(), expected.end(), c) == expected.end()
            && rows->isDeferred(rows->rowOfContainer(c)))
            expected.push_back(c);
    int calls = 0;
    while (rows->fillRowsFor(1000, 2)) {
        QVERIFY(rows->hasDeferredRows());
        QVERIFY(++calls <= int(containers));
    }
    QVERIFY(!rows->hasDeferredRows());
    QVERIFY(!rows->fillRowsFor(1000));
    std::vector<uint32_t> stored;
    for (size_t b = 0; b < rows->storedContainerCount(); ++b)
        stored.push_back(rows->storedContainer(b));
    QCOMPARE(stored, expected);
}

// Memory that runs out while one container is parsed costs that container its rows and nothing else:
// the rows stored stay as they were, the container is no longer waiting, the failure is told once,
// and containers parsed later get their rows.
void TestInspectorFileRows::memoryRunsOutInOneContainer()
{
    const auto rows = rowsOf(laidOutFile(20));
    int notices = 0;
    rows->setMemoryFailedNotice([&notices] { ++notices; });
    const auto containerRow = [&rows](uint32_t c) { return rows->rowOfContainer(c); };
    rows->fillRows(containerRow(2));
    const QString before = render(*rows, 0);
    const size_t count = rows->parsedRows().size();
    const size_t stored = rows->storedContainerCount();
    QVERIFY(rows->isDeferred(containerRow(5)) && rows->isDeferred(containerRow(6)));

    rows->setRowLimit(count); // not one row more
    rows->fillRows(containerRow(5));
    rows->fillRows(containerRow(6));
    QVERIFY(rows->failed());
    QCOMPARE(notices, 1);
    QCOMPARE(rows->parsedRows().size(), count);
    QCOMPARE(rows->storedContainerCount(), stored);
    QCOMPARE(render(*rows, 0), before);
    QVERIFY(!rows->isDeferred(containerRow(5)));
    QCOMPARE(rows->rowsBelowContainer(containerRow(5)), 0u);
    QCOMPARE(rows->firstRowBelowContainer(5), InspectorRow::none);

    rows->setRowLimit(SIZE_MAX);
    const auto fresh = rowsOf(laidOutFile(20));
    fresh->fillRows(fresh->rowOfContainer(7));
    rows->fillRows(containerRow(7));
    QVERIFY(rows->rowsBelowContainer(containerRow(7)) > 0);
    QCOMPARE(render(*rows, containerRow(7)), render(*fresh, fresh->rowOfContainer(7)));
    QCOMPARE(notices, 1);
}

// After a release the same rows take the next file as a fresh one would: nothing of the last file's
// parse, counts or failure stays.
void TestInspectorFileRows::nextFileAfterRelease()
{
    InspectorFileRows rows;
    load(rows, laidOutFile(60));
    rows.fillRows(rows.rowOfContainer(9));
    rows.fillRowsFor(1000, 30);
    rows.setRowCounts(std::vector<uint32_t>(rows.containerOffsets().size(), 1));
    rows.setRowLimit(rows.parsedRows().size());
    rows.fillAllRows();
    QVERIFY(rows.failed());
    const std::shared_ptr<void> held = rows.release();
    QVERIFY(held);
    QVERIFY(rows.parsedRows().empty());
    QCOMPARE(rows.rootRow(), InspectorRow::none);
    QCOMPARE(rows.containersRow(), InspectorRow::none);
    QVERIFY(!rows.failed() && !rows.hasDeferredRows() && !rows.rowsCounted());
    rows.setRowLimit(SIZE_MAX);

    const QByteArray next = schemaLaidOutFile(builtInSchema(), 41, 25, 10, 200).build();
    load(rows, next);
    const auto fresh = rowsOf(next);
    QCOMPARE(render(rows, 0), render(*fresh, 0));
    QCOMPARE(rows.hasDeferredRows(), fresh->hasDeferredRows());
    QCOMPARE(rows.allRows().size(), fresh->allRows().size());
    QCOMPARE(render(rows, 0), render(*fresh, 0));
    QCOMPARE(rows.storedContainerCount(), fresh->storedContainerCount());
    QVERIFY(!rows.failed());
}

QTEST_GUILESS_MAIN(TestInspectorFileRows)
#include "tst_inspectorfilerows.moc"
