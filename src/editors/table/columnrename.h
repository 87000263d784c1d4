#pragma once

// The columns a table rebuild renames, and how the scripts of what it
// re-creates (constraints, indexes) follow them: each is read from the
// catalogue under the old names, and the new table has the new ones.

#include <QHash>
#include <QString>

// The catalogue name of each renamed column to the name the column gets (as
// the server will know it, without the brackets a user may have typed).
using TColumnRenames = QHash<QString, QString>;

// The name `column` has after the renames; the name itself when it is not
// renamed. Column names compare without regard to case first when no
// entry has the exact spelling, as the server compares them.
QString RenamedColumn(const TColumnRenames &renames, const QString &column);

// An expression as the catalogue writes it (a CHECK clause, an index's
// filter: every column in brackets) with each bracketed renamed column
// written under its new name. Literals and comments stay as they are.
QString RenameBracketedColumns(const QString &expression, const TColumnRenames &renames);
