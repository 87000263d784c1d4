#pragma once

#include "controls/zkcomctrls.h"
#include "core/zkforms.h"
#include "core/zkoption.h"

#include <QGroupBox>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TzkNumEdit;
class TzkStrEdit;

// A titled group of radio buttons whose value is the index of the checked
// one (-1 for none).
class TzkOptionRadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    TzkOptionRadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QAbstractButton *Button(int index) const;

private:
    QButtonGroup *m_group;
};

// The key-assignment tree: while it has the focus every key is its own
// (no shortcut, mnemonic or help key fires, Tab stays), and a released key is
// handed to OnKeyUp with the modifiers held at the release.
class TzkShortCutTree : public TzkTreeView
{
    Q_OBJECT
public:
    using TzkTreeView::TzkTreeView;
    std::function<void(QKeyEvent *event)> OnKeyUp;

protected:
    bool event(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

// The options dialog: the general options and the main window's keys on
// nine pages. OK checks the numbers, stores every field and applies keys,
// filter panels, row select, tree order, keep-alive, the automatic
// transaction and the date formats to the open windows at once.
class TfrmOption : public TzkForm
{
    Q_OBJECT
public:
    // Shows the dialog modally; true when it was closed with OK.
    static bool ShowWindow();

    explicit TfrmOption(QObject *AOwner);
    ~TfrmOption() override;

    // Fills the controls from the settings and builds the key tree.
    void LoadControls();
    void BuildShortCutTree();

    void btnOkClick();
    void btnCancelClick();
    void pagOptionChange();
    void lstShortCutKeyUp(QKeyEvent *event);
    // The dialog's help topic.
    void btnHelpClick();
    // While the key tree has the focus F1 is a key to assign, not help: the
    // application's help handler is detached, and attached again after.
    void lstShortCutEnter();
    void lstShortCutExit();
    // Copies the controls into the options and the main window's actions
    // (OK, before the settings are written).
    void StoreControls();
    // Applies the stored options to the open windows (after OK).
    void ApplyControls();

    // Folder fields: a text without a final "/" gets one, trimmed; a blank
    // text gives `defaultFolder`. The field shows what is stored.
    static QString FolderText(TzkStrEdit *field, const QString &defaultFolder);
    // The 256 column letters A .. IV.
    static QStringList ColumnLetters();
    // The rule of the key page: the shortcut word a released key assigns,
    // 0 to clear (Space), -1 to ignore the key.
    static int AssignableKey(int word);

    QTabWidget *pagOption = nullptr;
    QWidget *tabObjectList = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSQL = nullptr;
    QWidget *tabQuery = nullptr;
    QWidget *tabKey = nullptr;
    QWidget *tabOutput = nullptr;
    QWidget *tabOutput2 = nullptr;
    QWidget *tabOther = nullptr;
    QWidget *tabOther2 = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnHelp = nullptr;

    // オブジェクトリスト
    TzkOptionRadioGroup *rdoSort = nullptr;
    QGroupBox *grpObjType = nullptr;
    QToolButton *btnTable = nullptr;
    QToolButton *btnIndex = nullptr;
    QToolButton *btnView = nullptr;
    QToolButton *btnProc = nullptr;
    QToolButton *btnFunc = nullptr;
    QToolButton *btnTrigger = nullptr;
    QToolButton *btnSeq = nullptr;
    QToolButton *btnSynonym = nullptr;
    QToolButton *btnConst = nullptr;
    QCheckBox *chkUserFirst = nullptr;
    QCheckBox *chkData = nullptr;
    QCheckBox *chkProgress = nullptr;
    QCheckBox *chkRowSelect = nullptr;
    QCheckBox *chkDelErr = nullptr;
    QCheckBox *chkFind = nullptr;
    QCheckBox *chkFindAuto = nullptr;
    QCheckBox *chkShowSysObj = nullptr;
    QCheckBox *chkShowFragment = nullptr;

    // 定義情報
    QComboBox *cmbOpenMode = nullptr;
    QCheckBox *chkShowDDL = nullptr;
    QCheckBox *chkCloseDDL = nullptr;
    QCheckBox *chkBackupData = nullptr;
    QCheckBox *chkShowStorageSource = nullptr;
    QCheckBox *chkDefaultAutoQuote = nullptr;
    QCheckBox *chkShowColumnSource = nullptr;
    QCheckBox *chkBeforeSource = nullptr;
    QGroupBox *grpBeforeSource = nullptr;
    QCheckBox *chkBeforeSrcDialog = nullptr;
    QCheckBox *chkBeforeSrcRenum = nullptr;
    QCheckBox *chkBeforeSrcHead = nullptr;
    TzkStrEdit *txtBeforeSource = nullptr;
    QPushButton *btnBeforeSource = nullptr;
    QCheckBox *chkAfterSource = nullptr;
    QGroupBox *grpAfterSource = nullptr;
    QCheckBox *chkAfterSrcDialog = nullptr;
    QCheckBox *chkAfterSrcRenum = nullptr;
    QCheckBox *chkAfterSrcHead = nullptr;
    TzkStrEdit *txtAfterSource = nullptr;
    QPushButton *btnAfterSource = nullptr;

    // SQL実行
    TzkNumEdit *txtSQLBuf = nullptr;
    QCheckBox *chkUsePartial = nullptr;
    QListWidget *lstDiagramFontName = nullptr;
    TzkNumEdit *txtDiagramFontSize = nullptr;
    QPlainTextEdit *txtDiagramFontSample = nullptr;
    QListWidget *lstGridFontName = nullptr;
    TzkNumEdit *txtGridFontSize = nullptr;
    QPlainTextEdit *txtGridFontSample = nullptr;

    // データ
    QListWidget *lstDataFontName = nullptr;
    TzkNumEdit *txtDataFontSize = nullptr;
    QPlainTextEdit *txtDataFontSample = nullptr;
    TzkOptionRadioGroup *rdoDataShowMode = nullptr;
    TzkNumEdit *txtDataColWidthV = nullptr;
    TzkNumEdit *txtDataColWidthH = nullptr;
    QCheckBox *chkDraw100ColOver = nullptr;
    TzkNumEdit *txtDefTopRecord = nullptr;
    QLabel *lblTestRecord = nullptr;
    TzkNumEdit *txtTestRecord = nullptr;
    QCheckBox *chkUpdateMode = nullptr;
    QCheckBox *chkShowNull = nullptr;
    QCheckBox *chkAddStripe = nullptr;
    QCheckBox *chkCurrecyInNumericFormat = nullptr;
    QCheckBox *chkShowWhereGrid = nullptr;
    QCheckBox *chkWhereAutoQuote = nullptr;
    QComboBox *cmbDateFormat = nullptr;
    QComboBox *cmbTimeFormat = nullptr;

    // キー操作
    TzkShortCutTree *lstShortCut = nullptr;

    // 外部出力
    TzkStrEdit *txtFileDir = nullptr;
    QPushButton *btnFileDir = nullptr;
    QComboBox *cmbEncoding = nullptr;
    TzkStrEdit *txtExcelDir = nullptr;
    QPushButton *btnExcelDir = nullptr;
    TzkOptionRadioGroup *rdoExcel = nullptr;
    QCheckBox *chkExcelHeader = nullptr;
    QCheckBox *chkExcelRefresh = nullptr;
    QCheckBox *chkExcelExportAsString = nullptr;
    QCheckBox *chkExcelDialog = nullptr;
    TzkStrEdit *txtFormSQL = nullptr;
    QPushButton *btnFormSQL = nullptr;
    TzkNumEdit *txtSQLTop = nullptr;
    QComboBox *cmbSQLLeft = nullptr;
    TzkStrEdit *txtFormMatrix = nullptr;
    QPushButton *btnFormMatrix = nullptr;
    TzkNumEdit *txtMatrixRow = nullptr;
    TzkNumEdit *txtMatrixCol = nullptr;
    TzkOptionRadioGroup *rdoPasteColumn = nullptr;
    QCheckBox *chkPasteHeader = nullptr;
    QCheckBox *chkPasteDialog = nullptr;

    // 外部出力2
    TzkStrEdit *txtCSVDir = nullptr;
    QPushButton *btnCSVDir = nullptr;
    QComboBox *cmbLineBreak = nullptr;
    TzkOptionRadioGroup *rdoCSVQuotation = nullptr;
    QCheckBox *chkCSVHeader = nullptr;
    QCheckBox *chkCSVRefresh = nullptr;

    // 詳細設定
    TzkNumEdit *txtCrossLevel = nullptr;
    TzkNumEdit *txtDataGenCommit = nullptr;
    QCheckBox *chkAutoTran = nullptr;
    QCheckBox *chkUseLowerName = nullptr;
    QCheckBox *chkCodeAssist = nullptr;
    TzkNumEdit *txtIdxReorganize = nullptr;
    TzkNumEdit *txtIdxRebuild = nullptr;
    TzkStrEdit *txtMSFile = nullptr;
    QPushButton *btnMSFile = nullptr;
    TzkStrEdit *txtMSDTSFile = nullptr;
    QPushButton *btnMSDTSFile = nullptr;
    TzkStrEdit *txtMSProfilerFile = nullptr;
    QPushButton *btnMSProfilerFile = nullptr;
    TzkStrEdit *txtTempDir = nullptr;
    QPushButton *btnTempDir = nullptr;
    QCheckBox *chkCheckInternet = nullptr;
    QCheckBox *chkScriptexec = nullptr;
    QPushButton *btnScriptexec = nullptr;

    // 詳細設定2
    TzkOptionRadioGroup *rdoSessionKilledMode = nullptr;
    QCheckBox *chkKeepAliveEnabled = nullptr;
    QGroupBox *grpKeepAlive = nullptr;
    TzkNumEdit *txtKeepAliveInterval = nullptr;
    QCheckBox *chkKeepAliveInvalidStandby = nullptr;

private:
    bool m_helpDetached = false;
    // The application's focus signal reaches the dialog while its children
    // are destroyed: cut before the members go.
    QMetaObject::Connection m_focusWatch;
    void buildPages();
    void chkFindClick();
    void chkBeforeSourceClick();
    void chkAfterSourceClick();
    void chkKeepAliveEnabledClick();
    void txtDataFontSizeExit();
    void pickFolder(TzkStrEdit *field, bool temp);
    void pickProgram(TzkStrEdit *field);
    void pickTemplate(TzkStrEdit *field);
    bool checkFields();

    // The options when OK was pressed: what changed since reaches the open
    // windows.
    TzkOption m_before;
};

// The settings records have changed (the options' OK, a settings import)
// and the running program takes them at once: `owner`'s open transaction
// is committed (none when null), and every session's too when AutoTran
// changed, each commit of the user's work told as its connection's; every
// session follows AutoTran from its next statement on; the main window's
// keys reach every connection
// window; each connection window re-sorts its tree when the tree order
// differs from `before`, and shows its filter panel and row select as the
// options say; the date and time formats and the keep-alive settings apply;
// with `editorSettings` the shared editor settings reach every SQL editor.
// A failed commit is shown, and the rest applies all the same; while AutoTran
// changed, the first failed commit keeps AutoTran as `before` had it, for
// every session and in the settings file (AutoTranKeptText, then the
// error), and no session after it is committed.
void ApplyChangedSettings(TzkConnectionWindow *owner, const TzkOption &before, bool editorSettings);
// That box's line: the connection whose commit failed, and the AutoTran
// every session keeps.
QString AutoTranKeptText(const QString &connection, bool autoTran);
