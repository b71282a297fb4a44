#include "xominspectorwidget.h"

#include "hexviewerwidget.h"
#include "inspectormodel.h"
#include "inspectortreeview.h"
#include "inspectortree.h"
#include "fetchedrows.h"
#include "schemapayloads.h"
#include "shownwidget.h"
#include "xombuilder.h"
#include "xomschema.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <thread>

namespace {

const char schemaText[] = R"(<?xml version="1.0" encoding="utf-8"?>
<xomSCHM Xgame="TEST">
  <TSkip guid="{01}"><A>XUInt8</A><Late Xver="3">XUInt32</Late><B>XUInt8</B></TSkip>
</xomSCHM>
)";

// XDataBank #1 referring to the two XIntResourceDetails #2 and #3.
QByteArray dataBankFile()
{
    XomBuilder b;
    b.strings = { "", "First", "Second" };
    b.addType("XDataBank", 1);
    b.addType("XIntResourceDetails", 2);
    b.addContainer(QByteArray(1, '\x01') + varint(2) + varint(2) + varint(3) + QByteArray(7, '\0'));
    b.addContainer(le32(7) + varint(1) + le32(0));
    b.addContainer(le32(quint32(-9)) + varint(2) + le32(1));
    return b.build();
}

QByteArray skipFile()
{
    XomBuilder b;
    b.strings = { "" };
    b.addType("TSkip", 1);
    b.addContainer(QByteArray("\x05\x06", 2), true, 2);
    return b.build();
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write a fixture");
    f.write(bytes);
    return path;
}

// Runs `act` on the first widget `find` yields once the event loop has shown it; polls
// because a modal loop may start only after other pending events. Gives up when `context` goes.
void whenShown(
    std::function<QWidget *()> find, std::function<void(QWidget *)> act, int triesLeft = 200, QObject *context = qApp)
{
    QTimer::singleShot(10, context, [=] {
        if (QWidget *w = find())
            act(w);
        else if (triesLeft > 0)
            whenShown(find, act, triesLeft - 1, context);
    });
}

struct MessageBoxCatcher
{
    QString title;
    QString text;
    int seen = 0;

    void arm()
    {
        whenShown([] { return QApplication::activeModalWidget(); },
            [this](QWidget *w) {
                if (auto *box = qobject_cast<QMessageBox *>(w)) {
                    title = box->windowTitle();
                    text = box->text();
                    ++seen;
                }
                w->close();
            });
    }
};

// Chooses the context menu entry named `entry` once the menu pops up.
void chooseMenuEntry(const QString &entry, QStringList *entries, int tries = 200, QObject *context = qApp)
{
    whenShown([] { return QApplication::activePopupWidget(); },
        [=](QWidget *w) {
            auto *menu = qobject_cast<QMenu *>(w);
            if (!menu)
                return;
            for (QAction *a : menu->actions()) {
                entries->append(a->isSeparator() ? QStringLiteral("-") : a->text());
                if (a->text() == entry)
                    menu->setActiveAction(a);
            }
            QTest::keyClick(menu, Qt::Key_Return);
        },
        tries, context);
}

// Every row of the tree's model, parents before children.
QList<QModelIndex> allRows(const InspectorTreeView *tree)
{
    QList<QModelIndex> rows;
    const QAbstractItemModel *m = tree->model();
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int r = 0; r < fetchedRowCount(m, parent); ++r) {
            const QModelIndex child = m->index(r, 0, parent); // rows may move while the walk appends
            rows << child;
            walk(child);
        }
    };
    walk(QModelIndex());
    return rows;
}

QModelIndex findRow(InspectorTreeView *tree, const QString &name)
{
    for (const QModelIndex &at : allRows(tree))
        if (at.data().toString() == name)
            return at;
    return QModelIndex();
}

bool isHidden(const InspectorTreeView *tree, const QModelIndex &at)
{
    return tree->isRowHidden(at.row(), at.parent());
}

bool shown(const InspectorTreeView *tree, QModelIndex at)
{
    for (; at.isValid(); at = at.parent())
        if (isHidden(tree, at))
            return false;
    return true;
}

// The rows a user sees: shown rows whose ancestors are all expanded.
QStringList visibleRows(InspectorTreeView *tree)
{
    QStringList rows;
    for (const QModelIndex &at : allRows(tree)) {
        bool open = shown(tree, at);
        for (QModelIndex p = at.parent(); p.isValid() && open; p = p.parent())
            open = tree->isExpanded(p);
        if (open)
            rows << at.data().toString();
    }
    return rows;
}

// The highlighted bytes among the first `count` as the hex view paints them.
QList<int> litBytes(HexViewerWidget *view, int count)
{
    const QImage image = view->viewport()->grab().toImage();
    const HexViewMetrics m = view->metrics();
    QList<int> lit;
    for (int p = 0; p < count; ++p) {
        const int row = p / m.bytesPerRow;
        const int x = m.hexX() + 3 * (p % m.bytesPerRow) * m.charWidth - 1;
        const int y = row * m.lineHeight + m.lineHeight / 2;
        if (y < image.height() && image.pixelColor(x, y) == QColor(255, 215, 0))
            lit << p;
    }
    return lit;
}

QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out << i;
    return out;
}

} // namespace

class TestXomInspectorWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void initialState();
    void loadAndClear();
    void treeClickHighlights();
    void byteClickSelectsSmallestRow();
    void search();
    void contextMenu_data();
    void contextMenu();
    void messageBoxes();
    void waitShowsWhileOpening();
    void threadedOpenMatchesInline_data();
    void threadedOpenMatchesInline();
    void secondOpenSupersedesFirst();
    void clearDuringOpen();
    void searchWhileJudging();
    void letterAtEveryStep();
    void busyWhileSearching();
    void actionsLeaveFreshRows();
    void manyContainers();
    void outOfMemory_data();
    void outOfMemory();
    void searchOnDamagedFile_data();
    void searchOnDamagedFile();

private:
    QTemporaryDir dir;
    XomInspectorWidget *widget = nullptr;
    InspectorTreeView *tree = nullptr;
    HexViewerWidget *hexView = nullptr;
};

void TestXomInspectorWidget::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QVERIFY(dir.isValid());
}

void TestXomInspectorWidget::init()
{
    widget = new XomInspectorWidget;
    widget->schemaPath = QStringLiteral(":/XOMSCHM.dat");
    QVERIFY(showAtSize(*widget, QSize(1200, 800)));
    tree = widget->findChild<InspectorTreeView *>(QStringLiteral("tree"));
    hexView = widget->findChild<HexViewerWidget *>(QStringLiteral("hexView"));
    QVERIFY(tree && hexView);
}

void TestXomInspectorWidget::cleanup()
{
    delete widget;
    widget = nullptr;
}

void TestXomInspectorWidget::initialState()
{
    QCOMPARE(tree->model()->columnCount(), 4);
    const auto header = [this](int c) { return tree->model()->headerData(c, Qt::Horizontal).toString(); };
    QCOMPARE(QStringList({ header(0), header(1), header(2), header(3) }),
        QStringList({ "Поле", "Значение", "Offset", "Size" }));
    QVERIFY(!widget->findChild<QPushButton *>(QStringLiteral("clearButton"))->isEnabled());
    QCOMPARE(widget->findChild<QLineEdit *>(QStringLiteral("pathEdit"))->placeholderText(),
        QStringLiteral("Путь к .xom файлу..."));
    QCOMPARE(hexView->metrics().rows(), 0);
    widget->loadFile(QString()); // nothing happens
    QCOMPARE(tree->model()->rowCount(), 0);
}

void TestXomInspectorWidget::loadAndClear()
{
    const QByteArray bytes = dataBankFile();
    const QString path = writeFile(dir, QStringLiteral("bank.xom"), bytes);
    widget->loadFile(path);
    auto *clearButton = widget->findChild<QPushButton *>(QStringLiteral("clearButton"));
    auto *searchEdit = widget->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    QCOMPARE(widget->findChild<QLineEdit *>(QStringLiteral("pathEdit"))->text(), path);
    QCOMPARE(widget->findChild<QLabel *>(QStringLiteral("sizeLabel"))->text(),
        QStringLiteral("Размер: %1 байт").arg(bytes.size()));
    QVERIFY(clearButton->isEnabled());
    QCOMPARE(hexView->metrics().size, uint64_t(bytes.size()));
    QCOMPARE(tree->model()->rowCount(), 1);
    QVERIFY(findRow(tree, QStringLiteral("[#1] XDataBank")).isValid());

    searchEdit->setText(QStringLiteral("section"));
    QTest::mouseClick(clearButton, Qt::LeftButton);
    QCOMPARE(tree->model()->rowCount(), 0);
    QCOMPARE(hexView->metrics().size, uint64_t(0));
    QVERIFY(searchEdit->text().isEmpty());
    QVERIFY(widget->findChild<QLabel *>(QStringLiteral("sizeLabel"))->text().isEmpty());
    QVERIFY(widget->findChild<QLineEdit *>(QStringLiteral("pathEdit"))->text().isEmpty());
    QVERIFY(!clearButton->isEnabled());
}

void TestXomInspectorWidget::treeClickHighlights()
{
    widget->loadFile(writeFile(dir, QStringLiteral("bank.xom"), dataBankFile()));
    auto click = [&](const QString &name) {
        const QModelIndex item = findRow(tree, name);
        QVERIFY(item.isValid());
        tree->scrollTo(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(item).center());
    };
    click(QStringLiteral("Заголовок"));
    QCOMPARE(litBytes(hexView, 96), range(0, 63));
    click(QStringLiteral("NumTypes"));
    QCOMPARE(litBytes(hexView, 96), range(24, 27));
    click(QStringLiteral("XOM Файл")); // no byte range: the highlight stays
    QCOMPARE(litBytes(hexView, 96), range(24, 27));
    click(QStringLiteral("Контейнеры")); // offset 0, size 0: one byte
    QCOMPARE(litBytes(hexView, 96), QList<int> { 0 });
}

void TestXomInspectorWidget::byteClickSelectsSmallestRow()
{
    widget->schemaPath = writeFile(dir, QStringLiteral("schema.xml"), schemaText);
    const QByteArray bytes = skipFile();
    widget->loadFile(writeFile(dir, QStringLiteral("skip.xom"), bytes));
    const QModelIndex container = findRow(tree, QStringLiteral("[#1] TSkip"));
    QVERIFY(container.isValid() && !tree->isExpanded(container));

    const HexViewMetrics m = hexView->metrics();
    auto clickByte = [&](int p) {
        const QPoint at(m.hexX() + 3 * (p % 16) * m.charWidth + 2, (p / 16) * m.lineHeight + m.lineHeight / 2);
        QTest::mouseClick(hexView->viewport(), Qt::LeftButton, {}, at);
    };
    clickByte(30);
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("MaxCount"));
    QVERIFY(tree->isExpanded(tree->currentIndex().parent()));

    // "Late" is skipped: size 0 at the offset of "B", which wins.
    const int b = bytes.size() - 1;
    clickByte(b);
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("B"));
    QVERIFY(tree->isExpanded(container));
    clickByte(b - 8); // the CTNR header belongs to the container row alone
    QCOMPARE(tree->currentIndex(), container);
    clickByte(b - 10); // the string table: no row covers it
    QCOMPARE(tree->currentIndex(), container);

    // "Перейти в HEX" on the size-0 row lights one byte at its offset.
    const QModelIndex late = findRow(tree, QStringLiteral("Late"));
    QStringList entries;
    chooseMenuEntry(QStringLiteral("Перейти в HEX"), &entries);
    emit tree->customContextMenuRequested(tree->visualRect(late).center());
    QCOMPARE(litBytes(hexView, bytes.size()), QList<int> { b });
}

void TestXomInspectorWidget::search()
{
    widget->loadFile(writeFile(dir, QStringLiteral("bank.xom"), dataBankFile()));
    auto *searchEdit = widget->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    const QStringList before = visibleRows(tree);

    QModelIndex first;
    for (const QModelIndex &at : allRows(tree))
        if (at.siblingAtColumn(1).data().toString() == QLatin1String("First"))
            first = at;
    QVERIFY(first.isValid());
    const quint64 firstOffset = first.data(Qt::UserRole).toULongLong();
    const quint64 firstSize = first.siblingAtColumn(1).data(Qt::UserRole).toULongLong();

    searchEdit->setText(QStringLiteral("  xdatabank "));
    QCOMPARE(visibleRows(tree),
        QStringList({ "XOM Файл", "Таблица типов", "[0] XDataBank", "Name", "Контейнеры", "[#1] XDataBank" }));
    // Rows the search hides are not rows of the view at all.
    QVERIFY(!findRow(tree, QStringLiteral("Заголовок")).isValid());
    QVERIFY(!findRow(tree, QStringLiteral("Section")).isValid());

    searchEdit->setText(QStringLiteral("First")); // a value: the string of container #2
    QCOMPARE(visibleRows(tree), QStringList({ "XOM Файл", "Контейнеры", "[#2] XIntResourceDetails", "Name" }));
    // A click and the context menu act on the row shown there.
    const QModelIndex name = findRow(tree, QStringLiteral("Name"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(name).center());
    QCOMPARE(
        litBytes(hexView, 2 * int(firstOffset + firstSize)), range(int(firstOffset), int(firstOffset + firstSize - 1)));
    QStringList entries;
    chooseMenuEntry(QStringLiteral("Копировать всё (имя: значение)"), &entries);
    emit tree->customContextMenuRequested(tree->visualRect(name).center());
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("Name: First"));

    searchEdit->clear();
    for (const QModelIndex &at : allRows(tree))
        QVERIFY(!isHidden(tree, at));
    QVERIFY(tree->isExpanded(findRow(tree, QStringLiteral("[#2] XIntResourceDetails")))); // stays open
    QVERIFY(visibleRows(tree).size() > before.size());
}

void TestXomInspectorWidget::contextMenu_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("clipboard");

    QTest::newRow("value") << "Копировать значение"
                           << "3";
    QTest::newRow("offset") << "Копировать offset"
                            << "0X18";
    QTest::newRow("name and value") << "Копировать всё (имя: значение)"
                                    << "NumTypes: 3";
}

void TestXomInspectorWidget::contextMenu()
{
    QFETCH(QString, entry);
    QFETCH(QString, clipboard);
    XomBuilder b;
    b.strings = { "" };
    b.addType("A", 0);
    b.addType("B", 0);
    b.addType("C", 0);
    widget->loadFile(writeFile(dir, QStringLiteral("three.xom"), b.build()));
    // No row's text is on the clipboard before its entry: the first finds it empty and each other the previous
    // row's text. Nothing else is put there, as two changes in a row can make Wine's X11 clipboard hand back the
    // older one; for the same reason the text is read until it comes (a wrong column never becomes it).

    const QModelIndex numTypes = findRow(tree, QStringLiteral("NumTypes"));
    QStringList entries;
    QObject watching; // a menu that never showed is not waited for after the test
    chooseMenuEntry(entry, &entries, 200, &watching);
    emit tree->customContextMenuRequested(tree->visualRect(numTypes).center());
    QCOMPARE(entries,
        QStringList(
            { "Копировать значение", "Копировать offset", "Копировать всё (имя: значение)", "-", "Перейти в HEX" }));
#ifdef Q_OS_WIN
    // The clipboard is the session's: while another program holds it open a copy fails (Qt logs
    // CLIPBRD_E_CANT_OPEN), so the entry is chosen again; a wrong column still never gives the text.
    // A try whose menu did not show gives up with it, not in a later menu.
    for (int again = 0;
         again < 3 && !QTest::qWaitFor([&] { return QApplication::clipboard()->text() == clipboard; }, 2000); ++again) {
        QStringList ignored;
        QObject attempt;
        chooseMenuEntry(entry, &ignored, 200, &attempt);
        emit tree->customContextMenuRequested(tree->visualRect(numTypes).center());
    }
#endif
    QTRY_COMPARE(QApplication::clipboard()->text(), clipboard);

    // Below the last row there is no menu (a menu would be closed by the catcher, which gives up
    // before the next test).
    entries.clear();
    chooseMenuEntry(entry, &entries, 5, &watching);
    emit tree->customContextMenuRequested(QPoint(5, tree->viewport()->height() - 2));
    QTest::qWait(100);
    QVERIFY(entries.isEmpty());
    QVERIFY(!QApplication::activePopupWidget());
}

void TestXomInspectorWidget::messageBoxes()
{
    const QString path = writeFile(dir, QStringLiteral("bank.xom"), dataBankFile());
    MessageBoxCatcher box;

    widget->schemaPath = dir.filePath(QStringLiteral("XOMSCHM.dat"));
    box.arm();
    widget->loadFile(path);
    QCOMPARE(box.seen, 1);
    QCOMPARE(box.title, QStringLiteral("Схема не найдена"));
    QCOMPARE(box.text, QStringLiteral("Файл схемы XOMSCHM.dat не выбран или не существует."));
    QCOMPARE(tree->model()->rowCount(), 0);
    QCOMPARE(hexView->metrics().size, uint64_t(0));

    widget->schemaPath.clear(); // no check: the built-in schema is loaded
    widget->loadFile(path);
    QVERIFY(findRow(tree, QStringLiteral("[#1] XDataBank")).isValid());

    box.arm();
    widget->loadFile(dir.filePath(QStringLiteral("missing.xom")));
    QCOMPARE(box.seen, 2);
    QCOMPARE(box.title, QStringLiteral("Ошибка"));
    QCOMPARE(box.text, QStringLiteral("Не удалось открыть файл."));
    QVERIFY(findRow(tree, QStringLiteral("[#1] XDataBank")).isValid()); // the previous file stays

    QByteArray broken = dataBankFile();
    broken[0] = 'X';
    const QString brokenPath = writeFile(dir, QStringLiteral("broken.xom"), broken);
    box.arm();
    widget->loadFile(brokenPath);
    QCOMPARE(box.seen, 3);
    QCOMPARE(box.title, QStringLiteral("Ошибка"));
    QCOMPARE(box.text,
        QStringLiteral("Не удалось разобрать структуру XOM.\nВозможно, файл повреждён или схема не подходит."));
    QCOMPARE(tree->model()->rowCount(), 1);
    QCOMPARE(tree->model()->index(0, 0).data().toString(), QStringLiteral("Ошибка загрузки"));
    QCOMPARE(tree->model()->index(0, 1).data().toString(), QStringLiteral("not a XOM (bad magic)"));
    QCOMPARE(hexView->metrics().size, uint64_t(broken.size())); // the bytes are shown
    QVERIFY(widget->findChild<QPushButton *>(QStringLiteral("clearButton"))->isEnabled());
}

void TestXomInspectorWidget::waitShowsWhileOpening()
{
    // A file read on a thread: the page says so and shows a busy cursor meanwhile, but not over the open's
    // message, and none is left behind.
    widget->setInlineOpenBytes(0);
    auto *sizeLabel = widget->findChild<QLabel *>(QStringLiteral("sizeLabel"));
    const auto busy
        = [this] { return widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::BusyCursor; };
    const QString path = writeFile(dir, QStringLiteral("bank.xom"), dataBankFile());
    widget->loadFile(path);
    QVERIFY(widget->isOpening());
    QVERIFY(busy());
    QCOMPARE(sizeLabel->text(), QStringLiteral("Открытие файла…"));
    QVERIFY(widget->findChild<QPushButton *>(QStringLiteral("clearButton"))->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!widget->isOpening(), 10000);
    QVERIFY(!busy());
    QCOMPARE(sizeLabel->text(), QStringLiteral("Размер: %1 байт").arg(dataBankFile().size()));
    QVERIFY(findRow(tree, QStringLiteral("[#1] XDataBank")).isValid());

    QByteArray broken = dataBankFile();
    broken[0] = 'X';
    bool overMessage = true;
    whenShown([] { return QApplication::activeModalWidget(); },
        [&](QWidget *w) {
            overMessage = busy();
            w->close();
        });
    widget->loadFile(writeFile(dir, QStringLiteral("broken.xom"), broken));
    QTRY_VERIFY_WITH_TIMEOUT(!widget->isOpening(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!overMessage, 10000);
    QVERIFY(!busy());
}

namespace {

// Every row of the model with its texts, two blanks a level.
QString renderModel(const QAbstractItemModel *m, const QModelIndex &parent = QModelIndex(), int depth = 0)
{
    QString text;
    for (int r = 0; r < fetchedRowCount(m, parent); ++r) {
        const QModelIndex at = m->index(r, 0, parent);
        text += QString(2 * depth, QLatin1Char(' ')) + at.data().toString() + QLatin1Char('|')
            + m->index(r, 1, parent).data().toString() + QLatin1Char('|') + m->index(r, 2, parent).data().toString()
            + QLatin1Char('\n') + renderModel(m, at, depth + 1);
    }
    return text;
}

// The rows a user can scroll to, top to bottom, with their depth.
QString renderInView(const InspectorTreeView *tree)
{
    QString text;
    for (QModelIndex at = tree->model()->index(0, 0); at.isValid(); at = fetchedIndexBelow(tree, at)) {
        int depth = 0;
        for (QModelIndex p = at.parent(); p.isValid(); p = p.parent())
            ++depth;
        text += QString(2 * depth, QLatin1Char(' ')) + at.data().toString() + QLatin1Char('|')
            + at.siblingAtColumn(1).data().toString() + QLatin1Char('\n');
    }
    return text;
}

InspectorModel *modelOf(InspectorTreeView *tree)
{
    return qobject_cast<InspectorModel *>(tree->model());
}

// A second page to compare the test's own with, shown as it is (a shown view sets a current row,
// which a cleared search scrolls to), with the file open.
void openShown(XomInspectorWidget &page, const QString &path)
{
    page.schemaPath = QStringLiteral(":/XOMSCHM.dat");
    page.resize(1200, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.loadFile(path);
}

} // namespace

// Letters typed while the judging of the previous needle still runs: the tree ends with exactly
// the rows the last needle shows when it is typed at once.
void TestXomInspectorWidget::searchWhileJudging()
{
    const QString path
        = writeFile(dir, QStringLiteral("laid.xom"), schemaLaidOutFile(builtInSchema(), 5, 120, 30, 90).build());
    // The same page judging each needle at once.
    XomInspectorWidget fresh;
    openShown(fresh, path);
    auto *freshTree = fresh.findChild<InspectorTreeView *>(QStringLiteral("tree"));
    auto *freshSearch = fresh.findChild<QLineEdit *>(QStringLiteral("searchEdit"));

    widget->setSliceLimit(40);
    widget->loadFile(path);
    auto *searchEdit = widget->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    for (const QString &typed : { QStringLiteral("x"), QStringLiteral("xd"), QStringLiteral("e"), QStringLiteral("na"),
             QStringLiteral("nam") }) {
        searchEdit->setText(typed);
        QVERIFY(widget->isSearching()); // the slices are small: the judging goes on after the letter
    }
    QTRY_VERIFY_WITH_TIMEOUT(!widget->isSearching(), 20000);
    freshSearch->setText(QStringLiteral("nam"));
    QVERIFY(!fresh.isSearching());
    QCOMPARE(renderInView(tree), renderInView(freshTree));
    QVERIFY(renderInView(tree).count(QLatin1Char('\n')) > 3);

    // A narrower needle after a finished one, and a clear while one is judged.
    searchEdit->setText(QStringLiteral("name"));
    QTRY_VERIFY_WITH_TIMEOUT(!widget->isSearching(), 20000);
    freshSearch->setText(QStringLiteral("name"));
    QCOMPARE(renderInView(tree), renderInView(freshTree));
    searchEdit->setText(QStringLiteral("q"));
    searchEdit->clear();
    QVERIFY(!widget->isSearching());
    freshSearch->clear(); // a needle cleared before it was judged opened nothing
    QCOMPARE(renderInView(tree), renderInView(freshTree));
}

// A search is judged on threads of its own and its rows come back to the window in one piece: a
// letter typed at any moment of it, also while the old needle's rows are on their way, leaves
// exactly the rows of the final needle.
void TestXomInspectorWidget::letterAtEveryStep()
{
    const QString path
        = writeFile(dir, QStringLiteral("laid.xom"), schemaLaidOutFile(builtInSchema(), 5, 120, 30, 90).build());
    XomInspectorWidget fresh;
    openShown(fresh, path);
    fresh.findChild<QLineEdit *>(QStringLiteral("searchEdit"))->setText(QStringLiteral("na"));
    QVERIFY(!fresh.isSearching());
    const QString expected = renderInView(fresh.findChild<InspectorTreeView *>(QStringLiteral("tree")));

    widget->setSliceLimit(40);
    auto *searchEdit = widget->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    const auto untilDone = [](const XomInspectorWidget &w) {
        for (int turns = 0; w.isSearching() && turns < 1000000; ++turns)
            QCoreApplication::sendPostedEvents(), QCoreApplication::processEvents();
    };
    for (int pause = 0; pause <= 30; pause += 3) {
        widget->loadFile(path);
        searchEdit->clear();
        searchEdit->setText(QStringLiteral("n"));
        QVERIFY(widget->isSearching());
        // No events meanwhile: the first needle's rows may be waiting to be shown.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        searchEdit->setText(QStringLiteral("na"));
        untilDone(*widget);
        QVERIFY(!widget->isSearching());
        QCOMPARE(renderInView(tree), expected);
    }
}

// While a search is judged the tree shows a busy cursor and the size label says what is searched;
// both go when the rows are shown, and when the search is given up.
void TestXomInspectorWidget::busyWhileSearching()
{
    const QString path
        = writeFile(dir, QStringLiteral("laid.xom"), schemaLaidOutFile(builtInSchema(), 5, 120, 30, 90).build());
    widget->setSliceLimit(40);
    widget->loadFile(path);
    auto *sizeLabel = widget->findChild<QLabel *>(QStringLiteral("sizeLabel"));
    const QString idle = sizeLabel->text();
    QVERIFY(idle.startsWith(QStringLiteral("Размер: ")));
    QCOMPARE(tree->viewport()->cursor().shape(), Qt::ArrowCursor);
    auto *searchEdit = widget->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    searchEdit->setText(QStringLiteral("na"));
    QVERIFY(widget->isSearching());
    QCOMPARE(tree->viewport()->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(sizeLabel->text(), idle + QStringLiteral("   ·   поиск «na»…"));
    QTRY_VERIFY_WITH_TIMEOUT(!widget->isSearching(), 20000);
    QCOMPARE(tree->viewport()->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(sizeLabel->text(), idle);

    searchEdit->setText(QStringLiteral("e"));
    QVERIFY(widget->isSearching());
    searchEdit->clear();
    QCOMPARE(tree->viewport()->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(sizeLabel->text(), idle);
}

// Clearing a search, "Развернуть всё" and "Свернуть всё" leave the rows a fresh open has, and
// "Очистить" then a new open shows what a fresh open shows.
void TestXomInspectorWidget::actionsLeaveFreshRows()
{
    const QString path
        = writeFile(dir, QStringLiteral("laid.xom"), schemaLaidOutFile(builtInSchema(), 7, 60, 30, 90).build());
    XomInspectorWidget fresh;
    fresh.schemaPath = QStringLiteral(":/XOMSCHM.dat");
    fresh.loadFile(path);
    auto *freshTree = fresh.findChild<InspectorTreeView *>(QStringLiteral("tree"));
    const QString freshView = renderInView(freshTree);
    const QString freshRows = renderModel(freshTree->model());

    widget->loadFile(path);
    auto *searchEdit = widget->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    searchEdit->setText(QStringLiteral("x"));
    searchEdit->clear();
    QCOMPARE(renderModel(tree->model()), freshRows);
    QTest::mouseClick(widget->findChild<QPushButton *>(QStringLiteral("expandAllButton")), Qt::LeftButton);
    QCOMPARE(renderModel(tree->model()), freshRows);
    QCOMPARE(renderInView(tree).count(QLatin1Char('\n')), freshRows.count(QLatin1Char('\n')));
    QTest::mouseClick(widget->findChild<QPushButton *>(QStringLiteral("collapseAllButton")), Qt::LeftButton);
    QCOMPARE(renderModel(tree->model()), freshRows);
    QCOMPARE(renderInView(tree).count(QLatin1Char('\n')), 1);

    searchEdit->setText(QStringLiteral("x"));
    QTest::mouseClick(widget->findChild<QPushButton *>(QStringLiteral("expandAllButton")), Qt::LeftButton);
    QTest::mouseClick(widget->findChild<QPushButton *>(QStringLiteral("clearButton")), Qt::LeftButton);
    QCOMPARE(tree->model()->rowCount(), 0);
    widget->loadFile(path);
    QCOMPARE(renderInView(tree), freshView);
    QCOMPARE(renderModel(tree->model()), freshRows);
}

// Many containers, all below "Контейнеры" from the open on: a byte click in the last one makes
// it current, and "Развернуть всё" puts every row in view.
void TestXomInspectorWidget::manyContainers()
{
    const int count = 2 * 2048 + 100;
    const QByteArray bytes = schemaLaidOutFile(builtInSchema(), 9, count, 20, 12).build();
    const QString path = writeFile(dir, QStringLiteral("many.xom"), bytes);
    widget->loadFile(path);
    const QModelIndex containers = tree->model()->index(2, 0, tree->model()->index(0, 0));
    QCOMPARE(tree->model()->rowCount(containers), count);

    // The last byte lies in the last container, which becomes current.
    emit hexView->offsetClicked(uint64_t(bytes.size() - 1) - 40);
    QVERIFY(tree->currentIndex().isValid());
    QVERIFY(tree->visualRect(tree->currentIndex()).isValid());

    widget->clear();
    widget->loadFile(path);
    QTest::mouseClick(widget->findChild<QPushButton *>(QStringLiteral("expandAllButton")), Qt::LeftButton);
    QCOMPARE(tree->model()->rowCount(containers), count);
    // Every row is in view once the background parse has reached the last container.
    QTRY_VERIFY_WITH_TIMEOUT(!modelOf(tree)->fileRows().hasDeferredRows(), 60000);
    QCOMPARE(renderInView(tree).count(QLatin1Char('\n')), renderModel(tree->model()).count(QLatin1Char('\n')));
}

void TestXomInspectorWidget::outOfMemory_data()
{
    QTest::addColumn<QString>("action");

    QTest::newRow("open") << "";
    QTest::newRow("search") << "search";
    QTest::newRow("expand all") << "expand";
    QTest::newRow("a container opened") << "container";
    QTest::newRow("idle parse") << "idle";
}

// Memory that runs out while opening, searching, expanding or parsing later leaves the page with
// the error row and nothing of the file; the window goes on, and the next open works.
void TestXomInspectorWidget::outOfMemory()
{
    QFETCH(QString, action);
    const QString path
        = writeFile(dir, QStringLiteral("laid.xom"), schemaLaidOutFile(builtInSchema(), 7, 60, 30, 90).build());
    InspectorModel *model = modelOf(tree);
    QVERIFY(model);
    // The open makes the rows down to the containers; their fields come later.
    widget->loadFile(path);
    const size_t opened = model->fileRows().parsedRows().size();
    widget->clear();
    model->fileRows().setRowLimit(action.isEmpty() ? opened / 2 : opened + 20);
    MessageBoxCatcher box;
    if (action.isEmpty())
        box.arm();
    widget->loadFile(path);
    if (action == QLatin1String("search"))
        widget->findChild<QLineEdit *>(QStringLiteral("searchEdit"))->setText(QStringLiteral("e"));
    else if (action == QLatin1String("expand"))
        QTest::mouseClick(widget->findChild<QPushButton *>(QStringLiteral("expandAllButton")), Qt::LeftButton);
    else if (action == QLatin1String("container")) // the view asks for the rows, from its own layout
        for (int i = 1; i <= 60; ++i)
            tree->expand(findRow(tree,
                QStringLiteral("[#%1] ").arg(i)
                    + inspectorTypeName(modelOf(tree)->fileRows().file(),
                        modelOf(tree)->fileRows().file().containers[size_t(i)].typeIndex)));
    if (action.isEmpty()) {
        QCOMPARE(box.seen, 1);
        QCOMPARE(box.title, QStringLiteral("Ошибка"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(tree->model()->index(0, 0).data().toString(), QStringLiteral("Ошибка загрузки"), 10000);
    QCOMPARE(tree->model()->rowCount(), 1);
    QCOMPARE(tree->model()->index(0, 1).data().toString(), QStringLiteral("Exception: std::bad_alloc"));
    if (!action.isEmpty())
        QCOMPARE(hexView->metrics().size, uint64_t(0)); // the rows and the bytes went together

    model->fileRows().setRowLimit(SIZE_MAX);
    widget->loadFile(path);
    QVERIFY(findRow(tree, QStringLiteral("[#1] XDataBank")).isValid() || tree->model()->rowCount() == 1);
    QCOMPARE(tree->model()->index(0, 0).data().toString(), QStringLiteral("XOM Файл"));
    QVERIFY(!widget->isSearching());
    QTRY_VERIFY_WITH_TIMEOUT(!model->fileRows().hasDeferredRows(), 10000);
    QCOMPARE(tree->model()->index(0, 0).data().toString(), QStringLiteral("XOM Файл"));
}

void TestXomInspectorWidget::searchOnDamagedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray good = dataBankFile();
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray hugeTypes = good;
    hugeTypes.replace(24, 4, QByteArray(4, '\xff'));
    QTest::newRow("bad magic") << badMagic;
    QTest::newRow("truncated") << good.left(40);
    QTest::newRow("huge NumTypes") << hugeTypes;
}

// A file that holds only the error row: a search and its clearing keep that row.
void TestXomInspectorWidget::searchOnDamagedFile()
{
    QFETCH(QByteArray, bytes);
    MessageBoxCatcher box;
    box.arm();
    widget->loadFile(writeFile(dir, QStringLiteral("damaged.xom"), bytes));
    QCOMPARE(box.seen, 1);
    QCOMPARE(tree->model()->index(0, 0).data().toString(), QStringLiteral("Ошибка загрузки"));
    auto *searchEdit = widget->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    searchEdit->setText(QStringLiteral("Name"));
    QTRY_VERIFY(!widget->isSearching());
    searchEdit->clear();
    QTRY_VERIFY(!widget->isSearching());
    QCOMPARE(tree->model()->rowCount(), 1);
    QCOMPARE(tree->model()->index(0, 0).data().toString(), QStringLiteral("Ошибка загрузки"));
}

namespace {

// What the page shows of an open: every row with its texts, the bytes in the hex view, the labels and the message.
struct OpenedPage
{
    QString rows;
    uint64_t bytes = 0;
    QString path;
    QString size;
    bool clearable = false;
    QString message;

    bool operator==(const OpenedPage &o) const
    {
        return rows == o.rows && bytes == o.bytes && path == o.path && size == o.size && clearable == o.clearable
            && message == o.message;
    }
};

OpenedPage openedPage(XomInspectorWidget &page, const QString &message)
{
    OpenedPage out;
    out.rows = renderModel(page.findChild<InspectorTreeView *>(QStringLiteral("tree"))->model());
    out.bytes = page.findChild<HexViewerWidget *>(QStringLiteral("hexView"))->metrics().size;
    out.path = page.findChild<QLineEdit *>(QStringLiteral("pathEdit"))->text();
    out.size = page.findChild<QLabel *>(QStringLiteral("sizeLabel"))->text();
    out.clearable = page.findChild<QPushButton *>(QStringLiteral("clearButton"))->isEnabled();
    out.message = message;
    return out;
}

} // namespace

namespace QTest {
template <> char *toString(const OpenedPage &p)
{
    return qstrdup(qPrintable(QStringLiteral("path %1, size \"%2\", %3 bytes, clear %4, message \"%5\"\n%6")
                                  .arg(p.path, p.size)
                                  .arg(p.bytes)
                                  .arg(p.clearable)
                                  .arg(p.message, p.rows)));
}
} // namespace QTest

void TestXomInspectorWidget::threadedOpenMatchesInline_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("schema");

    QByteArray badMagic = dataBankFile();
    badMagic[0] = 'X';
    QByteArray cut = dataBankFile();
    cut.truncate(cut.size() / 2);
    QTest::newRow("laid out") << schemaLaidOutFile(builtInSchema(), 7, 200, 30, 90).build() << ":/XOMSCHM.dat";
    QTest::newRow("bad magic") << badMagic << ":/XOMSCHM.dat";
    QTest::newRow("cut short") << cut << ":/XOMSCHM.dat";
    QTest::newRow("not a schema") << dataBankFile() << "not a schema";
}

// A file read and checked on a thread shows what the same file opened at once shows: the rows, the bytes, the
// labels and the message.
void TestXomInspectorWidget::threadedOpenMatchesInline()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, schema);
    const QString path = writeFile(dir, QStringLiteral("opened.xom"), bytes);
    const QString schemaFile = writeFile(dir, QStringLiteral("schema.xml"), "<notASchema/>");
    const QString schemaPath = schema.startsWith(QLatin1String(":/")) ? schema : schemaFile;

    // The message box of either open, closed as it shows; nothing polls for one once the test is over.
    QObject context;
    QString message;
    const auto catchMessage = [&] {
        message.clear();
        whenShown([] { return QApplication::activeModalWidget(); },
            [&](QWidget *w) {
                if (auto *shownBox = qobject_cast<QMessageBox *>(w))
                    message = shownBox->windowTitle() + QLatin1Char('/') + shownBox->text();
                w->close();
            },
            30, &context);
    };

    XomInspectorWidget inlinePage;
    inlinePage.schemaPath = schemaPath;
    catchMessage();
    inlinePage.loadFile(path);
    QVERIFY(!inlinePage.isOpening());
    QTest::qWait(50);
    const OpenedPage expected = openedPage(inlinePage, message);
    QVERIFY(!expected.rows.isEmpty());

    widget->setInlineOpenBytes(0);
    widget->schemaPath = schemaPath;
    catchMessage();
    widget->loadFile(path);
    QVERIFY(widget->isOpening());
    QTRY_VERIFY_WITH_TIMEOUT(!widget->isOpening(), 10000);
    QTest::qWait(50);
    QCOMPARE(openedPage(*widget, message), expected);
}

// A second open gives up the first: its rows never reach the page, whether the first had got far or not.
void TestXomInspectorWidget::secondOpenSupersedesFirst()
{
    const QByteArray firstBytes = schemaLaidOutFile(builtInSchema(), 7, 3000, 30, 90).build();
    const QString first = writeFile(dir, QStringLiteral("first.xom"), firstBytes);
    const QString second = writeFile(dir, QStringLiteral("second.xom"), dataBankFile());
    widget->setInlineOpenBytes(0);
    QStringList adopted;
    QObject context;
    InspectorModel *model = modelOf(tree);
    connect(model, &QAbstractItemModel::modelReset, &context,
        [&] { adopted << (model->rowCount() ? model->index(0, 1).data().toString() : QString()); });
    const QString secondSize = QStringLiteral("%1 байт").arg(dataBankFile().size());
    for (const int wait : { 0, 2, 5, 10, 20 }) {
        adopted.clear();
        widget->loadFile(first);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait)); // no events: the first may be done
        widget->loadFile(second);
        QTRY_VERIFY_WITH_TIMEOUT(!widget->isOpening(), 10000);
        QTest::qWait(50);
        QVERIFY2(!adopted.contains(QStringLiteral("%1 байт").arg(firstBytes.size())), qPrintable(adopted.join(", ")));
        QCOMPARE(adopted.last(), secondSize);
        QCOMPARE(widget->findChild<QLineEdit *>(QStringLiteral("pathEdit"))->text(), second);
        QVERIFY(findRow(tree, QStringLiteral("[#1] XDataBank")).isValid());
    }
}

// "Очистить" during an open gives it up: the page stays empty, as after any clear.
void TestXomInspectorWidget::clearDuringOpen()
{
    const QString path
        = writeFile(dir, QStringLiteral("laid.xom"), schemaLaidOutFile(builtInSchema(), 7, 3000, 30, 90).build());
    widget->setInlineOpenBytes(0);
    auto *clearButton = widget->findChild<QPushButton *>(QStringLiteral("clearButton"));
    for (const int wait : { 0, 2, 5, 10, 20 }) {
        widget->loadFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        QVERIFY(clearButton->isEnabled());
        QTest::mouseClick(clearButton, Qt::LeftButton);
        QVERIFY(!widget->isOpening());
        QTest::qWait(50);
        QCOMPARE(tree->model()->rowCount(), 0);
        QCOMPARE(hexView->metrics().size, uint64_t(0));
        QVERIFY(widget->findChild<QLineEdit *>(QStringLiteral("pathEdit"))->text().isEmpty());
        QVERIFY(widget->findChild<QLabel *>(QStringLiteral("sizeLabel"))->text().isEmpty());
        QVERIFY(!clearButton->isEnabled());
        QVERIFY(widget->cursor().shape() != Qt::BusyCursor);
    }
}

QTEST_MAIN(TestXomInspectorWidget)
#include "tst_xominspectorwidget.moc"
