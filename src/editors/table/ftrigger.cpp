/*
 * Edits one trigger as source text: it opens the editor window, loads or templates the text, and
 * writes the CREATE script for the window or the script output. Open and GetScript both hand a
 * setup lambda to the base class, which fills in the mode, table or copy names that later steps
 * read. ShowDefine fills the source page and, for a new trigger with a known table, appends the
 * template. GetSourceCreate reads the stored text and swaps its header, so schema and name come
 * from the editor's fields rather than from the stored text.
 */
#include "editors/table/ftrigger.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "core/zkstdctl.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/rcross.h"
#include "editors/sourceroad.h"

#include <QMenu>
#include <QVBoxLayout>

QStringList TriggerTemplate(const QString &schemaPrefix, const QString &name, const QString &table)
{
    // The three names go in exactly as given, so the caller brackets them and ends the prefix with
    // its dot: "[dbo].", "[trg]" and "[Orders]" give "CREATE TRIGGER [dbo].[trg]" and "ON
    // [dbo].[Orders]".
    return {QStringLiteral("CREATE TRIGGER ") + schemaPrefix + name,
            QStringLiteral("ON ") + schemaPrefix + table,
            QStringLiteral("FOR INSERT             /* FOR or AFTER *//* INSERT or UPDATE or DELETE */ "),
            QStringLiteral("AS"),
            QStringLiteral("BEGIN"),
            QStringLiteral("  /* 実行するSQL */"),
            QStringLiteral("  SELECT 1 ;"),
            QStringLiteral("END"),
            QStringLiteral("go")};
}

QString TriggerHeader(const QString &schemaPrefix, const QString &bracketedName)
{
    return QStringLiteral("CREATE TRIGGER ") + schemaPrefix + bracketedName + QStringLiteral("\r\n");
}

TfrmTrigger::TfrmTrigger(TfrmObject *owner)
    : TfrmSourceEditor(owner)
{
    setObjectName(QStringLiteral("frmTrigger"));
    setProperty("HelpContext", 11200);
    tabCross = new QWidget;
    tabCross->setObjectName(QStringLiteral("tabCross"));
    auto *crossLayout = new QVBoxLayout(tabCross);
    crossLayout->setContentsMargins(0, 0, 0, 0);
    fraCross = new TfraCross(tabCross);
    crossLayout->addWidget(fraCross);
    AddPage(tabCross, QStringLiteral("依存関係"));
    mnuTool->setTitle(QStringLiteral("TRIGGER(&O)"));
}

TfrmTrigger::~TfrmTrigger() = default;

TfrmTrigger *TfrmTrigger::Open(TfrmObject *owner, const QString &database, const QString &schema,
                               const QString &objectName, TOpenMode openMode, const QString &tableName)
{
    return TfrmObjectEditor::Open<TfrmTrigger>(owner, database, schema, objectName, [&](TfrmTrigger &f) {
        // Both values must be in place before loading: BeforeFirstLoad picks the page from the
        // mode, and the template needs the table name.
        f.m_openMode = openMode;
        f.TblName = tableName;
    });
}

void TfrmTrigger::GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                            TScriptSink &sink)
{
    TfrmObjectEditor::WriteScript<TfrmTrigger>(owner, request, options, sink, [&](TfrmTrigger &f) {
        f.SetObjType(57);
        // A copy needs both names; with only one of them the script keeps the trigger's own.
        if (!request.NewSchema.isEmpty() && !request.NewObjectName.isEmpty()) {
            f.CopySchema = request.NewSchema;
            f.CopyName = request.NewObjectName;
        }
    });
}

void TfrmTrigger::BeforeFirstLoad()
{
    SetObjType(57);
    TfrmSourceEditor::BeforeFirstLoad();
    // ShowDefine reads the dependencies only when their page is the current one, so the page is
    // chosen ahead of the load.
    pagObject->setCurrentWidget(m_openMode == omCross ? tabCross : tabSource);
}

void TfrmTrigger::ChangedIsNew()
{
    TfrmSourceEditor::ChangedIsNew();
    // The dependencies are looked up by the name of an existing trigger, so a new one has no such
    // page.
    pagObject->setTabVisible(pagObject->indexOf(tabCross), !IsNew());
    // A new trigger is never loaded: its table's template comes now.
    if (IsNew() && !ScriptMode() && SourceLines().join(QString()).trimmed().isEmpty())
        ShowDefine(false);
}

QStringList TfrmTrigger::TemplateLines() const
{
    const QString schema = FieldSchema();
    // A blank schema gives no prefix at all, not an empty pair of brackets with a dot.
    const QString prefix = TrimBlanks(schema).isEmpty() ? QString() : BracketName(schema) + QLatin1Char('.');
    // The table is handed over by the table editor, as the catalogue names it.
    const QString table =
        TblName.isEmpty() ? BracketName(QStringLiteral("/*参照先テーブル*/")) : BracketCatalogName(TblName);
    return TriggerTemplate(prefix, BracketName(FieldObjectName()), table);
}

bool TfrmTrigger::ShowDefine(bool IsDrop)
{
    TSQLWaitCursor wait;
    if (!FillSource(IsDrop))
        return false;
    if (IsNew() && !TblName.isEmpty())
        AppendSourceLines(TemplateLines());
    // The dependencies are queried only when the user is looking at them, and not in a script run,
    // which shows no page.
    if (!ScriptMode() && pagObject->currentWidget() == tabCross)
        fraCross->ShowData(FieldDatabase(), FieldSchema(), FieldObjectName());
    return true;
}

bool TfrmTrigger::GetSourceCreate(QStringList &Source)
{
    // A new trigger has no stored text to read: this counts as success and leaves Source as it
    // was.
    if (IsNew())
        return true;
    BeginSourceRead();
    TSQLWaitCursor wait;
    TLoadScope scope{this};
    QString text;
    // On failure nothing has been added to Source yet, so the caller gets no half script.
    if (!ReadSource(text))
        return false;
    Source << SourceDatabaseLine();
    RewriteTriggerHeader(text, TriggerHeader(DDLContext().SchemaPrefix(HeaderSchema()), HeaderName()));
    // The server wants CREATE TRIGGER first in its batch and takes everything up to the separator
    // as the body, so the closing go keeps later statements out of the trigger.
    Source << TrimBlanks(text) << QStringLiteral("go");
    return true;
}

// --- Registration --------------------------------------------------------------------

void RegisterTriggerEditorWindows()
{
    RegisterWindow(QStringLiteral("TfrmTrigger"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmTrigger::Open(owner, a.DataBase, a.Schema, a.ObjectName, a.OpenMode, a.TableName);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmTrigger"), &TfrmTrigger::GetScript);
}
