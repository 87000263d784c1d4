#pragma once

// The SQL capture window "SQLキャッチ": a server-side trace started and
// stopped here, its trace files read back into a list of the statements the
// server ran, and from a listed statement its plan in a SQL window, the index
// adviser, or the clipboard.

#include "core/zkeditcommands.h"
#include "core/zkforms.h"
#include "core/zkwindows.h"
#include "platform/db/dbstore.h"

#include <QAbstractTableModel>
#include <QString>
#include <QTreeView>

#include <vector>

class QAction;
class QCheckBox;
class QDateEdit;
class QDateTimeEdit;
class QMenu;
class QToolBar;
class QToolButton;
class TFDQuery;
class TfrmObject;
class TraceSession;
class ToolListExport;
class TzkActionList;
class TzkConnectionComboBox;

// The captured events of the read trace files, straight from the results:
// one row per record, no text kept per row. The columns are the read's from
// the event name on (EventClass's number is not shown).
class TSqlCatchModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        colEventClass,
        colTextData,
        colApplicationName,
        colNTUserName,
        colLoginName,
        colCPU,
        colReads,
        colWrites,
        colDuration,
        colClientProcessID,
        colSPID,
        colError,
        colDataBaseName,
        colStartTime,
        colEndTime,
        colBinaryData,
        ColumnCount
    };

    explicit TSqlCatchModel(QObject *parent = nullptr);

    static QString ColumnCaption(int column);
    static int ColumnWidth(int column);
    static bool RightAligned(int column);
    // A cell as listed: the event name as the caption, TextData through the
    // sp_executesql extraction when `extract`, "0 - OK" for error 0, empty for
    // NULL, every other value as its text form.
    static QString CellText(const TDBResultSet *rows, TRecordId id, int column, bool extract);

    // The rows of one file's read, appended; `rows` must stay valid until
    // Clear.
    void AddResult(const TDBResultSet *rows);
    void Clear();
    bool ExtractSQL() const { return m_extract; }
    void SetExtractSQL(bool on) { m_extract = on; }

    QString Text(int row, int column) const;
    // The longest text of a number column among the rows added so far (that
    // of its largest value, or of its smallest when negative); empty for the
    // other columns.
    QString WidestNumber(int column) const;
    // Orders the rows as every list does: right-aligned columns as numbers,
    // the others by text; equal rows keep their order.
    void Sort(int column, bool descending);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Source
    {
        const TDBResultSet *rows;
        qint64 first; // the first row number of this result
    };
    // The result and record of a row (in the present order).
    const Source &sourceOf(qint64 at, TRecordId *id) const;
    // Keeps the longest number texts of a result's rows.
    void NoteWidestNumbers(const TDBResultSet *rows);

    std::vector<Source> m_sources;
    // Present order: global record numbers (file after file).
    std::vector<qint64> m_order;
    QString m_widest[ColumnCount];
    bool m_extract = true;
};

// The list of captured events: report style, whole rows, read-only; a header
// click sorts as in every list (a second click the other way). Copy and
// select-all of the main window reach it as they reach a list view.
class TSqlCatchList
    : public QTreeView
    , public IzkEditCommands
{
    Q_OBJECT
public:
    explicit TSqlCatchList(TSqlCatchModel *model, QWidget *parent = nullptr);

    TSqlCatchModel *Model() const { return m_model; }
    // The selected row (the current one), -1 when none.
    int SelectedRow() const;
    void SortByColumn(int column);
    // A number column narrower than its longest value so far widens to it
    // (run as rows arrive).
    void WidenNumberColumns();

    void EditUndo() override {}
    void EditRedo() override {}
    void EditCut() override {}
    // The captions of the selected rows, one a line.
    void EditCopy() override;
    void EditPaste() override {}
    void EditDelete() override {}
    void EditSelectAll() override { selectAll(); }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TSqlCatchModel *m_model;
    int m_sortID = 0; // column + 1, negative descending
};

class TfrmSQLCatch
    : public TzkForm
    , public IzkChildMenu
{
    Q_OBJECT
public:
    // The window for the connection window, shown; EAbort when one of the
    // same caption is open (brought to the front). The folder is chosen
    // first when none is set.
    static TfrmSQLCatch *ShowWindow(TfrmObject *AOwner);
    explicit TfrmSQLCatch(TfrmObject *AOwner);
    ~TfrmSQLCatch() override;

    QMenu *ChildMenu() const override { return mnuTool; }
    TfrmObject *Connection() const;

    void Reload() override;
    void DBChange() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;
    void FormClose(TCloseAction &Action) override;

    // Clears the list and reads every trace file from the chosen date and
    // time on; rows of files read before a failure stay.
    void LoadTraceFiles();
    void LoadTraceFile(const QString &serverFile);

    void actStartTraceExecute();
    // The stop command.
    void frmdebu();
    void actSelectFolderExecute();
    void actExplanExecute();
    void actSQLCopyExecute();
    void actIndexAdviserExecute();
    void chkExtractSQLClick();
    void cmbConnectionChange();

    // The selected row's TextData as shown; empty without a row.
    QString SelectedText() const;
    // The database the selected row's statement ran in; empty when none.
    QString SelectedDatabase() const;

    TraceSession *Trace() const { return m_trace; }
    ToolListExport *Export() const { return m_export; }

    TzkActionList *actList = nullptr;
    QAction *actStartTrace = nullptr;
    QAction *actEndTrace = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actSelectFolder = nullptr;
    QAction *actExplan = nullptr;
    QAction *actSQLCopy = nullptr;
    QAction *actIndexAdviser = nullptr;
    QAction *actExit = nullptr;
    QMenu *mnuTool = nullptr;
    QMenu *popTrace = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolBar *tolTrace = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QWidget *pnlName = nullptr;
    TzkConnectionComboBox *cmbConnection = nullptr;
    QWidget *pnlSession = nullptr;
    QDateEdit *dtpFromDate = nullptr;
    QDateTimeEdit *dtpFromTime = nullptr;
    QCheckBox *chkExtractSQL = nullptr;
    TSqlCatchList *lstTrace = nullptr;

private:
    void CaptionConnection();
    void UpdateActions();
    void ClearReads();
    static void RunSafely(const std::function<void()> &step);

    TraceSession *m_trace = nullptr;
    ToolListExport *m_export = nullptr;
    TSqlCatchModel *m_model = nullptr;
    // One open read per file: the model reads their results.
    std::vector<TFDQuery *> m_reads;
};

// Registers the capture window in the opening table.
void RegisterSqlCatchWindow();
