#pragma once

#include "core/zkforms.h"
#include "platform/graphics/colors.h"

#include <array>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TEditorProp;
class TzkMemo;
class TzkNumEdit;

// The editor options dialog "エディタオプション": edits the shared editor
// settings holder, the completion settings, the reserved words and the
// formatter's options. Everything lives in two preview editors and the
// controls until OK; Cancel leaves every setting as it was.
class TfrmEditorOption : public TzkForm
{
    Q_OBJECT
public:
    explicit TfrmEditorOption(QObject *AOwner);

    // Modal; true when closed with OK and the settings were stored, false
    // when cancelled.
    static bool ShowWindow(TEditorProp *EditorProp);
    // Opens a help context; set by the help layer.
    static inline std::function<void(QWidget *form, int context)> HelpHook;

    // A radio group with its item index, as the format options keep them.
    struct TRadioGroup
    {
        QGroupBox *Box = nullptr;
        QButtonGroup *Buttons = nullptr;
        int ItemIndex() const;
        void SetItemIndex(int Index) const;
    };

    // The colour items' kinds: which parts of the colour group they use.
    enum TColorKind { ckBase, ckToken, ckTokenNoStyle, ckMark, ckRuler, ckRulerMark };

    void InitWindow();
    void LoadOptions();
    void SampleToControls();
    void ControlsToSample(bool All);
    void FillFontList();
    void FillColorList();
    void ShowColorItem();
    void ApplyColorItem();
    void ShowFormatSample();
    void ChooseColor(QPushButton *Panel);
    void SetSampleHighlight();
    void SaveOptions();
    void DoOptionChange();
    void DoFormatChange();
    // The format page's controls into the global FormatOption.
    void ControlsToFormat();
    void pagEditorChange();
    void btnInitReservewordClick();
    void btnOkClick();
    // The two checks of OK; false (after saying why) when one fails.
    bool CheckOptions();

    // A colour panel's value (0x00BBGGRR, or the button face).
    static TColor PanelColor(const QPushButton *Panel);
    void SetPanelColor(QPushButton *Panel, TColor Color);

    TEditorProp *L_wEditorProp = nullptr;
    bool L_wEnableEvent = true;

    QTabWidget *pagEditor = nullptr;
    QWidget *tabBasic = nullptr;
    QWidget *tabColor = nullptr;
    QWidget *tabGeneral = nullptr;
    QWidget *tabReserve = nullptr;
    QWidget *tabSqlFormat = nullptr;
    TzkMemo *txtSample = nullptr;

    QComboBox *lstFontName = nullptr;
    QSpinBox *spnFontSize = nullptr;
    QCheckBox *chkRulerVisible = nullptr;
    TRadioGroup rdoRulerRange;
    QSpinBox *spnTabSize = nullptr;
    QCheckBox *chkLeftBarVisible = nullptr;
    QCheckBox *chkZeroBase = nullptr;
    QCheckBox *chkZeroLead = nullptr;
    QSpinBox *spnMarginChar = nullptr;
    QSpinBox *spnMarginLine = nullptr;
    QSpinBox *spnMarginTop = nullptr;
    QSpinBox *spnMarginLeft = nullptr;
    QCheckBox *chkWordWrap = nullptr;
    QSpinBox *spnWarpLength = nullptr;

    QListWidget *lstColors = nullptr;
    QGroupBox *grpColor = nullptr;
    QCheckBox *chkColorEnable = nullptr;
    QLabel *lblForeColor = nullptr;
    QPushButton *pnlForeColor = nullptr;
    QCheckBox *chkSameColorFC = nullptr;
    QLabel *lblBackColor = nullptr;
    QPushButton *pnlBackColor = nullptr;
    QCheckBox *chkSameColorBC = nullptr;
    QLabel *lblFontStyle = nullptr;
    QGroupBox *grpStyle = nullptr;
    QCheckBox *chkBold = nullptr;
    QCheckBox *chkUL = nullptr;

    QCheckBox *chkAutoIndent = nullptr;
    QCheckBox *chkBackSpaceUnIndent = nullptr;
    QCheckBox *chkFreeCaret = nullptr;
    QCheckBox *chkInTab = nullptr;
    QCheckBox *chkNextLine = nullptr;
    QCheckBox *chkTabIndent = nullptr;
    QCheckBox *chkSoftTab = nullptr;
    QCheckBox *chkSelMove = nullptr;
    QCheckBox *chkCodeAssistCallOfDot = nullptr;
    QCheckBox *chkCodeAssistDelayShow = nullptr;
    QSpinBox *spnCodeAssistDelayTime = nullptr;
    QCheckBox *chkShowToolPalette = nullptr;

    QPlainTextEdit *txtReserve = nullptr;
    QPushButton *btnInitReserveword = nullptr;

    TRadioGroup rdoItemReturn;
    TRadioGroup rdoCommaPos;
    TRadioGroup rdoAndPos;
    TRadioGroup rdoReserveTran;
    TRadioGroup rdoItemTran;
    TRadioGroup rdoReservePos;
    TzkNumEdit *txtIndent = nullptr;
    TzkMemo *txtFormat = nullptr;

    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnHelp = nullptr;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void CreateComponents();
    QWidget *CreateBasicPage();
    QWidget *CreateColorPage();
    QWidget *CreateGeneralPage();
    QWidget *CreateReservePage();
    QWidget *CreateFormatPage();
    TRadioGroup MakeRadioGroup(QWidget *Parent, const char *Name, const QString &Caption, const QStringList &Items,
                               bool Format);
    void MoveSample(QWidget *Page);
    TColorKind CurrentKind() const;
};
