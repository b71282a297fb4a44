/*
 * Assembles the main window: four tabs, a status bar with progress and problem counters, and a
 * dock listing the warning and error lines LogWriter reports. Two workers each live on their own
 * QThread. Tab signals reach them as queued jobs, and their log, progress, status and finished
 * signals come back to the window and the tabs. Problems are counted from the dock's rows, and
 * double-clicking one switches tabs by its module. Drops are routed by the current tab and the
 * path's kind. The threads are ended either by stopJobsForExit under shared deadlines or by the
 * destructor.
 */
#include "mainwindow.h"

#include "comparetab.h"
#include "conversiontab.h"
#include "inspectortab.h"
#include "logwriter.h"
#include "toolstab.h"
#include "uihelpers.h"

#include "closing.h"
#include "diffworker.h"
#include "jsondiff.h"
#include "textdiff.h"
#include "threadhandoff.h"
#include "xomxmlworker.h"

#include <QBrush>
#include <QCloseEvent>
#include <QColor>
#include <QDeadlineTimer>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

// Used by the cancel connection, the destructor and stopJobsForExit, so all three stop a
// conversion the same way.
void requestWorkerCancel(XomXmlWorker *worker)
{
    // A direct call on this thread: queued, it would wait behind the job it is meant to stop.
    worker->requestCancel();
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tovrana"));
    resize(1280, 900);
    setAcceptDrops(true);

    // Created before buildUi because each tab takes the writer in its constructor. It is connected
    // first so no problem line goes unlisted.
    logs = new LogWriter(this);
    connect(logs, &LogWriter::problem, this, &MainWindow::addProblem);
    buildUi();

    // Comes after buildUi: the connections need the tabs and the progress bar to exist.
    startWorkers();
    tools->restoreSettings();
    compare->restoreSettings();

    statusLabel->setText(QStringLiteral("Готов к работе"));

    QSettings settings;
    // With nothing saved yet, the size set above stays.
    const QByteArray geometry = settings.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = settings.value(QStringLiteral("window/state")).toByteArray();
    // Version 0 must match the one closeEvent passes to saveState, or the saved state is not
    // restored.
    if (!state.isEmpty())
        restoreState(state, 0);
}

MainWindow::~MainWindow()
{
    // Every job ends by itself (a conversion at its next cancellation point, an analysis job at
    // its end), so after the bounded wait the thread is waited for in full: a QThread must not be
    // destroyed while it runs.
    if (xomThread) {
        // quit only ends the thread's event loop once the running job returns, so the cancel comes
        // first to shorten that wait.
        if (xomWorker)
            requestWorkerCancel(xomWorker);
        HANDOFF_RELEASE(xomWorker);
        xomThread->quit();
        // Three seconds first, then with no limit. Either way the thread has ended before
        // markThreadWaited runs and before the QThread child is destroyed with the window.
        if (!xomThread->wait(3000))
            xomThread->wait();
        markThreadWaited(xomThread);
    }
    // No cancel is sent to the analysis worker, so a running analysis job holds this wait until it
    // ends.
    if (diffThread) {
        HANDOFF_RELEASE(diffWorker);
        diffThread->quit();
        if (!diffThread->wait(3000))
            diffThread->wait();
        markThreadWaited(diffThread);
    }
}

bool MainWindow::stopJobsForExit()
{
    beginClosing();
    if (xomWorker)
        requestWorkerCancel(xomWorker);
    // Both quits go out before any wait, so the two threads wind down at the same time.
    const QList<QThread *> threads { xomThread, diffThread };
    for (QThread *thread : threads)
        if (thread)
            thread->quit();
    // One deadline for both waits: the total wait is bounded by exitWaitMs, not by that amount per
    // thread.
    const QDeadlineTimer deadline(exitWaitMs);
    bool ended = true;
    // wait is called before the &&, so every thread is waited for even after another timed out.
    // ended stays true only if each one finished.
    for (QThread *thread : threads)
        if (thread)
            ended = thread->wait(deadline) && ended;
    // A second bound, polling every 2 ms while output writes are still counted, so they can finish
    // before main ends the process, unless the bound expires first.
    const QDeadlineTimer writes(exitWriteWaitMs);
    while (outputWritesInProgress() > 0 && !writes.hasExpired())
        QThread::msleep(2);
    return ended;
}

void MainWindow::startWorkers()
{
    // Registered so results of these types can travel as arguments of queued signals between the
    // threads.
    qRegisterMetaType<JsonDiffResult>("JsonDiffResult");
    qRegisterMetaType<TextDiffResult>("TextDiffResult");

    // The jobs cross to the workers' threads as queued calls, since each worker lives in its own thread; their
    // answers come back queued the same way, in the order they were sent. Marked for the thread checker first, so
    // that its marks come ahead of the calls.
    diffThread = new QThread(this);
    markThreadEnd(diffThread);
    // Created without a parent, since an object with a parent cannot be moved to another thread.
    diffWorker = new DiffWorker;
    diffWorker->moveToThread(diffThread);
    // deleteLater on the thread's finished signal has the worker deleted when its thread stops,
    // rather than from the GUI thread.
    connect(diffThread, &QThread::finished, diffWorker, &QObject::deleteLater);
    markQueuedSignals(
        tools, diffWorker, &ToolsTab::tailDumpRequested, &ToolsTab::hexDumpRequested, &ToolsTab::jsonExportRequested);
    markQueuedSignals(compare, diffWorker, &CompareTab::hexDiffRequested, &CompareTab::structuralDiffRequested,
        &CompareTab::textDiffRequested);
    markQueuedSignals(diffWorker, this, &DiffWorker::logLine, &DiffWorker::progress, &DiffWorker::status,
        &DiffWorker::finished, &DiffWorker::hexCompareReady, &DiffWorker::jsonCompareReady,
        &DiffWorker::textCompareReady);
    connect(tools, &ToolsTab::tailDumpRequested, diffWorker, &DiffWorker::runDump);
    connect(tools, &ToolsTab::hexDumpRequested, diffWorker, &DiffWorker::runHexDump);
    connect(tools, &ToolsTab::jsonExportRequested, diffWorker, &DiffWorker::runJsonExport);
    connect(compare, &CompareTab::hexDiffRequested, diffWorker, &DiffWorker::runDiff);
    connect(compare, &CompareTab::structuralDiffRequested, diffWorker, &DiffWorker::runStructuralDiff);
    connect(compare, &CompareTab::textDiffRequested, diffWorker, &DiffWorker::runTextDiff);
    connect(diffWorker, &DiffWorker::logLine, this, &MainWindow::onDiffLogLine);
    // Before the window's own handler, so a job's lines are in the panes when its end is shown.
    connect(diffWorker, &DiffWorker::finished, logs, &LogWriter::flushAll);
    // Analysis progress goes straight to the bar; conversion progress passes through setProgress.
    connect(diffWorker, &DiffWorker::progress, progressBar, &QProgressBar::setValue);
    connect(diffWorker, &DiffWorker::status, this, &MainWindow::setStatusText);
    connect(diffWorker, &DiffWorker::finished, this, &MainWindow::onDiffFinished);
    connect(diffWorker, &DiffWorker::hexCompareReady, compare, &CompareTab::onHexCompareReady);
    connect(diffWorker, &DiffWorker::jsonCompareReady, compare, &CompareTab::onJsonCompareReady);
    connect(diffWorker, &DiffWorker::textCompareReady, compare, &CompareTab::onTextCompareReady);
    // Started only after every connection exists, so no job or answer can arrive before its
    // connection.
    diffThread->start();

    xomThread = new QThread(this);
    markThreadEnd(xomThread);
    xomWorker = new XomXmlWorker;
    xomWorker->moveToThread(xomThread);
    connect(xomThread, &QThread::finished, xomWorker, &QObject::deleteLater);
    markQueuedSignals(conversion, xomWorker, &ConversionTab::decodeRequested, &ConversionTab::encodeRequested,
        &ConversionTab::decodeAllRequested, &ConversionTab::encodeAllRequested);
    markQueuedSignals(xomWorker, this, &XomXmlWorker::logLine, &XomXmlWorker::progress, &XomXmlWorker::status,
        &XomXmlWorker::finished);
    connect(conversion, &ConversionTab::decodeRequested, xomWorker, &XomXmlWorker::runDecode);
    connect(conversion, &ConversionTab::encodeRequested, xomWorker, &XomXmlWorker::runEncode);
    connect(conversion, &ConversionTab::decodeAllRequested, xomWorker, &XomXmlWorker::runDecodeAll);
    connect(conversion, &ConversionTab::encodeAllRequested, xomWorker, &XomXmlWorker::runEncodeAll);
    XomXmlWorker *worker = xomWorker;
    // The worker pointer is captured at connect time, and the lambda runs inside the emit on the
    // GUI thread, ahead of any queued job.
    connect(
        conversion, &ConversionTab::cancelRequested, this, [worker] { requestWorkerCancel(worker); },
        Qt::DirectConnection);
    connect(xomWorker, &XomXmlWorker::logLine, conversion, &ConversionTab::onXomLogLine);
    // Connected before onXomFinished for the same reason as the analysis worker's flushAll: the
    // conversion's last lines are in the pane before its end is handled.
    connect(xomWorker, &XomXmlWorker::finished, logs, &LogWriter::flushAll);
    connect(xomWorker, &XomXmlWorker::progress, this, &MainWindow::setProgress);
    connect(xomWorker, &XomXmlWorker::status, this, &MainWindow::setStatusText);
    connect(xomWorker, &XomXmlWorker::finished, conversion, &ConversionTab::onXomFinished);
    // Any finished conversion, successful or not, zeroes the bar after the delay.
    connect(xomWorker, &XomXmlWorker::finished, this, &MainWindow::resetProgressSoon);
    xomThread->start();
}

void MainWindow::buildUi()
{
    auto *central = new QWidget(this);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(8, 8, 8, 8);
    centralLayout->setSpacing(6);

    tabs = new QTabWidget(central);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setDocumentMode(true);
    // Built without a parent; addTab reparents each tab to the tab widget.
    conversion = named(new ConversionTab(logs), "conversionTab");
    tools = named(new ToolsTab(logs), "toolsTab");
    compare = named(new CompareTab(logs), "compareTab");
    inspection = named(new InspectorTab, "inspectorTab");
    // This order fixes the indices onProblemDoubleClicked switches to: 0 conversion, 1 tools, 2
    // compare, 3 inspector.
    tabs->addTab(conversion, QStringLiteral("XOM ↔ XML"));
    tabs->addTab(tools, QStringLiteral("Инструменты XOM"));
    tabs->addTab(compare, QStringLiteral("Сравнение файлов"));
    tabs->addTab(inspection, QStringLiteral("Инспектор XOM"));
    tabs->setCurrentIndex(0);
    centralLayout->addWidget(tabs, 1);
    setCentralWidget(central);

    connect(conversion, &ConversionTab::status, this, &MainWindow::setStatusText);
    connect(tools, &ToolsTab::status, this, &MainWindow::setStatusText);
    connect(compare, &CompareTab::status, this, &MainWindow::setStatusText);
    // Only tools and compare jobs go through setBusy; onDiffFinished releases it. Conversion jobs
    // are not connected to it.
    connect(tools, &ToolsTab::startingJob, this, [this] { setBusy(true); });
    connect(compare, &CompareTab::startingJob, this, [this] { setBusy(true); });

    statusLabel = new QLabel(QStringLiteral("Готов к работе"));
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusBar()->addWidget(statusLabel, 1);
    progressBar = new QProgressBar;
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setMaximumWidth(280);
    progressBar->setTextVisible(true);
    statusBar()->addPermanentWidget(progressBar);
    // Both counters stay hidden until updateProblemCounters finds a row of their kind.
    warningCountLabel = new QLabel(QStringLiteral("Предупр.: 0"));
    warningCountLabel->setObjectName(QStringLiteral("warningCountLabel"));
    warningCountLabel->setStyleSheet(QStringLiteral("color:#b8860b; padding:0 8px;"));
    warningCountLabel->hide();
    statusBar()->addPermanentWidget(warningCountLabel);
    errorCountLabel = new QLabel(QStringLiteral("Ошибок: 0"));
    errorCountLabel->setObjectName(QStringLiteral("errorCountLabel"));
    errorCountLabel->setStyleSheet(QStringLiteral("color:#c00000; font-weight:bold; padding:0 8px;"));
    errorCountLabel->hide();
    statusBar()->addPermanentWidget(errorCountLabel);

    problemsDock = new QDockWidget(QStringLiteral("Проблемы"), this);
    // The object name lets saveState and restoreState recognise the dock; Qt does not restore
    // unnamed dock widgets.
    problemsDock->setObjectName(QStringLiteral("ProblemsDock"));
    problemsDock->setAllowedAreas(Qt::RightDockWidgetArea | Qt::BottomDockWidgetArea);
    auto *dockContent = new QWidget;
    auto *dockLayout = new QVBoxLayout(dockContent);
    dockLayout->setContentsMargins(0, 0, 0, 0);
    dockLayout->setSpacing(0);
    auto *dockButtons = new QHBoxLayout;
    dockButtons->setContentsMargins(6, 4, 6, 4);
    dockButtons->addStretch();
    auto *clearProblemsButton
        = new QPushButton(style()->standardIcon(QStyle::SP_DialogDiscardButton), QStringLiteral("Очистить"));
    clearProblemsButton->setObjectName(QStringLiteral("clearProblemsButton"));
    dockButtons->addWidget(clearProblemsButton);
    dockLayout->addLayout(dockButtons);
    problemsTree = new QTreeWidget;
    problemsTree->setObjectName(QStringLiteral("problemsTree"));
    problemsTree->setRootIsDecorated(false);
    problemsTree->setAlternatingRowColors(true);
    problemsTree->setUniformRowHeights(true);
    problemsTree->setColumnCount(4);
    problemsTree->setHeaderLabels(
        { QStringLiteral("Время"), QStringLiteral("Модуль"), QStringLiteral("Уровень"), QStringLiteral("Сообщение") });
    problemsTree->setColumnWidth(0, 70);
    problemsTree->setColumnWidth(1, 70);
    problemsTree->setColumnWidth(2, 80);
    dockLayout->addWidget(problemsTree, 1);
    problemsDock->setWidget(dockContent);
    addDockWidget(Qt::BottomDockWidgetArea, problemsDock);
    // Hidden until addProblem shows it; clearProblems hides it again.
    problemsDock->hide();

    connect(clearProblemsButton, &QPushButton::clicked, this, &MainWindow::clearProblems);
    connect(problemsTree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item) { onProblemDoubleClicked(item); });
}

void MainWindow::setStatusText(const QString &text)
{
    statusLabel->setText(text);
}

void MainWindow::setProgress(int value)
{
    progressBar->setValue(value);
}

void MainWindow::resetProgressSoon()
{
    // The finished value stays visible for 1.5 s before the bar goes back to 0.
    QTimer::singleShot(1500, this, [this] { progressBar->setValue(0); });
}

void MainWindow::clearProblems()
{
    // Emptying the tree makes both counts zero, so updateProblemCounters hides both labels.
    problemsTree->clear();
    updateProblemCounters();
    problemsDock->hide();
}

void MainWindow::onProblemDoubleClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // Column 1 holds the module. Tail, Hex, Json and Tools go to index 1 and XomXml to index 0.
    // Anything else, such as Diff or the "?" of an unnamed pane, goes to the compare tab at index
    // 2.
    const QString module = item->text(1);
    if (module == QLatin1String("Tail") || module == QLatin1String("Hex") || module == QLatin1String("Json")
        || module == QLatin1String("Tools"))
        tabs->setCurrentIndex(1);
    else if (module == QLatin1String("XomXml"))
        tabs->setCurrentIndex(0);
    else
        tabs->setCurrentIndex(2);
}

void MainWindow::appendLog(QPlainTextEdit *pane, int level, const QString &text)
{
    logs->append(pane, level, text);
}

void MainWindow::addProblem(const QString &module, int level, const QString &text)
{
    // Parented to the tree, so it becomes the last top-level row.
    auto *item = new QTreeWidgetItem(problemsTree);
    item->setText(0, QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    // The numeric level is kept in the item next to the word shown in column 2.
    item->setData(0, Qt::UserRole, level);
    item->setText(1, module);
    // Any level other than 3 reads WARN; LogWriter only reports levels 2 and 3.
    item->setText(2, level == 3 ? QStringLiteral("ERROR") : QStringLiteral("WARN"));
    item->setText(3, text);
    item->setToolTip(3, text);

    // The theme is checked per item, so rows added after a theme change get the new colours while
    // older rows keep theirs.
    const bool light = isLightTheme(problemsTree);
    QColor background;
    QColor levelText;
    if (level == 3) {
        background = light ? QColor(0xfd, 0xe7, 0xe7) : QColor(0x5c, 0x2a, 0x2a);
        levelText = light ? QColor(0xc0, 0x00, 0x00) : QColor(0xff, 0x88, 0x88);
    } else {
        background = light ? QColor(0xff, 0xf7, 0xe0) : QColor(0x5c, 0x4a, 0x1a);
        levelText = light ? QColor(0xb8, 0x86, 0x0b) : QColor(0xff, 0xca, 0x28);
    }
    item->setForeground(2, QBrush(levelText));
    for (int column = 0; column < 4; ++column)
        item->setBackground(column, QBrush(background));

    // Shown again for every new problem, even if the user closed the dock.
    problemsDock->show();
    updateProblemCounters();
}

void MainWindow::updateProblemCounters()
{
    // Recounted from the rows every time rather than kept as running totals, so clearing the tree
    // is enough to reset them. Only the word in column 2 decides: ERROR counts as an error and
    // anything else as a warning. For example, 2 ERROR rows and 3 WARN rows show "Ошибок: 2" and
    // "Предупр.: 3", both visible.
    int errors = 0;
    int warnings = 0;
    for (int row = 0; row < problemsTree->topLevelItemCount(); ++row) {
        if (problemsTree->topLevelItem(row)->text(2) == QLatin1String("ERROR"))
            ++errors;
        else
            ++warnings;
    }
    errorCountLabel->setText(QStringLiteral("Ошибок: %1").arg(errors));
    errorCountLabel->setVisible(errors > 0);
    warningCountLabel->setText(QStringLiteral("Предупр.: %1").arg(warnings));
    warningCountLabel->setVisible(warnings > 0);
}

void MainWindow::setBusy(bool on)
{
    tools->setBusy(on);
    compare->setBusy(on);
    conversion->setAnalysisBusy(on);
    compare->updateCompareButtons();
    if (on)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

void MainWindow::onDiffLogLine(const QString &source, int level, const QString &text)
{
    // Levels outside 1 to 3 become 0, which the log styling shows as plain text.
    if (level != 1 && level != 2 && level != 3)
        level = 0;
    // Lines from the "Diff" source go to the compare tab's log; every other source goes to the
    // tools log.
    if (source == QLatin1String("Diff"))
        compare->queueLog(level, text);
    else
        tools->queueToolsLog(source, level, text);
}

void MainWindow::onDiffFinished(const QString &source, bool success, const QString &summary)
{
    // The busy state ends first, so the buttons are usable again before the result is reported.
    setBusy(false);
    resetProgressSoon();
    compare->updateCompareButtons();
    // A failed or cancelled job gets no report; only the status line names its source.
    if (!success) {
        statusLabel->setText(QStringLiteral("Ошибка/Отменено (") + source + QLatin1Char(')'));
        return;
    }
    if (source == QLatin1String("Diff"))
        compare->reportDone(summary);
    else
        tools->reportDone(source, summary);
    statusLabel->setText(QStringLiteral("Готово (") + source + QLatin1Char(')'));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QSettings settings;
    // Saved on every close, and read back by the constructor with the same keys and state version.
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/state"), saveState(0));
    QMainWindow::closeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Any URL drag is accepted here; dropEvent decides what to do with it and ignores what fits
    // nowhere.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls()) {
        // toLocalFile gives an empty string for non-file URLs, so those are left out.
        const QString path = url.toLocalFile();
        if (!path.isEmpty())
            paths << path;
    }
    if (paths.isEmpty())
        return;

    // On the compare tab every regular file is passed on and folders are skipped. If no file is
    // left, the drop falls through to the rules below.
    if (tabs->currentWidget() == compare) {
        QStringList files;
        for (const QString &path : std::as_const(paths)) {
            if (QFileInfo(path).isFile())
                files << path;
        }
        if (!files.isEmpty()) {
            compare->takeDroppedFiles(files);
            event->acceptProposedAction();
            return;
        }
    }

    // From here on only the first path counts.
    const QString first = paths.first();
    // A rejected path falls through: a folder dropped on the inspector tab goes to the tools tab,
    // and an .xml file goes to conversion.
    if (tabs->currentWidget() == inspection && inspection->openDropped(first)) {
        event->acceptProposedAction();
        return;
    }

    const QFileInfo info(first);
    // A folder becomes the tools input whatever tab is current.
    if (info.isDir()) {
        tools->setToolsInput(first);
        tabs->setCurrentWidget(tools);
        event->acceptProposedAction();
        return;
    }
    const QString suffix = info.suffix();
    // Case-insensitive, so "a.XOM" and "b.Xml" both qualify. The path is also remembered as the
    // last input, and any other suffix leaves the drop unaccepted.
    if (suffix.compare(QLatin1String("xom"), Qt::CaseInsensitive) == 0
        || suffix.compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0) {
        conversion->setConversionInput(first);
        tabs->setCurrentWidget(conversion);
        QSettings().setValue(QStringLiteral("last/input"), first);
        event->acceptProposedAction();
    }
}
