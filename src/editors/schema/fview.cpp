/*
 * Shows one database view in a tabbed editor, loads its columns and comments from the catalogue,
 * and turns edits back into SQL scripts. A load runs from LoadObject through ShowDefine, which
 * fills the definition tab before anything that is built from it; a compile runs from Compile to
 * BuildCompileScript, where the current tab decides which script results. The same class also
 * writes scripts without a visible window, hence the many ScriptMode() branches. The steps share
 * the Loading and Modified flags, SourceMode, m_compiling and the pair CopySchema and CopyView.
 * The catalogue queries are read by field position, so their column order matters here.
 */
#include "editors/schema/fview.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/fprint.h"
#include "controls/rdata.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/dropkeep.h"
#include "editors/fobjecteditor_ddl.h"
#include "editors/rcross.h"
#include "editors/rdatatab.h"
#include "editors/rgrant.h"
#include "editors/sourceroad.h"
#include "platform/db/dbquery.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fmemo.h"
#include "sqlwindow/rexplan.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Hands the same pointer back with its own type, so a widget can be created, named and assigned or
// added to a layout in one expression.
template<class W>
W *Named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

QIcon Image(int index)
{
    // Gives an empty icon while there is no main form or it has no image list, so the actions can
    // be built without either.
    return zkMainForm && zkMainForm->imgMain() ? zkMainForm->imgMain()->Icon(index) : QIcon();
}

QVBoxLayout *PageLayout(QWidget *page)
{
    // The constructor installs the layout on the page. LayoutPlanWherePanel and ShowPlanTab cast
    // the plan page's layout back to QVBoxLayout, so this type must not change without them.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Items that hold several lines ("use [db]" CR LF "go") as lines: the run
// splits batches at lines that read "go".
QStringList ByLine(const QStringList &items)
{
    QStringList lines;
    // Only CR LF splits; a lone LF stays inside its line, and an empty item stays one empty line.
    // So {"use [db]\r\ngo", "", "select 1"} becomes four lines.
    for (const QString &item : items)
        lines << item.split(QStringLiteral("\r\n"));
    return lines;
}

} // namespace

// FShowFld is a reference into the data tab, so fraDataTab must exist before it is bound. Members
// initialise in declaration order, so fraDataTab has to stay declared ahead of FShowFld in the
// class.
TfrmView::TfrmView(TfrmObject *owner)
    : TfrmSourceEditor(owner)
    , fraDataTab(new TfraDataTab(this, dtView, this))
    , FShowFld(fraDataTab->FShowFld)
{
    setObjectName(QStringLiteral("frmView"));
    setProperty("HelpContext", 10400);
    resize(820, 540);
    mnuTool->setTitle(QStringLiteral("VIEW(&O)"));

    tabDefine = Named(new QWidget, "tabDefine");
    BuildDefineTab();
    // Inserted at index 0 so that the definition comes ahead of the source page; the pages below
    // are appended after it.
    pagObject->insertTab(0, tabDefine, QStringLiteral("定義情報"));

    tabData = Named(new QWidget, "tabData");
    PageLayout(tabData)->addWidget(fraDataTab);
    // An alias into the data tab, not a second frame: BeforeFirstLoad gives its query the
    // connection and FormCloseQuery closes it.
    fraData = fraDataTab->fraData;
    pagObject->addTab(tabData, QStringLiteral("データ"));

    // The plan tab borrows the data tab's condition panel above its frame.
    tabExplan = Named(new QWidget, "tabExplan");
    fraExplan = Named(new TfraExplan(tabExplan), "fraExplan");
    PageLayout(tabExplan)->addWidget(fraExplan, 1);
    if (fraExplan->spl1)
        fraExplan->spl1->hide();
    pagObject->addTab(tabExplan, QStringLiteral("実行計画"));

    tabGrant = Named(new QWidget, "tabGrant");
    fraGrant = new TfraGrant(tabGrant);
    PageLayout(tabGrant)->addWidget(fraGrant);
    pagObject->addTab(tabGrant, QStringLiteral("権限"));

    tabCross = Named(new QWidget, "tabCross");
    fraCross = new TfraCross(tabCross);
    PageLayout(tabCross)->addWidget(fraCross);
    pagObject->addTab(tabCross, QStringLiteral("依存関係"));

    qryComment = Named(new TFDQuery(this), "qryComment");
    qryColumn = Named(new TFDQuery(this), "qryColumn");

    BuildActions();
    // textChanged also fires when ShowDefine fills the field from the server, so the Loading()
    // test keeps a load from counting as an edit.
    connect(txtComment, &QLineEdit::textChanged, this, [this] {
        if (!Loading())
            SetModified(true);
    });
    // Some enabled states depend on the page, such as deletion being off on the data page, so they
    // are worked out again at each page change.
    connect(pagObject, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });
    // The condition panel may be on either the data or the plan page when its grid is toggled;
    // LayoutPlanWherePanel returns at once unless the plan page holds it.
    fraDataTab->OnWhereGridShown = [this](bool) { LayoutPlanWherePanel(); };
}

TfrmView::~TfrmView() = default;

void TfrmView::BuildDefineTab()
{
    auto *v = new QVBoxLayout(tabDefine);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    pnlFieldTop = Named(new QWidget(tabDefine), "pnlFieldTop");
    auto *top = new QHBoxLayout(pnlFieldTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(Named(new QLabel(QStringLiteral("コメント"), pnlFieldTop), "lblComment"));
    txtComment = Named(new TzkStrEdit(pnlFieldTop), "txtComment");
    top->addWidget(txtComment, 1);
    v->addWidget(pnlFieldTop);

    grdColumn = Named(new TzkStringGrid(tabDefine), "grdColumn");
    grdColumn->SetColCount(6);
    grdColumn->SetFixedCols(0);
    // One header row and one blank row. FillColumns keeps the same minimum of two rows, and the
    // code that walks the rows skips blank names.
    grdColumn->SetRowCount(2);
    grdColumn->SetFixedRows(1);
    grdColumn->SetHeader({QStringLiteral("項目名"), QStringLiteral("型"), QStringLiteral("長さ"),
                          QStringLiteral("必須"), QStringLiteral("省略時値"), QStringLiteral("コメント")});
    // The widths follow the order of TViewGridCol, as do the headers above; a new grid column
    // needs an entry in each, a larger column count and a larger loop bound.
    const int widths[] = {160, 110, 56, 40, 140, 240};
    for (int c = 0; c < 6; ++c)
        grdColumn->SetColWidths(c, widths[c]);
    grdColumn->SetOptions(grdColumn->Options() | goColSizing);
    // Editing is switched on and off by the cell selection, since goEditing applies to the whole
    // grid and just the comment column may be changed.
    grdColumn->OnSelectCell = [this](TzkStringGrid *, int col, int row, bool &) { grdColumnSelectCell(col, row); };
    grdColumn->OnSetEditText = [this](TzkStringGrid *, int col, int row, const QString &value) {
        grdColumnSetEditText(col, row, value);
    };
    grdColumn->OnEditButtonClick = [this](TzkStringGrid *) { grdColumnEditButtonClick(); };
    v->addWidget(grdColumn, 1);
}

void TfrmView::BuildActions()
{
    auto add = [this](const char *name, const char *caption, const char *hint, int image) {
        QAction *action = actlst->Add(QLatin1String(name), QString::fromUtf8(caption));
        action->setToolTip(QString::fromUtf8(hint));
        action->setStatusTip(QString::fromUtf8(hint));
        action->setIcon(Image(image));
        return action;
    };
    actDataGenerate = add("actDataGenerate", "生成(&W)", "テーブルデータを自動生成します。", 103);
    actOutput = add("actOutput", "出力(&P)", "オブジェクトの情報を外部に出力します。", 36);
    actPrint = add("actPrint", "印刷(&P)", "オブジェクトの情報を印刷します。", 98);
    // The helper gave both tips the long text; this shortens the tool tip while the status tip
    // keeps the full sentence.
    actPrint->setToolTip(QStringLiteral("印刷"));
    actSave = add("actSave", "ファイル保存(&S)", "オブジェクトの情報をファイルに保存します。", 18);
    actSave->setToolTip(QStringLiteral("ファイル保存"));

    actlst->SetOnUpdate(actDelete,
                        [this] { actDelete->setEnabled(!IsNew() && pagObject->currentWidget() != tabData); });
    actlst->SetOnExecute(actDataGenerate, [this] { actDataGenerateExecute(); });
    actlst->SetOnUpdate(actDataGenerate, [this] { actDataGenerate->setEnabled(!IsNew()); });
    // Output, print and save write the server's definition: not while it
    // is being changed.
    for (QAction *a : {actOutput, actPrint, actSave})
        actlst->SetOnUpdate(a, [this, a] { a->setEnabled(!Modified() && !IsNew()); });
    actlst->SetOnExecute(actPrint, [this] { actPrintExecute(); });
    actlst->SetOnExecute(actSave, [this] { actSaveExecute(); });

    popOutput = Named(new QMenu(this), "popOutput");
    Named(popOutput->addAction(actPrint->text(), actPrint, &QAction::trigger), "mnuOutputPrint");
    Named(popOutput->addAction(actSave->text(), actSave, &QAction::trigger), "mnuOutputSave");
    btnDataGenerate = AddCommandButton(actDataGenerate, QStringLiteral("btnDataGenerate"), 1);
    btnOutput = AddCommandButton(actOutput, QStringLiteral("btnOutput"), 2);
    // The menu drops from the button's lower left corner, and exec comes back only when the menu
    // has closed.
    actlst->SetOnExecute(actOutput,
                         [this] { popOutput->exec(btnOutput->mapToGlobal(QPoint(0, btnOutput->height()))); });

    // Replaces whatever entries the menu had. Each new entry copies the caption once and forwards
    // its click to the shared action, so the captions must be set before this point.
    mnuTool->clear();
    Named(mnuTool->addAction(actCompile->text(), actCompile, &QAction::trigger), "mnuCompile");
    Named(mnuTool->addAction(actDelete->text(), actDelete, &QAction::trigger), "mnuDelete");
    Named(mnuTool->addAction(actDataGenerate->text(), actDataGenerate, &QAction::trigger), "mnuDataGenerate");
    mnuTool->addSeparator();
    Named(mnuTool->addAction(actPrint->text(), actPrint, &QAction::trigger), "mnuPrint");
    Named(mnuTool->addAction(actSave->text(), actSave, &QAction::trigger), "mnuSave");
}

TfrmView *TfrmView::Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                         TOpenMode openMode, int defTopRecord)
{
    // The callback puts the mode and the row limit into the form because BeforeFirstLoad reads
    // both, one to choose the page and the other to initialise the data tab.
    TfrmView *form = TfrmObjectEditor::Open<TfrmView>(owner, database, schema, objectName, [&](TfrmView &f) {
        f.m_openMode = openMode;
        f.m_defTopRecord = defTopRecord;
    });
    form->SetReportList();
    form->UpdateActions();
    return form;
}

void TfrmView::GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                         TScriptSink &sink)
{
    TfrmObjectEditor::WriteScript<TfrmView>(owner, request, options, sink, [&](TfrmView &f) {
        f.SetObjType(47);
        // A rename needs both parts, and CreateScript tests the same pair: a request with a new
        // schema but no new name is written under the view's own schema and name.
        if (!request.NewSchema.isEmpty() && !request.NewObjectName.isEmpty()) {
            f.CopySchema = request.NewSchema;
            f.CopyView = request.NewObjectName;
        }
        f.grdColumn->SetEditStyles(vgNotNull, geViewCheckBox);
        f.pagObject->setCurrentWidget(f.tabSource);
    });
}

void TfrmView::BeforeFirstLoad()
{
    SetObjType(47);
    TfrmSourceEditor::BeforeFirstLoad();
    FFirstActivated = false;
    TfrmObject *owner = Connection();
    // The data and plan frames own their queries, so each has to be given this window's connection
    // before its page can load.
    if (owner->dmSQLServer) {
        fraData->qryData->SetConnection(owner->dmSQLServer->Connection);
        if (fraExplan->qryData)
            fraExplan->qryData->SetConnection(owner->dmSQLServer->Connection);
    }
    PrepareQueries();
    CopySchema.clear();
    CopyView.clear();
    grdColumn->SetGridMode(geAccess);
    fraDataTab->grdWhere->SetGridMode(geAccess);
    grdColumn->SetEditStyles(vgNotNull, geViewCheckBox);
    // The ellipsis button in a comment cell leads to grdColumnEditButtonClick, which edits the
    // text in a separate memo window.
    grdColumn->SetEditStyles(vgComment, geEllipsis);
    // A mode without a case of its own opens the definition page. For a new view ChangedIsNew
    // selects the source page itself.
    QWidget *page = tabDefine;
    switch (m_openMode) {
    case omSource: page = tabSource; break;
    case omData: page = tabData; break;
    case omCross: page = tabCross; break;
    case omGrant: page = tabGrant; break;
    default: break;
    }
    pagObject->setCurrentWidget(page);
    // The grid shown by its option, the row limit, the WHERE history.
    fraDataTab->Init(m_defTopRecord);
}

void TfrmView::ChangedIsNew()
{
    if (m_compiling) {
        // A compile shows all columns again, and a new view is from now on
        // the one it was compiled as (the data tab and the caption test
        // read these names).
        fraDataTab->ResetShowFld();
        if (!IsNew())
            SetNames(FieldDatabase(), FieldSchema(), FieldObjectName());
    }
    // Selected before the other tabs are hidden; hiding the current tab would leave the choice of
    // the next page to the tab widget.
    if (IsNew())
        pagObject->setCurrentWidget(tabSource);
    // The source page is missing from this list because it stays visible in both states; the other
    // pages need a view that exists on the server.
    for (QWidget *tab : {tabDefine, tabData, tabExplan, tabGrant, tabCross})
        pagObject->setTabVisible(pagObject->indexOf(tab), !IsNew());
    TfrmSourceEditor::ChangedIsNew();
}

QStringList TfrmView::TemplateLines() const
{
    return {QStringLiteral("CREATE VIEW ") + SchemaFieldName(FieldSchema()) + QLatin1Char('.')
                + BracketName(FieldObjectName()) + QStringLiteral(" AS"),
            QStringLiteral("SELECT")};
}

QStringList TfrmView::BuildDropScript() const
{
    return {QStringLiteral("DROP VIEW ") + FieldName(FieldSchema()) + QLatin1Char('.') + FieldName(FieldObjectName())};
}

void TfrmView::UpdateActions()
{
    actlst->UpdateActions();
}

// --- Load --------------------------------------------------------------------------------

void TfrmView::PrepareQueries()
{
    // ShowDefine calls this again for each load of an existing view, because the use text follows
    // the database now in the window and the SQL also depends on the server version.
    TfrmObject *owner = Connection();
    const QString use = owner->Use(FieldDatabase());
    qryComment->SetSQL(ViewCommentSQL(use, owner->DBVer));
    qryColumn->SetSQL(ViewColumnSQL(use, owner->DBVer));
}

// Runs ShowDefine first on whichever page is current, as the data and plan pages work with the
// column list it rebuilds. A false from it ends the load before any page is filled.
bool TfrmView::LoadObject()
{
    FillNameFields();
    QWidget *page = pagObject->currentWidget();
    // ShowDefine rebuilds this grid through FillColumns, so an open cell editor is ended first.
    if (!ScriptMode() && page == tabData && fraDataTab->grdWhere->hasFocus())
        fraDataTab->grdWhere->SetEditorMode(false);
    if (!ShowDefine(ScriptMode() && Options().Drop))
        return false;
    if (ScriptMode())
        return true;
    // These pages query the server, so just the current one is loaded. The source page's fraMemo
    // is refreshed only once showEvent has run, that is, after the window has been shown.
    if (page == tabData)
        ShowDataTab();
    else if (page == tabExplan)
        ShowPlanTab();
    else if (page == tabSource && m_viewFirstShown)
        fraMemo->ShowData();
    return true;
}

// Works in a fixed order: the comment query, the columns, the saved baseline, then the script. The
// column cells need the seed and increment from the first query, and the CREATE script reads the
// comments from the filled controls.
bool TfrmView::ShowDefine(bool IsDrop)
{
    TfrmObject *owner = Connection();
    // A connection to Azure SQL Database cannot switch to another database with USE, so the choice
    // is locked.
    if (owner->IsAzure)
        cmbDatabase->setEnabled(false);
    TSQLWaitCursor wait;
    // Modified is cleared whatever happens; the fills below are no edits.
    struct Finish
    {
        TfrmView *form;
        bool old;
        ~Finish()
        {
            form->SetLoading(old);
            form->SetModified(false);
        }
    } finish{this, Loading()};
    // Comes after finish has taken the old flag, so a load nested in another gives back true and
    // the outer one still counts as loading. While the flag is on, the edit handlers leave
    // Modified alone.
    SetLoading(true);

    if (IsNew()) {
        SetSourceText({});
    } else {
        PrepareQueries();
        const QString schema = FieldSchema();
        const QString name = FieldObjectName();
        // Both queries use the parameters OWNER and NAME. The names travel as values, so they need
        // no brackets or quoting here, unlike in the generated scripts.
        auto bind = [&](TFDQuery *q) {
            q->Close();
            q->ParamByName(QStringLiteral("OWNER")).SetAsWideString(schema);
            q->ParamByName(QStringLiteral("NAME")).SetAsWideString(name);
            q->Open();
        };
        bind(qryComment);
        qint64 seed = 0;
        qint64 increment = 0;
        // With no row the comment is emptied and seed and increment stay 0; an empty or
        // non-numeric value also converts to 0.
        if (!qryComment->Eof()) {
            txtComment->setText(qryComment->Fields(0)->AsString());
            seed = qryComment->Fields(1)->AsString().toLongLong();
            increment = qryComment->Fields(2)->AsString().toLongLong();
        } else {
            txtComment->clear();
        }
        qryComment->Close();
        bind(qryColumn);
        // A view has at least one column, so an empty result means it was not found or cannot be
        // read. The return skips the new baseline, but finish still resets the flags.
        if (qryColumn->Eof()) {
            qryColumn->Close();
            return false;
        }
        FillColumns(*qryColumn, seed, increment);
        qryColumn->Close();
    }
    // Takes the loaded values as the baseline. NeedRecreate and CommentChangeScript compare
    // against it, so it must follow the fills and precede any user edit.
    txtComment->Save();
    grdColumn->Save();

    // The source text is fetched only when it is wanted: in script mode or with the source page in
    // front. Other pages avoid that extra read.
    if (!IsNew() && (ScriptMode() || pagObject->currentWidget() == tabSource)) {
        QStringList lines;
        if (IsDrop)
            GetSourceDrop(lines);
        else if (!GetSourceCreate(lines))
            return false;
        SetSourceText(lines);
    }
    if (!ScriptMode()) {
        if (pagObject->currentWidget() == tabGrant)
            fraGrant->ShowData(FieldDatabase(), FieldSchema(), FieldObjectName());
        if (pagObject->currentWidget() == tabCross)
            fraCross->ShowData(FieldDatabase(), FieldSchema(), FieldObjectName());
    }
    return true;
}

void TfrmView::FillColumns(TFDQuery &q, qint64 seed, qint64 increment)
{
    const int dbVer = Connection()->DBVer;
    // The rows are collected first because the grid has to be sized before it is filled and the
    // number of columns is known only at the end of the query.
    QList<QStringList> rows;
    for (; !q.Eof(); q.Next()) {
        TViewColumnRow r;
        r.Name = q.Fields(0)->AsString();
        r.Type = q.Fields(1)->AsString();
        // Field 2 of the query is passed over, so from here on the field number runs one ahead of
        // the plain sequence.
        r.Precision = q.Fields(3)->AsString();
        r.Scale = q.Fields(4)->AsString();
        r.CharLength = q.Fields(5)->AsString();
        r.Nullable = q.Fields(6)->AsString();
        r.Default = q.Fields(7)->AsString();
        r.Comment = q.Fields(8)->AsString();
        r.Identity = q.Fields(9)->AsString();
        // The query has eleven fields from version 9 and ten below. On an older server field 10
        // does not exist and TimeScale stays empty.
        if (q.FieldCount() > 10)
            r.TimeScale = q.Fields(10)->AsString();
        rows << ViewColumnCells(r, dbVer, seed, increment);
    }
    grdColumn->Clear();
    // One row more than the columns, for the header: 5 columns give 6 rows. The lower bound of 2
    // keeps a blank row under the header.
    grdColumn->SetRowCount(std::max(int(rows.size()) + 1, 2));
    QList<TDataTabColumn> columns;
    // Column i goes to grid row i + 1, below the header. The position stored as the row's object
    // also starts at 1, so NeedRecreate can take a zero object as a row that was not loaded.
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList &cells = rows.at(i);
        grdColumn->SetRows(i + 1, cells);
        // The loaded position tells later whether a row moved.
        grdColumn->SetObjects(vgName, i + 1, reinterpret_cast<void *>(qintptr(i + 1)));
        columns << TDataTabColumn{cells.at(vgName), cells.at(vgType), cells.at(vgComment)};
    }
    // The condition grid and the chosen columns follow the view's columns.
    fraDataTab->RebuildWhereGrid(columns);
}

void TfrmView::ShowDataTab()
{
    SetModified(false);
    fraDataTab->ShowData();
}

void TfrmView::LayoutPlanWherePanel()
{
    QWidget *panel = fraDataTab->pnlWhere;
    if (panel->parentWidget() != tabExplan)
        return;
    auto *layout = static_cast<QVBoxLayout *>(tabExplan->layout());
    // With its grid the panel takes a third of the page, else its tool row.
    if (fraDataTab->btnWhere->isChecked()) {
        panel->setMaximumHeight(QWIDGETSIZE_MAX);
        layout->setStretchFactor(panel, 1);
    } else {
        // Showing or hiding the grid changes the panel's contents; without a fresh layout pass
        // sizeHint could still give the height from before, and the panel would be capped wrongly.
        panel->layout()->invalidate();
        panel->layout()->activate();
        panel->setMaximumHeight(panel->layout()->sizeHint().height());
        layout->setStretchFactor(panel, 0);
    }
    layout->setStretchFactor(fraExplan, 2);
}

void TfrmView::ShowPlanTab()
{
    SetModified(false);
    QWidget *panel = fraDataTab->pnlWhere;
    // There is one condition panel for both pages. insertWidget takes it from its present parent
    // and puts it above the plan frame; when it is here already, only its layout is worked out
    // again.
    if (panel->parentWidget() != tabExplan) {
        static_cast<QVBoxLayout *>(tabExplan->layout())->insertWidget(0, panel);
        panel->show();
    }
    LayoutPlanWherePanel();
    // The plan is made for the SELECT that the data page builds from its columns and conditions.
    // An empty text is still passed on, but no plan is requested for it.
    const QString sql = fraDataTab->GetSelectSQL();
    fraExplan->SetSQL(sql);
    if (!sql.isEmpty())
        fraExplan->ShowData();
}

// --- Scripts -----------------------------------------------------------------------------

QString TfrmView::CommentLevel() const
{
    // The server's own version (a version forced for the dialect aside).
    return Dialect().ServerVer < 9 ? QStringLiteral("user") : QStringLiteral("schema");
}

// The CREATE road reads the source from the server and can fail. The comment road only compares
// values already in the window, so it reports success even when it adds nothing.
bool TfrmView::GetSourceCreate(QStringList &Source)
{
    if (ScriptMode() || SourceMode == smText || pagObject->currentWidget() == tabSource)
        return CreateScript(Source);
    CommentChangeScript(Source);
    return true;
}

bool TfrmView::ReadViewSource(QString &text)
{
    TfrmObject *owner = Connection();
    const QString database = FieldDatabase();
    const QString schema = FieldSchema();
    const QString name = FieldObjectName();
    bool system = false;
    // The test for a system view runs from version 9 on; below that the view is read as an
    // ordinary one from its own database. A missing result also counts as not a system view.
    if (owner->DBVer >= 9) {
        TFDQuery *q = owner->OpenSQL(ViewSystemTestSQL(database, schema, name));
        system = q && !q->Eof() && q->Fields(0)->AsString() == QLatin1String("1");
    }
    if (!qrySource->Connection() && owner->dmSQLServer)
        qrySource->SetConnection(owner->dmSQLServer->Connection);
    // Other servers read a system view's text from master, but Azure cannot switch there, so the
    // catalogue view is swapped in the query instead. The replacement relies on the base text
    // containing exactly sys.sql_modules.
    if (owner->IsAzure && system) {
        QString sql = SourceDefinitionSQL();
        sql.replace(QStringLiteral("sys.sql_modules"), QStringLiteral("sys.system_sql_modules"));
        qrySource->Close();
        qrySource->SetSQL(sql);
        qrySource->ParamByName(QStringLiteral("OWNER")).SetAsWideString(schema);
        qrySource->ParamByName(QStringLiteral("NAME")).SetAsWideString(name);
        qrySource->Open();
        // A NULL definition: encrypted, or not the user's to read.
        const bool found = !qrySource->Eof() && !qrySource->Fields(0)->IsNull();
        if (found)
            text = qrySource->Fields(0)->AsString();
        qrySource->Close();
        return found;
    }
    TSourceReadSpec spec;
    spec.Use = owner->Use(system ? QStringLiteral("master") : database);
    spec.Schema = schema;
    spec.Name = name;
    spec.Azure = owner->IsAzure;
    return ReadStoredSource(*qrySource, spec, text) == TSourceReadResult::Ok;
}

bool TfrmView::CreateScript(QStringList &Source)
{
    const bool copy = !CopySchema.isEmpty() && !CopyView.isEmpty();
    const QString schema = copy ? CopySchema : FieldSchema();
    const QString name = copy ? CopyView : FieldObjectName();
    QString text;
    // Read before anything is appended, so a failed read leaves the caller's Source as it was.
    if (!ReadViewSource(text))
        return false;
    const QString level = CommentLevel();
    TSQLWaitCursor wait;
    TfrmObject *owner = Connection();
    Source << ::DatabaseLine(FieldDatabase(), FieldDatabase(), owner->g_DataBase, ScriptMode() || SourceMode == smText,
                             Options().Database, owner->IsAzure);
    // The stored text goes back as it is; a copy gets its own header.
    if (copy)
        RewriteViewHeader(text, QStringLiteral("CREATE VIEW ") + BracketName(CopySchema) + QLatin1Char('.')
                                    + BracketName(CopyView) + QLatin1Char(' '));
    // CREATE VIEW has to be alone in its batch, so "go" ends it before the comment statements that
    // follow.
    Source << SplitSourceLines(text) << QStringLiteral("go");
    const QString comment = txtComment->text();
    // A comment of blanks alone is left out. The procedure is "add" because a view just created
    // has no comments yet, and schema and name are those of the copy when there is one.
    if (!TrimBlanks(comment).isEmpty() && !IsNew())
        Source << ViewCommentStatement(QStringLiteral("add"), comment, level, schema, name) << QStringLiteral("go");
    for (int r = 1; r < grdColumn->RowCount(); ++r) {
        const QString column = grdColumn->Cells(vgName, r);
        const QString columnComment = grdColumn->Cells(vgComment, r);
        if (!column.isEmpty() && !columnComment.isEmpty())
            Source << ViewCommentStatement(QStringLiteral("add"), columnComment, level, schema, name, column)
                   << QStringLiteral("go");
    }
    return true;
}

// Collects each comment as loaded and as it is now, and leaves the comparison to
// ViewCommentChangeScript. The use line is added only when there are statements, so an unchanged
// window yields an empty script.
void TfrmView::CommentChangeScript(QStringList &Source) const
{
    TViewCommentChange change;
    change.Level = CommentLevel();
    change.Schema = FieldSchema();
    change.View = FieldObjectName();
    change.IsNew = IsNew();
    change.NeedRecreate = NeedRecreate();
    change.SavedComment = txtComment->SaveValue();
    change.Comment = txtComment->text();
    for (int r = 1; r < grdColumn->RowCount(); ++r)
        change.Columns << TViewCommentCell{grdColumn->Cells(vgName, r), grdColumn->SaveCells(vgComment, r),
                                           grdColumn->Cells(vgComment, r)};
    const QStringList statements = ViewCommentChangeScript(change);
    // The statements run in the view's database, wherever the session is.
    if (!statements.isEmpty())
        Source << SourceDatabaseLine() << statements;
}

// Tells whether an edit goes beyond comments. Columns A, B, C load with positions 1, 2, 3; if B
// and C change places, row 2 holds 3 and the answer is true. If only a comment cell changed, the
// positions, names and defaults still match and it is false.
bool TfrmView::NeedRecreate() const
{
    if (IsNew() || ScriptMode() || SourceMode == smText || pagObject->currentWidget() == tabSource)
        return true;
    if (!grdColumn->IsChanged())
        return false;
    int kept = 0;
    for (int r = 1; r < grdColumn->RowCount(); ++r) {
        const qintptr loaded = reinterpret_cast<qintptr>(grdColumn->Objects(vgName, r));
        // No stored position means the row did not come from the server, so it is not counted as
        // kept.
        if (loaded == 0)
            continue;
        ++kept;
        if (loaded != r || grdColumn->IsChangedCell(vgName, r) || grdColumn->IsChangedCell(vgDefault, r))
            return true;
    }
    // Here loaded is a count of rows with a saved name, not the position of the same name in the
    // loop above. Fewer kept rows than saved names means a loaded column is gone.
    int loaded = 0;
    for (int r = 1; r < grdColumn->RowCount(); ++r)
        if (!grdColumn->SaveCells(vgName, r).isEmpty())
            ++loaded;
    return kept < loaded;
}

// Runs in two passes: the names of the indexes and triggers are gathered first, then each one is
// scripted. The result must be read before the drop, since the server removes these objects
// together with the view.
QStringList TfrmView::KeptParts(TDropKeep &keep, const TCompileNames &names) const
{
    Q_UNUSED(names)
    TfrmObject *owner = Connection();
    const QString database = FieldDatabase();
    const QString schema = FieldSchema();
    const QString view = FieldObjectName();
    const QString object = BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(view);
    // The rows first: every script below runs catalogue queries on the same
    // general query.
    QStringList indexes;
    keep.Read(QStringLiteral("インデックス"), object, [&] {
        TFDQuery *q = owner->OpenSQL(ViewIndexSQL(owner->Use(database), owner->DBVer), {schema, view});
        for (; q && !q->Eof(); q->Next())
            indexes << q->FieldByName(QStringLiteral("index_name"))->AsString();
    });
    QList<QPair<QString, QString>> triggers;
    keep.Read(QStringLiteral("トリガー"), object, [&] {
        TFDQuery *q = owner->OpenSQL(ViewTriggerSQL(owner->Use(database), owner->DBVer), {schema, view});
        for (; q && !q->Eof(); q->Next())
            triggers << qMakePair(q->FieldByName(QStringLiteral("owner_name"))->AsString(),
                                  q->FieldByName(QStringLiteral("trigger_name"))->AsString());
    });
    TMemoryScriptSink sink;
    // Run, not written to a file: names with their schema whatever the
    // script options say.
    const TScriptOption options = CompileScriptOptions();
    // An indexed view's clustered index comes first (by its id), the
    // triggers after the indexes.
    const auto script = [&](int kind, const QString &partSchema, const QString &name, const QString &table) {
        // Each part is written to a sink of its own, so only a complete, non-blank script joins
        // the result. A part that fails or comes back blank is reported to keep by name with its
        // error text.
        TMemoryScriptSink part;
        QString error;
        const bool read = owner->OutputScript(kind, database, partSchema, name, part, QString(), QString(), false,
                                              table, &error, &options);
        if (read && !TrimBlanks(part.Text).isEmpty())
            sink.Write(part.Text);
        else
            keep.AddUnread(kind == 46 ? QStringLiteral("インデックス") : QStringLiteral("トリガー"),
                           BracketCatalogName(name), error);
    };
    for (const QString &index : std::as_const(indexes))
        script(46, schema, index, view);
    // A trigger is scripted under its own owner from the query, while an index goes by the view's
    // schema and needs the view as its table.
    for (const auto &t : std::as_const(triggers))
        script(57, t.first, t.second, QString());
    return SplitSourceLines(sink.Text);
}

bool TfrmView::RecreatesObject() const
{
    // Must agree with BuildCompileScript, which puts the drop in front of the script under this
    // same condition.
    return !IsNew() && pagObject->currentWidget() == tabSource;
}

TfrmObjectEditor::TCompileRoad TfrmView::CompileRoad() const
{
    // The comments of the definition tab are several statements: one that
    // the server refuses takes the others back with it.
    TCompileRoad road;
    road.OneTransaction = pagObject->currentWidget() == tabDefine;
    return road;
}

TfraGrant *TfrmView::GrantChangeFrame() const
{
    // Uses the same page test as BuildCompileScript, so the frame is handed out just when its
    // statements make up the script.
    return pagObject->currentWidget() == tabGrant ? fraGrant : nullptr;
}

// The current page decides what is compiled: comment changes, grants or the source text. The
// remaining pages add nothing, and a script of blanks alone comes back as an empty list.
QStringList TfrmView::BuildCompileScript()
{
    QWidget *page = pagObject->currentWidget();
    QStringList script;
    if (page == tabDefine) {
        GetSourceCreate(script);
    } else if (page == tabGrant) {
        QStringList grants;
        fraGrant->GetSource(grants);
        // The use line is added only along with grants; on its own it would make an unchanged page
        // look as if it had something to run.
        if (!grants.isEmpty())
            script << SourceDatabaseLine() << grants;
    } else if (page == tabSource) {
        const QStringList lines = SourceLines();
        const QString text = lines.join(QStringLiteral("\r\n"));
        // Nothing typed for a new view: there is no view to show either, so
        // the window stays a new one.
        if (IsNew() && TrimBlanks(text).isEmpty()) {
            Ask(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONWARNING);
            throw EAbort();
        }
        // A script that creates nothing would only drop the view.
        QString upper = text;
        // Converted one character at a time so that the text keeps its length; QString::toUpper
        // may lengthen it, turning ß into SS. In the search below, position 0 means that the
        // keyword was not found.
        for (QChar &c : upper)
            c = c.toUpper();
        if (FindSourceKeyword(upper, QStringLiteral("CREATE")) == 0)
            FieldError(QStringLiteral("CREATE 文が見つからないため、コンパイルできません。"), fraMemo->txtSQL);
        // An existing view's indexes and triggers come back with the rest
        // of what its drop takes (KeptParts).
        if (!IsNew())
            GetSourceDrop(script);
        script << lines;
    }
    if (TrimBlanks(script.join(QString())).isEmpty())
        return {};
    return ByLine(script);
}

// --- Commands -----------------------------------------------------------------------------

void TfrmView::Compile()
{
    // A second call while a compile is still running is ignored, which matters because the compile
    // opens windows of its own.
    if (m_compiling)
        return;
    // The name field being left counts as left.
    QWidget *focus = QApplication::focusWidget();
    // A compile started from the keyboard need not move the focus, so the exit handling of the
    // name field is run here, before the script is built from the names.
    if (IsNew() && (focus == txtName || focus == cmbSchema || focus == cmbDatabase))
        txtNameExit(focus);
    // While this is set, ChangedIsNew shows all columns again and takes over the names of a newly
    // created view. Reset clears it even when EAbort leaves the compile early, as otherwise later
    // compiles would be ignored.
    m_compiling = true;
    struct Reset
    {
        bool &b;
        ~Reset() { b = false; }
    } reset{m_compiling};
    // The preview and the execution window, not the source editors' own
    // transaction.
    TfrmObjectEditor::Compile();
}

void TfrmView::Reload()
{
    // A new view has nothing on the server to read again, so a reload means dropping what was
    // typed. The question is asked only if something was changed.
    if (!IsNew()) {
        TfrmObjectEditor::Reload();
        return;
    }
    if (Modified() && Ask(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // For a new view this empties the source text, takes a fresh baseline and clears Modified.
    ShowDefine(false);
}

void TfrmView::actDataGenerateExecute()
{
    if (IsNew())
        return;
    TOpenArgs args;
    args.ObjectType = 47;
    args.DataBase = FieldDatabase();
    args.Schema = FieldSchema();
    args.ObjectName = FieldObjectName();
    // The window is created by its registered name, so this editor needs no header of that class.
    // Type 47 is the same kind number that the editor is registered under with SetObjType.
    CreateRegisteredWindow(QStringLiteral("TfrmDataGenerate"), Connection(), args);
}

void TfrmView::actPrintExecute()
{
    TfrmPrint::ShowWindow(FieldDatabase() + QLatin1Char('.') + FieldSchema() + QLatin1Char('.') + FieldObjectName(),
                          [this] { PrintProc(); });
}

void TfrmView::PrintProc()
{
    const TSourceMode old = SourceMode;
    // Makes CreateScript treat the result as text output when it builds the database line, even
    // though the window is visible.
    SourceMode = smText;
    TfrmPrint::BeginPrint();
    // Ends the print job and restores the mode on every way out, including the EAbort raised below
    // when the source cannot be read. It is created after BeginPrint, so EndPrint runs only for a
    // job that was begun.
    struct End
    {
        TfrmView *form;
        TSourceMode old;
        ~End()
        {
            TfrmPrint::EndPrint();
            form->SourceMode = old;
        }
    } end{this, old};
    QStringList source;
    if (!CreateScript(source))
        throw EAbort();
    TfrmPrint::PrintSource(FieldDatabase() + QLatin1Char('.') + FieldSchema() + QLatin1Char('.') + FieldObjectName(),
                           ByLine(source), true);
}

void TfrmView::actSaveExecute()
{
    // Repeats the condition of the action's update handler, so a direct call cannot save a
    // definition that differs from the server's.
    if (Modified() || IsNew())
        return;
    QStringList source;
    {
        const TSourceMode old = SourceMode;
        SourceMode = smText;
        // Lives in the inner block, so the mode is back before SaveScriptFile runs and also after
        // the early return.
        struct Restore
        {
            TfrmView *form;
            TSourceMode old;
            ~Restore() { form->SourceMode = old; }
        } restore{this, old};
        if (!CreateScript(source)) {
            Ask(QStringLiteral("オブジェクトが見つからないか、参照できませんでした。"), MB_OK | MB_ICONERROR);
            return;
        }
    }
    SaveScriptFile(FieldSchema(), FieldObjectName(), ByLine(source));
}

void TfrmView::grdColumnSelectCell(int col, int row)
{
    Q_UNUSED(row)
    if (col == vgComment) {
        grdColumn->SetOptions(grdColumn->Options() | goEditing);
    } else {
        // The cell editor is closed before editing is switched off, so none stays open over a cell
        // that may not be changed.
        grdColumn->SetEditorMode(false);
        grdColumn->SetOptions(grdColumn->Options() & ~TGridOptions(goEditing));
    }
}

// A flag that is already set is kept: if the view's comment was edited first, putting a grid cell
// back to its saved text must not clear Modified.
void TfrmView::grdColumnSetEditText(int col, int row, const QString &value)
{
    Q_UNUSED(col)
    Q_UNUSED(row)
    Q_UNUSED(value)
    if (!Loading())
        SetModified(Modified() || grdColumn->IsChanged());
}

void TfrmView::grdColumnEditButtonClick()
{
    const int col = grdColumn->Col();
    const int row = grdColumn->Row();
    if (col != vgComment)
        return;
    QString text = grdColumn->Cells(col, row);
    bool nullChecked = false;
    // Cancelling the memo, or confirming it with the same text, leaves both the cell and the
    // modified state alone.
    if (TfrmMemo::ShowWindow(text, nullChecked, false, false) == IDOK && text != grdColumn->Cells(col, row)) {
        grdColumn->SetCells(col, row, text);
        SetModified(Modified() || grdColumn->IsChanged());
    }
}

// --- Layout ---------------------------------------------------------------------------------

void TfrmView::showEvent(QShowEvent *event)
{
    TfrmSourceEditor::showEvent(event);
    // Set after the base handler, so a load that runs inside it still counts as coming before the
    // first show.
    m_viewFirstShown = true;
}

void TfrmView::Activate()
{
    TfrmSourceEditor::Activate();
    // Sized once, on the first activation, so widths the user sets later are not undone. The name
    // column goes first because FormResize gives the comment column the width that remains.
    if (!FFirstActivated) {
        AutoSizeGridColumn(grdColumn, vgName);
        FormResize();
        FFirstActivated = true;
    }
}

void TfrmView::resizeEvent(QResizeEvent *event)
{
    TfrmSourceEditor::resizeEvent(event);
    FormResize();
}

void TfrmView::FormResize()
{
    // The comment column takes what the others leave.
    FillLastGridColumn(grdColumn, vgComment);
}

// Closes the data page's query if it is still open and does not hold the window back; it asks
// nothing about unsaved changes itself.
bool TfrmView::FormCloseQuery()
{
    if (fraData->qryData->Active())
        fraData->qryData->Close();
    return true;
}

// --- Registration -----------------------------------------------------------------------------

void RegisterViewEditorWindows()
{
    RegisterViewReports();
    // The string is the key under which other windows ask for this editor, and the script
    // generator below uses the same one, so both must be changed together.
    RegisterWindow(QStringLiteral("TfrmView"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmView::Open(owner, a.DataBase, a.Schema, a.ObjectName, a.OpenMode, a.DefTopRecord);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmView"), &TfrmView::GetScript);
}
