/*
 * Edits named SQL commands, each kept in a file of its own, in a modal window. ShowWindow builds
 * the dialog, has FillList list the files and runs it; a new selection goes through
 * lstCommandClick to ShowCommand, which reads the file into the fields, and Save writes them back.
 * FBIndex is the row whose command the fields show, FModified marks an unsaved edit, and m_loading
 * silences the change signals while code, not the user, fills the list or the fields. Code that
 * sets either must raise m_loading first, or it counts as an edit or a click.
 */
#include "mainwindow/fusercmd.h"

#include "connection/zkusercmd.h"
#include "core/zkstdctl.h"
#include "core/zkactions.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zkshortcut.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "mainwindow/fmain.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScopeGuard>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Asked when another row is selected and when the window closes: Yes saves, No drops the edit,
// Cancel stays with it.
const QString kModifiedQuestion = QStringLiteral("情報が変更されています。登録しますか？");

// The command number rides on the item, so OrderList can sort the list again without reading the
// files.
int seqOf(const QListWidgetItem *item)
{
    return item->data(Qt::UserRole).toInt();
}

} // namespace

// --- The hot-key field -------------------------------------------------------------------------

TzkHotKeyEdit::TzkHotKeyEdit(QWidget *parent)
    : QKeySequenceEdit(parent)
{
}

int TzkHotKeyEdit::ShortCut() const
{
    return KeyToShortCutWord(keySequence());
}

void TzkHotKeyEdit::SetShortCut(int Value)
{
    setKeySequence(ShortCutWordToKey(TShortCut(Value)));
}

// The base class can record several chords in a row, so the field is cut back to the first one
// after each key press.
void TzkHotKeyEdit::keyPressEvent(QKeyEvent *event)
{
    // Caught before the base class, which would record Backspace as a key. With a modifier held it
    // is an ordinary chord and passes on.
    if (event->key() == Qt::Key_Backspace && event->modifiers() == Qt::NoModifier) {
        clear();
        // Emitted by hand, so the dialog's OnChange hears of the key even when the field was
        // already empty.
        emit keySequenceChanged(QKeySequence());
        emit editingFinished();
        return;
    }
    QKeySequenceEdit::keyPressEvent(event);
    const QKeySequence recorded = keySequence();
    // A modifier pressed by itself records nothing yet; the field goes on waiting for the key that
    // completes the chord.
    if (recorded.isEmpty())
        return;
    // A menu key is one chord: the first ends the recording.
    const TShortCut word = KeyToShortCutWord(QKeySequence(recorded[0]));
    // The chord goes to a shortcut word and back, so the field shows exactly what ShortCut will
    // hand to Save.
    setKeySequence(ShortCutWordToKey(word));
    emit editingFinished();
}

// --- The editor --------------------------------------------------------------------------------

void TfrmUserCommand::ShowWindow()
{
    QWidget *owner = zkMainForm ? zkMainForm->Window() : nullptr;
    // The menus follow the files whatever happened in the editor.
    const auto rebuild = qScopeGuard([] {
        if (auto *main = dynamic_cast<TfrmMain *>(zkMainForm))
            main->SetCommandList();
    });
    // Declared after the guard and so destroyed before it runs: the dialog is gone by the time the
    // menus are rebuilt.
    std::unique_ptr<TfrmUserCommand> form(new TfrmUserCommand(owner));
    // The constructor leaves the list empty, so it must be filled before the window is shown.
    form->FillList();
    form->exec();
}

// Builds the widgets and actions first and connects the change signals last, so nothing set up
// here counts as an edit.
TfrmUserCommand::TfrmUserCommand(QWidget *AOwner)
    : QDialog(AOwner)
{
    setObjectName(QStringLiteral("frmUserCommand"));
    setWindowTitle(QStringLiteral("ユーザー定義コマンド"));
    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMaximizeButtonHint)
                   & ~Qt::WindowContextHelpButtonHint);
    setProperty("HelpContext", 50400);
    setModal(true);
    resize(760, 560);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Without a main form there are no images, and the actions keep their text alone.
    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    actObject = new TzkActionList(this, QStringLiteral("actObject"));
    auto add = [this, images](const char *name, const char *caption, const char *hint, int image) {
        QAction *action = actObject->Add(QLatin1String(name), QString::fromUtf8(caption));
        const QString text = QString::fromUtf8(hint);
        action->setToolTip(text);
        action->setStatusTip(text);
        action->setProperty("Hint", text + QLatin1Char('|') + text);
        if (images)
            action->setIcon(images->Icon(image));
        return action;
    };
    actSave = add("actSave", "保存(&S)", "現在の設定内容を選択中のコマンドに上書きします。", 15);
    actAdd = add("actAdd", "追加(&A)", "現在の設定内容を新たに追加します。", 39);
    actDelete = add("actDelete", "削除(&D)", "選択中のコマンドを削除します。", 41);
    actRefresh = add("actRefresh", "戻す(&R)", "表示中の情報を変更前の状態に戻します。", 16);
    actExit = add("actExit", "終了(&X)", "画面を閉じます。", 42);
    actObject->SetOnExecute(actSave, [this] { actSaveExecute(); });
    actObject->SetOnExecute(actAdd, [this] { actAddExecute(); });
    actObject->SetOnExecute(actDelete, [this] { actDeleteExecute(); });
    actObject->SetOnExecute(actRefresh, [this] { actRefreshExecute(); });
    actObject->SetOnExecute(actExit, [this] { actExitExecute(); });
    // Overwriting needs a selected row, an edit and an unchanged name. After an edit of the SQL
    // alone, both Save and Add are enabled; once the name differs too, Add remains as the way to
    // store it.
    actObject->SetOnUpdate(
        actSave, [this] { actSave->setEnabled(lstCommand->currentRow() >= 0 && FModified && !txtName->IsChanged()); });
    actObject->SetOnUpdate(actAdd, [this] { actAdd->setEnabled(FModified); });
    actObject->SetOnUpdate(actDelete, [this] { actDelete->setEnabled(lstCommand->currentRow() >= 0); });
    actObject->SetOnUpdate(actRefresh, [this] { actRefresh->setEnabled(FModified); });
    // Exit depends on no state, so its update leaves it as it is.
    actObject->SetOnUpdate(actExit, [] {});
    addActions(actObject->Actions());

    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    for (QAction *action : {actSave, actAdd, actDelete, actRefresh, actExit}) {
        tolCmd->addAction(action);
        if (auto *button = qobject_cast<QToolButton *>(tolCmd->widgetForAction(action)))
            button->setMinimumWidth(78);
    }
    layout->addWidget(tolCmd);

    splMain = new QSplitter(Qt::Vertical, this);
    splMain->setObjectName(QStringLiteral("splMain"));
    layout->addWidget(splMain, 1);

    auto *pnlTop = new QWidget(splMain);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(4, 4, 4, 4);
    lstCommand = new QListWidget(pnlTop);
    lstCommand->setObjectName(QStringLiteral("lstCommand"));
    lstCommand->setFixedWidth(200);
    top->addWidget(lstCommand);

    auto *fields = new QFormLayout;
    txtName = new TzkStrEdit(pnlTop);
    txtName->setObjectName(QStringLiteral("txtName"));
    fields->addRow(QStringLiteral("名　前"), txtName);
    txtSeq = new TzkNumEdit(pnlTop);
    txtSeq->setObjectName(QStringLiteral("txtSeq"));
    txtSeq->setMaximumWidth(80);
    fields->addRow(QStringLiteral("コマンド番号"), txtSeq);
    hotCommand = new TzkHotKeyEdit(pnlTop);
    hotCommand->setObjectName(QStringLiteral("hotCommand"));
    hotCommand->setMaximumWidth(160);
    fields->addRow(QStringLiteral("ショートカット"), hotCommand);
    chkDialog = new QCheckBox(QStringLiteral("実行時に確認画面を表示する"), pnlTop);
    chkDialog->setObjectName(QStringLiteral("chkDialog"));
    chkError = new QCheckBox(QStringLiteral("エラーを無視する"), pnlTop);
    chkError->setObjectName(QStringLiteral("chkError"));
    chkSQLWindow = new QCheckBox(QStringLiteral("SQL実行画面を使用する"), pnlTop);
    chkSQLWindow->setObjectName(QStringLiteral("chkSQLWindow"));
    fields->addRow(QString(), chkDialog);
    fields->addRow(QString(), chkError);
    fields->addRow(QString(), chkSQLWindow);
    top->addLayout(fields, 1);

    pnlBind = new QWidget(pnlTop);
    pnlBind->setObjectName(QStringLiteral("pnlBind"));
    auto *bind = new QVBoxLayout(pnlBind);
    for (const char *line :
         {"【 利用可能な置換変数 】", "&0 または &NAME  →オブジェクト名", "&1 または &DATABASE →データベース名",
          "&2 または &OWNER →スキーマ名", "&3 または &TYPE  →オブジェクトタイプ", "&4～ 　　        →その他の情報",
          "※数値はオブジェクトリスト中の詳細情報の連番です。"}) {
        // Plain text: every "&" is shown as it is.
        auto *label = new QLabel(QString::fromUtf8(line), pnlBind);
        label->setTextFormat(Qt::PlainText);
        bind->addWidget(label);
    }
    bind->addStretch(1);
    top->addWidget(pnlBind);

    txtSQL = new TzkMemo(splMain);
    txtSQL->setObjectName(QStringLiteral("txtSQL"));
    TzkForm::ApplyControlSettings(txtSQL);
    // Both are already children of the splitter; adding them again fixes their order, fields at
    // index 0 and SQL at index 1. The stretch factor below counts on that to give extra height to
    // the SQL.
    splMain->addWidget(pnlTop);
    splMain->addWidget(txtSQL);
    splMain->setStretchFactor(1, 1);
    splMain->setSizes({230, 330});

    connect(txtName, &QLineEdit::textChanged, this, [this] { OnChange(); });
    connect(txtSeq, &QLineEdit::textChanged, this, [this] { OnChange(); });
    connect(hotCommand, &QKeySequenceEdit::keySequenceChanged, this, [this] { OnChange(); });
    for (QCheckBox *box : {chkDialog, chkError, chkSQLWindow})
        connect(box, &QCheckBox::toggled, this, [this] { OnChange(); });
    connect(txtSQL, &TEditor::OnChange, this, [this] { OnChange(); });
    // The signal also fires when code moves the selection or clears the list. The flag keeps those
    // moves from asking about changes or loading a file.
    connect(lstCommand, &QListWidget::currentRowChanged, this, [this] {
        if (!m_loading)
            lstCommandClick();
    });
}

TfrmUserCommand::~TfrmUserCommand() = default;

void TfrmUserCommand::OnChange()
{
    if (!m_loading)
        FModified = true;
}

// Moves the selection without running lstCommandClick. The earlier flag is put back instead of
// false, so a call made during a load does not end the load's silence.
void TfrmUserCommand::SelectRow(int row)
{
    const bool was = m_loading;
    m_loading = true;
    lstCommand->setCurrentRow(row);
    m_loading = was;
}

// Rebuilds the list from the command files, then selects and shows the first one. It serves both
// the opening of the window and the time after a deletion.
void TfrmUserCommand::FillList()
{
    m_loading = true;
    lstCommand->clear();
    QList<TUserCommandEntry> entries;
    for (const QString &name : UserCommandNames()) {
        int seq = 0;
        try {
            seq = ReadUserCommand(UserCommandFile(name), kStrictMissingVersion).Seq;
        } catch (const Exception &) {
            // Listed with number 0, without a message.
        }
        // Appended whether or not the file could be read, so a damaged command still appears and
        // can be deleted.
        entries.append({name, seq});
    }
    OrderUserCommands(entries);
    for (const TUserCommandEntry &entry : std::as_const(entries)) {
        auto *item = new QListWidgetItem(entry.Name, lstCommand);
        item->setData(Qt::UserRole, entry.Seq);
    }
    m_loading = false;
    // An empty list gives row -1, for which ShowCommand leaves the fields cleared.
    SelectRow(lstCommand->count() > 0 ? 0 : -1);
    ShowCommand();
}

// Each reset can fire a change signal, so the caller must have raised m_loading.
void TfrmUserCommand::ClearFields()
{
    txtName->clear();
    txtSeq->clear();
    hotCommand->clear();
    chkDialog->setChecked(false);
    chkError->setChecked(false);
    chkSQLWindow->setChecked(false);
    txtSQL->Lines()->SetTextStr(QString());
}

// Loads the selected row's file, replacing whatever the fields hold without asking; callers settle
// unsaved edits beforehand. It also serves to undo an edit, since the file still has the stored
// state.
void TfrmUserCommand::ShowCommand()
{
    // Remembered apart from the list's current row, which has already moved on when
    // lstCommandClick has to return to the edited command.
    FBIndex = lstCommand->currentRow();
    m_loading = true;
    // However the file reads, the fields show what they show now unchanged.
    const auto done = qScopeGuard([this] {
        // Runs on every way out, after the name was set, so the shown name becomes the one that
        // IsChanged compares with.
        txtName->Save();
        FModified = false;
        m_loading = false;
        // The actions' enabled states depend on FModified, which was just reset.
        TzkIdleUpdate::Request();
    });
    // Cleared before reading, so a file that fails to load leaves empty fields and not the
    // previous command's values under the new row.
    ClearFields();
    if (FBIndex < 0)
        return;
    const QString name = lstCommand->item(FBIndex)->text();
    TUserCommand command;
    try {
        command = ReadUserCommand(UserCommandFile(name), kStrictMissingVersion);
    } catch (const EUserCommandFormatError &e) {
        ShowAppMessage(e.message(), MB_ICONERROR);
        return;
    }
    txtName->setText(name);
    txtSeq->SetValueInt(command.Seq);
    hotCommand->SetShortCut(command.ShortCut);
    chkDialog->setChecked(command.Dialog);
    chkError->setChecked(command.Error);
    chkSQLWindow->setChecked(command.SQLWindow);
    // Setting the text empties the undo list.
    txtSQL->Lines()->SetTextStr(command.SQL);
    txtSQL->SetRowCol(0, 0);
}

// Sorts copies of the names and numbers and builds the items anew. Clearing the list deletes the
// old items, so callers must hold on to names, not to item pointers or row numbers. A name that is
// not found leaves nothing selected.
void TfrmUserCommand::OrderList(const QString &selectName)
{
    QList<TUserCommandEntry> entries;
    for (int i = 0; i < lstCommand->count(); ++i)
        entries.append({lstCommand->item(i)->text(), seqOf(lstCommand->item(i))});
    OrderUserCommands(entries);
    const bool was = m_loading;
    m_loading = true;
    lstCommand->clear();
    int select = -1;
    for (const TUserCommandEntry &entry : std::as_const(entries)) {
        auto *item = new QListWidgetItem(entry.Name, lstCommand);
        item->setData(Qt::UserRole, entry.Seq);
        // The item was just appended, so its row is the last one. Case is ignored, as in the other
        // name comparisons here.
        if (entry.Name.compare(selectName, Qt::CaseInsensitive) == 0)
            select = lstCommand->count() - 1;
    }
    lstCommand->setCurrentRow(select);
    m_loading = was;
}

// Runs all checks before touching the file, and touches the list only after the write succeeded.
// On false, the list, FBIndex and FModified are as they were, which lets lstCommandClick and
// closeEvent back out.
bool TfrmUserCommand::Save()
{
    const QString name = txtName->text();
    if (const QString message = NameFieldMessage(name); !message.isEmpty()) {
        ShowAppMessage(message, MB_ICONWARNING);
        txtName->setFocus();
        return false;
    }
    // The name is a file name in the command folder: nothing may lead out
    // of it or be dropped from it.
    if (!IsValidUserCommandName(name)) {
        ShowAppMessage(QStringLiteral("名前に使用できない文字が含まれています。"), MB_ICONWARNING);
        txtName->setFocus();
        return false;
    }
    const QString sql = txtSQL->Lines()->GetTextStr();
    // Trimming serves this test alone; the SQL is stored as typed, with its blanks.
    if (TrimBlanks(sql).isEmpty()) {
        ShowAppMessage(QStringLiteral("ＳＱＬ文を入力して下さい。"), MB_ICONWARNING);
        txtSQL->setFocus();
        return false;
    }
    TUserCommand command;
    command.Seq = txtSeq->ValueInt();
    command.Name = name;
    command.ShortCut = hotCommand->ShortCut();
    command.Dialog = chkDialog->isChecked();
    command.SQLWindow = chkSQLWindow->isChecked();
    command.Error = chkError->isChecked();
    command.SQL = sql;
    try {
        WriteUserCommand(UserCommandFile(name), command);
    } catch (const Exception &e) {
        // A save that did not reach the disk stops as an empty field does:
        // the fields keep the edit and the window stays for another try.
        ShowAppMessage(e.message(), MB_ICONERROR);
        return false;
    }

    // A row whose name differs only in case is taken as the same command and keeps its spelling:
    // with "Backup" listed and "backup" typed, the row's number is updated and the name field
    // changes to "Backup".
    QString listed = name;
    bool found = false;
    for (int i = 0; i < lstCommand->count() && !found; ++i) {
        QListWidgetItem *item = lstCommand->item(i);
        if (item->text().compare(name, Qt::CaseInsensitive) == 0) {
            item->setData(Qt::UserRole, command.Seq);
            listed = item->text();
            found = true;
        }
    }
    if (!found) {
        auto *item = new QListWidgetItem(name, lstCommand);
        item->setData(Qt::UserRole, command.Seq);
    }
    // The list shows the saved command selected, which the fields show.
    OrderList(listed);
    // Sorting may have moved the command to another row, so the index is read again.
    FBIndex = lstCommand->currentRow();
    // Setting the name fires textChanged, which must not mark the freshly saved command as
    // modified.
    m_loading = true;
    txtName->setText(listed);
    txtName->Save();
    m_loading = false;
    FModified = false;
    TzkIdleUpdate::Request();
    return true;
}

void TfrmUserCommand::actSaveExecute()
{
    if (lstCommand->currentRow() >= 0)
        Save();
}

// Refuses a name that another row has. The selected row is left out of the check, so adding under
// its own name rewrites that command.
void TfrmUserCommand::actAddExecute()
{
    const int selected = lstCommand->currentRow();
    for (int i = 0; i < lstCommand->count(); ++i) {
        if (i != selected && lstCommand->item(i)->text().compare(txtName->text(), Qt::CaseInsensitive) == 0) {
            ShowAppMessage(QStringLiteral("同名のコマンドが既に存在しています。"), MB_ICONWARNING);
            txtName->setFocus();
            return;
        }
    }
    Save();
}

void TfrmUserCommand::actDeleteExecute()
{
    const int selected = lstCommand->currentRow();
    if (selected < 0)
        return;
    // No is the default button, so a stray Enter deletes nothing.
    if (ShowAppMessage(QStringLiteral("選択中のコマンドを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    // A file that cannot be deleted is listed again.
    QFile::remove(UserCommandFile(lstCommand->item(selected)->text()));
    // Reading the folder again also selects the first command and resets FBIndex and FModified,
    // which belonged to the old rows.
    FillList();
}

void TfrmUserCommand::actRefreshExecute()
{
    if (ShowAppMessage(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) == IDYES)
        ShowCommand();
}

void TfrmUserCommand::actExitExecute()
{
    close();
}

// Runs when the list has already moved to the new row while the fields still hold the command of
// FBIndex. No falls through to ShowCommand, which loads over the edit.
void TfrmUserCommand::lstCommandClick()
{
    const int clicked = lstCommand->currentRow();
    if (FModified && clicked != FBIndex) {
        const int answer = ShowAppMessage(kModifiedQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) {
            // Returns the selection to the edited command, so list and fields agree again; the
            // edit itself is untouched.
            SelectRow(FBIndex);
            return;
        }
        if (answer == IDYES) {
            // The save reorders the list: the clicked command is found by name.
            const QString name = clicked >= 0 ? lstCommand->item(clicked)->text() : QString();
            if (!Save()) {
                SelectRow(FBIndex);
                return;
            }
            // Save left the saved command selected. Ordering once more by the clicked name moves
            // the selection there, and ShowCommand then loads it.
            OrderList(name);
        }
    }
    ShowCommand();
}

void TfrmUserCommand::reject()
{
    // ESC closes as the close box does, with the question.
    close();
}

void TfrmUserCommand::closeEvent(QCloseEvent *event)
{
    if (FModified) {
        const int answer = ShowAppMessage(kModifiedQuestion, MB_YESNOCANCEL | MB_ICONQUESTION);
        // Yes with a failed save counts as Cancel: the window stays open and keeps the edit.
        if (answer == IDCANCEL || (answer == IDYES && !Save())) {
            event->ignore();
            return;
        }
    }
    // The base closeEvent is not called, because it calls reject, which here calls close again.
    event->accept();
    // Ends the exec loop in ShowWindow. The result is Rejected even after a save, and ShowWindow
    // does not look at it.
    QDialog::done(QDialog::Rejected);
}
