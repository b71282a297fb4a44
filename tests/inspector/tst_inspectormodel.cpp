// The inspector's item model under Qt's own model tester, through what a user does on the page: the open,
// rows opened and closed, "Развернуть всё" and "Свернуть всё", searches narrower and wider and their clear,
// a byte click, "Очистить" and the next file.

#include "inspectormodel.h"

#include "hexviewerwidget.h"
#include "inspectortreeview.h"
#include "schemapayloads.h"
#include "testfiles.h"
#include "xominspectorwidget.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

class TestInspectorModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }
    void testerThroughUse_data();
    void testerThroughUse();
};

void TestInspectorModel::testerThroughUse_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::newRow("laid out") << schemaLaidOutFile(builtInSchema(), 31, 60, 20, 80).build()
                              << schemaLaidOutFile(builtInSchema(), 32, 25, 10, 120).build();
    XomBuilder cut = schemaLaidOutFile(builtInSchema(), 33, 60, 20, 80);
    QRandomGenerator rng(4);
    for (qsizetype i = 0; i < cut.containers.size(); ++i)
        cut.containers[i].payload.truncate(qsizetype(rng.bounded(quint32(cut.containers[i].payload.size() + 1))));
    QTest::newRow("cut short, then none") << cut.build() << QByteArray("MOIK");
}

void TestInspectorModel::testerThroughUse()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QTemporaryDir dir;
    const QString firstPath = dir.filePath(QStringLiteral("first.xom"));
    const QString secondPath = dir.filePath(QStringLiteral("second.xom"));
    writeBytes(firstPath, first);
    writeBytes(secondPath, second);
    XomInspectorWidget page;
    page.schemaPath = QStringLiteral(":/XOMSCHM.dat");
    page.resize(1000, 700);
    page.show();
    auto *tree = page.findChild<InspectorTreeView *>(QStringLiteral("tree"));
    auto *search = page.findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    InspectorModel *model = tree->model();
    const auto press = [&page](const char *name) {
        QTest::mouseClick(page.findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
    };
    const auto containers = [model] { return model->index(2, 0, model->index(0, 0)); };

    page.loadFile(firstPath);
    {
        // A search straight after the open, nothing parsed: the tester's first walk fetches the rows the
        // search shows, container by container, each fetch announcing its rows.
        search->setText(QStringLiteral("e"));
        const QAbstractItemModelTester searched(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        search->clear();
    }
    page.loadFile(firstPath);
    // The same for every row from now on, through all that follows.
    const QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(!QTest::currentTestFailed());
    for (int r = 0; r < model->rowCount(containers()); r += 3)
        tree->expand(model->index(r, 0, containers()));
    for (int r = 0; r < model->rowCount(containers()); r += 6)
        tree->collapse(model->index(r, 0, containers()));
    search->setText(QStringLiteral("x"));
    search->setText(QStringLiteral("xd"));
    search->setText(QStringLiteral("e"));
    tree->collapse(model->index(0, 0, model->index(0, 0)));
    search->clear();
    press("expandAllButton");
    search->setText(QStringLiteral("[#1"));
    emit page.findChild<HexViewerWidget *>()->offsetClicked(uint64_t(first.size() - 1));
    search->clear();
    press("collapseAllButton");
    press("clearButton");
    QCOMPARE(model->rowCount(), 0);
    page.loadFile(firstPath);
    search->setText(QStringLiteral("name"));
    // The next file, whatever it holds, under the search text of the last.
    // The warning a file that does not load brings is closed once it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    closer.start(10);
    page.loadFile(secondPath);
    closer.stop();
    search->clear();
    press("expandAllButton");
}

QTEST_MAIN(TestInspectorModel)
#include "tst_inspectormodel.moc"
