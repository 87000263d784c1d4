#pragma once

// The command of one T-SQL job step, edited in a modal dialog with a syntax
// check on the server (解析).
//
//   QString command = grid->Cells(5, row);
//   if (TfrmSqlMemo::ShowWindow(form, grid->Cells(3, row), command) == 1)
//       ...                          // command holds the edited text

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QAction;
class QPushButton;
class QWidget;
class TfrmObject;
class TzkMemo;

// The statements of the syntax check of a step's command: the use line of
// its database, NOEXEC on, then each batch of the command (the separator
// lines left out).
QStringList StepCommandCheckSQL(const QString &database, const QStringList &command);
// After the check: NOEXEC off and back to the session's database (none when
// it is not known).
QStringList StepCommandRestoreSQL(const QString &database);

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

    // Compiles the command batch by batch in the database with NOEXEC on:
    // the server's first error with the warning icon, or the success
    // message; the session goes back to its database afterwards.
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
