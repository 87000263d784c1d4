#include "editors/editortest.h"
#include "editors/golden.h"

#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "connection/fddlpreview.h"
#include "editors/rstorage.h"
#include "editors/table/fconst.h"
#include "editors/table/ftable.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace {

const char *const kQueriesFile = ZK_SOURCE_DIR "/tests/editors/table/data/const_queries.txt";
const char *const kScriptsFile = ZK_SOURCE_DIR "/tests/editors/table/data/const_scripts.txt";

const QString kCRLF = QStringLiteral("\r\n");

// A context for the pure builders: a shown window, or a script with the
// options given.
TDDLContext Context(bool script, bool azure = false, const TScriptOption *options = nullptr)
{
    TDDLContext c;
    c.Dialect.DBVer = azure ? 12 : 10;
    c.Dialect.IsAzure = azure;
    c.ScriptMode = script;
    c.Options = options;
    c.LogonDatabase = QStringLiteral("SalesDB");
    c.CurrentSchema = QStringLiteral("dbo");
    return c;
}

TConstDef Def(TConstType type, bool isNew = false)
{
    TConstDef d;
    d.Type = type;
    d.IsNew = isNew;
    d.Database = d.DefDatabase = QStringLiteral("SalesDB");
    d.Schema = QStringLiteral("dbo");
    d.Name = QStringLiteral("C1");
    d.Table = QStringLiteral("T1");
    return d;
}

} // namespace

// The editor's catalogue texts per server; the sysconstraints form up to
// version 9 (schema_name there, user_name before).
TEST(ConstQueriesTest, MatchTheGoldenTexts)
{
    TGoldenFile golden(QString::fromUtf8(kQueriesFile));
    for (const TEditorProfile &p : kEditorProfiles) {
        if (QLatin1String(p.name) == QLatin1String("V11") || QLatin1String(p.name) == QLatin1String("V13")
            || QLatin1String(p.name) == QLatin1String("AZ13"))
            continue;
        const TConstEditorQueries q = ConstEditorQueries(p.dbVer, p.azure);
        const QString text = QStringList{QStringLiteral("-- qryConst"),
                                         q.Const,
                                         QStringLiteral("-- qryTabCol"),
                                         q.TabCol,
                                         QStringLiteral("-- qryIdxCol"),
                                         q.IdxCol,
                                         QStringLiteral("-- referencing columns"),
                                         q.RefColumns,
                                         QStringLiteral("-- referenced indexes"),
                                         q.RefIndexes}
                                 .join(kCRLF);
        EXPECT_TRUE(golden.Matches(QLatin1String(p.name), text)) << p.name;
    }
    EXPECT_TRUE(ConstEditorQueries(9, false).Const.contains(QStringLiteral("quotename(schema_name(b.uid))")));
    EXPECT_TRUE(ConstEditorQueries(8, false).Const.contains(QStringLiteral("quotename(user_name(b.uid))")));
    EXPECT_TRUE(ConstEditorQueries(10, false).Const.contains(QStringLiteral("from sys.all_objects a")));
}

TEST(ConstDefTest, DeleteActionAndTypeCodes)
{
    const QList<QPair<QString, int>> rules{{"CASCADE", 0},   {"SET NULL", 1}, {"SET DEFAULT", 3},
                                           {"NO ACTION", 2}, {"", 2},         {"RESTRICT", 2}};
    for (const auto &r : rules)
        EXPECT_EQ(DeleteActionIndex(r.first), r.second) << r.first.toStdString();
    EXPECT_EQ(ConstTypeOfCode("PK"), ctPrimary);
    EXPECT_EQ(ConstTypeOfCode("UQ"), ctUnique);
    EXPECT_EQ(ConstTypeOfCode("F "), ctForeign);
    EXPECT_EQ(ConstTypeOfCode("C "), ctCheck);
    EXPECT_EQ(ConstTypeOfCode("D "), ctDefault);
    EXPECT_EQ(ConstTypeOfCode("TR"), -1);
}

// The compile's checks in order: each case breaks one field more than the
// one before passes, so the order shows too.
TEST(ConstDefTest, CompileChecksInOrder)
{
    struct Case
    {
        TConstType type;
        std::function<void(TConstDef &)> breakIt;
        TConstField field;
        const char *message;
    };
    const QList<Case> cases{
        {ctPrimary, [](TConstDef &d) { d.Database = " "; }, cfDatabase, "データベース名を入力して下さい。"},
        {ctPrimary, [](TConstDef &d) { d.Schema.clear(); }, cfSchema, "スキーマ名を入力して下さい。"},
        {ctPrimary, [](TConstDef &d) { d.Name = "  "; }, cfName, "名前を入力して下さい。"},
        {ctPrimary, [](TConstDef &d) { d.DefDatabase.clear(); }, cfDefDatabase, "データベース名を入力して下さい。"},
        {ctPrimary, [](TConstDef &d) { d.Table.clear(); }, cfTable, "テーブルを入力して下さい。"},
        {ctUnique, [](TConstDef &d) { d.Columns.clear(); }, cfIdxCol, "列を指定して下さい。"},
        {ctForeign, [](TConstDef &d) { d.RefSchema.clear(); }, cfRefSchema, "スキーマを入力して下さい。"},
        {ctForeign, [](TConstDef &d) { d.RefTable.clear(); }, cfRefTable, "親テーブルを入力して下さい。"},
        {ctForeign, [](TConstDef &d) { d.RefIndex.clear(); }, cfRefIndex, "インデックスを入力して下さい。"},
        {ctForeign, [](TConstDef &d) { d.RefColumns[1].Column.clear(); }, cfRefGrid,
         "テーブル項目名を入力して下さい。"},
        {ctCheck, [](TConstDef &d) { d.Expression = "\r\n "; }, cfCheck, "式を入力して下さい。"},
        {ctDefault, [](TConstDef &d) { d.DefaultColumn.clear(); }, cfDefColumn, "列を入力して下さい。"},
        {ctDefault, [](TConstDef &d) { d.Expression.clear(); }, cfDefault, "式を入力して下さい。"},
    };
    for (const Case &c : cases) {
        TConstDef d = Def(c.type);
        d.Columns = {"ID"};
        d.RefSchema = "dbo";
        d.RefTable = "M";
        d.RefIndex = "PK_M";
        d.RefColumns = {{"A", "X"}, {"B", "Y"}};
        d.Expression = "(1)";
        d.DefaultColumn = "Name";
        EXPECT_EQ(CheckConstDef(d).Field, cfNone);
        c.breakIt(d);
        const TConstCheck check = CheckConstDef(d);
        EXPECT_EQ(check.Field, c.field) << c.message;
        EXPECT_EQ(check.Message, QString::fromUtf8(c.message));
        if (c.field == cfRefGrid) {
            EXPECT_EQ(check.Row, 2);
        }
    }
}

// The pieces that depend on the definition, not on the catalogue.
TEST(ConstDefTest, CreateScriptPieces)
{
    TScriptOption options;
    options.Database = 3;
    options.Owner = 0;
    // A foreign key on one line, with each delete action.
    const char *actions[] = {" ON DELETE CASCADE", " ON DELETE SET NULL", " ON DELETE NO ACTION",
                             " ON DELETE SET DEFAULT"};
    for (int i = 0; i < 4; ++i) {
        TConstDef d = Def(ctForeign, true);
        d.RefSchema = "sales";
        d.RefTable = "M";
        d.RefColumns = {{"A", "X"}, {"B", "Y Z"}};
        d.DeleteAction = i;
        EXPECT_EQ(
            ConstCreateScript(d, Context(true, false, &options)),
            (QStringList{"ALTER TABLE [dbo].[T1] ADD CONSTRAINT [C1]",
                         QStringLiteral("FOREIGN KEY ([X], [Y Z]) REFERENCES [sales].[M] ([A], [B])") + actions[i],
                         "go"}));
    }
    // CHECK / NOCHECK after an existing FOREIGN KEY or CHECK only, the name
    // bracketed.
    for (TConstType type : {ctForeign, ctCheck, ctPrimary, ctDefault}) {
        for (bool isNew : {true, false}) {
            TConstDef d = Def(type, isNew);
            d.Name = "C 1";
            d.Expression = "(1)";
            d.Enabled = false;
            const QStringList s = ConstCreateScript(d, Context(false));
            const bool expected = !isNew && (type == ctForeign || type == ctCheck);
            EXPECT_EQ(s.contains("ALTER TABLE [dbo].[T1] NOCHECK CONSTRAINT [C 1]"), expected) << type << isNew;
            EXPECT_EQ(s.last(), "go");
        }
    }
    // Expressions keep their lines; a comment on the last line moves the
    // closing text onto a line of its own.
    TConstDef c = Def(ctCheck, true);
    c.Expression = "[a] > 0 -- positive";
    EXPECT_EQ(ConstCreateScript(c, Context(false)).mid(2), (QStringList{"CHECK ([a] > 0 -- positive", ")", "go"}));
    c.Expression = "[a] > 0\r\nand [b] > 0\r\n";
    EXPECT_EQ(ConstCreateScript(c, Context(false)).mid(2), (QStringList{"CHECK ([a] > 0", "and [b] > 0)", "go"}));
    TConstDef d = Def(ctDefault, true);
    d.DefaultColumn = "Name";
    d.Expression = "(N'x') -- none";
    EXPECT_EQ(ConstCreateScript(d, Context(false)).mid(2),
              (QStringList{" DEFAULT (N'x') -- none", "FOR [Name]", "go"}));
    // A new key names no index kind; a loaded one keeps its kind.
    TConstDef k = Def(ctPrimary, true);
    k.Columns = {"ID", "Sub No"};
    EXPECT_EQ(ConstCreateScript(k, Context(false)).at(2), "PRIMARY KEY ([ID], [Sub No])");
    k.IsNew = false;
    k.Clustered = 0;
    EXPECT_EQ(ConstCreateScript(k, Context(false)).at(2), "PRIMARY KEY NONCLUSTERED ([ID], [Sub No])");
    // ON UPDATE only for an action the server knows.
    TConstDef f = Def(ctForeign);
    f.RefSchema = "dbo";
    f.RefTable = "M";
    f.RefColumns = {{"A", "X"}};
    for (const auto &u : QList<QPair<QString, QString>>{
             {"CASCADE", " ON UPDATE CASCADE"}, {"NO ACTION", ""}, {"SET NULL; drop table x", ""}}) {
        f.UpdateRule = u.first;
        EXPECT_TRUE(ConstCreateScript(f, Context(false)).at(2).endsWith(" ON DELETE CASCADE" + u.second));
    }
}

// The storage clause: a primary key's only in a shown window or with the
// option Filegroup, a unique key's always; never on Azure.
TEST(ConstDefTest, StorageClauseByKindAndOption)
{
    struct Case
    {
        TConstType type;
        bool script;
        bool filegroup;
        bool azure;
        bool written;
    };
    const Case cases[] = {
        {ctPrimary, false, false, false, true}, {ctPrimary, true, true, false, true},
        {ctPrimary, true, false, false, false}, {ctUnique, true, false, false, true},
        {ctPrimary, false, true, true, false},  {ctUnique, true, true, true, false},
    };
    for (const Case &c : cases) {
        TScriptOption options;
        options.Filegroup = c.filegroup;
        TConstDef d = Def(c.type);
        d.Columns = {"ID"};
        d.Storage = {"ON [FG2]"};
        const QStringList s = ConstCreateScript(d, Context(c.script, c.azure, &options));
        EXPECT_EQ(s.contains("ON [FG2]"), c.written) << c.type << c.script << c.filegroup << c.azure;
    }
}

// The constraint's database decides whether a script names a database; the
// table's is the one named.
TEST(ConstDefTest, TwoDatabasesInAScript)
{
    TScriptOption options;
    options.Database = 1;
    TConstDef d = Def(ctCheck);
    d.Expression = "(1)";
    d.DefDatabase = "InventoryDB";
    const TDDLContext c = Context(true, false, &options);
    EXPECT_EQ(ConstCreateScript(d, c).first(), "ALTER TABLE [T1] ADD CONSTRAINT [C1]");
    EXPECT_EQ(ConstDropScript(d, c).at(1), "ALTER TABLE [dbo].[T1] DROP CONSTRAINT [C1]");
    d.Database = "Other";
    EXPECT_EQ(ConstCreateScript(d, c).first(), "use [InventoryDB]\r\ngo");
    EXPECT_EQ(ConstDropScript(d, c).first(), "use [Other]\r\ngo");
    EXPECT_EQ(ConstDropScript(d, c).at(2), "ALTER TABLE [InventoryDB].[dbo].[T1] DROP CONSTRAINT [C1]");
    options.Database = 2;
    EXPECT_EQ(ConstDropScript(d, c).at(1), "ALTER TABLE [dbo].[T1] DROP CONSTRAINT [C1]");
}

// Names that need brackets stay one name in every statement.
TEST(ConstDefTest, HostileNamesStayQuoted)
{
    TConstDef d = Def(ctCheck);
    d.Schema = "s]x";
    d.Name = "c'1";
    d.Table = "t.1";
    const QStringList drop = ConstDropScript(d, Context(false));
    EXPECT_EQ(drop.at(1), "IF EXISTS (SELECT * FROM sysconstraints WHERE constid = object_id(N'[s]]x].[c''1]') and "
                          "id = object_id(N'[s]]x].[t.1]'))");
    EXPECT_EQ(drop.at(2), "ALTER TABLE [SalesDB].[s]]x].[t.1] DROP CONSTRAINT [c'1]");
    EXPECT_EQ(ConstDeleteStatement(d), "alter table [SalesDB].[s]]x].[t.1] drop constraint [c'1]");
}

// --- The window on the sample catalogue ---------------------------------------------------------

class ConstEditorTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        RegisterConstEditorWindows();
    }
    TfrmConst *open(TfrmObject *form, const QString &schema, const QString &name, const QString &table = {})
    {
        TfrmConst *w = TfrmConst::Open(form, QStringLiteral("SalesDB"), schema, name, table);
        processEvents();
        return w;
    }
    QString writeScript(TfrmObject *form, const QString &schema, const QString &name, const TScriptOption &options)
    {
        TScriptRequest r;
        r.ObjectType = 66;
        r.Database = QStringLiteral("SalesDB");
        r.Schema = schema;
        r.ObjectName = name;
        TMemoryScriptSink sink;
        TfrmObjectEditor::WriteScript<TfrmConst>(form, r, options, sink);
        return sink.Text;
    }
};

// CREATE and DROP of every sample constraint per server, written by the
// script constructor after a real load.
TEST_F(ConstEditorTest, ScriptsMatchTheGoldenTexts)
{
    TGoldenFile golden(QString::fromUtf8(kScriptsFile));
    const QList<QPair<QString, QString>> constraints{{"dbo", "PK_T1"},    {"dbo", "UQ_T1_Code"},  {"dbo", "FK1"},
                                                     {"dbo", "FK_T1_NA"}, {"dbo", "CK_T1_Price"}, {"dbo", "DF_T1_Name"},
                                                     {"sales", "PK_T2"},  {"sales", "CK_T2"}};
    for (const char *profile : {"V8", "V9", "V10", "AZ"}) {
        TfrmObject *form = logonAs(profile);
        ASSERT_TRUE(form);
        TScriptOption options;
        options.Owner = 0;
        options.NullLine = true;
        for (const auto &c : constraints) {
            for (int database : {0, 1}) {
                options.Database = database;
                for (bool drop : {false, true}) {
                    options.Drop = drop;
                    options.Filegroup = database == 0;
                    const QString name = QStringLiteral("%1 %2.%3 %4 Database=%5")
                                             .arg(QLatin1String(profile), c.first, c.second,
                                                  drop ? QStringLiteral("DROP") : QStringLiteral("CREATE"))
                                             .arg(database);
                    EXPECT_TRUE(golden.Matches(name, writeScript(form, c.first, c.second, options)))
                        << name.toStdString();
                }
            }
        }
        EXPECT_EQ(writeScript(form, "dbo", "gone_c", options), QString());
        EXPECT_TRUE(messages.isEmpty());
        delete form;
    }
}

// A loaded foreign key fills the reference, the delete action and the grid;
// its window's compile drops and re-adds it with the table's database.
TEST_F(ConstEditorTest, ForeignKeyLoadAndCompileWithTwoDatabases)
{
    TfrmObject *form = logonAs("V10");
    TfrmConst *w = open(form, "dbo", "FK1");
    EXPECT_EQ(w->windowTitle(), "CONSTRAINT - SalesDB." + form->GetConnectInfo("dbo", "FK1", true));
    EXPECT_EQ(w->pagType->currentWidget(), w->tabForeign);
    EXPECT_EQ(w->cmbRefTable->Text(), "M");
    EXPECT_EQ(w->cmbRefIndex->Text(), "PK_M");
    EXPECT_EQ(w->DeleteAction(), 0);
    EXPECT_EQ(w->grdForeign->RowCount(), 2);
    EXPECT_EQ(w->grdForeign->Cells(0, 1), "Code");
    EXPECT_EQ(w->grdForeign->Cells(1, 1), "Code");
    EXPECT_TRUE(w->chkEnabled->isEnabled());
    EXPECT_TRUE(w->chkEnabled->isChecked());
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_FALSE(w->pagObject->isTabVisible(1));
    EXPECT_FALSE(w->Modified());
    // The load's first statement is a plain USE of the constraint's database.
    const QStringList sent = sentByTheWindow();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first().trimmed(), "use [SalesDB]");

    // The constraint's and the table's databases differ.
    w->cmbDefDatabase->SetText("InventoryDB");
    w->rdoDeleteItems[1]->click();
    EXPECT_TRUE(w->Modified());
    w->Compile();
    EXPECT_EQ(calls.mid(0, 4), (QStringList{"preview", "before", "execute", "after"}));
    // The drop and the re-create are one transaction.
    EXPECT_EQ(
        previewed,
        InOneTransaction({"use [SalesDB]", "go",
                          "IF EXISTS (SELECT * FROM sysconstraints WHERE constid = object_id(N'[dbo].[FK1]') and id = "
                          "object_id(N'[dbo].[T1]'))",
                          "ALTER TABLE [InventoryDB].[dbo].[T1] DROP CONSTRAINT [FK1]", "go", "use [InventoryDB]", "go",
                          "ALTER TABLE [dbo].[T1] ADD CONSTRAINT [FK1]",
                          "FOREIGN KEY ([Code]) REFERENCES [dbo].[M] ([Code]) ON DELETE SET NULL ON UPDATE CASCADE",
                          "go", "ALTER TABLE [dbo].[T1] CHECK CONSTRAINT [FK1]", "go"}));
    delete w;
}

// A compile drops and adds the constraint in its database: the preview,
// which puts the database's use line in front, shows it once.
TEST_F(ConstEditorTest, PreviewHasOneUseLine)
{
    TfrmObject *form = logonAs("V10");
    TfrmConst *w = open(form, "dbo", "FK1");
    w->rdoDeleteItems[1]->click();
    w->Compile();
    const QStringList shown = DDLPreviewScript(previewed, "SalesDB");
    EXPECT_EQ(shown.filter(QRegularExpression("^use ", QRegularExpression::CaseInsensitiveOption)).size(), 1)
        << shown.join("\n").toStdString();
    delete w;
}

// Opening the same constraint twice brings the first window forward; new
// constraints open as often as asked.
TEST_F(ConstEditorTest, OpenTwiceAndNewWindows)
{
    TfrmObject *form = logonAs("V10");
    TfrmConst *first = open(form, "dbo", "PK_T1");
    EXPECT_EQ(first->ChildMenu()->actions(), (QList<QAction *>{first->actCompile, first->actDelete}));
    EXPECT_THROW(open(form, "dbo", "PK_T1"), EAbort);
    EXPECT_EQ(main->findChildren<TfrmConst *>().size(), 1);
    TfrmConst *a = open(form, "dbo", "", "T1");
    TfrmConst *b = open(form, "dbo", "", "T1");
    EXPECT_EQ(a->windowTitle(), "CONSTRAINT - 新規");
    EXPECT_EQ(main->findChildren<TfrmConst *>().size(), 3);
    EXPECT_THROW(open(form, "dbo", "gone_c"), EAbort);
    EXPECT_EQ(messages, QStringList{"オブジェクトが見つからないか、参照できませんでした。"});
    delete first;
    delete a;
    delete b;
}

// A key's columns: the lists, their buttons, and what marks the window.
TEST_F(ConstEditorTest, KeyColumnsAndTypeSwitch)
{
    TfrmObject *form = logonAs("V10");
    TfrmConst *w = open(form, "dbo", "UQ_T1_Code");
    EXPECT_EQ(w->pagType->currentWidget(), w->tabUnique);
    EXPECT_EQ(w->pnlIndex->parentWidget(), w->tabUnique);
    EXPECT_EQ(w->lstIdxCol->count(), 2);
    EXPECT_EQ(w->lstTabCol->count(), 4);
    EXPECT_TRUE(w->pagObject->isTabVisible(1));
    EXPECT_FALSE(w->Modified());
    w->btnDelAllClick();
    EXPECT_TRUE(w->Modified());
    w->lstTabCol->item(3)->setSelected(true);
    w->btnInsClick();
    w->btnInsClick(); // already there: added once
    w->btnInsAllClick();
    QStringList keys;
    for (int i = 0; i < w->lstIdxCol->count(); ++i)
        keys << w->lstIdxCol->item(i)->text();
    EXPECT_EQ(keys, (QStringList{"Price", "ID", "Code", "Name"}));
    delete w;

    // A new constraint: switching the type moves the column panel and
    // empties the key list, without marking the window.
    w = open(form, "dbo", "", "T1");
    EXPECT_EQ(w->cmbTableName->Text(), "T1");
    EXPECT_EQ(w->lstTabCol->count(), 4);
    w->txtName->setText("UQ_new");
    w->lstTabCol->item(0)->setSelected(true);
    w->btnInsClick();
    EXPECT_EQ(w->lstIdxCol->count(), 1);
    w->SetModified(false);
    w->cmbConstType->setCurrentIndex(ctUnique);
    EXPECT_EQ(w->pnlIndex->parentWidget(), w->tabUnique);
    EXPECT_EQ(w->lstIdxCol->count(), 0);
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->chkEnabled->isEnabled());
    w->cmbConstType->setCurrentIndex(ctCheck);
    EXPECT_FALSE(w->pagObject->isTabVisible(1));
    EXPECT_FALSE(w->Modified());
    delete w;
}

// The reference grid is rebuilt from the referenced index; with no column,
// one emptied row; only a referencing cell of a filled row is edited.
TEST_F(ConstEditorTest, ReferenceGridRebuild)
{
    TfrmObject *form = logonAs("V10");
    TfrmConst *w = open(form, "dbo", "", "T1");
    w->cmbConstType->setCurrentIndex(ctForeign);
    w->cmbRefSchema->SetText("dbo");
    w->cmbRefTable->SetText("M");
    w->cmbRefIndex->SetText("PK_M");
    w->cmbRefSchemaExit();
    EXPECT_EQ(w->grdForeign->RowCount(), 2);
    EXPECT_EQ(w->grdForeign->Cells(0, 1), "Code");
    EXPECT_EQ(w->grdForeign->Cells(1, 1), "");
    w->grdForeign->SetEditText(1, 1, "Code");
    EXPECT_TRUE(w->Modified());
    w->cmbRefSchemaExit(); // left without a change: the choice stays
    EXPECT_EQ(w->grdForeign->Cells(1, 1), "Code");
    w->cmbRefIndex->SetText("IX_none");
    w->cmbRefSchemaExit();
    EXPECT_EQ(w->grdForeign->RowCount(), 2);
    EXPECT_EQ(w->grdForeign->Cells(0, 1), "");
    EXPECT_EQ(w->grdForeign->Cells(1, 1), "");
    // The compile stops at the emptied row, its referencing cell current.
    w->txtName->setText("FK_new");
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages.value(0), "テーブル項目名を入力して下さい。");
    EXPECT_EQ(w->grdForeign->Row(), 1);
    EXPECT_EQ(w->grdForeign->Col(), 1);
    EXPECT_TRUE(calls.indexOf("preview") < 0);
    delete w;
}

// A new CHECK compiles to the CREATE script alone and turns into an
// existing constraint that reloads.
TEST_F(ConstEditorTest, NewCheckCompiles)
{
    TfrmObject *form = logonAs("V10");
    TfrmConst *w = open(form, "sales", "", "T2");
    w->txtName->setText("CK_T2");
    w->cmbConstType->setCurrentIndex(ctCheck);
    w->fraMemoC->txtSQL->Lines()->SetTextStr("[ID] > 0");
    w->Compile();
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "ALTER TABLE [sales].[T2] ADD CONSTRAINT [CK_T2]",
                                      "CHECK ([ID] > 0)", "go"}));
    EXPECT_FALSE(w->IsNew());
    // Reloaded from the catalogue.
    EXPECT_EQ(w->fraMemoC->txtSQL->Lines()->GetTextStr(), "([ID]>(0))");
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_FALSE(w->Modified());
    // From now on the window is the constraint's.
    EXPECT_EQ(w->windowTitle(), "CONSTRAINT - SalesDB." + form->GetConnectInfo("sales", "CK_T2", true));
    EXPECT_EQ(w->GetTaskCaption(), "CK_T2");
    delete w;
}

// Delete runs one statement with the constraint's use text.
TEST_F(ConstEditorTest, DeleteRunsOneStatement)
{
    TfrmObject *form = logonAs("V10");
    TfrmConst *w = open(form, "sales", "PK_T2");
    answers = {IDYES};
    script->ClearLog();
    QPointer<TfrmConst> guard(w);
    w->Delete();
    processEvents();
    EXPECT_EQ(messages, (QStringList{"オブジェクトを削除しますか？", "オブジェクトが削除されました。"}));
    EXPECT_TRUE(
        sentByTheWindow().contains("use [SalesDB]\r\nalter table [SalesDB].[sales].[T2] drop constraint [PK_T2]"))
        << sentByTheWindow().join("\n").toStdString();
    delete guard.data();
}

// The table editor's CREATE script gets each constraint through
// GetStorageScript: in the table's mode, lines ending with "go"; a missing
// one appends nothing.
TEST_F(ConstEditorTest, StorageScriptForTheTableEditor)
{
    TfrmObject *form = logonAs("V10");
    TfrmTable *table = new TfrmTable(form);
    QStringList lines{"CREATE TABLE ..."};
    TfrmConst::GetStorageScript(table, "SalesDB", "dbo", "PK_T1", lines);
    EXPECT_EQ(lines,
              (QStringList{"CREATE TABLE ...", "use [SalesDB]", "go", "ALTER TABLE [dbo].[T1] ADD CONSTRAINT [PK_T1]",
                           "PRIMARY KEY CLUSTERED ([ID])", "ON [FG2]", "go"}));
    EXPECT_THROW(TfrmConst::GetStorageScript(table, "SalesDB", "dbo", "gone_c", lines), EAbort);
    EXPECT_EQ(lines.size(), 7);
    EXPECT_TRUE(messages.isEmpty());
    delete table;
}

// The demo's constraints open with what the demo catalogue answers.
class DemoConstTest : public ConnectionWindowTest
{
};

TEST_F(DemoConstTest, EveryDemoConstraintOpens)
{
    TfrmObject *form = logon();
    ASSERT_TRUE(form);
    RegisterConstEditorWindows();
    struct Case
    {
        const char *name;
        QWidget *TfrmConst::*page;
    };
    const Case cases[] = {{"PK_Orders", &TfrmConst::tabPrimary},
                          {"FK_Orders_Customers", &TfrmConst::tabForeign},
                          {"CK_Orders_Amount", &TfrmConst::tabCheck},
                          {"DF_Orders_OrderDate", &TfrmConst::tabDefault},
                          {"UQ_Customers_Code", &TfrmConst::tabUnique}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmConst *w = TfrmConst::Open(form, "SalesDB", "dbo", QString::fromUtf8(c.name), QString());
        processEvents();
        EXPECT_EQ(w->pagType->currentWidget(), w->*c.page);
        EXPECT_FALSE(w->Modified());
        delete w;
    }
}
