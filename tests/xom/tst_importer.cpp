/*
 * Tests the XML importer against the exporter. XOM files are built in memory, exported, imported
 * back and saved, and the saved bytes or rebuilt payloads are compared. ImportRunner owns a
 * temporary directory: it writes documents into it, runs exportXml and importXml, and gathers
 * every log line into an Import together with the result flag and the model. doc and type assemble
 * small archives by hand, so each test can probe one rule: parsing type entries, ordering and
 * numbering containers, picking among repeated attributes and elements, rebuilding payloads
 * without RawData, and warning about files that would load back differently.
 */
#include "schemapayloads.h"
#include "xombuilder.h"
#include "xomfixtures.h"

#include "enumtables.h"
#include "exporter.h"
#include "filebytes.h"
#include "importencoders.h"
#include "importer.h"
#include "importrecords.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cstring>

namespace {

// Copies the bytes into a QByteArray; the size is narrowed to int.
QByteArray toBytes(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// Same copy for a ByteView, such as a container payload taken from a model.
QByteArray toBytes(ByteView v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

// Converts test bytes into the vector form that writeFileBytes and loadFromBytes take.
std::vector<uint8_t> toVec(const QByteArray &b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

// Exposes the entry's in-memory bytes so typeEntries can check the layout field by field: aType,
// bType, Size and nZero as four-byte words, then a 16-byte guid and a 32-byte name.
QByteArray typeEntryBytes(const XomTypeEntry &e)
{
    return QByteArray(reinterpret_cast<const char *>(&e), int(sizeof e));
}

// A document around the given xomTypes and xomObjects children.
QByteArray doc(const QByteArray &types, const QByteArray &objects, const QByteArray &archiveAttrs = "RootCount=\"0\"",
    const QByteArray &rawBlocks = {})
{
    // Raw blocks go right after the archive's opening tag, ahead of xomTypes; archiveAttrs
    // defaults to RootCount 0 and is overridden where a test needs a Version or another RootCount.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<xomArchive " + archiveAttrs + ">\n" + rawBlocks + "<xomTypes>"
        + types + "</xomTypes>\n<xomObjects>\n" + objects + "</xomObjects>\n</xomArchive>\n";
}

QByteArray type(const QByteArray &name)
{
    // A type entry in the exported form, with aType as eight hex digits, Size 1 and an empty guid;
    // tests that count objects rely on Size being replaced by the number of objects found.
    return "<" + name + " aType=\"54595045\" bType=\"0\" Size=\"1\" nZero=\"0\" guid=\"\" name=\"" + name + "\"/>";
}

QByteArray types(const QList<QByteArray> &names)
{
    // Concatenates one entry per name in the given order, and that order becomes the type index
    // order.
    QByteArray out;
    for (const QByteArray &n : names)
        out += type(n);
    return out;
}

// Every field kind, with versioned fields; containers of it are made with zver 1.
const char *kindsSchema = R"(<?xml version="1.0" encoding="utf-8"?>
<xomSCHM Xgame="T">
  <TKinds guid="{1}" Xver="1">
    <S>XString</S>
    <U>XUInt</U>
    <I>XInt</I>
    <F>XFloat</F>
    <B>XBool</B>
    <U8>XUInt8</U8>
    <U16>XUInt16</U16>
    <I8>XInt8</I8>
    <I16>XInt16</I16>
    <V2 x="XFloat" y="XFloat"/>
    <V3 x="XFloat" y="XFloat" z="XFloat"/>
    <V4 x="XFloat" y="XFloat" z="XFloat" w="XFloat"/>
    <C r="XUInt8" g="XUInt8" b="XUInt8" a="XUInt8"/>
    <M34>XMatrix34</M34>
    <M4>XMatrix</M4>
    <Ref href="TKinds"/>
    <Plain>XEnum</Plain>
    <CullMode>XEnum</CullMode>
    <Refs Xtype="XCollection" href="TKinds"/>
    <Packed Xtype="XCollection" Xpack="true">XString</Packed>
    <Strs Xtype="XCollection">XString</Strs>
    <MinFilter Xtype="XCollection">XEnum</MinFilter>
    <Later Xver="2">XUInt8</Later>
    <Old Nver="0">XUInt8</Old>
    <Box>XBoundBox</Box>
    <Pairs Xtype="XMapCollection"/>
  </TKinds>
  <TBare guid="{2}" NoCntr="true" Xver="4">
    <V>XUInt8</V>
  </TBare>
  <TPackedNums guid="{3}">
    <Nums Xtype="XCollection" Xpack="true">XUInt16</Nums>
  </TPackedNums>
</xomSCHM>
)";

// The document without the raw copies of payloads and of the string table, one tag per line
// without indentation (so an object left without children compares like one written empty).
QByteArray decodedOnly(const QByteArray &xml)
{
    // Each line is trimmed and the lines are joined, then split again at every "><", so both
    // exports are compared tag by tag whatever line breaks the exporter chose.
    QByteArray out;
    for (const QByteArray &line : xml.split('\n')) {
        const QByteArray t = line.trimmed();
        // These are the raw copies; the comparison covers only what the exporter decoded.
        if (t.startsWith("<RawData") || t.startsWith("<RawStrsBlock") || t.startsWith("<RawOffsets"))
            continue;
        out += t;
    }
    return out.replace("><", ">\n<");
}

QByteArray withoutRawData(const QByteArray &xml)
{
    // Removes only the RawData lines, so the raw string block and offsets stay while every payload
    // has to be rebuilt by its encoder.
    QByteArray out;
    for (const QByteArray &line : xml.split('\n'))
        if (!line.trimmed().startsWith("<RawData"))
            out += line + '\n';
    return out;
}

// Outcome of one import: ok is importXml's result, file is the model it filled even when it
// failed, and log holds every line passed to the log callback.
struct Import
{
    bool ok = false;
    XomFile file;
    QStringList log;
};

class ImportRunner
{
public:
    // Every file a runner writes lives in this temporary directory and goes away with the runner.
    ImportRunner() { QVERIFY(dir.isValid()); }

    // Every run reuses the default name in.xml, so each call writes over the previous document.
    std::string write(const QByteArray &bytes, const QString &name = "in.xml")
    {
        const std::string path = (dir.path() + "/" + name).toStdString();
        writeFileBytes(path, toVec(bytes));
        return path;
    }

    // Writes the test schema as kinds.xml on each call and returns its path for importXml.
    std::string kindsSchemaPath() { return write(kindsSchema, "kinds.xml"); }

    // XOM bytes -> load -> exportXml, the document as written.
    QByteArray exported(const QByteArray &xom)
    {
        // An empty result means the load or the export failed, which callers check for; the export
        // always uses the built-in schema resource.
        XomFile file;
        if (!file.loadFromBytes(toVec(xom)))
            return {};
        const std::string path = (dir.path() + "/exported.xml").toStdString();
        if (!exportXml(file, ":/XOMSCHM.dat", path, {}, {}))
            return {};
        std::vector<uint8_t> xml;
        readFileBytes(path, xml);
        return toBytes(xml);
    }

    // The saved bytes of an import, or empty when the import or the save failed.
    QByteArray saved(const Import &r)
    {
        // Works on a copy and leaves the Import untouched; a failed import yields empty bytes
        // instead of whatever the partial model would save.
        XomFile copy = r.file;
        std::vector<uint8_t> out;
        return r.ok && copy.buildBytes(out) ? toBytes(out) : QByteArray();
    }

    // Runs without a progress callback and appends each log line to the result as text.
    Import run(const QByteArray &xml, const std::string &schema = ":/XOMSCHM.dat")
    {
        Import r;
        r.ok = importXml(
            r.file, schema, write(xml), {}, [&r](const std::string &line) { r.log << QString::fromStdString(line); });
        return r;
    }

    QTemporaryDir dir;
};

QByteArray payload(const Import &r, size_t container)
{
    return container < r.file.containers.size() ? toBytes(r.file.payload(r.file.containers[container]))
                                                : QByteArray("<none>");
}

} // namespace

class TestImporter : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void roundTripDifferences();
    void oddNamesRoundTrip_data();
    void oddNamesRoundTrip();
    void rebuiltMatchesExport_data();
    void rebuiltMatchesExport();
    void failures_data();
    void failures();
    void failureKeepsModel();
    void progress();
    void unknownTypes();
    void typeEntries_data();
    void typeEntries();
    void duplicateTypeNames();
    void containerOrderAndXids();
    void containerDefaults();
    void inflatedTypeCounts();
    void ids();
    void firstOfEachName();
    void firstFieldElementWins_data();
    void firstFieldElementWins();
    void rawBlocksAndStrings();
    void rawDataEditedValue();
    void elementTexts_data();
    void elementTexts();
    void dataBank();
    void resourceDetails_data();
    void resourceDetails();
    void levelDetails_data();
    void levelDetails();
    void schemaKinds();
    void schemaEnumsAndFloats_data();
    void schemaEnumsAndFloats();
    void packedAndVersioned();
    void packFlagOnNumbers();
    void attachmentSet();
    void schemaMissing();
    void enumText_data();
    void enumText();
    void rootCount_data();
    void rootCount();
    void rootCountPerType_data();
    void rootCountPerType();
    void unstableBoundaries();
    void unstableFirstAndTail_data();
    void unstableFirstAndTail();
};

void TestImporter::roundTrip_data()
{
    QTest::addColumn<QByteArray>("file");

    // headerGap1 and the tail are opaque bytes that the round trip must carry through unchanged.
    XomBuilder plain;
    plain.headerGap1 = QByteArray("0123456789abcdef");
    plain.strings = { "", "Alpha", "Beta" };
    plain.addType("XDataBank", 1, 2);
    plain.addType("XIntResourceDetails", 2);
    plain.addContainer(le32(6) + varint(2), false);
    plain.addContainer(QByteArray("\x01\x02\x03", 3), true, 1, 0x1234);
    plain.addContainer(le32(5) + varint(1), true);
    plain.tail = "CTNR-tail";
    QTest::newRow("well-formed") << withRootRule(plain).build();

    XomBuilder cut = plain;
    // Appending CTNRxyzw makes the loader cut the second payload there and start a new container,
    // so the type count drops to 1 to match and the export must reproduce that cut.
    cut.types[1].count = 1;
    cut.containers.removeLast();
    cut.containers[1].payload += "CTNRxyzw";
    QTest::newRow("payload cut at embedded CTNR") << withRootRule(cut).build();

    XomBuilder counts = plain;
    // A type with no objects must survive with its count of 0.
    counts.addType("Nothing", 0);
    QTest::newRow("count of 0") << withRootRule(counts).build();

    XomBuilder strs = plain;
    // The offsets repeat 6, go backwards, and 100 points past the table; the raw offsets must come
    // back exactly as given.
    strs.offsets = QList<quint32> { 6, 0, 6, 1, 100 };
    QTest::newRow("repeated and unordered offsets") << withRootRule(strs).build();

    XomBuilder noRoots;
    // No object of a root type, so the negative RootCount is kept as written and withRootRule is
    // not applied.
    noRoots.rootCount = -4;
    noRoots.strings = { "", "x" };
    noRoots.addType("Other", 1);
    noRoots.addContainer("abc");
    QTest::newRow("no root types keep RootCount") << noRoots.build();

    // Without containers every byte after the strings is tail and must be carried as such.
    XomBuilder none;
    none.strings = { "x" };
    none.tail = "everything is tail";
    QTest::newRow("no containers") << none.build();

    QTest::newRow("typical objects") << withRootRule(typicalObjectsFixture()).build();

    // Objects laid out from the built-in schema; the file passes through reproducibleByImport
    // before its bytes serve as the expectation.
    XomSchema schema;
    schema.load(":/XOMSCHM.dat");
    QTest::newRow("schema-laid-out objects")
        << reproducibleByImport(schemaLaidOutFile(schema, 7, 400, 50, 120)).build();
}

void TestImporter::roundTrip()
{
    QFETCH(QByteArray, file);
    ImportRunner runner;
    // An empty export means the file could not be loaded or exported.
    const QByteArray xml = runner.exported(file);
    QVERIFY(!xml.isEmpty());
    const Import r = runner.run(xml);
    QVERIFY2(r.ok, r.file.lastError().c_str());
    // A clean round trip logs nothing, because any warning announces a file that loads back
    // differently.
    QVERIFY(r.log.isEmpty());
    // The saved file must equal the original byte for byte.
    QCOMPARE(runner.saved(r), file);
}

void TestImporter::roundTripDifferences()
{
    ImportRunner runner;
    XomBuilder b;
    b.strings = { "", "Name" };
    b.rootCount = 9;
    b.addType("XIntResourceDetails", 1);
    b.addType("Negative", -3);
    b.addContainer(le32(7) + varint(1) + le32(0));

    // A negative type count becomes the number of objects (0); RootCount follows the rule.
    Import r = runner.run(runner.exported(b.build()));
    // The expected file is the input with both corrections applied: the type count of 0 and a
    // RootCount of 1 from the one root-type object in place of 9.
    XomBuilder expected = b;
    expected.types[1].count = 0;
    expected.rootCount = 1;
    QCOMPARE(runner.saved(r), expected.build());

    // An empty payload has no RawData: that object is rebuilt and the string table written anew.
    XomBuilder empty = b;
    // Keeps the corrections from the previous step so only the empty attachment-offsets object
    // differs.
    empty.types[1].count = 0;
    empty.rootCount = 1;
    empty.strings = { "", "Name", "Name" };
    empty.addType("WXFE_AttachmentOffsets", 1);
    empty.addContainer(QByteArray());
    r = runner.run(runner.exported(empty.build()));
    QVERIFY(r.ok);
    // Rebuilding a payload drops the raw string block, so the table is written from the string
    // list.
    QVERIFY(r.file.rawStrs.empty());
    expected = empty;
    expected.containers[1].payload = QByteArray(36, '\0'); // nine floats of 0 from the empty decoding
    QCOMPARE(runner.saved(r), expected.build()); // the strings kept in place, even the repeated one
}

void TestImporter::oddNamesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("typeName");
    QTest::addColumn<QByteArray>("text");
    // false: the type's name attribute or a text holds bytes that are no UTF-8, or a control
    // character written as a character reference, which a strict XML 1.0 reader refuses
    QTest::addColumn<bool>("wellFormed");
    // The percent sign is not allowed in an XML name, so the exporter escapes it and the importer
    // must reverse that.
    QTest::newRow("percent") << QByteArray("%") << QByteArray("plain") << true;
    QTest::newRow("question mark") << QByteArray("A?B") << QByteArray("plain") << true;
    // Byte 0x01 can only be written as a character reference, which strict XML 1.0 refuses, yet
    // the importer must still read it back.
    QTest::newRow("control byte") << QByteArray("Bad\x01Type") << QByteArray("plain") << false;
    QTest::newRow("leading digit and colon") << QByteArray("1a:b") << QByteArray("plain") << true;
    // A name that already looks like an escape must not be unescaped on import into a different
    // name.
    QTest::newRow("literal escape") << QByteArray("T_x0041_") << QByteArray("plain") << true;
    // The byte 0xE9 on its own is not valid UTF-8.
    QTest::newRow("latin-1 name") << QByteArray("caf\xE9") << QByteArray("plain") << false;
    QTest::newRow("latin-1 text") << QByteArray("Plain") << QByteArray("caf\xE9 \xFF\xFE") << false;
}

// Type names that are no XML names are written escaped and read back, so the file comes back byte
// for byte; texts that are no UTF-8 are carried as they are and read back exactly as well.
void TestImporter::oddNamesRoundTrip()
{
    QFETCH(QByteArray, typeName);
    QFETCH(QByteArray, text);
    QFETCH(bool, wellFormed);
    XomBuilder b;
    b.strings = { "", text };
    b.addType(typeName, 2);
    b.addType("Other", 1);
    b.addContainer(varint(1) + "\x07");
    b.addContainer("\x01\x02");
    b.addContainer("\x03");
    const QByteArray file = b.build();

    ImportRunner runner;
    const QByteArray xml = runner.exported(file);
    QVERIFY(!xml.isEmpty());
    // Only documents marked well-formed are run through the strict reader; the others still have
    // to round-trip through the importer.
    if (wellFormed) {
        QXmlStreamReader reader(xml);
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    }
    const Import r = runner.run(xml);
    QVERIFY2(r.ok, r.file.lastError().c_str());
    QCOMPARE(r.log, QStringList());
    // Both the escaped type name and the raw text must come back into the exact original bytes.
    QCOMPARE(runner.saved(r), file);
}

void TestImporter::rebuiltMatchesExport_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("typical objects") << withRootRule(typicalObjectsFixture()).build();
    XomSchema schema;
    schema.load(":/XOMSCHM.dat");
    XomBuilder laidOut = schemaLaidOutFile(schema, 3, 300, 40, 100);
    laidOut.strings[0] = ""; // an empty text is rebuilt as string 0, so that string must be the empty one
    QTest::newRow("schema-laid-out objects") << withRootRule(laidOut).build();
}

// Export, drop every RawData (every payload is rebuilt by its encoder), import, save, export again:
// the decoded children come back the same, attachment sets and level details included.
void TestImporter::rebuiltMatchesExport()
{
    QFETCH(QByteArray, file);
    ImportRunner runner;
    const QByteArray first = runner.exported(file);
    // A missing RawData makes the importer encode the payload from the decoded values, for every
    // object in the document.
    const Import r = runner.run(withoutRawData(first));
    QVERIFY(r.ok);
    const QByteArray rebuilt = runner.saved(r);
    QVERIFY(!rebuilt.isEmpty());
    // Comparison is between two decoded exports, not bytes, because a rebuilt file may differ in
    // raw layout while decoding to the same values.
    QCOMPARE(decodedOnly(runner.exported(rebuilt)), decodedOnly(first));
}

void TestImporter::failures_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error");

    QTest::newRow("empty file") << QByteArray() << "File is empty";
    QTest::newRow("parse error on line 3")
        << QByteArray("<?xml version=\"1.0\"?>\n<xomArchive>\n<xomTypes></xomObjects>\n</xomArchive>\n")
        << "XML parse error (строка 3): Start-end tags mismatch";
    QTest::newRow("no archive") << QByteArray("<other><xomObjects/></other>") << "no <xomArchive>";
    // An archive without xomObjects is an error, even when it has types.
    QTest::newRow("no objects") << QByteArray("<xomArchive><xomTypes/></xomArchive>") << "no <xomObjects>";
}

void TestImporter::failures()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    ImportRunner runner;
    const Import r = runner.run(xml);
    QVERIFY(!r.ok);
    QCOMPARE(QString::fromStdString(r.file.lastError()), error);
}

void TestImporter::failureKeepsModel()
{
    ImportRunner runner;
    XomFile file;
    // Values set before the failing imports must still be there afterwards, showing that a failure
    // leaves the model as it was.
    file.rootCount = 7;
    file.strings = { "", "kept" };
    const std::string missing = (runner.dir.path() + "/missing.xml").toStdString();
    QVERIFY(!importXml(file, ":/XOMSCHM.dat", missing, {}, {}));
    QCOMPARE(file.lastError(), "Cannot open: " + missing);
    // A directory fails with the same message as a file that does not exist.
    const std::string folder = runner.dir.path().toStdString();
    QVERIFY(!importXml(file, ":/XOMSCHM.dat", folder, {}, {}));
    QCOMPARE(file.lastError(), "Cannot open: " + folder);

    // Even a document that parses, but has no xomObjects, leaves rootCount and the strings
    // unchanged.
    QVERIFY(!importXml(file, ":/XOMSCHM.dat", runner.write("<xomArchive/>"), {}, {}));
    QCOMPARE(file.lastError(), std::string("no <xomObjects>"));
    QCOMPARE(file.rootCount, 7);
    QCOMPARE(file.strings.size(), size_t(2));
}

void TestImporter::progress()
{
    ImportRunner runner;
    const std::string path
        = runner.write(doc(type("XIntResourceDetails"), "<XIntResourceDetails id=\"a\" idx=\"1\"/>"));
    QList<int> seen;
    XomFile stopped;
    // The callback returns false at 40 percent, which stops the import after the containers exist
    // but before any payload is written.
    const bool ok = importXml(stopped, ":/XOMSCHM.dat", path,
        [&](int percent, const char *) {
            seen << percent;
            return percent != 40;
        },
        {});
    QVERIFY(!ok);
    // A stop requested by the callback is not an error, so lastError stays empty.
    QVERIFY(stopped.lastError().empty());
    QCOMPARE(seen, QList<int> { 40 });
    QCOMPARE(stopped.containers.size(), size_t(2)); // containers built, payloads not yet
    QVERIFY(stopped.payload(stopped.containers[1]).empty());

    seen.clear();
    XomFile done;
    // Returning false only at 100 comes after the work is done, so this import still succeeds.
    QVERIFY(importXml(done, ":/XOMSCHM.dat", path,
        [&](int percent, const char *) {
            seen << percent;
            return percent != 100;
        },
        {}));
    // This document reports progress exactly at 40 and at 100.
    QCOMPARE(seen, (QList<int> { 40, 100 }));
    // The rebuilt details payload is a four-byte value, a one-byte name index and four flag bytes:
    // nine bytes.
    QCOMPARE(payload(Import { true, done, {} }, 1).size(), 9);
}

void TestImporter::unknownTypes()
{
    ImportRunner runner;
    // Nope has no type entry, so it is skipped with a warning while the known object is still
    // imported.
    Import r = runner.run(doc(type("XIntResourceDetails"),
        "<Nope id=\"x\"/><XIntResourceDetails id=\"a\"><RawData>AQID</RawData></XIntResourceDetails>"));
    QVERIFY(r.ok);
    QCOMPARE(r.log, QStringList { "WARN: неизвестный тип в XML: Nope" });
    QCOMPARE(r.file.containers.size(), size_t(2));

    // With no xomTypes at all, even a name the encoders know is an unknown type; only container 0
    // remains.
    r = runner.run("<xomArchive><xomObjects><XDataBank/></xomObjects></xomArchive>");
    QVERIFY(r.ok);
    QVERIFY(r.file.types.empty());
    QCOMPARE(r.file.containers.size(), size_t(1));
    QCOMPARE(r.log, QStringList { "WARN: неизвестный тип в XML: XDataBank" });
}

void TestImporter::typeEntries_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QByteArray>("aType");
    QTest::addColumn<QByteArray>("guid");
    QTest::addColumn<QByteArray>("name");

    const QByteArray guidBytes = QByteArray::fromHex("0123456789ABCDEF0011223344556677");
    const QByteArray zeroGuid(16, '\0');
    // The exported form gives aType as eight hex digits and the guid as 32 plain hex digits.
    QTest::newRow("exported form") << QByteArray("aType=\"54595045\" guid=\"0123456789abcdef0011223344556677\"")
                                   << QByteArray("TYPE") << guidBytes << QByteArray("T");
    // aType may also be four literal characters, and the guid the braced, dashed form; both give
    // the same bytes as the exported form.
    QTest::newRow("four characters, braced guid")
        << QByteArray("aType=\"TYPE\" guid=\"{01234567-89AB-CDEF-0011-223344556677}\"") << QByteArray("TYPE")
        << guidBytes << QByteArray("T");
    QTest::newRow("other four characters")
        << QByteArray("aType=\"ab12\"") << QByteArray("ab12") << zeroGuid << QByteArray("T");
    // Three characters match neither form, so all four aType bytes stay zero.
    QTest::newRow("three characters") << QByteArray("aType=\"TYP\"") << QByteArray(4, '\0') << zeroGuid
                                      << QByteArray("T");
    // Hex pairs before the first bad one are kept and the rest stays zero; a guid this short is
    // not read at all.
    QTest::newRow("hex stops at a bad pair")
        << QByteArray("aType=\"5459ZZ45\" guid=\"0123ZZ\"") << QByteArray("TY\0\0", 4) << zeroGuid << QByteArray("T");
    // A full-length guid keeps the eight bytes before the bad pair XX and zeroes the rest.
    QTest::newRow("guid digits stop at a bad pair")
        << QByteArray("guid=\"0123456789abcdefXX11223344556677\"") << QByteArray(4, '\0')
        << guidBytes.left(8) + QByteArray(8, '\0') << QByteArray("T");
    // In the braced form, one bad field discards the whole guid.
    QTest::newRow("braced guid with a bad field") << QByteArray("guid=\"{01234567-89AB-CDEF-0011-2233445566XY}\"")
                                                  << QByteArray(4, '\0') << zeroGuid << QByteArray("T");
    // Names are cut to 31 bytes, so the last of the 32 name bytes stays zero.
    QTest::newRow("40-character name") << QByteArray("name=\"") + QByteArray(40, 'n') + "\"" << QByteArray(4, '\0')
                                       << zeroGuid << QByteArray(31, 'n');
}

void TestImporter::typeEntries()
{
    QFETCH(QByteArray, attributes);
    QFETCH(QByteArray, aType);
    QFETCH(QByteArray, guid);
    QFETCH(QByteArray, name);
    ImportRunner runner;
    // bType, Size and nZero are fixed, so each row varies only aType, guid and name; the document
    // holds no objects.
    const Import r = runner.run(doc("<T bType=\"-2\" Size=\"5\" nZero=\"3\" " + attributes + "/>", ""));
    QVERIFY(r.ok);
    QCOMPARE(r.file.types.size(), size_t(1));
    const XomTypeEntry &e = r.file.types[0];
    const QByteArray bytes = typeEntryBytes(e);
    QCOMPARE(bytes.mid(0, 4), aType);
    QCOMPARE(bytes.mid(4, 4), le32(quint32(-2)));
    QCOMPARE(bytes.mid(8, 4), le32(0)); // replaced by the number of objects
    QCOMPARE(bytes.mid(12, 4), le32(3));
    QCOMPARE(bytes.mid(16, 16), guid);
    // The name field is padded with zeros up to 32 bytes.
    QCOMPARE(bytes.mid(32, 32), name + QByteArray(32 - name.size(), '\0'));
}

void TestImporter::duplicateTypeNames()
{
    ImportRunner runner;
    const QByteArray object = "<XIntResourceDetails id=\"a\" idx=\"1\"><RawData>AQID</RawData></XIntResourceDetails>";
    const QByteArray first = "<XIntResourceDetails Size=\"1\" bType=\"1\"/>";

    // Two entries share a name; the object is counted on the first entry, and the second keeps a
    // count of 0.
    Import r = runner.run(doc(first + "<XIntResourceDetails Size=\"0\" bType=\"2\"/>", object));
    QVERIFY(r.ok);
    QCOMPARE(r.file.containers[1].typeIndex, 0);
    QCOMPARE(r.file.types[0].count, 1);
    QCOMPARE(r.file.types[1].count, 0);

    // With a third entry of the same name the object lands on index 2, and the first entry's count
    // drops to 0.
    r = runner.run(
        doc(first + "<XIntResourceDetails Size=\"2\" bType=\"2\"/><XIntResourceDetails Size=\"3\"/>", object));
    QVERIFY(r.ok);
    QCOMPARE(r.file.containers[1].typeIndex, 2);
    QCOMPARE(r.file.types[0].count, 0);
    QCOMPARE(r.file.types[2].count, 1);
}

void TestImporter::containerOrderAndXids()
{
    ImportRunner runner;
    const QByteArray objects = "<B id=\"new1\"/>"
                               "<A id=\"a2\" idx=\"2\" xid=\"7\"/>"
                               "<B id=\"b1\" idx=\"9\" xid=\"0\"/>"
                               "<A id=\"new2\"/>"
                               "<A id=\"a1\" idx=\"1\" xid=\"5\"/>"
                               "<A id=\"new3\"/>"
                               "<A id=\"given\" xid=\"3\"/>";
    // Objects are written out of type order and mix given idx values, missing idx values and xids,
    // to test how containers are sorted and numbered.
    const Import r = runner.run(doc(types({ "A", "B" }), objects));
    QVERIFY(r.ok);
    QStringList order;
    QList<int> xids;
    for (size_t i = 1; i < r.file.containers.size(); ++i) {
        const XomContainer &c = r.file.containers[i];
        // Each container's index equals its position in the list.
        QCOMPARE(c.index, uint32_t(i));
        order << QString::fromStdString(c.id);
        xids << c.xid;
    }
    // Containers are grouped in type-table order; within a type, objects with an idx come first by
    // idx, then those without one in document order.
    QCOMPARE(order, (QStringList { "a1", "a2", "new2", "new3", "given", "b1", "new1" }));
    QCOMPARE(xids, (QList<int> { 5, 7, 8, 9, 3, 0, 0 })); // B's highest numbered xid is 0
    // Type counts are replaced by the objects found: five A and two B.
    QCOMPARE(r.file.types[0].count, 5);
    QCOMPARE(r.file.types[1].count, 2);

    // sortImportObjects on its own: records sort by type index first, so -1 leads and the type-1
    // record ends last; within one type, idx 3 comes before 0xFFFFFFFF.
    std::vector<ImportObjectRecord> records(4);
    records[0].typeIndex = 1;
    records[1].typeIndex = -1;
    records[2].idx = 0xFFFFFFFF;
    records[3].idx = 3;
    records[0].typeName = "first";
    sortImportObjects(records);
    QCOMPARE(records[0].typeIndex, -1);
    QCOMPARE(records[1].idx, 3u);
    QCOMPARE(records[2].idx, 0xFFFFFFFFu);
    QCOMPARE(records[3].typeName, std::string("first"));
}

void TestImporter::inflatedTypeCounts()
{
    // The type table's counts are only a hint for sizing the import: counts far beyond what the document holds
    // neither fail nor allocate by them, and are replaced by the counts of the objects found.
    ImportRunner runner;
    QByteArray types;
    for (const char *name : { "A", "B", "C", "D" })
        types += QByteArray("<") + name + " Size=\"2147483647\" name=\"" + name + "\"/>";
    // Only A and C have objects, so B's huge Size has to become 0 without being used to size
    // anything.
    const Import r = runner.run(doc(types, "<A idx=\"1\"/><C idx=\"1\"/><C idx=\"2\"/>"));
    QVERIFY(r.ok);
    // Container 0 plus the three objects.
    QCOMPARE(r.file.containers.size(), size_t(4));
    QCOMPARE(r.file.types[0].count, 1);
    QCOMPARE(r.file.types[1].count, 0);
    QCOMPARE(r.file.types[2].count, 2);
}

void TestImporter::containerDefaults()
{
    ImportRunner runner;
    const QByteArray objects = "<WXFE_LevelDetails id=\"l\"/><XGraphSet id=\"g\"/><NoSchema id=\"n\"/>"
                               "<XGraphSet id=\"set\" ctnr=\"yes\" zver=\"-3\"/>"
                               "<NoSchema id=\"off\" ctnr=\"false\"/>";
    // With no ctnr or zver attribute, the schema type decides; explicit attributes override it,
    // and ctnr accepts words such as yes and false.
    const Import r = runner.run(doc(types({ "WXFE_LevelDetails", "XGraphSet", "NoSchema" }), objects));
    QVERIFY(r.ok);
    const auto &c = r.file.containers;
    QCOMPARE(c.size(), size_t(6));
    // Container 0 has no CTNR header.
    QVERIFY(!c[0].hasCtnr);
    QVERIFY(c[1].hasCtnr);
    QCOMPARE(c[1].zver, 1); // the schema type's Xver
    QVERIFY(!c[2].hasCtnr); // NoCntr
    QVERIFY(c[3].hasCtnr);
    QCOMPARE(c[3].zver, -3);
    QVERIFY(c[4].hasCtnr); // unknown to the schema
    QCOMPARE(c[4].zver, 0);
    QVERIFY(!c[5].hasCtnr);
}

void TestImporter::ids()
{
    ImportRunner runner;
    const QByteArray objects = "<XDataBank idx=\"1\"><IntResources href=\"same\"/><IntResources href=\"id-2\"/>"
                               "<IntResources href=\"same\"/><IntResources href=\"gone\"/></XDataBank>"
                               "<XIntResourceDetails idx=\"2\"><Value>1</Value></XIntResourceDetails>"
                               "<XIntResourceDetails id=\"same\" idx=\"3\"><Value>2</Value></XIntResourceDetails>"
                               "<XIntResourceDetails id=\"same\" idx=\"4\"><Value>3</Value></XIntResourceDetails>";
    const Import r = runner.run(doc(types({ "XDataBank", "XIntResourceDetails" }), objects));
    QVERIFY(r.ok);
    // Objects without an id get id-N after their container index.
    QCOMPARE(r.file.containers[1].id, std::string("id-1"));
    QCOMPARE(r.file.containers[2].id, std::string("id-2"));
    // The href same resolves to the first object that has that id, and gone, which matches
    // nothing, still takes a place in the list.
    QCOMPARE(payload(r, 1), QByteArray("\x00\x03\x04\x02\x04", 5) + QByteArray(7, '\0'));
    // A repeated id is reported first, then the XDataBank href that matches no object.
    QCOMPARE(
        r.log, (QStringList { "WARN: id встречается несколько раз: same", "WARN: XDataBank href не найден: gone" }));
    // dataBankIndex records which container holds the XDataBank.
    QCOMPARE(r.file.dataBankIndex, 1);
}

// A hand-edited object may repeat an attribute or a RawData child, or put RawData after its values: the first of
// each name counts, wherever it stands.
void TestImporter::firstOfEachName()
{
    ImportRunner runner;
    const QByteArray objects = "<Other id=\"b\" idx=\"2\"><RawData>Ag==</RawData></Other>"
                               "<Other xid=\"6\" id=\"a\" zver=\"4\" idx=\"1\" ctnr=\"0\" xid=\"7\" ctnr=\"1\" "
                               "id=\"c\" zver=\"5\" idx=\"3\"><Value>1</Value><RawData>AQ==</RawData>"
                               "<RawData>Aw==</RawData></Other>";
    const Import r = runner.run(doc(type("Other"), objects));
    QVERIFY(r.ok);
    // The second object repeats xid, id, zver, idx and ctnr; only the first value of each is used.
    const auto &c = r.file.containers;
    QCOMPARE(c.size(), size_t(3));
    QCOMPARE(c[1].id, std::string("a"));
    QVERIFY(!c[1].hasCtnr);
    QCOMPARE(c[1].zver, 4);
    QCOMPARE(c[1].xid, 6);
    // The first RawData wins even though Value stands before it and another RawData follows, so
    // the payload is copied rather than rebuilt from Value.
    QCOMPARE(payload(r, 1), QByteArray("\x01"));
    QCOMPARE(c[2].id, std::string("b"));
    QCOMPARE(payload(r, 2), QByteArray("\x02"));
}

// A value element repeated by hand: the first of its name is the one written, wherever the second stands.
void TestImporter::firstFieldElementWins_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<QByteArray>("bytes");

    // TKinds has four collections, Refs, Packed, Strs and MinFilter, and each writes a count; here
    // they are empty, so four zero bytes end every payload.
    const QByteArray collectionCounts(4, '\0');
    QTest::newRow("schema field") << QByteArray("TKinds") << QByteArray("<U>1</U><U>2</U>")
                                  << le32(1) + collectionCounts;
    QTest::newRow("schema field, another between")
        << QByteArray("TKinds") << QByteArray("<U>1</U><I>5</I><U>2</U>") << le32(1) + le32(5) + collectionCounts;
    QTest::newRow("resource details value")
        << QByteArray("XIntResourceDetails") << QByteArray("<Value>5</Value><Value>6</Value><Name>n</Name>")
        << le32(5) + varint(1) + le32(0);
    // Six string indexes of 0 for texts that were not given.
    QByteArray level;
    for (int i = 0; i < 6; ++i)
        level += varint(0);
    // The first Level_Number, 3, replaces the default 1, and the other numbers are the defaults
    // that levelDetails lists, with 600 for BonusTime.
    level += le32(3) + le32(0) + varint(0) + le32(0) + le32(0) + le32(600) + le32(0);
    QTest::newRow("level details child") << QByteArray("WXFE_LevelDetails")
                                         << QByteArray("<Level_Number>3</Level_Number><Level_Number>4</Level_Number>")
                                         << level;
}

void TestImporter::firstFieldElementWins()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, children);
    QFETCH(QByteArray, bytes);
    ImportRunner runner;
    // TKinds is the test schema's; the others are rebuilt by their own encoders.
    const std::string schema = type == "TKinds" ? runner.kindsSchemaPath() : ":/XOMSCHM.dat";
    const QByteArray object = "<" + type + " zver=\"1\">" + children + "</" + type + ">";
    const Import r = runner.run(doc(::type(type), object), schema);
    QVERIFY(r.ok);
    QCOMPARE(payload(r, 1), bytes);
}

void TestImporter::rawBlocksAndStrings()
{
    ImportRunner runner;
    // Offsets 0, 6, 99 (beyond the block), 2 and a stray byte; the block "Alpha\0Beta" has no final NUL.
    const QByteArray offsets = (le32(0) + le32(6) + le32(99) + le32(2) + "x").toBase64();
    // Every raw block the archive can carry; RawCtnrTable becomes the tail.
    const QByteArray raw = "<RawHeader size=\"3\">AAEC</RawHeader><RawSchmBlock>U0NI\nTQ==</RawSchmBlock>"
                           "<RawStrsBlock>"
        + QByteArray("Alpha\0Beta", 10).toBase64() + "</RawStrsBlock><RawOffsets>" + offsets
        + "</RawOffsets><RawCtnrTable>dGFpbA==</RawCtnrTable>";
    const QByteArray intObject = "<XIntResourceDetails id=\"i\" idx=\"1\"><RawData>AQID</RawData>"
                                 "<Value>5</Value><Name>Beta</Name></XIntResourceDetails>";
    // Version comes from the archive attribute.
    Import r = runner.run(doc(type("XIntResourceDetails"), intObject, "Version=\"7\" RootCount=\"0\"", raw));
    QVERIFY(r.ok);
    QCOMPARE(r.file.version, 7u);
    QCOMPARE(toBytes(r.file.rawHeader), QByteArray("\x00\x01\x02", 3));
    QCOMPARE(toBytes(r.file.rawSchm), QByteArray("SCHM"));
    QCOMPARE(toBytes(r.file.rawStrs), QByteArray("Alpha\0Beta", 10));
    // The out-of-range 99 is kept, and the stray last byte is dropped because only whole four-byte
    // words are read.
    QCOMPARE(r.file.rawOffsets, (std::vector<uint32_t> { 0, 6, 99, 2 }));
    QCOMPARE(toBytes(r.file.tail), QByteArray("tail"));
    // Each offset reads up to the next NUL or the block's end: 0 gives Alpha, 6 gives Beta, 99
    // lies beyond and gives the empty string, and 2 starts inside Alpha.
    QCOMPARE(r.file.strings, (std::vector<std::string> { "Alpha", "Beta", "", "pha" }));
    QCOMPARE(payload(r, 1), QByteArray("\x01\x02\x03"));

    // Without RawData the object is rebuilt: old strings stay in place, known texts are reused.
    QByteArray edited = intObject;
    // Taking out RawData makes the object rebuilt from Value and Name.
    edited.replace("<RawData>AQID</RawData>", "");
    r = runner.run(doc(type("XIntResourceDetails"), edited, "RootCount=\"0\"", raw));
    QVERIFY(r.ok);
    // Without a Version attribute the default 0x02000000 applies.
    QCOMPARE(r.file.version, 0x02000000u);
    // Value 5, then Beta found at index 1 in the kept list, then zero flags.
    QCOMPARE(payload(r, 1), le32(5) + varint(1) + le32(0));
    // A rebuilt payload discards the raw block and offsets, so the table is written anew from the
    // list.
    QVERIFY(r.file.rawStrs.empty());
    QVERIFY(r.file.rawOffsets.empty());
    QCOMPARE(r.file.strings, (std::vector<std::string> { "Alpha", "Beta", "", "pha" }));

    // No raw string table at all: the list starts with the empty string.
    r = runner.run(doc(type("XIntResourceDetails"), edited));
    // Without a raw table the list starts with the empty string, and Beta is appended as string 1.
    QCOMPARE(r.file.strings, (std::vector<std::string> { "", "Beta" }));
    QCOMPARE(payload(r, 1), le32(5) + varint(1) + le32(0));
}

void TestImporter::rawDataEditedValue()
{
    ImportRunner runner;
    XomBuilder b;
    b.strings = { "", "Name" };
    b.addType("XIntResourceDetails", 1);
    b.addContainer(le32(7) + varint(1) + le32(0));
    XomFile loaded;
    QVERIFY(loaded.loadFromBytes(b.bytes()));

    // The raw string block and offsets match the builder's strings, so the saved file can equal
    // the builder's bytes.
    const QByteArray raw = "<RawStrsBlock>" + QByteArray("\0Name\0", 6).toBase64() + "</RawStrsBlock><RawOffsets>"
        + (le32(0) + le32(1)).toBase64() + "</RawOffsets>";
    const QByteArray object = "<XIntResourceDetails id=\"Name\" idx=\"1\" ctnr=\"1\" zver=\"0\" xid=\"0\"><RawData>"
        + (le32(7) + varint(1) + le32(0)).toBase64() + "</RawData><Value>99</Value><Name>Name</Name><Flags>0</Flags>"
        + "</XIntResourceDetails>";
    const QByteArray types = "<XIntResourceDetails aType=\"54595045\" bType=\"0\" Size=\"1\" nZero=\"0\" "
                             "guid=\"00000000000000000000000000000000\" name=\"XIntResourceDetails\"/>";

    // RawData is present, so the edited Value 99 is ignored and the payload keeps 7.
    Import r = runner.run(doc(types, object, "Version=\"33554432\" RootCount=\"0\"", raw));
    QVERIFY(r.ok);
    std::vector<uint8_t> saved;
    QVERIFY(r.file.buildBytes(saved));
    XomBuilder rooted = b;
    rooted.rootCount = 1; // one root type, so the root count rule sets 1
    QCOMPARE(toBytes(saved), rooted.build());

    QByteArray edited = object;
    // Removes everything from RawData up to Value, so the object is rebuilt and 99 is written.
    edited.replace(edited.indexOf("<RawData>"), edited.indexOf("<Value>") - edited.indexOf("<RawData>"), "");
    r = runner.run(doc(types, edited, "Version=\"33554432\" RootCount=\"0\"", raw));
    QVERIFY(r.ok);
    QVERIFY(r.file.buildBytes(saved));
    // Only the payload changes; the string table comes out identical.
    rooted.containers[0].payload = le32(99) + varint(1) + le32(0);
    QCOMPARE(toBytes(saved), rooted.build()); // the string table written anew holds the same strings
}

void TestImporter::elementTexts_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<QByteArray>("bytes");

    // The text of an element is its first PCDATA or CDATA child, wherever that stands among its children.
    const QByteArray tail = varint(1) + le32(0); // the name "n" (the id) is string 1
    QTest::newRow("value") << QByteArray("<Value>5</Value>") << le32(5) + tail;
    QTest::newRow("value after a comment") << QByteArray("<Value><!--4-->5</Value>") << le32(5) + tail;
    QTest::newRow("value after an element") << QByteArray("<Value><b>4</b>5</Value>") << le32(5) + tail;
    // Only the first text counts: 5 before the element, not the 4 after it.
    QTest::newRow("value before an element") << QByteArray("<Value>5<b/>4</Value>") << le32(5) + tail;
    QTest::newRow("value in CDATA first") << QByteArray("<Value><![CDATA[7]]>5</Value>") << le32(7) + tail;
    // An empty CDATA section is still the first text, so Value reads 0 and the 5 after it is
    // ignored.
    QTest::newRow("value, empty CDATA first") << QByteArray("<Value><![CDATA[]]>5</Value>") << le32(0) + tail;
    // Whitespace-only text does not count as the first text, so the 6 after the element is read.
    QTest::newRow("value, blanks before an element") << QByteArray("<Value>\n  <b/>6</Value>") << le32(6) + tail;
    QTest::newRow("raw data") << QByteArray("<RawData>AQ==</RawData>") << QByteArray("\x01");
    QTest::newRow("raw data after an element")
        << QByteArray("<RawData><b>Ag==</b>AQ==</RawData>") << QByteArray("\x01");
    // CDATA counts as text like PCDATA, so the Base64 inside it is decoded.
    QTest::newRow("raw data in CDATA first")
        << QByteArray("<RawData><![CDATA[Ag==]]>AQ==</RawData>") << QByteArray("\x02");
    QTest::newRow("raw data after a comment") << QByteArray("<RawData><!--Ag==-->AQ==</RawData>") << QByteArray("\x01");
}

void TestImporter::elementTexts()
{
    QFETCH(QByteArray, children);
    QFETCH(QByteArray, bytes);
    ImportRunner runner;
    const Import r = runner.run(
        doc(type("XIntResourceDetails"), "<XIntResourceDetails id=\"n\">" + children + "</XIntResourceDetails>"));
    QVERIFY(r.ok);
    QCOMPARE(payload(r, 1), bytes);
}

void TestImporter::dataBank()
{
    ImportRunner runner;
    const QByteArray objects
        = "<XDataBank id=\"bank\" idx=\"1\"><RawData>AAAA</RawData><Section>300</Section>"
          "<UintResources href=\"u\"/><ContainerResources href=\"c\"/><ColorResources href=\"c\"/>"
          "<ColorResources href=\"nowhere\"/><ColorResources/></XDataBank>"
          "<XUintResourceDetails id=\"u\" idx=\"2\"><Value>4</Value></XUintResourceDetails>"
          "<XContainerResourceDetails id=\"c\" idx=\"3\"><RawData>AAAA</RawData><Value href=\"u\"/>"
          "<Name>c</Name><Flags>2</Flags></XContainerResourceDetails>"
          "<XIntResourceDetails id=\"kept\" idx=\"4\"><RawData>AQID</RawData></XIntResourceDetails>";
    const Import r = runner.run(doc(
        types({ "XDataBank", "XUintResourceDetails", "XContainerResourceDetails", "XIntResourceDetails" }), objects));
    QVERIFY(r.ok);
    // One object without RawData rebuilds the data bank and the container details too.
    QCOMPARE(payload(r, 1), QByteArray("\x2C\x00\x01\x02\x00\x00\x00\x01\x03\x00\x01\x03", 12));
    // The uint details without RawData is rebuilt: Value 4, the name u as string 1, and zero
    // flags.
    QCOMPARE(payload(r, 2), le32(4) + varint(1) + le32(0));
    // Value href u resolves to container 2, Name c is string 2, and Flags is 2.
    QCOMPARE(payload(r, 3), varint(2) + varint(2) + le32(2));
    // This one keeps its RawData, and the bytes are copied unchanged.
    QCOMPARE(payload(r, 4), QByteArray("\x01\x02\x03"));
    // A ColorResources element without href is reported with an empty name.
    QCOMPARE(r.log, (QStringList { "WARN: XDataBank href не найден: nowhere", "WARN: XDataBank href не найден: " }));
    // u and c join the table as strings 1 and 2.
    QCOMPARE(r.file.strings, (std::vector<std::string> { "", "u", "c" }));
}

void TestImporter::resourceDetails_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("log");

    const QByteArray tail = varint(1) + le32(0); // the name "n" (the id) is string 1
    QTest::newRow("int") << QByteArray("XIntResourceDetails") << QByteArray("<Value>-2</Value>")
                         << le32(quint32(-2)) + tail << QStringList();
    // A hex Value is accepted, and Name m is written in place of the id.
    QTest::newRow("uint, name and flags")
        << QByteArray("XUintResourceDetails") << QByteArray("<Value>0xFFFFFFFF</Value><Name>m</Name><Flags>9</Flags>")
        << le32(0xFFFFFFFF) + varint(1) + le32(9) << QStringList();
    QTest::newRow("string") << QByteArray("XStringResourceDetails") << QByteArray("<Value>n</Value>")
                            << varint(1) + tail << QStringList();
    QTest::newRow("float with comma") << QByteArray("XFloatResourceDetails") << QByteArray("<Value>1,5E+2</Value>")
                                      << leFloat(150.0f) + tail << QStringList();
    // xh holds raw float bits and wins over x; an empty z reads as 0.
    QTest::newRow("vector, comma and raw bits")
        << QByteArray("XVectorResourceDetails") << QByteArray("<Value x=\"9\" xh=\"0x3F800000\" y=\"2,5\" z=\"\"/>")
        << leFloat(1.0f) + leFloat(2.5f) + leFloat(0.0f) + tail << QStringList();
    // 259 is cut to its low byte 3, and a missing a is written as 0 for this type.
    QTest::newRow("colour without a") << QByteArray("XColorResourceDetails")
                                      << QByteArray("<Value r=\"1\" g=\"2\" b=\"259\"/>")
                                      << QByteArray("\x01\x02\x03\x00", 4) + tail << QStringList();
    QTest::newRow("container") << QByteArray("XContainerResourceDetails") << QByteArray("<Value href=\"n\"/>")
                               << varint(1) + tail << QStringList();
    // An unknown href writes reference 0 and a warning, while a missing href or Value writes 0
    // without one.
    QTest::newRow("container, unknown href")
        << QByteArray("XContainerResourceDetails") << QByteArray("<Value href=\"zz\"/>") << varint(0) + tail
        << QStringList { "WARN: XContainerResourceDetails href не найден: zz" };
    QTest::newRow("container, no href") << QByteArray("XContainerResourceDetails") << QByteArray("<Value/>")
                                        << varint(0) + tail << QStringList();
    QTest::newRow("container, no value") << QByteArray("XContainerResourceDetails") << QByteArray() << varint(0) + tail
                                         << QStringList();
}

void TestImporter::resourceDetails()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, children);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, log);
    ImportRunner runner;
    Import r = runner.run(doc(::type(type), "<" + type + " id=\"n\">" + children + "</" + type + ">"));
    QVERIFY(r.ok);
    QCOMPARE(payload(r, 1), bytes);
    QCOMPARE(r.log, log);

    // Without "Name" and "id" attribute the name is the empty string, not the generated id.
    r = runner.run(doc(::type(type), "<" + type + ">" + children + "</" + type + ">"));
    QVERIFY(r.ok);
    QCOMPARE(r.file.containers[1].id, std::string("id-1"));
    // Only rows without a Name can check for name index 0 followed by the four flag bytes.
    if (!children.contains("<Name>"))
        QCOMPARE(payload(r, 1).right(5), varint(0) + le32(0));
}

void TestImporter::levelDetails_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<QByteArray>(
        "numbers"); // Level_Number, Level_Type, Theme_Type, Preview_Type, BonusTime, LevelSection

    QTest::newRow("defaults") << QByteArray() << le32(1) + le32(0) + le32(0) + le32(0) + le32(600) + le32(0);
    // Numbers and names are both accepted: kTT_Prehistoric gives 3, 3x reads as 3, and kLS_Saved
    // gives 4.
    QTest::newRow("number and name alike")
        << QByteArray("<Level_Number>4</Level_Number><Level_Type>3</Level_Type><Theme_Type>kTT_Prehistoric</Theme_Type>"
                      "<Preview_Type>3x</Preview_Type><BonusTime>0</BonusTime><LevelSection>kLS_Saved</LevelSection>")
        << le32(4) + le32(3) + le32(3) + le32(3) + le32(0) + le32(4);
    // Each field takes the whole 32-bit range, written in decimal, as a negative number or in hex.
    QTest::newRow("every 32-bit value comes back")
        << QByteArray("<Level_Number>4294967295</Level_Number><Level_Type>2147483648</Level_Type>"
                      "<Theme_Type>-1</Theme_Type><Preview_Type>0x80000001</Preview_Type>"
                      "<BonusTime>-2147483648</BonusTime><LevelSection>0xFFFFFFFF</LevelSection>")
        << le32(0xFFFFFFFF) + le32(0x80000000) + le32(0xFFFFFFFF) + le32(0x80000001) + le32(0x80000000)
            + le32(0xFFFFFFFF);
    // -1 and 4294967295 give the same word, and junk gives 0.
    QTest::newRow("unsigned and signed forms agree")
        << QByteArray("<Level_Number>-1</Level_Number><Level_Type>4294967295</Level_Type>"
                      "<Theme_Type>0x10</Theme_Type><Preview_Type>junk</Preview_Type>"
                      "<BonusTime>0x80000000</BonusTime><LevelSection>-2147483648</LevelSection>")
        << le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(16) + le32(0) + le32(0x80000000) + le32(0x80000000);
}

void TestImporter::levelDetails()
{
    QFETCH(QByteArray, children);
    QFETCH(QByteArray, numbers);
    ImportRunner runner;
    const QByteArray object = "<WXFE_LevelDetails id=\"lvl\"><Frontend_Name>A</Frontend_Name><Objectives>B</Objectives>"
                              "<Lock>A</Lock>"
        + children + "</WXFE_LevelDetails>";
    const Import r = runner.run(doc(type("WXFE_LevelDetails"), object));
    QVERIFY(r.ok);
    // Six string indexes come first, with A as string 1 and B as string 2; the expected payload
    // then places one more index after the first two numbers.
    const QByteArray strings = varint(1) + varint(0) + varint(0) + varint(0) + varint(0) + varint(2);
    QCOMPARE(payload(r, 1), strings + numbers.mid(0, 8) + varint(1) + numbers.mid(8));
    QVERIFY(r.log.isEmpty());
}

void TestImporter::schemaKinds()
{
    ImportRunner runner;
    // Values wider than their field keep their low bits: U8 513 becomes 1, U16 65537 becomes 1, I8
    // -1 becomes FF; B reads yes as 1.
    const QByteArray object
        = "<TKinds id=\"k\" idx=\"1\" zver=\"1\">"
          "<S>text</S><U>0x10</U><I>-3</I><F>0,25</F><B>yes</B><U8>513</U8><U16>65537</U16><I8>-1</I8><I16>-2</I16>"
          "<V2 x=\"1\" y=\"2\"/><V3 x=\"1,5\" y=\"2.5\" z=\"0\"/><V4 x=\"1\" y=\"2\" z=\"3\" w=\"4\"/>"
          "<C r=\"1\" g=\"2\" b=\"3\"/><M34>1 2,5 3 4 5</M34><M4></M4>"
          "<Ref href=\"other\"/><Plain>7</Plain><CullMode>kCullModeBack</CullMode>"
          "<Refs href=\"k\"/><Refs href=\"nowhere\"/><Refs href=\"other\"/>"
          "<Packed>ab</Packed><Packed></Packed><Strs>text</Strs><Strs>new</Strs>"
          "<MinFilter>kFilterModeLinear</MinFilter><MinFilter>1</MinFilter>"
          "<Later>5</Later><Old>6</Old><Box>1</Box><Pairs/></TKinds>"
          "<TKinds id=\"other\" idx=\"2\" zver=\"1\"><U>1</U></TKinds>";
    const Import r = runner.run(doc(type("TKinds"), object), runner.kindsSchemaPath());
    QVERIFY(r.ok);
    // The colour without a gives FF for alpha, M34 writes its five numbers and the empty M4
    // nothing. Ref other is 2, Plain 7, CullMode 2; Refs writes count 3 and then 1, 0 for nowhere,
    // 2. Packed writes length and bytes per string, Strs writes string indexes 1 and 2, and the
    // version-excluded, box and map fields write nothing.
    const QByteArray expected = varint(1) + le32(16) + le32(quint32(-3)) + leFloat(0.25f) + "\x01" + "\x01" + le16(1)
        + "\xFF" + le16(quint16(-2)) + leFloat(1) + leFloat(2) + leFloat(1.5f) + leFloat(2.5f) + leFloat(0) + leFloat(1)
        + leFloat(2) + leFloat(3) + leFloat(4) + QByteArray("\x01\x02\x03\xFF", 4) + leFloat(1) + leFloat(2.5f)
        + leFloat(3) + leFloat(4) + leFloat(5) + varint(2) + varint(7) + varint(2) + varint(3) + varint(1) + varint(0)
        + varint(2) + varint(2) + varint(2) + "ab" + varint(0) + varint(2) + varint(1) + varint(2) + varint(2)
        + varint(2) + varint(1);
    QCOMPARE(payload(r, 1), expected);
    // A missing field writes nothing, so the next present field follows directly.
    QCOMPARE(payload(r, 2), le32(1) + varint(0) + varint(0) + varint(0) + varint(0));
    // Only texts from string fields enter the table, and text is reused instead of added twice.
    QCOMPARE(r.file.strings, (std::vector<std::string> { "", "text", "new" }));
    QVERIFY(r.log.isEmpty());
}

void TestImporter::schemaEnumsAndFloats_data()
{
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("enum number") << QByteArray("<CullMode>3</CullMode>") << varint(3);
    QTest::newRow("enum name") << QByteArray("<CullMode>kCullModeForceFront</CullMode>") << varint(3);
    // Leading digits are read, so 3x gives 3.
    QTest::newRow("enum 3x") << QByteArray("<CullMode>3x</CullMode>") << varint(3);
    // -1 becomes 0xFFFFFFFF, which takes five varint bytes.
    QTest::newRow("enum -1") << QByteArray("<CullMode>-1</CullMode>") << QByteArray("\xFF\xFF\xFF\xFF\x0F");
    // A name from another enum's table is not found and gives 0.
    QTest::newRow("enum name of another table") << QByteArray("<CullMode>kFilterModeLinear</CullMode>") << varint(0);
    // An enum without a table takes unsigned numbers up to 4294967295.
    QTest::newRow("tableless enum unsigned")
        << QByteArray("<Plain>4294967295</Plain>") << QByteArray("\xFF\xFF\xFF\xFF\x0F");
    QTest::newRow("tableless enum hex") << QByteArray("<Plain>0x81</Plain>") << varint(0x81);
    QTest::newRow("tableless enum empty") << QByteArray("<Plain/>") << varint(0);
    // xh wins over x, giving the 1.0 expected; an empty yh is ignored, so y is read and gives
    // -0.5.
    QTest::newRow("float raw bits win") << QByteArray("<V2 x=\"7\" xh=\"1065353216\" y=\"-0,5\" yh=\"\"/>")
                                        << leFloat(1.0f) + leFloat(-0.5f);
    QTest::newRow("float exponent") << QByteArray("<F>1,5E-5</F>") << leFloat(1.5e-5f);
    // Text that is no number gives 0.
    QTest::newRow("float junk") << QByteArray("<F>abc</F>") << leFloat(0);
    // Numbers past the twelfth are ignored.
    QTest::newRow("matrix of twelve and more") << QByteArray("<M34>1 2 3 4 5 6 7 8 9 10 11 12 13</M34>") << [] {
        QByteArray b;
        for (int i = 1; i <= 12; ++i)
            b += leFloat(float(i));
        return b;
    }();
    // Reading stops at the first token that is not a number, so only 1.5 is written.
    QTest::newRow("matrix stops at junk") << QByteArray("<M4>1,5 x 3</M4>") << leFloat(1.5f);
    QTest::newRow("colour a given") << QByteArray("<C r=\"1\" a=\"7\"/>") << QByteArray("\x01\x00\x00\x07", 4);
    // An empty a still gives FF, like a missing one, while missing r, g and b give 0.
    QTest::newRow("colour empty a") << QByteArray("<C a=\"\"/>") << QByteArray("\x00\x00\x00\xFF", 4);
}

void TestImporter::schemaEnumsAndFloats()
{
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, bytes);
    ImportRunner runner;
    const Import r
        = runner.run(doc(type("TKinds"), "<TKinds zver=\"1\">" + element + "</TKinds>"), runner.kindsSchemaPath());
    QVERIFY(r.ok);
    // The four collections always write their count.
    QCOMPARE(payload(r, 1), bytes + QByteArray(4, '\0'));
}

void TestImporter::packedAndVersioned()
{
    ImportRunner runner;
    const QByteArray children
        = "<Type>kAttachmentGloves</Type><State>2</State><DescriptionName>d</DescriptionName>"
          "<Value>5</Value><UnlockRequirements>one</UnlockRequirements>"
          "<UnlockRequirements>two</UnlockRequirements><UnlockRequirementsMet>1</UnlockRequirementsMet>"
          "<DLCPack>6</DLCPack><UnlockedAttachments>hat</UnlockedAttachments>";
    const QByteArray objects = "<WXFE_UnlockableItem id=\"v3\" idx=\"1\">" + children + "</WXFE_UnlockableItem>"
        + "<WXFE_UnlockableItem id=\"v1\" idx=\"2\" zver=\"1\">" + children + "</WXFE_UnlockableItem>";
    const Import r = runner.run(doc(type("WXFE_UnlockableItem"), objects));
    QVERIFY(r.ok);
    // Without a zver attribute the container takes version 3.
    QCOMPARE(r.file.containers[1].zver, 3);
    // Type is 1, State 2, d is string 1, Value 5; the packed collection writes count 2 and then
    // each string as length and bytes, followed by the Met byte.
    const QByteArray common
        = varint(1) + varint(2) + varint(1) + le32(5) + varint(2) + varint(3) + "one" + varint(3) + "two" + "\x01";
    // Version 3 goes on with DLCPack and the packed UnlockedAttachments, while version 1 stops
    // after UnlockRequirementsMet.
    QCOMPARE(payload(r, 1), common + le32(6) + varint(1) + varint(3) + "hat");
    QCOMPARE(payload(r, 2), common);
}

void TestImporter::packFlagOnNumbers()
{
    // Only strings are stored packed; the flag on any other element kind changes nothing.
    ImportRunner runner;
    const Import r = runner.run(doc(type("TPackedNums"), "<TPackedNums><Nums>513</Nums><Nums>3</Nums></TPackedNums>"),
        runner.kindsSchemaPath());
    QVERIFY(r.ok);
    // Count 2, then two plain 16-bit values with no length prefix.
    QCOMPARE(payload(r, 1), varint(2) + le16(513) + le16(3));
}

void TestImporter::attachmentSet()
{
    ImportRunner runner;
    const QByteArray objects
        = "<WXFE_WormAttachments id=\"set\" idx=\"1\"><MeshID>m</MeshID><FrontEndMeshID>m</FrontEndMeshID>"
          "<MeshTextNameID></MeshTextNameID><Glasses>true</Glasses><Tash>false</Tash>"
          "<Type>kAttachmentMustache</Type><Offsets href=\"set-1\"/><Offsets/><Offsets href=\"set-2\"/>"
          "<FrontEndOffsets href=\"set-2\"/><Lock>l</Lock><Eyebrow>true</Eyebrow></WXFE_WormAttachments>"
          "<WXFE_AttachmentOffsets id=\"set-1\" idx=\"2\"><PositionOffset x=\"1\" y=\"2\" z=\"3\"/>"
          "<OrientationOffset x=\"0\" y=\"0\" z=\"0\"/><ScaleOffset x=\"1\" y=\"1\" z=\"1\"/></WXFE_AttachmentOffsets>"
          "<WXFE_AttachmentOffsets id=\"set-2\" idx=\"3\"/>";
    const Import r = runner.run(doc(types({ "WXFE_WormAttachments", "WXFE_AttachmentOffsets" }), objects));
    // Offsets writes count 3 with references 2, 0 for the missing href, and 3; FrontEndOffsets
    // set-2 gives 3, and Lock l becomes string 2.
    QVERIFY(r.ok);
    // Type as one byte and three zero bytes, the layout the attachment-set reader takes.
    QCOMPARE(payload(r, 1),
        varint(1) + varint(1) + varint(0) + "\x01" + QByteArray(1, '\0') + QByteArray("\x03\x00\x00\x00", 4) + varint(3)
            + varint(2) + varint(0) + varint(3) + varint(3) + varint(2) + "\x01");
    // Position 1 2 3, a zero orientation and scale 1 1 1 as nine floats.
    QCOMPARE(payload(r, 2),
        leFloat(1) + leFloat(2) + leFloat(3) + QByteArray(12, '\0') + leFloat(1) + leFloat(1) + leFloat(1));
    // The offsets object without children has an empty payload.
    QCOMPARE(payload(r, 3), QByteArray());
}

void TestImporter::schemaMissing()
{
    ImportRunner runner;
    const QByteArray objects = "<Unlisted id=\"u\"><RawData>AQ==</RawData></Unlisted><Unlisted id=\"v\"/>"
                               "<XIntResourceDetails id=\"n\"><Value>2</Value></XIntResourceDetails>"
                               "<WXFE_LevelDetails id=\"l\"/>";
    const QByteArray xml = doc(types({ "Unlisted", "XIntResourceDetails", "WXFE_LevelDetails" }), objects);
    Import r = runner.run(xml);
    QVERIFY(r.ok);
    // Unlisted is warned about once, although two objects have that type.
    QCOMPARE(r.log, QStringList { "WARN: тип не найден в схеме: Unlisted" });
    QCOMPARE(payload(r, 1), QByteArray("\x01"));
    // Without RawData and without a schema entry, the payload stays empty.
    QCOMPARE(payload(r, 2), QByteArray());

    // Without a schema the dedicated encoders still work; schema types stay empty, silently.
    r = runner.run(xml, (runner.dir.path() + "/no-such-schema.xml").toStdString());
    // A missing schema file still imports and logs one warning.
    QVERIFY(r.ok);
    QCOMPARE(
        r.log, QStringList { "WARN: схема не загружена, нестандартные изменённые контейнеры не будут пересобраны." });
    QCOMPARE(payload(r, 2), QByteArray());
    // XIntResourceDetails is rebuilt by its own encoder, with Value 2.
    QCOMPARE(payload(r, 3), le32(2) + varint(1) + le32(0));
    // Level details: six string indexes, six four-byte numbers and one more varint, 31 bytes.
    QCOMPARE(payload(r, 4).size(), 6 + 4 * 6 + 1);
    // With no schema there is no NoCntr or Xver to apply, so the container gets a header and zver
    // 0.
    QVERIFY(r.file.containers[4].hasCtnr);
    QCOMPARE(r.file.containers[4].zver, 0);
}

void TestImporter::enumText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<uint>("value");

    QTest::newRow("name") << "BlendType" << QByteArray("kOglBlendAdd") << false << 4u;
    QTest::newRow("name is case-sensitive") << "BlendType" << QByteArray("koglblendadd") << false << 0u;
    QTest::newRow("number in a table") << "BlendType" << QByteArray("9") << false << 9u;
    // Numbers are read with base 0, so a leading 0 means octal.
    QTest::newRow("octal through base 0") << "BlendType" << QByteArray("010") << false << 8u;
    QTest::newRow("negative") << "BlendType" << QByteArray("-1") << false << 0xFFFFFFFFu;
    QTest::newRow("null text") << "BlendType" << QByteArray() << true << 0u;
    QTest::newRow("no table, unsigned") << "Colour" << QByteArray("4294967295") << false << 0xFFFFFFFFu;
    // Without a table a name is not looked up and reads as 0.
    QTest::newRow("no table, name is not looked up") << "Colour" << QByteArray("kOglBlendAdd") << false << 0u;
    QTest::newRow("no table, null") << "Colour" << QByteArray() << true << 0u;
    // The table depends on the exact field name: Type selects the attachment table, while type
    // selects none.
    QTest::newRow("lower-case field name has no table") << "type" << QByteArray("kAttachmentGloves") << false << 0u;
    QTest::newRow("Type selects the attachment table") << "Type" << QByteArray("kAttachmentGloves") << false << 1u;
}

void TestImporter::enumText()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, text);
    QFETCH(bool, isNull);
    QFETCH(uint, value);
    XomFieldDesc desc;
    desc.name = field.toStdString();
    desc.kind = XomFieldKind::Enum;
    const std::string t = text.toStdString();
    QCOMPARE(enumValueFromText(desc, isNull ? nullptr : t.c_str()), uint32_t(value));

    // parseIntOrEnumName reads a plain decimal number directly.
    QCOMPARE(parseIntOrEnumName(levelSectionEnumTable(), "2"), 2u);
    QCOMPARE(parseIntOrEnumName(levelSectionEnumTable(), "kLS_Saved"), 4u);
    QCOMPARE(parseIntOrEnumName(levelSectionEnumTable(), "0x3"), 3u); // not base 10: by name, then base 0
    QCOMPARE(parseIntOrEnumName(levelSectionEnumTable(), ""), 0u);
    // Null and empty text both give 0 instead of failing.
    QCOMPARE(parseIntOrEnumName(levelSectionEnumTable(), nullptr), 0u);
    QCOMPARE(enumNameToValue(levelSectionEnumTable(), nullptr), 0u);
}

void TestImporter::rootCount_data()
{
    QTest::addColumn<QByteArray>("objects");
    QTest::addColumn<int>("rootCount");

    // The rule counts objects of root types: the bank and both details give 3.
    QTest::newRow("bank and two details")
        << QByteArray("<XDataBank><RawData>AA==</RawData></XDataBank>"
                      "<XIntResourceDetails><RawData>AA==</RawData></XIntResourceDetails>"
                      "<XIntResourceDetails><RawData>AA==</RawData></XIntResourceDetails>")
        << 3;
    // Other is no root type, so RootCount keeps the archive's -5.
    QTest::newRow("no root types keep RootCount") << QByteArray("<Other><RawData>AA==</RawData></Other>") << -5;
    QTest::newRow("nothing at all keeps RootCount") << QByteArray() << -5;
}

void TestImporter::rootCount()
{
    QFETCH(QByteArray, objects);
    QFETCH(int, rootCount);
    ImportRunner runner;
    const Import r
        = runner.run(doc(types({ "XDataBank", "XIntResourceDetails", "Other" }), objects, "RootCount=\"-5\""));
    QVERIFY(r.ok);
    QCOMPARE(r.file.rootCount, rootCount);
}

// Which types the rule counts, one type at a time, so one type's role cannot hide behind another's.
void TestImporter::rootCountPerType_data()
{
    QTest::addColumn<QByteArray>("typeName");
    QTest::addColumn<int>("rootCount");

    // Each of these types counts, so two objects give RootCount 2.
    for (const char *counted : { "XDataBank", "XContainerResourceDetails", "XStringResourceDetails",
             "XIntResourceDetails", "XUintResourceDetails", "XFloatResourceDetails", "XVectorResourceDetails",
             "XColorResourceDetails", "XStringTableResourceDetails" })
        QTest::newRow(counted) << QByteArray(counted) << 2;
    // These types do not count, so the archive's -5 stays.
    for (const char *kept :
        { "WXFE_AttachmentOffsets", "WXFE_WormAttachments", "WXFE_LevelDetails", "XResourceDetails", "Other" })
        QTest::newRow(kept) << QByteArray(kept) << -5;
}

void TestImporter::rootCountPerType()
{
    QFETCH(QByteArray, typeName);
    QFETCH(int, rootCount);
    const QByteArray object = "<" + typeName + "><RawData>AA==</RawData></" + typeName + ">";
    ImportRunner runner;
    // Two objects of the single type, so a counted type gives 2 and not 1.
    const Import r = runner.run(doc(types({ typeName }), object + object, "RootCount=\"-5\""));
    QVERIFY(r.ok);
    QCOMPARE(r.file.rootCount, rootCount);
}

void TestImporter::unstableBoundaries()
{
    ImportRunner runner;
    // 1380865091 is the word whose little-endian bytes spell "CTNR".
    const QByteArray objects = "<Other id=\"first\" ctnr=\"0\"><RawData>AQ==</RawData></Other>"
                               "<Other id=\"bare\" ctnr=\"0\"><RawData>Ag==</RawData></Other>"
                               "<XUintResourceDetails id=\"s\"><Value>1380865091</Value></XUintResourceDetails>"
                               "<XUintResourceDetails id=\"t\"><Value>1</Value></XUintResourceDetails>";
    const Import r = runner.run(doc(types({ "Other", "XUintResourceDetails" }), objects));
    QVERIFY(r.ok);
    // first, the first container, raises nothing. bare, headerless and not first, would merge into
    // its predecessor; s would be split at its value. t raises nothing.
    QCOMPARE(r.log,
        (QStringList { "WARN: контейнер bare без заголовка CTNR (ctnr=\"0\") не первый в файле: при повторном "
                       "чтении его байты станут частью предыдущего контейнера",
            "WARN: данные контейнера s содержат байты \"CTNR\": при повторном чтении контейнер "
            "будет разрезан на этом месте" }));
}

void TestImporter::unstableFirstAndTail_data()
{
    QTest::addColumn<QByteArray>("objects");
    QTest::addColumn<QByteArray>("tail"); // Base64 of RawCtnrTable, empty for none
    QTest::addColumn<QStringList>("log");
    const QString shortFirst = "WARN: контейнер a без заголовка CTNR (ctnr=\"0\") короче 4 байт, и за ним нет "
                               "данных: файл не будет прочитан повторно";
    const QString emptyFirst = "WARN: контейнер a без заголовка CTNR (ctnr=\"0\") пуст, а за ним идёт \"CTNR\": "
                               "при повторном чтении этот заголовок будет принят за его собственный";
    const QString tailAbsorbed = "WARN: RawCtnrTable не начинается с \"CTNR\": при повторном чтении эти байты "
                                 "станут частью последнего контейнера";
    const QByteArray shortA = "<Other id=\"a\" ctnr=\"0\"><RawData>AQI=</RawData></Other>"; // two bytes
    const QByteArray emptyA = "<Other id=\"a\" ctnr=\"0\"><RawData></RawData></Other>";
    const QByteArray longA = "<Other id=\"a\" ctnr=\"0\"><RawData>AQIDBA==</RawData></Other>"; // four bytes
    const QByteArray b = "<Other id=\"b\"><RawData>AQ==</RawData></Other>";
    QTest::newRow("short first alone") << shortA << QByteArray() << QStringList { shortFirst };
    // The tail adds bytes after the short first container, and no warning is given.
    QTest::newRow("short first, a tail makes four") << shortA << QByteArray("Q1ROUg==") << QStringList();
    QTest::newRow("four bytes alone") << longA << QByteArray() << QStringList();
    QTest::newRow("empty first before CTNR objects") << emptyA + b << QByteArray() << QStringList { emptyFirst };
    // A short first container followed by objects with headers loads back fine.
    QTest::newRow("short first before CTNR objects") << shortA + b << QByteArray() << QStringList();
    // A tail that does not start with CTNR joins the last payload on reload.
    QTest::newRow("tail without CTNR") << b << QByteArray("eHl6") << QStringList { tailAbsorbed };
    QTest::newRow("tail with CTNR") << b << QByteArray("Q1ROUnh5eg==") << QStringList();
}

// Files that load differently than the document says: the first headerless container cannot be
// read back, or the tail joins the last payload.
void TestImporter::unstableFirstAndTail()
{
    QFETCH(QByteArray, objects);
    QFETCH(QByteArray, tail);
    QFETCH(QStringList, log);
    ImportRunner runner;
    // An empty tail column means the document carries no RawCtnrTable.
    const QByteArray raw = tail.isEmpty() ? QByteArray() : "<RawCtnrTable>" + tail + "</RawCtnrTable>\n";
    const Import r = runner.run(doc(types({ "Other" }), objects, "RootCount=\"0\"", raw));
    QVERIFY(r.ok);
    QCOMPARE(r.log, log);
    // What the warnings promise: without one the saved file loads back with the same containers.
    XomFile copy = r.file;
    // Saves a copy so r.file remains the reference for the reload.
    std::vector<uint8_t> bytes;
    QVERIFY(copy.buildBytes(bytes));
    XomFile reloaded;
    // Compares the container count and the tail, where the warned failures show up.
    const bool same = reloaded.loadFromBytes(bytes) && reloaded.containers.size() == r.file.containers.size()
        && reloaded.tail == r.file.tail;
    // The warning must appear exactly when the reload differs, no more and no less.
    QCOMPARE(same, log.isEmpty());
}

QTEST_GUILESS_MAIN(TestImporter)
#include "tst_importer.moc"
