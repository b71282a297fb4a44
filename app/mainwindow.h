#pragma once

// The program's only top-level window: the four tabs, the log panes, the problems dock, the status
// bar, the settings, drag and drop, and the two worker threads that its jobs are sent to.
// Lives on the GUI thread; the workers are reached only by queued invocations by slot name.

#include <QMainWindow>
#include <QString>

class QCheckBox;
class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

class DiffWorker;
class LogPaneFeeder;
class HexDiffView;
class JsonDiffView;
class TextDiffView;
struct JsonDiffResult;
struct TextDiffResult;
class QJsonObject;
class XomInspectorWidget;
class XomXmlWorker;

// Asks the running conversion job to stop at its next cancellation point; a direct, thread-safe call.
void requestWorkerCancel(XomXmlWorker *worker);

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // A new read-only, non-wrapping log pane without parent, limited to 100000 blocks.
    static QPlainTextEdit *makeLogView();
    // applicationDirPath + "/reports/" + kind + "/", created if missing; always ends in "/".
    static QString reportDirFor(const QString &kind);

    void setStatusText(const QString &text);
    void setProgress(int value);
    void clearProblems();
    void onProblemDoubleClicked(QTreeWidgetItem *item);

    // Log panes and problems dock.
    void appendLog(QPlainTextEdit *pane, int level, const QString &text);
    void appendToolsLog(const QString &source, int level, const QString &text);
    void addProblem(const QString &module, int level, const QString &text);
    void updateProblemCounters();

    // Conversion tab.
    void updateConversionButtons();
    void chooseConversionInput();
    void chooseConversionOutput();
    // What the input chooser does with a chosen path: set it and propose the output.
    void setConversionInput(const QString &path);
    void setConversionOutput(const QString &path);
    void startDecode();
    void startEncode();
    void startDecodeAll();
    void startEncodeAll();
    // The folder jobs once a folder is chosen.
    void startDecodeFolder(const QString &folder);
    void startEncodeFolder(const QString &folder);
    void cancelConversion();
    void openConversionOutputFolder();
    void onXomLogLine(const QString &source, int level, const QString &text);
    void onXomFinished(const QString &source, bool success, const QString &summary);

    // Tools tab and the shared machinery of every analysis job.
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
    void onDiffLogLine(const QString &source, int level, const QString &text);
    void onDiffFinished(const QString &source, bool success, const QString &summary);
    void openTailReportFolder();
    void openHexReportFolder();
    void openJsonReportFolder();
    void openDiffReportFolder();

    // Compare tab.
    void updateDiffScopeFields();
    void updateCompareButtons();
    void chooseFileA();
    void chooseFileB();
    // What the A/B choosers do with a chosen path.
    void setFileA(const QString &path);
    void setFileB(const QString &path);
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

    // The conversion worker, for tests that need to hold it at a known step.
    XomXmlWorker *conversionWorker() const { return xomWorker; }

protected: // QWidget
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // The same lines as appendLog and appendToolsLog, shown with the next batch; worker lines come this way.
    void queueLog(QPlainTextEdit *pane, int level, const QString &text);
    void queueToolsLog(const QString &source, int level, const QString &text);

    void buildUi();
    void buildConversionTab(QWidget *page);
    void addPathRow(QVBoxLayout *layout, const QString &label, QLineEdit *edit, QPushButton *button);
    void buildToolsTab(QWidget *page);
    // Logs a report job's banner, folder and mode, then marks the tools busy.
    void beginReportJob(
        const QString &source, const QStringList &banner, const QString &folder, const QString &statusText);
    void buildCompareTab(QWidget *page);
    void restoreSettings();
    void startWorkers();
    void startSingleConversion(bool decode);
    void startFolderConversion(const QString &folder, bool decode);

    // Frame.
    QTabWidget *tabs = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *errorCountLabel = nullptr;
    QLabel *warningCountLabel = nullptr;
    QDockWidget *problemsDock = nullptr;
    QTreeWidget *problemsTree = nullptr;
    QPlainTextEdit *toolsLog = nullptr;
    QPlainTextEdit *diffLog = nullptr;
    QPlainTextEdit *xomLog = nullptr;
    XomInspectorWidget *inspector = nullptr;
    LogPaneFeeder *paneFeeder = nullptr;

    QString toolsInputPath;
    QString fileAPath;
    QString fileBPath;
    QString lastTailReportDir;
    QString lastHexReportDir;
    QString lastJsonReportDir;
    QString lastDiffReportDir;

    QThread *diffThread = nullptr;
    DiffWorker *diffWorker = nullptr;
    bool busy = false;
    QThread *xomThread = nullptr;
    XomXmlWorker *xomWorker = nullptr;
    bool xomBusy = false;

    // Conversion tab.
    QLineEdit *xomInputEdit = nullptr;
    QPushButton *xomInputBrowseButton = nullptr;
    QLineEdit *xomOutputEdit = nullptr;
    QPushButton *xomOutputBrowseButton = nullptr;
    QPushButton *decodeButton = nullptr;
    QPushButton *encodeButton = nullptr;
    QPushButton *openOutputFolderButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *decodeAllButton = nullptr;
    QPushButton *encodeAllButton = nullptr;

    // Tools tab.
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

    // Compare tab.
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
};
