/*
 * Collects log lines per pane and writes them as styled HTML paragraphs. queue adds a line to its
 * pane's pending list and starts a zero-interval single-shot timer, so flushAll runs on the next
 * event-loop turn. flush drains one pane early, for callers that need a line shown at once. insert
 * skips the lines the pane's block limit would discard and adds the rest inside one edit block.
 * The clock can be passed in, so the 50 ms age bound can be reached without waiting.
 */
#include "logpanefeeder.h"
#include "uihelpers.h"

#include <QElapsedTimer>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

// Age in milliseconds of the oldest waiting line at which queue stops relying on the timer and
// flushes by itself.
constexpr qint64 kMaxBatchAgeMs = 50;

// Inline CSS for one line: levels 1, 2 and 3 each get their own colour, and level 3 is also bold.
// Any other level gets the plain text colour. Each case has a light and a dark variant.
QString lineStyle(int level, bool light)
{
    switch (level) {
    case 1:
        return light ? QStringLiteral("color:#0a7d20;") : QStringLiteral("color:#4CAF50;");
    case 2:
        return light ? QStringLiteral("color:#b8860b;") : QStringLiteral("color:#FFCA28;");
    case 3:
        return light ? QStringLiteral("color:#c00000; font-weight:bold;")
                     : QStringLiteral("color:#FF5252; font-weight:bold;");
    default:
        return light ? QStringLiteral("color:#202020;") : QStringLiteral("color:#FFFFFF;");
    }
}

// A started timer's msecsSinceReference reads the same steady clock on every call, so the
// difference between two results is the elapsed milliseconds.
qint64 steadyMilliseconds()
{
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

} // namespace

// An empty clock falls back to the steady clock, so the default argument still gives working
// timestamps.
LogPaneFeeder::LogPaneFeeder(QObject *parent, Clock clock)
    : QObject(parent)
    , now(clock ? std::move(clock) : Clock(steadyMilliseconds))
{
    // Single shot with interval 0: the timeout comes once, on the next event-loop turn after the
    // events already waiting.
    nextTurn.setSingleShot(true);
    nextTurn.setInterval(0);
    connect(&nextTurn, &QTimer::timeout, this, &LogPaneFeeder::flushAll);
}

void LogPaneFeeder::queue(QPlainTextEdit *pane, int level, const QString &text)
{
    if (!pane)
        return;
    // Removes entries whose pane was destroyed (the QPointer went null) once their lines are gone,
    // so dead panes do not pile up in the vector.
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                      [](const Pending &entry) { return !entry.pane && entry.lines.isEmpty(); }),
        pending.end());
    auto entry = pending.begin();
    while (entry != pending.end() && entry->pane != pane)
        ++entry;
    if (entry == pending.end()) {
        pending.push_back(Pending { pane, {} });
        entry = pending.end() - 1;
    }
    entry->lines.append(Line { level, text });
    // A flood of queued signals keeps the event loop from reaching the timer; the age bound still shows progress.
    if (!nextTurn.isActive()) {
        nextTurn.start();
        // Set only when the timer starts, so it dates the first line of the current batch. For
        // example, lines at 0 and 30 ms wait, a line at 50 ms flushes all three and stops the
        // timer, and the next line restarts it with a new date.
        oldestQueuedAt = now();
    } else if (now() - oldestQueuedAt >= kMaxBatchAgeMs) {
        flushAll();
    }
}

void LogPaneFeeder::flush(QPlainTextEdit *pane)
{
    for (Pending &entry : pending) {
        if (entry.pane != pane || entry.lines.isEmpty())
            continue;
        // Moved out and then cleared, so the entry is in a known empty state before insert runs
        // and before any later line is queued.
        const QList<Line> lines = std::move(entry.lines);
        entry.lines.clear();
        insert(pane, lines);
    }
}

void LogPaneFeeder::flushAll()
{
    nextTurn.stop();
    for (Pending &entry : pending) {
        if (entry.lines.isEmpty())
            continue;
        const QList<Line> lines = std::move(entry.lines);
        entry.lines.clear();
        // Lines of a destroyed pane are still taken out and dropped, which lets queue remove the
        // entry later.
        if (entry.pane)
            insert(entry.pane, lines);
    }
}

// The same steps as QPlainTextEdit::appendHtml for each line (a new paragraph at the end, the fragment
// inserted as HTML), but in one edit block and without its own scrolling, which PaneFollower does.
void LogPaneFeeder::insert(QPlainTextEdit *pane, const QList<Line> &lines)
{
    QTextDocument *document = pane->document();
    // Lines the block limit would drop straight away are not laid out at all.
    qsizetype first = 0;
    const int limit = document->maximumBlockCount();
    // For example, a limit of 1000 with 1500 waiting lines skips the first 500; a limit of 0 means
    // no limit.
    if (limit > 0 && lines.size() > limit)
        first = lines.size() - limit;

    // The pane's own cursor only supplies the block and character formats for each new paragraph;
    // the separate cursor leaves the user's selection and position alone.
    const QTextCursor paneCursor = pane->textCursor();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    for (qsizetype i = first; i < lines.size(); ++i) {
        // An empty document already holds one empty block, so the first line goes into it rather
        // than leaving a blank paragraph above.
        if (!document->isEmpty())
            cursor.insertBlock(paneCursor.blockFormat(), paneCursor.charFormat());
        else
            cursor.setCharFormat(paneCursor.charFormat());
        QString body = lines.at(i).text.toHtmlEscaped();
        body.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        cursor.insertHtml(
            QStringLiteral("<span style='%1'>%2</span>").arg(lineStyle(lines.at(i).level, isLightTheme(pane)), body));
    }
    cursor.endEditBlock();
}
