#pragma once

// An editor's document and marks written out as text, so that a view that showed an earlier result can
// be compared line by line with a view that never did.

#include "diffpane.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QStringList>
#include <QTextDocument>

inline QString editorState(const QPlainTextEdit *editor)
{
    const QTextDocument *document = editor->document();
    QStringList out;
    out << QStringLiteral("blocks %1, characters %2").arg(document->blockCount()).arg(document->characterCount());
    out << QStringLiteral("undo %1, maximum blocks %2, layout %3, owned by the editor %4")
               .arg(document->isUndoRedoEnabled())
               .arg(document->maximumBlockCount())
               .arg(QString::fromLatin1(document->documentLayout()->metaObject()->className()))
               .arg(document->parent() == editor);
    out << QStringLiteral("font %1, wrap %2")
               .arg(document->defaultFont().toString())
               .arg(int(document->defaultTextOption().wrapMode()));
    for (const QTextEdit::ExtraSelection &s : editor->extraSelections()) {
        out << QStringLiteral("%1-%2 %3/%4 %5")
                   .arg(s.cursor.anchor())
                   .arg(s.cursor.position())
                   .arg(s.format.background().color().name(), s.format.foreground().color().name())
                   .arg(s.format.fontWeight());
    }
    return out.join(QLatin1Char('\n'));
}

// The set-up every diff editor's document has, whichever result it shows: no undo, no block limit, the
// plain layout, the fixed-width font, owned by its editor.
inline void checkDiffDocumentSetup(const QPlainTextEdit *editor)
{
    const QTextDocument *document = editor->document();
    QVERIFY(!document->isUndoRedoEnabled());
    QCOMPARE(document->maximumBlockCount(), 0);
    QVERIFY(qobject_cast<QPlainTextDocumentLayout *>(document->documentLayout()));
    QCOMPARE(document->parent(), editor);
    QCOMPARE(document->defaultFont().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    QCOMPARE(document->defaultTextOption().wrapMode(), QTextOption::NoWrap);
}

// A pane's lines joined by line feeds, each line ended by one, as a document of those lines reads.
inline QString paneText(const DiffPaneSource *source)
{
    QString text;
    for (qsizetype line = 0; source && line < source->lineCount(); ++line)
        text += source->lineText(line) + QLatin1Char('\n');
    return text;
}

// Everything a pane shows and where it stands: lines and marks, selection, scroll positions and font.
inline QString paneState(const DiffPane *pane)
{
    const DiffPaneSource *source = pane->source();
    QStringList out;
    out << QStringLiteral("lines %1, widest %2")
               .arg(source ? source->lineCount() : -1)
               .arg(source ? source->widestLine() : -1);
    QList<DiffPaneMark> marks;
    for (qsizetype line = 0; source && line < source->lineCount(); ++line) {
        marks.clear();
        source->lineMarks(line, marks);
        QString row = source->lineText(line);
        for (const DiffPaneMark &mark : marks)
            row += QStringLiteral(" [%1-%2 %3%4]")
                       .arg(mark.start)
                       .arg(mark.end)
                       .arg(mark.background.name(), mark.bold ? QStringLiteral(" bold") : QString());
        out << row;
    }
    const auto [from, to] = pane->selection();
    out << QStringLiteral("selection %1:%2-%3:%4, cursor %5:%6")
               .arg(from.line)
               .arg(from.column)
               .arg(to.line)
               .arg(to.column)
               .arg(pane->cursorPosition().line)
               .arg(pane->cursorPosition().column);
    out << QStringLiteral("scroll %1/%2 %3/%4, font %5")
               .arg(pane->verticalScrollBar()->value())
               .arg(pane->verticalScrollBar()->maximum())
               .arg(pane->horizontalScrollBar()->value())
               .arg(pane->horizontalScrollBar()->maximum())
               .arg(pane->font().family());
    return out.join(QLatin1Char('\n'));
}
