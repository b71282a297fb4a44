#pragma once

// The schema registry: the ordered field list of every XOM object type, read from a schema XML
// text (the built-in one by default). One registry per job; only read once loaded.

#include "fieldkinds.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct XomFieldDesc
{
    std::string name;
    XomFieldKind kind = XomFieldKind::Unknown;
    XomFieldKind elemKind = XomFieldKind::Unknown; // of a collection's elements
    std::string href;
    bool Xpack = false;
    int32_t Xver = 0;
    int32_t Nver = 999;
};

struct XomTypeDesc
{
    std::string name;
    int32_t Xver = 0;
    bool NoCntr = false;
    std::vector<XomFieldDesc> fields;
};

class XomSchema
{
public:
    XomSchema() = default;

    // Empty or ":/..." selects the built-in text, "qrc:/..." goes to QFile, anything else is a file.
    bool load(const std::string &path);
    bool loadFromText(const char *text);
    const XomTypeDesc *find(const std::string &typeName) const;

    // The registry itself, in name order.
    const std::map<std::string, XomTypeDesc> &types() const { return registry; }

private:
    std::map<std::string, XomTypeDesc> registry;
};

// The built-in schema text, assembled once per process.
const std::string &builtinSchemaText();
