// The inspector page on a file laid out by the built-in schema (200,000 containers, about 20 MB
// and 6.6 million rows; XOM_BENCH_CONTAINERS sets another count): opening it beside the parse alone
// (XomFile::load and a plain walk of every field), typing a search needle letter by letter beside a
// scan of the file's bytes for it, a byte click near the end beside one in the header, "Развернуть
// всё" beside the parse alone; and the hex view's paint deep inside a 100 MB array beside the same
// paint at the top. Peak memory (peak_MiB) is measured in a fresh child process, after the rows
// the open left for idle time are parsed (open_peak_MiB: when the open returned; idle_parse_s: how
// long the idle parse took; cold_open_s: the child's open); `--write-file <path>` writes the bench file for runs
// outside.

#include "schemabenchfile.h"

#include "filebytes.h"
#include "varint.h"
#include "hexviewerwidget.h"
#include "inspectormodel.h"
#include "inspectortreeview.h"
#include "xomfile.h"
#include "xominspectorwidget.h"
#include "xomschema.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

int containerCount()
{
    const int n = qEnvironmentVariableIntValue("XOM_BENCH_CONTAINERS");
    return n > 0 ? n : 200000;
}

struct BigFile
{
    QTemporaryDir dir;
    QString path;
    QByteArray bytes;
};

BigFile &bigFile()
{
    static BigFile f = [] {
        BigFile f;
        f.bytes = schemaBenchFile(containerCount());
        f.path = f.dir.filePath(QStringLiteral("big.xom"));
        writeFileBytes(f.path.toStdString(),
            std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(f.bytes.constData()),
                reinterpret_cast<const uint8_t *>(f.bytes.constData()) + f.bytes.size()));
        return f;
    }();
    return f;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Skips one value of the kind as the inspector reads it; false when the payload ends there.
bool skipValue(const uint8_t *&cur, const uint8_t *end, const XomFieldDesc &field, XomFieldKind kind);

unsigned fixedSize(XomFieldKind kind)
{
    return unsigned(fieldKindInfo(kind).size());
}

bool skipValue(const uint8_t *&cur, const uint8_t *end, const XomFieldDesc &field, XomFieldKind kind)
{
    if (cur >= end)
        return false;
    if (const unsigned size = fixedSize(kind)) {
        cur = size_t(end - cur) < size ? end : cur + size;
        return true;
    }
    switch (kind) {
    case XomFieldKind::String:
    case XomFieldKind::ContainerRef:
    case XomFieldKind::Enum:
        readVarint(cur, end);
        return true;
    case XomFieldKind::Collection: {
        const uint32_t n = readVarint(cur, end);
        if (field.Xpack && field.elemKind != XomFieldKind::String) {
            const uint64_t total = uint64_t(n) * fixedSize(field.elemKind);
            cur = uint64_t(end - cur) < total || total == 0 ? end : cur + total;
            return true;
        }
        for (uint32_t i = 0; i < n && cur < end; ++i) {
            if (field.Xpack) {
                const uint32_t length = readVarint(cur, end);
                cur = size_t(end - cur) < length ? end : cur + length;
            } else if (!skipValue(cur, end, field, field.elemKind)) {
                return false;
            }
        }
        return true;
    }
    default:
        cur = end;
        return false;
    }
}

// The parse alone: the model's load and one pass over every field of every container.
size_t parseAlone(const QString &path, const XomSchema &schema)
{
    XomFile file;
    file.load(path.toStdString());
    size_t fields = 0;
    for (size_t i = 1; i < file.containers.size(); ++i) {
        const XomContainer &c = file.containers[i];
        if (c.typeIndex < 0 || size_t(c.typeIndex) >= file.types.size())
            continue;
        const XomTypeDesc *type = schema.find(file.types[size_t(c.typeIndex)].name);
        if (!type)
            continue;
        const ByteView payload = file.payload(c);
        const uint8_t *cur = payload.data();
        const uint8_t *end = payload.end();
        for (const XomFieldDesc &f : type->fields) {
            if (cur >= end)
                break;
            ++fields;
            if (c.zver >= f.Xver && c.zver <= f.Nver && !skipValue(cur, end, f, f.kind))
                break;
        }
    }
    return fields;
}

struct Page
{
    std::unique_ptr<XomInspectorWidget> widget;
    InspectorTreeView *tree = nullptr;
    QLineEdit *search = nullptr;
    HexViewerWidget *hex = nullptr;
    QPushButton *expandAll = nullptr;
};

Page openPage()
{
    Page p;
    p.widget = std::make_unique<XomInspectorWidget>();
    p.widget->schemaPath = QStringLiteral(":/XOMSCHM.dat");
    p.widget->resize(1200, 800);
    p.widget->show();
    p.tree = p.widget->findChild<InspectorTreeView *>(QStringLiteral("tree"));
    p.search = p.widget->findChild<QLineEdit *>(QStringLiteral("searchEdit"));
    p.hex = p.widget->findChild<HexViewerWidget *>(QStringLiteral("hexView"));
    p.expandAll = p.widget->findChild<QPushButton *>(QStringLiteral("expandAllButton"));
    return p;
}

// A view lays its rows out on the next paint, and a search is judged in slices until it shows its
// rows; both waits are part of what the user meets.
void settle(Page &p)
{
    while (p.widget->isSearching())
        QCoreApplication::processEvents();
    p.tree->viewport()->repaint();
    QCoreApplication::processEvents();
}

long statusKiB(const char *key)
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kib = 0;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, key, n) == 0 && std::sscanf(line + n, ": %ld", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

long peakRssKiB()
{
    return statusKiB("VmHWM");
}

// A fresh process opens the file (and expands everything for "expandall"), then prints its peak.
int measurePeak(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    Page p = openPage();
    const auto opening = std::chrono::steady_clock::now();
    p.widget->loadFile(QString::fromLocal8Bit(argv[3]));
    settle(p);
    const double openSeconds = seconds(opening);
    if (std::strcmp(argv[2], "expandall") == 0) {
        p.expandAll->click();
        settle(p);
    }
    // After the open the rows nobody asked for yet are parsed in idle slices: wait for them, so the
    // peak is the one a user who leaves the file open meets.
    const long atOpen = peakRssKiB();
    const auto start = std::chrono::steady_clock::now();
    const InspectorModel *model = p.tree->model();
    while (model && model->fileRows().hasDeferredRows())
        QCoreApplication::processEvents();
    std::printf("%ld %ld %f %f\n", peakRssKiB(), atOpen, seconds(start), openSeconds);
    return 0;
}

// The child's peak after the idle parse, its peak when the open returned, the idle parse's seconds
// and the seconds of the open itself, the first in a fresh process.
struct ChildPeak
{
    double peakMiB = -1;
    double atOpenMiB = -1;
    double idleSeconds = -1;
    double openSeconds = -1;
};

ChildPeak childPeak(const char *mode)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--peak-memory"), QString::fromLatin1(mode), bigFile().path });
    ChildPeak peak;
    if (!child.waitForFinished(900000) || child.exitCode() != 0)
        return peak;
    const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
    if (fields.size() == 4) {
        peak.peakMiB = fields[0].toDouble() / 1024.0;
        peak.atOpenMiB = fields[1].toDouble() / 1024.0;
        peak.idleSeconds = fields[2].toDouble();
        peak.openSeconds = fields[3].toDouble();
    }
    return peak;
}

void openSubject(benchmark::State &state)
{
    BigFile &f = bigFile();
    Page p = openPage();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        p.widget->loadFile(f.path); // the second iteration replaces the first file's tree
        settle(p);
        state.SetIterationTime(seconds(start));
    }
    state.counters["input_MB"] = double(f.bytes.size()) / 1e6;
    if (InspectorModel *model = p.tree->model())
        state.counters["rows"] = double(model->fileRows().allRows().size());
    const ChildPeak peak = childPeak("open");
    state.counters["peak_MiB"] = peak.peakMiB;
    state.counters["open_peak_MiB"] = peak.atOpenMiB;
    state.counters["idle_parse_s"] = peak.idleSeconds;
    state.counters["cold_open_s"] = peak.openSeconds;
}

void parseAnchor(benchmark::State &state)
{
    BigFile &f = bigFile();
    XomSchema schema;
    schema.load(":/XOMSCHM.dat");
    size_t fields = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        fields = parseAlone(f.path, schema);
        state.SetIterationTime(seconds(start));
    }
    state.counters["fields"] = double(fields);
}

const char kNeedle[] = "xdatabank";

// What a user types: one letter, then the first three, then one more letter at a time to nine.
const int kTyped[] = { 1, 3, 4, 5, 6, 7, 8, 9 };

// Types the needle letter by letter and clears it; the time of each step, the clear last.
std::vector<double> typeAndClear(Page &p)
{
    std::vector<double> steps;
    for (const int length : kTyped) {
        const auto start = std::chrono::steady_clock::now();
        p.search->setText(QString::fromLatin1(kNeedle, length));
        settle(p);
        steps.push_back(seconds(start));
    }
    const auto start = std::chrono::steady_clock::now();
    p.search->clear();
    settle(p);
    steps.push_back(seconds(start));
    return steps;
}

// A fresh process opens the file, types and clears the needle, and prints how far the peak and the
// resident memory rose over what the open left.
int measureSearchMemory(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    Page p = openPage();
    p.widget->loadFile(QString::fromLocal8Bit(argv[2]));
    settle(p);
    const long peakBefore = statusKiB("VmHWM");
    const long rssBefore = statusKiB("VmRSS");
    typeAndClear(p);
    std::printf("%ld %ld\n", statusKiB("VmHWM") - peakBefore, statusKiB("VmRSS") - rssBefore);
    return 0;
}

// Each keystroke and the clear on the same page twice (the second round meets what the first left);
// the manual time is the slowest keystroke, the counters the slowest of each step over the rounds.
void searchSubject(benchmark::State &state)
{
    Page p = openPage();
    p.widget->loadFile(bigFile().path);
    settle(p);
    // Typed at once after the open, the first needle also judges every container the idle parse
    // has not reached yet: shown apart (three letters, and one), as the user who types straight
    // away meets it. The rounds below are the user who types a moment later, once the rows are parsed.
    for (const int length : { 3, 1 }) {
        if (length == 1) {
            p.widget->loadFile(bigFile().path);
            settle(p);
        }
        const auto first = std::chrono::steady_clock::now();
        p.search->setText(QString::fromLatin1(kNeedle, length));
        settle(p);
        state.counters[QByteArray(kNeedle, length).append("_right_after_open_s").toStdString()] = seconds(first);
        p.search->clear();
        settle(p);
    }
    std::vector<double> slowest(std::size(kTyped) + 1, 0.0);
    int round = 0;
    for (auto _ : state) {
        const std::vector<double> steps = typeAndClear(p);
        std::fprintf(stderr, "search round %d:", ++round);
        for (size_t i = 0; i < steps.size(); ++i) {
            slowest[i] = std::max(slowest[i], steps[i]);
            std::fprintf(stderr, " %s %.3f s",
                i < std::size(kTyped) ? QByteArray(kNeedle, kTyped[i]).constData() : "clear", steps[i]);
        }
        std::fprintf(stderr, "\n");
        state.SetIterationTime(*std::max_element(steps.begin(), steps.end() - 1));
    }
    for (size_t i = 0; i < std::size(kTyped); ++i)
        state.counters[QByteArray(kNeedle, kTyped[i]).append("_s").toStdString()] = slowest[i];
    state.counters["clear_s"] = slowest.back();

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--search-memory"), bigFile().path });
    if (child.waitForFinished(900000) && child.exitCode() == 0) {
        const QList<QByteArray> kib = child.readAllStandardOutput().trimmed().split(' ');
        state.counters["peak_growth_MiB"] = kib.value(0).toDouble() / 1024.0;
        state.counters["rss_after_clear_growth_MiB"] = kib.value(1).toDouble() / 1024.0;
    }
}

// A scan of the file's bytes for each needle typed, one keystroke's worth on average.
void searchAnchor(benchmark::State &state)
{
    const QByteArray &bytes = bigFile().bytes;
    size_t hits = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const int length : kTyped) {
            const auto searcher = std::boyer_moore_horspool_searcher(kNeedle, kNeedle + length);
            for (auto at = bytes.begin();;) {
                at = std::search(at, bytes.end(), searcher);
                if (at == bytes.end())
                    break;
                ++hits;
                ++at;
            }
        }
        state.SetIterationTime(seconds(start) / double(std::size(kTyped)));
    }
    benchmark::DoNotOptimize(hits);
}

void byteClick(benchmark::State &state, bool nearEnd)
{
    Page p = openPage();
    p.widget->loadFile(bigFile().path);
    settle(p);
    const uint64_t size = uint64_t(bigFile().bytes.size());
    int n = 0;
    for (auto _ : state) {
        const uint64_t offset = nearEnd ? size - 1 - uint64_t(n++ % 2) * 97 : 28 + uint64_t(n++ % 2);
        const auto start = std::chrono::steady_clock::now();
        emit p.hex->offsetClicked(offset);
        settle(p);
        state.SetIterationTime(seconds(start));
    }
}

void byteClickSubject(benchmark::State &state)
{
    byteClick(state, true);
}

void byteClickAnchor(benchmark::State &state)
{
    byteClick(state, false);
}

void expandAllSubject(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Page p = openPage();
        p.widget->loadFile(bigFile().path);
        settle(p);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        p.expandAll->click();
        settle(p);
        state.SetIterationTime(seconds(start));
        state.PauseTiming();
        p.widget.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MiB"] = childPeak("expandall").peakMiB;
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
    if (argc == 4 && std::strcmp(argv[1], "--peak-memory") == 0)
        return measurePeak(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--search-memory") == 0)
        return measureSearchMemory(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--write-hostile") == 0) {
        // Small files that ask for many rows: "refs", one unpacked collection of a million container
        // references (about 1 MB); "maxcount", a 4 MB file whose MaxCount adds about a million
        // default entries.
        QCoreApplication app(argc, argv);
        XomBuilder b;
        b.strings = { "" };
        b.addType("XGraphSet", 1);
        if (std::strcmp(argv[2], "refs") == 0) {
            b.addContainer(varint(0) + varint(1000000) + QByteArray(1000000, '\x01'), false);
        } else {
            b.addContainer(QByteArray(4 * 1000 * 1000, '\0'), false);
            b.maxCount = 1000000;
        }
        const std::vector<uint8_t> bytes = b.bytes();
        return writeFileBytes(argv[3], bytes) ? 0 : 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "--type-after-open") == 0) {
        // One needle typed straight after the open and then cleared, for a profiler: "--type-after-open <path>
        // <needle>" prints the seconds of both.
        QApplication app(argc, argv);
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        Page p = openPage();
        p.widget->loadFile(QString::fromLocal8Bit(argv[2]));
        settle(p);
        const auto start = std::chrono::steady_clock::now();
        p.search->setText(QString::fromLocal8Bit(argv[3]));
        settle(p);
        const double typed = seconds(start);
        const auto clearing = std::chrono::steady_clock::now();
        p.search->clear();
        settle(p);
        std::printf("%f %f\n", typed, seconds(clearing));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-file") == 0) {
        // The bench file for runs outside the benchmark: a cold open under a profiler, the program itself.
        QCoreApplication app(argc, argv);
        const QByteArray &bytes = bigFile().bytes;
        return writeFileBytes(argv[2],
                   std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(bytes.constData()),
                       reinterpret_cast<const uint8_t *>(bytes.constData()) + bytes.size()))
            ? 0
            : 1;
    }
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const auto timed = [](const char *name, void (*fn)(benchmark::State &), int iterations) {
        benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(iterations);
    };
    timed("inspector_open_20MB/subject", openSubject, 2);
    timed("inspector_open_20MB/anchor", parseAnchor, 2);
    timed("inspector_search_20MB/subject", searchSubject, 2);
    timed("inspector_search_20MB/anchor", searchAnchor, 2);
    timed("inspector_byteclick_20MB/subject", byteClickSubject, 20);
    timed("inspector_byteclick_20MB/anchor", byteClickAnchor, 20);
    timed("inspector_expandall_20MB/subject", expandAllSubject, 1);
    timed("inspector_expandall_20MB/anchor", parseAnchor, 1);
    benchmark::RegisterBenchmark("hexPaintEnd100MB/subject", paintDeepSubject)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hexPaintEnd100MB/anchor", paintTopAnchor)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hexPaintMiddle100MB/subject", paintMiddleSubject)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("hexPaintMiddle100MB/anchor", paintTopAnchor)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
