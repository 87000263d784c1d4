#pragma once

// The principal list "ユーザー情報": the logins, a database's users, schemas
// and roles, and the server roles of a connection on five tabs, one database
// or all of them ("(すべて)"), with the commands that open, create, script and
// drop them.

#include "admin/ftoollist.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QTabBar;
class TFDQuery;
class TScriptSink;
class TzkListView;

// The tabs, in their order on the bar.
enum TPrincipalTab { ptLogin, ptUser, ptSchema, ptDBRole, ptSRole };

// The list query of a tab for a database on a server of major version DBVer.
QString UserListSQL(TPrincipalTab tab, const QString &database, int DBVer, bool azure);
// A result column's text as the list shows it; false when the cell is left
// out (an unknown login type).
bool UserListCell(TPrincipalTab tab, int column, const QString &text, QString &cell);
// The DROP of a principal of the tab; empty when the tab has none.
QString UserDropSQL(TPrincipalTab tab, const QString &database, const QString &name, const QString &loginType,
                    int DBVer);

class TfrmUserList : public TfrmToolList
{
    Q_OBJECT
public:
    // The window for the connection window, shown, `database` preselected
    // when given; EAbort when one of the same caption is open (brought to
    // the front).
    static TfrmUserList *ShowWindow(TfrmObject *AOwner, const QString &database);
    explicit TfrmUserList(TfrmObject *AOwner);

    TzkListView *List() const override { return lstObject; }
    QString ExcelListName() const override;

    TPrincipalTab ActiveTab() const;
    void SetActiveTab(TPrincipalTab tab);
    void SetListSQL(const QString &database);
    void Reload() override;
    void cmbConnectionChange();

    void actNewExecute();
    void actOpenExecute();
    void actScriptExecute();
    void actDeleteExecute();
    // The script run over the selected rows into `path` (the file with the
    // option OneScript, else the folder); failed principals are named at
    // the end.
    void RunScript(const QString &path);
    // The permission script of one principal; false, with the reason, when
    // it could not be written. Schemas write nothing.
    bool OutputResource(int ObjectType, const QString &Database, const QString &Schema, const QString &ObjectName,
                        TScriptSink &Stream, QString *Error = nullptr);

    QTabBar *tabPrincipal = nullptr;
    QComboBox *cmbDatabase = nullptr;
    QLabel *lblDatabase = nullptr;
    TzkListView *lstObject = nullptr;
    TFDQuery *qryObject = nullptr;

private:
    void UpdateActions();
    void ShowTabs();
    void FillDatabases(const QString &select);
    bool AzureOutsideMaster() const;
    int ItemImage(const QString &name, const QString &database) const;
    bool m_filling = false;
};
