#include "xominspectorwidget.h"

#include "hexviewerwidget.h"
#include "inspectormodel.h"
#include "inspectorrowat.h"
#include "inspectortree.h"
#include "inspectortreeview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QtAlgorithms>

#include <algorithm>
#include <new>
#include <utility>

XomInspectorWidget::XomInspectorWidget(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    auto *top = new QHBoxLayout;
    openButton = new QPushButton(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Открыть XOM..."), this);
    openButton->setObjectName(QStringLiteral("openButton"));
    clearButton
        = new QPushButton(style()->standardIcon(QStyle::SP_DialogDiscardButton), QStringLiteral("Очистить"), this);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->setEnabled(false);
    pathEdit = new QLineEdit(this);
    pathEdit->setObjectName(QStringLiteral("pathEdit"));
    pathEdit->setReadOnly(true);
    pathEdit->setPlaceholderText(QStringLiteral("Путь к .xom файлу..."));
    searchEdit = new QLineEdit(this);
    searchEdit->setObjectName(QStringLiteral("searchEdit"));
    searchEdit->setPlaceholderText(QStringLiteral("Поиск по имени/значению…"));
    searchEdit->setClearButtonEnabled(true);
    searchEdit->setMaximumWidth(280);
    expandAllButton = new QPushButton(QStringLiteral("Развернуть всё"), this);
    expandAllButton->setObjectName(QStringLiteral("expandAllButton"));
    collapseAllButton = new QPushButton(QStringLiteral("Свернуть всё"), this);
    collapseAllButton->setObjectName(QStringLiteral("collapseAllButton"));
    top->addWidget(openButton);
    top->addWidget(clearButton);
    top->addWidget(pathEdit, 1);
    top->addWidget(searchEdit);
    top->addWidget(expandAllButton);
    top->addWidget(collapseAllButton);
    layout->addLayout(top);

    sizeLabel = new QLabel(this);
    sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    sizeLabel->setStyleSheet(QStringLiteral("color:#606060;"));
    layout->addWidget(sizeLabel);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    hexView = new HexViewerWidget(splitter);
    hexView->setObjectName(QStringLiteral("hexView"));
    hexView->setMinimumWidth(400);
    hexView->setMinimumHeight(300);
    model = new InspectorModel;
    tree = new InspectorTreeView(model, splitter);
    model->setParent(tree);
    tree->setObjectName(QStringLiteral("tree"));
    splitter->addWidget(hexView);
    splitter->addWidget(tree);
    splitter->setSizes({ 600, 400 });
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    layout->addWidget(splitter, 1);

    tree->setColumnWidth(0, 240);
    tree->setColumnWidth(1, 320);
    tree->setColumnWidth(2, 100);
    tree->setColumnWidth(3, 70);
    tree->setAlternatingRowColors(true);
    tree->setUniformRowHeights(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setMinimumWidth(300);

    // Slices short enough that typing or scrolling meanwhile does not stutter: an action that comes
    // during one waits for its end. The first waits a moment, so the freshly opened file is shown
    // and answers a first click without them.
    fillTimer = new QTimer(this);
    connect(fillTimer, &QTimer::timeout, this, [this] {
        fillTimer->setInterval(0);
        try {
            if (!model->fileRows().fillRowsFor(3, sliceLimit))
                fillTimer->stop();
            tree->rowsParsed();
        } catch (const std::bad_alloc &) {
            showOutOfMemory();
        }
    });
    connect(model, &InspectorModel::outOfMemory, this, &XomInspectorWidget::showOutOfMemory);

    connect(openButton, &QPushButton::clicked, this, &XomInspectorWidget::onOpenFile);
    connect(clearButton, &QPushButton::clicked, this, &XomInspectorWidget::clear);
    connect(tree, &InspectorTreeView::clicked, this, &XomInspectorWidget::onTreeItemClicked);
    connect(hexView, &HexViewerWidget::offsetClicked, this, &XomInspectorWidget::onHexByteClicked);
    connect(expandAllButton, &QPushButton::clicked, this, &XomInspectorWidget::expandAll);
    connect(collapseAllButton, &QPushButton::clicked, this, &XomInspectorWidget::collapseAll);
    connect(searchEdit, &QLineEdit::textChanged, this, &XomInspectorWidget::onSearch);
    connect(tree, &QWidget::customContextMenuRequested, this, &XomInspectorWidget::onContextMenu);
}

void XomInspectorWidget::loadFile(const QString &path)
{
    if (path.isEmpty())
        return;
    if (!schemaPath.isEmpty() && !schemaPath.startsWith(QLatin1String(":/")) && !QFile::exists(schemaPath)) {
        QMessageBox::warning(this, QStringLiteral("Схема не найдена"),
            QStringLiteral("Файл схемы XOMSCHM.dat не выбран или не существует."));
        return;
    }
    // Only regular files: a FIFO would block the window and a device would never end.
    if (QFile file(path); !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(this, QStringLiteral("Ошибка"), QStringLiteral("Не удалось открыть файл."));
        return;
    }
    // The previous file goes before the next is read: holding both images and both row sets at once would
    // double the peak. Its memory goes in the background, as after "Очистить".
    opening.cancel();
    releaseFile(true);
    const size_t rowLimit = model->fileRows().rowLimit();
    if (QFileInfo(path).size() <= inlineOpenBytes) {
        showOpened(path, InspectorOpening::open(path, schemaPath, rowLimit));
        return;
    }
    // A large file is read and checked on a thread; the page shows that it is busy and answers meanwhile, and a
    // new open or "Очистить" gives it up.
    showOpening(path);
    opening.start(path, schemaPath, rowLimit, this,
        [this, path](InspectorOpened &&opened) { showOpened(path, std::move(opened)); });
}

void XomInspectorWidget::showOpening(const QString &path)
{
    pathEdit->setText(path);
    sizeText.clear();
    sizeLabel->setText(QStringLiteral("Открытие файла…"));
    clearButton->setEnabled(true);
    setCursor(Qt::BusyCursor);
}

void XomInspectorWidget::showOpened(const QString &path, InspectorOpened &&opened)
{
    unsetCursor();
    if (!opened.read) {
        // The previous file is gone already: the page is empty, as after "Очистить".
        clear();
        QMessageBox::warning(this, QStringLiteral("Ошибка"), QStringLiteral("Не удалось открыть файл."));
        return;
    }
    bool built = opened.build.built;
    // Unless the rows took them, the bytes the view shows are kept here; either way the buffer stays where the
    // read put it.
    heldBytes = std::move(opened.build.bytes);
    model->adoptFile(std::move(*opened.build.rows));
    const ByteStore &bytes = built ? model->fileRows().file().store : heldBytes;
    fileBytes = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));

    pathEdit->setText(path);
    sizeText = QStringLiteral("Размер: %1 байт").arg(fileBytes.size());
    sizeLabel->setText(sizeText);
    clearButton->setEnabled(true);

    hexView->setData(fileBytes);
    hexView->clearHighlight();
    hexView->viewport()->update();

    try {
        // The file's row and its three sections open, the containers stay closed.
        if (built)
            tree->expandToDepth(1);
    } catch (const std::bad_alloc &e) {
        heldBytes = model->fileRows().takeStore(); // the buffer the view shows stays where it is
        model->showMessage(QStringLiteral("Ошибка загрузки"), QStringLiteral("Exception: ") + QLatin1String(e.what()));
        built = false;
    }
    if (built) {
        fillTimer->start(200);
        countRows();
    }
    if (!built)
        QMessageBox::warning(this, QStringLiteral("Ошибка"),
            QStringLiteral("Не удалось разобрать структуру XOM.\n"
                           "Возможно, файл повреждён или схема не подходит."));
}

void XomInspectorWidget::releaseFile(bool inBackground)
{
    stopSearch();
    search.waitIdle(); // their threads read the file
    counting.waitIdle();
    fillTimer->stop(); // the rows it would parse are going
    hexView->setData(QByteArray()); // before the bytes it shows are released
    fileBytes.clear();
    hiddenCurrent = InspectorRow::none; // nothing of the last file's search applies to the next
    model->clear(inBackground);
    heldBytes = decltype(heldBytes)();
}

void XomInspectorWidget::clear()
{
    opening.cancel();
    unsetCursor();
    // The file goes before the search text: a search's rows then go with it, instead of being
    // shown unfiltered for a moment.
    releaseFile(true);
    pathEdit->clear();
    sizeText.clear();
    sizeLabel->clear();
    searchEdit->clear();
    hexView->clearHighlight();
    clearButton->setEnabled(false);
}

void XomInspectorWidget::onOpenFile()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Открыть XOM"), QString(), QStringLiteral("XOM (*.xom);;Все файлы (*.*)"));
    if (!path.isEmpty())
        loadFile(path);
}

void XomInspectorWidget::highlightRow(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    const QVariant offset = index.siblingAtColumn(0).data(Qt::UserRole);
    if (!offset.isValid())
        return;
    const uint64_t size = index.siblingAtColumn(1).data(Qt::UserRole).toULongLong();
    hexView->highlight(offset.toULongLong(), size == 0 ? 1 : size);
}

void XomInspectorWidget::onTreeItemClicked(const QModelIndex &index)
{
    highlightRow(index);
}

uint32_t XomInspectorWidget::currentRow() const
{
    const QModelIndex current = tree->currentIndex();
    return current.isValid() ? model->rowOf(current) : hiddenCurrent;
}

void XomInspectorWidget::restoreCurrent(uint32_t row, bool scroll)
{
    const QModelIndex index = row == InspectorRow::none ? QModelIndex() : model->indexOfRow(row);
    hiddenCurrent = index.isValid() ? InspectorRow::none : row;
    if (!index.isValid())
        return;
    tree->setCurrentIndex(index);
    if (scroll)
        tree->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void XomInspectorWidget::onHexByteClicked(uint64_t offset)
{
    uint32_t best = InspectorRow::none;
    try {
        best = inspectorRowAt(model->fileRows(), offset);
    } catch (const std::bad_alloc &) {
        showOutOfMemory();
        return;
    }
    if (best == InspectorRow::none)
        return;
    // Every ancestor opens; one the search hides shows open once the search is cleared. The row's
    // container is parsed by now, and nothing else needs to be.
    const InspectorRowStore &rows = model->fileRows().parsedRows();
    for (uint32_t p = rows[best].parent; p != InspectorRow::none; p = rows[p].parent) {
        const QModelIndex shown = model->indexOfRow(p);
        if (shown.isValid())
            tree->expand(shown);
        else
            tree->rows().markRowOpen(p);
    }
    const QModelIndex index = model->indexOfRow(best);
    if (!index.isValid()) {
        // The row is current though the search hides it: nothing shown stays selected.
        tree->selectionModel()->clear();
        hiddenCurrent = best;
        return;
    }
    hiddenCurrent = InspectorRow::none;
    tree->setCurrentIndex(index);
    tree->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void XomInspectorWidget::onSearch(const QString &text)
{
    const QString needle = text.trimmed().toLower();
    stopSearch(); // a new letter: nothing of the old needle is shown
    InspectorShownRows shown;
    try {
        if (needle.isEmpty() || model->fileRows().parsedRows().empty()) {
            if (model->presentation().filtered()) {
                const uint32_t current = model->fileRows().parsedRows().empty() ? InspectorRow::none : currentRow();
                // The rows open as they were, with what the search and byte clicks opened.
                tree->clearFilter();
                restoreCurrent(current, true);
            }
            resumeIdleParse();
            return;
        }
        runningNeedle = needle;
        const auto done = [this](InspectorShownRows &&found) {
            stopSearch();
            try {
                applySearch(std::move(found));
            } catch (const std::bad_alloc &) {
                showOutOfMemory();
                return;
            }
            resumeIdleParse();
        };
        // A small file is searched before the letter's event returns.
        if (search.start(model->fileRows(), needle, sliceLimit * 8, shown, this, done, [this] { showOutOfMemory(); })) {
            applySearch(std::move(shown));
            resumeIdleParse();
            return;
        }
    } catch (const std::bad_alloc &) {
        showOutOfMemory();
        return;
    }
    searching = true;
    showSearching(true);
    fillTimer->stop();
    counting.cancel(); // the search has the cores; the counting starts again after it
}

void XomInspectorWidget::stopSearch()
{
    search.cancel();
    searching = false;
    showSearching(false);
}

void XomInspectorWidget::showSearching(bool on)
{
    if (on) {
        tree->viewport()->setCursor(Qt::BusyCursor);
        sizeLabel->setText(sizeText + QStringLiteral("   ·   поиск «%1»…").arg(runningNeedle));
    } else {
        tree->viewport()->unsetCursor();
        sizeLabel->setText(sizeText);
    }
}

void XomInspectorWidget::countRows()
{
    if (searching || model->fileRows().rowsCounted() || counting.running()
        || model->fileRows().containerOffsets().empty())
        return;
    const auto known = [this](std::vector<uint32_t> &&counts) { tree->rowCountsKnown(std::move(counts), true); };
    std::vector<uint32_t> counts;
    try {
        if (counting.countRows(model->fileRows(), sliceLimit * 8, counts, this, known))
            tree->rowCountsKnown(std::move(counts), false);
    } catch (const std::bad_alloc &) {
        // Without the counts, rows not parsed yet count once parsed.
    }
}

void XomInspectorWidget::resumeIdleParse()
{
    countRows();
    // The timer stops itself once nothing is left.
    if (!searching && !model->fileRows().parsedRows().empty() && !fillTimer->isActive())
        fillTimer->start(0);
}

void XomInspectorWidget::applySearch(InspectorShownRows &&shown)
{
    const uint32_t current = currentRow();
    tree->applyFilter(std::move(shown));
    restoreCurrent(current, false);
}

void XomInspectorWidget::expandAll()
{
    try {
        tree->expandAll();
    } catch (const std::bad_alloc &) {
        showOutOfMemory();
    }
}

void XomInspectorWidget::collapseAll()
{
    tree->collapseAll();
}

void XomInspectorWidget::showOutOfMemory()
{
    releaseFile();
    InspectorModel::giveBackMemory();
    model->showMessage(QStringLiteral("Ошибка загрузки"), QStringLiteral("Exception: std::bad_alloc"));
    clearButton->setEnabled(true);
}

void XomInspectorWidget::onContextMenu(const QPoint &pos)
{
    if (!tree->indexAt(pos).isValid())
        return;
    QMenu menu(this);
    QAction *copyValue = menu.addAction(QStringLiteral("Копировать значение"));
    QAction *copyOffset = menu.addAction(QStringLiteral("Копировать offset"));
    QAction *copyAll = menu.addAction(QStringLiteral("Копировать всё (имя: значение)"));
    menu.addSeparator();
    QAction *goToHex = menu.addAction(QStringLiteral("Перейти в HEX"));
    QAction *chosen = menu.exec(tree->viewport()->mapToGlobal(pos));
    // The row is looked up again: the menu ran its own event loop.
    const QModelIndex index = tree->indexAt(pos);
    if (!chosen || !index.isValid())
        return;
    const auto column = [&](int c) { return index.siblingAtColumn(c).data().toString(); };
    QClipboard *clipboard = QApplication::clipboard();
    if (chosen == copyValue)
        clipboard->setText(column(1));
    else if (chosen == copyOffset)
        clipboard->setText(column(2));
    else if (chosen == copyAll)
        clipboard->setText(column(0) + QStringLiteral(": ") + column(1));
    else if (chosen == goToHex)
        highlightRow(index);
}
