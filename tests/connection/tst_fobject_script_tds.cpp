#include "testhelpers.h"

#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "connection/fscriptoption.h"
#include "controls/printtest.h"
#include "controls/zkcomctrls.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "platform/db/dbwait.h"
#include "support/escapelook.h"
#include "support/settle.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"

#include <QTemporaryDir>
#include <QTimer>

#include <memory>

// Script output through the real driver against the test server with the
// demo catalogue: the object list filled from the server, the privileges
// read from it, the files written by a run.

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

class ScriptOutputServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.TreeSort = 0;
        zkOption.ShowLevel0 = true;
        zkOption.ShowLevel1 = true;
        zkOption.TreeData = true;
        zkOption.Encoding = 2;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/script.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), u("SalesDB"), u("zkdemo"), u("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        form->lstTree->ChangeDelay = 0;
        // The tables' generators as the table editor will register them:
        // here a stub that writes one statement per pass.
        RegisterScriptGenerator(u("TfrmTable"),
                                [](TfrmObject *, const TScriptRequest &r, const TScriptOption &o, TScriptSink &s) {
                                    s.Write(QStringLiteral("%1 TABLE [%2].[%3]\r\ngo\r\n")
                                                .arg(o.Drop ? u("DROP") : u("CREATE"), r.Schema, r.ObjectName));
                                });
    }
    void TearDown() override
    {
        RegisterScriptGenerator(u("TfrmTable"), {});
        main.reset();
        std::destroy_at(&ScriptOption);
        std::construct_at(&ScriptOption, savedScript);
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }

    TdsServer server;
    TfrmObject *form = nullptr;
    TzkOption saved;
    TScriptOption savedScript{ScriptOption};
};

} // namespace

TEST_F(ScriptOutputServerTest, ThreeTablesGiveThreeFiles)
{
    TzkTreeNode *tables = form->lstTree->TopItem(0)->FindName(u("SalesDB"), false)->FindName(u("TABLE"), false);
    ASSERT_TRUE(tables);
    form->lstTree->SetSelected(tables);
    TzkListView *list = form->lstObject;
    for (int i = 0; i < list->ItemCount(); ++i) {
        const QString name = list->Item(i).Caption;
        list->SetSelected(i, name == u("Customers") || name == u("Orders") || name == u("Staff"));
    }
    ASSERT_EQ(list->SelCount(), 3);

    ScriptOption.OneScript = false;
    ScriptOption.Dir = true;
    ScriptOption.SameName = true;
    ScriptOption.Grant = true;
    ScriptOption.GrantMode = 0;
    ScriptOption.Drop = true;
    ScriptOption.Database = 3;
    ScriptOption.Owner = 0;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    server.clearLog();
    const TScriptRunResult result = form->RunScriptOutput(dir.path() + u("/"), QString());
    EXPECT_TRUE(result.Failed.isEmpty()) << result.Failed.join(u("; ")).toStdString();
    EXPECT_EQ(result.Written, 3);
    EXPECT_EQ(FilesBelow(dir.path()),
              (QStringList{u("SalesDB/dbo/TABLE/Customers.SQL"), u("SalesDB/dbo/TABLE/Orders.SQL"),
                           u("SalesDB/sales/TABLE/Staff.SQL")}));

    auto text = [&](const char *file) {
        QFile f(dir.path() + u("/") + u(file));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : u("<missing>");
    };
    EXPECT_EQ(text("SalesDB/dbo/TABLE/Customers.SQL"),
              u("DROP TABLE [dbo].[Customers]\r\ngo\r\nCREATE TABLE [dbo].[Customers]\r\ngo\r\n"));
    // The privileges the server reports follow each table's script.
    EXPECT_EQ(text("SalesDB/dbo/TABLE/Orders.SQL"),
              u("DROP TABLE [dbo].[Orders]\r\ngo\r\nCREATE TABLE [dbo].[Orders]\r\ngo\r\n"
                "GRANT SELECT ON [dbo].[Orders] TO [clerk] WITH GRANT OPTION\r\ngo\r\n"));
    EXPECT_EQ(text("SalesDB/sales/TABLE/Staff.SQL"),
              u("DROP TABLE [sales].[Staff]\r\ngo\r\nCREATE TABLE [sales].[Staff]\r\ngo\r\n"
                "DENY INSERT ON [sales].[Staff] TO [clerk]\r\ngo\r\n"));
    // One privilege query per table, each in the table's database.
    EXPECT_EQ(server.statements().filter(u("sys.database_permissions")).size(), 3);
    EXPECT_EQ(list->SelCount(), 0);
}

// An object whose script fails leaves the file it was going to as it was,
// whether the run replaces files or appends to them, in a folder or in one
// file: nothing of its script stays (also where it had written more than a
// sink holds), no empty file appears, and a run that wrote nothing says so.
TEST_F(ScriptOutputServerTest, AnObjectThatFailsLeavesItsFileAsItWas)
{
    // Orders fails on a refused catalogue read after its first line, Staff
    // after a long part of its script has gone out.
    ASSERT_TRUE(server.loadRulesText(u("rule contains: object_id(N'[dbo].[Orders]')\n"
                                       "  error: 229, 5, 14, 1, The SELECT permission was denied on the object "
                                       "'columns', database 'mssqlsystemresource', schema 'sys'.\n")));
    RegisterScriptGenerator(u("TfrmTable"), [](TfrmObject *owner, const TScriptRequest &r, const TScriptOption &,
                                               TScriptSink &s) {
        s.Write(QStringLiteral("CREATE TABLE [%1].[%2] (\r\n").arg(r.Schema, r.ObjectName));
        if (r.ObjectName == u("Orders"))
            owner->OpenSQL(u("select name from sys.columns where object_id = object_id(N'[dbo].[Orders]')"))->Close();
        if (r.ObjectName == u("Staff")) {
            s.Write(QStringLiteral("-- %1\r\n").arg(QString(200000, QLatin1Char('x'))));
            throw Exception(u("列を読み込めませんでした。"));
        }
        s.Write(u("a int)\r\ngo\r\n"));
    });
    TzkTreeNode *tables = form->lstTree->TopItem(0)->FindName(u("SalesDB"), false)->FindName(u("TABLE"), false);
    ASSERT_TRUE(tables);
    const QByteArray old = "-- kept\r\n";
    const QByteArray customers = "CREATE TABLE [dbo].[Customers] (\r\na int)\r\ngo\r\n";
    struct Case
    {
        bool oneScript;
        bool sameName;
    };
    for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(std::string(c.oneScript ? "one file" : "folder") + (c.sameName ? ", overwrite" : ", append"));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = c.oneScript ? dir.filePath(u("all.sql")) : dir.path() + u("/");
        // The failing objects' files as an earlier run left them; Staff had none.
        const QString ordersFile = c.oneScript ? target : dir.filePath(u("SalesDB/dbo/TABLE/Orders.SQL"));
        ASSERT_TRUE(ForceDir(QFileInfo(ordersFile).absolutePath()));
        {
            QFile f(ordersFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        const QStringList before = FilesBelow(dir.path());
        auto contents = [&] {
            QFile f(ordersFile);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        auto run = [&](const QStringList &names) {
            form->lstTree->SetSelected(tables);
            TzkListView *list = form->lstObject;
            for (int i = 0; i < list->ItemCount(); ++i)
                list->SetSelected(i, names.contains(list->Item(i).Caption));
            EXPECT_EQ(list->SelCount(), names.size());
            ScriptOption.OneScript = c.oneScript;
            ScriptOption.Dir = !c.oneScript;
            ScriptOption.SameName = c.sameName;
            ScriptOption.Grant = false;
            ScriptOption.Drop = false;
            ScriptOption.Path = target;
            ModalScript accept({[](QWidget *w) { Click(qobject_cast<TfrmScriptOption *>(w)->btnOk); }});
            return MessagesDuring([&] { form->actScriptExecute(); });
        };

        const QStringList failed = run({u("Orders"), u("Staff")});
        ASSERT_EQ(failed.size(), 1);
        EXPECT_TRUE(failed.first().startsWith(u("スクリプトを出力できませんでした。"))) << failed.first().toStdString();
        EXPECT_TRUE(failed.first().contains(u("SELECT permission was denied"))) << failed.first().toStdString();
        EXPECT_TRUE(failed.first().contains(u("列を読み込めませんでした。"))) << failed.first().toStdString();
        EXPECT_EQ(contents(), old);
        EXPECT_EQ(FilesBelow(dir.path()), before);

        // Beside an object that is written, the failing one leaves no trace.
        const QStringList partly = run({u("Customers"), u("Orders")});
        ASSERT_EQ(partly.size(), 1);
        EXPECT_TRUE(partly.first().startsWith(u("スクリプトが出力されましたが、"))) << partly.first().toStdString();
        if (c.oneScript)
            EXPECT_EQ(contents(), c.sameName ? customers : old + customers);
        else
            EXPECT_EQ(contents(), old);
    }
}

// ESC while a table's catalogue read is held on the server: the run stops
// there and says so, with the objects written and not written; the object
// it stopped keeps its old file, the one never read gets none, and the
// list of objects written under another name names only files written.
TEST_F(ScriptOutputServerTest, EscStopsTheRunAndNamesOnlyFilesWritten)
{
    // Case-sensitive: the table AB's read is not held.
    ASSERT_TRUE(server.loadRulesText(u("rule regex: (?-i)sp_pkeys @table_name = N'ab'\n"
                                       "  delay: 30000\n"
                                       "  result: COLUMN_NAME nvarchar(128)\n"
                                       "rule contains: sp_pkeys @table_name\n"
                                       "  result: COLUMN_NAME nvarchar(128)\n")));
    RegisterScriptGenerator(
        u("TfrmTable"), [](TfrmObject *owner, const TScriptRequest &r, const TScriptOption &, TScriptSink &s) {
            owner->OpenSQL(u("exec sp_pkeys @table_name = N") + QuoteSQLStr(r.ObjectName))->Close();
            s.Write(QStringLiteral("CREATE TABLE [%1].[%2] (a int)\r\ngo\r\n").arg(r.Schema, r.ObjectName));
        });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.path() + u("/");
    const QByteArray old = "-- ab as an earlier run left it\r\n";
    {
        QFile f(target + u("ab.SQL"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    TzkListView *list = form->lstObject;
    list->ClearItems();
    for (const char *name : {"a/b", "ab", "AB"})
        list->AddItem(u(name), 45, {u("SalesDB"), u("dbo"), u("TABLE"), QString(), QString(), QString()});
    for (int i = 0; i < list->ItemCount(); ++i)
        list->SetSelected(i, true);
    ScriptOption.OneScript = false;
    ScriptOption.Dir = false;
    ScriptOption.SameName = true;
    ScriptOption.Grant = false;
    ScriptOption.Drop = false;
    ScriptOption.Path = target;

    TStopWhenHeld stop(HeldOn(server), u("sp_pkeys @table_name = N'ab'"), PressEscape(form));
    ModalScript accept({[](QWidget *w) { Click(qobject_cast<TfrmScriptOption *>(w)->btnOk); }});
    QStringList said = MessagesDuring([&] { form->actScriptExecute(); });
    EXPECT_EQ(stop.Failure(), "");
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said.first(), u("ESC キーによりスクリプト出力を中止しました。\n\n"
                              "3 件中 1 件を出力しました。残りの 2 件は出力されていません。\n\n"
                              "ファイル名が他のオブジェクトと重なるため、別の名前で出力したオブジェクト：\n"
                              "a/b：a%2Fb.SQL（ab は ab.SQL）"));
    EXPECT_EQ(FilesBelow(dir.path()), (QStringList{u("a%2Fb.SQL"), u("ab.SQL")}));
    QFile kept(target + u("ab.SQL"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), old);
    // What was not written stays selected.
    EXPECT_FALSE(list->IsSelected(0));
    EXPECT_TRUE(list->IsSelected(1));
    EXPECT_TRUE(list->IsSelected(2));
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join(u("|")).toStdString();
}

// 印刷 of five tables after the print dialog, ESC while the third's read is
// held on the server, or between the second and the third (the dialog just
// closed left no window active; the key comes to the main window): the
// pages hold the two printed, the message counts them of the five and
// names the three not printed.
TEST_F(ScriptOutputServerTest, PrintStoppedByEscSaysHowFarItGot)
{
    const TEscapeLookEveryCall everyObject;
    ASSERT_TRUE(server.loadRulesText(u("rule regex: (?-i)sp_pkeys @table_name = N'T3'\n"
                                       "  delay: 30000\n"
                                       "  result: COLUMN_NAME nvarchar(128)\n"
                                       "rule contains: sp_pkeys @table_name\n"
                                       "  result: COLUMN_NAME nvarchar(128)\n")));
    RegisterScriptGenerator(
        u("TfrmTable"), [](TfrmObject *owner, const TScriptRequest &r, const TScriptOption &, TScriptSink &s) {
            owner->OpenSQL(u("exec sp_pkeys @table_name = N") + QuoteSQLStr(r.ObjectName))->Close();
            s.Write(QStringLiteral("CREATE TABLE [%1].[%2] (a int)\r\ngo\r\n").arg(r.Schema, r.ObjectName));
        });
    auto backend = std::make_unique<FakePrinterBackend>();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    backend->file = dir.filePath(u("print.pdf"));
    zkPrinter.SetBackend(std::move(backend));
    const auto restore = qScopeGuard([] { zkPrinter.SetBackend(nullptr); });
    const auto read = [this] {
        QStringList names;
        for (const QString &s : server.statements())
            if (s.startsWith(u("exec sp_pkeys @table_name = N'")))
                names << s.mid(30).chopped(1);
        return names;
    };

    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "ESC in the third's wait" : "ESC between the second and the third");
        TzkListView *list = form->lstObject;
        list->ClearItems();
        for (const char *name : {"T1", "T2", "T3", "T4", "T5"})
            list->AddItem(u(name), 45, {u("SalesDB"), u("dbo"), u("TABLE"), QString(), QString(), QString()});
        list->SelectAll();
        server.clearLog();

        std::optional<TStopWhenHeld> stop;
        if (held)
            stop.emplace(HeldOn(server), u("sp_pkeys @table_name = N'T3'"), PressEscape(form));
        QTimer between;
        bool pressed = false;
        if (!held) {
            // At every turn of the event loop: the loop's look before the
            // third is one.
            between.setInterval(0);
            QObject::connect(&between, &QTimer::timeout, [&] {
                if (pressed || TDBWait::IsWaiting() || read().size() != 2)
                    return;
                pressed = true;
                QWidget *active = QApplication::activeWindow();
                EXPECT_TRUE(!active || !active->isVisible()) << "the case is the one after a dialog";
                QTest::keyClick(main->windowHandle(), Qt::Key_Escape);
            });
            between.start();
        }
        ModalScript print({[](QWidget *w) { Click(w, u("btnOk")); }});
        const QStringList said = MessagesDuring([&] { form->actObject->Find(u("actPrint"))->trigger(); });
        SettleRoad(u("the print"));
        if (stop) {
            EXPECT_EQ(stop->Failure(), "");
        } else {
            EXPECT_TRUE(pressed);
        }
        EXPECT_EQ(print.Done(), 1);
        EXPECT_EQ(read(), held ? (QStringList{u("T1"), u("T2"), u("T3")}) : (QStringList{u("T1"), u("T2")}));
        EXPECT_EQ(said, QStringList{u("ESC キーにより中断しました。5 件中 2 件を印刷しました。\n\n"
                                      "印刷しなかったオブジェクト：\nSalesDB.dbo.T3\nSalesDB.dbo.T4\nSalesDB.dbo.T5")});
        QStringList texts;
        for (int page = 0; page < PrintData().PageCount(); ++page)
            for (const TMetafileEx::TOp &op : PrintData().Pages(page).Ops())
                if (op.Kind == TMetafileEx::okText)
                    texts << op.Text;
        const QString pages = texts.join(u("|"));
        EXPECT_TRUE(pages.contains(u("CREATE TABLE [dbo].[T1]")) && pages.contains(u("CREATE TABLE [dbo].[T2]")))
            << pages.toStdString();
        EXPECT_FALSE(pages.contains(u("[T3]"))) << pages.toStdString();
        EXPECT_TRUE(list->IsSelected(3) && list->IsSelected(4));
        EXPECT_FALSE(list->IsSelected(0) || list->IsSelected(1));
    }
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join(u("|")).toStdString();
}
