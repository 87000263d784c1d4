#pragma once

// The procedure and function editor: one stored procedure (kind 51) or
// user-defined function (52) as its source, re-created in a transaction of
// its own, with its privileges, its dependencies, the stored-program runner
// and a sample of the kind's syntax.
//
//   TfrmSource::Open(owner, "SalesDB", "dbo", "usp_RegisterOrder", 51, omDefine);
//   TfrmSource::Open(owner, "SalesDB", "dbo", "", 52, omDefine);  // a new function

#include "editors/fsourceeditor.h"

#include <QPointer>

class QMenu;
class QToolButton;
class TfraCross;
class TfraGrant;
class TfrmSample;

// --- Text builders (no window) ---------------------------------------------------------

// The stored header replaced: from the first accepted CREATE up to its
// header end, by `header` (which ends with CR LF). False, and the text
// unchanged, when either is missing.
bool RewriteSourceHeader(QString &text, int objectType, const QString &header);
// "CREATE PROCEDURE " (or FUNCTION) + prefix + name + CR LF.
QString SourceHeader(int objectType, const QString &schemaPrefix, const QString &bracketedName);
// The lines of a new procedure or function, names bracketed already.
QStringList SourceTemplate(int objectType, const QString &schema, const QString &name);
// The type a slice of syscomments is cast to on a server of that version.
QString SourceSliceType(int dbVer);
// The error items renumbered for the editor's lines: each number N becomes
// N + R, R the index of the line of the object's own CREATE (the first
// CREATE keyword outside comments, strings and quoted names), 0 when there
// is none. Items without a number stay.
void RenumberSourceErrors(QStringList &items, const QStringList &lines);

class TfrmSource : public TfrmSourceEditor
{
    Q_OBJECT
public:
    TfrmSource(TfrmObject *owner, int objectType = 51);
    ~TfrmSource() override;

    // Opens the editor on a procedure or function (an empty name: a new
    // one). Raises EAbort when its window is open already (it comes
    // forward) or the first load failed.
    static TfrmSource *Open(TfrmObject *owner, const QString &database, const QString &schema,
                            const QString &objectName, int objectType, TOpenMode openMode);
    // The script output's generator: the source (or its drop script), under
    // the copy's names when both are given.
    static void GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                          TScriptSink &sink);

    // The end of a stored header in the upper-cased text, searched from
    // `from` (the position of its CREATE, from 1): the first of "(", "@",
    // and RETURNS for a function (52), or AS, WITH or FOR for a procedure,
    // that the keyword test accepts; 0 when there is none.
    static int FindHeaderEnd(const QString &upper, int from, int objectType);

    bool ShowDefine(bool IsDrop) override;
    bool GetSourceCreate(QStringList &Source) override;
    void Compile() override;

    // The commands of this editor.
    void actExecExecute();
    bool ExecEnabled() const;
    bool OutputEnabled() const;
    void actPrintExecute();
    void PrintProc();
    void actSaveExecute();
    void actDeleteExecute();
    void actSampleExecute();

    QWidget *tabGrant = nullptr;
    TfraGrant *fraGrant = nullptr;
    QWidget *tabCross = nullptr;
    TfraCross *fraCross = nullptr;
    QAction *actExec = nullptr;
    QAction *actOutput = nullptr;
    QAction *actPrint = nullptr;
    QAction *actSave = nullptr;
    QAction *actSample = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnOutput = nullptr;
    QToolButton *btnSample = nullptr;
    QWidget *btnSep2 = nullptr;
    QMenu *popOutput = nullptr;

    // The sample viewer opened from this window; null while none is open
    // (the viewer clears it when it goes).
    QPointer<TfrmSample> SampleWindow;

protected:
    QString TypeWord() const override;
    QString LayoutKey() const override { return QStringLiteral("SOURCE"); }
    QString DropKeyword() const override;
    QStringList TemplateLines() const override;
    bool ErrorLinesFromEditor() const override { return false; }
    // The source tab's compile drops an existing object first.
    bool RecreatesObject() const override { return !IsNew(); }
    void AdjustErrorItems(QStringList &items) const override;
    void CheckSourceScript(const QStringList &script) override;
    bool FreezePageChange() const override { return false; }
    void BeforeFirstLoad() override;
    void ChangedIsNew() override;

private:
    void BuildCommands();
    // The privilege tab's road: preview, execution window, reload.
    void CompileGrant();
    QString PrintTitle() const;

    TOpenMode m_openMode = omDefine;
};

// Puts TfrmSource into the opening table (kinds 51 and 52) and the script
// output.
void RegisterSourceEditorWindows();
