/*
 * Turns a snapshot of the file grid into T-SQL lines and builds the catalogue queries for the grid
 * and the contents page. Nothing here touches a connection or a widget: callers pass a
 * TTbsScriptState or plain values and get text back. The create and alter builders share AddFile,
 * while ModifyFile writes what ChangedProperties finds between a row of Rows and its partner in
 * Saved. Sizes are MB text in the grid and leave as KB in the scripts. Server version 9 is the
 * border between the sys views and the older system tables, and between their two sets of syntax.
 */
#include "admin/ftbs_script.h"

#include "core/zkstdctl.h"
#include "core/zksub_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatstr.h"

#include <cmath>

namespace {

const QString kGo = QStringLiteral("go");
// The Max cell is compared with this word case-sensitively, after trimming.
const QString kUnlimited = QStringLiteral("UNLIMITED");
// MAXSIZE in MB must stay below this.
constexpr qint64 kMaxSizeLimit = 2097152;

// The database is bracketed as a catalogue name whatever CatalogueNames says; that flag only
// governs the names that go through Named.
QString Db(const TTbsScriptState &s)
{
    return BracketCatalogName(s.Database);
}

QString Named(const TTbsScriptState &s, const QString &name, bool force = false)
{
    return s.CatalogueNames ? BracketCatalogName(name, force) : BracketName(name, force);
}

// The N prefix makes the literal Unicode, so names and paths keep characters outside the
// database's code page.
QString NLiteral(const QString &value)
{
    return QLatin1Char('N') + QuoteSQLStr(value);
}

// A Next of "10" gives FILEGROWTH = 10% when the unit is "%" and FILEGROWTH = 10240KB otherwise.
// Text that is no number counts as 0.
QString Growth(const TTbsRow &r)
{
    if (r.UniNext.trimmed() == QLatin1String("%"))
        return QStringLiteral("FILEGROWTH = ") + FloatToStr(TextToFloatDef(r.Next, 0)) + QLatin1Char('%');
    return QStringLiteral("FILEGROWTH = ") + MBToKBText(r.Next) + QStringLiteral("KB");
}

// SIZE, MAXSIZE and FILEGROWTH of a file being added, each with ", ".
QString AddClauses(const TTbsRow &r)
{
    QString c;
    if (!r.Size.trimmed().isEmpty())
        c += QStringLiteral("SIZE = ") + MBToKBText(r.Size) + QStringLiteral("KB, ");
    const QString max = r.Max.trimmed();
    // An unlimited file gets no clause: a file added without MAXSIZE may grow until the disk is
    // full.
    if (max != kUnlimited && !max.isEmpty())
        c += QStringLiteral("MAXSIZE = ") + MBToKBText(r.Max) + QStringLiteral("KB, ");
    if (!r.Next.trimmed().isEmpty())
        c += Growth(r) + QStringLiteral(", ");
    return c;
}

// The filegroup a data file joins, always in brackets.
QString ToFileGroup(const TTbsScriptState &s, const QString &group)
{
    return QStringLiteral("   TO FILEGROUP ") + Named(s, group, true);
}

// Writes one batch that adds a file. The filegroup editor adds a data file to its own filegroup;
// the file editor goes by the Type cell and takes the group from the row. leadingBlank only
// decides whether a blank follows the opening parenthesis, as in the create script.
void AddFile(QStringList &lines, const TTbsScriptState &s, const TTbsRow &r, const QString &name, bool leadingBlank)
{
    QString clauses = (leadingBlank ? QStringLiteral(" NAME = ") : QStringLiteral("NAME = ")) + NLiteral(name)
                      + QStringLiteral(", FILENAME = ") + NLiteral(r.Path) + QStringLiteral(", ") + AddClauses(r);
    // The FILENAME part brings its own ", ", so there are two characters to cut even when
    // AddClauses returned nothing.
    clauses.chop(2);
    const QString kind = r.Type.trimmed();
    lines << QStringLiteral("ALTER DATABASE ") + Db(s);
    if (s.FileGroupMode || kind == QStringLiteral("データ")) {
        lines << QStringLiteral("  ADD FILE (") + clauses + QLatin1Char(')');
        lines << ToFileGroup(s, s.FileGroupMode ? s.Name : r.FileGroup);
    } else if (kind == QStringLiteral("ログ")) {
        // A log file belongs to no filegroup, so no TO FILEGROUP line follows.
        lines << QStringLiteral("  ADD LOG FILE (") + clauses + QLatin1Char(')');
    }
    lines << kGo;
}

// Cells are compared as text, so "10" against "10.0" is a difference. Type and FileGroup are not
// looked at here; TbsAlterScript tests them itself.
bool RowDiffers(const TTbsRow &a, const TTbsRow &b, bool withName)
{
    return (withName && a.Name != b.Name) || a.Path != b.Path || a.Size != b.Size || a.Next != b.Next
           || a.UniNext != b.UniNext || a.Max != b.Max;
}

// The MODIFY FILE of a loaded row: NAME first, each property after it;
// version 8 takes one property per statement.
void ModifyFile(QStringList &lines, const TTbsScriptState &s, const QString &name, const QStringList &properties)
{
    const QString head = QStringLiteral("MODIFY FILE (NAME = ") + NLiteral(name);
    if (s.DBVer < 9) {
        for (const QString &p : properties)
            lines << QStringLiteral("ALTER DATABASE ") + Db(s) << head + QStringLiteral(", ") + p + QLatin1Char(')')
                  << kGo;
        return;
    }
    lines << QStringLiteral("ALTER DATABASE ") + Db(s)
          << head + QStringLiteral(", ") + properties.join(QStringLiteral(", ")) + QLatin1Char(')') << kGo;
}

// SIZE appears only when the file grows, MAXSIZE whenever the cell holds a usable limit, and
// FILEGROWTH in each case. The list is therefore never empty, which ModifyFile relies on: its head
// is followed by a comma.
QStringList ChangedProperties(const TTbsRow &cur, const TTbsRow &saved, bool renames)
{
    QStringList p;
    if (renames && saved.Name != cur.Name)
        p << QStringLiteral("NEWNAME = ") + NLiteral(cur.Name);
    bool ok = false;
    const double savedSize = saved.Size.trimmed().toDouble(&ok);
    if (!ok && !saved.Size.trimmed().isEmpty())
        throw Exception(QStringLiteral("'%1' は有効な数値ではありません。").arg(saved.Size));
    // MODIFY FILE refuses a size that is not larger than the present one. Saved "10" and typed
    // "12.5" give SIZE = 12800KB; typed "8" gives no SIZE at all.
    if (savedSize < TextToFloatDef(cur.Size, 0))
        p << QStringLiteral("SIZE = ") + MBToKBText(cur.Size) + QStringLiteral("KB");
    const QString max = cur.Max.trimmed();
    if (max == kUnlimited) {
        p << QStringLiteral("MAXSIZE = ") + kUnlimited;
    } else {
        // A limit counts only as a whole number from 1 to 2097151. An empty cell or 0 writes no
        // MAXSIZE, and the server keeps the limit it has.
        const qint64 mb = max.toLongLong(&ok);
        if (ok && mb >= 1 && mb < kMaxSizeLimit)
            p << QStringLiteral("MAXSIZE = ") + MBToKBText(max) + QStringLiteral("KB");
    }
    p << Growth(cur);
    return p;
}

} // namespace

// A page is 8192 bytes, so 100 pages are 0.78125 MB, shown as 0.78. nearbyint follows the current
// rounding mode, by default ties to even; std::round would take halves away from zero.
double PagesToMB(const QString &pages)
{
    const double mb = TextToFloatDef(pages.trimmed(), 0) * 8192.0 / 1048576.0;
    return std::nearbyint(mb * 100.0) / 100.0;
}

// 30 used pages of 128 give 234.375 and so 234. A size that does not parse becomes 0 and is caught
// by the second test, so the division never meets a zero.
qint64 UsagePerMille(const QString &usedPages, const QString &sizePages)
{
    if (sizePages.trimmed() == QLatin1String("0"))
        return 0;
    const qint64 used = usedPages.trimmed().toLongLong();
    const qint64 size = sizePages.trimmed().toLongLong();
    if (size == 0)
        return 0;
    return static_cast<qint64>(std::nearbyint(static_cast<double>(used) / static_cast<double>(size) * 1000.0));
}

QString FormatMB(double mb, int decimals)
{
    const double factor = std::pow(10.0, decimals);
    const double v = std::nearbyint(mb * factor) / factor;
    // A small negative value rounds to negative zero, which would print as "-0.00"; the comparison
    // replaces it with plain 0.
    return QString::number(v == 0 ? 0.0 : v, 'f', decimals);
}

// Text that is no number becomes "0", so a caller that wants the clause left out has to test the
// cell first, as AddClauses does.
QString MBToKBText(const QString &cell)
{
    return FloatToStr(TextToFloatDef(cell.trimmed(), 0) * 1024.0);
}

// Both branches give the same eleven columns in the same order, so a reader can go by position on
// either version. A column added to one has to be added to the other at the same place.
QString TbsFileQuery(int dbVer, bool fileGroupMode)
{
    QString sql;
    if (dbVer >= 9) {
        sql = QStringLiteral("select name, physical_name, filegroup_name(data_space_id), size, growth, max_size, "
                             "fileproperty(name, 'SpaceUsed'), state_desc, is_percent_growth, "
                             "fileproperty(name, 'IsLogFile'), file_id FROM master.sys.master_files\r\n");
        sql += fileGroupMode ? QStringLiteral("where filegroup_name(data_space_id) = :FILEGROUP \r\n")
                             : QStringLiteral("where name = :FILE\r\n");
        // master_files covers the whole server, hence the database condition. filegroup_name and
        // fileproperty still resolve in the current database, so the use line stays necessary. The
        // sysfiles branch sees the current database only.
        sql += QStringLiteral(" and database_id = db_id(:DATABASE)\r\n and is_name_reserved = 'False'");
    } else {
        sql =
            QStringLiteral("select name, filename, filegroup_name(groupid), size, growth, maxsize, "
                           "fileproperty(name, 'SpaceUsed'), 'ONLINE', case when status > 1048576 then 1 else 0 "
                           "end is_percent_growth, fileproperty(name, 'IsLogFile'), fileid file_id FROM sysfiles\r\n");
        sql += fileGroupMode ? QStringLiteral("where filegroup_name(groupid) = :FILEGROUP")
                             : QStringLiteral("where name = :FILE");
    }
    return sql;
}

bool TbsIsPercent(const QString &value)
{
    const QString v = value.trimmed();
    return v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1");
}

QStringList TbsCreateScript(const TTbsScriptState &s)
{
    QStringList lines;
    // The filegroup has to exist before a file can join it, so its batch comes first.
    if (s.FileGroupMode && s.CreateMode)
        lines << QStringLiteral("ALTER DATABASE ") + Db(s) << QStringLiteral("  ADD FILEGROUP ") + Named(s, s.Name)
              << kGo;
    for (const TTbsRow &r : s.Rows) {
        // A filegroup row without a logical name is passed over. The file editor's row is not
        // tested, because its name comes from s.Name.
        if (s.FileGroupMode && r.Name.trimmed().isEmpty())
            continue;
        AddFile(lines, s, r, s.FileGroupMode ? r.Name : s.Name, true);
    }
    return lines;
}

// Returns no lines when nothing differs. For a filegroup, new files are added first and loaded
// ones altered after; the file editor only ever alters its first row.
QStringList TbsAlterScript(const TTbsScriptState &s)
{
    QStringList lines;
    // Rows and Saved pair by index. Different lengths count as a change at once, which also keeps
    // the loop below from reading past the end of Saved.
    bool changed = s.Rows.size() != s.Saved.size();
    for (int i = 0; !changed && i < s.Rows.size(); ++i)
        changed = RowDiffers(s.Rows[i], s.Saved[i], true) || s.Rows[i].Type != s.Saved[i].Type
                  || s.Rows[i].FileGroup != s.Saved[i].FileGroup;
    if (!changed)
        return lines;
    if (!s.FileGroupMode) {
        if (s.Rows.isEmpty() || s.Saved.isEmpty())
            return lines;
        const TTbsRow &cur = s.Rows.first();
        // The file editor's path column stands where the filegroup editor has its name.
        if (RowDiffers(cur, s.Saved.first(), false))
            ModifyFile(lines, s, s.Name, ChangedProperties(cur, s.Saved.first(), false));
        return lines;
    }
    // Rows from Loaded on are not on the server yet: with Loaded 2 and four rows, indexes 2 and 3
    // are added. A row without a path is skipped.
    for (int i = s.Loaded; i < s.Rows.size(); ++i) {
        const TTbsRow &r = s.Rows[i];
        if (r.Path.isEmpty())
            continue;
        AddFile(lines, s, r, r.Name, false);
    }
    for (int i = 0; i < s.Loaded && i < s.Rows.size() && i < s.Saved.size(); ++i) {
        const TTbsRow &cur = s.Rows[i];
        const TTbsRow &saved = s.Saved[i];
        // Path is not part of this test, so a loaded row that differs only there writes nothing.
        if (cur.Name == saved.Name && cur.Size == saved.Size && cur.Next == saved.Next && cur.UniNext == saved.UniNext
            && cur.Max == saved.Max)
            continue;
        // The server still knows the file by its saved name; the typed one travels as NEWNAME.
        ModifyFile(lines, s, saved.Name, ChangedProperties(cur, saved, true));
    }
    return lines;
}

// sysfiles and filegroup_id work in the current database, so useText has to switch to the right
// one.
QString TbsDropFilesQuery(const QString &useText, const QString &fileGroup)
{
    // N: a filegroup named outside the code page would list no files.
    return useText + QStringLiteral("select name from sysfiles where groupid = filegroup_id(N") + QuoteSQLStr(fileGroup)
           + QLatin1Char(')');
}

QStringList TbsDropScript(const TTbsScriptState &s, bool useMaster, const QStringList &files)
{
    QStringList lines;
    if (useMaster)
        lines << QStringLiteral("use master") << kGo;
    const QString head = QStringLiteral("ALTER DATABASE ") + Db(s);
    if (!s.FileGroupMode)
        return lines << head + QStringLiteral(" REMOVE FILE ") + Named(s, s.Name) << kGo;
    // A filegroup can only be removed once it is empty, so its files go first. They come from the
    // catalogue list and not from the grid, which also covers files the grid does not show.
    for (const QString &f : files)
        lines << head + QStringLiteral(" REMOVE FILE ") + BracketCatalogName(f.trimmed()) << kGo;
    lines << head + QStringLiteral(" REMOVE FILEGROUP ") + Named(s, s.Name) << kGo;
    return lines;
}

QStringList TbsDeleteScript(const TTbsScriptState &s, bool withFileGroup)
{
    // No "go" follows this line, so it shares a batch with the first statement after it.
    QStringList lines{QStringLiteral("use ") + BracketName(QStringLiteral("master"))};
    const QString head = QStringLiteral("alter database ") + Db(s);
    if (s.FileGroupMode) {
        for (const TTbsRow &r : s.Rows)
            if (!r.Name.trimmed().isEmpty())
                lines << head + QStringLiteral(" remove file ") + BracketCatalogName(r.Name) << kGo;
    } else {
        lines << head + QStringLiteral(" remove file ") + Named(s, s.Name) << kGo;
    }
    // Last for the same reason as in TbsDropScript: the files above must be gone.
    if (withFileGroup)
        lines << head + QStringLiteral(" remove filegroup ") + Named(s, s.Name) << kGo;
    return lines;
}

// --- The contents page -------------------------------------------------------

namespace {

// The result is appended behind existing conditions and therefore starts with "and"; an empty
// string filters nothing.
QString ContentsFilter(int dbVer, bool showSysObj)
{
    if (showSysObj)
        return QString();
    if (dbVer >= 9)
        return QStringLiteral(" and obj.type <> N'S' and obj.name <> N'dtproperties' and (obj.is_ms_shipped <> 1 "
                              "and (select major_id from sys.extended_properties where major_id = obj.object_id "
                              "and minor_id = 0 and class = 1 and name = N'microsoft_database_tools_support' ) is "
                              "null)");
    return QStringLiteral(" AND obj.xtype NOT IN (N'S', N'V', N'P',N'RF',N'X', N'FN', N'IF', N'TF') AND obj.name <> "
                          "N'dtproperties' AND objectproperty(obj.id, N'IsMSShipped') <> 1 AND "
                          "objectproperty(obj.id, N'IsSystemTable') <> 1");
}

} // namespace

// Four selects with equal columns: tables, indexes, keys, and the remaining object types. An index
// or key names its table in PARENT_OBJECT_NAME, the others leave it null.
QString TbsContentsQuery(const QString &useText, int dbVer, bool showSysObj)
{
    const bool v9 = dbVer >= 9;
    const QString desc = v9 ? QStringLiteral("obj.type_desc") : QStringLiteral("'UNKNOWN'");
    // Version 8 has no schema_name; the owner is the schema there.
    const QString schema = v9 ? QStringLiteral("schema_name(obj.schema_id)") : QStringLiteral("user_name(obj.uid)");
    // The condition that is true for each row lets every later part start with AND.
    const QString from = v9 ? QStringLiteral("FROM sys.indexes idx INNER JOIN sys.objects obj ON idx.object_id = "
                                             "obj.object_id WHERE 0 = 0")
                            : QStringLiteral("FROM sysindexes idx INNER JOIN sysobjects obj ON idx.id = obj.id "
                                             "WHERE 0 = 0");
    const QString fg = v9 ? QStringLiteral(" AND idx.data_space_id = filegroup_id(:FILEGROUP)")
                          : QStringLiteral(" AND idx.groupid = filegroup_id(:FILEGROUP)");
    // The closing parenthesis at the end belongs to the "EXISTS(" that the pieces put in front of
    // this text.
    const QString constraint = QStringLiteral(
        " SELECT con.constid, con.id FROM sysconstraints con INNER JOIN dbo.sysobjects AS conobj ON conobj.id = "
        "con.constid WHERE conobj.name = idx.name AND con.id = obj.id )");
    struct Piece
    {
        // These are SQL expressions, not values: 'IX' brings its own quotes, while obj.type is a
        // column.
        QString Type, Name, Parent, Where;
        // Set for tables, which the join can return once for each matching index.
        bool Distinct;
    };
    const QString nullName = QStringLiteral("cast(null as nvarchar)");
    QList<Piece> pieces;
    if (v9)
        pieces = {{"obj.type", "obj.name", nullName,
                   " AND obj.type IN ('U', 'S') AND ( (idx.is_primary_key = 1) or (idx.type = 0) )", true},
                  {"'IX'", "idx.name", "obj.name", " AND NOT( (idx.is_primary_key = 1) or (idx.type = 0) )", false},
                  {"'PK'", "idx.name", "obj.name",
                   " AND ( (idx.is_primary_key = 1) or (idx.is_unique_constraint = 1) )", false},
                  {"obj.type", "obj.name", nullName, " AND obj.type NOT IN ('U', 'S')", false}};
    else
        pieces = {{"obj.type", "obj.name", nullName, " AND obj.type IN ('U', 'S')", true},
                  {"'IX'", "idx.name", "obj.name", " AND (idx.indid <> 0) AND NOT EXISTS(" + constraint, false},
                  {"'PK'", "idx.name", "obj.name", " AND (idx.indid <> 0) AND EXISTS(" + constraint, false},
                  {"obj.type", "obj.name", nullName, " AND obj.type NOT IN ('U', 'S')", false}};
    QStringList selects;
    for (const Piece &p : pieces)
        selects << (p.Distinct ? QStringLiteral("SELECT DISTINCT ") : QStringLiteral("SELECT ")) + p.Type
                       + QStringLiteral(" AS OBJECT_TYPE, ") + desc + QStringLiteral(" AS OBJECT_TYPE_DESC, ") + p.Name
                       + QStringLiteral(" AS OBJECT_NAME, ") + schema + QStringLiteral(" AS SCHEMA_NAME, ") + p.Parent
                       + QStringLiteral(" AS PARENT_OBJECT_NAME ") + from + p.Where + fg
                       + ContentsFilter(dbVer, showSysObj);
    return useText + selects.join(QStringLiteral(" UNION ALL "));
}

// Returns one batch in which the use line and the drop go to the server together.
QString TbsContentsDropSQL(int kind, const QString &database, const QString &schema, const QString &name,
                           const QString &parent, int dbVer)
{
    QString drop;
    switch (kind) {
    case 45: drop = QStringLiteral("DROP TABLE ") + QuoteName(schema) + QLatin1Char('.') + QuoteName(name); break;
    case 46:
        // Version 9 takes DROP INDEX [IX1] ON [dbo].[T1], older servers DROP INDEX
        // [dbo].[T1].[IX1].
        drop = dbVer >= 9 ? QStringLiteral("DROP INDEX ") + QuoteName(name) + QStringLiteral(" ON ") + QuoteName(schema)
                                + QLatin1Char('.') + QuoteName(parent)
                          : QStringLiteral("DROP INDEX ") + QuoteName(schema) + QLatin1Char('.') + QuoteName(parent)
                                + QLatin1Char('.') + QuoteName(name);
        break;
    case 66:
        // An index that backs a key cannot be removed with DROP INDEX; it goes with its
        // constraint.
        drop = QStringLiteral("ALTER TABLE ") + QuoteName(schema) + QLatin1Char('.') + QuoteName(parent)
               + QStringLiteral(" DROP CONSTRAINT ") + QuoteName(name);
        break;
    default: return QString();
    }
    // Another window may have switched the shared session since the list was read.
    return QStringLiteral("use ") + QuoteName(database) + QStringLiteral("\r\n") + drop;
}
