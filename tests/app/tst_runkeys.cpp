// A key typed while a window's own run waits on the server, through the
// real driver against the test server on the demo catalogue: every window
// that runs its change in the run window (スクリプト実行, the main window
// disabled meanwhile). Whether the batch goes on, is stopped with ESC, or
// is refused, the run window answers its 終了 at once when the run is over.
// The key typed for the window below reaches it after the command, or goes
// with the ESC that stopped it.

#include "connection/testhelpers.h"

#include "admin/fbackup.h"
#include "admin/fdb.h"
#include "admin/frestore.h"
#include "admin/ftbs.h"
#include "connection/fddlexec.h"
#include "connection/fddlpreview.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zkstdctl.h"
#include "core/zksub.h"
#include "editors/fobjecteditor.h"
#include "editors/schema/fview.h"
#include "editors/security/fuser.h"
#include "editors/table/findex.h"
#include "editors/table/ftable.h"
#include "jobs/fjob.h"
#include "jobs/fjobschedule.h"
#include "jobs/jobs_register.h"
#include "sqleditor/zkmemo.h"
#include "support/settle.h"
#include "tds/tdsserver.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace run_keys {

// How the run's statement ends: after a pause of the server's, by ESC
// while the server holds it, or refused.
enum class TEnd { RunsOn, Escape, Refused };

const char *EndName(TEnd e)
{
    switch (e) {
    case TEnd::RunsOn: return "the batch runs on";
    case TEnd::Escape: return "ESC stops the batch";
    case TEnd::Refused: return "the batch is refused";
    }
    return "";
}

const char *const kFlagRules = R"(
rule exact: exec zk_run_slow
  set: slow
  clear: held
  clear: refused
  rowcount: 0
rule exact: exec zk_run_held
  set: held
  clear: slow
  clear: refused
  rowcount: 0
rule exact: exec zk_run_refused
  set: refused
  clear: slow
  clear: held
  rowcount: 0
)";

// The run's statement `pattern` as the session's flag says.
QString RunRules(const QString &pattern)
{
    const QString head = QStringLiteral("rule regex: ") + pattern + QLatin1Char('\n');
    return head + QStringLiteral("  if: slow\n  delay: 600\n  rowcount: 1\n") + head
           + QStringLiteral("  if: held\n  delay: 30000\n  rowcount: 1\n") + head
           + QStringLiteral(
               "  if: refused\n  delay: 600\n  error: 547, 0, 16, 1, The statement conflicted with the CHECK "
               "constraint \"CK_zk\".\n");
}

struct TRow
{
    const char *id;
    const char *name;
};

void PrintTo(const TRow &r, std::ostream *os)
{
    *os << r.name;
}

std::string RowId(const testing::TestParamInfo<TRow> &info)
{
    return info.param.id;
}

const TRow kRows[] = {
    {"DatabaseEditor", "database editor 作成"},
    {"FileGroupEditor", "filegroup editor 作成"},
    {"TableEditor", "table editor 作成"},
    {"IndexEditor", "index editor 作成"},
    {"UserEditor", "user editor 作成"},
    {"JobEditor", "job editor 作成"},
    {"ScheduleEditor", "schedule editor 作成"},
    {"Backup", "backup 実行"},
    {"Restore", "restore 実行"},
    {"IndexMaintenance", "index 再編成 through the preview"},
    {"ObjectPaste", "object paste"},
};

class RunKeysTest
    : public ShownMainWindowTest
    , public testing::WithParamInterface<TRow>
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        savedServices = EditorServices();
        savedData = DataPath;
        DataPath = data.path() + QStringLiteral("/");
        zkOption.AutoTran = true;
        zkOption.KeepAliveEnabled = false;
        zkOption.Progress = false;
        zkOption.UseLowerName = false;
        // The run window stays open at its end: the user closes it.
        zkOption.CloseDDL = false;
        // The maintenance's and the adviser's scripts go through the preview.
        zkOption.ShowDDL = true;
        EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) {
            return true;
        };
        EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
        RegisterJobWindows();
        QString error;
        for (const char *file : {ZK_FIXTURES_DIR "/demo.rules", ZK_FIXTURES_DIR "/admin/backup_restore.rules",
                                 ZK_FIXTURES_DIR "/admin/tbs.rules"})
            ASSERT_TRUE(server.loadRules(QString::fromUtf8(file), &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kFlagRules), QStringLiteral("flags"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        form->lstTree->OnChange = nullptr;
        // Every box: a dialog of the program's with its OK, a question with
        // yes (a stop asked), anything else with its OK.
        boxes = EveryModal(form, [this](QWidget *box, const QString &text) {
            told << text;
            if (box->objectName() != QLatin1String("zkMessageDialog")) {
                if (auto *ok = box->findChild<QPushButton *>(QStringLiteral("btnOK")))
                    Click(ok);
                else
                    CloseLater(box);
                return;
            }
            const char *answer = box->findChild<QPushButton *>(QStringLiteral("Yes")) ? "Yes" : "OK";
            if (box->findChild<QPushButton *>(QLatin1String(answer)))
                Click(box, QLatin1String(answer));
            else
                CloseLater(box);
        });
        SettleRoad(QStringLiteral("the logon"));
    }
    void TearDown() override
    {
        if (boxes)
            boxes->stop();
        EditorServices() = savedServices;
        main.reset();
        zkOption = saved;
        DataPath = savedData;
        ShownMainWindowTest::TearDown();
    }

    QTemporaryDir data;
    QString savedData;
    TdsServer server;
    TzkOption saved;
    TEditorServices savedServices;
    TfrmObject *form = nullptr;
    QTimer *boxes = nullptr;
    QStringList told;
};

// A window with a run of its own: opened (its reads done) and changed by
// `open`, which gives the window; `start` runs the change as its button
// does, and the run window shows.
struct TRunRoad
{
    QString pattern;        // the run's statement, for the rules
    QString held;           // a text of it, to know the server holds it
    QStringList rules = {}; // rule files the window reads besides the demo's
    std::function<QWidget *()> open;
    std::function<void()> start;
};

TEST_P(RunKeysTest, AKeyTypedDuringTheRunLeavesItsWindowAnswering)
{
    const QString id = QLatin1String(GetParam().id);
    QPointer<QWidget> window;
    const auto listOne = [this](int image, const char *name) {
        form->lstObject->ClearItems();
        form->lstObject->AddItem(
            TzkListItem{QLatin1String(name),
                        image,
                        {QStringLiteral("SalesDB"), QStringLiteral("dbo"), QString(), QStringLiteral("Products"),
                         QStringLiteral("Products"), QStringLiteral("Products")},
                        {}});
        form->lstObject->SelectAll();
    };
    TRunRoad road;
    if (id == QLatin1String("DatabaseEditor")) {
        road = {QStringLiteral("^ALTER DATABASE \\[?Sales\\]? SET RECOVERY"),
                QStringLiteral("SET RECOVERY"),
                {QStringLiteral(ZK_FIXTURES_DIR "/editors/database_sales.rules")},
                [this]() -> QWidget * {
                    auto *db =
                        TfrmObjectEditor::Open<Tfrmdb>(form, QString(), QStringLiteral("sa"), QStringLiteral("Sales"));
                    db->cmbBkMode->setCurrentIndex(db->cmbBkMode->currentIndex() == 0 ? 2 : 0);
                    db->SetModified(true);
                    return db;
                },
                [&window] { qobject_cast<Tfrmdb *>(window)->actCompile->trigger(); }};
    } else if (id == QLatin1String("FileGroupEditor")) {
        road = {QStringLiteral("ADD FILE \\(NAME = N'f 3'"),
                QStringLiteral("ADD FILE (NAME = N'f 3'"),
                {},
                [this]() -> QWidget * {
                    auto *w = TfrmObjectEditor::Open<TfrmTBS>(
                        form, QStringLiteral("Sales"), QString(), QStringLiteral("FG1"), [](TfrmTBS &) {}, 69);
                    w->grdFile->SetEditText(w->C_NAME, 3, QStringLiteral("f 3"));
                    w->grdFile->SetEditText(w->C_PATH, 3, QStringLiteral("E:\\Data\\f 3.ndf"));
                    w->grdFile->SetEditText(w->C_SIZE, 3, QStringLiteral("20"));
                    return w;
                },
                [&window] { qobject_cast<TfrmTBS *>(window)->actCompile->trigger(); }};
    } else if (id == QLatin1String("TableEditor")) {
        road = {QStringLiteral("N'zk注釈'"),
                QStringLiteral("N'zk注釈'"),
                {},
                [this]() -> QWidget * {
                    TfrmTable *table = TfrmTable::Open(form, "SalesDB", "dbo", "Customers", omDefine, 0);
                    table->grdColumn->SetCells(tgComment, 1, QStringLiteral("zk注釈"));
                    table->SetModified(true);
                    return table;
                },
                [&window] { qobject_cast<TfrmTable *>(window)->actCompile->trigger(); }};
    } else if (id == QLatin1String("IndexEditor")) {
        road = {QStringLiteral("^ALTER INDEX \\[?IX_Orders_OrderDate\\]?\\s+ON \\[?dbo\\]?\\.\\[?Orders\\]? DISABLE"),
                QStringLiteral("Orders DISABLE"),
                {},
                [this]() -> QWidget * {
                    TfrmIndex *index =
                        TfrmIndex::Open(form, "SalesDB", "dbo", "IX_Orders_OrderDate", omDefine, "Orders");
                    index->chkEnable->click();
                    return index;
                },
                [&window] { qobject_cast<TfrmIndex *>(window)->actCompile->trigger(); }};
    } else if (id == QLatin1String("UserEditor")) {
        road = {QStringLiteral("^ALTER USER \\[?app\\]? WITH DEFAULT_SCHEMA"),
                QStringLiteral("ALTER USER"),
                {QStringLiteral(ZK_FIXTURES_DIR "/editors/catalogue/user.rules")},
                [this]() -> QWidget * {
                    auto *user = TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), "app",
                                                                  [](TfrmUser &u) { u.SetOpenMode(omDefine); });
                    user->cmbDefSchema->setEditText(QStringLiteral("sales"));
                    return user;
                },
                [&window] { qobject_cast<TfrmUser *>(window)->actCompile->trigger(); }};
    } else if (id == QLatin1String("JobEditor")) {
        road = {QStringLiteral("N'zk説明'"),
                QStringLiteral("N'zk説明'"),
                {},
                [this]() -> QWidget * {
                    auto *job = qobject_cast<TfrmJob *>(form->OpenObject(
                        97, QString(), QString(), QStringLiteral("売上集計バッチ"), omDefine, false, 0, QString()));
                    job->txtDescription->setText(QStringLiteral("zk説明"));
                    job->SetModified(true);
                    return job;
                },
                [&window] { qobject_cast<TfrmJob *>(window)->actCompile->trigger(); }};
    } else if (id == QLatin1String("ScheduleEditor")) {
        road = {QStringLiteral("sp_update_schedule @schedule_id = 12"),
                QStringLiteral("sp_update_schedule"),
                {},
                [this]() -> QWidget * {
                    auto *schedule = qobject_cast<Tfrmjobschedule *>(
                        form->OpenObject(117, QString(), QStringLiteral("12"), QStringLiteral("4時間ごと"), omDefine,
                                         false, 0, QString()));
                    schedule->spnSubdayInterval->setValue(schedule->spnSubdayInterval->value() == 5 ? 6 : 5);
                    schedule->SetModified(true);
                    return schedule;
                },
                [&window] { qobject_cast<Tfrmjobschedule *>(window)->actCompile->trigger(); }};
    } else if (id == QLatin1String("Backup")) {
        road = {QStringLiteral("^BACKUP DATABASE \\[?Sales\\]?\\s"),
                QStringLiteral("BACKUP DATABASE"),
                {},
                [this]() -> QWidget * { return TfrmBackup::ShowWindow(form, QStringLiteral("Sales")); },
                [&window] { qobject_cast<TfrmBackup *>(window)->btnExec->click(); }};
    } else if (id == QLatin1String("Restore")) {
        // Two sets: the first is held.
        road = {QStringLiteral("(?s)^RESTORE DATABASE \\[?InventoryDB\\]?\\s.*WITH FILE = 1,"),
                QStringLiteral("WITH FILE = 1,"),
                {},
                [this]() -> QWidget * {
                    TfrmRestore *restore = TfrmRestore::ShowWindow(form, QStringLiteral("InventoryDB"));
                    restore->grdBackupFile->SetCells(0, 0, QStringLiteral("C:\\Backup\\Sales.bak"));
                    restore->LoadBackupSets();
                    restore->cmbDatabase->setEditText(QStringLiteral("InventoryDB"));
                    restore->DatabaseTyped->Flush();
                    restore->chkOverWrite->setChecked(true);
                    return restore;
                },
                [&window] { qobject_cast<TfrmRestore *>(window)->btnExec->click(); }};
    } else if (id == QLatin1String("IndexMaintenance")) {
        road = {QStringLiteral("alter index \\[IX_zk1\\]"),
                QStringLiteral("alter index [IX_zk1]"),
                {},
                [this]() -> QWidget * { return form; },
                [this, listOne] {
                    // The list read again after each run: the index chosen anew.
                    listOne(46, "IX_zk1");
                    form->actObject->Find(QStringLiteral("actIndexReorganize"))->trigger();
                }};
    } else if (id == QLatin1String("ObjectPaste")) {
        road = {QStringLiteral("CREATE VIEW"),
                QStringLiteral("CREATE VIEW"),
                {},
                [this]() -> QWidget * {
                    RegisterViewEditorWindows();
                    TzkTreeNode *node = form->lstTree->TopItem(0)->FindName(QStringLiteral("SalesDB"), false);
                    form->lstTree->SetSelected(node);
                    return form;
                },
                [this] {
                    CopyObjectList = {TCopyObjectList{QStringLiteral("SalesDB"), QStringLiteral("sales"),
                                                      QStringLiteral("vw_StaffSales"), 47, form}};
                    form->actPasteExecute();
                }};
    }
    ASSERT_TRUE(road.open) << "no road for " << id.toStdString();
    QString error;
    for (const QString &file : road.rules)
        ASSERT_TRUE(server.loadRules(file, &error)) << error.toStdString();
    ASSERT_TRUE(server.loadRulesText(RunRules(road.pattern), QStringLiteral("run"), &error)) << error.toStdString();
    TFDConnection *connection = form->dmSQLServer->Connection;

    for (const TEnd end : {TEnd::RunsOn, TEnd::Escape, TEnd::Refused}) {
        SCOPED_TRACE(EndName(end));
        if (!window) {
            window = road.open();
            ASSERT_TRUE(window);
        }
        // A field of the window below the run, where the user types too.
        QPointer<QLineEdit> below = new QLineEdit(window.data());
        below->show();
        SettleRoad(QStringLiteral("the window"));
        connection->ExecSQL(QLatin1String(end == TEnd::RunsOn   ? "exec zk_run_slow"
                                          : end == TEnd::Escape ? "exec zk_run_held"
                                                                : "exec zk_run_refused"));
        told.clear();
        const qsizetype before = server.statements().size();

        // What the user does, from the loops the run turns: a key where the
        // run waits and one for the window below while the server holds the
        // statement (with ESC where the row stops it); its window's button
        // once the run is over.
        enum class Step { Starting, Typed, Clicked } step = Step::Starting;
        bool closedByTest = false;
        bool missed = false;
        QTimer look;
        look.setInterval(5);
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            // Never the test's hang: a window that took no click in 8 s.
            closedByTest = true;
            if (TfrmDDLExec *run = TfrmDDLExec::Current())
                run->deleteLater();
        });
        QObject::connect(&look, &QTimer::timeout, [&] {
            TfrmDDLExec *run = TfrmDDLExec::Current();
            switch (step) {
            case Step::Starting:
                if (run && (run->EndProc() || run->btnOK->isEnabled())) {
                    // Over before the server held it: the row's statement
                    // is not the one the window sent.
                    missed = true;
                    step = Step::Clicked;
                    QTest::mouseClick(run->btnCancel, Qt::LeftButton);
                    return;
                }
                if (!run || !run->isVisible()
                    || (end != TEnd::Refused
                        && server.heldStatements().filter(road.held, Qt::CaseInsensitive).isEmpty())
                    || (end == TEnd::Refused && !TDBWait::IsWaiting()))
                    return;
                step = Step::Typed;
                QTest::keyClick(run->focusWidget() ? run->focusWidget() : run, Qt::Key_X);
                QTest::keyClick(below, Qt::Key_X);
                if (end == TEnd::Escape)
                    QTest::keyClick(run->focusWidget() ? run->focusWidget() : run, Qt::Key_Escape);
                break;
            case Step::Typed:
                if (!run || !run->isVisible() || TDBWait::IsWaiting() || QApplication::activeModalWidget()
                    || !(run->EndProc() || run->btnOK->isEnabled()))
                    return;
                step = Step::Clicked;
                safety.start(8000);
                QTest::mouseClick(run->btnCancel, Qt::LeftButton);
                break;
            case Step::Clicked: break;
            }
        });
        look.start();
        // Never the test's hang: a run that never ends is ended here.
        safety.start(45000);
        // The command as the user starts it: from the event loop, the run's
        // loop inside that event.
        bool done = false;
        QTimer::singleShot(0, window, [&] {
            try {
                road.start();
            } catch (const EAbort &) {
            } catch (const std::exception &e) {
                told << QString::fromUtf8(e.what());
            }
            done = true;
        });
        // A run stopped early may give the command back before its window
        // is closed: the user's click on it comes then.
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return step == Step::Clicked; }, 30000));
        look.stop();
        SettleRoad(QStringLiteral("the run"));
        safety.stop();
        ASSERT_FALSE(missed) << server.statements().mid(before).join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_EQ(step, Step::Clicked) << told.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(closedByTest) << "the run window took no click on its button";
        EXPECT_FALSE(TfrmDDLExec::Current() && TfrmDDLExec::Current()->isVisible())
            << TfrmDDLExec::Current()->LogLines().join(QLatin1Char('\n')).toStdString()
            << "\nbuttons: " << TfrmDDLExec::Current()->btnOK->isEnabled() << ' '
            << TfrmDDLExec::Current()->btnCancel->text().toStdString();
        EXPECT_EQ(server.statements().mid(before).filter(road.held, Qt::CaseInsensitive).size(), 1)
            << server.statements().mid(before).join(QStringLiteral("\n---\n")).toStdString();
        // The key for the window below after the command, or gone with the
        // ESC that stopped it.
        ASSERT_TRUE(below);
        EXPECT_EQ(below->text(), end == TEnd::Escape ? QString() : QStringLiteral("x"));
        delete below;
        // The window again as it was, for the next end.
        if (auto *editor = qobject_cast<TfrmObjectEditor *>(window.data())) {
            editor->SetModified(false);
            editor->Close();
            SettleRoad(QStringLiteral("the editor's close"));
        }
    }
    EXPECT_EQ(ShownExceptions(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Windows, RunKeysTest, testing::ValuesIn(kRows), RowId);

} // namespace run_keys
