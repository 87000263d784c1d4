#include "controls/zkdbgrid_inplace.h"

#include "controls/zkdbgrid.h"
#include "controls/zkdbgrid_records.h"
#include "controls/zkdbgrid_shared.h"
#include "core/dsqlserver.h"
#include "core/zksub_dialogs.h"
#include "platform/db/dbconnection.h"
#include "platform/db/dbrowtran.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QStyle>
#include <QToolButton>

#include <limits>
#include <optional>

QList<QStringList> ParsePastedRecords(const QString &source)
{
    QString text = source;
    // A text ending with a bare LF (as texts from other programs here do)
    // has its line end already: one more would add an empty record.
    const bool added = !text.endsWith(QLatin1Char('\n'));
    if (added)
        text += QLatin1String("\r\n");
    const qsizetype n = text.size();
    // A value from start up to end (exclusive).
    const auto value = [&text](qsizetype start, qsizetype end) {
        if (start >= end || text.at(start) != QLatin1Char('"'))
            return text.mid(start, end - start);
        QString v;
        for (qsizetype p = start + 1; p < end; ++p) {
            if (text.at(p) == QLatin1Char('"')) {
                if (p + 1 < end && text.at(p + 1) == QLatin1Char('"')) {
                    v += QLatin1Char('"');
                    ++p;
                    continue;
                }
                break;
            }
            v += text.at(p);
        }
        return v;
    };
    QList<QStringList> records;
    QStringList record;
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype p = 0; p < n; ++p) {
        const QChar c = text.at(p);
        if (c == QLatin1Char('"')) {
            quoted = p == start;
        } else if (quoted) {
            continue;
        } else if (c == QLatin1Char('\t')) {
            record << value(start, p);
            start = p + 1;
        } else if (c == QLatin1Char('\n')) {
            const qsizetype end = p > start && text.at(p - 1) == QLatin1Char('\r') ? p - 1 : p;
            record << value(start, end);
            records << record;
            record.clear();
            start = p + 1;
        }
    }
    if (start < n) {
        // A quote never closed: its value runs to the end of the text.
        record << value(start, added ? n - 2 : n);
        records << record;
    }
    return records;
}

TDBGridInplaceEdit::TDBGridInplaceEdit(IzkDBGridEditorHost *grid)
    : QLineEdit(grid->EditorParent())
    , m_grid(grid)
    , m_button(new QToolButton(this))
{
    setObjectName(QStringLiteral("InplaceEditor"));
    setFrame(false);
    m_button->setObjectName(QStringLiteral("EditButton"));
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->hide();
    connect(m_button, &QToolButton::clicked, this, [this] {
        if (m_editStyle == esPickList)
            DropDown();
        else
            m_grid->EditButtonClick();
    });
    // Every road that changes the text as the user does (typing, the
    // input method, the menu, a middle-click paste, a drop, undo) ends here.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (!m_updating)
            takeChange();
    });
}

void TDBGridInplaceEdit::takeChange()
{
    const QString changed = text();
    const int caret = cursorPosition();
    // The first change puts the record into edit mode; one that may not
    // change gets its text back, so nothing is shown that will not be
    // written.
    const auto takeBack = [this] {
        const QScopedValueRollback<bool> guard(m_updating, true);
        setText(m_shownText);
    };
    bool may = false;
    try {
        may = mayChange();
    } catch (...) {
        takeBack();
        throw;
    }
    if (!may) {
        takeBack();
        return;
    }
    // Entering edit mode may have filled the editor from the record again.
    if (text() != changed) {
        const QScopedValueRollback<bool> guard(m_updating, true);
        setText(changed);
        setCursorPosition(caret);
    }
    m_shownText = changed;
    m_grid->SetEditText(changed);
}

QMenu *TDBGridInplaceEdit::CreateEditMenu()
{
    // The line edit's own menu would change the text past the editor's
    // commands: cut and paste go the ways their keys go (a paste of lines
    // adds records, as Ctrl+V does), and every change meets the gate of
    // takeChange.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("EditMenu"));
    const bool writable = !isReadOnly();
    const auto add = [&](const char *name, const QString &text, bool enabled, auto slot) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    if (writable) {
        add("edit-undo", QStringLiteral("元に戻す(&U)"), isUndoAvailable(), [this] { EditUndo(); });
        add("edit-redo", QStringLiteral("やり直し(&R)"), isRedoAvailable(), [this] { EditRedo(); });
        menu->addSeparator();
        add("edit-cut", QStringLiteral("切り取り(&T)"), hasSelectedText(), [this] { EditCut(); });
    }
    add("edit-copy", QStringLiteral("コピー(&C)"), hasSelectedText(), [this] { copy(); });
    if (writable) {
        add("edit-paste", QStringLiteral("貼り付け(&P)"), !QGuiApplication::clipboard()->text().isEmpty(),
            [this] { EditPaste(); });
        add("edit-delete", QStringLiteral("削除(&D)"), hasSelectedText(), [this] { del(); });
    }
    menu->addSeparator();
    add("select-all", QStringLiteral("すべて選択(&A)"), !text().isEmpty() && !wholeTextSelected(),
        [this] { selectAll(); });
    return menu;
}

void TDBGridInplaceEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = CreateEditMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

TzkDBGridV *TDBGridInplaceEdit::Grid() const
{
    return qobject_cast<TzkDBGridV *>(parentWidget() ? parentWidget()->parentWidget() : nullptr);
}

void TDBGridInplaceEdit::SetEditStyle(TEditStyle style)
{
    m_editStyle = style;
    m_button->setVisible(style != esSimple);
    m_button->setText(style == esPickList ? QStringLiteral("▼") : QStringLiteral("…"));
    setTextMargins(0, 0, style == esSimple ? 0 : height(), 0);
    resizeEvent(nullptr);
}

void TDBGridInplaceEdit::resizeEvent(QResizeEvent *event)
{
    if (event)
        QLineEdit::resizeEvent(event);
    const int w = qMax(12, height());
    m_button->setGeometry(width() - w, 0, w, height());
    if (m_editStyle != esSimple)
        setTextMargins(0, 0, w, 0);
}

void TDBGridInplaceEdit::UpdateContents()
{
    const QScopedValueRollback<bool> guard(m_updating, true);
    TDBGridEditItem item;
    const bool hasItem = m_grid->EditorItem(&item);
    // The column's length limits typing only: the line edit's own limit
    // would cut a longer value it shows, or a paste, without a word, and the
    // cut text would then be written.
    m_typingLimit = qMax(0, m_grid->GetEditLimit());
    setMaxLength(std::numeric_limits<int>::max());
    m_shownText = m_grid->GetEditText();
    setText(m_shownText);
    // The edit style of the item: its button, else a pick list when it
    // has lines and may change.
    TEditStyle style = esSimple;
    if (hasItem) {
        switch (item.buttonStyle) {
        case cbsEllipsis: style = esEllipsis; break;
        case cbsNone: break;
        case cbsAuto: {
            TField *field = item.field;
            if (field && !item.pickList.isEmpty() && !item.readOnly)
                style = esPickList;
            else if (field && (field->DataType() == ftDataSet || field->DataType() == ftReference))
                style = esEllipsis;
            break;
        }
        }
        m_pickList = item.pickList;
        m_dropDownRows = item.dropDownRows;
        setFont(item.font);
    }
    SetEditStyle(style);
    setReadOnly(!m_grid->CellModifiable());
    selectAll();
}

bool TDBGridInplaceEdit::wholeTextSelected() const
{
    return selectionStart() <= 0 && selectedText().size() >= text().size();
}

void TDBGridInplaceEdit::handToGrid(int key, Qt::KeyboardModifiers shift)
{
    m_grid->SetEditText(text());
    m_grid->EditorKey(key, shift);
}

bool TDBGridInplaceEdit::mayChange()
{
    return !isReadOnly() && m_grid->CanEditModify();
}

void TDBGridInplaceEdit::keyPressEvent(QKeyEvent *event)
{
    int key = event->key();
    const Qt::KeyboardModifiers shift =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool ctrl = shift & Qt::ControlModifier;
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    // Over a wholly selected text the arrows move to the next cell.
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && wholeTextSelected()) {
        handToGrid(key, shift);
        return;
    }
    if (key == Qt::Key_Return) {
        handToGrid(key, shift);
        return;
    }
    if (key == Qt::Key_Down && (shift & Qt::AltModifier) && m_editStyle == esPickList) {
        DropDown();
        return;
    }
    // The caret at an edge, and the grid's navigation keys, go to the grid.
    const bool atStart = !hasSelectedText() && cursorPosition() == 0;
    const bool atEnd = !hasSelectedText() && cursorPosition() == text().size();
    const bool navigation = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown
                            || key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape
                            || key == Qt::Key_F2 || (key == Qt::Key_Insert && shift == Qt::NoModifier)
                            || (key == Qt::Key_Delete && ctrl) || (ctrl && (key == Qt::Key_Home || key == Qt::Key_End))
                            || (key == Qt::Key_Left && atStart) || (key == Qt::Key_Right && atEnd);
    if (navigation) {
        handToGrid(key == Qt::Key_Backtab ? Qt::Key_Tab : key,
                   key == Qt::Key_Backtab ? (shift | Qt::ShiftModifier) : shift);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        EditCopy();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        EditPaste();
        return;
    }
    if (event->matches(QKeySequence::Cut)) {
        EditCut();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        EditSelectAll();
        return;
    }
    const QString typed = event->text();
    const bool printable = !typed.isEmpty() && typed.at(0) >= QLatin1Char(' ') && !ctrl;
    const bool changes = key == Qt::Key_Backspace || key == Qt::Key_Delete || printable;
    if (changes) {
        if (printable && !m_grid->CanEditAcceptKey(typed.at(0)))
            return;
        if (!mayChange())
            return;
    }
    if (printable) {
        const qsizetype room = typingRoom();
        if (room < typed.size()) {
            if (room > 0)
                insert(typed.left(room));
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

qsizetype TDBGridInplaceEdit::typingRoom() const
{
    if (m_typingLimit <= 0)
        return std::numeric_limits<qsizetype>::max();
    return m_typingLimit - (text().size() - selectedText().size());
}

void TDBGridInplaceEdit::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    if (!commit.isEmpty() && !mayChange()) {
        event->ignore();
        return;
    }
    // What the input method commits is typed: it stops at the limit too.
    const qsizetype room = typingRoom();
    if (commit.size() > room) {
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        cut.setCommitString(commit.left(qMax<qsizetype>(0, room)), event->replacementStart(),
                            event->replacementLength());
        QLineEdit::inputMethodEvent(&cut);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void TDBGridInplaceEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!m_gridGone && !m_grid->OwnsFocusWidget(QApplication::focusWidget()))
        m_grid->GridExit();
}

void TDBGridInplaceEdit::DropDown()
{
    if (m_listVisible || m_editStyle != esPickList)
        return;
    m_listVisible = true;
    QMenu list(this);
    list.setObjectName(QStringLiteral("PickList"));
    for (const QString &line : std::as_const(m_pickList))
        list.addAction(line);
    list.setMinimumWidth(width());
    QAction *chosen = list.exec(mapToGlobal(QPoint(0, height())));
    m_listVisible = false;
    if (chosen)
        CloseUpWith(chosen->text());
}

void TDBGridInplaceEdit::CloseUp(bool accept)
{
    m_listVisible = false;
    Q_UNUSED(accept)
}

void TDBGridInplaceEdit::CloseUpWith(const QString &line)
{
    if (!m_grid->CanEditModify())
        return;
    TDBGridEditItem item;
    if (m_grid->EditorItem(&item) && item.field)
        item.field->SetText(line);
    UpdateContents();
}

void TDBGridInplaceEdit::EditCopy()
{
    if (!m_grid->EditorSelection()->IsEmpty())
        m_grid->CopySelection();
    else
        copy();
}

void TDBGridInplaceEdit::EditCut()
{
    if (hasSelectedText() && mayChange())
        cut();
}

void TDBGridInplaceEdit::EditSelectAll()
{
    if (wholeTextSelected())
        m_grid->SelectAllRecords();
    else
        selectAll();
}

void TDBGridInplaceEdit::EditPaste()
{
    if (!m_grid->CanEditModify())
        return;
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.contains(QLatin1String("\r\n")) && !text.contains(QLatin1Char('\t'))) {
        if (!isReadOnly())
            paste();
        return;
    }
    // Records a grid copied, into fields that keep their values as the
    // copied columns did: their exact values, NULL as NULL and every digit
    // kept, which the text has lost. Any other paste takes the text.
    TFDQuery *dataSet = m_grid->EditorLink()->DataSet();
    if (const std::shared_ptr<TDBResultSet> copied = ClipboardRecords(text);
        copied && CopiedRecordsFit(*copied, *dataSet)) {
        pasteRows(copied->RecordCount(), [&copied](TFDQuery *q, qsizetype row) {
            const TRecordId record = copied->RecordId(row);
            for (int i = 0; i < copied->ColumnCount() && i < q->FieldCount(); ++i) {
                TField *field = q->Fields(i);
                if (!field->ReadOnly())
                    field->SetExactValue(copied->ExactValue(i, record));
            }
        });
        return;
    }
    const QList<QStringList> records = ParsePastedRecords(text);
    pasteRows(records.size(), [&records](TFDQuery *q, qsizetype row) {
        const QStringList &record = records.at(row);
        for (int i = 0; i < record.size() && i < q->FieldCount(); ++i) {
            TField *field = q->Fields(i);
            // Identity, computed and other read-only columns take the
            // server's values.
            if (!field->ReadOnly())
                field->SetText(record.at(i));
        }
    });
}

namespace {

// The line put before the error that stopped a paste of `records` records
// at the 0-based record `failed`: how many went in before it (`kept`) and
// how many were never sent. With `notKnown` records (the failed one and
// those before it its lost commit was for), whether they went in is not
// known: they were sent, and are neither added nor refused.
QString pasteStopNote(qsizetype records, qsizetype failed, qsizetype kept, qsizetype notKnown)
{
    if (notKnown == 0)
        return QStringLiteral("貼り付けた %1 行のうち %2 行目を追加できませんでした（追加済み %3 行、未送信 %4 行）。")
            .arg(records)
            .arg(failed + 1)
            .arg(kept)
            .arg(records - failed - 1);
    const QString sent = notKnown == 1 ? QStringLiteral("%1 行目").arg(failed + 1)
                                       : QStringLiteral("%1 行目までの %2 行").arg(failed + 1).arg(notKnown);
    return QStringLiteral("貼り付けた %1 行のうち %2は送信しましたが、追加されたかどうかを確認できません"
                          "（追加済み %3 行、未送信 %4 行）。")
        .arg(records)
        .arg(sent)
        .arg(kept)
        .arg(records - failed - 1);
}

} // namespace

QString DeleteStopNote(qsizetype records, qsizetype deleted, qsizetype notKnown, qsizetype notSent)
{
    if (notKnown == 0)
        return QStringLiteral(
                   "選択した %1 行のうち %2 行を削除しましたが、次の行を削除できませんでした（未送信 %3 行）。")
            .arg(records)
            .arg(deleted)
            .arg(notSent);
    return QStringLiteral("選択した %1 行のうち %2 行を削除しましたが、次の %3 "
                          "行は削除されたかどうかを確認できません（未送信 %4 行）。")
        .arg(records)
        .arg(deleted)
        .arg(notKnown)
        .arg(notSent);
}

EDBError WithStopNote(const EDBError &e, const QString &note)
{
    EDBError told = e.Errors().isEmpty() ? EDBError(e.Kind(), note + QLatin1Char('\n') + e.message())
                                         : EDBError(e.Kind(), e.Errors(), note);
    told.SetMessages(e.Messages());
    if (e.TransactionEnded())
        told.SetTransactionEnded(e.TransactionEndKnown());
    if (e.OutcomeNotKnown())
        told.SetOutcomeNotKnown();
    return told;
}

void TDBGridInplaceEdit::pasteRows(qsizetype records, const std::function<void(TFDQuery *, qsizetype)> &fill)
{
    TFDQuery *dataSet = m_grid->EditorLink()->DataSet();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    dataSet->DisableControls();
    const auto restore = [dataSet] {
        dataSet->EndBulkInsert();
        dataSet->EnableControls();
        QGuiApplication::restoreOverrideCursor();
        // Later changes stay in the transaction this opens until the user
        // commits or rolls back; one the server ended begins again ahead of
        // the next statement.
        if (TFDConnection *con = dataSet->Connection())
            con->SetAutoCommit(false);
    };
    // The pasted record being filled or posted; -1 before the first.
    qsizetype filling = -1;
    std::vector<TRecordId> filled;
    // Which of the posted records the session's transaction holds: a server
    // that ends it at a later record (a deadlock victim, a lost link) takes
    // them with it.
    std::optional<TRowRunTransaction> transaction;
    try {
        // The grid's pending text is not written over the pasted records.
        m_grid->EditorLink()->Reset();
        // Each row's write runs with XACT_ABORT off inside a transaction
        // the paste did not open: read and set once for all the rows.
        transaction.emplace(dataSet->Connection());
        dataSet->BeginBulkInsert();
        dataSet->Insert();
        for (qsizetype row = 0; row < records; ++row) {
            ++filling;
            filled.push_back(dataSet->CurrentRecord());
            fill(dataSet, row);
            transaction->RowStarts();
            dataSet->Insert(); // posts it
            transaction->RowDone(int(filling));
        }
    } catch (const EDBError &e) {
        // What the server ended is learnt before the session's state moves on.
        // A record whose commit (or whose statement outside a transaction)
        // went with the link was sent and may stand: it is not known, never
        // told as refused, and stays in the grid.
        QList<int> undone;
        QList<int> waiting;
        const bool notKnown = transaction && transaction->NotKnown(e, &waiting);
        if (transaction && !notKnown)
            transaction->Ended(e, &undone);
        transaction.reset();
        restore();
        if (filling < 0)
            throw;
        // The records before the refused one stay, except those the
        // transaction the server ended took with it: the grid shows only
        // what the server kept, and the user is told how far the paste went.
        std::vector<TRecordId> gone;
        for (int k : std::as_const(undone))
            gone.push_back(filled.at(size_t(k)));
        dataSet->ForgetRecords(gone);
        const qsizetype kept = filling - qsizetype(gone.size()) - waiting.size();
        const QString note = pasteStopNote(records, filling, kept, notKnown ? waiting.size() + 1 : 0);
        throw WithStopNote(e, note);
    } catch (...) {
        transaction.reset();
        restore();
        throw;
    }
    transaction.reset();
    restore();
}

void TDBGridInplaceEdit::EditDelete()
{
    if (!m_grid->CanEditModify())
        return;
    if (m_grid->EditorSelection()->IsEmpty()) {
        if (!isReadOnly())
            del();
        return;
    }
    // The cell editor opens with its text selected, so one Ctrl+A there
    // already selects every record: records go only after the question
    // Ctrl+Delete asks.
    if (!DBGridConfirmDelete(m_grid->EditorSelection()->Count()))
        return;
    TFDQuery *dataSet = m_grid->EditorLink()->DataSet();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    dataSet->DisableControls();
    try {
        m_grid->EditorSelection()->Delete();
    } catch (...) {
        dataSet->EnableControls();
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    dataSet->EnableControls();
    QGuiApplication::restoreOverrideCursor();
}
