/*
 * Builds the SQL texts, list entries and option table with which a database editor reads a SQL
 * Server database and shows its settings. DbQueryTexts picks the option query by server kind and
 * version. For version 9 and later its column aliases match the third value of the rows in
 * DbOptionRows, so the two must change together. DbOptionRowsFor and FindDbOptionRow hand out
 * pointers into that table, and DbOptionClause turns one row and an edited value into the tail of
 * an ALTER DATABASE statement. Nothing here runs a query; the shared state is a set of tables and
 * texts built on first use.
 */
#include "admin/fdb_sql.h"

#include "core/zksub_text.h"

#include <QHash>

namespace {

// Ends the lines within a query. It is put between lines and not after the last one, so a text
// that is prefixed or extended needs its own separator there.
const QString kCRLF = QStringLiteral("\r\n");

// The CASE tests for '0' and sends everything else to ON, NULL included. A column with more than
// two states, such as snapshot_isolation_state, therefore reads ON for each nonzero state.
QString onOff(const char *column, const char *alias)
{
    return QStringLiteral("case dtb.%1 when '0' then 'OFF' else 'ON' end AS [%2]")
        .arg(QLatin1String(column), QLatin1String(alias));
}

// Selects an empty string under the alias that a heading row of DbOptionRows carries, so heading
// rows find a column in the result just as the value rows do.
QString heading(const QString &alias)
{
    return QStringLiteral("'' AS [%1]").arg(alias);
}

// One block of the option query: the first version that has it and its items.
struct OptionBlock
{
    // Must agree with the from-version of the DbOptionRows rows that read these columns; a row
    // offered to an older server than its block would find no column.
    int fromVersion; // 0: always
    QStringList items;
};

// The order here is the column order of the query. Versions repeat and alternate because columns
// of different ages are interleaved: the snapshot state of 11, for example, stands between two
// groups of 9.
QList<OptionBlock> optionBlocks()
{
    return {
        {11,
         {heading(QStringLiteral("FileStream")), QStringLiteral("dfo.directory_name AS [DirectoryName]"),
          QStringLiteral("dfo.non_transacted_access_desc AS [NonTransactedAccess]")}},
        {10,
         {heading(QStringLiteral("ServiceBroker")), onOff("is_broker_enabled", "BrokerEnabled"),
          onOff("is_honor_broker_priority_on", "HonorBrokerPriority"),
          QStringLiteral("dtb.service_broker_guid AS [ServiceBrokerGuid]")}},
        {9,
         {heading(QStringLiteral("カーソル")), onOff("is_cursor_close_on_commit_on", "CursorCloseOnCommit"),
          QStringLiteral("case dtb.is_local_cursor_default when '0' then 'GLOBAL' else 'LOCAL' end AS "
                         "[LocalCursorDefault]")}},
        {11,
         {heading(QStringLiteral("コンテインメント")),
          QStringLiteral("case dtb.containment when '0' then '0' else '1' end AS [Containment]"),
          QStringLiteral("dtb.two_digit_year_cutoff AS [TwoDigitYearCutoff]"),
          onOff("is_transform_noise_words_on", "TransformNoiseWords"),
          QStringLiteral("dtb.default_fulltext_language_lcid AS [DefaultFulltextLanguageLcid]"),
          QStringLiteral("dtb.default_language_lcid AS [DefaultLanguageLcid]"),
          onOff("is_nested_triggers_on", "NestedTriggers")}},
        {9,
         {heading(QStringLiteral("その他")), onOff("is_ansi_null_default_on", "AnsiNullDefault"),
          onOff("is_ansi_nulls_on", "AnsiNulls"), onOff("is_ansi_padding_on", "AnsiPadding"),
          onOff("is_ansi_warnings_on", "AnsiWarnings")}},
        {11, {onOff("snapshot_isolation_state", "SnapshotIsolationState")}},
        {9, {onOff("is_concat_null_yields_null_on", "ConcatNullYieldsNull")}},
        {11, {onOff("is_read_committed_snapshot_on", "ReadCommittedSnapshot")}},
        {9,
         {QStringLiteral("case dtb.is_parameterization_forced when '0' then 'SIMPLE' else 'FORCED' end AS "
                         "[ParameterizationForced]"),
          onOff("is_quoted_identifier_on", "QuotedIdentifiersEnabled"),
          onOff("is_recursive_triggers_on", "RecursiveTriggersEnabled"), onOff("is_arithabort_on", "Arithabort"),
          onOff("is_trustworthy_on", "Trustworthy"), onOff("is_numeric_roundabort_on", "NumericRoundabort"),
          onOff("is_date_correlation_on", "DateCorrelation"), onOff("is_db_chaining_on", "DbChaining")}},
        {9,
         {heading(QStringLiteral("自動")), onOff("is_auto_shrink_on", "AutoShrink"),
          onOff("is_auto_close_on", "AutoClose"), onOff("is_auto_update_stats_on", "AutoUpdateStatistics"),
          onOff("is_auto_create_stats_on", "AutoCreateStatistics"),
          onOff("is_auto_update_stats_async_on", "AutoUpdateStatsAsync"), heading(QStringLiteral("状態")),
          QStringLiteral("case dtb.user_access when '0' then 'MULTI_USER' when '1' then 'SINGLE_USER' else "
                         "'RESTRICTED_USER' end AS [UserAccess]"),
          QStringLiteral("dtb.state_desc AS [StateDesc]")}},
        {10, {onOff("is_encrypted", "Encrypted")}},
        {9,
         {QStringLiteral("case dtb.is_read_only when '0' then 'READ_WRITE' else 'READ_ONLY' end AS [ReadOnly]"),
          heading(QStringLiteral("復旧"))}},
        {9,
         {QStringLiteral("case dtb.page_verify_option when '0' then 'NONE' when '1' then 'TORN_PAGE_DETECTION' "
                         "else 'CHECKSUM' end AS [PageVerify]")}},
        {11, {QStringLiteral("dtb.target_recovery_time_in_seconds  AS [TargetRecoveryTimeInSeconds]")}},
        {9,
         {onOff("is_fulltext_enabled", "FulltextIndex"), QStringLiteral("dtb.recovery_model AS [RecoveryModel]"),
          QStringLiteral("dtb.compatibility_level AS [cmptlevel]")}},
    };
}

// Needs dbVer 9 or more: below that no block qualifies and the select list would stay empty.
// DbQueryTexts keeps to this by sending 8 and lower to optionQuery8. With 10, the blocks of 9 and
// 10 go in and those of 11 are left out.
QString optionQuery(int dbVer)
{
    QStringList lines{QStringLiteral("SELECT ")};
    // A block's items share one line of the query text.
    for (const OptionBlock &b : optionBlocks()) {
        if (dbVer < b.fromVersion)
            continue;
        // Each block ends with a comma because the loop cannot tell which one will be the last to
        // qualify; the single surplus comma is cut off after the loop.
        lines << QStringLiteral("       ") + b.items.join(QStringLiteral(", ")) + QLatin1Char(',');
    }
    // The select list ends with the compatibility level.
    lines.last().chop(1);
    lines << QStringLiteral("FROM  master.sys.databases AS dtb");
    // Uses the same limit as the block that selects the dfo columns; if only one of them moved,
    // the query would name an alias it does not join. The outer join keeps the database's row when
    // it has no FILESTREAM options, with NULL in those columns.
    if (dbVer >= 11)
        lines << QStringLiteral("LEFT OUTER JOIN sys.database_filestream_options dfo ON dfo.database_id = "
                                "dtb.database_id");
    lines << QStringLiteral("WHERE dtb.name = :dbname");
    return lines.join(kCRLF);
}

// Reads the old sysdatabases table and the property functions, because the sys.databases view
// arrived with version 9. Several aliases differ from those of optionQuery, for example
// AnsiNullsEnabled here and AnsiNulls there, so a reader must know which query ran.
QString optionQuery8()
{
    // The mask leaves either 0 or the bit's own value, such as 4194304, and the cast to bit turns
    // any nonzero result into 1.
    QStringList items{QStringLiteral("CAST(dtb.status & 1 AS bit) AS [AutoClose]"),
                      QStringLiteral("CAST(dtb.status & 4194304 AS bit) AS [AutoShrink]")};
    // Both arguments go into the SQL text as they are, which suits the fixed names below. The cast
    // gives the property as a bit, not as the sql_variant the function returns.
    auto ex = [](const char *property, const char *alias) {
        return QStringLiteral("CAST(DATABASEPROPERTYEX(dtb.name, '%1') AS bit) AS [%2]")
            .arg(QLatin1String(property), QLatin1String(alias));
    };
    // Property name first, alias second. The pairs become columns in this order, which
    // optionQueryAzure repeats.
    const char *pairs[][2] = {{"IsFulltextEnabled", "FulltextIndex"},
                              {"IsAnsiNullDefault", "AnsiNullDefault"},
                              {"IsAnsiNullsEnabled", "AnsiNullsEnabled"},
                              {"IsAnsiPaddingEnabled", "AnsiPaddingEnabled"},
                              {"IsAnsiWarningsEnabled", "AnsiWarningsEnabled"},
                              {"IsArithmeticAbortEnabled", "ArithmeticAbortEnabled"},
                              {"IsAutoCreateStatistics", "AutoCreateStatistics"},
                              {"IsAutoUpdateStatistics", "AutoUpdateStatistics"},
                              {"IsCloseCursorsOnCommitEnabled", "CloseCursorsOnCommitEnabled"},
                              {"IsNullConcat", "ConcatenateNullYieldsNull"},
                              {"IsNumericRoundAbortEnabled", "NumericRoundAbortEnabled"},
                              {"IsQuotedIdentifiersEnabled", "QuotedIdentifiersEnabled"}};
    for (const auto &p : pairs)
        items << ex(p[0], p[1]);
    // The CASE expressions translate property words into the numeric codes sys.databases uses:
    // recovery 1 full, 2 bulk-logged, 3 simple, and access 0 multi, 1 single, 2 restricted. The
    // ELSE branches also catch NULL, so an unreadable recovery property comes out as 1.
    items << QStringLiteral("CAST(DATABASEPROPERTY(dtb.name, 'IsReadOnly') AS bit) AS [ReadOnly]")
          << ex("IsRecursiveTriggersEnabled", "RecursiveTriggersEnabled")
          << ex("IsLocalCursorsDefault", "LocalCursorsDefault")
          << QStringLiteral("CASE WHEN 1=DATABASEPROPERTYEX(dtb.name, 'IsTornPageDetectionEnabled') THEN 1 ELSE 0 "
                            "END AS [PageVerify]")
          << QStringLiteral("CASE DATABASEPROPERTYEX(dtb.name, 'Recovery') WHEN 'SIMPLE' THEN 3 WHEN 'BULK_LOGGED' "
                            "THEN 2 ELSE /*FULL*/ 1 END AS [RecoveryModel]")
          << QStringLiteral("CASE CONVERT(sysname,DATABASEPROPERTYEX(dtb.name, 'UserAccess')) WHEN 'SINGLE_USER' "
                            "THEN 1 WHEN 'RESTRICTED_USER' THEN 2 ELSE /*MULTI_USER*/ 0 END AS [UserAccess]")
          << QStringLiteral("[cmptlevel]");
    // The separator carries the comma, the line break and the indent, so unlike optionQuery no
    // trailing comma has to be removed.
    return QStringLiteral("SELECT  ") + items.join(QStringLiteral(",") + kCRLF + QStringLiteral("        ")) + kCRLF
           + QStringLiteral("  FROM  master.dbo.sysdatabases AS dtb") + kCRLF
           + QStringLiteral(" WHERE  dtb.name = :dbname");
}

// Returns the same columns under the same aliases and in the same order as optionQuery8, so a
// result of either can be read in the same way. Page verification is reduced to torn page or not:
// option 1 gives 1, while 0 and 2 both give 0.
QString optionQueryAzure()
{
    const QStringList items{QStringLiteral("is_auto_close_on as [AutoClose]"),
                            QStringLiteral("is_auto_shrink_on as [AutoShrink]"),
                            QStringLiteral("is_fulltext_enabled as [FulltextIndex]"),
                            QStringLiteral("is_ansi_null_default_on as [AnsiNullDefault]"),
                            QStringLiteral("is_ansi_nulls_on as [AnsiNullsEnabled]"),
                            QStringLiteral("is_ansi_padding_on as [AnsiPaddingEnabled]"),
                            QStringLiteral("is_ansi_warnings_on as [AnsiWarningsEnabled]"),
                            QStringLiteral("is_arithabort_on as [ArithmeticAbortEnabled]"),
                            QStringLiteral("is_auto_create_stats_on as [AutoCreateStatistics]"),
                            QStringLiteral("is_auto_update_stats_on as [AutoUpdateStatistics]"),
                            QStringLiteral("is_cursor_close_on_commit_on as [CloseCursorsOnCommitEnabled]"),
                            QStringLiteral("is_concat_null_yields_null_on as [ConcatenateNullYieldsNull]"),
                            QStringLiteral("is_numeric_roundabort_on as [NumericRoundAbortEnabled]"),
                            QStringLiteral("is_quoted_identifier_on as [QuotedIdentifiersEnabled]"),
                            QStringLiteral("is_read_only as [ReadOnly]"),
                            QStringLiteral("is_recursive_triggers_on as [RecursiveTriggersEnabled]"),
                            QStringLiteral("is_local_cursor_default as [LocalCursorsDefault]"),
                            QStringLiteral("case when page_verify_option = 1 then 1 else 0 end as [PageVerify]"),
                            QStringLiteral("recovery_model as [RecoveryModel]"),
                            QStringLiteral("user_access as [UserAccess]"),
                            QStringLiteral("compatibility_level as [cmptlevel]")};
    return QStringLiteral("select  ") + items.join(QStringLiteral(",") + kCRLF + QStringLiteral("        ")) + kCRLF
           + QStringLiteral("  from  sys.databases") + kCRLF + QStringLiteral(" where  name = :dbname");
}

} // namespace

// Joins the parts without checking them, so an empty owner still leaves its dot. Owner dbo, name
// Sales, server SRV and database master give "データベース - dbo.Sales @ SRV.master".
QString DbWindowCaption(const QString &owner, const QString &name, const QString &server, const QString &database)
{
    return QStringLiteral("データベース - ") + owner + QLatin1Char('.') + name + QStringLiteral(" @ ") + server
           + QLatin1Char('.') + database;
}

// Collation and option texts look the database up by name, while the file and filegroup texts
// describe whichever database is current on the connection.
TDbQueryTexts DbQueryTexts(int dbVer, bool isAzure, const QString &useLine)
{
    // The same texts for every database read: made once (per version for
    // the option query).
    TDbQueryTexts t;
    // The parameter here is :NAME, but the option queries use :dbname, so the two texts have to be
    // bound separately.
    t.Syogo = isAzure ? QStringLiteral("select collation_name from sys.databases where name = :NAME")
                      : QStringLiteral("select DATABASEPROPERTYEX(name, N'collation')   from master.dbo.sysdatabases "
                                       "where name = :NAME");
    // Function statics are initialised once, even with several threads, and later calls share the
    // string. Only text that does not depend on the arguments may go in here.
    static const QString dataFile = QStringList{QStringLiteral("select  fileid"),
                                                QStringLiteral("     ,  filegroup_name(groupid) group_name"),
                                                QStringLiteral("     ,  size"),
                                                QStringLiteral("     ,  maxsize"),
                                                QStringLiteral("     ,  growth"),
                                                QStringLiteral("     ,  case"),
                                                QStringLiteral("          when status <= 100000 then"),
                                                QStringLiteral("            1"),
                                                QStringLiteral("          else"),
                                                QStringLiteral("            2"),
                                                QStringLiteral("        end    persentgrowth"),
                                                QStringLiteral("     ,  name"),
                                                QStringLiteral("     ,  filename"),
                                                QStringLiteral("     ,  fileproperty(name, 'IsLogFile') filekind"),
                                                QStringLiteral("  from  sysfiles")}
                                        .join(kCRLF);
    // sysfiles and the file functions work on the current database, hence the USE prefix. Nothing
    // is inserted between the two parts, so useLine must be empty or end with its own blank or
    // line break.
    t.DataFile = useLine + dataFile;
    // The file count comes from an outer join, so a filegroup without files keeps its row and has
    // NULL, not 0, in cnt.
    static const QString fileGroup =
        QStringList{QStringLiteral("select  gp.groupid"),
                    QStringLiteral("     ,  gp.groupname"),
                    QStringLiteral("     ,  filegroupproperty(filegroup_name(gp.groupid), 'IsDefault') def"),
                    QStringLiteral("     ,  filegroupproperty(filegroup_name(gp.groupid), 'IsReadOnly') "
                                   "readonly"),
                    QStringLiteral("     ,  fl.cnt"),
                    QStringLiteral("  from  sysfilegroups gp"),
                    QStringLiteral("        left outer join (select  groupid"),
                    QStringLiteral("                              ,  count(*) cnt"),
                    QStringLiteral("                           from  sysfiles"),
                    QStringLiteral("                          group by groupid) fl"),
                    QStringLiteral("          on  gp.groupid = fl.groupid")}
            .join(kCRLF);
    // Goes out without useLine, so the connection must already be in the wanted database when this
    // query runs.
    t.FileGroup = fileGroup;
    // Each thread has its own cache, which makes a lock unnecessary. The texts hold no database
    // name, only the parameter, so one entry serves every database.
    thread_local QHash<int, QString> options;
    // Azure takes -1, which no version can reach because versions are raised to at least 8.
    // Versions 7 and 8 therefore share key 8 and the same text, while 11 and 15 have an entry each
    // although their texts are equal.
    const int key = isAzure ? -1 : qMax(dbVer, 8);
    auto option = options.constFind(key);
    // Azure is tested before the version, so the version a cloud server reports has no influence
    // on its query.
    if (option == options.cend())
        option = options.insert(key, isAzure ? optionQueryAzure() : dbVer <= 8 ? optionQuery8() : optionQuery(dbVer));
    t.Option = *option;
    return t;
}

// The three lines form one batch, because the variable lives only until the batch ends. The value
// read, NULL if the registry has none, comes back as a single row and column. DefaultDataFolder
// builds a data folder from such a root.
QString DbRootDirQuery()
{
    return QStringList{QStringLiteral("declare @SmoRoot nvarchar(512)"),
                       QStringLiteral("exec master.dbo.xp_instance_regread N'HKEY_LOCAL_MACHINE', "
                                      "N'SOFTWARE\\Microsoft\\MSSQLServer\\Setup', N'SQLPath', @SmoRoot OUTPUT"),
                       QStringLiteral("select @SmoRoot")}
        .join(kCRLF);
}

// The order of the result matters as much as its content: CompatibilityIndex returns positions in
// this list. `selected`, which may be null, receives the index of the last and highest level, for
// example 2 for version 9 and 5 for version 15.
QStringList CompatibilityEntries(int serverVersion, int *selected)
{
    // The offsets below and in AzureCompatibilityEntries count positions in this list, so a new
    // level may only be appended. It also needs its own version range, as an unlisted version gets
    // the whole list.
    static const QStringList all{QStringLiteral("SQL Server 7.0 (70)"),   QStringLiteral("SQL Server 2000 (80)"),
                                 QStringLiteral("SQL Server 2005 (90)"),  QStringLiteral("SQL Server 2008 (100)"),
                                 QStringLiteral("SQL Server 2012 (110)"), QStringLiteral("SQL Server 2014 (120)"),
                                 QStringLiteral("SQL Server 2016 (130)"), QStringLiteral("SQL Server 2017 (140)"),
                                 QStringLiteral("SQL Server 2019 (150)")};
    // Versions 9 to 12 list their own level and the two before it; 13 to
    // 15 keep the three of 12 and add their own levels.
    QStringList entries;
    // Version 9 starts at 0 and gives 70, 80, 90; version 12 starts at 3 and gives 100, 110, 120.
    // Version 13 then takes four entries from position 3, up to 130, and version 15 takes six, up
    // to 150.
    if (serverVersion >= 9 && serverVersion <= 12)
        entries = all.mid(serverVersion - 9, 3);
    else if (serverVersion >= 13 && serverVersion <= 15)
        entries = all.mid(3, serverVersion - 12 + 3);
    else
        entries = all;
    // The list is never empty here, so the index is always valid.
    if (selected)
        *selected = int(entries.size()) - 1;
    return entries;
}

// 99 lies outside the known ranges and so brings the whole list; dropping three entries leaves 100
// to 150, the same six as for version 15.
QStringList AzureCompatibilityEntries()
{
    return CompatibilityEntries(99).mid(3);
}

// Gives the position of a level in the list that CompatibilityEntries returns for the same
// version. The two functions have to be changed together, or the combo would show another level
// than the database has.
int CompatibilityIndex(int dbVer, int level)
{
    // Holds the levels from the second entry on. The first entry is left out because its index, 0,
    // is also the answer for a level that is not found.
    QList<int> levels;
    switch (dbVer) {
    case 9: levels = {80, 90}; break;
    case 10: levels = {90, 100}; break;
    case 11: levels = {100, 110}; break;
    case 12: levels = {110, 120}; break;
    case 13: levels = {110, 120, 130}; break;
    case 14: levels = {110, 120, 130, 140}; break;
    case 15: levels = {110, 120, 130, 140, 150}; break;
    default: levels = {80, 90, 100, 110, 120, 130, 140, 150}; break;
    }
    // On version 12, level 120 is found at 1 and returns 2, the third entry of 100, 110, 120.
    // Level 100 is not found and returns 0, which is its place, and so does any level the version
    // does not list.
    const qsizetype i = levels.indexOf(level);
    return i < 0 ? 0 : int(i) + 1;
}

// The result ends with a separator, so a file name can be appended directly. An empty root gives
// an empty folder rather than a bare "DATA".
QString DefaultDataFolder(const QString &rootDir)
{
    if (rootDir.isEmpty())
        return QString();
    // The path belongs to the server, so its own style decides and not the client's platform. A
    // slash is used only when the root has slashes and no backslash: "/var/opt/mssql" becomes
    // "/var/opt/mssql/DATA/", and "C:\SQL" becomes "C:\SQL\DATA\".
    const QChar sep = rootDir.contains(QLatin1Char('/')) && !rootDir.contains(QLatin1Char('\\')) ? QLatin1Char('/')
                                                                                                 : QLatin1Char('\\');
    QString folder = rootDir;
    if (!folder.endsWith(sep))
        folder += sep;
    return folder + QStringLiteral("DATA") + sep;
}

// The folder keeps its final separator and its blanks; only the name is trimmed. `folder` is
// written before `fileName` is read for the second time, so the caller must not pass the same
// string for both.
void SplitServerPath(const QString &fileName, QString &folder, QString &name)
{
    // The later of the two separators wins, which handles either style and mixed paths. Without a
    // separator both searches give -1, so cut + 1 is 0: the folder is empty and the whole text is
    // the name.
    const qsizetype cut = std::max(fileName.lastIndexOf(QLatin1Char('\\')), fileName.lastIndexOf(QLatin1Char('/')));
    folder = fileName.left(cut + 1);
    name = fileName.mid(cut + 1).trimmed();
}

// The list is built once and not changed afterwards. Callers keep pointers to its rows, so it must
// stay constant and must not be rebuilt.
const QList<TDbOptionRow> &DbOptionRows()
{
    // Hides the helper function of the same name inside this function; here it is the pick list of
    // the switches.
    const QStringList onOff{QStringLiteral("ON"), QStringLiteral("OFF")};
    // A value such as READ_WRITE must be spelt alike in the query's CASE, in the default, in the
    // pick list and in the clause's SQL. Heading rows start with ■ and have no clause. The
    // VarDecimal row names no column, as the option query does not supply it. The language row
    // shows an alias although its column delivers an lcid, so it needs conversion both ways.
    static const QList<TDbOptionRow> rows{
        {"■File Stream", 11, "FileStream", "", oeReadOnly, {}, false, ocNone, ""},
        {"FILESTREAM ディレクトリ名",
         11,
         "DirectoryName",
         "",
         oeText,
         {},
         false,
         ocQuoted,
         " SET FILESTREAM( DIRECTORY_NAME = %1)"},
        {"FILESTREAM 非トランザクションアクセス",
         11,
         "NonTransactedAccess",
         "OFF",
         oePickList,
         {QStringLiteral("OFF"), QStringLiteral("READ_ONLY"), QStringLiteral("FULL")},
         false,
         ocFormat,
         " SET FILESTREAM( NON_TRANSACTED_ACCESS = %1)"},
        {"■Service Broker", 10, "ServiceBroker", "", oeReadOnly, {}, false, ocNone, ""},
        {"Brokerが有効", 10, "BrokerEnabled", "OFF", oePickList, onOff, false, ocBroker, ""},
        {"Brokerの優先度の許可", 10, "HonorBrokerPriority", "OFF", oePickList, onOff, false, ocFormat,
         " SET HONOR_BROKER_PRIORITY %1"},
        {"Service Broker識別子",
         10,
         "ServiceBrokerGuid",
         "00000000-0000-0000-0000-000000000000",
         oeReadOnly,
         {},
         false,
         ocNone,
         ""},
        {"■カーソル", 9, "カーソル", "", oeReadOnly, {}, false, ocNone, ""},
        {"コミットでカーソルを閉じる", 9, "CursorCloseOnCommit", "OFF", oePickList, onOff, false, ocFormat,
         " SET CURSOR_CLOSE_ON_COMMIT %1"},
        {"既定のカーソル",
         9,
         "LocalCursorDefault",
         "GLOBAL",
         oePickList,
         {QStringLiteral("LOCAL"), QStringLiteral("GLOBAL")},
         false,
         ocFormat,
         " SET CURSOR_DEFAULT %1"},
        {"■コンテインメント", 11, "コンテインメント", "", oeReadOnly, {}, false, ocNone, ""},
        {"2桁表記の年の基準になる年",
         11,
         "TwoDigitYearCutoff",
         "2049",
         oeText,
         {},
         true,
         ocFormat,
         " SET TWO_DIGIT_YEAR_CUTOFF = %1"},
        {"ノイズワード変換", 11, "TransformNoiseWords", "OFF", oePickList, onOff, true, ocFormat,
         " SET TRANSFORM_NOISE_WORDS = %1"},
        {"既定のフルテキスト言語のLCID",
         11,
         "DefaultFulltextLanguageLcid",
         "1041",
         oeText,
         {},
         true,
         ocFormat,
         " SET DEFAULT_FULLTEXT_LANGUAGE = %1"},
        {"既定の言語",
         11,
         "DefaultLanguageLcid",
         "Japanese",
         oeLanguage,
         {},
         true,
         ocLanguage,
         " SET DEFAULT_LANGUAGE = %1"},
        {"入れ子になったトリガーが有効", 11, "NestedTriggers", "ON", oePickList, onOff, true, ocFormat,
         " SET NESTED_TRIGGERS = %1"},
        {"■その他", 9, "その他", "", oeReadOnly, {}, false, ocNone, ""},
        {"ANSI NULL既定値", 9, "AnsiNullDefault", "OFF", oePickList, onOff, false, ocFormat,
         " SET ANSI_NULL_DEFAULT %1"},
        {"ANSI NULL有効", 9, "AnsiNulls", "OFF", oePickList, onOff, false, ocFormat, " SET ANSI_NULLS %1"},
        {"ANSI PADDING有効", 9, "AnsiPadding", "OFF", oePickList, onOff, false, ocFormat, " SET ANSI_PADDING %1"},
        {"ANSI警告有効", 9, "AnsiWarnings", "OFF", oePickList, onOff, false, ocFormat, " SET ANSI_WARNINGS %1"},
        {"Is Read Committed Snapshot On", 11, "ReadCommittedSnapshot", "OFF", oePickList, onOff, false, ocFormat,
         " SET READ_COMMITTED_SNAPSHOT %1"},
        {"NULLとの連結でNULLを使用", 9, "ConcatNullYieldsNull", "OFF", oePickList, onOff, false, ocFormat,
         " SET CONCAT_NULL_YIELDS_NULL %1"},
        {"VarDecimalストレージ形式有効", 10, "", "ON", oeReadOnly, {}, false, ocNone, ""},
        {"スナップショット分離を許可", 11, "SnapshotIsolationState", "OFF", oePickList, onOff, false, ocFormat,
         " SET ALLOW_SNAPSHOT_ISOLATION %1"},
        {"パラメーター化",
         9,
         "ParameterizationForced",
         "SIMPLE",
         oePickList,
         {QStringLiteral("FORCED"), QStringLiteral("SIMPLE")},
         false,
         ocFormat,
         " SET PARAMETERIZATION %1"},
        {"引用符で囲まれた識別子有効", 9, "QuotedIdentifiersEnabled", "OFF", oePickList, onOff, false, ocFormat,
         " SET QUOTED_IDENTIFIER %1"},
        {"再帰トリガー有効", 9, "RecursiveTriggersEnabled", "OFF", oePickList, onOff, false, ocFormat,
         " SET RECURSIVE_TRIGGERS %1"},
        {"算術アボート有効", 9, "Arithabort", "OFF", oePickList, onOff, false, ocFormat, " SET ARITHABORT %1"},
        {"信頼可能", 9, "Trustworthy", "OFF", oeReadOnly, {}, false, ocFormat, " SET TRUSTWORTHY %1"},
        {"数値丸め処理アボート", 9, "NumericRoundabort", "OFF", oePickList, onOff, false, ocFormat,
         " SET NUMERIC_ROUNDABORT %1"},
        {"日付の相関関係の最適化有効", 9, "DateCorrelation", "OFF", oePickList, onOff, false, ocFormat,
         " SET DATE_CORRELATION_OPTIMIZATION %1"},
        {"複数データベースの組合せ所有権有効", 9, "DbChaining", "OFF", oePickList, onOff, false, ocFormat,
         " SET DB_CHAINING %1"},
        {"■自動", 9, "自動", "", oeReadOnly, {}, false, ocNone, ""},
        {"自動圧縮", 9, "AutoShrink", "OFF", oePickList, onOff, false, ocFormat, " SET AUTO_SHRINK %1"},
        {"自動終了", 9, "AutoClose", "OFF", oePickList, onOff, false, ocFormat, " SET AUTO_CLOSE %1"},
        {"統計の自動更新", 9, "AutoUpdateStatistics", "ON", oePickList, onOff, false, ocFormat,
         " SET AUTO_UPDATE_STATISTICS %1"},
        {"統計の自動作成", 9, "AutoCreateStatistics", "ON", oePickList, onOff, false, ocFormat,
         " SET AUTO_CREATE_STATISTICS %1"},
        {"統計の非同期的自動更新", 9, "AutoUpdateStatsAsync", "OFF", oePickList, onOff, false, ocFormat,
         " SET AUTO_UPDATE_STATISTICS_ASYNC %1"},
        {"■状態", 9, "状態", "", oeReadOnly, {}, false, ocNone, ""},
        {"アクセスの制限",
         9,
         "UserAccess",
         "MULTI_USER",
         oePickList,
         {QStringLiteral("MULTI_USER"), QStringLiteral("SINGLE_USER"), QStringLiteral("RESTRICTED_USER")},
         false,
         ocFormat,
         " SET %1"},
        {"データベース状態", 9, "StateDesc", "Unknown", oeReadOnly, {}, false, ocNone, ""},
        {"暗号化有効", 10, "Encrypted", "OFF", oePickList, onOff, false, ocFormat, " SET ENCRYPTION %1"},
        {"読み取り専用データベース",
         9,
         "ReadOnly",
         "READ_WRITE",
         oePickList,
         {QStringLiteral("READ_ONLY"), QStringLiteral("READ_WRITE")},
         false,
         ocFormat,
         " SET %1"},
        {"■復旧", 9, "復旧", "", oeReadOnly, {}, false, ocNone, ""},
        {"ターゲットの復旧時間(秒)",
         11,
         "TargetRecoveryTimeInSeconds",
         "1",
         oeText,
         {},
         false,
         ocFormat,
         " SET TARGET_RECOVERY_TIME = %1 SECONDS"},
        {"ページ確認",
         9,
         "PageVerify",
         "CHECKSUM",
         oePickList,
         {QStringLiteral("NONE"), QStringLiteral("TORN_PAGE_DETECTION"), QStringLiteral("CHECKSUM")},
         false,
         ocFormat,
         " SET PAGE_VERIFY %1"},
    };
    return rows;
}

// Keeps the table's order, so headings stay above their rows. No row is older than 9, so version 8
// gives an empty list. The pointers refer to the static table and must not be deleted.
QList<const TDbOptionRow *> DbOptionRowsFor(int dbVer)
{
    QList<const TDbOptionRow *> out;
    for (const TDbOptionRow &r : DbOptionRows())
        if (dbVer >= r.FromVersion)
            out << &r;
    return out;
}

// Returns null for a caption that is not in the table, so callers have to test the result. The
// match is exact, including case and blanks.
const TDbOptionRow *FindDbOptionRow(const QString &caption)
{
    // Looked up once per grid row and statement: by hash, not by scanning.
    static const QHash<QString, const TDbOptionRow *> byCaption = [] {
        QHash<QString, const TDbOptionRow *> h;
        for (const TDbOptionRow &r : DbOptionRows())
            if (!h.contains(QString::fromUtf8(r.Caption)))
                h.insert(QString::fromUtf8(r.Caption), &r); // the first row of a caption wins
        return h;
    }();
    return byCaption.value(caption, nullptr);
}

// The mark alone is not enough: the caption must also be in the table, so other text that happens
// to start with ■ does not count as a heading.
bool IsDbOptionHeading(const QString &caption)
{
    return caption.startsWith(QStringLiteral("■")) && FindDbOptionRow(caption);
}

// Returns the part after the database name, with a leading blank so it can be appended directly.
// For AutoClose and ON that is " SET AUTO_CLOSE ON". An empty result means that the row and value
// yield no statement.
QString DbOptionClause(const TDbOptionRow &row, const QString &value,
                       const std::function<QString(const QString &alias)> &lcidOf)
{
    const QString clause = QString::fromUtf8(row.Clause);
    // The cases return directly and there is no default, which lets a compiler warn when a new
    // clause kind is not handled. The return after the switch covers values outside the
    // enumeration.
    switch (row.ClauseKind) {
    case ocNone: return QString();
    // Inserts the value unquoted, as SQL keywords and numbers require.
    case ocFormat: return clause.arg(value);
    // Makes a Unicode literal, so a directory name with Japanese characters is not converted to
    // the server's code page.
    case ocQuoted: return clause.arg(QLatin1Char('N') + QuoteSQLStr(value));
    // The value is a language alias and the clause takes the number. Rows of this kind need
    // `lcidOf`; without it the clause ends after the equals sign.
    case ocLanguage: return clause.arg(lcidOf ? lcidOf(value) : QString());
    case ocBroker:
        // Here the value selects a different keyword instead of being inserted, so the row's own
        // clause is empty. The comparison is case-sensitive, and anything but ON or OFF gives no
        // clause.
        if (value == QLatin1String("ON"))
            return QStringLiteral(" SET ENABLE_BROKER");
        if (value == QLatin1String("OFF"))
            return QStringLiteral(" SET DISABLE_BROKER");
        return QString();
    }
    return QString();
}

// Supplies aliases because those are what the language row holds and what the ocLanguage clause
// converts.
QString LanguageAliasesQuery()
{
    return QStringLiteral("select alias from sys.syslanguages order by alias");
}

// The direction needed for writing: from the alias in the grid to the lcid in the statement.
// LanguageAliasQuery is its reverse, and an unknown alias gives no row.
QString LanguageLcidQuery(const QString &alias)
{
    return QStringLiteral("select lcid from sys.syslanguages where Alias = N") + QuoteSQLStr(alias);
}

// The direction needed for reading, since the option query delivers the default language as an
// lcid. The number is sent as a quoted string, which the server converts for the comparison.
QString LanguageAliasQuery(const QString &lcid)
{
    return QStringLiteral("select alias from sys.syslanguages where lcid = ") + QuoteSQLStr(lcid);
}

// Calls the procedure without EXEC, which the server accepts only for the first statement of a
// batch, so nothing may be put in front of this text.
QString VardecimalQuery(const QString &database)
{
    return QStringLiteral("sp_db_vardecimal_storage_format N") + QuoteSQLStr(database);
}

// The name is written into the text as a literal, so there is no parameter to bind, unlike the
// collation text of DbQueryTexts. Having no FROM, it returns one row even for an unknown database,
// with NULL as the collation.
QString AzureCollationQuery(const QString &database)
{
    return QStringLiteral("select databasepropertyex(N") + QuoteSQLStr(database) + QStringLiteral(", 'collation')");
}
