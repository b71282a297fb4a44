#pragma once

// Helpers for the main-window tests: a settings store of the test's own and a catcher that
// closes modal message boxes and keeps their texts.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStringList>
#include <QTextBlock>
#include <QTimer>
#include <QWheelEvent>

// The window's widget of that object name (the member's name), or null.
template <class Widget> Widget *child(const QObject &parent, const char *name)
{
    return parent.findChild<Widget *>(QLatin1String(name));
}

// The lines of a log pane; an empty pane has none.
inline QStringList paneLines(const QPlainTextEdit *pane)
{
    QStringList lines;
    for (QTextBlock block = pane->document()->firstBlock(); block.isValid(); block = block.next())
        lines << block.text();
    return lines == QStringList { QString() } ? QStringList() : lines;
}

// The user turns the mouse wheel over the pane: positive notches scroll up, away from the end.
inline void turnWheel(QPlainTextEdit *pane, int notches)
{
    const QPointF at(pane->viewport()->rect().center());
    QWheelEvent wheel(at, pane->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane->viewport(), &wheel);
}

// Points the user-scope settings of "Mirrowen"/"Tovrana" into `folder` and empties them.
inline void useSettingsIn(const QString &folder)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Mirrowen"));
    QCoreApplication::setApplicationName(QStringLiteral("Tovrana"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
#ifdef Q_OS_WIN
    // Windows keeps native settings in the registry, which no path moves: test programs running at once would
    // share one key and clear each other's values. The window reads and writes through the default format.
    QSettings::setDefaultFormat(QSettings::IniFormat);
#endif
    QSettings().clear();
}

// While alive, closes every modal message box shortly after it opens and records its title and text.
class MessageBoxCatcher : public QObject
{
public:
    MessageBoxCatcher()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                texts << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer.start();
    }

    QStringList titles;
    QStringList texts;

private:
    QTimer timer;
};
