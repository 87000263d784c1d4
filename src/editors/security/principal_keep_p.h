#pragma once

// What a drop takes with a principal (or a schema) that its CREATE text does
// not carry: the permissions it holds (grant option and denies included),
// those others hold on it, its role memberships and a role's members. The
// source pages read them before they drop and re-create the object, and give
// them back in the same transaction.

#include <QList>
#include <QString>
#include <QStringList>

class TDropKeep;
class TfrmObject;

enum TKeptKind {
    kkUser,   // a database user
    kkRole,   // a database role
    kkSchema, // a schema: permissions others hold on it and on what it holds without an owner of its own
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
    // them; a change of owner takes the permissions on a schema and its
    // objects with it, so theirs are among Permissions.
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
// for a login on Azure. A read that fails goes into keep; the form without
// keep raises then, naming every part it could not read, before the caller
// sends anything.
TKept ReadKept(TfrmObject *owner, TKeptKind kind, const QString &database, const QString &name, TDropKeep &keep);
TKept ReadKept(TfrmObject *owner, TKeptKind kind, const QString &database, const QString &name);

// The members of the role `role` among the memberships.
QStringList RoleMembers(const TKept &kept, const QString &role);

// Before the drop, headed by the database's use line: the owned schemas to
// dbo and, for a role, its members out of it (SQL Server drops no role that
// has members), from version 11 by ALTER ROLE, which runs in a transaction;
// before, the procedure refuses one and the caller refuses the change.
// Nothing when there is nothing to release.
QStringList ReleaseScript(const TKept &kept, TKeptKind kind, const QString &database, const QString &name, int dbVer);

// A call that refuses a user transaction (the membership procedures before
// version 11): run after the change's commit, one batch each.
struct TAfterCommitCall
{
    QString Sql;  // the batch
    QString Text; // what it does, for the user: the membership it gives back, or the text's statement
};

struct TGiveBack
{
    // For the change's transaction, each statement followed by "go", headed
    // by the database's use line (a login's by master's: server permissions
    // are granted only there).
    QStringList Script;
    // The memberships before version 11.
    QList<TAfterCommitCall> AfterCommit;
};

// What gives them back. Memberships are added only where they are missing
// (the text may have added them already), an owned schema only where it is
// still dbo's (the text did not give it to anyone). `name` is the principal
// as the text re-created it, where `oldName` was (a text may give it another
// name): what was the old name's, the new name gets.
TGiveBack GiveBack(const TKept &kept, TKeptKind kind, const QString &database, const QString &oldName,
                   const QString &name, int dbVer);

// One permission as a statement to its grantee (GRANT ... [WITH GRANT
// OPTION] or DENY ...); empty for a securable this program cannot name.
QString PermissionStatement(const TKeptPermission &permission);

// An ALTER AUTHORIZATION of a schema drops every permission on it and on
// its objects, types and XML schema collections that have no owner of their
// own. What gives back `permissions` (those, as read before) once
// `newOwner` owns it, each followed by "go": all but the new owner's, since
// an owner is granted nothing on its own schema.
QStringList SchemaGrantsBack(const QList<TKeptPermission> &permissions, const QString &newOwner);
