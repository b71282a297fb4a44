#pragma once

// Showing a widget for a test that reads its pixels or its geometry. Some window systems (Wine's, on a busy
// machine) expose a window before it has the size it was given, or first give it another; pixels read then lie
// outside the image or show another layout. Widget tests only: the header needs Qt Widgets and Qt Test.

#include <QCoreApplication>
#include <QSize>
#include <QTest>
#include <QWidget>

// Shows the widget as a window of `size` and waits until it is exposed at that size, its resize and layout
// handled and the zero-delay work they start done; false when it never gets there.
[[nodiscard]] inline bool showAtSize(QWidget &window, const QSize &size, int timeoutMs = 10000)
{
    window.resize(size);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, timeoutMs))
        return false;
    const bool sized = QTest::qWaitFor(
        [&] {
            // A window system that sized the window otherwise is asked again.
            if (window.size() != size)
                window.resize(size);
            QCoreApplication::processEvents();
            return window.size() == size && !window.testAttribute(Qt::WA_PendingResizeEvent);
        },
        timeoutMs);
    QCoreApplication::processEvents();
    return sized;
}
