#include "xomschema.h"

#include "filebytes.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <pugixml.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <utility>

// Generated at build time from resources/XOMSCHM.xml.
extern const unsigned char xomBuiltinSchemaData[];
extern const unsigned long long xomBuiltinSchemaDataSize;

namespace {

// Nested type elements inherit every enclosing field list, so a hostile text of a few hundred
// kilobytes could otherwise ask for billions of field entries. The built-in text needs a few
// thousand.
constexpr size_t maxRegisteredFields = size_t(1) << 18;

bool startsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool equals(const char *a, const char *b)
{
    return std::strcmp(a, b) == 0;
}

int32_t kindOfTypeName(const char *text)
{
    struct Entry
    {
        const char *name;
        int32_t kind;
    };
    static const Entry entries[] = {
        { "XString", String },
        { "XUInt", UInt32 },
        { "XUInt32", UInt32 },
        { "XUIntHex", UInt32 },
        { "XInt", Int32 },
        { "XInt32", Int32 },
        { "XFloat", Float },
        { "XBool", Bool },
        { "XUInt8", UInt8 },
        { "XUInt16", UInt16 },
        { "XInt8", Int8 },
        { "XInt16", Int16 },
        { "XVector2f", Vec2f },
        { "XVector3f", Vec3f },
        { "XVector4f", Vec4f },
        { "XColor4ub", Color4ub },
        { "XColor", Color4ub },
        { "XMatrix34", Matrix34 },
        { "XMatrix", Matrix4 },
        { "XEnum", Enum },
    };
    for (const Entry &entry : entries) {
        if (equals(text, entry.name))
            return entry.kind;
    }
    return Unknown;
}

bool isCollectionType(const char *xtype)
{
    return equals(xtype, "XCollection") || equals(xtype, "XKeyCollection") || equals(xtype, "XClipCollection")
        || equals(xtype, "XChannelCollection");
}

bool hasGuid(const pugi::xml_node &node)
{
    return node.attribute("guid").value()[0] != '\0';
}

bool isRootName(const pugi::xml_node &node)
{
    return equals(node.name(), "xomSCHM");
}

XomFieldDesc readField(const pugi::xml_node &element)
{
    XomFieldDesc field;
    field.name = element.name();

    // One pass over the attributes; like a lookup by name, only the first of a name counts.
    pugi::xml_attribute xtype, href, xpack, xver, nver;
    bool x = false, y = false, z = false, w = false, r = false, g = false, b = false, a = false;
    for (pugi::xml_attribute attr = element.first_attribute(); attr; attr = attr.next_attribute()) {
        const char *n = attr.name();
        if (n[0] != '\0' && n[1] == '\0') {
            switch (n[0]) {
            case 'x':
                x = true;
                break;
            case 'y':
                y = true;
                break;
            case 'z':
                z = true;
                break;
            case 'w':
                w = true;
                break;
            case 'r':
                r = true;
                break;
            case 'g':
                g = true;
                break;
            case 'b':
                b = true;
                break;
            case 'a':
                a = true;
                break;
            default:
                break;
            }
        } else if (!xtype && equals(n, "Xtype")) {
            xtype = attr;
        } else if (!href && equals(n, "href")) {
            href = attr;
        } else if (!xpack && equals(n, "Xpack")) {
            xpack = attr;
        } else if (!xver && equals(n, "Xver")) {
            xver = attr;
        } else if (!nver && equals(n, "Nver")) {
            nver = attr;
        }
    }

    field.Xpack = xpack.as_bool(false);
    field.Xver = xver.as_int(field.Xver);
    field.Nver = nver.as_int(field.Nver);

    const char *type = xtype.value();
    const char *target = href.value();
    if (isCollectionType(type)) {
        field.kind = Collection;
        if (target[0] != '\0') {
            field.elemKind = ContainerRef;
            field.href = target;
        } else {
            field.elemKind = kindOfTypeName(element.child_value());
        }
    } else if (equals(type, "XMapCollection")) {
        field.kind = Map;
    } else if (target[0] != '\0') {
        field.kind = ContainerRef;
        field.href = target;
    } else if (x && y) {
        field.kind = z ? (w ? Vec4f : Vec3f) : Vec2f;
    } else if (r && g && b && a) {
        field.kind = Color4ub;
    } else {
        field.kind = kindOfTypeName(element.child_value());
    }
    return field;
}

// One type element met by the walk: its own fields and the element whose fields it inherits.
struct Frame
{
    std::vector<XomFieldDesc> own;
    size_t above; // the nearest enclosing frame with fields of its own
    size_t total; // own fields plus every inherited one
};
constexpr size_t noFrame = size_t(-1);

// Walks the type elements under `root` depth first in document order, without recursion, so
// that nesting depth cannot exhaust the stack. Returns false when the walk would register more
// fields than any real schema needs.
bool walkTypes(const pugi::xml_node &root, std::map<std::string, XomTypeDesc> &types)
{
    std::vector<Frame> frames;
    std::vector<std::pair<pugi::xml_node, size_t>> pending { { root, noFrame } };
    std::vector<pugi::xml_node> children;
    size_t registeredFields = 0;

    while (!pending.empty()) {
        const auto [element, parent] = pending.back();
        pending.pop_back();

        Frame frame { {}, noFrame, 0 };
        if (parent != noFrame)
            frame.above = frames[parent].own.empty() ? frames[parent].above : parent;
        children.clear();
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element || isRootName(child))
                continue;
            if (hasGuid(child))
                children.push_back(child);
            else
                frame.own.push_back(readField(child));
        }

        frame.total = frame.own.size() + (parent == noFrame ? 0 : frames[parent].total);
        const bool isRoot = element == root;
        if (!isRoot && !equals(element.attribute("Xtype").value(), "XClass")) {
            registeredFields += frame.total;
            if (registeredFields > maxRegisteredFields)
                return false;

            XomTypeDesc type;
            type.name = element.name();
            type.Xver = element.attribute("Xver").as_int(0);
            type.NoCntr = element.attribute("NoCntr").as_bool(false);
            type.fields.reserve(frame.total);
            type.fields = frame.own;
            // Only frames with fields are visited, so the work stays within the field budget.
            for (size_t p = frame.above; p != noFrame; p = frames[p].above)
                type.fields.insert(type.fields.end(), frames[p].own.begin(), frames[p].own.end());
            types.insert_or_assign(type.name, std::move(type));
        }

        frames.push_back(std::move(frame));
        const size_t self = frames.size() - 1;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            pending.emplace_back(*it, self);
    }
    return true;
}

bool readQrc(const std::string &path, std::string &text)
{
    QFile file(QString::fromUtf8(path.data(), qsizetype(path.size())));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return false;
    text.assign(bytes.constData(), size_t(bytes.size()));
    return true;
}

bool readFile(const std::string &path, std::string &text)
{
    // A directory opens as a stream too, with a nonsensical size.
    const std::filesystem::path native = nativePath(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(native, error))
        return false;
    std::ifstream in(native, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 1 || static_cast<unsigned long long>(size) >= text.max_size())
        return false;
    in.seekg(0, std::ios::beg);
    try {
        text.resize(size_t(size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    in.read(text.data(), size);
    return in.gcount() == size;
}

} // namespace

const std::string &builtinSchemaText()
{
    static const std::string text(
        reinterpret_cast<const char *>(xomBuiltinSchemaData), size_t(xomBuiltinSchemaDataSize));
    return text;
}

bool XomSchema::load(const std::string &path)
{
    if (path.empty() || startsWith(path, ":/"))
        return loadFromText(builtinSchemaText().c_str());

    std::string text;
    const bool read = startsWith(path, "qrc:/") ? readQrc(path, text) : readFile(path, text);
    if (!read)
        return false;
    return loadFromText(text.c_str());
}

bool XomSchema::loadFromText(const char *text)
{
    if (!text)
        return false;

    pugi::xml_document document;
    if (!document.load_string(text))
        return false;

    registry.clear();
    const pugi::xml_node root = document.child("xomSCHM");
    if (!root)
        return false;

    std::map<std::string, XomTypeDesc> types;
    if (!walkTypes(root, types))
        return false;
    registry = std::move(types);
    return true;
}

const XomTypeDesc *XomSchema::find(const std::string &typeName) const
{
    const auto it = registry.find(typeName);
    return it == registry.end() ? nullptr : &it->second;
}
