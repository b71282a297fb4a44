#pragma once

// The engine's enumerations as value-to-name tables, chosen by field name. Each table is built
// on first use (thread-safe) and only read afterwards.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

struct XomFieldDesc;

using EnumTable = std::map<int, const char *>;

const EnumTable &infinityEnumTable();
const EnumTable &updateModeEnumTable();
const EnumTable &exportAttributeEnumTable();
const EnumTable &rotateOrderEnumTable();
const EnumTable &materialColorSourceEnumTable();
const EnumTable &compareFunctionEnumTable();
const EnumTable &cullModeEnumTable();
const EnumTable &normalizeEnumTable();
const EnumTable &blendFactorEnumTable();
const EnumTable &imageFormatEnumTable();
const EnumTable &oglBlendEnumTable();
const EnumTable &addressModeEnumTable();
const EnumTable &filterModeEnumTable();
const EnumTable &physicsStateEnumTable();
const EnumTable &weaponIndexEnumTable();
const EnumTable &emitterTypeEnumTable();
const EnumTable &weaponTypeEnumTable();
const EnumTable &levelTypeEnumTable();
const EnumTable &attachmentTypeEnumTable();
const EnumTable &levelDetailsTypeEnumTable();
const EnumTable &themeTypeEnumTable();
const EnumTable &previewTypeEnumTable();
const EnumTable &levelSectionEnumTable();
const EnumTable &lumpTypeEnumTable();

// One entry of the field-name choice list; the list has 32 entries in a fixed order.
struct EnumTableChoice
{
    const char *fieldName;
    const EnumTable &(*table)();
};
const std::vector<EnumTableChoice> &enumTableChoices();

// The table that a field of this name uses, testing only the first `firstEntries` entries of
// the choice list (the inspector looks at 30); null when none matches.
const EnumTable *enumTableForField(const std::string &fieldName, size_t firstEntries = 32);

// The enumerator name, or the value in decimal: unsigned when the field selects no table,
// signed when the table lacks the value.
std::string enumValueToName(const XomFieldDesc &field, int value);
