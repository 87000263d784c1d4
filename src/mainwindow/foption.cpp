/*
 * Shows the options dialog and moves its values between the controls, the global zkOption record,
 * the stored settings and the open connection windows. The constructor builds the pages and loads
 * them from zkOption. OK checks the fields, copies them into zkOption and the keys into the
 * actions, and saves; a failed save brings the former values back and leaves the dialog open.
 * After an accepted close, ApplyChangedSettings compares zkOption with the copy taken before OK,
 * commits and switches the sessions and updates the windows. It also takes a flag for callers that
 * bring editor settings.
 */
#include "mainwindow/foption.h"

#include "connection/commitfirst.h"
#include "connection/fobject.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkimagelist.h"
#include "core/zknotices.h"
#include "core/zkoption.h"
#include "core/zkshortcut.h"
#include "core/zksub.h"
#include "core/zksub_datetime.h"
#include "core/zksqllog.h"
#include "core/zksub_dialogs.h"
#include "core/zkwindows.h"
#include "mainwindow/fmain.h"
#include "platform/db/dbconnection.h"
#include "platform/help/zkhhelp.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>
#include <utility>

namespace {

// Latin letters on one line and Japanese ones on the next, so the sample shows how a font draws
// both.
const QString kSample = QStringLiteral("ABCxzy\nあいう亜井宇");

// A top node of the key tree: its caption and the names of the actions below it. A name is looked
// up with TfrmMain::Action when the tree is built, and one that gives no action is left out of the
// tree.
struct ShortCutRoot
{
    const char *caption;
    QList<const char *> actions;
};

// Groups and commands appear in this order. A command that is not listed cannot be given another
// key in the dialog, and its key takes no part in the duplicate test of lstShortCutKeyUp.
const QList<ShortCutRoot> kShortCutRoots = {
    {"ファイルメニュー", {"actDBCommit", "actDBRollback", "actDBLogon", "actDBLogoff", "actFileExit"}},
    {"編集メニュー", {"actEditUndo",      "actEditRedo",      "actEditCut",        "actEditCopy",    "actEditPaste",
                      "actEditDelete",    "actEditSelectAll", "actEditSelectMode", "actEditFind",    "actEditFindNext",
                      "actEditFindPrev",  "actEditReplace",   "actEditJump",       "actEditFormat",  "actEditGetSQL",
                      "actEditComment",   "actEditUpperCase", "actEditLowerCase",  "actEditIndentF", "actEditIndentR",
                      "actEditMacroSave", "actEditMacroExec", "actEditJumpDefine"}},
    {"オブジェクトリストメニュー",
     {"actNew",  "actOpenDefine",  "actOpenData",     "actOpenDataTop", "actOpenSource", "actScript",      "actPrint",
      "actLoad", "actViewField",   "actGrant",        "actCross",       "actMatrix",     "actAnalyze",     "actComment",
      "actExec", "actConstEnable", "actConstDisable", "actSynonym",     "actGrep",       "actAddWorkSpace"}},
    {"表示メニュー", {"actViewSQL", "actViewScript", "actViewTemplate"}},
    {"管理メニュー",
     {"actAdminUser", "actAdminSession", "actAdminLock", "actAdminStorage", "actAdminDatabase", "actAdminJob",
      "actAdminBackup", "actAdminRestore", "actAdminLoad", "actAdminAttach"}},
    {"ツールメニュー",
     {"actToolCommandSetup", "actToolReportSetup", "actViewComp", "actToolIndexAdviser", "actViewSQLCatch",
      "actViewSQLCRUD", "actToolDBTest", "actViewMS", "actViewMSDTS", "actToolOption", "actToolEditorOption",
      "actToolScriptOption"}},
};

// Null when there is no main window or it is of another type; the callers test for that.
TfrmMain *mainForm()
{
    return dynamic_cast<TfrmMain *>(zkMainForm);
}

// The open connection windows of the main window.
QList<TfrmObject *> connectionWindows()
{
    // Collected anew for each use, because windows can close while a commit waits. Without a main
    // window or an MDI area the list is empty.
    QList<TfrmObject *> out;
    TfrmMain *main = mainForm();
    if (!main || !main->MDIClient())
        return out;
    for (QMdiSubWindow *w : main->MDIClient()->subWindowList())
        if (auto *form = qobject_cast<TfrmObject *>(w->widget()))
            out << form;
    return out;
}

// addTab makes the tab widget the page's owner. The tabs stand in the order in which buildPages
// calls this.
QWidget *page(QTabWidget *tabs, const char *name, const char *caption)
{
    auto *w = new QWidget(tabs);
    w->setObjectName(QLatin1String(name));
    tabs->addTab(w, QString::fromUtf8(caption));
    return w;
}

// Selects the stored face in the list and draws the sample in it. The sample gets the font also
// when the face is not listed, and a size of 0 or less becomes 10, as setPointSize wants a
// positive number.
void selectFont(QListWidget *list, QPlainTextEdit *sample, const QString &face, int size)
{
    // Clearing the selection leaves the current item where it was, so that is reset too; otherwise
    // a face that is not found would leave the former row current.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    // Exact text only: a face that is not installed selects nothing.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == face) {
            list->setCurrentRow(i);
            list->scrollToItem(list->item(i));
            break;
        }
    // Selecting a row from code emits no itemClicked, so the handler set in fontBox does not run
    // and the sample is changed here.
    QFont font(face);
    font.setPointSize(size > 0 ? size : 10);
    font.setFixedPitch(true);
    sample->setFont(font);
}

// Writes the face only when a row is selected. A stored face that is not installed selects nothing
// in selectFont, so it passes through OK unchanged instead of being emptied.
void storeFont(const QListWidget *list, QString &face)
{
    const QList<QListWidgetItem *> selected = list->selectedItems();
    if (!selected.isEmpty())
        face = selected.first()->text();
}

// Leaving a size field: blank shows the sample's size; otherwise the sample
// takes the field's number (10 for a text that is none).
void sizeFieldExit(TzkNumEdit *field, QPlainTextEdit *sample)
{
    // Starting from the sample's own font keeps the face chosen in the list; the size alone
    // changes.
    QFont font = sample->font();
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        field->setText(QString::number(font.pointSize()));
        return;
    }
    bool ok = false;
    const int size = text.toInt(&ok);
    // "14" draws the sample at 14 points. "0" draws it at 10 but stays in the field, where
    // checkFields refuses it on OK.
    font.setPointSize(ok && size > 0 ? size : 10);
    sample->setFont(font);
}

} // namespace

// --- Radio group -------------------------------------------------------------------------------

TzkOptionRadioGroup::TzkOptionRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent)
    , m_group(new QButtonGroup(this))
{
    auto *grid = new QGridLayout(this);
    // The item's position becomes its id in the button group, so ids and item indexes are the same
    // numbers. Rows fill from the left: with 2 columns, item 3 goes to row 1, column 1. columns
    // divides, so it must be at least 1.
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        m_group->addButton(b, i);
        grid->addWidget(b, i / columns, i % columns);
    }
}

// Gives -1 while no button is checked, which is what QButtonGroup reports; a caller that stores
// the number has to deal with it.
int TzkOptionRadioGroup::ItemIndex() const
{
    return m_group->checkedId();
}

// An index without a button changes nothing. A stored number outside the range thus leaves a new
// group with no button checked.
void TzkOptionRadioGroup::SetItemIndex(int index)
{
    if (QAbstractButton *b = m_group->button(index))
        b->setChecked(true);
}

// Null when no button has this index.
QAbstractButton *TzkOptionRadioGroup::Button(int index) const
{
    return m_group->button(index);
}

// --- Key tree ----------------------------------------------------------------------------------

bool TzkShortCutTree::event(QEvent *event)
{
    // Every key is a candidate for assignment: no shortcut, mnemonic or
    // help key may take it first.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt send the key to this widget as an ordinary press. A key
        // that is a menu shortcut already, such as F5, reaches the tree and does not run its
        // command.
        event->accept();
        return true;
    }
    return TzkTreeView::event(event);
}

bool TzkShortCutTree::focusNextPrevChild(bool)
{
    // Tab is assignable: it must not move the focus away.
    return false;
}

// A press moves the selection or does nothing; the assigning happens on release, in
// keyReleaseEvent, once the whole combination is known.
void TzkShortCutTree::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The bare arrow and paging keys move through the tree. The keypad flag is let through
        // because such keys can carry it. With Ctrl, Shift or Alt they are not passed to the view
        // and end at the accept() below.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            TzkTreeView::keyPressEvent(event);
            return;
        }
        break;
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The dialog's own keys.
        event->ignore();
        return;
    default: break;
    }
    // Taken without effect, so that a letter does not start the view's search by typing and the
    // key does not travel on to the dialog.
    event->accept();
}

void TzkShortCutTree::keyReleaseEvent(QKeyEvent *event)
{
    // A key held down sends repeated releases before the real one. They are dropped, so that one
    // stroke assigns once and a duplicate is not reported over and over.
    if (event->isAutoRepeat() || !OnKeyUp) {
        event->accept();
        return;
    }
    OnKeyUp(event);
    event->accept();
}

// --- The dialog --------------------------------------------------------------------------------

bool TfrmOption::ShowWindow()
{
    // The unique_ptr owns the dialog and destroys it on each way out. ApplyControls runs after the
    // modal loop and for an accepted dialog only; by then btnOkClick has filled and saved zkOption
    // and has put the former values into m_before.
    TfrmMain *main = mainForm();
    std::unique_ptr<TfrmOption> form(new TfrmOption(main ? static_cast<QObject *>(main->Window()) : nullptr));
    if (form->ShowModal() != QDialog::Accepted)
        return false;
    form->ApplyControls();
    return true;
}

// The order of the calls matters. buildPages creates the controls, so it comes before the page is
// chosen and before LoadControls fills them; pagOptionChange comes last and sets the focus rules
// for the page that was chosen.
TfrmOption::TfrmOption(QObject *AOwner)
    : TzkForm(AOwner)
{
    setObjectName(QStringLiteral("frmOption"));
    setWindowTitle(QStringLiteral("オプション"));
    setWindowFlags((windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)
                   & ~Qt::WindowSystemMenuHint);
    setProperty("HelpContext", 50100);
    buildPages();
    InitForm();
    pagOption->setCurrentWidget(tabObjectList);
    LoadControls();
    // The external-script command is never offered (it needs a restart of
    // the server that the dialog cannot follow up).
    chkScriptexec->setEnabled(false);
    btnScriptexec->setEnabled(false);
    chkKeepAliveEnabledClick();
    pagOptionChange();
}

// The focus watch is cut first, since the focus can still move while the widgets are destroyed and
// the handler would then reach into a dialog half gone. Closing with the focus in the key tree
// leaves the help detached, so it is attached again here.
TfrmOption::~TfrmOption()
{
    disconnect(m_focusWatch);
    if (m_helpDetached)
        lstShortCutExit();
}

void TfrmOption::btnHelpClick()
{
    ApplicationHelp::HelpContext(HelpContext());
}

// While the key tree has the focus the application's help handler is taken away, so that F1 can be
// assigned like another key instead of opening the help. The flag tells the focus watch and the
// destructor that it has to come back.
void TfrmOption::lstShortCutEnter()
{
    ApplicationHelp::SetOnHelp(nullptr);
    m_helpDetached = true;
}

// Clears the flag before attaching, so the help is put back once per detaching. Without a main
// window or its help object nothing is attached.
void TfrmOption::lstShortCutExit()
{
    m_helpDetached = false;
    if (TfrmMain *main = mainForm(); main && main->hlpMain())
        main->hlpMain()->Attach();
}

// Creates the controls, names and connections without option values, which LoadControls brings.
// The helper lambdas take a member pointer by reference and set it, so a control is created at the
// place where it is laid out. Several of them capture locals of this method by reference and can
// be used only while it runs; the handlers given to connect() capture this or copied pointers
// instead.
void TfrmOption::buildPages()
{
    auto *root = new QVBoxLayout(this);
    pagOption = new QTabWidget(this);
    pagOption->setObjectName(QStringLiteral("pagOption"));
    root->addWidget(pagOption, 1);
    auto *footer = new QHBoxLayout;
    footer->addStretch(1);
    auto button = [this, footer](QPushButton *&b, const char *name, const char *caption) {
        b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
        // A push button in a dialog would otherwise become the default while it has the focus.
        // Switched off, Enter on Cancel or Help still means OK, the default set below.
        b->setAutoDefault(false);
        footer->addWidget(b);
    };
    button(btnOk, "btnOk", "OK");
    button(btnCancel, "btnCancel", "キャンセル");
    button(btnHelp, "btnHelp", "ヘルプ");
    btnOk->setDefault(true);
    root->addLayout(footer);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });

    // Null without a main window; the type buttons then show text in place of an icon.
    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    auto check = [](QWidget *parent, QLayout *layout, QCheckBox *&c, const char *name, const char *caption) {
        c = new QCheckBox(QString::fromUtf8(caption), parent);
        c->setObjectName(QLatin1String(name));
        layout->addWidget(c);
        return c;
    };
    auto num = [](QWidget *parent, TzkNumEdit *&e, const char *name, int digits) {
        e = new TzkNumEdit(parent);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(digits);
        // Room for the digits and two more, plus 12 pixels for the frame: a field of 3 digits is
        // five zeros and 12 pixels wide.
        e->setFixedWidth(e->fontMetrics().horizontalAdvance(QLatin1Char('0')) * (digits + 2) + 12);
        return e;
    };
    auto str = [](QWidget *parent, TzkStrEdit *&e, const char *name) {
        e = new TzkStrEdit(parent);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto label = [](QWidget *parent, const QString &text) { return new QLabel(text, parent); };
    // A path field with its picker button on one row.
    auto pathRow = [&](QWidget *parent, TzkStrEdit *&field, const char *fieldName, QPushButton *&b,
                       const char *buttonName) {
        auto *row = new QHBoxLayout;
        row->addWidget(str(parent, field, fieldName), 1);
        b = new QPushButton(QStringLiteral("..."), parent);
        b->setObjectName(QLatin1String(buttonName));
        b->setFixedWidth(28);
        row->addWidget(b);
        return row;
    };
    auto labelled = [](QWidget *parent, QLayout *layout, const QString &caption, QWidget *field,
                       const QString &after = QString()) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(caption, parent));
        row->addWidget(field);
        if (!after.isEmpty())
            row->addWidget(new QLabel(after, parent));
        row->addStretch(1);
        // Only a box layout can take the row at its end; with another kind the row is returned
        // without being placed. The calls below pass box layouts.
        if (auto *box = qobject_cast<QBoxLayout *>(layout))
            box->addLayout(row);
        return row;
    };
    auto comboOf = [](QWidget *parent, QComboBox *&c, const char *name, const QStringList &items, bool editable) {
        c = new QComboBox(parent);
        c->setObjectName(QLatin1String(name));
        c->setEditable(editable);
        c->addItems(items);
        return c;
    };
    auto fontBox = [&](QWidget *parent, const QString &title, QListWidget *&list, const char *listName,
                       TzkNumEdit *&size, const char *sizeName, QPlainTextEdit *&sample, const char *sampleName) {
        auto *box = new QGroupBox(title, parent);
        auto *grid = new QGridLayout(box);
        list = new QListWidget(box);
        list->setObjectName(QLatin1String(listName));
        // Sorted by name, so a face has no fixed row; selectFont and storeFont work with the text
        // and not with a position.
        list->setSortingEnabled(true);
        list->addItems(QFontDatabase::families());
        list->setMinimumHeight(90);
        grid->addWidget(list, 0, 0, 3, 1);
        grid->addWidget(new QLabel(QStringLiteral("サイズ(pt)"), box), 0, 1);
        grid->addWidget(num(box, size, sizeName, 3), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("サンプル"), box), 1, 1);
        sample = new QPlainTextEdit(box);
        sample->setObjectName(QLatin1String(sampleName));
        sample->setReadOnly(true);
        sample->setPlainText(kSample);
        sample->setMinimumHeight(60);
        grid->addWidget(sample, 2, 1, 1, 2);
        grid->setColumnStretch(0, 3);
        grid->setColumnStretch(1, 2);
        // sample is a reference to a member. The handler gets a copy of the pointer, as a
        // reference to this lambda's parameter would not hold after the call.
        QPlainTextEdit *s = sample;
        // A click changes the sample's face and keeps its size; the size comes from the size field
        // through sizeFieldExit.
        connect(list, &QListWidget::itemClicked, box, [s](QListWidgetItem *item) {
            QFont font = s->font();
            font.setFamily(item->text());
            s->setFont(font);
        });
        return box;
    };

    // --- オブジェクトリスト
    tabObjectList = page(pagOption, "tabObjectList", "オブジェクトリスト");
    {
        auto *v = new QVBoxLayout(tabObjectList);
        // Item 1 is the order by object type first. ApplyChangedSettings tests for this 1 when it
        // chooses the tree button, so the items cannot change places by themselves.
        rdoSort = new TzkOptionRadioGroup(QStringLiteral("ツリー順序"),
                                          {QStringLiteral("データベース → オブジェクトタイプ 順"),
                                           QStringLiteral("オブジェクトタイプ → データベース 順")},
                                          2, tabObjectList);
        rdoSort->setObjectName(QStringLiteral("rdoSort"));
        v->addWidget(rdoSort);
        grpObjType = new QGroupBox(QStringLiteral("表示するオブジェクトタイプ"), tabObjectList);
        grpObjType->setObjectName(QStringLiteral("grpObjType"));
        auto *gl = new QHBoxLayout(grpObjType);
        auto *bar = new QToolBar(grpObjType);
        bar->setObjectName(QStringLiteral("pnlTree1Obj"));
        bar->setIconSize(QSize(16, 16));
        gl->addWidget(bar);
        // A row per type button; the loop creates the button and stores it through the member's
        // address. image is the icon's number in the main image list, the same number the work
        // space keeps as an object's type, such as 46 for an index.
        const struct
        {
            QToolButton **button;
            const char *name;
            const char *hint;
            int image;
        } kinds[] = {{&btnTable, "btnTable", "テーブル", 45},     {&btnIndex, "btnIndex", "インデックス", 46},
                     {&btnView, "btnView", "ビュー", 47},         {&btnProc, "btnProc", "プロシージャ", 51},
                     {&btnFunc, "btnFunc", "ファンクション", 52}, {&btnTrigger, "btnTrigger", "トリガー", 57},
                     {&btnSeq, "btnSeq", "シーケンス", 58},       {&btnSynonym, "btnSynonym", "シノニム", 60},
                     {&btnConst, "btnConst", "制約", 66}};
        for (const auto &k : kinds) {
            auto *b = new QToolButton(bar);
            b->setObjectName(QLatin1String(k.name));
            b->setCheckable(true);
            b->setToolTip(QString::fromUtf8(k.hint));
            // Without an image list, or without this picture in it, the button would be blank, so
            // the hint becomes its text.
            if (images && images->HasImage(k.image))
                b->setIcon(images->Icon(k.image));
            else
                b->setText(QString::fromUtf8(k.hint));
            bar->addWidget(b);
            *k.button = b;
        }
        v->addWidget(grpObjType);
        check(tabObjectList, v, chkUserFirst, "chkUserFirst", "接続データベースを一番最初に表示する");
        check(tabObjectList, v, chkData, "chkData", "オブジェクト固有の詳細情報を表示する");
        check(tabObjectList, v, chkProgress, "chkProgress", "一覧表示中の途中経過を表示する");
        check(tabObjectList, v, chkRowSelect, "chkRowSelect", "オブジェクト選択時、行全体を反転する");
        check(tabObjectList, v, chkDelErr, "chkDelErr", "オブジェクト一括削除時のエラーを無視する");
        check(tabObjectList, v, chkFind, "chkFind", "絞り込み検索機能を表示する");
        check(tabObjectList, v, chkFindAuto, "chkFindAuto", "総称検索を行う ( LIKE '%検索値%' )");
        chkFindAuto->setContentsMargins(20, 0, 0, 0);
        check(tabObjectList, v, chkShowSysObj, "chkShowSysObj", "システムオブジェクトを表示");
        check(tabObjectList, v, chkShowFragment, "chkShowFragment", "断片化の割合を初期表示 (インデックス一覧)");
        v->addStretch(1);
        // toggled also comes when LoadControls changes the box, so the dependent box follows the
        // stored value as well as a click.
        connect(chkFind, &QCheckBox::toggled, this, [this] { chkFindClick(); });
    }

    // --- 定義情報
    tabDefine = page(pagOption, "tabDefine", "定義情報");
    {
        auto *v = new QVBoxLayout(tabDefine);
        v->addWidget(label(tabDefine, QStringLiteral("各種オブジェクト定義画面の、共通設定を入力します。")));
        // The item order is that of TOpenMode, as StoreControls casts the index to it.
        labelled(tabDefine, v, QStringLiteral("初期表示タブ"),
                 comboOf(tabDefine, cmbOpenMode, "cmbOpenMode",
                         {QStringLiteral("定義情報"), QStringLiteral("ソース情報"), QStringLiteral("データ")}, false));
        check(tabDefine, v, chkShowDDL, "chkShowDDL", "定義変更時に実行される DDL 文を表示する");
        check(tabDefine, v, chkCloseDDL, "chkCloseDDL",
              "定義変更時にエラーが発生しなかった場合、自動で DDL 実行画面を閉じる");
        check(tabDefine, v, chkBackupData, "chkBackupData", "テーブル再作成時に、データ退避テーブルを作成する");
        check(tabDefine, v, chkShowStorageSource, "chkShowStorageSource", "SQL文に領域情報を含める");
        check(tabDefine, v, chkDefaultAutoQuote, "chkDefaultAutoQuote",
              "省略時値に文字列を指定した際、シングルクォーテーョンを自動付加する(TABLE)");
        check(tabDefine, v, chkShowColumnSource, "chkShowColumnSource", "SQL文に項目名を含める(VIEW)");
        // Saving the source before and after a change takes the same controls, so one lambda
        // builds both blocks. The head box lies outside the group, so it can still be clicked
        // while the group is disabled.
        auto sourceGroup = [&](QCheckBox *&head, const char *headName, const char *headCaption, QGroupBox *&group,
                               const char *groupName, QCheckBox *&dialog, const char *dialogName, QCheckBox *&renum,
                               const char *renumName, QCheckBox *&hist, const char *histName, TzkStrEdit *&dir,
                               const char *dirName, QPushButton *&dirButton, const char *dirButtonName,
                               const char *labelName) {
            check(tabDefine, v, head, headName, headCaption);
            group = new QGroupBox(tabDefine);
            group->setObjectName(QLatin1String(groupName));
            auto *g = new QVBoxLayout(group);
            auto *row = new QHBoxLayout;
            check(group, row, dialog, dialogName, "ダイアログ表示");
            check(group, row, renum, renumName, "自動採番");
            check(group, row, hist, histName, "修正履歴");
            row->addStretch(1);
            g->addLayout(row);
            auto *dirRow = new QHBoxLayout;
            auto *l = new QLabel(QStringLiteral("出力先"), group);
            l->setObjectName(QLatin1String(labelName));
            dirRow->addWidget(l);
            dirRow->addLayout(pathRow(group, dir, dirName, dirButton, dirButtonName), 1);
            g->addLayout(dirRow);
            v->addWidget(group);
        };
        sourceGroup(chkBeforeSource, "chkBeforeSource", "変更前のソースを保存する", grpBeforeSource, "grpBeforeSource",
                    chkBeforeSrcDialog, "chkBeforeSrcDialog", chkBeforeSrcRenum, "chkBeforeSrcRenum", chkBeforeSrcHead,
                    "chkBeforeSrcHead", txtBeforeSource, "txtBeforeSource", btnBeforeSource, "btnBeforeSource",
                    "lblBeforeSource");
        sourceGroup(chkAfterSource, "chkAfterSource", "変更後のソースを保存する", grpAfterSource, "grpAfterSource",
                    chkAfterSrcDialog, "chkAfterSrcDialog", chkAfterSrcRenum, "chkAfterSrcRenum", chkAfterSrcHead,
                    "chkAfterSrcHead", txtAfterSource, "txtAfterSource", btnAfterSource, "btnAfterSource",
                    "lblAfterSource");
        v->addStretch(1);
        connect(chkBeforeSource, &QCheckBox::toggled, this, [this] { chkBeforeSourceClick(); });
        connect(chkAfterSource, &QCheckBox::toggled, this, [this] { chkAfterSourceClick(); });
    }

    // --- SQL実行
    tabSQL = page(pagOption, "tabSQL", "SQL実行");
    {
        auto *v = new QVBoxLayout(tabSQL);
        auto *exec = new QGroupBox(QStringLiteral("SQL実行"), tabSQL);
        auto *ev = new QVBoxLayout(exec);
        labelled(exec, ev, QStringLiteral("SQL履歴数"), num(exec, txtSQLBuf, "txtSQLBuf", 3));
        check(exec, ev, chkUsePartial, "chkUsePartial", "文字選択された範囲のSQLのみを実行する");
        v->addWidget(exec);
        auto *builder = new QGroupBox(QStringLiteral("SQLビルダ"), tabSQL);
        auto *bv = new QVBoxLayout(builder);
        bv->addWidget(fontBox(builder, QStringLiteral(" ダイアグラム部 "), lstDiagramFontName, "lstDiagramFontName",
                              txtDiagramFontSize, "txtDiagramFontSize", txtDiagramFontSample, "txtDiagramFontSample"));
        bv->addWidget(fontBox(builder, QStringLiteral(" グリッド部 "), lstGridFontName, "lstGridFontName",
                              txtGridFontSize, "txtGridFontSize", txtGridFontSample, "txtGridFontSample"));
        v->addWidget(builder, 1);
        // editingFinished comes on Enter and when the field loses the focus, so the sample follows
        // a finished number and not each digit. The result font's field is connected at the end of
        // this method, together with other fields.
        connect(txtDiagramFontSize, &QLineEdit::editingFinished, this,
                [this] { sizeFieldExit(txtDiagramFontSize, txtDiagramFontSample); });
        connect(txtGridFontSize, &QLineEdit::editingFinished, this,
                [this] { sizeFieldExit(txtGridFontSize, txtGridFontSample); });
    }

    // --- データ
    tabQuery = page(pagOption, "tabQuery", "データ");
    {
        auto *v = new QVBoxLayout(tabQuery);
        auto *top = new QHBoxLayout;
        top->addWidget(fontBox(tabQuery, QStringLiteral(" 結果表示 "), lstDataFontName, "lstDataFontName",
                               txtDataFontSize, "txtDataFontSize", txtDataFontSample, "txtDataFontSample"),
                       1);
        auto *right = new QVBoxLayout;
        // The item's position is what zkOption stores, here 0 to 2. An item put in front of
        // another would give saved settings a new meaning; the same goes for the other radio
        // groups and the combos stored by index.
        rdoDataShowMode = new TzkOptionRadioGroup(
            QStringLiteral("横方向出力時の表示方法"),
            {QStringLiteral("標準"), QStringLiteral("左寄せ"), QStringLiteral("右寄せ")}, 3, tabQuery);
        rdoDataShowMode->setObjectName(QStringLiteral("rdoDataShowMode"));
        right->addWidget(rdoDataShowMode);
        labelled(tabQuery, right, QStringLiteral("縦方向出力時の最大列幅(字数)"),
                 num(tabQuery, txtDataColWidthV, "txtDataColWidthV", 3));
        labelled(tabQuery, right, QStringLiteral("横方向出力時の列幅(字数)"),
                 num(tabQuery, txtDataColWidthH, "txtDataColWidthH", 3));
        right->addStretch(1);
        top->addLayout(right, 1);
        v->addLayout(top, 1);
        check(tabQuery, v, chkDraw100ColOver, "chkDraw100ColOver", "100列以上表示する際に列幅調整を行う");
        // Nine digits end at 999999999, below the 2147483647 an int can hold.
        labelled(tabQuery, v, QStringLiteral("件数を指定して開く場合の既定レコード件数"),
                 num(tabQuery, txtDefTopRecord, "txtDefTopRecord", 9));
        {
            auto *row = new QHBoxLayout;
            lblTestRecord = new QLabel(QStringLiteral("データ生成テストで表示する規定レコード件数"), tabQuery);
            lblTestRecord->setObjectName(QStringLiteral("lblTestRecord"));
            row->addWidget(lblTestRecord);
            row->addWidget(num(tabQuery, txtTestRecord, "txtTestRecord", 9));
            row->addStretch(1);
            v->addLayout(row);
        }
        auto *grid = new QGridLayout;
        // check() appends to a layout and cannot name a cell, so the boxes of this grid are
        // created here with their row and column.
        auto gridCheck = [&](QCheckBox *&c, const char *name, const char *caption, int r, int col) {
            c = new QCheckBox(QString::fromUtf8(caption), tabQuery);
            c->setObjectName(QLatin1String(name));
            grid->addWidget(c, r, col);
        };
        gridCheck(chkUpdateMode, "chkUpdateMode", "初期状態をデータ編集可能にする", 0, 0);
        gridCheck(chkShowNull, "chkShowNull", "NULL値を表示する", 0, 1);
        gridCheck(chkAddStripe, "chkAddStripe", "グリッドを一行ごとに色分けする", 1, 0);
        gridCheck(chkCurrecyInNumericFormat, "chkCurrecyInNumericFormat", "通貨型のデータを数値として表示する", 1, 1);
        v->addLayout(grid);
        auto *bottom = new QHBoxLayout;
        auto *where = new QGroupBox(QStringLiteral(" テーブル・ビュー表示 "), tabQuery);
        auto *wv = new QVBoxLayout(where);
        check(where, wv, chkShowWhereGrid, "chkShowWhereGrid", "抽出条件・ソート順設定画面を予め開いておく");
        check(where, wv, chkWhereAutoQuote, "chkWhereAutoQuote",
              "抽出条件に文字列を指定した際、シングルクォーテーションを自動付加する");
        bottom->addWidget(where, 1);
        auto *date = new QGroupBox(QStringLiteral("日付型の書式"), tabQuery);
        auto *dv = new QVBoxLayout(date);
        // The box is editable and its text is stored, not its index, so a format outside the list
        // can be used.
        labelled(date, dv, QStringLiteral("日付"),
                 comboOf(date, cmbDateFormat, "cmbDateFormat",
                         {QStringLiteral("yy/MM/dd"), QStringLiteral("yyyy/MM/dd"), QStringLiteral("MM/dd/yy"),
                          QStringLiteral("MM/dd/yyyy"), QStringLiteral("dd/MM/yy"), QStringLiteral("dd/MM/yyyy")},
                         true));
        // The time format is kept as it is; the field is not shown.
        comboOf(date, cmbTimeFormat, "cmbTimeFormat", {QStringLiteral("HH:mm:ss"), QStringLiteral("HH:mm:ss.zzz")},
                true);
        cmbTimeFormat->setVisible(false);
        bottom->addWidget(date);
        v->addLayout(bottom);
    }

    // --- キー操作
    tabKey = page(pagOption, "tabKey", "キー操作");
    {
        auto *v = new QVBoxLayout(tabKey);
        lstShortCut = new TzkShortCutTree(tabKey);
        lstShortCut->setObjectName(QStringLiteral("lstShortCut"));
        lstShortCut->SetHeaderSections({{QStringLiteral("機能"), 420}, {QStringLiteral("ショートカット"), 180}});
        lstShortCut->header()->setObjectName(QStringLiteral("hedShortCut"));
        lstShortCut->setFrameShape(QFrame::NoFrame);
        // A typed key has to assign a shortcut, not open an editor on the row.
        lstShortCut->setEditTriggers(QAbstractItemView::NoEditTriggers);
        lstShortCut->setSelectionBehavior(QAbstractItemView::SelectRows);
        lstShortCut->setAllColumnsShowFocus(true);
        // The selected row in white on the menu highlight, focused or not.
        QPalette pal = lstShortCut->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(g, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
            pal.setColor(g, QPalette::HighlightedText, Qt::white);
        }
        lstShortCut->setPalette(pal);
        lstShortCut->OnKeyUp = [this](QKeyEvent *e) { lstShortCutKeyUp(e); };
        // The connection is kept for the destructor to cut. The help is detached when the tree
        // gets the focus and attached when it loses it; the flag in the second test keeps the exit
        // from running without an entry before it.
        m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
            if (now == lstShortCut)
                lstShortCutEnter();
            else if (old == lstShortCut && m_helpDetached)
                lstShortCutExit();
        });
        v->addWidget(lstShortCut, 1);
        v->addWidget(label(
            tabKey, QStringLiteral(
                        "項目を選択し、割り当てたいショートカットキーを入力して下さい。(削除したい場合はSPACEキー)")));
    }

    // --- 外部出力
    tabOutput = page(pagOption, "tabOutput", "外部出力");
    {
        auto *v = new QVBoxLayout(tabOutput);
        auto *file = new QGroupBox(QStringLiteral(" ファイル入出力 "), tabOutput);
        auto *fv = new QGridLayout(file);
        fv->addWidget(new QLabel(QStringLiteral("デフォルトの出力先"), file), 0, 0);
        fv->addLayout(pathRow(file, txtFileDir, "txtFileDir", btnFileDir, "btnFileDir"), 0, 1);
        fv->addWidget(new QLabel(QStringLiteral("テキストファイルの形式"), file), 1, 0);
        fv->addWidget(comboOf(file, cmbEncoding, "cmbEncoding",
                              {QStringLiteral("SHIFT-JIS"), QStringLiteral("UTF-7"), QStringLiteral("UTF-8"),
                               QStringLiteral("UTF-16 (LE)"), QStringLiteral("UTF-16 (BE)")},
                              false),
                      1, 1, Qt::AlignLeft);
        v->addWidget(file);
        auto *excel = new QGroupBox(QStringLiteral(" EXCEL出力 "), tabOutput);
        auto *xv = new QVBoxLayout(excel);
        {
            auto *row = new QHBoxLayout;
            row->addWidget(new QLabel(QStringLiteral("デフォルトの出力先"), excel));
            row->addLayout(pathRow(excel, txtExcelDir, "txtExcelDir", btnExcelDir, "btnExcelDir"), 1);
            xv->addLayout(row);
        }
        auto *mid = new QHBoxLayout;
        rdoExcel = new TzkOptionRadioGroup(QStringLiteral(" 出力方向 "),
                                           {QStringLiteral("縦方向"), QStringLiteral("横方向")}, 2, excel);
        rdoExcel->setObjectName(QStringLiteral("rdoExcel"));
        mid->addWidget(rdoExcel);
        auto *checks = new QVBoxLayout;
        check(excel, checks, chkExcelHeader, "chkExcelHeader", "列タイトルを出力する");
        check(excel, checks, chkExcelRefresh, "chkExcelRefresh", "最新のデータを読み直してから出力する");
        check(excel, checks, chkExcelDialog, "chkExcelDialog", "標準ダイアログを使用する");
        mid->addLayout(checks, 1);
        xv->addLayout(mid);
        check(excel, xv, chkExcelExportAsString, "chkExcelExportAsString",
              "数値データを文字列として出力する（16桁以上の数値を出力する場合などに使用）");
        auto *form = new QGroupBox(QStringLiteral(" フォームファイル名 "), excel);
        auto *fg = new QGridLayout(form);
        fg->addWidget(new QLabel(QStringLiteral("ＳＱＬ結果"), form), 0, 0);
        fg->addLayout(pathRow(form, txtFormSQL, "txtFormSQL", btnFormSQL, "btnFormSQL"), 0, 1);
        {
            auto *row = new QHBoxLayout;
            row->addWidget(new QLabel(QStringLiteral("開始行"), form));
            // Five digits let 99999 be typed; checkFields holds the number to 1 to 65535.
            row->addWidget(num(form, txtSQLTop, "txtSQLTop", 5));
            row->addWidget(new QLabel(QStringLiteral("桁"), form));
            row->addWidget(comboOf(form, cmbSQLLeft, "cmbSQLLeft", ColumnLetters(), false));
            row->addStretch(1);
            fg->addLayout(row, 1, 1);
        }
        fg->addWidget(new QLabel(QStringLiteral("マトリックス表"), form), 2, 0);
        fg->addLayout(pathRow(form, txtFormMatrix, "txtFormMatrix", btnFormMatrix, "btnFormMatrix"), 2, 1);
        {
            auto *row = new QHBoxLayout;
            row->addWidget(new QLabel(QStringLiteral("頁行数"), form));
            row->addWidget(num(form, txtMatrixRow, "txtMatrixRow", 5));
            row->addWidget(new QLabel(QStringLiteral("桁数"), form));
            row->addWidget(num(form, txtMatrixCol, "txtMatrixCol", 3));
            row->addStretch(1);
            fg->addLayout(row, 3, 1);
        }
        xv->addWidget(form);
        v->addWidget(excel);
        auto *clip = new QGroupBox(QStringLiteral(" クリップボード出力 "), tabOutput);
        auto *cv = new QHBoxLayout(clip);
        rdoPasteColumn = new TzkOptionRadioGroup(QStringLiteral("項目区切り文字"),
                                                 {QStringLiteral("タブ"), QStringLiteral("カンマ")}, 2, clip);
        rdoPasteColumn->setObjectName(QStringLiteral("rdoPasteColumn"));
        cv->addWidget(rdoPasteColumn);
        auto *pc = new QVBoxLayout;
        check(clip, pc, chkPasteHeader, "chkPasteHeader", "列タイトルを出力する");
        check(clip, pc, chkPasteDialog, "chkPasteDialog", "出力時に確認ダイアログを表示する");
        cv->addLayout(pc, 1);
        v->addWidget(clip);
        v->addStretch(1);
    }

    // --- 外部出力2
    tabOutput2 = page(pagOption, "tabOutput2", "外部出力2");
    {
        auto *v = new QVBoxLayout(tabOutput2);
        auto *csv = new QGroupBox(QStringLiteral("CSV出力"), tabOutput2);
        auto *cv = new QVBoxLayout(csv);
        {
            auto *row = new QHBoxLayout;
            row->addWidget(new QLabel(QStringLiteral("デフォルトの出力先"), csv));
            row->addLayout(pathRow(csv, txtCSVDir, "txtCSVDir", btnCSVDir, "btnCSVDir"), 1);
            cv->addLayout(row);
        }
        labelled(csv, cv, QStringLiteral("改行コード"),
                 comboOf(csv, cmbLineBreak, "cmbLineBreak", {QStringLiteral("CR+LF"), QStringLiteral("LF")}, false));
        rdoCSVQuotation = new TzkOptionRadioGroup(
            QStringLiteral("二重引用符 (\") で値を囲う条件"),
            {QStringLiteral("すべて囲う"), QStringLiteral("文字列型のみ囲う"), QStringLiteral("必要なときのみ囲う")}, 3,
            csv);
        rdoCSVQuotation->setObjectName(QStringLiteral("rdoCSVQuotation"));
        cv->addWidget(rdoCSVQuotation);
        check(csv, cv, chkCSVHeader, "chkCSVHeader", "列タイトルを出力する");
        check(csv, cv, chkCSVRefresh, "chkCSVRefresh", "最新のデータを読み直してから出力する");
        v->addWidget(csv);
        v->addStretch(1);
    }

    // --- 詳細設定
    tabOther = page(pagOption, "tabOther", "詳細設定");
    {
        auto *v = new QVBoxLayout(tabOther);
        labelled(tabOther, v, QStringLiteral("クロスリファレンス 最大階層"),
                 num(tabOther, txtCrossLevel, "txtCrossLevel", 3));
        labelled(tabOther, v, QStringLiteral("データ生成ツール コミット件数"),
                 num(tabOther, txtDataGenCommit, "txtDataGenCommit", 7), QStringLiteral("件ごと"));
        check(tabOther, v, chkAutoTran, "chkAutoTran",
              "自動でトランザクション開始する (OFFの場合は自動コミットとなります)");
        check(tabOther, v, chkUseLowerName, "chkUseLowerName", "実行するSQLのオブジェクト名を大括弧で囲む");
        check(tabOther, v, chkCodeAssist, "chkCodeAssist", "各種エディット時にコード補完を行う");
        auto *idx = new QGroupBox(QStringLiteral("INDEXの断片化解消の閾値設定"), tabOther);
        auto *iv = new QVBoxLayout(idx);
        // Both thresholds are percentages. checkFields wants them from 1 to 100 with the second
        // above the first, and asks before it takes a new value below 5.
        labelled(idx, iv, QStringLiteral("再編成時の閾値を"), num(idx, txtIdxReorganize, "txtIdxReorganize", 3),
                 QStringLiteral("%以上に設定する"));
        labelled(idx, iv, QStringLiteral("再構築時の閾値を"), num(idx, txtIdxRebuild, "txtIdxRebuild", 3),
                 QStringLiteral("%以上に設定する"));
        v->addWidget(idx);
        auto *ms = new QGroupBox(QStringLiteral("Management Studio連携実行ファイル設定"), tabOther);
        ms->setObjectName(QStringLiteral("grpMS"));
        auto *mg = new QGridLayout(ms);
        mg->addWidget(new QLabel(QStringLiteral("fisql (FreeTDS)"), ms), 0, 0);
        mg->addLayout(pathRow(ms, txtMSFile, "txtMSFile", btnMSFile, "btnMSFile"), 0, 1);
        mg->addWidget(new QLabel(QStringLiteral("SSIS(DTS)"), ms), 1, 0);
        mg->addLayout(pathRow(ms, txtMSDTSFile, "txtMSDTSFile", btnMSDTSFile, "btnMSDTSFile"), 1, 1);
        // No trace tool here: its path is kept as loaded, out of sight.
        auto *profiler = new QLabel(QStringLiteral("SQL Server Profiler"), ms);
        mg->addWidget(profiler, 2, 0);
        mg->addLayout(pathRow(ms, txtMSProfilerFile, "txtMSProfilerFile", btnMSProfilerFile, "btnMSProfilerFile"), 2,
                      1);
        // The casts give the braces a single element type, without which the loop would not
        // compile.
        for (QWidget *w : {static_cast<QWidget *>(profiler), static_cast<QWidget *>(txtMSProfilerFile),
                           static_cast<QWidget *>(btnMSProfilerFile)})
            w->hide();
        v->addWidget(ms);
        {
            auto *row = new QHBoxLayout;
            row->addWidget(new QLabel(QStringLiteral("作業ファイル作成先"), tabOther));
            row->addLayout(pathRow(tabOther, txtTempDir, "txtTempDir", btnTempDir, "btnTempDir"), 1);
            v->addLayout(row);
        }
        check(tabOther, v, chkCheckInternet, "chkCheckInternet", "Zekalon起動時にインターネット接続可能かチェックする");
        v->addWidget(
            label(tabOther,
                  QStringLiteral("チェックすると起動時にインターネットに接続してZKサイトの更新状況を確認できます")));
        auto *script = new QHBoxLayout;
        check(tabOther, script, chkScriptexec, "chkScriptexec", "外部スクリプトを使用する");
        btnScriptexec = new QPushButton(QStringLiteral("コマンドの実行"), tabOther);
        btnScriptexec->setObjectName(QStringLiteral("btnScriptexec"));
        script->addWidget(btnScriptexec);
        script->addStretch(1);
        v->addLayout(script);
        v->addWidget(
            label(tabOther,
                  QStringLiteral("チェック状態で「コマンドの実行」ボタンを押すと使用可能コマンドが発行されます。")));
        v->addWidget(
            label(tabOther,
                  QStringLiteral("未チェック状態で「コマンドの実行」ボタンを押すと使用不可コマンドが発行されます。")));
        v->addStretch(1);
    }

    // --- 詳細設定2
    tabOther2 = page(pagOption, "tabOther2", "詳細設定2");
    {
        auto *v = new QVBoxLayout(tabOther2);
        // StoreControls casts the index to TSessionKilledMode, so the items and the enum must keep
        // the same order.
        rdoSessionKilledMode = new TzkOptionRadioGroup(
            QStringLiteral("トランザクション実行中にセッションを切断した場合の動作"),
            {QStringLiteral("COMMITする"), QStringLiteral("ROLLBACKする"), QStringLiteral("ダイアログを表示")}, 3,
            tabOther2);
        rdoSessionKilledMode->setObjectName(QStringLiteral("rdoSessionKilledMode"));
        v->addWidget(rdoSessionKilledMode);
        check(tabOther2, v, chkKeepAliveEnabled, "chkKeepAliveEnabled", "キープアライブ");
        grpKeepAlive = new QGroupBox(tabOther2);
        grpKeepAlive->setObjectName(QStringLiteral("grpKeepAlive"));
        auto *kv = new QVBoxLayout(grpKeepAlive);
        labelled(grpKeepAlive, kv, QString(), num(grpKeepAlive, txtKeepAliveInterval, "txtKeepAliveInterval", 3),
                 QStringLiteral("秒に1回キープアライブを実行してセッションが切断されないようにする。"));
        check(grpKeepAlive, kv, chkKeepAliveInvalidStandby, "chkKeepAliveInvalidStandby",
              "スタンバイモードを無効にする");
        kv->addWidget(new QLabel(QStringLiteral("※スタンバイ中はキープアライブが実行できません。　　　 "
                                                "スタンバイしないようにする場合はONにしてください。"),
                                 grpKeepAlive));
        v->addWidget(grpKeepAlive);
        v->addStretch(1);
        connect(chkKeepAliveEnabled, &QCheckBox::toggled, this, [this] { chkKeepAliveEnabledClick(); });
    }

    // The result font's size handler also runs when one of these is left.
    for (TzkNumEdit *e : {txtSQLBuf, txtDataFontSize, txtDataColWidthV, txtDataColWidthH, txtCrossLevel,
                          txtDataGenCommit, txtIdxReorganize, txtIdxRebuild})
        connect(e, &QLineEdit::editingFinished, this, [this] { txtDataFontSizeExit(); });

    // f = f copies the field's pointer into the handler. The loop variable is gone by the time the
    // button is clicked, and a structured binding cannot be captured by its plain name before
    // C++20.
    for (auto [b, f] :
         {std::pair{btnBeforeSource, txtBeforeSource}, std::pair{btnAfterSource, txtAfterSource},
          std::pair{btnFileDir, txtFileDir}, std::pair{btnExcelDir, txtExcelDir}, std::pair{btnCSVDir, txtCSVDir}})
        connect(b, &QPushButton::clicked, this, [this, f = f] { pickFolder(f, false); });
    connect(btnTempDir, &QPushButton::clicked, this, [this] { pickFolder(txtTempDir, true); });
    for (auto [b, f] : {std::pair{btnMSFile, txtMSFile}, std::pair{btnMSDTSFile, txtMSDTSFile},
                        std::pair{btnMSProfilerFile, txtMSProfilerFile}})
        connect(b, &QPushButton::clicked, this, [this, f = f] { pickProgram(f); });
    connect(btnFormSQL, &QPushButton::clicked, this, [this] { pickTemplate(txtFormSQL); });
    connect(btnFormMatrix, &QPushButton::clicked, this, [this] { pickTemplate(txtFormMatrix); });

    // Connected after the pages were added: the first addTab changes the current tab, and
    // pagOptionChange would then run before the key tree exists.
    connect(pagOption, &QTabWidget::currentChanged, this, [this] { pagOptionChange(); });
    resize(820, 640);
}

// Names 256 sheet columns, A to IV. Two-letter names begin at 26, so the first letter is i / 26 -
// 1 steps from A: 26 gives AA, 52 gives BA, and 255 gives 9 - 1 = 8 steps, I, followed by 21
// steps, V. The position in the list is the column counted from 0.
QStringList TfrmOption::ColumnLetters()
{
    QStringList out;
    for (int i = 0; i < 256; ++i) {
        QString name;
        if (i >= 26)
            name += QChar(u'A' + i / 26 - 1);
        name += QChar(u'A' + i % 26);
        out << name;
    }
    return out;
}

// Copies zkOption into the controls. StoreControls goes the other way, except for the three
// program paths, which btnOkClick stores; a new option needs its line in both directions. Nothing
// is checked here, ranges are tested on OK.
void TfrmOption::LoadControls()
{
    const TzkOption &o = zkOption;
    rdoSort->SetItemIndex(o.TreeSort);
    btnTable->setChecked(o.ShowTable);
    btnIndex->setChecked(o.ShowIndex);
    btnView->setChecked(o.ShowView);
    btnProc->setChecked(o.ShowProc);
    btnFunc->setChecked(o.ShowFunc);
    btnTrigger->setChecked(o.ShowTrigger);
    btnSeq->setChecked(o.ShowSeq);
    btnSynonym->setChecked(o.ShowSynonym);
    btnConst->setChecked(o.ShowConst);
    chkUserFirst->setChecked(o.UserFirst);
    chkData->setChecked(o.TreeData);
    chkProgress->setChecked(o.Progress);
    chkRowSelect->setChecked(o.RowSelect);
    chkDelErr->setChecked(o.DelErr);
    chkFind->setChecked(o.Find);
    chkFindAuto->setChecked(o.FindAuto);
    chkShowSysObj->setChecked(o.ShowSysObj);
    chkShowFragment->setChecked(o.ShowFragment);

    // A stored index outside the list leaves the combo with no current item, and OK then stores 0.
    cmbOpenMode->setCurrentIndex(o.OpenMode);
    chkShowDDL->setChecked(o.ShowDDL);
    chkCloseDDL->setChecked(o.CloseDDL);
    chkBackupData->setChecked(o.BackupData);
    chkShowStorageSource->setChecked(o.ShowStorageSource);
    chkDefaultAutoQuote->setChecked(o.DefaultAutoQuote);
    chkShowColumnSource->setChecked(o.ShowColumnSource);
    chkBeforeSource->setChecked(o.SaveBeforeSrc);
    chkBeforeSrcDialog->setChecked(o.SaveBeforeSrcDialog);
    chkBeforeSrcRenum->setChecked(o.SaveBeforeSrcRenum);
    chkBeforeSrcHead->setChecked(o.SaveBeforeSrcHead);
    txtBeforeSource->setText(o.SaveBeforeSrcDir);
    chkAfterSource->setChecked(o.SaveAfterSrc);
    chkAfterSrcDialog->setChecked(o.SaveAfterSrcDialog);
    chkAfterSrcRenum->setChecked(o.SaveAfterSrcRenum);
    chkAfterSrcHead->setChecked(o.SaveAfterSrcHead);
    txtAfterSource->setText(o.SaveAfterSrcDir);

    txtSQLBuf->setText(QString::number(o.SQLBuf));
    chkUsePartial->setChecked(o.UsePartial);
    selectFont(lstDiagramFontName, txtDiagramFontSample, o.DiagramFontName, o.DiagramFontSize);
    // The field shows the stored number as it is, also where selectFont drew the sample at 10
    // because that number was not positive.
    txtDiagramFontSize->setText(QString::number(o.DiagramFontSize));
    selectFont(lstGridFontName, txtGridFontSample, o.GridFontName, o.GridFontSize);
    txtGridFontSize->setText(QString::number(o.GridFontSize));

    selectFont(lstDataFontName, txtDataFontSample, o.DataFontName, o.DataFontSize);
    txtDataFontSize->setText(QString::number(o.DataFontSize));
    rdoDataShowMode->SetItemIndex(o.DataShowMode);
    txtDataColWidthV->setText(QString::number(o.DataColWidthV));
    txtDataColWidthH->setText(QString::number(o.DataColWidthH));
    chkDraw100ColOver->setChecked(o.Draw100ColOver);
    txtDefTopRecord->setText(QString::number(o.DefTopRecord));
    txtTestRecord->setText(QString::number(o.TestRecord));
    chkUpdateMode->setChecked(o.UpdateMode);
    chkShowNull->setChecked(o.ShowNull);
    chkAddStripe->setChecked(o.AddStripe);
    chkCurrecyInNumericFormat->setChecked(o.CurrecyInNumericFormat);
    chkShowWhereGrid->setChecked(o.ShowWhereGrid);
    chkWhereAutoQuote->setChecked(o.WhereAutoQuote);
    // Set as text and not by index, as the stored format need not be one of those listed.
    cmbDateFormat->setEditText(o.DateFormat);
    cmbTimeFormat->setEditText(o.TimeDelphi);

    txtFileDir->setText(o.FileDir);
    cmbEncoding->setCurrentIndex(o.Encoding);
    txtExcelDir->setText(o.ExcelDir);
    rdoExcel->SetItemIndex(o.ExcelMode);
    chkExcelHeader->setChecked(o.ExcelHeader);
    chkExcelRefresh->setChecked(o.ExcelRefresh);
    chkExcelExportAsString->setChecked(o.ExcelExportAsString);
    chkExcelDialog->setChecked(o.ExcelDialog);
    txtFormSQL->setText(o.ExcelForm);
    // The record counts rows from 0 and the dialog from 1: a stored 4 shows as 5, and
    // StoreControls takes the 1 off again. The column needs no such step, since item 0 of its
    // combo is A.
    txtSQLTop->setText(QString::number(o.ExcelTop + 1));
    cmbSQLLeft->setCurrentIndex(o.ExcelLeft);
    txtFormMatrix->setText(o.ExcelFormMatrix);
    txtMatrixRow->setText(QString::number(o.ExcelMatrixRow));
    txtMatrixCol->setText(QString::number(o.ExcelMatrixCol));
    rdoPasteColumn->SetItemIndex(o.PasteColumn);
    chkPasteHeader->setChecked(o.PasteHeader);
    chkPasteDialog->setChecked(o.PasteDialog);

    txtCSVDir->setText(o.CSVDir);
    cmbLineBreak->setCurrentIndex(o.CSVLineBreak);
    rdoCSVQuotation->SetItemIndex(o.CSVQuotation);
    chkCSVHeader->setChecked(o.CSVHeader);
    chkCSVRefresh->setChecked(o.CSVRefresh);

    txtCrossLevel->setText(QString::number(o.CrossLevel));
    txtDataGenCommit->setText(QString::number(o.DataGenCommit));
    chkAutoTran->setChecked(o.AutoTran);
    chkUseLowerName->setChecked(o.UseLowerName);
    chkCodeAssist->setChecked(o.CodeAssist);
    txtIdxReorganize->setText(QString::number(o.IdxReorganize));
    txtIdxRebuild->setText(QString::number(o.IdxRebuild));
    txtMSFile->setText(o.MS_EXE);
    txtMSDTSFile->setText(o.DTS_EXE);
    txtMSProfilerFile->setText(o.SPF_EXE);
    txtTempDir->setText(o.TempDir);
    chkCheckInternet->setChecked(o.CheckInternet);

    rdoSessionKilledMode->SetItemIndex(o.SessionKilledMode);
    chkKeepAliveEnabled->setChecked(o.KeepAliveEnabled);
    txtKeepAliveInterval->setText(QString::number(o.KeepAliveInterval));
    chkKeepAliveInvalidStandby->setChecked(o.KeepAliveInvalidStandby);

    // Called by hand, because a box that is set to the state it already has emits no toggled, and
    // the controls that depend on it would keep the state they were created in.
    chkFindClick();
    chkBeforeSourceClick();
    chkAfterSourceClick();
    chkKeepAliveEnabledClick();
    // The keys come from the actions themselves and not from zkOption.
    BuildShortCutTree();
}

// A command's node holds its QAction as data and the text of its key as sub-item. Until OK the
// dialog changes that text alone, so the menus go on with their old keys and Cancel has nothing to
// undo.
void TfrmOption::BuildShortCutTree()
{
    TfrmMain *main = mainForm();
    // Paired with the EndUpdate in finish, which runs on the normal way out and on the failing
    // one; otherwise a throw would leave the tree with its updates held back.
    lstShortCut->BeginUpdate();
    // The nodes come out expanded also when the filling stops half-way.
    const auto finish = [this] {
        for (int i = 0; i < lstShortCut->TopCount(); ++i)
            lstShortCut->TopItem(i)->Expand(true);
        lstShortCut->EndUpdate();
        lstShortCut->scrollToTop();
    };
    try {
        lstShortCut->Clear();
        for (const ShortCutRoot &root : kShortCutRoots) {
            TzkTreeNode *top = lstShortCut->AddChild(nullptr, QString::fromUtf8(root.caption));
            // Without a main window there are no actions to ask for, and the tree shows the group
            // captions alone.
            if (!main)
                continue;
            for (const char *name : root.actions) {
                QAction *action = main->Action(QLatin1String(name));
                if (!action)
                    continue;
                TzkTreeNode *node = lstShortCut->AddChild(top, action->text());
                // The node keeps a bare pointer. StoreControls and btnOkClick cast it back to
                // QAction, so nothing else may be put there.
                node->SetData(action);
                node->SetSubItems({ShortCutToText(action->shortcut())});
            }
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// On the key page the three buttons take the focus by a click only, so the keyboard stays with the
// tree. The tree is enabled on its own page and disabled on the others, where the buttons are back
// in the Tab order.
void TfrmOption::pagOptionChange()
{
    const bool keys = pagOption->currentWidget() == tabKey;
    for (QPushButton *b : {btnOk, btnCancel, btnHelp})
        b->setFocusPolicy(keys ? Qt::ClickFocus : Qt::StrongFocus);
    lstShortCut->setEnabled(keys);
}

// Sorts a key into three answers: -1 leaves the command as it is, 0 removes its shortcut, and
// another value is the word to assign. The low byte of the word is the virtual key code, and
// Shift, Ctrl and Alt are bits above it.
int TfrmOption::AssignableKey(int word)
{
    const int vk = word & 0xFF;
    const int modifiers = word & (scShift | scCtrl | scAlt);
    if (vk == 0)
        return -1;
    // Space removes the shortcut. The modifiers are not in vk, so Ctrl+Space removes it too and
    // cannot itself be assigned.
    if (vk == 32)
        return 0;
    // These may stand without a modifier: Tab (9), F1 to F10 (112 to 121) and the listed ranges of
    // punctuation keys. F11 is 122 and falls through to -1.
    if (vk == 9 || (vk >= 112 && vk <= 121) || (vk >= 186 && vk <= 190) || (vk >= 192 && vk <= 221) || vk == 223)
        return word;
    // Digits and letters lie between 48 and 90 and need a modifier, or plain typing would run
    // commands. S (83) alone gives -1, Ctrl+S comes back whole; Shift by itself is enough.
    if (vk >= 48 && vk <= 90)
        return modifiers ? word : -1;
    return -1;
}

// Gives the selected command the key just released, in the tree only; the action gets it in
// StoreControls. A group caption carries no data and is passed over.
void TfrmOption::lstShortCutKeyUp(QKeyEvent *event)
{
    try {
        TzkTreeNode *node = lstShortCut->Selected();
        if (!node || !node->Data())
            return;
        const int word = AssignableKey(KeyEventToShortCutWord(event));
        if (word < 0)
            return;
        // Word 0 becomes an empty text, which skips the duplicate test: commands without a
        // shortcut may be many.
        const QString text = word ? ShortCutWordToText(TShortCut(word)) : QString();
        if (!text.isEmpty()) {
            for (int i = 0; i < lstShortCut->TopCount(); ++i) {
                TzkTreeNode *top = lstShortCut->TopItem(i);
                for (int j = 0; j < top->Count(); ++j) {
                    TzkTreeNode *other = top->Item(j);
                    // Compares the texts in the tree and not the actions' shortcuts, so a key
                    // given away since the dialog opened counts as taken and one removed since is
                    // free at once. The node itself is left out, so its own key can be pressed
                    // again without a warning.
                    if (other != node && other->Data() && other->SubItems().value(0) == text) {
                        ShowAppMessageFmt(QStringLiteral("同じ%sが既に存在しています。"),
                                          {QStringLiteral("ショートカット")}, MB_ICONWARNING);
                        // The node keeps the key it had, and so does the command that owns the
                        // other one.
                        return;
                    }
                }
            }
        }
        node->SetSubItems({text});
    } catch (const std::exception &) {
        // A key that cannot be assigned leaves the node as it was.
    }
}

void TfrmOption::chkFindClick()
{
    // The box is greyed but keeps its mark, so StoreControls stores it as it stands even while the
    // search is off.
    chkFindAuto->setEnabled(chkFind->isChecked());
}

void TfrmOption::chkBeforeSourceClick()
{
    // Disabling a group box disables what is in it. The values stay and are stored on OK all the
    // same.
    grpBeforeSource->setEnabled(chkBeforeSource->isChecked());
}

void TfrmOption::chkAfterSourceClick()
{
    grpAfterSource->setEnabled(chkAfterSource->isChecked());
}

void TfrmOption::chkKeepAliveEnabledClick()
{
    grpKeepAlive->setEnabled(chkKeepAliveEnabled->isChecked());
}

void TfrmOption::txtDataFontSizeExit()
{
    // Reads the result font's field, whichever field was left. Leaving one of the other connected
    // fields changes the sample only when this one holds a different size.
    sizeFieldExit(txtDataFontSize, txtDataFontSample);
}

void TfrmOption::btnCancelClick()
{
    // Nothing has to be put back: what the user changed is still in the controls and in the texts
    // of the key tree.
    done(QDialog::Rejected);
}

// Works out the conditions in one table, then takes the first that failed: its page comes forward,
// its message is shown and its field gets the focus. OK thus reports one problem at a time, in the
// order of the rows. True means that the numbers can be stored.
bool TfrmOption::checkFields()
{
    struct Check
    {
        bool failed;
        QWidget *page;
        QString message;
        QWidget *focus;
    };
    const int reorganize = txtIdxReorganize->ValueInt();
    const int rebuild = txtIdxRebuild->ValueInt();
    // Both ends are allowed: with 1 and 65535, the values 1 and 65535 pass and 0 and 65536 do not.
    auto outside = [](TzkNumEdit *e, int low, int high) { return e->ValueInt() < low || e->ValueInt() > high; };
    const QString mustBePositive = QStringLiteral("は1以上の整数で入力して下さい。");
    // The thresholds' range stands before their order, so a number out of range is told first. The
    // rebuild threshold must be the higher one: 10 and 30 pass, 30 and 30 do not.
    const Check checks[] = {
        {txtDataFontSize->ValueInt() == 0, tabQuery, QStringLiteral("サイズ(pt)") + mustBePositive, txtDataFontSize},
        {txtGridFontSize->ValueInt() == 0, tabSQL, QStringLiteral("グリッド部 サイズ(pt)") + mustBePositive,
         txtGridFontSize},
        {txtDiagramFontSize->ValueInt() == 0, tabSQL, QStringLiteral("ダイアグラム部 サイズ(pt)") + mustBePositive,
         txtDiagramFontSize},
        {txtDefTopRecord->ValueInt() <= 0, tabQuery,
         QStringLiteral("件数を指定して開く場合の既定レコード件数") + mustBePositive, txtDefTopRecord},
        {txtTestRecord->ValueInt() <= 0, tabQuery, lblTestRecord->text() + mustBePositive, txtTestRecord},
        {outside(txtSQLTop, 1, 65535), tabOutput, QStringLiteral("開始行は1から65535までの整数で入力して下さい。"),
         txtSQLTop},
        {outside(txtMatrixRow, 1, 65535), tabOutput, QStringLiteral("頁行数は1から65535までの整数で入力して下さい。"),
         txtMatrixRow},
        {outside(txtMatrixCol, 1, 255), tabOutput, QStringLiteral("桁数は1から255までの整数で入力して下さい。"),
         txtMatrixCol},
        {txtCrossLevel->ValueInt() == 0, tabOther,
         QStringLiteral("クロスリファレンスの最大階層には1以上の整数を入力して下さい。"), txtCrossLevel},
        {reorganize == 0 || reorganize > 100 || rebuild == 0 || rebuild > 100, tabOther,
         QStringLiteral("INDEXの断片化解消の閾値は1以上、100以下の整数を入力して下さい。"), txtIdxReorganize},
        {rebuild <= reorganize, tabOther,
         QStringLiteral("INDEXの断片化解消の閾値は、\r\n再編成の閾値よりも再構築の閾値を高く設定して下さい。"),
         txtIdxRebuild},
    };
    for (const Check &c : checks) {
        if (!c.failed)
            continue;
        // The page is changed before the message, so the user reads it with the field in view, and
        // the field can take the focus right after.
        pagOption->setCurrentWidget(c.page);
        ShowAppMessage(c.message, MB_ICONWARNING);
        c.focus->setFocus();
        return false;
    }
    // A threshold below 5 is allowed after a question. It is not asked for a value that equals the
    // stored one: with 3 stored, leaving 3 passes at once, while a change to 4 asks.
    if ((reorganize < 5 && reorganize != zkOption.IdxReorganize) || (rebuild < 5 && rebuild != zkOption.IdxRebuild)) {
        pagOption->setCurrentWidget(tabOther);
        const QString question =
            QStringLiteral("INDEXの断片化割合が5%未満の解消は推奨されません。\r\n入力した閾値は、[再編成：")
            + txtIdxReorganize->text() + QStringLiteral("%以上]、[再構築：") + txtIdxRebuild->text()
            + QStringLiteral("%以上]です。\r\n設定しますか？");
        // A refusal leaves the dialog open with the numbers as they were typed.
        if (ShowAppMessage(question, MB_YESNO | MB_ICONWARNING) != IDYES) {
            txtIdxReorganize->setFocus();
            return false;
        }
    }
    return true;
}

void TfrmOption::btnOkClick()
{
    if (!checkFields())
        return;
    // The settings reach the disk before the dialog closes: a write the disk
    // refuses is told with the dialog open, and the records and keys stay
    // as they were.
    const TzkOption before = zkOption;
    // The shortcuts live in the actions, outside zkOption, so the copy of the record does not
    // cover them and they need a list of their own.
    QList<std::pair<QAction *, QKeySequence>> keys;
    for (int i = 0; i < lstShortCut->TopCount(); ++i) {
        TzkTreeNode *top = lstShortCut->TopItem(i);
        for (int j = 0; j < top->Count(); ++j)
            if (auto *action = static_cast<QAction *>(top->Item(j)->Data()))
                keys.append({action, action->shortcut()});
    }
    // Kept beyond this call: ApplyControls compares zkOption with it after the dialog has closed.
    m_before = before;
    // StoreControls leaves these three paths out, so they are set here; they have to be in
    // zkOption before StoreSettings runs.
    zkOption.DTS_EXE = txtMSDTSFile->text();
    zkOption.MS_EXE = txtMSFile->text();
    zkOption.SPF_EXE = txtMSProfilerFile->text();
    StoreControls();
    try {
        StoreSettings();
    } catch (const Exception &e) {
        // Both halves go back, the record and the shortcuts. The controls are not loaded again, so
        // the user's entries are still there for another try.
        zkOption = before;
        for (const auto &[action, key] : std::as_const(keys))
            action->setShortcut(key);
        ShowAppMessage(QStringLiteral("オプションを保存できませんでした。\n") + e.message(), MB_ICONERROR);
        return;
    }
    // Reached only when the save raised no error. Accepted makes ShowWindow go on to
    // ApplyControls.
    done(QDialog::Accepted);
}

// Gives the folder with a closing "/", so that a file name can be put straight behind it: "out"
// becomes "out/", and "out/" stays. A blank field takes the default folder as it is, so the
// default must bring its own slash. The field shows the result, and so matches what is stored.
QString TfrmOption::FolderText(TzkStrEdit *field, const QString &defaultFolder)
{
    QString text = field->text().trimmed();
    if (text.isEmpty())
        text = defaultFolder;
    else if (!text.endsWith(QLatin1Char('/')))
        text += QLatin1Char('/');
    field->setText(text);
    return text;
}

// Writes the controls into zkOption and the tree's keys into the actions. Both are live at once,
// before anything is saved, so the caller needs the copies btnOkClick makes. The numbers are taken
// as they are; checkFields has to pass first.
void TfrmOption::StoreControls()
{
    TzkOption &o = zkOption;
    // With no button checked the index is -1 and 0 is stored, the first choice. The other groups
    // and the combos stored by index do the same with qMax.
    o.TreeSort = rdoSort->ItemIndex() < 0 ? 0 : rdoSort->ItemIndex();
    o.ShowTable = btnTable->isChecked();
    o.ShowIndex = btnIndex->isChecked();
    o.ShowView = btnView->isChecked();
    o.ShowProc = btnProc->isChecked();
    o.ShowFunc = btnFunc->isChecked();
    o.ShowTrigger = btnTrigger->isChecked();
    o.ShowSeq = btnSeq->isChecked();
    o.ShowSynonym = btnSynonym->isChecked();
    o.ShowConst = btnConst->isChecked();
    o.UserFirst = chkUserFirst->isChecked();
    o.TreeData = chkData->isChecked();
    o.Progress = chkProgress->isChecked();
    o.RowSelect = chkRowSelect->isChecked();
    o.DelErr = chkDelErr->isChecked();
    o.Find = chkFind->isChecked();
    o.FindAuto = chkFindAuto->isChecked();
    o.ShowSysObj = chkShowSysObj->isChecked();
    o.ShowFragment = chkShowFragment->isChecked();

    o.OpenMode = TOpenMode(qMax(0, cmbOpenMode->currentIndex()));
    o.ShowDDL = chkShowDDL->isChecked();
    o.CloseDDL = chkCloseDDL->isChecked();
    o.BackupData = chkBackupData->isChecked();
    o.ShowStorageSource = chkShowStorageSource->isChecked();
    o.DefaultAutoQuote = chkDefaultAutoQuote->isChecked();
    o.ShowColumnSource = chkShowColumnSource->isChecked();
    o.SaveBeforeSrc = chkBeforeSource->isChecked();
    o.SaveBeforeSrcDialog = chkBeforeSrcDialog->isChecked();
    o.SaveBeforeSrcRenum = chkBeforeSrcRenum->isChecked();
    o.SaveBeforeSrcHead = chkBeforeSrcHead->isChecked();
    // Done also while saving the source is off, so a blank folder is filled with the default even
    // in a disabled group.
    o.SaveBeforeSrcDir = FolderText(txtBeforeSource, DataPath);
    o.SaveAfterSrc = chkAfterSource->isChecked();
    o.SaveAfterSrcDialog = chkAfterSrcDialog->isChecked();
    o.SaveAfterSrcRenum = chkAfterSrcRenum->isChecked();
    o.SaveAfterSrcHead = chkAfterSrcHead->isChecked();
    o.SaveAfterSrcDir = FolderText(txtAfterSource, DataPath);

    o.SQLBuf = txtSQLBuf->ValueInt();
    o.UsePartial = chkUsePartial->isChecked();
    storeFont(lstDiagramFontName, o.DiagramFontName);
    o.DiagramFontSize = txtDiagramFontSize->ValueInt();
    storeFont(lstGridFontName, o.GridFontName);
    o.GridFontSize = txtGridFontSize->ValueInt();

    storeFont(lstDataFontName, o.DataFontName);
    o.DataFontSize = txtDataFontSize->ValueInt();
    o.DataShowMode = qMax(0, rdoDataShowMode->ItemIndex());
    o.DataColWidthV = txtDataColWidthV->ValueInt();
    o.DataColWidthH = txtDataColWidthH->ValueInt();
    o.Draw100ColOver = chkDraw100ColOver->isChecked();
    o.DefTopRecord = txtDefTopRecord->ValueInt();
    o.TestRecord = txtTestRecord->ValueInt();
    o.UpdateMode = chkUpdateMode->isChecked();
    o.ShowNull = chkShowNull->isChecked();
    o.AddStripe = chkAddStripe->isChecked();
    o.CurrecyInNumericFormat = chkCurrecyInNumericFormat->isChecked();
    o.ShowWhereGrid = chkShowWhereGrid->isChecked();
    o.WhereAutoQuote = chkWhereAutoQuote->isChecked();
    o.DateFormat = cmbDateFormat->currentText();
    o.TimeDelphi = cmbTimeFormat->currentText();

    o.FileDir = FolderText(txtFileDir, OutputPath);
    o.Encoding = qMax(0, cmbEncoding->currentIndex());
    o.ExcelDir = FolderText(txtExcelDir, OutputPath);
    o.ExcelMode = qMax(0, rdoExcel->ItemIndex());
    o.ExcelHeader = chkExcelHeader->isChecked();
    o.ExcelRefresh = chkExcelRefresh->isChecked();
    o.ExcelExportAsString = chkExcelExportAsString->isChecked();
    o.ExcelDialog = chkExcelDialog->isChecked();
    o.ExcelForm = txtFormSQL->text();
    // Back to counting from 0: row 1 is stored as 0. checkFields wants at least 1, so the result
    // is not negative.
    o.ExcelTop = txtSQLTop->ValueInt() - 1;
    o.ExcelLeft = qMax(0, cmbSQLLeft->currentIndex());
    o.ExcelFormMatrix = txtFormMatrix->text();
    o.ExcelMatrixRow = txtMatrixRow->ValueInt();
    o.ExcelMatrixCol = txtMatrixCol->ValueInt();
    o.PasteColumn = qMax(0, rdoPasteColumn->ItemIndex());
    o.PasteHeader = chkPasteHeader->isChecked();
    o.PasteDialog = chkPasteDialog->isChecked();

    o.CSVDir = FolderText(txtCSVDir, OutputPath);
    o.CSVLineBreak = qMax(0, cmbLineBreak->currentIndex());
    o.CSVQuotation = qMax(0, rdoCSVQuotation->ItemIndex());
    o.CSVHeader = chkCSVHeader->isChecked();
    o.CSVRefresh = chkCSVRefresh->isChecked();

    o.CrossLevel = txtCrossLevel->ValueInt();
    o.DataGenCommit = txtDataGenCommit->ValueInt();
    o.UseLowerName = chkUseLowerName->isChecked();
    o.AutoTran = chkAutoTran->isChecked();
    o.IdxReorganize = txtIdxReorganize->ValueInt();
    o.IdxRebuild = txtIdxRebuild->ValueInt();

    o.CodeAssist = chkCodeAssist->isChecked();
    // A blank work folder becomes temp/ below the data folder, not the data folder itself.
    o.TempDir = FolderText(txtTempDir, DataPath + QStringLiteral("temp/"));
    o.CheckInternet = chkCheckInternet->isChecked();
    o.SessionKilledMode = TSessionKilledMode(qMax(0, rdoSessionKilledMode->ItemIndex()));
    o.KeepAliveEnabled = chkKeepAliveEnabled->isChecked();
    o.KeepAliveInterval = txtKeepAliveInterval->ValueInt();
    o.KeepAliveInvalidStandby = chkKeepAliveInvalidStandby->isChecked();

    // The tree's texts become real shortcuts here. TextToShortCut has to read back what
    // ShortCutToText and ShortCutWordToText wrote. A command whose key was removed has an empty
    // text.
    lstShortCut->BeginUpdate();
    for (int i = 0; i < lstShortCut->TopCount(); ++i) {
        TzkTreeNode *top = lstShortCut->TopItem(i);
        for (int j = 0; j < top->Count(); ++j)
            if (auto *action = static_cast<QAction *>(top->Item(j)->Data()))
                action->setShortcut(TextToShortCut(top->Item(j)->SubItems().value(0)));
    }
    lstShortCut->EndUpdate();
}

void TfrmOption::ApplyControls()
{
    // False, as this dialog has no editor settings. The owner's session is committed even when
    // AutoTran has not changed, the others only when it has.
    ApplyChangedSettings(OwnerForm(), m_before, false);
}

void TfrmOption::pickFolder(TzkStrEdit *field, bool temp)
{
    const QString title =
        temp ? QStringLiteral("作業ファイル作成先を選択して下さい。") : QStringLiteral("出力先を選択して下さい。");
    // The dialog opens at the field's folder. Cancelling gives an empty string and the field keeps
    // its text; a chosen folder gets its closing "/" later, from FolderText.
    const QString dir =
        QFileDialog::getExistingDirectory(this, title, field->text().trimmed(), QFileDialog::ShowDirsOnly);
    if (!dir.isEmpty())
        field->setText(dir);
}

void TfrmOption::pickProgram(TzkStrEdit *field)
{
    // The filter is written as a "desc|pattern" pair; FileDialogFilters makes a list of it, which
    // Qt wants joined by ";;". An empty result means that the user cancelled, and the path stays.
    const QString file = QFileDialog::getOpenFileName(
        this, QString(), field->text(),
        FileDialogFilters(QStringLiteral("すべてのファイル(*.*)|*.*")).join(QStringLiteral(";;")));
    if (!file.isEmpty())
        field->setText(file);
}

void TfrmOption::pickTemplate(TzkStrEdit *field)
{
    QString text = field->text();
    // One slash at the end, of either kind, is cut before the text serves as the starting point.
    // The field keeps the shortened text even when the user cancels.
    if (text.endsWith(QLatin1Char('/')) || text.endsWith(QLatin1Char('\\')))
        text.chop(1);
    field->setText(text);
    const QString all = QStringLiteral("すべてのファイル(*.*)|*.*");
    // The spreadsheet filter goes first when there is one, with the filter for all files behind
    // it; otherwise that one stands alone.
    const QString filter = FileDialogFilters(ExcelFilter.isEmpty() ? all : ExcelFilter + QLatin1Char('|') + all)
                               .join(QStringLiteral(";;"));
    const QString file = QFileDialog::getOpenFileName(this, QString(), text, filter);
    if (!file.isEmpty())
        field->setText(file);
}

QString AutoTranKeptText(const QString &connection, bool autoTran)
{
    // autoTran is the mode that stays in force, not the one that was asked for. Both arguments go
    // into one arg() call, which fills %1 and %2 in a single pass, so a "%2" within a connection's
    // name is left as it is.
    return QStringLiteral(
               "接続 %1 のコミットに失敗したため、「自動でトランザクション開始する」の変更は適用していません。"
               "すべての接続で変更前の設定（%2）のままです。その他の設定は適用しました。")
        .arg(connection, autoTran ? QStringLiteral("オン") : QStringLiteral("オフ"));
}

// Brings the running program in line with zkOption, which must hold the new values already; before
// holds the former ones. Open work is committed first, then AutoTran is switched or taken back,
// then the notices are told. Keys, trees, formats, keep-alive, the log folder and the editors come
// after that. owner may be null.
void ApplyChangedSettings(TzkConnectionWindow *owner, const TzkOption &before, bool editorSettings)
{
    const TzkOption &o = zkOption;
    // The notice names the command: an import brings the editor settings,
    // the options' OK does not.
    const QString command = editorSettings ? QStringLiteral("設定の取込") : QStringLiteral("オプションの適用");
    // A change of AutoTran reaches every session, not only the current
    // one: a session left inside the transaction AutoTran began would keep
    // its locks, and lose what it was told had run to the next deadlock or
    // dropped link. What each session holds is committed (nothing is sent
    // when it holds none, as after a rollback of its own), its connection
    // telling it; then the session follows AutoTran from its next
    // statement on. AutoTran is one setting for every session: while a
    // commit fails, the change is not made at all (no session switches
    // over the work its commit left open, and the sessions after it are
    // not committed for it), and the box says so, naming the connection.
    // The other settings apply in any case.
    const bool autoTranChanged = o.AutoTran != before.AutoTran;
    // A mark taken before the first commit, so that TellNotices below can be limited to what the
    // commits bring.
    const quint64 since = TFDConnection::NoticeSerial();
    // The owner stands first and so is committed first. It can be one of the connection windows as
    // well, so a window already in the list is not added again.
    QList<TzkConnectionWindow *> sessions;
    if (owner)
        sessions << owner;
    for (TfrmObject *window : connectionWindows())
        if (!sessions.contains(window))
            sessions << window;
    // A commit waits in an event loop: a window gone meanwhile is passed over.
    QList<QPointer<QWidget>> alive;
    // Runs parallel to sessions, index for index. A QPointer turns null when its window is
    // destroyed, which both loops over the sessions test for.
    for (TzkConnectionWindow *window : std::as_const(sessions))
        alive << window->Form();
    QString refused; // the box of a commit that kept AutoTran as it was
    // refused serves as text and as stop sign: once it is filled, the loop ends and the remaining
    // sessions keep their open work.
    for (qsizetype i = 0; i < sessions.size() && refused.isEmpty(); ++i) {
        TzkConnectionWindow *window = sessions.at(i);
        TFDConnection *connection = window->dmSQLServer ? window->dmSQLServer->Connection : nullptr;
        // With AutoTran unchanged, the owner's session is the one that is committed; with it
        // changed, each session that has a connection is.
        if (!alive.at(i) || !connection || !(autoTranChanged || window == owner))
            continue;
        try {
            // The commit is made by constructing the object, and a failure arrives as an
            // exception, so the object is not used further.
            const TCommitFirst commit(connection, command);
        } catch (const std::exception &e) {
            // While AutoTran stays as it was, a failed commit blocks nothing: the error is shown
            // and the other settings are still applied.
            if (!autoTranChanged) {
                ShowAppMessage(QString::fromUtf8(e.what()), MB_ICONERROR);
                continue;
            }
            refused = AutoTranKeptText(ConnectionName(connection), before.AutoTran) + QStringLiteral("\n\n")
                      + QString::fromUtf8(e.what());
        }
    }
    if (!refused.isEmpty()) {
        // Taken back before the loop below calls ApplyAutoTran, so that the sessions stay in the
        // old mode. o refers to the same record and sees the old value too.
        zkOption.AutoTran = before.AutoTran;
        ShowAppMessage(refused, MB_ICONERROR);
        // The file keeps the mode the sessions are in.
        StoreSettingsTold();
    }
    // A loop of its own, so that no session is switched until the commits have all been tried. It
    // runs after a refusal as well, then with the old mode back in zkOption.
    for (qsizetype i = 0; i < sessions.size(); ++i)
        if (alive.at(i) && sessions.at(i)->dmSQLServer)
            sessions.at(i)->dmSQLServer->ApplyAutoTran();
    // Each commit of the user's work told once, as its connection's, before
    // anything says the settings were taken.
    TellNotices(since);
    // May be null; the keys and the editors are then left out and the rest is still applied.
    TfrmMain *main = mainForm();
    if (main)
        main->SetShortCut();
    // Listed again and not taken from sessions, as the windows may have changed while the commits
    // waited.
    for (TfrmObject *window : connectionWindows()) {
        // The tree is shown anew only when its order has changed. 1 checks btnTree2, another value
        // btnTree1; the button is set first, so that ShowTree finds the new order.
        if (o.TreeSort != before.TreeSort) {
            (o.TreeSort == 1 ? window->btnTree2 : window->btnTree1)->setChecked(true);
            window->ShowTree();
        }
        window->pnlFind->setVisible(o.Find);
        window->lstObject->SetRowSelect(o.RowSelect);
    }
    SetDateTimeFormats(o.DateFormat, o.TimeDelphi);
    for (TfrmObject *window : connectionWindows())
        window->SetOptionKeepAlive();
    // A new 作業ファイル作成先 takes the SQL history and favourites found there.
    FollowSQLLogFolder();
    if (editorSettings && main)
        main->ApplyEditorOptions(nullptr);
}
