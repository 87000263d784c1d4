// The edit commands on the focused control: their enabling and the
// commands that are more than a call on the control.

#include "mainwindow/fmain_edit.h"
#include "mainwindow/fmain.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkeditcommands.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zkoption.h"
#include "core/zksub_text.h"
#include "editorcontrol/edcontrol_settings.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_format.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QShortcutEvent>
#include <QToolBar>

#include "platform/db/dbquery.h"

#include <exception>

namespace {

// Compared with SelLength, where a line break counts 2. The test is "greater than", so a selection
// of exactly 100000 is still converted.
constexpr int kConvertLimit = 100000;
// Applies to one line at a time, not to the whole text: a script of any size passes as long as no
// single line is longer than 10000.
constexpr int kFormatLineLimit = 10000;

// The text offsets of the editor's selection (line breaks count 2).
void selectRange(TzkMemo *memo, int start, int length)
{
    memo->SetSelStart(start);
    memo->SetSelLength(length);
}

// Replaces the selected text by its converted form and selects it again, so a second conversion
// can follow at once. Without a selection, or in a read-only field, it does nothing and says
// nothing.
void convertLineEdit(QLineEdit *edit, TzkTextConversion kind)
{
    if (!edit->hasSelectedText() || edit->isReadOnly())
        return;
    // Both values are read before the insert, because QLineEdit::insert replaces the selection and
    // leaves none; selectionStart() would then return -1.
    const int start = edit->selectionStart();
    const QString selected = edit->selectedText();
    edit->insert(ConvertText(selected, kind));
    // The span is as long as the old text: 3 characters selected at 2 are selected again from 2 to
    // 5. QLineEdit cuts a span that runs past the end of the text.
    edit->setSelection(start, int(selected.size()));
}

// The editor's counterpart of convertLineEdit. A box selection or a read-only editor is passed
// over silently; a selection that is too long, or an exception on the way, is reported in a
// message.
void convertEditor(TzkMemo *memo, TzkTextConversion kind)
{
    if (memo->SelectionMode() == smBox || memo->ReadOnly())
        return;
    const int start = memo->SelStart();
    const int length = memo->SelLength();
    // Tested before SelText() is read, so a refused selection is neither copied nor converted.
    if (length > kConvertLimit) {
        ShowAppMessage(QStringLiteral("変換する文字列は100000文字以内にしてください。"), MB_ICONWARNING);
        return;
    }
    try {
        memo->EMReplaceSel(ConvertText(memo->SelText(), kind));
        // The old length, also when the conversion changed it.
        selectRange(memo, start, length);
    } catch (const std::exception &) {
        ShowAppMessage(QStringLiteral("文字列の変換に失敗しました。"), MB_ICONERROR);
    }
}

} // namespace

// Null for a null pointer and for any other kind of control, so callers can pass the focus widget
// unchecked and test only the result.
TzkMemo *EditorOf(QWidget *focus)
{
    return qobject_cast<TzkMemo *>(focus);
}

// Takes all that EditActionEnabled needs to know of the control in one look. For a control that is
// not an editor, or for none, the default-constructed value is returned with no field set here.
TzkEditFocus EditFocusOf(QWidget *focus)
{
    TzkEditFocus f;
    TzkMemo *memo = EditorOf(focus);
    if (!memo)
        return f;
    f.editor = true;
    f.readOnly = memo->ReadOnly();
    f.boxMode = memo->SelectionMode() == smBox;
    f.selected = memo->Selected();
    // Only whether a printable character is there: no copy of the text.
    f.blank = true;
    // Ends at the first line with a visible character: a script with text on its first line costs
    // one read, and only a blank one is gone through to its end. An editor without lines counts as
    // blank.
    for (int i = 0, n = memo->Lines()->Count(); i < n && f.blank; ++i)
        f.blank = memo->Lines()->Get(i).trimmed().isEmpty();
    return f;
}

// Decides from its arguments alone and touches no control. Each group of names has its own rule,
// and a name in no group falls through to the last return and is enabled, so a new command that
// needs a condition must be added to a group.
bool EditActionEnabled(const QString &name, const TzkEditFocus &f, bool clipboardHasText, bool *checked)
{
    // True for an editor only. The tests written as "!f.editor || ..." below are different: they
    // also pass for a line edit or a list, which then handles the command itself.
    const bool writable = f.editor && !f.readOnly;
    // Set before the first return, so the caller's flag is defined for every name: false for all
    // but the select mode command.
    if (checked)
        *checked = name == QLatin1String("actEditSelectMode") && f.editor && f.boxMode;
    static const QLatin1String onEditor[] = {QLatin1String("actEditSelectMode"), QLatin1String("actEditFind"),
                                             QLatin1String("actEditFindNext"),   QLatin1String("actEditFindPrev"),
                                             QLatin1String("actEditJump"),       QLatin1String("actEditFindClear")};
    for (const QLatin1String &n : onEditor)
        if (name == n)
            return f.editor;
    if (name == QLatin1String("actEditUndo") || name == QLatin1String("actEditRedo")
        || name == QLatin1String("actEditCut") || name == QLatin1String("actEditDelete"))
        return !f.editor || !f.readOnly;
    // In an editor these need a selection and write access. For other controls they stay enabled,
    // and the command itself finds out whether there is something to work on, as convertLineEdit
    // does.
    if (name == QLatin1String("actEditUpperCase") || name == QLatin1String("actEditLowerCase")
        || name == QLatin1String("actEditJumpDefine") || name == QLatin1String("actEditHanToZen")
        || name == QLatin1String("actEditZenToHan"))
        return !f.editor || (f.selected && !f.readOnly);
    if (name == QLatin1String("actEditFormat") || name == QLatin1String("actEditGetSQL"))
        return writable && !f.blank && !f.boxMode;
    if (name == QLatin1String("actEditReplace"))
        return writable;
    // In line mode these work without a selection; in box mode there must be one.
    if (name == QLatin1String("actEditIndentF") || name == QLatin1String("actEditIndentR")
        || name == QLatin1String("actEditComment"))
        return writable && (!f.boxMode || f.selected);
    if (name == QLatin1String("actEditPaste"))
        return clipboardHasText && (!f.editor || !f.readOnly);
    // Copy and select-all.
    return true;
}

// The conversion alone, with no control involved; the line edit and the editor share it.
QString ConvertText(const QString &text, TzkTextConversion kind)
{
    switch (kind) {
    case TzkTextConversion::Upper:
    case TzkTextConversion::Lower: {
        QString s = text;
        const bool upper = kind == TzkTextConversion::Upper;
        // Maps each QChar on its own, so the length never changes: "ß" stays one character in
        // upper case instead of becoming "SS".
        for (QChar &c : s)
            c = upper ? c.toUpper() : c.toLower();
        return s;
    }
    case TzkTextConversion::FullWidth: return ToFullWidth(text);
    case TzkTextConversion::HalfWidth: return ToHalfWidth(text);
    }
    // Reached only by a value outside the enum; the text is returned as it came.
    return text;
}

// Finds the kind of the focused control and hands over to the matching helper. A null focus fails
// all three casts, so nothing happens.
void ConvertFocusedSelection(QWidget *focus, TzkTextConversion kind)
{
    if (TzkMemo *memo = EditorOf(focus)) {
        convertEditor(memo, kind);
    } else if (auto *edit = qobject_cast<QLineEdit *>(focus)) {
        convertLineEdit(edit, kind);
    } else if (auto *combo = qobject_cast<QComboBox *>(focus)) {
        // Only an editable combo box has a line edit; for a plain drop-down list the pointer is
        // null.
        if (combo->lineEdit())
            convertLineEdit(combo->lineEdit(), kind);
    }
}

// The offset of the first character of the line that holds pos. In "ab\r\ncd" with pos 5 the line
// feed is found at 3 and the carriage return at 2, so the result is 4. Taking the larger of the
// two handles LF, CR and CRLF alike; with no break before pos both are -1 and the result is 0.
int LineStartBefore(const QString &text, int pos)
{
    pos = qBound(0, pos, int(text.size()));
    // Needed before the searches: lastIndexOf takes a start of -1 as the last character, so pos 0
    // would find the last break of the whole text.
    if (pos == 0)
        return 0;
    // Starts one before pos, so a break at pos itself is not counted and a position at the end of
    // a line still belongs to that line.
    const qsizetype lf = text.lastIndexOf(QLatin1Char('\n'), pos - 1);
    const qsizetype cr = text.lastIndexOf(QLatin1Char('\r'), pos - 1);
    return int(qMax(lf, cr) + 1);
}

// Moves the start of the selection back to its line start, so that formatting sees the first line
// with its indent. False means there is no selection, and the callers then take the whole text.
bool ExtendSelectionToLineStart(TzkMemo *memo)
{
    if (!memo->Selected())
        return false;
    const int start = memo->SelStart();
    // The end stays where it was; only the start moves. In "select a\r\nfrom t" a selection at 12
    // of length 4 ends at 16, its line starts at 10, and the new selection is 10 to 16.
    const int end = start + memo->SelLength();
    const int lineStart = LineStartBefore(memo->WMGetText(), start);
    memo->EMSetSel(lineStart, end);
    return true;
}

// Formats the selection, extended to its line start, or else the whole text, and replaces it in
// place.
void FormatEditorSql(TzkMemo *memo)
{
    // Goes through every line of the editor, also when only a selection will be formatted, and
    // ends before the selection or the text is changed.
    for (int i = 0, n = memo->Lines()->Count(); i < n; ++i) {
        if (memo->Lines()->Get(i).size() > kFormatLineLimit) {
            ShowAppMessage(QStringLiteral("1行の文字数が10000文字を超えているため、整形できません。"), MB_ICONWARNING);
            return;
        }
    }
    if (ExtendSelectionToLineStart(memo)) {
        memo->EMReplaceSel(FormatSqlText(memo->SelText()));
    } else {
        const QString text = memo->WMGetText();
        // 0 to -1 selects everything, as with the Windows message EM_SETSEL, so the replacement
        // below takes the place of the whole text.
        memo->EMSetSel(0, -1);
        memo->EMReplaceSel(FormatSqlText(text));
    }
}

// Works on the same range as FormatEditorSql but leaves the text alone: the result goes to the
// clipboard, and only the selection in the editor changes.
void ExtractEditorSql(TzkMemo *memo)
{
    QString text;
    if (ExtendSelectionToLineStart(memo)) {
        text = memo->SelText();
    } else {
        memo->EMSetSel(0, -1);
        text = memo->WMGetText();
    }
    // The statement is extracted first and then formatted. Setting the clipboard also raises its
    // dataChanged signal, which refreshes the flag that enables paste.
    QGuiApplication::clipboard()->setText(FormatSqlText(ExtractExecuteSqlText(text, false)));
    ShowAppMessage(QStringLiteral("クリップボードに出力しました。"), MB_ICONINFORMATION);
}

// Checks the typed line number against the editor's numbering. With lines counted from 1 and 20 of
// them, "1" to "20" are accepted and "0" or "21" refused. The output is written only on success.
bool JumpLineOf(const QString &entry, bool zeroBase, int lineCount, int &line)
{
    bool ok = false;
    // toInt clears ok for empty text, for "12a" and for a number too large for int, so the one
    // test below covers them all.
    const int n = entry.trimmed().toInt(&ok);
    if (!ok || n < (zeroBase ? 0 : 1) || n > lineCount)
        return false;
    line = n;
    return true;
}

// Asks for a line and goes there; cancelling the dialog ends it without a message. The number is
// handed to Jump as typed, in the numbering the left bar shows.
void JumpToLine(TzkMemo *memo)
{
    QString entry;
    // Only there for the dialog's parameter; its value is not read afterwards.
    QString owner;
    if (!InputQueryDialog(QStringLiteral("行ジャンプ"), QStringLiteral("指定行"), entry, {}, {}, owner, true))
        return;
    int line = 0;
    if (JumpLineOf(entry, memo->Leftbar()->ZeroBase(), memo->GetLineNumberCount(), line))
        memo->Jump(line);
    else
        ShowAppMessage(QStringLiteral("指定行 ") + entry.trimmed() + QStringLiteral(" は見つかりませんでした。"),
                       MB_ICONWARNING);
}

// The database part of a name, or the connection's database when the name has none. "t" and
// "dbo.t" give the connection's, "db.dbo.t" gives "db", and "db..t" also gives "db", since the
// empty schema still leaves a second dot.
QString DefinitionDatabase(const QString &name, const QString &connectionDatabase)
{
    // Split at the first "." outside brackets, so "[my.db].dbo.t" keeps its
    // database whole.
    int firstDot = -1;
    bool inBracket = false;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (inBracket) {
            if (c == QLatin1Char(']')) {
                // "]]" inside brackets stands for one "]" of the name and does not close them. In
                // "[a]]b].dbo.t" both characters are skipped, the bracket closes after "b", and
                // the first dot found is the one before "dbo".
                if (i + 1 < name.size() && name.at(i + 1) == QLatin1Char(']'))
                    ++i;
                else
                    inBracket = false;
            }
        } else if (c == QLatin1Char('[')) {
            inBracket = true;
        } else if (c == QLatin1Char('.')) {
            firstDot = i;
            break;
        }
    }
    // A single dot separates schema and object, so a database needs another dot after the first.
    if (firstDot < 0 || !name.mid(firstDot + 1).contains(QLatin1Char('.')))
        return connectionDatabase;
    const QString db = name.left(firstDot);
    if (db.startsWith(QLatin1Char('[')) && db.endsWith(QLatin1Char(']')))
        return UnbracketName(db);
    return db;
}

// Reads the selection as table, schema.table or database.schema.table and fills the parts it lacks
// from the arguments. "db..t" gives an empty schema, because split keeps empty parts; the column
// tool replaces it afterwards.
TzkFieldTarget FieldTargetOfSelection(const QString &selection, const QString &database, const QString &schema)
{
    QString s = selection;
    s.remove(QLatin1Char('['));
    s.remove(QLatin1Char(']'));
    // split would return one empty part for an empty string; the empty list leads to the case
    // without a table instead.
    const QStringList parts = s.isEmpty() ? QStringList() : s.split(QLatin1Char('.'));
    switch (parts.size()) {
    case 0: return {database, schema, QString()};
    case 1: return {database, schema, parts.at(0)};
    case 2: return {database, parts.at(0), parts.at(1)};
    default: return {parts.at(0), parts.at(1), parts.at(2)};
    }
}

// JumpToDefinition reads the columns by position (schema, xtype, name, parent), so their order
// must not change. useText comes first because sysobjects and object_id look in the current
// database.
QString DefinitionQueryText(const QString &useText, int serverVersion)
{
    return useText + QStringLiteral("select ")
           + (serverVersion >= 9 ? QStringLiteral("schema_name(uid)") : QStringLiteral("user_name(uid)"))
           + QStringLiteral(", xtype, name, object_name(parent_obj) parentname from sysobjects where id = "
                            "object_id(:OBJECT_NAME)");
}

// Looks up the selected name on the server and opens the window for its kind of object. Needs an
// object form, which supplies the connection, the server version and the window opening.
void JumpToDefinition(TzkMemo *memo, TfrmObject *form, IzkMainForm *mainForm)
{
    if (!form || !memo->Selected())
        return;
    const QString name = memo->SelText().trimmed();
    if (name.isEmpty())
        return;
    // Nothing is reported: a name the server does not know opens nothing.
    try {
        const QString database = DefinitionDatabase(name, form->dmSQLServer->DataBase());
        TFDQuery query;
        query.SetConnection(form->dmSQLServer->Connection);
        query.SetSQL(DefinitionQueryText(form->Use(database), form->DBVer));
        // Passed as a parameter, so a quote in the selected text cannot break the statement. The
        // name goes in whole, with its database part if it has one.
        query.ParamByName(QStringLiteral("OBJECT_NAME")).SetAsWideString(name);
        query.Open();
        // An unknown name makes object_id null, which matches no row, so the loop body does not
        // run.
        for (query.First(); !query.Eof(); query.Next()) {
            // xtype is a char(2) column: a table comes back as "U" followed by a space, hence the
            // trim.
            const int kind = ObjTypeFromXType(query.Fields(1)->AsString().trimmed());
            const QString schema = query.Fields(0)->AsString();
            const QString object = query.Fields(2)->AsString();
            form->OpenObject(kind, database, schema, object, zkOption.OpenMode, true, 0, QString());
            // A kind without a window opened nothing: nothing to recall.
            if (kind >= 0 && mainForm)
                mainForm->RecentObjectCheck(kind, database, schema, object,
                                            kind == 46 ? query.Fields(3)->AsString() : QString());
        }
        query.Close();
    } catch (const std::exception &) {
    }
}

// ---- The handlers on actMain ----

namespace {

// Whether the clipboard holds text, kept from its change signal rather than
// asked on every idle pass.
bool g_clipboardHasText = false;

void refreshClipboardFlag()
{
    g_clipboardHasText = !QGuiApplication::clipboard()->text().isEmpty();
}

} // namespace

// The one application key filter: a command's key runs the command first,
// as the actions of a window do before its controls see the key. A line edit
// claims the edit keys (Ctrl+Z, Ctrl+C, ...) for itself, so the filter keeps
// it from claiming a key an enabled command has; and where the active
// window and the main window both have a command on one key (Qt would run
// neither) the active window's runs. The main window's shortcuts do not
// reach a modal window or another top-level window: there the filter runs
// the edit commands on their keys for an editor, which leaves those keys to
// the commands (Shift+Insert pastes there too, as in a line edit).
class TzkEditKeyFilter : public QObject
{
public:
    // The main window is the QObject parent, so the filter is deleted with it and Qt then drops it
    // from the application's filters.
    explicit TzkEditKeyFilter(TfrmMain *main, QMdiArea *area)
        : QObject(main)
        , m_main(main)
        , m_area(area)
    {
    }

    // The main window's edit command on the key, enabled for the focused
    // control; null when there is none.
    QAction *editCommandOf(const QKeyEvent *key) const
    {
        static const char *const kCommands[] = {"actEditUndo",  "actEditRedo",   "actEditCut",      "actEditCopy",
                                                "actEditPaste", "actEditDelete", "actEditSelectAll"};
        const QKeySequence sequence(key->keyCombination());
        const bool shiftInsert = key->keyCombination() == QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert);
        TzkActionList *list = m_main->actMain();
        for (const char *name : kCommands) {
            QAction *action = m_main->Action(QLatin1String(name));
            if (!action)
                continue;
            const bool paste = shiftInsert && qstrcmp(name, "actEditPaste") == 0;
            if (!paste && !action->shortcuts().contains(sequence))
                continue;
            // Brings the enabling up to date for the control focused now; the last idle pass may
            // have seen another one.
            list->UpdateActions();
            // The first command on the key decides. If it is disabled the answer is null and the
            // rest are not tried, whereas commandOf passes over a disabled action and searches on.
            return action->isEnabled() ? action : nullptr;
        }
        return nullptr;
    }

    // The enabled command on the key: the active MDI child's, then the
    // main window's.
    QAction *commandOf(const QKeySequence &key) const
    {
        QList<TzkActionList *> lists;
        if (QMdiSubWindow *sub = m_area ? m_area->activeSubWindow() : nullptr)
            if (QWidget *child = sub->widget())
                lists << child->findChildren<TzkActionList *>();
        // Added last, so that a command of the active child wins over one of the main window on
        // the same key.
        lists << m_main->actMain();
        for (TzkActionList *list : lists) {
            list->UpdateActions();
            for (QAction *action : list->Actions())
                if (action->isEnabled() && action->shortcuts().contains(key))
                    return action;
        }
        return nullptr;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends this event to the focused control before it looks for a shortcut. A control
        // that accepts it gets the key as an ordinary key press, and no shortcut runs.
        if (event->type() == QEvent::ShortcutOverride) {
            auto *edit = qobject_cast<QLineEdit *>(watched);
            if (!edit || edit->window() != m_main || QApplication::activeModalWidget())
                return false;
            // A list's caption editor keeps the keys it claims: the user
            // works on its text, and the window's commands (copy and paste
            // of objects, delete) would act on the items behind it.
            if (TzkListView::OfCaptionEditor(edit))
                return false;
            auto *key = static_cast<QKeyEvent *>(event);
            if (commandOf(QKeySequence(key->keyCombination()))) {
                // Not claimed: the shortcut runs the command.
                event->ignore();
                // Returning true keeps the event from the line edit, which would accept it; since
                // it stays ignored, Qt goes on to match the shortcuts.
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            // No shortcut took the key. In the main window that is a key no
            // command has, or a command that is disabled; elsewhere (a modal
            // or another top-level window) the main window's shortcuts never
            // run.
            auto *widget = qobject_cast<QWidget *>(watched);
            // The filter sees the events of every object. A key press that is not accepted travels
            // on to the parent widgets, so only the focused editor itself counts.
            if (!widget || widget != QApplication::focusWidget() || !EditorOf(widget))
                return false;
            auto *key = static_cast<QKeyEvent *>(event);
            const bool shiftInsert = key->keyCombination() == QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert);
            // In the main window only Shift+Insert goes further; any other key is left to the
            // editor.
            if (widget->window() == m_main && !shiftInsert)
                return false;
            if (QAction *action = editCommandOf(key)) {
                action->trigger();
                return true;
            }
        } else if (event->type() == QEvent::Shortcut) {
            auto *shortcut = static_cast<QShortcutEvent *>(event);
            // A shortcut with a single match takes Qt's normal way. For an ambiguous one QAction
            // only logs a warning, so the choice is made here.
            if (!shortcut->isAmbiguous() || !qobject_cast<QAction *>(watched) || QApplication::activeModalWidget())
                return false;
            if (QAction *action = commandOf(shortcut->key())) {
                action->trigger();
                return true;
            }
        }
        return false;
    }

private:
    TfrmMain *m_main;
    // Becomes null when the area is destroyed, which commandOf tests; the area may go before the
    // filter while the main window is being torn down.
    QPointer<QMdiArea> m_area;
};

QWidget *TfrmMain::EditFocus() const
{
    // A click on a floating tool bar may take the focus: the control the
    // user worked in is the one focused before.
    QWidget *focus = QApplication::focusWidget();
    // Tests the tool bar and its direct children. A top-level widget has no parent, and
    // qobject_cast of null is simply null.
    if (focus && !qobject_cast<QToolBar *>(focus) && !qobject_cast<QToolBar *>(focus->parentWidget()))
        return focus;
    return m_lastEditFocus;
}

// Wires the edit commands: clipboard flag, focus memory, key filter, handlers, then enabling.
// m_mdiArea is handed to the filter here, so it must be set before this is called.
void TfrmMain::CreateEditCommands()
{
    // The signal connected next reports later changes only; the text already on the clipboard has
    // to be read once at the start.
    refreshClipboardFlag();
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [] {
        refreshClipboardFlag();
        TzkIdleUpdate::Request();
    });
    // Must leave out the same widgets as EditFocus(), which falls back on this value. A null
    // "now", as when the application loses the focus, keeps the last control.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && !qobject_cast<QToolBar *>(now) && !qobject_cast<QToolBar *>(now->parentWidget()))
            m_lastEditFocus = now;
    });

    qApp->installEventFilter(new TzkEditKeyFilter(this, m_mdiArea));

    auto execute = [this](const char *name, std::function<void()> handler) {
        m_actMain->SetOnExecute(Action(QLatin1String(name)), std::move(handler));
    };
    // Wraps a member function as a handler. The focused control is looked up when the command
    // runs, not when it is registered, and a control without edit commands is passed over.
    auto onCommands = [this](void (IzkEditCommands::*command)()) {
        return [this, command] {
            if (IzkEditCommands *commands = EditCommandsOf(EditFocus()))
                (commands->*command)();
        };
    };
    execute("actEditUndo", onCommands(&IzkEditCommands::EditUndo));
    execute("actEditRedo", onCommands(&IzkEditCommands::EditRedo));
    execute("actEditCut", onCommands(&IzkEditCommands::EditCut));
    execute("actEditCopy", onCommands(&IzkEditCommands::EditCopy));
    execute("actEditPaste", onCommands(&IzkEditCommands::EditPaste));
    execute("actEditDelete", onCommands(&IzkEditCommands::EditDelete));
    execute("actEditSelectAll", onCommands(&IzkEditCommands::EditSelectAll));

    auto onEditor = [this](std::function<void(TzkMemo *)> command) {
        return [this, command] {
            if (TzkMemo *memo = EditorOf(EditFocus()))
                command(memo);
        };
    };
    // Switches between box and line mode; the Alt key flag is set along with the mode both ways,
    // so the two must stay in step.
    execute("actEditSelectMode", onEditor([](TzkMemo *memo) {
                const bool box = memo->SelectionMode() != smBox;
                memo->SetSelectionMode(box ? smBox : smLine);
                memo->SetKeyDownAltKey(box);
            }));
    execute("actEditFind", onEditor([](TzkMemo *memo) { memo->ShowSearchDialog(); }));
    execute("actEditFindNext", onEditor([](TzkMemo *memo) { memo->NextSearch(); }));
    execute("actEditFindPrev", onEditor([](TzkMemo *memo) { memo->PrevSearch(); }));
    execute("actEditReplace", onEditor([](TzkMemo *memo) { memo->ShowReplaceDialog(); }));
    execute("actEditFindClear", onEditor([](TzkMemo *memo) { memo->ClearSearch(true); }));
    execute("actEditJump", onEditor(JumpToLine));
    execute("actEditIndentF", onEditor([](TzkMemo *memo) { memo->SelTabIndent(); }));
    execute("actEditIndentR", onEditor([](TzkMemo *memo) { memo->SelTabUnIndent(); }));
    execute("actEditComment", onEditor([](TzkMemo *memo) { memo->SelCommentOut(); }));
    execute("actEditFormat", onEditor(FormatEditorSql));
    execute("actEditGetSQL", onEditor(ExtractEditorSql));
    const std::pair<const char *, TzkTextConversion> conversions[] = {
        {"actEditUpperCase", TzkTextConversion::Upper},
        {"actEditLowerCase", TzkTextConversion::Lower},
        {"actEditHanToZen", TzkTextConversion::FullWidth},
        {"actEditZenToHan", TzkTextConversion::HalfWidth},
    };
    // The column tool on what the focused editor or list names.
    execute("actViewField", [this] {
        auto *form = dynamic_cast<TfrmObject *>(CurrentForm());
        if (!form)
            return;
        QWidget *focus = EditFocus();
        // Starting values from the form's connection, kept when neither the editor nor a list
        // names a table; the window is then opened with an empty object name.
        TzkFieldTarget target{form->dmSQLServer->DataBase(), form->GetCurrentSchema(), QString()};
        if (TzkMemo *memo = EditorOf(focus)) {
            target = FieldTargetOfSelection(memo->SelText(), target.database, target.schema);
        } else {
            TzkListView *list = nullptr;
            // The focus may be on a child widget inside the list, so the search climbs through the
            // parents until it meets one.
            for (QWidget *w = focus; w && !list; w = w->parentWidget())
                list = qobject_cast<TzkListView *>(w);
            const int index = list ? list->SelectedIndex() : -1;
            if (index >= 0 && !list->Item(index).SubItems.isEmpty()) {
                const TzkListItem &item = list->Item(index);
                target = {item.SubItem(0), item.SubItem(1), item.Caption};
            }
        }
        // Fills what is still empty after the selection or the list item was read: "db..t" keeps
        // its database and takes the schema from the form.
        if (target.database.isEmpty())
            target.database = form->g_DataBase;
        if (target.schema.isEmpty())
            target.schema = form->g_Schema;
        TOpenArgs args;
        args.DataBase = target.database;
        args.Schema = target.schema;
        args.ObjectName = target.table;
        try {
            CreateRegisteredWindow(QStringLiteral("TfrmField"), form, args);
        } catch (const EAbort &) {
            // open already: brought to the front
        }
    });
    execute("actEditJumpDefine", onEditor([this](TzkMemo *memo) {
                JumpToDefinition(memo, dynamic_cast<TfrmObject *>(CurrentForm()), this);
            }));
    // The array is local to this function, so each handler keeps its own copy of kind.
    for (const auto &[name, kind] : conversions)
        execute(name, [this, kind] { ConvertFocusedSelection(EditFocus(), kind); });

    // Enabling: one look at the focused control per pass, shared by all.
    static const char *const kUpdated[] = {
        "actEditUndo",       "actEditRedo",      "actEditCut",       "actEditDelete",   "actEditPaste",
        "actEditSelectMode", "actEditFind",      "actEditFindNext",  "actEditFindPrev", "actEditJump",
        "actEditFindClear",  "actEditUpperCase", "actEditLowerCase", "actEditHanToZen", "actEditZenToHan",
        "actEditJumpDefine", "actEditFormat",    "actEditGetSQL",    "actEditReplace",  "actEditIndentF",
        "actEditIndentR",    "actEditComment",
    };
    QAction *first = Action(QLatin1String(kUpdated[0]));
    // Sets the state of every action in kUpdated from one EditFocusOf call. The array is static,
    // so the handler can use it after this function has returned.
    m_actMain->SetOnUpdate(first, [this] {
        const TzkEditFocus focus = EditFocusOf(EditFocus());
        for (const char *name : kUpdated) {
            QAction *action = Action(QLatin1String(name));
            bool checked = false;
            action->setEnabled(EditActionEnabled(QLatin1String(name), focus, g_clipboardHasText, &checked));
            if (action->isCheckable())
                action->setChecked(checked);
        }
    });
    // The others get empty update handlers, since the first one's handler has set them already.
    // Copy and select-all are not in the list, because EditActionEnabled returns true for them in
    // any case.
    for (const char *name : kUpdated)
        if (QAction *action = Action(QLatin1String(name)); action != first)
            m_actMain->SetOnUpdate(action, [] {});
}
