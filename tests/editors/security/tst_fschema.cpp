// The schema editor: its scripts per server, the owner's ALTER, a new
// schema, the source page, the delete and a schema that is not there.

#include "editors/editortest.h"
#include "editors/golden.h"

#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "editors/security/fschema.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QRegularExpression>

namespace {

class SchemaEditorTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        // No batch fails unless a test says so (the count of a real run in
        // another test would stay).
        EditorServices().FailedBatches = [] { return 0; };
        zkOption.UseLowerName = false; // regular names stay bare
    }
    TfrmSchema *open(TfrmObject *form, const QString &name, TOpenMode mode = omDefine,
                     const QString &owner = QStringLiteral("dbo"))
    {
        return TfrmObjectEditor::Open<TfrmSchema>(form, "SalesDB", owner, name,
                                                  [mode](TfrmSchema &w) { w.SetOpenMode(mode); });
    }
    QString scriptOf(TfrmObject *form, const QString &name, bool drop, int databaseOption = 0)
    {
        TScriptOption options = ScriptOption;
        options.Database = databaseOption;
        options.Drop = drop;
        TMemoryScriptSink sink;
        TScriptRequest request;
        request.ObjectType = 125;
        request.Database = QStringLiteral("SalesDB");
        request.ObjectName = name;
        TfrmObjectEditor::WriteScript<TfrmSchema>(form, request, options, sink);
        return sink.Text;
    }
};

class SchemaScriptProfileTest
    : public SchemaEditorTest
    , public ::testing::WithParamInterface<const char *>
{
};

// The owner's ALTER is written on every compile, also unchanged; a script
// on Azure has no use line, its DROP included.
TEST_P(SchemaScriptProfileTest, AlterCreateAndDrop)
{
    static TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/editors/security/data/schema_scripts.txt"));
    const QString p = QLatin1String(GetParam());
    TfrmObject *form = logonAs(GetParam());
    ASSERT_TRUE(form);
    TfrmSchema *w = open(form, QStringLiteral("s1"));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cmbOwner->currentText(), QStringLiteral("u1"));
    EXPECT_EQ(w->cmbDatabase->isEnabledTo(w->pnlName), p != QLatin1String("AZ"));
    w->Compile();
    EXPECT_TRUE(golden.Matches(p + QStringLiteral("_alter"), previewed.join("\r\n")));
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after"}));
    auto chop = [](QString s) {
        if (s.endsWith(QLatin1String("\r\n")))
            s.chop(2);
        return s;
    };
    EXPECT_TRUE(golden.Matches(p + QStringLiteral("_create"), chop(scriptOf(form, "s1", false))));
    EXPECT_TRUE(golden.Matches(p + QStringLiteral("_drop"), chop(scriptOf(form, "s1", true))));
}

INSTANTIATE_TEST_SUITE_P(Profiles, SchemaScriptProfileTest, ::testing::Values("V9", "V15", "AZ"));

TEST(SchemaScriptTest, NamesAreBracketed)
{
    const TzkOption saved = zkOption;
    zkOption.UseLowerName = false;
    TSchemaScriptContext c;
    c.Database = QStringLiteral("人事DB");
    c.LogonDatabase = QStringLiteral("SalesDB");
    TSchemaScriptState s{QStringLiteral("a]b"), QStringLiteral("CORP\\tanaka"), false, true};
    QStringList lines;
    SchemaCreateScript(lines, s, c);
    EXPECT_EQ(lines, (QStringList{"use [人事DB]\r\ngo", "CREATE SCHEMA [a]]b] AUTHORIZATION [CORP\\tanaka]", "go"}));
    // No owner: the creator's.
    s.Owner.clear();
    lines.clear();
    SchemaCreateScript(lines, s, c);
    EXPECT_EQ(lines.value(1), QStringLiteral("CREATE SCHEMA [a]]b]"));
    EXPECT_EQ(SchemaDeleteStatement(QStringLiteral("人事DB"), s), QStringLiteral("USE [人事DB] DROP SCHEMA [a]]b]"));
    zkOption = saved;
}

TEST_F(SchemaEditorTest, NewSchemaIsOwnedByTheConnectionsUser)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    TfrmSchema *w = TfrmObjectEditor::Open<TfrmSchema>(form, QString(), QStringLiteral("someone"), QString());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("SCHEMA - 新規"));
    EXPECT_EQ(w->cmbOwner->currentText(), form->g_User);
    EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabSource)));
    EXPECT_TRUE(w->pnlName->isEnabled());
    EXPECT_FALSE(w->Modified());
    EXPECT_THROW(w->Compile(), EAbort);
    w->cmbDatabase->setEditText(QStringLiteral("SalesDB"));
    EXPECT_THROW(w->Compile(), EAbort);
    EXPECT_EQ(messages, (QStringList{"データベース名を入力して下さい。", "名前を入力して下さい。"}));
    w->txtName->setText(QStringLiteral("s9"));
    w->cmbOwnerDropDown();
    EXPECT_EQ(ComboItems(w->cmbOwner), (QStringList{"dbo", "guest", "u1", "u2"}));
    w->cmbOwner->setCurrentIndex(3);
    // The reload after the run finds the new schema.
    rules(R"(
rule contains: where sc.name = @P1
  params: ^@P1 = N's9'$
  result: name nvarchar(128)
  row: N'u2'
)");
    w->Compile();
    EXPECT_EQ(executed, (QStringList{"use [SalesDB]", "go", "CREATE SCHEMA s9 AUTHORIZATION u2", "go"}));
    // Nothing was there before: no source kept before the run.
    EXPECT_EQ(calls.filter("before"), QStringList{});
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("SCHEMA - SalesDB.s9 @ srv1.SalesDB"));
}

TEST_F(SchemaEditorTest, SourcePageRecreatesAfterAQuestion)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    TfrmSchema *w = open(form, QStringLiteral("営業"), omSource);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr().trimmed(),
              QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE SCHEMA 営業 AUTHORIZATION u2\r\ngo"));
    EXPECT_FALSE(w->Modified());
    QString history;
    EditorServices().SaveBefore = [&history](TfrmObject *, const QString &db, const QString &schema,
                                             const QString &name, int kind) {
        history = db + "|" + schema + "|" + name + "|" + QString::number(kind);
    };
    // Asked first; the drop, the text and the permissions on the schema
    // (none here) in one transaction.
    answers = {IDYES};
    w->Compile();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages[0].startsWith(QStringLiteral("ソースから作成すると、スキーマ「営業」を削除してから作成し直します。")));
    EXPECT_EQ(previewed, InOneTransaction({"use [SalesDB]", "go", "DROP SCHEMA 営業", "go", "use [SalesDB]", "go",
                                           "CREATE SCHEMA 営業 AUTHORIZATION u2", "go"}));
    // The history keeps the schema under its own database.
    EXPECT_EQ(history, QStringLiteral("SalesDB||営業|125"));
}

// A new owner takes the schema without its permissions: they are read
// first and given back after the ALTER AUTHORIZATION in one transaction,
// but for the new owner's own; the question names both, with No as its
// default since it warns of a loss. The owner as loaded keeps them: no
// question, nothing given back.
TEST_F(SchemaEditorTest, OwnerChangeGivesThePermissionsBack)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    TfrmSchema *w = open(form, QStringLiteral("s1"));
    ASSERT_TRUE(w);
    w->Compile();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "ALTER AUTHORIZATION ON SCHEMA::s1 TO u1", "go"}));

    w->cmbOwner->setEditText(QStringLiteral("[orph]"));
    int flags = 0;
    EditorServices().Message = [&](const QString &text, int f) {
        messages << text;
        flags = f;
        return answers.isEmpty() ? IDOK : answers.takeFirst();
    };
    answers = {IDYES};
    w->Compile();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_EQ(messages[0], QStringLiteral("スキーマの所有者を変更すると、スキーマに対する権限はすべて削除されます。\r\n"
                                          "スキーマ s1 の所有者を orph に変更した後、次の権限を付け直します:\r\n"
                                          "  GRANT SELECT ON SCHEMA::s1 TO app\r\n"
                                          "スキーマ s1 の次の権限は新しい所有者 orph のもので、"
                                          "所有者には付けられないため失われます:\r\n"
                                          "  GRANT REFERENCES ON SCHEMA::s1 TO orph\r\n"
                                          "よろしいですか？"));
    EXPECT_EQ(executed, InOneTransaction({"use [SalesDB]", "go", "ALTER AUTHORIZATION ON SCHEMA::s1 TO [orph]", "go",
                                          "GRANT SELECT ON SCHEMA::s1 TO app", "go"}));
}

// More permissions than a question can list are told as a count per
// securable, a column's with its table's; every one still goes back.
TEST_F(SchemaEditorTest, OwnerChangeCountsManyPermissionsPerObject)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    QByteArray rule = "rule contains: FROM sys.database_permissions p INNER JOIN sys.database_principals g\n"
                      "  params: ^@P1 = N's1'$\n"
                      "  result: state char(1), permission_name nvarchar(128), class tinyint, sch nvarchar(128), "
                      "name nvarchar(128), col nvarchar(128), securable_type char(2), grantee nvarchar(128)\n"
                      "  row: 'G', N'SELECT', 3, NULL, N's1', NULL, NULL, N'app'\n"
                      "  row: 'G', N'SELECT', 1, N's1', N'T]1', NULL, NULL, N'app'\n";
    for (int i = 1; i <= 20; ++i)
        rule += "  row: 'D', N'UPDATE', 1, N's1', N'T]1', N'c" + QByteArray::number(i) + "', NULL, N'app'\n";
    rules(rule.constData());
    TfrmSchema *w = open(form, QStringLiteral("s1"));
    ASSERT_TRUE(w);
    w->cmbOwner->setEditText(QStringLiteral("u2"));
    answers = {IDYES};
    w->Compile();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("スキーマの所有者を変更すると、スキーマに対する権限はすべて削除されます。\r\n"
                                          "スキーマ s1 の所有者を u2 に変更した後、次の権限を付け直します:\r\n"
                                          "  SCHEMA::s1 の権限 1 件\r\n"
                                          "  OBJECT::s1.[T]]1] の権限 21 件\r\n"
                                          "よろしいですか？"));
    EXPECT_EQ(executed.filter(QRegularExpression(QStringLiteral("^(GRANT|DENY) "))).size(), 22);
    EXPECT_TRUE(executed.contains(QStringLiteral("DENY UPDATE ON OBJECT::s1.[T]]1] (c20) TO app")));
}

// A source text that creates the schema under another name: the question
// says so, the permissions on it go back to the new name, and the window
// follows it.
TEST_F(SchemaEditorTest, RenamedInItsSourceGetsItsPermissionsBack)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    TfrmSchema *w = open(form, QStringLiteral("s1"), omSource);
    ASSERT_TRUE(w);
    rules(R"(
rule contains: where sc.name = @P1
  params: ^@P1 = N's9'$
  result: name nvarchar(128)
  row: N'u1'
)");
    w->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("CREATE SCHEMA s9 AUTHORIZATION u1\r\ngo\r\n"));
    answers = {IDYES};
    w->Compile();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(
        QStringLiteral("ソースから作成すると、スキーマ「s1」を削除してから「s9」として作成し直します。\r\n"
                       "スキーマに対する権限は「s9」に付け直します")))
        << messages[0].toStdString();
    EXPECT_EQ(executed,
              InOneTransaction({"use [SalesDB]", "go", "DROP SCHEMA s1", "go", "CREATE SCHEMA s9 AUTHORIZATION u1",
                                "go", "use [SalesDB]", "go", "GRANT SELECT ON SCHEMA::s9 TO app", "go",
                                "GRANT REFERENCES ON SCHEMA::s9 TO orph", "go"}));
    EXPECT_EQ(w->txtName->text(), QStringLiteral("s9"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("SCHEMA - SalesDB.s9 @ srv1.SalesDB"));
}

TEST_F(SchemaEditorTest, DeleteSendsOneStatement)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    TfrmSchema *w = open(form, QStringLiteral("s1"));
    ASSERT_TRUE(w);
    QPointer<TfrmSchema> alive(w);
    script->ClearLog();
    answers = {IDYES};
    w->Delete();
    // One batch, nothing before it.
    EXPECT_EQ(sentByTheWindow().value(0).trimmed(), QStringLiteral("USE [SalesDB] DROP SCHEMA s1"));
    EXPECT_EQ(messages, (QStringList{"オブジェクトを削除しますか？", "オブジェクトが削除されました。"}));
    processEvents();
    EXPECT_TRUE(alive.isNull() || !alive->isVisible());
}

TEST_F(SchemaEditorTest, MissingSchemaLeavesNoWindow)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    EXPECT_THROW(open(form, QStringLiteral("nosuch")), EAbort);
    EXPECT_EQ(messages, QStringList{"定義情報を読み込めませんでした。"});
    EXPECT_TRUE(scriptOf(form, "nosuch", false).isEmpty());
}

// A new owner takes the schema's permissions: when they cannot be read, the
// change stops before anything is sent, naming the schema with the server's
// text.
TEST_F(SchemaEditorTest, OwnerChangeStopsWhenThePermissionsCannotBeRead)
{
    TfrmObject *form = logonAs("V15");
    ASSERT_TRUE(form);
    TfrmSchema *w = open(form, QStringLiteral("s1"));
    ASSERT_TRUE(w);
    rules(R"(
rule contains: FROM sys.database_permissions p INNER JOIN sys.database_principals g
  params: ^@P1 = N's1'$
  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'database_permissions'.
)");
    w->cmbOwner->setEditText(QStringLiteral("u2"));
    answers = {IDYES};
    QString told;
    try {
        w->Compile();
    } catch (const Exception &e) {
        told = e.message();
    }
    EXPECT_EQ(told, QStringLiteral("次のものを読み込めなかったため、スキーマの所有者の変更を中止しました。"
                                   "何も実行していません。\r\n\r\n"
                                   "権限 s1: The SELECT permission was denied on the object 'database_permissions'."));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_TRUE(executed.isEmpty()) << executed.join("\n").toStdString();
}

} // namespace
