#include "editors/demoservertest.h"

#include "admin/fdb.h"
#include "connection/fddlexec.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "editors/rgrant.h"
#include "editors/schema/fseq.h"
#include "editors/schema/fsource.h"
#include "editors/schema/fsynonym.h"
#include "editors/schema/fview.h"
#include "editors/table/ftable.h"
#include "support/runwindow/runwindowuser.h"

#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

// The privilege tab of every editor that has one, through the real driver
// and the real run window on the demo catalogue. Its statements run one by
// one, as the user's run: a refused one pauses the run, and the user stops
// it (中止) or goes on (継続). However the run ends, the user is told which
// statements stand and which do not, the grid shows what the server holds
// (read again), and what was not applied stays an edit that the next 作成
// sends alone.
class GrantRoadServerTest : public DemoServerEditorTest
{
protected:
    void SetUp() override
    {
        DemoServerEditorTest::SetUp();
        savedServices = EditorServices();
        savedOption = zkOption;
        zkOption.CloseDDL = true;
        zkOption.AutoTran = false;
        zkOption.ShowDDL = false;
        zkOption.UseLowerName = false;
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return IDOK;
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
    TEditorServices savedServices;
    TzkOption savedOption;
    QStringList messages;
};

namespace {

struct Road
{
    const char *name;
    std::function<TfrmObjectEditor *(TfrmObject *)> open;
    QString object;   // the statements' ON clause, empty for the database
    QString denied;   // the first privilege: denied, and it goes through
    QString granted;  // the second: granted, and refused
    QString readRule; // the permission read's pattern once the DENY went through
};

TfraGrant *GrantFrame(TfrmObjectEditor *w)
{
    return w->findChild<TfraGrant *>();
}

// The user's state of a privilege for suzuki: shown, and as read.
QPair<QString, QString> StateOf(TfraGrant *f, const QString &privilege)
{
    const int k = int(f->Privileges().Names.indexOf(privilege));
    for (const TGrantee &g : f->Grantees())
        if (g.Name == QLatin1String("suzuki"))
            return {g.Current.value(k), g.Loaded.value(k)};
    return {QStringLiteral("(not listed)"), QString()};
}

} // namespace

TEST_F(GrantRoadServerTest, ARefusedCellStopsTheRunAndTheGridShowsWhatStands)
{
    TfrmObject *form = demoConnection();
    ASSERT_TRUE(form);
    const QList<Road> roads{
        {"table",
         [](TfrmObject *o) -> TfrmObjectEditor * {
             return TfrmTable::Open(o, "SalesDB", "sales", "Staff", omGrant, 0);
         },
         " ON sales.Staff", "DELETE", "SELECT", "inner join sys.database_permissions as b"},
        {"view",
         [](TfrmObject *o) -> TfrmObjectEditor * {
             return TfrmView::Open(o, "SalesDB", "dbo", "vw_OrderSummary", omGrant, 0);
         },
         " ON dbo.vw_OrderSummary", "DELETE", "SELECT", "inner join sys.database_permissions as b"},
        {"sequence",
         [](TfrmObject *o) -> TfrmObjectEditor * { return TfrmSeq::Open(o, "SalesDB", "dbo", "seq_OrderNo", omGrant); },
         " ON dbo.seq_OrderNo", "ALTER", "VIEW DEFINITION", "inner join sys.database_permissions as b"},
        {"synonym",
         [](TfrmObject *o) -> TfrmObjectEditor * {
             // Its window opens on the definition tab.
             TfrmSynonym *w = TfrmSynonym::Open(o, "SalesDB", "dbo", "syn_Stock", omGrant, {}, {}, {}, {});
             w->pagObject->setCurrentWidget(w->tabGrant);
             return w;
         },
         " ON dbo.syn_Stock", "DELETE", "SELECT", "inner join sys.database_permissions as b"},
        {"procedure",
         [](TfrmObject *o) -> TfrmObjectEditor * {
             return TfrmSource::Open(o, "SalesDB", "dbo", "usp_RegisterOrder", 51, omGrant);
         },
         " ON dbo.usp_RegisterOrder", "ALTER", "EXECUTE", "inner join sys.database_permissions as b"},
        {"function",
         [](TfrmObject *o) -> TfrmObjectEditor * {
             return TfrmSource::Open(o, "SalesDB", "dbo", "fn_TaxIncluded", 52, omGrant);
         },
         " ON dbo.fn_TaxIncluded", "ALTER", "EXECUTE", "inner join sys.database_permissions as b"},
        {"database",
         [](TfrmObject *o) -> TfrmObjectEditor * {
             Tfrmdb *w = TfrmObjectEditor::Open<Tfrmdb>(o, QString(), QString(), QStringLiteral("SalesDB"));
             w->pagObject->setCurrentWidget(w->tabGrant);
             return w;
         },
         QString(), "CREATE TABLE", "SELECT", "from sys.database_permissions b"},
    };
    for (const Road &road : roads) {
        for (const bool goOn : {false, true}) {
            SCOPED_TRACE(std::string(road.name) + (goOn ? ", 継続" : ", 中止"));
            const QString deny = QStringLiteral("DENY ") + road.denied + road.object + QStringLiteral(" TO suzuki");
            const QString grant = QStringLiteral("GRANT ") + road.granted + road.object + QStringLiteral(" TO suzuki");
            // The DENY goes through and the permission read shows it from
            // then on; the GRANT is refused.
            QString error;
            const QString flag = QStringLiteral("%1 %2 denied").arg(QLatin1String(road.name)).arg(goOn);
            ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: %1\n  set: %5\n  rowcount: 0\n"
                                                            "rule exact: %2\n  error: 4613, 1, 16, 1, Grantor does "
                                                            "not have GRANT permission.\n"
                                                            "rule contains: %3\n  if: %5\n"
                                                            "  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), "
                                                            "PRIVTYPE int\n  row: N'suzuki', '%4', 206\n")
                                                 .arg(deny, grant, road.readRule, road.denied, flag),
                                             QStringLiteral("road"), &error))
                << error.toStdString();
            TfrmObjectEditor *w = road.open(form);
            ASSERT_TRUE(w);
            TfraGrant *f = GrantFrame(w);
            ASSERT_TRUE(f);
            // 全てのユーザーを表示, read as the editor reads it.
            f->rdoAllUsers->blockSignals(true);
            f->rdoAllUsers->setChecked(true);
            f->rdoAllUsers->blockSignals(false);
            w->Reload();
            int suzuki = -1;
            for (int i = 0; i < f->lstGrant->ItemCount(); ++i)
                if (f->lstGrant->Item(i).Caption == QLatin1String("suzuki"))
                    suzuki = i;
            ASSERT_GE(suzuki, 0) << f->lstGrant->ItemCount();
            f->lstGrant->SetSelected(suzuki, true);
            f->grdGrant->SetChecked(3, int(f->Privileges().Names.indexOf(road.denied)) + 1, true);
            f->grdGrant->SetChecked(1, int(f->Privileges().Names.indexOf(road.granted)) + 1, true);
            ASSERT_TRUE(w->Modified());

            // The user meets the refusal: 中止 and yes, or 継続 and 終了.
            TRunWindowUser user({.AtPause = goOn ? TRunPause::GoOn : TRunPause::Stop});
            messages.clear();
            server.clearLog();
            try {
                w->Compile();
            } catch (const EAbort &) {
                ADD_FAILURE() << "the road ended early: " << messages.join("\n").toStdString();
            }
            EXPECT_EQ(user.Pauses(), 1);
            ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
            EXPECT_TRUE(messages[0].startsWith(goOn ? QStringLiteral("権限の変更の一部を実行できませんでした。")
                                                    : QStringLiteral("権限の変更を中止しました。")))
                << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains(QStringLiteral("実行済み 1 件（") + deny + QStringLiteral("）")))
                << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains(QStringLiteral("未実行 1 件（") + grant + QStringLiteral("）")))
                << messages[0].toStdString();
            // As the server holds it: denied; the refused one an edit still.
            EXPECT_EQ(StateOf(f, road.denied), qMakePair(QStringLiteral("D"), QStringLiteral("D")));
            EXPECT_EQ(StateOf(f, road.granted), qMakePair(QStringLiteral("*"), QString()));
            EXPECT_TRUE(w->Modified());

            // The grant goes through now: the second 作成 sends it alone.
            ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: %1\n  rowcount: 0\n").arg(grant),
                                             QStringLiteral("taken"), &error))
                << error.toStdString();
            messages.clear();
            server.clearLog();
            w->Compile();
            EXPECT_EQ(messages, QStringList());
            QStringList sent;
            for (const QString &s : server.statements())
                if (s.contains(QRegularExpression(QStringLiteral("^\\s*(GRANT|DENY|REVOKE) "))))
                    sent << s.trimmed();
            EXPECT_EQ(sent, QStringList{grant});
            server.clearRules();
            ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
            w->SetModified(false);
            delete w;
            processEvents();
        }
    }
}
