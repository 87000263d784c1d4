// The generator window's statements and runs: TDataGenRun on the window's
// connection, writing to txtLog, asking with the window's dialogs.

#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "controls/rdata.h"
#include "core/dsqlserver.h"
#include "core/zknotices.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zkwaitcursor.h"
#include "core/zkwindows.h"
#include "datagen/datagen_run.h"
#include "datagen/datagenprm.h"
#include "datagen/datagenvalues.h"
#include "datagen/fdatagen.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

QString TfrmDataGenerate::GetInsertSQL(const QString &TableName)
{
    SyncModelFromControls();
    ReadDataGenTemplates(Model);
    return DataGenInsertSQL(Model, TableName);
}

QString TfrmDataGenerate::GetUpdateSQL(const QString &TableName)
{
    SyncModelFromControls();
    ReadDataGenTemplates(Model);
    return DataGenUpdateSQL(Model, TableName);
}

void TfrmDataGenerate::GetCreateTableScript(const QString &TableName, QStringList &Script)
{
    if (!DataGenReadCreateTableScript(FOwner->dmSQLServer->Connection, QString(), Model.Schema, Model.TableName,
                                      TableName, Script)) {
        ShowAppMessage(QStringLiteral("クラスタインデックスが存在しない為、\r\nデータを作成することができません。"),
                       MB_ICONWARNING | MB_OK);
        throw EAbort();
    }
}

namespace {

// The run with the window's log, questions and status bar.
struct TWindowRun
{
    TWindowRun(TfrmDataGenerate *w, IDataGenRandom &random)
        : run(w->Model, w->FOwner->dmSQLServer->Connection, random)
    {
        run.Commit = zkOption.DataGenCommit;
        TzkMemo *log = w->txtLog;
        run.ClearLog = [log] { log->Lines()->Clear(); };
        run.Log = [log](const QString &line) {
            log->Lines()->Add(line);
            log->SetRowCol(log->Lines()->LinesToRow(std::max(0, log->Lines()->Count() - 1)), 0);
            log->repaint();
        };
        run.LoopMessage = [](bool on) {
            if (!zkMainForm)
                return;
            if (on)
                zkMainForm->SetLoopMessage(0, 0);
            else
                zkMainForm->SetDefMessage();
        };
        run.ShowMessage = [](const QString &text, bool error) {
            ShowAppMessage(text, (error ? MB_ICONERROR : 0) | MB_OK);
        };
    }
    TDataGenRun run;
};

} // namespace

void TfrmDataGenerate::ExecNormal()
{
    SyncModelFromControls();
    ReadDataGenTemplates(Model);
    TSQLWaitCursor wait;
    TDataGenRandom random;
    TWindowRun w(this, random);
    w.run.ExecNormal();
}

void TfrmDataGenerate::ExecMaster()
{
    SyncModelFromControls();
    ReadDataGenTemplates(Model);
    TSQLWaitCursor wait;
    TDataGenRandom random;
    TWindowRun w(this, random);
    w.run.ExecMaster();
}

void TfrmDataGenerate::ExecUpdate()
{
    SyncModelFromControls();
    ReadDataGenTemplates(Model);
    TSQLWaitCursor wait;
    TDataGenRandom random;
    TWindowRun w(this, random);
    w.run.ExecUpdate();
}

void TfrmDataGenerate::ExecTest()
{
    InputCheck();
    SyncModelFromControls();
    ReadDataGenTemplates(Model);
    const int R = txtRecord->text().trimmed().toInt();
    if (R <= 0)
        throw Exception(QStringLiteral("表示件数を入力してください。"));
    TDataGenRandom random;
    TWindowRun w(this, random);
    w.run.SaveParamFile = [this] { SaveParamFile(); };
    txtLog->hide();
    pnlData->show();
    // The last test's rows go first: a test that fails must not show them
    // under its error as if they were its own.
    fraData->qryData->Close();
    // The copy is shown read-only: its rows are gone once it is dropped.
    w.run.ShowCopy = [this](const QString &sql) {
        fraData->btnUpdate->setChecked(false);
        fraData->btnUpdate->setEnabled(false);
        fraData->SetSQL(sql);
        fraData->Prepare();
        fraData->Open();
    };
    // The test writes in transactions of its own, as a run does: what the
    // session holds is committed first, never at the test's end with the
    // test's rows. It is told here and now: the window is modal, and what
    // no box takes is told only once it has closed.
    {
        const quint64 since = TFDConnection::NoticeSerial();
        {
            const TCommitFirst first(FOwner->dmSQLServer->Connection, QStringLiteral("データ生成のテスト"));
        }
        TellNotices(since);
    }
    if (w.run.ExecTest(R))
        pagGenerate->setCurrentWidget(tabLog);
}
