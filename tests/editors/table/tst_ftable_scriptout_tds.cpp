#include "connection/testhelpers.h"

#include "connection/fobject_script.h"
#include "core/zkoption.h"
#include "editors/table/ftable.h"
#include "editors/table/tabledata.h"
#include "tds/tdsserver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A row of every kind of value through the real driver: what the layer
// makes of each type reaches the INSERT unchanged, dates in their ISO form
// whatever the date settings.
class TableScriptOutputServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.UseLowerName = true;
        RegisterTableEditorWindows();
    }
    void TearDown() override
    {
        main.reset();
        zkOption = saved;
        SetDBFormatSettings({});
        ShownMainWindowTest::TearDown();
    }
    // The rule files loaded, the server started, a connection window logged
    // on to it.
    TfrmObject *logon(const QStringList &rules)
    {
        QString error;
        for (const QString &file : rules)
            if (!server.loadRules(QStringLiteral(ZK_FIXTURES_DIR "/") + file, &error))
                ADD_FAILURE() << error.toStdString();
        if (!server.start(0, &error))
            ADD_FAILURE() << error.toStdString();
        return new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    }
    // The script of SalesDB's dbo.<name>, with the schema and, outside the
    // logon database, the database named; rows and indexes as asked.
    static QString scriptOf(TfrmObject *form, const QString &name, bool index)
    {
        TScriptRequest request;
        request.ObjectType = 45;
        request.Database = "SalesDB";
        request.Schema = "dbo";
        request.ObjectName = name;
        TScriptOption options;
        options.Owner = 0;
        options.Database = 1;
        options.Insert = true;
        options.Index = index;
        TMemoryScriptSink sink;
        TfrmTable::GetScript(form, request, options, sink);
        return sink.Text;
    }
    TdsServer server;
    TzkOption saved;
};

TEST_F(TableScriptOutputServerTest, EveryKindOfValue)
{
    SetDBFormatSettings({QStringLiteral("dd.MM.yyyy"), QStringLiteral("hh:mm:ss.zzz AP")});
    const QString text = scriptOf(logon({"demo.rules", "editors/table_data.rules"}), "DV", false);

    const QStringList values{"1",
                             "12.5000",
                             "0.1",
                             "N'テスト'",
                             "'O''Brien'",
                             "''",
                             "1",
                             "NULL",
                             "0x0AB0",
                             "'6F9619FF-8B86-D011-B42D-00C04FC964FF'",
                             "N'<a x=\"1\"/>'",
                             "'2024-01-31'",
                             "'12:34:56.1234567'",
                             "'2024-01-31T12:34:56.997'",
                             "'2024-01-31T12:35:00'",
                             "'2024-01-31T12:34:56.1234567'",
                             "'2024-01-31T12:34:56.1234567+09:00'",
                             "NULL"};
    const QString insert = TableInsertStatement(TableInsertHead("[dbo].[DV]", {}), values);
    EXPECT_TRUE(text.endsWith("go\r\n" + insert)) << text.toStdString();
    EXPECT_TRUE(server.statements().contains("use [SalesDB]\r\n SELECT * FROM [dbo].[DV]"))
        << server.statements().join("\n---\n").toStdString();
}

// The demo catalogue's orders with rows and indexes, as `./zk demo` writes
// them: the key's column list and IDENTITY_INSERT around the three rows, the
// date index behind them, the key's index not.
TEST_F(TableScriptOutputServerTest, DemoOrdersWithRowsAndIndexes)
{
    const QString text = scriptOf(logon({"demo.rules"}), "Orders", true);
    const QString head = "INSERT INTO [dbo].[Orders]\r\n ([OrderID],[CustomerID],[OrderDate],[Amount],[Note])\r\n";
    EXPECT_TRUE(text.contains("SET IDENTITY_INSERT [dbo].[Orders] ON\r\ngo\r\n" + head
                              + " VALUES(5001,1,'2024-01-09',15840.0000,NULL)\r\ngo\r\n"))
        << text.toStdString();
    EXPECT_EQ(text.count("INSERT INTO [dbo].[Orders]"), 3);
    EXPECT_TRUE(text.contains(" VALUES(5003,2,'2024-01-15',48000.0000,N'分納可')\r\ngo\r\n"
                              "SET IDENTITY_INSERT [dbo].[Orders] OFF\r\ngo\r\n"));
    EXPECT_TRUE(text.contains("INDEX [IX_Orders_OrderDate]")) << text.toStdString();
    EXPECT_FALSE(text.contains("INDEX [PK_Orders]"));
}
