/*
 * Turns a container's payload into inspector rows by walking the schema's field list with a
 * cursor, adding one row per field, collection element, packed element or error. Reads past the
 * end yield zero instead of failing. A truncated payload therefore ends with an error row, the
 * cursor set to the end so the walk stops, and bytes left over after the last field become a
 * trailing row. Fields outside the container's version window become skipped rows that consume
 * nothing. The text functions read a value at a cursor to make the string a row shows, and the
 * alphabets list the characters such a string can hold.
 */
#include "inspectorparser.h"

#include "enumtables.h"
#include "varint.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QDebug>
#include <QLoggingCategory>

#include <cstring>
#include <exception>

namespace {

QString typeNameOf(const XomFile &file, int32_t typeIndex)
{
    // A negative or too large type index shows as "?".
    if (typeIndex < 0 || size_t(typeIndex) >= file.types.size())
        return QStringLiteral("?");
    const char *name = file.types[size_t(typeIndex)].name;
    // strnlen is bounded by the fixed name array, so a name that fills the array without a
    // terminator is still read only inside it.
    return QString::fromUtf8(name, qsizetype(strnlen(name, sizeof file.types[0].name)));
}

// Reading rules: a multi-byte read that does not fit yields 0 and moves to the end; a one-byte
// read at the end yields 0 and stays.
uint8_t readU8(InspectorCursor &c)
{
    if (c.atEnd())
        return 0;
    return *c.cur++;
}

uint64_t readLE(InspectorCursor &c, unsigned width)
{
    // A short read moves the cursor to the end, so every later read there also yields 0.
    if (c.left() < width) {
        c.cur = c.end;
        return 0;
    }
    uint64_t v = 0;
    // Little-endian: byte i is shifted by 8*i; bytes 01 02 read as 0x0201.
    for (unsigned i = 0; i < width; ++i)
        v |= uint64_t(c.cur[i]) << (8 * i);
    c.cur += width;
    return v;
}

uint32_t readU32(InspectorCursor &c)
{
    return uint32_t(readLE(c, 4));
}

uint16_t readU16(InspectorCursor &c)
{
    return uint16_t(readLE(c, 2));
}

double readFloat(InspectorCursor &c)
{
    // memcpy reinterprets the 32 bits as a float without breaking aliasing rules.
    const uint32_t bits = readU32(c);
    float f;
    std::memcpy(&f, &bits, 4);
    return double(f);
}

uint32_t readVarintAt(InspectorCursor &c)
{
    // At the end, 0 is returned without reading.
    if (c.atEnd())
        return 0;
    return readVarint(c.cur, c.end);
}

// The characters of the texts below: see inspectorValueAlphabet.
const char integerAlphabet[] = "-0123456789";
// 'g' with six digits: a sign, digits, a point, an exponent "e+NN", or "nan", "inf".
const char floatAlphabet[] = "-+.0123456789einfa";
// The float characters plus the parentheses, comma and space that vectorText puts around the
// numbers.
const char vectorAlphabet[] = "-+.0123456789einfa(), ";
// The float characters plus the brackets, space and newline that matrixText puts around the
// numbers.
const char matrixAlphabet[] = "-+.0123456789einfa[] \n";
// The letters of "rgba", its parentheses and commas, and the digits of the four channels.
const char colourAlphabet[] = "rgba(),0123456789";
// The distinct letters of "true" and "false".
const char boolAlphabet[] = "truefals";

QString floatText(double value)
{
    // Six significant digits: 1.5 gives "1.5", 1e7 gives "1e+07".
    return QString::number(value, 'g', 6);
}

QString vectorText(InspectorCursor &c, int n)
{
    // For n = 3, the result looks like "(1, 2, 3)".
    QString text = QStringLiteral("(");
    for (int i = 0; i < n; ++i) {
        if (i)
            text += QLatin1String(", ");
        text += floatText(readFloat(c));
    }
    text += QLatin1Char(')');
    return text;
}

QString matrixText(InspectorCursor &c, int lines)
{
    QString text;
    // Each line holds four floats in brackets, with a newline after it; trimmed() drops the last
    // newline. Matrix34 reads 3 lines, so 12 floats.
    for (int l = 0; l < lines; ++l) {
        text += QLatin1Char('[');
        for (int i = 0; i < 4; ++i) {
            if (i)
                text += QLatin1Char(' ');
            text += floatText(readFloat(c));
        }
        text += QLatin1String("]\n");
    }
    return text.trimmed();
}

QString colourText(InspectorCursor &c)
{
    // Four single bytes in the order r, g, b, a; past the end each one reads 0.
    const unsigned r = readU8(c);
    const unsigned g = readU8(c);
    const unsigned b = readU8(c);
    const unsigned a = readU8(c);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(r).arg(g).arg(b).arg(a);
}

// The value text of a kind of a fixed size other than a matrix, read at the cursor; false for any other kind.
bool scalarText(XomFieldKind kindNumber, InspectorCursor &c, QString &text)
{
    const FieldKindInfo &kind = fieldKindInfo(kindNumber);
    switch (kind.shape) {
    case ValueShape::Unsigned:
        text = QString::number(kind.width == 1 ? readU8(c) : kind.width == 2 ? readU16(c) : readU32(c));
        return true;
    case ValueShape::Signed:
        // The cast to the signed type of the same width makes the byte 0xFF print as -1.
        text = QString::number(kind.width == 1 ? int8_t(readU8(c))
                : kind.width == 2              ? int16_t(readU16(c))
                                               : int32_t(readU32(c)));
        return true;
    case ValueShape::Float:
        text = floatText(readFloat(c));
        return true;
    case ValueShape::Bool:
        text = readU8(c) != 0 ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case ValueShape::Floats:
        text = vectorText(c, kind.components);
        return true;
    case ValueShape::Channels:
        text = colourText(c);
        return true;
    default:
        // Matrices and the varint kinds leave `text` empty here.
        return false;
    }
}

// Moves over a value of a kind of a fixed size other than a matrix as scalarText reads it, without
// making its text; false for any other kind.
bool skipScalar(XomFieldKind kindNumber, InspectorCursor &c)
{
    const FieldKindInfo &kind = fieldKindInfo(kindNumber);
    // Kinds of size 0 and matrices are not skipped here; the caller treats them as it needs.
    if (kind.size() == 0 || kind.shape == ValueShape::Matrix)
        return false;
    // Mirrors the readers, component by component: a one-byte step at the end stays put, as readU8
    // does, and a wider step that does not fit jumps to the end, as readLE does.
    for (int i = 0; i < kind.components; ++i) {
        if (kind.width == 1) {
            if (!c.atEnd())
                ++c.cur;
        } else {
            c.cur = c.left() < kind.width ? c.end : c.cur + kind.width;
        }
    }
    return true;
}

QString nameText(const InspectorParse &parse, InspectorName name)
{
    return parse.names.nameText(name.id, name.index);
}

void parsePackedStrings(InspectorParse &parse, uint32_t row, InspectorCursor &cursor, uint32_t n)
{
    // Each string is a varint length followed by that many bytes; its row spans both.
    for (uint32_t j = 0; j < n; ++j) {
        if (cursor.atEnd()) {
            addInspectorErrorRow(parse, row, QStringLiteral("EOF на строке %1/%2").arg(j).arg(n), cursor.offset());
            return;
        }
        const uint64_t at = cursor.offset();
        const uint8_t *from = cursor.cur;
        const uint32_t length = readVarintAt(cursor);
        // A length beyond the bytes left ends the list with an error row and moves the cursor to
        // the end, so the field walk stops.
        if (cursor.left() < length) {
            addInspectorErrorRow(
                parse, row, QStringLiteral("EOF в строке %1 (len=%2)").arg(j).arg(length), cursor.offset());
            cursor.cur = cursor.end;
            return;
        }
        cursor.cur += length;
        // The element is named by its index; its size counts the length varint and the bytes.
        addInspectorRow(parse, row, InspectorRowTag::PackedString, { j, true }, at, uint64_t(cursor.cur - from));
    }
}

void parsePackedValues(InspectorParse &parse, uint32_t row, InspectorCursor &cursor, uint32_t n, XomFieldKind elemKind)
{
    const FieldKindInfo &element = fieldKindInfo(elemKind);
    // A kind with no packed word cannot be split into elements: the rest of the payload becomes
    // one raw row.
    if (!element.packedWord) {
        addInspectorRow(parse, row, InspectorRowTag::PackedRaw, {}, cursor.offset(), cursor.left());
        cursor.cur = cursor.end;
        return;
    }
    const uint64_t size = element.size();
    // Checked by division, so n * size cannot wrap before it is compared with the bytes left.
    if (uint64_t(n) > UINT64_MAX / size) {
        addInspectorErrorRow(parse, row, QStringLiteral("packed: переполнение size"), cursor.offset());
        cursor.cur = cursor.end;
        return;
    }
    const uint64_t total = uint64_t(n) * size;
    // The whole block must be present before any element row is added.
    if (cursor.left() < total) {
        addInspectorErrorRow(parse, row, QStringLiteral("packed: нужно %1 байт, есть %2").arg(total).arg(cursor.left()),
            cursor.offset());
        cursor.cur = cursor.end;
        return;
    }
    const uint64_t block = cursor.offset();
    const auto kind = uint8_t(elemKind);
    // Example: n = 20, size 4 gives 16 element rows at block, block+4, …, block+60, then a "more"
    // row at block+64 spanning 16 bytes with aux 4.
    addInspectorRow(parse, row, InspectorRowTag::PackedBlock, {}, block, total, n, kind);
    const uint32_t shown = std::min<uint32_t>(n, 16);
    for (uint32_t i = 0; i < shown; ++i)
        addInspectorRow(parse, row, InspectorRowTag::PackedElement, { i, true }, block + i * size, size, 0, kind);
    if (n > 16)
        addInspectorRow(
            parse, row, InspectorRowTag::PackedMore, {}, block + 16 * size, uint64_t(n - 16) * size, n - 16, kind);
    // The cursor passes the whole block, including the elements that have no row of their own.
    cursor.cur += total;
}

} // namespace

QString lowerHex(uint64_t value, const char *prefix)
{
    // For example, lowerHex(255, "0x") gives "0xff".
    return QLatin1String(prefix) + QString::number(value, 16);
}

QColor inspectorGrey()
{
    return QColor(128, 128, 128);
}

QColor inspectorErrorRed()
{
    return QColor(192, 0, 0);
}

QColor inspectorDarkGold()
{
    return QColor(184, 134, 11);
}

QString inspectorOffsetText(uint64_t offset)
{
    // 16 hex digits cover any 64-bit value. The do-while writes at least one digit, so 0 gives
    // "0X0"; 0x1A2 gives "0X1A2".
    char digits[18];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[offset & 0xF];
        offset >>= 4;
    } while (offset != 0);
    // n digits plus the two-character prefix, written straight into the string's buffer.
    QString text(n + 2, Qt::Uninitialized);
    QChar *out = text.data();
    *out++ = QLatin1Char('0');
    *out++ = QLatin1Char('X');
    while (n > 0)
        *out++ = QLatin1Char(digits[--n]);
    return text;
}

PayloadBytes payloadBytes(const XomFile &file, const XomContainer &container)
{
    const ByteView bytes = file.payload(container);
    return { bytes.data(), bytes.size() };
}

QString inspectorTypeName(const XomFile &file, int32_t typeIndex)
{
    return typeNameOf(file, typeIndex);
}

uint32_t addInspectorRow(InspectorParse &parse, uint32_t parent, InspectorRowTag tag, InspectorName name,
    uint64_t offset, uint64_t size, uint32_t aux, uint8_t kind)
{
    InspectorRow row;
    row.offset = offset;
    row.size = size;
    row.tag = tag;
    row.name = name.id;
    row.indexName = name.index;
    row.aux = aux;
    row.kind = kind;
    // The number returned is what later rows take as their parent, as the collection and map rows
    // do.
    return parse.rows.add(parent, row);
}

uint32_t addInspectorErrorRow(InspectorParse &parse, uint32_t parent, const QString &message, uint64_t offset)
{
    // The first text is the message with a warning sign and the second a fixed label; the row has
    // size 0 and carries the text number in aux.
    const uint32_t text = parse.names.addText(QStringLiteral("⚠ ") + message, QStringLiteral("Ошибка чтения"));
    return addInspectorRow(parse, parent, InspectorRowTag::Error, {}, offset, 0, text);
}

std::string stringRefText(const std::vector<std::string> &strings, uint32_t index)
{
    // An index outside the string table shows as "<invalid:N>" instead of failing.
    if (index < strings.size())
        return strings[index];
    return "<invalid:" + std::to_string(index) + ">";
}

QString containerRefText(const XomFile &file, uint32_t index)
{
    // Index 0 is reported as out of range, the same as any index at or past the end.
    if (index == 0 || index >= file.containers.size())
        return QStringLiteral("#%1 (out of range)").arg(index);
    const XomContainer &target = file.containers[index];
    // A container with an empty id gets a name made from its index.
    const QString id
        = target.id.empty() ? inspectorFormat(unnamedIdFormat).arg(index) : QString::fromStdString(target.id);
    return inspectorFormat(containerRefFormat).arg(QString::number(index), id, typeNameOf(file, target.typeIndex));
}

QString enumValueDisplayText(const QString &fieldName, uint32_t value)
{
    // The table is looked up by the field's name. A hit gives "name (value)"; a miss or no table
    // gives the bare number.
    if (const EnumTable *table = enumTableForField(fieldName.toStdString(), 30)) {
        const auto it = table->find(int(value));
        if (it != table->end())
            return QStringLiteral("%1 (%2)").arg(QLatin1String(it->second)).arg(value);
    }
    return QString::number(value);
}

QString inspectorValueText(int32_t kind, InspectorCursor &cursor, const XomFile &file, const QString &fieldName)
{
    QString text;
    // The varint kinds and matrices are handled here; scalarText takes the rest, and a kind it
    // does not know leaves the text empty.
    switch (XomFieldKind(kind)) {
    case XomFieldKind::String:
        return QString::fromStdString(stringRefText(file.strings, readVarintAt(cursor)));
    case XomFieldKind::Matrix34:
        return matrixText(cursor, 3);
    case XomFieldKind::Matrix4:
        return matrixText(cursor, 4);
    case XomFieldKind::ContainerRef:
        return containerRefText(file, readVarintAt(cursor));
    case XomFieldKind::Enum:
        return enumValueDisplayText(fieldName, readVarintAt(cursor));
    default:
        scalarText(XomFieldKind(kind), cursor, text);
        return text;
    }
}

QString packedElementText(int32_t kind, InspectorCursor &cursor)
{
    QString text;
    scalarText(XomFieldKind(kind), cursor, text); // matrix elements keep an empty text
    return text;
}

const char *inspectorValueAlphabet(int32_t kind)
{
    // nullptr where the text comes from the file's strings, enum names or container ids, so it can
    // hold any character; an empty alphabet for shapes that have no value text.
    switch (fieldKindInfo(XomFieldKind(kind)).shape) {
    case ValueShape::Unsigned:
    case ValueShape::Signed:
        return integerAlphabet;
    case ValueShape::Float:
        return floatAlphabet;
    case ValueShape::Bool:
        return boolAlphabet;
    case ValueShape::Floats:
        return vectorAlphabet;
    case ValueShape::Channels:
        return colourAlphabet;
    case ValueShape::Matrix:
        return matrixAlphabet;
    case ValueShape::StringRef:
    case ValueShape::ContainerRef:
    case ValueShape::Enum:
        return nullptr;
    default:
        return "";
    }
}

unsigned packedElementSize(int32_t kind)
{
    const FieldKindInfo &e = fieldKindInfo(XomFieldKind(kind));
    // 0 for kinds that cannot be packed.
    return e.packedWord ? unsigned(e.size()) : 0;
}

const char *packedElementWord(int32_t kind)
{
    return fieldKindInfo(XomFieldKind(kind)).packedWord;
}

void parseInspectorField(
    InspectorCursor &cursor, InspectorParse &parse, uint32_t parent, const XomFieldDesc &field, InspectorName name)
{
    // A field that begins at the end gets an error row with its name, and nothing is read.
    if (cursor.atEnd()) {
        addInspectorErrorRow(
            parse, parent, QStringLiteral("EOF перед полем %1").arg(nameText(parse, name)), cursor.offset());
        return;
    }
    // The window Xver..Nver is inclusive. Outside it, the row records the interned window in aux
    // and has size 0, and the cursor does not move.
    if (parse.zver < field.Xver || parse.zver > field.Nver) {
        addInspectorRow(parse, parent, InspectorRowTag::Skipped, name, cursor.offset(), 0,
            parse.names.internWindow(field.Xver, field.Nver));
        return;
    }

    const uint64_t o = cursor.offset();
    // The size is taken when the lambda runs, so it must be called after the value has been moved
    // over.
    const auto row = [&] {
        addInspectorRow(
            parse, parent, InspectorRowTag::Field, name, o, cursor.offset() - o, 0, uint8_t(kindNumber(field.kind)));
    };
    switch (field.kind) {
    case XomFieldKind::String:
    case XomFieldKind::ContainerRef:
    case XomFieldKind::Enum:
        // The value is only moved over; the row keeps its offset, size and kind.
        readVarintAt(cursor);
        row();
        break;
    case XomFieldKind::Matrix34:
    case XomFieldKind::Matrix4: {
        const FieldKindInfo &matrix = fieldKindInfo(field.kind);
        // A matrix needs all of its bytes; otherwise an error row is added and the cursor goes to
        // the end.
        if (cursor.left() < matrix.size()) {
            addInspectorErrorRow(parse, parent, QLatin1String(matrix.packedWord) + QLatin1String(": EOF"), o);
            cursor.cur = cursor.end;
        } else {
            cursor.cur += matrix.size();
            row();
        }
        break;
    }
    case XomFieldKind::Collection:
        if (parse.trace)
            qDebug() << "[Parser] Collection start:"
                     << "field =" << nameText(parse, name) << lowerHex(o, "at offset = 0x")
                     << "remaining =" << cursor.left() << "collectionType =" << kindNumber(field.elemKind)
                     << "packed =" << (field.Xpack ? "true" : "false");
        parseInspectorCollection(parse, parent, field, name, cursor);
        break;
    case XomFieldKind::Map:
        // The count goes into the map row's aux. All remaining bytes become one raw row and the
        // cursor goes to the end, so no field after a map is parsed.
        if (cursor.atEnd()) {
            addInspectorErrorRow(parse, parent, QStringLiteral("map: EOF"), o);
        } else {
            const uint32_t count = readVarintAt(cursor);
            const uint32_t map = addInspectorRow(parse, parent, InspectorRowTag::Map, name, o, 0, count);
            addInspectorRow(parse, map, InspectorRowTag::MapRaw, {}, cursor.offset(), cursor.left());
            cursor.cur = cursor.end;
        }
        break;
    default:
        // A kind that cannot be skipped leaves the cursor's position unknown, so the cursor goes
        // to the end and the walk stops.
        if (skipScalar(field.kind, cursor)) {
            row();
        } else {
            addInspectorErrorRow(
                parse, parent, QStringLiteral("неизвестный тип поля '%1'").arg(nameText(parse, name)), o);
            cursor.cur = cursor.end;
        }
        break;
    }

    if (parse.trace)
        qDebug() << "[Parser] field:" << nameText(parse, name) << "type =" << kindNumber(field.kind)
                 << "consumed =" << (cursor.offset() - o) << lowerHex(o, "at offset = 0x")
                 << "remaining =" << cursor.left();
}

void parseInspectorCollection(
    InspectorParse &parse, uint32_t parent, const XomFieldDesc &field, InspectorName name, InspectorCursor &cursor)
{
    if (cursor.atEnd()) {
        addInspectorErrorRow(parse, parent, QStringLiteral("коллекция: EOF в count"), cursor.offset());
        return;
    }
    const uint64_t o = cursor.offset();
    const uint32_t n = readVarintAt(cursor);
    // The collection row spans only the count's bytes and carries the count in aux.
    const uint32_t row = addInspectorRow(parse, parent, InspectorRowTag::Collection, name, o, cursor.offset() - o, n);
    if (n == 0)
        return;
    // Packed strings are listed one by one, since each has its own length; other packed kinds are
    // one block.
    if (field.Xpack) {
        if (field.elemKind == XomFieldKind::String)
            parsePackedStrings(parse, row, cursor, n);
        else
            parsePackedValues(parse, row, cursor, n, field.elemKind);
        return;
    }

    if (parse.trace)
        qDebug() << "[Parser] Collection parsing:"
                 << "field =" << nameText(parse, name) << "count =" << n
                 << "collectionType =" << kindNumber(field.elemKind) << "remaining =" << cursor.left() << "packed ="
                 << "false";
    // Each element is parsed as a field of the element kind. It keeps the collection's version
    // window, which the collection already passed, so the version check passes again.
    XomFieldDesc element;
    element.kind = field.elemKind;
    element.elemKind = XomFieldKind::Unknown;
    element.href = field.href;
    element.Xpack = false;
    element.Xver = field.Xver;
    element.Nver = field.Nver;
    for (uint32_t i = 0; i < n; ++i) {
        // A collection cut short gets an error row under it, and the remaining elements are not
        // read.
        if (cursor.atEnd()) {
            addInspectorErrorRow(parse, row,
                QStringLiteral("EOF на элементе %1/%2 (поле '%3', тип %4, packed=%5)")
                    .arg(QString::number(i), QString::number(n), nameText(parse, name),
                        QString::number(kindNumber(field.elemKind)), QStringLiteral("false")),
                cursor.offset());
            if (parse.trace)
                qDebug() << "[Parser] EOF collection:"
                         << "field =" << nameText(parse, name) << "count =" << n << "read =" << i
                         << "collectionType =" << kindNumber(field.elemKind) << "packed ="
                         << "false"
                         << "dataRemaining =" << cursor.left() << lowerHex(cursor.offset(), "at offset = 0x");
            return;
        }
        // Adds the same row parseInspectorField would, without its checks, which were already made
        // for this element.
        if (field.elemKind == XomFieldKind::ContainerRef) {
            const uint64_t at = cursor.offset();
            readVarintAt(cursor);
            addInspectorRow(parse, row, InspectorRowTag::Field, { i, true }, at, cursor.offset() - at, 0,
                uint8_t(kindNumber(XomFieldKind::ContainerRef)));
        } else {
            parseInspectorField(cursor, parse, row, element, { i, true });
        }
    }
}

void walkInspectorFields(InspectorParse &parse, InspectorCursor &cursor, const std::vector<XomFieldDesc> &fields,
    const InspectorFieldParser &parseField)
{
    try {
        for (const XomFieldDesc &field : fields) {
            // Fields that start after the end of the payload get no row at all.
            if (cursor.atEnd())
                break;
            parseField(cursor, InspectorRow::none, field);
        }
    } catch (...) {
        addInspectorErrorRow(parse, InspectorRow::none, QStringLiteral("исключение при разборе"), cursor.offset());
    }
    // Bytes left after the last field are shown as one trailing row.
    if (!cursor.atEnd())
        addInspectorRow(parse, InspectorRow::none, InspectorRowTag::Trailing, {}, cursor.offset(), cursor.left());
}

void parseInspectorContainer(
    InspectorParse &parse, const XomTypeDesc &type, const XomContainer &container, uint64_t payloadOffset)
{
    const PayloadBytes payload = payloadBytes(parse.file, container);
    InspectorCursor cursor;
    cursor.start = payload.data;
    cursor.cur = cursor.start;
    cursor.end = cursor.start + payload.size;
    cursor.baseOffset = payloadOffset;
    // Sets the version that parseInspectorField compares each field's window with, per container
    // and before the walk.
    parse.zver = container.zver;
    const std::vector<uint32_t> &names = parse.names.fieldNameIds(type);
    walkInspectorFields(parse, cursor, type.fields, [&](InspectorCursor &at, uint32_t parent, const XomFieldDesc &f) {
        // The field's position in type.fields, taken from its address, picks its interned name.
        parseInspectorField(at, parse, parent, f, { names[size_t(&f - type.fields.data())], false });
    });
}

uint64_t inspectorContainerSize(const XomFile &file, const XomContainer &c)
{
    // A container with index 0 has size 0.
    if (c.index == 0)
        return 0;
    // With hasCtnr, 7 more bytes are counted: a payload of 100 gives 107.
    return payloadBytes(file, c).size + (c.hasCtnr ? 7 : 0);
}

uint64_t inspectorPayloadOffset(const XomContainer &c, uint64_t containerOffset)
{
    // The same 7 bytes are stepped over, so a container at 0x40 with hasCtnr has its payload at
    // 0x47.
    return containerOffset + (c.hasCtnr && c.index != 0 ? 7 : 0);
}

bool inspectorContainerHasRows(const XomFile &file, const XomContainer &c, const XomTypeDesc *type)
{
    // A container without a type always has a row; with a type, it has rows only when its payload
    // is not empty.
    return !type || payloadBytes(file, c).size != 0;
}

void parseInspectorContainerRows(
    InspectorParse &parse, const XomTypeDesc *type, const XomContainer &c, uint64_t containerOffset)
{
    if (!inspectorContainerHasRows(parse.file, c, type))
        return;
    // Without a schema, the container becomes one NoSchema row that spans all of it.
    if (!type)
        addInspectorRow(parse, InspectorRow::none, InspectorRowTag::NoSchema, {}, containerOffset,
            inspectorContainerSize(parse.file, c));
    else
        parseInspectorContainer(parse, *type, c, inspectorPayloadOffset(c, containerOffset));
}
