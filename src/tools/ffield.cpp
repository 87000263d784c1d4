/*
 * Shows the tables, views and synonyms of one schema beside the columns of the selected ones, and
 * puts names or SELECT, INSERT and UPDATE text built from them on the clipboard. Free functions
 * build the texts and catalog queries from plain arguments; the window feeds them from its combos,
 * buttons and lists. Control runs in a fixed order: the database combo gives m_use and the
 * prepared queries, LoadTableList fills lstTable and m_tableKinds, and LoadColumnList turns the
 * selection into lstColumn and m_columnTables. Those two vectors are looked up by position, so
 * they must be refilled together with their lists. The window belongs to one TfrmObject, is hidden
 * on close and is used again by ShowWindow.
 */
#include "tools/ffield.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zkCommonData.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "platform/db/db.h"
#include "platform/graphics/colors.h"
#include "sqleditor/zksub_format.h"
#include "tools/fmatrix.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Image of a primary key column in lstColumn; other columns are added with -1.
constexpr int kKeyImage = 46;
// The kind in m_tableKinds that makes LoadColumnList look up the base object first. Kinds double
// as image numbers in the table list, so this is also the synonym's icon, the same 60 that
// btnSynonym shows.
constexpr int kSynonym = 60;
const QString kLayoutKey = QStringLiteral("FIELD");

// Gives an empty icon when there is no main form or image list, so the controls can still be built
// without pictures.
QIcon mainImage(int index)
{
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

// The table list's items: the kind's icon 2 pixels from the left, the name
// 20 pixels from the left.
class TTableItemDelegate : public QStyledItemDelegate
{
public:
    // kinds: the image number of each row.
    TTableItemDelegate(const std::vector<int> *kinds, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_kinds(kinds)
    {
    }

    // Draws background, icon and text itself and does not call the base class, so whatever the
    // style would add to an item does not appear here.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        // Fills opt.text from the model; without it the name drawn below would be empty.
        initStyleOption(&opt, index);
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(opt.rect, selected ? opt.palette.highlight() : opt.palette.base());
        // The vector is refilled apart from the list, so a row past its end is possible while the
        // two differ; it falls back to image 0 instead of reading out of range.
        const size_t row = size_t(index.row());
        const QIcon icon = mainImage(row < m_kinds->size() ? (*m_kinds)[row] : 0);
        // The icon is 16 pixels square and centred in height: a row 18 high leaves (18 - 16) / 2 =
        // 1 pixel above it.
        if (!icon.isNull())
            icon.paint(painter, QRect(opt.rect.left() + 2, opt.rect.top() + (opt.rect.height() - 16) / 2, 16, 16));
        painter->setPen(selected ? opt.palette.highlightedText().color() : opt.palette.text().color());
        painter->drawText(opt.rect.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, opt.text);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The 20 pixels are the text offset used in paint; without them long names would be
        // measured too narrow. A height of at least 18 keeps the 16 pixel icon inside the row.
        return {size.width() + 20, std::max(size.height(), 18)};
    }

private:
    // Not owned. It points at the window's m_tableKinds itself, so a refill is seen at the next
    // paint without telling the delegate; the vector must not be replaced by another object.
    const std::vector<int> *m_kinds;
};

// Builds a button with icon and text and adds it to the bar. The name is read as Latin-1, so it
// must be plain ASCII or Latin-1.
QToolButton *toolButton(QToolBar *bar, const QString &text, int image, const char *name)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setIcon(mainImage(image));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The focus stays in the list the copy acts on.
    b->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(b);
    return b;
}

// Builds a show/hide switch that starts switched on. The window listens to clicked, which
// setChecked does not emit, so setting the state from code starts no reload.
QToolButton *toggleButton(QToolBar *bar, const QString &hint, int image, const char *name)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setIcon(mainImage(image));
    b->setToolTip(hint);
    b->setCheckable(true);
    b->setChecked(true);
    b->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(b);
    return b;
}

// An empty alias gives no prefix at all rather than a lone dot, which is how the column list of a
// single table stays unqualified.
QString prefixed(const QString &alias)
{
    return alias.isEmpty() ? QString() : BracketName(alias) + QLatin1Char('.');
}

} // namespace

// --- Texts ----------------------------------------------------------------------------------

QString FieldColumnText(const QList<TFieldColumn> &columns, const QHash<QString, QString> &aliases)
{
    QStringList parts;
    parts.reserve(columns.size());
    // A table without an entry in aliases yields an empty string from value(), and so a bare
    // column name. With the aliases a and b the parts come out as a's column, then b's, each
    // behind its own alias and dot.
    for (const TFieldColumn &c : columns)
        parts << prefixed(aliases.value(c.Table)) + BracketCatalogName(c.Column);
    return parts.join(QLatin1Char(','));
}

// Joins the tables with commas and leaves the join conditions to the user. Aliases are written in
// the FROM part just when there are several tables, matching the callers, which ask for aliases in
// that case alone.
QString FieldSelectText(const QStringList &tables, const QList<TFieldColumn> &columns,
                        const QHash<QString, QString> &aliases, const QString &schema, const QString &defaultSchema)
{
    QStringList from;
    for (const QString &t : tables)
        from << FieldTableName(schema, t, defaultSchema) + QLatin1Char(' ')
                    + (tables.size() > 1 ? BracketName(aliases.value(t)) : QString());
    // No selected column means the whole row, so the list becomes "*".
    const QString list = columns.isEmpty() ? QStringLiteral("*") : FieldColumnText(columns, aliases);
    // Names keep their case: only the keywords follow the case option.
    return FormatWrittenSql(SqlKeywordCase(QStringLiteral("SELECT ")) + list + SqlKeywordCase(QStringLiteral(" FROM "))
                            + from.join(QLatin1Char(',')));
}

// Leaves the schema out when it is the connection's default. The comparison is exact in letter
// case: with the default "dbo", the schema "dbo" gives the bare table name, while "sales" or "DBO"
// is written in front with a dot.
QString FieldTableName(const QString &schema, const QString &table, const QString &defaultSchema)
{
    const QString name = BracketCatalogName(table);
    return schema == defaultSchema ? name : BracketCatalogName(schema) + QLatin1Char('.') + name;
}

// The table arrives ready for use from FieldTableName and is inserted as it stands, while the
// columns are raw names and are bracketed here. The values stay empty for the user to fill in.
QString FieldInsertText(const QString &table, const QStringList &columns)
{
    QStringList names;
    for (const QString &c : columns)
        names << BracketCatalogName(c);
    // Without columns the parentheses are dropped too, so the text reads INSERT INTO, the table
    // and VALUES() instead of holding an empty column list.
    const QString list = names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(QLatin1Char(',')) + u')';
    return FormatWrittenSql(SqlKeywordCase(QStringLiteral("INSERT INTO ")) + table + list
                            + SqlKeywordCase(QStringLiteral(" VALUES()")));
}

// Writes one assignment per line with the right side left blank, separated by a comma and CR LF.
// As in FieldInsertText, the table must already be quoted and qualified, the columns must not.
QString FieldUpdateText(const QString &table, const QStringList &columns)
{
    QStringList sets;
    for (const QString &c : columns)
        sets << QuoteNameDouble(c) + QStringLiteral("= ");
    return FormatWrittenSql(SqlKeywordCase(QStringLiteral("UPDATE ")) + table + SqlKeywordCase(QStringLiteral(" SET"))
                            + QStringLiteral("\r\n") + sets.join(QStringLiteral(",\r\n")));
}

// --- Statements -------------------------------------------------------------------------------

QString FieldTypeLetters(bool tables, bool views, bool synonyms, int version)
{
    // Each part starts with a comma so that the switches can be combined freely; the first comma
    // goes at the end. Version 10 with tables and views collects ", 'U', 'S','V'" and returns "
    // 'U', 'S','V'".
    QString letters;
    // 'S' stands for system tables and is asked for from version 10 on; older servers get the user
    // tables alone.
    if (tables)
        letters += version >= 10 ? QStringLiteral(", 'U', 'S'") : QStringLiteral(", 'U'");
    if (views)
        letters += QStringLiteral(",'V'");
    if (synonyms)
        letters += QStringLiteral(",'SN'");
    // With all three switches off the result is empty and the IN list built from it would be a
    // syntax error; chkButtonClick keeps one switch on for that reason.
    if (letters.startsWith(QLatin1Char(',')))
        letters.remove(0, 1);
    return letters;
}

// The letters are pasted into the statement, so they must come from FieldTypeLetters; the owner
// travels as the parameter :OWNER. The rows are name, type letters and description, in that order,
// and LoadTableList reads the first two by position.
QString FieldTableSQL(const QString &use, const QString &letters, int version, bool azure)
{
    // The Azure form reads no descriptions, and a null holds the third place so that both forms
    // return the same fields.
    if (azure)
        return use + QStringLiteral(" select a.name, a.xtype, null from sysobjects as a ")
               + QStringLiteral("where a.xtype in (") + letters
               + QStringLiteral(") and schema_name(a.uid) = :OWNER collate database_default ");
    // The outer join keeps objects that have no description. minor_id or smallid 0 picks the
    // description of the object itself rather than of one of its columns. Before version 9 there
    // are no sys views and no schemas apart from users, hence sysproperties and user_name.
    return use + QStringLiteral(" select a.name, a.xtype, b.value from sysobjects as a ")
           + (version >= 9 ? QStringLiteral("left outer join sys.extended_properties as b on a.id = b.major_id "
                                            "and b.minor_id = 0 and b.name = N'MS_Description' ")
                           : QStringLiteral("left outer join sysproperties as b on a.id = b.id and b.smallid = 0 "
                                            "and b.name = N'MS_Description' "))
           + QStringLiteral("where a.xtype in (") + letters + QStringLiteral(") and ")
           + (version >= 9 ? QStringLiteral("schema_name(a.uid)") : QStringLiteral("user_name(a.uid)"))
           + QStringLiteral(" = :OWNER collate database_default ");
}

// Finds the schema and name of the object a synonym stands for. A base object that object_id
// cannot resolve gives null and therefore no row, in which case LoadColumnList keeps the synonym's
// own name.
QString FieldSynonymSQL(const QString &use)
{
    return use + QStringLiteral("select schema_name(b.uid), b.name from sys.synonyms a ")
           + QStringLiteral("inner join sysobjects b on b.id = object_id(a.base_object_name) ")
           + QStringLiteral("where schema_name(a.schema_id) = :OWNER collate database_default and a.name = :NAME ");
}

// LoadColumnList reads the fields by number: 0 name, 1 type, 3 precision, 4 scale, 5 length in
// characters, 6 description. Adding or moving a field means changing those numbers as well.
QString FieldColumnSQL(const QString &use, int version, bool azure)
{
    QString sql = use
                  + QStringLiteral("select distinct a.COLUMN_NAME, a.DATA_TYPE, a.CHARACTER_OCTET_LENGTH, "
                                   "a.NUMERIC_PRECISION, a.NUMERIC_SCALE, ");
    // The object of a column from its quoted parts: a name with a dot or a
    // bracket in it resolves only so.
    const QString object = QStringLiteral("object_id(QUOTENAME(a.TABLE_SCHEMA) + N'.' + QUOTENAME(a.TABLE_NAME))");
    // The null keeps the description at field 6 although none is read here. ORDINAL_POSITION is
    // selected in both forms because SELECT DISTINCT can be ordered by selected expressions only.
    if (azure) {
        sql += QStringLiteral(
            "a.CHARACTER_MAXIMUM_LENGTH , null, a.ORDINAL_POSITION from INFORMATION_SCHEMA.COLUMNS as a ");
    } else {
        sql += QStringLiteral(
            "a.CHARACTER_MAXIMUM_LENGTH , b.value, a.ORDINAL_POSITION from INFORMATION_SCHEMA.COLUMNS as a ");
        // Descriptions are matched by object and column number. Class 1 keeps out properties of
        // other things, such as indexes, whose numbers could be the same.
        if (version >= 9)
            sql += QStringLiteral("left outer join sys.extended_properties as b on ") + object
                   + QStringLiteral(" = b.major_id and b.minor_id = a.ORDINAL_POSITION and b.class = 1 "
                                    "and b.name = N'MS_Description' ");
        else
            sql += QStringLiteral("left outer join sysproperties as b on ") + object
                   + QStringLiteral(" = b.id and b.smallid = a.ORDINAL_POSITION and b.name = N'MS_Description' ");
    }
    // The parameters are filled by position, Items(0) with the schema and Items(1) with the table,
    // so their order in this text matters.
    return sql + QStringLiteral("where a.TABLE_SCHEMA = :OWNER and a.TABLE_NAME = :NAME order by a.ORDINAL_POSITION");
}

// Lists the columns of a table's primary key; the type 'PK' shuts out unique and foreign keys,
// which KEY_COLUMN_USAGE holds as well. The caller merely asks whether a name is contained, so
// repeated rows do no harm. The parameters are filled by position, schema first.
QString FieldKeySQL(const QString &use, bool azure)
{
    return use + QStringLiteral("select b.COLUMN_NAME from sysobjects a ")
           + QStringLiteral("inner join INFORMATION_SCHEMA.KEY_COLUMN_USAGE b ")
           + QStringLiteral("on a.name = b.CONSTRAINT_NAME ")
           + (azure ? QStringLiteral("inner join sys.indexes c ") : QStringLiteral("inner join sysindexes c "))
           + QStringLiteral("on b.CONSTRAINT_NAME = c.name ")
           + QStringLiteral("where a.xtype = N'PK' and TABLE_SCHEMA = :TableSchema and TABLE_NAME = :TableName ");
}

// --- The window -------------------------------------------------------------------------------

TfrmField *TfrmField::ShowWindow(TfrmObject *AOwner, const QString &TableDatabase, const QString &TableSchema,
                                 const QString &TableName)
{
    if (!AOwner)
        return nullptr;
    TSQLWaitCursor wait;
    auto *w = qobject_cast<TfrmField *>(AOwner->FieldWindow.data());
    // One window per connection window: closing merely hides it, so a later call finds it here
    // with its size and switches as they were.
    if (!w) {
        w = new TfrmField(AOwner);
        AOwner->FieldWindow = w;
    }
    // The order matters: the database combo decides m_use, m_use goes into the prepared queries,
    // and LoadTableList needs m_use and the owner combo.
    w->FillCombos(TableDatabase, TableSchema);
    w->PrepareColumnQueries();
    // An error while reading is reported and the window still opens, with whatever the lists hold
    // by then.
    w->RunSafely([w] { w->LoadTableList(); });
    QListWidgetItem *current = nullptr;
    if (!TableName.isEmpty()) {
        // The match is exact in letter case, since a case-sensitive database can hold names that
        // differ in nothing else.
        const QList<QListWidgetItem *> found =
            w->lstTable->findItems(TableName, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!found.isEmpty())
            current = found.first();
        else
            w->RunSafely([w] { w->LoadTableList(); });
    }
    w->show();
    w->raise();
    w->activateWindow();
    w->lstTable->setFocus();
    // Set by hand because a window that is not active yet gets its focus change later, and a copy
    // before that should act on the table list.
    w->m_copyTarget = w->lstTable;
    if (current) {
        w->lstTable->clearSelection();
        w->lstTable->setCurrentItem(current);
        current->setSelected(true);
        w->lstTable->scrollToItem(current);
        // Selecting from code emits no itemClicked, so the columns have to be loaded explicitly.
        w->RunSafely([w] { w->LoadColumnList(); });
    }
    return w;
}

// A tool window that stays on top, owned by the connection window and destroyed with it. The
// controls come first, then the queries, then what the server's version rules out; the saved
// layout is last because it needs the splitter with both its panes.
TfrmField::TfrmField(TfrmObject *AOwner)
    : QWidget(AOwner, Qt::Tool | Qt::WindowStaysOnTopHint)
    , FOwner(AOwner)
{
    setObjectName(QStringLiteral("frmField"));
    setWindowTitle(ToolWindowCaption(QStringLiteral("表・列"), AOwner));
    setWindowIcon(mainImage(12));
    resize(560, 440);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(0);
    pnlPersonalColor = NewConnectionColorStrip(header);
    headerLayout->addWidget(pnlPersonalColor);
    tolCmd = new QToolBar(header);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    headerLayout->addWidget(tolCmd);
    headerLayout->addStretch(1);
    tolOption = new QToolBar(header);
    tolOption->setObjectName(QStringLiteral("tolOption"));
    headerLayout->addWidget(tolOption);
    root->addWidget(header);

    popField = new QMenu(this);
    popField->setObjectName(QStringLiteral("popField"));
    mnuCopy = popField->addAction(mainImage(21), QStringLiteral("コピー(&C)"));
    mnuCopy->setObjectName(QStringLiteral("mnuCopy"));
    // Takes over the shortcut of the main window's copy command, as far as there is one, so that
    // both react to the same key.
    if (zkMainForm)
        if (QAction *copy = zkMainForm->Action(QStringLiteral("actEditCopy")))
            mnuCopy->setShortcut(copy->shortcut());
    // Limits the shortcut to this window and its children, so it does not compete with the main
    // window's copy. It works because the action is also added to the window below; being in the
    // menu alone would not tie it to these widgets.
    mnuCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(mnuCopy);
    popField->addSeparator();
    mnuCopySelect = popField->addAction(QStringLiteral("SELECT文生成"));
    mnuCopySelect->setObjectName(QStringLiteral("mnuCopySelect"));
    mnuCopyInsert = popField->addAction(QStringLiteral("INSERT文生成"));
    mnuCopyInsert->setObjectName(QStringLiteral("mnuCopyInsert"));
    mnuCopyUpdate = popField->addAction(QStringLiteral("UPDATE文生成"));
    mnuCopyUpdate->setObjectName(QStringLiteral("mnuCopyUpdate"));
    // Exceptions must not travel out of a slot into Qt's event loop, so the commands run through
    // RunSafely.
    connect(mnuCopy, &QAction::triggered, this, [this] { RunSafely([this] { mnuCopyClick(); }); });
    connect(mnuCopySelect, &QAction::triggered, this, [this] { RunSafely([this] { mnuCopySelectClick(); }); });
    connect(mnuCopyInsert, &QAction::triggered, this, [this] { RunSafely([this] { mnuCopyInsertClick(); }); });
    connect(mnuCopyUpdate, &QAction::triggered, this, [this] { RunSafely([this] { mnuCopyUpdateClick(); }); });

    btnCopy = toolButton(tolCmd, QStringLiteral("コピー(&C)"), 21, "btnCopy");
    // A click on the button itself copies; the arrow beside it opens the menu with the statement
    // texts.
    btnCopy->setPopupMode(QToolButton::MenuButtonPopup);
    btnCopy->setMenu(popField);
    connect(btnCopy, &QToolButton::clicked, this, [this] { RunSafely([this] { mnuCopyClick(); }); });
    btnExit = toolButton(tolCmd, QStringLiteral("終了(&X)"), 42, "btnExit");
    connect(btnExit, &QToolButton::clicked, this, [this] { btnExitClick(); });
    btnTable = toggleButton(tolOption, QStringLiteral("テーブル表示"), 45, "btnTable");
    btnView = toggleButton(tolOption, QStringLiteral("ビュー表示"), 47, "btnView");
    btnSynonym = toggleButton(tolOption, QStringLiteral("シノニム表示"), 60, "btnSynonym");
    // The clicked button is handed on so that chkButtonClick can switch it back on if it was the
    // last one.
    for (QToolButton *b : {btnTable, btnView, btnSynonym})
        connect(b, &QToolButton::clicked, this, [this, b] { RunSafely([this, b] { chkButtonClick(b); }); });

    pnlTop = new QWidget(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *top = new QGridLayout(pnlTop);
    top->setContentsMargins(4, 4, 4, 2);
    top->addWidget(new QLabel(QStringLiteral("データベース"), pnlTop), 0, 0);
    cmbDatabase = new QComboBox(pnlTop);
    cmbDatabase->setObjectName(QStringLiteral("cmbDatabase"));
    cmbDatabase->setMaxVisibleItems(20);
    top->addWidget(cmbDatabase, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("所有者"), pnlTop), 1, 0);
    cmbOwner = new QComboBox(pnlTop);
    cmbOwner->setObjectName(QStringLiteral("cmbOwner"));
    cmbOwner->setMaxVisibleItems(20);
    top->addWidget(cmbOwner, 1, 1);
    top->setColumnStretch(1, 1);
    root->addWidget(pnlTop);
    // activated is emitted for a choice by the user and not for setCurrentIndex, so FillCombos can
    // fill the combos without starting a reload.
    for (QComboBox *c : {cmbDatabase, cmbOwner})
        connect(c, &QComboBox::activated, this, [this] { RunSafely([this] { chkButtonClick(nullptr); }); });

    splMain = new QSplitter(Qt::Horizontal, this);
    splMain->setObjectName(QStringLiteral("splMain"));
    splMain->setChildrenCollapsible(false);
    auto *pnlTable = new QWidget(splMain);
    auto *tableLayout = new QVBoxLayout(pnlTable);
    tableLayout->setContentsMargins(4, 0, 0, 4);
    tableLayout->setSpacing(2);
    auto *findRow = new QHBoxLayout;
    findRow->addWidget(new QLabel(QStringLiteral("検索"), pnlTable));
    txtFindTable = new TzkStrEdit(pnlTable);
    txtFindTable->setObjectName(QStringLiteral("txtFindTable"));
    findRow->addWidget(txtFindTable, 1);
    tableLayout->addLayout(findRow);
    lstTable = new QListWidget(pnlTable);
    lstTable->setObjectName(QStringLiteral("lstTable"));
    lstTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The delegate gets the address of the vector, not its contents, and is deleted with the list.
    lstTable->setItemDelegate(new TTableItemDelegate(&m_tableKinds, lstTable));
    lstTable->setContextMenuPolicy(Qt::CustomContextMenu);
    // The list may then measure one item for all of them, which matters on a schema with thousands
    // of tables.
    lstTable->setUniformItemSizes(true);
    tableLayout->addWidget(lstTable, 1);
    splMain->addWidget(pnlTable);

    auto *pnlColumn = new QWidget(splMain);
    pnlColumn->setObjectName(QStringLiteral("pnlColumn"));
    auto *columnLayout = new QVBoxLayout(pnlColumn);
    columnLayout->setContentsMargins(0, 0, 4, 4);
    columnLayout->setSpacing(2);
    txtFindColumn = new TzkStrEdit(pnlColumn);
    txtFindColumn->setObjectName(QStringLiteral("txtFindColumn"));
    columnLayout->addWidget(txtFindColumn);
    lstColumn = new TzkListView(pnlColumn);
    lstColumn->setObjectName(QStringLiteral("lstColumn"));
    lstColumn->SetViewStyle(vsReport);
    lstColumn->SetMultiSelect(true);
    lstColumn->SetReadOnly(true);
    lstColumn->SetRowSelect(true);
    // Keeps the columns in the order of the table, which is also the order they are read in.
    lstColumn->SetSortOnHeaderClick(false);
    if (zkMainForm)
        lstColumn->SetImages(zkMainForm->imgMain());
    lstColumn->AddColumn(QStringLiteral("名前"), 111);
    lstColumn->AddColumn(QStringLiteral("型"), 112);
    columnLayout->addWidget(lstColumn, 1);
    splMain->addWidget(pnlColumn);
    splMain->setStretchFactor(1, 1);
    root->addWidget(splMain, 1);

    // Reports mouse clicks; moves by keyboard reach LoadColumnList through eventFilter.
    connect(lstTable, &QListWidget::itemClicked, this, [this] { RunSafely([this] { lstTableClick(); }); });
    // A scroll area reports this position relative to its viewport, so it is mapped from there;
    // lstColumn's handler gets a global one already.
    connect(lstTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { popField->popup(lstTable->viewport()->mapToGlobal(pos)); });
    lstColumn->OnClick = [this] { lstColumnClick(lstColumn->ItemFocused()); };
    lstColumn->OnContextPopup = [this](const QPoint &globalPos) { popField->popup(globalPos); };
    txtFindTable->installEventFilter(this);
    txtFindColumn->installEventFilter(this);
    lstTable->installEventFilter(this);
    // This signal covers the whole application, so FocusChanged sorts out other windows itself.
    // The connection is kept for the destructor to cut.
    m_focusConnection =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { FocusChanged(now); });

    qryTable = new TFDQuery(this);
    qryTable->setObjectName(QStringLiteral("qryTable"));
    qrySynonym = new TFDQuery(this);
    qrySynonym->setObjectName(QStringLiteral("qrySynonym"));
    qryColumn = new TFDQuery(this);
    qryColumn->setObjectName(QStringLiteral("qryColumn"));
    qryIndex = new TFDQuery(this);
    qryIndex->setObjectName(QStringLiteral("qryIndex"));
    // The queries use the connection window's own connection and not one of their own.
    if (FOwner->dmSQLServer)
        for (TFDQuery *q : {qryTable, qrySynonym, qryColumn, qryIndex})
            q->SetConnection(FOwner->dmSQLServer->Connection);

    // Azure SQL Database cannot change the database of a connection with USE, so the choice is
    // fixed there.
    cmbDatabase->setEnabled(!FOwner->IsAzure);
    // Synonyms exist from version 9 on. Below that the switch is off and hidden, and the flag also
    // keeps its letters out of the table query.
    m_synonyms = FOwner->DBVer >= 9;
    if (!m_synonyms) {
        btnSynonym->setChecked(false);
        // A tool bar shows its widgets through their actions.
        for (QAction *a : tolOption->actions())
            if (tolOption->widgetForAction(a) == btnSynonym)
                a->setVisible(false);
        btnTable->setChecked(true);
        btnView->setChecked(true);
    }
    LoadWindowLayout();
}

// The focus connection is cut first: child widgets are deleted after this body, and a focus change
// during that would call FocusChanged on lists already gone. The layout is saved here while the
// splitter still exists, so closing the window, which merely hides it, writes nothing.
TfrmField::~TfrmField()
{
    disconnect(m_focusConnection);
    SaveWindowLayout();
}

// Runs a step and hands a std::exception to the application's handler. The caller goes on
// afterwards as if the step had returned, so nothing that follows may count on its success.
template<typename F>
void TfrmField::RunSafely(F step)
{
    try {
        step();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
}

// Without the registry key the size from the constructor stays. State 2 is maximized; the other
// values, 1 for minimized included, open a normal window.
void TfrmField::LoadWindowLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\") + kLayoutKey, true))
        return;
    const int state = reg.GetInteger(QStringLiteral("WindowState"), 0);
    if (state == 2) {
        setWindowState(Qt::WindowMaximized);
    } else {
        // At the mouse, less a caption's height both ways.
        const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        const QPoint at = QCursor::pos() - QPoint(caption, caption);
        resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
        // The vertical position is passed before the horizontal one.
        PlaceForm(this, at.y(), at.x());
    }
    // Without a saved value the table list gets two fifths of the width: 560 gives 224, and 336 is
    // left for the columns. The minimum of 30 keeps both panes visible even with a tiny saved
    // value.
    const int tableWidth = std::max(reg.GetInteger(QStringLiteral("TableWidth"), width() * 2 / 5), 30);
    splMain->setSizes({tableWidth, std::max(width() - tableWidth, 30)});
}

// Stores 2 for maximized, 1 for minimized and 0 for normal, the numbers LoadWindowLayout reads.
void TfrmField::SaveWindowLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\") + kLayoutKey, true))
        return;
    const Qt::WindowStates state = windowState();
    const int stored = state & Qt::WindowMaximized ? 2 : state & Qt::WindowMinimized ? 1 : 0;
    reg.WriteInteger(QStringLiteral("WindowState"), stored);
    // The measures of a maximized or minimized window are not stored, so the last normal size
    // survives.
    if (stored == 0) {
        reg.WriteInteger(QStringLiteral("Left"), x());
        reg.WriteInteger(QStringLiteral("Top"), y());
        reg.WriteInteger(QStringLiteral("Width"), width());
        reg.WriteInteger(QStringLiteral("Height"), height());
    }
    if (!splMain->sizes().isEmpty())
        reg.WriteInteger(QStringLiteral("TableWidth"), splMain->sizes().constFirst());
}

void TfrmField::FillCombos(const QString &database, const QString &schema)
{
    // What cannot be listed is passed over: the given names stay.
    auto fill = [](QComboBox *combo, QStringList items, const QString &wanted, const QString &fallback) {
        items.sort();
        combo->clear();
        combo->addItems(items);
        // The wanted name is tried first, then the connection's own. If a filled list holds
        // neither, the index stays -1 and the combo shows no choice.
        int index = combo->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0)
            index = combo->findText(fallback, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // An empty list, as after a failed query, still gets the one name known, so the window
        // remains usable for that database or schema.
        if (index < 0 && combo->count() == 0) {
            combo->addItem(wanted.isEmpty() ? fallback : wanted);
            index = 0;
        }
        combo->setCurrentIndex(index);
    };
    QStringList databases;
    try {
        FOwner->GetDatabase(databases);
    } catch (const std::exception &) {
        databases.clear();
    }
    fill(cmbDatabase, databases, database, FOwner->g_DataBase);
    QStringList owners;
    try {
        // The owners are those of the database just chosen in the combo, so the database combo has
        // to be filled before this call.
        FOwner->GetUser(owners, cmbDatabase->currentText(), false);
    } catch (const std::exception &) {
        owners.clear();
    }
    fill(cmbOwner, owners, schema, FOwner->g_Schema);
}

void TfrmField::PrepareColumnQueries()
{
    // Must run again whenever the database changes, since its USE text is part of the statements.
    // qryTable is not among them: its text also depends on the switches, and LoadTableList builds
    // it on each call.
    m_use = FOwner->Use(cmbDatabase->currentText());
    const int version = FOwner->DBVer;
    const bool azure = FOwner->IsAzure;
    // Closed before their text is replaced, so no result of the former database remains open.
    for (TFDQuery *q : {qrySynonym, qryColumn, qryIndex})
        q->Close();
    qrySynonym->SetSQL(FieldSynonymSQL(m_use));
    qryColumn->SetSQL(FieldColumnSQL(m_use, version, azure));
    qryIndex->SetSQL(FieldKeySQL(m_use, azure));
}

// Reads the objects of the chosen owner and kinds, filters and sorts them here, and refills list
// and kinds. Errors pass through to the caller's RunSafely and leave both lists empty, since they
// are cleared before the query opens.
void TfrmField::LoadTableList()
{
    TSQLWaitCursor wait;
    lstTable->setUpdatesEnabled(false);
    lstColumn->BeginUpdate();
    // Runs on an exception too; otherwise a failed query would leave both lists frozen, without
    // repainting.
    auto end = qScopeGuard([this] {
        qryTable->Close();
        lstColumn->EndUpdate();
        lstTable->setUpdatesEnabled(true);
    });
    lstTable->clear();
    m_tableKinds.clear();
    // The columns belonged to a selection that is gone with the old rows.
    lstColumn->ClearItems();
    const QString letters = FieldTypeLetters(btnTable->isChecked(), btnView->isChecked(),
                                             m_synonyms && btnSynonym->isChecked(), FOwner->DBVer);
    qryTable->Close();
    qryTable->SetSQL(FieldTableSQL(m_use, letters, FOwner->DBVer, FOwner->IsAzure));
    qryTable->ParamByName(QStringLiteral("OWNER")).SetAsWideString(cmbOwner->currentText());
    qryTable->Open();
    const QString find = txtFindTable->text();
    // Blanks alone mean no filter, but other text is used untrimmed and with its letter case:
    // "Ord" finds "Orders" and not "orders", and " Ord" looks for the blank too.
    const bool filter = !find.trimmed().isEmpty();
    std::vector<std::pair<QString, int>> rows;
    // The kind of the letters of the row before: most rows repeat them.
    QString lastType;
    // Matches the empty lastType: the first row with type letters differs from it and sets the
    // kind.
    int lastKind = -1;
    for (; !qryTable->Eof(); qryTable->Next()) {
        QString name = qryTable->Fields(0)->AsString();
        if (filter && !name.contains(find, Qt::CaseSensitive))
            continue;
        const QString xtype = qryTable->Fields(1)->AsString();
        if (xtype != lastType) {
            lastType = xtype;
            lastKind = ObjTypeFromXType(xtype);
        }
        rows.emplace_back(std::move(name), lastKind);
    }
    // Sorted once, rather than an item at a time, as a sorted list box
    // sorts: letter case aside first, then names equal but for case by case.
    std::vector<int> order =
        OrderIgnoringCase(int(rows.size()), [&rows](int i) { return QStringView(rows[size_t(i)].first); });
    // Walks over runs of names that are equal but for case; they lie side by side after the first
    // sort. For orders, Orders, Zip the first run is from 0 to 2 and is sorted by character code
    // into Orders, orders, and the next one starts at 2.
    for (size_t from = 0; from < order.size();) {
        size_t to = from + 1;
        while (to < order.size()
               && CompareIgnoringCase(rows[size_t(order[from])].first, rows[size_t(order[to])].first) == 0)
            ++to;
        if (to - from > 1)
            std::stable_sort(order.begin() + qsizetype(from), order.begin() + qsizetype(to),
                             [&rows](int a, int b) { return rows[size_t(a)].first < rows[size_t(b)].first; });
        from = to;
    }
    // One insertion for all the names.
    QStringList names;
    names.reserve(qsizetype(rows.size()));
    m_tableKinds.reserve(rows.size());
    // Names and kinds are written in the same order, so a row number in the list is also the index
    // of its kind. The kinds are complete before addItems, and the first paint already finds them.
    for (int i : order) {
        names << rows[size_t(i)].first;
        m_tableKinds.push_back(rows[size_t(i)].second);
    }
    lstTable->addItems(names);
}

QList<QListWidgetItem *> TfrmField::SelectedTableItems() const
{
    // From the selection's ranges, in list order: asking every item costs
    // more than the columns on a schema of many tables.
    QList<int> rows;
    for (const QModelIndex &index : lstTable->selectionModel()->selectedIndexes())
        rows << index.row();
    // The selection model returns rows in the order of its ranges, which depends on how the user
    // selected them. Sorted, the FROM list and the columns follow the list on screen.
    std::sort(rows.begin(), rows.end());
    QList<QListWidgetItem *> out;
    out.reserve(rows.size());
    for (int row : std::as_const(rows))
        out << lstTable->item(row);
    return out;
}

// The names are as shown, without brackets; the callers quote them.
QStringList TfrmField::SelectedTables() const
{
    QStringList out;
    for (const QListWidgetItem *item : SelectedTableItems())
        out << item->text();
    return out;
}

// Shows the columns of the selected tables, with the table's name in front when there are several.
// It runs on clicks, keys, Enter in the column search and from ShowWindow.
void TfrmField::LoadColumnList()
{
    const QList<QListWidgetItem *> selected = SelectedTableItems();
    // With nothing selected the columns shown before stay as they are.
    if (selected.isEmpty())
        return;
    TSQLWaitCursor wait;
    lstColumn->BeginUpdate();
    // Closes the queries and ends the update on each way out, an exception from a query included.
    auto end = qScopeGuard([this] {
        qrySynonym->Close();
        qryIndex->Close();
        qryColumn->Close();
        lstColumn->EndUpdate();
    });
    lstColumn->ClearItems();
    const bool several = selected.size() > 1;
    const QString owner = cmbOwner->currentText();
    const QString find = txtFindColumn->text();
    const bool filter = !find.trimmed().isEmpty();
    const int version = FOwner->DBVer;
    // INSERT and UPDATE name one table, so their entries are off for several; the commands check
    // the count again themselves.
    mnuCopyInsert->setEnabled(!several);
    mnuCopyUpdate->setEnabled(!several);
    m_columnTables.clear();
    for (QListWidgetItem *item : std::as_const(selected)) {
        const QString table = item->text();
        // Taken before the name is appended, so it is the position the name is about to get: 0 for
        // the first table.
        const int tableIndex = int(m_columnTables.size());
        m_columnTables << table;
        QString schema = owner;
        QString name = table;
        const size_t row = size_t(lstTable->row(item));
        // The catalog lists columns and keys under the base object, so a synonym is replaced by it
        // for the two queries below. Captions and m_columnTables keep the synonym's name, and the
        // copied text uses that.
        if (row < m_tableKinds.size() && m_tableKinds[row] == kSynonym) {
            qrySynonym->Close();
            qrySynonym->ParamByName(QStringLiteral("OWNER")).SetAsWideString(owner);
            qrySynonym->ParamByName(QStringLiteral("NAME")).SetAsWideString(table);
            qrySynonym->Open();
            if (!qrySynonym->Eof()) {
                schema = qrySynonym->Fields(0)->AsString();
                name = qrySynonym->Fields(1)->AsString();
            }
            qrySynonym->Close();
        }
        // The keys of this table alone: a column named like another
        // table's key column is no key here.
        QStringList keys;
        qryIndex->Close();
        // Schema first, then table, matching the order of the parameters in FieldKeySQL and
        // FieldColumnSQL.
        qryIndex->Params().Items(0).SetAsWideString(schema);
        qryIndex->Params().Items(1).SetAsWideString(name);
        qryIndex->Open();
        for (; !qryIndex->Eof(); qryIndex->Next())
            keys << qryIndex->Fields(0)->AsString();
        qryIndex->Close();

        qryColumn->Close();
        qryColumn->Params().Items(0).SetAsWideString(schema);
        qryColumn->Params().Items(1).SetAsWideString(name);
        qryColumn->Open();
        for (; !qryColumn->Eof(); qryColumn->Next()) {
            const QString column = qryColumn->Fields(0)->AsString();
            if (filter && !column.contains(find, Qt::CaseSensitive))
                continue;
            // The arguments are type, length in characters, precision and scale, hence the field
            // order 1, 5, 3, 4.
            const QString type =
                MatrixTypeText(qryColumn->Fields(1)->AsString(), qryColumn->Fields(5)->AsString(),
                               qryColumn->Fields(3)->AsString(), qryColumn->Fields(4)->AsString(), version);
            // The item's data: its table's place in m_columnTables.
            lstColumn->AddItem(several ? table + QLatin1Char('.') + column : column,
                               keys.contains(column) ? kKeyImage : -1, {type, qryColumn->Fields(6)->AsString()},
                               tableIndex);
        }
        qryColumn->Close();
    }
}

// Turns the selected rows back into pairs of table and bare column name, using the table index
// stored with each item.
QList<TFieldColumn> TfrmField::SelectedColumns() const
{
    QList<TFieldColumn> out;
    for (int i : lstColumn->SelectedItems()) {
        const TzkListItem &item = lstColumn->Item(i);
        const int table = item.Data.toInt();
        if (table < 0 || table >= m_columnTables.size())
            continue;
        const QString &name = m_columnTables.at(table);
        // With several tables the caption is cut by the length of the table's name plus the dot,
        // not at a dot: for table "a.b" and caption "a.b.c" the cut is at 4 and leaves "c".
        out.append({name, m_columnTables.size() > 1 ? item.Caption.mid(name.size() + 1) : item.Caption});
    }
    return out;
}

// Asks for one alias after another, offering the table's own name. Cancelling any of the questions
// returns false, and the callers then leave the clipboard untouched.
bool TfrmField::AskAliases(const QStringList &tables, QHash<QString, QString> &aliases) const
{
    for (const QString &table : tables) {
        QString value = table;
        QString owner;
        if (!InputQueryDialog(QStringLiteral("別名の指定"), table + QStringLiteral(" の別名を指定して下さい。"), value,
                              {}, {}, owner, false, TzkInputCheck::NameOrBlank))
            return false;
        // A blank answer is stored as an empty alias, which prefixed() turns into no prefix.
        aliases.insert(table, TrimBlanks(value));
    }
    return true;
}

void TfrmField::SetClipboard(const QString &text)
{
    QApplication::clipboard()->setText(text);
}

void TfrmField::mnuCopyClick()
{
    // Acts on the list that last had the focus in this window. When the focus was last in a search
    // field the target is null and the clipboard stays as it is.
    if (m_copyTarget == lstTable) {
        QStringList names;
        for (const QString &t : SelectedTables())
            names << BracketCatalogName(t);
        SetClipboard(names.join(QLatin1Char(',')));
    } else if (m_copyTarget == lstColumn) {
        const QStringList tables = SelectedTables();
        QHash<QString, QString> aliases;
        // A single table needs no alias, and the empty hash then leaves the columns without a
        // prefix.
        if (tables.size() > 1 && !AskAliases(tables, aliases))
            return;
        SetClipboard(FieldColumnText(SelectedColumns(), aliases));
    }
}

// Does not depend on the focus, unlike the plain copy: tables and columns are taken from both
// selections. Without selected columns the text selects "*".
void TfrmField::mnuCopySelectClick()
{
    const QStringList tables = SelectedTables();
    if (tables.isEmpty())
        return;
    QHash<QString, QString> aliases;
    if (tables.size() > 1 && !AskAliases(tables, aliases))
        return;
    SetClipboard(
        FieldSelectText(tables, SelectedColumns(), aliases, cmbOwner->currentText(), FOwner->GetCurrentSchema()));
}

void TfrmField::mnuCopyInsertClick()
{
    const QStringList tables = SelectedTables();
    // The menu entry is switched by LoadColumnList, which does nothing for an empty selection, so
    // the count is checked here as well.
    if (tables.size() != 1)
        return;
    QStringList columns;
    for (const TFieldColumn &c : SelectedColumns())
        columns << c.Column;
    SetClipboard(
        FieldInsertText(FieldTableName(cmbOwner->currentText(), tables.first(), FOwner->GetCurrentSchema()), columns));
}

void TfrmField::mnuCopyUpdateClick()
{
    const QStringList tables = SelectedTables();
    if (tables.size() != 1)
        return;
    QStringList columns;
    for (const TFieldColumn &c : SelectedColumns())
        columns << c.Column;
    SetClipboard(
        FieldUpdateText(FieldTableName(cmbOwner->currentText(), tables.first(), FOwner->GetCurrentSchema()), columns));
}

void TfrmField::btnExitClick()
{
    close();
}

void TfrmField::chkButtonClick(QToolButton *Sender)
{
    // At least one kind must stay on, or the IN list of the table query would be empty. The
    // clicked button is switched back on, which emits no clicked and so does not come back here.
    // The combos pass null, as they change no switch.
    if (Sender && !btnTable->isChecked() && !btnView->isChecked() && !(m_synonyms && btnSynonym->isChecked()))
        Sender->setChecked(true);
    // Comes before the table list because a new database changes m_use, which that list's
    // statement starts with.
    PrepareColumnQueries();
    LoadTableList();
}

void TfrmField::lstTableClick()
{
    LoadColumnList();
}

void TfrmField::lstColumnClick(int item)
{
    // A click beside the items gives an index out of range and clears the tool tip, so the
    // description of an earlier column does not linger.
    const QString description =
        item >= 0 && item < lstColumn->ItemCount() ? lstColumn->Item(item).SubItem(1) : QString();
    lstColumn->setToolTip(description);
}

void TfrmField::FocusChanged(QWidget *now)
{
    // A pop-up menu or another window takes the focus for a while: the list
    // the copy acts on stays what it was.
    if (!now || now->window() != this)
        return;
    // The focus may sit on a child of the list, such as its viewport, so descendants count as the
    // list.
    if (now == lstTable || lstTable->isAncestorOf(now))
        m_copyTarget = lstTable;
    else if (now == lstColumn || lstColumn->isAncestorOf(now))
        m_copyTarget = lstColumn;
    else
        m_copyTarget = nullptr;
}

void TfrmField::FormResize()
{
    // Gives the name column what the type column leaves, less 4 pixels: a list 340 wide with a
    // type column of 112 leaves 224. With 20 or less the width is not touched, so the column
    // cannot vanish.
    const int name = lstColumn->width() - lstColumn->ColumnWidth(1) - 4;
    if (name > 20)
        lstColumn->SetColumnWidth(0, name);
}

bool TfrmField::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Enter in a search field applies its filter. The key is consumed here and reaches neither
        // the field nor the window. The column search reloads from the selected tables, so it has
        // no effect while none is selected.
        if (enter && watched == txtFindTable) {
            RunSafely([this] { LoadTableList(); });
            return true;
        }
        if (enter && watched == txtFindColumn) {
            RunSafely([this] { LoadColumnList(); });
            return true;
        }
    }
    // The release is used because a filter sees the press before the list does, when the selection
    // is still the old one.
    if (watched == lstTable && event->type() == QEvent::KeyRelease) {
        // The keyboard moves the selection as a click does.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown
            || key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Space)
            RunSafely([this] { LoadColumnList(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmField::closeEvent(QCloseEvent *event)
{
    // Hidden, kept for the next call with what it shows.
    event->accept();
    hide();
}

void TfrmField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done at each showing, since the window is used again and its connection's colour may have
    // been changed while it was hidden.
    if (FOwner)
        ShowConnectionColor(pnlPersonalColor, FOwner->MYSID);
    FormResize();
}

void TfrmField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

// Makes the window available under its class name in the opening table. The opened object's
// database, schema and name become the start selection in ShowWindow.
void RegisterFieldWindow()
{
    RegisterWindow(QStringLiteral("TfrmField"), [](TfrmObject *owner, const TOpenArgs &args) -> QWidget * {
        return TfrmField::ShowWindow(owner, args.DataBase, args.Schema, args.ObjectName);
    });
}
