#include "datagen/fdatagen.h"

#include "admin/ftoollist.h"
#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "core/zkwindows.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "core/dsqlserver.h"
#include "datagen/datagenprm.h"
#include "platform/db/dberror.h"
#include "platform/db/dbquery.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kLayoutKey = QStringLiteral("DATAGENERATE");
const QString kNoClusteredIndex =
    QStringLiteral("クラスタインデックスが存在しない為、\r\nデータを作成することができません。");

QComboBox *combo(QWidget *parent, const char *name, bool editable)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setEditable(editable);
    c->setMaxVisibleItems(20);
    return c;
}

QLineEdit *edit(QWidget *parent, const char *name, int width)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

QToolButton *toolButton(QToolBar *bar, const QString &caption, const char *name)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(78);
    bar->addWidget(b);
    return b;
}

// Binds the statement's parameters in order of appearance and opens it.
void OpenWith(TFDQuery *query, const QStringList &values)
{
    query->Close();
    for (int i = 0; i < query->Params().Count() && i < values.size(); ++i)
        query->Params()[i].SetAsString(values.at(i));
    query->Open();
}

int IntField(TFDQuery *query, int column)
{
    TField *f = query->Fields(column);
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

QString TextField(TFDQuery *query, int column)
{
    TField *f = query->Fields(column);
    return f && !f->IsNull() ? f->AsString() : QString();
}

bool IsCancelled(const EDBError &e)
{
    return e.Kind() == TDBErrorKind::Cancelled;
}

} // namespace

TfrmDataGenerate::TfrmDataGenerate(TfrmObject *AOwner)
    : TzkForm(AOwner)
    , FOwner(AOwner)
{
    setObjectName(QStringLiteral("frmDataGenerate"));
    setWindowTitle(QStringLiteral("データ生成ツール"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    SetHelpContext(21200);
    BuildControls();
    // The design size, written back when the window is refused.
    resize(780, 620);
}

TfrmDataGenerate::~TfrmDataGenerate() = default;

void TfrmDataGenerate::BuildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlHeader = new QWidget(this);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    auto *header = new QHBoxLayout(pnlHeader);
    header->setContentsMargins(0, 0, 0, 0);
    pnlPersonalColor = new QWidget(pnlHeader);
    pnlPersonalColor->setObjectName(QStringLiteral("pnlPersonalColor"));
    pnlPersonalColor->setFixedWidth(12);
    header->addWidget(pnlPersonalColor);
    tolCmd = new QToolBar(pnlHeader);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    btnExec = toolButton(tolCmd, QStringLiteral("実行(&E)"), "btnExec");
    btnTest = toolButton(tolCmd, QStringLiteral("テスト(&T)"), "btnTest");
    btnExit = toolButton(tolCmd, QStringLiteral("終了(&X)"), "btnExit");
    tolCmd->addSeparator();
    header->addWidget(tolCmd);
    pnlName = new QWidget(pnlHeader);
    pnlName->setObjectName(QStringLiteral("pnlName"));
    auto *name = new QHBoxLayout(pnlName);
    name->setContentsMargins(4, 2, 4, 2);
    name->addWidget(new QLabel(QStringLiteral("データベース"), pnlName));
    cmbDatabase = combo(pnlName, "cmbDatabase", true);
    name->addWidget(cmbDatabase, 1);
    name->addWidget(new QLabel(QStringLiteral("所有者"), pnlName));
    cmbSchema = combo(pnlName, "cmbSchema", true);
    name->addWidget(cmbSchema, 1);
    name->addWidget(new QLabel(QStringLiteral("名前"), pnlName));
    txtName = edit(pnlName, "txtName", 0);
    name->addWidget(txtName, 2);
    pnlName->setEnabled(false);
    header->addWidget(pnlName, 1);
    root->addWidget(pnlHeader);

    pagGenerate = new QTabWidget(this);
    pagGenerate->setObjectName(QStringLiteral("pagGenerate"));
    tabOption = new QWidget(pagGenerate);
    tabOption->setObjectName(QStringLiteral("tabOption"));
    tabLog = new QWidget(pagGenerate);
    tabLog->setObjectName(QStringLiteral("tabLog"));
    pagGenerate->addTab(tabOption, QStringLiteral("オプション"));
    pagGenerate->addTab(tabLog, QStringLiteral(" 結果"));
    root->addWidget(pagGenerate, 1);

    // The set-up: mode, column list, set type.
    auto *option = new QVBoxLayout(tabOption);
    auto *group = new QGroupBox(QStringLiteral(" データ生成方法 "), tabOption);
    grpOption = group;
    grpOption->setObjectName(QStringLiteral("grpOption"));
    auto *modes = new QGridLayout(group);
    rdoNormal = new QRadioButton(QStringLiteral("通常のデータ生成"), group);
    rdoNormal->setObjectName(QStringLiteral("rdoNormal"));
    rdoNormal->setChecked(true);
    modes->addWidget(rdoNormal, 0, 0);
    auto *count = new QHBoxLayout;
    count->addWidget(new QLabel(QStringLiteral("作成件数"), group));
    txtCount = edit(group, "txtCount", 90);
    count->addWidget(txtCount);
    count->addStretch(1);
    modes->addLayout(count, 0, 1);
    rdoMaster =
        new QRadioButton(QStringLiteral("親テーブルのデータに従属するデータを作成(親テーブルを変更すると親テーブル"
                                        "が選択された設定値がリセット)"),
                         group);
    rdoMaster->setObjectName(QStringLiteral("rdoMaster"));
    modes->addWidget(rdoMaster, 1, 0, 1, 2);
    auto *master = new QHBoxLayout;
    master->addWidget(new QLabel(QStringLiteral("親テーブル名"), group));
    cmbMasterDatabase = combo(group, "cmbMasterDatabase", true);
    cmbMasterSchema = combo(group, "cmbMasterSchema", true);
    cmbMasterTable = combo(group, "cmbMasterTable", true);
    master->addWidget(cmbMasterDatabase, 1);
    master->addWidget(cmbMasterSchema, 1);
    master->addWidget(cmbMasterTable, 2);
    master->addWidget(new QLabel(QStringLiteral("親テーブル１件あたりの子テーブルの件数"), group));
    txtCountFrom = edit(group, "txtCountFrom", 60);
    master->addWidget(txtCountFrom);
    master->addWidget(new QLabel(QStringLiteral("～"), group));
    txtCountTo = edit(group, "txtCountTo", 60);
    master->addWidget(txtCountTo);
    modes->addLayout(master, 2, 0, 1, 2);
    rdoUpdate = new QRadioButton(QStringLiteral("既存データのUPDATE(※主キーのないテーブルには行えません)"), group);
    rdoUpdate->setObjectName(QStringLiteral("rdoUpdate"));
    modes->addWidget(rdoUpdate, 3, 0, 1, 2);
    option->addWidget(group);

    lstColumn = new TzkListView(tabOption);
    lstColumn->setObjectName(QStringLiteral("lstColumn"));
    lstColumn->SetRowSelect(true);
    if (zkMainForm)
        lstColumn->SetImages(zkMainForm->imgMain());
    // A row is its record's index: the list never reorders.
    lstColumn->SetSortOnHeaderClick(false);
    lstColumn->AddColumn(QStringLiteral("項目名"), 160);
    lstColumn->AddColumn(QStringLiteral("データ型"), 130);
    lstColumn->AddColumn(QStringLiteral("必須"), 40);
    lstColumn->AddColumn(QStringLiteral("設定値"), 110);
    lstColumn->AddColumn(QStringLiteral("パラメータ"), 240);
    option->addWidget(lstColumn, 1);

    auto *setType = new QHBoxLayout;
    setType->addWidget(new QLabel(QStringLiteral("設定値"), tabOption));
    cmbSetType = combo(tabOption, "cmbSetType", false);
    cmbSetType->setEnabled(false);
    setType->addWidget(cmbSetType);
    setType->addWidget(new QLabel(QStringLiteral("NULL比率(%)"), tabOption));
    txtNull = edit(tabOption, "txtNull", 50);
    txtNull->setText(QStringLiteral("0"));
    setType->addWidget(txtNull);
    setType->addStretch(1);
    option->addLayout(setType);

    // The set-type pages' controls the opening fills.
    auto *pages = new QHBoxLayout;
    cmbColumn = combo(tabOption, "cmbColumn", false);
    cmbTemplate1 = combo(tabOption, "cmbTemplate1", false);
    cmbTemplate2 = combo(tabOption, "cmbTemplate2", false);
    cmbLinkDatabase = combo(tabOption, "cmbLinkDatabase", true);
    dtpDateFrom = new QDateTimeEdit(tabOption);
    dtpDateFrom->setObjectName(QStringLiteral("dtpDateFrom"));
    dtpDateTo = new QDateTimeEdit(tabOption);
    dtpDateTo->setObjectName(QStringLiteral("dtpDateTo"));
    txtVariable = new TzkMemo(tabOption);
    txtVariable->setObjectName(QStringLiteral("txtVariable"));
    for (QWidget *w : std::initializer_list<QWidget *>{cmbColumn, cmbTemplate1, cmbTemplate2, cmbLinkDatabase,
                                                       dtpDateFrom, dtpDateTo, txtVariable}) {
        pages->addWidget(w);
        w->hide();
    }
    option->addLayout(pages);

    // The result page: the run log, and the rows of a test.
    auto *log = new QVBoxLayout(tabLog);
    txtLog = new TzkMemo(tabLog);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    log->addWidget(txtLog, 1);
    pnlData = new QWidget(tabLog);
    pnlData->setObjectName(QStringLiteral("pnlData"));
    auto *data = new QVBoxLayout(pnlData);
    auto *pnlCount = new QHBoxLayout;
    pnlCount->addWidget(new QLabel(QStringLiteral("表示件数"), pnlData));
    txtRecord = edit(pnlData, "txtRecord", 90);
    txtRecord->setMaxLength(9);
    pnlCount->addWidget(txtRecord);
    btnReload = new QPushButton(QStringLiteral("再表示"), pnlData);
    btnReload->setObjectName(QStringLiteral("btnReload"));
    pnlCount->addWidget(btnReload);
    pnlCount->addStretch(1);
    data->addLayout(pnlCount);
    fraData = new TfraData(this, pnlData);
    fraData->setObjectName(QStringLiteral("fraData"));
    fraData->grdData1->OnTitleClick = [this](TColumn *column) { fraDatagrdData1TitleClick(column); };
    fraData->grdData2->OnTitleClick = [this](TRow *row) { fraDatagrdData2TitleClick(row); };
    data->addWidget(fraData, 1);
    log->addWidget(pnlData, 1);
    stsDatagen = new TzkStatusBar(tabLog);
    stsDatagen->setObjectName(QStringLiteral("stsDatagen"));
    stsDatagen->AddPanel(100, Qt::AlignRight | Qt::AlignVCenter);
    stsDatagen->AddPanel(20, Qt::AlignCenter);
    stsDatagen->AddPanel(50, Qt::AlignLeft | Qt::AlignVCenter);
    log->addWidget(stsDatagen);

    qryTable = new TFDQuery(this);
    qryColumn = new TFDQuery(this);
    qryConst1 = new TFDQuery(this);
    qryIdxCol = new TFDQuery(this);
    qryIndex = new TFDQuery(this);
    qryClusteredIdx = new TFDQuery(this);
    qryViewClusteredIdx = new TFDQuery(this);

    connect(btnExec, &QToolButton::clicked, this, [this] { btnExecClick(); });
    connect(btnTest, &QToolButton::clicked, this, [this] { btnTestClick(); });
    connect(btnExit, &QToolButton::clicked, this, [this] { btnExitClick(); });
    connect(btnReload, &QPushButton::clicked, this, [this] { btnReloadClick(); });
    connect(rdoNormal, &QRadioButton::toggled, this, [this] { SyncModelFromControls(); });
    connect(rdoMaster, &QRadioButton::toggled, this, [this] { SyncModelFromControls(); });
    connect(rdoUpdate, &QRadioButton::toggled, this, [this] { SyncModelFromControls(); });
}

QStringList TfrmDataGenerate::DataInsertTableParts() const
{
    return {cmbSchema->currentText(), txtName->text()};
}

void TfrmDataGenerate::SyncModelFromControls()
{
    Model.Kind = rdoMaster->isChecked() ? dgkMaster : rdoUpdate->isChecked() ? dgkUpdate : dgkNormal;
    Model.Count = txtCount->text();
    Model.CountFrom = txtCountFrom->text();
    Model.CountTo = txtCountTo->text();
    Model.MasterDatabase = cmbMasterDatabase->currentText();
    Model.MasterSchema = cmbMasterSchema->currentText();
    Model.MasterTable = cmbMasterTable->currentText();
    Model.MasterColumns.clear();
    for (int i = 0; i < cmbColumn->count(); ++i)
        Model.MasterColumns << cmbColumn->itemText(i);
}

// --- Opening ---------------------------------------------------------------------------

void TfrmDataGenerate::ShowWindow(TfrmObject *AOwner, const QString &DataBase, const QString &Schema,
                                  const QString &ObjectName)
{
    QPointer<TfrmDataGenerate> w = new TfrmDataGenerate(AOwner);
    // The closing steps run however the opening ended.
    struct Closing
    {
        QPointer<TfrmDataGenerate> &w;
        ~Closing()
        {
            if (!w)
                return;
            w->ClearColParams();
            w->SaveWindowSize();
            w->CloseLinkQuery();
            delete w.data();
        }
    } closing{w};
    try {
        w->SetIcon(103);
        w->Prepare(DataBase, Schema, ObjectName);
        if (!w->HasClusteredIndex()) {
            ShowAppMessage(kNoClusteredIndex, MB_ICONWARNING | MB_OK);
            return;
        }
        w->LoadColumns();
        // The set types come from the settings file or the defaults on the
        // first activation (Activate).
        TzkForm::ApplyControlSettings(w->txtVariable);
        TzkForm::ApplyControlSettings(w->txtLog);
        SetPlainTextFountain(w->txtLog);
        w->txtLog->SetReadOnly(true);
        w->LoadWindowSize();
        w->ShowModal();
    } catch (const EAbort &) {
        // Nothing found, or refused: the window is never shown.
    } catch (const EDBError &e) {
        if (!IsCancelled(e))
            throw;
    }
}

void TfrmDataGenerate::Prepare(const QString &DataBase, const QString &Schema, const QString &ObjectName)
{
    InitForm();
    fraData->SetTableName(QStringLiteral("DATAGEN"));
    TzkForm::ApplyControlSettings(fraData->grdData1);
    TzkForm::ApplyControlSettings(fraData->grdData2);
    txtLog->show();
    pnlData->hide();

    cmbDatabase->setEditText(DataBase);
    cmbSchema->setEditText(Schema);
    txtName->setText(ObjectName);
    Model.Database = DataBase;
    Model.Schema = Schema;
    Model.TableName = ObjectName;
    Model.IsAzure = FOwner && FOwner->IsAzure;
    Model.DBVer = FOwner ? FOwner->DBVer : 0;
    cmbMasterDatabase->setEditText(DataBase);
    cmbMasterSchema->setEditText(Schema);
    cmbMasterDatabase->setEnabled(!Model.IsAzure);
    cmbLinkDatabase->setEnabled(!Model.IsAzure);
    txtRecord->setText(QString::number(zkOption.TestRecord));

    pagGenerate->setCurrentWidget(tabOption);
    SetQuerySQL();
    const QDate today = QDate::currentDate();
    dtpDateFrom->setDate(today);
    dtpDateTo->setDate(today.addMonths(1));
    SyncModelFromControls();
}

void TfrmDataGenerate::SetQuerySQL()
{
    const TDataGenDialect dialect = DataGenDialect(Model.IsAzure, Model.DBVer);
    const QString db = cmbDatabase->currentText();
    QString columnDb = db;
    if (!Model.IsAzure) {
        if (FSetSqlKind == QLatin1String("MASTER"))
            columnDb = cmbMasterDatabase->currentText();
        else if (FSetSqlKind == QLatin1String("LINK"))
            columnDb = cmbLinkDatabase->currentText();
    }
    qryTable->SetSQL(DataGenTableSQL(dialect, db));
    qryColumn->SetSQL(DataGenColumnSQL(dialect, columnDb));
    qryConst1->SetSQL(DataGenConstraintSQL(dialect, db));
    qryIdxCol->SetSQL(DataGenIndexColumnSQL(dialect, db));
    qryIndex->SetSQL(DataGenUniqueIndexSQL(dialect, db));
    qryClusteredIdx->SetSQL(DataGenClusteredIndexSQL(db));
    qryViewClusteredIdx->SetSQL(DataGenViewClusteredIndexSQL(db));
}

bool TfrmDataGenerate::HasClusteredIndex()
{
    if (!Model.IsAzure)
        return true;
    const QStringList args{cmbSchema->currentText(), txtName->text()};
    int kind = -1;
    try {
        TFDQuery *q = FOwner->OpenSQL(DataGenObjectKindSQL(), args);
        if (!q->Eof())
            kind = ObjTypeFromXType(TextField(q, 0));
    } catch (const EDBError &e) {
        if (IsCancelled(e))
            throw;
        return false;
    }
    if (kind == 45) {
        OpenWith(qryClusteredIdx, args);
        return !qryClusteredIdx->Eof();
    }
    if (kind == 47) {
        OpenWith(qryViewClusteredIdx, args);
        return !qryViewClusteredIdx->Eof();
    }
    return true;
}

void TfrmDataGenerate::OpenColumnQuery(const QString &name)
{
    OpenWith(qryColumn, {name});
}

void TfrmDataGenerate::LoadColumns()
{
    TSQLWaitCursor wait;
    ClearColParams();
    lstColumn->BeginUpdate();
    struct EndUpdate
    {
        TzkListView *list;
        ~EndUpdate() { list->EndUpdate(); }
    } endUpdate{lstColumn};
    lstColumn->ClearItems();

    const QString schema = cmbSchema->currentText();
    const QString name = txtName->text();
    const QString db = cmbDatabase->currentText();
    OpenWith(qryTable, {schema, name});
    if (qryTable->Eof())
        Abort();
    const int seed = IntField(qryTable, 3);
    const int inc = IntField(qryTable, 4);
    OpenColumnQuery(DataGenColumnArgument(TextField(qryTable, 0), TextField(qryTable, 1)));

    const bool hasFracScale = qryColumn->FieldCount() > 10;
    // The items reach the list once the key columns have their icon.
    QList<TzkListItem> items;
    items.reserve(qsizetype(qryColumn->RecordCount()));
    Model.ColParams.reserve(size_t(qryColumn->RecordCount()));
    for (; !qryColumn->Eof(); qryColumn->Next()) {
        TDataGenColumnRow row;
        row.ColumnName = TextField(qryColumn, 0);
        row.DataType = TextField(qryColumn, 1);
        row.OctetLength = IntField(qryColumn, 2);
        row.Precision = IntField(qryColumn, 3);
        row.Scale = IntField(qryColumn, 4);
        row.MaxLengthNull = qryColumn->Fields(5)->IsNull();
        row.MaxLength = IntField(qryColumn, 5);
        row.IsNullable = TextField(qryColumn, 6);
        row.Default = TextField(qryColumn, 7);
        row.Comment = TextField(qryColumn, 8);
        row.IsIdentity = TextField(qryColumn, 9);
        row.FracScale = hasFracScale ? IntField(qryColumn, 10) : 0;
        const int index = int(Model.ColParams.size());
        Model.ColParams.push_back(ColParamsFromRow(row, seed, inc));
        TzkListItem item;
        item.Caption = row.ColumnName;
        item.SubItems = {DataGenTypeText(row, Model.DBVer),
                         Model.ColParams.back().NotNull ? QStringLiteral("Y") : QString(), QString(), QString()};
        item.Data = index;
        items.append(item);
    }

    // Keys: the constraints first, then every unique index.
    OpenWith(qryConst1, {schema, name});
    struct TConstraint
    {
        QString name, kind;
    };
    QList<TConstraint> constraints;
    for (; !qryConst1->Eof(); qryConst1->Next())
        constraints.append({TextField(qryConst1, 0), TextField(qryConst1, 1).trimmed()});
    const QString columnsSQL = DataGenConstraintColumnsSQL(db);
    auto constraintColumns = [&](const QString &constraint) {
        QStringList out;
        TFDQuery *q = FOwner->OpenSQL(columnsSQL, {schema, name, constraint});
        for (; !q->Eof(); q->Next())
            out << TextField(q, 0);
        return out;
    };
    for (const TConstraint &c : constraints) {
        if (c.kind == QLatin1String("PK")) {
            Model.FPrimary.clear();
            OpenWith(qryIdxCol, {schema, name, c.name});
            for (; !qryIdxCol->Eof(); qryIdxCol->Next()) {
                const QString column = TextField(qryIdxCol, 0);
                Model.FPrimary << column;
                const int row = Model.IndexOfColumn(column);
                if (row >= 0)
                    items[row].ImageIndex = 46;
            }
        } else if (c.kind == QLatin1String("UQ")) {
            Model.FUnique = constraintColumns(c.name);
        } else if (c.kind == QLatin1String("F") && !rdoMaster->isChecked()) {
            Model.FForeign1 = constraintColumns(c.name);
            Model.FForeign2.clear();
            TFDQuery *key = FOwner->OpenSQL(DataGenReferencedKeySQL(Model.IsAzure, db), {c.name});
            if (!key->Eof()) {
                const QString keySchema = TextField(key, 0);
                const QString keyName = TextField(key, 1);
                TFDQuery *ref = FOwner->OpenSQL(DataGenReferencedColumnSQL(db), {keySchema, keyName});
                if (!ref->Eof()) {
                    cmbMasterSchema->setEditText(TextField(ref, 0));
                    cmbMasterTable->setEditText(TextField(ref, 1));
                    Model.FForeign2 << TextField(ref, 2);
                }
            }
            if (Model.FForeign1.size() == Model.FForeign2.size()) {
                rdoMaster->setChecked(true);
                cmbMasterTableSelect();
            } else {
                Model.FForeign1.clear();
                Model.FForeign2.clear();
            }
        }
    }
    OpenWith(qryIndex, {schema, name});
    for (; !qryIndex->Eof(); qryIndex->Next()) {
        const QString column = TextField(qryIndex, 0);
        if (!Model.FUnique.contains(column))
            Model.FUnique << column;
    }

    for (TzkListItem &item : items)
        lstColumn->AddItem(std::move(item));
    if (!items.isEmpty())
        lstColumn->SetSelected(0, true);

    QStringList names = DataFileNames(DataPath + QStringLiteral("DATAGEN/"), QStringLiteral(".txt"));
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    names.prepend(QString());
    Model.TemplateNames = names;
    for (QComboBox *c : {cmbTemplate1, cmbTemplate2}) {
        c->clear();
        c->addItems(names);
    }
    SyncModelFromControls();
}

void TfrmDataGenerate::SetDefaultParams()
{
    SyncModelFromControls();
    Model.SetDefaultParams(TDateTimeFromDateTime(QDateTime::currentDateTime()));
    // Every row changes: the items go back in one step rather than one
    // repaint request per row.
    QList<TzkListItem> items;
    items.reserve(lstColumn->ItemCount());
    for (int row = 0; row < lstColumn->ItemCount(); ++row) {
        TzkListItem item = lstColumn->Item(row);
        while (item.SubItems.size() < 4)
            item.SubItems << QString();
        if (row < int(Model.ColParams.size()))
            item.SubItems[2] = SetTypeName(Model.ColParams.at(size_t(row)).SetType);
        items.append(std::move(item));
    }
    const QList<int> selected = lstColumn->SelectedItems();
    const int focused = lstColumn->ItemFocused();
    lstColumn->BeginUpdate();
    lstColumn->ClearItems();
    for (TzkListItem &item : items)
        lstColumn->AddItem(std::move(item));
    lstColumn->EndUpdate();
    for (int row : selected)
        lstColumn->SetSelected(row, true);
    if (focused >= 0)
        lstColumn->SetItemFocused(focused);
}

void TfrmDataGenerate::ShowSetType(int row)
{
    if (row < 0 || row >= lstColumn->ItemCount() || row >= int(Model.ColParams.size()))
        return;
    QStringList subItems = lstColumn->Item(row).SubItems;
    while (subItems.size() < 4)
        subItems << QString();
    subItems[2] = SetTypeName(Model.ColParams.at(size_t(row)).SetType);
    lstColumn->SetItemSubItems(row, subItems);
}

void TfrmDataGenerate::ClearColParams()
{
    Model.ClearColParams();
}

void TfrmDataGenerate::LoadWindowSize()
{
    LoadToolWindowSize(this, kLayoutKey);
}

void TfrmDataGenerate::SaveWindowSize()
{
    SaveToolWindowSize(this, kLayoutKey);
}

void TfrmDataGenerate::CloseLinkQuery()
{
}

// --- Settings file ---------------------------------------------------------------------

void TfrmDataGenerate::Activate()
{
    TzkForm::Activate();
    if (FParamFileRead)
        return;
    FParamFileRead = true;
    LoadParamFile();
}

QString TfrmDataGenerate::ParamFileName() const
{
    const QString server = FOwner && FOwner->dmSQLServer ? FOwner->dmSQLServer->Server() : QString();
    return DataGenParamFileName(server, cmbDatabase->currentText(), cmbSchema->currentText(), txtName->text());
}

void TfrmDataGenerate::ModelToControls()
{
    // The radio buttons sync the model from the controls as they toggle:
    // take the values first.
    const DataGenModel m = Model;
    rdoNormal->setChecked(m.Kind == dgkNormal);
    rdoMaster->setChecked(m.Kind == dgkMaster);
    rdoUpdate->setChecked(m.Kind == dgkUpdate);
    txtCount->setText(m.Count);
    txtCountFrom->setText(m.CountFrom);
    txtCountTo->setText(m.CountTo);
    cmbMasterDatabase->setEditText(m.MasterDatabase);
    cmbMasterSchema->setEditText(m.MasterSchema);
    cmbMasterTable->setEditText(m.MasterTable);
    SyncModelFromControls();
}

void TfrmDataGenerate::LoadParamFile()
{
    SyncModelFromControls();
    const QString fileName = ParamFileName();
    const bool readFile =
        QFileInfo::exists(fileName)
        && ShowAppMessage(QStringLiteral("前回の設定値を読み込みますか？"), MB_ICONQUESTION | MB_YESNO) == IDYES;
    TDataGenParamHooks hooks;
    hooks.MasterTableSelect = [this](DataGenModel &) {
        // UPDWHERE has no control here yet: keep it past the sync.
        const QString where = Model.Where;
        ModelToControls();
        // The parent's columns are read in the parent's own database
        // (cmbMasterTableSelect prepares the column query for it).
        cmbMasterTableSelect();
        Model.Where = where;
    };
    // The list keeps the record order (its sorting is off): row = index.
    hooks.RowShown = [this](int index) { ShowSetType(index); };
    LoadDataGenParams(Model, fileName, readFile, TDateTimeFromDateTime(QDateTime::currentDateTime()), hooks);
    // The first row ends selected.
    if (lstColumn->ItemCount() > 0) {
        for (int row : lstColumn->SelectedItems())
            lstColumn->SetSelected(row, false);
        lstColumn->SetSelected(0, true);
    }
}

void TfrmDataGenerate::SaveParamFile()
{
    SyncModelFromControls();
    // A write error is not reported: the run goes on without a saved file.
    WriteDataGenParamFile(Model, ParamFileName());
}

// --- Parent table ----------------------------------------------------------------------

void TfrmDataGenerate::cmbMasterTableSelect()
{
    const QString db = cmbMasterDatabase->currentText();
    const QString schema = cmbMasterSchema->currentText();
    const QString table = cmbMasterTable->currentText();
    const QString m = QuoteName(db) + QLatin1Char('.') + QuoteName(schema) + QLatin1Char('.') + QuoteName(table);
    if (m == FMasterTable)
        return;
    cmbColumn->clear();
    if (TableExists(m)) {
        if (rdoMaster->isChecked() && !db.trimmed().isEmpty() && !schema.trimmed().isEmpty()
            && !table.trimmed().isEmpty()) {
            // The parent's columns are read in its own database.
            FSetSqlKind = QStringLiteral("MASTER");
            SetQuerySQL();
        }
        OpenColumnQuery(m);
        for (; !qryColumn->Eof(); qryColumn->Next())
            cmbColumn->addItem(TextField(qryColumn, 0));
    }
    FMasterTable = m;
    SyncModelFromControls();
}
