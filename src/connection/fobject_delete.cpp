#include "connection/fobject_delete.h"

#include "connection/fobject.h"
#include "connection/fobject_p.h"
#include "connection/fobject_sql.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_outcome.h"
#include "platform/db/db.h"

#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <optional>

// Dropping the selected objects of a list with retry passes, and the
// connection window's delete and detach commands.

namespace {

constexpr int kTable = 45;
constexpr int kIndex = 46;
constexpr int kView = 47;
constexpr int kProcedure = 51;
constexpr int kFunction = 52;
constexpr int kTrigger = 57;
constexpr int kSequence = 58;
constexpr int kSynonym = 60;
constexpr int kConstraint = 66;

QPersistentModelIndex rowIndex(const TzkListView *list, int row)
{
    return row < 0 ? QPersistentModelIndex() : QPersistentModelIndex(list->Model()->index(row, 0));
}

} // namespace

// --- The routine --------------------------------------------------------------------------

TRowDeleteResult DeleteSelectedRows(TzkListView *list, TFDConnection *connection, const TRowDeleteOptions &options,
                                    const std::function<void(int item, const TzkListItem &row)> &drop)
{
    TRowDeleteResult result;
    // An ESC that cancelled a statement before this run is not this run's.
    ResetEscapeLatch();
    // The loop message ("n / m [ESC]...") goes however the run ends: the
    // closing message or the error follows with the status bar clear.
    struct TDefMessage
    {
        bool used;
        ~TDefMessage()
        {
            if (used && zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } restore{!options.Progress};
    auto progress = [&](int counter, int total) {
        if (options.Progress)
            options.Progress(counter, total);
        else if (zkMainForm)
            zkMainForm->SetLoopMessage(counter, total);
    };
    // Rows whose last try failed, with that try's error; a row that goes
    // later leaves an invalid index behind.
    QList<QPersistentModelIndex> failed;
    QStringList failedText;
    QPersistentModelIndex cancelled;
    auto forget = [&](const QPersistentModelIndex &row) {
        const qsizetype at = failed.indexOf(row);
        if (at >= 0) {
            failed.removeAt(at);
            failedText.removeAt(at);
        }
    };
    // The rows dropped, with their names: they leave the list when the run
    // ends, however it ends, except those whose drop the server undid with
    // the transaction (an invalid index here).
    QList<QPersistentModelIndex> dropped;
    QStringList droppedNames;
    QList<QPersistentModelIndex> undone;
    // The rows whose outcome went with the link, with the loss's text.
    QList<QPersistentModelIndex> notKnown;
    QStringList notKnownText;
    const auto removeDropped = qScopeGuard([&] {
        QList<int> rows;
        for (const QPersistentModelIndex &row : std::as_const(dropped))
            if (row.isValid())
                rows << row.row();
        std::sort(rows.begin(), rows.end(), std::greater<int>());
        for (int row : std::as_const(rows))
            list->DeleteItem(row);
    });

    auto nameOf = [&options](const TzkListItem &row) {
        return options.RowName ? options.RowName(row) : RowDisplayName(row);
    };

    // The drops stay in the session's transaction, with its XACT_ABORT off
    // for the run: a refusal or ESC undoes only the drop.
    TRowRunTransaction transaction(connection);
    int passTotal = list->SelCount();
    result.Total = passTotal;
    int counter = 0;
    QPersistentModelIndex current = rowIndex(list, list->SelectedIndex());
    while (current.isValid()) {
        if (IsEscapePressed()) {
            result.Escaped = true;
            break;
        }
        const int row = current.row();
        if (options.Scroll)
            list->MakeVisible(row);
        progress(++counter, passTotal);
        // A copy: the drop may change the list.
        const TzkListItem listed = list->Item(row);
        transaction.RowStarts();
        try {
            drop(row, listed);
            const QPersistentModelIndex next = rowIndex(list, nextSelected(list, current.row()));
            forget(current);
            list->SetSelected(current.row(), false);
            transaction.RowDone(int(dropped.size()));
            dropped << current;
            droppedNames << nameOf(listed);
            current = next;
        } catch (const std::exception &e) {
            const QPersistentModelIndex failedRow = current;
            forget(failedRow);
            // The drop (and those its lost commit was for) may stand: the
            // run stops, and those rows stay in the list, named apart.
            QList<int> waitingKeys;
            if (transaction.NotKnown(e, &waitingKeys)) {
                // One row: its error says that it may have run.
                if (result.Total == 1)
                    throw;
                for (int k : std::as_const(waitingKeys)) {
                    notKnown << dropped[k];
                    notKnownText << QString();
                    dropped[k] = QPersistentModelIndex();
                }
                const auto *error = dynamic_cast<const Exception *>(&e);
                notKnown << failedRow;
                notKnownText << (error ? error->message() : QString::fromUtf8(e.what()));
                result.Stopped = true;
                break;
            }
            // The server ended the session's transaction with it: the drops
            // done in it are undone, their rows stay, and the rows after it
            // would run outside it, each kept at once.
            QList<int> undoneKeys;
            const bool transactionEnded = transaction.Ended(e, &undoneKeys);
            for (int k : std::as_const(undoneKeys)) {
                list->SetSelected(dropped[k].row(), true);
                result.RolledBack << droppedNames[k];
                undone << dropped[k];
                dropped[k] = QPersistentModelIndex();
            }
            // ESC that cancelled the statement: the run ends as at ESC; the
            // row stays, named apart, since the drop may have gone through.
            if (IsStatementCancelled(e)) {
                result.Escaped = true;
                cancelled = failedRow;
                break;
            }
            const auto *error = dynamic_cast<const Exception *>(&e);
            failed << failedRow;
            failedText << (error ? error->message() : QString::fromUtf8(e.what()));
            if (!options.IgnoreErrors || transactionEnded || (options.RaiseWhenLastRow && list->SelCount() == 1)) {
                // One row: its error is the whole story, unless it is a
                // deadlock (which may end the transaction with it), whose
                // English text alone would not say which object was not
                // dropped. Of several, the rows already gone must be told
                // with it. A silent abort has told the user already.
                const auto *db = dynamic_cast<const EDBError *>(&e);
                const bool deadlock =
                    transactionEnded
                    || (db && std::any_of(db->Errors().cbegin(), db->Errors().cend(), [](const TDBMessage &m) {
                            return m.number == 1205;
                        }));
                if ((result.Total == 1 && !deadlock) || dynamic_cast<const EAbort *>(&e))
                    throw;
                result.Stopped = true;
                break;
            }
            current = rowIndex(list, nextSelected(list, failedRow.row()));
        }
        if (!current.isValid()) {
            const int left = list->SelCount();
            if (left > 0 && left != passTotal) {
                passTotal = left;
                counter = 0;
                current = rowIndex(list, list->SelectedIndex());
            }
        }
    }
    for (qsizetype i = 0; i < dropped.size(); ++i) {
        if (dropped[i].isValid()) {
            ++result.Deleted;
            result.Done << droppedNames[i];
        }
    }
    for (qsizetype i = 0; i < failed.size(); ++i) {
        if (!failed[i].isValid())
            continue;
        const TzkListItem &row = list->Item(failed[i].row());
        result.Failed << nameOf(row);
        result.Errors << failedText[i];
    }
    for (qsizetype i = 0; i < notKnown.size(); ++i) {
        result.NotKnown << nameOf(list->Item(notKnown[i].row()));
        result.NotKnownTexts << notKnownText[i];
    }
    if (cancelled.isValid())
        result.Cancelled << nameOf(list->Item(cancelled.row()));
    if (result.Stopped || result.Escaped) {
        const auto among = [](const QList<QPersistentModelIndex> &rows, int item) {
            return std::any_of(rows.cbegin(), rows.cend(),
                               [item](const QPersistentModelIndex &r) { return r.isValid() && r.row() == item; });
        };
        for (int item : list->SelectedItems()) {
            if (!among(failed, item) && !among(undone, item) && !among(notKnown, item)
                && !(cancelled.isValid() && cancelled.row() == item))
                result.NotTried << nameOf(list->Item(item));
        }
    }
    return result;
}

bool AskDeleteRows(const QStringList &names, bool offerIgnore, bool &ignoreErrors, const QString &question)
{
    bool ignore = zkOption.DelErr;
    TzkCheckList checks;
    if (offerIgnore)
        checks << TzkCheckItem{QStringLiteral("削除時のエラーを無視する"), &ignore};
    const int answer = ShowCheckMessage(
        TargetQuestion(question.isEmpty() ? QStringLiteral("オブジェクトを削除しますか？") : question, names),
        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, checks);
    if (offerIgnore)
        zkOption.DelErr = ignore;
    ignoreErrors = offerIgnore && ignore;
    return answer == IDYES;
}

QString RowDisplayName(const TzkListItem &row)
{
    const QString schema = row.SubItem(1);
    return schema.isEmpty() ? row.Caption : schema + QLatin1Char('.') + row.Caption;
}

QStringList SelectedRowNames(const TzkListView *list, const std::function<QString(const TzkListItem &row)> &rowName)
{
    QStringList names;
    for (int item : list->SelectedItems())
        names << (rowName ? rowName(list->Item(item)) : RowDisplayName(list->Item(item)));
    return names;
}

QString CompletionText(const QString &done, const QStringList &failed)
{
    if (failed.isEmpty())
        return done;
    return done + QStringLiteral("\r\n\r\nエラーになったオブジェクトが %1 件あります。\r\n").arg(failed.size())
           + NamedLines(failed);
}

void ShowCompletion(const QString &done, const QStringList &failed)
{
    ShowAppMessage(CompletionText(done, failed), failed.isEmpty() ? MB_ICONINFORMATION : MB_ICONWARNING);
}

QString DeleteRunHeadline(const TRowRunReport &report, const QString &noun)
{
    const QString did = QStringLiteral("削除しました");
    const int done = int(report.Done.size());
    QString text;
    if (report.Escaped) {
        text = EscapeStopLine(report.Total, done, did);
    } else {
        // A run that stopped at a drop the server may have done never
        // says it was not deleted.
        text = !report.NotKnown.isEmpty()
                   ? QStringLiteral("サーバーとの接続が切断されたため、削除されたかどうかを確認できない") + noun
                         + QStringLiteral("があります。\r\n\r\n")
                   : (done == 0 ? noun : QStringLiteral("一部の") + noun)
                         + QStringLiteral("は削除されませんでした。\r\n\r\n");
        // Nothing went: the count starts with what did not.
        text +=
            done == 0 ? QStringLiteral("%1 件中 ").arg(GroupedCount(report.Total)) : CountLine(report.Total, done, did);
    }
    // Every row counted once: done, refused, undone, cancelled, not tried.
    const auto part = [&text](qsizetype count, const QString &said) {
        if (count > 0)
            text += said.arg(GroupedCount(count));
    };
    part(report.Failed.size(), QStringLiteral("%1 件は削除できませんでした。"));
    part(report.RolledBack.size(), QStringLiteral("%1 件の削除はロールバックされました。"));
    part(report.NotKnown.size(), QStringLiteral("%1 件は削除されたかどうかを確認できません。"));
    part(report.Cancelled.size(), QStringLiteral("%1 件は削除の途中で中止しました。"));
    part(report.Total - done - report.Failed.size() - report.RolledBack.size() - report.NotKnown.size()
             - report.Cancelled.size(),
         QStringLiteral("残りの %1 件は削除されていません。"));
    return text;
}

QString DeleteCompletionText(const TRowDeleteResult &result, const QString &done, const QString &noun)
{
    const QString what = noun.isEmpty() ? QStringLiteral("オブジェクト") : noun;
    if (result.AllDone() && !result.Stopped)
        return done.isEmpty() ? what + QStringLiteral("が削除されました。") : done;
    // Not every row went: what was done is told as a part, never as the
    // whole, and every row counted is named.
    TRowRunTexts texts = RowRunTexts(what, ActVerb(QStringLiteral("削除")));
    texts.Headline = DeleteRunHeadline(result, what);
    return RowRunSummary(result, texts);
}

void ShowDeleteCompletion(const TRowDeleteResult &result, const QString &done, const QString &noun)
{
    const bool whole = result.AllDone() && !result.Stopped;
    ShowAppMessage(DeleteCompletionText(result, done, noun), whole ? MB_ICONINFORMATION : MB_ICONWARNING);
}

// --- Statements ---------------------------------------------------------------------------

QString DropObjectSQL(int kind, const QString &schema, const QString &name, const QString &table, bool azure)
{
    const QString S = BracketCatalogName(schema);
    const QString N = BracketCatalogName(name);
    const QString T = BracketCatalogName(table);
    const QString SN = S + QLatin1Char('.') + N;
    switch (kind) {
    case kTable: return QStringLiteral("drop table ") + SN;
    case kIndex:
        return azure ? QStringLiteral("drop index ") + N + QStringLiteral(" ON ") + S + QLatin1Char('.') + T
                     : QStringLiteral("drop index ") + S + QLatin1Char('.') + T + QLatin1Char('.') + N;
    case kView: return QStringLiteral("drop view ") + SN;
    case kProcedure: return QStringLiteral("drop procedure ") + SN;
    case kFunction: return QStringLiteral("drop function ") + SN;
    case kTrigger: return QStringLiteral("drop trigger ") + SN;
    case kSequence: return QStringLiteral("drop sequence ") + SN;
    case kSynonym: return QStringLiteral("drop synonym ") + SN;
    case kConstraint:
        return QStringLiteral("alter table ") + S + QLatin1Char('.') + T + QStringLiteral(" DROP CONSTRAINT ") + N;
    default: return QString();
    }
}

QString DetachSQL(const QString &database, bool updateStatistics, bool dropFullText, int DBVer)
{
    QString sql = UseText(QStringLiteral("master")) + QStringLiteral("exec sp_detach_db ")
                  + BracketCatalogName(database) + QLatin1Char(',')
                  + (updateStatistics ? QStringLiteral("false") : QStringLiteral("true"));
    if (DBVer >= 9)
        sql += dropFullText ? QStringLiteral(", false") : QStringLiteral(", true");
    return sql;
}

// --- The connection window's commands --------------------------------------------------------

void TfrmObject::actDeleteExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    bool ignore = false;
    if (!AskDeleteRows(SelectedRowNames(lstObject), lstObject->SelCount() > 1, ignore))
        return;
    TRowDeleteOptions options;
    options.IgnoreErrors = ignore;
    TRowDeleteResult result;
    {
        // The drops stay in the session's transaction; inside one the
        // program did not open, a refusal or ESC undoes only the drop, and
        // one that the server ends the transaction at is told as such.
        TFDConnection *connection = dmSQLServer->Connection;
        TListLoopGuard guard(this);
        result = DeleteSelectedRows(lstObject, connection, options, [this](int item, const TzkListItem &row) {
            const QString drop =
                DropObjectSQL(row.ImageIndex, row.SubItem(1), row.Caption, ParentTableOf(item), IsAzure);
            if (drop.isEmpty())
                return;
            ExecuteSQL(Use(row.SubItem(0)) + drop);
        });
    }
    ShowDeleteCompletion(result);
}

void TfrmObject::actDetachExecute()
{
    TzkTreeNode *node = FRSelected;
    if (!node)
        return;
    const bool databaseNode = zkOption.TreeSort == 0 ? node->Level() == 1 : node->Level() == 2;
    if (!databaseNode)
        return;
    const QString database = node->Text();
    TFDConnection *connection = dmSQLServer->Connection;

    bool statistics = false;
    bool fullText = false;
    TzkCheckList checks{{QStringLiteral("統計情報を更新する"), &statistics}};
    if (DBVer >= 9)
        checks << TzkCheckItem{QStringLiteral("フルテキストインデックスも削除する"), &fullText};
    if (ShowCheckMessage(TargetQuestion(QStringLiteral("データベースをデタッチしますか？"), {database}), MB_YESNO,
                         checks)
        != IDYES)
        return;
    // sp_detach_db refuses a transaction: what the session holds is
    // committed once the user said yes, and none begins until the command
    // ends, whatever happens below.
    std::optional<TCommitFirst> first;
    try {
        first.emplace(connection);
    } catch (const ECommitRefused &e) {
        ShowAppMessage(CommitRefusedText(QStringLiteral("デタッチは実行していません。"), e), MB_ICONERROR);
        return;
    } catch (const EDBError &e) {
        // The link went with the commit: the detach was never sent.
        if (e.Kind() != TDBErrorKind::LinkLost)
            throw;
        ShowAppMessage(e.message() + QStringLiteral("\r\nデタッチは実行していません。"), MB_ICONERROR);
        return;
    }

    // The session's own database may be the one that goes: the batch runs
    // from master, and the session goes back to its database when it is
    // still there.
    const QString own = dmSQLServer->DataBase();
    const bool ownGone = own.compare(database, Qt::CaseInsensitive) == 0;
    try {
        ExecuteSQL(DetachSQL(database, statistics, fullText, DBVer));
    } catch (...) {
        ReturnToDatabase(own);
        throw;
    }
    if (ownGone)
        OwnDatabaseGone();
    else
        ReturnToDatabase(own);
    ShowAppMessage(QStringLiteral("デタッチを実行しました。"), MB_OK);
    ShowTree();
    // The list follows the tree's new selection: it showed the objects of
    // a database that may be gone, and commands on them would go astray.
    ShowObject(false);
}

void TfrmObject::OwnDatabaseGone()
{
    // Reconnecting must not ask for the database that is gone.
    dmSQLServer->Connection->Params().SetValue(QStringLiteral("Database"), QStringLiteral("master"));
    g_DataBase = QStringLiteral("master");
    ShowConnectionTexts();
}

void TfrmObject::ReturnToDatabase(const QString &database)
{
    try {
        ExecuteSQL(Use(database).trimmed());
    } catch (const std::exception &) {
        // The session stays in master.
    }
}
