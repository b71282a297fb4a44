#include "debuglog.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <mutex>

namespace {

QFile logFile;
// Constant-initialised, so it exists before any static constructor could log.
std::mutex logMutex;

} // namespace

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("DEBUG");
    case QtWarningMsg:
        return QStringLiteral("WARN");
    case QtCriticalMsg:
        return QStringLiteral("CRIT");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    case QtInfoMsg:
        break;
    }
    return QStringLiteral("INFO");
}

bool openDebugLog(const QString &path)
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFile.isOpen())
        logFile.close();
    logFile.setFileName(path);
    if (!logFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream out(&logFile);
    out.setEncoding(QStringConverter::Utf8);
    out << "=== Log started " << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        << " ===\n";
    return true;
}

void closeDebugLog()
{
    std::lock_guard<std::mutex> lock(logMutex);
    logFile.close();
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    std::lock_guard<std::mutex> lock(logMutex);
    if (!logFile.isOpen())
        return;
    QTextStream out(&logFile);
    out.setEncoding(QStringConverter::Utf8);
    out << QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) << " [" << levelWord(type) << "] " << text
        << "\n";
    out.flush();
}
