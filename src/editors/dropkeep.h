#pragma once

// What dropping an object takes with it, read before the drop so that the
// object created anew gets it back. Every road that drops and re-creates an
// object reads through a TDropKeep: a part that cannot be read is kept as
// unread, and the change stops before anything is sent, naming every such
// part at once. A script that drops the object must not lose what it cannot
// give back.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TfrmObject;

struct TUnreadPart
{
    QString Kind; // "インデックス", "トリガー", "制約", ...
    QString Name; // bracketed
    QString Error;
};

// An extended property of an object, of a column, parameter or index of it,
// or of an object that hangs under it (a trigger or constraint), with the
// levels sp_addextendedproperty takes.
struct TKeptProperty
{
    QString Name;
    QString Value;
    bool Null = false;
    QString Level1Type; // PROCEDURE, FUNCTION, VIEW, SEQUENCE, SYNONYM, TABLE
    QString Level1Name;
    QString Level2Type; // COLUMN, PARAMETER, INDEX, TRIGGER, CONSTRAINT; empty for the object's own
    QString Level2Name;
    // The object that was read is named at level 2 (a trigger read alone
    // hangs under its table or view), not at level 1.
    bool ObjectAtLevel2 = false;
    // The schema it was read under; empty: not known.
    QString Schema{};
};

// A GRANT or DENY on an object or on one of its columns, as the catalogue
// holds it: its own permission name, whether the program lists it or not.
struct TObjectPermission
{
    QString Grantee;
    QString Permission; // SELECT, UNMASK, VIEW DEFINITION, ...
    QString State;      // G granted, W with grant option, D denied
    QString Column;     // empty for the object's own
};

// A statistic the user created on a table: the drop takes it, and no index
// script brings it back.
struct TKeptStatistic
{
    QString Name;
    QStringList Columns; // in its key order
    QString Filter;      // the WHERE clause's condition; empty: none
    bool NoRecompute = false;
};

// The identity column's last value handed out: a table made anew starts
// again at its seed, or at the highest value copied back.
struct TKeptIdentity
{
    bool Found = false; // the table has an identity column that handed out a value
    QString LastValue;  // as the catalogue gives it (an integer)
    QString Increment;
};

// Where the parts go back: the object the script creates. A text typed by
// the user may create another name than the window's, or leave out a column:
// `Guarded` then makes each statement on a column, parameter, index or child
// of the object run only where that part is there. Those on the object
// itself are never guarded: one that cannot go fails the change.
struct TKeepTarget
{
    QString Schema;
    QString Name;
    bool Guarded = false;
    // The table or view the object hangs under once the change is made (a
    // trigger or an index the change puts on another one, also of another
    // schema: Schema is then the parent's); empty: the one it was read
    // under. ParentType is its level-1 word (TABLE, VIEW); empty: read from
    // the catalogue when the parent is another one.
    QString Parent{};
    QString ParentType{};
    // The object hangs under no table or view any more (a trigger made on
    // the database or the server): the properties it had there have no
    // place to go.
    bool NoParent = false;
};

class TDropKeep
{
public:
    TDropKeep() = default;
    explicit TDropKeep(TfrmObject *owner)
        : m_owner(owner)
    {
    }

    // `error` empty: the part came back without text (an encrypted module,
    // or one the login may not read).
    void AddUnread(const QString &kind, const QString &name, const QString &error);
    // Runs one read. A failure (the silent abort goes on) is kept as a part
    // not read, `kind` and `name` with the server's text: false then.
    bool Read(const QString &kind, const QString &name, const std::function<void()> &read);
    const QList<TUnreadPart> &Unread() const { return m_unread; }
    bool HasUnread(const QString &kind, const QString &name) const;
    // One line per part: kind, name and the server's text.
    static QString UnreadLine(const TUnreadPart &part);
    // The comment lines a script for the user ends with when it goes
    // without parts (empty when none).
    static QStringList LacksComment(const QList<TUnreadPart> &parts);
    // Raises an Exception naming every part not read, when there is one;
    // `change` names what was not done ("テーブルの再作成").
    void ThrowIfUnread(const QString &change) const;

    // The readers, in the object's database (from version 9; an older
    // server gives none of them). A read that fails is kept as unread and
    // gives nothing. `name` is the object as the catalogue has it; its
    // bracketed form names the part.
    // The object's own properties, its columns', parameters' and indexes',
    // and those of the objects that hang under it (triggers, constraints).
    QList<TKeptProperty> Properties(const QString &database, const QString &schema, const QString &name);
    // The properties of an index (or of the index behind a key), read with
    // its table's rows: an index is no object of its own.
    QList<TKeptProperty> IndexProperties(const QString &database, const QString &schema, const QString &table,
                                         const QString &index);
    // The properties of a constraint of `table`, and with `withIndex` (a
    // PRIMARY KEY or UNIQUE) those of the index behind it, which its drop
    // takes too.
    QList<TKeptProperty> ConstraintProperties(const QString &database, const QString &schema, const QString &table,
                                              const QString &name, bool withIndex);
    // The level-1 word (TABLE, VIEW) of a table or view; empty when there is
    // none of that name.
    QString ParentType(const QString &database, const QString &schema, const QString &name);
    // Whether a table holds any row.
    bool HasRows(const QString &database, const QString &schema, const QString &table);
    QList<TObjectPermission> Permissions(const QString &database, const QString &schema, const QString &name);
    QList<TKeptStatistic> Statistics(const QString &database, const QString &schema, const QString &name);
    TKeptIdentity Identity(const QString &database, const QString &schema, const QString &name);

private:
    TfrmObject *m_owner = nullptr;
    QList<TUnreadPart> m_unread;
};

// The catalogue queries from version 9, without their use line; parameters
// OWNER and NAME.
QString KeptPropertyQuery();
// Parameters OWNER, TABLE, NAME.
QString KeptIndexPropertyQuery();
QString KeptParentTypeQuery();
// The object's own rows come first, then each column's, which narrow them.
QString KeptPermissionQuery();
QString KeptStatisticQuery(int dbVer);
QString KeptIdentityQuery();

// Each property added where it is missing (a text that sets a view's
// comment has added it already, and the procedure refuses a name twice),
// each followed by "go". The object that was read becomes the target's,
// under the target's parent where it names one; a guarded target adds each
// only where its column, parameter, index or child is there.
QStringList PropertiesBack(const TKeepTarget &target, const QList<TKeptProperty> &properties);
// The target's parent type, read through `keep` when the properties of an
// object that hangs under a table or view go to another one than they were
// read under and the target does not say what it is.
void ReadParentType(TDropKeep &keep, const QString &database, TKeepTarget &target,
                    const QList<TKeptProperty> &properties);
// GRANT (WITH GRANT OPTION kept) and DENY on the target, or on its column
// (for a guarded target, where the column is there), each followed by "go". `bracketAll` brackets every name; otherwise only
// those that need it.
QStringList PermissionsBack(const TKeepTarget &target, const QList<TObjectPermission> &permissions,
                            bool bracketAll = false);
// CREATE STATISTICS of each, where the table has none of its name (and, for
// a guarded target, every column).
QStringList StatisticsBack(const TKeepTarget &target, const QList<TKeptStatistic> &statistics);
// After rows were copied back into a table made anew: its identity goes on
// from where the old one stood, when that was further along. Empty when
// nothing was handed out.
QStringList IdentityBack(const TKeepTarget &target, const TKeptIdentity &identity);

// The object a script creates: the first "CREATE [OR ALTER] <kind>" of its
// statements (PROC stands for PROCEDURE; an INDEX may be UNIQUE, CLUSTERED,
// NONCLUSTERED, COLUMNSTORE), read with the SQL tokenizer, so that a
// comment, a string or a name changes nothing. Schema empty when the text
// names none; Name empty when no such statement is there. A trigger's or an
// index's table or view (its ON clause) goes to Parent, with its schema
// when the text names one; a trigger ON DATABASE or ON ALL SERVER has none
// (Scope "DATABASE" or "SERVER").
struct TCreatedObject
{
    QString Schema;
    QString Name;
    QString Parent;
    QString ParentSchema;
    QString Scope;
};
TCreatedObject SourceCreatedObject(const QStringList &lines, const QString &kindWord);
// The target of what a text typed by the user creates: its own names where
// it says, the window's otherwise; always guarded. A trigger's or an
// index's parent is the one its ON clause names, and its schema the
// parent's, where the clause names one.
TKeepTarget SourceKeepTarget(const QStringList &lines, const QString &kindWord, const QString &schema,
                             const QString &name);
