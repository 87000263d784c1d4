// The main window's key-macro commands: record, replay, save and load on
// the focused SQL editor, with the program's one macro list.

#include "mainwindow/fmain.h"
#include "mainwindow/fmain_macro.h"

#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zkwindows.h"
#include "sqleditor/zkmacro.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <exception>

namespace {

// Wires the four macro actions to the focused SQL editor and to the shared MacroList. The update
// handlers derive the enabled state, and for recording also caption and icon, from the editor and
// the list's status. The execute handlers look the editor up again and leave recording, replay and
// file access to it. Saving and loading first get a file name through MacroFileDialog, and
// failures end in a message to the user.
const QString kMacroFilter = QStringLiteral("ZKマクロファイル(*.zkmcr)|*.zkmcr|すべてのファイル(*.*)|*.*");

// The editor with the focus; while the main window itself is not active (a
// message just closed), the one the active child window last focused.
TzkMemo *focusedMemo()
{
    // qobject_cast gives null for a null pointer as well as for another kind of widget, so both
    // cases go on to the child window.
    if (auto *memo = qobject_cast<TzkMemo *>(QApplication::focusWidget()))
        return memo;
    QMdiArea *area = zkMainForm ? zkMainForm->MDIClient() : nullptr;
    QMdiSubWindow *child = area ? area->currentSubWindow() : nullptr;
    return child && child->widget() ? qobject_cast<TzkMemo *>(child->widget()->focusWidget()) : nullptr;
}

TzkMemo *writableMemo()
{
    TzkMemo *memo = focusedMemo();
    return memo && !memo->ReadOnly() ? memo : nullptr;
}

// Replay and saving need a writable editor, a macro with at least one entry and a list that is
// neither recording nor otherwise busy.
bool macroReady()
{
    return writableMemo() && MacroList && MacroList->Count() > 0 && MacroList->Status() == msWaiting;
}

bool recording()
{
    return MacroList && MacroList->Status() == msRecording;
}

} // namespace

// A replaceable function, so the commands do not depend on a real dialog. False means cancelled,
// and `file` and `filterIndex` then keep their values.
std::function<bool(QWidget *owner, const TMacroFileRequest &request, QString &file, int &filterIndex)> MacroFileDialog =
    [](QWidget *owner, const TMacroFileRequest &request, QString &file, int &filterIndex) {
        QFileDialog dialog(owner, request.Title);
        dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFiles);
        const QStringList filters = FileDialogFilters(request.Filter);
        dialog.setNameFilters(filters);
        if (!request.FileName.isEmpty())
            dialog.selectFile(request.FileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        // Opening allows several files to be selected, but only the first one is used.
        file = dialog.selectedFiles().constFirst();
        // The index is searched in the same list the dialog was given, so it matches the order of
        // the entries in the filter text.
        filterIndex = FileDialogFilterIndex(filters, dialog.selectedNameFilter());
        return true;
    };

// Filter 2, the "*.*" entry of kMacroFilter, completes with .txt; any other index completes with
// .zkmcr.
QString MacroSaveFileName(const QString &chosen, int filterIndex)
{
    return CompleteSaveFileName(chosen, filterIndex == 2 ? QStringLiteral(".txt") : QStringLiteral(".zkmcr"));
}

// The handlers run long after this method has returned, so they capture the action pointers by
// value.
void TfrmMain::CreateMacroCommands()
{
    QAction *rec = Action(QStringLiteral("actEditMacroRec"));
    QAction *exec = Action(QStringLiteral("actEditMacroExec"));
    QAction *save = Action(QStringLiteral("actEditMacroSave"));
    QAction *load = Action(QStringLiteral("actEditMacroLoad"));

    m_actMain->SetOnUpdate(rec, [this, rec] {
        rec->setEnabled(writableMemo() != nullptr);
        const bool on = recording();
        rec->setText(on ? QStringLiteral("マクロ記録終了") : QStringLiteral("マクロ記録開始"));
        rec->setToolTip(rec->text());
        rec->setStatusTip(on ? QStringLiteral("キーボードマクロの記録を終了します。")
                             : QStringLiteral("キーボードマクロの記録を開始します。"));
        const int image = on ? 155 : 154;
        // Updates run again and again; comparing the stored index first avoids setting the same
        // icon each time.
        if (rec->property("ImageIndex").toInt() != image) {
            rec->setProperty("ImageIndex", image);
            rec->setIcon(m_imgMain->Icon(image));
        }
    });
    m_actMain->SetOnUpdate(exec, [exec] { exec->setEnabled(macroReady()); });
    m_actMain->SetOnUpdate(save, [save] { save->setEnabled(macroReady()); });
    m_actMain->SetOnUpdate(load, [load] { load->setEnabled(writableMemo() != nullptr); });

    m_actMain->SetOnExecute(rec, [] {
        TzkMemo *memo = focusedMemo();
        if (!memo)
            return;
        // The state belongs to the one shared list, not to the editor, so this command toggles
        // between start and end.
        if (recording())
            memo->EndMacroRec();
        else
            memo->BeginMacroRec();
    });
    m_actMain->SetOnExecute(exec, [] {
        TzkMemo *memo = focusedMemo();
        if (memo && MacroList && MacroList->Status() == msWaiting)
            memo->ExecMacro();
    });
    m_actMain->SetOnExecute(save, [this] {
        // Fetched before the dialog opens and takes the focus; the macro is saved through this
        // editor whatever has the focus later.
        TzkMemo *memo = focusedMemo();
        if (!memo)
            return;
        if (recording()
            && ShowAppMessage(QStringLiteral("マクロを記録中ですがマクロファイルを保存してよろしいですか？"),
                              MB_YESNO | MB_ICONWARNING)
                   != IDYES)
            return;
        QString file;
        int filterIndex = 1;
        if (!MacroFileDialog(this,
                             {true, QStringLiteral("名前を付けて保存"), QStringLiteral("ZKマクロ.zkmcr"), kMacroFilter},
                             file, filterIndex))
            return;
        const QString name = MacroSaveFileName(file, filterIndex);
        // An empty name ends the command without a message, like a cancelled dialog.
        if (name.isEmpty())
            return;
        try {
            // Failure is reported by an exception, so the success message below is reached only
            // when nothing was thrown.
            memo->SaveMacroFile(name);
        } catch (const std::exception &e) {
            ShowAppMessage(QString::fromStdString(e.what()), MB_ICONERROR);
            return;
        }
        ShowAppMessage(QStringLiteral("ファイルを出力しました。"), MB_ICONINFORMATION);
    });
    m_actMain->SetOnExecute(load, [this] {
        TzkMemo *memo = focusedMemo();
        if (!memo)
            return;
        // Loading is possible during a recording, so the user has to confirm with Yes before the
        // file dialog appears.
        if (recording()
            && ShowAppMessage(QStringLiteral("マクロを記録中ですがマクロファイルを開いてよろしいですか？"),
                              MB_YESNO | MB_ICONWARNING)
                   != IDYES)
            return;
        QString file;
        int filterIndex = 1;
        if (!MacroFileDialog(this, {false, QStringLiteral("マクロを開く"), QString(), kMacroFilter}, file, filterIndex))
            return;
        bool ok = false;
        try {
            // A false result and an exception lead to the same warning; the text of the exception
            // is not shown.
            ok = memo->LoadMacroFile(file);
        } catch (const std::exception &) {
            ok = false;
        }
        if (!ok)
            ShowAppMessage(QStringLiteral("キーマクロファイルを読み込めませんでした。"), MB_ICONWARNING);
    });
}
