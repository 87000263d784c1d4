#pragma once

// The storage window "ファイルグループ情報": the filegroups or the files of
// one database with sizes in a chosen unit, used and free space and usage
// bars, and the storage commands on the selected rows (open and new in the
// filegroup and file editor, default, read-only, on-line, off-line, shrink,
// delete, script).

#include "admin/ftoollist.h"

#include <QList>
#include <QString>
#include <QStringList>

class QComboBox;
class QTabWidget;
class TFDQuery;

// --- Sizes -------------------------------------------------------------------------

// A size unit of the unit combo: its divisor of bytes and its decimals.
struct TStorageUnit
{
    QString Name;
    double Divisor;
    int Decimals;
};
const QList<TStorageUnit> &StorageUnits();

// A number with "," between thousands and "." before `decimals` rounded
// decimals, padded with blanks to nine characters on the left: 100 with one
// decimal gives "    100.0". Never the system's locale.
QString FormatStorageNumber(double value, int decimals);
// The usage fraction as the list keeps it for its bar (15 significant digits).
QString FormatUsageFraction(double fraction);

// One filegroup's growth limit in pages from its files' (maxsize, size):
// -1 when any file grows without limit, else the sum of each file's larger
// of its maximum and its size (a maximum of 0 means the file does not grow).
qint64 FileGroupMaxPages(const QList<QPair<qint64, qint64>> &maxAndSize);

// --- Statements --------------------------------------------------------------------

// The list queries (each after the database's use line when the caller adds
// it): the filegroups with their pages, used pages, flags and file counts;
// the files from version 9 (parameter :DB, the database) or before.
QString StorageFileGroupSQL();
QString StorageFileSQL(int DBVer);
// The limits and sizes of one filegroup's files (parameter :ID, its id).
QString StorageFileGroupMaxSQL();

// The commands' statements; `use` is the use text of the database or of
// master that goes before.
QString StorageDefaultSQL(const QString &use, const QString &database, const QString &fileGroup);
QString StorageReadOnlySQL(const QString &use, const QString &database, const QString &fileGroup, bool readOnly,
                           int DBVer);
QString StorageOnlineSQL(const QString &useMaster, const QString &database, const QString &file,
                         const QString &fileGroup);
QString StorageOfflineSQL(const QString &useMaster, const QString &database, const QString &file);
// The question before files go offline: their names (the first ten) and
// that only a restore brings them back.
QString StorageOfflineQuestion(const QStringList &files);
QString StorageShrinkSQL(const QString &use, const QString &file);
QString StorageFilesOfGroupSQL(const QString &use, const QString &fileGroup);
QString StorageRemoveFileSQL(const QString &database, const QString &file);
QString StorageRemoveFileGroupSQL(const QString &database, const QString &fileGroup);

// --- The window ----------------------------------------------------------------------

// One column of a page: the caption, width, alignment and visibility. Its
// index in its table is its tag: the loader fills a cell by tag, never by the
// column's position, so a hidden column never shifts another's value.
struct TStorageColumn
{
    QString Name;
    int Size;
    Qt::Alignment Align;
    bool Visible;
};

class TfrmStorage : public TfrmToolList
{
    Q_OBJECT
public:
    enum { kFileGroupPage = 0, kFilePage = 1 };
    // The cells a row keeps by tag, so the commands read the name, the
    // read-only state and the filegroup whatever columns are shown.
    enum { kTagName = 0, kTagFileGroupReadOnly = 7, kTagFileFileGroup = 3 };
    // A cell past the columns, never shown: "1" on the PRIMARY filegroup and
    // on the primary data file, which cannot be removed. The tag is the
    // page's column count, so an added column never overlaps it.
    static int PrimaryTag(int page);

    // The window for the connection window, shown, on `database` (empty: the
    // connection's current one); EAbort when one of the same caption is open
    // (brought to the front).
    static TfrmStorage *ShowWindow(TfrmObject *AOwner, const QString &database);
    explicit TfrmStorage(TfrmObject *AOwner);

    TzkListView *List() const override { return lstObject; }
    QString ExcelListName() const override;

    void Reload() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;
    void cmbConnectionChange();

    int Page() const;
    void SetPage(int page);
    // The database the list shows.
    QString Database() const;
    // The row's cell of the column tagged `tag`, shown or not.
    QString Cell(int item, int tag) const;
    // The names of the selected rows, in list order.
    QStringList SelectedNames() const;
    // The tag of the list column at `column`.
    int ColumnTag(int column) const { return m_tags.value(column, -1); }
    const QList<TStorageColumn> &Columns(int page) const { return page == kFilePage ? FFILECol : FTBSCol; }

    void actNewExecute();
    void actOpenExecute();
    void actDefaultExecute();
    void actReadOnlyExecute();
    void actOnlineExecute();
    void actOfflineExecute();
    void actShrinkExecute();
    void actDeleteExecute();
    void actScriptExecute();
    // The script run over the selected rows into `path` (the file with the
    // option OneScript, else the folder); failures are named at the end.
    void RunScript(const QString &path);

    QTabWidget *pagStorage = nullptr;
    QWidget *tabTBS = nullptr;
    QWidget *tabFile = nullptr;
    TzkListView *lstObject = nullptr;
    QComboBox *cmbSize = nullptr;
    QComboBox *cmbDatabase = nullptr;
    TFDQuery *qryObject = nullptr;
    QAction *actOnline = nullptr;
    QAction *actOffline = nullptr;
    QAction *actDefault = nullptr;
    QAction *actReadOnly = nullptr;
    QAction *actShrink = nullptr;

private:
    void UpdateActions();
    void FillDatabases(const QString &select);
    void MoveListTo(int page);
    // The widths of the shown columns into the page's table, by tag.
    void KeepColumnWidths();
    const TStorageUnit &CurrentUnit() const;
    void AddFileGroupRow(const QString &database);
    void AddFileRow();
    void AddRow(int image, const QStringList &cells);
    void DrawSubItem(QPainter *painter, const QStyleOptionViewItem &option, int item, int column, bool &defaultDraw);
    // Runs `statement(row)` for each selected row between a commit and
    // AutoTran's restart, past a refused one; then reloads, and when a row
    // was refused tells which files took `state` and which did not.
    void RunOnRows(const QString &state, const std::function<QString(int item)> &statement);

    QList<TStorageColumn> FTBSCol;
    QList<TStorageColumn> FFILECol;
    QList<int> m_tags;
    int m_page = kFileGroupPage;
};

void RegisterStorageWindow();
