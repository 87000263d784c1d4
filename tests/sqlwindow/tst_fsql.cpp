// The SQL window on the scripted backend with the demo catalogue: batches,
// result tabs, reports and errors.
#include "connection/testhelpers.h"
#include "answermessage.h"
#include "common/filesizelimit.h"
#include "common/secondcopy.h"

#include "controls/fcsvsql.h"
#include "controls/rdata.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "core/zksub.h"
#include "core/zksqllog.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "sqlwindow/fsqllog.h"
#include "connection/fobject_open.h"
#include "sqlwindow/rexplan.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrl>
#include <QScrollBar>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class SqlWindowTest : public ConnectionWindowTest
{
protected:
    TfrmSQL *open()
    {
        owner = logon();
        return new TfrmSQL(owner);
    }
    void run(TfrmSQL *w, const char *text)
    {
        w->fraMemo->txtSQL->Lines()->SetTextStr(QString::fromUtf8(text));
        script->ClearLog();
        w->actExecExecute();
    }
    QStringList tabs(TfrmSQL *w) const
    {
        QStringList t;
        for (int i = 0; i < w->pagData->count(); ++i)
            t.append(w->pagData->tabText(i));
        return t;
    }
    TfrmObject *owner = nullptr;
};

TEST_F(SqlWindowTest, CreationBindsTheConnectionAndItsDatabases)
{
    TfrmSQL *w = open();
    EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("SQL 実行 - "))) << w->windowTitle().toStdString();
    EXPECT_GT(w->cmbDatabase->count(), 0);
    EXPECT_EQ(w->cmbDatabase->currentText(), "SalesDB");
    EXPECT_TRUE(w->cmbDatabase->isEnabled());
    EXPECT_EQ(w->fraData->TableName(), "SQL");
    EXPECT_EQ(w->FLog, -1);
    EXPECT_FALSE(w->pagData->isVisible());

    // No database switch on Azure SQL Database.
    owner->IsAzure = true;
    w->cmbConnectionSelect();
    EXPECT_FALSE(w->cmbDatabase->isEnabled());
    owner->IsAzure = false;
}

// No command hides behind an overflow arrow or loses its caption: on a
// narrow screen the connection panel moves to a second row; on a wide one
// everything shares the first.
TEST_F(SqlWindowTest, TheCommandBarWrapsInsteadOfHidingButtons)
{
    struct Case
    {
        int width;
        bool oneRow;
    };
    owner = logon();
    for (const Case c : {Case{1024, false}, Case{1400, true}}) {
        SCOPED_TRACE(c.width);
        main->resize(c.width, 768);
        processEvents();
        // Opened on a small screen, the window fits into the work area.
        auto *w = new TfrmSQL(owner);
        processEvents();
        const QRect room = w->MDIFrame()->mdiArea()->viewport()->rect();
        EXPECT_TRUE(room.contains(w->MDIFrame()->geometry()));
        w->MDIFrame()->showMaximized();
        processEvents();
        for (QToolButton *b :
             {w->btnExec, w->btnPrev, w->btnNext, w->btnLog, w->btnExit, w->btnOpen, w->btnExplan, w->btnHideResult}) {
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_TRUE(b->isVisible());
            const QRect inBar(b->mapTo(b->parentWidget(), QPoint()), b->size());
            EXPECT_TRUE(b->parentWidget()->rect().contains(inBar));
            EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_LE(b->mapTo(w, QPoint(b->width(), 0)).x(), w->width());
        }
        const int execRow = w->btnExec->mapTo(w, QPoint()).y();
        const int connectionRow = w->cmbConnection->mapTo(w, QPoint()).y();
        EXPECT_EQ(connectionRow < execRow + w->btnExec->height(), c.oneRow);
        EXPECT_LE(w->cmbDatabase->mapTo(w, QPoint(w->cmbDatabase->width(), 0)).x(), w->width());
        // (A new window would open maximized after a maximized one.)
        w->MDIFrame()->showNormal();
        w->Close();
        processEvents();
    }
}

// The hidden result area of a new window remembers no height of its own:
// the first result takes half the window.
TEST_F(SqlWindowTest, TheFirstResultTakesHalfTheWindow)
{
    main->resize(1280, 1024);
    TfrmSQL *w = open();
    w->MDIFrame()->showMaximized();
    processEvents();
    run(w, "select * from Customers");
    processEvents();
    ASSERT_FALSE(w->pagData->isHidden());
    EXPECT_NEAR(w->pagData->height(), w->height() / 2, 5);
}

TEST_F(SqlWindowTest, ActionBatchReportsItsCountAndTheQueryTakesTheFirstTab)
{
    rules("rule exact: insert into t values (1)\r\n\r\n  rowcount: 3\n"
          "rule exact: select a from t\r\n\r\n  result: a int\n  row: 1\n  row: 2\n");
    TfrmSQL *w = open();
    QString message;
    AnswerNextMessage(&message);
    run(w, "insert into t values (1)\r\ngo\r\nselect a from t");
    const QStringList sent = script->Statements();
    ASSERT_GE(sent.size(), 3) << sent.join('\n').toStdString();
    EXPECT_TRUE(sent.at(0).startsWith(QStringLiteral("use [SalesDB]"))) << sent.at(0).toStdString();
    EXPECT_EQ(sent.count(QStringLiteral("insert into t values (1)\r\n")), 1);
    EXPECT_EQ(sent.count(QStringLiteral("select a from t\r\n")), 1);
    EXPECT_TRUE(message.contains(QStringLiteral(" SQLを実行しました。\n(対象：3 レコード )"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("[以降の結果ダイアログを表示しない]"))) << message.toStdString();
    EXPECT_EQ(tabs(w), QStringList{QStringLiteral("結果")});
    EXPECT_EQ(w->fraData->qryData->RecordCount(), 2);
    EXPECT_TRUE(w->pagData->isVisible());
    EXPECT_TRUE(main->stsMain()->PanelText(2).startsWith(QStringLiteral("処理時間(HH:MM:SS.Ms)：00:00:")));
}

// A user command's SQL window: opened through the window table with its
// text, and run at once when asked.
TEST_F(SqlWindowTest, TheWindowTableGivesTheTextAndRunsIt)
{
    rules("rule contains: select 7\n  result: a int\n  row: 7\n");
    owner = logon();
    RegisterSqlWindow();
    TOpenArgs args;
    args.Text = QStringLiteral("select 7");
    auto *shown = qobject_cast<TfrmSQL *>(CreateRegisteredWindow(QStringLiteral("TfrmSQL"), owner, args));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->fraMemo->txtSQL->Lines()->GetTextStr(), QStringLiteral("select 7"));
    const auto sevens = [this] { return script->Statements().filter(QStringLiteral("select 7")).size(); };
    EXPECT_EQ(sevens(), 0) << "shown, not run";
    args.Execute = true;
    auto *ran = qobject_cast<TfrmSQL *>(CreateRegisteredWindow(QStringLiteral("TfrmSQL"), owner, args));
    ASSERT_TRUE(ran);
    EXPECT_NE(ran, shown);
    EXPECT_EQ(sevens(), 1);
    EXPECT_EQ(ran->fraData->qryData->RecordCount(), 1);
}

// A tool's statement opened for its plan: plan mode is on before the run,
// so the statement goes between the SHOWPLAN batches.
TEST_F(SqlWindowTest, TheWindowTableOpensInPlanMode)
{
    owner = logon();
    RegisterSqlWindow();
    TOpenArgs args;
    args.Text = QStringLiteral("select * from dbo.Orders");
    args.Plan = true;
    args.Execute = true;
    auto *w = qobject_cast<TfrmSQL *>(CreateRegisteredWindow(QStringLiteral("TfrmSQL"), owner, args));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->btnExplan->isChecked());
    const QStringList sent = script->Statements();
    const auto at = [&](const QString &text) {
        for (int i = 0; i < sent.size(); ++i)
            if (sent.at(i).contains(text, Qt::CaseInsensitive))
                return i;
        return -1;
    };
    const int on = at(QStringLiteral("SET SHOWPLAN_ALL ON")), statement = at(QStringLiteral("from dbo.Orders")),
              off = at(QStringLiteral("SET SHOWPLAN_ALL OFF"));
    EXPECT_GE(on, 0) << sent.join('\n').toStdString();
    EXPECT_LT(on, statement);
    EXPECT_LT(statement, off);
}

TEST_F(SqlWindowTest, TwoQueriesGiveTwoTabsAndATakenNameIsSkipped)
{
    rules("rule contains: select 2\n  result: b int\n  row: 2\n");
    TfrmSQL *w = open();
    auto *other = new TfraData(owner, nullptr);
    other->setObjectName(QStringLiteral("fraData1"));
    run(w, "select 1\r\nGO\r\nselect 2");
    EXPECT_EQ(tabs(w), (QStringList{QStringLiteral("結果"), QStringLiteral("結果2")}));
    ASSERT_EQ(w->fraDatas.size(), 2);
    EXPECT_EQ(w->fraDatas.at(1)->objectName(), "fraData2");
    EXPECT_EQ(w->fraDatas.at(1)->qryData->RecordCount(), 1);

    // The next run frees the run-time frame and its tab.
    QPointer<TfraData> second = w->fraDatas.at(1).data();
    run(w, "select 1");
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(tabs(w), QStringList{QStringLiteral("結果")});
    delete other;
}

TEST_F(SqlWindowTest, AnErrorStopsTheRunUnlessContinueIsTicked)
{
    rules("rule contains: update broken\n  error: 208, 1, 16, 1, Invalid object name 'broken'.\n"
          "rule contains: update fine\n  rowcount: 0\n");
    TfrmSQL *w = open();
    QString message;
    AnswerNextMessage(&message);
    run(w, "select 1\r\ngo\r\nupdate broken set a = 1\r\ngo\r\nupdate fine set a = 1");
    EXPECT_TRUE(message.contains(QStringLiteral("Invalid object name 'broken'."))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("[処理を続行する]"))) << message.toStdString();
    EXPECT_FALSE(script->Statements().join('\n').contains(QStringLiteral("update fine")));

    QString report;
    AnswerNextMessage(&message, true);
    AnswerNextMessage(&report);
    run(w, "select 1\r\ngo\r\nupdate broken set a = 1\r\ngo\r\nupdate fine set a = 1");
    EXPECT_TRUE(script->Statements().join('\n').contains(QStringLiteral("update fine")));
    // No row touched: no count, and no later batch to silence.
    EXPECT_EQ(report, QStringLiteral(" SQLを実行しました。"));
}

TEST_F(SqlWindowTest, OnlyGoLinesRunNothingAndMarkersWaitForValues)
{
    TfrmSQL *w = open();
    run(w, "go\r\n\r\nGO");
    for (const QString &s : script->Statements())
        EXPECT_TRUE(s.startsWith(QStringLiteral("use "))) << s.toStdString();
    EXPECT_FALSE(w->pagData->isVisible());

    run(w, "select * from t where id = :id");
    for (const QString &s : script->Statements())
        EXPECT_FALSE(s.contains(QStringLiteral("where id"))) << s.toStdString();
    EXPECT_EQ(main->stsMain()->PanelText(2), QStringLiteral("バインド変数値を入力して下さい。"));
}

TEST_F(SqlWindowTest, MarkersFillTheGridFirstAndBindTheTypedValuesOnTheNextRun)
{
    rules("rule contains: where id = \n  result: a int\n  row: 7\n");
    TfrmSQL *w = open();
    run(w, "select a from t where id = :id");
    ASSERT_FALSE(w->grdParam->isHidden());
    EXPECT_EQ(w->grdParam->RowCount(), 2);
    EXPECT_EQ(w->grdParam->Header(), (QStringList{QStringLiteral("バインド変数名"), QStringLiteral("値")}));
    EXPECT_EQ(w->grdParam->Cells(0, 1), "id");
    EXPECT_EQ(w->grdParam->Cells(1, 1), "");
    EXPECT_FALSE(script->LogLines().join('\n').contains(QStringLiteral("where id")));

    // A long value takes its own length + 1 as size; the server sees it as
    // a wide string.
    const QString value = QStringLiteral("値") + QString(260, QLatin1Char('x'));
    w->grdParam->SetCells(1, 1, value);
    run(w, "select a from t where id = :id");
    const QString log = script->LogLines().join('\n');
    EXPECT_TRUE(log.contains(QStringLiteral("N'") + value + QStringLiteral("'"))) << log.toStdString();
    EXPECT_EQ(w->fraData->qryData->RecordCount(), 1);
    EXPECT_EQ(w->fraData->qryData->Params()[0].Size(), value.size() + 1);

    // Another name clears its value and asks again; a text without markers
    // hides the grid.
    run(w, "select a from t where id = :other");
    EXPECT_EQ(w->grdParam->Cells(0, 1), "other");
    EXPECT_EQ(w->grdParam->Cells(1, 1), "");
    EXPECT_EQ(main->stsMain()->PanelText(2), QStringLiteral("バインド変数値を入力して下さい。"));
    run(w, "select 1");
    EXPECT_TRUE(w->grdParam->isHidden());
}

// The markers of every batch are read before any batch goes: one question
// lists each name once, and the next run sends each batch once with its own
// markers' values.
TEST_F(SqlWindowTest, MarkersOfSeveralBatchesAreAskedForOnceAndEachBatchGoesOnce)
{
    rules("rule contains: as c\n  result: c nvarchar(10)\n  row: N'x'\n");
    TfrmSQL *w = open();
    const char *text = "select :real1 as c\r\nGO\r\nselect :REAL1 as c, :r2 as d\r\ngo\r\nselect 1 as c";
    const auto sent = [this] {
        QStringList texts;
        for (const TScriptEntry &e : script->Log())
            if (e.text.contains(QStringLiteral(" as c")))
                texts << e.text + QStringLiteral(" | ") + e.params;
        return texts;
    };
    run(w, text);
    EXPECT_EQ(sent(), QStringList());
    EXPECT_EQ(main->stsMain()->PanelText(2), QStringLiteral("バインド変数値を入力して下さい。"));
    ASSERT_EQ(w->grdParam->RowCount(), 3);
    EXPECT_EQ(w->grdParam->Cells(0, 1), "real1");
    EXPECT_EQ(w->grdParam->Cells(0, 2), "r2");

    w->grdParam->SetCells(1, 1, QStringLiteral("一"));
    w->grdParam->SetCells(1, 2, QStringLiteral("二"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        run(w, text);
        EXPECT_EQ(sent(), (QStringList{QStringLiteral("select @P1 as c\r\n | @P1 nvarchar(4000) = N'一'"),
                                       QStringLiteral("select @P1 as c, @P2 as d\r\n | @P1 nvarchar(4000) = N'一', "
                                                      "@P2 nvarchar(4000) = N'二'"),
                                       QStringLiteral("select 1 as c\r\n | ")}));
        EXPECT_EQ(tabs(w), (QStringList{QStringLiteral("結果"), QStringLiteral("結果2"), QStringLiteral("結果3")}));
        EXPECT_FALSE(w->grdParam->isHidden());
    }
}

TEST_F(SqlWindowTest, TheBindGridShowsLongNamesWholeAndNeverScrollsSideways)
{
    TfrmSQL *w = open();
    const QStringList names{QStringLiteral("customer_code_from_the_order_entry"),
                            QStringLiteral("受注日の範囲の開始日付")};
    run(w, "select a from t where c = :customer_code_from_the_order_entry and d > :受注日の範囲の開始日付");
    QApplication::processEvents();
    TzkStringGrid *g = w->grdParam;
    ASSERT_FALSE(g->isHidden());
    const QFontMetrics fm(g->font());
    for (const QString &name : names + QStringList{QStringLiteral("バインド変数名")})
        EXPECT_GT(g->ColWidths(0), fm.horizontalAdvance(name)) << name.toStdString();
    EXPECT_LE(g->ColWidths(0) + g->ColWidths(1), g->viewport()->width());
    EXPECT_GE(g->ColWidths(1), 40);

    // Typing a value, and a narrower grid, keep the names in view.
    g->setFocus();
    g->SetCol(1);
    g->SetRow(2);
    QTest::keyClicks(g, QStringLiteral("2024-01-01"));
    QApplication::processEvents();
    EXPECT_EQ(g->horizontalScrollBar()->value(), 0);
    const QList<int> sizes = w->splParam->sizes();
    w->splParam->setSizes({sizes[0] + 40, sizes[1] - 40});
    QApplication::processEvents();
    EXPECT_LE(g->ColWidths(0) + g->ColWidths(1), g->viewport()->width());
    EXPECT_EQ(g->horizontalScrollBar()->value(), 0);
}

// The editor tells its caret position in the main window's status bar.
TEST_F(SqlWindowTest, TheEditorReportsItsCaretInTheStatusBar)
{
    TfrmSQL *w = open();
    TzkMemo *memo = w->fraMemo->txtSQL;
    EXPECT_EQ(memo->CaretPosBar(), main->stsMain());
    memo->Lines()->SetTextStr(QStringLiteral("select 1\r\nfrom t\r\n"));
    memo->setFocus();
    QApplication::processEvents();
    memo->SetRowCol(1, 3);
    EXPECT_EQ(main->stsMain()->PanelText(0), QStringLiteral("2 行 : 4 桁"));
}

TEST_F(SqlWindowTest, HistoryNavigationMovesOverTheEntries)
{
    QTemporaryDir temp;
    zkOption.TempDir = temp.path() + QLatin1Char('/');
    zkOption.SQLBuf = 10;
    SQLLogList.clear();
    SQLLogFList.clear();
    rules("rule contains: select '\n  result: a varchar(10)\n  row: 'x'\n");
    TfrmSQL *w = open();
    for (const char *text : {"select 'first'", "select 'second'"}) {
        w->fraMemo->txtSQL->Lines()->SetTextStr(QString::fromUtf8(text));
        w->fraMemo->txtSQL->SetModified(true);
        w->actExecExecute();
    }
    EXPECT_EQ(w->FLog, 0);
    ASSERT_EQ(SQLLogList.size(), 2);

    w->actPrevExecute();
    EXPECT_EQ(w->FLog, 1);
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), QStringLiteral("select 'first'\r\n"));
    w->actPrevExecute(); // the oldest: nothing
    EXPECT_EQ(w->FLog, 1);
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), QStringLiteral("select 'first'\r\n"));
    w->actNextExecute();
    EXPECT_EQ(w->FLog, 0);
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), QStringLiteral("select 'second'\r\n"));
    w->actNextExecute(); // past the newest: an empty editor
    EXPECT_EQ(w->FLog, -1);
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), QString());
    w->actNextExecute();
    EXPECT_EQ(w->FLog, -1);
    EXPECT_FALSE(w->fraMemo->txtSQL->Modified());

    // Running the text shown again records nothing new.
    w->actPrevExecute();
    w->actExecExecute();
    EXPECT_EQ(SQLLogList.size(), 2);
    SQLLogList.clear();
}

constexpr char kOtherWork[] = "ZK_SECOND_COPY_WORK";
constexpr char kOtherRuns[] = "ZK_SECOND_COPY_RUNS";

// The other copy, on the first one's work folder: records the runs it is
// given (separated by "|") as its SQL window does, each trimming the
// oldest entry and taking the lowest free number.
TEST(SqlWindowOtherCopy, DISABLED_RecordsRuns)
{
    SecondCopyStart();
    zkOption.TempDir = qEnvironmentVariable(kOtherWork);
    zkOption.SQLBuf = 3;
    LoadSQLLogLists();
    for (const QString &text : qEnvironmentVariable(kOtherRuns).split(QLatin1Char('|')))
        AddSQLLog(text);
}

// 前 and 次 load an entry only while its file is the one this copy listed.
// Another copy's runs take the numbers of the oldest entries: a step that
// meets one reads the history again and goes on from the entry shown;
// where that entry is gone too, the user is told and nothing is loaded.
TEST_F(SqlWindowTest, HistoryStepsNeverLoadAnotherCopysRunForTheEntryListed)
{
    QTemporaryDir temp;
    zkOption.TempDir = temp.path() + QLatin1Char('/');
    zkOption.SQLBuf = 3;
    SQLLogList.clear();
    SQLLogFList.clear();
    rules("rule contains: select '\n  result: a varchar(10)\n  row: 'x'\n");
    TfrmSQL *w = open();
    TzkMemo *memo = w->fraMemo->txtSQL;
    for (const char *text : {"select 'first'", "select 'second'", "select 'third'"}) {
        memo->Lines()->SetTextStr(QString::fromUtf8(text));
        memo->SetModified(true);
        w->actExecExecute();
    }
    ASSERT_EQ(SQLLogList, (QStringList{"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"}));
    const auto otherCopyRuns = [&](const QString &runs) {
        QProcessEnvironment env;
        env.insert(QString::fromLatin1(kOtherWork), zkOption.TempDir);
        env.insert(QString::fromLatin1(kOtherRuns), runs);
        TSecondCopy other(QStringLiteral("SqlWindowOtherCopy.DISABLED_RecordsRuns"), env);
        other.Go();
        other.Finish();
    };
    struct Step
    {
        bool prev;
        int log;
        const char *text;
        const char *told = nullptr;
    };
    const auto walk = [&](const std::vector<Step> &steps) {
        for (const Step &s : steps) {
            SCOPED_TRACE(std::string(s.prev ? "前 to " : "次 to ") + std::to_string(s.log));
            const QStringList told = MessagesDuring([&] { s.prev ? w->actPrevExecute() : w->actNextExecute(); });
            EXPECT_EQ(told, s.told ? QStringList{QString::fromUtf8(s.told)} : QStringList());
            EXPECT_EQ(w->FLog, s.log);
            EXPECT_EQ(memo->Lines()->GetTextStr(), QString::fromUtf8(s.text));
        }
    };

    walk({{true, 1, "select 'second'\r\n"}});
    // "first" trimmed there, its number taken by the other copy's run: 前
    // finds "second" the oldest now, and 次 goes up to the other copy's run.
    otherCopyRuns(QStringLiteral("select 'other'"));
    walk({{true, 2, "select 'second'\r\n"},
          {false, 1, "select 'third'\r\n"},
          {false, 0, "select 'other'\r\n"},
          {true, 1, "select 'third'\r\n"}});
    // Two more runs there take the numbers of "second" and of "third", the
    // entry shown.
    otherCopyRuns(QStringLiteral("select 'o2'|select 'o3'"));
    walk(
        {{true, -1, "select 'third'\r\n",
          "SQL履歴は他の画面で変更されています。\n表示中のSQLはもう履歴にありません。「前」で最新の履歴から表示します。"},
         {true, 0, "select 'o3'\r\n"},
         {true, 1, "select 'o2'\r\n"},
         {true, 2, "select 'other'\r\n"}});
    // What both copies stored stays listed, as the next start reads it.
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"}));
    LoadSQLLogLists();
    EXPECT_EQ(SQLLogList, (QStringList{"SQLLOG3.SQL", "SQLLOG2.SQL", "SQLLOG1.SQL"}));
    SQLLogList.clear();
}

// A run whose history the disk refuses stops before anything is sent, and
// says so with the file and the cause; the text stays changed, so each try
// records it again, and the first with room runs it.
TEST_F(SqlWindowTest, ARunWhoseHistoryTheDiskRefusesSendsNothingAndSaysSo)
{
    QTemporaryDir temp;
    zkOption.TempDir = temp.path() + QLatin1Char('/');
    zkOption.SQLBuf = 10;
    SQLLogList.clear();
    SQLLogFList.clear();
    rules("rule contains: update fine\n  rowcount: 1\n");
    TfrmSQL *w = open();
    TzkMemo *memo = w->fraMemo->txtSQL;
    memo->Lines()->SetTextStr(QStringLiteral("update fine set a = 1 -- a text longer than the disk's room"));
    memo->SetModified(true);
    script->ClearLog();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        QString told;
        {
            TFileSizeLimit full(16);
            try {
                w->actExecExecute();
                ADD_FAILURE() << "the run went on";
            } catch (const Exception &e) {
                told = e.message();
            }
        }
        EXPECT_EQ(told,
                  QStringLiteral("SQL履歴を保存できませんでした。\nファイル \"%1SQLLOG1.SQL\" に書き込めません。\n"
                                 "ファイルの大きさが上限を超えています。\nSQL は実行していません。")
                      .arg(zkOption.TempDir));
        EXPECT_EQ(script->Statements(), QStringList());
        EXPECT_TRUE(memo->Modified());
        EXPECT_EQ(SQLLogList, QStringList());
    }
    const QStringList shown = MessagesDuring([&] { w->actExecExecute(); });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral(" SQLを実行しました。\n(対象：1 レコード )")))
        << shown[0].toStdString();
    EXPECT_EQ(script->Statements().filter(QStringLiteral("update fine")).size(), 1);
    EXPECT_EQ(SQLLogList, QStringList{"SQLLOG1.SQL"});
    EXPECT_FALSE(memo->Modified());
    SQLLogList.clear();
}

// The history keeps what was run whatever the Encoding option: 前 and 履歴
// give back and send characters SHIFT-JIS cannot hold, also after the
// option changed. An older entry file not valid in the option's encoding,
// or one that is gone, is refused with its reason and the editor keeps its
// text.
TEST_F(SqlWindowTest, HistoryGivesBackWhatWasRunAndRefusesAFileItCannotRead)
{
    QTemporaryDir temp;
    zkOption.TempDir = temp.path() + QLatin1Char('/');
    zkOption.SQLBuf = 10;
    zkOption.Encoding = 0;
    SQLLogList.clear();
    SQLLogFList.clear();
    rules("rule contains: AS e\n  result: e nvarchar(10)\n  row: 'x'\n");
    TfrmSQL *w = open();
    TzkMemo *memo = w->fraMemo->txtSQL;
    const QString text = QStringLiteral("SELECT N'絵😀𠮷' AS e");
    memo->Lines()->SetTextStr(text);
    memo->SetModified(true);
    w->actExecExecute();
    ASSERT_EQ(SQLLogList, QStringList{"SQLLOG1.SQL"});

    auto chooseFromTheList = [&] {
        WhenModal([](QWidget *dialog) {
            auto *log = qobject_cast<TfrmSQLLog *>(dialog);
            ASSERT_TRUE(log);
            log->lstSQL->SetSelected(0, true);
            log->btnSelectClick();
        });
        w->actLogExecute();
    };
    for (int encoding : {0, 2}) {
        SCOPED_TRACE(encoding);
        zkOption.Encoding = encoding;
        memo->Lines()->SetTextStr(QStringLiteral("-- other"));
        w->FLog = -1;
        w->actPrevExecute();
        EXPECT_EQ(memo->Lines()->GetTextStr(), text + QStringLiteral("\r\n"));
        script->ClearLog();
        memo->SetModified(true);
        w->actExecExecute();
        EXPECT_EQ(sentByTheWindow().value(1), text + QStringLiteral("\r\n"));
        memo->Lines()->SetTextStr(QStringLiteral("-- other"));
        chooseFromTheList();
        EXPECT_EQ(memo->Lines()->GetTextStr(), text + QStringLiteral("\r\n"));
    }

    // An entry written in SHIFT-JIS without a mark, read under UTF-8, and
    // one whose file is gone (its write failed, or it was deleted).
    const QString path = temp.filePath(QStringLiteral("SQLLOG1.SQL"));
    const struct
    {
        const char *name;
        std::function<void()> prepare;
        QString refusal;
    } files[] = {
        {"unreadable", [&] { WriteFileChecked(path, TEncoding::GetANSI()->GetBytes(text)); },
         QStringLiteral("ファイル \"%1\" は UTF-8 として読めない文字を含んでいます。").arg(path)},
        {"missing", [&] { QFile::remove(path); }, QStringLiteral("ファイル \"%1\" が見つかりません。").arg(path)},
    };
    const struct
    {
        const char *name;
        std::function<void()> act;
    } roads[] = {
        {"前", [&] { w->actPrevExecute(); }},
        {"次", [&] { w->actNextExecute(); }},
        {"履歴", chooseFromTheList},
    };
    for (const auto &file : files) {
        file.prepare();
        for (const auto &road : roads) {
            SCOPED_TRACE(std::string(file.name) + " " + road.name);
            w->FLog = road.name == std::string("次") ? 1 : -1;
            SQLLogList =
                road.name == std::string("次") ? QStringList{"SQLLOG1.SQL", "SQLLOG2.SQL"} : QStringList{"SQLLOG1.SQL"};
            memo->Lines()->SetTextStr(QStringLiteral("-- typed"));
            try {
                road.act();
                ADD_FAILURE() << "no refusal";
            } catch (const Exception &e) {
                EXPECT_EQ(e.message(), file.refusal);
            }
            EXPECT_EQ(memo->Lines()->GetTextStr(), QStringLiteral("-- typed"));
        }
    }
    SQLLogList.clear();
}

TEST_F(SqlWindowTest, OpenedFilesAreReadInNameOrderWithoutRegardToCase)
{
    QTemporaryDir temp;
    const QString b = temp.filePath(QStringLiteral("b.sql"));
    const QString a = temp.filePath(QStringLiteral("A.sql"));
    WriteTextFile(b, QStringLiteral("select 'b'\r\n"), TEncoding::GetUTF8(), false);
    WriteTextFile(a, QStringLiteral("select 'あ'\r\n"), TEncoding::GetUTF8(), false);
    TfrmSQL *w = open();
    TfraMemo::TFileDialog saved = TfraMemo::FileDialog;
    TfraMemo::FileDialog = [&](QWidget *, const TfraMemo::TFileDialogRequest &request, QStringList &files, int &) {
        EXPECT_FALSE(request.Save);
        EXPECT_TRUE(request.Filter.startsWith(QStringLiteral("SQLファイル(*.sql)|*.sql|")));
        files = {b, a};
        return true;
    };
    w->actOpenExecute();
    TfraMemo::FileDialog = saved;
    EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), QStringLiteral("select 'あ'\r\nselect 'b'\r\n"));
    EXPECT_EQ(w->FLog, -1);
}

// Typed text that never ran is in no history: an entry or a file that
// replaces it is one step of the undo, and a run of the text brought back
// records it.
TEST_F(SqlWindowTest, TextReplacedByAnEntryOrAFileComesBackWithUndo)
{
    QTemporaryDir temp;
    zkOption.TempDir = temp.path() + QLatin1Char('/');
    zkOption.SQLBuf = 10;
    SQLLogList.clear();
    SQLLogFList.clear();
    const QString file = temp.filePath(QStringLiteral("f.sql"));
    WriteTextFile(file, QStringLiteral("select 'file'\r\n"), TEncoding::GetUTF8(), false);
    rules("rule contains: select '\n  result: a varchar(10)\n  row: 'x'\n");
    TfrmSQL *w = open();
    TzkMemo *memo = w->fraMemo->txtSQL;
    memo->Lines()->SetTextStr(QStringLiteral("select 'first'"));
    memo->SetModified(true);
    w->actExecExecute();
    ASSERT_EQ(SQLLogList.size(), 1);

    TfraMemo::TFileDialog saved = TfraMemo::FileDialog;
    TfraMemo::FileDialog = [&](QWidget *, const TfraMemo::TFileDialogRequest &, QStringList &files, int &) {
        files = {file};
        return true;
    };
    // History entries clear the Modified flag; files leave it as it was.
    const std::tuple<const char *, bool, std::function<void()>> commands[] = {
        {"next, past the newest", false, [&] { w->actNextExecute(); }},
        {"previous", false, [&] { w->actPrevExecute(); }},
        {"history", false,
         [&] {
             WhenModal([](QWidget *dialog) {
                 auto *log = qobject_cast<TfrmSQLLog *>(dialog);
                 ASSERT_NE(log, nullptr);
                 log->lstSQL->SetSelected(0, true);
                 log->btnSelectClick();
             });
             w->actLogExecute();
         }},
        {"open", true, [&] { w->actOpenExecute(); }},
        {"drop", true,
         [&] {
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(file)});
             // A drop goes to the widget that took the drag's entry.
             QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(w, &enter);
             QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(w, &drop);
         }},
    };
    int n = 0;
    for (const auto &[name, modified, command] : commands) {
        SCOPED_TRACE(name);
        const QString typed = QStringLiteral("select 'typed %1'").arg(++n);
        memo->Lines()->SetTextStr(QString());
        memo->SetSelText(typed);
        command();
        EXPECT_NE(memo->Lines()->GetTextStr(), typed);
        EXPECT_EQ(memo->Modified(), modified);
        EXPECT_EQ(memo->Row(), 0);
        EXPECT_EQ(memo->Col(), 0);
        ASSERT_TRUE(memo->CanUndo());
        memo->Undo();
        EXPECT_EQ(memo->Lines()->GetTextStr(), typed);
        EXPECT_TRUE(memo->Modified());
        const qsizetype before = SQLLogList.size();
        w->actExecExecute();
        ASSERT_EQ(SQLLogList.size(), before + 1);
        EXPECT_EQ(ReadSQLLogFile(SQLLogList.at(0)).trimmed(), typed);
    }
    TfraMemo::FileDialog = saved;
    SQLLogList.clear();
}

// A save-as over an existing file that the disk refuses part-way: the save
// raises (the error display tells it), no success message shows, the old
// file is as it was and the text stays modified.
TEST_F(SqlWindowTest, ASaveTheDiskRefusesKeepsTheFileAndIsNotToldAsDone)
{
    QTemporaryDir temp;
    const QString keep = temp.filePath(QStringLiteral("keep.sql"));
    const QByteArray old("SELECT 1 -- the old text here\n");
    WriteFileChecked(keep, old);
    TfrmSQL *w = open();
    TfraMemo::TFileDialog saved = TfraMemo::FileDialog;
    TfraMemo::FileDialog = [&](QWidget *, const TfraMemo::TFileDialogRequest &, QStringList &files, int &) {
        files = {keep};
        return true;
    };
    w->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("SELECT 2 -- new small text"));
    w->fraMemo->txtSQL->SetModified(true);
    QString error;
    const QStringList shown = MessagesDuring([&] {
        TFileSizeLimit full(8);
        try {
            w->fraMemo->actSaveNewFileExecute();
        } catch (const EFileWriteError &e) {
            error = e.message();
        }
    });
    TfraMemo::FileDialog = saved;
    EXPECT_TRUE(error.startsWith(QStringLiteral("ファイル \"%1\" に書き込めません。").arg(keep)))
        << error.toStdString();
    EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
    QFile file(keep);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), old);
    EXPECT_TRUE(w->fraMemo->txtSQL->Modified());
}

// A SHIFT-JIS save of characters it cannot hold still writes the file, but
// ends with a warning naming how many became "?", and how many were
// written as another character, each with the first and its line, and the
// text stays modified; a save that loses nothing is told as done as before.
TEST_F(SqlWindowTest, ASaveThatLosesCharactersWarnsAndKeepsTheTextModified)
{
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("a.sql"));
    TfrmSQL *w = open();
    TfraMemo::TFileDialog saved = TfraMemo::FileDialog;
    TfraMemo::FileDialog = [&](QWidget *, const TfraMemo::TFileDialogRequest &, QStringList &files, int &) {
        files = {path};
        return true;
    };
    zkOption.Encoding = 0;
    const struct
    {
        const char *text;
        const char *shown;
        bool modified;
    } cases[] = {
        {"SELECT N'𠮷野家😀①～' AS a\r\n-- テスト",
         "SHIFT-JIS で表せない文字 2 個を \"?\" に置き換えて保存しました。\n最初の文字: 1 行目の「𠮷」", true},
        {"SELECT 5 − 3\r\n-- ¥100",
         "SHIFT-JIS で同じ文字として書けない文字 2 個を別の文字に置き換えて保存しました。\n"
         "最初の文字: 1 行目の「−」（「－」として保存）",
         true},
        {"SELECT N'野家①～' AS a\r\n-- テスト", "ファイルに出力しました。", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        w->fraMemo->txtSQL->Lines()->SetTextStr(text);
        w->fraMemo->txtSQL->SetModified(true);
        const QStringList shown = MessagesDuring([&] { w->fraMemo->actSaveNewFileExecute(); });
        EXPECT_EQ(shown, QStringList{QString::fromUtf8(c.shown)});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), TEncoding::GetANSI()->GetBytes(text));
        EXPECT_EQ(w->fraMemo->txtSQL->Modified(), c.modified);
    }
    TfraMemo::FileDialog = saved;
}

// A Shift-JIS file read while the option says UTF-8 is refused, by 開く, by
// the frame's own open and by a drop, and the text stays as it was; with a
// byte-order mark, or under the matching option, it opens.
TEST_F(SqlWindowTest, AFileNotValidInTheChosenEncodingIsRefused)
{
    QTemporaryDir temp;
    const QString text = QStringLiteral("SELECT N'漢字ｶﾅ①～' AS a\r\n-- テスト\r\n");
    const QString sjis = temp.filePath(QStringLiteral("sjis.sql"));
    const QString marked = temp.filePath(QStringLiteral("marked.sql"));
    WriteFileChecked(sjis, TEncoding::GetANSI()->GetBytes(text));
    WriteTextFile(marked, text, TEncoding::GetUTF8(), true);
    TfrmSQL *w = open();
    TfraMemo::TFileDialog saved = TfraMemo::FileDialog;
    QString chosen;
    TfraMemo::FileDialog = [&](QWidget *, const TfraMemo::TFileDialogRequest &, QStringList &files, int &) {
        files = {chosen};
        return true;
    };
    auto drop = [&] {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(chosen)});
        // A drop goes to the widget that took the drag's entry.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    };
    auto windowOpen = [&] {
        try {
            w->actOpenExecute();
        } catch (const std::exception &e) {
            RecordShownException(e);
        }
    };
    auto frameOpen = [&] {
        try {
            w->fraMemo->actOpenFileExecute();
        } catch (const std::exception &e) {
            RecordShownException(e);
        }
    };
    const QString refusal = QStringLiteral("ファイル \"%1\" は UTF-8 として読めない文字を含んでいます。").arg(sjis);
    const struct
    {
        const char *name;
        std::function<void()> open;
        int encoding;
        QString file;
        bool refused;
    } cases[] = {
        {"開く", windowOpen, 2, sjis, true},
        {"the frame's open", frameOpen, 2, sjis, true},
        {"drop", drop, 2, sjis, true},
        {"開く with a mark", windowOpen, 2, marked, false},
        {"drop under SHIFT-JIS", drop, 0, sjis, false},
        {"the frame's open under SHIFT-JIS", frameOpen, 0, sjis, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zkOption.Encoding = c.encoding;
        chosen = c.file;
        w->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("-- before"));
        w->fraMemo->txtSQL->SetModified(false);
        ShownExceptions().clear();
        c.open();
        if (c.refused) {
            EXPECT_EQ(ShownExceptions(), QStringList{refusal});
            EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), QStringLiteral("-- before"));
        } else {
            EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('|').toStdString();
            EXPECT_EQ(w->fraMemo->txtSQL->Lines()->GetTextStr(), text);
        }
    }
    TfraMemo::FileDialog = saved;
}

TEST_F(SqlWindowTest, PlanModeShowsThePlanOfTheFirstStatementOnly)
{
    TfrmSQL *w = open();
    w->btnExplan->setChecked(true);
    w->btnExplanClick();
    EXPECT_FALSE(w->pagExplan->isHidden());
    EXPECT_TRUE(w->pagData->isHidden());
    run(w, "select 1; select 2\r\n/\r\nselect 3");
    const QStringList sent = script->Statements();
    EXPECT_TRUE(sent.join('\n').contains(QStringLiteral("select 1"))) << sent.join('\n').toStdString();
    for (const QString &s : sent) {
        EXPECT_FALSE(s.contains(QStringLiteral("select 2"))) << s.toStdString();
        EXPECT_FALSE(s.contains(QStringLiteral("select 3"))) << s.toStdString();
    }
    EXPECT_TRUE(w->fraExplan->SQL().startsWith(QStringLiteral("select 1"))) << w->fraExplan->SQL().toStdString();
    EXPECT_FALSE(w->pagExplan->isHidden());
    EXPECT_TRUE(main->stsMain()->PanelText(2).startsWith(QStringLiteral("処理時間(HH:MM:SS.Ms)：")));
}

// The server knows no "go": plan mode sends the first batch alone, never
// the go line or what follows it.
TEST_F(SqlWindowTest, PlanModeStopsAtTheFirstGoLine)
{
    TfrmSQL *w = open();
    w->btnExplan->setChecked(true);
    w->btnExplanClick();
    const QStringList shown =
        MessagesDuring([&] { run(w, "select * from dbo.Orders\r\nGO\r\nupdate dbo.Orders set Amount = 0"); });
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    EXPECT_EQ(w->fraExplan->SQL().trimmed(), QStringLiteral("select * from dbo.Orders"));
    static const QRegularExpression goLine(QStringLiteral("(?im)^\\s*go\\s*$"));
    bool planned = false;
    for (const QString &s : script->Statements()) {
        EXPECT_FALSE(goLine.match(s).hasMatch()) << s.toStdString();
        EXPECT_FALSE(s.contains(QStringLiteral("update"))) << s.toStdString();
        planned = planned || s.contains(QStringLiteral("from dbo.Orders"));
    }
    EXPECT_TRUE(planned);
}

// With 処理を続行する, each error of a run selects its own batch: the
// selection the run made for an earlier error gives way. A selection of
// the user's stays through every error.
TEST_F(SqlWindowTest, EachErrorOfARunSelectsItsOwnBatchUnlessTheUserSelected)
{
    rules("rule contains: update broken\n  error: 208, 1, 16, 1, Invalid object name 'broken'.\n"
          "rule contains: update fine\n  rowcount: 0\n");
    zkOption.UsePartial = true;
    TfrmSQL *w = open();
    TzkMemo *memo = w->fraMemo->txtSQL;
    QStringList atErrors; // the selection as each error shows
    AnswerModals answer([&](QWidget *box) {
        auto *dialog = qobject_cast<QDialog *>(box);
        if (!dialog)
            return false;
        for (QCheckBox *check : dialog->findChildren<QCheckBox *>()) {
            if (check->text() == QStringLiteral("処理を続行する")) {
                atErrors << memo->SelText();
                check->setChecked(true);
            }
        }
        dialog->done(1);
        return true;
    });
    const char *text = "update broken set a = 1\r\ngo\r\nupdate fine set a = 1\r\ngo\r\n"
                       "update broken set b = 2\r\ngo\r\nselect 1";
    run(w, text);
    ASSERT_EQ(atErrors.size(), 2);
    EXPECT_TRUE(atErrors[0].startsWith(QStringLiteral("update broken set a = 1"))) << atErrors[0].toStdString();
    EXPECT_TRUE(atErrors[1].startsWith(QStringLiteral("update broken set b = 2"))) << atErrors[1].toStdString();
    EXPECT_FALSE(atErrors[1].contains(QStringLiteral("set a = 1"))) << atErrors[1].toStdString();

    atErrors.clear();
    memo->Lines()->SetTextStr(QString::fromUtf8(text));
    memo->MultiLineSelect(0, 5);
    const QString mine = memo->SelText();
    ASSERT_TRUE(mine.contains(QStringLiteral("set b = 2")));
    w->actExecExecute();
    EXPECT_EQ(atErrors, (QStringList{mine, mine}));
    EXPECT_EQ(memo->SelText(), mine);
}

TEST_F(SqlWindowTest, ResultAreaToggleAndTheWindowMenu)
{
    TfrmSQL *w = open();
    EXPECT_TRUE(w->pagData->isHidden());
    w->actHideResultExecute();
    EXPECT_FALSE(w->pagData->isHidden());
    EXPECT_GT(w->pagData->height(), 30);
    w->actHideResultExecute();
    EXPECT_TRUE(w->pagData->isHidden());

    ASSERT_EQ(w->ChildMenu(), w->mnuTool);
    EXPECT_EQ(w->mnuTool->title(), QStringLiteral("SQL実行(&O)"));
    QStringList items;
    for (QAction *a : w->mnuTool->actions())
        items << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    EXPECT_EQ(items, (QStringList{"actExec", "-", "actPrev", "actNext", "actLog", "-", "actOpen"}));
    EXPECT_EQ(w->btnExec->statusTip(),
              QStringLiteral("入力したSQL文を実行します。複数のSQLを実行する場合は'go'のみの行で区切ります。"));
    EXPECT_EQ(w->btnNext->statusTip(), QStringLiteral("次の履歴を表示します。"));
    EXPECT_EQ(w->actNext->statusTip(), QStringLiteral("前の履歴を表示します。"));
}

TEST_F(SqlWindowTest, ARefreshedCsvExportRunsOnlyItsFrameAgain)
{
    rules("rule contains: insert into t\n  rowcount: 3\n"
          "rule contains: select a from t\n  result: a int\n  row: 1\n"
          "rule contains: select b from u\n  result: b int\n  row: 2\n");
    zkOption.Encoding = 2;
    zkOption.CSVQuotation = 2;
    zkOption.CSVHeader = true;
    TfrmSQL *w = open();
    AnswerNextMessage(nullptr);
    run(w, "insert into t values (1)\r\ngo\r\nselect a from t\r\ngo\r\nselect b from u");
    ASSERT_EQ(tabs(w).size(), 2);
    QTemporaryDir dir;
    // The window's own frame and a frame of the connection window.
    const struct
    {
        TfraData *frame;
        QString again;
        QString other;
        QByteArray csv;
    } cases[] = {{w->fraData, "select a from t\r\n", "select b from u\r\n", "\"a\"\r\n1\r\n"},
                 {w->fraDatas.last().data(), "select b from u\r\n", "select a from t\r\n", "\"b\"\r\n2\r\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame->objectName().toStdString());
        script->ClearLog();
        const QString file = dir.filePath(c.frame->objectName() + QStringLiteral(".csv"));
        ModalScript modal({[&](QWidget *d) {
                               auto *form = qobject_cast<TfrmCSVSQL *>(d);
                               ASSERT_TRUE(form);
                               form->txtSaveFile->setText(file);
                               form->chkRefresh->setChecked(true);
                               Click(form->btnOk);
                           },
                           [](QWidget *d) { qobject_cast<QDialog *>(d)->done(IDOK); }});
        c.frame->btnCSVClick();
        EXPECT_EQ(modal.Done(), 2);
        const QStringList sent = sentByTheWindow();
        EXPECT_EQ(sent.count(c.again), 1) << sent.join('\n').toStdString();
        EXPECT_EQ(sent.count(c.other), 0);
        EXPECT_FALSE(sent.join('\n').contains("insert into t")) << "the editor's insert runs once only";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.csv);
    }
}

TEST_F(SqlWindowTest, F5InTheEditorRunsTheSqlOnlyWhenTheRunIsEnabled)
{
    TfrmSQL *w = open();
    main->MenuUpdate();
    main->activateWindow();
    processEvents();
    TzkMemo *editor = w->fraMemo->txtSQL;
    editor->setFocus();
    processEvents();
    ASSERT_EQ(QApplication::focusWidget(), editor);

    // An empty editor: the run is disabled and nothing else happens.
    script->ClearLog();
    QTest::keyClick(editor, Qt::Key_F5);
    processEvents();
    EXPECT_TRUE(script->Statements().isEmpty()) << script->Statements().join('\n').toStdString();

    editor->Lines()->SetTextStr(QStringLiteral("select 1"));
    QTest::keyClick(editor, Qt::Key_F5);
    processEvents();
    EXPECT_TRUE(script->Statements().join('\n').contains(QStringLiteral("select 1")));
}

} // namespace
