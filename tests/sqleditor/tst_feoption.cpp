// The editor options dialog, driven through its controls and OK or Cancel.

#include "common/filesizelimit.h"
#include "common/testenv.h"

#include "core/modal.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "editorcontrol/EditorFountain.h"
#include "editorcontrol/edprops.h"
#include "editorcontrol/edwrap.h"
#include "sqleditor/feoption.h"
#include "platform/registry/regstore.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_editor.h"
#include "sqleditor/zksub_reserve.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Presses the first button (Yes, or OK) of the next modal message, above
// the options dialog, and keeps its text.
void PressFirstButton(QString *text)
{
    // Only sets up a hook, so it is called before the click that opens the message. The text
    // pointer is kept until then and may be null when the wording does not matter.
    // activeModalWidget() is evaluated at this call, before the message exists.
    WhenModal(
        [text](QWidget *w) {
            QStringList labels;
            for (const QLabel *l : w->findChildren<QLabel *>())
                if (!l->text().isEmpty())
                    labels << l->text();
            // Labels without text are left out, so a message with a single text label gives
            // exactly its wording, without a separator.
            if (text)
                *text = labels.join(QLatin1Char('|'));
            const QList<QPushButton *> buttons = w->findChildren<QPushButton *>();
            ASSERT_FALSE(buttons.isEmpty()) << labels.join(QLatin1Char('|')).toStdString();
            buttons.first()->click();
        },
        QApplication::activeModalWidget());
}

class EditorOptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestEnv::resetRegistry();
        InitializeCore();
        // These three are globals that OK overwrites. They are copied here and put back in
        // TearDown, which also runs after a failed assertion, so no test passes its options on to
        // the next.
        savedFormat = FormatOption;
        savedAssist = CodeAssistOption;
        savedWords = ReserveWords;
        QStringList defaults;
        // The global list and the one in prop start out the same, both from the default words.
        LoadReserveWords(defaults);
        ReserveWords = defaults;
        prop.SetReserveWordList(defaults);
    }
    void TearDown() override
    {
        FormatOption = savedFormat;
        CodeAssistOption = savedAssist;
        ReserveWords = savedWords;
        FinalizeCore();
    }
    // The holder is set before InitWindow, which fills the controls. The dialog is shown without
    // exec(), so the call returns at once, the test works the controls itself, and result() can
    // still be read after OK or Cancel.
    std::unique_ptr<TfrmEditorOption> open()
    {
        auto dialog = std::make_unique<TfrmEditorOption>(nullptr);
        dialog->L_wEditorProp = &prop;
        dialog->InitWindow();
        dialog->show();
        return dialog;
    }
    static void selectColorItem(TfrmEditorOption &d, const char *text)
    {
        // The page is turned first because controls on a page that is not current count as hidden,
        // which would upset the isVisibleTo checks. An item name that is missing or found twice
        // fails the test.
        d.pagEditor->setCurrentWidget(d.tabColor);
        const auto found = d.lstColors->findItems(QString::fromUtf8(text), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        d.lstColors->setCurrentItem(found.first());
    }

    // The dialog keeps a pointer to this holder. As a member of the fixture it outlives the
    // dialogs, which are locals of the tests.
    TEditorProp prop;
    TFormatOption savedFormat;
    TCodeAssistOption savedAssist;
    QStringList savedWords;
};

TEST_F(EditorOptionTest, OutOfRangeValuesComeBackClampedAfterOk)
{
    // Each number starts outside its range: the font size 72 comes back as 50, the tab width 1 as
    // 2 and the delay 100 as 200. No control is touched, so opening the dialog and pressing OK is
    // enough to write the limits back.
    TFont font = prop.Font();
    font.setPointSize(72);
    font.setFamily(QStringLiteral("No Such Face"));
    prop.SetFont(font);
    prop.Caret()->SetTabSpaceCount(1);
    CodeAssistOption.CodeAssistDelayTime = 100;
    auto d = open();
    d->btnOk->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(prop.Font().pointSize(), 50);
    EXPECT_EQ(prop.Caret()->TabSpaceCount(), 2);
    EXPECT_EQ(CodeAssistOption.CodeAssistDelayTime, 200);
    EXPECT_EQ(prop.ScrollBars(), ssBoth);
    // A font the list does not hold is replaced by its first entry.
    EXPECT_EQ(prop.Font().family(), d->lstFontName->itemText(0));
}

// OK writes the options to the settings file before the dialog closes. One
// the disk refuses is told with the dialog open and applies nothing: the
// holder and the records stay as they were, and the exit stores none of it.
// With room again, the same OK applies and stores it.
TEST_F(EditorOptionTest, AnOkTheDiskRefusesAppliesNothing)
{
    // Works on prpEditor instead of the fixture's prop, and so without open(), because the values
    // have to pass through LoadSettings and SaveSettings.
    RegisterEditorSettings();
    LoadSettings();
    const int size = prpEditor->Font().pointSize();
    const int delay = CodeAssistOption.CodeAssistDelayTime;
    const int itemReturn = FormatOption.ItemReturn;
    // What the next start of the program reads: the file alone.
    const auto nextStart = [] {
        RegistryStore::resetAll();
        LoadSettings();
    };
    auto d = std::make_unique<TfrmEditorOption>(nullptr);
    d->L_wEditorProp = prpEditor;
    d->InitWindow();
    d->show();
    d->spnFontSize->setValue(size + 2);
    d->spnCodeAssistDelayTime->setValue(delay + 100);
    // Turns 0 into 1 and 1 into 0, so the choice differs from the stored one whichever it was.
    d->rdoItemReturn.SetItemIndex(1 - itemReturn);
    QString told;
    {
        // The limit lasts until the end of this block, so the second OK further down can write
        // again.
        TFileSizeLimit full(64);
        PressFirstButton(&told);
        d->btnOk->click();
    }
    EXPECT_TRUE(told.startsWith(QStringLiteral("エディタオプションを保存できませんでした。\n"))) << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral("\nエディタオプションは変更していません。"))) << told.toStdString();
    EXPECT_EQ(d->result(), 0) << "the dialog stays open";
    EXPECT_EQ(prpEditor->Font().pointSize(), size);
    EXPECT_EQ(CodeAssistOption.CodeAssistDelayTime, delay);
    EXPECT_EQ(FormatOption.ItemReturn, itemReturn);
    // Saves what the records hold now, as the exit would, and reads it back from the file. A
    // refused value left in a record or in the file would show up in the checks that follow.
    SaveSettings();
    nextStart();
    EXPECT_EQ(prpEditor->Font().pointSize(), size);
    EXPECT_EQ(CodeAssistOption.CodeAssistDelayTime, delay);

    // The controls still hold the values entered before the refusal, so nothing is set again.
    d->btnOk->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(prpEditor->Font().pointSize(), size + 2);
    // No SaveSettings comes before this reload, so the new values can only have been stored by OK
    // itself.
    nextStart();
    EXPECT_EQ(prpEditor->Font().pointSize(), size + 2);
    EXPECT_EQ(CodeAssistOption.CodeAssistDelayTime, delay + 100);
    EXPECT_EQ(FormatOption.ItemReturn, 1 - itemReturn);
    ReleaseEditorSettings();
}

TEST_F(EditorOptionTest, CancelAfterChangesAndInitialWordsChangesNothing)
{
    // A list of one word can't be mistaken for the initial words, which fill more than 1000 lines.
    ReserveWords = {QStringLiteral("ONLY")};
    prop.SetReserveWordList(ReserveWords);
    const TFont font = prop.Font();
    const TColor comment = prop.View()->Colors()->Comment()->Color();
    const bool ruler = prop.Ruler()->Visible();
    auto d = open();
    d->spnFontSize->setValue(font.pointSize() + 4);
    d->chkRulerVisible->setChecked(!ruler);
    d->rdoItemReturn.SetItemIndex(1);
    selectColorItem(*d, "コメント");
    d->chkSameColorFC->setChecked(true);
    // The button asks before it replaces the words, and that message is modal, so the answer is
    // prepared before the click.
    PressFirstButton(nullptr);
    d->btnInitReserveword->click();
    // The initial words have reached the text box but not the global list, which is why Cancel can
    // still drop them.
    EXPECT_GT(d->txtReserve->toPlainText().count(QLatin1Char('\n')), 1000);
    d->btnCancel->click();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(prop.Font(), font);
    EXPECT_EQ(prop.Ruler()->Visible(), ruler);
    EXPECT_EQ(prop.View()->Colors()->Comment()->Color(), comment);
    EXPECT_EQ(ReserveWords, QStringList{QStringLiteral("ONLY")});
    EXPECT_EQ(FormatOption.ItemReturn, savedFormat.ItemReturn);
}

TEST_F(EditorOptionTest, ReservedWordsAreStoredDeduplicatedWithoutEmptyLines)
{
    {
        // OK on an unedited dialog sends the default words through the text box and back, which
        // leaves 1311 of them.
        auto d = open();
        d->btnOk->click();
        EXPECT_EQ(ReserveWords.size(), 1311);
        EXPECT_FALSE(ReserveWords.contains(QString()));
    }
    auto d = open();
    // The empty line and the one of two blanks at the start are dropped, and "WHERE" loses its
    // trailing blank and tab, which leaves three words.
    d->txtReserve->setPlainText(QStringLiteral("\n  \nSELECT\n\nFROM\n\n\n\nWHERE \t\n"));
    d->btnOk->click();
    EXPECT_EQ(ReserveWords, (QStringList{"SELECT", "FROM", "WHERE"}));
}

TEST_F(EditorOptionTest, ABlankInsideAWordKeepsTheDialogOpen)
{
    ReserveWords = {QStringLiteral("A")};
    auto d = open();
    // Blanks around a word are cut off, so " ORDER BY " is reported as "ORDER BY" for the blank
    // inside it. The last line has an ideographic space in it, but the message names the earlier
    // line.
    d->txtReserve->setPlainText(QStringLiteral("SELECT\n ORDER BY \nFROM\u3000X"));
    QString message;
    PressFirstButton(&message);
    d->btnOk->click();
    EXPECT_TRUE(message.contains(QStringLiteral("予約語に空白が含まれているため登録できません。(ORDER BY)")))
        << message.toStdString();
    EXPECT_EQ(d->result(), 0);
    // The dialog turns to the page of the rejected words, although it was opened on no particular
    // one.
    EXPECT_EQ(d->pagEditor->currentWidget(), d->tabReserve);
    EXPECT_EQ(ReserveWords, QStringList{QStringLiteral("A")});
}

TEST_F(EditorOptionTest, ColourItems)
{
    // Colours other than black on yellow, so the check after OK shows that they were really
    // replaced.
    prop.View()->Colors()->Hit()->SetColor(0x123456);
    prop.View()->Colors()->Hit()->SetBkColor(0x654321);
    auto d = open();
    // No colour for search hits means black on yellow.
    selectColorItem(*d, "検索一致文字");
    d->chkSameColorFC->setChecked(true);
    d->chkSameColorBC->setChecked(true);
    // Leaving the item and coming back refills the controls from what the dialog keeps for it.
    // Both boxes are clear again because the item now has colours of its own.
    d->lstColors->setCurrentRow(0);
    selectColorItem(*d, "検索一致文字");
    EXPECT_FALSE(d->chkSameColorFC->isChecked());
    EXPECT_FALSE(d->chkSameColorBC->isChecked());
    EXPECT_FALSE(d->grpStyle->isVisibleTo(d.get()));

    // The ruler's colours also go to the line-number bar.
    selectColorItem(*d, "ルーラー");
    d->SetPanelColor(d->pnlForeColor, 0x0000FF);
    d->SetPanelColor(d->pnlBackColor, 0x00FF00);
    // The panels were set from code, so their colours are carried over by hand before the next
    // item is selected.
    d->ControlsToSample(false);

    // An unticked mark is hidden and keeps its colour.
    selectColorItem(*d, "EOF記号");
    const TColor eof = d->PanelColor(d->pnlForeColor);
    EXPECT_TRUE(d->chkColorEnable->isVisibleTo(d.get()));
    d->chkColorEnable->setChecked(false);

    d->btnOk->click();
    EXPECT_EQ(prop.View()->Colors()->Hit()->Color(), 0x000000);
    // TColor keeps red in the lowest byte and blue in the highest, so 0x00FFFF is red plus green,
    // which is yellow.
    EXPECT_EQ(prop.View()->Colors()->Hit()->BkColor(), 0x00FFFF);
    EXPECT_EQ(prop.Ruler()->Color(), 0x0000FF);
    EXPECT_EQ(prop.Leftbar()->Color(), 0x0000FF);
    EXPECT_EQ(prop.Leftbar()->BkColor(), 0x00FF00);
    EXPECT_FALSE(prop.Marks()->EofMark()->Visible());
    EXPECT_EQ(prop.Marks()->EofMark()->Color(), eof);
}

TEST_F(EditorOptionTest, FormatOptionsPreviewAndStoreOnlyAtOk)
{
    auto d = open();
    const QString before = d->txtFormat->Lines()->GetTextStr();
    d->rdoReserveTran.SetItemIndex(1);
    // The preview is formatted again as soon as the choice changes, now with lower-case words such
    // as "select", while the global option waits for OK.
    EXPECT_NE(d->txtFormat->Lines()->GetTextStr(), before);
    EXPECT_TRUE(d->txtFormat->Lines()->GetTextStr().contains(QStringLiteral("select")));
    EXPECT_EQ(FormatOption.ReserveTrans, savedFormat.ReserveTrans);
    d->rdoItemReturn.SetItemIndex(1);
    EXPECT_FALSE(d->rdoCommaPos.Box->isEnabled());
    // The comma position is disabled by the choice above but can still be set from code, and OK
    // stores it all the same.
    d->rdoCommaPos.SetItemIndex(1);
    // An empty indent box is stored as 0.
    d->txtIndent->setText(QString());
    d->btnOk->click();
    EXPECT_EQ(FormatOption.ReserveTrans, 1);
    EXPECT_EQ(FormatOption.ItemReturn, 1);
    EXPECT_EQ(FormatOption.CommaPos, 1);
    EXPECT_EQ(FormatOption.Indent, 0);
}

TEST_F(EditorOptionTest, ProgrammaticFillingLeavesThePreviewAlone)
{
    prop.Ruler()->SetVisible(true);
    auto d = open();
    // A change while events are off reaches only the control.
    d->L_wEnableEvent = false;
    d->chkRulerVisible->setChecked(false);
    EXPECT_TRUE(d->txtSample->Ruler()->Visible());
    d->L_wEnableEvent = true;
    // The box is already clear, and clearing it again would send no signal. It is ticked first so
    // that the next line is a real change that reaches the sample.
    d->chkRulerVisible->setChecked(true);
    d->chkRulerVisible->setChecked(false);
    EXPECT_FALSE(d->txtSample->Ruler()->Visible());
    // "MS UI Gothic" ends the font list, present or not.
    EXPECT_EQ(d->lstFontName->itemText(d->lstFontName->count() - 1), QStringLiteral("MS UI Gothic"));
}

} // namespace
