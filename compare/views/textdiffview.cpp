/*
 * Builds the text diff widget, hands the layout of a result to a pool job through ViewJobs, and
 * shows the three listings once they arrive. setResult empties what is shown and keeps only the
 * paths and counts on the GUI thread. It then starts a job whose result adopt installs in the
 * panes, and a newer request or clear makes older jobs stale. The two side panes keep their
 * vertical scroll positions in step by ratio.
 */
#include "textdiffview.h"

#include "textdifftext.h"

#include "diffviewparts.h"
#include "diffpane.h"
#include "scrollsync.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <tuple>

namespace {

DiffPane *makePane(const QString &objectName)
{
    auto *pane = new DiffPane;
    pane->setObjectName(objectName);
    return pane;
}

} // namespace

TextDiffView::TextDiffView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto *top = new QHBoxLayout;
    summaryLabel = makeSummaryLabel();
    top->addWidget(summaryLabel, 1);
    top->addWidget(new QLabel(QStringLiteral("Режим:")), 0);
    modeCombo = new QComboBox;
    modeCombo->setObjectName(QStringLiteral("modeCombo"));
    // Index 0 is the unified listing and index 1 the splitter, matching the page order of
    // modeStack, because onModeChanged passes the index straight through.
    modeCombo->addItems({ QStringLiteral("Unified"), QStringLiteral("Бок о бок") });
    top->addWidget(modeCombo, 0);
    layout->addLayout(top);

    unifiedEdit = makePane(QStringLiteral("unifiedEdit"));
    leftEdit = makePane(QStringLiteral("leftEdit"));
    rightEdit = makePane(QStringLiteral("rightEdit"));
    sideBySideSplitter = new QSplitter(Qt::Horizontal);
    sideBySideSplitter->addWidget(leftEdit);
    sideBySideSplitter->addWidget(rightEdit);
    sideBySideSplitter->setStretchFactor(0, 1);
    sideBySideSplitter->setStretchFactor(1, 1);

    modeStack = new QStackedWidget;
    modeStack->setObjectName(QStringLiteral("modeStack"));
    modeStack->addWidget(unifiedEdit);
    modeStack->addWidget(sideBySideSplitter);
    modeStack->setCurrentIndex(0);
    layout->addWidget(modeStack, 1);

    connect(modeCombo, &QComboBox::currentIndexChanged, this, &TextDiffView::onModeChanged);
    // Only the side panes are synced; the unified pane scrolls on its own.
    connect(leftEdit->verticalScrollBar(), &QScrollBar::valueChanged, this, &TextDiffView::syncScrollA);
    connect(rightEdit->verticalScrollBar(), &QScrollBar::valueChanged, this, &TextDiffView::syncScrollB);

    // Starts in the empty state with the prompt in the summary.
    clear();
}

void TextDiffView::clear()
{
    // The pending job is dropped before the panes are emptied, so a job finishing now cannot fill
    // them again.
    jobs.dropPending();
    preparing = false;
    dropShown();
    summaryLabel->setText(
        QStringLiteral("<i>Выберите два файла и нажмите «Текстовый diff» (XML / TXT / любой текст).</i>"));
}

void TextDiffView::showPending()
{
    jobs.dropPending();
    dropShown();
    preparing = true;
    summaryLabel->setText(QStringLiteral("<i>Сравнение раскладывается…</i>"));
}

void TextDiffView::setResult(const QString &pathA, const QString &pathB, const TextDiffResult &result)
{
    // showPending drops any older job and empties the panes before the new values are stored;
    // dropShown would otherwise clear the paths just set.
    showPending();
    this->pathA = pathA;
    this->pathB = pathB;
    // Taken before the texts are reset below, because hasResult reads only these flags.
    textAGiven = result.textA && !result.textA->isEmpty();
    textBGiven = result.textB && !result.textB->isEmpty();
    // Only the counts and the verdict stay here: the listings share the rows and the texts they refer to.
    this->result = result;
    this->result.rows = TextDiffRows();
    this->result.textA.reset();
    this->result.textB.reset();
    // The job holds the result, rows and texts: whoever drops its last copy frees a large one, and that is then
    // the job on its pool thread or the worker, not this thread once the signal's copies go after this call.
    jobs.start([result](const auto &stale) { return prepareTextDiffPanes(result, stale); },
        [this](TextDiffPanes prepared) { adopt(std::move(prepared)); },
        [this](const QString &reason) { showFailure(reason); });
}

void TextDiffView::showFailure(const QString &reason)
{
    // The panes stay empty, as showPending left them.
    preparing = false;
    summaryLabel->setText(preparationFailureHtml(reason));
}

void TextDiffView::adopt(TextDiffPanes prepared)
{
    // The summary is rendered only now, so the counts appear together with the listings.
    panes = std::move(prepared);
    preparing = false;
    renderSummary();
    renderUnified();
    renderSideBySide();
}

void TextDiffView::renderSummary()
{
    summaryLabel->setText(textDiffSummaryHtml(pathA, pathB, result));
}

void TextDiffView::renderUnified()
{
    unifiedEdit->setSource(panes.unified);
}

void TextDiffView::renderSideBySide()
{
    leftEdit->setSource(panes.left);
    rightEdit->setSource(panes.right);
}

void TextDiffView::dropShown()
{
    // The panes are detached first, so they hold no reference to the listings being released.
    for (DiffPane *pane : { unifiedEdit, leftEdit, rightEdit })
        pane->setSource(nullptr);
    // The last reference to a large result may be one of these; its hundreds of thousands of strings
    // are freed on a pool thread.
    ViewJobs::release(std::make_tuple(std::exchange(panes, TextDiffPanes()), std::exchange(result, TextDiffResult())));
    textAGiven = textBGiven = false;
    pathA.clear();
    pathB.clear();
}

void TextDiffView::onModeChanged(int idx)
{
    modeStack->setCurrentIndex(idx);
}

void TextDiffView::syncScrollA(int v)
{
    syncScroll(leftEdit, rightEdit, v);
}

void TextDiffView::syncScrollB(int v)
{
    syncScroll(rightEdit, leftEdit, v);
}

void TextDiffView::syncScroll(DiffPane *from, DiffPane *to, int v)
{
    // syncing stops the echo: setting the other bar fires its valueChanged, which would call back
    // in with the panes swapped.
    if (syncing || !sideBySideSplitter)
        return;
    syncing = true;
    // When the moved pane's maximum is 0 it cannot scroll, and the other pane is left where it is.
    if (const auto target
        = proportionalScrollValue(v, from->verticalScrollBar()->maximum(), to->verticalScrollBar()->maximum()))
        to->verticalScrollBar()->setValue(*target);
    syncing = false;
}
