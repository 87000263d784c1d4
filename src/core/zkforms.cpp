#include "core/zkforms.h"

#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zktaskbar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

struct SettingsHandler
{
    TzkControlSettingsHandler handler;
    bool atFormCreation;
};
QList<SettingsHandler> &settingsHandlers()
{
    static QList<SettingsHandler> handlers;
    return handlers;
}

TzkConnectionWindow *ownerFormOf(QObject *owner)
{
    if (!owner)
        return nullptr;
    if (auto *connection = dynamic_cast<TzkConnectionWindow *>(owner))
        return connection;
    if (zkMainForm && owner == zkMainForm->Window())
        return zkMainForm->CurrentForm();
    if (auto *form = qobject_cast<TzkForm *>(owner))
        return form->OwnerForm();
    return nullptr;
}

TzkTaskBar *taskBar()
{
    return zkMainForm ? zkMainForm->pagTaskBar() : nullptr;
}

// Every form alive, in the order made.
QList<TzkForm *> &liveForms()
{
    static QList<TzkForm *> forms;
    return forms;
}

} // namespace

void RegisterControlSettings(TzkControlSettingsHandler handler, bool atFormCreation)
{
    settingsHandlers().append({std::move(handler), atFormCreation});
}

// --- TzkForm -------------------------------------------------------------------

TzkForm::TzkForm(QObject *AOwner)
    : QDialog(nullptr)
    , m_owner(AOwner)
    , m_formID(NewFormID())
{
    setSizeGripEnabled(false);
    setWindowFlags(Qt::Window);
    // Every window of the program has this font of its own, wherever it is
    // placed; its controls take it unless they set theirs.
    QFont formFont(QStringLiteral("ＭＳ Ｐゴシック"));
    formFont.setPixelSize(12);
    setFont(formFont);
    liveForms().append(this);
    WatchOwnerForm(ownerFormOf(AOwner));
    if (AOwner) {
        // Owned windows go with their owner.
        connect(AOwner, &QObject::destroyed, this, [this] {
            if (QMdiSubWindow *frame = MDIFrame())
                delete frame;
            else
                delete this;
        });
    }
}

namespace {
const char *const kBeingDestroyed = "zkBeingDestroyed";
} // namespace

bool InFormBeingDestroyed(const QWidget *widget)
{
    // A property, not a member: it is still read in QWidget's destructor,
    // after the form's own has run.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w->property(kBeingDestroyed).toBool())
            return true;
    return false;
}

TzkForm::~TzkForm()
{
    setProperty(kBeingDestroyed, true);
    liveForms().removeOne(this);
    // A form deleted in its frame takes the frame along: left alone, the
    // frame stays in the MDI area, an empty window with the form's title.
    // (Deleting the frame deletes the form too; the frame is no frame any
    // more by then.)
    if (QMdiSubWindow *frame = MDIFrame()) {
        setParent(nullptr);
        delete frame;
    }
    if (TzkTaskBar *bar = taskBar())
        bar->RemoveTag(m_formID);
    // Gone after the main window's close.
    if (ConnectionManager)
        ConnectionManager->RemoveHandle(m_formID);
}

void TzkForm::InitForm()
{
    InitComponents();
    BindQueries();
    LoadWindowLayout();
}

void TzkForm::InitComponents()
{
    FUseLowerName = zkOption.UseLowerName;
    watchKeys(this);
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        for (const SettingsHandler &h : settingsHandlers())
            if (h.atFormCreation && h.handler(w))
                break;
        if (FUseLowerName) {
            if (auto *edit = qobject_cast<TzkStrEdit *>(w))
                edit->SetCharCase(ecNormal);
            else if (auto *combo = qobject_cast<TzkComboBox *>(w))
                combo->SetCharCase(ecNormal);
        }
        if (!FPageControl)
            if (auto *pages = qobject_cast<QTabWidget *>(w))
                FPageControl = pages;
    }
}

void TzkForm::BindQueries()
{
    TdmSQLServer *session = FOwnerForm ? FOwnerForm->dmSQLServer : nullptr;
    if (!session)
        return;
    // The layer sends statement texts unchanged ("{", "!" and "&" reach the
    // server as written), so binding is all there is to do.
    const QList<TFDQuery *> queries = findChildren<TFDQuery *>();
    for (TFDQuery *query : queries) {
        query->Close();
        query->Unprepare();
        query->SetConnection(session->Connection);
    }
}

void TzkForm::SetOwnerForm(TzkConnectionWindow *form)
{
    if (form == FOwnerForm)
        return;
    WatchOwnerForm(form);
    BindQueries();
}

// A connection window may close while a window it owned stays open (a
// tool window that outlives it): the pointer must not dangle.
void TzkForm::WatchOwnerForm(TzkConnectionWindow *form)
{
    QObject::disconnect(m_ownerFormGone);
    FOwnerForm = form;
    if (QWidget *w = form ? form->Form() : nullptr)
        m_ownerFormGone = connect(w, &QObject::destroyed, this, [this] { FOwnerForm = nullptr; });
}

void TzkForm::ForgetOwnerForm(const TzkConnectionWindow *form)
{
    if (!form)
        return;
    for (TzkForm *f : std::as_const(liveForms()))
        if (f->FOwnerForm == form)
            f->WatchOwnerForm(nullptr);
}

void TzkForm::FreeOwnedForms(const QObject *owner)
{
    if (!owner)
        return;
    // Freeing one form may free others (those it owns) and activates
    // another window: each is looked for again before it is freed.
    QList<QPointer<TzkForm>> owned;
    for (TzkForm *f : std::as_const(liveForms()))
        if (f->m_owner == owner)
            owned << f;
    for (const QPointer<TzkForm> &f : std::as_const(owned)) {
        if (!f)
            continue;
        if (QMdiSubWindow *frame = f->MDIFrame())
            delete frame;
        else
            delete f.data();
    }
}

void TzkForm::SwitchConnectionDisplay()
{
    if (!FOwnerForm)
        return;
    try {
        if (ConnectionManager)
            ConnectionManager->ChangeSessionID(m_formID, FOwnerForm->MYSID);
        if (zkMainForm) {
            QComboBox *combo = zkMainForm->cmbDBName();
            combo->setCurrentIndex(GetItemIndexHasSessionID(combo, FOwnerForm->MYSID));
        }
        if (TzkTaskBar *bar = taskBar())
            bar->update();
    } catch (const std::exception &) {
        ShowAppMessage(QStringLiteral("Databaseコネクション表示の切り替えに失敗しました。"), MB_ICONWARNING);
    }
}

void TzkForm::SetObjType(int value)
{
    if (value == FObjType)
        return;
    FObjType = value;
    SetIcon(value);
}

void TzkForm::SetIsNew(bool value)
{
    FIsNew = value;
    ChangedIsNew();
}

void TzkForm::SetIcon(int imageIndex)
{
    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    const QIcon icon = images ? images->Icon(imageIndex) : QIcon();
    setWindowIcon(icon);
    if (QMdiSubWindow *frame = MDIFrame())
        frame->setWindowIcon(icon);
    if (TzkTaskBar *bar = taskBar()) {
        const int index = bar->IndexOfTag(m_formID);
        if (index >= 0)
            bar->SetImageIndex(index, imageIndex);
    }
}

int TzkForm::TaskTabIndex() const
{
    TzkTaskBar *bar = taskBar();
    return m_hasTaskTab && bar ? bar->IndexOfTag(m_formID) : -1;
}

QString TzkForm::GetTaskCaption() const
{
    const int index = TaskTabIndex();
    return index >= 0 ? taskBar()->tabText(index) : QString();
}

void TzkForm::SetTaskCaption(const QString &caption)
{
    const int index = TaskTabIndex();
    if (index < 0)
        return;
    // A tab given its text anew lays the task bar and the main window out
    // again, also for the same text (a list's every reload).
    const QString text = caption.size() <= 16 ? caption : caption.left(14) + QChar(0x2026);
    if (taskBar()->tabText(index) != text)
        taskBar()->setTabText(index, text);
}

void TzkForm::SetTaskCaption(const QString &kind, const QString &connection)
{
    SetTaskCaption(kind + QLatin1Char(' ') + connection);
}

void TzkForm::CreateTaskButton()
{
    if (FOwnerForm && ConnectionManager)
        ConnectionManager->AddHandle(m_formID, FOwnerForm->MYSID);
    TzkTaskBar *bar = taskBar();
    if (!bar)
        return;
    bar->AddTab(m_formID, QString(), windowTitle(), -1);
    m_hasTaskTab = true;
}

QString TzkForm::SchemaPrefix(const QString &schema, const QString &ownerSchema) const
{
    bool given = true;
    if (SourceMode == smText) {
        switch (ScriptOption.Owner) {
        case 0: break;
        case 1: given = !FOwnerForm || schema.trimmed() != FOwnerForm->GetCurrentSchema(); break;
        case 2: given = schema.trimmed() != ownerSchema.trimmed(); break;
        default: given = false; break;
        }
    }
    return given ? TzkForm::NamePrefix(schema) : QString();
}

QString TzkForm::DatabasePrefix(const QString &database, const QString &ownerDatabase) const
{
    bool given = true;
    if (SourceMode == smText) {
        const bool azure = FOwnerForm && FOwnerForm->IsAzure;
        const QString current = FOwnerForm && FOwnerForm->dmSQLServer ? FOwnerForm->dmSQLServer->DataBase() : QString();
        switch (ScriptOption.Database) {
        case 0: given = !azure; break;
        case 1: given = database.trimmed() != current && !azure; break;
        case 2: given = database.trimmed() != ownerDatabase.trimmed() && !azure; break;
        default: given = false; break;
        }
    }
    return given ? TzkForm::NamePrefix(database) : QString();
}

QString TzkForm::NamePrefix(const QString &name)
{
    // A name of blanks only is a name (bracketed); only no name gives no prefix.
    if (name.isEmpty())
        return QString();
    return BracketCatalogName(name) + QLatin1Char('.');
}

void TzkForm::ConnectionComboBoxDrawItem(const QComboBox *control, int index, QPainter *painter, const QRect &rect)
{
    // A selected or focused item is drawn in the same colours.
    const TzkConnectionWindow *form = ComboConnection(control, index);
    const int session = form ? form->MYSID : 0;
    TColor back = clBtnFace;
    TColor fore = clBtnText;
    if (ConnectionManager) {
        back = ConnectionManager->GetBackgroundColor(session);
        fore = ConnectionManager->GetForegroundColor(session);
    }
    painter->fillRect(rect, ColorToQColor(back));
    painter->setPen(ColorToQColor(fore));
    // A text too long for the box loses its middle, so that the session
    // mark at its end stays in sight.
    const QRect text = rect.adjusted(2, 2, 0, 0);
    painter->drawText(
        text, Qt::AlignLeft | Qt::AlignTop,
        painter->fontMetrics().elidedText(ComboConnectionLabel(control, index), Qt::ElideMiddle, text.width()));
}

int TzkForm::GetItemIndexHasSessionID(const QComboBox *comboBox, int SessionID)
{
    for (int i = 0; i < comboBox->count(); ++i) {
        const TzkConnectionWindow *form = ComboConnection(comboBox, i);
        if (form && form->MYSID == SessionID)
            return i;
    }
    return -1;
}

void TzkForm::ApplyControlSettings(QWidget *control)
{
    for (const SettingsHandler &h : settingsHandlers())
        if (h.handler(control))
            return;
}

void TzkForm::ShowMDIChild()
{
    QMdiArea *area = zkMainForm ? zkMainForm->MDIClient() : nullptr;
    if (!area) {
        show();
        return;
    }
    QMdiSubWindow *frame = MDIFrame();
    const bool added = !frame;
    // The size the form was given (or would like): the frame is built around it.
    const QSize wanted = testAttribute(Qt::WA_Resized) ? size() : sizeHint().expandedTo(QSize(480, 320));
    // The field the form gave the focus before it shows (its name on a new
    // object): a frame whose state changes on the way forgets it.
    const QPointer<QWidget> chosen = focusWidget();
    if (added) {
        frame = area->addSubWindow(this);
        frame->setAttribute(Qt::WA_DeleteOnClose);
        frame->setWindowIcon(windowIcon());
        // A form whose field has the focus is activated as it is added, and
        // the area maximises it then when its active window was maximised:
        // the size and place below are the frame's normal ones, set in the
        // normal state (sized in the maximised one, the frame stayed at the
        // form's size with its caption above the area).
        const Qt::WindowStates shrunk = frame->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized);
        if (shrunk)
            frame->setWindowState(frame->windowState() & ~shrunk);
        // Sized before it shows, the form is laid out once; resized after,
        // every control is laid out, invalidated and painted a second time.
        const QMargins border = frame->contentsMargins();
        frame->resize(wanted + QSize(border.left() + border.right(), border.top() + border.bottom()));
        // The area placed the frame at its first size: moved back in as far
        // as it fits, so that a larger form does not open beyond the area.
        const QSize room = area->viewport()->size() - frame->size();
        frame->move(std::max(0, std::min(frame->x(), room.width())), std::max(0, std::min(frame->y(), room.height())));
        if (shrunk)
            frame->setWindowState(frame->windowState() | shrunk);
    }
    show();
    frame->show();
    area->setActiveSubWindow(frame);
    if (chosen && isAncestorOf(chosen) && chosen->isEnabled() && chosen->isVisible()) {
        if (QApplication::focusWidget() != chosen)
            chosen->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A form that gave the focus to none of its fields (its first one may be
    // disabled) has it on its first field that takes it, as a dialog does.
    if (!isAncestorOf(QApplication::focusWidget()))
        for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
            if (isAncestorOf(w) && w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
}

QMdiSubWindow *TzkForm::MDIFrame() const
{
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

int TzkForm::ShowModal()
{
    if (zkMainForm && !parentWidget())
        setParent(zkMainForm->Window(), Qt::Dialog);
    return exec();
}

void TzkForm::Close()
{
    if (QMdiSubWindow *frame = MDIFrame())
        frame->close();
    else
        close();
}

bool TzkForm::CloseQuery()
{
    bool result = FormCloseQuery();
    if (FModified) {
        QMdiSubWindow *frame = MDIFrame();
        QMdiArea *area = frame ? frame->mdiArea() : nullptr;
        if (area && area->activeSubWindow() != frame) {
            frame->show();
            area->setActiveSubWindow(frame);
        } else if (!frame && !isActiveWindow()) {
            show();
            activateWindow();
        }
        switch (ShowAppMessage(QStringLiteral("情報が変更されています。コンパイルしますか？"),
                               MB_YESNOCANCEL | MB_ICONQUESTION)) {
        case IDYES:
            Compile();
            if (FModified)
                result = false;
            break;
        case IDNO: break;
        default: result = false; break;
        }
    }
    if (result)
        SaveWindowLayout();
    return result;
}

void TzkForm::Activate()
{
    if (FOwnerForm && zkMainForm) {
        // The item of this window's connection, not the first of its text:
        // the main window's commands (commit, roll back, log off) act on it.
        QComboBox *combo = zkMainForm->cmbDBName();
        combo->setCurrentIndex(ComboIndexOf(combo, FOwnerForm));
        zkMainForm->MenuUpdate();
    }
    if (TzkTaskBar *bar = taskBar()) {
        const int index = bar->IndexOfTag(m_formID);
        if (index >= 0)
            bar->setCurrentIndex(index);
        bar->update();
    }
}

bool TzkForm::FormKeyDown(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Alt) {
        if (auto *editor = dynamic_cast<IzkAltKeyEditor *>(QApplication::focusWidget()))
            editor->SetKeyDownAltKey(true);
        return false;
    }
    if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown) && (event->modifiers() & Qt::ControlModifier)) {
        if (FPageControl && FPageControl->count() > 1) {
            QTabBar *bar = FPageControl->tabBar();
            bar->setFocus();
            const int arrow = key == Qt::Key_PageUp ? Qt::Key_Left : Qt::Key_Right;
            QCoreApplication::postEvent(bar, new QKeyEvent(QEvent::KeyPress, arrow, Qt::NoModifier));
            QCoreApplication::postEvent(bar, new QKeyEvent(QEvent::KeyRelease, arrow, Qt::NoModifier));
        }
        // Consumed even without pages: no control ever sees Ctrl+PgUp/PgDn.
        return true;
    }
    return false;
}

bool TzkForm::FormKeyUp(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Alt)
        if (auto *editor = dynamic_cast<IzkAltKeyEditor *>(QApplication::focusWidget()))
            editor->SetKeyDownAltKey(false);
    return false;
}

void TzkForm::watchKeys(QWidget *widget)
{
    widget->installEventFilter(this);
    const QList<QWidget *> children = widget->findChildren<QWidget *>();
    for (QWidget *child : children)
        child->installEventFilter(this);
}

bool TzkForm::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        // Controls made later (frames, run-time columns) are watched too.
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType())
            watchKeys(static_cast<QWidget *>(child));
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // Only where the key arrives first: a key the control ignores goes
        // on to its parents, which are watched as well.
        QWidget *focus = QApplication::focusWidget();
        if (watched != focus && !(watched == this && (!focus || !isAncestorOf(focus))))
            break;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool consumed = event->type() == QEvent::KeyPress ? FormKeyDown(key) : FormKeyUp(key);
        if (consumed) {
            event->accept();
            return true;
        }
        break;
    }
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

bool TzkForm::event(QEvent *event)
{
    switch (int(event->type())) {
    case WM_DBCHANGE: DBChange(); return true;
    case WM_RELOAD: Reload(); return true;
    case ZK_FORMACTIVATE: Activate(); return true;
    case QEvent::WindowActivate:
        // A dialog or tool window of its own; an MDI child hears of its
        // activation from the main window.
        if (!MDIFrame())
            Activate();
        break;
    case QEvent::WindowTitleChange: {
        const int index = TaskTabIndex();
        if (index >= 0)
            taskBar()->setTabToolTip(index, windowTitle());
        break;
    }
    default: break;
    }
    return QDialog::event(event);
}

void TzkForm::closeEvent(QCloseEvent *event)
{
    // A failure here (a compile that raised) is shown and keeps the form
    // open; it must not unwind through the close itself, which would leave
    // the window unable to close again.
    QMdiSubWindow *frame = MDIFrame();
    TCloseAction action = caFree;
    try {
        if (!CloseQuery()) {
            event->ignore();
            return;
        }
        FormClose(action);
    } catch (const std::exception &e) {
        event->ignore();
        TzkApplication::HandleException(e);
        return;
    }
    switch (action) {
    case caNone: event->ignore(); return;
    case caMinimize:
        event->ignore();
        if (frame)
            frame->showMinimized();
        else
            showMinimized();
        return;
    case caHide:
        event->ignore();
        if (frame)
            frame->hide();
        else
            QDialog::closeEvent(event);
        return;
    case caFree: break;
    }
    if (frame) {
        event->accept();
        // Closed from inside (a close command): the frame goes too, and its
        // own close does not ask again.
        frame->close();
    } else if (isModal()) {
        // The caller of ShowModal owns a modal form. The question has been
        // asked: the dialog's reject must not ask again.
        m_closeQueried = true;
        QDialog::closeEvent(event);
        m_closeQueried = false;
    } else {
        setAttribute(Qt::WA_DeleteOnClose);
        QDialog::closeEvent(event);
    }
}

void TzkForm::reject()
{
    // Esc or a cancel button of a dialog closes it like its close box.
    if (!m_closeQueried) {
        try {
            if (!CloseQuery())
                return;
        } catch (const std::exception &e) {
            TzkApplication::HandleException(e);
            return;
        }
    }
    QDialog::reject();
}

void TzkForm::keyPressEvent(QKeyEvent *event)
{
    // An MDI child is no dialog: Esc and Enter mean nothing to the form.
    if (MDIFrame() || (!m_escapeCloses && event->matches(QKeySequence::Cancel)))
        QWidget::keyPressEvent(event);
    else
        QDialog::keyPressEvent(event);
}

// --- TzkConnectionComboBox ----------------------------------------------------

namespace {
class ConnectionItemDelegate : public QStyledItemDelegate
{
public:
    explicit ConnectionItemDelegate(TzkConnectionComboBox *combo)
        : QStyledItemDelegate(combo)
        , m_combo(combo)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        m_combo->DrawItemAt(index.row(), painter, option.rect);
        painter->restore();
    }

private:
    TzkConnectionComboBox *m_combo;
};
} // namespace

TzkConnectionComboBox::TzkConnectionComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setItemDelegate(new ConnectionItemDelegate(this));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void TzkConnectionComboBox::DrawItemAt(int index, QPainter *painter, const QRect &rect) const
{
    if (m_draw)
        m_draw(this, index, painter, rect);
    else
        TzkForm::ConnectionComboBoxDrawItem(this, index, painter, rect);
}

void TzkConnectionComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0)
        return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    DrawItemAt(currentIndex(), &painter, field);
}

TzkConnectionWindow *ConnectionOfWindow(QWidget *window)
{
    if (auto *connection = dynamic_cast<TzkConnectionWindow *>(window))
        return connection;
    if (auto *form = qobject_cast<TzkForm *>(window))
        return form->OwnerForm();
    return nullptr;
}

TzkForm *HostFormOf(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *form = qobject_cast<TzkForm *>(w))
            return form;
    return nullptr;
}
