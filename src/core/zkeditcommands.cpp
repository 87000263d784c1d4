#include "core/zkeditcommands.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QWidget>

IzkEditCommands::~IzkEditCommands() = default;

namespace {

// A plain line edit: Qt's own commands. A cell editor standing in a grid's
// viewport hands a select-all of its already whole text to the grid.
class LineEditCommands : public IzkEditCommands
{
public:
    QPointer<QLineEdit> edit;
    IzkEditCommands *grid = nullptr;

    void EditUndo() override { edit->undo(); }
    void EditRedo() override { edit->redo(); }
    void EditCut() override { edit->cut(); }
    void EditCopy() override { edit->copy(); }
    void EditPaste() override { edit->paste(); }
    // del() without a selection removes the character after the cursor.
    void EditDelete() override
    {
        if (edit->hasSelectedText())
            edit->del();
    }
    void EditSelectAll() override
    {
        if (grid && edit->selectionStart() == 0 && edit->selectedText().size() == edit->text().size())
            grid->EditSelectAll();
        else
            edit->selectAll();
    }
};

// A list box has no text: select-all marks every item, the rest do nothing.
class ListBoxCommands : public IzkEditCommands
{
public:
    QPointer<QListWidget> list;

    void EditUndo() override {}
    void EditRedo() override {}
    void EditCut() override {}
    void EditCopy() override {}
    void EditPaste() override {}
    void EditDelete() override {}
    void EditSelectAll() override
    {
        // The program's list box (a layer above this one) answers the edit
        // control's set-selection request.
        QMetaObject::invokeMethod(list, "SetSel", Q_ARG(int, 0), Q_ARG(int, -1));
    }
};

// The grid whose viewport holds Widget, when that grid takes the commands.
IzkEditCommands *gridOfCellEditor(QWidget *widget)
{
    QWidget *viewport = widget->parentWidget();
    auto *area = viewport ? qobject_cast<QAbstractScrollArea *>(viewport->parentWidget()) : nullptr;
    if (!area || area->viewport() != viewport)
        return nullptr;
    return dynamic_cast<IzkEditCommands *>(area);
}

} // namespace

IzkEditCommands *EditCommandsOf(QWidget *Widget)
{
    if (!Widget)
        return nullptr;
    if (auto *commands = dynamic_cast<IzkEditCommands *>(Widget))
        return commands;
    // The adapters are kept for one command at a time: the main thread runs
    // the commands one after the other and nothing outlives a command.
    static LineEditCommands lineEdit;
    static ListBoxCommands listBox;
    QLineEdit *edit = qobject_cast<QLineEdit *>(Widget);
    if (!edit) {
        if (auto *combo = qobject_cast<QComboBox *>(Widget))
            edit = combo->lineEdit();
    }
    if (edit) {
        lineEdit.edit = edit;
        lineEdit.grid = gridOfCellEditor(edit);
        return &lineEdit;
    }
    if (auto *list = qobject_cast<QListWidget *>(Widget)) {
        if (list->inherits("TzkListBox")) {
            listBox.list = list;
            return &listBox;
        }
    }
    return nullptr;
}

IzkEditCommands *FocusedEditCommands()
{
    return EditCommandsOf(QApplication::focusWidget());
}
