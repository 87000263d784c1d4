#pragma once

// The generator's settings file: one XML file per server, database, schema
// and table under the data folder's DATAGEN folder, holding the mode, the
// counts, the parent table, the UPDATE condition and every column record's
// set type with its parameters. Also the template files of that folder.

#include "datagen/datagenmodel.h"

#include <QString>

#include <functional>

// DataPath + "DATAGEN/" + server.database.schema.table.prm, characters a
// file name cannot hold removed from the name (a named instance loses its
// backslash).
QString DataGenParamFileName(const QString &server, const QString &database, const QString &schema,
                             const QString &table);

// Writes the model's set-up; false when the folder or file cannot be
// written (the callers go on without a saved file).
bool WriteDataGenParamFile(const DataGenModel &model, const QString &fileName);

// What reading hands back to its owner while it runs: after the DATAGEN
// values (the parent table's columns are read then) and after the column
// records (the mode handler).
struct TDataGenParamHooks
{
    std::function<void(DataGenModel &)> MasterTableSelect;
    std::function<void(DataGenModel &)> KindClick;
    // A row shown again after its record was normalized.
    std::function<void(int)> RowShown;
};

// Reads the file into the model. Reading stops silently at a parse error,
// a root other than "ZKDOC" or a version above 2 (or none); whatever was
// read stays. False when it stopped that way or the file cannot be opened.
bool ReadDataGenParamFile(DataGenModel &model, const QString &fileName, const TDataGenParamHooks &hooks = {});

// A record as the window's controls would take and give it back: a set type
// the column is not offered becomes "未指定" with every parameter cleared;
// a template name without its file in TemplateNames and a parent-table
// column missing from MasterColumns are emptied.
void NormalizeColParams(DataGenModel &model, int index);

// The whole reading: the file when `readFile` (the user said Yes and it
// exists), else the default set types from `now`; then every row from the
// last to the first normalized (a date rule without dates from `now`'s day,
// FillDateRange) and shown again.
void LoadDataGenParams(DataGenModel &model, const QString &fileName, bool readFile, TDateTime now,
                       const TDataGenParamHooks &hooks = {});

// Reads the template lines of every "テンプレート" column from
// DATAGEN/<name>.txt, strictly: a byte-order mark decides the encoding,
// the file encoding option reads a file without one. An empty name gives no
// lines; a missing file (「テンプレートファイル "…" が見つかりません。」), a
// file with no line but blank ones (「… に値がありません。」), a file that
// cannot be read, or one that holds a byte sequence not valid in its
// encoding raises Exception (「…として読めない文字…」), so that no empty or
// replaced value reaches the table.
void ReadDataGenTemplates(DataGenModel &model);
QStringList ReadDataGenTemplate(const QString &name);
