/*
 * Lists the databases of a server and runs the commands offered on them, from opening and
 * scripting to detaching, shrinking, deleting and the Azure copy. The free functions at the top
 * only build statement texts, summaries and image numbers, while the window sends those texts over
 * the connection it shares with its connection window. Reload fills the rows, and the commands
 * work from what it stored there: the caption is the name put into statements, the state decides
 * what can go online, and the image number marks the connection's own database. Commands that
 * change the server therefore read the list or the connection tree again afterwards. Several
 * statements move the shared session to another database, which FormClose undoes.
 */
#include "admin/fdblist.h"

#include "admin/fbackup.h"
#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "connection/fobject_sql.h"
#include "connection/fscriptoption.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zksub_outcome.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

// --- Statements -------------------------------------------------------------------

QString DbListSQL(bool azure, const QString &connectionDatabase)
{
    // Both variants return the same five columns in the same order, name, owner, creation time,
    // state and collation, because Reload reads them by position. A column added to one has to be
    // added to the other at the same place.
    if (!azure)
        return QStringLiteral("select name, suser_sname(sid), crdate, DATABASEPROPERTYEX(name, N'status'), "
                              "DATABASEPROPERTYEX(name, N'collation')  from master.dbo.sysdatabases");
    QString sql = QStringLiteral("select name, case when database_id = 1 then cast(null as varchar) else suser_sname() "
                                 "end suser, ")
                  + UtcToJstExpr(QStringLiteral("create_date"))
                  + QStringLiteral(", state_desc, collation_name from sys.databases");
    // Connected to master, an Azure server lists its databases; from another database the list is
    // narrowed to that one. "Master" and "MASTER" count as master too, since the name is lowered
    // first.
    if (connectionDatabase.toLower() != QLatin1String("master"))
        sql += QStringLiteral(" where name = db_name()");
    return sql;
}

// From version 9 on the count covers principals of type S, that is SQL users including built-in
// ones such as guest, but not Windows users or groups. The older statement reads sysusers and adds
// roles and application roles to the users. It leaves out roles with a uid from 16384 to 16399:
// for 16390 the case yields 1 and fails the "=0" test, for 16400 it yields 0 and the role is
// counted.
QString DbUserCountSQL(const QString &database, int DBVer)
{
    const QString db = QuoteName(database);
    if (DBVer >= 9)
        return QStringLiteral("select count(name) from ") + db
               + QStringLiteral(".sys.database_principals where type = N'S'");
    return QStringLiteral("select count(name) from ") + db
           + QStringLiteral(".dbo.sysusers "
                            "where ((((issqlrole != 1 and isapprole != 1 ) or (sid=0x00)) and isaliased != 1 and "
                            "hasdbaccess != 0)and((cast(case when uid = 1 or uid = 16382 or uid = 16383 then 1 else 0 "
                            "end as bit) = 0 or name = N'guest'))) "
                            "or ((issqlrole = 1) and (cast(case when cast(uid as int) > 16383 and cast(uid as int) < "
                            "16400 then 1 else 0 end as bit)=0)) "
                            "or (isapprole = 1) ");
}

// The session moves to master first, because a session standing in the database would itself hold
// it in use while the state changes.
QString DbStateSQL(const QString &database, bool online)
{
    return UseText(QStringLiteral("master")) + QStringLiteral("alter database ") + BracketCatalogName(database)
           + (online ? QStringLiteral(" set online") : QStringLiteral(" set offline"));
}

// Both variants put the free space in the third column, the one FreeSpace reads. File sizes in
// sysfiles are counted in 8 KB pages, hence the factor 8 / 1024 for megabytes: 1280 pages are 10
// MB, and with 320 of them used (2.5 MB) the third column says 7.5 MB. The cast to float keeps the
// fraction.
QString DbSpaceSQL(const QString &database, int DBVer)
{
    if (DBVer >= 9)
        return UseText(database) + QStringLiteral(" exec sp_spaceused");
    return UseText(database)
           + QStringLiteral(" select db_name(), cast(sum(cast(size as float) * 8 / 1024) as varchar(15)) +' MB', "
                            "cast(sum(cast(size as float) * 8 / 1024) - sum(cast(fileproperty(name, N'SpaceUsed') as "
                            "float) * 8 / 1024) as varchar(15)) + ' MB' "
                            "from sysfiles");
}

// DBCC takes the name as a string literal here, so it is quoted as a string and not bracketed as
// in the ALTER and DROP statements. no_infomsgs keeps informational messages out of the answer.
QString DbShrinkSQL(const QString &database)
{
    return UseText(database) + QStringLiteral("dbcc shrinkdatabase (N") + QuoteSQLStr(database)
           + QStringLiteral(") with no_infomsgs");
}

// Azure SQL Database cannot change database with USE, so the bare DROP is sent there and the
// connection must already be in master; UpdateActions enables the command on that condition.
// Elsewhere the session is moved to master, since a database in use cannot be dropped.
QString DbDropSQL(const QString &database, bool azure)
{
    const QString drop = QStringLiteral("drop database ") + BracketCatalogName(database);
    return azure ? drop : UseText(QStringLiteral("master")) + drop;
}

// The procedure's parameter was renamed with version 9, and a named argument must match the
// server's own spelling.
QString DbBackupHistorySQL(const QString &database, int DBVer)
{
    return QStringLiteral("exec msdb.dbo.sp_delete_database_backuphistory ")
           + (DBVer >= 9 ? QStringLiteral("@database_name = N") : QStringLiteral("@db_nm = N")) + QuoteSQLStr(database);
}

// sourceFromCatalogue picks the bracketing of the source: a name exactly as the server listed it,
// or text typed by the user. RunCopy decides which of the two it is.
QString DbCopySQL(const QString &source, const QString &target, bool sourceFromCatalogue)
{
    // The target was typed.
    return QStringLiteral("create database ") + BracketName(target) + QStringLiteral(" as copy of ")
           + (sourceFromCatalogue ? BracketCatalogName(source) : BracketName(source));
}

QString DbDeleteSummary(const TDbDeleteReport &report)
{
    // Works on a copy of the row report in which the finished names are replaced by Dropped. That
    // list gets a name right after its DROP succeeded, so it states what is really gone, whatever
    // happened to the row later.
    TRowRunReport run = report.Rows;
    run.Done = report.Dropped;
    TRowRunTexts texts = RowRunTexts(QStringLiteral("データベース"), ActVerb(QStringLiteral("削除")));
    texts.Done = QStringLiteral("データベースが削除されました。");
    if (!run.AllDone())
        texts.Headline = DeleteRunHeadline(run, QStringLiteral("データベース"));
    return RowRunSummary(run, texts,
                         {{QStringLiteral("バックアップ履歴を削除できなかったデータベース："), report.HistoryFailed,
                           report.HistoryErrors}});
}

// Gives one line per name, matched by position. With names A, B, C and free space read for A and
// B, C stays a bare name. An empty after list means the question before the shrink, so A shows its
// present space; otherwise A shows "before → after", with nothing behind the arrow if its second
// value is missing.
QStringList DbShrinkLines(const QStringList &names, const QStringList &before, const QStringList &after)
{
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (i >= before.size()) {
            lines << names[i];
            continue;
        }
        lines << (after.isEmpty() ? names[i] + QStringLiteral("（現在の空き領域：") + before[i] + QStringLiteral("）")
                                  : names[i] + QStringLiteral("（空き領域：") + before[i] + QStringLiteral(" → ")
                                        + after.value(i) + QStringLiteral("）"));
    }
    return lines;
}

// The numbers are more than pictures: actDeleteExecute recognises the connection's own database by
// 116 or 137, and RunScript treats 137 specially. The off-line test comes first, so an off-line
// database gets 118 even when its name is the logon database's. The name comparison is
// case-sensitive.
int DbListImage(const QString &name, const QString &state, const QString &logonDatabase, bool azure)
{
    if (state == QLatin1String("OFFLINE"))
        return 118;
    if (name == logonDatabase)
        return azure ? 137 : 116;
    return 1;
}

// --- The window ----------------------------------------------------------------------

namespace {
const QString kTitle = QStringLiteral("データベース情報");

// The connection window's tree read again, and its object list with it: the
// list showed the objects of a database that may be gone or off-line now,
// and commands on them would go astray.
void ShowConnectionTree(TfrmObject *c)
{
    c->ShowTree();
    c->ShowObject(false);
}
} // namespace

// The callback given to ShowToolListWindow goes through cmbConnectionChange, which is what
// switches to the chosen connection and reads its databases.
TfrmDbList *TfrmDbList::ShowWindow(TfrmObject *AOwner)
{
    return ShowToolListWindow<TfrmDbList>(AOwner, kTitle, [](TfrmDbList *w) { w->cmbConnectionChange(); });
}

TfrmDbList::TfrmDbList(TfrmObject *AOwner)
    : TfrmToolList(AOwner, QStringLiteral("DBLIST"))
{
    setObjectName(QStringLiteral("frmDbList"));
    setProperty("HelpContext", 41200);
    setWindowTitle(kTitle);
    resize(842, 387);
    QVBoxLayout *root = BuildFrame(QStringLiteral("データベース情報(&O)"));
    // The icon is cleared first, so that without a main window or its image list the action shows
    // none instead of one left from the shared frame.
    actNew->setIcon(QIcon());
    if (zkMainForm && zkMainForm->imgMain())
        actNew->setIcon(zkMainForm->imgMain()->Icon(116));
    actNew->setToolTip(QStringLiteral("新しいデータベースを作成します。"));
    actOpen->setToolTip(QStringLiteral("選択中のデータベースを開きます。"));
    actScript->setToolTip(QStringLiteral("選択したデータベースのスクリプトを出力します。"));
    actDelete->setToolTip(QStringLiteral("選択中のデータベースを削除します。"));
    actCopy = AddAction("actCopy", QStringLiteral("コピー(&C)"), -1);
    actOnline = AddAction("actOnline", QStringLiteral("オンライン(&N)"), -1);
    actOffline = AddAction("actOffline", QStringLiteral("オフライン(&F)"), -1);
    actBackup = AddAction("actBackup", QStringLiteral("バックアップ"), 7);
    actDetach = AddAction("actDetach", QStringLiteral("デタッチ(&D)"), -1);
    actShrink = AddAction("actShrink", QStringLiteral("最適サイズに縮小"), -1);

    // Ties an action to a member function and passes UpdateActions along as the second callback of
    // BindCommand. A new command needs a line here as well as its menu entry below, and its
    // enabling rule belongs in UpdateActions.
    const auto handler = [this](QAction *a, void (TfrmDbList::*run)()) {
        BindCommand(
            a, [this, run] { (this->*run)(); }, [this] { UpdateActions(); });
    };
    handler(actNew, &TfrmDbList::actNewExecute);
    handler(actOpen, &TfrmDbList::actOpenExecute);
    handler(actCopy, &TfrmDbList::actCopyExecute);
    handler(actScript, &TfrmDbList::actScriptExecute);
    handler(actDelete, &TfrmDbList::actDeleteExecute);
    handler(actOnline, &TfrmDbList::actOnlineExecute);
    handler(actOffline, &TfrmDbList::actOfflineExecute);
    handler(actBackup, &TfrmDbList::actBackupExecute);
    handler(actDetach, &TfrmDbList::actDetachExecute);
    handler(actShrink, &TfrmDbList::actShrinkExecute);

    mnuTool->addAction(actNew);
    mnuTool->addAction(actOpen);
    mnuTool->addAction(actCopy);
    mnuTool->addAction(actScript);
    QMenu *output = mnuTool->addMenu(actOutput->icon(), actOutput->text());
    output->addAction(actOutputToExcelFile);
    output->addAction(actOutputToClipboard);
    mnuTool->addAction(actDelete);
    mnuTool->addSeparator();
    mnuTool->addAction(actOnline);
    mnuTool->addAction(actOffline);
    mnuTool->addSeparator();
    mnuTool->addAction(actBackup);
    mnuTool->addAction(actDetach);
    mnuTool->addSeparator();
    mnuTool->addAction(actShrink);

    lstDataBase = CreateList(this, "lstDataBase");
    root->addWidget(lstDataBase, 1);
    // The window is the parent, so Qt deletes the query with it. It serves the list alone; the
    // user counts and commands run through the connection's own query, which lets this one stay
    // open while rows are added.
    qryDataBase = new TFDQuery(this);
    qryDataBase->setObjectName(QStringLiteral("qryDataBase"));

    InitForm();
    CreateTaskButton();
    SetIcon(116);
    FillConnections();
    // activated is emitted for a choice made by the user, not for changes made in code, so filling
    // the combo in FillConnections starts no read.
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionChange(); }); });
}

bool TfrmDbList::Azure() const
{
    return Connection() && Connection()->IsAzure;
}

bool TfrmDbList::InMaster() const
{
    return Connection() && Connection()->g_DataBase.toLower() == QLatin1String("master");
}

// On Azure, creating, copying and dropping a database have to be run from master, hence the
// InMaster conditions. Copy also wants exactly one row, while off-line, backup, detach and shrink
// are disabled there altogether. With two rows selected in an Azure master connection, for
// instance, delete is enabled and copy is not.
void TfrmDbList::UpdateActions()
{
    const int selected = lstDataBase->SelCount();
    const bool any = selected > 0;
    const bool azure = Azure();
    actNew->setEnabled(!azure || InMaster());
    actOpen->setEnabled(any);
    actCopy->setVisible(azure);
    actCopy->setEnabled(azure && selected == 1 && InMaster());
    actScript->setEnabled(any);
    actDelete->setEnabled(any && (!azure || InMaster()));
    for (QAction *a : {actOffline, actBackup, actDetach, actShrink})
        a->setEnabled(any && !azure);
    // Only a database that is not online already can be taken online.
    bool notOnline = false;
    // SubItem(2) is the state column filled by Reload. One selected row in another state than
    // ONLINE is enough, and the search stops at it; a mixed selection can therefore be taken
    // online as a whole. With nothing selected the loop does not start.
    for (int i = 0; any && !notOnline && i < lstDataBase->ItemCount(); ++i)
        notOnline = lstDataBase->IsSelected(i) && lstDataBase->Item(i).SubItem(2) != QLatin1String("ONLINE");
    actOnline->setEnabled(notOnline && !azure);
}

void TfrmDbList::cmbConnectionChange()
{
    // A false result leaves the title and rows as they are. After a true one the connection is
    // used without a null test.
    if (!SwitchToChosenConnection())
        return;
    TfrmObject *c = Connection();
    setWindowTitle(kTitle + QStringLiteral(" - ") + c->GetConnectInfo(QString(), QString(), true));
    SetTaskCaption(kTitle, c->GetConnectInfo(QString(), QString(), false));
    Reload();
}

// Empties the list and reads it from the server, asking for the user count of each on-line
// database in between. Without a connection it returns before touching the rows. Selection and row
// numbers from before the call no longer hold, so commands take the names they need first.
void TfrmDbList::Reload()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    TSQLWaitCursor wait;
    setWindowTitle(ToolCaption(kTitle, c));
    SetTaskCaption(kTitle, c->GetConnectInfo(QString(), QString(), false));
    lstDataBase->ClearItems();
    // The first column is the caption and the others are sub-items counted from 0: owner 0,
    // creation time 1, state 2, user count 3, collation 4. Other methods read the owner and the
    // state by these numbers, so moving a column means changing them too.
    lstDataBase->SetColumns({{QStringLiteral("データベース名"), 180},
                             {QStringLiteral("所有者"), 100},
                             {QStringLiteral("作成日時"), 160},
                             {QStringLiteral("状態"), 100},
                             {QStringLiteral("ユーザー数"), 100, Qt::AlignRight},
                             {QStringLiteral("照合順序"), 150}});

    const TToolListLoad load(lstDataBase, qryDataBase);
    TEscapePoll escape;
    RunListRead(c->dmSQLServer->Connection, [&] {
        const bool azure = c->IsAzure;
        const QString logon = c->g_DataBase;
        qryDataBase->SetConnection(c->dmSQLServer->Connection);
        qryDataBase->SetSQL(DbListSQL(azure, c->dmSQLServer->DataBase()));
        qryDataBase->Open();
        // An Azure server is given a version above every threshold tested here, so that
        // DbUserCountSQL takes its sys.database_principals branch whatever version the connection
        // reports.
        const int version = azure ? 99 : c->DBVer;
        for (; !qryDataBase->Eof(); qryDataBase->Next()) {
            // Escape ends the loop, not the method: the rows read so far stay and are still
            // sorted.
            if (escape.Pressed())
                break;
            const QString name = qryDataBase->Fields(0)->AsString();
            const QString state = qryDataBase->Fields(3)->AsString();
            QStringList sub{qryDataBase->Fields(1)->AsString(), qryDataBase->Fields(2)->AsString(), state};
            QString users;
            // A database that is not on-line cannot be queried, so its count stays blank and no
            // statement is sent for it.
            if (state == QLatin1String("ONLINE")) {
                // The count runs on the connection's general query, beside
                // the list query that stays open.
                try {
                    TFDQuery *q = c->OpenSQL(DbUserCountSQL(name, version));
                    if (!q->Eof() && q->FieldCount() > 0)
                        users = q->Fields(0)->AsString();
                } catch (const EDBError &e) {
                    // A database the login cannot read shows no count; a
                    // lost link or a stop ends the read, told as such.
                    if (e.Kind() != TDBErrorKind::Server)
                        throw;
                }
            }
            // The count goes in before the collation, though the collation is the query's fifth
            // field, to match the column order set above.
            sub << users << qryDataBase->Fields(4)->AsString();
            lstDataBase->AddItem(name, DbListImage(name, state, logon, azure), sub);
        }
        lstDataBase->CustomSort();
    });
}

void TfrmDbList::FormClose(TCloseAction &Action)
{
    Q_UNUSED(Action)
    // The commands' use statements moved the shared session; it goes back to
    // the database chosen at logon. A connection that is gone has nothing to
    // give back, and closing must not fail on it.
    TfrmObject *c = Connection();
    if (!c || !c->dmSQLServer)
        return;
    try {
        c->ExecuteSQL(UseText(c->dmSQLServer->DataBase()));
    } catch (const std::exception &) {
    }
}

// --- Open and new --------------------------------------------------------------------

void TfrmDbList::actNewExecute()
{
    // The editor opens without an object name, which is the difference from actOpenExecute. It is
    // created through its registered name, so no include of its header is needed here.
    TOpenArgs args;
    args.OpenMode = omDefine;
    CreateRegisteredWindow(QStringLiteral("Tfrmdb"), Connection(), args);
}

void TfrmDbList::actOpenExecute()
{
    TfrmObject *c = Connection();
    ForEachSelectedRow(lstDataBase, [this, c](int item) {
        const TzkListItem &row = lstDataBase->Item(item);
        TOpenArgs args;
        // The owner travels in the Schema field, as a database has no schema of its own. One
        // editor window is requested for each selected row.
        args.Schema = row.SubItem(0);
        args.ObjectName = row.Caption;
        args.OpenMode = omDefine;
        CreateRegisteredWindow(QStringLiteral("Tfrmdb"), c, args);
    });
}

void TfrmDbList::actBackupExecute()
{
    const QList<int> selected = lstDataBase->SelectedItems();
    if (selected.isEmpty())
        return;
    // The backup window takes one database; with several rows selected it gets the first of them.
    TfrmBackup::ShowWindow(Connection(), lstDataBase->Item(selected.first()).Caption);
}

// --- Commands that change the server --------------------------------------------------

void TfrmDbList::actDetachExecute()
{
    TfrmObject *c = Connection();
    // The check boxes write through these pointers, so the variables must outlive the dialog. The
    // full-text question is put from version 9 on; below that the flag stays false and is passed
    // on as such.
    bool statistics = false, fullText = false;
    TzkCheckList checks{{QStringLiteral("統計情報を更新する"), &statistics}};
    if (c->DBVer >= 9)
        checks << TzkCheckItem{QStringLiteral("フルテキストインデックスも削除する"), &fullText};
    if (ShowCheckMessage(TargetQuestion(QStringLiteral("データベースをデタッチしますか？"), SelectedNames()),
                         MB_YESNO | MB_ICONQUESTION, checks)
        != IDYES)
        return;
    // The session's own database may be among them: once it is gone the
    // session stays in master, as the tree's detach leaves it.
    const QString own = c->dmSQLServer->DataBase();
    TRowRunReport report;
    {
        // The inner block ends the command frame before the list is read again and the outcome is
        // shown.
        TServerStateCommand frame(c);
        report = RunOnSelectedRows(lstDataBase, [&](int item) {
            const QString name = lstDataBase->Item(item).Caption;
            c->ExecuteSQL(DetachSQL(name, statistics, fullText, c->DBVer));
            if (name.compare(own, Qt::CaseInsensitive) == 0)
                c->OwnDatabaseGone();
        });
    }
    // The list shows what the server holds now, also after a refusal.
    Reload();
    if (report.AllDone())
        ShowAppMessage(QStringLiteral("デタッチを実行しました。"), MB_OK);
    else
        ShowRowRunSummary(report, RowRunTexts(QStringLiteral("データベース"), ActVerb(QStringLiteral("デタッチ"))));
    // One detached database is enough to make the tree and the object list stale, so this also
    // follows a partly failed run.
    if (!report.Done.isEmpty())
        ShowConnectionTree(c);
}

void TfrmDbList::actOnlineExecute()
{
    TfrmObject *c = Connection();
    TRowRunReport report;
    {
        TServerStateCommand frame(c);
        report = RunOnSelectedRows(lstDataBase,
                                   [&](int item) { c->ExecuteSQL(DbStateSQL(lstDataBase->Item(item).Caption, true)); });
    }
    // Success gets no message of its own, as the state column shows it after the read that
    // follows. Failures are told first, before that read.
    if (!report.AllDone())
        ShowRowRunSummary(report, RowRunTexts(QStringLiteral("データベース"), StateVerb(QStringLiteral("オンライン"))));
    ReadAgainAfterStateChange(c);
}

void TfrmDbList::actOfflineExecute()
{
    TfrmObject *c = Connection();
    const QString logon = c->dmSQLServer->DataBase();
    TRowRunReport report;
    {
        TServerStateCommand frame(c);
        report = RunOnSelectedRows(lstDataBase, [&](int item) {
            const QString name = lstDataBase->Item(item).Caption;
            // The logon database is kept on-line because the session returns to it, as in
            // FormClose. The return leaves the lambda alone, so the remaining rows still run, and
            // this row counts as done until it is taken out of the report below.
            if (name == logon) {
                ShowAppMessage(QStringLiteral("接続時に選択したDBはオフライン出来ません。"), MB_ICONINFORMATION);
                return;
            }
            c->ExecuteSQL(DbStateSQL(name, false));
        });
    }
    // The logon database was told of on its own, and nothing was sent for it.
    if (const qsizetype at = report.Done.indexOf(logon); at >= 0)
        report.Done.removeAt(at);
    if (!report.AllDone())
        ShowRowRunSummary(report, RowRunTexts(QStringLiteral("データベース"), StateVerb(QStringLiteral("オフライン"))));
    ReadAgainAfterStateChange(c);
}

// Common end of the on-line and off-line commands, called once their summary has been shown.
void TfrmDbList::ReadAgainAfterStateChange(TfrmObject *c)
{
    // After the outcome was told: a link that is gone (and that the next
    // statement does not log on again) has nothing to read, and its loss
    // was told with the row that met it.
    if (!c->dmSQLServer->Connection->Connected())
        return;
    Reload();
    // The read may be what met the loss: told there, once.
    if (c->dmSQLServer->Connection->Connected())
        ShowConnectionTree(c);
}

// Moves the shared session into the database and leaves it there. The result is a text with its
// unit, or empty when there is no row or no third column; errors go on to the caller. Closing the
// query also gives up the second result set of sp_spaceused, freeing the connection's query for
// the next statement.
QString TfrmDbList::FreeSpace(const QString &database)
{
    TfrmObject *c = Connection();
    // sp_spaceused's first result set holds the unallocated space third.
    TFDQuery *q = c->OpenSQL(DbSpaceSQL(database, c->DBVer));
    const QString free = !q->Eof() && q->FieldCount() > 2 ? q->Fields(2)->AsString().trimmed() : QString();
    q->Close();
    return free;
}

void TfrmDbList::actShrinkExecute()
{
    TfrmObject *c = Connection();
    const QStringList names = SelectedNames();
    if (names.isEmpty())
        return;
    // Each named database with its own free space; those counted as the
    // rest are not read.
    const QStringList named = names.mid(0, kNamedInMessage);
    // Filled in the order of names, since DbShrinkLines pairs the two by position. With 5
    // databases selected and 3 of them named, before gets 3 entries and the last two lines are
    // bare names.
    QStringList before;
    for (const QString &name : named)
        before << FreeSpace(name);
    if (ShowAppMessage(TargetQuestion(QStringLiteral("最適サイズに縮小しますか？"), DbShrinkLines(names, before)),
                       MB_YESNO | MB_ICONQUESTION)
        != IDYES)
        return;
    TRowRunReport report;
    {
        TServerStateCommand frame(c);
        report = RunOnSelectedRows(lstDataBase,
                                   [&](int item) { c->ExecuteSQL(DbShrinkSQL(lstDataBase->Item(item).Caption)); });
    }
    // After a failure no second measurement is made, because a comparison of before and after
    // would cover databases that were never shrunk.
    if (!report.AllDone()) {
        // The list shows what the server holds now, also after a refusal.
        Reload();
        ShowRowRunSummary(report, RowRunTexts(QStringLiteral("データベース"), ActVerb(QStringLiteral("縮小"))));
        return;
    }
    // Measured for the same names in the same order as before, so each pair in the message belongs
    // to one database.
    QStringList after;
    for (const QString &name : named)
        after << FreeSpace(name);
    ShowAppMessage(QStringLiteral("データベースを縮小しました。\r\n\r\n")
                       + NamedLines(DbShrinkLines(names, before, after)),
                   MB_ICONINFORMATION);
    Reload();
}

QStringList TfrmDbList::SelectedNames() const
{
    QStringList names;
    for (int item : lstDataBase->SelectedItems())
        names << lstDataBase->Item(item).Caption;
    return names;
}

void TfrmDbList::actDeleteExecute()
{
    TfrmObject *c = Connection();
    const bool azure = c->IsAzure;
    // Preset to delete the history, but false on Azure SQL Database, which has no msdb to hold
    // one. The check box changes this variable, and the drop loop reads it.
    bool history = !azure;
    TzkCheckList checks;
    if (!azure)
        checks << TzkCheckItem{QStringLiteral("バックアップ履歴を削除する"), &history};
    // MB_DEFBUTTON2 makes "No" the default button, so pressing Enter by habit drops nothing.
    if (ShowCheckMessage(TargetQuestion(QStringLiteral("データベースを削除しますか？"), SelectedNames()),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, checks)
        != IDYES)
        return;
    // The connection's own database among any of the selected rows refuses
    // the whole command before anything is dropped.
    for (int item : lstDataBase->SelectedItems()) {
        // Relies on the image DbListImage gave the row at the last read. Abort has to leave the
        // method here, as nothing further down tests for the own database again.
        const int image = lstDataBase->Item(item).ImageIndex;
        if (image == 116 || image == 137) {
            ShowAppMessage(QStringLiteral("ログインデータベースは削除できません。"), MB_ICONERROR);
            Abort();
        }
    }
    // DROP DATABASE refuses a transaction: none begins until the command ends.
    const TCommitFirst first(c->dmSQLServer->Connection);
    // Every refusal is passed over and tried again while a pass drops
    // something; the summary then names it with the server's text, also
    // for the last database left, so that what did go is never untold.
    TRowDeleteOptions options;
    options.IgnoreErrors = true;
    options.RowName = [](const TzkListItem &row) { return row.Caption; };
    TDbDeleteReport report;
    // The lambda fills Dropped and the history lists of the same report while the rows run. The
    // assignment sets the Rows member alone, so those lists survive it.
    report.Rows =
        DeleteSelectedRows(lstDataBase, c->dmSQLServer->Connection, options, [&](int, const TzkListItem &row) {
            c->ExecuteSQL(DbDropSQL(row.Caption, azure));
            // Noted directly after the DROP and before the history is touched, so a later failure
            // cannot hide that the database is gone.
            report.Dropped << row.Caption;
            // Only a database that is gone loses its history; a failure there
            // leaves the drop done and is named at the end.
            if (history) {
                // An error must not leave this lambda once the drop is done: the row would count
                // as refused and could be tried again, with a DROP for a database that no longer
                // exists. Name and text are added in pairs, since the summary receives them as two
                // parallel lists.
                try {
                    c->ExecuteSQL(DbBackupHistorySQL(row.Caption, c->DBVer));
                } catch (const Exception &e) {
                    report.HistoryFailed << row.Caption;
                    report.HistoryErrors << e.message();
                } catch (const std::exception &e) {
                    report.HistoryFailed << row.Caption;
                    report.HistoryErrors << QString::fromUtf8(e.what());
                }
            }
        });
    // A history that could not be deleted is enough for the warning icon, even when every database
    // was dropped.
    const bool failed = !report.Rows.Failed.isEmpty() || !report.HistoryFailed.isEmpty();
    ShowAppMessage(DbDeleteSummary(report), failed ? MB_ICONWARNING : MB_ICONINFORMATION);
    ShowConnectionTree(c);
}

// --- Copy on Azure ---------------------------------------------------------------------

void TfrmDbList::actCopyExecute()
{
    const QList<int> selected = lstDataBase->SelectedItems();
    // The first selected row is offered as the source. The dialog takes both names by reference,
    // so what comes back may differ from the selection and RunCopy checks it afresh.
    QString source = selected.isEmpty() ? QString() : lstDataBase->Item(selected.first()).Caption;
    QString target;
    if (!ShowCopyDatabaseDialog(QStringLiteral("データベースのコピー"),
                                QStringLiteral("データベースのコピーを行います。"), source, target))
        return;
    RunCopy(source, target);
}

void TfrmDbList::RunCopy(const QString &source, const QString &target)
{
    if (source.trimmed().isEmpty()) {
        ShowAppMessage(QStringLiteral("コピー元のデータベースを指定してください。"), MB_ICONWARNING);
        return;
    }
    if (target.trimmed().isEmpty()) {
        ShowAppMessage(QStringLiteral("コピー先のデータベースを指定してください。"), MB_ICONWARNING);
        return;
    }
    // A source as the list shows it is that database, blanks and brackets
    // and all; an edited one is typed text.
    bool listed = false;
    // The comparison is exact. A listed name with a trailing blank is sent unchanged; typed text
    // such as " Sales " that matches no row is trimmed to "Sales" and bracketed as typed text.
    for (int i = 0; i < lstDataBase->ItemCount() && !listed; ++i)
        listed = lstDataBase->Item(i).Caption == source;
    Connection()->ExecuteSQL(DbCopySQL(listed ? source : source.trimmed(), target.trimmed(), listed));
    // Azure copies in the background after accepting the statement, so the new row may appear in a
    // state other than ONLINE, with no user count yet. The message reports the request as carried
    // out, not the copy as finished.
    Reload();
    ShowAppMessage(QStringLiteral("データベースのコピーを実行しました。"), MB_ICONINFORMATION);
}

// --- Script output -------------------------------------------------------------------

void TfrmDbList::actScriptExecute()
{
    QString path, nameTable;
    if (!TfrmScriptOption::ShowWindow(Connection(), path, nameTable))
        return;
    RunScript(path);
}

void TfrmDbList::RunScript(const QString &path)
{
    TfrmObject *c = Connection();
    // A copy, so that one set of options holds for the whole run.
    const TScriptOption options = ScriptOption;
    TSQLWaitCursor wait;
    TToolScriptFiles files(path, options.OneScript, options.SameName);
    TRowRunReport report;
    report.Total = lstDataBase->SelCount();
    // Gives the subfolder of a database's script: one named after its kind if folders are asked
    // for, otherwise none. Reserving and writing both use it, so that the two arrive at the same
    // file.
    const auto foldersOf = [&options](const TzkListItem &row) {
        // No kind word for the own database of an Azure connection.
        const QString kind = row.ImageIndex == 137 ? QString() : ObjTypeToName(row.ImageIndex);
        return options.Dir && !kind.isEmpty() ? QStringList{kind} : QStringList{};
    };
    // All names are reserved before the first file is opened, so that clashes between them are
    // known in advance and do not depend on how far the writing gets.
    for (int item : lstDataBase->SelectedItems())
        files.Reserve(foldersOf(lstDataBase->Item(item)), lstDataBase->Item(item).Caption);
    // A false result means the walk over the rows was stopped early, which the report keeps as
    // Escaped.
    report.Escaped = !ForEachSelectedRow(lstDataBase, [&](int item) {
        const TzkListItem &row = lstDataBase->Item(item);
        const QString name = row.Caption;
        const QStringList folders = foldersOf(row);
        files.WriteRow(report, name, [&](QString &error) {
            TScriptSink &sink = files.Open(files.FileOf(folders, name));
            // Passes the script on to the file and notices whether anything was written. A script
            // that reports success but is empty is turned into a failure with its own text.
            TCountingScriptSink counted(sink);
            bool written = c->OutputScript(1, name, row.SubItem(0), name, counted, QString(), QString(), options.Drop,
                                           QString(), &error);
            if (written && counted.Empty()) {
                written = false;
                error = EmptyScriptText();
            }
            if (written && options.Grant) {
                try {
                    TScriptSink *target = &sink;
                    // Mode 0, or one script for everything, puts the grants behind the database's
                    // own script. Mode 1 writes a file per database in a GRANT folder, and any
                    // other mode collects them in a _GRANT file beside the scripts. The counting
                    // sink is bypassed, so a database without grants is no failure.
                    if (options.GrantMode != 0 && !options.OneScript)
                        target = options.GrantMode == 1 ? &files.Open(files.FileOf({QStringLiteral("GRANT")}, name))
                                                        : &files.Open(files.FileOf(folders, QStringLiteral("_GRANT")));
                    c->OutputGrant(name, name, QStringLiteral("%"), *target, true);
                } catch (const EDBError &e) {
                    // A database error in the grants fails the whole row, although its main script
                    // was already produced.
                    written = false;
                    error = QString::fromUtf8(e.what());
                }
            }
            // The database's files take its script only when all of it was made.
            return written;
        });
    });
    // Finish is given the report before the completion message reads it, so this order has to
    // stay.
    files.Finish(report);
    ShowScriptCompletion(report, {files.ClashSection(), files.LostSection()});
}
