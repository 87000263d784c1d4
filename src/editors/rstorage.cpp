/*
 * Reads from the SQL Server catalogue where a table, index or constraint is stored, shows that in
 * editable fields and turns the fields back into the ON clause of a CREATE script. The free
 * functions build query texts and the clause from plain values; the frame binds names to them,
 * runs them and moves the results into its combos. Init must come first because it fixes the
 * object kind and the SQL, ShowDefine then fills the fields, and Save sets the baseline that
 * IsCreate and GetSourceCreate compare with. The kind combo switches the page stack, and the page
 * shown decides what Check and GetSourceCreate look at.
 */
#include "editors/rstorage.h"

#include "connection/fobject.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkforms.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/fobjecteditor.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// These texts are the items of cmbStorageType and also the keys StorageKindOfText compares with,
// so list and comparison must keep using the same constants.
const QString kStandard = QStringLiteral("標準");
const QString kTemporary = QStringLiteral("一時表");
const QString kPartition = QStringLiteral("パーティション");

// The object kinds with query forms of their own; any other kind takes the plain form with two
// parameters.
constexpr int kTable = 45;
constexpr int kIndex = 46;

// Catalogue names inside object_id() are joined from quoted parts, so a
// schema or table whose name holds "." or begins with "[" is still found.
QString ObjectIdOf(const char *owner, const char *name)
{
    // ObjectIdOf("OWNER", "NAME") gives object_id(quotename(:OWNER) + '.' + quotename(:NAME)): the
    // arguments are parameter names, not values.
    return QStringLiteral("object_id(quotename(:%1) + '.' + quotename(:%2))")
        .arg(QLatin1String(owner), QLatin1String(name));
}

// Index names are unique per table only: the index forms also name the
// table, or another table's index of the same name would answer.
QString IndexTableCondition(const char *column)
{
    // Starts with " and " because it is appended to a where clause. It also has to come last
    // there: QueryParams supplies the table's schema and name as the third and fourth values.
    return QStringLiteral(" and %1 = ").arg(QLatin1String(column)) + ObjectIdOf("TBLOWNER", "TBLNAME");
}

// A table's own storage is that of its heap or clustered index (index id 0
// or 1); its nonclustered indexes may lie elsewhere.
const QString kTableIndexRow = QStringLiteral(" and idx.index_id < 2");

// Completes the where clause of PartitionSQL and KindSQL and relies on their aliases tbl and idx.
// A table is found by its own name; an index or constraint is found by the name of the index
// behind it, and only an index needs its table named as well.
QString ObjectCondition(int objType)
{
    if (objType == kTable)
        return QStringLiteral(" and tbl.name = :NAME") + kTableIndexRow;
    QString condition = QStringLiteral(" and idx.name = :NAME");
    if (objType == kIndex)
        condition += IndexTableCondition("tbl.object_id");
    return condition;
}

// The inner join on partition_ordinal > 0 keeps just the partitioning columns, so an object that
// is not partitioned gives no row. The select order matters: ShowDefine takes the first field as
// the scheme and the second as the column.
QString PartitionSQL(int objType)
{
    return QStringLiteral("select dsidx.name, c.name from sys.tables as tbl"
                          " inner join sys.indexes as idx on idx.object_id = tbl.object_id"
                          " inner join sys.index_columns ic on (ic.partition_ordinal > 0) and "
                          "(ic.index_id=idx.index_id and ic.object_id=cast(tbl.object_id as int))"
                          " inner join sys.columns c on c.object_id = ic.object_id and c.column_id = ic.column_id"
                          " left outer join sys.data_spaces as dstext on tbl.lob_data_space_id = dstext.data_space_id"
                          " left outer join sys.data_spaces as dsidx on dsidx.data_space_id = idx.data_space_id"
                          " where schema_name(tbl.schema_id) = :OWNER collate database_default")
           + ObjectCondition(objType);
}

// Leaves out the column joins of PartitionSQL, so an object on a plain file group gives a row too
// and its type can be told from that of a partition scheme.
QString KindSQL(int objType)
{
    return QStringLiteral("select dsidx.type from sys.tables as tbl"
                          " inner join sys.indexes as idx on idx.object_id = tbl.object_id"
                          " left outer join sys.data_spaces as dsidx on dsidx.data_space_id = idx.data_space_id"
                          " where schema_name(tbl.schema_id) = :OWNER collate database_default")
           + ObjectCondition(objType);
}

QString FileGroupSQL(int objType, int dbVer)
{
    // A table is looked up by its object id alone, while the forms below join sysobjects to
    // compare the owner.
    if (objType == kTable)
        return QStringLiteral("select filegroup_name(i.groupid) from dbo.sysindexes i where i.id = ")
               + ObjectIdOf("OWNER", "NAME") + QStringLiteral(" and i.indid < 2");
    // sysobjects.uid holds a schema id from 9 and a user id before.
    const QString ownerId = dbVer >= 9 ? QStringLiteral("schema_id") : QStringLiteral("user_id");
    const QString head = QStringLiteral("select filegroup_name(a.groupid) from dbo.sysindexes a, dbo.sysobjects b "
                                        "where a.id = b.id and b.uid = ")
                         + ownerId;
    // IDXOWNER and IDXNAME stand where the other forms have OWNER and NAME. The different names do
    // no harm, since FirstRow binds by position.
    if (objType == kIndex)
        return head + QStringLiteral("(:IDXOWNER) and a.name = :IDXNAME") + IndexTableCondition("a.id");
    return head + QStringLiteral("(:OWNER) and a.name =  :NAME");
}

} // namespace

TStorageKind StorageKindOfText(const QString &text)
{
    if (text == kTemporary)
        return skTemporary;
    if (text == kPartition)
        return skPartition;
    return skFileGroup;
}

QString storageClause(TStorageKind kind, const QString &fileGroup, const QString &scheme, const QString &column,
                      const TStorageCatalogueNames &catalogue)
{
    // A catalogue name may really contain brackets, so it must not be read as already bracketed,
    // whereas a user may type the brackets as quoting. The two cases therefore take different
    // functions.
    const auto name = [](const QString &text, bool fromCatalogue) {
        return fromCatalogue ? BracketCatalogName(text) : BracketName(text);
    };
    switch (kind) {
    case skFileGroup:
        if (fileGroup.isEmpty())
            return QString();
        return QStringLiteral("ON ") + (catalogue.FileGroup ? QuoteName(fileGroup) : BracketName(fileGroup, true));
    case skPartition:
        // Half a choice gives no clause: scheme PS1 with an empty column returns an empty text,
        // and GetSourceCreate then adds no line.
        if (scheme.isEmpty() || column.isEmpty())
            return QString();
        return QStringLiteral("ON ") + name(scheme, catalogue.Scheme) + QLatin1Char('(')
               + name(column, catalogue.Column) + QLatin1Char(')');
    case skTemporary: break;
    }
    return QString();
}

TStorageQueries StorageQueries(int objType, int dbVer)
{
    TStorageQueries q;
    q.FileGroup = FileGroupSQL(objType, dbVer);
    // This is only the text. ShowDefine opens it for the partition kind alone, and Init offers
    // that kind only from version 9.
    if (objType != kTable || dbVer >= 9)
        q.Partition = PartitionSQL(objType);
    if (dbVer >= 9)
        q.Kind = KindSQL(objType);
    return q;
}

// --- TfraStorage ------------------------------------------------------------------

namespace {

// Returns the widget with its own type, so that creating, naming and assigning to a typed member
// fit in one expression.
template<class W>
W *Named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// Builds the controls first and connects the kind combo and the radio buttons last, so that
// setting up their initial state does not reach OnChange.
TfraStorage::TfraStorage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fraStorage"));
    auto *outer = new QVBoxLayout(this);

    // The kind's row and each page's rows: a caption column and a field
    // column, spaced alike (AlignFields gives both columns one width).
    const auto fieldGrid = [](QWidget *page, int top) {
        auto *grid = new QGridLayout(page);
        grid->setContentsMargins(0, top, 0, 0);
        grid->setHorizontalSpacing(6);
        // The empty third column takes the spare width, which keeps captions and fields together
        // at the left.
        grid->setColumnStretch(2, 1);
        return grid;
    };

    pnlStorageType = Named(new QWidget(this), "pnlStorageType");
    auto *typeRow = fieldGrid(pnlStorageType, 0);
    lblStorageType = Named(new QLabel(QStringLiteral("格納方法"), pnlStorageType), "lblStorageType");
    cmbStorageType = Named(new TzkComboBox(pnlStorageType), "cmbStorageType");
    cmbStorageType->SetEditable(false);
    lblStorageType->setBuddy(cmbStorageType);
    typeRow->addWidget(lblStorageType, 0, 0);
    typeRow->addWidget(cmbStorageType, 0, 1);
    outer->addWidget(pnlStorageType);

    pagStorage = Named(new QStackedWidget(this), "pagStorage");
    // The pages are made without a parent; adding them to pagStorage below hands over their
    // ownership.
    tabFileGroup = Named(new QWidget, "tabFileGroup");
    tabPartition = Named(new QWidget, "tabPartition");
    tabTemporary = Named(new QWidget, "tabTemporary");
    tabFileGroup->setWindowTitle(QStringLiteral("格納領域"));

    // The three editable lists refill themselves when they drop down.
    auto dropDownCombo = [this](QWidget *parent, const char *name, void (TfraStorage::*handler)()) {
        // Typing and picking an item both change the current text, so one connection reports
        // either to OnChange. FillItems changes it too and silences the report with m_filling.
        auto *combo = Named(new TzkComboBox(parent), name);
        combo->SetEditable(true);
        combo->OnDropDown = [this, handler] { (this->*handler)(); };
        connect(combo, &QComboBox::currentTextChanged, this, [this] { OnChange(); });
        return combo;
    };

    auto *fileGroupGrid = fieldGrid(tabFileGroup, 6);
    lblFileGroup = Named(new QLabel(QStringLiteral("ファイルグループ"), tabFileGroup), "lblFileGroup");
    cmbFileGroup = dropDownCombo(tabFileGroup, "cmbFileGroup", &TfraStorage::cmbFileGroupDropDown);
    lblFileGroup->setBuddy(cmbFileGroup);
    fileGroupGrid->addWidget(lblFileGroup, 0, 0);
    fileGroupGrid->addWidget(cmbFileGroup, 0, 1);
    fileGroupGrid->setRowStretch(1, 1);

    auto *partitionGrid = fieldGrid(tabPartition, 6);
    lblPartition = Named(new QLabel(QStringLiteral("パーティション名"), tabPartition), "lblPartition");
    cmbPartition = dropDownCombo(tabPartition, "cmbPartition", &TfraStorage::cmbPartitionDropDown);
    Label1 = Named(new QLabel(QStringLiteral("パーティション列名"), tabPartition), "Label1");
    cmbPartItem = dropDownCombo(tabPartition, "cmbPartItem", &TfraStorage::cmbPartItemDropDown);
    // The host's set-up makes it normal again while the option UseLowerName
    // is on.
    cmbPartItem->SetCharCase(ecUpperCase);
    lblPartition->setBuddy(cmbPartition);
    Label1->setBuddy(cmbPartItem);
    partitionGrid->addWidget(lblPartition, 0, 0);
    partitionGrid->addWidget(cmbPartition, 0, 1);
    partitionGrid->addWidget(Label1, 1, 0);
    partitionGrid->addWidget(cmbPartItem, 1, 1);
    partitionGrid->setRowStretch(2, 1);

    auto *temporaryLayout = new QVBoxLayout(tabTemporary);
    temporaryLayout->setContentsMargins(0, 6, 0, 0);
    grpOnCommit = Named(new QGroupBox(QStringLiteral("使用方法"), tabTemporary), "grpOnCommit");
    auto *scope = new QVBoxLayout(grpOnCommit);
    rdoLocal = Named(new TzkRadioButton(QStringLiteral("作成したセッションのみ使用可能"), grpOnCommit), "rdoLocal");
    rdoGlobal = Named(new TzkRadioButton(QStringLiteral("すべてのセッションで使用可能"), grpOnCommit), "rdoGlobal");
    // Set before the toggled signals are connected, so this default does not count as an edit.
    rdoLocal->setChecked(true);
    scope->addWidget(rdoLocal);
    scope->addWidget(rdoGlobal);
    auto *scopeRow = new QHBoxLayout;
    scopeRow->addWidget(grpOnCommit);
    scopeRow->addStretch(1);
    temporaryLayout->addLayout(scopeRow);
    temporaryLayout->addStretch(1);

    pagStorage->addWidget(tabFileGroup);
    pagStorage->addWidget(tabPartition);
    pagStorage->addWidget(tabTemporary);
    pagStorage->setCurrentWidget(tabFileGroup);
    outer->addWidget(pagStorage, 1);

    qryFileGroup = new TFDQuery(this);
    qryFileGroup->setObjectName(QStringLiteral("qryFileGroup"));
    qryPartition = new TFDQuery(this);
    qryPartition->setObjectName(QStringLiteral("qryPartition"));

    // The handler switches pages, so it is connected once the stack holds them all.
    connect(cmbStorageType, &QComboBox::currentIndexChanged, this, [this] { cmbStorageTypeChange(); });
    for (TzkRadioButton *rdo : {rdoLocal, rdoGlobal})
        connect(rdo, &QRadioButton::toggled, this, [this] { OnChange(); });
    AlignFields();
}

// Measures all four captions before setting any width, because the kind's row and the pages lie in
// separate grids that cannot align with each other. If the widest caption takes 108 pixels, each
// label gets 112.
void TfraStorage::AlignFields()
{
    int caption = 0;
    for (QLabel *label : {lblStorageType, lblFileGroup, lblPartition, Label1})
        caption = qMax(caption, label->fontMetrics().horizontalAdvance(label->text()));
    for (QLabel *label : {lblStorageType, lblFileGroup, lblPartition, Label1})
        label->setFixedWidth(caption + 4);
    // Room for a file group or scheme name of some thirty characters.
    const int field = qMax(220, cmbFileGroup->fontMetrics().horizontalAdvance(QString(30, QLatin1Char('x'))));
    for (TzkComboBox *combo : {cmbStorageType, cmbFileGroup, cmbPartition, cmbPartItem})
        combo->setFixedWidth(field);
}

void TfraStorage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The host's settings give the frame its font after it was built.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        AlignFields();
}

TzkForm *TfraStorage::Owner() const
{
    // Looked up on demand, since the frame may not yet be placed in its window while it is
    // constructed. A null result is not kept: the next call searches again.
    if (!FOwner)
        FOwner = HostFormOf(this);
    return FOwner;
}

// Null when there is no host, no connection window, or a form of another class in that window;
// callers have to test the result.
TfrmObject *TfraStorage::Connection() const
{
    TzkForm *owner = Owner();
    TzkConnectionWindow *window = owner ? owner->OwnerForm() : nullptr;
    return window ? qobject_cast<TfrmObject *>(window->Form()) : nullptr;
}

// Connection and names are taken on every call; the part after the FObjType test runs once, so a
// reload keeps the kind list and the query texts.
void TfraStorage::Init(const QString &DataBase, const QString &Schema, const QString &ObjectName,
                       const QString &TableName)
{
    TfrmObject *connection = Connection();
    if (connection && connection->dmSQLServer)
        for (TFDQuery *query : {qryFileGroup, qryPartition})
            query->SetConnection(connection->dmSQLServer->Connection);
    FDataBase = DataBase;
    FSchema = Schema;
    FObjectName = ObjectName;
    // The initial -1 marks a frame not yet prepared; ShowDefine and GetSourceCreate test the same
    // value.
    if (FObjType >= 0)
        return;

    TzkForm *owner = Owner();
    FObjType = owner ? owner->ObjType() : 0;
    const int dbVer = connection ? connection->DBVer : 0;
    // The standard kind always comes first, and SelectKind falls back on that index. From version
    // 9 a table gets all three kinds, while an index gets the standard and the partition kind.
    QStringList kinds{kStandard};
    if (FObjType == kTable) {
        kinds << kTemporary;
        FTableName = ObjectName;
    } else {
        FTableName = TableName;
    }
    if (dbVer >= 9)
        kinds << kPartition;
    cmbStorageType->clear();
    cmbStorageType->addItems(kinds);
    cmbStorageType->setCurrentIndex(0);
    // Called directly because filling an empty combo can already select index 0;
    // setCurrentIndex(0) then changes nothing and sends no signal.
    cmbStorageTypeChange();

    const TStorageQueries queries = StorageQueries(FObjType, dbVer);
    qryFileGroup->SetSQL(queries.FileGroup);
    qryPartition->SetSQL(queries.Partition);
    FKindSQL = queries.Kind;
}

// The values must follow the order in which the query texts name their parameters. An index shares
// its table's schema, so FSchema is given twice. The kind query uses the same list.
QStringList TfraStorage::QueryParams() const
{
    if (FObjType == kIndex)
        return {FSchema, FObjectName, FSchema, FTableName};
    return {FSchema, FObjectName};
}

QStringList TfraStorage::FirstRow(TFDQuery *query)
{
    // Closes the query on every way out, also when Open or reading a field throws.
    struct Closer
    {
        TFDQuery *q;
        ~Closer() { q->Close(); }
    } closer{query};
    const QStringList params = QueryParams();
    // Stops at the shorter of the two lists, so neither is read past its end.
    for (int i = 0; i < params.size() && i < query->Params().Count(); ++i)
        query->Params().Items(i).SetAsWideString(params.at(i));
    query->Open();
    QStringList row;
    // Without a row each field still gives an empty text, so the result has one entry per column
    // either way.
    for (int i = 0; i < query->FieldCount(); ++i)
        row << (query->Eof() ? QString() : query->Fields(i)->AsString());
    return row;
}

void TfraStorage::SelectKind(const QString &text)
{
    // findText gives -1 for a kind the list does not hold, and qMax turns that into 0, the
    // standard kind.
    cmbStorageType->setCurrentIndex(qMax(0, cmbStorageType->findText(text)));
}

void TfraStorage::ShowDefine()
{
    // The index editor's script road builds the frame only with the option
    // Filegroup on, but loads it always.
    if (FObjType < 0)
        return;
    TfrmObject *connection = Connection();
    if (!connection)
        return;
    TSQLWaitCursor wait;
    // A reload shows the catalogue's state, not what was typed before.
    for (TzkComboBox *combo : {cmbFileGroup, cmbPartition, cmbPartItem})
        combo->SetText(QString());
    // Both defaults are set first; the branches below change them only for a temporary or
    // partitioned object.
    rdoLocal->setChecked(true);
    SelectKind(kStandard);

    // A table in tempdb counts as temporary whatever its name. "##Work" selects the global scope,
    // "#Work" the local one.
    if (FObjType == kTable && FDataBase == QLatin1String("tempdb")) {
        SelectKind(kTemporary);
        (FObjectName.startsWith(QLatin1String("##")) ? rdoGlobal : rdoLocal)->setChecked(true);
    } else if (connection->DBVer >= 9 && !FKindSQL.isEmpty()) {
        // The kind query has no use line of its own, so the one for FDataBase goes in front. The
        // type is trimmed before the comparison so that padding cannot hide "PS".
        TFDQuery *query = connection->OpenSQL(connection->Use(FDataBase) + FKindSQL, QueryParams());
        const bool partitioned = !query->Eof() && query->Fields(0)->AsString().trimmed() == QLatin1String("PS");
        query->Close();
        if (partitioned)
            SelectKind(kPartition);
    }

    // Reads the kind back from the combo instead of using the query's answer, so what is loaded
    // always fits the item really selected.
    switch (StorageKindOfText(cmbStorageType->currentText())) {
    case skPartition: {
        const QStringList row = FirstRow(qryPartition);
        cmbPartition->SetText(row.value(0));
        cmbPartItem->SetText(row.value(1));
        break;
    }
    case skFileGroup: cmbFileGroup->SetText(FirstRow(qryFileGroup).value(0)); break;
    case skTemporary: break;
    }
    // Brings the page in line even when the selected kind stayed the same and the combo sent no
    // signal.
    cmbStorageTypeChange();
    // A temporary table stays one.
    cmbStorageType->setEnabled(cmbStorageType->currentText() != kTemporary);
}

// Takes the present values as the baseline. IsCreate tests the same six controls, so a control
// added here belongs there too.
void TfraStorage::Save()
{
    for (TzkComboBox *combo : {cmbStorageType, static_cast<TzkComboBox *>(cmbPartition),
                               static_cast<TzkComboBox *>(cmbFileGroup), static_cast<TzkComboBox *>(cmbPartItem)})
        combo->Save();
    rdoLocal->Save();
    rdoGlobal->Save();
}

bool TfraStorage::IsCreate() const
{
    return cmbStorageType->IsChanged() || cmbPartition->IsChanged() || cmbFileGroup->IsChanged()
           || cmbPartItem->IsChanged() || rdoLocal->IsChanged() || rdoGlobal->IsChanged();
}

void TfraStorage::Check()
{
    // Throws after the warning, so the user sees one message at a time and the caller's work stops
    // there.
    auto refuse = [](const QString &text, QWidget *field) {
        EditorServices().Message(text, MB_OK | MB_ICONWARNING);
        field->setFocus();
        throw EAbort();
    };
    // Only the page shown is tested: an empty file group does not matter while the partition page
    // is in front. The temporary page has no field that could be empty.
    QWidget *page = pagStorage->currentWidget();
    if (page == tabFileGroup && cmbFileGroup->IsNull())
        refuse(QStringLiteral("ファイルグループを指定して下さい。"), cmbFileGroup);
    if (page == tabPartition && cmbPartition->IsNull())
        refuse(QStringLiteral("パーティション名を指定して下さい。"), cmbPartition);
    if (page == tabPartition && cmbPartItem->IsNull())
        refuse(QStringLiteral("パーティション列名を指定して下さい。"), cmbPartItem);
}

// Goes by the page, which cmbStorageTypeChange keeps in step with the combo.
TStorageKind TfraStorage::Kind() const
{
    QWidget *page = pagStorage->currentWidget();
    if (page == tabPartition)
        return skPartition;
    if (page == tabTemporary)
        return skTemporary;
    return skFileGroup;
}

void TfraStorage::GetSourceCreate(QStringList &Source) const
{
    if (FObjType < 0)
        return;
    TzkForm *owner = Owner();
    // While the editor merely shows its source (smShow), the line appears only if the option asks
    // for it; in the other modes it is written regardless of the option.
    const bool scriptMode = owner && owner->SourceMode != smShow;
    if (!scriptMode && !zkOption.ShowStorageSource)
        return;
    // A text as loaded or as one of the lists offered it names what the
    // catalogue holds; anything else was typed.
    const auto fromCatalogue = [](const TzkComboBox *combo) {
        // The saved value is compared as well because the list stays empty until it is first
        // dropped down. A file group loaded as "[A]" and left alone is thus quoted as the literal
        // name "[[A]]]", while "[A]" typed over another name is taken as already bracketed.
        const QString text = combo->Text();
        return (!text.isEmpty() && text == combo->SaveValue())
               || combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
    };
    const QString line =
        storageClause(Kind(), cmbFileGroup->Text(), cmbPartition->Text(), cmbPartItem->Text(),
                      {fromCatalogue(cmbFileGroup), fromCatalogue(cmbPartition), fromCatalogue(cmbPartItem)});
    // A temporary table or an incomplete choice gives an empty clause, and no blank line may get
    // into the script.
    if (!line.isEmpty())
        Source << line;
}

void TfraStorage::GetPartition(QStringList &ListData, const QString &Database)
{
    // Cleared before the connection is tested, so without one the caller gets an empty list and
    // not its old contents.
    ListData.clear();
    TfrmObject *connection = Connection();
    if (!connection)
        return;
    TSQLWaitCursor wait;
    TFDQuery *query =
        connection->OpenSQL(connection->Use(Database) + QStringLiteral("select * from sys.partition_schemes"));
    // The first column of sys.partition_schemes is the scheme's name.
    for (; !query->Eof(); query->Next())
        ListData << query->Fields(0)->AsString();
    query->Close();
}

void TfraStorage::GetColumn(QStringList &ListData, const QString &Database, const QString &Owner,
                            const QString &TableName)
{
    ListData.clear();
    TfrmObject *connection = Connection();
    if (!connection)
        return;
    TSQLWaitCursor wait;
    // object_id() resolves a two-part name in the current database, so the use line has to run in
    // the same batch ahead of the select.
    TFDQuery *query =
        connection->OpenSQL(connection->Use(Database) + QStringLiteral("select name from syscolumns where id = ")
                                + ObjectIdOf("OWNER", "NAME"),
                            {Owner, TableName});
    for (; !query->Eof(); query->Next())
        ListData << query->Fields(0)->AsString();
    query->Close();
}

// Shows the page for the selected kind and then reports the edit. Init and ShowDefine call it too,
// so loading also reaches OnChange.
void TfraStorage::cmbStorageTypeChange()
{
    switch (StorageKindOfText(cmbStorageType->currentText())) {
    case skFileGroup: pagStorage->setCurrentWidget(tabFileGroup); break;
    case skTemporary: pagStorage->setCurrentWidget(tabTemporary); break;
    case skPartition: pagStorage->setCurrentWidget(tabPartition); break;
    }
    OnChange();
}

void TfraStorage::OnChange()
{
    // Refilling a list changes the combo's text for a moment, which must not mark the object as
    // modified.
    if (m_filling)
        return;
    if (TzkForm *owner = Owner())
        owner->SetModified(true);
}

void TfraStorage::FillItems(TzkComboBox *combo, const QStringList &items)
{
    // Read before clear(), which may empty the text; a name the server does not list is put back
    // as it was typed.
    const QString text = combo->Text();
    m_filling = true;
    // Lowers the flag when the function ends, also on an exception. SetText runs before that, so
    // its signal is still ignored.
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_filling};
    combo->clear();
    combo->addItems(items);
    combo->SetText(text);
}

void TfraStorage::cmbFileGroupDropDown()
{
    TfrmObject *connection = Connection();
    if (!connection)
        return;
    // The list reads the session's current database, which another window
    // may have moved since the load.
    if (!FDataBase.isEmpty())
        connection->ExecuteSQL(connection->Use(FDataBase));
    QStringList groups;
    // GetFileGroup takes no database name, which is why the use statement has to be sent first.
    connection->GetFileGroup(groups);
    FillItems(cmbFileGroup, groups);
}

// Needs no separate use statement, as GetPartition puts one in front of its query. Without a
// connection the list becomes empty but the typed text stays.
void TfraStorage::cmbPartitionDropDown()
{
    QStringList schemes;
    GetPartition(schemes, FDataBase);
    FillItems(cmbPartition, schemes);
}

void TfraStorage::cmbPartItemDropDown()
{
    QStringList columns;
    // Lists the columns of FTableName, not of the edited object: for an index that name must have
    // come through Init or setTableName before the list drops down.
    GetColumn(columns, FDataBase, FSchema, FTableName);
    FillItems(cmbPartItem, columns);
}
