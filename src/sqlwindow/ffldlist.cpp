/*
 * Lets the user pick columns of one table or view, and their order, in a modal dialog with two
 * lists. ShowWindow drives it all: LoadFields queries the catalogue and splits the names between
 * the lists, LoadLayout restores the window size, and after exec the chosen names go back to the
 * caller and SaveLayout stores the size. Buttons, double clicks and keys all end in moveItems,
 * which takes a name out of one list as it enters the other. The lists and the bottom buttons have
 * no layout; eventFilter places them whenever their panel is resized.
 */
#include "sqlwindow/ffldlist.h"

#include "sqlwindow/pickers_p.h"

#include "connection/fobject.h"
#include "connection/fobject_sql.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "platform/db/db.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\FIELDLIST");
constexpr int kDesignWidth = 352;
constexpr int kDesignHeight = 382;
constexpr int kTopHeight = 20;
constexpr int kBottomHeight = 36;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 26;

QToolButton *imageButton(QWidget *parent, const QString &name, const QString &hint, int image)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setFixedSize(24, 24);
    // The image list may be missing or lack this picture, so both are tested before the icon is
    // taken.
    if (const TzkImageList *images = pickers::MainImages(); images && images->HasImage(image))
        button->setIcon(images->Icon(image));
    else
        button->setText(hint.left(1)); // without the image the button still says what it does
    return button;
}

QToolButton *speedButton(QWidget *parent, const QString &name, const QString &caption, int image)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Only the size is set here; pnlBottomResize gives the button its position.
    button->resize(kButtonWidth, kButtonHeight);
    if (const TzkImageList *images = pickers::MainImages(); images && images->HasImage(image))
        button->setIcon(images->Icon(image));
    return button;
}

// Appends the items of `from` (only the selected ones when `selectedOnly`)
// to the end of `to`, in their order, and takes them out of `from`.
void moveItems(QListWidget *from, QListWidget *to, bool selectedOnly)
{
    QStringList moved;
    // Walking from the last row up keeps the index of the rows still to visit valid while rows are
    // removed, and prepend restores their order. With A, B, C, D and B and D selected, D is taken
    // first, then B; `moved` ends as B, D and `from` keeps A, C.
    for (int i = from->count() - 1; i >= 0; --i) {
        if (selectedOnly && !from->item(i)->isSelected())
            continue;
        moved.prepend(from->item(i)->text());
        // takeItem hands the item over to the caller, so it has to be deleted here; its text was
        // copied the line before.
        delete from->takeItem(i);
    }
    to->addItems(moved);
}

} // namespace

// The owner name is resolved by schema_name from version 9 on and by user_name before that, as
// older servers have no schema_name. The types U, S and V are user tables, system tables and
// views. The collate clause compares the owner in the database's own collation, which avoids a
// collation conflict. No blank is needed before "order by", because the closing parenthesis
// already ends the token.
QString FieldListSQL(int DBVer, const QString &DataBase)
{
    return UseText(DataBase) + QStringLiteral("select b.name ") + QStringLiteral("from dbo.sysobjects as a ")
           + QStringLiteral("inner join syscolumns b on a.id = b.id ") + QStringLiteral("where ")
           + (DBVer >= 9 ? QStringLiteral("schema_name(a.uid)") : QStringLiteral("user_name(a.uid)"))
           + QStringLiteral(" = :OWNER collate database_default ") + QStringLiteral("  and a.name = :NAME ")
           + QStringLiteral("  and a.xtype in (N'U',N'S',N'V')") + QStringLiteral("order by b.colorder");
}

TfrmFieldList::TfrmFieldList(TfrmObject *AOwner)
    : QDialog(AOwner)
    , m_owner(AOwner)
{
    setObjectName(QStringLiteral("frmFieldList"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setFamily(QStringLiteral("ＭＳ ゴシック"));
    f.setPixelSize(13);
    setFont(f);
    if (const TzkImageList *images = pickers::MainImages(); images && images->HasImage(12))
        setWindowIcon(images->Icon(12));

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(kTopHeight);
    lblSelect = new QLabel(QStringLiteral("表示する項目"), pnlTop);
    lblSelect->setObjectName(QStringLiteral("lblSelect"));
    lblAll = new QLabel(QStringLiteral("選択可能な項目"), pnlTop);
    lblAll->setObjectName(QStringLiteral("lblAll"));

    pnlSelect = new QWidget(this);
    pnlSelect->setObjectName(QStringLiteral("pnlSelect"));
    lstSelect = new TzkListBox(pnlSelect);
    lstSelect->setObjectName(QStringLiteral("lstSelect"));
    lstSelect->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstAll = new TzkListBox(pnlSelect);
    lstAll->setObjectName(QStringLiteral("lstAll"));
    lstAll->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tolInsDel = new QToolBar(pnlSelect);
    tolInsDel->setObjectName(QStringLiteral("tolInsDel"));
    tolInsDel->setOrientation(Qt::Vertical);
    btnInsAll = imageButton(tolInsDel, QStringLiteral("btnInsAll"), QStringLiteral("全て追加"), 31);
    btnIns = imageButton(tolInsDel, QStringLiteral("btnIns"), QStringLiteral("追加"), 32);
    btnDel = imageButton(tolInsDel, QStringLiteral("btnDel"), QStringLiteral("削除"), 33);
    btnDelAll = imageButton(tolInsDel, QStringLiteral("btnDelAll"), QStringLiteral("全て削除"), 34);
    for (QToolButton *b : {btnInsAll, btnIns, btnDel, btnDelAll})
        tolInsDel->addWidget(b);
    // No layout manages the toolbar inside pnlSelect, so it takes its size from its buttons here;
    // pnlSelectResize later only moves it.
    tolInsDel->adjustSize();

    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(kBottomHeight);
    btnSelect = speedButton(pnlBottom, QStringLiteral("btnSelect"), QStringLiteral("選択(&S)"), 28);
    btnExit = speedButton(pnlBottom, QStringLiteral("btnExit"), QStringLiteral("閉じる(&X)"), 42);

    // Only the middle panel has a stretch factor, so extra height goes to the lists while the top
    // and bottom panels keep their fixed heights.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addWidget(pnlSelect, 1);
    layout->addWidget(pnlBottom);

    // The query has no connection yet; LoadFields sets it from the owner before opening.
    qryField = new TFDQuery(this);
    qryField->setObjectName(QStringLiteral("qryField"));

    connect(btnSelect, &QToolButton::clicked, this, [this] { btnSelectClick(); });
    connect(btnExit, &QToolButton::clicked, this, [this] { btnExitClick(); });
    connect(btnIns, &QToolButton::clicked, this, [this] { btnInsClick(); });
    connect(btnDel, &QToolButton::clicked, this, [this] { btnDelClick(); });
    connect(btnInsAll, &QToolButton::clicked, this, [this] { btnInsAllClick(); });
    connect(btnDelAll, &QToolButton::clicked, this, [this] { btnDelAllClick(); });
    connect(lstAll, &QListWidget::itemDoubleClicked, this, [this] { btnInsClick(); });
    connect(lstSelect, &QListWidget::itemDoubleClicked, this, [this] { btnDelClick(); });
    // The filters on the lists catch their keys, those on the panels catch the resizes. Without
    // the panel filters the lists, headings and bottom buttons would never be placed.
    lstAll->installEventFilter(this);
    lstSelect->installEventFilter(this);
    pnlSelect->installEventFilter(this);
    pnlBottom->installEventFilter(this);

    resize(kDesignWidth, kDesignHeight);
}

TfrmFieldList::~TfrmFieldList() = default;

void TfrmFieldList::ShowWindow(TfrmObject *AOwner, const QString &DataBase, const QString &Schema,
                               const QString &TableName, QStringList &FieldList)
{
    // The unique_ptr deletes the dialog on every way out, also when LoadFields throws; otherwise
    // it would live on as a child of AOwner.
    auto form = std::make_unique<TfrmFieldList>(AOwner);
    const QString server = AOwner && AOwner->dmSQLServer ? AOwner->dmSQLServer->Server() : QString();
    form->setWindowTitle(QStringLiteral("項目一覧 - ") + Schema + QLatin1Char('.') + TableName + QStringLiteral(" @ ")
                         + server + QLatin1Char('.') + DataBase);
    if (AOwner) {
        // The caller's client-area origin, moved right by a caption height.
        const QPoint origin = AOwner->mapToGlobal(QPoint(0, 0));
        const int caption = AOwner->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, AOwner);
        // The vertical position is passed before the horizontal one.
        PlaceForm(form.get(), origin.y(), origin.x() + caption);
    }
    // This runs before exec, so an exception from the query leaves the function with no dialog
    // shown, FieldList unchanged and no layout saved.
    form->LoadFields(DataBase, Schema, TableName, FieldList);
    form->LoadLayout();
    const bool ok = form->exec() == QDialog::Accepted;
    if (ok && form->lstSelect->count() > 0)
        FieldList = form->SelectedFields();
    // The size is stored after a cancel as well as after a confirmation.
    form->SaveLayout();
}

void TfrmFieldList::LoadFields(const QString &DataBase, const QString &Schema, const QString &TableName,
                               const QStringList &FieldList)
{
    lstAll->clear();
    lstSelect->clear();
    if (m_owner && m_owner->dmSQLServer)
        qryField->SetConnection(m_owner->dmSQLServer->Connection);
    qryField->Close();
    // Without an owner the version counts as 99, which selects the schema_name form of the
    // statement.
    qryField->SetSQL(FieldListSQL(m_owner ? m_owner->DBVer : 99, DataBase));
    qryField->ParamByName(QStringLiteral("OWNER")).SetAsWideString(Schema);
    qryField->ParamByName(QStringLiteral("NAME")).SetAsWideString(TableName);
    qryField->Open();
    QStringList chosen, available;
    for (qryField->First(); !qryField->Eof(); qryField->Next()) {
        const QString name = qryField->Fields(0)->AsString();
        // A column called note matches both a plain note and its quoted form in FieldList. The
        // comparison is case-sensitive, so Note would not match.
        if (FieldList.contains(name) || FieldList.contains(QuoteNameDouble(name)))
            chosen << name;
        else
            available << name;
    }
    qryField->Close();
    // Every column chosen is the same as none: the list starts over.
    if (available.isEmpty()) {
        // With columns A and B both in FieldList, `available` is empty, so A and B move there and
        // nothing is chosen. When the query returns no rows, both lists simply stay empty.
        available = chosen;
        chosen.clear();
    }
    lstSelect->addItems(chosen);
    lstAll->addItems(available);
}

QStringList TfrmFieldList::SelectedFields() const
{
    QStringList names;
    for (int i = 0; i < lstSelect->count(); ++i)
        names << lstSelect->item(i)->text();
    return names;
}

void TfrmFieldList::btnSelectClick()
{
    done(QDialog::Accepted);
}

void TfrmFieldList::btnExitClick()
{
    done(QDialog::Rejected);
}

void TfrmFieldList::btnInsClick()
{
    // Moved names go to the end of the chosen list, so the order in which the user adds columns
    // becomes the order SelectedFields returns.
    moveItems(lstAll, lstSelect, true);
}

void TfrmFieldList::btnDelClick()
{
    // A removed name goes to the end of the available list, not back to its place in column order.
    moveItems(lstSelect, lstAll, true);
}

void TfrmFieldList::btnInsAllClick()
{
    moveItems(lstAll, lstSelect, false);
}

void TfrmFieldList::btnDelAllClick()
{
    moveItems(lstSelect, lstAll, false);
}

bool TfrmFieldList::lstAllKeyDown(int key)
{
    // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so both are
    // tested. A true result tells eventFilter that the key is used up.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    btnInsClick();
    return true;
}

bool TfrmFieldList::lstSelectKeyDown(int key)
{
    if (key != Qt::Key_Delete)
        return false;
    btnDelClick();
    return true;
}

// A key that a list handler used is stopped here by returning true. Resize events are passed on
// after the placement, so the panels still process them themselves.
bool TfrmFieldList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == lstAll && lstAllKeyDown(key))
            return true;
        if (watched == lstSelect && lstSelectKeyDown(key))
            return true;
    } else if (event->type() == QEvent::Resize) {
        if (watched == pnlSelect)
            pnlSelectResize();
        else if (watched == pnlBottom)
            pnlBottomResize();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmFieldList::pnlSelectResize()
{
    const int w = pnlSelect->width();
    const int h = pnlSelect->height();
    // The 40 pixels kept free between the lists hold the toolbar. A panel 344 wide gives lists of
    // 152, the right one starting at 192; below 40 the width stops at 0 instead of going negative.
    const int listWidth = std::max(0, (w - 40) / 2);
    lstSelect->setGeometry(0, 0, listWidth, h);
    lstAll->setGeometry(w - listWidth, 0, listWidth, h);
    // The offsets are half of one button's width, 24, and half of the height of four buttons, 96,
    // which centres the column of buttons. At a width of 344 the buttons begin at x = 160.
    tolInsDel->move(w / 2 - 12, h / 2 - 48);
    // The headings stand over their lists.
    const int offset = pnlSelect->x() - pnlTop->x();
    // pnlTop and pnlSelect are siblings, so the difference of their x positions turns list
    // coordinates into heading coordinates.
    lblSelect->setGeometry(offset, 0, listWidth, kTopHeight);
    lblAll->setGeometry(offset + lstAll->x() + 4, 0, listWidth, kTopHeight);
}

void TfrmFieldList::pnlBottomResize()
{
    const int w = pnlBottom->width();
    const int top = (pnlBottom->height() - kButtonHeight) / 2;
    // The two buttons stand around the middle with a gap of 4. At a width of 344 the middle is
    // 172: btnExit starts at 174, and btnSelect runs from 74 to 170.
    btnExit->setGeometry(w / 2 + 2, top, kButtonWidth, kButtonHeight);
    btnSelect->setGeometry(btnExit->x() - 4 - kButtonWidth, top, kButtonWidth, kButtonHeight);
}

void TfrmFieldList::LoadLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKeyReadOnly(kLayoutKey))
        return;
    // A dialog that opened minimised could not be answered.
    if (reg.GetInteger(QStringLiteral("WindowState"), 0) == 2) {
        // The stored width and height are not read in this case, so the normal size behind the
        // maximised window remains the one set by the constructor.
        setWindowState(Qt::WindowMaximized);
        return;
    }
    // A value that is not stored falls back to the current size, which is the design size at this
    // point.
    resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
}

void TfrmFieldList::SaveLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    const int state = pickers::StoredWindowState(this);
    reg.WriteInteger(QStringLiteral("WindowState"), state);
    // The size is written only for state 0. In other states the width and height stored earlier
    // stay, so a maximised window does not replace the normal size with that of the screen.
    if (state == 0) {
        reg.WriteInteger(QStringLiteral("Width"), width());
        reg.WriteInteger(QStringLiteral("Height"), height());
    }
}
