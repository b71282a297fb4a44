#pragma once

// The four texts and the colours of one row, made from the loaded file when a view shows the row or
// a search judges it. Reads only the file and the names it is given, so any thread may make texts
// while neither changes.

#include "inspectornames.h"
#include "inspectorrow.h"

#include <QString>
#include <QVariant>

#include <cstdint>

class XomFile;

// A row's bytes within its container's payload: where a reread of its value starts and ends.
struct InspectorCursorRange
{
    const uint8_t *start = nullptr;
    const uint8_t *cur = nullptr;
    const uint8_t *end = nullptr;
};

// Where a row's container lies: its index and the file offset of its payload's first byte.
struct InspectorRowPlace
{
    uint32_t container = 0;
    uint64_t payloadOffset = 0;
};

class InspectorRowTexts
{
public:
    InspectorRowTexts(const XomFile &file, const InspectorNames &names, uint64_t fileSize);
    // The root row's value: a new file of the same owner.
    void setFileSize(uint64_t bytes) { fileSize = bytes; }

    QString name(const InspectorRow &row) const;
    // Rows read again from the payload (fields, packed elements and strings) need their place.
    QString value(const InspectorRow &row, InspectorRowPlace place) const;
    // Columns 0 to 3: name, value, offset, size.
    QString text(const InspectorRow &row, int column, InspectorRowPlace place) const;
    InspectorCursorRange payloadAt(InspectorRowPlace place, const InspectorRow &row) const;

    // How the names of container, collection and map rows are made from their parts, and the values
    // of the latter two: the search reads which characters a needle can find only outside the parts here.
    static constexpr char16_t containerNameFormat[] = u"[#%1] %2"; // index, type name
    static constexpr char16_t countedNameFormat[] = u"%1 [%2]"; // field name, count
    static constexpr char16_t collectionValue[] = u"Коллекция";
    static constexpr char16_t mapValue[] = u"Map";

    // Whether the row covers bytes of its own (the root and message rows do not).
    static bool ranged(const InspectorRow &row);
    // The brush of the column's text, or none for the view's own colour.
    static QVariant foreground(const InspectorRow &row, int column);

private:
    const XomFile &xom;
    const InspectorNames &names;
    uint64_t fileSize = 0;
};
