// The transaction of a session as SQL Server keeps it, followed statement by
// statement through each batch: BEGIN/COMMIT/ROLLBACK/SAVE TRAN, SET
// XACT_ABORT and IMPLICIT_TRANSACTIONS, and the control of flow that decides
// which of them run (IF on @@TRANCOUNT, XACT_STATE(), @@ERROR and variables
// set from them, BEGIN...END, TRY...CATCH, GOTO, RETURN, THROW). Everything
// else is a statement that does work; a rule's answers stand at one of them.
// It models transactions and the session's temporary tables, not data: a
// condition on anything else is unknown.

#include "support/rules/tdsrules_p.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace tdsrules {

// Named, not anonymous: the parsed batch keeps its statements, and the
// library is built as one unit.
namespace tran {

struct Token
{
    enum Kind { Word, Name, String, Number, Variable, Global, Punct };
    Kind kind = Word;
    QString text; // Word, Variable, Global, Name: upper case; Punct: the operator
    QString raw;  // Word, Name: as written (without brackets); String: its value
    qsizetype start = 0;
    qsizetype end = 0;

    bool is(const char *word) const { return kind == Word && text == QLatin1String(word); }
    bool isPunct(const char *p) const { return kind == Punct && text == QLatin1String(p); }
};

bool wordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'#' || c == u'$';
}

// Words, [names], 'strings', numbers, @variables and @@globals; comments go.
QList<Token> tokenize(const QString &s)
{
    QList<Token> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    auto at = [&](qsizetype k) { return k < n ? s[k] : QChar(); };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'-' && at(i + 1) == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && at(i + 1) == u'*') {
            int depth = 0;
            while (i < n) {
                if (s[i] == u'/' && at(i + 1) == u'*') {
                    ++depth;
                    i += 2;
                } else if (s[i] == u'*' && at(i + 1) == u'/') {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            continue;
        }
        Token t;
        t.start = i;
        if (c == u'\'' || ((c == u'N' || c == u'n') && at(i + 1) == u'\'')) {
            i += c == u'\'' ? 1 : 2;
            while (i < n) {
                if (s[i] == u'\'') {
                    if (at(i + 1) == u'\'') {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            t.kind = Token::String;
            const qsizetype open = t.start + (c == u'\'' ? 1 : 2);
            t.raw = s.mid(open, std::max<qsizetype>(0, i - 1 - open)).replace(QLatin1String("''"), QLatin1String("'"));
        } else if (c == u'[' || c == u'"') {
            const QChar close = c == u'[' ? QChar(u']') : QChar(u'"');
            for (++i; i < n; ++i) {
                if (s[i] == close) {
                    if (at(i + 1) != close) {
                        ++i;
                        break;
                    }
                    ++i;
                }
                t.text += s[i];
            }
            t.kind = Token::Name;
            t.raw = t.text;
            t.text = t.text.toUpper();
        } else if (c == u'@') {
            const bool global = at(i + 1) == u'@';
            for (i += global ? 2 : 1; i < n && wordChar(s[i]);)
                ++i;
            t.kind = global ? Token::Global : Token::Variable;
            t.text = s.mid(t.start, i - t.start).toUpper();
        } else if (c.isDigit() || (c == u'.' && at(i + 1).isDigit())) {
            while (i < n && (s[i].isLetterOrNumber() || s[i] == u'.'))
                ++i;
            t.kind = Token::Number;
            t.text = s.mid(t.start, i - t.start);
        } else if (wordChar(c)) {
            while (i < n && wordChar(s[i]))
                ++i;
            t.kind = Token::Word;
            t.raw = s.mid(t.start, i - t.start);
            t.text = t.raw.toUpper();
        } else {
            static const char *const pairs[] = {"<>", "!=", ">=", "<=", "!<", "!>", "::"};
            t.kind = Token::Punct;
            t.text = QString(c);
            for (const char *op : pairs) {
                if (c == QLatin1Char(op[0]) && at(i + 1) == QLatin1Char(op[1])) {
                    t.text = QLatin1String(op);
                    break;
                }
            }
            i += t.text.size();
        }
        t.end = i;
        out << t;
    }
    return out;
}

// The words that begin a statement (where the word before does not make
// them part of one: "GRANT SELECT", "ON DELETE", "DROP TABLE IF EXISTS").
const QSet<QString> &statementWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> w;
        for (const char *k :
             {"ALTER",    "BACKUP", "BEGIN",    "BREAK",      "BULK",    "CHECKPOINT", "CLOSE",       "COMMIT",
              "CONTINUE", "CREATE", "DBCC",     "DEALLOCATE", "DECLARE", "DELETE",     "DENY",        "DROP",
              "ELSE",     "END",    "EXEC",     "EXECUTE",    "FETCH",   "GOTO",       "GRANT",       "IF",
              "INSERT",   "KILL",   "MERGE",    "OPEN",       "PRINT",   "RAISERROR",  "RECONFIGURE", "RESTORE",
              "RETURN",   "REVOKE", "ROLLBACK", "SAVE",       "SELECT",  "SET",        "THROW",       "TRUNCATE",
              "UPDATE",   "USE",    "WAITFOR",  "WHILE"})
            w << QLatin1String(k);
        return w;
    }();
    return words;
}

// Whether the statement word `word` continues the statement of the word
// before it. After ON only a key's action does ("ON DELETE CASCADE"): a
// SET option's ON ends its statement ("SET NOCOUNT ON BEGIN TRAN").
bool continuesAfter(const Token &prev, const Token &word)
{
    if (prev.kind == Token::Punct)
        return prev.text == QLatin1String(",") || prev.text == QLatin1String("(") || prev.text == QLatin1String(".");
    if (prev.is("ON"))
        return word.is("DELETE") || word.is("UPDATE");
    static const char *const words[] = {"FOR",     "GRANT", "DENY",   "REVOKE",    "OF",
                                        "UNION",   "ALL",   "EXCEPT", "INTERSECT", "AFTER",
                                        "INSTEAD", "WITH",  "DELETE", "UPDATE",    "INSERT"};
    return prev.kind == Token::Word && std::any_of(std::begin(words), std::end(words), [&](const char *w) {
               return prev.text == QLatin1String(w);
           });
}

struct Statement
{
    enum Kind {
        Work,      // anything that is not below: a rule's answers stand at one
        Begin,     // BEGIN TRAN[SACTION] [name]
        Commit,    // COMMIT [TRAN|TRANSACTION|WORK]
        Rollback,  // ROLLBACK [TRAN|TRANSACTION|WORK] [name]: the whole, or to a savepoint
        Save,      // SAVE TRAN[SACTION] name
        XactAbort, // SET XACT_ABORT ON|OFF
        Implicit,  // SET IMPLICIT_TRANSACTIONS ON|OFF
        Other,     // other SET options, DECLARE, PRINT, RAISERROR, USE...: no work
        Assign,    // SET @v = expression
        If,        // IF (and WHILE, run once): body[0], other[0] the ELSE
        Block,     // BEGIN ... END
        Try,       // BEGIN TRY body END TRY BEGIN CATCH other END CATCH
        Goto,
        Label,
        Return,
        Throw,
        Raise // RAISERROR (message, severity, state, ...)
    };
    Kind kind = Work;
    qsizetype start = 0;
    qsizetype end = 0;
    int line = 1;                                 // of start in the batch: what the server's errors carry
    QString name;                                 // label, variable (upper case); transaction, savepoint (as written)
    QString shown;                                // the name as written
    bool on = false;                              // SET ... ON
    QList<Token> expr;                            // If: the condition; Assign: the value
    QList<QPair<QString, QList<Token>>> declared; // DECLARE @v type = value, ...
    QString returnInto;                           // EXEC @v = ...
    bool starts = false;                          // starts an implicit transaction
    bool writes = false;                          // refused in an uncommittable transaction
    bool readsOnly = false;                       // a SELECT of values alone (no FROM, no INTO): no work
    int number = 0, severity = 0, state = 0;      // Raise: the error it raises
    QString createsTemp;                          // Work: CREATE TABLE #t (#t as written)
    QStringList dropsTemp;                        // Work: DROP TABLE #t, ... (as written)
    bool withLog = false;                         // Raise: WITH LOG
    QString text;                                 // Raise: its message
    std::vector<Statement> body;
    std::vector<Statement> other;

    bool compound() const { return kind == If || kind == Block || kind == Try; }
    // Whether it ran a statement whose undoing loses something: the fate
    // lines count these.
    bool doesWork() const { return kind == Work && !readsOnly; }
};

class Parser
{
public:
    explicit Parser(const QString &text)
        : m_text(text)
        , m_t(tokenize(text))
    {
    }

    std::vector<Statement> parseAll()
    {
        std::vector<Statement> out;
        while (!atEnd()) {
            if (skipSemicolons())
                continue;
            Statement st;
            if (parse(&st))
                out.push_back(std::move(st));
            else
                ++m_i; // an END or ELSE with nothing open
        }
        return out;
    }

private:
    bool atEnd() const { return m_i >= m_t.size(); }
    const Token *peek(qsizetype k = 0) const { return m_i + k < m_t.size() ? &m_t[m_i + k] : nullptr; }
    bool peekIs(const char *word, qsizetype k = 0) const
    {
        const Token *t = peek(k);
        return t && t->is(word);
    }
    bool skipSemicolons()
    {
        bool any = false;
        while (!atEnd() && m_t[m_i].isPunct(";")) {
            ++m_i;
            any = true;
        }
        return any;
    }
    bool isLabel(qsizetype j) const
    {
        return j + 1 < m_t.size() && m_t[j].kind == Token::Word && m_t[j + 1].isPunct(":");
    }
    // Whether the token at j begins a statement.
    bool startsStatement(qsizetype j) const
    {
        const Token &t = m_t[j];
        if (t.kind != Token::Word)
            return false;
        if (!statementWords().contains(t.text))
            return isLabel(j);
        if (j > 0 && continuesAfter(m_t[j - 1], t))
            return false;
        return !(t.text == QLatin1String("IF") && j > 1 && m_t[j - 2].is("DROP"));
    }
    // A name after COMMIT, ROLLBACK, SAVE or BEGIN TRAN, if one follows.
    // Transaction and savepoint names are case-sensitive, whatever the
    // server's collation: they are kept as written.
    void takeName(Statement *st)
    {
        const Token *t = peek();
        if (!t || (t->kind != Token::Word && t->kind != Token::Name && t->kind != Token::Variable))
            return;
        if (t->kind == Token::Word && (statementWords().contains(t->text) || t->is("WITH") || isLabel(m_i)))
            return;
        ++m_i;
        st->name = t->kind == Token::Variable ? t->text : t->raw;
        st->shown = st->name;
    }
    // The end (exclusive) of the statement that runs on from `from`: a ";",
    // or a word that begins another statement outside parentheses and CASE
    // (other than its own first word, at `head`).
    qsizetype scanEnd(qsizetype from, bool setContinues, qsizetype head = -1) const
    {
        int depth = 0, cases = 0;
        qsizetype j = from;
        for (; j < m_t.size(); ++j) {
            const Token &t = m_t[j];
            if (t.isPunct("(")) {
                ++depth;
                continue;
            }
            if (t.isPunct(")")) {
                depth = std::max(0, depth - 1);
                continue;
            }
            if (depth > 0)
                continue;
            if (t.isPunct(";"))
                break;
            if (t.is("CASE")) {
                ++cases;
                continue;
            }
            if (cases > 0) {
                cases -= t.is("END") ? 1 : 0;
                continue;
            }
            if (t.is("SET") && setContinues && !isTransactionOption(j + 1))
                continue;
            if (j != head && startsStatement(j))
                break;
        }
        return j;
    }
    // SET ANSI_DEFAULTS switches IMPLICIT_TRANSACTIONS with the others.
    bool isTransactionOption(qsizetype j) const
    {
        return j < m_t.size()
               && (m_t[j].is("XACT_ABORT") || m_t[j].is("IMPLICIT_TRANSACTIONS") || m_t[j].is("ANSI_DEFAULTS"));
    }
    void span(Statement *st, qsizetype first, qsizetype end)
    {
        st->start = first < m_t.size() ? m_t[first].start : 0;
        st->end = end > first ? m_t[end - 1].end : st->start;
        m_i = end;
    }

    // False at a token that ends an enclosing statement (END, ELSE).
    bool parse(Statement *st)
    {
        const qsizetype first = m_i;
        const Token &t = m_t[m_i];
        if (t.is("END") || t.is("ELSE"))
            return false;
        if (isLabel(m_i)) {
            st->kind = Statement::Label;
            st->name = t.text;
            span(st, first, m_i + 2);
            return true;
        }
        if (t.is("BEGIN"))
            return parseBegin(st);
        if (t.is("IF") || t.is("WHILE")) {
            st->kind = Statement::If;
            const qsizetype cond = m_i + 1;
            const qsizetype end = scanEnd(cond, false);
            st->expr = m_t.mid(cond, end - cond);
            m_i = end;
            skipSemicolons();
            Statement then;
            if (!atEnd() && parse(&then))
                st->body.push_back(std::move(then));
            const qsizetype afterThen = m_i;
            skipSemicolons();
            if (t.is("IF") && peekIs("ELSE")) {
                ++m_i;
                skipSemicolons();
                Statement otherwise;
                if (!atEnd() && parse(&otherwise))
                    st->other.push_back(std::move(otherwise));
            } else {
                m_i = afterThen;
            }
            st->start = t.start;
            st->end = m_i > first ? m_t[m_i - 1].end : t.end;
            return true;
        }
        if (t.is("COMMIT") || t.is("ROLLBACK") || t.is("SAVE")) {
            st->kind = t.is("COMMIT") ? Statement::Commit : t.is("ROLLBACK") ? Statement::Rollback : Statement::Save;
            ++m_i;
            const bool work = peekIs("WORK");
            if (peekIs("TRAN") || peekIs("TRANSACTION") || work)
                ++m_i;
            if (!work)
                takeName(st);
            span(st, first, scanEnd(m_i, false));
            return true;
        }
        if (t.is("SET")) {
            const Token *next = peek(1);
            if (next && next->kind == Token::Variable) {
                st->kind = Statement::Assign;
                st->name = next->text;
                const qsizetype end = scanEnd(m_i, false, m_i);
                qsizetype eq = m_i + 2;
                while (eq < end && !m_t[eq].isPunct("="))
                    ++eq;
                st->expr = m_t.mid(eq + 1, end - eq - 1);
                span(st, first, end);
                return true;
            }
            const qsizetype end = scanEnd(m_i, false, m_i);
            st->kind = Statement::Other;
            if (isTransactionOption(m_i + 1) && end > m_i + 2) {
                st->kind = m_t[m_i + 1].is("XACT_ABORT") ? Statement::XactAbort : Statement::Implicit;
                st->on = m_t[end - 1].is("ON");
            }
            span(st, first, end);
            return true;
        }
        if (t.is("DECLARE")) {
            st->kind = Statement::Other;
            const qsizetype end = scanEnd(m_i, false, m_i);
            // "@v type = value" items at the top level, split at commas.
            int depth = 0;
            qsizetype item = m_i + 1;
            for (qsizetype j = m_i + 1; j <= end; ++j) {
                if (j < end && m_t[j].isPunct("("))
                    ++depth;
                else if (j < end && m_t[j].isPunct(")"))
                    --depth;
                if (j < end && (depth > 0 || !m_t[j].isPunct(",")))
                    continue;
                if (item < j && m_t[item].kind == Token::Variable) {
                    qsizetype eq = item;
                    while (eq < j && !m_t[eq].isPunct("="))
                        ++eq;
                    st->declared.append({m_t[item].text, eq < j ? m_t.mid(eq + 1, j - eq - 1) : QList<Token>()});
                }
                item = j + 1;
            }
            span(st, first, end);
            return true;
        }
        if (t.is("GOTO")) {
            st->kind = Statement::Goto;
            st->name = peek(1) ? peek(1)->text : QString();
            span(st, first, std::min(m_i + 2, m_t.size()));
            return true;
        }
        if (t.is("RETURN") || t.is("THROW") || t.is("PRINT") || t.is("RAISERROR") || t.is("USE") || t.is("BREAK")
            || t.is("CONTINUE")) {
            st->kind = t.is("RETURN") ? Statement::Return : t.is("THROW") ? Statement::Throw : Statement::Other;
            const qsizetype end = scanEnd(m_i, false, m_i);
            if (t.is("RAISERROR"))
                parseRaise(st, end);
            else if (t.is("THROW"))
                parseThrow(st, end);
            span(st, first, end);
            return true;
        }
        parseWork(st);
        return true;
    }

    bool parseBegin(Statement *st)
    {
        const qsizetype first = m_i;
        if (peekIs("TRAN", 1) || peekIs("TRANSACTION", 1)
            || (peekIs("DISTRIBUTED", 1) && (peekIs("TRAN", 2) || peekIs("TRANSACTION", 2)))) {
            st->kind = Statement::Begin;
            st->starts = true;
            m_i += peekIs("DISTRIBUTED", 1) ? 3 : 2;
            takeName(st);
            span(st, first, scanEnd(m_i, false));
            return true;
        }
        if (peekIs("DIALOG", 1) || peekIs("CONVERSATION", 1)) {
            parseWork(st);
            return true;
        }
        const bool isTry = peekIs("TRY", 1);
        st->kind = isTry ? Statement::Try : Statement::Block;
        m_i += isTry ? 2 : 1;
        st->body = parseBlock(isTry ? "TRY" : nullptr);
        if (isTry && peekIs("BEGIN") && peekIs("CATCH", 1)) {
            m_i += 2;
            st->other = parseBlock("CATCH");
        }
        st->start = m_t[first].start;
        st->end = m_t[m_i - 1].end;
        return true;
    }

    // Statements up to END [TRY|CATCH], which it takes.
    std::vector<Statement> parseBlock(const char *closing)
    {
        std::vector<Statement> out;
        while (!atEnd()) {
            if (skipSemicolons())
                continue;
            if (peekIs("END")) {
                ++m_i;
                if (closing && peekIs(closing))
                    ++m_i;
                break;
            }
            Statement st;
            if (parse(&st))
                out.push_back(std::move(st));
            else
                ++m_i;
        }
        return out;
    }

    void parseWork(Statement *st)
    {
        const qsizetype first = m_i;
        const QString head = m_t[first].text;
        st->kind = Statement::Work;
        // A module's body runs when it is called, not when it is created:
        // the rest of the batch is its text.
        qsizetype k = first + 1;
        if (k + 1 < m_t.size() && m_t[k].is("OR") && m_t[k + 1].is("ALTER"))
            k += 2;
        const bool module = (head == QLatin1String("CREATE") || head == QLatin1String("ALTER")) && k < m_t.size()
                            && (m_t[k].is("PROC") || m_t[k].is("PROCEDURE") || m_t[k].is("FUNCTION")
                                || m_t[k].is("TRIGGER") || m_t[k].is("VIEW"));
        const qsizetype end = module ? m_t.size()
                                     : scanEnd(first,
                                               head == QLatin1String("UPDATE") || head == QLatin1String("ALTER")
                                                   || head == QLatin1String("MERGE"),
                                               first);
        static const QSet<QString> writers = {
            QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE"), QStringLiteral("MERGE"),
            QStringLiteral("CREATE"), QStringLiteral("ALTER"),  QStringLiteral("DROP"),   QStringLiteral("TRUNCATE"),
            QStringLiteral("GRANT"),  QStringLiteral("REVOKE"), QStringLiteral("DENY"),   QStringLiteral("EXEC"),
            QStringLiteral("EXECUTE")};
        st->writes = writers.contains(head);
        bool from = false, into = false;
        for (qsizetype j = first; j < end; ++j) {
            from = from || m_t[j].is("FROM");
            into = into || m_t[j].is("INTO");
        }
        // A procedure's statements open the transaction as they run: its
        // call counts as a change.
        st->starts = st->writes || head == QLatin1String("OPEN") || head == QLatin1String("FETCH")
                     || (head == QLatin1String("SELECT") && from);
        // "select @@TRANCOUNT, XACT_STATE()" and the like read values and
        // change nothing.
        st->readsOnly = head == QLatin1String("SELECT") && !from && !into;
        if (head.startsWith(QLatin1String("EXEC")) && first + 2 < end && m_t[first + 1].kind == Token::Variable
            && m_t[first + 2].isPunct("="))
            st->returnInto = m_t[first + 1].text;
        // The session's temporary tables (#t, not the global ##t).
        const auto temp = [this](qsizetype at) {
            const Token &t = m_t[at];
            return (t.kind == Token::Word || t.kind == Token::Name) && t.raw.startsWith(u'#')
                           && !t.raw.startsWith(QLatin1String("##"))
                       ? t.raw
                       : QString();
        };
        if (head == QLatin1String("CREATE") && first + 2 < end && m_t[first + 1].is("TABLE"))
            st->createsTemp = temp(first + 2);
        if (head == QLatin1String("DROP") && first + 2 < end && m_t[first + 1].is("TABLE")) {
            qsizetype k = first + 2;
            if (k + 1 < end && m_t[k].is("IF") && m_t[k + 1].is("EXISTS"))
                k += 2;
            for (; k < end; k += 2) {
                if (const QString name = temp(k); !name.isEmpty())
                    st->dropsTemp << name;
                if (k + 1 >= end || !m_t[k + 1].isPunct(","))
                    break;
            }
        }
        span(st, first, end);
    }

    // RAISERROR (message, severity, state [, argument...]) [WITH ...]: a
    // message text (error 50000) or number; a severity or state that is
    // no number (a variable) reads as 16 and 1.
    void parseRaise(Statement *st, qsizetype end)
    {
        st->kind = Statement::Raise;
        st->number = 50000;
        st->severity = 16;
        st->state = 1;
        QList<QList<Token>> args;
        int depth = 0;
        qsizetype options = end; // after the closing parenthesis
        for (qsizetype j = m_i + 1; j < end; ++j) {
            const Token &t = m_t[j];
            if (t.isPunct("(") && depth++ == 0) {
                args.append(QList<Token>());
                continue;
            }
            if (t.isPunct(")") && --depth == 0) {
                options = j + 1;
                break;
            }
            if (depth == 1 && t.isPunct(","))
                args.append(QList<Token>());
            else if (depth >= 1)
                args.last() << t;
        }
        const auto number = [](const QList<Token> &arg, int *out) {
            bool ok = false;
            const int n = arg.size() == 1 && arg.first().kind == Token::Number ? arg.first().text.toInt(&ok) : 0;
            if (ok)
                *out = n;
        };
        if (!args.isEmpty() && args.first().size() == 1) {
            const Token &message = args.first().first();
            if (message.kind == Token::Number) {
                number(args.first(), &st->number);
                st->text = QStringLiteral("Error %1").arg(st->number);
            } else {
                st->text = textOf(message);
            }
        }
        if (args.size() > 1)
            number(args.at(1), &st->severity);
        if (args.size() > 2)
            number(args.at(2), &st->state);
        // WITH LOG, NOWAIT, SETERROR.
        bool with = false;
        for (qsizetype j = options; j < end; ++j) {
            with = with || m_t[j].is("WITH");
            st->withLog = st->withLog || (with && m_t[j].is("LOG"));
        }
    }
    // THROW number, message, state: an error of severity 16. A THROW
    // without them re-raises what its CATCH caught.
    void parseThrow(Statement *st, qsizetype end)
    {
        QList<Token> args;
        for (qsizetype j = m_i + 1; j < end; ++j)
            if (!m_t[j].isPunct(","))
                args << m_t[j];
        if (args.size() != 3)
            return;
        st->number = args.at(0).kind == Token::Number ? args.at(0).text.toInt() : 50000;
        st->text = textOf(args.at(1));
        st->state = args.at(2).kind == Token::Number ? args.at(2).text.toInt() : 1;
        st->severity = 16;
    }
    // A string literal's text; any other token as written.
    QString textOf(const Token &t) const
    {
        if (t.kind != Token::String)
            return t.kind == Token::Word || t.kind == Token::Name ? t.raw : t.text;
        QString text = m_text.mid(t.start, t.end - t.start);
        text = text.mid(text.indexOf(u'\'') + 1);
        text.chop(1);
        return text.replace(QLatin1String("''"), QLatin1String("'"));
    }

    QString m_text;
    QList<Token> m_t;
    qsizetype m_i = 0;
};

// Every statement that is not compound, in the order of the text.
void flatten(const std::vector<Statement> &list, QList<const Statement *> *out)
{
    for (const Statement &st : list) {
        if (!st.compound())
            *out << &st;
        flatten(st.body, out);
        flatten(st.other, out);
    }
}

// The queries of EXISTS (...) in conditions, by where the EXISTS stands.
void existsIn(const std::vector<Statement> &list, const QString &text, QList<QPair<qsizetype, QString>> *out)
{
    for (const Statement &st : list) {
        const QList<Token> &e = st.expr;
        for (qsizetype i = 0; st.kind == Statement::If && i + 1 < e.size(); ++i) {
            if (!e[i].is("EXISTS") || !e[i + 1].isPunct("("))
                continue;
            int depth = 0;
            qsizetype j = i + 1;
            for (; j < e.size(); ++j) {
                depth += e[j].isPunct("(") ? 1 : e[j].isPunct(")") ? -1 : 0;
                if (depth == 0)
                    break;
            }
            if (j < e.size())
                *out << qMakePair(e[i].start, text.mid(e[i + 1].end, e[j].start - e[i + 1].end).trimmed());
        }
        existsIn(st.body, text, out);
        existsIn(st.other, text, out);
    }
}

} // namespace tran

using tran::Statement;

struct ParsedBatch
{
    std::vector<Statement> statements;
    QList<const Statement *> flat;
};

namespace {

void setLines(std::vector<Statement> *statements, const QString &text)
{
    for (Statement &st : *statements) {
        st.line = 1 + int(QStringView(text).left(st.start).count(QLatin1Char('\n')));
        setLines(&st.body, text);
        setLines(&st.other, text);
    }
}

} // namespace

std::shared_ptr<const ParsedBatch> parseBatch(const QString &text)
{
    // A loader sends one statement thousands of times.
    thread_local QString lastText;
    thread_local std::shared_ptr<const ParsedBatch> last;
    if (last && text == lastText)
        return last;
    auto parsed = std::make_shared<ParsedBatch>();
    parsed->statements = tran::Parser(text).parseAll();
    setLines(&parsed->statements, text);
    tran::flatten(parsed->statements, &parsed->flat);
    lastText = text;
    last = parsed;
    return parsed;
}

QList<QPair<qsizetype, QString>> existsQueries(const QString &text)
{
    QList<QPair<qsizetype, QString>> out;
    tran::existsIn(parseBatch(text)->statements, text, &out);
    return out;
}

bool needsAnswer(const ParsedBatch &batch)
{
    return std::any_of(batch.flat.cbegin(), batch.flat.cend(),
                       [](const Statement *st) { return st->kind == Statement::Work; });
}

QString fateName(Fate fate)
{
    switch (fate) {
    case Fate::Open: return QStringLiteral("open");
    case Fate::Committed: return QStringLiteral("committed");
    case Fate::RolledBack: return QStringLiteral("rolled back");
    }
    return {};
}

qint64 nextTransactionId()
{
    // Server-wide, as SQL Server's: sessions never share one.
    static std::atomic<qint64> last = 1000;
    return ++last;
}

void undoWrittenFlags(Session *s, qsizetype keep)
{
    for (qsizetype i = s->writtenFlags.size() - 1; i >= 0; --i) {
        const WrittenFlag w = s->writtenFlags.at(i);
        if (keep >= 0 && w.savepoints <= keep)
            continue;
        s->flags.removeAll(w.flag);
        if (w.wasSet)
            s->flags << w.flag;
        s->writtenFlags.removeAt(i);
    }
}

bool beginTransaction(Session *s)
{
    if (s->tranCount++ > 0)
        return false;
    s->transactionId = nextTransactionId();
    s->writtenFlags.clear();
    s->doomed = false;
    s->transactionName.clear();
    s->pieces.clear();
    s->savepoints.clear();
    return true;
}

bool endTransaction(Session *s, bool commit, const QString &how)
{
    if (s->tranCount == 0)
        return false;
    if (s->keepFates && !s->pieces.isEmpty())
        s->settled << Settlement{s->pieces, commit && !s->doomed ? Fate::Committed : Fate::RolledBack, how};
    // The temporary tables created in it stay with its commit and go with
    // its rollback; so do the flags it wrote.
    const bool kept = commit && !s->doomed;
    if (kept)
        s->writtenFlags.clear();
    else
        undoWrittenFlags(s, -1);
    s->transactionId = 0;
    for (qsizetype i = s->tempTables.size() - 1; i >= 0; --i) {
        TempTable &t = s->tempTables[i];
        if (t.savepoints < 0)
            continue;
        if (kept)
            t.savepoints = -1;
        else
            s->tempTables.removeAt(i);
    }
    s->tranCount = 0;
    s->doomed = false;
    s->transactionName.clear();
    s->pieces.clear();
    s->savepoints.clear();
    return true;
}

namespace tran {

enum class Flow { Next, Goto, Throw, End };

class Runner
{
public:
    Runner(Session *s, const Sender &send, const Statement *rule, const QList<Answer> &answers,
           const QHash<qsizetype, bool> &exists)
        : m_s(*s)
        , m_send(send)
        , m_rule(rule)
        , m_answers(answers)
        , m_exists(exists)
    {
    }

    void run(const std::vector<Statement> &statements)
    {
        // A syntax error is met when the batch is compiled: nothing of it
        // runs, and the transaction stays as it was, XACT_ABORT or not.
        if (std::any_of(m_answers.cbegin(), m_answers.cend(), [](const Answer &a) {
                return a.kind == Answer::Error && (a.number == 102 || a.number == 156);
            })) {
            m_ruleSent = true;
            send(m_answers);
            piece(true, true);
            return;
        }
        runList(statements);
        if (!m_ruleSent && !m_stopped)
            unreached();
        if (m_s.doomed && m_s.tranCount > 0) {
            serverError(3998, QStringLiteral("Uncommittable transaction is detected at the end of the batch. The "
                                             "transaction is rolled back."));
            rollBack(QStringLiteral("rolled back at the end of the batch (uncommittable)"));
        }
        if (!m_anyPiece)
            piece(false, false);
    }

    // The value of an expression: numbers, @@TRANCOUNT, @@ERROR, @@ROWCOUNT,
    // XACT_STATE(), variables; anything else is unknown.
    std::optional<qint64> global(const QString &name) const
    {
        if (name == QLatin1String("@@TRANCOUNT"))
            return m_s.tranCount;
        if (name == QLatin1String("@@ERROR"))
            return m_error;
        if (name == QLatin1String("@@ROWCOUNT"))
            return m_rowCount;
        return std::nullopt;
    }
    std::optional<qint64> variable(const QString &name) const { return m_vars.value(name); }
    // EXISTS (...) standing at `at` in the text, as its query was answered.
    std::optional<qint64> exists(qsizetype at) const
    {
        const auto it = m_exists.constFind(at);
        return it == m_exists.constEnd() ? std::nullopt : std::optional<qint64>(*it ? 1 : 0);
    }
    qint64 xactState() const { return m_s.tranCount == 0 ? 0 : m_s.doomed ? -1 : 1; }
    // Whether the session holds the temporary table `name` (#t).
    bool holdsTempTable(const QString &name) const { return m_s.findTempTable(name) >= 0; }

private:
    Flow runList(const std::vector<Statement> &list)
    {
        for (size_t i = 0; i < list.size(); ++i) {
            const Flow f = runOne(list[i]);
            if (f == Flow::Goto) {
                const auto label = std::find_if(list.begin(), list.end(), [this](const Statement &st) {
                    return st.kind == Statement::Label && st.name == m_goto;
                });
                if (label == list.end())
                    return f;
                i = size_t(label - list.begin());
                continue;
            }
            if (f != Flow::Next)
                return f;
        }
        return Flow::Next;
    }

    Flow runOne(const Statement &st);
    Flow runSimple(const Statement &st);
    Flow fail(const Statement &st, int number, bool aborts, const QString &how);
    // The end of the rule's call: the transaction statements its procedure
    // runs (`procedure:`), then error 266 when the count differs from the
    // one the call began with, as SQL Server checks at a procedure's end.
    Flow endCall();
    // Sends the rule's answers for `st` (the rule's statement) and does
    // what they do to the batch and the transaction; nullopt: go on.
    std::optional<Flow> ruleAnswers(const Statement &st, bool reached);
    // The rule's statement was passed without being run (an unknown
    // condition's branch, a GOTO, a RETURN before it): its answers are
    // still the batch's answer, sent where the run passed it, in order, and
    // an error, a stop or a drop among them ends the batch as it would
    // have. The statement itself did nothing.
    std::optional<Flow> unreached()
    {
        if (m_rule)
            return ruleAnswers(*m_rule, false);
        m_ruleSent = true; // a batch of no statement at all
        if (!m_answers.isEmpty())
            send(m_answers);
        return std::nullopt;
    }

    void send(const QList<Answer> &answers)
    {
        if (!m_stopped && m_send(answers) != Sent::Done)
            m_stopped = true;
    }
    void sendTransaction(const char *what)
    {
        Answer a;
        a.kind = Answer::Transaction;
        a.text = QLatin1String(what);
        send({a});
    }
    // An error of the server's own, at the line of its statement.
    void serverError(int number, const QString &text, int line = 1) { send({errorAnswer(number, 1, 16, line, text)}); }
    void rollBack(const QString &how)
    {
        if (endTransaction(&m_s, false, how))
            sendTransaction("rollback");
    }
    // One statement ran: in the open transaction, or settled at once.
    void piece(bool work, bool failed)
    {
        m_anyPiece = true;
        if (!m_s.keepFates)
            return;
        const Piece p{m_s.statement, work};
        const Fate fate = failed ? Fate::RolledBack : m_s.tranCount > 0 ? Fate::Open : Fate::Committed;
        if (fate == Fate::Open)
            m_s.pieces << p;
        if (!m_s.settled.isEmpty() && m_s.settled.last().how.isEmpty() && m_s.settled.last().fate == fate)
            m_s.settled.last().pieces << p;
        else
            m_s.settled << Settlement{{p}, fate, {}};
    }

    Session &m_s;
    const Sender &m_send;
    const Statement *m_rule;
    const QList<Answer> &m_answers;
    const QHash<qsizetype, bool> &m_exists;
    bool m_ruleSent = false;
    std::optional<qint64> m_ruleRowCount; // of the rule's answers
    int m_returnStatus = 0;
    int m_callCount = 0;            // @@TRANCOUNT as the rule's call began
    std::optional<Answer> m_caught; // a RAISERROR or THROW its CATCH caught
    bool m_stopped = false;         // cancelled or dropped: nothing more is sent
    bool m_anyPiece = false;
    int m_tries = 0;
    int m_error = 0;
    std::optional<qint64> m_rowCount = 0;
    QString m_goto;
    QHash<QString, std::optional<qint64>> m_vars;
};

// Three-valued conditions over the runner's values; unknown is nullopt.
class Expression
{
public:
    Expression(const QList<Token> &tokens, const Runner &runner)
        : m_t(tokens)
        , m_r(runner)
    {
    }

    std::optional<qint64> value()
    {
        const auto v = disjunction();
        return m_i < m_t.size() ? std::nullopt : v;
    }

private:
    bool peekIs(const char *word) const { return m_i < m_t.size() && m_t[m_i].is(word); }
    bool peekPunct(const char *p) const { return m_i < m_t.size() && m_t[m_i].isPunct(p); }
    static std::optional<qint64> truth(bool b) { return b ? 1 : 0; }

    std::optional<qint64> disjunction()
    {
        auto v = conjunction();
        while (peekIs("OR")) {
            ++m_i;
            const auto w = conjunction();
            v = (v && *v) || (w && *w) ? truth(true) : v && w ? truth(false) : std::nullopt;
        }
        return v;
    }
    std::optional<qint64> conjunction()
    {
        auto v = negation();
        while (peekIs("AND")) {
            ++m_i;
            const auto w = negation();
            v = (v && !*v) || (w && !*w) ? truth(false) : v && w ? truth(true) : std::nullopt;
        }
        return v;
    }
    std::optional<qint64> negation()
    {
        if (peekIs("NOT")) {
            ++m_i;
            const auto v = negation();
            return v ? truth(!*v) : std::nullopt;
        }
        return comparison();
    }
    std::optional<qint64> comparison()
    {
        if (const std::optional<qint64> held = tempTableTest())
            return held;
        auto a = sum();
        static const char *const ops[] = {"=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
        for (const char *op : ops) {
            if (!peekPunct(op))
                continue;
            ++m_i;
            const auto b = sum();
            if (!a || !b)
                return std::nullopt;
            const QLatin1String o(op);
            return truth(o == QLatin1String("=")                                ? *a == *b
                         : o == QLatin1String("<>") || o == QLatin1String("!=") ? *a != *b
                         : o == QLatin1String("<")                              ? *a < *b
                         : o == QLatin1String(">")                              ? *a > *b
                         : o == QLatin1String("<=") || o == QLatin1String("!>") ? *a <= *b
                                                                                : *a >= *b);
        }
        // IS NULL, LIKE, IN ...: unknown, up to the next AND or OR.
        if (m_i < m_t.size() && !peekIs("AND") && !peekIs("OR") && !peekPunct(")")) {
            skip();
            return std::nullopt;
        }
        return a;
    }
    // OBJECT_ID('tempdb..#t') IS [NOT] NULL: whether the session holds its
    // temporary table #t (a guard that drops a table left behind). Nothing
    // else the function names is known.
    std::optional<qint64> tempTableTest()
    {
        const qsizetype k = m_i;
        if (k + 5 >= m_t.size() || !m_t[k].is("OBJECT_ID") || !m_t[k + 1].isPunct("(")
            || m_t[k + 2].kind != Token::String || !m_t[k + 3].isPunct(")") || !m_t[k + 4].is("IS"))
            return std::nullopt;
        const bool notNull = m_t[k + 5].is("NOT");
        const qsizetype null = k + 5 + (notNull ? 1 : 0);
        if (null >= m_t.size() || !m_t[null].is("NULL"))
            return std::nullopt;
        static const QRegularExpression temp(QStringLiteral("^tempdb\\.(dbo)?\\.(#[^#].*)$"),
                                             QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch name = temp.match(m_t[k + 2].raw);
        if (!name.hasMatch())
            return std::nullopt;
        m_i = null + 1;
        return truth(m_r.holdsTempTable(name.captured(2)) == notNull);
    }
    std::optional<qint64> sum()
    {
        auto v = operand();
        while (peekPunct("+") || peekPunct("-")) {
            const bool plus = m_t[m_i].text == QLatin1String("+");
            ++m_i;
            const auto w = operand();
            v = v && w ? std::optional<qint64>(plus ? *v + *w : *v - *w) : std::nullopt;
        }
        return v;
    }
    std::optional<qint64> operand()
    {
        if (m_i >= m_t.size())
            return std::nullopt;
        const Token &t = m_t[m_i];
        if (t.isPunct("-")) {
            ++m_i;
            const auto v = operand();
            return v ? std::optional<qint64>(-*v) : std::nullopt;
        }
        if (t.isPunct("(")) {
            ++m_i;
            const auto v = disjunction();
            if (!peekPunct(")")) {
                skip();
                return std::nullopt;
            }
            ++m_i;
            return v;
        }
        ++m_i;
        if (t.kind == Token::Number) {
            bool ok = false;
            const qint64 n = t.text.toLongLong(&ok);
            return ok ? std::optional<qint64>(n) : std::nullopt;
        }
        if (t.kind == Token::Global)
            return m_r.global(t.text);
        if (t.kind == Token::Variable)
            return m_r.variable(t.text);
        if (t.is("XACT_STATE") && peekPunct("(") && m_i + 1 < m_t.size() && m_t[m_i + 1].isPunct(")")) {
            m_i += 2;
            return m_r.xactState();
        }
        // EXISTS (...) as its query was answered; a function, a column:
        // unknown, its arguments going with it.
        if (peekPunct("(")) {
            skipParentheses();
            if (t.is("EXISTS"))
                return m_r.exists(t.start);
        }
        return std::nullopt;
    }
    void skipParentheses()
    {
        int depth = 0;
        do {
            depth += m_t[m_i].isPunct("(") ? 1 : m_t[m_i].isPunct(")") ? -1 : 0;
            ++m_i;
        } while (m_i < m_t.size() && depth > 0);
    }
    void skip()
    {
        while (m_i < m_t.size() && !peekIs("AND") && !peekIs("OR") && !peekPunct(")")) {
            if (peekPunct("("))
                skipParentheses();
            else
                ++m_i;
        }
    }

    const QList<Token> &m_t;
    const Runner &m_r;
    qsizetype m_i = 0;
};

Flow Runner::runOne(const Statement &st)
{
    if (!m_ruleSent && m_rule && st.start > m_rule->start) {
        if (const std::optional<Flow> f = unreached())
            return *f;
    }
    switch (st.kind) {
    case Statement::Label: return Flow::Next;
    case Statement::Goto: m_goto = st.name; return Flow::Goto;
    case Statement::Block: return runList(st.body);
    case Statement::If: {
        const std::optional<qint64> c = Expression(st.expr, *this).value();
        m_error = 0;
        const std::vector<Statement> &branch = c.value_or(0) != 0 ? st.body : st.other;
        return branch.empty() ? Flow::Next : runOne(branch.front());
    }
    case Statement::Try: {
        ++m_tries;
        Flow f = runList(st.body);
        --m_tries;
        return f == Flow::Throw ? runList(st.other) : f;
    }
    default: return runSimple(st);
    }
}

Flow Runner::fail(const Statement &st, int number, bool aborts, const QString &how)
{
    piece(st.doesWork(), true);
    m_error = number;
    if (m_tries > 0) {
        m_caught.reset(); // sent already, as the rule wrote it
        if (aborts && m_s.tranCount > 0)
            m_s.doomed = true;
        return Flow::Throw;
    }
    if (!aborts)
        return Flow::Next;
    rollBack(how);
    return Flow::End;
}

std::optional<Flow> Runner::ruleAnswers(const Statement &st, bool reached)
{
    m_ruleSent = true;
    const Sent sent = m_answers.isEmpty() ? Sent::Done : m_send(m_answers);
    int number = 0;
    bool dooms = false;
    bool uncommittable = false;
    for (const Answer &a : m_answers) {
        if (a.kind == Answer::Error && !number)
            number = a.number;
        dooms = dooms || (a.kind == Answer::Error && a.dooms);
        uncommittable = uncommittable || (a.kind == Answer::Error && a.uncommittable);
        if (!m_ruleRowCount && (a.kind == Answer::RowCount || a.kind == Answer::Result))
            m_ruleRowCount = a.kind == Answer::RowCount ? a.rowCount
                             : a.rowCount >= 0          ? a.rowCount
                                                        : a.result.rowCount();
    }
    m_returnStatus = tdsrules::returnStatus(m_answers);
    const bool work = st.doesWork();
    if (sent == Sent::Cancelled) {
        // An attention ends the batch; the transaction stays open
        // unless XACT_ABORT is on.
        m_stopped = true;
        piece(work, true);
        if (m_s.xactAbort)
            rollBack(QStringLiteral("rolled back by an attention (XACT_ABORT ON)"));
        return Flow::End;
    }
    if (sent == Sent::Dropped)
        m_stopped = true;
    if (number == 207 || number == 208) {
        // A name that does not resolve ends the batch where it stands; a
        // TRY of the same batch does not catch it. The transaction stays,
        // unless XACT_ABORT (or the rule) ends it.
        piece(work, true);
        m_error = number;
        if (m_s.xactAbort || dooms)
            rollBack(dooms ? QStringLiteral("rolled back by error %1").arg(number)
                           : QStringLiteral("rolled back by error %1 (XACT_ABORT ON)").arg(number));
        return Flow::End;
    }
    if (number) {
        // The transaction stays, uncommittable: the batch goes on, a write
        // or COMMIT in it fails with 3930, and its end rolls back (3998).
        if (uncommittable && m_s.tranCount > 0)
            m_s.doomed = true;
        const Flow f = fail(st, number, m_s.xactAbort || dooms,
                            dooms ? QStringLiteral("rolled back by error %1").arg(number)
                                  : QStringLiteral("rolled back by error %1 (XACT_ABORT ON)").arg(number));
        // A call that failed and went on ends as one that did not.
        return m_stopped ? Flow::End : f == Flow::Next && reached ? endCall() : f;
    }
    if (!reached) {
        piece(work, true);
        return m_stopped ? std::optional<Flow>(Flow::End) : std::nullopt;
    }
    return std::nullopt;
}

Flow Runner::runSimple(const Statement &st)
{
    const bool isRule = &st == m_rule;
    // A procedure's statements open the implicit transaction inside it.
    if (isRule)
        m_callCount = m_s.tranCount;
    if (m_s.implicitTransactions && m_s.tranCount == 0 && st.starts && beginTransaction(&m_s))
        sendTransaction("begin");
    if (isRule) {
        if (const std::optional<Flow> f = ruleAnswers(st, true))
            return *f;
    } else if (st.writes && m_s.doomed) {
        serverError(3930,
                    QStringLiteral("The current transaction cannot be committed and cannot support operations "
                                   "that write to the log file. Roll back the transaction."),
                    st.line);
        return fail(st, 3930, false, {});
    }
    const QString savepointError = QStringLiteral("The current transaction cannot be committed and cannot be rolled "
                                                  "back to a savepoint. Roll back the entire transaction.");
    m_error = 0;
    switch (st.kind) {
    case Statement::Work:
        // A second temporary table of a name the session holds is refused
        // (a rule's own statement answers as its rule says).
        if (!isRule && !st.createsTemp.isEmpty() && m_s.findTempTable(st.createsTemp) >= 0) {
            serverError(2714,
                        QStringLiteral("There is already an object named '%1' in the database.").arg(st.createsTemp),
                        st.line);
            return fail(st, 2714, m_s.xactAbort, QStringLiteral("rolled back by error 2714 (XACT_ABORT ON)"));
        }
        if (!st.createsTemp.isEmpty() && m_s.findTempTable(st.createsTemp) < 0)
            m_s.tempTables.append(
                {st.createsTemp, m_s.tranCount > 0 ? qsizetype(m_s.savepoints.size()) : qsizetype(-1)});
        for (const QString &name : st.dropsTemp)
            if (const qsizetype at = m_s.findTempTable(name); at >= 0)
                m_s.tempTables.removeAt(at);
        if (!st.returnInto.isEmpty())
            m_vars[st.returnInto] = isRule ? m_returnStatus : 0;
        m_rowCount = isRule ? m_ruleRowCount : std::nullopt;
        piece(st.doesWork(), false);
        if (isRule)
            return endCall();
        break;
    case Statement::Begin:
        if (beginTransaction(&m_s)) {
            m_s.transactionName = st.name.startsWith(u'@') ? QString() : st.name;
            sendTransaction("begin");
        }
        piece(false, false);
        break;
    case Statement::Commit:
        if (m_s.tranCount == 0) {
            serverError(3902, QStringLiteral("The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."),
                        st.line);
            return fail(st, 3902, false, {});
        }
        if (m_s.doomed) {
            serverError(3930,
                        QStringLiteral("The current transaction cannot be committed and cannot support "
                                       "operations that write to the log file. Roll back the transaction."),
                        st.line);
            return fail(st, 3930, false, {});
        }
        piece(false, false);
        if (m_s.tranCount > 1) {
            --m_s.tranCount;
        } else if (endTransaction(&m_s, true, QStringLiteral("committed"))) {
            sendTransaction("commit");
        }
        break;
    case Statement::Rollback: {
        if (m_s.tranCount == 0) {
            serverError(3903,
                        QStringLiteral("The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."),
                        st.line);
            return fail(st, 3903, false, {});
        }
        if (st.name.isEmpty() || st.name.startsWith(u'@') || st.name == m_s.transactionName) {
            piece(false, false);
            rollBack(QStringLiteral("rolled back"));
            break;
        }
        qsizetype k = m_s.savepoints.size() - 1;
        while (k >= 0 && m_s.savepoints[k].first != st.name)
            --k;
        if (k < 0) {
            serverError(6401,
                        QStringLiteral("Cannot roll back %1. No transaction or savepoint of that name was found.")
                            .arg(st.shown),
                        st.line);
            return fail(st, 6401, false, {});
        }
        if (m_s.doomed) {
            serverError(3931, savepointError, st.line);
            return fail(st, 3931, false, {});
        }
        const qsizetype keep = m_s.savepoints[k].second;
        if (m_s.keepFates && keep < m_s.pieces.size())
            m_s.settled << Settlement{m_s.pieces.mid(keep), Fate::RolledBack,
                                      QStringLiteral("rolled back to savepoint %1").arg(st.shown)};
        m_s.pieces.resize(std::min(keep, m_s.pieces.size()));
        m_s.savepoints.resize(k + 1);
        m_s.tempTables.removeIf([k](const TempTable &t) { return t.savepoints > k; });
        undoWrittenFlags(&m_s, k);
        piece(false, false);
        break;
    }
    case Statement::Save:
        if (m_s.tranCount == 0) {
            serverError(628, QStringLiteral("Cannot issue SAVE TRANSACTION when there is no active transaction."),
                        st.line);
            return fail(st, 628, false, {});
        }
        if (m_s.doomed) {
            serverError(3931, savepointError, st.line);
            return fail(st, 3931, false, {});
        }
        piece(false, false);
        m_s.savepoints.append({st.name, m_s.pieces.size()});
        break;
    case Statement::XactAbort:
        m_s.xactAbort = st.on;
        piece(false, false);
        break;
    case Statement::Implicit:
        m_s.implicitTransactions = st.on;
        piece(false, false);
        break;
    case Statement::Assign:
        m_vars[st.name] = Expression(st.expr, *this).value();
        piece(false, false);
        break;
    case Statement::Return: piece(false, false); return Flow::End;
    case Statement::Throw:
        piece(false, false);
        if (st.severity) {
            m_caught = errorAnswer(st.number, st.state, st.severity, 1, st.text);
            m_error = st.number;
        }
        if (m_tries > 0)
            return Flow::Throw;
        // A rule's error was sent as it came; a RAISERROR or THROW that a
        // CATCH took reaches the client now.
        if (m_caught)
            send({*std::exchange(m_caught, std::nullopt)});
        if (m_s.xactAbort)
            rollBack(QStringLiteral("rolled back by THROW (XACT_ABORT ON)"));
        return Flow::End;
    case Statement::Raise: {
        // Of severity 11 to 19, an error of its own that ends neither the
        // batch nor the transaction, XACT_ABORT or not; inside TRY its
        // CATCH takes it. Of 10 or less, a message. Above 18 only WITH LOG
        // (else the RAISERROR itself is refused), and from 20 it ends the
        // link, the transaction with it.
        piece(false, false);
        const bool refused = st.severity > 18 && !st.withLog;
        const int number = refused ? 2754 : st.number;
        const Answer raised =
            refused ? errorAnswer(2754, 1, 16, 1,
                                  QStringLiteral("Error severity levels greater than 18 can only be specified by "
                                                 "members of the sysadmin role, using the WITH LOG option."))
                    : errorAnswer(st.number, st.state, st.severity, 1, st.text);
        if (!refused && st.severity <= 10) {
            Answer message = raised;
            message.kind = Answer::Message;
            send({message});
            break;
        }
        if (!refused && st.severity >= 20) {
            Answer drop;
            drop.kind = Answer::Drop;
            send({raised, drop});
            m_stopped = true;
            return Flow::End;
        }
        if (m_tries > 0) {
            m_caught = raised;
            m_error = number;
            return Flow::Throw;
        }
        send({raised});
        m_error = number;
        break;
    }
    default:
        for (const auto &[name, value] : st.declared)
            m_vars[name] = value.isEmpty() ? std::nullopt : Expression(value, *this).value();
        piece(false, false);
        break;
    }
    return m_stopped ? Flow::End : Flow::Next;
}

Flow Runner::endCall()
{
    bool called = false;
    for (const Answer &a : m_answers) {
        if (a.kind != Answer::Call)
            continue;
        called = true;
        Statement st;
        st.kind = a.text == QLatin1String("commit")     ? Statement::Commit
                  : a.text == QLatin1String("rollback") ? Statement::Rollback
                                                        : Statement::Begin;
        st.starts = st.kind == Statement::Begin;
        if (const Flow f = runSimple(st); f != Flow::Next)
            return f;
    }
    if (!called || m_s.tranCount == m_callCount)
        return m_stopped ? Flow::End : Flow::Next;
    // It ends neither the batch nor the transaction, XACT_ABORT or not; a
    // TRY around the call takes it to its CATCH.
    const Answer mismatch = errorAnswer(266, 2, 16, 1,
                                        QStringLiteral("Transaction count after EXECUTE indicates a mismatching "
                                                       "number of BEGIN and COMMIT statements. Previous count = %1, "
                                                       "current count = %2.")
                                            .arg(m_callCount)
                                            .arg(m_s.tranCount));
    m_error = 266;
    if (m_tries > 0) {
        m_caught = mismatch;
        return Flow::Throw;
    }
    send({mismatch});
    return m_stopped ? Flow::End : Flow::Next;
}

} // namespace tran

void runBatch(const ParsedBatch &batch, qsizetype at, const QList<Answer> &answers,
              const QHash<qsizetype, bool> &exists, Session *session, const Sender &send)
{
    // The rule's answers stand at the first statement that does work from
    // where its pattern was found on; failing that, at the statement there.
    const Statement *rule = nullptr;
    for (const Statement *st : batch.flat) {
        if (st->kind == Statement::Work && st->end > at) {
            rule = st;
            break;
        }
    }
    for (qsizetype i = batch.flat.size() - 1; !rule && i >= 0; --i)
        if (batch.flat[i]->start <= at)
            rule = batch.flat[i];
    if (!rule && !batch.flat.isEmpty())
        rule = batch.flat.first();
    tran::Runner(session, send, rule, answers, exists).run(batch.statements);
}

void runWhole(Session *session, bool failed)
{
    if (!session->keepFates)
        return;
    const Piece p{session->statement, false};
    const Fate fate = failed ? Fate::RolledBack : session->tranCount > 0 ? Fate::Open : Fate::Committed;
    if (fate == Fate::Open)
        session->pieces << p;
    session->settled << Settlement{{p}, fate, {}};
}

} // namespace tdsrules
