#pragma once

// What the main window's tabs share besides the log: the log pane itself, the report folders, the remembered
// paths and the opening of a folder in the system's file browser. GUI thread.

#include <QString>

class QPlainTextEdit;

// A new read-only, non-wrapping log pane without parent, limited to 100000 blocks.
QPlainTextEdit *makeLogView();

// base + "/reports/" + kind + "/" with one "/" after base, also where base is a drive or the root; ends in "/".
QString reportDirBelow(const QString &base, const QString &kind);
// reportDirBelow the executable's folder, created if missing.
QString reportDirFor(const QString &kind);

// The path stored under the settings key while it still exists; empty otherwise.
QString existingPathSetting(const char *key);

// Opens the folder that `path` names, or the one that holds it; an empty path does nothing, a failure is not told.
void openFolderOf(const QString &path);
