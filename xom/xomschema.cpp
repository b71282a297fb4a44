#include "xomschema.h"

#include "filebytes.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <pugixml.hpp>

#include <algorithm>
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
// kilobytes could otherwise ask for billions of field entries. The budget grows with the text:
// a long but real inheritance chain registers about a dozen fields per byte (2000 levels of one
// field each in 157 KB), a hostile nesting of that size asks for thousands. At the bound the
// field lists take about 1.5 KB per byte of text. The built-in text needs a few thousand fields.
constexpr size_t minFieldBudget = size_t(1) << 18;
constexpr size_t fieldsPerTextByte = 16;

size_t fieldBudget(size_t textLength)
{
    return std::max(minFieldBudget, textLength * fieldsPerTextByte);
}

bool startsWith(const std::string &text, const char *prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool equals(const char *a, const char *b)
{
    return std::strcmp(a, b) == 0;
}

struct NamedKind
{
    const char *name;
    size_t length;
    XomFieldKind kind;
};

template <size_t N> constexpr NamedKind named(const char (&name)[N], XomFieldKind kind)
{
    return { name, N - 1, kind };
}

// Compared by length first: most texts are rejected without touching their characters.
XomFieldKind kindOf(const char *text, const NamedKind *table, size_t count, XomFieldKind otherwise)
{
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < count; ++i) {
        if (table[i].length == length && std::memcmp(table[i].name, text, length) == 0)
            return table[i].kind;
    }
    return otherwise;
}

XomFieldKind kindOfTypeName(const char *text)
{
    static constexpr NamedKind table[] = {
        named("XString", XomFieldKind::String),
        named("XUInt", XomFieldKind::UInt32),
        named("XUInt32", XomFieldKind::UInt32),
        named("XUIntHex", XomFieldKind::UInt32),
        named("XInt", XomFieldKind::Int32),
        named("XInt32", XomFieldKind::Int32),
        named("XFloat", XomFieldKind::Float),
        named("XBool", XomFieldKind::Bool),
        named("XUInt8", XomFieldKind::UInt8),
        named("XUInt16", XomFieldKind::UInt16),
        named("XInt8", XomFieldKind::Int8),
        named("XInt16", XomFieldKind::Int16),
        named("XVector2f", XomFieldKind::Vec2f),
        named("XVector3f", XomFieldKind::Vec3f),
        named("XVector4f", XomFieldKind::Vec4f),
        named("XColor4ub", XomFieldKind::Color4ub),
        named("XColor", XomFieldKind::Color4ub),
        named("XMatrix34", XomFieldKind::Matrix34),
        named("XMatrix", XomFieldKind::Matrix4),
        named("XEnum", XomFieldKind::Enum),
    };
    return text[0] == 'X' ? kindOf(text, table, std::size(table), XomFieldKind::Unknown) : XomFieldKind::Unknown;
}

// The kind that a field's Xtype selects: 18, 19, or 0 for any other value.
XomFieldKind kindOfXtype(const char *xtype)
{
    static constexpr NamedKind table[] = {
        named("XCollection", XomFieldKind::Collection),
        named("XKeyCollection", XomFieldKind::Collection),
        named("XClipCollection", XomFieldKind::Collection),
        named("XChannelCollection", XomFieldKind::Collection),
        named("XMapCollection", XomFieldKind::Map),
    };
    return xtype[0] == 'X' ? kindOf(xtype, table, std::size(table), XomFieldKind::Unknown) : XomFieldKind::Unknown;
}

bool isRootName(const char *name)
{
    return name[0] == 'x' && equals(name, "xomSCHM");
}

constexpr unsigned AxisX = 1, AxisY = 2, AxisZ = 4, AxisW = 8, AxisR = 16, AxisG = 32, AxisB = 64, AxisA = 128;
constexpr unsigned rgba = AxisR | AxisG | AxisB | AxisA;

// The attributes of one child element that the walk reads, gathered in a single pass. As with a
// lookup by name, only the first attribute of a name counts.
struct Attributes
{
    const char *guid = nullptr;
    const char *xtype = nullptr;
    const char *href = nullptr;
    pugi::xml_attribute xpack, xver, nver, noCntr;
    unsigned axes = 0;

    explicit Attributes(const pugi::xml_node &element)
    {
        for (pugi::xml_attribute attr = element.first_attribute(); attr; attr = attr.next_attribute()) {
            const char *n = attr.name();
            switch (n[0]) {
            case 'x':
                axes |= n[1] ? 0u : AxisX;
                break;
            case 'y':
                axes |= n[1] ? 0u : AxisY;
                break;
            case 'z':
                axes |= n[1] ? 0u : AxisZ;
                break;
            case 'w':
                axes |= n[1] ? 0u : AxisW;
                break;
            case 'r':
                axes |= n[1] ? 0u : AxisR;
                break;
            case 'b':
                axes |= n[1] ? 0u : AxisB;
                break;
            case 'a':
                axes |= n[1] ? 0u : AxisA;
                break;
            case 'g':
                if (!n[1])
                    axes |= AxisG;
                else if (!guid && equals(n, "guid"))
                    guid = attr.value();
                break;
            case 'h':
                if (!href && equals(n, "href"))
                    href = attr.value();
                break;
            case 'N':
                if (!nver && equals(n, "Nver"))
                    nver = attr;
                else if (!noCntr && equals(n, "NoCntr"))
                    noCntr = attr;
                break;
            case 'X':
                if (!xtype && equals(n, "Xtype"))
                    xtype = attr.value();
                else if (!xpack && equals(n, "Xpack"))
                    xpack = attr;
                else if (!xver && equals(n, "Xver"))
                    xver = attr;
                break;
            default:
                break;
            }
        }
    }

    bool isType() const { return guid && guid[0]; }
};

// A field as read from its element; its texts stay in the parsed document until the field is
// copied into each type that has it.
struct FieldRecord
{
    const char *name;
    const char *href;
    size_t nameLength;
    size_t hrefLength;
    XomFieldKind kind;
    XomFieldKind elemKind;
    int32_t Xver;
    int32_t Nver;
    bool Xpack;
};

FieldRecord readField(const pugi::xml_node &element, const Attributes &attrs)
{
    FieldRecord field { element.name(), "", 0, 0, XomFieldKind::Unknown, XomFieldKind::Unknown, 0, 999,
        attrs.xpack.as_bool(false) };
    field.nameLength = std::strlen(field.name);
    field.Xver = attrs.xver.as_int(field.Xver);
    field.Nver = attrs.nver.as_int(field.Nver);

    const char *target = attrs.href ? attrs.href : "";
    const XomFieldKind collection = attrs.xtype ? kindOfXtype(attrs.xtype) : XomFieldKind::Unknown;
    if (collection == XomFieldKind::Collection) {
        field.kind = XomFieldKind::Collection;
        if (target[0]) {
            field.elemKind = XomFieldKind::ContainerRef;
            field.href = target;
        } else {
            field.elemKind = kindOfTypeName(element.child_value());
        }
    } else if (collection == XomFieldKind::Map) {
        field.kind = XomFieldKind::Map;
    } else if (target[0]) {
        field.kind = XomFieldKind::ContainerRef;
        field.href = target;
    } else if ((attrs.axes & (AxisX | AxisY)) == (AxisX | AxisY)) {
        field.kind = !(attrs.axes & AxisZ) ? XomFieldKind::Vec2f
            : (attrs.axes & AxisW)         ? XomFieldKind::Vec4f
                                           : XomFieldKind::Vec3f;
    } else if ((attrs.axes & rgba) == rgba) {
        field.kind = XomFieldKind::Color4ub;
    } else {
        field.kind = kindOfTypeName(element.child_value());
    }
    field.hrefLength = std::strlen(field.href);
    return field;
}

void appendFields(std::vector<XomFieldDesc> &fields, const FieldRecord *begin, const FieldRecord *end)
{
    for (const FieldRecord *record = begin; record != end; ++record) {
        fields.push_back({ std::string(record->name, record->nameLength), record->kind, record->elemKind,
            std::string(record->href, record->hrefLength), record->Xpack, record->Xver, record->Nver });
    }
}

// One type element met by the walk. Its own fields are a range of the walk's field pool.
struct Frame
{
    size_t begin, end;
    size_t above; // the nearest enclosing frame with fields of its own
    size_t total; // own fields plus every inherited one
};
constexpr size_t noFrame = size_t(-1);

struct PendingType
{
    pugi::xml_node element;
    size_t parent;
    const char *xtype;
    pugi::xml_attribute xver, noCntr;
};

// A type to register once the walk has shown that the whole text stays within the field budget.
struct Registration
{
    size_t frame;
    pugi::xml_node element;
    pugi::xml_attribute xver, noCntr;
};

// Walks the type elements under `root` depth first in document order, without recursion, so
// that nesting depth cannot exhaust the stack. Returns false when the walk would register more
// than maxRegisteredFields fields; that is known before any field list is built, so a refused
// text costs only memory in proportion to its size.
bool walkTypes(const pugi::xml_node &root, size_t maxRegisteredFields, std::map<std::string, XomTypeDesc> &types)
{
    std::vector<FieldRecord> pool;
    pool.reserve(1024);
    std::vector<Frame> frames;
    std::vector<PendingType> pending { { root, noFrame, nullptr, {}, {} } };
    std::vector<PendingType> children;
    std::vector<Registration> registrations;
    size_t registeredFields = 0;

    while (!pending.empty()) {
        const PendingType current = pending.back();
        pending.pop_back();

        Frame frame { pool.size(), pool.size(), noFrame, 0 };
        if (current.parent != noFrame) {
            const Frame &parent = frames[current.parent];
            frame.above = parent.begin == parent.end ? parent.above : current.parent;
            frame.total = parent.total;
        }
        children.clear();
        for (pugi::xml_node child = current.element.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element || isRootName(child.name()))
                continue;
            const Attributes attrs(child);
            if (attrs.isType()) {
                children.push_back({ child, frames.size(), attrs.xtype, attrs.xver, attrs.noCntr });
            } else {
                pool.push_back(readField(child, attrs));
            }
        }
        frame.end = pool.size();
        frame.total += frame.end - frame.begin;

        const bool isRoot = current.element == root;
        if (!isRoot && !(current.xtype && equals(current.xtype, "XClass"))) {
            registeredFields += frame.total;
            if (registeredFields > maxRegisteredFields)
                return false;
            registrations.push_back({ frames.size(), current.element, current.xver, current.noCntr });
        }

        frames.push_back(frame);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }

    for (const Registration &r : registrations) {
        const Frame &frame = frames[r.frame];
        XomTypeDesc type;
        type.name = r.element.name();
        type.Xver = r.xver.as_int(0);
        type.NoCntr = r.noCntr.as_bool(false);
        type.fields.reserve(frame.total);
        appendFields(type.fields, pool.data() + frame.begin, pool.data() + frame.end);
        // Only frames with fields are visited, so the work stays within the field budget.
        for (size_t p = frame.above; p != noFrame; p = frames[p].above)
            appendFields(type.fields, pool.data() + frames[p].begin, pool.data() + frames[p].end);
        std::string name = type.name;
        types.insert_or_assign(std::move(name), std::move(type));
    }
    return true;
}

bool readQrc(const std::string &path, std::string &text)
{
    const QString name = QString::fromUtf8(path.data(), qsizetype(path.size()));
    QFile file(name);
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly))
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
    if (!walkTypes(root, fieldBudget(std::strlen(text)), types))
        return false;
    registry = std::move(types);
    return true;
}

const XomTypeDesc *XomSchema::find(const std::string &typeName) const
{
    const auto it = registry.find(typeName);
    return it == registry.end() ? nullptr : &it->second;
}
