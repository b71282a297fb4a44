/*
 * Makes the texts and colours of one tree row on demand from the loaded file and the names it is
 * given, so a row itself holds only numbers. name and value switch on the row's tag. Field, packed
 * element and packed string values are read again from their container's payload through
 * payloadAt, which is why they need the row's place. text picks among the four columns, and ranged
 * and foreground depend only on the row.
 */
#include "inspectorrowtexts.h"

#include "inspectorparser.h"
#include "varint.h"
#include "xomfile.h"

#include <QBrush>

#include <algorithm>

InspectorRowTexts::InspectorRowTexts(const XomFile &file, const InspectorNames &n, uint64_t size)
    : xom(file)
    , names(n)
    , fileSize(size)
{ }

InspectorCursorRange InspectorRowTexts::payloadAt(InspectorRowPlace place, const InspectorRow &row) const
{
    InspectorCursorRange range;
    // Container 0 and indexes past the table give the default range, whose null start tells value
    // and the search that there are no bytes to read.
    if (place.container == 0 || place.container >= xom.containers.size())
        return range;
    const PayloadBytes payload = payloadBytes(xom, xom.containers[place.container]);
    // Both ends are clamped to the payload, so neither pointer passes its end; e.g. a 100-byte
    // payload at 1000 and a row at 1090 of size 20 give from 90 and end 100, covering 10 bytes.
    const uint64_t from = std::min<uint64_t>(row.offset - place.payloadOffset, payload.size);
    range.start = payload.data;
    range.cur = payload.data + from;
    range.end = payload.data + std::min<uint64_t>(from + row.size, payload.size);
    return range;
}

QString InspectorRowTexts::name(const InspectorRow &r) const
{
    // Section and Header rows keep their position in these tables in name, not an interned name.
    static const QString sections[]
        = { QStringLiteral("Заголовок"), QStringLiteral("Таблица типов"), QStringLiteral("Контейнеры") };
    static const QString header[] = { QStringLiteral("Magic"), QStringLiteral("Version"), QStringLiteral("NumTypes"),
        QStringLiteral("MaxCount"), QStringLiteral("RootCount") };
    switch (r.tag) {
    case InspectorRowTag::Root:
        return QStringLiteral("XOM Файл");
    case InspectorRowTag::Message:
    case InspectorRowTag::Error:
        // Message and Error rows keep a pair of texts at aux: part 0 is the name, part 1 the
        // value.
        return names.text(r.aux, 0);
    case InspectorRowTag::Section:
        return sections[r.name];
    case InspectorRowTag::Header:
        return header[r.name];
    case InspectorRowTag::TypeEntry:
        return QStringLiteral("[%1] %2").arg(QString::number(r.name), names.text(r.aux, 0));
    case InspectorRowTag::TypeName:
        return QStringLiteral("Name");
    case InspectorRowTag::Container:
        // The container index is in name; the format is shared with the search, which matches
        // against its marks.
        return inspectorFormat(containerNameFormat)
            .arg(QString::number(r.name), inspectorTypeName(xom, xom.containers[r.name].typeIndex));
    case InspectorRowTag::Collection:
    case InspectorRowTag::Map:
        // The field name, then the element count kept in aux, e.g. "items [3]".
        return inspectorFormat(countedNameFormat).arg(names.nameText(r.name, r.indexName), QString::number(r.aux));
    case InspectorRowTag::MapRaw:
        return QStringLiteral("<map raw>");
    case InspectorRowTag::PackedBlock:
        return QStringLiteral("<packed block>");
    case InspectorRowTag::PackedRaw:
        return QStringLiteral("<packed raw>");
    case InspectorRowTag::PackedMore:
        return QStringLiteral("...");
    case InspectorRowTag::Trailing:
        return QStringLiteral("<trailing>");
    case InspectorRowTag::NoSchema:
        return QStringLiteral("<no schema>");
    default:
        // Field, Skipped, PackedString and PackedElement rows show their interned name or its
        // index form.
        return names.nameText(r.name, r.indexName);
    }
}

QString InspectorRowTexts::value(const InspectorRow &r, InspectorRowPlace place) const
{
    switch (r.tag) {
    case InspectorRowTag::Root:
        return QStringLiteral("%1 байт").arg(fileSize);
    case InspectorRowTag::Message:
    case InspectorRowTag::Error:
        return names.text(r.aux, 1);
    case InspectorRowTag::Header:
        // Header row 0 is the magic, shown as fixed text; the others show the number kept in aux.
        return r.name == 0 ? QStringLiteral("MOIK") : QString::number(r.aux);
    case InspectorRowTag::TypeName:
        return names.text(r.aux, 0);
    case InspectorRowTag::Field:
    case InspectorRowTag::PackedElement:
    case InspectorRowTag::PackedString: {
        const InspectorCursorRange range = payloadAt(place, r);
        InspectorCursor c { range.cur, range.end, range.start, 0 };
        // No payload to read: the value is empty rather than decoded.
        if (!range.start)
            return QString();
        if (r.tag == InspectorRowTag::PackedElement)
            return packedElementText(r.kind, c);
        if (r.tag == InspectorRowTag::Field)
            return inspectorValueText(r.kind, c, xom, names.nameText(r.name, r.indexName));
        // A packed string is a varint length, then its bytes; the length is clamped to the bytes
        // left, so a length of 50 with 10 bytes left shows 10. At the range's end the length is 0
        // and the text empty.
        const uint32_t length = c.atEnd() ? 0 : readVarint(c.cur, c.end);
        return QString::fromUtf8(
            reinterpret_cast<const char *>(c.cur), qsizetype(std::min<uint64_t>(length, c.left())));
    }
    case InspectorRowTag::Skipped: {
        const auto w = names.window(r.aux);
        // zver falls back to 0 when the place names no container; aux selects the window whose two
        // ends are printed.
        const int32_t zver = place.container < xom.containers.size() ? xom.containers[place.container].zver : 0;
        return QStringLiteral("<пропущено: Xver=%1, поле %2..%3>").arg(zver).arg(w.first).arg(w.second);
    }
    case InspectorRowTag::Collection:
        return inspectorFormat(collectionValue);
    case InspectorRowTag::Map:
        return inspectorFormat(mapValue);
    case InspectorRowTag::MapRaw:
        return QStringLiteral("%1 байт").arg(r.size);
    case InspectorRowTag::PackedBlock:
        // Element count from aux, the size of one element and the kind's word.
        return QStringLiteral("%1 × %2 байт (%3)")
            .arg(r.aux)
            .arg(packedElementSize(r.kind))
            .arg(QLatin1String(packedElementWord(r.kind)));
    case InspectorRowTag::PackedRaw:
        return QStringLiteral("%1 байт (неизвестный тип элемента)").arg(r.size);
    case InspectorRowTag::PackedMore:
        return QStringLiteral("(ещё %1 элементов)").arg(r.aux);
    case InspectorRowTag::Trailing:
        return QStringLiteral("Осталось %1 байт").arg(r.size);
    case InspectorRowTag::NoSchema:
        return QStringLiteral("Тип отсутствует в схеме");
    default:
        return QString();
    }
}

QString InspectorRowTexts::text(const InspectorRow &r, int column, InspectorRowPlace place) const
{
    switch (column) {
    case 0:
        return name(r);
    case 1:
        return value(r, place);
    case 2:
    case 3:
        switch (r.tag) {
        case InspectorRowTag::Root:
            // The root covers the whole file: offset fixed at zero, size the file size.
            return column == 2 ? QStringLiteral("0x0") : QString::number(fileSize);
        case InspectorRowTag::Message:
        // These rows show no offset or size; the others show their stored ones.
        case InspectorRowTag::Section:
        case InspectorRowTag::TypeEntry:
            return QString();
        default:
            return column == 2 ? inspectorOffsetText(r.offset) : QString::number(r.size);
        }
    default:
        return QString();
    }
}

bool InspectorRowTexts::ranged(const InspectorRow &r)
{
    // inspectorRowAt checks this before a row may be picked for a byte.
    return r.tag != InspectorRowTag::Root && r.tag != InspectorRowTag::Message;
}

QVariant InspectorRowTexts::foreground(const InspectorRow &r, int column)
{
    // Made once on the first call and kept.
    static const QBrush grey(inspectorGrey());
    static const QBrush red(inspectorErrorRed());
    static const QBrush gold(inspectorDarkGold());
    switch (r.tag) {
    case InspectorRowTag::Root:
    case InspectorRowTag::Message:
    case InspectorRowTag::Section:
    case InspectorRowTag::TypeEntry:
    case InspectorRowTag::Container:
        // These rows keep the view's colours in every column.
        return QVariant();
    case InspectorRowTag::Error:
        return column == 1 ? QVariant(red) : QVariant();
    case InspectorRowTag::Skipped:
        return column == 1 ? QVariant(grey) : QVariant();
    case InspectorRowTag::Trailing:
    case InspectorRowTag::NoSchema:
    case InspectorRowTag::MapRaw:
    case InspectorRowTag::PackedRaw:
        return column == 1 ? QVariant(gold) : QVariant();
    default:
        // Other rows grey only their offset column, and only when they cover bytes; a zero-size
        // row keeps the view's colour.
        return column == 2 && r.size != 0 ? QVariant(grey) : QVariant();
    }
}
