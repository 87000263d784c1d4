/*
 * Builds a cross table of database objects for a window with three tabs: what refers to each
 * selected object, what each one refers to, and which table holds which column. Reload walks the
 * selection of the owning connection window; for each object it runs the catalogue statements
 * built by the Matrix...SQL functions and collects the answers in a TMatrixTable. That table keeps
 * its lines sorted by key while it grows, and Fill hands the finished texts and object kinds to
 * the one grid shared by the tabs. Copying and workbook output work from the grid, not from the
 * database, so they give what was last read. Reading, copying and output can be stopped with ESC
 * and keep the part already done.
 */
#include "tools/fmatrix.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_loop.h"
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "controls/zkdbgrid.h"
#include "controls/zkgrid.h"
#include "controls/zkxlsdef.h"
#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_outcome.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/db.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxtemplate.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString kTemplateName = QStringLiteral("zkmatrix.xlsx");

// A piece already as long as the width comes back uncut. Several pieces of the statements end
// without a blank, so this padding is also what separates them from the next piece: "from
// sysobjects a" would otherwise run into "join".
QString pad(const QString &piece, int width)
{
    return piece.leftJustified(width, QLatin1Char(' '));
}

// The object's name as a quoted Unicode literal of its bracketed two-part
// name, for object_id().
QString objectLiteral(const QString &schema, const QString &name)
{
    return QStringLiteral("N") + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(name));
}

// The grid keeps one pointer per cell; the kind number travels in it as a plain value through
// intptr_t. It points at nothing and must not be dereferenced, only turned back by slotKind.
void *kindSlot(int kind)
{
    return reinterpret_cast<void *>(static_cast<std::intptr_t>(kind));
}

int slotKind(void *slot)
{
    return int(reinterpret_cast<std::intptr_t>(slot));
}

// Zero and negative numbers mean no picture, and without a main form or its image list there is
// none either. Callers then get an empty QIcon, which can be set on an action or painted without
// effect.
QIcon mainImage(int image)
{
    if (image > 0 && zkMainForm && zkMainForm->imgMain())
        return zkMainForm->imgMain()->Icon(image);
    return QIcon();
}

} // namespace

// --- Catalogue statements -------------------------------------------------------

QString MatrixXTypeSQL(const QString &use)
{
    // For an unknown object object_id() is null and the comparison matches no row. ReadObjectItem
    // then keeps an empty xtype, which selects the general statement with neither the trigger nor
    // the table additions.
    return use
           + QStringLiteral("select xtype from sysobjects where id = object_id(QUOTENAME(:OWNER) + '.' + "
                            "QUOTENAME(:NAME))");
}

QString MatrixReferenceSQL(const QString &use, const QString &xtype, const QString &schema, const QString &name,
                           bool azure, int version)
{
    // The later union branches name the object by this literal instead of by markers. The
    // statement so keeps just the two markers of its first select, which ReadObjectItem fills by
    // position; a further marker would stay without a value.
    const QString O = objectLiteral(schema, name);
    // sysobjects.xtype is a two-character column, so a table comes back as "U" and a blank;
    // untrimmed, the comparison with "U" below would fail.
    const QString x = xtype.trimmed();
    QString s;
    // Every branch returns the same three columns in the same order: database, object name, xtype.
    // ReadObjectItem reads them by position, and union needs matching column lists, so a change to
    // one select has to be made in all of them.
    if (x != QLatin1String("TR")) {
        // The inner join on referenced_id drops dependencies for which the server has no id, such
        // as names it could not resolve or that lie in another database.
        if (azure)
            s = use + QStringLiteral("select distinct db_name(), object_name(a.referenced_id), b.xtype ")
                + QStringLiteral("from sys.sql_expression_dependencies a ") + QStringLiteral("join sysobjects b ")
                + QStringLiteral("on a.referenced_id = b.id ")
                + QStringLiteral("where a.referencing_id = object_id(QUOTENAME(:OWNER) + '.' + QUOTENAME(:TABLE)) ");
        else
            s = use + QStringLiteral("select distinct db_name(), object_name(a.depid), b.xtype ")
                + QStringLiteral("from sysdepends a ") + QStringLiteral("join sysobjects b ")
                + QStringLiteral("on a.depid = b.id ")
                + QStringLiteral("where a.id = object_id(QUOTENAME(:OWNER) + '.' + QUOTENAME(:TABLE)) ");
        // sys.synonyms is asked for from version 9 on only; an older server would reject the whole
        // statement because of it. The plain union also removes a row that the first select has
        // already given.
        if (version >= 9)
            // The synonym's base object: the synonym matched by its id, not
            // by its bare name (resolved in the default schema).
            s += CRLF + QStringLiteral("union ")
                 + QStringLiteral("select db_name(), object_name(object_id(e.base_object_name)), f.xtype ")
                 + QStringLiteral("from sys.synonyms e ")
                 + QStringLiteral("inner join sysobjects f on object_id(e.base_object_name) = f.id ")
                 + QStringLiteral("where e.object_id = object_id(") + O + QStringLiteral(") ");
    } else {
        // A trigger is answered with the table it belongs to, taken from parent_obj; the objects
        // used in its body are not listed here. They show up under the table itself, through the
        // trigger branch for "U".
        s = use + pad(QStringLiteral("select distinct db_name(), object_name(a.parent_obj), b.xtype "), 62)
            + pad(QStringLiteral("from sysobjects a"), 62) + pad(QStringLiteral("join sysobjects b"), 62)
            + pad(QStringLiteral("on a.parent_obj = b.id"), 62)
            + QStringLiteral("where a.id = object_id(QUOTENAME(:OWNER) + '.' + QUOTENAME(:NAME)) ");
    }
    // A table has no body of its own, so its references come from two further places: whatever its
    // triggers use, and the tables its foreign keys point to. In sysreferences rkeyid is the
    // referenced table and constid the constraint, whose owning table is compared with the object.
    if (x == QLatin1String("U")) {
        s += CRLF;
        if (azure)
            s += QStringLiteral("union ") + QStringLiteral("select db_name(), object_name(a.referenced_id), c.xtype ")
                 + QStringLiteral("from sys.sql_expression_dependencies a inner join sysobjects b on "
                                  "a.referencing_id = b.id ")
                 + QStringLiteral("inner join sysobjects c on a.referenced_id = c.id ")
                 + QStringLiteral("where b.xtype = 'TR' ") + QStringLiteral("and b.parent_obj = object_id(") + O
                 + QStringLiteral(")") + QStringLiteral(" union ")
                 + QStringLiteral("select db_name(), object_name(a.rkeyid), c.xtype ")
                 + QStringLiteral("from sysreferences a ")
                 + QStringLiteral("inner join sys.all_objects b on a.constid = b.object_id ")
                 + QStringLiteral("inner join sysobjects c on a.rkeyid = c.id ")
                 + QStringLiteral("where b.parent_object_id = object_id(") + O + QStringLiteral(")");
        else
            s += QStringLiteral("union ") + QStringLiteral("select db_name(), object_name(a.depid), c.xtype ")
                 + QStringLiteral("from sysdepends a inner join sysobjects b on a.id = b.id ")
                 + (version >= 9 ? QStringLiteral("inner join sys.sysobjects c on a.depid = c.id ")
                                 : QStringLiteral("inner join sysobjects c on a.depid = c.id "))
                 + QStringLiteral("where b.xtype = 'TR' ") + QStringLiteral("and b.parent_obj = object_id(") + O
                 + QStringLiteral(")") + QStringLiteral(" union ")
                 + QStringLiteral("select db_name(), object_name(a.rkeyid), c.xtype ")
                 + QStringLiteral("from sysreferences a ")
                 + QStringLiteral("inner join sysconstraints b on a.constid = b.constid ")
                 + QStringLiteral("inner join sysobjects c on a.rkeyid = c.id ")
                 + QStringLiteral("where b.id = object_id(") + O + QStringLiteral(")");
    }
    return s;
}

// The opposite direction to MatrixReferenceSQL: the object stands on the referenced side, and the
// referencing ids are listed. The column order and the two leading markers are the same, so
// ReadObjectItem treats both statements alike.
QString MatrixReferencedSQL(const QString &use, const QString &xtype, const QString &schema, const QString &name,
                            bool azure, int version)
{
    const QString O = objectLiteral(schema, name);
    QString s;
    if (azure)
        s = use + QStringLiteral("select distinct db_name(), object_name(a.referencing_id), b.xtype ")
            + QStringLiteral("from sys.sql_expression_dependencies a ") + QStringLiteral("join sysobjects b ")
            + pad(QStringLiteral("on a.referencing_id = b.id"), 74)
            + QStringLiteral("where a.referenced_id = object_id(QUOTENAME(:OWNER) + '.' + QUOTENAME(:NAME)) ");
    else
        s = use + QStringLiteral("select distinct db_name(), object_name(a.id), b.xtype ")
            + QStringLiteral("from sysdepends a ") + QStringLiteral("join sysobjects b ")
            + pad(QStringLiteral("on a.id = b.id"), 62)
            + QStringLiteral("where a.depid = object_id(QUOTENAME(:OWNER) + '.' + QUOTENAME(:NAME)) ");
    // Foreign keys are not among the dependencies read above, so for a table the owners of the
    // constraints whose rkeyid is this table are added.
    if (xtype.trimmed() == QLatin1String("U")) {
        s += CRLF;
        if (azure)
            s += QStringLiteral("union ")
                 + QStringLiteral("select db_name(), object_name(b.parent_object_id), c.xtype ")
                 + QStringLiteral("from sysreferences a ")
                 + QStringLiteral("inner join sys.all_objects b on a.constid = b.object_id ")
                 + QStringLiteral("inner join sysobjects c on a.rkeyid = c.id ")
                 + QStringLiteral("where a.rkeyid = object_id(") + O + QStringLiteral(")");
        else
            s += QStringLiteral("union ") + QStringLiteral("select db_name(), object_name(b.id), c.xtype ")
                 + QStringLiteral("from sysreferences a ")
                 + QStringLiteral("inner join sysconstraints b on a.constid = b.constid ")
                 + QStringLiteral("inner join sysobjects c on a.rkeyid = c.id ")
                 + QStringLiteral("where a.rkeyid = object_id(") + O + QStringLiteral(")");
    }
    // From version 9 on two more branches follow for every xtype: the synonyms whose base name
    // resolves to this object, and the triggers whose parent it is.
    if (version >= 9) {
        s += CRLF + QStringLiteral("union ") + QStringLiteral("select db_name(), e.name, f.xtype ")
             + QStringLiteral("from sys.synonyms e ") + QStringLiteral("inner join sysobjects f on e.object_id = f.id ")
             + QStringLiteral("where object_id(e.base_object_name) = object_id(") + O + QStringLiteral(")");
        s += CRLF + QStringLiteral("union ") + QStringLiteral("select db_name() , a.name, a.xtype ")
             + QStringLiteral("from sysobjects a ")
             + QStringLiteral("inner join sysobjects b on a.parent_obj = b.id and a.xtype ='TR' ")
             + QStringLiteral("where a.parent_obj = object_id(") + O + QStringLiteral(")");
    }
    return s;
}

QString MatrixPrimaryKeySQL(const QString &use)
{
    // Unlike the other statements this one calls a procedure, whose result layout the server
    // fixes: the column name is the fourth field, which is why ReadFieldItem takes Fields(3).
    return use + QStringLiteral("EXEC sp_pkeys  @table_owner = :OWNER, @table_name = :NAME");
}

// Both forms return the fields that ReadFieldItem looks up by name, and both take the schema as
// first marker and the name as second. With index set, the name is that of an index, and the
// result holds all columns of the table carrying it, not just the indexed ones. distinct is needed
// because index names are unique only within a table: two tables of one schema may both match and
// share columns.
QString MatrixColumnSQL(const QString &use, bool index, bool azure)
{
    if (index)
        // The index's table resolved by its own schema, bracketed.
        return use
               + QStringLiteral("select distinct cml.COLUMN_NAME, cml.DATA_TYPE, cml.CHARACTER_OCTET_LENGTH, "
                                "cml.NUMERIC_PRECISION, cml.NUMERIC_SCALE, ")
               + QStringLiteral("cml.CHARACTER_MAXIMUM_LENGTH ")
               + QStringLiteral("from INFORMATION_SCHEMA.COLUMNS cml ")
               + (azure ? QStringLiteral("inner join sys.indexes ind ") : QStringLiteral("inner join sysindexes ind "))
               + QStringLiteral("on cml.TABLE_SCHEMA = :OWNER and ind.name = :NAME and ")
               + QStringLiteral("object_id(QUOTENAME(cml.TABLE_SCHEMA) + '.' + QUOTENAME(cml.TABLE_NAME)) = ")
               + (azure ? QStringLiteral("ind.object_id ") : QStringLiteral("ind.id "))
               + QStringLiteral("ORDER BY cml.COLUMN_NAME ");
    return use
           + QStringLiteral("select COLUMN_NAME, DATA_TYPE, CHARACTER_OCTET_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, ")
           + QStringLiteral("CHARACTER_MAXIMUM_LENGTH ") + QStringLiteral("from INFORMATION_SCHEMA.COLUMNS ")
           + QStringLiteral("where TABLE_SCHEMA = :OWNER AND TABLE_NAME = :NAME ORDER BY COLUMN_NAME");
}

// Makes the type as it would be written in a declaration. For example "numeric" with precision
// "10" and scale "2" gives "numeric(10,2)", "varchar" with length "-1" gives "varchar(max)" from
// version 9 on, and "int" comes back unchanged, whatever precision the catalogue reports.
// FieldLine uses the text as part of its key, so two columns share a line only if this text is the
// same too.
QString MatrixTypeText(const QString &dataType, const QString &charMaxLength, const QString &precision,
                       const QString &scale, int version)
{
    // Runs per listed column: the type is compared in place, its length
    // first, and the text made in one piece.
    const auto is = [&dataType](QLatin1String word) {
        return dataType.size() == word.size() && dataType.compare(word, Qt::CaseInsensitive) == 0;
    };
    // Points at the argument that goes between the brackets; it stays null for types written
    // without a size. Nothing is copied until the text is put together.
    const QString *size = nullptr;
    const QString *second = nullptr; // the scale after a comma
    bool max = false;
    if (is(QLatin1String("char")) || is(QLatin1String("nchar")) || is(QLatin1String("binary"))) {
        size = &charMaxLength;
    } else if (is(QLatin1String("varchar")) || is(QLatin1String("nvarchar")) || is(QLatin1String("varbinary"))) {
        // The catalogue reports -1 as the length of a (max) column. Below version 9 the value is
        // not translated.
        max = version >= 9 && charMaxLength == QLatin1String("-1");
        size = &charMaxLength;
    } else if (is(QLatin1String("numeric")) || is(QLatin1String("decimal"))) {
        size = &precision;
        second = &scale;
    } else if (is(QLatin1String("float")) || is(QLatin1String("real"))) {
        size = &precision;
    }
    // Past this test size is certain to be set: max and second are only set together with it, and
    // otherwise it must be present and not empty. The dereference below relies on that.
    if (!max && !second && (!size || size->isEmpty()))
        return dataType;
    static const QString maxSize = QStringLiteral("max");
    const QString &inside = max ? maxSize : *size;
    QString out;
    // Room for the name, the size, a comma with the scale if there is one, and the two brackets,
    // so the appends need no second allocation.
    out.reserve(dataType.size() + inside.size() + (second ? second->size() + 1 : 0) + 2);
    out.append(dataType).append(QLatin1Char('(')).append(inside);
    if (second)
        out.append(QLatin1Char(',')).append(*second);
    out.append(QLatin1Char(')'));
    return out;
}

// --- TMatrixTable -------------------------------------------------------------------

TMatrixTable::TMatrixTable(bool itemsAreRows)
    : m_itemsAreRows(itemsAreRows)
{
}

// The returned index is the number to pass to Mark. Reload counts its items itself, starting at 0,
// and so depends on exactly one AddItem per object read, in the same order.
int TMatrixTable::AddItem(const QString &name, const QString &database, int kind)
{
    Title t;
    t.Name = name;
    t.Second = database;
    t.Kind = kind;
    m_items.push_back(std::move(t));
    return int(m_items.size()) - 1;
}

// Lines are only ever appended to m_lines, so an id stays valid while others are added; the sorted
// order lives in m_order alone. Adding "b" and then "a" gives ids 0 and 1 and the order 1, 0. The
// position counts places in m_order and must be the one that keeps the keys ascending, since the
// searches are binary.
int TMatrixTable::insertLine(int position, Title title)
{
    m_lines.push_back(std::move(title));
    const int id = int(m_lines.size()) - 1;
    m_order.insert(m_order.begin() + position, id);
    return id;
}

int TMatrixTable::ObjectLine(const QString &database, const QString &name, int kind)
{
    // The tab sorts before printable characters, so the lines are grouped by database first and
    // ordered by name within it. The comparison is by character code and therefore case-sensitive.
    const QString key = database + QLatin1Char('\t') + name;
    auto first = std::lower_bound(m_order.begin(), m_order.end(), key,
                                  [this](int id, const QString &k) { return m_lines[size_t(id)].Key < k; });
    // Another kind of the same name stands beside it: look at every column
    // of that key, not only the first.
    for (auto it = first; it != m_order.end() && m_lines[size_t(*it)].Key == key; ++it)
        if (m_lines[size_t(*it)].Kind == kind)
            return *it;
    Title t;
    t.Key = key;
    t.Name = name;
    t.Second = database;
    t.Kind = kind;
    // A new kind goes in front of existing lines with the same key, which leaves the keys in
    // ascending order. The offset is taken before insertLine changes m_order, as the iterator
    // would not survive the insertion.
    return insertLine(int(first - m_order.begin()), std::move(t));
}

// Finds or adds the line for a column together with its type. The same column name with two types,
// say "id" as int and "id" as bigint, gives two neighbouring lines, which makes differing
// declarations visible side by side.
int TMatrixTable::FieldLine(const QString &column, const QString &typeText)
{
    const QString key = column + QLatin1Char('\t') + typeText;
    auto first = std::lower_bound(m_order.begin(), m_order.end(), key,
                                  [this](int id, const QString &k) { return m_lines[size_t(id)].Key < k; });
    if (first != m_order.end() && m_lines[size_t(*first)].Key == key)
        return *first;
    Title t;
    t.Key = key;
    t.Name = column;
    t.Second = typeText;
    return insertLine(int(first - m_order.begin()), std::move(t));
}

// The line is the id returned by ObjectLine or FieldLine, not its place in the sorted order. A
// second mark for the same item replaces the first, so a line holds at most one mark per item.
// Marks are stored sparsely, as pairs of item and text, because most cells of such a table tend to
// stay empty.
void TMatrixTable::Mark(int item, int line, const QString &mark)
{
    auto &marks = m_lines[size_t(line)].Marks;
    for (auto &m : marks)
        if (m.first == item) {
            m.second = mark;
            return;
        }
    marks.emplace_back(item, mark);
}

int TMatrixTable::RowCount() const
{
    // Two title rows come on top of the data. At least three are reported even for an empty table,
    // so that one ordinary row remains beside the two fixed ones.
    return std::max(3, 2 + (m_itemsAreRows ? ItemCount() : LineCount()));
}

int TMatrixTable::ColCount() const
{
    return std::max(3, 2 + (m_itemsAreRows ? LineCount() : ItemCount()));
}

// Works on two logical axes, so that both orientations share the code: items are the selected
// objects, lines what was found for them. Positions 0 and 1 on either axis are titles and data
// starts at 2. The corner, and any position past the data, such as the spare row of an empty
// table, gives an empty text.
QString TMatrixTable::Cell(int col, int row) const
{
    const int itemAxis = m_itemsAreRows ? row : col;
    const int lineAxis = m_itemsAreRows ? col : row;
    if (itemAxis < 2 && lineAxis < 2)
        return {};
    if (lineAxis < 2) {
        if (itemAxis - 2 >= ItemCount())
            return {};
        const Title &t = m_items[size_t(itemAxis - 2)];
        // Rows: name, database across; columns: database, name down.
        return (lineAxis == 0) == m_itemsAreRows ? t.Name : t.Second;
    }
    if (lineAxis - 2 >= LineCount())
        return {};
    const Title &line = m_lines[size_t(m_order[size_t(lineAxis - 2)])];
    // For objects as rows the top row shows the line's database and the second its name. For
    // fields as rows column 0 shows the column name and column 1 its type.
    if (itemAxis < 2)
        return (itemAxis == 0) == m_itemsAreRows ? line.Second : line.Name;
    for (const auto &m : line.Marks)
        if (m.first == itemAxis - 2)
            return m.second;
    return {};
}

// Gives the picture number for a title cell that shows a name, and 0 for everything else. Lines
// have a kind only where the items are rows; on the field page they are columns of tables and get
// no picture.
int TMatrixTable::Kind(int col, int row) const
{
    const int itemAxis = m_itemsAreRows ? row : col;
    const int lineAxis = m_itemsAreRows ? col : row;
    if (lineAxis < 2 && itemAxis >= 2 && itemAxis - 2 < ItemCount()) {
        // The item's name cell: column 0 of its row, row 1 of its column.
        if ((m_itemsAreRows && lineAxis == 0) || (!m_itemsAreRows && lineAxis == 1))
            return m_items[size_t(itemAxis - 2)].Kind;
    }
    if (itemAxis < 2 && lineAxis >= 2 && lineAxis - 2 < LineCount() && m_itemsAreRows && itemAxis == 1)
        return m_lines[size_t(m_order[size_t(lineAxis - 2)])].Kind;
    return 0;
}

void TMatrixTable::Fill(TzkStringGrid *grid) const
{
    const int rows = RowCount();
    const int cols = ColCount();
    // The two title rows and columns stay fixed throughout: switching them
    // off and on again would hand their heights and widths to data rows.
    grid->SetRowCount(rows);
    grid->SetColCount(cols);
    if (grid->FixedRows() != 2)
        grid->SetFixedRows(2);
    if (grid->FixedCols() != 2)
        grid->SetFixedCols(2);
    // The texts are gathered here and handed over a row at a time. Asking Cell for each position
    // would search a line's marks again for every item; this way each mark is visited once. Every
    // row must be filled to the full width first, because put assigns by index.
    std::vector<QStringList> texts(static_cast<size_t>(rows));
    for (QStringList &r : texts) {
        r.reserve(cols);
        for (int c = 0; c < cols; ++c)
            r.append(QString());
    }
    const auto put = [&](int itemAxis, int lineAxis, const QString &text) {
        const int row = m_itemsAreRows ? itemAxis : lineAxis;
        const int col = m_itemsAreRows ? lineAxis : itemAxis;
        texts[size_t(row)][col] = text;
    };
    for (int i = 0; i < ItemCount(); ++i) {
        const Title &t = m_items[size_t(i)];
        put(i + 2, 0, m_itemsAreRows ? t.Name : t.Second);
        put(i + 2, 1, m_itemsAreRows ? t.Second : t.Name);
    }
    for (int p = 0; p < LineCount(); ++p) {
        const Title &line = m_lines[size_t(m_order[size_t(p)])];
        put(0, p + 2, m_itemsAreRows ? line.Second : line.Name);
        put(1, p + 2, m_itemsAreRows ? line.Name : line.Second);
        // The item number must come from AddItem of the same table, since it is used as an index
        // here without a check.
        for (const auto &m : line.Marks)
            put(m.first + 2, p + 2, m.second);
    }
    // All title cells get their slot set, also those of kind 0, so a picture from an earlier,
    // differently shaped table does not remain. The slots of data cells are not touched, and the
    // drawing does not use them.
    for (int r = 0; r < rows; ++r)
        grid->SetRows(r, texts[size_t(r)]);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (r < 2 || c < 2)
                grid->SetObjects(c, r, kindSlot(Kind(c, r)));
}

// --- Workbook output ---------------------------------------------------------------

TMatrixBlockCopies MatrixBlockCopies(int gridRows, int gridCols, int blockRows, int blockCols)
{
    TMatrixBlockCopies c;
    // Without a usable block size there is nothing to divide by; the result is returned as
    // constructed.
    if (blockRows < 1 || blockCols < 1)
        return c;
    c.Rows = std::max(0, (gridRows + blockRows - 3) / blockRows - 1);
    c.Cols = std::max(0, (gridCols + blockCols - 3) / blockCols - 1);
    return c;
}

// Chooses the workbook in this order: the existing target, the template, a new one. Only a
// workbook started from the template gets its block repeated; an existing target is written into
// as it is. Nothing reaches the target before Save at the end, so an exception on the way leaves
// it unwritten.
void WriteMatrixWorkbook(const QString &target, const QString &templateFile, const QList<QStringList> &cells,
                         const QString &caption, int blockRows, int blockCols)
{
    std::unique_ptr<TXlsxTemplate> book;
    int width = 0;
    for (const QStringList &r : cells)
        width = std::max(width, int(r.size()));
    if (QFileInfo::exists(target)) {
        book = std::make_unique<TXlsxTemplate>(target);
    } else {
        QString t = templateFile;
        // An .xls template stands for its twin with the target's extension.
        const QFileInfo ti(t);
        // Only the last suffix is exchanged: "forms/matrix.xls" with a target ending in "xlsx"
        // becomes "forms/matrix.xlsx". If there is no such file, the template is tried under its
        // own name.
        const QString twin =
            ti.path() + QLatin1Char('/') + ti.completeBaseName() + QLatin1Char('.') + QFileInfo(target).suffix();
        if (!t.isEmpty() && QFileInfo::exists(twin))
            t = twin;
        if (!t.isEmpty() && QFileInfo::exists(t)) {
            book = std::make_unique<TXlsxTemplate>(t);
            const int sheet = book->ActiveSheet();
            // The block starts at row 3 and column 3, below and beside the titles. With 50 rows to
            // a block, rows 3 to 52 are copied to 53, then to 103. The row copies are limited to
            // the columns of the first block, and the column copies follow them without a row
            // range, so the order matters for carrying the repeated rows to the right.
            const TMatrixBlockCopies n = MatrixBlockCopies(int(cells.size()), width, blockRows, blockCols);
            for (int k = 1; k <= n.Rows; ++k)
                book->CopyRows(sheet, 3, blockRows + 2, k * blockRows + 3, 1, blockCols + 2);
            for (int k = 1; k <= n.Cols; ++k)
                book->CopyColumns(sheet, 3, blockCols + 2, k * blockCols + 3);
        } else {
            book = std::make_unique<TXlsxTemplate>();
        }
    }
    const int sheet = book->ActiveSheet();
    if (!cells.isEmpty()) {
        QList<QList<QVariant>> values;
        values.reserve(cells.size());
        for (const QStringList &r : cells) {
            QList<QVariant> row;
            row.reserve(width);
            for (const QString &text : r)
                row.append(text);
            values.append(std::move(row));
        }
        book->WriteBlock(sheet, 1, 1, values, width);
    }
    // The block just written includes this cell with the grid's empty corner text, so the caption
    // has to come after it.
    book->WriteCell(sheet, 1, 1, caption);
    book->SelectCell(sheet, 1, 1);
    book->Save(target);
}

// Puts the supplied template into the report folder once. A file already there, whatever the case
// of its name, is left alone, so a template adapted by the user stays. Both folder strings are
// joined to the name directly and must end with a separator.
void InstallMatrixTemplate(const QString &from)
{
    if (DataPath.isEmpty())
        return;
    const QString source = from + kTemplateName;
    const QString folder = ReportDefinitionFolder();
    if (!QFileInfo::exists(source) || QFileInfo::exists(FindFileIgnoringCase(folder + kTemplateName)))
        return;
    // A folder that cannot be made leaves the output to a new workbook.
    QDir().mkpath(folder);
    QFile::copy(source, folder + kTemplateName);
}

// --- TfrmMatrix ----------------------------------------------------------------------

TfrmMatrix::TfrmMatrix(TfrmObject *AOwner)
    : TzkForm(AOwner)
{
    setObjectName(QStringLiteral("frmMatrix"));
    SetHelpContext(20700);
    // actExcelExecute asks for the file name through this member, so another function assigned to
    // it replaces the dialog.
    AskExcelFile = [](QWidget *owner, QString &fileName) { return ShowExcelSaveDialog(owner, fileName); };

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    actList = new TzkActionList(this, QStringLiteral("actList"));
    // A hint without a bar serves as both texts, because the first and the last section are then
    // the same. An empty hint leaves the action's own tip in place.
    const auto add = [this](const char *name, const QString &caption, int image, const QString &hint) {
        QAction *a = actList->Add(QLatin1String(name), caption);
        a->setIcon(mainImage(image));
        if (!hint.isEmpty()) {
            // "short|long": the tip and the status bar's text.
            a->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
            a->setStatusTip(hint.section(QLatin1Char('|'), -1));
        }
        return a;
    };
    actRefresh =
        add("actRefresh", QStringLiteral("最新(&R)"), 16, QStringLiteral("表の内容を最新の状態に更新します。"));
    actOutput = add("actOutput", QStringLiteral("出力(&O)"), 36, QString());
    actExcel = add("actExcel", QStringLiteral("Excel出力(&E)"), 44,
                   QStringLiteral("Excel出力|表の内容をExcelファイルに出力します。"));
    actCopy = add("actCopy", QStringLiteral("クリップボード出力(&C)"), 21, QString());
    actExit = add("actExit", QStringLiteral("終了(&X)"), 42, QString());
    actList->SetOnExecute(actRefresh, [this] { RunSafely([this] { Reload(); }); });
    // The main part of the button opens the same menu as its arrow. The test is needed because the
    // action exists before the button does.
    actList->SetOnExecute(actOutput, [this] {
        if (btnOutput)
            btnOutput->showMenu();
    });
    actList->SetOnExecute(actExcel, [this] { RunSafely([this] { actExcelExecute(); }); });
    actList->SetOnExecute(actCopy, [this] { RunSafely([this] { actCopyExecute(); }); });
    actList->SetOnExecute(actExit, [this] { Close(); });

    popOutput = new QMenu(this);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    popOutput->addAction(actExcel);
    popOutput->addAction(actCopy);

    mnuMatrix = new QMenu(QStringLiteral("マトリックス表(&O)"), this);
    mnuMatrix->setObjectName(QStringLiteral("mnuMatrix"));
    mnuMatrix->addAction(actExcel);
    mnuMatrix->addAction(actCopy);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    pnlPersonalColor = NewConnectionColorStrip(this);
    if (AOwner)
        ShowConnectionColor(pnlPersonalColor, AOwner->MYSID);
    top->addWidget(pnlPersonalColor);
    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    const auto button = [this](QAction *a) {
        auto *b = new QToolButton(tolCmd);
        // Drops the three letters "act" from the action's name: actRefresh gives btnRefresh.
        b->setObjectName(QStringLiteral("btn") + a->objectName().mid(3));
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tolCmd->addWidget(b);
        return b;
    };
    button(actRefresh);
    btnOutput = button(actOutput);
    btnOutput->setMenu(popOutput);
    btnOutput->setPopupMode(QToolButton::MenuButtonPopup);
    button(actExit);
    top->addWidget(tolCmd, 1);
    root->addLayout(top);

    pagMatrix = new QTabWidget(this);
    pagMatrix->setObjectName(QStringLiteral("pagMatrix"));
    const auto page = [this](const char *name, const QString &caption) {
        auto *w = new QWidget(pagMatrix);
        w->setObjectName(QLatin1String(name));
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        pagMatrix->addTab(w, caption);
        return w;
    };
    // The order of these calls fixes the tab numbers, which are compared with pgReferences and
    // pgField when reading and when choosing the caption. Moving a tab means changing those
    // constants too.
    tabObject2 = page("tabObject2", QStringLiteral("OBJECT＼被参照"));
    tabObject1 = page("tabObject1", QStringLiteral("OBJECT＼参照"));
    tabField = page("tabField", QStringLiteral("項目＼表"));
    root->addWidget(pagMatrix, 1);

    grdMatrix = new TzkStringGrid(tabObject2);
    grdMatrix->setObjectName(QStringLiteral("grdMatrix"));
    grdMatrix->SetDefaultColWidth(18);
    grdMatrix->SetDefaultRowHeight(18);
    grdMatrix->SetOptions(TGridOptions(goFixedVertLine) | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect
                          | goRowSizing | goColSizing | goThumbTracking);
    grdMatrix->SetRowCount(3);
    grdMatrix->SetColCount(3);
    grdMatrix->SetFixedRows(2);
    grdMatrix->SetFixedCols(2);
    grdMatrix->OnDrawCell = [this](TzkStringGrid *, int c, int r, const QRect &rect, TGridDrawState) {
        grdMatrixDrawCell(c, r, rect);
    };
    tabObject2->layout()->addWidget(grdMatrix);
    // One grid serves all three tabs; this remembers which page holds it at the moment, so that
    // pagMatrixChange moves it only when needed.
    m_gridPage = tabObject2;
    pagMatrix->setCurrentWidget(tabObject2);
    // Connected only after the tabs are in place: adding the first tab already changes the current
    // index, and the resulting Reload would find neither the grid nor the queries.
    connect(pagMatrix, &QTabWidget::currentChanged, this, [this] { pagMatrixChange(); });

    qryObject = new TFDQuery(this);
    qryObject->setObjectName(QStringLiteral("qryObject"));
    qryIndex = new TFDQuery(this);
    qryIndex->setObjectName(QStringLiteral("qryIndex"));
    qryTable = new TFDQuery(this);
    qryTable->setObjectName(QStringLiteral("qryTable"));

    resize(640, 480);
    InitForm();
    setWindowTitle(QStringLiteral("マトリックス表"));
    CreateTaskButton();
    ShowMDIChild();
    SetIcon(1);
    // The first show: the tool bar's buttons 78 wide.
    for (QToolButton *b : tolCmd->findChildren<QToolButton *>())
        b->setMinimumWidth(78);
    // The first read comes last, since it needs the grid, the queries and the window. A failure is
    // shown as a message and leaves an open window in which the refresh can be tried again.
    RunSafely([this] { Reload(); });
}

// Null when the window has no owner or the owner is of another class. Reload tests for this once
// and returns; the two Read...Item methods rely on that test.
TfrmObject *TfrmMatrix::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

QString TfrmMatrix::VerStr(int Version, const QString &S1, const QString &S2) const
{
    return OwnerForm() && OwnerForm()->DBVer >= Version ? S1 : S2;
}

QString TfrmMatrix::PageCaption() const
{
    switch (pagMatrix->currentIndex()) {
    case pgReferences: return QStringLiteral("OBJECT＼参照");
    case pgField: return QStringLiteral("項目＼表");
    default: return QStringLiteral("OBJECT＼被参照");
    }
}

// Commands and events enter through here, because an exception must not travel out through Qt's
// event handling. Only what derives from std::exception is caught.
void TfrmMatrix::RunSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

// Another part of the program can ask for a fresh read by sending WM_RELOAD. Returning true marks
// the event as handled; all others go on to the base class.
bool TfrmMatrix::event(QEvent *e)
{
    if (e->type() == WM_RELOAD) {
        RunSafely([this] { Reload(); });
        return true;
    }
    return TzkForm::event(e);
}

// The key must be the same as in SaveWindowLayout, or the stored size is not found again.
void TfrmMatrix::LoadWindowLayout()
{
    LoadToolWindowSize(this, QStringLiteral("MATRIX"));
}

void TfrmMatrix::SaveWindowLayout()
{
    SaveToolWindowSize(this, QStringLiteral("MATRIX"));
}

void TfrmMatrix::pagMatrixChange()
{
    QWidget *page = pagMatrix->currentWidget();
    if (page && page != m_gridPage) {
        grdMatrix->setParent(page);
        page->layout()->addWidget(grdMatrix);
        // setParent hides a widget, even one that was visible, so the grid has to be shown again
        // on its new page.
        grdMatrix->show();
        m_gridPage = page;
    }
    RunSafely([this] { Reload(); });
}

// Reads one object for either of the two object pages. The caller passes as item the index that
// AddItem is about to give, and every object found is marked under it. Errors and cancelled
// statements leave as exceptions, which Reload sorts out.
void TfrmMatrix::ReadObjectItem(TMatrixTable &table, int item, const QString &database, const QString &schema,
                                const QString &name, int kind)
{
    TfrmObject *form = Connection();
    const QString U = form->Use(database);
    // The session moves to the object's database, for every window on it.
    if (!U.isEmpty())
        form->ExecuteSQL(U);
    QString xtype;
    {
        // The type has to be known before the main statement can be built, as triggers and tables
        // need other selects than the rest.
        TFDQuery *q = form->OpenSQL(MatrixXTypeSQL(U), {schema, name});
        if (!q->Eof())
            xtype = q->Fields(0)->AsString();
        q->Close();
    }
    const bool references = pagMatrix->currentIndex() == pgReferences;
    const QString sql = references ? MatrixReferenceSQL(U, xtype, schema, name, form->IsAzure, form->DBVer)
                                   : MatrixReferencedSQL(U, xtype, schema, name, form->IsAzure, form->DBVer);
    qryObject->Close();
    // Must be on before SetSQL: the parameters are created from the markers when the text is set,
    // and Items(0) and Items(1) below expect them to exist.
    qryObject->SetParamCreate(true);
    qryObject->SetSQL(sql);
    // By position: the first marker is the schema, the second the name.
    qryObject->Params().Items(0).SetAsWideString(schema);
    qryObject->Params().Items(1).SetAsWideString(name);
    // Set up before Open, so the query is closed also when opening or reading it throws.
    auto close = qScopeGuard([this] { qryObject->Close(); });
    qryObject->Open();
    // Only an object whose query answered gets its row (ESC cancels the
    // query before it).
    table.AddItem(name, database, kind);
    for (; !qryObject->Eof(); qryObject->Next()) {
        const QString db = qryObject->Fields(0)->AsString();
        const QString other = qryObject->Fields(1)->AsString();
        const int otherKind = ObjTypeFromXType(qryObject->Fields(2)->AsString());
        // ObjectLine returns the existing line if an earlier object already led to the same one.
        // That is how several items come to share a column of the table.
        table.Mark(item, table.ObjectLine(db, other, otherKind), QStringLiteral("○"));
    }
}

// Reads the columns of one table, or of the table an index belongs to, for the field page. The
// primary key is read completely and its query closed before the columns are asked for, since each
// column's mark depends on it: a double circle for a key column, a single one for the others.
void TfrmMatrix::ReadFieldItem(TMatrixTable &table, int item, const QString &database, const QString &schema,
                               const QString &name, int kind, bool index)
{
    TfrmObject *form = Connection();
    const QString U = form->Use(database);
    QStringList keys;
    qryIndex->Close();
    qryIndex->SetParamCreate(true);
    qryIndex->SetSQL(MatrixPrimaryKeySQL(U));
    qryIndex->Params().Items(0).SetAsWideString(schema);
    qryIndex->Params().Items(1).SetAsWideString(name);
    {
        auto close = qScopeGuard([this] { qryIndex->Close(); });
        qryIndex->Open();
        for (; !qryIndex->Eof(); qryIndex->Next())
            if (qryIndex->FieldCount() > 3)
                keys << qryIndex->Fields(3)->AsString();
    }
    qryTable->Close();
    qryTable->SetParamCreate(true);
    qryTable->SetSQL(MatrixColumnSQL(U, index, form->IsAzure));
    qryTable->Params().Items(0).SetAsWideString(schema);
    qryTable->Params().Items(1).SetAsWideString(name);
    auto close = qScopeGuard([this] { qryTable->Close(); });
    qryTable->Open();
    // Added only after Open has succeeded, as in ReadObjectItem, so a statement that fails there
    // leaves no empty column behind.
    table.AddItem(name, database, kind);
    const int version = form->DBVer;
    for (; !qryTable->Eof(); qryTable->Next()) {
        const QString column = qryTable->FieldByName(QStringLiteral("COLUMN_NAME"))->AsString();
        const QString type =
            MatrixTypeText(qryTable->FieldByName(QStringLiteral("DATA_TYPE"))->AsString(),
                           qryTable->FieldByName(QStringLiteral("CHARACTER_MAXIMUM_LENGTH"))->AsString(),
                           qryTable->FieldByName(QStringLiteral("NUMERIC_PRECISION"))->AsString(),
                           qryTable->FieldByName(QStringLiteral("NUMERIC_SCALE"))->AsString(), version);
        // Compared without regard to case, so a key column is recognised even if the two results
        // spell it differently.
        const bool key = keys.contains(column, Qt::CaseInsensitive);
        table.Mark(item, table.FieldLine(column, type), key ? QStringLiteral("◎") : QStringLiteral("○"));
    }
}

// Reads everything anew for the current tab into a local table and shows it at the end. Without a
// connection window nothing changes. The old contents stay in the grid until Fill replaces them,
// also when the read stops early.
void TfrmMatrix::Reload()
{
    TfrmObject *form = Connection();
    if (!form)
        return;
    const QString title = QStringLiteral("マトリックス表");
    setWindowTitle(ToolWindowCaption(title, form));
    SetTaskCaption(title, form->GetConnectInfo(QString(), QString(), true));

    const bool field = pagMatrix->currentIndex() == pgField;
    // The object pages list the selected objects as rows; the field page lists them as columns,
    // with the fields down the side.
    TMatrixTable table(!field);
    // The grid's font follows the options, which may have changed.
    FitCellsToFont();
    const QList<int> selected = form->lstObject->SelectedItems();
    // Serves both as the item's index in the table and as the count of finished objects. It is
    // raised only after a complete read, so after ESC in the third object it is 2, the number the
    // closing message reports.
    int item = 0;
    bool escaped = false;
    QString stoppedAt; // the object whose read ESC cancelled
    {
        grdMatrix->setUpdatesEnabled(false);
        auto restore = qScopeGuard([this] {
            if (zkMainForm)
                zkMainForm->SetDefMessage();
            grdMatrix->setUpdatesEnabled(true);
            grdMatrix->viewport()->update();
        });
        TSQLWaitCursor wait;
        // An error is kept until the table has been shown, then thrown again for RunSafely to
        // report. The objects read before it thus remain visible.
        std::exception_ptr failure;
        ResetEscapeLatch();
        // ESC is asked between objects, a few times a second: every look
        // delivers the waiting events, which would cost more than a small
        // object's statements. ESC during a statement cancels it anyway.
        TEscapePoll escape;
        QString reading;
        try {
            for (int index : selected) {
                if (escape.Pressed()) {
                    escaped = true;
                    break;
                }
                if (zkMainForm)
                    zkMainForm->SetLoopMessage(item + 1, int(selected.size()));
                const TzkListItem &it = form->lstObject->Item(index);
                reading = it.SubItem(0) + QLatin1Char('.') + it.SubItem(1) + QLatin1Char('.') + it.Caption;
                const int kind = ObjTypeFromName(it.SubItem(2));
                if (field)
                    ReadFieldItem(table, item, it.SubItem(0), it.SubItem(1), it.Caption, kind,
                                  it.ImageIndex == 46 || kind == 46);
                else
                    ReadObjectItem(table, item, it.SubItem(0), it.SubItem(1), it.Caption, kind);
                ++item;
            }
        } catch (const EDBError &e) {
            // ESC during a statement: the items read so far stay.
            if (e.Kind() == TDBErrorKind::Cancelled) {
                escaped = true;
                stoppedAt = reading;
            } else {
                failure = std::current_exception();
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The reading is over: ESC stops nothing more.
        if (zkMainForm)
            zkMainForm->SetDefMessage();
        table.Fill(grdMatrix);
        SizeTitles();
        if (failure)
            std::rethrow_exception(failure);
    }
    // Told over the table as far as it was read, the cursor back.
    if (escaped)
        ShowAppMessage(SelectionStopText(int(selected.size()), item, QStringLiteral("表示しました"),
                                         QStringLiteral("表示していません"), stoppedAt),
                       MB_ICONWARNING);
}

// Derives the cell size from the current font and the two marks, never below 18. A font height of
// 15 gives 3 + 15 + 2 = 20; one of 12 would give 17 and stays at 18.
void TfrmMatrix::FitCellsToFont()
{
    const QFontMetrics fm = grdMatrix->fontMetrics();
    const int height = std::max(18, 3 + fm.height() + 2);
    const int width = std::max(
        {18, 3 + fm.horizontalAdvance(QStringLiteral("◎")) + 3, 3 + fm.horizontalAdvance(QStringLiteral("○")) + 3});
    if (height != grdMatrix->DefaultRowHeight()) {
        // The two title sizes are read before the default changes and set again afterwards, raised
        // to the new default where they are smaller. Without this they could fall back to the size
        // of ordinary cells.
        const int h0 = grdMatrix->RowHeights(0), h1 = grdMatrix->RowHeights(1);
        grdMatrix->SetDefaultRowHeight(height);
        grdMatrix->SetRowHeights(0, std::max(h0, height));
        grdMatrix->SetRowHeights(1, std::max(h1, height));
    }
    if (width != grdMatrix->DefaultColWidth()) {
        const int w0 = grdMatrix->ColWidths(0), w1 = grdMatrix->ColWidths(1);
        grdMatrix->SetDefaultColWidth(width);
        grdMatrix->SetColWidths(0, std::max(w0, width));
        grdMatrix->SetColWidths(1, std::max(w1, width));
    }
}

// Widens the titles to their longest text; it starts from the present sizes, so they grow but do
// not shrink. The titles at the top are drawn turned, so there the text's width decides the row's
// height.
void TfrmMatrix::SizeTitles()
{
    const QFontMetrics fm = grdMatrix->fontMetrics();
    const int rows = grdMatrix->RowCount();
    const int cols = grdMatrix->ColCount();
    int h0 = grdMatrix->RowHeights(0), h1 = grdMatrix->RowHeights(1);
    for (int c = 1; c < cols; ++c) {
        h0 = std::max(h0, fm.horizontalAdvance(grdMatrix->Cells(c, 0)) + 6);
        // Row 1 and column 0 carry a picture beside the name and need 26 more pixels than the
        // text; a text of 80 gives 106. The other two titles get 6 for the margins. The extra must
        // stay in step with the offsets in grdMatrixDrawCell, where the text starts 20 or 22 in.
        h1 = std::max(h1, fm.horizontalAdvance(grdMatrix->Cells(c, 1)) + 26);
    }
    int w0 = grdMatrix->ColWidths(0), w1 = grdMatrix->ColWidths(1);
    for (int r = 1; r < rows; ++r) {
        w0 = std::max(w0, fm.horizontalAdvance(grdMatrix->Cells(0, r)) + 26);
        w1 = std::max(w1, fm.horizontalAdvance(grdMatrix->Cells(1, r)) + 6);
    }
    grdMatrix->SetRowHeights(0, h0);
    grdMatrix->SetRowHeights(1, h1);
    grdMatrix->SetColWidths(0, w0);
    grdMatrix->SetColWidths(1, w1);
}

// Draws row titles with their picture at the left, column titles turned upwards with the picture
// below, and the marks. Cell (0, 0), and column 1 from row 2 down, match no branch and are left as
// the grid has them.
void TfrmMatrix::grdMatrixDrawCell(int ACol, int ARow, const QRect &Rect)
{
    TzkGridCanvas *canvas = grdMatrix->Canvas();
    QPainter *p = canvas->Painter;
    if (!p)
        return;
    const int kind = slotKind(grdMatrix->Objects(ACol, ARow));
    const QString text = grdMatrix->Cells(ACol, ARow);
    if (ACol == 0 && ARow >= 1) {
        canvas->FillRect(Rect);
        canvas->TextOut(Rect.left() + 20, Rect.top() + 2, text);
        if (kind > 0)
            mainImage(kind).paint(p, QRect(Rect.left() + 2, Rect.top(), 16, 16));
    } else if (ARow <= 1 && ACol >= 1) {
        canvas->FillRect(Rect);
        // Distance of the text's start from the lower edge: in row 1 it clears the picture, which
        // occupies the lowest 20 pixels; in row 0 there is none.
        const int above = ARow == 0 ? 2 : 22;
        // Clipping, shift and rotation belong to this cell alone. Without restore they would carry
        // over to the picture below and to the cells painted next.
        p->save();
        p->setClipRect(Rect);
        // The origin moves to the lower left corner and the turn by -90 degrees makes the text run
        // upwards. QRect::bottom() is the last row inside the rectangle, so 1 is added to reach
        // its edge.
        p->translate(Rect.left() + 2, Rect.bottom() + 1 - above);
        p->rotate(-90);
        // Turned, the text's top faces the cell's left edge.
        p->drawText(0, QFontMetrics(p->font()).ascent(), text);
        p->restore();
        if (ARow == 1 && kind > 0)
            mainImage(kind).paint(p, QRect(Rect.left() + 1, Rect.bottom() + 1 - 20, 16, 16));
    } else if (ACol >= 2 && ARow >= 2) {
        canvas->FillRect(Rect);
        canvas->TextOut(Rect.left() + 3, Rect.top() + 3, text);
    }
}

// Sends the shown table as text, one line per grid row, with the delimiter the user picks;
// cancelling that question copies nothing. After ESC the rows joined so far are still passed to
// Finish.
void TfrmMatrix::actCopyExecute()
{
    QChar delimiter;
    if (!AskClipboardDelimiter(&delimiter))
        return;
    const QString separator(delimiter);
    TzkClipboardCopy copy;
    QString text;
    const int rows = grdMatrix->RowCount();
    // The two title rows go along; ESC and the count are the table's rows.
    for (int r = 0; r < rows && (r < 2 || copy.Next(r - 2, rows - 2)); ++r)
        text += grdMatrix->Rows(r).join(separator) + CRLF;
    copy.Finish(text);
}

void TfrmMatrix::actExcelExecute()
{
    const int blockRows = zkOption.ExcelMatrixRow;
    const int blockCols = zkOption.ExcelMatrixCol;
    // Checked before any file is asked for, because the block sizes are divisors in
    // MatrixBlockCopies. If both are wrong, only the row setting is reported.
    if (blockRows < 1 || blockCols < 1) {
        ShowAppMessage(blockRows < 1 ? QStringLiteral("マトリックス表の「頁行数」には1以上を指定して下さい。")
                                     : QStringLiteral("マトリックス表の「桁数」には1以上を指定して下さい。"),
                       MB_ICONWARNING);
        return;
    }
    QString fileName = MakeUniqueFileName(zkOption.ExcelDir + QStringLiteral("MATRIX") + zkOption.ExcelExt);
    if (!AskExcelFile(this, fileName))
        return;
    QString templateFile = zkOption.ExcelFormMatrix;
    // With no template set, the target's own name is passed. WriteMatrixWorkbook then either opens
    // the existing target or, finding no file of that name, starts a new workbook.
    if (templateFile.isEmpty())
        templateFile = fileName;

    const int rows = grdMatrix->RowCount();
    bool escaped = false;
    QList<QStringList> cells;
    {
        TSQLWaitCursor wait;
        {
            // The ESC hint goes with the loop: the workbook's writing and
            // the message that ends the command cannot be stopped.
            auto restore = qScopeGuard([] {
                if (zkMainForm)
                    zkMainForm->SetDefMessage();
            });
            ResetEscapeLatch(this);
            for (int r = 0; r < rows; ++r) {
                if (IsEscapePressed()) {
                    escaped = true;
                    break;
                }
                if (zkMainForm)
                    zkMainForm->SetLoopMessage(r + 1, rows);
                cells.append(grdMatrix->Rows(r));
            }
        }
        // Runs after ESC too, with the rows gathered so far; the number of template blocks follows
        // from those rows, not from the whole grid.
        WriteMatrixWorkbook(fileName, templateFile, cells, PageCaption(), blockRows, blockCols);
    }
    // Reached only when the workbook was saved, so a failed output does not change the remembered
    // folder. The slash is needed because the next suggested name is appended to it directly.
    zkOption.ExcelDir = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    // The workbook holds the rows collected before ESC, counted as the
    // table's rows: the two title rows are no part of the count.
    if (escaped)
        ShowAppMessage(EscapeStopLine(std::max(0, rows - 2), std::max(0, int(cells.size()) - 2),
                                      QStringLiteral("ファイルに出力しました")),
                       MB_ICONWARNING);
    else
        ShowAppMessage(QStringLiteral("ファイルが出力されました。"), MB_ICONINFORMATION);
}
