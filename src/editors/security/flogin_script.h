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

#include <optional>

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

// --- The source page of an existing login ----------------------------------------
// Its text is read statement by statement: the login's CREATE LOGIN, ALTER
// LOGIN ... ENABLE/DISABLE, CREATE USER ... FOR LOGIN in the databases its
// use lines name. What the text does not name stays as it is.

struct TLoginSourceCreate
{
    bool Found = false;      // the text creates a login
    bool Recognised = false; // every part of the statement was read
    QString Batch;           // the statement's batch as written
    QString Name;
    enum TKind { lkSql, lkWindows, lkOther } Kind = lkSql;
    std::optional<QString> Password; // the value as written (N'...', 0x...)
    bool PasswordBlank = false;      // an empty literal
    bool Hashed = false;
    bool MustChange = false;
    std::optional<QString> Sid; // as written (0x...)
    std::optional<QString> DefaultDatabase;
    std::optional<QString> DefaultLanguage;
    std::optional<bool> CheckPolicy;
    std::optional<bool> CheckExpiration;
    std::optional<QString> Credential;
};

struct TLoginSourceUser
{
    QString Database; // the use line before it; empty: none
    QString User;
    QString Login;
    std::optional<QString> Schema;
};

// A batch of the text that is run as it is, in the database the use lines
// before it named (empty: none).
struct TLoginSourceBatch
{
    QString Database;
    QString Text;
};

struct TLoginSource
{
    QString Text;
    TLoginSourceCreate Create;
    std::optional<bool> Disable; // ALTER LOGIN <the login> DISABLE / ENABLE
    QList<TLoginSourceUser> Users;
    QList<TLoginSourceBatch> Others;
};
// `loginName` is the login's name as loaded: its ALTER LOGIN and CREATE USER
// statements are read as the login's (also under the name the text's CREATE
// LOGIN gives it); a user of another login is another statement.
TLoginSource ParseLoginSource(const QString &text, const QString &loginName);

enum TLoginSourceRoad {
    lsrAsWritten, // no CREATE LOGIN: the text runs as it is
    lsrAlter,     // ALTER LOGIN for what the text changes
    lsrRecreate,  // the text asks for what only a new login can be (another kind, another SID, ...)
};
// `sid`: the login's SID as "0x..." (read where the text names one).
TLoginSourceRoad LoginSourceRoad(const TLoginSource &source, const TLoginScriptState &loaded, const QString &sid);

// The statements of the road: for lsrAlter the ALTER LOGIN statements, the
// mapping changes as the grid sends them and the other batches; for
// lsrRecreate DROP LOGIN, the CREATE LOGIN (with the loaded values for what
// the text leaves out, `sid` and `passwordHash` where the text gives none),
// the same mapping changes and other batches; the caller adds what the drop
// takes with it. `loaded` is the window's state as loaded (its Saved
// values), its map rows the databases the window lists.
QStringList LoginSourceScript(TLoginSourceRoad road, const TLoginSource &source, const TLoginScriptState &loaded,
                              const TLoginScriptContext &context, const QString &sid, const QString &passwordHash);
// The name the login has once the text ran.
QString LoginSourceName(const TLoginSource &source, const QString &loadedName);

// The security procedures that refuse to run inside a user transaction
// (sp_addrolemember, sp_addlogin, sp_grantdbaccess, ...), as the
// alternatives of a regular expression, without anchors.
QString TransactionRefusingProcedures();

enum TBatchTransaction {
    btInTransaction, // calls none of them: can run inside a transaction
    btCallsOnly,     // nothing but calls of them (after its use lines)
    btMixed,         // calls one among other statements, or in a text (dynamic SQL)
};
// How a batch of a source text stands to a user transaction, read from its
// tokens: a call is one after EXEC or the batch's first statement; a comment,
// a name or a string that only holds such a procedure's name calls nothing,
// unless the batch runs a text (EXEC (...), sp_executesql).
TBatchTransaction BatchTransaction(const QString &batch);
