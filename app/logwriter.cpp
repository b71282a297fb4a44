/*
 * Wraps one LogPaneFeeder owned as a child and adds the pane-to-module lookup used to name each
 * level 2 or 3 line in the problem signal. The append variants queue a line and then flush only
 * that pane.
 */
#include "logwriter.h"

#include "logpanefeeder.h"

#include <QPlainTextEdit>

LogWriter::LogWriter(QObject *parent)
    : QObject(parent)
    , feeder(new LogPaneFeeder(this))
{ }

void LogWriter::setModule(QPlainTextEdit *pane, const QString &module)
{
    // Appended, not replaced: moduleOf returns the first match, so naming a pane a second time
    // keeps its first module.
    modules.emplace_back(pane, module);
}

void LogWriter::append(QPlainTextEdit *pane, int level, const QString &text)
{
    queue(pane, level, text);
    // Flushing the pane also drains the lines queued for it earlier, so the pane keeps the order
    // in which lines came.
    feeder->flush(pane);
}

void LogWriter::appendSourced(QPlainTextEdit *pane, const QString &source, int level, const QString &text)
{
    queueSourced(pane, source, level, text);
    feeder->flush(pane);
}

void LogWriter::queue(QPlainTextEdit *pane, int level, const QString &text)
{
    if (!pane)
        return;
    feeder->queue(pane, level, text);
    if (level == 2 || level == 3)
        emit problem(moduleOf(pane), level, text);
}

void LogWriter::queueSourced(QPlainTextEdit *pane, const QString &source, int level, const QString &text)
{
    if (!pane)
        return;
    // Width -4 left-aligns the source and pads it to four characters, so "Hex" becomes "[Hex ] ".
    feeder->queue(pane, level, QStringLiteral("[%1] ").arg(source, -4) + text);
    if (level == 2 || level == 3)
        emit problem(source, level, text);
}

void LogWriter::flushAll()
{
    feeder->flushAll();
}

QString LogWriter::moduleOf(const QPlainTextEdit *pane) const
{
    for (const auto &[named, module] : modules) {
        // A destroyed pane's QPointer reads null, so that entry no longer matches and its lines
        // fall back to "?".
        if (named == pane)
            return module;
    }
    return QStringLiteral("?");
}
