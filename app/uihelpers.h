#pragma once

// Small helpers shared by the main window's tab builders.

#include <QLatin1String>
#include <QLineEdit>
#include <QPalette>
#include <QString>
#include <QWidget>

// Gives a widget its object name (the member's name) as it is created, so it can be found by name.
template <class Widget> Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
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

// Light when the widget's base colour is; asked anew for every line or row, so a palette change takes effect with
// the next one.
inline bool isLightTheme(const QWidget *widget)
{
    const QPalette &palette = widget->palette();
    return palette.color(palette.currentColorGroup(), QPalette::Base).lightness() >= 128;
}
