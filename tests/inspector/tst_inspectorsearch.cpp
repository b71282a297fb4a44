// The search of the inspector's tree against a plain walk of every row: a row is shown when its name
// or value, lower-cased, contains the needle, or when a descendant's does. Judged at once or on the
// search's threads, on a model whose containers are stored or not yet parsed, and a needle that is
// given up or replaced delivers nothing.

#include "inspectorsearch.h"

#include "failingallocations.h"
#include "inspectormodel.h"
#include "inspectortree.h"
#include "schemapayloads.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QLoggingCategory>
#include <QObject>
#include <QRandomGenerator>
#include <QTest>

#include <chrono>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Container ids as a model may hold them: none, upper case, letters that lower-case to other
// lengths, and the characters a reference's text puts around an id.
const QString containerIds[] = { QString(), QStringLiteral("Node_%1"), QStringLiteral("Ünit-%1"),
    QStringLiteral("İx%1"), QStringLiteral("A B [#%1] → x") };

std::unique_ptr<InspectorModel> modelOf(const QByteArray &bytes, bool withIds = false)
{
    auto model = std::make_unique<InspectorModel>();
    XomFile file;
    if (!file.loadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())))
        return nullptr;
    for (size_t i = 1; withIds && i < file.containers.size(); ++i)
        if (const QString &id = containerIds[i % std::size(containerIds)]; !id.isEmpty())
            file.containers[i].id = id.arg(i).toStdString();
    if (!buildInspectorItems(*model, std::move(file), XomSchema(builtInSchema()), bytes))
        return nullptr;
    return model;
}

// A laid-out file whose payloads a seeded hand cuts short or overwrites, so error and trailing
// rows appear among the fields.
QByteArray fileOf(int containers, bool damage)
{
    XomBuilder b = schemaLaidOutFile(builtInSchema(), 17, containers, 30, 80);
    QRandomGenerator rng(5);
    for (qsizetype i = 0; damage && i < b.containers.size(); ++i) {
        QByteArray &p = b.containers[i].payload;
        if (rng.bounded(2) == 0)
            p.truncate(qsizetype(rng.bounded(quint32(p.size() + 1))));
        else
            for (qsizetype k = 0; k < p.size(); k += 1 + qsizetype(rng.bounded(5)))
                p[k] = char(rng.bounded(256));
    }
    return b.build();
}

// The rows a search shows, by a walk of every row of a file whose rows are all parsed.
QString walkShown(InspectorFileRows &fileRows, const QString &needle)
{
    const InspectorRowStore &rows = fileRows.allRows();
    std::vector<bool> shown(rows.size());
    for (uint32_t id = 0; id < rows.size(); ++id)
        shown[id] = fileRows.text(id, 0).toLower().contains(needle) || fileRows.text(id, 1).toLower().contains(needle);
    // Row ids below a container come after the container's: from the last up, a shown row shows
    // its parent.
    for (uint32_t id = uint32_t(rows.size()); id-- > 0;)
        if (shown[id] && rows[id].parent != InspectorRow::none)
            shown[rows[id].parent] = true;
    QString out;
    std::vector<std::pair<uint32_t, int>> todo;
    if (!rows.empty() && shown[0])
        todo.push_back({ 0, 0 });
    while (!todo.empty()) {
        const auto [id, depth] = todo.back();
        todo.pop_back();
        out += QString(depth * 2, QLatin1Char(' ')) + fileRows.text(id, 0) + QStringLiteral(" | ")
            + fileRows.text(id, 1) + QStringLiteral(" | ") + fileRows.text(id, 2) + QLatin1Char('\n');
        for (uint32_t c = rows[id].childCount; c > 0; --c)
            if (shown[rows[id].firstChild + c - 1])
                todo.push_back({ rows[id].firstChild + c - 1, depth + 1 });
    }
    return out;
}

// The rows a filtered model shows, by a walk of its presentation's keys; a container's shown rows are
// fetched before they are read.
QString walkKeys(InspectorModel &model)
{
    const InspectorPresentation &keys = model.presentation();
    QString out;
    std::vector<std::pair<uint32_t, int>> todo;
    if (keys.keyCount() != 0)
        todo.push_back({ 0, 0 });
    while (!todo.empty()) {
        const auto [key, depth] = todo.back();
        todo.pop_back();
        const uint32_t id = keys.rowOfKey(key);
        out += QString(depth * 2, QLatin1Char(' ')) + keys.rows().text(id, 0) + QStringLiteral(" | ")
            + keys.rows().text(id, 1) + QStringLiteral(" | ") + keys.rows().text(id, 2) + QLatin1Char('\n');
        if (keys.keyOfRow(id) != key)
            out += QStringLiteral("!! key of row %1 is not %2\n").arg(id).arg(key);
        const QModelIndex at = model.indexOfKey(key);
        if (model.canFetchMore(at))
            model.fetchMore(at);
        for (uint32_t c = keys.childCountOfKey(key); c > 0; --c)
            todo.push_back({ keys.firstChildOfKey(key) + c - 1, depth + 1 });
    }
    return out;
}

bool sameRows(const InspectorShownRows &a, const InspectorShownRows &b)
{
    if (a.topCount != b.topCount || a.rows.size() != b.rows.size() || a.below.size() != b.below.size())
        return false;
    for (size_t k = 0; k < a.rows.size(); ++k)
        if (a.rows[k].id != b.rows[k].id || a.rows[k].parent != b.rows[k].parent
            || a.rows[k].firstChild != b.rows[k].firstChild || a.rows[k].childCount != b.rows[k].childCount)
            return false;
    return a.openBelow == b.openBelow;
}

} // namespace

class TestInspectorSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    void shownRowsMatchWalk_data();
    void shownRowsMatchWalk();
    void threadsMatchOneThread();
    void newNeedleDropsOld();
    void cancelDeliversNothing();
    void fileGoesAfterWaitIdle();
    void memoryRunsOut();
};

void TestInspectorSearch::shownRowsMatchWalk_data()
{
    QTest::addColumn<bool>("damage");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("storedFirst");
    QTest::addColumn<bool>("ids");

    const QString needles[] = { QStringLiteral("x"), QStringLiteral("xdatabank"), QStringLiteral("[#1"),
        QStringLiteral("0x"), QStringLiteral("e"), QStringLiteral("(1"), QStringLiteral("ошибка"),
        QStringLiteral("коллекция"), QStringLiteral("осталось"), QStringLiteral("zzzz"), QStringLiteral("→"),
        QStringLiteral("7"), QStringLiteral("s ["), QStringLiteral("] ["), QStringLiteral("0] x") };
    for (const bool damage : { false, true })
        for (const QString &needle : needles)
            for (const bool stored : { false, true })
                QTest::newRow(qPrintable(QStringLiteral("%1 '%2'%3")
                                             .arg(damage ? QStringLiteral("damaged") : QStringLiteral("laid out"))
                                             .arg(needle)
                                             .arg(stored ? QStringLiteral(" stored") : QString())))
                    << damage << needle << stored << false;
    // Needles across the pieces of a reference's text, whose ids the file itself never holds.
    const QString acrossReferences[]
        = { QStringLiteral("→ id-1"), QStringLiteral("1 → node_1"), QStringLiteral("ünit-2"), QStringLiteral("i̇x3"),
              QStringLiteral("[#4] → x ["), QStringLiteral("5 [x"), QStringLiteral("x [x"), QStringLiteral("→ a b") };
    for (const QString &needle : acrossReferences)
        QTest::newRow(qPrintable(QStringLiteral("ids '%1'").arg(needle))) << false << needle << false << true;
}

// What the filtered model presents is what a walk of every row shows, in the same order, whether
// the containers were parsed before the search or only when the filtered rows are read.
void TestInspectorSearch::shownRowsMatchWalk()
{
    QFETCH(bool, damage);
    QFETCH(QString, needle);
    QFETCH(bool, storedFirst);
    QFETCH(bool, ids);
    const QByteArray bytes = fileOf(150, damage);
    const auto reference = modelOf(bytes, ids);
    const auto model = modelOf(bytes, ids);
    QVERIFY(reference && model);
    const QString expected = walkShown(reference->fileRows(), needle);
    QVERIFY(!ids || expected.contains(QStringLiteral(" → ")));
    if (storedFirst)
        model->fileRows().allRows();
    model->setFilter(InspectorSearch::judgeAll(model->fileRows(), needle));
    QCOMPARE(walkKeys(*model), expected);
    // The rows it opens below the containers: every shown row there with shown children, each by its key and
    // by its container's rows.
    const InspectorPresentation &keys = model->presentation();
    const InspectorShownRows &shown = keys.shownRows();
    size_t at = 0;
    for (uint32_t key = shown.topCount; key < shown.rows.size(); ++key) {
        if (shown.rows[key].childCount == 0)
            continue;
        QVERIFY(at < shown.openBelow.size());
        const InspectorShownRows::Opened &opened = shown.openBelow[at++];
        QCOMPARE(opened.key, key);
        QCOMPARE(keys.rows().firstRowBelowContainer(opened.container) + opened.position, keys.rowOfKey(key));
    }
    QCOMPARE(at, shown.openBelow.size());
}

// The search's threads find what one thread finds, across many chunks of containers.
void TestInspectorSearch::threadsMatchOneThread()
{
    const auto model = modelOf(fileOf(3000, true));
    QVERIFY(model);
    QObject owner;
    for (const QString &needle :
        { QStringLiteral("x"), QStringLiteral("name"), QStringLiteral("1"), QStringLiteral("→") }) {
        InspectorSearch search;
        InspectorShownRows shown;
        int delivered = 0;
        QVERIFY(!search.start(
            model->fileRows(), needle, 0, shown, &owner,
            [&](InspectorShownRows &&found) {
                shown = std::move(found);
                ++delivered;
            },
            [] { QFAIL("the search failed"); }));
        QVERIFY(search.running());
        QTRY_COMPARE_WITH_TIMEOUT(delivered, 1, 20000);
        QVERIFY(!search.running());
        QVERIFY(sameRows(shown, InspectorSearch::judgeAll(model->fileRows(), needle)));
        QVERIFY(shown.rows.size() > shown.topCount);
    }
}

// A needle given up for a new one delivers nothing of itself, however far its threads got.
void TestInspectorSearch::newNeedleDropsOld()
{
    const auto model = modelOf(fileOf(3000, false));
    QVERIFY(model);
    const InspectorShownRows expected = InspectorSearch::judgeAll(model->fileRows(), QStringLiteral("name"));
    QObject owner;
    InspectorSearch search;
    std::vector<QString> delivered;
    InspectorShownRows last;
    const auto start = [&](const QString &needle) {
        InspectorShownRows unused;
        return search.start(
            model->fileRows(), needle, 0, unused, &owner,
            [&, needle](InspectorShownRows &&found) {
                delivered.push_back(needle);
                last = std::move(found);
            },
            [] {});
    };
    for (int wait = 0; wait <= 40; wait += 4) {
        delivered.clear();
        QVERIFY(!start(QStringLiteral("x")));
        // No events meanwhile: the old needle's result may be on its way.
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        QVERIFY(!start(QStringLiteral("name")));
        QTRY_VERIFY_WITH_TIMEOUT(!search.running(), 20000);
        search.waitIdle();
        QCoreApplication::processEvents();
        QCOMPARE(delivered, std::vector<QString> { QStringLiteral("name") });
        QVERIFY(sameRows(last, expected));
    }
}

// A cancelled search delivers nothing, and its threads stop.
void TestInspectorSearch::cancelDeliversNothing()
{
    const auto model = modelOf(fileOf(3000, false));
    QVERIFY(model);
    QObject owner;
    InspectorSearch search;
    int delivered = 0;
    for (int wait = 0; wait <= 40; wait += 8) {
        InspectorShownRows unused;
        QVERIFY(!search.start(
            model->fileRows(), QStringLiteral("e"), 0, unused, &owner, [&](InspectorShownRows &&) { ++delivered; },
            [] {}));
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        search.cancel();
        QVERIFY(!search.running());
        search.waitIdle();
        QTest::qWait(20);
        QCOMPARE(delivered, 0);
    }
}

// Once waitIdle() returns no thread reads the file: it may go at once, while a search, or a count
// of the rows, was running on it a moment before.
void TestInspectorSearch::fileGoesAfterWaitIdle()
{
    QObject owner;
    InspectorSearch search;
    int delivered = 0;
    for (int wait = 0; wait <= 30; ++wait) {
        auto model = modelOf(fileOf(3000, false));
        QVERIFY(model);
        InspectorShownRows unused;
        std::vector<uint32_t> counts;
        const bool started = wait % 2 == 0
            ? !search.start(
                model->fileRows(), QStringLiteral("e"), 0, unused, &owner, [&](InspectorShownRows &&) { ++delivered; },
                [] {})
            : !search.countRows(model->fileRows(), 0, counts, &owner, [&](std::vector<uint32_t> &&) { ++delivered; });
        QVERIFY(started);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        search.waitIdle();
        // Its bytes and rows unmapped, and fresh ones where they were.
        model.reset();
        const auto other = modelOf(fileOf(3000, true));
        QVERIFY(other);
    }
    QTest::qWait(20);
    QCOMPARE(delivered, 0);
}

// Memory that runs out on the search's threads reaches the owner as a failure, with no rows; the
// next search finds its rows as ever.
void TestInspectorSearch::memoryRunsOut()
{
    if (!FAILING_ALLOCATIONS)
        QSKIP("allocations cannot be made to fail in this build");
    const auto model = modelOf(fileOf(3000, false));
    QVERIFY(model);
    QObject owner;
    InspectorSearch search;
    int delivered = 0;
    int failed = 0;
    InspectorShownRows unused;
    {
        const FailingAllocations failing(16 * 1024);
        QVERIFY(!search.start(
            model->fileRows(), QStringLiteral("x"), 0, unused, &owner, [&](InspectorShownRows &&) { ++delivered; },
            [&] { ++failed; }));
        QTRY_COMPARE_WITH_TIMEOUT(failed, 1, 20000);
        search.waitIdle();
        QVERIFY(failing.refused() > 0);
    }
    QCOMPARE(delivered, 0);
    QVERIFY(!search.running());
    InspectorShownRows shown;
    QVERIFY(!search.start(
        model->fileRows(), QStringLiteral("x"), 0, unused, &owner,
        [&](InspectorShownRows &&found) {
            shown = std::move(found);
            ++delivered;
        },
        [&] { ++failed; }));
    QTRY_COMPARE_WITH_TIMEOUT(delivered, 1, 20000);
    QCOMPARE(failed, 1);
    QVERIFY(sameRows(shown, InspectorSearch::judgeAll(model->fileRows(), QStringLiteral("x"))));
}

QTEST_GUILESS_MAIN(TestInspectorSearch)
#include "tst_inspectorsearch.moc"
