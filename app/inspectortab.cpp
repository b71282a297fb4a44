/*
 * Builds the inspector tab as a margin-free layout holding one inspector set to the built-in
 * schema resource, and passes a dropped path to that inspector only after checking that it names
 * an existing .xom file.
 */
#include "inspectortab.h"

#include "uihelpers.h"

#include "xominspectorwidget.h"

#include <QFileInfo>
#include <QVBoxLayout>

InspectorTab::InspectorTab(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    inspectorWidget = named(new XomInspectorWidget, "inspector");
    inspectorWidget->schemaPath = QStringLiteral(":/XOMSCHM.dat");
    layout->addWidget(inspectorWidget, 1);
}

bool InspectorTab::openDropped(const QString &path)
{
    if (!QFileInfo(path).isFile() || !endsWithIgnoringCase(path, ".xom"))
        return false;
    inspectorWidget->loadFile(path);
    return true;
}
