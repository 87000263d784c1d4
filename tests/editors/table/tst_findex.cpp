#include "editors/editortest.h"
#include "editors/golden.h"

#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "editors/rstorage.h"
#include "connection/fddlpreview.h"
#include "editors/table/fconst.h"
#include "core/zkactions.h"
#include "editors/table/findex.h"
#include "core/zksub_files.h"
#include "platform/encoding/textencoding.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QToolButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

const char *const kQueriesFile = ZK_SOURCE_DIR "/tests/editors/table/data/index_queries.txt";
const char *const kScriptsFile = ZK_SOURCE_DIR "/tests/editors/table/data/index_scripts.txt";

const QString kCRLF = QStringLiteral("\r\n");

TDDLContext Context(int dbVer, bool script, bool azure = false, const TScriptOption *options = nullptr)
{
    TDDLContext c;
    c.Dialect.DBVer = dbVer;
    c.Dialect.IsAzure = azure;
    c.ScriptMode = script;
    c.Options = options;
    c.LogonDatabase = QStringLiteral("SalesDB");
    c.CurrentSchema = QStringLiteral("dbo");
    return c;
}

TIndexDef Def(bool isNew = false)
{
    TIndexDef d;
    d.IsNew = isNew;
    d.Database = QStringLiteral("SalesDB");
    d.Schema = d.TableOwner = QStringLiteral("dbo");
    d.Name = QStringLiteral("IX1");
    d.Table = d.LoadedTable = QStringLiteral("T1");
    d.Columns = QStringList{QStringLiteral("A")};
    return d;
}

QStringList Items(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

} // namespace

// The editor's catalogue texts per server, and the index row narrowed to
// its table by the quoted three-part name.
TEST(IndexQueriesTest, MatchTheGoldenTexts)
{
    TGoldenFile golden(QString::fromUtf8(kQueriesFile));
    for (int dbVer : {8, 9, 11}) {
        const TIndexEditorQueries q = IndexEditorQueries(dbVer);
        const QString text = QStringList{QStringLiteral("-- qryIndex"),
                                         q.Index,
                                         QStringLiteral("-- qryIndex of a known table"),
                                         IndexRowSQL(dbVer, "SalesDB", "dbo", "T'1"),
                                         QStringLiteral("-- qryTabCol"),
                                         q.TabCol,
                                         QStringLiteral("-- qryIdxCol"),
                                         q.IdxCol,
                                         QStringLiteral("-- QryIdxAddCols"),
                                         q.AddCols}
                                 .join(kCRLF);
        EXPECT_TRUE(golden.Matches(QStringLiteral("DBVer %1").arg(dbVer), text)) << dbVer;
    }
    EXPECT_EQ(IndexRowSQL(9, "SalesDB", "dbo", QString()), IndexEditorQueries(9).Index);
}

// The compile's checks in order: each case breaks one field more than the
// one before passes, so the order shows too.
TEST(IndexDefTest, CompileChecksInOrder)
{
    struct Case
    {
        bool definitionPage;
        std::function<void(TIndexDef &)> breakIt;
        TIndexField field;
        const char *message;
    };
    const QList<Case> cases{
        {true, [](TIndexDef &d) { d.Database = " "; }, ifDatabase, "データベース名を入力して下さい。"},
        {true, [](TIndexDef &d) { d.Schema.clear(); }, ifSchema, "スキーマ名を入力して下さい。"},
        {true, [](TIndexDef &d) { d.Name = "\t"; }, ifName, "名前を入力して下さい。"},
        {true, [](TIndexDef &d) { d.Table.clear(); }, ifTable, "テーブル名を入力して下さい。"},
        {false, [](TIndexDef &d) { d.Table.clear(); }, ifNone, ""},
        {true, [](TIndexDef &d) { d.Columns.clear(); }, ifIdxCol, "インデックス列を指定して下さい。"},
        {false, [](TIndexDef &d) { d.Columns.clear(); }, ifNone, ""},
        {false, [](TIndexDef &d) { d.Included.clear(); }, ifAddColumn, "付加列インデックス列を指定して下さい。"},
        {false, [](TIndexDef &d) { d.FillFactor = " "; }, ifFillFactor, "数値を入力して下さい。"},
        {false, [](TIndexDef &d) { d.FillFactor = "101"; }, ifFillFactor, "100%以内の数値を入力して下さい。"},
        // The hidden edit still counts when the box is unticked.
        {false,
         [](TIndexDef &d) {
             d.FillFactorOn = false;
             d.FillFactor = "150";
         },
         ifFillFactor, "100%以内の数値を入力して下さい。"},
        {false,
         [](TIndexDef &d) {
             d.FillFactorOn = false;
             d.FillFactor.clear();
         },
         ifNone, ""},
    };
    for (const Case &c : cases) {
        TIndexDef d = Def();
        d.AddColumn = true;
        d.Included = {"B"};
        d.FillFactorOn = true;
        d.FillFactor = "100";
        EXPECT_EQ(CheckIndexDef(d, c.definitionPage, "テーブル").Field, ifNone);
        c.breakIt(d);
        const TIndexCheck check = CheckIndexDef(d, c.definitionPage, "テーブル");
        EXPECT_EQ(check.Field, c.field) << c.message;
        EXPECT_EQ(check.Message, QString::fromUtf8(c.message));
    }
}

// Only an unchanged existing index on the definition or storage page of a
// shown window is rebuilt rather than re-created.
TEST(IndexDefTest, NeedRecreate)
{
    const QList<QPair<const char *, std::function<void(TIndexRecreateInput &)>>> cases{
        {"unchanged", [](TIndexRecreateInput &) {}},
        {"new", [](TIndexRecreateInput &i) { i.IsNew = true; }},
        {"script", [](TIndexRecreateInput &i) { i.ScriptMode = true; }},
        {"source page", [](TIndexRecreateInput &i) { i.SourcePage = true; }},
        {"storage", [](TIndexRecreateInput &i) { i.StorageChanged = true; }},
        {"cluster", [](TIndexRecreateInput &i) { i.ClusterChanged = true; }},
        {"unique", [](TIndexRecreateInput &i) { i.UniqueChanged = true; }},
        {"owner", [](TIndexRecreateInput &i) { i.TableOwnerChanged = true; }},
        {"table", [](TIndexRecreateInput &i) { i.TableChanged = true; }},
        {"key order",
         [](TIndexRecreateInput &i) {
             i.Columns = {"B", "A"};
         }},
    };
    for (const auto &c : cases) {
        TIndexRecreateInput in;
        in.Columns = in.SavedColumns = {"A", "B"};
        c.second(in);
        EXPECT_EQ(IndexNeedRecreate(in), QLatin1String(c.first) != QLatin1String("unchanged")) << c.first;
    }
}

// The CREATE statement's pieces and its three tails.
TEST(IndexDefTest, CreateScriptPiecesAndTails)
{
    TScriptOption options;
    options.Owner = 0;
    options.Database = 3;
    options.Filegroup = false;
    TIndexDef d = Def();
    d.Unique = true;
    d.Clustered = true;
    d.Columns = {"A", "B C"};
    d.Descending = {"B C"};
    d.Included = {"D"};
    d.Filter = "([A]>(0))";
    d.FillFactorOn = true;
    d.FillFactor = "80";
    d.Storage = {"ON [FG2]"};
    EXPECT_EQ(IndexCreateScript(d, Context(10, true, false, &options)),
              (QStringList{"CREATE UNIQUE CLUSTERED INDEX [IX1]", "ON [dbo].[T1]", "([A], [B C] DESC)", "INCLUDE([D])",
                           "WHERE ([A]>(0))", "WITH FILLFACTOR = 80", "go"}));
    // The storage line: a shown window, or a script with Filegroup; never on Azure.
    options.Filegroup = true;
    EXPECT_TRUE(IndexCreateScript(d, Context(10, true, false, &options)).contains("ON [FG2]"));
    EXPECT_TRUE(IndexCreateScript(d, Context(10, false)).contains("ON [FG2]"));
    EXPECT_FALSE(IndexCreateScript(d, Context(12, false, true)).contains("ON [FG2]"));

    TIndexDef cs = Def();
    cs.ColumnStore = true;
    cs.Columns = {"A", "B"};
    EXPECT_EQ(IndexCreateScript(cs, Context(11, true, false, &options)).first(),
              "CREATE NONCLUSTERED COLUMNSTORE INDEX [IX1]");
    // A clustered columnstore index names no columns.
    cs.ColumnStore = false;
    cs.ClusteredColumnStore = true;
    cs.Storage = {"ON [PRIMARY]"};
    EXPECT_EQ(IndexCreateScript(cs, Context(12, true, false, &options)),
              (QStringList{"CREATE CLUSTERED COLUMNSTORE INDEX [IX1]", "ON [dbo].[T1]", "ON [PRIMARY]", "go"}));

    // The tails.
    struct Tail
    {
        int dbVer;
        bool enabled;
        bool recreate;
        QStringList tail;
    };
    const Tail tails[] = {
        {9, false, true, {"go", "ALTER INDEX [IX1]", " ON [dbo].[T1] DISABLE", "go"}},
        {9, false, false, {"go", "ALTER INDEX [IX1]", " ON [dbo].[T1] DISABLE", "go"}},
        {8, true, false, {"go"}},
        {9, true, true, {"go"}},
        {9, true, false, {"go", "ALTER INDEX [IX1] ON [dbo].[T1] REBUILD"}},
    };
    for (const Tail &t : tails) {
        TIndexDef e = Def();
        e.Enabled = t.enabled;
        e.NeedRecreate = t.recreate;
        const QStringList s = IndexCreateScript(e, Context(t.dbVer, false));
        EXPECT_EQ(s.mid(s.indexOf("go")), t.tail) << t.dbVer << t.enabled << t.recreate;
    }
}

// DROP: the guard by version, the Azure form, and the table the index was
// loaded from; the delete statement likewise. Hostile names stay one name.
TEST(IndexDefTest, DropAndDeleteStatements)
{
    TIndexDef d = Def();
    d.Table = "T2"; // changed in the window: the index is still on T1
    EXPECT_EQ(IndexDropScript(d, Context(8, false)),
              (QStringList{"use [SalesDB]\r\ngo",
                           "IF EXISTS (SELECT * FROM sysindexes WHERE name = N'IX1' and id = object_id(N'[dbo].[T1]'))",
                           "DROP INDEX [dbo].[T1].[IX1]", "go"}));
    EXPECT_EQ(IndexDropScript(d, Context(9, false)).at(1),
              "IF EXISTS (SELECT * FROM sys.indexes WHERE name = N'IX1' and object_id = object_id(N'[dbo].[T1]'))");
    EXPECT_EQ(IndexDropScript(d, Context(12, false, true)).at(2), "DROP INDEX [IX1] ON [dbo].[T1]");
    EXPECT_EQ(IndexDeleteStatement(d, false), "drop index [dbo].[T1].[IX1]");
    EXPECT_EQ(IndexDeleteStatement(d, true), "drop index [IX1] on [dbo].[T1]");

    TIndexDef h = Def();
    h.Schema = "s]x";
    h.Name = "i'1";
    h.Table = h.LoadedTable = "t.1";
    const QStringList drop = IndexDropScript(h, Context(9, false));
    EXPECT_EQ(drop.at(1), "IF EXISTS (SELECT * FROM sys.indexes WHERE name = N'i''1' and object_id = "
                          "object_id(N'[s]]x].[t.1]'))");
    EXPECT_EQ(drop.at(2), "DROP INDEX [s]]x].[t.1].[i'1]");
}

// --- The window on the sample catalogue ---------------------------------------------------------

class IndexEditorTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        RegisterIndexEditorWindows();
    }
    void TearDown() override
    {
        TfrmObjectEditor::SaveFileName = nullptr;
        EditorCatalogueTest::TearDown();
    }
    TfrmIndex *open(TfrmObject *form, const QString &name, const QString &table = {}, TOpenMode mode = omDefine)
    {
        TfrmIndex *w = TfrmIndex::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), name, mode, table);
        processEvents();
        return w;
    }
    QString writeScript(TfrmObject *form, const QString &name, const QString &table, const TScriptOption &options)
    {
        TMemoryScriptSink sink;
        TfrmIndex::GetScript(form, "SalesDB", "dbo", name, sink, table, options);
        return sink.Text;
    }
    QStringList create(TfrmIndex *w)
    {
        QStringList s;
        w->BuildCreateScript(s);
        return s;
    }
};

// CREATE and DROP of every sample index per server, written by the script
// constructor after a real load.
TEST_F(IndexEditorTest, ScriptsMatchTheGoldenTexts)
{
    TGoldenFile golden(QString::fromUtf8(kScriptsFile));
    // Columnstore indexes only where the server has them: nonclustered from
    // 11, clustered from 12.
    const QStringList indexes{"IX_T1_NAME", "IX_T1_DIS", "IX_T1_DESC", "CIX_H1"};
    const QList<QPair<const char *, QStringList>> profiles{{"V8", indexes},
                                                           {"V9", indexes},
                                                           {"V11", indexes + QStringList{"IX_T1_CS"}},
                                                           {"AZ", indexes + QStringList{"CCI_H2"}}};
    for (const auto &[profile, names] : profiles) {
        TfrmObject *form = logonAs(profile);
        ASSERT_TRUE(form);
        for (const QString &index : names) {
            TScriptOption options;
            options.Owner = 0;
            options.NullLine = true;
            for (int database : {0, 1}) {
                options.Database = database;
                options.Filegroup = database == 0;
                for (bool drop : {false, true}) {
                    options.Drop = drop;
                    const QString name = QStringLiteral("%1 %2 %3 Database=%4")
                                             .arg(QLatin1String(profile), index,
                                                  drop ? QStringLiteral("DROP") : QStringLiteral("CREATE"))
                                             .arg(database);
                    EXPECT_TRUE(golden.Matches(name, writeScript(form, index, QString(), options)))
                        << name.toStdString();
                }
            }
        }
        EXPECT_EQ(writeScript(form, "IX_gone", "T1", ScriptOption), QString());
        EXPECT_TRUE(messages.isEmpty());
        delete form;
    }
}

// The index row is found by name and schema alone (the first row), or on
// its table when the table is known.
TEST_F(IndexEditorTest, SameNameOnTwoTables)
{
    TfrmObject *form = logonAs("V11");
    TScriptOption options;
    options.Database = 3;
    options.Owner = 0;
    options.Filegroup = false;
    EXPECT_EQ(writeScript(form, "IX_DUP", QString(), options),
              "CREATE INDEX [IX_DUP]\r\nON [dbo].[T1]\r\n([Code])\r\ngo\r\n");
    EXPECT_EQ(writeScript(form, "IX_DUP", "M", options),
              "CREATE INDEX [IX_DUP]\r\nON [dbo].[M]\r\n([Label])\r\ngo\r\n");
    const QStringList sent = sentByTheWindow();
    EXPECT_TRUE(sent.filter("object_id(N'[SalesDB].[dbo].[M]')").size() == 1) << sent.join("\n").toStdString();
    delete form;
}

// A loaded index fills the window; the option rules hold for the loaded
// values without marking the window.
TEST_F(IndexEditorTest, LoadFillsTheWindow)
{
    TfrmObject *form = logonAs("V11");
    TfrmIndex *w = open(form, "IX_T1_NAME", "T1");
    EXPECT_EQ(w->windowTitle(), "INDEX - SalesDB." + form->GetConnectInfo("dbo", "T1.IX_T1_NAME", true));
    EXPECT_EQ(w->cmbTableOwner->Text(), "dbo");
    EXPECT_EQ(w->cmbTableName->Text(), "T1");
    EXPECT_EQ(Items(w->lstTabCol), (QStringList{"ID", "Code", "Name", "Price"}));
    EXPECT_EQ(Items(w->lstIdxCol), QStringList{"Name"});
    EXPECT_EQ(Items(w->lstAddColumn), QStringList{"Price"});
    EXPECT_TRUE(w->chkAddColumn->isChecked());
    EXPECT_FALSE(w->pnlAddColumn->isHidden());
    EXPECT_TRUE(w->chkFillFactor->isChecked());
    EXPECT_EQ(w->txtFillFactorPercent->text(), "80");
    EXPECT_FALSE(w->txtFillFactorPercent->isHidden());
    // Included columns and a fill factor rule out columnstore.
    EXPECT_FALSE(w->chkColumnStore->isEnabled());
    EXPECT_TRUE(w->chkEnable->isEnabled());
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_TRUE(w->pagObject->isTabVisible(1));
    EXPECT_EQ(w->fraStorage->cmbFileGroup->Text(), "FG2");
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(w->ChildMenu()->title(), "INDEX(&O)");
    delete w;

    // A clustered index: no included columns; a columnstore one: none of
    // the other kinds.
    w = open(form, "CIX_H1", "H1");
    EXPECT_TRUE(w->chkCluster->isChecked());
    EXPECT_TRUE(w->chkUnique->isChecked());
    EXPECT_FALSE(w->chkAddColumn->isEnabled());
    EXPECT_FALSE(w->chkColumnStore->isEnabled());
    EXPECT_FALSE(w->Modified());
    delete w;
    w = open(form, "IX_T1_CS", "T1");
    EXPECT_TRUE(w->chkColumnStore->isChecked());
    for (TzkCheckBox *box : {w->chkCluster, w->chkUnique, w->chkAddColumn, w->chkFillFactor})
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
    EXPECT_EQ(Items(w->lstIdxCol), (QStringList{"Code", "Name"}));
    EXPECT_FALSE(w->Modified());
    delete w;
}

// Each option box ticked and cleared, with the columnstore rule.
TEST_F(IndexEditorTest, OptionRules)
{
    struct Case
    {
        const char *profile;
        TzkCheckBox *TfrmIndex::*box;
        bool tick;
        std::function<void(TfrmIndex *)> expect;
    };
    auto enabled = [](std::initializer_list<TzkCheckBox *> boxes, bool on) {
        for (TzkCheckBox *b : boxes)
            EXPECT_EQ(b->isEnabled(), on) << b->objectName().toStdString();
    };
    const QList<Case> cases{
        {"V11", &TfrmIndex::chkCluster, true,
         [&](TfrmIndex *w) {
             enabled({w->chkAddColumn, w->chkColumnStore}, false);
             EXPECT_FALSE(w->chkAddColumn->isChecked());
         }},
        {"V11", &TfrmIndex::chkCluster, false,
         [&](TfrmIndex *w) {
             enabled({w->chkAddColumn, w->chkColumnStore}, true);
         }},
        {"V11", &TfrmIndex::chkColumnStore, true,
         [&](TfrmIndex *w) {
             enabled({w->chkCluster, w->chkUnique, w->chkAddColumn, w->chkFillFactor}, false);
             EXPECT_TRUE(w->chkColumnStore->isEnabled());
         }},
        {"V11", &TfrmIndex::chkColumnStore, false,
         [&](TfrmIndex *w) {
             enabled({w->chkCluster, w->chkUnique, w->chkAddColumn, w->chkFillFactor}, true);
         }},
        {"V11", &TfrmIndex::chkUnique, true, [&](TfrmIndex *w) { enabled({w->chkColumnStore}, false); }},
        {"V11", &TfrmIndex::chkUnique, false, [&](TfrmIndex *w) { enabled({w->chkColumnStore}, true); }},
        {"V11", &TfrmIndex::chkAddColumn, true,
         [&](TfrmIndex *w) {
             enabled({w->chkColumnStore}, false);
             EXPECT_FALSE(w->pnlAddColumn->isHidden());
         }},
        {"V11", &TfrmIndex::chkAddColumn, false,
         [&](TfrmIndex *w) {
             enabled({w->chkColumnStore}, true);
             EXPECT_TRUE(w->pnlAddColumn->isHidden());
             EXPECT_EQ(w->lstAddColumn->count(), 0);
         }},
        {"V11", &TfrmIndex::chkFillFactor, true,
         [&](TfrmIndex *w) {
             enabled({w->chkColumnStore}, false);
             EXPECT_TRUE(w->txtFillFactorPercent->isEnabled());
             EXPECT_FALSE(w->txtFillFactorPercent->isHidden());
         }},
        {"V11", &TfrmIndex::chkFillFactor, false,
         [&](TfrmIndex *w) {
             enabled({w->chkColumnStore}, true);
             EXPECT_TRUE(w->txtFillFactorPercent->isHidden());
         }},
        // Below 11 and on Azure columnstore stays off whatever is cleared.
        {"V9", &TfrmIndex::chkUnique, false, [&](TfrmIndex *w) { enabled({w->chkColumnStore}, false); }},
        {"AZ", &TfrmIndex::chkFillFactor, false, [&](TfrmIndex *w) { enabled({w->chkColumnStore}, false); }},
        // Below 9: no included columns, "有効" fixed.
        {"V8", &TfrmIndex::chkCluster, false,
         [&](TfrmIndex *w) {
             enabled({w->chkAddColumn, w->chkColumnStore, w->chkEnable}, false);
         }},
    };
    for (const Case &c : cases) {
        TfrmObject *form = logonAs(c.profile);
        TfrmIndex *w = open(form, "IX_T1_DESC", "T1");
        TzkCheckBox *box = w->*c.box;
        SCOPED_TRACE(std::string(c.profile) + " " + box->objectName().toStdString()
                     + (c.tick ? " ticked" : " cleared"));
        if (!c.tick)
            box->click(); // ticked first, then cleared by the user
        if (box->isEnabled())
            box->click();
        EXPECT_EQ(box->isChecked(), c.tick && box->isEnabled());
        EXPECT_TRUE(w->Modified() || !box->isEnabled());
        c.expect(w);
        delete w;
        delete form;
    }
}

// The REBUILD tail follows NeedRecreate: print and save of an unchanged
// index end with it, the source page shows "go" only.
TEST_F(IndexEditorTest, RebuildTailOnPrintAndSaveNotOnTheSourcePage)
{
    TfrmObject *form = logonAs("V11");
    zkOption.ShowStorageSource = false;
    TfrmIndex *w = open(form, "IX_T1_NAME", "T1");
    const QStringList printed = create(w);
    EXPECT_EQ(printed.mid(printed.size() - 2), (QStringList{"go", "ALTER INDEX [IX_T1_NAME] ON [dbo].[T1] REBUILD"}));
    QTemporaryDir dir;
    QString proposed;
    TfrmObjectEditor::SaveFileName = [&](QWidget *, const QString &, const QString &name) {
        proposed = name;
        return dir.filePath("saved");
    };
    w->actSaveExecute();
    EXPECT_EQ(proposed, "dbo.T1.IX_T1_NAME.sql");
    QFile file(dir.filePath("saved.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString saved = GetFileEncoding()->GetString(file.readAll());
    EXPECT_TRUE(saved.endsWith("go\r\nALTER INDEX [IX_T1_NAME] ON [dbo].[T1] REBUILD\r\n")) << saved.toStdString();

    w->pagObject->setCurrentWidget(w->tabSource);
    processEvents();
    const QString source = w->fraMemo->txtSQL->Lines()->GetTextStr();
    EXPECT_TRUE(source.startsWith("use [SalesDB]\r\ngo\r\nCREATE INDEX [IX_T1_NAME]")) << source.toStdString();
    EXPECT_TRUE(source.trimmed().endsWith("WITH FILLFACTOR = 80\r\ngo")) << source.toStdString();
    EXPECT_FALSE(w->Modified());
    delete w;
}

// Clearing "有効" compiles to DROP, CREATE and the DISABLE tail; the
// compile's field checks stop before the preview.
TEST_F(IndexEditorTest, CompileDisableAndChecks)
{
    TfrmObject *form = logonAs("V11");
    zkOption.ShowStorageSource = false;
    TfrmIndex *w = open(form, "IX_T1_DESC", "T1");
    w->chkEnable->click();
    ASSERT_TRUE(w->Modified());
    w->Compile();
    EXPECT_EQ(calls.mid(0, 4), (QStringList{"preview", "before", "execute", "after"}));
    // The drop and the re-create are one transaction.
    EXPECT_EQ(
        previewed,
        InOneTransaction({"use [SalesDB]", "go",
                          "IF EXISTS (SELECT * FROM sys.indexes WHERE name = N'IX_T1_DESC' and object_id = "
                          "object_id(N'[dbo].[T1]'))",
                          "DROP INDEX [dbo].[T1].[IX_T1_DESC]", "go", // one use line for both
                          "CREATE INDEX [IX_T1_DESC]", "ON [dbo].[T1]", "([Price] DESC, [Code])", "WHERE ([Price]>(0))",
                          "go", "ALTER INDEX [IX_T1_DESC]", " ON [dbo].[T1] DISABLE", "go"}));
    EXPECT_FALSE(w->Modified());

    // A percent of 150 left in the hidden edit still refuses the compile.
    calls.clear();
    messages.clear();
    w->chkFillFactor->click();
    w->txtFillFactorPercent->setText("150");
    w->chkFillFactor->click();
    ASSERT_TRUE(w->txtFillFactorPercent->isHidden());
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{"100%以内の数値を入力して下さい。"});
    w->txtFillFactorPercent->setText("");
    // No key column on the definition page.
    w->lstIdxCol->selectAll();
    w->btnDelClick();
    messages.clear();
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, QStringList{"インデックス列を指定して下さい。"});
    EXPECT_EQ(QApplication::focusWidget() == w->lstIdxCol || !w->isActiveWindow(), true);
    EXPECT_TRUE(calls.indexOf("preview") < 0);
    delete w;
}

// Opening: the same arguments bring the first window forward; without the
// table name the caption carries the table read from the catalogue, and a
// window of the other arguments opens beside it.
TEST_F(IndexEditorTest, OpenTwiceAndCaptionWithoutTable)
{
    TfrmObject *form = logonAs("V11");
    TfrmIndex *first = open(form, "IX_T1_NAME", "T1");
    EXPECT_THROW(open(form, "IX_T1_NAME", "T1"), EAbort);
    EXPECT_EQ(main->findChildren<TfrmIndex *>().size(), 1);
    TfrmIndex *second = open(form, "IX_T1_NAME");
    EXPECT_EQ(second->windowTitle(), first->windowTitle());
    EXPECT_EQ(second->GetTaskCaption(), "IX_T1_NAME");
    EXPECT_EQ(second->FTableName, "T1");
    EXPECT_EQ(main->findChildren<TfrmIndex *>().size(), 2);
    EXPECT_THROW(open(form, "IX_gone", "T1"), EAbort);
    EXPECT_EQ(messages, QStringList{"オブジェクトが見つからないか、参照できませんでした。"});
    delete first;
    delete second;
}

// Leaving the owner box rereads the columns only without a table name.
TEST_F(IndexEditorTest, OwnerExitRule)
{
    TfrmObject *form = logonAs("V11");
    TfrmIndex *w = open(form, "IX_T1_NAME", "T1");
    w->cmbTableOwner->SetText("sales");
    w->cmbTableOwnerExit();
    EXPECT_EQ(w->lstTabCol->count(), 4);
    EXPECT_EQ(w->lstIdxCol->count(), 1);
    EXPECT_TRUE(w->Modified());
    w->cmbTableName->SetText("");
    w->cmbTableOwnerExit();
    EXPECT_EQ(w->lstTabCol->count(), 0);
    EXPECT_EQ(w->lstIdxCol->count(), 0);
    delete w;
}

// A new index opened for a table opens unchanged: the focus passing through
// the table boxes after the load marks nothing, and 作成 stays off; a text
// that differs still marks the change.
TEST_F(IndexEditorTest, NewIndexOpensUnchanged)
{
    TfrmObject *form = logonAs("V11");
    TfrmIndex *w = TfrmIndex::Open(form, "SalesDB", "dbo", QString(), omDefine, "T1");
    processEvents();
    ASSERT_EQ(w->cmbTableName->Text(), "T1");
    w->cmbTableOwnerExit();
    w->cmbTableNameExit();
    EXPECT_FALSE(w->Modified());
    w->actlst->UpdateActions();
    EXPECT_FALSE(w->actCompile->isEnabled());
    w->cmbTableOwner->SetText("sales");
    w->cmbTableOwnerExit();
    EXPECT_TRUE(w->Modified());
    w->SetModified(false);
    delete w;
}

// A new index on a table: its columns are listed, the compile writes the
// CREATE alone and the window turns into the existing index, in the
// table's schema.
TEST_F(IndexEditorTest, NewIndexCompiles)
{
    TfrmObject *form = logonAs("V11");
    zkOption.ShowStorageSource = false;
    TfrmIndex *w = TfrmIndex::Open(form, "SalesDB", "sales", QString(), omSource, "T1");
    processEvents();
    EXPECT_EQ(w->windowTitle(), "INDEX - 新規");
    EXPECT_FALSE(w->pagObject->isTabVisible(1));
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabDefine);
    // Read with the index's schema as owner: sales has no T1.
    EXPECT_EQ(w->cmbTableOwner->Text(), "sales");
    EXPECT_EQ(w->lstTabCol->count(), 0);
    EXPECT_FALSE(w->Modified());
    // The owner alone rereads only without a table; then the table's exit.
    w->cmbTableOwner->SetText("dbo");
    w->cmbTableOwnerExit();
    EXPECT_EQ(w->lstTabCol->count(), 0);
    w->cmbTableName->SetText("");
    w->cmbTableOwnerExit();
    w->cmbTableName->SetText("T1");
    w->cmbTableNameExit();
    ASSERT_EQ(Items(w->lstTabCol), (QStringList{"ID", "Code", "Name", "Price"}));
    w->txtName->setText("IX_T1_NAME");
    w->lstTabCol->item(2)->setSelected(true);
    w->btnInsClick();
    w->btnIns2Click(); // already a key column
    EXPECT_EQ(w->lstAddColumn->count(), 0);
    w->lstTabCol->item(2)->setSelected(false);
    w->lstTabCol->item(3)->setSelected(true);
    w->chkAddColumn->click();
    w->btnIns2Click();
    w->Compile();
    EXPECT_EQ(calls.mid(0, 3), (QStringList{"preview", "execute", "after"}));
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "CREATE INDEX [IX_T1_NAME]", "ON [dbo].[T1]", "([Name])",
                                      "INCLUDE([Price])", "go"}));
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->cmbSchema->Text(), "dbo");
    // Reloaded from the catalogue.
    EXPECT_EQ(w->txtFillFactorPercent->text(), "80");
    EXPECT_TRUE(w->pagObject->isTabVisible(1));
    EXPECT_EQ(w->windowTitle(), "INDEX - SalesDB." + form->GetConnectInfo("dbo", "T1.IX_T1_NAME", true));
    delete w;
}

// Delete runs one statement with the index's use text: schema.table.name,
// on Azure the index before ON.
TEST_F(IndexEditorTest, DeleteRunsOneStatement)
{
    for (const char *profile : {"V11", "AZ"}) {
        TfrmObject *form = logonAs(profile);
        TfrmIndex *w = open(form, "IX_T1_DIS", "T1");
        EXPECT_FALSE(w->chkEnable->isChecked());
        EXPECT_TRUE(w->chkUnique->isChecked());
        answers = {IDYES};
        messages.clear();
        script->ClearLog();
        QPointer<TfrmIndex> guard(w);
        w->Delete();
        processEvents();
        EXPECT_EQ(messages, (QStringList{"オブジェクトを削除しますか？", "オブジェクトが削除されました。"}));
        const QString expected = QLatin1String(profile) == QLatin1String("AZ")
                                     ? "use [SalesDB]\r\ndrop index [IX_T1_DIS] on [dbo].[T1]"
                                     : "use [SalesDB]\r\ndrop index [dbo].[T1].[IX_T1_DIS]";
        EXPECT_TRUE(sentByTheWindow().contains(expected)) << sentByTheWindow().join("\n").toStdString();
        delete guard.data();
        delete form;
    }
}

// Before 9: the index opens with the storage frame's user_id form, and a
// script without file groups still writes the index.
TEST_F(IndexEditorTest, V8OpensAndWritesWithoutFilegroup)
{
    TfrmObject *form = logonAs("V8");
    TfrmIndex *w = open(form, "IX_T1_NAME", "T1");
    EXPECT_EQ(w->fraStorage->cmbFileGroup->Text(), "FG2");
    EXPECT_TRUE(sentByTheWindow().filter("b.uid = user_id(@P1)").size() == 1)
        << sentByTheWindow().join("\n").toStdString();
    EXPECT_FALSE(w->chkAddColumn->isEnabled());
    delete w;
    TScriptOption options;
    options.Filegroup = false;
    options.Database = 3;
    options.Owner = 0;
    EXPECT_EQ(writeScript(form, "IX_T1_NAME", "T1", options),
              "CREATE INDEX [IX_T1_NAME]\r\nON [dbo].[T1]\r\n([Name])\r\nWITH FILLFACTOR = 80\r\ngo\r\n");
}

// The demo's indexes open with what the demo catalogue answers, from the
// object list's kind code.
namespace {

// Where the arrow on a button points: -1 left, 1 right, 0 no picture. An
// arrow's point lies in the middle rows of its picture: left of its tails
// for "<" and "<<", right of them for ">" and ">>".
int ArrowDirection(const QToolButton *button)
{
    const QImage image = button->icon().pixmap(QSize(24, 24)).toImage();
    double middle = 0;
    double ends = 0;
    int middleCount = 0;
    int endCount = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) < 128)
                continue;
            const bool inMiddle = y >= image.height() / 3 && y < image.height() * 2 / 3;
            (inMiddle ? middle : ends) += x;
            ++(inMiddle ? middleCount : endCount);
        }
    if (middleCount == 0 || endCount == 0)
        return 0;
    return middle / middleCount < ends / endCount ? -1 : 1;
}

} // namespace

// The lists of key (and included) columns stand left of the table's
// columns in the index and constraint editors: the buttons that add point
// left, those that remove point right.
TEST_F(IndexEditorTest, ArrowsPointWhereTheColumnsGo)
{
    TfrmObject *form = logonAs("V11");
    TfrmIndex *index = open(form, "IX_T1_NAME", "T1");
    TfrmConst *constraint = TfrmConst::Open(form, "SalesDB", "dbo", "UQ_T1_Code", QString());
    processEvents();
    ASSERT_LT(index->lstIdxCol->mapToGlobal(QPoint()).x(), index->lstTabCol->mapToGlobal(QPoint()).x());
    ASSERT_LT(constraint->lstIdxCol->mapToGlobal(QPoint()).x(), constraint->lstTabCol->mapToGlobal(QPoint()).x());
    const struct
    {
        QToolButton *button;
        int direction;
    } cases[] = {
        {index->btnIns, -1},      {index->btnIns2, -1},        {index->btnDel, 1},      {index->btnDel2, 1},
        {constraint->btnIns, -1}, {constraint->btnInsAll, -1}, {constraint->btnDel, 1}, {constraint->btnDelAll, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ArrowDirection(c.button), c.direction) << c.button->objectName().toStdString();
    delete constraint;
    delete index;
}

// A compile drops and creates the index in its database: the preview, which
// puts the database's use line in front, shows it once.
TEST_F(IndexEditorTest, PreviewHasOneUseLine)
{
    TfrmObject *form = logonAs("V11");
    TfrmIndex *w = open(form, "IX_T1_NAME", "T1");
    w->chkUnique->click();
    w->Compile();
    const QStringList shown = DDLPreviewScript(previewed, "SalesDB");
    EXPECT_EQ(shown.filter(QRegularExpression("^use ", QRegularExpression::CaseInsensitiveOption)).size(), 1)
        << shown.join("\n").toStdString();
    delete w;
}

class DemoIndexTest : public ConnectionWindowTest
{
};

TEST_F(DemoIndexTest, EveryDemoIndexOpens)
{
    TfrmObject *form = logon();
    ASSERT_TRUE(form);
    RegisterIndexEditorWindows();
    struct Case
    {
        const char *database;
        const char *name;
        const char *table;
        int keys;
    };
    const Case cases[] = {{"SalesDB", "IX_Orders_OrderDate", "Orders", 1},
                          {"SalesDB", "IX_Orders_CustomerID", "Orders", 1},
                          {"SalesDB", "PK_Orders", "Orders", 1},
                          {"InventoryDB", "IX_Stock_ProductCode", "Stock", 1},
                          {"人事DB", "IX_社員_部署コード", "社員", 1}};
    const QString dir = qEnvironmentVariable("ZK_SHOT_DIR");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Through the opening table, with the table unknown as from a list.
        QWidget *opened = form->OpenObject(46, QString::fromUtf8(c.database), "dbo", QString::fromUtf8(c.name),
                                           omDefine, false, 0, QString());
        auto *w = qobject_cast<TfrmIndex *>(opened);
        ASSERT_TRUE(w);
        processEvents();
        EXPECT_EQ(w->cmbTableName->Text(), QString::fromUtf8(c.table));
        EXPECT_EQ(w->lstIdxCol->count(), c.keys);
        EXPECT_FALSE(w->Modified());
        if (!dir.isEmpty() && QLatin1String(c.name) == QLatin1String("IX_Orders_OrderDate")) {
            w->parentWidget()->resize(760, 520);
            processEvents();
            w->grab().save(dir + "/index_define.png");
            w->pagObject->setCurrentWidget(w->tabSource);
            processEvents();
            w->grab().save(dir + "/index_source.png");
            w->pagObject->setCurrentWidget(w->tabStorage);
            processEvents();
            w->grab().save(dir + "/index_storage.png");
        }
        delete w;
    }
}
