#pragma once

// Small pieces the principal editors share.

#include <QString>
#include <QStringList>

class QComboBox;
class TfraMemo;
class TfrmObject;

// A script's items may hold several lines ("use [db]" CR LF "go"); the
// execution splits batches at lines that read "go", so hand it over by line.
QStringList ScriptByLine(const QStringList &items);

// The text is one of the combo's items, as written (a catalogue name).
bool ComboListed(const QComboBox *combo, const QString &text);

// The source page's editor holds `items` by line, with no undo history and
// the caret at the top.
void ShowSourceLines(TfraMemo *frame, const QStringList &items);

// Runs a statement that refuses a transaction (the version 8 procedures):
// commits an open one first and restarts one afterwards by AutoTran, also
// after a failure. Raises what the statement raises.
void ExecuteOutsideTransaction(TfrmObject *owner, const QString &sql);
