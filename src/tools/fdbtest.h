#pragma once

// The load test "DB負荷テスト": a list of commands run once by each of a
// number of sessions, each on a connection of its own, started one per tick
// of a timer; a chart of the completed sessions over the elapsed time, the
// chart's points to a workbook and the commands to a script.

#include "core/zkforms.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QChartView;
class QGroupBox;
class QLabel;
class QLineSeries;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QValueAxis;
class LoadTestRun;
class TfrmObject;
class TzkActionList;
class TzkConnectionComboBox;
class TzkMemo;
class TzkNumEdit;
class TzkStrEdit;
class TzkStringGrid;

// A count axis from 0 to at least `max` (at least 1): whole-number ticks at
// a step of 1, 2 or 5 times a power of ten, the range ending on a tick.
void SetCountAxis(QValueAxis *axis, qreal max);

// The commands of a script: split at lines that are exactly "go" (lower
// case, blanks around allowed), blank blocks dropped, a last block without
// "go" kept.
QStringList LoadDBTestScript(const QString &text);
// The script of the commands: each without a trailing ";", followed by a
// line "go"; blank commands and commands that are exactly "go" left out.
QString SaveDBTestScript(const QStringList &commands);

class TfrmDBTest : public TzkForm
{
    Q_OBJECT
public:
    // The window of AOwner's connection; an open one is brought to the
    // front instead (the silent abort).
    static TfrmDBTest *ShowWindow(TfrmObject *AOwner);
    explicit TfrmDBTest(TfrmObject *AOwner);
    ~TfrmDBTest() override;

    // login + " @ " + server + "." + database of a connection window.
    static QString GetConnectionText(QObject *component);

    void DBChange() override;
    void LoadWindowLayout() override;
    void SaveWindowLayout() override;

    void cmbConnectionChange();
    void actExecExecute();
    void actExecUpdate();
    void actOutputUpdate();
    void rdoUserIDClick();
    void grdCommandSetEditText(int ACol, int ARow, const QString &Value);
    void grdCommandEditButtonClick();
    void btnInsertClick();
    void btnDeleteClick();
    void btnClearClick();
    void btnLoadFileClick();
    void mnuOutputScriptClick();
    void mnuOutputExcelClick();
    void btnCancelClick();
    void TimerSessionTimer();
    void TimerStatTimer();

    void SetAllEnabled(QWidget *AComponent, bool Enabled);
    void ShowTestStatus();

    // The commands of rows 1 to the last, as the sessions get them.
    QStringList Commands() const;
    // Puts the commands into new rows before the current row.
    void InsertCommands(const QStringList &commands);
    // The script file, read or written (the dialogs' part left out).
    // Raises Exception, the grid as it was, for a file that cannot be read
    // or is not valid in its encoding.
    void LoadScriptFile(const QString &fileName);
    // The warning for characters the encoding could not hold; empty when
    // none was lost.
    QString SaveScriptFile(const QString &fileName);
    void SaveExcelFile(const QString &fileName);
    // The chart's points, the ones not drawn yet included.
    const QList<QPointF> &Points() const { return m_points; }
    // Draws the points added since the last drawing, widening the axes.
    // Points are drawn in batches that grow with the chart (all at the end
    // of a run and when the result page is shown).
    void FlushChart();

    LoadTestRun *Run() const { return m_run; }
    // A run of the test's own (tests); the window takes it over.
    void SetRun(LoadTestRun *run);
    // Milliseconds of a monotonic clock (tests set their own).
    std::function<qint64()> Clock;
    // The file dialogs (tests replace them): true with the name chosen.
    std::function<bool(QString &fileName)> AskOpenScript;
    std::function<bool(QString &fileName)> AskSaveScript;
    std::function<bool(QString &fileName)> AskExcelFile;

    bool IsFinished() const;
    bool IsCancelled() const;
    bool StatisticsStarted() const { return m_statStarted; }

    TzkActionList *actList = nullptr;
    QAction *actExec = nullptr;
    QAction *actExit = nullptr;
    QAction *actOutput = nullptr;
    QMenu *popOutput = nullptr;
    QAction *mnuOutputScript = nullptr;
    QAction *mnuOutputExcel = nullptr;
    QToolBar *tolCmd = nullptr;
    QToolButton *btnExec = nullptr;
    QToolButton *btnOutput = nullptr;
    QToolButton *btnExit = nullptr;
    QWidget *pnlName = nullptr;
    TzkConnectionComboBox *cmbConnection = nullptr;
    QWidget *pnlDatabase = nullptr;
    QComboBox *cmbDatabase = nullptr;
    QWidget *pnlSQL = nullptr;
    QTabWidget *pagDBTest = nullptr;
    QWidget *tabSetting = nullptr;
    QWidget *tabResult = nullptr;
    QWidget *pnlSetting = nullptr;
    TzkNumEdit *txtSesCount = nullptr;
    QSpinBox *spnTime = nullptr;
    QGroupBox *rdoUserID = nullptr;
    QRadioButton *rdoCurrentUser = nullptr;
    QRadioButton *rdoSpecifiedUser = nullptr;
    QLabel *lblUserID = nullptr;
    QLabel *lblPassword = nullptr;
    TzkStrEdit *txtUserID = nullptr;
    TzkStrEdit *txtPassword = nullptr;
    QWidget *pnlCommand = nullptr;
    QWidget *pnlFieldTop = nullptr;
    QToolBar *tolCommand = nullptr;
    QToolButton *btnInsert = nullptr;
    QToolButton *btnDelete = nullptr;
    QToolButton *btnLoadFile = nullptr;
    QToolButton *btnClear = nullptr;
    QCheckBox *chkError = nullptr;
    TzkStringGrid *grdCommand = nullptr;
    QSplitter *spl1 = nullptr;
    QWidget *pnlExec = nullptr;
    TzkMemo *txtLog = nullptr;
    QWidget *pnlCancel = nullptr;
    QProgressBar *pgsProc = nullptr;
    QPushButton *btnCancel = nullptr;
    QChartView *chtPerform = nullptr;
    QLineSeries *Series1 = nullptr;
    QValueAxis *axisX = nullptr;
    QValueAxis *axisY = nullptr;
    QTimer *TimerSession = nullptr;
    QTimer *TimerStat = nullptr;

protected:
    bool FormCloseQuery() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    void Renumber();
    int SessionCount() const;
    void AddPoint(qreal x, qreal y);
    void CloseWhenDone();
    // The run stopped (finished, cancelled or halted by an error): the
    // timers stop, the elapsed time and the done count stay where they are,
    // and the chart gets a last point with them. `readClock` false: the
    // current tick was just taken.
    void StopClock(bool readClock = true);
    // Whole seconds from the start of the statistics to the current tick.
    qreal ElapsedSeconds() const;
    static void RunSafely(const std::function<void()> &step);

    LoadTestRun *m_run = nullptr;
    QList<QPointF> m_points;
    qsizetype m_drawn = 0; // points already in the series
    qint64 m_startTick = 0;
    qint64 m_currentTick = 0;
    bool m_statStarted = false;
    bool m_clockStopped = false;
    bool m_closePending = false;
    bool m_shown = false;
};

// Registers the window in the opening table.
void RegisterDBTestWindow();
