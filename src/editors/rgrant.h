#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QRadioButton;
class TFDQuery;
class TfrmObject;
class TzkForm;
class TzkListView;
class TzkStringGrid;

// The privileges one kind shows, in column order: the words of the
// statements (Names) and the grid's captions (Captions, the same words but
// for tables and views before version 9). Kind 1 is the database itself.
struct TGrantPrivilegeSet
{
    QStringList Names;
    QStringList Captions;
};
TGrantPrivilegeSet GrantPrivilegeSet(int objType, int dbVer, bool azure);

// The permission queries of a server, without the "use" line.
struct TGrantQueries
{
    QString Object;   // parameters DB, OWNER, NAME
    QString Database; // no parameters
};
TGrantQueries GrantQueries(int dbVer);

// PRIVTYPE of the permission queries as a state: 204 "G", 205 "*", 206 "D",
// anything else empty.
QString GrantStateOf(int privType);

// One grantee of the frame: the states of the privilege set as shown now
// (Current) and as read from the catalogue (Loaded); "", "*", "G" or "D".
struct TGrantee
{
    QString Name;
    bool IsUser = false;
    bool Granted = false; // the catalogue holds a state of the set for it
    QStringList Current;
    QStringList Loaded;

    bool IsChanged() const { return Current != Loaded; }
};

// One changed state: the grantee, the privilege (its index in the set),
// the state wanted and the statements that make it, in order.
struct TGrantChange
{
    QString Grantee;
    int Privilege = 0;
    QString Wanted;
    QStringList Statements;
};
QList<TGrantChange> GrantChanges(const QList<TGrantee> &grantees, const QStringList &privileges,
                                 const QString &objectClause);
// The GRANT, DENY and REVOKE batches for every changed state, each ended by
// "go"; `objectClause` is " ON schema.name", empty for a database.
QStringList GrantStatements(const QList<TGrantee> &grantees, const QStringList &privileges,
                            const QString &objectClause);

// An object's permission as the frame's catalogue text gives it.
struct TPermissionRow
{
    QString Grantee;
    QString Privilege; // empty for a code the frame does not know
    int PrivType = 0;  // 204 with grant option, 205 granted, 206 denied
};
// The statements that give an object its permissions back once it was
// dropped and created anew: GRANT (WITH GRANT OPTION kept) and DENY on
// schema.name, each with "go", by grantee and privilege.
QStringList PermissionRestoreStatements(const QString &schema, const QString &name, const QList<TPermissionRow> &rows);
// The same read now from the catalogue (the frame's text), behind the
// database's use line; empty when the object has none. Query errors reach
// the caller.
QStringList ObjectPermissionScript(TfrmObject *owner, const QString &database, const QString &schema,
                                   const QString &name);

// The check-box rules of a row of three permission boxes in the columns
// grantCol (grant), grantCol + 1 (with grant option) and grantCol + 2
// (deny), after cell (ACol, ARow) took Value: the option needs the grant,
// deny clears both, a grant clears deny, clearing the grant clears its
// option. Cells are written directly, without the edit path.
void ApplyGrantCellRules(TzkStringGrid *grid, int grantCol, int ACol, int ARow, const QString &Value);

// The privilege tab of the object editors and the database editor: the
// grantees with their states per privilege, edited for several grantees at
// once and turned into statements by GetSource.
class TfraGrant : public QWidget
{
    Q_OBJECT
public:
    explicit TfraGrant(QWidget *parent = nullptr);

    // Reads the grantees and their states anew (changes not compiled are
    // dropped); empty Schema and ObjectName: the database's permissions.
    void ShowData(const QString &DataBase, const QString &Schema, const QString &ObjectName);
    // Appends the statements for every changed state.
    void GetSource(QStringList &S) const;
    // After the run of a script that held GetSource's statements, sent one
    // by one (`sent`, the batches of the run in order, each with whether it
    // ran and whether the server undid it since with the session's
    // transaction; `reachedEnd`: the run got to the end of its script): the
    // states whose statements do not all stand are kept, and the next
    // ShowData, which reads what the server holds, shows them again as
    // changes. The text that tells which statements stand, which were
    // rolled back and which did not run; empty when every one stands.
    // RunOutcomeListText follows it once the reload says what the list shows.
    QString TakeRunOutcome(const QList<QStringList> &sent, const QList<bool> &ran, const QList<bool> &rolledBack,
                           bool reachedEnd);
    // What the list shows after the last run: what the server holds, read
    // again (`listRead`), or what it showed before the run, every change
    // still a change, when it could not be read.
    QString RunOutcomeListText(bool listRead) const;
    // A state differs from the one read.
    bool IsChanged() const;
    int SelCount() const;

    // The display switch: an object editor reloads (and so calls ShowData),
    // the database is read here.
    void rdoShowModeClick();
    // The selection changed: the grid shows the selected grantees' states.
    void lstGrantSelectItem();
    // A check box of the grid was toggled by the user.
    void grdGrantSetEditText(int ACol, int ARow, const QString &Value);
    void PrepareQueries();

    int ObjType() const { return FObjType; }
    const QList<TGrantee> &Grantees() const { return m_grantees; }
    const TGrantPrivilegeSet &Privileges() const { return m_privileges; }

    QWidget *pnlTop = nullptr;
    QGroupBox *rdoShowMode = nullptr;
    QRadioButton *rdoGrantedOnly = nullptr; // item 0
    QRadioButton *rdoAllUsers = nullptr;    // item 1
    QGroupBox *grpGrantOption = nullptr;
    TzkStringGrid *grdGrant = nullptr;
    QLabel *lblComment = nullptr;
    TzkListView *lstGrant = nullptr;
    TFDQuery *qryGrant = nullptr;
    TFDQuery *qryGrantDB = nullptr;
    TFDQuery *qryIsUser = nullptr;

private:
    TzkForm *HostForm() const;
    void BuildPrivileges(TfrmObject *owner);
    // The grid's rows from the selected grantees, without the edit path.
    void ShowSelection();
    // The current states of one grantee into its list item.
    void ShowStates(int item);
    int ShowMode() const;

    TfrmObject *FOwnerForm = nullptr;
    int FObjType = 0;
    QString FDatabase;
    QString FSchema;
    QString FObjName;
    TGrantPrivilegeSet m_privileges;
    QString m_objectSQL;
    QString m_databaseSQL;
    QList<TGrantee> m_grantees;   // one per list item, in list order
    QList<TGrantChange> m_kept;   // changes a run did not apply, for the next ShowData
    bool m_outcomeUndone = false; // the last run had statements the server rolled back
    int m_loads = 0;              // ShowData calls: did a reload happen
    int m_shownMode = 0;          // the radio item of the last load
    bool m_showing = false;       // the grid is written by the display
};
