#pragma once

// Keeps a log pane's newest line in view while the user has not scrolled away from the end, also when the
// pane's viewport shrinks (a dock opening below it); once the user scrolls up, the pane stays where it is put.
// A child of its pane, on the GUI thread.

#include <QObject>

class QPlainTextEdit;
class QScrollBar;

class PaneFollower final : public QObject
{
    Q_OBJECT

public:
    explicit PaneFollower(QPlainTextEdit *pane);

    // False from the moment the user scrolls away from the end until the end is reached again.
    bool following() const { return atEnd; }

private:
    QScrollBar *bar = nullptr;
    bool atEnd = true;
};
