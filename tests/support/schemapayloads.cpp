/*
 * Generates random byte payloads shaped by a schema type's field list and assembles them into
 * whole XomBuilder files. schemaPayload walks the fields that fall inside the version window,
 * encoding scalars through appendValue. It sizes each collection so the bytes still missing from
 * the target are shared among the collections not yet written. A kind that appendValue does not
 * encode ends the payload. schemaLaidOutFile draws every container's type, sorts the draws so
 * containers of one type sit together, and gives each payload an exponentially drawn size target.
 * One generator is threaded through every helper, so the order of draws fixes the output for a
 * seed.
 */
#include "schemapayloads.h"

#include "xomschema.h"

#include <QMap>

#include <algorithm>
#include <cmath>

namespace {

// Bytes one element of the kind takes (packed strings and varints counted at their usual size).
int elementSize(int kind)
{
    // Used only to turn a collection's byte room into an element count; unknown kinds count as 1
    // byte, so the division there never sees zero.
    switch (kind) {
    case UInt32:
    case Int32:
    case Float:
    case Color4ub:
        return 4;
    case UInt16:
    case Int16:
        return 2;
    case Vec2f:
        return 8;
    case Vec3f:
        return 12;
    case Vec4f:
        return 16;
    case Matrix34:
        return 48;
    case Matrix4:
        return 64;
    case String:
    case ContainerRef:
    case Enum:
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
bool appendValue(QByteArray &out, int kind, QRandomGenerator &rng, const SchemaPayloadOptions &o)
{
    switch (kind) {
    case String:
        // max keeps the bound at least 1, so a stringCount of 0 still draws index 0.
        out += varint(rng.bounded(std::max<quint32>(o.stringCount, 1)));
        return true;
    case UInt32:
    case Int32:
        out += le32(rng.generate());
        return true;
    case Float:
        out += randomFloats(rng, 1);
        return true;
    case Bool:
        out += char(rng.bounded(2));
        return true;
    case UInt8:
    case Int8:
        out += randomBytes(rng, 1);
        return true;
    case UInt16:
    case Int16:
        out += randomBytes(rng, 2);
        return true;
    case Vec2f:
    case Vec3f:
    case Vec4f:
        // Relies on Vec2f, Vec3f and Vec4f being consecutive values, so kind - Vec2f + 2 gives 2,
        // 3 or 4 floats.
        out += randomFloats(rng, kind - Vec2f + 2);
        return true;
    case Color4ub:
        out += randomBytes(rng, 4);
        return true;
    case Matrix34:
        out += randomFloats(rng, 12);
        return true;
    case Matrix4:
        out += randomFloats(rng, 16);
        return true;
    case ContainerRef:
        // The + 1 makes containerCount itself a possible reference: draws run from 0 through
        // containerCount.
        out += varint(rng.bounded(o.containerCount + 1));
        return true;
    case Enum:
        out += varint(rng.bounded(8));
        return true;
    default:
        return false;
    }
}

// No "CTNR" may stand inside a payload, or the reader would cut it there.
void breakCtnr(QByteArray &payload)
{
    // Lowering the C keeps the length unchanged, so the next search can restart at the same index,
    // which no longer matches.
    for (qsizetype at = payload.indexOf("CTNR"); at >= 0; at = payload.indexOf("CTNR", at))
        payload[at] = 'c';
}

} // namespace

QByteArray schemaPayload(
    const XomTypeDesc &type, qint32 zver, QRandomGenerator &rng, const SchemaPayloadOptions &options)
{
    // Counts every collection field, including those outside the version window; only collections
    // that are actually written decrement it.
    int collections = 0;
    for (const XomFieldDesc &f : type.fields)
        collections += f.kind == Collection;
    QByteArray out;
    for (const XomFieldDesc &f : type.fields) {
        if (zver < f.Xver || zver > f.Nver)
            continue;
        if (f.kind != Collection) {
            if (!appendValue(out, f.kind, rng, options))
                break;
            continue;
        }
        // A packed string element is a length varint and up to 11 letters inline; it is reckoned
        // at 8 bytes.
        const bool packed = f.Xpack && f.elemKind == String;
        const int size = packed ? 8 : elementSize(f.elemKind);
        // Example: targetSize 256, 56 bytes written and 2 collections left give room 100; with
        // 4-byte elements the count is drawn from 0 to 26, since bounded(27) excludes 27.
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
                // An element of an ending kind stops this collection and, through ended, the whole
                // payload.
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
    // Sorting puts the drawn type indices in ascending order, the same order in which the QMap
    // loop below adds the type entries.
    std::sort(typeOfContainer.begin(), typeOfContainer.end());
    for (auto it = countOf.cbegin(); it != countOf.cend(); ++it)
        b.addType(QByteArray::fromStdString(all[it.key()]->name), it.value());

    SchemaPayloadOptions options;
    options.stringCount = quint32(strings);
    options.containerCount = quint32(containers);
    // The mean leaves out the 8 bytes added back below and never falls below 1.
    const double mean = std::max(averageSize - 8, 1);
    for (int i = 0; i < containers; ++i) {
        const XomTypeDesc &type = *all[typeOfContainer[i]];
        // Inverse-transform draw of an exponential value: 1 - generateDouble() lies in (0, 1], so
        // the log stays finite. The cap of 1992 keeps targets between 8 and 2000.
        const double draw = -std::log(1.0 - rng.generateDouble()) * mean;
        options.targetSize = 8 + int(std::min(draw, 1992.0));
        // Payloads use the type's Xver as zver, so only fields whose window contains that value
        // are written.
        const qint32 zver = type.Xver;
        // One draw after the other, never two in one argument list, whose order is the compiler's choice; this
        // order keeps the files the generator has always made.
        const quint16 xid = quint16(rng.bounded(65536));
        // i != 0 short-circuits, so the coin is drawn only for the first container, the only one
        // that may lack the header.
        const bool ctnr = i != 0 || rng.bounded(2);
        const QByteArray payload = schemaPayload(type, zver, rng, options);
        b.addContainer(payload, ctnr, quint8(zver), xid);
    }
    return b;
}

XomSchema schemaFromText(const char *text)
{
    XomSchema schema;
    // qFatal ends the test program, so callers never see a half-loaded schema.
    if (!schema.loadFromText(text))
        qFatal("test schema does not load");
    return schema;
}

const XomSchema &builtInSchema()
{
    // A function-local static is built on the first call only; a failed load ends the program.
    static const XomSchema schema = [] {
        XomSchema s;
        if (!s.load(":/XOMSCHM.dat"))
            qFatal("the built-in schema does not load");
        return s;
    }();
    return schema;
}
