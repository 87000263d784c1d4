#include "editors/editortest.h"

#include "connection/fobject_script.h"
#include "core/zkoption.h"
#include "platform/rtl/exceptions.h"
#include "editors/table/ftable.h"

#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/file.h>

// The table script output on the sample catalogue (V13): the rows of
// table_data.rules as INSERT statements, their data files and the index
// scripts behind the CREATE script.
class TableScriptOutputTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        RegisterTableEditorWindows();
        // T1's list comes from the table editor's catalogue, its index
        // IX_T1_NAME from the index editor's; the tables of these tests last.
        for (const char *file :
             {ZK_FIXTURES_DIR "/editors/table_catalogue.rules", ZK_FIXTURES_DIR "/editors/catalogue/index.rules",
              ZK_FIXTURES_DIR "/editors/table_data.rules"}) {
            QString error;
            ASSERT_TRUE(script->LoadFile(QString::fromUtf8(file), &error)) << error.toStdString();
        }
        form = logonAs("V13");
        ASSERT_TRUE(form);
        options.Owner = 0;
        options.Database = 0;
        options.Path = dir.path();
    }

    QString run(const QString &name, const QString &newSchema = {}, const QString &newName = {})
    {
        TScriptRequest request;
        request.ObjectType = 45;
        request.Database = "SalesDB";
        request.Schema = "dbo";
        request.ObjectName = name;
        request.NewSchema = newSchema;
        request.NewObjectName = newName;
        TMemoryScriptSink sink;
        TfrmTable::GetScript(form, request, options, sink);
        return sink.Text;
    }
    // What the options add behind the table's own script.
    QString tail(const QString &name, const QString &newSchema = {}, const QString &newName = {})
    {
        const bool insert = options.Insert, index = options.Index;
        options.Insert = options.Index = false;
        const QString own = run(name, newSchema, newName);
        options.Insert = insert;
        options.Index = index;
        const QString all = run(name, newSchema, newName);
        EXPECT_TRUE(all.startsWith(own)) << all.toStdString();
        return all.mid(own.size());
    }
    QString fileText(const QString &relative) const
    {
        QFile f(dir.filePath(relative));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
    }

    TfrmObject *form = nullptr;
    TScriptOption options;
    QTemporaryDir dir;
};

namespace {

const QString kUse = QStringLiteral("use [SalesDB]\r\ngo\r\n");
const QString kD1Rows = QStringLiteral("INSERT INTO [dbo].[D1]\r\n VALUES(1,N'テスト',NULL,1)\r\ngo\r\n"
                                       "INSERT INTO [dbo].[D1]\r\n VALUES(2,N'O''Neil',N'',0)\r\ngo\r\n");

} // namespace

// Rows into the script itself: the plain table, the identity table (its
// column list and IDENTITY_INSERT around the rows), the same under a copy's
// schema and name, and a table whose server-made columns are left out.
TEST_F(TableScriptOutputTest, InsertsBehindTheCreateScript)
{
    options.Insert = true;
    EXPECT_EQ(tail("D1"), kUse + kD1Rows);
    const QString identityRows = QStringLiteral("INSERT INTO %1\r\n ([ID],[Name])\r\n VALUES(5,N'a')\r\ngo\r\n"
                                                "INSERT INTO %1\r\n ([ID],[Name])\r\n VALUES(7,N'b')\r\ngo\r\n");
    EXPECT_EQ(tail("D2"), kUse + "SET IDENTITY_INSERT [dbo].[D2] ON\r\ngo\r\n" + identityRows.arg("[dbo].[D2]")
                              + "SET IDENTITY_INSERT [dbo].[D2] OFF\r\ngo\r\n");
    EXPECT_EQ(tail("D2", "sales", "D2_copy"), kUse + "SET IDENTITY_INSERT [sales].[D2_copy] ON\r\ngo\r\n"
                                                  + identityRows.arg("[sales].[D2_copy]")
                                                  + "SET IDENTITY_INSERT [sales].[D2_copy] OFF\r\ngo\r\n");
    EXPECT_EQ(tail("D3"), kUse + "INSERT INTO [dbo].[D3]\r\n ([ID],[Name])\r\n VALUES(1,N'x')\r\ngo\r\n");
    // An empty table still switches the database; without the schema
    // prefix and in the logon database nothing is left of it but the rows.
    EXPECT_EQ(tail("DE"), kUse);
    options.Owner = 3;
    options.Database = 1;
    EXPECT_EQ(tail("D1"), QString(kD1Rows).replace("[dbo].[D1]", "[D1]"));
}

// The data files by InsertMode, OneScript, Dir and the tree order; a second
// run appends to the shared file and replaces a table's own file.
TEST_F(TableScriptOutputTest, DataFiles)
{
    options.Insert = true;
    struct Case
    {
        int mode;
        bool oneScript;
        bool dir;
        bool databaseFirst;
        const char *file; // empty: the rows stay in the script
    };
    const Case cases[] = {
        {0, false, true, true, ""},
        {1, true, true, true, ""},
        {2, true, true, false, ""},
        {1, false, false, true, "SalesDB/dbo/DATA/D1.SQL"},
        {1, false, true, false, "DATA/SalesDB/dbo/D1.SQL"},
        {2, false, true, true, "SalesDB/dbo/_DATA.SQL"},
        {2, false, true, false, "TABLE/_DATA.SQL"},
        {2, false, false, true, "_DATA.SQL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " one " << c.oneScript << " dir " << c.dir
                                        << " dbFirst " << c.databaseFirst);
        QTemporaryDir out;
        options.Path = out.path() + "/";
        options.InsertMode = c.mode;
        options.OneScript = c.oneScript;
        options.Dir = c.dir;
        (c.databaseFirst ? form->btnTree1 : form->btnTree2)->setChecked(true);
        const QString rows = tail("D1");
        const QString file = QString::fromUtf8(c.file);
        if (file.isEmpty()) {
            EXPECT_EQ(rows, kUse + kD1Rows);
            EXPECT_TRUE(FilesBelow(out.path()).isEmpty());
            continue;
        }
        EXPECT_TRUE(rows.isEmpty()) << rows.toStdString();
        EXPECT_EQ(FilesBelow(out.path()), QStringList{file});
        // A second run (tail writes the rows once).
        tail("D1");
        tail("DE"); // no rows: no file, nothing appended
        QFile f(out.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString once = kUse + kD1Rows;
        EXPECT_EQ(QString::fromUtf8(f.readAll()), c.mode == 2 ? once + once : once);
        EXPECT_EQ(FilesBelow(out.path()), QStringList{file});
    }

    // The drop pass writes the drop script alone.
    QTemporaryDir out;
    options.Path = out.path() + "/";
    options.InsertMode = 1;
    options.Drop = true;
    options.Insert = options.Index = false;
    const QString drop = run("T1");
    options.Insert = options.Index = true;
    EXPECT_EQ(run("T1"), drop);
    EXPECT_TRUE(drop.contains("DROP TABLE [dbo].[T1]")) << drop.toStdString();
    EXPECT_TRUE(FilesBelow(out.path()).isEmpty());
}

// A data file another writer holds is refused with a message, not cut.
TEST_F(TableScriptOutputTest, DataFileHeldByAnotherWriter)
{
    options.Insert = true;
    options.InsertMode = 1;
    options.Path = dir.path() + "/";
    form->btnTree1->setChecked(true);
    tail("D1");
    const QString file = dir.filePath("SalesDB/dbo/DATA/D1.SQL");
    QFile held(file);
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    try {
        run("D1");
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("他の処理が書き込み中です")) << e.what();
    }
    EXPECT_EQ(fileText("SalesDB/dbo/DATA/D1.SQL"), kUse + kD1Rows);
}

// The index scripts: IX_T1_NAME is written, the indexes behind PK_T1 and
// behind a.b's keys are not (their look-up names the table by its quoted
// parts), and IX_T1_BAD, whose look-up fails, is passed over.
TEST_F(TableScriptOutputTest, IndexScripts)
{
    options.Index = true;
    const QString t1 = tail("T1");
    EXPECT_TRUE(t1.contains("CREATE INDEX [IX_T1_NAME]\r\nON [dbo].[T1]")) << t1.toStdString();
    for (const char *name : {"PK_T1", "IX_T1_BAD"})
        EXPECT_FALSE(t1.contains(QLatin1String(name))) << name;

    EXPECT_EQ(tail("a.b"), QString());
}

// Under the paste's options the index part has the layout of the paste's
// table fixture (tests/fixtures/paste/table.txt): each index after its own
// use line and "go", names bare, no empty line, and the source table named.
TEST_F(TableScriptOutputTest, IndexPartKeepsThePasteLayout)
{
    zkOption.UseLowerName = false;
    options.Index = true;
    EXPECT_EQ(tail("T1", "dbo2", "T2"), "use [SalesDB]\r\ngo\r\nCREATE INDEX IX_T1_NAME\r\nON dbo.T1\r\n(Name)\r\n"
                                        "INCLUDE(Price)\r\nWITH FILLFACTOR = 80\r\nON [FG2]\r\ngo\r\n");
}

// Rows that cannot be read (here no permission): the script says where
// they are missing, with the server's message, and the object fails with
// that message, so that the script output names it instead of reporting
// success.
TEST_F(TableScriptOutputTest, UnreadableRowsAreNotedAndTheObjectFails)
{
    QString error;
    ASSERT_TRUE(script->LoadText(QStringLiteral("rule regex: SELECT \\* FROM \\[dbo\\]\\.\\[D1\\]\\s*$\n"
                                                "  error: 229, 5, 14, 1, The SELECT permission was denied on the "
                                                "object 'D1', database 'SalesDB', schema 'dbo'.\n"),
                                 QStringLiteral("inline"), &error))
        << error.toStdString();
    const QString own = run("D1");
    options.Insert = true;
    TScriptRequest request;
    request.ObjectType = 45;
    request.Database = "SalesDB";
    request.Schema = "dbo";
    request.ObjectName = "D1";
    TMemoryScriptSink sink;
    try {
        TfrmTable::GetScript(form, request, options, sink);
        ADD_FAILURE() << "no error";
    } catch (const EAbort &) {
        ADD_FAILURE() << "silent abort";
    } catch (const Exception &e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.startsWith("データを出力できませんでした。")) << e.what();
        EXPECT_TRUE(message.contains("The SELECT permission was denied on the object 'D1'")) << e.what();
    }
    ASSERT_TRUE(sink.Text.startsWith(own)) << sink.Text.toStdString();
    const QStringList note = sink.Text.mid(own.size()).split("\r\n");
    ASSERT_GE(note.size(), 3) << sink.Text.toStdString();
    EXPECT_EQ(note.at(0), "-- データを出力できませんでした。");
    EXPECT_TRUE(note.at(1).startsWith("-- ") && note.at(1).contains("SELECT permission was denied"))
        << note.at(1).toStdString();
    EXPECT_FALSE(sink.Text.contains("INSERT INTO"));
}

// Where the script leaves the schema out, its comment calls name the schema
// the table will be created in (SCHEMA_NAME() where the script runs), not
// the one it was read from, so the script agrees with itself; where it names
// the schema, both name it.
TEST_F(TableScriptOutputTest, CommentsFollowTheSchemaPrefix)
{
    TScriptRequest request;
    request.ObjectType = 45;
    request.Database = "SalesDB";
    request.Schema = "sales";
    request.ObjectName = "T1";
    const auto scriptWith = [&](int owner) {
        options.Owner = owner;
        TMemoryScriptSink sink;
        TfrmTable::GetScript(form, request, options, sink);
        return sink.Text;
    };
    const QString bare = scriptWith(2);
    EXPECT_TRUE(bare.contains("CREATE TABLE [T1]")) << bare.toStdString();
    EXPECT_TRUE(bare.contains("DECLARE @schema sysname SET @schema = SCHEMA_NAME()\r\n"
                              "EXEC sp_addextendedproperty N'MS_Description', N'テスト表', N'schema', @schema, "
                              "N'table', N'T1'\r\ngo\r\n"))
        << bare.toStdString();
    EXPECT_TRUE(bare.contains("DECLARE @schema sysname SET @schema = SCHEMA_NAME()\r\n"
                              "EXEC sp_addextendedproperty N'MS_Description', N'コード', N'schema', @schema, "
                              "N'table', N'T1', N'column', N'Code'\r\ngo\r\n"))
        << bare.toStdString();
    EXPECT_FALSE(bare.contains("N'sales'")) << bare.toStdString();

    const QString named = scriptWith(0);
    EXPECT_TRUE(named.contains("CREATE TABLE [sales].[T1]")) << named.toStdString();
    EXPECT_TRUE(named.contains("EXEC sp_addextendedproperty N'MS_Description', N'テスト表', N'schema', N'sales', "
                               "N'table', N'T1'\r\ngo\r\n"))
        << named.toStdString();
    EXPECT_FALSE(named.contains("@schema")) << named.toStdString();
}
