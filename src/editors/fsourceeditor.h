#pragma once

// The base of the editors whose object is its T-SQL source (trigger,
// procedure and function): the name fields, the source tab with its error
// list, the renaming of a new object's template, and the compile road that
// drops the object and runs the edited source in a transaction of its own.
//
// A derived editor builds its own tabs after the source tab (AddPage), and
// gives its type word, its drop keyword, its template and its stored source.

#include "core/zkwindows.h"
#include "editors/fobjecteditor.h"
#include "editors/sourceroad.h"
#include "sqlwindow/rMemo.h"

#include <QStringList>

class QListWidget;
class QMenu;
class QSplitter;
class TFDQuery;
class TzkComboBox;
class TzkStrEdit;

class TfrmSourceEditor
    : public TfrmObjectEditor
    , public IzkMemoHost
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit TfrmSourceEditor(TfrmObject *owner);
    ~TfrmSourceEditor() override;

    // --- Components ---
    QWidget *pnlHeader = nullptr;
    QWidget *pnlName = nullptr;
    TzkComboBox *cmbDatabase = nullptr;
    TzkComboBox *cmbSchema = nullptr;
    TzkStrEdit *txtName = nullptr;
    QSplitter *spl1 = nullptr; // the pages above, the error list below
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabSource = nullptr;
    TfraMemo *fraMemo = nullptr;
    QListWidget *lstError = nullptr;
    QMenu *mnuTool = nullptr;
    TFDQuery *qrySource = nullptr;

    // The names under which a script is written (both set: a copy).
    QString CopySchema;
    QString CopyName;
    // The error list's height when the last compile began; 0 until then.
    int SaveHeight = 0;

    // The commands.
    void Compile() override;
    void ChangedIsNew() override;
    // Leaving a name field of a new object: an empty editor receives the
    // template; otherwise the old schema or name in the source is renamed.
    void txtNameExit(QWidget *sender);
    // The caret to the line the selected error item names.
    void lstErrorDblClick();
    void cmbDatabaseDropDown();
    void cmbSchemaDropDown();
    bool ErrorListShown() const;

    // IzkMemoHost, IzkChildMenu.
    QString MemoSchemaName() const override;
    QString MemoObjectName() const override;
    QMenu *ChildMenu() const override { return mnuTool; }

    // The editor's lines.
    QStringList SourceLines() const;

protected:
    // --- What a source editor adds ---
    // "TRIGGER", "PROCEDURE", ...: the drop statements' keyword.
    virtual QString DropKeyword() const = 0;
    // The template of a new object (the editor found empty).
    virtual QStringList TemplateLines() const = 0;
    // Leaving the schema renames it in the first two lines that name it
    // (a trigger's CREATE and ON), else in the first one.
    virtual bool RenameSchemaTwice() const { return false; }
    // The error items count lines from the editor's first line; false: as
    // the server counts them (the editor renumbers them itself).
    virtual bool ErrorLinesFromEditor() const { return true; }
    // Refreshes the items after a failed compile (a renumbering).
    virtual void AdjustErrorItems(QStringList &items) const { Q_UNUSED(items) }
    // Checks the source tab's script before the compile road; raises EAbort
    // (after a message) to stop it.
    virtual void CheckSourceScript(const QStringList &script) { Q_UNUSED(script) }
    // Fills the editor: the drop script, or the stored source (false when it
    // cannot be read).
    virtual bool ShowDefine(bool IsDrop) = 0;
    virtual bool GetSourceCreate(QStringList &Source) = 0;

    // The drop script of a script output.
    void GetSourceDrop(QStringList &Source) const;
    // The editor emptied and filled with the drop script or the stored
    // source; false when the source cannot be read.
    bool FillSource(bool IsDrop);
    // Begins reading the stored source: the object's database becomes the
    // session's (completion reads there) and the source query is bound.
    void BeginSourceRead();
    // What ReadStoredSource reads for the object in the fields.
    TSourceReadSpec SourceReadSpec() const;
    // The stored source text of the object in the fields (slices cast to
    // `sliceType` when given); false when it cannot be read.
    bool ReadSource(QString &text, const QString &sliceType = QString());
    // The schema and the bracketed name a rewritten header carries: the
    // copy's when both are set, else the fields' as the catalogue has them.
    QString HeaderSchema() const;
    QString HeaderName() const;
    // Clears Modified when it goes: a load never counts as an edit, also
    // one that fails.
    struct TLoadScope
    {
        TfrmSourceEditor *form;
        ~TLoadScope() { form->SetModified(false); }
    };
    // The database line of this editor's scripts, for the database field.
    QStringList SourceDatabaseLine() const;
    // Names of the fields in statements: an existing object's as the
    // catalogue has them, a new one's as typed.
    QString FieldName(const QString &name) const;
    // A schema in statements: a new object's too is the catalogue's when it
    // is the one the window was opened in or one of the field's list; only
    // another one is typed text.
    QString SchemaFieldName(const QString &schema) const;
    // The editor's text replaced, undo emptied, caret at the start; no
    // Modified.
    void SetSourceText(const QStringList &lines);
    void HideErrorList();
    void AppendSourceLines(const QStringList &lines);
    // A page after the source tab.
    void AddPage(QWidget *page, const QString &caption);
    // Loading fills the fields and the editor: no Modified.
    bool Loading() const { return m_loading; }
    void SetLoading(bool on) { m_loading = on; }
    // The names in the fields for a hidden script window (no construction
    // steps ran).
    void FillNameFields();

    // TfrmObjectEditor.
    bool LoadObject() override;
    QWidget *DatabaseField() const override;
    QWidget *SchemaField() const override;
    QWidget *NameField() const override;
    QStringList BuildCompileScript() override { return SourceLines(); }
    QStringList BuildDropScript() const override;
    QStringList DeleteScript() const override;
    QStringList BuildScript(bool drop) const override;
    void EnableNameFields(bool enabled) override;
    bool SourceTabActive() const override;
    TzkMemo *SourceEditor() const override;
    TCompileNames CompileNames() const override;
    // The source tab's text may create another name, or leave out a
    // parameter or column: the give-back goes to what it creates, guarded.
    TKeepTarget GiveBackTarget(const TCompileNames &names) const override;
    void BeforeFirstLoad() override;
    bool FormKeyDown(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

    QString FieldDatabase() const;
    QString FieldSchema() const;
    QString FieldObjectName() const;

private:
    void BuildHeader();
    void OnChange();
    void FillList(TzkComboBox *combo, const QStringList &list);
    void ShowErrorList(const QStringList &items);
    void Rename(const QString &oldText, const QString &newText, int times);

    bool m_loading = false;
    bool m_compiling = false;
    bool m_namesFilled = false;
    bool m_firstShown = false;
    // The lines last put in the editor, as built: a script written by a
    // hidden editor takes them, since the editor's rows turn a lone line
    // feed inside a name into a line break of their own.
    QStringList m_builtLines;
};
