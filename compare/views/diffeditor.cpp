/*
 * Builds the widgets the diff views share and colours plain-text editors with extra selections.
 * Each editor made here owns its plain-text document as a child, which renewDiffDocument and
 * ExtraSelectionBatch::applyTo both rely on. A batch is made on the editor's current document,
 * filled with add, then handed over with applyTo; its constructor opens an edit block that stays
 * open until applyTo or the destructor closes it. A batch larger than kSwapThreshold is set while
 * the editor briefly shows an empty document.
 */
#include "diffeditor.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTreeWidget>

#include <memory>

namespace {

// Beyond this many selections, relaying out the whole document once is cheaper than laying out each
// selected line.
constexpr qsizetype kSwapThreshold = 2000;

// QPlainTextEdit needs a QPlainTextDocumentLayout; a maximum block count of 0 sets no limit, so no
// line of a long listing is dropped.
QTextDocument *makePlainDocument(QObject *parent)
{
    auto *document = new QTextDocument(parent);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setUndoRedoEnabled(false);
    document->setMaximumBlockCount(0);
    return document;
}

} // namespace

QLabel *makeSummaryLabel()
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("summaryLabel"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    return label;
}

QString preparationFailureHtml(const QString &reason)
{
    // The reason is HTML-escaped because the summary label renders rich text.
    return QStringLiteral("<i>Не удалось разложить сравнение: %1</i>").arg(reason.toHtmlEscaped());
}

QTreeWidget *makeResultTree(const QString &objectName, const QStringList &headers, const QList<int> &widths)
{
    auto *tree = new QTreeWidget;
    tree->setObjectName(objectName);
    tree->setRootIsDecorated(false);
    tree->setAlternatingRowColors(true);
    tree->setUniformRowHeights(true);
    tree->setHeaderLabels(headers);
    // Columns beyond the given widths keep their default width.
    for (int c = 0; c < widths.size(); ++c)
        tree->setColumnWidth(c, widths.at(c));
    return tree;
}

QPlainTextEdit *makeDiffEditor(const QString &objectName)
{
    auto *editor = new QPlainTextEdit;
    editor->setObjectName(objectName);
    // The editor is the document's parent; the ownership checks in renewDiffDocument and applyTo
    // depend on it.
    editor->setDocument(makePlainDocument(editor));
    editor->setReadOnly(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleStrategy(QFont::PreferNoShaping);
    editor->setFont(font);
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    return editor;
}

void renewDiffDocument(QPlainTextEdit *editor)
{
    QTextDocument *old = editor->document();
    QTextDocument *renewed = makePlainDocument(editor);
    renewed->setDefaultFont(editor->font()); // the editor passes its font on only when it changes
    // Dropped after the swap, so that the editor does not lay out the old marks to repaint them.
    editor->setDocument(renewed);
    editor->setExtraSelections({});
    // Only a document the editor owned is destroyed; the unique_ptr deletes it when this block
    // ends.
    if (old && old->parent() == editor) {
        old->setParent(nullptr);
        std::unique_ptr<QTextDocument> dropped(old);
    }
}

ExtraSelectionBatch::ExtraSelectionBatch(QTextDocument *document)
    : document(document)
    , editBlock(document)
{
    // Opened here so every cursor that add places is inside the edit block.
    editBlock.beginEditBlock();
}

ExtraSelectionBatch::~ExtraSelectionBatch()
{
    finish();
}

void ExtraSelectionBatch::add(int start, int end, const QTextCharFormat &format)
{
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(document);
    selection.cursor.setPosition(start);
    selection.cursor.setPosition(end, QTextCursor::KeepAnchor);
    selection.format = format;
    selections.append(selection);
}

void ExtraSelectionBatch::finish()
{
    // Runs once, from applyTo or from the destructor, whichever comes first.
    if (!open)
        return;
    open = false;
    // The modified flag is saved and restored so that closing the block leaves it as it was.
    const bool modified = document->isModified();
    editBlock.endEditBlock();
    document->setModified(modified);
}

void ExtraSelectionBatch::applyTo(QPlainTextEdit *editor)
{
    finish();
    // A small batch, or an editor that does not show and own this document, gets the selections
    // directly; 2,500 selections on an owned document take the swap below.
    if (selections.size() <= kSwapThreshold || editor->document() != document || document->parent() != editor) {
        editor->setExtraSelections(selections);
        return;
    }
    // A local document: the editor is switched back before it goes out of scope, so the editor
    // never keeps a pointer to it.
    QTextDocument empty;
    empty.setDocumentLayout(new QPlainTextDocumentLayout(&empty));
    editor->setDocument(&empty);
    editor->setExtraSelections(selections);
    editor->setDocument(document);
}
