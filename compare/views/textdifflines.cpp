/*
 * Formats the gutter numbers of the text diff view and the HTML summary lines built from the two
 * paths and the counts of a diff result.
 */
#include "textdifflines.h"

#include <QFileInfo>

QString formatLineNumber(int n)
{
    // A negative number, the -1 of a side without a line, gives a blank of the same width so the
    // columns stay aligned.
    if (n < 0)
        return QString(6, QLatin1Char(' '));
    return QString::number(n).rightJustified(6, QLatin1Char(' '));
}

QString comparedFilesHtml(const QString &pathA, const QString &pathB)
{
    // Only the file names are shown, and they are HTML-escaped so a name holding < or & leaves the
    // markup intact.
    return QStringLiteral("<b>A:</b> <code>%1</code> &nbsp;|&nbsp; ").arg(QFileInfo(pathA).fileName().toHtmlEscaped())
        + QStringLiteral("<b>B:</b> <code>%1</code><br/>").arg(QFileInfo(pathB).fileName().toHtmlEscaped());
}

QString textDiffSummaryHtml(const QString &pathA, const QString &pathB, const TextDiffResult &result)
{
    QString html = comparedFilesHtml(pathA, pathB);
    // An identical result shows one verdict in place of the four counts.
    if (result.identical)
        return html + QStringLiteral("<span style='color:#0a7d20;'><b>Файлы идентичны.</b></span>");
    html += QStringLiteral("Добавлено строк: <b style='color:#0a7d20;'>+%1</b> · ").arg(result.added);
    html += QStringLiteral("Удалено: <b style='color:#c0392b;'>\u2212%1</b> · ").arg(result.removed);
    html += QStringLiteral("Изменено: <b style='color:#b8860b;'>~%1</b> · ").arg(result.changed);
    html += QStringLiteral("Совпало: %1").arg(result.equal);
    return html;
}
