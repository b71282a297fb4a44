/*
 * Tests the text helpers used to write and read XML: float formatting with a decimal comma that
 * must not depend on the C or Qt locale, base64 encoding and decoding, uppercase hex, and the
 * encoding of any byte string as an XML name with _x escapes and back. initTestCase looks for a
 * locale whose decimal point is a comma, or compiles one, once for all tests.
 * floatsUnderCommaLocale reruns the float rows under that locale and skips when none is available.
 * The fast base64 decoder is compared with plainBase64 on random input, and random names are
 * checked by decoding and by a QXmlStreamReader parse.
 */
#include "xmltext.h"

#include "sanitized.h"

#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <random>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// Turns a std::string result into a QByteArray so QCOMPARE can show both sides as text.
QByteArray q(const std::string &s)
{
    return QByteArray::fromStdString(s);
}

QByteArray toBytes(const std::vector<uint8_t> &v)
{
    // The int cast is enough here because test data stays small.
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}

// The name of a locale whose decimal point is ",", compiled into dir when the system has none
// installed; empty when no such locale can be had.
std::string findCommaLocale(const QString &dir)
{
    // setlocale's returned pointer may be overwritten by the next setlocale call, so the name is
    // copied before any locale is tried.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    std::string found;
    // Both spellings of the codeset are tried because systems name installed locales either way.
    for (const char *name : { "de_DE.UTF-8", "ru_RU.UTF-8", "de_DE.utf8", "ru_RU.utf8" }) {
        if (std::setlocale(LC_NUMERIC, name)) {
            found = name;
            break;
        }
    }
#ifdef THREAD_SANITIZED_BUILD
    // Not under the thread checker, whose runtime (of this compiler) aborts in a child forked from a process with
    // threads.
    Q_UNUSED(dir)
#else
    if (found.empty() && QProcess::execute("localedef", { "-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8" }) == 0) {
        // LOCPATH makes the C library search dir, where localedef just compiled the locale, before
        // setlocale retries the name.
        qputenv("LOCPATH", dir.toLocal8Bit());
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            found = "de_DE.UTF-8";
    }
#endif
    // The probe switches the process locale, so the original numeric locale is restored before
    // returning; only the name found is kept.
    std::setlocale(LC_NUMERIC, saved.c_str());
    return found;
}

// Base64 one character at a time, as the format describes it: the plain decoder the fast one must equal.
QByteArray plainBase64(const QByteArray &text)
{
    // A character's position in this string is its 6-bit value, so indexOf is the whole decoding
    // table.
    static const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray out;
    quint32 bits = 0;
    int held = 0;
    for (const char c : text) {
        // Stopping at the first "=" makes anything after padding count for nothing, as the "stops
        // at the first =" row expects of base64Decode.
        if (c == '=')
            break;
        const int v = alphabet.indexOf(c);
        // Characters outside the alphabet, such as blanks, line breaks and bytes above 0x7F, are
        // skipped without touching the bits held.
        if (v < 0)
            continue;
        // High bits shift out of the 32-bit word, but at most 13 bits (7 held plus 6 new) are ever
        // needed, so nothing used is lost.
        bits = (bits << 6) | quint32(v);
        held += 6;
        // After two characters 12 bits are held: one byte is taken from the top 8 and 4 bits wait
        // for the next character.
        if (held >= 8) {
            held -= 8;
            out += char((bits >> held) & 0xFF);
        }
    }
    // Fewer than 8 left-over bits at the end make no byte and are dropped.
    return out;
}

} // namespace

class TestXmlText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void floats_data();
    void floats();
    // The same rows are reused: the expected texts already carry a comma, so the output must not
    // change when the locales do.
    void floatsUnderCommaLocale_data() { floats_data(); }
    void floatsUnderCommaLocale();
    void base64_data();
    void base64();
    void base64Decoding_data();
    void base64Decoding();
    void base64DecodingMatchesPlainDecoder();
    void hexUpper();
    void xmlNames_data();
    void xmlNames();
    void xmlNamesRoundTrip();

private:
    // The folder lives as long as the test object, so a locale compiled into it stays usable for
    // every row.
    QTemporaryDir localeDir;
    // Left empty when no comma locale could be set, which makes floatsUnderCommaLocale skip.
    std::string commaLocale;
};

void TestXmlText::initTestCase()
{
    QVERIFY(localeDir.isValid());
    // Runs once before any test, so localedef is started at most once.
    commaLocale = findCommaLocale(localeDir.path());
}

void TestXmlText::floats_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QByteArray>("text");
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("0") << 0.0f << QByteArray("0");
    // Negative zero keeps its sign.
    QTest::newRow("-0") << -0.0f << QByteArray("-0");
    QTest::newRow("0.1") << 0.1f << QByteArray("0,1");
    QTest::newRow("0.5") << 0.5f << QByteArray("0,5");
    // Exponents are written with a capital E, an explicit sign and no leading zeros, and at most
    // six significant digits, as in 3,14159 and 1,23457E+8.
    QTest::newRow("1.5e-05") << 1.5e-05f << QByteArray("1,5E-5");
    QTest::newRow("3.14159265") << 3.14159265f << QByteArray("3,14159");
    QTest::newRow("1e-10 keeps both exponent digits") << 1e-10f << QByteArray("1E-10");
    QTest::newRow("1e+6") << 1e+6f << QByteArray("1E+6");
    QTest::newRow("123456789") << 123456789.0f << QByteArray("1,23457E+8");
    QTest::newRow("1e20") << 1e20f << QByteArray("1E+20");
    QTest::newRow("1e38") << 1e38f << QByteArray("1E+38");
    // 100000 is still written in fixed notation while 1e+6 already takes an exponent.
    QTest::newRow("100000 stays fixed") << 100000.0f << QByteArray("100000");
    QTest::newRow("negative") << -2.25f << QByteArray("-2,25");
    QTest::newRow("denormal") << 1e-45f << QByteArray("1,4013E-45");
    // Infinities are written as inf and -inf; there is no row for NaN.
    QTest::newRow("inf") << inf << QByteArray("inf");
    QTest::newRow("-inf") << -inf << QByteArray("-inf");
}

void TestXmlText::floats()
{
    QFETCH(float, value);
    QFETCH(QByteArray, text);
    QCOMPARE(q(formatXmlFloat(value)), text);
}

void TestXmlText::floatsUnderCommaLocale()
{
    QFETCH(float, value);
    QFETCH(QByteArray, text);
#ifdef THREAD_SANITIZED_BUILD
    if (commaLocale.empty())
        QSKIP("no locale with a decimal comma is installed, and localedef runs in a child process, which the thread "
              "checker does not survive");
#endif
    if (commaLocale.empty())
        QSKIP("no locale with a decimal comma can be set here");
    // A copy of the current name, since the next setlocale call may overwrite the string it points
    // to.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, commaLocale.c_str());
    char probe[16];
    // The probe shows whether the C library really uses the comma; it is checked only after both
    // locales are restored, because a failing QCOMPARE returns at once.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const QLocale savedQt;
    // Qt's default locale is also switched to one with a decimal comma, so formatXmlFloat may
    // depend on neither library's locale.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const std::string got = formatXmlFloat(value);
    // Both locales are restored before any comparison, so a failure cannot leave later tests in
    // the comma locale.
    QLocale::setDefault(savedQt);
    std::setlocale(LC_NUMERIC, saved.c_str());
    QCOMPARE(QByteArray(probe), QByteArray("0,5")); // the locale really is in force
    QCOMPARE(q(got), text);
}

void TestXmlText::base64_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray() << QByteArray("");
    // One, two and three input bytes end with two, one and no "=" signs; four bytes start a second
    // group.
    QTest::newRow("one byte") << QByteArray("f") << QByteArray("Zg==");
    QTest::newRow("two bytes") << QByteArray("fo") << QByteArray("Zm8=");
    QTest::newRow("three bytes") << QByteArray("foo") << QByteArray("Zm9v");
    QTest::newRow("four bytes") << QByteArray("foob") << QByteArray("Zm9vYg==");
    QTest::newRow("six bytes") << QByteArray("foobar") << QByteArray("Zm9vYmFy");
    QTest::newRow("the last two letters") << QByteArray("\xfb\xff", 2) << QByteArray("+/8=");
    QTest::newRow("zero bytes") << QByteArray(3, '\0') << QByteArray("AAAA");
    QByteArray header(64, '\x5a');
    // The 64-byte input is checked against Qt's own toBase64.
    QTest::newRow("64-byte header") << header << QByteArray(header.toBase64());
}

void TestXmlText::base64()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    const std::vector<uint8_t> v(bytes.begin(), bytes.end());
    // base64Encode and appendBase64 must give the same text, and appendBase64 must keep what the
    // string already held.
    QCOMPARE(q(base64Encode(v)), text);
    std::string appended = "x";
    appendBase64(appended, v.data(), v.size());
    QCOMPARE(q(appended), "x" + text);
}

void TestXmlText::base64Decoding_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("groups") << QByteArray("TWFu") << QByteArray("Man");
    QTest::newRow("padding") << QByteArray("TWE=") << QByteArray("Ma");
    // Blanks and line breaks may sit anywhere, even inside a group of four characters, and are
    // skipped.
    QTest::newRow("blanks and line breaks") << QByteArray(" TW\nFu\r\n\tTW E=") << QByteArray("ManMa");
    QTest::newRow("stops at the first =") << QByteArray("TWE=TWFu") << QByteArray("Ma");
    QTest::newRow("other characters skipped") << QByteArray("T*W-F.u") << QByteArray("Man");
    // A lone trailing character carries only 6 bits, less than a byte, so it adds nothing.
    QTest::newRow("left-over bits dropped") << QByteArray("TWFuT") << QByteArray("Man");
    QTest::newRow("all values") << QByteArray("+/+/") << QByteArray("\xFB\xFF\xBF");
}

void TestXmlText::base64Decoding()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toBytes(base64Decode(text.toStdString())), bytes);

    // Every prefix from 0 to 24 bytes is encoded by Qt and decoded again, which covers all three
    // padding cases at many lengths.
    const QByteArray random = QByteArray::fromHex("00ff10ef7f80c3a55a0102030405060708090a0b0c0d0e0f");
    for (int n = 0; n <= random.size(); ++n)
        QCOMPARE(toBytes(base64Decode(random.left(n).toBase64().toStdString())), random.left(n));
}

void TestXmlText::base64DecodingMatchesPlainDecoder()
{
    // Mostly runs of digits, as payload texts are, with now and then a blank, a line break, another character or
    // an "=", so every way in and out of the fast path is taken at every position.
    QRandomGenerator random(17);
    const QByteArray digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The odd characters include the "=" that ends decoding and bytes above 0x7F, which are
    // negative as char.
    const QByteArray others = " \n\r\t*-\x80\xff=";
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        const int length = int(random.bounded(120));
        // The chance of an odd character changes per round, from one in 2 to one in 61, so both
        // long clean runs and frequent breaks occur.
        const int oddOneIn = 2 + int(random.bounded(60));
        for (int i = 0; i < length; ++i)
            text += random.bounded(oddOneIn) == 0 ? others[int(random.bounded(others.size()))]
                                                  : digits[int(random.bounded(64))];
        // The character-by-character decoder serves as the reference for every random text.
        QCOMPARE(toBytes(base64Decode(text.toStdString())), plainBase64(text));
    }
}

void TestXmlText::hexUpper()
{
    const uint8_t tag[] = { 'T', 'Y', 'P', 'E' };
    // Each byte gives two uppercase digits, the first byte first; a length of zero gives an empty
    // string.
    QCOMPARE(q(hexEncodeUpper(tag, 4)), QByteArray("54595045"));
    const uint8_t mixed[] = { 0x00, 0xab, 0xff, 0x10 };
    QCOMPARE(q(hexEncodeUpper(mixed, 4)), QByteArray("00ABFF10"));
    QCOMPARE(q(hexEncodeUpper(mixed, 0)), QByteArray(""));
}

void TestXmlText::xmlNames_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("name");
    // Names that are XML names stay as they are.
    for (const char *same : { "XDataBank", "WXFE_LevelDetails", "a_xb", "_x12", "a-b.c", "\xC3\x9C\xC3\xAF" })
        QTest::newRow(same) << QByteArray(same) << QByteArray(same);
    // A character that cannot appear becomes _x, its code point as four uppercase hex digits, and
    // _.
    QTest::newRow("percent") << QByteArray("%") << QByteArray("_x0025_");
    QTest::newRow("question mark") << QByteArray("A?B") << QByteArray("A_x003F_B");
    QTest::newRow("control byte") << QByteArray("Bad\x01Type") << QByteArray("Bad_x0001_Type");
    // A digit or dash is allowed inside a name, as "a-b.c" shows, but not first, so only a leading
    // one is escaped.
    QTest::newRow("leading digit") << QByteArray("1abc") << QByteArray("_x0031_abc");
    QTest::newRow("leading dash") << QByteArray("-a") << QByteArray("_x002D_a");
    // The colon is escaped too, so an encoded name never has a namespace prefix.
    QTest::newRow("colon") << QByteArray("a:b") << QByteArray("a_x003A_b");
    QTest::newRow("blank") << QByteArray("a b") << QByteArray("a_x0020_b");
    // A byte that is not part of valid UTF-8 is written as DC00 plus its value, so E9 becomes
    // _xDCE9_ and 80 becomes _xDC80_.
    QTest::newRow("latin-1 byte") << QByteArray("caf\xE9") << QByteArray("caf_xDCE9_");
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << QByteArray("_xDC80_");
    // Text that already looks like an escape has its underscore escaped, so decoding brings the
    // text back instead of the character.
    QTest::newRow("literal escape") << QByteArray("_x0041_") << QByteArray("_x005F_x0041_");
    // The underscore is escaped even when the escape-like text is not closed by an underscore.
    QTest::newRow("literal escape before escaped char") << QByteArray("_xABCD%") << QByteArray("_x005F_xABCD_x0025_");
    QTest::newRow("multiplication sign") << QByteArray("a\xC3\x97") << QByteArray("a_x00D7_");
    // A code point above four hex digits is written with eight, here because it may not start a
    // name.
    QTest::newRow("beyond BMP not allowed first") << QByteArray("\xF3\xB0\x80\x80") << QByteArray("_x000F0000_");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestXmlText::xmlNames()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, name);
    const std::string encoded = encodeXmlName(std::string_view(text.constData(), size_t(text.size())));
    QCOMPARE(QByteArray::fromStdString(encoded), name);
    // Decoding must give back exactly the bytes that were encoded.
    QCOMPARE(QByteArray::fromStdString(decodeXmlName(encoded)), text);
}

// Any byte string comes back from its name, and the name is one an XML reader accepts.
void TestXmlText::xmlNamesRoundTrip()
{
    std::mt19937 rng(17);
    // The pieces mix escape letters, characters allowed and not allowed in names, and bytes that
    // start, continue or break multibyte UTF-8 sequences, so random strings produce both valid and
    // broken sequences.
    const char pieces[] = { '_', 'x', '0', '4', '1', 'A', 'f', '%', '-', '.', '1', char(0xC3), char(0xA9), char(0xE9),
        char(0x80), char(0xF0), char(0x9F), char(0x98), char(0x80), '\x01', ' ', ':' };
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        // Each text has 1 to 12 pieces.
        for (int n = 1 + int(rng() % 12); n > 0; --n)
            text += pieces[rng() % sizeof pieces];
        const std::string name = encodeXmlName(std::string_view(text.constData(), size_t(text.size())));
        QCOMPARE(QByteArray::fromStdString(decodeXmlName(name)), text);
        // The name is wrapped as an empty element; any reader error means it is not a valid XML
        // name.
        QXmlStreamReader reader("<" + QByteArray::fromStdString(name) + "/>");
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString() + ": " + QString::fromStdString(name)));
    }
}

QTEST_GUILESS_MAIN(TestXmlText)
#include "tst_xmltext.moc"
