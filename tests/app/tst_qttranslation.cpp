/*
 * Checks that installQtTranslation loads Qt's own catalogue for a locale, so that a QMessageBox's
 * standard Cancel button shows that locale's word, and that a locale with no catalogue, the "C"
 * row, still gets the Russian one.
 */
#include "qttranslation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QTranslator>

class TestQtTranslation : public QObject
{
    Q_OBJECT

private slots:
    // Qt's standard buttons speak the user's language, and Russian, the window's, where Qt has none for it.
    void standardButtons_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("Russian system") << "ru_RU"
                                        << "Отмена";
        QTest::newRow("German system") << "de_DE"
                                       << "Abbrechen";
        QTest::newRow("no catalogue for the locale") << "C"
                                                     << "Отмена";
    }
    void standardButtons()
    {
        QFETCH(QString, locale);
        QFETCH(QString, cancel);
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        // Only the Russian file is checked, which two of the three rows expect.
        if (!QFileInfo::exists(folder + QStringLiteral("/qtbase_ru.qm")))
            QSKIP("Qt's translations (qt6-translations-l10n) are not installed");

        QTranslator *translator = installQtTranslation(QLocale(locale), nullptr);
        QVERIFY(translator);
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        // The '&' mnemonic marker is stripped so the comparison sees the plain word.
        const QString text = box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&'));
        // Removed and deleted before QCOMPARE, which returns on failure, so a failing row leaves
        // no translator behind.
        QCoreApplication::removeTranslator(translator);
        delete translator;
        QCOMPARE(text, cancel);
    }
};

QTEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
