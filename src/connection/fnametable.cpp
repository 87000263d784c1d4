/*
 * Lets the user choose, create, fill and edit a table that assigns script file names to database
 * objects. Choosing a connection fills the database, schema and table boxes from the names stored
 * for its server; later changes in those boxes lead to Reload, which opens the table in the data
 * frame and notes in LayoutOK whether its columns fit. Registration checks that the table exists,
 * offers to create and fill it, and stores the chosen names for the server. While code fills the
 * boxes, m_loading must be true, or each step would start a query. Two free functions build the
 * SQL without using the window.
 */
#include "connection/fnametable.h"

#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "connection/fscriptoption.h"
#include "controls/rdata.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QMainWindow>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\NAMETABLE");
constexpr int kHelpContext = 50300;

// A history combo that fills its list just before it drops down.
class TDropDownZkComboBox : public TzkComboBox
{
public:
    using TzkComboBox::TzkComboBox;
    std::function<void()> OnDropDown;

protected:
    // The callback must run before the base class opens the list, otherwise the popup would show
    // the previous entries.
    void showPopup() override
    {
        if (OnDropDown)
            OnDropDown();
        TzkComboBox::showPopup();
    }
};

// The lists offer the catalogue's names, and a name the table is stored
// under is read back as such: none is taken as bracketed already.
QString qualified(const QString &schema, const QString &table)
{
    return BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(table);
}

// The table the frame writes its edits to: always bracketed, so that a
// name with "." or blanks is one name.
QString FrameTableName(const QString &schema, const QString &table)
{
    return QuoteName(schema) + QLatin1Char('.') + QuoteName(table);
}

} // namespace

// Each list entry is a complete statement that the caller executes by itself, which is why each
// one starts with the `use` prefix. The column order matters: NameTableInitialDataSQL inserts its
// values without a column list, so a column added or moved here must be changed there too.
QStringList NameTableCreateSQL(const QString &use, const QString &schema, const QString &table, bool azure)
{
    QStringList sql;
    sql << use + QStringLiteral("create table ") + qualified(schema, table) + QStringLiteral("(")
               + QStringLiteral("  DATABASE_NAME    nvarchar(128),")
               + QStringLiteral("  OWNER            nvarchar(128),")
               + QStringLiteral("  OBJECT_NAME      nvarchar(128),")
               + QStringLiteral("  OBJECT_TYPE      nvarchar(30),")
               + QStringLiteral("  SCRIPT_NAME      nvarchar(128))");
    // Azure SQL Database wants a clustered index on every table it writes.
    if (azure)
        sql << use + QStringLiteral("create clustered index ") + BracketCatalogName(QStringLiteral("IX_") + table)
                   + QStringLiteral(" on ") + qualified(schema, table) + QStringLiteral(" ([DATABASE_NAME])");
    return sql;
}

// Returns the lines of a single batch, unlike NameTableCreateSQL, because the variables and the
// cursor loop have to run together. It only inserts; rows already in the table are left alone.
QStringList NameTableInitialDataSQL(const QString &use, const QString &database, const QString &schema,
                                    const QString &table, bool version9, bool allObjects)
{
    // From SQL Server 2005 (version 9) on, objects belong to schemas rather than directly to
    // users, so the owner's name has to come from a different function. The same expression serves
    // the select list and the filter.
    const QString owner = version9 ? QStringLiteral("schema_name(a.uid)") : QStringLiteral("user_name(a.uid)");
    QStringList s;
    QString first = use;
    // The prefix may end in a line break of its own, which would leave an empty line once the
    // lines are joined. LF is cut before CR because it comes last: "use [A]\r\n" becomes "use
    // [A]". An empty prefix adds no line at all.
    if (first.endsWith(QLatin1Char('\n')))
        first.chop(1);
    if (first.endsWith(QLatin1Char('\r')))
        first.chop(1);
    if (!first.isEmpty())
        s << first;
    s << QStringLiteral("declare @OWNER nvarchar(128)") << QStringLiteral("declare @OBJECT_NAME nvarchar(128)")
      << QStringLiteral("declare @OBJECT_TYPE nvarchar(30)") << QStringLiteral("declare CDATA cursor")
      << QStringLiteral("for");
    // Types not listed here, such as 'PK' for a primary key, become 'Unknown', and the loop below
    // skips those rows. A new object type therefore needs a branch here to get into the table.
    s << QStringLiteral("    select ") + owner + QStringLiteral(" as OWNER, a.name as OBJECT_NAME,")
      << QStringLiteral("        case") << QStringLiteral("            when a.xtype in ('U', 'S') then 'TABLE'")
      << QStringLiteral("            when a.xtype = 'V' then 'VIEW'")
      << QStringLiteral("            when a.xtype in ('P', 'RF', 'X') then 'PROCEDURE'")
      << QStringLiteral("            when a.xtype in ('FN', 'IF', 'TF') then 'FUNCTION'")
      << QStringLiteral("            when a.xtype = 'TR' then 'TRIGGER'")
      << QStringLiteral("            when a.xtype = 'SN' then 'SYNONYM'")
      << QStringLiteral("            else 'Unknown'") << QStringLiteral("        end as OBJECT_TYPE")
      << QStringLiteral("    from dbo.sysobjects a");
    // A Japanese schema needs the N prefix outside code page 932.
    if (!allObjects)
        s << QStringLiteral("    where ") + owner + QStringLiteral(" = N") + QuoteSQLStr(schema)
                 + QStringLiteral(" collate database_default");
    // One fetch before the loop and one at the end of each pass keep @@FETCH_STATUS current, so an
    // empty result skips the loop. The second fetch stands outside the "if", otherwise an
    // 'Unknown' row would repeat forever. The script name is the object name plus ".sql": Orders
    // gives Orders.sql. Deallocating frees the cursor name for another run on the same connection.
    s << QStringLiteral("open CDATA") << QStringLiteral("fetch next from CDATA")
      << QStringLiteral("into @OWNER, @OBJECT_NAME, @OBJECT_TYPE") << QStringLiteral("while @@FETCH_STATUS = 0")
      << QStringLiteral("    begin") << QStringLiteral("        if not(@OBJECT_TYPE = N'Unknown')")
      << QStringLiteral("            begin")
      << QStringLiteral("                insert into ") + qualified(schema, table)
      << QStringLiteral("                values (N") + QuoteSQLStr(database)
             + QStringLiteral(", @OWNER, @OBJECT_NAME, @OBJECT_TYPE, @OBJECT_NAME + '.sql')")
      << QStringLiteral("            end") << QStringLiteral("        fetch next from CDATA")
      << QStringLiteral("        into @OWNER, @OBJECT_NAME, @OBJECT_TYPE") << QStringLiteral("    end")
      << QStringLiteral("close CDATA") << QStringLiteral("deallocate CDATA");
    return s;
}

// --- The window ---------------------------------------------------------------------------

void TfrmNameTable::ShowWindow(TfrmObject *AOwner)
{
    // Owned by the main window, the window starts on its current connection.
    QObject *owner = AOwner ? AOwner->Form() : nullptr;
    // The main window, when there is one, takes precedence over the form passed in.
    if (zkMainForm)
        owner = zkMainForm->Window();
    auto *w = new TfrmNameTable(owner);
    // A failure while filling the boxes is reported, but the window still opens, so the user can
    // choose another connection.
    try {
        w->Start();
    } catch (const std::exception &e) {
        TzkApplication::HandleException(e);
    }
    w->ShowModal();
    // The window is created with an owner but released here, as soon as the modal call returns,
    // rather than when the owner goes.
    delete w;
}

TfrmNameTable::TfrmNameTable(QObject *AOwner)
    : TzkForm(AOwner)
{
    setObjectName(QStringLiteral("frmNameTable"));
    setProperty("HelpContext", kHelpContext);
    setWindowTitle(QStringLiteral("スクリプト名テーブル"));
    resize(640, 420);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnCommit = new QToolButton(tolCmd);
    btnCommit->setObjectName(QStringLiteral("btnCommit"));
    btnCommit->setText(QStringLiteral("登録(&C)"));
    btnCommit->setMinimumWidth(78);
    popDataGenerate = new QMenu(this);
    popDataGenerate->setObjectName(QStringLiteral("popDataGenerate"));
    mnuInstData = popDataGenerate->addAction(QStringLiteral("初期データ登録"));
    mnuInstData->setObjectName(QStringLiteral("mnuInstData"));
    mnuInstData->setStatusTip(QStringLiteral("初期データを登録します。"));
    mnuInstData->setToolTip(QStringLiteral("初期データ登録"));
    btnCommit->setMenu(popDataGenerate);
    btnCommit->setPopupMode(QToolButton::MenuButtonPopup);
    // Buttons added as widgets do not take the tool bar's style: without it
    // they would show their glyphs alone.
    btnCommit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnExit = new QToolButton(tolCmd);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setText(QStringLiteral("終了(&X)"));
    btnExit->setMinimumWidth(78);
    btnExit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (zkMainForm && zkMainForm->imgMain()) {
        btnCommit->setIcon(zkMainForm->imgMain()->Icon(15));
        mnuInstData->setIcon(zkMainForm->imgMain()->Icon(39));
        btnExit->setIcon(zkMainForm->imgMain()->Icon(42));
    }
    tolCmd->addWidget(btnCommit);
    tolCmd->addWidget(btnExit);
    cmbConnection = new TzkConnectionComboBox(tolCmd);
    cmbConnection->setObjectName(QStringLiteral("cmbConnection"));
    cmbConnection->setMinimumWidth(220);
    tolCmd->addWidget(cmbConnection);
    layout->addWidget(tolCmd);

    auto *names = new QWidget(this);
    auto *grid = new QGridLayout(names);
    grid->setContentsMargins(6, 4, 6, 4);
    lblDatabase = new QLabel(QStringLiteral("データベース"), names);
    lblDatabase->setObjectName(QStringLiteral("lblDatabase"));
    cmbDatabase = new TzkComboBox(names);
    cmbDatabase->setObjectName(QStringLiteral("cmbDatabase"));
    lblOwner = new QLabel(QStringLiteral("所有者"), names);
    lblOwner->setObjectName(QStringLiteral("lblOwner"));
    // Kept in a local of the derived type because OnDropDown is not a member of the TzkComboBox
    // type that cmbSchema is used as.
    auto *schema = new TDropDownZkComboBox(names);
    schema->OnDropDown = [this] { FillSchemas(); };
    cmbSchema = schema;
    cmbSchema->setObjectName(QStringLiteral("cmbSchema"));
    cmbSchema->setEditable(true);
    cmbSchema->SetAutoSave(true);
    lblName = new QLabel(QStringLiteral("名前"), names);
    lblName->setObjectName(QStringLiteral("lblName"));
    auto *name = new TDropDownZkComboBox(names);
    name->OnDropDown = [this] { FillTables(); };
    cmbName = name;
    cmbName->setObjectName(QStringLiteral("cmbName"));
    cmbName->setEditable(true);
    cmbName->SetAutoSave(true);
    grid->addWidget(lblDatabase, 0, 0);
    grid->addWidget(cmbDatabase, 0, 1);
    grid->addWidget(lblOwner, 0, 2);
    grid->addWidget(cmbSchema, 0, 3);
    grid->addWidget(lblName, 0, 4);
    grid->addWidget(cmbName, 0, 5);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(5, 2);
    layout->addWidget(names);

    fraData = new TfraData(this, this);
    fraData->setObjectName(QStringLiteral("fraData"));
    layout->addWidget(fraData, 1);

    InitForm();
    CreateTaskButton();

    connect(btnCommit, &QToolButton::clicked, this, [this] { btnCommitClick(); });
    connect(mnuInstData, &QAction::triggered, this, [this] { mnuInstDataClick(); });
    connect(btnExit, &QToolButton::clicked, this, [this] { Close(); });
    // The activated signal comes from user choices only. A setCurrentIndex in code does not
    // trigger it, so Start has to call cmbConnectionSelect itself, and DBChange can reselect an
    // entry without reloading anything.
    connect(cmbConnection, &QComboBox::activated, this, [this] { cmbConnectionSelect(); });
    // Filling the boxes in code sends the same signals as a user's change; m_loading tells the two
    // apart. The schema and table boxes report text changes because they are editable, so typing a
    // name reloads as well.
    auto reload = [this] {
        if (!m_loading) {
            UpdateCaption();
            Reload();
        }
    };
    connect(cmbDatabase, &QComboBox::currentIndexChanged, this, reload);
    connect(cmbSchema, &QComboBox::currentTextChanged, this, reload);
    connect(cmbName, &QComboBox::currentTextChanged, this, reload);
}

TfrmNameTable::~TfrmNameTable() = default;

// Must run after construction and before the window is shown: it copies the connection list,
// selects the owner's session in it and then loads that connection's names.
void TfrmNameTable::Start()
{
    CopyConnections();
    if (OwnerForm())
        cmbConnection->setCurrentIndex(GetItemIndexHasSessionID(cmbConnection, OwnerForm()->MYSID));
    cmbConnectionSelect();
}

// Gives null when no form is held or the held one is of another type, so callers have to test the
// result.
TfrmObject *TfrmNameTable::Connection() const
{
    return dynamic_cast<TfrmObject *>(m_connection.data());
}

void TfrmNameTable::CopyConnections()
{
    // Cleared first because DBChange calls this again on a filled list. Without a main window the
    // list stays empty.
    cmbConnection->clear();
    QComboBox *main = zkMainForm ? zkMainForm->cmbDBName() : nullptr;
    if (!main)
        return;
    for (int i = 0; i < main->count(); ++i)
        AddComboConnection(cmbConnection, main->itemText(i), ComboConnection(main, i));
}

void TfrmNameTable::cmbConnectionSelect()
{
    TzkConnectionWindow *chosen = ComboConnection(cmbConnection, cmbConnection->currentIndex());
    if (!chosen)
        return;
    m_loading = true;
    // Resets the flag on every way out, including the early return below and an exception from a
    // database call. A flag left set would keep the boxes from ever reloading.
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_loading};

    if (chosen != OwnerForm()) {
        SetOwnerForm(chosen);
        SwitchConnectionDisplay();
    }
    m_connection = chosen->Form();
    // Remembered so that DBChange can find this connection again after the list has been rebuilt.
    m_sessionID = chosen->MYSID;
    TfrmObject *form = Connection();
    if (!form)
        return;
    const QString current = form->dmSQLServer->DataBase();
    QStringList list;
    form->GetDatabase(list);
    cmbDatabase->clear();
    cmbDatabase->addItems(list);
    // A current database missing from the list gives -1, which leaves nothing selected.
    cmbDatabase->setCurrentIndex(list.indexOf(current));
    FillSchemas();

    const TNameTableParts parts = SplitNameTable(NameTableLine(form->g_Server), current, form->GetCurrentSchema());
    // The stored line may name another database than the connection's current one. The schemas
    // listed so far belong to the current one, so they have to be fetched again before the stored
    // schema is looked up.
    if (parts.Database != current) {
        cmbDatabase->setCurrentIndex(list.indexOf(parts.Database));
        FillSchemas();
    }
    if (parts.SchemaKnown) {
        // An exact, case-sensitive match. A schema no longer in the list gives -1 and the box is
        // emptied, so Reload runs no query for it. When the schema is not known, the text
        // FillSchemas kept stays in place.
        const int i = cmbSchema->findText(parts.Schema, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        cmbSchema->setCurrentIndex(i);
        if (i < 0)
            cmbSchema->setEditText(QString());
    }
    cmbName->setEditText(parts.Table);
    // Azure SQL Database cannot change database with "use" on an open connection, so the choice is
    // locked there.
    cmbDatabase->setEnabled(!form->IsAzure);
    UpdateCaption();
    // The boxes are complete, so changes count as the user's again. Done writes the same value
    // once more at the end.
    m_loading = false;
    Reload();
    if (fraData->qryData->Active())
        fraData->SetTableName(FrameTableName(cmbSchema->currentText(), cmbName->currentText()));
}

void TfrmNameTable::UpdateCaption()
{
    TfrmObject *form = Connection();
    setWindowTitle(QStringLiteral("スクリプト名テーブル編集 - ") + cmbDatabase->currentText() + QLatin1Char('.')
                   + cmbSchema->currentText() + QLatin1Char('.') + cmbName->currentText() + QStringLiteral(" @ ")
                   + (form ? form->g_Server : QString()));
    SetTaskCaption(cmbName->currentText());
}

void TfrmNameTable::FillSchemas()
{
    TfrmObject *form = Connection();
    if (!form)
        return;
    // Refilling the list would replace what the user typed, so the text is saved here and put back
    // afterwards.
    const QString text = cmbSchema->currentText();
    QStringList list;
    form->GetUser(list, cmbDatabase->currentText(), false);
    // The earlier value is restored instead of false, because cmbConnectionSelect calls this while
    // it is still loading. Clearing the flag here would let its remaining steps start reloads with
    // half-set names.
    const bool loading = m_loading;
    m_loading = true;
    cmbSchema->clear();
    cmbSchema->addItems(list);
    cmbSchema->setEditText(text);
    m_loading = loading;
}

// Works like FillSchemas, for the tables of the chosen database and schema. Both run on each
// drop-down, so the list follows the current choice in the other boxes.
void TfrmNameTable::FillTables()
{
    TfrmObject *form = Connection();
    if (!form)
        return;
    const QString text = cmbName->currentText();
    QStringList list;
    form->GetObject(list, cmbDatabase->currentText(), cmbSchema->currentText(), QStringLiteral("TABLE"));
    const bool loading = m_loading;
    m_loading = true;
    cmbName->clear();
    cmbName->addItems(list);
    cmbName->setEditText(text);
    m_loading = loading;
}

void TfrmNameTable::Reload()
{
    // Any failure (a missing column, a missing table) only marks the layout
    // as unusable; registration tells the user.
    try {
        // Closed before anything else, so that rows of the previous table do not stay on display
        // if the new one fails to open.
        fraData->qryData->Close();
        const QString schema = cmbSchema->currentText();
        const QString table = cmbName->currentText();
        // With a name still missing the query stays closed and LayoutOK is nevertheless set to
        // true; whether rows are loaded has to be read from qryData->Active().
        if (!schema.isEmpty() && !table.isEmpty()) {
            // Naming the five columns instead of using * is what tests the layout: a table without
            // one of them makes the query fail and lands in the handler below.
            fraData->SetSQL(QStringLiteral("SELECT [DATABASE_NAME], [OWNER], [OBJECT_NAME], [OBJECT_TYPE], "
                                           "[SCRIPT_NAME] FROM ")
                            + BracketCatalogName(cmbDatabase->currentText()) + QLatin1Char('.')
                            + qualified(schema, table));
            fraData->SetTableName(FrameTableName(schema, table));
            fraData->Prepare();
            fraData->Open();
        }
        LayoutOK = true;
    } catch (const std::exception &) {
        LayoutOK = false;
    }
}

// Checks the names, then the table, and finally stores the names for the server. The last step is
// also reached when the layout does not fit, when the user declines to create the table or when
// creating it fails.
void TfrmNameTable::btnCommitClick()
{
    const QString database = cmbDatabase->currentText();
    const QString schema = cmbSchema->currentText();
    const QString table = cmbName->currentText();
    if (const QString message = NameFieldMessage(table); !message.isEmpty()) {
        ShowAppMessage(message, MB_OK | MB_ICONWARNING);
        cmbName->setFocus();
        return;
    }
    if (schema.isEmpty()) {
        ShowAppMessage(QStringLiteral("スキーマ名を入力して下さい。"), MB_OK | MB_ICONWARNING);
        cmbSchema->setFocus();
        return;
    }
    TfrmObject *form = Connection();
    if (!form)
        return;

    // Brings LayoutOK up to date for the test further down, since the table may have changed since
    // the last load.
    Reload();
    int count = 0;
    try {
        // object_id gives null for an unknown name, and count ignores nulls, so the result is 1
        // when the table exists and 0 when it does not. The `use` prefix makes the lookup happen
        // in the chosen database.
        TFDQuery *query = form->OpenSQL(form->Use(database) + QStringLiteral("select count(object_id(:NAME))"),
                                        {qualified(schema, table)});
        count = query->Eof() ? 0 : query->Fields(0)->AsInteger();
        query->Close();
    } catch (const std::exception &) {
        // A failed lookup is treated like a missing table and leads to the offer to create one.
        count = 0;
    }
    if (count > 0) {
        if (!LayoutOK)
            ShowAppMessage(QStringLiteral("テーブルレイアウトが一致しません。"), MB_OK | MB_ICONWARNING);
    } else if (ShowAppMessage(QStringLiteral("テーブルが見つかりません。新規作成しますか？"),
                              MB_YESNO | MB_ICONQUESTION)
               == IDYES) {
        bool created = true;
        try {
            for (const QString &sql : NameTableCreateSQL(form->Use(database), schema, table, form->IsAzure))
                form->ExecuteSQL(sql);
        } catch (const std::exception &e) {
            // The user must learn why no table came; the line is stored anyway.
            created = false;
            ShowAppMessage(QString::fromUtf8(e.what()), MB_OK | MB_ICONERROR);
        }
        if (created) {
            // Opens the new table first, because mnuInstDataClick does nothing unless the query is
            // active.
            Reload();
            mnuInstDataClick();
        }
    }
    // Stored per server as "database.schema.table"; cmbConnectionSelect reads it back through
    // NameTableLine the next time this server is chosen.
    SetNameTableLine(form->g_Server, database + QLatin1Char('.') + schema + QLatin1Char('.') + table);
    fraData->SetTableName(FrameTableName(schema, table));
}

void TfrmNameTable::mnuInstDataClick()
{
    TfrmObject *form = Connection();
    // An active query shows that the table exists with the expected columns, which the insert
    // relies on.
    if (!form || !fraData->qryData->Active())
        return;
    bool all = false;
    // The check box writes its state into `all` through the pointer. Left clear, only objects of
    // the schema in the box are registered.
    if (ShowCheckMessage(QStringLiteral("初期データを登録しますか？"), MB_YESNO | MB_ICONQUESTION,
                         {{QStringLiteral("全オブジェクトを登録する(非チェック時は所有オブジェクトのみ)"), &all}})
        != IDYES)
        return;
    const QString database = cmbDatabase->currentText();
    form->ExecuteSQL(NameTableInitialDataSQL(form->Use(database), database, cmbSchema->currentText(),
                                             cmbName->currentText(), form->DBVer >= 9, all),
                     false);
    // The rows were inserted past the frame's own query, so it has to be reopened to show them.
    Reload();
}

void TfrmNameTable::DBChange()
{
    CopyConnections();
    // The position may have shifted in the rebuilt list, so the entry is looked up by session ID.
    // If the session is gone, the window closes, since its data depended on that connection.
    const int i = GetItemIndexHasSessionID(cmbConnection, m_sessionID);
    if (i < 0) {
        Close();
        return;
    }
    cmbConnection->setCurrentIndex(i);
}

// Detaches both grids from their data source at closing, before ShowWindow deletes the window and
// its parts. Action stays as passed in.
void TfrmNameTable::FormClose(TCloseAction &Action)
{
    Q_UNUSED(Action)
    fraData->grdData1->SetDataSource(nullptr);
    fraData->grdData2->SetDataSource(nullptr);
}

void TfrmNameTable::LoadWindowLayout()
{
    TzkRegistry reg;
    // Values not yet stored fall back to the present size, so a first start keeps the
    // constructor's 640 by 420.
    if (reg.OpenKey(kLayoutKey, true) && windowState() == Qt::WindowNoState)
        resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
}

void TfrmNameTable::SaveWindowLayout()
{
    TzkRegistry reg;
    // The size is kept only from a normal window. Storing that of a maximised one would make the
    // next normal window fill the screen.
    if (reg.OpenKey(kLayoutKey, true) && windowState() == Qt::WindowNoState) {
        reg.WriteInteger(QStringLiteral("Width"), width());
        reg.WriteInteger(QStringLiteral("Height"), height());
    }
}
