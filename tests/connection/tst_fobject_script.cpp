/*
 * Exercises script output from the choice of a generator for an object's kind, through the sinks
 * and files, to the options dialog, the closing message and the printer. Small line generators
 * stand in for the real ones, so that the expected text of a run is short and exact. The fixture
 * sets the global options to a plain flat run, and a test changes what it needs, fills and selects
 * the object list, starts the run and compares the files below P. The global script options, the
 * name tables and the generators are put back in TearDown. Handlers for modal windows must be
 * armed before the call that opens the window, because that call blocks.
 */
#include "testhelpers.h"

#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "connection/fscriptoption.h"
#include "controls/printtest.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zksub.h"
#include "core/zksub_files.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

// Script output: the kind-to-generator dispatch, sinks, privilege scripts,
// name tables, the files of a run and the options dialog, on the scripted
// backend with the demo catalogue.

namespace {

// Reads the literal as UTF-8 independently of the locale, as the expected texts contain Japanese.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// Puts the global script options back as they were: the record holds a
// reference and cannot be assigned.
void restoreScriptOption(const TScriptOption &saved)
{
    // Ends the life of the global and builds a copy of the saved record at the same address, so
    // references to ScriptOption held elsewhere stay usable. Nothing may read the record between
    // these two lines.
    std::destroy_at(&ScriptOption);
    std::construct_at(&ScriptOption, saved);
}

// Regular names stay bare in the expected texts, whatever the settings say.
struct BareNames
{
    // The member "saved" has a default initializer, which runs before this body, so it holds the
    // old setting and not the false assigned here.
    BareNames() { zkOption.UseLowerName = false; }
    ~BareNames() { zkOption.UseLowerName = saved; }
    bool saved = zkOption.UseLowerName;
};

// The window class names under which generators are registered. Registering and unregistering loop
// over the same list, so a class added here is also cleaned up.
const QStringList kScriptClasses = {"TfrmTable", "TfrmIndex", "TfrmView", "TfrmUser"};

// Generators that write one line per pass, as "DROP|CREATE schema.name".
void registerLineGenerators()
{
    for (const QString &c : kScriptClasses)
        RegisterScriptGenerator(c, [](TfrmObject *, const TScriptRequest &r, const TScriptOption &o, TScriptSink &s) {
            // The line shows what the dispatcher passed in: o.Drop tells the pass and r the
            // object. The three values go through one arg() call, so a percent sign in an object's
            // name is not taken for a place marker.
            s.Write(QStringLiteral("%1 %2.%3\r\n").arg(o.Drop ? u("DROP") : u("CREATE"), r.Schema, r.ObjectName));
        });
}

// Registers an empty function for each class, which leaves the kind without a generator for later
// tests.
void unregisterGenerators()
{
    for (const QString &c : kScriptClasses)
        RegisterScriptGenerator(c, {});
}

// Closes the next message box, keeping its text.
std::function<void(QWidget *)> readMessage(QString &text)
{
    // The returned handler keeps a reference to the caller's string, so that string must live
    // until the box has been shown. It stays unchanged if the box has no label "Message".
    return [&text](QWidget *box) {
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
            text = label->text();
        // Closing is needed even when no text was found; otherwise the call that opened the box
        // would not return.
        box->close();
    };
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker text keeps a missing file apart from an empty one in a failed comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class ScriptOutputTest : public ConnectionWindowTest
{
protected:
    // Builds on the logon of the base class and then fixes the options that decide file names and
    // text, so a test states only what it changes.
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/script.rules", &error)) << error.toStdString();
        // The name tables are a global list; it is emptied so that a table remembered for this
        // server cannot change the file names of a run.
        savedNames = NameTableList;
        NameTableList.clear();
        form = logon();
        form->lstTree->OnChange = nullptr;
        registerLineGenerators();
        // One file per object, no folders, no privileges and no DROP pass. SameName is on, so a
        // run starts its files anew instead of appending.
        ScriptOption.OneScript = false;
        ScriptOption.Dir = false;
        ScriptOption.SameName = true;
        ScriptOption.Grant = false;
        ScriptOption.GrantMode = 0;
        ScriptOption.Drop = false;
        // With these two values the privilege statements name the object without its schema and no
        // "use" line is written; the cases of the GrantScript test show the other values.
        ScriptOption.Owner = 2;
        ScriptOption.Database = 3;
        zkOption.TreeSort = 0;
        // Writes UTF-8, which the helper text() relies on when it decodes a file.
        zkOption.Encoding = 2;
        zkOption.UseLowerName = false;
        ASSERT_TRUE(dir.isValid());
        // The trailing slash matters, as file names are appended to P directly.
        P = dir.path() + QLatin1Char('/');
    }
    // The generators and the options are put back before the base class tears down the window and
    // the backend.
    void TearDown() override
    {
        unregisterGenerators();
        restoreScriptOption(saved);
        NameTableList = savedNames;
        ConnectionWindowTest::TearDown();
    }
    // Lists the items, all selected: name, kind, database, schema, type
    // word; an index's table in both columns the list may keep it in.
    void list(const QList<std::tuple<const char *, int, const char *, const char *, const char *>> &items)
    {
        TzkListView *l = form->lstObject;
        // Clears the columns as well, since they are added again on each call and would otherwise
        // pile up when a test lists its objects twice.
        l->ClearItems();
        l->ClearColumns();
        for (const char *caption : {"オブジェクト名", "データベース名", "所有者", "タイプ", "テーブル名"})
            l->AddColumn(u(caption), 80);
        for (const auto &[name, kind, db, schema, type] : items) {
            // Only an index (kind 46) belongs to a table, and in this list that table is Orders.
            const QString table = kind == 46 ? u("Orders") : QString();
            l->AddItem(u(name), kind, {u(db), u(schema), u(type), table, QString(), table});
        }
        for (int i = 0; i < l->ItemCount(); ++i)
            l->SetSelected(i, true);
    }
    // Four objects, of which a run is expected to write three: PK_Orders backs the primary key,
    // whose definition comes with its table, so it gets no script of its own.
    void listDemo()
    {
        list({{"Orders", 45, "SalesDB", "dbo", "TABLE"},
              {"IX_Date", 46, "SalesDB", "dbo", "INDEX"},
              {"PK_Orders", 46, "SalesDB", "dbo", "INDEX"},
              {"Staff", 45, "SalesDB", "sales", "TABLE"}});
    }
    // Looks below P as it is at the time of the call; tests that give each case its own folder
    // change P first.
    QString text(const QString &relative) const { return QString::fromUtf8(readAll(P + relative)); }

    // Copied when the fixture object is constructed, which is before SetUp changes the options.
    TScriptOption saved{ScriptOption};
    QStringList savedNames;
    TfrmObject *form = nullptr;
    QTemporaryDir dir;
    QString P;
};

} // namespace

// --- Dispatch ---------------------------------------------------------------------------------

TEST(ScriptCall, EachKindHasItsGeneratorAndArguments)
{
    // ns, nn and t have values of their own, so an argument handed on to the wrong field shows up
    // in the comparison.
    const QString db = u("SalesDB"), dbo = u("dbo"), n = u("x"), ns = u("s2"), nn = u("x2"), t = u("Orders");
    auto req = [](int type, QString d, QString s, QString name, QString ns2 = {}, QString nn2 = {}, QString table = {},
                  bool index = false) { return TScriptRequest{type, d, s, name, ns2, nn2, table, index}; };
    const struct
    {
        int code;
        const char *windowClass;
        // What a kind has no use for must arrive empty: users (2, 3) lose the schema, logins and
        // jobs lose the database too, only an index keeps its table and only a table takes the
        // flag for its indexes.
        TScriptRequest request;
    } cases[] = {
        {1, "Tfrmdb", req(1, db, dbo, n)},
        {2, "TfrmUser", req(2, db, {}, n)},
        {3, "TfrmUser", req(3, db, {}, n)},
        {4, "TfrmSchema", req(4, db, dbo, n)},
        {126, "TfrmSchema", req(126, db, dbo, n)},
        {45, "TfrmTable", req(45, db, dbo, n, ns, nn, {}, true)},
        {46, "TfrmIndex", req(46, db, dbo, n, {}, {}, t)},
        {47, "TfrmView", req(47, db, dbo, n, ns, nn)},
        {51, "TfrmSource", req(51, db, dbo, n, ns, nn)},
        {57, "TfrmTrigger", req(57, db, dbo, n, ns, nn)},
        {60, "TfrmSynonym", req(60, db, dbo, n)},
        {71, "TfrmTBS", req(71, db, {}, n)},
        {97, "TfrmJob", req(97, {}, {}, n)},
        {117, "Tfrmjobschedule", req(117, {}, {}, n)},
        {119, "TfrmLogin", req(119, {}, {}, n)},
        {120, "TfrmLogin", req(120, {}, {}, n)},
        {73, "", {}},
        {116, "", {}},
        {137, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // Each kind is called with the full set of arguments, so the empty fields expected above
        // are the work of ScriptCall and not of the caller.
        const TScriptCall call = ScriptCall(c.code, db, dbo, n, ns, nn, t, true);
        EXPECT_EQ(call.WindowClass, u(c.windowClass));
        // An empty class name marks a kind that has no script; its request has no meaning and is
        // not compared.
        if (!call.WindowClass.isEmpty()) {
            EXPECT_TRUE(call.Request == c.request);
        }
    }
}

TEST_F(ScriptOutputTest, DropThenCreateAndTheOptionsStayAsTheyWere)
{
    // Switches the DROP pass on globally. A call still decides whether to take part: the first
    // passes true and gets both lines, the second passes false and gets the CREATE line alone.
    ScriptOption.Drop = true;
    TMemoryScriptSink both;
    EXPECT_TRUE(form->OutputScript(45, u("SalesDB"), u("dbo"), u("Orders"), both, {}, {}, true, {}));
    EXPECT_EQ(both.Text, u("DROP dbo.Orders\r\nCREATE dbo.Orders\r\n"));
    TMemoryScriptSink createOnly;
    EXPECT_TRUE(form->OutputScript(45, u("SalesDB"), u("dbo"), u("Orders"), createOnly, {}, {}, false, {}));
    EXPECT_EQ(createOnly.Text, u("CREATE dbo.Orders\r\n"));
    // The passes work on a copy of the options with Drop set as each pass needs it, so the global
    // value must be unchanged afterwards.
    EXPECT_TRUE(ScriptOption.Drop);

    // A throwing generator is a failure with its text, and changes nothing.
    RegisterScriptGenerator(u("TfrmTable"),
                            [](TfrmObject *, const TScriptRequest &, const TScriptOption &o, TScriptSink &) {
                                ScriptOption.Index = !o.Drop; // would show if the record were the global one
                                throw Exception(u("オブジェクトがありません。"));
                            });
    // The throwing generator writes to the global record, so the value is kept and put back below.
    const bool index = ScriptOption.Index;
    TMemoryScriptSink failed;
    QString error;
    // The exception text must arrive through the last argument, with false as the result, and not
    // escape to the caller.
    EXPECT_FALSE(form->OutputScript(45, u("SalesDB"), u("dbo"), u("Gone"), failed, {}, {}, true, {}, &error));
    EXPECT_EQ(error, u("オブジェクトがありません。"));
    EXPECT_TRUE(ScriptOption.Drop);
    ScriptOption.Index = index;

    // A kind outside the table writes nothing and is no failure; a kind
    // without a registered generator is one.
    TMemoryScriptSink none;
    EXPECT_TRUE(form->OutputScript(137, u("SalesDB"), {}, u("SalesDB"), none, {}, {}, false, {}));
    EXPECT_TRUE(none.Text.isEmpty());
    // Kind 58 has a window class but no generator was registered for it, so the general message is
    // expected instead of an exception's text.
    EXPECT_FALSE(form->OutputScript(58, u("SalesDB"), u("dbo"), u("seq"), none, {}, {}, false, {}, &error));
    EXPECT_EQ(error, u("スクリプトを作成できませんでした。"));
}

// Scripts appended one after the other to a file read back as one text in
// every encoding, without a byte-order mark; a part taken back leaves
// nothing; a file that takes no text fails its object.
TEST(ScriptFiles, AppendsInTheChosenEncodingWithoutMark)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u("a.sql"));
    const QString first = u("-- 社員表\r\n"), second = u("create table 漢字 (c int)\r\n");
    for (const TEncoding *e : {TEncoding::GetANSI(), TEncoding::GetUTF7(), TEncoding::GetUTF8(),
                               TEncoding::GetUnicode(), TEncoding::GetBigEndianUnicode()}) {
        SCOPED_TRACE(e->Name().toStdString());
        // The first pass starts the file anew with one text, the second opens it again and adds
        // the other. As the first pass truncates, the encodings can share one path without leaving
        // traces for the next.
        for (const bool keepOld : {false, true}) {
            TScriptFiles files(e);
            files.BeginObject();
            files.Sink(path, keepOld).Write(keepOld ? second : first);
            files.EndObject();
            // A part that goes again, longer than the text a file holds back.
            files.BeginObject();
            files.Sink(path, keepOld).Write(QString(100000, QLatin1Char('x')));
            // Takes back the object begun last and leaves the earlier one alone. Written() must
            // still name the file, because the first part stayed in it.
            files.TakeBackObject();
            EXPECT_TRUE(files.Commit().isEmpty());
            EXPECT_EQ(files.Written(), QSet<QString>{path});
        }
        const QByteArray bytes = readAll(path);
        // Text is appended by separate writers, so a mark written at each opening would end up in
        // the middle of the file; this checks the start, and the comparison of the whole text
        // below covers the rest.
        EXPECT_EQ(TEncoding::FromPreamble(bytes), nullptr);
        EXPECT_EQ(e->GetString(bytes), first + second);
    }
    // The text is held until the object ends, which reports what the disk
    // refused.
    TScriptFiles full(TEncoding::GetUTF8());
    full.BeginObject();
    // /dev/full is the Linux device that accepts an open and refuses the data for lack of space,
    // which gives a write error without filling a disk.
    full.Sink(u("/dev/full"), true).Write(first);
    EXPECT_THROW(full.EndObject(), Exception);
    // The failure was already reported by EndObject, so Commit has nothing more to tell, and the
    // file does not count as written.
    EXPECT_TRUE(full.Commit().isEmpty());
    EXPECT_TRUE(full.Written().isEmpty());
}

// Only the parts that stayed count: a script whose name the encoding wrote
// as another character creates another object, and the user is told which
// file and which character, as the file reads back.
TEST(ScriptFiles, CountsTheCharactersTheEncodingChangedInThePartsThatStayed)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(u("a.sql")), b = dir.filePath(u("b.sql"));
    TScriptFiles files(TEncoding::GetANSI());
    files.BeginObject();
    // In Shift-JIS the minus sign U+2212 comes out as the full-width U+FF0D, another character,
    // while U+20BB7 cannot be expressed and becomes "?". The first is counted as changed and the
    // second as replaced.
    files.Sink(a, false).Write(u("create table [x\u2212y\U00020BB7]\r\n"));
    files.EndObject();
    files.BeginObject();
    files.Sink(b, false).Write(u("\u301C\U00020BB7"));
    // Drops the first part meant for b, so its two characters must not be counted. The expected
    // Replaced of 0 for b depends on this line.
    files.TakeBackObject();
    files.BeginObject();
    // The characters that change stand behind 70000 plain ones, so the count has to cover a long
    // text to its end.
    files.Sink(b, false).Write(QString(70000, u'x') + u("\u2016\u2212"));
    files.EndObject();
    ASSERT_TRUE(files.Commit().isEmpty());

    ASSERT_EQ(files.Lost().size(), 2);
    // These refer into the result of Lost(), so files has to stay alive and unchanged while they
    // are used.
    const TScriptFiles::TLost &first = files.Lost().at(0), &second = files.Lost().at(1);
    EXPECT_EQ(first.File, a);
    EXPECT_EQ(std::tuple(first.Replaced, first.FirstReplaced, first.Changed, first.FirstChanged),
              std::tuple(qsizetype(1), u("\U00020BB7"), qsizetype(1), u("\u2212")));
    EXPECT_EQ(second.File, b);
    EXPECT_EQ(std::tuple(second.Replaced, second.Changed, second.FirstChanged),
              std::tuple(qsizetype(0), qsizetype(2), u("\u2016")));
    // What the counts say is what differs once the files are read back.
    const QString readA = TEncoding::GetANSI()->GetString(readAll(a));
    EXPECT_EQ(readA, u("create table [x\uFF0Dy?]\r\n"));
    // The warning adds up the files: one replaced character in a, and three changed ones, one from
    // a and two from b. Both first examples lie in a, hence a single argument for the two places
    // of %1.
    EXPECT_EQ(files.LostWarning(),
              u("SHIFT-JIS で表せない文字 1 個を \"?\" に置き換えて出力しました。\n最初の文字: %1 の「\U00020BB7」\n"
                "SHIFT-JIS で同じ文字として書けない文字 3 個を別の文字に置き換えて出力しました。\n"
                "最初の文字: %1 の「\u2212」（「\uFF0D」として出力）")
                  .arg(QDir::toNativeSeparators(a)));

    // UTF-8 can express both characters, so the same text leaves no count and no warning.
    TScriptFiles utf8(TEncoding::GetUTF8());
    utf8.BeginObject();
    utf8.Sink(a, false).Write(u("\u2212\U00020BB7"));
    utf8.EndObject();
    EXPECT_TRUE(utf8.Lost().isEmpty());
    EXPECT_TRUE(utf8.LostWarning().isEmpty());
    utf8.Commit();
}

// --- Privilege scripts ------------------------------------------------------------------------

TEST(GrantScript, StatementsAndUseLines)
{
    BareNames bare;
    // A row holds the grantee, the permission's name, its state, the object and the type code. The
    // blank behind "SELECT" must not show up in the statement, and the state YES adds WITH GRANT
    // OPTION.
    const TGrantRow select{u("u"), u("SELECT "), u("YES"), u("t"), u("SL")};
    // The closing bracket in the grantee's name must be doubled inside the brackets, giving
    // [u]]x].
    const TGrantRow deny{u("u]x"), u("INSERT"), u("DENY"), u("t"), u("IN")};
    // No permission name is known for this code, so a comment line with the trimmed code appears
    // where a GRANT would stand, and no "go" follows it.
    const TGrantRow unknown{u("u"), QString(), u("NO"), u("t"), u("XY  ")};
    // Builds a context from the four values that vary; the object's database is SalesDB and the
    // default schema dbo throughout.
    auto ctx = [](int db, int owner, const char *schema, const char *current) {
        TGrantContext c;
        c.DatabaseOption = db;
        c.OwnerOption = owner;
        c.Database = u("SalesDB");
        c.Schema = u(schema);
        c.CurrentDatabase = u(current);
        c.DefaultSchema = u("dbo");
        return c;
    };
    const struct
    {
        const char *label;
        TGrantContext context;
        QList<TGrantRow> rows;
        // Owner 0 qualifies the object, 1 does so only outside the default schema and 2 leaves the
        // schema out. Database 0 puts a "use" line ahead when there are rows, even in the same
        // database; 1 does so when the current database differs, even without rows; 3 writes none.
        QStringList want;
    } cases[] = {
        {"owner 0 qualifies",
         ctx(3, 0, "dbo", "SalesDB"),
         {select},
         {u("GRANT SELECT ON [dbo].[t] TO [u] WITH GRANT OPTION"), u("go")}},
        {"owner 1 default schema",
         ctx(3, 1, "dbo", "SalesDB"),
         {select},
         {u("GRANT SELECT ON [t] TO [u] WITH GRANT OPTION"), u("go")}},
        {"owner 1 other schema",
         ctx(3, 1, "sales", "SalesDB"),
         {deny},
         {u("DENY INSERT ON [sales].[t] TO [u]]x]"), u("go")}},
        {"unknown code", ctx(3, 2, "dbo", "SalesDB"), {unknown}, {u("-- type XY")}},
        {"database 0 with rows",
         ctx(0, 2, "dbo", "SalesDB"),
         {select},
         {u("use [SalesDB]"), u("go"), u("GRANT SELECT ON [t] TO [u] WITH GRANT OPTION"), u("go")}},
        {"database 0 without rows", ctx(0, 2, "dbo", "master"), {}, {}},
        {"database 1 other database, no rows", ctx(1, 2, "dbo", "master"), {}, {u("use [SalesDB]"), u("go")}},
        {"database 1 same database", ctx(1, 2, "dbo", "SalesDB"), {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(GrantScript(c.context, c.rows), c.want);
    }
    // Option 0 with a row and another current database would give a "use" line; the Azure flag
    // suppresses it.
    TGrantContext azure = ctx(0, 2, "dbo", "master");
    azure.IsAzure = true;
    EXPECT_EQ(GrantScript(azure, {select}), (QStringList{u("GRANT SELECT ON [t] TO [u] WITH GRANT OPTION"), u("go")}));

    // Database privileges: only the database's own principals, no object.
    TGrantContext db = ctx(3, 2, "", "SalesDB");
    // In this mode the row's object is the database itself, so the statement has no ON part. The
    // second row's grantee is not among Principals and is left out.
    db.IsDB = true;
    db.Principals = {u("u")};
    const TGrantRow create{u("u"), u("CREATE TABLE"), u("NO"), u("SalesDB"), u("CRTB")};
    const TGrantRow other{u("##MS_x##"), u("CONNECT"), u("NO"), u("SalesDB"), u("CO")};
    EXPECT_EQ(GrantScript(db, {create, other}), (QStringList{u("GRANT CREATE TABLE TO [u]"), u("go")}));
}

TEST(GrantQuerySQL, DialectsAndParameters)
{
    // Checks the pieces that matter in the query text instead of the full statement, for objects
    // and for the database, in the version 8 dialect and the later one.
    const QString v9 = GrantQuerySQL(9, false);
    EXPECT_TRUE(v9.contains(u("object_id(quotename(:OWNER) + N'.' + quotename(:NAME))")));
    EXPECT_TRUE(v9.contains(u("when 'VWCT' then N'VIEW CHANGE TRACKING'")));
    EXPECT_TRUE(v9.contains(u("when 'RC' then N'RECEIVE'")));
    EXPECT_TRUE(v9.contains(u("when b.state_desc = N'DENY' then N'DENY'")));
    // Schema first and name second, so that values bound by position meet the right marker.
    EXPECT_LT(v9.indexOf(u(":OWNER")), v9.indexOf(u(":NAME")));
    const QString v8 = GrantQuerySQL(8, false);
    EXPECT_TRUE(v8.contains(u("where user_name(c.uid) = :OWNER collate database_default")));
    // LIKE would treat an underscore or a bracket in a name as a wildcard and return the
    // privileges of other objects as well.
    EXPECT_FALSE(v8.contains(u(" like ")));
    EXPECT_TRUE(v8.contains(u("when b.protecttype = 206 then N'DENY'")));
    const QString db9 = GrantQuerySQL(9, true);
    EXPECT_TRUE(db9.contains(u("when 'VWDS' then N'VIEW DATABASE STATE'")));
    EXPECT_TRUE(db9.contains(u("when b.state_desc = N'DENY' then N'DENY'")));
    // Every database permission the catalogue documents by code.
    EXPECT_EQ(db9.count(u(" when '")), 64);
    EXPECT_TRUE(GrantQuerySQL(8, true).contains(u("where a.id = 0 order by 1, 2, 3")));
    for (const QString &sql : {v9, v8, db9, GrantQuerySQL(8, true)}) {
        // The order over the first three columns makes the script of an object come out the same
        // from run to run.
        EXPECT_TRUE(sql.endsWith(u(" order by 1, 2, 3")));
        // On a server with a case-sensitive collation, the schema has to be written "sys" in small
        // letters.
        EXPECT_FALSE(sql.contains(u("SYS.")));
    }
}

TEST_F(ScriptOutputTest, OutputGrantQueriesTheObjectAndWritesItsStatements)
{
    // Owner 0 makes the schema appear in the statement. Database 1 writes a "use" line only when
    // the database differs, and here the script text has none.
    ScriptOption.Owner = 0;
    ScriptOption.Database = 1;
    TMemoryScriptSink sink;
    // Clears what the logon sent, so that the log entries examined below come from OutputGrant.
    script->ClearLog();
    form->OutputGrant(u("SalesDB"), u("dbo"), u("Orders"), sink, false);
    EXPECT_EQ(sink.Text, u("GRANT SELECT ON [dbo].[Orders] TO [clerk] WITH GRANT OPTION\r\ngo\r\n"));
    ASSERT_FALSE(script->Log().isEmpty());
    const TScriptEntry last = script->Log().last();
    // The "use" line goes ahead of the parameterised query.
    EXPECT_TRUE(last.text.trimmed().startsWith(u("select d.name as GRANTEE"))) << last.text.toStdString();
    EXPECT_TRUE(script->Statements().contains(u("use [SalesDB]"))) << script->LogLines().join(u("\n")).toStdString();
    // The schema and the name travel as two parameters, not as text inside the query.
    EXPECT_TRUE(last.params.contains(u("N'dbo'")) && last.params.contains(u("N'Orders'")));
}

// --- Name tables ------------------------------------------------------------------------------

TEST(NameTable, SplitAndQualify)
{
    BareNames bare;
    const struct
    {
        const char *line;
        const char *db, *schema, *table;
        bool known;
    } cases[] = {
        {"t", "cur", "def", "t", true},
        {"s.t", "cur", "s", "t", true},
        {"d.s.t", "d", "s", "t", true},
        {"a.b.c.d", "cur", "def", "d", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const TNameTableParts p = SplitNameTable(u(c.line), u("cur"), u("def"));
        EXPECT_EQ(p.Database, u(c.db));
        EXPECT_EQ(p.Schema, u(c.schema));
        EXPECT_EQ(p.Table, u(c.table));
        EXPECT_EQ(p.SchemaKnown, c.known);
    }
    // The blank makes the brackets necessary, while the plain names stay bare because of
    // BareNames. In the next line the closing bracket is doubled as well.
    EXPECT_EQ(QualifiedNameTable(u("名前 表"), u("SalesDB"), u("dbo")), u("SalesDB.dbo.[名前 表]"));
    EXPECT_EQ(QualifiedNameTable(u("x.y]z"), u("SalesDB"), u("dbo")), u("SalesDB.x.[y]]z]"));
    // A line of blanks counts as no name table, so the result is empty and not a name made of
    // database and schema.
    EXPECT_EQ(QualifiedNameTable(u(" "), u("SalesDB"), u("dbo")), QString());
}

// --- The files of a run -----------------------------------------------------------------------

TEST_F(ScriptOutputTest, FileLayout)
{
    const struct
    {
        const char *label;
        bool oneScript, dir;
        int tree;
        bool grant;
        int grantMode;
        // GrantMode 0 puts the privileges into the object's script and adds no file, 1 mirrors the
        // scripts in GRANT folders, and 2 collects them in _GRANT.SQL: in P for a flat run,
        // otherwise per schema or per kind, following the tree order. With one file for
        // everything, GrantMode adds no file at all.
        QStringList files;
    } cases[] = {
        {"flat", false, false, 0, false, 0, {"Orders.IX_Date.SQL", "Orders.SQL", "Staff.SQL"}},
        {"flat, privileges inside", false, false, 0, true, 0, {"Orders.IX_Date.SQL", "Orders.SQL", "Staff.SQL"}},
        {"databases first",
         false,
         true,
         0,
         false,
         0,
         {"SalesDB/dbo/INDEX/Orders.IX_Date.SQL", "SalesDB/dbo/TABLE/Orders.SQL", "SalesDB/sales/TABLE/Staff.SQL"}},
        {"kinds first",
         false,
         true,
         1,
         false,
         0,
         {"INDEX/SalesDB/dbo/Orders.IX_Date.SQL", "TABLE/SalesDB/dbo/Orders.SQL", "TABLE/SalesDB/sales/Staff.SQL"}},
        {"privilege folder, databases first",
         false,
         false,
         0,
         true,
         1,
         {"Orders.IX_Date.SQL", "Orders.SQL", "SalesDB/dbo/GRANT/Orders.IX_Date.SQL", "SalesDB/dbo/GRANT/Orders.SQL",
          "SalesDB/sales/GRANT/Staff.SQL", "Staff.SQL"}},
        {"privilege folder, kinds first",
         false,
         false,
         1,
         true,
         1,
         {"GRANT/SalesDB/dbo/Orders.IX_Date.SQL", "GRANT/SalesDB/dbo/Orders.SQL", "GRANT/SalesDB/sales/Staff.SQL",
          "Orders.IX_Date.SQL", "Orders.SQL", "Staff.SQL"}},
        {"privilege file", false, false, 0, true, 2, {"Orders.IX_Date.SQL", "Orders.SQL", "Staff.SQL", "_GRANT.SQL"}},
        {"privilege file per schema",
         false,
         true,
         0,
         true,
         2,
         {"SalesDB/dbo/INDEX/Orders.IX_Date.SQL", "SalesDB/dbo/TABLE/Orders.SQL", "SalesDB/dbo/_GRANT.SQL",
          "SalesDB/sales/TABLE/Staff.SQL", "SalesDB/sales/_GRANT.SQL"}},
        {"privilege file per kind",
         false,
         true,
         1,
         true,
         2,
         {"INDEX/SalesDB/dbo/Orders.IX_Date.SQL", "INDEX/_GRANT.SQL", "TABLE/SalesDB/dbo/Orders.SQL",
          "TABLE/SalesDB/sales/Staff.SQL", "TABLE/_GRANT.SQL"}},
        {"one file", true, false, 0, true, 2, {"all.sql"}},
    };
    // Each case gets a new folder, so files of the case before cannot appear in the listing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir run;
        P = run.path() + QLatin1Char('/');
        ScriptOption.OneScript = c.oneScript;
        ScriptOption.Dir = c.dir;
        ScriptOption.Grant = c.grant;
        ScriptOption.GrantMode = c.grantMode;
        zkOption.TreeSort = c.tree;
        // A run ends with nothing selected, so the list must be filled again for each case.
        listDemo();
        // The first argument is a file in one-file mode and a folder ending in "/" otherwise.
        const TScriptRunResult result = form->RunScriptOutput(c.oneScript ? P + u("all.sql") : P, {});
        EXPECT_TRUE(result.Failed.isEmpty()) << result.Failed.join(u("; ")).toStdString();
        // Counts objects and not files: three, with or without separate privilege files, because
        // the index of the primary key is passed over.
        EXPECT_EQ(result.Written, 3);
        EXPECT_EQ(FilesBelow(run.path()), c.files);
        EXPECT_EQ(form->lstObject->SelCount(), 0);
    }
}

TEST_F(ScriptOutputTest, ContentsAppendingAndSharedPrivilegeFile)
{
    ScriptOption.Grant = true;
    ScriptOption.GrantMode = 2;
    listDemo();
    form->RunScriptOutput(P, {});
    EXPECT_EQ(text(u("Orders.SQL")), u("CREATE dbo.Orders\r\n"));
    EXPECT_EQ(text(u("Orders.IX_Date.SQL")), u("CREATE dbo.IX_Date\r\n"));
    // The shared file receives the statements of Orders and Staff one after the other. The index
    // adds nothing here, not even an empty block.
    const QString grants = u("GRANT SELECT ON [Orders] TO [clerk] WITH GRANT OPTION\r\ngo\r\n"
                             "DENY INSERT ON [Staff] TO [clerk]\r\ngo\r\n");
    EXPECT_EQ(text(u("_GRANT.SQL")), grants);

    // SameName on: a second run starts every file anew.
    listDemo();
    form->RunScriptOutput(P, {});
    EXPECT_EQ(text(u("Orders.SQL")), u("CREATE dbo.Orders\r\n"));
    EXPECT_EQ(text(u("_GRANT.SQL")), grants);

    // SameName off: the first use of a file appends too.
    ScriptOption.SameName = false;
    listDemo();
    form->RunScriptOutput(P, {});
    // The earlier content stays and the new run follows it, so the text appears twice, in the
    // script as well as in the privilege file.
    EXPECT_EQ(text(u("Orders.SQL")), u("CREATE dbo.Orders\r\nCREATE dbo.Orders\r\n"));
    EXPECT_EQ(text(u("_GRANT.SQL")), grants + grants);

    // One file: SameName on starts it anew, and every object follows.
    ScriptOption.SameName = true;
    // The file is started anew once for the run and not once per object; otherwise only the lines
    // of Staff would be left. DROP and CREATE stay together for each object.
    ScriptOption.OneScript = true;
    ScriptOption.Grant = false;
    ScriptOption.Drop = true;
    listDemo();
    form->RunScriptOutput(P + u("all.sql"), {});
    EXPECT_EQ(text(u("all.sql")), u("DROP dbo.Orders\r\nCREATE dbo.Orders\r\nDROP dbo.IX_Date\r\nCREATE dbo.IX_Date\r\n"
                                    "DROP sales.Staff\r\nCREATE sales.Staff\r\n"));
}

// Two objects of different names never share a file of the run: a name a
// file name holds as it is keeps its file, one that meets another object's
// file (or folder) takes the reversible form, and the message names both;
// objects of exactly the same name share their file as before.
TEST_F(ScriptOutputTest, ObjectsOfDifferentNamesNeverShareAFile)
{
    using Item = std::tuple<const char *, int, const char *, const char *, const char *>;
    const struct
    {
        const char *label;
        bool dir;
        QList<Item> items;
        // The contents stand in the order of the sorted file list. In the first case "a/b" comes
        // first in the list, yet "ab" keeps ab.SQL, because that file holds its name unchanged;
        // the other is written with the slash as %2F. In the second case AB keeps its file and ab
        // becomes %61%62, the codes of its letters.
        QStringList files, contents, clashes;
    } cases[] = {
        {"a name that loses a character beside the one it becomes",
         false,
         {{"a/b", 45, "SalesDB", "dbo", "TABLE"}, {"ab", 45, "SalesDB", "dbo", "TABLE"}},
         {"a%2Fb.SQL", "ab.SQL"},
         {"CREATE dbo.a/b\r\n", "CREATE dbo.ab\r\n"},
         {"a/b：a%2Fb.SQL（ab は ab.SQL）"}},
        {"names equal but for case",
         false,
         {{"AB", 47, "SalesDB", "dbo", "VIEW"}, {"ab", 45, "SalesDB", "dbo", "TABLE"}},
         {"%61%62.SQL", "AB.SQL"},
         {"CREATE dbo.ab\r\n", "CREATE dbo.AB\r\n"},
         {"ab：%61%62.SQL（AB は AB.SQL）"}},
        {"databases' folders",
         true,
         {{"T", 45, "a/b", "dbo", "TABLE"}, {"T", 45, "ab", "dbo", "TABLE"}},
         {"a%2Fb/dbo/TABLE/T.SQL", "ab/dbo/TABLE/T.SQL"},
         {"CREATE dbo.T\r\n", "CREATE dbo.T\r\n"},
         {"a/b：a%2Fb/（ab は ab/）"}},
        {"an index beside a table of its file's name",
         false,
         {{"Orders.IX", 45, "SalesDB", "dbo", "TABLE"}, {"IX", 46, "SalesDB", "dbo", "INDEX"}},
         {"Orders.%49%58.SQL", "Orders.IX.SQL"},
         {"CREATE dbo.IX\r\n", "CREATE dbo.Orders.IX\r\n"},
         {"IX：Orders.%49%58.SQL（Orders.IX は Orders.IX.SQL）"}},
        {"one name in two schemas",
         false,
         {{"T", 45, "SalesDB", "dbo", "TABLE"}, {"T", 45, "SalesDB", "sales", "TABLE"}},
         {"T.SQL"},
         {"CREATE dbo.T\r\nCREATE sales.T\r\n"},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir run;
        P = run.path() + QLatin1Char('/');
        // With folders the clash is settled at the level where it arises: the folder a%2Fb is
        // renamed, and T.SQL keeps its name in both.
        ScriptOption.Dir = c.dir;
        list(c.items);
        const TScriptRunResult result = form->RunScriptOutput(P, {});
        EXPECT_TRUE(result.Failed.isEmpty()) << result.Failed.join(u("; ")).toStdString();
        EXPECT_EQ(FilesBelow(run.path()), c.files);
        for (qsizetype i = 0; i < c.contents.size(); ++i)
            EXPECT_EQ(text(c.files.value(i)), c.contents.at(i)) << c.files.value(i).toStdString();
        // Empty for two objects of one name in two schemas: sharing that file is not reported as a
        // clash.
        EXPECT_EQ(result.Clashes, c.clashes);
    }

    // The closing message names them.
    ScriptOption.Dir = false;
    P = dir.path() + QLatin1Char('/');
    ScriptOption.Path = P;
    list({{"a/b", 45, "SalesDB", "dbo", "TABLE"}, {"ab", 45, "SalesDB", "dbo", "TABLE"}});
    QString shown;
    WhenModal([&shown](QWidget *w) {
        // The handler for the closing message has to be armed before the click, because the click
        // ends the dialog and the run follows without a return to this handler.
        WhenModal(readMessage(shown), w);
        w->findChild<QPushButton *>(u("btnOk"))->click();
    });
    form->actScriptExecute();
    // The box shows line breaks as "\n".
    EXPECT_EQ(shown, u("スクリプトが出力されました。\n\n"
                       "ファイル名が他のオブジェクトと重なるため、別の名前で出力したオブジェクト：\n"
                       "a/b：a%2Fb.SQL（ab は ab.SQL）"));
}

// Names that are no file names fail their object and nothing lands outside
// P; a name table's SCRIPT_NAME keeps its sub-folder; failed generators are
// listed.
TEST_F(ScriptOutputTest, HostileNamesNameTableAndFailures)
{
    list({{"a/b", 45, "SalesDB", "dbo", "TABLE"},
          {"..", 45, "SalesDB", "dbo", "TABLE"},
          {"Orders", 45, "SalesDB", "dbo", "TABLE"},
          {"Staff", 45, "SalesDB", "sales", "TABLE"},
          {"v", 47, "SalesDB", "..", "VIEW"}});
    // With folders on, the database, the schema and the kind become parts of the path as well,
    // which is why a schema called ".." matters here.
    ScriptOption.Dir = true;
    TScriptRunResult result = form->RunScriptOutput(P, u("SalesDB.dbo.scriptnames"));
    // "a/b" loses its slash and needs no reversible form, as no other object is called "ab".
    // Orders takes its name from the name table, including the sub-folder.
    EXPECT_EQ(FilesBelow(dir.path()), (QStringList{u("SalesDB/dbo/TABLE/ab.SQL"), u("SalesDB/dbo/TABLE/sub/t.sql")}));
    ASSERT_EQ(result.Failed.size(), 3) << result.Failed.join(u("; ")).toStdString();
    // The entries read database, schema, name: the table ".." in dbo gives "SalesDB.dbo...", the
    // view v in the schema ".." gives "SalesDB....v". Staff succeeds in the runs without a name
    // table, so its failure comes from the name it is given there.
    EXPECT_TRUE(result.Failed.at(0).startsWith(u("SalesDB.dbo...: ")));
    EXPECT_TRUE(result.Failed.at(1).startsWith(u("SalesDB.sales.Staff: ")));
    EXPECT_TRUE(result.Failed.at(2).startsWith(u("SalesDB....v: ")));
    // No object left a file directly in the chosen folder; the good ones lie in their sub-folders.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    RegisterScriptGenerator(u("TfrmTable"), [](TfrmObject *, const TScriptRequest &, const TScriptOption &,
                                               TScriptSink &) { throw Exception(u("権限がありません。")); });
    ScriptOption.Dir = false;
    list({{"Orders", 45, "SalesDB", "dbo", "TABLE"}});
    result = form->RunScriptOutput(P, {});
    EXPECT_EQ(result.Failed, QStringList{u("SalesDB.dbo.Orders: 権限がありません。")});
    // The failed object must not be counted, although its output had been started.
    EXPECT_EQ(result.Written, 0);
}

// A file that takes no text fails each of its objects, in one-file mode
// too, where every object writes through the one file kept open.
TEST_F(ScriptOutputTest, AFullDiskFailsEveryObject)
{
    // In this mode the path is the output file itself, so the device can be passed directly to the
    // run.
    ScriptOption.OneScript = true;
    ScriptOption.Grant = true;
    listDemo();
    const TScriptRunResult result = form->RunScriptOutput(u("/dev/full"), {});
    EXPECT_EQ(result.Written, 0);
    // All three objects must be listed. An error noticed only when the shared file is closed would
    // be put down to one object or to none.
    ASSERT_EQ(result.Failed.size(), 3) << result.Failed.join(u("; ")).toStdString();
    EXPECT_TRUE(result.Failed.at(0).startsWith(u("SalesDB.dbo.Orders: ファイル /dev/full に書き込めません。")))
        << result.Failed.at(0).toStdString();
    EXPECT_EQ(form->lstObject->SelCount(), 0);
}

TEST_F(ScriptOutputTest, CommandReportsFailedObjects)
{
    // Replaces the index generator alone, so the run has two objects that succeed and one that
    // fails.
    RegisterScriptGenerator(u("TfrmIndex"), [](TfrmObject *, const TScriptRequest &, const TScriptOption &,
                                               TScriptSink &) { throw Exception(u("索引が見つかりません。")); });
    // The dialog is accepted unchanged, so the folder stored here is where the run writes.
    ScriptOption.Path = P;
    listDemo();
    QString shown;
    WhenModal([&shown](QWidget *w) {
        // The completion message comes once the dialog is gone.
        WhenModal(readMessage(shown), w);
        w->findChild<QPushButton *>(u("btnOk"))->click();
    });
    form->actScriptExecute();
    EXPECT_TRUE(shown.contains(u("次のオブジェクトは出力できませんでした。"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u("SalesDB.dbo.IX_Date: 索引が見つかりません。"))) << shown.toStdString();
    // The index that failed leaves no file of its own.
    EXPECT_EQ(FilesBelow(dir.path()), (QStringList{u("Orders.SQL"), u("Staff.SQL")}));
}

TEST_F(ScriptOutputTest, CommandTellsTheCharactersTheEncodingChanged)
{
    // Writes the name without the schema, so the text to be encoded holds just the two characters
    // under test beside plain ones.
    RegisterScriptGenerator(u("TfrmTable"), [](TfrmObject *, const TScriptRequest &r, const TScriptOption &,
                                               TScriptSink &s) { s.Write(u("CREATE ") + r.ObjectName + u("\r\n")); });
    // Chooses Shift-JIS, as the expected message shows; the UTF-8 of the fixture would change
    // nothing and give no warning.
    zkOption.Encoding = 0;
    ScriptOption.Path = P;
    list({{"t\u2212\U00020BB7", 45, "SalesDB", "dbo", "TABLE"}});
    QString shown;
    WhenModal([&shown](QWidget *w) {
        WhenModal(readMessage(shown), w);
        w->findChild<QPushButton *>(u("btnOk"))->click();
    });
    form->actScriptExecute();
    EXPECT_TRUE(shown.startsWith(u("スクリプトが出力されました。"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u("SHIFT-JIS で表せない文字 1 個を \"?\" に置き換えて出力しました。")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(u("（「\uFF0D」として出力）"))) << shown.toStdString();
}

// --- Printing ---------------------------------------------------------------------------------

// The texts recorded on every page of the print job.
QStringList printedTexts()
{
    // Collects the texts in page order and skips the other drawing operations. Titles, page
    // numbers and script lines come out alike, one entry per text drawn.
    QStringList texts;
    for (int page = 0; page < PrintData().PageCount(); ++page)
        for (const TMetafileEx::TOp &op : PrintData().Pages(page).Ops())
            if (op.Kind == TMetafileEx::okText)
                texts << op.Text;
    return texts;
}

TEST_F(ScriptOutputTest, PrintObjectScriptsPrintsEachSelectedObjectUnderItsTitle)
{
    auto backend = std::make_unique<FakePrinterBackend>();
    // The fake backend takes the place of a real printer. Ownership passes to zkPrinter, which is
    // why the local pointer is not used again.
    zkPrinter.SetBackend(std::move(backend));
    zkPrinter.Refresh();
    struct Restore
    {
        // Runs when the test is left, also through a failed ASSERT, so the fake printer does not
        // stay in the global for later tests.
        ~Restore() { zkPrinter.SetBackend(nullptr); }
    } restore;

    // The primary key's index comes with its table and is not printed.
    listDemo();
    script->ClearLog();
    form->PrintObjectScripts();
    const QStringList texts = printedTexts();
    for (const char *want : {"SalesDB.dbo.Orders", "CREATE dbo.Orders", "SalesDB.dbo.IX_Date", "CREATE dbo.IX_Date",
                             "SalesDB.sales.Staff", "CREATE sales.Staff"})
        EXPECT_TRUE(texts.contains(u(want))) << want << " in " << texts.join(u("|")).toStdString();
    EXPECT_FALSE(texts.join(u("|")).contains(u("PK_Orders")));
    // Each object starts on a page of its own, numbered from 1.
    EXPECT_EQ(PrintData().PageCount(), 3);
    // The page number is the text "1". Three of them on three pages mean that the numbering starts
    // again for each object; a running number would give 1, 2, 3.
    EXPECT_EQ(texts.count(u("1")), 3) << texts.join(u("|")).toStdString();
    EXPECT_EQ(form->lstObject->SelCount(), 0);
    // The constraint test names the index by database, schema and name.
    QStringList probed;
    for (const TScriptEntry &e : script->Log())
        if (e.text.contains(u("sysconstraints")))
            probed << e.params;
    // Only the two indexes are asked about, IX_Date and PK_Orders; the tables cause no such query.
    EXPECT_EQ(probed.size(), 2);
    EXPECT_TRUE(probed.join(u("|")).contains(u("N'SalesDB.dbo.PK_Orders'"))) << probed.join(u("|")).toStdString();

    // A failing generator: the others are printed, the failure is named.
    RegisterScriptGenerator(u("TfrmIndex"), [](TfrmObject *, const TScriptRequest &, const TScriptOption &,
                                               TScriptSink &) { throw Exception(u("索引が見つかりません。")); });
    listDemo();
    QString shown;
    // The box appears inside PrintObjectScripts, so the handler is armed first.
    WhenModal(readMessage(shown));
    form->PrintObjectScripts();
    EXPECT_TRUE(shown.contains(u("次のオブジェクトは印刷できませんでした。"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u("SalesDB.dbo.IX_Date: 索引が見つかりません。"))) << shown.toStdString();
    EXPECT_TRUE(printedTexts().contains(u("CREATE sales.Staff")));
    // The failed object must not leave a page that carries only its title.
    EXPECT_FALSE(printedTexts().contains(u("SalesDB.dbo.IX_Date")));
}

// --- The dialog -------------------------------------------------------------------------------

TEST_F(ScriptOutputTest, DialogEnablingAndStoredValues)
{
    // Stored without a trailing slash; the dialog is expected to hand it back with one.
    ScriptOption.Path = dir.path();
    ScriptOption.Insert = false;
    ScriptOption.Grant = false;
    // An entry has the form server=table, and the part behind the sign for the connected server is
    // offered in the dialog.
    NameTableList = {u("srv1=SalesDB.dbo.scriptnames")};
    QString path, table;
    bool checked = false;
    WhenModal([&](QWidget *w) {
        auto *one = w->findChild<QCheckBox *>(u("chkOneScript"));
        auto *dirBox = w->findChild<QCheckBox *>(u("chkDir"));
        auto *names = w->findChild<QComboBox *>(u("cmbNameTable"));
        EXPECT_EQ(w->windowTitle(), u("スクリプト出力"));
        EXPECT_EQ(w->findChild<QPushButton *>(u("btnOk"))->text(), u("開始"));
        EXPECT_EQ(names->currentText(), u("SalesDB.dbo.scriptnames"));
        EXPECT_FALSE(w->findChild<QGroupBox *>(u("rdoInsert"))->isEnabled());
        EXPECT_FALSE(w->findChild<QGroupBox *>(u("rdoGrant"))->isEnabled());
        EXPECT_TRUE(w->findChild<QPushButton *>(u("btnNameTable"))->isEnabled());
        // Ticked first, so that the effect of the next line can be seen: choosing one file must
        // untick the folder option and not merely disable it.
        dirBox->setChecked(true);
        one->setChecked(true);
        EXPECT_FALSE(dirBox->isChecked());
        EXPECT_FALSE(dirBox->isEnabled());
        EXPECT_FALSE(names->isEnabled());
        one->setChecked(false);
        EXPECT_TRUE(dirBox->isEnabled() && names->isEnabled());
        w->findChild<QCheckBox *>(u("chkGrant"))->setChecked(true);
        EXPECT_TRUE(w->findChild<QGroupBox *>(u("rdoGrant"))->isEnabled());
        names->setEditText(QString());
        EXPECT_FALSE(w->findChild<QPushButton *>(u("btnNameTable"))->isEnabled());
        names->setEditText(u("scriptnames"));
        // Shows that the handler ran to this point; without it, expectations in a dialog that was
        // not opened would pass unnoticed.
        checked = true;
        // The probe of the name table succeeds: the dialog closes.
        w->findChild<QPushButton *>(u("btnOk"))->click();
        // If the probe failed, the dialog would stay open and ShowWindow would not return.
        // Cancelling turns that into a failed ASSERT_TRUE instead of a test that hangs.
        if (w->isVisible())
            w->findChild<QPushButton *>(u("btnCancel"))->click();
    });
    ASSERT_TRUE(TfrmScriptOption::ShowWindow(form, path, table));
    EXPECT_TRUE(checked);
    EXPECT_EQ(path, dir.path() + u("/"));
    EXPECT_EQ(ScriptOption.Path, path);
    EXPECT_EQ(table, u("scriptnames"));
    EXPECT_TRUE(ScriptOption.Grant);
    // The entry of this server is replaced, not added to, and keeps the text as it was typed.
    // Database and schema are filled in by QualifiedNameTable when the name is used.
    EXPECT_EQ(NameTableList, QStringList{u("srv1=scriptnames")});
    EXPECT_EQ(QualifiedNameTable(table, form->dmSQLServer->DataBase(), form->GetCurrentSchema()),
              u("SalesDB.dbo.scriptnames"));
}

TEST_F(ScriptOutputTest, BadNameTableKeepsTheDialogOpen)
{
    ScriptOption.Path = dir.path();
    NameTableList = {u("srv1=nosuch")};
    QString shown;
    bool stillOpen = false;
    WhenModal([&](QWidget *w) {
        // The error box opens while the click on btnOk is being handled, so its handler must be
        // armed before the click.
        WhenModal(readMessage(shown), w);
        w->findChild<QPushButton *>(u("btnOk"))->click();
        // Read after the error box has closed and before the cancel below, which is needed to end
        // ShowWindow.
        stillOpen = w->isVisible();
        w->findChild<QPushButton *>(u("btnCancel"))->click();
    });
    // The marker values show that a cancelled dialog leaves the caller's variables alone.
    QString path = u("keep"), table = u("keep");
    EXPECT_FALSE(TfrmScriptOption::ShowWindow(form, path, table));
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(shown.startsWith(u("名前TBL名が無効です。"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u("no rule matches"))) << shown.toStdString();
    EXPECT_EQ(path, u("keep"));
    EXPECT_EQ(table, u("keep"));
}

TEST_F(ScriptOutputTest, OptionsFormAndFileDialogs)
{
    // In one-file mode objects get no file names of their own, so the name table and its controls
    // are expected to be disabled.
    ScriptOption.OneScript = true;
    ScriptOption.Path = dir.path() + u("/out");
    WhenModal([&](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), u("スクリプト出力オプション"));
        EXPECT_EQ(w->findChild<QPushButton *>(u("btnOk"))->text(), u("OK"));
        EXPECT_FALSE(w->findChild<QComboBox *>(u("cmbNameTable"))->isEnabled());
        EXPECT_FALSE(w->findChild<QPushButton *>(u("btnNameTable"))->isEnabled());
        EXPECT_FALSE(w->findChild<QLabel *>(u("lblNameTable"))->isEnabled());
        // The save dialog of one-file mode: a bare name gets ".sql".
        WhenModal(
            [&](QWidget *d) {
                auto *fd = qobject_cast<QFileDialog *>(d);
                ASSERT_TRUE(fd);
                EXPECT_EQ(fd->windowTitle(), u("出力先の設定"));
                EXPECT_EQ(fd->nameFilters().last(), u("すべてのファイル(*)"));
                fd->selectFile(dir.path() + u("/bare"));
                // Called through QDialog because QFileDialog declares its accept() as protected;
                // the virtual call still reaches the file dialog's version.
                static_cast<QDialog *>(fd)->accept();
            },
            w);
        // The click returns after the file dialog is closed, so the next line already sees the
        // chosen path.
        w->findChild<QToolButton *>(u("btnDialog"))->click();
        EXPECT_EQ(w->findChild<QLineEdit *>(u("txtDir"))->text(), dir.path() + u("/bare.sql"));
        w->findChild<QPushButton *>(u("btnOk"))->click();
    });
    ASSERT_TRUE(TfrmScriptOption::ShowWindow());
    EXPECT_EQ(ScriptOption.Path, dir.path() + u("/bare.sql"));
    // The name table is not probed here, as the log has no statement that asks for SCRIPT_NAME.
    EXPECT_EQ(script->Statements().filter(u("SCRIPT_NAME")).size(), 0);

    // Folder mode: the picked folder ends in "/".
    ScriptOption.OneScript = false;
    // The folder must exist before the dialog can select and accept it.
    QDir(dir.path()).mkdir(u("pick"));
    WhenModal([&](QWidget *w) {
        WhenModal(
            [&](QWidget *d) {
                auto *fd = qobject_cast<QFileDialog *>(d);
                ASSERT_TRUE(fd);
                EXPECT_EQ(fd->windowTitle(), u("出力先を選択して下さい。"));
                fd->selectFile(dir.path() + u("/pick"));
                static_cast<QDialog *>(fd)->accept();
            },
            w);
        w->findChild<QToolButton *>(u("btnDialog"))->click();
        w->findChild<QPushButton *>(u("btnOk"))->click();
    });
    ASSERT_TRUE(TfrmScriptOption::ShowWindow());
    EXPECT_EQ(ScriptOption.Path, dir.path() + u("/pick/"));
}
