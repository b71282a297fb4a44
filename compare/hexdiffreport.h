#pragma once

// The report text of the hex diff job: header, one section per block with rows of both files, the tail difference
// and the totals. Pure function; runs on the analysis thread.

#include "hexdiffscan.h"

#include <QByteArray>
#include <QString>

// da and db are the complete inputs, [scanStart, scanEnd) the range that `scan` covered.
QByteArray hexDiffReport(const QString &a, const QString &b, const QByteArray &da, const QByteArray &db, int scope,
    quint64 scanStart, quint64 scanEnd, const HexDiffScan &scan);
