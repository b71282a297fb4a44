// The rows the inspector shows for whole files, seen only through its widget and the tree's item
// model: every row rendered as indented text against a recorded expectation, the rows in view after
// the load and after "Развернуть всё", and search and byte clicks against a plain walk of all rows.

#include "xominspectorwidget.h"

#include "schemapayloads.h"
#include "testfiles.h"
#include "xombuilder.h"
#include "xomfixtures.h"

#include "hexviewerwidget.h"
#include "inspectormodel.h"
#include "xomschema.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <vector>

namespace {

// Every field kind, collections of every element kind, packed and not, a map and an unknown kind.
const char everyKindSchema[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xomSCHM Xgame="TEST">
  <TScalars guid="{01}">
    <S>XString</S><U32>XUInt32</U32><I32>XInt32</I32><F>XFloat</F><B>XBool</B><U8>XUInt8</U8>
    <U16>XUInt16</U16><I8>XInt8</I8><I16>XInt16</I16>
    <V2 x="XFloat" y="XFloat"/><V3 x="XFloat" y="XFloat" z="XFloat"/>
    <V4 x="XFloat" y="XFloat" z="XFloat" w="XFloat"/><C r="XUInt8" g="XUInt8" b="XUInt8" a="XUInt8"/>
  </TScalars>
  <TMatrices guid="{02}"><M34>XMatrix34</M34><M4>XMatrix</M4><Late Xver="3">XUInt32</Late></TMatrices>
  <TRefs guid="{03}"><Ref href="TScalars"/><CullMode>XEnum</CullMode><Other>XEnum</Other></TRefs>
  <TPacked guid="{04}"><P16 Xtype="XCollection" Xpack="true">XUInt16</P16>
    <PS Xtype="XCollection" Xpack="true">XString</PS><PV Xtype="XCollection" Xpack="true">XVector3f</PV>
    <PM Xtype="XCollection" Xpack="true">XMatrix34</PM><PB Xtype="XCollection" Xpack="true">XBool</PB></TPacked>
  <TLists guid="{05}"><L8 Xtype="XCollection">XInt8</L8><LS Xtype="XCollection">XString</LS>
    <LR Xtype="XCollection" href="TScalars"/><LE Xtype="XCollection">XEnum</LE>
    <LC Xtype="XCollection">XColor</LC><LF Xtype="XCollection">XFloat</LF></TLists>
  <TMap guid="{06}"><U8>XUInt8</U8><Entries Xtype="XMapCollection"/></TMap>
  <TUnknown guid="{07}"><First>XUInt8</First><Box>XBoundBox</Box></TUnknown>
</xomSCHM>
)";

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
    for (int r = 0; r < m->rowCount(parent); ++r) {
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
QString renderInView(const QTreeView *view)
{
    QStringList lines;
    for (QModelIndex at = view->model()->index(0, 0); at.isValid(); at = view->indexBelow(at))
        lines << rowLine(at, depthOf(at));
    return lines.join(QLatin1Char('\n'));
}

// One row of a plain walk of every row, parents before children.
struct WalkedRow
{
    QModelIndex index;
    int parent = -1;
    QString name;
    QString value;
    bool ranged = false;
    quint64 offset = 0;
    quint64 size = 0;
};

void walk(const QAbstractItemModel *m, const QModelIndex &parent, int parentRow, std::vector<WalkedRow> &rows)
{
    for (int r = 0; r < m->rowCount(parent); ++r) {
        WalkedRow row;
        row.index = m->index(r, 0, parent);
        row.parent = parentRow;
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

struct Loaded
{
    QTemporaryDir dir;
    XomInspectorWidget widget;
    QTreeView *tree = nullptr;
    QLineEdit *searchEdit = nullptr;
    HexViewerWidget *hexView = nullptr;
};

std::unique_ptr<Loaded> load(const QByteArray &file, const char *schemaText)
{
    auto l = std::make_unique<Loaded>();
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
    l->tree = l->widget.findChild<QTreeView *>(QStringLiteral("tree"));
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
    void unopenedContainers_data();
    void unopenedContainers();
    void idleParse_data();
    void idleParse();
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

// Each needle is checked against the rule on a walk of all rows: a row is shown when it or a
// descendant matches, and every ancestor of a match is open. Only rows whose ancestors are all
// shown are compared: the others cannot be seen or reached.
void TestInspectorRows::searchMatchesWalk()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, builtInSchema);
    const auto l = load(file, builtInSchema ? nullptr : everyKindSchema);
    const QAbstractItemModel *m = l->tree->model();
    const std::vector<WalkedRow> rows = walkAll(m);
    QVERIFY(rows.size() > 100);

    std::vector<bool> open(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        open[i] = l->tree->isExpanded(rows[i].index);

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
    needles << QStringLiteral("  XDataBank ") << QStringLiteral("xdatabank") << QStringLiteral("0x")
            << QStringLiteral("ошибка") << QStringLiteral("[#1") << QStringLiteral("zzzz") << QStringLiteral("e")
            << QStringLiteral("(1") << QStringLiteral(",") << QStringLiteral("|") << QString();

    for (const QString &typed : needles) {
        l->searchEdit->setText(typed);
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
        for (size_t i = 0; i < rows.size(); ++i) {
            bool reachable = true;
            for (int p = rows[i].parent; p >= 0 && reachable; p = rows[p].parent)
                reachable = shown[size_t(p)];
            if (!reachable)
                continue;
            const QModelIndex &at = rows[i].index;
            if (l->tree->isRowHidden(at.row(), at.parent()) == bool(shown[i]))
                QFAIL(
                    qPrintable(QStringLiteral("needle '%1': row %2 '%3' %4")
                                   .arg(typed)
                                   .arg(i)
                                   .arg(rows[i].name, shown[i] ? QStringLiteral("hidden") : QStringLiteral("shown"))));
            if (shown[i] && m->hasChildren(at) && l->tree->isExpanded(at) != bool(open[i]))
                QFAIL(qPrintable(QStringLiteral("needle '%1': row %2 '%3' expanded %4")
                                     .arg(typed)
                                     .arg(i)
                                     .arg(rows[i].name)
                                     .arg(l->tree->isExpanded(at))));
        }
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
    QModelIndex at = searched->tree->model()->index(0, 0);
    const QList<int> path = pathOf(deep->index);
    for (int k = 1; k < path.size(); ++k) {
        QVERIFY(searched->tree->isExpanded(at));
        at = searched->tree->model()->index(path[k], 0, at);
    }
    QVERIFY(!searched->tree->isRowHidden(at.row(), at.parent()));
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
    const auto *model = qobject_cast<const InspectorModel *>(l->tree->model());
    QVERIFY(model);
    QVERIFY(model->hasDeferredRows());
    QTRY_VERIFY_WITH_TIMEOUT(!model->hasDeferredRows(), 10000);
    compareText(renderInView(l->tree), name + QStringLiteral(".open"));
    compareText(renderAll(model), name);
}

QTEST_MAIN(TestInspectorRows)
#include "tst_inspectorrows.moc"
