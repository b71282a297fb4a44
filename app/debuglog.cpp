#include "debuglog.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <mutex>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

QFile logFile;
// Constant-initialised, so it exists before any static constructor could log.
std::mutex logMutex;

// Every write lands at the file's end as it is then, not where this run's last one ended: a second run started
// from the same folder empties the file under this one, and a write at the old place would leave a hole of zeros
// before it and then overwrite the other run's lines.
bool openForAppending(QFile &file, const QString &path)
{
#ifdef Q_OS_WIN
    // Qt appends by moving to the end once; a handle that may only append has the system do it at every write.
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), FILE_APPEND_DATA,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Binary for the run-time library: the line ends are Qt's text mode's to write.
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        return false;
    }
    if (file.open(descriptor, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, QFileDevice::AutoCloseHandle))
        return true;
    ::_close(descriptor);
    return false;
#else
    file.setFileName(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
#endif
}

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
    // Each run starts the log empty.
    QFile emptied(path);
    if (!emptied.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    emptied.close();
    if (!openForAppending(logFile, path))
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
