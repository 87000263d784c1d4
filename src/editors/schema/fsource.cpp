/*
 * Shows the stored text of a procedure or function for editing and lets it be compiled, executed,
 * printed, saved and dropped, with its permissions and dependencies on two further tabs. Opening a
 * window or writing a script first fixes the object type, on which the header, the template, the
 * captions and the DROP keyword depend. The text read from the server gets a header rebuilt from
 * the current names, and a database line and "go" are put around it. Compile errors go the other
 * way: the server counts lines from the CREATE statement, so they are moved to the editor's lines.
 * Commands that work on the server's copy are off while the text is modified or the object is new.
 * Positions in the header helpers count from 1, with 0 for not found.
 */
#include "editors/schema/fsource.h"

#include "connection/fddlexec.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "controls/fprint.h"
#include "core/zkstdctl.h"
#include "controls/zkwraplayout.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkimagelist.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/rcross.h"
#include "editors/rgrant.h"
#include "editors/schema/fsample.h"
#include "editors/sourceroad.h"
#include "platform/db/db.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fexecprc.h"

#include <QFrame>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kCRLF = QStringLiteral("\r\n");
// Execute and the sample button are offered for these two object types only.
constexpr int kProcedure = 51;
constexpr int kFunction = 52;

// Upper case character by character, so that positions stay those of the
// original text.
QString upperSameLength(const QString &s)
{
    // QString::toUpper can lengthen a text ("ß" becomes "SS"), which would shift each later
    // position by one; QChar::toUpper maps one character to one.
    QString u = s;
    for (QChar &c : u)
        c = c.toUpper();
    return u;
}

// Gives an empty icon when there is no main form or image list, so the commands can be built
// without them.
QIcon mainImage(int index)
{
    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    return images ? images->Icon(index) : QIcon();
}

// Wraps a frame in a borderless tab page. The frame then belongs to the page; the page itself has
// no parent until the caller adds it.
QWidget *pageWith(QWidget *frame, const char *name)
{
    auto *page = new QWidget;
    page->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    frame->setParent(page);
    layout->addWidget(frame);
    return page;
}

} // namespace

// --- Text builders -------------------------------------------------------------------------

int TfrmSource::FindHeaderEnd(const QString &upper, int from, int objectType)
{
    // A procedure's options (WITH RECOMPILE, WITH EXECUTE AS ..., FOR
    // REPLICATION) come before its AS and belong to what stays stored.
    const QStringList words = objectType == kFunction
                                  ? QStringList{QStringLiteral("("), QStringLiteral("@"), QStringLiteral("RETURNS")}
                                  : QStringList{QStringLiteral("("), QStringLiteral("@"), QStringLiteral("AS"),
                                                QStringLiteral("WITH"), QStringLiteral("FOR")};
    // The nearest of the words ends the header, not the first in the list. In "CREATE PROCEDURE
    // dbo.P @a int AS" the "@" is at 24 and AS at 31, so the result is 24; 0 means that none was
    // found.
    int end = 0;
    for (const QString &word : words) {
        const int at = FindSourceKeyword(upper, word, from);
        if (at > 0 && (end == 0 || at < end))
            end = at;
    }
    return end;
}

bool RewriteSourceHeader(QString &text, int objectType, const QString &header)
{
    // Searched in upper case but cut in the original text, so both must have the same length.
    const QString upper = upperSameLength(text);
    const int create = FindSourceKeyword(upper, QStringLiteral("CREATE"));
    // On false the caller's text is left untouched.
    if (create == 0)
        return false;
    // The search starts at CREATE, so brackets, "@" or AS standing before it cannot end the
    // header.
    const int end = TfrmSource::FindHeaderEnd(upper, create, objectType);
    // This also covers 0, when nothing marks the end of the header.
    if (end <= create)
        return false;
    // Both positions count from 1, hence the two subtractions. With CREATE at 1 and "@a" at 24,
    // left(0) keeps nothing and mid(23) goes on from "@a int AS"; text before CREATE, such as
    // leading comments, survives.
    text = text.left(create - 1) + header + text.mid(end - 1);
    return true;
}

QString SourceHeader(int objectType, const QString &schemaPrefix, const QString &bracketedName)
{
    // No dot is added here, so the prefix has to bring its own. The closing line break keeps the
    // parameters or AS that follow apart from the name.
    return QStringLiteral("CREATE ") + ObjTypeToName(objectType) + QLatin1Char(' ') + schemaPrefix + bracketedName
           + kCRLF;
}

QStringList SourceTemplate(int objectType, const QString &schema, const QString &name)
{
    // A function needs its parentheses even without parameters, so only their content is a
    // comment; a procedure can do without them, so there the whole list is one. Both names are
    // used as given and must come already bracketed where needed.
    if (objectType == kFunction)
        return {QStringLiteral("CREATE FUNCTION ") + schema + QLatin1Char('.') + name
                    + QStringLiteral(" (/*@引数, @引数...*/)"),
                QStringLiteral("RETURNS int -- 戻り値のデータ型"),
                QStringLiteral("AS"),
                QStringLiteral("BEGIN"),
                QStringLiteral("  DECLARE @variable int;"),
                QStringLiteral("  RETURN @variable;"),
                QStringLiteral("END "),
                QStringLiteral("go")};
    return {QStringLiteral("CREATE PROCEDURE ") + schema + QLatin1Char('.') + name
                + QStringLiteral(" /* (@引数, @引数...) */"),
            QStringLiteral("AS"),
            QStringLiteral("BEGIN"),
            QStringLiteral("  RETURN;"),
            QStringLiteral("END "),
            QStringLiteral("go")};
}

QString SourceSliceType(int dbVer)
{
    // nvarchar(max) exists from version 9 (SQL Server 2005) on; before that 4000 characters is the
    // longest nvarchar.
    return dbVer >= 9 ? QStringLiteral("nvarchar(max)") : QStringLiteral("nvarchar(4000)");
}

namespace {

// The index of the line holding the first CREATE keyword that is not inside
// a comment, a string or a quoted identifier; 0 when there is none. The
// server numbers the errors of the object's batch from that statement, and a
// CREATE in its body (a temporary table) must not move the count.
int FirstCreateLine(const QStringList &lines)
{
    // Both states live outside the line loop because comments, strings and quoted names can run
    // over several lines.
    int depth = 0; // nested /* */ comments
    QChar quote;   // ' " or ] while inside one
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype n = line.size();
        for (qsizetype p = 0; p < n; ++p) {
            const QChar c = line.at(p);
            // At the end of a line this is a null character, so no two-character mark is ever
            // matched across a line break.
            const QChar next = p + 1 < n ? line.at(p + 1) : QChar();
            if (depth > 0) {
                if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                    --depth;
                    ++p;
                } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                    ++depth;
                    ++p;
                }
            } else if (!quote.isNull()) {
                if (c == quote) {
                    if (next == quote)
                        ++p; // doubled: part of the text
                    else
                        quote = QChar();
                }
            } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
                break;
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                ++depth;
                ++p;
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quote = c;
            } else if (c == QLatin1Char('[')) {
                // Only "]" is watched for, so "[a]]b]" is one name and a further "[" inside it has
                // no meaning.
                quote = QLatin1Char(']');
            } else if (c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('@') || c == QLatin1Char('#')) {
                // The word is taken whole before it is compared, so CREATED, @CREATE and #CREATE
                // do not match.
                qsizetype e = p + 1;
                while (e < n
                       && (line.at(e).isLetterOrNumber() || line.at(e) == QLatin1Char('_')
                           || line.at(e) == QLatin1Char('@') || line.at(e) == QLatin1Char('#')
                           || line.at(e) == QLatin1Char('$')))
                    ++e;
                if (QStringView(line).mid(p, e - p).compare(QLatin1String("CREATE"), Qt::CaseInsensitive) == 0)
                    return i;
                // The loop's own step then lands on the first character after the word.
                p = e - 1;
            }
        }
    }
    // The same value as for a CREATE on the first line: in both cases the error lines stay as they
    // are.
    return 0;
}

} // namespace

void RenumberSourceErrors(QStringList &items, const QStringList &lines)
{
    const int r = FirstCreateLine(lines);
    for (QString &item : items) {
        const int n = SourceErrorItemLine(item);
        // An entry without a line number stays as it is.
        if (n == 0)
            continue;
        const qsizetype colon = item.indexOf(QLatin1Char(':'));
        // Keeps the first three characters and everything from the first colon on; what stands
        // between them is replaced by the new number.
        item = (item.left(3) + QString::number(n + r) + item.mid(colon).trimmed()).trimmed();
    }
}

// --- Window ----------------------------------------------------------------------------------

TfrmSource::TfrmSource(TfrmObject *owner, int objectType)
    : TfrmSourceEditor(owner)
{
    setObjectName(QStringLiteral("frmSource"));
    // The kind comes first: the caption of the already-open test names it.
    SetObjType(objectType);
    setProperty("HelpContext", objectType == 52 ? 10900 : 10800);

    fraGrant = new TfraGrant;
    tabGrant = pageWith(fraGrant, "tabGrant");
    AddPage(tabGrant, QStringLiteral("権限"));
    fraCross = new TfraCross;
    tabCross = pageWith(fraCross, "tabCross");
    AddPage(tabCross, QStringLiteral("依存関係"));
    BuildCommands();
}

TfrmSource::~TfrmSource()
{
    // The viewer clears SampleWindow as it goes: while this window still
    // stands.
    delete SampleWindow.data();
}

void TfrmSource::BuildCommands()
{
    // Creates a command and returns it for its member; what it does and when it is enabled is
    // attached further down.
    auto add = [this](const char *name, const QString &caption, const QString &tip, const QString &status, int image) {
        QAction *action = actlst->Add(QLatin1String(name), caption);
        action->setToolTip(tip);
        action->setStatusTip(status);
        action->setIcon(mainImage(image));
        return action;
    };
    actExec = add("actExec", QStringLiteral("実行(&E)"), QStringLiteral("プログラムを実行します。"),
                  QStringLiteral("プログラムを実行します。"), 28);
    actOutput = add("actOutput", QStringLiteral("出力(&P)"), QStringLiteral("プログラムの内容を外部に出力します。"),
                    QStringLiteral("プログラムの内容を外部に出力します。"), 36);
    actPrint = add("actPrint", QStringLiteral("印刷(&P)"), QStringLiteral("印刷"),
                   QStringLiteral("オブジェクトの情報を印刷します。"), 98);
    actSave = add("actSave", QStringLiteral("ファイル保存(&S)"), QStringLiteral("ファイル保存"),
                  QStringLiteral("プログラムソースをファイルに保存します。"), 18);
    actSample = add("actSample", QStringLiteral("サンプル"), QStringLiteral("サンプルコードを表示します。"),
                    QStringLiteral("サンプルコードを表示します。"), 99);

    actlst->SetOnExecute(actExec, [this] { actExecExecute(); });
    actlst->SetOnUpdate(actExec, [this] { actExec->setEnabled(ExecEnabled()); });
    // Output, print and save write the server's source: not while it is
    // being changed.
    for (QAction *a : {actOutput, actPrint, actSave})
        actlst->SetOnUpdate(a, [this, a] { a->setEnabled(OutputEnabled()); });
    actlst->SetOnExecute(actPrint, [this] { actPrintExecute(); });
    actlst->SetOnExecute(actSave, [this] { actSaveExecute(); });
    // This command is not created here, so it must already exist when this runs; only its handler
    // is set.
    actlst->SetOnExecute(actDelete, [this] { actDeleteExecute(); });
    actlst->SetOnExecute(actSample, [this] { actSampleExecute(); });

    popOutput = new QMenu(this);
    popOutput->setObjectName(QStringLiteral("popOutput"));
    popOutput->addAction(actPrint);
    popOutput->addAction(actSave);

    btnExec = AddCommandButton(actExec, QStringLiteral("btnExec"), 1);
    btnOutput = AddCommandButton(actOutput, QStringLiteral("btnOutput"), 2);
    // The output command does no work of its own: it opens the print and save menu at the lower
    // edge of its button.
    actlst->SetOnExecute(actOutput,
                         [this] { popOutput->exec(btnOutput->mapToGlobal(QPoint(0, btnOutput->height()))); });
    // After the name fields: a separator and the text-only sample button.
    auto *sep = new QFrame(tolCmd);
    sep->setObjectName(QStringLiteral("btnSep2"));
    sep->setFrameShape(QFrame::VLine);
    sep->setFrameShadow(QFrame::Sunken);
    // Kept so that BeforeFirstLoad can hide the separator together with the sample button.
    btnSep2 = sep;
    // The cast is not checked: the command bar's layout has to be a TzkWrapLayout.
    static_cast<TzkWrapLayout *>(tolCmd->layout())->insertWidgetAt(-1, sep);
    btnSample = AddCommandButton(actSample, QStringLiteral("btnSample"));
    btnSample->setToolButtonStyle(Qt::ToolButtonTextOnly);

    // TypeWord reads the object type, which is why the constructor sets it before the commands are
    // built.
    mnuTool->setTitle(TypeWord() + QStringLiteral("(&O)"));
    mnuTool->addSeparator()->setObjectName(QStringLiteral("mnuB1"));
    mnuTool->addAction(actPrint);
    mnuTool->addAction(actSave);
}

TfrmSource *TfrmSource::Open(TfrmObject *owner, const QString &database, const QString &schema,
                             const QString &objectName, int objectType, TOpenMode openMode)
{
    // The mode has to be stored before the first load, because BeforeFirstLoad picks the tab from
    // it.
    return TfrmObjectEditor::Open<TfrmSource>(
        owner, database, schema, objectName, [&](TfrmSource &f) { f.m_openMode = openMode; }, objectType);
}

void TfrmSource::GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                           TScriptSink &sink)
{
    TfrmObjectEditor::WriteScript<TfrmSource>(owner, request, options, sink, [&](TfrmSource &f) {
        // The type decides the CREATE header and the DROP keyword, so it is set before the script
        // is built.
        f.SetObjType(request.ObjectType);
        // New names count only as a pair; a schema or a name alone is ignored.
        if (!request.NewSchema.isEmpty() && !request.NewObjectName.isEmpty()) {
            f.CopySchema = request.NewSchema;
            f.CopyName = request.NewObjectName;
        }
    });
}

QString TfrmSource::TypeWord() const
{
    return ObjTypeToName(ObjType());
}

QString TfrmSource::DropKeyword() const
{
    return ObjType() == kProcedure ? QStringLiteral("PROCEDURE") : QStringLiteral("FUNCTION");
}

void TfrmSource::BeforeFirstLoad()
{
    TfrmSourceEditor::BeforeFirstLoad();
    QWidget *page = tabSource;
    if (m_openMode == omCross)
        page = tabCross;
    else if (m_openMode == omGrant)
        page = tabGrant;
    // The tab must be in front before the load, since ShowDefine fills only the frame of the
    // current tab.
    pagObject->setCurrentWidget(page);
    const bool sample = ObjType() == kProcedure || ObjType() == kFunction;
    btnSample->setVisible(sample);
    btnSep2->setVisible(sample);
}

void TfrmSource::ChangedIsNew()
{
    TfrmSourceEditor::ChangedIsNew();
    // A new object has no permissions or dependencies on the server yet, so both tabs stay hidden
    // until it exists.
    for (QWidget *page : {tabGrant, tabCross})
        pagObject->setTabVisible(pagObject->indexOf(page), !IsNew());
}

QStringList TfrmSource::TemplateLines() const
{
    return SourceTemplate(ObjType(), SchemaFieldName(FieldSchema()), BracketName(FieldObjectName()));
}

// --- Load ------------------------------------------------------------------------------------

bool TfrmSource::ShowDefine(bool IsDrop)
{
    TSQLWaitCursor wait;
    // The source is read whichever tab is in front; if that fails, neither frame is filled.
    if (!FillSource(IsDrop))
        return false;
    if (!ScriptMode()) {
        if (pagObject->currentWidget() == tabGrant)
            fraGrant->ShowData(FieldDatabase(), FieldSchema(), FieldObjectName());
        else if (pagObject->currentWidget() == tabCross)
            fraCross->ShowData(FieldDatabase(), FieldSchema(), FieldObjectName());
    }
    return true;
}

bool TfrmSource::GetSourceCreate(QStringList &Source)
{
    // Nothing is stored yet: this counts as success, with Source left unchanged.
    if (IsNew())
        return true;
    BeginSourceRead();
    TSQLWaitCursor wait;
    TLoadScope scope{this};
    TfrmObject *owner = Connection();
    // A local copy, so clearing its database below affects this read only.
    TSourceReadSpec spec = SourceReadSpec();
    // Azure reads the definition in the connection's own database.
    if (owner->IsAzure)
        spec.Use.clear();
    spec.SliceType = SourceSliceType(owner->DBVer);
    QString text;
    // Tells an object with no stored text at all (0) from one whose text broke off part way.
    int pieces = 0;
    const TSourceReadResult read = ReadStoredSource(*qrySource, spec, text, &pieces);
    if (read != TSourceReadResult::Ok) {
        // Nothing in syscomments: said even while a script is written.
        if (read == TSourceReadResult::NotFound && !owner->IsAzure && pieces == 0) {
            Ask(QStringLiteral("オブジェクトが見つからないか、参照できませんでした。"), MB_OK | MB_ICONERROR);
            throw EAbort();
        }
        return false; // an encrypted text or a vanished slice: said in a shown window
    }
    // The stored text keeps the name it was created under, even after sp_rename, and a copy needs
    // its new name, so the header is rebuilt. If no header is recognised, the text stays as
    // stored.
    RewriteSourceHeader(text, ObjType(),
                        SourceHeader(ObjType(), DDLContext().SchemaPrefix(HeaderSchema()), HeaderName()));
    // The whole text goes in as one entry with its line breaks inside.
    Source << SourceDatabaseLine() << TrimBlanks(text) << QStringLiteral("go");
    return true;
}

// --- Compile ---------------------------------------------------------------------------------

void TfrmSource::CheckSourceScript(const QStringList &script)
{
    // Returning normally means that there is something to run; an empty script ends in an
    // exception, so the caller has no result to test.
    if (!script.join(kCRLF).isEmpty())
        return;
    Ask(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
    throw EAbort();
}

void TfrmSource::AdjustErrorItems(QStringList &items) const
{
    RenumberSourceErrors(items, SourceLines());
}

void TfrmSource::Compile()
{
    // On the permission tab only the permission changes are run; an edited source is not compiled
    // from there.
    if (pagObject->currentWidget() == tabGrant)
        CompileGrant();
    else
        TfrmSourceEditor::Compile();
}

void TfrmSource::CompileGrant()
{
    ExitActiveControl();
    // The height is remembered before the list is hidden, and only when it is above zero, so a
    // collapsed list does not overwrite the last useful height.
    if (ErrorListShown() && lstError->height() > 0)
        SaveHeight = lstError->height();
    HideErrorList();
    CheckFields();
    QStringList script;
    fraGrant->GetSource(script);
    // Tested before the database line is put in front, which could make a script without changes
    // look filled.
    if (TrimBlanks(script.join(kCRLF)).isEmpty()) {
        Ask(QStringLiteral("変更箇所が見つかりませんでした。"), MB_OK | MB_ICONWARNING);
        SetIsNew(false);
        pagObjectChange();
        return;
    }
    // The statements name the object by schema and name only: they run in
    // its database whatever the session's is by then.
    script = SourceDatabaseLine() + script;
    TfrmObject *owner = Connection();
    const TEditorServices &services = EditorServices();
    // Read once, so that the preview and the saves before and after the run all name the same
    // object.
    const QString database = FieldDatabase();
    const QString schema = FieldSchema();
    const QString name = FieldObjectName();
    // If the preview is declined, nothing has been run or saved yet.
    if (!services.Preview(script, database, schema, name))
        return;
    // A new object has no earlier state to save.
    if (!IsNew())
        services.SaveBefore(owner, database, schema, name, ObjType());
    // The statements run one by one: what stands is told and read again,
    // however the run ended.
    const QString outcome = RunGrantChange(fraGrant, script);
    services.SaveAfter(owner, database, schema, name, ObjType());
    SetIsNew(false);
    ReloadAfterGrantRun(fraGrant, outcome, [this] { pagObjectChange(); });
}

// --- Commands --------------------------------------------------------------------------------

bool TfrmSource::ExecEnabled() const
{
    // Execution uses the version stored on the server, so unsaved edits, a new object or listed
    // errors rule it out.
    return !Modified() && !IsNew() && lstError->count() == 0 && (ObjType() == kProcedure || ObjType() == kFunction);
}

bool TfrmSource::OutputEnabled() const
{
    // Unlike execution, output is not held back by entries in the error list.
    return !Modified() && !IsNew();
}

void TfrmSource::actExecExecute()
{
    if (!ExecEnabled())
        return;
    TfrmExecProc::Open(Connection(), FieldDatabase(), FieldSchema(), FieldObjectName(), ObjType());
}

QString TfrmSource::PrintTitle() const
{
    return FieldDatabase() + QLatin1Char('.') + FieldSchema() + QLatin1Char('.') + FieldObjectName();
}

void TfrmSource::actPrintExecute()
{
    if (!OutputEnabled())
        return;
    // The printing routine is handed over as a callback, not run here.
    TfrmPrint::ShowWindow(PrintTitle(), [this] { PrintProc(); });
}

void TfrmSource::PrintProc()
{
    TfrmPrint::BeginPrint();
    // Its destructor ends the print job even when printing the source throws. It is declared after
    // BeginPrint, so a job that failed to begin is not ended.
    struct End
    {
        ~End() { TfrmPrint::EndPrint(); }
    } end;
    TfrmPrint::PrintSource(PrintTitle(), SourceLines(), true);
}

void TfrmSource::actSaveExecute()
{
    if (!OutputEnabled())
        return;
    SaveScriptFile(FieldSchema(), FieldObjectName(), SourceLines());
}

void TfrmSource::actDeleteExecute()
{
    if (IsNew())
        return;
    // The second button, No, is the default, so pressing Enter by habit deletes nothing.
    if (ShowCheckMessage(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, {})
        != IDYES)
        return;
    // If the drop throws, the success message is not shown and the window stays open with its
    // text.
    RunDrop(DeleteScript());
    Ask(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
    // Cleared before closing, so that edits to an object that is gone no longer count as unsaved.
    SetModified(false);
    Close();
}

void TfrmSource::actSampleExecute()
{
    TfrmSample::ShowWindow(this, ObjType());
}

// --- Registration --------------------------------------------------------------------------

void RegisterSourceEditorWindows()
{
    // One window class serves several object types, so the type is passed on from the opening
    // arguments.
    RegisterWindow(QStringLiteral("TfrmSource"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmSource::Open(owner, a.DataBase, a.Schema, a.ObjectName, a.ObjectType, a.OpenMode);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmSource"), &TfrmSource::GetScript);
}
