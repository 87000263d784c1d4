#pragma once

// The column tool "表・列": a small stay-on-top window, one per connection
// window, listing the tables, views and synonyms of one schema with their
// columns, and copying a column list or a SELECT, INSERT or UPDATE skeleton.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class TFDQuery;
class TfrmObject;
class TzkListView;
class TzkStrEdit;

// --- Texts ----------------------------------------------------------------------------------

// One selected column: its table and its own name.
struct TFieldColumn
{
    QString Table;
    QString Column;
};

// The column list of the copy and of SELECT: each column, a catalogue name,
// through BracketCatalogName, after its table's alias and "." when the table got a
// non-empty one (aliases are asked only with more than one table; a table
// without an entry gets no prefix), joined by ",".
QString FieldColumnText(const QList<TFieldColumn> &columns, const QHash<QString, QString> &aliases);
// "SELECT cols FROM t1 a,t2 b" ("*" without a column; a single table
// followed by a blank), each table named as FieldTableName names it in its
// schema, formatted. In every skeleton names keep their case; only the
// keywords follow the case option.
QString FieldSelectText(const QStringList &tables, const QList<TFieldColumn> &columns,
                        const QHash<QString, QString> &aliases, const QString &schema = QString(),
                        const QString &defaultSchema = QString());
// The table as INSERT and UPDATE name it: with its schema in front when
// that is not the login's default schema (compared case-sensitively).
QString FieldTableName(const QString &schema, const QString &table, const QString &defaultSchema);
// "INSERT INTO table (cols) VALUES()", formatted.
QString FieldInsertText(const QString &table, const QStringList &columns);
// "UPDATE table SET" CR LF and one "col= " per column, formatted.
QString FieldUpdateText(const QString &table, const QStringList &columns);

// --- Statements -------------------------------------------------------------------------------

// The type letters of the table list: tables (with system tables from
// version 10), views, synonyms; without the leading comma.
QString FieldTypeLetters(bool tables, bool views, bool synonyms, int version);
// The table list by the marker :OWNER.
QString FieldTableSQL(const QString &use, const QString &letters, int version, bool azure);
// A synonym's base object (schema, name) by :OWNER and :NAME.
QString FieldSynonymSQL(const QString &use);
// The columns of a table by position (schema, name).
QString FieldColumnSQL(const QString &use, int version, bool azure);
// The primary-key columns of a table by position (schema, name).
QString FieldKeySQL(const QString &use, bool azure);

// --- The window -------------------------------------------------------------------------------

class TfrmField : public QWidget
{
    Q_OBJECT
public:
    // The connection window's column tool, made on first use and shown on
    // the database and schema given (or the connection's), with TableName
    // chosen when it is listed.
    static TfrmField *ShowWindow(TfrmObject *AOwner, const QString &TableDatabase, const QString &TableSchema,
                                 const QString &TableName);
    explicit TfrmField(TfrmObject *AOwner);
    ~TfrmField() override;

    TfrmObject *Owner() const { return FOwner; }

    void PrepareColumnQueries();
    void LoadTableList();
    void LoadColumnList();

    void chkButtonClick(QToolButton *Sender);
    void lstTableClick();
    void lstColumnClick(int item);
    void mnuCopyClick();
    void mnuCopySelectClick();
    void mnuCopyInsertClick();
    void mnuCopyUpdateClick();
    void btnExitClick();

    // The list the copy acts on: the one that had the focus last inside the
    // window; null when another control of the window had it.
    QWidget *CopyTarget() const { return m_copyTarget; }

    QWidget *pnlPersonalColor = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnCopy = nullptr;
    QToolButton *btnExit = nullptr;
    QToolBar *tolOption = nullptr;
    QToolButton *btnTable = nullptr;
    QToolButton *btnView = nullptr;
    QToolButton *btnSynonym = nullptr;
    QWidget *pnlTop = nullptr;
    QComboBox *cmbDatabase = nullptr;
    QComboBox *cmbOwner = nullptr;
    TzkStrEdit *txtFindTable = nullptr;
    TzkStrEdit *txtFindColumn = nullptr;
    QSplitter *splMain = nullptr;
    QListWidget *lstTable = nullptr;
    TzkListView *lstColumn = nullptr;
    QMenu *popField = nullptr;
    QAction *mnuCopy = nullptr;
    QAction *mnuCopySelect = nullptr;
    QAction *mnuCopyInsert = nullptr;
    QAction *mnuCopyUpdate = nullptr;
    TFDQuery *qryTable = nullptr;
    TFDQuery *qrySynonym = nullptr;
    TFDQuery *qryColumn = nullptr;
    TFDQuery *qryIndex = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LoadWindowLayout();
    void SaveWindowLayout();
    void FillCombos(const QString &database, const QString &schema);
    QList<QListWidgetItem *> SelectedTableItems() const;
    QStringList SelectedTables() const;
    QList<TFieldColumn> SelectedColumns() const;
    // Asks each table's alias; false on Cancel.
    bool AskAliases(const QStringList &tables, QHash<QString, QString> &aliases) const;
    void SetClipboard(const QString &text);
    void FocusChanged(QWidget *now);
    void FormResize();
    template<typename F>
    void RunSafely(F step);

    TfrmObject *FOwner = nullptr;
    QPointer<QWidget> m_copyTarget;
    QString m_use;
    QStringList m_columnTables; // the tables of the column list, in list order
    // The object kind (image number) of each row of lstTable: kept beside the
    // list, as an item's own data costs more to set than the item to make.
    std::vector<int> m_tableKinds;
    bool m_synonyms = true; // the server has synonyms (version 9 on)
    // Cut in the destructor: the application's focus moves while the widget
    // part is torn down, after this class is gone.
    QMetaObject::Connection m_focusConnection;
};

// Registers the window in the opening table.
void RegisterFieldWindow();
