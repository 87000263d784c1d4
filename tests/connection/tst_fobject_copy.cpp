#include "listcommands.h"
#include "core/namebox.h"

#include "connection/fddlexec.h"
#include "connection/fobject_copy.h"
#include "connection/fobject_script.h"
#include "core/zkwindows.h"
#include "editors/golden.h"
#include "platform/db/dbbackend.h"
#include "support/runwindow/runwindowuser.h"
#include "tds/tdsserver.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>

#include <memory>
#include <optional>

// Copy and paste of objects: the renaming over the generators' layouts, the
// data lines, and the commands on the scripted backend, on two servers and
// through the real driver.

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

QStringList linesOf(const QString &text)
{
    return text.split(QStringLiteral("\r\n"));
}

// --- Renaming over the generators' layouts --------------------------------------------------

struct RenameCase
{
    const char *file; // tests/fixtures/paste/<file>.txt
    const char *fixture;
    int kind;
    const char *oldSchema, *oldName, *newSchema, *newName;
    QList<TPasteIndexPair> indexes;
};

class PasteTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = zkOption;
        zkOption.UseLowerName = false;
    }
    void TearDown() override { zkOption = saved; }
    TzkOption saved;
};

TEST_F(PasteTextTest, RenamesTheGeneratorsScripts)
{
    const RenameCase cases[] = {
        // The key of the table's own script names the new table already;
        // the unique key's script and the index scripts the old one. IX_B's
        // name begins with IX_A's.
        {"table",
         "dbo.Orders as dbo2.Orders2",
         45,
         "dbo",
         "Orders",
         "dbo2",
         "Orders2",
         {{u("PK_Orders"), u("PK_Orders2")},
          {u("UQ_Orders_No"), u("UQ_Orders2_No")},
          {u("IX_Orders_Cust"), u("IX_A")},
          {u("IX_Orders_CustNo"), u("IX_B")}}},
        {"table",
         "dbo.[a]]b] as dbo.[x]]y]",
         45,
         "dbo",
         "a]b",
         "dbo",
         "x]y",
         {{u("PK_a]b"), u("PK_x]y")}, {u("IX_a]b"), u("IX x]y")}}},
        // Without its indexes the table keeps its unique key, on the copy.
        {"table", "dbo.Orders as dbo2.Orders2, no indexes", 45, "dbo", "Orders", "dbo2", "Orders2", {}},
        {"index", "dbo.IX_Orders_CustNo", 46, "dbo", "IX_Orders_CustNo", "sales", "IX_Orders_Cust", {}},
        {"constraint", "dbo.FK_Orders_Customers", 66, "dbo", "FK_Orders_Customers", "sales", "FK 2", {}},
        {"synonym", "dbo.SN1", 60, "dbo", "SN1", "sales", "SN]2", {}},
    };
    TGoldenFile expected(QStringLiteral(ZK_SOURCE_DIR "/tests/connection/data/paste_renamed.txt"));
    for (const RenameCase &c : cases) {
        const QString name = u(c.file) + QLatin1Char(' ') + u(c.fixture)
                             + (c.indexes.isEmpty() ? QString() : QStringLiteral(" with indexes"));
        SCOPED_TRACE(name.toStdString());
        TGoldenFile fixture(QStringLiteral(ZK_FIXTURES_DIR "/paste/") + u(c.file) + QStringLiteral(".txt"));
        ASSERT_TRUE(fixture.Has(u(c.fixture)));
        QStringList lines = linesOf(fixture.Text(u(c.fixture)));
        SetPasteDatabaseLine(lines, u("Copy]DB"));
        lines =
            RenamePastedScript(lines, c.kind, u(c.oldSchema), u(c.oldName), u(c.newSchema), u(c.newName), c.indexes);
        EXPECT_TRUE(expected.Matches(name, lines.join(QStringLiteral("\r\n"))));
    }
}

TEST_F(PasteTextTest, DatabaseLineReplacesOnlyAUseLine)
{
    QStringList used{u("use [SalesDB]"), u("go"), u("CREATE VIEW dbo.V"),          u("go"),
                     u("use [SalesDB]"), u("go"), u("GRANT SELECT ON dbo.V TO u1")};
    SetPasteDatabaseLine(used, u("Inventory DB"));
    EXPECT_EQ(used, QStringList({u("use [Inventory DB]"), u("go"), u("CREATE VIEW dbo.V"), u("go"),
                                 u("GRANT SELECT ON dbo.V TO u1")}));
    // A script without its database line (Azure) keeps its first statement.
    QStringList bare{u("CREATE SYNONYM dbo.S"), u("FOR dbo.T"), u("go")};
    SetPasteDatabaseLine(bare, u("SalesDB"));
    EXPECT_EQ(bare, QStringList({u("use [SalesDB]"), u("go"), u("CREATE SYNONYM dbo.S"), u("FOR dbo.T"), u("go")}));
    // A CREATE line is rewritten only where the generator put it.
    EXPECT_EQ(RenamePastedScript({u("use [x]"), u("go"), u("GRANT SELECT ON dbo.T TO u1")}, 45, u("dbo"), u("T"),
                                 u("s"), u("T2"), {})
                  .value(2),
              u("GRANT SELECT ON dbo.T TO u1"));
}

// Names holding line breaks (and a line "go"), as the script has them cut
// into lines: the database line and the CREATE line are rewritten whole.
TEST_F(PasteTextTest, NamesOverLinesAreRewrittenWhole)
{
    QStringList table{u("use [x"),
                      u("go"),
                      u("exec sp_who"),
                      u("go"),
                      u("y]"),
                      u("go"),
                      u("CREATE TABLE dbo.[t"),
                      u("go"),
                      u("exec sp_who"),
                      u("go"),
                      u("u]"),
                      u("("),
                      u("    a int NULL"),
                      u(")"),
                      u("go")};
    SetPasteDatabaseLine(table, u("Target"));
    EXPECT_EQ(table.mid(0, 3), QStringList({u("use [Target]"), u("go"), u("CREATE TABLE dbo.[t")}));
    table = RenamePastedScript(table, 45, u("dbo"), u("t\r\ngo\r\nexec sp_who\r\ngo\r\nu"), u("s"), u("t2"), {});
    EXPECT_EQ(table, QStringList({u("use [Target]"), u("go"), u("CREATE TABLE s.t2"), u("("), u("    a int NULL"),
                                  u(")"), u("go")}));

    // The rest of the name's last line stays: a synonym's FOR on its line.
    QStringList synonym{u("use [db]"),      u("go"),        u("CREATE SYNONYM [s].[a"),
                        u("b]]c] -- note"), u("FOR dbo.T"), u("go")};
    EXPECT_EQ(RenamePastedScript(synonym, 60, u("s"), u("a\r\nb]c"), u("s"), u("n"), {}),
              QStringList({u("use [db]"), u("go"), u("CREATE SYNONYM s.n -- note"), u("FOR dbo.T"), u("go")}));
}

TEST_F(PasteTextTest, DataLinesNameInsertableColumnsOnly)
{
    const QList<TPasteColumn> columns{
        {u("id"), true, false, 56},    {u("name"), false, false, 231}, {u("total"), false, true, 108},
        {u("ver"), false, false, 189}, {u("a]b"), false, false, 56},
    };
    EXPECT_EQ(PasteDataLines(columns, u("SalesDB"), u("dbo"), u("Orders"), u("sales"), u("a b")),
              QStringList({u("SET IDENTITY_INSERT sales.[a b] ON"), u("go"), u("INSERT INTO sales.[a b]"),
                           u("  (id, name, [a]]b])"), u("  SELECT id, name, [a]]b] FROM SalesDB.dbo.Orders"), u("go"),
                           u("SET IDENTITY_INSERT sales.[a b] OFF"), u("go")}));
    // Without an identity column no IDENTITY_INSERT; nothing insertable, no lines.
    EXPECT_EQ(PasteDataLines({{u("c"), false, false, 56}}, u("S"), u("dbo"), u("T"), u("dbo"), u("T2")),
              QStringList({u("INSERT INTO dbo.T2"), u("  (c)"), u("  SELECT c FROM S.dbo.T"), u("go")}));
    EXPECT_TRUE(PasteDataLines({{u("v"), false, false, 189}}, u("S"), u("dbo"), u("T"), u("dbo"), u("T2")).isEmpty());
}

TEST_F(PasteTextTest, StatementsFindOddNamesAndRealIndexesOnly)
{
    for (const QString &sql : {PasteTemporalSQL(), PasteIndexSQL(false), PasteIndexSQL(true), PasteColumnSQL()})
        EXPECT_TRUE(sql.contains(u("object_id(quotename(:OWNER) + N'.' + quotename(:"))) << sql.toStdString();
    // No heap, text or statistics rows, no hypothetical index.
    for (const char *filter : {"a.indid between 1 and 250", "'IsStatistics') = 0", "'IsHypothetical') = 0"})
        EXPECT_TRUE(PasteIndexSQL(false).contains(u(filter))) << filter;
    for (const char *filter : {"a.index_id > 0", "a.is_hypothetical = 0"})
        EXPECT_TRUE(PasteIndexSQL(true).contains(u(filter))) << filter;
}

// --- The commands on the scripted backend ---------------------------------------------------

// One answer to a dialog of the paste: the value and owner to enter (kept
// when unset), the check boxes to click, OK or Cancel.
struct Reply
{
    std::optional<QString> value;
    std::optional<QString> owner;
    QList<int> click;
    bool ok = true;
};

// Answers the paste's dialogs in turn and records each as
// "prompt|value|owner|check*,check", message boxes as their text; closes
// the DDL log window once its run is over, or stops it where it waits at a
// refused batch.
class Dialogs
{
public:
    explicit Dialogs(QList<Reply> replies)
        : m_replies(std::move(replies))
        , m_answer([this](QWidget *w) { return answer(w); })
        , m_runWindow({.OnPause = [this](TfrmDDLExec *) { atLog(); }, .OnOver = [this](TfrmDDLExec *) { atLog(); }})
    {
    }
    QStringList seen;
    // Runs once, when the first log window is done, before it closes.
    std::function<void()> onLog;
    // The refused batches the log window stopped at.
    int Stops() const { return m_runWindow.Pauses(); }

private:
    void atLog()
    {
        if (auto act = std::exchange(onLog, nullptr))
            act();
    }

    bool answer(QWidget *w)
    {
        if (auto *message = w->findChild<QLabel *>(QStringLiteral("Message"))) {
            seen << message->text();
            Click(w, QStringLiteral("OK"));
            return true;
        }
        auto *edit = w->findChild<QLineEdit *>(QStringLiteral("txtValue"));
        const auto *prompt = w->findChild<QLabel *>(QStringLiteral("lblPrompt"));
        if (!edit || !prompt) {
            ADD_FAILURE() << "a box the paste does not show: " << ModalText(w).toStdString();
            CloseLater(w);
            return true;
        }
        auto *owner = w->findChild<QComboBox *>(QStringLiteral("cmbOwner"));
        QStringList boxes;
        for (QCheckBox *c : w->findChildren<QCheckBox *>())
            boxes << c->text() + (c->isChecked() ? QStringLiteral("*") : QString());
        seen << prompt->text() + QLatin1Char('|') + edit->text() + QLatin1Char('|')
                    + (owner ? owner->currentText() : QStringLiteral("-")) + QLatin1Char('|')
                    + boxes.join(QLatin1Char(','));
        if (qEnvironmentVariableIsSet("ZK_SCREENSHOT_DIR"))
            w->grab().save(qEnvironmentVariable("ZK_SCREENSHOT_DIR") + QStringLiteral("/paste%1.png").arg(seen.size()));
        const Reply r = m_replies.isEmpty() ? Reply{{}, {}, {}, false} : m_replies.takeFirst();
        if (r.value)
            edit->setText(*r.value);
        if (r.owner && owner)
            owner->setEditText(*r.owner);
        for (int i : r.click)
            w->findChild<QCheckBox *>(QStringLiteral("Check%1").arg(i))->click();
        Click(w, r.ok ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"));
        return true;
    }

    QList<Reply> m_replies;
    AnswerModals m_answer;
    TRunWindowUser m_runWindow;
};

// Counts the WM_RELOAD a window receives.
class ReloadCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == WM_RELOAD)
            ++count;
        return false;
    }
};

// The generators as the editor folders register them: the table's and the
// index's from the shared layouts, in the names of the fixtures' objects.
const char *kPasteRules = R"(
rule regex: upper\(
  result: xtype nchar(2), name nvarchar(128)
rule regex: select temporal_type from sys\.tables where object_id = object_id\(quotename
  params: @P2 = N'Hist'$
  result: temporal_type tinyint
  row: 2
rule regex: select temporal_type from sys\.tables where object_id = object_id\(quotename
  result: temporal_type tinyint
  row: 0
rule regex: select a\.name, b\.xtype from sysindexes
  params: @P2 = N'Orders',
  result: name nvarchar(128), xtype char(2)
  row: N'PK_Orders', 'PK'
  row: N'IX_Orders_Cust', NULL
rule regex: select a\.name, b\.xtype from sysindexes
  params: @P2 = N'Customers',
  result: name nvarchar(128), xtype char(2)
  row: N'IX_Orders_Cust', NULL
rule regex: SELECT name, COLUMNPROPERTY
  params: @P2 = N'Orders'$
  result: name nvarchar(128), ident int, iscomputed int, xtype tinyint
  row: N'OrderID', 1, 0, 56
  row: N'Amount', 0, 0, 60
rule regex: (?i)^\s*(CREATE|ALTER|SET|INSERT|EXEC)\s
  rowcount: 0
)";

class PasteTest : public ListCommandTest
{
protected:
    void SetUp() override
    {
        ListCommandTest::SetUp();
        zkOption.ShowDDL = false;
        zkOption.CloseDDL = true;
        ScriptOption.Index = false;
        ScriptOption.Insert = true;
        ScriptOption.Database = 3;
        ScriptOption.Owner = 2;
        rules(kPasteRules);
        // The stub generators write the shared layouts, as the editors would
        // under the paste's options, and record what they were asked.
        RegisterScriptGenerator(
            u("TfrmTable"), [this](TfrmObject *owner, const TScriptRequest &r, const TScriptOption &o, TScriptSink &s) {
                generated << QStringLiteral("%1 %2.%3 as %4.%5 Index=%6 Insert=%7 Database=%8 Owner=%9")
                                 .arg(owner == form ? u("here") : u("other"), r.Schema, r.ObjectName, r.NewSchema,
                                      r.NewObjectName)
                                 .arg(o.Index)
                                 .arg(o.Insert)
                                 .arg(o.Database)
                                 .arg(o.Owner);
                s.Write(QStringLiteral("use [%1]\r\ngo\r\nCREATE TABLE %2.%3\r\n(\r\n    id int NOT NULL\r\n)\r\ngo\r\n"
                                       "use [%1]\r\ngo\r\nCREATE INDEX IX_Orders_Cust\r\nON %4.%5\r\n(id)\r\ngo\r\n")
                            .arg(r.Database, r.NewSchema, r.NewObjectName, r.Schema, r.ObjectName));
            });
    }
    void TearDown() override
    {
        RegisterScriptGenerator(u("TfrmTable"), {});
        CloseRunWindow();
        std::destroy_at(&ScriptOption);
        std::construct_at(&ScriptOption, savedScript);
        ListCommandTest::TearDown();
    }
    void copy(const QList<TzkListItem> &items)
    {
        const QStringList path =
            zkOption.TreeSort == 0 ? QStringList{u("SalesDB"), u("TABLE")} : QStringList{u("TABLE"), u("SalesDB")};
        list(path, {u("オブジェクト名"), u("データベース名"), u("所有者")}, items);
        run("actCopy");
    }
    void select(const QStringList &path)
    {
        TzkTreeNode *node = form->lstTree->TopItem(0);
        for (const QString &name : path)
            node = node->FindName(name, false);
        ASSERT_TRUE(node);
        form->lstTree->SetSelected(node);
    }
    // Pastes with the replies; the dialogs seen.
    QStringList paste(QList<Reply> replies, std::function<void()> onLog = {})
    {
        Dialogs dialogs(std::move(replies));
        dialogs.onLog = std::move(onLog);
        reloads.count = 0;
        form->installEventFilter(&reloads);
        // As the object menu does when it opens.
        form->mnuObjectClick();
        run("actPaste");
        form->removeEventFilter(&reloads);
        return dialogs.seen;
    }
    // The batches the DDL log window ran: no reads, nor the switches to the
    // source database that the layer sends before them.
    QStringList ddl() const
    {
        QStringList out;
        for (const QString &s : sentByTheWindow()) {
            const QString t = s.trimmed();
            if (t != u("use [SalesDB]") && !t.startsWith(u("set showplan"))
                && (t.startsWith(u("INSERT")) || !t.contains(u("select"), Qt::CaseInsensitive)))
                out << t;
        }
        return out;
    }
    void expectUserOptionsKept()
    {
        EXPECT_FALSE(ScriptOption.Index);
        EXPECT_TRUE(ScriptOption.Insert);
        EXPECT_EQ(ScriptOption.Database, 3);
        EXPECT_EQ(ScriptOption.Owner, 2);
    }

    TScriptOption savedScript{ScriptOption};
    QStringList generated;
    ReloadCounter reloads;
};

TzkListItem table(const char *name)
{
    return ListItem(name, 45, {"SalesDB", "dbo", "TABLE"});
}

TEST_F(PasteTest, CopySkipsATemporalTableAndWarnsAfterTheRest)
{
    open();
    const QStringList shown = MessagesDuring([&] { copy({table("Orders"), table("Hist"), table("Customers")}); });
    EXPECT_EQ(shown,
              QStringList({u("テンポラルテーブルをコピーできませんでした。\nコピーする場合はテンポラルの設定を解除"
                             "してください。")}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u("Orders\r\nCustomers"));
    ASSERT_EQ(CopyObjectList.size(), 2);
    EXPECT_EQ(CopyObjectList.at(1).ObjectName, u("Customers"));
    EXPECT_EQ(CopyObjectList.at(1).SourceForm, form);
}

TEST_F(PasteTest, PasteAsksTheNameThenEachIndexAndRunsTheRenamedScript)
{
    open();
    copy({table("Orders"), table("Customers")});
    select({u("InventoryDB"), u("TABLE")});
    const QStringList seen = paste({
        {u("Orders2"), u("sales"), {}, true},
        {u("PK_Orders2"), {}, {}, true},
        {u("IX_A"), {}, {}, true},
        {u("Customers2"), u("dbo"), {1}, true},
        {u("IX_B"), {}, {}, true},
    });
    // Another database's node proposes no schema; both tables share an
    // index name, each copy gets its own answer.
    EXPECT_EQ(seen, QStringList({
                        u("新規オブジェクト名|Orders||インデックスも含める*,テーブルデータも含める*"),
                        u("新規インデックス名|PK_Orders|-|"),
                        u("新規インデックス名|IX_Orders_Cust|-|"),
                        u("新規オブジェクト名|Customers||インデックスも含める*,テーブルデータも含める*"),
                        u("新規インデックス名|IX_Orders_Cust|-|"),
                    }));
    EXPECT_EQ(generated, QStringList({u("here dbo.Orders as sales.Orders2 Index=1 Insert=0 Database=0 Owner=0"),
                                      u("here dbo.Customers as dbo.Customers2 Index=1 Insert=0 Database=0 Owner=0")}));
    EXPECT_EQ(ddl(), QStringList({
                         u("use [InventoryDB]"),
                         u("CREATE TABLE sales.Orders2\r\n(\r\n    id int NOT NULL\r\n)"),
                         u("CREATE INDEX IX_A\r\nON sales.Orders2\r\n(id)"),
                         u("SET IDENTITY_INSERT sales.Orders2 ON"),
                         u("INSERT INTO sales.Orders2\r\n  (OrderID, Amount)\r\n  SELECT OrderID, Amount FROM "
                           "SalesDB.dbo.Orders"),
                         u("SET IDENTITY_INSERT sales.Orders2 OFF"),
                         u("use [InventoryDB]"),
                         u("CREATE TABLE dbo.Customers2\r\n(\r\n    id int NOT NULL\r\n)"),
                         u("CREATE INDEX IX_B\r\nON dbo.Customers2\r\n(id)"),
                     }));
    EXPECT_EQ(reloads.count, 1);
    expectUserOptionsKept();
    EXPECT_EQ(CopyObjectList.size(), 2) << "kept for another paste";
}

TEST_F(PasteTest, TargetByTreeNodeAndOrder)
{
    struct Case
    {
        int treeSort;
        QStringList path;
        const char *schemaList; // the database whose schemas are offered
        const char *proposed;
    };
    const Case cases[] = {
        {0, {u("SalesDB")}, "SalesDB", "dbo"},
        {0, {u("InventoryDB")}, "InventoryDB", ""},
        {0, {u("SalesDB"), u("VIEW")}, "SalesDB", "dbo"},
        {0, {u("InventoryDB"), u("VIEW")}, "InventoryDB", ""},
        {0, {}, "SalesDB", "dbo"},
        {1, {}, "SalesDB", "dbo"},
        {1, {u("VIEW")}, "SalesDB", "dbo"},
        {1, {u("VIEW"), u("InventoryDB")}, "InventoryDB", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("TreeSort %1 %2").arg(c.treeSort).arg(c.path.join(u("/"))).toStdString());
        zkOption.TreeSort = c.treeSort;
        open();
        copy({table("Orders")});
        select(c.path);
        // Cancel ends the paste: no script, no reload.
        const QStringList seen = paste({{{}, {}, {}, false}});
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen.first().section(QLatin1Char('|'), 2, 2), u(c.proposed));
        EXPECT_EQ(sentByTheWindow().filter(u("from sys.schemas")).value(0).section(QLatin1Char(' '), 0, 1),
                  u("use [") + u(c.schemaList) + u("]"));
        EXPECT_TRUE(generated.isEmpty());
        EXPECT_EQ(reloads.count, 0);
        expectUserOptionsKept();
        form->Close();
        processEvents();
    }
}

TEST_F(PasteTest, NoSchemaOrACancelledIndexEndsThePasteWithoutReload)
{
    open();
    copy({table("Orders")});
    select({u("InventoryDB")});
    EXPECT_EQ(paste({{u("X"), u(""), {}, true}}),
              QStringList({u("新規オブジェクト名|Orders||インデックスも含める*,テーブルデータも含める*"),
                           u("コピー先のスキーマを選択してください。")}));
    EXPECT_EQ(reloads.count, 0);
    EXPECT_EQ(paste({{u("X"), u("dbo"), {}, true}, {{}, {}, {}, false}}).size(), 2);
    EXPECT_TRUE(generated.isEmpty());
    EXPECT_EQ(ddl(), QStringList());
    EXPECT_EQ(reloads.count, 0);
    expectUserOptionsKept();
}

// A pasted tab or line break in the new object's or an index's name is
// refused in its box, which stays; cancelled then, nothing is generated or
// sent.
TEST_F(PasteTest, APastedBreakInANewNameIsRefusedInItsBox)
{
    open();
    copy({table("Orders")});
    select({u("InventoryDB")});
    for (const TPastedName &bad : PastedBreakNames()) {
        SCOPED_TRACE(bad.Case);
        QStringList seen = paste({{bad.Name, u("dbo"), {}, true}});
        ASSERT_EQ(seen.size(), 3) << seen.join(u("\n")).toStdString();
        EXPECT_EQ(seen.at(1), kControlCharRefusal);
        EXPECT_EQ(seen.at(2).section(QLatin1Char('|'), 0, 1), u("新規オブジェクト名|") + bad.Name);

        seen = paste({{u("Orders2"), u("dbo"), {}, true}, {bad.Name, {}, {}, true}});
        ASSERT_EQ(seen.size(), 4) << seen.join(u("\n")).toStdString();
        EXPECT_EQ(seen.at(2), kControlCharRefusal);
        EXPECT_EQ(seen.at(3).section(QLatin1Char('|'), 0, 1), u("新規インデックス名|") + bad.Name);
        EXPECT_TRUE(generated.isEmpty());
        EXPECT_EQ(ddl(), QStringList());
        EXPECT_EQ(reloads.count, 0);
    }
}

// The owner names the object as its name does: a pasted tab or line break
// there is refused in the box, which stays with it; blanks alone are no
// schema. Nothing is generated or sent.
TEST_F(PasteTest, APastedBreakOrBlanksInTheOwnerAreRefused)
{
    open();
    copy({table("Orders")});
    select({u("InventoryDB")});
    for (const TPastedName &bad : PastedBreakNames()) {
        SCOPED_TRACE(bad.Case);
        const QStringList seen = paste({{u("Orders2"), bad.Name, {}, true}});
        ASSERT_EQ(seen.size(), 3) << seen.join(u("\n")).toStdString();
        EXPECT_EQ(seen.at(1), u("コピー先所有者に改行やタブなどの制御文字は使用できません。"));
        EXPECT_EQ(seen.at(2).section(QLatin1Char('|'), 1, 2), u("Orders2|") + bad.Name);
    }
    EXPECT_EQ(paste({{u("Orders2"), u(" \t "), {}, true}}).value(1), u("コピー先のスキーマを選択してください。"));
    EXPECT_TRUE(generated.isEmpty());
    EXPECT_EQ(ddl(), QStringList());
    EXPECT_EQ(reloads.count, 0);
}

TEST_F(PasteTest, ASourceWindowClosedDuringTheRunEndsThePaste)
{
    zkOption.CloseDDL = false;
    open();
    copy({table("Orders"), table("Customers")});
    QPointer<TfrmObject> source = form;
    form = logon();
    form->lstTree->OnChange = nullptr;
    select({u("InventoryDB")});
    script->ClearLog();
    // The log window waits for its close; the source goes meanwhile.
    const QStringList seen = paste({{u("Orders2"), u("dbo"), {0, 1}, true}}, [&] { source->Close(); });
    EXPECT_EQ(seen.size(), 1) << "no question for the second table";
    EXPECT_FALSE(source);
    EXPECT_TRUE(CopyObjectList.isEmpty());
    EXPECT_EQ(ddl().filter(u("CREATE TABLE")),
              QStringList({u("CREATE TABLE dbo.Orders2\r\n(\r\n    id int NOT NULL\r\n)")}));
    EXPECT_EQ(reloads.count, 0);
}

// Two servers: the connection to srv2 answers from a script of its own,
// which names its server differently.
class TwoServerBackend : public TDBBackend
{
public:
    TwoServerBackend(std::shared_ptr<TScript> first, std::shared_ptr<TScript> second)
        : m_first(std::move(first))
        , m_second(std::move(second))
    {
    }
    void Connect(const TFDConnectionParams &params) override
    {
        const bool second = params.Value(u("Server")) == u("srv2");
        m_inner = std::make_unique<TScriptedBackend>(second ? m_second : m_first);
        m_inner->Connect(params);
    }
    void Disconnect() override
    {
        if (m_inner)
            m_inner->Disconnect();
    }
    TDBBatch Execute(const TDBRequest &request) override { return m_inner->Execute(request); }
    void Cancel() override { m_inner->Cancel(); }
    void SetAutoCommit(bool on) override { m_inner->SetAutoCommit(on); }
    void EndTransaction(bool commit) override { m_inner->EndTransaction(commit); }
    QString DriverName() const override { return m_inner ? m_inner->DriverName() : QString(); }
    QStringList InfoReport() const override { return m_inner ? m_inner->InfoReport() : QStringList(); }

private:
    std::shared_ptr<TScript> m_first, m_second;
    std::unique_ptr<TScriptedBackend> m_inner;
};

TEST_F(PasteTest, PasteOnAnotherServerReadsTheSourceAndRunsOnTheTarget)
{
    auto second = std::make_shared<TScript>();
    QString error;
    ASSERT_TRUE(second->LoadFile(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    ASSERT_TRUE(second->LoadText(u(kPasteRules)
                                     + u("rule exact: select @@SERVERNAME\n  result: n nvarchar(128)\n  "
                                         "row: N'SRV2'\n"),
                                 u("inline"), &error))
        << error.toStdString();
    auto first = script;
    TFDConnection::SetDefaultBackendFactory(
        [first, second] { return std::make_unique<TwoServerBackend>(first, second); });
    open();
    copy({table("Orders")});
    second->ClearLog();
    form = logon(u("SalesDB"), u("zkdemo"), u("srv2"));
    form->lstTree->OnChange = nullptr;
    select({u("InventoryDB")});
    script->ClearLog();
    second->ClearLog();
    const QStringList seen = paste({{u("Orders2"), u("dbo"), {}, true}, {{}, {}, {}, true}, {{}, {}, {}, true}});
    // No data box: the target server could not read the source table.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), u("新規オブジェクト名|Orders||インデックスも含める*"));
    EXPECT_EQ(generated, QStringList({u("other dbo.Orders as dbo.Orders2 Index=1 Insert=0 Database=0 Owner=0")}));
    EXPECT_FALSE(script->Statements().filter(u("b.xtype from sysindexes")).isEmpty())
        << "the index list from the source";
    EXPECT_TRUE(script->Statements().filter(u("CREATE TABLE")).isEmpty());
    const QStringList target = second->Statements();
    EXPECT_TRUE(target.filter(u("b.xtype from sysindexes")).isEmpty());
    EXPECT_EQ(target.filter(u("CREATE TABLE")),
              QStringList({u("CREATE TABLE dbo.Orders2\r\n(\r\n    id int NOT NULL\r\n)\r\n")}));
    EXPECT_TRUE(target.filter(u("INSERT")).isEmpty());
}

// --- Through the real driver -----------------------------------------------------------------

class PasteServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.TreeSort = 0;
        zkOption.ShowDDL = false;
        zkOption.CloseDDL = true;
        zkOption.UseLowerName = false;
        zkOption.AutoTran = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), u("SalesDB"), u("zkdemo"), u("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        form->lstTree->OnChange = nullptr;
        // The table's generator writes the names it was given, as a
        // generator without copy names would: the paste renames them.
        RegisterScriptGenerator(u("TfrmTable"),
                                [](TfrmObject *, const TScriptRequest &r, const TScriptOption &, TScriptSink &s) {
                                    s.Write(QStringLiteral("use [%1]\r\ngo\r\nCREATE TABLE %2.%3\r\n(\r\n    "
                                                           "OrderID int NOT NULL\r\n)\r\ngo\r\n")
                                                .arg(r.Database, r.Schema, r.ObjectName));
                                });
    }
    void TearDown() override
    {
        RegisterScriptGenerator(u("TfrmTable"), {});
        CloseRunWindow();
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }

    TdsServer server;
    TfrmObject *form = nullptr;
    TzkOption saved;
};

TEST_F(PasteServerTest, CopyingADemoTableToAnotherDatabase)
{
    TzkListView *list = form->lstObject;
    list->ClearItems();
    list->AddItem(ListItem("Orders", 45, {"SalesDB", "dbo", "TABLE"}));
    list->SetSelected(0, true);
    form->actObject->Find(u("actCopy"))->trigger();
    ASSERT_EQ(CopyObjectList.size(), 1);
    form->lstTree->SetSelected(form->lstTree->TopItem(0)->FindName(u("InventoryDB"), false));
    server.clearLog();
    {
        // Name and schema, then no index, no data.
        Dialogs dialogs({{u("Orders Copy"), u("dbo"), {0, 1}, true}});
        form->actObject->Find(u("actPaste"))->trigger();
        EXPECT_EQ(dialogs.seen.size(), 1);
    }
    const QStringList sent = server.statements();
    const qsizetype use = sent.indexOf(QRegularExpression(u("^use \\[InventoryDB\\]\\s*$")));
    const qsizetype create =
        sent.indexOf(u("CREATE TABLE dbo.[Orders Copy]\r\n(\r\n    OrderID int NOT NULL\r\n)\r\n"));
    EXPECT_GE(use, 0) << sent.join(u("\n")).toStdString();
    EXPECT_GT(create, use) << sent.join(u("\n")).toStdString();
    EXPECT_TRUE(sent.filter(u("b.xtype from sysindexes")).isEmpty()) << "no index asked for";
}

// A paste with data whose INSERT the server refuses (8152), stopped there
// with 中止: the run ends before the script's OFF and sends the OFF itself,
// so that the session keeps no table's IDENTITY_INSERT on (the next paste of
// an identity table would be refused its ON).
TEST_F(PasteServerTest, APasteStoppedAfterItsIdentityInsertOnSwitchesItOff)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(u("rule contains: INSERT INTO dbo.Orders2\n"
                                       "  error: 8152, 14, 16, 1, String or binary data would be truncated.\n"),
                                     u("refusal"), &error))
        << error.toStdString();
    TzkListView *list = form->lstObject;
    list->ClearItems();
    list->AddItem(ListItem("Orders", 45, {"SalesDB", "dbo", "TABLE"}));
    list->SetSelected(0, true);
    form->actObject->Find(u("actCopy"))->trigger();
    form->lstTree->SetSelected(form->lstTree->TopItem(0)->FindName(u("SalesDB"), false));
    server.clearLog();
    // At the refusal the run waits for 継続; the user stops it instead.
    {
        // Name and schema, no index, with the rows.
        Dialogs dialogs({{u("Orders2"), u("dbo"), {0}, true}});
        form->actObject->Find(u("actPaste"))->trigger();
        EXPECT_EQ(dialogs.Stops(), 1);
    }
    const QStringList sent = server.statements();
    qsizetype insert = -1;
    for (qsizetype i = 0; i < sent.size() && insert < 0; ++i)
        if (sent[i].contains(u("INSERT INTO dbo.Orders2")))
            insert = i;
    ASSERT_GE(insert, 0) << sent.join(u("\n")).toStdString();
    EXPECT_EQ(sent.value(insert - 1).trimmed(), u("SET IDENTITY_INSERT dbo.Orders2 ON"));
    ASSERT_GT(sent.size(), insert + 1) << sent.join(u("\n")).toStdString();
    EXPECT_EQ(sent.at(insert + 1), u("SET IDENTITY_INSERT [SalesDB].dbo.Orders2 OFF"));
}

} // namespace
