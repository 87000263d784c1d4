#pragma once

// The user editor's catalogue queries and its CREATE, ALTER and DROP
// scripts as functions of a snapshot of the window's fields: the window
// takes the snapshot (TfrmUser::ScriptState), tests build one by hand.
// Every statement is followed by a line "go"; the database line is one item
// "use [db]" CR LF "go".

#include "editors/security/principal_keep_p.h"

#include <QList>
#include <QString>
#include <QStringList>

// The user kinds' special principals: no CREATE USER, no login of their own.
bool IsFixedUserName(const QString &name); // dbo, sys, guest, INFORMATION_SCHEMA

struct TUserQueryTexts
{
    QString User;   // login and default schema; parameter NAME
    QString Login;  // login names
    QString Schema; // schemas and their owners
};
// useDatabase: the use text of the user's database; useMaster: of "master".
TUserQueryTexts UserQueryTexts(int dbVer, bool isAzure, const QString &useDatabase, const QString &useMaster);

struct TUserScriptState
{
    QString Name;
    QString Login;
    QString DefSchema;
    bool IsNew = false;
    // Names read from the catalogue are bracketed as such (a name may begin
    // with "["); typed ones may come bracketed already.
    bool NameFromCatalogue = false;
    bool LoginFromCatalogue = false;
    bool SchemaFromCatalogue = false;
    bool LoginEnabled = false;     // an orphaned user (or a new one)
    bool DefSchemaEnabled = false; // not dbo, sys, INFORMATION_SCHEMA
    bool OwnedShown = false;       // the owned-schema grid (version 9 on)
    struct TOwned
    {
        QString Schema;
        bool Checked = false;
        bool SavedChecked = false;
        // The permissions on the schema, read for a compile that changes
        // its owner: they go back after it. Empty otherwise.
        QList<TKeptPermission> Grants{};
    };
    QList<TOwned> Owned;
};

struct TUserScriptContext
{
    int DBVer = 15;
    bool IsAzure = false;
    bool ScriptMode = false;
    int DatabaseOption = 0; // TScriptOption::Database in script mode
    QString LogonDatabase;  // the connection's current database
    QString Database;       // the user's database
};

// A name for a statement: one read from the catalogue is bracketed as such
// (it may begin with "["), a typed one may come bracketed already.
QString PrincipalName(const QString &name, bool fromCatalogue);
// The name as the catalogue holds it: a typed one without its brackets.
QString PrincipalPlainName(const QString &name, bool fromCatalogue);
// The database line of the CREATE and DROP scripts of the principal
// editors: always in a shown window, by the option in a script.
QStringList PrincipalUseLine(const TUserScriptContext &context);

// Each appends to Lines.
void UserCreateScript(QStringList &Lines, const TUserScriptState &state, const TUserScriptContext &context);
void UserAlterScript(QStringList &Lines, const TUserScriptState &state, const TUserScriptContext &context);
void UserDropScript(QStringList &Lines, const TUserScriptState &state, const TUserScriptContext &context);
