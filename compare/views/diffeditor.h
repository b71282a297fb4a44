#pragma once

// Parts the diff views share: the summary label, the result list, the plain-text editors and the
// batch that colours them with extra selections.

#include <QList>
#include <QTextEdit>

class QLabel;
class QPlainTextEdit;
class QTreeWidget;
class QTextCharFormat;
class QTextDocument;

// Rich text, word-wrapped.
QLabel *makeSummaryLabel();

// The summary of a comparison that could not be laid out (out of memory, say): only the reason.
QString preparationFailureHtml(const QString &reason);

// Flat (no root decoration), alternating and uniform rows, with the given columns.
QTreeWidget *makeResultTree(const QString &objectName, const QStringList &headers, const QList<int> &widths);

// Read-only, fixed-width, unwrapped, without undo, holding a document of its own (so that the batch
// below may swap it out for a moment).
QPlainTextEdit *makeDiffEditor(const QString &objectName);

// Hands the editor a new document set up as makeDiffEditor's and destroys the old one together with
// every cursor placed on it. A document keeps bookkeeping sized by the most cursors it ever held and
// walks it for every line inserted later, so a result that marked many lines would otherwise slow
// down every result shown after it.
void renewDiffDocument(QPlainTextEdit *editor);

// Extra selections for one editor's current document. Qt lays out a selection's line twice: when its
// cursor is placed (to remember the x position for moving up and down) and when the selection is set (to
// find the area to repaint). Neither is needed for marks that never move and are set before the first
// paint, and on a listing of 130,000 marked lines they cost many times the text itself; so the
// cursors are placed inside an edit block, and a large list is handed over while the editor shows an
// empty document.
class ExtraSelectionBatch
{
public:
    explicit ExtraSelectionBatch(QTextDocument *document);
    ~ExtraSelectionBatch();
    ExtraSelectionBatch(const ExtraSelectionBatch &) = delete;
    ExtraSelectionBatch &operator=(const ExtraSelectionBatch &) = delete;

    void reserve(qsizetype count) { selections.reserve(count); }
    void add(int start, int end, const QTextCharFormat &format);
    qsizetype size() const { return selections.size(); }

    // Replaces the editor's extra selections with the batch; the editor must show the batch's document.
    void applyTo(QPlainTextEdit *editor);

private:
    void finish();

    QTextDocument *document;
    QTextCursor editBlock;
    bool open = true;
    QList<QTextEdit::ExtraSelection> selections;
};
