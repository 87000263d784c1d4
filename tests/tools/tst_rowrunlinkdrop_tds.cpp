#include "connection/testhelpers.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/zkactions.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "tds/tdsserver.h"
#include "tools/fanalyze.h"

#include <QAction>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

// Row runs through the driver whose link drops inside a row's batch, after
// its USE (統計情報 削除: "USE ... DROP STATISTICS ...", 制約 無効: "use ...
// ALTER TABLE ... NOCHECK CONSTRAINT ...", 削除: "use ... drop table ..."):
// the USE is answered, the link goes at the statement after it. What the
// run tells must be what the server kept: inside a transaction the rows
// before it are rolled back with it; outside one the row's statement may
// have run, and is told as not known, never as not done.

namespace {

const QString kUserWork = QStringLiteral("update dbo.Products set ProductName = N'zk' where ProductID = 101");

// How the user left the session before the run.
enum class TPending {
    AutoTran,  // the update in AutoTran's transaction
    OwnBegin,  // AutoTran off, the update in the user's own BEGIN TRAN
    Committed, // AutoTran off, nothing open: the update kept at once
};

class RowRunLinkDropTest
    : public ShownMainWindowTest
    , public ::testing::WithParamInterface<TPending>
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.AutoTran = GetParam() == TPending::AutoTran;
        zkOption.KeepAliveEnabled = false;
        zkOption.Progress = false;
        zkOption.DelErr = false;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(
            server.loadRulesText(QStringLiteral("rule regex: ^\\s*update dbo\\.Products set ProductName\n"
                                                "  rowcount: 1\n"
                                                "rule contains: DROP STATISTICS [dbo].[Orders].[_WA_\n"
                                                "  drop: before the end of the batch\n"
                                                "rule contains: NOCHECK CONSTRAINT [CK_zk2]\n"
                                                "  drop: before the end of the batch\n"
                                                "rule regex: NOCHECK CONSTRAINT \\[CK_zk\\d\\]\n"
                                                "  rowcount: 0\n"
                                                "rule regex: ^\\s*select object_name\\(parent_object_id\\) "
                                                "from sys\\.objects where object_id = object_id\\(N'\\[dbo\\]\\."
                                                "\\[CK_zk\\d\\]'\\)\n"
                                                "  result: name nvarchar(128)\n"
                                                "  row: N'Products'\n"
                                                "rule contains: drop table [dbo].[zkT2]\n"
                                                "  drop: before the end of the batch\n"
                                                "rule regex: drop table \\[dbo\\]\\.\\[zkT\\d\\]\n"
                                                "  rowcount: 0\n"),
                                 QStringLiteral("dropped"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        sql = new TfrmSQL(form);
        // A question answered yes, any other box closed.
        EveryModal(form, [this](QWidget *box, const QString &text) {
            told << text;
            if (text.contains(QStringLiteral("しますか")))
                QTest::keyClick(box, Qt::Key_Y);
            else
                box->close();
        });
    }
    void TearDown() override
    {
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    void runUser(const QString &text)
    {
        sql->fraMemo->txtSQL->Lines()->SetTextStr(text);
        sql->actExecExecute();
        processEvents();
    }
    // The user's work pending as the case says.
    void leaveWorkPending()
    {
        if (GetParam() == TPending::OwnBegin)
            runUser(QStringLiteral("begin tran"));
        runUser(kUserWork);
        ASSERT_EQ(form->dmSQLServer->Connection->InTransaction(), held());
        told.clear();
    }
    bool held() const { return GetParam() != TPending::Committed; }
    // Every text shown, once the link's end reached the server's log.
    QString shownOnceGone()
    {
        processEvents();
        const bool gone = server.waitForLog([](const QList<TdsLogEntry> &log) {
            return std::any_of(log.cbegin(), log.cend(),
                               [](const TdsLogEntry &e) { return e.kind == TdsLogEntry::Disconnect; });
        });
        QStringList lines;
        for (const TdsLogEntry &e : server.log())
            lines << e.line();
        const QString shown = (told + ShownExceptions()).join(QStringLiteral("\n---\n"));
        EXPECT_TRUE(gone) << lines.join('\n').toStdString() << "\n---\n" << shown.toStdString();
        return shown;
    }
    QStringList listed() const
    {
        QStringList out;
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            out << form->lstObject->Item(i).Caption + (form->lstObject->IsSelected(i) ? "*" : "");
        return out;
    }

    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
    TfrmSQL *sql = nullptr;
    QStringList told;
};

TEST_P(RowRunLinkDropTest, TheStatisticsDialogTellsWhatTheServerKept)
{
    leaveWorkPending();
    form->lstObject->ClearItems();
    for (const char *table : {"Customers", "Orders"})
        form->lstObject->AddItem(
            TzkListItem{QLatin1String(table), 45, {QStringLiteral("SalesDB"), QStringLiteral("dbo")}, {}});
    form->lstObject->SelectAll();
    TfrmAnalyze dialog(form);
    dialog.rdoDel->setChecked(true);
    dialog.PrepareStatQuery();
    try {
        dialog.btnOkClick();
    } catch (const std::exception &e) {
        told << QString::fromUtf8(e.what());
    }
    const QString shown = shownOnceGone();
    const bool held = this->held();

    // Orders' second drop was sent, and the link went with its answer.
    EXPECT_TRUE(server.statements().join('\n').contains("DROP STATISTICS [dbo].[Orders].[_WA_"));
    const TdsLogEntry::Fate kept = held ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Committed;
    EXPECT_EQ(server.fateOf(kUserWork), kept);
    // The last drop ran before the link went: kept as the others were.
    for (const char *drop : {"DROP STATISTICS [dbo].[Customers].[_WA_", "DROP STATISTICS [dbo].[Orders].[ST_",
                             "DROP STATISTICS [dbo].[Orders].[_WA_"})
        EXPECT_EQ(server.fateOf(QLatin1String(drop)), kept) << drop;

    ASSERT_EQ(told.size(), 1) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("統計情報を削除しました。"))) << shown.toStdString();
    if (held) {
        EXPECT_TRUE(shown.startsWith(QStringLiteral("統計情報の削除に失敗しました。\n"))) << shown.toStdString();
        // The transaction went with the link: Customers' drop with it, and
        // Orders' first; the user's work is told lost once.
        EXPECT_TRUE(
            shown.contains(QStringLiteral("\n\n処理を終えたオブジェクト: なし\nロールバックで元に戻ったオブジェクト:"
                                          "\n  SalesDB.dbo.Customers")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("一部の統計情報だけを削除"))) << shown.toStdString();
        EXPECT_EQ(shown.count(QStringLiteral("確定していない変更は失われています")), 1) << shown.toStdString();
        EXPECT_EQ(listed(), (QStringList{"Customers*", "Orders*"}));
    } else {
        // Each drop was kept at once; the last one may have run: Orders is
        // neither failed nor partly done.
        EXPECT_TRUE(shown.startsWith(QStringLiteral("統計情報の削除が完了したかどうかを確認できません。\n")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("実行された可能性も"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("\n\n処理を終えたオブジェクト:\n  SalesDB.dbo.Customers\n"
                                                  "実行したかどうかを確認できないオブジェクト:\n  SalesDB.dbo.Orders")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("失敗"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("一部の統計情報だけ"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("ロールバック"))) << shown.toStdString();
        EXPECT_EQ(listed(), (QStringList{"Customers", "Orders*"}));
    }
}

// 制約 無効 over three constraints, the link dropping at the second one's.
TEST_P(RowRunLinkDropTest, TheConstraintRunTellsWhatTheServerKept)
{
    leaveWorkPending();
    form->lstObject->ClearItems();
    for (const char *name : {"CK_zk1", "CK_zk2", "CK_zk3"})
        form->lstObject->AddItem(
            TzkListItem{QLatin1String(name), 66, {QStringLiteral("SalesDB"), QStringLiteral("dbo")}, {}});
    form->lstObject->SelectAll();
    try {
        form->actObject->Find(QStringLiteral("actConstDisable"))->trigger();
    } catch (const std::exception &e) {
        told << QString::fromUtf8(e.what());
    }
    const QString shown = shownOnceGone();

    const TdsLogEntry::Fate kept = held() ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Committed;
    EXPECT_EQ(server.fateOf(kUserWork), kept);
    EXPECT_EQ(server.fateOf(QStringLiteral("NOCHECK CONSTRAINT [CK_zk1]")), kept);
    EXPECT_EQ(server.fateOf(QStringLiteral("NOCHECK CONSTRAINT [CK_zk2]")), kept);
    EXPECT_FALSE(server.statements().join('\n').contains("NOCHECK CONSTRAINT [CK_zk3]"));
    EXPECT_FALSE(shown.contains(QStringLiteral("制約を無効にしました。"))) << shown.toStdString();
    if (held()) {
        EXPECT_TRUE(shown.contains(QStringLiteral("制約は無効になりませんでした。"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("ロールバックで元に戻った制約：\n　dbo.CK_zk1")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("処理しなかった制約：\n　dbo.CK_zk3"))) << shown.toStdString();
        EXPECT_EQ(shown.count(QStringLiteral("確定していない変更は失われています")), 1) << shown.toStdString();
        EXPECT_EQ(listed(), (QStringList{"CK_zk1*", "CK_zk2*", "CK_zk3*"}));
    } else {
        // The first one was kept and is told so; the second may have run,
        // never told as not done; the third was never sent.
        EXPECT_TRUE(shown.contains(QStringLiteral(
            "---\nサーバーとの接続が切断されたため、無効になったかどうかを確認できない制約があります。")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("無効にした制約：\n　dbo.CK_zk1"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("無効になったかどうかを確認できない制約：\n　dbo.CK_zk2：")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("実行された可能性も"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("処理しなかった制約：\n　dbo.CK_zk3"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("ならなかった"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("なりませんでした"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("無効にできなかった"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("ロールバック"))) << shown.toStdString();
        EXPECT_EQ(listed(), (QStringList{"CK_zk1", "CK_zk2*", "CK_zk3*"}));
    }
}

// 削除 over three tables, the link dropping at the second one's DROP. The
// question comes first, then the closing message.
TEST_P(RowRunLinkDropTest, TheDeleteTellsWhatTheServerKept)
{
    leaveWorkPending();
    form->lstObject->ClearItems();
    for (const char *name : {"zkT1", "zkT2", "zkT3"})
        form->lstObject->AddItem(
            TzkListItem{QLatin1String(name), 45, {QStringLiteral("SalesDB"), QStringLiteral("dbo")}, {}});
    form->lstObject->SelectAll();
    try {
        form->actObject->Find(QStringLiteral("actDelete"))->trigger();
    } catch (const std::exception &e) {
        told << QString::fromUtf8(e.what());
    }
    const QString shown = shownOnceGone();

    const TdsLogEntry::Fate kept = held() ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Committed;
    EXPECT_EQ(server.fateOf(kUserWork), kept);
    EXPECT_EQ(server.fateOf(QStringLiteral("drop table [dbo].[zkT1]")), kept);
    EXPECT_EQ(server.fateOf(QStringLiteral("drop table [dbo].[zkT2]")), kept);
    EXPECT_FALSE(server.statements().join('\n').contains("drop table [dbo].[zkT3]"));
    EXPECT_FALSE(shown.contains(QStringLiteral("が削除されました。"))) << shown.toStdString();
    if (held()) {
        // Both drops went with the transaction: nothing was deleted.
        EXPECT_TRUE(shown.contains(QStringLiteral("---\nオブジェクトは削除されませんでした。"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("1 件の削除はロールバックされました。"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("ロールバックで元に戻ったオブジェクト：\n　dbo.zkT1")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("確認できない"))) << shown.toStdString();
        EXPECT_EQ(shown.count(QStringLiteral("確定していない変更は失われています")), 1) << shown.toStdString();
        EXPECT_EQ(listed(), (QStringList{"zkT1*", "zkT2*", "zkT3*"}));
    } else {
        // zkT1 went and leaves the list; zkT2 may have gone: it stays,
        // told as not known, never as not deleted.
        EXPECT_TRUE(shown.contains(QStringLiteral(
            "---\nサーバーとの接続が切断されたため、削除されたかどうかを確認できないオブジェクトがあります。")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(
            QStringLiteral("1 件は削除されたかどうかを確認できません。残りの 1 件は削除されていません。")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("削除したオブジェクト：\n　dbo.zkT1"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("削除されたかどうかを確認できないオブジェクト：\n　dbo.zkT2：")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("実行された可能性も"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("削除されませんでした"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("削除できなかった"))) << shown.toStdString();
        EXPECT_EQ(listed(), (QStringList{"zkT2*", "zkT3*"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Pending, RowRunLinkDropTest,
                         ::testing::Values(TPending::AutoTran, TPending::OwnBegin, TPending::Committed),
                         [](const ::testing::TestParamInfo<TPending> &info) {
                             return info.param == TPending::AutoTran   ? std::string("AutoTran")
                                    : info.param == TPending::OwnBegin ? std::string("OwnBegin")
                                                                       : std::string("Committed");
                         });

} // namespace
