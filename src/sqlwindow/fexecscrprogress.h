#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class TfrmExecScript;

// The progress window of a script run: files done, successes and errors of
// the earlier files, the current file and its progress, and the stop
// button. A top-level window of its own, so that disabling the main window
// for the run leaves it usable; its close box stops the run instead of
// closing it.
class TfrmExecScrProgress : public QDialog
{
    Q_OBJECT
public:
    TfrmExecScrProgress();
    ~TfrmExecScrProgress() override;

    int TotalFileCount() const { return FTotalFileCount; }
    void SetTotalFileCount(int value);
    int TotalSuccessCount() const { return FTotalSuccessCount; }
    void SetTotalSuccessCount(int value) { FTotalSuccessCount = value; }
    int TotalErrorCount() const { return FTotalErrorCount; }
    void SetTotalErrorCount(int value) { FTotalErrorCount = value; }
    int CurrentFileIndex() const { return FCurrentFileIndex; }
    // Shows the counts stored so far and processes pending events.
    void SetCurrentFileIndex(int value);
    QString CurrentFileName() const { return FCurrentFileName; }
    void SetCurrentFileName(const QString &value);
    int CurrentFileProgress() const { return FCurrentFileProgress; }
    // Moves the file bar (tenths of a percent) and processes pending events.
    void SetCurrentFileProgress(int value);

    void btnStopClick();

    QPointer<TfrmExecScript> OwnerForm;

    QLabel *lblSuccessAndError = nullptr;
    QProgressBar *barTotal = nullptr;
    QLabel *lblAllFile = nullptr;
    QLabel *lblCrrfile = nullptr;
    QProgressBar *barFile = nullptr;
    QPushButton *btnStop = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int FTotalFileCount = 0;
    int FTotalSuccessCount = 0;
    int FTotalErrorCount = 0;
    int FCurrentFileIndex = 0;
    QString FCurrentFileName;
    int FCurrentFileProgress = 0;
};
