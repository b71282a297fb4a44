#pragma once

// The "XOM ↔ XML" tab: the input and output of one conversion, the folder conversions, the cancel request and the
// conversion log. It asks for jobs through its signals and hears the conversion worker's through its handlers;
// it knows no worker. GUI thread.

#include <QString>
#include <QWidget>

class LogWriter;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

class ConversionTab final : public QWidget
{
    Q_OBJECT

public:
    explicit ConversionTab(LogWriter *logs, QWidget *parent = nullptr);

    void updateConversionButtons();
    void chooseConversionInput();
    void chooseConversionOutput();
    // What the input chooser does with a chosen path: set it and propose the output.
    void setConversionInput(const QString &path);
    void setConversionOutput(const QString &path);
    void startDecode();
    void startEncode();
    void startDecodeAll();
    void startEncodeAll();
    // The folder jobs once a folder is chosen.
    void startDecodeFolder(const QString &folder);
    void startEncodeFolder(const QString &folder);
    void cancelConversion();
    void openConversionOutputFolder();
    void onXomLogLine(const QString &source, int level, const QString &text);
    void onXomFinished(const QString &source, bool success, const QString &summary);

    // While a tools or compare job runs its start and path buttons rest; after it they are all usable again.
    void setAnalysisBusy(bool on);

signals:
    void status(const QString &text);
    void decodeRequested(const QString &input, const QString &output, const QString &schemaPath);
    void encodeRequested(const QString &input, const QString &output, const QString &schemaPath);
    void decodeAllRequested(const QString &folder, const QString &schemaPath);
    void encodeAllRequested(const QString &folder, const QString &schemaPath);
    // Wants a direct connection: queued, it would wait behind the job it is meant to stop.
    void cancelRequested();

private:
    void addPathRow(QVBoxLayout *layout, const QString &label, QLineEdit *edit, QPushButton *button);
    void startSingleConversion(bool decode);
    void startFolderConversion(const QString &folder, bool decode);
    // A job is on its way: the start buttons rest and the cancel button waits for it.
    void enterRunning(const QString &statusText);

    LogWriter *logs = nullptr;
    bool xomBusy = false;

    QLineEdit *xomInputEdit = nullptr;
    QPushButton *xomInputBrowseButton = nullptr;
    QLineEdit *xomOutputEdit = nullptr;
    QPushButton *xomOutputBrowseButton = nullptr;
    QPushButton *decodeButton = nullptr;
    QPushButton *encodeButton = nullptr;
    QPushButton *openOutputFolderButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *decodeAllButton = nullptr;
    QPushButton *encodeAllButton = nullptr;
    QPlainTextEdit *xomLog = nullptr;
};
