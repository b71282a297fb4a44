/*
 * Parses the built-in schema text with plain pugixml, apart from the registry, and checks its
 * shape at several levels. It checks the header and root, every type element and its attributes,
 * the fields under each type, and the enum fields against the enum-table choices, and it ends by
 * checking that the registry loaded from the resource agrees. initTestCase parses the text once
 * and flattens the type elements into the shared types vector, with their depths. Every later slot
 * reads that shared document, root and vector, so initTestCase must run before them, which Qt Test
 * does for that slot. The two name tables fix the expected order of the non-class types and of the
 * class bases, as a depth-first walk meets them.
 */
#include "enumtables.h"
#include "threadhandoff.h"
#include "xomschema.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <pugixml.hpp>

#include <cstring>
#include <map>
#include <memory>
#include <set>

// Reads the built-in schema text with plain pugixml, apart from the registry, and holds it to
// the form the converter relies on, so that an edit of the text cannot drift unnoticed.

namespace {

// Every type element whose Xtype is not XClass, in the pre-order that collect produces.
// registeredTypes compares its list to this one element for element and requires 204 distinct
// names. registryAgreesWithText requires each name to be found in the loaded schema.
const char *const registeredInWalkOrder[] = {
    "XGraphSet",
    "XCustomDescriptor",
    "XBitmapDescriptor",
    "XTextDescriptor",
    "XMeshDescriptor",
    "XSpriteSetDescriptor",
    "XNullDescriptor",
    "XAnimClipLibrary",
    "XIntResourceDetails",
    "XUintResourceDetails",
    "XStringResourceDetails",
    "XFloatResourceDetails",
    "XVectorResourceDetails",
    "XContainerResourceDetails",
    "XColorResourceDetails",
    "XDataBank",
    "XAnimInfo",
    "XExpandedAnimInfo",
    "XIndexedTriangleSet",
    "XBillboardSpriteSet",
    "XPlaneAlignedSpriteSet",
    "XCoord3fSet",
    "XNormal3fSet",
    "XColor4ubSet",
    "XConstColorSet",
    "XTexCoord2fSet",
    "XPaletteWeightSet",
    "XIndexSet",
    "XPathFinderData",
    "XCollisionData",
    "XPositionData",
    "XFortsExportedData",
    "XDetailObjectsData",
    "XExportAttributeInt",
    "XExportAttributeBool",
    "XExportAttributeString",
    "XExportAttributeFloat",
    "XXomInfoNode",
    "XSceneCamera",
    "XCollisionGeometry",
    "DetailEntityStore",
    "WXTemplateSet",
    "PC_LandFrame",
    "PC_LandChunk",
    "LandFrameStore",
    "XSkin",
    "XBone",
    "XBinModifier",
    "XSkinShape",
    "XChildSelector",
    "XJointTransform",
    "XTexFont",
    "XEnvironmentMapShader",
    "XMultiTexFontPage",
    "XMultiTexFont",
    "XMaterial",
    "XAlphaTest",
    "XZBufferWriteEnable",
    "XDepthTest",
    "XCullFace",
    "XLightingEnable",
    "XBlendModeGL",
    "XImage",
    "XPalette",
    "XOglTextureMap",
    "XTexturePlacement2D",
    "WXLumpConnector",
    "WXLumpBoundBox",
    "IntegerArray",
    "WormDataContainer",
    "TeamDataContainer",
    "ParticleEmitterContainer",
    "EffectDetailsContainer",
    "ParticleMeshNamesContainer",
    "AIParametersContainer",
    "LensFlareElementContainer",
    "LensFlareContainer",
    "WormPotContainer",
    "WaterPlaneTweaks",
    "TrackCameraContainer",
    "ChaseCameraPropertiesContainer",
    "FlyCameraPropertiesContainer",
    "SimpleCameraContainer",
    "TeamPersistDataContainer",
    "ChatMessagesContainer",
    "CrateDataContainer",
    "TriggerDataContainer",
    "FlagDataContainer",
    "InputDetailsContainer",
    "InputEventMappingContainer",
    "InputMappingDetails",
    "FMVTextLine",
    "FMVSubTiles",
    "CreditsFMVs",
    "FlyingPayloadWeaponPropertiesContainer",
    "HomingPayloadWeaponPropertiesContainer",
    "SentryGunWeaponPropertiesContainer",
    "GunWeaponPropertiesContainer",
    "MeleeWeaponPropertiesContainer",
    "WeaponInventory",
    "WeaponDelays",
    "MineFactoryContainer",
    "StringQueue",
    "WeaponFactoryContainer",
    "SavedLevel",
    "SavedLevelCollective",
    "StoreWeaponFactory",
    "WeaponFactoryCollective",
    "WeaponFactoryAirstrikeCostContainer",
    "WeaponFactoryLanchedCostContainer",
    "WeaponFactoryThrownCostContainer",
    "StoredTeamData",
    "GameInitData",
    "HighScoreData",
    "TeamDataColective",
    "WeaponSettingsData",
    "AssistedShotTweaks",
    "SchemeData",
    "SchemeColective",
    "SoundBankData",
    "SoundBankColective",
    "LevelDetails",
    "WXFE_MenuDescription",
    "WXFE_TrophyCabinetDesc",
    "WXFE_TrophyDesc",
    "WXFE_BriefingDesc",
    "WXFE_ButtonHelpDesc",
    "WXFE_TextEditBoxDesc",
    "WXFE_HowToPlayTextBoxDesc",
    "WXFE_MenuButtonDesc",
    "WXFE_InputDesc",
    "WXFE_FlagObjectDesc",
    "WXFE_ListControlDesc",
    "WXFE_ListDetailDesc",
    "WXFE_LandscapeBoxDesc",
    "WXFE_GalleryThumbDesc",
    "WXFE_WormPotControlDesc",
    "WXFE_SoftwareKeyBoardDesc",
    "WXFE_MeshObjectParticleDesc",
    "WXFE_PlayerRepresentationObjectDesc",
    "WXFE_ShopDesc",
    "WXFE_ImageViewDesc",
    "WXFE_GalleryImageDesc",
    "WXFE_WeaponFactoryMeshDesc",
    "WXFE_GetControllerInputDesc",
    "WXFE_NewsFeedScrollingTextDesc",
    "WXFE_TitleControlDesc",
    "WXFE_ListBoxContents",
    "WXFE_ListBoxRows",
    "WXFE_StringTableColumns",
    "WXFE_HighlightIconColumns",
    "WXFE_PowerColumns",
    "WXFE_GapColumns",
    "WXFE_AttachmentOffsets",
    "WXFE_WormAttachments",
    "WXFE_LevelDetails",
    "WXFE_UnlockableItem",
    "WXFE_SoftwareKeyBoardData",
    "ShotStatsCollective",
    "StatsContainer",
    "StoredStatsCollective",
    "DamageStatsContainer",
    "TeamAwardsContainer",
    "CachedLeaderBoardWrite",
    "AchievementsProgressContainer",
    "ProfileAchievementsContainer",
    "EFMV_WormEmoteEventContainer",
    "EFMV_WormLookAtEventContainer",
    "EFMV_WormGestureAtEventContainer",
    "EFMV_PlayAnimationEventContainer",
    "EFMV_StopAnimationEventContainer",
    "EFMV_CastActorEventContainer",
    "EFMV_TriggerSpeechEventContainer",
    "EFMV_SpawnAccessoryEventContainer",
    "EFMV_SpawnParticleEventContainer",
    "EFMV_ClearAccessoryEventContainer",
    "EFMV_ThreatenWormEventContainer",
    "EFMV_PathCameraEventContainer",
    "EFMV_TimedPathCameraEventContainer",
    "EFMV_CutCameraEventContainer",
    "EFMV_ShakeCameraEventContainer",
    "EFMV_CreateEmitterEventContainer",
    "EFMV_DeleteEmitterEventContainer",
    "EFMV_CommentEventContainer",
    "EFMV_FailureCommentEventContainer",
    "EFMV_CreateExplosionEventContainer",
    "EFMV_SpawnWormEventContainer",
    "EFMV_UnspawnWormEventContainer",
    "EFMV_RaiseWaterEventContainer",
    "EFMV_TriggerSoundEffectEventContainer",
    "EFMV_CreateBriefingBoxEventContainer",
    "EFMV_StopEventContainer",
    "EFMV_SelectWormEventContainer",
    "EFMV_SelectWeaponEventContainer",
    "EFMV_CreateBordersEventContainer",
    "EFMV_DeleteBordersEventContainer",
    "EFMV_CreateCustomHudGraphicEventContainer",
    "EFMV_AnimateCustomHudGraphicEventContainer",
    "EFMV_AnimateDetailEventContainer",
    "EFMV_DeleteCustomHudGraphicEventContainer",
    "EFMV_DeleteLandframeEventContainer",
    "EFMV_CreateWXBriefingBoxEventContainer",
    "EFMV_TrackContainer",
    "EFMV_MovieContainer",
};

// The Xtype XClass elements in the same walk order. typeElements compares its class list to this
// one, and registryAgreesWithText requires that none of them is registered. Together with the
// registered names, they must make up all 253 type elements.
const char *const classBasesInDocumentOrder[] = {
    "XBaseResourceDescriptor",
    "XContainer",
    "XResourceDetails",
    "XGeometry",
    "XGeoSet",
    "XIndexedGeoSet",
    "XSpriteSet",
    "XVertexDataSet",
    "XCoordSet",
    "XNormalSet",
    "XColorSet",
    "XTexCoordSet",
    "XWeightSet",
    "XIndexArray",
    "XExportAttribute",
    "XNode",
    "XInteriorNode",
    "LandFrame",
    "LandChunk",
    "XGroup",
    "XShape",
    "XCore",
    "XMatrix",
    "XTransform",
    "XShader",
    "XSimpleShader",
    "XAttribute",
    "XTextureStage",
    "XTextureMap",
    "XTextureGen",
    "XTextureMatrix",
    "WXTemplate",
    "OccludingCameraPropertiesContainer",
    "BaseWeaponContainer",
    "PayloadWeaponPropertiesContainer",
    "JumpingPayloadWeaponPropertiesContainer",
    "WeaponFactoryCostContainer",
    "WXFE_BaseItemDesc",
    "WXFE_BaseGfxItemDesc",
    "WXFE_BaseInputItemDesc",
    "WXFE_TextBoxDesc",
    "WXFE_MeshObjectDesc",
    "WXFE_WormDesc",
    "WXFE_ScrollingTextDesc",
    "WXFE_Columns",
    "WXFE_StringColumns",
    "WXFE_IconColumns",
    "EFMV_BaseEventContainer",
    "EFMV_WormBaseEventContainer",
};

// One type element found by collect, with its nesting depth.
struct TypeElement
{
    // A handle into the test's document member, so it is only usable while that document lives.
    pugi::xml_node node;
    // Set to 1 for a direct child of the root and one more for each enclosing type element;
    // typeElements expects the deepest to be 6.
    int depth;
};

// An element counts as a type only if its guid attribute is present and non-empty. pugixml gives
// an empty value for a missing attribute, so both cases read as a field, not a type.
bool isTypeElement(const pugi::xml_node &node)
{
    return node.type() == pugi::node_element && node.attribute("guid").value()[0] != '\0';
}

// Walks in pre-order, so each type is appended before the types nested in it. It descends only
// into type elements, so anything inside a field would never be collected; fieldElements checks
// that fields hold nothing but text.
void collect(const pugi::xml_node &parent, int depth, std::vector<TypeElement> &out)
{
    for (pugi::xml_node child : parent.children()) {
        if (isTypeElement(child)) {
            out.push_back({ child, depth });
            collect(child, depth + 1, out);
        }
    }
}

// Turns one of the name tables into a QStringList so that QCOMPARE can show both lists when they
// differ.
QStringList toList(const char *const *names, size_t count)
{
    QStringList list;
    for (size_t i = 0; i < count; ++i)
        list << QString::fromLatin1(names[i]);
    return list;
}

} // namespace

class TestBuiltinSchema : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void documentForm();
    void typeElements();
    void registeredTypes();
    void fieldElements();
    void enumFieldsNameTheirTables();
    void registryAgreesWithText();

private:
    // Owns every node, so root and the handles in types stay valid only as long as it does.
    pugi::xml_document document;
    pugi::xml_node root;
    // Filled once by initTestCase and only read afterwards by every other slot.
    std::vector<TypeElement> types;
};

void TestBuiltinSchema::initTestCase()
{
    const std::string &text = builtinSchemaText();
    // parse_comments keeps comment nodes; without it, the comment counts in documentForm and
    // fieldElements would be zero. The parse result converts to true only on success.
    QVERIFY(document.load_string(text.c_str(), pugi::parse_default | pugi::parse_comments | pugi::parse_declaration));
    // Yields a null handle if the root element has another name, and the QVERIFY then stops the
    // test case before collect runs.
    root = document.child("xomSCHM");
    QVERIFY(root);
    collect(root, 1, types);
}

void TestBuiltinSchema::documentForm()
{
    const std::string &text = builtinSchemaText();
    // rfind with position 0 can only match at the start, so this checks that the text begins with
    // the declaration and the root tag, written exactly as shown.
    QVERIFY(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<xomSCHM Xgame=\"WUM\">", 0) == 0);
    // Assembled once for the process: a thread that asks later gets the same text, not a copy.
    const std::string *seenByOtherThread = nullptr;
    // The thread stores the address of the text it receives, so the pointer comparison below
    // proves both threads see one object, not equal copies.
    std::unique_ptr<QThread> other(QThread::create([&seenByOtherThread] { seenByOtherThread = &builtinSchemaText(); }));
    markThreadEnd(other.get());
    other->start();
    // Waits up to 10000 ms; the pointer is only read after the wait has returned true.
    QVERIFY(other->wait(10000));
    markThreadWaited(other.get());
    QCOMPARE(seenByOtherThread, &text);
    QVERIFY(text.size() > 80000); // the whole text, not a stub

    // The root: one attribute, no fields of its own, comments between the elements.
    QCOMPARE(std::distance(root.attributes_begin(), root.attributes_end()), 1);
    // Only the value of the single attribute is checked here; its name comes from the lookup.
    QCOMPARE(QByteArray(root.attribute("Xgame").value()), QByteArray("WUM"));
    QStringList topLevel;
    // Comments and text between the top-level elements are skipped. Every element child must be a
    // type, because the root carries no fields of its own.
    for (pugi::xml_node child : root.children()) {
        if (child.type() == pugi::node_element) {
            QVERIFY2(isTypeElement(child), child.name());
            topLevel << child.name();
        }
    }
    QCOMPARE(topLevel, QStringList({ "XGraphSet", "XBaseResourceDescriptor", "XAnimClipLibrary", "XContainer" }));
    // This XPath counts comments anywhere in the document, not only at the root.
    QVERIFY(root.select_nodes("//comment()").size() >= 10);
}

void TestBuiltinSchema::typeElements()
{
    // The count of all type elements at every depth. Together with the set size checked below, it
    // shows that each guid is distinct.
    QCOMPARE(types.size(), size_t(253));

    // Requires braces and uppercase hex in groups of 8-4-4-4-12, so a lowercase guid fails.
    const QRegularExpression guidForm(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    QSet<QString> guids;
    int maxDepth = 0, xref = 0;
    QStringList classes, descs, noCntr;
    for (const TypeElement &type : types) {
        const QString guid = QString::fromLatin1(type.node.attribute("guid").value());
        QVERIFY2(guidForm.match(guid).hasMatch(), qPrintable(guid));
        guids.insert(guid);
        // Requires only that the attribute is present; its value is checked in registeredTypes.
        QVERIFY2(type.node.attribute("Xver"), type.node.name());
        maxDepth = std::max(maxDepth, type.depth);
        // Counts how many type elements have an id attribute of exactly XRef.
        if (std::strcmp(type.node.attribute("id").value(), "XRef") == 0)
            ++xref;
        // An absent Xtype reads as an empty string, so types without one pass the final QCOMPARE,
        // while any value other than XClass or XDesc fails it.
        const char *xtype = type.node.attribute("Xtype").value();
        if (std::strcmp(xtype, "XClass") == 0)
            classes << type.node.name();
        else if (std::strcmp(xtype, "XDesc") == 0)
            descs << type.node.name();
        else
            QCOMPARE(xtype, "");
        // NoCntr is only ever written as "true"; the list of types that carry it is compared in
        // document order below.
        if (const pugi::xml_attribute attr = type.node.attribute("NoCntr")) {
            QCOMPARE(QByteArray(attr.value()), QByteArray("true"));
            noCntr << type.node.name();
        }
    }
    QCOMPARE(guids.size(), 253);
    QCOMPARE(maxDepth, 6);
    QCOMPARE(xref, 229);
    QCOMPARE(classes, toList(classBasesInDocumentOrder, std::size(classBasesInDocumentOrder)));
    const QStringList sixDescs { "XCustomDescriptor", "XBitmapDescriptor", "XTextDescriptor", "XMeshDescriptor",
        "XSpriteSetDescriptor", "XNullDescriptor" };
    QCOMPARE(descs, sixDescs);
    QCOMPARE(noCntr, QStringList { "XGraphSet" } + sixDescs + QStringList { "XAnimClipLibrary" });
}

void TestBuiltinSchema::registeredTypes()
{
    QStringList registered;
    std::map<int, int> versions;
    for (const TypeElement &type : types) {
        // Skips class bases, leaving the XDesc types and the untyped ones, which are the ones
        // expected in the registry.
        if (std::strcmp(type.node.attribute("Xtype").value(), "XClass") == 0)
            continue;
        registered << type.node.name();
        // A missing Xver would be counted under -1, which the allowed-version check below rejects.
        ++versions[type.node.attribute("Xver").as_int(-1)];
    }
    QCOMPARE(registered, toList(registeredInWalkOrder, std::size(registeredInWalkOrder)));
    // With 204 distinct names, the list compared above cannot repeat a name if that list also has
    // 204 entries.
    QCOMPARE(QSet<QString>(registered.begin(), registered.end()).size(), 204);

    // Version 0 holds 188 of the 204 types. The other 16 must have versions 1, 2, 3, 4, 6 or 8,
    // and 188 + 16 accounts for all 204.
    QCOMPARE(versions[0], 188);
    int others = 0;
    for (const auto &[version, count] : versions) {
        if (version != 0) {
            QVERIFY2(std::set<int>({ 1, 2, 3, 4, 6, 8 }).count(version), qPrintable(QString::number(version)));
            others += count;
        }
    }
    QCOMPARE(others, 16);
}

void TestBuiltinSchema::fieldElements()
{
    std::set<std::string> texts, xtypes, attributes;
    int packed = 0, comments = 0;
    for (const TypeElement &type : types) {
        // Only the direct children of each type. Fields of nested types are seen when the walk
        // reaches that nested type.
        for (pugi::xml_node child : type.node.children()) {
            if (child.type() == pugi::node_comment)
                ++comments;
            // Comments were already counted above. Nested type elements are skipped here because
            // they are not fields.
            if (child.type() != pugi::node_element || isTypeElement(child))
                continue;
            // A field holds at most its type text: nothing in it could be taken for a type.
            for (pugi::xml_node inner : child.children())
                QVERIFY2(inner.type() == pugi::node_pcdata, child.name());
            // child_value gives the first text child, and empty ones are left out, so texts holds
            // only the type texts that were actually written.
            if (child.child_value()[0])
                texts.insert(child.child_value());
            for (pugi::xml_attribute attr : child.attributes()) {
                attributes.insert(attr.name());
                if (std::strcmp(attr.name(), "Xtype") == 0)
                    xtypes.insert(attr.value());
                if (std::strcmp(attr.name(), "Xpack") == 0) {
                    QCOMPARE(QByteArray(attr.value()), QByteArray("true"));
                    ++packed;
                }
            }
        }
    }
    // Each of these texts must occur at least once; texts not listed here are allowed.
    for (const char *text : { "XString", "XUInt", "XUInt32", "XUIntHex", "XInt", "XInt32", "XFloat", "XBool", "XUInt8",
             "XUInt16", "XInt8", "XInt16", "XVector2f", "XVector3f", "XVector4f", "XColor4ub", "XColor", "XMatrix34",
             "XMatrix", "XEnum", "XBoundBox", "XBase64Byte" })
        QVERIFY2(texts.count(text), text);
    // Exact equality, so a field Xtype outside these five collection kinds fails the test.
    QCOMPARE(xtypes,
        std::set<std::string>(
            { "XCollection", "XKeyCollection", "XClipCollection", "XChannelCollection", "XMapCollection" }));
    // A subset check: every listed attribute name must be used by some field, and other names may
    // occur too.
    for (const char *name : { "x", "y", "z", "w", "r", "g", "b", "a", "href", "Xtype", "Xpack", "Xver", "Nver", "Type",
             "Name", "Index", "MappedVal", "Unicode", "Field", "Flags", "SubEntry", "NodePath", "Duration", "Radius" })
        QVERIFY2(attributes.count(name), name);
    QVERIFY(packed >= 10);
    QVERIFY(comments >= 5);
}

void TestBuiltinSchema::enumFieldsNameTheirTables()
{
    // Enum fields carry the names that choose a table, so their values show as names; the
    // exceptions are listed here on purpose.
    std::set<std::string> choiceNames;
    for (const EnumTableChoice &choice : enumTableChoices())
        choiceNames.insert(choice.fieldName);
    std::set<std::string> used, unnamed;
    for (const TypeElement &type : types) {
        for (pugi::xml_node child : type.node.children()) {
            // Only fields whose text is exactly XEnum are considered.
            if (child.type() != pugi::node_element || isTypeElement(child)
                || std::strcmp(child.child_value(), "XEnum") != 0)
                continue;
            (choiceNames.count(child.name()) ? used : unnamed).insert(child.name());
        }
    }
    // Every table choice must be used by at least one enum field, and State must be the only enum
    // field without a table. A new XEnum field with any other name fails until it is listed here.
    QCOMPARE(used, choiceNames);
    QCOMPARE(unnamed, std::set<std::string>({ "State" }));
}

void TestBuiltinSchema::registryAgreesWithText()
{
    XomSchema schema;
    // The leading colon makes this a Qt resource path, so the file is read from data compiled into
    // the binary.
    QVERIFY(schema.load(":/XOMSCHM.dat"));
    // Must match the 204 registered names taken from the text.
    QCOMPARE(schema.types().size(), size_t(204));
    for (const char *name : registeredInWalkOrder)
        QVERIFY2(schema.find(name), name);
    for (const char *name : classBasesInDocumentOrder)
        QVERIFY2(!schema.find(name), name);
    const XomTypeDesc *graphSet = schema.find("XGraphSet");
    // Agrees with the NoCntr attribute that typeElements found on XGraphSet and not on XDataBank.
    QVERIFY(graphSet->NoCntr);
    QVERIFY(!schema.find("XDataBank")->NoCntr);
    // These Xver values must match the nonzero versions written in the text for these two types.
    QCOMPARE(schema.find("WXFE_LevelDetails")->Xver, 1);
    QCOMPARE(schema.find("WXFE_UnlockableItem")->Xver, 3);
}

// Runs the tests with a core application and no GUI. The moc include follows because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestBuiltinSchema)
#include "tst_builtinschema.moc"
