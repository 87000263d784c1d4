#pragma once

#include "connection/commitfirst.h"
#include "connection/rowrun.h"
#include "platform/db/dbconnection.h"

#include <QString>
#include <QStringList>

#include <functional>

class TzkListView;
struct TzkListItem;

// Dropping the selected rows of a list, one statement per row, for every
// window that lists objects and deletes them (the connection window, the
// principal list, the storage window, the filegroup editor):
//
//   bool ignore = false;
//   if (!AskDeleteRows(SelectedRowNames(list), list->SelCount() > 1, ignore))
//       return;
//   TListLoopGuard guard(...);                      // the window's own frame
//   TRowDeleteOptions options;
//   options.IgnoreErrors = ignore;
//   const TRowDeleteResult r = DeleteSelectedRows(list, connection, options, [&](int, const TzkListItem &row) {
//       form->ExecuteSQL(UseText(row.SubItem(0)) + DropObjectSQL(...));
//   });
//   ShowDeleteCompletion(r);

struct TRowDeleteOptions
{
    // Failing rows are passed over and retried in a further pass; otherwise
    // the first failure ends the run (raised when it was the only row).
    bool IgnoreErrors = false;
    // With IgnoreErrors: a failure while it is the only selected row left
    // ends the run too (the lists whose rule lets the last row's error show).
    bool RaiseWhenLastRow = false;
    // Scroll each row into view before its statement.
    bool Scroll = true;
    // The progress of a pass (row counter, rows of the pass); the main
    // window's status bar when not set, given back its default text when
    // the run ends, however it ends.
    std::function<void(int counter, int total)> Progress;
    // How the result names a row; RowDisplayName when not set.
    std::function<QString(const TzkListItem &row)> RowName;
};

// The rows by RowName: Done, the rows deleted; Failed and Errors, the rows
// whose last try failed and that are still listed (selected), with the
// error text of that try; RolledBack, the rows whose drop the server undid
// with the transaction (still listed, selected); Cancelled, the row whose
// drop ESC cancelled; NotTried, the rows a stop or ESC left untried, in
// list order. Stopped: a failure that is not passed over ended the run.
struct TRowDeleteResult : TRowRunReport
{
    int Deleted = 0;
};

// Runs `drop` for each selected row of `list` (its index at the call and a
// copy of it), from the first selected one, on `connection` (null: the
// drops send nothing of their own, as in a test):
// a row whose drop returns is deselected and leaves the list when the run
// ends; one whose drop raises stays, selected. When a pass reaches the end,
// rows are still selected and fewer than when the pass began, a new pass
// starts over them, so objects that depend on each other go in any order.
// ESC (or an ESC that cancelled a drop, which stays listed) ends the run
// with the rest selected. Without IgnoreErrors (or for the last row under
// RaiseWhenLastRow) the first failure ends the run with the failed row and
// the untried ones selected: a run of one row raises it, a run of several
// returns it with Stopped, so that the rows deleted before it are told
// with it.
// The drops stay in the session's transaction (TRowRunTransaction: XACT_ABORT
// off for the run; a failed read of it raises before the first drop). A
// failure at which the server ended the transaction stops the run whatever
// IgnoreErrors says: the rows dropped in it stay listed, selected again, and
// are told as rolled back. The rows are held by their model indexes: the
// list never makes the loop skip or repeat one.
TRowDeleteResult DeleteSelectedRows(TzkListView *list, TFDConnection *connection, const TRowDeleteOptions &options,
                                    const std::function<void(int item, const TzkListItem &row)> &drop);

// The question "オブジェクトを削除しますか？" (Yes/No, No the default) naming
// the rows it would drop (`names`, as the closing message names them); with
// `offerIgnore` the check box "削除時のエラーを無視する", which shows the
// option DelErr and writes the answer back to it. `ignoreErrors` is the box
// as left when it was offered, false otherwise. True on Yes.
bool AskDeleteRows(const QStringList &names, bool offerIgnore, bool &ignoreErrors, const QString &question = QString());

// A row as the closing message names it: "schema.name" when the row has a
// schema in its second column, else its caption.
QString RowDisplayName(const TzkListItem &row);
// The selected rows of `list` in list order, named by `rowName`
// (RowDisplayName when not set).
QStringList SelectedRowNames(const TzkListView *list,
                             const std::function<QString(const TzkListItem &row)> &rowName = {});

// The closing message of a command over a selection: `done` with the
// information icon; when objects failed and were passed over it says how
// many and names them (the first ten), with the warning icon.
QString CompletionText(const QString &done, const QStringList &failed);
void ShowCompletion(const QString &done, const QStringList &failed);
// The closing message of a delete run: `done` ("<noun>が削除されました。"
// unless given) when every row went. Otherwise the headline
// (DeleteRunHeadline) and every row it counts by name (RowRunSummary):
// those deleted, the refused ones with their errors, those rolled back, the
// one ESC cancelled and those not tried; the warning icon then. `noun` names
// the rows ("オブジェクト" unless given).
QString DeleteCompletionText(const TRowDeleteResult &result, const QString &done = QString(),
                             const QString &noun = QString());
void ShowDeleteCompletion(const TRowDeleteResult &result, const QString &done = QString(),
                          const QString &noun = QString());
// The headline of a delete run that did not delete every row: nothing or
// a part deleted (or ESC's stop line), then how many rows were deleted,
// refused, rolled back, cancelled and not tried, counts that add up to the
// rows selected.
QString DeleteRunHeadline(const TRowRunReport &report, const QString &noun);

// --- Statements of the connection window's delete and detach ---------------------

// The DROP of a listed object of kind `kind` (45 table, 46 index, 47 view,
// 51 procedure, 52 function, 57 trigger, 58 sequence, 60 synonym, 66
// constraint), after the database's use text; `table` is the table of an
// index or constraint. Empty for any other kind.
QString DropObjectSQL(int kind, const QString &schema, const QString &name, const QString &table, bool azure);

// sp_detach_db of a database from master, as one batch: "use [master]"
// first, since the session's own database would be in use. The second
// argument is the skip-checks flag ("false" updates the statistics); from
// version 9 the third keeps the full-text index files ("false" drops them).
QString DetachSQL(const QString &database, bool updateStatistics, bool dropFullText, int DBVer);
