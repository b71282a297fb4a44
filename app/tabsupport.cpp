/*
 * Helpers the tabs share: log panes, report folders under the executable, remembered paths that
 * still exist, and opening a folder.
 */
#include "tabsupport.h"

#include "outputpaths.h"
#include "panefollower.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSettings>
#include <QUrl>

QPlainTextEdit *makeLogView()
{
    auto *view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setStyleSheet(QStringLiteral("font-family:'Consolas','Cascadia Mono',monospace; font-size:12px;"));
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->document()->setMaximumBlockCount(100000);
    // The follower is the view's child, so it is deleted with it and needs no other owner.
    new PaneFollower(view);
    return view;
}

QString reportDirBelow(const QString &base, const QString &kind)
{
    return pathInFolder(base, QStringLiteral("reports/") + kind + QLatin1Char('/'));
}

QString reportDirFor(const QString &kind)
{
    const QString dir = reportDirBelow(QCoreApplication::applicationDirPath(), kind);
    // The folder is made on each call, so a report folder deleted while the program runs is made
    // again.
    QDir().mkpath(dir);
    return dir;
}

QString existingPathSetting(const char *key)
{
    const QString path = QSettings().value(QLatin1String(key)).toString();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return path;
}

void openFolderOf(const QString &path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // A file's path opens the folder that holds it; a folder's path opens the folder itself.
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}
