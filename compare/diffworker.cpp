#include "diffworker.h"

#include "hexdiffreport.h"
#include "hexdiffscan.h"
#include "reportfiles.h"
#include "textdifftext.h"
#include "xomanalysis.h"

#include "freememory.h"
#include "threadhandoff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QSaveFile>

#include <exception>
#include <optional>
#include <utility>

namespace {

constexpr int levelInfo = 0;
constexpr int levelSuccess = 1;
constexpr int levelError = 3;

constexpr int tailListLimit = 4096;
constexpr quint64 wholeDumpLimit = 8388608;

bool readWholeFile(const QString &path, QByteArray &bytes)
{
    // A directory, a FIFO or a device is no input: it would read as empty, block, or never end.
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes = file.readAll();
    file.close();
    return true;
}

// The first steps of every comparison: the report folder, then both inputs; a failure to read finishes the job. A
// folder that cannot be made does not end it: the reason waits in folderError for the report's write.
bool startComparison(DiffWorker *worker, const QString &a, const QString &b, const QString &reportDir, QByteArray &da,
    QByteArray &db, QString &folderError)
{
    const QString source = QStringLiteral("Diff");
    makeFolder(reportDir, &folderError);
    if (!readWholeFile(a, da)) {
        emit worker->logLine(source, levelError, QStringLiteral("Не могу прочитать A"));
        emit worker->finished(source, false, QStringLiteral("read error A"));
        return false;
    }
    if (!readWholeFile(b, db)) {
        emit worker->logLine(source, levelError, QStringLiteral("Не могу прочитать B"));
        emit worker->finished(source, false, QStringLiteral("read error B"));
        return false;
    }
    return true;
}

QString cannotWrite(const QString &path, const QString &error)
{
    return QStringLiteral("Не могу записать: ") + path + QStringLiteral(" (") + error + QStringLiteral(")");
}

QByteArray padRight(QByteArray text, int width)
{
    if (text.size() < width)
        text.append(QByteArray(width - text.size(), ' '));
    return text;
}

// Why a report could not be written: a folder that could not be made is the cause the write itself cannot name.
QString writeFailure(const QString &folderError, const QString &writeError)
{
    return folderError.isEmpty() ? writeError : folderError;
}

// A report that cannot be written costs one error line; the comparison goes on but does not end as a success.
bool writeComparisonReport(DiffWorker *worker, const QString &path,
    const std::function<bool(const PieceWriter &)> &produce, const QString &folderError)
{
    QString error;
    if (writeFileInPieces(path, produce, &error))
        return true;
    emit worker->logLine(QStringLiteral("Diff"), levelError, cannotWrite(path, writeFailure(folderError, error)));
    return false;
}

// name A + "_vs_" + name B + suffix in the report folder.
QString comparisonReportPath(const QString &reportDir, const QString &a, const QString &b, const QString &suffix)
{
    return QDir(reportDir).filePath(sanitizeFileName(QFileInfo(a).completeBaseName()) + QStringLiteral("_vs_")
        + sanitizeFileName(QFileInfo(b).completeBaseName()) + suffix);
}

// Runs one job and turns what the standard library throws (memory for a huge file) into a failed job, so that
// finished still comes exactly once.
template <typename Job> void guarded(DiffWorker *worker, const QString &source, Job job)
{
    QString line;
    QString summary;
    try {
        job();
        return;
    } catch (const std::exception &e) {
        line = QStringLiteral("Exception: ") + QString::fromLocal8Bit(e.what());
        summary = QStringLiteral("Exception");
    } catch (...) {
        line = summary = QStringLiteral("Unknown exception");
    }
    // What the job held is unwound by now: its pages go back before the failure is reported.
    returnFreeMemory();
    emit worker->logLine(source, levelError, line);
    emit worker->finished(source, false, summary);
}

// What one comparison hands back to the frame it shares with the others: its report and the lines that follow
// the report being written.
struct Comparison
{
    QByteArray report;
    // Makes the report in pieces instead, where it would be as large as the inputs.
    std::function<bool(const PieceWriter &)> reportPieces;
    QList<std::pair<int, QString>> lines; // level, text
};

// The frame of every comparison of two files: the report folder and both inputs first, then the comparison's own
// work, then its report under name A + "_vs_" + name B + suffix, its closing lines, progress 100 and finished. A
// comparison that ends early (an input it cannot analyse) finishes the job itself and hands back nothing.
template <typename Compare>
void runComparison(DiffWorker *worker, const QString &a, const QString &b, const QString &reportDir,
    const QString &suffix, Compare compare)
{
    const QString source = QStringLiteral("Diff");
    guarded(worker, source, [&] {
        bool written = false;
        QList<std::pair<int, QString>> lines;
        {
            QByteArray da;
            QByteArray db;
            QString folderError;
            if (!startComparison(worker, a, b, reportDir, da, db, folderError))
                return;
            std::optional<Comparison> done = compare(da, db);
            if (!done)
                return;
            const QByteArray &report = done->report;
            written = writeComparisonReport(
                worker, comparisonReportPath(reportDir, a, b, suffix),
                done->reportPieces ? done->reportPieces : [&report](const PieceWriter &write) { return write(report); },
                folderError);
            lines = std::move(done->lines);
        }
        // Both inputs, the result and the report are gone: their pages go back before the job is reported done.
        returnFreeMemory();
        for (const auto &line : lines)
            emit worker->logLine(source, line.first, line.second);
        emit worker->progress(100);
        emit worker->finished(source, written, reportDir);
    });
}

struct ReportInput
{
    QString path; // as listed
    QString relPath; // relative to the root folder
    bool readable = false;
    QByteArray bytes;
};

// What one report kind adds to the shared batch: its texts, the output of one file and the combined output.
class ReportBatchJob
{
public:
    ReportBatchJob(DiffWorker *worker, QString source, QString splitSuffix, QString combinedName)
        : worker(worker)
        , source(std::move(source))
        , splitSuffix(std::move(splitSuffix))
        , combinedName(std::move(combinedName))
    { }
    virtual ~ReportBatchJob() = default;

    // The summary header up to, not including, "\nroot: ".
    virtual QByteArray summaryTitle(bool combined) const = 0;
    virtual void beginCombined(const QString &path, const QString &root, int count) = 0;
    // Builds one file's output (also kept for the combined output) and tells whether the file succeeded;
    // `note` is an extra log line for the file.
    virtual bool buildFile(const ReportInput &in, bool combined, QByteArray &output, QString &note) = 0;
    virtual void addCombined(const QByteArray &output) = 0;
    virtual void finishCombined(const QString &path) = 0;

    void run(const QString &target, const QString &reportDir, bool combined);

protected:
    static QByteArray modeWord(bool combined) { return combined ? "combined" : "split"; }
    // For a file directly in the report folder: the folder's own failure, when it had one, is the reason.
    void reportUnwritable(const QString &path, const QString &error) { reportUnwritableIn(folderError, path, error); }
    void reportUnwritableIn(const QString &folderFailure, const QString &path, const QString &error)
    {
        emit worker->logLine(source, levelError, cannotWrite(path, writeFailure(folderFailure, error)));
        unwritten = true;
    }

    DiffWorker *worker;
    const QString source;
    const QString splitSuffix;
    const QString combinedName;
    bool unwritten = false; // some report of the batch could not be written
    QString folderError; // why the report folder could not be made, when it could not
};

void ReportBatchJob::run(const QString &target, const QString &reportDir, bool combined)
{
    makeFolder(reportDir, &folderError);
    const QFileInfo targetInfo(target);
    const bool folder = targetInfo.isDir();
    const QStringList files = folder ? listXomFiles(target) : QStringList { target };
    const int n = int(files.size());
    if (n == 0) {
        emit worker->logLine(source, levelError, QStringLiteral("Не найдено .xom."));
        emit worker->finished(source, false, QStringLiteral("Нет файлов"));
        return;
    }
    emit worker->logLine(source, levelInfo,
        QStringLiteral("[+] Найдено файлов: %1 (режим: %2)")
            .arg(n)
            .arg(combined ? QStringLiteral("один файл") : QStringLiteral("раздельно")));
    emit worker->progress(0);

    const QString root = folder ? targetInfo.absoluteFilePath() : targetInfo.absolutePath();
    QByteArray summary
        = summaryTitle(combined) + "\nroot: " + root.toUtf8() + "\ncount: " + QByteArray::number(n) + "\n\n";
    const QDir reportFolder(reportDir);
    const QString combinedPath = reportFolder.filePath(combinedName);
    if (combined)
        beginCombined(combinedPath, root, n);

    const QDir rootDir(root);
    int ok = 0;
    int fail = 0;
    for (int i = 1; i <= n; ++i) {
        ReportInput in;
        in.path = files[i - 1];
        in.relPath = rootDir.relativeFilePath(in.path);
        emit worker->logLine(
            source, levelInfo, QStringLiteral("  [%1/%2] %3").arg(QString::number(i), QString::number(n), in.relPath));
        in.readable = readWholeFile(in.path, in.bytes);

        QByteArray output;
        QString note;
        const bool succeeded = buildFile(in, combined, output, note);
        in.bytes.clear();
        if (!note.isEmpty())
            emit worker->logLine(source, levelInfo, note);

        if (combined) {
            addCombined(output);
            succeeded ? ++ok : ++fail;
        } else {
            QString subfolderError;
            const QString reportPath = reportPathFor(reportDir, in.relPath, splitSuffix, &subfolderError);
            QString error;
            if (!writeFile(reportPath, output, &error)) {
                reportUnwritableIn(subfolderError, reportPath, error);
                ++fail;
            } else {
                succeeded ? ++ok : ++fail;
            }
        }
        summary += (succeeded ? "[OK]   " : "[FAIL] ") + in.relPath.toUtf8() + '\n';
        emit worker->progress(int(qint64(i) * 100 / n));
    }
    if (combined)
        finishCombined(combinedPath);

    summary += "\nOK: " + QByteArray::number(ok) + "  FAIL: " + QByteArray::number(fail) + '\n';
    // Not reported in the log, but a batch without its summary has not succeeded.
    if (!writeFile(reportFolder.filePath(QStringLiteral("_summary.txt")), summary))
        unwritten = true;
    // Every file's bytes and output are gone: their pages go back before the job is reported done.
    returnFreeMemory();
    emit worker->logLine(source, levelInfo,
        QStringLiteral("[+] OK: %1  FAIL: %2  (папка: %3)").arg(QString::number(ok), QString::number(fail), reportDir));
    emit worker->progress(100);
    emit worker->finished(source, fail == 0 && !unwritten, reportDir);
}

QByteArray cannotReadSection(const ReportInput &in)
{
    return "CANNOT READ: " + in.path.toUtf8() + '\n';
}

class TailDumpJob final : public ReportBatchJob
{
public:
    explicit TailDumpJob(DiffWorker *worker)
        : ReportBatchJob(worker, QStringLiteral("Tail"), QStringLiteral("_xom_tail_report.txt"),
            QStringLiteral("_combined_tail_report.txt"))
    { }

    QByteArray summaryTitle(bool combined) const override
    {
        return "XOM tail dump summary\nmode: " + modeWord(combined);
    }

    void beginCombined(const QString &path, const QString &root, int count) override
    {
        combinedFile.setFileName(path);
        // Unbuffered: every failed write shows at once (see writeFile).
        if (!combinedFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            reportUnwritable(path, combinedFile.errorString());
            return;
        }
        addCombined(
            "XOM tail dump (combined)\nroot: " + root.toUtf8() + "\ncount: " + QByteArray::number(count) + "\n\n");
    }

    bool buildFile(const ReportInput &in, bool, QByteArray &out, QString &) override
    {
        if (!in.readable) {
            out = cannotReadSection(in);
            return false;
        }
        const XomAnalysis a = analyseXom(in.bytes);
        out = "=== " + in.relPath.toUtf8() + " ===\n";
        out += "  fileSize        = " + QByteArray::number(a.fileSize) + '\n';
        if (!a.ok) {
            out += "  PARSE FAILED: " + a.error.toUtf8() + "\n\n";
            return false;
        }
        out += "  Version         = 0x" + hexOffsetText(a.version) + '\n';
        out += "  NumTypes        = " + QByteArray::number(a.numTypes) + '\n';
        out += "  maxCount        = " + QByteArray::number(a.maxCount) + '\n';
        out += "  RootCount       = " + QByteArray::number(a.rootCount) + '\n';
        out += "  totalContainers = " + QByteArray::number(a.containers.size()) + '\n';
        out += "  tailOffset      = " + QByteArray::number(a.tailOffset) + " (0x" + hexOffsetText(a.tailOffset) + ")\n";
        out += "  tailLen         = " + QByteArray::number(a.tailSize) + " (0x" + hexOffsetText(a.tailSize) + ")\n";
        out += "  --- types ---\n";
        for (const XomAnalysisType &t : a.types)
            out += "    " + padRight(t.name.toUtf8(), 32) + " size=" + QByteArray::number(t.count) + '\n';
        if (a.tailSize == 0) {
            out += "  tail: EMPTY\n";
        } else {
            const quint64 shown = qMin<quint64>(a.tailSize, tailListLimit);
            out += "  --- tail hex (first " + QByteArray::number(shown) + " bytes) ---\n";
            out += hexDump(in.bytes.constData() + a.tailOffset, qint64(shown), a.tailOffset).toLatin1();
        }
        if (!a.warnings.isEmpty()) {
            out += "  --- warnings ---\n";
            for (const QString &w : a.warnings)
                out += "    ! " + w.toUtf8() + '\n';
        }
        out += '\n';
        return true;
    }

    void addCombined(const QByteArray &output) override
    {
        if (combinedFile.isOpen() && !combinedFailed)
            combinedFailed = !writeAll(combinedFile, output);
    }

    void finishCombined(const QString &path) override
    {
        if (!combinedFile.isOpen())
            return;
        if (combinedFailed || !combinedFile.commit()) {
            reportUnwritable(path, combinedFile.errorString());
            combinedFile.cancelWriting();
        }
    }

private:
    QSaveFile combinedFile;
    bool combinedFailed = false;
};

class HexDumpJob final : public ReportBatchJob
{
public:
    HexDumpJob(DiffWorker *worker, int part, quint64 count, quint64 offset, quint64 length)
        : ReportBatchJob(worker, QStringLiteral("Hex"), QStringLiteral("_xom_hex_report.txt"),
            QStringLiteral("_combined_hex_report.txt"))
        , part(part)
        , count(count)
        , offset(offset)
        , length(length)
    { }

    QByteArray summaryTitle(bool combined) const override
    {
        return "XOM hex dump summary\nmode: " + modeWord(combined) + "\npart: " + partWord(part);
    }

    void beginCombined(const QString &, const QString &root, int n) override
    {
        combinedText = "XOM hex dump (combined)\npart: " + partWord(part) + "\nroot: " + root.toUtf8()
            + "\ncount: " + QByteArray::number(n) + "\n\n";
    }

    bool buildFile(const ReportInput &in, bool, QByteArray &out, QString &) override
    {
        if (!in.readable) {
            out = cannotReadSection(in);
            return false;
        }
        const quint64 size = quint64(in.bytes.size());
        QByteArray word = partWord(part);
        quint64 start = 0;
        quint64 listed = 0;
        switch (part) {
        case 0:
            listed = qMin(size, count);
            break;
        case 1:
            listed = size;
            if (size > wholeDumpLimit) {
                word = partWord(0);
                listed = wholeDumpLimit;
            }
            break;
        case 2:
            listed = qMin(size, count);
            start = size - listed;
            break;
        case 3:
            start = qMin(size, offset);
            listed = qMin(length, size - start);
            break;
        default:
            break;
        }
        out = "=== " + in.relPath.toUtf8() + " ===\n  fileSize = " + QByteArray::number(size) + "\n  part     = " + word
            + "\n  start    = " + QByteArray::number(start) + "\n  length   = " + QByteArray::number(listed) + '\n';
        if (listed > 0)
            out += hexDump(in.bytes.constData() + start, qint64(listed), start).toLatin1();
        return true;
    }

    void addCombined(const QByteArray &output) override { combinedText += output; }

    void finishCombined(const QString &path) override
    {
        QString error;
        if (!writeFile(path, combinedText, &error))
            reportUnwritable(path, error);
        combinedText.clear();
    }

private:
    static QByteArray partWord(int part)
    {
        switch (part) {
        case 0:
            return "begin";
        case 1:
            return "whole";
        case 2:
            return "end";
        case 3:
            return "range";
        default:
            return "?";
        }
    }

    const int part;
    const quint64 count;
    const quint64 offset;
    const quint64 length;
    QByteArray combinedText;
};

class JsonExportJob final : public ReportBatchJob
{
public:
    explicit JsonExportJob(DiffWorker *worker)
        : ReportBatchJob(worker, QStringLiteral("Json"), QStringLiteral("_xom_json_report.json"),
            QStringLiteral("_combined_json_report.json"))
    { }

    QByteArray summaryTitle(bool combined) const override
    {
        return "XOM json export summary\nmode: " + modeWord(combined);
    }

    void beginCombined(const QString &, const QString &, int n) override { fileCount = n; }

    bool buildFile(const ReportInput &in, bool combined, QByteArray &out, QString &note) override
    {
        QJsonObject object;
        if (in.readable) {
            const XomAnalysis a = analyseXom(in.bytes);
            object = analysisToJson(in.relPath, in.bytes, a);
            note = analysisMarkdown(in.path, a);
        } else {
            object.insert(QStringLiteral("file"), in.relPath);
            object.insert(QStringLiteral("error"), QStringLiteral("cannot read"));
        }
        if (combined)
            files.append(object);
        else
            out = QJsonDocument(object).toJson(QJsonDocument::Indented);
        return in.readable;
    }

    // The object was already taken by buildFile.
    void addCombined(const QByteArray &) override { }

    void finishCombined(const QString &path) override
    {
        QJsonObject document;
        document.insert(QStringLiteral("generator"), QStringLiteral("Kaspelt"));
        document.insert(QStringLiteral("mode"), QStringLiteral("combined"));
        document.insert(QStringLiteral("count"), fileCount);
        document.insert(QStringLiteral("files"), files);
        files = QJsonArray();
        QString error;
        if (!writeFile(path, QJsonDocument(document).toJson(QJsonDocument::Indented), &error))
            reportUnwritable(path, error);
    }

private:
    int fileCount = 0;
    QJsonArray files;
};

} // namespace

DiffWorker::DiffWorker(QObject *parent)
    : QObject(parent)
{ }

DiffWorker::~DiffWorker()
{
    // Deleted on its thread once that ends: what the thread that quit it did comes first.
    HANDOFF_ACQUIRE(this);
}

void DiffWorker::runDump(const QString &target, const QString &reportDir, bool combined)
{
    guarded(this, QStringLiteral("Tail"), [&] { TailDumpJob(this).run(target, reportDir, combined); });
}

void DiffWorker::runHexDump(const QString &target, int part, qulonglong count, qulonglong offset, qulonglong length,
    const QString &reportDir, bool combined)
{
    guarded(this, QStringLiteral("Hex"),
        [&] { HexDumpJob(this, part, count, offset, length).run(target, reportDir, combined); });
}

void DiffWorker::runJsonExport(const QString &target, const QString &reportDir, bool combined)
{
    guarded(this, QStringLiteral("Json"), [&] { JsonExportJob(this).run(target, reportDir, combined); });
}

void DiffWorker::runDiff(const QString &a, const QString &b, const QString &reportDir, int scope, qulonglong count,
    qulonglong offset, qulonglong length, int maxBlocks)
{
    runComparison(this, a, b, reportDir, QStringLiteral("_diff_report.txt"), [&](QByteArray &da, QByteArray &db) {
        emit progress(5);

        const quint64 sizeA = quint64(da.size());
        const quint64 sizeB = quint64(db.size());
        const quint64 common = qMin(sizeA, sizeB);
        quint64 scanStart = 0;
        quint64 scanEnd = common;
        switch (scope) {
        case 1:
            scanEnd = qMin(common, quint64(count));
            break;
        case 2:
            scanStart = count < common ? common - count : 0;
            break;
        case 3:
            scanStart = qMin(common, quint64(offset));
            // Saturated: a length running past 2^64 means "to the end", not a wrapped small range.
            scanEnd = qMin(common, length > ~quint64(offset) ? ~quint64(0) : quint64(offset + length));
            break;
        default:
            break;
        }
        scanEnd = qMax(scanEnd, scanStart);
        emit hexCompareReady(a, b, da, db, scanStart, scanEnd);

        const HexDiffScan scan = scanHexDiff(da.constData(), db.constData(), scanStart, scanEnd, maxBlocks,
            [this](int percent) { emit progress(percent); });
        Comparison done;
        done.report = hexDiffReport(a, b, da, db, scope, scanStart, scanEnd, scan);
        done.lines.append({ levelInfo,
            QStringLiteral("[+] sizeA=%1 sizeB=%2 diffBytes=%3 blocks=%4")
                .arg(sizeA)
                .arg(sizeB)
                .arg(scan.diffBytes)
                .arg(scan.blocks.size()) });
        if (scan.diffBytes == 0 && da.size() == db.size())
            done.lines.append({ levelSuccess, QStringLiteral("Файлы побайтно идентичны.") });
        return std::optional<Comparison>(std::move(done));
    });
}

void DiffWorker::runStructuralDiff(const QString &a, const QString &b, const QString &reportDir)
{
    runComparison(this, a, b, reportDir, QStringLiteral("_structdiff_report.md"), [&](QByteArray &da, QByteArray &db) {
        const QString source = QStringLiteral("Diff");
        emit progress(15);
        const XomAnalysis analysisA = analyseXom(da);
        const XomAnalysis analysisB = analyseXom(db);
        if (!analysisA.ok || !analysisB.ok) {
            const bool failedA = !analysisA.ok;
            emit logLine(source, levelError,
                (failedA ? QStringLiteral("A не распарсен: ") : QStringLiteral("B не распарсен: "))
                    + (failedA ? analysisA.error : analysisB.error));
            emit finished(source, false, failedA ? QStringLiteral("parse A") : QStringLiteral("parse B"));
            return std::optional<Comparison>();
        }
        emit progress(45);
        const QJsonObject ja = analysisToJson(a, da, analysisA);
        const QJsonObject jb = analysisToJson(b, db, analysisB);
        emit progress(70);
        const JsonDiffResult result = computeJsonDiff(ja, jb);
        emit progress(85);
        emit jsonCompareReady(a, b, ja, jb, result);

        Comparison done;
        done.report = buildStructuralDiffMarkdown(result, a, b).toUtf8();
        done.lines.append({ levelInfo, QStringLiteral("[+] sizeA=%1 sizeB=%2").arg(da.size()).arg(db.size()) });
        done.lines.append({ levelInfo,
            QStringLiteral("[+] typesA=%1 typesB=%2 containersA=%3 containersB=%4")
                .arg(analysisA.types.size())
                .arg(analysisB.types.size())
                .arg(analysisA.containers.size())
                .arg(analysisB.containers.size()) });
        done.lines.append({ levelInfo,
            QStringLiteral("[+] Изменений: added=%1 removed=%2 changed=%3")
                .arg(result.added)
                .arg(result.removed)
                .arg(result.changed) });
        return std::optional<Comparison>(std::move(done));
    });
}

void DiffWorker::runTextDiff(const QString &a, const QString &b, const QString &reportDir)
{
    runComparison(this, a, b, reportDir, QStringLiteral("_textdiff_report.diff"), [&](QByteArray &da, QByteArray &db) {
        emit progress(20);
        // Each file's bytes are its text: they are kept once, as the lines the result and its report read, and
        // only the lines a view shows or a changed row's spans need are ever decoded.
        auto textA = TextDiffText::fromFileBytes(std::exchange(da, QByteArray()));
        auto textB = TextDiffText::fromFileBytes(std::exchange(db, QByteArray()));
        emit progress(40);
        const TextDiffResult result = computeTextDiff(std::move(textA), std::move(textB));
        emit progress(85);
        emit textCompareReady(a, b, result);

        Comparison done;
        // Written as it is made: whole, the report would be another copy of both files.
        done.reportPieces
            = [result, a, b](const PieceWriter &write) { return writeUnifiedDiffUtf8(result, a, b, write); };
        done.lines.append({ levelInfo,
            QStringLiteral("[+] added=%1 removed=%2 changed=%3 equal=%4")
                .arg(result.added)
                .arg(result.removed)
                .arg(result.changed)
                .arg(result.equal) });
        if (result.identical)
            done.lines.append({ levelSuccess, QStringLiteral("Текстово идентичны.") });
        return std::optional<Comparison>(std::move(done));
    });
}
