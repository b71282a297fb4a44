#pragma once

// Qt's own texts (file dialogs, standard buttons) in the user's language, so they match the window.

class QLocale;
class QObject;
class QTranslator;

// Installs Qt's "qtbase" catalogue for `locale`, or the Russian one, the window's language, when the locale has
// none; the translator is a child of `parent`. Null when neither is installed on the system.
QTranslator *installQtTranslation(const QLocale &locale, QObject *parent);
