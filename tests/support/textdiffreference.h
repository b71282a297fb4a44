#pragma once

// The line diff in its plain form: both texts decoded whole, cut into QStrings, interned through a QHash, and every
// row made whole with its texts and spans, one after the other. Kept as the reference the engine's rows (stretches
// over the texts' code units, made into rows when asked for) and its report are checked against.

#include "textdiff.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Bytes to text as the comparison reads files: UTF-8, or Latin-1 when the bytes hold a zero byte or the UTF-8
// text a replacement character.
QString referenceDecodeText(const QByteArray &bytes);

// The rows of a against b.
QList<TextDiffRow> referenceTextDiffRows(const QString &a, const QString &b);

// The report of those rows, the whole text encoded at once.
QByteArray referenceUnifiedDiffUtf8(const QList<TextDiffRow> &rows, const QString &labelA, const QString &labelB);
