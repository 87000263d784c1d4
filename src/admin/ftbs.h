#pragma once

#include "admin/ftbs_script.h"
#include "editors/fobjecteditor.h"

#include <functional>

#include <QStringList>

class QMenu;
class QWidget;
class TfraMemo;
class TzkComboBox;
class TzkListView;
class TzkStrEdit;
class TzkStringGrid;
class TzkMemo;

// The filegroup editor (kind 69: the files of one filegroup and the objects
// stored in it) and the file editor (kind 71: one data or log file), with
// sizes, growth, limits and usage. Opened by RegisterAdminWindows' factory.
class TfrmTBS
    : public TfrmObjectEditor
    , public IzkChildMenu
{
    Q_OBJECT
public:
    explicit TfrmTBS(TfrmObject *owner, int kind = 69);
    ~TfrmTBS() override;

    QMenu *ChildMenu() const override { return mnuTool; }
    QString WindowCaption() const override;
    void ChangedIsNew() override;
    // The common road; a run that stopped or ended with errors reloads
    // nothing over what was typed: from the source page its text stays,
    // from the other pages FinishIncompleteRun follows.
    void Compile() override;

    bool FileGroupMode() const { return m_kind == 69; }
    // Before the first load: the kind (69 or 71) and the page to open on.
    void SetKind(int kind);
    void SetOpenMode(TOpenMode mode) { m_openMode = mode; }
    // The grid columns of the mode; 99: the mode has none.
    int C_NAME = 0, C_PATH = 99, C_TYPE = 99, C_FG = 99, C_SIZE = 99, C_NEXT = 99, C_UNINEXT = 99, C_MAX = 99,
        C_USED = 99, C_PER = 99;

    void LoadDefinition(bool Drop);
    // New object, script mode or source page: the whole create script.
    bool IsCreateMode() const;
    // The grid as the script builders read it.
    TTbsScriptState ScriptState() const;
    QStringList BuildCreateScript() const;
    QStringList BuildAlterScript() const;
    QStringList BuildDropScript() const override;

    // --- The contents page ---
    void LoadContents();
    void popOpenClick();
    void popDelClick();

    // --- Grid handlers ---
    void grdFileSelectCell(int ACol, int ARow);
    void grdFileSetEditText(int ACol, int ARow, const QString &Value);
    void grdFileGetPickListitems(int ACol, int ARow, QStringList &Items);
    void grdFileKeyPress(QChar &Key);
    void grdFileEditButtonClick();
    void actDeleteExecute();
    // The filegroup editor of PRIMARY: it holds the primary data file,
    // which no server removes, so 削除 is not offered.
    bool PrimaryFileGroup() const;
    // PRIMARY, or the file editor of the primary data file (file 1): the
    // server refuses to remove either.
    bool NeverRemoved() const;
    // The folder picker of the path button; tests replace it. Empty: cancelled.
    std::function<QString(const QString &start)> PickFolder;
    // The delete question with its filegroup box; tests replace it.
    std::function<int(bool *withFileGroup)> AskDelete;

    // --- Controls ---
    QMenu *mnuTool = nullptr;
    QMenu *mnuContents = nullptr;
    QAction *popOpen = nullptr;
    QAction *popDel = nullptr;
    QWidget *pnlName = nullptr;
    TzkComboBox *cmbDatabase = nullptr;
    TzkStrEdit *txtName = nullptr;
    TzkObjectPages *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *tabContents = nullptr;
    TzkStringGrid *grdFile = nullptr;
    TfraMemo *fraMemo = nullptr;
    TzkListView *lstObject = nullptr;

protected:
    QString TypeWord() const override;
    QString LayoutKey() const override { return QStringLiteral("TBS"); }
    // The base's size, then the width of each column as "COL" + its
    // designed index (0 to 9), so both modes read the same value per column.
    void SaveWindowLayout() override;
    bool LoadObject() override;
    QWidget *DatabaseField() const override;
    QWidget *NameField() const override;
    QStringList BuildCompileScript() override;
    void CheckFields() override;
    TCompileRoad CompileRoad() const override { return {true, false}; }
    TCompileNames CompileNames() const override;
    QStringList DeleteScript() const override;
    void RunDrop(const QStringList &sql) override;
    TzkMemo *SourceEditor() const override;
    QStringList BuildScript(bool drop) const override;
    void EnableNameFields(bool enabled) override;
    bool SourceTabActive() const override;
    bool CompileEnabled() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateControls();
    void Prepare();
    // After a run that did not end well: a new filegroup or file that now
    // exists becomes the one the window alters, unless the server refused
    // the batch that adds it (`addRefused`: the name is another's); the
    // grid's snapshot is read again while every value the user typed stays;
    // then the statements still missing are named.
    void FinishIncompleteRun(bool addRefused);
    // Whether the database holds the filegroup (or the file) of the name edit.
    bool ServerHoldsObject() const;
    // Grid rows 1 to the last, as shown or as the snapshot holds them.
    QList<QStringList> GridCells(bool saved) const;
    void ResetGrid();
    void SetGridEditing(bool editable);
    TTbsRow GridRow(int row, bool saved) const;
    QString QueryPath() const;
    // The designed index (0 to 9) of a column of the mode's grid.
    int DesignedColumn(int col) const;

    int m_kind = 69;
    TOpenMode m_openMode = omDefine;
    bool m_prepared = false;
    QStringList FFileGroup;
    bool m_withFileGroup = false;
    // The loaded file is the database's file 1.
    bool m_primaryDataFile = false;
};

// Registers the filegroup and file editor (kinds 69 and 71) with its script output.
void RegisterTbsWindow();
