/*
 * Compares the objects of two connections, databases or schemas and lists each pair or unpaired
 * object with a verdict. A run builds one catalogue query per side, reads both results into
 * vectors of keys, pairs them through a hash index over case-folded key text, then has each side's
 * connection window script its half of a pair and compares the two texts. Side 1 is the form that
 * owns the window and side 2 is held in OwnerForm2; both are looked up when needed, because the
 * user may switch either. The combos supply database and schema at each step, and ESC is polled
 * throughout, ending a run with the rows found so far still listed. Opening a row later relies on
 * the sub-items and result texts that the run stored in it.
 */
#include "datagen/fcomp.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "connection/fobject_sql.h"
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkCommonData.h"
#include "core/zkimagelist.h"
#include "core/zkstsbar.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/dberror.h"
#include "platform/db/dbquery.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

// Both the entry shown in the schema combos and the marker for "no schema filter". It is
// recognised by exact text comparison, so the combos and the query builder have to share this one
// constant.
const QString CompAllSchemas = QStringLiteral("(全て)");

namespace {

const QString kTitle = QStringLiteral("オブジェクト比較");
// Loading and saving the window size use this same key; changing it loses the size stored under
// the old one.
const QString kLayoutKey = QStringLiteral("COMP");
const QString kEqual = QStringLiteral("内容一致");
const QString kNotEqual = QStringLiteral("内容不一致");
// Not just display text: OpenSelected compares a row's result with kOnly1 and kOnly2 to know which
// side has no object to open.
const QString kOnly1 = QStringLiteral("比較先１にのみ存在");
const QString kOnly2 = QStringLiteral("比較先２にのみ存在");
// A pair whose script could not be written on a side (an encrypted module,
// a definition the login may not read): neither equal nor different.
const QString kUnread1 = QStringLiteral("比較先１のスクリプト取得不可");
// The three unread texts match neither kOnly1 nor kOnly2, so such a row can still be opened on
// both sides.
const QString kUnread2 = QStringLiteral("比較先２のスクリプト取得不可");
const QString kUnreadBoth = QStringLiteral("比較先１・２のスクリプト取得不可");

// Gives an empty icon while there is no main form or no image list, so that the window can be
// built without either.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// --- The list query's parts ----------------------------------------------------------------

const QString E9 = QStringLiteral(
    " and a.type <> N'S' and a.name <> N'dtproperties' and (a.is_ms_shipped <> 1 and (select major_id from "
    "sys.extended_properties where major_id = a.object_id and minor_id = 0 and class = 1 and name = "
    "N'microsoft_database_tools_support') is null) ");
// The counterpart for servers without the sys catalogue. Like E9 it opens with "and", so it can be
// appended only after a where clause has begun.
const QString E8 = QStringLiteral(
    " and a.xtype <> N'S' and a.name <> N'dtproperties' and not(a.xtype in (N'V', N'P',N'RF',N'X', N'FN', N'IF', "
    "N'TF') and (objectproperty(a.id, N'IsMSShipped') is not null and objectproperty(a.id, N'IsMSShipped') = 1 or "
    "objectproperty(a.id, N'IsSystemTable') is not null and objectproperty(a.id, N'IsSystemTable') = 1)) ");

// Writes the select for one kind of object in the dialect of one server. Every select yields the
// same four columns, in this order: type letters, name, schema, parent. The union needs the equal
// count, and ReadKeys reads the columns by position. It is filled by aggregate initialisation in
// CompObjectListSQL, so the order of the fields matters.
struct Part
{
    TCompDialect dialect;
    QString D; // the database, always bracketed
    QString B; // the database as a catalogue name
    QString S; // the schema as a string literal
    // False when the combo holds CompAllSchemas; the schema conditions are then left out
    // altogether.
    bool schemaGiven;
    bool hide;
    // The caller's own list, not a copy: each part appends directly to the statement being
    // assembled.
    QStringList &lines;

    bool azure() const { return dialect == TCompDialect::Azure; }
    bool old() const { return dialect == TCompDialect::Old; }
    void add(const QString &line) { lines << line; }
    // S already carries its quotes, so only the N prefix is put before it. The missing space
    // before "and" in the newer form does no harm, since the lines are joined with line breaks.
    // Old servers keep the owner in uid, which is why the name is resolved with user_id there and
    // with schema_id elsewhere.
    void schemaFilter()
    {
        if (!schemaGiven)
            return;
        add(old() ? QStringLiteral(" and a.uid = user_id(N") + S + QLatin1Char(')')
                  : QStringLiteral("and a.schema_id =schema_id(N") + S + QLatin1Char(')'));
    }
    // Adds nothing when system objects are to be shown.
    void systemFilter()
    {
        if (hide)
            add(old() ? E8 : E9);
    }

    // The parent column is a null cast to varchar, because only an index has a parent here; the
    // cast keeps the column's type in line with the index part of the union.
    void table()
    {
        if (azure()) {
            add(QStringLiteral("select  a.type,a.name,schema_name(schema_id), cast(null as varchar)   from  ") + D
                + QStringLiteral(".sys.objects as a  where  a.type in (N'S',N'U')    and  (a.type not in(N'S',N'U') or "
                                 "a.object_id in (select object_id from ")
                + B + QStringLiteral(".sys.tables))"));
            schemaFilter();
        } else if (old()) {
            add(QStringLiteral("select  a.xtype,a.name,user_name(uid), cast(null as varchar)   from  ") + D
                + QStringLiteral(".dbo.sysobjects as a   left outer join ") + D
                + QStringLiteral(".dbo.sysproperties as b on b.name = N'MS_Description' and b.id = a.id and b.smallid "
                                 "= 0  where  a.xtype in (N'S',N'U') "));
            systemFilter();
            schemaFilter();
        } else {
            add(QStringLiteral("select  a.type,a.name,schema_name(schema_id), cast(null as varchar)   from  ") + D
                + QStringLiteral(".sys.objects as a   left outer join ") + D
                + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' and b.major_id = "
                                 "a.object_id and b.minor_id = 0  where  a.type in (N'S',N'U')    and  (a.type not "
                                 "in(N'S',N'U') or a.object_id in (select object_id from ")
                + B + QStringLiteral(".sys.tables))"));
            systemFilter();
            schemaFilter();
        }
    }

    // Statistics, hypothetical indexes and text/image rows are no indexes
    // of their own: listed, they would show as objects of one side only.
    void index()
    {
        // Reads the catalogue without a database prefix, so this part depends on the use line at
        // the head of the statement to be in the right database. The same holds for schema_name,
        // schema_id and user_name, which resolve in the current database.
        if (azure()) {
            add(QStringLiteral("select N'IX', a.name, schema_name(b.uid), object_name(a.object_id)   from sys.indexes "
                               "as a inner join sysobjects as b on b.id = a.object_id and a.index_id > 0"));
            if (hide)
                add(QStringLiteral(" and b.xtype not in (N'S') and b.name <> N'dtproperties' "));
            // This where clause has to come after the optional "hide" line: that one still belongs
            // to the join's on condition, while the lines below extend the where.
            add(QStringLiteral(" where a.name not like N'_WA_Sys%' "));
            add(QStringLiteral(" and indexproperty(a.object_id, a.name, N'IsStatistics') = 0 and "
                               "indexproperty(a.object_id, a.name, N'IsHypothetical') = 0 "));
            if (schemaGiven)
                add(QStringLiteral("and b.uid = schema_id(N") + S + QLatin1Char(')'));
            return;
        }
        // An indid of 0 is the row of a table without a clustered index, and the condition a.indid
        // > 0 keeps it out. The table's name goes in as the parent: index names are unique only
        // within a table, so the key needs it to tell two indexes of one name apart.
        add(QStringLiteral("select N'IX', a.name, ")
            + (old() ? QStringLiteral("user_name(b.uid)") : QStringLiteral("schema_name(b.uid)"))
            + QStringLiteral(", object_name(a.id)  from dbo.sysindexes as a inner join dbo.sysobjects as b on b.id = "
                             "a.id and a.indid > 0"));
        if (hide)
            add(QStringLiteral(" and b.xtype <> N'S' and b.name <> N'dtproperties' "));
        add(QStringLiteral(" where a.name not like N'_WA_Sys%' "));
        add(QStringLiteral(" and a.indid < 255 and indexproperty(a.id, a.name, N'IsStatistics') = 0 and "
                           "indexproperty(a.id, a.name, N'IsHypothetical') = 0 "));
        // Here the schema is that of the table the index belongs to, hence b.uid instead of a
        // column of the index row.
        if (schemaGiven)
            add(old() ? QStringLiteral(" and b.uid = user_id(N") + S + QLatin1Char(')')
                      : QStringLiteral("and b.uid =schema_id(N") + S + QLatin1Char(')'));
    }

    void view()
    {
        if (azure()) {
            add(QStringLiteral("select  a.type,a.name,schema_name(schema_id), cast(null as varchar)   from sys.objects "
                               "as a  where  a.type in (N'S',N'V') "));
            if (schemaGiven)
                add(QStringLiteral("and a.schema_id = schema_id(N") + S + QLatin1Char(')'));
            // System views are not in sys.objects but in sys.all_views, which holds the user's
            // views as well. A plain union, not union all, drops the views that both halves
            // return.
            if (!hide)
                add(QStringLiteral(" union select a.type, a.name, schema_name(a.schema_id), cast(null as varchar) from "
                                   "sys.all_views as a where  a.type in (N'V') "));
            else
                add(QStringLiteral("and  (a.type not in(N'S',N'U') or a.object_id in (select object_id from ") + D
                    + QStringLiteral(".sys.tables))"));
            // After a union the filter above covers just the first select, so the second one needs
            // its own.
            if (schemaGiven)
                add(QStringLiteral("and a.schema_id = schema_id(N") + S + QLatin1Char(')'));
            return;
        }
        if (old()) {
            add(QStringLiteral("select  a.xtype,a.name,user_name(uid), cast(null as varchar)   from  ") + D
                + QStringLiteral(".dbo.sysobjects as a   left outer join ") + D
                + QStringLiteral(".dbo.sysproperties as b on b.name = N'MS_Description' and b.id = a.id and b.smallid "
                                 "= 0  where  a.xtype in (N'V') "));
            systemFilter();
            schemaFilter();
            return;
        }
        add(QStringLiteral("select  a.type,a.name,schema_name(schema_id), cast(null as varchar)   from ") + D
            + QStringLiteral(".sys.objects as a   left outer join ") + D
            + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' and b.major_id = a.object_id "
                             "and b.minor_id = 0  where  a.type in (N'V')    and  (a.type not in(N'U', N'S') or "
                             "a.object_id in (select object_id from ")
            + B + QStringLiteral(".sys.tables))"));
        systemFilter();
        schemaFilter();
        // As system views are missing from sys.objects, showing them takes a second select; union
        // removes the rows that both selects give.
        if (!hide) {
            add(QStringLiteral(" union "));
            add(QStringLiteral("select a.type, a.name, schema_name(a.schema_id), cast(null as varchar) from ") + D
                + QStringLiteral(".sys.all_views as a left outer join ") + B
                + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' and b.major_id = "
                                 "a.object_id and b.minor_id = 0 "));
            // Opens with where, not and: the select before it ends in its join's on condition and
            // has no where clause yet.
            if (schemaGiven)
                add(QStringLiteral("where a.schema_id =schema_id(N") + S + QLatin1Char(')'));
        }
    }

    // Serves every kind told apart by its type letters alone. The argument is a ready list of
    // literals such as N'P',N'RF',N'X' and goes into the in (...) as it stands, so it must come
    // from constants in the code, not from input.
    void module(const QString &types)
    {
        if (azure()) {
            add(QStringLiteral("select a.type, a.name,  schema_name(a.schema_id), cast(null as varchar) from ") + B
                + QStringLiteral(".sys.objects as a left outer join ") + B
                + QStringLiteral(".sys.procedures as b on b.name = N'MS_Description' and b.object_id = a.object_id and "
                                 "(a.type not in(N'S',N'U') or a.object_id in (select object_id from ")
                + B + QStringLiteral(".sys.tables)) where a.type in (") + types + QLatin1Char(')'));
            schemaFilter();
            return;
        }
        if (old()) {
            add(QStringLiteral("select a.xtype, a.name, user_name(a.uid), cast(null as varchar) from ") + B
                + QStringLiteral(".dbo.sysobjects as a left outer join ") + B
                + QStringLiteral(".dbo.sysproperties as b on b.name = N'MS_Description' and b.id = a.id and b.smallid "
                                 "= 0 "));
            add(QStringLiteral(" where a.xtype in (") + types + QLatin1Char(')'));
        } else {
            add(QStringLiteral("select a.type, a.name,  schema_name(a.schema_id), cast(null as varchar) from ") + B
                + QStringLiteral(".sys.objects as a left outer join ") + B
                + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' and b.major_id = "
                                 "a.object_id and b.minor_id = 0 and (a.type not in(N'S',N'U') or a.object_id in "
                                 "(select object_id from ")
                + B + QStringLiteral(".sys.tables)) "));
            add(QStringLiteral(" where a.type in (") + types + QLatin1Char(')'));
        }
        systemFilter();
        schemaFilter();
    }
};

} // namespace

// Assembles one statement from the parts of the requested kinds. For kinds 5 (bits 0 and 2) it
// gives the use line, the select of bit 0, "union all", the select of bit 2 and the order clause.
// The caller must hand over a use line without trailing line breaks, because the join adds them.
QString CompObjectListSQL(const TCompListRequest &request)
{
    QStringList lines;
    const bool schemaGiven = request.Schema != CompAllSchemas;
    // QuoteSQLStr and the bracketing functions are applied here once, so that the parts can
    // concatenate D, B and S without quoting them again.
    Part part{request.Dialect,
              QuoteName(request.Database),
              BracketCatalogName(request.Database),
              QuoteSQLStr(request.Schema),
              schemaGiven,
              !request.ShowSysObj,
              lines};
    // No kind chosen means all eight, so a window with no button pressed compares everything.
    const unsigned kinds = request.Kinds == 0 ? 0xFFu : request.Kinds;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (!(kinds & (1u << bit)))
            continue;
        // Works because the parts write into this same list: it is empty before the first part
        // alone, which therefore gets the use line in place of "union all".
        lines << (lines.isEmpty() ? request.UseLine : QStringLiteral("union all"));
        switch (1u << bit) {
        case ckTable: part.table(); break;
        case ckIndex: part.index(); break;
        case ckView: part.view(); break;
        case ckProcedure: part.module(QStringLiteral("N'P',N'RF',N'X'")); break;
        case ckFunction: part.module(QStringLiteral("N'FN',N'IF',N'TF'")); break;
        case ckTrigger: part.module(QStringLiteral("N'TR'")); break;
        case ckSynonym: part.module(QStringLiteral("N'SN'")); break;
        case ckSequence: part.module(QStringLiteral("N'SO'")); break;
        default: break;
        }
    }
    // Sorts the whole union by type letters, name and schema. Rows of one kind then follow each
    // other, which the caches in TCompCellReader and WalkKeys profit from; correct pairing does
    // not depend on the order.
    lines << QStringLiteral("ORDER BY 1, 2, 3");
    return lines.join(QStringLiteral("\r\n"));
}

// --- Keys -------------------------------------------------------------------------------------

QString TCompKey::Folded() const
{
    QString out;
    AppendFolded(out);
    return out;
}

// Appends schema, name, type and parent, folded to lower case and parted by 0x1F. Schema dbo, name
// T1, type U and no parent become "dbo", "t1", "u" and an empty text with three separators, 9
// units in all. The separators keep "ab" + "c" from reading the same as "a" + "bc".
void TCompKey::AppendFolded(QString &out) const
{
    const qsizetype at = out.size();
    // Sized exactly for the four texts and three separators, since the writes below go through a
    // raw pointer without bounds checks. The pointer must be taken after the resize, which may
    // move the buffer.
    out.resize(at + Schema.size() + Name.size() + Type.size() + Parent.size() + 3);
    char16_t *p = reinterpret_cast<char16_t *>(out.data()) + at;
    // Catalogue names are mostly ASCII: folded as they are copied, the rest
    // by Unicode afterwards.
    char16_t seen = 0;
    auto put = [&p, &seen](const QString &text) {
        const char16_t *from = reinterpret_cast<const char16_t *>(text.constData());
        for (qsizetype i = 0, n = text.size(); i < n; ++i) {
            const char16_t c = from[i];
            // Gathers the bits of all units: if none is 0x80 or above, neither is the combined
            // value, so one test at the end tells whether the text was pure ASCII.
            seen |= c;
            *p++ = c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
        }
    };
    put(Schema);
    *p++ = 0x1F;
    put(Name);
    *p++ = 0x1F;
    put(Type);
    *p++ = 0x1F;
    put(Parent);
    // Only the appended stretch is folded again, leaving earlier keys in the buffer alone. Folding
    // can change the length, for instance ß becomes ss, so the stretch is cut off and replaced
    // instead of overwritten. Callers have to take the key's end from the buffer's size
    // afterwards.
    if (seen >= 0x80) {
        const QString folded = QStringView(out).sliced(at).toString().toCaseFolded();
        out.truncate(at);
        out.append(folded);
    }
}

// True only when two particular schemas were chosen and they are not the same, as with dbo against
// sales. With "all" on either side it is false, and the schema then stays part of the key: all
// against dbo pairs just the dbo objects. The comparison is case-sensitive, unlike that of the
// keys.
bool CompSchemasDiffer(const QString &schema1, const QString &schema2)
{
    return schema1 != schema2 && schema1 != CompAllSchemas && schema2 != CompAllSchemas;
}

// With two different schemas chosen the schema is left blank, or dbo.T1 could never pair with
// sales.T1. ReadKeys follows the same rule while reading and must be kept in step with this
// function.
TCompKey MakeCompKey(const QString &type, const QString &name, const QString &schema, const QString &parent,
                     const QString &schema1, const QString &schema2)
{
    TCompKey key;
    key.Schema = CompSchemasDiffer(schema1, schema2) ? QString() : schema;
    key.Name = name;
    // The catalogue pads one-letter types to two characters, "U " for a table; untrimmed they
    // would not match the letters from elsewhere.
    key.Type = type.trimmed();
    key.Parent = parent;
    return key;
}

namespace {

// FNV-1a over the UTF-16 units, its halves mixed for the low bits the
// table uses: a folded key is short, so the hash is most of a look-up.
size_t FoldedHash(QStringView text)
{
    quint64 h = 14695981039346656037ULL;
    for (const QChar c : text) {
        h ^= c.unicode();
        h *= 1099511628211ULL;
    }
    return size_t(h ^ (h >> 32));
}

} // namespace

// Builds an open-addressing table whose slots each stand for one distinct folded key. Equal keys
// hang on that slot as a chain: m_heads holds the first position, m_next the one after it, and -1
// ends it. All folded texts lie end to end in m_texts, with m_ends[i] marking where key i stops.
// The vector passed in is not needed afterwards.
TCompKeyIndex::TCompKeyIndex(const std::vector<TCompKey> &keys)
    : m_ends(keys.size(), 0)
    , m_next(keys.size(), -1)
    , m_taken(keys.size(), false)
{
    // A power of two, so that a mask can replace the modulo, and at least twice the number of
    // keys: 20 keys need 40 and get 64. At least half the slots thus stay empty, which is what
    // ends the loop in Find.
    size_t size = 16;
    while (size < 2 * keys.size())
        size *= 2;
    m_slots.assign(size, -1);
    m_heads.assign(size, -1);
    qsizetype length = 0;
    for (const TCompKey &key : keys)
        length += key.Schema.size() + key.Name.size() + key.Type.size() + key.Parent.size() + 3;
    // An estimate that spares regrowing; folding beyond ASCII may lengthen a text, and the string
    // then simply grows.
    m_texts.reserve(length);
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i].AppendFolded(m_texts);
        m_ends[i] = m_texts.size();
    }
    // From the last key, so that each chain starts at its first position.
    for (size_t i = keys.size(); i-- > 0;) {
        const qsizetype from = i == 0 ? 0 : m_ends[i - 1];
        const QStringView folded = QStringView(m_texts).sliced(from, m_ends[i] - from);
        const qsizetype slot = Find(folded, FoldedHash(folded));
        // The slot keeps the position met first, which is the last one of equal keys. It serves
        // just for comparing text, so any position of the chain would do.
        if (m_slots[size_t(slot)] < 0)
            m_slots[size_t(slot)] = int(i);
        m_next[i] = m_heads[size_t(slot)];
        m_heads[size_t(slot)] = int(i);
    }
}

// Gives the slot holding this text, or else the empty slot where the search ended and where the
// constructor may put it. It goes on linearly from the hash and wraps round at the end of the
// table. The caller tells the two cases apart by looking at m_slots or m_heads.
qsizetype TCompKeyIndex::Find(QStringView folded, size_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const int position = m_slots[slot];
        if (position < 0)
            return qsizetype(slot);
        // A key's text starts where the previous key's ends, so position 0 is the one without a
        // predecessor to ask.
        const qsizetype from = position == 0 ? 0 : m_ends[size_t(position) - 1];
        if (QStringView(m_texts).sliced(from, m_ends[size_t(position)] - from) == folded)
            return qsizetype(slot);
    }
}

// Hands out each position once. With equal keys at positions 2 and 5, the first call gives 2, the
// second 5 and the third -1, so duplicates on one side pair with as many on the other and the
// surplus stays unpaired. Not for concurrent use, as the probe buffer is shared between calls.
int TCompKeyIndex::Take(const TCompKey &key)
{
    // The buffer is emptied but kept between calls, so a look-up seldom has to allocate.
    m_probe.resize(0);
    key.AppendFolded(m_probe);
    const qsizetype slot = Find(m_probe, FoldedHash(m_probe));
    // An unknown key lands on an empty slot, whose head is -1; so does a known key whose chain is
    // used up. One test covers both.
    const int position = m_heads[size_t(slot)];
    if (position < 0)
        return -1;
    // Only the head moves on. m_slots stays filled even when the chain is empty, because clearing
    // it would break the probe path of other keys that were placed beyond it.
    m_heads[size_t(slot)] = m_next[size_t(position)];
    m_taken[size_t(position)] = true;
    return position;
}

namespace {

// A connection combo at least as wide as its widest item needs: the text
// with its session (drawn 2 pixels in) shows whole at the window's opening
// size.
void FitConnectionCombo(QComboBox *combo)
{
    const QFontMetrics fm = combo->fontMetrics();
    int text = 0;
    for (int i = 0; i < combo->count(); ++i)
        text = std::max(text, fm.horizontalAdvance(ComboConnectionLabel(combo, i)));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    const QSize size =
        combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(text + 4, fm.height()), combo);
    combo->setMinimumWidth(size.width());
}

} // namespace

// --- The window -------------------------------------------------------------------------------

TfrmComp::TfrmComp(TfrmObject *AOwner)
    : TzkForm(AOwner)
{
    setObjectName(QStringLiteral("frmComp"));
    setWindowTitle(kTitle);
    SetHelpContext(50600);
    resize(760, 520);
    // Set before anything else asks for side 2; without a change by the user both sides are the
    // creating form.
    OwnerForm2 = AOwner;

    actList = new TzkActionList(this, QStringLiteral("actList"));
    actExec = actList->Add(QStringLiteral("actExec"), QStringLiteral("実行(&E)"));
    actExec->setIcon(mainImage(13));
    SetToolActionHint(actExec, QStringLiteral("実行|オブジェクト比較を実行します。"));
    actExit = actList->Add(QStringLiteral("actExit"), QStringLiteral("終了(&X)"));
    actExit->setIcon(mainImage(42));
    SetToolActionHint(actExit, QStringLiteral("終了|画面を閉じます。"));
    // The steps run through RunSafely here and in the other handlers, so that an error is reported
    // and does not pass into Qt's event handling.
    actList->SetOnExecute(actExec, [this] { RunSafely([this] { btnExecClick(); }); });
    actList->SetOnExecute(actExit, [this] { Close(); });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The command tool bar, the session colour at its left.
    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    pnlPersonalColor = NewConnectionColorStrip(header);
    if (AOwner)
        ShowConnectionColor(pnlPersonalColor, AOwner->MYSID);
    headerLayout->addWidget(pnlPersonalColor);
    tolCmd = new QToolBar(header);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    headerLayout->addWidget(tolCmd, 1);
    root->addWidget(header);

    // The two sides and the display conditions.
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnlTop"));
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(4, 4, 4, 4);
    // Builds one side's group and hands the controls back through the reference parameters. The
    // handlers inside capture n by value, because they run long after this lambda's arguments are
    // gone.
    auto side = [&](int n, QGroupBox *&group, TzkConnectionComboBox *&connect, TzkComboBox *&db, TzkComboBox *&schema) {
        group = new QGroupBox(n == 1 ? QStringLiteral("比較先１") : QStringLiteral("比較先２"), top);
        auto *grid = new QGridLayout(group);
        connect = new TzkConnectionComboBox(group);
        connect->setObjectName(QStringLiteral("cmbConnect%1").arg(n));
        connect->SetDrawItem(&TzkForm::ConnectionComboBoxDrawItem);
        db = new TzkComboBox(group);
        db->setObjectName(QStringLiteral("cmbDBName%1").arg(n));
        db->SetEditable(false);
        schema = new TzkComboBox(group);
        schema->setObjectName(QStringLiteral("cmbSchema%1").arg(n));
        schema->SetEditable(true);
        schema->setMaxVisibleItems(20);
        grid->addWidget(new QLabel(QStringLiteral("接続"), group), 0, 0);
        grid->addWidget(connect, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("DB"), group), 1, 0);
        grid->addWidget(db, 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("所有者"), group), 2, 0);
        grid->addWidget(schema, 2, 1);
        grid->setColumnStretch(1, 1);
        // Written with QObject:: because the parameter named connect hides the member function.
        // The activated signal comes from the user's choice and not from code, which is why the
        // constructor calls cmbConnectChange itself at the end.
        QObject::connect(connect, &QComboBox::activated, this,
                         [this, n] { RunSafely([this, n] { cmbConnectChange(n); }); });
        // The schema names are fetched when the list is dropped down, so merely picking a
        // connection costs no query for them.
        schema->OnDropDown = [this, n] { RunSafely([this, n] { cmbSchemaDropDown(n); }); };
    };
    side(1, grpSide1, cmbConnect1, cmbDBName1, cmbSchema1);
    side(2, grpSide2, cmbConnect2, cmbDBName2, cmbSchema2);
    grpCondition = new QGroupBox(QStringLiteral(" 表示するオブジェクトの条件 "), top);
    auto *cond = new QVBoxLayout(grpCondition);
    auto check = [&](const char *name, const QString &caption, bool on) {
        auto *c = new QCheckBox(caption, grpCondition);
        c->setObjectName(QLatin1String(name));
        c->setChecked(on);
        cond->addWidget(c);
        return c;
    };
    // The four boxes start from the stored options; CompareObjectLists writes them back when a run
    // starts.
    chkEqurl = check("chkEqurl", QStringLiteral("内容一致"), CompOption.Equrl);
    chkNotEqurl = check("chkNotEqurl", QStringLiteral("内容不一致"), CompOption.NotEqurl);
    chkOnly1 = check("chkOnly1", QStringLiteral("比較先１にのみ存在する"), CompOption.Only1);
    chkOnly2 = check("chkOnly2", QStringLiteral("比較先２にのみ存在する"), CompOption.Only2);
    // Side 1 takes what side 2's half leaves beside the conditions.
    topLayout->addWidget(grpSide1, 1);
    topLayout->addWidget(grpSide2, 1);
    topLayout->addWidget(grpCondition, 0);
    root->addWidget(top);

    // The kinds listed.
    pnlNewObj = new QToolBar(QStringLiteral("オブジェクト"), this);
    pnlNewObj->setObjectName(QStringLiteral("pnlNewObj"));
    // The buttons start unpressed, which CompObjectListSQL takes as a request for all kinds.
    auto kind = [&](const char *name, const QString &hint, int image) {
        auto *b = new QToolButton(pnlNewObj);
        b->setObjectName(QLatin1String(name));
        b->setCheckable(true);
        b->setIcon(mainImage(image));
        b->setToolTip(hint);
        pnlNewObj->addWidget(b);
        return b;
    };
    btnTable = kind("btnTable", QStringLiteral("テーブル"), 45);
    btnIndex = kind("btnIndex", QStringLiteral("インデックス"), 46);
    btnView = kind("btnView", QStringLiteral("ビュー"), 47);
    btnProc = kind("btnProc", QStringLiteral("プロシージャ"), 51);
    btnFunc = kind("btnFunc", QStringLiteral("ファンクション"), 52);
    btnTrigger = kind("btnTrigger", QStringLiteral("トリガー"), 57);
    btnSynonym = kind("btnSynonym", QStringLiteral("シノニム"), 60);
    btnSequence = kind("btnSequence", QStringLiteral("シーケンス"), 58);
    root->addWidget(pnlNewObj);

    lstComp = new TzkListView(this);
    lstComp->setObjectName(QStringLiteral("lstComp"));
    lstComp->SetViewStyle(vsReport);
    lstComp->SetReadOnly(true);
    lstComp->SetRowSelect(true);
    lstComp->SetMultiSelect(true);
    if (zkMainForm)
        lstComp->SetImages(zkMainForm->imgMain());
    // Five columns for a caption and sub-items 0 to 3. Rows carry a further sub-item, the parent,
    // that has no column and is read again by OpenSelected.
    lstComp->AddColumn(QStringLiteral("オブジェクト名"), 200);
    lstComp->AddColumn(QStringLiteral("データベース"), 120);
    lstComp->AddColumn(QStringLiteral("スキーマ"), 120);
    lstComp->AddColumn(QStringLiteral("タイプ"), 120);
    lstComp->AddColumn(QStringLiteral("比較結果"), 160);
    // The result column takes what the others leave.
    if (QHeaderView *header = lstComp->Header())
        header->setStretchLastSection(true);
    // Side 0 stands for both sides, as in the first menu entry.
    lstComp->OnDblClick = [this] { RunSafely([this] { OpenSelected(0); }); };
    lstComp->setContextMenuPolicy(Qt::CustomContextMenu);
    root->addWidget(lstComp, 1);

    popComp = new QMenu(this);
    mnuOpen = popComp->addAction(QStringLiteral("開く(&O)"));
    mnuOpen->setObjectName(QStringLiteral("mnuOpen"));
    mnuOpen1 = popComp->addAction(QStringLiteral("比較先１のオブジェクトを開く"));
    mnuOpen1->setObjectName(QStringLiteral("mnuOpen1"));
    mnuOpen2 = popComp->addAction(QStringLiteral("比較先２のオブジェクトを開く"));
    mnuOpen2->setObjectName(QStringLiteral("mnuOpen2"));
    connect(mnuOpen, &QAction::triggered, this, [this] { RunSafely([this] { OpenSelected(0); }); });
    connect(mnuOpen1, &QAction::triggered, this, [this] { RunSafely([this] { OpenSelected(1); }); });
    connect(mnuOpen2, &QAction::triggered, this, [this] { RunSafely([this] { OpenSelected(2); }); });
    // The entries are set when the menu is about to open, so no change of selection needs to be
    // followed in between.
    connect(popComp, &QMenu::aboutToShow, this, [this] {
        const bool any = lstComp->SelCount() > 0;
        for (QAction *a : {mnuOpen, mnuOpen1, mnuOpen2})
            a->setEnabled(any);
    });
    connect(lstComp, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { popComp->popup(lstComp->mapToGlobal(pos)); });

    // Comes after lstComp, which its table reads from, and before the output button, which it
    // creates.
    Export = new ToolListExport(this, actList, std::make_unique<TzkListExportTable>(lstComp), ObjectCompExportOption());
    auto button = [&](QAction *action, const char *name) {
        auto *b = new QToolButton(tolCmd);
        b->setObjectName(QLatin1String(name));
        b->setDefaultAction(action);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tolCmd->addWidget(b);
        return b;
    };
    btnExec = button(actExec, "btnExec");
    btnOutput = Export->CreateOutputButton(tolCmd);
    tolCmd->addWidget(btnOutput);
    btnExit = button(actExit, "btnExit");

    qryObj1 = new TFDQuery(this);
    qryObj1->setObjectName(QStringLiteral("qryObj1"));
    qryObj2 = new TFDQuery(this);
    qryObj2->setObjectName(QStringLiteral("qryObj2"));
    // A starting value only: BuildObjectListSQL gives each query its side's connection before
    // every run.
    if (AOwner && AOwner->dmSQLServer) {
        qryObj1->SetConnection(AOwner->dmSQLServer->Connection);
        qryObj2->SetConnection(AOwner->dmSQLServer->Connection);
    }

    // Both sides start on the creating connection.
    for (int n = 1; n <= 2; ++n) {
        FillToolConnections(n == 1 ? cmbConnect1 : cmbConnect2, AOwner, false);
        FitConnectionCombo(n == 1 ? cmbConnect1 : cmbConnect2);
        cmbConnectChange(n);
    }
}

TfrmComp::~TfrmComp() = default;

// Creates, sizes, captions and shows a new window, and returns it to the caller. The order
// matters: InitForm comes before the width is checked, and the task button before its caption is
// set. If any step throws, the half-made window is deleted and the error passed on.
TfrmComp *TfrmComp::ShowWindow(TfrmObject *AOwner)
{
    auto *w = new TfrmComp(AOwner);
    try {
        // no
        w->InitForm();
        // Never narrower than its controls need, whatever size was saved.
        w->resize(w->size().expandedTo(QSize(w->minimumSizeHint().width(), 0)));
        w->CreateTaskButton();
        // The tab exists only now: the caption given while building was lost.
        if (AOwner)
            w->SetTaskCaption(kTitle, AOwner->GetConnectInfo(QString(), QString(), true));
        w->SetIcon(135);
        w->ShowMDIChild();
    } catch (...) {
        delete w;
        throw;
    }
    return w;
}

// Asks the owner for its form at each call, so it follows a switch of connection. Null when there
// is no owner or its form is not a TfrmObject; callers have to check.
TfrmObject *TfrmComp::Side1() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

// Runs an event's work and reports any std::exception through the application's handler. Other
// exception types are not caught here.
void TfrmComp::RunSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

// The button widths are set at the first showing alone; later ones leave by the m_shown test.
void TfrmComp::showEvent(QShowEvent *event)
{
    TzkForm::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    for (QToolButton *b : {btnExec, btnOutput, btnExit})
        b->setMinimumWidth(78);
}

void TfrmComp::LoadWindowLayout()
{
    LoadToolWindowSize(this, kLayoutKey);
}

void TfrmComp::SaveWindowLayout()
{
    SaveToolWindowSize(this, kLayoutKey);
}

// A kind can be chosen as soon as one side supports it, since the other side's lack is itself a
// result. With versions 8 and 10 synonyms are offered and sequences are not.
void TfrmComp::UpdateKindButtons()
{
    TfrmObject *a = Side1();
    TfrmObject *b = OwnerForm2;
    if (!a || !b)
        return;
    btnSynonym->setEnabled(a->DBVer >= 9 || b->DBVer >= 9);
    btnSequence->setEnabled((a->DBVer >= 11 && !a->IsAzure) || (b->DBVer >= 11 && !b->IsAzure));
    // CheckedKinds looks at the checked state and not at whether a button is enabled, so a
    // disabled button left pressed would still put its kind into the query.
    if (!btnSynonym->isEnabled())
        btnSynonym->setChecked(false);
    if (!btnSequence->isEnabled())
        btnSequence->setChecked(false);
}

// Called for the user's choice and from the constructor. Side 1 changes the window's owner along
// with its caption, side 2 just the stored pointer; both then refill their database list and reset
// the schema to "all", as the old schema may not exist on the new connection.
void TfrmComp::cmbConnectChange(int side)
{
    QComboBox *combo = side == 1 ? cmbConnect1 : cmbConnect2;
    auto *chosen = dynamic_cast<TfrmObject *>(ComboConnection(combo, combo->currentIndex()));
    if (!chosen)
        return;
    if (side == 1) {
        // Skipped when the choice is the current owner, as at construction or when the same entry
        // is picked again.
        if (chosen != Side1())
            SwitchToolConnection(this, combo, false);
        setWindowTitle(ToolWindowCaption(kTitle, chosen));
        SetTaskCaption(chosen->GetConnectInfo(QString(), QString(), true));
    } else {
        OwnerForm2 = chosen;
        combo->update();
    }
    UpdateKindButtons();
    TzkComboBox *db = side == 1 ? cmbDBName1 : cmbDBName2;
    TzkComboBox *schema = side == 1 ? cmbSchema1 : cmbSchema2;
    QStringList names;
    chosen->GetDatabase(names);
    db->clear();
    db->addItems(names);
    // A database that is not in the list gives -1, which leaves the combo without a selection.
    db->setCurrentIndex(int(names.indexOf(chosen->g_DataBase)));
    // Azure SQL Database does not let a session change database with a use statement, so its combo
    // stays on the connected one.
    db->setEnabled(!chosen->IsAzure);
    schema->clear();
    schema->SetText(CompAllSchemas);
}

// Refills the list from the database now chosen, so the names fit even after that combo was
// changed.
void TfrmComp::cmbSchemaDropDown(int side)
{
    TfrmObject *form = side == 1 ? Side1() : Side2();
    TzkComboBox *schema = side == 1 ? cmbSchema1 : cmbSchema2;
    if (!form)
        return;
    // Kept before the clear and put back after the fill: the combo is editable, and text typed by
    // the user need not be among the names.
    const QString text = schema->Text();
    QStringList names;
    form->GetUser(names, (side == 1 ? cmbDBName1 : cmbDBName2)->Text(), false);
    names.prepend(CompAllSchemas);
    schema->clear();
    schema->addItems(names);
    schema->SetText(text);
}

void TfrmComp::DBChange()
{
    // Each side keeps its own connection window: two logons of one login to
    // one database read the same, so a side is never found again by its text.
    // A side whose window has left the main window's combo leaves nothing to
    // compare with, nor its result to open: the window closes.
    const int i1 = FillToolConnections(cmbConnect1, Side1(), false);
    const int i2 = FillToolConnections(cmbConnect2, Side2(), false);
    // The fill may have brought longer labels, so the minimum widths are worked out again.
    FitConnectionCombo(cmbConnect1);
    FitConnectionCombo(cmbConnect2);
    if (i1 < 0 || i2 < 0)
        Close();
}

// Button n sets bit n, so the order of this array must agree with the ck values tested in
// CompObjectListSQL. Table and view pressed give 1 + 4 = 5; nothing pressed gives 0.
unsigned TfrmComp::CheckedKinds() const
{
    unsigned kinds = 0;
    const QToolButton *buttons[] = {btnTable, btnIndex, btnView, btnProc, btnFunc, btnTrigger, btnSynonym, btnSequence};
    for (unsigned bit = 0; bit < 8; ++bit)
        if (buttons[bit]->isChecked())
            kinds |= 1u << bit;
    return kinds;
}

// Prepares the query without opening it; ReadKeys does that. The dialect follows the side's own
// server, so a comparison across versions runs two differently worded statements that return the
// same columns.
void TfrmComp::BuildObjectListSQL(TfrmObject *Form, TFDQuery *Query, const QString &Database, const QString &Schema,
                                  int Side)
{
    Q_UNUSED(Side)
    Query->Close();
    Query->ClearSQL();
    // Every query of the window follows side 1's connection; side 2's
    // must run on its own session.
    Query->SetConnection(Form->dmSQLServer ? Form->dmSQLServer->Connection : nullptr);
    TCompListRequest r;
    r.Dialect = Form->IsAzure ? TCompDialect::Azure : Form->DBVer >= 9 ? TCompDialect::New : TCompDialect::Old;
    r.Kinds = CheckedKinds();
    r.UseLine = Form->Use(Database);
    // Removes every trailing line break, as the statement's lines are joined with their own.
    while (r.UseLine.endsWith(QLatin1Char('\n')) || r.UseLine.endsWith(QLatin1Char('\r')))
        r.UseLine.chop(1);
    r.Database = Database;
    r.Schema = Schema;
    r.ShowSysObj = zkOption.ShowSysObj;
    Query->SetSQL(CompObjectListSQL(r));
}

// Checks the input in turn, stops at the first problem and puts the focus on the control
// concerned. The run starts only when all checks pass.
void TfrmComp::btnExecClick()
{
    auto refuse = [](const QString &text, QWidget *focus) {
        ShowAppMessage(text, MB_ICONWARNING);
        focus->setFocus();
    };
    if (!chkEqurl->isChecked() && !chkNotEqurl->isChecked() && !chkOnly1->isChecked() && !chkOnly2->isChecked())
        return refuse(QStringLiteral("表示するオブジェクト条件を指定して下さい。"), chkEqurl);
    // Blank text is not the same as "all": it would reach the query as a schema name and find
    // nothing useful.
    if (cmbSchema1->Text().trimmed().isEmpty())
        return refuse(QStringLiteral("比較先１のスキーマを指定して下さい。"), cmbSchema1);
    if (cmbSchema2->Text().trimmed().isEmpty())
        return refuse(QStringLiteral("比較先２のスキーマを指定して下さい。"), cmbSchema2);
    // All three have to agree to be refused. Two connection windows on the same database count as
    // different places and may be compared.
    if (Side1() == Side2() && cmbDBName1->Text() == cmbDBName2->Text() && cmbSchema1->Text() == cmbSchema2->Text())
        return refuse(QStringLiteral("比較先が同一の場所を示しています。"), cmbSchema1);
    CompareObjectLists();
}

namespace {

// A text cell of the list read straight from the result. A column whose
// value repeats row after row (type letters, schema, parent) hands out the
// previous row's string again: most rows then cost no string of their own.
class TCompCellReader
{
public:
    TCompCellReader(const TDBResultSet *rows, int column, bool trim)
        : m_rows(rows)
        , m_column(column)
        , m_trim(trim)
    {
    }
    // Makes a new string for the cell. TextCell gives direct access to the stored characters in
    // one of two widths, and a non-null latin1 view tells which; when it declines, the value comes
    // through Text.
    QString Fresh(TRecordId id) const
    {
        QStringView wide;
        QLatin1StringView latin1;
        if (!m_rows->TextCell(m_column, id, &wide, &latin1))
            return m_trim ? m_rows->Text(m_column, id).trimmed() : m_rows->Text(m_column, id);
        if (!latin1.isNull())
            return m_trim ? QString(latin1.trimmed()) : QString(latin1);
        return m_trim ? wide.trimmed().toString() : wide.toString();
    }
    // The reference points to m_last and holds until the next call, so the caller has to copy it.
    // Copying a QString shares its data, and that is where the saving comes from.
    const QString &Repeated(TRecordId id)
    {
        QStringView wide;
        QLatin1StringView latin1;
        // The stored characters are compared before trimming, so a repeated value costs neither a
        // trim nor an allocation.
        if (m_rows->TextCell(m_column, id, &wide, &latin1)) {
            // The same stored characters as the last row's: its string again.
            const bool same = m_fromCell
                              && (latin1.isNull() ? !m_wide.isNull() && SameChars(wide, m_wide)
                                                  : !m_latin1.isNull() && SameChars(latin1, m_latin1));
            if (!same) {
                m_last = !latin1.isNull() ? QString(m_trim ? latin1.trimmed() : latin1)
                                          : (m_trim ? wide.trimmed() : wide).toString();
                m_wide = wide;
                m_latin1 = latin1;
                m_fromCell = true;
            }
            return m_last;
        }
        // Without this, the rows dbo, NULL, dbo would go wrong: the third would match the
        // remembered characters of the first and get the null string that the second left in
        // m_last.
        m_fromCell = false;
        if (m_rows->IsNull(m_column, id)) {
            if (!m_last.isNull())
                m_last = QString();
        } else {
            m_last = Fresh(id);
        }
        return m_last;
    }

private:
    template<class View>
    static bool SameChars(View a, View b)
    {
        // Compares bytes, so the count is scaled by the character size: dbo is 6 bytes in the wide
        // view and 3 in the Latin-1 one.
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), size_t(a.size()) * sizeof(*a.data())) == 0;
    }

    const TDBResultSet *m_rows;
    int m_column;
    bool m_trim;
    // Where m_last came from: the cell's characters (valid while the result
    // is), when m_fromCell.
    bool m_fromCell = false;
    QStringView m_wide;
    QLatin1StringView m_latin1;
    QString m_last;
};

} // namespace

// Runs one side's query and appends a key per row in result order. False means that ESC stopped
// it, with keys filled in part; database errors leave as exceptions. A query without a result set
// counts as an empty list.
bool TfrmComp::ReadKeys(TFDQuery *query, std::vector<TCompKey> &keys)
{
    const QString schema1 = cmbSchema1->Text();
    const QString schema2 = cmbSchema2->Text();
    TEscapePoll escape;
    query->Open();
    // Closed however the reading ends.
    struct Closer
    {
        // The keys own their strings and hold no views into the result, so it can be closed before
        // they are used.
        TFDQuery *q;
        ~Closer() { q->Close(); }
    } closer{query};
    // Type letters, name, schema and parent: a list without them fails here.
    query->Fields(3);
    const TDBResultSet *rows = query->Result();
    if (!rows)
        return true;
    TCompCellReader type(rows, 0, true);
    TCompCellReader name(rows, 1, false);
    TCompCellReader schema(rows, 2, false);
    TCompCellReader parent(rows, 3, false);
    // The rule of MakeCompKey, settled once for the whole list; the schema column is then not read
    // at all.
    const bool blank = CompSchemasDiffer(schema1, schema2);
    const qint64 count = rows->RecordCount();
    keys.reserve(size_t(std::max<qint64>(count, 0)));
    for (qint64 position = 0; position < count; ++position) {
        // A row costs far less than a look at the clock: asked every 64.
        if (position % 64 == 0 && escape.Pressed())
            return false;
        const TRecordId id = rows->RecordId(position);
        TCompKey key;
        key.Type = type.Repeated(id);
        // Names seldom repeat from one row to the next, so remembering the last one would gain
        // nothing.
        key.Name = name.Fresh(id);
        if (!blank)
            key.Schema = schema.Repeated(id);
        key.Parent = parent.Repeated(id);
        keys.push_back(std::move(key));
    }
    return true;
}

// Carries out a run: stores the conditions, clears the list, reads both key lists, walks them and
// reports the end. Leaving early on ESC shows no closing message. Both forms are checked for null
// here, and WalkKeys relies on that.
void TfrmComp::CompareObjectLists()
{
    TfrmObject *form1 = Side1();
    TfrmObject *form2 = OwnerForm2;
    if (!form1 || !form2) {
        // A side's connection has gone: as when its window leaves the combo.
        Close();
        return;
    }
    CompOption.Equrl = chkEqurl->isChecked();
    CompOption.NotEqurl = chkNotEqurl->isChecked();
    CompOption.Only1 = chkOnly1->isChecked();
    CompOption.Only2 = chkOnly2->isChecked();
    StoreSettingsTold();
    // The last result goes as the run starts: a run that fails or is
    // stopped before its rows must not leave another run's list to export.
    lstComp->ClearItems();
    actList->UpdateActions();

    const QString db1 = cmbDBName1->Text();
    const QString db2 = cmbDBName2->Text();
    const QString schema1 = cmbSchema1->Text();
    const QString schema2 = cmbSchema2->Text();
    BuildObjectListSQL(form1, qryObj1, db1, schema1, 1);
    BuildObjectListSQL(form2, qryObj2, db2, schema2, 2);

    TSQLWaitCursor wait;
    // Puts the status bar's default text back on every way out, exceptions included.
    struct Restore
    {
        ~Restore()
        {
            if (zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } restore;
    if (zkMainForm) {
        zkMainForm->stsMain()->SetPanelText(2, QStringLiteral(" 比較中... [ESC]キーを押すと処理を中断します。"));
        // Shown before the lists are read; the rest of the window is as it was.
        zkMainForm->stsMain()->repaint();
    }
    // Done before the first poll, so that a key press from earlier work does not end this run.
    ResetEscapeLatch();

    std::vector<TCompKey> keys1;
    std::vector<TCompKey> keys2;
    try {
        if (!ReadKeys(qryObj1, keys1) || !ReadKeys(qryObj2, keys2))
            return;
    } catch (const EDBError &e) {
        // ESC during a statement arrives as a cancelled error and is treated like ESC between
        // rows; other errors go on to RunSafely.
        if (e.Kind() == TDBErrorKind::Cancelled)
            return;
        throw;
    }

    // The run's own script options: the user's record stays as it is.
    TScriptOption options(ScriptOption);
    // One options object goes to both sides' generators, so what is set here affects both texts
    // alike.
    if (db1 != db2)
        options.Database = 3;
    if (CompSchemasDiffer(schema1, schema2))
        options.Owner = 3;
    options.Index = false;
    options.Insert = false;

    // The rows reach the view at the end, also when ESC ends the walk.
    struct Update
    {
        // Ties EndUpdate to the scope, so the view is released even when a generator throws.
        TzkListView *l;
        explicit Update(TzkListView *list)
            : l(list)
        {
            l->BeginUpdate();
        }
        ~Update()
        {
            l->EndUpdate();
            // Checked first because an empty list would ask for row -1.
            if (l->ItemCount() > 0)
                l->MakeVisible(l->ItemCount() - 1);
        }
    };
    // Declared outside the block below, whose end lets the rows appear before a message box opens
    // over the window.
    bool done = false;
    int unread = 0;
    {
        Update update(lstComp);
        done = WalkKeys(keys1, keys2, options, unread);
    }
    if (!done)
        return;
    // The run is over: the ESC hint goes before the message that says so.
    if (zkMainForm)
        zkMainForm->SetDefMessage();
    if (unread == 0) {
        ShowAppMessage(QStringLiteral("オブジェクト比較を終了しました。"), MB_ICONINFORMATION);
        return;
    }
    ShowAppMessage(
        QStringLiteral("オブジェクト比較を終了しました。\r\nスクリプトを取得できなかったオブジェクトが %1 件あります。")
            .arg(unread),
        MB_ICONWARNING);
}

// Works in three passes: pairs with their scripts, then the leftovers of side 1, then those of
// side 2. Returns false when ESC ends it, leaving the rows added so far. The number of pairs
// lacking a script on either side goes to unread, which is reset here.
bool TfrmComp::WalkKeys(const std::vector<TCompKey> &keys1, const std::vector<TCompKey> &keys2,
                        const TScriptOption &options, int &unread)
{
    unread = 0;
    TfrmObject *form1 = Side1();
    TfrmObject *form2 = OwnerForm2;
    const QString db1 = cmbDBName1->Text();
    const QString db2 = cmbDBName2->Text();
    const QString schema1 = cmbSchema1->Text();
    const QString schema2 = cmbSchema2->Text();
    const bool schemasDiffer = CompSchemasDiffer(schema1, schema2);
    // The type word and kind of the last type letters looked up: the rows
    // of a list come kind after kind.
    struct
    {
        QString Letters;
        QString Word;
        int Kind = -1;
        // Needed for the first look-up: without it, empty type letters would equal the initial
        // Letters and pass as already looked up.
        bool Known = false;
    } type;
    auto lookUp = [&type](const QString &letters) {
        if (!type.Known || letters != type.Letters) {
            type.Letters = letters;
            type.Word = XTypeToName(letters);
            type.Kind = ObjTypeFromName(type.Word);
            type.Known = true;
        }
    };
    auto addRow = [this, &type, &lookUp](const TCompKey &key, const QString &db, const QString &schema,
                                         const QString &result) {
        lookUp(key.Type);
        // OpenSelected reads these sub-items by number: 1 schema, 2 type word, 3 result, 4 parent.
        // Reordering them means changing it too.
        lstComp->AddItem(TzkListItem{key.Name, type.Kind, {db, schema, type.Word, result, key.Parent}, {}});
    };

    TCompKeyIndex index2(keys2);
    std::vector<bool> taken1(keys1.size(), false);
    TMemoryScriptSink stream1;
    TMemoryScriptSink stream2;
    TEscapePoll escape;
    // The script up to a zero character, as the comparison reads it.
    auto text = [](QString &s) -> QStringView {
        // The view points into the sink's string and is valid until that string changes, here
        // until the next pair.
        const qsizetype zero = s.indexOf(QChar(0));
        return zero < 0 ? QStringView(s) : QStringView(s).left(zero);
    };
    // Counts down from the last key; with three keys k is 2, 1, 0, and an empty list is not
    // entered. The test comes before the decrement takes effect, so the unsigned index does not
    // wrap inside the loop.
    for (size_t k = keys1.size(); k-- > 0;) {
        // Asked for every pair, unlike the 64-row rhythm elsewhere, because a pair costs two
        // generated scripts.
        if (escape.Pressed())
            return false;
        const TCompKey &key = keys1[k];
        if (index2.Take(key) < 0)
            continue;
        // Marked before the scripts are made: a pair that cannot be read still exists on both
        // sides and must not turn up later as present on one.
        taken1[k] = true;
        // The sinks are reused, so the last pair's text has to go first.
        stream1.Text.resize(0);
        stream2.Text.resize(0);
        lookUp(key.Type);
        const int kind = type.Kind;
        // An index is scripted through its table, so the parent is passed on; other kinds get an
        // empty text.
        const QString table = type.Word == QLatin1String("INDEX") ? key.Parent : QString();
        // With two different schemas chosen the key's schema was left blank, and each side's own
        // choice takes its place. Otherwise the pair shares the schema held in the key.
        const QString s2 = schemasDiffer ? schema2 : key.Schema;
        const QString s1 = schemasDiffer ? schema1 : key.Schema;
        // A generator that fails leaves the pair out; one that failed
        // because ESC cancelled its statement ends the run.
        if (!form2->OutputScript(kind, db2, s2, key.Name, stream2, QString(), QString(), false, table, nullptr,
                                 &options)
            && IsEscapePressed())
            return false;
        if (!form1->OutputScript(kind, db1, s1, key.Name, stream1, QString(), QString(), false, table, nullptr,
                                 &options)
            && IsEscapePressed())
            return false;
        // A generator that failed without ESC also arrives here; if it wrote nothing, the empty
        // text below marks it as unread.
        const QStringView t1 = text(stream1.Text);
        const QStringView t2 = text(stream2.Text);
        // Listed whatever the display conditions say: left out, the object
        // would pass for one that does not differ.
        if (t1.isEmpty() || t2.isEmpty()) {
            ++unread;
            addRow(key, db1, s1, t1.isEmpty() && t2.isEmpty() ? kUnreadBoth : t1.isEmpty() ? kUnread1 : kUnread2);
            continue;
        }
        // An exact comparison: names were paired without regard to case, but a script differing in
        // case or spacing counts as different.
        if (t1 != t2) {
            if (chkNotEqurl->isChecked())
                addRow(key, db1, s1, kNotEqual);
        } else if (chkEqurl->isChecked()) {
            addRow(key, db1, s1, kEqual);
        }
    }
    if (chkOnly1->isChecked()) {
        for (size_t k = keys1.size(); k-- > 0;) {
            // With 131 keys this asks at k = 128, 64 and 0, which is enough for a pass that merely
            // adds rows.
            if (k % 64 == 0 && escape.Pressed())
                return false;
            if (!taken1[k])
                addRow(keys1[k], db1, schemasDiffer ? schema1 : keys1[k].Schema, kOnly1);
        }
    }
    if (chkOnly2->isChecked()) {
        for (size_t k = keys2.size(); k-- > 0;) {
            if (k % 64 == 0 && escape.Pressed())
                return false;
            // Reads the marks that Take left in the first pass, so this loop must come after it.
            if (!index2.Taken(int(k)))
                addRow(keys2[k], db2, schemasDiffer ? schema2 : keys2[k].Schema, kOnly2);
        }
    }
    return true;
}

// Opens the selected rows' objects: side 1 or 2 for that side, 0 for both. ESC stops between rows,
// and objects opened until then stay open.
void TfrmComp::OpenSelected(int side)
{
    const QList<int> rows = lstComp->SelectedItems();
    const QString schema1 = cmbSchema1->Text();
    const QString schema2 = cmbSchema2->Text();
    const bool schemasDiffer = CompSchemasDiffer(schema1, schema2);
    struct Restore
    {
        ~Restore()
        {
            if (zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } restore;
    ResetEscapeLatch();
    int n = 0;
    for (int row : rows) {
        if (IsEscapePressed())
            return;
        if (zkMainForm)
            zkMainForm->SetLoopMessage(++n, int(rows.size()));
        const TzkListItem item = lstComp->Item(row);
        const QString result = item.SubItem(3);
        // The row stores the type word and not the kind number, so the kind is derived from it
        // again, as it was in WalkKeys.
        const int kind = ObjTypeFromName(item.SubItem(2));
        auto open = [&](int which) {
            TfrmObject *form = which == 1 ? Side1() : Side2();
            if (!form)
                return;
            const QString db = (which == 1 ? cmbDBName1 : cmbDBName2)->Text();
            // The row shows side 1's schema for a pair, so when two different schemas are compared
            // the side's own combo is used instead.
            const QString schema = schemasDiffer ? (which == 1 ? schema1 : schema2) : item.SubItem(1);
            const QString parent = item.SubItem(4);
            form->OpenObject(kind, db, schema, item.Caption, zkOption.OpenMode, false, 0, parent);
            if (zkMainForm)
                zkMainForm->RecentObjectCheck(kind, db, schema, item.Caption, parent,
                                              which == 2 ? cmbConnect2->currentText() : QString());
        };
        // For side 0, a row existing on side 1 alone passes this test and fails the next, so one
        // object opens; a matched pair passes both and opens two.
        if ((side == 0 || side == 1) && result != kOnly2)
            open(1);
        if ((side == 0 || side == 2) && result != kOnly1)
            open(2);
    }
}

// The factory leaves the open arguments unused: the window takes its first connection from the
// owner and the rest from the user.
void RegisterCompWindow()
{
    // A further comparison owned by the connection window each time.
    RegisterWindow(QStringLiteral("TfrmComp"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return TfrmComp::ShowWindow(owner); });
}
