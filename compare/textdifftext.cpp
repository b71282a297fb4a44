#include "textdifftext.h"

#include <cstring>

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// How many bytes the UTF-8 check decodes at once: enough to keep the decoder busy, little to hold.
constexpr qsizetype kCheckPiece = 4 << 20;

bool isContinuation(char c)
{
    return (uchar(c) & 0xC0) == 0x80;
}

bool startsWithMark(const char *p, qsizetype n)
{
    return n >= 3 && std::memcmp(p, kByteOrderMark, 3) == 0;
}

// The first byte above 0x7F at or after from, or size.
qsizetype firstHighByte(const char *p, qsizetype from, qsizetype size)
{
    qsizetype k = from;
    for (; k + 8 <= size; k += 8) {
        quint64 word;
        std::memcpy(&word, p + k, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    for (; k < size; ++k) {
        if (uchar(p[k]) >= 0x80)
            return k;
    }
    return size;
}

// Whether the bytes decode to UTF-8 as QString::fromUtf8 decodes them, without a replacement character. The
// decoder sees a piece at a time, each cut before a byte that starts a character: a sequence the cut would break
// is one the whole decode turns into a replacement as well, as the byte after it starts no continuation.
bool decodesAsUtf8(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype from = firstHighByte(p, 0, size);
    while (from < size) {
        qsizetype end = std::min(size, from + kCheckPiece);
        while (end < size && isContinuation(p[end]))
            ++end;
        if (QString::fromUtf8(p + from, end - from).contains(QChar(QChar::ReplacementCharacter)))
            return false;
        from = firstHighByte(p, end, size);
    }
    return true;
}

// Latin-1 bytes as UTF-8: each byte above 0x7F becomes its two-byte sequence.
QByteArray latin1ToUtf8(const QByteArray &bytes, qsizetype high)
{
    QByteArray out;
    out.reserve(bytes.size() + high);
    for (const char c : bytes) {
        const uchar u = uchar(c);
        if (u < 0x80) {
            out.append(c);
        } else {
            out.append(char(0xC0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

} // namespace

std::shared_ptr<const TextDiffText> TextDiffText::fromString(const QString &text)
{
    std::shared_ptr<TextDiffText> t(new TextDiffText);
    t->wide = true;
    t->utf16 = text;
    t->cutLines(0);
    return t;
}

std::shared_ptr<const TextDiffText> TextDiffText::fromFileBytes(QByteArray bytes)
{
    std::shared_ptr<TextDiffText> t(new TextDiffText);
    const qsizetype firstHigh = firstHighByte(bytes.constData(), 0, bytes.size());
    t->ascii = firstHigh == bytes.size();
    const bool utf8 = !bytes.contains('\0') && (t->ascii || decodesAsUtf8(bytes));
    if (!utf8 && !t->ascii) {
        qsizetype high = 0;
        for (const char c : bytes)
            high += uchar(c) >= 0x80 ? 1 : 0;
        bytes = latin1ToUtf8(bytes, high);
    }
    t->utf8 = std::move(bytes);
    // The decoder drops one byte order mark at the very start, and only there.
    t->cutLines(utf8 && startsWithMark(t->utf8.constData(), t->utf8.size()) ? 3 : 0);
    return t;
}

void TextDiffText::cutLines(qsizetype from)
{
    if (wide) {
        const char16_t *p = reinterpret_cast<const char16_t *>(utf16.utf16());
        const qsizetype size = utf16.size();
        qsizetype feeds = 0;
        for (qsizetype k = from; k < size; ++k)
            feeds += p[k] == u'\n' ? 1 : 0;
        starts.reserve(size_t(feeds) + 2);
        starts.push_back(from);
        for (qsizetype k = from; k < size; ++k) {
            if (p[k] == u'\n')
                starts.push_back(k + 1);
        }
        starts.push_back(size + 1);
        return;
    }
    const char *p = utf8.constData();
    const qsizetype size = utf8.size();
    qsizetype feeds = 0;
    for (const char *at = p + from; (at = static_cast<const char *>(std::memchr(at, '\n', size_t(p + size - at))));
         ++at)
        ++feeds;
    starts.reserve(size_t(feeds) + 2);
    starts.push_back(from);
    for (const char *at = p + from; (at = static_cast<const char *>(std::memchr(at, '\n', size_t(p + size - at))));
         ++at)
        starts.push_back(at - p + 1);
    starts.push_back(size + 1);
}

QString TextDiffText::line(qsizetype i) const
{
    const qint64 start = starts[size_t(i)];
    const qint64 length = starts[size_t(i) + 1] - 1 - start;
    if (wide)
        return utf16.mid(start, length);
    const char *p = utf8.constData() + start;
    if (ascii)
        return QString::fromLatin1(p, length);
    // The decoder would drop a mark at the start of what it is given; inside the text it is a character.
    QString marks;
    qsizetype n = length;
    while (startsWithMark(p, n)) {
        marks += QChar(0xFEFF);
        p += 3;
        n -= 3;
    }
    return marks.isEmpty() ? QString::fromUtf8(p, n) : marks + QString::fromUtf8(p, n);
}

qsizetype TextDiffText::lineLength(qsizetype i) const
{
    const qint64 start = starts[size_t(i)];
    const qint64 length = starts[size_t(i) + 1] - 1 - start;
    if (wide || ascii)
        return length;
    // Valid UTF-8: a code unit per byte that starts a character, two for a character of four bytes.
    const char *p = utf8.constData() + start;
    qsizetype units = 0;
    for (qint64 k = 0; k < length; ++k) {
        const uchar u = uchar(p[k]);
        units += ((u & 0xC0) != 0x80 ? 1 : 0) + (u >= 0xF0 ? 1 : 0);
    }
    return units;
}

void TextDiffText::appendLineUtf8(QByteArray &out, qsizetype i) const
{
    if (wide) {
        const qint64 start = starts[size_t(i)];
        out += QStringView(utf16).mid(start, starts[size_t(i) + 1] - 1 - start).toUtf8();
        return;
    }
    const QByteArrayView bytes = lineBytes(i);
    out.append(bytes.data(), bytes.size());
}

QString TextDiffText::text() const
{
    if (wide)
        return utf16;
    return ascii ? QString::fromLatin1(utf8) : QString::fromUtf8(utf8);
}

bool TextDiffText::sameUnits(const TextDiffText &other) const
{
    if (wide != other.wide)
        return false;
    const qint64 size = starts.back() - starts.front();
    if (size != other.starts.back() - other.starts.front())
        return false;
    const qint64 unit = wide ? 2 : 1;
    const char *p = wide ? reinterpret_cast<const char *>(utf16.constData()) : utf8.constData();
    const char *q = other.wide ? reinterpret_cast<const char *>(other.utf16.constData()) : other.utf8.constData();
    return std::memcmp(p + starts.front() * unit, q + other.starts.front() * unit, size_t((size - 1) * unit)) == 0;
}

quint64 textDiffLineHash(QByteArrayView line)
{
    const auto *p = reinterpret_cast<const unsigned char *>(line.data());
    size_t bytes = size_t(line.size());
    quint64 h = 0x9E3779B97F4A7C15ull ^ bytes;
    for (; bytes >= 8; bytes -= 8, p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    if (bytes > 0) {
        quint64 word = 0;
        std::memcpy(&word, p, bytes);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}
