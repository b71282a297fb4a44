/*
 * Builds and runs the compare page, where the user picks two files A and B and compares them byte
 * by byte, by XOM structure or as text. buildCompareTab creates the widgets and stores them in
 * members that every later slot reads. The start methods check fileAPath, fileBPath and the shared
 * busy flag, then queue the job to diffWorker on its thread. The worker's results come back
 * through the on...CompareReady slots, which fill the matching view and switch to its tab.
 * updateCompareButtons recomputes the reset and clear buttons from busy, the chosen paths and the
 * current result tab.
 */
#include "mainwindow.h"

#include "uihelpers.h"

#include "diffworker.h"
#include "hexdiffview.h"
#include "jsondiff.h"
#include "jsondiffview.h"
#include "textdiff.h"
#include "textdiffview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shared by chooseFileA and chooseFileB, so both dialogs offer the same choices. The
// ";;"-separated entries become the dialog's filter list, with the first entry covering every
// listed suffix.
const QString compareFilter = QStringLiteral(
    "Все поддерживаемые (*.xom *.xml *.json *.txt *.ini *.cfg *.conf *.log *.csv *.md *.diff *.patch *.cpp *.h "
    "*.hpp *.c *.py *.js *.html *.css);;XOM (*.xom);;Текст и разметка (*.txt *.xml *.json *.ini *.cfg *.conf *.log "
    "*.csv *.md);;Исходный код (*.cpp *.h *.hpp *.c *.py *.js);;Все файлы (*.*)");

// Gives the four action buttons of the compare row a standard icon, an object name set through
// named(), and a common 32-pixel minimum height.
QPushButton *makeCompareButton(QStyle *style, QStyle::StandardPixmap icon, const QString &text, const char *name)
{
    auto *button = named(new QPushButton(style->standardIcon(icon), text), name);
    button->setMinimumHeight(32);
    return button;
}

} // namespace

// Lays the page out from top to bottom: the files group (the A/B grid, the HEX scope row and the
// action row) at stretch 0, then the result tabs at stretch 1 so they take all spare height.
// Signals are connected only at the end, once every member they touch exists.
void MainWindow::buildCompareTab(QWidget *page)
{
    QStyle *style = this->style();
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(6, 6, 6, 6);
    pageLayout->setSpacing(6);

    auto *filesGroup = new QGroupBox(QStringLiteral("Файлы для сравнения"));
    filesGroup->setStyleSheet(QStringLiteral("QGroupBox {  border: 1px solid #5a8fbf;  border-radius: 4px;  "
                                             "margin-top: 10px;  font-weight: bold;}QGroupBox::title {  "
                                             "subcontrol-origin: margin;  left: 10px;  padding: 0 4px;  color: "
                                             "#2c5d8a;}"));
    auto *groupLayout = new QVBoxLayout(filesGroup);

    chooseAButton = named(new QPushButton(QStringLiteral("A...")), "chooseAButton");
    chooseAButton->setFixedWidth(60);
    fileAEdit = named(new QLineEdit, "fileAEdit");
    fileAEdit->setReadOnly(true);
    fileAEdit->setPlaceholderText(QStringLiteral("Файл A..."));
    chooseBButton = named(new QPushButton(QStringLiteral("B...")), "chooseBButton");
    chooseBButton->setFixedWidth(60);
    fileBEdit = named(new QLineEdit, "fileBEdit");
    fileBEdit->setReadOnly(true);
    fileBEdit->setPlaceholderText(QStringLiteral("Файл B..."));
    clearResultTabButton
        = named(new QPushButton(style->standardIcon(QStyle::SP_DialogResetButton), QStringLiteral("Очистить вкладку")),
            "clearResultTabButton");
    clearResultTabButton->setToolTip(QStringLiteral(
        "Очистить результат ТОЛЬКО текущей вкладки\n(HEX / JSON / Текст / Журнал diff).\nФайлы A/B остаются."));
    clearResultTabButton->setMinimumHeight(30);
    // Starts disabled; updateCompareButtons enables it once the current result tab holds
    // something.
    clearResultTabButton->setEnabled(false);
    resetFilesButton
        = named(new QPushButton(style->standardIcon(QStyle::SP_BrowserStop), QStringLiteral("Сбросить A/B")),
            "resetFilesButton");
    resetFilesButton->setToolTip(QStringLiteral("Убрать выбранные файлы A/B.\nРезультаты вкладок не трогаются."));
    resetFilesButton->setMinimumHeight(30);
    // Starts disabled; updateCompareButtons enables it once A or B is set.
    resetFilesButton->setEnabled(false);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    grid->addWidget(chooseAButton, 0, 0);
    grid->addWidget(fileAEdit, 0, 1);
    grid->addWidget(clearResultTabButton, 0, 2);
    grid->addWidget(chooseBButton, 1, 0);
    grid->addWidget(fileBEdit, 1, 1);
    grid->addWidget(resetFilesButton, 1, 2);
    groupLayout->addLayout(grid);

    // The combo index goes to the worker unchanged as the scope: 0 whole file, 1 first N bytes, 2
    // last N bytes, 3 offset..length. updateDiffScopeFields and startHexDiff both test these index
    // numbers, so reordering the items changes what each choice means.
    diffScopeCombo = named(new QComboBox, "diffScopeCombo");
    diffScopeCombo->addItems({ QStringLiteral("Весь файл"), QStringLiteral("Начало (N байт)"),
        QStringLiteral("Конец (N байт)"), QStringLiteral("Диапазон (off..len)") });
    diffScopeCombo->setCurrentIndex(0);
    diffScopeCombo->setMinimumWidth(150);
    diffCountLabel = named(new QLabel(QStringLiteral("N:")), "diffCountLabel");
    // These start texts match the fallback values in startHexDiff: N 4096, offset 0, length 256.
    diffCountEdit = named(new QLineEdit(QStringLiteral("4096")), "diffCountEdit");
    diffCountEdit->setMaximumWidth(80);
    diffOffsetLabel = named(new QLabel(QStringLiteral("Off:")), "diffOffsetLabel");
    diffOffsetEdit = named(new QLineEdit(QStringLiteral("0")), "diffOffsetEdit");
    diffOffsetEdit->setMaximumWidth(90);
    diffLengthLabel = named(new QLabel(QStringLiteral("Len:")), "diffLengthLabel");
    diffLengthEdit = named(new QLineEdit(QStringLiteral("256")), "diffLengthEdit");
    diffLengthEdit->setMaximumWidth(90);
    // startHexDiff parses the numeric items as the block limit and turns "все" into 0 before
    // sending it to the worker.
    maxBlocksCombo = named(new QComboBox, "maxBlocksCombo");
    maxBlocksCombo->addItems(
        { QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("200"), QStringLiteral("все") });
    maxBlocksCombo->setCurrentIndex(0);
    maxBlocksCombo->setMinimumWidth(70);
    // While checked, onHexCompareReady switches to the HEX tab when a result arrives. Otherwise
    // the current tab stays.
    fullHexViewerCheck = named(new QCheckBox(QStringLiteral("Полный HEX-вьювер (вкладка)")), "fullHexViewerCheck");
    fullHexViewerCheck->setChecked(true);
    auto *scopeRow = new QHBoxLayout;
    scopeRow->addWidget(new QLabel(QStringLiteral("Область HEX:")));
    scopeRow->addWidget(diffScopeCombo);
    scopeRow->addWidget(diffCountLabel);
    scopeRow->addWidget(diffCountEdit);
    scopeRow->addWidget(diffOffsetLabel);
    scopeRow->addWidget(diffOffsetEdit);
    scopeRow->addWidget(diffLengthLabel);
    scopeRow->addWidget(diffLengthEdit);
    scopeRow->addSpacing(12);
    scopeRow->addWidget(new QLabel(QStringLiteral("Блоков:")));
    scopeRow->addWidget(maxBlocksCombo);
    scopeRow->addWidget(fullHexViewerCheck);
    scopeRow->addStretch();
    groupLayout->addLayout(scopeRow);

    hexDiffButton = makeCompareButton(
        style, QStyle::SP_FileDialogDetailedView, QStringLiteral("Сравнить HEX (побайтно)"), "hexDiffButton");
    structDiffButton = makeCompareButton(
        style, QStyle::SP_FileDialogContentsView, QStringLiteral("Структурный diff (XOM)"), "structDiffButton");
    textDiffButton = makeCompareButton(
        style, QStyle::SP_FileDialogListView, QStringLiteral("Текстовый diff (XML/TXT/JSON)"), "textDiffButton");
    openDiffFolderButton = makeCompareButton(
        style, QStyle::SP_DirOpenIcon, QStringLiteral("Открыть папку (diff)"), "openDiffFolderButton");
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(hexDiffButton, 1);
    buttonRow->addWidget(structDiffButton, 1);
    buttonRow->addWidget(textDiffButton, 1);
    buttonRow->addWidget(openDiffFolderButton, 1);
    groupLayout->addLayout(buttonRow);
    pageLayout->addWidget(filesGroup, 0);

    resultTabs = named(new QTabWidget, "resultTabs");
    resultTabs->setDocumentMode(true);
    hexDiffView = named(new HexDiffView, "hexDiffView");
    jsonDiffView = named(new JsonDiffView, "jsonDiffView");
    textDiffView = named(new TextDiffView, "textDiffView");
    diffLogPage = named(new QWidget, "diffLogPage");
    auto *logPageLayout = new QVBoxLayout(diffLogPage);
    logPageLayout->setContentsMargins(2, 2, 2, 2);
    logPageLayout->setSpacing(4);
    auto *logHeader = new QHBoxLayout;
    logHeader->addWidget(new QLabel(QStringLiteral("Журнал операций сравнения")));
    logHeader->addStretch();
    auto *clearLogButton
        = named(new QPushButton(style->standardIcon(QStyle::SP_DialogDiscardButton), QStringLiteral("Очистить журнал")),
            "clearDiffLogButton");
    logHeader->addWidget(clearLogButton);
    logPageLayout->addLayout(logHeader);
    // Receives the start lines, the chosen paths and the clear notices of every compare operation.
    diffLog = named(makeLogView(), "diffLog");
    logPageLayout->addWidget(diffLog, 1);
    // clearCurrentResultTab and updateCompareButtons find the current tab by comparing widget
    // pointers, not tab indices, so this order can change freely.
    resultTabs->addTab(hexDiffView, QStringLiteral("HEX"));
    resultTabs->addTab(jsonDiffView, QStringLiteral("JSON"));
    resultTabs->addTab(textDiffView, QStringLiteral("Текст"));
    resultTabs->addTab(diffLogPage, QStringLiteral("Журнал diff"));
    pageLayout->addWidget(resultTabs, 1);

    connect(chooseAButton, &QPushButton::clicked, this, &MainWindow::chooseFileA);
    connect(chooseBButton, &QPushButton::clicked, this, &MainWindow::chooseFileB);
    // Each scope change enables only the fields that scope reads.
    connect(diffScopeCombo, &QComboBox::currentIndexChanged, this, &MainWindow::updateDiffScopeFields);
    connect(hexDiffButton, &QPushButton::clicked, this, &MainWindow::startHexDiff);
    connect(structDiffButton, &QPushButton::clicked, this, &MainWindow::startStructuralDiff);
    connect(textDiffButton, &QPushButton::clicked, this, &MainWindow::startTextDiff);
    connect(openDiffFolderButton, &QPushButton::clicked, this, &MainWindow::openDiffReportFolder);
    connect(clearResultTabButton, &QPushButton::clicked, this, &MainWindow::clearCurrentResultTab);
    connect(resetFilesButton, &QPushButton::clicked, this, &MainWindow::resetFiles);
    // A tab switch changes what the clear button would act on, so its state is recomputed.
    connect(resultTabs, &QTabWidget::currentChanged, this, &MainWindow::updateCompareButtons);
    // The log may now be empty, and if its tab is the current one the clear button has to turn
    // off.
    connect(clearLogButton, &QPushButton::clicked, this, [this] {
        diffLog->clear();
        statusLabel->setText(QStringLiteral("Журнал diff очищен"));
        updateCompareButtons();
    });
}

void MainWindow::updateDiffScopeFields()
{
    // Returns early when called before the page is built.
    if (!diffScopeCombo)
        return;
    const int scope = diffScopeCombo->currentIndex();
    // Example: scope 2 (last N bytes) gives countOn true and rangeOn false, so only N can be
    // edited. Scope 0 disables all five fields.
    const bool countOn = scope == 1 || scope == 2;
    const bool rangeOn = scope == 3;
    diffCountLabel->setEnabled(countOn);
    diffCountEdit->setEnabled(countOn);
    diffOffsetLabel->setEnabled(rangeOn);
    diffOffsetEdit->setEnabled(rangeOn);
    diffLengthLabel->setEnabled(rangeOn);
    diffLengthEdit->setEnabled(rangeOn);
}

void MainWindow::updateCompareButtons()
{
    // Returns early when called before the page is built.
    if (!clearResultTabButton || !resetFilesButton)
        return;
    // Reset is allowed when no job runs and at least one of A and B is set.
    resetFilesButton->setEnabled(!busy && (!fileAPath.isEmpty() || !fileBPath.isEmpty()));
    bool holdsResult = false;
    // Checks only the visible tab. The log page counts as holding a result when its document has
    // any text, and any other widget counts as empty.
    QWidget *current = resultTabs ? resultTabs->currentWidget() : nullptr;
    if (current && current == hexDiffView)
        holdsResult = hexDiffView->hasResult();
    else if (current && current == jsonDiffView)
        holdsResult = jsonDiffView->hasResult();
    else if (current && current == textDiffView)
        holdsResult = textDiffView->hasResult();
    else if (current && current == diffLogPage)
        holdsResult = !diffLog->document()->isEmpty();
    clearResultTabButton->setEnabled(!busy && holdsResult);
}

void MainWindow::chooseFileA()
{
    // An empty path means the dialog was cancelled, and the current A stays as it was.
    const QString path
        = QFileDialog::getOpenFileName(this, QStringLiteral("Файл A (для диффа)"), QString(), compareFilter);
    if (!path.isEmpty())
        setFileA(path);
}

void MainWindow::chooseFileB()
{
    const QString path
        = QFileDialog::getOpenFileName(this, QStringLiteral("Файл B (для диффа)"), QString(), compareFilter);
    if (!path.isEmpty())
        setFileB(path);
}

// Stores the path that the start methods read, shows it, logs it and saves it under last/fileA,
// then refreshes the buttons because reset may now apply.
void MainWindow::setFileA(const QString &path)
{
    fileAPath = path;
    fileAEdit->setText(path);
    appendLog(diffLog, 0, QStringLiteral("A: ") + path);
    QSettings().setValue(QStringLiteral("last/fileA"), path);
    updateCompareButtons();
}

void MainWindow::setFileB(const QString &path)
{
    fileBPath = path;
    fileBEdit->setText(path);
    appendLog(diffLog, 0, QStringLiteral("B: ") + path);
    QSettings().setValue(QStringLiteral("last/fileB"), path);
    updateCompareButtons();
}

// Does nothing when a path is missing or a compare job already runs. No message is shown.
void MainWindow::startHexDiff()
{
    if (fileAPath.isEmpty() || fileBPath.isEmpty() || busy)
        return;
    // The report folder and the start lines are logged before the inputs are checked, so a refused
    // start still leaves them in the log.
    const QString folder = reportDirFor(QStringLiteral("diff"));
    appendLog(diffLog, 0, QStringLiteral("=== HEX DIFF старт ==="));
    appendLog(diffLog, 0, QStringLiteral("Отчёты: ") + folder);

    const int scope = diffScopeCombo->currentIndex();
    // The worker receives all three values whatever the scope. The ones the scope doesn't read
    // keep these fallbacks.
    quint64 count = 4096;
    quint64 offset = 0;
    quint64 length = 256;
    QString refusal;
    // Scopes 1 and 2 need N to be read and nonzero. Scope 3 accepts offset 0 but needs a nonzero
    // length: Off "0", Len "0" is refused with the length message. Scope 0 checks nothing.
    if (scope == 1 || scope == 2) {
        if (!readNumber(diffCountEdit, count) || count == 0)
            refusal = QStringLiteral("Некорректное значение N.");
    } else if (scope == 3) {
        if (!readNumber(diffOffsetEdit, offset))
            refusal = QStringLiteral("Некорректный offset.");
        else if (!readNumber(diffLengthEdit, length) || length == 0)
            refusal = QStringLiteral("Некорректная длина.");
    }
    if (!refusal.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("HEX diff"), refusal, QMessageBox::Ok);
        return;
    }
    // Example: "50" gives 50. "все", or text that doesn't parse, gives 0.
    int maxBlocks = 0;
    if (maxBlocksCombo->currentText() != QStringLiteral("все")) {
        bool ok = false;
        maxBlocks = maxBlocksCombo->currentText().toInt(&ok, 10);
        if (!ok)
            maxBlocks = 0;
    }

    // busy is set before the call is queued, so a second click is refused by the guard above while
    // this job still waits in the worker's queue.
    setBusy(true);
    statusLabel->setText(QStringLiteral("Diff: обработка..."));
    // The worker method is found by name at run time, and invokeMethod returns false if no method
    // matches this name and these argument types. A rename or signature change in the worker
    // therefore shows up only when the button is pressed.
    QMetaObject::invokeMethod(diffWorker, "runDiff", Qt::QueuedConnection, Q_ARG(QString, fileAPath),
        Q_ARG(QString, fileBPath), Q_ARG(QString, folder), Q_ARG(int, scope), Q_ARG(quint64, count),
        Q_ARG(quint64, offset), Q_ARG(quint64, length), Q_ARG(int, maxBlocks));
}

// Same guards and busy handling as startHexDiff, but with no scope options: the worker receives
// only the two paths and the report folder.
void MainWindow::startStructuralDiff()
{
    if (fileAPath.isEmpty() || fileBPath.isEmpty() || busy)
        return;
    const QString folder = reportDirFor(QStringLiteral("diff"));
    appendLog(diffLog, 0, QStringLiteral("=== STRUCT DIFF старт ==="));
    appendLog(diffLog, 0, QStringLiteral("Отчёты: ") + folder);
    setBusy(true);
    statusLabel->setText(QStringLiteral("Structural diff: обработка..."));
    QMetaObject::invokeMethod(diffWorker, "runStructuralDiff", Qt::QueuedConnection, Q_ARG(QString, fileAPath),
        Q_ARG(QString, fileBPath), Q_ARG(QString, folder));
}

void MainWindow::startTextDiff()
{
    if (fileAPath.isEmpty() || fileBPath.isEmpty() || busy)
        return;
    // A .xom suffix on either side, in any letter case, refuses the text diff and names the two
    // compares that handle that format.
    if (endsWithIgnoringCase(fileAPath, ".xom") || endsWithIgnoringCase(fileBPath, ".xom")) {
        QMessageBox::warning(this, QStringLiteral("Текстовый diff"),
            QStringLiteral("Файлы .xom — бинарный формат.\nДля них используйте «Сравнить HEX "
                           "(побайтно)» или «Структурный diff (XOM)»."),
            QMessageBox::Ok);
        return;
    }
    const QString folder = reportDirFor(QStringLiteral("diff"));
    appendLog(diffLog, 0, QStringLiteral("=== TEXT DIFF старт ==="));
    appendLog(diffLog, 0, QStringLiteral("Отчёты: ") + folder);
    setBusy(true);
    statusLabel->setText(QStringLiteral("Text diff: обработка..."));
    QMetaObject::invokeMethod(diffWorker, "runTextDiff", Qt::QueuedConnection, Q_ARG(QString, fileAPath),
        Q_ARG(QString, fileBPath), Q_ARG(QString, folder));
}

// Clears only the visible tab and leaves A/B and the other tabs alone. An unrecognised current
// widget returns without logging anything.
void MainWindow::clearCurrentResultTab()
{
    if (!resultTabs)
        return;
    QWidget *current = resultTabs->currentWidget();
    QString name;
    if (current && current == hexDiffView) {
        hexDiffView->clear();
        name = QStringLiteral("HEX");
    } else if (current && current == jsonDiffView) {
        jsonDiffView->clear();
        name = QStringLiteral("JSON");
    } else if (current && current == textDiffView) {
        textDiffView->clear();
        name = QStringLiteral("Текст");
    } else if (current && current == diffLogPage) {
        diffLog->clear();
        name = QStringLiteral("Журнал diff");
    } else {
        return;
    }
    // When the log tab itself was cleared, this line goes into the now-empty log, so the log holds
    // text again and its clear button stays enabled.
    appendLog(diffLog, 0, QStringLiteral("[i] Очищено: ") + name);
    statusLabel->setText(QStringLiteral("Очищено: ") + name);
    updateCompareButtons();
}

// Has no busy guard of its own: updateCompareButtons keeps its button disabled while a job runs.
// The saved last/fileA and last/fileB are removed and the result tabs stay as they are.
void MainWindow::resetFiles()
{
    fileAPath.clear();
    fileBPath.clear();
    fileAEdit->clear();
    fileBEdit->clear();
    QSettings().remove(QStringLiteral("last/fileA"));
    QSettings().remove(QStringLiteral("last/fileB"));
    appendLog(diffLog, 0, QStringLiteral("[i] Сброшены A/B"));
    statusLabel->setText(QStringLiteral("A/B сброшены"));
    updateCompareButtons();
}

// Passes both files' data and the scanned range, scanStart to scanEnd, to the HEX view. It
// switches to that tab only when the check box is checked or doesn't exist.
void MainWindow::onHexCompareReady(const QString &a, const QString &b, const QByteArray &da, const QByteArray &db,
    qulonglong scanStart, qulonglong scanEnd)
{
    if (!hexDiffView)
        return;
    hexDiffView->setData(a, b, da, db, scanStart, scanEnd);
    if (!fullHexViewerCheck || fullHexViewerCheck->isChecked()) {
        const int index = resultTabs->indexOf(hexDiffView);
        if (index >= 0)
            resultTabs->setCurrentIndex(index);
    }
    updateCompareButtons();
}

// Unlike the HEX result, a JSON result always brings its tab to the front.
void MainWindow::onJsonCompareReady(
    const QString &a, const QString &b, const QJsonObject &ja, const QJsonObject &jb, const JsonDiffResult &r)
{
    if (!jsonDiffView)
        return;
    jsonDiffView->setResult(a, b, ja, jb, r);
    resultTabs->setCurrentWidget(jsonDiffView);
    updateCompareButtons();
}

// A text result always brings its tab to the front, then the clear button is recomputed for it.
void MainWindow::onTextCompareReady(const QString &a, const QString &b, const TextDiffResult &r)
{
    if (!textDiffView)
        return;
    textDiffView->setResult(a, b, r);
    resultTabs->setCurrentWidget(textDiffView);
    updateCompareButtons();
}
