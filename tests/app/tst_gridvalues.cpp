// Values through the grids' own roads, through the real driver against the
// test server on the demo catalogue's dbo.AllTypes.

#include "connection/testhelpers.h"

#include "controls/rdata.h"
#include "controls/zkdbgrid.h"
#include "controls/zkdbgrid_inplace.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zkoption.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "support/settle.h"
#include "tds/tdsserver.h"

#include <QApplication>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace gridvalues {

class GridValuesTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.AutoTran = false;
        zkOption.UpdateMode = true;
        zkOption.KeepAliveEnabled = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    }
    void TearDown() override
    {
        zkOption = saved;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // The SQL window's result of dbo.AllTypes, open and editable.
    TfrmSQL *openResult()
    {
        auto *sql = new TfrmSQL(form);
        sql->show();
        sql->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("select * from AllTypes"));
        sql->actExecExecute();
        // Room for every record: the editor small, the result large.
        main->resize(1400, 1000);
        if (sql->parentWidget())
            sql->parentWidget()->showMaximized();
        sql->splResult->setSizes({60, 2000});
        processEvents();
        return sql;
    }
    static void click(TzkDBGridV *grid, int field, int record)
    {
        const QRect cell = grid->CellRect(field + grid->IndicatorOffset(), record + grid->TitleOffset());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid->viewport()->mapFrom(grid, cell.center()));
    }
    static void key(int k) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(k)); }
    static void type(const QString &text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    // A value the user may type into a cell of the field; empty for a
    // binary one, which takes no typing.
    static QString TypedFor(const TField *field)
    {
        switch (field->Def().storage) {
        case TDBStorage::Binary: return {};
        case TDBStorage::Bool: return QStringLiteral("1");
        case TDBStorage::Date: return QStringLiteral("2025/01/02");
        case TDBStorage::Time: return QStringLiteral("01:02:03");
        case TDBStorage::DateTime: return QStringLiteral("2025/01/02 03:04:05");
        case TDBStorage::DateTimeOffset: return QStringLiteral("2025/01/02 03:04:05 +09:00");
        case TDBStorage::Guid: return QStringLiteral("00000000-0000-0000-0000-000000000009");
        case TDBStorage::Text:
            return field->Def().typeName == QLatin1String("xml") ? QStringLiteral("<x/>") : QStringLiteral("x");
        default: return QStringLiteral("1");
        }
    }
    // The last write of a grid the server received.
    TdsLogEntry lastWrite() const
    {
        TdsLogEntry found;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Rpc && e.text.contains(QStringLiteral("[SalesDB].[dbo].[AllTypes]")))
                found = e;
        return found;
    }

    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
};

// After a new record left untouched above record 5, a click on each other
// column of record 5 moves the editor there: what is typed there is
// written to that column of record 5. Binary columns take no typing: the
// editor moves and nothing is sent.
TEST_F(GridValuesTest, AClickAfterAnAbandonedInsertMovesTheEditorToTheColumnClicked)
{
    TfrmSQL *sql = openResult();
    TfraData *frame = sql->fraData;
    TzkDBGridV *grid = frame->grdData1;
    TFDQuery *q = frame->qryData;
    ASSERT_TRUE(q->CanModify());
    const int cInt = q->FieldByName(QStringLiteral("c_int"))->Index();
    const QString update = QStringLiteral("UPDATE [SalesDB].[dbo].[AllTypes] SET [%1] = ");
    for (int field = 0; field < q->FieldCount(); ++field) {
        if (field == cInt)
            continue;
        const QString name = q->Fields(field)->FieldName();
        SCOPED_TRACE(name.toStdString());
        sql->actExecExecute();
        server.clearLog();
        click(grid, cInt, 4);
        QTest::mouseClick(frame->btnIns, Qt::LeftButton);
        ASSERT_EQ(q->State(), dsInsert);
        click(grid, field, 5); // record 5, a row down
        EXPECT_EQ(q->State(), dsBrowse);
        EXPECT_EQ(grid->SelectedIndex(), field);
        EXPECT_EQ(q->Fields(0)->AsInteger(), 5);
        const QString typed = TypedFor(q->Fields(field));
        if (typed.isEmpty()) {
            EXPECT_TRUE(grid->InplaceEditor()->isReadOnly());
            continue;
        }
        key(Qt::Key_F2);
        type(typed);
        key(Qt::Key_Up);
        SettleRoad(QStringLiteral("the update"));
        const TdsLogEntry sent = lastWrite();
        EXPECT_TRUE(sent.text.contains(update.arg(name))) << sent.text.toStdString();
        EXPECT_TRUE(sent.text.contains(QStringLiteral("WHERE [id] = @P2"))) << sent.text.toStdString();
        EXPECT_TRUE(sent.params.endsWith(QStringLiteral("@P2 bigint = 5"))) << sent.params.toStdString();
    }
}

// The road as first met: new record above the last one, a click on its
// key, a value, a click on c_int, a value, Up: one statement with both
// values, for record 6.
TEST_F(GridValuesTest, TheFirstRoadWritesEachValueToItsColumn)
{
    TfrmSQL *sql = openResult();
    TfraData *frame = sql->fraData;
    TzkDBGridV *grid = frame->grdData1;
    TFDQuery *q = frame->qryData;
    const int cInt = q->FieldByName(QStringLiteral("c_int"))->Index();
    server.clearLog();
    click(grid, cInt, 5);
    QTest::mouseClick(frame->btnIns, Qt::LeftButton);
    click(grid, 0, 6);
    key(Qt::Key_F2);
    type(QStringLiteral("7"));
    click(grid, cInt, 5);
    EXPECT_EQ(grid->SelectedIndex(), cInt);
    key(Qt::Key_F2);
    type(QStringLiteral("1"));
    key(Qt::Key_Up);
    SettleRoad(QStringLiteral("the update"));
    const TdsLogEntry sent = lastWrite();
    EXPECT_TRUE(sent.text.contains(QStringLiteral("UPDATE [SalesDB].[dbo].[AllTypes] SET [id] = @P1, [c_int] = @P2 ")))
        << sent.text.toStdString();
    EXPECT_EQ(sent.params, QStringLiteral("@P1 bigint = 7, @P2 bigint = 1, @P3 bigint = 6"));
}

} // namespace gridvalues
