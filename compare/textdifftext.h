#pragma once

// One compared text held as its lines: its code units once, in the form they came in (a QString, or a file's
// bytes as UTF-8), and where each line starts. A line becomes a QString only when it is asked for, so a text
// costs its own size plus one offset per line. Read-only once made; shared by results across threads.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

class TextDiffText
{
public:
    // The lines of a text.
    static std::shared_ptr<const TextDiffText> fromString(const QString &text);
    // A file's bytes as the text comparison reads them: UTF-8, or Latin-1 when they hold a zero byte or anything
    // that does not decode to UTF-8 without a replacement character. A Latin-1 text is kept re-encoded as UTF-8, so
    // two texts compare by their bytes whatever each was read as.
    static std::shared_ptr<const TextDiffText> fromFileBytes(QByteArray bytes);

    // Lines are cut at every line feed; an empty text is one empty line.
    qsizetype lineCount() const { return qsizetype(starts.size()) - 1; }
    QString line(qsizetype i) const;
    // The length of line i in UTF-16 code units.
    qsizetype lineLength(qsizetype i) const;
    // Line i encoded as UTF-8, appended to out.
    void appendLineUtf8(QByteArray &out, qsizetype i) const;
    // The whole text as it was given or decoded.
    QString text() const;
    bool isEmpty() const { return starts.back() - starts.front() == 1; }

    // Whether the code units are UTF-16 (a text given as a string) or UTF-8 (a file's bytes).
    bool isWide() const { return wide; }
    // The code units of line i as bytes: what line equality compares. Inline, as the matching asks for every line.
    QByteArrayView lineBytes(qsizetype i) const
    {
        const qint64 start = starts[size_t(i)];
        const qint64 length = starts[size_t(i) + 1] - 1 - start;
        if (wide)
            return QByteArrayView(reinterpret_cast<const char *>(utf16.constData() + start), length * 2);
        return QByteArrayView(utf8.constData() + start, length);
    }
    // Whether both texts hold the same code units from their first line's start on.
    bool sameUnits(const TextDiffText &other) const;

private:
    TextDiffText() = default;
    void cutLines(qsizetype from);

    bool wide = false;
    QString utf16; // the text given as a string
    QByteArray utf8; // the bytes read, or a Latin-1 file re-encoded; a leading byte order mark stays outside
    bool ascii = false; // utf8 holds no byte above 0x7F
    // Unit offset of each line's start, then the text's end plus one: line i ends one before starts[i + 1].
    std::vector<qint64> starts;
};

// The hash lines are compared by before their code units (a line's lineBytes). Equal lines hash alike; lines that
// hash alike are not therefore equal.
quint64 textDiffLineHash(QByteArrayView line);
