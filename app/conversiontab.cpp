/*
 * Drives XOM↔XML conversion: a single input/output pair or a whole folder is turned into a request
 * signal carrying the schema resource path, and progress and the end come back through
 * onXomLogLine and onXomFinished. Choosing an input fills a default output path from its suffix,
 * and that suffix also decides which of decode and encode can run. xomBusy is set by enterRunning,
 * cleared only by onXomFinished, and checked by every start path. setAnalysisBusy lets the window
 * lock the start and browse buttons while another job runs, without touching xomBusy.
 */
#include "conversiontab.h"

#include "logwriter.h"
#include "tabsupport.h"
#include "uihelpers.h"

#include "outputpaths.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Qt resource path (the leading :/ reads from the compiled-in resources); it is sent with every
// single and batch request.
const QString schemaPath = QStringLiteral(":/XOMSCHM.dat");

// Start buttons here carry no icon, except the open-folder button, which gets one after creation.
QPushButton *makeStartButton(const QString &text, const char *name)
{
    return makeButton(QIcon(), text, name, 32);
}

} // namespace

ConversionTab::ConversionTab(LogWriter *logs, QWidget *parent)
    : QWidget(parent)
    , logs(logs)
{
    auto *pageLayout = new QVBoxLayout(this);
    pageLayout->setContentsMargins(6, 6, 6, 6);
    pageLayout->setSpacing(6);

    auto *singleGroup = new QGroupBox(QStringLiteral("Одиночная операция"));
    auto *singleLayout = new QVBoxLayout(singleGroup);
    xomInputEdit = new QLineEdit;
    xomInputEdit->setObjectName(QStringLiteral("xomInputEdit"));
    xomInputBrowseButton = new QPushButton(QStringLiteral("..."));
    xomInputBrowseButton->setObjectName(QStringLiteral("xomInputBrowseButton"));
    // addPathRow makes both edits read-only, so paths change only through the dialogs and
    // setConversionInput or setConversionOutput.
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
    // Open-folder and cancel start disabled; updateConversionButtons enables open-folder once an
    // output path exists, and only enterRunning enables cancel.
    openOutputFolderButton->setEnabled(false);
    cancelButton = makeStartButton(QStringLiteral("Отмена"), "cancelButton");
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
    logs->setModule(xomLog, QStringLiteral("XomXml"));
    logLayout->addWidget(xomLog);
    auto *clearRow = new QHBoxLayout;
    clearRow->addStretch();
    auto *clearLogButton
        = new QPushButton(style()->standardIcon(QStyle::SP_DialogDiscardButton), QStringLiteral("Очистить журнал"));
    clearLogButton->setObjectName(QStringLiteral("clearXomLogButton"));
    clearRow->addWidget(clearLogButton);
    logLayout->addLayout(clearRow);
    pageLayout->addWidget(logGroup, 1);

    connect(xomInputBrowseButton, &QPushButton::clicked, this, &ConversionTab::chooseConversionInput);
    connect(xomOutputBrowseButton, &QPushButton::clicked, this, &ConversionTab::chooseConversionOutput);
    connect(decodeButton, &QPushButton::clicked, this, &ConversionTab::startDecode);
    connect(encodeButton, &QPushButton::clicked, this, &ConversionTab::startEncode);
    connect(decodeAllButton, &QPushButton::clicked, this, &ConversionTab::startDecodeAll);
    connect(encodeAllButton, &QPushButton::clicked, this, &ConversionTab::startEncodeAll);
    connect(cancelButton, &QPushButton::clicked, this, &ConversionTab::cancelConversion);
    connect(openOutputFolderButton, &QPushButton::clicked, this, &ConversionTab::openConversionOutputFolder);
    // The log clear button goes straight to the widget, with no status or log line.
    connect(clearLogButton, &QPushButton::clicked, xomLog, &QPlainTextEdit::clear);

    // With empty paths this leaves decode, encode and open-folder disabled.
    updateConversionButtons();
}

void ConversionTab::addPathRow(QVBoxLayout *layout, const QString &label, QLineEdit *edit, QPushButton *button)
{
    edit->setReadOnly(true);
    button->setFixedWidth(36);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    row->addWidget(edit, 1);
    row->addWidget(button);
    layout->addLayout(row);
}

void ConversionTab::updateConversionButtons()
{
    // The suffix test ignores case: a.XOM enables decode only, b.xml enables encode only, and
    // c.txt or an empty input enables neither. Batch and cancel buttons are not touched here.
    const QString input = xomInputEdit->text();
    decodeButton->setEnabled(!xomBusy && endsWithIgnoringCase(input, ".xom"));
    encodeButton->setEnabled(!xomBusy && endsWithIgnoringCase(input, ".xml"));
    openOutputFolderButton->setEnabled(!xomOutputEdit->text().isEmpty());
}

void ConversionTab::setAnalysisBusy(bool on)
{
    // All six buttons get the same state; neither xomBusy nor the input suffix is consulted, so
    // the suffix rule applies again only when updateConversionButtons next runs.
    for (QPushButton *button :
        { decodeButton, encodeButton, decodeAllButton, encodeAllButton, xomInputBrowseButton, xomOutputBrowseButton })
        button->setEnabled(!on);
}

void ConversionTab::chooseConversionInput()
{
    const QString path = QFileDialog::getOpenFileName(window(), QStringLiteral("Выберите .xom или .xml"), QString(),
        QStringLiteral("XOM/XML (*.xom *.xml);;XOM (*.xom);;XML "
                       "(*.xml);;Все (*.*)"));
    if (!path.isEmpty())
        setConversionInput(path);
}

void ConversionTab::setConversionInput(const QString &path)
{
    xomInputEdit->setText(path);
    // Any input not ending in .xom, .xml included, gets defaultXomOutputPath; an output picked
    // earlier through chooseConversionOutput is overwritten.
    xomOutputEdit->setText(
        endsWithIgnoringCase(path, ".xom") ? defaultXmlOutputPath(path) : defaultXomOutputPath(path));
    updateConversionButtons();
}

void ConversionTab::chooseConversionOutput()
{
    // The save dialog offers the format opposite to the input and starts at the current output
    // path.
    const QString filter = endsWithIgnoringCase(xomInputEdit->text(), ".xom") ? QStringLiteral("XML (*.xml)")
                                                                              : QStringLiteral("XOM (*.xom)");
    const QString path
        = QFileDialog::getSaveFileName(window(), QStringLiteral("Куда сохранить"), xomOutputEdit->text(), filter);
    if (!path.isEmpty())
        setConversionOutput(path);
}

void ConversionTab::setConversionOutput(const QString &path)
{
    xomOutputEdit->setText(path);
    updateConversionButtons();
}

void ConversionTab::startDecode()
{
    startSingleConversion(true);
}

void ConversionTab::startEncode()
{
    startSingleConversion(false);
}

void ConversionTab::startSingleConversion(bool decode)
{
    // The checks run in order: busy, missing paths, then an input suffix that matches the
    // direction; each failure returns before any state changes.
    if (xomBusy)
        return;
    const QString title = decode ? QStringLiteral("XOM→XML") : QStringLiteral("XML→XOM");
    const QString input = xomInputEdit->text();
    const QString output = xomOutputEdit->text();
    if (input.isEmpty() || output.isEmpty()) {
        QMessageBox::warning(window(), title, QStringLiteral("Укажите входной и выходной файл."));
        return;
    }
    if (!endsWithIgnoringCase(input, decode ? ".xom" : ".xml")) {
        QMessageBox::warning(window(), title,
            decode ? QStringLiteral("Вход должен быть .xom") : QStringLiteral("Вход должен быть .xml"));
        return;
    }
    // enterRunning sets xomBusy before the request is emitted, so a repeated click is rejected by
    // the guard above.
    enterRunning(decode ? QStringLiteral("XOM→XML: обработка...") : QStringLiteral("XML→XOM: обработка..."));
    if (decode)
        emit decodeRequested(input, output, schemaPath);
    else
        emit encodeRequested(input, output, schemaPath);
}

void ConversionTab::startDecodeAll()
{
    // Checked before the dialog so no folder is asked for while busy; startFolderConversion checks
    // again because startDecodeFolder and startEncodeFolder can be called directly.
    if (xomBusy)
        return;
    const QString folder = QFileDialog::getExistingDirectory(
        window(), QStringLiteral("Папка с .xom"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        startDecodeFolder(folder);
}

void ConversionTab::startEncodeAll()
{
    if (xomBusy)
        return;
    const QString folder = QFileDialog::getExistingDirectory(
        window(), QStringLiteral("Папка с .xml"), QString(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        startEncodeFolder(folder);
}

void ConversionTab::startDecodeFolder(const QString &folder)
{
    startFolderConversion(folder, true);
}

void ConversionTab::startEncodeFolder(const QString &folder)
{
    startFolderConversion(folder, false);
}

void ConversionTab::startFolderConversion(const QString &folder, bool decode)
{
    if (xomBusy)
        return;
    enterRunning(decode ? QStringLiteral("Пакет XOM→XML...") : QStringLiteral("Пакет XML→XOM..."));
    if (decode)
        emit decodeAllRequested(folder, schemaPath);
    else
        emit encodeAllRequested(folder, schemaPath);
}

void ConversionTab::enterRunning(const QString &statusText)
{
    // Only the four start buttons are locked and cancel is opened; the browse buttons keep their
    // state.
    xomBusy = true;
    decodeButton->setEnabled(false);
    encodeButton->setEnabled(false);
    decodeAllButton->setEnabled(false);
    encodeAllButton->setEnabled(false);
    cancelButton->setEnabled(true);
    emit status(statusText);
}

void ConversionTab::cancelConversion()
{
    // Cancel can be asked once; xomBusy stays set until onXomFinished reports the end.
    emit cancelRequested();
    cancelButton->setEnabled(false);
}

void ConversionTab::openConversionOutputFolder()
{
    openFolderOf(xomOutputEdit->text());
}

void ConversionTab::onXomLogLine(const QString &, int level, const QString &text)
{
    // Levels other than 1, 2 and 3 are logged as 0, so 5 or -1 become 0; the first argument is not
    // used.
    if (level != 1 && level != 2 && level != 3)
        level = 0;
    logs->queue(xomLog, level, text);
}

void ConversionTab::onXomFinished(const QString &source, bool success, const QString &summary)
{
    // Batch buttons are re-enabled directly, and the single buttons through
    // updateConversionButtons from the current input suffix.
    xomBusy = false;
    decodeAllButton->setEnabled(true);
    encodeAllButton->setEnabled(true);
    cancelButton->setEnabled(false);
    updateConversionButtons();
    // Failure and cancellation share one path: the status names both, and the summary is logged at
    // level 3, while success logs it at level 1 with a prefix.
    if (success) {
        emit status(QStringLiteral("Готово (") + source + QLatin1Char(')'));
        logs->append(xomLog, 1, QStringLiteral("Готово: ") + summary);
    } else {
        emit status(QStringLiteral("Ошибка/Отмена (") + source + QLatin1Char(')'));
        logs->append(xomLog, 3, summary);
    }
}
