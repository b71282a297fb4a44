#pragma once

// Small helpers shared by the main window's tab builders.

#include <QLatin1String>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QWidget>

// Gives a widget its object name (the member's name) as it is created, so it can be found by name.
template <class Widget> Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A push button of the tabs' rows: its object name, its minimum height and an icon (a null icon shows none).
inline QPushButton *makeButton(const QIcon &icon, const QString &text, const char *name, int minimumHeight)
{
    auto *button = named(new QPushButton(icon, text), name);
    button->setMinimumHeight(minimumHeight);
    return button;
}

// Extension tests on paths ignore case (Level.XOM is a XOM file).
inline bool endsWithIgnoringCase(const QString &text, const char *ending)
{
    return text.endsWith(QLatin1String(ending), Qt::CaseInsensitive);
}

// Reads a range field by its prefix convention ("0x" is hexadecimal); false when it is not a number.
inline bool readNumber(const QLineEdit *edit, quint64 &value)
{
    bool ok = false;
    value = edit->text().toULongLong(&ok, 0);
    return ok;
}

// The byte range of a hex dump or a hex diff; a value its scope does not read keeps its default.
struct ByteRange
{
    quint64 count = 4096;
    quint64 offset = 0;
    quint64 length = 256;
};

// Reads the count (readsCount) or else the offset and then the length (readsRange) into `range`. Returns the text
// that refuses the first bad value, empty when all are good: a count or length of 0 is refused, an offset of 0 is
// not, and `badCount` is the scope's own word for a bad count.
inline QString readByteRange(bool readsCount, bool readsRange, const QLineEdit *countEdit, const QLineEdit *offsetEdit,
    const QLineEdit *lengthEdit, const QString &badCount, ByteRange &range)
{
    if (readsCount) {
        if (!readNumber(countEdit, range.count) || range.count == 0)
            return badCount;
    } else if (readsRange) {
        if (!readNumber(offsetEdit, range.offset))
            return QStringLiteral("Некорректный offset.");
        if (!readNumber(lengthEdit, range.length) || range.length == 0)
            return QStringLiteral("Некорректная длина.");
    }
    return QString();
}

// Light when the widget's base colour is; asked anew for every line or row, so a palette change takes effect with
// the next one.
inline bool isLightTheme(const QWidget *widget)
{
    const QPalette &palette = widget->palette();
    return palette.color(palette.currentColorGroup(), QPalette::Base).lightness() >= 128;
}
