/*
 * Checks the RepeatedWarnings filter by feeding lists of lines through admit, collecting the lines
 * it lets pass, and then reading its summary lines. Each test is data-driven, and each row gives
 * the input lines along with the expected shown lines and summary. filter covers how lines group
 * into kinds: fixed words stay in the pattern, while numbers, words with digits, hexadecimal
 * values and quoted names vary. jobIsBounded uses small per-job and kind bounds, and
 * noKindDisappears uses the default per-kind bound with long floods, so late and rare problems
 * stay visible.
 */
#include "repeatedwarnings.h"

#include <QStringList>
#include <QTest>

#include <string>
#include <vector>

namespace {

// shown holds the lines admit let through, in input order; summary holds the filter's closing
// lines about everything it held back.
struct Replay
{
    QStringList shown;
    QStringList summary;
};

// Feeds the lines in order through one filter that lets `shown` lines of a kind and `perJob` repeated warnings in
// all pass, and tracks `kinds` kinds.
Replay replay(const std::vector<std::string> &lines, size_t shown, size_t perJob = RepeatedWarnings::kShownPerJob,
    size_t kinds = RepeatedWarnings::kKindsPerJob)
{
    // A fresh filter for each replay, so no counts carry over from one data row to the next.
    RepeatedWarnings filter(shown, perJob, kinds);
    Replay r;
    for (const std::string &line : lines)
        if (filter.admit(line))
            r.shown << QString::fromStdString(line);
    // summary is read only after every line has gone through admit, so it accounts for all lines
    // that were held back.
    for (const std::string &line : filter.summary())
        r.summary << QString::fromStdString(line);
    return r;
}

// Builds count lines of before + i + after for i from `from` up to from + count - 1; numbered("x",
// "y", 3, 5) gives x5y, x6y, x7y.
std::vector<std::string> numbered(const std::string &before, const std::string &after, int count, int from = 0)
{
    std::vector<std::string> lines;
    for (int i = from; i < from + count; ++i)
        lines.push_back(before + std::to_string(i) + after);
    return lines;
}

// Takes the left vector by value and appends the right one, so data rows can chain input vectors
// with +.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The same lines as numbered, as a QStringList for the expected columns.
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

// Expected count line for one kind: held lines not shown, seen lines of that kind in total, and
// the pattern without the "WARN: " prefix, with its list of varying values if any.
QString countLine(int held, int seen, const std::string &pattern)
{
    return QString::fromStdString("WARN: ещё " + std::to_string(held) + " таких же предупреждений не показано (всего "
        + std::to_string(seen) + "): " + pattern);
}

// "WARN:", fixed words and `last`: a line of n words.
std::string wordsLine(int n, const std::string &last)
{
    // The loop adds n - 2 words, so with "WARN:" and last the line has n words; wordsLine(3, "id")
    // is "WARN: w id".
    std::string line = "WARN:";
    for (int i = 1; i < n - 1; ++i)
        line += " w";
    return line + " " + last;
}

} // namespace

// Registers std::vector<std::string> so it can be a QTest data column.
Q_DECLARE_METATYPE(std::vector<std::string>)

class TestRepeatedWarnings : public QObject
{
    Q_OBJECT

private slots:
    void filter_data();
    void filter();
    void jobIsBounded_data();
    void jobIsBounded();
    void noKindDisappears_data();
    void noKindDisappears();
};

// Each row gives the per-kind limit, input lines, expected shown lines and expected summary;
// per-job and kind bounds keep their defaults.
void TestRepeatedWarnings::filter_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("summary");

    const std::string unknown = "WARN: неизвестный тип в XML: Nope";
    // 250 equal lines at limit 100: the first 100 pass and 150 are held of 250; nothing varies, so
    // the count line carries no value list.
    QTest::newRow("the same warning 250 times")
        << 100 << std::vector<std::string>(250, unknown) << QStringList(100, QString::fromStdString(unknown))
        << QStringList { "WARN: ещё 150 таких же предупреждений не показано (всего 250): неизвестный тип в XML: Nope" };
    // Exactly as many lines as the limit: nothing is held, so the summary is empty.
    QTest::newRow("exactly as many as are shown") << 100 << std::vector<std::string>(100, unknown)
                                                  << QStringList(100, QString::fromStdString(unknown)) << QStringList();

    // An object's id in the middle of the text is the word that varies; (ctnr="0") could vary but never does.
    const std::string ctnrTail = " без заголовка CTNR (ctnr=\"0\") не первый в файле";
    // 130 lines at limit 100 hold obj100 to obj129; the count line lists the first five held
    // values and counts the other 30 - 5 = 25.
    QTest::newRow("one warning per object, id in the middle")
        << 100 << numbered("WARN: контейнер obj", ctnrTail, 130) << qnumbered("WARN: контейнер obj", ctnrTail, 100)
        << QStringList { QString::fromStdString(
               "WARN: ещё 30 таких же предупреждений не показано (всего 130): контейнер …" + ctnrTail
               + " (…: obj100, obj101, obj102, obj103, obj104 и ещё 25 других)") };

    // The fixed words make the kind; a line that differs in one of them is a kind of its own.
    QTest::newRow("a different fixed word is a different kind")
        << 2
        << numbered("WARN: id встречается несколько раз: x", "", 3)
            + std::vector<std::string> { "WARN: id встречается много раз: x0" }
        << qnumbered("WARN: id встречается несколько раз: x", "", 2)
            + QStringList { "WARN: id встречается много раз: x0" }
        << QStringList {
               "WARN: ещё 1 таких же предупреждений не показано (всего 3): id встречается несколько раз: … (…: x2)"
           };

    // "x 3" splits into the word x and the number 3, so its fixed words differ from "x1"/"x2"; it
    // starts a kind of its own and passes as that kind's first line.
    QTest::newRow("a fixed word inside an id makes another kind")
        << 1
        << std::vector<std::string> { "WARN: контейнер x1 без заголовка", "WARN: контейнер x2 без заголовка",
               "WARN: контейнер x 3 без заголовка" }
        << QStringList { "WARN: контейнер x1 без заголовка", "WARN: контейнер x 3 без заголовка" }
        << QStringList {
               "WARN: ещё 1 таких же предупреждений не показано (всего 2): контейнер … без заголовка (…: x2)"
           };
    // The second group has a number where "range" stood, so it is a separate kind and both its
    // lines pass at limit 2 while the first group holds one.
    QTest::newRow("a number where a fixed word stood is another kind")
        << 2 << numbered("WARN: string index ", " out of range", 3) + numbered("WARN: string index 1 out of ", "", 2)
        << qnumbered("WARN: string index ", " out of range", 2) + qnumbered("WARN: string index 1 out of ", "", 2)
        << QStringList {
               "WARN: ещё 1 таких же предупреждений не показано (всего 3): string index … out of range (…: 2)"
           };

    std::vector<std::string> twoNumbers;
    for (int i = 0; i < 130; ++i)
        twoNumbers.push_back("WARN: string index " + std::to_string(i) + " out of range " + std::to_string(7 * i + 3));
    QTest::newRow("two words varying are one kind")
        << 100 << twoNumbers << qlines(std::vector<std::string>(twoNumbers.begin(), twoNumbers.begin() + 100))
        << QStringList { countLine(30, 130,
               "string index … out of range … (…: 100, 101, 102, 103, 104 и ещё 25 других; …: 703, 710, 717, 724, 731 "
               "и ещё 25 других)") };
    // Only the number after obj varies; the constant 2 in "box 2" stays in the pattern.
    QTest::newRow("an id of several words, a number among them")
        << 1 << numbered("WARN: контейнер obj ", " box 2 без заголовка", 3)
        << qnumbered("WARN: контейнер obj ", " box 2 без заголовка", 1)
        << QStringList { countLine(2, 3, "контейнер obj … box 2 без заголовка (…: 1, 2)") };
    // Numbers side by side make one varying part, so lines with one, two or three numbers there
    // still share a kind.
    QTest::newRow("numbers side by side are one part, however many")
        << 1
        << std::vector<std::string> { "WARN: offsets 1 2 3 ignored", "WARN: offsets 4 ignored",
               "WARN: offsets 5 6 ignored" }
        << QStringList { "WARN: offsets 1 2 3 ignored" }
        << QStringList { countLine(2, 3, "offsets … ignored (…: 4, 5 6)") };
    // A name in ASCII, angle or curly quotes counts as one varying part even with blanks inside,
    // and the listed values keep their quotes.
    QTest::newRow("a quoted name varies, blanks and all")
        << 1
        << std::vector<std::string> { "WARN: тип \"Level Pack\" не найден", "WARN: тип \"Menu\" не найден",
               "WARN: тип «Старый уровень» не найден", "WARN: тип “x y z” не найден" }
        << QStringList { "WARN: тип \"Level Pack\" не найден" }
        << QStringList { countLine(3, 4, "тип … не найден (…: \"Menu\", «Старый уровень», “x y z”)") };
    // Without a closing quote the words are plain, so b and c are fixed words, the lines are
    // different kinds and both pass with no summary.
    QTest::newRow("an unclosed quote is a plain character")
        << 1 << std::vector<std::string> { "WARN: имя \"x b", "WARN: имя \"x c" }
        << QStringList { "WARN: имя \"x b", "WARN: имя \"x c" } << QStringList();

    // 64 words still group into a kind; substr(6) drops "WARN: " because count lines quote the
    // pattern after that prefix.
    QTest::newRow("a warning of 64 words is one of a kind")
        << 1 << numbered(wordsLine(64, "id"), "", 3) << qnumbered(wordsLine(64, "id"), "", 1)
        << QStringList { countLine(2, 3, wordsLine(64, "…").substr(6) + " (…: id1, id2)") };
    // At 65 words every line passes unchanged despite limit 1, and nothing is summarised.
    QTest::newRow("a warning of 65 words is shown as it is")
        << 1 << numbered(wordsLine(65, "id"), "", 3) << qnumbered(wordsLine(65, "id"), "", 3) << QStringList();

    // Each kind counts on its own; "a x y" repeats exactly so its count line has no values, and b
    // comes first because it appeared first.
    QTest::newRow("kinds interleaved keep their own counts, summarised in order of appearance")
        << 2
        << std::vector<std::string> { "WARN: b 1", "WARN: a x y", "WARN: b 2", "WARN: a x y", "WARN: b 3",
               "WARN: a x y" }
        << QStringList { "WARN: b 1", "WARN: a x y", "WARN: b 2", "WARN: a x y" }
        << QStringList { "WARN: ещё 1 таких же предупреждений не показано (всего 3): b … (…: 3)",
               "WARN: ещё 1 таких же предупреждений не показано (всего 3): a x y" };

    // The letters of a name stay fixed and a digit varies, so XWidget2 and XWidget7 share a kind
    // and XGadget3 starts another.
    QTest::newRow("a digit in a name varies, the name's letters do not")
        << 1
        << std::vector<std::string> { "WARN: тип XWidget2 не найден", "WARN: тип XWidget7 не найден",
               "WARN: тип XGadget3 не найден" }
        << QStringList { "WARN: тип XWidget2 не найден", "WARN: тип XGadget3 не найден" }
        << QStringList { countLine(1, 2, "тип … не найден (…: XWidget7)") };

    // id-7 and id-12 share a kind, box3 is alone, and 0x1F and 0x20 share a hexadecimal kind; box3
    // has no count line since nothing of it was held.
    QTest::newRow("numbers in an id vary, its letters do not")
        << 1
        << std::vector<std::string> { "WARN: контейнер id-7 без заголовка", "WARN: контейнер id-12 без заголовка",
               "WARN: контейнер box3 без заголовка", "WARN: контейнер 0x1F без заголовка",
               "WARN: контейнер 0x20 без заголовка" }
        << QStringList { "WARN: контейнер id-7 без заголовка", "WARN: контейнер box3 без заголовка",
               "WARN: контейнер 0x1F без заголовка" }
        << QStringList { countLine(1, 2, "контейнер … без заголовка (…: id-12)"),
               countLine(1, 2, "контейнер … без заголовка (…: 0x20)") };

    // 0x or 0X prefixes, any case of digit and any length all vary within one kind.
    QTest::newRow("hexadecimal numbers of every digit are one kind")
        << 1
        << std::vector<std::string> { "WARN: bad offset 0x1e", "WARN: bad offset 0x0123456789",
               "WARN: bad offset 0xabcdef", "WARN: bad offset 0xABCDEF", "WARN: bad offset 0XfF" }
        << QStringList { "WARN: bad offset 0x1e" }
        << QStringList { countLine(4, 5, "bad offset … (…: 0x0123456789, 0xabcdef, 0xABCDEF, 0XfF)") };

    // Lines without the "WARN:" prefix pass whatever the limit of 2 and never reach the summary.
    QTest::newRow("lines that are not warnings all pass")
        << 2 << numbered("[", "/500] level.xom", 300) + std::vector<std::string>(3, "in:  a.xml")
        << qnumbered("[", "/500] level.xom", 300) + QStringList(3, "in:  a.xml") << QStringList();
}

// Replays the row at its per-kind limit with the default job bounds.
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

// Past the job's bound of repeated lines only the first line of a new kind passes; lines of tracked kinds count on
// their kinds. Past the bound of kinds, the lines of further kinds count on one last line that quotes the first.
void TestRepeatedWarnings::jobIsBounded_data()
{
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("summary");

    // With bounds 2, 3 and 4: a 1, a 2 and b 1 pass, and a 3 is held past a's limit. c passes as a
    // new kind's first line, and b 2 is held on b once the job bound is reached. The plain line
    // passes, and d passes as the fourth kind. e is a fifth kind, so it goes on the other-kinds
    // line, and the second c counts on c.
    QTest::newRow("kinds at the bounds")
        << std::vector<std::string> { "WARN: a 1", "WARN: a 2", "WARN: b 1", "WARN: a 3", "WARN: c", "WARN: b 2",
               "in:  x.xml", "WARN: d", "WARN: e", "WARN: c" }
        << QStringList { "WARN: a 1", "WARN: a 2", "WARN: b 1", "WARN: c", "in:  x.xml", "WARN: d" }
        << QStringList { countLine(1, 3, "a … (…: 3)"), countLine(1, 2, "b … (…: 2)"), countLine(1, 2, "c"),
               "WARN: ещё 1 предупреждений других видов не показано (видов больше 4): e" };
    // At 70 words each line is its own kind; four fill the kind bound and pass, and n4 and n5 are
    // quoted on the other-kinds line, joined by "; ".
    QTest::newRow("long warnings, each a kind of its own")
        << numbered(wordsLine(70, "n"), "", 6) << qnumbered(wordsLine(70, "n"), "", 4)
        << QStringList { QString::fromStdString("WARN: ещё 2 предупреждений других видов не показано (видов больше 4): "
               + wordsLine(70, "n4").substr(6) + "; " + wordsLine(70, "n5").substr(6)) };
    // 26 distinct kinds: four pass and 22 are held, and the other-kinds line quotes three of them
    // and counts 22 - 3 = 19 more.
    std::vector<std::string> distinct;
    for (char c = 'a'; c <= 'z'; ++c)
        distinct.push_back(std::string("WARN: тип ") + c + c + " не найден");
    QTest::newRow("all distinct") << distinct << qlines({ distinct[0], distinct[1], distinct[2], distinct[3] })
                                  << QStringList {
                                         "WARN: ещё 22 предупреждений других видов не показано (видов больше "
                                         "4): тип ee не найден; тип ff не найден; тип gg не найден и ещё 19"
                                     };
}

// Per-kind bound 2, per-job bound 3, kind bound 4.
void TestRepeatedWarnings::jobIsBounded()
{
    QFETCH(std::vector<std::string>, lines);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, summary);
    const Replay r = replay(lines, 2, 3, 4);
    QCOMPARE(r.shown, shown);
    QCOMPARE(r.summary, summary);
}

// Problems that come late, or that differ from a flood only in the letters of a name, are each shown once in full at
// the job's own bounds; the counts name what varied among the lines held back.
void TestRepeatedWarnings::noKindDisappears_data()
{
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("summary");

    const std::string unknown = "WARN: неизвестный тип в XML: ";
    // The names differ in letters, so XGadget3 is a new kind and passes even after the 100
    // XWidget2 lines shown; the 50 held lines are all equal, so no value list follows.
    QTest::newRow("one unknown type after 150 of another, both names with a digit")
        << std::vector<std::string>(150, unknown + "XWidget2") + std::vector<std::string> { unknown + "XGadget3" }
        << QStringList(100, QString::fromStdString(unknown + "XWidget2"))
            + QStringList { QString::fromStdString(unknown + "XGadget3") }
        << QStringList { countLine(50, 150, "неизвестный тип в XML: XWidget2") };

    // Ten kinds of 100 lines each, all shown at the per-kind limit, so none of them gets a count
    // line.
    std::vector<std::string> flood;
    QStringList floodShown;
    for (char type = 'A'; type < 'A' + 10; ++type) {
        flood.insert(flood.end(), 100, unknown + "XType" + type);
        floodShown += QStringList(100, QString::fromStdString(unknown + "XType" + type));
    }
    const std::vector<std::string> late { "WARN: XDataBank href не найден: lost-1",
        "WARN: id встречается несколько раз: dup-1", "WARN: id встречается несколько раз: dup-2",
        "WARN: id встречается несколько раз: dup-3" };
    // lost-1 and dup-1 pass as first lines of new kinds, while dup-2 and dup-3 are held on their
    // kind.
    QTest::newRow("four late problems past the job's bound")
        << flood + late << floodShown + qlines({ late[0], late[1] })
        << QStringList { countLine(2, 3, "id встречается несколько раз: … (…: dup-2, dup-3)") };

    std::vector<std::string> many = numbered("WARN: string index ", " out of range", 400);
    // 400 lines at limit 100 hold 300, and the count line gives the rest after five values as a
    // lower bound rather than the exact 295.
    QTest::newRow("more values than a count line counts")
        << many << qlines({ many.begin(), many.begin() + 100 })
        << QStringList { countLine(
               300, 400, "string index … out of range (…: 100, 101, 102, 103, 104 и ещё не менее 251 других)") };
}

// Runs each row at the default per-kind limit with default job bounds.
void TestRepeatedWarnings::noKindDisappears()
{
    QFETCH(std::vector<std::string>, lines);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, summary);
    const Replay r = replay(lines, RepeatedWarnings::kShownPerKind);
    QCOMPARE(r.shown, shown);
    QCOMPARE(r.summary, summary);
}

QTEST_GUILESS_MAIN(TestRepeatedWarnings)
#include "tst_repeatedwarnings.moc"
