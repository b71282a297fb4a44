/*
 * Gives the rows of a file numbers to refer to instead of strings. Names are interned through a
 * string-to-number map, so each distinct name is stored once. Field name lists are cached per type
 * descriptor. Version windows are deduplicated by a linear search. Text pairs are appended, each
 * pair taking the next number.
 */
#include "inspectornames.h"

#include "xomschema.h"

#include <algorithm>

uint32_t InspectorNames::intern(const std::string &name)
{
    // A name seen before gets back the same number, so rows with equal names share one entry.
    const auto found = nameIds.find(name);
    if (found != nameIds.end())
        return found->second;
    // The number is the name's position in `names`, taken before the push; the first name gets 0.
    const auto id = uint32_t(names.size());
    names.push_back(QString::fromStdString(name));
    nameIds.emplace(name, id);
    return id;
}

const std::vector<uint32_t> &InspectorNames::fieldNameIds(const XomTypeDesc &type)
{
    // The cache is keyed by the descriptor's address. operator[] makes an empty list on the first
    // ask, and its size then differs from that of any type with fields, so the list is filled.
    std::vector<uint32_t> &ids = typeFieldNames[&type];
    if (ids.size() != type.fields.size()) {
        ids.clear();
        for (const XomFieldDesc &field : type.fields)
            ids.push_back(intern(field.name));
    }
    return ids;
}

QString inspectorFormatMarks(const char16_t *format)
{
    // The marks begin as the ten digits, then take each other character of the format once,
    // skipping "%1" to "%9". For example, "[%1]" gives "0123456789[]".
    QString marks = QStringLiteral("0123456789");
    for (const char16_t *c = format; *c; ++c) {
        if (*c == u'%' && c[1] >= u'1' && c[1] <= u'9') {
            ++c;
            continue;
        }
        if (!marks.contains(QChar(*c)))
            marks += QChar(*c);
    }
    return marks.toLower();
}

QString InspectorNames::nameText(uint32_t id, bool index) const
{
    if (index)
        return inspectorFormat(indexNameFormat).arg(id);
    return id < names.size() ? names[id] : QString();
}

uint32_t InspectorNames::internWindow(int32_t xver, int32_t nver)
{
    const std::pair<int32_t, int32_t> window { xver, nver };
    // A linear search over a short list; an equal window returns its old position.
    const auto found = std::find(windows.begin(), windows.end(), window);
    if (found != windows.end())
        return uint32_t(found - windows.begin());
    windows.push_back(window);
    return uint32_t(windows.size() - 1);
}

uint32_t InspectorNames::addText(const QString &first, const QString &second)
{
    texts.push_back(first);
    texts.push_back(second);
    // Each pair takes two entries, so after the first pair the size is 2 and its number is 0.
    return uint32_t(texts.size() / 2 - 1);
}

void InspectorNames::clear()
{
    // Assigning fresh containers also drops their capacity, which clear() would keep.
    names = decltype(names)();
    nameIds = decltype(nameIds)();
    typeFieldNames = decltype(typeFieldNames)();
    windows = decltype(windows)();
    texts = decltype(texts)();
}
