#include "repeatedwarnings.h"

#include <QStringList>
#include <QTest>

#include <string>
#include <vector>

namespace {

struct Replay
{
    QStringList shown;
    QStringList summary;
};

// Feeds the lines in order through one filter that lets `shown` lines of a kind and `perJob` warnings in all pass.
Replay replay(const std::vector<std::string> &lines, size_t shown, size_t perJob = RepeatedWarnings::kShownPerJob)
{
    RepeatedWarnings filter(shown, perJob);
    Replay r;
    for (const std::string &line : lines)
        if (filter.admit(line))
            r.shown << QString::fromStdString(line);
    for (const std::string &line : filter.summary())
        r.summary << QString::fromStdString(line);
    return r;
}

std::vector<std::string> numbered(const std::string &before, const std::string &after, int count, int from = 0)
{
    std::vector<std::string> lines;
    for (int i = from; i < from + count; ++i)
        lines.push_back(before + std::to_string(i) + after);
    return lines;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

QStringList qnumbered(const std::string &before, const std::string &after, int count, int from = 0)
{
    QStringList lines;
    for (const std::string &line : numbered(before, after, count, from))
        lines << QString::fromStdString(line);
    return lines;
}

QStringList qlines(const std::vector<std::string> &lines)
{
    QStringList out;
    for (const std::string &line : lines)
        out << QString::fromStdString(line);
    return out;
}

QString countLine(int held, int seen, const std::string &pattern)
{
    return QString::fromStdString("WARN: ещё " + std::to_string(held) + " таких же предупреждений не показано (всего "
        + std::to_string(seen) + "): " + pattern);
}

// "WARN:", fixed words and `last`: a line of n words.
std::string wordsLine(int n, const std::string &last)
{
    std::string line = "WARN:";
    for (int i = 1; i < n - 1; ++i)
        line += " w";
    return line + " " + last;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<std::string>)

class TestRepeatedWarnings : public QObject
{
    Q_OBJECT

private slots:
    void filter_data();
    void filter();
    void jobIsBounded_data();
    void jobIsBounded();
};

void TestRepeatedWarnings::filter_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("summary");

    const std::string unknown = "WARN: неизвестный тип в XML: Nope";
    QTest::newRow("the same warning 250 times")
        << 100 << std::vector<std::string>(250, unknown) << QStringList(100, QString::fromStdString(unknown))
        << QStringList { "WARN: ещё 150 таких же предупреждений не показано (всего 250): неизвестный тип в XML: Nope" };
    QTest::newRow("exactly as many as are shown") << 100 << std::vector<std::string>(100, unknown)
                                                  << QStringList(100, QString::fromStdString(unknown)) << QStringList();

    // An object's id in the middle of the text is the word that varies; (ctnr="0") could vary but never does.
    const std::string ctnrTail = " без заголовка CTNR (ctnr=\"0\") не первый в файле";
    QTest::newRow("one warning per object, id in the middle")
        << 100 << numbered("WARN: контейнер obj", ctnrTail, 130) << qnumbered("WARN: контейнер obj", ctnrTail, 100)
        << QStringList { QString::fromStdString(
               "WARN: ещё 30 таких же предупреждений не показано (всего 130): контейнер …" + ctnrTail) };

    // The fixed words make the kind; a line that differs in one of them is a kind of its own.
    QTest::newRow("a different fixed word is a different kind")
        << 2
        << numbered("WARN: id встречается несколько раз: x", "", 3)
            + std::vector<std::string> { "WARN: id встречается много раз: x0" }
        << qnumbered("WARN: id встречается несколько раз: x", "", 2)
            + QStringList { "WARN: id встречается много раз: x0" }
        << QStringList { "WARN: ещё 1 таких же предупреждений не показано (всего 3): id встречается несколько раз: …" };

    QTest::newRow("a fixed word inside an id makes another kind")
        << 1
        << std::vector<std::string> { "WARN: контейнер x1 без заголовка", "WARN: контейнер x2 без заголовка",
               "WARN: контейнер x 3 без заголовка" }
        << QStringList { "WARN: контейнер x1 без заголовка", "WARN: контейнер x 3 без заголовка" }
        << QStringList { "WARN: ещё 1 таких же предупреждений не показано (всего 2): контейнер … без заголовка" };
    QTest::newRow("a number where a fixed word stood is another kind")
        << 2 << numbered("WARN: string index ", " out of range", 3) + numbered("WARN: string index 1 out of ", "", 2)
        << qnumbered("WARN: string index ", " out of range", 2) + qnumbered("WARN: string index 1 out of ", "", 2)
        << QStringList { "WARN: ещё 1 таких же предупреждений не показано (всего 3): string index … out of range" };

    std::vector<std::string> twoNumbers;
    for (int i = 0; i < 130; ++i)
        twoNumbers.push_back("WARN: string index " + std::to_string(i) + " out of range " + std::to_string(7 * i + 3));
    QTest::newRow("two words varying are one kind")
        << 100 << twoNumbers << qlines(std::vector<std::string>(twoNumbers.begin(), twoNumbers.begin() + 100))
        << QStringList { countLine(30, 130, "string index … out of range …") };
    QTest::newRow("an id of several words, a number among them")
        << 1 << numbered("WARN: контейнер obj ", " box 2 без заголовка", 3)
        << qnumbered("WARN: контейнер obj ", " box 2 без заголовка", 1)
        << QStringList { countLine(2, 3, "контейнер obj … box 2 без заголовка") };
    QTest::newRow("numbers side by side are one part, however many")
        << 1
        << std::vector<std::string> { "WARN: offsets 1 2 3 ignored", "WARN: offsets 4 ignored",
               "WARN: offsets 5 6 ignored" }
        << QStringList { "WARN: offsets 1 2 3 ignored" } << QStringList { countLine(2, 3, "offsets … ignored") };
    QTest::newRow("a quoted name varies, blanks and all")
        << 1
        << std::vector<std::string> { "WARN: тип \"Level Pack\" не найден", "WARN: тип \"Menu\" не найден",
               "WARN: тип «Старый уровень» не найден", "WARN: тип “x y z” не найден" }
        << QStringList { "WARN: тип \"Level Pack\" не найден" } << QStringList { countLine(3, 4, "тип … не найден") };
    QTest::newRow("an unclosed quote is a plain character")
        << 1 << std::vector<std::string> { "WARN: имя \"x b", "WARN: имя \"x c" }
        << QStringList { "WARN: имя \"x b", "WARN: имя \"x c" } << QStringList();

    QTest::newRow("a warning of 64 words is one of a kind")
        << 1 << numbered(wordsLine(64, "id"), "", 3) << qnumbered(wordsLine(64, "id"), "", 1)
        << QStringList { countLine(2, 3, wordsLine(64, "…").substr(6)) };
    QTest::newRow("a warning of 65 words is shown as it is")
        << 1 << numbered(wordsLine(65, "id"), "", 3) << qnumbered(wordsLine(65, "id"), "", 3) << QStringList();

    QTest::newRow("kinds interleaved keep their own counts, summarised in order of appearance")
        << 2
        << std::vector<std::string> { "WARN: b 1", "WARN: a x y", "WARN: b 2", "WARN: a x y", "WARN: b 3",
               "WARN: a x y" }
        << QStringList { "WARN: b 1", "WARN: a x y", "WARN: b 2", "WARN: a x y" }
        << QStringList { "WARN: ещё 1 таких же предупреждений не показано (всего 3): b …",
               "WARN: ещё 1 таких же предупреждений не показано (всего 3): a x y" };

    QTest::newRow("lines that are not warnings all pass")
        << 2 << numbered("[", "/500] level.xom", 300) + std::vector<std::string>(3, "in:  a.xml")
        << qnumbered("[", "/500] level.xom", 300) + QStringList(3, "in:  a.xml") << QStringList();
}

void TestRepeatedWarnings::filter()
{
    QFETCH(int, limit);
    QFETCH(std::vector<std::string>, lines);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, summary);
    const Replay r = replay(lines, size_t(limit));
    QCOMPARE(r.shown, shown);
    QCOMPARE(r.summary, summary);
}

// Past the job's bound no warning passes, whatever its kind: lines of tracked kinds count on their kinds, all
// others on one last count line.
void TestRepeatedWarnings::jobIsBounded_data()
{
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("summary");

    QTest::newRow("kinds at the bound") << std::vector<std::string> { "WARN: a 1", "WARN: a 2", "WARN: b 1",
        "WARN: a 3", "WARN: c", "WARN: b 2", "in:  x.xml", "WARN: d" }
                                        << QStringList { "WARN: a 1", "WARN: a 2", "WARN: b 1", "in:  x.xml" }
                                        << QStringList { countLine(1, 3, "a …"), countLine(1, 2, "b …"),
                                               countLine(2, 2, "…") };
    QTest::newRow("long warnings count toward the bound") << numbered(wordsLine(70, "n"), "",
        5) << qnumbered(wordsLine(70, "n"), "", 3) << QStringList { countLine(2, 2, "…") };
    std::vector<std::string> distinct;
    for (char c = 'a'; c <= 'z'; ++c)
        distinct.push_back(std::string("WARN: тип ") + c + c + " не найден");
    QTest::newRow("all distinct") << distinct << qlines({ distinct[0], distinct[1], distinct[2] })
                                  << QStringList { countLine(23, 23, "…") };
}

void TestRepeatedWarnings::jobIsBounded()
{
    QFETCH(std::vector<std::string>, lines);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, summary);
    const Replay r = replay(lines, 2, 3);
    QCOMPARE(r.shown, shown);
    QCOMPARE(r.summary, summary);
}

QTEST_GUILESS_MAIN(TestRepeatedWarnings)
#include "tst_repeatedwarnings.moc"
