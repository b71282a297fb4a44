/*
 * Tests how the inspector turns a XOM file into model rows. Files are built in memory with
 * XomBuilder or written to a temporary directory, loaded through XomFile, and handed with a schema
 * to buildInspectorItems or to the inspector page. The resulting model is read back through Row,
 * which wraps a QModelIndex and goes through fetchedRowCount before counting or indexing children.
 * render flattens a subtree into one line per row, with its UserRole offset and size, an "!" on
 * column mismatch, and named foreground colours, so most cases compare a whole container against
 * one expected string. Other cases call the reference, string, enum and value text helpers
 * directly, capture the parser's debug trace, and check the failure rows for bad files or schemas.
 */
#include "inspectortree.h"
#include "inspectortreeview.h"
#include "xominspectorwidget.h"

#include "fetchedrows.h"
#include "schemapayloads.h"
#include "xombuilder.h"

#include "xomfile.h"
#include "xomschema.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

// Test types: one per case; field kinds follow the schema's name table.
const QByteArray schemaSource = testSchemaText(scalarsTypeElement + QByteArray(R"(
  <TMatrices guid="{02}"><M34>XMatrix34</M34><M4>XMatrix</M4></TMatrices>
  <TMatrix4 guid="{03}"><M4>XMatrix</M4></TMatrix4>
  <TSkip guid="{04}"><A>XUInt8</A><Late Xver="3">XUInt32</Late><Early Nver="1">XUInt8</Early><B>XUInt8</B></TSkip>
  <TShort guid="{05}"><V>XUInt32</V><W>XUInt8</W></TShort>
  <TPacked16 guid="{06}"><Arr Xtype="XCollection" Xpack="true">XUInt16</Arr></TPacked16>
  <TPackedStrings guid="{07}"><Names Xtype="XCollection" Xpack="true">XString</Names></TPackedStrings>
  <TPackedRaw guid="{08}"><Flags Xtype="XCollection" Xpack="true">XBool</Flags></TPackedRaw>
  <TPackedShort guid="{09}"><Vs Xtype="XCollection" Xpack="true">XVector3f</Vs></TPackedShort>
  <TPackedMatrix guid="{0A}"><Ms Xtype="XCollection" Xpack="true">XMatrix34</Ms></TPackedMatrix>
  <TRefs guid="{0B}"><Str>XString</Str><Ref href="TOther"/><Refs Xtype="XCollection" href="TOther"/></TRefs>
  <TList guid="{0C}"><Vals Xtype="XCollection">XInt16</Vals><Kinds Xtype="XCollection">XEnum</Kinds></TList>
  <TEnums guid="{0D}"><CullMode>XEnum</CullMode><CullMode>XEnum</CullMode><WeaponType>XEnum</WeaponType>
    <DestFactor>XEnum</DestFactor><Other>XEnum</Other></TEnums>
  <TMap guid="{0E}"><Entries Xtype="XMapCollection"/><After>XUInt8</After></TMap>
  <TUnknown guid="{0F}"><First>XUInt8</First><Box>XBoundBox</Box><After>XUInt8</After></TUnknown>
  <TTrailing guid="{10}"><Only>XUInt16</Only></TTrailing>
  <TOther guid="{11}"><Value>XUInt8</Value></TOther>)"));
// Points into schemaSource's own buffer, so it stays valid as long as that static lives;
// testSchema parses it and buildFromFiles writes it to disk unchanged.
const char *const schemaText = schemaSource.constData();

const XomSchema &testSchema()
{
    // A function-local static, parsed once on first use and shared by every test; callers copy it,
    // as in XomSchema(testSchema()), before moving it into a model.
    static const XomSchema schema = schemaFromText(schemaText);
    return schema;
}

// A row of the model seen as the tree's items were: texts, data and children by position.
class Row
{
public:
    Row() = default;
    explicit Row(const QModelIndex &index)
        : at(index)
    { }
    // Returning this lets tests write item->text(0) and chains such as root->child(2)->child(0) in
    // one style, whether they hold a Row or the result of child().
    const Row *operator->() const { return this; }
    QString text(int column) const { return at.siblingAtColumn(column).data().toString(); }
    QVariant data(int column, int role) const { return at.siblingAtColumn(column).data(role); }
    // Counts through fetchedRowCount rather than calling rowCount directly, so a container whose
    // rows are filled on demand is counted the same way the tests expect to read it.
    int childCount() const { return fetchedRowCount(at.model(), at); }
    Row child(int i) const
    {
        // Called only for its effect and its result discarded, so the parent has been counted
        // through fetchedRowCount before index() is asked for row i.
        fetchedRowCount(at.model(), at);
        return Row(at.model()->index(i, 0, at));
    }
    QModelIndex index() const { return at; }

private:
    QModelIndex at;
};

// Gives the ForegroundRole of a column as "grey", "red" or "gold" for the three inspector colours,
// as the colour's hex name for any other colour, and as an empty string when the role holds
// nothing.
QString colourName(const Row &item, int column)
{
    const QVariant brush = item->data(column, Qt::ForegroundRole);
    if (!brush.isValid())
        return QString();
    const QColor c = brush.value<QBrush>().color();
    if (c == inspectorGrey())
        return QStringLiteral("grey");
    if (c == inspectorErrorRed())
        return QStringLiteral("red");
    if (c == inspectorDarkGold())
        return QStringLiteral("gold");
    // QColor::name() in its default form, "#rrggbb", so an unexpected colour still shows up in the
    // rendered text and fails the comparison.
    return c.name();
}

// One line per row: "name = value @offset+size {colours}", two blanks of indent per level. The
// offset and size are the Qt::UserRole data; where columns 2 and 3 disagree with them, "!" marks it.
void render(const Row &item, int depth, QStringList &lines)
{
    // Two spaces per level; the value part is added only when column 1 has text, so container and
    // matrix element rows end right after their name.
    QString line = QString(2 * depth, QLatin1Char(' ')) + item->text(0);
    if (!item->text(1).isEmpty())
        line += QStringLiteral(" = ") + QString(item->text(1)).replace(QLatin1Char('\n'), QLatin1Char('|'));
    const QVariant offset = item->data(0, Qt::UserRole);
    // Rows without a UserRole offset, such as the file root, get no "@offset+size" part and skip
    // the column check.
    if (offset.isValid()) {
        const qulonglong size = item->data(1, Qt::UserRole).toULongLong();
        line += QStringLiteral(" @%1+%2").arg(offset.toULongLong()).arg(size);
        // The check runs only when column 2 has text. For example NumTypes at offset 24 must read
        // "0X18" in column 2 and "4" in column 3, or the line gets " !".
        if (!item->text(2).isEmpty()
            && (item->text(2) != inspectorOffsetText(offset.toULongLong()) || item->text(3) != QString::number(size)))
            line += QStringLiteral(" !");
    }
    const QString value = colourName(item, 1);
    const QString off = colourName(item, 2);
    if (!value.isEmpty())
        line += QStringLiteral(" {%1}").arg(value);
    if (!off.isEmpty())
        line += QStringLiteral(" {offset %1}").arg(off);
    lines << line;
    // Depth-first in row order, with childCount asked again on each pass; render(Row) includes the
    // item itself, while renderChildren starts with its children at depth 0.
    for (int i = 0; i < item->childCount(); ++i)
        render(item->child(i), depth + 1, lines);
}

// Renders the item itself at depth 0 and every row below it, joining the lines with '\n' and no
// trailing newline.
QString render(const Row &item)
{
    QStringList lines;
    render(item, 0, lines);
    return lines.join(QLatin1Char('\n'));
}

// Leaves out the item's own line, so a section or the file root compares only against its children
// at depth 0.
QString renderChildren(const Row &item)
{
    QStringList lines;
    for (int i = 0; i < item->childCount(); ++i)
        render(item->child(i), 0, lines);
    return lines.join(QLatin1Char('\n'));
}

// Holds one loaded file and the model built from it. Tests read the loaded XomFile directly, for
// example its container count, and reach rows through root.
struct Built
{
    XomFile file;
    InspectorModel model;
    Row root;

    // Children of the file root by position: 0 is the header, 1 the type table and 2 the
    // containers section, as headerAndTypeTable renders them.
    Row section(int i) const { return root->child(i); }
    // Takes the one-based container number: #1 is child 0 of the containers section, so index 0
    // would ask for row -1.
    Row container(int index) const { return root->child(2)->child(index - 1); }
};

// A fixture that fails to load only writes a warning; the model is built anyway, so the test then
// fails on the rows it expected.
std::unique_ptr<Built> buildFrom(const XomBuilder &builder)
{
    auto built = std::make_unique<Built>();
    if (!built->file.loadFromBytes(builder.bytes()))
        qWarning() << "fixture does not load:" << built->file.lastError().c_str();
    // The model takes its file by move, so it gets a copy and Built keeps the loaded original for
    // the test to inspect.
    XomFile copy = built->file;
    XomSchema schema = testSchema();
    // The bytes passed to the model come from builder.build(). The returned success flag is not
    // checked here; cases that care check the rows instead.
    buildInspectorItems(built->model, std::move(copy), std::move(schema), builder.build());
    // Row (0, 0) at the top level is the "XOM Файл" root that every section and container hangs
    // under.
    built->root = Row(built->model.index(0, 0));
    return built;
}

// The case's container is #1 with its payload at file offset 256; two TOther containers follow.
XomBuilder caseFile(const QByteArray &type, const QByteArray &payload, quint8 zver = 0)
{
    XomBuilder b;
    b.strings = { "", "Abc" }; // 64 + 2 * 64 + 32 + 12 + 8 + 5 = 249, the CTNR header takes 7
    // The second argument is the number of containers of that type: one of the case's type, then
    // two TOther, giving three containers in that order.
    b.addType(type, 1);
    b.addType("TOther", 2);
    // With the CTNR header (true) the container's 7 header bytes come first, so the payload starts
    // at 249 + 7 = 256; zver is the version that the Xver and Nver fields are judged against.
    b.addContainer(payload, true, zver);
    // The two TOther payloads render as Value = 5 and Value = 6, and serve as targets for
    // reference fields.
    b.addContainer(QByteArray(1, '\x05'));
    b.addContainer(QByteArray(1, '\x06'));
    return b;
}

// Each int is cut to one char, so 200 stores the byte 0xC8 and 255 the byte 0xFF.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

} // namespace

// QTest runs the private slots in the order they are declared, with initTestCase first.
class TestInspectorTree : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void headerAndTypeTable();
    void containerPlacement();
    void containerRows_data();
    void containerRows();
    void referenceTexts();
    void enumTexts_data();
    void enumTexts();
    void valueTextsWithinAlphabet_data();
    void valueTextsWithinAlphabet();
    void exceptionEndsOneContainer();
    void unknownTypeIndex();
    void unreadEntriesTakeNoBytes();
    void debugLines();
    void idleParseEndsWhenMemoryRunsOut();
    void buildFromFiles();
    void loadAndSchemaFailures();
};

void TestInspectorTree::initTestCase()
{
    // The parser's trace lines are checked in debugLines only.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
}

void TestInspectorTree::headerAndTypeTable()
{
    XomBuilder b;
    // The version appears in decimal: 0x02000001 is 33554432 + 1 = 33554433.
    b.version = 0x02000001;
    b.rootCount = 3;
    b.strings = { "" };
    b.addType("TOther", 1);
    // A type with a count of 0 still takes a 64-byte table entry, so NumTypes is 2 while MaxCount,
    // the number of containers, is 1.
    b.addType("Unnamed", 0);
    b.addContainer(QByteArray(1, '\x07'));
    const auto built = buildFrom(b);
    const QByteArray file = b.build();

    const Row root = built->root;
    QCOMPARE(root->text(0), QStringLiteral("XOM Файл"));
    QCOMPARE(root->text(1), QStringLiteral("%1 байт").arg(file.size()));
    // The root's offset column reads "0x0" in lower case, while field rows read "0X18". The root
    // has no UserRole offset (next checks), so render's mismatch check never applies to it.
    QCOMPARE(root->text(2), QStringLiteral("0x0"));
    QCOMPARE(root->text(3), QString::number(file.size()));
    QVERIFY(!root->data(0, Qt::UserRole).isValid());

    const Row numTypes = built->section(0)->child(2);
    QCOMPARE(numTypes->text(0), QStringLiteral("NumTypes"));
    QCOMPARE(numTypes->text(1), QStringLiteral("2"));
    QCOMPARE(numTypes->text(2), QStringLiteral("0X18"));
    QCOMPARE(numTypes->text(3), QStringLiteral("4"));

    // Type entries take 64 bytes each, with the name 32 bytes in. The lone container starts at 64
    // + 2 * 64 + 32 + 12 + 4 + 1 = 241 and takes 7 header bytes plus 1 payload byte, so Value sits
    // at 248. The containers section itself shows @0+0.
    QCOMPARE(renderChildren(root), QStringLiteral(R"(Заголовок @0+64
  Magic = MOIK @0+4 {offset grey}
  Version = 33554433 @4+4 {offset grey}
  NumTypes = 2 @24+4 {offset grey}
  MaxCount = 1 @28+4 {offset grey}
  RootCount = 3 @32+4 {offset grey}
Таблица типов @64+128
  [0] TOther @64+64
    Name = TOther @96+32 {offset grey}
  [1] Unnamed @128+64
    Name = Unnamed @160+32 {offset grey}
Контейнеры @0+0
  [#1] TOther @241+8
    Value = 7 @248+1 {offset grey})"));
}

void TestInspectorTree::containerPlacement()
{
    XomBuilder b;
    b.strings = { "" }; // containers start at 64 + 64 + 32 + 12 + 4 + 1 = 177
    b.addType("TOther", 2);
    // Without a CTNR header the first container is exactly its 319 payload bytes, from 177 (0XB1)
    // to 496 (0X1F0), where the second begins.
    b.addContainer(QByteArray(319, '\x01'), false);
    // With a header, 10 payload bytes make the 17 in column 3. TOther reads one byte at 496 + 7 =
    // 503, which leaves 9 trailing bytes.
    b.addContainer(QByteArray(10, '\x02'), true);
    // Bytes after the last container. The expected rows show they do not lengthen container #2,
    // which stays at 17 bytes.
    b.tail = "CTNR\x01\x00\x00";
    const auto built = buildFrom(b);

    const Row first = built->container(1);
    QCOMPARE(first->text(2), QStringLiteral("0XB1"));
    QCOMPARE(first->text(3), QStringLiteral("319"));
    const Row second = built->container(2);
    QCOMPARE(second->text(0), QStringLiteral("[#2] TOther"));
    QCOMPARE(second->text(1), QString());
    QCOMPARE(second->text(2), QStringLiteral("0X1F0"));
    QCOMPARE(second->text(3), QStringLiteral("17"));
    // A container row's offset column carries no colour, unlike its field rows, whose offsets are
    // grey.
    QVERIFY(!second->data(2, Qt::ForegroundRole).isValid());
    QCOMPARE(render(second), QStringLiteral(R"([#2] TOther @496+17
  Value = 2 @503+1 {offset grey}
  <trailing> = Осталось 9 байт @504+9 {gold})"));
}

void TestInspectorTree::containerRows_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("zver");
    QTest::addColumn<QString>("expected");

    // The payload is 1 + 4 + 4 + 4 + 2 + 2 + 1 + 2 + 8 + 12 + 16 + 4 = 60 bytes, and 60 + 7 = 67.
    // S's varint 1 names the string "Abc", the bool byte 2 reads true, and 0xFE as Int8 is -2.
    QTest::newRow("scalars") << QByteArray("TScalars")
                             << (varint(1) + le32(4000000000u) + le32(quint32(-5)) + leFloat(1.5f) + bytesOf({ 2, 200 })
                                    + le16(65000) + bytesOf({ 0xFE }) + le16(quint16(-300)) + leFloats({ 0.1f, -2 })
                                    + leFloats({ 1, 2, 3 }) + leFloats({ 1e-7f, 123456789.f, 0, -0.5f })
                                    + bytesOf({ 1, 2, 3, 255 }))
                             << 0 << QStringLiteral(R"([#1] TScalars @249+67
  S = Abc @256+1 {offset grey}
  U32 = 4000000000 @257+4 {offset grey}
  I32 = -5 @261+4 {offset grey}
  F = 1.5 @265+4 {offset grey}
  B = true @269+1 {offset grey}
  U8 = 200 @270+1 {offset grey}
  U16 = 65000 @271+2 {offset grey}
  I8 = -2 @273+1 {offset grey}
  I16 = -300 @274+2 {offset grey}
  V2 = (0.1, -2) @276+8 {offset grey}
  V3 = (1, 2, 3) @284+12 {offset grey}
  V4 = (1e-07, 1.23457e+08, 0, -0.5) @296+16 {offset grey}
  C = rgba(1,2,3,255) @312+4 {offset grey})");

    // The payload is 26 bytes, so V2 gets one float and 2 of the 4 bytes of its second float. The
    // row covers those 6 bytes and shows the missing part as 0, with no error row.
    QTest::newRow("vector cut short") << QByteArray("TScalars")
                                      << (varint(1) + le32(1) + le32(2) + leFloat(3) + bytesOf({ 0, 1 }) + le16(2)
                                             + bytesOf({ 3 }) + le16(4) + leFloat(5) + bytesOf({ 1, 2 }))
                                      << 0 << QStringLiteral(R"([#1] TScalars @249+33
  S = Abc @256+1 {offset grey}
  U32 = 1 @257+4 {offset grey}
  I32 = 2 @261+4 {offset grey}
  F = 3 @265+4 {offset grey}
  B = false @269+1 {offset grey}
  U8 = 1 @270+1 {offset grey}
  U16 = 2 @271+2 {offset grey}
  I8 = 3 @273+1 {offset grey}
  I16 = 4 @274+2 {offset grey}
  V2 = (5, 0) @276+6 {offset grey})");

    QByteArray m34;
    for (int i = 0; i < 12; ++i)
        m34 += leFloat(float(i) / 2);
    // 48 bytes of M34 and 63 zero bytes make 111 + 7 = 118. M4 needs 64 bytes, so it becomes a red
    // error row of size 0 at 304 and no trailing row follows.
    QTest::newRow("matrices") << QByteArray("TMatrices") << (m34 + QByteArray(63, '\0')) << 0
                              << QStringLiteral(R"([#1] TMatrices @249+118
  M34 = [0 0.5 1 1.5]|[2 2.5 3 3.5]|[4 4.5 5 5.5] @256+48 {offset grey}
  ⚠ matrix4: EOF = Ошибка чтения @304+0 {red})");

    // At zver 2, Late (Xver 3) and Early (Nver 1) are both skipped with grey size-0 rows, so the 3
    // bytes give A = 1 and B = 2 and leave 1 trailing byte.
    QTest::newRow("skipped field") << QByteArray("TSkip") << bytesOf({ 1, 2, 3 }) << 2
                                   << QStringLiteral(R"([#1] TSkip @249+10
  A = 1 @256+1 {offset grey}
  Late = <пропущено: Xver=2, поле 3..999> @257+0 {grey}
  Early = <пропущено: Xver=2, поле 0..1> @257+0 {grey}
  B = 2 @257+1 {offset grey}
  <trailing> = Осталось 1 байт @258+1 {gold})");

    // At zver 1, Early is still read: Nver is the last version a field is present in, while Late,
    // from version 3, is skipped.
    QTest::newRow("fields at the last version they have")
        << QByteArray("TSkip") << bytesOf({ 1, 2, 3 }) << 1 << QStringLiteral(R"([#1] TSkip @249+10
  A = 1 @256+1 {offset grey}
  Late = <пропущено: Xver=1, поле 3..999> @257+0 {grey}
  Early = 2 @257+1 {offset grey}
  B = 3 @258+1 {offset grey})");
    // At zver 3, Late is read as 4 bytes and Early is skipped. The payload is 1 + 4 + 1 = 6 bytes,
    // so the container is 13.
    QTest::newRow("fields from the first version they have")
        << QByteArray("TSkip") << (bytesOf({ 1 }) + le32(7) + bytesOf({ 3 })) << 3
        << QStringLiteral(R"([#1] TSkip @249+13
  A = 1 @256+1 {offset grey}
  Late = 7 @257+4 {offset grey}
  Early = <пропущено: Xver=3, поле 0..1> @261+0 {grey}
  B = 3 @261+1 {offset grey})");

    // V, a UInt32, has only 2 bytes. It takes both and shows 0, and W gets no row at all, neither
    // a value nor an error.
    QTest::newRow("short uint32") << QByteArray("TShort") << bytesOf({ 9, 8 }) << 0
                                  << QStringLiteral(R"([#1] TShort @249+9
  V = 0 @256+2 {offset grey})");

    // 1 + 40 + 1 = 42 payload bytes, 49 in all. Elements [0] to [15] get rows and the last 4 are
    // folded into one "..." row over 4 * 2 = 8 bytes at 289; the "!" byte is trailing.
    QByteArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty += le16(quint16(1000 + i));
    QTest::newRow("packed uint16 x20") << QByteArray("TPacked16") << (varint(20) + twenty + "!") << 0
                                       << QStringLiteral(R"([#1] TPacked16 @249+49
  Arr [20] = Коллекция @256+1 {offset grey}
    <packed block> = 20 × 2 байт (uint16) @257+40 {offset grey}
    [0] = 1000 @257+2 {offset grey}
    [1] = 1001 @259+2 {offset grey}
    [2] = 1002 @261+2 {offset grey}
    [3] = 1003 @263+2 {offset grey}
    [4] = 1004 @265+2 {offset grey}
    [5] = 1005 @267+2 {offset grey}
    [6] = 1006 @269+2 {offset grey}
    [7] = 1007 @271+2 {offset grey}
    [8] = 1008 @273+2 {offset grey}
    [9] = 1009 @275+2 {offset grey}
    [10] = 1010 @277+2 {offset grey}
    [11] = 1011 @279+2 {offset grey}
    [12] = 1012 @281+2 {offset grey}
    [13] = 1013 @283+2 {offset grey}
    [14] = 1014 @285+2 {offset grey}
    [15] = 1015 @287+2 {offset grey}
    ... = (ещё 4 элементов) @289+8 {offset grey}
  <trailing> = Осталось 1 байт @297+1 {gold})");

    QByteArray sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += le16(quint16(2000 + i));
    // With exactly 16 elements no "..." row appears, so folding starts only after the sixteenth
    // element.
    QTest::newRow("packed uint16 x16, all shown")
        << QByteArray("TPacked16") << (varint(16) + sixteen) << 0 << QStringLiteral(R"([#1] TPacked16 @249+40
  Arr [16] = Коллекция @256+1 {offset grey}
    <packed block> = 16 × 2 байт (uint16) @257+32 {offset grey}
    [0] = 2000 @257+2 {offset grey}
    [1] = 2001 @259+2 {offset grey}
    [2] = 2002 @261+2 {offset grey}
    [3] = 2003 @263+2 {offset grey}
    [4] = 2004 @265+2 {offset grey}
    [5] = 2005 @267+2 {offset grey}
    [6] = 2006 @269+2 {offset grey}
    [7] = 2007 @271+2 {offset grey}
    [8] = 2008 @273+2 {offset grey}
    [9] = 2009 @275+2 {offset grey}
    [10] = 2010 @277+2 {offset grey}
    [11] = 2011 @279+2 {offset grey}
    [12] = 2012 @281+2 {offset grey}
    [13] = 2013 @283+2 {offset grey}
    [14] = 2014 @285+2 {offset grey}
    [15] = 2015 @287+2 {offset grey})");

    // A count of 0 gives the collection row only, with no packed block row.
    QTest::newRow("packed empty") << QByteArray("TPacked16") << varint(0) << 0
                                  << QStringLiteral(R"([#1] TPacked16 @249+8
  Arr [0] = Коллекция @256+1 {offset grey})");

    // Three uint16 elements need 6 bytes and only 4 remain, so no element rows appear, only an
    // error row at 257 naming both sizes.
    QTest::newRow("packed too short") << QByteArray("TPacked16") << (varint(3) + le16(1) + le16(2)) << 0
                                      << QStringLiteral(R"([#1] TPacked16 @249+12
  Arr [3] = Коллекция @256+1 {offset grey}
    ⚠ packed: нужно 6 байт, есть 4 = Ошибка чтения @257+0 {red})");

    // Two Vector3f elements need 2 * 12 = 24 bytes and the 5 floats give 20, which again gives
    // only the error row.
    QTest::newRow("packed vec3f cut") << QByteArray("TPackedShort") << (varint(2) + leFloats({ 1, 2, 3, 4, 5 })) << 0
                                      << QStringLiteral(R"([#1] TPackedShort @249+28
  Vs [2] = Коллекция @256+1 {offset grey}
    ⚠ packed: нужно 24 байт, есть 20 = Ошибка чтения @257+0 {red})");

    // Matrix elements get a row with offset and size but no value text.
    QTest::newRow("packed matrix") << QByteArray("TPackedMatrix") << (varint(1) + QByteArray(48, '\0')) << 0
                                   << QStringLiteral(R"([#1] TPackedMatrix @249+56
  Ms [1] = Коллекция @256+1 {offset grey}
    <packed block> = 1 × 48 байт (matrix34) @257+48 {offset grey}
    [0] @257+48 {offset grey})");

    // Packed bools are not split: every byte left after the count, including the fourth byte
    // beyond the count of 3, goes into one gold raw row.
    QTest::newRow("packed raw") << QByteArray("TPackedRaw") << (varint(3) + bytesOf({ 1, 0, 1, 7 })) << 0
                                << QStringLiteral(R"([#1] TPackedRaw @249+12
  Flags [3] = Коллекция @256+1 {offset grey}
    <packed raw> = 4 байт (неизвестный тип элемента) @257+4 {gold})");

    // Each packed string carries its own length varint, so [0] takes 1 + 2 bytes at 257 and the
    // empty [1] takes 1 byte. The third claims 5 bytes with only "xyz" left and ends in an error
    // at 262.
    QTest::newRow("packed strings") << QByteArray("TPackedStrings")
                                    << (varint(3) + varint(2) + "ab" + varint(0) + varint(5) + "xyz") << 0
                                    << QStringLiteral(R"([#1] TPackedStrings @249+16
  Names [3] = Коллекция @256+1 {offset grey}
    [0] = ab @257+3 {offset grey}
    [1] @260+1 {offset grey}
    ⚠ EOF в строке 2 (len=5) = Ошибка чтения @262+0 {red})");

    // left(5) keeps the count, the length 3, then 'h' and the two UTF-8 bytes of 'é'. String [0]
    // is therefore "hé" over 4 bytes, and the second string finds nothing at 261.
    QTest::newRow("packed strings end") << QByteArray("TPackedStrings") << (varint(2) + varint(3) + "héllo").left(5)
                                        << 0 << QStringLiteral(R"([#1] TPackedStrings @249+12
  Names [2] = Коллекция @256+1 {offset grey}
    [0] = hé @257+4 {offset grey}
    ⚠ EOF на строке 1/2 = Ошибка чтения @261+0 {red})");

    // Str's index 7 is past the two strings; Ref 0 is not a container; of the Refs, 3 names a
    // TOther, 1 names this container itself, and 99 is past the three containers.
    QTest::newRow("references") << QByteArray("TRefs")
                                << (varint(7) + varint(0) + varint(3) + varint(3) + varint(1) + varint(99)) << 0
                                << QStringLiteral(R"([#1] TRefs @249+13
  Str = <invalid:7> @256+1 {offset grey}
  Ref = #0 (out of range) @257+1 {offset grey}
  Refs [3] = Коллекция @258+1 {offset grey}
    [0] = #3 → id-3 [TOther] @259+1 {offset grey}
    [1] = #1 → id-1 [TRefs] @260+1 {offset grey}
    [2] = #99 (out of range) @261+1 {offset grey})");

    // Kinds claims 3 elements, but only one byte follows its count. Element [0] reads 4 and the
    // EOF row names the element, the field and its type.
    QTest::newRow("list with eof") << QByteArray("TList")
                                   << (varint(2) + le16(quint16(-7)) + le16(8) + varint(3) + varint(4)) << 0
                                   << QStringLiteral(R"([#1] TList @249+14
  Vals [2] = Коллекция @256+1 {offset grey}
    [0] = -7 @257+2 {offset grey}
    [1] = 8 @259+2 {offset grey}
  Kinds [3] = Коллекция @261+1 {offset grey}
    [0] = 4 @262+1 {offset grey}
    ⚠ EOF на элементе 1/3 (поле 'Kinds', тип 17, packed=false) = Ошибка чтения @263+0 {red})");

    // The first CullMode's 2 has a name in the table, while the repeated CullMode's 9 is past the
    // table and stays a number. WeaponType and Other show plain numbers, and DestFactor's 11 is
    // named.
    QTest::newRow("enums") << QByteArray("TEnums") << (varint(2) + varint(9) + varint(1) + varint(11) + varint(1)) << 0
                           << QStringLiteral(R"([#1] TEnums @249+12
  CullMode = kCullModeBack (2) @256+1 {offset grey}
  CullMode = 9 @257+1 {offset grey}
  WeaponType = 1 @258+1 {offset grey}
  DestFactor = kBlendFactorMinusOne (11) @259+1 {offset grey}
  Other = 1 @260+1 {offset grey})");

    // The map's entries are not parsed: the 4 bytes after its count become one gold raw row, and
    // the After field gets no row.
    QTest::newRow("map") << QByteArray("TMap") << (varint(5) + bytesOf({ 1, 2, 3, 4 })) << 0
                         << QStringLiteral(R"([#1] TMap @249+12
  Entries [5] = Map @256+0
    <map raw> = 4 байт @257+4 {gold})");

    // Box's kind is unknown to the parser, so the walk stops at 257 with an error. After and the
    // remaining bytes get no rows, not even a trailing row.
    QTest::newRow("unknown kind") << QByteArray("TUnknown") << bytesOf({ 1, 2, 3, 4 }) << 0
                                  << QStringLiteral(R"([#1] TUnknown @249+11
  First = 1 @256+1 {offset grey}
  ⚠ неизвестный тип поля 'Box' = Ошибка чтения @257+0 {red})");

    QTest::newRow("trailing") << QByteArray("TTrailing") << bytesOf({ 1, 0, 5, 6, 7 }) << 0
                              << QStringLiteral(R"([#1] TTrailing @249+12
  Only = 1 @256+2 {offset grey}
  <trailing> = Осталось 3 байт @258+3 {gold})");

    // An empty payload gives the container row alone: no error for Only and no trailing row.
    QTest::newRow("empty payload") << QByteArray("TTrailing") << QByteArray() << 0
                                   << QStringLiteral("[#1] TTrailing @249+7");

    // A type the schema lacks gives one gold row spanning the whole container, header included,
    // from 249 for 9 bytes.
    QTest::newRow("no schema") << QByteArray("TNowhere") << bytesOf({ 1, 2 }) << 0
                               << QStringLiteral(R"([#1] TNowhere @249+9
  <no schema> = Тип отсутствует в схеме @249+9 {gold})");
}

void TestInspectorTree::containerRows()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, payload);
    QFETCH(int, zver);
    QFETCH(QString, expected);
    const auto built = buildFrom(caseFile(type, payload, quint8(zver)));
    const QString actual = render(built->container(1));
    // Prints the whole rendered text on a mismatch, so a changed expectation can be read off as
    // one block.
    if (actual != expected)
        qWarning().noquote() << "\n" << actual;
    QCOMPARE(actual, expected);
}

void TestInspectorTree::referenceTexts()
{
    XomFile file;
    file.types.resize(1);
    std::strcpy(file.types[0].name, "XThing");
    // Three slots, so only 1 and 2 are real containers; slot 0 and anything from 3 up print as out
    // of range.
    file.containers.resize(3);
    file.containers[1].index = 1;
    file.containers[1].id = "Named";
    file.containers[2].index = 2;
    QCOMPARE(containerRefText(file, 1), QStringLiteral("#1 → Named [XThing]"));
    // A container without an id of its own is shown as "id-" and its number.
    QCOMPARE(containerRefText(file, 2), QStringLiteral("#2 → id-2 [XThing]"));
    QCOMPARE(containerRefText(file, 0), QStringLiteral("#0 (out of range)"));
    QCOMPARE(containerRefText(file, 3), QStringLiteral("#3 (out of range)"));
    // The number is printed unsigned, so the largest index is 4294967295, not -1.
    QCOMPARE(containerRefText(file, 0xFFFFFFFFu), QStringLiteral("#4294967295 (out of range)"));

    const std::vector<std::string> strings { "", "One" };
    QCOMPARE(stringRefText(strings, 1), std::string("One"));
    // Index 2 equals the vector's size, so it is already invalid; only 1 names a string here.
    QCOMPARE(stringRefText(strings, 2), std::string("<invalid:2>"));
    QCOMPARE(stringRefText(strings, 7), std::string("<invalid:7>"));
}

void TestInspectorTree::enumTexts_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("CullMode named") << "CullMode" << 1u << "kCullModeFront (1)";
    QTest::newRow("CullMode beyond table") << "CullMode" << 5u << "5";
    // An enum value is treated as unsigned, so 0xFFFFFFFF prints as 4294967295.
    QTest::newRow("high bits unsigned") << "CullMode" << 0xFFFFFFFFu << "4294967295";
    QTest::newRow("first entry") << "LevelType" << 7u << "kLast (7)";
    QTest::newRow("Type") << "Type" << 4u << "kAttachmentPartialHat (4)";
    QTest::newRow("thirtieth entry") << "DestFactor" << 0u << "kBlendFactorZero (0)";
    QTest::newRow("WeaponType plain") << "WeaponType" << 1u << "1";
    QTest::newRow("EmitterType plain") << "EmitterType" << 2u << "2";
    // The field name is matched as written: "cullmode" finds no table and prints the bare number.
    QTest::newRow("case matters") << "cullmode" << 1u << "1";
}

void TestInspectorTree::enumTexts()
{
    QFETCH(QString, field);
    QFETCH(quint32, value);
    QFETCH(QString, text);
    QCOMPARE(enumValueDisplayText(field, value), text);
}

void TestInspectorTree::valueTextsWithinAlphabet_data()
{
    QTest::addColumn<int>("kind");
    const struct
    {
        const char *name;
        XomFieldKind kind;
    } kinds[] = { { "String", XomFieldKind::String }, { "UInt32", XomFieldKind::UInt32 },
        { "Int32", XomFieldKind::Int32 }, { "Float", XomFieldKind::Float }, { "Bool", XomFieldKind::Bool },
        { "UInt8", XomFieldKind::UInt8 }, { "UInt16", XomFieldKind::UInt16 }, { "Int8", XomFieldKind::Int8 },
        { "Int16", XomFieldKind::Int16 }, { "Vec2f", XomFieldKind::Vec2f }, { "Vec3f", XomFieldKind::Vec3f },
        { "Vec4f", XomFieldKind::Vec4f }, { "Color4ub", XomFieldKind::Color4ub },
        { "Matrix34", XomFieldKind::Matrix34 }, { "Matrix4", XomFieldKind::Matrix4 },
        { "ContainerRef", XomFieldKind::ContainerRef }, { "Enum", XomFieldKind::Enum } };
    // Each field kind becomes one row, passed as an int because that is how the value text helpers
    // take a kind.
    for (const auto &k : kinds)
        QTest::newRow(k.name) << int(k.kind);
}

// Every value text a kind's formatter makes, as a field and as a packed element, short reads and
// the odd floats (NaN, infinities, the smallest and largest) included, keeps to the characters the
// search expects of that kind; only strings, references and enum names may hold any.
void TestInspectorTree::valueTextsWithinAlphabet()
{
    QFETCH(int, kind);
    // A null alphabet means the kind's texts are not limited; the check then only confirms that
    // the kind is one of those allowed to be free.
    const char *alphabet = inspectorValueAlphabet(kind);
    if (!alphabet) {
        QVERIFY(XomFieldKind(kind) == XomFieldKind::String || XomFieldKind(kind) == XomFieldKind::ContainerRef
            || XomFieldKind(kind) == XomFieldKind::Enum);
        return;
    }
    const quint32 odd[] = { 0x7FC00000u, 0xFFC00001u, 0x7F800000u, 0xFF800000u, 0x00000001u, 0x80000001u, 0x7F7FFFFFu,
        0xFF7FFFFFu, 0x80000000u, 0x3727C5ACu, 0x49742400u, 0xC9742400u };
    // Seeded by kind, so each row always sees the same bytes and a failure can be repeated.
    QRandomGenerator rng(quint32(kind) * 7919u);
    const XomFile file;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes(64, '\0');
        for (int w = 0; w < 16; ++w) {
            // Each 4-byte word is either random or one of the fixed odd words, half the time each.
            const quint32 word = rng.bounded(2) ? rng.generate() : odd[rng.bounded(int(std::size(odd)))];
            std::memcpy(bytes.data() + 4 * w, &word, 4);
        }
        const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
        // Every fifth round cuts the input to between 0 and 64 bytes, so every kind also meets
        // short reads.
        const auto length = qsizetype(round % 5 == 0 ? rng.bounded(65) : 64);
        // Two separate cursors over the same bytes, because each text call advances its own. The
        // last member is the file offset of the first byte, as walkOver sets it with `at`.
        InspectorCursor field { data, data + length, data, 0 };
        InspectorCursor element { data, data + length, data, 0 };
        // Lower-cased first, so an alphabet lists lower-case letters only.
        const QString texts = inspectorValueText(kind, field, file, QStringLiteral("Field")).toLower()
            + packedElementText(kind, element).toLower();
        // The explicit check for 0 is needed because strchr also finds the terminating NUL, so a
        // NUL in the text would otherwise pass.
        for (const QChar c : texts)
            if (c.unicode() == 0 || c.unicode() > 127 || !std::strchr(alphabet, char(c.unicode())))
                QFAIL(qPrintable(QStringLiteral("'%1' in \"%2\" is outside the kind's characters").arg(c).arg(texts)));
    }
}

void TestInspectorTree::exceptionEndsOneContainer()
{
    const QByteArray payload = bytesOf({ 1, 2, 3, 4, 5 });
    XomFieldDesc a;
    a.name = "A";
    a.kind = XomFieldKind::UInt8;
    XomFieldDesc b = a;
    b.name = "B";
    const std::vector<XomFieldDesc> fields { a, b, a };
    // Shared by both walkOver calls, so only the second field walked in the whole test throws.
    // That is B of the first walk, and the second walk runs through without a throw.
    int calls = 0;
    const auto walkOver = [&](const QByteArray &bytes, uint64_t at) {
        // One headerless container at `at` holding the bytes, walked by a parser that fails once.
        XomFile file;
        file.containers.resize(2);
        file.containers[1].index = 1;
        file.containers[1].hasCtnr = false;
        // With no CTNR header, the payload starts at the container's own offset, so field offsets
        // begin at `at`.
        file.setPayload(file.containers[1], reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        auto model = std::make_unique<InspectorModel>();
        // An empty schema and 64 zero bytes stand as the file: the fields walked come from the
        // local list, not from any schema.
        model->beginFile(std::move(file), XomSchema(), QByteArray(64, '\0'));
        InspectorRow root;
        root.tag = InspectorRowTag::Root;
        InspectorRow container;
        container.tag = InspectorRowTag::Container;
        container.name = 1;
        container.offset = at;
        container.size = uint64_t(bytes.size());
        InspectorFileRows &fileRows = model->fileRows();
        // The file root is added first, then the container under it; row is the container's id,
        // under which the parsed rows are adopted.
        const uint32_t row = fileRows.addRow(fileRows.addRow(InspectorRow::none, root), container);
        InspectorRowBuilder rows;
        InspectorParse parse { fileRows.names(), rows, fileRows.file().strings, fileRows.file(), 0, false };
        const PayloadBytes payload = payloadBytes(fileRows.file(), fileRows.file().containers[1]);
        InspectorCursor cursor { payload.data, payload.data + payload.size, payload.data, at };
        walkInspectorFields(parse, cursor, fields, [&](InspectorCursor &c, uint32_t parent, const XomFieldDesc &f) {
            if (++calls == 2 && f.name == "B") {
                ++c.cur; // part of the field was read when it failed
                throw std::runtime_error("broken");
            }
            // The normal path parses the field under its interned name; it is reached for A and B
            // of the second walk and A of the first.
            parseInspectorField(c, parse, parent, f, { fileRows.names().intern(f.name), false });
        });
        // Adopts the rows built so far, including the error and trailing rows that follow the
        // throw, under the container row.
        fileRows.adoptRows(row, rows);
        model->endFile();
        return renderChildren(Row(model->index(0, 0, model->index(0, 0))));
    };

    // B's throw comes after it took one byte, so the error row and the 3 trailing bytes both start
    // at 102, and the third field is never walked.
    QCOMPARE(walkOver(payload, 100), QStringLiteral(R"(A = 1 @100+1 {offset grey}
⚠ исключение при разборе = Ошибка чтения @102+0 {red}
<trailing> = Осталось 3 байт @102+3 {gold})"));
    // With two bytes A and B fill the payload; the third field, A again, adds no row.
    QCOMPARE(walkOver(payload.left(2), 200), QStringLiteral(R"(A = 1 @200+1 {offset grey}
B = 2 @201+1 {offset grey})"));
}

void TestInspectorTree::unknownTypeIndex()
{
    // A model whose containers name no type-table entry (MaxCount above the counts, no types).
    XomBuilder b;
    b.strings = { "" };
    // MaxCount 2 with no types means the two containers belong to no type-table entry;
    // containers.size() counts slot 0 as well, hence 3.
    b.maxCount = 2;
    b.tail = QByteArray(8, 'z');
    XomFile file;
    QVERIFY(file.loadFromBytes(b.bytes()));
    QCOMPARE(file.containers.size(), size_t(3));
    // A negative type index is also shown as "?" rather than being used as a position in the
    // table.
    file.containers[2].typeIndex = -4;
    InspectorModel model;
    XomFile copy = file;
    buildInspectorItems(model, std::move(copy), XomSchema(testSchema()), b.build());
    // Both containers are empty and sit at 113 = 64 + 32 + 12 + 4 + 1, right after the string
    // section, since there are no type entries.
    QCOMPARE(renderChildren(Row(model.index(0, 0)).child(2)), QStringLiteral(R"([#1] ? @113+0
  <no schema> = Тип отсутствует в схеме @113+0 {gold}
[#2] ? @113+0
  <no schema> = Тип отсутствует в схеме @113+0 {gold})"));
    // A reference to a container without a type prints "?" where the type name would go.
    QCOMPARE(containerRefText(file, 1), QStringLiteral("#1 → id-1 [?]"));
}

void TestInspectorTree::unreadEntriesTakeNoBytes()
{
    XomBuilder b = caseFile("TTrailing", le16(3));
    b.maxCount = 5; // two entries that no type count fills
    const auto built = buildFrom(b);
    // Slot 0 plus MaxCount 5 gives 6 entries.
    QCOMPARE(built->file.containers.size(), size_t(6));
    // The entries past the type counts start where #3 ends, at 274, have size 0 and get no rows;
    // they still show TTrailing.
    QCOMPARE(renderChildren(built->section(2)), QStringLiteral(R"([#1] TTrailing @249+9
  Only = 3 @256+2 {offset grey}
[#2] TOther @258+8
  Value = 5 @265+1 {offset grey}
[#3] TOther @266+8
  Value = 6 @273+1 {offset grey}
[#4] TTrailing @274+0
[#5] TTrailing @274+0)"));
}

namespace {

// A plain global, because a QtMessageHandler is a bare function with no context pointer; it is set
// only while debugLines builds its model.
QStringList *capturedLines = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Only debug messages are kept; warnings and other types are dropped while the handler is
    // installed.
    if (type == QtDebugMsg && capturedLines)
        capturedLines->append(text);
}

} // namespace

void TestInspectorTree::debugLines()
{
    XomBuilder b = caseFile("TList", varint(1) + le16(5) + varint(2) + varint(4));
    b.addType("TPacked16", 1);
    b.types[2].count = 1;
    // A fourth container, of type TPacked16, whose packed collection logs a start and a field line
    // but no line per element.
    b.addContainer(varint(1) + le16(9));
    b.maxCount = 5; // one entry more than the counts: no payload, no rows, a line of its own
    XomFile file;
    QVERIFY(file.loadFromBytes(b.bytes()));

    QStringList lines;
    // Debug output is enabled only around the build, and initTestCase's filter is restored
    // afterwards.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    capturedLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    {
        // The lines are written in container order by the idle work after the open, whatever was
        // asked for first.
        InspectorModel model;
        buildInspectorItems(model, std::move(file), XomSchema(testSchema()), b.build());
        render(Row(model.index(0, 0)));
        // Drives the idle work until fillRowsFor reports nothing left, so every container has
        // written its lines before the handler is removed.
        while (model.fileRows().fillRowsFor(1000, 1)) { }
    }
    // The closing brace has already destroyed the model; the old handler is restored before the
    // comparison, so a failing QCOMPARE prints normally.
    qInstallMessageHandler(previous);
    capturedLines = nullptr;
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    // Containers start at 0x139 = 313 = 64 + 3 * 64 + 32 + 12 + 8 + 5. Containers of 12, 8, 8 and
    // 10 bytes make the 38 of totalCtnrBytes and end at 351, where #5 sits with dataSize 0.
    const QStringList expected {
        R"([Parser] fileSize = 351 containers = 6 totalCtnrBytes = 38 origCtnrTable = 0 "containersStart = 0x139")",
        R"([Parser] container # 1 type = "TList" Xver = 0 dataSize = 5 "offset = 0x139")",
        R"([Parser] Collection start: field = "Vals" "at offset = 0x140" remaining = 5 collectionType = 9 packed = false)",
        R"([Parser] Collection parsing: field = "Vals" count = 1 collectionType = 9 remaining = 4 packed = false)",
        R"([Parser] field: "[0]" type = 9 consumed = 2 "at offset = 0x141" remaining = 2)",
        R"([Parser] field: "Vals" type = 18 consumed = 3 "at offset = 0x140" remaining = 2)",
        R"([Parser] Collection start: field = "Kinds" "at offset = 0x143" remaining = 2 collectionType = 17 packed = false)",
        R"([Parser] Collection parsing: field = "Kinds" count = 2 collectionType = 17 remaining = 1 packed = false)",
        R"([Parser] field: "[0]" type = 17 consumed = 1 "at offset = 0x144" remaining = 0)",
        R"([Parser] EOF collection: field = "Kinds" count = 2 read = 1 collectionType = 17 packed = false )"
        R"(dataRemaining = 0 "at offset = 0x145")",
        R"([Parser] field: "Kinds" type = 18 consumed = 2 "at offset = 0x143" remaining = 0)",
        R"([Parser] container # 2 type = "TOther" Xver = 0 dataSize = 1 "offset = 0x145")",
        R"([Parser] field: "Value" type = 6 consumed = 1 "at offset = 0x14c" remaining = 0)",
        R"([Parser] container # 3 type = "TOther" Xver = 0 dataSize = 1 "offset = 0x14d")",
        R"([Parser] field: "Value" type = 6 consumed = 1 "at offset = 0x154" remaining = 0)",
        R"([Parser] container # 4 type = "TPacked16" Xver = 0 dataSize = 3 "offset = 0x155")",
        R"([Parser] Collection start: field = "Arr" "at offset = 0x15c" remaining = 3 collectionType = 7 packed = true)",
        R"([Parser] field: "Arr" type = 18 consumed = 3 "at offset = 0x15c" remaining = 0)",
        R"([Parser] container # 5 type = "TList" Xver = 0 dataSize = 0 "offset = 0x15f")",
    };
    QCOMPARE(lines, expected);
}

// Memory that runs out while the idle work parses containers costs those containers their rows, not the end of the
// work: it comes to an end, says that memory failed, and leaves no container waiting.
void TestInspectorTree::idleParseEndsWhenMemoryRunsOut()
{
    const XomBuilder b = caseFile("TList", varint(2) + le16(5) + le16(6) + varint(0));
    XomFile file;
    QVERIFY(file.loadFromBytes(b.bytes()));
    InspectorModel model;
    buildInspectorItems(model, std::move(file), XomSchema(testSchema()), b.build());
    InspectorFileRows &rows = model.fileRows();
    // Right after the build the containers' rows are still waiting for the idle work, which is
    // what this test needs to exercise.
    QVERIFY(rows.hasDeferredRows());
    rows.setRowLimit(rows.parsedRows().size()); // not one row more
    int slices = 0;
    // Capped at 100 slices, so idle work that never ends fails the test instead of hanging it.
    while (rows.fillRowsFor(1000, 1) && slices < 100)
        ++slices;
    QVERIFY2(slices < 100, "the idle work never ends");
    QVERIFY(!rows.hasDeferredRows());
    // Ending the work leaves nothing deferred, but the failure is remembered and reported through
    // failed().
    QVERIFY(rows.failed());
}

void TestInspectorTree::buildFromFiles()
{
    QTemporaryDir dir;
    // A Cyrillic file name, so the path is opened as Unicode and not as bytes.
    const QString xomPath = dir.filePath(QStringLiteral("файл.xom"));
    const QString schemaPath = dir.filePath(QStringLiteral("schema.xml"));
    QFile schemaFile(schemaPath);
    QVERIFY(schemaFile.open(QIODevice::WriteOnly));
    schemaFile.write(schemaText);
    schemaFile.close();
    QFile xom(xomPath);
    QVERIFY(xom.open(QIODevice::WriteOnly));
    xom.write(caseFile("TTrailing", le16(3)).build());
    xom.close();

    // Opened as the page opens a file: the builder fills the model, the page opens the first levels.
    XomInspectorWidget page;
    page.schemaPath = schemaPath;
    page.loadFile(xomPath);
    page.loadFile(xomPath); // a second file replaces the first
    const InspectorTreeView &tree = *page.findChild<InspectorTreeView *>(QStringLiteral("tree"));
    // Updates must be on again once loading is done, even after two loads in a row.
    QVERIFY(tree.updatesEnabled());
    QCOMPARE(tree.model()->rowCount(), 1);
    const Row root(tree.model()->index(0, 0));
    QCOMPARE(root->text(0), QStringLiteral("XOM Файл"));
    // The root and its three sections are expanded after a load; container rows stay closed until
    // asked for.
    QVERIFY(tree.isExpanded(root.index()));
    for (int i = 0; i < 3; ++i)
        QVERIFY(tree.isExpanded(root->child(i).index()));
    const Row container = root->child(2)->child(0);
    QCOMPARE(container->text(0), QStringLiteral("[#1] TTrailing"));
    QVERIFY(!tree.isExpanded(container.index()));
    // Reading the first child of the closed container still gives its field row, whose 2 bytes
    // read 3.
    QCOMPARE(container->child(0)->text(1), QStringLiteral("3"));

    // The built-in schema knows XDataBank.
    XomBuilder bank;
    bank.strings = { "" };
    bank.addType("XDataBank", 1);
    bank.addContainer(QByteArray(1, '\x02') + QByteArray(8, '\0'));
    QVERIFY(xom.open(QIODevice::WriteOnly));
    xom.write(bank.build());
    xom.close();
    // The schema now comes from the built-in Qt resource instead of the file written above.
    page.schemaPath = QStringLiteral(":/XOMSCHM.dat");
    page.loadFile(xomPath);
    const Row bankRow = Row(tree.model()->index(0, 0)).child(2).child(0);
    QCOMPARE(bankRow->text(0), QStringLiteral("[#1] XDataBank"));
    QCOMPARE(bankRow->child(0)->text(0), QStringLiteral("Section"));
    QCOMPARE(bankRow->child(0)->text(1), QStringLiteral("2"));
    // The bank's rows come from the built-in schema: a Section row reading 2 and nine children in
    // all.
    QCOMPARE(bankRow->childCount(), 9);
}

void TestInspectorTree::loadAndSchemaFailures()
{
    InspectorModel model;
    const auto top = [&model] { return Row(model.index(0, 0)); };
    // This lambda hides the namespace's bytesOf inside this function; here it makes a ByteStore
    // rather than a QByteArray.
    const auto bytesOf
        = [](const QByteArray &b) { return ByteStore(std::vector<uint8_t>(b.constBegin(), b.constEnd())); };

    // The rows of an open, built as on its thread and adopted by the model; the bytes the rows did not take.
    const auto build = [&model](ByteStore &bytes, const QString &schemaPath) {
        InspectorBuild built = buildInspectorRows(std::move(bytes), schemaPath, SIZE_MAX);
        // The model adopts the rows even when the build fails, which is how the error row becomes
        // its single top-level row.
        model.adoptFile(std::move(*built.rows));
        // On failure the bytes come back to the caller; on success the model keeps them and an
        // empty store is returned.
        bytes = std::move(built.bytes);
        return built.built;
    };

    ByteStore bytes = bytesOf("MOIK");
    // Four bytes are too small for a file, so loading fails before any schema is read, whatever
    // the schema path.
    QVERIFY(!build(bytes, QString()));
    QCOMPARE(bytes.size(), size_t(4)); // the bytes come back to the caller
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(top()->text(0), QStringLiteral("Ошибка загрузки"));
    QCOMPARE(top()->text(1), QStringLiteral("file too small"));
    QVERIFY(!top()->data(0, Qt::UserRole).isValid());

    QTemporaryDir dir;
    const QByteArray file = caseFile("TTrailing", le16(3)).build();
    bytes = bytesOf(file);
    const QString noSchema = dir.filePath(QStringLiteral("none.xml"));
    // The file loads, but the schema path names nothing in the directory, so the single row is the
    // schema error carrying that path.
    QVERIFY(!build(bytes, noSchema));
    QCOMPARE(bytes.size(), size_t(file.size()));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(top()->text(0), QStringLiteral("Ошибка схемы"));
    QCOMPARE(top()->text(1), QStringLiteral("Не удалось разобрать файл схемы: ") + noSchema);

    QVERIFY(build(bytes, QStringLiteral(":/XOMSCHM.dat")));
    // The built-in schema succeeds, and the bytes now belong to the model, so the caller's store
    // is empty.
    QVERIFY(bytes.empty()); // the model keeps them
    QCOMPARE(top()->text(0), QStringLiteral("XOM Файл"));
}

// QTEST_MAIN rather than the GUI-less form, because buildFromFiles creates an XomInspectorWidget,
// which needs a QApplication.
QTEST_MAIN(TestInspectorTree)
#include "tst_inspectortree.moc"
