// The SQL editor's key-macro commands: recording, replay and the macro files.

#include "sqleditor/zkmacro.h"
#include "sqleditor/zkmemo.h"

#include "core/zkshortcut.h"
#include "platform/encoding/textencoding.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QStringDecoder>

#include <stdexcept>

namespace {

// Each recorded key state is tested for its KeyStateDown bit only; other bits in the value have no
// effect.
Qt::KeyboardModifiers modifiersOf(const TKeyMacroData &d)
{
    Qt::KeyboardModifiers mods;
    if (d.Shift & KeyStateDown)
        mods |= Qt::ShiftModifier;
    if (d.Ctrl & KeyStateDown)
        mods |= Qt::ControlModifier;
    if (d.Alt & KeyStateDown)
        mods |= Qt::AltModifier;
    return mods;
}

// The window's commands by key. Replayed keys are sent to the editor
// directly, where no shortcut runs, so the replay looks them up itself.
QHash<QKeyCombination, QList<QAction *>> commandKeys(QWidget *editor)
{
    QHash<QKeyCombination, QList<QAction *>> keys;
    auto add = [&keys](QAction *a) {
        // Shortcuts of more than one key are left out, since a single recorded key cannot stand
        // for them. The same action can turn up both on the way to the window and among its
        // children, hence the test for duplicates.
        for (const QKeySequence &seq : a->shortcuts())
            if (seq.count() == 1 && !keys[seq[0]].contains(a))
                keys[seq[0]].append(a);
    };
    // Walking outwards from the editor puts the nearest widget's actions first in each list, and
    // the replay runs the first enabled one.
    for (QWidget *w = editor; w; w = w->parentWidget())
        for (QAction *a : w->actions())
            add(a);
    for (QAction *a : editor->window()->findChildren<QAction *>())
        add(a);
    return keys;
}

} // namespace

void TzkMemo::recordMacro(QEvent *Event)
{
    // Called with events at any time; they are kept only while a recording is under way.
    if (FMacroList && FMacroList->Status() == msRecording)
        FMacroList->Add(Event);
}

void TzkMemo::KeyCharTaken(char16_t Ch)
{
    if (FMacroList)
        FMacroList->CharTaken(Ch);
}

void TzkMemo::BeginMacroRec()
{
    if (FMacroList)
        FMacroList->BeginRec();
}

void TzkMemo::EndMacroRec()
{
    if (FMacroList)
        FMacroList->EndRec();
}

void TzkMemo::CancelMacroRec()
{
    if (FMacroList)
        FMacroList->CancelRec();
}

void TzkMemo::CancelMacroExec()
{
    if (FMacroList)
        FMacroList->CancelExec();
}

// Replays one recorded item: committed input-method text, a key press or a typed character. Items
// with another message are skipped.
void TzkMemo::replayMacroItem(const TKeyMacroData &Item, const QHash<QKeyCombination, QList<QAction *>> &Keys)
{
    const Qt::KeyboardModifiers mods = modifiersOf(Item);
    switch (Item.Msg) {
    case WM_IME_CHAR: {
        // Sent as an input-method event, so the character takes the same way through the editor as
        // text from a real input method. Each item carries one UTF-16 unit.
        QInputMethodEvent commit;
        commit.setCommitString(QString(QChar(Item.CharCode)));
        QCoreApplication::sendEvent(this, &commit);
        break;
    }
    case CN_KEYDOWN: {
        // Only the low byte, the key itself, is converted; the modifiers come from the item's own
        // key states.
        const QKeySequence seq = ShortCutWordToKey(TShortCut(Item.CharCode & 0xFF));
        if (seq.isEmpty())
            break;
        const Qt::Key key = seq[0].key();
        // The keypad flag is kept for the editor but left out of the lookup below, which uses the
        // plain modifiers.
        const Qt::KeyboardModifiers keyMods = mods | (seq[0].keyboardModifiers() & Qt::KeypadModifier);
        const auto found = Keys.constFind(QKeyCombination(mods, key));
        if (found != Keys.constEnd()) {
            for (QAction *a : *found) {
                // The first enabled command takes the key, and with none enabled the key goes to
                // the editor. The command may have closed this editor, so nothing here touches a
                // member after trigger().
                if (a->isEnabled()) {
                    a->trigger();
                    return;
                }
            }
        }
        EditorKeyDown(key, keyMods);
        break;
    }
    case CN_CHAR: EditorKeyChar(char16_t(Item.CharCode), mods); break;
    default: break;
    }
}

void TzkMemo::ExecMacro()
{
    if (!FMacroList || !FMacroList->BeginRun())
        return;
    // A local pointer, because EndRun() is still called on the list after the editor has gone. The
    // list must therefore outlive the editor.
    TzkMacroList *list = FMacroList;
    // A command of the macro may change the list (a load) or close this editor.
    const std::vector<TKeyMacroData> items = list->Items();
    const auto keys = commandKeys(this);
    QPointer<TzkMemo> self(this);
    BeginUpdate();
    try {
        for (const TKeyMacroData &item : items) {
            replayMacroItem(item, keys);
            // Ends the replay when a command has closed the editor, or when the status has
            // changed, as a cancel or a load inside the macro can do.
            if (!self || list->Status() != msRunning)
                break;
        }
    } catch (...) {
        // EndRun() is needed on both ways out to match BeginRun(), while EndUpdate() needs an
        // editor that still exists.
        if (self)
            EndUpdate();
        list->EndRun();
        throw;
    }
    list->EndRun();
    if (self)
        EndUpdate();
}

void TzkMemo::SaveMacroFile(const QString &i_sFilePath)
{
    if (!FMacroList || FMacroList->Count() == 0)
        return;
    // A recording still running is ended first, so the file holds a finished macro. An empty list
    // writes no file.
    FMacroList->EndRec();
    try {
        WriteFileChecked(i_sFilePath, FMacroList->FileText().toLatin1());
    } catch (const EFileWriteError &) {
        throw std::runtime_error(
            QStringLiteral("キーマクロファイルを保存できません。(%1)").arg(i_sFilePath).toStdString());
    }
}

// Returns false without a macro list or when AddFileText() does not accept the text, and throws
// when the file cannot be opened.
bool TzkMemo::LoadMacroFile(const QString &i_sFilePath)
{
    if (!FMacroList)
        return false;
    // The items are added in the recording state. Each way out below has to call EndRec(), or the
    // editor would go on recording.
    FMacroList->BeginRec();
    QFile file(i_sFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        FMacroList->EndRec();
        throw std::runtime_error(QStringLiteral("キーマクロファイルを開けません。(%1)").arg(i_sFilePath).toStdString());
    }
    const QByteArray data = file.readAll();
    // A byte-order mark chooses the encoding; the lines are ASCII otherwise.
    QString text;
    if (const auto bom = QStringConverter::encodingForData(data); bom) {
        QStringDecoder decode(*bom);
        text = decode(data);
    } else {
        text = QString::fromLatin1(data);
    }
    const bool ok = FMacroList->AddFileText(text);
    FMacroList->EndRec();
    return ok;
}
