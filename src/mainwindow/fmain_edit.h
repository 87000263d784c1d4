#pragma once

// The edit commands of the main window (Edit menu, edit tool bar and the
// editor pop-up) on whatever control has the focus.

#include <QString>

class QWidget;
class TzkMemo;

// What the enabling of the edit commands looks at in the focused control.
struct TzkEditFocus
{
    bool editor = false; // a SQL editor; the rest only apply to one
    bool readOnly = false;
    bool boxMode = false;
    bool selected = false;
    bool blank = true; // its whole text, trimmed, is empty
};
TzkEditFocus EditFocusOf(QWidget *focus);

// Enabled state of the edit action `name` (one of the main window's edit
// actions, not the key-macro ones) for that focus; `checked` receives the
// check mark of the select-mode action.
bool EditActionEnabled(const QString &name, const TzkEditFocus &focus, bool clipboardHasText, bool *checked = nullptr);

// The SQL editor among a focused control; null for any other control.
TzkMemo *EditorOf(QWidget *focus);

enum class TzkTextConversion { Upper, Lower, FullWidth, HalfWidth };
// Upper and lower case unit by unit, so the length stays ("ß" is not "SS").
QString ConvertText(const QString &text, TzkTextConversion kind);
// Converts the selection of an editor, a line edit or an editable combo box
// and selects the old start and length again. An editor refuses more than
// 100000 characters and does nothing in box mode.
void ConvertFocusedSelection(QWidget *focus, TzkTextConversion kind);

// Start of the line holding `pos`: the position after the last line break
// before it.
int LineStartBefore(const QString &text, int pos);
// The selection of the editor reaches back to the start of its first line;
// false when nothing is selected.
bool ExtendSelectionToLineStart(TzkMemo *memo);
// Formats the selected lines, or the whole text; refused with a warning
// when a line is longer than 10000 characters.
void FormatEditorSql(TzkMemo *memo);
// The statement of the selected lines, or of the whole text, formatted onto
// the clipboard.
void ExtractEditorSql(TzkMemo *memo);

// The line an entry of the jump dialog asks for; false when it is not a
// line of the editor.
bool JumpLineOf(const QString &entry, bool zeroBase, int lineCount, int &line);
// Asks for a line and jumps there.
void JumpToLine(TzkMemo *memo);

// The database of a name to look up: the first part of a three-part name
// (without its brackets, "]]" read as "]"), else `connectionDatabase`.
QString DefinitionDatabase(const QString &name, const QString &connectionDatabase);

// The query of the definition jump after the connection's use text.
QString DefinitionQueryText(const QString &useText, int serverVersion);
class TfrmObject;
class IzkMainForm;
// Opens the object named by the editor's selection on the connection window
// and records it among the recent objects; errors are swallowed.
void JumpToDefinition(TzkMemo *memo, TfrmObject *form, IzkMainForm *mainForm);

// Database, schema and table of the column picker from an editor's
// selection; empty parts are filled by the caller.
struct TzkFieldTarget
{
    QString database;
    QString schema;
    QString table;
};
TzkFieldTarget FieldTargetOfSelection(const QString &selection, const QString &database, const QString &schema);
