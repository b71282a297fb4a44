/*
 * Tests the XML export of a loaded archive model. Fixtures built with XomBuilder are loaded into a
 * XomFile and exported through exportXmlToString, Exporter or exportXml; the lines inside
 * xomObjects are then compared with expected text. The small schema in kTestSchema drives the
 * schema-based field writer, and the built-in schema resource drives the fixed writers for details
 * records, data banks and attachment sets. An export writes object ids back into the model, so
 * tests that export more than once work on copies of one loaded model. Streamed, threaded and
 * whole-DOM output must agree byte for byte, and every failure to write must fail the export with
 * lastError set.
 */
#include "domout.h"
#include "filesizelimit.h"
#include "schemapayloads.h"
#include "xombuilder.h"
#include "xomfixtures.h"

#include "exporter.h"
#include "exporterinternal.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pugixml.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <streambuf>
#include <system_error>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

// A stream buffer that takes so many bytes and then refuses, as a full disk does.
class FullDisk : public std::streambuf
{
public:
    // room counts the bytes still accepted; the put area is never set, so every write goes through
    // xsputn or overflow.
    explicit FullDisk(std::streamsize room)
        : room(room)
    { }

protected:
    // Takes at most the remaining room and reports how many bytes it took. std::ostream treats a
    // short count as failure and sets badbit, as a full device would.
    std::streamsize xsputn(const char *, std::streamsize n) override
    {
        const std::streamsize taken = std::min(n, room);
        room -= taken;
        return taken;
    }
    // A single character is accepted while room is left; after that eof marks the put as failed.
    int_type overflow(int_type c) override { return room-- > 0 ? c : traits_type::eof(); }

private:
    std::streamsize room;
};

// pugixml's allocations, refused once a budget is spent.
size_t pugiBudget = 0;
// Refuses any request larger than the remaining budget and deducts granted sizes. It is paired
// with std::free, so freed memory never returns to the budget; with a budget of 0 every allocation
// fails.
void *budgetedAllocate(size_t size)
{
    if (size > pugiBudget)
        return nullptr;
    pugiBudget -= size;
    return std::malloc(size);
}

// Field types of every kind, laid out so each test payload reads one behaviour of the walker.
const char *const kTestSchema = R"(<?xml version="1.0" encoding="utf-8"?>
<xomSCHM Xgame="TEST">
  <XContainer guid="{0}" Xtype="XClass">
    <Scalars guid="{1}">
      <S>XString</S><U>XUInt</U><I>XInt</I><F>XFloat</F><B>XBool</B>
      <U8>XUInt8</U8><U16>XUInt16</U16><I8>XInt8</I8><I16>XInt16</I16>
      <V2 x="XFloat" y="XFloat"/><V3 x="XFloat" y="XFloat" z="XFloat"/>
      <V4 x="XFloat" y="XFloat" z="XFloat" w="XFloat"/><C r="XUInt8" g="XUInt8" b="XUInt8" a="XUInt8"/>
      <Ref href="Scalars"/><Mode>XEnum</Mode><BlendType>XEnum</BlendType>
    </Scalars>
    <Versioned guid="{2}"><Old Nver="1">XUInt8</Old><New Xver="2">XUInt8</New><Always>XUInt8</Always></Versioned>
    <Lists guid="{3}">
      <Nums Xtype="XCollection">XUInt16</Nums><Refs Xtype="XCollection" href="Lists"/>
      <CullMode Xtype="XCollection">XEnum</CullMode><Names Xtype="XCollection" Xpack="true">XString</Names>
      <Tail>XUInt8</Tail>
    </Lists>
    <Matrices guid="{4}"><M>XMatrix34</M><M4>XMatrix</M4><After>XUInt8</After></Matrices>
    <Stops guid="{5}"><A>XUInt8</A><Blob>XBase64Byte</Blob><B>XUInt8</B></Stops>
    <MapStops guid="{6}"><A>XUInt8</A><Map Xtype="XMapCollection" href="Stops"/><B>XUInt8</B></MapStops>
    <PackedNums guid="{7}"><Nums Xtype="XCollection" Xpack="true">XUInt16</Nums><Tail>XUInt8</Tail></PackedNums>
    <Matrix4First guid="{8}"><M4>XMatrix</M4><After>XUInt8</After></Matrix4First>
  </XContainer>
</xomSCHM>
)";

// Loaded once from the Qt resource on first use (a function-local static, initialised
// thread-safely). The load result is not checked here; initTestCase checks it through a known type
// instead.
const XomSchema &builtinSchema()
{
    static const XomSchema schema = [] {
        XomSchema s;
        s.load(":/XOMSCHM.dat");
        return s;
    }();
    return schema;
}

// Built once from kTestSchema; initTestCase confirms that its Scalars type is present.
const XomSchema &testSchema()
{
    static const XomSchema schema = [] {
        XomSchema s;
        s.loadFromText(kTestSchema);
        return s;
    }();
    return schema;
}

// The produced XML together with every line the export passed to its log callback, in order.
struct Exported
{
    QByteArray xml;
    QStringList log;
};

// Takes the model by non-const reference because the export writes ids into its containers.
Exported exportModel(XomFile &file, const XomSchema &schema)
{
    Exported e;
    std::string out;
    exportXmlToString(file, schema, out, [&e](const std::string &line) { e.log << QString::fromStdString(line); });
    e.xml = QByteArray::fromStdString(out);
    return e;
}

// A fixture that fails to load only warns, so the test goes on with what was loaded and fails on
// its comparisons instead.
XomFile loaded(const XomBuilder &b)
{
    XomFile file;
    if (!file.loadFromBytes(b.bytes()))
        qWarning("fixture does not load: %s", file.lastError().c_str());
    return file;
}

Exported exportBuilt(const XomBuilder &b, const XomSchema &schema = builtinSchema())
{
    XomFile file = loaded(b);
    return exportModel(file, schema);
}

// The lines inside xomObjects, two indents less, RawData lines left out unless asked for.
QByteArray objectLines(const QByteArray &xml, bool withRawData = false)
{
    const QList<QByteArray> lines = xml.split('\n');
    QList<QByteArray> out;
    bool inside = false;
    // The end tag is checked before appending and the start tag after, so neither tag line is
    // kept. mid(2) strips the two indents: "\t\t\t<Section>" becomes "\t<Section>".
    for (const QByteArray &line : lines) {
        if (line == "\t</xomObjects>")
            break;
        if (inside && (withRawData || !line.contains("<RawData ")))
            out << line.mid(2);
        if (line == "\t<xomObjects>")
            inside = true;
    }
    return out.join('\n');
}

// Puts newlines between lines but none at the end, the same shape objectLines produces with join.
QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += (out.isEmpty() ? "" : "\n") + l;
    return out;
}

// One type with one container of the given payload.
XomBuilder single(const QByteArray &type, const QByteArray &payload, quint8 zver = 0)
{
    // String 1 is "S", so a payload naming string 1 prints S, and index 0 is the empty string.
    XomBuilder b;
    b.strings = { "", "S" };
    b.addType(type, 1);
    b.addContainer(payload, true, zver);
    return b;
}

// Attachment sets whose strings are out of range: warnings from the naming, the ordering and the writers.
XomBuilder stringWarningsFixture()
{
    XomBuilder b;
    b.strings = { "", "Set" };
    b.addType("XDataBank", 1);
    b.addType("XContainerResourceDetails", 1);
    b.addType("WXFE_WormAttachments", 2);
    // The sixth list holds the container resources; it names container 2, the details record
    // below.
    b.addContainer(dataBankPayload(0, { {}, {}, {}, {}, {}, { 2 } }));
    // Value 3 points the details at the first attachment set and name string 1 is "Set", so that
    // set is written with the id "Set-0".
    b.addContainer(containerDetailsPayload(3, 1));
    WormAttachmentsFields listed;
    // Only two strings exist, so 99 and 98 are out of range and each read of them logs a warning.
    listed.meshId = 99;
    listed.lock = 98; // read by the writer alone
    b.addContainer(wormAttachmentsPayload(listed));
    WormAttachmentsFields unlisted;
    // The second set is in no list; its only bad index is 1000.
    unlisted.meshTextNameId = 1000;
    b.addContainer(wormAttachmentsPayload(unlisted));
    return b;
}

// Ids that change as their objects are written, after the data bank has printed them: a details record named
// by a string out of range draws a fresh id at its turn, one named by an empty string takes it.
XomBuilder changingIdsFixture()
{
    XomBuilder b;
    b.strings = { "", "Named" };
    b.addType("XDataBank", 1);
    b.addType("XContainerResourceDetails", 3);
    b.addType("Other", 1);
    // All three details records below are listed, so the data bank prints their ids before their
    // writers run.
    b.addContainer(dataBankPayload(0, { {}, {}, {}, {}, {}, { 2, 3, 4 } }));
    // Each record's value is container 5. The names differ: 77 is out of range, 0 is the empty
    // string and 1 is "Named".
    b.addContainer(containerDetailsPayload(5, 77));
    b.addContainer(containerDetailsPayload(5, 0));
    b.addContainer(containerDetailsPayload(5, 1));
    b.addContainer("\x01\x02");
    return b;
}

} // namespace

// Each slot exports a built or hand-filled model and checks the XML, the log, the ids left in the
// model, or the failure reported.
class TestExporter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyModel_data();
    void emptyModel();
    void rawBlocksAndTypes();
    void anonymousTypeName();
    void typicalObjects();
    void typicalRawData();
    void fixedWritersOnShortPayloads_data();
    void fixedWritersOnShortPayloads();
    void schemaWriter_data();
    void schemaWriter();
    void namesFromDetails();
    void attachmentNumbering();
    void dataBankName_data();
    void dataBankName();
    void stringWarnings();
    void controlBytes();
    void unfilledEntriesAreNoObjects();
    void secondExportKeepsIds();
    void streamedEqualsWholeDocument_data();
    void streamedEqualsWholeDocument();
    void runsEqualWholeDocument_data();
    void runsEqualWholeDocument();
    void runsEndOnAThrow_data();
    void runsEndOnAThrow();
    void exportToFile();
    void exportFailures();
    void outputFailuresFailTheExport();
    void failedExportKeepsExistingFile();
};

// If either schema failed to load, find returns nothing and the whole run stops here instead of
// every later test failing on unclear output.
void TestExporter::initTestCase()
{
    QVERIFY(builtinSchema().find("WXFE_UnlockableItem"));
    QVERIFY(testSchema().find("Scalars"));
}

void TestExporter::emptyModel_data()
{
    QTest::addColumn<quint32>("version");
    QTest::addColumn<qint32>("rootCount");
    QTest::addColumn<QByteArray>("root");
    // 0x02000000 is 33554432 in decimal. Version prints unsigned and RootCount signed, so
    // 0xFFFFFFFF prints as 4294967295 while -1 stays -1.
    QTest::newRow("defaults") << 0x02000000u << 0 << QByteArray(R"(<xomArchive Version="33554432" RootCount="0">)");
    QTest::newRow("negative root count") << 0x02000000u << -1
                                         << QByteArray(R"(<xomArchive Version="33554432" RootCount="-1">)");
    QTest::newRow("version above 2^31") << 0xFFFFFFFFu << 7
                                        << QByteArray(R"(<xomArchive Version="4294967295" RootCount="7">)");
}

// An empty model writes no raw blocks, only empty xomTypes and xomObjects elements; the log holds
// just the start line.
void TestExporter::emptyModel()
{
    QFETCH(quint32, version);
    QFETCH(qint32, rootCount);
    QFETCH(QByteArray, root);
    XomFile file;
    file.version = version;
    file.rootCount = rootCount;
    const Exported e = exportModel(file, builtinSchema());
    QCOMPARE(e.xml,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + root
            + "\n\t<xomTypes></xomTypes>\n\t<xomObjects></xomObjects>\n</xomArchive>\n");
    QCOMPARE(e.log, QStringList { "=== Export: start ===" });
}

// Every raw block is written as base64 with its byte size; for the offsets the count is written
// instead. {1,2,3} gives AQID in three bytes, and the tail becomes RawCtnrTable.
void TestExporter::rawBlocksAndTypes()
{
    XomFile file;
    file.rawHeader.assign(64, 0xAB);
    file.rawSchm = { 1, 2, 3 };
    file.rawStrs = { 'h', 'i' };
    file.rawOffsets = { 0, 1 };
    file.tail = { 'T' };
    XomTypeEntry t;
    // The type version prints signed as bType, so 0xFFFFFFFF appears as -1, and count -2 appears
    // as Size.
    t.version = 0xFFFFFFFF;
    t.count = -2;
    t.nZero = 5;
    // i*17 for i = 0..15 gives the bytes 0x00, 0x11, ..., 0xFF, which print as the uppercase hex
    // guid below.
    for (int i = 0; i < 16; ++i)
        t.guid[i] = uint8_t(i * 17);
    std::memcpy(t.name, "XThing", 6);
    file.types.push_back(t);

    // 64 bytes are 21 full three-byte groups plus one byte, so base64 needs 22 four-character
    // groups, 88 characters ending in two padding signs.
    const QByteArray header = QByteArray(64, '\xab').toBase64();
    QCOMPARE(header.size(), 88);
    QVERIFY(header.endsWith("=="));
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                "<xomArchive Version=\"33554432\" RootCount=\"0\">\n"
                                "\t<RawHeader size=\"64\">"
        + header
        + "</RawHeader>\n"
          "\t<RawSchmBlock size=\"3\">AQID</RawSchmBlock>\n"
          "\t<RawStrsBlock size=\"2\">aGk=</RawStrsBlock>\n"
          "\t<RawOffsets count=\"2\">AAAAAAEAAAA=</RawOffsets>\n"
          "\t<RawCtnrTable size=\"1\">VA==</RawCtnrTable>\n"
          "\t<xomTypes>\n"
          "\t\t<XThing aType=\"54595045\" bType=\"-1\" Size=\"-2\" nZero=\"5\" "
          "guid=\"00112233445566778899AABBCCDDEEFF\" name=\"XThing\"></XThing>\n"
          "\t</xomTypes>\n"
          "\t<xomObjects></xomObjects>\n"
          "</xomArchive>\n";
    QCOMPARE(exportModel(file, builtinSchema()).xml, expected);
}

void TestExporter::anonymousTypeName()
{
    // An empty type name is written as ":anonymous" both in xomTypes and as the object's element
    // name; the one-byte payload shows as AQ== only when raw data is asked for.
    const Exported e = exportBuilt(single("", "\x01"));
    QVERIFY(e.xml.contains("\t\t<:anonymous aType=\"54595045\" bType=\"0\" Size=\"1\" nZero=\"0\" "
                           "guid=\"00000000000000000000000000000000\" name=\"\"></:anonymous>\n"));
    QCOMPARE(objectLines(e.xml, true),
        joined({ R"(<:anonymous id="id-0" idx="1" ctnr="1" zver="0" xid="0">)", R"(	<RawData size="1">AQ==</RawData>)",
            "</:anonymous>" }));
}

void TestExporter::typicalObjects()
{
    // The expected order puts the container details (idx 7) and what it reaches, the set at 9 and
    // its offsets 10 to 12, right after the data bank. The other details follow, then the objects
    // no list reaches, in index order. Floats print with a comma as decimal separator, and an
    // empty reference prints an element without href.
    const Exported e = exportBuilt(typicalObjectsFixture());
    const QByteArray expected = joined({
        R"(<XDataBank id="id-0" idx="1" ctnr="1" zver="0" xid="0">)",
        R"(	<Section>2</Section>)",
        R"(	<IntResources href="IntName"></IntResources>)",
        R"(	<UintResources href="UintName"></UintResources>)",
        R"(	<StringResources href="StrName"></StringResources>)",
        R"(	<FloatResources href="FloatName"></FloatResources>)",
        R"(	<VectorResources href="VecName"></VectorResources>)",
        R"(	<ContainerResources href="W"></ContainerResources>)",
        R"(	<ColorResources href="ColorName"></ColorResources>)",
        R"(</XDataBank>)",
        R"(<XContainerResourceDetails id="W" idx="7" ctnr="1" zver="0" xid="0">)",
        R"(	<Value href="W-0"></Value>)",
        R"(	<Name>W</Name>)",
        R"(	<Flags>6</Flags>)",
        R"(</XContainerResourceDetails>)",
        R"(<WXFE_WormAttachments id="W-0" idx="9" ctnr="1" zver="0" xid="0">)",
        R"(	<MeshID>mesh.xom</MeshID>)",
        R"(	<FrontEndMeshID>fe.xom</FrontEndMeshID>)",
        R"(	<MeshTextNameID>Mesh</MeshTextNameID>)",
        R"(	<Glasses>true</Glasses>)",
        R"(	<Tash>false</Tash>)",
        R"(	<Type>kAttachmentGlasses</Type>)",
        R"(	<Offsets href="W-0-1"></Offsets>)",
        R"(	<Offsets></Offsets>)",
        R"(	<Offsets href="W-0-2"></Offsets>)",
        R"(	<FrontEndOffsets href="W-0-3"></FrontEndOffsets>)",
        R"(	<Lock></Lock>)",
        R"(	<Eyebrow>true</Eyebrow>)",
        R"(</WXFE_WormAttachments>)",
        R"(<WXFE_AttachmentOffsets id="W-0-1" idx="10" ctnr="1" zver="0" xid="0">)",
        R"(	<PositionOffset x="0" y="0,1" z="0,2"></PositionOffset>)",
        R"(	<OrientationOffset x="1" y="2" z="3"></OrientationOffset>)",
        R"(	<ScaleOffset x="1" y="1" z="1"></ScaleOffset>)",
        R"(</WXFE_AttachmentOffsets>)",
        R"(<WXFE_AttachmentOffsets id="W-0-2" idx="11" ctnr="1" zver="0" xid="0">)",
        R"(	<PositionOffset x="-1" y="-2" z="-3"></PositionOffset>)",
        R"(	<OrientationOffset x="0" y="0" z="0"></OrientationOffset>)",
        R"(	<ScaleOffset x="2" y="2" z="2"></ScaleOffset>)",
        R"(</WXFE_AttachmentOffsets>)",
        R"(<WXFE_AttachmentOffsets id="W-0-3" idx="12" ctnr="1" zver="0" xid="0">)",
        R"(	<PositionOffset x="5" y="5" z="5"></PositionOffset>)",
        R"(	<OrientationOffset x="0" y="0" z="0"></OrientationOffset>)",
        R"(	<ScaleOffset x="1" y="1" z="1"></ScaleOffset>)",
        R"(</WXFE_AttachmentOffsets>)",
        R"(<XIntResourceDetails id="IntName" idx="2" ctnr="1" zver="0" xid="0">)",
        R"(	<Value>-5</Value>)",
        R"(	<Name>IntName</Name>)",
        R"(	<Flags>1</Flags>)",
        R"(</XIntResourceDetails>)",
        R"(<XUintResourceDetails id="UintName" idx="3" ctnr="1" zver="0" xid="0">)",
        R"(	<Value>4000000000</Value>)",
        R"(	<Name>UintName</Name>)",
        R"(	<Flags>2</Flags>)",
        R"(</XUintResourceDetails>)",
        R"(<XStringResourceDetails id="StrName" idx="4" ctnr="1" zver="0" xid="0">)",
        R"(	<Value>hello</Value>)",
        R"(	<Name>StrName</Name>)",
        R"(	<Flags>3</Flags>)",
        R"(</XStringResourceDetails>)",
        R"(<XFloatResourceDetails id="FloatName" idx="5" ctnr="1" zver="0" xid="0">)",
        R"(	<Value>0,5</Value>)",
        R"(	<Name>FloatName</Name>)",
        R"(	<Flags>4</Flags>)",
        R"(</XFloatResourceDetails>)",
        R"(<XVectorResourceDetails id="VecName" idx="6" ctnr="1" zver="0" xid="0">)",
        R"(	<Value x="1,5" y="2,5" z="0"></Value>)",
        R"(	<Name>VecName</Name>)",
        R"(	<Flags>5</Flags>)",
        R"(</XVectorResourceDetails>)",
        R"(<XColorResourceDetails id="ColorName" idx="8" ctnr="1" zver="0" xid="0">)",
        R"(	<Value r="10" g="20" b="30" a="255"></Value>)",
        R"(	<Name>ColorName</Name>)",
        R"(	<Flags>7</Flags>)",
        R"(</XColorResourceDetails>)",
        R"(<WXFE_LevelDetails id="id-1" idx="13" ctnr="1" zver="1" xid="0">)",
        R"(	<Frontend_Name>Level One</Frontend_Name>)",
        R"(	<Frontend_Briefing>Brief</Frontend_Briefing>)",
        R"(	<Frontend_Image></Frontend_Image>)",
        R"(	<Level_ScriptName></Level_ScriptName>)",
        R"(	<Level_FileName>lvl.xom</Level_FileName>)",
        R"(	<Objectives></Objectives>)",
        R"(	<Level_Number>3</Level_Number>)",
        R"(	<Level_Type>4</Level_Type>)",
        R"(	<Lock></Lock>)",
        R"(	<Theme_Type>2</Theme_Type>)",
        R"(	<Preview_Type>0</Preview_Type>)",
        R"(	<BonusTime>60</BonusTime>)",
        R"(	<LevelSection>1</LevelSection>)",
        R"(</WXFE_LevelDetails>)",
        R"(<WXFE_UnlockableItem id="id-2" idx="14" ctnr="1" zver="3" xid="0">)",
        R"(	<Type>kAttachmentGloves</Type>)",
        R"(	<State>0</State>)",
        R"(	<DescriptionName>Unlocked</DescriptionName>)",
        R"(	<Value>250</Value>)",
        R"(	<UnlockRequirements>abcd</UnlockRequirements>)",
        R"(	<UnlockRequirements>ef</UnlockRequirements>)",
        R"(	<UnlockRequirementsMet>true</UnlockRequirementsMet>)",
        R"(	<DLCPack>7</DLCPack>)",
        R"(	<UnlockedAttachments>hat</UnlockedAttachments>)",
        R"(</WXFE_UnlockableItem>)",
        R"(<NotInSchema id="id-3" idx="15" ctnr="1" zver="0" xid="0">)",
        R"(</NotInSchema>)",
    });
    QCOMPARE(objectLines(e.xml), expected);
    QCOMPARE(e.log, QStringList { "=== Export: start ===" });
}

void TestExporter::typicalRawData()
{
    const XomBuilder b = typicalObjectsFixture();
    const QByteArray xml = exportBuilt(b).xml;
    // Every non-empty payload is carried whole, right behind its object's opening line.
    for (int i = 0; i < b.containers.size(); ++i) {
        const QByteArray payload = b.containers[i].payload;
        const QByteArray raw
            = "<RawData size=\"" + QByteArray::number(payload.size()) + "\">" + payload.toBase64() + "</RawData>";
        // The opening line is found by its idx attribute, 1-based against the 0-based loop. The
        // closing quote keeps idx="1" from matching idx="10".
        const qsizetype object = xml.indexOf(" idx=\"" + QByteArray::number(i + 1) + "\"");
        QVERIFY(object > 0);
        // The raw data line must follow at once, at three tabs: two for the object and one for its
        // child.
        QCOMPARE(xml.mid(xml.indexOf('\n', object) + 1, raw.size() + 3), "\t\t\t" + raw);
    }
}

void TestExporter::fixedWritersOnShortPayloads_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");

    // An empty data bank still prints Section 0 but no resource lists.
    QTest::newRow("data bank, empty payload") << QByteArray("XDataBank") << QByteArray()
                                              << joined({ R"(<XDataBank id="id-0" idx="1" ctnr="1" zver="0" xid="0">)",
                                                     "\t<Section>0</Section>", "</XDataBank>" });
    // A count of 5 with two entries left: itself (named) and one outside the list.
    QTest::newRow("data bank, list count beyond the bytes")
        << QByteArray("XDataBank") << QByteArray("\x01\x05\x01\x07", 4)
        << joined({ R"(<XDataBank id="id-0" idx="1" ctnr="1" zver="0" xid="0">)", "\t<Section>1</Section>",
               R"(	<IntResources href="id-0"></IntResources>)", "</XDataBank>" });
    // Naming draws id-0, the writer a further id for the missing name.
    QTest::newRow("int details, two bytes")
        << QByteArray("XIntResourceDetails") << QByteArray("\x01\x02", 2)
        << joined({ R"(<XIntResourceDetails id="id-1" idx="1" ctnr="1" zver="0" xid="0">)", "\t<Value>0</Value>",
               "\t<Name>id-1</Name>", "\t<Flags>0</Flags>", "</XIntResourceDetails>" });
    // Value 9 lies outside the strings and prints empty; name 1 is "S", which also becomes the
    // object's id.
    QTest::newRow("string details, value outside the strings")
        << QByteArray("XStringResourceDetails") << stringDetailsPayload(9, 1, 3)
        << joined({ R"(<XStringResourceDetails id="S" idx="1" ctnr="1" zver="0" xid="0">)", "\t<Value></Value>",
               "\t<Name>S</Name>", "\t<Flags>3</Flags>", "</XStringResourceDetails>" });
    // x is read as 1.5, and the single byte left is too short for y, so y and z print 0. The
    // missing name makes the writer draw id-1, after naming took id-0.
    QTest::newRow("vector details, five bytes")
        << QByteArray("XVectorResourceDetails") << leFloat(1.5f) + "\x01"
        << joined({ R"(<XVectorResourceDetails id="id-1" idx="1" ctnr="1" zver="0" xid="0">)",
               R"(	<Value x="1,5" y="0" z="0"></Value>)", "\t<Name>id-1</Name>", "\t<Flags>0</Flags>",
               "</XVectorResourceDetails>" });
    // Only r and g are present; b and a print 0.
    QTest::newRow("color details, two bytes")
        << QByteArray("XColorResourceDetails") << QByteArray("\x0a\x14", 2)
        << joined({ R"(<XColorResourceDetails id="id-1" idx="1" ctnr="1" zver="0" xid="0">)",
               R"(	<Value r="10" g="20" b="0" a="0"></Value>)", "\t<Name>id-1</Name>", "\t<Flags>0</Flags>",
               "</XColorResourceDetails>" });
    // Name 9 is outside the strings, so the record gets a generated id instead of a name.
    QTest::newRow("container details, name outside the strings")
        << QByteArray("XContainerResourceDetails") << containerDetailsPayload(0, 9, 1)
        << joined({ R"(<XContainerResourceDetails id="id-1" idx="1" ctnr="1" zver="0" xid="0">)", "\t<Value></Value>",
               "\t<Name>id-1</Name>", "\t<Flags>1</Flags>", "</XContainerResourceDetails>" });
    // Name 0 is the empty string inside the table, so the id stays empty and no generated one is
    // drawn.
    QTest::newRow("container details, empty name inside the strings")
        << QByteArray("XContainerResourceDetails") << containerDetailsPayload(0, 0, 0)
        << joined({ R"(<XContainerResourceDetails id="" idx="1" ctnr="1" zver="0" xid="0">)", "\t<Value></Value>",
               "\t<Name></Name>", "\t<Flags>0</Flags>", "</XContainerResourceDetails>" });
    // A float with fewer than four bytes left is 0 and the cursor stays.
    QTest::newRow("attachment offsets, five bytes")
        << QByteArray("WXFE_AttachmentOffsets") << leFloat(2.0f) + "\x01"
        << joined({ R"(<WXFE_AttachmentOffsets id="id-0" idx="1" ctnr="1" zver="0" xid="0">)",
               R"(	<PositionOffset x="2" y="0" z="0"></PositionOffset>)",
               R"(	<OrientationOffset x="0" y="0" z="0"></OrientationOffset>)",
               R"(	<ScaleOffset x="0" y="0" z="0"></ScaleOffset>)", "</WXFE_AttachmentOffsets>" });
    // With nothing to read, every field prints empty or false and Type prints the table's value 0,
    // kAttachmentHat. No Offsets line appears since the count is 0, but FrontEndOffsets and Lock
    // still print.
    QTest::newRow("attachment set, empty payload")
        << QByteArray("WXFE_WormAttachments") << QByteArray()
        << joined({ R"(<WXFE_WormAttachments id="id-0" idx="1" ctnr="1" zver="0" xid="0">)", "\t<MeshID></MeshID>",
               "\t<FrontEndMeshID></FrontEndMeshID>", "\t<MeshTextNameID></MeshTextNameID>",
               "\t<Glasses>false</Glasses>", "\t<Tash>false</Tash>", "\t<Type>kAttachmentHat</Type>",
               "\t<FrontEndOffsets></FrontEndOffsets>", "\t<Lock></Lock>", "\t<Eyebrow>false</Eyebrow>",
               "</WXFE_WormAttachments>" });
    // Type 9 has no name; four offsets announced, two bytes left for them.
    QTest::newRow("attachment set, unnamed type and offsets beyond the bytes")
        << QByteArray("WXFE_WormAttachments") << QByteArray("\x01\x00\x00\x01\x00\x09\x00\x00\x00\x04\x00\x00", 12)
        << joined({ R"(<WXFE_WormAttachments id="id-0" idx="1" ctnr="1" zver="0" xid="0">)", "\t<MeshID>S</MeshID>",
               "\t<FrontEndMeshID></FrontEndMeshID>", "\t<MeshTextNameID></MeshTextNameID>",
               "\t<Glasses>true</Glasses>", "\t<Tash>false</Tash>", "\t<Type>9</Type>", "\t<Offsets></Offsets>",
               "\t<Offsets></Offsets>", "\t<FrontEndOffsets></FrontEndOffsets>", "\t<Lock></Lock>",
               "\t<Eyebrow>false</Eyebrow>", "</WXFE_WormAttachments>" });
    // levelHead and levelTail hold the lines all three level rows share. In each row no
    // LevelSection line appears, whether the field is absent, too short, or the payload ends
    // earlier.
    LevelDetailsFields level;
    level.frontendName = 1;
    level.levelNumber = 7;
    const QByteArray noSection = levelDetailsPayload(level);
    const QList<QByteArray> levelHead = { R"(<WXFE_LevelDetails id="id-0" idx="1" ctnr="1" zver="0" xid="0">)",
        "\t<Frontend_Name>S</Frontend_Name>", "\t<Frontend_Briefing></Frontend_Briefing>",
        "\t<Frontend_Image></Frontend_Image>", "\t<Level_ScriptName></Level_ScriptName>",
        "\t<Level_FileName></Level_FileName>", "\t<Objectives></Objectives>", "\t<Level_Number>7</Level_Number>" };
    const QList<QByteArray> levelTail = { "\t<Level_Type>0</Level_Type>", "\t<Lock></Lock>",
        "\t<Theme_Type>0</Theme_Type>", "\t<Preview_Type>0</Preview_Type>", "\t<BonusTime>0</BonusTime>" };
    QTest::newRow("level details without LevelSection")
        << QByteArray("WXFE_LevelDetails") << noSection
        << joined(levelHead + levelTail + QList<QByteArray> { "</WXFE_LevelDetails>" });
    QTest::newRow("level details, three bytes where LevelSection stands")
        << QByteArray("WXFE_LevelDetails") << noSection + "abc"
        << joined(levelHead + levelTail + QList<QByteArray> { "</WXFE_LevelDetails>" });
    // Only the first 12 bytes remain, yet Level_Type and every later fixed field still print as 0.
    QTest::newRow("level details cut inside Level_Type")
        << QByteArray("WXFE_LevelDetails") << noSection.left(6 + 4 + 2)
        << joined(levelHead + levelTail + QList<QByteArray> { "</WXFE_LevelDetails>" });
}

void TestExporter::fixedWritersOnShortPayloads()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    XomBuilder b = single(type, payload);
    // For data bank rows the loader must have marked container 1 as the data bank, or the bank's
    // own writer would not run.
    if (type == "XDataBank")
        QVERIFY(loaded(b).dataBankIndex == 1);
    QCOMPARE(objectLines(exportBuilt(b).xml), expected);
}

void TestExporter::schemaWriter_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("zver");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QList<QByteArray>>("fields");

    // The bool byte 2 prints true, 0xc8 prints 200, 0xff as XInt8 prints -1 and 0xfffe as XInt16
    // prints -2. Reference 1 is the object itself, named id-0. Mode has no table, so 0xFFFFFFFF
    // prints unsigned, while BlendType 1 is named.
    QTest::newRow("every scalar kind") << QByteArray("Scalars") << 0
                                       << varint(1) + le32(4000000000u) + le32(quint32(-7)) + leFloat(0.5f) + "\x02"
            + "\xc8" + le16(65535) + "\xff" + le16(0xfffe) + leFloats({ 1, 2 }) + leFloats({ 1, 2, 3 })
            + leFloats({ 1, 2, 3, 4 }) + "\x01\x02\x03\x04" + varint(1) + varint(0xFFFFFFFF) + varint(1)
                                       << QList<QByteArray> { "<S>S</S>", "<U>4000000000</U>", "<I>-7</I>",
                                              "<F>0,5</F>", "<B>true</B>", "<U8>200</U8>", "<U16>65535</U16>",
                                              "<I8>-1</I8>", "<I16>-2</I16>", R"(<V2 x="1" y="2"></V2>)",
                                              R"(<V3 x="1" y="2" z="3"></V3>)", R"(<V4 x="1" y="2" z="3" w="4"></V4>)",
                                              R"(<C r="1" g="2" b="3" a="4"></C>)", R"(<Ref href="id-0"></Ref>)",
                                              "<Mode>4294967295</Mode>", "<BlendType>kOglBlendModulate</BlendType>" };
    // String 5 is outside the table and prints empty. U has only two bytes and prints 0, and
    // nothing after it is written.
    QTest::newRow("fields stop where the payload ends")
        << QByteArray("Scalars") << 0 << varint(5) + QByteArray("\x01\x02", 2)
        << QList<QByteArray> { "<S></S>", "<U>0</U>" };
    // The 60 zero bytes cover S through C: 1+4+4+4+1+1+2+1+2+8+12+16+4. Reference 9 is outside the
    // one-entry list and prints no href; BlendType 5 is past its table and prints the number.
    QTest::newRow("enum beyond its table, reference outside the list")
        << QByteArray("Scalars") << 0
        << QByteArray(1 + 4 + 4 + 4 + 1 + 1 + 2 + 1 + 2 + 8 + 12 + 16 + 4, '\0') + varint(9) + varint(3) + varint(5)
        << QList<QByteArray> { "<S></S>", "<U>0</U>", "<I>0</I>", "<F>0</F>", "<B>false</B>", "<U8>0</U8>",
               "<U16>0</U16>", "<I8>0</I8>", "<I16>0</I16>", R"(<V2 x="0" y="0"></V2>)",
               R"(<V3 x="0" y="0" z="0"></V3>)", R"(<V4 x="0" y="0" z="0" w="0"></V4>)",
               R"(<C r="0" g="0" b="0" a="0"></C>)", "<Ref></Ref>", "<Mode>3</Mode>", "<BlendType>5</BlendType>" };
    // Nine zero bytes cover S, U and I; then F=1 and B=1. Fourteen zero bytes cover U8, U16, I8,
    // I16 and V2, then V3 gets x=3. The single byte left leaves y and z at 0, and V4 is never
    // written.
    QTest::newRow("vector cut inside its second float")
        << QByteArray("Scalars") << 0
        << QByteArray(1 + 4 + 4, '\0') + leFloat(1) + "\x01" + QByteArray(14, '\0') + leFloat(3) + "\x07"
        << QList<QByteArray> { "<S></S>", "<U>0</U>", "<I>0</I>", "<F>1</F>", "<B>true</B>", "<U8>0</U8>",
               "<U16>0</U16>", "<I8>0</I8>", "<I16>0</I16>", R"(<V2 x="0" y="0"></V2>)",
               R"(<V3 x="3" y="0" z="0"></V3>)" };
    // At zver 1, Old is read and New is skipped without taking bytes, so 0x0b goes to Old and 0x0c
    // to Always. At zver 2 the roles swap.
    QTest::newRow("field above the version is skipped without reading") << QByteArray(
        "Versioned") << 1 << QByteArray("\x0b\x0c", 2) << QList<QByteArray> { "<Old>11</Old>", "<Always>12</Always>" };
    QTest::newRow("field below the version is skipped without reading") << QByteArray(
        "Versioned") << 2 << QByteArray("\x0b\x0c", 2) << QList<QByteArray> { "<New>11</New>", "<Always>12</Always>" };
    // Three items are announced but only two fit, so two Nums print and the object ends there.
    QTest::newRow("collection count larger than the data") << QByteArray("Lists") << 0 << varint(3) + le16(1) + le16(2)
                                                           << QList<QByteArray> { "<Nums>1</Nums>", "<Nums>2</Nums>" };
    // Refs: count 2, reference 1 gives id-0 and 0 gives no href. CullMode: 1 is named, 9 prints as
    // a number. Names: a length-2 "ab", then length 3 holding "c\0d", which prints only "c". Tail
    // is 0x2a = 42.
    QTest::newRow("collections of references, enums and packed strings")
        << QByteArray("Lists") << 0
        << varint(0) + varint(2) + varint(1) + varint(0) + varint(2) + varint(1) + varint(9) + varint(2) + varint(2)
            + "ab" + varint(3) + QByteArray("c\0d", 3) + "\x2a"
        << QList<QByteArray> { R"(<Refs href="id-0"></Refs>)", "<Refs></Refs>", "<CullMode>kCullModeFront</CullMode>",
               "<CullMode>9</CullMode>", "<Names>ab</Names>", "<Names>c</Names>", "<Tail>42</Tail>" };
    // The second name announces five bytes with three left, so the object ends after "x" and Tail
    // never prints.
    QTest::newRow("packed string longer than the bytes ends the object")
        << QByteArray("Lists") << 0
        << varint(0) + varint(0) + varint(0) + varint(2) + varint(1) + "x" + varint(5) + "abc"
        << QList<QByteArray> { "<Names>x</Names>" };
    // Xpack on an XUInt16 collection still reads plain 16-bit values: 0x0201 prints 513.
    QTest::newRow("Xpack on numbers packs nothing")
        << QByteArray("PackedNums") << 0 << varint(2) + le16(0x0201) + le16(3) + "\x2a"
        << QList<QByteArray> { "<Nums>513</Nums>", "<Nums>3</Nums>", "<Tail>42</Tail>" };
    QTest::newRow("matrices") << QByteArray("Matrices") << 0
                              << leFloats({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0.5f })
            + leFloats({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }) + "\x03"
                              << QList<QByteArray> { "<M>1 2 3 4 5 6 7 8 9 10 11 0,5</M>",
                                     "<M4>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</M4>", "<After>3</After>" };
    QTest::newRow("matrix34 that fills the payload")
        << QByteArray("Matrices") << 0 << leFloats({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 })
        << QList<QByteArray> { "<M>1 2 3 4 5 6 7 8 9 10 11 12</M>" };
    QTest::newRow("matrix4 that fills the payload")
        << QByteArray("Matrix4First") << 0 << leFloats({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 })
        << QList<QByteArray> { "<M4>1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16</M4>" };
    // A 12-float matrix needs 48 bytes; with 47 nothing is printed and the object ends.
    QTest::newRow("matrix with 47 bytes ends the object")
        << QByteArray("Matrices") << 0 << QByteArray(47, '\x01') << QList<QByteArray> {};
    // The Blob field's type ends the walk, so B is never read though a byte is left for it.
    QTest::newRow("kind 0 ends the object")
        << QByteArray("Stops") << 0 << QByteArray("\x01\x02\x03", 3) << QList<QByteArray> { "<A>1</A>" };
    // The map collection's type ends the walk the same way, before B.
    QTest::newRow("kind 19 ends the object")
        << QByteArray("MapStops") << 0 << QByteArray("\x01\x02\x03", 3) << QList<QByteArray> { "<A>1</A>" };
    // A type the schema lacks gets only its opening and closing lines.
    QTest::newRow("type without a schema entry")
        << QByteArray("Unknown") << 0 << QByteArray("\x01\x02\x03", 3) << QList<QByteArray> {};
}

// Builds the expected object: the opening line with the row's zver, one tab before each field,
// then the closing line, all under the test schema.
void TestExporter::schemaWriter()
{
    QFETCH(QByteArray, type);
    QFETCH(int, zver);
    QFETCH(QByteArray, payload);
    QFETCH(QList<QByteArray>, fields);
    QList<QByteArray> expected
        = { "<" + type + " id=\"id-0\" idx=\"1\" ctnr=\"1\" zver=\"" + QByteArray::number(zver) + "\" xid=\"0\">" };
    for (const QByteArray &f : fields)
        expected << "\t" + f;
    expected << "</" + type + ">";
    QCOMPARE(objectLines(exportBuilt(single(type, payload, quint8(zver)), testSchema()).xml), joined(expected));
}

void TestExporter::namesFromDetails()
{
    // Two details share a name; one has an empty name and one a name outside the strings.
    XomBuilder b;
    b.strings = { "", "Same" };
    b.addType("XDataBank", 1);
    b.addType("XIntResourceDetails", 4);
    // The first list, IntResources, reaches containers 2 to 5: two records named "Same", one with
    // the empty name and one with name 77, outside the two strings.
    b.addContainer(dataBankPayload(0, { { 2, 3, 4, 5 } }));
    b.addContainer(intDetailsPayload(1, 1));
    b.addContainer(intDetailsPayload(2, 1));
    b.addContainer(intDetailsPayload(3, 0));
    b.addContainer(intDetailsPayload(4, 77));
    const QByteArray xml = exportBuilt(b).xml;
    const QByteArray lines = objectLines(xml);
    // Naming gives id-0 and id-1 to the unnamed details and id-2 to the data bank; its hrefs use
    // them, while the value details writer draws id-3 and id-4 for the objects themselves.
    QVERIFY2(
        lines.startsWith(joined({ R"(<XDataBank id="id-2" idx="1" ctnr="1" zver="0" xid="0">)",
            "\t<Section>0</Section>", R"(	<IntResources href="Same"></IntResources>)",
            R"(	<IntResources href="Same"></IntResources>)", R"(	<IntResources href="id-0"></IntResources>)",
            R"(	<IntResources href="id-1"></IntResources>)", "</XDataBank>" })),
        lines.constData());
    QVERIFY(lines.contains(R"(<XIntResourceDetails id="Same" idx="2")"));
    QVERIFY(lines.contains(R"(<XIntResourceDetails id="Same" idx="3")"));
    QVERIFY(lines.contains(R"(<XIntResourceDetails id="id-3" idx="4")"));
    QVERIFY(lines.contains("\t<Name>id-3</Name>"));
    QVERIFY(lines.contains(R"(<XIntResourceDetails id="id-4" idx="5")"));
    QVERIFY(lines.contains("\t<Name>id-4</Name>"));
}

void TestExporter::attachmentNumbering()
{
    // An unlisted attachment set keeps its generated id; its parts are numbered after it, and a
    // part already named by a details record keeps that name while the counter still advances.
    XomBuilder b;
    b.strings = { "", "Keep" };
    b.addType("XIntResourceDetails", 1);
    b.addType("WXFE_WormAttachments", 1);
    b.addType("WXFE_AttachmentOffsets", 3);
    b.addType("Other", 1);
    b.addContainer(intDetailsPayload(0, 1)); // 1: "Keep"
    WormAttachmentsFields set;
    // 3 gives id-0-1 and 1 keeps "Keep". That entry still advances the counter, so 4 gives id-0-3.
    // 0 and 99 print no href, and the front-end entry 5 gets id-0-4.
    set.offsets = { 3, 1, 0, 4, 99 };
    set.frontEndOffsets = 5;
    b.addContainer(wormAttachmentsPayload(set)); // 2
    b.addContainer(attachmentOffsetsPayload({}));
    b.addContainer(attachmentOffsetsPayload({}));
    b.addContainer(attachmentOffsetsPayload({}));
    b.addContainer("x"); // 6, named last
    const QByteArray lines = objectLines(exportBuilt(b).xml);
    QVERIFY(lines.contains(R"(<WXFE_WormAttachments id="id-0" idx="2")"));
    QVERIFY(lines.contains(R"(<XIntResourceDetails id="Keep" idx="1")"));
    QVERIFY(lines.contains(R"(<WXFE_AttachmentOffsets id="id-0-1" idx="3")"));
    QVERIFY(lines.contains(R"(<WXFE_AttachmentOffsets id="id-0-3" idx="4")"));
    QVERIFY(lines.contains(R"(<WXFE_AttachmentOffsets id="id-0-4" idx="5")"));
    QVERIFY(lines.contains(R"(<Other id="id-1" idx="6")"));
    QVERIFY(lines.contains(
        joined({ R"(	<Offsets href="id-0-1"></Offsets>)", R"(	<Offsets href="Keep"></Offsets>)",
            "\t<Offsets></Offsets>", R"(	<Offsets href="id-0-3"></Offsets>)", "\t<Offsets></Offsets>",
            R"(	<FrontEndOffsets href="id-0-4"></FrontEndOffsets>)" })));
    // No list reaches anything here: objects follow in index order.
    QList<int> order;
    // Takes the idx value from every opening line so the object order can be compared as numbers.
    for (const QByteArray &line : lines.split('\n'))
        if (line.startsWith('<') && !line.startsWith("</"))
            order << line.mid(line.indexOf("idx=\"") + 5).split('"').first().toInt();
    QCOMPARE(order, (QList<int> { 1, 2, 3, 4, 5, 6 }));
}

void TestExporter::dataBankName_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // A name starting with "id-" is treated as generated and drawn again; "xid-7" does not start
    // that way and stays.
    QTest::newRow("none yet") << QByteArray() << QByteArray("id-0");
    QTest::newRow("a generated one is drawn again") << QByteArray("id-7") << QByteArray("id-0");
    QTest::newRow("a name of its own stays") << QByteArray("Bank") << QByteArray("Bank");
    QTest::newRow("id- inside the name is no generated one") << QByteArray("xid-7") << QByteArray("xid-7");
}

void TestExporter::dataBankName()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    XomBuilder b;
    b.addType("XDataBank", 1);
    b.addType("Other", 1);
    b.addContainer(dataBankPayload(0, {}));
    b.addContainer("x");
    XomFile file = loaded(b);
    // Container indices match idx, so entry 1 is the data bank; its id is set before export to
    // test how naming treats it.
    file.containers[1].id = before.toStdString();
    const QByteArray lines = objectLines(exportModel(file, builtinSchema()).xml);
    QVERIFY2(lines.startsWith("<XDataBank id=\"" + after + "\" idx=\"1\""), lines.constData());
    // The data bank draws its number before the containers that are named last.
    QVERIFY2(lines.contains("<Other id=\"id-" + QByteArray(after == "id-0" ? "1" : "0") + "\" idx=\"2\""),
        lines.constData());
}

void TestExporter::stringWarnings()
{
    // The warnings come in the order named in the comment above: 99 and 1000 from naming, 99 from
    // ordering, then 99, 98 and 1000 from the writers.
    const Exported e = exportBuilt(stringWarningsFixture());
    // The listed set is read by naming, by the ordering and by its writer; the other one twice.
    QCOMPARE(e.log,
        (QStringList { "=== Export: start ===", "WARN: string index 99 out of range",
            "WARN: string index 1000 out of range", "WARN: string index 99 out of range",
            "WARN: string index 99 out of range", "WARN: string index 98 out of range",
            "WARN: string index 1000 out of range" }));
    // The out-of-range mesh string prints empty, while the set keeps the name its details record
    // gives it.
    QVERIFY(objectLines(e.xml).contains(R"(<WXFE_WormAttachments id="Set-0" idx="3" ctnr="1" zver="0" xid="0">)"
                                        "\n\t<MeshID></MeshID>"));
}

void TestExporter::controlBytes()
{
    XomBuilder b;
    b.strings = { "", "N",
        QByteArray("a\x01"
                   "b\tc") };
    // Byte 0x01 cannot appear in an element name, so it is escaped there, and string 2 carries the
    // same byte plus a tab into a text value.
    b.addType("Bad\x01Type", 1);
    b.addType("XStringResourceDetails", 1);
    b.addContainer("\x05");
    b.addContainer(stringDetailsPayload(2, 1));
    const QByteArray xml = exportBuilt(b).xml;
    // The byte cannot stand in an element name, so the name carries it escaped; in attribute
    // values and texts it is a character reference.
    QVERIFY(xml.contains("\t\t<Bad_x0001_Type aType=\"54595045\" bType=\"0\" Size=\"1\" nZero=\"0\" "
                         "guid=\"00000000000000000000000000000000\" name=\"Bad&#01;Type\"></Bad_x0001_Type>\n"));
    const QByteArray lines = objectLines(xml);
    QVERIFY(lines.startsWith(R"(<Bad_x0001_Type id="id-0" idx="1" ctnr="1" zver="0" xid="0">)"));
    QVERIFY(lines.contains("\t<Value>a&#01;b\tc</Value>"));
    // No raw byte below 0x20 may reach the output except tab and newline.
    for (char c : xml)
        QVERIFY(uchar(c) >= 0x20 || c == '\t' || c == '\n');
}

void TestExporter::unfilledEntriesAreNoObjects()
{
    // MaxCount 3 with one container: entries 2 and 3 were never filled, yet lie inside the list.
    XomBuilder b;
    b.maxCount = 3;
    b.addType("Other", 0); // the type index the unfilled entries keep
    b.addType("XDataBank", 1);
    // The lists point at entries 2 and 3, which were never filled; they print neither hrefs nor
    // objects.
    b.addContainer(dataBankPayload(0, { { 2 }, {}, {}, {}, {}, { 3 } }));
    XomFile file = loaded(b);
    // Index 0 plus the three entries MaxCount allows.
    QCOMPARE(file.containers.size(), size_t(4));
    QCOMPARE(objectLines(exportModel(file, builtinSchema()).xml),
        joined({ R"(<XDataBank id="id-0" idx="1" ctnr="1" zver="0" xid="0">)", "\t<Section>0</Section>",
            "</XDataBank>" }));
}

void TestExporter::secondExportKeepsIds()
{
    XomFile file = loaded(typicalObjectsFixture());
    const QByteArray first = exportModel(file, builtinSchema()).xml;
    // The first export stored id-1 in container 13; the second must reuse the stored ids, so both
    // documents match.
    QCOMPARE(file.containers[13].id, std::string("id-1"));
    QCOMPARE(exportModel(file, builtinSchema()).xml, first);
}

void TestExporter::streamedEqualsWholeDocument_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("typical objects") << typicalObjectsFixture().build();
    QTest::newRow("no containers") << XomBuilder().build();
    // A name that is an attribute value and two texts: each escapes its own set of bytes, no more.
    XomBuilder everyByte;
    QByteArray ascii;
    // Every byte from 1 to 127 goes into string 1.
    for (int c = 1; c < 0x80; ++c)
        ascii += char(c);
    everyByte.strings = { "", ascii };
    everyByte.addType("XStringResourceDetails", 1);
    // Value string 1, name string 1 and four bytes of flags, so the same string is written as the
    // id attribute and as two texts.
    everyByte.addContainer(varint(1) + varint(1) + le32(0));
    QTest::newRow("every ASCII byte in texts and an attribute") << everyByte.build();
    for (quint32 seed : { 1u, 2u, 3u })
        QTest::newRow(qPrintable(QString("schema-laid-out, seed %1").arg(seed)))
            << schemaLaidOutFile(builtinSchema(), seed, 400, 50, 200).build();
}

void TestExporter::streamedEqualsWholeDocument()
{
    QFETCH(QByteArray, file);
    XomFile streamedModel;
    QVERIFY(streamedModel.loadFromBytes(std::vector<uint8_t>(file.begin(), file.end())));
    // Each export writes ids into its own model, so both start from an identical copy.
    XomFile wholeModel = streamedModel;
    std::string streamed;
    std::string whole;
    {
        Exporter e(streamedModel);
        e.schema = builtinSchema();
        e.writeDocumentTo(streamed);
    }
    {
        Exporter e(wholeModel);
        e.schema = builtinSchema();
        wholeDocument(e, whole);
    }
    // Guards against both paths producing the same empty or truncated text.
    QVERIFY(streamed.size() > 100);
    QCOMPARE(QByteArray::fromStdString(streamed), QByteArray::fromStdString(whole));
}

// The objects printed in runs on worker threads: the same bytes as the whole DOM, the same log lines in the same
// order and the same ids left in the model as the export on one thread, in a string and in a file.
void TestExporter::runsEqualWholeDocument_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<unsigned>("threads");
    QTest::addColumn<int>("runBytes");
    const QByteArray laidOut = schemaLaidOutFile(builtinSchema(), 4, 400, 50, 200).build();
    // runBytes 1 puts each object in a run of its own.
    QTest::newRow("schema-laid-out, an object a run, 3 threads") << laidOut << 3u << 1;
    QTest::newRow("schema-laid-out, 4 KiB runs, 1 thread") << laidOut << 1u << 4096;
    QTest::newRow("schema-laid-out, 4 KiB runs, 8 threads") << laidOut << 8u << 4096;
    QTest::newRow("typical objects") << typicalObjectsFixture().build() << 2u << 1;
    QTest::newRow("string warnings") << stringWarningsFixture().build() << 2u << 1;
    QTest::newRow("ids changed while written") << changingIdsFixture().build() << 2u << 1;
    QTest::newRow("no containers") << XomBuilder().build() << 2u << 1;
}

void TestExporter::runsEqualWholeDocument()
{
    QFETCH(QByteArray, file);
    QFETCH(unsigned, threads);
    QFETCH(int, runBytes);
    XomFile loadedModel;
    QVERIFY(loadedModel.loadFromBytes(std::vector<uint8_t>(file.begin(), file.end())));

    XomFile oneThreadModel = loadedModel;
    QStringList oneThreadLog;
    std::string oneThread;
    {
        Exporter e(oneThreadModel);
        e.schema = builtinSchema();
        e.log = [&oneThreadLog](const std::string &line) { oneThreadLog << QString::fromStdString(line); };
        // SIZE_MAX keeps this export single-threaded; it is the reference for the log and for the
        // ids left in the model.
        e.parallelFrom = SIZE_MAX;
        QVERIFY(e.writeDocumentTo(oneThread));
    }
    std::string whole;
    {
        XomFile copy = loadedModel;
        Exporter e(copy);
        e.schema = builtinSchema();
        QVERIFY(wholeDocument(e, whole));
    }
    // The single-threaded text must first match the whole DOM before the threaded exports are
    // compared with it.
    QCOMPARE(QByteArray::fromStdString(oneThread), QByteArray::fromStdString(whole));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = (dir.path() + "/runs.xml").toStdString();
    for (bool toFile : { false, true }) {
        XomFile model = loadedModel;
        QStringList log;
        std::string text;
        Exporter e(model);
        e.schema = builtinSchema();
        e.log = [&log](const std::string &line) { log << QString::fromStdString(line); };
        // parallelFrom 0 takes the run path even for the smallest file; both the string and the
        // file target are checked.
        e.parallelFrom = 0;
        e.workerThreads = threads;
        e.runBytes = size_t(runBytes);
        if (toFile) {
            QVERIFY(e.writeDocument(path));
            QFile written(QString::fromStdString(path));
            QVERIFY(written.open(QIODevice::ReadOnly));
            text = written.readAll().toStdString();
        } else {
            QVERIFY(e.writeDocumentTo(text));
        }
        QCOMPARE(QByteArray::fromStdString(text), QByteArray::fromStdString(whole));
        // Log lines from the workers must reach the sink in the same order as on one thread.
        QCOMPARE(log, oneThreadLog);
        QCOMPARE(model.containers.size(), oneThreadModel.containers.size());
        for (size_t i = 0; i < model.containers.size(); ++i)
            QCOMPARE(model.containers[i].id, oneThreadModel.containers[i].id);
    }
}

// A log sink that throws while runs are handed on: the exception reaches the caller once the workers have stopped,
// also when a worker waits for a slot that will never be freed (one worker, three slots, twelve runs). The export
// runs on a thread of its own, so that one that never returns fails the test instead of hanging it.
void TestExporter::runsEndOnAThrow_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<unsigned>("threads");
    QTest::addColumn<int>("throwingWarning");
    // Three threads with the throw at the third warning.
    QTest::newRow("every run fits in a slot") << stringWarningsFixture().build() << 3u << 3;
    XomBuilder waiting;
    waiting.strings = { "" };
    waiting.addType("WXFE_LevelDetails", 12);
    for (int i = 0; i < 12; ++i)
        waiting.addContainer(QByteArray("\x63\x00\x00", 3)); // a string index out of range
    // One worker with the throw at the first warning: the worker is left waiting for a free slot
    // while the throw is handled.
    QTest::newRow("a worker waits for a slot") << waiting.build() << 1u << 1;
}

void TestExporter::runsEndOnAThrow()
{
    QFETCH(QByteArray, file);
    QFETCH(unsigned, threads);
    QFETCH(int, throwingWarning);
    struct Run
    {
        XomFile model;
        int warnings = 0;
        std::promise<std::string> thrown;
    };
    // Held by shared pointer so that the detached thread keeps the model and the promise alive
    // even if the test gives up after the timeout.
    const auto run = std::make_shared<Run>();
    QVERIFY(run->model.loadFromBytes(std::vector<uint8_t>(file.begin(), file.end())));
    std::future<std::string> thrown = run->thrown.get_future();
    std::thread([run, threads, throwingWarning] {
        Exporter e(run->model);
        e.schema = builtinSchema();
        e.log = [&run, throwingWarning](const std::string &line) {
            // rfind(..., 0) == 0 is a prefix test; only WARN lines are counted.
            if (line.rfind("WARN", 0) == 0 && ++run->warnings == throwingWarning)
                throw std::runtime_error("log refused");
        };
        e.parallelFrom = 0;
        e.workerThreads = threads;
        e.runBytes = 1;
        std::string text;
        try {
            e.writeDocumentTo(text);
            // "nothing" marks a return without a throw, which the comparison below then rejects.
            run->thrown.set_value("nothing");
        } catch (const std::runtime_error &error) {
            run->thrown.set_value(error.what());
        }
    }).detach();
    QVERIFY2(thrown.wait_for(std::chrono::seconds(30)) == std::future_status::ready, "the export never returned");
    QCOMPARE(thrown.get(), std::string("log refused"));
    // An equal count shows that no further warning reached the sink after the throwing one.
    QCOMPARE(run->warnings, throwingWarning);
}

void TestExporter::exportToFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    XomFile file = loaded(typicalObjectsFixture());
    XomFile copy = file;
    std::string expected;
    // The expected text comes from a copy, so the ids drawn for it do not change the model
    // exported to the file.
    exportXmlToString(copy, builtinSchema(), expected);

    // A non-ASCII file name, handed over as UTF-8 by toStdString.
    const std::string out = (dir.path() + "/файл.xml").toStdString();
    QStringList log;
    QList<int> progress;
    const bool ok = exportXml(
        file, ":/XOMSCHM.dat", out,
        [&progress](int percent, const char *stage) {
            progress << percent;
            return QByteArray(stage) != "generating XML..."; // a refusal does not stop the export
        },
        [&log](const std::string &line) { log << QString::fromStdString(line); });
    QVERIFY(ok);
    // The export reports progress exactly once, at 80.
    QCOMPARE(progress, QList<int> { 80 });
    QCOMPARE(log, QStringList { "=== Export: start ===" });
    QFile written(QString::fromStdString(out));
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray::fromStdString(expected));
}

void TestExporter::exportFailures()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    XomFile file = loaded(typicalObjectsFixture());
    QStringList log;
    auto sink = [&log](const std::string &line) { log << QString::fromStdString(line); };

    const std::string missingSchema = (dir.path() + "/none.xml").toStdString();
    const std::string out = (dir.path() + "/out.xml").toStdString();
    // The schema cannot load, so the export stops before any output: lastError names the path, one
    // log line is written and no file appears.
    QVERIFY(!exportXml(file, missingSchema, out, {}, sink));
    QCOMPARE(QString::fromStdString(file.lastError()),
        "Не удалось загрузить схему: " + QString::fromStdString(missingSchema));
    QCOMPARE(log, QStringList { "Exporter::Init: schema load failed from " + QString::fromStdString(missingSchema) });
    QVERIFY(!QFile::exists(QString::fromStdString(out)));

    const std::string unwritable = (dir.path() + "/no/such/folder/out.xml").toStdString();
    // Empty callbacks are accepted; the missing folder surfaces as ENOENT in lastError.
    QVERIFY(!exportXml(file, "", unwritable, {}, {}));
    QCOMPARE(file.lastError(), "cannot write " + unwritable + ": " + std::generic_category().message(ENOENT));
}

// Nothing that could not be written is reported as written: a stream that fails part-way, a
// device that is full, and a DOM whose allocations pugixml refuses (it says so only by results).
void TestExporter::outputFailuresFailTheExport()
{
    XomFile model = loaded(typicalObjectsFixture());
    std::string whole;
    {
        XomFile copy = model;
        QVERIFY(exportXmlToString(copy, builtinSchema(), whole));
    }
    for (int form : { 0, 1, 2 }) { // text, text printed in runs, DOM
        // The disk takes half the document, so every form fails part-way and not at the start.
        FullDisk disk(std::streamsize(whole.size() / 2));
        std::ostream stream(&disk);
        XomFile copy = model;
        Exporter e(copy);
        e.schema = builtinSchema();
        // Building the DOM succeeds; the failure must come from saving it, reported by the sink's
        // flush.
        if (form == 2) {
            DomOut dom;
            QVERIFY(e.writeDocumentTo(dom));
            FilteringSink sink(stream);
            dom.save(sink);
            QVERIFY(!sink.flush());
            continue;
        }
        if (form == 1) {
            e.parallelFrom = 0;
            e.workerThreads = 2;
            e.runBytes = 1;
        }
        QVERIFY(!e.writeDocumentTo(stream));
        QCOMPARE(copy.lastError(), std::string("cannot write the XML document"));
    }
#ifdef Q_OS_UNIX
    {
        // A device of the test's own making (the administrator may make one, anyone a pipe): a faulty build may put a
        // file in its place, and no such test may aim at the system's own devices.
        QTemporaryDir devices;
        const QString device = devices.filePath("full");
        const QByteArray native = device.toLocal8Bit();
        // mknod needs privilege, so a named pipe stands in when it fails; either way the path is
        // not a regular file.
        QVERIFY(
            ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 7)) == 0 || ::mkfifo(native.constData(), 0666) == 0);
        XomFile copy = model;
        QVERIFY(!exportXml(copy, ":/XOMSCHM.dat", device.toStdString(), {}, {}));
        QCOMPARE(copy.lastError(), "cannot write " + device.toStdString() + ": not a regular file");
        // A device is written to or refused, never replaced by a file of the same name.
        QVERIFY(!QFileInfo(device).isFile());
        // Only the device remains: no file or temporary file was made beside it.
        QCOMPARE(QDir(devices.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
            QStringList { "full" });
    }
#endif

    // The default allocators are saved and restored before the check below, so a failing check
    // does not leave the budget in force for later tests.
    const pugi::allocation_function allocate = pugi::get_memory_allocation_function();
    const pugi::deallocation_function deallocate = pugi::get_memory_deallocation_function();
    pugiBudget = 0; // beyond the document's own first page
    pugi::set_memory_management_functions(budgetedAllocate, std::free);
    XomFile copy = model;
    Exporter e(copy);
    e.schema = builtinSchema();
    std::string out;
    const bool written = wholeDocument(e, out);
    pugi::set_memory_management_functions(allocate, deallocate);
    QVERIFY(!written);
    QCOMPARE(copy.lastError(), std::string("cannot write the XML document"));
}

// Decoding a file onto itself on a disk that fills up, or onto a folder: the existing file stays whole and no
// temporary file is left.
void TestExporter::failedExportKeepsExistingFile()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    XomBuilder b;
    b.addType("NotInSchema", 1);
    b.addContainer(QByteArray(150000, 'r')); // about 200 KB of base64 in the XML
    const QByteArray original = b.build();
    const QString path = dir.filePath("self.xom");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(original) == original.size());
    }
    // A directory named like an output file, with a child so it is not empty.
    QVERIFY(QDir().mkpath(dir.filePath("folder.xml/inner")));
    // The listing before the exports; afterwards it must be unchanged, with no temporary file
    // left.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    XomFile file;
    QVERIFY(file.load(path.toStdString()));
    {
        // While the limit object lives, writes past 65536 bytes fail; isActive confirms the limit
        // took hold.
        FileSizeLimit disk(65536);
        QVERIFY(disk.isActive());
        // The target is the loaded file itself, and about 200 KB of output cannot fit under the
        // limit.
        QVERIFY(!exportXml(file, ":/XOMSCHM.dat", path.toStdString(), {}, {}));
    }
    QCOMPARE(file.lastError(), "cannot write " + path.toStdString() + ": " + std::generic_category().message(EFBIG));
    const std::string folder = dir.filePath("folder.xml").toStdString();
    // A directory as target fails with EISDIR and stays in place, child included.
    QVERIFY(!exportXml(file, ":/XOMSCHM.dat", folder, {}, {}));
    QCOMPARE(file.lastError(), "cannot write " + folder + ": " + std::generic_category().message(EISDIR));

    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    QVERIFY(QFileInfo(dir.filePath("folder.xml/inner")).isDir());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The source file still holds exactly the bytes it had before both failed exports.
    QCOMPARE(f.readAll(), original);
#else
    QSKIP("needs a file size limit");
#endif
}

QTEST_GUILESS_MAIN(TestExporter)
#include "tst_exporter.moc"
