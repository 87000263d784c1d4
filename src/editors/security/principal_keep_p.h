#pragma once

// What a drop takes with a principal (or a schema) that its CREATE text does
// not carry: the permissions it holds (grant option and denies included),
// those others hold on it, its role memberships and a role's members. The
// source pages read them before they drop and re-create the object, and give
// them back in the same transaction.

#include <QList>
#include <QString>
#include <QStringList>

class TfrmObject;

enum TKeptKind {
    kkUser,   // a database user
    kkRole,   // a database role
    kkSchema, // a schema: only permissions others hold on it
    kkLogin,  // a server login: server permissions and server-role memberships
};

// One permission as the catalogue holds it; names are the catalogue's.
struct TKeptPermission
{
    QString State;      // "G", "W" (with grant option) or "D"
    QString Permission; // "SELECT", "CONTROL SERVER", ...
    int Class = 0;      // the permission's class (0 the database, 100 the server, 3 a schema, ...)
    QString Schema;     // the securable's schema, where it has one
    QString Name;       // the securable; empty for the database and the server
    QString Column;     // a column permission's column
    QString Type;       // a principal securable's type ("R" a role, "A" an application role, ...)
    QString Grantee;

    bool operator==(const TKeptPermission &) const = default;
};

struct TKeptMembership
{
    QString Role;
    QString Member;
};

struct TKept
{
    QList<TKeptPermission> Permissions;
    QList<TKeptMembership> Memberships;
    // The schemas a user or role owns: the drop is refused while it owns
    // them, so they go to dbo until the text (or the give-back) returns
    // them; a change of owner takes the permissions on a schema with it, so
    // theirs are among Permissions.
    QStringList Owned;
    // Permissions whose securable this program cannot name ("class 108"):
    // the drop takes them, and the question says so.
    QStringList Lost;

    bool IsEmpty() const { return Permissions.isEmpty() && Memberships.isEmpty() && Owned.isEmpty(); }
};

// The catalogue queries (from server version 9), without their use line;
// their one parameter NAME is the object's name.
QString KeptPermissionQuery(TKeptKind kind, int dbVer);
QString KeptMembershipQuery(TKeptKind kind);
QString KeptOwnedQuery();

// The " ON ...::securable" of a permission (empty for the database and the
// server); false when its class is not one this program names.
bool KeptPermissionOn(const TKeptPermission &permission, QString *on);

// Reads them in `database` (empty for a login); nothing before version 9 or
// for a login on Azure.
TKept ReadKept(TfrmObject *owner, TKeptKind kind, const QString &database, const QString &name);

// Before the drop: the owned schemas to dbo, headed by the database's use
// line; nothing when it owns none.
QStringList ReleaseOwnedScript(const TKept &kept, const QString &database);

// The statements that give them back, each followed by "go", headed by the
// database's use line (a login's by none). Memberships are added only where
// they are missing (the text may have added them already), an owned schema
// only where it is still dbo's (the text did not give it to anyone): from version 11
// by ALTER [SERVER] ROLE, which runs in a transaction, before by the system
// procedures. `name` is the principal as the text re-created it, where
// `oldName` was (a login's text may give it another name).
QStringList GiveBackScript(const TKept &kept, TKeptKind kind, const QString &database, const QString &oldName,
                           const QString &name, int dbVer);
