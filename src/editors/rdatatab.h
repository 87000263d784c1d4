#pragma once

// The data tab of the table and view editors: a row limit, a chosen list of
// columns, a condition grid with one row per column, a free WHERE text with
// its history, a sort order and, for a system-versioned table, a history
// period, composed into one SELECT that the result frame runs.
//
//   fraDataTab = new TfraDataTab(editor, dtTable, tabData);
//   fraDataTab->Init(defTopRecord);                 // construction
//   fraDataTab->RebuildWhereGrid(columns);          // end of every load
//   fraDataTab->ShowData();                         // the data tab's step of a page change
//
// The statement itself is ComposeSelectSQL, a function of the tab's values.

#include "controls/rdata.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include <functional>

class QAction;
class QDateEdit;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSplitter;
class QTimeEdit;
class QToolBar;
class QToolButton;
class TfrmObjectEditor;
class TzkCheckBox;
class TzkComboBox;
class TzkNumEdit;
class TzkStringGrid;

enum TDataTabKind { dtTable, dtView };

// One column of the object as the definition load read it.
struct TDataTabColumn
{
    QString Name;
    QString Type;
    QString Comment;
};

// The condition grid's columns.
enum TWhereGridCol : int {
    wgName = 0,
    wgComment = 1,
    wgEqual = 2,
    wgNotEqual = 3,
    wgLower = 4,
    wgUpper = 5,
    wgLike = 6,
    wgSort = 7,
    wgColCount = 8,
};

// --- Texts the tab builds (no window needed) --------------------------------------

// The condition rows after a load: conditions of `oldRows` (each the 8
// cells of a grid row) kept for columns whose name is unchanged, dropped
// for the others, typed values quoted when autoQuote is on.
QList<QStringList> RebuildWhereRows(const QList<QStringList> &oldRows, const QList<TDataTabColumn> &columns,
                                    bool autoQuote);

// The shown columns after a load: names no longer in `names` dropped; all
// of `names` when none remain.
QStringList PruneShowFld(const QStringList &showFld, const QStringList &names);

// What the statement is composed from.
struct TSelectRequest
{
    TDataTabKind Kind = dtTable;
    QString RowLimit;               // the row-limit field's text
    QStringList ShowFld;            // the columns to select, in order
    QList<TDataTabColumn> Columns;  // the object's columns, one per condition row
    QList<QStringList> Conditions;  // the condition grid's data rows, 8 cells each
    bool IncNull = false;           // '' also takes NULL
    QString FreeWhere;              // the free WHERE text
    QStringList History;            // the WHERE history, newest first
    QString Database, Schema, Name; // the object
    // A system-versioned table's history display: the form ("AS OF", "FROM
    // TO", "BETWEEN AND", "CONTAINED IN", "ALL") when history is chosen,
    // empty for the current rows.
    QString HistoryForm;
    QDate StartDate, EndDate;
    QTime StartTime, EndTime;
};

struct TSelectResult
{
    bool RowLimitRefused = false; // nothing else is set then
    QString SQL;
    QStringList SortCells; // the new sort cell of each condition row
    bool HistoryChanged = false;
    QStringList History; // with the free text at the top when it changed
};

// The tab's statement: select, top, columns, from, FOR SYSTEM_TIME, the
// grid's conditions, the free text, order by.
TSelectResult ComposeSelectSQL(const TSelectRequest &request);

// --- The tab ----------------------------------------------------------------------

class TfraDataTab
    : public QWidget
    , public IzkDataFrameOwner
{
    Q_OBJECT
public:
    // `resultOnly`: the result frame alone, without the condition panel, for
    // a hidden window that reads rows without showing them (script output).
    TfraDataTab(TfrmObjectEditor *host, TDataTabKind kind, QWidget *parent = nullptr, bool resultOnly = false);
    ~TfraDataTab() override;

    TDataTabKind Kind() const { return m_kind; }

    // The construction steps of the editor: the grid shown by the option
    // ShowWhereGrid, the row limit (the option, or defTopRecord above 0),
    // the WHERE history of the object, the history controls reset.
    void Init(int defTopRecord);
    // End of every definition load: the condition grid and FShowFld follow
    // the object's columns.
    void RebuildWhereGrid(const QList<TDataTabColumn> &columns);
    // The compiles show all columns again.
    void ResetShowFld() { FShowFld.clear(); }
    // A system-versioned table shows the history strip.
    void SetSystemVersioned(bool on);
    // The data tab's step of a page change: names and key to the frame, the
    // statement composed, opened when not empty. Raises EAbort for a refused
    // row limit before anything runs, so the previous rows stay.
    void ShowData();
    // The statement of the tab now, with its side effects: the free text
    // moves to the top of the saved history, the sort cells are renumbered.
    // A refused row limit warns, focuses the field and raises EAbort.
    QString GetSelectSQL();
    // The view's plan tab borrows pnlWhere; this puts it back.
    void AttachWherePanel();
    // After the condition grid was shown or hidden (the view lays out its
    // plan tab then).
    std::function<void(bool shown)> OnWhereGridShown;

    // --- Handlers ---
    void btnWhereClick();
    void btnFieldClick();
    void btnGrdWhereClearClick();
    void btnExecSQLClick();
    void grdWhereSelectCell(int col, int row, bool &canSelect);
    void grdWhereDrawCell(int col, int row, const QRect &rect);
    void rdoDataDispModeClick();
    void cmbHistoryDispModeChange();

    // --- IzkDataFrameOwner ---
    TzkDataOwnerKind DataOwnerKind() const override { return m_kind == dtTable ? dokTable : dokView; }
    bool DataColumnComment(const QString &fieldName, QString &comment) const override;
    bool DataColumnType(int fieldIndex, QString &type) const override;
    // The table as the catalogue names it, schema and name apart.
    QStringList DataInsertTableParts() const override;

    // --- Components ---
    QSplitter *splWhere = nullptr;
    QWidget *pnlWhere = nullptr;
    QToolBar *tolField = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnField = nullptr;
    QToolButton *btnWhere = nullptr;
    QToolButton *btnGrdWhereClear = nullptr;
    QToolButton *btnExecSQL = nullptr;
    QWidget *pnlWhere3 = nullptr;
    TzkComboBox *cmbWhere = nullptr;
    TzkCheckBox *chkIncNull = nullptr;
    QLabel *lblRecord = nullptr;
    TzkNumEdit *txtRecord = nullptr;
    QWidget *pnlWhereTmp = nullptr;
    QGroupBox *rdoDataDispMode = nullptr;
    QRadioButton *rdoCurrent = nullptr;
    QRadioButton *rdoHistory = nullptr;
    QLabel *lblHistoryDispMode = nullptr;
    TzkComboBox *cmbHistoryDispMode = nullptr;
    QLabel *lblHistoryDispPeriod = nullptr;
    QDateEdit *cmbHistoryStartDate = nullptr;
    QTimeEdit *cmbHistoryStartTime = nullptr;
    QLabel *lblHistoryTilde = nullptr;
    QDateEdit *cmbHistoryEndDate = nullptr;
    QTimeEdit *cmbHistoryEndTime = nullptr;
    TzkStringGrid *grdWhere = nullptr;
    TfraData *fraData = nullptr;

    // --- Fields ---
    // The columns to select, in order; kept across loads, pruned by them.
    QStringList FShowFld;
    // The table's primary-key columns in key order (the load fills it).
    QStringList FPrimary;
    // The columns as last loaded, one per condition row.
    QList<TDataTabColumn> Columns() const { return m_columns; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildWherePanel();
    void BuildHistoryStrip();
    void ResetHistoryControls();
    void ApplyWhereGridShown();
    // The object's WHERE history is read and written under one key.
    void HistoryKey(QString &server, QString &database, QString &schema, QString &name) const;
    QList<QStringList> ConditionRows() const;
    void RunPageChange();

    TfrmObjectEditor *m_host;
    TDataTabKind m_kind;
    QAction *m_clearAction = nullptr;
    QList<TDataTabColumn> m_columns;
};
