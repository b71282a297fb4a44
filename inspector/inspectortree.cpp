#include "inspectortree.h"

#include "enumtables.h"
#include "varint.h"
#include "xomfile.h"
#include "xomschema.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstring>
#include <exception>
#include <unordered_map>

namespace {

// The trace lines cost a formatted string each; skip building them when Qt would drop them.
bool parserTrace()
{
    return QLoggingCategory::defaultCategory()->isDebugEnabled();
}

QString lowerHex(uint64_t value, const char *prefix)
{
    return QLatin1String(prefix) + QString::number(value, 16);
}

// Keeps a tree from repainting while it is filled; restores the previous state on every path.
class UpdatesPaused
{
public:
    explicit UpdatesPaused(QTreeWidget *tree)
        : tree(tree)
        , wasEnabled(tree->updatesEnabled())
    {
        tree->setUpdatesEnabled(false);
    }
    ~UpdatesPaused() { tree->setUpdatesEnabled(wasEnabled); }
    UpdatesPaused(const UpdatesPaused &) = delete;
    UpdatesPaused &operator=(const UpdatesPaused &) = delete;

private:
    QTreeWidget *tree;
    bool wasEnabled;
};

void setByteRange(QTreeWidgetItem *item, uint64_t offset, uint64_t size)
{
    item->setData(1, Qt::UserRole, QVariant(qulonglong(size)));
    item->setData(0, Qt::UserRole, QVariant(qulonglong(offset)));
}

// Decimal sizes; the small ones every row repeats are made once and shared.
QString sizeText(uint64_t size)
{
    static const std::vector<QString> small = [] {
        std::vector<QString> texts;
        for (int i = 0; i < 256; ++i)
            texts.push_back(QString::number(i));
        return texts;
    }();
    return size < small.size() ? small[size] : QString::number(size);
}

// A section row: its name and byte range, no other column.
QTreeWidgetItem *addSectionRow(QTreeWidgetItem *parent, const QString &name, uint64_t offset, uint64_t size)
{
    auto *item = new QTreeWidgetItem(parent);
    item->setText(0, name);
    setByteRange(item, offset, size);
    return item;
}

uint32_t u32At(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.constData()) + at;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

QString typeNameOf(const XomFile &file, int32_t typeIndex)
{
    if (typeIndex < 0 || size_t(typeIndex) >= file.types.size())
        return QStringLiteral("?");
    const char *name = file.types[size_t(typeIndex)].name;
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
    if (c.left() < width) {
        c.cur = c.end;
        return 0;
    }
    uint64_t v = 0;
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
    const uint32_t bits = readU32(c);
    float f;
    std::memcpy(&f, &bits, 4);
    return double(f);
}

uint32_t readVarintAt(InspectorCursor &c)
{
    if (c.atEnd())
        return 0;
    return readVarint(c.cur, c.end);
}

QString floatText(double value)
{
    return QString::number(value, 'g', 6);
}

QString vectorText(InspectorCursor &c, int n)
{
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
    const unsigned r = readU8(c);
    const unsigned g = readU8(c);
    const unsigned b = readU8(c);
    const unsigned a = readU8(c);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(r).arg(g).arg(b).arg(a);
}

// The value text of the fixed-size kinds 2 to 13, read at the cursor; false for any other kind.
bool scalarText(int32_t kind, InspectorCursor &c, QString &text)
{
    switch (kind) {
    case XomFieldKind::UInt32:
        text = QString::number(readU32(c));
        return true;
    case XomFieldKind::Int32:
        text = QString::number(int32_t(readU32(c)));
        return true;
    case XomFieldKind::Float:
        text = floatText(readFloat(c));
        return true;
    case XomFieldKind::Bool:
        text = readU8(c) != 0 ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case XomFieldKind::UInt8:
        text = QString::number(readU8(c));
        return true;
    case XomFieldKind::UInt16:
        text = QString::number(readU16(c));
        return true;
    case XomFieldKind::Int8:
        text = QString::number(int8_t(readU8(c)));
        return true;
    case XomFieldKind::Int16:
        text = QString::number(int16_t(readU16(c)));
        return true;
    case XomFieldKind::Vec2f:
        text = vectorText(c, 2);
        return true;
    case XomFieldKind::Vec3f:
        text = vectorText(c, 3);
        return true;
    case XomFieldKind::Vec4f:
        text = vectorText(c, 4);
        return true;
    case XomFieldKind::Color4ub:
        text = colourText(c);
        return true;
    default:
        return false;
    }
}

struct PackedElement
{
    int32_t kind;
    unsigned size;
    const char *word;
};

const PackedElement *packedElement(int32_t kind)
{
    static const PackedElement table[] = {
        { XomFieldKind::UInt32, 4, "uint32" },
        { XomFieldKind::Int32, 4, "int32" },
        { XomFieldKind::Float, 4, "float" },
        { XomFieldKind::UInt8, 1, "uint8" },
        { XomFieldKind::UInt16, 2, "uint16" },
        { XomFieldKind::Int8, 1, "int8" },
        { XomFieldKind::Int16, 2, "int16" },
        { XomFieldKind::Vec2f, 8, "vec2f" },
        { XomFieldKind::Vec3f, 12, "vec3f" },
        { XomFieldKind::Vec4f, 16, "vec4f" },
        { XomFieldKind::Color4ub, 4, "color4ub" },
        { XomFieldKind::Matrix34, 48, "matrix34" },
        { XomFieldKind::Matrix4, 64, "matrix4" },
    };
    for (const PackedElement &e : table)
        if (e.kind == kind)
            return &e;
    return nullptr;
}

void parsePackedStrings(QTreeWidgetItem *row, InspectorCursor &cursor, uint32_t n)
{
    for (uint32_t j = 0; j < n; ++j) {
        if (cursor.atEnd()) {
            addInspectorErrorRow(row, QStringLiteral("EOF на строке %1/%2").arg(j).arg(n), cursor.offset());
            return;
        }
        const uint64_t at = cursor.offset();
        const uint8_t *from = cursor.cur;
        const uint32_t length = readVarintAt(cursor);
        if (cursor.left() < length) {
            addInspectorErrorRow(row, QStringLiteral("EOF в строке %1 (len=%2)").arg(j).arg(length), cursor.offset());
            cursor.cur = cursor.end;
            return;
        }
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(cursor.cur), qsizetype(length));
        cursor.cur += length;
        addInspectorRow(row, QStringLiteral("[%1]").arg(j), text, at, uint64_t(cursor.cur - from));
    }
}

void parsePackedValues(QTreeWidgetItem *row, InspectorCursor &cursor, uint32_t n, int32_t elemKind)
{
    const PackedElement *element = packedElement(elemKind);
    if (!element) {
        addInspectorRow(row, QStringLiteral("<packed raw>"),
            QStringLiteral("%1 байт (неизвестный тип элемента)").arg(cursor.left()), cursor.offset(), cursor.left(),
            inspectorDarkGold());
        cursor.cur = cursor.end;
        return;
    }
    const uint64_t size = element->size;
    if (uint64_t(n) > UINT64_MAX / size) {
        addInspectorErrorRow(row, QStringLiteral("packed: переполнение size"), cursor.offset());
        cursor.cur = cursor.end;
        return;
    }
    const uint64_t total = uint64_t(n) * size;
    if (cursor.left() < total) {
        addInspectorErrorRow(
            row, QStringLiteral("packed: нужно %1 байт, есть %2").arg(total).arg(cursor.left()), cursor.offset());
        cursor.cur = cursor.end;
        return;
    }
    const uint64_t block = cursor.offset();
    addInspectorRow(row, QStringLiteral("<packed block>"),
        QStringLiteral("%1 × %2 байт (%3)").arg(n).arg(size).arg(QLatin1String(element->word)), block, total);
    const uint32_t shown = std::min<uint32_t>(n, 16);
    for (uint32_t i = 0; i < shown; ++i) {
        InspectorCursor e = cursor;
        e.cur = cursor.cur + i * size;
        e.end = e.cur + size;
        QString text;
        scalarText(elemKind, e, text); // matrix elements keep an empty text
        addInspectorRow(row, QStringLiteral("[%1]").arg(i), text, block + i * size, size);
    }
    if (n > 16)
        addInspectorRow(row, QStringLiteral("..."), QStringLiteral("(ещё %1 элементов)").arg(n - 16), block + 16 * size,
            uint64_t(n - 16) * size);
    cursor.cur += total;
}

QString fieldName(const XomFieldDesc &field)
{
    return QString::fromStdString(field.name);
}

} // namespace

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
    char digits[18];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[offset & 0xF];
        offset >>= 4;
    } while (offset != 0);
    QString text(n + 2, Qt::Uninitialized);
    QChar *out = text.data();
    *out++ = QLatin1Char('0');
    *out++ = QLatin1Char('X');
    while (n > 0)
        *out++ = QLatin1Char(digits[--n]);
    return text;
}

QTreeWidgetItem *addInspectorRow(QTreeWidgetItem *parent, const QString &name, const QString &value, uint64_t offset,
    uint64_t size, const QColor &colour)
{
    // A tree of a large file holds millions of rows: the last column is set first so each
    // item's column lists are sized once, and the texts and brushes shared where they repeat.
    static const QBrush grey(inspectorGrey());
    auto *item = new QTreeWidgetItem(parent);
    item->setText(3, sizeText(size));
    item->setText(2, inspectorOffsetText(offset));
    item->setText(1, value);
    item->setText(0, name);
    if (colour.isValid())
        item->setForeground(1, colour);
    else if (size != 0)
        item->setForeground(2, grey);
    setByteRange(item, offset, size);
    return item;
}

QTreeWidgetItem *addInspectorErrorRow(QTreeWidgetItem *parent, const QString &message, uint64_t offset)
{
    return addInspectorRow(
        parent, QStringLiteral("⚠ ") + message, QStringLiteral("Ошибка чтения"), offset, 0, inspectorErrorRed());
}

std::string stringRefText(const std::vector<std::string> &strings, uint32_t index)
{
    if (index < strings.size())
        return strings[index];
    return "<invalid:" + std::to_string(index) + ">";
}

QString containerRefText(const XomFile &file, uint32_t index)
{
    if (index == 0 || index >= file.containers.size())
        return QStringLiteral("#%1 (out of range)").arg(index);
    const XomContainer &target = file.containers[index];
    const QString id = target.id.empty() ? QStringLiteral("id-%1").arg(index) : QString::fromStdString(target.id);
    return QStringLiteral("#%1 → %2 [%3]").arg(QString::number(index), id, typeNameOf(file, target.typeIndex));
}

QString enumValueDisplayText(const QString &fieldName, uint32_t value)
{
    if (const EnumTable *table = enumTableForField(fieldName.toStdString(), 30)) {
        const auto it = table->find(int(value));
        if (it != table->end())
            return QStringLiteral("%1 (%2)").arg(QLatin1String(it->second)).arg(value);
    }
    return QString::number(value);
}

namespace {

// parseInspectorField with the field's name already converted: a schema type's names are
// converted once per tree rather than once per row.
void parseNamedField(InspectorCursor &cursor, QTreeWidgetItem *parent, const XomFieldDesc &field, const QString &name,
    const std::vector<std::string> &strings, const XomFile &file, int32_t zver)
{
    if (cursor.atEnd()) {
        addInspectorErrorRow(parent, QStringLiteral("EOF перед полем %1").arg(name), cursor.offset());
        return;
    }
    if (zver < field.Xver || zver > field.Nver) {
        addInspectorRow(parent, name,
            QStringLiteral("<пропущено: Xver=%1, поле %2..%3>").arg(zver).arg(field.Xver).arg(field.Nver),
            cursor.offset(), 0, inspectorGrey());
        return;
    }

    const uint64_t o = cursor.offset();
    const auto row = [&](const QString &value) { addInspectorRow(parent, name, value, o, cursor.offset() - o); };
    QString text;
    switch (field.kind) {
    case XomFieldKind::String:
        row(QString::fromStdString(stringRefText(strings, readVarintAt(cursor))));
        break;
    case XomFieldKind::Matrix34:
    case XomFieldKind::Matrix4: {
        const bool m34 = field.kind == XomFieldKind::Matrix34;
        if (cursor.left() < (m34 ? 48u : 64u)) {
            addInspectorErrorRow(parent, m34 ? QStringLiteral("matrix34: EOF") : QStringLiteral("matrix4: EOF"), o);
            cursor.cur = cursor.end;
        } else {
            row(matrixText(cursor, m34 ? 3 : 4));
        }
        break;
    }
    case XomFieldKind::ContainerRef:
        row(containerRefText(file, readVarintAt(cursor)));
        break;
    case XomFieldKind::Enum:
        row(enumValueDisplayText(name, readVarintAt(cursor)));
        break;
    case XomFieldKind::Collection:
        if (parserTrace())
            qDebug() << "[Parser] Collection start:"
                     << "field =" << name << lowerHex(o, "at offset = 0x") << "remaining =" << cursor.left()
                     << "collectionType =" << field.elemKind << "packed =" << (field.Xpack ? "true" : "false");
        parseInspectorCollection(parent, field, cursor, strings, file, zver);
        break;
    case XomFieldKind::Map:
        if (cursor.atEnd()) {
            addInspectorErrorRow(parent, QStringLiteral("map: EOF"), o);
        } else {
            const uint32_t count = readVarintAt(cursor);
            QTreeWidgetItem *map = addInspectorRow(
                parent, QStringLiteral("%1 [%2]").arg(name, QString::number(count)), QStringLiteral("Map"), o, 0);
            addInspectorRow(map, QStringLiteral("<map raw>"), QStringLiteral("%1 байт").arg(cursor.left()),
                cursor.offset(), cursor.left(), inspectorDarkGold());
            cursor.cur = cursor.end;
        }
        break;
    default:
        if (scalarText(field.kind, cursor, text)) {
            row(text);
        } else {
            addInspectorErrorRow(parent, QStringLiteral("неизвестный тип поля '%1'").arg(name), o);
            cursor.cur = cursor.end;
        }
        break;
    }

    if (parserTrace())
        qDebug() << "[Parser] field:" << name << "type =" << field.kind << "consumed =" << (cursor.offset() - o)
                 << lowerHex(o, "at offset = 0x") << "remaining =" << cursor.left();
}

} // namespace

void parseInspectorField(InspectorCursor &cursor, QTreeWidgetItem *parent, const XomFieldDesc &field,
    const std::vector<std::string> &strings, const XomFile &file, int32_t zver)
{
    parseNamedField(cursor, parent, field, fieldName(field), strings, file, zver);
}

void parseInspectorCollection(QTreeWidgetItem *parent, const XomFieldDesc &field, InspectorCursor &cursor,
    const std::vector<std::string> &strings, const XomFile &file, int32_t zver)
{
    const QString name = fieldName(field);
    if (cursor.atEnd()) {
        addInspectorErrorRow(parent, QStringLiteral("коллекция: EOF в count"), cursor.offset());
        return;
    }
    const uint64_t o = cursor.offset();
    const uint32_t n = readVarintAt(cursor);
    QTreeWidgetItem *row = addInspectorRow(parent, QStringLiteral("%1 [%2]").arg(name, QString::number(n)),
        QStringLiteral("Коллекция"), o, cursor.offset() - o);
    if (n == 0)
        return;
    if (field.Xpack) {
        if (field.elemKind == XomFieldKind::String)
            parsePackedStrings(row, cursor, n);
        else
            parsePackedValues(row, cursor, n, field.elemKind);
        return;
    }

    if (parserTrace())
        qDebug() << "[Parser] Collection parsing:"
                 << "field =" << name << "count =" << n << "collectionType =" << field.elemKind
                 << "remaining =" << cursor.left() << "packed ="
                 << "false";
    XomFieldDesc element;
    element.kind = field.elemKind;
    element.elemKind = 0;
    element.href = field.href;
    element.Xpack = false;
    element.Xver = field.Xver;
    element.Nver = field.Nver;
    for (uint32_t i = 0; i < n; ++i) {
        if (cursor.atEnd()) {
            addInspectorErrorRow(row,
                QStringLiteral("EOF на элементе %1/%2 (поле '%3', тип %4, packed=%5)")
                    .arg(QString::number(i), QString::number(n), name, QString::number(field.elemKind),
                        QStringLiteral("false")),
                cursor.offset());
            if (parserTrace())
                qDebug() << "[Parser] EOF collection:"
                         << "field =" << name << "count =" << n << "read =" << i << "collectionType =" << field.elemKind
                         << "packed ="
                         << "false"
                         << "dataRemaining =" << cursor.left() << lowerHex(cursor.offset(), "at offset = 0x");
            return;
        }
        if (field.elemKind == XomFieldKind::ContainerRef) {
            const uint64_t at = cursor.offset();
            const uint32_t index = readVarintAt(cursor);
            addInspectorRow(
                row, QStringLiteral("[%1]").arg(i), containerRefText(file, index), at, cursor.offset() - at);
        } else {
            element.name = "[" + std::to_string(i) + "]";
            parseInspectorField(cursor, row, element, strings, file, zver);
        }
    }
}

void walkInspectorFields(QTreeWidgetItem *containerRow, InspectorCursor &cursor,
    const std::vector<XomFieldDesc> &fields, const InspectorFieldParser &parse)
{
    try {
        for (const XomFieldDesc &field : fields) {
            if (cursor.atEnd())
                break;
            parse(cursor, containerRow, field);
        }
    } catch (...) {
        addInspectorErrorRow(containerRow, QStringLiteral("исключение при разборе"), cursor.offset());
    }
    if (!cursor.atEnd())
        addInspectorRow(containerRow, QStringLiteral("<trailing>"),
            QStringLiteral("Осталось %1 байт").arg(cursor.left()), cursor.offset(), cursor.left(), inspectorDarkGold());
}

QTreeWidgetItem *buildInspectorItems(const XomFile &file, const XomSchema &schema, const QByteArray &bytes)
{
    if (bytes.size() < 64)
        return nullptr;
    const uint64_t fileSize = uint64_t(bytes.size());

    auto *root = new QTreeWidgetItem;
    root->setText(0, QStringLiteral("XOM Файл"));
    root->setText(1, QStringLiteral("%1 байт").arg(fileSize));
    root->setText(2, QStringLiteral("0x0"));
    root->setText(3, QString::number(fileSize));

    QTreeWidgetItem *header = addSectionRow(root, QStringLiteral("Заголовок"), 0, 64);
    const uint32_t numTypes = u32At(bytes, 24);
    addInspectorRow(header, QStringLiteral("Magic"), QStringLiteral("MOIK"), 0, 4);
    addInspectorRow(header, QStringLiteral("Version"), QString::number(u32At(bytes, 4)), 4, 4);
    addInspectorRow(header, QStringLiteral("NumTypes"), QString::number(numTypes), 24, 4);
    addInspectorRow(header, QStringLiteral("MaxCount"), QString::number(u32At(bytes, 28)), 28, 4);
    addInspectorRow(header, QStringLiteral("RootCount"), QString::number(u32At(bytes, 32)), 32, 4);

    QTreeWidgetItem *typeTable = addSectionRow(root, QStringLiteral("Таблица типов"), 64, 64ull * numTypes);
    for (uint32_t i = 0; i < numTypes; ++i) {
        const uint64_t entry = 64 + 64ull * i;
        if (entry + 64 > fileSize)
            break;
        const char *nameBytes = bytes.constData() + entry + 32;
        const QString name = QString::fromUtf8(nameBytes, qsizetype(strnlen(nameBytes, 32)));
        QTreeWidgetItem *type
            = addSectionRow(typeTable, QStringLiteral("[%1] %2").arg(QString::number(i), name), entry, 64);
        addInspectorRow(type, QStringLiteral("Name"), name, entry + 32, 32);
    }

    // Containers are placed backwards from the end of the file. Entries never read from the file
    // (MaxCount above the type counts) occupy no bytes.
    const auto bytesOf = [&file](const XomContainer &c) -> uint64_t {
        if (c.index == 0)
            return 0;
        return file.payload(c).size() + (c.hasCtnr ? 7 : 0);
    };
    uint64_t total = 0;
    for (size_t i = 1; i < file.containers.size(); ++i)
        total += bytesOf(file.containers[i]);
    const uint64_t used = uint64_t(file.tail.size()) + total;
    const uint64_t start = used > fileSize ? 0 : fileSize - used;
    if (parserTrace())
        qDebug() << "[Parser] fileSize =" << fileSize << "containers =" << quint64(file.containers.size())
                 << "totalCtnrBytes =" << total << "origCtnrTable =" << quint64(file.tail.size())
                 << lowerHex(start, "containersStart = 0x");

    QTreeWidgetItem *section = addSectionRow(root, QStringLiteral("Контейнеры"), 0, 0);
    std::unordered_map<const XomTypeDesc *, std::vector<QString>> fieldNames;
    uint64_t pos = start;
    for (size_t i = 1; i < file.containers.size(); ++i) {
        const XomContainer &c = file.containers[i];
        const bool typeKnown = c.typeIndex >= 0 && size_t(c.typeIndex) < file.types.size();
        const QString typeName = typeNameOf(file, c.typeIndex);
        if (parserTrace())
            qDebug() << "[Parser] container #" << quint64(i) << "type =" << typeName << "Xver =" << c.zver
                     << "dataSize =" << quint64(file.payload(c).size()) << lowerHex(pos, "offset = 0x");

        const uint64_t size = bytesOf(c);
        const uint64_t payloadOffset = pos + (c.hasCtnr && c.index != 0 ? 7 : 0);
        QTreeWidgetItem *row = new QTreeWidgetItem(section);
        row->setText(0, QStringLiteral("[#%1] %2").arg(QString::number(i), typeName));
        row->setText(2, inspectorOffsetText(pos));
        row->setText(3, sizeText(size));
        setByteRange(row, pos, size);

        const XomTypeDesc *type = typeKnown ? schema.find(typeName.toStdString()) : nullptr;
        if (!type) {
            addInspectorRow(row, QStringLiteral("<no schema>"), QStringLiteral("Тип отсутствует в схеме"), pos, size,
                inspectorDarkGold());
        } else {
            InspectorCursor cursor;
            const ByteView bytes = file.payload(c);
            cursor.start = bytes.data();
            cursor.cur = cursor.start;
            cursor.end = bytes.end();
            cursor.baseOffset = payloadOffset;
            const int32_t zver = c.zver;
            std::vector<QString> &names = fieldNames[type];
            if (names.size() != type->fields.size()) {
                names.clear();
                for (const XomFieldDesc &field : type->fields)
                    names.push_back(fieldName(field));
            }
            walkInspectorFields(row, cursor, type->fields,
                [&](InspectorCursor &at, QTreeWidgetItem *parent, const XomFieldDesc &field) {
                    const QString &name = names[size_t(&field - type->fields.data())];
                    parseNamedField(at, parent, field, name, file.strings, file, zver);
                });
        }
        pos += size;
    }
    return root;
}

bool buildInspectorTree(const QString &xomPath, const QString &schemaPath, QTreeWidget *tree)
{
    UpdatesPaused paused(tree);
    tree->clear();

    XomFile file;
    bool loaded = false;
    try {
        loaded = file.load(xomPath.toStdString());
    } catch (const std::exception &e) {
        file.error = std::string("Exception: ") + e.what();
    } catch (...) {
        file.error = "Unknown exception";
    }
    if (!loaded) {
        tree->addTopLevelItem(new QTreeWidgetItem(
            QStringList { QStringLiteral("Ошибка загрузки"), QString::fromStdString(file.lastError()) }));
        return false;
    }

    XomSchema schema;
    if (!schema.load(schemaPath.toStdString())) {
        tree->addTopLevelItem(new QTreeWidgetItem(QStringList {
            QStringLiteral("Ошибка схемы"), QStringLiteral("Не удалось разобрать файл схемы: %1").arg(schemaPath) }));
        return false;
    }

    QFile in(xomPath);
    if (!QFileInfo(xomPath).isFile() || !in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    in.close();

    QTreeWidgetItem *root = buildInspectorItems(file, schema, bytes);
    if (!root)
        return false;
    tree->addTopLevelItem(root);
    tree->expandToDepth(1);
    return true;
}
