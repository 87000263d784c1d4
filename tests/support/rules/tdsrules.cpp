/*
 * Loads rule text that pairs SQL patterns with scripted answers, and answers batches and logins
 * from it. loadText builds the rules of one file, and find picks the rule for a text, looking at
 * the file loaded last first. For a batch, matchBatch first settles what each part gets and
 * updates the session's flags and database, and run then hands the answers to a sender.
 * refuseTextForBinary may change the matched batch between those two steps. applyOutputs and
 * returnStatus read parameter values and the status from the same answers.
 */
#include "support/rules/tdsrules_p.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace tdsrules {

namespace {

// loadText lowercases the mode before comparing, so these must stay in lower case.
const QString ModeExact = QStringLiteral("exact");
const QString ModeContains = QStringLiteral("contains");
const QString ModeRegex = QStringLiteral("regex");
// The pattern of a login rule is a regular expression tested against the user name.
const QString ModeLogin = QStringLiteral("login");

// The dot also matches line breaks, so one pattern can span a statement of several lines.
constexpr auto RegexOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;

// A column name: [bracketed] (]] inside), 'quoted' or "quoted", or a word;
// the rest of the item is its type.
bool parseColumn(const QString &item, Column *column, QString *error)
{
    QString name;
    qsizetype i = 0;
    const qsizetype n = item.size();
    if (n == 0) {
        if (error)
            *error = QStringLiteral("a column is missing");
        return false;
    }
    const QChar open = item[0];
    if (open == QLatin1Char('[') || open == QLatin1Char('\'') || open == QLatin1Char('"')) {
        // A doubled closing character stands for itself: [a]]b] int gives the name a]b, and the
        // rest, " int", goes to parseType.
        const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
        bool closed = false;
        for (i = 1; i < n; ++i) {
            if (item[i] == close) {
                if (i + 1 < n && item[i + 1] == close) {
                    name += close;
                    ++i;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            name += item[i];
        }
        // The loop ran to the end of the item without meeting a single closing character.
        if (!closed) {
            if (error)
                *error = QStringLiteral("column name %1 is not closed").arg(item);
            return false;
        }
    } else {
        // A bare name ends at the first white space: "id int" gives id.
        while (i < n && !item[i].isSpace())
            ++i;
        name = item.left(i);
    }
    column->name = name;
    return parseType(item.mid(i), column, error);
}

// Char columns use code page 1252 unless a value needs Japanese (932).
bool settleCodePages(ResultSet &rs, QString *error)
{
    // Must run when a result has its last row, since one late value can move the whole column to
    // 932. loadText sees to that through closeResult.
    for (int c = 0; c < rs.columns.size(); ++c) {
        Column &col = rs.columns[c];
        if (col.type != Type::Char && col.type != Type::VarChar && col.type != Type::Text)
            continue;
        QStringList texts;
        if (rs.isGenerated()) {
            const Generator &g = rs.generators[c];
            // The row number adds digits alone, so the template's own text decides. Sequences
            // yield plain digits and need no look at all.
            if (g.kind == Generator::Template)
                texts << g.text;
            else if (g.kind == Generator::Constant && !g.constant.isNull())
                texts << g.constant.toString();
        } else {
            for (const auto &row : std::as_const(rs.rows)) {
                if (!row[c].isNull())
                    texts << row[c].toString();
            }
        }
        bool japanese = false;
        for (const QString &t : std::as_const(texts)) {
            bool ok = false;
            encodeText(t, 1252, &ok);
            if (!ok) {
                japanese = true;
                break;
            }
        }
        if (!japanese)
            continue;
        // One text that 1252 cannot hold moves the column; a column has one code page for all its
        // rows.
        col.codePage = 932;
        for (const QString &t : std::as_const(texts)) {
            bool ok = false;
            encodeText(t, 932, &ok);
            // The texts that did fit 1252 must now fit 932 as well. A column with both é and kana
            // fails here, as 932 has no é.
            if (!ok) {
                if (error)
                    *error = QStringLiteral("column %1 mixes texts of code pages 1252 and 932").arg(col.name);
                return false;
            }
        }
    }
    return true;
}

// A rule that answers with a plan: its first result starts with StmtText,
// as SET SHOWPLAN_ALL's results do.
bool isPlan(const Rule &rule)
{
    // A delay before the plan is a slow plan.
    for (const Answer &a : rule.answers) {
        if (a.kind == Answer::Delay)
            continue;
        // The first answer that is no delay settles it; a plan further down does not count.
        return a.kind == Answer::Result && !a.result.columns.isEmpty()
               && a.result.columns.first().name.compare(QLatin1String("StmtText"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

// A rule that answers a query: its answers hold a result set.
bool answersQuery(const Rule &rule)
{
    return std::any_of(rule.answers.cbegin(), rule.answers.cend(),
                       [](const Answer &a) { return a.kind == Answer::Result; });
}

// Passed to find as its filter while SHOWPLAN_ALL is on. The error must be the very first answer;
// unlike in isPlan, a delay before it is not skipped.
bool isPlanOrError(const Rule &rule)
{
    return isPlan(rule) || (!rule.answers.isEmpty() && rule.answers.first().kind == Answer::Error);
}

// The answer to a batch while SHOWPLAN_ALL is on: the plan a rule gives, or
// one of the server's own, a SELECT over a clustered index scan.
QList<Answer> planAnswer(const QString &statement, const Rule *rule)
{
    if (rule)
        return rule->answers;
    // Built once, on the first call, and through parseColumn so that the types come out as they
    // would from a rule file.
    static const ResultSet shape = [] {
        ResultSet r;
        const struct
        {
            const char *name;
            const char *type;
        } columns[] = {{"StmtText", "nvarchar(max)"},
                       {"StmtId", "int"},
                       {"NodeId", "int"},
                       {"Parent", "int"},
                       {"PhysicalOp", "nvarchar(max)"},
                       {"LogicalOp", "nvarchar(max)"},
                       {"Argument", "nvarchar(max)"},
                       {"DefinedValues", "nvarchar(max)"},
                       {"EstimateRows", "real"},
                       {"EstimateIO", "real"},
                       {"EstimateCPU", "real"},
                       {"AvgRowSize", "int"},
                       {"TotalSubtreeCost", "real"},
                       {"OutputList", "nvarchar(max)"},
                       {"Warnings", "nvarchar(max)"},
                       {"Type", "nvarchar(max)"},
                       {"Parallel", "bit"},
                       {"EstimateExecutions", "real"}};
        for (const auto &c : columns) {
            Column column;
            // The texts above are fixed, so the error is not looked at.
            QString unused;
            parseColumn(QLatin1String(c.name) + QLatin1Char(' ') + QLatin1String(c.type), &column, &unused);
            r.columns << column;
        }
        return r;
    }();
    // A copy, so that the rows of one statement do not pile up in the shared shape.
    ResultSet plan = shape;
    const QVariant null;
    const QString scan = QStringLiteral("Clustered Index Scan");
    const auto n = [](qint64 v) { return QVariant(v); };
    // The root row: node 1 with parent 0, carrying the statement's text. The values must follow
    // the order of the columns above.
    plan.rows << QList<QVariant>{statement.trimmed(),
                                 n(1),
                                 n(1),
                                 n(0),
                                 null,
                                 null,
                                 null,
                                 null,
                                 1.0,
                                 null,
                                 null,
                                 null,
                                 0.0032831,
                                 null,
                                 null,
                                 QStringLiteral("SELECT"),
                                 false,
                                 null};
    // The scan is node 2 under node 1. Its I/O and CPU estimates add up to the total: 0.003125 +
    // 0.0001581 = 0.0032831.
    plan.rows << QList<QVariant>{QStringLiteral("  |--") + scan,
                                 n(1),
                                 n(2),
                                 n(1),
                                 scan,
                                 scan,
                                 null,
                                 null,
                                 1.0,
                                 0.003125,
                                 0.0001581,
                                 n(11),
                                 0.0032831,
                                 null,
                                 null,
                                 QStringLiteral("PLAN_ROW"),
                                 false,
                                 1.0};
    Answer a;
    a.kind = Answer::Result;
    a.result = plan;
    return {a};
}

} // namespace

// The path is passed on as the name that appears in error messages and in each rule's file.
bool RuleSet::loadFile(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, f.errorString());
        return false;
    }
    return loadText(QString::fromUtf8(f.readAll()), path, error);
}

// Reads the text line by line: a line that starts at the margin opens a rule, an indented one adds
// to the last rule. Loading stops at the first error. The rules are gathered in a local list and
// stored at the very end, so a failed load adds nothing.
bool RuleSet::loadText(const QString &text, const QString &name, QString *error)
{
    QList<Rule> rules;
    int lineNo = 0;
    QString why;
    // Puts name and line in front of the message, as in "a.rules:12: bad row count", and returns
    // false so callers can return it directly.
    auto failAt = [&](int line, const QString &message) {
        if (error)
            *error = QStringLiteral("%1:%2: %3").arg(name).arg(line).arg(message);
        return false;
    };
    // The result being filled and the line it started on.
    Answer *result = nullptr;
    int resultLine = 0;
    // Ends the open result: its rows are complete, so the code pages can be settled. It also
    // clears the pointer, which must happen before another answer is appended, as the list may
    // then move its elements.
    auto closeResult = [&]() -> bool {
        if (result && !settleCodePages(result->result, &why))
            return failAt(resultLine, why);
        result = nullptr;
        return true;
    };
    // Finishes a rule once its pattern is complete. It cannot run on the rule line itself, since
    // '|' lines may still extend the pattern.
    auto prepare = [&](Rule &r) -> bool {
        r.normalizedPattern = normalizeSql(r.pattern);
        if (r.mode == ModeRegex || r.mode == ModeLogin) {
            r.regex = QRegularExpression(r.pattern, RegexOptions);
            if (!r.regex.isValid())
                return failAt(r.line, QStringLiteral("bad regular expression: %1").arg(r.regex.errorString()));
        }
        // A login rule may leave its pattern empty; the empty expression then matches every user
        // name.
        if (r.normalizedPattern.isEmpty() && r.mode != ModeLogin)
            return failAt(r.line, QStringLiteral("the rule has no pattern"));
        return true;
    };

    // One white space at most is taken after the colon, so further leading spaces remain part of a
    // regex pattern.
    static const QRegularExpression ruleRe(QStringLiteral("^rule\\s+(\\w+)\\s*:\\s?(.*)$"));
    // The colon and what follows are optional, which lets a bare "drop" through.
    static const QRegularExpression keyRe(QStringLiteral("^(\\w+)\\s*(?::\\s*(.*))?$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression rowsRe(QStringLiteral("^(\\d+)\\s+generated\\s*(?::(.*))?$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression countRe(QStringLiteral("^(\\d+)\\s*(#.*)?$"));

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        ++lineNo;
        // Files with Windows line ends leave a carriage return behind after the split.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // Blank lines and comment lines do not end a rule or a result.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        if (!line[0].isSpace()) {
            const auto m = ruleRe.match(line);
            if (!m.hasMatch())
                return failAt(lineNo, QStringLiteral("'rule <mode>: <pattern>' expected"));
            // The rule before is finished first, so its errors are reported ahead of those of the
            // new line.
            if (!closeResult() || (!rules.isEmpty() && !prepare(rules.last())))
                return false;
            Rule r;
            r.mode = m.captured(1).toLower();
            if (r.mode != ModeExact && r.mode != ModeContains && r.mode != ModeRegex && r.mode != ModeLogin)
                return failAt(lineNo, QStringLiteral("unknown rule mode '%1'").arg(r.mode));
            r.pattern = m.captured(2);
            // Spaces at the end of a regular expression can matter, so that mode keeps them.
            if (r.mode != ModeRegex)
                r.pattern = r.pattern.trimmed();
            r.file = name;
            r.line = lineNo;
            rules << r;
            continue;
        }
        if (rules.isEmpty())
            return failAt(lineNo, QStringLiteral("an answer line outside a rule"));
        Rule &rule = rules.last();
        if (trimmed.startsWith(QLatin1Char('|'))) {
            // Once something else has been given for the rule, its pattern is closed.
            if (!rule.answers.isEmpty() || !rule.paramsPattern.isEmpty() || rule.hasConditions()
                || !rule.setFlags.isEmpty() || !rule.clearFlags.isEmpty() || !rule.writeFlags.isEmpty() || rule.dooms
                || rule.uncommittable)
                return failAt(lineNo, QStringLiteral("pattern lines ('|') must follow the rule line"));
            QString more = trimmed.mid(1);
            // One space after the bar is a separator; deeper indentation stays in the pattern.
            if (more.startsWith(QLatin1Char(' ')))
                more.remove(0, 1);
            // With nothing after the colon of the rule line, the first '|' line becomes the start
            // of the pattern, without an empty line before it.
            rule.pattern += rule.pattern.isEmpty() ? more : QLatin1Char('\n') + more;
            continue;
        }
        const auto km = keyRe.match(trimmed);
        if (!km.hasMatch())
            return failAt(lineNo, QStringLiteral("unknown answer line"));
        const QString key = km.captured(1).toLower();
        const QString arg = km.captured(2).trimmed();
        // These three keys may continue the open result; the others end it. A "row:" after a
        // "message:" is therefore refused.
        if (key != QLatin1String("row") && key != QLatin1String("rows") && key != QLatin1String("rowcount")
            && !closeResult())
            return false;
        if (key == QLatin1String("params")) {
            rule.paramsPattern = arg;
            // find skips this test when the pattern is empty, so an empty "params:" sets no
            // condition.
            rule.paramsRegex = QRegularExpression(arg, RegexOptions);
            if (!rule.paramsRegex.isValid())
                return failAt(lineNo, QStringLiteral("bad regular expression: %1").arg(rule.paramsRegex.errorString()));
        } else if (key == QLatin1String("database")) {
            rule.databasePattern = arg;
            rule.databaseRegex = QRegularExpression(arg, RegexOptions);
            // Unlike for params, an empty pattern is an error here.
            if (arg.isEmpty() || !rule.databaseRegex.isValid())
                return failAt(lineNo,
                              QStringLiteral("bad regular expression: %1").arg(rule.databaseRegex.errorString()));
        } else if (key == QLatin1String("if") || key == QLatin1String("unless") || key == QLatin1String("set")
                   || key == QLatin1String("clear") || key == QLatin1String("write")) {
            // The key picks the list the flag goes to. find tests the "if" and "unless" flags,
            // while matchBatch applies "set", "clear" and "write" when the rule answers.
            if (arg.isEmpty())
                return failAt(lineNo, QStringLiteral("'%1: <flag>' expected").arg(key));
            (key == QLatin1String("if")       ? rule.ifFlags
             : key == QLatin1String("unless") ? rule.unlessFlags
             : key == QLatin1String("set")    ? rule.setFlags
             : key == QLatin1String("write")  ? rule.writeFlags
                                              : rule.clearFlags)
                << arg;
        } else if (key == QLatin1String("dooms")) {
            // Takes effect on the rule's error answers alone; matchBatch copies the mark onto
            // them.
            if (arg == QLatin1String("transaction"))
                rule.dooms = true;
            else if (arg == QLatin1String("uncommittable"))
                rule.uncommittable = true;
            else
                return failAt(lineNo, QStringLiteral("'dooms: transaction' or 'dooms: uncommittable' expected"));
        } else if (key == QLatin1String("result")) {
            Answer a;
            a.kind = Answer::Result;
            // The comment goes first, so that a comma inside it does not start a column. The comma
            // of decimal(9, 2) is protected by its parentheses.
            const QStringList items = splitTopLevel(stripComment(arg));
            for (const QString &item : items) {
                Column c;
                // An empty "result:" still yields one empty item, which parseColumn refuses as a
                // missing column.
                if (!parseColumn(item, &c, &why))
                    return failAt(lineNo, why);
                a.result.columns << c;
            }
            if (a.result.columns.isEmpty())
                return failAt(lineNo, QStringLiteral("a result needs columns"));
            rule.answers << a;
            // Points into the answers list and holds until the next append, which is why
            // closeResult runs before answers are added.
            result = &rule.answers.last();
            resultLine = lineNo;
        } else if (key == QLatin1String("row")) {
            // Listed rows and generated rows do not mix in one result.
            if (!result || result->result.isGenerated())
                return failAt(lineNo, QStringLiteral("'row:' must follow 'result:' or another 'row:'"));
            ResultSet &rs = result->result;
            QList<Literal> lits;
            if (!parseLiterals(arg, &lits, &why))
                return failAt(lineNo, why);
            if (lits.size() != rs.columns.size())
                return failAt(lineNo,
                              QStringLiteral("%1 values for %2 columns").arg(lits.size()).arg(rs.columns.size()));
            QList<QVariant> row;
            row.reserve(lits.size());
            for (int c = 0; c < lits.size(); ++c) {
                QVariant v;
                int sub = 0;
                if (!convertLiteral(lits[c], rs.columns[c], &v, &sub, &why))
                    return failAt(lineNo, why);
                // Done before the row is appended, while the number of rows is still this row's
                // index. ResultSet::extraTicks builds the same key, so the two must change
                // together.
                if (sub)
                    rs.subMilliTicks.insert(qint64(rs.rows.size()) * 65536 + c, sub);
                row << v;
            }
            rs.rows << row;
        } else if (key == QLatin1String("rows")) {
            const auto rm = rowsRe.match(stripComment(arg));
            // Needs an open result that has neither listed nor generated rows yet.
            if (!result || !result->result.rows.isEmpty() || result->result.isGenerated())
                return failAt(lineNo, QStringLiteral("'rows:' must follow 'result:'"));
            if (!rm.hasMatch())
                return failAt(lineNo, QStringLiteral("'rows: <count> generated[: <generator>, ...]' expected"));
            ResultSet &rs = result->result;
            bool ok = false;
            rs.generatedRows = rm.captured(1).toLongLong(&ok);
            if (!ok)
                return failAt(lineNo, QStringLiteral("bad row count"));
            QStringList gens = splitTopLevel(rm.captured(2));
            // Without generators each column counts by seq: "rows: 100 generated" is enough for a
            // result of any width.
            if (gens.size() == 1 && gens.first().isEmpty())
                gens = QStringList(rs.columns.size(), QStringLiteral("seq"));
            if (gens.size() != rs.columns.size())
                return failAt(lineNo,
                              QStringLiteral("%1 generators for %2 columns").arg(gens.size()).arg(rs.columns.size()));
            for (int c = 0; c < gens.size(); ++c) {
                Generator g;
                // With 0 rows the generators are still checked as for one row, because
                // parseGenerator reckons with count - 1.
                if (!parseGenerator(gens[c], rs.columns[c], std::max<qint64>(rs.generatedRows, 1), &g, &why))
                    return failAt(lineNo, why);
                rs.generators << g;
            }
        } else if (key == QLatin1String("rowcount")) {
            const auto cm = countRe.match(arg);
            if (!cm.hasMatch())
                return failAt(lineNo, QStringLiteral("'rowcount: <number>' expected"));
            const qint64 count = cm.captured(1).toLongLong();
            // The first count after a result belongs to that result, where a negative value means
            // not set. A second one, or one without an open result, becomes an answer of its own.
            if (result && result->rowCount < 0) {
                result->rowCount = count;
            } else {
                // The append below can move the answer that result points to, so the result is
                // closed first.
                if (!closeResult())
                    return false;
                Answer a;
                a.kind = Answer::RowCount;
                a.rowCount = count;
                rule.answers << a;
            }
        } else if (key == QLatin1String("message") || key == QLatin1String("error")) {
            const bool isError = key == QLatin1String("error");
            const int fields = isError ? 4 : 3;
            // The text may hold commas too: the parts after the numbers are joined again below, so
            // "208, 1, 16, 1, no a, b" ends with the text "no a, b". A # in the text is kept, as
            // no comment is stripped here.
            QStringList parts = arg.split(QLatin1Char(','));
            if (parts.size() < fields + 1)
                return failAt(lineNo, isError ? QStringLiteral("'error: number, state, severity, line, text' expected")
                                              : QStringLiteral("'message: number, state, class, text' expected"));
            int nums[4] = {};
            for (int i = 0; i < fields; ++i) {
                bool ok = false;
                nums[i] = parts[i].trimmed().toInt(&ok);
                if (!ok)
                    return failAt(lineNo, QStringLiteral("'%1' is not a number").arg(parts[i].trimmed()));
            }
            Answer a;
            a.kind = isError ? Answer::Error : Answer::Message;
            a.number = nums[0];
            a.state = nums[1];
            a.severity = nums[2];
            a.line = isError ? nums[3] : 1;
            a.text = parts.mid(fields).join(QLatin1Char(',')).trimmed();
            // SQL Server treats classes up to 10 as information and those from 11 on as errors, so
            // a number on the wrong side of that border is refused.
            if (isError ? a.severity < 11 : a.severity > 10)
                return failAt(lineNo, isError ? QStringLiteral("an error has severity 11 or more")
                                              : QStringLiteral("a message has class 10 or less"));
            rule.answers << a;
        } else if (key == QLatin1String("delay")) {
            const auto cm = countRe.match(arg);
            if (!cm.hasMatch())
                return failAt(lineNo, QStringLiteral("'delay: <milliseconds>' expected"));
            Answer a;
            a.kind = Answer::Delay;
            a.delayMs = cm.captured(1).toInt();
            rule.answers << a;
        } else if (key == QLatin1String("output")) {
            // "output: @P2 = N'text', @P3 = 5"
            Answer a;
            a.kind = Answer::Output;
            for (const QString &item : splitTopLevel(stripComment(arg))) {
                // The first equals sign splits the item, so the value may contain others.
                const qsizetype eq = item.indexOf(QLatin1Char('='));
                const QString name = item.left(eq).trimmed();
                const QString literal = eq < 0 ? QString() : item.mid(eq + 1).trimmed();
                QList<Literal> lits;
                if (eq < 0 || !name.startsWith(QLatin1Char('@')) || name.size() < 2)
                    return failAt(lineNo, QStringLiteral("'output: @name = value, ...' expected"));
                // Parsed here to report a bad value with its line. The text itself is stored,
                // because the type to convert it to is known in applyOutputs, from the parameter.
                if (!parseLiterals(literal, &lits, &why))
                    return failAt(lineNo, why);
                if (lits.size() != 1)
                    return failAt(lineNo, QStringLiteral("one value for %1 expected").arg(name));
                a.outputs << qMakePair(name, literal);
            }
            if (a.outputs.isEmpty())
                return failAt(lineNo, QStringLiteral("'output: @name = value, ...' expected"));
            rule.answers << a;
        } else if (key == QLatin1String("binary")) {
            // "binary: @P2, @P5"
            Answer a;
            // Names parameters that go to binary columns. refuseTextForBinary reads the names and
            // then takes this answer out of the batch.
            a.kind = Answer::BinaryParams;
            for (const QString &item : splitTopLevel(stripComment(arg))) {
                const QString name = item.trimmed();
                if (!name.startsWith(QLatin1Char('@')) || name.size() < 2)
                    return failAt(lineNo, QStringLiteral("'binary: @name, ...' expected"));
                a.names << name;
            }
            if (a.names.isEmpty())
                return failAt(lineNo, QStringLiteral("'binary: @name, ...' expected"));
            rule.answers << a;
        } else if (key == QLatin1String("return")) {
            static const QRegularExpression statusRe(QStringLiteral("^(-?\\d+)\\s*(#.*)?$"));
            const auto sm = statusRe.match(arg);
            // Stays false without a match, so the one test below covers both a missing number and
            // one too large for an int.
            bool ok = false;
            const int status = sm.hasMatch() ? sm.captured(1).toInt(&ok) : 0;
            if (!ok)
                return failAt(lineNo, QStringLiteral("'return: <number>' expected"));
            Answer a;
            a.kind = Answer::Return;
            a.number = status;
            rule.answers << a;
        } else if (key == QLatin1String("procedure")) {
            const QString what = stripComment(arg).trimmed().toLower();
            if (what != QLatin1String("commit") && what != QLatin1String("rollback") && what != QLatin1String("begin"))
                return failAt(lineNo, QStringLiteral("'procedure: commit|rollback|begin' expected"));
            Answer a;
            a.kind = Answer::Call;
            a.text = what;
            rule.answers << a;
        } else if (key == QLatin1String("drop")) {
            // Matched as prefixes, so a comment may follow. A bare "drop" leaves both marks false.
            const bool cuts = arg.startsWith(QLatin1String("before the end of the result"));
            const bool cutsBatch = arg.startsWith(QLatin1String("before the end of the batch"));
            if (!cuts && !cutsBatch && !arg.isEmpty() && !arg.startsWith(QLatin1Char('#')))
                return failAt(lineNo, QStringLiteral("'drop' takes nothing but 'before the end of the result' or "
                                                     "'before the end of the batch'"));
            // The result must be the answer just before. A "rowcount:" that was taken into the
            // result does not come between them.
            if (cuts && (rule.answers.isEmpty() || rule.answers.constLast().kind != Answer::Result))
                return failAt(lineNo, QStringLiteral("'drop: before the end of the result' follows a result"));
            Answer a;
            a.kind = Answer::Drop;
            a.cutsResult = cuts;
            a.cutsBatch = cutsBatch;
            rule.answers << a;
        } else {
            return failAt(lineNo, QStringLiteral("unknown answer '%1'").arg(key));
        }
    }
    // No rule line follows the last rule, so its result and pattern are finished here.
    if (!closeResult() || (!rules.isEmpty() && !prepare(rules.last())))
        return false;
    // Each load becomes an entry of its own, and find starts from the last one: a file loaded
    // later overrides earlier ones.
    m_files << rules;
    return true;
}

// Returns the first rule that passes every test, or null: files from last to first, rules in the
// order they are written. The pointer refers into m_files. A rule that accept turns down does not
// end the search.
const Rule *RuleSet::find(const QString &sql, const QString &renderedParams, bool login, const Session *session,
                          bool (*accept)(const Rule &), qsizetype *at) const
{
    // Without a session the conditions are tested against an empty one: "if" flags fail and
    // "unless" flags hold.
    const Session none;
    if (!session)
        session = &none;
    // The conditions are joined by and: the database must match, each "if" flag must be set and no
    // "unless" flag may be.
    const auto holds = [session](const Rule &r) {
        if (!r.databasePattern.isEmpty() && !r.databaseRegex.match(session->database).hasMatch())
            return false;
        for (const QString &flag : r.ifFlags)
            if (!session->flags.contains(flag))
                return false;
        for (const QString &flag : r.unlessFlags)
            if (session->flags.contains(flag))
                return false;
        return true;
    };
    QString normalized;
    bool haveNormalized = false;
    for (qsizetype f = m_files.size() - 1; f >= 0; --f) {
        for (const Rule &r : m_files[f]) {
            // A login looks at login rules alone, and a batch never sees them.
            if ((r.mode == ModeLogin) != login)
                continue;
            bool hit = false;
            if (r.mode == ModeExact || r.mode == ModeContains) {
                // The text is normalized on first need and kept for the remaining rules.
                if (!haveNormalized) {
                    normalized = normalizeSql(sql);
                    haveNormalized = true;
                }
                hit = r.mode == ModeExact ? normalized.compare(r.normalizedPattern, Qt::CaseInsensitive) == 0
                                          : normalized.contains(r.normalizedPattern, Qt::CaseInsensitive);
            } else {
                // Regular expressions see the text as sent, with its spacing and comments, whereas
                // exact and contains compare normalized text.
                hit = r.regex.match(sql).hasMatch();
            }
            if (hit && !r.paramsPattern.isEmpty())
                hit = r.paramsRegex.match(renderedParams).hasMatch();
            if (hit && r.hasConditions())
                hit = holds(r);
            if (hit && (!accept || accept(r))) {
                // Tells where in the raw text the rule applies. A contains hit is found in
                // normalized text, so rawOffset maps it back. For an exact hit the caller's value
                // is left as it is.
                if (at && r.mode == ModeContains)
                    *at = rawOffset(sql, normalized.indexOf(r.normalizedPattern, 0, Qt::CaseInsensitive));
                else if (at && r.mode == ModeRegex)
                    *at = r.regex.match(sql).capturedStart(0);
                return &r;
            }
        }
    }
    return nullptr;
}

const Rule *RuleSet::match(const QString &sql, const QString &renderedParams, const Session *session) const
{
    return find(sql, renderedParams, false, session);
}

QList<Answer> RuleSet::answer(const QString &sql, const QString &renderedParams) const
{
    // The session lasts for this one call, so flags a rule sets are gone afterwards.
    Session session;
    return answer(sql, renderedParams, &session);
}

QList<Answer> RuleSet::answer(const QString &sql, const QString &renderedParams, Session *session) const
{
    QList<Answer> out;
    // Collects what would be sent; answering Done keeps the batch going.
    run(sql, renderedParams, session, [&out](const QList<Answer> &answers) {
        out << answers;
        return Sent::Done;
    });
    return out;
}

void RuleSet::run(const QString &sql, const QString &renderedParams, Session *session, const Sender &send) const
{
    run(matchBatch(sql, renderedParams, session), session, send);
}

// Settles the answers of the whole batch before the first one is sent, and changes the session's
// flags and database on the way. Calling it twice for one batch would apply those changes twice.
MatchedBatch RuleSet::matchBatch(const QString &sql, const QString &renderedParams, Session *session) const
{
    MatchedBatch out;
    // An error or a dropped connection on a leading "use" means the rest of the batch is not
    // reached.
    auto stops = [](const QList<Answer> &answers) {
        for (const Answer &a : answers) {
            if (a.kind == Answer::Error || a.kind == Answer::Drop)
                return true;
        }
        return false;
    };
    // A rule that answers changes the session's flags as it says.
    const auto answered = [session](const Rule *r) {
        // Flags are cleared before they are set, so one named in both lists ends up set.
        for (const QString &flag : r->clearFlags)
            session->flags.removeAll(flag);
        for (const QString &flag : r->setFlags)
            if (!session->flags.contains(flag))
                session->flags << flag;
        for (const QString &flag : r->writeFlags) {
            // Inside a transaction the note is taken before the flag changes, so it holds whether
            // the flag was set earlier and how many savepoints there were.
            if (session->tranCount > 0)
                session->writtenFlags.append(
                    {flag, session->flags.contains(flag), qsizetype(session->savepoints.size())});
            if (!session->flags.contains(flag))
                session->flags << flag;
        }
        return r;
    };
    QStringList databases;
    QString rest;
    const QStringList uses = splitLeadingUse(sql, &databases, &rest);
    for (int i = 0; i < uses.size(); ++i) {
        // A rule may answer a "use" instead of the server (a missing database, say).
        if (const Rule *r = match(uses[i], {}, session)) {
            // The rule takes the place of the server, so the session's database is not switched on
            // this path.
            answered(r);
            out.uses << r->answers;
            if (stops(r->answers)) {
                out.stopped = true;
                return out;
            }
            continue;
        }
        Answer a;
        a.kind = Answer::UseDatabase;
        a.text = databases[i];
        out.uses << a;
        // Switched at once, so that the next "use" and the statement itself are matched with
        // "database:" conditions against the new name.
        session->database = databases[i];
    }
    // Offsets in out.at and out.exists count from the start of this text, not of the batch with
    // its "use" lines.
    out.statement = uses.isEmpty() ? sql : rest;
    const QString &statement = out.statement;
    // A batch of nothing but "use" is done; otherwise the empty rest would be looked up as a
    // statement.
    if (!uses.isEmpty() && statement.trimmed().isEmpty()) {
        out.whole = true;
        return out;
    }
    // While SHOWPLAN_ALL is on a batch is planned, not run: a plan rule or
    // an error rule answers it, and a batch some other rule would answer gets
    // the server's own plan. A batch no rule knows still fails, as a
    // statement the server cannot compile does.
    if (session->showplanAll && !isSetBatch(statement)) {
        // Since nothing is run, answered is not called and the rule's flags stay as they are.
        if (const Rule *r = find(statement, renderedParams, false, session, isPlanOrError)) {
            out.answers = planAnswer(statement, r);
            out.whole = true;
            return out;
        }
        // A plain rule matches, so the statement is known; its own answers are put aside for the
        // built-in plan.
        if (find(statement, renderedParams, false, session)) {
            out.answers = planAnswer(statement, nullptr);
            out.whole = true;
            return out;
        }
    }
    // A guard's query is answered by the first rule that would answer it as
    // a batch with a result set: EXISTS holds when that result has a row.
    // With no such rule, what a guard asks about is taken as there (the
    // roads guard the drop of the object they change).
    for (const auto &[at, query] : existsQueries(statement)) {
        // Looks up what the guard would find without running the rule, so its flags do not change.
        const Rule *r = find(query, {}, false, session, answersQuery);
        bool rows = true;
        if (r) {
            // answersQuery let the rule through, so there is a result to find.
            const auto result = std::find_if(r->answers.cbegin(), r->answers.cend(),
                                             [](const Answer &a) { return a.kind == Answer::Result; });
            rows = result->result.rowCount() > 0;
        }
        out.exists.insert(at, rows);
    }
    // The guards were looked up before this point, so they see the flags as they were before this
    // rule changes them.
    if (const Rule *r = find(statement, renderedParams, false, session, nullptr, &out.at)) {
        out.answers = answered(r)->answers;
        // These are copies, so the marks do not reach the stored rule. Answers other than errors
        // have both marks cleared.
        for (Answer &a : out.answers) {
            a.dooms = r->dooms && a.kind == Answer::Error;
            a.uncommittable = r->uncommittable && a.kind == Answer::Error;
        }
    } else if (!builtinAnswer(statement, session, &out.answers) && needsAnswer(*parseBatch(statement))) {
        // Reached when neither a rule nor builtinAnswer has an answer and the parsed batch needs
        // one. The message shows the normalized text, the form in which exact and contains
        // patterns are compared.
        out.answers << errorAnswer(50000, 1, 16, 1, QStringLiteral("no rule matches: %1").arg(normalizeSql(statement)));
    }
    return out;
}

// Sends a matched batch: first the answers to its "use" lines, then either the ready answers or
// the statements one by one through runBatch.
void RuleSet::run(const MatchedBatch &batch, Session *session, const Sender &send)
{
    auto failed = [](const QList<Answer> &answers) {
        return std::any_of(answers.cbegin(), answers.cend(), [](const Answer &a) { return a.kind == Answer::Error; });
    };
    if (!batch.uses.isEmpty() && send(batch.uses) != Sent::Done) {
        // The sender did not finish, so nothing more is sent and the batch counts as failed.
        runWhole(session, true);
        return;
    }
    if (batch.stopped || batch.whole) {
        // Empty after a lone "use" or one that stopped the batch; the sender is then not called
        // again.
        if (!batch.answers.isEmpty())
            send(batch.answers);
        // An error in either list makes the batch a failed one for the session.
        runWhole(session, failed(batch.uses) || failed(batch.answers));
        return;
    }
    runBatch(*parseBatch(batch.statement), batch.at, batch.answers, batch.exists, session, send);
}

QList<Answer> RuleSet::loginAnswers(const QString &user) const
{
    // Logins have no session yet, so flag and database conditions are tested against an empty one.
    const Rule *r = find(user, {}, true, nullptr);
    if (!r)
        return {};
    // A login rule without answers means refusal with the usual error 18456. No rule at all gives
    // an empty list, which refusesLogin takes as accepted.
    if (!r->answers.isEmpty())
        return r->answers;
    return {errorAnswer(18456, 1, 14, 1, QStringLiteral("Login failed for user '%1'.").arg(user))};
}

Answer errorAnswer(int number, int state, int severity, int line, const QString &text)
{
    Answer a;
    a.kind = Answer::Error;
    a.number = number;
    a.state = state;
    a.severity = severity;
    a.line = line;
    a.text = text;
    return a;
}

int returnStatus(const QList<Answer> &answers)
{
    int status = 0;
    for (const Answer &a : answers) {
        // The last status wins; without one the result is 0, the usual status of success.
        if (a.kind == Answer::Return)
            status = a.number;
    }
    return status;
}

// Writes the rule's "output:" values and the return status into the output parameters. It stops at
// the first value that does not convert, and parameters before it keep their new values.
bool applyOutputs(const QList<Answer> &answers, const QString &statement, QList<Param> *params, QString *error)
{
    static const QRegularExpression assigned(QStringLiteral("\\bexec(?:ute)?\\s+(@[\\w@#$]+)\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
    // For "EXEC @rc = p" this is @rc, the variable that takes the return status. Without such an
    // assignment it is empty and the status goes nowhere.
    const QString target = assigned.match(statement).captured(1);
    auto assign = [&](Param &p, const Literal &lit) {
        Column c;
        // The parameter's own declared type decides the conversion, so one rule serves clients
        // that declare it differently.
        if (!parseType(p.typeName, &c, error))
            return false;
        QVariant v;
        int sub = 0;
        if (!convertLiteral(lit, c, &v, &sub, error)) {
            // Puts the parameter's name in front of the reason convertLiteral gave.
            if (error)
                *error = QStringLiteral("output %1: %2").arg(p.name, *error);
            return false;
        }
        p.value = v;
        return true;
    };
    for (Param &p : *params) {
        if (!p.output)
            continue;
        // Answers are taken in order, so a later value for the same parameter replaces an earlier
        // one.
        for (const Answer &a : answers) {
            if (a.kind == Answer::Return && !target.isEmpty() && p.name.compare(target, Qt::CaseInsensitive) == 0) {
                // Made into a number literal so that the status takes the same conversion as
                // written values.
                Literal lit;
                lit.kind = Literal::Number;
                lit.text = QString::number(a.number);
                if (!assign(p, lit))
                    return false;
            } else if (a.kind == Answer::Output) {
                for (const auto &o : a.outputs) {
                    // Names compare without regard to case. An output that names no parameter of
                    // the call is passed over.
                    if (o.first.compare(p.name, Qt::CaseInsensitive) != 0)
                        continue;
                    QList<Literal> lits;
                    if (!parseLiterals(o.second, &lits, error) || lits.size() != 1 || !assign(p, lits.first()))
                        return false;
                }
            }
        }
    }
    return true;
}

// Answers a text value meant for a binary column with error 257, as the server does. It has to run
// after matchBatch and before run, since it rewrites the answers in between.
void refuseTextForBinary(MatchedBatch *batch, const QList<Param> &params)
{
    // The word boundary admits a length, as in nvarchar(50); text and ntext must match in full.
    static const QRegularExpression text(QStringLiteral("^n?(?:var)?char\\b|^n?text$"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList binary;
    for (const Answer &a : std::as_const(batch->answers))
        if (a.kind == Answer::BinaryParams)
            binary << a.names;
    // The names are gathered first, for these answers are notes for this function and are not to
    // be sent.
    batch->answers.removeIf([](const Answer &a) { return a.kind == Answer::BinaryParams; });
    for (const Param &p : params) {
        // Other types, varbinary among them, may go to a binary column and are left alone.
        if (!binary.contains(p.name, Qt::CaseInsensitive) || !text.match(p.typeName).hasMatch())
            continue;
        // The message names the type without its length: nvarchar(50) becomes nvarchar.
        const QString sent = p.typeName.section(QLatin1Char('('), 0, 0).toLower();
        batch->answers = {errorAnswer(
            257, 3, 16, 1,
            QStringLiteral("Implicit conversion from data type %1 to varbinary is not allowed. Use the CONVERT "
                           "function to run this query.")
                .arg(sent))};
        // Makes run send the error as it stands instead of stepping through the statements. The
        // first such parameter is enough.
        batch->whole = true;
        return;
    }
}

// Messages alone do not refuse a login, and neither does an empty list.
bool RuleSet::refusesLogin(const QList<Answer> &answers)
{
    for (const Answer &a : answers) {
        if (a.kind == Answer::Error || a.kind == Answer::Drop)
            return true;
    }
    return false;
}

} // namespace tdsrules
