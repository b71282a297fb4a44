// The result views next to the bare cost of their documents: HexDiffView::setData until the comparison is
// laid out (and a shown view taking a large comparison, with the longest the GUI thread is held) next to
// finding where the two inputs differ, TextDiffView::setResult until its listings are laid out next to
// setting its three documents' plain text. The text view's counter gui_ms is its work on the GUI thread:
// setResult itself plus the longest event slice while it waited (the one that adopted the listings).

#include "diffpane.h"
#include "hexdifflayout.h"
#include "hexdiffview.h"
#include "textdiffpanes.h"
#include "textdiffdocuments.h"
#include "textdiffview.h"

#include "textdiff.h"

#include "lineedits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextDocument>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

struct HexInputs
{
    QByteArray a;
    QByteArray b;
};

const HexInputs &hexInputs()
{
    static const HexInputs inputs { QByteArray(3 * 1024 * 1024, 'a'), QByteArray(3 * 1024 * 1024, 'b') };
    return inputs;
}

// The anchors set their text into a plain-text editor set up as a text view's listing would be: read-only,
// fixed-width, unwrapped, without undo.
QPlainTextEdit *makeEditor()
{
    auto *editor = new QPlainTextEdit;
    auto *document = new QTextDocument(editor);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setUndoRedoEnabled(false);
    editor->setDocument(document);
    editor->setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleStrategy(QFont::PreferNoShaping);
    editor->setFont(font);
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    return editor;
}

// Runs the event loop until the view shows the comparison it was given last.
void waitLaidOut(const HexDiffView &view)
{
    while (view.isPreparing())
        QCoreApplication::processEvents();
}

void hexSetDataSubject(benchmark::State &state)
{
    const HexInputs &in = hexInputs();
    HexDiffView view;
    for (auto _ : state) {
        view.setData(QStringLiteral("a.bin"), QStringLiteral("b.bin"), in.a, in.b, 0, quint64(in.a.size()));
        waitLaidOut(view);
        state.PauseTiming();
        view.clear();
        state.ResumeTiming();
    }
}

// The same view given the same comparison again: every timed call follows one that left its marks.
void hexSetDataAgainSubject(benchmark::State &state)
{
    const HexInputs &in = hexInputs();
    HexDiffView view;
    view.setData(QStringLiteral("a.bin"), QStringLiteral("b.bin"), in.a, in.b, 0, quint64(in.a.size()));
    waitLaidOut(view);
    for (auto _ : state) {
        view.setData(QStringLiteral("a.bin"), QStringLiteral("b.bin"), in.a, in.b, 0, quint64(in.a.size()));
        waitLaidOut(view);
    }
}

// Two seeded random files of `size` bytes that differ in `differences` scattered bytes, as two large XOM
// files a few edits apart.
HexInputs makeScatteredPair(qsizetype size, int differences)
{
    QRandomGenerator rng(7);
    HexInputs in;
    in.a.resize(size);
    rng.fillRange(reinterpret_cast<quint32 *>(in.a.data()), size / 4);
    in.b = in.a;
    in.b.detach();
    for (int k = 0; k < differences; ++k) {
        const qsizetype at = qsizetype(rng.bounded(quint64(size)));
        in.b[at] = char(~in.b[at]);
    }
    return in;
}

const HexInputs &largePair()
{
    static const HexInputs inputs = makeScatteredPair(60 * 1000 * 1000, 1000);
    return inputs;
}

const HexInputs &smallPair()
{
    static const HexInputs inputs = makeScatteredPair(6 * 1000 * 1000, 100);
    return inputs;
}

// A shown view takes a comparison as the main window hands it over and paints it; the iteration is
// the time until the comparison is on screen, and gui_ms the longest the GUI thread was held at once.
void hexSetDataShownSubject(benchmark::State &state, const HexInputs &in)
{
    HexDiffView view;
    view.resize(1200, 800);
    view.show();
    QCoreApplication::processEvents();
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer total;
        total.start();
        QElapsedTimer stretch;
        stretch.start();
        view.setData(QStringLiteral("a.xom"), QStringLiteral("b.xom"), in.a, in.b, 0, quint64(in.a.size()));
        longest = std::max(longest, stretch.nsecsElapsed() / 1e6);
        do {
            stretch.start();
            QCoreApplication::processEvents();
            longest = std::max(longest, stretch.nsecsElapsed() / 1e6);
        } while (view.isPreparing());
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
    }
    state.counters["gui_ms"] = longest;
}

// What any view of these bytes must do at least: find where the two files differ.
void hexScanAnchor(benchmark::State &state, const HexInputs &in)
{
    for (auto _ : state) {
        qsizetype differing = 0;
        const char *a = in.a.constData();
        const char *b = in.b.constData();
        for (qsizetype k = 0; k < in.a.size(); ++k)
            differing += a[k] != b[k];
        benchmark::DoNotOptimize(differing);
    }
}

struct TextInputs
{
    QString a;
    QString b;
    TextDiffResult result;
};

// `count` XML-like lines against a copy with `edits` scattered replaced, inserted or deleted lines.
TextInputs makeTextInputs(int count, int edits)
{
    QRandomGenerator rng(99);
    QStringList lines;
    for (int k = 0; k < count; ++k)
        lines << QStringLiteral("    <item id=\"%1\" value=\"%2\"/>").arg(k).arg(rng.bounded(100000));
    QStringList edited = lines;
    for (int e = 0; e < edits; ++e) {
        const int where = int(rng.bounded(int(edited.size())));
        const int kind = int(rng.bounded(3));
        editLine(edited, where, kind,
            kind == 0 ? QStringLiteral("    <item id=\"%1\" value=\"x\"/>").arg(where) : QStringLiteral("    <new/>"));
    }
    TextInputs t;
    t.a = lines.join(QLatin1Char('\n'));
    t.b = edited.join(QLatin1Char('\n'));
    t.result = computeTextDiff(t.a, t.b);
    return t;
}

const TextInputs &textInputs()
{
    static const TextInputs inputs = makeTextInputs(15000, 300);
    return inputs;
}

const TextInputs &largeTextInputs()
{
    static const TextInputs inputs = makeTextInputs(200000, 100);
    return inputs;
}

// Shows the result and waits until the listings are laid out; returns the GUI thread's share in ms.
double showLaidOut(TextDiffView &view, const TextInputs &in)
{
    QElapsedTimer timer;
    timer.start();
    view.setResult(QStringLiteral("a.xml"), QStringLiteral("b.xml"), in.result);
    const qint64 call = timer.nsecsElapsed();
    qint64 longestSlice = 0;
    while (view.isPreparing()) {
        QElapsedTimer slice;
        slice.start();
        QCoreApplication::processEvents();
        longestSlice = std::max(longestSlice, slice.nsecsElapsed());
        if (view.isPreparing())
            QThread::usleep(100); // waiting outside the slices, so they time only the GUI thread's work
    }
    return double(call + longestSlice) / 1e6;
}

void reportGuiShare(benchmark::State &state, double totalMs)
{
    state.counters["gui_ms"]
        = benchmark::Counter(totalMs / double(std::max<benchmark::IterationCount>(1, state.iterations())));
}

void textSetResultSubject(benchmark::State &state)
{
    const TextInputs &in = textInputs();
    TextDiffView view;
    double gui = 0;
    for (auto _ : state) {
        gui += showLaidOut(view, in);
        state.PauseTiming();
        view.clear();
        state.ResumeTiming();
    }
    reportGuiShare(state, gui);
}

// The same view given the same result again: every timed call follows one that showed it already.
void textSetResultAgainSubject(benchmark::State &state)
{
    const TextInputs &in = textInputs();
    TextDiffView view;
    showLaidOut(view, in);
    double gui = 0;
    for (auto _ : state)
        gui += showLaidOut(view, in);
    reportGuiShare(state, gui);
}

void largeTextSetResultSubject(benchmark::State &state)
{
    const TextInputs &in = largeTextInputs();
    TextDiffView view;
    double gui = 0;
    for (auto _ : state)
        gui += showLaidOut(view, in);
    reportGuiShare(state, gui);
}

void textSetResultAnchorOf(benchmark::State &state, const TextInputs &in)
{
    const DiffDocument unified = buildUnifiedDocument(in.result);
    const auto sides = buildSideBySideDocuments(in.result);
    QPlainTextEdit *editors[3] = { makeEditor(), makeEditor(), makeEditor() };
    for (auto _ : state) {
        editors[0]->setPlainText(unified.text);
        editors[1]->setPlainText(sides.first.text);
        editors[2]->setPlainText(sides.second.text);
        state.PauseTiming();
        for (QPlainTextEdit *editor : editors)
            editor->clear();
        state.ResumeTiming();
    }
    for (QPlainTextEdit *editor : editors)
        delete editor;
}

void textSetResultAnchor(benchmark::State &state)
{
    textSetResultAnchorOf(state, textInputs());
}

void largeTextSetResultAnchor(benchmark::State &state)
{
    textSetResultAnchorOf(state, largeTextInputs());
}

// A full screen of long changed lines, every one coloured and carrying bold spans, as a listing of XML
// exports shows far right: 200 lines of about 240 characters each way.
const TextInputs &paneInputs()
{
    static const TextInputs inputs = [] {
        QStringList a, b;
        for (int k = 0; k < 200; ++k) {
            const QString head = QStringLiteral("    <item id=\"%1\" name=\"gunner_%1\" kind=\"Grenade\" ").arg(k);
            const QString tail = QStringLiteral("mass=\"0.75\" range=\"%1\" fuse=\"3\" owner=\"team\" power=\"%2\" "
                                                "flags=\"0x%3\" comment=\"a line of an export, long on purpose\"/>");
            a << head + tail.arg(k * 3).arg(k * 7).arg(k, 4, 16, QLatin1Char('0')) + QStringLiteral(" value=12345;");
            b << head + tail.arg(k * 3 + 1).arg(k * 7).arg(k + 1, 4, 16, QLatin1Char('0'))
                    + QStringLiteral(" value=12945;");
        }
        TextInputs t;
        t.a = a.join(QLatin1Char('\n'));
        t.b = b.join(QLatin1Char('\n'));
        t.result = computeTextDiff(t.a, t.b);
        return t;
    }();
    return inputs;
}

// Painting every pixel of a 1600x1000 listing, next to a plain-text editor painting the same lines.
void panePaintSubject(benchmark::State &state)
{
    DiffPane pane;
    pane.resize(1600, 1000);
    pane.setSource(TextDiffPaneSource::build(paneInputs().result.rows, TextDiffPaneSource::Layout::Unified));
    pane.show();
    QCoreApplication::processEvents();
    QImage image(pane.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    pane.viewport()->render(&image); // the glyph caches filled, as on a screen that was painted before
    for (auto _ : state)
        pane.viewport()->render(&image);
}

void panePaintAnchor(benchmark::State &state)
{
    const auto source = TextDiffPaneSource::build(paneInputs().result.rows, TextDiffPaneSource::Layout::Unified);
    QString text;
    for (qsizetype line = 0; line < source->lineCount(); ++line)
        text += source->lineText(line) + QLatin1Char('\n');
    QPlainTextEdit *editor = makeEditor();
    editor->resize(1600, 1000);
    editor->setPlainText(text);
    editor->show();
    QCoreApplication::processEvents();
    QImage image(editor->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    editor->viewport()->render(&image);
    for (auto _ : state)
        editor->viewport()->render(&image);
    delete editor;
}

} // namespace

BENCHMARK(panePaintSubject)->Name("pane_paint_1600x1000/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(panePaintAnchor)->Name("pane_paint_1600x1000/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(hexSetDataSubject)->Name("hexview_setData_3MiB/subject")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hexScanAnchor, 3MiB, hexInputs())->Name("hexview_setData_3MiB/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(hexSetDataAgainSubject)->Name("hexview_setData_again_3MiB/subject")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hexScanAnchor, again_3MiB, hexInputs())
    ->Name("hexview_setData_again_3MiB/anchor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hexSetDataShownSubject, 60MB, largePair())
    ->Name("hexview_setData_shown_60MB/subject")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hexScanAnchor, 60MB, largePair())
    ->Name("hexview_setData_shown_60MB/anchor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hexSetDataShownSubject, 6MB, smallPair())
    ->Name("hexview_setData_shown_6MB/subject")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hexScanAnchor, 6MB, smallPair())
    ->Name("hexview_setData_shown_6MB/anchor")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(textSetResultSubject)->Name("textview_setResult_15000_lines/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(textSetResultAnchor)->Name("textview_setResult_15000_lines/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(textSetResultAgainSubject)
    ->Name("textview_setResult_again_15000_lines/subject")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(textSetResultAnchor)->Name("textview_setResult_again_15000_lines/anchor")->Unit(benchmark::kMillisecond);
BENCHMARK(largeTextSetResultSubject)->Name("textview_setResult_200k_lines/subject")->Unit(benchmark::kMillisecond);
BENCHMARK(largeTextSetResultAnchor)->Name("textview_setResult_200k_lines/anchor")->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
