#pragma once

// A table's definition as the catalogue gives it, and the catalogue texts
// that read it. The table editor fills its controls from a TTableDef; the
// script builders read the same record, so they can be tested without a
// window.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TFDQuery;
class TfrmObject;

// A column with a named default constraint.
struct TDefaultColumn
{
    QString ColumnName;
    QString DefaultName;
    bool operator==(const TDefaultColumn &) const = default;
};

// One column as the column grid shows it (texts of its cells).
struct TTableColumn
{
    QString Name;
    QString DataType;
    QString Length; // length, precision or "precision,scale"; "max"
    bool Primary = false;
    bool NotNull = false;
    QString Default; // or "IDENTITY(seed, increment)"
    QString Collation;
    QString Mask; // masking function; empty below 13 and on Azure
    QString Comment;
    bool Identity = false;
    int LoadedRow = 0; // 1, 2, ... in catalogue order
    bool operator==(const TTableColumn &) const = default;
};

// The system-versioning state (version 13 and later).
struct TTableTemporal
{
    bool Read = false;    // the state was read (version 13, a shown page control)
    int TemporalType = 0; // 0 plain, 1 history table, 2 system-versioned
    QString HistorySchema;
    QString HistoryTable;
    QString StartColumn;
    QString EndColumn;
    bool StartHidden = false;
    bool EndHidden = false;
    bool operator==(const TTableTemporal &) const = default;
};

// One line of the constraint list: a constraint, an index or a trigger of
// the table, with the four texts the list shows (type, parameters, state,
// the table's schema). The CREATE, ALTER and compile builders read these.
struct ConstEntry
{
    enum TKind { ckConstraint, ckIndex, ckTrigger };
    TKind Kind = ckConstraint;
    QString Name;
    QString Type;   // "PRIMARY KEY", "UNIQUE KEY", "FOREIGN KEY", "CHECK"; "UNIQUE INDEX", ...; "TRIGGER"
    QString Param;  // key columns, the reference, the check clause; index columns; firing events
    QString State;  // "ENABLED" or "DISABLED"
    QString Schema; // the table's schema as the catalogue gives it
    bool Disabled() const { return State == QLatin1String("DISABLED"); }
    // The object-kind code: 66 constraint, 46 index, 57 trigger.
    int ImageIndex() const;
    bool operator==(const ConstEntry &) const = default;
};

struct TTableDef
{
    qint64 Id = 0;
    QString Comment;
    qint64 Seed = 0; // 0 for a table without identity
    qint64 Increment = 0;
    QList<TTableColumn> Columns;
    TTableTemporal Temporal;
    QList<TDefaultColumn> DefaultColumns;
    QStringList Primary;           // key order
    QList<ConstEntry> Constraints; // in the list's order: constraints, indexes, triggers
};

// The seven catalogue texts of a table for one server.
struct TTableQueries
{
    QString Table;    // :OWNER, :NAME
    QString Column;   // :id
    QString Const1;   // :OWNER, :TABLENAME (constraints)
    QString Const2;   // indexes
    QString Const3;   // triggers
    QString Temporal; // :id, no use line
    QString ConstDef; // :OWNER, :TABLENAME, no use line
};

// `use` is the connection window's use text of the table's database (empty
// for none); a name beginning with "#" (a temporary table, whose catalogue
// name carries a suffix) is found by a like condition.
TTableQueries TableQueries(const QString &use, int dbVer, bool isAzure, const QString &tableName);

// The constraint list's per-entry texts. `use` as above; the two key-column
// texts differ in their blanks before "order" (PK/UQ two, FK one).
struct TConstQueries
{
    QString KeyColumns;    // :CONSTNAME, :SCHEMA
    QString FKColumns;     // :CONSTNAME, :SCHEMA
    QString FKReference;   // :CONSTNAME
    QString FKRefColumns;  // :OWNER_TABLE, :IDXNAME
    QString CheckClause;   // :CONSTNAME
    QString IndexColumns;  // :OWNER, :TABLENAME, :IDXNAME (from 9) or :INDEX_NAME (before)
    QString IndexIncluded; // empty before 9
};
TConstQueries ConstQueries(const QString &use, int dbVer, bool isAzure);

// The firing text of a trigger from its OBJECTPROPERTY flags ("1" is set).
QString TriggerFiringText(bool insert, bool update, bool del, bool insteadOf, bool after);

// The statement of a constraint-list command; `db`, `schema` and `table`
// are the window's, `entry` the chosen line. Names are bracketed.
enum TConstCommand { ccDelete, ccEnable, ccDisable };
QStringList ConstCommandSQL(TConstCommand command, const ConstEntry &entry, const QString &db, const QString &schema,
                            const QString &table, bool isAzure);

// The primary-key call (parameters :OWNER and :NAME).
QString PrimaryKeySQL();

// The length cell of a column: "max", a length, "precision,scale", a
// precision or a scale by its type; empty for other types.
QString ColumnLengthText(const QString &dataType, const QString &maxLength, const QString &precision,
                         const QString &scale, const QString &timeScale, int dbVer);

// The column at the current row of an open column query (qryColumn).
TTableColumn ColumnFromRow(const TFDQuery &query, int row, int dbVer, bool isAzure, qint64 seed, qint64 increment);

// Reads the catalogue through the connection window, in the order the
// editor needs: table row, temporal state, columns, defaults, key.
class TTableDefReader
{
public:
    TTableDefReader(TfrmObject *connection, const QString &database, const QString &schema, const QString &name);

    const TTableQueries &Queries() const { return m_queries; }

    // The table row (id, comment, identity); false when the table is not
    // there.
    bool ReadTable(TFDQuery &query, TTableDef &def) const;
    void ReadTemporal(TFDQuery &query, TTableDef &def) const;
    void ReadColumns(TFDQuery &query, TTableDef &def) const;
    // The default constraints' names and the key's columns in key order.
    // Errors reach the caller: the list is then empty (defaults) or as it
    // was (key).
    void ReadDefaultColumns(TFDQuery &query, TTableDef &def) const;
    void ReadPrimary(TTableDef &def) const;
    // The constraint, index and trigger lines (queries already prepared
    // with the table texts). Each line's own queries run on a query of
    // their own, after the list query has been read whole. `refPrefix`
    // gives the schema prefix of a foreign key's referenced table.
    void ReadConstraints(TFDQuery &const1, TFDQuery &const2, TFDQuery &const3, TTableDef &def,
                         const std::function<QString(const QString &refSchema)> &refPrefix) const;

private:
    TfrmObject *m_connection;
    QString m_schema;
    QString m_name;
    QString m_use;
    TTableQueries m_queries;
};
