#pragma once

// The "Инструменты XOM" tab: the chosen file or folder, the tail dump, hex dump and JSON export it starts, the
// tools log and the folders of their last reports. It asks for jobs through its signals and knows no worker; the
// window tells it when any analysis job starts or ends. GUI thread.

#include <QString>
#include <QStringList>
#include <QWidget>

class LogWriter;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class ToolsTab final : public QWidget
{
    Q_OBJECT

public:
    explicit ToolsTab(LogWriter *logs, QWidget *parent = nullptr);

    // "last/input" while it exists and "reports/combined", restored without writing anything back.
    void restoreSettings();

    // The busy state of every analysis job, tools and compare alike: this tab's start and choose buttons rest.
    void setBusy(bool on);
    void updateHexDumpFields();
    void updateOpenFolderButtons();
    void updateToolsInputInfo();
    void chooseToolsFolder();
    void chooseToolsFile();
    // What the tools choosers do with a chosen path.
    void setToolsInput(const QString &path);
    void startTailDump();
    void startHexDump();
    void startJsonExport();
    // A report job of source "Tail", "Hex" or "Json" succeeded: its folder is remembered and told.
    void reportDone(const QString &source, const QString &summary);
    void openTailReportFolder();
    void openHexReportFolder();
    void openJsonReportFolder();

    // A line into the tools pane after "[source] ".
    void appendToolsLog(const QString &source, int level, const QString &text);
    // The same line, shown with the next batch; worker lines come this way.
    void queueToolsLog(const QString &source, int level, const QString &text);

signals:
    void status(const QString &text);
    // A job is about to be asked for: every analysis side must become busy first.
    void startingJob();
    void tailDumpRequested(const QString &target, const QString &reportDir, bool combined);
    void hexDumpRequested(const QString &target, int part, quint64 count, quint64 offset, quint64 length,
        const QString &reportDir, bool combined);
    void jsonExportRequested(const QString &target, const QString &reportDir, bool combined);

private:
    // Logs a report job's banner, folder and mode, then marks every analysis side busy.
    void beginReportJob(
        const QString &source, const QStringList &banner, const QString &folder, const QString &statusText);

    LogWriter *logs = nullptr;
    bool busy = false;
    QString toolsInputPath;
    QString lastTailReportDir;
    QString lastHexReportDir;
    QString lastJsonReportDir;

    QPushButton *chooseFolderButton = nullptr;
    QPushButton *chooseFileButton = nullptr;
    QLineEdit *toolsInputEdit = nullptr;
    QLabel *toolsInputInfoLabel = nullptr;
    QCheckBox *combinedCheck = nullptr;
    QPushButton *tailDumpButton = nullptr;
    QPushButton *openTailFolderButton = nullptr;
    QComboBox *hexPartCombo = nullptr;
    QLabel *hexCountLabel = nullptr;
    QLineEdit *hexCountEdit = nullptr;
    QLabel *hexOffsetLabel = nullptr;
    QLineEdit *hexOffsetEdit = nullptr;
    QLabel *hexLengthLabel = nullptr;
    QLineEdit *hexLengthEdit = nullptr;
    QPushButton *hexDumpButton = nullptr;
    QPushButton *openHexFolderButton = nullptr;
    QPushButton *jsonExportButton = nullptr;
    QPushButton *openJsonFolderButton = nullptr;
    QPlainTextEdit *toolsLog = nullptr;
};
