#pragma once

// The program's only top-level window: the frame that holds the four tabs, the status bar, the problems dock, drag
// and drop, and the two worker threads. It connects each tab's job requests to its worker and the workers' answers
// back to the tabs, and keeps the busy state that every analysis job shares. GUI thread.

#include <QMainWindow>
#include <QString>

class CompareTab;
class ConversionTab;
class DiffWorker;
class InspectorTab;
class LogWriter;
class QDockWidget;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;
class ToolsTab;
class XomXmlWorker;

// Asks the running conversion job to stop at its next cancellation point; a direct, thread-safe call.
void requestWorkerCancel(XomXmlWorker *worker);

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    // Stops the workers as stopJobsForExit() does, then waits for their threads in full: a QThread must not be
    // destroyed while it runs.
    ~MainWindow() override;

    // How long a close lets the workers' jobs run on before the process may end without them.
    static constexpr int exitWaitMs = 50;
    // The longest a close waits for output writes in progress to end (each stops at its next write).
    static constexpr int exitWriteWaitMs = 3000;
    // For a process about to end once the window has closed: no output write starts any more and each running one
    // stops at its next write, dropping what it wrote; the conversion is asked to stop and both threads to quit.
    // Waits up to exitWaitMs for the threads, then up to exitWriteWaitMs for the writes in progress. True when both
    // threads ended; otherwise a job still runs that cannot stop where it is (a parse, a comparison), and it writes
    // nothing, so the process may end under it.
    bool stopJobsForExit();

    void setStatusText(const QString &text);
    void setProgress(int value);
    void clearProblems();
    void onProblemDoubleClicked(QTreeWidgetItem *item);

    // A coloured line into any log pane; a warning or error also becomes a problems row.
    void appendLog(QPlainTextEdit *pane, int level, const QString &text);
    void addProblem(const QString &module, int level, const QString &text);
    void updateProblemCounters();

    // The busy state of tools and compare jobs: their start buttons and the conversion's rest while one runs.
    void setBusy(bool on);
    void onDiffLogLine(const QString &source, int level, const QString &text);
    void onDiffFinished(const QString &source, bool success, const QString &summary);

    ConversionTab *conversionTab() const { return conversion; }
    ToolsTab *toolsTab() const { return tools; }
    CompareTab *compareTab() const { return compare; }
    InspectorTab *inspectorTab() const { return inspection; }
    // The conversion worker, for tests that need to hold it at a known step.
    XomXmlWorker *conversionWorker() const { return xomWorker; }

protected: // QWidget
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildUi();
    void startWorkers();
    // After each finished job the progress bar returns to 0 a moment later.
    void resetProgressSoon();

    QTabWidget *tabs = nullptr;
    ConversionTab *conversion = nullptr;
    ToolsTab *tools = nullptr;
    CompareTab *compare = nullptr;
    InspectorTab *inspection = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *errorCountLabel = nullptr;
    QLabel *warningCountLabel = nullptr;
    QDockWidget *problemsDock = nullptr;
    QTreeWidget *problemsTree = nullptr;
    LogWriter *logs = nullptr;

    QThread *diffThread = nullptr;
    DiffWorker *diffWorker = nullptr;
    QThread *xomThread = nullptr;
    XomXmlWorker *xomWorker = nullptr;
};
