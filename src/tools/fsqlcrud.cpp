/*
 * Builds a matrix showing which SQL statements create, read, update or delete rows of which
 * tables, from SQL Server trace files. On refresh the window reads the statement texts of the
 * trace files, cleans them, keeps the distinct ones and asks the server for a plan of each under
 * SHOWPLAN_ALL. The classifier turns plan rows into matrix rows, or falls back to the statement's
 * own text when the server refuses the plan. Names are matched in upper case, so the classifier
 * has to be given upper-cased table names. The session's plan mode must be on before the first
 * traced statement is sent and off again afterwards, whatever fails in between.
 */
#include "tools/fsqlcrud.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_sql.h"
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkCommonData.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/db.h"
#include "platform/graphics/colors.h"
#include "platform/rtl/exceptions.h"
#include "tools/indexadvice.h"
#include "tools/tracesession.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>
#include <exception>

namespace {

const QString kTitle = QStringLiteral("テーブルアクセス表");
const QString kAllTables = QStringLiteral("*");
const QString kStopped = QStringLiteral("処理を中断します。");

// Gives an empty icon while the main form or its image list does not exist, so callers need no
// check of their own.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// ASCII only, unlike QChar::isLetterOrNumber. NormalizeLiterals uses it to tell the digit in a
// name such as col1 from the start of a number.
bool isAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Compares without regard to case, despite the name. The size test must come first, because
// first() may not reach past the end of the text.
bool startsWithUpper(const QString &text, QLatin1StringView word)
{
    return text.size() >= word.size() && QStringView(text).first(word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// Whether the upper-cased text contains `word` (ASCII upper case): as
// contains(…, CaseInsensitive), without folding every character on the way.
bool containsAsciiWord(const QString &text, const char *word)
{
    // `word` must not be empty: its first character is compared before the length is looked at.
    const qsizetype length = qsizetype(std::strlen(word));
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - (u'a' - u'A')) : c; };
    // For a text shorter than the word `last` is negative, so the loop does not run and the answer
    // is false.
    for (qsizetype i = 0, last = text.size() - length; i <= last; ++i) {
        if (upper(data[i]) != char16_t(word[0]))
            continue;
        qsizetype j = 1;
        while (j < length && upper(data[i + j]) == char16_t(word[j]))
            ++j;
        if (j == length)
            return true;
    }
    return false;
}

// The text after the first `word` of the upper-cased statement; empty when
// the word is not there.
QString textAfter(const QString &upper, QLatin1StringView word, bool *found = nullptr)
{
    // Takes the first occurrence, even inside a longer word. `found` tells a missing word from one
    // that ends the statement, since both give an empty text.
    const qsizetype at = upper.indexOf(word);
    if (found)
        *found = at >= 0;
    return at < 0 ? QString() : upper.mid(at + word.size());
}

// Strips just space, tab, CR and LF. QString::trimmed() would also take other Unicode blanks, such
// as the full-width space.
QString trimmedOfBreaks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Where the literal that holds position `at` ends (its closing quote); -1
// when `at` stands in no literal or the literal never ends. Doubled quotes
// belong to the literal.
qsizetype literalEndAround(const QString &text, qsizetype at)
{
    // Walks from the start of the text, because whether a quote opens or closes a literal depends
    // on the quotes before it. In N'UPDATE t' the quotes stand at 1 and 10, so position 2 gives
    // 10.
    const qsizetype n = text.size();
    qsizetype start = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) != u'\'')
            continue;
        if (start < 0) {
            // The next literal opens behind `at`, so `at` lies outside any literal and the search
            // can end.
            if (i > at)
                return -1;
            start = i;
        } else if (i + 1 < n && text.at(i + 1) == u'\'') {
            ++i;
        } else {
            // Both bounds are strict: a position on a quote itself does not count as inside.
            if (start < at && at < i)
                return i;
            start = -1;
        }
    }
    return -1;
}

// The table an operator row of a plan names by its OBJECT:([db].[schema].
// [table]...) reference, upper-cased; empty when the row names none (or an
// object the brackets do not spell, such as a table variable).
QString planObjectTable(const QString &stmtText)
{
    static const QLatin1StringView marker("OBJECT:(");
    const qsizetype at = stmtText.indexOf(marker);
    if (at < 0)
        return QString();
    // Collects the bracketed parts in order: OBJECT:([db].[dbo].[Orders].[PK_Orders]) gives four
    // parts, and the third one yields ORDERS.
    QStringList parts;
    qsizetype i = at + marker.size();
    const qsizetype n = stmtText.size();
    while (i < n && stmtText.at(i) == u'[') {
        QString part;
        qsizetype j = i + 1;
        bool closed = false;
        while (j < n) {
            if (stmtText.at(j) == u']') {
                // Inside brackets ]] stands for one ], so [a]]b] is read as a]b and does not end
                // at the first bracket.
                if (j + 1 < n && stmtText.at(j + 1) == u']') {
                    part += u']';
                    j += 2;
                    continue;
                }
                closed = true;
                break;
            }
            part += stmtText.at(j++);
        }
        // A part cut off before its closing bracket is dropped, and the parts before it still
        // count.
        if (!closed)
            break;
        parts << part;
        i = j + 1;
        if (i < n && stmtText.at(i) == u'.')
            ++i;
        else
            break;
    }
    // Database, schema, table (and an index after it).
    const QString table = parts.size() >= 3 ? parts.at(2) : parts.value(parts.size() - 1);
    // With no parts at all value(-1) gives an empty string, so the result is empty as well.
    return table.toUpper();
}

} // namespace

// --- Statements of a trace --------------------------------------------------

void NormalizeLiterals(QString &Text)
{
    // Copies the text through a small state machine that replaces literals outside comments and
    // double-quoted names. "a1 = 25 AND b = 'xy' AND c = 1.5" becomes "a1 = 0 AND b = '' AND c =
    // 0.0", so statements that differ just in their values become equal.
    enum State { Normal, Number, Block, Line, String, Quoted };
    const QString in = Text;
    const qsizetype n = in.size();
    // Numbers and literals only shrink: the text's length is enough.
    QString out(n, Qt::Uninitialized);
    // Written through a raw pointer without bounds checks. This holds as long as no state writes
    // more characters than it reads.
    char16_t *o = reinterpret_cast<char16_t *>(out.data());
    qsizetype k = 0;
    State state = Normal;
    qsizetype stringStart = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = in.at(i);
        const QChar next = i + 1 < n ? in.at(i + 1) : QChar();
        switch (state) {
        case Number:
            if (isDigit(c)) {
                ++i;
                continue;
            }
            // The number ends: one "0" for it, and this character is looked
            // at again as normal text.
            o[k++] = u'0';
            state = Normal;
            continue;
        case Block:
            // Both characters of the comment's end are consumed together, so the slash is not
            // looked at again as the start of another comment.
            if (c == u'*' && next == u'/') {
                o[k++] = c.unicode();
                o[k++] = next.unicode();
                i += 2;
                state = Normal;
                continue;
            }
            o[k++] = c.unicode();
            ++i;
            continue;
        case Line:
            if (c == u'\r' || c == u'\n')
                state = Normal;
            o[k++] = c.unicode();
            ++i;
            continue;
        case Quoted:
            if (c == u'"')
                state = Normal;
            o[k++] = c.unicode();
            ++i;
            continue;
        case String:
            // Only the closing quote is copied and the content is skipped. A doubled quote closes
            // the literal and opens the next one at once, so 'it''s' shrinks to four quotes.
            if (c == u'\'') {
                o[k++] = c.unicode();
                state = Normal;
            }
            ++i;
            continue;
        case Normal: break;
        }
        if (c == u'"') {
            state = Quoted;
        } else if (c == u'\'') {
            state = String;
            // Remembered so that the text can be put back if the closing quote never comes.
            stringStart = i;
        } else if (c == u'-' && next == u'-') {
            o[k++] = c.unicode();
            o[k++] = next.unicode();
            i += 2;
            state = Line;
            continue;
        } else if (c == u'/' && next == u'*') {
            o[k++] = c.unicode();
            o[k++] = next.unicode();
            i += 2;
            state = Block;
            continue;
        } else if (isDigit(c) && !(i > 0 && isAsciiAlnum(in.at(i - 1)))) {
            // Nothing is written yet: the single 0 follows when the digits end, either in the
            // Number state or after the loop.
            state = Number;
            ++i;
            continue;
        }
        // An opening quote, double or single, is copied here too, after the state has changed.
        o[k++] = c.unicode();
        ++i;
    }
    // A number at the very end of the text has no following character to end it, so its 0 is
    // written here.
    if (state == Number)
        o[k++] = u'0';
    else if (state == String)
        // A literal that never ends is no literal: its text stays.
        for (qsizetype j = stringStart + 1; j < n; ++j)
            o[k++] = in.at(j).unicode();
    // `k` counts the characters written, and the uninitialised rest of the buffer must not stay in
    // the string.
    out.truncate(k);
    Text = std::move(out);
}

// Returns the bare statement, or an empty string for a text that does not start with one of the
// five kinds below. ReadTraceStatements skips the empty ones.
QString CleanTraceStatement(QString text, bool normalize)
{
    if (startsWithUpper(text, QLatin1StringView("DECLARE"))) {
        // A prepared or parameterised call: the statement inside it.
        const QString upper = text.toUpper();
        qsizetype at = -1;
        // The order of this list decides, not the position in the text: with both INSERT and
        // DELETE present, the INSERT is taken as the start.
        for (const char *word : {"CREATE", "INSERT", "UPDATE", "DELETE"}) {
            at = upper.indexOf(QLatin1StringView(word));
            if (at >= 0)
                break;
        }
        // Inside the call's literal the statement ends with it: the
        // parameter list and values after it are none of the statement.
        // Its doubled quotes stay doubled until they are made single below.
        const qsizetype end = at >= 0 ? literalEndAround(text, at) : -1;
        if (end >= 0) {
            // `end` is the index of the closing quote, so the quote itself stays out of the
            // statement.
            text = text.mid(at, end - at);
        } else {
            if (at >= 0)
                text.remove(0, at);
            // Reached when the keyword stands in no closed literal, or when none was found. The
            // cut begins three characters before the select: with the select at index 16, 13
            // characters remain.
            const qsizetype select = text.indexOf(QLatin1StringView("select @p"));
            if (select >= 0)
                text.truncate(std::max<qsizetype>(0, select - 3));
        }
    }
    // In a statement taken out of a call's literal, SET a=''x'' becomes SET a='x' again, the form
    // the server can plan.
    text.replace(QLatin1StringView("''"), QLatin1StringView("'"));
    static const char *const kinds[] = {"CREATE", "SELECT", "INSERT", "UPDATE", "DELETE"};
    bool statement = false;
    for (const char *kind : kinds)
        statement = statement || startsWithUpper(text, QLatin1StringView(kind));
    if (!statement)
        return QString();
    // Without a WHERE the values stay, so two INSERTs with different VALUES remain two statements.
    if (normalize && containsAsciiWord(text, "WHERE"))
        NormalizeLiterals(text);
    return text;
}

namespace {

// Folds one UTF-16 unit at a time, so a text's length never changes. ASCII, the usual case in SQL,
// is handled without a call into Qt.
inline char16_t folded(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    return QChar::toCaseFolded(c);
}

} // namespace

// Must fold exactly as FoldedEqual does: texts that compare equal need the same hash, or the set
// would keep both.
size_t TAccessStatements::FoldedHash::operator()(const QString &text) const noexcept
{
    // FNV-1a over the folded units.
    quint64 h = 14695981039346656037ULL;
    for (const QChar c : text) {
        h ^= folded(c.unicode());
        h *= 1099511628211ULL;
    }
    return size_t(h);
}

bool TAccessStatements::FoldedEqual::operator()(const QString &a, const QString &b) const noexcept
{
    // Folding keeps the length, so texts of different sizes cannot be equal.
    if (a.size() != b.size())
        return false;
    const char16_t *x = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *y = reinterpret_cast<const char16_t *>(b.constData());
    // The units are compared as they are first, and only differing ones are folded.
    for (qsizetype i = 0, n = a.size(); i < n; ++i)
        if (x[i] != y[i] && folded(x[i]) != folded(y[i]))
            return false;
    return true;
}

// Returns whether the statement was new. The first spelling is the one kept: after "SELECT * FROM
// T", "select * from t" is refused. Case inside string literals is ignored in the same way.
bool TAccessStatements::Add(const QString &statement)
{
    if (!m_seen.insert(statement).second)
        return false;
    m_list.append(statement);
    return true;
}

// Sizes the set and the list together, since each new statement goes into both.
void TAccessStatements::Reserve(qsizetype size)
{
    m_seen.reserve(size);
    m_list.reserve(size);
}

// --- Classification ---------------------------------------------------------------

QString AccessTableName(const QString &statement, const QString &kind, const QStringList &tables, bool planRow)
{
    // Works on upper-cased text throughout. For an INSERT, "insert into [dbo].[Orders] (a)" goes
    // through [DBO].[ORDERS] and [ORDERS] to ORDERS, provided ORDERS is in `tables`.
    const QString upper = statement.toUpper();
    QString name;
    if (kind == QLatin1StringView("INSERT")) {
        name = textAfter(upper, QLatin1StringView("INTO"));
    } else if (kind == QLatin1StringView("UPDATE")) {
        name = textAfter(upper, QLatin1StringView("UPDATE"));
    } else if (kind == QLatin1StringView("CREATE TABLE")) {
        name = textAfter(upper, QLatin1StringView("TABLE"));
    } else {
        bool found = false;
        // Taken for SELECT, DELETE and any other kind, including the type of a plan's operator
        // row.
        name = textAfter(upper, QLatin1StringView("FROM"), &found);
        // DELETE T without FROM is understood only for plan rows. From text alone the name stays
        // empty, and no row comes of it.
        if (!found && planRow)
            name = textAfter(upper, QLatin1StringView("DELETE"));
    }
    name = trimmedOfBreaks(name);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // The bracket ends the name too, so INTO T(A) gives T just as INTO T (A) does.
        if (c == u'\r' || c == u'\n' || c == u' ' || c == u'(') {
            name.truncate(i);
            break;
        }
    }
    // Database and schema qualifiers go.
    for (int pass = 0; pass < 2; ++pass) {
        const qsizetype dot = name.indexOf(u'.');
        if (dot >= 0)
            name = trimmedOfBreaks(name.mid(dot + 1));
    }
    // A name in double quotes loses them. Without a closing quote, everything after the first one
    // is taken.
    if (name.startsWith(u'"')) {
        const qsizetype close = name.indexOf(u'"', 1);
        name = close < 0 ? name.mid(1) : name.mid(1, close - 1);
    }
    // Brackets come off only for a table in the list, which must be upper case to match here.
    // Another name keeps its brackets, and listed() then refuses it.
    for (const QString &table : tables) {
        if (name.contains(u'[' + table + u']')) {
            name = table;
            break;
        }
    }
    return name;
}

TAccessClassifier::TAccessClassifier(QStringList tables)
    : m_tables(std::move(tables))
{
}

// An empty name is refused explicitly, so a statement whose table could not be read gives no row.
bool TAccessClassifier::listed(const QString &name) const
{
    return !name.isEmpty() && m_tables.contains(name, Qt::CaseInsensitive);
}

// The one way into `rows`, so tables the user did not choose are dropped here and callers need not
// test for them.
void TAccessClassifier::add(std::vector<TAccessRow> &rows, const QString &name, TAccessKind kind, const QString &mark,
                            const QString &statement) const
{
    if (listed(name))
        rows.push_back({name, kind, mark, statement});
}

// Classifies by words in the text alone, for statements without a plan. At most one row comes out,
// even when the statement joins several tables.
void TAccessClassifier::ClassifyText(const QString &statement, std::vector<TAccessRow> &rows)
{
    const QString upper = statement.toUpper();
    QString kind;
    // The order matters: INSERT INTO A SELECT ... FROM B contains both words and must count as an
    // INSERT into A.
    if (upper.contains(QLatin1StringView("INSERT")))
        kind = QStringLiteral("INSERT");
    else if (upper.contains(QLatin1StringView("UPDATE")))
        kind = QStringLiteral("UPDATE");
    else if (upper.contains(QLatin1StringView("CREATE TABLE")))
        kind = QStringLiteral("CREATE TABLE");
    else if (upper.contains(QLatin1StringView("SELECT")))
        kind = QStringLiteral("SELECT");
    else
        kind = QStringLiteral("DELETE");
    const QString name = AccessTableName(statement, kind, m_tables, false);
    const QString star = QStringLiteral("*");
    if (kind == QLatin1StringView("INSERT") || kind == QLatin1StringView("CREATE TABLE")) {
        add(rows, name, TAccessKind::Create, star, statement);
    } else if (kind == QLatin1StringView("SELECT")) {
        // A SELECT from the table remembered by the last UPDATE or DELETE is not counted as a
        // read. The memory lasts across calls until another UPDATE or DELETE, or a plan, replaces
        // or clears it.
        if (name != m_remembered)
            add(rows, name, TAccessKind::Read, star, statement);
    } else if (!name.isEmpty()) {
        add(rows, name, kind == QLatin1StringView("UPDATE") ? TAccessKind::Update : TAccessKind::Delete, star,
            statement);
        // Remembered even when add() refused the table as not chosen.
        m_remembered = name;
    }
}

void TAccessClassifier::ClassifyPlan(const QString &statement, const std::vector<TPlanRow> &plan,
                                     std::vector<TAccessRow> &rows)
{
    const QString star = QStringLiteral("*");
    // The type of the plan's first row that has one. It tells whether the operators below belong
    // to a SELECT.
    QString statementType;
    for (const TPlanRow &row : plan) {
        // Cleared for each row, so a name outlives the plan only if its last row is the UPDATE or
        // DELETE row itself.
        m_remembered.clear();
        const QString &type = row.Type;
        // For INSERT and CREATE TABLE this name is final. For other statement rows it is the
        // fallback when no listed table appears in brackets in the row's text.
        QString name = AccessTableName(statement, type, m_tables, true);
        if (type == QLatin1StringView("INSERT") || type == QLatin1StringView("CREATE TABLE")) {
            add(rows, name, TAccessKind::Create, star, statement);
        } else if (type == QLatin1StringView("PLAN_ROW")) {
            // An operator's table is the object it names, [db].[schema].
            // [Name] in the table's own case, whatever else its text
            // mentions (a join's seek names the other table's columns); an
            // operator that names no object reads no table.
            name = planObjectTable(row.StmtText);
            // Operators without defined values are passed over. A Table Scan is marked F instead
            // of the star, so full reads stand out. Two operators on the same table give two rows.
            if (!row.DefinedValues.isEmpty() && statementType == QLatin1StringView("SELECT"))
                add(rows, name, TAccessKind::Read,
                    row.PhysicalOp == QLatin1StringView("Table Scan") ? QStringLiteral("F") : star, statement);
        } else {
            // A statement's own row: its text names the table.
            for (const QString &table : m_tables) {
                // The first match in the order of the list wins, whatever its place in the text.
                if (row.StmtText.contains(u'[' + table + u']', Qt::CaseInsensitive)) {
                    name = table;
                    break;
                }
            }
            if (!row.DefinedValues.isEmpty() && statementType == QLatin1StringView("SELECT"))
                add(rows, name, TAccessKind::Read,
                    row.PhysicalOp == QLatin1StringView("Table Scan") ? QStringLiteral("F") : star, statement);
            if ((type == QLatin1StringView("UPDATE") || type == QLatin1StringView("DELETE")) && !name.isEmpty()) {
                add(rows, name, type == QLatin1StringView("UPDATE") ? TAccessKind::Update : TAccessKind::Delete, star,
                    statement);
                m_remembered = name;
            }
        }
        // Set at the end of the pass, so the first row is not judged by its own type. In an
        // UPDATE's plan the type stays UPDATE, and its operators add no reads.
        if (statementType.isEmpty())
            statementType = type;
    }
}

// --- Catalogue text -----------------------------------------------------------------

QString CrudTableListSQL(const QString &useText, const QString &database, const QString &owner, int version,
                         bool showSysObj)
{
    const QString db = QuoteName(database);
    const QString quotedOwner = QuoteSQLStr(owner);
    // `useText` is joined without a separator, so it must bring its own blank or line break at the
    // end.
    QString sql = useText;
    // From version 9, SQL Server 2005, the sys views exist and owners are schemas; older servers
    // need sysobjects and user ids. The left join keeps tables that have no description.
    if (version >= 9) {
        sql += QStringLiteral("select  a.name   from  ") + db + QStringLiteral(".sys.objects as a ")
               + QStringLiteral("  left outer join ") + db
               + QStringLiteral(".sys.extended_properties as b on b.name = N'MS_Description' and b.major_id = "
                                "a.object_id and b.minor_id = 0 ")
               + QStringLiteral(" where  a.type in (N'S',N'U') ")
               + QStringLiteral("   and  (a.type not in(N'S',N'U') or a.object_id in (select object_id from ") + db
               + QStringLiteral(".sys.tables)) and a.schema_id =schema_id(N") + quotedOwner + QStringLiteral(")");
    } else {
        sql += QStringLiteral("select  a.name   from  ") + db + QStringLiteral(".dbo.sysobjects as a ")
               + QStringLiteral("  left outer join ") + db
               + QStringLiteral(".dbo.sysproperties as b on b.name = N'MS_Description' and b.id = a.id and "
                                "b.smallid = 0 ")
               + QStringLiteral(" where  a.xtype in (N'S',N'U') and uid =user_id(N") + quotedOwner
               + QStringLiteral(")");
    }
    // Comes after a complete where clause, so the filter has to read as one more condition.
    if (!showSysObj)
        sql += SystemObjectFilter(version);
    return sql;
}

// --- The window ---------------------------------------------------------------------

namespace {

QToolButton *toolButton(QToolBar *bar, QAction *action, const char *name, const QString &caption = QString())
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setDefaultAction(action);
    // After setDefaultAction, which puts the action's own text on the button and would overwrite
    // an earlier caption.
    if (!caption.isEmpty())
        b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(78);
    bar->addWidget(b);
    return b;
}

} // namespace

// Opens one window for a connection. The code relies on Abort not returning: without an owner, or
// with a window already found, nothing below may run.
TfrmSQLCRUD *TfrmSQLCRUD::ShowWindow(TfrmObject *AOwner)
{
    if (!AOwner)
        Abort();
    if (zkMainForm && zkMainForm->FindWindow(staticMetaObject, ToolWindowCaption(kTitle, AOwner), true, AOwner))
        Abort();
    auto *w = new TfrmSQLCRUD(AOwner);
    w->ShowMDIChild();
    return w;
}

// Builds in a fixed order: actions, trace and queries, widgets, InitForm, the first fill of the
// lists, and last the signals of the two combos.
TfrmSQLCRUD::TfrmSQLCRUD(TfrmObject *AOwner)
    : TzkForm(ToolWindowOwner(AOwner))
{
    // Owned by the main window, yet working on the connection it was opened
    // for.
    if (AOwner && OwnerForm() != AOwner)
        SetOwnerForm(AOwner);
    setObjectName(QStringLiteral("frmSQLCRUD"));
    setWindowTitle(kTitle);
    SetHelpContext(51300);
    resize(1000, 600);

    actObject = new TzkActionList(this, QStringLiteral("actObject"));
    const auto action = [this](const char *name, const QString &caption, int image, const QString &hint) {
        QAction *a = actObject->Add(QLatin1String(name), caption);
        if (image >= 0)
            a->setIcon(mainImage(image));
        // A hint reads "short|long": the part before the bar becomes the tool tip, the rest the
        // status tip. Without a bar both get the whole text.
        const qsizetype bar = hint.indexOf(u'|');
        a->setToolTip(bar < 0 ? hint : hint.left(bar));
        a->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
        return a;
    };
    actStartTrace = action("actStartTrace", QStringLiteral("開始(&S)"), 108,
                           QStringLiteral("トレースを開始します。|トレースを開始します。"));
    actEndTrace = action("actEndTrace", QStringLiteral("停止(&E)"), 109,
                         QStringLiteral("トレースを終了します。|トレースを終了します。"));
    actRefresh =
        action("actRefresh", QStringLiteral("表示(&V)"), 86,
               QStringLiteral("トレースデータを元に、テーブル別のSQL文を表示します。|トレースデータを元に、テーブル別の"
                              "SQL文を表示します。"));
    actSelectFolder =
        action("actSelectFolder", QStringLiteral("トレースフォルダ選択"), 17,
               QStringLiteral("トレースフォルダ選択|トレースファイルが格納されているフォルダを選択します。"));
    actExplan = action("actExplan", QStringLiteral("実行計画(&P)"), 89,
                       QStringLiteral("実行計画|トレース情報内で選択中のSQL文に対する実行計画を表示します。"));
    actSQLCopy =
        action("actSQLCopy", QStringLiteral("SQL文をコピー(&C)"), 21,
               QStringLiteral("SQL文をコピー|トレース情報内で選択中のSQL文を、クリップボードにコピーします。"));
    actExit = action("actExit", QStringLiteral("終了(&X)"), 42, QStringLiteral("画面を閉じます。|画面を閉じます。"));

    // The trace's queries must exist before InitForm binds the window's.
    m_trace = new TraceSession(this, TTraceVariant::Matrix);
    const auto query = [this](const char *name) {
        auto *q = new TFDQuery(this);
        q->setObjectName(QLatin1String(name));
        // Texts go as written: one plain batch each.
        q->SetParamCreate(false);
        return q;
    };
    qryGetTableName = query("qryGetTableName");
    qryPlan = query("qryPlan");

    const auto bind = [this](QAction *a, std::function<void()> run) {
        // The state is worked out again at the moment of execution, since the selection or the
        // trace may have changed since the last update. A disabled action then does nothing.
        actObject->SetOnExecute(a, [this, a, run = std::move(run)] {
            UpdateActions();
            if (a->isEnabled())
                RunSafely(run);
        });
        actObject->SetOnUpdate(a, [this] { UpdateActions(); });
    };
    bind(actStartTrace, [this] { m_trace->StartCommand(); });
    bind(actEndTrace, [this] { m_trace->Stop(); });
    bind(actRefresh, [this] { Reload(); });
    bind(actSelectFolder, [this] { m_trace->SelectFolder(); });
    bind(actExplan, [this] { actExplanExecute(); });
    bind(actSQLCopy, [this] { actSQLCopyExecute(); });
    // Bound directly: closing is possible in any state, so there is nothing to update first.
    actObject->SetOnExecute(actExit, [this] { Close(); });

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header: the connection's colour, the tool bar, the database.
    auto *pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    auto *header = new QHBoxLayout(pnlHeader);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    pnlPersonalColor = NewConnectionColorStrip(pnlHeader);
    header->addWidget(pnlPersonalColor);
    tolCmd = new QToolBar(pnlHeader);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    toolButton(tolCmd, actStartTrace, "btnStartTrace");
    toolButton(tolCmd, actEndTrace, "btnEndTrace");
    toolButton(tolCmd, actRefresh, "btnRefresh");
    toolButton(tolCmd, actSelectFolder, "btnSelectFolder", QStringLiteral("選択(&D)"));
    tolCmd->addSeparator();
    header->addWidget(tolCmd);
    root->addWidget(pnlHeader);

    // Created before its place in the layout exists, because the export needs it and the export's
    // button comes before the exit button. It moves into the splitter further down.
    lstCRUD = new TzkListView(this);
    m_export =
        new ToolListExport(this, actObject, std::make_unique<TzkListExportTable>(lstCRUD), TblAccessExportOption());
    tolCmd->addWidget(m_export->CreateOutputButton(tolCmd));
    toolButton(tolCmd, actExit, "btnExit");
    tolCmd->addSeparator();
    auto *pnlName = new QWidget(tolCmd);
    pnlName->setObjectName(QStringLiteral("pnlName"));
    auto *nameLayout = new QHBoxLayout(pnlName);
    nameLayout->setContentsMargins(4, 0, 4, 0);
    auto *dbLabel = new QLabel(QStringLiteral(" データベース"), pnlName);
    cmbDBName = new TzkComboBox(pnlName);
    cmbDBName->setObjectName(QStringLiteral("cmbDBName"));
    cmbDBName->SetEditable(true);
    cmbDBName->setMaxVisibleItems(20);
    cmbDBName->setMinimumWidth(180);
    dbLabel->setBuddy(cmbDBName);
    nameLayout->addWidget(dbLabel);
    nameLayout->addWidget(cmbDBName);
    tolCmd->addWidget(pnlName);
    header->addStretch(0);

    // The trace files to read and the literal choice.
    auto *pnlSessionListTop = new QWidget(this);
    pnlSessionListTop->setObjectName(QStringLiteral("pnlSessionListTop"));
    auto *sessionTop = new QHBoxLayout(pnlSessionListTop);
    sessionTop->setContentsMargins(6, 4, 6, 4);
    sessionTop->addWidget(new QLabel(QStringLiteral("対象トレースファイル更新日時"), pnlSessionListTop));
    dtpFromDate = new QDateEdit(pnlSessionListTop);
    dtpFromDate->setObjectName(QStringLiteral("dtpFromDate"));
    dtpFromDate->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    dtpFromDate->setDate(QDate::currentDate());
    dtpFromTime = new QTimeEdit(pnlSessionListTop);
    dtpFromTime->setObjectName(QStringLiteral("dtpFromTime"));
    dtpFromTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    dtpFromTime->setTime(QTime(0, 0, 0));
    sessionTop->addWidget(dtpFromDate);
    sessionTop->addWidget(dtpFromTime);
    sessionTop->addWidget(
        new QLabel(QStringLiteral("( セッションの初回トレース開始またはセッション切断時刻 )"), pnlSessionListTop));
    sessionTop->addSpacing(12);
    chkPerseSQL = new QCheckBox(QStringLiteral("固定の数値・文字列情報を無視する"), pnlSessionListTop);
    chkPerseSQL->setObjectName(QStringLiteral("chkPerseSQL"));
    chkPerseSQL->setChecked(true);
    sessionTop->addWidget(chkPerseSQL);
    sessionTop->addStretch(1);
    root->addWidget(pnlSessionListTop);

    auto *spl1 = new QSplitter(Qt::Horizontal, this);
    spl1->setObjectName(QStringLiteral("spl1"));
    spl1->setChildrenCollapsible(false);
    auto *pnlTableList = new QWidget(spl1);
    pnlTableList->setObjectName(QStringLiteral("pnlTableList"));
    auto *tableLayout = new QVBoxLayout(pnlTableList);
    tableLayout->setContentsMargins(4, 4, 0, 0);
    auto *ownerLine = new QHBoxLayout;
    auto *ownerLabel = new QLabel(QStringLiteral("所有者"), pnlTableList);
    cmbOwner = new TzkComboBox(pnlTableList);
    cmbOwner->setObjectName(QStringLiteral("cmbOwner"));
    cmbOwner->SetEditable(false);
    cmbOwner->setMaxVisibleItems(20);
    ownerLabel->setBuddy(cmbOwner);
    ownerLine->addWidget(ownerLabel);
    ownerLine->addWidget(cmbOwner, 1);
    tableLayout->addLayout(ownerLine);
    lstTable = new QListWidget(pnlTableList);
    lstTable->setObjectName(QStringLiteral("lstTable"));
    tableLayout->addWidget(lstTable, 1);
    spl1->addWidget(pnlTableList);

    lstCRUD->setParent(spl1);
    lstCRUD->setObjectName(QStringLiteral("lstCRUD"));
    lstCRUD->SetViewStyle(vsReport);
    lstCRUD->SetMultiSelect(false);
    lstCRUD->SetRowSelect(true);
    lstCRUD->SetReadOnly(true);
    // The order is fixed by other code: C, R, U and D are sub-items 0 to 3, filled by the row's
    // kind, and SQL is sub-item 4, read by SelectedStatement.
    lstCRUD->SetColumns({{QStringLiteral("テーブル名"), 140},
                         {QStringLiteral("C"), 30, Qt::AlignHCenter},
                         {QStringLiteral("R"), 30, Qt::AlignHCenter},
                         {QStringLiteral("U"), 30, Qt::AlignHCenter},
                         {QStringLiteral("D"), 30, Qt::AlignHCenter},
                         {QStringLiteral("SQL"), 400}});
    lstCRUD->Header()->setStretchLastSection(true);
    spl1->addWidget(lstCRUD);
    spl1->setStretchFactor(0, 0);
    spl1->setStretchFactor(1, 1);
    spl1->setSizes({249, 751});
    root->addWidget(spl1, 1);

    mnuTool = new QMenu(QStringLiteral("テーブルアクセス表(&O)"), this);
    mnuTool->setObjectName(QStringLiteral("mnuTool"));
    mnuTool->addAction(actStartTrace);
    mnuTool->addAction(actEndTrace);
    mnuTool->addSeparator();
    mnuTool->addAction(actRefresh);
    mnuTool->addAction(actSelectFolder);
    mnuTool->addSeparator();
    mnuTool->addAction(m_export->actExcel);
    mnuTool->addAction(actSQLCopy);
    popTrace = new QMenu(this);
    popTrace->setObjectName(QStringLiteral("popTrace"));
    popTrace->addAction(actExplan);
    popTrace->addAction(actSQLCopy);

    // A double click bypasses the action's handler, so the state is refreshed and tested here.
    // Without a selected row nothing opens.
    lstCRUD->OnDblClick = [this] {
        UpdateActions();
        if (actExplan->isEnabled())
            RunSafely([this] { actExplanExecute(); });
    };
    lstCRUD->OnContextPopup = [this](const QPoint &pos) {
        UpdateActions();
        popTrace->popup(pos);
    };
    // The databases are read when the list is opened, so the constructor does not wait for them
    // and new ones show up.
    cmbDBName->OnDropDown = [this] { RunSafely([this] { cmbDBNameDropDown(); }); };

    InitForm();
    CreateTaskButton();
    SetIcon(106);
    if (TfrmObject *c = Connection())
        ShowConnectionColor(pnlPersonalColor, c->MYSID);
    CaptionConnection();

    if (TraceServerFolder().isEmpty())
        m_trace->SelectFolder();
    // The combo starts on the connection's current database. Its signal stays blocked because the
    // call below does the first fill.
    if (TfrmObject *c = Connection()) {
        const QSignalBlocker block(cmbDBName);
        cmbDBName->SetText(c->dmSQLServer ? c->dmSQLServer->DataBase() : QString());
    }
    cmbDBNameChange();

    // Connected only after the first fill, which would otherwise run twice. The combo can be
    // edited, so this also fires while a name is being typed.
    connect(cmbDBName, &QComboBox::currentTextChanged, this, [this] { RunSafely([this] { cmbDBNameChange(); }); });
    // `activated` comes only from the user's choice, not from setCurrentIndex. That is why
    // cmbDBNameChange calls cmbOwnerSelect itself.
    connect(cmbOwner, &QComboBox::activated, this, [this] { RunSafely([this] { cmbOwnerSelect(); }); });
}

TfrmSQLCRUD::~TfrmSQLCRUD() = default;

// Null when there is no owner form or it is of another type. Callers test the result before using
// it.
TfrmObject *TfrmSQLCRUD::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

// Handlers called by Qt go through here, because an exception must not travel through Qt's event
// loop.
void TfrmSQLCRUD::RunSafely(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

void TfrmSQLCRUD::UpdateActions()
{
    const bool selected = !lstCRUD->SelectedItems().isEmpty();
    actExplan->setEnabled(selected);
    actSQLCopy->setEnabled(selected);
    // A second trace would take the first one's place: no start over it.
    actStartTrace->setEnabled(!m_trace->Running());
}

void TfrmSQLCRUD::CaptionConnection()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    setWindowTitle(kTitle + QStringLiteral(" - ") + c->GetConnectInfo(QString(), QString(), true));
    SetTaskCaption(kTitle, c->GetConnectInfo(QString(), QString(), false));
}

void TfrmSQLCRUD::cmbDBNameDropDown()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    QStringList names;
    c->GetDatabase(names);
    // clear() would lose what the user typed, so the text is kept and put back. The blocker stops
    // these steps from reloading the owners for an empty name.
    const QString text = cmbDBName->currentText();
    const QSignalBlocker block(cmbDBName);
    cmbDBName->clear();
    cmbDBName->addItems(names);
    cmbDBName->SetText(text);
}

// Reloads the owners of the chosen database and, through cmbOwnerSelect, the tables. While a name
// is half typed the server may know no such database, so errors here are dropped without a
// message.
void TfrmSQLCRUD::cmbDBNameChange()
{
    CaptionConnection();
    TfrmObject *c = Connection();
    if (!c)
        return;
    QStringList owners;
    try {
        c->GetUser(owners, cmbDBName->currentText(), false);
    } catch (const std::exception &) {
        // The lists stay as they are.
        return;
    }
    {
        const QSignalBlocker block(cmbOwner);
        cmbOwner->clear();
        cmbOwner->addItems(owners);
        // Without a dbo in the list the index is -1 and no owner is selected.
        cmbOwner->setCurrentIndex(int(owners.indexOf(QStringLiteral("dbo"))));
    }
    cmbOwnerSelect();
}

// Rebuilds the table list from scratch, so ticks on single tables are lost and the star is ticked
// again.
void TfrmSQLCRUD::cmbOwnerSelect()
{
    lstTable->clear();
    FillTableList(cmbDBName->currentText(), cmbOwner->currentText());
    auto *all = new QListWidgetItem(kAllTables);
    all->setFlags(all->flags() | Qt::ItemIsUserCheckable);
    all->setCheckState(Qt::Checked);
    // The star must be row 0: ChosenTables takes that row for "all tables". It is added even when
    // the tables could not be read.
    lstTable->insertItem(0, all);
}

void TfrmSQLCRUD::FillTableList(const QString &Database, const QString &Owner)
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    QStringList names;
    try {
        qryGetTableName->Close();
        qryGetTableName->Open(CrudTableListSQL(c->Use(Database), Database, Owner, c->DBVer, zkOption.ShowSysObj));
        // Names are gathered first and added to the list after sorting, so a read that breaks off
        // still leaves a sorted list.
        for (; !qryGetTableName->Eof(); qryGetTableName->Next())
            names << qryGetTableName->Fields(0)->AsString();
    } catch (const std::exception &) {
        // The catalogue's errors leave the list as far as it came.
    }
    qryGetTableName->Close();
    names.sort(Qt::CaseInsensitive);
    for (const QString &name : names) {
        auto *item = new QListWidgetItem(name, lstTable);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

// Date and time come from two editors and are combined as local time.
QDateTime TfrmSQLCRUD::FromDateTime() const
{
    return QDateTime(dtpFromDate->date(), dtpFromTime->time());
}

// Gives the names in upper case, as AccessTableName needs for its comparison. May refill the list
// on the way.
QStringList TfrmSQLCRUD::ChosenTables()
{
    QStringList tables;
    // The count is tested first because item(0) is null in an empty list. A ticked star overrides
    // the ticks on single tables.
    if (lstTable->count() > 0 && lstTable->item(0)->checkState() == Qt::Checked) {
        // Tables created since the owner was chosen count too.
        cmbOwnerSelect();
        // Starts at 1 to leave out the star, which is no table name.
        for (int i = 1; i < lstTable->count(); ++i)
            tables << lstTable->item(i)->text().toUpper();
        return tables;
    }
    // Row 0 is known to be unticked here, so the star cannot get into the result.
    for (int i = 0; i < lstTable->count(); ++i)
        if (lstTable->item(i)->checkState() == Qt::Checked)
            tables << lstTable->item(i)->text().toUpper();
    return tables;
}

void TfrmSQLCRUD::Reload()
{
    if (cmbDBName->currentText().isEmpty()) {
        ShowAppMessage(QStringLiteral("データベースを選択して下さい。"), MB_ICONWARNING);
        cmbDBName->setFocus();
        return;
    }
    // The star counts as a choice as well, so this stops the build only when nothing at all is
    // ticked.
    bool checked = false;
    for (int i = 0; i < lstTable->count() && !checked; ++i)
        checked = lstTable->item(i)->checkState() == Qt::Checked;
    if (!checked) {
        ShowAppMessage(QStringLiteral("対象テーブルを選択して下さい。"), MB_ICONWARNING);
        return;
    }
    TSQLWaitCursor wait;
    BuildAccessMatrix();
}

// Adds one file's statements to a set shared by all files, so a text that occurs in several files
// is planned once.
void TfrmSQLCRUD::ReadTraceStatements(const QString &FileName, TAccessStatements &Statements)
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    TFDQuery *q = m_trace->qryRead;
    q->Close();
    // Read once before the loop, so the choice holds for the whole file.
    const bool normalize = chkPerseSQL->isChecked();
    try {
        q->Open(TraceSession::MatrixReadText(FileName, cmbDBName->currentText(), c->DBVer));
        // Only the distinct texts are kept: a file may hold millions of
        // events of a few statements.
        const TField *text = q->Fields(0);
        for (; !q->Eof(); q->Next()) {
            if (text->IsNull())
                continue;
            const QString statement = CleanTraceStatement(text->AsString(), normalize);
            if (!statement.isEmpty())
                Statements.Add(statement);
        }
    } catch (...) {
        // The query belongs to the trace session and is used again for the next file, so it is
        // closed before the error goes on to end the build.
        q->Close();
        throw;
    }
    q->Close();
}

// Runs in three stages: collect distinct statements, classify each by its plan, fill the list.
// Errors are held in `failure` until the session and the list are back in order, and thrown at the
// end.
void TfrmSQLCRUD::BuildAccessMatrix()
{
    TfrmObject *c = Connection();
    if (!c)
        return;
    TAccessStatements statements;
    const std::optional<QStringList> files = m_trace->FilesSince(FromDateTime());
    // Without a file list the method leaves before anything is cleared, so the previous matrix
    // stays on screen.
    if (!files)
        return;

    TSQLWaitCursor wait;
    // Forgets an ESC pressed earlier, which would otherwise stop this build at the first file.
    ResetEscapeLatch();
    if (zkMainForm)
        zkMainForm->SetLoopMessage(0, 0);
    // Must be matched by EndUpdate below, which is why no exception may leave the method in
    // between.
    lstCRUD->BeginUpdate();
    lstCRUD->ClearItems();
    bool stopped = false;
    std::exception_ptr failure;
    std::vector<TAccessRow> rows;
    try {
        for (const QString &file : *files) {
            // Stopping while files are read skips the planning, so the list ends up empty.
            if (IsEscapePressed()) {
                stopped = true;
                break;
            }
            ReadTraceStatements(file, statements);
        }
        if (!stopped) {
            const QString database = cmbDBName->currentText();
            // This may read the catalogue again, so it comes before the session is switched to
            // plans.
            TAccessClassifier classifier(ChosenTables());
            // The connection's database stays the chosen one afterwards.
            c->ExecuteSQL(UseText(database));
            qryPlan->Close();
            qryPlan->SetParamCreate(false);
            // SHOWPLAN_ALL is a mode of the session: until it is off again
            // only this window may use the session, and no message box may
            // wait in between.
            TFDSessionHold hold(qryPlan->Connection(), this);
            try {
                // From here the server plans statements without executing them. This matters
                // because traced UPDATEs and DELETEs are sent again below: if this line fails, the
                // loop is skipped. SQL Server wants the setting alone in its batch.
                qryPlan->ExecSQL(QStringLiteral("set showplan_all on"));
                for (const QString &statement : statements.List()) {
                    if (IsEscapePressed()) {
                        stopped = true;
                        break;
                    }
                    std::vector<TPlanRow> plan;
                    try {
                        plan = ReadPlanRows(qryPlan, statement);
                    } catch (const EDBError &e) {
                        // ESC cancelled the request: no row for it, and the
                        // build ends as at ESC between statements.
                        if (e.Kind() == TDBErrorKind::Cancelled) {
                            stopped = true;
                            break;
                        }
                        // The server refused the plan (a missing temporary
                        // table, say): the text tells what it touches.
                        classifier.ClassifyText(statement, rows);
                        // A refused plan concerns just this statement, so the loop goes on with
                        // the next.
                        continue;
                    } catch (const std::exception &) {
                        // Errors that do not come from the database leave the statement out of the
                        // matrix without a message.
                        continue;
                    }
                    classifier.ClassifyPlan(statement, plan, rows);
                }
            } catch (...) {
                // Held back rather than thrown, so that the plan mode is switched off first.
                failure = std::current_exception();
            }
            qryPlan->Close();
            try {
                qryPlan->ExecSQL(QStringLiteral("set showplan_all off"));
            } catch (...) {
                // The first error is the cause and is kept. A failure to switch the mode off is
                // reported only when nothing failed before it.
                if (!failure)
                    failure = std::current_exception();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Rows found before a stop or an error are shown as well.
    for (const TAccessRow &row : rows) {
        // Five sub-items: four mark columns and the SQL. A read by Table Scan gives "", "F", "",
        // "" and the statement, as long as the kinds number 0 to 3 in the order C, R, U, D.
        QStringList sub{QString(), QString(), QString(), QString(), row.Statement};
        sub[int(row.Kind)] = row.Mark;
        lstCRUD->AddItem(row.Table, -1, sub);
    }
    lstCRUD->CustomSort();
    lstCRUD->EndUpdate();
    if (zkMainForm)
        zkMainForm->SetDefMessage();
    // Shown only here, after the hold on the session has ended with its block and the list is
    // drawn again.
    if (stopped)
        ShowAppMessage(kStopped, MB_ICONWARNING);
    // Reaches the user through RunSafely, which wraps the refresh action.
    if (failure)
        std::rethrow_exception(failure);
}

// Takes the statement from the SQL column, in the form it was classified. With the literal option
// ticked, a statement with a WHERE carries 0 and '' in place of its values, and so do its copy and
// its plan.
QString TfrmSQLCRUD::SelectedStatement() const
{
    const QList<int> selection = lstCRUD->SelectedItems();
    if (selection.isEmpty())
        return QString();
    return lstCRUD->Item(selection.first()).SubItem(4);
}

void TfrmSQLCRUD::actExplanExecute()
{
    TfrmObject *c = Connection();
    if (!c || lstCRUD->SelectedItems().isEmpty())
        return;
    // Planned in the matrix's database, where the statements ran.
    OpenCapturedPlan(c, SelectedStatement(), cmbDBName->currentText());
}

void TfrmSQLCRUD::actSQLCopyExecute()
{
    if (lstCRUD->SelectedItems().isEmpty())
        return;
    QGuiApplication::clipboard()->setText(SelectedStatement());
}

void TfrmSQLCRUD::DBChange()
{
    // Only the window's own connection leaving the main combo closes it.
    QComboBox probe;
    // The combo is a throwaway that only receives the list. A negative result is taken to mean
    // that the window's connection is no longer among the open ones.
    if (!OwnerForm() || FillToolConnections(&probe, OwnerForm(), false) < 0)
        Close();
}

void TfrmSQLCRUD::FormClose(TCloseAction &Action)
{
    Q_UNUSED(Action)
    // A trace nobody could stop any more would write files on the server
    // until it restarts.
    m_trace->Close();
}

void TfrmSQLCRUD::LoadWindowLayout()
{
    // The key has to be the same as in SaveWindowLayout, or a saved size would not be found again.
    LoadToolWindowSize(this, QStringLiteral("SQLCRUD"));
}

void TfrmSQLCRUD::SaveWindowLayout()
{
    SaveToolWindowSize(this, QStringLiteral("SQLCRUD"));
}

// --- Opening --------------------------------------------------------------------

void RegisterSQLCRUDWindow()
{
    // Makes the window available under its class name. The open arguments are not used, since the
    // owner connection is all ShowWindow needs.
    RegisterWindow(QStringLiteral("TfrmSQLCRUD"),
                   [](TfrmObject *owner, const TOpenArgs &) -> QWidget * { return TfrmSQLCRUD::ShowWindow(owner); });
}
