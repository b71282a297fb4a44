/*
 * Builds and runs the conversion page, which turns one .xom file into .xml or back, or converts
 * every file in a chosen folder. The start methods check the xomBusy flag and the inputs, set
 * xomBusy, disable the four start buttons, enable Cancel, then queue the job to xomWorker on its
 * thread together with the schema resource path. Cancel reaches the worker directly rather than
 * through the queue. onXomFinished clears xomBusy, re-enables the buttons and writes the job's
 * summary into xomLog. updateConversionButtons works out decode and encode from the input suffix
 * and xomBusy.
 */
#include "mainwindow.h"

#include "uihelpers.h"

#include "outputpaths.h"
#include "xomxmlworker.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A Qt resource path sent with every conversion request, single or batch.
const QString schemaPath = QStringLiteral(":/XOMSCHM.dat");

// Gives a button its object name and a 32-pixel minimum height. Unlike the compare page's buttons
// it has no icon unless the caller adds one.
QPushButton *makeStartButton(const QString &text, const char *name)
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    button->setMinimumHeight(32);
    return button;
}

} // namespace

// The worker must not be null; cancelConversion checks this before calling.
void requestWorkerCancel(XomXmlWorker *worker)
{
    // A direct call on this thread: queued, it would wait behind the job it is meant to stop.
    worker->requestCancel();
}

// Stacks the single-file group and the batch group at stretch 0 and the log group at stretch 1.
// The final updateConversionButtons call disables decode and encode while the input is empty.
void MainWindow::buildConversionTab(QWidget *page)
{
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(6, 6, 6, 6);
    pageLayout->setSpacing(6);

    auto *singleGroup = new QGroupBox(QStringLiteral("Одиночная операция"));
    auto *singleLayout = new QVBoxLayout(singleGroup);
    xomInputEdit = new QLineEdit;
    xomInputEdit->setObjectName(QStringLiteral("xomInputEdit"));
    xomInputBrowseButton = new QPushButton(QStringLiteral("..."));
    xomInputBrowseButton->setObjectName(QStringLiteral("xomInputBrowseButton"));
    addPathRow(singleLayout, QStringLiteral("Вход:"), xomInputEdit, xomInputBrowseButton);
    xomOutputEdit = new QLineEdit;
    xomOutputEdit->setObjectName(QStringLiteral("xomOutputEdit"));
    xomOutputBrowseButton = new QPushButton(QStringLiteral("..."));
    xomOutputBrowseButton->setObjectName(QStringLiteral("xomOutputBrowseButton"));
    addPathRow(singleLayout, QStringLiteral("Выход:"), xomOutputEdit, xomOutputBrowseButton);

    decodeButton = makeStartButton(QStringLiteral("Расшифровать (XOM→XML)"), "decodeButton");
    encodeButton = makeStartButton(QStringLiteral("Зашифровать (XML→XOM)"), "encodeButton");
    openOutputFolderButton = makeStartButton(QStringLiteral("Открыть папку"), "openOutputFolderButton");
    openOutputFolderButton->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    // Enabled by updateConversionButtons once an output path is filled in.
    openOutputFolderButton->setEnabled(false);
    cancelButton = makeStartButton(QStringLiteral("Отмена"), "cancelButton");
    // Enabled only while a conversion runs, from start to onXomFinished.
    cancelButton->setEnabled(false);
    auto *singleButtons = new QHBoxLayout;
    singleButtons->addWidget(decodeButton, 1);
    singleButtons->addWidget(encodeButton, 1);
    singleButtons->addWidget(openOutputFolderButton);
    singleButtons->addWidget(cancelButton);
    singleLayout->addLayout(singleButtons);
    pageLayout->addWidget(singleGroup, 0);

    auto *batchGroup = new QGroupBox(QStringLiteral("Пакетная операция (по папке)"));
    auto *batchLayout = new QVBoxLayout(batchGroup);
    decodeAllButton = makeStartButton(QStringLiteral("Расшифровать ВСЕ (.xom → .xml)"), "decodeAllButton");
    encodeAllButton = makeStartButton(QStringLiteral("Зашифровать ВСЕ (.xml → _modified.xom)"), "encodeAllButton");
    auto *batchButtons = new QHBoxLayout;
    batchButtons->addWidget(decodeAllButton, 1);
    batchButtons->addWidget(encodeAllButton, 1);
    batchLayout->addLayout(batchButtons);
    pageLayout->addWidget(batchGroup, 0);

    auto *logGroup = new QGroupBox(QStringLiteral("Журнал XOM ↔ XML"));
    auto *logLayout = new QVBoxLayout(logGroup);
    xomLog = makeLogView();
    xomLog->setObjectName(QStringLiteral("xomLog"));
    xomLog->setMinimumHeight(160);
    logLayout->addWidget(xomLog);
    auto *clearRow = new QHBoxLayout;
    clearRow->addStretch();
    auto *clearLogButton
        = new QPushButton(style()->standardIcon(QStyle::SP_DialogDiscardButton), QStringLiteral("Очистить журнал"));
    clearLogButton->setObjectName(QStringLiteral("clearXomLogButton"));
    clearRow->addWidget(clearLogButton);
    logLayout->addLayout(clearRow);
    pageLayout->addWidget(logGroup, 1);

    connect(xomInputBrowseButton, &QPushButton::clicked, this, &MainWindow::chooseConversionInput);
    connect(xomOutputBrowseButton, &QPushButton::clicked, this, &MainWindow::chooseConversionOutput);
    connect(decodeButton, &QPushButton::clicked, this, &MainWindow::startDecode);
    connect(encodeButton, &QPushButton::clicked, this, &MainWindow::startEncode);
    connect(decodeAllButton, &QPushButton::clicked, this, &MainWindow::startDecodeAll);
    connect(encodeAllButton, &QPushButton::clicked, this, &MainWindow::startEncodeAll);
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::cancelConversion);
    connect(openOutputFolderButton, &QPushButton::clicked, this, &MainWindow::openConversionOutputFolder);
    // Clears the log directly, with no status text and no button update, unlike the compare page's
    // log.
    connect(clearLogButton, &QPushButton::clicked, xomLog, &QPlainTextEdit::clear);

    updateConversionButtons();
}

// Makes the edit read-only, so a path gets in only through the browse dialogs or
// setConversionInput and setConversionOutput.
void MainWindow::addPathRow(QVBoxLayout *layout, const QString &label, QLineEdit *edit, QPushButton *button)
{
    edit->setReadOnly(true);
    button->setFixedWidth(36);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(edit, 1);
    row->addWidget(button);
    layout->addLayout(row);
}

// Decode needs a .xom input and encode a .xml input (letter case ignored), and neither is allowed
// while xomBusy is set. Example: "a.XOM" enables only decode. The batch buttons are set by the
// start and finish code, not here.
void MainWindow::updateConversionButtons()
{
    if (!xomInputEdit)
        return;
    const QString input = xomInputEdit->text();
    decodeButton->setEnabled(!xomBusy && endsWithIgnoringCase(input, ".xom"));
    encodeButton->setEnabled(!xomBusy && endsWithIgnoringCase(input, ".xml"));
    openOutputFolderButton->setEnabled(!xomOutputEdit->text().isEmpty());
}

void MainWindow::chooseConversionInput()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Выберите .xom или .xml"), QString(),
        QStringLiteral("XOM/XML (*.xom *.xml);;XOM (*.xom);;XML "
                       "(*.xml);;Все (*.*)"));
    if (!path.isEmpty())
        setConversionInput(path);
}

// Replaces the output each time with a path derived from the new input, which overwrites any
// output chosen earlier. Only a .xom input gets the XML path; every other suffix gets the XOM
// path.
void MainWindow::setConversionInput(const QString &path)
{
    xomInputEdit->setText(path);
    xomOutputEdit->setText(
        endsWithIgnoringCase(path, ".xom") ? defaultXmlOutputPath(path) : defaultXomOutputPath(path));
    updateConversionButtons();
}

void MainWindow::chooseConversionOutput()
{
    // The save filter follows the input's suffix, and the dialog opens at the current output path.
    const QString filter = endsWithIgnoringCase(xomInputEdit->text(), ".xom") ? QStringLiteral("XML (*.xml)")
                                                                              : QStringLiteral("XOM (*.xom)");
    const QString path
        = QFileDialog::getSaveFileName(this, QStringLiteral("Куда сохранить"), xomOutputEdit->text(), filter);
    if (!path.isEmpty())
        setConversionOutput(path);
}

void MainWindow::setConversionOutput(const QString &path)
{
    xomOutputEdit->setText(path);
    updateConversionButtons();
}

void MainWindow::startDecode()
{
    startSingleConversion(true);
}

void MainWindow::startEncode()
{
    startSingleConversion(false);
}

// Checks in order: a job already running, an empty input or output, then an input suffix that
// doesn't fit the direction. Each refusal except the first shows a warning.
void MainWindow::startSingleConversion(bool decode)
{
    if (xomBusy)
        return;
    const QString title = decode ? QStringLiteral("XOM→XML") : QStringLiteral("XML→XOM");
    const QString input = xomInputEdit->text();
    const QString output = xomOutputEdit->text();
    if (input.isEmpty() || output.isEmpty()) {
        QMessageBox::warning(this, title, QStringLiteral("Укажите входной и выходной файл."));
        return;
    }
    if (!endsWithIgnoringCase(input, decode ? ".xom" : ".xml")) {
        QMessageBox::warning(
            this, title, decode ? QStringLiteral("Вход должен быть .xom") : QStringLiteral("Вход должен быть .xml"));
        return;
    }
    // The busy state is set before the call is queued, so repeated clicks are refused by the guard
    // while the job waits.
    xomBusy = true;
    decodeButton->setEnabled(false);
    encodeButton->setEnabled(false);
    decodeAllButton->setEnabled(false);
    encodeAllButton->setEnabled(false);
    cancelButton->setEnabled(true);
    statusLabel->setText(decode ? QStringLiteral("XOM→XML: обработка...") : QStringLiteral("XML→XOM: обработка..."));
    // The direction picks the worker method by name, and both methods take input, output and
    // schema path in that order.
    QMetaObject::invokeMethod(xomWorker, decode ? "runDecode" : "runEncode", Qt::QueuedConnection,
        Q_ARG(QString, input), Q_ARG(QString, output), Q_ARG(QString, schemaPath));
}

void MainWindow::startDecodeAll()
{
    if (xomBusy)
        return;
    // A cancelled dialog gives an empty folder, and nothing starts.
    const QString folder
        = QFileDialog::getExistingDirectory(this, QStringLiteral("Папка с .xom"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        startDecodeFolder(folder);
}

void MainWindow::startEncodeAll()
{
    if (xomBusy)
        return;
    const QString folder
        = QFileDialog::getExistingDirectory(this, QStringLiteral("Папка с .xml"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        startEncodeFolder(folder);
}

void MainWindow::startDecodeFolder(const QString &folder)
{
    startFolderConversion(folder, true);
}

void MainWindow::startEncodeFolder(const QString &folder)
{
    startFolderConversion(folder, false);
}

// Locks the buttons the same way as a single conversion. The folder's contents are not checked
// here; the worker's batch method handles that.
void MainWindow::startFolderConversion(const QString &folder, bool decode)
{
    if (xomBusy)
        return;
    xomBusy = true;
    decodeButton->setEnabled(false);
    encodeButton->setEnabled(false);
    decodeAllButton->setEnabled(false);
    encodeAllButton->setEnabled(false);
    cancelButton->setEnabled(true);
    statusLabel->setText(decode ? QStringLiteral("Пакет XOM→XML...") : QStringLiteral("Пакет XML→XOM..."));
    QMetaObject::invokeMethod(xomWorker, decode ? "runDecodeAll" : "runEncodeAll", Qt::QueuedConnection,
        Q_ARG(QString, folder), Q_ARG(QString, schemaPath));
}

// Disables Cancel at once. xomBusy and the other buttons stay as they are until onXomFinished
// reports the job's end.
void MainWindow::cancelConversion()
{
    if (xomWorker)
        requestWorkerCancel(xomWorker);
    cancelButton->setEnabled(false);
}

void MainWindow::openConversionOutputFolder()
{
    const QString output = xomOutputEdit->text();
    if (output.isEmpty())
        return;
    const QFileInfo info(output);
    // When the output names a folder, that folder opens. Otherwise its parent opens, and the file
    // itself need not exist yet.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// Any level other than 1, 2 or 3 is logged as 0. The source argument is ignored, and the line goes
// through queueLog rather than appendLog.
void MainWindow::onXomLogLine(const QString &, int level, const QString &text)
{
    if (level != 1 && level != 2 && level != 3)
        level = 0;
    if (xomLog)
        queueLog(xomLog, level, text);
}

// Clears xomBusy first, so updateConversionButtons can re-enable decode and encode from the input
// suffix. The batch buttons are re-enabled directly.
void MainWindow::onXomFinished(const QString &source, bool success, const QString &summary)
{
    xomBusy = false;
    decodeAllButton->setEnabled(true);
    encodeAllButton->setEnabled(true);
    cancelButton->setEnabled(false);
    updateConversionButtons();
    // The progress bar returns to 0 1.5 seconds later.
    QTimer::singleShot(1500, this, [this] { progressBar->setValue(0); });
    // On success the summary is logged at level 1. A failure, which includes a cancelled job, logs
    // the summary alone at level 3.
    if (success) {
        statusLabel->setText(QStringLiteral("Готово (") + source + QLatin1Char(')'));
        if (xomLog)
            appendLog(xomLog, 1, QStringLiteral("Готово: ") + summary);
    } else {
        statusLabel->setText(QStringLiteral("Ошибка/Отмена (") + source + QLatin1Char(')'));
        if (xomLog)
            appendLog(xomLog, 3, summary);
    }
}
