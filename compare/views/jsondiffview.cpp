/*
 * Builds the JSON comparison page and fills it in two stages. setResult frees the previous
 * comparison first. It then shows the summary and the structure tree on the GUI thread. renderText
 * starts a pool job that renders both objects as indented JSON and line-diffs them; the embedded
 * text view shows the result or the failure reason when the job finishes. Each clear or setResult
 * drops any pending job first. dropShown hands the old objects and diff result to
 * ViewJobs::release, so they are freed away from the GUI thread.
 */
#include "jsondiffview.h"

#include "diffviewparts.h"
#include "textdiffview.h"

#include "textdiff.h"

#include <QJsonDocument>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <tuple>

JsonDiffView::JsonDiffView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    summaryLabel = makeSummaryLabel();
    layout->addWidget(summaryLabel, 0);

    // Four columns, with starting widths of 90, 380, 260 and 260.
    structureTree = makeResultTree(QStringLiteral("structureTree"),
        { QStringLiteral("Kind"), QStringLiteral("Path"), QStringLiteral("A"), QStringLiteral("B") },
        { 90, 380, 260, 260 });

    textView = new TextDiffView;
    textView->setObjectName(QStringLiteral("textView"));
    tabWidget = new QTabWidget;
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->addTab(structureTree, QStringLiteral("Структура"));
    tabWidget->addTab(textView, QStringLiteral("Текст (unified / side-by-side)"));
    layout->addWidget(tabWidget, 1);

    clear();
}

namespace {

// The text page's content, made off the GUI thread.
struct JsonTexts
{
    QString textA;
    QString textB;
    TextDiffResult diff;
};

// The steps run in order: A, then B, then the diff. When stale() turns true between steps, the
// texts made so far are returned and the later fields stay empty.
JsonTexts renderJsonTexts(const QJsonObject &ja, const QJsonObject &jb, const std::function<bool()> &stale)
{
    JsonTexts texts;
    texts.textA = QString::fromUtf8(QJsonDocument(ja).toJson(QJsonDocument::Indented));
    if (stale())
        return texts;
    texts.textB = QString::fromUtf8(QJsonDocument(jb).toJson(QJsonDocument::Indented));
    if (stale())
        return texts;
    // The line diff runs last, and only if neither check found the request stale.
    texts.diff = computeTextDiff(texts.textA, texts.textB);
    return texts;
}

} // namespace

void JsonDiffView::clear()
{
    jobs.dropPending();
    dropShown();
    structureTree->clear();
    textView->clear();
    summaryLabel->setText(QStringLiteral("<i>Выберите два JSON-файла и нажмите «Структурный diff».</i>"));
}

void JsonDiffView::setResult(const QString &pathA, const QString &pathB, const QJsonObject &ja, const QJsonObject &jb,
    const JsonDiffResult &result)
{
    // The old job is dropped before the new values are stored, so its text page cannot be shown
    // over this comparison.
    jobs.dropPending();
    dropShown();
    this->pathA = pathA;
    this->pathB = pathB;
    this->ja = ja;
    this->jb = jb;
    this->result = result;
    renderSummary();
    fillTree();
    renderText();
}

void JsonDiffView::renderSummary()
{
    QString html = comparedFilesHtml(pathA, pathB);
    if (result.identical) {
        html += QStringLiteral("<span style='color:#0a7d20;'><b>JSON структурно идентичны.</b></span>");
    } else {
        html += QStringLiteral("Добавлено: <b style='color:#0a7d20;'>%1</b> · ").arg(result.added);
        html += QStringLiteral("Удалено: <b style='color:#c0392b;'>%1</b> · ").arg(result.removed);
        html += QStringLiteral("Изменено: <b style='color:#b8860b;'>%1</b>").arg(result.changed);
    }
    summaryLabel->setText(html);
}

void JsonDiffView::fillTree()
{
    structureTree->clear();
    // The tree shows at most kMaxJsonDiffEntries rows. The summary's counts come from the result's
    // own fields, not from this row count.
    const qsizetype rows = std::min<qsizetype>(result.entries.size(), kMaxJsonDiffEntries);
    QList<QTreeWidgetItem *> items;
    items.reserve(rows);
    for (qsizetype k = 0; k < rows; ++k) {
        const JsonDiffEntry &entry = result.entries.at(k);
        auto *item = new QTreeWidgetItem(
            QStringList { entry.kind, entry.path, jsonValueText(entry.a), jsonValueText(entry.b) });
        item->setToolTip(1, entry.path);
        // Any kind other than "added" or "removed" keeps this first pair of colours.
        QColor background(0xFF, 0xF7, 0xDD), kindColour(0xB8, 0x86, 0x0B);
        if (entry.kind == QLatin1String("added")) {
            background = QColor(0xDF, 0xFF, 0xDF);
            kindColour = QColor(0x0A, 0x7D, 0x20);
        } else if (entry.kind == QLatin1String("removed")) {
            background = QColor(0xFF, 0xE0, 0xE0);
            kindColour = QColor(0xC0, 0x39, 0x2B);
        }
        // All four cells share the background; only the kind column gets the foreground colour.
        for (int c = 0; c < 4; ++c)
            item->setBackground(c, background);
        item->setForeground(0, kindColour);
        items.append(item);
    }
    structureTree->addTopLevelItems(items);
}

bool JsonDiffView::isPreparing() const
{
    // Only the text page is asynchronous, because the summary and the tree are filled before
    // setResult returns.
    return textView->isPreparing();
}

void JsonDiffView::renderText()
{
    // The text view is put in its waiting state before the job starts, and it stays there until
    // the result or failure callback runs.
    textView->showPending();
    // The init-captures copy both objects into the job, so the pool thread does not read the
    // members that a later setResult or dropShown replaces.
    jobs.start([ja = ja, jb = jb](const auto &stale) { return renderJsonTexts(ja, jb, stale); },
        [this](JsonTexts texts) { textView->setResult(pathA, pathB, texts.diff); },
        [this](const QString &reason) { textView->showFailure(reason); });
}

// std::exchange leaves ja and jb empty, so hasResult turns false. The old values go, inside one
// tuple, to be released.
void JsonDiffView::dropShown()
{
    // The analyses of two large files hold millions of values; they are freed on a pool thread.
    ViewJobs::release(std::make_tuple(
        std::exchange(ja, QJsonObject()), std::exchange(jb, QJsonObject()), std::exchange(result, JsonDiffResult())));
    pathA.clear();
    pathB.clear();
}
