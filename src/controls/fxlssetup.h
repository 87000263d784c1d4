#pragma once

#include "controls/zkxlsdef.h"

#include <QDialog>

class QAction;
class QGroupBox;
class QRadioButton;
class QTabBar;
class QToolBar;
class QToolButton;
class TzkActionList;
class TzkComboBox;
class TzkNumEdit;
class TzkStrEdit;
class TzkStringGrid;

// The editor of the report definitions ("レポート定義"): one tab per
// xlsdef/*.def file, the report kind, the form workbook, the body area and
// the cells of the header, the body and the second body, saved to the
// definition's file.
class TfrmXLSSetup : public QDialog
{
    Q_OBJECT
public:
    // Opens the editor modally over the main window; on the way out, also
    // when the first definition cannot be read, the main window rebuilds
    // its report menus.
    static void ShowWindow();

    explicit TfrmXLSSetup(QWidget *AOwner);
    ~TfrmXLSSetup() override;

    // Rebuilds the tabs from the definition files and shows the first.
    void SetReportList();
    // Resets the fields and reads the selected tab's definition into them.
    void LoadReportDefinition();
    // Validates the fields; a warning, the focus on the field and EAbort on
    // the first failure.
    void Check();
    // Commits a pending cell edit, checks, writes the file (and deletes the
    // old one after a rename).
    void SaveReportDefinition();
    void LoadLayout();
    void SaveLayout();

    void actOkExecute();
    void actAddExecute();
    void actDeleteExecute();
    void actRefreshExecute();
    void actExitExecute();
    // The user chose a report kind.
    void cmbDataTypeSelect();
    void btnXLSFileClick();

    // Items a kind offers in a grid (0 header, 1 body, 2 second body).
    static TzkRepDataSet PickListItems(TzkRepData Kind, int Grid);

    bool Changed() const { return FChanged; }
    // The grid of an index (0 header, 1 body, 2 second body).
    TzkStringGrid *Grid(int index) const;

    TzkActionList *actList = nullptr;
    QAction *actOk = nullptr;
    QAction *actAdd = nullptr;
    QAction *actDelete = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actExit = nullptr;
    QToolBar *tolCmd = nullptr;
    QTabBar *tabReport = nullptr;
    TzkComboBox *cmbDataType = nullptr;
    TzkStrEdit *txtName = nullptr;
    TzkStrEdit *txtXlsFile = nullptr;
    QToolButton *btnXLSFile = nullptr;
    TzkNumEdit *txtBodyTop = nullptr;
    TzkNumEdit *txtBodyCount = nullptr;
    QGroupBox *rdoOutputType = nullptr;
    QRadioButton *rdoOutputType0 = nullptr;
    QRadioButton *rdoOutputType1 = nullptr;
    QGroupBox *grpHeader = nullptr;
    QGroupBox *grpBody1 = nullptr;
    QGroupBox *grpBody2 = nullptr;
    QWidget *pnlBody = nullptr;
    TzkStringGrid *grdHeaderCol = nullptr;
    TzkStringGrid *grdBodyCol1 = nullptr;
    TzkStringGrid *grdBodyCol2 = nullptr;

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct GridActions
    {
        QAction *add = nullptr;
        QAction *remove = nullptr;
        QAction *up = nullptr;
        QAction *down = nullptr;
    };

    QWidget *createGridBox(QGroupBox *box, TzkStringGrid *&grid, const QString &gridName, const QString &prefix,
                           int index);
    void OnChange();
    void tabReportChange(int index);
    // Focus on the tabs and the previous (-1) or next (1) tab.
    void MoveTab(int step);
    // The selected kind; rtIndex (offered nowhere) while none is.
    TzkRepData SelectedKind() const;
    void ResetGrid(TzkStringGrid *grid);
    void AppendGridRow(TzkStringGrid *grid, const TzkReportCell &cell);
    QList<TzkReportCell> GridCells(const TzkStringGrid *grid) const;
    void CommitGridEdits();
    // Runs a handler reached from a signal: the silent abort ends it, other
    // errors reach the error display.
    void Guarded(const std::function<void()> &work);
    // Selects a tab without running the tab-change steps.
    void SelectTab(int index);
    // The warning, the focus and the silent abort of a failed check.
    [[noreturn]] void Refuse(const QString &message, QWidget *focus);

    GridActions m_gridActions[3];
    int m_tabIndex = -1;
    bool FChanged = false;
    bool m_loading = false;
    bool m_switching = false;
};
