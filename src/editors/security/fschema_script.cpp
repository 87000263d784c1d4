#include "editors/security/fschema_script.h"

#include "core/zksub_text.h"
#include "editors/fobjecteditor_ddl.h"

namespace {

const QString kGo = QStringLiteral("go");

QString Name(const QString &name, bool fromCatalogue)
{
    return fromCatalogue ? BracketCatalogName(name) : BracketName(name);
}

} // namespace

QString SchemaOwnerQuery(const QString &useDatabase)
{
    return useDatabase
           + QStringLiteral("SELECT ow.name from sys.schemas sc inner join sys.database_principals ow "
                            "on sc.principal_id = ow.principal_id where sc.name = :NAME");
}

void SchemaCreateScript(QStringList &Lines, const TSchemaScriptState &s, const TSchemaScriptContext &c)
{
    Lines << DatabaseLine(c.Database.trimmed(), c.Database.trimmed(), c.LogonDatabase, c.ScriptMode, c.DatabaseOption,
                          c.IsAzure);
    // Without an owner the schema belongs to whoever creates it: no
    // "AUTHORIZATION" left without its principal.
    const bool owned = !TrimBlanks(s.Owner).isEmpty();
    Lines << QStringLiteral("CREATE SCHEMA ") + Name(s.Name, s.NameFromCatalogue)
                 + (owned ? QStringLiteral(" AUTHORIZATION ") + Name(s.Owner, s.OwnerFromCatalogue) : QString())
          << kGo;
}

void SchemaAlterScript(QStringList &Lines, const TSchemaScriptState &s, const TSchemaScriptContext &c)
{
    Lines << DatabaseLine(c.Database.trimmed(), c.Database.trimmed(), c.LogonDatabase, false, 0, c.IsAzure);
    Lines << QStringLiteral("ALTER AUTHORIZATION ON SCHEMA::") + Name(s.Name, s.NameFromCatalogue)
                 + QStringLiteral(" TO ") + Name(s.Owner, s.OwnerFromCatalogue)
          << kGo;
}

void SchemaDropScript(QStringList &Lines, const TSchemaScriptState &s, const TSchemaScriptContext &c)
{
    // The same rule as the CREATE script: an Azure database takes no "use".
    Lines << DatabaseLine(c.Database.trimmed(), c.Database.trimmed(), c.LogonDatabase, c.ScriptMode, c.DatabaseOption,
                          c.IsAzure);
    Lines << QStringLiteral("DROP SCHEMA ") + Name(s.Name, s.NameFromCatalogue) << kGo;
}

QString SchemaDeleteStatement(const QString &database, const TSchemaScriptState &s)
{
    return QStringLiteral("USE ") + QuoteName(database.trimmed()) + QStringLiteral(" DROP SCHEMA ")
           + Name(s.Name, s.NameFromCatalogue);
}
