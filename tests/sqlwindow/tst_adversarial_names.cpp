// Hostile names through every builder of SQL: a name may reach a statement
// only bracketed (with "]" doubled), double-quoted (with '"' doubled), inside
// a string literal (with "'" doubled) or as a bound parameter; a name that
// is a regular identifier and no reserved word may also stand bare.

#include "admin/fdb_script.h"
#include "editors/security/frole_script.h"
#include "editors/security/fschema_script.h"
#include "editors/security/flogin_script.h"
#include "editors/security/fuser_script.h"
#include "editors/security/rresource.h"
#include "connection/fobject_script.h"
#include "connection/fobject_sql.h"
#include "controls/rdata_exporttext.h"
#include "controls/zkdbgrid_edit.h"
#include "core/zksub_text.h"
#include "connection/fddlexec.h"
#include "platform/db/dbsql.h"
#include "sqlwindow/fsqlrun.h"
#include "admin/fbackup.h"
#include "core/zkforms.h"
#include "editors/fobjecteditor_ddl.h"
#include "editors/rstorage.h"
#include "admin/fdblist.h"
#include "admin/frestore.h"
#include "editors/table/tablealter.h"
#include "editors/table/tablecompile.h"
#include "editors/schema/fsynonym.h"
#include "editors/table/constdef.h"
#include "editors/table/findex_script.h"
#include "editors/table/tablescript.h"
#include "controls/zkgrid.h"
#include "editors/rstorage.h"
#include "sqlwindow/fexecprc.h"
#include "sqlwindow/ffldlist.h"
#include "sqlwindow/ftablelist.h"
#include "sqlwindow/rMemo.h"
#include "sqlwindow/zksqlbld_text.h"
#include "jobs/fexecjob.h"
#include "jobs/fjob_script.h"
#include "jobs/fjobhistory.h"
#include "jobs/fjoblist.h"
#include "jobs/fjobschedule.h"
#include "jobs/fsqlmemo.h"
#include "jobs/jobgrids.h"
#include "jobs/msdbscript.h"
#include "platform/rtl/exceptions.h"
#include "support/names/hostilenames.h"
#include "datagen/datagen_run.h"
#include "datagen/datagenmodel.h"
#include "datagen/datagenvalues.h"
#include "datagen/fcomp.h"
#include "platform/db/dberror.h"
#include "platform/db/dbodbc.h"
#include "tools/fmatrix.h"
#include "tools/loadtest.h"
#include "support/scripted/scriptedbackend.h"

#include "platform/db/dbconnection.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QHash>

#include <functional>

namespace {

// The names every builder is given. "SeLeCt" is a reserved word that the
// builders' own keywords (written in one case) never spell.
const QStringList &hostileNames()
{
    static const QStringList names = {
        QStringLiteral("a]b"),
        QStringLiteral("x'y"),
        QStringLiteral("名 前"),
        QStringLiteral("1abc"),
        QStringLiteral("SeLeCt"),
        QStringLiteral("a.b"),
        QStringLiteral("[a]; x"),
        QStringLiteral("\"q"),
        QString(128, QLatin1Char('n')) + QStringLiteral("]"),
        QStringLiteral("t\tab"),
        // Line breaks, a line "go" (and one with a statement between two),
        // blanks only, and "]" with "'".
        QStringLiteral("a\r\nb"),
        QStringLiteral("a\nb"),
        QStringLiteral("x\r\ngo\r\ny"),
        QStringLiteral("x\r\ngo\r\nexec sp_who\r\ngo\r\ny"),
        QStringLiteral("   "),
        QStringLiteral("a]b'c"),
    };
    return names;
}

struct Token
{
    enum Kind { Other, Literal, Bracketed, Quoted, Comment } kind = Other;
    qsizetype start = 0;
    qsizetype end = 0; // one past
    QString content;   // literals and names unescaped
    bool open = false; // never closed
};

// A T-SQL lexer of its own: literals ('...', N'...'), [names], "names",
// comments; everything else is Other, one character at a time.
QList<Token> lex(const QString &s)
{
    QList<Token> tokens;
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto quoted = [&](Token::Kind kind, QChar close, qsizetype from, qsizetype start) {
        Token t{kind, start, n, {}, true};
        qsizetype j = from;
        while (j < n) {
            if (s[j] == close) {
                if (j + 1 < n && s[j + 1] == close) {
                    t.content += close;
                    j += 2;
                    continue;
                }
                t.end = j + 1;
                t.open = false;
                break;
            }
            t.content += s[j++];
        }
        tokens << t;
        i = t.end;
    };
    while (i < n) {
        const QChar c = s[i];
        const QChar next = i + 1 < n ? s[i + 1] : QChar();
        if (c == QLatin1Char('\''))
            quoted(Token::Literal, c, i + 1, i);
        else if ((c == QLatin1Char('N') || c == QLatin1Char('n')) && next == QLatin1Char('\'')
                 && (i == 0 || !(s[i - 1].isLetterOrNumber() || s[i - 1] == QLatin1Char('_'))))
            quoted(Token::Literal, next, i + 2, i);
        else if (c == QLatin1Char('['))
            quoted(Token::Bracketed, QLatin1Char(']'), i + 1, i);
        else if (c == QLatin1Char('"'))
            quoted(Token::Quoted, c, i + 1, i);
        else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            qsizetype e = i;
            while (e < n && s[e] != QLatin1Char('\n'))
                ++e;
            tokens << Token{Token::Comment, i, e, {}};
            i = e;
        } else {
            tokens << Token{Token::Other, i, i + 1, QString(c)};
            ++i;
        }
    }
    return tokens;
}

// A regular identifier and no reserved word: what the bracketing helper
// itself leaves bare.
bool mayStandBare(const QString &name)
{
    return BracketName(name) == name;
}

// Empty when STATEMENT carries NAME soundly (or not at all), else why not.
QString misuse(const QString &statement, const QString &name)
{
    const QList<Token> tokens = lex(statement);
    // Where the name stands as written, it must lie inside one literal or
    // quoted name: anything else means it escaped its quoting. (Blanks only
    // stand between any two words: such a name is looked for as a token.)
    const bool blanks = TrimBlanks(name).isEmpty();
    for (qsizetype at = blanks ? -1 : statement.indexOf(name); at >= 0; at = statement.indexOf(name, at + 1)) {
        const qsizetype end = at + name.size();
        bool inside = false;
        for (const Token &t : tokens) {
            if (t.kind != Token::Other && t.start < at && end < t.end + (t.kind == Token::Comment ? 1 : 0)) {
                inside = true;
                break;
            }
        }
        if (!inside && !mayStandBare(name))
            return QStringLiteral("stands unquoted at %1").arg(at);
    }
    // A literal or quoted name that ends inside the name's text shows a
    // quote of the name that was not doubled.
    for (const Token &t : tokens) {
        if (t.open)
            return QStringLiteral("a literal or quoted name is left open");
    }
    return {};
}

// The name reaches the statement at all, in one of the sound forms (a
// builder that drops it passes misuse() trivially).
bool carries(const QString &statement, const QString &name, const QStringList &params)
{
    if (params.contains(name))
        return true;
    if (mayStandBare(name) && statement.contains(name))
        return true;
    for (const Token &t : lex(statement)) {
        if ((t.kind == Token::Bracketed || t.kind == Token::Quoted) && t.content == name)
            return true;
        if (t.kind == Token::Literal
            && (t.content.contains(name)
                || t.content.contains(QLatin1Char('[') + QString(name).replace(QLatin1Char(']'), QStringLiteral("]]"))
                                      + QLatin1Char(']'))))
            return true;
    }
    return false;
}

struct Builder
{
    const char *what;
    std::function<QStringList(const QString &)> build;
    bool mustCarry = true;
};

TzkExportRecord oneCell()
{
    TzkExportRecord record;
    TzkExportCell cell;
    cell.type = ftInteger;
    cell.text = QStringLiteral("1");
    record << cell;
    return record;
}

// A design of two boxes of the name joined on a column of the name, with a
// criterion and an order on it, in every statement kind: as the catalogue
// gives a table and its columns to the designer.
QStringList designTexts(const QString &n)
{
    QStringList out;
    for (TzkSQLType kind : {sqltSelect, sqltInsert, sqltUpdate, sqltDelete, sqltCreateView}) {
        TzkDesign d;
        d.Kind = kind;
        d.ViewName = QStringLiteral("v");
        d.Boxes = {{QString(), QString(), n, QStringLiteral("a"), QStringLiteral("a.")},
                   {QString(), QString(), n, QStringLiteral("b"), QStringLiteral("b.")}};
        d.Joins = {{0, 1, n, n, ctEQ, jtInner}, {0, 1, n, n, ctEQ, jtLeftOuter}};
        d.Rows = {{QStringLiteral("a.c"), QStringLiteral("1"), true, QStringLiteral("降順"), QString(), QString(),
                   QStringLiteral("= 1")}};
        out << DesignStatementLines(d).join(QStringLiteral("\r\n"));
    }
    return out;
}

// The object tree's insertion text of a table node, its column nodes and a
// database node, all named n.
QString treeText(const QString &n)
{
    std::vector<TNodeSelInfo> nodes = {{n + u'.' + n, QString(), 45, 3, 0, 0, true},
                                       {n, QString(), 0, 4, 0, 0, true},
                                       {n, QString(), 0, 4, 1, 0, true},
                                       {n + u'.' + n, n, 45, 3, 1, 1, true}};
    return BuildTreeSelText(nodes);
}

const QList<Builder> &builders()
{
    static const TCatalogDialect v15{15, false, false};
    static const TCatalogDialect v8{8, false, false};
    static const QList<Builder> list = {
        {"UseText", [](const QString &n) { return QStringList{UseText(n)}; }},
        {"GetUserSQL",
         [](const QString &n) {
             return QStringList{GetUserSQL(v15, n, true), GetUserSQL(v15, n, false), GetUserSQL(v8, n, false)};
         }},
        {"GetObjectSQL",
         [](const QString &n) {
             return QStringList{GetObjectSQL(v15, n, QStringLiteral("TABLE")),
                                GetObjectSQL(v8, n, QStringLiteral("VIEW"))};
         }},
        {"ObjectListSQL",
         [](const QString &n) {
             TObjectListQuery q;
             q.Dialect = v15;
             q.Database = n;
             QStringList out{ObjectListSQL(q)};
             q.Dialect = v8;
             q.View = TObjectListView::Index;
             q.Fragment = true;
             out << ObjectListSQL(q);
             return out;
         }},
        {"FragmentPermsSQL",
         [](const QString &n) {
             return QStringList{FragmentPermsSQL(v15, n), FragmentPermsSQL(v8, n)};
         }},
        {"TempIdxCreateSQL",
         [](const QString &n) {
             return QStringList{TempIdxCreateSQL(n), TempIdxFillSQL(n)};
         }},
        {"IndexObjectProbeSQL", [](const QString &n) { return QStringList{IndexObjectProbeSQL(n, n)}; }},
        {"RenameObjectSQL", [](const QString &n) { return QStringList{RenameObjectSQL(n, n, n, n)}; }},
        {"RenameIndexSQL", [](const QString &n) { return QStringList{RenameIndexSQL(n, n, n, n, n)}; }},
        {"FieldListSQL",
         [](const QString &n) {
             return QStringList{FieldListSQL(8, n), FieldListSQL(15, n)};
         }},
        {"TableListSQL",
         [](const QString &n) {
             return QStringList{TableListSQL(15, false, n, TTableListKinds(tlkTable | tlkView | tlkSynonym)),
                                TableListSQL(8, false, n, TTableListKinds(tlkTable | tlkView | tlkSynonym))};
         }},
        {"ExecProcCallSQL", [](const QString &n) { return QStringList{ExecProcCallSQL(n, n, {}, {})}; }},
        {"ExecProcTableSQL", [](const QString &n) { return QStringList{ExecProcTableSQL(n, n, n, {"1"})}; }},
        {"DesignStatementLines", designTexts},
        {"ObjTreeColumnListSQL", [](const QString &n) { return QStringList{ObjTreeColumnListSQL(n, n)}; }},
        {"CatalogUsePrefix",
         [](const QString &n) {
             return QStringList{CatalogUsePrefix(n), SynonymTargetSQL(n), KeyColumnsSQL(n, false),
                                KeyColumnsSQL(n, true), TableColumnsSQL(n)};
         }},
        {"InsertStatement",
         [](const QString &n) {
             return QStringList{InsertStatement(InsertTableName(QString(n).replace(QLatin1Char('.'), QLatin1Char('_'))),
                                                {n}, oneCell())};
         }},
        {"GrantScript",
         [](const QString &n) {
             TGrantContext c;
             c.Database = n;
             c.Schema = n;
             c.CurrentDatabase = QStringLiteral("other");
             TGrantRow row{n, QStringLiteral("SELECT"), QStringLiteral("NO"), n, QStringLiteral("SL")};
             TGrantRow deny{n, QStringLiteral("UPDATE"), QStringLiteral("DENY"), n, QStringLiteral("UP")};
             return GrantScript(c, {row, deny});
         }},
        {"ConstCreateScript ConstDropScript ConstDeleteStatement",
         [](const QString &n) {
             // Every kind, typed (new) and from the catalogue, in a shown
             // window and in a script that names the database and schema.
             static TScriptOption options;
             options.Database = 0;
             options.Owner = 0;
             QStringList out;
             for (bool isNew : {true, false}) {
                 for (int type = ctPrimary; type <= ctDefault; ++type) {
                     TConstDef d;
                     d.Type = TConstType(type);
                     d.IsNew = isNew;
                     d.Database = d.DefDatabase = d.Schema = d.Name = d.Table = n;
                     d.RefSchema = d.RefTable = d.RefIndex = d.DefaultColumn = n;
                     d.Columns = {n, n};
                     d.RefColumns = {{n, n}};
                     d.Expression = QStringLiteral("(1)");
                     for (bool script : {false, true}) {
                         TDDLContext c;
                         c.ScriptMode = script;
                         c.Options = &options;
                         c.LogonDatabase = QStringLiteral("other");
                         out << ConstCreateScript(d, c) << ConstDropScript(d, c);
                     }
                     out << ConstDeleteStatement(d);
                 }
             }
             return out;
         }},
        {"IndexCreateScript IndexDropScript IndexDeleteStatement IndexRowSQL",
         [](const QString &n) {
             // Typed (new) and from the catalogue, every kind and tail, in a
             // shown window and in a script; on Azure and before 9.
             static TScriptOption options;
             options.Database = 0;
             options.Owner = 0;
             QStringList out;
             for (bool isNew : {true, false}) {
                 TIndexDef d;
                 d.IsNew = isNew;
                 d.Database = d.Schema = d.Name = d.TableOwner = d.Table = d.LoadedTable = n;
                 d.Columns = {n, n};
                 d.Descending = {n};
                 d.Included = {n};
                 for (bool cci : {false, true}) {
                     d.ClusteredColumnStore = cci;
                     d.Enabled = !cci;
                     for (int dbVer : {8, 12}) {
                         for (bool azure : {false, true}) {
                             for (bool script : {false, true}) {
                                 TDDLContext c;
                                 c.Dialect.DBVer = dbVer;
                                 c.Dialect.IsAzure = azure;
                                 c.ScriptMode = script;
                                 c.Options = &options;
                                 c.LogonDatabase = QStringLiteral("other");
                                 d.NeedRecreate = script;
                                 out << IndexCreateScript(d, c) << IndexDropScript(d, c);
                             }
                             out << IndexDeleteStatement(d, azure);
                         }
                     }
                 }
             }
             out << IndexRowSQL(8, n, n, n) << IndexRowSQL(12, n, n, n);
             return out;
         }},
        {"RenameConstColumns RenameIndexColumns",
         [](const QString &n) {
             // A rebuild gives a column the name: the constraints and indexes
             // re-created on it write it soundly, in a CHECK clause too.
             const TColumnRenames renames{{QStringLiteral("old"), n}};
             QStringList out;
             for (TConstType type : {ctUnique, ctForeign, ctCheck}) {
                 TConstDef d;
                 d.Type = type;
                 d.IsNew = false;
                 d.Database = d.DefDatabase = d.Schema = d.RefSchema = "s";
                 d.Name = "k";
                 d.Table = d.RefTable = "t";
                 d.RefIndex = "PK_t";
                 d.Columns = {"old"};
                 d.RefColumns = {{"old", "old"}};
                 d.Expression = "([old]>(0) and 'old'<>'[old]')";
                 RenameConstColumns(d, renames);
                 out << ConstCreateScript(d, TDDLContext());
             }
             TIndexDef i;
             i.IsNew = false;
             i.Database = i.Schema = i.TableOwner = i.Table = i.LoadedTable = "t";
             i.Name = "ix";
             i.Columns = {"old"};
             i.Descending = {"old"};
             i.Included = {"old"};
             i.Filter = "([old]>(0))";
             RenameIndexColumns(i, renames);
             out << IndexCreateScript(i, TDDLContext());
             // A CHECK clause keeps its own line breaks, a name's among them.
             return QStringList{out.join(QStringLiteral("\r\n"))};
         }},
        {"TableDropScript",
         [](const QString &n) {
             TDDLContext c;
             return TableDropScript(n, n, n, c);
         }},
        {"TableCreateScript",
         [](const QString &n) {
             // The name everywhere a name goes: database, schema, table,
             // columns (typed and loaded), default and key names, comments,
             // periods and history table; a new table and an existing one.
             TCreateInput in;
             in.Database = in.Schema = in.Name = in.Comment = n;
             in.SavedComment = "x";
             TCreateColumn loaded;
             loaded.LoadedRow = 1;
             loaded.Name = loaded.SavedName = loaded.Comment = loaded.SavedComment = n;
             loaded.Type = "nvarchar";
             loaded.Default = "('a')";
             loaded.Primary = true;
             TCreateColumn typed = loaded;
             typed.LoadedRow = 0;
             typed.SavedName.clear();
             TCreateColumn start = loaded;
             start.Name = start.SavedName = n + "s";
             TCreateColumn end = loaded;
             end.Name = end.SavedName = n + "e";
             in.Columns = {loaded, typed, start, end};
             in.DefaultColumns = {{n, n}};
             in.Versioned = true;
             in.StartColumn = start.Name;
             in.EndColumn = end.Name;
             in.HistorySchema = in.HistoryTable = n;
             in.Key.Columns = {n};
             in.Key.IndexFound = true;
             in.Key.IndexName = n;
             in.NeedRecreate = false;
             TDDLContext c;
             QStringList out = TableCreateScript(in, c);
             in.IsNew = true;
             in.Temporary = true;
             out << TableCreateScript(in, c);
             in.Temporary = false;
             in.CopySchema = in.CopyTable = n;
             out << TableCreateScript(in, c);
             return out;
         }},
        {"RestoreScript",
         [](const QString &n) {
             // The target typed and from the catalogue, a logical file and
             // the standby file named after it.
             TRestoreRequest r;
             r.Target = n;
             r.Kind = rkFiles;
             r.BackupFiles = {n + QStringLiteral(".bak")};
             r.Positions = {QStringLiteral("1"), QStringLiteral("2")};
             r.Files = {{n, n + QStringLiteral(".ndf"), QString()}};
             r.State = rsStandby;
             r.Standby = n;
             QStringList out = RestoreScript(r);
             r.TargetFromCatalogue = true;
             r.Kind = rkDatabase;
             out << RestoreScript(r);
             return QStringList{out.join(QStringLiteral("\r\n"))};
         }},
        {"DbCreateScript DbAlterScript DbDropScript",
         [](const QString &n) {
             // The name as database, file, filegroup and owner, typed and
             // from the catalogue.
             TDbScriptState s;
             s.Name = n;
             s.Files = {{n, "データ", "PRIMARY", "1", "C:\\", "", "128", "1", "-1"},
                        {n, "データ", n, "1", "C:\\", "", "128", "1", "-1"},
                        {n, "ログ", "", "1", "C:\\", "", "10", "2", "-1"},
                        QStringList(9)};
             s.Groups = {{"PRIMARY", "1", "", ""}, {n, "1", "1", "1"}, QStringList(4)};
             s.Owner = n;
             TDbScriptContext c;
             c.ReadOnlyProbe = [](const QString &) { return std::optional<bool>(); };
             QStringList out = DbCreateScript(s, c);
             c.CatalogueNames = true;
             out << DbCreateScript(s, c) << DbDropScript(n, true, c);
             TDbScriptState saved = s;
             saved.Files[1][5] = "f.ndf";
             saved.Groups[1][2] = "0";
             saved.Groups << QStringList{n + "2", "0", "", ""};
             saved.Owner = "sa";
             s.Files[1][5] = "f.ndf";
             s.Files.insert(1, {n, "データ", n, "1", "C:\\", "", "128", "1", "-1"});
             s.Groups.insert(2, {n + "3", "", "", ""});
             out << DbAlterScript(s, saved, c);
             return QStringList{out.join(QStringLiteral("\r\n"))};
         }},
        {"UserCreateScript UserAlterScript UserDropScript",
         [](const QString &n) {
             // The name as user, login, default schema and owned schema,
             // typed (a new user) and from the catalogue.
             TUserScriptState s;
             s.Name = s.Login = s.DefSchema = n;
             s.IsNew = true;
             s.LoginEnabled = s.DefSchemaEnabled = s.OwnedShown = true;
             s.Owned = {{n, true, false}, {n + "2", false, true}};
             TUserScriptContext c;
             c.Database = n;
             QStringList out;
             UserCreateScript(out, s, c);
             s.IsNew = false;
             s.NameFromCatalogue = s.LoginFromCatalogue = s.SchemaFromCatalogue = true;
             UserAlterScript(out, s, c);
             UserDropScript(out, s, c);
             c.DBVer = 8;
             UserCreateScript(out, s, c);
             UserDropScript(out, s, c);
             return QStringList{out.join(QStringLiteral("\r\n"))};
         }},
        // --- Role and schema editors ---
        {"RoleCreateScript RoleAlterScript RoleDropScript",
         [](const QString &n) {
             // The name as role, owner, member and schema, typed (a new
             // role) and from the catalogue; a database role and a server role.
             TRoleScriptState s;
             s.Name = s.Owner = n;
             s.IsNew = true;
             s.OwnedShown = true;
             s.Members = {{n, true, false}, {n + "2", false, true}};
             s.Owned = {{n, true, false}, {n + "2", false, true}};
             TRoleScriptContext c;
             c.Database = n;
             QStringList out;
             RoleCreateScript(out, s, c);
             s.IsNew = false;
             s.NameFromCatalogue = s.OwnerFromCatalogue = true;
             RoleAlterScript(out, s, c);
             RoleDropScript(out, s, c);
             c.DBVer = 8;
             RoleCreateScript(out, s, c);
             s.Mode = rmServer;
             RoleCreateScript(out, s, c);
             RoleAlterScript(out, s, c);
             return QStringList{out.join(QStringLiteral("\r\n"))};
         }},
        {"SchemaCreateScript SchemaAlterScript SchemaDropScript SchemaDeleteStatement",
         [](const QString &n) {
             TSchemaScriptState s{n, n, false, false};
             TSchemaScriptContext c;
             c.Database = n;
             QStringList out;
             SchemaCreateScript(out, s, c);
             s.NameFromCatalogue = s.OwnerFromCatalogue = true;
             SchemaAlterScript(out, s, c);
             SchemaDropScript(out, s, c);
             return QStringList{out.join(QStringLiteral("\r\n")), SchemaDeleteStatement(n, s)};
         }},
        {"PermissionGrantScript",
         [](const QString &n) {
             TGrantScriptContext c;
             c.Database = c.Principal = n;
             RecGrants user{0, true, n, {}, {"W", "R", "R", "R"}, {"D", "G", "R", "R"}};
             RecGrants schema{1, true, n, {}, QStringList(10, "R"), QStringList(10, "W")};
             return QStringList{
                 PermissionGrantScript({user, schema}, UserPermissionConfig().Classes, c).join(QStringLiteral("\r\n"))};
         }},
        {"LoginCreateScript LoginAlterScript LoginDropScript",
         [](const QString &n) {
             // The name as login, password, database, language, user and
             // schema; SQL Server and Windows logins, versions 15 and 8.
             TLoginScriptState s;
             s.Name = s.Password1 = s.Password2 = s.Database = s.Language = n;
             s.IsNew = true;
             s.Password1Changed = s.Password2Changed = s.Deny = s.DenyChanged = true;
             s.Map = {{n, true, false, n, QString(), n, QString()},
                      {n + "2", true, true, n, n + "3", n, n + "4"},
                      {n + "5", false, true, QString(), n, QString(), n}};
             TLoginScriptContext c;
             QStringList out;
             for (int ver : {15, 8}) {
                 c.DBVer = ver;
                 for (bool sql : {true, false}) {
                     s.SqlAuth = sql;
                     LoginCreateScript(out, s, c);
                     LoginAlterScript(out, s, c);
                     LoginDropScript(out, s, c);
                 }
             }
             return QStringList{out.join(QStringLiteral("\r\n"))};
         }},
        {"LoginPermissionConfig",
         [](const QString &n) {
             TGrantScriptContext c;
             c.Database = QStringLiteral("master");
             c.Principal = n;
             RecGrants server{0, true, QStringLiteral("srv"), {}, QStringList(25, "R"), QStringList(25, "G")};
             RecGrants login{3, true, n, {}, {"R", "R", "R", "R"}, {"G", "D", "W", "R"}};
             RecGrants endpoint{4, true, n, {}, QStringList(5, "R"), QStringList(5, "G")};
             return QStringList{PermissionGrantScript({server, login, endpoint}, LoginPermissionConfig().Classes, c)
                                    .join(QStringLiteral("\r\n"))};
         }},
    };
    return list;
}

} // namespace

namespace {

// Every hostile name through every builder of the list: quoted soundly, and
// carried where the builder must carry it.
void expectEveryNameQuoted(const QList<Builder> &list)
{
    for (const Builder &b : list) {
        for (const QString &name : hostileNames()) {
            const QStringList statements = b.build(name);
            bool carried = false;
            for (const QString &sql : statements) {
                const QString why = misuse(sql, name);
                EXPECT_TRUE(why.isEmpty())
                    << b.what << " with " << name.toStdString() << ": " << why.toStdString() << "\n"
                    << sql.toStdString();
                carried = carried || carries(sql, name, {});
            }
            if (b.mustCarry) {
                EXPECT_TRUE(carried) << b.what << " dropped " << name.toStdString() << "\n"
                                     << statements.join(QLatin1Char('\n')).toStdString();
            }
        }
    }
}

} // namespace

TEST(AdversarialNames, EveryBuilderQuotesEveryName)
{
    expectEveryNameQuoted(builders());
}

// The checker itself: hand-made quoting of each kind is caught.
TEST(AdversarialNames, TheCheckCatchesHandMadeQuoting)
{
    EXPECT_FALSE(misuse(QStringLiteral("use [a]b]"), QStringLiteral("a]b")).isEmpty());
    EXPECT_FALSE(misuse(QStringLiteral("where name = N'x'y'"), QStringLiteral("x'y")).isEmpty());
    EXPECT_FALSE(misuse(QStringLiteral("select * from 1abc"), QStringLiteral("1abc")).isEmpty());
    EXPECT_FALSE(misuse(QStringLiteral("select * from \"\"q\""), QStringLiteral("\"q")).isEmpty());
    EXPECT_TRUE(misuse(QStringLiteral("use [a]]b]"), QStringLiteral("a]b")).isEmpty());
    EXPECT_TRUE(misuse(QStringLiteral("where name = N'x''y'"), QStringLiteral("x'y")).isEmpty());
    EXPECT_TRUE(misuse(QStringLiteral("exec sp_rename N'[a]]b]'"), QStringLiteral("a]b")).isEmpty());
}

namespace {

// The batches a script makes in each runner: the DDL log window (items cut at
// CR LF), the connection window's script execution (items as lines), the
// script runner (a file's lines) and the SQL window (the editor's lines).
QList<int> batchCounts(const QStringList &items)
{
    int ddl = 0;
    for (TDDLBatches batches(items); !batches.isEmpty();)
        ddl += !batches.Take().isEmpty();
    const QStringList fileLines = TextToList(items.join(QStringLiteral("\r\n")));
    return {ddl, int(SplitScriptBatches(items).size()), int(SplitScriptBatches(fileLines).size()),
            int(SplitSqlBatches(fileLines).size())};
}

} // namespace

// A name never cuts a batch: every builder's script makes as many batches
// in every runner as with a plain name.
namespace {

void expectNoBatchCut(const QList<Builder> &list)
{
    for (const Builder &b : list) {
        const QList<int> plain = batchCounts(b.build(QStringLiteral("plain")));
        for (const QString &name : hostileNames()) {
            // The builders also take the name as a comment or an optional
            // value, where blanks only rightly count as none: blank names
            // are checked on their own below.
            if (TrimBlanks(name).isEmpty())
                continue;
            const QStringList items = b.build(name);
            EXPECT_EQ(batchCounts(items), plain) << b.what << " with " << name.toStdString() << "\n"
                                                 << items.join(QStringLiteral("\n")).toStdString();
        }
    }
}

} // namespace

TEST(AdversarialNames, NamesNeverCutABatch)
{
    expectNoBatchCut(builders());
}

namespace {

// The statements that write a result's edited row back, for a result of the
// table n.n in database n with one column n (its key), as the catalogue
// describes them.
QStringList editStatements(const QString &n)
{
    auto script = std::make_shared<TScript>();
    const QString literal = QuoteSQLStr(n);
    QString error;
    EXPECT_TRUE(
        script->LoadText(QStringLiteral("rule regex: ^DECLARE @zk_id\n"
                                        "  result: type char(2), schema_name nvarchar(128), name nvarchar(128)\n"
                                        "  row: 'U', N%1, N%1\n"
                                        "  result: name nvarchar(128), type_name nvarchar(128), max_length "
                                        "smallint, precision tinyint, scale tinyint, is_identity bit, "
                                        "is_computed bit\n"
                                        "  row: N%1, N'int', 4, 10, 0, 0, 0\n"
                                        "  result: index_id int, is_primary_key bit, name nvarchar(128)\n"
                                        "  row: 1, 1, N%1\n")
                             .arg(literal),
                         QStringLiteral("inline"), &error))
        << error.toStdString();
    TScriptedScope scope(script);
    TFDConnection connection;
    connection.Open();
    TDBResultSet result({DescribeColumn(n, QStringLiteral("int"))});
    result.AppendInt(0, 1);
    result.EndRow();
    const std::shared_ptr<TDBEditTable> table =
        LoadEditTable(connection, {QuoteName(n) + u'.' + QuoteName(n) + u'.' + QuoteName(n), n, {n}}, result);
    EXPECT_NE(table, nullptr);
    if (!table)
        return {};
    return {BuildInsertStatement(*table, result, 0, {0}).sql, BuildUpdateStatement(*table, result, 0, {0}, nullptr).sql,
            BuildDeleteStatement(*table, result, 0).sql};
}

} // namespace

// A catalogue name that looks bracketed is a name of its own: "[x]" is
// written [[x]]], never as the object x.
TEST(AdversarialNames, CatalogueNamesAreNeverTakenAsBracketed)
{
    const QString n = QStringLiteral("[x]");
    const QList<Builder> catalogue = {
        {"TableDropScript", [](const QString &n) { return TableDropScript(n, n, n, TDDLContext()); }},
        {"TableCreateScript of an existing table",
         [](const QString &n) {
             TCreateInput in;
             in.Database = in.Schema = in.Name = n;
             TCreateColumn c;
             c.LoadedRow = 1;
             c.Name = c.SavedName = n;
             c.Type = "datetime2";
             TCreateColumn e = c;
             e.LoadedRow = 2;
             e.Name = e.SavedName = n + "e";
             in.Columns = {c, e};
             in.Versioned = true;
             in.StartColumn = n;
             in.EndColumn = e.Name;
             in.HistorySchema = in.HistoryTable = in.SavedHistorySchema = in.SavedHistoryTable = n;
             return TableCreateScript(in, TDDLContext());
         }},
        {"CopyBackScript",
         [](const QString &n) {
             TCompileInput in;
             in.Schema = in.Name = in.BackupName = n;
             in.Database = n;
             TCreateColumn c;
             c.LoadedRow = 1;
             c.Name = c.SavedName = n;
             c.Type = "int";
             in.Columns = {c};
             in.OldColumns = {TOldColumn{n}};
             return CopyBackScript(in);
         }},
        {"a rebuild with the column moved down",
         [](const QString &n) {
             // The grid as the table editor loads it, then the column moved
             // below the next one: it keeps its loaded name.
             TzkStringGrid grid;
             grid.SetColCount(9);
             grid.SetRowCount(4);
             grid.SetRows(1, {"", n, "int", "", "", "", "", "", ""});
             grid.SetRows(2, {"", "y", "int", "", "", "", "", "", ""});
             for (int r : {1, 2})
                 grid.SetObjects(1, r, reinterpret_cast<void *>(qintptr(r)));
             grid.Save();
             grid.MoveRow(1, 2);
             TCreateInput create;
             create.Database = create.Schema = create.Name = "t";
             create.Columns = GridColumnsOf(grid);
             TCompileInput copy;
             copy.Database = copy.Schema = copy.Name = "t";
             copy.BackupName = "t_backup";
             copy.Columns = create.Columns;
             copy.OldColumns = {TOldColumn{n, 1}, TOldColumn{"y", 2}};
             return TableCreateScript(create, TDDLContext()) + CopyBackScript(copy);
         }},
        {"ReferencingKeyCreates of an unrenamed column",
         [](const QString &n) {
             TCompileInput in;
             in.Database = in.Schema = in.Name = "t";
             TCreateColumn c;
             c.LoadedRow = 1;
             c.Name = c.SavedName = n;
             c.Type = "int";
             in.Columns = {c};
             in.OldColumns = {TOldColumn{n, 1}};
             TReferencingKey k;
             k.Name = k.Schema = k.Table = "k";
             k.Columns = {"c"};
             k.RefColumns = {n};
             in.ReferencingKeys = {k};
             return ReferencingKeyCreates(in);
         }},
        {"TableAlterScript: a default changed",
         [](const QString &n) {
             TAlterInput in;
             in.Database = in.Schema = in.Name = "t";
             TCreateColumn c;
             c.LoadedRow = 1;
             c.Name = c.SavedName = n;
             c.Type = c.SavedType = "int";
             c.SavedDefault = "((0))";
             c.Default = "((1))";
             in.Columns = {c};
             in.DefaultColumns = {{n, "DF_t"}};
             QStringList out;
             TableAlterScript(out, in, TDDLContext(),
                              [](const QString &, const QStringList &) { return QStringList{"DF_t"}; });
             return out;
         }},
        {"storageClause of loaded names",
         [](const QString &n) {
             return QStringList{storageClause(skFileGroup, n, {}, {}, {true, true, true}),
                                storageClause(skPartition, {}, n, n, {true, true, true})};
         }},
        {"IndexCreateScript and ConstCreateScript of a new object on a listed table",
         [](const QString &n) {
             // Only the new object's own name is typed; its table (handed
             // over by the table editor), referenced table and columns are
             // the catalogue's.
             TIndexDef i;
             i.Database = i.Schema = i.TableOwner = "s";
             i.Table = n;
             i.Name = "ix";
             i.Columns = {n};
             QStringList out = IndexCreateScript(i, TDDLContext());
             for (TConstType type : {ctForeign, ctDefault}) {
                 TConstDef d;
                 d.Type = type;
                 d.Database = d.DefDatabase = d.Schema = d.RefSchema = "s";
                 d.Name = "k";
                 d.Table = d.RefTable = d.DefaultColumn = n;
                 d.RefColumns = {{n, n}};
                 d.Expression = "((0))";
                 out << ConstCreateScript(d, TDDLContext());
             }
             return out;
         }},
        {"LoginCreateScript LoginAlterScript LoginDropScript of an existing login",
         [](const QString &n) {
             // Its source and script output too, and a database newly
             // mapped to it with a schema of that database's list.
             TLoginScriptState s;
             s.Name = n;
             s.IsNew = false;
             s.Deny = s.DenyChanged = true;
             TLoginMapRow row;
             row.Database = QStringLiteral("db");
             row.Mapped = true;
             row.User = row.Schema = n;
             row.UserFromCatalogue = row.SchemaFromCatalogue = true;
             s.Map = {row};
             TLoginScriptContext c;
             QStringList out;
             LoginCreateScript(out, s, c);
             LoginAlterScript(out, s, c);
             LoginDropScript(out, s, c);
             return out;
         }},
        {"SynonymForTarget",
         [](const QString &n) {
             return QStringList{SynonymForTarget({n, n, n, n}, "db")};
         }},
        {"BackupScript",
         [](const QString &n) {
             TBackupRequest r;
             r.Database = n;
             return BackupScript(r);
         }},
        {"DbCopySQL", [](const QString &n) { return QStringList{DbCopySQL(n, "target")}; }},
        {"ExecProcCallSQL", [](const QString &n) { return QStringList{ExecProcCallSQL(n, n, {}, {})}; }},
        {"RestoreScript onto a database of the catalogue or a backup's list",
         [](const QString &n) {
             TRestoreRequest r;
             r.Target = n;
             r.TargetFromCatalogue = true;
             r.BackupFiles = {QStringLiteral("C:\\b.bak")};
             r.Positions = {QStringLiteral("1")};
             return RestoreScript(r);
         }},
        {"ExecProcTableSQL", [](const QString &n) { return QStringList{ExecProcTableSQL(n, n, n, {})}; }},
        {"DesignStatementLines", designTexts},
        {"BuildTreeSelText", [](const QString &n) { return QStringList{treeText(n)}; }},
        {"BuildInsertStatement BuildUpdateStatement BuildDeleteStatement", editStatements},
    };
    for (const Builder &b : catalogue) {
        const QStringList statements = b.build(n);
        const QString text = statements.join(QStringLiteral("\r\n"));
        bool carried = false;
        for (const Token &t : lex(text)) {
            if (t.kind != Token::Bracketed)
                continue;
            EXPECT_NE(t.content, QStringLiteral("x")) << b.what << "\n" << text.toStdString();
            carried = carried || t.content == n;
        }
        EXPECT_TRUE(carried) << b.what << "\n" << text.toStdString();
    }
}

// A name of blanks only is a name: bracketed, never dropped with its use
// line, schema prefix or DEFAULT_SCHEMA clause.
TEST(AdversarialNames, BlankNamesAreWrittenBracketed)
{
    const QString n = QStringLiteral("   ");
    EXPECT_EQ(TzkForm::NamePrefix(n), QStringLiteral("[   ]."));
    EXPECT_EQ(DatabaseLine(n, n, QStringLiteral("other"), true, 1, false), QStringList{"use [   ]\r\ngo"});
    // The logon database's trailing blanks count for nothing, as on the server.
    EXPECT_TRUE(
        DatabaseLine(QStringLiteral("db "), QStringLiteral("db "), QStringLiteral("db"), true, 1, false).isEmpty());

    TCreateInput in;
    in.Database = in.Schema = in.Name = n;
    TCreateColumn c;
    c.LoadedRow = 1;
    c.Name = c.SavedName = QStringLiteral("a");
    c.Type = "int";
    in.Columns = {c};
    const QStringList table = TableCreateScript(in, TDDLContext());
    ASSERT_FALSE(table.isEmpty());
    EXPECT_EQ(table.first(), QStringLiteral("use [   ]\r\ngo"));
    EXPECT_TRUE(table.contains(QStringLiteral("CREATE TABLE [   ].[   ]"))) << table.join("\n").toStdString();

    TUserScriptState user;
    user.Name = user.Login = QStringLiteral("u");
    user.DefSchema = n;
    user.IsNew = true;
    user.SchemaFromCatalogue = true;
    user.DefSchemaEnabled = true;
    TUserScriptContext context;
    context.Database = n;
    QStringList lines;
    UserCreateScript(lines, user, context);
    UserAlterScript(lines, user, context);
    const QString script = lines.join(QStringLiteral("\n"));
    EXPECT_TRUE(script.startsWith(QStringLiteral("use [   ]"))) << script.toStdString();
    EXPECT_EQ(script.count(QStringLiteral("DEFAULT_SCHEMA = [   ]")), 2) << script.toStdString();
    // A blank field the user typed still leaves the server's default.
    user.SchemaFromCatalogue = false;
    lines.clear();
    UserCreateScript(lines, user, context);
    EXPECT_FALSE(lines.join(QStringLiteral("\n")).contains(QStringLiteral("DEFAULT_SCHEMA")));
}

// Agent job builders

namespace {

// Every name the job builders take, in every role: the name of the job, its
// owner, category and description, a step's name, subsystem, database, user,
// command, output file and server, a schedule's name and uid (typed in the
// editor, or read from msdb), a schedule the job had.
JobDefinition jobWithName(const QString &n, int ver)
{
    JobDefinition job;
    job.Name = job.Owner = job.Category = job.Description = n;
    job.DBVer = ver;
    job.StartPosition = 1;
    JobStepDef step;
    step.Name = step.Subsystem = step.Database = step.User = step.Command = n;
    step.OnSuccess = JobStepActions.at(3);
    step.SuccessStep = QStringLiteral("2");
    step.RetryAttempts = QStringLiteral("3");
    step.Hidden.OutputFileName = step.Hidden.Server = n;
    JobStepDef second = step;
    second.Subsystem = QStringLiteral("TSQL");
    job.Steps = {step, second};
    JobScheduleDef shared;
    shared.Id = ver >= 9 ? QStringLiteral("21") : QString();
    shared.Uid = shared.Name = n;
    shared.Edited = true;
    shared.Choice.Unit = QStringLiteral("日ごと");
    shared.Choice.Interval = QStringLiteral("1");
    shared.Choice.StartDate = QStringLiteral("2025/01/01");
    shared.Choice.StartTime = QStringLiteral("06:30:00");
    JobScheduleDef own = shared;
    own.Id.clear();
    job.Schedules = {shared, own};
    job.Saved = {{ver >= 9 ? QStringLiteral("22") : QString(), n}};
    return job;
}

TScheduleScriptState scheduleWithName(const QString &n, int ver)
{
    TScheduleScriptState s;
    s.Version = ver;
    s.Id = QStringLiteral("21");
    s.Name = s.LoadedName = n;
    s.Choice.Unit = QStringLiteral("週ごと");
    s.Choice.Mask = 42;
    s.Choice.Interval = QStringLiteral("2");
    s.Choice.StartDate = QStringLiteral("2025/01/01");
    s.Choice.StartTime = QStringLiteral("06:30:00");
    s.Jobs = {{n, true, false}, {n + QStringLiteral("2"), false, true}};
    return s;
}

const QList<Builder> &jobBuilders()
{
    static const QList<Builder> list = {
        {"BuildJobScript BuildAlterScript BuildDropScript DeleteJobStatement",
         [](const QString &n) {
             QStringList out;
             for (int ver : {8, 9}) {
                 const JobDefinition job = jobWithName(n, ver);
                 out << BuildJobScript(job).join(QStringLiteral("\r\n"))
                     << BuildAlterScript(job).join(QStringLiteral("\r\n"))
                     << BuildDropScript(job).join(QStringLiteral("\r\n"));
             }
             return out << DeleteJobStatement(n);
         }},
        {"RecreateInOneTransaction (the source page)",
         [](const QString &n) {
             const JobDefinition job = jobWithName(n, 9);
             return QStringList{
                 RecreateInOneTransaction(DropJobCall(job), BuildJobScript(job)).join(QStringLiteral("\r\n"))};
         }},
        {"BuildScheduleScript ScheduleDropCall ScheduleIdQuery",
         [](const QString &n) {
             QStringList out;
             for (int ver : {8, 9}) {
                 const TScheduleScriptState s = scheduleWithName(n, ver);
                 for (TScheduleScriptKind kind : {sskCreate, sskAlter, sskDrop})
                     out << BuildScheduleScript(kind, s).join(QStringLiteral("\r\n"));
                 out << RecreateInOneTransaction(ScheduleDropCall(s, true), BuildScheduleScript(sskCreate, s))
                            .join(QStringLiteral("\r\n"))
                     << ScheduleDropCall(s, false) << ScheduleIdQuery(s);
             }
             return out;
         }},
        {"JobEnableSQL ScheduleEnableSQL JobDeleteSQL ScheduleDeleteSQL",
         [](const QString &n) {
             // A job's id is a text of the list; a schedule's name and job
             // name, before 9, are the list's too.
             return QStringList{JobEnableSQL(n, true), ScheduleEnableSQL(8, QStringLiteral("12"), n, n, false),
                                JobDeleteSQL(n, 15), ScheduleDeleteSQL(8, QStringLiteral("12"), n, n, true),
                                ScheduleEnableSQL(9, QStringLiteral("12"), n, n, true)};
         }},
        {"ExecJobStartSQL ExecJobStopSQL",
         [](const QString &n) {
             return QStringList{ExecJobStartSQL(n, n), ExecJobStartSQL(n, QString()), ExecJobStopSQL(n)};
         }},
        {"JobHistoryQuery (the job a bound parameter)",
         [](const QString &n) {
             TJobHistoryRequest request;
             request.Job = n;
             return QStringList{JobHistoryQuery(100, request),
                                JobRunningQuery(),
                                ExecJobRunhistSQL(),
                                ExecJobIdSQL(),
                                ExecJobStepSQL(),
                                ExecJobStateSQL()};
         },
         false},
        {"StepCommandCheckSQL StepCommandRestoreSQL JobStepUsersSQL",
         [](const QString &n) {
             // The step's database and the session's come from msdb and the
             // server; the command is the user's own text.
             return StepCommandCheckSQL(n, {QStringLiteral("select 1")}) + StepCommandRestoreSQL(n)
                    + QStringList{JobStepUsersSQL(8, n), JobStepUsersSQL(15, n)};
         }},
    };
    return list;
}

QStringList jobHostileNames()
{
    QStringList names = hostileNames();
    for (const THostileName &h : HostileNames())
        names << h.name;
    return names;
}

} // namespace

TEST(AdversarialNames, AgentJobBuildersQuoteEveryNameAndKeepTheirBatches)
{
    for (const Builder &b : jobBuilders()) {
        const QStringList plainStatements = b.build(QStringLiteral("plain"));
        const QList<int> plain = batchCounts(plainStatements);
        const QString plainText = plainStatements.join(QLatin1Char('\n'));
        for (const QString &name : jobHostileNames()) {
            SCOPED_TRACE(std::string(b.what) + " with " + name.toStdString());
            const QStringList statements = b.build(name);
            bool carried = false;
            for (const QString &sql : statements) {
                // A name the builder's own text spells ("select", "[") cannot
                // be told from it where it stands: only its quoting is checked.
                if (plainText.contains(name)) {
                    for (const Token &t : lex(sql))
                        EXPECT_FALSE(t.open) << sql.toStdString();
                } else {
                    const QString why = misuse(sql, name);
                    EXPECT_TRUE(why.isEmpty()) << why.toStdString() << "\n" << sql.toStdString();
                }
                carried = carried || carries(sql, name, {});
            }
            if (b.mustCarry) {
                EXPECT_TRUE(carried) << statements.join(QLatin1Char('\n')).toStdString();
            }
            if (!TrimBlanks(name).isEmpty()) {
                EXPECT_EQ(batchCounts(statements), plain) << statements.join(QStringLiteral("\n")).toStdString();
            }
        }
    }
}

// The step's database and the session's are names from the catalogue:
// "[x]" is the database [x], written [[x]]].
TEST(AdversarialNames, AgentJobCatalogueNamesAreNeverTakenAsBracketed)
{
    const QString n = QStringLiteral("[x]");
    const QString text = (StepCommandCheckSQL(n, {QStringLiteral("select 1")}) + StepCommandRestoreSQL(n)
                          + QStringList{JobStepUsersSQL(15, n)})
                             .join(QStringLiteral("\r\n"));
    int carried = 0;
    for (const Token &t : lex(text)) {
        if (t.kind != Token::Bracketed)
            continue;
        EXPECT_NE(t.content, QStringLiteral("x")) << text.toStdString();
        carried += t.content == n;
    }
    EXPECT_EQ(carried, 3) << text.toStdString();
}

// Ids and numbers go in as numbers: a name where a number belongs (a typed
// schedule id, step id or retry count) is refused before a statement is
// built.
TEST(AdversarialNames, AgentJobIdsAndNumbersTakeNoNames)
{
    for (const QString &name : jobHostileNames()) {
        if (TrimBlanks(name).isEmpty())
            continue;
        SCOPED_TRACE(name.toStdString());
        JobDefinition job = jobWithName(QStringLiteral("j"), 9);
        job.Schedules[0].Id = name;
        EXPECT_THROW(BuildAlterScript(job), Exception);
        job = jobWithName(QStringLiteral("j"), 9);
        job.Steps[0].SuccessStep = name;
        EXPECT_THROW(BuildJobScript(job), Exception);
        job = jobWithName(QStringLiteral("j"), 9);
        job.Steps[1].RetryAttempts = name;
        EXPECT_THROW(BuildJobScript(job), Exception);
        EXPECT_THROW(ScheduleDeleteSQL(9, name, QStringLiteral("s"), QString(), false), Exception);
        EXPECT_THROW(ScheduleEnableSQL(9, name, QStringLiteral("s"), QString(), true), Exception);
    }
}

// Generator, comparison, load test and matrix builders

namespace {

// A generator set-up on a table called `n`, in a schema and database of
// that name, with columns, key, parent and link tables all named `n`
// (the catalogue's names).
DataGenModel generatorModel(const QString &n, TDataGenKind kind)
{
    DataGenModel m;
    m.Database = m.Schema = m.TableName = n;
    m.Kind = kind;
    m.MasterDatabase = m.MasterSchema = m.MasterTable = n;
    TColParams seq;
    seq.ColumnName = n;
    seq.DataType = QStringLiteral("INT");
    seq.SetType = stSeqNum;
    TColParams fixed = seq;
    fixed.ColumnName = n + QStringLiteral("2");
    fixed.SetType = stVar;
    fixed.Variable = {QStringLiteral("1")};
    TColParams link = seq;
    link.ColumnName = n + QStringLiteral("3");
    link.SetType = stLink;
    link.LinkDatabase = link.LinkOwner = link.LinkTable = link.LinkColumn = n;
    TColParams none = seq;
    none.ColumnName = n + QStringLiteral("4");
    none.SetType = stNone;
    m.ColParams = {seq, fixed, link, none};
    m.FPrimary = {n};
    return m;
}

QString generatorCopy(const QString &n)
{
    return DataGenCopyName(n, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
}

const QList<Builder> &generatorBuilders()
{
    static const QList<Builder> list = {
        {"DataGen catalogue reads",
         [](const QString &n) {
             QStringList out;
             for (TDataGenDialect d : {dgdAzure, dgdV9, dgdV8})
                 out << DataGenTableSQL(d, n) << DataGenColumnSQL(d, n) << DataGenConstraintSQL(d, n)
                     << DataGenIndexColumnSQL(d, n) << DataGenUniqueIndexSQL(d, n);
             out << DataGenClusteredIndexSQL(n) << DataGenViewClusteredIndexSQL(n) << DataGenConstraintColumnsSQL(n)
                 << DataGenReferencedKeySQL(true, n) << DataGenReferencedKeySQL(false, n)
                 << DataGenReferencedColumnSQL(n);
             return out;
         }},
        // Bound to OBJECT_ID and the column query, which read them as names.
        {"DataGenColumnArgument DataGenObjectArgument",
         [](const QString &n) {
             return QStringList{DataGenColumnArgument(n, n), DataGenObjectArgument(n, n, n)};
         }},
        {"DataGenInsertSQL DataGenUpdateSQL",
         [](const QString &n) {
             const DataGenModel m = generatorModel(n, dgkNormal);
             const QString copy = BracketCatalogName(generatorCopy(n));
             return QStringList{DataGenInsertSQL(m), DataGenInsertSQL(m, copy), DataGenUpdateSQL(m),
                                DataGenUpdateSQL(m, copy)};
         }},
        {"DataGenParentSQL DataGenKeysSQL DataGenKeyCondition",
         [](const QString &n) {
             DataGenModel m = generatorModel(n, dgkUpdate);
             QStringList out;
             for (bool lower : {false, true})
                 out << DataGenParentSQL(m, lower)
                            + DataGenKeyCondition(m, QStringLiteral("\r\nwhere "), QStringLiteral(" and "))
                     << DataGenKeysSQL(m, BracketCatalogName(n), lower);
             m.Where = QStringLiteral("1 = 1");
             out << DataGenKeysSQL(m, BracketCatalogName(generatorCopy(n)), true);
             return out;
         }},
        {"DataGenLinkSQL",
         [](const QString &n) {
             DataGenModel m = generatorModel(n, dgkNormal);
             return DataGenLinkSQL(m);
         }},
        {"DataGenCopySQL DataGenCopyRowsSQL",
         [](const QString &n) {
             QStringList out;
             for (TDataGenKind kind : {dgkNormal, dgkUpdate}) {
                 const DataGenModel m = generatorModel(n, kind);
                 const TDataGenCopySQL c = DataGenCopySQL(m, generatorCopy(n), 10);
                 out << c.Create << c.Truncate << c.Show << c.Drop;
             }
             out << DataGenCopyRowsSQL(generatorModel(n, dgkUpdate), generatorCopy(n), {n, n + QStringLiteral("2")},
                                       true, 10);
             return out;
         }},
        {"DataGenScriptColumnsSQL DataGenScriptIndexSQL DataGenCreateTableScript",
         [](const QString &n) {
             QStringList out{DataGenScriptColumnsSQL(n, n), DataGenScriptIndexSQL(n, n)};
             TDataGenScriptColumn column;
             column.Name = n;
             column.TypeName = QStringLiteral("int");
             TDataGenScriptColumn text = column;
             text.Name = n + QStringLiteral("2");
             text.TypeName = QStringLiteral("nvarchar");
             text.MaxLength = 20;
             QStringList script;
             DataGenCreateTableScript(n, generatorCopy(n), {column, text},
                                      {{n, false}, {n + QStringLiteral("2"), true}}, script);
             return out + script;
         }},
        {"CompObjectListSQL",
         [](const QString &n) {
             QStringList out;
             for (TCompDialect d : {TCompDialect::Azure, TCompDialect::New, TCompDialect::Old}) {
                 for (bool system : {false, true}) {
                     TCompListRequest r;
                     r.Dialect = d;
                     r.UseLine = TrimBlanks(UseText(n));
                     r.Database = r.Schema = n;
                     r.ShowSysObj = system;
                     out << CompObjectListSQL(r);
                 }
             }
             return out;
         }},
        {"Matrix statements",
         [](const QString &n) {
             const QString use = UseText(n);
             QStringList out{MatrixXTypeSQL(use), MatrixPrimaryKeySQL(use)};
             for (bool azure : {false, true}) {
                 for (const char *xtype : {"U", "TR", "V"}) {
                     out << MatrixReferenceSQL(use, QLatin1String(xtype), n, n, azure, 15)
                         << MatrixReferencedSQL(use, QLatin1String(xtype), n, n, azure, 15);
                 }
                 out << MatrixReferenceSQL(use, QStringLiteral("U"), n, n, azure, 8)
                     << MatrixColumnSQL(use, false, azure) << MatrixColumnSQL(use, true, azure);
             }
             return out;
         }},
    };
    return list;
}

} // namespace

TEST(AdversarialNames, GeneratorComparisonAndMatrixBuildersQuoteEveryName)
{
    expectEveryNameQuoted(generatorBuilders());
}

TEST(AdversarialNames, GeneratorComparisonAndMatrixNamesNeverCutABatch)
{
    expectNoBatchCut(generatorBuilders());
}

// A parent, link or copied table read from the catalogue as "[x]" is that
// table, never the table x.
TEST(AdversarialNames, GeneratorAndComparisonNeverTakeCatalogueNamesAsBracketed)
{
    const QString n = QStringLiteral("[x]");
    for (const Builder &b : generatorBuilders()) {
        const QString text = b.build(n).join(QStringLiteral("\r\n"));
        bool carried = false;
        for (const Token &t : lex(text)) {
            if (t.kind == Token::Bracketed) {
                EXPECT_NE(t.content, QStringLiteral("x")) << b.what << "\n" << text.toStdString();
                carried = carried || t.content.contains(n);
            } else if (t.kind == Token::Literal) {
                // A name for object_id() holds it bracketed; one for
                // schema_id() as it is.
                carried = carried || t.content.contains(QStringLiteral("[[x]]]")) || t.content == n;
            }
        }
        EXPECT_TRUE(carried) << b.what << "\n" << text.toStdString();
    }
}

// The load test sends the user's commands as typed; its names reach the
// session's connection string, where each is one value or refused.
TEST(AdversarialNames, LoadTestSessionsTakeTheDatabaseAndLoginAsOneValueEach)
{
    for (const QString &name : hostileNames()) {
        if (TrimBlanks(name).isEmpty())
            continue;
        LoadTestSnapshot s;
        s.Connection.SetValue(QStringLiteral("Server"), QStringLiteral("srv"));
        s.Database = s.UserId = s.Password = name;
        s.UserChoice = 1;
        QString text;
        try {
            text = OdbcConnectionString(LoadTestConnectionParams(s), QStringLiteral("FreeTDS"));
        } catch (const EDBError &) {
            continue; // refused, never bent
        }
        // Keys and values as FreeTDS reads them: a braced value runs to "};".
        QStringList keys;
        QHash<QString, QString> values;
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype eq = text.indexOf(QLatin1Char('='), at);
            ASSERT_GT(eq, at) << text.toStdString();
            const QString key = text.mid(at, eq - at);
            ASSERT_EQ(text.at(eq + 1), QLatin1Char('{')) << text.toStdString();
            const qsizetype end = text.indexOf(QStringLiteral("};"), eq + 2);
            ASSERT_GT(end, eq) << text.toStdString();
            keys << key;
            values.insert(key, text.mid(eq + 2, end - eq - 2));
            at = end + 2;
        }
        EXPECT_EQ(keys, (QStringList{"DRIVER", "SERVER", "DATABASE", "UID", "PWD", "TDS_Version", "ClientCharset",
                                     "Encryption"}))
            << name.toStdString() << ": " << text.toStdString();
        EXPECT_EQ(values.value(QStringLiteral("DATABASE")), name);
        EXPECT_EQ(values.value(QStringLiteral("UID")), name);
    }
}

// Tool builders
// =============
// Every SQL builder of the tool windows, with the hostile names in each role
// it gives a name: catalogue names (databases, schemas, tables, statistics,
// grantees, names read out of a statement's brackets) and typed names (an
// index name typed for a proposal, a table typed for bcp), trace file paths.
// The comment check builds no SQL of its own (it reads each object's script
// through the connection window); the plans of the capture and the
// table-access matrix are the captured statements themselves after the
// database's use line (UseText above); the load test sends the user's own
// commands and gives its database as a logon parameter, never in SQL. The
// reference matrix and the column tool are taken as they stand.

#include "tools/fanalyze.h"
#include "tools/ffield.h"
#include "tools/fgrant.h"
#include "tools/findexadviser.h"
#include "tools/flock.h"
#include "tools/floader.h"
#include "tools/fmatrix.h"
#include "tools/fsession.h"
#include "tools/fsqlcrud.h"
#include "tools/indexadvice.h"
#include "tools/tracesession.h"

namespace {

const QList<Builder> &toolBuilders()
{
    static const QList<Builder> list = {
        {"AnalyzeUpdateSQL AnalyzeDropSQL AnalyzeStatListSQL",
         [](const QString &n) {
             return QStringList{AnalyzeUpdateSQL(n, n, n, TAnalyzeSample::Full, QString()),
                                AnalyzeUpdateSQL(n, n, n, TAnalyzeSample::Percent, QStringLiteral("10")),
                                AnalyzeDropSQL(n, n, n, n), AnalyzeStatListSQL(UseText(n), 15),
                                AnalyzeStatListSQL(UseText(n), 8)};
         }},
        {"SessionListSQL",
         [](const QString &n) {
             return QStringList{SessionListSQL(true, false, 1, n, 52), SessionListSQL(true, true, 1, n, 52),
                                SessionListSQL(false, true, 1, n, 52)};
         }},
        {"LockStatsSQL LockHistorySQL",
         [](const QString &n) {
             const QStringList files{QStringLiteral("C:\\trace\\") + n + QStringLiteral(".trc"),
                                     QStringLiteral("/var/trace/") + n + QStringLiteral(".trc")};
             return QStringList{LockStatsSQL(files, TLockStatsKind::All, false), LockHistorySQL(files, 15),
                                LockHistorySQL(files, 8)};
         }},
        {"TraceSession CreateText CaptureReadText MatrixReadText",
         [](const QString &n) {
             const QString file = QStringLiteral("/srv/trace/") + n + QStringLiteral(".trc");
             return QStringList{TraceSession::CreateText(QStringLiteral("/srv/trace/") + n),
                                TraceSession::CaptureReadText(file, 15), TraceSession::CaptureReadText(file, 8),
                                TraceSession::MatrixReadText(file, n, 15), TraceSession::MatrixReadText(file, n, 8)};
         }},
        {"CrudTableListSQL",
         [](const QString &n) {
             return QStringList{CrudTableListSQL(UseText(n), n, n, 15, false),
                                CrudTableListSQL(UseText(n), n, n, 8, true)};
         }},
        {"GrantToolObjectName GrantToolStatements GrantToolRevokeSQL",
         [](const QString &n) {
             const QString object = GrantToolObjectName(n, n, n);
             QStringList out;
             const TGrantChecks none{}, grant{true, false, false}, option{true, true, false}, deny{false, false, true};
             for (const auto &[held, target] :
                  {std::pair{none, option}, std::pair{none, grant}, std::pair{option, grant}, std::pair{none, deny},
                   std::pair{grant, none}})
                 out << GrantToolStatements(held, target, QStringLiteral("SELECT"), object, BracketCatalogName(n));
             out << GrantToolRevokeSQL(QStringLiteral("SELECT"), object, n);
             return out;
         }},
        {"LoaderTableArgument LoaderObjectListSQL LoaderSystemViewSQL",
         [](const QString &n) {
             return QStringList{LoaderTableArgument({n, n, n, false}), LoaderTableArgument({n, n, n, true}),
                                LoaderObjectListSQL(n, 15, false), LoaderObjectListSQL(n, 8, true),
                                LoaderSystemViewSQL(n)};
         }},
        {"Index adviser: create, cost test and drop",
         [](const QString &n) {
             const QString columns = ProposalColumnLists({n, n + QStringLiteral("2")}, 2).first();
             QStringList out = TfrmIndexAdviser::CreateIndexScript(UseText(n), n, n, n, columns);
             out << TfrmIndexAdviser::TestCreateIndexSQL(UseText(n), n, n, n, columns)
                 << TfrmIndexAdviser::DropIndexSQL(false, n, n, n) << TfrmIndexAdviser::DropIndexSQL(true, n, n, n)
                 << TfrmIndexAdviser::DropIndexSQL(false, n, n, TfrmIndexAdviser::ProposalIndexName(n));
             return out;
         }},
        {"Reference matrix statements",
         [](const QString &n) {
             const QString use = UseText(n);
             QStringList out{MatrixXTypeSQL(use), MatrixPrimaryKeySQL(use), MatrixColumnSQL(use, false, false),
                             MatrixColumnSQL(use, true, true)};
             for (const char *xtype : {"U", "V", "P", "TR"})
                 for (int version : {8, 15})
                     out << MatrixReferenceSQL(use, QLatin1String(xtype), n, n, false, version)
                         << MatrixReferencedSQL(use, QLatin1String(xtype), n, n, false, version);
             return out;
         }},
        {"Column tool texts and statements",
         [](const QString &n) {
             const QString use = UseText(n);
             const QList<TFieldColumn> columns{{n, n}, {n + QStringLiteral("2"), n}};
             // An alias goes into the skeleton as its user typed it.
             const QHash<QString, QString> aliases{{n, QStringLiteral("a")},
                                                   {n + QStringLiteral("2"), QStringLiteral("b")}};
             return QStringList{FieldColumnText(columns, aliases),
                                FieldSelectText({n, n + QStringLiteral("2")}, columns, aliases),
                                FieldInsertText(FieldTableName(n, n, QStringLiteral("dbo")), {n}),
                                FieldUpdateText(FieldTableName(n, n, QStringLiteral("dbo")), {n}),
                                // The synonym's text takes a name only by its use line (its own
                                // "a.base_object_name" would read as the name "a.b").
                                FieldTableSQL(use, FieldTypeLetters(true, true, true, 15), 15, false),
                                FieldColumnSQL(use, 15, false), FieldKeySQL(use, true)};
         }},
    };
    return list;
}

} // namespace

TEST(AdversarialNames, ToolBuildersQuoteEveryName)
{
    expectEveryNameQuoted(toolBuilders());
}

TEST(AdversarialNames, ToolBuildersNeverCutABatch)
{
    expectNoBatchCut(toolBuilders());
}

// A database, schema, table, statistics or grantee read from the catalogue,
// and a name read out of a statement's brackets, that look bracketed are
// names of their own: "[x]" is written [[x]]], never as the object x. A
// name typed in brackets is the name inside them.
TEST(AdversarialNames, ToolCatalogueNamesAreNeverTakenAsBracketed)
{
    const QString n = QStringLiteral("[x]");
    const QList<Builder> catalogue = {
        {"AnalyzeUpdateSQL AnalyzeDropSQL",
         [](const QString &n) {
             return QStringList{AnalyzeUpdateSQL(n, n, n, TAnalyzeSample::Full, QString()), AnalyzeDropSQL(n, n, n, n)};
         }},
        {"GrantToolObjectName GrantToolStatements GrantToolRevokeSQL",
         [](const QString &n) {
             const QString object = GrantToolObjectName(n, n, n);
             return GrantToolStatements(TGrantChecks{true, false, false}, {}, QStringLiteral("SELECT"), object,
                                        BracketCatalogName(n))
                    << GrantToolRevokeSQL(QStringLiteral("SELECT"), object, n);
         }},
        {"CrudTableListSQL",
         [](const QString &n) { return QStringList{CrudTableListSQL(UseText(n), n, n, 15, true)}; }},
        {"LoaderTableArgument of a listed object",
         [](const QString &n) {
             return QStringList{LoaderTableArgument({n, n, n, false}), LoaderObjectListSQL(n, 15, true)};
         }},
        {"Index adviser: the statement's table and columns",
         [](const QString &n) {
             const QString columns = ProposalColumnLists({n}, 1).first();
             QStringList out = TfrmIndexAdviser::CreateIndexScript(UseText(n), QStringLiteral("ix"), n, n, columns);
             out << TfrmIndexAdviser::TestCreateIndexSQL(UseText(n), QStringLiteral("ix"), n, n, columns)
                 << TfrmIndexAdviser::DropIndexSQL(false, n, n, n) << TfrmIndexAdviser::DropIndexSQL(true, n, n, n);
             return out;
         }},
        {"Reference matrix statements",
         [](const QString &n) {
             return QStringList{MatrixReferenceSQL(UseText(n), QStringLiteral("U"), n, n, false, 15),
                                MatrixReferencedSQL(UseText(n), QStringLiteral("U"), n, n, false, 15)};
         }},
    };
    for (const Builder &b : catalogue) {
        const QString text = b.build(n).join(QStringLiteral("\r\n"));
        bool carried = false;
        for (const Token &t : lex(text)) {
            if (t.kind == Token::Bracketed) {
                EXPECT_NE(t.content, QStringLiteral("x")) << b.what << "\n" << text.toStdString();
            }
            // Inside a literal the name stands bracketed itself ("[[x]]]").
            carried = carried || (t.kind == Token::Bracketed && t.content == n)
                      || (t.kind == Token::Literal && t.content.contains(QStringLiteral("[[x]]]")));
        }
        EXPECT_TRUE(carried) << b.what << "\n" << text.toStdString();
    }

    // Typed: a proposal's index name and a table typed for bcp.
    const QString drop = TfrmIndexAdviser::DropIndexSQL(false, QStringLiteral("dbo"), QStringLiteral("t"),
                                                        TfrmIndexAdviser::ProposalIndexName(n));
    EXPECT_TRUE(drop.endsWith(QStringLiteral(".x")) || drop.endsWith(QStringLiteral(".[x]"))) << drop.toStdString();
    EXPECT_EQ(LoaderTableArgument({QString(), QString(), n, true}), QStringLiteral("[x]"));
}
