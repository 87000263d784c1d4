// User commands on the connection window: the copy of the main window's
// user-command menu and the runner.

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_p.h"
#include "connection/zkusercmd.h"
#include "core/zkactions.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/dsqlserver.h"
#include "core/zkwindows.h"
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

    // One statement on this connection or in a SQL window of its own; the
    // error's message, empty when it ran. The command's text is the user's
    // own SQL: the connection reads what it left of the transaction, and a
    // COMMIT of its own holds until the command ends.
    const TFDUserRun userRun(dmSQLServer->Connection);
    auto run = [this, sqlWindow](const QString &text) -> QString {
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
            return message.isEmpty() ? QStringLiteral("?") : message;
        }
        return QString();
    };

    if (!sql.contains(QLatin1Char('&'))) {
        TSQLWaitCursor wait;
        const QString failed = run(sql);
        if (!failed.isEmpty() && !error)
            ShowAppMessage(failed + kBlankLine + sql, MB_ICONERROR);
        else if (!failed.isEmpty() || !sqlWindow)
            ShowAppMessage(kDone, MB_ICONINFORMATION);
        return;
    }

    if (lstObject->SelCount() == 0)
        return;
    TListLoopGuard guard(this);
    const int total = lstObject->SelCount();
    int counter = 0;
    // The next selected item after the one just done, never the first still
    // selected: with errors ignored a failed item stays selected.
    for (int item = lstObject->SelectedIndex(); item >= 0 && !IsEscapePressed(); item = nextSelected(lstObject, item)) {
        lstObject->MakeVisible(item);
        if (zkMainForm)
            zkMainForm->SetLoopMessage(++counter, total);
        const TzkListItem listed = lstObject->Item(item);
        const QString text = SubstituteUserCommand(sql, listed.Caption, listed.SubItems);
        const QString failed = run(text);
        if (!failed.isEmpty()) {
            if (error)
                continue;
            ShowAppMessage(failed + kBlankLine + text, MB_ICONERROR);
            return;
        }
        if (item < lstObject->ItemCount())
            lstObject->SetSelected(item, false);
    }
    if (!sqlWindow)
        ShowAppMessage(kDone, MB_ICONINFORMATION);
}
