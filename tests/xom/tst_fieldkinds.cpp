/*
 * Checks the field-kind table, then sends one value of each kind through a schema, the exporter
 * and the importer. everyKindAtItsNumber walks kFieldKinds and requires each entry to sit at its
 * own kind's number and to be the entry fieldKindInfo returns. valueRoundTrips writes a one-field
 * schema and builds a XOM file whose single container holds the value followed by a marker byte.
 * It exports that file, strips the RawData lines so the importer must encode the value from its
 * text, and compares the rebuilt payload with the original bytes.
 */
#include "xombuilder.h"

#include "exporter.h"
#include "fieldkinds.h"
#include "importer.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

// Registers XomFieldKind with the meta-type system so it can be a QTest data column and be read
// back with QFETCH.
Q_DECLARE_METATYPE(XomFieldKind)

namespace {

// Builds a schema with one type T whose fields are the given element followed by End, an XUInt8.
// End reads the byte after the value, so the exported End text shows whether the exporter consumed
// exactly the value's bytes.
QByteArray schemaWith(const QByteArray &field)
{
    return R"(<?xml version="1.0" encoding="utf-8"?><xomSCHM Xgame="TEST"><T guid="{1}">)" + field
        + "<End>XUInt8</End></T></xomSCHM>";
}

// Fails when the file cannot be opened or when fewer bytes were written than given.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// Every field kind as its table entry describes it: the exporter reads exactly one value's bytes
// and the importer writes the same bytes back from the exported text.
class TestFieldKinds : public QObject
{
    Q_OBJECT

private slots:
    void everyKindAtItsNumber();
    void valueRoundTrips_data();
    void valueRoundTrips();
};

void TestFieldKinds::everyKindAtItsNumber()
{
    // The table is indexed by kind number: entry k must describe the kind numbered k, and
    // fieldKindInfo must return that very entry by address.
    for (size_t k = 0; k < std::size(kFieldKinds); ++k) {
        const FieldKindInfo &info = kFieldKinds[k];
        QCOMPARE(size_t(kindNumber(info.kind)), k);
        QCOMPARE(&fieldKindInfo(info.kind), &info);
        // Components with names are the attributes of one element: one name for each.
        QCOMPARE(info.names != nullptr, info.shape == ValueShape::Floats || info.shape == ValueShape::Channels);
        // A packed block is cut into values of one size.
        if (info.packedWord)
            QVERIFY(info.size() > 0);
    }
    // A number past the table and a negative number both resolve to the Unknown entry.
    QCOMPARE(fieldKindInfo(XomFieldKind(20)).kind, XomFieldKind::Unknown);
    QCOMPARE(fieldKindInfo(XomFieldKind(-1)).kind, XomFieldKind::Unknown);
}

void TestFieldKinds::valueRoundTrips_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<XomFieldKind>("kind");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("text"); // what the exporter writes for the value

    // The string value is varint(1), an index into the builder's strings {zero, one}, so the
    // exporter writes the text one.
    QTest::newRow("string") << QByteArray("<V>XString</V>") << XomFieldKind::String << varint(1)
                            << QByteArray("<V>one</V>");
    QTest::newRow("uint32") << QByteArray("<V>XUInt</V>") << XomFieldKind::UInt32 << le32(0xFFFFFFFEu)
                            << QByteArray("<V>4294967294</V>");
    QTest::newRow("int32") << QByteArray("<V>XInt</V>") << XomFieldKind::Int32 << le32(quint32(-2))
                           << QByteArray("<V>-2</V>");
    // Floats are exported with a comma as the decimal mark, so 1.5 appears as 1,5 and the importer
    // must read that form back.
    QTest::newRow("float") << QByteArray("<V>XFloat</V>") << XomFieldKind::Float << leFloats({ 1.5f })
                           << QByteArray("<V>1,5</V>");
    QTest::newRow("bool") << QByteArray("<V>XBool</V>") << XomFieldKind::Bool << QByteArray("\x01", 1)
                          << QByteArray("<V>true</V>");
    QTest::newRow("uint8") << QByteArray("<V>XUInt8</V>") << XomFieldKind::UInt8 << QByteArray("\xF0", 1)
                           << QByteArray("<V>240</V>");
    QTest::newRow("uint16") << QByteArray("<V>XUInt16</V>") << XomFieldKind::UInt16 << QByteArray("\xEF\xBE", 2)
                            << QByteArray("<V>48879</V>");
    QTest::newRow("int8") << QByteArray("<V>XInt8</V>") << XomFieldKind::Int8 << QByteArray("\x80", 1)
                          << QByteArray("<V>-128</V>");
    // Bytes 01 80 read little-endian give 0x8001, which as a signed 16-bit value is -32767.
    QTest::newRow("int16") << QByteArray("<V>XInt16</V>") << XomFieldKind::Int16 << QByteArray("\x01\x80", 2)
                           << QByteArray("<V>-32767</V>");
    QTest::newRow("vec2f") << QByteArray(R"(<V x="XFloat" y="XFloat"/>)") << XomFieldKind::Vec2f << leFloats({ 1, -2 })
                           << QByteArray(R"(<V x="1" y="-2"></V>)");
    QTest::newRow("vec3f") << QByteArray(R"(<V x="XFloat" y="XFloat" z="XFloat"/>)") << XomFieldKind::Vec3f
                           << leFloats({ 1, 2, 3 }) << QByteArray(R"(<V x="1" y="2" z="3"></V>)");
    QTest::newRow("vec4f") << QByteArray(R"(<V x="XFloat" y="XFloat" z="XFloat" w="XFloat"/>)") << XomFieldKind::Vec4f
                           << leFloats({ 1, 2, 3, 0.5f }) << QByteArray(R"(<V x="1" y="2" z="3" w="0,5"></V>)");
    QTest::newRow("color4ub") << QByteArray(R"(<V r="XUInt8" g="XUInt8" b="XUInt8" a="XUInt8"/>)")
                              << XomFieldKind::Color4ub << QByteArray("\x01\x02\x03\xFE", 4)
                              << QByteArray(R"(<V r="1" g="2" b="3" a="254"></V>)");
    QTest::newRow("matrix34") << QByteArray("<V>XMatrix34</V>") << XomFieldKind::Matrix34
                              << leFloats({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 })
                              << QByteArray("<V>1 2 3 4 5 6 7 8 9 10 11 12</V>");
    QTest::newRow("matrix4") << QByteArray("<V>XMatrix</V>") << XomFieldKind::Matrix4
                             << leFloats({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 })
                             << QByteArray("<V>1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16</V>");
    // varint(1) refers to container 1, the one T object; the exporter writes it as that
    // container's generated id, id-0.
    QTest::newRow("container reference") << QByteArray(R"(<V href="T"/>)") << XomFieldKind::ContainerRef << varint(1)
                                         << QByteArray(R"(<V href="id-0"></V>)");
    // 300 takes two varint bytes, so this row checks a multi-byte varint in both directions.
    QTest::newRow("enum") << QByteArray("<V>XEnum</V>") << XomFieldKind::Enum << varint(300)
                          << QByteArray("<V>300</V>");
}

void TestFieldKinds::valueRoundTrips()
{
    QFETCH(QByteArray, field);
    QFETCH(XomFieldKind, kind);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, text);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString schemaPath = dir.filePath("schema.xml");
    QVERIFY(writeFile(schemaPath, schemaWith(field)));
    XomSchema schema;
    QVERIFY(schema.load(schemaPath.toStdString()));
    // The schema must map the field element to the expected kind before any bytes are interpreted.
    QCOMPARE(schema.find("T")->fields.front().kind, kind);
    const FieldKindInfo &info = fieldKindInfo(kind);
    // Only kinds with a fixed size are checked; a size of 0 marks a kind without one, such as the
    // varint-based rows.
    if (info.size() != 0)
        QCOMPARE(size_t(value.size()), info.size());

    XomBuilder b;
    b.strings = { "zero", "one" };
    b.addType("T", 1);
    // The payload is the value plus 0x2A, which field End reads and exports as 42.
    b.addContainer(value + QByteArray("\x2A", 1));
    XomFile model;
    QVERIFY(model.loadFromBytes(b.bytes()));
    std::string xml;
    QVERIFY(exportXmlToString(model, schema, xml));
    const QByteArray exported = QByteArray::fromStdString(xml);
    QVERIFY2(exported.contains(text), exported.constData());
    QVERIFY2(exported.contains("<End>42</End>"), exported.constData()); // no byte more or less read

    QByteArray rebuilt;
    // Dropping every RawData line makes the importer rebuild the payload from the decoded field
    // texts instead of copying the raw bytes.
    for (const QByteArray &line : exported.split('\n'))
        if (!line.trimmed().startsWith("<RawData"))
            rebuilt += line + '\n';
    const QString xmlPath = dir.filePath("rebuilt.xml");
    QVERIFY(writeFile(xmlPath, rebuilt));
    XomFile imported;
    QVERIFY2(
        importXml(imported, schemaPath.toStdString(), xmlPath.toStdString(), {}, {}), imported.lastError().c_str());
    // Container 0 plus the one T object.
    QCOMPARE(imported.containers.size(), size_t(2));
    const ByteView payload = imported.payload(imported.containers[1]);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(payload.data()), qsizetype(payload.size())),
        value + QByteArray("\x2A", 1));
}

QTEST_GUILESS_MAIN(TestFieldKinds)
#include "tst_fieldkinds.moc"
