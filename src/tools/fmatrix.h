#pragma once

// The reference matrix: for the objects selected in a connection window's
// object list, a cross table of the objects they refer to, the objects
// referring to them, or their columns, in one string grid with vertical
// titles; written to the clipboard or into a copy of a template workbook.

#include "core/zkforms.h"
#include "core/zkwindows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class TFDQuery;
class TfrmObject;
class TzkActionList;
class TzkStringGrid;

// --- Catalogue statements ----------------------------------------------------------
// `use` is the connection window's use line of the object's database. The
// statements bind the schema and the name by position (:OWNER, then :TABLE
// or :NAME); the literal names in them are bracketed and quoted, so a name
// with ".", "]", "'" or Japanese characters resolves as itself.

// The object's type letters.
QString MatrixXTypeSQL(const QString &use);
// What the object refers to ("OBJECT＼参照"); `xtype` as read by MatrixXTypeSQL.
QString MatrixReferenceSQL(const QString &use, const QString &xtype, const QString &schema, const QString &name,
                           bool azure, int version);
// What refers to the object ("OBJECT＼被参照").
QString MatrixReferencedSQL(const QString &use, const QString &xtype, const QString &schema, const QString &name,
                            bool azure, int version);
// The primary key's columns of a table (fourth column).
QString MatrixPrimaryKeySQL(const QString &use);
// The columns of a table or view, or of the table of an index (`index`).
QString MatrixColumnSQL(const QString &use, bool index, bool azure);
// A column's type text: "int", "varchar(20)", "varchar(max)", "decimal(10,2)".
QString MatrixTypeText(const QString &dataType, const QString &charMaxLength, const QString &precision,
                       const QString &scale, int version);

// --- The table -------------------------------------------------------------------------

// The matrix before it reaches the grid: the selected items on one axis (in
// list order), the related objects or columns on the other, kept in the
// order of their keys and found by binary search.
class TMatrixTable
{
public:
    // Items are rows and related objects columns (the OBJECT pages), or the
    // other way round (the column page).
    explicit TMatrixTable(bool itemsAreRows = true);

    // A selected item: its two titles and the kind shown beside its name.
    // Returns its index.
    int AddItem(const QString &name, const QString &database, int kind);
    // The line of a related object (database, name, kind): an existing one
    // of the same database, name and kind, else a new one placed by
    // database + tab + name (another kind of the same name beside it).
    int ObjectLine(const QString &database, const QString &name, int kind);
    // The line of a column: the same name and type text share it.
    int FieldLine(const QString &column, const QString &typeText);
    // Puts a mark into the crossing of an item and a line.
    void Mark(int item, int line, const QString &mark);

    int ItemCount() const { return int(m_items.size()); }
    int LineCount() const { return int(m_order.size()); }
    // The grid's extent, titles included (at least 3 by 3).
    int RowCount() const;
    int ColCount() const;
    // The cell as the grid shows it; the kind of its icon (0: none).
    QString Cell(int col, int row) const;
    int Kind(int col, int row) const;

    // Fills the grid: 2 fixed rows and columns, every cell, the kinds in the
    // cells' object slots.
    void Fill(TzkStringGrid *grid) const;

private:
    struct Title
    {
        QString Key; // database + tab + name, or column + tab + type text
        QString Name;
        QString Second; // the database or the type text
        int Kind = 0;
        std::vector<std::pair<int, QString>> Marks; // item, mark
    };
    int insertLine(int position, Title title);

    bool m_itemsAreRows;
    std::vector<Title> m_items;
    std::vector<Title> m_lines; // in creation order
    std::vector<int> m_order;   // line indexes in key order
};

// --- Workbook output ---------------------------------------------------------------------

// How often the template's data block is copied down and across for a grid
// of that size: rows 3 to blockRows + 2 and columns 3 to blockCols + 2 hold
// one block, rows and columns 1-2 the titles.
struct TMatrixBlockCopies
{
    int Rows = 0;
    int Cols = 0;
    bool operator==(const TMatrixBlockCopies &) const = default;
};
TMatrixBlockCopies MatrixBlockCopies(int gridRows, int gridCols, int blockRows, int blockCols);

// Writes the grid's texts (`cells[row][col]`) into the target workbook: the
// target itself when it exists, else a copy of the template (an .xls
// template taken as its twin with the target's extension) with its block
// copied to cover the grid, else a new workbook. Cell A1 gets the caption.
// The target is replaced only once the new file is complete. Raises
// Exception, the target untouched.
void WriteMatrixWorkbook(const QString &target, const QString &templateFile, const QList<QStringList> &cells,
                         const QString &caption, int blockRows, int blockCols);

// Puts the shipped template zkmatrix.xlsx of `from` (the program's
// "xlsdef/" folder) into the report definition folder, unless a file of
// that name is there already (the user's own is never replaced).
void InstallMatrixTemplate(const QString &from);

// --- The window ------------------------------------------------------------------------

class TfrmMatrix
    : public TzkForm
    , public IzkChildMenu
{
    Q_OBJECT
public:
    enum Page { pgReferenced = 0, pgReferences = 1, pgField = 2 };

    // A further window on the owner's selected objects each time; closes
    // with its connection window.
    explicit TfrmMatrix(TfrmObject *AOwner);

    // S1 when the connection's server is at least `Version`, else S2.
    QString VerStr(int Version, const QString &S1, const QString &S2) const;

    void Reload() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;
    QMenu *ChildMenu() const override { return mnuMatrix; }

    // The page's caption, as the workbook's A1 shows it.
    QString PageCaption() const;

    void actCopyExecute();
    void actExcelExecute();

    // The workbook name dialog (ShowExcelSaveDialog); tests replace it.
    std::function<bool(QWidget *owner, QString &fileName)> AskExcelFile;

    QTabWidget *pagMatrix = nullptr;
    QWidget *tabObject2 = nullptr;
    QWidget *tabObject1 = nullptr;
    QWidget *tabField = nullptr;
    TzkStringGrid *grdMatrix = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnOutput = nullptr;
    QMenu *mnuMatrix = nullptr;
    QMenu *popOutput = nullptr;
    TzkActionList *actList = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actOutput = nullptr;
    QAction *actExcel = nullptr;
    QAction *actCopy = nullptr;
    QAction *actExit = nullptr;
    TFDQuery *qryObject = nullptr;
    TFDQuery *qryIndex = nullptr;
    TFDQuery *qryTable = nullptr;

protected:
    bool event(QEvent *event) override;

private:
    TfrmObject *Connection() const;
    void pagMatrixChange();
    void grdMatrixDrawCell(int ACol, int ARow, const QRect &Rect);
    // Reads one item into the table; raises what the server raises.
    void ReadObjectItem(TMatrixTable &table, int item, const QString &database, const QString &schema,
                        const QString &name, int kind);
    void ReadFieldItem(TMatrixTable &table, int item, const QString &database, const QString &schema,
                       const QString &name, int kind, bool index);
    void SizeTitles();
    // Cells as large as the grid's font needs for a mark drawn 3 pixels in
    // (18 pixels at least); the title rows and columns keep their sizes.
    void FitCellsToFont();
    static void RunSafely(const std::function<void()> &step);

    QWidget *m_gridPage = nullptr;
    bool m_shown = false;
};
