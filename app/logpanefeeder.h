#pragma once

// Brings log lines into the panes in batches: lines queued during one event-loop turn are inserted
// together on the next turn, or at once when the oldest waiting line is about 50 ms old, so a flood of lines
// costs one layout per batch instead of one per line. GUI thread.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QPlainTextEdit;

class LogPaneFeeder final : public QObject
{
    Q_OBJECT

public:
    // Milliseconds of a steady clock; a test passes its own to reach the age bound without waiting for it.
    using Clock = std::function<qint64()>;

    explicit LogPaneFeeder(QObject *parent = nullptr, Clock clock = {});

    // The line reaches the pane with the next flush, styled by its level and the pane's theme at that moment.
    void queue(QPlainTextEdit *pane, int level, const QString &text);
    // Inserts what waits for the pane, in the order it came.
    void flush(QPlainTextEdit *pane);
    void flushAll();

private:
    struct Line
    {
        int level;
        QString text;
    };
    struct Pending
    {
        QPointer<QPlainTextEdit> pane;
        QList<Line> lines;
    };

    void insert(QPlainTextEdit *pane, const QList<Line> &lines);

    std::vector<Pending> pending; // one entry per pane that ever had a line
    QTimer nextTurn;
    Clock now;
    qint64 oldestQueuedAt = 0;
};
