/*
 * Tests how the main window handles files dropped on it, depending on the current tab: files on
 * the compare tab fill A and B, a folder goes to the tools input, XML and XOM files go to the
 * conversion fields or the inspector, and other drops are refused. initTestCase points the
 * settings at a temporary folder and creates the sample files once. init clears the settings
 * before each test, so each test can check exactly which last-used keys a drop wrote. Drops go
 * through the drop helper, which sends a drag-enter and then a drop event.
 */
#include "mainwindow.h"
#include "windowtesting.h"
#include "xombuilder.h"

#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

namespace {

// Sends a drop of these URLs and tells whether the window accepted it. The drag enters first, as it
// does on screen: the application delivers a drop to the widget that the drag entered.
bool drop(MainWindow &window, const QList<QUrl> &urls)
{
    // The mime data and both events live on the stack; sendEvent delivers synchronously, so they
    // stay valid for the whole delivery.
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
    // The window's answer is read from the drop event's accepted flag after delivery.
    return event.isAccepted();
}

bool dropFiles(MainWindow &window, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    return drop(window, urls);
}

} // namespace

class TestDragDrop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir.isValid());
        useSettingsIn(settingsDir.path());
        QVERIFY(files.isValid());
        // Only three.xom gets a built XOM body with one type and one container; the other names
        // get four bytes of text. missing.xml and gone.txt are never created, for drops of files
        // that don't exist.
        for (const char *name : { "one.txt", "two.bin", "three.xom", "Upper.XML", "notes.txt" }) {
            QFile file(files.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            XomBuilder xom;
            xom.strings = { "" };
            xom.addType("TstWidget", 1);
            xom.addContainer("x");
            file.write(QByteArray(name).endsWith(".xom") ? xom.build() : QByteArray("data"));
        }
        // A folder for drops that carry a directory.
        QVERIFY(QDir(files.path()).mkdir(QStringLiteral("folder")));
    }
    void init() { QSettings().clear(); }

    void enterNeedsUrls()
    {
        MainWindow window;
        QMimeData withUrls;
        // A web URL is enough for the drag to be accepted on entry; whether it is used is decided
        // at the drop, as ignoredDrops shows.
        withUrls.setUrls({ QUrl(QStringLiteral("https://example.org/a.xom")) });
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &withUrls, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QMimeData textOnly;
        textOnly.setText(QStringLiteral("/tmp/a.xom"));
        QDragEnterEvent plain(QPoint(5, 5), Qt::CopyAction, &textOnly, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &plain);
        // Mime data with only text and no URLs is refused on entry.
        QVERIFY(!plain.isAccepted());
    }

    void threeFilesOnCompareSetAAndB()
    {
        MainWindow window;
        // Index 2 is the compare tab.
        tabsOf(window)->setCurrentIndex(2);
        // The first two files in drop order become A and B; the folder and the third file are left
        // out.
        QVERIFY(dropFiles(window, { path("one.txt"), path("folder"), path("two.bin"), path("three.xom") }));
        QCOMPARE(child<QLineEdit>(window, "fileAEdit")->text(), path("one.txt"));
        QCOMPARE(child<QLineEdit>(window, "fileBEdit")->text(), path("two.bin"));
        QCOMPARE(QSettings().value(QStringLiteral("last/fileA")).toString(), path("one.txt"));
        QCOMPARE(QSettings().value(QStringLiteral("last/fileB")).toString(), path("two.bin"));
        // The compare log gets one line per file set, A before B.
        QCOMPARE(paneLines(child<QPlainTextEdit>(window, "diffLog")),
            (QStringList { QStringLiteral("A: ") + path("one.txt"), QStringLiteral("B: ") + path("two.bin") }));
        QCOMPARE(tabsOf(window)->currentIndex(), 2);
        QVERIFY(child<QPushButton>(window, "resetFilesButton")->isEnabled());
    }

    void oneFileOnCompare()
    {
        MainWindow window;
        tabsOf(window)->setCurrentIndex(2);
        auto *a = child<QLineEdit>(window, "fileAEdit");
        auto *b = child<QLineEdit>(window, "fileBEdit");
        // A single file fills A while it is empty, then B; with both set, the next one replaces A,
        // so notes.txt ends in A and two.bin stays in B.
        QVERIFY(dropFiles(window, { path("one.txt") }));
        QCOMPARE(a->text(), path("one.txt"));
        QVERIFY(b->text().isEmpty());
        QVERIFY(dropFiles(window, { path("two.bin") }));
        QCOMPARE(a->text(), path("one.txt"));
        QCOMPARE(b->text(), path("two.bin"));
        QVERIFY(dropFiles(window, { path("notes.txt") }));
        QCOMPARE(a->text(), path("notes.txt"));
        QCOMPARE(b->text(), path("two.bin"));
        QCOMPARE(QSettings().value(QStringLiteral("last/fileA")).toString(), path("notes.txt"));
        QCOMPARE(paneLines(child<QPlainTextEdit>(window, "diffLog")).last(), QStringLiteral("A: ") + path("notes.txt"));
    }

    void folderOnCompareBecomesToolsInput()
    {
        MainWindow window;
        tabsOf(window)->setCurrentIndex(2);
        // A folder on the compare tab goes to the tools input and switches to the tools tab, index
        // 1, leaving A and the compare log empty.
        QVERIFY(dropFiles(window, { path("folder") }));
        QVERIFY(child<QLineEdit>(window, "fileAEdit")->text().isEmpty());
        QCOMPARE(child<QLineEdit>(window, "toolsInputEdit")->text(), path("folder"));
        QCOMPARE(tabsOf(window)->currentIndex(), 1);
        QCOMPARE(paneLines(child<QPlainTextEdit>(window, "toolsLog")),
            QStringList { QStringLiteral("[Tail] Папка: ") + path("folder") });
        QCOMPARE(QSettings().value(QStringLiteral("last/input")).toString(), path("folder"));
        QVERIFY(paneLines(child<QPlainTextEdit>(window, "diffLog")).isEmpty());

        MainWindow next;
        // A new window reads last/input back from the settings into the tools input.
        QCOMPARE(child<QLineEdit>(next, "toolsInputEdit")->text(), path("folder"));
    }

    void conversionFiles_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("output");
        // Each row is the starting tab, the dropped file and the expected output: an XML file
        // gives name_modified.xom and a XOM file gives name.xml, with the extension matched in any
        // case, as Upper.XML shows.
        QTest::newRow("upper-case XML on the inspector") << 3 << "Upper.XML"
                                                         << "Upper_modified.xom";
        QTest::newRow("xom on the tools tab") << 1 << "three.xom"
                                              << "three.xml";
        QTest::newRow("missing xml on the conversion tab") << 0 << "missing.xml"
                                                           << "missing_modified.xom";
    }

    void conversionFiles()
    {
        QFETCH(int, tab);
        QFETCH(QString, name);
        QFETCH(QString, output);
        {
            MainWindow window;
            tabsOf(window)->setCurrentIndex(tab);
            // The conversion file comes first in the drop, with one.txt after it.
            QVERIFY(dropFiles(window, { path(name), path("one.txt") }));
            QCOMPARE(child<QLineEdit>(window, "xomInputEdit")->text(), path(name));
            QCOMPARE(child<QLineEdit>(window, "xomOutputEdit")->text(), path(output));
            // These drops all land on the conversion tab, index 0, whatever tab was current.
            QCOMPARE(tabsOf(window)->currentIndex(), 0);
            QVERIFY(child<QLineEdit>(window, "toolsInputEdit")->text().isEmpty());
            // The decode button is enabled only when the input ends in .xom.
            QCOMPARE(child<QPushButton>(window, "decodeButton")->isEnabled(), name.endsWith(QLatin1String(".xom")));
            QCOMPARE(QSettings().value(QStringLiteral("last/input")).toString(), path(name));
        }
        MainWindow next;
        // The next window restores last/input into the tools input only when the file exists, so
        // missing.xml leaves it empty.
        QCOMPARE(child<QLineEdit>(next, "toolsInputEdit")->text(), QFileInfo::exists(path(name)) ? path(name) : "");
    }

    void xomOnTheInspector()
    {
        MainWindow window;
        tabsOf(window)->setCurrentIndex(3);
        // On the inspector tab a XOM file opens in the inspector instead of the conversion fields,
        // and writes no setting.
        QVERIFY(dropFiles(window, { path("three.xom") }));
        QCOMPARE(tabsOf(window)->currentIndex(), 3);
        QVERIFY(child<QLineEdit>(window, "xomInputEdit")->text().isEmpty());
        QVERIFY(QSettings().allKeys().isEmpty());
        // Searches every line edit under the inspector for the dropped path.
        QList<QLineEdit *> edits = child<QWidget>(window, "inspector")->findChildren<QLineEdit *>();
        bool shown = false;
        for (QLineEdit *edit : edits)
            shown = shown || edit->text() == path("three.xom");
        QVERIFY(shown);
    }

    void ignoredDrops_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QList<QUrl>>("urls");
        // A text file on the conversion tab, web links on any tab and a missing file on the
        // compare tab are all refused.
        QTest::newRow("txt on conversion") << 0 << QList<QUrl> { QUrl::fromLocalFile(path("notes.txt")) };
        QTest::newRow("web link") << 0 << QList<QUrl> { QUrl(QStringLiteral("https://example.org/a.xom")) };
        QTest::newRow("web link on compare") << 2 << QList<QUrl> { QUrl(QStringLiteral("https://example.org/a.xom")) };
        QTest::newRow("missing txt on compare") << 2 << QList<QUrl> { QUrl::fromLocalFile(path("gone.txt")) };
    }

    void ignoredDrops()
    {
        QFETCH(int, tab);
        QFETCH(QList<QUrl>, urls);
        MainWindow window;
        tabsOf(window)->setCurrentIndex(tab);
        // A refused drop leaves the tab, all five path fields and the settings as they were.
        QVERIFY(!drop(window, urls));
        QCOMPARE(tabsOf(window)->currentIndex(), tab);
        for (const char *name : { "xomInputEdit", "xomOutputEdit", "toolsInputEdit", "fileAEdit", "fileBEdit" })
            QVERIFY2(child<QLineEdit>(window, name)->text().isEmpty(), name);
        QVERIFY(QSettings().allKeys().isEmpty());
    }

private:
    // Two overloads, so both fetched QStrings and string literals resolve to a path in the files
    // folder.
    QString path(const QString &name) const { return files.filePath(name); }
    QString path(const char *name) const { return files.filePath(QLatin1String(name)); }
    static QTabWidget *tabsOf(const MainWindow &window) { return child<QTabWidget>(window, "tabs"); }

    // Settings folder for the whole test case, removed with the test object.
    QTemporaryDir settingsDir;
    QTemporaryDir files;
};

QTEST_MAIN(TestDragDrop)
#include "tst_dragdrop.moc"
