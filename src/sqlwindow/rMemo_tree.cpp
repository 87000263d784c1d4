// The palette of the source-editor frame: the object tree, the column
// reverse lookup, and how their names reach the editor (command, Enter, drag).
#include "sqlwindow/rMemo.h"
#include "core/zkwaitcursor.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "editorcontrol/edcellmap.h"
#include "editorcontrol/edrowlist.h"
#include "platform/db/db.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSpinBox>
#include <QStyle>
#include <QToolBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// Stands in for children not fetched yet, so that a node can be expanded at all.
// trvObjectExpanding knows it by this text and puts the real children in its place.
const QString kDummy = QStringLiteral("dummy");
// Grey hint shown in the empty search field. SetListSearchPrompt and SearchColumnRefs compare the
// field with it, and treat a match as a hint just while m_showingPrompt is set.
const QString kSearchPrompt = QStringLiteral("(検索)");
// Marks the drag data of the tree. The drop does not read the data back: txtSQLDragDrop accepts by
// the source widget and builds the text again from the selection.
const QString kTreeMimeType = QStringLiteral("application/x-zk-objtree");
// The six categories under a database, in this order.
constexpr int kCategories[] = {45, 47, 60, 51, 52, 57};

// True for exactly one child with the placeholder text. A node without children gives false, so
// one that was asked and came back empty is not taken for an unfilled one.
bool onlyDummy(const TzkTreeNode *node)
{
    return node->Count() == 1 && node->Item(0)->Text() == kDummy;
}

// Shifts a to z by 32 to A to Z and leaves every other character as it is, accented and full-width
// letters included: "ab_é" becomes "AB_é".
QString upperAscii(QString s)
{
    for (QChar &c : s)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return s;
}

// Closes a tree's or list's update block however the block ends.
template<class View>
class TUpdateBlock
{
public:
    explicit TUpdateBlock(View *view)
        : m_view(view)
    {
        m_view->BeginUpdate();
    }
    ~TUpdateBlock() { m_view->EndUpdate(); }
    // A copy would call EndUpdate a second time for one BeginUpdate.
    TUpdateBlock(const TUpdateBlock &) = delete;
    TUpdateBlock &operator=(const TUpdateBlock &) = delete;

private:
    // Borrowed, not owned; the view must outlive the block.
    View *m_view;
};

} // namespace

// --- Texts --------------------------------------------------------------------------

int StrByteLength(const QString &text, int tabSpaceCount)
{
    // A tab counts the full tabSpaceCount wherever it stands, ASCII counts 1 and any other UTF-16
    // unit 2. With four spaces to a tab, "a\tあ" gives 1 + 4 + 2 = 7; a surrogate pair counts 4.
    // For tabs that depend on their column, use CellWidth.
    int width = 0;
    for (QChar c : text) {
        if (c == u'\t')
            width += tabSpaceCount;
        else if (c.unicode() < 0x80)
            width += 1;
        else
            width += 2;
    }
    return width;
}

// Both forms return the name in column 0 and the owner or schema in column 1, and GetObjectList
// reads them by position. typeList goes in as it stands, so it must already be quoted and
// separated by commas, as ObjTreeTypeList returns it, and hold at least one entry.
QString ObjTreeObjectListSQL(int dbVersion, const QString &typeList)
{
    // Each << adds one piece, since + binds tighter than <<; the condition with its type list is
    // therefore a single piece.
    QStringList pieces;
    if (dbVersion < 9) {
        // schema_name() does not exist before version 9; the owner is the
        // user of the uid there.
        pieces << QStringLiteral("select name,user_name(uid) from sysobjects")
               << QStringLiteral("where xtype in(") + typeList + u')' << QStringLiteral("order")
               << QStringLiteral("by user_name(uid),    name");
    } else {
        pieces << QStringLiteral("select name,schema_name(schema_id) from sys.objects")
               << QStringLiteral("where type in(") + typeList + u')' << QStringLiteral("order")
               << QStringLiteral("by schema_name(schema_id),    name");
    }
    QString sql;
    // Each piece gets a blank in front, so the statement starts with one too and no two keywords
    // run together.
    for (const QString &piece : pieces)
        sql += u' ' + piece;
    return sql;
}

// Turns a category's number into the quoted list for the in() of ObjTreeObjectListSQL.
QString ObjTreeTypeList(int kind, bool showSysObj)
{
    QStringList letters;
    GetObjTypeXTypes(kind, letters);
    // Without system objects, category 45 is cut down to the letter U, whatever GetObjTypeXTypes
    // returned; the list is then 'U'. The setting changes no other category here.
    if (kind == 45 && !showSysObj)
        letters = {QStringLiteral("U")};
    QStringList quoted;
    for (const QString &letter : letters)
        quoted << QuoteSQLStr(letter);
    return quoted.join(u',');
}

// Returns one column, the name, in the order of the table's definition. The N before each quoted
// value makes it a Unicode literal, so names outside the server's code page still compare
// correctly.
QString ObjTreeColumnListSQL(const QString &schema, const QString &name)
{
    return QStringLiteral(" select COLUMN_NAME from INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = N")
           + QuoteSQLStr(schema) + QStringLiteral(" AND ") + QStringLiteral(" TABLE_NAME = N") + QuoteSQLStr(name)
           + QStringLiteral(" ORDER BY") + QStringLiteral(" ORDINAL_POSITION");
}

// SearchColumnRefs reads the result by these aliases, so a renamed alias must change there too.
// :p0 is the database name; :p1 is compared with an upper-cased column name, so the caller must
// pass a LIKE pattern that is already upper case. REF_DB_LINK is a constant empty text.
QString ColumnRefSearchSQL()
{
    // The join names the table by its quoted parts: a name with a full stop
    // or a bracket would otherwise find no object and drop out silently.
    return QStringLiteral("select  'COLUMN' AS \"OBJ_TYPE\" "
                          "       ,a.TABLE_CATALOG AS \"OBJ_DB\" "
                          "       ,a.COLUMN_NAME AS \"OBJ_NAME\" "
                          "       ,b.type AS \"REF_OBJ_TYPE\" "
                          "       ,a.TABLE_CATALOG AS \"REF_OBJ_DB\" "
                          "       ,TABLE_SCHEMA + '.' + TABLE_NAME AS \"REF_OBJ_NAME\" "
                          "       ,'' AS \"REF_DB_LINK\" "
                          "  from  INFORMATION_SCHEMA.COLUMNS a "
                          " inner  join sys.objects b "
                          "    on  object_id(QUOTENAME(TABLE_CATALOG) + '.' + QUOTENAME(TABLE_SCHEMA) + '.' + "
                          "QUOTENAME(TABLE_NAME)) = b.object_id "
                          " WHERE "
                          " a.TABLE_CATALOG = :p0"
                          " AND UPPER(COLUMN_NAME) LIKE :p1");
}

// Takes names of one, two or three parts. "t" gives the name t and no schema, "dbo.t" gives dbo
// and t, and "sales.dbo.t" gives dbo and t with the database dropped. The list's captions need the
// last case, because SearchColumnRefs puts the database in front when it searches more than the
// login database.
TfraMemo::TzkObjName TfraMemo::SplitObjName(const QString &Text)
{
    TzkObjName result;
    int dot = int(Text.indexOf(u'.'));
    if (dot < 0) {
        result.Name = Text;
        return result;
    }
    result.schema = Text.left(dot);
    result.Name = Text.mid(dot + 1);
    dot = int(result.Name.indexOf(u'.'));
    // A second full stop means that the first part was a database: what was taken for the name is
    // split again and overwrites the schema.
    if (dot >= 0) {
        result.schema = result.Name.left(dot);
        result.Name = result.Name.mid(dot + 1);
    }
    return result;
}

// Writes the selected nodes as one piece of SQL text, from the top level down. A table with two of
// its columns gives "dbo.t a, b", and two tables give "dbo.t, dbo.u", leaving aside what
// BracketCatalogName adds. The entries come by value because they are sorted here.
QString BuildTreeSelText(std::vector<TNodeSelInfo> entries)
{
    // Parents come before children, since the level decides first, and siblings keep their order
    // in the tree. The indexes are relative to the parent, so entries from different branches can
    // tie; the stable sort leaves those in the order they were passed.
    std::stable_sort(entries.begin(), entries.end(), [](const TNodeSelInfo &a, const TNodeSelInfo &b) {
        if (a.nLevel != b.nLevel)
            return a.nLevel < b.nLevel;
        if (a.nParentIndex != b.nParentIndex)
            return a.nParentIndex < b.nParentIndex;
        return a.nIndex < b.nIndex;
    });
    // Just the database of the login counts here, in its plain or Azure form. Another database has
    // kImgDatabase and goes down a different path below.
    auto isDatabaseImage = [](int image) { return image == kImgLoginDatabase || image == kImgAzureDatabase; };
    QString text;
    // The login database's name once it has been met in the selection; objects after it are then
    // written with it in front. The sort guarantees that a database comes before its objects.
    QString prefix;
    const int count = int(entries.size());
    for (int i = 0; i < count; ++i) {
        const TNodeSelInfo &e = entries[size_t(i)];
        // A selected node under a closed parent is not visible, so it is left out of the text.
        if (!e.bParentExpanded)
            continue;
        if (i > 0 && !text.isEmpty()) {
            const TNodeSelInfo &prev = entries[size_t(i - 1)];
            // Neighbours of the same level and kind, from the objects downwards, form a comma
            // list; a change of level or kind gets a blank. After a login database nothing is
            // added, because its branch below has either written its own blank or written no text.
            if (e.nLevel >= 3 && e.nLevel == prev.nLevel && e.nObjType == prev.nObjType)
                text += QStringLiteral(", ");
            else if (!isDatabaseImage(prev.nObjType))
                text += u' ';
        }
        const bool objectKind = e.nObjType == 45 || e.nObjType == 47 || e.nObjType == 51 || e.nObjType == 52
                                || e.nObjType == 57 || e.nObjType == 60;
        // GetTreeSelText fills sDataBase just for objects outside the login database; they need
        // all three parts to be found from there.
        if (!e.sDataBase.isEmpty()) {
            const TfraMemo::TzkObjName n = TfraMemo::SplitObjName(e.sText);
            text += BracketCatalogName(e.sDataBase) + u'.' + BracketCatalogName(n.schema) + u'.'
                    + BracketCatalogName(n.Name);
        } else if (e.nLevel == 3 && objectKind) {
            // An object of the login database needs two parts, unless the database itself is
            // selected too: sales together with its table dbo.t gives "sales.dbo.t".
            const TfraMemo::TzkObjName n = TfraMemo::SplitObjName(e.sText);
            if (!prefix.isEmpty())
                text += prefix + u'.';
            text += BracketCatalogName(n.schema) + u'.' + BracketCatalogName(n.Name);
        } else if (isDatabaseImage(e.nObjType) && i != count - 1) {
            // A login database followed by more entries is held back as the prefix. As the last
            // entry it takes the final branch instead and is written as a plain name.
            prefix = BracketCatalogName(e.sText);
            // The index i + 1 is valid because the condition above excludes the last entry. When
            // another database follows, the held name would be lost as a prefix, so it is written
            // now with its blank: "sales hr".
            if (entries[size_t(i + 1)].nObjType == kImgDatabase)
                text += prefix + u' ';
        } else {
            // Columns, categories, the server and single databases are written as one name, not
            // split at full stops.
            text += BracketCatalogName(e.sText);
        }
    }
    return text;
}

int TfraMemo::StrByteLength(const QString &i_sText) const
{
    // The leading :: is needed: inside the class the plain name finds this member and hides the
    // free function with two parameters.
    return ::StrByteLength(i_sText, txtSQL->Caret()->TabSpaceCount());
}

// Measures with the editor's own cell options, so that the result can be added to a screen column.
// InsertNodeText and DropText use it to put the caret behind the inserted text.
int TfraMemo::CellWidth(const QString &text) const
{
    return ExpandTabLength(text, txtSQL->CellMapOptions());
}

// --- Palette layout -----------------------------------------------------------------

void TfraMemo::CreatePalette()
{
    // The actions added to the two menus further down must exist before this runs.
    pnlToolPalette = new QWidget(this);
    pnlToolPalette->setObjectName(QStringLiteral("pnlToolPalette"));
    // The user may drag the palette narrow; the show rule widens it again.
    pnlToolPalette->setMinimumWidth(30);
    auto *palette = new QVBoxLayout(pnlToolPalette);
    palette->setContentsMargins(0, 0, 0, 0);
    palette->setSpacing(0);

    ctgToolPalette = new QToolBox(pnlToolPalette);
    ctgToolPalette->setObjectName(QStringLiteral("ctgToolPalette"));
    palette->addWidget(ctgToolPalette, 1);

    // The object tree.
    cpnlObjTree = new QWidget;
    cpnlObjTree->setObjectName(QStringLiteral("cpnlObjTree"));
    auto *treePage = new QVBoxLayout(cpnlObjTree);
    treePage->setContentsMargins(0, 0, 0, 0);
    treePage->setSpacing(2);
    pnlObjTreeHead = new QWidget(cpnlObjTree);
    pnlObjTreeHead->setObjectName(QStringLiteral("pnlObjTreeHead"));
    auto *treeHead = new QHBoxLayout(pnlObjTreeHead);
    treeHead->setContentsMargins(2, 2, 2, 0);
    cmbTree = new QComboBox(pnlObjTreeHead);
    cmbTree->setObjectName(QStringLiteral("cmbTree"));
    cmbTree->addItems({QStringLiteral("すべてのDB"), QStringLiteral("ログインDB"), QStringLiteral("設定")});
    // The positions in this list are the modes of DisplayDatabases: 0 for all databases, 1 for the
    // login database, 2 for the configured ones. Their order cannot change without changing that
    // switch and the tests for 2 in the select handlers.
    cmbTree->setCurrentIndex(1);
    treeHead->addWidget(cmbTree, 1);
    treePage->addWidget(pnlObjTreeHead);
    trvObject = new TzkTreeView(cpnlObjTree);
    trvObject->setObjectName(QStringLiteral("trvObject"));
    trvObject->SetMultiSelect(true);
    // Pressing on a selected node keeps the others, so the whole selection
    // can be dragged; the drag itself is started here (StartTreeDrag).
    trvObject->setDragEnabled(true);
    if (zkMainForm)
        trvObject->SetImages(zkMainForm->imgMain());
    treePage->addWidget(trvObject, 1);
    ctgToolPalette->addItem(cpnlObjTree, QStringLiteral("オブジェクトツリー"));

    // The column reverse lookup.
    cpnlRefSearch = new QWidget;
    cpnlRefSearch->setObjectName(QStringLiteral("cpnlRefSearch"));
    auto *listPage = new QVBoxLayout(cpnlRefSearch);
    listPage->setContentsMargins(0, 0, 0, 0);
    listPage->setSpacing(2);
    pnlObjListHead = new QWidget(cpnlRefSearch);
    pnlObjListHead->setObjectName(QStringLiteral("pnlObjListHead"));
    auto *listHead = new QHBoxLayout(pnlObjListHead);
    listHead->setContentsMargins(2, 2, 2, 0);
    listHead->setSpacing(2);
    cmbList = new QComboBox(pnlObjListHead);
    cmbList->setObjectName(QStringLiteral("cmbList"));
    cmbList->addItems({QStringLiteral("すべてのDB"), QStringLiteral("ログインDB"), QStringLiteral("設定")});
    // Has the same three modes as cmbTree, but chooses the databases for the search, independently
    // of the tree.
    cmbList->setCurrentIndex(1);
    listHead->addWidget(cmbList);
    txtListSearch = new QLineEdit(pnlObjListHead);
    txtListSearch->setObjectName(QStringLiteral("txtListSearch"));
    listHead->addWidget(txtListSearch, 1);
    btnListSearch = new QToolButton(pnlObjListHead);
    btnListSearch->setObjectName(QStringLiteral("btnListSearch"));
    btnListSearch->setToolTip(QStringLiteral("項目名を検索"));
    btnListSearch->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView));
    listHead->addWidget(btnListSearch);
    listPage->addWidget(pnlObjListHead);
    lstObject = new TzkListView(cpnlRefSearch);
    lstObject->setObjectName(QStringLiteral("lstObject"));
    lstObject->SetMultiSelect(true);
    lstObject->SetRowSelect(true);
    lstObject->SetDragEnabled(true);
    lstObject->AddColumn(QStringLiteral("親オブジェクト"), 120);
    lstObject->AddColumn(QStringLiteral("検索対象"), 120);
    if (zkMainForm)
        lstObject->SetImages(zkMainForm->imgMain());
    listPage->addWidget(lstObject, 1);
    ctgToolPalette->addItem(cpnlRefSearch, QStringLiteral("逆引き検索"));

    // The conversion rules: their own unit fills the section.
    cpnlConvert = new QWidget;
    cpnlConvert->setObjectName(QStringLiteral("cpnlConvert"));
    ctgToolPalette->addItem(cpnlConvert, QStringLiteral("SQLのプログラムソース化"));
    // The hook is optional; when it is not set, the section stays as an empty page.
    if (BuildConvertSection)
        BuildConvertSection(this, cpnlConvert);

    pnlToolPaletteFooter = new QWidget(pnlToolPalette);
    pnlToolPaletteFooter->setObjectName(QStringLiteral("pnlToolPaletteFooter"));
    pnlToolPaletteFooter->setFixedHeight(36);
    auto *footer = new QHBoxLayout(pnlToolPaletteFooter);
    footer->setContentsMargins(4, 2, 4, 2);
    lblFontSize = new QLabel(QStringLiteral("フォントサイズ"), pnlToolPaletteFooter);
    lblFontSize->setObjectName(QStringLiteral("lblFontSize"));
    footer->addWidget(lblFontSize);
    spnFontSize = new QSpinBox(pnlToolPaletteFooter);
    spnFontSize->setObjectName(QStringLiteral("spnFontSize"));
    spnFontSize->setRange(6, 50);
    // Set before valueChanged is connected, so the starting value does not alter the editor's
    // font.
    spnFontSize->setValue(10);
    footer->addWidget(spnFontSize);
    footer->addStretch(1);
    btnToolPaletteClose = new QToolButton(pnlToolPaletteFooter);
    btnToolPaletteClose->setObjectName(QStringLiteral("btnToolPaletteClose"));
    btnToolPaletteClose->setText(QStringLiteral("パレットを閉じる"));
    footer->addWidget(btnToolPaletteClose);
    palette->addWidget(pnlToolPaletteFooter);

    popObjTree = new QMenu(this);
    popObjTree->setObjectName(QStringLiteral("popObjTree"));
    popObjTree->addAction(actInsertNodeText);
    popObjTree->addSeparator();
    popObjTree->addActions({actTreeSelectAllCol, actTreeExpandAllNode, actTreeCollapseAllNode, actRefreshObjectTree});
    popObjTree->addSeparator();
    popObjTree->addAction(actOpenDefineForTree);
    popObjList = new QMenu(this);
    popObjList->setObjectName(QStringLiteral("popObjList"));
    popObjList->addAction(actInsertListText);
    popObjList->addSeparator();
    popObjList->addAction(actOpenDefineforList);
    // The menus share their actions with the rest of the frame, so the state of the actions is
    // brought up to date just before a menu shows.
    connect(popObjTree, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    connect(popObjList, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    // Events.
    connect(spnFontSize, &QSpinBox::valueChanged, this, [this](int size) {
        TFont font = txtSQL->Font();
        // Leaves the editor's font alone when the box merely follows a size the editor already
        // has.
        if (font.pointSize() != size) {
            font.setPointSize(size);
            txtSQL->SetFont(font);
        }
    });
    connect(btnToolPaletteClose, &QToolButton::clicked, this, [this] { actHidePaletteExecute(); });
    // The signal activated comes from the user's choice, even of the entry already shown, so the
    // configured databases can be chosen anew. Setting the index in code does not fire it, and
    // cmbTreeSelect can step back without calling itself.
    connect(cmbTree, &QComboBox::activated, this, [this](int index) { cmbTreeSelect(index); });
    connect(cmbList, &QComboBox::activated, this, [this](int index) { cmbListSelect(index); });
    connect(btnListSearch, &QToolButton::clicked, this, [this] {
        SearchColumnRefs();
        // The prompt returns after the search, never before it, and not while the user is still in
        // the field.
        if (txtListSearch->text().isEmpty() && !txtListSearch->hasFocus())
            SetListSearchPrompt(true);
    });
    trvObject->OnExpanding = [this](TzkTreeNode *node) {
        // A failure leaves the node empty; the tree goes on.
        try {
            trvObjectExpanding(node);
        } catch (const std::exception &e) {
            TzkApplication::HandleException(e);
        }
    };
    trvObject->OnContextPopup = [this](const QPoint &globalPos) {
        // With nothing selected, the current node is selected so that the menu's commands have
        // something to work on. An existing selection of several nodes is kept.
        if (TzkTreeNode *current = trvObject->NodeFromIndex(trvObject->currentIndex());
            current && trvObject->SelectionCount() == 0)
            trvObject->SetSelected(current);
        popObjTree->exec(globalPos);
    };
    lstObject->OnContextPopup = [this](const QPoint &globalPos) {
        // The focused row joins the selection before the menu opens, so the menu's commands find a
        // row.
        if (lstObject->ItemFocused() >= 0)
            lstObject->SetSelected(lstObject->ItemFocused(), true);
        popObjList->exec(globalPos);
    };
    lstObject->OnDblClick = [this] { OpenDefineForList(); };
    trvObject->installEventFilter(this);
    // In a Qt item view the mouse and drag events arrive at the viewport and the keys at the view,
    // so the filter has to be on both.
    trvObject->viewport()->installEventFilter(this);
    txtListSearch->installEventFilter(this);
}

void TfraMemo::SetListSearchPrompt(bool prompt)
{
    QPalette colours = txtListSearch->palette();
    if (prompt) {
        txtListSearch->setText(kSearchPrompt);
        colours.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
    } else {
        // Clears the field just when it holds the prompt; text that the user typed stays. This
        // reads the old value of m_showingPrompt, so the flag must not be set before it.
        if (m_showingPrompt && txtListSearch->text() == kSearchPrompt)
            txtListSearch->clear();
        colours.setColor(QPalette::Text, Qt::black);
    }
    txtListSearch->setPalette(colours);
    m_showingPrompt = prompt;
}

void TfraMemo::UpdateActions()
{
    actEditor->UpdateActions();
}

// --- Databases ---------------------------------------------------------------------

QStringList TfraMemo::DisplayDatabases(int mode) const
{
    // Null once the owner form is gone; callers then get an empty list and show nothing.
    TfrmObject *owner = L_wOwnerForm.data();
    if (!owner)
        return {};
    QStringList names;
    switch (mode) {
    case 0: owner->GetDatabase(names); break;
    case 1:
        // Without a connection there is no login database and the list stays empty.
        if (owner->dmSQLServer)
            names << owner->dmSQLServer->DataBase();
        break;
    default: names = owner->ConfiguredDatabases(); break;
    }
    return names;
}

// --- Object tree --------------------------------------------------------------------

void TfraMemo::BuildObjectTree()
{
    TfrmObject *owner = L_wOwnerForm.data();
    // Declared outside the block because the scrolling at the end needs it after the update block
    // has closed.
    TzkTreeNode *login = nullptr;
    {
        TUpdateBlock<TzkTreeView> update(trvObject);
        trvObject->Clear();
        // The tree is already cleared at this point, so without a connection it ends up empty
        // rather than showing the previous server.
        if (!owner || !owner->dmSQLServer)
            return;
        QString version;
        try {
            TFDQuery *query = owner->OpenSQL(QStringLiteral("SELECT SERVERPROPERTY(N'productversion')"));
            if (!query->Eof())
                version = query->Fields(0)->AsString();
            query->Close();
        } catch (const std::exception &) {
            // The root then reads the server's name and "()".
        }
        TzkTreeNode *root =
            trvObject->AddChild(nullptr, owner->dmSQLServer->Server() + u'(' + version + u')', kImgServer);
        QStringList names = DisplayDatabases(cmbTree->currentIndex());
        const QString loginDatabase = owner->dmSQLServer->DataBase();
        if (zkOption.UserFirst && names.size() > 1) {
            const int at = int(names.indexOf(loginDatabase));
            // Excludes both -1, when the login database is not among the names, and 0, when it is
            // first already. The others keep their order: a, b, login becomes login, a, b.
            if (at > 0)
                names.move(at, 0);
        }
        for (const QString &name : names) {
            const int image =
                name == loginDatabase ? (owner->IsAzure ? kImgAzureDatabase : kImgLoginDatabase) : kImgDatabase;
            TzkTreeNode *database = trvObject->AddChild(root, name, image);
            // The category number is also its image index, and trvObjectExpanding reads it back
            // from there to know what to fetch. The categories get no placeholder yet; that
            // happens when their database is expanded.
            for (int kind : kCategories)
                trvObject->AddChild(database, ObjTypeToName(kind), kind);
            if (image == kImgLoginDatabase && !login)
                login = database;
        }
        // Opens a single level; the databases below stay closed and cost no query.
        root->Expand(false);
        if (login) {
            login->Expand(false);
            trvObject->SetSelected(login);
        }
    }
    // Comes after the update block has ended, so the view works with the finished tree when it
    // looks for the node's position.
    if (login)
        trvObject->scrollTo(trvObject->IndexOfNode(login), QAbstractItemView::PositionAtTop);
}

void TfraMemo::trvObjectExpanding(TzkTreeNode *Node)
{
    // A node's kind is known by its image alone. Databases prepare their categories, categories
    // fetch their objects, and objects of kinds 45 and 47 fetch their columns, each when it is
    // first opened.
    const int image = Node->ImageIndex();
    if (image == kImgDatabase || image == kImgLoginDatabase || image == kImgAzureDatabase) {
        TUpdateBlock<TzkTreeView> update(trvObject);
        // Just categories without children get the placeholder, so fetched objects survive closing
        // and opening the database. A category that was found empty gets a new one here and is
        // asked again when it is next opened.
        for (int i = 0; i < Node->Count(); ++i)
            if (!Node->Item(i)->HasChildren())
                trvObject->AddChild(Node->Item(i), kDummy);
        return;
    }
    // Nodes that are already filled stop here, so opening them again runs no query.
    if (!onlyDummy(Node))
        return;
    TzkTreeNode *parent = Node->Parent();
    // A category and its objects share one image. An object is told apart by having a parent with
    // the same image, while a category's parent is a database; this test must therefore come
    // before the general one.
    if ((image == 45 || image == 47) && parent && parent->ImageIndex() == image) {
        TUpdateBlock<TzkTreeView> update(trvObject);
        // Goes before the query runs. If the query fails, the object has no children and no
        // placeholder, and is not asked again as long as the node lives.
        trvObject->DeleteNode(Node->Item(0));
        const TzkObjName name = SplitObjName(Node->Text());
        TzkTreeNode *database = parent->Parent();
        GetColumnList(Node, database ? database->Text() : QString(), name.schema, name.Name);
    } else if (image >= 45 && image <= 66 && parent) {
        // What arrives here is a category, since GetObjectList gives a placeholder to objects of
        // kinds 45 and 47 alone. Its parent is the database, whose text is the plain name.
        TUpdateBlock<TzkTreeView> update(trvObject);
        trvObject->DeleteNode(Node->Item(0));
        GetObjectList(Node, parent->Text(), ObjTreeTypeList(image, zkOption.ShowSysObj));
    }
}

void TfraMemo::GetObjectList(TzkTreeNode *Parent, const QString &Database, const QString &TypeList)
{
    TfrmObject *owner = L_wOwnerForm.data();
    if (!owner || !owner->dmSQLServer)
        return;
    // The list query names no database, so the connection must be switched to the right one first.
    owner->ExecuteSQL(QStringLiteral("use ") + QuoteName(Database));
    qryObjTree->SetConnection(owner->dmSQLServer->Connection);
    qryObjTree->Open(ObjTreeObjectListSQL(owner->DBVer, TypeList));
    const int image = Parent->ImageIndex();
    const bool withColumns = image == 45 || image == 47;
    while (!qryObjTree->Eof()) {
        // Builds "schema.name" from columns 1 and 0; SplitObjName takes this text apart again for
        // the column query, for the editor and for opening the object.
        TzkTreeNode *node = trvObject->AddChild(
            Parent, qryObjTree->Fields(1)->AsString() + u'.' + qryObjTree->Fields(0)->AsString(), image);
        // Makes the object expandable; trvObjectExpanding swaps the placeholder for the columns on
        // first use.
        if (withColumns)
            trvObject->AddChild(node, kDummy);
        qryObjTree->Next();
    }
    qryObjTree->Close();
}

void TfraMemo::GetColumnList(TzkTreeNode *Parent, const QString &Database, const QString &Schema, const QString &Name)
{
    TfrmObject *owner = L_wOwnerForm.data();
    if (!owner || !owner->dmSQLServer)
        return;
    // INFORMATION_SCHEMA shows the current database alone, so this switch decides whose columns
    // are read.
    owner->ExecuteSQL(QStringLiteral("use ") + QuoteName(Database));
    qryObjTree->SetConnection(owner->dmSQLServer->Connection);
    qryObjTree->Open(ObjTreeColumnListSQL(Schema, Name));
    while (!qryObjTree->Eof()) {
        trvObject->AddChild(Parent, qryObjTree->Fields(0)->AsString(), kImgColumn);
        qryObjTree->Next();
    }
    qryObjTree->Close();
}

void TfraMemo::cmbTreeSelect(int index)
{
    // The third entry first asks for the databases. With no dialogue set, no owner form or a
    // cancelled choice, nothing is rebuilt or stored.
    if (index == 2
        && (!TfrmObject::SelectDatabases || !L_wOwnerForm || !TfrmObject::SelectDatabases(L_wOwnerForm.data()))) {
        const QSignalBlocker block(cmbTree);
        // L_nSchemaDisp still holds the last accepted index, because it is assigned after the tree
        // has been built; the box goes back to what the tree really shows.
        cmbTree->setCurrentIndex(L_nSchemaDisp);
        return;
    }
    BuildObjectTree();
    L_nSchemaDisp = index;
    // When the key cannot be opened, the choice still holds for this frame but is not stored.
    if (zkReg && zkReg->OpenKey(ZK_REG_ROOT + QStringLiteral("\\EDITOR"), false)) {
        zkReg->WriteInteger(QStringLiteral("SchemaDisp"), L_nSchemaDisp);
        zkReg->CloseKey();
    }
    trvObject->setFocus();
}

void TfraMemo::cmbListSelect(int index)
{
    if (index == 2
        && (!TfrmObject::SelectDatabases || !L_wOwnerForm || !TfrmObject::SelectDatabases(L_wOwnerForm.data())))
        return;
    // Rebuilds the tree with the mode of cmbTree, not with this index. The new choice for the list
    // takes effect with the next search.
    BuildObjectTree();
    cmbList->setFocus();
}

// --- Column lookup ------------------------------------------------------------------

void TfraMemo::SearchColumnRefs()
{
    TfrmObject *owner = L_wOwnerForm.data();
    TUpdateBlock<TzkListView> update(lstObject);
    // Cleared before any check, so a search that cannot run leaves an empty list instead of old
    // results.
    lstObject->ClearItems();
    if (!owner || !owner->dmSQLServer)
        return;
    // The hint counts as no text, but the same characters typed by the user are searched for.
    // Empty text gives the pattern "%%", which lists every column.
    const QString text = m_showingPrompt && txtListSearch->text() == kSearchPrompt ? QString() : txtListSearch->text();
    // " id " becomes "%ID%". The percent sign and the underscore keep their LIKE meaning when
    // typed, so "A_B" also finds "AXB".
    const QString pattern = u'%' + upperAscii(text.trimmed()) + u'%';
    const bool loginMode = cmbList->currentIndex() == 1;
    for (const QString &database : DisplayDatabases(cmbList->currentIndex())) {
        // Servers before version 10 are not searched, and the list stays empty.
        if (owner->DBVer < 10)
            return;
        // Both the column view and sys.objects in the search belong to the current database, so
        // each pass has to switch first.
        owner->ExecuteSQL(QStringLiteral("use ") + QuoteName(database));
        qryObjList->SetConnection(owner->dmSQLServer->Connection);
        qryObjList->Close();
        qryObjList->SetSQL(ColumnRefSearchSQL());
        qryObjList->ParamByName(QStringLiteral("p0")).SetAsWideString(database);
        qryObjList->ParamByName(QStringLiteral("p1")).SetAsWideString(pattern);
        qryObjList->Open();
        while (!qryObjList->Eof()) {
            const QString refDb = qryObjList->FieldByName(QStringLiteral("REF_OBJ_DB"))->AsString();
            const QString refName = qryObjList->FieldByName(QStringLiteral("REF_OBJ_NAME"))->AsString();
            // The caption carries the database unless the login database alone is searched. The
            // sub-items are the column name, the database and the link, in that order;
            // GetListSelText and OpenDefineForList read the database as sub-item 1, and the image
            // index serves as the object kind when opening.
            lstObject->AddItem(loginMode ? refName : refDb + u'.' + refName,
                               ObjTypeFromXType(qryObjList->FieldByName(QStringLiteral("REF_OBJ_TYPE"))->AsString()),
                               {qryObjList->FieldByName(QStringLiteral("OBJ_NAME"))->AsString(), refDb,
                                qryObjList->FieldByName(QStringLiteral("REF_DB_LINK"))->AsString()});
            qryObjList->Next();
        }
        qryObjList->Close();
    }
}

// --- Selection texts -------------------------------------------------------------------

QString TfraMemo::GetTreeSelText() const
{
    std::vector<TNodeSelInfo> entries;
    for (TzkTreeNode *node : trvObject->Selections()) {
        TNodeSelInfo e;
        e.sText = node->Text();
        e.nObjType = node->ImageIndex();
        e.nLevel = node->Level();
        e.nIndex = node->Index();
        // The root has no parent, so its parent fields keep their initial values.
        if (TzkTreeNode *parent = node->Parent()) {
            e.nParentIndex = parent->Index();
            e.bParentExpanded = parent->Expanded();
            TzkTreeNode *grandparent = parent->Parent();
            // Levels count from the server at 0: databases are 1, categories 2, objects 3 and
            // columns 4. The grandparent of an object is its database, and one with the plain
            // database image is not the login's, so BuildTreeSelText must write its name.
            if (e.nLevel == 3 && grandparent && grandparent->ImageIndex() == kImgDatabase)
                e.sDataBase = grandparent->Text();
        }
        entries.push_back(e);
    }
    return BuildTreeSelText(std::move(entries));
}

QString TfraMemo::GetListSelText() const
{
    // Empty without a connection; then every row that has a database is written with it.
    const QString login = L_wOwnerForm && L_wOwnerForm->dmSQLServer ? L_wOwnerForm->dmSQLServer->DataBase() : QString();
    QString text;
    bool first = true;
    for (int index : lstObject->SelectedItems()) {
        const TzkListItem &item = lstObject->Item(index);
        if (!first)
            text += u' ';
        first = false;
        const QString database = item.SubItem(1);
        const TzkObjName n = SplitObjName(item.Caption);
        // The database is written just where it differs from the login database. With sales as
        // login, the caption "sales.dbo.t" gives "dbo.t" and "hr.dbo.t" stays in three parts. Each
        // row writes its object, so two columns found in one table write the table twice.
        if (!database.isEmpty() && database != login)
            text += BracketCatalogName(database) + u'.';
        text += BracketCatalogName(n.schema) + u'.' + BracketCatalogName(n.Name);
    }
    return text;
}

// --- Into the editor ---------------------------------------------------------------------

void TfraMemo::InsertNodeText(const QString &Text)
{
    // Nothing selected or visible leaves the text, the caret and the focus untouched.
    if (Text.isEmpty())
        return;
    const TEditorScreenStrings &rows = *txtSQL->InternalList();
    const int R = txtSQL->Row();
    const int C = txtSQL->Col();
    const int I = ColToChar(rows, txtSQL->CellMapOptions(), R, C);
    const int L = RowToLines(rows, txtSQL->WordWrap(), R);
    TEditorStrings *lines = txtSQL->Lines();
    {
        TUpdateBlock<TEditorStrings> update(lines);
        // In an empty text, or behind the last line, there is no line L yet; without this one the
        // Get and Put below would have nothing to work on.
        if (lines->Count() == L)
            lines->Add(QString());
        if (txtSQL->SelectedData()) {
            txtSQL->SetSelTextBuf(Text);
        } else {
            QString line = lines->Get(L);
            // The caret may stand beyond the line's end, so the index is limited to the line's
            // length.
            line.insert(std::clamp(I, 0, int(line.size())), Text);
            lines->Put(L, line);
        }
    }
    txtSQL->setFocus();
    // Moves by cells, not characters, since a wide character or a tab takes more than one cell.
    txtSQL->SetRowCol(R, C + CellWidth(Text));
}

void TfraMemo::DropText(const QString &Text, int R, int C)
{
    const TCellMapOptions options = txtSQL->CellMapOptions();
    // Screen rows and the selection's character indexes compare as indexes
    // into the row (ColToChar counts from its logical line's start).
    bool inside = false;
    // Decides whether the drop falls into the selection, which it then replaces. It must come
    // before lines are added below, while the rows and the selection still belong together.
    if (txtSQL->SelectedData() && R >= 0) {
        const TSelectedPosition sel = txtSQL->SelStrPosition();
        const TEditorScreenStrings &rows = *txtSQL->InternalList();
        const int c = ColToChar(rows, options, R, C) - ColToChar(rows, options, R, 0);
        // Both ends are excluded: with a selection from 2 to 5, a drop at 3 or 4 replaces it,
        // while one at 2 or 5 inserts beside it. Over several rows, the first row counts behind
        // the start, the last one before the end, and the rows between count whole.
        if (sel.Sr == sel.Er)
            inside = R == sel.Sr && sel.Sc < c && c < sel.Ec;
        else
            inside = (R == sel.Sr && c > sel.Sc) || (sel.Sr < R && R < sel.Er) || (R == sel.Er && c < sel.Ec);
    }
    TEditorStrings *lines = txtSQL->Lines();
    // A drop below the text first adds empty lines until row R exists.
    while (txtSQL->ListCount() < R + 1)
        lines->Add(QString());
    if (inside) {
        txtSQL->SetSelTextBuf(Text);
        return;
    }
    // Taken after the lines were added, so the row is looked up in the text as it is now.
    const TEditorScreenStrings &rows = *txtSQL->InternalList();
    const int L = RowToLines(rows, txtSQL->WordWrap(), R);
    const int cells = txtSQL->RowCells(R);
    QString line = lines->Get(L);
    // A drop to the right of the row's end is reached by blanks: with 3 cells in the row and a
    // drop at column 8, five blanks go in after the row's last character, then the text.
    if (cells < C) {
        const int at = ColToChar(rows, options, R, cells);
        line.insert(std::clamp(at, 0, int(line.size())), QString(C - cells, u' ') + Text);
    } else {
        line.insert(std::clamp(ColToChar(rows, options, R, C), 0, int(line.size())), Text);
    }
    lines->Put(L, line);
    txtSQL->SetRowCol(R, C + CellWidth(Text));
}

// A drag from another program has no source widget, so the cast gives null and the drag is
// refused. The source may be a view or one of its inner widgets, such as a viewport, so
// descendants count too.
bool TfraMemo::IsOwnDragSource(const QObject *Source) const
{
    const auto *widget = qobject_cast<const QWidget *>(Source);
    if (!widget)
        return false;
    return widget == trvObject || trvObject->isAncestorOf(widget) || widget == lstObject
           || lstObject->isAncestorOf(widget);
}

void TfraMemo::StartTreeDrag()
{
    if (trvObject->SelectionCount() == 0)
        return;
    auto *data = new QMimeData;
    // The data has a type of its own and no plain text, so programs that look for text find none.
    data->setData(kTreeMimeType, GetTreeSelText().toUtf8());
    auto *drag = new QDrag(trvObject);
    // The drag takes ownership of the data here, and Qt disposes of the drag itself after exec;
    // nothing is to be deleted by hand.
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

bool TfraMemo::txtSQLDragOver(QDropEvent *event)
{
    if (!IsOwnDragSource(event->source())) {
        event->ignore();
        return false;
    }
    txtSQL->setFocus();
    TEditorCaret *caret = txtSQL->Caret();
    // Both settings are remembered and put back below, so that dragging does not change how the
    // editor behaves afterwards.
    const bool freeCaret = caret->FreeCaret();
    const bool locked = txtSQL->LockScrollCaret();
    // Lets the caret follow the pointer beyond the end of a line, which is where DropText will
    // fill up with blanks; the caret thus shows the place the text will really go to.
    caret->SetFreeCaret(true);
    txtSQL->SetLockScrollCaret(true);
    int row = 0;
    int col = 0;
    const QPoint pos = event->position().toPoint();
    txtSQL->PosToRowCol(pos.x(), pos.y(), row, col, true);
    txtSQL->SetRowCol(row, col);
    caret->SetFreeCaret(freeCaret);
    txtSQL->SetLockScrollCaret(locked);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void TfraMemo::txtSQLDragDrop(QDropEvent *event)
{
    const QObject *source = event->source();
    if (!IsOwnDragSource(source)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const auto *widget = qobject_cast<const QWidget *>(source);
    // Tells which of the two views was dragged, since each has its own way to build the text.
    const bool fromTree = widget == trvObject || trvObject->isAncestorOf(widget);
    try {
        const QString text = fromTree ? GetTreeSelText() : GetListSelText();
        int row = 0;
        int col = 0;
        const QPoint pos = event->position().toPoint();
        txtSQL->PosToRowCol(pos.x(), pos.y(), row, col, true);
        DropText(text, row, col);
        if (fromTree)
            trvObject->SetSelected(trvObject->Selected());
    } catch (...) {
        // A drop inserts nothing when it fails, and says nothing.
    }
}

// --- Keys ------------------------------------------------------------------------------

void TfraMemo::UndoRedoFrom(QWidget *view, bool redo)
{
    // Checked before the focus moves, so that with nothing to undo or redo the focus stays where
    // it is.
    if (redo ? !txtSQL->CanRedo() : !txtSQL->CanUndo())
        return;
    txtSQL->setFocus();
    if (redo)
        txtSQL->Redo();
    else
        txtSQL->Undo();
    // Gives the focus back, so the next key press reaches the tree or list again and the user can
    // undo several times in a row.
    view->setFocus();
}

bool TfraMemo::TreeKeyEvent(QKeyEvent *event, bool press)
{
    // A key held down counts once; its repeats would otherwise arrive as further releases and
    // insert again.
    if (event->isAutoRepeat())
        return false;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (press) {
        // Remembers that Enter went down in the tree. The insertion waits for the release and
        // needs this flag, so an Enter pressed elsewhere and released here inserts nothing.
        if (enter)
            L_bObjRtnKey = true;
        return false;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (trvObject->SelectionCount() > 0) {
        if (enter && L_bObjRtnKey)
            InsertNodeText(GetTreeSelText());
        else if (ctrl && event->key() == Qt::Key_Z)
            UndoRedoFrom(trvObject, false);
        else if (ctrl && event->key() == Qt::Key_Y)
            UndoRedoFrom(trvObject, true);
    }
    // Any key's release clears the flag, so one press of Enter can insert at most once.
    L_bObjRtnKey = false;
    // Never consumes the key; the tree still handles it in its own way.
    return false;
}

bool TfraMemo::ListKeyEvent(QKeyEvent *event, bool press)
{
    // Acts on the release alone and, unlike the tree, does not ask whether the press happened
    // here.
    if (press || event->isAutoRepeat() || lstObject->SelCount() == 0)
        return false;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // The focus has to return to the view inside the list that shows the rows at present, not to
    // the list widget around it.
    QWidget *view = lstObject->CurrentView();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        InsertNodeText(GetListSelText());
    else if (ctrl && event->key() == Qt::Key_Z)
        UndoRedoFrom(view, false);
    else if (ctrl && event->key() == Qt::Key_Y)
        UndoRedoFrom(view, true);
    return false;
}

// --- Tree commands -----------------------------------------------------------------------

void TfraMemo::TreeSelectAllCol()
{
    const QList<TzkTreeNode *> nodes = trvObject->Selections();
    // The command starts from one node; with none or several selected it does nothing.
    if (nodes.size() != 1)
        return;
    TzkTreeNode *node = nodes.first();
    TSQLWaitCursor wait;
    const int image = node->ImageIndex();
    if (image == 45 || image == 47) {
        if (!node->Expanded()) {
            TUpdateBlock<TzkTreeView> update(trvObject);
            // Opening the node is what fetches its children, so it must come before the loop that
            // selects them.
            node->Expand(true);
        }
        trvObject->AddToSelection(node);
        for (int i = 0; i < node->Count(); ++i)
            trvObject->AddToSelection(node->Item(i));
    } else if (image == kImgColumn && node->Parent()) {
        TzkTreeNode *parent = node->Parent();
        for (int i = 0; i < parent->Count(); ++i)
            if (parent->Item(i) != node)
                trvObject->AddToSelection(parent->Item(i));
    }
}

void TfraMemo::TreeExpandAllNode()
{
    TzkTreeNode *node = trvObject->Selected();
    if (!node)
        return;
    // Each node that has not been filled yet runs a query when it opens, which on the server node
    // can mean every object of every listed database.
    if (ShowAppMessage(QStringLiteral("情報を取得するのに時間がかかる可能性があります。\r\nノードをすべて開きますか？"),
                       MB_YESNO | MB_ICONWARNING)
        != IDYES)
        return;
    TSQLWaitCursor wait;
    // Nodes filled on the way open update blocks of their own inside this one, so BeginUpdate and
    // EndUpdate have to work nested.
    TUpdateBlock<TzkTreeView> update(trvObject);
    node->Expand(true);
}

void TfraMemo::TreeCollapseAllNode()
{
    TzkTreeNode *node = trvObject->Selected();
    if (!node)
        return;
    TSQLWaitCursor wait;
    TUpdateBlock<TzkTreeView> update(trvObject);
    node->Collapse(true);
}

// --- Opening objects ----------------------------------------------------------------------

void TfraMemo::OpenDefineForTree()
{
    TzkTreeNode *node = trvObject->Selected();
    if (!node || !L_wOwnerForm)
        return;
    // A column stands for the object it belongs to. The server, databases and categories have no
    // definition to open and end here.
    TzkTreeNode *object = node->Level() == 3 ? node : node->Level() == 4 ? node->Parent() : nullptr;
    if (!object || !object->Parent() || !object->Parent()->Parent())
        return;
    const TzkObjName n = SplitObjName(object->Text());
    const int kind = object->ImageIndex();
    // The image index is passed as the object's kind, and the database is the node two levels
    // above the object.
    if (!n.Name.isEmpty() && kind >= 0)
        L_wOwnerForm->OpenObject(kind, object->Parent()->Parent()->Text(), n.schema, n.Name, omDefine, false, 0,
                                 QString());
}

void TfraMemo::OpenDefineForList()
{
    const QList<int> selected = lstObject->SelectedItems();
    // Double click and menu both come here, and just a single selected row is opened.
    if (selected.size() != 1 || !L_wOwnerForm)
        return;
    const TzkListItem &item = lstObject->Item(selected.first());
    const TzkObjName n = SplitObjName(item.Caption);
    // The database comes from sub-item 1 and not from the caption, which lacks it when the login
    // database alone was searched.
    if (!n.Name.isEmpty() && item.ImageIndex >= 0)
        L_wOwnerForm->OpenObject(item.ImageIndex, item.SubItem(1), n.schema, n.Name, omDefine, false, 0, QString());
}
