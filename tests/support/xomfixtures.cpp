/*
 * Builds the byte payloads of specially treated object types and assembles two XomBuilder fixtures
 * from them. Each payload function joins its fields with the byte, varint, le32 and leFloat
 * helpers in a fixed order, with no framing of its own. typicalObjectsFixture registers each type
 * with a count and then adds containers in the same order and number, one per counted object:
 * fifteen in all. unknownTypesFixture does the same for two types the schema does not know.
 */
#include "xomfixtures.h"

namespace {

// Keeps only the low eight bits of v, so 255 gives 0xFF and 256 gives 0x00; every bool and quint8
// field below goes through here.
QByteArray byte(quint32 v)
{
    return QByteArray(1, char(v));
}

// Shared by all seven resource details: the encoded value comes first, then the name string index
// as a varint, then the flags as le32.
QByteArray details(const QByteArray &value, quint32 name, quint32 flags)
{
    return value + varint(name) + le32(flags);
}

} // namespace

// Always writes exactly eight counted lists after the section byte. A shorter input is padded with
// empty lists and anything past the eighth is dropped, so passing three lists still writes five
// trailing zero counts.
QByteArray dataBankPayload(quint8 section, const QList<QList<quint32>> &lists)
{
    QByteArray out = byte(section);
    for (int k = 0; k < 8; ++k) {
        const QList<quint32> list = k < lists.size() ? lists[k] : QList<quint32>();
        out += varint(quint32(list.size()));
        for (quint32 v : list)
            out += varint(v);
    }
    return out;
}

QByteArray intDetailsPayload(qint32 value, quint32 name, quint32 flags)
{
    // The signed value is passed through as its 32-bit pattern, so -5 is written as 0xFFFFFFFB.
    return details(le32(quint32(value)), name, flags);
}

QByteArray uintDetailsPayload(quint32 value, quint32 name, quint32 flags)
{
    return details(le32(value), name, flags);
}

QByteArray floatDetailsPayload(float value, quint32 name, quint32 flags)
{
    return details(leFloat(value), name, flags);
}

QByteArray stringDetailsPayload(quint32 valueString, quint32 name, quint32 flags)
{
    return details(varint(valueString), name, flags);
}

QByteArray vectorDetailsPayload(float x, float y, float z, quint32 name, quint32 flags)
{
    return details(leFloat(x) + leFloat(y) + leFloat(z), name, flags);
}

QByteArray colorDetailsPayload(quint8 r, quint8 g, quint8 b, quint8 a, quint32 name, quint32 flags)
{
    // The four channels are written as single bytes, in the order r, g, b, a.
    return details(byte(r) + byte(g) + byte(b) + byte(a), name, flags);
}

QByteArray containerDetailsPayload(quint32 target, quint32 name, quint32 flags)
{
    return details(varint(target), name, flags);
}

QByteArray attachmentOffsetsPayload(const QList<float> &floats)
{
    // No count is written, so the reader must already expect the number of floats (nine in the
    // fixture); an empty list gives an empty payload.
    QByteArray out;
    for (float f : floats)
        out += leFloat(f);
    return out;
}

QByteArray wormAttachmentsPayload(const WormAttachmentsFields &f)
{
    QByteArray out = varint(f.meshId) + varint(f.frontEndMeshId) + varint(f.meshTextNameId);
    // The padding bytes are appended as they are, so their count is whatever f.padding holds
    // (three zero bytes by default), not a fixed width.
    out += byte(f.glasses) + byte(f.tash) + byte(f.type) + f.padding;
    // Offsets are count-prefixed varints, unlike the three fixed ids above.
    out += varint(quint32(f.offsets.size()));
    for (quint32 o : f.offsets)
        out += varint(o);
    out += varint(f.frontEndOffsets) + varint(f.lock) + byte(f.eyebrow);
    return out;
}

QByteArray levelDetailsPayload(const LevelDetailsFields &f)
{
    QByteArray out = varint(f.frontendName) + varint(f.frontendBriefing) + varint(f.frontendImage)
        + varint(f.levelScriptName) + varint(f.levelFileName) + varint(f.objectives);
    out += le32(f.levelNumber) + le32(f.levelType) + varint(f.lock);
    out += le32(f.themeType) + le32(f.previewType) + le32(f.bonusTime);
    // LevelSection is written only when set, which makes the payload four bytes longer. The
    // fixture sets it and adds the object with version 1.
    if (f.levelSection)
        out += le32(*f.levelSection);
    return out;
}

XomBuilder typicalObjectsFixture()
{
    XomBuilder b;
    b.rootCount = 1;
    // 0 "", 1..7 details names, 8 string value, 9..11 attachment strings, 12..14 level strings,
    // 15..16 unlock texts
    b.strings = { "", "IntName", "UintName", "StrName", "FloatName", "VecName", "W", "ColorName", "hello", "mesh.xom",
        "fe.xom", "Mesh", "Level One", "Brief", "lvl.xom", "Unlocked", "Pack" };
    b.addType("XDataBank", 1);
    b.addType("XIntResourceDetails", 1);
    b.addType("XUintResourceDetails", 1);
    b.addType("XStringResourceDetails", 1);
    b.addType("XFloatResourceDetails", 1);
    b.addType("XVectorResourceDetails", 1);
    b.addType("XContainerResourceDetails", 1);
    b.addType("XColorResourceDetails", 1);
    b.addType("WXFE_WormAttachments", 1);
    b.addType("WXFE_AttachmentOffsets", 3);
    b.addType("WXFE_LevelDetails", 1);
    b.addType("WXFE_UnlockableItem", 1);
    b.addType("NotInSchema", 1);

    // Section 2. The lists point at containers 2 to 8, one resource-details object each. The
    // seventh list is left empty so that the eighth, holding 8, still lands in its own slot.
    b.addContainer(dataBankPayload(2, { { 2 }, { 3 }, { 4 }, { 5 }, { 6 }, { 7 }, {}, { 8 } }));
    // Name and flags share the same number, 1 to 7, so each object's name is the string at that
    // index ("IntName" to "ColorName").
    b.addContainer(intDetailsPayload(-5, 1, 1));
    // 4000000000 is above the qint32 range, so this value only survives as unsigned.
    b.addContainer(uintDetailsPayload(4000000000u, 2, 2));
    b.addContainer(stringDetailsPayload(8, 3, 3));
    b.addContainer(floatDetailsPayload(0.5f, 4, 4));
    b.addContainer(vectorDetailsPayload(1.5f, 2.5f, 0.0f, 5, 5));
    // Points at container 9, the worm attachments object, under the name "W".
    b.addContainer(containerDetailsPayload(9, 6, 6));
    b.addContainer(colorDetailsPayload(10, 20, 30, 255, 7, 7));

    WormAttachmentsFields set;
    set.meshId = 9;
    set.frontEndMeshId = 10;
    set.meshTextNameId = 11;
    set.glasses = true;
    set.type = 2;
    // 10 and 11 refer to two of the attachment offsets containers; 0 sits between them.
    set.offsets = { 10, 0, 11 };
    set.frontEndOffsets = 12;
    set.eyebrow = true;
    b.addContainer(wormAttachmentsPayload(set));
    b.addContainer(attachmentOffsetsPayload({ 0, 0.1f, 0.2f, 1, 2, 3, 1, 1, 1 }));
    b.addContainer(attachmentOffsetsPayload({ -1, -2, -3, 0, 0, 0, 2, 2, 2 }));
    b.addContainer(attachmentOffsetsPayload({ 5, 5, 5, 0, 0, 0, 1, 1, 1 }));

    LevelDetailsFields level;
    level.frontendName = 12;
    level.frontendBriefing = 13;
    level.levelFileName = 14;
    level.levelNumber = 3;
    level.levelType = 4;
    level.themeType = 2;
    level.bonusTime = 60;
    level.levelSection = 1;
    b.addContainer(levelDetailsPayload(level), true, 1);

    // Type, State, DescriptionName, Value, UnlockRequirements (packed), UnlockRequirementsMet,
    // DLCPack (from version 2), UnlockedAttachments (packed, from version 3)
    QByteArray unlock = varint(1) + varint(0) + varint(15) + le32(250);
    // Two strings, each preceded by its length: 4 with "abcd", then 2 with "ef".
    unlock += varint(2) + varint(4) + "abcd" + varint(2) + "ef";
    unlock += byte(1) + le32(7);
    // One string of length 3, "hat".
    unlock += varint(1) + varint(3) + "hat";
    b.addContainer(unlock, true, 3);

    // Three raw bytes for the type the schema does not know.
    b.addContainer(QByteArray("\x01\x02\x03", 3));
    return b;
}

XomBuilder unknownTypesFixture()
{
    XomBuilder b;
    // Two roots over three containers: two objects of the first type and one of the second.
    b.rootCount = 2;
    b.strings = { "", "Alpha", "Beta" };
    b.addType("TstWidget", 2);
    b.addType("TstGadget", 1);
    b.addContainer(le32(7) + varint(1), true, 1, 3);
    // Built from the literal, so it holds the eleven characters without a terminating byte.
    b.addContainer("payload two", true, 0, 4);
    b.addContainer(leFloat(1.5f) + varint(2), true, 2, 5);
    return b;
}
