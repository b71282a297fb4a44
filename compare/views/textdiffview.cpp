#include "textdiffview.h"

#include "diffeditor.h"
#include "scrollsync.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QColor lineColour(int type)
{
    switch (type) {
    case DiffLineType::Removed:
        return QColor(0xFF, 0xCD, 0xD2);
    case DiffLineType::Added:
        return QColor(0xC8, 0xE6, 0xC9);
    case DiffLineType::ChangedA:
    case DiffLineType::ChangedB:
        return QColor(0xFF, 0xF9, 0xC4);
    default:
        return QColor(0xF2, 0xF2, 0xF2);
    }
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
    modeCombo->addItems({ QStringLiteral("Unified"), QStringLiteral("Бок о бок") });
    top->addWidget(modeCombo, 0);
    layout->addLayout(top);

    unifiedEdit = makeDiffEditor(QStringLiteral("unifiedEdit"));
    leftEdit = makeDiffEditor(QStringLiteral("leftEdit"));
    rightEdit = makeDiffEditor(QStringLiteral("rightEdit"));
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
    connect(leftEdit->verticalScrollBar(), &QScrollBar::valueChanged, this, &TextDiffView::syncScrollA);
    connect(rightEdit->verticalScrollBar(), &QScrollBar::valueChanged, this, &TextDiffView::syncScrollB);

    clear();
}

void TextDiffView::clear()
{
    pathA.clear();
    pathB.clear();
    textA.clear();
    textB.clear();
    result = TextDiffResult();
    summaryLabel->setText(
        QStringLiteral("<i>Выберите два файла и нажмите «Текстовый diff» (XML / TXT / любой текст).</i>"));
    for (QPlainTextEdit *editor : { unifiedEdit, leftEdit, rightEdit })
        renewDiffDocument(editor);
}

void TextDiffView::setResult(const QString &pathA, const QString &pathB, const QString &textA, const QString &textB,
    const TextDiffResult &result)
{
    this->pathA = pathA;
    this->pathB = pathB;
    this->textA = textA;
    this->textB = textB;
    this->result = result;
    for (QPlainTextEdit *editor : { unifiedEdit, leftEdit, rightEdit })
        renewDiffDocument(editor);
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
    const DiffDocument doc = buildUnifiedDocument(result);
    unifiedEdit->setPlainText(doc.text);
    applyDiffHighlights(unifiedEdit, doc.formats);
}

void TextDiffView::renderSideBySide()
{
    const auto [left, right] = buildSideBySideDocuments(result);
    leftEdit->setPlainText(left.text);
    rightEdit->setPlainText(right.text);
    applyDiffHighlights(leftEdit, left.formats);
    applyDiffHighlights(rightEdit, right.formats);
}

void TextDiffView::applyDiffHighlights(QPlainTextEdit *editor, const QList<DiffLineFormat> &formats)
{
    if (!editor)
        return;
    QTextCharFormat spanFormat;
    spanFormat.setBackground(QColor(0xFF, 0xE0, 0x82));
    spanFormat.setForeground(Qt::black);
    spanFormat.setFontWeight(700);

    QTextCharFormat lineFormats[DiffLineType::Filler + 1];
    for (int type = DiffLineType::Removed; type <= DiffLineType::Filler; ++type) {
        lineFormats[type].setBackground(lineColour(type));
        lineFormats[type].setForeground(Qt::black);
    }

    const QList<DiffSelection> plan = diffSelectionPlan(formats);
    ExtraSelectionBatch batch(editor->document());
    batch.reserve(plan.size());
    for (const DiffSelection &s : plan)
        batch.add(s.start, s.end, s.span ? spanFormat : lineFormats[s.type]);
    batch.applyTo(editor);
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

void TextDiffView::syncScroll(QPlainTextEdit *from, QPlainTextEdit *to, int v)
{
    if (syncing || !sideBySideSplitter)
        return;
    syncing = true;
    if (const auto target
        = proportionalScrollValue(v, from->verticalScrollBar()->maximum(), to->verticalScrollBar()->maximum()))
        to->verticalScrollBar()->setValue(*target);
    syncing = false;
}
