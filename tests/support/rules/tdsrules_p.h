#pragma once

#include "support/rules/tdsvalues.h"

#include <memory>

namespace tdsrules {

// The built-in answer to a batch no rule matched (logon statements, "set",
// "waitfor delay"); false when there is none.
bool builtinAnswer(const QString &text, Session *session, QList<Answer> *out);
// A batch of "set" statements alone (an empty one too).
bool isSetBatch(const QString &text);

// One column's generator of "rows: N generated: ..." for rows 1..count.
bool parseGenerator(const QString &text, const Column &column, qint64 count, Generator *out, QString *error);

// The text before a "#" outside quotes and brackets.
QString stripComment(const QString &text);

// Splits at commas outside quotes, brackets and parentheses.
QStringList splitTopLevel(QStringView text);

// The offset in sql of the character at `index` of normalizeSql(sql).
qsizetype rawOffset(const QString &sql, qsizetype index);

// A batch's statements as the transaction model reads them (tdstran.cpp).
struct ParsedBatch;
std::shared_ptr<const ParsedBatch> parseBatch(const QString &text);
// Whether a statement needs an answer: not only transaction statements,
// SET, DECLARE, control of flow and the like.
bool needsAnswer(const ParsedBatch &batch);
// The EXISTS (...) of the batch's conditions: where each EXISTS stands in
// the text, and the query in its parentheses.
QList<QPair<qsizetype, QString>> existsQueries(const QString &text);
// Runs the batch in the session; `answers` (a rule's or a built-in one)
// stand at the statement where the rule's pattern was found (`at`, an
// offset in the text; -1: the first statement that needs an answer).
// `exists` holds the value of each EXISTS by where it stands; one missing
// is unknown.
void runBatch(const ParsedBatch &batch, qsizetype at, const QList<Answer> &answers,
              const QHash<qsizetype, bool> &exists, Session *session, const Sender &send);
// A request the model did not run statement by statement (a "use" alone, a
// plan, a call it does not execute): one statement in the current
// transaction, undone when it failed.
void runWhole(Session *session, bool failed);

} // namespace tdsrules
