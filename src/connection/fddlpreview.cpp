/*
 * Puts a generated DDL script in front of the user in a modal dialog, which can run it, save it to
 * a file or cancel. ShowWindow is the way in: it builds the dialog on the stack, loads the memo
 * with the result of DDLPreviewScript and, on accept, copies the memo's lines back into the
 * caller's list. Free functions work out script, caption and file names without touching the
 * dialog. FSchema and FObjName carry the names from ShowWindow to the save button.
 */
#include "connection/fddlpreview.h"

#include "connection/fddlexec.h"
#include "core/zkapp.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zkwindows.h"
#include "platform/encoding/textencoding.h"
#include "sqleditor/zkmemo.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\SQLPREVIEW");

QString chooseFile(QWidget *owner, const QString &suggested)
{
    QFileDialog dialog(owner, QStringLiteral("SQL文の保存"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("SQLファイル(*.sql)"), QStringLiteral("すべてのファイル(*.*)")});
    // Qt appends this suffix only when the typed name has none; DDLSaveFileName still gets the
    // result afterwards.
    dialog.setDefaultSuffix(QStringLiteral("SQL"));
    const QFileInfo info(suggested);
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

} // namespace

QStringList DDLPreviewScript(const QStringList &script, const QString &DataBase)
{
    QStringList lines = script;
    if (!DataBase.isEmpty()) {
        // Both inserts go to position 0, so "go" is put in first and then pushed down by the "use"
        // line. A script {"A"} thus becomes {"use ...", "go", "A"}.
        lines.insert(0, QStringLiteral("go"));
        lines.insert(0, QStringLiteral("use ") + QuoteName(DataBase));
    }
    // Runs after the prefix is in place, so that a switch the script brings along can be matched
    // against it.
    RemoveRepeatedUse(lines);
    return lines;
}

QString DDLPreviewCaption(const QString &Schema, const QString &ObjName)
{
    // Tested before the schema, so the fixed script name gives the same caption whether or not a
    // schema was passed.
    if (ObjName == DDLScriptObjectName)
        return ObjName + QStringLiteral("を実行");
    if (!Schema.isEmpty())
        return Schema + QLatin1Char('.') + ObjName + QStringLiteral(" のコンパイル");
    return ObjName + QStringLiteral(" のコンパイル");
}

QString DDLPreviewFileName(const QString &dir, const QString &Schema, const QString &ObjName)
{
    const QString name = ObjName == DDLScriptObjectName ? QStringLiteral("script") : ObjName;
    const QString file =
        Schema.isEmpty() ? name + QStringLiteral(".sql") : Schema + QLatin1Char('.') + name + QStringLiteral(".sql");
    QString folder = dir;
    // An empty folder stays empty, which leaves a bare relative name. With "C:/out", "dbo" and
    // "T1" the name to be made unique is "C:/out/dbo.T1.sql".
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return MakeUniqueFileName(folder + file);
}

QString DDLSaveFileName(const QString &chosen)
{
    return CompleteSaveFileName(chosen, QStringLiteral(".sql"));
}

TfrmDDLPreview::TfrmDDLPreview(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint
                         | Qt::WindowContextHelpButtonHint)
{
    setProperty("HelpContext", 50800);
    if (zkMainForm && zkMainForm->imgMain())
        setWindowIcon(zkMainForm->imgMain()->Icon(10));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    txtLog = new TzkMemo(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    layout->addWidget(txtLog, 1);

    auto *buttons = new QHBoxLayout;
    chkModifySource = new QCheckBox(QStringLiteral("ソースを変更可能にする"), this);
    chkModifySource->setObjectName(QStringLiteral("chkModifySource"));
    btnOK = new QPushButton(QStringLiteral("開始(&E)"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnSave = new QPushButton(QStringLiteral("&SQL出力"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(chkModifySource);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TfrmDDLPreview::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmDDLPreview::btnCancelClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmDDLPreview::btnSaveClick);
    connect(chkModifySource, &QCheckBox::clicked, this, &TfrmDDLPreview::chkModifySourceClick);
    resize(592, 366);
}

bool TfrmDDLPreview::ShowWindow(QStringList &ASQL, const QString &DataBase, const QString &Schema,
                                const QString &ObjName)
{
    if (!zkOption.ShowDDL)
        return true;
    TfrmDDLPreview form(zkMainForm ? zkMainForm->Window() : nullptr);
    // The box starts unchecked and hidden, so the chkModifySourceClick call below makes the memo
    // read-only and the user has no way to lift that here.
    form.chkModifySource->hide();
    form.FSchema = Schema;
    form.FObjName = ObjName == DDLScriptObjectName ? QStringLiteral("script") : ObjName;
    form.setWindowTitle(DDLPreviewCaption(Schema, ObjName));
    TzkForm::ApplyControlSettings(form.txtLog);
    SizeDDLWindowFor(&form, form.txtLog);
    // Called after SizeDDLWindowFor so that a stored layout can replace the size worked out from
    // the memo.
    LoadDDLWindowLayout(&form, kLayoutKey);
    form.txtLog->Lines()->Assign(DDLPreviewScript(ASQL, DataBase));
    form.chkModifySourceClick();
    const bool ok = form.exec() == QDialog::Accepted;
    // The accepted lines already carry the "use" and "go" prefix; a caller must not add the
    // database switch again.
    if (ok)
        ASQL = form.txtLog->Lines()->SaveStrings();
    SaveDDLWindowLayout(&form, kLayoutKey);
    return ok;
}

void TfrmDDLPreview::btnOKClick()
{
    accept();
}

void TfrmDDLPreview::btnCancelClick()
{
    reject();
}

// Saving neither accepts nor rejects the dialog: it stays open, and the script can still be run or
// cancelled afterwards.
void TfrmDDLPreview::btnSaveClick()
{
    const QString suggested = DDLPreviewFileName(zkOption.FileDir, FSchema, FObjName);
    const QString chosen = SaveDialog ? SaveDialog(this, suggested) : chooseFile(this, suggested);
    if (chosen.isEmpty())
        return;
    const QString name = DDLSaveFileName(chosen);
    if (name.isEmpty())
        return;
    // Every line ends in CR LF, the last one too: {"a", "b"} is written as "a\r\nb\r\n".
    const QString text = txtLog->Lines()->SaveStrings().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    try {
        WriteTextFile(name, text, GetFileEncoding(), true);
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
        return;
    }
    // Checks the same text and encoding that were just written. The file exists by now, so lost
    // characters bring a warning in place of the completion message, not a rollback.
    if (const QString lost = ReplacedCharactersWarning(text, GetFileEncoding()); !lost.isEmpty())
        ShowAppMessage(lost, MB_OK | MB_ICONWARNING);
    else
        ShowAppMessage(QStringLiteral("SQL文の保存が完了しました。"), MB_OK | MB_ICONINFORMATION);
}

// Also called directly by ShowWindow, because clicked is not emitted until someone uses the box
// and the memo needs its initial state.
void TfrmDDLPreview::chkModifySourceClick()
{
    txtLog->SetReadOnly(!chkModifySource->isChecked());
}
