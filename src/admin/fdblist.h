#pragma once

// The database list "データベース情報": the databases of a connection with
// owner, creation time, state, user count and collation, and the commands
// on the selected ones (open, new, script, delete, on-line, off-line,
// backup, detach, shrink, and copy on Azure SQL Database).

#include "admin/ftoollist.h"
#include "connection/fobject_delete.h"

#include <QString>
#include <QStringList>

class QAction;
class TFDQuery;
class TzkListView;

// --- Statements -------------------------------------------------------------------

// The list query: name, owner, creation time, state, collation. On Azure
// outside master only the connection's own database.
QString DbListSQL(bool azure, const QString &connectionDatabase);
// The number of SQL users of an online database, the name always bracketed.
QString DbUserCountSQL(const QString &database, int DBVer);
// From master: "alter database … set online" or "set offline".
QString DbStateSQL(const QString &database, bool online);
// The database's free space; its third column of the first row.
QString DbSpaceSQL(const QString &database, int DBVer);
QString DbShrinkSQL(const QString &database);
QString DbDropSQL(const QString &database, bool azure);
QString DbBackupHistorySQL(const QString &database, int DBVer);
// The source as the list shows it (a catalogue name) or, when typed, as
// the user wrote it.
QString DbCopySQL(const QString &source, const QString &target, bool sourceFromCatalogue = true);

// What a delete over databases did, for its closing message.
struct TDbDeleteReport
{
    // The routine's result, rows named by database.
    TRowDeleteResult Rows;
    // The databases dropped, in the order they went.
    QStringList Dropped;
    // Dropped databases whose backup history stayed, with the server's text.
    QStringList HistoryFailed;
    QStringList HistoryErrors;
};
// The one message that ends a delete over databases, however it went: what
// was dropped, what was not with the server's text, the backup histories
// not deleted, and after ESC that the rest was not tried.
QString DbDeleteSummary(const TDbDeleteReport &report);

// The lines of the shrink's question and outcome: each database with its
// free space before (the question) or before and after (the outcome); a
// database past the spaces read is named alone.
QStringList DbShrinkLines(const QStringList &names, const QStringList &before, const QStringList &after = {});

// The image of a listed database: 118 off-line, 116 (137 on Azure) the
// connection's logon database, 1 any other.
int DbListImage(const QString &name, const QString &state, const QString &logonDatabase, bool azure);

class TfrmDbList : public TfrmToolList
{
    Q_OBJECT
public:
    // The window for the connection window, shown; EAbort when one of the
    // same caption is open (brought to the front).
    static TfrmDbList *ShowWindow(TfrmObject *AOwner);
    explicit TfrmDbList(TfrmObject *AOwner);

    TzkListView *List() const override { return lstDataBase; }
    QString ExcelListName() const override { return QStringLiteral("DATABASE_LIST"); }

    void Reload() override;
    void cmbConnectionChange();

    void actNewExecute();
    void actOpenExecute();
    void actCopyExecute();
    void actScriptExecute();
    void actDeleteExecute();
    void actOnlineExecute();
    void actOfflineExecute();
    void actBackupExecute();
    void actDetachExecute();
    void actShrinkExecute();

    // The script run over the selected rows into `path` (the file with the
    // option OneScript, else the folder); failed databases are named at the
    // end.
    void RunScript(const QString &path);
    // The copy after its dialog: checks the names, copies, reloads.
    void RunCopy(const QString &source, const QString &target);

    TzkListView *lstDataBase = nullptr;
    TFDQuery *qryDataBase = nullptr;
    QAction *actCopy = nullptr;
    QAction *actOnline = nullptr;
    QAction *actOffline = nullptr;
    QAction *actBackup = nullptr;
    QAction *actDetach = nullptr;
    QAction *actShrink = nullptr;

protected:
    void FormClose(TCloseAction &Action) override;

private:
    bool Azure() const;
    bool InMaster() const;
    QString FreeSpace(const QString &database);
    // The list and the connection's tree read again after オンライン or
    // オフライン, once the outcome was told; nothing on a link that is gone.
    void ReadAgainAfterStateChange(TfrmObject *c);
    // The names of the selected rows, in list order.
    QStringList SelectedNames() const;
    void UpdateActions();
};
