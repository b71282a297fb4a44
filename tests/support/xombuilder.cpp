/*
 * Writes a XOM file image field by field, in a fixed order: header, type table, schema block,
 * string table, then each container with its optional CTNR header and payload, and finally the
 * tail. Every count and size in the header or string table is derived from the lists unless the
 * matching optional override is set, so a test can make a count disagree with the contents. The
 * free functions adjust a builder to the importer's root-count rule and to what an import round
 * trip reproduces.
 */
#include "xombuilder.h"

#include <cstring>
#include <utility>

namespace {

// Cuts the bytes or pads them with NULs to exactly size bytes, so a tag of the wrong length still
// leaves later fields at their offsets.
QByteArray fixed(const QByteArray &bytes, int size)
{
    QByteArray out = bytes.left(size);
    out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

} // namespace

QByteArray le32(quint32 value)
{
    QByteArray out(4, '\0');
    // Low byte first: 0x01020304 gives 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (8 * i));
    return out;
}

QByteArray le16(quint16 value)
{
    QByteArray out(2, '\0');
    out[0] = char(value);
    out[1] = char(value >> 8);
    return out;
}

QByteArray leFloat(float value)
{
    quint32 bits;
    // memcpy takes the float's bit pattern unchanged.
    std::memcpy(&bits, &value, 4);
    return le32(bits);
}

QByteArray leFloats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float v : values)
        out += leFloat(v);
    return out;
}

QByteArray varint(quint32 value)
{
    QByteArray out;
    // Seven bits per byte, low group first, with the high bit set on every byte but the last: 300
    // gives 0xAC 0x02.
    while (value > 127) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
    return out;
}

int XomBuilder::addType(const QByteArray &name, qint32 count, quint32 typeVersion)
{
    Type t;
    t.name = name;
    t.count = count;
    t.version = typeVersion;
    types.append(t);
    return int(types.size()) - 1;
}

void XomBuilder::addContainer(const QByteArray &payload, bool ctnr, quint8 zver, quint16 xid)
{
    containers.append(Container{ctnr, zver, xid, payload});
}

QByteArray XomBuilder::build() const
{
    // Negative counts are left out of the default maxCount.
    quint32 sum = 0;
    for (const Type &t : types)
        if (t.count > 0)
            sum += quint32(t.count);

    QByteArray out;
    out += fixed(magic, 4);
    out += le32(version);
    out += fixed(headerGap1, 16);
    // After 4 magic bytes, the version and 16 gap bytes, numTypes lands at byte 24, maxCount at 28
    // and rootCount at 32; the 28-byte gap ends the header at 64.
    out += le32(numTypes.value_or(quint32(types.size())));
    out += le32(maxCount.value_or(sum));
    out += le32(quint32(rootCount));
    out += fixed(headerGap2, 28);

    // Each type entry is 64 bytes: tag, version, count, nZero, a 16-byte guid and a 32-byte name.
    for (const Type &t : types) {
        out += fixed(t.tag, 4);
        out += le32(t.version);
        out += le32(quint32(t.count));
        out += le32(t.nZero);
        out += fixed(t.guid, 16);
        out += fixed(t.name, 32);
    }

    if (schmBlock) {
        out += *schmBlock;
    } else {
        out += "GUID";
        out += QByteArray(12, '\0');
        out += "SCHM";
        out += le32(1) + le32(0) + le32(0);
    }

    QList<quint32> offs;
    QByteArray data;
    for (const QByteArray &s : strings) {
        offs.append(quint32(data.size()));
        data += s;
        data += '\0';
    }
    // An override replaces the built list whole, and the count and size written next follow the
    // replacement unless they are overridden too.
    if (offsets)
        offs = *offsets;
    if (stringData)
        data = *stringData;
    out += fixed(strsTag, 4);
    out += le32(stringCount.value_or(quint32(offs.size())));
    out += le32(stringDataSize.value_or(quint32(data.size())));
    for (quint32 o : offs)
        out += le32(o);
    out += data;

    for (const Container &c : containers) {
        if (c.ctnr) {
            // The container header is 7 bytes: the tag, one zver byte and a two-byte xid.
            out += "CTNR";
            out += char(c.zver);
            out += le16(c.xid);
        }
        out += c.payload;
    }
    out += tail;
    return out;
}

std::vector<uint8_t> XomBuilder::bytes() const
{
    const QByteArray b = build();
    return std::vector<uint8_t>(b.begin(), b.end());
}

int rootRuleCount(const XomBuilder &b)
{
    static const QList<QByteArray> roots = { "XDataBank", "XContainerResourceDetails", "XStringResourceDetails",
        "XIntResourceDetails", "XUintResourceDetails", "XFloatResourceDetails", "XVectorResourceDetails",
        "XColorResourceDetails", "XStringTableResourceDetails" };
    int count = 0;
    // Only types with a positive count whose name is one of the nine listed are counted.
    for (const XomBuilder::Type &t : b.types)
        if (t.count > 0 && roots.contains(t.name))
            count += t.count;
    return count;
}

XomBuilder withRootRule(XomBuilder b)
{
    // A rule count of 0 leaves rootCount as it was set.
    if (const int count = rootRuleCount(b))
        b.rootCount = count;
    return b;
}

XomBuilder reproducibleByImport(XomBuilder b)
{
    for (XomBuilder::Container &c : b.containers)
        if (c.payload.isEmpty())
            c.payload = "\x01";
    for (XomBuilder::Type &t : b.types)
        t.name = t.name.left(31);
    return withRootRule(std::move(b));
}
