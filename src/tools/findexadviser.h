#pragma once

#include "core/zkforms.h"
#include "core/zksqllog.h"
#include "tools/indexadvice.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class TFDQuery;
class TfrmObject;
class TzkActionList;
class TzkConnectionComboBox;
class TzkMemo;
class TzkNumEdit;
class TzkStringGrid;
class TzkTreeNode;
class TzkTreeView;

// The index adviser: a statement typed or taken from the SQL history is
// analysed on the chosen connection and database; the statement's tables'
// indexes and the proposed ones are shown in two trees, from where indexes
// are opened or dropped and proposals renamed, created or tested for their
// effect on the plan's cost. A further window opens each time.
class TfrmIndexAdviser
    : public TzkForm
    , public IIndexAdviserHost
{
    Q_OBJECT
public:
    // Owned by the main window, working on AOwner's connection.
    explicit TfrmIndexAdviser(TfrmObject *AOwner);
    ~TfrmIndexAdviser() override;

    // A new window on `connection` analysing `text` at once in `database`
    // (the connection's current one when empty): the capture window's
    // command, with the database the statement ran in.
    static TfrmIndexAdviser *OpenForStatement(TfrmObject *connection, const QString &text,
                                              const QString &database = QString());

    // The connection window the window works on.
    TfrmObject *Connection() const;

    // The analysis; its failures are shown here.
    void actExecExecute();
    bool actExecEnabled() const;
    void actPrevExecute();
    void actNextExecute();
    void actLogExecute();
    void cmbConnectionChange();
    void txtColCountChange();

    void mnuIndexOpenClick();
    void mnuIndexDeleteClick();
    void actCreateExecute();
    void actNameChangeExecute();
    void actTestExecute();
    // "作成" is offered only while the proposal list or its buttons have
    // the focus and a proposal not yet created is selected, and never
    // while a create or a test runs; "テスト" and "名前の変更" follow it.
    bool actCreateEnabled() const;
    // A create or a cost test is running (its statements, its windows).
    bool Busy() const { return m_busy; }

    // The drop statement of an index on a table, all three the names
    // themselves (never read as bracketed: a table named "[x]" is not x).
    static QString DropIndexSQL(bool IsAzure, const QString &Schema, const QString &Table, const QString &Index);
    // The name a proposal's index gets: the node's text as typed ("[ix]" is
    // the name ix; a proposed name is itself).
    static QString ProposalIndexName(const QString &Text);
    // The create script of a proposal ("作成"): its database's use line, the
    // CREATE INDEX and the "go" lines; schema and table the names
    // themselves, `Columns` bracketed already.
    static QStringList CreateIndexScript(const QString &UseText, const QString &Text, const QString &Schema,
                                         const QString &Table, const QString &Columns);
    // The cost test's create statement, after the use line.
    static QString TestCreateIndexSQL(const QString &UseText, const QString &Text, const QString &Schema,
                                      const QString &Table, const QString &Columns);
    // The cost test's result line: "-" + the saving, "+" + the rise, or
    // " ±0"; texts that are no number count as 0.
    static QString CostDifference(const QString &Before, const QString &After);

    void DBChange() override;
    void Reload() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;
    bool EditorF5(TzkMemo *memo) override;

    // IIndexAdviserHost
    QObject *AdviserWindow() override { return this; }
    TfrmObject *AdviserOwnerForm() override { return Connection(); }
    TFDQuery *AdviserQuery() override { return qrySQL; }
    QString ChosenDatabase() const override;
    int ColumnLimit() const override;
    QStringList StatementLines() const override;
    QString StatementSelection() const override;
    ISqlErrorSelection *ErrorSelection() override;
    void FocusEditor() override;
    void FocusColumnLimit() override;
    void CheckBind() override;
    void RecordHistory() override;
    void ShowAdvice(const TIndexAdviceResult &result) override;

    TIndexAdvice *Advice() const { return m_advice.get(); }

    // The rename question; tests replace it. False on cancel.
    std::function<bool(QWidget *owner, QString &name)> AskIndexName;

    TzkActionList *actObject = nullptr;
    QAction *actExec = nullptr;
    QAction *actPrev = nullptr;
    QAction *actNext = nullptr;
    QAction *actLog = nullptr;
    QAction *actExit = nullptr;
    QAction *actCreate = nullptr;
    QAction *actTest = nullptr;
    QAction *actNameChange = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnPrev = nullptr;
    QToolButton *btnNext = nullptr;
    QToolButton *btnLog = nullptr;
    QToolButton *btnExit = nullptr;
    QWidget *pnlPersonalColor = nullptr;
    QWidget *pnlName = nullptr;
    TzkConnectionComboBox *cmbConnection = nullptr;
    QComboBox *cmbDatabase = nullptr;
    QWidget *pnlColCount = nullptr;
    TzkNumEdit *txtColCount = nullptr;
    QSplitter *splPanels = nullptr;
    QWidget *pnlSQL = nullptr;
    QSplitter *splParam = nullptr;
    TzkMemo *txtSQL = nullptr;
    TzkStringGrid *grdParam = nullptr;
    QWidget *pnlIndex = nullptr;
    TzkTreeView *lstIndex = nullptr;
    QMenu *popIndex = nullptr;
    QAction *mnuIndexOpen = nullptr;
    QAction *mnuIndexDelete = nullptr;
    QWidget *pnlNewIndex = nullptr;
    TzkTreeView *lstNewIndex = nullptr;
    QMenu *popNewIndex = nullptr;
    QWidget *pnlButton = nullptr;
    QToolButton *btnCreate = nullptr;
    QToolButton *btnTest = nullptr;
    TFDQuery *qrySQL = nullptr;

    // The history entry shown in the editor; -1 when none.
    int FLog = -1;
    // The history entry loaded at FLog, as 前 and 次 step from it.
    TSQLLogShown FLogShown;

protected:
    bool FormKeyDown(QKeyEvent *event) override;

private:
    void buildControls();
    // An index node of lstIndex is selected (not a table, not the
    // placeholder): the node, else null.
    TzkTreeNode *selectedIndex() const;
    // The selected proposal not yet created; null when none.
    TzkTreeNode *selectedProposal() const;
    void popIndexPopup();
    void popNewIndexPopup();
    // 前 (1) or 次 (-1): the history entry stepped to into the editor.
    void stepLog(int delta);
    void setEditorText(const QString &text);
    // Code completion at the caret with the chosen database's schema.
    void WMCodeAssist(const QPoint &caret);
    // Commits the window's own connection when it holds a transaction.
    void commitOwnConnection();
    static void runSafely(const std::function<void()> &step);

    std::unique_ptr<TIndexAdvice> m_advice;
    bool m_busy = false;
};
