/*
 * Drives the backup, restore and attach windows through the real driver against an in-process TDS
 * test server and checks the text that arrives there. The fixture swaps the EditorServices hooks
 * so that previews and boxes answer themselves, while Execute opens the real log window and waits
 * for it. Each test calls connect(), which loads the rules, starts the server and returns a form
 * on it; the windows then hang off that form. The server's log is cleared just before the step
 * under test, so its counts cover that step alone. Two tests also hold a read open on the server
 * to type or click while the window waits.
 */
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
#include "core/zkstsbar.h"
#include "mainwindow/fmain.h"
#include "platform/input/inputqueue.h"
#include "editors/fobjecteditor.h"
#include "support/settle.h"
#include "tds/tdsserver.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <functional>

// The windows through the real driver against the test server, AutoTran on.
class AdminToolServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        // The base comes first; the options and hooks are saved before anything below changes
        // them, since TearDown puts back exactly these copies.
        ShownMainWindowTest::SetUp();
        savedOption = zkOption;
        zkOption.AutoTran = true;
        saved = EditorServices();
        // Preview leaves the list untouched and agrees, so the statements go on to execution just
        // as the window built them.
        EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) {
            return true;
        };
        EditorServices().Message = [](const QString &, int) { return IDOK; };
        // The log window as the user sees it, closed once the run is over.
        EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) {
            // Declared ahead of the window so that it lives until WaitProc has returned.
            TRunWindowUser user;
            TfrmDDLExec::ShowWindow(owner, sql);
            TfrmDDLExec::WaitProc();
        };
    }
    void TearDown() override
    {
        // Shared hooks and options go back first. The main window, parent of the form from
        // connect(), is then destroyed while the server still runs, because the server is a member
        // and goes only with the fixture.
        EditorServices() = saved;
        zkOption = savedOption;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    // Starts the server and opens a form on it. Returns null after a recorded failure: ASSERT_*
    // cannot be used in a function that returns a value, so each caller has to assert the pointer
    // itself.
    TfrmObject *connect()
    {
        QString error;
        // The chain stops at the first step that fails, leaving its text in error. Port 0 asks for
        // a free port, so the address below has to be built from server.port() after the start.
        if (!server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
            || !server.loadRules(ZK_FIXTURES_DIR "/admin/backup_restore.rules", &error) || !server.start(0, &error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        auto *form =
            new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                           QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
        processEvents();
        // Drops what opening the form has sent, so a test's log starts empty.
        server.clearLog();
        return form;
    }
    // Runs `road`; once the server holds a statement containing `held`,
    // types `keys` into `into` from the wait's event loop, as the user does
    // while the window reads.
    void typedDuringTheRead(const QString &held, QWidget *into, const QString &keys, const std::function<void()> &road)
    {
        // Set before the keys go out: the timer keeps ticking every 5 ms, and a tick during the
        // key handling must not type a second time.
        bool typed = false;
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (typed || server.heldStatements().filter(held, Qt::CaseInsensitive).isEmpty())
                return;
            typed = true;
            QTest::keyClicks(into, keys);
        });
        // Started before the road, because the road itself may wait inside the read; the ticks
        // then come from that wait's event loop.
        look.start();
        road();
        // The read may follow the typing's pause.
        QElapsedTimer clock;
        // Covers a road that returns before its read starts, as when the read follows a pause in
        // the typing. qWait keeps the event loop and so the timer running, for ten seconds at the
        // longest.
        clock.start();
        while (!typed && clock.elapsed() < 10000)
            QTest::qWait(5);
        // Without this check a test could pass although nothing was typed during a read.
        EXPECT_TRUE(typed) << "the server never held " << held.toStdString();
        // The held read must be finished before the caller looks at the window, or it would see
        // the state before the answer.
        SettleRoad(QStringLiteral("the window's read"));
    }
    // The statements and transaction requests, in order, without the
    // connection's reads of the server's transaction.
    QStringList conversation() const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log()) {
            // The prefix tells a transaction request of the protocol from a statement with the
            // same words: a request reads "tm ...", a COMMIT sent as SQL text stands bare. Entries
            // of other kinds are left out.
            if (e.kind == TdsLogEntry::Transaction)
                out << QStringLiteral("tm ") + e.text;
            else if ((e.kind == TdsLogEntry::Batch || e.kind == TdsLogEntry::Rpc)
                     && e.text != QLatin1String("select @@TRANCOUNT, XACT_STATE(), CURRENT_TRANSACTION_ID()"))
                out << e.text.trimmed();
        }
        return out;
    }

    TdsServer server;
    TzkOption savedOption;
    TEditorServices saved;
};

// SQL Server refuses BACKUP inside a transaction, so with AutoTran on the open one has to be
// committed first. The test pins that order and what state the connection is left in.
TEST_F(AdminToolServerTest, BackupCommitsRunsOneBatchAndStartsTheTransactionAgain)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmBackup *w = TfrmBackup::ShowWindow(form, "Sales");
    EXPECT_EQ(w->grdOutput->Cols(0), (QStringList{"C:\\Backup\\Sales_1.bak", "C:\\Backup\\Sales_2.bak"}));
    // Opening the window has read the backup devices; cleared here, the two entries expected below
    // belong to Compile alone.
    server.clearLog();
    w->Compile();
    EXPECT_EQ(TfrmDDLExec::ErrorCount(), 0);
    const QStringList said = conversation();
    ASSERT_EQ(said.size(), 2) << said.join("\n---\n").toStdString();
    // No "tm " in front: the commit goes as statement text.
    EXPECT_EQ(said[0], "COMMIT TRANSACTION");
    // One batch: the statement, then its guarded verification.
    EXPECT_TRUE(said[1].startsWith(QLatin1String("BACKUP DATABASE [Sales]")));
    EXPECT_TRUE(said[1].contains(QLatin1String("RESTORE VERIFYONLY FROM DISK = N'C:\\Backup\\Sales_1.bak', DISK = "
                                               "N'C:\\Backup\\Sales_2.bak' WITH FILE = @pos")))
        << said[1].toStdString();
    // The closing "end" shows that the whole guard around the verification travelled in the same
    // batch.
    EXPECT_TRUE(said[1].endsWith(QLatin1String("end")));
    // AutoTran's transaction begins ahead of the next statement.
    auto *connection = form->dmSQLServer->Connection;
    // Both are needed: no transaction is open right after the backup, yet the connection is set to
    // begin one.
    EXPECT_FALSE(connection->InTransaction());
    EXPECT_TRUE(connection->BeginsTransaction());
}

// Calls the readers directly, without leaving a cell or an edit, and compares the grids with what
// the server's rules answer.
TEST_F(AdminToolServerTest, RestoreReadersAndTheParameterisedPrimaryFileCheck)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmRestore *r = TfrmRestore::ShowWindow(form, QString());
    r->grdBackupFile->SetCells(0, 0, "C:\\Backup\\Sales.bak");
    r->LoadBackupSets();
    // Row 0 is the header, which mid(1) drops.
    EXPECT_EQ(r->grdBackupSet->Cols(4).mid(1), (QStringList{"1", "2"}));
    EXPECT_EQ(r->grdDatabaseFile->Cols(0).mid(1), (QStringList{"Sales", "Sales_log"}));

    TfrmAttach *a = TfrmAttach::ShowWindow(form);
    a->txtMdfFile->setText("C:\\Data\\Sales.mdf");
    a->ReadPrimaryFile();
    EXPECT_EQ(a->txtdatabase->text(), "Sales");
    EXPECT_EQ(a->grdFile->Cols(0).mid(1), (QStringList{"C:\\Data\\Sales.mdf", "C:\\Data\\Sales_log.ldf"}));
    // Two calls are expected because the name box was empty: the database name is read as well as
    // the files. Each must carry the path in its parameters rather than in the text.
    int rpcs = 0;
    for (const TdsLogEntry &e : server.log())
        if (e.kind == TdsLogEntry::Rpc && e.text.contains(QLatin1String("dbcc checkprimaryfile"))) {
            ++rpcs;
            EXPECT_TRUE(e.params.contains(QLatin1String("N'C:\\Data\\Sales.mdf'"))) << e.params.toStdString();
        }
    EXPECT_EQ(rpcs, 2);
}

// Overwriting InventoryDB with a backup of Sales needs a confirmation that names both databases.
// The same click is made twice, answered No and then Yes, and the log shows what each answer lets
// through.
TEST_F(AdminToolServerTest, RestoreOverAnotherDatabaseAsksAndAttachTakesTheChosenFile)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    TfrmRestore *r = TfrmRestore::ShowWindow(form, QStringLiteral("InventoryDB"));
    r->grdBackupFile->SetCells(0, 0, "C:\\Backup\\Sales.bak");
    r->LoadBackupSets();
    r->cmbDatabase->setEditText("InventoryDB");
    // Applies the new target now instead of after the typing pause, so the click below works with
    // InventoryDB.
    r->DatabaseTyped->Flush();
    r->chkOverWrite->setChecked(true);
    QStringList asked;
    int answer = IDNO;
    // Holds answer by reference, so setting it to IDYES further down changes the reply without a
    // new hook.
    EditorServices().Message = [&](const QString &text, int) {
        asked << text;
        return answer;
    };
    // Reads the log anew at each call, so it serves for the state after No as well as after Yes.
    auto restores = [this] {
        QStringList sent;
        for (const QString &s : server.statements())
            if (s.contains(QLatin1String("RESTORE DATABASE")))
                sent << s;
        return sent;
    };
    server.clearLog();
    r->btnExecClick();
    // No must stop the restore before anything is sent, not after the first set.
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
    // The backend records C:\Data\Sales_log.ldf. With the primary chosen in D:\Moved the folder is
    // swapped and the name kept, giving D:\Moved\Sales_log.ldf.
    TfrmAttach *a = TfrmAttach::ShowWindow(form);
    a->txtMdfFile->setText("D:\\Moved\\Sales.mdf");
    a->ReadPrimaryFile();
    EXPECT_EQ(a->grdFile->Cols(0).mid(1), (QStringList{"D:\\Moved\\Sales.mdf", "D:\\Moved\\Sales_log.ldf"}));
    server.clearLog();
    a->actExecExecute();
    // Comparing the whole filtered list also proves that the attach went out just once.
    EXPECT_EQ(server.statements().filter("sp_attach_db"),
              QStringList{"sp_attach_db N'Sales',N'D:\\Moved\\Sales.mdf',N'D:\\Moved\\Sales_log.ldf'"});
}

// The restore window's read of the backup's header, held once "select 'hold
// the read'" has run.
const char *const kHeldBackupHeader = R"(
rule exact: select 'hold the read'
  set: read held
  result: c varchar(20)
  row: 'held'
rule contains: restore headeronly from disk = N'C:\Backup\Sales.bak'
  if: read held
  clear: read held
  delay: 1500
  result: BackupName nvarchar(128), BackupDescription nvarchar(255), BackupType smallint, ExpirationDate datetime, Compressed bit, Position smallint, DeviceType tinyint, UserName nvarchar(128), ServerName nvarchar(128), DatabaseName nvarchar(128)
  row: N'Sales-完全 データベース バックアップ', NULL, 1, NULL, 0, 1, 2, N'sa', N'srv1', N'Sales'
)";

// A name typed into the target combo while the window reads is in the combo
// after the read, and the command sends that name: the restore's backup
// header read (the backup's own name fills only an empty target nobody types
// into), the backup's read of the devices that follows the typing.
TEST_F(AdminToolServerTest, ANameTypedDuringTheWindowsReadIsTheOneSent)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    QString error;
    // Both rules answer only while "read held" is set and clear it when they do, so each run of
    // the select arms one slow read. The devices rule returns no rows, so the list read for the
    // half-typed name is empty.
    ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kHeldBackupHeader) + QStringLiteral(R"(
rule contains: from msdb.dbo.backupmediafamily a
  if: read held
  clear: read held
  delay: 1500
  result: physical_device_name nvarchar(260)
)"),
                                     QStringLiteral("held reads"), &error))
        << error.toStdString();
    TFDConnection *connection = form->dmSQLServer->Connection;
    const auto sent = [this](const QString &text) { return server.statements().filter(text); };

    SCOPED_TRACE("restore");
    TfrmRestore *r = TfrmRestore::ShowWindow(form, QString());
    // The target has to be empty and settled here: only then could the name in the backup header
    // fill it and compete with the typed one.
    r->cmbDatabase->setEditText(QString());
    r->DatabaseTyped->Flush();
    SettleRoad(QStringLiteral("the restore window"));
    r->grdBackupFile->setFocus();
    r->grdBackupFile->FocusCell(0, 0);
    TzkInplaceEditor *editor = r->grdBackupFile->InplaceEditor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("C:\\Backup\\Sales.bak"));
    // Armed after the path is typed and right before the cell is left, so that the read caused by
    // leaving is the one held.
    connection->ExecSQL(QStringLiteral("select 'hold the read'"));
    // Leaving the cell for the combo reads the backup.
    typedDuringTheRead(QStringLiteral("restore headeronly"), r->cmbDatabase, QStringLiteral("NewDB"),
                       [r] { r->cmbDatabase->setFocus(); });
    // The header names Sales; seeing NewDB here means the answer did not overwrite what was typed
    // while it was under way.
    EXPECT_EQ(r->cmbDatabase->currentText(), QStringLiteral("NewDB"));
    server.clearLog();
    r->btnExec->click();
    SettleRoad(QStringLiteral("the restore"));
    EXPECT_EQ(sent(QStringLiteral("RESTORE DATABASE [Sales]")), QStringList());
    const QStringList restores = sent(QStringLiteral("RESTORE DATABASE"));
    // The held header lists a single set, hence one RESTORE, where the usual rules list two.
    ASSERT_EQ(restores.size(), 1) << server.statements().join("\n---\n").toStdString();
    EXPECT_TRUE(restores[0].startsWith(QStringLiteral("RESTORE DATABASE [NewDB]"))) << restores[0].toStdString();
    r->Close();

    SCOPED_TRACE("backup");
    TfrmBackup *b = TfrmBackup::ShowWindow(form, QStringLiteral("InventoryDB"));
    SettleRoad(QStringLiteral("the backup window"));
    b->cmbDatabase->setFocus();
    // Selected so that the typing replaces InventoryDB instead of adding to it.
    b->cmbDatabase->lineEdit()->selectAll();
    // The restore half has used up the flag, so it is set again for the devices read.
    connection->ExecSQL(QStringLiteral("select 'hold the read'"));
    // The pause after "Sal" reads the devices of that name.
    typedDuringTheRead(QStringLiteral("backupmediafamily"), b->cmbDatabase, QStringLiteral("es"),
                       [b] { QTest::keyClicks(b->cmbDatabase, QStringLiteral("Sal")); });
    // "Sal" starts the read and "es" arrives during it; the two parts must join to "Sales"
    // although the read was made for "Sal".
    EXPECT_EQ(b->cmbDatabase->currentText(), QStringLiteral("Sales"));
    // Runs the read still pending for the full name. The held one brought no rows, so the two
    // files below can only come from this later read.
    b->DatabaseTyped->Flush();
    EXPECT_EQ(b->grdOutput->Cols(0), (QStringList{"C:\\Backup\\Sales_1.bak", "C:\\Backup\\Sales_2.bak"}));
    server.clearLog();
    b->Compile();
    const QStringList backups = sent(QStringLiteral("BACKUP DATABASE"));
    ASSERT_EQ(backups.size(), 1) << server.statements().join("\n---\n").toStdString();
    EXPECT_TRUE(backups[0].startsWith(QStringLiteral("BACKUP DATABASE [Sales]"))) << backups[0].toStdString();
}

// Enter in the backup-file cell reads the backup; a click on the target
// combo during that read is dropped (the window is busy), and the name typed
// after it was meant for the combo: it never lands in the backup-file cell,
// it goes with the click and the status line says so, and 実行 sends the
// file and the target the window shows.
TEST_F(AdminToolServerTest, ANameTypedAfterAClickDuringTheReadIsNeverTheBackupFile)
{
    TfrmObject *form = connect();
    ASSERT_TRUE(form);
    QString error;
    ASSERT_TRUE(server.loadRulesText(QString::fromUtf8(kHeldBackupHeader), QStringLiteral("held read"), &error))
        << error.toStdString();
    TfrmRestore *r = TfrmRestore::ShowWindow(form, QString());
    r->cmbDatabase->setEditText(QString());
    r->DatabaseTyped->Flush();
    // The keys below go to the native window, not to a widget, so the main window has to be active
    // for them to find the focus.
    main->activateWindow();
    SettleRoad(QStringLiteral("the restore window"));
    r->grdBackupFile->setFocus();
    r->grdBackupFile->FocusCell(0, 0);
    TzkInplaceEditor *editor = r->grdBackupFile->InplaceEditor();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QStringLiteral("C:\\Backup\\Sales.bak"));
    form->dmSQLServer->Connection->ExecSQL(QStringLiteral("select 'hold the read'"));
    // Connected before the read begins, so no signal can be missed.
    QSignalSpy dropped(TInputQueue::instance(), &TInputQueue::dropped);
    bool clicked = false;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (clicked || server.heldStatements().filter(QStringLiteral("restore headeronly")).isEmpty())
            return;
        // Set first, for the same reason as in typedDuringTheRead: a later tick must not click
        // again.
        clicked = true;
        // Through the window system, as the user clicks and types.
        QWindow *handle = main->windowHandle();
        // The click is sent to the main window's handle, so the middle of the combo's edit is
        // mapped into that window's coordinates. The capitals of NewDB are sent with Shift, as a
        // keyboard would.
        QLineEdit *target = r->cmbDatabase->lineEdit();
        QTest::mouseClick(handle, Qt::LeftButton, {}, target->mapTo(main.get(), target->rect().center()));
        for (const char c : {'N', 'e', 'w', 'D', 'B'})
            QTest::keyClick(handle, c, c == 'N' || c == 'D' || c == 'B' ? Qt::ShiftModifier : Qt::NoModifier);
    });
    look.start();
    // Queued rather than sent directly, so that the read starts from the event loop that the wait
    // below runs.
    QTimer::singleShot(0, editor, [editor] { QTest::keyClick(editor, Qt::Key_Return); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicked; }, 10000)) << "the server never held the read";
    SettleRoad(QStringLiteral("the window's read"));
    // The five keys must not have reached the cell, which still had the focus when the click was
    // dropped.
    EXPECT_EQ(r->grdBackupFile->Cells(0, 0), QStringLiteral("C:\\Backup\\Sales.bak"));
    EXPECT_EQ(r->cmbDatabase->currentText(), QStringLiteral("Sales")) << "the backup's own name fills the target";
    // One signal for the whole group: the click and the five keys after it are reported together,
    // not key by key.
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toString(),
              QStringLiteral("処理中のクリックは取り消されたため、そのあとに入力されたキーも取り消しました。"));
    // The status line has to show the very text the signal carried.
    EXPECT_EQ(main->stsMain()->PanelText(2), dropped.at(0).at(0).toString());
    server.clearLog();
    r->btnExec->click();
    SettleRoad(QStringLiteral("the restore"));
    const QStringList restores = server.statements().filter(QStringLiteral("RESTORE DATABASE"));
    ASSERT_EQ(restores.size(), 1) << server.statements().join("\n---\n").toStdString();
    EXPECT_TRUE(restores[0].startsWith(QStringLiteral("RESTORE DATABASE [Sales]"))) << restores[0].toStdString();
    EXPECT_TRUE(restores[0].contains(QStringLiteral("FROM DISK = N'C:\\Backup\\Sales.bak'")))
        << restores[0].toStdString();
    // The dropped name must not turn up anywhere in the statement, neither as target nor as file.
    EXPECT_FALSE(restores[0].contains(QStringLiteral("NewDB"))) << restores[0].toStdString();
}
