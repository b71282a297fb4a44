#pragma once

// The "Сравнение файлов" tab: the files A and B, the scope of the hex diff, the three comparisons it starts, their
// four result pages and the folder of the last comparison report. It asks for jobs through its signals and knows
// no worker; the window tells it when any analysis job starts or ends. GUI thread.

#include <QString>
#include <QStringList>
#include <QWidget>

class HexDiffView;
class JsonDiffView;
class LogWriter;
class QCheckBox;
class QComboBox;
class QJsonObject;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class TextDiffView;
struct JsonDiffResult;
struct TextDiffResult;

class CompareTab final : public QWidget
{
    Q_OBJECT

public:
    explicit CompareTab(LogWriter *logs, QWidget *parent = nullptr);

    // "last/fileA" and "last/fileB", each while its file exists.
    void restoreSettings();

    // The busy state of every analysis job, tools and compare alike: this tab's start and choose buttons rest.
    void setBusy(bool on);
    void updateDiffScopeFields();
    void updateCompareButtons();
    void chooseFileA();
    void chooseFileB();
    // What the A/B choosers do with a chosen path.
    void setFileA(const QString &path);
    void setFileB(const QString &path);
    // Dropped files: two or more are A and B, one fills A unless only B is missing.
    void takeDroppedFiles(const QStringList &files);
    void startHexDiff();
    void startStructuralDiff();
    void startTextDiff();
    void clearCurrentResultTab();
    void resetFiles();
    void onHexCompareReady(const QString &a, const QString &b, const QByteArray &da, const QByteArray &db,
        qulonglong scanStart, qulonglong scanEnd);
    void onJsonCompareReady(
        const QString &a, const QString &b, const QJsonObject &ja, const QJsonObject &jb, const JsonDiffResult &r);
    void onTextCompareReady(const QString &a, const QString &b, const TextDiffResult &r);
    // A comparison succeeded: its report folder is remembered and told.
    void reportDone(const QString &summary);
    void openDiffReportFolder();

    // A line into the comparison log, shown with the next batch; worker lines come this way.
    void queueLog(int level, const QString &text);

signals:
    void status(const QString &text);
    // A job is about to be asked for: every analysis side must become busy first.
    void startingJob();
    void hexDiffRequested(const QString &a, const QString &b, const QString &reportDir, int scope, quint64 count,
        quint64 offset, quint64 length, int maxBlocks);
    void structuralDiffRequested(const QString &a, const QString &b, const QString &reportDir);
    void textDiffRequested(const QString &a, const QString &b, const QString &reportDir);

private:
    void appendLog(const QString &text);
    void updateOpenDiffFolderButton();
    // The banner and the report folder of a comparison; returns the folder.
    QString logStart(const QString &banner);
    // Every analysis side becomes busy, then the status is shown.
    void beginJob(const QString &statusText);

    LogWriter *logs = nullptr;
    bool busy = false;
    QString fileAPath;
    QString fileBPath;
    QString lastDiffReportDir;

    QPushButton *chooseAButton = nullptr;
    QLineEdit *fileAEdit = nullptr;
    QPushButton *chooseBButton = nullptr;
    QLineEdit *fileBEdit = nullptr;
    QPushButton *clearResultTabButton = nullptr;
    QPushButton *resetFilesButton = nullptr;
    QComboBox *diffScopeCombo = nullptr;
    QLabel *diffCountLabel = nullptr;
    QLineEdit *diffCountEdit = nullptr;
    QLabel *diffOffsetLabel = nullptr;
    QLineEdit *diffOffsetEdit = nullptr;
    QLabel *diffLengthLabel = nullptr;
    QLineEdit *diffLengthEdit = nullptr;
    QComboBox *maxBlocksCombo = nullptr;
    QCheckBox *fullHexViewerCheck = nullptr;
    QPushButton *hexDiffButton = nullptr;
    QPushButton *structDiffButton = nullptr;
    QPushButton *textDiffButton = nullptr;
    QPushButton *openDiffFolderButton = nullptr;
    QTabWidget *resultTabs = nullptr;
    HexDiffView *hexDiffView = nullptr;
    JsonDiffView *jsonDiffView = nullptr;
    TextDiffView *textDiffView = nullptr;
    QWidget *diffLogPage = nullptr;
    QPlainTextEdit *diffLog = nullptr;
};
