#pragma once

// The login editor's catalogue queries and its CREATE, ALTER and DROP
// scripts (the login's own statements and its users in the databases) as
// functions of a snapshot of the window's fields: the window takes the
// snapshot (TfrmLogin::ScriptState), tests build one by hand. Every
// statement is followed by a line "go"; a use line is one item "use [db]"
// CR LF "go".

#include "editors/security/rresource.h"

#include <QList>
#include <QString>
#include <QStringList>

struct TLoginQueryTexts
{
    QString Login;    // type, default database, language, disabled; parameter Name
    QString LoginOpt; // policy, expiration, locked out; parameter NAME
    QString User;     // the login's user in the session's database; parameter NAME; no use line
    QString DefaultLanguage;
};
// useMaster: the use text of master.
TLoginQueryTexts LoginQueryTexts(int dbVer, bool isAzure, const QString &useMaster);

// The server-level permission grid: the server, the logins (one class per
// login type, for the list text) and the endpoints.
TPermissionGridConfig LoginPermissionConfig();

// One database row of the user mapping, as edited and as loaded.
struct TLoginMapRow
{
    QString Database;
    bool Mapped = false;
    bool SavedMapped = false;
    QString User;
    QString SavedUser;
    QString Schema;
    QString SavedSchema;
    // The window knows these texts from the catalogue (an existing login's
    // name put in by the tick, a schema of the database's list), so they are
    // never taken as bracketed already; a loaded text counts as such anyway.
    bool UserFromCatalogue = false;
    bool SchemaFromCatalogue = false;
};

struct TLoginScriptState
{
    QString Name;
    bool IsNew = false;
    bool SqlAuth = true; // rdoSQL checked
    QString Password1;
    QString Password2;
    bool Password1Changed = false;
    bool Password2Changed = false;
    QString Database;
    QString Language;
    // Read from the catalogue (bracketed as such); typed text may come
    // bracketed already.
    bool DatabaseFromCatalogue = false;
    bool LanguageFromCatalogue = false;
    bool Deny = false; // chkLogin
    bool DenyChanged = false;
    bool Policy = false;
    bool Expiration = false;
    bool Unlock = false; // chkLock
    QList<TLoginMapRow> Map;
};

struct TLoginScriptContext
{
    int DBVer = 15;
    bool IsAzure = false;
    bool ScriptMode = false;
    int DatabaseOption = 0; // TScriptOption::Database in script mode
    QString LogonDatabase;  // the connection's current database
};

// "N'...'" with every apostrophe doubled: a password in the server's code
// page would change its non-ASCII characters.
QString NationalLiteral(const QString &text);

// Each appends to Lines.
void LoginCreateScript(QStringList &Lines, const TLoginScriptState &state, const TLoginScriptContext &context);
void LoginAlterScript(QStringList &Lines, const TLoginScriptState &state, const TLoginScriptContext &context);
void LoginDropScript(QStringList &Lines, const TLoginScriptState &state, const TLoginScriptContext &context);

// A line of an edited login script that sets an empty password: the text of
// a "PASSWORD =" clause (version 9 on) or sp_addlogin's second argument
// (version 8) without quotes and the N of a national literal is empty.
bool IsBlankPasswordLine(const QString &line, int dbVer);
