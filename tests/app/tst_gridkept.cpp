// A change of several rows in a grid (a paste of records, a delete of the
// selected ones), in the SQL window's result and in the table editor's data
// tab, through the real driver against the test server on the demo
// catalogue: the third of four rows succeeds, is refused, is chosen as a
// deadlock victim, loses the link or is stopped with ESC, with AutoTran on
// or off and with or without the user's own BEGIN TRAN, in a fresh session,
// after an earlier paste in the same grid or after an edit of a row there.
// Whatever happens, the count the user is told, the rows the grid shows and
// the rows the server keeps agree (the earlier paste's and the edit's
// included), and the rollback or the loss is told exactly once where the
// server's transaction went.

#include "common/untoldnotices.h"
#include "connection/testhelpers.h"

#include "controls/rdata.h"
#include "controls/zkdbgrid.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zknotices.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "editors/fobjecteditor.h"
#include "editors/table/ftable.h"
#include "platform/db/dbwait.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "support/stop/stopwhenheld.h"
#include "support/failingrules.h"
#include "support/settle.h"
#include "support/testcommit.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

// Named: the test folder is compiled as one unit, where another file's
// helpers of the same names live in the anonymous namespace.
namespace gridkept {

enum class TRoad { ResultPaste, ResultDelete, DataTabPaste, DataTabDelete };
enum class TOutcome { Success, Refusal, Deadlock, Drop, Escape };
enum class TMode { AutoTran, AutoTranUserTran, Manual, ManualUserTran };
// What the grid did before the road: nothing, a paste of two records, an
// edit of a row's Phone.
enum class TBefore { Fresh, AfterPaste, AfterEdit };

const char *RoadName(TRoad r)
{
    switch (r) {
    case TRoad::ResultPaste: return "ResultPaste";
    case TRoad::ResultDelete: return "ResultDelete";
    case TRoad::DataTabPaste: return "DataTabPaste";
    case TRoad::DataTabDelete: return "DataTabDelete";
    }
    return "";
}

const char *OutcomeName(TOutcome o)
{
    switch (o) {
    case TOutcome::Success: return "Success";
    case TOutcome::Refusal: return "Refusal";
    case TOutcome::Deadlock: return "Deadlock";
    case TOutcome::Drop: return "Drop";
    case TOutcome::Escape: return "Escape";
    }
    return "";
}

const char *ModeName(TMode m)
{
    switch (m) {
    case TMode::AutoTran: return "AutoTran";
    case TMode::AutoTranUserTran: return "AutoTranUserTran";
    case TMode::Manual: return "Manual";
    case TMode::ManualUserTran: return "ManualUserTran";
    }
    return "";
}

const char *BeforeName(TBefore b)
{
    switch (b) {
    case TBefore::Fresh: return "Fresh";
    case TBefore::AfterPaste: return "AfterPaste";
    case TBefore::AfterEdit: return "AfterEdit";
    }
    return "";
}

bool IsPaste(TRoad r)
{
    return r == TRoad::ResultPaste || r == TRoad::DataTabPaste;
}

// The session's flag is set by a read: it is no work of the user's, so
// that only the grid's own writes make the rollback one to tell.
const char *const kRules = R"(
rule exact: select 'zk_failure_plain'
  set: plain
  rowcount: 0
rule exact: select 'zk_failure_doomed'
  set: doomed
  rowcount: 0
rule exact: select 'zk_failure_held'
  set: held
  rowcount: 0
rule exact: select 'zk_failure_dropped'
  set: dropped
  rowcount: 0
rule regex: (?s)^DECLARE @zk_rows.*\bDELETE FROM \[SalesDB\]\.\[dbo\]\.\[Customers\] WHERE
  result: zk_rows int
  row: 1
)";

const QString kInsert = QStringLiteral("INSERT INTO [SalesDB].[dbo].[Customers]");
const QString kDelete = QStringLiteral("DELETE FROM [SalesDB].[dbo].[Customers]");
const QString kUpdate = QStringLiteral("UPDATE [SalesDB].[dbo].[Customers]");
const QString kUserWork = QStringLiteral("update dbo.Products set ProductName = N'zk' where ProductID = 101");
// The row the edit before the road changes (never one the delete takes),
// its Phone before and after.
const qint64 kEditedId = 5;
const QString kPhoneBefore = QStringLiteral("092-700-8800");
const QString kPhoneEdited = QStringLiteral("099-000-0000");

struct TGridCase
{
    TRoad road;
    TOutcome outcome;
    TMode mode;
    TBefore before;
};

std::string CaseName(const ::testing::TestParamInfo<TGridCase> &info)
{
    return std::string(RoadName(info.param.road)) + "_" + OutcomeName(info.param.outcome) + "_"
           + ModeName(info.param.mode) + "_" + BeforeName(info.param.before);
}

// A session on the demo catalogue with a SQL window, the rules of the
// failures, and every box the user is told kept.
class GridRoadTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // Errors reach the user as at the event boundary: in a box, with
        // the notices it does not already say.
        TzkApplication::SetExceptionHandler(nullptr);
        saved = zkOption;
        zkOption.AutoTran = true;
        zkOption.UpdateMode = true;
        zkOption.KeepAliveEnabled = false;
        zkOption.Progress = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        const QString rules =
            QString::fromUtf8(kRules)
            + FailingRules(QStringLiteral("(?s)INSERT INTO \\[SalesDB\\]\\.\\[dbo\\]\\.\\[Customers\\]"),
                           QStringLiteral("'P0003'"));
        ASSERT_TRUE(server.loadRulesText(rules, QStringLiteral("failures"), &error)) << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        connection = form->dmSQLServer->Connection;
        sql = new TfrmSQL(form);
        boxes = EveryModal(form, [this](QWidget *box, const QString &text) {
            // The delete's question (OK, キャンセル) is answered OK; every
            // other box is what the user was told.
            if (text.contains(QStringLiteral("削除しますか"))) {
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            told << text;
            box->close();
        });
    }
    void TearDown() override
    {
        ExpectNoticesTold();
        zkOption = saved;
        main.reset();
        ShownMainWindowTest::TearDown();
    }

    void runUser(const QString &text)
    {
        sql->fraMemo->txtSQL->Lines()->SetTextStr(text);
        sql->actExecExecute();
    }
    // The frame of the road's grid, its result open and editable.
    TfraData *openRoad(TRoad road)
    {
        TfraData *frame = nullptr;
        if (road == TRoad::ResultPaste || road == TRoad::ResultDelete) {
            auto *results = new TfrmSQL(form);
            results->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("select * from Customers"));
            results->actExecExecute();
            frame = results->fraData;
        } else {
            TfrmTable *table = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omData, 0);
            frame = table ? table->fraData : nullptr;
        }
        processEvents();
        return frame;
    }
    // Pastes records into the frame's grid from its current record on, as
    // the paste command does.
    void pasteRecords(TfraData *frame, const QString &records)
    {
        QApplication::clipboard()->setText(records);
        frame->grdData1->SetSelectedIndex(1);
        frame->grdData1->EditPaste();
    }
    // The fate of a row's call of the change, found by the row's own
    // parameter; none when it was never sent.
    std::optional<TdsLogEntry::Fate> fateOfRow(const QString &statement, const QRegularExpression &params) const
    {
        std::optional<TdsLogEntry::Fate> fate;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Rpc && e.text.contains(statement) && params.match(e.params).hasMatch())
                fate = e.fate;
        return fate;
    }

    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
    TFDConnection *connection = nullptr;
    TfrmSQL *sql = nullptr;
    QTimer *boxes = nullptr;
    QStringList told;
};

class GridKeptTest
    : public GridRoadTest
    , public ::testing::WithParamInterface<TGridCase>
{
};

TEST_P(GridKeptTest, WhatIsToldAndShownIsWhatTheServerKept)
{
    const TGridCase c = GetParam();
    const bool paste = IsPaste(c.road);
    const bool manual = c.mode == TMode::Manual || c.mode == TMode::ManualUserTran;
    const bool userTran = c.mode == TMode::AutoTranUserTran || c.mode == TMode::ManualUserTran;
    // Without AutoTran an earlier paste leaves the driver's transaction
    // open (autocommit off): a delete then goes in it, while a paste
    // commits each row as it is posted.
    const bool driverOpen = manual && c.before == TBefore::AfterPaste;
    // The rows went into a transaction the server holds (AutoTran's, the
    // user's or the driver's); without one each row was kept at once.
    const bool held = !manual || userTran || (driverOpen && !paste);
    const bool ended = held && (c.outcome == TOutcome::Deadlock || c.outcome == TOutcome::Drop);
    const bool failed = c.outcome != TOutcome::Success;
    const int kept = !failed ? 4 : ended ? 0 : 2;
    // What the grid wrote before the road stayed in the transaction the
    // road's failure may end (AutoTran's or the user's); without AutoTran
    // it was kept at once.
    const bool earlierHeld = !manual || userTran;
    const bool earlierKept = !(earlierHeld && ended);
    // The link lost inside the driver's transaction, which held only the
    // failing row: the loss is told, with the row as not added.
    const bool lossTold = ended || (driverOpen && c.outcome == TOutcome::Drop);
    // The link lost at a row's statement outside any transaction: it may
    // have run and been kept at once, so whether it went is not known.
    const bool notKnown = c.outcome == TOutcome::Drop && manual && !userTran && !driverOpen;

    if (manual) {
        zkOption.AutoTran = false;
        form->dmSQLServer->ApplyAutoTran();
        connection->Commit(TFDTestCommit::Key());
    }
    if (userTran) {
        runUser(QStringLiteral("begin tran"));
        runUser(kUserWork);
    }
    TfraData *frame = openRoad(c.road);
    ASSERT_TRUE(frame);
    TFDQuery *q = frame->qryData;
    ASSERT_TRUE(q->Active());
    ASSERT_TRUE(q->CanModify());
    if (c.before == TBefore::AfterPaste) {
        // After the last record: the road's rows (the first four, or those
        // pasted at the second) are not among them.
        q->Last();
        pasteRecords(frame, QStringLiteral("0\tE0001\t先1\r\n0\tE0002\t先2\r\n"));
        q->Cancel();
    } else if (c.before == TBefore::AfterEdit) {
        q->SetRecNo(kEditedId);
        ASSERT_EQ(q->FieldByName(QStringLiteral("CustomerID"))->AsInteger(), kEditedId);
        q->Edit();
        q->FieldByName(QStringLiteral("Phone"))->SetText(kPhoneEdited);
        q->Post();
    }
    const qint64 before = q->RecordCount();
    ASSERT_GE(before, 4);
    // The rows of the change in the order they are sent: the pasted codes,
    // or the first four records deleted from the last.
    QList<QRegularExpression> rowParams;
    QList<qint64> ids;
    for (q->First(); !q->Eof(); q->Next())
        ids << q->FieldByName(QStringLiteral("CustomerID"))->AsInteger();
    for (int k = 0; k < 4; ++k)
        rowParams << QRegularExpression(paste ? QStringLiteral("'P000%1'").arg(k + 1)
                                              : QStringLiteral("^@P1 [^=]*= %1$").arg(ids.at(3 - k)));
    if (!paste) {
        QString error;
        ASSERT_TRUE(server.loadRulesText(
            FailingRules(QStringLiteral("(?s)DELETE FROM \\[SalesDB\\]\\.\\[dbo\\]\\.\\[Customers\\]"),
                         QStringLiteral("^@P1 = %1$").arg(ids.at(1))),
            QStringLiteral("the third delete"), &error))
            << error.toStdString();
    }
    SettleRoad(QStringLiteral("the set-up"));
    // The user's own statements are told as run; nothing else is told yet.
    told.removeIf([](const QString &text) { return text.trimmed().startsWith(QStringLiteral("SQLを実行しました。")); });
    ASSERT_EQ(told, QStringList());

    const char *flag = c.outcome == TOutcome::Refusal    ? "plain"
                       : c.outcome == TOutcome::Deadlock ? "doomed"
                       : c.outcome == TOutcome::Drop     ? "dropped"
                       : c.outcome == TOutcome::Escape   ? "held"
                                                         : nullptr;
    if (flag)
        connection->ExecSQL(QStringLiteral("select 'zk_failure_%1'").arg(QLatin1String(flag)));
    std::optional<TStopWhenHeld> stop;
    if (c.outcome == TOutcome::Escape)
        stop.emplace(HeldOn(server), paste ? kInsert : kDelete, PressEscape(frame->window()));

    const QString statement = paste ? kInsert : kDelete;
    try {
        if (paste) {
            pasteRecords(frame, QStringLiteral("0\tP0001\t貼付1\r\n0\tP0002\t貼付2\r\n"
                                               "0\tP0003\t貼付3\r\n0\tP0004\t貼付4\r\n"));
        } else {
            TBookmarkList *selected = frame->grdData1->SelectedRows();
            selected->Clear();
            for (int n = 1; n <= 4; ++n) {
                q->SetRecNo(n);
                selected->SetCurrentRowSelected(true);
            }
            ASSERT_EQ(selected->Count(), 4);
            frame->btnDel->click();
        }
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
    if (stop) {
        EXPECT_EQ(stop->Failure(), QString()) << stop->Failure().toStdString();
    }
    SettleRoad(QStringLiteral("the change"));
    const QString all = told.join(QStringLiteral("\n---\n"));

    // The count told.
    const QString note =
        paste ? (notKnown ? QStringLiteral("貼り付けた 4 行のうち 3 行目は送信しましたが、追加されたかどうかを確認でき"
                                           "ません（追加済み %1 行、未送信 1 行）。")
                          : QStringLiteral("貼り付けた 4 行のうち 3 行目を追加できませんでした（追加済み %1 行、"
                                           "未送信 1 行）。"))
                    .arg(kept)
              : (notKnown ? QStringLiteral("選択した 4 行のうち %1 行を削除しましたが、次の 1 行は削除されたかどうかを"
                                           "確認できません（未送信 1 行）。")
                          : QStringLiteral("選択した 4 行のうち %1 行を削除しましたが、次の行を削除できませんでした"
                                           "（未送信 1 行）。"))
                    .arg(kept);
    EXPECT_EQ(all.count(note), failed ? 1 : 0) << all.toStdString();
    if (!failed) {
        EXPECT_EQ(all, QString()) << all.toStdString();
    }
    // The rollback or the loss, once where the transaction went, and never
    // where it did not.
    const int rollbackLines = int(all.count(EDBError::TransactionEndedText()));
    const int lossLines = int(all.count(QStringLiteral("確定していない変更は失われています")))
                          + int(all.count(QStringLiteral("コミットされていない変更は破棄されました")));
    EXPECT_EQ(rollbackLines + lossLines, lossTold ? 1 : 0) << all.toStdString();

    // The rows the grid shows (a paste leaves the refused record being
    // filled: it goes with a cancel). A delete that went through reads the
    // result again, which the test server answers unchanged.
    if (q->Active()) {
        q->Cancel();
        if (c.before == TBefore::AfterPaste && (paste || failed)) {
            QStringList codes;
            for (q->First(); !q->Eof(); q->Next())
                if (q->FieldByName(QStringLiteral("CustomerCode"))->AsString().startsWith(QLatin1Char('E')))
                    codes << q->FieldByName(QStringLiteral("CustomerCode"))->AsString();
            codes.sort();
            EXPECT_EQ(codes, earlierKept ? QStringList({"E0001", "E0002"}) : QStringList()) << "the earlier paste";
        } else if (c.before == TBefore::AfterEdit && (paste || failed)) {
            QString phone;
            for (q->First(); !q->Eof(); q->Next())
                if (q->FieldByName(QStringLiteral("CustomerID"))->AsInteger() == kEditedId)
                    phone = q->FieldByName(QStringLiteral("Phone"))->AsString();
            EXPECT_EQ(phone, earlierKept ? kPhoneEdited : kPhoneBefore) << "the edited row";
        }
        if (paste) {
            QStringList codes;
            for (q->First(); !q->Eof(); q->Next())
                if (q->FieldByName(QStringLiteral("CustomerCode"))->AsString().startsWith(QLatin1Char('P')))
                    codes << q->FieldByName(QStringLiteral("CustomerCode"))->AsString();
            codes.sort();
            EXPECT_EQ(codes, QStringList({"P0001", "P0002", "P0003", "P0004"}).mid(0, kept));
        } else if (failed) {
            QList<qint64> shown;
            for (q->First(); !q->Eof(); q->Next())
                shown << q->FieldByName(QStringLiteral("CustomerID"))->AsInteger();
            // The earlier paste's two records went with the transaction too.
            const int earlierGone = c.before == TBefore::AfterPaste && !earlierKept ? 2 : 0;
            EXPECT_EQ(shown.size(), before - kept - earlierGone);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(shown.contains(ids.at(3 - k)), k >= kept) << ids.at(3 - k);
        }
    } else {
        ADD_FAILURE() << "the grid's result was closed";
    }

    // The rows the server keeps: the rows before the third, as the fate
    // lines say once whatever is open is committed. The fourth is never sent
    // after a failure.
    if (connection->LinkUp() && connection->InTransaction()) {
        main->Action(QStringLiteral("actDBCommit"))->trigger();
        SettleRoad(QStringLiteral("the commit"));
    }
    int committed = 0;
    for (int k = 0; k < (failed ? 2 : 4); ++k)
        committed += fateOfRow(statement, rowParams.at(k)) == TdsLogEntry::Fate::Committed;
    EXPECT_EQ(committed, kept);
    if (failed) {
        EXPECT_FALSE(fateOfRow(statement, rowParams.at(3))) << "the row after the failing one was sent";
    }
    if (userTran) {
        EXPECT_EQ(server.fateOf(kUserWork), ended ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Committed);
    }
    const auto earlierFate = earlierKept ? TdsLogEntry::Fate::Committed : TdsLogEntry::Fate::RolledBack;
    if (c.before == TBefore::AfterPaste) {
        for (const char *code : {"'E0001'", "'E0002'"})
            EXPECT_EQ(fateOfRow(kInsert, QRegularExpression(QLatin1String(code))), earlierFate) << code;
    } else if (c.before == TBefore::AfterEdit) {
        EXPECT_EQ(fateOfRow(kUpdate, QRegularExpression(QRegularExpression::escape(kPhoneEdited))), earlierFate);
    }
}

std::vector<TGridCase> AllCases()
{
    std::vector<TGridCase> cases;
    for (TRoad r : {TRoad::ResultPaste, TRoad::ResultDelete, TRoad::DataTabPaste, TRoad::DataTabDelete})
        for (TOutcome o : {TOutcome::Success, TOutcome::Refusal, TOutcome::Deadlock, TOutcome::Drop, TOutcome::Escape})
            for (TMode m : {TMode::AutoTran, TMode::AutoTranUserTran, TMode::Manual, TMode::ManualUserTran})
                for (TBefore b : {TBefore::Fresh, TBefore::AfterPaste, TBefore::AfterEdit})
                    cases.push_back({r, o, m, b});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, GridKeptTest, ::testing::ValuesIn(AllCases()), CaseName);

// --- The user's rollback -----------------------------------------------------------------
// ファイル → ロールバック undoes what a grid wrote in the transaction: the SQL
// window's result shows again what the server holds (the edited row its
// values before, the pasted records gone, the deleted one back at its
// place) without reading its statement again; in AutoTran's transaction
// and in the user's own BEGIN TRAN with AutoTran off.
TEST_F(GridRoadTest, TheUsersRollbackPutsBackWhatTheGridWroteInIt)
{
    const QString select = QStringLiteral("select * from Customers");
    // The menu's rollback, and the user's typed in another SQL window; a
    // batch that may also have committed puts nothing back.
    enum class TWay { Menu, Typed, TypedWithCommit };
    const struct
    {
        bool userTran;
        TWay way;
        const char *trace;
    } cases[] = {
        {false, TWay::Menu, "AutoTran, the menu"},
        {false, TWay::Typed, "AutoTran, typed"},
        {true, TWay::Menu, "the user's BEGIN TRAN, AutoTran off, the menu"},
        {true, TWay::Typed, "the user's BEGIN TRAN, AutoTran off, typed"},
        {true, TWay::TypedWithCommit, "the user's BEGIN TRAN, a batch that also commits"},
    };
    for (const auto &c : cases) {
        const bool userTran = c.userTran;
        SCOPED_TRACE(c.trace);
        if (userTran) {
            zkOption.AutoTran = false;
            form->dmSQLServer->ApplyAutoTran();
            connection->Commit(TFDTestCommit::Key());
            runUser(QStringLiteral("begin tran"));
        }
        TfraData *frame = openRoad(TRoad::ResultPaste);
        ASSERT_TRUE(frame);
        TFDQuery *q = frame->qryData;
        ASSERT_TRUE(q->CanModify());
        const auto shown = [q] {
            QStringList rows;
            for (q->First(); !q->Eof(); q->Next())
                rows << q->FieldByName(QStringLiteral("CustomerCode"))->AsString() + QLatin1Char(' ')
                            + q->FieldByName(QStringLiteral("Phone"))->AsString();
            return rows;
        };
        const QStringList before = shown();
        q->SetRecNo(kEditedId);
        q->Edit();
        q->FieldByName(QStringLiteral("Phone"))->SetText(kPhoneEdited);
        q->Post();
        q->Last();
        pasteRecords(frame, QStringLiteral("0\tE0001\t先1\r\n0\tE0002\t先2\r\n"));
        q->Cancel();
        frame->grdData1->SelectedRows()->Clear();
        q->SetRecNo(2);
        frame->btnDel->click();
        SettleRoad(QStringLiteral("the changes"));
        ASSERT_EQ(shown().size(), before.size() + 1);
        const qsizetype reads = server.statements().filter(select).size();
        told.clear();

        if (c.way == TWay::Menu) {
            main->Action(QStringLiteral("actDBRollback"))->trigger();
        } else if (c.way == TWay::Typed) {
            runUser(QStringLiteral("rollback"));
        } else {
            runUser(QStringLiteral("rollback\nbegin tran\ncommit"));
        }
        SettleRoad(QStringLiteral("the rollback"));
        // A batch that may also have committed puts nothing back by
        // itself: the rows it wrote are read again by their keys.
        EXPECT_EQ(shown(), before);
        EXPECT_EQ(server.statements().filter(select).size(), reads) << "the result was read again";
        if (c.way == TWay::TypedWithCommit) {
            EXPECT_EQ(fateOfRow(kInsert, QRegularExpression(QStringLiteral("'E0002'"))), TdsLogEntry::Fate::RolledBack);
            if (!connection->AutoCommit())
                connection->SetAutoCommit(true);
            continue;
        }
        // Nothing told but the typed run's own line.
        EXPECT_EQ(told, c.way == TWay::Menu ? QStringList() : QStringList{QStringLiteral(" SQLを実行しました。")});
        EXPECT_EQ(fateOfRow(kUpdate, QRegularExpression(QRegularExpression::escape(kPhoneEdited))),
                  TdsLogEntry::Fate::RolledBack);
        EXPECT_EQ(fateOfRow(kInsert, QRegularExpression(QStringLiteral("'E0002'"))), TdsLogEntry::Fate::RolledBack);
        EXPECT_EQ(fateOfRow(kDelete, QRegularExpression(QStringLiteral("@P1"))), TdsLogEntry::Fate::RolledBack);
        if (!connection->AutoCommit())
            connection->SetAutoCommit(true);
    }
}

// --- A batch that ends the transaction and begins another ---------------------------------
// Window A's grid (the SQL window's result, the data tab) edits a row's
// Phone inside a transaction the user began; window B's batch then ends
// that transaction and begins another, or rolls back to a savepoint taken
// before the edit. The count of levels comes out as it was; the grid shows
// what the fate lines leave on the server, never a value put back that
// was committed nor one kept that was rolled back, and never reads its
// whole result again. A server before 2016 tells no identity of its
// transaction: nothing is asked of it that it would refuse, and what may
// have ended the transaction is read again all the same.

enum class TStep {
    RollbackBegin,
    CommitBeginThenRollback,
    SavepointThenCommit,        // save tran s1 before the edit; rollback tran s1; commit
    SavepointAfterThenRollback, // save tran s1 after the edit; rollback tran s1; rollback
    RollbackBeginUpdateCommit,
};

struct TTranCase
{
    TStep step;
    bool dataTab;
    bool autoTran;
    bool olderServer = false;
};

std::string TranCaseName(const ::testing::TestParamInfo<TTranCase> &info)
{
    const char *step = info.param.step == TStep::RollbackBegin                ? "RollbackBegin"
                       : info.param.step == TStep::CommitBeginThenRollback    ? "CommitBeginThenRollback"
                       : info.param.step == TStep::SavepointThenCommit        ? "SavepointThenCommit"
                       : info.param.step == TStep::SavepointAfterThenRollback ? "SavepointAfterThenRollback"
                                                                              : "RollbackBeginUpdateCommit";
    return std::string(step) + (info.param.dataTab ? "_DataTab" : "_Result")
           + (info.param.autoTran ? "_AutoTran" : "_Manual") + (info.param.olderServer ? "_Server2014" : "");
}

// The edit is a row of the server's, which its transaction's rollback (or
// the savepoint's) undoes; the row read again by its key says which.
const char *const kEditedRowRules = R"(
rule regex: (?s)^DECLARE @zk_rows int = 0.*\bUPDATE \[SalesDB\]\.\[dbo\]\.\[Customers\] SET 
  params: 099-000-0000
  write: phone edited
  result: zk_rows int
  row: 1
rule regex: (?s)^SELECT TOP \(1\) .* FROM \[SalesDB\]\.\[dbo\]\.\[Customers\] WITH \(NOWAIT\) WHERE \[CustomerID\] = 
  params: ^@P1 = 5$
  if: phone edited
  result: CustomerID int, CustomerCode varchar(10), CustomerName nvarchar(100), Prefecture nvarchar(10), Phone varchar(20), CreatedAt datetime
  row: 5, 'C0005', N'九州フーズ株式会社', N'福岡県', '099-000-0000', '2023-05-18 11:30:45.000'
rule contains: update dbo.Products set ProductName = N'zk' where ProductID = 101
  rowcount: 1
)";

class GridSessionTranTest
    : public GridRoadTest
    , public ::testing::WithParamInterface<TTranCase>
{
protected:
    void SetUp() override
    {
        // The logon tells the version: set before the session logs on.
        if (GetParam().olderServer)
            server.setMajorVersion(12);
        GridRoadTest::SetUp();
    }
    QString phoneShown(TFDQuery *q)
    {
        QString phone;
        for (q->First(); !q->Eof(); q->Next())
            if (q->FieldByName(QStringLiteral("CustomerID"))->AsInteger() == kEditedId)
                phone = q->FieldByName(QStringLiteral("Phone"))->AsString();
        return phone;
    }
};

TEST_P(GridSessionTranTest, TheGridShowsWhatTheServerKeptAfterTheOtherWindowsBatch)
{
    const TTranCase c = GetParam();
    QString error;
    ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kEditedRowRules), QStringLiteral("edited row"), &error))
        << error.toStdString();
    if (!c.autoTran) {
        zkOption.AutoTran = false;
        form->dmSQLServer->ApplyAutoTran();
        connection->Commit(TFDTestCommit::Key());
    }
    runUser(QStringLiteral("begin tran"));
    if (c.step == TStep::SavepointThenCommit)
        runUser(QStringLiteral("save tran s1"));
    TfraData *frame = openRoad(c.dataTab ? TRoad::DataTabPaste : TRoad::ResultPaste);
    ASSERT_TRUE(frame);
    TFDQuery *q = frame->qryData;
    ASSERT_TRUE(q->CanModify());
    const QString select = q->SQL();
    q->SetRecNo(kEditedId);
    ASSERT_EQ(q->FieldByName(QStringLiteral("CustomerID"))->AsInteger(), kEditedId);
    q->Edit();
    q->FieldByName(QStringLiteral("Phone"))->SetText(kPhoneEdited);
    q->Post();
    SettleRoad(QStringLiteral("the edit"));
    const qsizetype reads = server.statements().filter(select.trimmed()).size();

    switch (c.step) {
    case TStep::RollbackBegin: runUser(QStringLiteral("rollback\nbegin tran")); break;
    case TStep::CommitBeginThenRollback:
        runUser(QStringLiteral("commit\nbegin tran"));
        SettleRoad(QStringLiteral("the commit"));
        EXPECT_EQ(phoneShown(q), kPhoneEdited);
        runUser(QStringLiteral("rollback"));
        break;
    case TStep::SavepointThenCommit:
        runUser(QStringLiteral("rollback tran s1"));
        SettleRoad(QStringLiteral("the savepoint's rollback"));
        EXPECT_EQ(phoneShown(q), kPhoneBefore);
        runUser(QStringLiteral("commit"));
        break;
    case TStep::SavepointAfterThenRollback:
        runUser(QStringLiteral("save tran s1"));
        runUser(QStringLiteral("rollback tran s1"));
        SettleRoad(QStringLiteral("the savepoint's rollback"));
        EXPECT_EQ(phoneShown(q), kPhoneEdited);
        runUser(QStringLiteral("rollback"));
        break;
    case TStep::RollbackBeginUpdateCommit:
        runUser(QStringLiteral("rollback\nbegin tran\n") + kUserWork + QStringLiteral("\ncommit"));
        break;
    }
    SettleRoad(QStringLiteral("the other window's batch"));

    // Each step leaves the edit's fate certain on the server; the grid
    // shows it.
    const bool committed = c.step == TStep::CommitBeginThenRollback && !c.autoTran;
    const std::optional<TdsLogEntry::Fate> fate =
        fateOfRow(kUpdate, QRegularExpression(QRegularExpression::escape(kPhoneEdited)));
    EXPECT_EQ(fate, committed ? TdsLogEntry::Fate::Committed : TdsLogEntry::Fate::RolledBack);
    EXPECT_EQ(phoneShown(q), fate == TdsLogEntry::Fate::Committed ? kPhoneEdited : kPhoneBefore);
    EXPECT_EQ(server.statements().filter(select.trimmed()).size(), reads) << "the result was read again";
    told.removeIf([](const QString &text) { return text.trimmed().startsWith(QStringLiteral("SQLを実行しました。")); });
    EXPECT_EQ(told, QStringList());
    // The identity is asked of a server that knows it, with the count, and
    // of no other.
    const qsizetype idReads = server.statements().filter(QStringLiteral("CURRENT_TRANSACTION_ID()")).size();
    if (c.olderServer)
        EXPECT_EQ(idReads, 0);
    else
        EXPECT_GT(idReads, 0);
    if (connection->InTransaction())
        connection->Rollback();
}

std::vector<TTranCase> TranCases()
{
    std::vector<TTranCase> cases;
    const TStep steps[] = {TStep::RollbackBegin, TStep::CommitBeginThenRollback, TStep::SavepointThenCommit,
                           TStep::SavepointAfterThenRollback, TStep::RollbackBeginUpdateCommit};
    for (TStep s : steps)
        for (bool dataTab : {false, true})
            for (bool autoTran : {false, true})
                cases.push_back({s, dataTab, autoTran});
    for (TStep s : steps)
        for (bool autoTran : {false, true})
            cases.push_back({s, false, autoTran, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryStep, GridSessionTranTest, ::testing::ValuesIn(TranCases()), TranCaseName);

// A row to read again that another session holds locked is not waited for:
// the grid keeps what it shows and says on the status line that it may
// differ from the server's.
TEST_F(GridRoadTest, ARowLockedElsewhereIsNotWaitedForAndSaidToMayDiffer)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kEditedRowRules), QStringLiteral("edited row"), &error))
        << error.toStdString();
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule regex: (?s)^SELECT TOP \\(1\\) .* WITH \\(NOWAIT\\) WHERE \\[CustomerID\\] = \n"
                       "  params: ^@P1 = 5$\n"
                       "  error: 1222, 51, 16, 1, Lock request time out period exceeded.\n"),
        QStringLiteral("locked"), &error))
        << error.toStdString();
    zkOption.AutoTran = false;
    form->dmSQLServer->ApplyAutoTran();
    connection->Commit(TFDTestCommit::Key());
    runUser(QStringLiteral("begin tran"));
    TfraData *frame = openRoad(TRoad::ResultPaste);
    ASSERT_TRUE(frame);
    TFDQuery *q = frame->qryData;
    q->SetRecNo(kEditedId);
    q->Edit();
    q->FieldByName(QStringLiteral("Phone"))->SetText(kPhoneEdited);
    q->Post();
    SettleRoad(QStringLiteral("the edit"));
    const qsizetype sent = server.statements().size();
    runUser(QStringLiteral("rollback\nbegin tran\n") + kUserWork + QStringLiteral("\ncommit"));
    SettleRoad(QStringLiteral("the other window's batch"));
    EXPECT_EQ(server.statements().mid(sent).filter(QStringLiteral("WITH (NOWAIT)")).size(), 1);
    QString phone;
    for (q->First(); !q->Eof(); q->Next())
        if (q->FieldByName(QStringLiteral("CustomerID"))->AsInteger() == kEditedId)
            phone = q->FieldByName(QStringLiteral("Phone"))->AsString();
    EXPECT_EQ(phone, kPhoneEdited);
    EXPECT_EQ(main->stsMain()->PanelText(2),
              QStringLiteral(
                  "編集した行の一部はサーバーから読み直せませんでした。表示がサーバーの値と異なる可能性があります。"));
    told.removeIf([](const QString &text) { return text.trimmed().startsWith(QStringLiteral("SQLを実行しました。")); });
    EXPECT_EQ(told, QStringList());
}

// --- The user's own BEGIN inside the driver's transaction ------------------------------------
// A paste leaves the session in manual commit (AutoTran off). A level the
// user's own BEGIN opened inside the driver's transaction is the user's:
// a grid's edit stays in it, and the user's ROLLBACK undoes the edit and
// the user's UPDATE. Without the user's BEGIN the grid's commit takes the
// user's pending UPDATE along, and says so once.
class GridUserLevelTest
    : public GridRoadTest
    , public ::testing::WithParamInterface<bool>
{
};

TEST_P(GridUserLevelTest, AGridsCommitNeverEndsALevelTheUserBegan)
{
    const bool userBegin = GetParam();
    zkOption.AutoTran = false;
    form->dmSQLServer->ApplyAutoTran();
    connection->Commit(TFDTestCommit::Key());
    TfraData *frame = openRoad(TRoad::ResultPaste);
    ASSERT_TRUE(frame);
    TFDQuery *q = frame->qryData;
    ASSERT_TRUE(q->CanModify());
    q->Last();
    pasteRecords(frame, QStringLiteral("0\tE0001\t先1\r\n"));
    q->Cancel();
    SettleRoad(QStringLiteral("the paste"));
    ASSERT_FALSE(connection->AutoCommit());
    if (userBegin)
        runUser(QStringLiteral("begin tran"));
    runUser(kUserWork);
    SettleRoad(QStringLiteral("the user's update"));
    told.clear();

    for (q->First(); !q->Eof() && q->FieldByName(QStringLiteral("CustomerID"))->AsInteger() != kEditedId;)
        q->Next();
    ASSERT_EQ(q->FieldByName(QStringLiteral("CustomerID"))->AsInteger(), kEditedId);
    q->Edit();
    q->FieldByName(QStringLiteral("Phone"))->SetText(kPhoneEdited);
    q->Post();
    SettleRoad(QStringLiteral("the edit"));
    const auto edit = [this] {
        return fateOfRow(kUpdate, QRegularExpression(QRegularExpression::escape(kPhoneEdited)));
    };
    const QString all = told.join(QStringLiteral("\n---\n"));
    const QString notice = CommittedFirstText(QStringLiteral("レコードの書き込み"));
    if (userBegin) {
        EXPECT_TRUE(connection->InTransaction());
        EXPECT_EQ(edit(), TdsLogEntry::Fate::Open);
        EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Open);
        EXPECT_EQ(all, QString()) << all.toStdString();
        runUser(QStringLiteral("rollback"));
        SettleRoad(QStringLiteral("the user's rollback"));
        EXPECT_EQ(edit(), TdsLogEntry::Fate::RolledBack);
        EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::RolledBack);
        QString phone;
        for (q->First(); !q->Eof(); q->Next())
            if (q->FieldByName(QStringLiteral("CustomerID"))->AsInteger() == kEditedId)
                phone = q->FieldByName(QStringLiteral("Phone"))->AsString();
        EXPECT_EQ(phone, kPhoneBefore);
    } else {
        EXPECT_EQ(edit(), TdsLogEntry::Fate::Committed);
        EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Committed);
        EXPECT_EQ(all.count(notice), 1) << all.toStdString();
    }
    connection->SetAutoCommit(true);
}

INSTANTIATE_TEST_SUITE_P(BeginOrNot, GridUserLevelTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "UsersBegin" : "NoBegin");
                         });

// --- A session that stays lost ------------------------------------------------------------
// The link goes while the user's work is pending in AutoTran's transaction,
// with nothing to log on again (keep-alive off): the statement that meets
// the loss tells that the work was lost; every later one on that session,
// the SQL window's and the grid's, says only that the session cannot run it.
TEST_F(GridRoadTest, ALossInTheTransactionIsToldOnceWhateverRunsAfterIt)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: %1\n  rowcount: 1\n").arg(kUserWork),
                                     QStringLiteral("work"), &error))
        << error.toStdString();
    TfraData *frame = openRoad(TRoad::ResultPaste);
    ASSERT_TRUE(frame);
    TFDQuery *q = frame->qryData;
    ASSERT_TRUE(q->CanModify());
    runUser(kUserWork);
    SettleRoad(QStringLiteral("the user's update"));
    told.clear();
    server.dropConnections();
    // Each as the user's command: what it raises is shown as the program
    // shows it.
    RunAsCommand([this] { runUser(QStringLiteral("select 1")); });
    RunAsCommand([this] { runUser(QStringLiteral("select 2")); });
    q->SetRecNo(kEditedId);
    RunAsCommand([q] {
        q->Edit();
        q->FieldByName(QStringLiteral("Phone"))->SetText(kPhoneEdited);
        q->Post();
    });
    q->Cancel();
    SettleRoad(QStringLiteral("the statements after the loss"));
    const QString all = told.join(QStringLiteral("\n---\n"));
    ASSERT_GE(told.size(), 3) << all.toStdString();
    EXPECT_EQ(all.count(QStringLiteral("確定していない変更は失われています")), 1) << all.toStdString();
    EXPECT_TRUE(told.first().contains(QStringLiteral("確定していない変更は失われています"))) << all.toStdString();
    for (const QString &later : told.mid(1))
        EXPECT_TRUE(later.contains(QStringLiteral("この接続では SQL を実行できません。"))) << all.toStdString();
    EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::RolledBack);
    EXPECT_FALSE(connection->LinkUp());
}

// In the manual commit a paste leaves, a result that opens commits what is
// open: the user's UPDATE pending from before is told committed, once; the
// result's own statement, and a result after it, tell nothing.
TEST_F(GridRoadTest, AResultOpenedInManualCommitTellsTheCommitOfPendingWorkOnce)
{
    QString error;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule contains: %1\n  rowcount: 1\n").arg(kUserWork),
                                     QStringLiteral("work"), &error))
        << error.toStdString();
    zkOption.AutoTran = false;
    form->dmSQLServer->ApplyAutoTran();
    connection->Commit(TFDTestCommit::Key());
    TfraData *frame = openRoad(TRoad::ResultPaste);
    ASSERT_TRUE(frame);
    frame->qryData->Last();
    pasteRecords(frame, QStringLiteral("0\tE0001\t先1\r\n"));
    frame->qryData->Cancel();
    SettleRoad(QStringLiteral("the paste"));
    ASSERT_FALSE(connection->AutoCommit());
    runUser(kUserWork);
    SettleRoad(QStringLiteral("the user's update"));
    ASSERT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Open);
    told.clear();
    const QString notice = CommittedFirstText(QStringLiteral("結果の表示"));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first result" : "the next one");
        runUser(QStringLiteral("select * from Customers"));
        SettleRoad(QStringLiteral("the result"));
        const QString all = told.join(QStringLiteral("\n---\n"));
        EXPECT_EQ(all.count(notice), run == 0 ? 1 : 0) << all.toStdString();
        EXPECT_EQ(server.fateOf(kUserWork), TdsLogEntry::Fate::Committed);
        told.clear();
    }
    connection->SetAutoCommit(true);
}

// --- A row whose outcome the lost link took ----------------------------------------------
// The link goes after the server carried out what a row sent, before its
// answer came: at the row's commit (AutoTran off, in the manual commit an
// earlier paste leaves), at the end of the row's write, which commits
// itself outside a transaction (AutoTran off, autocommit), or at the end
// of its write in AutoTran's transaction. A paste of
// four records and a delete of four stop at the third; an edit is one row.
// Where the row may stand, it is told as sent with its outcome not known,
// in the headline as in the count; where the transaction took it, as not
// done. The grid shows what the server keeps, or the row as the user left
// it where that is not known; no driver's word on the link is shown.

enum class TLostKind { Paste, Delete, Edit };
enum class TLostAt { Commit, Statement, AutoTran };

struct TLostCase
{
    const char *id;
    TLostKind kind;
    TLostAt at;
    // The first line told, and the line of the loss that comes once.
    const char *headline;
    const char *loss;
    // The fate of each row sent, in the order sent: C committed, R rolled
    // back, - never sent.
    const char *fates;
    // The rows the grid shows of the road's once a record still being
    // filled or edited is cancelled: the codes of those pasted, whether
    // each deleted row (in the order sent) is still there, or the Phone of
    // the edited row.
    const char *shown;
};

const char *const kCommitLost =
    "コミットの実行中にサーバーとの接続が切断されました。変更がコミットされたかどうかを確認できません。";
const char *const kMayHaveRun = "この SQL はサーバーで実行された可能性も、実行されていない可能性もあります。";
const char *const kLostWithTransaction = "確定していない変更は失われています";

const TLostCase kLostCases[] = {
    {"PasteAtCommit", TLostKind::Paste, TLostAt::Commit,
     "貼り付けた 4 行のうち 3 行目は送信しましたが、追加されたかどうかを確認できません（追加済み 2 行、未送信 1 行）。",
     kCommitLost, "CCC-", "P0001 P0002 P0003"},
    {"PasteAtStatement", TLostKind::Paste, TLostAt::Statement,
     "貼り付けた 4 行のうち 3 行目は送信しましたが、追加されたかどうかを確認できません（追加済み 2 行、未送信 1 行）。",
     kMayHaveRun, "CCC-", "P0001 P0002"},
    {"PasteInAutoTran", TLostKind::Paste, TLostAt::AutoTran,
     "貼り付けた 4 行のうち 3 行目を追加できませんでした（追加済み 0 行、未送信 1 行）。", kLostWithTransaction, "RRR-",
     ""},
    {"DeleteAtCommit", TLostKind::Delete, TLostAt::Commit,
     "選択した 4 行のうち 0 行を削除しましたが、次の 4 行は削除されたかどうかを確認できません（未送信 0 行）。",
     kCommitLost, "CCCC", "gone gone gone gone"},
    {"DeleteAtStatement", TLostKind::Delete, TLostAt::Statement,
     "選択した 4 行のうち 2 行を削除しましたが、次の 1 行は削除されたかどうかを確認できません（未送信 1 行）。",
     kMayHaveRun, "CCC-", "gone gone shown shown"},
    {"DeleteInAutoTran", TLostKind::Delete, TLostAt::AutoTran,
     "選択した 4 行のうち 0 行を削除しましたが、次の行を削除できませんでした（未送信 1 行）。", kLostWithTransaction,
     "RRR-", "shown shown shown shown"},
    {"EditAtCommit", TLostKind::Edit, TLostAt::Commit,
     "コミットの実行中にサーバーとの接続が切断されました。変更がコミットされたかどうかを確認できません。サーバーで確認"
     "してください。",
     kCommitLost, "C", "099-000-0000"},
    {"EditAtStatement", TLostKind::Edit, TLostAt::Statement,
     "SQL の実行中にサーバーとの接続が切断されました。この SQL はサーバーで実行された可能性も、実行されていない可能性も"
     "あります。結果を確認してから実行し直してください。",
     kMayHaveRun, "C", "092-700-8800"},
    {"EditInAutoTran", TLostKind::Edit, TLostAt::AutoTran,
     "トランザクション中にサーバーとの接続が切断されました。確定していない変更は失われています。この接続では SQL "
     "を実行できません。接続し直してください。",
     kLostWithTransaction, "R", "092-700-8800"},
};

void PrintTo(const TLostCase &c, std::ostream *os)
{
    *os << c.id;
}

class GridLostAnswerTest
    : public GridRoadTest
    , public ::testing::WithParamInterface<std::tuple<TLostCase, bool>>
{
};

TEST_P(GridLostAnswerTest, TellsARowThatMayStandAsNotKnown)
{
    const auto &[c, dataTab] = GetParam();
    // The third record's write (or the edit's) is carried out, then the
    // link goes: at once, or at the commit that follows it.
    const QString row = c.kind == TLostKind::Paste    ? QStringLiteral("'P0003'")
                        : c.kind == TLostKind::Delete ? QStringLiteral("^@P1 [^=]*= %1$")
                                                      : QRegularExpression::escape(kPhoneEdited);
    const QString write = c.kind == TLostKind::Paste ? kInsert : c.kind == TLostKind::Delete ? kDelete : kUpdate;
    const auto rules = [&](const QString &params) {
        const auto head = [&](const QString &tail) {
            return QStringLiteral("rule regex: (?s)%1%2\n  params: %3\n")
                .arg(QRegularExpression::escape(write), tail, params);
        };
        // The write's batch runs to its last statement, its own COMMIT
        // included where it has one, and the link goes before its answer.
        return head(QStringLiteral(".*\\KSELECT @zk_rows AS zk_rows"))
               + QStringLiteral("  if: lost after run\n  drop: before the end of the batch\n") + head(QString())
               + QStringLiteral("  if: lost at commit\n  set: drop the commit\n  result: zk_rows int\n  row: 1\n"
                                "rule exact: tm commit, begin\n  if: drop the commit\n  drop\n"
                                "rule exact: select 'zk_lost_after_run'\n  set: lost after run\n  rowcount: 0\n"
                                "rule exact: select 'zk_lost_at_commit'\n  set: lost at commit\n  rowcount: 0\n");
    };

    if (c.at != TLostAt::AutoTran) {
        zkOption.AutoTran = false;
        form->dmSQLServer->ApplyAutoTran();
        connection->Commit(TFDTestCommit::Key());
    }
    TfraData *frame = openRoad(dataTab ? TRoad::DataTabPaste : TRoad::ResultPaste);
    ASSERT_TRUE(frame);
    TFDQuery *q = frame->qryData;
    ASSERT_TRUE(q->Active());
    ASSERT_TRUE(q->CanModify());
    // The rows of the road in the order sent.
    QList<qint64> ids;
    for (q->First(); !q->Eof(); q->Next())
        ids << q->FieldByName(QStringLiteral("CustomerID"))->AsInteger();
    ASSERT_GE(ids.size(), 5);
    QList<QRegularExpression> sent;
    for (int k = 0; k < (c.kind == TLostKind::Edit ? 1 : 4); ++k)
        sent << QRegularExpression(c.kind == TLostKind::Paste    ? QStringLiteral("'P000%1'").arg(k + 1)
                                   : c.kind == TLostKind::Delete ? QStringLiteral("^@P1 [^=]*= %1$").arg(ids.at(3 - k))
                                                                 : row);
    QString error;
    ASSERT_TRUE(server.loadRulesText(rules(c.kind == TLostKind::Delete ? row.arg(ids.at(1)) : row),
                                     QStringLiteral("lost answers"), &error))
        << error.toStdString();
    // In manual commit, as an earlier paste leaves the session: each row's
    // post commits.
    if (c.at == TLostAt::Commit)
        connection->SetAutoCommit(false);
    connection->ExecSQL(c.at == TLostAt::Commit ? QStringLiteral("select 'zk_lost_at_commit'")
                                                : QStringLiteral("select 'zk_lost_after_run'"));
    SettleRoad(QStringLiteral("the set-up"));
    told.removeIf([](const QString &text) { return text.trimmed().startsWith(QStringLiteral("SQLを実行しました。")); });
    ASSERT_EQ(told, QStringList());

    try {
        switch (c.kind) {
        case TLostKind::Paste:
            pasteRecords(frame, QStringLiteral("0\tP0001\t貼付1\r\n0\tP0002\t貼付2\r\n"
                                               "0\tP0003\t貼付3\r\n0\tP0004\t貼付4\r\n"));
            break;
        case TLostKind::Delete: {
            TBookmarkList *selected = frame->grdData1->SelectedRows();
            selected->Clear();
            for (int n = 1; n <= 4; ++n) {
                q->SetRecNo(n);
                selected->SetCurrentRowSelected(true);
            }
            frame->btnDel->click();
            break;
        }
        case TLostKind::Edit:
            q->SetRecNo(kEditedId);
            q->Edit();
            q->FieldByName(QStringLiteral("Phone"))->SetText(kPhoneEdited);
            q->Post();
            break;
        }
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
    SettleRoad(QStringLiteral("the change"));
    const QString all = told.join(QStringLiteral("\n---\n"));

    // What the user is told: the headline, the loss once, none of the
    // driver's words.
    ASSERT_EQ(told.size(), 1) << all.toStdString();
    EXPECT_EQ(told.first().section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(c.headline)) << all.toStdString();
    EXPECT_EQ(all.count(QString::fromUtf8(c.loss)), 1) << all.toStdString();
    for (const char *driver : {"EOF", "Unknown error", "Communication link failure"})
        EXPECT_FALSE(all.contains(QLatin1String(driver))) << all.toStdString();

    // What the server kept of each row.
    QString fates;
    for (const QRegularExpression &params : std::as_const(sent)) {
        std::optional<TdsLogEntry::Fate> fate;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Rpc && e.text.contains(write) && params.match(e.params).hasMatch())
                fate = e.fate;
        fates += !fate                                    ? QLatin1Char('-')
                 : *fate == TdsLogEntry::Fate::Committed  ? QLatin1Char('C')
                 : *fate == TdsLogEntry::Fate::RolledBack ? QLatin1Char('R')
                                                          : QLatin1Char('O');
    }
    EXPECT_EQ(fates, QString::fromUtf8(c.fates));

    // What the grid shows.
    ASSERT_TRUE(q->Active()) << "the grid's result was closed";
    q->Cancel();
    QStringList shown;
    switch (c.kind) {
    case TLostKind::Paste:
        for (q->First(); !q->Eof(); q->Next())
            if (q->FieldByName(QStringLiteral("CustomerCode"))->AsString().startsWith(QLatin1Char('P')))
                shown << q->FieldByName(QStringLiteral("CustomerCode"))->AsString();
        shown.sort();
        break;
    case TLostKind::Delete: {
        QList<qint64> left;
        for (q->First(); !q->Eof(); q->Next())
            left << q->FieldByName(QStringLiteral("CustomerID"))->AsInteger();
        for (int k = 0; k < 4; ++k)
            shown << (left.contains(ids.at(3 - k)) ? QStringLiteral("shown") : QStringLiteral("gone"));
        break;
    }
    case TLostKind::Edit:
        for (q->First(); !q->Eof(); q->Next())
            if (q->FieldByName(QStringLiteral("CustomerID"))->AsInteger() == kEditedId)
                shown << q->FieldByName(QStringLiteral("Phone"))->AsString();
        break;
    }
    EXPECT_EQ(shown.join(QLatin1Char(' ')), QString::fromUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, GridLostAnswerTest,
                         ::testing::Combine(::testing::ValuesIn(kLostCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<TLostCase, bool>> &info) {
                             return std::string(std::get<0>(info.param).id)
                                    + (std::get<1>(info.param) ? "_DataTab" : "_Result");
                         });

} // namespace gridkept
