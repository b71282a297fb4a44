/*
 * Routes paths dropped on the main window by the current tab and by what the first path is. On tab
 * 2, files fill compare slots A and B. On tab 3, a .xom file opens in the inspector. Otherwise a
 * folder becomes the tools input and a .xom or .xml file becomes the conversion input, each
 * switching the tab. Accepted paths are stored in QSettings for the next start.
 */
#include "mainwindow.h"

#include "uihelpers.h"

#include "outputpaths.h"
#include "xominspectorwidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QTabWidget>
#include <QUrl>

// Any drag that carries URLs is accepted; whether they are usable local paths is judged only on
// drop.
void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        // Non-local URLs give an empty path and are skipped, so a drop of web links alone does
        // nothing.
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            paths << path;
    }
    if (paths.isEmpty())
        return;

    if (tabs->currentIndex() == 2) {
        QStringList files;
        for (const QString &path : std::as_const(paths)) {
            if (QFileInfo(path).isFile())
                files << path;
        }
        if (!files.isEmpty()) {
            // One file goes to A when A is empty or when both slots are filled (starting a new
            // pair), and to B only when A is set and B is not.
            const bool setsA = files.size() >= 2 || fileAPath.isEmpty() || !fileBPath.isEmpty();
            // With two or more files, the first two become A and B and the rest are ignored.
            if (files.size() >= 2) {
                fileAPath = files.at(0);
                fileBPath = files.at(1);
                fileAEdit->setText(fileAPath);
                fileBEdit->setText(fileBPath);
                QSettings().setValue(QStringLiteral("last/fileA"), fileAPath);
                QSettings().setValue(QStringLiteral("last/fileB"), fileBPath);
                appendLog(diffLog, 0, QStringLiteral("A: ") + fileAPath);
                appendLog(diffLog, 0, QStringLiteral("B: ") + fileBPath);
            } else if (setsA) {
                fileAPath = files.at(0);
                fileAEdit->setText(fileAPath);
                QSettings().setValue(QStringLiteral("last/fileA"), fileAPath);
                appendLog(diffLog, 0, QStringLiteral("A: ") + fileAPath);
            } else {
                fileBPath = files.at(0);
                fileBEdit->setText(fileBPath);
                QSettings().setValue(QStringLiteral("last/fileB"), fileBPath);
                appendLog(diffLog, 0, QStringLiteral("B: ") + fileBPath);
            }
            updateCompareButtons();
            event->acceptProposedAction();
            return;
        }
    }

    // From here only the first path counts; a drop of folders on tab 2 also ends up here.
    const QString first = paths.first();
    const QFileInfo info(first);
    if (tabs->currentIndex() == 3 && inspector && info.isFile() && endsWithIgnoringCase(first, ".xom")) {
        inspector->loadFile(first);
        event->acceptProposedAction();
        return;
    }

    if (info.isDir()) {
        toolsInputPath = first;
        toolsInputEdit->setText(first);
        updateToolsInputInfo();
        appendToolsLog(QStringLiteral("Tail"), 0, QStringLiteral("Папка: ") + first);
        QSettings().setValue(QStringLiteral("last/input"), first);
        tabs->setCurrentIndex(1);
        event->acceptProposedAction();
        return;
    }
    const QString suffix = info.suffix();
    const bool isXom = suffix.compare(QLatin1String("xom"), Qt::CaseInsensitive) == 0;
    const bool isXml = suffix.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0;
    if (isXom || isXml) {
        xomInputEdit->setText(first);
        xomOutputEdit->setText(isXom ? defaultXmlOutputPath(first) : defaultXomOutputPath(first));
        updateConversionButtons();
        tabs->setCurrentIndex(0);
        QSettings().setValue(QStringLiteral("last/input"), first);
        event->acceptProposedAction();
    }
}
