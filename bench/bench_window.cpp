// The main window as a user meets it, at the sizes users have: the compare tab's three comparisons and the
// inspector's open, search, expand all, its far end (Ctrl+End, the thumb, the last byte) and clear, driven through the
// real MainWindow (offscreen) with drops, clicks and key presses. A probe thread posts a call to the GUI thread every
// 10 ms, stamped with its posting time; the longest wait between posting and running is the freeze (freeze_ms). Memory
// is the resident set: its peak during the case minus its size at the start (peak_growth_MiB), and for a clear what
// stays (retained_MiB). The wall time of a case is its manual time.
//
// Each case runs in a fresh child process of this program ("--case <name> <settings folder> <inputs...>"), so no
// heap an earlier case left behind helps or burdens it; the parent generates the inputs once into a temporary folder
// and reports the figures the child prints. The inspector cases time their actions after the open (freeze_ms) and
// the open apart (open_freeze_ms, open_growth_MiB); their peak and wall time count from before the open. Letters
// after the second are typed 60 ms apart, without waiting for the search in between, as a user types them; a search's
// result_ms counts to its rows from its first letter, a needle typed whole (the rare case) from its last, and cpu_ms is
// the process's CPU time over the same span. Each step that is waited for also reports its own freeze
// (freeze_<step>_ms), so a case shows which step holds the window.
//
//   bench_window [--benchmark_filter=<regex>] [--benchmark_repetitions=<n>]
//   bench_window --case <name> <settings folder> <inputs...>     one case in this process (for a profiler)
//   XOM_BENCH_SCREENSHOTS=<folder>                                 keeps what the window shows at each case's end
//   XOM_BENCH_KEEP_INPUTS=1                                        keeps the generated inputs (for --case)
//   XOM_BENCH_BIGFILES=<folder>                                    adds the cases at export size (exportpairs.h):
//                                                                  minutes and gigabytes each
//   --load=<n> or XOM_BENCH_LOAD=<n>                               n busy threads at normal priority for the whole
//                                                                  of every case, as other programs on a user's
//                                                                  machine ("cores": one per core); 0 is quiet
//
// The close cases start a job, close the window while it runs and end the child as the program does (main.cpp); the
// parent times from the close to the child's end (exit_ms) and checks that the file the job would have replaced is
// as it was (earlier_kept) and that no temporary file of it is left (temporaries_left).
//
// A freeze that shows only under load is a lock or a page fault the GUI thread waits for, or the GUI thread not given
// a core: every case is meant to be run both quiet and with --load=cores. The load is a process of its own in a
// session of its own, as a browser or a build started elsewhere is: it shares no allocator or lock with the window,
// and where the system shares the cores out by session (Linux's autogroups) it is not counted in the window's share.
// A case run with --case carries its load in its own process instead, in the window's share.

#include "processmemory.h"
#include "exportpairs.h"
#include "lineedits.h"
#include "schemabenchfile.h"
#include "xombuilder.h"

#include "exporter.h"
#include "xomfile.h"

#include "comparetab.h"
#include "conversiontab.h"
#include "diffpane.h"
#include "hexdiffview.h"
#include "hexviewerwidget.h"
#include "inspectormodel.h"
#include "inspectortreeview.h"
#include "jsondiffview.h"
#include "mainwindow.h"
#include "outputpaths.h"
#include "textdiffview.h"
#include "xominspectorwidget.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QRandomGenerator>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

// The widgets a user touches, found by their object names.
struct Window
{
    MainWindow *main = nullptr;
    QTabWidget *tabs = nullptr;
    QLabel *status = nullptr;
    QPushButton *hexDiffButton = nullptr;
    QPushButton *structDiffButton = nullptr;
    QPushButton *textDiffButton = nullptr;
    QPushButton *clearResultButton = nullptr;
    HexDiffView *hexDiffView = nullptr;
    JsonDiffView *jsonDiffView = nullptr;
    TextDiffView *textDiffView = nullptr;
    XomInspectorWidget *inspector = nullptr;
    QLineEdit *pathEdit = nullptr;
    QLineEdit *searchEdit = nullptr;
    QPushButton *expandAllButton = nullptr;
    QPushButton *collapseAllButton = nullptr;
    QPushButton *inspectorClearButton = nullptr;
    InspectorTreeView *tree = nullptr;
    HexViewerWidget *hexView = nullptr;
    QPushButton *encodeButton = nullptr;
    QPushButton *cancelButton = nullptr;
};

// Whether the window has finished what the last user action started, by what it shows: the one place that knows what
// "still working" means, so work a widget moves off the GUI thread is waited for by adding its query here (waitSettled
// adds that the posted events, layouts and paints included, have run). A compare job runs until its finished handling
// ends the busy state (the compare buttons come back, the wait cursor goes); the result views then lay the result out
// on threads of their own, and the inspector judges a search's rows in slices between events.
bool windowSettled(const Window &w)
{
    const bool compareJobRunning = !w.textDiffButton->isEnabled() || QGuiApplication::overrideCursor();
    const bool viewsPreparing
        = w.hexDiffView->isPreparing() || w.jsonDiffView->isPreparing() || w.textDiffView->isPreparing();
    // A conversion runs while its cancel button is usable.
    const bool conversionRunning = w.cancelButton->isEnabled();
    return !compareJobRunning && !viewsPreparing && !conversionRunning && !w.inspector->isOpening()
        && !w.inspector->isSearching();
}

constexpr int kProbeIntervalMs = 10;
// How long a close case lets its job run before it closes the window: well into the reading and parsing.
constexpr int kCloseAfterMs = 4000;
// A case that is not settled by then has hung; it fails instead of holding the run.
constexpr int kSettleTimeoutS = 1200;
constexpr int kChildTimeoutS = 3600;

// Other programs using the cores: `threads` threads at normal priority that compute without pause, each in a
// small buffer of its own (so they compete for the cores and caches, not for memory), until the load is destroyed.
class BusyLoad
{
public:
    explicit BusyLoad(int threads)
    {
        workers.reserve(size_t(std::max(threads, 0)));
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([this, t] { spin(quint32(t)); });
    }
    ~BusyLoad()
    {
        stop = true;
        for (std::thread &worker : workers)
            worker.join();
    }
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;

private:
    void spin(quint32 seed)
    {
        std::vector<quint32> buffer(16 * 1024, seed);
        quint32 x = seed * 2654435761u + 1;
        while (!stop.load(std::memory_order_relaxed)) {
            for (int k = 0; k < 100000; ++k) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                buffer[x % buffer.size()] += x;
            }
        }
        sink += buffer[seed % buffer.size()];
    }

    std::atomic<bool> stop { false };
    std::atomic<quint32> sink { 0 };
    std::vector<std::thread> workers;
};

// The busy threads asked for: "--load=<n>" on the command line (taken out of it), else XOM_BENCH_LOAD; "cores" is one
// per core. 0 when neither is given.
int takeLoadOption(int &argc, char **argv)
{
    QByteArray value = qgetenv("XOM_BENCH_LOAD");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--load=", 7) != 0)
            continue;
        value = QByteArray(argv[i] + 7);
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        --i;
    }
    if (value == "cores")
        return int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(0, value.toInt());
}

int loadThreads = 0;

// The load as a process of its own ("--busy <n>"), in a new session; it ends when its input closes.
class LoadProcess
{
public:
    explicit LoadProcess(int threads)
    {
        if (threads <= 0)
            return;
        process.setChildProcessModifier([] { ::setsid(); });
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--busy"), QString::number(threads) });
        process.waitForStarted();
    }
    ~LoadProcess()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }
    LoadProcess(const LoadProcess &) = delete;
    LoadProcess &operator=(const LoadProcess &) = delete;

private:
    QProcess process;
};

// The load process's side: busy until its input closes.
int busyChild(int threads)
{
    const BusyLoad load(threads);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) { }
    return 0;
}

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double mib(qint64 kib)
{
    return double(kib) / 1024.0;
}

// Receives the probe's calls on the GUI thread, and the low-priority events that tell when every event posted before
// them (layout requests, paints) has run.
class GuiAnchor : public QObject
{
public:
    static constexpr QEvent::Type kDrainEvent = QEvent::Type(QEvent::User + 17);

    void postDrain()
    {
        ++posted;
        QCoreApplication::postEvent(this, new QEvent(kDrainEvent), Qt::LowEventPriority);
    }
    bool drained() const { return reached == posted; }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != kDrainEvent)
            return QObject::event(e);
        ++reached;
        return true;
    }

private:
    quint64 posted = 0;
    quint64 reached = 0;
};

// Posts a call to the GUI thread every 10 ms carrying its posting time; the call notes how long it waited. Samples
// the resident set on each tick as well, beside the kernel's peak, which sees what falls between ticks.
class Probe
{
public:
    explicit Probe(GuiAnchor *anchor)
        : anchor(anchor)
        , thread([this] { run(); })
    { }
    ~Probe()
    {
        stop = true;
        thread.join();
    }
    Probe(const Probe &) = delete;
    Probe &operator=(const Probe &) = delete;

    // Calls posted before this are not counted.
    void restartFreeze()
    {
        since = nowNs();
        longestNs = 0;
    }
    // The memory peak starts from now.
    void restartPeak()
    {
        resetPeakResident();
        sampledPeakKiB = residentKiB();
    }
    double longestWaitMs() const { return double(longestNs.load()) / 1e6; }
    qint64 peakKiB() const { return std::max(peakResidentKiB(), sampledPeakKiB.load()); }

private:
    void run()
    {
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            const qint64 posted = nowNs();
            QMetaObject::invokeMethod(
                anchor,
                [this, posted] {
                    if (posted < since)
                        return;
                    const qint64 waited = nowNs() - posted;
                    qint64 longest = longestNs.load();
                    while (waited > longest && !longestNs.compare_exchange_weak(longest, waited)) { }
                },
                Qt::QueuedConnection);
            const qint64 rss = residentKiB();
            qint64 peak = sampledPeakKiB.load();
            while (rss > peak && !sampledPeakKiB.compare_exchange_weak(peak, rss)) { }
            next += std::chrono::milliseconds(kProbeIntervalMs);
            std::this_thread::sleep_until(next);
        }
    }

    GuiAnchor *anchor;
    std::atomic<bool> stop { false };
    std::atomic<qint64> since { 0 };
    std::atomic<qint64> longestNs { 0 };
    std::atomic<qint64> sampledPeakKiB { 0 };
    std::thread thread;
};

// Runs the events until the window is settled and has stayed so over two rounds in which everything posted before
// them ran (the paints included); false when that takes longer than kSettleTimeoutS.
bool waitSettled(const Window &w, GuiAnchor &anchor)
{
    const qint64 deadline = nowNs() + qint64(kSettleTimeoutS) * 1000000000;
    int calmRounds = 0;
    while (calmRounds < 2) {
        anchor.postDrain();
        while (!anchor.drained()) {
            if (nowNs() > deadline)
                return false;
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QCoreApplication::processEvents(); // the timers due in that round
        calmRounds = windowSettled(w) ? calmRounds + 1 : 0;
        if (calmRounds == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the events for a while, as between two key presses of a user typing.
void typingPause(int ms)
{
    const qint64 until = nowNs() + qint64(ms) * 1000000;
    while (nowNs() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Drops local files on the window as a file manager does.
bool dropFiles(MainWindow &window, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

template <class Widget> Widget *found(const QObject &parent, const char *name)
{
    return parent.findChild<Widget *>(QLatin1String(name));
}

Window findWidgets(MainWindow &main)
{
    Window w;
    w.main = &main;
    w.tabs = found<QTabWidget>(main, "tabs");
    w.status = found<QLabel>(main, "statusLabel");
    w.hexDiffButton = found<QPushButton>(main, "hexDiffButton");
    w.structDiffButton = found<QPushButton>(main, "structDiffButton");
    w.textDiffButton = found<QPushButton>(main, "textDiffButton");
    w.clearResultButton = found<QPushButton>(main, "clearResultTabButton");
    w.hexDiffView = found<HexDiffView>(main, "hexDiffView");
    w.jsonDiffView = found<JsonDiffView>(main, "jsonDiffView");
    w.textDiffView = found<TextDiffView>(main, "textDiffView");
    w.inspector = found<XomInspectorWidget>(main, "inspector");
    w.encodeButton = found<QPushButton>(main, "encodeButton");
    w.cancelButton = found<QPushButton>(main, "cancelButton");
    if (w.inspector) {
        w.pathEdit = found<QLineEdit>(*w.inspector, "pathEdit");
        w.searchEdit = found<QLineEdit>(*w.inspector, "searchEdit");
        w.expandAllButton = found<QPushButton>(*w.inspector, "expandAllButton");
        w.collapseAllButton = found<QPushButton>(*w.inspector, "collapseAllButton");
        w.inspectorClearButton = found<QPushButton>(*w.inspector, "clearButton");
        w.tree = found<InspectorTreeView>(*w.inspector, "tree");
        w.hexView = found<HexViewerWidget>(*w.inspector, "hexView");
    }
    return w;
}

bool complete(const Window &w)
{
    return w.tabs && w.status && w.hexDiffButton && w.structDiffButton && w.textDiffButton && w.clearResultButton
        && w.hexDiffView && w.jsonDiffView && w.textDiffView && w.inspector && w.pathEdit && w.searchEdit
        && w.expandAllButton && w.collapseAllButton && w.inspectorClearButton && w.tree && w.hexView && w.encodeButton
        && w.cancelButton;
}

// What a case measured; -1 where it does not apply.
struct Figures
{
    double freezeMs = -1;
    double peakGrowthMiB = -1;
    double retainedMiB = -1;
    double retainedTrimmedMiB = -1;
    double wallMs = -1;
    double openFreezeMs = -1;
    double openGrowthMiB = -1;
    double resultMs = -1; // from the first letter to the rows shown (from the last, for a needle typed whole)
    double cpuMs = -1; // the process's CPU time over resultMs
    double shownRows = -1; // the rows the search shows, the ancestors of its matches included
};

// The CPU time of every thread of this process so far.
double processCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One case in the child: the window, the probe and the user's steps; an error text ends it.
class CaseRun
{
public:
    CaseRun()
        : probe(&anchor)
    {
        main.show();
        w = findWidgets(main);
        // A message box would hold the case in its own event loop: it is closed and fails the case.
        modalCloser.setInterval(100);
        QObject::connect(&modalCloser, &QTimer::timeout, &anchor, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                fail(QStringLiteral("message box \"%1\": %2").arg(box->windowTitle(), box->text()));
                box->done(QMessageBox::Ok);
            }
        });
        modalCloser.start();
    }

    QString error;
    Figures figures;

    bool ready()
    {
        if (!complete(w))
            return fail(QStringLiteral("a widget of the window was not found"));
        return settle(QStringLiteral("start"));
    }
    bool settle(const QString &step)
    {
        return waitSettled(w, anchor) || fail(QStringLiteral("not settled after ") + step);
    }
    bool fail(const QString &text)
    {
        if (error.isEmpty())
            error = text;
        return false;
    }
    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // The measured part begins: no freeze counted so far, the memory peak from here.
    void begin()
    {
        probe.restartFreeze();
        probe.restartPeak();
        startKiB = residentKiB();
        startNs = nowNs();
    }
    // The longest wait of the step just waited for, kept under its name; the case's freeze is the longest of all.
    void step(const char *name)
    {
        const double ms = probe.longestWaitMs();
        steps.emplace_back(name, ms);
        longestStepMs = std::max(longestStepMs, ms);
        probe.restartFreeze();
    }
    void end()
    {
        figures.freezeMs = std::max(longestStepMs, probe.longestWaitMs());
        figures.peakGrowthMiB = mib(probe.peakKiB() - startKiB);
        figures.wallMs = double(nowNs() - startNs) / 1e6;
    }
    // What stays above beforeKiB once the pool has freed what the window let go, and again after a trim.
    void measureRetained(qint64 beforeKiB)
    {
        QThreadPool::globalInstance()->waitForDone();
        figures.retainedMiB = mib(residentKiB() - beforeKiB);
        malloc_trim(0);
        figures.retainedTrimmedMiB = mib(residentKiB() - beforeKiB);
    }

    // Compare tab: A and B dropped on it, then one comparison's button clicked `rounds` times, each waited for.
    bool compare(const QStringList &pair, QPushButton *button, QWidget *view, int rounds)
    {
        w.tabs->setCurrentIndex(2);
        if (!ready())
            return false;
        if (!dropFiles(main, pair))
            return fail(QStringLiteral("the drop of A and B was refused"));
        if (!settle(QStringLiteral("the drop")))
            return false;
        begin();
        for (int round = 0; round < rounds; ++round) {
            if (!button->isEnabled())
                return fail(QStringLiteral("the compare button is disabled"));
            click(button);
            if (!settle(QStringLiteral("the comparison")))
                return false;
            if (w.status->text() != QStringLiteral("Готово (Diff)"))
                return fail(QStringLiteral("the comparison ended with \"%1\"").arg(w.status->text()));
            if (rounds > 1)
                step(round == 0 ? "first" : "again");
        }
        end();
        const bool shown = view == w.hexDiffView ? w.hexDiffView->hasResult()
            : view == w.jsonDiffView             ? w.jsonDiffView->hasResult()
                                                 : w.textDiffView->hasResult();
        return shown || fail(QStringLiteral("the result view holds no result"));
    }

    // Conversion tab: one job (an XML file encoded, or a folder of them), waited for; what stays after it is
    // retained_MiB.
    bool convert(const QString &input, bool folder)
    {
        w.tabs->setCurrentIndex(0);
        if (!ready())
            return false;
        begin();
        if (folder) {
            main.conversionTab()->startEncodeFolder(input);
        } else {
            main.conversionTab()->setConversionInput(input);
            click(w.encodeButton);
        }
        if (!settle(QStringLiteral("the conversion")))
            return false;
        end();
        if (w.status->text() != QStringLiteral("Готово (XomXml)"))
            return fail(QStringLiteral("the conversion ended with \"%1\"").arg(w.status->text()));
        measureRetained(startKiB);
        return true;
    }

    // After a text diff: the unified pane's whole text selected and copied, as Ctrl+A, Ctrl+C; the copy's
    // freeze is freeze_copy_ms.
    bool copyUnified()
    {
        auto *pane = found<DiffPane>(*w.textDiffView, "unifiedEdit");
        pane->setFocus();
        QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
        // Before the measured part: the selection's text as a copy made on the GUI thread would make it, the
        // anchor of the copy's freeze (sync_copy_ms).
        const qint64 syncStart = nowNs();
        const qsizetype expected = pane->selectedText().size();
        std::printf("synccopy %f\n", double(nowNs() - syncStart) / 1e6);
        if (!settle(QStringLiteral("selecting all")))
            return false;
        probe.restartFreeze();
        QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier);
        const qint64 deadline = nowNs() + qint64(kSettleTimeoutS) * 1000000000;
        while (QApplication::clipboard()->text().size() != expected) {
            if (nowNs() > deadline)
                return fail(QStringLiteral("the copy never reached the clipboard"));
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!settle(QStringLiteral("the copy")))
            return false;
        step("copy");
        std::printf("copied %lld\n", static_cast<long long>(expected));
        return true;
    }

    // Inspector tab: the file dropped on it and opened; the open's own freeze is kept apart.
    bool open(const QString &path)
    {
        w.tabs->setCurrentIndex(3);
        if (!ready())
            return false;
        begin();
        if (!dropFiles(main, { path }))
            return fail(QStringLiteral("the drop of the file was refused"));
        if (!settle(QStringLiteral("the open")))
            return false;
        if (w.pathEdit->text() != path)
            return fail(QStringLiteral("the file was not opened"));
        figures.openFreezeMs = probe.longestWaitMs();
        figures.openGrowthMiB = mib(residentKiB() - startKiB);
        // The actions' freeze counts from here; their peak and wall time from before the open.
        probe.restartFreeze();
        return true;
    }
    bool type(const QString &letters, int pauseMs, const char *stepName)
    {
        const qint64 startedNs = nowNs();
        const double startedCpuMs = processCpuMs();
        w.searchEdit->setFocus();
        for (const QChar letter : letters) {
            QTest::keyClicks(w.searchEdit, QString(letter));
            if (pauseMs > 0)
                typingPause(pauseMs);
        }
        if (!settle(QStringLiteral("typing \"%1\"").arg(letters)))
            return false;
        if (figures.resultMs < 0) {
            figures.resultMs = double(nowNs() - startedNs) / 1e6;
            figures.cpuMs = processCpuMs() - startedCpuMs;
            figures.shownRows = double(w.tree->model()->presentation().keyCount());
        }
        step(stepName);
        return true;
    }
    // A needle typed as a user types it, each letter `pauseMs` after the last; its result counts from the last letter.
    bool typeNeedle(const QString &needle, int pauseMs, const char *stepName)
    {
        w.searchEdit->setFocus();
        for (qsizetype i = 0; i + 1 < needle.size(); ++i) {
            QTest::keyClicks(w.searchEdit, QString(needle[i]));
            typingPause(pauseMs);
        }
        const qint64 lastNs = nowNs();
        const double cpuMs = processCpuMs();
        QTest::keyClicks(w.searchEdit, QString(needle.back()));
        if (!settle(QStringLiteral("typing \"%1\"").arg(needle)))
            return false;
        figures.resultMs = double(nowNs() - lastNs) / 1e6;
        figures.cpuMs = processCpuMs() - cpuMs;
        figures.shownRows = double(w.tree->model()->presentation().keyCount());
        step(stepName);
        return true;
    }
    // Whether the tree's last row is the current one.
    bool lastRowCurrent() const
    {
        InspectorTreeIndex &rows = w.tree->rows();
        const QModelIndex current = w.tree->currentIndex();
        return rows.rowCount() != 0 && current.isValid()
            && uint32_t(current.internalId()) == rows.keyAt(rows.rowCount() - 1);
    }
    // Whether the current row stands whole in the tree's viewport.
    bool currentWholeInView() const
    {
        const QRect rect = w.tree->visualRect(w.tree->currentIndex());
        return rect.isValid() && rect.top() >= 0 && rect.bottom() < w.tree->viewport()->height();
    }
    // Ctrl+End on the tree, again while the last row is not current (its rows may come only then).
    bool toTheEnd(const char *stepName)
    {
        w.tree->setFocus();
        for (int presses = 0; presses < 50; ++presses) {
            QTest::keyClick(w.tree, Qt::Key_End, Qt::ControlModifier);
            if (!settle(QStringLiteral("Ctrl+End")))
                return false;
            if (lastRowCurrent())
                break;
        }
        step(stepName);
        if (!lastRowCurrent())
            return fail(QStringLiteral("the last row is not current after 50 presses of Ctrl+End"));
        return currentWholeInView() || fail(QStringLiteral("the last row is not whole in view"));
    }
    // The tree's scroll thumb from the top to the bottom in 20 steps, each waited for.
    bool dragThumb(const char *stepName)
    {
        QScrollBar *bar = w.tree->verticalScrollBar();
        for (int at = 1; at <= 20; ++at) {
            bar->setSliderPosition(int(qint64(bar->maximum()) * at / 20));
            if (!settle(QStringLiteral("the thumb")))
                return false;
        }
        step(stepName);
        if (bar->value() != bar->maximum() || w.tree->firstShownRow() != uint32_t(bar->value()))
            return fail(QStringLiteral("the thumb did not reach the bottom"));
        return true;
    }
    // A click on the file's last byte in the hex view, scrolled to the end first.
    bool clickLastByte(const char *stepName)
    {
        QTest::keyClick(w.hexView, Qt::Key_End);
        const HexViewMetrics m = w.hexView->metrics();
        const uint64_t last = m.size - 1;
        const int row = int(last / uint64_t(m.bytesPerRow)) - m.maxTop();
        const int column = int(last % uint64_t(m.bytesPerRow));
        const QPoint at(m.hexX() + 3 * column * m.charWidth + m.charWidth / 2, row * m.lineHeight + m.lineHeight / 2);
        QTest::mouseClick(w.hexView->viewport(), Qt::LeftButton, {}, at);
        if (!settle(QStringLiteral("the click on the last byte")))
            return false;
        step(stepName);
        const QModelIndex current = w.tree->currentIndex();
        const uint64_t offset = current.data(Qt::UserRole).toULongLong();
        const uint64_t size = current.siblingAtColumn(1).data(Qt::UserRole).toULongLong();
        if (!current.isValid() || last < offset || last - offset >= size)
            return fail(QStringLiteral("the row covering the last byte is not current"));
        return currentWholeInView() || fail(QStringLiteral("the row covering the last byte is not whole in view"));
    }
    bool clearSearch(const char *stepName)
    {
        QTest::keyClick(w.searchEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w.searchEdit, Qt::Key_Backspace);
        if (!w.searchEdit->text().isEmpty())
            return fail(QStringLiteral("the search text was not cleared"));
        if (!settle(QStringLiteral("clearing the search")))
            return false;
        step(stepName);
        return true;
    }
    bool press(QPushButton *button, const char *stepName)
    {
        if (!button->isEnabled())
            return fail(button->text() + QStringLiteral(" is disabled"));
        click(button);
        if (!settle(button->text()))
            return false;
        step(stepName);
        return true;
    }

    // Starts a text diff of the pair (two inputs) or the encoding of one XML file, lets it run for kCloseAfterMs and
    // closes the window; what follows is the program's own end. Prints the figures up to the close, then when it
    // came.
    [[noreturn]] void closeDuring(const QStringList &inputs)
    {
        const bool textDiff = inputs.size() == 2;
        w.tabs->setCurrentIndex(textDiff ? 2 : 0);
        if (!ready())
            reportAndEnd();
        if (textDiff) {
            if (!dropFiles(main, inputs) || !settle(QStringLiteral("the drop")))
                reportAndEnd();
        } else {
            main.conversionTab()->setConversionInput(inputs.value(0));
        }
        begin();
        click(textDiff ? w.textDiffButton : w.encodeButton);
        typingPause(kCloseAfterMs);
        if (windowSettled(w))
            fail(QStringLiteral("the job ended before the close"));
        end();
        printFigures();
        std::printf("closing %lld\n", static_cast<long long>(nowNs()));
        std::fflush(stdout);
        main.close();
        main.stopJobsForExit();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    [[noreturn]] void reportAndEnd()
    {
        printFigures();
        std::fflush(stdout);
        std::_Exit(1);
    }
    void printFigures() const
    {
        if (!error.isEmpty()) {
            std::printf("error %s\n", error.toUtf8().constData());
            return;
        }
        const Figures &f = figures;
        std::printf("figures %f %f %f %f %f %f %f\n", f.freezeMs, f.peakGrowthMiB, f.retainedMiB, f.retainedTrimmedMiB,
            f.wallMs, f.openFreezeMs, f.openGrowthMiB);
        for (const auto &[name, ms] : steps)
            std::printf("step %s %f\n", name, ms);
        if (f.resultMs >= 0)
            std::printf("result %f\n", f.resultMs);
        if (f.cpuMs >= 0)
            std::printf("cpu %f\n", f.cpuMs);
        if (f.shownRows >= 0)
            std::printf("shown %f\n", f.shownRows);
    }

    qint64 startKiB = 0;
    qint64 startNs = 0;
    std::vector<std::pair<const char *, double>> steps;
    double longestStepMs = 0;
    GuiAnchor anchor;
    Probe probe;
    MainWindow main;
    Window w;
    QTimer modalCloser;
};

bool runCase(CaseRun &run, const std::string &name, const QStringList &inputs)
{
    Window &w = run.w;
    if (name.rfind("window_close_during_", 0) == 0)
        run.closeDuring(inputs);
    if (name.rfind("window_copy_pane_", 0) == 0) {
        // The copy, then the next action: the result tab cleared.
        if (!run.compare(inputs, w.textDiffButton, w.textDiffView, 1) || !run.copyUnified()
            || !run.press(w.clearResultButton, "next"))
            return false;
        run.end();
        return true;
    }
    if (name.rfind("window_copy_", 0) == 0) {
        if (!run.compare(inputs, w.textDiffButton, w.textDiffView, 1) || !run.copyUnified())
            return false;
        run.end();
        return true;
    }
    if (name.rfind("window_convert_xml_", 0) == 0)
        return run.convert(inputs.value(0), false);
    if (name.rfind("window_convert_folder_", 0) == 0)
        return run.convert(inputs.value(0), true);
    if (name.rfind("window_textdiff_export_", 0) == 0) {
        // One comparison, then the result tab cleared: what stays once the pool has freed what the view let go.
        if (!run.compare(inputs, w.textDiffButton, w.textDiffView, 1) || !run.press(w.clearResultButton, "clear"))
            return false;
        QThreadPool::globalInstance()->waitForDone();
        run.end();
        run.measureRetained(run.startKiB);
        return true;
    }
    if (name.rfind("window_textdiff_", 0) == 0)
        return run.compare(inputs, w.textDiffButton, w.textDiffView, 2);
    if (name.rfind("window_structdiff_", 0) == 0)
        return run.compare(inputs, w.structDiffButton, w.jsonDiffView, 1);
    if (name.rfind("window_hexdiff_", 0) == 0)
        return run.compare(inputs, w.hexDiffButton, w.hexDiffView, 1);
    if (!run.open(inputs.value(0)))
        return false;
    if (name.rfind("window_inspector_open_", 0) == 0) {
        // From the drop to the first rows: the open's own freeze is the case's.
        run.end();
        run.figures.freezeMs = std::max(run.figures.freezeMs, run.figures.openFreezeMs);
        return true;
    }
    if (name.rfind("window_inspector_search_rare_", 0) == 0) {
        // A needle that matches a few hundred rows, typed after the open, then the field cleared.
        if (!run.typeNeedle(QStringLiteral("string-4846"), 60, "needle") || !run.clearSearch("cleared"))
            return false;
        run.end();
        return true;
    }
    if (name.rfind("window_inspector_search_", 0) == 0) {
        // "x" straight after the open, "xd", then the rest as a user types it, and the field cleared.
        if (!run.type(QStringLiteral("x"), 0, "x") || !run.type(QStringLiteral("d"), 0, "xd")
            || !run.type(QStringLiteral("atabank"), 60, "xdatabank") || !run.clearSearch("cleared"))
            return false;
        run.end();
        return true;
    }
    if (name.rfind("window_inspector_expandall_", 0) == 0) {
        if (!run.press(w.expandAllButton, "expand") || !run.press(w.collapseAllButton, "collapse"))
            return false;
        run.end();
        return true;
    }
    if (name.rfind("window_inspector_end_", 0) == 0) {
        if (!run.press(w.expandAllButton, "expand") || !run.toTheEnd("end")
            || !run.press(w.collapseAllButton, "collapse"))
            return false;
        run.end();
        return true;
    }
    if (name.rfind("window_inspector_thumb_", 0) == 0) {
        if (!run.press(w.expandAllButton, "expand") || !run.dragThumb("thumb"))
            return false;
        run.end();
        return true;
    }
    if (name.rfind("window_inspector_byteclick_end_", 0) == 0) {
        if (!run.clickLastByte("byteclick"))
            return false;
        run.end();
        return true;
    }
    if (name.rfind("window_inspector_clear_full_", 0) == 0) {
        const qint64 beforeOpenKiB = run.startKiB;
        if (!run.press(w.expandAllButton, "expand") || !run.toTheEnd("end") || !run.type(QStringLiteral("x"), 0, "x")
            || !run.press(w.inspectorClearButton, "clear"))
            return false;
        run.end();
        run.measureRetained(beforeOpenKiB);
        return true;
    }
    if (name.rfind("window_inspector_clear_", 0) == 0) {
        const qint64 beforeOpenKiB = run.startKiB;
        if (!run.type(QStringLiteral("x"), 0, "x") || !run.press(w.expandAllButton, "expand")
            || !run.press(w.inspectorClearButton, "clear"))
            return false;
        run.end();
        run.measureRetained(beforeOpenKiB);
        return true;
    }
    return run.fail(QStringLiteral("unknown case"));
}

// The child's side: "--case <name> <settings folder> <inputs...>"; prints "figures ..." or "error ...".
int caseChild(int argc, char **argv)
{
    // Run by the parent, the child gets no load of its own: the parent carries it.
    const BusyLoad load(loadThreads);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); // the parser's trace lines
    QCoreApplication::setOrganizationName(QStringLiteral("Mirrowen"));
    QCoreApplication::setApplicationName(QStringLiteral("Tovrana"));
    const QString settings = QString::fromLocal8Bit(argv[3]);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
    QStringList inputs;
    for (int i = 4; i < argc; ++i)
        inputs << QString::fromLocal8Bit(argv[i]);
    int code = 0;
    {
        CaseRun run;
        const bool ran = runCase(run, argv[2], inputs);
        // What the window shows at the end, to look at: XOM_BENCH_SCREENSHOTS=<folder> keeps it as <case>.png.
        const QString shots = qEnvironmentVariable("XOM_BENCH_SCREENSHOTS");
        if (!shots.isEmpty())
            run.main.grab().save(QDir(shots).filePath(QLatin1String(argv[2]) + QStringLiteral(".png")));
        if (!ran)
            run.fail(QStringLiteral("the case failed"));
        run.printFigures();
        if (!run.error.isEmpty())
            code = 1;
        std::fflush(stdout);
        // The window holding a 60 MB result would take long to take down, and nothing of it is measured.
        std::_Exit(code);
    }
}

// --- The parent: inputs and the cases.

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// XOM_BENCH_INPUTS=<folder> puts the generated inputs there (the largest take GB) instead of the system's temporary
// folder.
QTemporaryDir &inputDir()
{
    static QTemporaryDir dir = [] {
        QTemporaryDir made(
            qEnvironmentVariable("XOM_BENCH_INPUTS", QDir::tempPath()) + QStringLiteral("/bench_window-XXXXXX"));
        made.setAutoRemove(qEnvironmentVariableIsEmpty("XOM_BENCH_KEEP_INPUTS"));
        return made;
    }();
    return dir;
}

// A float as the exporter writes it: "%.6g" with a decimal comma.
QString exportFloat(QRandomGenerator &rng)
{
    return QString::number(double(rng.bounded(2000000)) / 1000.0 - 1000.0, 'g', 6)
        .replace(QLatin1Char('.'), QLatin1Char(','));
}

// `count` lines shaped as the exporter's XML: objects with their attributes, the Base64 of the payload and the
// decoded fields, so the lines are about as long and as repetitive as an export's (about 51 bytes a line).
QStringList exportLikeLines(int count, QRandomGenerator &rng)
{
    static const char *const types[] = { "XTransform", "XSimpleShader", "XImage", "XGroup", "XShape", "XMaterial",
        "XPointLight", "XSkin", "XBone", "XIndexSet" };
    QStringList lines;
    lines.reserve(count + 2);
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>")
          << QStringLiteral("<xomArchive Version=\"33554432\" RootCount=\"1\">") << QStringLiteral("\t<xomObjects>");
    for (int object = 1; lines.size() < count - 2; ++object) {
        const QLatin1String type(types[rng.bounded(int(std::size(types)))]);
        lines << QStringLiteral("\t\t<%1 id=\"id-%2\" idx=\"%3\" ctnr=\"1\" zver=\"%4\" xid=\"%5\">")
                     .arg(type)
                     .arg(object - 1)
                     .arg(object)
                     .arg(rng.bounded(4))
                     .arg(rng.bounded(3000));
        QByteArray payload(24 + int(rng.bounded(120)), '\0');
        for (char &c : payload)
            c = char(rng.bounded(256));
        lines << QStringLiteral("\t\t\t<RawData size=\"%1\">%2</RawData>")
                     .arg(payload.size())
                     .arg(QLatin1String(payload.toBase64()));
        for (int field = 2 + int(rng.bounded(6)); field > 0; --field) {
            switch (rng.bounded(6)) {
            case 0:
                lines << QStringLiteral("\t\t\t<Name>%1_%2</Name>").arg(type).arg(rng.bounded(5000));
                break;
            case 1: {
                // One draw after the other, z first as these lines always had it: an argument list leaves the
                // order to the compiler.
                const QString z = exportFloat(rng);
                const QString y = exportFloat(rng);
                const QString x = exportFloat(rng);
                lines << QStringLiteral("\t\t\t<Position x=\"%1\" y=\"%2\" z=\"%3\"></Position>").arg(x, y, z);
                break;
            }
            case 2:
                lines << QStringLiteral("\t\t\t<Flags>%1</Flags>").arg(rng.bounded(3) == 0 ? 0 : rng.bounded(65536));
                break;
            case 3:
                lines << QStringLiteral("\t\t\t<Parent href=\"id-%1\"></Parent>").arg(rng.bounded(object));
                break;
            case 4:
                lines << QStringLiteral("\t\t\t<BlendMode>kBlendFactorOne</BlendMode>");
                break;
            default:
                lines << QStringLiteral("\t\t\t<Scale>%1</Scale>").arg(exportFloat(rng));
                break;
            }
        }
        lines << QStringLiteral("\t\t</%1>").arg(type);
    }
    lines.resize(count - 2);
    lines << QStringLiteral("\t</xomObjects>") << QStringLiteral("</xomArchive>");
    return lines;
}

// Two export-like texts, B being A with `edits` scattered changed, added and removed lines.
QStringList textPair(int lines, int edits)
{
    const QString a = inputDir().filePath(QStringLiteral("export_%1_a.xml").arg(lines));
    const QString b = inputDir().filePath(QStringLiteral("export_%1_b.xml").arg(lines));
    if (!QFile::exists(b)) {
        QRandomGenerator rng(5501);
        QStringList text = exportLikeLines(lines, rng);
        writeBytes(a, text.join(QLatin1Char('\n')).toUtf8());
        for (int e = 0; e < edits; ++e) {
            const int where = 3 + int(rng.bounded(int(text.size()) - 6));
            editLine(text, where, int(rng.bounded(3)), QStringLiteral("\t\t\t<Name>edited_%1</Name>").arg(e));
        }
        writeBytes(b, text.join(QLatin1Char('\n')).toUtf8());
    }
    return { a, b };
}

bool ctnrLetter(char c)
{
    return c == 'C' || c == 'T' || c == 'N' || c == 'R';
}

// Two XOM files of `containers` random containers (about 78 bytes each with their headers), `edits` bytes apart: B is
// A with that many scattered bytes of its containers changed in place. No payload holds "CTNR" and no edit makes or
// breaks one, so both files hold the same containers; xid stays below 0x4000, so no header runs into a false "CTNR".
QStringList xomPair(int containers, int edits)
{
    const QString a = inputDir().filePath(QStringLiteral("random_%1_a.xom").arg(containers));
    const QString b = inputDir().filePath(QStringLiteral("random_%1_b.xom").arg(containers));
    if (QFile::exists(b))
        return { a, b };
    QRandomGenerator rng(770000);
    XomBuilder builder;
    builder.rootCount = 1;
    for (int i = 0; i < 30000; ++i)
        builder.strings.append("string_" + QByteArray::number(i));
    constexpr int types = 100;
    for (int t = 0; t < types; ++t)
        builder.addType("XRandomType" + QByteArray::number(t), containers / types + (t < containers % types));
    builder.containers.reserve(containers);
    qsizetype containerBytes = 0;
    for (int i = 0; i < containers; ++i) {
        const double u = rng.generateDouble();
        QByteArray payload(8 + int(320 * u * u * u * u), '\0');
        for (char &c : payload)
            c = char(rng.bounded(256));
        for (qsizetype at = payload.indexOf("CTNR"); at >= 0; at = payload.indexOf("CTNR", at))
            payload[at] = 'c';
        containerBytes += payload.size() + (i != 0 ? 7 : 0);
        builder.addContainer(payload, i != 0, quint8(i % 3), quint16(i % 0x4000));
    }
    constexpr int tailBytes = 3000;
    builder.tail = QByteArray(tailBytes, '\x11');
    const QByteArray bytes = builder.build();
    builder = XomBuilder();
    writeBytes(a, bytes);

    // The edits, in place: B holds the same containers at the same offsets.
    QByteArray edited = bytes;
    const qsizetype first = bytes.size() - tailBytes - containerBytes;
    for (int done = 0; done < edits;) {
        const qsizetype at = first + qsizetype(rng.bounded(quint64(containerBytes)));
        const char old = edited[at];
        if (ctnrLetter(old) || old != bytes[at])
            continue;
        char next = char(old + 1 + int(rng.bounded(254)));
        while (ctnrLetter(next) || next == old)
            ++next;
        edited[at] = next;
        ++done;
    }
    writeBytes(b, edited);
    return { a, b };
}

// The inspector benchmarks' file of `containers` containers; the second number is not used.
QStringList schemaFile(int containers, int)
{
    const QString path = inputDir().filePath(QStringLiteral("schema_%1.xom").arg(containers));
    if (!QFile::exists(path))
        writeBytes(path, schemaBenchFile(containers));
    return { path };
}

// The converter's XML of the inspector benchmarks' file of `containers` containers, as the exporter writes it.
QStringList exportedFile(int containers, int)
{
    const QString xom = schemaFile(containers, 0).value(0);
    const QString xml = inputDir().filePath(QStringLiteral("schema_%1.xml").arg(containers));
    if (!QFile::exists(xml)) {
        XomFile file;
        if (!file.load(xom.toStdString()) || !exportXml(file, ":/XOMSCHM.dat", xml.toStdString(), {}, {}))
            return {};
    }
    return { xml };
}

// A folder of `count` copies of the converter's XML of the inspector benchmarks' file of `containers` containers.
QStringList xmlFolder(int containers, int count)
{
    const QString folder = inputDir().filePath(QStringLiteral("folder_%1x%2").arg(count).arg(containers));
    if (!QDir(folder).exists()) {
        QDir().mkpath(folder);
        const QString xml = exportedFile(containers, 0).value(0);
        for (int k = 0; k < count; ++k)
            QFile::copy(xml, QDir(folder).filePath(QStringLiteral("level_%1.xml").arg(k, 2, 10, QLatin1Char('0'))));
    }
    return { folder };
}

struct Case
{
    const char *name;
    QStringList (*inputs)(int, int);
    int size;
    int edits;
};

const Case cases[] = {
    { "window_textdiff_550k", textPair, 550000, 100 },
    { "window_textdiff_55k", textPair, 55000, 10 },
    { "window_structdiff_60MB", xomPair, 770000, 1000 },
    { "window_structdiff_6MB", xomPair, 77000, 100 },
    { "window_hexdiff_60MB", xomPair, 770000, 1000 },
    { "window_hexdiff_6MB", xomPair, 77000, 100 },
    { "window_inspector_search_60MB", schemaFile, 550000, 0 },
    { "window_inspector_search_6MB", schemaFile, 55000, 0 },
    { "window_inspector_search_rare_60MB", schemaFile, 550000, 0 },
    { "window_inspector_open_60MB", schemaFile, 550000, 0 },
    { "window_inspector_expandall_60MB", schemaFile, 550000, 0 },
    { "window_inspector_expandall_6MB", schemaFile, 55000, 0 },
    { "window_inspector_clear_60MB", schemaFile, 550000, 0 },
    { "window_inspector_end_60MB", schemaFile, 550000, 0 },
    { "window_inspector_end_6MB", schemaFile, 55000, 0 },
    { "window_inspector_thumb_60MB", schemaFile, 550000, 0 },
    { "window_inspector_thumb_6MB", schemaFile, 55000, 0 },
    { "window_inspector_byteclick_end_60MB", schemaFile, 550000, 0 },
    { "window_inspector_byteclick_end_6MB", schemaFile, 55000, 0 },
    { "window_inspector_clear_full_60MB", schemaFile, 550000, 0 },
    { "window_copy_27M", textPair, 400000, 100 },
    { "window_convert_xml_727MB", exportedFile, 550000, 0 },
    { "window_convert_folder_20x6MB", xmlFolder, 55000, 20 },
    { "window_close_during_import_727MB", exportedFile, 550000, 0 },
};

QStringList exportPairInputs(int, int)
{
    return exportPair727MB();
}

// The inspector benchmarks' file of `containers` containers, kept in the XOM_BENCH_BIGFILES folder: the 700 MB one
// takes minutes to make.
QStringList bigSchemaFile(int containers, int)
{
    const QString path
        = QDir(qEnvironmentVariable("XOM_BENCH_BIGFILES")).filePath(QStringLiteral("schema_%1.xom").arg(containers));
    if (!QFile::exists(path) && !writeBytes(path, schemaBenchFile(containers)))
        return {};
    return { path };
}

// Registered only with XOM_BENCH_BIGFILES set.
const Case bigCases[] = {
    { "window_textdiff_export_727MB", exportPairInputs, 0, 0 },
    { "window_copy_pane_727MB", exportPairInputs, 0, 0 },
    { "window_close_during_textdiff_727MB", exportPairInputs, 0, 0 },
    { "window_inspector_open_700MB", bigSchemaFile, 6400000, 0 },
};

// The file a close case's job would replace: the encoded XOM beside the XML, or the text diff's report.
QString replacedByCase(const QString &name, const QStringList &inputs)
{
    if (name.endsWith(QLatin1String("_import_727MB")))
        return defaultXomOutputPath(inputs.value(0));
    return QCoreApplication::applicationDirPath() + QStringLiteral("/reports/diff/")
        + QFileInfo(inputs.value(0)).completeBaseName() + QStringLiteral("_vs_")
        + QFileInfo(inputs.value(1)).completeBaseName() + QStringLiteral("_textdiff_report.diff");
}

// The temporary files of path that a write left beside it: any other file whose name begins with path's and a dot.
int temporariesOf(const QString &path)
{
    const QFileInfo target(path);
    int found = 0;
    for (const QString &name : QDir(target.absolutePath()).entryList(QDir::Files | QDir::Hidden))
        found += name != target.fileName() && name.startsWith(target.fileName() + QLatin1Char('.'));
    return found;
}

void runInChild(benchmark::State &state, const Case &c)
{
    const QStringList inputs = c.inputs(c.size, c.edits);
    qint64 inputBytes = 0;
    for (const QString &path : inputs)
        for (const QFileInfo &file :
            QFileInfo(path).isDir() ? QDir(path).entryInfoList(QDir::Files) : QFileInfoList { QFileInfo(path) })
            inputBytes += file.size();
    const QString settings = inputDir().filePath(QStringLiteral("settings_") + QLatin1String(c.name));
    QDir().mkpath(settings);
    const bool closeCase = QByteArray(c.name).startsWith("window_close_during_");
    const QString replaced = closeCase ? replacedByCase(QLatin1String(c.name), inputs) : QString();
    const QByteArray earlier = "the file as it was before the case\n";
    for (auto _ : state) {
        if (closeCase) {
            QDir().mkpath(QFileInfo(replaced).absolutePath());
            writeBytes(replaced, earlier);
        }
        const LoadProcess load(loadThreads);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XOM_BENCH_LOAD"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
            QStringList { QStringLiteral("--case"), QLatin1String(c.name), settings } + inputs);
        if (!child.waitForFinished(kChildTimeoutS * 1000)) {
            child.kill();
            child.waitForFinished();
            state.SkipWithError("the case did not end");
            return;
        }
        const qint64 endedNs = nowNs();
        const QByteArray out = child.readAllStandardOutput();
        const qsizetype at = out.lastIndexOf("figures ");
        Figures f;
        if (at < 0
            || std::sscanf(out.constData() + at, "figures %lf %lf %lf %lf %lf %lf %lf", &f.freezeMs, &f.peakGrowthMiB,
                   &f.retainedMiB, &f.retainedTrimmedMiB, &f.wallMs, &f.openFreezeMs, &f.openGrowthMiB)
                != 7) {
            const QByteArray why = out.trimmed().isEmpty() ? QByteArray("the case printed nothing") : out.trimmed();
            state.SkipWithError(why.constData());
            return;
        }
        state.SetIterationTime(f.wallMs / 1000.0);
        state.counters["freeze_ms"] = f.freezeMs;
        state.counters["peak_growth_MiB"] = f.peakGrowthMiB;
        if (f.retainedMiB >= 0) {
            state.counters["retained_MiB"] = f.retainedMiB;
            state.counters["retained_trimmed_MiB"] = f.retainedTrimmedMiB;
        }
        // The freeze of each step: freeze_<step>_ms.
        for (const QByteArray &line : out.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "step")
                state.counters["freeze_" + words[1].toStdString() + "_ms"] = words[2].toDouble();
            if (words.size() == 2 && words[0] == "result")
                state.counters["result_ms"] = words[1].toDouble();
            if (words.size() == 2 && words[0] == "cpu")
                state.counters["cpu_ms"] = words[1].toDouble();
            if (words.size() == 2 && words[0] == "shown")
                state.counters["shown_rows"] = words[1].toDouble();
            if (words.size() == 2 && words[0] == "copied")
                state.counters["copied_chars"] = words[1].toDouble();
            if (words.size() == 2 && words[0] == "synccopy")
                state.counters["sync_copy_ms"] = words[1].toDouble();
            if (words.size() == 2 && words[0] == "closing")
                state.counters["exit_ms"] = double(endedNs - words[1].toLongLong()) / 1e6;
        }
        if (closeCase) {
            QFile kept(replaced);
            state.counters["earlier_kept"] = kept.open(QIODevice::ReadOnly) && kept.readAll() == earlier;
            state.counters["temporaries_left"] = temporariesOf(replaced);
            QFile::remove(replaced);
        }
        if (f.openFreezeMs >= 0) {
            state.counters["open_freeze_ms"] = f.openFreezeMs;
            state.counters["open_growth_MiB"] = f.openGrowthMiB;
        }
    }
    state.counters["input_MB"] = double(inputBytes) / 1e6;
    state.counters["load_threads"] = loadThreads;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    loadThreads = takeLoadOption(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--busy") == 0)
        return busyChild(std::atoi(argv[2]));
    if (argc >= 4 && std::strcmp(argv[1], "--case") == 0)
        return caseChild(argc, argv);
    QCoreApplication app(argc, argv);
    for (const Case &c : cases)
        benchmark::RegisterBenchmark(c.name, runInChild, c)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(1);
    if (!qEnvironmentVariableIsEmpty("XOM_BENCH_BIGFILES")) {
        for (const Case &c : bigCases)
            benchmark::RegisterBenchmark(c.name, runInChild, c)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
