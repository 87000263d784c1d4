/*
 * Builds the statements that create, re-own and drop a schema, plus the query for its owner, from
 * a snapshot of names and a script context. Nothing here touches a window or a connection, and
 * names pass through PrincipalName or QuoteName before they enter a statement.
 */
#include "editors/security/fschema_script.h"

#include "core/zksub_text.h"
#include "editors/fobjecteditor_ddl.h"

namespace {

const QString kGo = QStringLiteral("go");

} // namespace

// The use text comes first because sys.schemas lists the schemas of the current database. No row
// means that the schema does not exist there.
QString SchemaOwnerQuery(const QString &useDatabase)
{
    return useDatabase
           + QStringLiteral("SELECT ow.name from sys.schemas sc inner join sys.database_principals ow "
                            "on sc.principal_id = ow.principal_id where sc.name = :NAME");
}

void SchemaCreateScript(QStringList &Lines, const TSchemaScriptState &s, const TSchemaScriptContext &c)
{
    Lines << PrincipalUseLine(c);
    // Without an owner the schema belongs to whoever creates it: no
    // "AUTHORIZATION" left without its principal.
    const bool owned = !TrimBlanks(s.Owner).isEmpty();
    // Name "sales" with owner "dbo" gives "CREATE SCHEMA [sales] AUTHORIZATION [dbo]"; an owner of
    // blanks gives "CREATE SCHEMA [sales]" alone.
    Lines << QStringLiteral("CREATE SCHEMA ") + PrincipalName(s.Name, s.NameFromCatalogue)
                 + (owned ? QStringLiteral(" AUTHORIZATION ") + PrincipalName(s.Owner, s.OwnerFromCatalogue)
                          : QString())
          << kGo;
}

void SchemaAlterScript(QStringList &Lines, const TSchemaScriptState &s, const TSchemaScriptContext &c)
{
    Lines << DatabaseLine(c.Database, c.Database, c.LogonDatabase, false, 0, c.IsAzure);
    // The permissions follow the owner change because that change removes them; put in front, they
    // would be lost again.
    Lines << QStringLiteral("ALTER AUTHORIZATION ON SCHEMA::") + PrincipalName(s.Name, s.NameFromCatalogue)
                 + QStringLiteral(" TO ") + PrincipalName(s.Owner, s.OwnerFromCatalogue)
          << kGo << SchemaGrantsBack(s.Grants, PrincipalPlainName(s.Owner, s.OwnerFromCatalogue));
}

void SchemaDropScript(QStringList &Lines, const TSchemaScriptState &s, const TSchemaScriptContext &c)
{
    // The same rule as the CREATE script: an Azure database takes no "use".
    Lines << PrincipalUseLine(c);
    Lines << QStringLiteral("DROP SCHEMA ") + PrincipalName(s.Name, s.NameFromCatalogue) << kGo;
}

QString SchemaDeleteStatement(const QString &database, const TSchemaScriptState &s)
{
    // Database and statement share one string without "go", so that it can run as a single batch.
    return QStringLiteral("USE ") + QuoteName(database) + QStringLiteral(" DROP SCHEMA ")
           + PrincipalName(s.Name, s.NameFromCatalogue);
}
