/*
 * Tries the locale's qtbase catalogue, then the Russian one; if neither loads or installing fails,
 * the translator is deleted and null is returned.
 */
#include "qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QTranslator *installQtTranslation(const QLocale &locale, QObject *parent)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto *translator = new QTranslator(parent);
    if ((translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)
            || translator->load(QStringLiteral("qtbase_ru"), folder))
        && QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}
