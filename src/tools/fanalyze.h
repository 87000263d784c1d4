#pragma once

// The statistics dialog "統計情報": updates (full or sampled) or drops the
// distribution statistics of the tables and views selected in a connection
// window's object list.

#include "core/zkforms.h"

#include <QString>

class QLabel;
class QPushButton;
class QRadioButton;
class TFDQuery;
class TfrmObject;
class TzkNumEdit;

// How UPDATE STATISTICS samples.
enum class TAnalyzeSample { Full, Rows, Percent };

// "USE [db] UPDATE STATISTICS [schema].[name]", with " WITH SAMPLE n ROWS"
// or " PERCENT" for a sample (the text as typed).
QString AnalyzeUpdateSQL(const QString &database, const QString &schema, const QString &name, TAnalyzeSample sample,
                         const QString &sampleText);
// "USE [db] DROP STATISTICS [schema].[table].[stat]".
QString AnalyzeDropSQL(const QString &database, const QString &schema, const QString &table, const QString &stat);
// The statistics of one user table or view that DROP STATISTICS can drop
// (an index's own are left out), by the markers :NAME and :OWNER, after the
// use line `use`.
QString AnalyzeStatListSQL(const QString &use, int version);
// Why a sample cannot be sent (empty when it can): none given, no whole
// number, or more than 100 percent.
QString AnalyzeSampleError(TAnalyzeSample sample, const QString &sampleText);

class TfrmAnalyze : public TzkForm
{
    Q_OBJECT
public:
    // The modal dialog on the connection window's selection; freed when it
    // closes.
    static void ShowWindow(TfrmObject *AOwner);
    explicit TfrmAnalyze(TfrmObject *AOwner);
    ~TfrmAnalyze() override;

    TfrmObject *Connection() const;
    // Reads the statistics list of the database of the item selected now.
    void PrepareStatQuery();
    void CentreOnScreen();

    // The run over the selected items. A sample that cannot be sent is
    // refused before it; the first failure (a refused drop too) ends it
    // with the error alone (no completion message); ESC between items, or a
    // statement cancelled by ESC, ends it quietly with the completion
    // message. The statements stay in the session's transaction with its
    // XACT_ABORT off (TRowRunTransaction); the drops the server undid with
    // it, where it ended the transaction, are named rolled back and their
    // objects selected again.
    void btnOkClick();
    void btnCancelClick();
    void rdoModeClick();
    void rdoPerClick();

    QWidget *pnlMain = nullptr;
    QRadioButton *rdoComp = nullptr;
    QRadioButton *rdoEst = nullptr;
    QRadioButton *rdoDel = nullptr;
    QWidget *pnlSample = nullptr;
    QLabel *lblSample = nullptr;
    TzkNumEdit *txtSample = nullptr;
    QRadioButton *rdoRows = nullptr;
    QRadioButton *rdoPer = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    TFDQuery *qryStat = nullptr;

private:
    TAnalyzeSample Sample() const;
    // One table's or view's statement(s) by the chosen mode; *sent counts
    // the statistics dropped so far.
    void ProcessItem(TfrmObject *owner, const QString &database, const QString &schema, const QString &name,
                     int *sent = nullptr);
};

// Registers the dialog in the opening table.
void RegisterAnalyzeWindow();
