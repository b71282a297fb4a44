/*
 * Checks that loadXmlDocument, which reads a file and parses it with pugixml while reporting
 * progress, ends with the same tree, status and error offset as pugixml's own load_file. The
 * inputs are well-formed, truncated, re-encoded, empty and absent files. The tests also check how
 * the progress callback is called. Documents come from objectsDocument and are written into one
 * temporary folder owned by the test object. Trees are compared as text through saved. As these
 * tests use it, the last three arguments are the low and high ends of the reported percent range
 * and the report step in bytes.
 */
#include "xmlload.h"

#include "testfiles.h"

#include <QTemporaryDir>
#include <QTest>

#include <pugixml.hpp>

#include <sstream>
#include <utility>

namespace {

// A document shaped as the converter's: many small objects, each with attributes and texts.
QByteArray objectsDocument(int objects)
{
    // Each object line is about a hundred bytes: a string id, an idx counting from 1, a base64
    // RawData element and a Name holding an escaped ampersand, so entity handling is part of every
    // comparison.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<xomArchive Version=\"33554432\">\n <xomObjects>\n";
    for (int k = 0; k < objects; ++k)
        xml += "  <XThing id=\"id-" + QByteArray::number(k) + "\" idx=\"" + QByteArray::number(k + 1)
            + "\"><RawData size=\"4\">AAECAw==</RawData><Name>thing &amp; " + QByteArray::number(k)
            + "</Name></XThing>\n";
    // The closing tags keep the document well-formed, so any truncation of it is an error that
    // both loaders must report at the same offset.
    return xml + " </xomObjects>\n</xomArchive>\n";
}

// Raw output without a declaration turns a tree into one string that does not depend on
// indentation, so two trees compare with a single QCOMPARE.
QString saved(const pugi::xml_document &doc)
{
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(out.str());
}

// Both loaders get these same options, so a difference in the tree can only come from how the
// file's bytes reach the parser.
constexpr unsigned kOptions = pugi::parse_default | pugi::parse_embed_pcdata;

} // namespace

class TestXmlLoad : public QObject
{
    Q_OBJECT

private slots:
    void sameAsLoadFile_data();
    void sameAsLoadFile();
    void reportsWhileReadingAndParsing();
    void smallFileReportsNothing();

private:
    // One folder serves every row and test; sameAsLoadFile removes its file before each row so
    // nothing is left from the previous one.
    QTemporaryDir dir;
};

void TestXmlLoad::sameAsLoadFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("present");
    // Forty objects give several thousand bytes, far more than the 16-byte report step used below,
    // so this row must produce reports.
    const QByteArray valid = objectsDocument(40);
    QTest::newRow("objects") << valid << true;
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + valid << true;
    // The explicit length keeps the embedded NUL bytes that QByteArray's string constructor would
    // stop at.
    QTest::newRow("utf-16") << QByteArray("\xFF\xFE<\0a\0 \0x\0=\0\"\0\x01\x04\"\0/\0>\0", 22) << true;
    // Cutting the document in half ends it inside content, giving an error status whose offset
    // both loaders must agree on.
    QTest::newRow("truncated") << valid.left(valid.size() / 2) << true;
    QTest::newRow("ends inside a tag") << QByteArray("<a><b") << true;
    QTest::newRow("bad end tag") << QByteArray("<a><b></c></a>") << true;
    QTest::newRow("no terminator after text") << QByteArray("<a>text</a>tail") << true;
    QTest::newRow("latin-1") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xE9\">\xE8</a>")
                             << true;
    QTest::newRow("latin-1, truncated") << QByteArray("<?xml version=\"1.0\" encoding=\"latin1\"?><a>\xE8</") << true;
    // The odd length leaves half a UTF-16 code unit at the end of the file.
    QTest::newRow("utf-16, odd size") << QByteArray("\xFF\xFE<\0a\0/\0>\0<", 11) << true;
    QTest::newRow("empty") << QByteArray() << true;
    // With present false the file is removed and not rewritten, so this row covers a file that
    // cannot be opened.
    QTest::newRow("missing") << QByteArray() << false;
}

void TestXmlLoad::sameAsLoadFile()
{
    // Whatever the file holds, the document, the status and where a parse stopped are load_file's, also
    // when every few bytes are reported.
    QFETCH(QByteArray, bytes);
    QFETCH(bool, present);
    const QString path = dir.filePath(QStringLiteral("doc.xml"));
    QFile::remove(path);
    if (present)
        QVERIFY(writeBytes(path, bytes));
    // u8path takes the UTF-8 bytes of the QString path, so non-ASCII folder names reach both
    // loaders as the same native path.
    const std::filesystem::path native = std::filesystem::u8path(path.toStdString());

    pugi::xml_document expected;
    // encoding_auto makes the reference detect the encoding itself, which loadXmlDocument has to
    // match for the byte order mark, UTF-16 and Latin-1 rows.
    const pugi::xml_parse_result plain = expected.load_file(native.c_str(), kOptions, pugi::encoding_auto);
    pugi::xml_document doc;
    int reports = 0;
    const pugi::xml_parse_result watched = loadXmlDocument(
        doc, native, kOptions,
        [&](int, const char *) {
            ++reports;
            return true;
        },
        0, 40, 16);
    QCOMPARE(int(watched.status), int(plain.status));
    // The offset says where a failed parse stopped; comparing it shows both loaders gave the
    // parser the same bytes.
    QCOMPARE(watched.offset, plain.offset);
    QCOMPARE(saved(doc), saved(expected));
    // A report is required only from 32 bytes, two report steps, so the tiny rows such as "<a><b>"
    // may finish without any.
    QVERIFY(bytes.size() < 32 || reports > 0);
}

void TestXmlLoad::reportsWhileReadingAndParsing()
{
    // A document of 1,000 slices reports as it is read, then as it is parsed, each time a slice more is
    // done, rising through the share below the importer's first stage.
    const QByteArray bytes = objectsDocument(20000);
    // A step of a thousandth of the file should give about a thousand reports while reading and a
    // thousand more while parsing.
    const size_t slice = size_t(bytes.size()) / 1000;
    const QString path = dir.filePath(QStringLiteral("large.xml"));
    QVERIFY(writeBytes(path, bytes));
    QList<std::pair<int, QString>> seen;
    pugi::xml_document doc;
    const pugi::xml_parse_result result = loadXmlDocument(
        doc, std::filesystem::u8path(path.toStdString()), kOptions,
        [&](int percent, const char *stage) {
            seen.append({ percent, QString::fromLatin1(stage) });
            return false; // no stop: a load cannot be stopped halfway
        },
        0, 40, slice);
    QVERIFY(result);
    // The last object's idx equals the object count, which shows the whole document was parsed
    // despite the reports.
    QCOMPARE(doc.child("xomArchive").child("xomObjects").last_child().attribute("idx").as_int(), 20000);

    qsizetype reading = 0;
    // Reading reports must all come first; the rest of the list must be parsing reports, as the
    // loop below checks.
    while (reading < seen.size() && seen[reading].second == QLatin1String("reading XML..."))
        ++reading;
    // At least 900 of the roughly 1,000 slices must be reported while reading.
    QVERIFY2(reading >= 900, qPrintable(QString::number(reading)));
    const qsizetype parsing = seen.size() - reading;
    QVERIFY2(parsing >= 100, qPrintable(QString::number(parsing)));
    for (qsizetype k = reading; k < seen.size(); ++k)
        QCOMPARE(seen[k].second, QStringLiteral("parsing XML..."));
    for (qsizetype k = 1; k < seen.size(); ++k)
        QVERIFY(seen[k].first >= seen[k - 1].first);
    QCOMPARE(seen.first().first, 0);
    // Reading reports end at or below 10 and parsing reports start at or above 10, so within the 0
    // to 40 range reading takes at most the first 10 points.
    QVERIFY(seen[reading - 1].first <= 10);
    QVERIFY(seen[reading].first >= 10);
    QVERIFY(seen.last().first >= 35); // the parse is seen near its end
    // The top of the range itself is never reported by the load.
    QVERIFY(seen.last().first < 40);
}

void TestXmlLoad::smallFileReportsNothing()
{
    const QString path = dir.filePath(QStringLiteral("small.xml"));
    // Ten objects come to about a kilobyte, which must stay under the default report step
    // kXmlLoadReportBytes, since no report is allowed.
    QVERIFY(writeBytes(path, objectsDocument(10)));
    int reports = 0;
    pugi::xml_document doc;
    QVERIFY(loadXmlDocument(
        doc, std::filesystem::u8path(path.toStdString()), kOptions,
        [&](int, const char *) {
            ++reports;
            return true;
        },
        0, 40, kXmlLoadReportBytes));
    QCOMPARE(reports, 0);
}

QTEST_GUILESS_MAIN(TestXmlLoad)
#include "tst_xmlload.moc"
