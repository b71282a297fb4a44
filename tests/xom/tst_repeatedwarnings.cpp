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

// Feeds the lines in order through one filter that lets `shown` lines of a kind pass.
Replay replay(const std::vector<std::string> &lines, size_t shown, size_t maxKinds = 1024)
{
    RepeatedWarnings filter(shown, maxKinds);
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

} // namespace

Q_DECLARE_METATYPE(std::vector<std::string>)

class TestRepeatedWarnings : public QObject
{
    Q_OBJECT

private slots:
    void filter_data();
    void filter();
    void kindsAreBounded();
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

    // An object's id in the middle of the text is the word that varies.
    const std::string ctnrTail = " без заголовка CTNR (ctnr=\"0\") не первый в файле";
    QTest::newRow("one warning per object, id in the middle")
        << 100 << numbered("WARN: контейнер obj", ctnrTail, 130) << qnumbered("WARN: контейнер obj", ctnrTail, 100)
        << QStringList { QString::fromStdString(
               "WARN: ещё 30 таких же предупреждений не показано (всего 130): контейнер …" + ctnrTail) };

    // The varying word is fixed by the first two lines; a line differing elsewhere is a kind of its own.
    QTest::newRow("a different place is a different kind")
        << 2
        << numbered("WARN: id встречается несколько раз: x", "", 3)
            + std::vector<std::string> { "WARN: id встречается много раз: x0" }
        << qnumbered("WARN: id встречается несколько раз: x", "", 2)
            + QStringList { "WARN: id встречается много раз: x0" }
        << QStringList { "WARN: ещё 1 таких же предупреждений не показано (всего 3): id встречается несколько раз: …" };

    QTest::newRow("an id with a blank in it is not the varying word")
        << 1
        << std::vector<std::string> { "WARN: контейнер x1 без заголовка", "WARN: контейнер x2 без заголовка",
               "WARN: контейнер x 3 без заголовка" }
        << QStringList { "WARN: контейнер x1 без заголовка", "WARN: контейнер x 3 без заголовка" }
        << QStringList { "WARN: ещё 1 таких же предупреждений не показано (всего 2): контейнер … без заголовка" };
    QTest::newRow("two words varying are not one kind")
        << 2 << numbered("WARN: string index ", " out of range", 3) + numbered("WARN: string index 1 out of ", "", 2)
        << qnumbered("WARN: string index ", " out of range", 2) + qnumbered("WARN: string index 1 out of ", "", 2)
        << QStringList { "WARN: ещё 1 таких же предупреждений не показано (всего 3): string index … out of range" };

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

// Countless lines of no common shape cost a bounded table; past the bound every line is shown.
void TestRepeatedWarnings::kindsAreBounded()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 10; ++i)
        lines.push_back("WARN: " + std::to_string(i) + " and " + std::to_string(i));
    lines.push_back("WARN: 0 and 0");
    lines.push_back("WARN: 9 and 9");
    const Replay r = replay(lines, 1, 3);
    QCOMPARE(r.shown.size(), 11); // the repeat of a tracked kind is held back, the untracked one passes
    QCOMPARE(r.summary, QStringList { "WARN: ещё 1 таких же предупреждений не показано (всего 2): 0 and 0" });
}

QTEST_GUILESS_MAIN(TestRepeatedWarnings)
#include "tst_repeatedwarnings.moc"
