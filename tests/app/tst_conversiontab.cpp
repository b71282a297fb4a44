#include "mainwindow.h"
#include "windowtesting.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestConversionTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir.isValid());
        useSettingsIn(settingsDir.path());
    }
    void init() { QSettings().clear(); }

    void firstState()
    {
        MainWindow window;
        auto *input = child<QPushButton>(window, "xomInputBrowseButton");
        QCOMPARE(input->text(), QStringLiteral("..."));
        QCOMPARE(input->width(), 36);
        QVERIFY(child<QLineEdit>(window, "xomInputEdit")->isReadOnly());
        QVERIFY(child<QLineEdit>(window, "xomOutputEdit")->isReadOnly());
        QCOMPARE(child<QPushButton>(window, "decodeButton")->text(), QStringLiteral("Расшифровать (XOM→XML)"));
        QCOMPARE(child<QPushButton>(window, "encodeButton")->text(), QStringLiteral("Зашифровать (XML→XOM)"));
        QCOMPARE(
            child<QPushButton>(window, "decodeAllButton")->text(), QStringLiteral("Расшифровать ВСЕ (.xom → .xml)"));
        QCOMPARE(child<QPushButton>(window, "encodeAllButton")->text(),
            QStringLiteral("Зашифровать ВСЕ (.xml → _modified.xom)"));
        QVERIFY(!child<QPushButton>(window, "decodeButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "encodeButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "openOutputFolderButton")->isEnabled());
        QVERIFY(!child<QPushButton>(window, "cancelButton")->isEnabled());
        QVERIFY(child<QPushButton>(window, "decodeAllButton")->isEnabled());
        QVERIFY(child<QPushButton>(window, "encodeAllButton")->isEnabled());
        QCOMPARE(window.findChild<QPlainTextEdit *>(QStringLiteral("xomLog"))->minimumHeight(), 160);
    }

    void inputEndings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("decode");
        QTest::addColumn<bool>("encode");
        QTest::newRow("upper-case XOM") << "Level.XOM"
                                        << "Level.xml" << true << false;
        QTest::newRow("xml") << "a.xml"
                             << "a_modified.xom" << false << true;
        QTest::newRow("other") << "notes.txt"
                               << "notes_modified.xom" << false << false;
    }

    void inputEndings()
    {
        QFETCH(QString, name);
        QFETCH(QString, output);
        QFETCH(bool, decode);
        QFETCH(bool, encode);
        QTemporaryDir dir;
        MainWindow window;
        child<QLineEdit>(window, "xomOutputEdit")->setText(QStringLiteral("/somewhere/else.xml"));
        window.setConversionInput(dir.filePath(name));
        QCOMPARE(child<QLineEdit>(window, "xomInputEdit")->text(), dir.filePath(name));
        QCOMPARE(child<QLineEdit>(window, "xomOutputEdit")->text(), dir.filePath(output));
        QCOMPARE(child<QPushButton>(window, "decodeButton")->isEnabled(), decode);
        QCOMPARE(child<QPushButton>(window, "encodeButton")->isEnabled(), encode);
        QVERIFY(child<QPushButton>(window, "openOutputFolderButton")->isEnabled());
    }

    // After an analysis job the start buttons are enabled whatever the paths say; the checks catch it.
    void startChecks_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("decode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("decode, empty") << ""
                                       << "" << true << "XOM→XML"
                                       << "Укажите входной и выходной файл.";
        QTest::newRow("encode, no output") << "a.xml"
                                           << "" << false << "XML→XOM"
                                           << "Укажите входной и выходной файл.";
        QTest::newRow("decode, xml input") << "a.xml"
                                           << "a.xom" << true << "XOM→XML"
                                           << "Вход должен быть .xom";
        QTest::newRow("encode, xom input") << "a.xom"
                                           << "a.xml" << false << "XML→XOM"
                                           << "Вход должен быть .xml";
    }

    void startChecks()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(bool, decode);
        QFETCH(QString, title);
        QFETCH(QString, text);
        MainWindow window;
        window.show();
        child<QLineEdit>(window, "xomInputEdit")->setText(input);
        child<QLineEdit>(window, "xomOutputEdit")->setText(output);
        window.setBusy(true);
        window.setBusy(false);
        QPushButton *start = child<QPushButton>(window, decode ? "decodeButton" : "encodeButton");
        QVERIFY(start->isEnabled());
        MessageBoxCatcher catcher;
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(catcher.titles, QStringList { title });
        QCOMPARE(catcher.texts, QStringList { text });
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), QStringLiteral("Готов к работе"));
        QVERIFY(!child<QPushButton>(window, "cancelButton")->isEnabled());
    }

private:
    QTemporaryDir settingsDir;
};

QTEST_MAIN(TestConversionTab)
#include "tst_conversiontab.moc"
