/*
 * Runs the logon dialog until a connection window opens or the user gives up, and keeps the saved
 * connections in the registry. Each attempt builds a new dialog, fills its fields from the
 * arguments, the last logon or the failed attempt, and then loads the saved list. The list rows
 * carry the whole entry, so a selection copies it into the fields without reading the registry
 * again. After a successful logon the fields are still read from the living dialog to store the
 * last logon, the order of the list and, if wanted, the entry itself.
 */
#include "mainwindow/flogon.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/zkCommonData.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "mainwindow/fconnection.h"
#include "mainwindow/fmain.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QString kDatabaseKey = ZK_REG_ROOT + QStringLiteral("\\DATABASE");
const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\LOGON");
// QLineEdit cuts text set by code at this limit too, so a longer saved value arrives shortened to
// 255 characters.
constexpr int kMaxLength = 255;
constexpr int kDesignWidth = 480;
constexpr int kDesignHeight = 540;

QString windowsText(bool windows)
{
    // Readers take every text but "0" as a Windows login, while SaveConnectionList compares the
    // stored text with this one. Writing and comparing must therefore keep the same spelling.
    return windows ? QStringLiteral("-1") : QStringLiteral("0");
}

bool sameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A colour given as decimal text; the button face when it is no number.
TColor colorOfText(const QString &text)
{
    // Base 10 only: "255" gives 255, while an empty text or "0xFF" leaves ok false and gives the
    // button face.
    bool ok = false;
    const TColor color = text.toInt(&ok);
    return ok ? color : clBtnFace;
}

QIcon colorSwatch(TColor color, const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The outline is drawn with the same rectangle but reaches one pixel further right and down
    // than the fill. At 16 by 16 the fill covers pixels 1 to 14 and the outline lies on 1 and 15,
    // just inside the pixmap.
    painter.fillRect(QRect(1, 1, size.width() - 2, size.height() - 2), ColorToQColor(color));
    painter.setPen(Qt::black);
    painter.drawRect(QRect(1, 1, size.width() - 2, size.height() - 2));
    return QIcon(pixmap);
}

QIcon mainImage(int index)
{
    // Without a main form or its image list the icon is null, and the action then shows without a
    // picture.
    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    return images ? images->Icon(index) : QIcon();
}

} // namespace

// --- TColorBoxEx ----------------------------------------------------------------------

TColorBoxEx::TColorBoxEx(QWidget *parent)
    : QComboBox(parent)
{
    // Set before the first item is added, because setItemColor draws each swatch in the current
    // icon size.
    setIconSize(QSize(24, 14));
    addItem(QStringLiteral("カスタム..."));
    setItemColor(0, clBlack);
    // QComboBox emits activated for a choice of the user only, so code that sets index 0 does not
    // open the colour picker.
    connect(this, &QComboBox::activated, this, &TColorBoxEx::userActivated);
    // Index 0 is left out on purpose: when the user picks the custom entry, m_lastIndex must still
    // name the entry before it, which userActivated returns to on cancel.
    connect(this, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index > 0)
            m_lastIndex = index;
    });
}

void TColorBoxEx::ClearNamedColors()
{
    // Removing from the end keeps the remaining indexes valid and stops at entry 0, the custom
    // colour, which the other methods expect to exist.
    while (count() > 1)
        removeItem(count() - 1);
}

void TColorBoxEx::AddColor(const QString &caption, TColor color)
{
    addItem(caption);
    setItemColor(count() - 1, color);
}

TColor TColorBoxEx::ColorAt(int index) const
{
    // An index without stored colour data, such as one out of range, gives the default colour
    // instead of black.
    const QVariant data = itemData(index);
    return data.isValid() ? TColor(data.toInt()) : m_default;
}

TColor TColorBoxEx::Selected() const
{
    return currentIndex() < 0 ? m_default : ColorAt(currentIndex());
}

void TColorBoxEx::SetSelected(TColor color)
{
    // The search starts at 1 so that a named colour wins even when the custom entry holds the same
    // value. A colour found nowhere becomes the custom one: with no named 0x123456, entry 0 takes
    // that value and is selected.
    for (int i = 1; i < count(); ++i) {
        if (ColorAt(i) == color) {
            setCurrentIndex(i);
            return;
        }
    }
    setItemColor(0, color);
    setCurrentIndex(0);
    // Set by hand because the index handler ignores 0. A later cancelled pick then stays on the
    // custom entry.
    m_lastIndex = 0;
}

bool TColorBoxEx::PickCustomColor()
{
    QColor color = ColorToQColor(ColorAt(0));
    // The picker starts from the present custom colour. On cancel neither that colour nor the
    // index has been touched, and userActivated puts the selection back.
    if (!PickColor(window(), color))
        return false;
    setItemColor(0, QColorToColor(color));
    setCurrentIndex(0);
    m_lastIndex = 0;
    return true;
}

void TColorBoxEx::setItemColor(int index, TColor color)
{
    // The value and its swatch are changed together here, so the picture in the list always shows
    // the colour that ColorAt returns.
    setItemData(index, int(color));
    setItemIcon(index, colorSwatch(color, iconSize()));
}

void TColorBoxEx::userActivated(int index)
{
    if (index != 0)
        return;
    // Read before the picker runs, since PickCustomColor sets m_lastIndex to 0 on success. The
    // range test covers an entry removed by ClearNamedColors in the meantime.
    const int previous = m_lastIndex;
    if (!PickCustomColor() && previous >= 0 && previous < count())
        setCurrentIndex(previous);
}

// --- TfrmLogon ----------------------------------------------------------------------

TfrmLogon::TfrmLogon(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmLogon"));
    setProperty("HelpContext", 200);
    setWindowTitle(QStringLiteral("ログオン"));
    // No close box: the dialog ends with its buttons (or Esc).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setMinimumHeight(420);
    // The order matters: CreateColorBox looks up the grid, the colour label and the fields made by
    // CreateComponents, and UpdateActions needs the list, the fields and the actions.
    CreateComponents();
    CreateColorBox();
    resize(kDesignWidth, kDesignHeight);
    UpdateActions();
}

TfrmLogon::~TfrmLogon() = default;

void TfrmLogon::CreateComponents()
{
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    lstUserID = new TzkListView(this);
    lstUserID->setObjectName(QStringLiteral("lstUserID"));
    lstUserID->SetMultiSelect(false);
    lstUserID->SetRowSelect(true);
    lstUserID->SetReadOnly(true);
    // The list view gets the address of a member, which RefreshColorMarks later refills with one
    // colour mark for each entry.
    lstUserID->SetImages(&imgLogonList);
    lstUserID->AddColumn(QStringLiteral("ユーザー"), 100);
    lstUserID->AddColumn(QStringLiteral("データベース"), 200);
    lstUserID->AddColumn(QStringLiteral("コメント"), 100);
    lstUserID->Header()->setStretchLastSection(true);
    lstUserID->OnKeyDown = [this](QKeyEvent *event) { return lstUserIDKeyDown(event); };
    top->addWidget(lstUserID, 1);

    actUp = new QAction(QStringLiteral("上へ移動"), this);
    actUp->setObjectName(QStringLiteral("actUp"));
    actDown = new QAction(QStringLiteral("下へ移動"), this);
    actDown->setObjectName(QStringLiteral("actDown"));
    actDel = new QAction(QStringLiteral("削除"), this);
    actDel->setObjectName(QStringLiteral("actDel"));
    actConnection = new QAction(QStringLiteral("接続先リストの取込"), this);
    actConnection->setObjectName(QStringLiteral("actConnection"));
    auto *tools = new QVBoxLayout;
    tools->setSpacing(0);
    auto *tolImport = new QToolBar(this);
    tolImport->setObjectName(QStringLiteral("tolImport"));
    tolImport->setOrientation(Qt::Vertical);
    tolImport->setIconSize(QSize(16, 16));
    tolImport->addAction(actConnection);
    auto *tolList = new QToolBar(this);
    tolList->setObjectName(QStringLiteral("tolList"));
    tolList->setOrientation(Qt::Vertical);
    tolList->setIconSize(QSize(16, 16));
    tolList->addAction(actUp);
    tolList->addAction(actDown);
    tolList->addAction(actDel);
    tools->addWidget(tolImport);
    tools->addSpacing(8);
    tools->addWidget(tolList);
    tools->addStretch(1);
    top->addLayout(tools);
    layout->addLayout(top, 1);

    // Builds one text field with the common length limit. The object name is set here as well, so
    // the field can be found by name.
    auto edit = [this](const char *name, bool password = false) {
        auto *e = new TzkStrEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(kMaxLength);
        if (password) {
            e->setEchoMode(QLineEdit::Password);
            // The mask the users know from the dialog: "*", not the style's "●".
            e->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
        }
        return e;
    };
    chkSQLWindow = new TzkCheckBox(QStringLiteral("WINDOWS認証"), this);
    chkSQLWindow->setObjectName(QStringLiteral("chkSQLWindow"));
    txtUserID = edit("txtUserID");
    txtPassword = edit("txtPassword", true);
    txtServer = edit("txtServer");
    cmbDataBase = edit("cmbDataBase");
    txtComment = edit("txtComment");
    chkEncrypt = new TzkCheckBox(QStringLiteral("暗号化"), this);
    chkEncrypt->setObjectName(QStringLiteral("chkEncrypt"));
    chkSave = new TzkCheckBox(QStringLiteral("接続先リストに登録する"), this);
    chkSave->setObjectName(QStringLiteral("chkSave"));

    auto *fields = new QGridLayout;
    fields->setObjectName(QStringLiteral("fields"));
    fields->setColumnStretch(1, 1);
    fields->addWidget(chkSQLWindow, 0, 1);
    // The row order here is the order on screen. Row 0 holds the check box, so these five fields
    // take rows 1 to 5, and the colour label and the encryption box follow in rows 6 and 7.
    const struct
    {
        const char *caption;
        QWidget *field;
    } rows[] = {{"ユーザー", txtUserID},
                {"パスワード", txtPassword},
                {"サーバー", txtServer},
                {"データベース", cmbDataBase},
                {"コメント", txtComment}};
    int row = 1;
    for (const auto &r : rows) {
        auto *label = new QLabel(QString::fromUtf8(r.caption), this);
        label->setBuddy(r.field);
        fields->addWidget(label, row, 0);
        fields->addWidget(r.field, row, 1);
        ++row;
    }
    // Only the label is placed now. CreateColorBox puts the combo box beside it and makes it the
    // label's buddy.
    auto *colorLabel = new QLabel(QStringLiteral("識別色"), this);
    colorLabel->setObjectName(QStringLiteral("lblPersonalColor"));
    fields->addWidget(colorLabel, row++, 0);
    fields->addWidget(chkEncrypt, row++, 1);
    layout->addLayout(fields);

    actOk = new QAction(QStringLiteral("接続"), this);
    actOk->setObjectName(QStringLiteral("actOk"));
    actCancel = new QAction(QStringLiteral("キャンセル"), this);
    actCancel->setObjectName(QStringLiteral("actCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(chkSave);
    buttons->addStretch(1);
    btnOk = new QPushButton(actOk->text(), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnOk->setMinimumWidth(88);
    btnCancel = new QPushButton(actCancel->text(), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setMinimumWidth(88);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addSpacing(4);
    layout->addLayout(buttons);

    // The buttons only trigger the actions, so a click, a double click in the list and the Return
    // key all take the same path through actOkExecute.
    connect(btnOk, &QPushButton::clicked, actOk, &QAction::trigger);
    connect(btnCancel, &QPushButton::clicked, actCancel, &QAction::trigger);
    // A plain push button does not follow an action's state, so the enabled flag is copied
    // whenever the action changes.
    connect(actOk, &QAction::changed, this, [this] { btnOk->setEnabled(actOk->isEnabled()); });
    connect(actOk, &QAction::triggered, this, [this] { actOkExecute(); });
    connect(actCancel, &QAction::triggered, this, &QDialog::reject);
    connect(actUp, &QAction::triggered, this, [this] { MoveSelected(-1); });
    connect(actDown, &QAction::triggered, this, [this] { MoveSelected(1); });
    connect(actDel, &QAction::triggered, this, [this] { actDelExecute(); });
    connect(actConnection, &QAction::triggered, this, [this] { actConnectionExecute(); });
    // A selection first fills the fields and then refreshes the actions, whose state depends on
    // both the position in the list and the new texts.
    lstUserID->OnChange = [this] {
        lstUserIDSelected();
        UpdateActions();
    };
    lstUserID->OnDblClick = [this] {
        if (lstUserID->SelectedIndex() >= 0)
            actOk->trigger();
    };
    connect(chkSQLWindow, &QCheckBox::toggled, this, [this] {
        chkSQLWindowClick();
        UpdateActions();
    });
    // Only these two texts decide whether OK is enabled. The password, database and comment may be
    // empty, so their changes need no refresh.
    for (TzkStrEdit *e : {txtUserID, txtServer})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    // The toggled signal comes only with a change, so the starting state of the user and password
    // fields is set by a direct call.
    chkSQLWindowClick();
}

void TfrmLogon::CreateColorBox()
{
    cbxPersonalColor = new TColorBoxEx(this);
    cbxPersonalColor->setObjectName(QStringLiteral("cbxPersonalColor"));
    cbxPersonalColor->setMinimumHeight(22);
    cbxPersonalColor->SetDefaultColor(clBtnFace);
    // Right below the comment, in its column.
    auto *fields = findChild<QGridLayout *>(QStringLiteral("fields"));
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    // The row is taken from the comment field instead of a fixed number. With the comment in row 5
    // the box goes to row 6, where its label already stands.
    fields->getItemPosition(fields->indexOf(txtComment), &row, &column, &rowSpan, &columnSpan);
    fields->addWidget(cbxPersonalColor, row + 1, column);
    if (auto *label = findChild<QLabel *>(QStringLiteral("lblPersonalColor")))
        label->setBuddy(cbxPersonalColor);
    setTabOrder(txtComment, cbxPersonalColor);
    setTabOrder(cbxPersonalColor, chkEncrypt);

    cbxPersonalColor->ClearNamedColors();
    // The values hold blue in the high byte and red in the low one: light yellow is 0xE0FFFF and
    // light cyan 0xFFFFE0.
    const struct
    {
        const char *caption;
        TColor color;
    } named[] = {
        {"デフォルト", clBtnFace},  {"ゲインズボロ", 0xDCDCDC},   {"ライトイエロー", 0xE0FFFF},
        {"ピーチパフ", 0xB9DAFF},   {"マネーグリーン", 0xC0DCC0}, {"ライトグリーン", 0x90EE90},
        {"ライトシアン", 0xFFFFE0}, {"スカイブルー", 0xF0CAA6},   {"ライトブルー", 0xE6D8AD},
        {"プラム", 0xDDA0DD},
    };
    for (const auto &n : named)
        cbxPersonalColor->AddColor(QString::fromUtf8(n.caption), n.color);
    cbxPersonalColor->SetSelected(clBtnFace);
}

// --- The logon ---------------------------------------------------------------------------

bool TfrmLogon::ShowWindow(const QString &DBName, const QString &UserID, const QString &Password, const QString &Server,
                           bool AutoPass)
{
    QWidget *owner = zkMainForm ? zkMainForm->Window() : nullptr;
    std::unique_ptr<TLogonInput> retry;
    // One pass is one attempt. It ends with false on cancel or a silent abort and with true once
    // the connection window exists. Any other failure is reported and leads to a new dialog
    // holding the same input.
    for (;;) {
        auto dialog = std::make_unique<TfrmLogon>(owner);
        dialog->actUp->setIcon(mainImage(35));
        dialog->actDown->setIcon(mainImage(36));
        dialog->actDel->setIcon(mainImage(41));
        dialog->actConnection->setIcon(mainImage(8));
        if (retry)
            dialog->Restore(*retry);
        else
            dialog->Prefill(DBName, UserID, Password, Server);
        // A retry keeps what was typed; a fresh dialog takes the comment,
        // password and colour of the saved entry it names.
        dialog->LoadList(!retry);
        // Must come before the dialog is centred, because the saved size decides where its top
        // left corner goes.
        dialog->LoadLayout();
        // Centred on the main window every time: Qt's own placement would
        // use the main window's position before the window manager has
        // placed it, which puts the first dialog at the screen's top left.
        if (owner)
            dialog->move(owner->geometry().center() - QPoint(dialog->width() / 2, dialog->height() / 2));
        // With AutoPass the first attempt uses the filled fields without showing the dialog. A
        // failure clears the flag, so the user sees the dialog from the second attempt on.
        if (!AutoPass && dialog->exec() != QDialog::Accepted)
            return false;
        // Reached only without a cancel, so a size changed in a cancelled dialog is not
        // remembered.
        dialog->SaveLayout();

        // Copied out of the controls because this dialog is destroyed before the next pass, which
        // needs the values for Restore.
        const TLogonInput input = dialog->Input();
        try {
            // The window is not kept here. An exception from its constructor means that there is
            // no window, and the handlers below tell a silent abort from a failure worth another
            // attempt. EAbort has to be caught first, since handlers are tried in order.
            new TfrmObject(owner, input.DataBase, input.UserID, input.Password, input.Server, input.Color,
                           input.Encrypt);
        } catch (const EAbort &) {
            return false;
        } catch (const std::exception &e) {
            TzkApplication::HandleException(e);
            retry = std::make_unique<TLogonInput>(input);
            AutoPass = false;
            continue;
        }
        // The window is there: a list that cannot be stored is reported, but
        // must not lead to a second logon.
        try {
            // The dialog has closed but still exists, and SaveConnectionList reads its controls.
            // True marks a successful logon, which also stores the last logon and permits a new
            // entry.
            dialog->SaveConnectionList(true);
        } catch (const std::exception &e) {
            TzkApplication::HandleException(e);
        }
        return true;
    }
}

void TfrmLogon::Prefill(const QString &DBName, const QString &UserID, const QString &Password, const QString &Server)
{
    // A given user name means that the arguments describe the connection, and nothing is read from
    // the registry. Without one the other arguments are ignored and the last logon is used; if
    // there is none, the fields stay as created.
    if (!UserID.isEmpty()) {
        txtUserID->setText(UserID.trimmed());
        cmbDataBase->setText(DBName.trimmed());
        // A password is taken as typed: blanks at its ends belong to it.
        txtPassword->setText(Password);
        txtServer->setText(Server.trimmed());
        return;
    }
    TzkRegistry reg;
    if (!reg.KeyExists(kDatabaseKey) || !reg.OpenKey(kDatabaseKey, false))
        return;
    txtUserID->setText(reg.GetString(QStringLiteral("UserID"), QString()));
    cmbDataBase->setText(reg.GetString(QStringLiteral("Database"), QString()));
    txtComment->setText(reg.GetString(QStringLiteral("Comment"), QString()));
    txtServer->setText(reg.GetString(QStringLiteral("Server"), QString()));
    // Set after the user name: ticking the box clears and disables the user and password fields
    // through chkSQLWindowClick, so a remembered Windows login shows no user.
    chkSQLWindow->setChecked(reg.GetString(QStringLiteral("Windows"), QStringLiteral("0")) != QLatin1String("0"));
    cbxPersonalColor->setCurrentIndex(0);
    cbxPersonalColor->SetSelected(reg.GetInteger(QStringLiteral("BackgroundColor"), clBtnFace));
    chkEncrypt->setChecked(reg.GetBool(QStringLiteral("EncryptOption"), false));
}

void TfrmLogon::Restore(const TLogonInput &input)
{
    // Set before the texts, so that the clearing done for a Windows login cannot wipe text
    // restored afterwards.
    chkSQLWindow->setChecked(input.Windows);
    txtUserID->setText(input.UserID);
    txtPassword->setText(input.Password);
    txtServer->setText(input.Server);
    cmbDataBase->setText(input.DataBase);
    txtComment->setText(input.Comment);
    cbxPersonalColor->setCurrentIndex(0);
    cbxPersonalColor->SetSelected(input.Color);
    chkEncrypt->setChecked(input.Encrypt);
    chkSave->setChecked(input.Save);
}

TfrmLogon::TLogonInput TfrmLogon::Input() const
{
    // The texts are taken as they stand. After OK the user, server and database are already
    // trimmed by actOkExecute; with AutoPass they come straight from Prefill and LoadList.
    TLogonInput input;
    input.DataBase = cmbDataBase->text();
    input.UserID = txtUserID->text();
    input.Password = txtPassword->text();
    input.Server = txtServer->text();
    input.Comment = txtComment->text();
    input.Windows = chkSQLWindow->isChecked();
    input.Encrypt = chkEncrypt->isChecked();
    input.Save = chkSave->isChecked();
    input.Color = cbxPersonalColor->Selected();
    return input;
}

// --- Saved connections ---------------------------------------------------------------------

QStringList TfrmLogon::SubItems(int index) const
{
    // An index out of range gives an empty list. Callers that cannot rule this out read it with
    // value(), which then yields an empty text, while direct indexing is used only inside loops or
    // after a match.
    return index >= 0 && index < lstUserID->ItemCount() ? lstUserID->Item(index).SubItems : QStringList();
}

void TfrmLogon::LoadConnectionList()
{
    // Besides the rows, this takes over the comment, password and colour of the saved entry that
    // the fields name, replacing what they show.
    LoadList(true);
}

void TfrmLogon::LoadList(bool takeMatchingEntry)
{
    QStringList names;
    QStringList order;
    {
        TzkRegistry reg;
        if (reg.KeyExists(kDatabaseKey) && reg.OpenKey(kDatabaseKey, false)) {
            names = reg.GetKeyNames();
            // Without a stored order all subkeys count as ordered, in the sequence the registry
            // gives them.
            order = TextToList(reg.GetString(QStringLiteral("Sort"), ListToText(names)));
        }
    }
    // Each existing subkey once: at its last place in the order, or after
    // the ordered ones when the order does not name it.
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        const auto at =
            std::find_if(names.begin(), names.end(), [&](const QString &name) { return sameText(name, order.at(i)); });
        if (at != names.end())
            names.erase(at);
        else
            order.removeAt(i);
    }
    order << names;

    lstUserID->ClearItems();
    for (const QString &name : std::as_const(order)) {
        TzkRegistry reg;
        // A subkey that cannot be opened is left out. The image index is therefore taken from the
        // number of rows so far, not from the position in the order.
        if (!reg.OpenKey(kDatabaseKey + QLatin1Char('\\') + name, false))
            continue;
        const QString server = reg.GetString(QStringLiteral("Server"), QString());
        const QString database = reg.GetString(QStringLiteral("Database"), QString());
        // Nine places, one for each si index filled below. The list has columns for the user, the
        // display text and the comment; the other values travel with the row for selection, saving
        // and deletion.
        QStringList subItems(9);
        // Server SV1 with database Sales shows as "SV1.Sales", and without a database as "SV1".
        subItems[siDisplay] = database.isEmpty() ? server : server + QLatin1Char('.') + database;
        subItems[siComment] = reg.GetString(QStringLiteral("Comment"), QString());
        subItems[siPassword] = UnscrambleText(reg.GetString(QStringLiteral("Password"), QString()));
        subItems[siServer] = server;
        subItems[siDatabase] = database;
        subItems[siWindows] = reg.GetString(QStringLiteral("Windows"), QStringLiteral("0"));
        subItems[siKey] = name;
        subItems[siForeColor] = QString::number(reg.GetInteger(QStringLiteral("ForegroundColor"), 0));
        subItems[siBackColor] = QString::number(reg.GetInteger(QStringLiteral("BackgroundColor"), clBtnFace));
        // Its own colour mark: the image of the same index.
        const int index = lstUserID->ItemCount();
        lstUserID->AddItem(reg.GetString(QStringLiteral("UserID"), QString()), index, subItems);
    }

    if (takeMatchingEntry) {
        int match = -1;
        // The loop runs to the end, so the last of several matches is used. Case is ignored, and
        // the kind of login is not compared, unlike in SaveConnectionList.
        for (int i = 0; i < lstUserID->ItemCount(); ++i) {
            const QStringList sub = SubItems(i);
            if (sameText(lstUserID->Item(i).Caption, txtUserID->text())
                && sameText(sub[siDatabase], cmbDataBase->text()) && sameText(sub[siServer], txtServer->text()))
                match = i;
        }
        if (match >= 0) {
            const QStringList sub = SubItems(match);
            txtComment->setText(sub[siComment]);
            txtPassword->setText(sub[siPassword]);
            cbxPersonalColor->setCurrentIndex(0);
            cbxPersonalColor->SetSelected(colorOfText(sub[siBackColor]));
        }
    }
    RefreshColorMarks();
    UpdateActions();
}

void TfrmLogon::RefreshColorMarks()
{
    const QSize size(16, 16);
    // Starting from an empty image list drops the marks of entries that are gone. Each new mark
    // goes to its item's own ImageIndex, not to the row number, because the two may differ.
    imgLogonList = TzkImageList();
    for (int i = 0; i < lstUserID->ItemCount(); ++i) {
        const TzkListItem &item = lstUserID->Item(i);
        imgLogonList.SetIcon(item.ImageIndex, colorSwatch(colorOfText(item.SubItem(siBackColor)), size));
    }
    lstUserID->SetImages(&imgLogonList);
}

void TfrmLogon::SaveConnectionList(bool Connected)
{
    QStringList order;
    // The keys are collected in the order shown, which is how moves made in the list reach the
    // registry.
    for (int i = 0; i < lstUserID->ItemCount(); ++i)
        order << SubItems(i).value(siKey);

    const bool windows = chkSQLWindow->isChecked();
    const TColor color = cbxPersonalColor->Selected();
    {
        TzkRegistry reg;
        if (reg.OpenKey(kDatabaseKey, true)) {
            // The last logon, which Prefill reads next time, changes only after a real connection.
            // The order of the list is stored in either case.
            if (Connected) {
                reg.WriteString(QStringLiteral("UserID"), txtUserID->text());
                reg.WriteString(QStringLiteral("Database"), cmbDataBase->text());
                reg.WriteString(QStringLiteral("Server"), txtServer->text());
                reg.WriteString(QStringLiteral("Windows"), windowsText(windows));
                reg.WriteBool(QStringLiteral("EncryptOption"), chkEncrypt->isChecked());
            }
            reg.WriteString(QStringLiteral("Sort"), ListToText(order));
        }
    }
    // Without the tick no entry is added or updated, but the order and the last logon are already
    // stored above.
    if (!chkSave->isChecked())
        return;

    int found = -1;
    // The first match is updated. The kind of login counts here, so a Windows login and an SQL
    // login to the same server and database are separate entries.
    for (int i = 0; i < lstUserID->ItemCount() && found < 0; ++i) {
        const QStringList sub = SubItems(i);
        if (sameText(lstUserID->Item(i).Caption, txtUserID->text()) && sameText(sub[siDatabase], cmbDataBase->text())
            && sameText(sub[siServer], txtServer->text()) && sameText(sub[siWindows], windowsText(windows)))
            found = i;
    }
    TzkRegistry reg;
    // Expects reg to be open on the entry's own key. User and database are not written here: a
    // matching entry already has them, apart from case, and a new one gets them before the call.
    auto writeEntry = [&] {
        reg.WriteString(QStringLiteral("Password"), ScrambleText(txtPassword->text()));
        reg.WriteString(QStringLiteral("Server"), txtServer->text());
        reg.WriteString(QStringLiteral("Windows"), windowsText(windows));
        reg.WriteString(QStringLiteral("Comment"), txtComment->text());
        reg.WriteInteger(QStringLiteral("ForegroundColor"), TzkConnectionManager::GetInvertColor(color));
        reg.WriteInteger(QStringLiteral("BackgroundColor"), color);
        reg.WriteBool(QStringLiteral("EncryptOption"), chkEncrypt->isChecked());
    };
    if (found >= 0) {
        if (reg.OpenKey(kDatabaseKey + QLatin1Char('\\') + SubItems(found).value(siKey), true))
            writeEntry();
    } else if (Connected) {
        // A new entry needs a successful logon. Its name is not in the order just stored, so
        // LoadList places it after the ordered ones.
        QStringList existing;
        if (reg.OpenKey(kDatabaseKey, true))
            existing = reg.GetKeyNames();
        // Closes the parent key so that the same registry object can open the new subkey.
        reg.CloseKey();
        QString name;
        // Takes the lowest free number, so the name of a deleted entry is used again: with DB000
        // and DB002 present the new one is DB001. The number has at least three digits, and 1000
        // gives DB1000.
        for (int n = 0;; ++n) {
            name = QString::asprintf("DB%.3d", n);
            if (!existing.contains(name, Qt::CaseInsensitive))
                break;
        }
        if (reg.OpenKey(kDatabaseKey + QLatin1Char('\\') + name, true)) {
            reg.WriteString(QStringLiteral("UserID"), txtUserID->text());
            reg.WriteString(QStringLiteral("Database"), cmbDataBase->text());
            writeEntry();
        }
    }
}

// --- Layout ----------------------------------------------------------------------------------

void TfrmLogon::LoadLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    // On the first run the values are missing and the design size applies. The minimum height of
    // 420 still holds for a smaller stored height.
    resize(reg.GetInteger(QStringLiteral("Width"), kDesignWidth),
           reg.GetInteger(QStringLiteral("Height"), kDesignHeight));
    // Only the first two columns are stored, because the last one stretches over the remaining
    // width.
    lstUserID->SetColumnWidth(0, reg.GetInteger(QStringLiteral("Col0"), 100));
    lstUserID->SetColumnWidth(1, reg.GetInteger(QStringLiteral("Col1"), 200));
}

void TfrmLogon::SaveLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kLayoutKey, true))
        return;
    reg.WriteInteger(QStringLiteral("Width"), width());
    reg.WriteInteger(QStringLiteral("Height"), height());
    reg.WriteInteger(QStringLiteral("Col0"), lstUserID->ColumnWidth(0));
    reg.WriteInteger(QStringLiteral("Col1"), lstUserID->ColumnWidth(1));
}

// --- Events ------------------------------------------------------------------------------------

int TfrmLogon::SelectedItem() const
{
    return lstUserID->SelectedIndex();
}

void TfrmLogon::UpdateActions()
{
    // The index is -1 without a selection, which disables all three list actions. With three
    // entries, index 0 allows only moving down, 1 both ways and 2 only moving up.
    const int index = SelectedItem();
    actUp->setEnabled(index > 0);
    actDown->setEnabled(index >= 0 && index < lstUserID->ItemCount() - 1);
    actDel->setEnabled(index >= 0);
    // Taken as they are: a login of blanks enables the button and is refused
    // by OK.
    actOk->setEnabled((chkSQLWindow->isChecked() || !txtUserID->text().isEmpty()) && !txtServer->text().isEmpty());
}

void TfrmLogon::lstUserIDSelected()
{
    const int item = SelectedItem();
    if (item < 0)
        return;
    const QStringList sub = SubItems(item);
    // Fields are overwritten without asking, and the comment and colour follow the entry too.
    // Losing the selection changes nothing.
    txtUserID->setText(lstUserID->Item(item).Caption);
    txtPassword->setText(sub.value(siPassword));
    txtServer->setText(sub.value(siServer));
    cmbDataBase->setText(sub.value(siDatabase));
    txtComment->setText(sub.value(siComment));
    // Set after the texts: switching to a Windows login clears user and password, while switching
    // back to an SQL login only enables the fields and keeps the texts just set.
    chkSQLWindow->setChecked(sub.value(siWindows) != QLatin1String("0"));
    cbxPersonalColor->SetSelected(colorOfText(sub.value(siBackColor)));
}

void TfrmLogon::chkSQLWindowClick()
{
    // A Windows login needs neither user nor password, so both are emptied and locked. Unticking
    // the box only unlocks them; the earlier texts do not come back.
    const bool sqlLogin = !chkSQLWindow->isChecked();
    for (TzkStrEdit *e : {txtUserID, txtPassword}) {
        e->setEnabled(sqlLogin);
        if (!sqlLogin)
            e->clear();
    }
}

void TfrmLogon::actOkExecute()
{
    // Checked again here because this method must not rely on the state the action had when it was
    // last refreshed.
    UpdateActions();
    if (!actOk->isEnabled())
        return;
    // Never the password: blanks at its ends are part of it.
    for (TzkStrEdit *e : {txtUserID, txtServer, cmbDataBase})
        e->setText(e->text().trimmed());
    // Tested after trimming: a user name of two blanks passes the check above, becomes empty and
    // is refused here with the dialog still open.
    if (!chkSQLWindow->isChecked() && txtUserID->text().isEmpty()) {
        ShowAppMessageFmt(QStringLiteral("%sを入力して下さい。"), {QStringLiteral("ユーザー名")}, MB_ICONWARNING);
        txtUserID->setFocus();
        return;
    }
    if (txtServer->text().isEmpty()) {
        ShowAppMessageFmt(QStringLiteral("%sを入力して下さい。"), {QStringLiteral("サーバー")}, MB_ICONWARNING);
        txtServer->setFocus();
        return;
    }
    accept();
}

void TfrmLogon::MoveSelected(int distance)
{
    const int index = SelectedItem();
    if (index < 0)
        return;
    // The distance is -1 or 1 from the actions. A move past either end does nothing, and a
    // completed one lasts only if SaveConnectionList runs later.
    const int target = index + distance;
    if (target < 0 || target >= lstUserID->ItemCount())
        return;
    // The item keeps its colour mark, its selection and the focus.
    lstUserID->MoveItem(index, target);
    lstUserID->MakeVisible(target);
    lstUserID->setFocus();
    UpdateActions();
}

void TfrmLogon::actDelExecute()
{
    const int item = SelectedItem();
    if (item < 0)
        return;
    {
        TzkRegistry reg;
        if (reg.OpenKey(kDatabaseKey, true)) {
            // The key name is read while the row still exists. The registry entry goes at once, so
            // cancelling the dialog does not bring it back. The stored order may still name it,
            // and LoadList drops such names.
            const QString name = SubItems(item).value(siKey);
            if (!name.isEmpty())
                reg.DeleteKey(name);
        }
    }
    lstUserID->DeleteItem(item);
    UpdateActions();
}

void TfrmLogon::actConnectionExecute()
{
    const bool save = chkSave->isChecked();
    // Ticked for the call only, so that SaveConnectionList gets past its early return and updates
    // an entry matching the fields before the list is read again. With false it neither adds an
    // entry nor changes the last logon.
    chkSave->setChecked(true);
    try {
        SaveConnectionList(false);
    } catch (...) {
        // The user's own choice is put back on failure too, before the exception goes on to the
        // caller.
        chkSave->setChecked(save);
        throw;
    }
    chkSave->setChecked(save);
    LoadConnectionList();
    // When there is nothing to import this call leaves by an exception. The tick is restored and
    // the list reloaded by then, so the dialog stays consistent.
    if (TfrmConnection::ShowWindow(lstUserID)) {
        LoadConnectionList();
        ShowAppMessage(QStringLiteral("接続情報を取り込みました。"), MB_ICONINFORMATION);
    }
}

bool TfrmLogon::lstUserIDKeyDown(QKeyEvent *event)
{
    // True tells the list that the key is used up. Delete counts as used even while the action is
    // disabled, and other keys keep their normal effect in the list.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        actOk->trigger();
        return true;
    }
    if (key == Qt::Key_Delete) {
        if (actDel->isEnabled())
            actDel->trigger();
        return true;
    }
    return false;
}
