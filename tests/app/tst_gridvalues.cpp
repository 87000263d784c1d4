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
#include "editors/table/ftable.h"
#include "support/rules/tdsvalues.h"
#include "support/settle.h"
#include "tds/tdsserver.h"

#include <QApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace gridvalues {

using tdsrules::Column;
using tdsrules::Literal;
using tdsrules::Type;

// The rows the demo catalogue's server sends for dbo.AllTypes.
tdsrules::ResultSet AllTypesRows()
{
    tdsrules::RuleSet rules;
    QString error;
    EXPECT_TRUE(rules.loadFile(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    for (const tdsrules::Answer &a : rules.answer(QStringLiteral("select * from AllTypes")))
        if (a.kind == tdsrules::Answer::Result)
            return a.result;
    ADD_FAILURE() << "no rows of AllTypes";
    return {};
}

// A parameter's value as the column keeps it, as the server's CAST of it to
// the column's type would: the value and its 100 ns below the millisecond.
QPair<QVariant, int> StoredAs(const QVariant &sent, const Column &column)
{
    Literal literal;
    if (sent.isNull()) {
        literal.kind = Literal::Null;
    } else if (sent.typeId() == QMetaType::QByteArray) {
        literal.kind = Literal::Binary;
        literal.bytes = sent.toByteArray();
    } else if (sent.typeId() == QMetaType::Bool) {
        literal.kind = Literal::Number;
        literal.text = sent.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    } else if (sent.typeId() == QMetaType::Double) {
        literal.kind = Literal::Number;
        literal.text = QString::number(sent.toDouble(), 'g', 17);
    } else {
        const bool number =
            sent.typeId() != QMetaType::QString || column.type == Type::Decimal || column.type == Type::Numeric
            || column.type == Type::Money || column.type == Type::SmallMoney || column.type == Type::Float
            || column.type == Type::Real || column.type == Type::Bit || column.type == Type::Int
            || column.type == Type::BigInt || column.type == Type::SmallInt || column.type == Type::TinyInt;
        literal.kind = number ? Literal::Number : Literal::Text;
        literal.national = true;
        literal.text = sent.toString();
    }
    QVariant value;
    int subTicks = 0;
    QString error;
    EXPECT_TRUE(tdsrules::convertLiteral(literal, column, &value, &subTicks, &error)) << error.toStdString();
    // A real keeps a float's digits, as it went on the wire.
    if (column.type == Type::Real && !value.isNull())
        value = double(float(value.toDouble()));
    return {value, subTicks};
}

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

enum class TRoad { Result, DataTab };

class GridCopyTest
    : public GridValuesTest
    , public ::testing::WithParamInterface<TRoad>
{
};

// Records 1 to 3 (NULLs; the maxima with tabs, line ends, quotes and a
// surrogate pair; the minima with empty texts and binaries) selected by
// their indicator, copied and pasted at record 6: each INSERT the server
// receives stores exactly the values it sent for them. The SQL window
// writes no varbinary(max) (a blob is read-only there); the data tab does,
// and reads times and offsets as texts, which it does not write.
TEST_P(GridCopyTest, PastedRecordsStoreTheValuesCopied)
{
    const bool dataTab = GetParam() == TRoad::DataTab;
    TfraData *frame = nullptr;
    if (dataTab) {
        TfrmTable *table = TfrmTable::Open(form, "SalesDB", "dbo", "AllTypes", omData, 0);
        ASSERT_TRUE(table);
        frame = table->fraData;
    } else {
        frame = openResult()->fraData;
    }
    processEvents();
    TzkDBGridV *grid = frame->grdData1;
    TFDQuery *q = frame->qryData;
    ASSERT_TRUE(q->Active());
    ASSERT_TRUE(q->CanModify());
    const tdsrules::ResultSet sent = AllTypesRows();
    ASSERT_EQ(q->FieldCount(), sent.columns.size());
    ASSERT_EQ(q->RecordCount(), 6);
    QWidget *indicator = grid->verticalHeader()->viewport();
    const auto pressIndicator = [&](int record, Qt::KeyboardModifiers shift) {
        const QRect cell = grid->CellRect(0, record + grid->TitleOffset());
        QTest::mouseClick(indicator, Qt::LeftButton, shift, indicator->mapFrom(grid, cell.center()));
    };
    pressIndicator(0, Qt::NoModifier);
    pressIndicator(2, Qt::ShiftModifier);
    ASSERT_EQ(grid->SelectedRows()->Count(), 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    click(grid, 0, 5);
    server.clearLog();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    SettleRoad(QStringLiteral("the paste"));

    static const QRegularExpression columnList(
        QStringLiteral("INSERT INTO \\[SalesDB\\]\\.\\[dbo\\]\\.\\[AllTypes\\] \\(([^)]*)\\)"));
    QList<TdsLogEntry> inserts;
    for (const TdsLogEntry &e : server.log())
        if (e.kind == TdsLogEntry::Rpc && columnList.match(e.text).hasMatch())
            inserts << e;
    ASSERT_EQ(inserts.size(), 3);
    for (int record = 0; record < 3; ++record) {
        SCOPED_TRACE(testing::Message() << "record " << record + 1);
        const TdsLogEntry &insert = inserts.at(record);
        QStringList written = columnList.match(insert.text).captured(1).split(QStringLiteral(", "));
        for (QString &name : written)
            name = name.mid(1, name.size() - 2);
        // The SQL window's blob and the data tab's texts of times, offsets
        // and variants are read-only.
        const QStringList readOnly = dataTab ? QStringList{"c_time", "c_datetime2", "c_datetimeoffset", "c_sql_variant"}
                                             : QStringList{"c_varbinarymax"};
        QStringList expected;
        for (const Column &c : sent.columns)
            if (!readOnly.contains(c.name))
                expected << c.name;
        EXPECT_EQ(written, expected);
        ASSERT_GE(insert.values.size(), written.size());
        for (qsizetype k = 0; k < written.size(); ++k) {
            const int c = int(std::find_if(sent.columns.cbegin(), sent.columns.cend(),
                                           [&](const Column &col) { return col.name == written.at(k); })
                              - sent.columns.cbegin());
            ASSERT_LT(c, sent.columns.size());
            const Column &column = sent.columns.at(c);
            SCOPED_TRACE(column.name.toStdString() + " " + insert.values.at(k).name.toStdString() + " = "
                         + tdsrules::renderValue(insert.values.at(k).value).toStdString());
            QVariant expectedValue = sent.value(record, c);
            if (column.type == Type::Real && !expectedValue.isNull())
                expectedValue = double(float(expectedValue.toDouble()));
            const QPair<QVariant, int> stored = StoredAs(insert.values.at(k).value, column);
            EXPECT_EQ(stored.first.isNull(), expectedValue.isNull());
            EXPECT_EQ(stored.first, expectedValue);
            EXPECT_EQ(stored.second, sent.extraTicks(record, c));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, GridCopyTest, ::testing::Values(TRoad::Result, TRoad::DataTab),
                         [](const ::testing::TestParamInfo<TRoad> &info) {
                             return info.param == TRoad::DataTab ? std::string("DataTab") : std::string("Result");
                         });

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
