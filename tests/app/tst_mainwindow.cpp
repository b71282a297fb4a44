/*
 * Tests the main window's visible parts: tab titles and size on first start, the problems dock
 * with its rows, counters and clear button, the colours of log panes, and the folders reports go
 * to. Each test builds its own MainWindow. initTestCase directs the settings into a temporary
 * folder and init clears them, so window state saved by one test, as in dockPlaceIsRestored,
 * reaches only the window that test creates next. Problems come in through addProblem, or through
 * appendLog at warning and error levels, and tests read the rows back from problemsTree by object
 * name.
 */
#include "mainwindow.h"
#include "tabsupport.h"
#include "windowtesting.h"

#include <QDockWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QRegularExpression>
#include <QTreeWidget>

namespace {

// Returns the foreground colour of the first text fragment in the given block; block 0 is the
// pane's first line.
QColor firstColour(const QPlainTextEdit *pane, int block = 0)
{
    return pane->document()->findBlockByNumber(block).begin().fragment().charFormat().foreground().color();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(settingsDir.isValid());
        useSettingsIn(settingsDir.path());
    }
    void init() { QSettings().clear(); }

    void firstStart()
    {
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Tovrana"));
        // The size without saved geometry, since init cleared the settings.
        QCOMPARE(window.size(), QSize(1280, 900));
        QVERIFY(window.acceptDrops());
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
        QVERIFY(tabs);
        QVERIFY(tabs->documentMode());
        // The tab titles in order: conversion, tools, compare and inspector, matching the indices
        // 0 to 3 the other tests use.
        const QStringList expected = { QStringLiteral("XOM ↔ XML"), QStringLiteral("Инструменты XOM"),
            QStringLiteral("Сравнение файлов"), QStringLiteral("Инспектор XOM") };
        QCOMPARE(tabs->count(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(tabs->tabText(i), expected.at(i));
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), QStringLiteral("Готов к работе"));
        auto *progress = window.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        QCOMPARE(progress->value(), 0);
        QCOMPARE(progress->maximum(), 100);
        auto *dock = window.findChild<QDockWidget *>(QStringLiteral("ProblemsDock"));
        QVERIFY(dock);
        QCOMPARE(dock->windowTitle(), QStringLiteral("Проблемы"));
        QCOMPARE(window.dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        // The dock and both counters start hidden and appear once a problem is added.
        QVERIFY(dock->isHidden());
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("errorCountLabel"))->isHidden());
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("warningCountLabel"))->isHidden());
        auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("problemsTree"));
        QCOMPARE(tree->columnCount(), 4);
        QCOMPARE(tree->headerItem()->text(3), QStringLiteral("Сообщение"));
    }

    void dockPlaceIsRestored()
    {
        {
            // The first window lives in its own scope: it moves the dock to the right and closes,
            // so state and geometry are in the settings before the second window is built.
            MainWindow window;
            window.show();
            auto *dock = window.findChild<QDockWidget *>(QStringLiteral("ProblemsDock"));
            window.addDockWidget(Qt::RightDockWidgetArea, dock);
            dock->show();
            QVERIFY(window.close());
        }
        // Closing the window is what wrote both keys checked here.
        QVERIFY(!QSettings().value(QStringLiteral("window/state")).toByteArray().isEmpty());
        QVERIFY(!QSettings().value(QStringLiteral("window/geometry")).toByteArray().isEmpty());
        MainWindow window;
        window.show();
        auto *dock = window.findChild<QDockWidget *>(QStringLiteral("ProblemsDock"));
        QCOMPARE(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
        QVERIFY(dock->isVisible());
        // Restoring the dock does not bring back the counters: with no problems they stay hidden.
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("errorCountLabel"))->isHidden());
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("warningCountLabel"))->isHidden());
    }

    void doubleClickShowsTheModulesTab_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("tab");
        // Json, Tail, Hex and Tools lead to the tools tab and XomXml to the conversion tab; Diff
        // and any other name, json in lower case included, lead to the compare tab.
        QTest::newRow("Json") << "Json" << 1;
        QTest::newRow("Tail") << "Tail" << 1;
        QTest::newRow("Hex") << "Hex" << 1;
        QTest::newRow("Tools") << "Tools" << 1;
        QTest::newRow("XomXml") << "XomXml" << 0;
        QTest::newRow("Diff") << "Diff" << 2;
        QTest::newRow("?") << "?" << 2;
        QTest::newRow("case matters") << "json" << 2;
    }

    void doubleClickShowsTheModulesTab()
    {
        QFETCH(QString, module);
        QFETCH(int, tab);
        MainWindow window;
        auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabs"));
        // Starts on the inspector tab, index 3, so every row must change the tab.
        tabs->setCurrentIndex(3);
        window.addProblem(module, 2, QStringLiteral("text"));
        auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("problemsTree"));
        // Emits the tree's signal directly on the only row, instead of clicking it.
        emit tree->itemDoubleClicked(tree->topLevelItem(0), 0);
        QCOMPARE(tabs->currentIndex(), tab);
    }

    void problemRows()
    {
        MainWindow window;
        window.show();
        // Level 3 gives an ERROR row and level 7 a WARN row, as the checks below show.
        window.addProblem(QStringLiteral("Diff"), 3, QStringLiteral("bad <thing>\nsecond"));
        window.addProblem(QStringLiteral("Json"), 7, QStringLiteral("odd"));
        auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("problemsTree"));
        QCOMPARE(tree->topLevelItemCount(), 2);
        const QTreeWidgetItem *error = tree->topLevelItem(0);
        // Column 0 holds the time as hh:mm:ss, with the level kept in its UserRole data.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(error->text(0)).hasMatch());
        QCOMPARE(error->data(0, Qt::UserRole).toInt(), 3);
        QCOMPARE(error->text(1), QStringLiteral("Diff"));
        QCOMPARE(error->text(2), QStringLiteral("ERROR"));
        // The message keeps its newline and markup as given, both in the text and in the tooltip.
        QCOMPARE(error->text(3), QStringLiteral("bad <thing>\nsecond"));
        QCOMPARE(error->toolTip(3), QStringLiteral("bad <thing>\nsecond"));
        QCOMPARE(error->foreground(2).color(), QColor(0xc0, 0x00, 0x00));
        // An error row tints all four columns.
        for (int column = 0; column < 4; ++column)
            QCOMPARE(error->background(column).color(), QColor(0xfd, 0xe7, 0xe7));
        const QTreeWidgetItem *warning = tree->topLevelItem(1);
        QCOMPARE(warning->text(2), QStringLiteral("WARN"));
        QCOMPARE(warning->foreground(2).color(), QColor(0xb8, 0x86, 0x0b));
        QCOMPARE(warning->background(0).color(), QColor(0xff, 0xf7, 0xe0));
        QVERIFY(window.findChild<QDockWidget *>(QStringLiteral("ProblemsDock"))->isVisible());
    }

    void darkProblemRows()
    {
        MainWindow window;
        auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("problemsTree"));
        QPalette dark = tree->palette();
        // A dark Base colour on the tree's palette makes new rows use the dark colours.
        dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
        tree->setPalette(dark);
        window.addProblem(QStringLiteral("Hex"), 3, QStringLiteral("e"));
        window.addProblem(QStringLiteral("Hex"), 2, QStringLiteral("w"));
        QCOMPARE(tree->topLevelItem(0)->background(1).color(), QColor(0x5c, 0x2a, 0x2a));
        QCOMPARE(tree->topLevelItem(0)->foreground(2).color(), QColor(0xff, 0x88, 0x88));
        QCOMPARE(tree->topLevelItem(1)->background(3).color(), QColor(0x5c, 0x4a, 0x1a));
        QCOMPARE(tree->topLevelItem(1)->foreground(2).color(), QColor(0xff, 0xca, 0x28));
    }

    void countersFollowTheRows()
    {
        MainWindow window;
        window.show();
        auto *errors = window.findChild<QLabel *>(QStringLiteral("errorCountLabel"));
        auto *warnings = window.findChild<QLabel *>(QStringLiteral("warningCountLabel"));
        auto *dock = window.findChild<QDockWidget *>(QStringLiteral("ProblemsDock"));
        window.addProblem(QStringLiteral("Diff"), 3, QStringLiteral("e1"));
        window.addProblem(QStringLiteral("Diff"), 3, QStringLiteral("e2"));
        window.addProblem(QStringLiteral("Tail"), 2, QStringLiteral("w1"));
        // The counters count rows by level: two errors and one warning.
        QCOMPARE(errors->text(), QStringLiteral("Ошибок: 2"));
        QCOMPARE(warnings->text(), QStringLiteral("Предупр.: 1"));
        QVERIFY(errors->isVisible());
        QVERIFY(warnings->isVisible());

        // clearProblems empties the tree and hides both counters and the dock; a later problem
        // starts counting from zero and shows only its own counter and the dock.
        window.clearProblems();
        QCOMPARE(window.findChild<QTreeWidget *>(QStringLiteral("problemsTree"))->topLevelItemCount(), 0);
        QVERIFY(errors->isHidden());
        QVERIFY(warnings->isHidden());
        QVERIFY(dock->isHidden());

        window.addProblem(QStringLiteral("Tail"), 2, QStringLiteral("w2"));
        QCOMPARE(warnings->text(), QStringLiteral("Предупр.: 1"));
        QVERIFY(warnings->isVisible());
        QVERIFY(errors->isHidden());
        QVERIFY(dock->isVisible());
    }

    void clearButtonOfTheDock()
    {
        MainWindow window;
        window.show();
        window.addProblem(QStringLiteral("Diff"), 3, QStringLiteral("e"));
        // The dock's clear button has the same effect as clearProblems.
        QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("clearProblemsButton")), Qt::LeftButton);
        QCOMPARE(window.findChild<QTreeWidget *>(QStringLiteral("problemsTree"))->topLevelItemCount(), 0);
        QVERIFY(window.findChild<QDockWidget *>(QStringLiteral("ProblemsDock"))->isHidden());
    }

    void logLines_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("rows");
        // Levels 0 to 3 give the info, success, warning and error colours; only error is bold, and
        // only warning and error add a problem row. Level 5 falls back to the info look and adds
        // no row.
        QTest::newRow("info") << 0 << "#202020" << false << 0;
        QTest::newRow("success") << 1 << "#0a7d20" << false << 0;
        QTest::newRow("warning") << 2 << "#b8860b" << false << 1;
        QTest::newRow("error") << 3 << "#c00000" << true << 1;
        QTest::newRow("level 5 as 0") << 5 << "#202020" << false << 0;
    }

    void logLines()
    {
        QFETCH(int, level);
        QFETCH(QString, colour);
        QFETCH(bool, bold);
        QFETCH(int, rows);
        MainWindow window;
        // makeLogView returns a pane with no parent, so the test deletes it itself.
        QPlainTextEdit *pane = makeLogView();
        // The text holds markup, which must show as plain characters.
        window.appendLog(pane, level, QStringLiteral("a <b>&amp;</b>"));
        QCOMPARE(pane->toPlainText(), QStringLiteral("a <b>&amp;</b>"));
        QCOMPARE(firstColour(pane), QColor(colour));
        QCOMPARE(pane->document()->firstBlock().begin().fragment().charFormat().fontWeight() == QFont::Bold, bold);
        auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("problemsTree"));
        QCOMPARE(tree->topLevelItemCount(), rows);
        if (rows)
            QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("?"));
        delete pane;
    }

    void twoLineTextIsOneParagraph()
    {
        MainWindow window;
        QPlainTextEdit *pane = makeLogView();
        window.appendLog(pane, 0, QStringLiteral("first"));
        // A two-line message becomes one block with a line separator in place of the newline,
        // giving two blocks in all; the problem row keeps the original newline.
        window.appendLog(pane, 3, QStringLiteral("one\ntwo"));
        QCOMPARE(pane->document()->blockCount(), 2);
        QCOMPARE(pane->document()->findBlockByNumber(1).text(),
            QStringLiteral("one") + QChar::LineSeparator + QStringLiteral("two"));
        auto *tree = window.findChild<QTreeWidget *>(QStringLiteral("problemsTree"));
        QCOMPARE(tree->topLevelItem(0)->text(3), QStringLiteral("one\ntwo"));
        delete pane;
    }

    void darkPaneColours()
    {
        MainWindow window;
        QPlainTextEdit *pane = makeLogView();
        QPalette dark = pane->palette();
        // A dark Base colour switches the pane to light text: a bright red for errors, still bold,
        // and white for info.
        dark.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
        pane->setPalette(dark);
        window.appendLog(pane, 3, QStringLiteral("e"));
        window.appendLog(pane, 0, QStringLiteral("i"));
        QCOMPARE(firstColour(pane, 0), QColor(QStringLiteral("#FF5252")));
        QCOMPARE(pane->document()->firstBlock().begin().fragment().charFormat().fontWeight(), int(QFont::Bold));
        QCOMPARE(firstColour(pane, 1), QColor(QStringLiteral("#FFFFFF")));
        delete pane;
    }

    void logViewAndReportFolder()
    {
        QPlainTextEdit *pane = makeLogView();
        QVERIFY(pane->isReadOnly());
        QVERIFY(!pane->parent());
        QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::NoWrap);
        // The document keeps at most 100000 blocks; QTextDocument drops the oldest ones beyond
        // that.
        QCOMPARE(pane->document()->maximumBlockCount(), 100000);
        delete pane;
        // The reports folder sits below the application folder, ends in a slash and exists once
        // the call returns.
        const QString dir = reportDirFor(QStringLiteral("tail"));
        QCOMPARE(dir, QCoreApplication::applicationDirPath() + QStringLiteral("/reports/tail/"));
        QVERIFY(QFileInfo(dir).isDir());
    }

    void reportFolderBelowAnyFolder_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("folder");
        // Only one slash is put between the base and reports, so the root and a drive, which
        // already end in one, get no double slash; non-Latin folder names pass through unchanged.
        QTest::newRow("a folder") << "/opt/tovrana"
                                  << "/opt/tovrana/reports/hex/";
        QTest::newRow("the root") << "/"
                                  << "/reports/hex/";
        QTest::newRow("a drive") << "D:/"
                                 << "D:/reports/hex/";
        QTest::newRow("a folder on a drive") << "D:/Мои моды/Tovrana"
                                             << "D:/Мои моды/Tovrana/reports/hex/";
    }

    void reportFolderBelowAnyFolder()
    {
        QFETCH(QString, base);
        QFETCH(QString, folder);
        QCOMPARE(reportDirBelow(base, QStringLiteral("hex")), folder);
    }

private:
    QTemporaryDir settingsDir;
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
