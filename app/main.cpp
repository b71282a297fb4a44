#include "debuglog.h"
#include "mainwindow.h"
#include "outputpaths.h"
#include "qttranslation.h"
#include "temporaryfiles.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    removeTemporariesOnSignals();
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image/app.ico")));
    QApplication::setApplicationName(QStringLiteral("Tovrana"));
    QApplication::setOrganizationName(QStringLiteral("Mirrowen"));
    installQtTranslation(QLocale::system(), &app);

    // Without a writable folder the program simply runs without a debug log.
    openDebugLog(pathInFolder(QCoreApplication::applicationDirPath(), QStringLiteral("debug_log.txt")));
    qInstallMessageHandler(messageHandler);
    MainWindow window;
    window.show();
    const int exitCode = QApplication::exec();
    window.stopJobsForExit();

    // From here on Qt's default handling applies, so nothing written at the end goes into a closed log.
    qInstallMessageHandler(nullptr);
    closeDebugLog();
    // The settings are written and no output write runs any more. What is left would take long to take down (a large
    // comparison's rows, a parse of a large document that cannot stop where it is, the pool's tasks), and none of it
    // has anything to save: the system takes it all back at once.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
