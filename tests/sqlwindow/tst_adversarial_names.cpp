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
#include "admin/fdblist.h"
#include "editors/table/tablealter.h"
#include "editors/table/tablecompile.h"
#include "editors/schema/fsynonym.h"
#include "editors/table/constdef.h"
#include "editors/table/findex_script.h"
#include "editors/table/tablescript.h"
#include "sqlwindow/fexecprc.h"
#include "sqlwindow/ffldlist.h"
#include "sqlwindow/ftablelist.h"
#include "sqlwindow/rMemo.h"
#include "sqlwindow/zksqlbld_text.h"
#include "support/scripted/scriptedbackend.h"

#include "platform/db/dbconnection.h"

#include <gtest/gtest.h>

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

TEST(AdversarialNames, EveryBuilderQuotesEveryName)
{
    for (const Builder &b : builders()) {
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
            if (b.mustCarry)
                EXPECT_TRUE(carried) << b.what << " dropped " << name.toStdString() << "\n"
                                     << statements.join(QLatin1Char('\n')).toStdString();
        }
    }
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
TEST(AdversarialNames, NamesNeverCutABatch)
{
    for (const Builder &b : builders()) {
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

namespace {

// The statements that write a result's edited row back, for a result of the
// table n.n with one column n (its key), as the catalogue describes them.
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
    const std::shared_ptr<TDBEditTable> table = LoadEditTable(connection, QuoteName(n) + u'.' + QuoteName(n), result);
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
             in.HistorySchema = in.HistoryTable = n;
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
        {"LoginAlterScript LoginDropScript",
         [](const QString &n) {
             TLoginScriptState s;
             s.Name = n;
             s.IsNew = false;
             s.Deny = s.DenyChanged = true;
             TLoginScriptContext c;
             QStringList out;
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
