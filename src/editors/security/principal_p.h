#pragma once

// Small pieces the role and schema editors share.

#include "editors/security/fuser_script.h"
#include "editors/security/rresource.h"

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QTabWidget;
class QWidget;
class TfrmObject;
class TfrmObjectEditor;
class TfraMemo;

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

// The compile script of the active page, by line: with `dropFirst` (the
// source page of an object that exists) the drop, then the CREATE script
// (`create`) or the ALTER script on the definition page, the edited source
// text on the source page, the permission changes on the resource page.
QStringList PrincipalCompileScript(TPrincipalPage page, bool dropFirst, bool create, const QString &source,
                                   const TPrincipalBuilders &b);
// The script of a hidden window: the DROP script or the CREATE script.
QStringList PrincipalScript(bool drop, const TPrincipalBuilders &b);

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
