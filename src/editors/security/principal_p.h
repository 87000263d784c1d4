#pragma once

// Small pieces the role and schema editors share.

#include <QString>
#include <QStringList>

class QComboBox;
class QTabWidget;
class QWidget;
class TfrmObject;

// A script's items may hold several lines ("use [db]" CR LF "go"); the
// execution splits batches at lines that read "go", so hand it over by line.
QStringList ScriptByLine(const QStringList &items);

// Whether `text` is one of the combo's items, as written.
bool ComboLists(const QComboBox *combo, const QString &text);

// Replaces the combo's items and keeps its text; `loading` is held true
// meanwhile, so the text's change handlers take it for a load.
void FillComboKeepingText(QComboBox *combo, const QStringList &items, bool &loading);

// Shows or hides a page. A hidden current page would move the control to
// another page and load it there, in the middle of a load: `fallback`
// becomes the current page first, quietly.
void ShowPage(QTabWidget *pages, QWidget *page, bool visible, QWidget *fallback);

// The names of a database's users and roles, for an owner's drop-down.
QStringList DatabaseUserNames(TfrmObject *owner, const QString &database);

// The delete command's one statement; with `outsideTransaction` (system
// procedures that refuse one) an open transaction is committed first and
// AutoTran's is started again afterwards, also after a failure.
void ExecuteDrop(TfrmObject *owner, const QString &statement, bool outsideTransaction);
