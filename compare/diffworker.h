#pragma once

// The worker of the analysis thread: report jobs over one XOM file or a folder and the comparisons of two
// files. Lives on its own QThread; reached only by queued calls of its slots, reports only by signals.

#include "jsondiff.h"
#include "textdiff.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class DiffWorker : public QObject
{
    Q_OBJECT
public:
    explicit DiffWorker(QObject *parent = nullptr);
    ~DiffWorker() override;

signals:
    void logLine(const QString &source, int level, const QString &text);
    void progress(int percent);
    void status(const QString &text);
    void finished(const QString &source, bool success, const QString &summary);
    void hexCompareReady(const QString &a, const QString &b, const QByteArray &da, const QByteArray &db,
        qulonglong scanStart, qulonglong scanEnd);
    void jsonCompareReady(
        const QString &a, const QString &b, const QJsonObject &ja, const QJsonObject &jb, const JsonDiffResult &r);
    // The result holds both texts as their lines.
    void textCompareReady(const QString &a, const QString &b, const TextDiffResult &r);

public slots:
    void runDump(const QString &target, const QString &reportDir, bool combined);
    void runHexDump(const QString &target, int part, qulonglong count, qulonglong offset, qulonglong length,
        const QString &reportDir, bool combined);
    void runJsonExport(const QString &target, const QString &reportDir, bool combined);
    void runDiff(const QString &a, const QString &b, const QString &reportDir, int scope, qulonglong count,
        qulonglong offset, qulonglong length, int maxBlocks);
    void runStructuralDiff(const QString &a, const QString &b, const QString &reportDir);
    void runTextDiff(const QString &a, const QString &b, const QString &reportDir);
};
