/*
 * Fills the editor's completion popup with the databases, schemas, objects, keywords or columns
 * that fit the dotted name before the caret, read from the SQL Server catalogue.
 * CodeAssistCandidates() makes a TLookup for one request and calls Run(). Run() gives each name
 * part a letter through catalogue lookups, and the string of letters decides what is listed and
 * from where. The list methods fill the popup, made with its first row. The lookups and lists
 * share one query, so opening a statement closes the result before it.
 */
#include "sqleditor/zksub_codeassist.h"

#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zkwindows.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_parse.h"

#include <QSet>

namespace {

const QString CRLF = QStringLiteral("\r\n");

// One letter for each recognised name part. Run() strings them together, so "dst" is a database, a
// schema and a table, and 'p' is the last part while it is still being typed.
enum TPartKind : char {
    pkDatabase = 'd',
    pkSchema = 's',
    pkTable = 't',
    pkAlias = 'a',
    pkSynonym = 'y',
    pkRoutine = 'r',
    pkPrefix = 'p',
};

// Letter case per UTF-16 unit: "ß" must not grow into "SS".
QString upper(QString s)
{
    for (QChar &c : s)
        c = c.toUpper();
    return s;
}

// Without a leading "[" and a trailing "]", doubled "]" undone.
QString stripBrackets(const QString &s)
{
    // Splitting a name at full stops can leave half a pair: "[a.b]" gives "[a" and "b]". A lone
    // bracket is cut off, and only a complete pair goes through UnbracketName().
    if (s.startsWith(u'[') && s.endsWith(u']') && s.size() >= 2)
        return UnbracketName(s);
    if (s.startsWith(u'['))
        return s.mid(1);
    if (s.endsWith(u']'))
        return s.left(s.size() - 1);
    return s;
}

// The semicolon goes first, since it would hide the closing bracket: "[Orders];" becomes
// "[Orders]" and then "Orders". A part without quote or bracket in front is returned unchanged.
QString normalise(QString part)
{
    if (part.endsWith(u';'))
        part.chop(1);
    if (part.startsWith(u'"'))
        return UnquoteDouble(part);
    if (part.startsWith(u'['))
        return stripBrackets(part);
    return part;
}

// Every statement with a use prefix starts with it, so the layer can send
// the prefix as a batch of its own before a parameterised statement.
QString usePrefix(const QString &database)
{
    return QStringLiteral("use ") + QuoteName(database) + CRLF;
}

// Lives for one request. The parts found and the database they were found in carry over from one
// lookup to the next, so the lookups must run in the order of the name parts.
class TLookup
{
public:
    TLookup(TzkMemo *memo, QWidget *owner, TFDQuery *query, const QString &database, const QString &schema, int dbVer)
        : m_memo(memo)
        , m_owner(owner)
        , m_query(query)
        , m_database(database)
        , m_schema(schema)
        , m_old(dbVer < 9)
    {
    }

    void Run(int x, int y);

private:
    // SQL expression for the owner of a catalogue row, such as upper(schema_name(d.uid)) for the
    // alias "d". Its result is in upper case, so the :OWNER value compared with it must be too.
    QString ownerTest(const QString &alias = QString()) const
    {
        const QString uid = alias.isEmpty() ? QStringLiteral("uid") : alias + QStringLiteral(".uid");
        return m_old ? QStringLiteral("upper(user_name(%1))").arg(uid)
                     : QStringLiteral("upper(schema_name(%1))").arg(uid);
    }
    // SetParamCreate() comes before SetSQL(), so that the :NAME markers in the statement become
    // parameters that can be filled. Names typed by the user travel as parameter values and are
    // not built into the text.
    void open(const QString &sql, const QList<QPair<QString, QString>> &params)
    {
        m_query->Close();
        m_query->SetParamCreate(true);
        m_query->SetSQL(sql);
        for (const auto &p : params)
            m_query->ParamByName(p.first).SetAsWideString(p.second);
        m_query->Open();
    }
    bool found() const { return m_query->Active() && !m_query->Eof(); }

    bool testAzure();
    bool findDatabase(const QString &name, QString &serverName);
    bool findTable(const QString &owner, const QString &name);
    QString findSynonym(const QString &owner, const QString &name);
    bool findAlias(QString &p0);
    bool findSchema(const QString &name);
    bool findRoutine(const QString &owner, const QString &name);

    TzkCodeAssist *popup();
    void setColumns(const QString &first, const QString &second);
    void add(const QString &caption, const QString &sub, int image);
    bool listDatabases();
    bool listSchemas(const QString &database);
    bool listObjects(const QString &database, const QString &owner);
    void listReservedWords();
    bool listColumns(const QString &database, const QString &owner, const QString &table);

    TzkMemo *m_memo;
    QWidget *m_owner;
    TFDQuery *m_query;
    QString m_database;
    QString m_schema;
    // True for a server version below 9. Owners are then users read from sysusers, not schemas,
    // and synonyms are not looked up.
    bool m_old;
    QString m_dbForLookup; // D: the database the name parts are looked up in
    bool m_azure = false;
    int m_x = 0;
    int m_y = 0;
};

bool TLookup::testAzure()
{
    // A query of its own, with parameters off, so the shared query keeps its settings. An error
    // closes it and goes on to the caller, which ends the request.
    TFDQuery test;
    test.SetConnection(m_query->Connection());
    test.SetParamCreate(false);
    try {
        test.Open(QStringLiteral("select serverproperty('Edition')"));
    } catch (...) {
        test.Close();
        throw;
    }
    // An empty result counts as an ordinary server.
    const bool azure = !test.Eof() && TrimBlanks(test.Fields(0)->AsString()) == QLatin1String("SQL Azure");
    test.Close();
    return azure;
}

bool TLookup::findDatabase(const QString &name, QString &serverName)
{
    // The name is compared in upper case, but serverName returns the server's own spelling, which
    // Run() uses from then on. Outside Azure, databases the login cannot enter are not found.
    if (m_azure)
        open(QStringLiteral("select name from sys.sysdatabases where upper(name) = :NAME"), {{"NAME", upper(name)}});
    else
        open(QStringLiteral(
                 "select name from master.dbo.sysdatabases where has_dbaccess(name) = 1 and upper(name) = :NAME"),
             {{"NAME", upper(name)}});
    if (!found())
        return false;
    serverName = m_query->Fields(0)->AsString();
    return true;
}

bool TLookup::findTable(const QString &owner, const QString &name)
{
    // Finds user tables, system tables and views. Only the name is put in upper case here; the
    // owner has to arrive that way.
    open(usePrefix(m_dbForLookup) + QStringLiteral("select name from sysobjects where xtype in (N'U', N'S', N'V') and")
             + CRLF + ownerTest() + QStringLiteral(" = :OWNER collate database_default and upper(name) = :NAME"),
         {{"OWNER", owner}, {"NAME", upper(name)}});
    return found();
}

QString TLookup::findSynonym(const QString &owner, const QString &name)
{
    try {
        // The join resolves the base object, so a synonym counts only when it leads to an existing
        // table or view.
        open(usePrefix(m_dbForLookup) + QStringLiteral("select a.base_object_name from sys.synonyms as a") + CRLF
                 + QStringLiteral("inner join sys.objects as b on b.object_id = object_id(a.base_object_name)") + CRLF
                 + QStringLiteral("where b.type in (N'U', N'S', N'V') and") + CRLF
                 + QStringLiteral(
                     "upper(schema_name(a.schema_id)) = :OWNER collate database_default and upper(a.name) = :NAME"),
             {{"OWNER", upper(owner)}, {"NAME", upper(name)}});
        return found() ? m_query->Fields(0)->AsString() : QString();
    } catch (...) {
        // A failure is treated as "no synonym", so the lookups that follow still get their turn.
        m_query->Close();
        return QString();
    }
}

// Looks for an alias in the statement being edited, not in the catalogue. On a hit p0 is
// overwritten with the table's name as written there, which fromAlias() later takes apart.
bool TLookup::findAlias(QString &p0)
{
    QStringList lines;
    for (int i = 0; i < m_memo->Lines()->Count(); ++i)
        lines.append(m_memo->Lines()->Get(i));
    // Comments go first, so a table named only in a commented-out clause offers no alias.
    StripSqlComments(lines, false);
    TzkParseList columns, tables, order;
    QStringList where, group, having;
    QString view;
    try {
        ParseSqlTables(lines.join(CRLF), columns, tables, order, where, group, having, QString(), view);
    } catch (...) {
        // What was collected before the parser gave up still counts.
    }
    for (int i = 0; i < tables.Count(); ++i) {
        // The first table with this alias wins; letter case does not matter.
        if (!tables.Alias(i).isEmpty() && tables.Alias(i).compare(p0, Qt::CaseInsensitive) == 0) {
            p0 = tables.ObjectName(i);
            return true;
        }
    }
    return false;
}

bool TLookup::findSchema(const QString &name)
{
    // Before version 9 a user name takes the place of the schema.
    open(usePrefix(m_dbForLookup)
             + (m_old ? QStringLiteral("select name from sysusers where upper(name) = :NAME")
                      : QStringLiteral("select name from sys.schemas where upper(name) = :NAME")),
         {{"NAME", upper(name)}});
    return found();
}

bool TLookup::findRoutine(const QString &owner, const QString &name)
{
    // Runs right after the schema query, whose prefix left the session in
    // the database.
    open(QStringLiteral("select name from sysobjects where xtype in (N'P', N'RF', N'X', N'FN', N'IF', N'TF') and")
             + CRLF + ownerTest() + QStringLiteral(" = :OWNER collate database_default and upper(name) = :NAME"),
         {{"OWNER", owner}, {"NAME", upper(name)}});
    return found();
}

TzkCodeAssist *TLookup::popup()
{
    // Made on first use, so a request that finds nothing creates no popup. Later calls in the same
    // request get the same object through the editor's pointer.
    if (!m_memo->CodeAssist) {
        auto *p = new TzkCodeAssist(m_memo, m_owner, m_x, m_y);
        m_memo->CodeAssist = p;
        if (zkMainForm && zkMainForm->imgMain()) {
            TzkImageList *images = zkMainForm->imgMain();
            // Only the pointer to the image list is captured, so the list has to outlive the
            // popup.
            p->ImageOf = [images](int index) { return images->Icon(index); };
        }
        // Accept() needs both settings: the words that go in without brackets, and the quoting
        // style for names.
        p->SetRWTable(m_memo->ReserveWordList());
        p->SetUseBQuote(zkOption.UseLowerName);
    }
    return m_memo->CodeAssist;
}

void TLookup::setColumns(const QString &first, const QString &second)
{
    popup()->setHeaderLabels({first, second});
}

void TLookup::add(const QString &caption, const QString &sub, int image)
{
    // The three lists grow together, so one index serves a caption, its type and its image.
    // Nothing is visible until ShowItems() runs; an image of -1 means no icon.
    TzkCodeAssist *p = popup();
    p->CaptionList.append(caption);
    p->SubItemList.append(sub);
    p->ImageList.push_back(image);
}

bool TLookup::listDatabases()
{
    m_query->Close();
    m_query->SetSQL(m_azure ? QStringLiteral("select name from sys.databases")
                            : QStringLiteral("select name from master.dbo.sysdatabases where has_dbaccess(name) = 1"));
    m_query->Open();
    bool any = false;
    for (; !m_query->Eof(); m_query->Next()) {
        const QString name = m_query->Fields(0)->AsString();
        // The current database gets an image of its own. The comparison is exact, letter case
        // included.
        add(name, QStringLiteral("DATABASE"), name == m_database ? 116 : 1);
        any = true;
    }
    return any;
}

bool TLookup::listSchemas(const QString &database)
{
    m_query->Close();
    // The prefix switches to the database asked for, since the schema list belongs to the current
    // database of the session.
    m_query->SetSQL(usePrefix(database)
                    + (m_old ? QStringLiteral("select name from sysusers order by name")
                             : QStringLiteral("select name from sys.schemas order by name")));
    m_query->Open();
    bool any = false;
    for (; !m_query->Eof(); m_query->Next()) {
        const QString name = m_query->Fields(0)->AsString();
        add(name, QStringLiteral("SCHEMA"), name == m_schema ? 3 : 2);
        any = true;
    }
    return any;
}

bool TLookup::listObjects(const QString &database, const QString &owner)
{
    // The first half reads objects and the second half indexes, which have no row of their own
    // there. The Sort number groups the result by kind before the name: tables 1, views 2, indexes
    // 3, constraints 4. Names beginning with _WA_Sys belong to statistics the server creates by
    // itself and are left out.
    QStringList sql{
        QStringLiteral("select name, xtype ,"),
        QStringLiteral("case"),
        QStringLiteral("when xtype in (N'U', N'S') then 1"),
        QStringLiteral("when xtype = N'V' then 2"),
        QStringLiteral("when xtype in (N'PK', N'F', N'C', N'D', N'UQ') then 4"),
        QStringLiteral("when xtype in (N'P', N'RF', N'X') then 5"),
        QStringLiteral("when xtype in (N'FN', N'IF', N'TF') then 6"),
        QStringLiteral("when xtype = N'TR' then 7"),
        QStringLiteral("when xtype = N'SO' then 8"),
        QStringLiteral("when xtype = N'SN' then 9"),
        QStringLiteral("end as Sort"),
        QStringLiteral("from sysobjects"),
        QStringLiteral(
            "where xtype in(N'U', N'S', N'V', N'PK', N'F', N'C', N'D', N'UQ', N'P', N'RF', N'X', N'FN', N'IF', N'TF', N'TR', N'SN', N'SO')"),
        QStringLiteral("and ") + ownerTest() + QStringLiteral(" = :OWNER collate database_default"),
        QStringLiteral("union"),
        // sys.indexes names no object by itself: object_id(c.name) finds
        // only indexes named like a key constraint.
        m_azure ? QStringLiteral(
            "select c.name, N'IX' as xtype, 3 as Sort from sys.indexes c inner join sys.sysobjects d on c.object_id = d.id")
                : QStringLiteral(
                    "select c.name, N'IX' as xtype, 3 as Sort from sysindexes c inner join sysobjects d on d.id = c.id"),
        QStringLiteral("where c.name not like N'_WA_Sys%' and"),
        ownerTest(QStringLiteral("d")) + QStringLiteral(" = :OWNER collate database_default"),
        QStringLiteral("order by Sort, name"),
    };
    // Both halves of the union use the same :OWNER, which the caller passes in upper case.
    open(usePrefix(database) + sql.join(CRLF), {{"OWNER", owner}});
    bool any = false;
    for (; !m_query->Eof(); m_query->Next()) {
        const QString xtype = m_query->Fields(1)->AsString();
        add(m_query->Fields(0)->AsString(), XTypeToName(xtype), ObjTypeFromXType(xtype));
        any = true;
    }
    return any;
}

void TLookup::listReservedWords()
{
    // Keywords are added after the catalogue names, so they stand at the end of the list.
    for (const QString &word : m_memo->ReserveWordList())
        add(word, QStringLiteral("KEYWORD"), 10);
}

bool TLookup::listColumns(const QString &database, const QString &owner, const QString &table)
{
    // Ordered by position, so the columns appear as in the table definition and not by name.
    open(
        usePrefix(database)
            + QStringLiteral("select COLUMN_NAME, DATA_TYPE, CHARACTER_OCTET_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE,")
            + CRLF + QStringLiteral("CHARACTER_MAXIMUM_LENGTH from INFORMATION_SCHEMA.COLUMNS") + CRLF
            + QStringLiteral(
                "where upper(TABLE_SCHEMA) = :OWNER and upper(TABLE_NAME) = :TABLENAME order by ORDINAL_POSITION"),
        {{"OWNER", upper(owner)}, {"TABLENAME", upper(table)}});
    // Returns before the first add(), so an unknown table leaves no popup behind.
    if (!found())
        return false;
    // The key columns are read while the column result stays open.
    TFDQuery keys;
    // A second query on the same connection: using m_query here would close the column result that
    // is read below.
    keys.SetConnection(m_query->Connection());
    keys.SetParamCreate(true);
    keys.SetSQL(
        usePrefix(database) + QStringLiteral("select b.COLUMN_NAME  from sysobjects a") + CRLF
        + QStringLiteral("inner join INFORMATION_SCHEMA.KEY_COLUMN_USAGE b on a.name = b.CONSTRAINT_NAME") + CRLF
        + (m_azure ? QStringLiteral("inner join sys.indexes c on b.CONSTRAINT_NAME  = c.name")
                   : QStringLiteral("inner join sysindexes c on b.CONSTRAINT_NAME  = c.name"))
        + CRLF
        + QStringLiteral("where a.xtype = N'PK' and upper(TABLE_SCHEMA) = :OWNER and upper(TABLE_NAME) = :TableNae"));
    keys.ParamByName(QStringLiteral("OWNER")).SetAsWideString(upper(owner));
    keys.ParamByName(QStringLiteral("TableNae")).SetAsWideString(upper(table));
    keys.Open();
    // Held in upper case, as the lookup below also uses upper case, so a different spelling of the
    // same column still gets the key image.
    QSet<QString> keyColumns;
    for (; !keys.Eof(); keys.Next())
        keyColumns.insert(upper(keys.Fields(0)->AsString()));
    keys.Close();

    // The star comes first and has neither type nor icon; Accept() puts it in without brackets.
    add(QStringLiteral("*"), QString(), -1);
    for (; !m_query->Eof(); m_query->Next()) {
        const QString name = m_query->FieldByName(QStringLiteral("COLUMN_NAME"))->AsString();
        const QString type = m_query->FieldByName(QStringLiteral("DATA_TYPE"))->AsString();
        const QString maxLength = m_query->FieldByName(QStringLiteral("CHARACTER_MAXIMUM_LENGTH"))->AsString();
        const QString precision = m_query->FieldByName(QStringLiteral("NUMERIC_PRECISION"))->AsString();
        const QString scale = m_query->FieldByName(QStringLiteral("NUMERIC_SCALE"))->AsString();
        const QString t = upper(type);
        QString size;
        // Builds the length shown after the type. A decimal of 10 and 2 reads "decimal(10,2)", an
        // nvarchar of length -1 reads "nvarchar(max)" from version 9 on, and types not named here,
        // such as int, get no brackets.
        if (t == QLatin1String("CHAR") || t == QLatin1String("NCHAR") || t == QLatin1String("BINARY"))
            size = maxLength;
        else if (t == QLatin1String("VARCHAR") || t == QLatin1String("NVARCHAR") || t == QLatin1String("VARBINARY"))
            size = (!m_old && maxLength == QLatin1String("-1")) ? QStringLiteral("max") : maxLength;
        else if (t == QLatin1String("NUMERIC") || t == QLatin1String("DECIMAL"))
            size = precision + u',' + scale;
        else if (t == QLatin1String("FLOAT") || t == QLatin1String("REAL"))
            size = precision;
        add(name, size.isEmpty() ? type : type + u'(' + size + u')', keyColumns.contains(upper(name)) ? 46 : -1);
    }
    return true;
}

// Where a synonym leads. fromSynonym() hands the three on to listColumns() as database, owner and
// table.
struct TTarget
{
    QString D, O, N;
};

void TLookup::Run(int x, int y)
{
    m_x = x;
    m_y = y;
    QString token = m_memo->GetCodeAssistToken();
    m_azure = testAzure();
    // True while the last part is still being typed. "dbo.Us" is partial with the parts "dbo" and
    // "Us"; "dbo." is not and leaves "dbo" after the cut. An empty token is partial with one empty
    // part.
    const bool partial = token.isEmpty() || !token.endsWith(u'.');
    if (!partial)
        token.chop(1);
    QStringList parts = token.split(u'.');
    // The longest name handled has four parts: database, schema, table and column.
    if (parts.size() > 4)
        return;
    const int n = int(parts.size());
    bool listDb = false;
    bool listSchema = false;
    // Read again because the token has lost its full stop: a lone "." and no name at all would
    // both be empty by now, yet they are treated differently below.
    const QString raw = m_memo->GetCodeAssistToken();
    if (raw.isEmpty()) {
        listDb = listSchema = true;
    } else if (n == 1 && parts[0].isEmpty()) {
        // A lone full stop stands for the default schema, and the other schemas are offered with
        // its objects.
        parts[0] = m_schema;
        listSchema = true;
    } else if (n == 2 || n == 3) {
        // Parts left out take the current database and the default schema: "Sales..Orders" is
        // looked up as Sales, the default schema, Orders.
        if (parts[0].isEmpty())
            parts[0] = m_database;
        if (parts[1].isEmpty())
            parts[1] = upper(m_schema);
    } else if (n == 4 && std::all_of(parts.begin(), parts.end(), [](const QString &p) { return p.isEmpty(); })) {
        return;
    }
    // While a part is being typed, databases and schemas may be meant as well as objects; the
    // popup's filter thins them out. These flags matter only for the object list.
    if (partial)
        listDb = listSchema = true;

    m_dbForLookup = m_database;
    QString kinds;
    TTarget synonym;
    // Each part is tried as database, table, synonym, alias, schema and routine, and the first
    // match wins. The order matters: a name that is both a table and an alias counts as the table.
    for (int i = 0; i < n; ++i) {
        parts[i] = normalise(parts[i]);
        const QString &p = parts[i];
        // The part in front is taken as the owner, and the first part uses the default schema.
        const QString owner = upper(i == 0 ? m_schema : parts[i - 1]);
        // An unfinished part matches nothing exactly, so it is not looked up and becomes the
        // filter later.
        if (partial && i == n - 1) {
            kinds += QChar(pkPrefix);
            break;
        }
        QString serverName;
        if (findDatabase(p, serverName)) {
            kinds += QChar(pkDatabase);
            // The parts that follow are looked up in this database and no longer in the current
            // one.
            m_dbForLookup = serverName;
            parts[i] = serverName;
            continue;
        }
        if (findTable(owner, p)) {
            kinds += QChar(pkTable);
            continue;
        }
        if (!m_old) {
            const QString target = findSynonym(owner, p);
            if (!target.isEmpty()) {
                kinds += QChar(pkSynonym);
                const QStringList t = target.split(u'.');
                // The first two pieces are database and owner. The rest is joined again, because a
                // bracketed name may hold a full stop: "[db].[dbo].[a.b]" splits into four pieces,
                // and the last two make "a.b".
                if (t.size() >= 3) {
                    synonym = {stripBrackets(t[0]), stripBrackets(t[1]), stripBrackets(t.mid(2).join(u'.'))};
                } else if (t.size() == 2) {
                    // Without a database, the synonym's target lies in the one being searched;
                    // without an owner as well, it takes the owner used to find the synonym.
                    synonym = {m_dbForLookup, stripBrackets(t[0]), stripBrackets(t[1])};
                } else {
                    synonym = {m_dbForLookup, owner, stripBrackets(t[0])};
                }
                continue;
            }
        }
        // An alias can only begin a name, so later parts are not tried. findAlias() replaces
        // parts[0] with the table name.
        if (i == 0 && findAlias(parts[0])) {
            kinds += QChar(pkAlias);
            continue;
        }
        if (findSchema(p)) {
            kinds += QChar(pkSchema);
            continue;
        }
        if (findRoutine(owner, p)) {
            kinds += QChar(pkRoutine);
            continue;
        }
        // A part that fits nothing ends the request without a popup.
        return;
    }

    // What the sequence of kinds lists, and from where.
    enum { None, Objects, Columns, Schemas } list = None;
    // Starting values for the patterns below, which change only what they know. Without a database
    // part the current database stays.
    QString D = m_database, O, N, F;
    bool reserved = false;
    // Takes apart the table name behind an alias. "db.dbo.T" is first cut into "db" and "dbo.T";
    // the second full stop then moves "db" to the database and leaves "dbo" and "T". "db..T"
    // leaves the owner empty, and the default schema fills it.
    auto fromAlias = [&]() {
        const QString n0 = parts[0];
        const int dot = int(n0.indexOf(u'.'));
        if (dot < 0) {
            O = upper(m_schema);
            N = normalise(n0);
            return;
        }
        O = normalise(n0.left(dot));
        N = normalise(n0.mid(dot + 1));
        const int dot2 = int(N.indexOf(u'.'));
        if (dot2 >= 0) {
            if (!O.isEmpty())
                D = O;
            O = stripBrackets(N.left(dot2));
            N = stripBrackets(N.mid(dot2 + 1));
        }
        if (O.isEmpty())
            O = upper(m_schema);
    };
    auto fromSynonym = [&]() {
        D = synonym.D;
        O = synonym.O;
        N = synonym.N;
    };
    const QString k = kinds;
    // The pattern picks the list and its source, and a trailing 'p' also supplies the filter F.
    // Patterns not named here, such as a routine alone, leave None and open nothing.
    if (k == u"s") {
        list = Objects, O = upper(parts[0]);
    } else if (k == u"p") {
        // A bare word may also begin a keyword, so this is the one pattern that adds the reserved
        // words.
        list = Objects, O = upper(m_schema), F = upper(parts[0]), reserved = true;
    } else if (k == u"t") {
        list = Columns, O = upper(m_schema), N = upper(parts[0]);
    } else if (k == u"a") {
        list = Columns, fromAlias();
    } else if (k == u"y" || k == u"sy" || k == u"dsy") {
        list = Columns, fromSynonym();
    } else if (k == u"d") {
        list = Schemas, D = parts[0];
    } else if (k == u"ds") {
        list = Objects, D = parts[0], O = upper(parts[1]);
    } else if (k == u"sp") {
        list = Objects, O = upper(parts[0]), F = upper(parts[1]);
    } else if (k == u"st") {
        list = Columns, O = upper(parts[0]), N = upper(parts[1]);
    } else if (k == u"tp") {
        list = Columns, O = upper(m_schema), N = upper(parts[0]), F = upper(parts[1]);
    } else if (k == u"ap") {
        list = Columns, fromAlias(), F = upper(parts[1]);
    } else if (k == u"yp") {
        list = Columns, fromSynonym(), F = upper(parts[1]);
    } else if (k == u"dst") {
        list = Columns, D = parts[0], O = upper(parts[1]), N = upper(parts[2]);
    } else if (k == u"dsp") {
        list = Objects, D = parts[0], O = upper(parts[1]), F = upper(parts[2]);
    } else if (k == u"stp") {
        list = Columns, O = upper(parts[0]), N = upper(parts[1]), F = upper(parts[2]);
    } else if (k == u"syp") {
        list = Columns, fromSynonym(), F = upper(parts[2]);
    } else if (k == u"dstp") {
        list = Columns, D = parts[0], O = upper(parts[1]), N = upper(parts[2]), F = upper(parts[3]);
    } else if (k == u"dsyp") {
        list = Columns, fromSynonym(), F = upper(parts[3]);
    }

    bool any = false;
    switch (list) {
    case None: return;
    case Objects:
        // The call stands on the left of the "or" so that it runs in each case. Written the other
        // way round, it would be skipped once an earlier list had found something.
        if (listDb)
            any = listDatabases() || any;
        if (listSchema)
            any = listSchemas(D) || any;
        any = listObjects(D, O) || any;
        if (reserved && !m_memo->ReserveWordList().isEmpty()) {
            listReservedWords();
            any = true;
        }
        // The headings are set only after rows were found, because setColumns() itself would
        // create the popup.
        if (any)
            setColumns(QStringLiteral("オブジェクト名"), QStringLiteral("タイプ"));
        break;
    case Schemas:
        any = listSchemas(D);
        if (any)
            setColumns(QStringLiteral("スキーマ名"), QStringLiteral("タイプ"));
        break;
    case Columns:
        any = listColumns(D, O, N);
        if (any)
            setColumns(QStringLiteral("列名"), QStringLiteral("データ型"));
        break;
    }
    TzkCodeAssist *p = m_memo->CodeAssist;
    if (!any || !p)
        return;
    // The part typed so far becomes the filter, so the popup opens already narrowed. After a full
    // stop the buffer stays empty and the whole list is offered.
    if (partial)
        p->SetBuffer(F);
    p->ShowItems();
    // A single row leaves nothing to choose, so it goes straight into the text. Accept() also
    // closes the popup, which is why nothing may use it afterwards.
    if (p->RowCount() == 1) {
        p->Accept(13);
        return;
    }
    p->show();
    p->raise();
    if (p->RowCount() > 0)
        p->setCurrentItem(p->topLevelItem(0));
}

} // namespace

void CodeAssistCandidates(TzkMemo *Memo, QWidget *Owner, TFDQuery *Query, const QString &Database,
                          const QString &Schema, int DBVer, int X, int Y)
{
    // Does nothing while a popup is open: the list methods would add their rows to the old ones.
    if (!Memo || !Query || !zkOption.CodeAssist || Memo->CodeAssist)
        return;
    try {
        TLookup(Memo, Owner ? Owner : Memo->window(), Query, Database, Schema, DBVer).Run(X, Y);
    } catch (...) {
        // A half-filled popup would block every later request.
        if (Memo->CodeAssist && !Memo->CodeAssist->isVisible())
            Memo->CloseCodeAssist();
        throw;
    }
}
