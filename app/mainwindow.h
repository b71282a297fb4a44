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

protected: // QWidget
    void closeEvent(QCloseEvent *event) override;

private:
    void buildUi();
    void restoreSettings();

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
    QWidget *inspector = nullptr;

    QString toolsInputPath;
    QString fileAPath;
    QString fileBPath;
    QString lastTailReportDir;
    QString lastHexReportDir;
    QString lastJsonReportDir;
    QString lastDiffReportDir;

    QThread *diffThread = nullptr;
    QObject *diffWorker = nullptr;
    bool busy = false;
    QThread *xomThread = nullptr;
    QObject *xomWorker = nullptr;
    bool xomBusy = false;
};
