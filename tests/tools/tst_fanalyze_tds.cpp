#include "connection/testhelpers.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "tds/tdsserver.h"
#include "tools/fanalyze.h"

#include <QRadioButton>

#include <gtest/gtest.h>

// 統計情報 削除 through the driver, its link dropping inside a drop's batch
// ("USE ... DROP STATISTICS ..."): the USE is answered, the link goes at the
// DROP. What the dialog tells must be what the server kept.

namespace {

const QString kUserWork = QStringLiteral("update dbo.Products set ProductName = N'zk' where ProductID = 101");

// How the user left the session before the run.
enum class TPending {
    AutoTran,  // the update in AutoTran's transaction
    OwnBegin,  // AutoTran off, the update in the user's own BEGIN TRAN
    Committed, // AutoTran off, nothing open: the update kept at once
};

class AnalyzeLinkDropTest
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
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule regex: ^\\s*update dbo\\.Products set ProductName\n"
                                                        "  rowcount: 1\n"
                                                        "rule contains: DROP STATISTICS [dbo].[Orders].[_WA_\n"
                                                        "  drop: before the end of the batch\n"),
                                         QStringLiteral("dropped"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        sql = new TfrmSQL(form);
        EveryModal(form, [this](QWidget *box, const QString &text) {
            told << text;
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

TEST_P(AnalyzeLinkDropTest, TheDialogTellsWhatTheServerKept)
{
    if (GetParam() == TPending::OwnBegin)
        runUser(QStringLiteral("begin tran"));
    runUser(kUserWork);
    const bool held = GetParam() != TPending::Committed;
    ASSERT_EQ(form->dmSQLServer->Connection->InTransaction(), held);
    told.clear();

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
    processEvents();
    const QString shown = (told + ShownExceptions()).join(QStringLiteral("\n---\n"));
    const bool gone = server.waitForLog([](const QList<TdsLogEntry> &log) {
        return std::any_of(log.cbegin(), log.cend(),
                           [](const TdsLogEntry &e) { return e.kind == TdsLogEntry::Disconnect; });
    });
    QStringList lines;
    for (const TdsLogEntry &e : server.log())
        lines << e.line();
    ASSERT_TRUE(gone) << lines.join('\n').toStdString() << "\n---\n" << shown.toStdString();

    // Orders' second drop was sent, and the link went with its answer.
    EXPECT_TRUE(server.statements().join('\n').contains("DROP STATISTICS [dbo].[Orders].[_WA_"));
    const TdsLogEntry::Fate kept = held ? TdsLogEntry::Fate::RolledBack : TdsLogEntry::Fate::Committed;
    EXPECT_EQ(server.fateOf(kUserWork), kept);
    // The last drop ran before the link went: kept as the others were.
    for (const char *drop : {"DROP STATISTICS [dbo].[Customers].[_WA_", "DROP STATISTICS [dbo].[Orders].[ST_",
                             "DROP STATISTICS [dbo].[Orders].[_WA_"})
        EXPECT_EQ(server.fateOf(QLatin1String(drop)), kept) << drop;

    ASSERT_EQ(told.size(), 1) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("統計情報の削除に失敗しました。\n"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("統計情報を削除しました。"))) << shown.toStdString();
    if (held) {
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
        // Each drop was kept at once; the last one may have run.
        EXPECT_TRUE(shown.contains(QStringLiteral("実行された可能性も"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("\n\n処理を終えたオブジェクト:\n  SalesDB.dbo.Customers\n"
                                                  "一部の統計情報だけを削除したオブジェクト:\n  SalesDB.dbo.Orders")))
            << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("ロールバック"))) << shown.toStdString();
        EXPECT_EQ(listed(), (QStringList{"Customers", "Orders*"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Pending, AnalyzeLinkDropTest,
                         ::testing::Values(TPending::AutoTran, TPending::OwnBegin, TPending::Committed),
                         [](const ::testing::TestParamInfo<TPending> &info) {
                             return info.param == TPending::AutoTran   ? std::string("AutoTran")
                                    : info.param == TPending::OwnBegin ? std::string("OwnBegin")
                                                                       : std::string("Committed");
                         });

} // namespace
