// The table editor's constraint, index and trigger list: its fill from the
// catalogue and its commands, which change the server at once (outside the
// compile road) and refill only the list.

#include "editors/table/ftable.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zkwindows.h"
#include "editors/fobjecteditor_ddl.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

namespace {

// The order matters: FillConst picks the parent of an entry with roots[e.Kind] and
// mnuConstNewClick reads kRootImages[kind], so this array and kRootImages must both follow the
// values of ConstEntry::TKind, which have to stay within 0 to 2.
const char *const kRoots[] = {"CONSTRAINT", "INDEX", "TRIGGER"};
const int kConstNameWidth = 180;
// These numbers serve as more than pictures. KindOfImage turns 46 and 57 back into a kind, and
// mnuConstNewClick passes the number on as the ObjectType, so a change here must be made in
// KindOfImage too.
const int kRootImages[] = {66, 46, 57};

// The window class and the question words of a line's kind.
struct KindText
{
    const char *windowClass;
    const char *deleteAsk;
    const char *deleted;
    const char *enableAsk;
    const char *disableAsk;
};

// Constraints take the default branch, so a new kind without its own case would get the constraint
// window and wording. The texts are UTF-8 bytes, and callers decode them with QString::fromUtf8.
KindText TextOf(ConstEntry::TKind kind)
{
    switch (kind) {
    case ConstEntry::ckIndex:
        return {"TfrmIndex", "インデックスを削除しますか？", "インデックスが削除されました。",
                "インデックスを有効にしますか？", "インデックスを無効にしますか？"};
    case ConstEntry::ckTrigger:
        return {"TfrmTrigger", "トリガーを削除しますか？", "トリガーが削除されました。", "トリガーを有効にしますか？",
                "トリガーを無効にしますか？"};
    default:
        return {"TfrmConst", "制約を削除しますか？", "制約が削除されました。", "制約を有効にしますか？",
                "制約を無効にしますか？"};
    }
}

// Reads the kind from a line's image, because a root line has no ConstEntry to ask. Any image
// other than 46 or 57 counts as a constraint.
int KindOfImage(int image)
{
    return image == 46 ? ConstEntry::ckIndex : image == 57 ? ConstEntry::ckTrigger : ConstEntry::ckConstraint;
}

} // namespace

void TfrmTable::BuildConstList(QWidget *parent)
{
    lstConst = new TzkTreeView(parent);
    lstConst->setObjectName(QStringLiteral("lstConst"));
    // Without a main form the list simply has no images, which is why popConstPopup tests Images()
    // before it sets an icon.
    if (zkMainForm)
        lstConst->SetImages(zkMainForm->imgMain());
    lstConst->SetHeaderSections({{QStringLiteral("名前"), kConstNameWidth},
                                 {QStringLiteral("タイプ"), 120},
                                 {QStringLiteral("パラメータ"), 400},
                                 {QStringLiteral("状態"), 80}});
    lstConst->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstConst->ChangeDelay = 0;

    popConst = new QMenu(this);
    popConst->setObjectName(QStringLiteral("popConst"));
    // The inner lambda copies the slot pointer, since it runs long after this call has returned
    // and the parameters are gone.
    auto item = [this](const char *name, const char *caption, void (TfrmTable::*slot)()) {
        QAction *a = popConst->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        return a;
    };
    mnuConstOpen = item("mnuConstOpen", "開く(&O)", &TfrmTable::mnuConstOpenClick);
    mnuConstDelete = item("mnuConstDelete", "削除(&D)", &TfrmTable::mnuConstDeleteClick);
    mnuConstNew = item("mnuConstNew", "新規作成(&N)", &TfrmTable::mnuConstNewClick);
    popConst->addSeparator();
    mnuConstEnable = item("mnuConstEnable", "有効にする(&E)", &TfrmTable::mnuConstEnableClick);
    mnuConstDisable = item("mnuConstDisable", "無効にする(&S)", &TfrmTable::mnuConstDisableClick);
    // The states are set before exec shows the menu, so they match the line selected at that
    // moment.
    lstConst->OnContextPopup = [this](const QPoint &pos) {
        popConstPopup();
        popConst->exec(pos);
    };
    // A double click on a root line opens nothing, because EntryOf gives null for it.
    connect(lstConst, &QTreeView::doubleClicked, this, [this] { mnuConstOpenClick(); });
    // The selected line in white on the menu highlight, focused or not.
    lstConst->OnAdvancedCustomDrawItem = [](QStyleOptionViewItem &option, TzkTreeNode *node) {
        if (!node || !node->Selected())
            return;
        option.palette.setColor(QPalette::Inactive, QPalette::Highlight,
                                option.palette.color(QPalette::Active, QPalette::Highlight));
        option.palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
        option.palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    };
}

// Entry point for a full refresh, also used after each command that has run. The order counts: the
// name column can only be measured once the rows exist, and FormResize needs its final width.
void TfrmTable::ShowConst()
{
    FillConst();
    // The name section shows the longest name whole, with its indent and
    // image (measured once the list has its rows); the parameter section
    // takes what is left (FormResize).
    lstConst->resizeColumnToContents(0);
    // 180 is a floor, not a fixed width: names needing 120 pixels still get 180, while names
    // needing 260 keep 260.
    if (lstConst->header()->sectionSize(0) < kConstNameWidth)
        lstConst->header()->resizeSection(0, kConstNameWidth);
    FormResize();
    lstConst->scrollToTop();
}

// Rebuilds the tree and m_def.Constraints together, because each line refers to its entry by
// position. Refilling one without the other would make lines point at the wrong entries. Pointers
// obtained earlier from EntryOf are no longer valid afterwards.
void TfrmTable::FillConst()
{
    lstConst->BeginUpdate();
    // The destructor calls EndUpdate on every way out, including an exception thrown while the
    // catalogue is read, so the list can't stay locked.
    struct End
    {
        TzkTreeView *list;
        ~End() { list->EndUpdate(); }
    } end{lstConst};
    lstConst->Clear();
    TzkTreeNode *roots[3];
    for (int i = 0; i < 3; ++i) {
        roots[i] = lstConst->AddChild(nullptr, QLatin1String(kRoots[i]), kRootImages[i]);
        roots[i]->SetSelectedIndex(kRootImages[i]);
    }
    m_def.Constraints.clear();
    // A new table has nothing to read from the catalogue, so it shows just the three empty roots.
    if (!IsNew()) {
        TfrmObject *owner = Connection();
        const QString schema = cmbSchema->Text();
        TTableDefReader reader(owner, cmbDataBase->Text(), schema, txtName->text());
        const TDDLContext context = DDLContext();
        reader.ReadConstraints(*qryConst1, *qryConst2, *qryConst3, m_def,
                               [&](const QString &refSchema) { return context.SchemaPrefix(refSchema, schema); });
    }
    for (qsizetype i = 0; i < m_def.Constraints.size(); ++i) {
        const ConstEntry &e = m_def.Constraints.at(i);
        TzkTreeNode *node = lstConst->AddChild(roots[e.Kind], e.Name, e.ImageIndex());
        node->SetSelectedIndex(e.ImageIndex());
        // The first three values fill the type, parameter and state columns in header order. The
        // schema comes fourth and has no header section of its own.
        node->SetSubItems({e.Type, e.Param, e.State, e.Schema});
        // The line's place in the list, counted from 1 (0 would read as none).
        node->SetData(reinterpret_cast<void *>(qintptr(i + 1)));
    }
    for (TzkTreeNode *root : roots)
        root->Expand();
}

const ConstEntry *TfrmTable::EntryOf(const TzkTreeNode *node) const
{
    if (!node || node->Level() != 1)
        return nullptr;
    const qintptr i = reinterpret_cast<qintptr>(node->Data()) - 1;
    return i >= 0 && i < m_def.Constraints.size() ? &m_def.Constraints.at(i) : nullptr;
}

void TfrmTable::popConstPopup()
{
    // Everything starts disabled, so the early return below leaves no command available and each
    // later step only has to switch items on.
    for (QAction *a : {mnuConstOpen, mnuConstDelete, mnuConstNew, mnuConstEnable, mnuConstDisable})
        a->setEnabled(false);
    mnuConstNew->setIcon(QIcon());
    TzkTreeNode *node = lstConst->Selected();
    if (IsNew() || !node)
        return;
    if (const ConstEntry *e = EntryOf(node)) {
        mnuConstOpen->setEnabled(true);
        mnuConstDelete->setEnabled(true);
        // Among constraints only CHECK and FOREIGN KEY can be switched, so a PRIMARY KEY leaves
        // both items off. Indexes and triggers depend on the server version alone.
        bool switchable = false;
        switch (e->Kind) {
        case ConstEntry::ckConstraint:
            switchable = e->Type == QLatin1String("CHECK") || e->Type == QLatin1String("FOREIGN KEY");
            break;
        default: switchable = Connection()->DBVer >= 9; break;
        }
        if (switchable) {
            // Each item is tested against its own state: ENABLED leaves only Disable on, while a
            // state that is neither word leaves both on.
            mnuConstEnable->setEnabled(e->State != QLatin1String("ENABLED"));
            mnuConstDisable->setEnabled(e->State != QLatin1String("DISABLED"));
        }
    }
    // New is available on root lines as well, and its icon shows which kind would be created.
    mnuConstNew->setEnabled(true);
    if (const TzkImageList *images = lstConst->Images())
        mnuConstNew->setIcon(images->Icon(node->ImageIndex()));
}

void TfrmTable::mnuConstOpenClick()
{
    const ConstEntry *e = EntryOf(lstConst->Selected());
    if (IsNew() || !e)
        return;
    TOpenArgs args;
    args.ObjectType = e->ImageIndex();
    args.DataBase = cmbDataBase->Text();
    args.Schema = cmbSchema->Text();
    args.ObjectName = e->Name;
    // A constraint opens in define mode whatever the user's option says; indexes and triggers
    // follow the option.
    args.OpenMode = e->Kind == ConstEntry::ckConstraint ? omDefine : zkOption.OpenMode;
    // Set for an index only. For the other kinds the recent objects call below receives the field
    // as TOpenArgs initialised it.
    if (e->Kind == ConstEntry::ckIndex)
        args.TableName = txtName->text();
    const ConstEntry entry = *e; // the window may refill the list
    // An open editor comes forward and ends the command with EAbort: the
    // recent objects stay as they were.
    CreateRegisteredWindow(QLatin1String(TextOf(entry.Kind).windowClass), Connection(), args);
    if (zkMainForm)
        zkMainForm->RecentObjectCheck(entry.ImageIndex(), args.DataBase, args.Schema, entry.Name, args.TableName);
}

void TfrmTable::mnuConstNewClick()
{
    TzkTreeNode *node = lstConst->Selected();
    if (IsNew() || !node)
        return;
    // Taking the kind from the image lets the command work from a root, so the first index can be
    // created while the list holds none.
    const auto kind = ConstEntry::TKind(KindOfImage(node->ImageIndex()));
    TOpenArgs args;
    args.ObjectType = kRootImages[kind];
    args.DataBase = cmbDataBase->Text();
    args.Schema = cmbSchema->Text();
    args.OpenMode = omDefine;
    args.TableName = txtName->text();
    CreateRegisteredWindow(QLatin1String(TextOf(kind).windowClass), Connection(), args);
}

// Common path of delete, enable and disable: ask, run the statements, refill. Anything but Yes
// ends it before the server is touched.
void TfrmTable::RunConstCommand(TConstCommand command)
{
    const ConstEntry *e = EntryOf(lstConst->Selected());
    if (IsNew() || !e)
        return;
    // A copy, so that nothing here depends on the list's storage while the question is open and
    // the statements run.
    const ConstEntry entry = *e;
    const KindText text = TextOf(entry.Kind);
    const char *question = command == ccDelete   ? text.deleteAsk
                           : command == ccEnable ? text.enableAsk
                                                 : text.disableAsk;
    int flags = MB_YESNO | MB_ICONQUESTION;
    // Makes No the default button for a delete, so a hasty Enter doesn't drop the object.
    if (command == ccDelete)
        flags |= MB_DEFBUTTON2;
    if (Ask(QString::fromUtf8(question), flags) != IDYES)
        return;
    // The statements run one by one in the order given. An exception from one skips the rest, the
    // message and the refill.
    for (const QString &statement : ConstCommandSQL(command, entry, cmbDataBase->Text(), cmbSchema->Text(),
                                                    txtName->text(), Connection()->IsAzure))
        Connection()->ExecuteSQL(statement);
    if (command == ccDelete)
        Ask(QString::fromUtf8(text.deleted), MB_OK | MB_ICONINFORMATION);
    // Reads the catalogue again instead of patching the line, so the state column shows what the
    // server now holds.
    ShowConst();
}

void TfrmTable::mnuConstDeleteClick()
{
    RunConstCommand(ccDelete);
}

void TfrmTable::mnuConstEnableClick()
{
    RunConstCommand(ccEnable);
}

void TfrmTable::mnuConstDisableClick()
{
    RunConstCommand(ccDisable);
}

// Takes the keys only while the list has focus and no modifier is held; Shift+Delete, for example,
// goes to the base class. A handled key returns true even on a root line, where the command does
// nothing.
bool TfrmTable::FormKeyDown(QKeyEvent *event)
{
    if (lstConst && lstConst->hasFocus() && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            mnuConstOpenClick();
            return true;
        }
        if (event->key() == Qt::Key_Delete) {
            mnuConstDeleteClick();
            return true;
        }
    }
    return TfrmObjectEditor::FormKeyDown(event);
}
