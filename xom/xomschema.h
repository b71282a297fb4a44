#pragma once

// The schema registry: the ordered field list of every XOM object type, read from a schema XML
// text (the built-in one by default). One registry per job; only read once loaded.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// How a field is encoded in a payload.
enum XomFieldKind : int32_t {
    Unknown = 0,
    String = 1,
    UInt32 = 2,
    Int32 = 3,
    Float = 4,
    Bool = 5,
    UInt8 = 6,
    UInt16 = 7,
    Int8 = 8,
    Int16 = 9,
    Vec2f = 10,
    Vec3f = 11,
    Vec4f = 12,
    Color4ub = 13,
    Matrix34 = 14,
    Matrix4 = 15,
    ContainerRef = 16,
    Enum = 17,
    Collection = 18,
    Map = 19,
};

struct XomFieldDesc
{
    std::string name;
    int32_t kind = 0;
    int32_t elemKind = 0;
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
