/*
 * Provides the editor window for database objects that are defined by a piece of SQL source: name
 * fields at the top, the text on a page below them, and an error list under the pages. Loading
 * fills the fields and the text with m_loading set, so that only the user's edits mark the object
 * as modified. For a new object, leaving a name field carries the change into the text. Compile
 * checks the text, hands it over together with a drop of the old object, and ends either in the
 * error list or in a history entry and an object that is no longer new.
 */
#include "editors/fsourceeditor.h"

#include "connection/fobject.h"
#include "core/zkstdctl.h"
#include "controls/zkwraplayout.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_outcome.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/sourceroad.h"
#include "platform/db/db.h"
#include "sqleditor/zkmemo.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

// Returns the widget with its own type, so that creating, naming and assigning it fit in one
// expression.
template<class W>
W *Named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TfrmSourceEditor::TfrmSourceEditor(TfrmObject *owner)
    : TfrmObjectEditor(owner)
{
    resize(760, 520);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The page control comes first: InitForm sends Ctrl+PgUp/PgDn to the
    // first tab widget it finds.
    spl1 = Named(new QSplitter(Qt::Vertical, this), "spl1");
    pagObject = CreatePages(spl1);
    pagObject->setObjectName(QStringLiteral("pagObject"));
    pnlHeader = Named(new QWidget(this), "pnlHeader");
    BuildHeader();
    layout->addWidget(pnlHeader);
    layout->addWidget(spl1, 1);

    tabSource = Named(new QWidget, "tabSource");
    auto *sourceLayout = new QVBoxLayout(tabSource);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    fraMemo = Named(new TfraMemo(tabSource), "fraMemo");
    sourceLayout->addWidget(fraMemo);
    pagObject->addTab(tabSource, QStringLiteral("ソース"));

    lstError = Named(new TzkListBox(spl1), "lstError");
    // The pages are item 0 and the list is item 1. The stretch factor, handle(1) and the sizes set
    // in ShowErrorList all rely on this order.
    spl1->addWidget(pagObject);
    spl1->addWidget(lstError);
    spl1->setStretchFactor(0, 1);
    spl1->setChildrenCollapsible(false);
    HideErrorList();
    connect(lstError, &QListWidget::itemDoubleClicked, this, [this] { lstErrorDblClick(); });
    // The list belongs to the source tab: other pages do not show it.
    connect(pagObject, &QTabWidget::currentChanged, this, [this] {
        // An empty list is left as it is, so changing pages does not bring up a list without
        // errors.
        if (lstError->count() > 0)
            lstError->setVisible(SourceTabActive());
    });

    qrySource = Named(new TFDQuery(this), "qrySource");

    mnuTool = Named(new QMenu(this), "mnuTool");
    // The menu entries are actions of their own that pass the click on; their captions are copied
    // once, here.
    Named(mnuTool->addAction(actCompile->text(), actCompile, &QAction::trigger), "mnuCompile");
    Named(mnuTool->addAction(actDelete->text(), actDelete, &QAction::trigger), "mnuDelete");

    connect(txtName, &QLineEdit::textChanged, this, [this] { OnChange(); });
    connect(cmbSchema, &QComboBox::currentTextChanged, this, [this] { OnChange(); });
    connect(cmbDatabase, &QComboBox::currentTextChanged, this, [this] { OnChange(); });
    // The frame may come without an editor. SourceLines then returns nothing, and SetSourceText
    // and txtNameExit do nothing.
    if (fraMemo->txtSQL) {
        connect(fraMemo->txtSQL, &TzkMemo::OnChange, this, [this] { OnChange(); });
        TakeCodeAssist(fraMemo->txtSQL);
    }
    cmbDatabase->OnDropDown = [this] { cmbDatabaseDropDown(); };
    cmbSchema->OnDropDown = [this] { cmbSchemaDropDown(); };
    // eventFilter needs to see the focus leave these three fields: that is what starts the
    // renaming in a new object's text.
    for (QWidget *w :
         {static_cast<QWidget *>(cmbDatabase), static_cast<QWidget *>(cmbSchema), static_cast<QWidget *>(txtName)})
        w->installEventFilter(this);
}

TfrmSourceEditor::~TfrmSourceEditor() = default;

void TfrmSourceEditor::BuildHeader()
{
    auto *h = new QHBoxLayout(pnlHeader);
    h->setContentsMargins(0, 0, 4, 0);
    h->addWidget(CreateColorPanel(pnlHeader));
    h->addWidget(CreateCommandBar(pnlHeader), 1);
    // The name fields sit in the command bar after the buttons and wrap onto
    // a row of their own when the window is narrow.
    pnlName = Named(new QWidget(tolCmd), "pnlName");
    auto *n = new QHBoxLayout(pnlName);
    n->setContentsMargins(4, 2, 4, 2);
    cmbDatabase = Named(new TzkComboBox(pnlName), "cmbDatabase");
    cmbDatabase->SetEditable(true);
    cmbDatabase->setMaxVisibleItems(20);
    cmbDatabase->setMinimumWidth(120);
    cmbSchema = Named(new TzkComboBox(pnlName), "cmbSchema");
    cmbSchema->SetEditable(true);
    cmbSchema->setMaxVisibleItems(20);
    cmbSchema->SetAutoSave(true);
    cmbSchema->setMinimumWidth(90);
    txtName = Named(new TzkStrEdit(pnlName), "txtName");
    txtName->SetAutoSave(true);
    txtName->setMinimumWidth(160);
    n->addWidget(Named(new QLabel(QStringLiteral("データベース"), pnlName), "lblDatabase"));
    n->addWidget(cmbDatabase);
    n->addWidget(Named(new QLabel(QStringLiteral("所有者"), pnlName), "lblOwner"));
    n->addWidget(cmbSchema);
    n->addWidget(Named(new QLabel(QStringLiteral("名前"), pnlName), "lblName"));
    n->addWidget(txtName, 1);
    // The cast is not checked: the layout of tolCmd has to be a TzkWrapLayout.
    static_cast<TzkWrapLayout *>(tolCmd->layout())->insertWidgetAt(-1, pnlName);
}

void TfrmSourceEditor::AddPage(QWidget *page, const QString &caption)
{
    pagObject->addTab(page, caption);
}

void TfrmSourceEditor::showEvent(QShowEvent *event)
{
    TfrmObjectEditor::showEvent(event);
    // Only the first show calls ShowData. A load that ran before it left the call to this place;
    // later loads find m_firstShown set and make the call themselves.
    if (m_firstShown)
        return;
    m_firstShown = true;
    if (pagObject->currentWidget() == tabSource)
        fraMemo->ShowData();
}

// --- Fields ----------------------------------------------------------------------------

QString TfrmSourceEditor::FieldDatabase() const
{
    return cmbDatabase->Text();
}

QString TfrmSourceEditor::FieldSchema() const
{
    return cmbSchema->Text();
}

QString TfrmSourceEditor::FieldObjectName() const
{
    return txtName->text();
}

// IsNew tells a name typed by the user from one that came from the catalog, and the two are
// bracketed by different functions.
QString TfrmSourceEditor::FieldName(const QString &name) const
{
    return IsNew() ? BracketName(name) : BracketCatalogName(name);
}

QString TfrmSourceEditor::SchemaFieldName(const QString &schema) const
{
    // Even for a new object the schema may be a catalog name: the one the editor was opened with,
    // or one among the items of the combo box. Both matches are exact, case included, so a schema
    // typed in other case is treated as typed text.
    const bool catalogue = !IsNew() || (!Schema().isEmpty() && schema == Schema())
                           || cmbSchema->findText(schema, Qt::MatchFixedString | Qt::MatchCaseSensitive) >= 0;
    return catalogue ? BracketCatalogName(schema) : BracketName(schema);
}

void TfrmSourceEditor::FillNameFields()
{
    // Both BeforeFirstLoad and LoadObject call this. Only the first call fills the fields, so a
    // reload keeps what they hold by then.
    if (m_namesFilled)
        return;
    // The former value is put back at the end rather than false, so that a caller that is itself
    // loading stays in that state. The other methods that set m_loading do the same.
    const bool old = m_loading;
    m_loading = true;
    cmbDatabase->SetText(Database());
    cmbSchema->SetText(Schema());
    txtName->setText(ObjectName());
    // The saved values are what txtNameExit later takes as the old schema and name to look for in
    // the text.
    cmbSchema->Save();
    txtName->Save();
    m_namesFilled = true;
    m_loading = old;
}

void TfrmSourceEditor::BeforeFirstLoad()
{
    FillNameFields();
    // If there is no dmSQLServer yet, BeginSourceRead makes up for it before a read.
    if (Connection()->dmSQLServer)
        qrySource->SetConnection(Connection()->dmSQLServer->Connection);
    // Azure reaches one database per connection.
    if (Connection()->IsAzure)
        cmbDatabase->setEnabled(false);
}

QWidget *TfrmSourceEditor::DatabaseField() const
{
    return cmbDatabase;
}

QWidget *TfrmSourceEditor::SchemaField() const
{
    return cmbSchema;
}

QWidget *TfrmSourceEditor::NameField() const
{
    return txtName;
}

void TfrmSourceEditor::EnableNameFields(bool enabled)
{
    pnlName->setEnabled(enabled);
}

bool TfrmSourceEditor::SourceTabActive() const
{
    return pagObject->currentWidget() == tabSource;
}

TzkMemo *TfrmSourceEditor::SourceEditor() const
{
    return fraMemo->txtSQL;
}

QString TfrmSourceEditor::MemoSchemaName() const
{
    return FieldSchema();
}

QString TfrmSourceEditor::MemoObjectName() const
{
    return FieldObjectName();
}

void TfrmSourceEditor::OnChange()
{
    // The fields and the text all report their changes here, so code that fills any of them has to
    // set m_loading first, or the object counts as modified.
    if (!m_loading)
        SetModified(true);
}

void TfrmSourceEditor::ChangedIsNew()
{
    // The caption follows the fields: a new object keeps the name it was
    // compiled under.
    if (IsNew()) {
        setWindowTitle(TypeWord() + QStringLiteral(" - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        setWindowTitle(TypeWord() + QStringLiteral(" - ") + FieldDatabase() + QLatin1Char('.')
                       + Connection()->GetConnectInfo(FieldSchema(), FieldObjectName(), true));
        SetTaskCaption(FieldObjectName());
    }
    // Has to come before setFocus: a disabled field cannot take the focus.
    EnableNameFields(IsNew());
    if (IsNew() && isVisible())
        txtName->setFocus();
}

void TfrmSourceEditor::FillList(TzkComboBox *combo, const QStringList &list)
{
    // The typed text stays; refilling is no edit.
    const QString text = combo->Text();
    const bool old = m_loading;
    m_loading = true;
    combo->clear();
    combo->addItems(list);
    combo->SetText(text);
    m_loading = old;
}

void TfrmSourceEditor::cmbDatabaseDropDown()
{
    QStringList list;
    Connection()->GetDatabase(list);
    FillList(cmbDatabase, list);
}

void TfrmSourceEditor::cmbSchemaDropDown()
{
    QStringList list;
    // Asked anew at each opening, for the database now in its field, so the list follows a change
    // of database.
    Connection()->GetUser(list, FieldDatabase(), false);
    FillList(cmbSchema, list);
}

// --- Editor text -------------------------------------------------------------------------

QStringList TfrmSourceEditor::SourceLines() const
{
    TzkMemo *memo = fraMemo->txtSQL;
    QStringList lines;
    if (!memo)
        return lines;
    const int n = memo->Lines()->Count();
    lines.reserve(n);
    for (int i = 0; i < n; ++i)
        lines << memo->Lines()->Get(i);
    return lines;
}

void TfrmSourceEditor::SetSourceText(const QStringList &lines)
{
    TzkMemo *memo = fraMemo->txtSQL;
    if (!memo)
        return;
    const bool old = m_loading;
    m_loading = true;
    // The lines as built are kept beside the memo's text, because BuildScript returns them in
    // script mode. Whoever changes the text from code has to keep the two in step.
    m_builtLines = lines;
    memo->Lines()->SetTextStr(lines.join(kCRLF));
    // Without this, undo would take the user back to the text from before the load.
    memo->EMEmptyUndoBuffer();
    memo->SetRow(0);
    memo->SetCol(0);
    m_loading = old;
}

void TfrmSourceEditor::AppendSourceLines(const QStringList &lines)
{
    TzkMemo *memo = fraMemo->txtSQL;
    if (!memo)
        return;
    const bool old = m_loading;
    m_loading = true;
    // An editor without text may still count one empty line. Adding to it would leave a blank line
    // at the top, so in that case the text is set as a whole; m_builtLines takes the same branch
    // and stays equal to it.
    const bool empty = memo->Lines()->Count() == 0 || (memo->Lines()->Count() == 1 && memo->Lines()->Get(0).isEmpty());
    if (empty)
        m_builtLines = lines;
    else
        m_builtLines << lines;
    if (empty)
        memo->Lines()->SetTextStr(lines.join(kCRLF));
    else
        for (const QString &line : lines)
            memo->Lines()->Add(line);
    memo->EMEmptyUndoBuffer();
    memo->SetRow(0);
    memo->SetCol(0);
    m_loading = old;
}

// --- Reading and scripts ------------------------------------------------------------------

QStringList TfrmSourceEditor::SourceDatabaseLine() const
{
    TfrmObject *owner = Connection();
    return ::DatabaseLine(FieldDatabase(), FieldDatabase(), owner->g_DataBase, ScriptMode(), Options().Database,
                          owner->IsAzure);
}

void TfrmSourceEditor::BeginSourceRead()
{
    TfrmObject *owner = Connection();
    // USE lasts for the session: what runs on this connection afterwards stays in that database
    // until it is switched again.
    owner->ExecuteSQL(QStringLiteral("USE ") + QuoteName(FieldDatabase()));
    if (!qrySource->Connection() && owner->dmSQLServer)
        qrySource->SetConnection(owner->dmSQLServer->Connection);
}

TSourceReadSpec TfrmSourceEditor::SourceReadSpec() const
{
    TfrmObject *owner = Connection();
    TSourceReadSpec spec;
    spec.Use = owner->Use(FieldDatabase());
    spec.Schema = FieldSchema();
    spec.Name = FieldObjectName();
    spec.Azure = owner->IsAzure;
    return spec;
}

bool TfrmSourceEditor::ReadSource(QString &text, const QString &sliceType)
{
    TSourceReadSpec spec = SourceReadSpec();
    spec.SliceType = sliceType;
    // Every result other than Ok becomes false; a caller that has to tell the failures apart must
    // call ReadStoredSource itself.
    return ReadStoredSource(*qrySource, spec, text) == TSourceReadResult::Ok;
}

QString TfrmSourceEditor::HeaderSchema() const
{
    // The copy's names count only when both are given; with just one of them set, the fields are
    // used. HeaderName makes the same test, so schema and name come from the same source. This one
    // returns the plain schema, whereas HeaderName returns a bracketed name.
    return !CopySchema.isEmpty() && !CopyName.isEmpty() ? CopySchema : FieldSchema();
}

QString TfrmSourceEditor::HeaderName() const
{
    return !CopySchema.isEmpty() && !CopyName.isEmpty() ? BracketName(CopyName) : BracketCatalogName(FieldObjectName());
}

void TfrmSourceEditor::GetSourceDrop(QStringList &Source) const
{
    Source << SourceDatabaseLine() << SourceDropScript(DropKeyword(), FieldSchema(), FieldObjectName());
}

bool TfrmSourceEditor::FillSource(bool IsDrop)
{
    // Emptied first, so that a failing GetSourceCreate does not leave the text of an earlier load
    // behind.
    SetSourceText({});
    QStringList lines;
    if (IsDrop)
        GetSourceDrop(lines);
    else if (!GetSourceCreate(lines))
        return false;
    SetSourceText(lines);
    return true;
}

QStringList TfrmSourceEditor::BuildDropScript() const
{
    // The statement names schema and object but no database. DeleteScript and Compile therefore
    // put the text from Use in front of it.
    return {QStringLiteral("drop ") + DropKeyword().toLower() + QLatin1Char(' ') + FieldName(FieldSchema())
            + QLatin1Char('.') + FieldName(FieldObjectName())};
}

QStringList TfrmSourceEditor::DeleteScript() const
{
    // One statement: the database's use line and the drop.
    return {Connection()->Use(FieldDatabase()) + BuildDropScript().join(kCRLF)};
}

QStringList TfrmSourceEditor::BuildScript(bool drop) const
{
    Q_UNUSED(drop) // the load filled the editor with the script asked for
    // A hidden editor's text is never edited: its lines go as built.
    return ScriptMode() ? m_builtLines : SourceLines();
}

bool TfrmSourceEditor::LoadObject()
{
    FillNameFields();
    // The drop text is asked for only in script mode, so a shown window loads the definition even
    // when the Drop option is set.
    if (!ShowDefine(ScriptMode() && Options().Drop))
        return false;
    // Before the first show this is left to showEvent.
    if (!ScriptMode() && pagObject->currentWidget() == tabSource && m_firstShown)
        fraMemo->ShowData();
    return true;
}

TfrmObjectEditor::TCompileNames TfrmSourceEditor::CompileNames() const
{
    return {FieldDatabase(), FieldDatabase(), FieldSchema(), FieldObjectName(), ObjType()};
}

TKeepTarget TfrmSourceEditor::GiveBackTarget(const TCompileNames &names) const
{
    // On the source page the text is what gets compiled, so the target is worked out from its
    // lines; the other pages leave it to the base class.
    if (!SourceTabActive())
        return TfrmObjectEditor::GiveBackTarget(names);
    return SourceKeepTarget(SourceLines(), DropKeyword(), names.Schema, names.Name);
}

// --- Renaming a new object's template ---------------------------------------------------

void TfrmSourceEditor::txtNameExit(QWidget *sender)
{
    // Brings the text of a new object into line with a field that has just been left. Blank text
    // is replaced by the template; otherwise the value saved at the last exit is looked for and
    // replaced by the present one. Leaving cmbDatabase renames nothing.
    if (!fraMemo->txtSQL)
        return;
    if (TrimBlanks(fraMemo->txtSQL->Lines()->GetTextStr()).isEmpty()) {
        const bool old = m_loading;
        m_loading = true;
        fraMemo->txtSQL->Lines()->SetTextStr(TemplateLines().join(kCRLF));
        m_loading = old;
    } else if (sender == cmbSchema) {
        // The dot belongs to the text looked for: when dbo becomes Sales, only a bracketed dbo
        // followed by a dot is replaced, not the same word standing elsewhere. For the name, the
        // dot stands in front for the same reason.
        Rename(SchemaFieldName(cmbSchema->SaveValue()) + QLatin1Char('.'),
               SchemaFieldName(cmbSchema->Text()) + QLatin1Char('.'), RenameSchemaTwice() ? 2 : 1);
    } else if (sender == txtName) {
        Rename(QLatin1Char('.') + BracketName(txtName->SaveValue()), QLatin1Char('.') + BracketName(txtName->text()),
               1);
    }
    // Done for these values: a second exit without a change renames nothing.
    cmbSchema->Save();
    txtName->Save();
}

void TfrmSourceEditor::Rename(const QString &oldText, const QString &newText, int times)
{
    // Also covers the usual exit from a field that was not changed.
    if (oldText == newText)
        return;
    TEditorStrings *lines = fraMemo->txtSQL->Lines();
    int line = 0;
    qsizetype from = 0; // in `line`: past the text put in before
    // Replaces at most `times` places, going down from the top; later occurrences stay as they
    // are.
    for (int done = 0; done < times; ++done) {
        int found = -1;
        for (int i = line; i < lines->Count() && found < 0; ++i)
            if (lines->Get(i).indexOf(oldText, i == line ? from : 0) >= 0)
                found = i;
        // Nothing (further) names it: what was renamed stays.
        if (found < 0)
            return;
        QString text = lines->Get(found);
        const qsizetype at = text.indexOf(oldText, found == line ? from : 0, Qt::CaseInsensitive);
        text.replace(at, oldText.size(), newText);
        lines->Put(found, text);
        // The next round goes on behind the text just put in. If "x." at position 7 becomes "xx.",
        // the search resumes at 10; from 7 it would find the "x." inside the new text and spend
        // the second round on it.
        line = found;
        from = at + newText.size();
    }
}

// --- Compile ------------------------------------------------------------------------------

void TfrmSourceEditor::Compile()
{
    // A second call that arrives while a compile is still running is dropped.
    if (m_compiling)
        return;
    m_compiling = true;
    // Clears the flag on every way out, including the exceptions thrown below; otherwise one
    // aborted compile would block all later ones.
    struct Reset
    {
        bool &b;
        ~Reset() { b = false; }
    } reset{m_compiling};

    ExitActiveControl();
    // The name field being left counts as left.
    QWidget *focus = QApplication::focusWidget();
    // F5 does not move the focus, so eventFilter has seen no exit. Without this call the text
    // would be compiled with the old name in it.
    if (IsNew() && (focus == txtName || focus == cmbSchema || focus == cmbDatabase))
        txtNameExit(focus);
    // Taken before the list is hidden, so that ShowErrorList can give it back the height the user
    // had set.
    if (ErrorListShown() && lstError->height() > 0)
        SaveHeight = lstError->height();
    HideErrorList();
    CheckFields();

    // On any other page the script is empty, which leads to the message about no changes below.
    const QStringList script = SourceTabActive() ? SourceLines() : QStringList();
    if (SourceTabActive())
        CheckSourceScript(script);
    if (TrimBlanks(script.join(kCRLF)).isEmpty()) {
        Ask(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONWARNING);
        SetIsNew(false);
        pagObjectChange();
        return;
    }
    // A script that creates nothing would only drop the object.
    QString upper = script.join(kCRLF);
    // Folding each character by itself keeps the length of the text; QString::toUpper may lengthen
    // it, as with "ß", which becomes "SS".
    for (QChar &c : upper)
        c = c.toUpper();
    // A result of 0 is taken as not found.
    if (FindSourceKeyword(upper, QStringLiteral("CREATE")) == 0) {
        Ask(QStringLiteral("CREATE 文が見つからないため、コンパイルできません。"), MB_OK | MB_ICONWARNING);
        throw EAbort();
    }

    TfrmObject *owner = Connection();
    const TEditorServices &services = EditorServices();
    const TCompileNames n = CompileNames();
    TSourceCompile c;
    // Read before the drop takes them with the object; a part that cannot
    // be read stops the compile before anything is sent or recorded.
    if (RecreatesObject())
        c.After = DropGiveBack(n);
    // A new object has no earlier state to record.
    if (!IsNew())
        services.SaveBefore(owner, n.HistoryDatabase, n.Schema, n.Name, n.Kind);

    // From here on the parts are only gathered; they are run together by RunSourceCompile.
    c.Execute = [owner](const QString &sql) { owner->ExecuteSQL(sql); };
    c.Connection = owner->dmSQLServer->Connection;
    c.DropText = BuildDropScript().join(kCRLF);
    // The use text in front decides which database the drop works in, as the names carry only
    // schema and object.
    c.Drop =
        owner->Use(FieldDatabase())
        + GuardedSourceDrop(FieldName(FieldSchema()) + QLatin1Char('.') + FieldName(FieldObjectName()), c.DropText);
    c.Lines = script;
    c.EditorLines = ErrorLinesFromEditor();
    QStringList items;
    try {
        // Lives inside the try block, so it is gone before a handler opens its message box.
        TSQLWaitCursor wait;
        items = RunSourceCompile(c);
    } catch (const ESourceCompileLost &e) {
        // No error of the text: the loss, and what became of the compile.
        Ask((e.AtCommit ? QStringLiteral("コンパイルのコミット中にサーバーとの接続が切断されたため、"
                                         "変更が適用されたかどうかを確認できません。\r\n"
                                         "サーバーでオブジェクトの状態を確認してください。")
                        : QStringLiteral("コンパイル中にサーバーとの接続が切断されたため、変更はすべて"
                                         "ロールバックされました。\r\nオブジェクトには何も適用されていません。"))
                + QStringLiteral("\r\n\r\n") + LinkLossText(e),
            MB_OK | MB_ICONWARNING);
        throw EAbort();
    } catch (const EDBError &e) {
        // Only a cancel is dealt with here; other database errors go on to the caller.
        if (e.Kind() != TDBErrorKind::Cancelled)
            throw;
        // Stopped by the user, not refused: told as every editor tells a
        // stop, the text left as it is.
        Ask(QStringLiteral("処理を中断したため、変更はすべてロールバックされました。\r\n"
                           "オブジェクトには何も適用されていません。"),
            MB_OK | MB_ICONINFORMATION);
        throw EAbort();
    }
    // Errors in the text come back as items, not as an exception. Returning here skips SaveAfter
    // and SetIsNew, so a new object stays new and its name fields stay open for correction.
    if (!items.isEmpty()) {
        AdjustErrorItems(items);
        ShowErrorList(items);
        Ask(QStringLiteral("コンパイルエラーが発生しました。"), MB_OK | MB_ICONWARNING);
        return;
    }
    HideErrorList();
    // Emptied as well as hidden, because the page change handler shows the list again as long as
    // it has items.
    lstError->clear();
    Ask(QStringLiteral("コンパイルは正常に終了しました。"), MB_OK | MB_ICONINFORMATION);
    // Uses the names taken before the compile, so the entries from before and after it are filed
    // under the same object.
    services.SaveAfter(owner, n.HistoryDatabase, n.Schema, n.Name, n.Kind);
    SetIsNew(false);
    pagObjectChange();
}

// --- Error list -----------------------------------------------------------------------------

bool TfrmSourceEditor::ErrorListShown() const
{
    // isHidden rather than isVisible: the latter is also false while the window itself is not
    // shown.
    return !lstError->isHidden();
}

void TfrmSourceEditor::ShowErrorList(const QStringList &items)
{
    lstError->clear();
    lstError->addItems(items);
    lstError->show();
    if (QSplitterHandle *handle = spl1->handle(1))
        handle->setEnabled(true);
    const int total = spl1->height();
    // With no height saved, the list gets half of the page. For a page of 475, a handle of 5 and a
    // splitter of 500, that is (475 - 5) / 2 = 235, which leaves 260 for the pages.
    int height = SaveHeight;
    if (height <= 0)
        height = (tabSource->height() - spl1->handleWidth()) / 2;
    // The inner max keeps the upper bound from falling below 20, which std::clamp requires: a
    // splitter of 70 would otherwise give a bound of 10.
    height = std::clamp(height, 20, std::max(20, total - 60));
    spl1->setSizes({std::max(total - height - spl1->handleWidth(), 40), height});
}

void TfrmSourceEditor::HideErrorList()
{
    lstError->hide();
    // With the list hidden there is nothing for the handle to resize. ShowErrorList enables it
    // again.
    if (QSplitterHandle *handle = spl1->handle(1))
        handle->setEnabled(false);
}

void TfrmSourceEditor::lstErrorDblClick()
{
    TzkMemo *memo = fraMemo->txtSQL;
    QListWidgetItem *item = lstError->currentItem();
    if (!memo || !item)
        return;
    // At least 1, so that the upper bound below is 0 and not -1 when the text is empty.
    const int lines = std::max(1, memo->Lines()->Count());
    const int line = std::clamp(SourceErrorItemLine(item->text()) - 1, 0, lines - 1);
    memo->SetSelIndex(memo->Lines()->LinesToRow(line), 0);
    memo->setFocus();
}

// --- Keys ---------------------------------------------------------------------------------

bool TfrmSourceEditor::FormKeyDown(QKeyEvent *event)
{
    // F5 together with a modifier is not a compile and goes to the base class.
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        Compile();
        return true;
    }
    return TfrmObjectEditor::FormKeyDown(event);
}

bool TfrmSourceEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // F5 compiles on every page: the window takes it before the main
        // window's refresh does.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F5 && key->modifiers() == Qt::NoModifier) {
            // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press
            // instead of a shortcut, and FormKeyDown can then start the compile.
            event->accept();
            return true;
        }
    }
    // Only a new object follows its fields; for an existing one ChangedIsNew has disabled them.
    if (event->type() == QEvent::FocusOut && IsNew()
        && (watched == txtName || watched == cmbSchema || watched == cmbDatabase)) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // A drop-down list or another window taking the focus is no exit.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            txtNameExit(static_cast<QWidget *>(watched));
    }
    // The focus event is passed on after a rename too, since the field itself still has to handle
    // losing the focus.
    return TfrmObjectEditor::eventFilter(watched, event);
}
