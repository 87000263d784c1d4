/*
 * A modal editor for the SQL command of a job step, which can also have the server compile the
 * text without running it. ShowWindow fills the dialog, lends it the owner whose session runs the
 * check, and hands the edited text back only on OK. The check sends the statements of
 * StepCommandCheckSQL one by one through that owner, then those of StepCommandRestoreSQL, so a
 * session shared with other windows gets its state back.
 */
#include "jobs/fsqlmemo.h"

#include "connection/fobject.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbsql.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared with the other text dialogs.
const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\COMMENT");

} // namespace

// The order is a contract with btnAnalyzeClick: item 0 selects the database, item 1 turns
// execution off, and the batches of the command start at item 2. Anything inserted before them
// shifts those indexes.
QStringList StepCommandCheckSQL(const QString &database, const QStringList &command)
{
    // The step's database is a name as msdb keeps it. Agent runs the command
    // batch by batch: a server reads a separator line sent inside one batch
    // as a syntax error.
    return QStringList{QStringLiteral("USE ") + BracketCatalogName(database), QStringLiteral("SET NOEXEC ON")}
           + SplitScriptBatches(command);
}

QStringList StepCommandRestoreSQL(const QString &database)
{
    // Execution is switched back on first, so that the USE after it runs as an ordinary statement.
    QStringList sql{QStringLiteral("SET NOEXEC OFF")};
    // An empty name means db_name() gave no row; the session then only gets its switch back.
    if (!database.isEmpty())
        sql << QStringLiteral("USE ") + BracketCatalogName(database);
    return sql;
}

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

    // ShowWindow returns these codes: 1 is the only one that accepts the text. Escape or the close
    // button ends a QDialog with 0, which counts as a cancel just like 2.
    connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(btnAnalyze, &QPushButton::clicked, actbtnAnalyze, &QAction::trigger);
    connect(actbtnAnalyze, &QAction::triggered, this, [this] { btnAnalyzeClick(); });
    // A QPushButton does not follow an action by itself, so its enabled state is copied on each
    // change. This must be connected before the first UpdateAnalyze below, or the button would
    // stay enabled over an empty editor.
    connect(actbtnAnalyze, &QAction::changed, this, [this] { btnAnalyze->setEnabled(actbtnAnalyze->isEnabled()); });
    connect(txtComment, &TEditor::OnChange, this, [this] { UpdateAnalyze(); });
    UpdateAnalyze();
    // The editing keys (Ctrl+Z, Ctrl+C, Ctrl+V, Ctrl+A …) are the commands of
    // the editor's menu, which act on the focused editor; a dialog is a
    // window of its own, where the main window's keys do not reach.
    if (zkMainForm && zkMainForm->popEditor())
        addActions(zkMainForm->popEditor()->actions());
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
    // The text is already in the editor when the dialog is shown, so the caret lands behind its
    // last character.
    txtComment->SetSelStart(txtComment->GetTextLen());
    txtComment->setFocus();
}

void TfrmSqlMemo::btnAnalyzeClick()
{
    if (!m_owner)
        return;
    TfrmObject *owner = m_owner;
    // The session is shared by every window of the connection: the check
    // leaves it in the database it found it in.
    QString current;
    {
        TFDQuery *q = owner->OpenSQL(QStringLiteral("select db_name()"));
        current = q->Eof() ? QString() : q->Fields(0)->AsString();
        q->Close();
    }
    // Runs on both ways out of the check: after a rejected or accepted command, and before an
    // exception is passed on.
    const auto restore = [owner, &current] {
        for (const QString &sql : StepCommandRestoreSQL(current))
            owner->ExecuteSQL(sql);
    };
    const QStringList statements = StepCommandCheckSQL(m_database, txtComment->Lines()->SaveStrings());
    bool checked = false;
    try {
        owner->ExecuteSQL(statements.at(0));
        owner->ExecuteSQL(statements.at(1));
        // An error in a batch is an answer to the user, not a failure of the check: it is shown
        // here, the remaining batches are skipped and control goes on to the normal restore.
        // EAbort, and errors from the two preparing statements, leave through the outer handler
        // instead.
        try {
            for (const QString &batch : statements.mid(2))
                owner->ExecuteSQL(batch);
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
            restore();
        } catch (...) {
        }
        throw;
    }
    // Outside the try block, so an error here reaches the caller and the success message is not
    // shown.
    restore();
    if (checked)
        ShowAppMessage(QStringLiteral("コマンドが正常に解析されました。"), MB_ICONINFORMATION);
}

void TfrmSqlMemo::LoadLayout()
{
    TzkRegistry reg;
    // Both stay -1 when no layout is stored, and the size set in the constructor is kept.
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

// Returns the dialog's result code. AComment is rewritten on 1 and left untouched otherwise, while
// the window's layout is stored in either case.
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
    // The check always begins with a USE, so it needs some name even when the step has none.
    dialog.m_database = Database.isEmpty() ? QStringLiteral("master") : Database;
    const int result = dialog.exec();
    if (result == 1) {
        // Works on a list of its own. A line that is exactly "go" in any case becomes "go " with a
        // trailing space, so the returned text has no bare separator line: "a", "GO", "b" gives
        // "a", "go ", "b". Lines such as "go 5" or " go" stay as typed.
        QStringList lines = dialog.txtComment->Lines()->SaveStrings();
        for (QString &line : lines)
            if (line.toLower() == QLatin1String("go"))
                line = QStringLiteral("go ");
        AComment = lines.join(QStringLiteral("\r\n"));
    }
    dialog.SaveLayout();
    return result;
}
