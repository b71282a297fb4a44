#pragma once

// An editor's document and marks written out as text, so that a view that showed an earlier result can
// be compared line by line with a view that never did.

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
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
