#pragma once

// Runs XOM -> XML and XML -> XOM conversions, for one file or a whole folder, one job at a time on its
// own thread. Jobs arrive as queued slot invocations; results leave only through the four signals.
// requestCancel is the one entry that may be called directly from another thread.

#include "xomcallbacks.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <string>

class XomFile;

class XomXmlWorker : public QObject
{
    Q_OBJECT

public:
    explicit XomXmlWorker(QObject *parent = nullptr);
    ~XomXmlWorker() override;

signals:
    void logLine(const QString &src, int lvl, const QString &text);
    void progress(int pct);
    void status(const QString &text);
    void finished(const QString &src, bool ok, const QString &summary);

public slots:
    void runDecode(const QString &inXom, const QString &outXml, const QString &schemaPath);
    void runEncode(const QString &inXml, const QString &outXom, const QString &schemaPath);
    void runDecodeAll(const QString &folder, const QString &schemaPath);
    void runEncodeAll(const QString &folder, const QString &schemaPath);
    // Safe from any thread; takes effect at the running job's next progress report or next file.
    void requestCancel();

private:
    // The model calls for one file (load and export, or import and save), given UTF-8 paths.
    using Steps = std::function<bool(
        XomFile &, const std::string &in, const std::string &out, const ProgressCallback &, const LogCallback &)>;
    using OutputName = QString (*)(const QString &);

    void runSingle(const QString &header, const QString &in, const QString &out, const Steps &steps);
    void runFolder(const QString &folder, const QString &suffix, const QString &emptyText, OutputName outputName,
        const QString &summaryFormat, const Steps &steps);

    std::atomic<bool> stopFlag { false };
};
