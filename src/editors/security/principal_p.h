#pragma once

// Small pieces the role and schema editors share.

#include "editors/fobjecteditor.h"
#include "editors/security/fuser_script.h"
#include "editors/security/principal_keep_p.h"
#include "editors/security/rresource.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QTabWidget;
class QWidget;
class TfrmObject;
class TfraMemo;
class TzkStrEdit;

// A script's items may hold several lines ("use [db]" CR LF "go"); the
// execution splits batches at lines that read "go", so hand it over by line.
QStringList ScriptByLine(const QStringList &items);

// The builders of a principal editor; each appends to its list. Grant may
// be empty (an editor without permissions).
struct TPrincipalBuilders
{
    std::function<void(QStringList &)> Create;
    std::function<void(QStringList &)> Alter;
    std::function<void(QStringList &)> Drop;
    std::function<void(QStringList &)> Grant;
};

enum TPrincipalPage {
    ppDefine,
    ppSource,
    ppResource,
};

// The compile script of the active page, by line: the CREATE script
// (`create`) or the ALTER script on the definition page, the edited source
// text on the source page (of an object that is not dropped first: see
// PrincipalSourceCompile), the permission changes on the resource page.
QStringList PrincipalCompileScript(TPrincipalPage page, bool create, const QString &source,
                                   const TPrincipalBuilders &b);

// One thing a compile changes, as the window shows it: Value as edited,
// Saved as loaded; an empty value is the absence of the thing (no member,
// no permission), as a reload that does not list it shows.
struct TChangeItem
{
    QString Key;
    QString Text; // says what the change does, for the list of what was not applied
    QString Value;
    QString Saved;
};

// The changes of `intended` (Value differs from Saved) that `held`, the
// items after a reload, does not show: their texts.
QStringList NotApplied(const QList<TChangeItem> &intended, const QList<TChangeItem> &held);

// The permission grid's changes as items.
QList<TChangeItem> PermissionChangeItems(const QList<RecGrants> &grants, const QList<TSecurableClass> &classes);

// One compile of a principal editor, built once its fields passed their
// checks: the road it takes depends on its statements.
struct TPrincipalChange
{
    QStringList Script;        // by line, as built
    bool InTransaction = true; // every statement can run inside one
    bool Wrapped = false;      // runs inside one: more than one statement
    bool Source = false;       // the source page's text
    bool Built = false;        // handed to the compile road
    QList<TChangeItem> Items;  // the window's items before the run
    QString NewName;           // the name a source text gives the object; empty: its own
    // Calls that refuse a transaction, run once the change is committed.
    QList<TAfterCommitCall> AfterCommit;
};
// Builds a change; `items` may be empty (the source page).
TPrincipalChange PrincipalChange(const QStringList &script, bool source, const QList<TChangeItem> &items);
// The script the road runs; marks the change built.
QStringList PrincipalChangeScript(TPrincipalChange &change);

// The compile road of the principal editors: a change of several
// statements that can all run in a transaction is one (the road's
// OneTransaction); otherwise an open transaction is committed first and a
// run with a refused statement ends with the window as the user left it.
// Without `commitAlways` a change of one statement runs in the session's
// transaction, as it stands.
TfrmObjectEditor::TCompileRoad PrincipalCompileRoad(const TPrincipalChange &change, bool commitAlways);

// Whether the compile that just ended with EAbort ran `change` outside a
// transaction and the server refused a statement of it.
bool RefusedOutsideTransaction(const TPrincipalChange &change);
// After such a run: what the server now holds is read (`reload`, which
// makes a new object an existing one, when the object is there) and the user
// is told what was not applied (`items`: the window's items after the
// reload). A new object that is not there keeps the window as it is.
// `what` names the object ("ロール「r1」").
void AfterRefusedRun(TfrmObjectEditor *editor, const TPrincipalChange &change, bool exists, const QString &what,
                     const std::function<void()> &reload, const std::function<QList<TChangeItem>()> &items);
// The script of a hidden window: the DROP script or the CREATE script.
QStringList PrincipalScript(bool drop, const TPrincipalBuilders &b);

// Whether a principal or schema of that name is there now (from version 9
// the catalogue views, before the old tables).
bool PrincipalExists(TfrmObject *owner, TKeptKind kind, const QString &database, const QString &name);

// Whether every statement of a script (by line) can run inside a user
// transaction: no batch calls one of the security procedures that refuse
// one (sp_addrolemember, sp_addlogin, sp_grantdbaccess, ...), as
// BatchTransaction reads it.
bool RunsInTransaction(const QStringList &script);
// Whether a compile script (by line) is run as one transaction: it holds
// more than one statement and all of them can run inside one.
bool RunsAsOneChange(const QStringList &script);

// A source text split for a change that runs in one transaction: the
// batches that call a procedure refusing a user transaction (and nothing
// else) are taken out to run after the commit, each with the use line of
// the database it ran in (`database` until the text's own use lines).
struct TSourceCalls
{
    QStringList Script; // the other batches, by line, each followed by "go"
    QList<TAfterCommitCall> Calls;
    QStringList Mixed; // batches that mix such a call with other statements
};
TSourceCalls SplitSourceCalls(const QString &text, const QString &database);
// The question's note on the text's calls run after the commit; empty when
// there are none.
QString SourceCallsNotice(const QList<TAfterCommitCall> &calls);
// The name under which a user's, role's or schema's source text creates it
// (`kindWord` "USER", "ROLE" or "SCHEMA"): the first CREATE <kindWord>
// statement of the text, before version 9 also EXEC sp_grantdbaccess
// (its second argument, else its login) and EXEC sp_addrole; empty when the
// text has none.
QString SourceCreatedName(const QString &text, const QString &kindWord);
// Tells the user that such batches cannot run as one change, and EAbort;
// nothing when there are none.
void RefuseMixedBatches(const QStringList &mixed);

// The source page's compile of an existing user, role or schema: reads
// what the drop takes with it, asks first (No the default), and gives the
// drop, the edited text and what was read back as one change, under the
// name the text creates the object with. EAbort when the user declines, or
// when the server cannot re-create a role that has members in one
// transaction (before version 11), which the user is told.
TPrincipalChange PrincipalSourceCompile(TfrmObjectEditor *editor, TKeptKind kind, const QString &database,
                                        const QString &name, const QStringList &drop, const QString &text);

// The question's note on the memberships given back only after the
// commit (`roles`: "ロール" or "サーバーロール"); empty when there are none.
QString AfterCommitNotice(const QList<TAfterCommitCall> &calls, const QString &roles);

// After the change ran and was committed: its calls that refuse a
// transaction, one at a time outside any (an open one is committed first,
// AutoTran's started again afterwards). A call that fails is passed over;
// ESC (a call it cancelled) ends the run, nothing more is sent. Unless every
// call ran, the user is told what ran, what failed with the server's
// message, what was stopped and what was not sent.
void RunAfterCommit(TfrmObject *owner, const QList<TAfterCommitCall> &calls);

// An editor's end of a change that ran: RunAfterCommit; then, when the
// change's text gave the object another name, that name shown in
// `nameField` (with `loading` set, so that its change handler stays quiet)
// and returned for the window to follow; empty when the name stayed.
QString FinishPrincipalChange(TfrmObject *owner, const TPrincipalChange &change, TzkStrEdit *nameField, bool &loading);

// A schema whose owner a definition page changes (ALTER AUTHORIZATION):
// the permissions on it and on what it holds without an owner of its own,
// read before the change, go back after it.
struct TOwnerChange
{
    QString Schema;
    QString NewOwner; // as the catalogue names it
    QList<TKeptPermission> Grants;
};
// Reads those permissions of each schema (from version 9; nothing before),
// then asks before an owner change that gives permissions back or loses the
// new owner's, naming them, or when they are many counting them per
// securable (No the default; no question when there are none). EAbort on
// No.
void ReadOwnerChangeGrants(TfrmObject *owner, const QString &database, QList<TOwnerChange> &changes);

// The owner changes of a user's or role's definition page (`state`: its
// script state; `schema`: the member of an owned-schema row that names the
// schema): a new principal's script gives it every ticked schema, an
// existing one's the ticks that changed, an untick gives the schema to dbo.
// Their permissions are read and the user asked as ReadOwnerChangeGrants
// does; returns them by schema, for the script that gives them back.
template<class TState, class TRow>
QHash<QString, QList<TKeptPermission>> ReadTickedOwnerChanges(TfrmObject *owner, const QString &database, bool create,
                                                              const TState &state, QString TRow::*schema)
{
    QHash<QString, QList<TKeptPermission>> grants;
    if (!state.OwnedShown)
        return grants;
    const QString principal = PrincipalPlainName(state.Name, state.NameFromCatalogue);
    QList<TOwnerChange> changes;
    for (const TRow &row : state.Owned)
        if (create ? row.Checked : row.Checked != row.SavedChecked)
            changes << TOwnerChange{row.*schema, row.Checked ? principal : QStringLiteral("dbo"), {}};
    if (changes.isEmpty())
        return grants;
    ReadOwnerChangeGrants(owner, database, changes);
    for (const TOwnerChange &change : std::as_const(changes))
        grants.insert(change.Schema, change.Grants);
    return grants;
}

// Whether `text` is one of the combo's items, as written.
bool ComboLists(const QComboBox *combo, const QString &text);

// The source page's editor holds `items` by line, with no undo history and
// the caret at the top.
void ShowSourceLines(TfraMemo *frame, const QStringList &items);

// Runs a statement that refuses a transaction (the version 8 procedures):
// commits an open one first and restarts one afterwards by AutoTran, also
// after a failure. Raises what the statement raises.
void ExecuteOutsideTransaction(TfrmObject *owner, const QString &sql);

// Replaces the combo's items and keeps its text; `loading` is held true
// meanwhile, so the text's change handlers take it for a load.
void FillComboKeepingText(QComboBox *combo, const QStringList &items, bool &loading);

// Calls `fit` after every resize of `watched`: a panel in a splitter gets its
// width from the layout after the form's own resize, so column widths worked
// out from the panel follow the panel.
void FitOnResize(QWidget *watched, std::function<void()> fit);

// Shows or hides a page. A hidden current page would move the control to
// another page and load it there, in the middle of a load: `fallback`
// becomes the current page first, quietly.
void ShowPage(QTabWidget *pages, QWidget *page, bool visible, QWidget *fallback);

// The names of a database's users and roles, for an owner's drop-down.
QStringList DatabaseUserNames(TfrmObject *owner, const QString &database);

// The delete command's one statement; with `outsideTransaction` (system
// procedures that refuse one) an open transaction is committed first and
// AutoTran's is started again afterwards, also after a failure.
void ExecuteDrop(TfrmObject *owner, const QString &statement, bool outsideTransaction);

// What the builders read of an editor besides its fields: the server, the
// script options in force and the editor's database.
TUserScriptContext PrincipalScriptContext(const TfrmObjectEditor *editor, const QString &database);

// The permission grid's view of a database principal's editor: the
// principal, its database and whether the resource page shows.
TzkPermissionGrid::THost PrincipalGridHost(TfrmObjectEditor *editor, std::function<QString()> principal,
                                           std::function<QString()> database, std::function<bool()> pageVisible);

// An editor's caption: "USER - " + database + "." + name + " @ " + server +
// "." + the connection's database. The principal's own database in front:
// principals of one name in two databases are two windows, not one brought
// forward for the other; a server role has none.
QString PrincipalCaption(const QString &typeWord, const QString &database, const QString &name, TfrmObject *owner);
