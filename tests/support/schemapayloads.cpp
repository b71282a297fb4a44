#include "schemapayloads.h"

#include "xomschema.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

// Bytes one element of the kind takes (packed strings and varints counted at their usual size).
int elementSize(XomFieldKind kind)
{
    const FieldKindInfo &info = fieldKindInfo(kind);
    if (info.size() != 0)
        return int(info.size());
    switch (info.shape) {
    case ValueShape::StringRef:
    case ValueShape::ContainerRef:
    case ValueShape::Enum:
        return 2;
    default:
        return 1;
    }
}

QByteArray randomFloats(QRandomGenerator &rng, int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += leFloat(float(rng.generateDouble() * 2000.0 - 1000.0));
    return out;
}

QByteArray randomBytes(QRandomGenerator &rng, int n)
{
    QByteArray out(n, '\0');
    for (int i = 0; i < n; ++i)
        out[i] = char(rng.bounded(256));
    return out;
}

// Appends one value of the kind; false for the kinds that end a payload.
bool appendValue(QByteArray &out, XomFieldKind kind, QRandomGenerator &rng, const SchemaPayloadOptions &o)
{
    const FieldKindInfo &info = fieldKindInfo(kind);
    switch (info.shape) {
    case ValueShape::StringRef:
        out += varint(rng.bounded(std::max<quint32>(o.stringCount, 1)));
        return true;
    case ValueShape::Unsigned:
    case ValueShape::Signed:
        out += info.width == 4 ? le32(rng.generate()) : randomBytes(rng, info.width);
        return true;
    case ValueShape::Float:
    case ValueShape::Floats:
    case ValueShape::Matrix:
        out += randomFloats(rng, info.components);
        return true;
    case ValueShape::Bool:
        out += char(rng.bounded(2));
        return true;
    case ValueShape::Channels:
        out += randomBytes(rng, info.components);
        return true;
    case ValueShape::ContainerRef:
        out += varint(rng.bounded(o.containerCount + 1));
        return true;
    case ValueShape::Enum:
        out += varint(rng.bounded(8));
        return true;
    default:
        return false;
    }
}

// No "CTNR" may stand inside a payload, or the reader would cut it there.
void breakCtnr(QByteArray &payload)
{
    for (qsizetype at = payload.indexOf("CTNR"); at >= 0; at = payload.indexOf("CTNR", at))
        payload[at] = 'c';
}

} // namespace

QByteArray schemaPayload(
    const XomTypeDesc &type, qint32 zver, QRandomGenerator &rng, const SchemaPayloadOptions &options)
{
    int collections = 0;
    for (const XomFieldDesc &f : type.fields)
        collections += f.kind == XomFieldKind::Collection;
    QByteArray out;
    for (const XomFieldDesc &f : type.fields) {
        if (zver < f.Xver || zver > f.Nver)
            continue;
        if (f.kind != XomFieldKind::Collection) {
            if (!appendValue(out, f.kind, rng, options))
                break;
            continue;
        }
        const bool packed = f.Xpack && f.elemKind == XomFieldKind::String;
        const int size = packed ? 8 : elementSize(f.elemKind);
        const int room = std::max(0, options.targetSize - int(out.size())) / std::max(collections, 1);
        const quint32 count = rng.bounded(quint32(room / size + 2));
        out += varint(count);
        bool ended = false;
        for (quint32 i = 0; i < count && !ended; ++i) {
            if (packed) {
                const int length = int(rng.bounded(12));
                out += varint(quint32(length));
                for (int c = 0; c < length; ++c)
                    out += char('a' + rng.bounded(26));
            } else {
                ended = !appendValue(out, f.elemKind, rng, options);
            }
        }
        if (ended)
            break;
        --collections;
    }
    breakCtnr(out);
    return out;
}

XomBuilder schemaLaidOutFile(const XomSchema &schema, quint32 seed, int containers, int strings, int averageSize)
{
    QRandomGenerator rng(seed);
    QList<const XomTypeDesc *> all;
    for (const auto &entry : schema.types())
        all.append(&entry.second);

    XomBuilder b;
    b.rootCount = 1;
    for (int i = 0; i < strings; ++i)
        b.strings.append("string-" + QByteArray::number(i) + "-" + QByteArray(int(rng.bounded(12)), 'x'));

    // Draw every container's type first: the file groups containers by type-table entry.
    QMap<int, int> countOf;
    QList<int> typeOfContainer(containers);
    for (int i = 0; i < containers; ++i) {
        typeOfContainer[i] = int(rng.bounded(quint32(all.size())));
        ++countOf[typeOfContainer[i]];
    }
    std::sort(typeOfContainer.begin(), typeOfContainer.end());
    for (auto it = countOf.cbegin(); it != countOf.cend(); ++it)
        b.addType(QByteArray::fromStdString(all[it.key()]->name), it.value());

    SchemaPayloadOptions options;
    options.stringCount = quint32(strings);
    options.containerCount = quint32(containers);
    const double mean = std::max(averageSize - 8, 1);
    for (int i = 0; i < containers; ++i) {
        const XomTypeDesc &type = *all[typeOfContainer[i]];
        const double draw = -std::log(1.0 - rng.generateDouble()) * mean;
        options.targetSize = 8 + int(std::min(draw, 1992.0));
        const qint32 zver = type.Xver;
        // One draw after the other, never two in one argument list, whose order is the compiler's choice; this
        // order keeps the files the generator has always made.
        const quint16 xid = quint16(rng.bounded(65536));
        const bool ctnr = i != 0 || rng.bounded(2);
        const QByteArray payload = schemaPayload(type, zver, rng, options);
        b.addContainer(payload, ctnr, quint8(zver), xid);
    }
    return b;
}

const char scalarsTypeElement[] = R"(
  <TScalars guid="{01}">
    <S>XString</S><U32>XUInt32</U32><I32>XInt32</I32><F>XFloat</F><B>XBool</B><U8>XUInt8</U8>
    <U16>XUInt16</U16><I8>XInt8</I8><I16>XInt16</I16>
    <V2 x="XFloat" y="XFloat"/><V3 x="XFloat" y="XFloat" z="XFloat"/>
    <V4 x="XFloat" y="XFloat" z="XFloat" w="XFloat"/><C r="XUInt8" g="XUInt8" b="XUInt8" a="XUInt8"/>
  </TScalars>)";

QByteArray testSchemaText(const QByteArray &typeElements)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<xomSCHM Xgame="TEST">)"
        + typeElements + "\n</xomSCHM>\n";
}

XomSchema schemaFromText(const char *text)
{
    XomSchema schema;
    if (!schema.loadFromText(text))
        qFatal("test schema does not load");
    return schema;
}

const XomSchema &builtInSchema()
{
    static const XomSchema schema = [] {
        XomSchema s;
        if (!s.load(":/XOMSCHM.dat"))
            qFatal("the built-in schema does not load");
        return s;
    }();
    return schema;
}
