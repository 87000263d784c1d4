#pragma once

// The view editor: one view on six tabs (definition, source, data, plan,
// privileges, dependencies). Comments compile to extended-property
// statements; the source tab drops and re-creates the view with its
// triggers; a new view starts from a two-line template.
//
//   TfrmView::Open(owner, "SalesDB", "dbo", "V1", omDefine, 0);  // a shown window
//   TfrmView::Open(owner, "SalesDB", "dbo", "", omDefine, 0);    // a new view

#include "editors/fsourceeditor.h"

#include <QList>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QToolButton;
class TfraCross;
class TfraData;
class TfraDataTab;
class TfraExplan;
class TfraGrant;
class TzkStrEdit;
class TzkStringGrid;

// --- Texts the view editor builds (no window needed) -------------------------------

// The columns of the column grid.
enum TViewGridCol : int {
    vgName = 0,
    vgType = 1,
    vgLength = 2,
    vgNotNull = 3,
    vgDefault = 4,
    vgComment = 5,
};

// The view's comment and the seed and increment of an identity column
// (OWNER, NAME); `use` is the view database's use text.
QString ViewCommentSQL(const QString &use, int dbVer);
// The view's columns (OWNER, NAME): eleven columns from version 9, ten below.
QString ViewColumnSQL(const QString &use, int dbVer);
// The triggers of a view (OWNER, VIEWNAME), in the view's database:
// trigger_name, owner_name.
QString ViewTriggerSQL(const QString &use, int dbVer);
// The indexes of an indexed view (OWNER, VIEWNAME), in the view's database,
// the clustered one first: index_name.
QString ViewIndexSQL(const QString &use, int dbVer);
// Whether the view is shipped with the server (first column "1").
QString ViewSystemTestSQL(const QString &database, const QString &schema, const QString &name);

// One row of the column query, as text.
struct TViewColumnRow
{
    QString Name;
    QString Type;
    QString Precision;  // query column 3
    QString Scale;      // query column 4
    QString CharLength; // query column 5: -1 for the max types
    QString Nullable;   // "Y"/"N" below 9, "True"/"False" from 9
    QString Default;
    QString Comment;
    QString Identity;  // "1" for an identity column
    QString TimeScale; // query column 10 (from version 9)
};

// The grid's cells of a column row: name, type, length, 必須, default (the
// identity text with the seed and increment), comment.
QStringList ViewColumnCells(const TViewColumnRow &row, int dbVer, qint64 seed, qint64 increment);

// An extended-property statement on the view's MS_Description, or on a
// column's when `column` is not empty. `procedure` is "add", "update" or
// "drop"; `level` the level-0 type ("schema", or "user" below 9).
QString ViewCommentStatement(const QString &procedure, const QString &comment, const QString &level,
                             const QString &schema, const QString &view, const QString &column = QString());

// What the comment-change script compares: the view's comment and each
// column's comment cell, as loaded and now.
struct TViewCommentCell
{
    QString Name;
    QString Saved;
    QString Current;
};
struct TViewCommentChange
{
    QString Level;
    QString Schema;
    QString View;
    bool IsNew = false;
    bool NeedRecreate = false;
    QString SavedComment;
    QString Comment;
    QList<TViewCommentCell> Columns;
};
// The statements that bring the server's comments to the window's, each
// followed by "go"; empty when nothing changed.
QStringList ViewCommentChangeScript(const TViewCommentChange &change);

// A copy's header: the text from its first CREATE up to the first AS, "("
// or WITH after it (AS and WITH as whole words; all three outside
// comments, literals and quoted names) replaced by `header`. False, and the
// text unchanged, when either end is missing.
bool RewriteViewHeader(QString &text, const QString &header);

// The lines of a stored text as a string list splits them (the last line
// break ends the last line).
QStringList SplitSourceLines(const QString &text);

// --- The window -------------------------------------------------------------------

class TfrmView : public TfrmSourceEditor
{
    Q_OBJECT
public:
    explicit TfrmView(TfrmObject *owner);
    ~TfrmView() override;

    // Opens the editor on a view (an empty name: a new one) on the tab the
    // mode names; DefTopRecord above 0 replaces the option as the data
    // tab's row count. Raises EAbort when the view's window is open already
    // (it comes forward) or the first load failed.
    static TfrmView *Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                          TOpenMode openMode, int defTopRecord);
    // Script output: a hidden editor writes the view's CREATE or DROP
    // script, under the request's new names when it has both.
    static void GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                          TScriptSink &sink);

    // The catalogue texts for the database in the window.
    void PrepareQueries();
    // Reads the view and refills the definition tab; on the source tab (and
    // in script mode) the editor receives the DROP or the CREATE script.
    // False when the view cannot be read.
    bool ShowDefine(bool IsDrop) override;
    // The CREATE script (script mode, source tab) or the comment-change
    // script (another tab) appended to Source; false when the source cannot
    // be read.
    bool GetSourceCreate(QStringList &Source) override;
    bool NeedRecreate() const;

    void Compile() override;
    void Reload() override;
    void ChangedIsNew() override;

    // Commands.
    void actDataGenerateExecute();
    void actPrintExecute();
    void PrintProc();
    void actSaveExecute();
    void UpdateActions();
    // The column grid: only the comment column is edited.
    void grdColumnSelectCell(int col, int row);
    void grdColumnSetEditText(int col, int row, const QString &value);
    void grdColumnEditButtonClick();

    // --- Components ---
    QWidget *tabDefine = nullptr;
    QWidget *tabData = nullptr;
    QWidget *tabExplan = nullptr;
    QWidget *tabGrant = nullptr;
    QWidget *tabCross = nullptr;
    QWidget *pnlFieldTop = nullptr;
    TzkStrEdit *txtComment = nullptr;
    TzkStringGrid *grdColumn = nullptr;
    TfraDataTab *fraDataTab = nullptr;
    TfraData *fraData = nullptr;
    TfraExplan *fraExplan = nullptr;
    TfraGrant *fraGrant = nullptr;
    TfraCross *fraCross = nullptr;
    QAction *actDataGenerate = nullptr;
    QAction *actOutput = nullptr;
    QAction *actPrint = nullptr;
    QAction *actSave = nullptr;
    QToolButton *btnDataGenerate = nullptr;
    QToolButton *btnOutput = nullptr;
    QMenu *popOutput = nullptr;
    TFDQuery *qryComment = nullptr;
    TFDQuery *qryColumn = nullptr;

    // --- Fields ---
    // The data tab's chosen columns.
    QStringList &FShowFld;
    QString CopySchema;
    QString CopyView;
    bool FFirstActivated = false;

protected:
    QString TypeWord() const override { return QStringLiteral("VIEW"); }
    QString LayoutKey() const override { return QStringLiteral("VIEW"); }
    QString DropKeyword() const override { return QStringLiteral("VIEW"); }
    QStringList TemplateLines() const override;
    bool LoadObject() override;
    QStringList BuildCompileScript() override;
    TfraGrant *GrantChangeFrame() const override;
    // The source tab's compile drops an existing view first.
    bool RecreatesObject() const override;
    // The drop takes an indexed view's indexes and the view's triggers: their
    // scripts, read before it.
    QStringList KeptParts(TDropKeep &keep, const TCompileNames &names) const override;
    TCompileRoad CompileRoad() const override;
    QStringList BuildDropScript() const override;
    void BeforeFirstLoad() override;
    bool FormCloseQuery() override;
    void Activate() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildDefineTab();
    void BuildActions();
    void FillColumns(TFDQuery &query, qint64 seed, qint64 increment);
    void ShowDataTab();
    void ShowPlanTab();
    // The condition panel on the plan tab, with or without its grid.
    void LayoutPlanWherePanel();
    void FormResize();
    // The CREATE script: use block, the stored source, the comments.
    bool CreateScript(QStringList &Source);
    // The comment-change script of a visible window on another tab.
    void CommentChangeScript(QStringList &Source) const;
    // The stored source text: from master for a system view; false when
    // it cannot be read.
    bool ReadViewSource(QString &text);
    // The level-0 type of the comment statements.
    QString CommentLevel() const;
    // The report items of the definition reports (fview_report.cpp).
    void SetReportList();

    TOpenMode m_openMode = omDefine;
    int m_defTopRecord = 0;
    bool m_compiling = false; // the compile road runs: its reload shows all columns
    bool m_viewFirstShown = false;
};

// Puts TfrmView into the opening table (kind 47) and the script output.
void RegisterViewEditorWindows();

// The view's definition report values from its loaded editor (the CREATE
// script as the source tab shows it, whichever tab is active), and the
// writers of the connection window's report command for kind 47.
struct TDefinitionReport;
TDefinitionReport ViewReportData(TfrmView &form);
void RegisterViewReports();
