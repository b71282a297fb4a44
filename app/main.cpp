#include "debuglog.h"
#include "mainwindow.h"
#include "outputpaths.h"
#include "qttranslation.h"
#include "temporaryfiles.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>

int main(int argc, char *argv[])
{
    removeTemporariesOnSignals();
    int exitCode = 0;
    {
        QApplication app(argc, argv);
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/image/app.ico")));
        QApplication::setApplicationName(QStringLiteral("Tovrana"));
        QApplication::setOrganizationName(QStringLiteral("Mirrowen"));
        installQtTranslation(QLocale::system(), &app);

        // Without a writable folder the program simply runs without a debug log.
        openDebugLog(pathInFolder(QCoreApplication::applicationDirPath(), QStringLiteral("debug_log.txt")));
        qInstallMessageHandler(messageHandler);
        {
            MainWindow window;
            window.show();
            exitCode = QApplication::exec();

            // From here on Qt's default handling applies, so the window's shutdown never writes
            // into a closed log.
            qInstallMessageHandler(nullptr);
            closeDebugLog();
        }
    }
    return exitCode;
}
