/*
 * Builds the engine's enumerations as maps from a value to its name and picks one by field name.
 * Every table is a function-local static built once from an array of names, where a name's
 * position is its value: the first name is 0 and each later one counts up by one. enumTableChoices
 * ties field names to these table functions. enumTableForField walks that list in order, and
 * enumValueToName turns a field's value into a name through it, or falls back to decimal text.
 */
#include "enumtables.h"

#include "xomschema.h"

#include <cstdint>

namespace {

// Gives names[i] the key i, so three names yield keys 0, 1 and 2. Keys arrive in ascending order
// with end() as the hint, so each insert lands at the map's end without a search. The map stores
// the pointers themselves, and these point at string literals that outlive it.
template <size_t N> EnumTable denseTable(const char *const (&names)[N])
{
    EnumTable table;
    for (size_t i = 0; i < N; ++i)
        table.emplace_hint(table.end(), int(i), names[i]);
    return table;
}

} // namespace

const EnumTable &infinityEnumTable()
{
    // Values follow position: kInfinityConstant is 0 and kInfinityInvalid is 5, so a stored 5
    // prints as kInfinityInvalid and a stored 6 finds no entry. PreInfinity and PostInfinity
    // fields both read this one table.
    static const char *const names[] = {
        "kInfinityConstant",
        "kInfinityLinear",
        "kInfinityCycle",
        "kInfinityCycleRelative",
        "kInfinityOscillate",
        "kInfinityInvalid",
    };
    // Built on the first call and returned unchanged afterwards; C++ makes that first construction
    // safe when several threads call at once.
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &updateModeEnumTable()
{
    // kUpdateModeStatic is 0, kUpdateModeDynamic 1 and kUpdateModeIgnore 2; fields named BoundMode
    // use this table.
    static const char *const names[] = {
        "kUpdateModeStatic",
        "kUpdateModeDynamic",
        "kUpdateModeIgnore",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &exportAttributeEnumTable()
{
    // Five names for values 0 to 4, with kExportAttributeNone at 0; fields named AttributeType use
    // it.
    static const char *const names[] = {
        "kExportAttributeNone",
        "kExportAttributeString",
        "kExportAttributeInt",
        "kExportAttributeFloat",
        "kExportAttribureBool",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &rotateOrderEnumTable()
{
    // Six orders at 0 to 5, so 3 names kRotateOrderXZY; inserting a name in between would shift
    // every later value.
    static const char *const names[] = {
        "kRotateOrderXYZ",
        "kRotateOrderYZX",
        "kRotateOrderZXY",
        "kRotateOrderXZY",
        "kRotateOrderYXZ",
        "kRotateOrderZYX",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &materialColorSourceEnumTable()
{
    // Shared by DiffuseSource, AmbientSource, SpecularSource and EmissiveSource; 0 is
    // kMaterialColorSourceMaterial, and 1 and 2 are the two colors.
    static const char *const names[] = {
        "kMaterialColorSourceMaterial",
        "kMaterialColorSourceColor1",
        "kMaterialColorSourceColor2",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &compareFunctionEnumTable()
{
    // Eight functions, from kCompareFunctionNever at 0 to kCompareFunctionAlways at 7.
    static const char *const names[] = {
        "kCompareFunctionNever",
        "kCompareFunctionLess",
        "kCompareFunctionEqual",
        "kCompareFunctionLessEqual",
        "kCompareFunctionGreater",
        "kCompareFunctionNotEqual",
        "kCompareFunctionGreaterEqual",
        "kCompareFunctionAlways",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &cullModeEnumTable()
{
    // kCullModeOff is 0 and kCullModeForceBack 4.
    static const char *const names[] = {
        "kCullModeOff",
        "kCullModeFront",
        "kCullModeBack",
        "kCullModeForceFront",
        "kCullModeForceBack",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &normalizeEnumTable()
{
    static const char *const names[] = {
        "kNormalizeNever",
        "kNormalizeAlways",
        "kNormalizeIfRequired",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &blendFactorEnumTable()
{
    // Twelve factors at 0 to 11. kBlendFactorMinusOne is a name like the rest and takes the value
    // 11, not -1, so a stored -1 finds no entry and prints as "-1". SourceFactor and DestFactor
    // share this table.
    static const char *const names[] = {
        "kBlendFactorZero",
        "kBlendFactorOne",
        "kBlendFactorDestColor",
        "kBlendFactorOneMinusDestColor",
        "kBlendFactorSrcColor",
        "kBlendFactorOneMinusSrcColor",
        "kBlendFactorSrcAlpha",
        "kBlendFactorOneMinusSrcAlpha",
        "kBlendFactorDestAlpha",
        "kBlendFactorOneMinusDestAlpha",
        "kBlendFactorSrcAlphaSaturate",
        "kBlendFactorMinusOne",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &imageFormatEnumTable()
{
    // The count marker is an entry too: kImageFormat_Count holds 26, after kImageFormat_Linear at
    // 25, so a stored 26 prints that name rather than a number.
    static const char *const names[] = {
        "kImageFormat_R8G8B8",
        "kImageFormat_A8R8G8B8",
        "kImageFormat_X8R8G8B8",
        "kImageFormat_X1R5G5B5",
        "kImageFormat_A1R5G5B5",
        "kImageFormat_R5G6B5",
        "kImageFormat_A8",
        "kImageFormat_P8",
        "kImageFormat_P4",
        "kImageFormat_DXT1",
        "kImageFormat_DXT3",
        "kImageFormat_NgcRGBA8",
        "kImageFormat_NgcRGB5A3",
        "kImageFormat_NgcR5G6B5",
        "kImageFormat_NgcIA8",
        "kImageFormat_NgcIA4",
        "kImageFormat_NgcI8",
        "kImageFormat_NgcI4",
        "kImageFormat_NgcCI12A4",
        "kImageFormat_NgcCI8",
        "kImageFormat_NgcCI4",
        "kImageFormat_NgcCMPR",
        "kImageFormat_NgcIndirect",
        "kImageFormat_P2P8",
        "kImageFormat_P2P4",
        "kImageFormat_Linear",
        "kImageFormat_Count",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &oglBlendEnumTable()
{
    // Fields named BlendType read this table; kOglBlendReplace is 0 and kOglBlendAdd 4.
    static const char *const names[] = {
        "kOglBlendReplace",
        "kOglBlendModulate",
        "kOglBlendDecal",
        "kOglBlendBlend",
        "kOglBlendAdd",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &addressModeEnumTable()
{
    // kAddressModeInvalid takes 0, so kAddressModeRepeat is 1 and kAddressModeBorder 4;
    // AddressModeS and AddressModeT share the table.
    static const char *const names[] = {
        "kAddressModeInvalid",
        "kAddressModeRepeat",
        "kAddressModeMirror",
        "kAddressModeClamp",
        "kAddressModeBorder",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &filterModeEnumTable()
{
    // kFilterModeNone is 0 and the marker kFilterMode_Count 4; MagFilter, MinFilter and MipFilter
    // all read this table.
    static const char *const names[] = {
        "kFilterModeNone",
        "kFilterModeNearest",
        "kFilterModeLinear",
        "kFilterModeAnisotropic",
        "kFilterMode_Count",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &physicsStateEnumTable()
{
    static const char *const names[] = {
        "kWPS_Ambulatory",
        "kWPS_DetectJump",
        "kWPS_Ballistic",
        "kWPS_Sliding",
        "kWPS_Vaulting",
        "kWPS_Override",
        "kWPS_Passive",
        "kWPS_DeathThroes",
        "kWPS_DrownFloat",
        "kWPS_Undefined",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &weaponIndexEnumTable()
{
    // The group markers hold values of their own in the one sequence. kWeaponOneBeforeFirst is 0,
    // kWeaponOneAfterLast 32, kUtilityOneBeforeFirst 33, kUtilityGirder 34, kMysteryOneBeforeFirst
    // 49 and kWeaponTerminal 68. Adding or removing any name shifts every later value.
    static const char *const names[] = {
        "kWeaponOneBeforeFirst",
        "kWeaponBazooka",
        "kWeaponGrenade",
        "kWeaponClusterGrenade",
        "kWeaponAirstrike",
        "kWeaponDynamite",
        "kWeaponHolyHandGrenade",
        "kWeaponBananaBomb",
        "kWeaponLandmine",
        "kWeaponShotgun",
        "kWeaponBaseballBat",
        "kWeaponProd",
        "kWeaponFirePunch",
        "kWeaponHomingMissile",
        "kWeaponFlood",
        "kWeaponSheep",
        "kWeaponGasCanister",
        "kWeaponOldWoman",
        "kWeaponConcreteDonkey",
        "kWeaponSuperSheep",
        "kWeaponStarburst",
        "kWeaponFactoryWeapon",
        "kWeaponAlienAbduction",
        "kWeaponFatkins",
        "kWeaponScouser",
        "kWeaponNoMoreNails",
        "kWeaponPoisonArrow",
        "kWeaponSentryGun",
        "kWeaponSniperRifle",
        "kWeaponSuperAirstrike",
        "kWeaponClusterBomb",
        "kWeaponBananette",
        "kWeaponOneAfterLast",
        "kUtilityOneBeforeFirst",
        "kUtilityGirder",
        "kUtilityNinjaRope",
        "kUtilityParachute",
        "kUtilityJetpack",
        "kUtilitySkipGo",
        "kUtilitySurrender",
        "kUtilityChangeWorm",
        "kUtilityRedbull",
        "kUtilityBubbleTrouble",
        "kUtilityBinoculars",
        "kUtilityDoubleDamage",
        "kUtilityCrateShower",
        "kUtilityCrateSpy",
        "kUtilityArmour",
        "kUtilityOneAfterLast",
        "kMysteryOneBeforeFirst",
        "kMysteryMineLayer",
        "kMysteryMineTriplet",
        "kMysteryBarrelTriplet",
        "kMysteryFlood",
        "kMysteryDisarm",
        "kMysteryTeleport",
        "kMysteryQuickWalk",
        "kMysteryLowGravity",
        "kMysteryDoubleTurnTime",
        "kMysteryHealth",
        "kMysteryDamage",
        "kMysterySuperHealth",
        "kMysterySpecialWeapon",
        "kMysteryBadPoison",
        "kMysteryGoodPoison",
        "kMysteryOneAfterLast",
        "kInventorySize",
        "kWeaponUndefined",
        "kWeaponTerminal",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &emitterTypeEnumTable()
{
    // Four kinds at 0 to 3; the EmitterType entry is the 32nd of the choice list.
    static const char *const names[] = {
        "kNormal",
        "kSnow",
        "kRain",
        "kTrail",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &weaponTypeEnumTable()
{
    // Twelve kinds at 0 to 11, with kNoType at 0; the WeaponType entry is the 31st of the choice
    // list.
    static const char *const names[] = {
        "kNoType",
        "kUtility",
        "kProjectile",
        "kTargetted",
        "kThrown",
        "kMelee",
        "kEnvironment",
        "kHitscan",
        "kAnimal",
        "kControlled",
        "kStrike",
        "kMovement",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &levelTypeEnumTable()
{
    // kCampagne is 0 and kLast 7. The field name LevelType selects this table, while the different
    // name Level_Type selects the next one.
    static const char *const names[] = {
        "kCampagne",
        "kRandom",
        "kCustom",
        "kTutorial",
        "kChallenge",
        "kMultiplayer",
        "kAttract",
        "kLast",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &attachmentTypeEnumTable()
{
    // Fields named just Type use this table; kAttachmentHat is 0 and kAttachmentPartialHat 4.
    static const char *const names[] = {
        "kAttachmentHat",
        "kAttachmentGloves",
        "kAttachmentGlasses",
        "kAttachmentMustache",
        "kAttachmentPartialHat",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &levelDetailsTypeEnumTable()
{
    // Nineteen names at 0 to 18, with kLT_ERROR at 17 and kLT_Last at 18. The lump table's kLT_
    // names live in a map of their own, so the two sets never clash.
    static const char *const names[] = {
        "kLT_Multiplayer",
        "kLT_MultiplayerDestruction",
        "kLT_MultiplayerDefend",
        "kLT_MultiplayerSurvivor",
        "kLT_Story",
        "kLT_Random",
        "kLT_Tutorial",
        "kLT_Challenge_Endurance",
        "kLT_Challenge_Quickest",
        "kLT_Deathmatch",
        "kLT_ChallengeRESERVED",
        "kLT_MultiplayerFort",
        "kLT_Network",
        "kLT_NetworkDemo",
        "kLT_ChallengeW3D",
        "kLT_StoryW3D",
        "kLT_Outtake",
        "kLT_ERROR",
        "kLT_Last",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &themeTypeEnumTable()
{
    // kTT_Last_Do_Not_Select is still an entry, value 12, and prints by name.
    static const char *const names[] = {
        "kTT_Ababian",
        "kTT_Wildwest",
        "kTT_Camelot",
        "kTT_Prehistoric",
        "kTT_Building",
        "kTT_PreSelectedTheme",
        "kTT_Arctic",
        "kTT_England",
        "kTT_Horror",
        "kTT_Lunar",
        "kTT_Pirate",
        "kTT_War",
        "kTT_Last_Do_Not_Select",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &previewTypeEnumTable()
{
    static const char *const names[] = {
        "kPT_ImagePreview",
        "kPT_GeneratePreview",
        "kPT_Last_Do_Not_Select",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &levelSectionEnumTable()
{
    static const char *const names[] = {
        "kLS_Undefined",
        "kLS_RandomTheme",
        "kLS_MayhemPreBuilt",
        "kLS_Dizev3UPreBuilt",
        "kLS_Saved",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

const EnumTable &lumpTypeEnumTable()
{
    // Twenty-four names; the marker kLT_NumTypes takes 23.
    static const char *const names[] = {
        "kLT_SmallFlatLand",
        "kLT_SmallMedLand",
        "kLT_SmallTallLand",
        "kLT_MedFlatLand",
        "kLT_MedMedLand",
        "kLT_MedTallLand",
        "kLT_BigFlatLand",
        "kLT_BigMedLand",
        "kLT_BigTallLand",
        "kLT_SmallBeach",
        "kLT_MedBeach",
        "kLT_BigBeach",
        "kLT_SmallGap",
        "kLT_MedGap",
        "kLT_LongGap",
        "kLT_SmallPillarGap",
        "kLT_MedPillarGap",
        "kLT_TallPillarGap",
        "kLT_SmallBridge",
        "kLT_MedBridge",
        "kLT_LongBridge",
        "kLT_SmallObject",
        "kLT_LargeObject",
        "kLT_NumTypes",
    };
    static const EnumTable table = denseTable(names);
    return table;
}

// Built on the first call, like the tables. Each entry holds a table function rather than a map,
// so building this list builds no map. Several field names share one function and therefore one
// map.
const std::vector<EnumTableChoice> &enumTableChoices()
{
    // The order matters: the inspector only looks at the first 30 entries.
    static const std::vector<EnumTableChoice> choices = {
        { "LevelType", levelTypeEnumTable },
        { "Level_Type", levelDetailsTypeEnumTable },
        { "Theme_Type", themeTypeEnumTable },
        { "Preview_Type", previewTypeEnumTable },
        { "LevelSection", levelSectionEnumTable },
        { "PhysicsState", physicsStateEnumTable },
        { "WeaponIndex", weaponIndexEnumTable },
        { "Type", attachmentTypeEnumTable },
        { "AttributeType", exportAttributeEnumTable },
        { "PostInfinity", infinityEnumTable },
        { "PreInfinity", infinityEnumTable },
        { "RotateOrder", rotateOrderEnumTable },
        { "BoundMode", updateModeEnumTable },
        { "CompareFunction", compareFunctionEnumTable },
        { "CullMode", cullModeEnumTable },
        { "BlendType", oglBlendEnumTable },
        { "AddressModeS", addressModeEnumTable },
        { "AddressModeT", addressModeEnumTable },
        { "MagFilter", filterModeEnumTable },
        { "MinFilter", filterModeEnumTable },
        { "MipFilter", filterModeEnumTable },
        { "Format", imageFormatEnumTable },
        { "LumpType", lumpTypeEnumTable },
        { "DiffuseSource", materialColorSourceEnumTable },
        { "AmbientSource", materialColorSourceEnumTable },
        { "SpecularSource", materialColorSourceEnumTable },
        { "EmissiveSource", materialColorSourceEnumTable },
        { "Normalize", normalizeEnumTable },
        { "SourceFactor", blendFactorEnumTable },
        { "DestFactor", blendFactorEnumTable },
        { "WeaponType", weaponTypeEnumTable },
        { "EmitterType", emitterTypeEnumTable },
    };
    return choices;
}

// The scan is capped at the list's size, so a limit above 32 does no harm and a limit of 0 finds
// nothing. The first matching name wins. With a limit of 30, "DestFactor" (the 30th entry) is
// found, while "WeaponType" (the 31st) returns null.
const EnumTable *enumTableForField(const std::string &fieldName, size_t firstEntries)
{
    const std::vector<EnumTableChoice> &choices = enumTableChoices();
    const size_t count = firstEntries < choices.size() ? firstEntries : choices.size();
    for (size_t i = 0; i < count; ++i) {
        if (fieldName == choices[i].fieldName)
            return &choices[i].table();
    }
    return nullptr;
}

// Searches all 32 entries by the field's name. With no table the value prints as unsigned, so -1
// gives "4294967295". With a table that lacks the value it stays signed, so -1 gives "-1".
// Otherwise the stored name is returned.
std::string enumValueToName(const XomFieldDesc &field, int value)
{
    const EnumTable *table = enumTableForField(field.name);
    if (!table)
        return std::to_string(uint32_t(value));
    const auto it = table->find(value);
    if (it == table->end())
        return std::to_string(value);
    return it->second;
}
