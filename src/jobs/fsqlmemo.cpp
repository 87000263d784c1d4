#include "jobs/fsqlmemo.h"

#include "connection/fobject.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared with the other text dialogs.
const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\COMMENT");

} // namespace

TfrmSqlMemo::TfrmSqlMemo(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSqlMemo"));
    setWindowTitle(QStringLiteral("SQLコマンドの編集"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    resize(381, 237);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(6);
    txtComment = new TzkMemo(this);
    txtComment->setObjectName(QStringLiteral("txtComment"));
    layout->addWidget(txtComment, 1);

    actbtnAnalyze = new QAction(QStringLiteral("解析"), this);
    actbtnAnalyze->setObjectName(QStringLiteral("actbtnAnalyze"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnAnalyze = new QPushButton(actbtnAnalyze->text(), this);
    btnAnalyze->setObjectName(QStringLiteral("btnAnalyze"));
    for (QPushButton *b : {btnOk, btnCancel, btnAnalyze}) {
        // Enter belongs to the editor.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setFixedWidth(75);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(btnAnalyze, &QPushButton::clicked, actbtnAnalyze, &QAction::trigger);
    connect(actbtnAnalyze, &QAction::triggered, this, [this] { btnAnalyzeClick(); });
    connect(actbtnAnalyze, &QAction::changed, this, [this] { btnAnalyze->setEnabled(actbtnAnalyze->isEnabled()); });
    connect(txtComment, &TEditor::OnChange, this, [this] { UpdateAnalyze(); });
    UpdateAnalyze();
}

TfrmSqlMemo::~TfrmSqlMemo() = default;

void TfrmSqlMemo::UpdateAnalyze()
{
    actbtnAnalyze->setEnabled(txtComment->GetTextLen() > 0);
}

void TfrmSqlMemo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    UpdateAnalyze();
    txtComment->SetSelStart(txtComment->GetTextLen());
    txtComment->setFocus();
}

QString TfrmSqlMemo::CommandText() const
{
    return txtComment->Lines()->SaveStrings().join(QStringLiteral("\r\n"));
}

void TfrmSqlMemo::btnAnalyzeClick()
{
    if (!m_owner)
        return;
    TfrmObject *owner = m_owner;
    bool checked = false;
    try {
        owner->ExecuteSQL(QStringLiteral("USE ") + BracketName(m_database));
        owner->ExecuteSQL(QStringLiteral("SET NOEXEC ON"));
        try {
            owner->ExecuteSQL(CommandText());
            checked = true;
        } catch (const EAbort &) {
            throw;
        } catch (const Exception &e) {
            ShowAppMessage(e.message(), MB_ICONWARNING);
        }
    } catch (...) {
        // The switch must not stay on for the session's later statements;
        // the first failure is the one the user sees.
        try {
            owner->ExecuteSQL(QStringLiteral("SET NOEXEC OFF"));
        } catch (...) {
        }
        throw;
    }
    owner->ExecuteSQL(QStringLiteral("SET NOEXEC OFF"));
    if (checked)
        ShowAppMessage(QStringLiteral("コマンドが正常に解析されました。"), MB_ICONINFORMATION);
}

void TfrmSqlMemo::LoadLayout()
{
    TzkRegistry reg;
    int top = -1;
    int left = -1;
    if (reg.KeyExists(kLayoutKey) && reg.OpenKey(kLayoutKey, false)) {
        left = reg.GetInteger(QStringLiteral("Left"), x());
        top = reg.GetInteger(QStringLiteral("Top"), y());
        resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
    }
    PlaceForm(this, top, left);
}

void TfrmSqlMemo::SaveLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    reg.WriteInteger(QStringLiteral("Left"), x());
    reg.WriteInteger(QStringLiteral("Top"), y());
    reg.WriteInteger(QStringLiteral("Width"), width());
    reg.WriteInteger(QStringLiteral("Height"), height());
}

int TfrmSqlMemo::ShowWindow(TfrmObject *AOwner, const QString &Database, QString &AComment)
{
    QWidget *main = zkMainForm ? zkMainForm->Window() : nullptr;
    TfrmSqlMemo dialog(main);
    if (zkMainForm && zkMainForm->imgMain())
        dialog.setWindowIcon(zkMainForm->imgMain()->Icon(93));
    dialog.LoadLayout();
    TzkForm::ApplyControlSettings(dialog.txtComment);
    dialog.txtComment->WMSetText(AComment);
    dialog.m_owner = AOwner;
    dialog.m_database = Database.isEmpty() ? QStringLiteral("master") : Database;
    const int result = dialog.exec();
    if (result == 1) {
        QStringList lines = dialog.txtComment->Lines()->SaveStrings();
        for (QString &line : lines)
            if (line.toLower() == QLatin1String("go"))
                line = QStringLiteral("go ");
        AComment = lines.join(QStringLiteral("\r\n"));
    }
    dialog.SaveLayout();
    return result;
}
