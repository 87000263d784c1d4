// The generator window's input check and its commands: execute, test,
// reload of the test result and exit.

#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "controls/rdata.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "datagen/datagen_check.h"
#include "datagen/datagen_run.h"
#include "datagen/datagenprm.h"
#include "datagen/fdatagen.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dberror.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

namespace {

int RecordCount(const QLineEdit *edit)
{
    bool ok = false;
    const int n = edit->text().trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

void TfrmDataGenerate::InputCheck()
{
    SyncModelFromControls();
    // A template file that is missing, cannot be read or holds no value is
    // refused as its column's setting is, before anything is asked or sent:
    // the check of a fixed value below already runs on the server.
    TDataGenCheck check;
    for (int row = 0; check.Ok() && row < int(Model.ColParams.size()); ++row) {
        const TColParams &r = Model.ColParams[size_t(row)];
        if (r.SetType != stTemplate || (Model.Kind == dgkUpdate && Model.IsPrimary(row)))
            continue;
        try {
            ReadDataGenTemplate(r.TemplateName1);
            ReadDataGenTemplate(r.TemplateName2);
        } catch (const Exception &e) {
            check = {e.message(), QStringLiteral("lstColumn"), row};
        }
    }
    if (check.Ok())
        check = DataGenInputCheck(Model, [this](const TColParams &record) { return TryFixedValue(record); });
    if (check.Ok())
        return;
    ShowAppMessage(check.Message, MB_ICONWARNING | MB_OK);
    pagGenerate->setCurrentWidget(tabOption);
    if (check.Row >= 0 && check.Row < lstColumn->ItemCount()) {
        // The selection shows the row's page before a control on it takes
        // the focus.
        lstColumn->ClearSelection();
        lstColumn->SetItemFocused(check.Row);
        lstColumn->SetSelected(check.Row, true);
        lstColumn->MakeVisible(check.Row);
    }
    if (!check.Focus.isEmpty())
        if (auto *control = findChild<QWidget *>(check.Focus))
            control->setFocus();
    Abort();
}

TDataGenFixedTrialResult TfrmDataGenerate::TryFixedValue(const TColParams &record)
{
    const QString use = FOwner->Use(cmbDatabase->currentText());
    try {
        TFDQuery *q = FOwner->OpenSQL(use + DataGenFixedTrialSQL(record.Variable));
        q->Close();
        return {};
    } catch (const EDBError &e) {
        return DataGenFixedTrialOutcome(e, !use.isEmpty());
    } catch (const Exception &e) {
        return {TDataGenFixedTrialResult::Failed, e.message()};
    }
}

bool TfrmDataGenerate::TableExists(const QString &Name)
{
    try {
        TFDQuery *q =
            FOwner->OpenSQL(QStringLiteral("select case when OBJECT_ID(:NAME) is null then 0 else 1 end"), {Name});
        const bool exists = !q->Eof() && q->Fields(0)->AsInteger() == 1;
        q->Close();
        return exists;
    } catch (const EDBError &e) {
        if (e.Kind() == TDBErrorKind::Cancelled)
            throw;
        return false;
    }
}

void TfrmDataGenerate::btnExecClick()
{
    ExitActiveControl();
    InputCheck();
    const QString question = rdoUpdate->isChecked() ? QStringLiteral("データを更新します。よろしいですか？")
                                                    : QStringLiteral("データを生成します。よろしいですか？");
    if (ShowAppMessage(question, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    SaveParamFile();
    pagGenerate->setCurrentWidget(tabLog);
    txtLog->show();
    pnlData->hide();
    // The run commits per batch on transactions of its own: whatever the
    // session had open is committed first, without asking; a commit that
    // fails ends the command before anything is written.
    {
        const TCommitFirst first(FOwner->dmSQLServer->Connection);
    }
    if (rdoMaster->isChecked())
        ExecMaster();
    else if (rdoUpdate->isChecked())
        ExecUpdate();
    else
        ExecNormal();
}

void TfrmDataGenerate::btnTestClick()
{
    QString question = QStringLiteral("データ生成のテストを行い、生成されるデータを表示します。\r\n");
    if (Model.IsAzure)
        question += QStringLiteral("(ダミーのテーブルにデータを作成するため、料金が発生します。)\r\nよろしいですか？");
    else
        question += QStringLiteral("(実際にテーブルにはデータは生成されません。)よろしいですか？");
    if (ShowAppMessage(question, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    if (RecordCount(txtRecord) < 1)
        txtRecord->setText(QString::number(zkOption.TestRecord));
    ExecTest();
}

void TfrmDataGenerate::btnReloadClick()
{
    if (RecordCount(txtRecord) >= 1) {
        ExecTest();
        return;
    }
    ShowAppMessage(QStringLiteral("表示件数を入力して下さい。"), MB_ICONWARNING | MB_OK);
    pagGenerate->setCurrentWidget(tabLog);
    txtRecord->setFocus();
    Abort();
}

void TfrmDataGenerate::btnExitClick()
{
    // The test dropped its own copy: a drop here could only hit an
    // unrelated table, and would move the shared session to tempdb.
    try {
        fraData->qryData->Close();
    } catch (const Exception &) {
    }
    reject();
}

void TfrmDataGenerate::fraDatagrdData1TitleClick(TColumn *)
{
}

void TfrmDataGenerate::fraDatagrdData2TitleClick(TRow *)
{
}
