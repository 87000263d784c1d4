#include "dummyeditor.h"

#include "editortest.h"
#include "golden.h"
#include "editors/dropkeep.h"
#include "editors/fobjecteditor_ddl.h"
#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "core/zkactions.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zkoption.h"
#include "platform/encoding/textencoding.h"
#include "platform/graphics/colors.h"
#include "support/testcommit.h"

#include <QFile>
#include <QPointer>
#include <QToolButton>
#include <QMdiSubWindow>
#include <QTemporaryDir>

namespace {

class ObjectEditorTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        form = logon();
        ASSERT_TRUE(form);
        TfrmDummy::Catalogue = {QStringLiteral("SalesDB.dbo.d1"), QStringLiteral("Other.dbo.d2")};
        TfrmDummy::CompileScript.clear();
        TfrmDummy::ReadCatalogue = false;
        TfrmDummy::Log = &calls;
    }
    void TearDown() override
    {
        TfrmDummy::Log = nullptr;
        TfrmDummy::ReadCatalogue = false;
        TfrmDummy::Road = {};
        TfrmDummy::LoadsNew = false;
        TfrmDummy::HistoryName.clear();
        EditorCatalogueTest::TearDown();
    }
    QList<TfrmDummy *> editors() const { return main->findChildren<TfrmDummy *>(); }
    QStringList sentTrimmed() const
    {
        QStringList sent = sentByTheWindow();
        for (QString &s : sent)
            s = s.trimmed();
        return sent;
    }

    TfrmObject *form = nullptr;
};

TEST_F(ObjectEditorTest, OpenTwiceBringsTheFirstForward)
{
    TfrmDummy *first = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
    processEvents();
    EXPECT_EQ(first->windowTitle(), QStringLiteral("ダミー - SalesDB.") + form->GetConnectInfo("dbo", "d1", true));
    EXPECT_FALSE(first->edtName->isEnabled());
    EXPECT_FALSE(first->Modified());
    const int tabs = first->TaskTabIndex();
    EXPECT_THROW(TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1"), EAbort);
    processEvents();
    EXPECT_EQ(editors().size(), 1);
    EXPECT_EQ(first->TaskTabIndex(), tabs);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ObjectEditorTest, NewObjectCaptionAndNameField)
{
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ダミー - 新規"));
    EXPECT_EQ(w->GetTaskCaption(), QStringLiteral("新規"));
    EXPECT_TRUE(w->edtName->isEnabled());
    EXPECT_EQ(w->Loads, 0);
}

TEST_F(ObjectEditorTest, MissingObjectShowsTheMessageOnceAndNoWindow)
{
    EXPECT_THROW(TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "gone"), EAbort);
    processEvents();
    EXPECT_EQ(messages, QStringList{QStringLiteral("オブジェクトが見つからないか、参照できませんでした。")});
    EXPECT_TRUE(editors().isEmpty());
}

// The compile road with the preview and execution windows stubbed: which
// steps run, in which order.
TEST_F(ObjectEditorTest, CompileRoad)
{
    struct Case
    {
        const char *name;
        QStringList script;
        bool previewOK;
        bool stopRun;
        QStringList calls; // after the opening load
        bool raises;
    };
    const QStringList script{QStringLiteral("ALTER DUMMY x"), QStringLiteral("go")};
    const QList<Case> cases{
        {"empty list", {}, true, false, {"message", "load"}, false},
        {"preview cancelled", script, false, false, {"preview"}, false},
        {"stopped run", script, true, true, {"preview", "before", "execute"}, true},
        {"clean run", script, true, false, {"preview", "before", "execute", "after", "load"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
        calls.clear();
        messages.clear();
        TfrmDummy::CompileScript = c.script;
        previewOK = c.previewOK;
        stopRun = c.stopRun;
        w->SetModified(true);
        if (c.raises)
            EXPECT_THROW(w->Compile(), EAbort);
        else
            w->Compile();
        EXPECT_EQ(calls, c.calls);
        if (c.script.isEmpty()) {
            EXPECT_EQ(messages, QStringList{QStringLiteral("変更箇所が見つかりませんでした。")});
        }
        delete w;
    }
}

// The road's switches that the Agent editors use: a stopped run still saves
// the history under its own name, clears IsNew and reloads; "nothing
// changed" can warn.
TEST_F(ObjectEditorTest, CompileRoadSwitches)
{
    QStringList history;
    QList<int> flags;
    EditorServices().SaveBefore = [&](TfrmObject *, const QString &, const QString &, const QString &name, int) {
        calls << QStringLiteral("before");
        history << QStringLiteral("before ") + name;
    };
    EditorServices().SaveAfter = [&](TfrmObject *, const QString &, const QString &, const QString &name, int) {
        calls << QStringLiteral("after");
        history << QStringLiteral("after ") + name;
    };
    EditorServices().Message = [&](const QString &, int f) {
        calls << QStringLiteral("message");
        flags << f;
        return IDOK;
    };
    const QStringList script{QStringLiteral("ALTER DUMMY x"), QStringLiteral("go")};
    TfrmDummy::Road.ReloadAfterFailedRun = true;
    TfrmDummy::Road.WarnNothingChanged = true;
    TfrmDummy::HistoryName = QStringLiteral("履歴名");

    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
    calls.clear();
    TfrmDummy::CompileScript = script;
    stopRun = true;
    EXPECT_NO_THROW(w->Compile());
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after", "load"}));
    EXPECT_EQ(history, (QStringList{"before 履歴名", "after 履歴名"}));

    calls.clear();
    TfrmDummy::CompileScript.clear();
    w->Compile();
    EXPECT_EQ(calls, (QStringList{"message", "load"}));
    EXPECT_EQ(flags, QList<int>{MB_OK | MB_ICONWARNING});
    delete w;

    // A new object whose run stopped becomes existing.
    TfrmDummy::Catalogue << QStringLiteral("SalesDB.dbo.");
    w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "");
    w->edtName->setText("d1");
    TfrmDummy::CompileScript = script;
    w->Compile();
    EXPECT_FALSE(w->IsNew());
    delete w;

    // Without the switch the stopped run ends the road as before.
    TfrmDummy::Road = {};
    w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
    calls.clear();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute"}));
    delete w;
}

// A change that is one transaction: framed with the session's own
// XACT_ABORT, which it leaves as it found it, inside AutoTran's
// transaction handling. A refused run (rolled back by its window) or a stop
// ends the road with the user told, before the history and the reload: the
// window keeps the user's change.
TEST_F(ObjectEditorTest, OneTransactionRoadLeavesTheSessionAsItWas)
{
    TfrmDummy::Road.OneTransaction = true;
    const QStringList body{QStringLiteral("ALTER DUMMY x"), QStringLiteral("go")};
    const QStringList head{"SET XACT_ABORT ON", "go", "BEGIN TRANSACTION", "go"};
    enum Run { Clean, Refused, Cancelled };
    struct Case
    {
        const char *name;
        bool xactAbort; // the session's before the compile
        bool autoTran;
        Run run;
        QStringList sent; // the transaction and session statements the road sends itself
        const char *message;
    };
    const Case cases[] = {
        {"clean", false, false, Clean, {}, nullptr},
        {"clean, XACT_ABORT on", true, false, Clean, {}, nullptr},
        {"clean, AutoTran", false, true, Clean, {"COMMIT TRANSACTION"}, nullptr},
        {"refused",
         false,
         false,
         Refused,
         {"SET XACT_ABORT OFF"},
         "エラーが発生したため、変更はすべてロールバックされました。"},
        {"refused, XACT_ABORT on",
         true,
         false,
         Refused,
         {},
         "エラーが発生したため、変更はすべてロールバックされました。"},
        {"refused, AutoTran",
         false,
         true,
         Refused,
         {"COMMIT TRANSACTION", "SET XACT_ABORT OFF"},
         "エラーが発生したため、変更はすべてロールバックされました。"},
        {"cancelled",
         false,
         false,
         Cancelled,
         {"SET XACT_ABORT OFF"},
         "処理を中断したため、変更はすべてロールバックされました。"},
    };
    Run run = Clean;
    EditorServices().ExecuteInTransaction = [&](TfrmObject *, const QStringList &sql) {
        calls << QStringLiteral("execute");
        executed = sql;
        if (run != Clean)
            throw EDDLRolledBack(run == Refused ? QStringLiteral("Cannot insert duplicate key row.") : QString(),
                                 run == Cancelled);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rules(c.xactAbort ? "rule exact: select @@OPTIONS & 16384\n  result: '' int\n  row: 16384\n"
                          : "rule exact: select @@OPTIONS & 16384\n  result: '' int\n  row: 0\n");
        zkOption.AutoTran = c.autoTran;
        form->dmSQLServer->ApplyAutoTran();
        TFDConnection *connection = form->dmSQLServer->Connection;
        if (c.autoTran && !connection->InTransaction())
            connection->StartTransaction();
        TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
        TfrmDummy::CompileScript = body;
        w->SetModified(true);
        run = c.run;
        calls.clear();
        messages.clear();
        script->ClearLog();
        if (c.run == Clean)
            w->Compile();
        else
            EXPECT_THROW(w->Compile(), EAbort);
        QStringList tail{"COMMIT TRANSACTION", "go"};
        if (!c.xactAbort)
            tail << "SET XACT_ABORT OFF"
                 << "go";
        EXPECT_EQ(executed, head + body + tail);
        QStringList sent;
        for (const QString &s : sentTrimmed())
            if (!s.startsWith(QLatin1String("select "), Qt::CaseInsensitive))
                sent << s;
        EXPECT_EQ(sent, c.sent);
        // Nothing begins inside the change; AutoTran's transaction does
        // ahead of the next statement (the reload's, after a clean run).
        EXPECT_EQ(connection->InTransaction() || connection->BeginsTransaction(), c.autoTran);
        if (c.run == Clean) {
            EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after", "load"}));
            EXPECT_TRUE(messages.isEmpty());
            EXPECT_FALSE(w->Modified());
        } else {
            EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "message"}));
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages.first().startsWith(QString::fromUtf8(c.message))) << messages.first().toStdString();
            EXPECT_TRUE(messages.first().contains(QStringLiteral("何も適用されていません")));
            EXPECT_EQ(messages.first().contains(QStringLiteral("Cannot insert duplicate key row.")), c.run == Refused);
            EXPECT_TRUE(w->Modified());
        }
        delete w;
        if (connection->InTransaction())
            connection->Commit(TFDTestCommit::Key());
    }
    zkOption.AutoTran = false;
    form->dmSQLServer->ApplyAutoTran();
}

TEST_F(ObjectEditorTest, NewObjectLoadedWhenTheEditorAsks)
{
    TfrmDummy::Catalogue << QStringLiteral("SalesDB.dbo.");
    TfrmDummy::LoadsNew = true;
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "");
    EXPECT_TRUE(w->IsNew());
    EXPECT_EQ(w->Loads, 1) << "on show";
    w->Reload();
    EXPECT_EQ(w->Loads, 2) << "on reload";
    w->pages->setCurrentIndex(1);
    processEvents();
    EXPECT_EQ(w->Loads, 3) << "on a page change";
    EXPECT_TRUE(w->IsNew());
}

TEST_F(ObjectEditorTest, NewObjectCompileSkipsSaveBeforeAndBecomesExisting)
{
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "");
    w->edtName->setText("d1");
    TfrmDummy::CompileScript = {QStringLiteral("CREATE DUMMY x"), QStringLiteral("go")};
    // The new object's name is the editor's to take over; the dummy loads
    // the object it was opened on, so give the catalogue that one.
    TfrmDummy::Catalogue << QStringLiteral("SalesDB.dbo.");
    w->Compile();
    EXPECT_EQ(calls, (QStringList{"preview", "execute", "after", "load"}));
    EXPECT_FALSE(w->IsNew());
    EXPECT_FALSE(w->edtName->isEnabled());
}

TEST_F(ObjectEditorTest, EmptyNameIsRefusedWithTheFieldFocused)
{
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "");
    TfrmDummy::CompileScript = {QStringLiteral("CREATE DUMMY x")};
    calls.clear();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{QStringLiteral("名前を入力して下さい。")});
    EXPECT_EQ(calls, QStringList{"message"});
}

TEST_F(ObjectEditorTest, ReloadAsksWhileModified)
{
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
    w->SetModified(true);
    answers = {IDNO};
    const int loads = w->Loads;
    w->Reload();
    EXPECT_EQ(w->Loads, loads);
    EXPECT_TRUE(w->Modified());
    answers = {IDYES};
    w->Reload();
    EXPECT_EQ(w->Loads, loads + 1);
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(messages, QStringList(2, QStringLiteral("全ての変更を取り消しますか？")));
}

// The question on a change of page while Modified: Cancel keeps the page,
// No drops the changes and reloads, Yes with a failing compile stays.
TEST_F(ObjectEditorTest, TabChangeWhileModified)
{
    struct Case
    {
        const char *name;
        int answer;
        bool changes;
        bool modifiedAfter;
    };
    TfrmDummy::CompileScript = {QStringLiteral("ALTER DUMMY x"), QStringLiteral("go")};
    stopRun = true;
    for (const Case &c : {Case{"cancel", IDCANCEL, false, true}, Case{"no", IDNO, true, false},
                          Case{"yes, compile fails", IDYES, false, true}}) {
        SCOPED_TRACE(c.name);
        TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
        w->SetModified(true);
        messages.clear();
        answers = {c.answer};
        const int loads = w->Loads;
        EXPECT_EQ(w->TabChanging(1), c.changes);
        EXPECT_EQ(w->Modified(), c.modifiedAfter);
        EXPECT_EQ(messages.value(0), QStringLiteral("情報が変更されています。コンパイルしますか？"));
        if (c.changes) {
            w->pages->setCurrentIndex(1);
            EXPECT_EQ(w->Loads, loads + 1);
            EXPECT_TRUE(w->updatesEnabled());
        }
        delete w;
    }
}

TEST_F(ObjectEditorTest, LayoutIsSavedOnlyInTheNormalState)
{
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
    w->resize(420, 310);
    w->SaveWindowLayout();
    auto *frame = qobject_cast<QMdiSubWindow *>(w->parentWidget());
    ASSERT_TRUE(frame);
    frame->showMaximized();
    processEvents();
    w->resize(900, 700);
    w->SaveWindowLayout();
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(ZK_REG_ROOT + QStringLiteral("\\GUI\\DUMMY")));
    EXPECT_EQ(reg.GetInteger("Width", 0), 420);
    EXPECT_EQ(reg.GetInteger("Height", 0), 310);
}

// shown or script, the option Database, Azure, the object's database the
// logon one or another.
TEST(DatabaseLineTest, Cases)
{
    const QStringList use{QStringLiteral("use [db]\r\ngo")};
    struct Case
    {
        bool script;
        int option;
        bool azure;
        bool sameDb;
        bool written;
    };
    QList<Case> cases;
    for (int option = 0; option <= 3; ++option)
        for (bool azure : {false, true})
            for (bool same : {false, true}) {
                cases.append({false, option, azure, same, true});
                cases.append({true, option, azure, same, !azure && (option == 0 || (option == 1 && !same))});
            }
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("script=%1 option=%2 azure=%3 same=%4")
                         .arg(c.script)
                         .arg(c.option)
                         .arg(c.azure)
                         .arg(c.sameDb)
                         .toStdString());
        const QString logon = c.sameDb ? QStringLiteral("DB") : QStringLiteral("other");
        EXPECT_EQ(DatabaseLine("db", "db", logon, c.script, c.option, c.azure), c.written ? use : QStringList());
    }
    // Written one database, compared another (the constraint editor).
    EXPECT_EQ(DatabaseLine("db", "logon", "logon", true, 1, false), QStringList());
    EXPECT_EQ(DatabaseLine("a]b", "x", "logon", true, 1, false), QStringList{"use [a]]b]\r\ngo"});
    EXPECT_EQ(DatabaseLine("[x]", "x", "logon", true, 1, false), QStringList{"use [[x]]]\r\ngo"});
    EXPECT_EQ(DatabaseLine("Sales", "x", "logon", true, 1, false), QStringList{"use [Sales]\r\ngo"});
}

class ScriptConstructorTest : public ObjectEditorTest
{
protected:
    static TScriptRequest request(const QString &name)
    {
        TScriptRequest r;
        r.Database = QStringLiteral("Other");
        r.Schema = QStringLiteral("dbo");
        r.ObjectName = name;
        return r;
    }
    QString write(const QString &name, const TScriptOption &options)
    {
        TMemoryScriptSink sink;
        TfrmObjectEditor::WriteScript<TfrmDummy>(form, request(name), options, sink);
        return sink.Text;
    }
};

TEST_F(ScriptConstructorTest, CreateDropAndMissing)
{
    TScriptOption options;
    options.Database = 1;
    options.NullLine = false;
    EXPECT_EQ(write("d2", options), QStringLiteral("use [Other]\r\ngo\r\n\r\nCREATE DUMMY [dbo].[d2]\r\n\r\ngo\r\n"));
    options.NullLine = true;
    options.Drop = true;
    options.Database = 3;
    EXPECT_EQ(write("d2", options), QStringLiteral("DROP DUMMY [dbo].[d2]\r\ngo\r\n"));
    EXPECT_EQ(write("gone", options), QString());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(editors().isEmpty());
    // The global options are not the call's.
    ScriptOption.Drop = true;
    options.Drop = false;
    EXPECT_TRUE(write("d2", options).contains("CREATE DUMMY"));
    ScriptOption.Drop = false;
}

TEST_F(ScriptConstructorTest, FilesWithoutByteOrderMark)
{
    QTemporaryDir dir;
    TScriptOption options;
    options.Database = 3;
    options.NullLine = true;
    const QString expected = QStringLiteral("CREATE DUMMY [dbo].[d2]\r\ngo\r\n");
    for (const TEncoding *enc : {TEncoding::GetUTF8(), TEncoding::GetANSI(), TEncoding::GetUnicode()}) {
        SCOPED_TRACE(enc->Name().toStdString());
        const QString file = dir.filePath(enc->Name() + ".sql");
        TScriptFiles files(enc);
        files.BeginObject();
        TfrmObjectEditor::WriteScript<TfrmDummy>(form, request("d2"), options, files.Sink(file, false));
        files.EndObject();
        EXPECT_TRUE(files.Commit().isEmpty());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), enc->GetBytes(expected));
    }
}

TEST_F(ScriptConstructorTest, RegistersAsAGenerator)
{
    RegisterScriptGenerator("TfrmDummy", &TfrmObjectEditor::WriteScript<TfrmDummy>);
    TMemoryScriptSink sink;
    TScriptOption options;
    options.Database = 3;
    options.NullLine = true;
    FindScriptGenerator("TfrmDummy")(form, request("d2"), options, sink);
    RegisterScriptGenerator("TfrmDummy", {});
    EXPECT_EQ(sink.Text, QStringLiteral("CREATE DUMMY [dbo].[d2]\r\ngo\r\n"));
}

// The object's database: the load's use line goes as a batch of its own, so
// the unprefixed query after it runs there; a query outside a load puts the
// session back first.
TEST_F(ObjectEditorTest, CatalogueQueriesRunInTheObjectsDatabase)
{
    TfrmDummy::ReadCatalogue = true;
    auto sessionDatabase = [this] { return form->OpenSQL("select db_name()")->Fields(0)->AsString(); };
    ASSERT_EQ(sessionDatabase(), QStringLiteral("SalesDB"));
    script->ClearLog();
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "InventoryDB", "dbo", "base_item");
    EXPECT_EQ(w->FileGroupNames, (QStringList{"PRIMARY", "FG_ARCHIVE"}));
    EXPECT_EQ(sentTrimmed(),
              (QStringList{"use [InventoryDB]",
                           "select o.name from sys.objects as o where o.name = @P1 and schema_name(o.schema_id) = @P2",
                           TfrmDummy::kFileGroups}));
    EXPECT_EQ(sessionDatabase(), QStringLiteral("InventoryDB"));

    // Another window moved the session.
    form->ExecuteSQL(QStringLiteral("use [SalesDB]"));
    script->ClearLog();
    EXPECT_EQ(w->FileGroupsNow(), (QStringList{"PRIMARY", "FG_ARCHIVE"}));
    EXPECT_EQ(sentTrimmed(), (QStringList{"use [InventoryDB]", TfrmDummy::kFileGroups}));
    EXPECT_EQ(sessionDatabase(), QStringLiteral("InventoryDB"));

    EXPECT_THROW(TfrmObjectEditor::Open<TfrmDummy>(form, "InventoryDB", "dbo", "gone"), EAbort);
    EXPECT_EQ(messages, QStringList{QStringLiteral("オブジェクトが見つからないか、参照できませんでした。")});
}

TEST_F(ObjectEditorTest, DeleteAsksThenDropsInTheObjectsDatabaseAndCloses)
{
    rules("rule regex: ^\\s*DROP DUMMY \\[dbo\\]\\.\\[d1\\]\\s*$\n  rowcount: 0\n");
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
    QPointer<TfrmDummy> alive(w);
    script->ClearLog();
    answers = {IDNO};
    w->Delete();
    EXPECT_TRUE(sentByTheWindow().isEmpty());
    EXPECT_EQ(messages, QStringList{QStringLiteral("オブジェクトを削除しますか？")});

    messages.clear();
    answers = {IDYES};
    w->SetModified(true);
    w->Delete();
    processEvents();
    // The use line and the drop, each its own batch ("go" splits them).
    EXPECT_EQ(sentByTheWindow(), (QStringList{"use [SalesDB]\r\n", "DROP DUMMY [dbo].[d1]\r\n"}));
    EXPECT_EQ(messages, (QStringList{"オブジェクトを削除しますか？", "オブジェクトが削除されました。"}));
    EXPECT_TRUE(alive.isNull());

    // A new object has nothing to delete.
    TfrmDummy *fresh = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "");
    messages.clear();
    fresh->Delete();
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ObjectEditorTest, DeleteThatFailsKeepsTheWindow)
{
    rules("rule regex: ^\\s*DROP DUMMY\n  error: 3701, 1, 11, 1, Cannot drop the dummy 'd1'.\n");
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
    QPointer<TfrmDummy> alive(w);
    answers = {IDYES};
    EXPECT_ANY_THROW(w->Delete());
    processEvents();
    EXPECT_FALSE(alive.isNull());
    EXPECT_EQ(messages, QStringList{QStringLiteral("オブジェクトを削除しますか？")});
}

// The four commands: enabled by the idle-time pass, run from the bar.
TEST_F(ObjectEditorTest, CommandsAndTheirBar)
{
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
    processEvents();
    const QStringList names{"btnCompile", "btnDelete", "btnRollback", "btnExit"};
    for (const QString &name : names) {
        auto *button = w->findChild<QToolButton *>(name);
        ASSERT_TRUE(button) << name.toStdString();
        EXPECT_EQ(button->width(), 78);
    }
    EXPECT_EQ(w->actCompile->text(), QStringLiteral("作成(&C)"));
    EXPECT_EQ(w->actDelete->text(), QStringLiteral("削除(&D)"));
    EXPECT_EQ(w->actRefresh->text(), QStringLiteral("戻す(&R)"));
    EXPECT_EQ(w->actExit->text(), QStringLiteral("終了(&X)"));

    struct Case
    {
        const char *name;
        bool modified;
        int page;
        bool compile;
    };
    for (const Case &c :
         {Case{"unchanged", false, 0, false}, Case{"modified", true, 0, true}, Case{"source page", false, 1, true}}) {
        SCOPED_TRACE(c.name);
        w->SetModified(c.modified);
        w->SourcePage = c.page == 1;
        w->actlst->UpdateActions();
        EXPECT_EQ(w->actCompile->isEnabled(), c.compile);
        EXPECT_TRUE(w->actDelete->isEnabled());
        EXPECT_TRUE(w->actRefresh->isEnabled());
    }
    w->SetModified(false);

    // A narrow window puts the buttons on further rows.
    QWidget *bar = w->tolCmd;
    const int oneRow = bar->heightForWidth(4 * 78);
    EXPECT_GT(oneRow, 0);
    EXPECT_EQ(bar->heightForWidth(2 * 78), 2 * oneRow);
    EXPECT_EQ(bar->heightForWidth(78), 4 * oneRow);

    // Compile runs the road; exit closes.
    TfrmDummy::CompileScript = {QStringLiteral("ALTER DUMMY x"), QStringLiteral("go")};
    w->SetModified(true);
    calls.clear();
    w->btnCompile->click();
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after", "load"}));
    QPointer<TfrmDummy> alive(w);
    w->btnExit->click();
    processEvents();
    EXPECT_TRUE(alive.isNull());

    TfrmDummy *fresh = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "");
    fresh->actlst->UpdateActions();
    EXPECT_FALSE(fresh->actDelete->isEnabled());
}

TEST_F(ObjectEditorTest, ColourStripInTheConnectionsColour)
{
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
    ASSERT_TRUE(w->pnlPersonalColor);
    EXPECT_EQ(w->pnlPersonalColor->width(), 12);
    EXPECT_EQ(w->pnlPersonalColor->palette().color(QPalette::Window),
              ColorToQColor(ConnectionManager->GetBackgroundColor(form->MYSID)));
}

// A completion request of the source editor is answered by the window, in
// the connection's logon database, whatever database the object is in.
TEST_F(ObjectEditorTest, CodeAssistFromTheSourceEditor)
{
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "Other", "dbo", "d2");
    w->txtSQL->Lines()->SetTextStr(QStringLiteral("select * from dbo."));
    w->txtSQL->SetRowCol(0, 18);
    script->ClearLog();
    try {
        emit static_cast<TEditor *>(w->txtSQL)->CodeAssist(QPoint(4, 4));
    } catch (const std::exception &) {
        // The sample catalogue does not answer completion; what was asked is the point.
    }
    const QStringList sent = sentByTheWindow();
    EXPECT_TRUE(sent.contains(QStringLiteral("use [SalesDB]"))) << sent.join(" | ").toStdString();
    EXPECT_FALSE(sent.join(QLatin1Char('\n')).contains(QStringLiteral("Other")));
}

// Each profile logs on as its server, and the builders' context carries it.
class ProfileTest
    : public EditorCatalogueTest
    , public ::testing::WithParamInterface<TEditorProfile>
{
};

TEST_P(ProfileTest, LogsOnAsItsServer)
{
    const TEditorProfile &p = GetParam();
    TfrmObject *form = logonAs(p);
    ASSERT_TRUE(form);
    TfrmDummy::Catalogue = {QStringLiteral("SalesDB.dbo.d1")};
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "SalesDB", "dbo", "d1");
    const TDDLContext c = w->DDLContext();
    EXPECT_EQ(c.Dialect.DBVer, p.dbVer);
    EXPECT_EQ(c.Dialect.IsAzure, p.azure);
    // The server's own version: 12 for both Azure profiles.
    EXPECT_EQ(c.Dialect.ServerVersion(), p.azure ? 12 : p.dbVer);
    EXPECT_EQ(c.CommentOwnerType(), p.dbVer >= 9 ? QStringLiteral("schema") : QStringLiteral("user"));
    EXPECT_FALSE(c.ScriptMode);
    EXPECT_EQ(c.LogonDatabase, QStringLiteral("SalesDB"));
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileTest, ::testing::ValuesIn(kEditorProfiles),
                         [](const ::testing::TestParamInfo<TEditorProfile> &info) { return info.param.name; });

// A builder as the editors write theirs: a function of the definition and
// the context, checked as whole statements per profile against a golden file.
struct TDummyDef
{
    QString Database;
    QString Schema;
    QString Name;
    QString Comment;
};

QString DummyCreateScript(const TDummyDef &d, const TDDLContext &c)
{
    QStringList s = c.DatabaseLine(d.Database);
    s << QStringLiteral("CREATE DUMMY ") + c.SchemaPrefix(d.Schema) + BracketCatalogName(d.Name)
             + QStringLiteral(" ON ") + c.VerStr(9, QStringLiteral("sys.objects"), QStringLiteral("dbo.sysobjects"))
             + QStringLiteral("\r\ngo");
    if (!d.Comment.isEmpty())
        s << QStringLiteral("EXEC sp_addextendedproperty N'MS_Description', N") + QuoteSQLStr(d.Comment)
                 + QStringLiteral(", N'") + c.CommentOwnerType() + QStringLiteral("', N") + QuoteSQLStr(d.Schema)
                 + QStringLiteral(", N'TABLE', N") + QuoteSQLStr(d.Name) + QStringLiteral("\r\ngo");
    return s.join(QStringLiteral("\r\n"));
}

class GoldenDDLTest
    : public EditorCatalogueTest
    , public ::testing::WithParamInterface<TEditorProfile>
{
};

TEST_P(GoldenDDLTest, WholeStatementsPerProfile)
{
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/data/dummy_ddl.txt"));
    const TEditorProfile &p = GetParam();
    TfrmObject *form = logonAs(p);
    ASSERT_TRUE(form);
    TfrmDummy::Catalogue = {QStringLiteral("InventoryDB.sales.d'1")};
    TfrmDummy *w = TfrmObjectEditor::Open<TfrmDummy>(form, "InventoryDB", "sales", "d'1");
    const TDummyDef def{"InventoryDB", "sales", "d'1", "O'Neil の品目"};
    TDDLContext c = w->DDLContext();
    EXPECT_TRUE(golden.Matches(QLatin1String(p.name) + QStringLiteral("_shown"), DummyCreateScript(def, c)));
    TScriptOption options;
    options.Database = 1;
    options.Owner = 1;
    c.ScriptMode = true;
    c.Options = &options;
    EXPECT_TRUE(golden.Matches(QLatin1String(p.name) + QStringLiteral("_script"), DummyCreateScript(def, c)));
}

INSTANTIATE_TEST_SUITE_P(Profiles, GoldenDDLTest, ::testing::ValuesIn(kEditorProfiles),
                         [](const ::testing::TestParamInfo<TEditorProfile> &info) { return info.param.name; });

// Prefixes and database line of the builders' context: shown window or
// script, by the options Owner and Database.
TEST(DDLContextTest, PrefixesByModeAndOptions)
{
    TScriptOption options;
    TDDLContext c;
    c.Dialect.DBVer = 13;
    c.Options = &options;
    c.LogonDatabase = QStringLiteral("SalesDB");
    c.CurrentSchema = QStringLiteral("dbo");
    const struct
    {
        bool script;
        int option;
        bool azure;
        const char *schema; // SchemaPrefix("sales", owner "dbo")
        const char *db;     // DatabasePrefix("Other", owner "Other")
    } cases[] = {
        {false, 3, false, "[sales].", "[Other]."}, {false, 3, true, "[sales].", "[Other]."},
        {true, 0, false, "[sales].", "[Other]."},  {true, 1, false, "[sales].", "[Other]."},
        {true, 2, false, "[sales].", ""},          {true, 3, false, "", ""},
        {true, 0, true, "[sales].", ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(
            QStringLiteral("script=%1 option=%2 azure=%3").arg(k.script).arg(k.option).arg(k.azure).toStdString());
        c.ScriptMode = k.script;
        c.Dialect.IsAzure = k.azure;
        options.Owner = k.option;
        options.Database = k.option;
        EXPECT_EQ(c.SchemaPrefix("sales", "dbo"), QString::fromUtf8(k.schema));
        EXPECT_EQ(c.DatabasePrefix("Other", "Other"), QString::fromUtf8(k.db));
    }
    // Owner 1: the login user's schema goes without a prefix.
    c.ScriptMode = true;
    options.Owner = 1;
    EXPECT_EQ(c.SchemaPrefix("dbo"), QString());
    // The database line follows the same options; a catalogue name is
    // never taken as bracketed already.
    options.Database = 1;
    c.Dialect.IsAzure = false;
    EXPECT_EQ(c.DatabaseLine("[x]"), QStringList{"use [[x]]]\r\ngo"});
    EXPECT_EQ(c.DatabaseLine("SalesDB"), QStringList());
}

TEST(GoldenFileTest, DiffNamesTheChangedLines)
{
    EXPECT_EQ(TGoldenFile::Diff("a\r\nb\r\nc", "a\r\nB\r\nc\r\nd"), QStringLiteral("  a\n- b\n+ B\n  c\n+ d\n"));
    TGoldenFile none(QStringLiteral("/nonexistent/golden.txt"));
    if (!TGoldenFile::Updating()) {
        EXPECT_FALSE(none.Matches("x", "text"));
    }
}

} // namespace

// A script run as one transaction: XACT_ABORT on and off around it, and a
// last batch ended first, so that the COMMIT is no part of the user's
// CREATE VIEW (which must stand alone in its batch).
TEST(InOneTransactionTest, FramesTheScriptAndEndsItsLastBatch)
{
    const QStringList head{"SET XACT_ABORT ON", "go", "BEGIN TRANSACTION", "go"};
    const QStringList tail{"COMMIT TRANSACTION", "go", "SET XACT_ABORT OFF", "go"};
    // A session that had XACT_ABORT on keeps it.
    EXPECT_EQ(InOneTransaction({"drop view v"}, true),
              head + QStringList({"drop view v", "go", "COMMIT TRANSACTION", "go"}));
    struct Case
    {
        QStringList script;
        QStringList body; // between head and tail
    };
    const Case cases[] = {
        {{"create view v as select 1"}, {"create view v as select 1", "go"}},
        {{"use [db]\r\ngo", "drop view v", "GO", "  "}, {"use [db]\r\ngo", "drop view v", "GO", "  "}},
        // " go" is no batch end: the run would send it with the statement.
        {{"x", " go"}, {"x", " go", "go"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InOneTransaction(c.script), head + c.body + tail) << c.script.join("|").toStdString();
}

// The give-back of extended properties names everything as a string
// literal: a quote is doubled, a bracket stays as it is, a parameter's
// property names its level; each is added only where it is missing. The
// object read becomes the target's name (a trigger's at level 2, under its
// table or view); a guarded target adds each only where its column,
// parameter, index or child (a view's trigger) is there, never guarding the
// object itself.
TEST(DropGiveBackTest, PropertiesBackQuoteHostileNamesAndGuardTheirTarget)
{
    const TKeptProperty object{QStringLiteral("MS_Description"),
                               QStringLiteral("O'Brien の処理"),
                               false,
                               QStringLiteral("PROCEDURE"),
                               QStringLiteral("x]y"),
                               QString(),
                               QString()};
    const TKeptProperty parameter{QStringLiteral("note'1"),
                                  QString(),
                                  true,
                                  QStringLiteral("PROCEDURE"),
                                  QStringLiteral("x]y"),
                                  QStringLiteral("PARAMETER"),
                                  QStringLiteral("@a'b")};
    TKeptProperty trigger{QStringLiteral("p"),    QStringLiteral("v"),   false,
                          QStringLiteral("VIEW"), QStringLiteral("v'1"), QStringLiteral("TRIGGER"),
                          QStringLiteral("tr")};
    trigger.ObjectAtLevel2 = true;
    const TKeptProperty viewTrigger{QStringLiteral("p"),    QStringLiteral("v"),   false,
                                    QStringLiteral("VIEW"), QStringLiteral("v'1"), QStringLiteral("TRIGGER"),
                                    QStringLiteral("tr")};
    const TKeptProperty index{QStringLiteral("p"),     QStringLiteral("v"), false,
                              QStringLiteral("TABLE"), QStringLiteral("T"), QStringLiteral("INDEX"),
                              QStringLiteral("IX]1")};
    EXPECT_EQ(PropertiesBack({QStringLiteral("sa'les"), QStringLiteral("x]y"), false}, {object, parameter}),
              (QStringList{"IF NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(N'MS_Description', N'SCHEMA', "
                           "N'sa''les', N'PROCEDURE', N'x]y', NULL, NULL))",
                           "    EXEC sp_addextendedproperty N'MS_Description', N'O''Brien の処理', N'SCHEMA', "
                           "N'sa''les', N'PROCEDURE', N'x]y', NULL, NULL",
                           "go",
                           "IF NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(N'note''1', N'SCHEMA', N'sa''les', "
                           "N'PROCEDURE', N'x]y', N'PARAMETER', N'@a''b'))",
                           "    EXEC sp_addextendedproperty N'note''1', NULL, N'SCHEMA', N'sa''les', N'PROCEDURE', "
                           "N'x]y', N'PARAMETER', N'@a''b'",
                           "go"}));
    struct Case
    {
        const char *name;
        TKeptProperty property;
        QString guard; // the IF line
    };
    const Case cases[] = {
        // The object itself is the one the text creates: unguarded.
        {"the object, renamed by its text", object,
         "IF NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(N'MS_Description', N'SCHEMA', N'sa''les', "
         "N'PROCEDURE', N'n]2', NULL, NULL))"},
        {"a parameter the text may have dropped", parameter,
         "IF EXISTS (SELECT * FROM sys.parameters WHERE object_id = OBJECT_ID(N'[sa''les].[n]]2]') AND name = "
         "N'@a''b') AND NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(N'note''1', N'SCHEMA', N'sa''les', "
         "N'PROCEDURE', N'n]2', N'PARAMETER', N'@a''b'))"},
        // A trigger read alone is the object itself, at level 2.
        {"a trigger, under its view", trigger,
         "IF NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(N'p', N'SCHEMA', N'sa''les', N'VIEW', N'v''1', "
         "N'TRIGGER', N'n]2'))"},
        {"a view's trigger", viewTrigger,
         "IF EXISTS (SELECT * FROM sys.objects WHERE parent_object_id = OBJECT_ID(N'[sa''les].[n]]2]') AND name = "
         "N'tr') AND NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(N'p', N'SCHEMA', N'sa''les', N'VIEW', "
         "N'n]2', N'TRIGGER', N'tr'))"},
        {"an index", index,
         "IF EXISTS (SELECT * FROM sys.indexes WHERE object_id = OBJECT_ID(N'[sa''les].[n]]2]') AND name = N'IX]1') "
         "AND NOT EXISTS (SELECT * FROM ::fn_listextendedproperty(N'p', N'SCHEMA', N'sa''les', N'TABLE', N'n]2', "
         "N'INDEX', N'IX]1'))"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = PropertiesBack({QStringLiteral("sa'les"), QStringLiteral("n]2"), true}, {c.property});
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines.at(0), c.guard);
    }
}

// A trigger's property read under dbo.Orders goes under the table or view
// the trigger is on now: one of the same name in another schema is another
// parent too, and takes the word its own type gives.
TEST(DropGiveBackTest, ATriggerOnASameNamedParentOfAnotherSchemaIsMoved)
{
    TKeptProperty trigger{QStringLiteral("MS_Description"),
                          QStringLiteral("記録"),
                          false,
                          QStringLiteral("TABLE"),
                          QStringLiteral("Orders"),
                          QStringLiteral("TRIGGER"),
                          QStringLiteral("trg")};
    trigger.ObjectAtLevel2 = true;
    trigger.Schema = QStringLiteral("dbo");
    TKeepTarget target{QStringLiteral("sales"), QStringLiteral("trg"), true};
    target.Parent = QStringLiteral("Orders");
    target.ParentType = QStringLiteral("VIEW");
    const QStringList lines = PropertiesBack(target, {trigger});
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines.at(1), QStringLiteral("    EXEC sp_addextendedproperty N'MS_Description', N'記録', N'SCHEMA', "
                                          "N'sales', N'VIEW', N'Orders', N'TRIGGER', N'trg'"));
    // On the parent it was read under it keeps the word it was read with.
    target.Schema = QStringLiteral("dbo");
    EXPECT_TRUE(PropertiesBack(target, {trigger}).at(1).contains(QStringLiteral("N'dbo', N'TABLE', N'Orders'")));
}

// The give-back of permissions writes each row as the catalogue holds it: a
// column's on that column, a code of any name, the grant option kept; a
// REVOKE row (nothing to give back) and a row without a name write nothing.
// A guarded target gets a column's only where the column is there.
TEST(DropGiveBackTest, PermissionsBackNameColumnsAndQuoteHostileNames)
{
    const QList<TObjectPermission> rows{
        {QStringLiteral("sales_role"), QStringLiteral("SELECT"), QStringLiteral("W"), QString()},
        {QStringLiteral("x]y'"), QStringLiteral("SELECT"), QStringLiteral("D"), QStringLiteral("金]額'")},
        {QStringLiteral("clerk"), QStringLiteral("UNMASK"), QStringLiteral("G"), QStringLiteral("Note")},
        {QStringLiteral("clerk"), QStringLiteral("UPDATE"), QStringLiteral("R"), QString()},
        {QStringLiteral("clerk"), QString(), QStringLiteral("G"), QString()},
    };
    EXPECT_EQ(PermissionsBack({QStringLiteral("sa]les"), QStringLiteral("O'rders"), false}, rows, true),
              (QStringList{"GRANT SELECT ON [sa]]les].[O'rders] TO [sales_role] WITH GRANT OPTION", "go",
                           "DENY SELECT ON [sa]]les].[O'rders] ([金]]額']) TO [x]]y']", "go",
                           "GRANT UNMASK ON [sa]]les].[O'rders] ([Note]) TO [clerk]", "go"}));
    EXPECT_EQ(PermissionsBack({QStringLiteral("sa]les"), QStringLiteral("O'rders"), true}, rows.mid(0, 2), true),
              (QStringList{"GRANT SELECT ON [sa]]les].[O'rders] TO [sales_role] WITH GRANT OPTION", "go",
                           "IF EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[sa]]les].[O''rders]') "
                           "AND name = N'金]額''')",
                           "    DENY SELECT ON [sa]]les].[O'rders] ([金]]額']) TO [x]]y']", "go"}));
}

// User statistics come back under the table's name where the table has none
// of theirs (and, guarded, where every column is); the identity goes on from
// its old last value: into an empty table as the next value itself, into one
// with rows only when the rows copied back stand behind it (the other way
// round for a negative increment), nothing when it handed out nothing.
TEST(DropGiveBackTest, StatisticsAndIdentityBack)
{
    const TKeptStatistic st{
        QStringLiteral("st]1"), {QStringLiteral("A"), QStringLiteral("B'")}, QStringLiteral("([A]>(0))"), true};
    EXPECT_EQ(
        StatisticsBack({QStringLiteral("dbo"), QStringLiteral("T"), false}, {st}),
        (QStringList{"IF NOT EXISTS (SELECT * FROM sys.stats WHERE object_id = OBJECT_ID(N'[dbo].[T]') AND name "
                     "= N'st]1')",
                     "    CREATE STATISTICS [st]]1] ON [dbo].[T] ([A], [B']) WHERE ([A]>(0)) WITH NORECOMPUTE", "go"}));
    const QStringList guarded = StatisticsBack({QStringLiteral("dbo"), QStringLiteral("T"), true}, {st});
    ASSERT_EQ(guarded.size(), 3);
    EXPECT_TRUE(guarded.at(0).endsWith(
        " AND EXISTS (SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[T]') AND name = N'A') AND EXISTS "
        "(SELECT * FROM sys.columns WHERE object_id = OBJECT_ID(N'[dbo].[T]') AND name = N'B''')"))
        << guarded.at(0).toStdString();

    const TKeepTarget orders{QStringLiteral("dbo"), QStringLiteral("Orders"), false};
    EXPECT_EQ(IdentityBack(orders, {true, QStringLiteral("1042"), QStringLiteral("1")}),
              (QStringList{"IF NOT EXISTS (SELECT 1 FROM [dbo].[Orders])",
                           "    DBCC CHECKIDENT (N'[dbo].[Orders]', RESEED, 1043) WITH NO_INFOMSGS",
                           "ELSE IF IDENT_CURRENT(N'[dbo].[Orders]') < 1042",
                           "    DBCC CHECKIDENT (N'[dbo].[Orders]', RESEED, 1042) WITH NO_INFOMSGS", "go"}));
    EXPECT_EQ(IdentityBack(orders, {true, QStringLiteral("-20"), QStringLiteral("-5")}).mid(1, 2),
              (QStringList{"    DBCC CHECKIDENT (N'[dbo].[Orders]', RESEED, -25) WITH NO_INFOMSGS",
                           "ELSE IF IDENT_CURRENT(N'[dbo].[Orders]') > -20"}));
    // At the end of bigint: no next value to restore for an empty table.
    EXPECT_EQ(IdentityBack(orders, {true, QStringLiteral("9223372036854775807"), QStringLiteral("1")}).first(),
              QStringLiteral("IF EXISTS (SELECT 1 FROM [dbo].[Orders]) AND IDENT_CURRENT(N'[dbo].[Orders]') < "
                             "9223372036854775807"));
    EXPECT_EQ(IdentityBack(orders, {}), QStringList());
}

// The object a text creates is read from its tokens: the first CREATE of
// the kind, not one in a comment, a string or a name; with its schema, or
// none; PROC and CREATE OR ALTER too; a trigger's table from its ON clause.
TEST(DropGiveBackTest, SourceCreatedObjectReadsTheTokens)
{
    struct Case
    {
        const char *name;
        QString text;
        QString kind;
        QString schema, object, parent;
    };
    const Case cases[] = {
        {"renamed", "CREATE PROCEDURE [dbo].[usp_MonthlyClose2]\r\n@a int AS SELECT 1", "PROCEDURE", "dbo",
         "usp_MonthlyClose2", ""},
        {"comment and string first",
         "-- CREATE PROCEDURE dbo.a\r\n/* CREATE PROC b */ PRINT 'CREATE PROCEDURE c'\r\ngo\r\ncreate proc s.[d]]e] as "
         "select 1",
         "PROCEDURE", "s", "d]e", ""},
        {"or alter, no schema", "CREATE OR ALTER VIEW \"v 1\" AS SELECT 1", "VIEW", "", "v 1", ""},
        {"another kind first", "CREATE TABLE #t (a int)\r\ngo\r\nCREATE FUNCTION db.sales.f() RETURNS int", "FUNCTION",
         "sales", "f", ""},
        {"trigger", "CREATE TRIGGER [dbo].[tr2] ON [dbo].[v] INSTEAD OF INSERT AS SELECT 1", "TRIGGER", "dbo", "tr2",
         "v"},
        {"none", "SELECT 'CREATE TABLE t'", "TABLE", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TCreatedObject o = SourceCreatedObject(c.text.split(QStringLiteral("\r\n")), c.kind);
        EXPECT_EQ(o.Schema, c.schema);
        EXPECT_EQ(o.Name, c.object);
        EXPECT_EQ(o.Parent, c.parent);
    }
    const TKeepTarget t = SourceKeepTarget({QStringLiteral("create view v2 as select 1")}, QStringLiteral("VIEW"),
                                           QStringLiteral("sales"), QStringLiteral("v"));
    EXPECT_EQ(t.Schema, QStringLiteral("sales"));
    EXPECT_EQ(t.Name, QStringLiteral("v2"));
    EXPECT_TRUE(t.Guarded);
}
