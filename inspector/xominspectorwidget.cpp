#include "xominspectorwidget.h"

#include "hexviewerwidget.h"
#include "inspectortree.h"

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
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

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
    tree = new QTreeWidget(splitter);
    tree->setObjectName(QStringLiteral("tree"));
    splitter->addWidget(hexView);
    splitter->addWidget(tree);
    splitter->setSizes({ 600, 400 });
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    layout->addWidget(splitter, 1);

    tree->setHeaderLabels(
        { QStringLiteral("Поле"), QStringLiteral("Значение"), QStringLiteral("Offset"), QStringLiteral("Size") });
    tree->setColumnWidth(0, 240);
    tree->setColumnWidth(1, 320);
    tree->setColumnWidth(2, 100);
    tree->setColumnWidth(3, 70);
    tree->setAlternatingRowColors(true);
    tree->setUniformRowHeights(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setMinimumWidth(300);

    connect(openButton, &QPushButton::clicked, this, &XomInspectorWidget::onOpenFile);
    connect(clearButton, &QPushButton::clicked, this, &XomInspectorWidget::clear);
    connect(tree, &QTreeWidget::itemClicked, this, &XomInspectorWidget::onTreeItemClicked);
    connect(hexView, &HexViewerWidget::offsetClicked, this, &XomInspectorWidget::onHexByteClicked);
    connect(expandAllButton, &QPushButton::clicked, tree, &QTreeView::expandAll);
    connect(collapseAllButton, &QPushButton::clicked, tree, &QTreeView::collapseAll);
    connect(searchEdit, &QLineEdit::textChanged, this, &XomInspectorWidget::onSearch);
    connect(tree, &QTreeWidget::customContextMenuRequested, this, &XomInspectorWidget::onContextMenu);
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
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(this, QStringLiteral("Ошибка"), QStringLiteral("Не удалось открыть файл."));
        return;
    }
    fileBytes = file.readAll();
    file.close();

    pathEdit->setText(path);
    sizeLabel->setText(QStringLiteral("Размер: %1 байт").arg(fileBytes.size()));
    clearButton->setEnabled(true);

    hexView->setData(fileBytes);
    hexView->clearHighlight();
    hexView->viewport()->update();
    // Let the hex view paint before the tree is built.
    QCoreApplication::processEvents();

    if (!buildInspectorTree(path, schemaPath, tree))
        QMessageBox::warning(this, QStringLiteral("Ошибка"),
            QStringLiteral("Не удалось разобрать структуру XOM.\n"
                           "Возможно, файл повреждён или схема не подходит."));
}

void XomInspectorWidget::clear()
{
    fileBytes.clear();
    pathEdit->clear();
    sizeLabel->clear();
    searchEdit->clear();
    tree->clear();
    hexView->clearHighlight();
    hexView->setData(QByteArray());
    clearButton->setEnabled(false);
}

void XomInspectorWidget::onOpenFile()
{
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Открыть XOM"), QString(), QStringLiteral("XOM (*.xom);;Все файлы (*.*)"));
    if (!path.isEmpty())
        loadFile(path);
}

void XomInspectorWidget::highlightRow(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QVariant offset = item->data(0, Qt::UserRole);
    if (!offset.isValid())
        return;
    const uint64_t size = item->data(1, Qt::UserRole).toULongLong();
    hexView->highlight(offset.toULongLong(), size == 0 ? 1 : size);
}

void XomInspectorWidget::onTreeItemClicked(QTreeWidgetItem *item, int)
{
    highlightRow(item);
}

void XomInspectorWidget::onHexByteClicked(uint64_t offset)
{
    QTreeWidgetItem *best = nullptr;
    uint64_t bestSize = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem *item = *it;
        const QVariant start = item->data(0, Qt::UserRole);
        const QVariant length = item->data(1, Qt::UserRole);
        if (!start.isValid() || !length.isValid())
            continue;
        const uint64_t rowStart = start.toULongLong();
        const uint64_t rowSize = length.toULongLong();
        // offset - rowStart < rowSize: inside the row without overflowing rowStart + rowSize
        if (rowSize == 0 || offset < rowStart || offset - rowStart >= rowSize)
            continue;
        if (!best || rowSize < bestSize) {
            best = item;
            bestSize = rowSize;
        }
    }
    if (!best)
        return;
    tree->setCurrentItem(best);
    for (QTreeWidgetItem *p = best->parent(); p; p = p->parent())
        p->setExpanded(true);
    tree->scrollToItem(best, QAbstractItemView::EnsureVisible);
}

void XomInspectorWidget::onSearch(const QString &text)
{
    const QString needle = text.trimmed().toLower();
    // Hiding and expanding rows one by one would relayout the view each time.
    tree->setUpdatesEnabled(false);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem *item = *it;
        if (needle.isEmpty()) {
            item->setHidden(false);
            continue;
        }
        const bool match = item->text(0).toLower().contains(needle) || item->text(1).toLower().contains(needle);
        item->setHidden(!match);
        if (!match)
            continue;
        // Parents come before their children, so once an ancestor is shown and open, all of its
        // ancestors were opened by an earlier match.
        for (QTreeWidgetItem *p = item->parent(); p && (p->isHidden() || !p->isExpanded()); p = p->parent()) {
            p->setHidden(false);
            p->setExpanded(true);
        }
    }
    tree->setUpdatesEnabled(true);
}

void XomInspectorWidget::onContextMenu(const QPoint &pos)
{
    if (!tree->itemAt(pos))
        return;
    QMenu menu(this);
    QAction *copyValue = menu.addAction(QStringLiteral("Копировать значение"));
    QAction *copyOffset = menu.addAction(QStringLiteral("Копировать offset"));
    QAction *copyAll = menu.addAction(QStringLiteral("Копировать всё (имя: значение)"));
    menu.addSeparator();
    QAction *goToHex = menu.addAction(QStringLiteral("Перейти в HEX"));
    QAction *chosen = menu.exec(tree->viewport()->mapToGlobal(pos));
    // The row is looked up again: the menu ran its own event loop.
    QTreeWidgetItem *item = tree->itemAt(pos);
    if (!chosen || !item)
        return;
    QClipboard *clipboard = QApplication::clipboard();
    if (chosen == copyValue)
        clipboard->setText(item->text(1));
    else if (chosen == copyOffset)
        clipboard->setText(item->text(2));
    else if (chosen == copyAll)
        clipboard->setText(item->text(0) + QStringLiteral(": ") + item->text(1));
    else if (chosen == goToHex)
        highlightRow(item);
}
