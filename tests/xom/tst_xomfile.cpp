/*
 * Tests XomFile: loading from bytes and from disk, the model it builds, building and saving bytes,
 * error texts, progress and cancelling, and reading large files in chunks or ahead through
 * ImageReader. Input files come from XomBuilder, either the fixed wellFormed file or randomFile
 * for a seed. Most checks load and then save or build, and compare the result with the builder's
 * exact bytes. A loaded model holds one container entry more than the builder added, so builder
 * container i is model container i + 1. Saves are also checked for what they leave on disk when
 * they fail or are cancelled, and for the permissions they keep.
 */
#include "fifowithoutwriter.h"
#include "filesizelimit.h"
#include "xombuilder.h"

#include "exporter.h"
#include "filebytes.h"
#include "imagereader.h"
#include "importer.h"
#include "varint.h"
#include "xmltext.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <pugixml.hpp>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

std::vector<uint8_t> toVec(const QByteArray &b)
{
    return std::vector<uint8_t>(b.begin(), b.end());
}

QByteArray toBytes(const std::vector<uint8_t> &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// Payloads and the tail are views into the store; this copies one out for comparison.
QByteArray toBytes(ByteView v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()));
}

// Random types, containers (the first possibly without a header, some empty) and a tail that a
// reader keeps apart from the last payload.
XomBuilder randomFile(quint32 seed)
{
    // Everything below comes from this one generator, so a seed fixes the whole file.
    std::mt19937 rng(seed);
    XomBuilder b;
    b.strings = { "", "a", "bc" };
    const int types = 1 + int(rng() % 5);
    int containers = 0;
    for (int t = 0; t < types; ++t) {
        // Zero to five containers per type, so some types have none and a file may have no
        // containers at all.
        const int count = int(rng() % 6);
        b.addType("T" + QByteArray::number(t), count);
        containers += count;
    }
    for (int i = 0; i < containers; ++i) {
        QByteArray payload(int(rng() % 40), '\0');
        // About one byte in eight is forced to 'C', which makes near-misses of the CTNR tag
        // common.
        for (char &c : payload)
            c = char(rng() % 8 == 0 ? 'C' : rng());
        // Each CTNR that appears by chance is broken by lowering its first letter, so the reader
        // never splits a payload there; the search restarts at the changed byte, which no longer
        // matches.
        for (qsizetype at = payload.indexOf("CTNR"); at >= 0; at = payload.indexOf("CTNR", at))
            payload[at] = 'c';
        // Only the first container may lack a header, and only when its payload has at least four
        // bytes and a coin flip says so.
        const bool header = i != 0 || payload.size() < 4 || rng() % 2;
        // One draw after the other: an argument list leaves their order to the compiler.
        const quint16 xid = quint16(rng());
        const quint8 zver = quint8(rng());
        b.addContainer(payload, header, zver, xid);
    }
    // Half the files get a tail that starts with CTNR and ends with the seed.
    if (rng() % 2)
        b.tail = "CTNR" + QByteArray::number(seed);
    return b;
}

// Two types, three containers (one without CTNR), a string table and a tail.
XomBuilder wellFormed()
{
    XomBuilder b;
    b.rootCount = 1;
    b.headerGap1 = QByteArray("0123456789abcdef");
    b.strings = { "", "Alpha", "Beta" };
    // The third argument is the type's version, which loadedModel reads back as 2.
    b.addType("XDataBank", 1, 2);
    b.addType("XIntResourceDetails", 2);
    // Only a container whose predecessor's payload ended at "CTNR" or the first one can lack the header.
    b.addContainer(le32(6) + varint(2), false);
    // 1 and 0x1234 are the header's zver and xid.
    b.addContainer(QByteArray("\x01\x02\x03", 3), true, 1, 0x1234);
    b.addContainer(le32(5) + varint(1), true);
    b.tail = "CTNR-tail"; // a CTNR no type count accounts for starts the trailing bytes
    return b;
}

} // namespace

class TestXomFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void loadedModel();
    void payloadsReferIntoStore_data();
    void payloadsReferIntoStore();
    void handedImageIsTheStore();
    void loadErrors_data();
    void loadErrors();
    void maxCountAboveSum();
    void maxCountBound();
    void payloadEnds_data();
    void payloadEnds();
    void dataBankIndex_data();
    void dataBankIndex();
    void progressStops();
    void rebuiltBlocks();
    void fileRoutines();
    void unreadableSizes();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void saveReplacesKeepingPermissions();
    void onlyRegularFilesLoad_data();
    void onlyRegularFilesLoad();
    void varints();
    void chunkBorders_data();
    void chunkBorders();
    void readAheadEndsWithTheParse_data();
    void readAheadEndsWithTheParse();
    void saveWritesChangedHeaders();
    void saveWritesLongRunsInOrder();
    void shortReadFails_data();
    void shortReadFails();
};

void TestXomFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("well-formed") << wellFormed().build();

    XomBuilder empty = wellFormed();
    // The middle container keeps its header but has no payload, so two headers stand side by side.
    empty.containers[1].payload.clear();
    QTest::newRow("empty payload between CTNR headers") << empty.build();

    XomBuilder cut = wellFormed();
    // The type counts and containers drop by one, and the bytes appended to the middle payload
    // stand in the file where the removed container was.
    cut.types[1].count = 1;
    cut.containers.removeLast();
    cut.containers[1].payload += "CTNRxyzw"; // read back as the next container
    QTest::newRow("payload cut at embedded CTNR") << cut.build();

    XomBuilder counts = wellFormed();
    counts.addType("Nothing", 0);
    // A count below zero must round-trip as well.
    counts.addType("Negative", -3);
    QTest::newRow("counts of 0 and below") << counts.build();

    XomBuilder strs = wellFormed();
    // The offsets repeat, are out of order and one points past the string data; saving must write
    // them back unchanged.
    strs.offsets = QList<quint32> { 6, 0, 6, 1, 100 };
    QTest::newRow("repeated and unordered offsets") << strs.build();

    // A builder with no types gives a file whose bytes after the string table are all tail.
    XomBuilder noCount;
    noCount.strings = { "x" };
    noCount.tail = "everything is tail";
    QTest::newRow("no containers") << noCount.build();
}

void TestXomFile::roundTrip()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const std::string in = (dir.path() + "/in.xom").toStdString();
    const std::string out = (dir.path() + "/out.xom").toStdString();
    QVERIFY(writeFileBytes(in, toVec(file)));
    XomFile xf;
    // lastError gives the reason when load or save fails.
    QVERIFY2(xf.load(in), xf.lastError().c_str());
    QVERIFY2(xf.save(out), xf.lastError().c_str());
    std::vector<uint8_t> back;
    QVERIFY(readFileBytes(out, back));
    // A load followed by a save must give back every byte, including unusual counts, offsets and
    // tails.
    QCOMPARE(toBytes(back), file);
}

void TestXomFile::loadedModel()
{
    XomBuilder b = wellFormed();
    // With this data, offset 0 reads up to the NUL, 1 starts one byte later, 100 lies past the
    // data and gives an empty string, and 7 reaches the end without a NUL, which gives the four
    // strings below.
    b.offsets = QList<quint32> { 0, 1, 100, 7 };
    b.stringData = QByteArray("xAlpha\0Beta", 11); // last string runs to the end without NUL
    XomFile xf;
    QVERIFY(xf.loadFromBytes(b.bytes()));
    QCOMPARE(xf.version, 0x02000000u);
    QCOMPARE(xf.rootCount, 1);
    QCOMPARE(xf.types.size(), size_t(2));
    QCOMPARE(QByteArray(xf.types[0].name), QByteArray("XDataBank"));
    QCOMPARE(xf.types[0].version, 2u);
    QCOMPARE(xf.strings, (std::vector<std::string> { "xAlpha", "Alpha", "", "Beta" }));
    // Four entries: wellFormed's three containers plus the leading entry at index 0.
    QCOMPARE(xf.containers.size(), size_t(4));
    QCOMPARE(xf.containers[0].index, 0u);
    // The leading entry reports no CTNR header.
    QVERIFY(!xf.containers[0].hasCtnr);
    QCOMPARE(xf.containers[2].zver, 1);
    QCOMPARE(xf.containers[2].xid, 0x1234);
    QCOMPARE(toBytes(xf.payload(xf.containers[2])), QByteArray("\x01\x02\x03", 3));
    // Containers go to types in file order by count: XDataBank's count of 1 takes model container
    // 1, and XIntResourceDetails' count of 2 takes containers 2 and 3.
    QCOMPARE(xf.containers[2].typeIndex, 1);
    QCOMPARE(xf.containers[1].index, 1u);
    QCOMPARE(xf.containers[1].typeIndex, 0);
    QVERIFY(!xf.containers[1].hasCtnr);
    QCOMPARE(xf.containers[1].zver, 0);
    QCOMPARE(toBytes(xf.payload(xf.containers[1])), le32(6) + varint(2));
    QCOMPARE(xf.containers[3].typeIndex, 1);
    // The data bank index is its type's position counted from 1.
    QCOMPARE(xf.dataBankIndex, 1);
    // The tail starts at the CTNR that no type count accounts for.
    QCOMPARE(toBytes(xf.tail), QByteArray("CTNR-tail"));
}

void TestXomFile::payloadsReferIntoStore_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 40; ++seed)
        QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
}

// A loaded file is its own image: every payload is a run of it, and saving and exporting give
// back exactly the payloads the file was built from.
void TestXomFile::payloadsReferIntoStore()
{
    QFETCH(quint32, seed);
    const XomBuilder b = randomFile(seed);
    const std::vector<uint8_t> image = b.bytes();
    XomFile xf;
    QVERIFY2(xf.loadFromBytes(image), xf.lastError().c_str());
    // The store holds exactly the image's bytes.
    QVERIFY(std::equal(xf.store.begin(), xf.store.end(), image.begin(), image.end()));
    QCOMPARE(xf.containers.size(), size_t(b.containers.size()) + 1);
    for (int i = 0; i < b.containers.size(); ++i) {
        const ByteView bytes = xf.payload(xf.containers[size_t(i) + 1]);
        QCOMPARE(toBytes(bytes), b.containers[i].payload);
        // Only non-empty views are checked for position, since an empty view need not point
        // anywhere.
        if (!bytes.empty()) {
            QVERIFY(bytes.begin() >= xf.store.data());
            QVERIFY(bytes.end() <= xf.store.data() + xf.store.size());
        }
    }

    std::vector<uint8_t> saved;
    QVERIFY(xf.buildBytes(saved));
    // Building the unchanged model must reproduce the image byte for byte.
    QVERIFY(saved == image);

    XomSchema schema;
    // The schema is read from the Qt resource built into the test.
    QVERIFY(schema.load(":/XOMSCHM.dat"));
    std::string xml;
    QVERIFY(exportXmlToString(xf, schema, xml));
    pugi::xml_document doc;
    QVERIFY(doc.load_buffer(xml.data(), xml.size()));
    int objects = 0;
    for (pugi::xml_node o : doc.child("xomArchive").child("xomObjects").children()) {
        const int idx = o.attribute("idx").as_int();
        // Exported idx counts from 1 over the builder's containers, so idx - 1 selects the builder
        // container.
        QVERIFY(idx >= 1 && idx <= b.containers.size());
        // RawData holds the payload in base64, and decoding it must give the builder's bytes.
        QCOMPARE(toBytes(base64Decode(o.child("RawData").text().get())), b.containers[idx - 1].payload);
        ++objects;
    }
    QCOMPARE(objects, b.containers.size());
}

// An image handed over is parsed where it lies: no second copy of a large file, and the store still grows for a
// payload set later.
void TestXomFile::handedImageIsTheStore()
{
    const XomBuilder b = wellFormed();
    std::vector<uint8_t> image = b.bytes();
    // The copy stays behind to check the store's bytes after the move.
    const std::vector<uint8_t> copy = image;
    const uint8_t *const at = image.data();
    XomFile xf;
    // The vector is moved in, and the pointer comparison below shows the store kept its buffer.
    QVERIFY2(xf.loadFromBytes(std::move(image)), xf.lastError().c_str());
    QCOMPARE(static_cast<const void *>(xf.store.data()), static_cast<const void *>(at));
    QCOMPARE(toBytes(xf.payload(xf.containers[2])), b.containers[1].payload);
    // The new payload goes at the end of the store: the store grows by its two bytes, while the
    // original bytes and the other payloads stay where they were.
    xf.setPayload(xf.containers[2], { 7, 8 });
    QCOMPARE(toBytes(xf.payload(xf.containers[2])), QByteArray("\x07\x08", 2));
    QCOMPARE(toBytes(xf.payload(xf.containers[3])), b.containers[2].payload);
    QCOMPARE(xf.store.size(), copy.size() + 2);
    QVERIFY(std::equal(copy.begin(), copy.end(), xf.store.begin()));
}

void TestXomFile::loadErrors_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");

    // One byte short of the 64-byte header.
    QTest::newRow("63 bytes") << QByteArray(63, 'M') << "file too small";
    // The right magic followed by zeros: the header fits, but the block after it is missing.
    QByteArray noTypes = "MOIK" + QByteArray(60, '\0');
    QTest::newRow("64 bytes, no types") << noTypes << "unexpected EOF in SCHM block";
    XomBuilder magic = wellFormed();
    magic.magic = "MOIQ";
    QTest::newRow("bad magic") << magic.build() << "not a XOM (bad magic)";
    XomBuilder many = wellFormed();
    many.numTypes = 10001;
    // 10000 is the largest number of types accepted, as the row below shows.
    QTest::newRow("NumTypes 10001") << many.build() << "bad NumTypes";
    many.numTypes = 0xFFFFFFFFu;
    QTest::newRow("NumTypes max") << many.build() << "bad NumTypes";
    many.numTypes = 10000;
    // The count is accepted, so the failure moves to the type table being too short.
    QTest::newRow("NumTypes 10000 accepted, table short") << many.build() << "unexpected EOF in Types";
    XomBuilder schm = wellFormed();
    // The block is 32 bytes: 16 bytes, then a wrong tag where SCHM should stand, then 12 more.
    schm.schmBlock = QByteArray(16, '\0') + "SCHX" + QByteArray(12, '\0');
    QTest::newRow("no SCHM") << schm.build() << "no SCHM marker";
    XomBuilder strs = wellFormed();
    strs.strsTag = "STRZ";
    QTest::newRow("no STRS") << strs.build() << "no STRS marker";
    // 64 header bytes, two 64-byte type entries and the 32-byte block, then only 6 bytes of the
    // STRS head.
    QByteArray shortStrs = wellFormed().build().left(64 + 128 + 32 + 6);
    QTest::newRow("STRS head cut") << shortStrs << "unexpected EOF in STRS";
    XomBuilder hugeN = wellFormed();
    hugeN.stringCount = 0xFFFFFFFFu;
    // The table size derived from this count must not wrap around in 32 bits; it must fail as EOF
    // instead.
    QTest::newRow("N wraps 32 bits") << hugeN.build() << "unexpected EOF in STRS";
    XomBuilder hugeD = wellFormed();
    // A string data size far beyond the file is EOF too, not a read out of bounds.
    hugeD.stringDataSize = 0xFFFFFFF0u;
    QTest::newRow("D past end") << hugeD.build() << "unexpected EOF in STRS";
    XomBuilder eof = wellFormed();
    eof.tail.clear();
    // The counts ask for six containers and MaxCount allows ten, but the file ends after three.
    eof.types[1].count = 5;
    eof.maxCount = 10;
    QTest::newRow("container missing") << eof.build() << "unexpected EOF";
    XomBuilder over = wellFormed();
    // MaxCount 2 is below the three containers present.
    over.maxCount = 2;
    QTest::newRow("more containers than MaxCount") << over.build() << "container overflow";
    XomBuilder header = wellFormed();
    header.containers.removeLast();
    // The tag and only one of the three header bytes that follow it.
    header.tail = "CTNR\x01";
    QTest::newRow("CTNR header cut") << header.build() << "unexpected EOF in CTNR header";
    XomBuilder maxc = wellFormed();
    // This MaxCount is larger than the bytes after the string table could hold; maxCountBound
    // finds the exact limit.
    maxc.maxCount = 0xFFFFFFFFu;
    QTest::newRow("MaxCount beyond what the file holds") << maxc.build() << "bad MaxCount";
}

void TestXomFile::loadErrors()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    XomFile xf;
    QVERIFY(!xf.loadFromBytes(toVec(file)));
    // The same bytes must fail with the same message whether loaded from memory or from disk.
    QCOMPARE(QString::fromStdString(xf.lastError()), error);

    QTemporaryDir dir;
    const std::string path = (dir.path() + "/f.xom").toStdString();
    QVERIFY(writeFileBytes(path, toVec(file)));
    QVERIFY(!xf.load(path));
    QCOMPARE(QString::fromStdString(xf.lastError()), error);
}

void TestXomFile::maxCountAboveSum()
{
    XomBuilder b = wellFormed();
    // The type counts sum to 2, but MaxCount 3 lets the tail's CTNR be read as a third container.
    b.types[1].count = 1;
    b.containers.removeLast();
    b.maxCount = 3;
    XomFile xf;
    QVERIFY(xf.loadFromBytes(b.bytes()));
    QCOMPARE(xf.containers.size(), size_t(4));
    QCOMPARE(xf.containers[3].index, 0u);
    QVERIFY(xf.containers[3].hasCtnr);
    std::vector<std::string> logged;
    QTemporaryDir dir;
    // The save stops on the mismatch, writes nothing, and passes the same text to the log
    // callback.
    QVERIFY(!xf.save((dir.path() + "/o.xom").toStdString(), {}, [&](const std::string &l) { logged.push_back(l); }));
    const std::string text = "Save: Types sizes sum (2) != Containers count (3)";
    QCOMPARE(xf.lastError(), text);
    QCOMPARE(logged, std::vector<std::string> { text });
    QVERIFY(!QFile::exists(dir.path() + "/o.xom"));

    XomFile missing;
    const std::string path = (dir.path() + "/nowhere/x.xom").toStdString();
    QVERIFY(!missing.load(path));
    // A path in a folder that does not exist fails as "cannot open" followed by the path.
    QCOMPARE(missing.lastError(), "cannot open " + path);
}

void TestXomFile::maxCountBound()
{
    // Every container takes at least four bytes: the bytes behind the string table back at most
    // a quarter of their number (rounded up) of entries, and not one more.
    XomBuilder b = wellFormed();
    XomBuilder head = b;
    head.containers.clear();
    head.tail.clear();
    // 36 bytes: the headerless first container (5), the second container with its 7-byte header
    // (10), the third (12) and the 9-byte tail.
    const int behind = b.build().size() - head.build().size();
    QCOMPARE(behind, 36);
    // (36 + 3) / 4 is 9, the most containers those bytes can hold.
    const quint32 backed = quint32(behind + 3) / 4;

    b.maxCount = backed;
    XomFile xf;
    QVERIFY2(xf.loadFromBytes(b.bytes()), xf.lastError().c_str());
    // Nine containers plus the leading entry.
    QCOMPARE(xf.containers.size(), size_t(backed) + 1);

    b.maxCount = backed + 1;
    // One more than the bytes can hold is rejected before any container is read.
    QVERIFY(!xf.loadFromBytes(b.bytes()));
    QCOMPARE(xf.lastError(), std::string("bad MaxCount"));
}

void TestXomFile::payloadEnds_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QByteArray>("lastPayload");
    QTest::addColumn<QByteArray>("readTail");

    // The last container's payload is five bytes; the rows add bytes after it.
    const QByteArray last = le32(5) + varint(1);
    // Only all four tag letters end a payload; the tail then starts at them, however few bytes
    // follow.
    QTest::newRow("CTNR in the last four bytes") << QByteArray("CTNR") << last << QByteArray("CTNR");
    // Three tag letters at the end, or a tag split by another byte, stay in the last payload, and
    // the tail is empty.
    QTest::newRow("CTN at the end stays payload") << QByteArray("CTN") << last + "CTN" << QByteArray();
    QTest::newRow("CTNR one byte before the end") << QByteArray("CTNRx") << last << QByteArray("CTNRx");
    QTest::newRow("CTNR split by a byte") << QByteArray("CTxNR") << last + "CTxNR" << QByteArray();
}

void TestXomFile::payloadEnds()
{
    QFETCH(QByteArray, tail);
    QFETCH(QByteArray, lastPayload);
    QFETCH(QByteArray, readTail);
    XomBuilder b = wellFormed();
    b.tail = tail;
    XomFile xf;
    QVERIFY2(xf.loadFromBytes(b.bytes()), xf.lastError().c_str());
    QCOMPARE(toBytes(xf.payload(xf.containers[3])), lastPayload);
    QCOMPARE(toBytes(xf.tail), readTail);
}

void TestXomFile::dataBankIndex_data()
{
    QTest::addColumn<QList<QByteArray>>("typeNames");
    QTest::addColumn<int>("index");

    // The index counts from 1; the name must match exactly in case and length, a second match is
    // ignored, and 0 means none matched.
    QTest::newRow("first type") << QList<QByteArray> { "XDataBank", "Other" } << 1;
    QTest::newRow("second type") << QList<QByteArray> { "Other", "XDataBank" } << 2;
    QTest::newRow("longer name is another type") << QList<QByteArray> { "XDataBankOld", "XDataBank" } << 2;
    QTest::newRow("shorter name is another type") << QList<QByteArray> { "XDataBan", "xdatabank" } << 0;
    QTest::newRow("the first of two") << QList<QByteArray> { "XDataBank", "XDataBank" } << 1;
}

void TestXomFile::dataBankIndex()
{
    QFETCH(QList<QByteArray>, typeNames);
    QFETCH(int, index);
    XomBuilder b;
    b.strings = { "" };
    for (const QByteArray &name : typeNames) {
        b.addType(name, 1);
        b.addContainer("x");
    }
    XomFile xf;
    QVERIFY2(xf.loadFromBytes(b.bytes()), xf.lastError().c_str());
    QCOMPARE(xf.dataBankIndex, index);
}

void TestXomFile::progressStops()
{
    QTemporaryDir dir;
    const std::string in = (dir.path() + "/in.xom").toStdString();
    XomBuilder bad = wellFormed();
    bad.magic = "XXXX";
    QVERIFY(writeFileBytes(in, bad.bytes()));
    XomFile xf;
    // The callback stops the load at its first report, before the magic is checked, so no error
    // text is set.
    QVERIFY(!xf.load(in, [](int, const char *) { return false; }));
    QCOMPARE(xf.lastError(), std::string());

    QVERIFY(writeFileBytes(in, wellFormed().bytes()));
    QStringList stages;
    QVERIFY(xf.load(in, [&](int p, const char *s) {
        stages << QString("%1 %2").arg(p).arg(s);
        return true;
    }));
    // These are the stages and percents a successful load reports.
    QCOMPARE(stages,
        QStringList({ "0 reading header", "5 reading types", "15 reading string table", "20 reading containers",
            "90 loaded" }));

    for (int stopAt : { 0, 20 }) {
        const std::string out = (dir.path() + "/out.xom").toStdString();
        // The callback cancels when the save reports the given percent; a cancelled save leaves no
        // file and no error text.
        QVERIFY(!xf.save(out, [&](int p, const char *) { return p != stopAt; }));
        QCOMPARE(xf.lastError(), std::string());
        QVERIFY(!QFile::exists(QString::fromStdString(out)));
    }
    const std::string unwritable = (dir.path() + "/no/such/dir.xom").toStdString();
    QVERIFY(!xf.save(unwritable));
    // A write failure names the path and the system's text for its error number.
    QCOMPARE(xf.lastError(), "cannot write " + unwritable + ": " + std::generic_category().message(ENOENT));
}

void TestXomFile::rebuiltBlocks()
{
    XomFile xf;
    std::vector<uint8_t> out;
    QVERIFY(xf.buildBytes(out));
    // A default model builds the 64-byte header, the 32-byte block with the GUID and SCHM tags,
    // and a STRS block holding one empty string.
    QByteArray expected = "MOIK" + le32(0x02000000) + QByteArray(16, '\0') + le32(0) + le32(0) + le32(0)
        + QByteArray(28, '\0') + "GUID" + QByteArray(12, '\0') + "SCHM" + le32(1) + le32(0) + le32(0) + "STRS" + le32(1)
        + le32(1) + le32(0) + QByteArray(1, '\0');
    QCOMPARE(toBytes(out), expected);
    // Building also adds that empty string to the model's own string list.
    QCOMPARE(xf.strings, std::vector<std::string> { "" });

    XomFile model;
    model.rootCount = 2;
    model.strings = { "", "Ab" };
    XomTypeEntry t;
    std::strcpy(t.name, "T");
    t.count = 2;
    model.types.push_back(t);
    model.containers.resize(3);
    model.containers[1].hasCtnr = false;
    model.setPayload(model.containers[1], { 9 });
    model.containers[2].zver = 0x105; // only the low byte is written
    model.containers[2].xid = 0xABCD;
    model.setPayload(model.containers[2], { 1, 2 });
    model.tail = { 7 };
    QVERIFY(model.buildBytes(out));
    QByteArray built = toBytes(out);
    // The three header words at offset 24 follow from the model: one type, a count of two and a
    // rootCount of two.
    QCOMPARE(built.mid(24, 12), le32(1) + le32(2) + le32(2));
    // The string table has N 2, D 4 and offsets 0 and 1. Container 1 is the bare byte 9. Container
    // 2 has the tag, the low byte of zver and the xid with its low byte first, then its payload.
    // The tail byte comes last.
    QByteArray strsAndBody = "STRS" + le32(2) + le32(4) + le32(0) + le32(1) + QByteArray("\0Ab\0", 4) + "\x09" + "CTNR"
        + QByteArray("\x05\xCD\xAB\x01\x02\x07", 6);
    QCOMPARE(built.mid(64 + 64 + 32), strsAndBody);
    // No raw offsets were loaded, so the offsets are worked out from the strings and none are
    // kept.
    QCOMPARE(model.rawOffsets.size(), size_t(0));

    XomFile reloaded;
    QVERIFY(reloaded.loadFromBytes(out));
    QCOMPARE(reloaded.containers[2].zver, 5);
    QCOMPARE(reloaded.containers[2].xid, 0xABCD);
}

void TestXomFile::fileRoutines()
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/empty.bin").toStdString();
    // An empty file can be written and read, and reading replaces what the vector held before.
    QVERIFY(writeFileBytes(path, {}));
    std::vector<uint8_t> bytes { 1, 2, 3 };
    QVERIFY(readFileBytes(path, bytes));
    QVERIFY(bytes.empty());
    QVERIFY(!readFileBytes((dir.path() + "/missing").toStdString(), bytes));
    // A non-ASCII file name must work for both writing and reading.
    const std::string utf8 = (dir.path() + QString::fromUtf8("/файл.bin")).toStdString();
    QVERIFY(writeFileBytes(utf8, { 4, 5 }));
    QVERIFY(readFileBytes(utf8, bytes));
    QCOMPARE(bytes, (std::vector<uint8_t> { 4, 5 }));
}

void TestXomFile::unreadableSizes()
{
    // Neither a folder nor a stream without a size may size the byte list: false, no exception.
    QTemporaryDir dir;
    std::vector<uint8_t> bytes { 1 };
    // A folder cannot be read as bytes, and loading it fails as "cannot open".
    QVERIFY(!readFileBytes(dir.path().toStdString(), bytes));
    XomFile xf;
    QVERIFY(!xf.load(dir.path().toStdString()));
    QCOMPARE(xf.lastError(), "cannot open " + dir.path().toStdString());
#ifdef Q_OS_UNIX
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    QCOMPARE(::write(ends[1], "MOIK", 4), ssize_t(4));
    // The pipe has no size to learn; readFileBytes must return false rather than size a buffer
    // from it.
    QVERIFY(!readFileBytes("/proc/self/fd/" + std::to_string(ends[0]), bytes));
    ::close(ends[0]);
    ::close(ends[1]);
#endif
}

void TestXomFile::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("place"); // how the write fails
    QTest::addColumn<int>("reason"); // the error number whose words follow the path
    // EFBIG comes from the file size limit, EISDIR from a folder at the target, ENOENT from a
    // missing parent folder.
    QTest::newRow("disk fills up") << "full" << int(EFBIG);
    QTest::newRow("target is a folder") << "folder" << int(EISDIR);
    QTest::newRow("folder missing") << "missing" << int(ENOENT);
}

// The file is replaced only by a complete one; whatever fails leaves what was there and no temporary file.
void TestXomFile::failedSaveKeepsOldFile()
{
    QFETCH(QString, place);
    QFETCH(int, reason);
    QTemporaryDir dir;
    const QByteArray old = wellFormed().build();
    // A complete old file stands at the target before every row.
    QString target = dir.filePath("out.xom");
    {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
    }
    if (place == "folder") {
        // The target becomes a folder that is not empty, which the failed save must leave
        // untouched.
        target = dir.filePath("sub");
        QVERIFY(QDir(dir.path()).mkpath("sub/inner"));
    } else if (place == "missing") {
        target = dir.filePath("nowhere/out.xom");
    }
    // The listing taken before the save shows later that no temporary file is left behind.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    XomBuilder big = wellFormed();
    // 200000 bytes is well past the 65536-byte limit, so the write fails partway.
    big.containers[0].payload = QByteArray(200000, 'p'); // well past the limit below
    XomFile model;
    QVERIFY(model.loadFromBytes(toVec(big.build())));
    bool saved = true;
    if (place == "full") {
#ifdef Q_OS_UNIX
        // The limit holds only while this scope lasts and covers only the save.
        FileSizeLimit disk(65536);
        QVERIFY(disk.isActive());
        saved = model.save(target.toStdString());
#else
        QSKIP("needs a file size limit");
#endif
    } else {
        saved = model.save(target.toStdString());
    }
    QVERIFY(!saved);
    QCOMPARE(QString::fromStdString(model.lastError()),
        "cannot write " + target + ": " + QString::fromStdString(std::generic_category().message(reason)));
    // Same listing as before: no temporary file and nothing added.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    QFile f(dir.filePath("out.xom"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    if (place == "folder")
        QVERIFY(QFileInfo(target).isDir() && QFileInfo(target + "/inner").isDir());
}

void TestXomFile::saveReplacesKeepingPermissions()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("out.xom");
    QVERIFY(writeFileBytes(target.toStdString(), { 1, 2, 3 }));
    // An uncommon mode, so the comparison below shows it was kept after the file was replaced.
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(target, mode));
    const QByteArray bytes = wellFormed().build();
    XomFile model;
    QVERIFY(model.loadFromBytes(toVec(bytes)));
    QVERIFY(model.save(target.toStdString()));
    QCOMPARE(
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList { "out.xom" });
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    const QFile::Permissions ownerGroupOther(0xF0FF); // the user bits repeat the owner's
#ifdef Q_OS_WIN
    // Windows keeps only a read-only attribute, so a file anyone may write stays one that everybody may write.
    const QFile::Permissions kept = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
        | QFile::ReadOther | QFile::WriteOther;
#else
    const QFile::Permissions kept = mode;
#endif
    QCOMPARE(QFile::permissions(target) & ownerGroupOther, kept);
}

void TestXomFile::onlyRegularFilesLoad_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
#ifdef Q_OS_UNIX
    QTest::newRow("FIFO without writer") << "fifo";
    QTest::newRow("endless device") << "/dev/zero";
#endif
}

// Whatever is not a regular file is "cannot open", at once: no allocation from a bogus size, no wait, no endless read.
void TestXomFile::onlyRegularFilesLoad()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = kind;
    bool released = false;
    XomFile model;
    bool loaded = true;
    if (kind == "folder") {
        path = dir.filePath("folder.xom");
        // A folder with a .xom name must still be refused.
        QVERIFY(QDir().mkpath(path));
        loaded = model.load(path.toStdString());
    } else if (kind == "fifo") {
#ifdef Q_OS_UNIX
        path = dir.filePath("pipe.xom");
        // Nothing writes to this FIFO; the load must fail without waiting on it, which the check
        // on hadToRelease below requires.
        FifoWithoutWriter fifo(path);
        QVERIFY(fifo.isValid());
        loaded = model.load(path.toStdString());
        released = fifo.hadToRelease();
#endif
    } else {
        // /dev/zero never ends; the load must refuse it instead of reading forever.
        loaded = model.load(path.toStdString());
    }
    QVERIFY(!released);
    QVERIFY(!loaded);
    QCOMPARE(QString::fromStdString(model.lastError()), "cannot open " + path);
}

void TestXomFile::chunkBorders_data()
{
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("missAt");
    QTest::addColumn<bool>("readAhead");
    // Where the second container's tag starts, relative to the end of the first and of the second chunk: the tag or
    // its header split by the border, or directly behind it; or, with the tag further on, a "CTNx" that the border
    // cuts (0 for none).
    // Read while the parse goes on, or as it asks, by the file's size.
    for (bool readAhead : { false, true }) {
        // Row names get a suffix for the read-ahead variant.
        const char *how = readAhead ? ", read ahead" : "";
        // Negative shifts put the border inside the tag or its 3 header bytes, 0 right before it,
        // positive values after it.
        for (int shift : { -9, -7, -6, -5, -4, -3, -2, -1, 0, 1, 3 })
            QTest::newRow(qPrintable(QString("tag at border %1%2%3").arg(shift < 0 ? "" : "+").arg(shift).arg(how)))
                << shift << 0 << readAhead;
        // These rows use shift 20, which puts the real tag past the border, and place a "CTNx" 1
        // to 3 bytes before it.
        for (int missAt : { -3, -2, -1 })
            QTest::newRow(qPrintable(QString("near miss at border %1%2").arg(missAt).arg(how)))
                << 20 << missAt << readAhead;
    }
}

// A load reads the file a chunk at a time and scans each as it comes; every container, the tail and the saved bytes
// must be those of the same image parsed whole, wherever a chunk border cuts a tag or header.
void TestXomFile::chunkBorders()
{
    QFETCH(int, shift);
    QFETCH(int, missAt);
    QFETCH(bool, readAhead);
    // Borders fall at multiples of ImageReader's chunk size.
    const qsizetype chunk = qsizetype(ImageReader::chunkSize);
    // Each row draws from its own seed.
    std::mt19937 rng(uint32_t(shift + 100 - missAt));
    // Filler bytes use the same rules as randomFile payloads: many 'C's, but no CTNR.
    const auto filler = [&](qsizetype size) {
        QByteArray bytes(size, '\0');
        for (char &c : bytes)
            c = char(rng() % 4 == 0 ? 'C' : rng());
        for (qsizetype at = bytes.indexOf("CTNR"); at >= 0; at = bytes.indexOf("CTNR", at))
            bytes[at] = 'c';
        return bytes;
    };
    XomBuilder b;
    b.strings = { "", "a" };
    b.addType("T", 5);
    b.addContainer(QByteArray());
    // A file with one empty container, minus its 7 header bytes, gives the offset where the first
    // container's tag starts.
    const qsizetype head = b.build().size() - 7;
    b.containers.clear();
    QList<qsizetype> tagsAt;
    qsizetype at = head;
    for (qsizetype border : { chunk, 2 * chunk }) {
        // A container that runs up to the border, then a short one behind it.
        QByteArray payload = filler(border + shift - at - 7);
        if (missAt != 0)
            payload.replace(border + missAt - (at + 7), 4, "CTNx");
        // zver and xid vary with each row, so header bytes differ across rows.
        b.addContainer(payload, true, quint8(shift & 0xff), quint16(border));
        at += 7 + payload.size();
        tagsAt << at;
        const QByteArray shortOne = filler(5 + rng() % 20);
        b.addContainer(shortOne, true, 'C', 0x4E54); // a header of "CTN" letters is no tag either
        at += 7 + shortOne.size();
    }
    // The last container's size decides whether the file exceeds readAheadFrom and is read ahead.
    b.addContainer(filler(readAhead ? qsizetype(ImageReader::readAheadFrom) : 100));
    b.tail = "CTNR" + filler(40);
    const std::vector<uint8_t> image = b.bytes();
    QVERIFY(image.size() > size_t(2 * chunk));
    // The file's size must select the reading mode that the row names.
    QCOMPARE(image.size() > ImageReader::readAheadFrom, readAhead);

    QTemporaryDir dir;
    const std::string path = (dir.path() + "/chunks.xom").toStdString();
    QVERIFY(writeFileBytes(path, image));
    XomFile whole;
    // The image parsed whole is the reference for the chunked load from disk.
    QVERIFY2(whole.loadFromBytes(image), whole.lastError().c_str());
    XomFile chunked;
    QVERIFY2(chunked.load(path), chunked.lastError().c_str());
    QCOMPARE(chunked.containers.size(), whole.containers.size());
    // Five containers plus the leading entry.
    QCOMPARE(whole.containers.size(), size_t(6));
    // Payloads start 7 bytes after the tag positions computed above, which shows the tags landed
    // where the row intended.
    QCOMPARE(whole.containers[2].payloadOffset, size_t(tagsAt[0] + 7));
    QCOMPARE(whole.containers[4].payloadOffset, size_t(tagsAt[1] + 7));
    for (size_t i = 0; i < whole.containers.size(); ++i) {
        const XomContainer &w = whole.containers[i];
        const XomContainer &c = chunked.containers[i];
        QCOMPARE(c.index, w.index);
        QCOMPARE(c.hasCtnr, w.hasCtnr);
        QCOMPARE(c.zver, w.zver);
        QCOMPARE(c.xid, w.xid);
        QCOMPARE(c.payloadOffset, w.payloadOffset);
        QCOMPARE(toBytes(chunked.payload(c)), toBytes(whole.payload(w)));
    }
    QCOMPARE(toBytes(chunked.tail), toBytes(whole.tail));
    QCOMPARE(toBytes(chunked.tail), b.tail);
    std::vector<uint8_t> saved;
    QVERIFY(chunked.buildBytes(saved));
    QVERIFY(saved == image);
}

void TestXomFile::readAheadEndsWithTheParse_data()
{
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<int>("cancelAt");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("error");
    // maxCount 1 is too small for the three containers, and the overflow is found in the first
    // chunk; the cancel rows stop at the 20 and 90 percent stages, and -1 never stops.
    QTest::newRow("whole file") << 0 << -1 << true << QString();
    QTest::newRow("format error in the first chunk") << 1 << -1 << false << "container overflow";
    QTest::newRow("cancelled before the containers") << 0 << 20 << false << QString();
    QTest::newRow("cancelled at the end") << 0 << 90 << false << QString();
}

// A file large enough to be read while the parse goes on: however the parse ends, the read ends with it and leaves
// the model to the next load, and a format error found early is reported as such.
void TestXomFile::readAheadEndsWithTheParse()
{
    QFETCH(int, maxCount);
    QFETCH(int, cancelAt);
    QFETCH(bool, loaded);
    QFETCH(QString, error);
    XomBuilder b;
    b.strings = { "", "a" };
    b.addType("T", 3);
    b.addContainer(QByteArray(100, 'x'));
    b.addContainer(QByteArray(10, 'y'));
    // The third container pushes the file past readAheadFrom, so it is read while the parse runs.
    b.addContainer(QByteArray(qsizetype(ImageReader::readAheadFrom) + 12345, 'z'));
    if (maxCount != 0)
        b.maxCount = quint32(maxCount);
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/big.xom").toStdString();
    QVERIFY(writeFileBytes(path, b.bytes()));

    XomFile model;
    // The load stops when it reports the cancelAt percent.
    const ProgressCallback progress = [&](int percent, const char *) { return percent != cancelAt; };
    QCOMPARE(model.load(path, progress), loaded);
    QCOMPARE(QString::fromStdString(model.lastError()), error);
    // The file is rewritten without MaxCount and loaded into the same model, which must work
    // however the first load ended.
    b.maxCount.reset();
    QVERIFY(writeFileBytes(path, b.bytes()));
    QVERIFY2(model.load(path), model.lastError().c_str());
    QCOMPARE(model.containers.size(), size_t(4));
    // The read-ahead payload arrives in full.
    QCOMPARE(model.payload(model.containers[3]).size(), ImageReader::readAheadFrom + 12345);
}

// A save streams the model to the file, taking runs of the loaded image where the bytes stand there already; what it
// writes is the file the changed model describes, whether its headers come from the image or have changed since.
void TestXomFile::saveWritesChangedHeaders()
{
    QTemporaryDir dir;
    const std::string out = (dir.path() + "/out.xom").toStdString();
    for (quint32 seed = 1; seed <= 30; ++seed) {
        XomBuilder b = randomFile(seed);
        XomFile xf;
        QVERIFY(xf.loadFromBytes(b.bytes()));
        // For odd seeds with at least two containers, headers change in both builder and model;
        // back() points to the same container in both because the model's list has the extra entry
        // in front.
        if (seed % 2 && b.containers.size() > 1) {
            ++b.containers[1].zver;
            xf.containers[2].zver = b.containers[1].zver;
            b.containers.back().xid ^= 0x0100;
            xf.containers.back().xid = b.containers.back().xid;
        }
        QVERIFY(xf.save(out));
        std::vector<uint8_t> saved;
        QVERIFY(readFileBytes(out, saved));
        // The saved file must equal the builder's changed bytes, so changed headers are written
        // from the model rather than copied from the image.
        QCOMPARE(toBytes(saved), toBytes(b.bytes()));
        std::vector<uint8_t> built;
        QVERIFY(xf.buildBytes(built));
        // buildBytes and save must agree byte for byte.
        QCOMPARE(toBytes(built), toBytes(saved));
    }
}

// A save stages small pieces and writes long runs as they stand: the staged header must reach the file first.
void TestXomFile::saveWritesLongRunsInOrder()
{
    XomBuilder b;
    b.strings = { "" };
    b.addType("TestBlob", 1);
    // One 300000-byte payload makes a long run after the small header pieces.
    b.addContainer(QByteArray(300000, 'b'));
    const std::vector<uint8_t> built = b.bytes();
    XomFile model;
    QVERIFY2(model.loadFromBytes(built), model.lastError().c_str());
    QTemporaryDir dir;
    const std::string out = (dir.path() + "/out.xom").toStdString();
    QVERIFY2(model.save(out), model.lastError().c_str());
    std::vector<uint8_t> saved;
    QVERIFY(readFileBytes(out, saved));
    QCOMPARE(toBytes(saved), toBytes(built));
}

void TestXomFile::shortReadFails_data()
{
    QTest::addColumn<qsizetype>("payloadSize");
    // One payload stays below readAheadFrom, the other goes above it, so both reading modes must
    // notice the short read.
    QTest::newRow("read as the parse asks") << qsizetype(1000);
    QTest::newRow("read ahead") << qsizetype(ImageReader::readAheadFrom) + 1000;
}

// A file that yields fewer bytes than its size said (it shrank while it was read) is a failed read, not a model
// padded with whatever the store held.
void TestXomFile::shortReadFails()
{
    QFETCH(qsizetype, payloadSize);
    // Overstates the sizes ImageReader reports while it exists and resets them when it is
    // destroyed, even when a failed QVERIFY returns early.
    struct Overstated
    {
        Overstated() { ImageReader::overstateSizesBy(10); }
        ~Overstated() { ImageReader::overstateSizesBy(0); }
    };
    XomBuilder b;
    b.strings = { "" };
    b.addType("T", 1);
    b.addContainer(QByteArray(payloadSize, 'p'));
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/short.xom").toStdString();
    QVERIFY(writeFileBytes(path, b.bytes()));
    XomFile model;
    {
        const Overstated overstated;
        QVERIFY(!model.load(path));
    }
    // A short read fails as "cannot open", like a file that cannot be read at all.
    QCOMPARE(model.lastError(), "cannot open " + path);
    // Once the sizes are true again, the same model loads the same file.
    QVERIFY2(model.load(path), model.lastError().c_str());
    QCOMPARE(model.payload(model.containers[1]).size(), size_t(payloadSize));
}

void TestXomFile::varints()
{
    // Checks both the value read and how many bytes the cursor moved.
    auto read = [](std::vector<uint8_t> in, uint32_t expected, ptrdiff_t consumed) {
        const uint8_t *cur = in.data();
        const uint32_t v = readVarint(cur, in.data() + in.size());
        return v == expected && cur - in.data() == consumed;
    };
    // 0x80 has the continuation bit and zero low bits; 0x01 shifted left by 7 gives 128, after two
    // bytes.
    QVERIFY(read({ 0x80, 0x01 }, 128, 2));
    QVERIFY(read({ 0xFF, 0xFF, 0xFF, 0xFF, 0x0F }, 0xFFFFFFFFu, 5));
    // The read stops after five bytes even when the continuation bit is still set.
    QVERIFY(read({ 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, 0xFFFFFFFFu, 5));
    // Empty input gives 0 and moves nothing.
    QVERIFY(read({}, 0, 0));
    // A lone continuation byte is used up and gives 0.
    QVERIFY(read({ 0x80 }, 0, 1));

    for (auto [value, enc] : std::vector<std::pair<uint32_t, std::vector<uint8_t>>> {
             { 0, { 0x00 } }, { 300, { 0xAC, 0x02 } }, { 0xFFFFFFFFu, { 0xFF, 0xFF, 0xFF, 0xFF, 0x0F } } }) {
        std::vector<uint8_t> out;
        writeVarint(out, value);
        QCOMPARE(out, enc);
    }
    std::vector<uint8_t> list { 5, 1, 2, 3 };
    const uint8_t *cur = list.data();
    // The first varint is 5 but only three bytes follow, and the list holds the three values that
    // are there.
    QCOMPARE(readVarintList(cur, list.data() + list.size()), (std::vector<uint32_t> { 1, 2, 3 }));
    std::vector<uint8_t> word;
    writeU32(word, 0x01020304);
    // writeU32 puts the low byte first.
    QCOMPARE(word, (std::vector<uint8_t> { 4, 3, 2, 1 }));
}

QTEST_GUILESS_MAIN(TestXomFile)
#include "tst_xomfile.moc"
