// User commands on the connection window: the copy of the main window's
// user-command menu and the runner.

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_p.h"
#include "connection/zkusercmd.h"
#include "core/zkactions.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_outcome.h"
#include "core/dsqlserver.h"
#include "core/zkwindows.h"
#include "platform/db/dberror.h"
#include "platform/db/dbquery.h"

#include <QAction>
#include <QMenu>
#include <QScopeGuard>

namespace {

const QString kCommandList = QStringLiteral("actUserCommand");

// The command an item runs: its data (the caption has mnemonic marks).
QString commandNameOf(const QAction *item)
{
    const QString name = item->data().toString();
    return name.isEmpty() ? captionOf(item) : name;
}

QString messageOf(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const Exception *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

const QString kDone = QStringLiteral("コマンドを実行しました。");
const QString kBlankLine = QStringLiteral("\r\n\r\n");

// One object's statement: the error's message, empty when it ran.
struct TCommandRun
{
    QString Error;
    bool Cancelled = false; // ESC during its wait
    bool LinkGone = false;  // nothing after it can run
};

// How far a run over the selection got.
struct TCommandReach
{
    int Total = 0;
    int Ran = 0;
    int Failed = 0;
    int Cancelled = 0;
    bool Escaped = false;
    bool Whole() const { return !Escaped && Failed == 0 && Ran == Total; }
};

// 「[ESC キーにより中断しました。]N 件中 M 件を実行しました。」 with the
// refused, the cancelled and those never sent.
QString ReachLine(const TCommandReach &r)
{
    const QString ran = QStringLiteral("実行しました");
    QString line = r.Escaped ? EscapeStopLine(r.Total, r.Ran, ran) : CountLine(r.Total, r.Ran, ran);
    if (r.Failed > 0)
        line += QStringLiteral("%1 件はエラーになりました。").arg(GroupedCount(r.Failed));
    if (r.Cancelled > 0)
        line += QStringLiteral("%1 件は実行中に中止しました。").arg(GroupedCount(r.Cancelled));
    if (const int rest = r.Total - r.Ran - r.Failed - r.Cancelled; rest > 0)
        line += QStringLiteral("残りの %1 件は実行されていません。").arg(GroupedCount(rest));
    return line;
}

} // namespace

QString captionOf(const QAction *item)
{
    QString text = item->text();
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

void TfrmObject::SetCommandList()
{
    // The copies sit in an action list of their own: the application's key
    // filter offers the active window's lists first, so where the main
    // window's item has the same key, this window's copy runs.
    delete findChild<TzkActionList *>(kCommandList, Qt::FindDirectChildrenOnly);
    const QList<QAction *> old = mnuCommand->actions();
    for (QAction *item : old) {
        mnuCommand->removeAction(item);
        delete item;
    }
    QMenu *source = zkMainForm ? zkMainForm->mnuCommandMenu() : nullptr;
    if (!source)
        return;
    auto *list = new TzkActionList(this, kCommandList);
    for (QAction *item : source->actions()) {
        if (item->objectName() == QLatin1String("mnuTB1"))
            break;
        auto *copy = new QAction(item->text(), mnuCommand);
        copy->setData(item->data());
        copy->setShortcut(item->shortcut());
        list->SetOnExecute(copy, [this, copy] { UserCommandClick(copy); });
        mnuCommand->addAction(copy);
    }
}

void TfrmObject::GetCommandValue(const QString &AName, bool &Dialog, bool &SQLWindow, bool &Error, QString &SQL)
{
    TUserCommand command;
    try {
        command = ReadUserCommand(UserCommandFile(AName), kStrictMissingVersion);
    } catch (const Exception &) {
        Abort();
    }
    Dialog = command.Dialog;
    SQLWindow = command.SQLWindow;
    Error = command.Error;
    SQL = command.SQL;
}

void TfrmObject::UserCommandClick(QAction *Sender)
{
    if (!Sender || !Sender->isVisible())
        return;
    const QString name = commandNameOf(Sender);
    bool dialog = false;
    bool sqlWindow = false;
    bool error = false;
    QString sql;
    GetCommandValue(name, dialog, sqlWindow, error, sql);
    if (dialog && ShowAppMessage(name + QStringLiteral(" を実行しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        Abort();

    // One statement on this connection or in a SQL window of its own. The
    // command's text is the user's own SQL: the connection reads what it
    // left of the transaction, and a COMMIT of its own holds until the
    // command ends.
    const TFDUserRun userRun(dmSQLServer->Connection);
    auto run = [this, sqlWindow](const QString &text) -> TCommandRun {
        TCommandRun outcome;
        try {
            if (sqlWindow) {
                TOpenArgs args;
                args.Text = text;
                args.Execute = true;
                CreateRegisteredWindow(QStringLiteral("TfrmSQL"), this, args);
            } else {
                qryExec->SetUserSql(true);
                const auto plain = qScopeGuard([this] { qryExec->SetUserSql(false); });
                ExecuteSQL(text);
            }
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            const QString message = messageOf(e);
            outcome.Error = message.isEmpty() ? QStringLiteral("?") : message;
            outcome.Cancelled = IsStatementCancelled(e);
            const auto *db = dynamic_cast<const EDBError *>(&e);
            outcome.LinkGone = db && (db->Kind() == TDBErrorKind::LinkLost || db->Kind() == TDBErrorKind::NotConnected);
        }
        return outcome;
    };

    if (!sql.contains(QLatin1Char('&'))) {
        TSQLWaitCursor wait;
        const QString failed = run(sql).Error;
        if (!failed.isEmpty() && !error)
            ShowAppMessage(failed + kBlankLine + sql, MB_ICONERROR);
        else if (!failed.isEmpty() || !sqlWindow)
            ShowAppMessage(kDone, MB_ICONINFORMATION);
        return;
    }

    if (lstObject->SelCount() == 0)
        return;
    TListLoopGuard guard(this);
    TCommandReach reach;
    reach.Total = lstObject->SelCount();
    // The next selected item after the one just done, never the first still
    // selected: with errors ignored a failed item stays selected.
    for (int item = lstObject->SelectedIndex(); item >= 0; item = nextSelected(lstObject, item)) {
        if (IsEscapePressed()) {
            reach.Escaped = true;
            break;
        }
        lstObject->MakeVisible(item);
        if (zkMainForm)
            zkMainForm->SetLoopMessage(reach.Ran + reach.Failed + 1, reach.Total);
        const TzkListItem listed = lstObject->Item(item);
        const QString text = SubstituteUserCommand(sql, listed.Caption, listed.SubItems);
        const TCommandRun outcome = run(text);
        if (outcome.Cancelled) {
            // ESC in the statement's wait: a stop, not the object's error.
            reach.Escaped = true;
            reach.Cancelled = 1;
            break;
        }
        if (!outcome.Error.isEmpty()) {
            ++reach.Failed;
            // Without the link nothing more runs, errors ignored or not.
            if (error && !outcome.LinkGone)
                continue;
            QString told = outcome.Error + kBlankLine + text;
            if (reach.Total > 1)
                told += kBlankLine + ReachLine(reach);
            ShowAppMessage(told, MB_ICONERROR);
            return;
        }
        ++reach.Ran;
        if (item < lstObject->ItemCount())
            lstObject->SetSelected(item, false);
    }
    // The text and icon stay, after ESC and with errors ignored too; how far
    // the run got follows.
    if (!sqlWindow)
        ShowAppMessage(reach.Whole() ? kDone : kDone + kBlankLine + ReachLine(reach), MB_ICONINFORMATION);
    else if (reach.Escaped)
        ShowAppMessage(ReachLine(reach), MB_ICONWARNING);
}
