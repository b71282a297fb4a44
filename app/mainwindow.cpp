#include "mainwindow.h"

#include "diffworker.h"
#include "jsondiff.h"
#include "logpanefeeder.h"
#include "panefollower.h"
#include "textdiff.h"
#include "xominspectorwidget.h"
#include "xomxmlworker.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A settings path that is remembered only while it still exists.
QString existingPathSetting(const char *key)
{
    const QString path = QSettings().value(QLatin1String(key)).toString();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return path;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tovrana"));
    resize(1280, 900);
    setAcceptDrops(true);

    paneFeeder = new LogPaneFeeder(this);
    buildUi();

    updateHexDumpFields();
    updateDiffScopeFields();
    updateOpenFolderButtons();
    updateConversionButtons();

    startWorkers();
    restoreSettings();

    updateToolsInputInfo();
    updateCompareButtons();

    statusLabel->setText(QStringLiteral("Готов к работе"));

    QSettings settings;
    const QByteArray geometry = settings.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray state = settings.value(QStringLiteral("window/state")).toByteArray();
    if (!state.isEmpty())
        restoreState(state, 0);
}

MainWindow::~MainWindow()
{
    // Every job ends by itself (a conversion at its next cancellation point, an analysis job at
    // its end), so after the bounded wait the thread is waited for in full: a QThread must not be
    // destroyed while it runs.
    if (xomThread) {
        if (xomWorker)
            requestWorkerCancel(xomWorker);
        xomThread->quit();
        if (!xomThread->wait(3000))
            xomThread->wait();
    }
    if (diffThread) {
        diffThread->quit();
        if (!diffThread->wait(3000))
            diffThread->wait();
    }
}

void MainWindow::startWorkers()
{
    qRegisterMetaType<JsonDiffResult>("JsonDiffResult");
    qRegisterMetaType<TextDiffResult>("TextDiffResult");

    diffThread = new QThread(this);
    diffWorker = new DiffWorker;
    diffWorker->moveToThread(diffThread);
    connect(diffThread, &QThread::finished, diffWorker, &QObject::deleteLater);
    connect(diffWorker, &DiffWorker::logLine, this, &MainWindow::onDiffLogLine);
    // Before the window's own handler, so a job's lines are in the panes when its end is shown.
    connect(diffWorker, &DiffWorker::finished, paneFeeder, &LogPaneFeeder::flushAll);
    connect(diffWorker, &DiffWorker::progress, progressBar, &QProgressBar::setValue);
    connect(diffWorker, &DiffWorker::status, this, &MainWindow::setStatusText);
    connect(diffWorker, &DiffWorker::finished, this, &MainWindow::onDiffFinished);
    connect(diffWorker, &DiffWorker::hexCompareReady, this, &MainWindow::onHexCompareReady);
    connect(diffWorker, &DiffWorker::jsonCompareReady, this, &MainWindow::onJsonCompareReady);
    connect(diffWorker, &DiffWorker::textCompareReady, this, &MainWindow::onTextCompareReady);
    diffThread->start();

    xomThread = new QThread(this);
    xomWorker = new XomXmlWorker;
    xomWorker->moveToThread(xomThread);
    connect(xomThread, &QThread::finished, xomWorker, &QObject::deleteLater);
    connect(xomWorker, &XomXmlWorker::logLine, this, &MainWindow::onXomLogLine);
    connect(xomWorker, &XomXmlWorker::finished, paneFeeder, &LogPaneFeeder::flushAll);
    connect(xomWorker, &XomXmlWorker::progress, this, &MainWindow::setProgress);
    connect(xomWorker, &XomXmlWorker::status, this, &MainWindow::setStatusText);
    connect(xomWorker, &XomXmlWorker::finished, this, &MainWindow::onXomFinished);
    xomThread->start();
}

void MainWindow::restoreSettings()
{
    toolsInputPath = existingPathSetting("last/input");
    if (toolsInputEdit)
        toolsInputEdit->setText(toolsInputPath);
    fileAPath = existingPathSetting("last/fileA");
    if (fileAEdit)
        fileAEdit->setText(fileAPath);
    fileBPath = existingPathSetting("last/fileB");
    if (fileBEdit)
        fileBEdit->setText(fileBPath);
    if (combinedCheck) {
        const bool wasBlocked = combinedCheck->blockSignals(true);
        combinedCheck->setChecked(QSettings().value(QStringLiteral("reports/combined"), false).toBool());
        combinedCheck->blockSignals(wasBlocked);
    }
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
    auto *conversionPage = new QWidget;
    auto *toolsPage = new QWidget;
    auto *comparePage = new QWidget;
    auto *inspectorPage = new QWidget;
    tabs->addTab(conversionPage, QStringLiteral("XOM ↔ XML"));
    tabs->addTab(toolsPage, QStringLiteral("Инструменты XOM"));
    tabs->addTab(comparePage, QStringLiteral("Сравнение файлов"));
    tabs->addTab(inspectorPage, QStringLiteral("Инспектор XOM"));
    buildConversionTab(conversionPage);
    buildToolsTab(toolsPage);
    buildCompareTab(comparePage);
    auto *inspectorLayout = new QVBoxLayout(inspectorPage);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);
    inspectorLayout->setSpacing(0);
    inspector = new XomInspectorWidget;
    inspector->setObjectName(QStringLiteral("inspector"));
    inspector->schemaPath = QStringLiteral(":/XOMSCHM.dat");
    inspectorLayout->addWidget(inspector, 1);
    tabs->setCurrentIndex(0);
    centralLayout->addWidget(tabs, 1);
    setCentralWidget(central);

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
    problemsDock->hide();

    connect(clearProblemsButton, &QPushButton::clicked, this, &MainWindow::clearProblems);
    connect(problemsTree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem *item) { onProblemDoubleClicked(item); });
}

QPlainTextEdit *MainWindow::makeLogView()
{
    auto *view = new QPlainTextEdit;
    view->setReadOnly(true);
    view->setStyleSheet(QStringLiteral("font-family:'Consolas','Cascadia Mono',monospace; font-size:12px;"));
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->document()->setMaximumBlockCount(100000);
    new PaneFollower(view);
    return view;
}

QString MainWindow::reportDirFor(const QString &kind)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/reports/") + kind + QLatin1Char('/');
    QDir().mkpath(dir);
    return dir;
}

void MainWindow::setStatusText(const QString &text)
{
    statusLabel->setText(text);
}

void MainWindow::setProgress(int value)
{
    progressBar->setValue(value);
}

void MainWindow::clearProblems()
{
    problemsTree->clear();
    updateProblemCounters();
    problemsDock->hide();
}

void MainWindow::onProblemDoubleClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QString module = item->text(1);
    if (module == QLatin1String("Tail") || module == QLatin1String("Hex") || module == QLatin1String("Json")
        || module == QLatin1String("Tools"))
        tabs->setCurrentIndex(1);
    else if (module == QLatin1String("XomXml"))
        tabs->setCurrentIndex(0);
    else
        tabs->setCurrentIndex(2);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    QSettings settings;
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/state"), saveState(0));
    QMainWindow::closeEvent(event);
}
