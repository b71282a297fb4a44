// The rows the inspector shows for whole files, seen only through its widget and the tree's item
// model: every row rendered as indented text against a recorded expectation, the rows in view after
// the load and after "Развернуть всё", and search and byte clicks against a plain walk of all rows.

#include "xominspectorwidget.h"

#include "fetchedrows.h"
#include "schemapayloads.h"
#include "testfiles.h"
#include "xombuilder.h"
#include "xomfixtures.h"

#include "hexviewerwidget.h"
#include "inspectormodel.h"
#include "inspectortreeview.h"
#include "xomschema.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QBrush>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Every field kind, collections of every element kind, packed and not, a map and an unknown kind.
const QByteArray everyKindSource = testSchemaText(scalarsTypeElement + QByteArray(R"(
  <TMatrices guid="{02}"><M34>XMatrix34</M34><M4>XMatrix</M4><Late Xver="3">XUInt32</Late></TMatrices>
  <TRefs guid="{03}"><Ref href="TScalars"/><CullMode>XEnum</CullMode><Other>XEnum</Other></TRefs>
  <TPacked guid="{04}"><P16 Xtype="XCollection" Xpack="true">XUInt16</P16>
    <PS Xtype="XCollection" Xpack="true">XString</PS><PV Xtype="XCollection" Xpack="true">XVector3f</PV>
    <PM Xtype="XCollection" Xpack="true">XMatrix34</PM><PB Xtype="XCollection" Xpack="true">XBool</PB></TPacked>
  <TLists guid="{05}"><L8 Xtype="XCollection">XInt8</L8><LS Xtype="XCollection">XString</LS>
    <LR Xtype="XCollection" href="TScalars"/><LE Xtype="XCollection">XEnum</LE>
    <LC Xtype="XCollection">XColor</LC><LF Xtype="XCollection">XFloat</LF></TLists>
  <TMap guid="{06}"><U8>XUInt8</U8><Entries Xtype="XMapCollection"/></TMap>
  <TUnknown guid="{07}"><First>XUInt8</First><Box>XBoundBox</Box></TUnknown>)"));
const char *const everyKindSchema = everyKindSource.constData();

const XomSchema &everyKind()
{
    static const XomSchema schema = schemaFromText(everyKindSchema);
    return schema;
}

const XomSchema &builtIn()
{
    static const XomSchema schema = [] {
        XomSchema s;
        s.load(":/XOMSCHM.dat");
        return s;
    }();
    return schema;
}

// A laid-out file whose payloads a seeded hand then cuts short, overwrites or lengthens, so the
// error, trailing and EOF rows appear.
XomBuilder damaged(XomBuilder b, quint32 seed)
{
    QRandomGenerator rng(seed);
    for (qsizetype i = 0; i < b.containers.size(); ++i) {
        QByteArray &p = b.containers[i].payload;
        switch (rng.bounded(4)) {
        case 0:
            p.truncate(qsizetype(rng.bounded(quint32(p.size() + 1))));
            break;
        case 1:
            for (qsizetype k = 0; k < p.size(); k += 1 + qsizetype(rng.bounded(6)))
                p[k] = char(rng.bounded(256));
            break;
        case 2:
            p += QByteArray(int(rng.bounded(9)), char(0x81));
            break;
        default:
            break;
        }
        p.replace("CTNR", "cTNR");
    }
    return b;
}

QString colourName(const QVariant &v)
{
    if (!v.isValid())
        return QString();
    const QColor c = v.canConvert<QBrush>() ? v.value<QBrush>().color() : v.value<QColor>();
    return c.name();
}

// "name = value @offset+size [offset text|size text] {colours by column}", two blanks per level.
QString rowLine(const QModelIndex &index, int depth)
{
    const QAbstractItemModel *m = index.model();
    auto text = [&](int column) {
        return m->index(index.row(), column, index.parent()).data().toString().replace(QLatin1Char('\n'), '|');
    };
    QString line = QString(2 * depth, QLatin1Char(' ')) + text(0);
    if (!text(1).isEmpty())
        line += QStringLiteral(" = ") + text(1);
    const QVariant offset = index.data(Qt::UserRole);
    const QVariant size = m->index(index.row(), 1, index.parent()).data(Qt::UserRole);
    if (offset.isValid() || size.isValid())
        line += QStringLiteral(" @%1+%2").arg(offset.toULongLong()).arg(size.toULongLong());
    if (!text(2).isEmpty() || !text(3).isEmpty())
        line += QStringLiteral(" [%1|%2]").arg(text(2), text(3));
    QStringList colours;
    for (int c = 0; c < 4; ++c) {
        const QString name = colourName(m->index(index.row(), c, index.parent()).data(Qt::ForegroundRole));
        if (!name.isEmpty())
            colours << QStringLiteral("%1:%2").arg(c).arg(name);
    }
    if (!colours.isEmpty())
        line += QStringLiteral(" {%1}").arg(colours.join(QLatin1Char(' ')));
    return line;
}

void renderAll(const QModelIndex &parent, int depth, QStringList &lines)
{
    const QAbstractItemModel *m = parent.model();
    for (int r = 0; r < fetchedRowCount(m, parent); ++r) {
        const QModelIndex child = m->index(r, 0, parent);
        lines << rowLine(child, depth);
        renderAll(child, depth + 1, lines);
    }
}

QString renderAll(const QAbstractItemModel *m)
{
    QStringList lines;
    for (int r = 0; r < m->rowCount(); ++r) {
        const QModelIndex top = m->index(r, 0);
        lines << rowLine(top, 0);
        renderAll(top, 1, lines);
    }
    return lines.join(QLatin1Char('\n'));
}

int depthOf(QModelIndex index)
{
    int depth = 0;
    for (index = index.parent(); index.isValid(); index = index.parent())
        ++depth;
    return depth;
}

// The rows a user can scroll to, top to bottom.
QString renderInView(const InspectorTreeView *view)
{
    QStringList lines;
    for (QModelIndex at = view->model()->index(0, 0); at.isValid(); at = fetchedIndexBelow(view, at))
        lines << rowLine(at, depthOf(at));
    return lines.join(QLatin1Char('\n'));
}

// One row of a plain walk of every row, parents before children.
struct WalkedRow
{
    QModelIndex index; // valid while the model shows every row
    int parent = -1;
    int depth = 0;
    QString line; // as rowLine renders it
    QString name;
    QString value;
    bool ranged = false;
    quint64 offset = 0;
    quint64 size = 0;
};

void walk(const QAbstractItemModel *m, const QModelIndex &parent, int parentRow, std::vector<WalkedRow> &rows)
{
    for (int r = 0; r < fetchedRowCount(m, parent); ++r) {
        WalkedRow row;
        row.index = m->index(r, 0, parent);
        row.parent = parentRow;
        row.depth = parentRow < 0 ? 0 : rows[size_t(parentRow)].depth + 1;
        row.line = rowLine(row.index, row.depth);
        row.name = row.index.data().toString();
        row.value = m->index(r, 1, parent).data().toString();
        const QVariant offset = row.index.data(Qt::UserRole);
        const QVariant size = m->index(r, 1, parent).data(Qt::UserRole);
        row.ranged = offset.isValid() && size.isValid();
        row.offset = offset.toULongLong();
        row.size = size.toULongLong();
        const int self = int(rows.size());
        rows.push_back(row);
        walk(m, row.index, self, rows);
    }
}

std::vector<WalkedRow> walkAll(const QAbstractItemModel *m)
{
    std::vector<WalkedRow> rows;
    walk(m, QModelIndex(), -1, rows);
    return rows;
}

std::vector<bool> expansionOf(const InspectorTreeView *view, const std::vector<WalkedRow> &rows)
{
    std::vector<bool> open(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        open[i] = view->isExpanded(rows[i].index);
    return open;
}

// The row a byte click picks on a walk of all rows: the smallest covering, the first of equal ones.
int smallestCovering(const std::vector<WalkedRow> &rows, quint64 offset)
{
    int best = -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].ranged && rows[i].size != 0 && offset >= rows[i].offset && offset - rows[i].offset < rows[i].size
            && (best < 0 || rows[i].size < rows[size_t(best)].size))
            best = int(i);
    return best;
}

// The search's rule on a walk of all rows: a row is shown when it or a descendant matches the
// needle (empty: every row), and the ancestors of every match open.
std::vector<bool> searchOnWalk(const std::vector<WalkedRow> &rows, const QString &typed, std::vector<bool> &open)
{
    const QString needle = typed.trimmed().toLower();
    std::vector<bool> shown(rows.size(), needle.isEmpty());
    if (!needle.isEmpty())
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].name.toLower().contains(needle) && !rows[i].value.toLower().contains(needle))
                continue;
            shown[i] = true;
            for (int p = rows[i].parent; p >= 0; p = rows[p].parent) {
                shown[size_t(p)] = true;
                open[size_t(p)] = true;
            }
        }
    return shown;
}

// What a view of the walk would show: the shown rows whose ancestors are all shown and open.
QString renderWalk(const std::vector<WalkedRow> &rows, const std::vector<bool> &shown, const std::vector<bool> &open)
{
    QStringList lines;
    std::vector<bool> inView(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const int p = rows[i].parent;
        inView[i] = shown[i] && (p < 0 || (inView[size_t(p)] && open[size_t(p)]));
        if (inView[i])
            lines << rows[i].line;
    }
    return lines.join(QLatin1Char('\n'));
}

// The first line where the view and the walk part, with what was typed.
void compareView(const QString &actual, const QString &expected, const QString &context)
{
    if (actual == expected)
        return;
    const QStringList a = actual.split(QLatin1Char('\n'));
    const QStringList e = expected.split(QLatin1Char('\n'));
    for (int i = 0; i <= std::max(a.size(), e.size()); ++i)
        if (a.value(i) != e.value(i))
            QFAIL(qPrintable(
                QStringLiteral("%1: line %2 is '%3' instead of '%4'").arg(context).arg(i).arg(a.value(i), e.value(i))));
}

// A needle found in a field's value deep in the file: the first three letters of the first
// one-line value of four or more past the middle.
QString deepValueNeedle(const std::vector<WalkedRow> &rows)
{
    for (size_t i = rows.size() / 2; i < rows.size(); ++i)
        if (rows[i].depth >= 3 && rows[i].value.size() >= 4 && !rows[i].value.contains(QLatin1Char('\n')))
            return rows[i].value.left(3).toLower();
    return QString();
}

struct Loaded
{
    QTemporaryDir dir;
    XomInspectorWidget widget;
    InspectorTreeView *tree = nullptr;
    QLineEdit *searchEdit = nullptr;
    HexViewerWidget *hexView = nullptr;
};

// sliceLimit: containers parsed per idle slice, 0 for the page's own.
std::unique_ptr<Loaded> load(const QByteArray &file, const char *schemaText, size_t sliceLimit = 0)
{
    auto l = std::make_unique<Loaded>();
    if (sliceLimit != 0)
        l->widget.setSliceLimit(sliceLimit);
    const QString path = l->dir.filePath(QStringLiteral("file.xom"));
    writeBytes(path, file);
    if (schemaText) {
        l->widget.schemaPath = l->dir.filePath(QStringLiteral("schema.xml"));
        writeBytes(l->widget.schemaPath, schemaText);
    } else {
        l->widget.schemaPath = QStringLiteral(":/XOMSCHM.dat");
    }
    l->widget.resize(1200, 800);
    l->widget.show();
    l->widget.loadFile(path);
    l->tree = l->widget.findChild<InspectorTreeView *>(QStringLiteral("tree"));
    l->searchEdit = l->widget.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    l->hexView = l->widget.findChild<HexViewerWidget *>(QStringLiteral("hexView"));
    return l;
}

void addFiles()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("builtInSchema");
    QTest::addColumn<QString>("name");

    QTest::newRow("typical objects") << typicalObjectsFixture().build() << true << "typical";
    QTest::newRow("built-in laid out") << schemaLaidOutFile(builtIn(), 11, 40, 30, 90).build() << true << "builtin";
    QTest::newRow("every kind") << schemaLaidOutFile(everyKind(), 5, 60, 12, 120).build() << false << "everykind";
    QTest::newRow("every kind damaged") << damaged(schemaLaidOutFile(everyKind(), 6, 60, 12, 120), 9).build() << false
                                        << "damaged";
}

QString expectedText(const QString &name)
{
    const QString path = QFINDTESTDATA(QStringLiteral("expected/%1.txt").arg(name));
    return QString::fromUtf8(readBytes(path)).trimmed();
}

void compareText(const QString &actual, const QString &name)
{
    const QString expected = expectedText(name);
    if (actual != expected) {
        writeBytes(QStringLiteral("%1.actual.txt").arg(name), actual.toUtf8() + '\n');
        const QStringList a = actual.split(QLatin1Char('\n'));
        const QStringList e = expected.split(QLatin1Char('\n'));
        for (int i = 0; i < std::max(a.size(), e.size()); ++i)
            if (a.value(i) != e.value(i)) {
                QCOMPARE(a.value(i), e.value(i));
                break;
            }
        QCOMPARE(a.size(), e.size());
    }
}

} // namespace

class TestInspectorRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void renderedRows_data();
    void renderedRows();
    void searchMatchesWalk_data();
    void searchMatchesWalk();
    void byteClickMatchesWalk_data();
    void byteClickMatchesWalk();
    void searchKeepsExpansion_data();
    void searchKeepsExpansion();
    void searchOpensRowsParsedLater_data();
    void searchOpensRowsParsedLater();
    void byteClickDuringSearch_data();
    void byteClickDuringSearch();
    void unopenedContainers_data();
    void unopenedContainers();
    void idleParse_data();
    void idleParse();
    void idleParseInSlices_data();
    void idleParseInSlices();
};

void TestInspectorRows::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestInspectorRows::renderedRows_data()
{
    addFiles();
}

void TestInspectorRows::renderedRows()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, builtInSchema);
    QFETCH(QString, name);
    const auto l = load(file, builtInSchema ? nullptr : everyKindSchema);
    QVERIFY(l->tree);

    compareText(renderInView(l->tree), name + QStringLiteral(".open"));
    compareText(renderAll(l->tree->model()), name);
    QTest::mouseClick(l->widget.findChild<QPushButton *>(QStringLiteral("expandAllButton")), Qt::LeftButton);
    compareText(renderInView(l->tree), name);
    QTest::mouseClick(l->widget.findChild<QPushButton *>(QStringLiteral("collapseAllButton")), Qt::LeftButton);
    QCOMPARE(renderInView(l->tree), rowLine(l->tree->model()->index(0, 0), 0));
}

void TestInspectorRows::searchMatchesWalk_data()
{
    addFiles();
}

// Each needle, narrower and wider ones and clears among them, is checked against the rule on a
// walk of all rows: the rows in view, top to bottom with their texts, are the shown rows whose
// ancestors are shown and open. After a clear, the expansion of every row is compared.
void TestInspectorRows::searchMatchesWalk()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, builtInSchema);
    const auto l = load(file, builtInSchema ? nullptr : everyKindSchema);
    const QAbstractItemModel *m = l->tree->model();
    const std::vector<WalkedRow> rows = walkAll(m);
    QVERIFY(rows.size() > 100);

    std::vector<bool> open = expansionOf(l->tree, rows);

    QRandomGenerator rng(42);
    QStringList needles;
    for (int n = 0; n < 12; ++n) {
        const WalkedRow &r = rows[rng.bounded(quint32(rows.size()))];
        const QString source = (rng.bounded(2) ? r.name : r.value).toLower();
        if (source.isEmpty())
            continue;
        const int from = int(rng.bounded(quint32(source.size())));
        QString needle = source.mid(from, 1 + int(rng.bounded(2)));
        needles << needle;
        for (int grow = 0; grow < 4 && from + needle.size() < source.size(); ++grow) {
            needle += source.at(from + needle.size());
            needles << needle;
        }
        needles << needle.left(1) << QString();
    }
    // Needles across the first blank after a letter, where a name meets what a row adds around it
    // (" [3]" after a collection's name, " [type]" after a reference's id).
    std::vector<QString> joints;
    for (const WalkedRow &r : rows)
        for (const QString &text : { r.name.toLower(), r.value.toLower() }) {
            const int blank = text.indexOf(QLatin1Char(' '), 1);
            if (blank > 0 && blank + 1 < text.size() && text.at(blank - 1).isLetter())
                joints.push_back(text.mid(blank - 1, 3));
        }
    for (int n = 0; n < 12 && !joints.empty(); ++n) {
        const QString &joint = joints[rng.bounded(quint32(joints.size()))];
        needles << joint;
    }
    needles << QStringLiteral("  XDataBank ") << QStringLiteral("xdatabank") << QStringLiteral("0x")
            << QStringLiteral("ошибка") << QStringLiteral("[#1") << QStringLiteral("zzzz") << QStringLiteral("e")
            << QStringLiteral("(1") << QStringLiteral(",") << QStringLiteral("|") << QString();

    for (const QString &typed : needles) {
        l->searchEdit->setText(typed);
        const std::vector<bool> shown = searchOnWalk(rows, typed, open);
        compareView(renderInView(l->tree), renderWalk(rows, shown, open), QStringLiteral("needle '%1'").arg(typed));
        if (QTest::currentTestFailed())
            return;
        if (!typed.trimmed().isEmpty())
            continue;
        // Every row is back; those whose parents are closed keep their own expansion too.
        for (size_t i = 0; i < rows.size(); ++i)
            if (m->hasChildren(rows[i].index) && l->tree->isExpanded(rows[i].index) != bool(open[i]))
                QFAIL(qPrintable(QStringLiteral("after '%1' was cleared: row %2 '%3' expanded %4")
                                     .arg(typed)
                                     .arg(i)
                                     .arg(rows[i].name)
                                     .arg(l->tree->isExpanded(rows[i].index))));
    }
}

void TestInspectorRows::byteClickMatchesWalk_data()
{
    addFiles();
}

void TestInspectorRows::byteClickMatchesWalk()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, builtInSchema);
    const auto l = load(file, builtInSchema ? nullptr : everyKindSchema);
    const std::vector<WalkedRow> rows = walkAll(l->tree->model());

    QRandomGenerator rng(7);
    std::vector<quint64> offsets { 0, 30, 63, 64, quint64(file.size() - 1), quint64(file.size()) };
    for (int n = 0; n < 300; ++n)
        offsets.push_back(rng.bounded(quint32(file.size())));
    for (const WalkedRow &r : rows)
        if (r.ranged && r.size != 0 && rng.bounded(8) == 0)
            offsets.push_back(r.offset + r.size - 1);

    QModelIndex previous;
    for (const quint64 offset : offsets) {
        const WalkedRow *best = nullptr;
        for (const WalkedRow &r : rows)
            if (r.ranged && r.size != 0 && offset >= r.offset && offset - r.offset < r.size
                && (!best || r.size < best->size))
                best = &r;
        emit l->hexView->offsetClicked(offset);
        const QModelIndex expected = best ? best->index : previous;
        if (l->tree->currentIndex().siblingAtColumn(0) != expected)
            QFAIL(qPrintable(QStringLiteral("offset %1: '%2' instead of '%3'")
                                 .arg(offset)
                                 .arg(l->tree->currentIndex().data().toString(),
                                     best ? best->name : QStringLiteral("(unchanged)"))));
        if (best)
            for (QModelIndex p = expected.parent(); p.isValid(); p = p.parent())
                QVERIFY(l->tree->isExpanded(p));
        previous = expected;
    }
}

void TestInspectorRows::searchKeepsExpansion_data()
{
    addFiles();
}

// What the user opened and closed before and during a search stays so when it is cleared, with
// every ancestor the needles opened: a needle, a narrower one, a wider one, a narrower one again,
// then the clear.
void TestInspectorRows::searchKeepsExpansion()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, builtInSchema);
    const auto l = load(file, builtInSchema ? nullptr : everyKindSchema);
    const std::vector<WalkedRow> rows = walkAll(l->tree->model());
    std::vector<bool> open = expansionOf(l->tree, rows);

    // Before: every third container opened, its first collection too, the type table closed.
    int containers = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int p = rows[i].parent;
        const bool container = rows[i].depth == 2 && rows[i].name.startsWith(QLatin1String("[#"));
        if ((container && containers++ % 3 == 0)
            || (p >= 0 && open[size_t(p)] && rows[i].depth == 3 && rows[i].value == QLatin1String("Коллекция"))) {
            l->tree->expand(rows[i].index);
            open[i] = true;
        }
        if (rows[i].name == QLatin1String("Таблица типов")) {
            l->tree->collapse(rows[i].index);
            open[i] = false;
        }
    }
    compareView(
        renderInView(l->tree), renderWalk(rows, std::vector<bool>(rows.size(), true), open), QStringLiteral("before"));

    const QString needle = deepValueNeedle(rows);
    QVERIFY(!needle.isEmpty());
    const QStringList typing { needle.left(2), needle, needle.left(1), needle };
    for (const QString &typed : typing) {
        l->searchEdit->setText(typed);
        const std::vector<bool> shown = searchOnWalk(rows, typed, open);
        compareView(renderInView(l->tree), renderWalk(rows, shown, open), QStringLiteral("needle '%1'").arg(typed));
        if (QTest::currentTestFailed())
            return;
        if (&typed != &typing.last())
            continue;
        // During the last one the user closes the last open container in view.
        QModelIndex last;
        for (QModelIndex at = l->tree->model()->index(0, 0); at.isValid(); at = fetchedIndexBelow(l->tree, at))
            if (depthOf(at) == 2 && l->tree->isExpanded(at))
                last = at;
        QVERIFY(last.isValid());
        const QString line = rowLine(last, 2);
        l->tree->collapse(last);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].line == line && rows[i].depth == 2)
                open[i] = false;
        compareView(
            renderInView(l->tree), renderWalk(rows, shown, open), QStringLiteral("closed during '%1'").arg(typed));
    }
    l->searchEdit->clear();
    compareView(
        renderInView(l->tree), renderWalk(rows, std::vector<bool>(rows.size(), true), open), QStringLiteral("cleared"));
}

void TestInspectorRows::searchOpensRowsParsedLater_data()
{
    addFiles();
}

// Needles typed straight after the open, before anything parses the containers they show, then
// cleared: the rows they opened there open once the containers are parsed, however often the
// needles showed them.
void TestInspectorRows::searchOpensRowsParsedLater()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, builtInSchema);
    const auto reference = load(file, builtInSchema ? nullptr : everyKindSchema);
    const std::vector<WalkedRow> rows = walkAll(reference->tree->model());
    std::vector<bool> open = expansionOf(reference->tree, rows);

    const auto l = load(file, builtInSchema ? nullptr : everyKindSchema);
    const InspectorFileRows &fileRows = l->tree->model()->fileRows();
    const QString needle = deepValueNeedle(rows);
    QVERIFY(!needle.isEmpty());
    for (const QString &typed : { needle.left(2), needle, needle.left(1), QString() }) {
        l->searchEdit->setText(typed);
        searchOnWalk(rows, typed, open);
        QVERIFY(fileRows.hasDeferredRows());
    }
    QCOMPARE(fileRows.storedContainerCount(), size_t(0));
    // Parsed as the idle parse or a paint would.
    l->tree->model()->fileRows().allRows();
    l->tree->rowsParsed();
    compareView(
        renderInView(l->tree), renderWalk(rows, std::vector<bool>(rows.size(), true), open), QStringLiteral("cleared"));
}

void TestInspectorRows::byteClickDuringSearch_data()
{
    addFiles();
}

// While a needle filters the rows a byte click picks its row among all of them: a shown one
// becomes current in view; a hidden one leaves nothing selected and is current once the needle is
// cleared; the ancestors of either open.
void TestInspectorRows::byteClickDuringSearch()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, builtInSchema);
    const auto l = load(file, builtInSchema ? nullptr : everyKindSchema);
    const std::vector<WalkedRow> rows = walkAll(l->tree->model());
    std::vector<bool> open = expansionOf(l->tree, rows);

    const QString typed = QStringLiteral("[#1");
    l->searchEdit->setText(typed);
    const std::vector<bool> shown = searchOnWalk(rows, typed, open);

    QRandomGenerator rng(11);
    int current = -1;
    int hiddenClicks = 0;
    int shownClicks = 0;
    for (int n = 0; n < 80; ++n) {
        const quint64 offset = rng.bounded(quint32(file.size()));
        const int best = smallestCovering(rows, offset);
        emit l->hexView->offsetClicked(offset);
        if (best >= 0) {
            current = best;
            for (int p = rows[size_t(best)].parent; p >= 0; p = rows[size_t(p)].parent)
                open[size_t(p)] = true;
        }
        const QModelIndex at = l->tree->currentIndex();
        if (current >= 0 && shown[size_t(current)]) {
            ++shownClicks;
            QVERIFY2(at.isValid() && rowLine(at.siblingAtColumn(0), depthOf(at)) == rows[size_t(current)].line,
                qPrintable(QStringLiteral("offset %1").arg(offset)));
        } else if (current >= 0) {
            ++hiddenClicks;
            QVERIFY2(!at.isValid() && l->tree->selectionModel()->selectedIndexes().isEmpty(),
                qPrintable(QStringLiteral("offset %1: '%2' is current").arg(offset).arg(at.data().toString())));
        }
        compareView(renderInView(l->tree), renderWalk(rows, shown, open), QStringLiteral("offset %1").arg(offset));
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(hiddenClicks > 0 && shownClicks > 0);

    // The last click's row is hidden: it is current, in view, once every row is back.
    for (quint64 offset = 0; offset < quint64(file.size()); ++offset) {
        const int best = smallestCovering(rows, offset);
        if (best >= 0 && !shown[size_t(best)] && rows[size_t(best)].depth >= 3) {
            emit l->hexView->offsetClicked(offset);
            current = best;
            for (int p = rows[size_t(best)].parent; p >= 0; p = rows[size_t(p)].parent)
                open[size_t(p)] = true;
            break;
        }
    }
    l->searchEdit->clear();
    compareView(
        renderInView(l->tree), renderWalk(rows, std::vector<bool>(rows.size(), true), open), QStringLiteral("cleared"));
    const QModelIndex at = l->tree->currentIndex();
    QVERIFY(at.isValid());
    QCOMPARE(rowLine(at.siblingAtColumn(0), depthOf(at)), rows[size_t(current)].line);
    QVERIFY(l->tree->visualRect(at).intersects(l->tree->viewport()->rect()));
}

void TestInspectorRows::unopenedContainers_data()
{
    addFiles();
}

namespace {

// The row numbers from the top down to the row: the same row in two loads of one file.
QList<int> pathOf(QModelIndex index)
{
    QList<int> path;
    for (; index.isValid(); index = index.parent())
        path.prepend(index.row());
    return path;
}

} // namespace

// Before anything has asked for a container's rows, it already shows that it has some, a byte
// click inside it selects the same row as in a load whose every row was walked first, and the
// search sees its rows.
void TestInspectorRows::unopenedContainers()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, builtInSchema);
    const char *schema = builtInSchema ? nullptr : everyKindSchema;
    const auto walked = load(file, schema);
    const std::vector<WalkedRow> rows = walkAll(walked->tree->model());
    const auto fresh = load(file, schema);
    const QAbstractItemModel *m = fresh->tree->model();

    const QModelIndex containers = m->index(2, 0, m->index(0, 0));
    const QModelIndex walkedContainers = rows[0].index.model()->index(2, 0, rows[0].index);
    QCOMPARE(containers.data().toString(), QStringLiteral("Контейнеры"));
    for (int r = 0; r < m->rowCount(containers); ++r) {
        const QModelIndex c = m->index(r, 0, containers);
        const bool has = rows[0].index.model()->rowCount(walkedContainers.model()->index(r, 0, walkedContainers)) > 0;
        QCOMPARE(m->hasChildren(c), has);
        QCOMPARE(bool(m->flags(c) & Qt::ItemNeverHasChildren), !has);
    }

    QRandomGenerator rng(3);
    for (int n = 0; n < 200; ++n) {
        const quint64 offset = rng.bounded(quint32(file.size()));
        const WalkedRow *best = nullptr;
        for (const WalkedRow &r : rows)
            if (r.ranged && r.size != 0 && offset >= r.offset && offset - r.offset < r.size
                && (!best || r.size < best->size))
                best = &r;
        if (!best)
            continue;
        emit fresh->hexView->offsetClicked(offset);
        QCOMPARE(pathOf(fresh->tree->currentIndex().siblingAtColumn(0)), pathOf(best->index));
    }

    // A search finds a field value inside a container nothing has opened yet.
    const auto searched = load(file, schema);
    const WalkedRow *deep = nullptr;
    for (const WalkedRow &r : rows)
        if (pathOf(r.index).size() >= 4 && r.value.size() >= 3 && (!deep || r.value.size() > deep->value.size()))
            deep = &r;
    QVERIFY(deep);
    searched->searchEdit->setText(deep->value);
    // In view means every ancestor is open.
    bool inView = false;
    for (QModelIndex at = searched->tree->model()->index(0, 0); at.isValid() && !inView;
         at = fetchedIndexBelow(searched->tree, at))
        inView = depthOf(at) == deep->depth && rowLine(at.siblingAtColumn(0), deep->depth) == deep->line;
    QVERIFY(inView);

    // Needle after needle on a load nothing has opened shows what they show on the walked load:
    // containers judged before their rows are kept, with a match and without one, and a clear.
    const auto typed = load(file, schema);
    QStringList needles;
    for (size_t i = 0; i < rows.size(); i += std::max<size_t>(1, rows.size() / 7))
        if (!rows[i].value.isEmpty() && !rows[i].value.contains(QLatin1Char('\n')))
            needles << rows[i].value.left(4) << rows[i].name.left(3);
    needles << QStringLiteral("[#") << QStringLiteral("no such text") << QStringLiteral("коллекция");
    for (const QString &needle : needles) {
        walked->searchEdit->setText(needle);
        typed->searchEdit->setText(needle);
        compareView(renderInView(typed->tree), renderInView(walked->tree), QStringLiteral("needle '%1'").arg(needle));
        if (QTest::currentTestFailed())
            return;
    }
    walked->searchEdit->clear();
    typed->searchEdit->clear();
    compareView(renderInView(typed->tree), renderInView(walked->tree), QStringLiteral("cleared"));
}

void TestInspectorRows::idleParse_data()
{
    addFiles();
}

// Left alone after the open, the page parses the rows nothing asked for; they are the same rows.
void TestInspectorRows::idleParse()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, builtInSchema);
    QFETCH(QString, name);
    const auto l = load(file, builtInSchema ? nullptr : everyKindSchema);
    const auto *model = l->tree->model();
    QVERIFY(model);
    QVERIFY(model->fileRows().hasDeferredRows());
    QTRY_VERIFY_WITH_TIMEOUT(!model->fileRows().hasDeferredRows(), 10000);
    compareText(renderInView(l->tree), name + QStringLiteral(".open"));
    compareText(renderAll(model), name);
}

void TestInspectorRows::idleParseInSlices_data()
{
    addFiles();
}

// The same, two containers a slice: the idle parse goes on slice after slice to the last container.
void TestInspectorRows::idleParseInSlices()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, builtInSchema);
    QFETCH(QString, name);
    const auto l = load(file, builtInSchema ? nullptr : everyKindSchema, 2);
    const auto *model = l->tree->model();
    QVERIFY(model);
    // One pass of the event loop runs the idle timer once: the first slice leaves containers for the next.
    const size_t before = model->fileRows().parsedRows().size();
    QElapsedTimer clock;
    clock.start();
    while (model->fileRows().parsedRows().size() == before && clock.elapsed() < 5000)
        QCoreApplication::processEvents();
    QVERIFY(model->fileRows().parsedRows().size() > before);
    QVERIFY(model->fileRows().hasDeferredRows());
    QTRY_VERIFY_WITH_TIMEOUT(!model->fileRows().hasDeferredRows(), 20000);
    compareText(renderInView(l->tree), name + QStringLiteral(".open"));
    compareText(renderAll(model), name);
}

QTEST_MAIN(TestInspectorRows)
#include "tst_inspectorrows.moc"
