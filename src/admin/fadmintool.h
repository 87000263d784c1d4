#pragma once

// What the backup, restore and attach windows share: the server's paths, the
// default backup folder, a radio group, and their base window with its tool
// bar, connection combo and remembered size.

#include "connection/fobject.h"
#include "core/zkforms.h"
#include "core/zkwindows.h"
#include "platform/rtl/exceptions.h"

#include <QGroupBox>
#include <QString>
#include <QStringList>

#include <functional>

class QButtonGroup;
class QRadioButton;
class QTimer;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class TzkComboBox;
class TzkConnectionComboBox;
class TzkDebounce;
class TzkStringGrid;

// --- The server's paths ------------------------------------------------------
// Every file these windows name is the server's: typed text, joined with the
// server's own separator, never tested on this computer.

// "/" when the path holds "/" and no "\", else "\".
QChar ServerPathSeparator(const QString &path);
// folder + separator + name; a separator the folder ends with is not doubled.
QString JoinServerPath(const QString &folder, const QString &name);
// The folder part of a path with its trailing separator; empty without one.
QString ServerFolderOf(const QString &path);

// The batch that reads the instance's default backup folder.
QString BackupDirectoryQuery();
// Runs it on the connection: the folder, trimmed. Server errors reach the caller.
QString ReadBackupDirectory(TfrmObject *owner);

// Keeps a column of the grid as wide as the room the others leave.
void StretchColumn(TzkStringGrid *grid, int col);

// The non-empty (after trimming) texts of a list, trimmed, in order.
QStringList NonEmptyTrimmed(const QStringList &texts);

// A titled group of radio buttons, one item chosen, told by index.
class TzkRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    TzkRadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent);
    int ItemIndex() const;
    // Checks the item without running the click handler.
    void SetItemIndex(int index);
    QRadioButton *Button(int index) const;

signals:
    // The user (or a test) clicked an item.
    void Clicked(int index);

private:
    QButtonGroup *m_group;
};

// The base of the backup, restore and attach windows: an MDI child owned by
// the main window and bound to the connection window it was opened for, with
// "実行(&E)", "終了(&X)" and the connection combo on its tool bar.
class TfrmAdminTool : public TzkForm
{
    Q_OBJECT
public:
    TfrmAdminTool(TfrmObject *AOwner, const QString &layoutKey);

    // The connection window the window works on.
    TfrmObject *Connection() const;

    // Rebuilds the connection items; closes the window when its own
    // connection is no longer among them.
    void DBChange() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    // title + " - " + login @ server.database of a connection window's session.
    static QString ToolCaption(const QString &title, TfrmObject *form);

    // Recomputes after typing pauses in the window's database combo.
    TzkDebounce *DatabaseTyped = nullptr;

    QToolBar *tolCmd = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnExit = nullptr;
    QWidget *pnlName = nullptr;
    TzkConnectionComboBox *cmbConnection = nullptr;
    // Above the window's file list (CreateFileList).
    QToolButton *btnColInsert = nullptr;
    QToolButton *btnColDelete = nullptr;

protected:
    // A window of class T for the connection window, captioned and with its
    // connections; EAbort (the open one brought to the front) when a window
    // of that caption is open. Not shown yet.
    template<class T>
    static T *CreateTool(TfrmObject *AOwner, const QString &title)
    {
        if (!AOwner)
            Abort();
        const QString caption = ToolCaption(title, AOwner);
        if (zkMainForm && zkMainForm->FindWindow(T::staticMetaObject, caption, true, AOwner))
            Abort();
        auto *w = new T(AOwner);
        w->setWindowTitle(caption);
        w->SetTaskCaption(title, w->Connection()->GetConnectInfo(QString(), QString(), false));
        w->FillConnections();
        return w;
    }

    // Builds the tool bar into the window's top; call first in the descendant.
    QVBoxLayout *BuildFrame();
    // An editable combo of the connection's databases, refilled when it drops
    // down; `changed` runs once typing pauses, or at once for a chosen item.
    TzkComboBox *CreateDatabaseCombo(QWidget *parent, std::function<void()> changed);
    // Sets the combo's text, or its items and text, without running `changed`.
    // The text set is a name of the catalogue or of a backup's list.
    void SetDatabaseText(const QString &text);
    void SetDatabaseItems(const QStringList &items, const QString &text);
    // Whether a text of the combo is such a name (one the window put there,
    // or one of its items) rather than one the user typed.
    bool DatabaseFromCatalogue(const QString &text) const;
    // A list of the server's files, one typed path a row, below a bar with
    // the buttons that add and remove rows; all put into `layout`.
    TzkStringGrid *CreateFileList(QWidget *parent, QVBoxLayout *layout, const char *name);
    // Removes the current row of a file list; the only row is just emptied.
    static void DeleteFileRow(TzkStringGrid *grid);

    // The window's own connection caption: title + " - " + connect info.
    void CaptionConnection(const QString &title);
    // Copies the main window's connections, without Azure SQL Database ones,
    // and selects the window's own; the selected index, -1 when missing.
    int FillConnections();
    // The user chose an item: the window moves to that connection. False
    // when the item carries none.
    bool SwitchToChosenConnection();
    // Runs a handler's step; what it raises goes to the error display (the
    // silent abort shows nothing).
    static void RunSafely(const std::function<void()> &step);

private:
    QString m_layoutKey;
    TzkComboBox *m_database = nullptr;
    bool m_settingDatabase = false;
    QStringList m_filledDatabases;
};

// A text change that runs its handler only once the typing pauses; the
// handler's result is the same as running it on every keystroke.
class TzkDebounce : public QObject
{
    Q_OBJECT
public:
    TzkDebounce(QObject *parent, std::function<void()> handler, int milliseconds = 300);
    void Trigger();
    // Runs a pending handler now (before a command reads the result).
    void Flush();
    bool Pending() const;

private:
    QTimer *m_timer;
    std::function<void()> m_handler;
    bool m_deferred = false; // the pause ended while a statement waited
};

// Registers the backup, restore and attach windows in the opening table.
void RegisterAdminToolWindows();
