#include "editors/dropkeep.h"

#include "connection/fobject.h"
#include "core/zksub_text.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"

#include <QStringList>

void TDropKeep::AddUnread(const QString &kind, const QString &name, const QString &error)
{
    m_unread << TUnreadPart{kind, name,
                            error.trimmed().isEmpty() ? QStringLiteral(
                                "定義を読み込めませんでした（暗号化されているか、参照する権限がありません）。")
                                                      : error.trimmed()};
}

QString TDropKeep::UnreadLine(const TUnreadPart &part)
{
    // One line each, however many lines the server's text has.
    QString error = part.Error;
    error.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return part.Kind + QLatin1Char(' ') + part.Name + QStringLiteral(": ") + error;
}

void TDropKeep::ThrowIfUnread(const QString &change) const
{
    if (m_unread.isEmpty())
        return;
    QStringList lines{
        QStringLiteral("次のものを読み込めなかったため、%1を中止しました。何も実行していません。").arg(change),
        QString()};
    for (const TUnreadPart &part : m_unread)
        lines << UnreadLine(part);
    throw Exception(lines.join(QStringLiteral("\r\n")));
}

namespace {

QString Literal(const QString &text)
{
    return QLatin1Char('N') + QuoteSQLStr(text);
}

// sp_addextendedproperty's level-1 word for a sys.objects type.
QString Level1Word(const QString &type)
{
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
    return {};
}

} // namespace

QString KeptPropertyQuery()
{
    return QStringLiteral(
        "SELECT ep.name, CAST(ep.value AS nvarchar(max)) AS value, o.type, OBJECT_NAME(o.parent_object_id) AS parent, "
        "CASE WHEN ep.class = 2 THEN N'PARAMETER' WHEN ep.minor_id > 0 THEN N'COLUMN' END AS minor_type, "
        "CASE WHEN ep.class = 2 THEN pa.name WHEN ep.minor_id > 0 THEN c.name END AS minor_name "
        "FROM sys.extended_properties ep INNER JOIN sys.objects o ON o.object_id = ep.major_id "
        "LEFT OUTER JOIN sys.columns c ON ep.class = 1 AND c.object_id = ep.major_id AND c.column_id = ep.minor_id "
        "LEFT OUTER JOIN sys.parameters pa ON ep.class = 2 AND pa.object_id = ep.major_id "
        "AND pa.parameter_id = ep.minor_id "
        "WHERE ep.class IN (1, 2) AND ep.major_id = OBJECT_ID(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:NAME)) "
        "ORDER BY ep.class, ep.minor_id, ep.name");
}

QList<TKeptProperty> ReadKeptProperties(TfrmObject *owner, const QString &database, const QString &schema,
                                        const QString &name)
{
    QList<TKeptProperty> properties;
    if (owner->DBVer < 9)
        return properties;
    TFDQuery *q = owner->OpenSQL(owner->Use(database) + KeptPropertyQuery(), {schema, name});
    for (; q && !q->Eof(); q->Next()) {
        TKeptProperty p;
        p.Name = q->Fields(0)->AsString();
        p.Null = q->Fields(1)->IsNull();
        p.Value = q->Fields(1)->AsString();
        const QString type = q->Fields(2)->AsString().trimmed();
        if (type == QLatin1String("TR")) {
            // A trigger's property hangs under its table.
            p.Level1Type = QStringLiteral("TABLE");
            p.Level1Name = q->Fields(3)->AsString();
            p.Level2Type = QStringLiteral("TRIGGER");
            p.Level2Name = name;
        } else {
            p.Level1Type = Level1Word(type);
            p.Level1Name = name;
            p.Level2Type = q->Fields(4)->AsString();
            p.Level2Name = q->Fields(5)->AsString();
        }
        if (!p.Level1Type.isEmpty())
            properties << p;
    }
    if (q)
        q->Close();
    return properties;
}

QStringList PropertiesBack(const QString &schema, const QList<TKeptProperty> &properties)
{
    QStringList lines;
    for (const TKeptProperty &p : properties) {
        const QString levels =
            QStringLiteral("N'SCHEMA', ") + Literal(schema) + QStringLiteral(", ") + Literal(p.Level1Type)
            + QStringLiteral(", ") + Literal(p.Level1Name) + QStringLiteral(", ")
            + (p.Level2Type.isEmpty() ? QStringLiteral("NULL, NULL")
                                      : Literal(p.Level2Type) + QStringLiteral(", ") + Literal(p.Level2Name));
        lines << QStringLiteral("IF NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(") + Literal(p.Name)
                     + QStringLiteral(", ") + levels + QStringLiteral("))")
              << QStringLiteral("    EXEC sp_addextendedproperty ") + Literal(p.Name) + QStringLiteral(", ")
                     + (p.Null ? QStringLiteral("NULL") : Literal(p.Value)) + QStringLiteral(", ") + levels
              << QStringLiteral("go");
    }
    return lines;
}

QString KeptPermissionQuery()
{
    return QStringLiteral("SELECT gr.name AS grantee, dp.permission_name, dp.state, co.name AS column_name "
                          "FROM sys.database_permissions dp "
                          "INNER JOIN sys.database_principals gr ON gr.principal_id = dp.grantee_principal_id "
                          "LEFT OUTER JOIN sys.columns co ON co.object_id = dp.major_id AND co.column_id = dp.minor_id "
                          "WHERE dp.class = 1 AND dp.state IN ('G', 'W', 'D') "
                          "AND dp.major_id = OBJECT_ID(QUOTENAME(:OWNER) + N'.' + QUOTENAME(:NAME)) "
                          "ORDER BY dp.minor_id, gr.name, dp.permission_name");
}

QList<TObjectPermission> ReadKeptPermissions(TfrmObject *owner, const QString &database, const QString &schema,
                                             const QString &name)
{
    QList<TObjectPermission> permissions;
    TFDQuery *q = owner->OpenSQL(owner->Use(database) + KeptPermissionQuery(), {schema, name});
    for (; q && !q->Eof(); q->Next())
        permissions << TObjectPermission{q->Fields(0)->AsString(), q->Fields(1)->AsString().trimmed(),
                                         q->Fields(2)->AsString().trimmed(),
                                         q->Fields(3)->IsNull() ? QString() : q->Fields(3)->AsString()};
    if (q)
        q->Close();
    return permissions;
}

QStringList PermissionsBack(const QString &schema, const QString &name, const QList<TObjectPermission> &permissions,
                            bool bracketAll)
{
    const auto bracket = [bracketAll](const QString &n) { return bracketAll ? QuoteName(n) : BracketCatalogName(n); };
    const QString object = QStringLiteral(" ON ") + bracket(schema) + QLatin1Char('.') + bracket(name);
    QStringList lines;
    for (const TObjectPermission &p : permissions) {
        const bool deny = p.State == QLatin1String("D");
        if (p.Permission.isEmpty() || (!deny && p.State != QLatin1String("G") && p.State != QLatin1String("W")))
            continue;
        lines << (deny ? QStringLiteral("DENY ") : QStringLiteral("GRANT ")) + p.Permission + object
                     + (p.Column.isEmpty() ? QString() : QStringLiteral(" (") + bracket(p.Column) + QLatin1Char(')'))
                     + QStringLiteral(" TO ") + bracket(p.Grantee)
                     + (p.State == QLatin1String("W") ? QStringLiteral(" WITH GRANT OPTION") : QString())
              << QStringLiteral("go");
    }
    return lines;
}
