#pragma once

#include <QDialog>
#include <QKeySequenceEdit>

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QSplitter;
class QToolBar;
class TzkActionList;
class TzkMemo;
class TzkNumEdit;
class TzkStrEdit;

// The hot-key field: one key with its modifiers, as a menu takes it. The
// first chord ends the recording; a key the settings cannot store, or
// Backspace alone, leaves the field empty.
class TzkHotKeyEdit : public QKeySequenceEdit
{
    Q_OBJECT
public:
    explicit TzkHotKeyEdit(QWidget *parent = nullptr);
    // The key as a shortcut word; 0 for none.
    int ShortCut() const;
    void SetShortCut(int Value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The editor of the user commands: a list of the command files and the
// fields of the one shown, saved to its file at once.
class TfrmUserCommand : public QDialog
{
    Q_OBJECT
public:
    // Opens the editor modally; on the way out, also after an error, the
    // main window rebuilds its command menus from the files.
    static void ShowWindow();

    explicit TfrmUserCommand(QWidget *AOwner);
    ~TfrmUserCommand() override;

    // Fills the list from the files and shows the first command.
    void FillList();

    void actSaveExecute();
    void actAddExecute();
    void actDeleteExecute();
    void actRefreshExecute();
    void actExitExecute();
    void lstCommandClick();

    // The fields changed since a command was shown or saved.
    bool Modified() const { return FModified; }

    TzkActionList *actObject = nullptr;
    QAction *actSave = nullptr;
    QAction *actAdd = nullptr;
    QAction *actDelete = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actExit = nullptr;
    QToolBar *tolCmd = nullptr;
    QListWidget *lstCommand = nullptr;
    TzkStrEdit *txtName = nullptr;
    TzkNumEdit *txtSeq = nullptr;
    TzkHotKeyEdit *hotCommand = nullptr;
    QCheckBox *chkDialog = nullptr;
    QCheckBox *chkError = nullptr;
    QCheckBox *chkSQLWindow = nullptr;
    QWidget *pnlBind = nullptr;
    QSplitter *splMain = nullptr;
    TzkMemo *txtSQL = nullptr;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void OnChange();
    // Shows the selected command's file in the fields.
    void ShowCommand();
    // Writes the fields to the command's file; false when a check stopped it.
    bool Save();
    // Orders the list's items; `selectName` is selected afterwards.
    void OrderList(const QString &selectName);
    void SelectRow(int row);
    void ClearFields();

    int FBIndex = -1;
    bool FModified = false;
    bool m_loading = false;
};
