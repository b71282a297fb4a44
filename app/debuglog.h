#pragma once

// The debug log next to the executable: one file, one mutex, and the Qt message handler that
// writes every message of any thread into it as one whole line.

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// The word written in brackets for a message type; unknown types read "INFO".
QString levelWord(QtMsgType type);

// Empties `path`, opens it for appending and writes the first line; false (and no log) when it cannot be opened.
// Another run that empties the file meanwhile costs this one nothing but its earlier lines.
bool openDebugLog(const QString &path);
// Closes the log under the mutex, so a line already being written by another thread is finished first.
void closeDebugLog();

// Shape of qInstallMessageHandler; writes one line while the log is open, otherwise nothing.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);
