/*
 * Reads what a DROP takes away with an object (extended properties, permissions, user statistics,
 * the last identity value) and builds the T-SQL that puts it back on the object created in its
 * place. The TDropKeep readers go through Read, which turns a failed query into an entry in
 * m_unread and lets the work go on; ThrowIfUnread and LacksComment then report those entries. The
 * free functions ending in Back turn the lists read into guarded batches ended by "go". They name
 * the object by a TKeepTarget, which SourceKeepTarget derives from the CREATE text, so a rename or
 * a move to another table is followed. The reads must come before the drop, and ReadParentType
 * before PropertiesBack.
 */
#include "editors/dropkeep.h"

#include "connection/fobject.h"
#include "core/zksub_text.h"
#include "platform/db/dberror.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbsql.h"
#include "platform/rtl/exceptions.h"

#include <QStringList>

#include <algorithm>

// Records a part that could not be read. A blank error text is replaced by a fixed sentence, so
// UnreadLine has a reason to show after the colon. Entries are not merged: the same part added
// twice is reported twice.
void TDropKeep::AddUnread(const QString &kind, const QString &name, const QString &error)
{
    m_unread << TUnreadPart{kind, name,
                            error.trimmed().isEmpty() ? QStringLiteral(
                                "定義を読み込めませんでした（暗号化されているか、参照する権限がありません）。")
                                                      : error.trimmed()};
}

// Runs one read and returns whether it ended without an exception. A failure is recorded under
// kind and name. Whatever the callback had stored before it threw stays with the caller, so after
// a false result a list may be empty or partial, and only the unread list tells it from a complete
// one.
bool TDropKeep::Read(const QString &kind, const QString &name, const std::function<void()> &read)
{
    try {
        read();
        return true;
    } catch (const EAbort &) {
        // An abort ends the whole operation, so it is passed on and not counted as an unread part.
        throw;
    } catch (const std::exception &e) {
        // ESC stopped the read: the part is there, the user ended the work.
        if (IsStatementCancelled(e))
            throw;
        AddUnread(kind, name, QString::fromUtf8(e.what()));
    }
    return false;
}

// Both kind and name are compared exactly, case included. The readers here record a name as
// PartName builds it from schema and name, so a caller has to ask with the same spelling.
bool TDropKeep::HasUnread(const QString &kind, const QString &name) const
{
    for (const TUnreadPart &part : m_unread)
        if (part.Kind == kind && part.Name == name)
            return true;
    return false;
}

// The text has to fit on one line because LacksComment puts "-- " in front of it only once: a
// second line would stand in the script as a statement.
QString TDropKeep::UnreadLine(const TUnreadPart &part)
{
    // One line each, however many lines the server's text has.
    QString error = part.Error;
    // CR LF goes first, so that the pair becomes one blank; the second replacement then takes the
    // line feeds that stood alone.
    error.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return part.Kind + QLatin1Char(' ') + part.Name + QStringLiteral(": ") + error;
}

// Comment lines for the script that name the parts it lacks. No parts give no lines, not even the
// heading, so the result can be added to a script without a test.
QStringList TDropKeep::LacksComment(const QList<TUnreadPart> &parts)
{
    if (parts.isEmpty())
        return {};
    QStringList lines{QStringLiteral("-- 次のものを読み込めなかったため、このスクリプトにはありません。")};
    for (const TUnreadPart &part : parts)
        lines << QStringLiteral("-- ") + UnreadLine(part);
    return lines;
}

// Stops a change while something could not be read, since the drop would lose it for good. The
// message says that nothing has been executed, so this has to be called after the reads and before
// the first statement of the change.
void TDropKeep::ThrowIfUnread(const QString &change) const
{
    if (m_unread.isEmpty())
        return;
    // The empty second string makes a blank line between the heading and the list of parts.
    QStringList lines{
        QStringLiteral("次のものを読み込めなかったため、%1を中止しました。何も実行していません。").arg(change),
        QString()};
    for (const TUnreadPart &part : m_unread)
        lines << UnreadLine(part);
    throw Exception(lines.join(QStringLiteral("\r\n")));
}

namespace {

// The batch separator, on a line of its own after each statement given back, so that an IF and the
// statement under it form one batch.
const QString kGo = QStringLiteral("go");

// The N prefix makes it a Unicode literal; without it, characters outside the database's code page
// would be lost.
QString Literal(const QString &text)
{
    return QLatin1Char('N') + QuoteSQLStr(text);
}

QString PartName(const QString &schema, const QString &name)
{
    return BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(name);
}

// OBJECT_ID(N'[schema].[name]'): quoted parts, so a name holding "." or "]"
// finds its own object.
QString ObjectIdOf(const QString &schema, const QString &name)
{
    return QStringLiteral("OBJECT_ID(") + Literal(QuoteName(schema) + QLatin1Char('.') + QuoteName(name))
           + QLatin1Char(')');
}

// sp_addextendedproperty's level-1 word for a sys.objects type.
QString Level1Word(const QString &type)
{
    // sys.objects.type is char(2), so one-letter types arrive padded ("U "); hence the trimming
    // before the lookup.
    static const QList<QPair<QStringList, QString>> words{
        {{QStringLiteral("P"), QStringLiteral("PC")}, QStringLiteral("PROCEDURE")},
        {{QStringLiteral("FN"), QStringLiteral("IF"), QStringLiteral("TF"), QStringLiteral("FS"), QStringLiteral("FT")},
         QStringLiteral("FUNCTION")},
        {{QStringLiteral("V")}, QStringLiteral("VIEW")},
        {{QStringLiteral("SO")}, QStringLiteral("SEQUENCE")},
        {{QStringLiteral("SN")}, QStringLiteral("SYNONYM")},
        {{QStringLiteral("U")}, QStringLiteral("TABLE")},
    };
    for (const auto &[types, word] : words)
        if (types.contains(type.trimmed()))
            return word;
    // Empty for a type without a word here, such as a trigger or a constraint. Properties and
    // IndexProperties leave out a property whose level-1 word is empty.
    return {};
}

// The level-2 word of an object that hangs under a table or view.
QString ChildWord(const QString &type)
{
    // "TR" gives TRIGGER, "PK" gives CONSTRAINT, "U" gives an empty string. Properties also uses
    // the empty result as the sign that the object stands at level 1 by itself.
    const QString t = type.trimmed();
    if (t == QLatin1String("TR"))
        return QStringLiteral("TRIGGER");
    static const QStringList constraints{QStringLiteral("C"),  QStringLiteral("D"),  QStringLiteral("F"),
                                         QStringLiteral("PK"), QStringLiteral("UQ"), QStringLiteral("EC")};
    return constraints.contains(t) ? QStringLiteral("CONSTRAINT") : QString();
}

// The condition that the level-2 part of the object is there.
QString TargetThere(const QString &schema, const QString &level1, const QString &level2Type, const QString &level2Name)
{
    const QString object = ObjectIdOf(schema, level1);
    QString view;
    // Columns, parameters and indexes are listed under the object_id of the object they belong to.
    // Triggers and constraints are objects themselves, rows of sys.objects, and point to their
    // table or view through parent_object_id, so the last branch changes the key as well as the
    // view.
    QString key = QStringLiteral("object_id");
    if (level2Type == QLatin1String("COLUMN")) {
        view = QStringLiteral("sys.columns");
    } else if (level2Type == QLatin1String("PARAMETER")) {
        view = QStringLiteral("sys.parameters");
    } else if (level2Type == QLatin1String("INDEX")) {
        view = QStringLiteral("sys.indexes");
    } else {
        view = QStringLiteral("sys.objects");
        key = QStringLiteral("parent_object_id");
    }
    return QStringLiteral("EXISTS (SELECT * FROM ") + view + QStringLiteral(" WHERE ") + key + QStringLiteral(" = ")
           + object + QStringLiteral(" AND name = ") + Literal(level2Name) + QLatin1Char(')');
}

// "IF <guard>" and the statement indented under it, or the statement alone.
QStringList Guarded(const QString &guard, const QString &statement)
{
    // An empty guard means the statement runs unconditionally. The IF covers one statement only,
    // so a caller must not pass several in one string.
    if (guard.isEmpty())
        return {statement};
    return {QStringLiteral("IF ") + guard, QStringLiteral("    ") + statement};
}

// The target hangs under another table or view than the property was read
// under: another name, or the same name in another schema.
bool MovedParent(const TKeepTarget &target, const TKeptProperty &p)
{
    // Without a known parent there is nothing to compare, and the parent the property was read
    // under stays.
    if (target.Parent.isEmpty())
        return false;
    // A property read under dbo.Orders with a target on sales.Orders counts as moved, though the
    // table name is the same. The schema is compared only where the property carries one. Upper
    // and lower case make no difference.
    return target.Parent.compare(p.Level1Name, Qt::CaseInsensitive) != 0
           || (!p.Schema.isEmpty() && target.Schema.compare(p.Schema, Qt::CaseInsensitive) != 0);
}

// Moves the reader past one token, whatever its kind. False means that nothing could be taken; the
// scan in SourceCreatedObject ends on that, as it would otherwise stay on the same token for ever.
bool SkipToken(TSqlTokenReader &r)
{
    QString name;
    return r.Name(&name) || r.Take(TSqlToken::ttString) || r.Take(TSqlToken::ttNumber) || r.Take(TSqlToken::ttHex)
           || r.Take(TSqlToken::ttOther);
}

// A name of one or more parts ("db.schema.name"), each unquoted.
bool MultiPartName(TSqlTokenReader &r, QStringList *parts)
{
    QString part;
    if (!r.Name(&part))
        return false;
    *parts << part;
    for (;;) {
        // Looks ahead on a copy and takes it over only when a name follows the dot, so a dot
        // without a name is left unread for the caller. "db.dbo.T" gives the parts db, dbo, T.
        TSqlTokenReader look = r;
        if (!look.Char('.') || !look.Name(&part))
            return true;
        *parts << part;
        r = look;
    }
}

} // namespace

// --- The readers -----------------------------------------------------------------

QString KeptPropertyQuery()
{
    // The object is looked up once: its own rows and those of the objects
    // that hang under it (a table's triggers and constraints, a view's
    // triggers) come with it.
    return QStringLiteral(
        "SELECT ep.name, CAST(ep.value AS nvarchar(max)) AS value, o.type, po.name AS parent, "
        "CASE WHEN ep.class = 2 THEN N'PARAMETER' WHEN ep.class = 7 THEN N'INDEX' WHEN ep.minor_id > 0 "
        "THEN N'COLUMN' END AS minor_type, "
        "CASE WHEN ep.class = 2 THEN pa.name WHEN ep.class = 7 THEN ix.name WHEN ep.minor_id > 0 THEN c.name END "
        "AS minor_name, o.name AS object_name, po.type AS parent_type, "
        "CASE WHEN o.object_id = k.id THEN 1 ELSE 0 END AS own "
        "FROM sys.extended_properties ep INNER JOIN sys.objects o ON o.object_id = ep.major_id "
        "CROSS JOIN (SELECT OBJECT_ID(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:NAME)) AS id) k "
        "LEFT OUTER JOIN sys.objects po ON po.object_id = o.parent_object_id "
        "LEFT OUTER JOIN sys.columns c ON ep.class = 1 AND c.object_id = ep.major_id AND c.column_id = ep.minor_id "
        "LEFT OUTER JOIN sys.parameters pa ON ep.class = 2 AND pa.object_id = ep.major_id "
        "AND pa.parameter_id = ep.minor_id "
        "LEFT OUTER JOIN sys.indexes ix ON ep.class = 7 AND ix.object_id = ep.major_id AND ix.index_id = ep.minor_id "
        "WHERE ep.class IN (1, 2, 7) AND (o.object_id = k.id OR o.parent_object_id = k.id) "
        "ORDER BY own DESC, o.name, ep.class, ep.minor_id, ep.name");
}

// Extended properties of an object, of its columns, parameters and indexes, and of the triggers
// and constraints under it, each stored with the level words and names that sp_addextendedproperty
// needs. Rows come in three shapes, sorted out by the branches below.
QList<TKeptProperty> TDropKeep::Properties(const QString &database, const QString &schema, const QString &name)
{
    QList<TKeptProperty> properties;
    // The sys catalog views the query reads came with version 9. An older server gives an empty
    // list and no unread entry.
    if (m_owner->DBVer < 9)
        return properties;
    Read(QStringLiteral("拡張プロパティ"), PartName(schema, name), [&] {
        TFDQuery *q = m_owner->OpenSQL(m_owner->Use(database) + KeptPropertyQuery(), {schema, name});
        for (; q && !q->Eof(); q->Next()) {
            TKeptProperty p;
            p.Name = q->Fields(0)->AsString();
            // NULL is kept apart from the text, as AsString alone could not tell it from an empty
            // value; PropertiesBack writes the two differently.
            p.Null = q->Fields(1)->IsNull();
            p.Value = q->Fields(1)->AsString();
            p.Schema = schema;
            const QString type = q->Fields(2)->AsString().trimmed();
            const QString parent = q->Fields(3)->AsString();
            const QString minorType = q->Fields(4)->AsString();
            const QString minorName = q->Fields(5)->AsString();
            const QString objectName = q->Fields(6)->AsString();
            const QString parentType = q->Fields(7)->AsString();
            const bool own = q->Fields(8)->AsInteger() != 0;
            // First shape: the object asked for is itself a trigger or constraint. For a trigger
            // on table Orders, type "TR" and parent type "U" give TABLE, Orders at level 1 and
            // TRIGGER with the object's name at level 2. ObjectAtLevel2 tells PropertiesBack which
            // of the two names is the object's own.
            if (own && !ChildWord(type).isEmpty()) {
                // A trigger's or a constraint's property hangs under its
                // table or view.
                p.Level1Type = Level1Word(parentType);
                p.Level1Name = parent;
                p.Level2Type = ChildWord(type);
                p.Level2Name = name;
                p.ObjectAtLevel2 = true;
            } else if (own) {
                // Second shape: the object stands at level 1. The minor type and name are empty
                // for a property of the object itself and filled for one of a column, parameter or
                // index.
                p.Level1Type = Level1Word(type);
                p.Level1Name = name;
                p.Level2Type = minorType;
                p.Level2Name = minorName;
            } else {
                // Third shape: a trigger or constraint under the object. It already takes level 2,
                // the deepest there is, so a property on a part of it has no place.
                if (!minorType.isEmpty())
                    continue;
                p.Level1Type = Level1Word(parentType);
                // The parent of such a row is the object that was asked for, so its name goes to
                // level 1 and the row's own object name to level 2.
                p.Level1Name = name;
                p.Level2Type = ChildWord(type);
                p.Level2Name = objectName;
                if (p.Level2Type.isEmpty())
                    continue;
            }
            if (!p.Level1Type.isEmpty())
                properties << p;
        }
        if (q)
            q->Close();
    });
    return properties;
}

QString KeptIndexPropertyQuery()
{
    // The index is found through its table because index names are unique only within one table;
    // the type of that table or view is read along for the level-1 word.
    return QStringLiteral(
        "SELECT ep.name, CAST(ep.value AS nvarchar(max)) AS value, o.type "
        "FROM sys.extended_properties ep "
        "INNER JOIN sys.indexes ix ON ix.object_id = ep.major_id AND ix.index_id = ep.minor_id "
        "INNER JOIN sys.objects o ON o.object_id = ix.object_id "
        "WHERE ep.class = 7 AND ix.object_id = OBJECT_ID(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:TABLE)) "
        "AND ix.name = :NAME ORDER BY ep.name");
}

// The properties of one index. Level 1 is the table or view, level 2 the index, and ObjectAtLevel2
// is set because here the index is the object being replaced, so PropertiesBack puts the target's
// name at level 2.
QList<TKeptProperty> TDropKeep::IndexProperties(const QString &database, const QString &schema, const QString &table,
                                                const QString &index)
{
    QList<TKeptProperty> properties;
    if (m_owner->DBVer < 9)
        return properties;
    Read(QStringLiteral("インデックスの拡張プロパティ"),
         PartName(schema, table) + QLatin1Char('.') + BracketCatalogName(index), [&] {
             TFDQuery *q = m_owner->OpenSQL(m_owner->Use(database) + KeptIndexPropertyQuery(), {schema, table, index});
             for (; q && !q->Eof(); q->Next()) {
                 TKeptProperty p;
                 p.Name = q->Fields(0)->AsString();
                 p.Null = q->Fields(1)->IsNull();
                 p.Value = q->Fields(1)->AsString();
                 p.Level1Type = Level1Word(q->Fields(2)->AsString());
                 p.Level1Name = table;
                 p.Schema = schema;
                 p.Level2Type = QStringLiteral("INDEX");
                 p.Level2Name = index;
                 p.ObjectAtLevel2 = true;
                 if (!p.Level1Type.isEmpty())
                     properties << p;
             }
             if (q)
                 q->Close();
         });
    return properties;
}

// A primary key or unique constraint has an index of the same name, and a property may hang on
// either. Those on the index are stored under the table's id, so the lookup by the constraint's id
// in Properties does not find them; withIndex adds the second read.
QList<TKeptProperty> TDropKeep::ConstraintProperties(const QString &database, const QString &schema,
                                                     const QString &table, const QString &name, bool withIndex)
{
    QList<TKeptProperty> properties = Properties(database, schema, name);
    if (withIndex)
        properties << IndexProperties(database, schema, table, name);
    return properties;
}

QString KeptParentTypeQuery()
{
    return QStringLiteral("SELECT o.type FROM sys.objects o WHERE o.object_id = OBJECT_ID(QUOTENAME(:OWNER) + N'.' + "
                          "QUOTENAME(:NAME))");
}

// The level-1 word (TABLE, VIEW and so on) of the object there now. Empty when there is no such
// object, when its type has no word, or when the read failed; only the last also leaves an unread
// entry.
QString TDropKeep::ParentType(const QString &database, const QString &schema, const QString &name)
{
    QString word;
    Read(QStringLiteral("テーブルまたはビュー"), PartName(schema, name), [&] {
        TFDQuery *q = m_owner->OpenSQL(m_owner->Use(database) + KeptParentTypeQuery(), {schema, name});
        if (q && !q->Eof())
            word = Level1Word(q->Fields(0)->AsString());
        if (q)
            q->Close();
    });
    return word;
}

// Asks for a single row, so the size of the table does not matter. False stands for an empty table
// and also for a failed read: a caller that would act on "no rows" has to check the unread list
// first.
bool TDropKeep::HasRows(const QString &database, const QString &schema, const QString &table)
{
    bool rows = false;
    Read(QStringLiteral("テーブルの行"), PartName(schema, table), [&] {
        TFDQuery *q = m_owner->OpenSQL(m_owner->Use(database) + QStringLiteral("SELECT TOP (1) 1 FROM ")
                                       + QuoteName(schema) + QLatin1Char('.') + QuoteName(table));
        rows = q && !q->Eof();
        if (q)
            q->Close();
    });
    return rows;
}

QString KeptPermissionQuery()
{
    // A permission on the whole object has minor_id 0, which matches no column, so the outer join
    // keeps the row with a NULL column name. The states are G for grant, W for grant with grant
    // option and D for deny.
    return QStringLiteral("SELECT gr.name AS grantee, dp.permission_name, dp.state, co.name AS column_name "
                          "FROM sys.database_permissions dp "
                          "INNER JOIN sys.database_principals gr ON gr.principal_id = dp.grantee_principal_id "
                          "LEFT OUTER JOIN sys.columns co ON co.object_id = dp.major_id AND co.column_id = dp.minor_id "
                          "WHERE dp.class = 1 AND dp.state IN ('G', 'W', 'D') "
                          "AND dp.major_id = OBJECT_ID(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:NAME)) "
                          "ORDER BY dp.minor_id, gr.name, dp.permission_name");
}

// One entry per row: SELECT granted on two columns to one user gives two entries, and later two
// GRANT statements. An empty Column means the whole object.
QList<TObjectPermission> TDropKeep::Permissions(const QString &database, const QString &schema, const QString &name)
{
    QList<TObjectPermission> permissions;
    if (m_owner->DBVer < 9)
        return permissions;
    Read(QStringLiteral("権限"), PartName(schema, name), [&] {
        TFDQuery *q = m_owner->OpenSQL(m_owner->Use(database) + KeptPermissionQuery(), {schema, name});
        for (; q && !q->Eof(); q->Next())
            permissions << TObjectPermission{q->Fields(0)->AsString(), q->Fields(1)->AsString().trimmed(),
                                             q->Fields(2)->AsString().trimmed(),
                                             q->Fields(3)->IsNull() ? QString() : q->Fields(3)->AsString()};
        if (q)
            q->Close();
    });
    return permissions;
}

QString KeptStatisticQuery(int dbVer)
{
    // Filtered statistics came with version 10.
    return QStringLiteral("SELECT s.name, s.no_recompute, ")
           + (dbVer >= 10 ? QStringLiteral("CAST(s.filter_definition AS nvarchar(max))")
                          : QStringLiteral("CAST(NULL AS nvarchar(max))"))
           + QStringLiteral(
               " AS filter_definition, c.name AS column_name FROM sys.stats s "
               "INNER JOIN sys.stats_columns sc ON sc.object_id = s.object_id AND sc.stats_id = s.stats_id "
               "INNER JOIN sys.columns c ON c.object_id = sc.object_id AND c.column_id = sc.column_id "
               "WHERE s.user_created = 1 "
               "AND s.object_id = OBJECT_ID(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:NAME)) "
               "ORDER BY s.stats_id, sc.stats_column_id");
}

// Statistics made by a user, with their columns in order. Those the server made by itself or that
// belong to an index are left out by the query, as they come back without help.
QList<TKeptStatistic> TDropKeep::Statistics(const QString &database, const QString &schema, const QString &name)
{
    QList<TKeptStatistic> statistics;
    if (m_owner->DBVer < 9)
        return statistics;
    Read(QStringLiteral("統計"), PartName(schema, name), [&] {
        // The version decides only where the filter comes from; the query has the same four
        // columns either way, so the field numbers below hold for both.
        TFDQuery *q = m_owner->OpenSQL(m_owner->Use(database) + KeptStatisticQuery(m_owner->DBVer), {schema, name});
        for (; q && !q->Eof(); q->Next()) {
            const QString statistic = q->Fields(0)->AsString();
            // One row per column, a statistic's rows one after another.
            if (statistics.isEmpty() || statistics.last().Name != statistic) {
                TKeptStatistic s;
                s.Name = statistic;
                s.NoRecompute = q->Fields(1)->AsBoolean();
                s.Filter = q->Fields(2)->IsNull() ? QString() : q->Fields(2)->AsString();
                statistics << s;
            }
            statistics.last().Columns << q->Fields(3)->AsString();
        }
        if (q)
            q->Close();
    });
    return statistics;
}

QString KeptIdentityQuery()
{
    // Both values are sql_variant in the catalog and are cast to text. An identity column may be a
    // decimal of up to 38 digits, which fits in the 40 characters with its sign.
    return QStringLiteral("SELECT CAST(last_value AS nvarchar(40)) AS last_value, "
                          "CAST(increment_value AS nvarchar(40)) AS increment_value FROM sys.identity_columns "
                          "WHERE object_id = OBJECT_ID(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:NAME))");
}

// Found stays false for an old server, a table without an identity column, a column that has not
// been used yet and a failed read; IdentityBack then gives no lines.
TKeptIdentity TDropKeep::Identity(const QString &database, const QString &schema, const QString &name)
{
    TKeptIdentity identity;
    if (m_owner->DBVer < 9)
        return identity;
    Read(QStringLiteral("IDENTITY 列の現在値"), PartName(schema, name), [&] {
        TFDQuery *q = m_owner->OpenSQL(m_owner->Use(database) + KeptIdentityQuery(), {schema, name});
        // A column that never handed out a value has none.
        if (q && !q->Eof() && !q->Fields(0)->IsNull()) {
            identity.Found = true;
            identity.LastValue = q->Fields(0)->AsString().trimmed();
            identity.Increment = q->Fields(1)->AsString().trimmed();
        }
        if (q)
            q->Close();
    });
    return identity;
}

// --- What gives them back ---------------------------------------------------------

QStringList PropertiesBack(const TKeepTarget &target, const QList<TKeptProperty> &properties)
{
    // Each property written gives three lines: the IF, the EXEC under it and "go". The loop works
    // on a copy of the property, since the names in it are changed to those of the target.
    QStringList lines;
    for (TKeptProperty p : properties) {
        if (p.ObjectAtLevel2) {
            // Nothing on the database or the server takes a table's property.
            if (target.NoParent)
                continue;
            if (MovedParent(target, p)) {
                // The new parent takes the place of the old one. Its type is replaced only if
                // known, which is why ReadParentType has to run first: a trigger moved from a
                // table to a view would otherwise still be looked for under TABLE.
                p.Level1Name = target.Parent;
                if (!target.ParentType.isEmpty())
                    p.Level1Type = target.ParentType;
            }
        }
        (p.ObjectAtLevel2 ? p.Level2Name : p.Level1Name) = target.Name;
        // The three level pairs as arguments. A column Price of dbo.Item gives N'SCHEMA', N'dbo',
        // N'TABLE', N'Item', N'COLUMN', N'Price'; a property of the table itself ends in NULL,
        // NULL. The schema is the target's, not the one the property was read in.
        const QString levels =
            QStringLiteral("N'SCHEMA', ") + Literal(target.Schema) + QStringLiteral(", ") + Literal(p.Level1Type)
            + QStringLiteral(", ") + Literal(p.Level1Name) + QStringLiteral(", ")
            + (p.Level2Type.isEmpty() ? QStringLiteral("NULL, NULL")
                                      : Literal(p.Level2Type) + QStringLiteral(", ") + Literal(p.Level2Name));
        // sp_addextendedproperty fails on a property that exists already, so it is asked for
        // first. The listing function takes the name and levels in the same order, so one string
        // serves both calls.
        const QString missing = QStringLiteral("NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(") + Literal(p.Name)
                                + QStringLiteral(", ") + levels + QStringLiteral("))");
        // The object itself is what the script creates: a property that
        // cannot go to it fails the change, never lost without a word.
        lines << QStringLiteral("IF ")
                     + (target.Guarded && !p.Level2Type.isEmpty() && !p.ObjectAtLevel2
                            ? TargetThere(target.Schema, p.Level1Name, p.Level2Type, p.Level2Name)
                                  + QStringLiteral(" AND ")
                            : QString())
                     + missing
              << QStringLiteral("    EXEC sp_addextendedproperty ") + Literal(p.Name) + QStringLiteral(", ")
                     + (p.Null ? QStringLiteral("NULL") : Literal(p.Value)) + QStringLiteral(", ") + levels
              << kGo;
    }
    return lines;
}

// Fills target.ParentType for PropertiesBack. The server is asked only if a property read at level
// 2 really changes its parent; a type already set, an unknown parent or a trigger without a parent
// object ends it at once, so a second call costs no query.
void ReadParentType(TDropKeep &keep, const QString &database, TKeepTarget &target,
                    const QList<TKeptProperty> &properties)
{
    if (target.Parent.isEmpty() || !target.ParentType.isEmpty() || target.NoParent)
        return;
    const bool moved = std::any_of(properties.cbegin(), properties.cend(),
                                   [&](const TKeptProperty &p) { return p.ObjectAtLevel2 && MovedParent(target, p); });
    if (!moved)
        return;
    // One not there yet is made by the same change: a table, as a trigger
    // or an index is mostly on one.
    const QString word = keep.ParentType(database, target.Schema, target.Parent);
    // A failed read also ends as TABLE here, but keep then holds an unread entry for it, so
    // ThrowIfUnread has to be called after this too.
    target.ParentType = word.isEmpty() ? QStringLiteral("TABLE") : word;
}

// One GRANT or DENY per permission, each in its own batch. With bracketAll all names go through
// QuoteName, otherwise through BracketCatalogName.
QStringList PermissionsBack(const TKeepTarget &target, const QList<TObjectPermission> &permissions, bool bracketAll)
{
    const auto bracket = [bracketAll](const QString &n) { return bracketAll ? QuoteName(n) : BracketCatalogName(n); };
    const QString object = QStringLiteral(" ON ") + bracket(target.Schema) + QLatin1Char('.') + bracket(target.Name);
    QStringList lines;
    for (const TObjectPermission &p : permissions) {
        const bool deny = p.State == QLatin1String("D");
        // An entry without a permission name or with a state other than G, W or D gives no
        // statement.
        if (p.Permission.isEmpty() || (!deny && p.State != QLatin1String("G") && p.State != QLatin1String("W")))
            continue;
        // Brackets aside, state W with SELECT on column Price for Staff gives GRANT SELECT ON
        // dbo.Item (Price) TO Staff WITH GRANT OPTION.
        const QString statement =
            (deny ? QStringLiteral("DENY ") : QStringLiteral("GRANT ")) + p.Permission + object
            + (p.Column.isEmpty() ? QString() : QStringLiteral(" (") + bracket(p.Column) + QLatin1Char(')'))
            + QStringLiteral(" TO ") + bracket(p.Grantee)
            + (p.State == QLatin1String("W") ? QStringLiteral(" WITH GRANT OPTION") : QString());
        // Only a column can be absent from the new object, so only a column permission gets a
        // condition; one on the whole object runs unconditionally and fails openly if it cannot be
        // given.
        const QString guard = target.Guarded && !p.Column.isEmpty()
                                  ? TargetThere(target.Schema, target.Name, QStringLiteral("COLUMN"), p.Column)
                                  : QString();
        lines << Guarded(guard, statement) << kGo;
    }
    return lines;
}

// One CREATE STATISTICS per entry, skipped by its guard where the name is taken on the table.
QStringList StatisticsBack(const TKeepTarget &target, const QList<TKeptStatistic> &statistics)
{
    const QString table = PartName(target.Schema, target.Name);
    QStringList lines;
    for (const TKeptStatistic &s : statistics) {
        if (s.Columns.isEmpty())
            continue;
        // An index script may have made one of the name already.
        QString guard = QStringLiteral("NOT EXISTS (SELECT * FROM sys.stats WHERE object_id = ")
                        + ObjectIdOf(target.Schema, target.Name) + QStringLiteral(" AND name = ") + Literal(s.Name)
                        + QLatin1Char(')');
        QStringList columns;
        // For a guarded target each column adds its own condition, joined by AND. A statistic on a
        // and b is therefore not made at all once b is gone, rather than made on a alone.
        for (const QString &c : s.Columns) {
            columns << BracketCatalogName(c);
            if (target.Guarded)
                guard += QStringLiteral(" AND ") + TargetThere(target.Schema, target.Name, QStringLiteral("COLUMN"), c);
        }
        QString statement = QStringLiteral("CREATE STATISTICS ") + BracketCatalogName(s.Name) + QStringLiteral(" ON ")
                            + table + QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QLatin1Char(')');
        // The order is fixed by the syntax of CREATE STATISTICS: the filter's WHERE comes before
        // WITH.
        if (!s.Filter.isEmpty())
            statement += QStringLiteral(" WHERE ") + s.Filter;
        if (s.NoRecompute)
            statement += QStringLiteral(" WITH NORECOMPUTE");
        lines << Guarded(guard, statement) << kGo;
    }
    return lines;
}

// Sets the identity of the new table so that it goes on where the old one stopped. The script
// decides when it runs, by whether the table then holds rows, so these lines have to come after
// the rows are copied back.
QStringList IdentityBack(const TKeepTarget &target, const TKeptIdentity &identity)
{
    bool lastRead = false;
    bool incrementRead = false;
    const qint64 last = identity.LastValue.toLongLong(&lastRead);
    const qint64 increment = identity.Increment.toLongLong(&incrementRead);
    // Values that are not whole numbers within 64 bits give no lines, and neither does an
    // increment of 0, which has no direction to compare in.
    if (!identity.Found || !lastRead || !incrementRead || increment == 0)
        return {};
    const QString table = PartName(target.Schema, target.Name);
    const QString literal = Literal(QuoteName(target.Schema) + QLatin1Char('.') + QuoteName(target.Name));
    // The line is indented because it always stands under an IF or ELSE IF.
    const auto reseed = [&](qint64 value) {
        return QStringLiteral("    DBCC CHECKIDENT (") + literal + QStringLiteral(", RESEED, ") + QString::number(value)
               + QStringLiteral(") WITH NO_INFOMSGS");
    };
    // Rows copied back: the next value is the reseed value plus the
    // increment, so the old last value goes in, where it is further along
    // than the highest value copied. No row at all: the next value is the
    // reseed value itself.
    const QString further = increment > 0 ? QStringLiteral(" < ") : QStringLiteral(" > ");
    // True while the new table's identity is behind the old one. Counting up from a last value of
    // 41 the test is IDENT_CURRENT < 41; counting down from -5 it is IDENT_CURRENT > -5.
    const QString behind =
        QStringLiteral("IDENT_CURRENT(") + literal + QLatin1Char(')') + further + QString::number(last);
    QStringList lines;
    qint64 next = 0;
    // With last value 41 and increment 1, an empty table is reseeded to 42; one with rows is
    // reseeded to 41 if it is behind, so that its next row gets 42 as well. The lines added here
    // end in an open condition, which the reseed after the block completes.
    if (!qAddOverflow(last, increment, &next)) {
        lines << QStringLiteral("IF NOT EXISTS (SELECT 1 FROM ") + table + QLatin1Char(')') << reseed(next)
              << QStringLiteral("ELSE IF ") + behind;
    } else {
        // The old column had handed out its last value.
        lines << QStringLiteral("IF EXISTS (SELECT 1 FROM ") + table + QStringLiteral(") AND ") + behind;
    }
    lines << reseed(last) << kGo;
    return lines;
}

// --- The object a text creates ------------------------------------------------------

TCreatedObject SourceCreatedObject(const QStringList &lines, const QString &kindWord)
{
    // Finds the first CREATE of the given kind in the text. r moves on token by token, while
    // copies of it try out the match, so a CREATE of another kind costs nothing but one step.
    const QByteArray kind = kindWord.toUpper().toLatin1();
    TSqlTokenReader r(lines.join(QStringLiteral("\r\n")));
    while (!r.AtEnd()) {
        TSqlTokenReader look = r;
        if (look.Word("CREATE")) {
            // Tried on a further copy, so that a lone OR after CREATE is not taken.
            TSqlTokenReader orAlter = look;
            if (orAlter.Word("OR") && orAlter.Word("ALTER"))
                look = orAlter;
            if (kind == "INDEX") {
                // The kinds of index before the word.
                while (look.Word("UNIQUE") || look.Word("CLUSTERED") || look.Word("NONCLUSTERED")
                       || look.Word("COLUMNSTORE")) {
                }
            }
            // PROC is the short form of PROCEDURE, so both match a kind of PROCEDURE.
            if (look.Word(kind.constData()) || (kind == "PROCEDURE" && look.Word("PROC"))) {
                TCreatedObject created;
                QStringList parts;
                if (!MultiPartName(look, &parts))
                    return created;
                // The last part is the name and the one before it the schema: db.dbo.T gives T and
                // dbo, and the database is dropped. With one part the schema stays empty, and
                // SourceKeepTarget puts in the caller's.
                created.Name = parts.last();
                if (parts.size() > 1)
                    created.Schema = parts.at(parts.size() - 2);
                if ((kind == "TRIGGER" || kind == "INDEX") && look.Word("ON")) {
                    QStringList parent;
                    // The scopes are tried before a table name, as MultiPartName could take the
                    // word DATABASE for the name of a table. With a scope set, Parent stays empty.
                    if (kind == "TRIGGER" && look.Word("DATABASE")) {
                        created.Scope = QStringLiteral("DATABASE");
                    } else if (kind == "TRIGGER" && look.Word("ALL") && look.Word("SERVER")) {
                        created.Scope = QStringLiteral("SERVER");
                    } else if (MultiPartName(look, &parent)) {
                        created.Parent = parent.last();
                        if (parent.size() > 1)
                            created.ParentSchema = parent.at(parent.size() - 2);
                    }
                }
                return created;
            }
        }
        // On to the next token: a statement may follow another.
        if (!SkipToken(r))
            break;
    }
    // No such CREATE in the text: all fields are empty, and SourceKeepTarget falls back on the
    // names it was given.
    return {};
}

// Names the object the edited text will create, which may differ from the one that was read.
// Schema and name from the text win; schema and name from the caller fill what the text leaves
// out.
TKeepTarget SourceKeepTarget(const QStringList &lines, const QString &kindWord, const QString &schema,
                             const QString &name)
{
    const TCreatedObject created = SourceCreatedObject(lines, kindWord);
    TKeepTarget target{created.Schema.isEmpty() ? schema : created.Schema, created.Name.isEmpty() ? name : created.Name,
                       true};
    // An index has no schema of its own, and a DML trigger's is its
    // table's or view's: the parent's.
    const bool child = kindWord.compare(QLatin1String("INDEX"), Qt::CaseInsensitive) == 0
                       || kindWord.compare(QLatin1String("TRIGGER"), Qt::CaseInsensitive) == 0;
    // CREATE TRIGGER trg ON sales.Orders, read with schema dbo, gives the target schema sales and
    // the parent Orders. If the table has no schema in the text, the one chosen above stays.
    if (child && !created.ParentSchema.isEmpty())
        target.Schema = created.ParentSchema;
    target.Parent = created.Parent;
    // A trigger on the database or the server has no table to hang under: ReadParentType then asks
    // nothing, and PropertiesBack leaves out the properties that were read at level 2.
    target.NoParent = !created.Scope.isEmpty();
    return target;
}
