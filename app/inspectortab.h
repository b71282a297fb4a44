#pragma once

// The "Инспектор XOM" tab: a frame without margins around the inspector, which reads every file by the built-in
// schema. GUI thread.

#include <QWidget>

class QString;
class XomInspectorWidget;

class InspectorTab final : public QWidget
{
    Q_OBJECT

public:
    explicit InspectorTab(QWidget *parent = nullptr);

    // Opens a dropped path when it names an existing regular file ending in ".xom" (any case); false otherwise.
    bool openDropped(const QString &path);

    XomInspectorWidget *inspector() const { return inspectorWidget; }

private:
    XomInspectorWidget *inspectorWidget = nullptr;
};
