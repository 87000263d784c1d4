#include "editors/demoservertest.h"

#include "connection/fddlexec.h"
#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "editors/table/fconst.h"
#include "editors/table/findex.h"
#include "editors/table/ftable.h"
#include "editors/table/ftrigger.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"
#include "tds/tdsserver.h"

#include <QPointer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

// What a drop takes comes back on the roads that drop and re-create a part
// of a table (an index, a constraint, a key or default of the in-place
// change, a trigger moved to another table), through the real driver and
// the real run window on the demo catalogue. The test server keeps no
// property and runs no guard: what is checked is the statement sent and its
// place inside the change's transaction.
class GiveBackServerTest : public DemoServerEditorTest
{
protected:
    void SetUp() override
    {
        DemoServerEditorTest::SetUp();
        savedServices = EditorServices();
        savedOption = zkOption;
        RegisterTableEditorWindows();
        zkOption.CloseDDL = true;
        zkOption.AutoTran = false;
        zkOption.ShowDDL = false;
        zkOption.UseLowerName = false;
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return IDYES;
        };
        EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    }
    void TearDown() override
    {
        EditorServices() = savedServices;
        zkOption = savedOption;
        CloseRunWindow();
        DemoServerEditorTest::TearDown();
    }
    void rules(const QString &text)
    {
        QString error;
        ASSERT_TRUE(server.loadRulesText(text, QStringLiteral("case"), &error)) << error.toStdString();
    }
    // The change's statements, from its BEGIN TRANSACTION to its COMMIT,
    // trimmed; empty when the server got no transaction.
    QStringList inTransaction() const
    {
        const QStringList sent = server.statements();
        qsizetype begin = -1;
        for (qsizetype i = 0; i < sent.size(); ++i) {
            const QString t = sent.at(i).trimmed();
            if (t == QLatin1String("BEGIN TRANSACTION"))
                begin = i;
            if (begin >= 0 && t == QLatin1String("COMMIT TRANSACTION")) {
                QStringList out;
                for (qsizetype j = begin; j <= i; ++j)
                    out << sent.at(j).trimmed();
                return out;
            }
        }
        return {};
    }
    // The position of the first statement holding `part` in `statements`.
    static qsizetype At(const QStringList &statements, const QString &part)
    {
        for (qsizetype i = 0; i < statements.size(); ++i)
            if (statements.at(i).contains(part))
                return i;
        return -1;
    }
    TEditorServices savedServices;
    TzkOption savedOption;
    QStringList messages;
};

namespace {

QString AddProperty(const QString &name, const QString &value, const QString &table, const QString &level2,
                    const QString &object)
{
    return QStringLiteral("EXEC sp_addextendedproperty N'%1', N'%2', N'SCHEMA', N'dbo', N'TABLE', N'%3', N'%4', N'%5'")
        .arg(name, value, table, level2, object);
}

} // namespace

// An index and a constraint dropped and created again by their editors:
// the index's property comes back inside the change, under the table the
// index is now on, the CHECK's under its constraint.
TEST_F(GiveBackServerTest, IndexAndConstraintEditorsGiveBackWhatTheDropTook)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    const QString indexProperty =
        AddProperty(QStringLiteral("用途"), QStringLiteral("日付順の一覧"), QStringLiteral("Orders"),
                    QStringLiteral("INDEX"), QStringLiteral("IX_Orders_OrderDate"));
    struct Case
    {
        const char *name;
        std::function<TfrmObjectEditor *()> change;
        QString created; // the statement the property must follow
        QString back;    // the give-back
    };
    const QList<Case> cases{
        {"index, fill factor",
         [&] {
             TfrmIndex *w = TfrmIndex::Open(form, "SalesDB", "dbo", "IX_Orders_OrderDate", omDefine, "Orders");
             w->chkFillFactor->click();
             w->txtFillFactorPercent->setText("80");
             return w;
         },
         "WITH FILLFACTOR = 80", indexProperty},
        {"index moved to Customers",
         [&] {
             TfrmIndex *w = TfrmIndex::Open(form, "SalesDB", "dbo", "IX_Orders_OrderDate", omDefine, "Orders");
             // Customers has no Amount to include.
             w->chkAddColumn->click();
             w->cmbTableName->SetText("Customers");
             w->cmbTableNameExit();
             w->lstTabCol->item(1)->setSelected(true);
             w->btnInsClick();
             return w;
         },
         "ON dbo.Customers",
         AddProperty(QStringLiteral("用途"), QStringLiteral("日付順の一覧"), QStringLiteral("Customers"),
                     QStringLiteral("INDEX"), QStringLiteral("IX_Orders_OrderDate"))},
        {"index from its source",
         [&] {
             TfrmIndex *w = TfrmIndex::Open(form, "SalesDB", "dbo", "IX_Orders_OrderDate", omSource, "Orders");
             w->fraMemo->txtSQL->Lines()->SetTextStr(
                 "CREATE INDEX [IX_Orders_OrderDate]\r\nON [dbo].[Customers]\r\n([CustomerName])\r\ngo\r\n");
             return w;
         },
         "ON [dbo].[Customers]",
         AddProperty(QStringLiteral("用途"), QStringLiteral("日付順の一覧"), QStringLiteral("Customers"),
                     QStringLiteral("INDEX"), QStringLiteral("IX_Orders_OrderDate"))},
        {"CHECK constraint",
         [&] {
             TfrmConst *w = TfrmConst::Open(form, "SalesDB", "dbo", "CK_Orders_Amount", QString());
             w->fraMemoC->txtSQL->Lines()->SetTextStr(QString());
             w->fraMemoC->txtSQL->SetSelText("[Amount] >= 1");
             return w;
         },
         "ADD CONSTRAINT CK_Orders_Amount",
         AddProperty(QStringLiteral("MS_Description"), QStringLiteral("金額は0以上"), QStringLiteral("Orders"),
                     QStringLiteral("CONSTRAINT"), QStringLiteral("CK_Orders_Amount"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        TfrmObjectEditor *w = c.change();
        ASSERT_TRUE(w->Modified() || QString(c.name).contains("source"));
        server.clearLog();
        w->Compile();
        EXPECT_EQ(messages, QStringList());
        const QStringList change = inTransaction();
        const qsizetype created = At(change, c.created);
        const qsizetype back = At(change, c.back);
        EXPECT_GE(created, 0) << change.join("\n---\n").toStdString();
        EXPECT_GT(back, created) << change.join("\n---\n").toStdString();
        // Only where it is missing: a property the server kept is not added twice.
        EXPECT_TRUE(change.value(back).startsWith("IF NOT EXISTS (SELECT * FROM ::fn_listextendedproperty("))
            << change.value(back).toStdString();
        EXPECT_FALSE(w->Modified());
        delete w;
        processEvents();
    }
}

// A property that cannot be read stops the change before anything is sent,
// naming what was not read.
TEST_F(GiveBackServerTest, ARefusedPropertyReadStopsWithNothingSent)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    rules("rule contains: FROM sys.extended_properties ep INNER JOIN sys.indexes ix\n"
          "  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'extended_properties'.\n"
          "rule contains: FROM sys.extended_properties ep INNER JOIN sys.objects o\n"
          "  params: @P2 = N'CK_Orders_Amount'$\n"
          "  error: 229, 5, 14, 1, The SELECT permission was denied on the object 'extended_properties'.\n");
    const struct
    {
        const char *name;
        std::function<TfrmObjectEditor *()> change;
        QString part;
    } cases[] = {
        {"index",
         [&] {
             TfrmIndex *w = TfrmIndex::Open(form, "SalesDB", "dbo", "IX_Orders_OrderDate", omDefine, "Orders");
             w->chkFillFactor->click();
             w->txtFillFactorPercent->setText("80");
             return w;
         },
         "インデックスの拡張プロパティ dbo.Orders.IX_Orders_OrderDate"},
        {"constraint",
         [&] {
             TfrmConst *w = TfrmConst::Open(form, "SalesDB", "dbo", "CK_Orders_Amount", QString());
             w->fraMemoC->txtSQL->Lines()->SetTextStr(QString());
             w->fraMemoC->txtSQL->SetSelText("[Amount] >= 1");
             return w;
         },
         "拡張プロパティ dbo.CK_Orders_Amount"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmObjectEditor *w = c.change();
        server.clearLog();
        QString told;
        try {
            w->Compile();
            ADD_FAILURE() << "the change went on";
        } catch (const Exception &e) {
            told = e.message();
        }
        EXPECT_TRUE(told.contains(c.part)) << told.toStdString();
        EXPECT_TRUE(told.contains("The SELECT permission was denied")) << told.toStdString();
        for (const QString &s : server.statements())
            EXPECT_FALSE(s.contains("BEGIN TRANSACTION") || s.contains("DROP") || s.contains("CREATE"))
                << s.toStdString();
        EXPECT_TRUE(w->Modified());
        w->SetModified(false);
        delete w;
        processEvents();
    }
}

// The in-place change of a table drops and adds again a key whose columns
// change and a default whose value changes: the key's properties (its
// constraint's and its index's) and the default's come back in the change.
TEST_F(GiveBackServerTest, TheInPlaceChangeGivesBackTheKeysAndTheDefaultsProperties)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    struct Case
    {
        const char *name;
        QString database;
        QString table;
        std::function<void(TfrmTable *)> change;
        QString added; // the statement the properties must follow
        QStringList back;
    };
    const auto row = [](TfrmTable *w, const char *column) {
        const int r = int(w->grdColumn->Cols(tgName).indexOf(QString::fromUtf8(column)));
        EXPECT_GT(r, 0) << column;
        return r;
    };
    const QList<Case> cases{
        {"a key column added",
         QStringLiteral("人事DB"),
         QStringLiteral("社員"),
         [&](TfrmTable *w) { w->grdColumn->SetChecked(tgPrimary, row(w, "氏名"), true); },
         QStringLiteral("ADD CONSTRAINT PK_社員"),
         {AddProperty(QStringLiteral("MS_Description"), QStringLiteral("社員の主キー"), QStringLiteral("社員"),
                      QStringLiteral("CONSTRAINT"), QStringLiteral("PK_社員")),
          AddProperty(QStringLiteral("用途"), QStringLiteral("社員番号順"), QStringLiteral("社員"),
                      QStringLiteral("INDEX"), QStringLiteral("PK_社員"))}},
        {"a default changed",
         QStringLiteral("SalesDB"),
         QStringLiteral("Products"),
         [&](TfrmTable *w) { w->grdColumn->SetCells(tgDefault, row(w, "Discontinued"), "((1))"); },
         QStringLiteral("ADD CONSTRAINT DF_Products_Discontinued DEFAULT ((1)) FOR Discontinued"),
         {AddProperty(QStringLiteral("MS_Description"), QStringLiteral("既定は販売中"), QStringLiteral("Products"),
                      QStringLiteral("CONSTRAINT"), QStringLiteral("DF_Products_Discontinued"))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        TfrmTable *w = TfrmTable::Open(form, c.database, "dbo", c.table, omDefine, 0);
        c.change(w);
        ASSERT_FALSE(w->NeedRecreate());
        server.clearLog();
        w->Compile();
        EXPECT_EQ(messages, QStringList());
        const QStringList change = inTransaction();
        const qsizetype added = At(change, c.added);
        EXPECT_GE(added, 0) << change.join("\n---\n").toStdString();
        for (const QString &back : c.back)
            EXPECT_GT(At(change, back), added) << back.toStdString() << "\n" << change.join("\n---\n").toStdString();
        delete w;
        processEvents();
    }
}

// A trigger moved to a table of another schema takes that schema (its text
// names none; one naming another schema than its table's is refused, 2108):
// its property goes under the new schema, which SQL Server demands (15135
// for a table the old schema does not hold, and the change rolls back).
TEST_F(GiveBackServerTest, ATriggerMovedToAnotherSchemaGetsItsPropertyUnderIt)
{
    rules(QStringLiteral(
        "rule contains: N'SCHEMA', N'dbo', N'TABLE', N'Staff'\n"
        "  error: 15135, 1, 16, 1, Object is invalid. Extended properties are not permitted on "
        "'dbo.Staff.trg_Orders_Audit', or the object does not exist.\n"
        "rule regex: (?i)create\\s+trigger\\s+\\[?dbo\\]?\\.\\S+\\s+on\\s+\\[?sales\\]?\\.\n"
        "  error: 2108, 1, 16, 1, Cannot create trigger 'dbo.trg_Orders_Audit' because its schema is different "
        "from the schema of the target table or view.\n"));
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    TfrmTrigger *w = TfrmTrigger::Open(form, "SalesDB", "dbo", "trg_Orders_Audit", omDefine, QString());
    QString text = w->SourceLines().join("\r\n");
    text.replace(QRegularExpression("(?i)(create\\s+trigger\\s+)dbo\\."), "\\1");
    text.replace("on dbo.Orders ", "on sales.Staff ");
    ASSERT_TRUE(text.contains("on sales.Staff ")) << text.toStdString();
    w->fraMemo->txtSQL->Lines()->SetTextStr(text);
    server.clearLog();
    w->Compile();
    EXPECT_EQ(messages, QStringList{"コンパイルは正常に終了しました。"});
    const QStringList sent = server.statements();
    const qsizetype created = At(sent, "on sales.Staff");
    EXPECT_GT(created, 0) << sent.join("\n---\n").toStdString();
    EXPECT_GT(At(sent, "EXEC sp_addextendedproperty N'MS_Description', N'受注更新履歴の記録', N'SCHEMA', N'sales', "
                       "N'TABLE', N'Staff', N'TRIGGER', N'trg_Orders_Audit'"),
              created)
        << sent.join("\n---\n").toStdString();
    EXPECT_EQ(server.fateOf("on sales.Staff"), TdsLogEntry::Fate::Committed);
    delete w;
}

// A trigger moved to another table in its source: its property goes to
// the trigger under the table it is now on, in the compile's transaction.
TEST_F(GiveBackServerTest, ATriggerMovedToAnotherTableGetsItsPropertyThere)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    TfrmTrigger *w = TfrmTrigger::Open(form, "SalesDB", "dbo", "trg_Orders_Audit", omDefine, QString());
    QStringList lines = w->SourceLines();
    const qsizetype on = lines.indexOf(QRegularExpression("^on dbo\\.Orders\\b.*"));
    ASSERT_GE(on, 0) << lines.join("\n").toStdString();
    lines[on].replace("on dbo.Orders ", "on dbo.Customers ");
    w->fraMemo->txtSQL->Lines()->SetTextStr(lines.join("\r\n"));
    server.clearLog();
    w->Compile();
    EXPECT_EQ(messages, QStringList{"コンパイルは正常に終了しました。"});
    const QStringList sent = server.statements();
    const qsizetype created = At(sent, "on dbo.Customers");
    const qsizetype back = At(sent, "N'TABLE', N'Customers', N'TRIGGER', N'trg_Orders_Audit'");
    EXPECT_GT(created, 0) << sent.join("\n---\n").toStdString();
    EXPECT_GT(back, created) << sent.join("\n---\n").toStdString();
    EXPECT_EQ(At(sent, "N'TABLE', N'Orders', N'TRIGGER'"), -1);
    // Inside the compile's transaction, which commits after it.
    EXPECT_EQ(server.fateOf("on dbo.Customers"), TdsLogEntry::Fate::Committed);
    EXPECT_GT(At(sent, "COMMIT"), back) << sent.join("\n---\n").toStdString();
    delete w;
}

// A rebuild whose rows do not come back (from the source tab, or without
// the backup table) leaves the table empty: OrderDetails' key on Orders,
// added again WITH CHECK, would be refused while OrderDetails holds rows.
// That is read first: with a row there the rebuild stops, naming the key
// and its table, with only reads sent; with none it goes as before. A
// rebuild that brings the rows back reads nothing of the kind. While
// OrderDetails holds rows the server refuses the key's re-add (547) on an
// empty Orders, as SQL Server does.
TEST_F(GiveBackServerTest, ARebuildWithoutItsRowsStopsWhereAReferencingTableHasRows)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    const QString noRows =
        QStringLiteral("rule regex: ^\\s*SELECT TOP \\(1\\) 1 FROM \\[dbo\\]\\.\\[OrderDetails\\]\\s*$\n"
                       "  result: x int\n");
    const QString refusedKey =
        QStringLiteral("rule contains: ALTER TABLE dbo.OrderDetails WITH CHECK ADD CONSTRAINT\n"
                       "  error: 547, 0, 16, 1, The ALTER TABLE statement conflicted with the FOREIGN KEY constraint "
                       "\"FK_OrderDetails_Orders\". The conflict occurred in database \"SalesDB\", table "
                       "\"dbo.Orders\", column 'OrderID'.\n");
    const QString readsRows = QStringLiteral("SELECT TOP (1) 1 FROM [dbo].[OrderDetails]");
    const QString keyBack = QStringLiteral("ALTER TABLE dbo.OrderDetails WITH CHECK ADD CONSTRAINT");
    struct Case
    {
        const char *name;
        bool source; // else the definition tab, a column moved
        bool backup;
        bool rows; // OrderDetails answers a row
        bool stops;
        bool reads; // the rows are read
    };
    const Case cases[] = {
        {"source, rows there", true, true, true, true, true},
        {"definition without backup, rows there", false, false, true, true, true},
        {"definition with backup", false, true, true, false, false},
        {"source, no row", true, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRules();
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        // With the rows brought back, the key goes back on a table that has them.
        if (c.rows && !(c.backup && !c.source))
            rules(refusedKey);
        if (!c.rows)
            rules(noRows);
        zkOption.BackupData = c.backup;
        messages.clear();
        TfrmTable *w = TfrmTable::Open(form, "SalesDB", "dbo", "Orders", c.source ? omSource : omDefine, 0);
        if (!c.source) {
            w->grdColumn->SetRow(2);
            w->actColDownExecute();
        }
        server.clearLog();
        QString told;
        try {
            w->Compile();
        } catch (const Exception &e) {
            told = e.message();
        }
        const QStringList sent = server.statements();
        EXPECT_EQ(At(sent, readsRows) >= 0, c.reads) << sent.join("\n---\n").toStdString();
        if (c.stops) {
            EXPECT_TRUE(told.contains("FK_OrderDetails_Orders") && told.contains("dbo.OrderDetails"))
                << told.toStdString();
            EXPECT_TRUE(told.contains("何も実行していません。")) << told.toStdString();
            for (const QString &s : sent)
                EXPECT_FALSE(s.contains("BEGIN TRANSACTION") || s.contains("DROP") || s.contains("CREATE TABLE")
                             || s.contains("ALTER TABLE"))
                    << s.toStdString();
            EXPECT_EQ(messages, QStringList()) << "stopped before the questions";
        } else {
            EXPECT_EQ(told, QString());
            const QStringList change = inTransaction();
            EXPECT_GT(At(change, keyBack), At(change, "CREATE TABLE dbo.Orders"))
                << change.join("\n---\n").toStdString();
        }
        w->SetModified(false);
        delete w;
        processEvents();
    }
}
