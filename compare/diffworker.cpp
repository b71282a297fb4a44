#include "diffworker.h"

#include "hexdiffreport.h"
#include "hexdiffscan.h"
#include "reportfiles.h"
#include "textdifftext.h"
#include "xomanalysis.h"

#include "closing.h"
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

// Bytes of the input a hex listing reads at a time: 64 Ki lines.
constexpr qint64 listingChunk = 1 << 20;

bool openRegularFile(const QString &path, QFile &file)
{
    // A directory, a FIFO or a device is no input: it would read as empty, block, or never end.
    if (!QFileInfo(path).isFile())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
}

bool readWholeFile(const QString &path, QByteArray &bytes)
{
    QFile file;
    if (!openRegularFile(path, file))
        return false;
    bytes = file.readAll();
    file.close();
    return true;
}

// Reads exactly length bytes, or fails: a file that shrank or an I/O error.
bool readExactly(QFile &file, char *into, qint64 length)
{
    while (length > 0) {
        const qint64 n = file.read(into, length);
        if (n <= 0)
            return false;
        into += n;
        length -= n;
    }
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
    QByteArray bytes; // the whole file, for a job that reads it whole
    QFile file; // open, for a job that reads only what it lists
};

// A combined report written as its sections are made: it replaces the previous one only once every byte is out, so
// a batch that fails on the way leaves the previous one as it was.
class CombinedReportFile
{
public:
    CombinedReportFile() = default;
    ~CombinedReportFile()
    {
        if (admitted)
            endOutputWrite();
    }
    CombinedReportFile(const CombinedReportFile &) = delete;
    CombinedReportFile &operator=(const CombinedReportFile &) = delete;

    // False (with the reason in error()) when the file cannot be opened; the batch then writes nowhere.
    bool open(const QString &path)
    {
        // Counted as a write in progress until the file is put in place or dropped (see writeFileInPieces).
        admitted = admitOutputWrite();
        if (!admitted) {
            failure = QString::fromLatin1(closingReason);
            return false;
        }
        file.setFileName(path);
        // Unbuffered: every failed write shows at once (see writeFile).
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return true;
        failure = file.errorString();
        return false;
    }
    // False once any write has failed or the report was spoilt, so a section being made can stop.
    bool write(const QByteArray &piece)
    {
        if (!file.isOpen() || !failure.isEmpty())
            return false;
        if (isClosing())
            failure = QString::fromLatin1(closingReason);
        else if (!writeAll(file, piece))
            failure = file.errorString();
        return failure.isEmpty();
    }
    // A section that could not be made whole: the report is not kept.
    void spoil(const QString &why)
    {
        if (failure.isEmpty())
            failure = why;
    }
    // Puts the report in place; false, with the reason in error(), when it was not opened, not written whole or
    // spoilt.
    bool finish()
    {
        const bool committed = file.isOpen() && failure.isEmpty() && file.commit();
        if (!committed) {
            if (failure.isEmpty())
                failure = file.errorString();
            file.cancelWriting();
        }
        if (admitted)
            endOutputWrite();
        admitted = false;
        return committed;
    }
    QString error() const { return failure; }

private:
    QSaveFile file;
    QString failure;
    bool admitted = false;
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
    // Whether buildFile takes the file's bytes whole (in.bytes); otherwise in.file is open and it reads only what
    // it needs.
    virtual bool readsWholeFile() const { return true; }
    virtual void beginCombined(const QString &path, const QString &root, int count) = 0;
    // Builds one file's output and hands it to write, in order and in pieces as it is made (in combined mode write
    // adds to the combined output), and tells whether the file succeeded; write is false once the output goes
    // nowhere, and the job may stop making it. When the output cannot be made whole (the file could not be read to
    // the end of what it lists), `broken` says why and nothing of it is kept. `note` is an extra log line.
    virtual bool buildFile(ReportInput &in, bool combined, const PieceWriter &write, QString &note, QString &broken)
        = 0;
    virtual bool addCombined(const QByteArray &piece) = 0;
    // A file's section that could not be made whole: the combined output is not kept.
    virtual void spoilCombined(const QString &why) = 0;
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
        in.readable = readsWholeFile() ? readWholeFile(in.path, in.bytes) : openRegularFile(in.path, in.file);

        QString note;
        QString broken;
        bool succeeded = false;
        if (combined) {
            succeeded = buildFile(
                in, true, [this](const QByteArray &piece) { return addCombined(piece); }, note, broken);
            if (!broken.isEmpty()) {
                spoilCombined(broken);
                succeeded = false;
            }
            if (!note.isEmpty())
                emit worker->logLine(source, levelInfo, note);
            succeeded ? ++ok : ++fail;
        } else {
            QString subfolderError;
            const QString reportPath = reportPathFor(reportDir, in.relPath, splitSuffix, &subfolderError);
            QString error;
            bool built = false;
            const bool written = writeFileInPieces(
                reportPath,
                [&](const PieceWriter &write) {
                    bool writing = true;
                    built = true;
                    succeeded = buildFile(
                        in, false, [&](const QByteArray &piece) { return writing = writing && write(piece); }, note,
                        broken);
                    return writing && broken.isEmpty();
                },
                &error);
            // A report that could not even be opened: the file's own result still counts in the summary.
            if (!built)
                succeeded = buildFile(
                    in, false, [](const QByteArray &) { return false; }, note, broken);
            if (!note.isEmpty())
                emit worker->logLine(source, levelInfo, note);
            if (!written) {
                reportUnwritableIn(subfolderError, reportPath, broken.isEmpty() ? error : broken);
                ++fail;
            } else {
                succeeded ? ++ok : ++fail;
            }
        }
        in.bytes.clear();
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

// Why a listing stopped short: the input could not be read to the end of what it lists.
QString cannotReadText(const ReportInput &in)
{
    return QStringLiteral("cannot read ") + in.path + QStringLiteral(": ") + in.file.errorString();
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
        if (!combinedFile.open(path)) {
            openFailed = true;
            reportUnwritable(path, combinedFile.error());
            return;
        }
        addCombined(
            "XOM tail dump (combined)\nroot: " + root.toUtf8() + "\ncount: " + QByteArray::number(count) + "\n\n");
    }

    bool buildFile(ReportInput &in, bool, const PieceWriter &write, QString &, QString &) override
    {
        QByteArray out;
        const bool succeeded = buildSection(in, out);
        write(out);
        return succeeded;
    }

    bool addCombined(const QByteArray &piece) override { return combinedFile.write(piece); }
    void spoilCombined(const QString &why) override { combinedFile.spoil(why); }

    void finishCombined(const QString &path) override
    {
        // A file that did not open was reported at the start.
        if (!combinedFile.finish() && !openFailed)
            reportUnwritable(path, combinedFile.error());
    }

private:
    bool buildSection(const ReportInput &in, QByteArray &out)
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

    CombinedReportFile combinedFile;
    bool openFailed = false;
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

    bool readsWholeFile() const override { return false; }

    void beginCombined(const QString &path, const QString &root, int n) override
    {
        // A file that does not open is reported after the loop, as one that fails to be written.
        if (combinedFile.open(path))
            combinedFile.write("XOM hex dump (combined)\npart: " + partWord(part) + "\nroot: " + root.toUtf8()
                + "\ncount: " + QByteArray::number(n) + "\n\n");
    }

    // The listing is made and written a chunk at a time from the bytes it lists, which are all that is read.
    bool buildFile(ReportInput &in, bool, const PieceWriter &write, QString &, QString &broken) override
    {
        if (!in.readable) {
            write(cannotReadSection(in));
            return false;
        }
        const quint64 size = quint64(in.file.size());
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
        QByteArray out = "=== " + in.relPath.toUtf8() + " ===\n  fileSize = " + QByteArray::number(size)
            + "\n  part     = " + word + "\n  start    = " + QByteArray::number(start)
            + "\n  length   = " + QByteArray::number(listed) + '\n';
        if (listed == 0) {
            write(out);
            return true;
        }
        if (!in.file.seek(qint64(start))) {
            broken = cannotReadText(in);
            return false;
        }
        QByteArray chunk(qsizetype(qMin<quint64>(listed, listingChunk)), Qt::Uninitialized);
        for (quint64 done = 0; done < listed;) {
            const qint64 n = qint64(qMin<quint64>(listed - done, listingChunk));
            if (!readExactly(in.file, chunk.data(), n)) {
                broken = cannotReadText(in);
                return false;
            }
            appendHexDump(out, chunk.constData(), n, start + done);
            if (!write(out))
                return true; // the output goes nowhere; the file itself was read
            out.truncate(0); // keeps its room for the next chunk
            done += quint64(n);
        }
        return true;
    }

    bool addCombined(const QByteArray &piece) override { return combinedFile.write(piece); }
    void spoilCombined(const QString &why) override { combinedFile.spoil(why); }

    void finishCombined(const QString &path) override
    {
        if (!combinedFile.finish())
            reportUnwritable(path, combinedFile.error());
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
    CombinedReportFile combinedFile;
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

    bool buildFile(ReportInput &in, bool combined, const PieceWriter &write, QString &note, QString &) override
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
            write(QJsonDocument(object).toJson(QJsonDocument::Indented));
        return in.readable;
    }

    // The object was already taken by buildFile; the combined document is made whole at the end.
    bool addCombined(const QByteArray &) override { return true; }
    void spoilCombined(const QString &) override { }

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
