/*
 * Lets the user edit the editor's settings against a live preview and stores them on OK. The
 * settings are copied into a read-only sample memo, the controls are filled from that memo, and
 * each change in a control is written back to the memo, which on OK becomes the source of the new
 * settings. L_wEnableEvent cuts this loop while code, not the user, sets the controls. The SQL
 * format options take another path: they live in a global that is swapped for a moment to format a
 * second preview and then put back. OK checks the input, changes the settings in memory, writes
 * them out, and restores the old ones if writing fails.
 */
#include "sqleditor/feoption.h"

#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zkwindows.h"
#include "editorcontrol/EditorFountain.h"
#include "editorcontrol/edprops.h"
#include "editorcontrol/edrowlist.h"
#include "editorcontrol/edwrap.h"
#include "platform/fonts/fontmap.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_format.h"
#include "sqleditor/zksub_reserve.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int kHelpContext = 50200;

// One row of the colour list: its caption in UTF-8 and the kind that decides which controls
// ShowColorItem() shows and which object ApplyColorItem() writes.
struct ColorItem
{
    const char *text;
    TfrmEditorOption::TColorKind kind;
};

// The position in this table is the row in lstColors and also the number that tokenColor() and
// markOf() switch on; rows 1 and 2 are tested by number elsewhere too. Inserting or moving an
// entry means renumbering all of these. For example, row 8 is the EOF mark here and case 8 in
// markOf().
const ColorItem kColorItems[] = {
    {"基本色", TfrmEditorOption::ckBase},
    {"コメント", TfrmEditorOption::ckToken},
    {"検索一致文字", TfrmEditorOption::ckTokenNoStyle},
    {"数値", TfrmEditorOption::ckToken},
    {"予約語", TfrmEditorOption::ckToken},
    {"選択色", TfrmEditorOption::ckTokenNoStyle},
    {"文字列", TfrmEditorOption::ckToken},
    {"記号", TfrmEditorOption::ckToken},
    {"EOF記号", TfrmEditorOption::ckMark},
    {"改行記号", TfrmEditorOption::ckMark},
    {"半角スペース記号", TfrmEditorOption::ckMark},
    {"全角スペース記号", TfrmEditorOption::ckMark},
    {"TAB文字記号", TfrmEditorOption::ckMark},
    {"カーソル行の下線", TfrmEditorOption::ckMark},
    {"ルーラー", TfrmEditorOption::ckRuler},
    {"ルーラーマーカー", TfrmEditorOption::ckRulerMark},
};

// SetSampleHighlight() relies on this text: its first three characters are shown as the selection
// and the whole second line as the search hit. The tabs, spaces, full-width space and line ends
// give the marks something to appear on.
const char *const kSampleText = "文字列\r\n"
                                "検索一致文字\r\n"
                                "\t/* 表示サンプル */\r\n"
                                "\tSELECT COL01, 'ABC' FROM SAMPLE01\r\n"
                                "\t\tORDER BY 1; -- COL01\u3000でソート";

// Put on one line so that the line breaks seen in the preview come from the formatter.
const char *const kFormatSample =
    "/* 表示サンプル */\r\nBEGIN SELECT S01.COL01, S01.COL02 FROM SAMPLE01 S01, SMAPLE02 S02 WHERE S01.COL01 = "
    "S02.COL1 AND S01.COL2 IS NOT NULL GROUP BY COL1 HAVING COL1 > 1 AND COL2 IS NOT NULL ORDER BY COL1, COL2 "
    "DESC; END;";

// The token colour of an item of kind token, by its place in the list.
TFountainColor *tokenColor(TzkMemo *memo, int item)
{
    TEditorColors *c = memo->View()->Colors();
    // Covers rows 1 to 7, the token kinds of the table. Callers use the result without a null
    // check, so a new token row needs its case here.
    switch (item) {
    case 1: return c->Comment();
    case 2: return c->Hit();
    case 3: return c->Int();
    case 4: return c->Reserve();
    case 5: return c->Select();
    case 6: return c->Str();
    case 7: return c->Symbol();
    default: return nullptr;
    }
}

// Covers rows 8 to 13, the mark kinds of the table. As with tokenColor(), callers do not test for
// null.
TEditorMark *markOf(TzkMemo *memo, int item)
{
    TEditorMarks *m = memo->Marks();
    switch (item) {
    case 8: return m->EofMark();
    case 9: return m->RetMark();
    case 10: return m->SemiSpaceMark();
    case 11: return m->SpaceMark();
    case 12: return m->TabMark();
    case 13: return m->Underline();
    default: return nullptr;
    }
}

// Trim as the settings lists do: blanks and control characters at both ends.
QString trimControls(const QString &s)
{
    // Cuts codes up to 0x20 only, so a full-width space (U+3000) stays, where QString::trimmed()
    // would remove it. A tab, "FROM" and a CR give "FROM"; a line of blanks moves b up to e and
    // gives an empty text.
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

// The block comment pair follows the comment colour.
void commentToBracket(TzkMemo *memo)
{
    // Entry 0 of the collection is taken to be the block comment pair. It holds a colour of its
    // own, so it has to be copied again whenever the comment colour may have changed; an empty
    // collection is left alone.
    TEditorBracketCollection *brackets = memo->View()->Brackets();
    if (brackets->Count() > 0)
        brackets->GetBracketItem(0)->ItemColor()->Assign(memo->View()->Colors()->Comment());
}

QSpinBox *spin(QWidget *parent, const char *name, int min, int max, int step = 1)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    // The range also limits setValue(): a stored value outside it is shown, and later saved, as
    // the nearest limit.
    s->setRange(min, max);
    s->setSingleStep(step);
    return s;
}

QCheckBox *check(QWidget *parent, const char *name, const char *caption)
{
    auto *c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

} // namespace

// The button ids are the item positions given in MakeRadioGroup(), so this is a 0-based index, or
// -1 while nothing is chosen.
int TfrmEditorOption::TRadioGroup::ItemIndex() const
{
    return Buttons->checkedId();
}

// An index without a button is ignored and the previous choice stays. A real change emits
// idToggled, so the group's handler runs just as after a click.
void TfrmEditorOption::TRadioGroup::SetItemIndex(int Index) const
{
    if (QAbstractButton *b = Buttons->button(Index))
        b->setChecked(true);
}

TfrmEditorOption::TfrmEditorOption(QObject *AOwner)
    : TzkForm(AOwner)
{
    setObjectName(QStringLiteral("frmEditorOption"));
    setProperty("HelpContext", kHelpContext);
    setWindowTitle(QStringLiteral("エディタオプション"));
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint)
                   & ~(Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint));
    CreateComponents();
}

bool TfrmEditorOption::ShowWindow(TEditorProp *EditorProp)
{
    QObject *owner = zkMainForm ? zkMainForm->Window() : nullptr;
    auto *dialog = new TfrmEditorOption(owner);
    // The dialog frees itself on closing, so nothing but the result of ShowModal() may be used
    // afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Only the pointer is kept: EditorProp must outlive the dialog. It has to be set before
    // InitWindow(), which loads the sample from it.
    dialog->L_wEditorProp = EditorProp;
    dialog->InitWindow();
    return dialog->ShowModal() == QDialog::Accepted;
}

// Format picks the handler: true reformats the SQL preview, false updates the sample memo. The
// button group belongs to the box, so the returned struct holds plain pointers that stay valid as
// long as the box does.
TfrmEditorOption::TRadioGroup TfrmEditorOption::MakeRadioGroup(QWidget *Parent, const char *Name,
                                                               const QString &Caption, const QStringList &Items,
                                                               bool Format)
{
    TRadioGroup g;
    g.Box = new QGroupBox(Caption, Parent);
    g.Box->setObjectName(QLatin1String(Name));
    g.Buttons = new QButtonGroup(g.Box);
    auto *layout = new QHBoxLayout(g.Box);
    for (int i = 0; i < Items.size(); ++i) {
        auto *b = new QRadioButton(Items[i], g.Box);
        b->setObjectName(QLatin1String(Name) + QString::number(i));
        g.Buttons->addButton(b, i);
        layout->addWidget(b);
    }
    layout->addStretch(1);
    // Changing the choice emits this twice, once for the button going off and once for the one
    // going on. Only the second is handled, when ItemIndex() already gives the new choice.
    connect(g.Buttons, &QButtonGroup::idToggled, this, [this, Format](int, bool on) {
        if (!on)
            return;
        if (Format)
            DoFormatChange();
        else
            DoOptionChange();
    });
    return g;
}

void TfrmEditorOption::CreateComponents()
{
    auto *root = new QVBoxLayout(this);
    pagEditor = new QTabWidget(this);
    pagEditor->setObjectName(QStringLiteral("pagEditor"));
    root->addWidget(pagEditor, 1);

    // Created once with the dialog as its parent; MoveSample() later places it on the page that
    // needs it.
    txtSample = new TzkMemo(this);
    txtSample->setObjectName(QStringLiteral("txtSample"));
    txtSample->SetReadOnly(true);

    tabBasic = CreateBasicPage();
    tabColor = CreateColorPage();
    tabGeneral = CreateGeneralPage();
    tabReserve = CreateReservePage();
    tabSqlFormat = CreateFormatPage();
    pagEditor->addTab(tabBasic, QStringLiteral("表示"));
    pagEditor->addTab(tabColor, QStringLiteral("フォントスタイル"));
    pagEditor->addTab(tabGeneral, QStringLiteral("編集動作"));
    pagEditor->addTab(tabReserve, QStringLiteral("予約語"));
    pagEditor->addTab(tabSqlFormat, QStringLiteral("SQL整形"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto button = [this, buttons](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
        // Keeps Qt from choosing one of these buttons for Enter, which is needed while typing in
        // the pages.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnOk = button("btnOk", "OK");
    btnCancel = button("btnCancel", "キャンセル");
    btnHelp = button("btnHelp", "ヘルプ");
    root->addLayout(buttons);

    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged.
    connect(pagEditor, &QTabWidget::currentChanged, this, [this] { pagEditorChange(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        if (HelpHook)
            HelpHook(this, kHelpContext);
    });
    resize(534, 452);
}

QWidget *TfrmEditorOption::CreateBasicPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabBasic"));
    auto *v = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    v->addLayout(top);

    auto *left = new QGridLayout;
    top->addLayout(left);
    left->addWidget(new QLabel(QStringLiteral("フォント"), page), 0, 0);
    lstFontName = new QComboBox(page);
    lstFontName->setObjectName(QStringLiteral("lstFontName"));
    lstFontName->setMinimumWidth(180);
    left->addWidget(lstFontName, 0, 1, 1, 2);
    left->addWidget(new QLabel(QStringLiteral("サイズ"), page), 1, 0);
    spnFontSize = spin(page, "spnFontSize", 6, 50);
    left->addWidget(spnFontSize, 1, 1);
    left->addWidget(new QLabel(QStringLiteral("タブ文字幅"), page), 2, 0);
    // Steps of 2 from 2 to 8 offer 2, 4, 6 and 8. The read-only line edit below keeps other
    // numbers from being typed.
    spnTabSize = spin(page, "spnTabSize", 2, 8, 2);
    // Only the arrows change it.
    spnTabSize->findChild<QLineEdit *>()->setReadOnly(true);
    left->addWidget(spnTabSize, 2, 1);
    chkRulerVisible = check(page, "chkRulerVisible", "ルーラーを表示する");
    left->addWidget(chkRulerVisible, 3, 0, 1, 2);
    // The button order matters: SampleToControls() and ControlsToSample() take index 0 for a range
    // of 10 and index 1 for 8.
    rdoRulerRange = MakeRadioGroup(page, "rdoRulerRange", QStringLiteral(" ルーラー区切り "),
                                   {QStringLiteral("10"), QStringLiteral("8")}, false);
    left->addWidget(rdoRulerRange.Box, 4, 0, 1, 3);
    chkLeftBarVisible = check(page, "chkLeftBarVisible", "行番号を表示する");
    left->addWidget(chkLeftBarVisible, 5, 0, 1, 2);
    chkZeroBase = check(page, "chkZeroBase", "0番を表示する");
    left->addWidget(chkZeroBase, 6, 0, 1, 2);
    chkZeroLead = check(page, "chkZeroLead", "0埋めで表示");
    left->addWidget(chkZeroLead, 6, 2);

    auto *layout = new QGroupBox(QStringLiteral("\u3000レイアウト "), page);
    layout->setObjectName(QStringLiteral("grpLayout"));
    auto *g = new QGridLayout(layout);
    // Builds one row and hands the new spin box back through the reference, which sets the member
    // pointer. Each margin is limited to 0 to 20.
    auto margin = [layout, g](const char *name, const char *caption, int row, QSpinBox *&box) {
        g->addWidget(new QLabel(QString::fromUtf8(caption), layout), row, 0);
        box = spin(layout, name, 0, 20);
        g->addWidget(box, row, 1);
        g->addWidget(new QLabel(QStringLiteral("ピクセル"), layout), row, 2);
    };
    margin("spnMarginChar", "文字の間隔", 0, spnMarginChar);
    margin("spnMarginLine", "行の間隔", 1, spnMarginLine);
    margin("spnMarginTop", "開始位置(縦)", 2, spnMarginTop);
    margin("spnMarginLeft", "開始位置(横)", 3, spnMarginLeft);
    top->addWidget(layout, 0, Qt::AlignTop);

    // They only carry the holder's wrap settings through the dialog.
    chkWordWrap = check(page, "chkWordWrap", "折り返して表示する");
    chkWordWrap->hide();
    spnWarpLength = spin(page, "spnWarpLength", 20, 2000, 2);
    spnWarpLength->hide();

    // No preview is added here; MoveSample() appends it to this layout at run time.
    v->addStretch(0);
    // These signals also fire when code sets the values. DoOptionChange() drops them while
    // L_wEnableEvent is false, so loading does not write half-filled controls into the sample.
    for (QSpinBox *s :
         {spnFontSize, spnTabSize, spnMarginChar, spnMarginLine, spnMarginTop, spnMarginLeft, spnWarpLength})
        connect(s, &QSpinBox::valueChanged, this, [this] { DoOptionChange(); });
    for (QCheckBox *c : {chkRulerVisible, chkLeftBarVisible, chkZeroBase, chkZeroLead, chkWordWrap})
        connect(c, &QCheckBox::toggled, this, [this] { DoOptionChange(); });
    connect(lstFontName, &QComboBox::currentIndexChanged, this, [this] { DoOptionChange(); });
    return page;
}

QWidget *TfrmEditorOption::CreateColorPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabColor"));
    auto *v = new QVBoxLayout(page);
    auto *top = new QHBoxLayout;
    v->addLayout(top);
    lstColors = new QListWidget(page);
    lstColors->setObjectName(QStringLiteral("lstColors"));
    lstColors->setFixedWidth(150);
    top->addWidget(lstColors);

    grpColor = new QGroupBox(page);
    grpColor->setObjectName(QStringLiteral("grpColor"));
    auto *g = new QGridLayout(grpColor);
    chkColorEnable = check(grpColor, "chkColorEnable", "表示する");
    g->addWidget(chkColorEnable, 0, 0, 1, 3);
    // The colour panels are push buttons, which gives them focus and a click on Space. Their
    // colour is kept by SetPanelColor().
    auto panel = [group = grpColor](const char *name) {
        auto *p = new QPushButton(group);
        p->setObjectName(QLatin1String(name));
        p->setAutoDefault(false);
        p->setFixedSize(60, 22);
        return p;
    };
    lblForeColor = new QLabel(QStringLiteral("文字色"), grpColor);
    pnlForeColor = panel("pnlForeColor");
    chkSameColorFC = check(grpColor, "chkSameColorFC", "未指定");
    g->addWidget(lblForeColor, 1, 0);
    g->addWidget(pnlForeColor, 1, 1);
    g->addWidget(chkSameColorFC, 1, 2);
    lblBackColor = new QLabel(QStringLiteral("文字の背景色"), grpColor);
    pnlBackColor = panel("pnlBackColor");
    chkSameColorBC = check(grpColor, "chkSameColorBC", "未指定");
    g->addWidget(lblBackColor, 2, 0);
    g->addWidget(pnlBackColor, 2, 1);
    g->addWidget(chkSameColorBC, 2, 2);
    lblFontStyle = new QLabel(QStringLiteral("文字のスタイル"), grpColor);
    grpStyle = new QGroupBox(grpColor);
    grpStyle->setObjectName(QStringLiteral("grpStyle"));
    auto *s = new QHBoxLayout(grpStyle);
    chkBold = check(grpStyle, "chkBold", "太字");
    chkUL = check(grpStyle, "chkUL", "下線");
    s->addWidget(chkBold);
    s->addWidget(chkUL);
    g->addWidget(lblFontStyle, 3, 0);
    g->addWidget(grpStyle, 3, 1, 1, 2);
    g->setRowStretch(4, 1);
    top->addWidget(grpColor, 1);

    // By the time this fires the current row is already the new one, so ShowColorItem() must load
    // that row before any control is allowed to write back.
    connect(lstColors, &QListWidget::currentRowChanged, this, [this] { ShowColorItem(); });
    for (QCheckBox *c : {chkColorEnable, chkSameColorFC, chkSameColorBC, chkBold, chkUL})
        connect(c, &QCheckBox::toggled, this, [this] { DoOptionChange(); });
    for (QPushButton *p : {pnlForeColor, pnlBackColor}) {
        connect(p, &QPushButton::clicked, this, [this, p] { ChooseColor(p); });
        // Needed for eventFilter() to see the panels' key presses.
        p->installEventFilter(this);
    }
    return page;
}

QWidget *TfrmEditorOption::CreateGeneralPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabGeneral"));
    auto *v = new QVBoxLayout(page);
    auto *grp = new QGroupBox(QStringLiteral("\u3000編集時の動作 "), page);
    grp->setObjectName(QStringLiteral("grpGeneral"));
    auto *g = new QVBoxLayout(grp);
    chkAutoIndent = check(grp, "chkAutoIndent", "オートインデント");
    chkBackSpaceUnIndent = check(grp, "chkBackSpaceUnIndent", "バックスペース アンインデント");
    chkFreeCaret = check(grp, "chkFreeCaret", "フリーカーソル ( 改行コードを超えてカーソルを移動できる )");
    chkInTab = check(grp, "chkInTab", "タブ文字上を移動可能にする");
    chkNextLine = check(grp, "chkNextLine", "行末から次行の先頭にカーソルを移動する");
    chkTabIndent = check(grp, "chkTabIndent", "タブ文字を使ってインデントする");
    chkSoftTab = check(grp, "chkSoftTab", "タブ文字を空白に置き換える");
    chkSelMove = check(grp, "chkSelMove", "選択領域のマウス・ドラッグを許可");
    // The code assist and tool palette settings have no counterpart in the sample memo.
    // SampleToControls() reads them from CodeAssistOption and only SaveOptions() writes them back.
    chkCodeAssistCallOfDot = check(grp, "chkCodeAssistCallOfDot", "ドットを入力した際にコード補完機能を呼び出す");
    chkCodeAssistDelayShow = check(grp, "chkCodeAssistDelayShow", "ドットを入力した際にコード補完の遅延表示を行う");
    spnCodeAssistDelayTime = spin(grp, "spnCodeAssistDelayTime", 200, 5000, 200);
    chkShowToolPalette = check(grp, "chkShowToolPalette", "新しい画面を開いた際はツールパレットを開いた状態にする");
    for (QCheckBox *c : {chkAutoIndent, chkBackSpaceUnIndent, chkFreeCaret, chkInTab, chkNextLine, chkTabIndent,
                         chkSoftTab, chkSelMove, chkCodeAssistCallOfDot, chkCodeAssistDelayShow}) {
        g->addWidget(c);
        connect(c, &QCheckBox::toggled, this, [this] { DoOptionChange(); });
    }
    auto *delay = new QHBoxLayout;
    delay->addSpacing(20);
    delay->addWidget(spnCodeAssistDelayTime);
    delay->addWidget(new QLabel(QStringLiteral("ミリ秒"), grp));
    delay->addStretch(1);
    g->addLayout(delay);
    g->addWidget(chkShowToolPalette);
    connect(chkShowToolPalette, &QCheckBox::toggled, this, [this] { DoOptionChange(); });
    connect(spnCodeAssistDelayTime, &QSpinBox::valueChanged, this, [this] { DoOptionChange(); });
    v->addWidget(grp);
    v->addStretch(1);
    return page;
}

// Holds one reserved word per line. No change signal is connected: edits are first read when OK is
// pressed, and the sample keeps its old words until then.
QWidget *TfrmEditorOption::CreateReservePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabReserve"));
    auto *h = new QHBoxLayout(page);
    txtReserve = new QPlainTextEdit(page);
    txtReserve->setObjectName(QStringLiteral("txtReserve"));
    txtReserve->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtReserve->setLineWrapMode(QPlainTextEdit::NoWrap);
    h->addWidget(txtReserve, 1);
    btnInitReserveword = new QPushButton(QStringLiteral("初期値"), page);
    btnInitReserveword->setObjectName(QStringLiteral("btnInitReserveword"));
    btnInitReserveword->setAutoDefault(false);
    h->addWidget(btnInitReserveword, 0, Qt::AlignTop);
    connect(btnInitReserveword, &QPushButton::clicked, this, [this] { btnInitReservewordClick(); });
    return page;
}

QWidget *TfrmEditorOption::CreateFormatPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabSqlFormat"));
    auto *v = new QVBoxLayout(page);
    auto *g = new QGridLayout;
    v->addLayout(g);
    // The order of the captions is the stored value, since ControlsToFormat() saves the button
    // index. A comma position of 行頭 is stored as 0 and 行末 as 1; swapping captions would change the
    // meaning of saved settings.
    const QStringList lineEnds{QStringLiteral("行頭"), QStringLiteral("行末")};
    const QStringList cases{QStringLiteral("大文字"), QStringLiteral("小文字"), QStringLiteral("変更しない")};
    rdoItemReturn = MakeRadioGroup(page, "rdoItemReturn", QStringLiteral("項目の改行"),
                                   {QStringLiteral("1行ずつ"), QStringLiteral("なし")}, true);
    rdoCommaPos = MakeRadioGroup(page, "rdoCommaPos", QStringLiteral("カンマの位置"), lineEnds, true);
    rdoAndPos = MakeRadioGroup(page, "rdoAndPos", QStringLiteral("AND(OR)の位置"), lineEnds, true);
    rdoReserveTran = MakeRadioGroup(page, "rdoReserveTran", QStringLiteral("予約語の変換"), cases, true);
    rdoItemTran = MakeRadioGroup(page, "rdoItemTran", QStringLiteral("項目の変換"), cases, true);
    rdoReservePos = MakeRadioGroup(page, "rdoReservePos", QStringLiteral("予約語の位置"),
                                   {QStringLiteral("右揃え"), QStringLiteral("左揃え")}, true);
    g->addWidget(rdoItemReturn.Box, 0, 0);
    g->addWidget(rdoCommaPos.Box, 0, 1);
    g->addWidget(rdoAndPos.Box, 0, 2);
    g->addWidget(rdoReserveTran.Box, 1, 0);
    g->addWidget(rdoItemTran.Box, 1, 1);
    g->addWidget(rdoReservePos.Box, 1, 2);
    auto *indent = new QHBoxLayout;
    indent->addWidget(new QLabel(QStringLiteral("インデント"), page));
    txtIndent = new TzkNumEdit(page);
    txtIndent->setObjectName(QStringLiteral("txtIndent"));
    txtIndent->setMaxLength(2);
    txtIndent->setFixedWidth(40);
    indent->addWidget(txtIndent);
    indent->addStretch(1);
    v->addLayout(indent);
    txtFormat = new TzkMemo(page);
    txtFormat->setObjectName(QStringLiteral("txtFormat"));
    txtFormat->SetReadOnly(true);
    txtFormat->setEnabled(false);
    TzkForm::ApplyControlSettings(txtFormat);
    txtFormat->SetScrollBars(ssNone);
    v->addWidget(txtFormat, 1);
    // Like the radio groups built with Format set to true, this goes to DoFormatChange(), which
    // does not look at L_wEnableEvent.
    connect(txtIndent, &QLineEdit::textChanged, this, [this] { DoFormatChange(); });
    return page;
}

bool TfrmEditorOption::eventFilter(QObject *Watched, QEvent *Event)
{
    // Enter on a focused colour panel chooses its colour as Space does.
    if (Event->type() == QEvent::KeyPress && (Watched == pnlForeColor || Watched == pnlBackColor)) {
        const int key = static_cast<QKeyEvent *>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ChooseColor(static_cast<QPushButton *>(Watched));
            // Taking the event stops Enter here, so it is not also handled by the panel or the
            // dialog.
            return true;
        }
    }
    return TzkForm::eventFilter(Watched, Event);
}

// The basic and the colour page share one preview memo, which moves to whichever is shown. Page
// must have a box layout, as both do, because the cast is not checked. The early return avoids
// adding the memo to the same layout twice.
void TfrmEditorOption::MoveSample(QWidget *Page)
{
    if (txtSample->parentWidget() == Page)
        return;
    auto *layout = static_cast<QBoxLayout *>(Page->layout());
    txtSample->setParent(Page);
    layout->addWidget(txtSample, 1);
    // setParent() hides a widget, so without this the preview would vanish after the move.
    txtSample->show();
}

// Fills everything in a fixed order: the lists before the selections that search them, the
// settings into the sample before the controls that are read from it. Events stay off until the
// controls are complete.
void TfrmEditorOption::InitWindow()
{
    L_wEnableEvent = false;
    pagEditor->setCurrentWidget(tabBasic);
    MoveSample(tabBasic);
    txtSample->Lines()->SetTextStr(QString::fromUtf8(kSampleText));
    txtSample->setEnabled(false);
    FillFontList();
    FillColorList();
    // Comes before LoadOptions(), whose changes to the format controls reformat whatever text the
    // preview already holds.
    ShowFormatSample();
    LoadOptions();
    SampleToControls();
    // Must be true before the next call, which otherwise returns at once. That call writes all
    // pages back, so the sample also takes values that a control has limited or replaced.
    L_wEnableEvent = true;
    ControlsToSample(true);
}

void TfrmEditorOption::FillFontList()
{
    lstFontName->clear();
    QStringList names = FontMap::fixedPitchFamilies();
    // On Windows a leading "@" marks the variant of a font for vertical writing, which is of no
    // use in the editor.
    names.removeIf([](const QString &n) { return n.startsWith(QLatin1Char('@')); });
    names.append(QStringLiteral("MS UI Gothic"));
    lstFontName->addItems(names);
}

// Adds the captions in table order, which makes a list row usable as an index into kColorItems.
void TfrmEditorOption::FillColorList()
{
    lstColors->clear();
    for (const ColorItem &item : kColorItems)
        lstColors->addItem(QString::fromUtf8(item.text));
}

void TfrmEditorOption::ShowFormatSample()
{
    txtFormat->Lines()->BeginUpdate();
    // Uses the format options in force when the dialog opens, as the controls are not loaded yet.
    txtFormat->Lines()->SetTextStr(FormatSqlText(QString::fromUtf8(kFormatSample)));
    txtFormat->Lines()->EndUpdate();
}

void TfrmEditorOption::LoadOptions()
{
    // The old state is saved and put back, not simply set to true, so that a caller that has
    // switched events off keeps them off.
    const bool enable = L_wEnableEvent;
    L_wEnableEvent = false;
    L_wEditorProp->AssignTo(*txtSample);
    // The preview shows no scroll bars. This setting would travel back with the sample, so
    // SaveOptions() sets both bars again.
    txtSample->SetScrollBars(ssNone);
    // Each of these that changes a control formats the preview again.
    txtIndent->setText(QString::number(FormatOption.Indent));
    // Setting the indent above may already have run DoFormatChange() while no radio button was
    // chosen, which puts -1 into FormatOption for a moment. These lines read the right values only
    // because that method restores the global before it returns.
    rdoItemReturn.SetItemIndex(FormatOption.ItemReturn);
    rdoReservePos.SetItemIndex(FormatOption.ReservePos);
    rdoCommaPos.SetItemIndex(FormatOption.CommaPos);
    rdoAndPos.SetItemIndex(FormatOption.AndPos);
    rdoReserveTran.SetItemIndex(FormatOption.ReserveTrans);
    rdoItemTran.SetItemIndex(FormatOption.ItemTrans);
    L_wEnableEvent = enable;
}

// Reads the sample, not the stored settings, so the controls show what the memo accepted. Code
// assist options are the exception and come from their global.
void TfrmEditorOption::SampleToControls()
{
    const bool enable = L_wEnableEvent;
    L_wEnableEvent = false;
    const int font = lstFontName->findText(txtSample->Font().family());
    if (font >= 0) {
        lstFontName->setCurrentIndex(font);
    } else {
        // An unlisted font is replaced by the first in the list, in the sample as well, so that
        // the list and the preview do not disagree.
        lstFontName->setCurrentIndex(0);
        TFont f = txtSample->Font();
        f.setFamily(lstFontName->currentText());
        txtSample->SetFont(f);
    }
    spnFontSize->setValue(txtSample->Font().pointSize());
    chkRulerVisible->setChecked(txtSample->Ruler()->Visible());
    // Any range other than 8 is shown as 10, and is written back as 10.
    rdoRulerRange.SetItemIndex(txtSample->Ruler()->GaugeRange() == 8 ? 1 : 0);
    spnTabSize->setValue(txtSample->Caret()->TabSpaceCount());
    chkLeftBarVisible->setChecked(txtSample->Leftbar()->Visible());
    chkZeroBase->setChecked(txtSample->Leftbar()->ZeroBase());
    chkZeroLead->setChecked(txtSample->Leftbar()->ZeroLead());
    spnMarginChar->setValue(txtSample->Margin()->Character());
    spnMarginLine->setValue(txtSample->Margin()->Line());
    spnMarginTop->setValue(txtSample->Margin()->Top());
    spnMarginLeft->setValue(txtSample->Margin()->Left());
    chkWordWrap->setChecked(txtSample->WordWrap());
    spnWarpLength->setValue(txtSample->WrapOption()->WrapByte());

    const TEditorCaret *caret = txtSample->Caret();
    chkAutoIndent->setChecked(caret->AutoIndent());
    chkBackSpaceUnIndent->setChecked(caret->BackSpaceUnIndent());
    chkFreeCaret->setChecked(caret->FreeCaret());
    chkInTab->setChecked(caret->InTab());
    chkNextLine->setChecked(caret->NextLine());
    chkTabIndent->setChecked(caret->TabIndent());
    chkSoftTab->setChecked(caret->SoftTab());
    chkSelMove->setChecked(caret->SelMove());
    chkCodeAssistCallOfDot->setChecked(CodeAssistOption.CodeAssistCallOfDot);
    chkCodeAssistDelayShow->setChecked(CodeAssistOption.CodeAssistDelayShow);
    spnCodeAssistDelayTime->setValue(CodeAssistOption.CodeAssistDelayTime);
    chkShowToolPalette->setChecked(CodeAssistOption.ShowToolPalette);
    txtReserve->setPlainText(txtSample->ReserveWordList().join(QLatin1Char('\n')));
    lstColors->setCurrentRow(0);
    // Setting the row emits a signal only if the row changes. When row 0 is already current, this
    // call is what loads its colours.
    ShowColorItem();
    L_wEnableEvent = enable;
}

// With All false only the visible page is written, since that is where the user's change came
// from. On the reserved word and format pages no setting is written. Does nothing while events are
// off.
void TfrmEditorOption::ControlsToSample(bool All)
{
    if (!L_wEnableEvent)
        return;
    txtSample->Lines()->BeginUpdate();
    const QWidget *page = pagEditor->currentWidget();
    if (All || page == tabBasic) {
        TFont f = txtSample->Font();
        f.setFamily(lstFontName->currentText());
        f.setPointSize(spnFontSize->value());
        txtSample->SetFont(f);
        txtSample->SetWordWrap(chkWordWrap->isChecked());
        // Lengths below 30 are not passed on: with 20 to 29 in the box the sample keeps the wrap
        // length it had.
        if (spnWarpLength->value() >= 30)
            txtSample->WrapOption()->SetWrapByte(spnWarpLength->value());
        txtSample->Caret()->SetTabSpaceCount(spnTabSize->value());
        txtSample->Ruler()->SetVisible(chkRulerVisible->isChecked());
        txtSample->Ruler()->SetGaugeRange(rdoRulerRange.ItemIndex() == 1 ? 8 : 10);
        txtSample->Leftbar()->SetVisible(chkLeftBarVisible->isChecked());
        txtSample->Leftbar()->SetZeroBase(chkZeroBase->isChecked());
        txtSample->Leftbar()->SetZeroLead(chkZeroLead->isChecked());
        txtSample->Margin()->SetCharacter(spnMarginChar->value());
        txtSample->Margin()->SetLine(spnMarginLine->value());
        txtSample->Margin()->SetTop(spnMarginTop->value());
        txtSample->Margin()->SetLeft(spnMarginLeft->value());
    }
    if (All || page == tabColor) {
        // Writes the selected row only. The other rows were written to the sample when they were
        // edited, so nothing is lost by changing rows.
        ApplyColorItem();
        commentToBracket(txtSample);
    }
    if (All || page == tabGeneral) {
        TEditorCaret *caret = txtSample->Caret();
        caret->SetFreeCaret(chkFreeCaret->isChecked());
        txtSample->SetDefaultCaretFreeCaret(chkFreeCaret->isChecked());
        caret->SetAutoIndent(chkAutoIndent->isChecked());
        caret->SetBackSpaceUnIndent(chkBackSpaceUnIndent->isChecked());
        caret->SetInTab(chkInTab->isChecked());
        caret->SetNextLine(chkNextLine->isChecked());
        caret->SetTabIndent(chkTabIndent->isChecked());
        caret->SetSoftTab(chkSoftTab->isChecked());
        caret->SetTabSpaceCount(spnTabSize->value());
        caret->SetSelMove(chkSelMove->isChecked());
    }
    // Closes the BeginUpdate() above; a return added between the two would leave the line list in
    // its updating state.
    txtSample->Lines()->EndUpdate();
    SetSampleHighlight();
}

void TfrmEditorOption::DoOptionChange()
{
    if (L_wEnableEvent)
        ControlsToSample(false);
}

TfrmEditorOption::TColorKind TfrmEditorOption::CurrentKind() const
{
    const int row = lstColors->currentRow();
    return row >= 0 && row < int(std::size(kColorItems)) ? kColorItems[row].kind : ckBase;
}

// The colour is kept as a number in a dynamic property of the button, and the style sheet only
// displays it. A panel that was never set gives 0.
TColor TfrmEditorOption::PanelColor(const QPushButton *Panel)
{
    return Panel->property("colorValue").toInt();
}

void TfrmEditorOption::SetPanelColor(QPushButton *Panel, TColor Color)
{
    Panel->setProperty("colorValue", Color);
    const QColor c = ColorToQColor(Color);
    // A TColor that gives no valid QColor is painted transparent, while the property still holds
    // the original value.
    Panel->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid #808080; }")
                             .arg(c.isValid() ? c.name() : QStringLiteral("transparent")));
}

void TfrmEditorOption::ShowColorItem()
{
    const int row = lstColors->currentRow();
    if (row < 0)
        return;
    // Setting a check box below would otherwise start ApplyColorItem(), which would write the
    // previous row's remaining controls into the row just selected.
    const bool enable = L_wEnableEvent;
    L_wEnableEvent = false;
    const TColorKind kind = kColorItems[row].kind;
    grpColor->setTitle(lstColors->item(row)->text());
    chkColorEnable->setVisible(kind == ckMark);
    // Marks and the ruler marker have only one colour, so the background controls are hidden for
    // them.
    const bool back = kind == ckBase || kind == ckToken || kind == ckTokenNoStyle || kind == ckRuler;
    lblBackColor->setVisible(back);
    pnlBackColor->setVisible(back);
    chkSameColorFC->setVisible(kind != ckBase);
    chkSameColorBC->setVisible(back && kind != ckBase);
    lblFontStyle->setVisible(kind == ckToken);
    grpStyle->setVisible(kind == ckToken);

    // A panel whose colour is "no colour" shows the button face.
    auto show = [this](QPushButton *panel, QCheckBox *none, TColor color) {
        none->setChecked(color == clNone);
        SetPanelColor(panel, color == clNone ? clBtnFace : color);
    };
    // Cleared first because only tokens load them. ApplyColorItem() reads both for the base item
    // too, so ticks left from a bold token would make the base font bold.
    chkBold->setChecked(false);
    chkUL->setChecked(false);
    switch (kind) {
    case ckBase:
        SetPanelColor(pnlForeColor, txtSample->Font().Color());
        SetPanelColor(pnlBackColor, txtSample->Color());
        chkSameColorFC->setChecked(false);
        chkSameColorBC->setChecked(false);
        break;
    case ckToken:
    case ckTokenNoStyle: {
        const TFountainColor *c = tokenColor(txtSample, row);
        show(pnlForeColor, chkSameColorFC, c->Color());
        show(pnlBackColor, chkSameColorBC, c->BkColor());
        // Loaded for ckTokenNoStyle as well, although the style group is hidden there:
        // ApplyColorItem() writes the style back from these boxes, and an existing style would
        // otherwise be lost.
        chkBold->setChecked(c->Style() & fsBold);
        chkUL->setChecked(c->Style() & fsUnderline);
        chkColorEnable->setChecked(c->Visible());
        if (row == 1)
            commentToBracket(txtSample);
        break;
    }
    case ckMark: {
        const TEditorMark *m = markOf(txtSample, row);
        show(pnlForeColor, chkSameColorFC, m->Color());
        chkColorEnable->setChecked(m->Visible());
        break;
    }
    case ckRuler:
        show(pnlForeColor, chkSameColorFC, txtSample->Ruler()->Color());
        show(pnlBackColor, chkSameColorBC, txtSample->Ruler()->BkColor());
        break;
    case ckRulerMark: show(pnlForeColor, chkSameColorFC, txtSample->Ruler()->MarkColor()); break;
    }
    SetSampleHighlight();
    L_wEnableEvent = enable;
}

// The reverse of ShowColorItem(): writes the controls to the object behind the selected row. A
// control hidden for a kind is not consulted for it, or still holds what was loaded.
void TfrmEditorOption::ApplyColorItem()
{
    const int row = lstColors->currentRow();
    if (row < 0)
        return;
    const TColor fore = chkSameColorFC->isChecked() ? clNone : PanelColor(pnlForeColor);
    const TColor back = chkSameColorBC->isChecked() ? clNone : PanelColor(pnlBackColor);
    switch (kColorItems[row].kind) {
    case ckBase: {
        TFont f = txtSample->Font();
        // The base item always has real colours, so the panels are read directly, without the "not
        // specified" boxes.
        f.SetColor(PanelColor(pnlForeColor));
        f.SetStyle((chkBold->isChecked() ? fsBold : 0) | (chkUL->isChecked() ? fsUnderline : 0));
        txtSample->SetFont(f);
        txtSample->SetColor(PanelColor(pnlBackColor));
        break;
    }
    case ckToken:
    case ckTokenNoStyle: {
        TFountainColor *c = tokenColor(txtSample, row);
        // Search hits without colours of their own would not show at all.
        const bool hit = row == 2;
        // With both boxes ticked a search hit stores the two fixed colours here instead of clNone.
        // When the row is selected again they therefore appear as chosen colours, with the boxes
        // unticked.
        c->SetColor(chkSameColorFC->isChecked() ? (hit ? TColor(0x000000) : clNone) : fore);
        c->SetBkColor(chkSameColorBC->isChecked() ? (hit ? TColor(0x00FFFF) : clNone) : back);
        c->SetStyle(TFontStyles((chkBold->isChecked() ? fsBold : 0) | (chkUL->isChecked() ? fsUnderline : 0)));
        break;
    }
    case ckMark: {
        TEditorMark *m = markOf(txtSample, row);
        if (chkColorEnable->isChecked()) {
            m->SetColor(fore);
            m->SetVisible(true);
        } else {
            // Only the visibility is stored, so a mark that is switched off keeps its colour for
            // when it is switched on again.
            m->SetVisible(false);
        }
        break;
    }
    case ckRuler:
        txtSample->Ruler()->SetColor(fore);
        txtSample->Ruler()->SetBkColor(back);
        // The line number bar has no row of its own in the list and takes over both ruler colours.
        txtSample->Leftbar()->SetColor(txtSample->Ruler()->Color());
        txtSample->Leftbar()->SetBkColor(txtSample->Ruler()->BkColor());
        break;
    case ckRulerMark: txtSample->Ruler()->SetMarkColor(fore); break;
    }
}

// A cancelled colour choice changes nothing. Otherwise the new colour reaches the sample through
// ControlsToSample(), which writes the selected row because the panels sit on the colour page.
void TfrmEditorOption::ChooseColor(QPushButton *Panel)
{
    QColor color = ColorToQColor(PanelColor(Panel));
    if (!PickColor(this, color))
        return;
    SetPanelColor(Panel, QColorToColor(color));
    ControlsToSample(false);
}

// Selects 文字列, the first three characters of the sample, and marks its second line as a hit, so
// the colours for selection and search hits can be seen. It is repeated after each update of the
// sample and must change together with kSampleText.
void TfrmEditorOption::SetSampleHighlight()
{
    txtSample->SetSelStart(0);
    txtSample->SetSelLength(3);
    txtSample->SetHitText(QStringLiteral("検索一致文字"));
}

void TfrmEditorOption::pagEditorChange()
{
    QWidget *page = pagEditor->currentWidget();
    // The other pages have no preview. The memo then stays on the page it was on, and is moved
    // only if the other page needs it.
    if (page == tabBasic || page == tabColor) {
        MoveSample(page);
        SetSampleHighlight();
    }
}

// Overwrites the global options. DoFormatChange() undoes this after formatting and SaveOptions()
// keeps it; a new caller has to decide which of the two it wants.
void TfrmEditorOption::ControlsToFormat()
{
    FormatOption.Indent = txtIndent->ValueInt();
    FormatOption.ItemReturn = rdoItemReturn.ItemIndex();
    FormatOption.ReservePos = rdoReservePos.ItemIndex();
    FormatOption.CommaPos = rdoCommaPos.ItemIndex();
    FormatOption.AndPos = rdoAndPos.ItemIndex();
    FormatOption.ReserveTrans = rdoReserveTran.ItemIndex();
    FormatOption.ItemTrans = rdoItemTran.ItemIndex();
}

void TfrmEditorOption::DoFormatChange()
{
    if (!txtIndent || !txtFormat || !rdoItemTran.Buttons)
        return; // still being built
    // The stored options stay as they are until OK.
    const TFormatOption saved = FormatOption;
    // Restores in the destructor, so the old options also come back if formatting raises an
    // exception.
    struct Restore
    {
        const TFormatOption &saved;
        ~Restore() { FormatOption = saved; }
    } restore{saved};
    // FormatSqlText() is given only the text and works from the global options, which is why the
    // controls' values have to go there first.
    ControlsToFormat();
    // Starts from the text in the preview, which an earlier change has already formatted, not from
    // kFormatSample.
    const QString text = txtFormat->Lines()->GetTextStr();
    txtFormat->Lines()->Clear();
    txtFormat->Lines()->SetTextStr(FormatSqlText(text));
    // The comma and AND/OR positions can be chosen only while items go on lines of their own
    // (index 0). Their choices are kept, and still saved, while disabled.
    const bool lines = rdoItemReturn.ItemIndex() == 0;
    rdoCommaPos.Box->setEnabled(lines);
    rdoAndPos.Box->setEnabled(lines);
}

void TfrmEditorOption::btnInitReservewordClick()
{
    if (ShowAppMessage(QStringLiteral("予約語を初期値に戻しますか？"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    QStringList list;
    // Fills only the text box. The default words take effect on OK like typed ones, and cancelling
    // the dialog drops them.
    LoadReserveWords(list);
    list.sort(Qt::CaseInsensitive);
    txtReserve->setPlainText(list.join(QLatin1Char('\n')));
}

// Stops at the first problem, opens the page it is on and sets the focus there, so the user can
// correct it at once. Nothing is stored here.
bool TfrmEditorOption::CheckOptions()
{
    const int delay = spnCodeAssistDelayTime->value();
    if (delay < 200 || delay > 5000) {
        ShowAppMessage(QStringLiteral("コード補完遅延(ミリ秒)は200以上5000以下の整数で入力して下さい。"),
                       MB_ICONWARNING);
        pagEditor->setCurrentWidget(tabGeneral);
        spnCodeAssistDelayTime->setFocus();
        return false;
    }
    for (const QString &line : txtReserve->toPlainText().split(QLatin1Char('\n'))) {
        // Trimmed as in SaveOptions(), so blanks around a word do no harm and only inner ones are
        // refused: " SELECT " passes, "ORDER BY" does not.
        const QString word = trimControls(line);
        if (word.contains(QLatin1Char(' '))) {
            ShowAppMessage(
                QStringLiteral("予約語に空白が含まれているため登録できません。(") + word + QStringLiteral(")"), 0);
            pagEditor->setCurrentWidget(tabReserve);
            txtReserve->setFocus();
            return false;
        }
    }
    return true;
}

void TfrmEditorOption::btnOkClick()
{
    // A value typed into a spin box counts once it is read.
    for (QSpinBox *s : findChildren<QSpinBox *>())
        s->interpretText();
    if (!CheckOptions())
        return;
    // The options reach the disk before the dialog closes. A write the disk
    // refuses is told with the dialog open, and the settings in memory stay
    // as they were: an option never applied is never stored at exit either.
    TEditorProp holder;
    // These four copies have to cover everything SaveOptions() changes in memory. A setting added
    // there needs a copy here and a line in the handler below, or it would survive a failed save.
    holder.Assign(L_wEditorProp);
    const TCodeAssistOption assist = CodeAssistOption;
    const QStringList words = ReserveWords;
    const TFormatOption format = FormatOption;
    SaveOptions();
    try {
        StoreSettings();
    } catch (const Exception &e) {
        L_wEditorProp->Assign(&holder);
        CodeAssistOption = assist;
        ReserveWords = words;
        FormatOption = format;
        ShowAppMessage(QStringLiteral("エディタオプションを保存できませんでした。\n") + e.message()
                           + QStringLiteral("\nエディタオプションは変更していません。"),
                       MB_ICONERROR);
        // The controls and the sample keep the user's input, so OK can be pressed again once the
        // cause is removed.
        return;
    }
    accept();
}

// Changes the settings in memory only; btnOkClick() writes them out and can undo them. The input
// must have passed CheckOptions().
void TfrmEditorOption::SaveOptions()
{
    const bool enable = L_wEnableEvent;
    L_wEnableEvent = false;
    CodeAssistOption.CodeAssistCallOfDot = chkCodeAssistCallOfDot->isChecked();
    CodeAssistOption.CodeAssistDelayShow = chkCodeAssistDelayShow->isChecked();
    CodeAssistOption.CodeAssistDelayTime = spnCodeAssistDelayTime->value();
    CodeAssistOption.ShowToolPalette = chkShowToolPalette->isChecked();

    // Empty lines would become empty reserved words: none is kept.
    QStringList words;
    for (const QString &line : txtReserve->toPlainText().split(QLatin1Char('\n'))) {
        // The lines "SELECT", an empty one and " FROM " give the two words SELECT and FROM. The
        // cleaned list is then shown in the box as well, so a dialog that stays open matches what
        // was taken.
        const QString word = trimControls(line);
        if (!word.isEmpty())
            words.append(word);
    }
    txtReserve->setPlainText(words.join(QLatin1Char('\n')));
    // Done before the sample is assigned to the settings, so that they are taken from a memo that
    // already has the new words.
    txtSample->SetReserveWordList(words);
    ReserveWords = words;

    L_wEditorProp->Assign(*txtSample);
    // The sample runs without scroll bars; this keeps that from reaching the real editors.
    L_wEditorProp->SetScrollBars(ssBoth);

    // Here the format options are meant to stay, so they are not put back as they are after a
    // preview.
    ControlsToFormat();
    L_wEnableEvent = enable;
}
