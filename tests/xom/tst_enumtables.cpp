/*
 * Checks the enum name tables and how field names find them. enumValueToName turns a field
 * descriptor and raw bits into a table name, or into the decimal number when no name applies. Each
 * getter returns a table keyed 0..n-1, and enumTableForField maps a field name to one of those
 * tables, optionally searching only the first entries of the choice list. The tests check sizes
 * and end names, check by address that several fields share one table object, and fix the order of
 * the choice list. They also print every table and choice as lines and compare them with a
 * reference text file.
 */
#include "enumtables.h"
#include "xomschema.h"

#include <QFile>
#include <QSet>
#include <QTest>

// Each private slot runs as one test case; a slot with a _data twin runs once for every row that
// twin adds.
class TestEnumTables : public QObject
{
    Q_OBJECT

private slots:
    void valueToName_data();
    void valueToName();
    void tableSizes_data();
    void tableSizes();
    void sharedTables();
    void choiceList();
    void matchesReferenceText();
    void inspectorSeesFirstThirtyOnly();
};

// Each row gives a field name, a raw 32-bit pattern and the text expected back. The rows cover
// in-range values, values past a table's end, sign handling and exact-case matching of field
// names.
void TestEnumTables::valueToName_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<quint32>("bits");
    QTest::addColumn<QString>("expected");

    QTest::newRow("BlendType 1") << "BlendType" << 1u << "kOglBlendModulate";
    QTest::newRow("BlendType 5 past the end") << "BlendType" << 5u << "5";
    // The bits pass through int, so 0xFFFFFFFF reaches the lookup as -1. A field that has a table
    // prints an unmatched value signed, as in -1 here and -2147483648 for 0x80000000.
    QTest::newRow("BlendType -1 signed") << "BlendType" << 0xFFFFFFFFu << "-1";
    QTest::newRow("BlendType 2^31 signed") << "BlendType" << 0x80000000u << "-2147483648";
    // Colour is not in the choice list, so the same bits print unsigned and an in-range-looking 3
    // stays a plain number.
    QTest::newRow("Colour -1 unsigned") << "Colour" << 0xFFFFFFFFu << "4294967295";
    QTest::newRow("Colour 3") << "Colour" << 3u << "3";
    // Field matching is case-sensitive: "type" finds no table, while "Type" reaches the attachment
    // table on the next rows.
    QTest::newRow("type is not Type") << "type" << 1u << "1";
    QTest::newRow("Type 1") << "Type" << 1u << "kAttachmentGloves";
    QTest::newRow("Type 4") << "Type" << 4u << "kAttachmentPartialHat";
    // The weapon table has 69 entries, keys 0..68, so 68 is its last name and 69 on the rows below
    // is the first value that falls back to digits.
    QTest::newRow("WeaponIndex 32") << "WeaponIndex" << 32u << "kWeaponOneAfterLast";
    QTest::newRow("WeaponIndex 33") << "WeaponIndex" << 33u << "kUtilityOneBeforeFirst";
    QTest::newRow("WeaponIndex 65") << "WeaponIndex" << 65u << "kMysteryOneAfterLast";
    QTest::newRow("WeaponIndex 68") << "WeaponIndex" << 68u << "kWeaponTerminal";
    QTest::newRow("WeaponIndex 69") << "WeaponIndex" << 69u << "69";
    QTest::newRow("AttributeType 4") << "AttributeType" << 4u << "kExportAttribureBool";
    QTest::newRow("Level_Type 4") << "Level_Type" << 4u << "kLT_Story";
    QTest::newRow("LumpType 4") << "LumpType" << 4u << "kLT_MedMedLand";
    QTest::newRow("Format 26") << "Format" << 26u << "kImageFormat_Count";
    QTest::newRow("WeaponType 11") << "WeaponType" << 11u << "kMovement";
    QTest::newRow("EmitterType 3") << "EmitterType" << 3u << "kTrail";
    // The emitter table holds keys 0..3, so 4 is the first value past it.
    QTest::newRow("EmitterType 4") << "EmitterType" << 4u << "4";
}

// The descriptor sets only name and kind, so the result depends on nothing but the field name and
// the Enum kind.
void TestEnumTables::valueToName()
{
    QFETCH(QString, field);
    QFETCH(quint32, bits);
    QFETCH(QString, expected);

    XomFieldDesc desc;
    desc.name = field.toStdString();
    desc.kind = XomFieldKind::Enum;
    // int(bits) gives the two's-complement value for patterns at or above 2^31 (defined since
    // C++20). That is how the signed rows above get their negative numbers.
    QCOMPARE(QString::fromStdString(enumValueToName(desc, int(bits))), expected);
}

// One row per table getter, with its expected entry count and its first and last names.
void TestEnumTables::tableSizes_data()
{
    // The column holds a pointer to the getter's own table, so the test reads the same object the
    // lookup functions hand out.
    QTest::addColumn<const EnumTable *>("table");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // table is a reference bound to what the getter returns, so &row.table below is that table's
    // address and not a copy.
    struct Row
    {
        const char *name;
        const EnumTable &table;
        int size;
        const char *first;
        const char *last;
    };
    const Row rows[] = {
        { "infinity", infinityEnumTable(), 6, "kInfinityConstant", "kInfinityInvalid" },
        { "updateMode", updateModeEnumTable(), 3, "kUpdateModeStatic", "kUpdateModeIgnore" },
        { "exportAttribute", exportAttributeEnumTable(), 5, "kExportAttributeNone", "kExportAttribureBool" },
        { "rotateOrder", rotateOrderEnumTable(), 6, "kRotateOrderXYZ", "kRotateOrderZYX" },
        { "materialColorSource", materialColorSourceEnumTable(), 3, "kMaterialColorSourceMaterial",
            "kMaterialColorSourceColor2" },
        { "compareFunction", compareFunctionEnumTable(), 8, "kCompareFunctionNever", "kCompareFunctionAlways" },
        { "cullMode", cullModeEnumTable(), 5, "kCullModeOff", "kCullModeForceBack" },
        { "normalize", normalizeEnumTable(), 3, "kNormalizeNever", "kNormalizeIfRequired" },
        { "blendFactor", blendFactorEnumTable(), 12, "kBlendFactorZero", "kBlendFactorMinusOne" },
        { "imageFormat", imageFormatEnumTable(), 27, "kImageFormat_R8G8B8", "kImageFormat_Count" },
        { "oglBlend", oglBlendEnumTable(), 5, "kOglBlendReplace", "kOglBlendAdd" },
        { "addressMode", addressModeEnumTable(), 5, "kAddressModeInvalid", "kAddressModeBorder" },
        { "filterMode", filterModeEnumTable(), 5, "kFilterModeNone", "kFilterMode_Count" },
        { "physicsState", physicsStateEnumTable(), 10, "kWPS_Ambulatory", "kWPS_Undefined" },
        { "weaponIndex", weaponIndexEnumTable(), 69, "kWeaponOneBeforeFirst", "kWeaponTerminal" },
        { "emitterType", emitterTypeEnumTable(), 4, "kNormal", "kTrail" },
        { "weaponType", weaponTypeEnumTable(), 12, "kNoType", "kMovement" },
        { "levelType", levelTypeEnumTable(), 8, "kCampagne", "kLast" },
        { "attachmentType", attachmentTypeEnumTable(), 5, "kAttachmentHat", "kAttachmentPartialHat" },
        { "levelDetailsType", levelDetailsTypeEnumTable(), 19, "kLT_Multiplayer", "kLT_Last" },
        { "themeType", themeTypeEnumTable(), 13, "kTT_Ababian", "kTT_Last_Do_Not_Select" },
        { "previewType", previewTypeEnumTable(), 3, "kPT_ImagePreview", "kPT_Last_Do_Not_Select" },
        { "levelSection", levelSectionEnumTable(), 5, "kLS_Undefined", "kLS_Saved" },
        { "lumpType", lumpTypeEnumTable(), 24, "kLT_SmallFlatLand", "kLT_NumTypes" },
    };
    for (const Row &row : rows)
        QTest::newRow(row.name) << &row.table << row.size << row.first << row.last;
}

// The three checks together prove the key set. The smallest key is 0, the largest is size-1, and
// the ordered container holds size distinct keys, so the keys are exactly 0..size-1. For the
// weapon table that is 69 keys from 0 to 68.
void TestEnumTables::tableSizes()
{
    QFETCH(const EnumTable *, table);
    QFETCH(int, size);
    QFETCH(QString, first);
    QFETCH(QString, last);

    QCOMPARE(int(table->size()), size);
    // Dense from 0: the keys are exactly 0..n-1, and every name in a table is distinct.
    QCOMPARE(table->begin()->first, 0);
    // rbegin is the largest key because the table iterates in key order.
    QCOMPARE(table->rbegin()->first, size - 1);
    // Names are collected into a set, so two entries with the same name would shrink it below the
    // table size and fail the next comparison.
    QSet<QString> names;
    for (const auto &[value, name] : *table)
        names.insert(QString::fromLatin1(name));
    QCOMPARE(names.size(), size);
    // at() looks up by key, so the first and last names are checked by value and not by iteration
    // position.
    QCOMPARE(QString::fromLatin1(table->at(0)), first);
    QCOMPARE(QString::fromLatin1(table->at(size - 1)), last);
}

// Every comparison is by address, so fields listed together must resolve to one shared table
// object, not to equal copies.
void TestEnumTables::sharedTables()
{
    QCOMPARE(enumTableForField("PostInfinity"), &infinityEnumTable());
    QCOMPARE(enumTableForField("PreInfinity"), &infinityEnumTable());
    for (const char *name : { "DiffuseSource", "AmbientSource", "SpecularSource", "EmissiveSource" })
        QCOMPARE(enumTableForField(name), &materialColorSourceEnumTable());
    QCOMPARE(enumTableForField("SourceFactor"), &blendFactorEnumTable());
    QCOMPARE(enumTableForField("DestFactor"), &blendFactorEnumTable());
    QCOMPARE(enumTableForField("AddressModeS"), &addressModeEnumTable());
    QCOMPARE(enumTableForField("AddressModeT"), &addressModeEnumTable());
    for (const char *name : { "MagFilter", "MinFilter", "MipFilter" })
        QCOMPARE(enumTableForField(name), &filterModeEnumTable());
    QCOMPARE(enumTableForField("BoundMode"), &updateModeEnumTable());
    // The two "kLT_" tables stay apart.
    QVERIFY(enumTableForField("Level_Type") != enumTableForField("LumpType"));
    // Both tables start their names with "kLT_", so their first entries tell them apart.
    QCOMPARE(QByteArray(enumTableForField("Level_Type")->at(0)), QByteArray("kLT_Multiplayer"));
    QCOMPARE(QByteArray(enumTableForField("LumpType")->at(0)), QByteArray("kLT_SmallFlatLand"));
}

// The order matters because the optional limit of enumTableForField counts entries from the front
// of this list. DestFactor is the 30th entry, WeaponType the 31st and EmitterType the 32nd.
void TestEnumTables::choiceList()
{
    const char *const expected[] = {
        "LevelType",
        "Level_Type",
        "Theme_Type",
        "Preview_Type",
        "LevelSection",
        "PhysicsState",
        "WeaponIndex",
        "Type",
        "AttributeType",
        "PostInfinity",
        "PreInfinity",
        "RotateOrder",
        "BoundMode",
        "CompareFunction",
        "CullMode",
        "BlendType",
        "AddressModeS",
        "AddressModeT",
        "MagFilter",
        "MinFilter",
        "MipFilter",
        "Format",
        "LumpType",
        "DiffuseSource",
        "AmbientSource",
        "SpecularSource",
        "EmissiveSource",
        "Normalize",
        "SourceFactor",
        "DestFactor",
        "WeaponType",
        "EmitterType",
    };
    const std::vector<EnumTableChoice> &choices = enumTableChoices();
    // 32 entries, so a choice added or dropped fails here before any name is compared.
    QCOMPARE(choices.size(), std::size(expected));
    for (size_t i = 0; i < choices.size(); ++i) {
        QCOMPARE(choices[i].fieldName, expected[i]);
        // table is called as a function, so each entry carries a getter; the lookup must return
        // the very table that getter yields.
        QCOMPARE(enumTableForField(expected[i]), &choices[i].table());
    }
    QCOMPARE(enumTableForField("LevelType"), &levelTypeEnumTable());
    QCOMPARE(enumTableForField("Theme_Type"), &themeTypeEnumTable());
    QCOMPARE(enumTableForField("PhysicsState"), &physicsStateEnumTable());
    QCOMPARE(enumTableForField("Format"), &imageFormatEnumTable());
    QCOMPARE(enumTableForField("CullMode"), &cullModeEnumTable());
    // An empty name and a name with a trailing space both find nothing: matching is exact, with no
    // trimming.
    QCOMPARE(enumTableForField(""), nullptr);
    QCOMPARE(enumTableForField("Format "), nullptr);
}

namespace {

// Pairs a getter's printed name with the getter itself, so the reference text can say which table
// each choice uses.
struct Getter
{
    const char *name;
    const EnumTable &(*table)();
};

// This order sets the order of the table sections in the printed lines, so it must follow the
// reference file.
const Getter getters[] = {
    { "infinityEnumTable", infinityEnumTable },
    { "updateModeEnumTable", updateModeEnumTable },
    { "exportAttributeEnumTable", exportAttributeEnumTable },
    { "rotateOrderEnumTable", rotateOrderEnumTable },
    { "materialColorSourceEnumTable", materialColorSourceEnumTable },
    { "compareFunctionEnumTable", compareFunctionEnumTable },
    { "cullModeEnumTable", cullModeEnumTable },
    { "normalizeEnumTable", normalizeEnumTable },
    { "blendFactorEnumTable", blendFactorEnumTable },
    { "imageFormatEnumTable", imageFormatEnumTable },
    { "oglBlendEnumTable", oglBlendEnumTable },
    { "addressModeEnumTable", addressModeEnumTable },
    { "filterModeEnumTable", filterModeEnumTable },
    { "physicsStateEnumTable", physicsStateEnumTable },
    { "weaponIndexEnumTable", weaponIndexEnumTable },
    { "emitterTypeEnumTable", emitterTypeEnumTable },
    { "weaponTypeEnumTable", weaponTypeEnumTable },
    { "levelTypeEnumTable", levelTypeEnumTable },
    { "attachmentTypeEnumTable", attachmentTypeEnumTable },
    { "levelDetailsTypeEnumTable", levelDetailsTypeEnumTable },
    { "themeTypeEnumTable", themeTypeEnumTable },
    { "previewTypeEnumTable", previewTypeEnumTable },
    { "levelSectionEnumTable", levelSectionEnumTable },
    { "lumpTypeEnumTable", lumpTypeEnumTable },
};

// Searches the getters linearly by address. It returns "(none)" for a null pointer or for a table
// no listed getter returns, so a wrong choice shows as a differing line instead of a crash.
QString getterNameOf(const EnumTable *table)
{
    for (const Getter &getter : getters) {
        if (&getter.table() == table)
            return QString::fromLatin1(getter.name);
    }
    return QStringLiteral("(none)");
}

} // namespace

void TestEnumTables::matchesReferenceText()
{
    // The reference is kept apart from the code, as plain text, so that a misspelt name, a
    // shifted value or a choice entry pointing at the wrong table shows as a differing line.
    QFile file(QFINDTESTDATA("data/enumtables.txt"));
    // QFINDTESTDATA finds the file next to the test sources or binary; on failure the message
    // names the path it tried.
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
    QStringList expected;
    // Blank lines and lines starting with '#' are dropped, so the reference may carry comments and
    // a final newline without adding lines.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            expected << line;
    }

    // Each table becomes a "table <getter>" line followed by one "<value> <name>" line per entry
    // in key order. After that comes a "choices" line and one line per choice.
    QStringList actual;
    for (const Getter &getter : getters) {
        actual << QStringLiteral("table %1").arg(QString::fromLatin1(getter.name));
        for (const auto &[value, name] : getter.table())
            actual << QStringLiteral("%1 %2").arg(value).arg(QString::fromLatin1(name));
    }
    actual << QStringLiteral("choices");
    // Pre-increment makes positions 1-based, so the first choice line reads "1 LevelType
    // levelTypeEnumTable".
    int position = 0;
    for (const EnumTableChoice &choice : enumTableChoices()) {
        // Through the lookup as well as the entry, so both must name the same table.
        const EnumTable *chosen = enumTableForField(choice.fieldName);
        QCOMPARE(chosen, &choice.table());
        actual << QStringLiteral("%1 %2 %3")
                      .arg(++position)
                      .arg(QString::fromLatin1(choice.fieldName), getterNameOf(chosen));
    }
    // A QStringList comparison reports the first index where the lists differ, which points at the
    // wrong line of the reference.
    QCOMPARE(actual, expected);
}

// The second argument limits the search to the first N choices. With 30, DestFactor (30th) is
// found but WeaponType (31st) and EmitterType (32nd) are not. Without it every entry is searched,
// 0 finds nothing, and 1000 reaches past all 32 entries.
void TestEnumTables::inspectorSeesFirstThirtyOnly()
{
    QCOMPARE(enumTableForField("DestFactor", 30), &blendFactorEnumTable());
    QCOMPARE(enumTableForField("WeaponType", 30), nullptr);
    QCOMPARE(enumTableForField("EmitterType", 30), nullptr);
    QCOMPARE(enumTableForField("WeaponType"), &weaponTypeEnumTable());
    QCOMPARE(enumTableForField("LevelType", 0), nullptr);
    QCOMPARE(enumTableForField("EmitterType", 1000), &emitterTypeEnumTable());
}

// Creates a QCoreApplication and runs every slot; the .moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestEnumTables)
#include "tst_enumtables.moc"
