#pragma once

// Writes the lines of the window's log panes through one batching feeder, and reports every warning or error line
// as a problem of the module its pane or source names. GUI thread.

#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>
#include <vector>

class LogPaneFeeder;
class QPlainTextEdit;

class LogWriter final : public QObject
{
    Q_OBJECT

public:
    explicit LogWriter(QObject *parent = nullptr);

    // Problems of the lines written into `pane` are listed under `module`; a pane never named lists them under "?".
    void setModule(QPlainTextEdit *pane, const QString &module);

    // A coloured line at the end of the pane at once; nothing without a pane.
    void append(QPlainTextEdit *pane, int level, const QString &text);
    // A line whose text follows "[source] "; its problem is listed under the source, without the prefix.
    void appendSourced(QPlainTextEdit *pane, const QString &source, int level, const QString &text);
    // The same lines, shown with the next batch; worker lines come this way.
    void queue(QPlainTextEdit *pane, int level, const QString &text);
    void queueSourced(QPlainTextEdit *pane, const QString &source, int level, const QString &text);
    // Brings in every line still waiting, so a job's end is shown after its lines.
    void flushAll();

signals:
    // A line of level 2 or 3 was written.
    void problem(const QString &module, int level, const QString &text);

private:
    QString moduleOf(const QPlainTextEdit *pane) const;

    LogPaneFeeder *feeder = nullptr;
    std::vector<std::pair<QPointer<QPlainTextEdit>, QString>> modules;
};
