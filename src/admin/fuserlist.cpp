/*
 * Lists the security principals of a SQL Server connection on five tabs (logins, users, schemas,
 * database roles, server roles) and opens, creates, scripts or drops the selected ones. Reload
 * drives the list: it picks the columns by tab, runs the text from UserListSQL for one database or
 * for each in turn, and passes the fields through UserListCell into list rows. The row layout is
 * shared state: the first field becomes the caption, the second SubItem(0), and so on, and the
 * open, script and delete commands read their database, owner and login type back from those
 * positions. The image index of a row also serves as its object type when scripting. FillDatabases
 * and ShowTabs must run before Reload, because it reads the database box and the active tab.
 */
#include "admin/fuserlist.h"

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
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/security/flogin.h"
#include "editors/security/frole.h"
#include "editors/security/fuser.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QVBoxLayout>

// --- Statements -------------------------------------------------------------------

namespace {

// The queries as the server versions read them; one line each.
QString usersAzureMaster(const QString &d)
{
    // The inner join to sys.sql_logins supplies the login name and leaves out users whose sid
    // matches no login there. UserListSQL picks this form on Azure for master alone.
    return UseText(d) + QStringLiteral("select u.name, db_name(), l.name, u.default_schema_name, ")
           + UtcToJstExpr(QStringLiteral("u.create_date"))
           + QStringLiteral(
               " from sys.database_principals u inner join sys.sql_logins l on u.sid = l.sid where u.type in ('U', 'S', 'G', 'C', 'K') ");
}

QString usersAzure(const QString &d)
{
    // The null stands in for the login name so that the field count stays equal to the master
    // form. Reload gives that column a width of 0 instead of dropping it, so the default schema
    // and the date keep their positions.
    return UseText(d) + QStringLiteral("select u.name, db_name(), cast(null as varchar), u.default_schema_name, ")
           + UtcToJstExpr(QStringLiteral("u.create_date"))
           + QStringLiteral(" from sys.database_principals as u where u.type in ('U', 'S', 'G', 'C', 'K') ");
}

QString users9(const QString &d)
{
    // The creation date is read as it stands here, while the Azure forms pass theirs through
    // UtcToJstExpr.
    return UseText(d)
           + QStringLiteral(
               "select u.name, db_name(), suser_sname(u.sid), u.default_schema_name, create_date       FROM sys.database_principals AS u WHERE u.type in ('U', 'S', 'G', 'C', 'K') ");
}

QString users8(const QString &d)
{
    // This form has four fields, with no default schema, and Reload leaves that column out below
    // version 9 to match. Roles and application roles are filtered out, except that a row with sid
    // 0x00 passes that part of the test; aliased users and those without database access are
    // dropped in either case.
    return UseText(d)
           + QStringLiteral(
               "SELECT u.name, db_name(), suser_sname(u.sid), createdate FROM sysusers AS u  WHERE (((u.issqlrole != 1 and u.isapprole != 1 ) or (u.sid=0x00)) and u.isaliased != 1 and u.hasdbaccess != 0)                      ");
}

QString loginsAzure()
{
    // The logintype digit is an index into the list of type names in UserListCell, so 'G' gives
    // '0' and shows the first name, and 'K' gives '4' and shows the last. Changing the digits here
    // means changing that list and the other login queries too. There is no USE in front, unlike
    // in the other two login queries.
    return QStringLiteral(
               "select o.name,                                        case                                                      when o.type = 'G' then '0'                        when o.type = 'U' then '1'                        when o.type = 'S' then '2'                        when o.type = 'C' then '3'                        when o.type = 'K' then '4'                    end as logintype,                                     o.default_database_name, o.is_disabled, ")
           + UtcToJstExpr(QStringLiteral("o.create_date"))
           + QStringLiteral(
               " from sys.sql_logins o                                 where o.type in ('U', 'G', 'S', 'C', 'K')   AND o.principal_id not between 101 and 255            AND o.name <> N'##MS_AgentSigningCertificate##'     ");
}

QString logins8()
{
    // syslogins has no type letter, so the digit is built from two flags: name 1 and group 1 gives
    // '0', name 1 and group 0 gives '1', and 0 with 0 gives '2'. Any other pair gives null, which
    // UserListCell refuses. denylogin takes the place that is_disabled has in the newer queries,
    // and both read 0 as allowed.
    return UseText(QStringLiteral("master"))
           + QStringLiteral(
               "select o.loginname,                                            case                                                               when o.isntname = '1' and o.isntgroup = '1' then '0'     when o.isntname = '1' and o.isntgroup = '0' then '1'     when o.isntname = '0' and o.isntgroup = '0' then '2' end as logintype,                                              o.dbname, o.denylogin, o.createdate from syslogins o           where not o.name in (N'##MS_SQLResourceSigningCertificate##', N'##MS_SQLReplicationSigningCertificate##',                      N'##MS_SQLAuthenticatorCertificate##', N'##MS_AgentSigningCertificate##')            order by o.loginname                                           ");
}

QString logins9()
{
    return UseText(QStringLiteral("master"))
           + QStringLiteral(
               "select o.name,                                        case                                                      when o.type = 'G' then '0'                        when o.type = 'U' then '1'                        when o.type = 'S' then '2'                        when o.type = 'C' then '3'                        when o.type = 'K' then '4'                    end as logintype,                                     o.default_database_name, o.is_disabled, o.create_date from sys.server_principals o                          where o.type in ('U', 'G', 'S', 'C', 'K')   AND o.principal_id not between 101 and 255            AND o.name <> N'##MS_AgentSigningCertificate##'     ");
}

QString schemasAzure(const QString &d)
{
    // The owner comes third in the select, so it ends up in SubItem(1), where the open and script
    // commands look for it.
    return UseText(d) + QStringLiteral("SELECT sc.name, db_name(), ow.name, ")
           + UtcToJstExpr(QStringLiteral("ow.create_date"))
           + QStringLiteral(
               " from sys.schemas sc inner join sys.database_principals ow on sc.principal_id = ow.principal_id ");
}

QString schemas(const QString &d)
{
    return UseText(d)
           + QStringLiteral(
               "SELECT sc.name, db_name(), ow.name, ow.create_date from sys.schemas sc     inner join sys.database_principals ow on sc.principal_id = ow.principal_id ");
}

QString srolesAzure()
{
    // Gives a single null row with the one field the server role tab expects. ShowTabs hides that
    // tab on Azure.
    return QStringLiteral("select cast(null as varchar)");
}

QString sroles9()
{
    return QStringLiteral(
        "select name as Rolename                        from sys.server_principals where type = N'R' order by Rolename                              ");
}

QString sroles8()
{
    // The procedure returns two columns, so its result goes through a temporary table from which
    // just the role name is selected. NOCOUNT keeps the row count of the insert from coming ahead
    // of the select's result. The table is dropped at the end so that the next reload on the same
    // session can create it again.
    return QStringLiteral(
        "set nocount on create table #SrvRoletemp (ServerRole sysname NOT NULL, Description sysname NOT NULL) insert into #SrvRoletemp (ServerRole, Description) exec sp_helpsrvrole                               select ServerRole as Rolename from #SrvRoletemp order by Rolename                                    drop table #SrvRoletemp set nocount off                                                              ");
}

QString drolesAzure(const QString &d)
{
    // Roletype is '0' for a fixed role and '1' for any other. UserListCell turns it into the
    // display text, and UpdateActions compares that text to decide whether the role may be
    // deleted.
    return UseText(d)
           + QStringLiteral(
               "select a.name as Rolename, db_name(), b.name, case                                             when a.is_fixed_role = 1                      then '0'                                    else '1'                                 end as Roletype, ")
           + UtcToJstExpr(QStringLiteral("a.create_date"))
           + QStringLiteral(
               " from sys.database_principals a                inner join sys.database_principals b          on a.OWning_Principal_id = b.Principal_id     where a.type = N'R'                         order by Rolename                             ");
}

QString droles9(const QString &d)
{
    return UseText(d)
           + QStringLiteral(
               "select a.name as Rolename, db_name(), b.name, case                                             when a.is_fixed_role = 1                      then '0'                                    else '1'                                 end as Roletype, a.create_date                from sys.database_principals a                inner join sys.database_principals b          on a.OWning_Principal_id = b.Principal_id     where a.type = N'R'                         order by Rolename                             ");
}

QString droles8(const QString &d)
{
    // sysusers has no is_fixed_role column, so the fixed roles are recognised by name. The result
    // is the same '0' or '1' in the same position as in the newer queries.
    return UseText(d)
           + QStringLiteral(
               "select a.name as Rolename, db_name(), b.name,                                                                                case                                                                                                                  when a.name in (N'db_owner', N'db_accessadmin', N'db_datareader', N'db_datawriter', N'db_ddladmin',                   N'db_securityadmin', N'db_backupoperator', N'db_denydatareader', N'db_denydatawriter')      then '0'                                else '1'                            end as Roletype, b.createdate             from sysusers a                           inner join sysusers b on a.altuid = b.uid where a.issqlrole = 1 order by Rolename   ");
}

const QString kTitle = QStringLiteral("ユーザー情報");
// Sits at index 0 of the database box. Reload recognises the choice by that index, not by this
// text.
const QString kAll = QStringLiteral("(すべて)");

} // namespace

// Chooses the query by tab, then by Azure, then by version; the Azure test comes first, so DBVer
// has no say there. The login and server role tabs ignore d. The schema query has no form for
// versions below 9, where ShowTabs hides the tab. All forms for one tab must keep the field order
// that Reload, UserListCell and the row commands rely on.
QString UserListSQL(TPrincipalTab tab, const QString &d, int DBVer, bool azure)
{
    switch (tab) {
    case ptUser:
        if (azure)
            return d.toLower() == QLatin1String("master") ? usersAzureMaster(d) : usersAzure(d);
        return DBVer >= 9 ? users9(d) : users8(d);
    case ptLogin:
        if (azure)
            return loginsAzure();
        return DBVer >= 9 ? logins9() : logins8();
    case ptSchema: return azure ? schemasAzure(d) : schemas(d);
    case ptSRole:
        if (azure)
            return srolesAzure();
        return DBVer >= 9 ? sroles9() : sroles8();
    case ptDBRole:
        if (azure)
            return drolesAzure(d);
        return DBVer >= 9 ? droles9(d) : droles8(d);
    }
    return QString();
}

// Turns the raw text of one query field into what the list shows; column counts from 0, with 0
// being the name. Fields without a special case pass through unchanged. A false result means the
// text is not a known login type, and Reload then adds no cell for it.
bool UserListCell(TPrincipalTab tab, int column, const QString &text, QString &cell)
{
    cell = text;
    if (tab == ptDBRole && column == 3) {
        cell = text == QLatin1String("0") ? QStringLiteral("固定") : QStringLiteral("ユーザー定義");
    } else if (tab == ptLogin && column == 1) {
        // The order must follow the logintype digits of the login queries: text "2" picks the
        // third entry. UserDropSQL compares against that same third text, so rewording it here
        // alone would send SQL Server logins of old servers to the wrong procedure.
        static const QStringList types = {QStringLiteral("Windows グループ"), QStringLiteral("Windows ログイン"),
                                          QStringLiteral("SQLServer ログイン"),
                                          QStringLiteral("証明書にマップされるログイン"),
                                          QStringLiteral("非対称キーにマップされるログイン")};
        bool ok = false;
        const int type = text.toInt(&ok);
        // The length test refuses forms that toInt accepts but the queries never produce, such as
        // "01" or " 1". Null arrives as text that does not convert and is refused by the first
        // test.
        if (!ok || type < 0 || type >= types.size() || text.size() != 1)
            return false;
        cell = types[type];
    } else if (tab == ptLogin && column == 3) {
        const QString upper = text.toUpper();
        // The field is a "disabled" or "denied" flag, so 0 or false reads as allowed and
        // everything else as denied. Both spellings are taken because a bit field may come back as
        // a number or as a word.
        cell = upper == QLatin1String("0") || upper == QLatin1String("FALSE") ? QStringLiteral("許可")
                                                                              : QStringLiteral("拒否");
    }
    return true;
}

// Builds the statement that drops one principal, or returns an empty string where there is none to
// run: for a server role, and for a schema below version 9. actDeleteExecute skips a row on an
// empty result. loginType is the displayed text from the list, not the digit of the query, and
// matters just for logins below version 9.
QString UserDropSQL(TPrincipalTab tab, const QString &database, const QString &name, const QString &loginType,
                    int DBVer)
{
    const QString n = BracketCatalogName(name);
    const bool v9 = DBVer >= 9;
    switch (tab) {
    case ptUser:
        return UseText(database) + (v9 ? QStringLiteral(" DROP USER ") : QStringLiteral(" EXEC sp_revokedbaccess "))
               + n;
    case ptDBRole:
        return UseText(database) + (v9 ? QStringLiteral(" DROP ROLE ") : QStringLiteral(" EXEC sp_droprole ")) + n;
    case ptLogin:
        if (v9)
            return QStringLiteral("DROP LOGIN ") + n;
        // Old servers have separate procedures: sp_droplogin for logins of SQL Server itself and
        // sp_revokelogin for Windows users and groups.
        return (loginType == QStringLiteral("SQLServer ログイン") ? QStringLiteral("EXEC sp_droplogin ")
                                                                  : QStringLiteral("EXEC sp_revokelogin "))
               + n;
    case ptSchema: return v9 ? UseText(database) + QStringLiteral(" DROP SCHEMA ") + n : QString();
    case ptSRole: break;
    }
    return QString();
}

// --- The window ----------------------------------------------------------------------

TfrmUserList *TfrmUserList::ShowWindow(TfrmObject *AOwner, const QString &database)
{
    return ShowToolListWindow<TfrmUserList>(AOwner, kTitle, [&database](TfrmUserList *w) {
        // Without a database the window takes the path of a connection change, which selects the
        // connection's own database. With one, it runs the same three steps itself so that the
        // given database is selected instead.
        if (database.trimmed().isEmpty()) {
            w->cmbConnectionChange();
        } else {
            w->FillDatabases(database.trimmed());
            w->ShowTabs();
            w->Reload();
        }
    });
}

TfrmUserList::TfrmUserList(TfrmObject *AOwner)
    : TfrmToolList(AOwner, QStringLiteral("USERLIST"))
{
    setObjectName(QStringLiteral("frmUserList"));
    setWindowTitle(kTitle);
    resize(842, 420);
    QVBoxLayout *root = BuildFrame(QStringLiteral("ユーザー情報(&O)"));
    actNew->setToolTip(QStringLiteral("新しいユーザー・プロファイル・ロールを作成します。"));
    actOpen->setToolTip(QStringLiteral("選択中のユーザー・プロファイル・ロールを開きます。"));
    actScript->setToolTip(QStringLiteral("選択したオブジェクトのスクリプトを出力します。"));
    actDelete->setToolTip(QStringLiteral("選択中のオブジェクトを削除します。"));

    // Gives each of the four commands its member function to run, and UpdateActions as their
    // common update step.
    const auto handler = [this](QAction *a, void (TfrmUserList::*run)()) {
        BindCommand(
            a, [this, run] { (this->*run)(); }, [this] { UpdateActions(); });
    };
    handler(actNew, &TfrmUserList::actNewExecute);
    handler(actOpen, &TfrmUserList::actOpenExecute);
    handler(actScript, &TfrmUserList::actScriptExecute);
    handler(actDelete, &TfrmUserList::actDeleteExecute);

    mnuTool->addAction(actNew);
    mnuTool->addAction(actOpen);
    mnuTool->addAction(actScript);
    QMenu *output = mnuTool->addMenu(actOutput->icon(), actOutput->text());
    output->addAction(actOutputToExcelFile);
    output->addAction(actOutputToClipboard);
    mnuTool->addAction(actDelete);

    cmbDatabase = new QComboBox(this);
    cmbDatabase->setObjectName(QStringLiteral("cmbDatabase"));
    cmbDatabase->setMinimumWidth(180);
    cmbDatabase->setMaxVisibleItems(20);
    // Its own row under the tool bar: the bar may fold what does not fit.
    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(6, 2, 6, 2);
    lblDatabase = new QLabel(QStringLiteral("データベース"), header);
    lblDatabase->setObjectName(QStringLiteral("lblDatabase"));
    lblDatabase->setBuddy(cmbDatabase);
    cmbDatabase->setParent(header);
    headerRow->addWidget(lblDatabase);
    headerRow->addWidget(cmbDatabase);
    headerRow->addStretch(1);
    root->addWidget(header);

    tabPrincipal = new QTabBar(this);
    tabPrincipal->setObjectName(QStringLiteral("tabPrincipal"));
    // The order of the entries must match the values of TPrincipalTab, because ActiveTab and
    // SetActiveTab convert between tab index and enum by a plain cast. The second member is the
    // image number; it is kept as tab data, from which UpdateActions takes the picture for the New
    // action.
    const struct
    {
        const char *caption;
        int image;
    } tabs[] = {
        {"ログイン", 119}, {"ユーザー", 3}, {"スキーマ", 125}, {"データベースロール", 68}, {"サーバーロール", 68}};
    for (const auto &t : tabs) {
        const int i = tabPrincipal->addTab(QString::fromUtf8(t.caption));
        tabPrincipal->setTabData(i, t.image);
        if (zkMainForm && zkMainForm->imgMain())
            tabPrincipal->setTabIcon(i, zkMainForm->imgMain()->Icon(t.image));
    }
    tabPrincipal->setExpanding(false);
    root->addWidget(tabPrincipal);
    lstObject = CreateList(this, "lstObject");
    root->addWidget(lstObject, 1);
    qryObject = new TFDQuery(this);
    qryObject->setObjectName(QStringLiteral("qryObject"));

    InitForm();
    CreateTaskButton();
    SetIcon(3);
    FillConnections();
    // The signals are connected last, after the tabs are added and the connections filled, since
    // adding the first tab already changes the current index and would start a reload on a
    // half-built window. activated fires on a choice by the user, so setting the connection box
    // from code does not come through here.
    connect(cmbConnection, &QComboBox::activated, this, [this] { RunSafely([this] { cmbConnectionChange(); }); });
    connect(cmbDatabase, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            RunSafely([this] { Reload(); });
    });
    connect(tabPrincipal, &QTabBar::currentChanged, this, [this] {
        if (!m_filling)
            RunSafely([this] { Reload(); });
    });
}

QString TfrmUserList::ExcelListName() const
{
    switch (ActiveTab()) {
    case ptLogin: return QStringLiteral("LOGIN_LIST");
    case ptUser: return QStringLiteral("USER_LIST");
    case ptSchema: return QStringLiteral("SCHEMA_LIST");
    case ptDBRole: return QStringLiteral("DATABASE_ROLE_LIST");
    case ptSRole: return QStringLiteral("SERVER_ROLE_LIST");
    }
    return QString();
}

TPrincipalTab TfrmUserList::ActiveTab() const
{
    // currentIndex is -1 when no tab is current; the bounds turn that into 0, the first tab, so
    // callers get a valid enum value in any case.
    return TPrincipalTab(qBound(0, tabPrincipal->currentIndex(), int(ptSRole)));
}

void TfrmUserList::SetActiveTab(TPrincipalTab tab)
{
    tabPrincipal->setCurrentIndex(int(tab));
}

// False when there is no connection, so callers need no check of their own. The database name is
// trimmed and compared in lower case, as "Master" and "master" must give the same answer.
bool TfrmUserList::AzureOutsideMaster() const
{
    const TfrmObject *c = Connection();
    return c && c->IsAzure && c->g_DataBase.trimmed().toLower() != QLatin1String("master");
}

void TfrmUserList::UpdateActions()
{
    const TPrincipalTab tab = ActiveTab();
    const bool any = lstObject->SelCount() > 0;
    // On Azure outside master the user tab can be viewed, but New, Open and Script are turned off.
    const bool userTabLocked = tab == ptUser && AzureOutsideMaster();
    actNew->setEnabled(tab != ptSRole && !userTabLocked);
    SetActionImage(actNew, tabPrincipal->tabData(int(tab)).toInt());
    actOpen->setEnabled(any && !userTabLocked);
    actScript->setEnabled(any && !userTabLocked);
    bool deletable = any && tab != ptSRole;
    if (deletable && tab == ptDBRole) {
        const QList<int> selected = lstObject->SelectedItems();
        // deletable already implies a selection, so first() has a row to return. SubItem(2) is
        // field 3 of the role query, the text that UserListCell made from the '0' or '1'; the
        // literal must stay equal to the one there.
        deletable = lstObject->Item(selected.first()).SubItem(2) != QStringLiteral("固定");
    }
    actDelete->setEnabled(deletable);
}

// Refills the database box and selects the given name. It needs a connection. m_filling is set
// meanwhile because clearing, adding and selecting each change the current index, and each change
// would otherwise start a reload.
void TfrmUserList::FillDatabases(const QString &select)
{
    QStringList databases;
    Connection()->GetDatabase(databases);
    m_filling = true;
    cmbDatabase->clear();
    cmbDatabase->addItem(kAll);
    cmbDatabase->addItems(databases);
    const int index = int(databases.indexOf(select));
    // The "all" entry at index 0 shifts the databases by one: a name at position 1 of the list is
    // entry 2 of the box. A name that is not found leaves nothing selected, rather than falling
    // back to all databases. The search is case-sensitive.
    cmbDatabase->setCurrentIndex(index >= 0 ? index + 1 : -1);
    m_filling = false;
}

// Shows the tabs that the connected server supports and moves off a tab that is now hidden.
// m_filling stays set throughout, since hiding or switching tabs can emit currentChanged; the
// callers run Reload themselves afterwards.
void TfrmUserList::ShowTabs()
{
    const TfrmObject *c = Connection();
    m_filling = true;
    tabPrincipal->setTabVisible(ptSchema, c->DBVer >= 9);
    tabPrincipal->setTabVisible(ptSRole, !c->IsAzure);
    tabPrincipal->setTabVisible(ptLogin, !AzureOutsideMaster());
    cmbDatabase->setEnabled(!c->IsAzure);
    const TPrincipalTab tab = ActiveTab();
    // On Azure the fallback is the user tab, because the login tab may itself be hidden there. On
    // other servers the login tab stays visible, so it can take over from a hidden schema tab.
    if (c->IsAzure && (tab == ptSRole || (tab == ptLogin && !tabPrincipal->isTabVisible(ptLogin))))
        SetActiveTab(ptUser);
    else if (!tabPrincipal->isTabVisible(int(tab)))
        SetActiveTab(ptLogin);
    m_filling = false;
}

void TfrmUserList::cmbConnectionChange()
{
    if (!SwitchToChosenConnection())
        return;
    // The box and the tabs are brought in line with the new connection before Reload reads both.
    // If the switch does not take place, the list stays as it was.
    FillDatabases(Connection()->g_DataBase.trimmed());
    ShowTabs();
    Reload();
}

void TfrmUserList::SetListSQL(const QString &database)
{
    const TfrmObject *c = Connection();
    qryObject->SetSQL(UserListSQL(ActiveTab(), database, c->DBVer, c->IsAzure));
}

// Picks a distinct image for the login, user or schema that the connection itself uses; for users
// and schemas the database must match too, as the same name may exist in several. RunScript passes
// this number on as the object type, so a new value here needs a matching branch in
// OutputResource.
int TfrmUserList::ItemImage(const QString &name, const QString &database) const
{
    const TfrmObject *c = Connection();
    const bool current = database == c->g_DataBase;
    switch (ActiveTab()) {
    case ptLogin: return name == c->g_UserID ? 119 : 120;
    case ptUser: return name == c->g_User && current ? 3 : 2;
    case ptSchema: return name == c->g_Schema && current ? 125 : 126;
    case ptDBRole:
    case ptSRole: break;
    }
    return 68;
}

void TfrmUserList::Reload()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    TSQLWaitCursor wait;
    // The caption a second opening looks for.
    setWindowTitle(ToolCaption(kTitle, c));
    SetTaskCaption(kTitle, c->GetConnectInfo(QString(), QString(), false));

    const TPrincipalTab tab = ActiveTab();
    lstObject->ClearItems();
    QList<TzkColumnDef> columns;
    const Qt::Alignment right = Qt::AlignRight;
    switch (tab) {
    case ptUser:
        columns.append({QStringLiteral("ユーザー名"), 160});
        columns.append({QStringLiteral("データベース"), 110});
        // Hidden by width 0 and not left out, because the query still delivers the field and the
        // cells after it would otherwise slide under the wrong headings.
        columns.append({QStringLiteral("ログイン名"), AzureOutsideMaster() ? 0 : 160});
        if (c->DBVer >= 9 || c->IsAzure)
            columns.append({QStringLiteral("既定スキーマ"), 160});
        columns.append({QStringLiteral("作成日時"), 160, right});
        break;
    case ptLogin:
        columns.append({QStringLiteral("ログイン名"), 160});
        columns.append({QStringLiteral("ログイン種別"), 140});
        columns.append({QStringLiteral("既定データベース"), 140});
        columns.append({QStringLiteral("ログイン許可"), 120});
        columns.append({QStringLiteral("作成日時"), 160, right});
        break;
    case ptSchema:
        columns.append({QStringLiteral("スキーマ名"), 160});
        columns.append({QStringLiteral("データベース"), 110});
        columns.append({QStringLiteral("所有者"), 160});
        columns.append({QStringLiteral("作成日時"), 160, right});
        break;
    case ptSRole: columns.append({QStringLiteral("ロール名"), 160}); break;
    case ptDBRole:
        columns.append({QStringLiteral("ロール名"), 160});
        columns.append({QStringLiteral("データベース"), 110});
        columns.append({QStringLiteral("所有者"), 160});
        columns.append({QStringLiteral("ロール種別"), 100});
        columns.append({QStringLiteral("作成日時"), 160, right});
        break;
    }
    lstObject->SetColumns(columns);
    const bool perDatabase = tab == ptUser || tab == ptSchema || tab == ptDBRole;
    cmbDatabase->setVisible(perDatabase);
    lblDatabase->setVisible(perDatabase);

    QStringList passes;
    // Index 0 stands for all databases, so the passes are entries 1 and up. The perDatabase test
    // matters as well: without it, logins and server roles would be listed once for each database.
    // For those two tabs the single pass carries whatever text the box holds, and UserListSQL
    // ignores it.
    if (perDatabase && cmbDatabase->currentIndex() == 0) {
        for (int i = 1; i < cmbDatabase->count(); ++i)
            passes << cmbDatabase->itemText(i);
    } else {
        passes << cmbDatabase->currentText();
    }

    const TToolListLoad load(lstObject, qryObject, false);
    TEscapePoll escape;
    TFDConnection *connection = c->dmSQLServer->Connection;
    qryObject->SetConnection(connection);
    // Escape is noticed inside the lambda, where a break leaves just the row loop, so this flag
    // carries the stop out to the loop over the databases. Rows added up to then stay in the list.
    bool escaped = false;
    for (int pass = 0; pass < passes.size() && !escaped; ++pass) {
        if (escape.Pressed())
            break;
        if (zkMainForm)
            zkMainForm->SetLoopMessage(pass + 1, int(passes.size()));
        const bool read = RunListRead(connection, [&] {
            SetListSQL(passes[pass]);
            qryObject->Open();
            // "(すべて)" reads thousands of rows: the fields are looked up once
            // per database.
            QList<TField *> fields;
            for (int col = 0; col < qryObject->FieldCount(); ++col)
                fields << qryObject->Fields(col);
            for (; !qryObject->Eof(); qryObject->Next()) {
                if (escape.Pressed()) {
                    escaped = true;
                    break;
                }
                const QString name = fields.at(0)->AsString();
                QStringList sub;
                sub.reserve(fields.size() - 1);
                QString cell;
                for (int col = 1; col < fields.size(); ++col) {
                    // UserListCell assigns cell anew on each call, so moving it out here and using
                    // it again for the next column is fine.
                    if (UserListCell(tab, col, fields.at(col)->AsString(), cell))
                        sub << std::move(cell);
                }
                // Read before sub is moved into the item. value(0) gives an empty string when the
                // query has a single field, as for server roles. On the login tab it is the login
                // type, which ItemImage does not use for logins.
                const int image = ItemImage(name, sub.value(0));
                lstObject->AddItem(TzkListItem{name, image, std::move(sub), QVariant()});
            }
        });
        // Closed after each pass, whether the read succeeded or not, so that the next pass can set
        // its own SQL. A failed read with the connection still up does not end the loop, and the
        // next database is tried.
        qryObject->Close();
        // A link that is gone fails every pass after it: its loss was told.
        if (!read && !connection->Connected())
            break;
    }
}

// --- Open and new --------------------------------------------------------------------

void TfrmUserList::actNewExecute()
{
    TfrmObject *c = Connection();
    TOpenArgs args;
    args.OpenMode = omDefine;
    QString windowClass;
    switch (ActiveTab()) {
    case ptUser:
        windowClass = QStringLiteral("TfrmUser");
        // A new user, role or schema starts from the connection's own database, not from the one
        // chosen in the database box.
        args.DataBase = c->g_DataBase;
        break;
    case ptDBRole:
        windowClass = QStringLiteral("TfrmRole");
        args.DataBase = c->g_DataBase;
        // For a database role Schema carries the owner; actOpenExecute fills it the same way from
        // the owner column.
        args.Schema = c->g_User;
        break;
    case ptLogin: windowClass = QStringLiteral("TfrmLogin"); break;
    case ptSchema:
        windowClass = QStringLiteral("TfrmSchema");
        args.DataBase = c->g_DataBase;
        break;
    case ptSRole: return;
    }
    CreateRegisteredWindow(windowClass, c, args);
}

// Opens one window for each selected row, with arguments taken from the row and not from the
// connection. SubItem(0) is the database and SubItem(1) the owner on the tabs that have them. Both
// kinds of role share one window class; a server role leaves the database and owner unset.
void TfrmUserList::actOpenExecute()
{
    TfrmObject *c = Connection();
    const TPrincipalTab tab = ActiveTab();
    ForEachSelectedRow(
        lstObject,
        [&](int item) {
            const TzkListItem &row = lstObject->Item(item);
            TOpenArgs args;
            args.OpenMode = zkOption.OpenMode;
            args.ObjectName = row.Caption;
            QString windowClass;
            switch (tab) {
            case ptUser:
                windowClass = QStringLiteral("TfrmUser");
                args.DataBase = row.SubItem(0);
                break;
            case ptSRole: windowClass = QStringLiteral("TfrmRole"); break;
            case ptDBRole:
                windowClass = QStringLiteral("TfrmRole");
                args.DataBase = row.SubItem(0);
                args.Schema = row.SubItem(1);
                break;
            case ptLogin: windowClass = QStringLiteral("TfrmLogin"); break;
            case ptSchema:
                windowClass = QStringLiteral("TfrmSchema");
                args.DataBase = row.SubItem(0);
                args.Schema = row.SubItem(1);
                break;
            }
            CreateRegisteredWindow(windowClass, c, args);
        },
        false);
}

// --- Script output -------------------------------------------------------------------

bool TfrmUserList::OutputResource(int ObjectType, const QString &Database, const QString &Schema,
                                  const QString &ObjectName, TScriptSink &Stream, QString *Error)
{
    TScriptRequest request;
    request.ObjectType = ObjectType;
    request.Database = Database;
    request.Schema = Schema;
    request.ObjectName = ObjectName;
    try {
        if (ObjectType == 2 || ObjectType == 3) {
            request.Schema.clear();
            GetUserScriptResource(Connection(), request, ScriptOption, Stream);
        } else if (ObjectType == 68 && ActiveTab() == ptDBRole) {
            GetRoleScriptResource(Connection(), request, ScriptOption, Stream);
        } else if (ObjectType == 119 || ObjectType == 120) {
            request.Database.clear();
            request.Schema.clear();
            GetLoginScriptResource(Connection(), request, ScriptOption, Stream);
        }
    } catch (const std::exception &e) {
        if (Error)
            *Error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void TfrmUserList::actScriptExecute()
{
    QString path, nameTable;
    if (!TfrmScriptOption::ShowWindow(Connection(), path, nameTable))
        return;
    RunScript(path);
}

void TfrmUserList::RunScript(const QString &path)
{
    TfrmObject *c = Connection();
    // A copy, so the file and folder choices stay the same for the whole run. OutputResource reads
    // ScriptOption directly.
    const TScriptOption options = ScriptOption;
    const TPrincipalTab tab = ActiveTab();
    const bool serverWide = tab == ptLogin || tab == ptSRole;
    TSQLWaitCursor wait;
    TToolScriptFiles files(path, options.OneScript, options.SameName);
    TRowRunReport report;
    report.Total = lstObject->SelCount();
    // Gives the folder path for a row: with the Dir option, a user in database Sales goes under
    // Sales and then the name of its object type, while a login goes under its type name alone.
    // Without Dir the list is empty.
    const auto foldersOf = [&](const TzkListItem &row) {
        const QString d = serverWide ? QString() : row.SubItem(0);
        const QString kind = ObjTypeToName(row.ImageIndex);
        if (!options.Dir)
            return QStringList{};
        return serverWide ? QStringList{kind} : QStringList{d, kind};
    };
    // The target of each selected row is reserved before the first one is written. Both loops take
    // the folders from foldersOf, so the reserved and the written location agree.
    for (int item : lstObject->SelectedItems())
        files.Reserve(foldersOf(lstObject->Item(item)), lstObject->Item(item).Caption);
    report.Escaped = !ForEachSelectedRow(lstObject, [&](int item) {
        const TzkListItem &row = lstObject->Item(item);
        const QString d = serverWide ? QString() : row.SubItem(0);
        // The owner, for the two tabs that have one in SubItem(1). On the user tab that cell is
        // the login name and must not be passed on as a schema.
        const QString s = tab == ptSchema || tab == ptDBRole ? row.SubItem(1) : QString();
        const QStringList folders = foldersOf(row);
        const QString where = d.isEmpty() ? row.Caption : d + QLatin1Char('.') + row.Caption;
        files.WriteRow(report, where, [&](QString &error) {
            TScriptSink &sink = files.Open(files.FileOf(folders, row.Caption));
            // Wraps the file's sink to find out whether the script call wrote anything. A call
            // that reports success but leaves it empty is turned into an error for this row.
            TCountingScriptSink counted(sink);
            bool written = c->OutputScript(row.ImageIndex, d, s, row.Caption, counted, QString(), QString(),
                                           options.Drop, QString(), &error);
            if (written && counted.Empty()) {
                written = false;
                error = EmptyScriptText();
            }
            if (written && options.Grant && tab != ptSRole) {
                // With GrantMode 0, or when everything goes into one script, the grants follow the
                // principal's own script in the same sink. They are attempted only after that
                // script succeeded.
                if (options.GrantMode == 0 || options.OneScript) {
                    written = OutputResource(row.ImageIndex, d, s, row.Caption, sink, &error);
                } else {
                    QStringList grantFolders;
                    QString grantName = row.Caption;
                    // Mode 1 makes one grant file per principal: user app1 in Sales goes to Sales,
                    // GRANT, app1, whatever Dir says, and a login to GRANT alone. The remaining
                    // modes gather the grants under the name _GRANT, inside the database's folder
                    // if Dir is set and the row is not a login.
                    if (options.GrantMode == 1) {
                        grantFolders = tab == ptLogin ? QStringList{QStringLiteral("GRANT")}
                                                      : QStringList{d, QStringLiteral("GRANT")};
                    } else {
                        grantName = QStringLiteral("_GRANT");
                        if (options.Dir && tab != ptLogin)
                            grantFolders = QStringList{d};
                    }
                    TScriptSink &grant = files.Open(files.FileOf(grantFolders, grantName));
                    written = OutputResource(row.ImageIndex, d, s, row.Caption, grant, &error);
                }
            }
            // The principal's files take its script only when all of it was made.
            return written;
        });
    });
    files.Finish(report);
    ShowScriptCompletion(report, {files.ClashSection(), files.LostSection()});
}

// --- Delete --------------------------------------------------------------------------

void TfrmUserList::actDeleteExecute()
{
    TfrmObject *c = Connection();
    const TPrincipalTab tab = ActiveTab();
    // The server-wide tabs need no database in a name.
    const auto rowName = [tab](const TzkListItem &row) {
        return tab == ptLogin || tab == ptSRole ? row.Caption : row.SubItem(0) + QLatin1Char('.') + row.Caption;
    };
    bool ignore = false;
    if (!AskDeleteRows(SelectedRowNames(lstObject, rowName), true, ignore))
        return;
    const bool before9 = c->DBVer < 9;
    TRowDeleteOptions options;
    options.IgnoreErrors = ignore;
    options.RaiseWhenLastRow = true;
    options.RowName = rowName;
    const TRowDeleteResult result =
        DeleteSelectedRows(lstObject, c->dmSQLServer->Connection, options, [&](int, const TzkListItem &row) {
            // The first sub-item: the database, or on the login tab the login type.
            const QString sql = UserDropSQL(tab, row.SubItem(0), row.Caption, row.SubItem(0), c->DBVer);
            // Nothing to run for this kind of principal, so the row is passed over before any
            // command reaches the server.
            if (sql.isEmpty())
                return;
            if (before9) {
                // The old procedures refuse to run inside a transaction.
                TServerStateCommand frame(c);
                c->ExecuteSQL(sql);
            } else {
                c->ExecuteSQL(sql);
            }
        });
    ShowDeleteCompletion(result);
    c->ShowTree();
}
