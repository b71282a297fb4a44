/*
 * Builds the tools tab and turns its buttons into job requests. The constructor lays out the
 * source chooser, the combined-mode box, the tail, hex and JSON rows and the log pane, then
 * connects them; restoreSettings fills in the saved input and mode afterwards. Each start method
 * checks the input and busy state, makes the report folder, logs a banner through beginReportJob
 * and emits its request signal. The window answers with setBusy and, on success, reportDone, which
 * remembers the folder and enables the matching open button.
 */
#include "toolstab.h"

#include "logwriter.h"
#include "tabsupport.h"
#include "uihelpers.h"

#include "reportfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QPushButton *makeToolButton(QStyle *style, QStyle::StandardPixmap icon, const QString &text, const char *name)
{
    // Every tool button has height 30 and an icon from the current style.
    return makeButton(style->standardIcon(icon), text, name, 30);
}

} // namespace

ToolsTab::ToolsTab(LogWriter *logs, QWidget *parent)
    : QWidget(parent)
    , logs(logs)
{
    QStyle *style = this->style();
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(6, 6, 6, 6);
    pageLayout->setSpacing(6);

    auto *sourceGroup = new QGroupBox(QStringLiteral("Источник"));
    auto *sourceLayout = new QVBoxLayout(sourceGroup);
    chooseFolderButton
        = makeToolButton(style, QStyle::SP_DirOpenIcon, QStringLiteral("Выбрать папку..."), "chooseFolderButton");
    chooseFileButton
        = makeToolButton(style, QStyle::SP_FileIcon, QStringLiteral("Выбрать файл..."), "chooseFileButton");
    auto *chooseRow = new QHBoxLayout;
    chooseRow->addWidget(chooseFolderButton);
    chooseRow->addWidget(chooseFileButton);
    chooseRow->addStretch();
    sourceLayout->addLayout(chooseRow);
    // Read-only, so the path is set by choosing or dropping, not by typing.
    toolsInputEdit = named(new QLineEdit, "toolsInputEdit");
    toolsInputEdit->setReadOnly(true);
    toolsInputEdit->setPlaceholderText(QStringLiteral("Путь к папке или файлу (можно перетащить сюда)"));
    sourceLayout->addWidget(toolsInputEdit);
    toolsInputInfoLabel = named(new QLabel, "toolsInputInfoLabel");
    toolsInputInfoLabel->setStyleSheet(QStringLiteral("color:#606060; padding-left:2px;"));
    sourceLayout->addWidget(toolsInputInfoLabel);
    pageLayout->addWidget(sourceGroup, 0);

    auto *toolsGroup = new QGroupBox(QStringLiteral("Инструменты"));
    auto *toolsLayout = new QVBoxLayout(toolsGroup);
    combinedCheck = named(new QCheckBox(QStringLiteral("Один общий файл вместо файла-на-файл")), "combinedCheck");
    combinedCheck->setToolTip(QStringLiteral("Включено:  reports/<kind>/_combined_*_report.*  (один файл)\nВыключено: "
                                             "reports/<kind>/<sub>/<base>_xom_*_report.*  (по одному)"));
    auto *combinedRow = new QHBoxLayout;
    combinedRow->addWidget(combinedCheck);
    combinedRow->addStretch();
    toolsLayout->addLayout(combinedRow);

    tailDumpButton
        = makeToolButton(style, QStyle::SP_ArrowDown, QStringLiteral("Сделать дамп хвоста"), "tailDumpButton");
    openTailFolderButton = makeToolButton(
        style, QStyle::SP_DirOpenIcon, QStringLiteral("Открыть папку с tail-отчётом"), "openTailFolderButton");
    auto *tailRow = new QHBoxLayout;
    tailRow->addWidget(tailDumpButton, 1);
    tailRow->addWidget(openTailFolderButton, 1);
    toolsLayout->addLayout(tailRow);

    // The item order is relied on by index: 0 start, 1 whole file, 2 end, 3 range, as tested in
    // updateHexDumpFields and startHexDump.
    hexPartCombo = named(new QComboBox, "hexPartCombo");
    hexPartCombo->addItems(
        { QStringLiteral("Начало"), QStringLiteral("Весь файл"), QStringLiteral("Конец"), QStringLiteral("Диапазон") });
    hexPartCombo->setCurrentIndex(0);
    hexPartCombo->setMinimumWidth(130);
    hexCountLabel = named(new QLabel(QStringLiteral("Байт:")), "hexCountLabel");
    // The initial texts 4096, 0 and 256 equal ByteRange's defaults.
    hexCountEdit = named(new QLineEdit(QStringLiteral("4096")), "hexCountEdit");
    hexCountEdit->setMaximumWidth(80);
    hexOffsetLabel = named(new QLabel(QStringLiteral("Off:")), "hexOffsetLabel");
    hexOffsetEdit = named(new QLineEdit(QStringLiteral("0")), "hexOffsetEdit");
    hexOffsetEdit->setMaximumWidth(90);
    hexLengthLabel = named(new QLabel(QStringLiteral("Len:")), "hexLengthLabel");
    hexLengthEdit = named(new QLineEdit(QStringLiteral("256")), "hexLengthEdit");
    hexLengthEdit->setMaximumWidth(90);
    hexDumpButton
        = makeToolButton(style, QStyle::SP_FileDialogDetailedView, QStringLiteral("HEX-дамп"), "hexDumpButton");
    openHexFolderButton
        = makeToolButton(style, QStyle::SP_DirOpenIcon, QStringLiteral("Открыть папку (HEX)"), "openHexFolderButton");
    auto *hexRow = new QHBoxLayout;
    // The fields keep their own width (stretch 0); the two buttons split the remaining space.
    for (QWidget *widget : { static_cast<QWidget *>(hexPartCombo), static_cast<QWidget *>(hexCountLabel),
             static_cast<QWidget *>(hexCountEdit), static_cast<QWidget *>(hexOffsetLabel),
             static_cast<QWidget *>(hexOffsetEdit), static_cast<QWidget *>(hexLengthLabel),
             static_cast<QWidget *>(hexLengthEdit) })
        hexRow->addWidget(widget, 0);
    hexRow->addWidget(hexDumpButton, 1);
    hexRow->addWidget(openHexFolderButton, 1);
    toolsLayout->addLayout(hexRow);

    jsonExportButton
        = makeToolButton(style, QStyle::SP_DialogSaveButton, QStringLiteral("Экспорт JSON"), "jsonExportButton");
    openJsonFolderButton
        = makeToolButton(style, QStyle::SP_DirOpenIcon, QStringLiteral("Открыть папку (JSON)"), "openJsonFolderButton");
    auto *jsonRow = new QHBoxLayout;
    jsonRow->addWidget(jsonExportButton, 1);
    jsonRow->addWidget(openJsonFolderButton, 1);
    toolsLayout->addLayout(jsonRow);
    pageLayout->addWidget(toolsGroup, 0);

    auto *logGroup = new QGroupBox(QStringLiteral("Журнал инструментов"));
    auto *logLayout = new QVBoxLayout(logGroup);
    toolsLog = named(makeLogView(), "toolsLog");
    toolsLog->setMinimumHeight(160);
    // Registers this pane with LogWriter under the module name Tools.
    logs->setModule(toolsLog, QStringLiteral("Tools"));
    logLayout->addWidget(toolsLog);
    auto *clearRow = new QHBoxLayout;
    clearRow->addStretch();
    auto *clearLogButton
        = named(new QPushButton(style->standardIcon(QStyle::SP_DialogDiscardButton), QStringLiteral("Очистить журнал")),
            "clearToolsLogButton");
    clearRow->addWidget(clearLogButton);
    logLayout->addLayout(clearRow);
    // Stretch 1 gives the log group all extra height, so the source and tools groups stay compact.
    pageLayout->addWidget(logGroup, 1);

    connect(chooseFolderButton, &QPushButton::clicked, this, &ToolsTab::chooseToolsFolder);
    connect(chooseFileButton, &QPushButton::clicked, this, &ToolsTab::chooseToolsFile);
    // Each toggle is saved at once; restoreSettings blocks signals so that restoring does not
    // write back.
    connect(combinedCheck, &QCheckBox::toggled, this,
        [](bool on) { QSettings().setValue(QStringLiteral("reports/combined"), on); });
    connect(tailDumpButton, &QPushButton::clicked, this, &ToolsTab::startTailDump);
    connect(openTailFolderButton, &QPushButton::clicked, this, &ToolsTab::openTailReportFolder);
    connect(hexPartCombo, &QComboBox::currentIndexChanged, this, &ToolsTab::updateHexDumpFields);
    connect(hexDumpButton, &QPushButton::clicked, this, &ToolsTab::startHexDump);
    connect(openHexFolderButton, &QPushButton::clicked, this, &ToolsTab::openHexReportFolder);
    connect(jsonExportButton, &QPushButton::clicked, this, &ToolsTab::startJsonExport);
    connect(openJsonFolderButton, &QPushButton::clicked, this, &ToolsTab::openJsonReportFolder);
    connect(clearLogButton, &QPushButton::clicked, toolsLog, &QPlainTextEdit::clear);

    // Sets the initial states: part 0 enables only the count, and with no report yet all three
    // open buttons are disabled.
    updateHexDumpFields();
    updateOpenFolderButtons();
}

void ToolsTab::restoreSettings()
{
    // A remembered path that no longer exists comes back empty, leaving no input chosen.
    toolsInputPath = existingPathSetting("last/input");
    toolsInputEdit->setText(toolsInputPath);
    // Blocking signals keeps the toggled handler from saving the value just read; the previous
    // blocked state is put back rather than forced off.
    const bool wasBlocked = combinedCheck->blockSignals(true);
    combinedCheck->setChecked(QSettings().value(QStringLiteral("reports/combined"), false).toBool());
    combinedCheck->blockSignals(wasBlocked);
    // Refreshes the info label, which is cleared when no input was restored.
    updateToolsInputInfo();
}

void ToolsTab::setBusy(bool on)
{
    // The flag also makes the start methods return when they are reached other than by their
    // disabled buttons.
    busy = on;
    // The open-folder buttons and hex fields are left alone, so earlier reports can be opened
    // during a job.
    for (QPushButton *button :
        { tailDumpButton, hexDumpButton, jsonExportButton, chooseFolderButton, chooseFileButton })
        button->setEnabled(!on);
}

void ToolsTab::updateHexDumpFields()
{
    const int part = hexPartCombo->currentIndex();
    // Parts 0 and 2 read a byte count, part 3 an offset and length, and part 1 nothing, so for the
    // whole file every field greys out.
    const bool countOn = part == 0 || part == 2;
    const bool rangeOn = part == 3;
    hexCountLabel->setEnabled(countOn);
    hexCountEdit->setEnabled(countOn);
    hexOffsetLabel->setEnabled(rangeOn);
    hexOffsetEdit->setEnabled(rangeOn);
    hexLengthLabel->setEnabled(rangeOn);
    hexLengthEdit->setEnabled(rangeOn);
}

void ToolsTab::updateOpenFolderButtons()
{
    // Each open button is enabled once its kind has a remembered report folder; these are set only
    // by reportDone.
    openTailFolderButton->setEnabled(!lastTailReportDir.isEmpty());
    openHexFolderButton->setEnabled(!lastHexReportDir.isEmpty());
    openJsonFolderButton->setEnabled(!lastJsonReportDir.isEmpty());
}

void ToolsTab::updateToolsInputInfo()
{
    if (toolsInputPath.isEmpty()) {
        toolsInputInfoLabel->clear();
        return;
    }
    const QFileInfo info(toolsInputPath);
    if (!info.exists()) {
        // A path that is gone since it was chosen is shown in red; the normal grey is set again
        // below once the path exists.
        toolsInputInfoLabel->setText(QStringLiteral("⚠ Путь не существует"));
        toolsInputInfoLabel->setStyleSheet(QStringLiteral("color:#c00000; padding-left:2px;"));
        return;
    }
    // For a folder its absolute path is shown; for a file only its name and size.
    if (info.isDir())
        toolsInputInfoLabel->setText(QStringLiteral("Папка: ") + info.absoluteFilePath());
    else
        toolsInputInfoLabel->setText(
            QStringLiteral("Файл: %1  •  %2").arg(info.fileName(), formatSize(quint64(info.size()))));
    toolsInputInfoLabel->setStyleSheet(QStringLiteral("color:#606060; padding-left:2px;"));
}

void ToolsTab::chooseToolsFolder()
{
    const QString path = QFileDialog::getExistingDirectory(
        window(), QStringLiteral("Выберите папку с .xom"), QString(), QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty path, leaving the input as it was.
    if (!path.isEmpty())
        setToolsInput(path);
}

void ToolsTab::chooseToolsFile()
{
    const QString path = QFileDialog::getOpenFileName(
        window(), QStringLiteral("Выберите .xom"), QString(), QStringLiteral("XOM (*.xom);;Все файлы (*.*)"));
    if (!path.isEmpty())
        setToolsInput(path);
}

void ToolsTab::setToolsInput(const QString &path)
{
    toolsInputPath = path;
    toolsInputEdit->setText(path);
    updateToolsInputInfo();
    // Logged under source Tail for files and folders alike.
    appendToolsLog(QStringLiteral("Tail"), 0,
        (QFileInfo(path).isDir() ? QStringLiteral("Папка: ") : QStringLiteral("Файл: ")) + path);
    // This is the same key restoreSettings reads, so the choice comes back at the next start.
    QSettings().setValue(QStringLiteral("last/input"), path);
}

void ToolsTab::beginReportJob(
    const QString &source, const QStringList &banner, const QString &folder, const QString &statusText)
{
    for (const QString &line : banner)
        appendToolsLog(source, 0, line);
    appendToolsLog(source, 0, QStringLiteral("Отчёты: ") + folder);
    appendToolsLog(source, 0,
        QStringLiteral("Режим: ")
            + (combinedCheck->isChecked() ? QStringLiteral("один файл") : QStringLiteral("раздельно")));
    // startingJob is emitted before the start method emits its request, so every analysis side can
    // turn busy before the job runs.
    emit startingJob();
    emit status(statusText);
}

void ToolsTab::startTailDump()
{
    // Without an input, or while a job runs, the request is ignored without a message.
    if (toolsInputPath.isEmpty() || busy)
        return;
    // For example <executable folder>/reports/tail/, created here before anything is logged.
    const QString folder = reportDirFor(QStringLiteral("tail"));
    // The mode is read once and sent with the request, so toggling it during the job changes
    // nothing for that job.
    const bool combined = combinedCheck->isChecked();
    beginReportJob(QStringLiteral("Tail"),
        { QStringLiteral("=== Старт ==="), QStringLiteral("Цель: ") + toolsInputPath }, folder,
        QStringLiteral("Tail: обработка..."));
    emit tailDumpRequested(toolsInputPath, folder, combined);
}

void ToolsTab::startHexDump()
{
    if (toolsInputPath.isEmpty() || busy)
        return;
    const int part = hexPartCombo->currentIndex();
    ByteRange range;
    // Part 0 or 2 reads only the count, and part 3 the offset and length; for part 1 the range
    // keeps 4096, 0 and 256. A count of "0x100" reads as 256.
    const QString refusal = readByteRange(part == 0 || part == 2, part == 3, hexCountEdit, hexOffsetEdit, hexLengthEdit,
        QStringLiteral("Некорректное количество байт."), range);
    // A bad value stops here with a dialog, before any folder is made or any line is logged.
    if (!refusal.isEmpty()) {
        QMessageBox::critical(window(), QStringLiteral("HEX"), refusal, QMessageBox::Ok);
        return;
    }

    const QString folder = reportDirFor(QStringLiteral("hex"));
    const bool combined = combinedCheck->isChecked();
    beginReportJob(
        QStringLiteral("HEX"), { QStringLiteral("=== HEX старт ===") }, folder, QStringLiteral("HEX: обработка..."));
    // All three range values are sent whatever the part, the unread ones at their defaults.
    emit hexDumpRequested(toolsInputPath, part, range.count, range.offset, range.length, folder, combined);
}

void ToolsTab::startJsonExport()
{
    if (toolsInputPath.isEmpty() || busy)
        return;
    const QString folder = reportDirFor(QStringLiteral("json"));
    const bool combined = combinedCheck->isChecked();
    beginReportJob(
        QStringLiteral("JSON"), { QStringLiteral("=== JSON старт ===") }, folder, QStringLiteral("JSON: обработка..."));
    emit jsonExportRequested(toolsInputPath, folder, combined);
}

void ToolsTab::reportDone(const QString &source, const QString &summary)
{
    const QString done = QStringLiteral("Готово: ") + summary;
    // Sources arrive as "Hex" and "Json" but are logged as "HEX" and "JSON"; an unknown source
    // only refreshes the buttons.
    if (source == QLatin1String("Tail")) {
        // The summary is kept as the report folder; openFolderOf opens it, or the folder that
        // holds it if it names a file.
        lastTailReportDir = summary;
        appendToolsLog(QStringLiteral("Tail"), 0, done);
    } else if (source == QLatin1String("Hex")) {
        lastHexReportDir = summary;
        appendToolsLog(QStringLiteral("HEX"), 0, done);
    } else if (source == QLatin1String("Json")) {
        lastJsonReportDir = summary;
        appendToolsLog(QStringLiteral("JSON"), 0, done);
    }
    updateOpenFolderButtons();
}

void ToolsTab::openTailReportFolder()
{
    openFolderOf(lastTailReportDir);
}

void ToolsTab::openHexReportFolder()
{
    openFolderOf(lastHexReportDir);
}

void ToolsTab::openJsonReportFolder()
{
    openFolderOf(lastJsonReportDir);
}

void ToolsTab::appendToolsLog(const QString &source, int level, const QString &text)
{
    logs->appendSourced(toolsLog, source, level, text);
}

void ToolsTab::queueToolsLog(const QString &source, int level, const QString &text)
{
    logs->queueSourced(toolsLog, source, level, text);
}
