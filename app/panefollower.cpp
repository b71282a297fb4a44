#include "panefollower.h"

#include <QPlainTextEdit>
#include <QScrollBar>

PaneFollower::PaneFollower(QPlainTextEdit *pane)
    : QObject(pane)
    , bar(pane->verticalScrollBar())
{
    // Only a user's action (wheel, bar, keys that page) can leave the end; a range change never does,
    // so a smaller viewport or new lines do not count as having scrolled up.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this] { atEnd = bar->sliderPosition() >= bar->maximum(); });
    connect(bar, &QAbstractSlider::valueChanged, this, [this](int value) {
        if (value >= bar->maximum())
            atEnd = true;
    });
    connect(bar, &QAbstractSlider::rangeChanged, this, [this](int, int maximum) {
        if (atEnd)
            bar->setValue(maximum);
    });
}
