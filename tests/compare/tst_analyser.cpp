/*
 * Feeds analyseXom hand-built byte arrays and compares its whole result through describe, which
 * flattens every field into lines so a failing row shows everything at once. The header and strs
 * helpers write raw blocks for malformed edge cases, while XomBuilder gives well-formed files with
 * types, strings, containers and a tail. The later tests render results with analysisToJson and
 * analysisMarkdown, checking key sets, the bounds on listed entries, tail previews, and that a
 * failed analysis still yields the same keys. guidText and literal percent signs in type names get
 * tests of their own.
 */
#include "xomanalysis.h"

#include "xombuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// The header alone: magic, version and the three counts, zeros elsewhere.
QByteArray header(
    quint32 version, quint32 numTypes, quint32 maxCount, qint32 rootCount, const QByteArray &magic = "MOIK")
{
    // Layout: 4-byte magic, version, 16 zero bytes, then NumTypes, MaxCount and RootCount at
    // offsets 24, 28 and 32; rootCount is cast, so -1 is written as 0xFFFFFFFF.
    QByteArray out = magic.left(4) + le32(version) + QByteArray(16, '\0') + le32(numTypes) + le32(maxCount)
        + le32(quint32(rootCount));
    // The fields end at 36 bytes, so 28 zeros pad the header to its 64 bytes.
    return out + QByteArray(64 - out.size(), '\0');
}

QByteArray strs(quint32 count, const QByteArray &data, quint32 offsets)
{
    // Marker, count N, data size D, a table of 4·offsets zero bytes, then the data: 12 + 4·offsets
    // + D bytes, e.g. 12 + 12 + 6 = 30 for three offsets and "a\0b\0c\0".
    return "STRS" + le32(count) + le32(quint32(data.size())) + QByteArray(4 * int(offsets), '\0') + data;
}

// One line per aspect, so that a failing row shows everything the analyser found.
QString describe(const XomAnalysis &a)
{
    QStringList out;
    // A failed analysis shows its error on the first line, then the fields it had filled before
    // stopping.
    out << (a.ok ? QString("ok") : "error: " + a.error);
    out << QString("size %1 version %2 types %3 max %4 root %5")
               .arg(a.fileSize)
               .arg(a.version, 0, 16)
               .arg(a.numTypes)
               .arg(a.maxCount)
               .arg(a.rootCount);
    QStringList types;
    for (const XomAnalysisType &t : a.types)
        types << QString("%1:%2").arg(t.name).arg(t.count);
    out << "types [" + types.join(",") + "]";
    out << QString("strs %1/%2 [%3]").arg(a.strsOffset).arg(a.strsDataSize).arg(a.strings.join(","));
    QStringList cs;
    // Each container reads type#index @offset:dataOffset+size with "h" for a CTNR header; the
    // empty third argument leaves the space before '@'.
    for (const XomAnalysisContainer &c : a.containers)
        cs << QString("%1#%2 %3@%4:%5+%6%7")
                  .arg(c.type)
                  .arg(c.index)
                  .arg("")
                  .arg(c.offset)
                  .arg(c.dataOffset)
                  .arg(c.size)
                  .arg(c.hasCtnrHeader ? "h" : "");
    out << QString("walk %1 [%2]").arg(a.containersOffset).arg(cs.join(","));
    out << QString("tail %1+%2").arg(a.tailOffset).arg(a.tailSize);
    for (const QString &w : a.warnings)
        out << "! " + w;
    return out.join('\n');
}

// Two types in order, A then B, with the given instance counts; the walk visits them in this
// order.
XomBuilder twoTypes(qint32 countA, qint32 countB)
{
    XomBuilder b;
    b.addType("A", countA);
    b.addType("B", countB);
    return b;
}

} // namespace

class TestAnalyser : public QObject
{
    Q_OBJECT
private slots:
    void analyse_data();
    void analyse();
    void wrappingStringCountStops();
    void guidText_data();
    void guidText();
    void jsonRendering();
    void jsonOfFailedAnalysisKeepsKeys();
    void jsonBounds();
    void markdown();
    void percentInTypeNamesStays();
};

void TestAnalyser::analyse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    // Appended whenever no marker is found; for a bare 64-byte file the searched range
    // [0x40..0x40) is empty.
    const QString noStrs64 = "! STRS marker not found in [0x40..0x40); string table unavailable";
    // Below 64 bytes only the size is filled; every failed row shows walk 0 and tail 0+0, while an
    // ok one places them at the first byte left unread.
    QTest::newRow("63 bytes") << QByteArray(63, 'M')
                              << "error: file too small (need >= 64 bytes)\n"
                                 "size 63 version 0 types 0 max 0 root 0\ntypes []\n"
                                 "strs 0/0 []\nwalk 0 []\ntail 0+0";
    QTest::newRow("bad magic") << header(0, 0, 0, 0, "MOIX")
                               << "error: bad magic (expected MOIK)\nsize 64 version 0 types 0 max 0 root 0\n"
                                  "types []\nstrs 0/0 []\nwalk 0 []\ntail 0+0";
    QTest::newRow("64-byte MOIK") << header(0, 0, 0, 0)
                                  << "ok\nsize 64 version 0 types 0 max 0 root 0\ntypes []\nstrs 0/0 []\n"
                                     "walk 64 []\ntail 64+0\n"
            + noStrs64;
    // 10000 passes the range check, so the table is read and runs out of data; 10001 is the first
    // count refused as out of range.
    QTest::newRow("NumTypes 10000") << header(0, 10000, 0, 0)
                                    << "error: EOF in type table\nsize 64 version 0 types 10000 max 0 root 0\n"
                                       "types []\nstrs 0/0 []\nwalk 0 []\ntail 0+0";
    QTest::newRow("NumTypes 10001") << header(0, 10001, 0, 0)
                                    << "error: sanity: NumTypes out of range (10001)\n"
                                       "size 64 version 0 types 10001 max 0 root 0\ntypes []\nstrs 0/0 []\n"
                                       "walk 0 []\ntail 0+0";
    // 0xFFFFFFFF is shown as the signed -1 and refused, so negative counts never reach the table
    // read.
    QTest::newRow("NumTypes -1") << header(0, 0xFFFFFFFF, 0, 0)
                                 << "error: sanity: NumTypes out of range (-1)\n"
                                    "size 64 version 0 types -1 max 0 root 0\ntypes []\nstrs 0/0 []\n"
                                    "walk 0 []\ntail 0+0";
    // The MaxCount limit is 10000000 inclusive, as the next row's 10000001 shows.
    QTest::newRow("MaxCount 10000000") << header(0, 0, 10000000, 0)
                                       << "ok\nsize 64 version 0 types 0 max 10000000 root 0\ntypes []\n"
                                          "strs 0/0 []\nwalk 64 []\ntail 64+0\n"
            + noStrs64;
    QTest::newRow("MaxCount 10000001") << header(0, 0, 10000001, 0)
                                       << "error: sanity: MaxCount out of range (10000001)\n"
                                          "size 64 version 0 types 0 max 10000001 root 0\ntypes []\n"
                                          "strs 0/0 []\nwalk 0 []\ntail 0+0";
    // Only a warning, and the comparison treats -1 as the unsigned 0xFFFFFFFF, which is why -1 > 5
    // holds.
    QTest::newRow("RootCount -1") << header(0, 0, 5, -1)
                                  << "ok\nsize 64 version 0 types 0 max 5 root -1\ntypes []\nstrs 0/0 []\n"
                                     "walk 64 []\ntail 64+0\n! RootCount (-1) > MaxCount (5)\n"
            + noStrs64;
    QTest::newRow("RootCount above MaxCount") << header(0, 0, 2, 3)
                                              << "ok\nsize 64 version 0 types 0 max 2 root 3\ntypes []\n"
                                                 "strs 0/0 []\nwalk 64 []\ntail 64+0\n! RootCount (3) > MaxCount (2)\n"
            + noStrs64;
    // 0x01000000 needs no GUID block while 0x01000001 does, so only versions above 0x01000000
    // expect one.
    QTest::newRow("version 0x01000000 needs no GUID")
        << header(0x01000000, 0, 0, 0)
        << "ok\nsize 64 version 1000000 types 0 max 0 root 0\ntypes []\nstrs 0/0 []\nwalk 64 []\ntail 64+0\n"
            + noStrs64;
    QTest::newRow("version 0x01000001 EOF in GUID block")
        << header(0x01000001, 0, 0, 0)
        << "error: EOF in GUID block\nsize 64 version 1000001 types 0 max 0 root 0\ntypes []\nstrs 0/0 []\n"
           "walk 0 []\ntail 0+0";
    // Sixteen bytes suffice; without a string table the walk and tail start back at 0x40, so the
    // GUID bytes count as tail.
    QTest::newRow("GUID block of 16 bytes is enough")
        << header(0x02000000, 0, 0, 0) + QByteArray(16, 'g')
        << "ok\nsize 80 version 2000000 types 0 max 0 root 0\ntypes []\nstrs 0/0 []\nwalk 64 []\ntail 64+16\n"
           "! STRS marker not found in [0x40..0x50); string table unavailable";

    // One type entry is 64 bytes: marker, three 32-bit fields, 16 zero bytes and a 32-byte name;
    // two are declared but only one fits, hence 128 bytes and EOF.
    const QByteArray entry = "TYPE" + le32(3) + le32(0) + le32(0) + QByteArray(16, '\0') + QByteArray(32, 'N');
    QTest::newRow("EOF in type table") << header(0, 2, 0, 0) + entry
                                       << "error: EOF in type table\nsize 128 version 0 types 2 max 0 root 0\n"
                                          "types []\nstrs 0/0 []\nwalk 0 []\ntail 0+0";
    QByteArray noTag = entry;
    noTag.replace(0, 4, "TYPX");
    // A wrong marker only warns and the entry is still read, with all 32 name bytes kept even
    // though none is NUL.
    QTest::newRow("missing TYPE marker, 32-char name")
        << header(0, 1, 0, 0) + noTag
        << "ok\nsize 128 version 0 types 1 max 0 root 0\ntypes [NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN:0]\nstrs 0/0 []\n"
           "walk 128 []\ntail 128+0\n! type[0] missing 'TYPE' marker\n"
           "! STRS marker not found in [0x80..0x80); string table unavailable";

    // The marker is searched for in the 256 bytes after the header: at 64 + 252 = 316 its four
    // bytes end at 320, inside [0x40..0x140).
    QTest::newRow("STRS at 252 found") << header(0, 0, 0, 0) + QByteArray(252, '\0') + strs(0, "", 0) + "T"
                                       << "ok\nsize 329 version 0 types 0 max 0 root 0\ntypes []\nstrs 328/0 []\n"
                                          "walk 328 []\ntail 328+1";
    // At 317 the marker would end at 321, past the window end 0x140 = 320, so it is missed
    // although the file holds it.
    QTest::newRow("STRS at 253 not found")
        << header(0, 0, 0, 0) + QByteArray(253, '\0') + strs(0, "", 0)
        << "ok\nsize 329 version 0 types 0 max 0 root 0\ntypes []\nstrs 0/0 []\nwalk 64 []\ntail 64+265\n"
           "! STRS marker not found in [0x40..0x140); string table unavailable";
    QTest::newRow("EOF in STRS header") << header(0, 0, 0, 0) + "STRS" + le32(0)
                                        << "error: EOF in STRS header\nsize 72 version 0 types 0 max 0 root 0\n"
                                           "types []\nstrs 0/0 []\nwalk 0 []\ntail 0+0";
    // The string offset and data size (76/8) are already set when the body read fails.
    QTest::newRow("EOF in STRS body") << header(0, 0, 0, 0) + "STRS" + le32(1) + le32(8) + le32(0) + "abc"
                                      << "error: EOF in STRS body\nsize 83 version 0 types 0 max 0 root 0\n"
                                         "types []\nstrs 76/8 []\nwalk 0 []\ntail 0+0";
    QTest::newRow("N 0") << header(0, 0, 0, 0) + strs(0, QByteArray("a\0", 2), 0)
                         << "ok\nsize 78 version 0 types 0 max 0 root 0\ntypes []\nstrs 76/2 []\nwalk 78 []\ntail 78+0";
    QTest::newRow("N 1") << header(0, 0, 0, 0) + strs(1, QByteArray("a\0", 2), 1)
                         << "ok\nsize 82 version 0 types 0 max 0 root 0\ntypes []\nstrs 76/2 []\nwalk 82 []\ntail 82+0";
    // The first entry is always empty and the rest follow in order from the NUL-separated data, so
    // "c" is never reached with N = 3.
    QTest::newRow("N 3") << header(0, 0, 0, 0) + strs(3, QByteArray("a\0b\0c\0", 6), 3)
                         << "ok\nsize 94 version 0 types 0 max 0 root 0\ntypes []\nstrs 76/6 [,a,b]\nwalk 94 []\n"
                            "tail 94+0";
    // Data without a final NUL still yields "xy", and entries beyond the data come back empty.
    QTest::newRow("N 4 short data, no final NUL") << header(0, 0, 0, 0) + strs(4, QByteArray("xy", 2), 4)
                                                  << "ok\nsize 94 version 0 types 0 max 0 root 0\ntypes []\n"
                                                     "strs 76/2 [,xy,,]\nwalk 94 []\ntail 94+0";

    {
        XomBuilder b = twoTypes(1, 2);
        b.addContainer("raw1", false);
        b.addContainer("pay");
        b.addContainer("zz");
        // Size is counted from the container's offset, header included: 240 + 10 = 250 starts the
        // next one, with data at 240 + 7. Indexes run across types: A#0, B#1, B#2.
        QTest::newRow("walk with and without CTNR")
            << b.build()
            << "ok\nsize 259 version 2000000 types 2 max 3 root 0\ntypes [A:1,B:2]\nstrs 236/0 []\n"
               "walk 236 [A#0 @236:236+4,B#1 @240:247+10h,B#2 @250:257+9h]\ntail 259+0";
    }
    {
        XomBuilder b = twoTypes(2, 0);
        b.strings = {};
        b.addContainer("");
        // A container of a header alone ends the data, so A's second instance warns of EOF with a
        // 1-based instance number.
        QTest::newRow("CTNR header ends at the data end")
            << b.build()
            << "ok\nsize 243 version 2000000 types 2 max 2 root 0\ntypes [A:2,B:0]\nstrs 236/0 []\n"
               "walk 236 [A#0 @236:243+7h]\ntail 243+0\n! EOF while walking type 'A' (instance 2/2)";
    }
    {
        XomBuilder b = twoTypes(2, 3);
        b.addContainer("abcd");
        // After A runs out, the walk still tries B and warns again, once per type; 11 = 7 header
        // bytes + 4 payload bytes.
        QTest::newRow("counts 2 and 3, one container")
            << b.build()
            << "ok\nsize 247 version 2000000 types 2 max 5 root 0\ntypes [A:2,B:3]\nstrs 236/0 []\n"
               "walk 236 [A#0 @236:243+11h]\ntail 247+0\n! EOF while walking type 'A' (instance 2/2)\n"
               "! EOF while walking type 'B' (instance 1/3)";
    }
    {
        XomBuilder b = twoTypes(1, 0);
        b.addContainer("");
        b.containers[0].ctnr = false;
        b.tail = "CTNR12";
        // A tail beginning with a CTNR marker but too short for its header fails the whole
        // analysis, unlike running out between containers, which only warns.
        QTest::newRow("EOF in CTNR header")
            << b.build()
            << "error: EOF in CTNR header\nsize 242 version 2000000 types 2 max 1 root 0\ntypes [A:1,B:0]\n"
               "strs 236/0 []\nwalk 236 []\ntail 0+0";
    }
    {
        XomBuilder b = twoTypes(10000001, 1);
        b.maxCount = 5;
        b.addContainer("wxyz", false);
        // A count over 10000000 is warned as suspicious and its type skipped, so B's container is
        // numbered #0: indexes count only walked containers.
        QTest::newRow("suspicious count")
            << b.build()
            << "ok\nsize 240 version 2000000 types 2 max 5 root 0\ntypes [A:10000001,B:1]\nstrs 236/0 []\n"
               "walk 236 [B#0 @236:236+4]\ntail 240+0\n! type 'A' has suspicious count 10000001";
    }
}

void TestAnalyser::analyse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const XomAnalysis a = analyseXom(bytes);
    QCOMPARE(describe(a), expected);
}

void TestAnalyser::wrappingStringCountStops()
{
    // 4·N wraps a 32-bit sum to 0: the bound must still see the 4 GiB offset table.
    for (quint32 n : { 0x40000000u, 0x40000001u, 0xFFFFFFFFu }) {
        // D is 0 and only 32 bytes follow, so the body never fits; the n values make 4·n wrap to 0
        // or 0xFFFFFFFC in 32 bits.
        const QByteArray bytes = header(0, 0, 0, 0) + "STRS" + le32(n) + le32(0) + QByteArray(32, 'x');
        const XomAnalysis a = analyseXom(bytes);
        QCOMPARE(a.error, QString("EOF in STRS body"));
        // No strings may be listed from a table that failed.
        QVERIFY(a.strings.isEmpty());
    }
    // So must D near 2^32.
    const XomAnalysis a = analyseXom(header(0, 0, 0, 0) + "STRS" + le32(1) + le32(0xFFFFFFFC) + QByteArray(32, 'x'));
    // 4 + 0xFFFFFFFC is 2^32, which wraps to 0 in 32 bits.
    QCOMPARE(a.error, QString("EOF in STRS body"));
}

void TestAnalyser::guidText_data()
{
    QTest::addColumn<QByteArray>("guid");
    QTest::addColumn<QString>("text");
    QByteArray g;
    for (int i = 0; i < 16; ++i)
        g += char(i * 0x11);
    // Bytes appear in file order, upper-case, grouped 8-4-4-4-12 in braces, with no byte swapping
    // within the groups.
    QTest::newRow("16 bytes") << g << "{00112233-4455-6677-8899-AABBCCDDEEFF}";
    // Any length other than 16, including none, gives an empty string.
    QTest::newRow("15 bytes") << g.left(15) << "";
    QTest::newRow("17 bytes") << g + 'x' << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestAnalyser::guidText()
{
    QFETCH(QByteArray, guid);
    QFETCH(QString, text);
    // The global qualifier reaches the free function, which the slot of the same name would
    // otherwise hide.
    QCOMPARE(::guidText(guid), text);
}

void TestAnalyser::jsonRendering()
{
    XomBuilder b;
    // The third argument appears below as the type's JSON "version" of 7.
    b.addType("XDataBank", 1, 7);
    b.types[0].guid = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    b.strings = { "Name", "Other" };
    b.addContainer("pay");
    b.tail = "TAIL";
    const QByteArray bytes = b.build();
    const XomAnalysis a = analyseXom(bytes);
    QVERIFY(a.ok);
    const QJsonObject o = analysisToJson("dir/f.xom", bytes, a);
    QCOMPARE(o.keys(),
        QStringList({ "containers", "file", "fileSize", "header", "sha1", "strings", "tail", "types", "warnings" }));
    QCOMPARE(o["file"].toString(), QString("dir/f.xom"));
    QCOMPARE(o["fileSize"].toInteger(), bytes.size());
    QCOMPARE(
        o["sha1"].toString(), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    const QJsonObject h = o["header"].toObject();
    QCOMPARE(h["magic"].toString(), QString("MOIK"));
    // The version text is "0X" with eight upper-case hex digits, while versionRaw keeps the
    // number.
    QCOMPARE(h["version"].toString(), QString("0X02000000"));
    QCOMPARE(h["versionRaw"].toInteger(), 0x02000000);
    QCOMPARE(h["numTypes"].toInt(), 1);
    QCOMPARE(h["maxCount"].toInt(), 1);
    QCOMPARE(h["rootCount"].toInt(), 0);
    const QJsonObject t = o["types"].toArray()[0].toObject();
    QCOMPARE(QJsonDocument(t).toJson(QJsonDocument::Compact),
        QByteArray(R"({"count":1,"guid":"{00112233-4455-6677-8899-AABBCCDDEEFF}","index":0,"name":"XDataBank",)"
                   R"("version":7})"));
    // Only "Name" follows the leading empty entry, matching the rule seen in the "N 3" row, while
    // count is 2.
    QCOMPARE(QJsonDocument(o["strings"].toObject()).toJson(QJsonDocument::Compact),
        QByteArray(R"({"count":2,"dataSize":11,"entries":["","Name"]})"));
    // Size 14 = 7 header bytes + 3 payload bytes + the 4 tail bytes, which leaves the tail at 191
    // + 14 = 205 with size 0.
    QCOMPARE(QJsonDocument(o["containers"].toObject()).toJson(QJsonDocument::Compact),
        QByteArray(R"({"count":1,"entries":[{"dataOffset":198,"hasCtnrHeader":true,"index":0,"offset":191,)"
                   R"("size":14,"type":"XDataBank"}],"offset":191})"));
    // The headerless search finds no CTNR in the tail, so the container swallows it.
    QCOMPARE(
        QJsonDocument(o["tail"].toObject()).toJson(QJsonDocument::Compact), QByteArray(R"({"offset":205,"size":0})"));

    XomBuilder withTail = b;
    withTail.types[0].count = 0;
    withTail.containers.clear();
    // With no containers the two tail bytes stay tail, so the preview shows them upper-case and
    // space-separated.
    withTail.tail = QByteArray("\x01\xab", 2);
    const QByteArray tb = withTail.build();
    const QJsonObject tail = analysisToJson("x", tb, analyseXom(tb))["tail"].toObject();
    QCOMPARE(QJsonDocument(tail).toJson(QJsonDocument::Compact),
        QByteArray(R"({"hexPreview":"01 AB","offset":191,"previewLength":2,"size":2})"));
    // A mismatching byte array gives no preview.
    QVERIFY(!analysisToJson("x", tb.left(192), analyseXom(tb))["tail"].toObject().contains("hexPreview"));
}

void TestAnalyser::jsonOfFailedAnalysisKeepsKeys()
{
    // Bad magic stops the analysis early; the version is not read.
    const QByteArray bytes = header(0x1234, 0, 0, 0, "ABCD");
    const XomAnalysis a = analyseXom(bytes);
    QVERIFY(!a.ok);
    const QJsonObject o = analysisToJson("f", bytes, a);
    QCOMPARE(o.keys(),
        QStringList({ "containers", "file", "fileSize", "header", "sha1", "strings", "tail", "types", "warnings" }));
    // The header object shows the expected magic and a zero version, not the file's own bytes.
    QCOMPARE(o["header"].toObject()["magic"].toString(), QString("MOIK"));
    QCOMPARE(o["header"].toObject()["version"].toString(), QString("0X00000000"));
    // fileSize is still filled, as in describe's failed rows.
    QCOMPARE(o["fileSize"].toInt(), 64);
    QVERIFY(o["types"].toArray().isEmpty());
    // Without a marker the empty 64-byte file keeps no preview either.
    const QByteArray plain = header(0, 0, 0, 0);
    QVERIFY(!analysisToJson("f", plain, analyseXom(plain))["tail"].toObject().contains("hexPreview"));
}

void TestAnalyser::jsonBounds()
{
    XomBuilder b;
    b.addType("T", 20001);
    // One more string and one more container than the JSON lists, so both get truncated.
    for (int i = 0; i < 10001; ++i)
        b.strings.append("s");
    for (int i = 0; i < 20001; ++i)
        b.addContainer("");
    b.tail = QByteArray(5000, '\x7f');
    const QByteArray bytes = b.build();
    const XomAnalysis a = analyseXom(bytes);
    QVERIFY(a.ok);
    QCOMPARE(a.strings.size(), 10001);
    QCOMPARE(a.containers.size(), 20001);
    // The last container runs to the end of the data, tail included.
    QCOMPARE(a.containers.last().size, 5007u);
    const QJsonObject o = analysisToJson("f", bytes, a);
    const QJsonObject s = o["strings"].toObject();
    // Entries stop at 10000 strings, truncatedAt marks where, and count keeps the full 10001.
    QCOMPARE(s["entries"].toArray().size(), 10000);
    QCOMPARE(s["truncatedAt"].toInt(), 10000);
    QCOMPARE(s["count"].toInt(), 10001);
    const QJsonObject c = o["containers"].toObject();
    // Containers are capped at 20000 the same way.
    QCOMPARE(c["entries"].toArray().size(), 20000);
    QCOMPARE(c["truncatedAt"].toInt(), 20000);

    // Exactly at the bounds everything is listed and nothing is marked.
    XomAnalysis atBounds = a;
    // Only the listed entries are trimmed here; the bytes stay as built.
    atBounds.strings.removeLast();
    atBounds.containers.removeLast();
    const QJsonObject full = analysisToJson("f", bytes, atBounds);
    QCOMPARE(full["strings"].toObject()["entries"].toArray().size(), 10000);
    QVERIFY(!full["strings"].toObject().contains("truncatedAt"));
    QCOMPARE(full["containers"].toObject()["entries"].toArray().size(), 20000);
    QVERIFY(!full["containers"].toObject().contains("truncatedAt"));

    XomBuilder t;
    t.tail = QByteArray(5000, '\x7f');
    const QByteArray tb = t.build();
    const QJsonObject tail = analysisToJson("f", tb, analyseXom(tb))["tail"].toObject();
    // The preview stops at 4096 of the 5000 tail bytes; each byte takes two hex digits and a
    // space, minus the last space: 4096·3 - 1 = 12287.
    QCOMPARE(tail["previewLength"].toInt(), 4096);
    QCOMPARE(tail["hexPreview"].toString().size(), 4096 * 3 - 1);
    QVERIFY(!o["strings"].toObject().isEmpty());

    XomBuilder few;
    // A small table needs no truncatedAt at all.
    few.strings = { "", "a" };
    const QByteArray fb = few.build();
    QVERIFY(!analysisToJson("f", fb, analyseXom(fb))["strings"].toObject().contains("truncatedAt"));
}

void TestAnalyser::markdown()
{
    XomBuilder b;
    b.addType("A", 1);
    b.rootCount = 4;
    b.addContainer("p");
    b.tail = QByteArray();
    const QByteArray bytes = b.build();
    XomAnalysis a = analyseXom(bytes);
    // The heading shows only the file name. TailOffset is decimal with lower-case hex (0xb4 =
    // 180), while VERSION uses the upper-case "0X" form.
    QCOMPARE(analysisMarkdown("/some/dir/file.xom", a),
        QString("### `file.xom`\n\n| Поле | Значение |\n|---|---|\n| FileSize | 180 |\n| VERSION | 0X02000000 |\n"
                "| NumTypes | 1 |\n| MaxCount | 1 |\n| RootCount | 4 |\n| Strings | 1 |\n| Containers | 1 |\n"
                "| TailOffset | 180 (0xb4) |\n| TailSize | 0 |\n\n**Предупреждения:**\n\n"
                "- RootCount (4) > MaxCount (1)\n"));
    // Without warnings the table ends at its last row, with no warnings section.
    a.warnings.clear();
    QVERIFY(analysisMarkdown("f.xom", a).endsWith("| TailSize | 0 |\n"));

    const XomAnalysis failed = analyseXom(QByteArray(10, 'x'));
    // A failed analysis gives a single line with its error; the "%1" in the name stays literal, so
    // the name is never used as a format.
    QCOMPARE(analysisMarkdown("dir/small %1.xom", failed),
        QString("**Ошибка парсинга** `small %1.xom`: file too small (need >= 64 bytes)"));
}

// Creates a QCoreApplication only, since no test here shows a widget.
QTEST_GUILESS_MAIN(TestAnalyser)
// Type names come from the file: a "%2" in one is text, not a place to fill.
void TestAnalyser::percentInTypeNamesStays()
{
    XomBuilder b;
    // Over the 10000000 limit, so this type is skipped with a suspicious-count warning.
    b.addType("A%2B", 10000001);
    // No containers are built, so the walk runs out at P's first instance.
    b.addType("P%1Q", 3);
    b.maxCount = 5;
    const XomAnalysis a = analyseXom(b.build());
    QVERIFY(a.ok);
    // Both names must appear verbatim, each '%' sign kept as written.
    QCOMPARE(a.warnings,
        QStringList({ "type 'A%2B' has suspicious count 10000001", "EOF while walking type 'P%1Q' (instance 1/3)" }));
}

#include "tst_analyser.moc"
