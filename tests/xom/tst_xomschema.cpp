/*
 * Drives XomSchema through QTest cases that load schemas from the built-in resource, from files
 * and from in-memory XML text, then compare the resulting type registry with expected text. The
 * anonymous-namespace helpers turn a type's field list into one line per field, so a whole
 * expectation fits in a QStringList, and wrap a body in the top-level xomSCHM element that every
 * load needs. Each _data slot supplies rows that the slot of the same base name fetches column by
 * column. The cases cover path handling, what a failed load does to the registry, how nesting
 * passes fields down, the rules that pick a field's kind, the built-in special types, and the
 * limits on deep or multiplying nesting.
 */
#include "xomschema.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One field as a line: name, kind, then whatever differs from the defaults.
QString describe(const XomFieldDesc &f)
{
    // Name and kind are always printed, so an XInt field named f gives "f 3", which is the number
    // the scalar table in fieldRules_data expects for XInt.
    QString line = QStringLiteral("%1 %2").arg(QString::fromStdString(f.name)).arg(kindNumber(f.kind));
    // elem is printed only when set, so a plain scalar stays short, while a collection of XNode
    // references prints "f 18 elem=16 href=XNode".
    if (f.elemKind != XomFieldKind::Unknown)
        line += QStringLiteral(" elem=%1").arg(kindNumber(f.elemKind));
    if (!f.href.empty())
        line += QStringLiteral(" href=%1").arg(QString::fromStdString(f.href));
    if (f.Xpack)
        line += QStringLiteral(" pack");
    // 0..999 counts as the default range and is left out; any other pair is printed, e.g. Xver=2
    // alone gives " ver=2..999".
    if (f.Xver != 0 || f.Nver != 999)
        line += QStringLiteral(" ver=%1..%2").arg(f.Xver).arg(f.Nver);
    return line;
}

QStringList describe(const XomTypeDesc *type)
{
    QStringList lines;
    if (!type)
        return { QStringLiteral("<none>") };
    for (const XomFieldDesc &f : type->fields)
        lines << describe(f);
    return lines;
}

std::string schemaText(const char *body)
{
    // The body is pasted in raw, so it must be well-formed on its own for the wrapped text to
    // parse.
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<xomSCHM Xgame=\"T\">") + body + "</xomSCHM>";
}

} // namespace

// QTest runs each private slot in turn, and a slot ending in _data supplies rows for the slot with
// the same base name.
class TestXomSchema : public QObject
{
    Q_OBJECT

private slots:
    void builtinPaths_data();
    void builtinPaths();
    void qrcPathGoesToQFileUnchanged();
    void filePaths();
    void failedLoads();
    void walk_data();
    void walk();
    void typeAttributes();
    void fieldRules_data();
    void fieldRules();
    void builtinSpecialTypes_data();
    void builtinSpecialTypes();
    void hostileNesting();
    void largeSchemasWithinBudget_data();
    void largeSchemasWithinBudget();
};

void TestXomSchema::builtinPaths_data()
{
    QTest::addColumn<QString>("path");
    // All four rows expect the built-in schema: an empty path and every path starting with ":/"
    // load it, even names of resources that do not exist.
    QTest::newRow("empty") << "";
    QTest::newRow("XOMSCHM.dat") << ":/XOMSCHM.dat";
    QTest::newRow("other resource name") << ":/no/such/thing.xml";
    QTest::newRow("bare prefix") << ":/";
}

void TestXomSchema::builtinPaths()
{
    QFETCH(QString, path);
    XomSchema schema;
    QVERIFY(schema.load(path.toStdString()));
    // The built-in schema holds exactly 204 types and XDataBank has 9 fields; lookups are case
    // sensitive, and XContainer is not registered although hrefs name it.
    QCOMPARE(schema.types().size(), size_t(204));
    const XomTypeDesc *bank = schema.find("XDataBank");
    QVERIFY(bank);
    QCOMPARE(bank->fields.size(), size_t(9));
    QCOMPARE(schema.find("XContainer"), nullptr);
    QCOMPARE(schema.find("xdatabank"), nullptr);
}

void TestXomSchema::qrcPathGoesToQFileUnchanged()
{
    // QFile knows no "qrc:" scheme, so the path names the folder "qrc:" relative to the
    // working directory; finding the file there shows the path reached QFile as given.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is literally named "qrc:", so "qrc:/s.xml" resolves to a real file once the
    // temporary directory is the working directory.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("qrc:")));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("qrc:/s.xml")),
        QByteArray::fromStdString(schemaText("<A guid=\"{1}\"><f>XInt</f></A>"))));
    QVERIFY(writeBytes(dir.filePath(QStringLiteral("qrc:/empty.xml")), QByteArray()));
    const QString previous = QDir::currentPath();
    // The working directory is process-wide, so it is restored before the first QVERIFY below,
    // since a failing QVERIFY returns early and would leave it changed.
    QVERIFY(QDir::setCurrent(dir.path()));

    XomSchema schema;
    const bool loaded = schema.load("qrc:/s.xml");
    const bool missing = schema.load("qrc:/missing.xml");
    // A missing file and an empty file both fail; the final "f 3" check shows that neither failure
    // cleared the type loaded from s.xml.
    const bool empty = schema.load("qrc:/empty.xml");
    QDir::setCurrent(previous);

    QVERIFY(loaded);
    QVERIFY(!missing);
    QVERIFY(!empty);
    QCOMPARE(describe(schema.find("A")), QStringList { "f 3" });
}

void TestXomSchema::filePaths()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A non-ASCII file name checks that the UTF-8 std::string path reaches the file system intact.
    const QString good = dir.filePath(QStringLiteral("схема.xml"));
    const QString empty = dir.filePath(QStringLiteral("empty.xml"));
    QVERIFY(writeBytes(good, QByteArray::fromStdString(schemaText("<A guid=\"{1}\"><f>XFloat</f></A>"))));
    QVERIFY(writeBytes(empty, QByteArray()));

    XomSchema schema;
    QVERIFY(schema.load(good.toStdString()));
    QCOMPARE(schema.types().size(), size_t(1));
    QCOMPARE(describe(schema.find("A")), QStringList { "f 4" });

    // Failing reads leave the loaded registry alone.
    QVERIFY(!schema.load(empty.toStdString()));
    QVERIFY(!schema.load(dir.filePath(QStringLiteral("missing.xml")).toStdString()));
    // A directory path fails like a missing file, and after all three failures the one type from
    // the good file is still there.
    QVERIFY(!schema.load(dir.path().toStdString()));
    QCOMPARE(schema.types().size(), size_t(1));
}

void TestXomSchema::failedLoads()
{
    XomSchema schema;
    QVERIFY(schema.load(":/XOMSCHM.dat"));
    const size_t builtinCount = schema.types().size();

    // Not XML: the registry stays as it was.
    QVERIFY(!schema.loadFromText("<xomSCHM><A guid=\"{1}\">"));
    // Malformed XML and a null pointer both fail without touching the registry, so the built-in
    // count survives.
    QVERIFY(!schema.loadFromText("not xml at all <"));
    QVERIFY(!schema.loadFromText(nullptr));
    QCOMPARE(schema.types().size(), builtinCount);

    // Well-formed but the wrong root: the registry is emptied.
    QVERIFY(!schema.loadFromText("<schema><A guid=\"{1}\"/></schema>"));
    QVERIFY(schema.types().empty());
    // The empty path reloads the built-in schema; an empty string then fails like malformed XML
    // and keeps those types.
    QVERIFY(schema.load(""));
    QVERIFY(!schema.loadFromText(""));
    QCOMPARE(schema.types().size(), builtinCount);

    // Only a top-level root counts.
    QVERIFY(!schema.loadFromText("<x><xomSCHM><A guid=\"{1}\"/></xomSCHM></x>"));
    QVERIFY(schema.types().empty());
}

void TestXomSchema::walk_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("types"); // "Name: field, field" in name order

    // Nested type elements inherit all of their ancestors' fields after their own: C lists h, then
    // B's g, then A's f.
    QTest::newRow("inherited fields come after own ones")
        << "<A guid='{1}'><f>XInt</f><B guid='{2}'><g>XFloat</g><C guid='{3}'><h>XBool</h></C></B></A>"
        << QStringList { "A: f 3", "B: g 4, f 3", "C: h 5, g 4, f 3" };
    // A child inherits the parent's complete list, including fields that come after the child
    // element, so B gets g as well.
    QTest::newRow("fields after a nested type still belong to the parent")
        << "<A guid='{1}'><f>XInt</f><B guid='{2}'/><g>XUInt8</g></A>" << QStringList { "A: f 3, g 6", "B: f 3, g 6" };
    // An element with Xtype XClass hands its fields to children but is not registered; XDesc
    // registers normally.
    QTest::newRow("XClass passes down without registering")
        << "<Base guid='{1}' Xtype='XClass'><n>XString</n><D guid='{2}' Xtype='XDesc'/></Base>"
        << QStringList { "D: n 1" };
    // Fields directly under the root are inherited by every type.
    QTest::newRow("root fields reach every type") << "<r>XUInt16</r><A guid='{1}'/>" << QStringList { "A: r 7" };
    // The second A, with guid {3}, replaces the first outright rather than merging, so f is gone
    // and A lists its own g before the p it inherits from P.
    QTest::newRow("later duplicate replaces earlier")
        << "<A guid='{1}'><f>XInt</f></A><P guid='{2}' Xtype='XClass'><p>XBool</p><A guid='{3}'><g>XInt8</g></A></P>"
        << QStringList { "A: g 8, p 5" };
    // An element inside a field is never walked as a type; Hidden is not registered, and f has no
    // text of its own, so its kind is 0.
    QTest::newRow("type inside a field is a field's content")
        << "<A guid='{1}'><f><Hidden guid='{2}'><x>XInt</x></Hidden></f></A>" << QStringList { "A: f 0" };
    // Only a non-empty guid makes an element a type; B here is an ordinary XInt field.
    QTest::newRow("empty guid makes a field") << "<A guid='{1}'><B guid=''>XInt</B></A>" << QStringList { "A: B 3" };
    QTest::newRow("element without guid at top level is a root field")
        << "<A>XInt</A><B guid='{2}'/>" << QStringList { "B: A 3" };
    // A nested xomSCHM is skipped with its whole subtree, so B never registers, while the later f
    // is still read.
    QTest::newRow("nested xomSCHM is skipped")
        << "<A guid='{1}'><xomSCHM guid='{9}'><B guid='{2}'/></xomSCHM><f>XInt</f></A>" << QStringList { "A: f 3" };
    QTest::newRow("comments and text are ignored")
        << "<!-- c --><A guid='{1}'>text<!-- c --><f>XInt</f><![CDATA[x]]></A>" << QStringList { "A: f 3" };
}

void TestXomSchema::walk()
{
    QFETCH(QString, body);
    QFETCH(QStringList, types);

    XomSchema schema;
    // The QString body is converted to UTF-8 and wrapped, because loadFromText takes a C string.
    QVERIFY(schema.loadFromText(schemaText(body.toUtf8().constData()).c_str()));
    QStringList actual;
    // The registry iterates in name order, which the expected lists follow, and each entry's own
    // name must equal its key.
    for (const auto &[name, type] : schema.types()) {
        QCOMPARE(QString::fromStdString(type.name), QString::fromStdString(name));
        actual << QString::fromStdString(name) + ": " + describe(&type).join(", ");
    }
    QCOMPARE(actual, types);
}

void TestXomSchema::typeAttributes()
{
    XomSchema schema;
    // Xver takes decimal, 0x hex and negative values and defaults to 0; NoCntr is true for "true"
    // and "Yes", false for "false", "0" or when absent.
    QVERIFY(schema.loadFromText(schemaText("<A guid='{1}' Xver='3' NoCntr='true'/>"
                                           "<B guid='{2}' Xver='0x10' NoCntr='Yes'/>"
                                           "<C guid='{3}' NoCntr='false'/>"
                                           "<D guid='{4}' Xver='-2' NoCntr='0'/>")
                                    .c_str()));
    const XomTypeDesc *a = schema.find("A"), *b = schema.find("B"), *c = schema.find("C"), *d = schema.find("D");
    QVERIFY(a && b && c && d);
    QCOMPARE(a->Xver, 3);
    QVERIFY(a->NoCntr);
    QCOMPARE(b->Xver, 16);
    QVERIFY(b->NoCntr);
    QCOMPARE(c->Xver, 0);
    QVERIFY(!c->NoCntr);
    QCOMPARE(d->Xver, -2);
    QVERIFY(!d->NoCntr);
}

void TestXomSchema::fieldRules_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // Scalar texts.
    const char *const scalars[][2] = {
        { "XString", "1" },
        { "XUInt", "2" },
        { "XUInt32", "2" },
        { "XUIntHex", "2" },
        { "XInt", "3" },
        { "XInt32", "3" },
        { "XFloat", "4" },
        { "XBool", "5" },
        { "XUInt8", "6" },
        { "XUInt16", "7" },
        { "XInt8", "8" },
        { "XInt16", "9" },
        { "XVector2f", "10" },
        { "XVector3f", "11" },
        { "XVector4f", "12" },
        { "XColor4ub", "13" },
        { "XColor", "13" },
        { "XMatrix34", "14" },
        { "XMatrix", "15" },
        { "XEnum", "17" },
        { "XBoundBox", "0" },
        { "XBase64Byte", "0" },
        { "xstring", "0" },
        { " XString", "0" },
    };
    // Each row is named after its text and holds a single field f inside type T.
    for (const auto &row : scalars)
        QTest::newRow(row[0]) << QStringLiteral("<f>%1</f>").arg(row[0]) << QStringLiteral("f %1").arg(row[1]);

    // Text is found inside CDATA and after a comment, and a field with no text gets kind 0.
    QTest::newRow("no text") << "<f/>"
                             << "f 0";
    QTest::newRow("CDATA text") << "<f><![CDATA[XFloat]]></f>"
                                << "f 4";
    QTest::newRow("text after a comment") << "<f><!-- n -->XInt</f>"
                                          << "f 3";
    // Attributes x and y, whatever their values, even empty, give 10, adding z gives 11, and z
    // with w gives 12; w without z stays 10. When they yield a kind they win over the text, while
    // a lone x falls back to the text.
    QTest::newRow("xy") << "<f x='XFloat' y='XFloat'/>"
                        << "f 10";
    QTest::newRow("xyz") << "<f x='XFloat' y='XFloat' z='XFloat'/>"
                         << "f 11";
    QTest::newRow("xyzw") << "<f x='' y='' z='' w=''/>"
                          << "f 12";
    QTest::newRow("xyw without z") << "<f x='XFloat' y='XFloat' w='XFloat'/>"
                                   << "f 10";
    QTest::newRow("x only falls to text") << "<f x='XFloat'>XInt</f>"
                                          << "f 3";
    QTest::newRow("attributes win over text") << "<f x='XFloat' y='XFloat'>XInt</f>"
                                              << "f 10";
    // r, g, b and a together give 13; without a, and with no text, the kind is 0, and when both
    // sets are present x and y are checked first.
    QTest::newRow("rgba") << "<f r='XUInt8' g='XUInt8' b='XUInt8' a='XUInt8'/>"
                          << "f 13";
    QTest::newRow("rgb without a or text") << "<f r='XUInt8' g='XUInt8' b='XUInt8'/>"
                                           << "f 0";
    QTest::newRow("vector before colour") << "<f x='' y='' r='' g='' b='' a=''/>"
                                          << "f 10";
    // Attribute names are case sensitive, so X and Y count for nothing.
    QTest::newRow("X and Y are not x and y") << "<f X='XFloat' Y='XFloat'/>"
                                             << "f 0";
    // A non-empty href gives 16 and is kept on the field, ahead of any x/y; an empty href is
    // ignored and the text decides.
    QTest::newRow("href") << "<f href='XNode'/>"
                          << "f 16 href=XNode";
    QTest::newRow("href wins over vector") << "<f href='XNode' x='' y=''/>"
                                           << "f 16 href=XNode";
    QTest::newRow("empty href") << "<f href=''>XInt</f>"
                                << "f 3";
    // The collection Xtypes give 18 and store the kind from href or text in elem; elem stays unset
    // when that kind is unknown, and x/y/z attributes do not feed it.
    QTest::newRow("collection of refs") << "<f Xtype='XCollection' href='XNode'>XInt</f>"
                                        << "f 18 elem=16 href=XNode";
    QTest::newRow("key collection") << "<f Xtype='XKeyCollection'>XFloat</f>"
                                    << "f 18 elem=4";
    QTest::newRow("clip collection") << "<f Xtype='XClipCollection'>XMatrix</f>"
                                     << "f 18 elem=15";
    QTest::newRow("channel collection") << "<f Xtype='XChannelCollection'>XEnum</f>"
                                        << "f 18 elem=17";
    QTest::newRow("collection with xyz and no text") << "<f Xtype='XCollection' x='' y='' z=''/>"
                                                     << "f 18";
    QTest::newRow("collection of unknown") << "<f Xtype='XCollection'>XBoundBox</f>"
                                           << "f 18";
    // XMapCollection gives 19 and keeps neither elem nor href, even when both could be derived.
    QTest::newRow("map with href") << "<f Xtype='XMapCollection' href='XNode'>XInt</f>"
                                   << "f 19";
    // Any other Xtype is ignored, and the text decides the kind.
    QTest::newRow("other Xtype") << "<f Xtype='XClass'>XInt</f>"
                                 << "f 3";
    // Xpack is set by "true", "yes" or "1" and cleared by "false" or "0".
    QTest::newRow("packed strings") << "<f Xtype='XCollection' Xpack='true'>XString</f>"
                                    << "f 18 elem=1 pack";
    QTest::newRow("Xpack yes") << "<f Xpack='yes'>XString</f>"
                               << "f 1 pack";
    QTest::newRow("Xpack 1") << "<f Xpack='1'>XString</f>"
                             << "f 1 pack";
    QTest::newRow("Xpack false") << "<f Xpack='false'>XString</f>"
                                 << "f 1";
    QTest::newRow("Xpack 0") << "<f Xpack='0'>XString</f>"
                             << "f 1";
    // The two bounds are not checked against each other, so 31..-1 is kept, and numbers beyond
    // int32 are clamped to its limits.
    QTest::newRow("Xver only") << "<f Xver='2'>XInt</f>"
                               << "f 3 ver=2..999";
    QTest::newRow("Nver only") << "<f Nver='4'>XInt</f>"
                               << "f 3 ver=0..4";
    QTest::newRow("hex and signed versions") << "<f Xver='0x1F' Nver='-1'>XInt</f>"
                                             << "f 3 ver=31..-1";
    QTest::newRow("versions clamp to int32") << "<f Xver='99999999999' Nver='-99999999999'>XInt</f>"
                                             << "f 3 ver=2147483647..-2147483648";
    // None of these attributes changes the kind that the text gives.
    QTest::newRow("ignored attributes") << "<f Type='1' Name='n' Index='2' MappedVal='3' Unicode='true'>XUInt</f>"
                                        << "f 2";
}

void TestXomSchema::fieldRules()
{
    QFETCH(QString, field);
    QFETCH(QString, expected);

    XomSchema schema;
    // Each rule is tried on a lone field in type T, so the description has exactly one line.
    const QByteArray body = "<T guid='{1}'>" + field.toUtf8() + "</T>";
    QVERIFY(schema.loadFromText(schemaText(body.constData()).c_str()));
    QCOMPARE(describe(schema.find("T")), QStringList { expected });
}

void TestXomSchema::builtinSpecialTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("fields");

    // Every *ResourceDetails type lists its own Value first, then the shared Name and Flags
    // fields.
    const QStringList details { "Name 1", "Flags 2" };
    QTest::newRow("XIntResourceDetails") << "XIntResourceDetails" << QStringList { "Value 3" } + details;
    QTest::newRow("XUintResourceDetails") << "XUintResourceDetails" << QStringList { "Value 2" } + details;
    QTest::newRow("XStringResourceDetails") << "XStringResourceDetails" << QStringList { "Value 1" } + details;
    QTest::newRow("XFloatResourceDetails") << "XFloatResourceDetails" << QStringList { "Value 4" } + details;
    QTest::newRow("XVectorResourceDetails") << "XVectorResourceDetails" << QStringList { "Value 11" } + details;
    QTest::newRow("XContainerResourceDetails")
        << "XContainerResourceDetails" << QStringList { "Value 16 href=XContainer" } + details;
    QTest::newRow("XColorResourceDetails") << "XColorResourceDetails" << QStringList { "Value 13" } + details;
    // StringTableResources points at the same XContainerResourceDetails as ContainerResources.
    QTest::newRow("XDataBank") << "XDataBank"
                               << QStringList {
                                      "Section 6",
                                      "IntResources 18 elem=16 href=XIntResourceDetails",
                                      "UintResources 18 elem=16 href=XUintResourceDetails",
                                      "StringResources 18 elem=16 href=XStringResourceDetails",
                                      "FloatResources 18 elem=16 href=XFloatResourceDetails",
                                      "VectorResources 18 elem=16 href=XVectorResourceDetails",
                                      "ContainerResources 18 elem=16 href=XContainerResourceDetails",
                                      "StringTableResources 18 elem=16 href=XContainerResourceDetails",
                                      "ColorResources 18 elem=16 href=XColorResourceDetails",
                                  };
    QTest::newRow("WXFE_AttachmentOffsets")
        << "WXFE_AttachmentOffsets" << QStringList { "PositionOffset 11", "OrientationOffset 11", "ScaleOffset 11" };
    // Offsets is a collection of references to WXFE_AttachmentOffsets, while FrontEndOffsets is a
    // single reference to it.
    QTest::newRow("WXFE_WormAttachments")
        << "WXFE_WormAttachments"
        << QStringList { "MeshID 1", "FrontEndMeshID 1", "MeshTextNameID 1", "Glasses 5", "Tash 5", "Type 17",
               "Offsets 18 elem=16 href=WXFE_AttachmentOffsets", "FrontEndOffsets 16 href=WXFE_AttachmentOffsets",
               "Lock 1", "Eyebrow 5" };
    QTest::newRow("WXFE_LevelDetails") << "WXFE_LevelDetails"
                                       << QStringList { "Frontend_Name 1", "Frontend_Briefing 1", "Frontend_Image 1",
                                              "Level_ScriptName 1", "Level_FileName 1", "Objectives 1",
                                              "Level_Number 2", "Level_Type 17", "Lock 1", "Theme_Type 17",
                                              "Preview_Type 17", "BonusTime 2", "LevelSection 17 ver=1..999" };
    // Built-in fields carry version ranges and packed string collections, just as parsed fields
    // do.
    QTest::newRow("WXFE_UnlockableItem") << "WXFE_UnlockableItem"
                                         << QStringList { "Type 17", "State 17", "DescriptionName 1", "Value 2",
                                                "UnlockRequirements 18 elem=1 pack", "UnlockRequirementsMet 5",
                                                "DLCPack 2 ver=2..999",
                                                "UnlockedAttachments 18 elem=1 pack ver=3..999" };
}

void TestXomSchema::builtinSpecialTypes()
{
    QFETCH(QString, type);
    QFETCH(QStringList, fields);

    XomSchema schema;
    QVERIFY(schema.load(":/XOMSCHM.dat"));
    QCOMPARE(describe(schema.find(type.toStdString())), fields);
}

void TestXomSchema::hostileNesting()
{
    // Deep nesting must neither exhaust the stack nor let inherited lists grow without bound.
    const int depth = 100000;
    std::string nested;
    for (int i = 0; i < depth; ++i)
        nested += "<T" + std::to_string(i) + " guid='{1}'>";
    for (int i = depth - 1; i >= 0; --i)
        nested += "</T" + std::to_string(i) + ">";
    XomSchema schema;
    // The levels have no fields, so the inherited lists stay empty and the load succeeds despite
    // the depth.
    QVERIFY(schema.loadFromText(schemaText(nested.c_str()).c_str()));
    QCOMPARE(schema.types().size(), size_t(depth));

    // One field at the top, inherited by every level.
    QVERIFY(schema.loadFromText(schemaText(("<f>XInt</f>" + nested).c_str()).c_str()));
    QCOMPARE(schema.types().size(), size_t(depth));
    QCOMPARE(describe(schema.find("T99999")), QStringList { "f 3" });

    std::string withFields;
    // One own field per level means level i holds i+1 fields, about five billion in all for 100000
    // levels; the load must refuse and leave the registry empty.
    for (int i = 0; i < depth; ++i)
        withFields += "<T" + std::to_string(i) + " guid='{1}'><f>XInt</f>";
    for (int i = depth - 1; i >= 0; --i)
        withFields += "</T" + std::to_string(i) + ">";
    QVERIFY(!schema.loadFromText(schemaText(withFields.c_str()).c_str()));
    QVERIFY(schema.types().empty());
}

void TestXomSchema::largeSchemasWithinBudget_data()
{
    QTest::addColumn<int>("levels"); // nested type elements, each with `fields` own fields
    QTest::addColumn<int>("fields");
    QTest::addColumn<bool>("accepted");
    // About 166 KB registering two million fields, twelve per byte of text.
    QTest::newRow("2000 levels of inheritance") << 2000 << 1 << true;
    // About 7 MB in one type.
    QTest::newRow("one type of 300000 fields") << 1 << 300000 << true;
    // About 590 KB asking for 25 million fields, forty per byte.
    QTest::newRow("hostile nesting") << 7000 << 1 << false;
}

// What a schema may register grows with its text: large real schemas load, a nesting that multiplies
// inherited lists far beyond its size does not.
void TestXomSchema::largeSchemasWithinBudget()
{
    QFETCH(int, levels);
    QFETCH(int, fields);
    QFETCH(bool, accepted);
    std::string body;
    // Every type element stays open until the closing loop, so each level nests inside the one
    // before it.
    for (int i = 0; i < levels; ++i) {
        const std::string n = std::to_string(i);
        // 100000000000 + i keeps the last guid group at twelve digits for every level used here,
        // making each guid distinct.
        body += "<T" + n + " guid=\"{00000000-0000-0000-0000-" + std::to_string(100000000000 + i) + "}\">";
        for (int f = 0; f < fields; ++f) {
            const std::string name = "F" + n + "_" + std::to_string(f);
            body += "<" + name + ">XUInt32</" + name + ">";
        }
    }
    for (int i = levels - 1; i >= 0; --i)
        body += "</T" + std::to_string(i) + ">";
    XomSchema schema;
    // The return value must match the row, and a rejected schema must leave no types behind.
    QCOMPARE(schema.loadFromText(schemaText(body.c_str()).c_str()), accepted);
    if (!accepted) {
        QVERIFY(schema.types().empty());
        return;
    }
    QCOMPARE(schema.types().size(), size_t(levels));
    const XomTypeDesc *deepest = schema.find("T" + std::to_string(levels - 1));
    QVERIFY(deepest);
    // The deepest type holds levels × fields entries, e.g. 2000 for 2000 levels of one field; its
    // own field comes first and the root type's last field comes last.
    QCOMPARE(deepest->fields.size(), size_t(levels) * size_t(fields));
    QCOMPARE(deepest->fields.front().name, "F" + std::to_string(levels - 1) + "_0");
    QCOMPARE(deepest->fields.back().name, "F0_" + std::to_string(fields - 1));
    // XUInt32 text must map to the UInt32 kind, which fieldRules prints as 2.
    QCOMPARE(deepest->fields.back().kind, XomFieldKind::UInt32);
}

// Creates a non-GUI application object, runs every slot and returns the failure count as the exit
// status.
QTEST_GUILESS_MAIN(TestXomSchema)
#include "tst_xomschema.moc"
