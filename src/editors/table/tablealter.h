#pragma once

// The scripts that change an existing table in place: the ALTER statements
// between the loaded column grid and the edited one, and the changes of
// system versioning. Functions of a snapshot of the window; the catalogue
// look-ups and the user's answers come through the callbacks.
//
//   QStringList script;
//   TableAlterScript(script, in, context, lookup);

#include "core/zksub_dialogs.h"
#include "editors/dropkeep.h"
#include "editors/table/tablescript.h"
#include "platform/rtl/exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The first field of every row the catalogue query returns; the window's
// look-up puts the session into the table's database first.
using TCatalogLookup = std::function<QStringList(const QString &sql, const QStringList &params)>;
// A question as ShowAppMessage asks it; the answer's ID.
using TAskUser = std::function<int(const QString &text, int flags)>;

// The look-up of the window's connection: "use" of the database, then the
// query.
class TfrmObject;
TCatalogLookup ConnectionLookup(TfrmObject *connection, const QString &database);

struct TAlterInput
{
    QString Database;
    QString Schema;
    QString Name;
    QString Comment;
    QString SavedComment;
    QList<TCreateColumn> Columns; // rows 1 to RowCount-2, in grid order
    QList<TDefaultColumn> DefaultColumns;
    bool IsNew = false;
    bool NeedRecreate = false;
    QString KeyName;       // the key constraint of the list; empty: none
    QStringList LoadedKey; // the key's columns as loaded, in key order
    QStringList Storage;   // the storage frame's ON line
};

// The default constraint of a column (parameters :OWNER, :TABLE, :COL).
QString DefaultConstraintSQL(bool azure);

// A constraint the difference script drops and adds again (a key whose
// columns change, a default whose value changes): what its drop takes goes
// back to the one added.
struct TRecreatedConstraint
{
    QString Dropped; // as the server has it
    QString Added;
    bool Key = false; // a primary key: its index goes and comes with it
};

// Appends the difference script to source: renames, column changes and
// additions, default replacements, removed masks, the key (its drop at the
// position source had on entry), the comments. Items hold lines joined by
// CR LF, each followed by an item "go". `recreated`, when given, receives
// the constraints dropped and added again.
void TableAlterScript(QStringList &source, const TAlterInput &in, const TDDLContext &context,
                      const TCatalogLookup &lookup, QList<TRecreatedConstraint> *recreated = nullptr);

struct TTemporalInput
{
    QString Database;
    QString Schema;
    QString Name;
    QList<TCreateColumn> Columns; // rows 1 to RowCount-2
    bool Versioned = false;       // chkCreateTmpTbl and its loaded state
    bool SavedVersioned = false;
    QString HistorySchema;
    QString SavedHistorySchema;
    QString HistoryTable;
    QString SavedHistoryTable;
    QString StartColumn;
    QString SavedStartColumn;
    QString EndColumn;
    QString SavedEndColumn;
    bool StartHidden = false;
    bool SavedStartHidden = false;
    bool EndHidden = false;
    bool SavedEndHidden = false;
    bool Consistency = true;
    // The defaults' names as loaded: a period column's default keeps its
    // name when the column is added again.
    QList<TDefaultColumn> DefaultColumns{};
};

// What dropping the period columns takes besides their definition, read
// before anything is sent: the table's extended properties and its
// permissions (TDropKeep::Properties, TDropKeep::Permissions); those of the
// two columns and of their defaults come back once the columns are added
// again.
struct TPeriodKept
{
    QList<TKeptProperty> Properties;
    QList<TObjectPermission> Permissions;
};
using TPeriodKeep = std::function<TPeriodKept()>;

// The period columns of a versioned table cannot be exchanged: dropping the
// loaded ones and adding the chosen ones would leave the table without its
// period. Raised before any statement is written to run.
class ETemporalPeriodRefused : public EAbort
{
public:
    explicit ETemporalPeriodRefused(bool start)
        : Start(start)
    {
    }
    bool Start; // the start column changed (else the end column)
};

// The warning of that refusal.
QString TemporalPeriodRefusedText();

// Appends the versioning change of an existing table; nothing when the tab
// is as loaded. Asks the user before the period columns are dropped (No:
// EAbort) and before the period of a table switched off is dropped. When
// they are dropped, `keep` is read and what it gives of the two columns
// comes back after them, their MS_Description excepted (the grid's comment
// is written).
void TableTemporalScript(QStringList &source, const TTemporalInput &in, const TDDLContext &context,
                         const TCatalogLookup &lookup, const TAskUser &ask = ShowAppMessage,
                         const TPeriodKeep &keep = {});
