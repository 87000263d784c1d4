#pragma once

// What dropping an object takes with it, read before the drop so that the
// object created anew gets it back. A part that cannot be read stops the
// change before anything is sent: a script that drops the object must not
// lose what it cannot give back.

#include <QList>
#include <QString>
#include <QStringList>

struct TUnreadPart
{
    QString Kind; // "インデックス", "トリガー", "制約", ...
    QString Name; // bracketed
    QString Error;
};

class TDropKeep
{
public:
    // `error` empty: the part came back without text (an encrypted module,
    // or one the login may not read).
    void AddUnread(const QString &kind, const QString &name, const QString &error);
    const QList<TUnreadPart> &Unread() const { return m_unread; }
    // One line per part: kind, name and the server's text.
    static QString UnreadLine(const TUnreadPart &part);
    // Raises an Exception naming every part not read, when there is one;
    // `change` names what was not done ("テーブルの再作成").
    void ThrowIfUnread(const QString &change) const;

private:
    QList<TUnreadPart> m_unread;
};

class TfrmObject;

// An extended property of an object, of a column or parameter of it, or of
// a trigger (under its table), with the levels sp_addextendedproperty takes.
struct TKeptProperty
{
    QString Name;
    QString Value;
    bool Null = false;
    QString Level1Type; // PROCEDURE, FUNCTION, VIEW, SEQUENCE, SYNONYM, TABLE
    QString Level1Name;
    QString Level2Type; // COLUMN, PARAMETER, TRIGGER; empty for the object's own
    QString Level2Name;
};

// The catalogue query from version 9, without its use line; parameters
// OWNER and NAME.
QString KeptPropertyQuery();
QList<TKeptProperty> ReadKeptProperties(TfrmObject *owner, const QString &database, const QString &schema,
                                        const QString &name);
// Each property added where it is missing (a text that sets a view's
// comment has added it already, and the procedure refuses a name twice),
// each followed by "go".
QStringList PropertiesBack(const QString &schema, const QList<TKeptProperty> &properties);

// A GRANT or DENY on an object or on one of its columns, as the catalogue
// holds it: its own permission name, whether the program lists it or not.
struct TObjectPermission
{
    QString Grantee;
    QString Permission; // SELECT, UNMASK, VIEW DEFINITION, ...
    QString State;      // G granted, W with grant option, D denied
    QString Column;     // empty for the object's own
};

// The catalogue query from version 9, without its use line; parameters
// OWNER and NAME. The object's own rows come first, then each column's,
// which narrow them.
QString KeptPermissionQuery();
QList<TObjectPermission> ReadKeptPermissions(TfrmObject *owner, const QString &database, const QString &schema,
                                             const QString &name);
// GRANT (WITH GRANT OPTION kept) and DENY on schema.name, or on its column,
// each followed by "go". `bracketAll` brackets every name; otherwise only
// those that need it.
QStringList PermissionsBack(const QString &schema, const QString &name, const QList<TObjectPermission> &permissions,
                            bool bracketAll = false);
