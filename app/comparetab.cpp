/*
 * Builds the file-comparison page and routes its jobs. Files A and B are kept in fileAPath and
 * fileBPath and mirrored to the settings keys last/fileA and last/fileB. Each start method checks
 * both paths and the busy flag, logs a banner with the report folder, emits startingJob and a
 * status, then emits a request signal carrying the paths and folder. Results come back through the
 * on…Ready methods, which fill the matching view and bring it forward, while reportDone records
 * the folder for the open-folder button. updateCompareButtons recomputes the reset and clear
 * buttons after every change to paths, results or the current page.
 */
#include "comparetab.h"

#include "logwriter.h"
#include "tabsupport.h"
#include "uihelpers.h"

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

// File-dialog filter shared by the A and B choosers; entries are separated by ";;", and the first,
// the combined list of supported extensions, is the one the dialog starts with.
const QString compareFilter = QStringLiteral(
    "Все поддерживаемые (*.xom *.xml *.json *.txt *.ini *.cfg *.conf *.log *.csv *.md *.diff *.patch *.cpp *.h "
    "*.hpp *.c *.py *.js *.html *.css);;XOM (*.xom);;Текст и разметка (*.txt *.xml *.json *.ini *.cfg *.conf *.log "
    "*.csv *.md);;Исходный код (*.cpp *.h *.hpp *.c *.py *.js);;Все файлы (*.*)");

// Wraps the shared makeButton with a standard style icon; 32 is the same size value the conversion
// tab passes for its start buttons.
QPushButton *makeCompareButton(QStyle *style, QStyle::StandardPixmap icon, const QString &text, const char *name)
{
    return makeButton(style->standardIcon(icon), text, name, 32);
}

} // namespace

// The constructor only builds and wires widgets and loads no path, so restoreSettings must be
// called afterwards for the last A/B files to show.
CompareTab::CompareTab(LogWriter *logs, QWidget *parent)
    : QWidget(parent)
    , logs(logs)
{
    QStyle *style = this->style();
    auto *pageLayout = new QVBoxLayout(this);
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
    // Both path edits are read-only: paths change only through the choosers, drops,
    // restoreSettings or resetFiles, which keep fileAPath and fileBPath in step with the shown
    // text.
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
    // Clear and reset start disabled; updateCompareButtons enables them once a path is set or the
    // current page holds a result.
    clearResultTabButton->setEnabled(false);
    resetFilesButton
        = named(new QPushButton(style->standardIcon(QStyle::SP_BrowserStop), QStringLiteral("Сбросить A/B")),
            "resetFilesButton");
    resetFilesButton->setToolTip(QStringLiteral("Убрать выбранные файлы A/B.\nРезультаты вкладок не трогаются."));
    resetFilesButton->setMinimumHeight(30);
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

    diffScopeCombo = named(new QComboBox, "diffScopeCombo");
    // The item order is the scope number used throughout: 0 whole file, 1 first N bytes, 2 last N
    // bytes, 3 offset and length. updateDiffScopeFields and startHexDiff test these indexes, and
    // the index itself is sent in hexDiffRequested.
    diffScopeCombo->addItems({ QStringLiteral("Весь файл"), QStringLiteral("Начало (N байт)"),
        QStringLiteral("Конец (N байт)"), QStringLiteral("Диапазон (off..len)") });
    diffScopeCombo->setCurrentIndex(0);
    diffScopeCombo->setMinimumWidth(150);
    diffCountLabel = named(new QLabel(QStringLiteral("N:")), "diffCountLabel");
    diffCountEdit = named(new QLineEdit(QStringLiteral("4096")), "diffCountEdit");
    diffCountEdit->setMaximumWidth(80);
    diffOffsetLabel = named(new QLabel(QStringLiteral("Off:")), "diffOffsetLabel");
    diffOffsetEdit = named(new QLineEdit(QStringLiteral("0")), "diffOffsetEdit");
    diffOffsetEdit->setMaximumWidth(90);
    diffLengthLabel = named(new QLabel(QStringLiteral("Len:")), "diffLengthLabel");
    diffLengthEdit = named(new QLineEdit(QStringLiteral("256")), "diffLengthEdit");
    diffLengthEdit->setMaximumWidth(90);
    maxBlocksCombo = named(new QComboBox, "maxBlocksCombo");
    // startHexDiff parses the chosen text as a block limit; the last entry is matched by its text
    // and becomes 0.
    maxBlocksCombo->addItems(
        { QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("200"), QStringLiteral("все") });
    maxBlocksCombo->setCurrentIndex(0);
    maxBlocksCombo->setMinimumWidth(70);
    fullHexViewerCheck = named(new QCheckBox(QStringLiteral("Полный HEX-вьювер (вкладка)")), "fullHexViewerCheck");
    // When ticked, a finished hex comparison switches the result tabs to the HEX page; when
    // unticked the data is still loaded but the current page stays.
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

    // The four pages are told apart by widget identity, never by index, in updateCompareButtons,
    // clearCurrentResultTab and the on…Ready methods, so the order of the addTab calls below does
    // not affect them.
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
    diffLog = named(makeLogView(), "diffLog");
    // Registers diffLog with the log writer under the module name Diff before any appendLog or
    // queueLog can target it.
    logs->setModule(diffLog, QStringLiteral("Diff"));
    logPageLayout->addWidget(diffLog, 1);
    resultTabs->addTab(hexDiffView, QStringLiteral("HEX"));
    resultTabs->addTab(jsonDiffView, QStringLiteral("JSON"));
    resultTabs->addTab(textDiffView, QStringLiteral("Текст"));
    resultTabs->addTab(diffLogPage, QStringLiteral("Журнал diff"));
    pageLayout->addWidget(resultTabs, 1);

    connect(chooseAButton, &QPushButton::clicked, this, &CompareTab::chooseFileA);
    connect(chooseBButton, &QPushButton::clicked, this, &CompareTab::chooseFileB);
    connect(diffScopeCombo, &QComboBox::currentIndexChanged, this, &CompareTab::updateDiffScopeFields);
    connect(hexDiffButton, &QPushButton::clicked, this, &CompareTab::startHexDiff);
    connect(structDiffButton, &QPushButton::clicked, this, &CompareTab::startStructuralDiff);
    connect(textDiffButton, &QPushButton::clicked, this, &CompareTab::startTextDiff);
    connect(openDiffFolderButton, &QPushButton::clicked, this, &CompareTab::openDiffReportFolder);
    connect(clearResultTabButton, &QPushButton::clicked, this, &CompareTab::clearCurrentResultTab);
    connect(resetFilesButton, &QPushButton::clicked, this, &CompareTab::resetFiles);
    // Whether the clear button is available depends on which page is current, so every page switch
    // recomputes it.
    connect(resultTabs, &QTabWidget::currentChanged, this, &CompareTab::updateCompareButtons);
    // The log page's own clear button writes nothing to the log and only reports a status, then
    // rechecks the buttons because the log page may now be empty.
    connect(clearLogButton, &QPushButton::clicked, this, [this] {
        diffLog->clear();
        emit status(QStringLiteral("Журнал diff очищен"));
        updateCompareButtons();
    });

    // With index 0 selected this disables all N, Off and Len fields; lastDiffReportDir is still
    // empty, so the open-folder button starts disabled.
    updateDiffScopeFields();
    updateOpenDiffFolderButton();
}

void CompareTab::restoreSettings()
{
    // A stored file that no longer exists leaves that side unset and its edit showing the
    // placeholder.
    fileAPath = existingPathSetting("last/fileA");
    fileAEdit->setText(fileAPath);
    fileBPath = existingPathSetting("last/fileB");
    fileBEdit->setText(fileBPath);
    // The restored paths decide whether the reset button is enabled.
    updateCompareButtons();
}

void CompareTab::setBusy(bool on)
{
    // busy is read by the start guards and by updateCompareButtons; only these five buttons are
    // toggled here, so clear and reset keep their state until updateCompareButtons next runs.
    busy = on;
    for (QPushButton *button : { hexDiffButton, structDiffButton, textDiffButton, chooseAButton, chooseBButton })
        button->setEnabled(!on);
}

void CompareTab::updateDiffScopeFields()
{
    // Index 1 or 2 enables only N, index 3 enables Off and Len, and index 0 disables all six
    // widgets; disabled edits keep their text.
    const int scope = diffScopeCombo->currentIndex();
    const bool countOn = scope == 1 || scope == 2;
    const bool rangeOn = scope == 3;
    diffCountLabel->setEnabled(countOn);
    diffCountEdit->setEnabled(countOn);
    diffOffsetLabel->setEnabled(rangeOn);
    diffOffsetEdit->setEnabled(rangeOn);
    diffLengthLabel->setEnabled(rangeOn);
    diffLengthEdit->setEnabled(rangeOn);
}

void CompareTab::updateCompareButtons()
{
    // Reset needs only one of A and B, so having just A set is enough.
    resetFilesButton->setEnabled(!busy && (!fileAPath.isEmpty() || !fileBPath.isEmpty()));
    // The clear button follows the page in front: a view's hasResult, or a non-empty document for
    // the log page; with no current page it stays disabled.
    bool holdsResult = false;
    QWidget *current = resultTabs->currentWidget();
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

void CompareTab::updateOpenDiffFolderButton()
{
    // lastDiffReportDir is set only by reportDone, so the button stays off until a comparison has
    // been reported.
    openDiffFolderButton->setEnabled(!lastDiffReportDir.isEmpty());
}

void CompareTab::chooseFileA()
{
    // A cancelled dialog returns an empty path, which leaves A unchanged; chooseFileB below does
    // the same for B.
    const QString path
        = QFileDialog::getOpenFileName(window(), QStringLiteral("Файл A (для диффа)"), QString(), compareFilter);
    if (!path.isEmpty())
        setFileA(path);
}

void CompareTab::chooseFileB()
{
    const QString path
        = QFileDialog::getOpenFileName(window(), QStringLiteral("Файл B (для диффа)"), QString(), compareFilter);
    if (!path.isEmpty())
        setFileB(path);
}

void CompareTab::setFileA(const QString &path)
{
    // The path is taken as given, logged and stored in the settings at once, so it is restored on
    // the next start if the file still exists.
    fileAPath = path;
    fileAEdit->setText(path);
    appendLog(QStringLiteral("A: ") + path);
    QSettings().setValue(QStringLiteral("last/fileA"), path);
    updateCompareButtons();
}

void CompareTab::setFileB(const QString &path)
{
    fileBPath = path;
    fileBEdit->setText(path);
    appendLog(QStringLiteral("B: ") + path);
    QSettings().setValue(QStringLiteral("last/fileB"), path);
    updateCompareButtons();
}

void CompareTab::takeDroppedFiles(const QStringList &files)
{
    // Only the first two entries are used; any further dropped files are ignored.
    if (files.isEmpty())
        return;
    if (files.size() >= 2) {
        fileAPath = files.at(0);
        fileBPath = files.at(1);
        fileAEdit->setText(fileAPath);
        fileBEdit->setText(fileBPath);
        QSettings().setValue(QStringLiteral("last/fileA"), fileAPath);
        QSettings().setValue(QStringLiteral("last/fileB"), fileBPath);
        appendLog(QStringLiteral("A: ") + fileAPath);
        appendLog(QStringLiteral("B: ") + fileBPath);
    } else if (fileAPath.isEmpty() || !fileBPath.isEmpty()) {
        fileAPath = files.at(0);
        fileAEdit->setText(fileAPath);
        QSettings().setValue(QStringLiteral("last/fileA"), fileAPath);
        appendLog(QStringLiteral("A: ") + fileAPath);
    } else {
        fileBPath = files.at(0);
        fileBEdit->setText(fileBPath);
        QSettings().setValue(QStringLiteral("last/fileB"), fileBPath);
        appendLog(QStringLiteral("B: ") + fileBPath);
    }
    updateCompareButtons();
}

QString CompareTab::logStart(const QString &banner)
{
    // reportDirFor gives the folder for the diff category; it is logged after the banner and
    // returned so the caller can send it with the request.
    const QString folder = reportDirFor(QStringLiteral("diff"));
    appendLog(banner);
    appendLog(QStringLiteral("Отчёты: ") + folder);
    return folder;
}

void CompareTab::beginJob(const QString &statusText)
{
    emit startingJob();
    emit status(statusText);
}

void CompareTab::startHexDiff()
{
    // Both paths and an idle state are required; busy is driven from outside through setBusy, so
    // this guard also blocks a start while another analysis job runs.
    if (fileAPath.isEmpty() || fileBPath.isEmpty() || busy)
        return;
    // The banner is logged before the range is read, so a refused range still leaves the banner
    // and folder in the log.
    const QString folder = logStart(QStringLiteral("=== HEX DIFF старт ==="));

    const int scope = diffScopeCombo->currentIndex();
    ByteRange range;
    // readByteRange checks the N field for scopes 1 and 2 and the Off and Len fields for scope 3,
    // filling range. A non-empty return is an error message, and nothing is started.
    const QString refusal = readByteRange(scope == 1 || scope == 2, scope == 3, diffCountEdit, diffOffsetEdit,
        diffLengthEdit, QStringLiteral("Некорректное значение N."), range);
    if (!refusal.isEmpty()) {
        QMessageBox::critical(window(), QStringLiteral("HEX diff"), refusal, QMessageBox::Ok);
        return;
    }
    // maxBlocks stays 0 both for the all entry and for text that does not parse as a decimal
    // integer; for example, 10 gives 10, while the all entry gives 0.
    int maxBlocks = 0;
    if (maxBlocksCombo->currentText() != QStringLiteral("все")) {
        bool ok = false;
        maxBlocks = maxBlocksCombo->currentText().toInt(&ok, 10);
        if (!ok)
            maxBlocks = 0;
    }

    beginJob(QStringLiteral("Diff: обработка..."));
    // All three range values are sent whatever the scope; the scope index tells the receiver which
    // of them apply.
    emit hexDiffRequested(fileAPath, fileBPath, folder, scope, range.count, range.offset, range.length, maxBlocks);
}

void CompareTab::startStructuralDiff()
{
    if (fileAPath.isEmpty() || fileBPath.isEmpty() || busy)
        return;
    const QString folder = logStart(QStringLiteral("=== STRUCT DIFF старт ==="));
    beginJob(QStringLiteral("Structural diff: обработка..."));
    emit structuralDiffRequested(fileAPath, fileBPath, folder);
}

void CompareTab::startTextDiff()
{
    if (fileAPath.isEmpty() || fileBPath.isEmpty() || busy)
        return;
    // The .xom check runs before logStart, so a refused text diff leaves no banner; the test
    // ignores case, so FILE.XOM is refused too.
    if (endsWithIgnoringCase(fileAPath, ".xom") || endsWithIgnoringCase(fileBPath, ".xom")) {
        QMessageBox::warning(window(), QStringLiteral("Текстовый diff"),
            QStringLiteral("Файлы .xom — бинарный формат.\nДля них используйте «Сравнить HEX "
                           "(побайтно)» или «Структурный diff (XOM)»."),
            QMessageBox::Ok);
        return;
    }
    const QString folder = logStart(QStringLiteral("=== TEXT DIFF старт ==="));
    beginJob(QStringLiteral("Text diff: обработка..."));
    emit textDiffRequested(fileAPath, fileBPath, folder);
}

void CompareTab::clearCurrentResultTab()
{
    // Only the page in front is cleared; the other pages and the A/B files stay. With no current
    // page the method returns without logging or reporting.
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
    appendLog(QStringLiteral("[i] Очищено: ") + name);
    emit status(QStringLiteral("Очищено: ") + name);
    updateCompareButtons();
}

void CompareTab::resetFiles()
{
    // Results on the pages stay; the settings keys are removed, so restoreSettings finds nothing
    // on the next start.
    fileAPath.clear();
    fileBPath.clear();
    fileAEdit->clear();
    fileBEdit->clear();
    QSettings().remove(QStringLiteral("last/fileA"));
    QSettings().remove(QStringLiteral("last/fileB"));
    appendLog(QStringLiteral("[i] Сброшены A/B"));
    emit status(QStringLiteral("A/B сброшены"));
    updateCompareButtons();
}

void CompareTab::onHexCompareReady(const QString &a, const QString &b, const QByteArray &da, const QByteArray &db,
    qulonglong scanStart, qulonglong scanEnd)
{
    // The data is loaded before the page switch, so the updateCompareButtons run triggered by
    // currentChanged already sees the result.
    hexDiffView->setData(a, b, da, db, scanStart, scanEnd);
    if (fullHexViewerCheck->isChecked()) {
        const int index = resultTabs->indexOf(hexDiffView);
        if (index >= 0)
            resultTabs->setCurrentIndex(index);
    }
    // Still needed when the HEX page was already current or the box is unticked, since no
    // currentChanged fires then.
    updateCompareButtons();
}

void CompareTab::onJsonCompareReady(
    const QString &a, const QString &b, const QJsonObject &ja, const QJsonObject &jb, const JsonDiffResult &r)
{
    jsonDiffView->setResult(a, b, ja, jb, r);
    // JSON and text results always bring their page forward, unlike the hex result.
    resultTabs->setCurrentWidget(jsonDiffView);
    updateCompareButtons();
}

void CompareTab::onTextCompareReady(const QString &a, const QString &b, const TextDiffResult &r)
{
    textDiffView->setResult(a, b, r);
    resultTabs->setCurrentWidget(textDiffView);
    updateCompareButtons();
}

void CompareTab::reportDone(const QString &summary)
{
    // The summary text becomes the folder that openDiffReportFolder opens; only this method sets
    // it.
    lastDiffReportDir = summary;
    appendLog(QStringLiteral("Готово: ") + summary);
    updateOpenDiffFolderButton();
}

void CompareTab::openDiffReportFolder()
{
    openFolderOf(lastDiffReportDir);
}

void CompareTab::queueLog(int level, const QString &text)
{
    // Queued lines go through the log writer's queue with their own level, while appendLog uses
    // append at level 0.
    logs->queue(diffLog, level, text);
}

void CompareTab::appendLog(const QString &text)
{
    logs->append(diffLog, 0, text);
}
