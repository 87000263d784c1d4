#pragma once

// The table-access matrix "テーブルアクセス表": the statements a server-side
// trace captured in one database, one row per table a statement creates,
// reads, updates or deletes from, with "*" under C, R, U or D ("F" under R
// for a whole-table scan). The server's estimated plan of each distinct
// statement tells which tables it reads.

#include "core/zkforms.h"
#include "core/zkwindows.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <unordered_set>
#include <vector>

class QAction;
class QCheckBox;
class QDateEdit;
class QListWidget;
class QMenu;
class QTimeEdit;
class QToolBar;
class QToolButton;
class TFDQuery;
class TfrmObject;
class ToolListExport;
class TraceSession;
class TzkActionList;
class TzkComboBox;
class TzkListView;
struct TPlanRow;

// --- Statements of a trace --------------------------------------------------

// Replaces every number outside comments, strings and quoted identifiers by
// "0" and empties every string literal (''), so that statements differing
// only in their literals read alike. A digit right after an ASCII letter or
// digit belongs to a name (col1) and stays. Steps one UTF-16 code unit at a
// time: only ASCII characters are markers.
void NormalizeLiterals(QString &Text);

// One captured text made a statement of the matrix: a prepared call cut to
// its statement, doubled quotes made single, literals normalised (with
// `normalize`, when it has a WHERE). Empty when the text is no CREATE,
// SELECT, INSERT, UPDATE or DELETE.
QString CleanTraceStatement(QString text, bool normalize);

// The distinct statements in the order first seen; texts that differ only in
// case count as one.
class TAccessStatements
{
public:
    // False when an equal text is there already.
    bool Add(const QString &statement);
    const QStringList &List() const { return m_list; }
    int Count() const { return int(m_list.size()); }
    void Reserve(qsizetype size);

private:
    // Hash and equality over the case-folded code units, so that no folded
    // copy of each text is made.
    struct FoldedHash
    {
        size_t operator()(const QString &text) const noexcept;
    };
    struct FoldedEqual
    {
        bool operator()(const QString &a, const QString &b) const noexcept;
    };
    std::unordered_set<QString, FoldedHash, FoldedEqual> m_seen;
    QStringList m_list;
};

// --- Classification ---------------------------------------------------------------

// The matrix columns after the table name.
enum class TAccessKind { Create = 0, Read = 1, Update = 2, Delete = 3 };

struct TAccessRow
{
    QString Table; // the name as the table list holds it (upper case)
    TAccessKind Kind = TAccessKind::Read;
    QString Mark; // "*", or "F" for a whole-table scan
    QString Statement;

    bool operator==(const TAccessRow &) const = default;
};

// The table a statement names for a kind ("INSERT", "UPDATE",
// "CREATE TABLE", anything else: after FROM; with `planRow` after DELETE
// when there is no FROM), upper-cased, without its qualifiers, matched to a
// bracketed name of `tables` (upper case). Empty when there is none.
QString AccessTableName(const QString &statement, const QString &kind, const QStringList &tables, bool planRow);

// The rows of one statement and what the classification remembers between
// statements: the table of the last update or delete, whose following
// select of the same table (the read of its own change) is not listed.
class TAccessClassifier
{
public:
    explicit TAccessClassifier(QStringList tables);
    const QStringList &Tables() const { return m_tables; }

    // A statement the server gave no plan for, by its text.
    void ClassifyText(const QString &statement, std::vector<TAccessRow> &rows);
    // A statement by the rows of its plan (the first describes the
    // statement, the others its operators).
    void ClassifyPlan(const QString &statement, const std::vector<TPlanRow> &plan, std::vector<TAccessRow> &rows);

private:
    bool listed(const QString &name) const;
    void add(std::vector<TAccessRow> &rows, const QString &name, TAccessKind kind, const QString &mark,
             const QString &statement) const;

    QStringList m_tables;
    QString m_remembered;
};

// --- Catalogue text -----------------------------------------------------------------

// The table names of one schema of a database (version >= 9: catalogue
// views, else system tables), system objects left out unless `showSysObj`.
// One plain batch after the database's use line.
QString CrudTableListSQL(const QString &useText, const QString &database, const QString &owner, int version,
                         bool showSysObj);

// --- The window ---------------------------------------------------------------------

class TfrmSQLCRUD
    : public TzkForm
    , public IzkChildMenu
{
    Q_OBJECT
public:
    // The matrix for the connection window, shown. EAbort when one of the
    // same caption is open (brought to the front).
    static TfrmSQLCRUD *ShowWindow(TfrmObject *AOwner);
    explicit TfrmSQLCRUD(TfrmObject *AOwner);
    ~TfrmSQLCRUD() override;

    QMenu *ChildMenu() const override { return mnuTool; }
    // The connection window the matrix works on; null once it has gone.
    TfrmObject *Connection() const;

    void Reload() override;
    void DBChange() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;
    void FormClose(TCloseAction &Action) override;

    void cmbDBNameChange();
    void cmbDBNameDropDown();
    void cmbOwnerSelect();
    void FillTableList(const QString &Database, const QString &Owner);
    // The distinct statements of one trace file added to `Statements`.
    void ReadTraceStatements(const QString &FileName, TAccessStatements &Statements);
    void BuildAccessMatrix();
    void actExplanExecute();
    void actSQLCopyExecute();

    // The bound of the trace files read: the date of dtpFromDate, the time
    // of dtpFromTime.
    QDateTime FromDateTime() const;
    TraceSession *Trace() const { return m_trace; }
    ToolListExport *Export() const { return m_export; }

    TzkActionList *actObject = nullptr;
    QAction *actStartTrace = nullptr;
    QAction *actEndTrace = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actSelectFolder = nullptr;
    QAction *actExplan = nullptr;
    QAction *actSQLCopy = nullptr;
    QAction *actExit = nullptr;
    QMenu *mnuTool = nullptr;
    QMenu *popTrace = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QToolBar *tolCmd = nullptr;
    TzkComboBox *cmbDBName = nullptr;
    TzkComboBox *cmbOwner = nullptr;
    QListWidget *lstTable = nullptr;
    QCheckBox *chkPerseSQL = nullptr;
    QDateEdit *dtpFromDate = nullptr;
    QTimeEdit *dtpFromTime = nullptr;
    TzkListView *lstCRUD = nullptr;
    TFDQuery *qryGetTableName = nullptr;
    TFDQuery *qryPlan = nullptr;

private:
    void UpdateActions();
    void CaptionConnection();
    QString SelectedStatement() const;
    // The checked tables in upper case; with "*" checked the list is read
    // again first and every table counts.
    QStringList ChosenTables();
    static void RunSafely(const std::function<void()> &step);

    TraceSession *m_trace = nullptr;
    ToolListExport *m_export = nullptr;
    bool m_shown = false;
};

// Registers the matrix in the opening table.
void RegisterSQLCRUDWindow();
