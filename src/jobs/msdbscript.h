#pragma once

// msdb's Agent procedures report most refusals through their return code
// and an error message that ends neither the batch nor a transaction (SET
// XACT_ABORT ON does not catch them). A change made of several calls is
// therefore sent as one batch that takes every call's return code, holds
// the calls in one transaction and rolls it back at the first failure, so
// that a refused change leaves the job or schedule as it was. Being one
// batch, the change cannot be cut in two by the execution window's
// 継続/中止 either.
//
//   TMsdbBatch batch;
//   batch.Call(QStringLiteral("EXEC msdb.dbo.sp_delete_jobstep NULL, N'nightly', 0"));
//   batch.Call(stepLines);              // "EXEC msdb.dbo.sp_add_jobstep …" over several lines
//   QStringList script = batch.Lines(); // … ending with "go"

#include <QString>
#include <QStringList>

// A number for a statement: the text without surrounding blanks when it is
// an integer (an optional "-" and digits, leading zeros kept); empty stays
// empty. Anything else raises Exception naming `what`, before a statement
// is built.
QString SqlNumber(const QString &text, const QString &what);

class TMsdbBatch
{
public:
    // A variable of the batch, declared once at its head.
    void Declare(const QString &declaration);
    // One procedure call as written ("EXEC msdb.dbo.sp_…" on its first
    // line); its return code and @@ERROR are checked right after it. Inside
    // a BEGIN … END the call and its check take `indent` before each line.
    void Call(const QStringList &lines, const QString &indent = QString());
    void Call(const QString &line) { Call(QStringList{line}); }
    // A line as it is: a look-up, a condition around calls.
    void Add(const QString &line);

    bool HasCalls() const { return m_calls > 0; }
    // The calls and lines with their checks, without the frame.
    QStringList Body() const { return m_body; }
    // The whole batch: declarations, BEGIN TRANSACTION, the body, COMMIT;
    // a failed call jumps to a ROLLBACK and an error. Ends with "go".
    // Empty when there is no call.
    QStringList Lines() const;

private:
    QStringList m_declarations;
    QStringList m_body;
    int m_calls = 0;
};

// A compile that drops the object and creates it again from `lines` (a
// script of its own, usually a TMsdbBatch): the drop call joins the script's
// first batch, held in a transaction that a batch of its own commits at the
// end. Each later batch, and the COMMIT's, first checks that the ones before
// it ran to their end inside that transaction, and otherwise rolls it back
// and stops. Run as one change (the first failing or stopped batch ends the
// run and the transaction is rolled back), a failed drop, a refused
// statement anywhere in the script, or a stop leaves the object as it was.
QStringList RecreateInOneTransaction(const QString &dropCall, const QStringList &lines);
