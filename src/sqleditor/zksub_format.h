#pragma once

#include <QString>

// Lays out SQL text for reading: clause keywords start their lines in a
// column six characters wide, list items stand one per line, conditions
// break at AND and OR, block statements are indented, and letter case follows
// the options. Reads the global FormatOption. Changes nothing but blanks, line
// breaks and the letter case of words outside literals and comments; a name
// in [ ] keeps its case, and so do the names whose case reaches what the
// server returns (a CLR member, OPENJSON's columns, the names of a FOR JSON
// or FOR XML query). Never throws.
QString FormatSqlText(const QString &SQLText);

// Names' case in SQL the program writes (the query designer, the column
// tool's skeletons): only keywords follow the case option; names keep the
// case the catalogue or the user gave them, since on a case-sensitive
// database another case names another object or none.
//
// A keyword the program writes, in the case the options give keywords.
QString SqlKeywordCase(const QString &Keyword);
// FormatSqlText for such text: the layout the options give, every word as
// written (the writer passed its own keywords through SqlKeywordCase).
QString FormatWrittenSql(const QString &SQLText);
