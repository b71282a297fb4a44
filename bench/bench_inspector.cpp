// buildInspectorTree on a file of 100,000 schema-laid-out containers, beside creating and
// inserting as many bare QTreeWidgetItems (four texts, two QVariants) into a QTreeWidget; and the
// hex view's paint deep inside a 100 MB array beside the same paint at the top. A child process
// measures the tree build's peak memory.

#include "schemapayloads.h"

#include "filebytes.h"
#include "hexviewerwidget.h"
#include "inspectortree.h"
#include "xomschema.h"

#include <QApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kContainers = 100000;
// Small payloads: about six rows per container, as the inspector shows typical files.
constexpr int kAverageTarget = 8;

struct TreeFixture
{
    QTemporaryDir dir;
    QString path;
    qint64 bytes = 0;
    int rows = 0;
};

int countRows(QTreeWidget &tree)
{
    int n = 0;
    for (QTreeWidgetItemIterator it(&tree); *it; ++it)
        ++n;
    return n;
}

TreeFixture &treeFixture()
{
    static TreeFixture f = [] {
        TreeFixture f;
        XomSchema schema;
        schema.load(":/XOMSCHM.dat");
        const std::vector<uint8_t> xom = schemaLaidOutFile(schema, 3, kContainers, 5000, kAverageTarget).bytes();
        f.path = f.dir.filePath(QStringLiteral("bench.xom"));
        writeFileBytes(f.path.toStdString(), xom);
        f.bytes = qint64(xom.size());
        QTreeWidget tree;
        buildInspectorTree(f.path, QStringLiteral(":/XOMSCHM.dat"), &tree);
        f.rows = countRows(tree);
        return f;
    }();
    return f;
}

// A tree set up as the inspector sets up its own.
void prepare(QTreeWidget &tree)
{
    tree.setColumnCount(4);
    tree.setUniformRowHeights(true);
}

void discardMessage(QtMsgType, const QMessageLogContext &, const QString &)
{ }

void buildTree(benchmark::State &state, bool traced)
{
    TreeFixture &f = treeFixture();
    QLoggingCategory::setFilterRules(
        traced ? QStringLiteral("default.debug=true") : QStringLiteral("default.debug=false"));
    const QtMessageHandler previous = qInstallMessageHandler(discardMessage);
    QTreeWidget tree;
    prepare(tree);
    for (auto _ : state) {
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(buildInspectorTree(f.path, QStringLiteral(":/XOMSCHM.dat"), &tree));
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    state.counters["rows"] = f.rows;
    state.counters["input_MB"] = double(f.bytes) / 1e6;

    if (traced)
        return;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--peak-memory"), f.path });
    if (child.waitForFinished(600000) && child.exitCode() == 0) {
        const QList<QByteArray> kib = child.readAllStandardOutput().trimmed().split(' ');
        if (kib.size() == 2) {
            state.counters["peak_MB"] = kib[1].toDouble() / 1024.0;
            state.counters["peak_over_start_MB"] = (kib[1].toDouble() - kib[0].toDouble()) / 1024.0;
        }
    }
}

void treeSubject(benchmark::State &state)
{
    buildTree(state, false);
}

void tracedTreeSubject(benchmark::State &state)
{
    buildTree(state, true);
}

// The same number of rows, created detached with four texts and two QVariants each and inserted
// in one call: what Qt needs to hold that many items.
void treeAnchor(benchmark::State &state)
{
    const int rows = treeFixture().rows;
    QTreeWidget tree;
    prepare(tree);
    for (auto _ : state) {
        state.PauseTiming();
        tree.clear();
        state.ResumeTiming();
        auto *root = new QTreeWidgetItem;
        QTreeWidgetItem *parent = root;
        for (int i = 1; i < rows; ++i) {
            if (i % 6 == 1)
                parent = new QTreeWidgetItem(root);
            auto *item = new QTreeWidgetItem(parent);
            item->setText(0, QStringLiteral("Field"));
            item->setText(1, QString::number(i));
            item->setText(2, QString::number(i, 16));
            item->setText(3, QString::number(4));
            item->setData(0, Qt::UserRole, QVariant(qulonglong(i)));
            item->setData(1, Qt::UserRole, QVariant(qulonglong(4)));
        }
        tree.addTopLevelItem(root);
        tree.expandToDepth(0);
    }
    state.counters["rows"] = rows;
}

long peakRssKiB()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

// In a fresh process: the peak before and after one tree build, in KiB.
int measurePeak(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QTreeWidget tree;
    prepare(tree);
    const long before = peakRssKiB();
    if (!buildInspectorTree(QString::fromLocal8Bit(argv[2]), QStringLiteral(":/XOMSCHM.dat"), &tree))
        return 1;
    std::printf("%ld %ld\n", before, peakRssKiB());
    return 0;
}

// One paint of a 100 MB view with the first shown row at `row` (-1: the last page).
void paintAt(benchmark::State &state, int row)
{
    static const QByteArray data = [] {
        QByteArray bytes(100 * 1024 * 1024, '\0');
        for (qsizetype i = 0; i < bytes.size(); i += 4096)
            bytes[i] = char(i >> 12);
        return bytes;
    }();
    HexViewerWidget view;
    view.resize(800, 600);
    view.setData(data);
    view.show();
    QCoreApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(row < 0 ? bar->maximum() : row);
    view.highlight(uint64_t(bar->value()) * 16 + 40, 64);
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        view.viewport()->render(&painter);
    }
    state.counters["top_row"] = bar->value();
}

void paintDeepSubject(benchmark::State &state)
{
    paintAt(state, -1);
}

void paintMiddleSubject(benchmark::State &state)
{
    paintAt(state, 3276800);
}

void paintTopAnchor(benchmark::State &state)
{
    paintAt(state, 0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0)
        return measurePeak(argc, argv);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    benchmark::RegisterBenchmark("tree100k/subject", treeSubject)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("tree100k/anchor", treeAnchor)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("tree100kTraced/subject", tracedTreeSubject)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("tree100kTraced/anchor", treeAnchor)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("hexPaintEnd100MB/subject", paintDeepSubject)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hexPaintEnd100MB/anchor", paintTopAnchor)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hexPaintMiddle100MB/subject", paintMiddleSubject)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hexPaintMiddle100MB/anchor", paintTopAnchor)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
