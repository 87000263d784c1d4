#include "connection/testhelpers.h"

#include "connection/fddlexec.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkactions.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "editors/table/ftable.h"
#include "sqleditor/zkmemo.h"

#include <QFile>
#include <QHeaderView>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "editors/golden.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char *const kGoldenFile = ZK_SOURCE_DIR "/tests/editors/table/data/table_queries.txt";

// The catalogue profiles: server version and Azure.
struct Profile
{
    const char *name;
    int version;
    bool azure;
};
const Profile kProfiles[] = {{"V8", 8, false},   {"V9", 9, false}, {"V10", 10, false},
                             {"V13", 13, false}, {"AZ", 12, true}, {"AZ13", 13, true}};

QString QueriesText(const TTableQueries &q)
{
    QStringList parts;
    const QList<QPair<const char *, QString>> named{
        {"qryTable", q.Table},   {"qryColumn", q.Column},     {"qryConst1", q.Const1},    {"qryConst2", q.Const2},
        {"qryConst3", q.Const3}, {"qryTemporal", q.Temporal}, {"qryConstDef", q.ConstDef}};
    for (const auto &p : named)
        parts << QStringLiteral("-- ") + QLatin1String(p.first) + QStringLiteral("\r\n") + p.second;
    return parts.join(QStringLiteral("\r\n"));
}

QMap<QString, QString> GoldenCases()
{
    QMap<QString, QString> cases;
    for (const Profile &p : kProfiles)
        for (const char *name : {"T1", "#t"})
            cases.insert(QLatin1String(p.name) + (name[0] == '#' ? QStringLiteral("_hash") : QString()),
                         QueriesText(TableQueries(QStringLiteral("use SalesDB\r\n"), p.version, p.azure,
                                                  QString::fromUtf8(name))));
    return cases;
}

} // namespace

// The seven catalogue texts per server, whole. ZK_UPDATE_GOLDEN=1 rewrites
// the file from the builder (read the diff!).
TEST(TableQueriesTest, MatchTheGoldenTexts)
{
    const QMap<QString, QString> cases = GoldenCases();
    TGoldenFile golden(QString::fromUtf8(kGoldenFile));
    for (auto it = cases.begin(); it != cases.end(); ++it)
        EXPECT_TRUE(golden.Matches(it.key(), it.value())) << it.key().toStdString();
}

// What every server's texts share: names in object_id and the identity
// functions come from quoted parts, and only a "#" name is found by like.
TEST(TableQueriesTest, QuotedNamesAndTheLikeCondition)
{
    for (const Profile &p : kProfiles) {
        SCOPED_TRACE(p.name);
        const TTableQueries q = TableQueries(QStringLiteral("use SalesDB\r\n"), p.version, p.azure, "T1");
        const QString all = QueriesText(q);
        EXPECT_FALSE(all.contains(QStringLiteral("object_id(:OWNER + '.'"), Qt::CaseInsensitive));
        EXPECT_FALSE(all.contains(QStringLiteral("TABLE_SCHEMA + '.'")));
        EXPECT_TRUE(q.Table.contains(QStringLiteral("IDENT_SEED(quotename(")));
        EXPECT_TRUE(q.Table.endsWith(QStringLiteral(" and a.name = :NAME")));
        EXPECT_TRUE(TableQueries(QString(), p.version, p.azure, "#t")
                        .Table.endsWith(QStringLiteral(" and a.name like :NAME + N'%'")));
        for (const QString *s : {&q.Table, &q.Column, &q.Const1, &q.Const2, &q.Const3})
            EXPECT_TRUE(s->startsWith(QStringLiteral("use SalesDB\r\n")));
        EXPECT_FALSE(q.Temporal.startsWith(QStringLiteral("use")));
        EXPECT_FALSE(q.ConstDef.startsWith(QStringLiteral("use")));
    }
}

TEST(TableEditorStatic, ChkNPrefixForDef)
{
    struct Case
    {
        const char *value;
        const char *type;
        bool expected;
    };
    for (const Case &c : {Case{"('abc')", "nvarchar", true}, Case{"('abc')", "NChar", true},
                          Case{"('abc')", "ntext", true}, Case{"(N'abc')", "NVARCHAR", false},
                          Case{"('abc')", "varchar", false}, Case{"('abc')", "nvarchar2", false}}) {
        SCOPED_TRACE(std::string(c.value) + " " + c.type);
        EXPECT_EQ(TfrmTable::ChkNPrefixForDef(QString::fromUtf8(c.value), QString::fromUtf8(c.type)), c.expected);
    }
}

TEST(TableEditorStatic, LengthByType)
{
    struct Case
    {
        const char *type;
        const char *maxLength;
        const char *precision;
        const char *scale;
        const char *timeScale;
        int version;
        const char *expected;
    };
    const Case cases[] = {
        {"varchar", "-1", "", "", "", 8, "-1"},     {"varchar", "-1", "", "", "", 9, "max"},
        {"NVARCHAR", "40", "", "", "", 9, "40"},    {"varbinary", "-1", "", "", "", 13, "max"},
        {"char", "10", "", "", "", 9, "10"},        {"binary", "16", "", "", "", 9, "16"},
        {"float", "", "53", "", "", 9, ""},         {"float", "", "53", "", "", 10, "53"},
        {"decimal", "", "10", "2", "", 9, "10,2"},  {"numeric", "", "18", "0", "", 8, "18,0"},
        {"datetime2", "", "27", "3", "3", 10, "3"}, {"time", "", "16", "7", "7", 10, "7"},
        {"int", "", "10", "0", "0", 13, ""},        {"datetimeoffset", "", "", "", "2", 10, "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " v" + std::to_string(c.version));
        EXPECT_EQ(ColumnLengthText(c.type, c.maxLength, c.precision, c.scale, c.timeScale, c.version),
                  QString::fromUtf8(c.expected));
    }
}

class TfrmTableTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/editors/table_catalogue.rules", &error)) << error.toStdString();
        RegisterTableEditorWindows();
        form = logon();
        ASSERT_TRUE(form);
        saved = EditorServices();
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return IDOK;
        };
    }
    void TearDown() override
    {
        EditorServices() = saved;
        TfrmTable::SaveFileName = nullptr;
        ConnectionWindowTest::TearDown();
    }
    void profile(int version, bool azure)
    {
        form->DBVer = version;
        form->IsAzure = azure;
    }
    TfrmTable *open(const QString &name, TOpenMode mode = omDefine)
    {
        TfrmTable *w = TfrmTable::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), name, mode, 0);
        processEvents();
        return w;
    }
    static QStringList visibleTabs(TfrmTable *w)
    {
        QStringList tabs;
        for (int i = 0; i < w->pagObject->count(); ++i)
            if (w->pagObject->isTabVisible(i))
                tabs << w->pagObject->widget(i)->objectName();
        return tabs;
    }
    static int rowOf(TfrmTable *w, const QString &column)
    {
        for (int r = 1; r < w->grdColumn->RowCount(); ++r)
            if (w->grdColumn->Cells(tgName, r) == column)
                return r;
        return -1;
    }
    QList<TfrmTable *> editors() const { return main->findChildren<TfrmTable *>(); }
    // The text a hidden script window of class T writes for dbo.<name>.
    template<class T>
    QString scriptOf(const QString &name, int ownerOption = 0)
    {
        TScriptRequest request;
        request.ObjectType = 45;
        request.Database = "SalesDB";
        request.Schema = "dbo";
        request.ObjectName = name;
        TScriptOption options;
        options.Owner = ownerOption;
        TMemoryScriptSink sink;
        TfrmObjectEditor::WriteScript<T>(form, request, options, sink);
        return sink.Text;
    }

    TfrmObject *form = nullptr;
    TEditorServices saved;
    QStringList messages;
};

TEST_F(TfrmTableTest, OpensFromTheConnectionWindowWithItsColumns)
{
    QWidget *opened = form->OpenObject(45, "SalesDB", "dbo", "T1", omDefine, true, 0, QString());
    processEvents();
    auto *w = qobject_cast<TfrmTable *>(opened);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("TABLE - SalesDB.") + form->GetConnectInfo("dbo", "T1", true));
    EXPECT_EQ(w->GetTaskCaption(), QStringLiteral("T1"));
    EXPECT_EQ(w->grdColumn->RowCount(), 1 + 7 + 1);
    EXPECT_EQ(w->grdColumn->Cols(tgName).mid(1),
              (QStringList{"ID", "Code", "Name", "Price", "Note", "UpdatedAt", "Rate", ""}));
    EXPECT_EQ(w->grdColumn->Rows(1), (QStringList{"1", "ID", "int", "", "1", "IDENTITY(1000, 10)", "", "", "識別子"}));
    for (int r = 1; r <= 7; ++r)
        EXPECT_EQ(reinterpret_cast<qintptr>(w->grdColumn->Objects(tgName, r)), r);
    EXPECT_EQ(w->grdColumn->Objects(tgName, 8), nullptr);
    EXPECT_EQ(w->txtComment->text(), QStringLiteral("テスト表"));
    EXPECT_EQ(w->FPrimary, QStringList{"ID"});
    EXPECT_EQ(w->FDefaultColumns, (QList<TDefaultColumn>{{"Price", "DF_T1_Price"}, {"UpdatedAt", "DF_T1_UpdatedAt"}}));
    EXPECT_EQ(w->FShowFld.size(), 7);
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->grdColumn->IsChanged());
    EXPECT_FALSE(w->pnlName->isEnabled());
    EXPECT_EQ(visibleTabs(w),
              (QStringList{"tabDefine", "tabSource", "tabData", "tabStorage", "tabGrant", "tabCross", "tabTemporal"}));
    EXPECT_TRUE(messages.isEmpty());

    // A second window on the same table is refused; the first stays alone.
    EXPECT_THROW(open("T1"), EAbort);
    EXPECT_EQ(editors().size(), 1);
}

// The statements of a load in their order: the use line as its own batch,
// then the unprefixed ones in the table's database.
TEST_F(TfrmTableTest, StatementsInTheirOrder)
{
    profile(13, false);
    script->ClearLog();
    open("T1");
    QStringList sent = sentByTheWindow();
    const QStringList prefixes{"select a.id,", "SELECT tbl.temporal_type", "select cols.COLUMN_NAME",
                               "select a.name colname", "EXEC sp_pkeys"};
    QList<int> at;
    for (const QString &p : prefixes) {
        int i = -1;
        for (int k = 0; k < sent.size() && i < 0; ++k)
            if (sent[k].trimmed().startsWith(p))
                i = k;
        ASSERT_GE(i, 0) << p.toStdString() << "\n" << sent.join("\n---\n").toStdString();
        at << i;
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << sent.join("\n---\n").toStdString();
    EXPECT_EQ(sent.value(at[0] - 1).trimmed(), QStringLiteral("use [SalesDB]"));
    EXPECT_TRUE(sent[at[0]].contains(QStringLiteral("= @P1 collate database_default")));
    EXPECT_TRUE(sent[at[4]].contains(QStringLiteral("@table_owner = @P1, @table_name = @P2")));
}

// The grid by server: lengths, identity, NULL default, mask column.
TEST_F(TfrmTableTest, GridFillByServer)
{
    struct Expect
    {
        const char *table;
        const char *column;
        int col;
        // V8, V9, V10, V13, AZ, AZ13
        const char *values[6];
    };
    const Expect cases[] = {
        {"T1", "Note", tgLength, {"-1", "max", "max", "max", "max", "max"}},
        {"T1", "Rate", tgLength, {"", "", "53", "53", "53", "53"}},
        {"T1", "Price", tgLength, {"10,2", "10,2", "10,2", "10,2", "10,2", "10,2"}},
        {"T1", "UpdatedAt", tgLength, {"", "3", "3", "3", "3", "3"}},
        {"T1", "ID", tgLength, {"", "", "", "", "", ""}},
        {"T1", "Code", tgLength, {"10", "10", "10", "10", "10", "10"}},
        {"T1",
         "ID",
         tgDefault,
         {"IDENTITY(1000, 10)", "IDENTITY(1000, 10)", "IDENTITY(1000, 10)", "IDENTITY(1000, 10)", "IDENTITY(1000, 10)",
          "IDENTITY(1000, 10)"}},
        {"T1", "Price", tgDefault, {"((0))", "((0))", "((0))", "((0))", "((0))", "((0))"}},
        {"T1", "Name", tgMask, {"", "", "", "default()", "", ""}},
        {"T1", "Name", tgNotNull, {"", "", "", "", "", ""}},
        {"T1", "Code", tgNotNull, {"1", "1", "1", "1", "1", "1"}},
        {"T1",
         "Code",
         tgCollation,
         {"Japanese_CI_AS", "Japanese_CI_AS", "Japanese_CI_AS", "Japanese_CI_AS", "Japanese_CI_AS", "Japanese_CI_AS"}},
        {"T2",
         "Big",
         tgDefault,
         {"IDENTITY(3000000000, 1)", "IDENTITY(3000000000, 1)", "IDENTITY(3000000000, 1)", "IDENTITY(3000000000, 1)",
          "IDENTITY(3000000000, 1)", "IDENTITY(3000000000, 1)"}},
        {"T2", "Flag", tgDefault, {"", "", "", "", "", ""}},
        {"T2", "Bin", tgLength, {"-1", "max", "max", "max", "max", "max"}},
        {"T2", "At", tgLength, {"", "7", "7", "7", "7", "7"}},
    };
    for (int p = 0; p < 6; ++p) {
        profile(kProfiles[p].version, kProfiles[p].azure);
        for (const char *table : {"T1", "T2"}) {
            TfrmTable *w = open(QString::fromUtf8(table));
            for (const Expect &e : cases) {
                if (qstrcmp(e.table, table) != 0)
                    continue;
                SCOPED_TRACE(std::string(kProfiles[p].name) + " " + e.table + "." + e.column + " col "
                             + std::to_string(e.col));
                const int row = rowOf(w, QString::fromUtf8(e.column));
                ASSERT_GT(row, 0);
                EXPECT_EQ(w->grdColumn->Cells(e.col, row), QString::fromUtf8(e.values[p]));
            }
            // The mask column shows only from 13 off Azure.
            EXPECT_EQ(w->grdColumn->ColWidths(tgMask) > 0, kProfiles[p].version >= 13 && !kProfiles[p].azure)
                << kProfiles[p].name;
            delete w;
        }
    }
}

// The type list is asked for at every key in the type cell: a failing
// read is told once for the window, and the keys still make the text.
TEST_F(TfrmTableTest, AFailingTypeListIsToldOnceAndTypingGoesOn)
{
    rules(R"(
rule regex: (?i)^\s*select name from systypes order by name\s*$
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'systypes'.
)");
    TfrmTable *w = open(QString());
    w->show();
    processEvents();
    TzkStringGrid *g = w->grdColumn;
    g->SetCells(tgName, 1, "ID");
    g->setFocus();
    g->FocusCell(tgType, 1);
    w->grdColumnSelectCell(tgType, 1);
    processEvents();
    g->SetEditorMode(true);
    processEvents();
    TzkInplaceEditor *editor = g->InplaceEditor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, "nvar");
    processEvents();
    EXPECT_EQ(editor->text(), "nvar");
    ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
    EXPECT_TRUE(messages[0].startsWith("データ型の一覧を読み込めませんでした。")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains("The SELECT permission was denied")) << messages[0].toStdString();
    EXPECT_TRUE(ShownExceptions().isEmpty());
    delete w;
}

TEST_F(TfrmTableTest, NewTableStartsEmptyWithThreeTabs)
{
    TfrmTable *w = open(QString());
    w->UpdateActions();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("TABLE - 新規"));
    EXPECT_EQ(w->GetTaskCaption(), QStringLiteral("新規"));
    EXPECT_EQ(visibleTabs(w), (QStringList{"tabDefine", "tabStorage", "tabTemporal"}));
    EXPECT_TRUE(w->pnlName->isEnabled());
    EXPECT_EQ(w->grdColumn->RowCount(), 2);
    EXPECT_TRUE(w->grdColumn->Cells(tgName, 1).isEmpty());
    for (QAction *a : {w->actDelete, w->actDataGenerate, w->actOutput, w->actPrint, w->actSave})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(w->actRefresh->isEnabled());
    EXPECT_FALSE(w->Modified());
}

// Tabs and header controls by server.
TEST_F(TfrmTableTest, VersionAndAzureVariants)
{
    struct Case
    {
        int version;
        bool azure;
        QStringList hidden;
        bool databaseEnabled;
    };
    for (const Case &c : {Case{12, false, {"tabTemporal"}, true}, Case{12, true, {"tabStorage", "tabTemporal"}, false},
                          Case{13, true, {"tabStorage"}, false}}) {
        SCOPED_TRACE(std::to_string(c.version) + (c.azure ? " azure" : ""));
        profile(c.version, c.azure);
        TfrmTable *w = open("T1");
        QStringList hidden;
        for (int i = 0; i < w->pagObject->count(); ++i)
            if (!w->pagObject->isTabVisible(i))
                hidden << w->pagObject->widget(i)->objectName();
        EXPECT_EQ(hidden, c.hidden);
        EXPECT_EQ(w->cmbDataBase->isEnabledTo(w->pnlName), c.databaseEnabled);
        EXPECT_EQ(w->grdColumn->ColWidths(tgMask), 0);
        delete w;
    }
}

TEST_F(TfrmTableTest, TemporalStateAndHistoryTable)
{
    profile(13, false);
    TfrmTable *w = open("TT");
    EXPECT_TRUE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabTemporal)));
    EXPECT_TRUE(w->chkCreateTmpTbl->isChecked());
    EXPECT_EQ(w->cmbTmpHistSchema->Text(), QStringLiteral("dbo"));
    EXPECT_EQ(w->txtTmpHistTblName->text(), QStringLiteral("TT_History"));
    EXPECT_EQ(w->cmbTmpHistStartCol->Text(), QStringLiteral("ValidFrom"));
    EXPECT_EQ(w->cmbTmpHistEndCol->Text(), QStringLiteral("ValidTo"));
    EXPECT_TRUE(w->chkTmpHistStartColHidden->isChecked());
    EXPECT_FALSE(w->chkTmpHistEndColHidden->isChecked());
    EXPECT_TRUE(w->bBeforechkCreateTmpTbl);
    EXPECT_TRUE(w->bBeforechkTmpHistStartColHidden);
    EXPECT_FALSE(w->bBeforechkTmpHistEndColHidden);
    EXPECT_TRUE(w->chkTmpConsistency->isChecked());
    EXPECT_FALSE(w->chkTmpConsistency->isEnabled());
    EXPECT_TRUE(w->cmbTmpHistStartCol->isEnabled());
    EXPECT_FALSE(w->Modified());
    // Only NOT NULL datetime2 columns are period candidates.
    w->cmbTmpHistColDropDown(w->cmbTmpHistStartCol);
    QStringList items;
    for (int i = 0; i < w->cmbTmpHistStartCol->count(); ++i)
        items << w->cmbTmpHistStartCol->itemText(i);
    EXPECT_EQ(items, (QStringList{"ValidFrom", "ValidTo"}));
    EXPECT_EQ(w->cmbTmpHistStartCol->Text(), QStringLiteral("ValidFrom"));
    EXPECT_FALSE(w->Modified());
    // A change on the tab is an edit.
    w->chkTmpHistEndColHidden->click();
    EXPECT_TRUE(w->Modified());

    // The history table opens without the temporal tab, on its data tab.
    w->SetModified(false);
    w->btnTmpHistTblOpenClick();
    processEvents();
    TfrmTable *history = nullptr;
    for (TfrmTable *e : editors())
        if (e->txtName->text() == QLatin1String("TT_History"))
            history = e;
    ASSERT_TRUE(history);
    EXPECT_FALSE(history->pagObject->isTabVisible(history->pagObject->indexOf(history->tabTemporal)));
    EXPECT_EQ(history->pagObject->currentWidget(), history->tabData);
}

namespace {
// A hidden script window whose script is the definition it read: the
// script constructor's load must keep the versioning of the table.
class TemporalProbe : public TfrmTable
{
public:
    using TfrmTable::TfrmTable;

protected:
    QStringList BuildScript(bool) const override
    {
        const TTableTemporal &t = Definition().Temporal;
        return {QString::number(t.TemporalType), t.HistorySchema + "." + t.HistoryTable,
                t.StartColumn + (t.StartHidden ? " hidden" : ""), t.EndColumn + (t.EndHidden ? " hidden" : ""),
                QString::number(Definition().Columns.size())};
    }
};
} // namespace

TEST_F(TfrmTableTest, ScriptConstructorKeepsTheTemporalState)
{
    profile(13, false);
    EXPECT_EQ(scriptOf<TemporalProbe>("TT"),
              QStringLiteral("2\r\ndbo.TT_History\r\nValidFrom hidden\r\nValidTo\r\n4\r\n"));
    EXPECT_TRUE(editors().isEmpty());
}

TEST_F(TfrmTableTest, HistoryButtonRefusesEmptyFields)
{
    profile(13, false);
    TfrmTable *w = open("T1");
    w->chkCreateTmpTbl->setChecked(true);
    EXPECT_THROW(w->btnTmpHistTblOpenClick(), EAbort);
    w->cmbTmpHistSchema->SetText("dbo");
    EXPECT_THROW(w->btnTmpHistTblOpenClick(), EAbort);
    EXPECT_EQ(messages, (QStringList{"所有者を入力してください。", "テーブル名を入力してください。"}));
    EXPECT_EQ(editors().size(), 1);
}

TEST_F(TfrmTableTest, MissingTableShowsTheMessageAndNoWindow)
{
    EXPECT_EQ(form->OpenObject(45, "SalesDB", "dbo", "gone", omDefine, true, 0, QString()), nullptr);
    processEvents();
    EXPECT_EQ(messages, QStringList{QStringLiteral("オブジェクトが見つからないか、参照できませんでした。")});
    EXPECT_TRUE(editors().isEmpty());
}

TEST_F(TfrmTableTest, TemporaryTableFoundByItsPrefix)
{
    TfrmTable *w = open("#t");
    EXPECT_EQ(w->grdColumn->Cols(tgName).mid(1), (QStringList{"x", ""}));
    EXPECT_EQ(w->Definition().Id, 501);
}

TEST_F(TfrmTableTest, ActionEnabling)
{
    TfrmTable *w = open("T1");
    w->UpdateActions();
    for (QAction *a : {w->actDelete, w->actDataGenerate, w->actOutput, w->actPrint, w->actSave})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(w->actCompile->isEnabled());
    // An edit: output, print and save wait for it to be compiled or dropped.
    w->txtComment->setText(QStringLiteral("変更"));
    w->UpdateActions();
    EXPECT_TRUE(w->Modified());
    EXPECT_TRUE(w->actCompile->isEnabled());
    for (QAction *a : {w->actOutput, w->actPrint, w->actSave})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // The source tab: compile without an edit; the data tab: no delete.
    w->SetModified(false);
    w->pagObject->setCurrentWidget(w->tabSource);
    processEvents();
    w->UpdateActions();
    EXPECT_TRUE(w->actCompile->isEnabled());
    EXPECT_FALSE(w->Modified());
    w->pagObject->setCurrentWidget(w->tabData);
    processEvents();
    w->UpdateActions();
    EXPECT_FALSE(w->actDelete->isEnabled());
}

TEST_F(TfrmTableTest, OpenModeSelectsTheTab)
{
    struct Case
    {
        TOpenMode mode;
        const char *tab;
    };
    for (const Case &c : {Case{omSource, "tabSource"}, Case{omData, "tabData"}, Case{omGrant, "tabGrant"},
                          Case{omCross, "tabCross"}, Case{omDefine, "tabDefine"}}) {
        TfrmTable *w = open("T1", c.mode);
        EXPECT_EQ(w->pagObject->currentWidget()->objectName(), QLatin1String(c.tab));
        EXPECT_FALSE(w->Modified()) << c.tab;
        delete w;
    }
}

TEST_F(TfrmTableTest, SaveAppendsSqlButKeepsAKnownExtension)
{
    QTemporaryDir dir;
    zkOption.FileDir = dir.path() + QLatin1Char('/');
    TfrmTable *w = open("T1");
    QString proposed;
    for (const char *name : {"out", "out.txt"}) {
        SCOPED_TRACE(name);
        messages.clear();
        TfrmTable::SaveFileName = [&proposed, &dir, name](QWidget *, const QString &, const QString &p) {
            proposed = p;
            return dir.filePath(QString::fromUtf8(name));
        };
        w->actSaveExecute();
        EXPECT_EQ(proposed, QStringLiteral("dbo.T1.sql"));
        EXPECT_EQ(messages, QStringList{QStringLiteral("スクリプトが出力されました。")});
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("out.sql")));
    EXPECT_TRUE(QFile::exists(dir.filePath("out.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath("out.txt.sql")));
    // The proposed name is numbered once the file exists.
    QFile existing(dir.filePath("dbo.T1.sql"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    w->actSaveExecute();
    EXPECT_EQ(proposed, QStringLiteral("dbo.T101.sql"));
}

TEST_F(TfrmTableTest, ConstraintPanelHeightIsKept)
{
    TfrmTable *w = open("T1");
    w->SaveWindowLayout();
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(ZK_REG_ROOT + QStringLiteral("\\GUI\\TABLE")));
    EXPECT_EQ(reg.GetInteger("ConstHeight", -1), w->pnlConst->height());
}

// The demo catalogue's tables open in the editor (what ./zk demo shows).
class DemoTableTest : public ConnectionWindowTest
{
};

TEST_F(DemoTableTest, OrdersOpensWithItsColumns)
{
    TfrmObject *form = logon();
    ASSERT_TRUE(form);
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
    EXPECT_EQ(w->grdColumn->Cols(tgName).mid(1),
              (QStringList{"OrderID", "CustomerID", "OrderDate", "Amount", "Note", ""}));
    EXPECT_EQ(w->FPrimary, QStringList{"OrderID"});
    EXPECT_EQ(w->FDefaultColumns, (QList<TDefaultColumn>{{"OrderDate", "DF_Orders_OrderDate"}}));
    EXPECT_EQ(w->ConstEntries().size(), 5);
    w = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omDefine, 0);
    EXPECT_EQ(w->grdColumn->Cells(tgMask, 5), QStringLiteral("partial(0,\"XXX-XXXX-\",4)"));
}

// The demo's Orders on the source tab: its CREATE script with the key and
// the other demo constraints.
TEST_F(DemoTableTest, OrdersSourceShowsTheCreateScript)
{
    TfrmObject *form = logon();
    ASSERT_TRUE(form);
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omSource, 0);
    const QString text = w->fraMemo->txtSQL->Lines()->GetTextStr();
    EXPECT_TRUE(text.startsWith("use [SalesDB]\r\ngo\r\nCREATE TABLE [dbo].[Orders]")) << text.toStdString();
    EXPECT_TRUE(text.contains("ALTER TABLE [dbo].[Orders] ADD CONSTRAINT [PK_Orders]\r\nPRIMARY KEY ([OrderID])"))
        << text.toStdString();
    EXPECT_EQ(text.count("use [SalesDB]"), 1);
    EXPECT_GE(text.count("ADD CONSTRAINT"), 2) << text.toStdString();
    if (qEnvironmentVariableIsSet("ZK_SHOT")) {
        w->resize(1000, 700);
        w->show();
        processEvents();
        w->grab().save(qEnvironmentVariable("ZK_SHOT"));
        std::printf("%s\n", qPrintable(text));
    }
}

// A shown editor: every constraint name fits its cell (the delegate's wish
// for icon and text), and the comment column reaches the grid's right side
// once the layout has given the grid its width, also at a later width.
TEST_F(DemoTableTest, ConstraintNamesFitAndTheCommentColumnFillsTheGrid)
{
    TfrmObject *form = logon();
    ASSERT_TRUE(form);
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", omDefine, 0);
    ASSERT_TRUE(w);
    processEvents();
    const auto commentReachesTheRight = [w] {
        int used = 0;
        for (int c = 0; c < tgComment; ++c)
            used += w->grdColumn->ColWidths(c);
        const int rest = w->grdColumn->viewport()->width() - used - 24;
        return rest <= 60 || w->grdColumn->ColWidths(tgComment) == rest;
    };
    EXPECT_TRUE(commentReachesTheRight()) << w->grdColumn->viewport()->width();
    const QAbstractItemModel *model = w->lstConst->model();
    int names = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
        const QModelIndex root = model->index(r, 0);
        for (int c = 0; c < model->rowCount(root); ++c, ++names) {
            const QModelIndex name = model->index(c, 0, root);
            EXPECT_GE(w->lstConst->visualRect(name).width(), w->lstConst->sizeHintForIndex(name).width())
                << name.data().toString().toStdString();
        }
    }
    EXPECT_EQ(names, 5);
    // Wider, and wide enough to stretch: the comment column follows.
    if (QWidget *frame = w->parentWidget())
        frame->resize(std::max(frame->width() + 150, 1300), frame->height());
    processEvents();
    EXPECT_GT(w->grdColumn->viewport()->width(), 1000);
    EXPECT_TRUE(commentReachesTheRight()) << w->grdColumn->viewport()->width();
}

// --- Constraint, index and trigger list -----------------------------------------------

namespace {

QStringList EntryLines(const QList<ConstEntry> &entries)
{
    QStringList lines;
    for (const ConstEntry &e : entries)
        lines << QStringLiteral("%1 %2: %3 | %4 | %5 | %6")
                     .arg(e.ImageIndex())
                     .arg(e.Name, e.Type, e.Param, e.State, e.Schema);
    return lines;
}

// A hidden script window whose script is its constraint list.
class ConstProbe : public TfrmTable
{
public:
    using TfrmTable::TfrmTable;

protected:
    QStringList BuildScript(bool) const override { return EntryLines(ConstEntries()); }
};

} // namespace

TEST_F(TfrmTableTest, ConstListByServer)
{
    const QStringList t1{
        "66 PK_T1: PRIMARY KEY | ([ID]) | ENABLED | dbo",
        "66 FK1: FOREIGN KEY | ([CODE]) REFERENCES [dbo].[M] ([CODE]) | ENABLED | dbo",
        "66 CK_T1_AMOUNT: CHECK | ([Price]>=(0)) | DISABLED | dbo",
        "46 IX_T1_NAME: NONUNIQUE INDEX | NAME(AMOUNT) | ENABLED | dbo",
        "57 TR_T1: TRIGGER | AFTER INSERT, UPDATE | ENABLED | dbo",
    };
    QStringList t1v8 = t1;
    t1v8[3] = "46 IX_T1_NAME: NONUNIQUE INDEX | NAME | ENABLED | dbo";
    struct Case
    {
        int version;
        bool azure;
        QStringList expected;
    };
    for (const Case &c : {Case{9, false, t1}, Case{10, false, t1}, Case{12, true, t1}, Case{8, false, t1v8}}) {
        SCOPED_TRACE(c.version + (c.azure ? 100 : 0));
        profile(c.version, c.azure);
        script->ClearLog();
        TfrmTable *w = open("T1");
        EXPECT_EQ(EntryLines(w->ConstEntries()), c.expected);
        // The tree shows the same: three roots, the lines below them.
        ASSERT_EQ(w->lstConst->TopCount(), 3);
        EXPECT_EQ(w->lstConst->TopItem(0)->Text(), QStringLiteral("CONSTRAINT"));
        EXPECT_EQ(w->lstConst->TopItem(0)->Count(), 3);
        EXPECT_EQ(w->lstConst->TopItem(1)->Count(), 1);
        TzkTreeNode *fk = w->lstConst->TopItem(0)->Item(1);
        EXPECT_EQ(fk->SubItems(),
                  (QStringList{"FOREIGN KEY", "([CODE]) REFERENCES [dbo].[M] ([CODE])", "ENABLED", "dbo"}));
        EXPECT_EQ(fk->ImageIndex(), 66);
        // The key-column texts: two blanks before "order" for keys, one for
        // foreign keys.
        const QString sent = sentByTheWindow().join("\n");
        EXPECT_TRUE(sent.contains("CONSTRAINT_SCHEMA = @P2  order by ORDINAL_POSITION"));
        EXPECT_TRUE(sent.contains("CONSTRAINT_SCHEMA = @P2 order by ORDINAL_POSITION"));
        EXPECT_EQ(sent.contains("sys.foreign_keys"), c.azure || c.version >= 10);
        w->close();
        processEvents();
    }
}

TEST_F(TfrmTableTest, ConstListEdgeCases)
{
    profile(10, false);
    TfrmTable *w = open("T2");
    // The unique constraint once, its index not; a unique index alone is an
    // index; an index without key columns is left out; a trigger neither
    // instead of nor after shows its events only.
    EXPECT_EQ(EntryLines(w->ConstEntries()), (QStringList{"66 UQ_T2: UNIQUE KEY | ([Big]) | ENABLED | dbo",
                                                          "46 UX_T2: UNIQUE INDEX | Flag, At | ENABLED | dbo",
                                                          "57 TR_T2: TRIGGER | DELETE | ENABLED | dbo"}));
    TfrmTable *n = TfrmTable::Open(form, "SalesDB", "dbo", "", omDefine, 0);
    EXPECT_TRUE(n->ConstEntries().isEmpty());
    ASSERT_EQ(n->lstConst->TopCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(n->lstConst->TopItem(i)->Count(), 0);
}

TEST_F(TfrmTableTest, ScriptModeLeavesTheReferencedSchemaOut)
{
    profile(10, false);
    QString text = scriptOf<ConstProbe>("T1", 3);
    EXPECT_TRUE(text.contains("66 FK1: FOREIGN KEY | ([CODE]) REFERENCES [M] ([CODE]) | ENABLED | dbo"))
        << text.toStdString();
    text = scriptOf<ConstProbe>("T1", 0);
    EXPECT_TRUE(text.contains("REFERENCES [dbo].[M] ([CODE])")) << text.toStdString();
}

TEST(ConstCommands, StatementsPerKind)
{
    auto entry = [](ConstEntry::TKind kind, const char *name, const char *schema = "dbo") {
        ConstEntry e;
        e.Kind = kind;
        e.Name = QString::fromUtf8(name);
        e.Schema = QString::fromUtf8(schema);
        return e;
    };
    struct Case
    {
        TConstCommand command;
        ConstEntry entry;
        bool azure;
        QStringList expected;
    };
    const Case cases[] = {
        {ccDelete, entry(ConstEntry::ckIndex, "IX1"), false, {"use [SalesDB]", "drop index [dbo].[T1].[IX1]"}},
        {ccDelete, entry(ConstEntry::ckIndex, "IX1"), true, {"use [SalesDB]", "drop index [IX1] on [dbo].[T1]"}},
        {ccDelete,
         entry(ConstEntry::ckTrigger, "TR1", "audit"),
         false,
         {"use [SalesDB]", "DROP TRIGGER [audit].[TR1]"}},
        {ccDelete,
         entry(ConstEntry::ckConstraint, "CK a;b]"),
         false,
         {"use [SalesDB]", "ALTER TABLE [dbo].[T1] DROP CONSTRAINT [CK a;b]]]"}},
        {ccDelete,
         entry(ConstEntry::ckConstraint, "PK_T1"),
         true,
         {"use [SalesDB]", "ALTER TABLE [dbo].[T1] DROP CONSTRAINT [PK_T1]"}},
        {ccEnable,
         entry(ConstEntry::ckIndex, "IX1"),
         false,
         {"use [SalesDB]\r\nalter index [IX1] on [dbo].[T1] REBUILD"}},
        {ccDisable,
         entry(ConstEntry::ckIndex, "IX1"),
         true,
         {"use [SalesDB]\r\nalter index [IX1] on [dbo].[T1] DISABLE"}},
        {ccEnable,
         entry(ConstEntry::ckTrigger, "TR1", "audit"),
         false,
         {"ENABLE TRIGGER [audit].[TR1] on [SalesDB].[dbo].[T1]"}},
        {ccDisable, entry(ConstEntry::ckTrigger, "TR1"), true, {"DISABLE trigger [dbo].[TR1] on [SalesDB].[dbo].[T1]"}},
        {ccEnable,
         entry(ConstEntry::ckConstraint, "CK1"),
         false,
         {"use [SalesDB]\r\nalter table [dbo].[T1] check constraint [CK1]"}},
        {ccDisable,
         entry(ConstEntry::ckConstraint, "CK1"),
         true,
         {"use [SalesDB]\r\nalter table [dbo].[T1] nocheck constraint [CK1]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.Name.toStdString() + " " + std::to_string(c.command) + (c.azure ? " azure" : ""));
        EXPECT_EQ(ConstCommandSQL(c.command, c.entry, "SalesDB", "dbo", "T1", c.azure), c.expected);
    }
}

TEST_F(TfrmTableTest, ConstPopupEnabling)
{
    struct Case
    {
        int version;
        int root, item;
        bool enable, disable;
    };
    // PK; disabled CHECK; index; trigger - on 8 and 9.
    const Case cases[] = {{9, 0, 0, false, false}, {9, 0, 2, true, false},  {9, 1, 0, false, true},
                          {9, 2, 0, false, true},  {8, 1, 0, false, false}, {8, 2, 0, false, false},
                          {8, 0, 1, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.root) + "/" + std::to_string(c.item));
        profile(c.version, false);
        TfrmTable *w = open("T1");
        w->lstConst->SetSelected(w->lstConst->TopItem(c.root)->Item(c.item));
        w->popConstPopup();
        EXPECT_TRUE(w->mnuConstOpen->isEnabled());
        EXPECT_TRUE(w->mnuConstDelete->isEnabled());
        EXPECT_TRUE(w->mnuConstNew->isEnabled());
        EXPECT_EQ(w->mnuConstEnable->isEnabled(), c.enable);
        EXPECT_EQ(w->mnuConstDisable->isEnabled(), c.disable);
        // A root offers New alone.
        w->lstConst->SetSelected(w->lstConst->TopItem(c.root));
        w->popConstPopup();
        EXPECT_FALSE(w->mnuConstOpen->isEnabled());
        EXPECT_FALSE(w->mnuConstDelete->isEnabled());
        EXPECT_TRUE(w->mnuConstNew->isEnabled());
        w->close();
        processEvents();
    }
}

TEST_F(TfrmTableTest, ConstCommandsRunAtOnceAndRefillTheList)
{
    profile(13, false);
    TfrmTable *w = open("T1");
    int answer = IDNO;
    EditorServices().Message = [&](const QString &text, int) {
        messages << text;
        return answer;
    };
    w->lstConst->SetSelected(w->lstConst->TopItem(1)->Item(0));
    script->ClearLog();
    w->mnuConstDeleteClick(); // answered No: nothing runs
    EXPECT_TRUE(sentByTheWindow().isEmpty());
    answer = IDYES;
    w->lstConst->SetSelected(w->lstConst->TopItem(2)->Item(0));
    w->mnuConstDisableClick();
    QStringList sent = sentByTheWindow();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.first(), QStringLiteral("DISABLE trigger [dbo].[TR_T1] on [SalesDB].[dbo].[T1]"));
    EXPECT_TRUE(sent.join("\n").contains("ExecIsTriggerDisabled")); // the list was read again
    EXPECT_EQ(messages, (QStringList{"インデックスを削除しますか？", "トリガーを無効にしますか？"}));

    // Delete: the question, the statements, the message; the grid and
    // Modified stay as they were.
    w->grdColumn->SetCells(tgComment, 1, "edited");
    w->SetModified(true);
    messages.clear();
    script->ClearLog();
    w->lstConst->SetSelected(w->lstConst->TopItem(0)->Item(2));
    w->mnuConstDeleteClick();
    sent = sentByTheWindow();
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent[1], QStringLiteral("ALTER TABLE [dbo].[T1] DROP CONSTRAINT [CK_T1_AMOUNT]"));
    EXPECT_EQ(messages, (QStringList{"制約を削除しますか？", "制約が削除されました。"}));
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->grdColumn->Cells(tgComment, 1), QStringLiteral("edited"));
}

// --- Column grid rules ------------------------------------------------------------------

TEST_F(TfrmTableTest, ColumnGridRules)
{
    profile(13, false);
    TfrmTable *w = open("T1");
    TzkStringGrid *g = w->grdColumn;
    const int rate = rowOf(w, "Rate"), note = rowOf(w, "Note"), id = rowOf(w, "ID");
    const int last = g->RowCount() - 1;

    // Which cells edit: by column and the row's type.
    auto editing = [&](int col, int row) {
        w->grdColumnSelectCell(col, row);
        return bool(g->Options() & goEditing);
    };
    g->SetCells(tgType, rate, "time");
    struct EditCase
    {
        int col, row;
        bool on;
    };
    for (const EditCase &c :
         {EditCase{tgLength, id, false}, EditCase{tgLength, note, true}, EditCase{tgLength, rate, true},
          EditCase{tgType, last, false}, EditCase{tgType, note, true}, EditCase{tgPrimary, note, false},
          EditCase{tgNotNull, note, false}, EditCase{tgCollation, note, true}, EditCase{tgCollation, id, false},
          EditCase{tgComment, id, true}}) {
        SCOPED_TRACE(std::to_string(c.col) + "/" + std::to_string(c.row));
        EXPECT_EQ(editing(c.col, c.row), c.on);
    }
    g->SetCells(tgType, rate, "float");

    // The default cell: a pick list by type, empty for BIT; none for NVARCHAR.
    g->SetCells(tgType, rate, "bit");
    w->grdColumnSelectCell(tgDefault, rate);
    EXPECT_EQ(g->EditStyles(tgDefault), gePickList);
    QStringList items{"x"};
    w->grdColumnGetPickListitems(tgDefault, rate, items);
    EXPECT_TRUE(items.isEmpty());
    w->grdColumnGetPickListitems(tgDefault, id, items);
    EXPECT_EQ(items, QStringList{"IDENTITY(1, 1)"});
    g->SetCells(tgType, rate, "nvarchar");
    w->grdColumnSelectCell(tgDefault, rate);
    EXPECT_EQ(g->EditStyles(tgDefault), geSimple);
    g->SetCells(tgType, rate, "float");
    // Mask lists by type group, in their order.
    w->grdColumnGetPickListitems(tgMask, note, items);
    EXPECT_EQ(items, (QStringList{"default()", "email()", "partial(1, \"zzzzz\", 1)"}));
    w->grdColumnGetPickListitems(tgMask, id, items);
    EXPECT_EQ(items, (QStringList{"default()", "random(1, 100)"}));

    // Picking a type: INT empties the mask "email()" and the collation;
    // VARCHAR keeps the mask.
    w->FDataType = {"int", "varchar"};
    g->SetCells(tgMask, note, "email()");
    w->grdColumnSelectListItems(tgType, note, 1);
    EXPECT_EQ(g->Cells(tgMask, note), QStringLiteral("email()"));
    EXPECT_EQ(g->Cells(tgCollation, note), QStringLiteral("Japanese_CI_AS"));
    w->grdColumnSelectListItems(tgType, note, 0);
    EXPECT_EQ(g->Cells(tgMask, note), QString());
    EXPECT_EQ(g->Cells(tgCollation, note), QString());

    // Typing: the key box and an identity default check NOT NULL; unchecking
    // the key leaves it.
    w->SetModified(false);
    g->SetChecked(tgPrimary, rate, true);
    EXPECT_TRUE(g->Checked(tgNotNull, rate));
    EXPECT_TRUE(w->Modified());
    g->SetChecked(tgPrimary, rate, false);
    EXPECT_TRUE(g->Checked(tgNotNull, rate));
    g->SetCells(tgNotNull, note, "");
    g->SetEditText(tgDefault, note, "identity(5, 2)");
    EXPECT_TRUE(g->Checked(tgNotNull, note));
    // The first key in the empty last row appends a row; the row is new.
    g->SetEditText(tgName, last, "N");
    EXPECT_EQ(g->RowCount(), last + 2);
    EXPECT_EQ(g->Objects(tgName, last), nullptr);
    EXPECT_EQ(g->Objects(tgName, last + 1), nullptr);
}

TEST_F(TfrmTableTest, ColumnRowCommands)
{
    profile(13, false);
    TfrmTable *w = open("T1");
    TzkStringGrid *g = w->grdColumn;
    const int count = g->RowCount(); // 7 columns, the empty row
    struct Case
    {
        int row;
        bool up, down;
    };
    for (const Case &c :
         {Case{1, false, true}, Case{2, true, true}, Case{count - 2, true, false}, Case{count - 1, false, false}}) {
        g->SetRow(c.row);
        EXPECT_EQ(w->ColUpEnabled(), c.up) << c.row;
        EXPECT_EQ(w->ColDownEnabled(), c.down) << c.row;
    }
    // Moving carries the loaded row number.
    g->SetRow(2);
    w->SetModified(false);
    w->actColUpExecute();
    EXPECT_EQ(g->Row(), 1);
    EXPECT_EQ(g->Cells(tgName, 1), QStringLiteral("Code"));
    EXPECT_EQ(reinterpret_cast<qintptr>(g->Objects(tgName, 1)), 2);
    EXPECT_EQ(reinterpret_cast<qintptr>(g->Objects(tgName, 2)), 1);
    EXPECT_TRUE(w->Modified());
    w->actColDownExecute();
    EXPECT_EQ(g->Cells(tgName, 2), QStringLiteral("Code"));
    // Insert: an empty new row at the current one; nothing is modified yet.
    w->SetModified(false);
    w->btnColInsertClick();
    EXPECT_EQ(g->RowCount(), count + 1);
    EXPECT_EQ(g->Cells(tgName, 2), QString());
    EXPECT_EQ(g->Objects(tgName, 2), nullptr);
    EXPECT_FALSE(w->Modified());

    // A new table: deleting its only column leaves the empty row alone.
    TfrmTable *n = TfrmTable::Open(form, "SalesDB", "dbo", "", omDefine, 0);
    TzkStringGrid *ng = n->grdColumn;
    ng->SetEditText(tgName, 1, "A");
    ng->SetCells(tgType, 1, "int");
    ASSERT_EQ(ng->RowCount(), 3);
    ng->SetRow(1);
    n->btnColDeleteClick();
    EXPECT_EQ(ng->RowCount(), 2);
    EXPECT_EQ(ng->Rows(1), QStringList(9, QString()));
    EXPECT_TRUE(n->Modified());
}

// The CREATE script of the shown dbo.T1 per server, its key read after a
// use line of its own, the foreign key FK1 through the constraint editor;
// script output, a copy under a new name, and a nonclustered key.
TEST_F(TfrmTableTest, CreateScriptByServer)
{
    QString error;
    ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/editors/catalogue/const.rules", &error)) << error.toStdString();
    TGoldenFile golden(QString::fromUtf8(ZK_SOURCE_DIR "/tests/editors/table/data/table_create_window.txt"));
    for (const Profile &p : kProfiles) {
        if (QByteArray(p.name) == "V10" || QByteArray(p.name) == "AZ13")
            continue;
        SCOPED_TRACE(p.name);
        profile(p.version, p.azure);
        TfrmTable *w = open("T1");
        // Another window moves the session before the page change.
        form->ExecuteSQL("use [InventoryDB]");
        script->ClearLog();
        QStringList lines;
        w->GetSourceCreate(lines);
        EXPECT_TRUE(golden.Matches(QStringLiteral("shown ") + p.name, lines.join("\r\n")));
        // The key's columns are the grid's; its index is read after a use
        // line of its own.
        const QList<TScriptEntry> log = script->Log();
        qsizetype keys = -1;
        for (qsizetype i = 0; i < log.size(); ++i)
            if (log.at(i).text.contains("is_primary_key = 'True'") || log.at(i).text.contains("o.xtype = 'PK'")) {
                keys = i;
                break;
            }
        ASSERT_GT(keys, 0);
        EXPECT_TRUE(log.at(keys - 1).text.startsWith("use [SalesDB]")) << log.at(keys - 1).text.toStdString();
        for (const TScriptEntry &e : log)
            EXPECT_FALSE(e.text.contains("sp_pkeys")) << e.text.toStdString();
        delete w;
    }

    profile(9, false);
    script->ClearLog();
    EXPECT_TRUE(golden.Matches("script V9", scriptOf<TfrmTable>("T1")));
    // The hidden window builds its script once: the load's key read, the
    // script's key index read, no more.
    EXPECT_EQ(script->Statements().filter("sp_pkeys").size(), 1);
    EXPECT_EQ(script->Statements().filter("is_primary_key = 'True'").size(), 1);
    TScriptRequest request;
    request.ObjectType = 45;
    request.Database = "SalesDB";
    request.Schema = "dbo";
    request.ObjectName = "T1";
    request.NewSchema = "sales";
    request.NewObjectName = "T1_copy";
    TScriptOption options;
    options.Owner = 0;
    TMemoryScriptSink sink;
    TfrmTable::GetScript(form, request, options, sink);
    EXPECT_TRUE(golden.Matches("copy V9", sink.Text));

    // A versioned table in a script keeps its versioning, also on Azure.
    for (const Profile &p : {kProfiles[3], kProfiles[5]}) {
        profile(p.version, p.azure);
        EXPECT_TRUE(golden.Matches(QStringLiteral("script TT ") + p.name, scriptOf<TfrmTable>("TT")));
    }

    // A nonclustered key: type 2 from 9, any index id but 1 before.
    ASSERT_TRUE(script->LoadText("rule contains: and is_primary_key = 'True'\n"
                                 "  result: object_id int, name nvarchar(128), index_id int, type tinyint\n"
                                 "  row: 1001, N'PK_T1', 3, 2\n"
                                 "rule contains: where o.xtype = 'PK' and o.parent_obj\n"
                                 "  result: id int, name nvarchar(128), xtype char(2), indid smallint\n"
                                 "  row: 1101, N'PK_T1', N'PK', 3\n"));
    for (int version : {8, 9}) {
        profile(version, false);
        TfrmTable *w = open("T1");
        QStringList lines;
        w->GetSourceCreate(lines);
        EXPECT_TRUE(lines.contains("PRIMARY KEY NONCLUSTERED ([ID])")) << version;
        delete w;
    }
}

// The source tab shows the CREATE script with the use item first.
TEST_F(TfrmTableTest, SourceTabShowsTheCreateScript)
{
    TfrmTable *w = open("T1", omSource);
    const QString text = w->fraMemo->txtSQL->Lines()->GetTextStr();
    EXPECT_TRUE(text.startsWith("use [SalesDB]\r\ngo\r\nCREATE TABLE [dbo].[T1]\r\n(")) << text.toStdString();
    EXPECT_FALSE(text.contains("sp_dropextendedproperty"));
    delete w;
}

// The in-place scripts read the window: the grid against its snapshot, the
// key's name from the constraint list; changed period columns of a
// versioned table are refused on the temporal tab, at the start column.
TEST_F(TfrmTableTest, InPlaceScriptsReadTheWindow)
{
    profile(13, false);
    TfrmTable *w = open("T1");
    const int code = rowOf(w, "Code");
    w->grdColumn->SetCells(tgName, code, "CodeNo");
    w->grdColumn->SetCells(tgPrimary, code, "1");
    QStringList source;
    w->GetSourceAlter(source);
    const QString text = source.join("\n");
    EXPECT_TRUE(source.startsWith("ALTER TABLE [dbo].[T1] DROP CONSTRAINT [PK_T1]")) << text.toStdString();
    EXPECT_TRUE(text.contains("@objname=N'[dbo].[T1].[Code]', @newname=N'CodeNo'")) << text.toStdString();
    EXPECT_TRUE(text.contains("PRIMARY KEY ([ID], [CodeNo])\nON [PRIMARY]\ngo")) << text.toStdString();

    TfrmTable *tt = open("TT");
    tt->pagObject->setCurrentWidget(tt->tabTemporal);
    processEvents();
    tt->cmbTmpHistStartCol->SetText("Loose");
    messages.clear();
    script->ClearLog();
    source.clear();
    EXPECT_THROW(tt->GetSourceTemporal(source), EAbort);
    EXPECT_EQ(messages, QStringList{"システムバージョン管理テーブルの期間列は変更できません。"});
    EXPECT_EQ(tt->focusWidget(), tt->cmbTmpHistStartCol);
    EXPECT_TRUE(source.isEmpty());
    for (const QString &s : sentByTheWindow())
        EXPECT_TRUE(s.startsWith("use ") || s.startsWith("select temporal_type")) << s.toStdString();
}

namespace {

// T3: two plain columns, key A; N1, once created; and T1's columns as the copy back reads them.
const char *const kCompileRules = R"(
rule regex: ^\s*select a\.id, cast\(b\.value as nvarchar
  params: @P2 = N'T3'$
  result: id int, comment nvarchar(max), seed numeric(38,0), inc numeric(38,0)
  row: 1005, NULL, NULL, NULL
rule regex: order by col\.id, col\.colid\s*$
  params: = 1005$
  result: COLUMN_NAME nvarchar(128), DATA_TYPE nvarchar(128), CHARACTER_OCTET_LENGTH int, NUMERIC_PRECISION tinyint, NUMERIC_SCALE int, CHARACTER_MAXIMUM_LENGTH int, IS_NULLABLE nvarchar(1), COLUMN_DEFAULT nvarchar(4000), comment nvarchar(max), isIdentity int, isPrimary nvarchar(1), scale tinyint, collation nvarchar(128), masking_function nvarchar(4000)
  row: N'A', N'int', NULL, 10, 0, NULL, N'N', NULL, NULL, 0, N'Y', 0, NULL, NULL
  row: N'B', N'nvarchar', 40, NULL, NULL, 20, N'Y', NULL, NULL, 0, N'N', 0, NULL, NULL
rule regex: ^\s*EXEC sp_pkeys
  params: @P2 = N'T3'$
  result: TABLE_QUALIFIER nvarchar(128), TABLE_OWNER nvarchar(128), TABLE_NAME nvarchar(128), COLUMN_NAME nvarchar(128), KEY_SEQ smallint, PK_NAME nvarchar(128)
  row: N'SalesDB', N'dbo', N'T3', N'A', 1, N'PK_T3'
rule regex: select name, colid, iscomputed, xtype from syscolumns
  params: @P2 = N'T1'$
  result: name nvarchar(128), colid smallint, iscomputed int, xtype tinyint
  row: N'ID', 1, 0, 56
  row: N'Code', 2, 0, 239
  row: N'Name', 3, 0, 231
  row: N'Price', 4, 0, 106
  row: N'Note', 5, 0, 167
  row: N'UpdatedAt', 6, 0, 42
  row: N'Rate', 7, 0, 62
rule contains: from sys.foreign_keys f
  params: @P2 = N'T1'$
  result: name nvarchar(128), sch nvarchar(128), tab nvarchar(128), is_disabled bit, is_not_trusted bit, del tinyint, upd tinyint, nfr bit, col nvarchar(128), refcol nvarchar(128)
  row: N'FK_Orders_T1', N'sales', N'Orders', 1, 1, 0, 0, 0, N'T1Code', N'Code'
  row: N'FK_x''y', N'a]b', N'x''y', 0, 0, 1, 0, 0, N'a]b', N'Name'
  row: N'FK_x''y', N'a]b', N'x''y', 0, 0, 1, 0, 0, N'No', N'ID'
rule contains: from sys.foreign_keys f
  result: name nvarchar(128), sch nvarchar(128), tab nvarchar(128), is_disabled bit, is_not_trusted bit, del tinyint, upd tinyint, nfr bit, col nvarchar(128), refcol nvarchar(128)
rule regex: ^select object_id\(N'\[sales\]\.\[T1_\d{10}\]'\)$
  result: id int
  row: NULL
rule regex: ^\s*DROP TABLE
  rowcount: 0
rule contains: FROM sys.stats s INNER JOIN sys.stats_columns sc
  result: name nvarchar(128), no_recompute bit, filter_definition nvarchar(max), column_name nvarchar(128)
rule contains: FROM sys.identity_columns
  result: last_value nvarchar(40), increment_value nvarchar(40)
rule regex: ^\s*SELECT TOP \(1\) 1 FROM 
  result: x int
rule regex: ^\s*select a\.id, cast\(b\.value as nvarchar
  params: @P2 = N'N1'$
  result: id int, comment nvarchar(max), seed numeric(38,0), inc numeric(38,0)
  row: 1006, NULL, NULL, NULL
)";

} // namespace

class TableCompileRoadTest : public TfrmTableTest
{
protected:
    void SetUp() override
    {
        TfrmTableTest::SetUp();
        rules(kCompileRules);
        profile(13, false);
        zkOption.BackupData = true;
        zkOption.DefaultAutoQuote = false;
        EditorServices().Preview = [this](QStringList &sql, const QString &, const QString &, const QString &) {
            previewed = sql;
            return true;
        };
        EditorServices().Execute = [this](TfrmObject *, const QStringList &sql) {
            executed = sql;
            sentBeforeTheLogClosed = sentByTheWindow();
        };
        EditorServices().FailedBatches = [this] { return failed; };
        // A change that is one transaction: a failed batch rolls it back.
        EditorServices().ExecuteInTransaction = [this](TfrmObject *, const QStringList &sql) {
            executed = sql;
            sentBeforeTheLogClosed = sentByTheWindow();
            if (failed > 0)
                throw EDDLRolledBack(QStringLiteral("Lock request time out period exceeded."), false);
        };
        EditorServices().SaveBefore = [this](TfrmObject *, const QString &, const QString &, const QString &name, int) {
            history << "before " + name;
        };
        EditorServices().SaveAfter = [this](TfrmObject *, const QString &, const QString &, const QString &name, int) {
            history << "after " + name;
        };
    }
    // Types a column into a row as the grid's editor would.
    static void typeColumn(TfrmTable *w, int row, const QString &name, const QString &type)
    {
        w->grdColumnSetEditText(tgType, row, type);
        w->grdColumn->SetCells(tgName, row, name);
        w->grdColumn->SetCells(tgType, row, type);
    }
    QString backupName() const
    {
        for (const QString &s : executed)
            if (s.startsWith("SELECT * INTO [dbo].["))
                return s.mid(21, s.size() - 22);
        return {};
    }

    // The message of a compile that must stop before anything runs.
    QString compileRefusal(TfrmTable *w)
    {
        try {
            w->Compile();
            ADD_FAILURE() << "compiled: " << executed.join("\n").toStdString();
        } catch (const EAbort &) {
            ADD_FAILURE() << "no message";
        } catch (const Exception &e) {
            return e.message();
        }
        return {};
    }

    QStringList previewed;
    QStringList executed;
    QStringList sentBeforeTheLogClosed;
    QStringList history;
    int failed = 0;
};

// A moved column re-creates T1: backup, drop, CREATE, the rows back with
// IDENTITY_INSERT, then the rest; the backup is dropped after the log
// closed; no row came to the client.
TEST_F(TableCompileRoadTest, RebuildKeepsTheRowsAndDropsTheBackup)
{
    TfrmTable *w = open("T1");
    w->grdColumn->SetRow(rowOf(w, "Code"));
    w->actColDownExecute();
    ASSERT_TRUE(w->Modified());
    script->ClearLog();
    w->Compile();
    EXPECT_EQ(previewed, executed);
    const QString name = backupName();
    ASSERT_EQ(name.size(), QStringLiteral("T1_0131140509").size()) << executed.join("\n").toStdString();
    const QString text = executed.join("\n");
    const QStringList order{"use [SalesDB]\ngo\nSELECT * INTO [dbo].[" + name + "]\n  FROM [dbo].[T1]\ngo",
                            "DROP TABLE [dbo].[T1]", "CREATE TABLE [dbo].[T1]",
                            "SET IDENTITY_INSERT [dbo].[T1] ON\ngo\nINSERT INTO [dbo].[T1]\n"
                            "  ([ID], [Code], [Name], [Price], [Note], [UpdatedAt], [Rate])\n"
                            "  SELECT [ID], [Code], [Name], [Price], [Note], [UpdatedAt], [Rate] FROM [dbo].["
                                + name + "]\ngo\nSET IDENTITY_INSERT [dbo].[T1] OFF\ngo"};
    qsizetype at = -1;
    for (const QString &part : order) {
        const qsizetype found = text.indexOf(part, at + 1);
        EXPECT_GT(found, at) << part.toStdString() << "\n" << text.toStdString();
        at = qMax(at, found);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_EQ(history, QStringList({"before T1", "after T1"}));
    // The drop of the backup only after the log closed.
    const QString drop = "DROP TABLE [dbo].[" + name + "]";
    EXPECT_FALSE(sentBeforeTheLogClosed.join("\n").contains(drop));
    EXPECT_TRUE(sentByTheWindow().join("\n").contains(drop));
    for (const QString &s : sentByTheWindow())
        EXPECT_FALSE(s.contains("from [SalesDB].[dbo].[T1]", Qt::CaseInsensitive)) << s.toStdString();
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->IsNew());
}

// A rebuild whose run is rolled back (a refused backup copy): nothing of it
// stays, the backup table with it; the user is told so with the server's
// error, the session gets its XACT_ABORT back, and the window keeps the
// change, with no source recorded after it. DefaultAutoQuote quotes what
// the user typed, never a default the server gave.
TEST_F(TableCompileRoadTest, RolledBackRebuildChangesNothingAndKeepsTheEdits)
{
    failed = 1;
    zkOption.DefaultAutoQuote = true;
    TfrmTable *w = open("T1");
    w->grdColumn->SetRow(rowOf(w, "Code"));
    w->actColDownExecute();
    w->grdColumn->SetCells(tgDefault, rowOf(w, "Note"), "abc");
    script->ClearLog();
    EXPECT_THROW(w->Compile(), EAbort);
    const QString text = executed.join("\n");
    EXPECT_TRUE(text.contains("varchar(max) COLLATE Japanese_CI_AS  DEFAULT 'abc' NULL")) << text.toStdString();
    EXPECT_TRUE(text.contains("DEFAULT ((0))")) << text.toStdString();
    const QString name = backupName();
    ASSERT_FALSE(name.isEmpty());
    QStringList after;
    for (const QString &s : sentByTheWindow().mid(sentBeforeTheLogClosed.size()))
        if (!s.trimmed().startsWith("select ", Qt::CaseInsensitive))
            after << s.trimmed();
    // Nothing but the session's own setting after the run.
    EXPECT_EQ(after, QStringList{"SET XACT_ABORT OFF"});
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith("エラーが発生したため、変更はすべてロールバックされました。"))
        << messages.first().toStdString();
    EXPECT_TRUE(messages.first().endsWith("Lock request time out period exceeded.")) << messages.first().toStdString();
    EXPECT_EQ(history, QStringList{"before T1"});
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->grdColumn->Cells(tgDefault, rowOf(w, "Note")), "'abc'");
}

// BackupData off: the data-loss question; No runs nothing.
TEST_F(TableCompileRoadTest, BackupOffAsksAndNoRunsNothing)
{
    zkOption.BackupData = false;
    TfrmTable *w = open("T1");
    w->grdColumn->SetRow(rowOf(w, "Code"));
    w->actColDownExecute();
    EditorServices().Message = [this](const QString &text, int flags) {
        messages << text;
        EXPECT_EQ(flags, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        return IDNO;
    };
    EXPECT_THROW(w->Compile(), EAbort);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith("テーブルを再作成する為、既存のデータは全て失われます。"));
    EXPECT_TRUE(executed.isEmpty());
    EXPECT_TRUE(previewed.isEmpty());
    EXPECT_TRUE(w->Modified());
}

// One column appended at the end alters T3 in place; an unchanged grid
// says so and reloads.
TEST_F(TableCompileRoadTest, AppendedColumnAltersInPlace)
{
    TfrmTable *w = open("T3");
    typeColumn(w, w->grdColumn->RowCount() - 1, "C", "int");
    w->Compile();
    // One transaction, as every change of an existing table.
    EXPECT_EQ(executed, QStringList({"SET XACT_ABORT ON", "go", "BEGIN TRANSACTION", "go", "use [SalesDB]",
                                     "ALTER TABLE [SalesDB].[dbo].[T3]", "ADD [C]                             int NULL",
                                     "go", "COMMIT TRANSACTION", "go", "SET XACT_ABORT OFF", "go"}))
        << executed.join("\n").toStdString();
    EXPECT_TRUE(messages.isEmpty());

    executed.clear();
    w->Compile();
    EXPECT_TRUE(executed.isEmpty());
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
}

// A new table: no prelude, no question, no source before.
TEST_F(TableCompileRoadTest, NewTable)
{
    TfrmTable *w = open(QString());
    w->txtName->setText("N1");
    typeColumn(w, 1, "ID", "int");
    script->ClearLog();
    try {
        w->Compile();
    } catch (const EAbort &) {
        ADD_FAILURE() << messages.join("\n").toStdString();
    }
    ASSERT_FALSE(executed.isEmpty());
    // One transaction: a key the server refuses takes the table with it.
    EXPECT_EQ(executed.mid(0, 7), QStringList({"SET XACT_ABORT ON", "go", "BEGIN TRANSACTION", "go", "use [SalesDB]",
                                               "go", "CREATE TABLE [dbo].[N1]"}));
    EXPECT_EQ(history, QStringList{"after N1"});
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(executed.join("\n").contains("SELECT * INTO"));
    EXPECT_FALSE(w->IsNew());
    // From now on the window is N1's: its caption, its task button, and
    // a second open of N1 finds it.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("TABLE - SalesDB.") + form->GetConnectInfo("dbo", "N1", true));
    EXPECT_EQ(w->GetTaskCaption(), QStringLiteral("N1"));
    EXPECT_THROW(
        TfrmTable::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("N1"), omDefine, 0),
        EAbort);
}

// A new table whose run is rolled back stays a new table, as the user
// typed it.
TEST_F(TableCompileRoadTest, RolledBackNewTableStaysNew)
{
    failed = 1;
    TfrmTable *w = open(QString());
    w->txtName->setText("N1");
    typeColumn(w, 1, "ID", "int");
    w->grdColumn->SetChecked(tgPrimary, 1, true);
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_TRUE(executed.join("\n").contains("CREATE TABLE [dbo].[N1]"));
    EXPECT_TRUE(w->IsNew());
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->GetTaskCaption(), QStringLiteral("新規"));
    EXPECT_TRUE(w->txtName->isEnabled());
    EXPECT_EQ(w->grdColumn->Cells(tgName, 1), "ID");
    EXPECT_TRUE(w->grdColumn->Checked(tgPrimary, 1));
    EXPECT_TRUE(history.isEmpty());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith("エラーが発生したため、変更はすべてロールバックされました。"));
}

// The checks in order, with their messages and focus.
TEST_F(TableCompileRoadTest, ChecksStopBeforeAnything)
{
    TfrmTable *w = open(QString());
    struct Case
    {
        std::function<void()> change;
        const char *message;
    };
    const Case cases[] = {
        {[&] {}, "名前を入力して下さい。"},
        {[&] {
             w->txtName->setText("N1");
             typeColumn(w, 1, "", "int");
         },
         "列の名前を指定して下さい。"},
        {[&] {
             w->grdColumn->SetCells(tgName, 1, "ID");
             w->grdColumn->SetCells(tgType, 1, "");
         },
         "列の型を指定して下さい。"},
        {[&] {
             w->grdColumn->SetCells(tgType, 1, "int");
             w->chkCreateTmpTbl->setChecked(true);
         },
         "テンポラルタブの期間開始列を入力して下さい。"},
    };
    for (const Case &c : cases) {
        c.change();
        messages.clear();
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)});
    }
    EXPECT_EQ(w->grdColumn->Row(), 1);
    EXPECT_TRUE(executed.isEmpty());
}

// sales.T1, referenced by two keys of other tables (one switched off, one
// cascading, in hostile names), re-created under the default script
// options: everything sent names the schema (the index, the privileges),
// the keys go before the drop and come back after the rows, all in one
// transaction. The whole script is golden.
TEST_F(TableCompileRoadTest, ReferencedTableInAnotherSchema)
{
    const int savedOwner = ScriptOption.Owner;
    const int savedDatabase = ScriptOption.Database;
    ScriptOption.Owner = 2;
    ScriptOption.Database = 3;
    // T1's index and trigger come from their editors' catalogues.
    for (const char *file :
         {ZK_FIXTURES_DIR "/editors/catalogue/index.rules", ZK_FIXTURES_DIR "/editors/catalogue/trigger.rules"}) {
        QString error;
        ASSERT_TRUE(script->LoadFile(QString::fromUtf8(file), &error)) << error.toStdString();
    }
    // sales.T1 holds its key alone: the rebuild needs every constraint it lists.
    rules(R"(
rule contains: end as ntype
  params: @P1 = N'sales', @P2 = N'T1'$
  result: sch nvarchar(128), name nvarchar(128), xtype char(2), disabled int, ntype varchar(1)
  row: N'sales', N'PK_T1', 'PK', 0, '0'
rule contains: ExecIsTriggerDisabled
  params: @P1 = N'sales', @P2 = N'T1'$
  result: sch nvarchar(128), name nvarchar(128), dis int, ins int, upd int, del int, instead int, after int
rule contains: FROM sys.database_permissions dp INNER JOIN sys.database_principals gr
  params: @P1 = N'sales', @P2 = N'T1'$
  result: grantee nvarchar(128), permission_name nvarchar(128), state char(1), column_name nvarchar(128)
  row: N'u1', N'SELECT', 'W', NULL
  row: N'x''y', N'DELETE', 'D', NULL
)");
    RegisterTableEditorWindows();
    TfrmTable *w = TfrmTable::Open(form, "SalesDB", "sales", "T1", omDefine, 0);
    processEvents();
    w->grdColumn->SetRow(rowOf(w, "Code"));
    w->actColDownExecute();
    w->Compile();
    ScriptOption.Owner = savedOwner;
    ScriptOption.Database = savedDatabase;
    QString text = executed.join("\r\n");
    text.replace(QRegularExpression(QStringLiteral("T1_\\d{10}")), QStringLiteral("T1_MMDDHHNNSS"));
    TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/table/data/table_rebuild.txt"));
    EXPECT_TRUE(golden.Matches("sales.T1 referenced by two keys", text));
    // The index names its table with the schema (the script options would
    // leave it out).
    const qsizetype index = executed.indexOf("CREATE INDEX [IX_T1_NAME]");
    ASSERT_GE(index, 0);
    EXPECT_TRUE(executed.value(index + 1).startsWith("ON [dbo].[T1]")) << executed.value(index + 1).toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// The source tab re-creates from the text: the first question, the rows
// kept in the backup table, which stays; no copy back.
TEST_F(TableCompileRoadTest, SourceTabKeepsTheRowsInTheBackup)
{
    TfrmTable *w = open("T1", omSource);
    EditorServices().Message = [this](const QString &text, int) {
        messages << text;
        return IDYES;
    };
    script->ClearLog();
    w->Compile();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.first().startsWith("ソース修正時には"));
    const QString name = backupName();
    ASSERT_FALSE(name.isEmpty()) << executed.join("\n").toStdString();
    const QString text = executed.join("\n");
    EXPECT_TRUE(text.contains("CREATE TABLE [dbo].[T1]"));
    EXPECT_FALSE(text.contains("INSERT INTO"));
    EXPECT_FALSE(sentByTheWindow().join("\n").contains("DROP TABLE [dbo].[" + name + "]"));
}

// Columns renamed in a rebuild of dbo.T1, its identity key among them: the
// key, the unique and check constraints, the foreign key's own column, the
// index (key and included column) and the keys of other tables name the
// new names; the rows come back from the old ones. The whole script is
// golden.
TEST_F(TableCompileRoadTest, RenamedColumnsInTheRebuild)
{
    // The constraints from the constraint editor's catalogue, the index and
    // trigger from theirs.
    for (const char *file :
         {ZK_FIXTURES_DIR "/editors/catalogue/const.rules", ZK_FIXTURES_DIR "/editors/catalogue/index.rules",
          ZK_FIXTURES_DIR "/editors/catalogue/trigger.rules"}) {
        QString error;
        ASSERT_TRUE(script->LoadFile(QString::fromUtf8(file), &error)) << error.toStdString();
    }
    rules(R"(
rule contains: end as ntype
  params: @P1 = N'dbo', @P2 = N'T1'$
  result: sch nvarchar(128), name nvarchar(128), xtype char(2), disabled int, ntype varchar(1)
  row: N'dbo', N'PK_T1', 'PK', 0, '0'
  row: N'dbo', N'FK1', 'F ', 0, '1'
  row: N'dbo', N'UQ_T1_Code', 'UQ', 0, '2'
  row: N'dbo', N'CK_T1_Price', 'C ', 1, '3'
rule regex: a\.is_included_column = 0 and a\.object_id
  params: @P3 = N'IX_T1_NAME'$
  result: name nvarchar(128)
  row: N'Name'
)");
    TfrmTable *w = open("T1");
    for (const auto &[from, to] : {std::pair{"ID", "No"}, {"Code", "CodeNo"}, {"Name", "Title"}, {"Price", "Cost"}})
        w->grdColumn->SetCells(tgName, rowOf(w, from), to);
    w->Compile();
    QString text = executed.join("\r\n");
    text.replace(QRegularExpression(QStringLiteral("T1_\\d{10}")), QStringLiteral("T1_MMDDHHNNSS"));
    TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/table/data/table_rebuild.txt"));
    EXPECT_TRUE(golden.Matches("dbo.T1 with renamed columns", text));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// The rebuild takes the key the grid shows, not the one the server has: a
// column ticked beside the loaded key joins it, after it; every box
// unticked leaves the table without a key.
TEST_F(TableCompileRoadTest, RebuildTakesTheKeyOfTheGrid)
{
    TfrmTable *w = open("T1");
    w->grdColumn->SetChecked(tgPrimary, rowOf(w, "Code"), true);
    w->Compile();
    const QString ticked = executed.join("\n");
    EXPECT_TRUE(ticked.contains("ALTER TABLE [dbo].[T1] ADD CONSTRAINT [PK_T1]\nPRIMARY KEY ([ID], [Code])"))
        << ticked.toStdString();

    executed.clear();
    w->grdColumn->SetChecked(tgPrimary, rowOf(w, "ID"), false);
    ASSERT_TRUE(w->NeedRecreate());
    w->Compile();
    ASSERT_FALSE(executed.isEmpty());
    EXPECT_FALSE(executed.join("\n").contains("PRIMARY KEY")) << executed.join("\n").toStdString();
}

// The key is written in its order and on its index as the server has them:
// a refused read of either stops the rebuild before anything is sent,
// naming the part with the server's text; the key is never re-created in
// the grid's order or without its index.
TEST_F(TableCompileRoadTest, AFailedKeyReadNeverDropsTheKey)
{
    struct Case
    {
        const char *rule;
        QString told;
    };
    const Case cases[] = {
        {R"(
rule regex: ^\s*EXEC sp_pkeys
  params: @P2 = N'T1'$
  error: 229, 5, 14, 1, The EXECUTE permission was denied on the object 'sp_pkeys'.
)",
         "主キーの列の順序 [dbo].[T1]: The EXECUTE permission was denied on the object 'sp_pkeys'."},
        {R"(
rule contains: and is_primary_key = 'True'
  params: @P2 = N'T1'$
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'indexes'.
)",
         "主キー [dbo].[T1]: The SELECT permission was denied on the object 'indexes'."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.told.toStdString());
        TfrmTable *w = open("T1");
        rules(c.rule);
        executed.clear();
        previewed.clear();
        w->grdColumn->SetRow(rowOf(w, "Code"));
        w->actColDownExecute();
        const QString refusal = compileRefusal(w);
        EXPECT_TRUE(refusal.startsWith("次のものを読み込めなかったため、テーブルの再作成を中止しました。"))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(c.told)) << refusal.toStdString();
        EXPECT_TRUE(previewed.isEmpty());
        EXPECT_TRUE(executed.isEmpty());
        EXPECT_TRUE(w->Modified());
        // The refusal stays: the next case is refused both reads.
        w->SetModified(false);
        delete w;
    }
}

// A HIDDEN toggled on the temporal tab drops the period columns and adds
// them again: ValidFrom's default keeps its name, and what the drop took of
// the two columns (a property of ValidTo, the default's comment, a DENY on
// ValidTo) comes back in the same change; the table's own property, its
// own GRANT and ValidTo's comment (the grid writes it) are not written
// twice. A part that cannot be read stops the change before anything is
// sent.
TEST_F(TableCompileRoadTest, APeriodChangeGivesBackWhatTheDropTook)
{
    rules(R"(
rule regex: order by col\.id, col\.colid\s*$
  params: = 1003$
  result: COLUMN_NAME nvarchar(128), DATA_TYPE nvarchar(128), CHARACTER_OCTET_LENGTH int, NUMERIC_PRECISION tinyint, NUMERIC_SCALE int, CHARACTER_MAXIMUM_LENGTH int, IS_NULLABLE nvarchar(1), COLUMN_DEFAULT nvarchar(4000), comment nvarchar(max), isIdentity int, isPrimary nvarchar(1), scale tinyint, collation nvarchar(128), masking_function nvarchar(4000)
  row: N'ID', N'int', NULL, 10, 0, NULL, N'N', NULL, NULL, 0, N'Y', 0, NULL, NULL
  row: N'ValidFrom', N'datetime2', NULL, 27, 7, NULL, N'N', N'(sysutcdatetime())', NULL, 0, N'N', 7, NULL, NULL
  row: N'ValidTo', N'datetime2', NULL, 27, 7, NULL, N'N', NULL, N'終了時刻', 0, N'N', 7, NULL, NULL
  row: N'Loose', N'datetime2', NULL, 27, 7, NULL, N'Y', NULL, NULL, 0, N'N', 7, NULL, NULL
rule regex: ^\s*select a\.name colname, b\.name constdefname
  params: @P2 = N'TT'$
  result: colname nvarchar(128), constdefname nvarchar(128)
  row: N'ValidFrom', N'DF_TT_ValidFrom'
rule contains: select object_name(a.constid) from sysconstraints a inner join syscolumns b
  params: @P2 = N'TT'
  result: n nvarchar(128)
  row: N'DF_TT_ValidFrom'
rule contains: FROM sys.extended_properties ep INNER JOIN sys.objects o
  params: @P1 = N'dbo', @P2 = N'TT'$
  result: name nvarchar(128), value nvarchar(max), type char(2), parent nvarchar(128), minor_type nvarchar(9), minor_name nvarchar(128), object_name nvarchar(128), parent_type char(2), own int
  row: N'所管', N'総務', 'U ', NULL, NULL, NULL, N'TT', NULL, 1
  row: N'MS_Description', N'終了時刻', 'U ', NULL, N'COLUMN', N'ValidTo', N'TT', NULL, 1
  row: N'単位', N'UTC', 'U ', NULL, N'COLUMN', N'ValidTo', N'TT', NULL, 1
  row: N'MS_Description', N'既定は現在', 'D ', N'TT', NULL, NULL, N'DF_TT_ValidFrom', 'U ', 0
rule contains: FROM sys.database_permissions dp INNER JOIN sys.database_principals gr
  params: @P1 = N'dbo', @P2 = N'TT'$
  result: grantee nvarchar(128), permission_name nvarchar(128), state char(1), column_name nvarchar(128)
  row: N'clerk', N'SELECT', 'G', NULL
  row: N'clerk', N'SELECT', 'D', N'ValidTo'
)");
    EditorServices().Message = [this](const QString &text, int) {
        messages << text;
        return IDYES;
    };
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "a read refused" : "every part read");
        if (refused)
            rules(R"(
rule contains: FROM sys.database_permissions dp INNER JOIN sys.database_principals gr
  params: @P1 = N'dbo', @P2 = N'TT'$
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'database_permissions'.
)");
        TfrmTable *w = open("TT");
        w->pagObject->setCurrentWidget(w->tabTemporal);
        processEvents();
        w->chkTmpHistEndColHidden->setChecked(true);
        executed.clear();
        previewed.clear();
        if (refused) {
            const QString refusal = compileRefusal(w);
            EXPECT_TRUE(refusal.contains(
                "権限 [dbo].[TT]: The SELECT permission was denied on the object 'database_permissions'."))
                << refusal.toStdString();
            EXPECT_TRUE(executed.isEmpty());
            EXPECT_TRUE(previewed.isEmpty());
            delete w;
            continue;
        }
        w->Compile();
        const QString text = executed.join("\n");
        EXPECT_TRUE(text.contains("[ValidFrom]                    datetime2(7) GENERATED ALWAYS AS ROW START HIDDEN "
                                  "CONSTRAINT [DF_TT_ValidFrom] DEFAULT (sysutcdatetime()) NOT NULL,"))
            << text.toStdString();
        const QStringList back{
            "EXEC sp_addextendedproperty N'MS_Description', N'終了時刻', N'schema', N'dbo', N'table', N'TT', N'column', "
            "N'ValidTo'",
            "    EXEC sp_addextendedproperty N'単位', N'UTC', N'SCHEMA', N'dbo', N'TABLE', N'TT', N'COLUMN', N'ValidTo'",
            "    EXEC sp_addextendedproperty N'MS_Description', N'既定は現在', N'SCHEMA', N'dbo', N'TABLE', N'TT', "
            "N'CONSTRAINT', N'DF_TT_ValidFrom'",
            "DENY SELECT ON [dbo].[TT] ([ValidTo]) TO [clerk]"};
        const qsizetype added = executed.indexOf("    PERIOD FOR SYSTEM_TIME ([ValidFrom],[ValidTo])");
        ASSERT_GE(added, 0) << text.toStdString();
        for (const QString &line : back)
            EXPECT_GT(executed.indexOf(line), added) << line.toStdString() << "\n" << text.toStdString();
        EXPECT_EQ(text.count("N'MS_Description', N'終了時刻'"), 1) << text.toStdString();
        EXPECT_FALSE(text.contains("総務")) << text.toStdString();
        EXPECT_FALSE(text.contains("GRANT")) << text.toStdString();
        EXPECT_LT(executed.indexOf(back.last()),
                  executed.indexOf("ALTER TABLE [dbo].[TT] SET (SYSTEM_VERSIONING = ON (HISTORY_TABLE = "
                                   "[dbo].[TT_History], DATA_CONSISTENCY_CHECK = ON))"));
        w->SetModified(false);
        delete w;
    }
}

// A run that did not go through keeps the user's edits: nothing reads the
// table again. Rolled back by its window, the user is told; gone without a
// word (its window went with the main window), the road rolls back what is
// open itself.
TEST_F(TableCompileRoadTest, AnUnfinishedRunKeepsTheEdits)
{
    for (const bool rolledBack : {true, false}) {
        SCOPED_TRACE(rolledBack ? "rolled back" : "window gone");
        TfrmTable *w = open("T3");
        w->grdColumn->SetChecked(tgPrimary, rowOf(w, "B"), true);
        ASSERT_FALSE(w->NeedRecreate());
        EditorServices().ExecuteInTransaction = [&](TfrmObject *owner, const QStringList &sql) {
            executed = sql;
            if (rolledBack)
                throw EDDLRolledBack(QStringLiteral("Cannot insert the value NULL."), false);
            // The script's transaction was begun, and its window went.
            owner->ExecuteSQL(QStringLiteral("BEGIN TRANSACTION"));
            throw EAbort();
        };
        messages.clear();
        script->ClearLog();
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_EQ(executed.value(0), QStringLiteral("SET XACT_ABORT ON"));
        const QStringList sent = sentByTheWindow();
        EXPECT_EQ(sent.contains("ROLLBACK TRANSACTION"), !rolledBack) << sent.join("\n").toStdString();
        EXPECT_TRUE(sent.contains("SET XACT_ABORT OFF")) << sent.join("\n").toStdString();
        for (const QString &s : sent.mid(sent.indexOf("SET XACT_ABORT OFF")))
            EXPECT_FALSE(s.contains("order by col.id, col.colid")) << s.toStdString();
        EXPECT_EQ(messages.size(), rolledBack ? 1 : 0);
        EXPECT_TRUE(w->Modified());
        EXPECT_TRUE(w->grdColumn->Checked(tgPrimary, rowOf(w, "B")));
        EXPECT_TRUE(w->grdColumn->Checked(tgPrimary, rowOf(w, "A")));
        w->SetModified(false);
        delete w;
    }
}
