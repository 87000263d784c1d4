#pragma once

// The storage-clause frame of the table, index and constraint editors: where
// the object is stored (a file group, a partition scheme with its column, or
// for a table a temporary table's scope), read from the catalogue, checked
// before a compile and written as the "ON" line of the CREATE script.
//
//   fraStorage->Init(db, schema, name, QString());  // each load, first
//   fraStorage->ShowDefine();                        // after the host's own catalogue queries
//   fraStorage->Save();                              // at the end of the load
//   ...
//   if (fraStorage->IsCreate()) ...                  // the object must be re-created
//   fraStorage->GetSourceCreate(lines);              // "ON [FG2]"

#include <QString>
#include <QStringList>
#include <QWidget>

class QGroupBox;
class QLabel;
class QStackedWidget;
class TFDQuery;
class TfrmObject;
class TzkComboBox;
class TzkForm;
class TzkRadioButton;

// The kinds of cmbStorageType, told by the item text.
enum TStorageKind { skFileGroup, skTemporary, skPartition };

// "一時表" is the temporary kind, "パーティション" the partition kind, any other
// text the file-group kind.
TStorageKind StorageKindOfText(const QString &text);

// The storage clause of a CREATE script, or an empty text when there is
// none: "ON [FG]" for a non-empty file group (always bracketed, "]" doubled,
// a typed "[FG]" taken as it is), "ON scheme(column)" through BracketName
// when both are given, nothing for a temporary table. Names of the
// catalogue (`fromCatalogue`) are never taken as bracketed already.
QString storageClause(TStorageKind kind, const QString &fileGroup, const QString &scheme, const QString &column,
                      bool fromCatalogue = false);

// The frame's catalogue texts for one object kind (45 table, 46 index, 66
// constraint) and server version. Parameters, bound by position:
//   table, constraint: OWNER, NAME
//   index: OWNER, NAME, TBLOWNER, TBLNAME (the schema twice, then the table)
struct TStorageQueries
{
    QString FileGroup; // qryFileGroup; no use line
    QString Partition; // qryPartition; no use line; empty for a table before 9
    QString Kind;      // the data-space type; empty before 9 (no kind is read)
};
TStorageQueries StorageQueries(int objType, int dbVer);

class TfraStorage : public QWidget
{
    Q_OBJECT
public:
    // The owner is the editor window (TzkForm) the frame is placed in, found
    // when it is first needed.
    explicit TfraStorage(QWidget *parent = nullptr);

    // Prepares the frame for one object. The kind list, the table name and
    // the query texts are fixed by the first call only; later calls take the
    // names (a reload).
    void Init(const QString &DataBase, const QString &Schema, const QString &ObjectName, const QString &TableName);
    // The table of an index, known only after the index editor's load.
    void setTableName(const QString &TableName) { FTableName = TableName; }
    // Reads and shows the object's storage; sets the owner's Modified, which
    // the host clears after its load. Does nothing before Init.
    void ShowDefine();
    void Save();
    // A control changed since Save: the object must be re-created.
    bool IsCreate() const;
    // Refuses an incomplete choice: a warning, the focus on the field,
    // EAbort.
    void Check();
    // Appends the storage clause line, in script mode or with the option
    // ShowStorageSource on; nothing before Init.
    void GetSourceCreate(QStringList &Source) const;
    // The partition schemes, and the columns of a table, in server order.
    void GetPartition(QStringList &ListData, const QString &Database);
    void GetColumn(QStringList &ListData, const QString &Database, const QString &Owner, const QString &TableName);

    // The kind shown (by the page).
    TStorageKind Kind() const;
    int ObjType() const { return FObjType; }
    QString TableName() const { return FTableName; }

    // Handlers.
    void cmbStorageTypeChange();
    void OnChange();
    void cmbFileGroupDropDown();
    void cmbPartitionDropDown();
    void cmbPartItemDropDown();

    // --- Components ---
    QWidget *pnlStorageType = nullptr;
    QLabel *lblStorageType = nullptr;
    TzkComboBox *cmbStorageType = nullptr;
    QStackedWidget *pagStorage = nullptr;
    QWidget *tabFileGroup = nullptr;
    QWidget *tabPartition = nullptr;
    QWidget *tabTemporary = nullptr;
    QLabel *lblFileGroup = nullptr;
    TzkComboBox *cmbFileGroup = nullptr;
    QLabel *lblPartition = nullptr;
    TzkComboBox *cmbPartition = nullptr;
    QLabel *Label1 = nullptr;
    TzkComboBox *cmbPartItem = nullptr;
    QGroupBox *grpOnCommit = nullptr;
    TzkRadioButton *rdoLocal = nullptr;
    TzkRadioButton *rdoGlobal = nullptr;
    TFDQuery *qryFileGroup = nullptr;
    TFDQuery *qryPartition = nullptr;

private:
    TzkForm *Owner() const;
    TfrmObject *Connection() const;
    // The parameters of the frame's queries, in their order.
    QStringList QueryParams() const;
    // The first row of a query of the frame, the query closed afterwards;
    // empty texts for an empty result.
    QStringList FirstRow(TFDQuery *query);
    // Refills a combo's items keeping its text; no Modified.
    void FillItems(TzkComboBox *combo, const QStringList &items);
    void SelectKind(const QString &text);

    mutable TzkForm *FOwner = nullptr;
    int FObjType = -1;
    QString FDataBase;
    QString FSchema;
    QString FObjectName;
    QString FTableName;
    QString FKindSQL;
    bool m_filling = false; // a drop-down refills its items: no edit
};
