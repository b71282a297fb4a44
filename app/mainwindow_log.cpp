/*
 * Writes lines into the window's log panes and copies warnings and errors into the problems tree.
 * The queue methods only add to paneFeeder's batch; the append methods also flush that pane so the
 * line shows at once. Lines of level 2 and 3 also become a coloured problems row, and the counters
 * are recounted from the whole tree after each row.
 */
#include "mainwindow.h"

#include "logpanefeeder.h"
#include "uihelpers.h"

#include <QBrush>
#include <QColor>
#include <QDockWidget>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTime>
#include <QTreeWidget>

void MainWindow::appendLog(QPlainTextEdit *pane, int level, const QString &text)
{
    queueLog(pane, level, text);
    paneFeeder->flush(pane);
}

void MainWindow::appendToolsLog(const QString &source, int level, const QString &text)
{
    queueToolsLog(source, level, text);
    paneFeeder->flush(toolsLog);
}

void MainWindow::queueLog(QPlainTextEdit *pane, int level, const QString &text)
{
    if (!pane)
        return;
    paneFeeder->queue(pane, level, text);
    // Only levels 2 (warning) and 3 (error) reach the problems list; any other level stays in the
    // pane.
    if (level != 2 && level != 3)
        return;
    // The module name comes from which known pane this is; any other pane gets "?".
    QString module = QStringLiteral("?");
    if (pane == toolsLog)
        module = QStringLiteral("Tools");
    else if (pane == diffLog)
        module = QStringLiteral("Diff");
    else if (pane == xomLog)
        module = QStringLiteral("XomXml");
    addProblem(module, level, text);
}

void MainWindow::queueToolsLog(const QString &source, int level, const QString &text)
{
    if (!toolsLog)
        return;
    // Width -4 left-aligns the source in at least four characters, so "[HEX ]" lines up with
    // "[Tail]"; longer names are not cut.
    paneFeeder->queue(toolsLog, level, QStringLiteral("[%1] ").arg(source, -4) + text);
    if (level == 2 || level == 3)
        addProblem(source, level, text);
}

void MainWindow::addProblem(const QString &module, int level, const QString &text)
{
    if (!problemsTree)
        return;
    auto *item = new QTreeWidgetItem(problemsTree);
    item->setText(0, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    item->setData(0, Qt::UserRole, level);
    item->setText(1, module);
    item->setText(2, level == 3 ? QStringLiteral("ERROR") : QStringLiteral("WARN"));
    item->setText(3, text);
    item->setToolTip(3, text);

    // The theme is read per row, so rows added before a palette change keep their old colours.
    const bool light = isLightTheme(problemsTree);
    QColor background;
    QColor levelText;
    if (level == 3) {
        background = light ? QColor(0xfd, 0xe7, 0xe7) : QColor(0x5c, 0x2a, 0x2a);
        levelText = light ? QColor(0xc0, 0x00, 0x00) : QColor(0xff, 0x88, 0x88);
    } else {
        background = light ? QColor(0xff, 0xf7, 0xe0) : QColor(0x5c, 0x4a, 0x1a);
        levelText = light ? QColor(0xb8, 0x86, 0x0b) : QColor(0xff, 0xca, 0x28);
    }
    item->setForeground(2, QBrush(levelText));
    for (int column = 0; column < 4; ++column)
        item->setBackground(column, QBrush(background));

    if (problemsDock)
        problemsDock->show();
    updateProblemCounters();
}

void MainWindow::updateProblemCounters()
{
    int errors = 0;
    int warnings = 0;
    if (problemsTree) {
        for (int row = 0; row < problemsTree->topLevelItemCount(); ++row) {
            // Any row whose level text is not "ERROR" counts as a warning.
            if (problemsTree->topLevelItem(row)->text(2) == QLatin1String("ERROR"))
                ++errors;
            else
                ++warnings;
        }
    }
    if (errorCountLabel) {
        errorCountLabel->setText(QStringLiteral("Ошибок: %1").arg(errors));
        errorCountLabel->setVisible(errors > 0);
    }
    if (warningCountLabel) {
        warningCountLabel->setText(QStringLiteral("Предупр.: %1").arg(warnings));
        warningCountLabel->setVisible(warnings > 0);
    }
}
