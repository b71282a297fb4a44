#include "floattext.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

// The plain readers the fast ones must equal: the run-time library in the C locale.
#ifdef _WIN32
double plainStrtod(const char *text, char **end)
{
    static const _locale_t c = _create_locale(LC_ALL, "C");
    return _strtod_l(text, end, c);
}
// Windows has no float reader with a locale argument: the extent strtod takes in the C locale, read by the run-time
// library's own strtof in a C locale of this process.
float plainStrtof(const char *text, char **end)
{
    static const bool cLocale = setlocale(LC_ALL, "C") != nullptr;
    Q_UNUSED(cLocale);
    plainStrtod(text, end);
    const std::string number(text, static_cast<const char *>(*end));
    return std::strtof(number.c_str(), nullptr);
}
#else
double plainStrtod(const char *text, char **end)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, c);
}
float plainStrtof(const char *text, char **end)
{
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtof_l(text, end, c);
}
#endif

std::string withPoints(std::string text)
{
    for (char &c : text)
        if (c == ',')
            c = '.';
    return text;
}

template <typename T> QByteArray bitsOf(T value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), int(sizeof value)).toHex();
}

// Number-like texts: mostly what the exporter writes, mixed with everything strtod reads differently
// from a plain decimal (blanks, signs, hexadecimal, inf, nan, out-of-range exponents, stray marks).
std::string randomText(QRandomGenerator &rng)
{
    static const char *const pieces[] = { "0", "1", "7", "9", "12", "00", "123456789", "3,14159", "0,5", ",", ".", "E",
        "e", "E+", "E-", "+", "-", " ", "\t", "\n", "0x", "0X1p3", "inf", "-INF", "nan", "NaN(1)", "E+38", "E-45",
        "E-50", "E+400", "e-330", "x", "1,5E-5", "1E+6", "99999999999999999999999", ";" };
    std::string text;
    const int n = int(rng.bounded(7));
    for (int i = 0; i < n; ++i)
        text += pieces[rng.bounded(int(sizeof pieces / sizeof pieces[0]))];
    return text;
}

} // namespace

class TestFloatText : public QObject
{
    Q_OBJECT

private slots:
    void singleValueEqualsStrtod_data();
    void singleValueEqualsStrtod();
    void listEqualsStrtofLoop();
};

void TestFloatText::singleValueEqualsStrtod_data()
{
    QTest::addColumn<QByteArray>("text");
    for (const char *text : { "", "0", "-0", "0,1", "1,5E-5", "1E+6", "1,23457E+8", "1E+20", "-3,40282E+38", "1E-45",
             "1E+39", "1E-400", " 1,5", "+2", "0x10", "-0x1p-2", "inf", "-nan", ".5", "-.5", "5.", ".", "-", "1e",
             "1,5,5", "4,9406564584124654E-324", "2,2250738585072011E-308" })
        QTest::newRow(text) << QByteArray(text);
}

void TestFloatText::singleValueEqualsStrtod()
{
    QFETCH(QByteArray, text);
    QCOMPARE(
        bitsOf(readFloatText(text.constData())), bitsOf(plainStrtod(withPoints(text.toStdString()).c_str(), nullptr)));
}

// Seeded random texts through both readers: every value and the count read must agree, bit for bit.
void TestFloatText::listEqualsStrtofLoop()
{
    QRandomGenerator rng(17);
    for (int round = 0; round < 200000; ++round) {
        std::string text = randomText(rng);
        for (int more = int(rng.bounded(4)); more > 0; --more)
            text += " " + randomText(rng);
        const std::string plain = withPoints(text);

        QCOMPARE(bitsOf(readFloatText(text.c_str())), bitsOf(plainStrtod(plain.c_str(), nullptr)));

        std::vector<float> expected;
        const char *p = plain.c_str();
        while (expected.size() < 12) {
            char *next = nullptr;
            const float value = plainStrtof(p, &next);
            if (next == p)
                break;
            expected.push_back(value);
            p = next;
        }
        float values[12];
        const int count = readFloatList(text.c_str(), values, 12);
        QCOMPARE(count, int(expected.size()));
        for (int i = 0; i < count; ++i)
            QCOMPARE(bitsOf(values[i]), bitsOf(expected[size_t(i)]));
    }
}

QTEST_GUILESS_MAIN(TestFloatText)
#include "tst_floattext.moc"
