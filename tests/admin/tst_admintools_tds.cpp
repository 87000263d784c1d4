#include "admin/fattach.h"
#include "admin/fbackup.h"
#include "admin/frestore.h"

#include "connection/fddlexec.h"
#include "connection/testhelpers.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zksub_dialogs.h"
#include "core/zkoption.h"
#include "editors/fobjecteditor.h"
#include "tds/tdsserver.h"

#include <QPushButton>

// The windows through the real driver against the test server, AutoTran on.
class AdminToolServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        savedOption = zkOption;
        zkOption.AutoTran = true;
        saved = EditorServices();
        EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) {
            return true;
        };
        EditorServices().Message = [](const QString &, int) { return IDOK; };
        // The log window as the user sees it, closed once the run is over.
        EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) {
            TRunWindowUser user;
            TfrmDDLExec::ShowWindow(owner, sql);
            TfrmDDLExec::WaitProc();
        };
    }
    void TearDown() override
    {
        EditorServices() = saved;
        zkOption = savedOption;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TfrmObject *connect()
    {
        QString error;
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
            || !server.loadRules(ZK_FIXTURES_DIR "/admin/backup_restore.rules", &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        server.clearLog();
        return form;
    }
    // The statements and transaction requests, in order, without the
    // connection's reads of the server's transaction.
    QStringList conversation() const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log()) {
            if (e.kind == TdsLogEntry::Transaction)
                out << QStringLiteral("tm ") + e.text;
            else if ((e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
                     && e.text != QLatin1String("select @@TRANCOUNT, XACT_STATE()"))
                out << e.text.trimmed();
        }
        return out;
    }

    TdsServer server;
    TzkOption savedOption;
    TEditorServices saved;
};

TEST_F(AdminToolServerTest, BackupCommitsRunsOneBatchAndStartsTheTransactionAgain)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmBackup *w = TfrmBackup::ShowWindow(form, "Sales");
    EXPECT_EQ(w->grdOutput->Cols(0), (QStringList{"C:\\Backup\\Sales_1.bak", "C:\\Backup\\Sales_2.bak"}));
    server.clearLog();
    w->Compile();
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 0);
    const QStringList said = conversation();
    ASSERT_EQ(said.size(), 2) << said.join("\n---\n").toStdString();
    EXPECT_EQ(said[0], "COMMIT TRANSACTION");
    // One batch: the statement, then its guarded verification.
    EXPECT_TRUE(said[1].startsWith(QLatin1String("BACKUP DATABASE [Sales]")));
    EXPECT_TRUE(said[1].contains(QLatin1String("RESTORE VERIFYONLY FROM DISK = N'C:\\Backup\\Sales_1.bak', DISK = "
                                               "N'C:\\Backup\\Sales_2.bak' WITH FILE = @pos")))
        << said[1].toStdString();
    EXPECT_TRUE(said[1].endsWith(QLatin1String("end")));
    // AutoTran's transaction begins ahead of the next statement.
    auto *connection = form->dmSQLServer->Connection;
    EXPECT_FALSE(connection->InTransaction());
    EXPECT_TRUE(connection->BeginsTransaction());
}

TEST_F(AdminToolServerTest, RestoreReadersAndTheParameterisedPrimaryFileCheck)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmRestore *r = TfrmRestore::ShowWindow(form, QString());
    r->grdBackupFile->SetCells(0, 0, "C:\\Backup\\Sales.bak");
    r->LoadBackupSets();
    EXPECT_EQ(r->grdBackupSet->Cols(4).mid(1), (QStringList{"1", "2"}));
    EXPECT_EQ(r->grdDatabaseFile->Cols(0).mid(1), (QStringList{"Sales", "Sales_log"}));

    TfrmAttach *a = TfrmAttach::ShowWindow(form);
    a->txtMdfFile->setText("C:\\Data\\Sales.mdf");
    a->ReadPrimaryFile();
    EXPECT_EQ(a->txtdatabase->text(), "Sales");
    EXPECT_EQ(a->grdFile->Cols(0).mid(1), (QStringList{"C:\\Data\\Sales.mdf", "C:\\Data\\Sales_log.ldf"}));
    int rpcs = 0;
    for (const TdsLogEntry &e : server.log())
        if (e.kind == TdsLogEntry::Rpc && e.text.contains(QLatin1String("dbcc checkprimaryfile"))) {
            ++rpcs;
            EXPECT_TRUE(e.params.contains(QLatin1String("N'C:\\Data\\Sales.mdf'"))) << e.params.toStdString();
        }
    EXPECT_EQ(rpcs, 2);
}

TEST_F(AdminToolServerTest, RestoreOverAnotherDatabaseAsksAndAttachTakesTheChosenFile)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmRestore *r = TfrmRestore::ShowWindow(form, QStringLiteral("InventoryDB"));
    r->grdBackupFile->SetCells(0, 0, "C:\\Backup\\Sales.bak");
    r->LoadBackupSets();
    r->cmbDatabase->setEditText("InventoryDB");
    r->DatabaseTyped->Flush();
    r->chkOverWrite->setChecked(true);
    QStringList asked;
    int answer = IDNO;
    EditorServices().Message = [&](const QString &text, int) {
        asked << text;
        return answer;
    };
    auto restores = [this] {
        QStringList sent;
        for (const QString &s : server.statements())
            if (s.contains(QLatin1String("RESTORE DATABASE")))
                sent << s;
        return sent;
    };
    server.clearLog();
    r->btnExecClick();
    EXPECT_TRUE(restores().isEmpty());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains("「InventoryDB」")) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains("別のデータベース「Sales」"));
    answer = IDYES;
    r->btnExecClick();
    // The full and the differential set, each over the target.
    ASSERT_EQ(restores().size(), 2) << server.statements().join("\n---\n").toStdString();
    for (const QString &restore : restores()) {
        EXPECT_TRUE(restore.startsWith("RESTORE DATABASE [InventoryDB]")) << restore.toStdString();
        EXPECT_TRUE(restore.contains(", REPLACE"));
    }

    // The primary file was moved from C:\\Data: the log file is proposed beside it.
    EditorServices().Message = [](const QString &, int) { return IDOK; };
    TfrmAttach *a = TfrmAttach::ShowWindow(form);
    a->txtMdfFile->setText("D:\\Moved\\Sales.mdf");
    a->ReadPrimaryFile();
    EXPECT_EQ(a->grdFile->Cols(0).mid(1), (QStringList{"D:\\Moved\\Sales.mdf", "D:\\Moved\\Sales_log.ldf"}));
    server.clearLog();
    a->actExecExecute();
    EXPECT_EQ(server.statements().filter("sp_attach_db"),
              QStringList{"sp_attach_db N'Sales',N'D:\\Moved\\Sales.mdf',N'D:\\Moved\\Sales_log.ldf'"});
}
