#pragma once

// The names and texts that the rows of one loaded file refer to by number: field names interned once,
// the version windows of skipped fields, and the two texts of error and message rows. Owned by the
// model and handed to the payload parser, which fills it. GUI thread.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct XomTypeDesc;

// A row text made from a format with QString::arg: the format itself, without a copy.
inline QString inspectorFormat(const char16_t *format)
{
    return QString::fromRawData(
        reinterpret_cast<const QChar *>(format), qsizetype(std::char_traits<char16_t>::length(format)));
}
// The characters a text made from the format adds around its parts: the format's own and the digits of
// the number each such format holds. A needle with none of them is found in such a text only inside a part.
QString inspectorFormatMarks(const char16_t *format);

class InspectorNames
{
public:
    uint32_t intern(const std::string &name);
    // The interned names of a type's fields, by field: interned once per type, not once per row.
    const std::vector<uint32_t> &fieldNameIds(const XomTypeDesc &type);
    size_t nameCount() const { return names.size(); }
    const QString &name(uint32_t id) const { return names[id]; }
    // A row's name: the interned name, or "[id]" for an element of a collection.
    QString nameText(uint32_t id, bool index) const;
    static constexpr char16_t indexNameFormat[] = u"[%1]";

    uint32_t internWindow(int32_t xver, int32_t nver);
    std::pair<int32_t, int32_t> window(uint32_t id) const { return windows[id]; }

    // Two texts kept together; their number.
    uint32_t addText(const QString &first, const QString &second);
    const QString &text(uint32_t id, int which) const { return texts[2 * size_t(id) + size_t(which)]; }
    size_t textCount() const { return texts.size() / 2; }
    // Forgets the texts added after the first `count`.
    void dropTextsFrom(size_t count) { texts.resize(2 * count); }

    // Gives back every name and text.
    void clear();

private:
    std::vector<QString> names;
    std::unordered_map<std::string, uint32_t> nameIds;
    std::unordered_map<const XomTypeDesc *, std::vector<uint32_t>> typeFieldNames;
    std::vector<std::pair<int32_t, int32_t>> windows;
    std::vector<QString> texts;
};
