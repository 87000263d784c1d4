#pragma once

// The command of one T-SQL job step, edited in a modal dialog with a syntax
// check on the server (解析).
//
//   QString command = grid->Cells(5, row);
//   if (TfrmSqlMemo::ShowWindow(form, grid->Cells(3, row), command) == 1)
//       ...                          // command holds the edited text

#include <QDialog>
#include <QPointer>

class QAction;
class QPushButton;
class QWidget;
class TfrmObject;
class TzkMemo;

class TfrmSqlMemo : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSqlMemo(QWidget *parent = nullptr);
    ~TfrmSqlMemo() override;

    // Shows the dialog modally; 1 for OK (AComment takes the text, a line
    // "go" in any case written "go " so that the job's script keeps the
    // command in one call), 2 for Cancel. An empty Database checks the
    // command in master.
    static int ShowWindow(TfrmObject *AOwner, const QString &Database, QString &AComment);

    TzkMemo *txtComment;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    QPushButton *btnAnalyze;
    QAction *actbtnAnalyze;

    // The editor's lines joined by CR LF.
    QString CommandText() const;
    // Compiles the command in the database with NOEXEC on: the server's
    // error with the warning icon, or the success message.
    void btnAnalyzeClick();
    void LoadLayout();
    void SaveLayout();

    // Closing the window is a cancel.
    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void UpdateAnalyze();

    QPointer<TfrmObject> m_owner;
    QString m_database;
};
