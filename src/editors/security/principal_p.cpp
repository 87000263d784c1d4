/*
 * Compiles, runs and reports changes to users, roles, schemas and logins for the editor windows. A
 * page's script becomes a TPrincipalChange, whose transaction flags decide how the editor runs it
 * and what is told if a statement is refused. PrincipalSourceCompile handles the riskiest case, a
 * drop and re-creation from source text: it reads what the drop would take, assembles one script,
 * asks the user, and sets aside the calls that must wait for the commit. RunAfterCommit sends
 * those later and reports failures without undoing the committed change. The rest are helpers for
 * combos, tabs, captions and the permission grid.
 */
#include "editors/security/principal_p.h"

#include "editors/dropkeep.h"

#include "connection/fobject.h"
#include "connection/fsqlwait.h"
#include "core/dsqlserver.h"
#include "core/zksub_dialogs.h"
#include "core/zkstdctl.h"
#include "core/zksub_text.h"
#include "editors/fobjecteditor.h"
#include "editors/fobjecteditor_ddl.h"
#include "editors/security/flogin_script.h"
#include "connection/fobject_sql.h"
#include "connection/fobject_delete.h"
#include "platform/db/dberror.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbsql.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTabWidget>

// An item may hold several lines: "a\r\nb" becomes two entries. The batch splitting downstream
// works on a list of lines, so a go inside a longer item has to stand in an entry of its own.
QStringList ScriptByLine(const QStringList &items)
{
    QStringList lines;
    for (const QString &item : items)
        lines << item.split(QStringLiteral("\r\n"));
    return lines;
}

// Create and Alter are called untested and must be set for the define page. Grant may be left
// empty, and the resource page then compiles to an empty script.
QStringList PrincipalCompileScript(TPrincipalPage page, bool create, const QString &source, const TPrincipalBuilders &b)
{
    QStringList S;
    switch (page) {
    case ppDefine:
        if (create)
            b.Create(S);
        else
            b.Alter(S);
        break;
    case ppSource: S << TextToList(source); break;
    case ppResource:
        if (b.Grant)
            b.Grant(S);
        break;
    }
    return ScriptByLine(S);
}

// Counts an item as missing if the user changed it and the server holds another value. A key
// absent from held reads as an empty value: an intended "G" is then reported, while an intended
// revocation, whose value is empty, counts as applied.
QStringList NotApplied(const QList<TChangeItem> &intended, const QList<TChangeItem> &held)
{
    QHash<QString, QString> now;
    for (const TChangeItem &item : held)
        now.insert(item.Key, item.Value);
    QStringList texts;
    for (const TChangeItem &item : intended)
        if (item.Value != item.Saved && now.value(item.Key) != item.Value)
            texts << item.Text;
    return texts;
}

// Builds items for unchanged permissions too, because the same list serves two ends: as the
// intended changes, where NotApplied filters by Saved, and as the server's state after a reload.
QList<TChangeItem> PermissionChangeItems(const QList<RecGrants> &grants, const QList<TSecurableClass> &classes)
{
    QList<TChangeItem> items;
    // "R" and an empty state both mean that no permission is held. Mapping them to one value keeps
    // a revoked entry from looking different from one that was never granted.
    const auto value = [](const QString &state) { return state == QLatin1String("R") ? QString() : state; };
    for (const RecGrants &rec : grants) {
        if (rec.RsType < 0 || rec.RsType >= classes.size())
            continue;
        const TSecurableClass &cls = classes.at(rec.RsType);
        // The three lists are walked in parallel by index, so the shortest one sets the limit.
        const int n = int(std::min({cls.Permissions.size(), rec.OldAut.size(), rec.NewAut.size()}));
        for (int j = 0; j < n; ++j) {
            const QString on = cls.OnForm.isEmpty() ? QString() : cls.OnForm + rec.Grantee;
            const QString state = value(rec.NewAut.at(j));
            const QString text = state == QLatin1String("G")   ? QStringLiteral("許可")
                                 : state == QLatin1String("W") ? QStringLiteral("許可（許可の有無）")
                                 : state == QLatin1String("D") ? QStringLiteral("拒否")
                                                               : QStringLiteral("取り消し");
            // The key joins class code, securable and permission, so it stays the same across a
            // reload and lets NotApplied pair the two lists. The state is not part of it.
            items << TChangeItem{QStringLiteral("p:") + cls.ClassCode + QLatin1Char(':') + rec.Grantee
                                     + QLatin1Char(':') + cls.Permissions.at(j),
                                 QStringLiteral("権限 ") + cls.Permissions.at(j) + on + QStringLiteral(" の") + text,
                                 state, value(rec.OldAut.at(j))};
        }
    }
    return items;
}

// The flags are computed from the split lines, not from the script as passed in, so they describe
// the very text that will run.
TPrincipalChange PrincipalChange(const QStringList &script, bool source, const QList<TChangeItem> &items)
{
    TPrincipalChange change;
    change.Script = ScriptByLine(script);
    change.InTransaction = RunsInTransaction(change.Script);
    change.Wrapped = RunsAsOneChange(change.Script);
    change.Source = source;
    change.Items = items;
    return change;
}

// Marks the change as built when its script is handed out. RefusedOutsideTransaction relies on
// that mark, so a caller that reads Script directly would switch that check off.
QStringList PrincipalChangeScript(TPrincipalChange &change)
{
    change.Built = true;
    return change.Script;
}

TfrmObjectEditor::TCompileRoad PrincipalCompileRoad(const TPrincipalChange &change, bool commitAlways)
{
    TfrmObjectEditor::TCompileRoad road;
    // The road wraps and runs it as one transaction: the first refused
    // statement rolls all of it back and nothing after it is sent.
    road.OneTransaction = change.Wrapped;
    // A wrapped change already gets its transaction from the road, and without commitAlways the
    // defaults stand. Only a script that is not wrapped, with commitAlways set, asks for the
    // commit around it and for waiting until the run ends.
    if (change.Wrapped || !commitAlways)
        return road;
    road.CommitAround = true;
    road.WaitForRunEnd = true;
    return road;
}

// True when part of a change may have stayed on the server: the script was handed out, could not
// run in a transaction, and at least one batch failed. Inside a transaction a refusal rolls
// everything back, so there is nothing to sort out.
bool RefusedOutsideTransaction(const TPrincipalChange &change)
{
    const TEditorServices &services = EditorServices();
    return change.Built && !change.InTransaction && services.FailedBatches && services.FailedBatches() > 0;
}

// Tells the user where a partly refused run left things. There are three outcomes: the object is
// missing and the typed input stays, a source text was applied in part, or single changes from the
// pages were not applied and are listed.
void AfterRefusedRun(TfrmObjectEditor *editor, const TPrincipalChange &change, bool exists, const QString &what,
                     const std::function<void()> &reload, const std::function<QList<TChangeItem>()> &items)
{
    const auto tell = [](const QString &text) { EditorServices().Message(text, MB_OK | MB_ICONWARNING); };
    if (!exists) {
        // Nothing of it stayed: the window keeps what the user typed.
        tell(editor->IsNew() ? what + QStringLiteral("は作成されませんでした。\r\n入力した内容はそのまま残っています。")
                             : what
                                   + QStringLiteral("は削除されたままです。ソースの文の一部が実行されませんでした。\r\n"
                                                    "ソースの内容はそのまま残っています。"));
        return;
    }
    // Must come before items() is called below, since that has to deliver the state just loaded
    // from the server. The intended changes are not affected, as they were stored in the change
    // beforehand.
    reload();
    const QString head = QStringLiteral("このサーバーでは変更を一つのトランザクションにまとめられないため、"
                                        "拒否されなかった文はそのまま適用されています。\r\n"
                                        "サーバーの現在の状態を読み込み直しました。");
    if (change.Source) {
        tell(head + QStringLiteral("\r\nソースの文の一部が実行されませんでした。"));
        return;
    }
    const QStringList missing = NotApplied(change.Items, items());
    if (missing.isEmpty())
        tell(head + QStringLiteral("\r\n画面の変更はすべて適用されています。"));
    else
        tell(head + QStringLiteral("\r\n\r\n適用されなかった変更:\r\n  ") + missing.join(QStringLiteral("\r\n  ")));
}

// Looks the name up on the server afresh. A query that yields no result set counts as not found.
bool PrincipalExists(TfrmObject *owner, TKeptKind kind, const QString &database, const QString &name)
{
    const bool v9 = owner->DBVer >= 9;
    QString sql;
    // Tested ahead of the general login case, because on Azure the lookup goes to sys.sql_logins
    // instead of sys.server_principals.
    if (kind == kkLogin && owner->IsAzure)
        sql = QStringLiteral("select count(*) from sys.sql_logins where name = :NAME");
    else if (kind == kkLogin)
        sql = v9 ? QStringLiteral("select count(*) from sys.server_principals where name = :NAME")
                 : QStringLiteral("select count(*) from master.dbo.syslogins where name = :NAME");
    else if (kind == kkSchema)
        sql = owner->Use(database) + QStringLiteral("select count(*) from sys.schemas where name = :NAME");
    else
        sql = owner->Use(database)
              + (v9 ? QStringLiteral("select count(*) from sys.database_principals where name = :NAME")
                    : QStringLiteral("select count(*) from sysusers where name = :NAME"));
    TSQLWaitCursor wait;
    TFDQuery *q = owner->OpenSQL(sql, {name});
    const bool found = q && !q->Eof() && q->Fields(0)->AsInteger() > 0;
    if (q)
        q->Close();
    return found;
}

QStringList PrincipalScript(bool drop, const TPrincipalBuilders &b)
{
    QStringList lines;
    if (drop)
        b.Drop(lines);
    else
        b.Create(lines);
    return lines;
}

// A script without batches counts as able to run in a transaction. One batch that cannot is enough
// to make the answer false for the whole script.
bool RunsInTransaction(const QStringList &script)
{
    // Batch by batch from its tokens, as the run splits and the server
    // reads it: a comment or a text that names such a procedure calls none.
    for (const QString &batch : SplitScriptBatches(script))
        if (BatchTransaction(batch) != btInTransaction)
            return false;
    return true;
}

// Batches that hold only a use line are not counted. "use db", go, "ALTER USER ..." has one
// statement and needs no wrapping; with a second ALTER batch the count is 2 and the script is
// wrapped, provided that each batch can run in a transaction.
bool RunsAsOneChange(const QStringList &script)
{
    int statements = 0;
    for (const QString &batch : SplitScriptBatches(script)) {
        QString use, rest;
        if (!SplitLeadingUse(batch, &use, &rest) || !rest.trimmed().isEmpty())
            ++statements;
    }
    return statements > 1 && RunsInTransaction(script);
}

// Sorts the source's batches three ways: those that run in the transaction, those made up only of
// calls that refuse one, and mixtures of both. The order within each group is that of the text.
TSourceCalls SplitSourceCalls(const QString &text, const QString &database)
{
    TSourceCalls split;
    // The database a batch runs in: the text's last use line before it.
    QString use = UseText(database);
    // Takes each batch by value so that its trailing line ends can be cut off; otherwise they
    // would turn into blank lines ahead of the go added below.
    for (QString batch : SplitScriptBatches(TextToList(text))) {
        while (batch.endsWith(QLatin1Char('\n')) || batch.endsWith(QLatin1Char('\r')))
            batch.chop(1);
        QString head, rest;
        const bool used = SplitLeadingUse(batch, &head, &rest);
        switch (BatchTransaction(batch)) {
        case btInTransaction: split.Script << TextToList(batch) << QStringLiteral("go"); break;
        // A call that waits is torn from its surroundings, so it gets the use line in force at its
        // place in the text, unless it brings its own. The text for the user leaves the use line
        // out and is folded onto one line.
        case btCallsOnly:
            split.Calls << TAfterCommitCall{used ? batch : use + batch, (used ? rest : batch).simplified()};
            break;
        case btMixed: split.Mixed << batch.simplified(); break;
        }
        // Done after the batch is sorted, because the new database holds for the batches that
        // follow; this batch already contains the line itself.
        if (used)
            use = head.trimmed() + QStringLiteral("\r\n");
    }
    return split;
}

QString SourceCallsNotice(const QList<TAfterCommitCall> &calls)
{
    if (calls.isEmpty())
        return QString();
    QStringList texts;
    for (const TAfterCommitCall &call : calls)
        texts << call.Text;
    return QStringLiteral("\r\nソースの次の文はトランザクションの中で実行できないため、"
                          "変更をコミットした後で実行します:\r\n  ")
           + texts.join(QStringLiteral("\r\n  "));
}

// Finds the name that the text really creates, which may differ from the one in the window. It
// reads tokens, so a CREATE inside a comment or a string does not count, and it returns at the
// first creation found. An empty result means that none was recognised.
QString SourceCreatedName(const QString &text, const QString &kindWord)
{
    const QByteArray kind = kindWord.toLatin1();
    for (const QString &batch : SplitScriptBatches(TextToList(text))) {
        TSqlTokenReader r(batch);
        while (!r.AtEnd()) {
            QString name;
            // The readers are copied to look ahead without consuming anything. The reader r itself
            // moves on only at the foot of the loop, one token at a time.
            TSqlTokenReader look = r;
            if (look.Word("CREATE") && look.Word(kind.constData())) {
                // "CREATE SCHEMA AUTHORIZATION owner" names no schema.
                TSqlTokenReader after = look;
                // The copy in after still stands before the name. If it reads AUTHORIZATION and
                // more follows, the word is the clause; if the batch ends there, as in "CREATE
                // SCHEMA AUTHORIZATION", the word is the schema's own name.
                if (look.Name(&name) && !(kind == "SCHEMA" && after.Word("AUTHORIZATION") && !after.AtEnd()))
                    return name;
                return QString();
            }
            look = r;
            if ((look.Word("EXEC") || look.Word("EXECUTE")) && (kind == "USER" || kind == "ROLE")) {
                // Procedure arguments may be written as a quoted string or as a bare name, so both
                // are accepted.
                const auto argument = [&look](QString *out) {
                    if (const TSqlToken *s = look.Take(TSqlToken::ttString)) {
                        *out = s->Value;
                        return true;
                    }
                    return look.Name(out);
                };
                if (kind == "ROLE" && look.Word("sp_addrole") && argument(&name))
                    return name;
                // The first argument is the login and the optional second one the user's name in
                // the database. With a single argument the user takes the login's name.
                if (kind == "USER" && look.Word("sp_grantdbaccess") && argument(&name)) {
                    QString user;
                    if (look.Char(',') && argument(&user))
                        return user;
                    return name;
                }
            }
            // On to the next token: a statement may follow another in a batch.
            TSqlTokenReader skip = r;
            // If no reader takes the token, r could not advance and the loop would not end, so the
            // rest of the batch is given up.
            if (!skip.Name(&name) && !skip.Take(TSqlToken::ttString) && !skip.Take(TSqlToken::ttNumber)
                && !skip.Take(TSqlToken::ttHex) && !skip.Take(TSqlToken::ttOther))
                break;
            r = skip;
        }
    }
    return QString();
}

// Stops the compile before a statement is sent. The message comes first because EAbort carries no
// text for the user.
void RefuseMixedBatches(const QStringList &mixed)
{
    if (mixed.isEmpty())
        return;
    EditorServices().Message(
        QStringLiteral("ソースの次のバッチでは、トランザクションの中で実行できないプロシージャの呼び出しが"
                       "ほかの文と一緒になっています:\r\n  ")
            + mixed.join(QStringLiteral("\r\n  "))
            + QStringLiteral("\r\n変更は一つのトランザクションで実行するため、呼び出しはコミットの後で実行します。"
                             "呼び出しだけのバッチに分けてください（go の行で区切ります）。\r\n何も実行していません。"),
        MB_OK | MB_ICONWARNING);
    throw EAbort();
}

// Order of work: find the new name, read what the drop takes, assemble release, drop, text and
// give-back, then ask. Nothing is changed on the server here; declining the question raises
// EAbort. A kind other than user or role is treated as a schema throughout, so logins do not
// belong here.
TPrincipalChange PrincipalSourceCompile(TfrmObjectEditor *editor, TKeptKind kind, const QString &database,
                                        const QString &name, const QStringList &drop, const QString &text)
{
    TfrmObject *owner = editor->Connection();
    const int ver = owner->DBVer;
    const QString what = kind == kkUser   ? QStringLiteral("ユーザー")
                         : kind == kkRole ? QStringLiteral("ロール")
                                          : QStringLiteral("スキーマ");
    const QString created = SourceCreatedName(text, kind == kkUser   ? QStringLiteral("USER")
                                                    : kind == kkRole ? QStringLiteral("ROLE")
                                                                     : QStringLiteral("SCHEMA"));
    // If the text creates nothing recognisable, the old name is assumed, and the give-back is
    // addressed to it.
    const QString newName = created.isEmpty() ? name : created;
    // Raises if a part cannot be read, so the question is not put on the strength of half the
    // permissions.
    const TKept kept = ReadKept(owner, kind, database, name);
    const QStringList members = kind == kkRole ? RoleMembers(kept, name) : QStringList();
    if (!members.isEmpty() && ver < 11) {
        // sp_droprolemember refuses a transaction: the members could not
        // leave the role inside the change, and the role would be dropped
        // and re-created in pieces.
        EditorServices().Message(
            QStringLiteral("ロール「") + name + QStringLiteral("」にはメンバーがいます（")
                + members.join(QStringLiteral("、"))
                + QStringLiteral(
                    "）。\r\nこのバージョンのサーバーでは、メンバーをロールから外す処理を"
                    "トランザクションの中で実行できないため、ソースからロールを作成し直すことはできません。"
                    "\r\n何も実行していません。"),
            MB_OK | MB_ICONWARNING);
        throw EAbort();
    }
    const TGiveBack back = GiveBack(kept, kind, database, name, newName, ver);
    QStringList script = ReleaseScript(kept, kind, database, name, ver);
    script << drop;
    // Where the drop and the give-back run in one transaction, so does the
    // text: its calls that refuse one run after the commit, and a batch
    // that mixes such a call with other statements cannot be split.
    QList<TAfterCommitCall> textCalls;
    // The test leaves the text out on purpose, working on a copy of script. Were the text
    // included, one refusing call in it would push the whole change out of the transaction,
    // although that call can be postponed.
    if (RunsInTransaction(ScriptByLine(QStringList(script) << back.Script))) {
        const TSourceCalls split = SplitSourceCalls(text, database);
        RefuseMixedBatches(split.Mixed);
        script << split.Script;
        textCalls = split.Calls;
    } else {
        // Release, drop or give-back cannot run in a transaction anyway, so postponing the text's
        // calls would gain nothing and the text goes in whole, in its own order.
        script << TextToList(text);
    }
    // The give-back comes last, so its existence checks can see what the text itself has already
    // restored.
    script << back.Script;
    script = ScriptByLine(script);

    const bool renamed = newName != name;
    QString question =
        QStringLiteral("ソースから作成すると、") + what + QStringLiteral("「") + name
        + (renamed ? QStringLiteral("」を削除してから「") + newName + QStringLiteral("」として作成し直します。\r\n")
                   : QStringLiteral("」を削除してから作成し直します。\r\n"));
    const QString to = renamed ? QStringLiteral("「") + newName + QStringLiteral("」に") : QString();
    if (ver < 9)
        question += QStringLiteral("権限とロールのメンバーシップは失われます。");
    else if (kind == kkSchema)
        question += QStringLiteral("スキーマに対する権限は") + to
                    + QStringLiteral("付け直しますが、拡張プロパティは失われます。");
    else
        question += what + QStringLiteral("の権限、") + what + QStringLiteral("に対する権限、")
                    + (kind == kkRole ? QStringLiteral("ロールのメンバーシップとメンバー")
                                      : QStringLiteral("ロールのメンバーシップ"))
                    + QStringLiteral("と所有するスキーマは") + to
                    + QStringLiteral("付け直しますが、拡張プロパティは失われます。");
    if (!members.isEmpty())
        question += QStringLiteral("\r\nロールのメンバー（") + members.join(QStringLiteral("、"))
                    + QStringLiteral("）は削除の前にロールから外し、作成し直した後に戻します。");
    question += SourceCallsNotice(textCalls);
    question += AfterCommitNotice(back.AfterCommit, QStringLiteral("ロール"));
    if (!kept.Lost.isEmpty())
        question += QStringLiteral("\r\n次の権限は付け直せません:\r\n  ") + kept.Lost.join(QStringLiteral("\r\n  "));
    // Tests the finished script, text included, so the warning fits what will actually run.
    if (!RunsInTransaction(script))
        question += QStringLiteral("\r\nこのサーバーでは一つのトランザクションで実行できないため、途中で失敗すると")
                    + what + QStringLiteral("が削除されたままになることがあります。");
    question += QStringLiteral("\r\nよろしいですか？");
    // The second button, No, is the default, so a stray Enter does not drop the object.
    if (EditorServices().Message(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        throw EAbort();
    TPrincipalChange change = PrincipalChange(script, true, {});
    // The text's own calls run ahead of the memberships. A call in the text may already add one of
    // them, and the give-back's check then skips it.
    change.AfterCommit = textCalls + back.AfterCommit;
    // Set only for a real change of name; FinishPrincipalChange takes an empty NewName as leaving
    // the window's name field alone.
    if (renamed)
        change.NewName = newName;
    return change;
}

QString AfterCommitNotice(const QList<TAfterCommitCall> &calls, const QString &roles)
{
    if (calls.isEmpty())
        return QString();
    QStringList texts;
    for (const TAfterCommitCall &call : calls)
        texts << call.Text;
    return QStringLiteral("\r\nこのバージョンのサーバーでは") + roles
           + QStringLiteral("のメンバーシップをトランザクションの中で付け直せないため、"
                            "次のメンバーシップは変更をコミットした後で付け直します:\r\n  ")
           + texts.join(QStringLiteral("\r\n  "));
}

// The change is already committed, so a failing call cannot undo it. Each call is tried on its own
// and errors are collected into one message, while a cancellation ends the loop.
void RunAfterCommit(TfrmObject *owner, const QList<TAfterCommitCall> &calls)
{
    if (calls.isEmpty())
        return;
    QStringList done, failed, stopped, untried;
    {
        // The inner block ends the wait cursor and the commit guard before the message box is
        // shown.
        TSQLWaitCursor wait;
        const TCommitFirst first(SessionConnection(owner));
        for (qsizetype i = 0; i < calls.size(); ++i) {
            bool stop = false;
            try {
                owner->ExecuteSQL(calls.at(i).Sql);
                done << calls.at(i).Text;
            } catch (const EAbort &) {
                stop = true;
            } catch (const std::exception &e) {
                // ESC cancels the statement on the server: a stop, not a failure.
                const auto *db = dynamic_cast<const EDBError *>(&e);
                // Only a database error of the cancelled kind counts as a stop. Other exceptions
                // are noted with their text, and the loop goes on to the next call.
                stop = db && db->Kind() == TDBErrorKind::Cancelled;
                if (!stop)
                    failed << calls.at(i).Text + QStringLiteral("（") + QString::fromUtf8(e.what()).trimmed()
                                  + QStringLiteral("）");
            }
            if (stop) {
                // The cancelled statement is undone; nothing after it is sent.
                stopped << calls.at(i).Text;
                for (qsizetype j = i + 1; j < calls.size(); ++j)
                    untried << calls.at(j).Text;
                break;
            }
        }
    }
    // Success stays silent. Otherwise the message lists the finished, failed, stopped and untried
    // calls, and empty groups are left out.
    if (failed.isEmpty() && stopped.isEmpty())
        return;
    QString text =
        stopped.isEmpty()
            ? QStringLiteral("変更はコミットされましたが、コミットの後で実行する処理の一部がエラーになりました。")
            : QStringLiteral("変更はコミットされましたが、コミットの後で実行する処理を中止しました。");
    const auto section = [&text](const QString &heading, const QStringList &items) {
        if (!items.isEmpty())
            text +=
                QStringLiteral("\r\n\r\n") + heading + QStringLiteral(":\r\n  ") + items.join(QStringLiteral("\r\n  "));
    };
    section(QStringLiteral("実行した処理"), done);
    section(QStringLiteral("エラーになった処理"), failed);
    section(QStringLiteral("中止した処理"), stopped);
    section(QStringLiteral("実行していない処理"), untried);
    EditorServices().Message(text, MB_OK | MB_ICONWARNING);
}

// Returns the new name, or an empty string if the principal kept its old one. The calls run first,
// so the field still shows the old name while an error message is up.
QString FinishPrincipalChange(TfrmObject *owner, const TPrincipalChange &change, TzkStrEdit *nameField, bool &loading)
{
    RunAfterCommit(owner, change.AfterCommit);
    if (change.NewName.isEmpty())
        return QString();
    // The flag is raised around setText so that handlers that check it can tell this from typing
    // by the user.
    loading = true;
    nameField->setText(change.NewName);
    loading = false;
    return change.NewName;
}

namespace {

// More statements than fit a question are told as a count per securable.
constexpr qsizetype kOwnerChangeListed = 20;

// Up to 20 permissions appear as full statements. From 21 on there is one line per securable with
// its count, in the order in which the securables first appear.
QStringList ownerChangeLines(const QList<TKeptPermission> &permissions)
{
    QStringList lines;
    if (permissions.size() <= kOwnerChangeListed) {
        for (const TKeptPermission &p : permissions)
            lines << PermissionStatement(p);
        return lines;
    }
    QStringList securables;
    QHash<QString, int> counts;
    for (TKeptPermission p : permissions) {
        p.Column.clear(); // a column's permissions count with their object's
        QString on;
        KeptPermissionOn(p, &on);
        // " ON " has 4 characters, so " ON SCHEMA::S1" becomes "SCHEMA::S1". The same text serves
        // as the key for counting.
        const QString securable = on.mid(4); // without " ON "
        if (!counts.contains(securable))
            securables << securable;
        ++counts[securable];
    }
    for (const QString &securable : std::as_const(securables))
        lines << securable + QStringLiteral(" の権限 ") + QString::number(counts.value(securable))
                     + QStringLiteral(" 件");
    return lines;
}

// One question covers all the schemas, so the user accepts or declines the whole change; declining
// raises EAbort.
void askOwnerChange(const QList<TOwnerChange> &changes)
{
    QString text;
    for (const TOwnerChange &change : changes) {
        QList<TKeptPermission> backs, losts;
        // The new owner's own permissions go to the losses, the same split that SchemaGrantsBack
        // makes when it builds the statements. The question and the script agree only while both
        // use this comparison.
        for (const TKeptPermission &p : change.Grants)
            (p.Grantee == change.NewOwner ? losts : backs) << p;
        const QStringList back = ownerChangeLines(backs);
        const QStringList lost = ownerChangeLines(losts);
        if (!back.isEmpty())
            text += QStringLiteral("\r\nスキーマ ") + change.Schema + QStringLiteral(" の所有者を ") + change.NewOwner
                    + QStringLiteral(" に変更した後、次の権限を付け直します:\r\n  ")
                    + back.join(QStringLiteral("\r\n  "));
        if (!lost.isEmpty())
            text += QStringLiteral("\r\nスキーマ ") + change.Schema + QStringLiteral(" の次の権限は新しい所有者 ")
                    + change.NewOwner + QStringLiteral(" のもので、所有者には付けられないため失われます:\r\n  ")
                    + lost.join(QStringLiteral("\r\n  "));
    }
    // No permission is affected, so there is nothing to ask and the change goes ahead.
    if (text.isEmpty())
        return;
    if (EditorServices().Message(
            QStringLiteral("スキーマの所有者を変更すると、スキーマに対する権限はすべて削除されます。") + text
                + QStringLiteral("\r\nよろしいですか？"),
            MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        throw EAbort();
}

} // namespace

// Fills Grants in each change for the caller to use after the question. An unreadable schema or a
// refusal raises, so a normal return means that every schema was read and the user agreed or had
// nothing to decide.
void ReadOwnerChangeGrants(TfrmObject *owner, const QString &database, QList<TOwnerChange> &changes)
{
    // Every schema's permissions are read before the question; one that
    // cannot be read stops the change, named with the others.
    TDropKeep keep;
    for (TOwnerChange &change : changes)
        change.Grants = ReadKept(owner, kkSchema, database, change.Schema, keep).Permissions;
    keep.ThrowIfUnread(QStringLiteral("スキーマの所有者の変更"));
    askOwnerChange(changes);
}

// Compares exactly, upper and lower case included, so typed text that differs only in case does
// not count as listed.
bool ComboLists(const QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return true;
    return false;
}

// Replacing the items would reset the edit text, so it is saved before clear() and put back after,
// even if the new list does not contain it.
void FillComboKeepingText(QComboBox *combo, const QStringList &items, bool &loading)
{
    const QString text = combo->currentText();
    // The former value is restored at the end rather than false, so that a call made during a
    // larger load does not end the loading state early.
    const bool was = loading;
    loading = true;
    combo->setUpdatesEnabled(false);
    combo->clear();
    combo->addItems(items);
    combo->setEditText(text);
    combo->setUpdatesEnabled(true);
    loading = was;
}

namespace {

// Calls a function on each resize of a widget without subclassing it. The watched widget is its
// parent, so the filter is destroyed along with it.
class TResizeFit : public QObject
{
public:
    TResizeFit(QWidget *watched, std::function<void()> fit)
        : QObject(watched)
        , m_fit(std::move(fit))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_fit();
        // False lets the event travel on; returning true would keep the resize from the widget
        // itself.
        return false;
    }

private:
    std::function<void()> m_fit;
};

} // namespace

// The pointer is not kept, because the widget owns the filter. The function must not refer to
// things that die before the widget, and a second call adds a second filter beside the first.
void FitOnResize(QWidget *watched, std::function<void()> fit)
{
    new TResizeFit(watched, std::move(fit));
}

// Before the current page is hidden, the fallback is selected with signals blocked, so handlers of
// the page change do not run for a switch the user did not make. Without a usable fallback, the
// choice of the next tab is left to Qt.
void ShowPage(QTabWidget *pages, QWidget *page, bool visible, QWidget *fallback)
{
    const int index = pages->indexOf(page);
    if (pages->isTabVisible(index) == visible)
        return;
    if (!visible && pages->currentWidget() == page && fallback && fallback != page) {
        const QSignalBlocker quiet(pages);
        pages->setCurrentWidget(fallback);
    }
    pages->setTabVisible(index, visible);
}

// Clears the undo history after the text is assigned, so that undo cannot bring back the text
// shown before, then puts the caret at the start.
void ShowSourceLines(TfraMemo *frame, const QStringList &items)
{
    TzkMemo *memo = frame->txtSQL;
    memo->Lines()->Assign(ScriptByLine(items));
    memo->EditorUndoObj()->Clear();
    memo->SetRow(0);
    memo->SetCol(0);
    frame->ShowData();
}

// For statements that refuse a user transaction. The commit guard is created before the statement
// and lives until it has finished.
void ExecuteOutsideTransaction(TfrmObject *owner, const QString &sql)
{
    TSQLWaitCursor wait;
    const TCommitFirst first(SessionConnection(owner));
    owner->ExecuteSQL(sql);
}

// The caller decides by the flag, as the statement itself is not examined here.
void ExecuteDrop(TfrmObject *owner, const QString &statement, bool outsideTransaction)
{
    if (outsideTransaction) {
        ExecuteOutsideTransaction(owner, statement);
        return;
    }
    TSQLWaitCursor wait;
    owner->ExecuteSQL(statement);
}

// sysusers also lists the database's roles, so the result holds more than users. The order is the
// server's, by its collation.
QStringList DatabaseUserNames(TfrmObject *owner, const QString &database)
{
    TSQLWaitCursor wait;
    QStringList names;
    TFDQuery *q = owner->OpenSQL(owner->Use(database) + QStringLiteral("select name from sysusers order by name"));
    for (q->First(); !q->Eof(); q->Next())
        names << q->Fields(0)->AsString();
    q->Close();
    return names;
}

// A snapshot of the connection and the options at the time of the call; a later change in the
// editor does not reach it.
TUserScriptContext PrincipalScriptContext(const TfrmObjectEditor *editor, const QString &database)
{
    TUserScriptContext c;
    c.DBVer = editor->Connection()->DBVer;
    c.IsAzure = editor->Connection()->IsAzure;
    c.ScriptMode = editor->ScriptMode();
    c.DatabaseOption = editor->Options().Database;
    c.LogonDatabase = editor->Connection()->g_DataBase;
    c.Database = database;
    return c;
}

// Except for the page test and the message, the grid reaches the editor through captured pointers,
// so the editor has to outlive the host. Values are fetched at each call, so a name edited in the
// meantime is picked up.
TzkPermissionGrid::THost PrincipalGridHost(TfrmObjectEditor *editor, std::function<QString()> principal,
                                           std::function<QString()> database, std::function<bool()> pageVisible)
{
    TzkPermissionGrid::THost host;
    host.PrincipalName = principal;
    host.DatabaseName = database;
    host.Login = [editor] { return editor->Connection()->g_UserID; };
    host.ScriptMode = [editor] { return editor->ScriptMode(); };
    host.PageVisible = std::move(pageVisible);
    host.SetModified = [editor] { editor->SetModified(true); };
    host.Reload = [editor] { editor->Reload(); };
    // Captures copies of the two callbacks, which therefore must not be moved into the host above;
    // pageVisible is not needed again and can be.
    host.ScriptContext = [editor, principal, database] {
        TGrantScriptContext c;
        c.ScriptMode = editor->ScriptMode();
        c.DatabaseOption = editor->Options().Database;
        c.IsAzure = editor->Connection()->IsAzure;
        c.LogonDatabase = editor->Connection()->g_DataBase;
        c.Database = database();
        c.Principal = principal();
        return c;
    };
    host.NotFound = [](const QString &text) { EditorServices().Message(text, MB_OK | MB_ICONERROR); };
    return host;
}

// Type word T, database D and name N on server S, connected to master, give "T - D.N @ S.master".
// An empty database drops "D.", as for a principal at server level. Without a server module the
// two parts after the @ stay empty.
QString PrincipalCaption(const QString &typeWord, const QString &database, const QString &name, TfrmObject *owner)
{
    const TdmSQLServer *dm = owner->dmSQLServer;
    return typeWord + QStringLiteral(" - ") + (database.isEmpty() ? QString() : database + QLatin1Char('.')) + name
           + QStringLiteral(" @ ") + (dm ? dm->Server() : QString()) + QLatin1Char('.')
           + (dm ? dm->DataBase() : QString());
}
