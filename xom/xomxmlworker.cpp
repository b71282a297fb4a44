#include "xomxmlworker.h"

#include "exporter.h"
#include "freememory.h"
#include "importer.h"
#include "outputpaths.h"
#include "repeatedwarnings.h"
#include "threadhandoff.h"
#include "xomfile.h"

#include <QDir>
#include <QStringList>

#include <exception>

namespace {

const QString kSource = QStringLiteral("XomXml");

enum Level { Info = 0, Success = 1, Error = 3 };

// Runs the model calls and turns whatever they throw into the job's error text; the model itself throws
// nothing of its own, but the standard library underneath it may (memory, path conversion).
bool runGuarded(const std::function<bool(XomFile &)> &body, XomFile &file, QString &error)
{
    try {
        if (body(file))
            return true;
        const std::string reason = file.lastError();
        error = QString::fromUtf8(reason.data(), qsizetype(reason.size()));
    } catch (const std::exception &e) {
        error = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Unknown exception");
    }
    return false;
}

bool decodeSteps(const std::string &schema, XomFile &file, const std::string &in, const std::string &out,
    const ProgressCallback &progress, const LogCallback &log)
{
    return file.load(in, progress) && exportXml(file, schema, out, progress, log);
}

bool encodeSteps(const std::string &schema, XomFile &file, const std::string &in, const std::string &out,
    const ProgressCallback &progress, const LogCallback &log)
{
    return importXml(file, schema, in, progress, log) && file.save(out, progress, log);
}

} // namespace

XomXmlWorker::XomXmlWorker(QObject *parent)
    : QObject(parent)
{ }

XomXmlWorker::~XomXmlWorker()
{
    // Deleted on its thread once that ends: what the thread that quit it did comes first.
    HANDOFF_ACQUIRE(this);
}

void XomXmlWorker::requestCancel()
{
    stopFlag.store(true);
}

void XomXmlWorker::runDecode(const QString &inXom, const QString &outXml, const QString &schemaPath)
{
    const std::string schema = schemaPath.toUtf8().toStdString();
    runSingle(QStringLiteral("=== XOM → XML ==="), inXom, outXml,
        [&schema](XomFile &file, const std::string &in, const std::string &out, const ProgressCallback &progress,
            const LogCallback &log) { return decodeSteps(schema, file, in, out, progress, log); });
}

void XomXmlWorker::runEncode(const QString &inXml, const QString &outXom, const QString &schemaPath)
{
    const std::string schema = schemaPath.toUtf8().toStdString();
    runSingle(QStringLiteral("=== XML → XOM ==="), inXml, outXom,
        [&schema](XomFile &file, const std::string &in, const std::string &out, const ProgressCallback &progress,
            const LogCallback &log) { return encodeSteps(schema, file, in, out, progress, log); });
}

void XomXmlWorker::runDecodeAll(const QString &folder, const QString &schemaPath)
{
    const std::string schema = schemaPath.toUtf8().toStdString();
    runFolder(folder, QStringLiteral(".xom"), QStringLiteral("В папке нет .xom"), defaultXmlOutputPath,
        QStringLiteral("Расшифровано: %1, ошибок: %2"),
        [&schema](XomFile &file, const std::string &in, const std::string &out, const ProgressCallback &progress,
            const LogCallback &log) { return decodeSteps(schema, file, in, out, progress, log); });
}

void XomXmlWorker::runEncodeAll(const QString &folder, const QString &schemaPath)
{
    const std::string schema = schemaPath.toUtf8().toStdString();
    runFolder(folder, QStringLiteral(".xml"), QStringLiteral("В папке нет .xml"), defaultXomOutputPath,
        QStringLiteral("Зашифровано: %1, ошибок: %2"),
        [&schema](XomFile &file, const std::string &in, const std::string &out, const ProgressCallback &progress,
            const LogCallback &log) { return encodeSteps(schema, file, in, out, progress, log); });
}

void XomXmlWorker::runSingle(const QString &header, const QString &in, const QString &out, const Steps &steps)
{
    stopFlag.store(false);
    emit logLine(kSource, Info, header);
    emit logLine(kSource, Info, QStringLiteral("in:  ") + in);
    emit logLine(kSource, Info, QStringLiteral("out: ") + out);

    // Report first, then answer: a cancel that arrives while a stage is being reported stops that stage.
    const ProgressCallback progressCallback = [this](int pct, const char *stage) {
        emit progress(pct);
        if (stage && *stage)
            emit status(QString::fromUtf8(stage));
        return !stopFlag.load();
    };
    // A file of many unknown objects warns once per object; the window would drown in a million lines.
    RepeatedWarnings warnings;
    const LogCallback logCallback = [this, &warnings](const std::string &line) {
        if (warnings.admit(line))
            emit logLine(kSource, Info, QString::fromUtf8(line.data(), qsizetype(line.size())));
    };

    QString error;
    bool ok = false;
    {
        const std::string inPath = in.toUtf8().toStdString();
        const std::string outPath = out.toUtf8().toStdString();
        XomFile file;
        ok = runGuarded(
            [&](XomFile &model) { return steps(model, inPath, outPath, progressCallback, logCallback); }, file, error);
    }
    // The model is gone; its pages go back before the job is reported done.
    returnFreeMemory();
    for (const std::string &line : warnings.summary())
        emit logLine(kSource, Info, QString::fromUtf8(line.data(), qsizetype(line.size())));

    if (ok)
        emit logLine(kSource, Success, QStringLiteral("OK: ") + out);
    else
        emit logLine(kSource, Error, QStringLiteral("FAIL: ") + error);
    emit finished(kSource, ok, ok ? out : error);
}

void XomXmlWorker::runFolder(const QString &folder, const QString &suffix, const QString &emptyText,
    OutputName outputName, const QString &summaryFormat, const Steps &steps)
{
    stopFlag.store(false);
    const QDir dir(folder);
    // Matched here rather than by a name filter: name filters match through regular expressions, and in the Windows
    // (mingw-w64) build a worker thread that has matched one crashes as it ends, reading Qt's per-thread matching
    // stack after the run-time library has freed it.
    QStringList names = dir.entryList(QDir::Files, QDir::Name);
    names.removeIf([&](const QString &name) { return !name.endsWith(suffix, Qt::CaseInsensitive); });
    if (names.isEmpty()) {
        emit finished(kSource, false, emptyText);
        return;
    }

    const qsizetype n = names.size();
    qsizetype converted = 0;
    qsizetype errors = 0;
    QString lastError;
    for (qsizetype k = 1; k <= n && !stopFlag.load(); ++k) {
        const QString &name = names.at(k - 1);
        // A fresh model per file, so nothing of a failed file leaks into the next one. Whatever is thrown
        // while this file is handled costs this file, not the job.
        XomFile file;
        QString error;
        const bool ok = runGuarded(
            [&](XomFile &model) {
                const QString in = dir.absoluteFilePath(name);
                const QString out = outputName(in);
                emit logLine(kSource, Info, QStringLiteral("[%1/%2] %3").arg(k).arg(n).arg(name));
                emit progress(int(100 * k / n));
                return steps(model, in.toUtf8().toStdString(), out.toUtf8().toStdString(), {}, {});
            },
            file, error);
        if (ok) {
            ++converted;
        } else {
            lastError = error;
            emit logLine(kSource, Error, QStringLiteral("FAIL %1: %2").arg(name, error));
            ++errors;
        }
    }

    returnFreeMemory();
    QString summary = summaryFormat.arg(converted).arg(errors);
    if (!lastError.isEmpty())
        summary += QStringLiteral("\nПоследняя: ") + lastError;
    emit finished(kSource, errors == 0, summary);
}
