#pragma once

// The role editor's catalogue queries and its CREATE, ALTER and DROP
// scripts as functions of a snapshot of the window's fields: the window
// takes the snapshot (TfrmRole::ScriptState), tests build one by hand.
// Every statement is followed by a line "go"; the database line is one item
// "use [db]" CR LF "go".

#include "editors/security/fuser_script.h"

#include <QList>
#include <QString>
#include <QStringList>

// What kind of role a window edits: its members are logins (a server role)
// or users and roles (a database role); only a user-defined role is created,
// dropped and has permissions of its own.
enum TRoleMode {
    rmServer = 0,
    rmFixed = 1,
    rmUser = 2,
};

// The nine fixed database roles, compared exactly: "DB_DATAREADER" is a role
// of the user's.
bool IsFixedRoleName(const QString &name);
// An empty database: a server role.
TRoleMode RoleModeOf(const QString &database, const QString &name);

struct TRoleQueryTexts
{
    // Members: parameters Name (the role) and, except for server roles off
    // Azure, ROLE (the role, left out of its own members). Columns: name,
    // and for database roles issqluser, issqlrole, isntuser, isntgroup;
    // the last column is "1" for a member.
    QString Member;
    QString Schema; // schemas and their owners
};
// useDatabase: the use text of the role's database; useMaster: of "master".
TRoleQueryTexts RoleQueryTexts(TRoleMode mode, bool isAzure, const QString &useDatabase, const QString &useMaster);

struct TRoleScriptState
{
    TRoleMode Mode = rmUser;
    QString Name;
    QString Owner;
    bool IsNew = false;
    // Names read from the catalogue are bracketed as such (a name may begin
    // with "["); typed ones may come bracketed already.
    bool NameFromCatalogue = false;
    bool OwnerFromCatalogue = false;
    struct TCheck
    {
        QString Name;
        bool Checked = false;
        bool SavedChecked = false;
        // An owned schema's permissions, read for a compile that changes its
        // owner: they go back after it. Empty otherwise.
        QList<TKeptPermission> Grants{};
    };
    QList<TCheck> Members;   // logins of a server role, else users and roles
    bool OwnedShown = false; // the owned-schema grid (database roles, version 9 on)
    QList<TCheck> Owned;     // schemas; Checked: owned by the role
};

using TRoleScriptContext = TUserScriptContext;

// Adds `member` to the role or drops it from it (both names as they go into
// the statement): ALTER [SERVER] ROLE in a shown window from version 11,
// else the system procedure.
QString RoleMemberStatement(TRoleMode mode, bool add, const QString &role, const QString &member,
                            const TRoleScriptContext &context);

// Each appends to Lines. The ALTER script holds the member and owned-schema
// changes; the window appends the permission changes.
void RoleCreateScript(QStringList &Lines, const TRoleScriptState &state, const TRoleScriptContext &context);
void RoleAlterScript(QStringList &Lines, const TRoleScriptState &state, const TRoleScriptContext &context);
void RoleDropScript(QStringList &Lines, const TRoleScriptState &state, const TRoleScriptContext &context);
