/*
 * Drives the input controls as live widgets: text goes in by assignment, simulated keys or the
 * clipboard, and the tests read back text, state or focus. Many tests are tables that run each row
 * on fresh controls. Others are step sequences on one control, where an expectation depends on the
 * state left by the steps before it, so their order matters. The focus tests share a form whose
 * window must be active before keys are sent, because they judge a key by which widget holds the
 * focus afterwards.
 */
#include "core/zkstdctl.h"

#include <QApplication>
#include <QSignalSpy>
#include <QClipboard>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

struct FilterCase
{
    const char *typed;
    bool allowMinus;
    const char *shown;
};

// Typed, pasted and assigned text alike pass the numeric filter.
TEST(TzkNumEdit, FiltersEveryTextToANumber)
{
    // The last point wins, so 1.2.3 becomes 12.3, while a lone point stays. Where a minus is
    // allowed it moves to the front from any place and doubles collapse: 1-2 gives -12 and --5
    // gives -5. The full-width digit is dropped although Unicode calls it a digit.
    const FilterCase cases[] = {
        {"1,234.5", false, "1234.5"}, {"1.2.3", false, "12.3"}, {"1e5", false, "15"}, {"５", false, ""},
        {"7５", false, "7"},          {"5-", true, "-5"},       {"--5", true, "-5"},  {"-5", false, "5"},
        {" 12 ", false, "12"},        {".", false, "."},        {"-", true, "-"},     {"1-2", true, "-12"},
    };
    for (const FilterCase &c : cases) {
        SCOPED_TRACE(c.typed);
        TzkNumEdit edit;
        // The switch is set before the text arrives, since the text is filtered on its way in.
        edit.SetAllowMinus(c.allowMinus);
        edit.setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.shown));

        TzkNumEdit typed;
        typed.SetAllowMinus(c.allowMinus);
        // The spy starts on the empty field, so it records each change. A recorded text that
        // NumericText returns unchanged was already filtered when the signal went out.
        QSignalSpy changes(&typed, &QLineEdit::textChanged);
        const QString input = QString::fromUtf8(c.typed);
        bool ascii = true;
        for (const QChar ch : input)
            ascii = ascii && ch.unicode() < 0x80;
        // Typed key by key where the test's keyboard can, else as a paste.
        if (ascii)
            QTest::keyClicks(&typed, input);
        else
            typed.insert(input);
        EXPECT_EQ(typed.text(), QString::fromUtf8(c.shown));
        // Listeners never see the unfiltered text.
        for (const QList<QVariant> &args : changes)
            EXPECT_EQ(args.at(0).toString(), typed.NumericText(args.at(0).toString()));
    }
}

// The tenth key is refused and the first nine digits stay. A value of nine digits still fits an
// int, as 999999999 is below 2147483647.
TEST(TzkNumEdit, MaximumLengthRefusesATenthDigit)
{
    TzkNumEdit edit;
    edit.setMaxLength(9);
    QTest::keyClicks(&edit, QStringLiteral("1234567890"));
    EXPECT_EQ(edit.text(), QStringLiteral("123456789"));
}

TEST(TzkNumEdit, ReadsValues)
{
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. An empty field and a lone
    // point read as 0, and a number too large for int stops at INT_MAX instead of wrapping.
    const std::pair<const char *, int> ints[] = {
        {"2.5", 2}, {"3.5", 4}, {"", 0}, {".", 0}, {"7", 7}, {"0.4", 0}, {"99999999999", INT_MAX},
    };
    for (const auto &[text, value] : ints) {
        SCOPED_TRACE(text);
        TzkNumEdit edit;
        edit.setText(QString::fromLatin1(text));
        EXPECT_EQ(edit.ValueInt(), value);
    }
    TzkNumEdit edit;
    edit.setText(QStringLiteral("12.25"));
    EXPECT_DOUBLE_EQ(edit.ValueFloat(), 12.25);
}

TEST(TzkNumEdit, WritesValuesLeavingAnEmptyFieldEmptyForZero)
{
    struct Case
    {
        const char *before;
        double value;
        bool asInt;
        bool allowMinus;
        const char *after;
    };
    // Zero depends on what the field held: an empty one stays empty, one showing 7 changes to 0.
    // Written values pass the filter too, so -3 loses its sign unless a minus is allowed. A third
    // is cut to 15 significant digits.
    const Case cases[] = {
        {"", 0, true, false, ""},
        {"", 0, false, false, ""},
        {"", 7, true, false, "7"},
        {"7", 0, true, false, "0"},
        {"7", 0, false, false, "0"},
        {"", -3, true, false, "3"},
        {"", -3, true, true, "-3"},
        {"", 2.5, false, false, "2.5"},
        // No exponent notation: the filter would turn 1E20 into 120.
        {"", 1e20, false, false, "100000000000000000000"},
        {"", 0.00001, false, false, "0.00001"},
        {"", 1.0 / 3, false, false, "0.333333333333333"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.before) + " <- " + std::to_string(c.value));
        TzkNumEdit edit;
        edit.SetAllowMinus(c.allowMinus);
        edit.setText(QString::fromLatin1(c.before));
        // Rows marked asInt hold whole numbers, so the cast loses nothing.
        if (c.asInt)
            edit.SetValueInt(int(c.value));
        else
            edit.SetValueFloat(c.value);
        EXPECT_EQ(edit.text(), QString::fromLatin1(c.after));
    }
}

TEST(TextToFloatDef, GivesTheDefaultForNonNumbers)
{
    // The default 9 differs from every readable result here, so a fallback cannot pass for a
    // parsed value. Unlike the edit's filter, this reader takes an exponent (-2e3 is -2000) and
    // refuses a text with a comma outright instead of skipping the comma.
    EXPECT_DOUBLE_EQ(TextToFloatDef(QStringLiteral("1.5"), 9), 1.5);
    EXPECT_DOUBLE_EQ(TextToFloatDef(QStringLiteral("-2e3"), 9), -2000);
    EXPECT_DOUBLE_EQ(TextToFloatDef(QStringLiteral("1,5"), 9), 9);
    EXPECT_DOUBLE_EQ(TextToFloatDef(QStringLiteral("abc"), 9), 9);
    EXPECT_DOUBLE_EQ(TextToFloatDef(QString(), -1), -1);
}

// The ideographic space and the no-break space count as content. QString::trimmed() strips both,
// so an IsNull built on it would fail those two rows.
TEST(InputControls, IsNullTrimsOnlyBlanksAndControlCharacters)
{
    const std::pair<QString, bool> cases[] = {
        {QString(), true},
        {QStringLiteral("   "), true},
        {QStringLiteral("\t\t"), true},
        {QStringLiteral(" \r\n"), true},
        {QStringLiteral("\u3000"), false},
        {QStringLiteral("\u00A0"), false},
        {QStringLiteral("0"), false},
    };
    for (const auto &[text, null] : cases) {
        SCOPED_TRACE(text.toStdString());
        TzkStrEdit edit;
        edit.setText(text);
        EXPECT_EQ(edit.IsNull(), null);
        TzkComboBox combo;
        combo.SetText(text);
        EXPECT_EQ(combo.IsNull(), null);
    }
}

// The state is a comparison made on request, not a flag set by editing: returning to the saved
// text makes the control unchanged again. Case and trailing blanks count as differences.
TEST(InputControls, IsChangedComparesWithTheSavedValue)
{
    TzkStrEdit edit;
    EXPECT_FALSE(edit.IsChanged()); // never saved: compares with the empty text
    edit.setText(QStringLiteral("abc"));
    EXPECT_TRUE(edit.IsChanged());
    edit.Save();
    EXPECT_FALSE(edit.IsChanged());
    edit.setText(QStringLiteral("ABC"));
    EXPECT_TRUE(edit.IsChanged());
    edit.setText(QStringLiteral("abc"));
    EXPECT_FALSE(edit.IsChanged());
    edit.setText(QStringLiteral("abc "));
    EXPECT_TRUE(edit.IsChanged());

    TzkCheckBox check;
    check.setTristate(true);
    // isChecked() is true for both the partial and the checked state, so the saved value has to be
    // the full check state for this change to be noticed.
    check.setCheckState(Qt::PartiallyChecked);
    check.Save();
    check.setCheckState(Qt::Checked);
    EXPECT_TRUE(check.IsChanged());
    check.setCheckState(Qt::PartiallyChecked);
    EXPECT_FALSE(check.IsChanged());

    TzkRadioButton radio;
    radio.Save();
    radio.setChecked(true);
    EXPECT_TRUE(radio.IsChanged());
    // This moves the saved value to the button's present state without touching the button.
    radio.SetSaveValue(true);
    EXPECT_FALSE(radio.IsChanged());

    TzkComboBox combo;
    combo.addItems({QStringLiteral("dbo"), QStringLiteral("sales")});
    combo.SetText(QStringLiteral("dbo"));
    combo.Save();
    combo.SetText(QStringLiteral("sales"));
    EXPECT_TRUE(combo.IsChanged());
    EXPECT_EQ(combo.SaveValue(), QStringLiteral("dbo"));
}

TEST(InputControls, CharCaseAppliesToTypedText)
{
    TzkStrEdit edit;
    edit.SetCharCase(ecUpperCase);
    QTest::keyClicks(&edit, QStringLiteral("dbo.t"));
    EXPECT_EQ(edit.text(), QStringLiteral("DBO.T"));
    TzkComboBox combo;
    combo.SetCharCase(ecLowerCase);
    // The keys go to the inner line edit, which is what takes typing in an editable combo box.
    QTest::keyClicks(combo.lineEdit(), QStringLiteral("AbC"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("abc"));
}

TEST(InputControls, CaseOfTypedTextOnly)
{
    TzkStrEdit edit;
    edit.SetCharCase(ecUpperCase);
    edit.SetCaseTypedOnly(true);
    edit.setText(QStringLiteral("abc"));
    EXPECT_EQ(edit.text(), QStringLiteral("abc")) << "assigned text stays";
    edit.setFocus();
    edit.setCursorPosition(3);
    QTest::keyClicks(&edit, QStringLiteral("d"));
    EXPECT_EQ(edit.text(), QStringLiteral("abcD")) << "only the typed character takes the case";
    // Inserting in the middle shows that the characters on both sides keep their case; the
    // Backspace that follows removes just the X.
    edit.setCursorPosition(1);
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_EQ(edit.text(), QStringLiteral("aXbcD"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("abcD")) << "a deletion re-cases nothing";
    QApplication::clipboard()->setText(QStringLiteral("ef"));
    edit.setCursorPosition(4);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("abcDEF")) << "pasted text too";

    // Without the switch an assigned text takes the case as well.
    TzkStrEdit plain;
    plain.SetCharCase(ecUpperCase);
    plain.setText(QStringLiteral("abc"));
    EXPECT_EQ(plain.text(), QStringLiteral("ABC"));
}

TEST(InputControls, DropDownRefillsTheListBeforeItShows)
{
    TzkComboBox combo;
    combo.SetEditable(true);
    int calls = 0;
    // The callback empties and refills the very list that is being opened. The results are checked
    // without running the event loop, so it has to be called within showPopup(), and once only.
    combo.OnDropDown = [&] {
        ++calls;
        combo.clear();
        combo.addItems({QStringLiteral("master"), QStringLiteral("SalesDB")});
    };
    combo.showPopup();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(1), QStringLiteral("SalesDB"));
    combo.hidePopup();
}

// The combo box is editable without its list's window, which is built when
// the list first opens; then it is the list an editable QComboBox shows.
TEST(InputControls, ComboListIsBuiltWhenItFirstOpensAsQtBuildsIt)
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *zk = new TzkComboBox(&form);
    auto *qt = new QComboBox(&form);
    qt->setEditable(true);
    // QComboBox shows ten rows by default. With 30 items and 20 visible rows both lists must
    // scroll, so equal geometry also proves the row limit of TzkComboBox.
    qt->setMaxVisibleItems(20);
    auto *other = new QLineEdit(&form);
    for (QComboBox *c : {static_cast<QComboBox *>(zk), qt}) {
        for (int i = 0; i < 30; ++i)
            c->addItem(QStringLiteral("データベース %1").arg(i));
        layout->addWidget(c);
    }
    layout->addWidget(other);
    form.resize(300, 200);
    form.show();
    // The focus is parked on a third field, so that neither combo box is drawn with a cursor or
    // focus frame when the pictures are compared.
    other->setFocus();
    QApplication::processEvents();

    EXPECT_TRUE(zk->isEditable());
    EXPECT_FALSE(zk->lineEdit()->hasFrame());
    EXPECT_EQ(zk->lineEdit()->completer(), nullptr);
    // The list's window would be a QFrame directly under the combo box. This has to be checked
    // before view() or showPopup() is called, as either one builds it.
    EXPECT_TRUE(zk->findChildren<QFrame *>(Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_EQ(zk->sizeHint(), qt->sizeHint());
    EXPECT_EQ(zk->grab().toImage(), qt->grab().toImage());

    QList<QRect> lists;
    for (QComboBox *c : {static_cast<QComboBox *>(zk), qt}) {
        c->showPopup();
        QApplication::processEvents();
        QWidget *list = c->view()->window();
        // Each combo box adds two entries, so 0 and 1 belong to TzkComboBox, 2 and 3 to QComboBox.
        // The window's position is taken relative to its combo box because the two sit at
        // different heights.
        lists << QRect(list->pos() - c->mapToGlobal(QPoint()), list->size()) << c->view()->geometry();
        EXPECT_EQ(c->view()->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        c->hidePopup();
    }
    EXPECT_EQ(lists.at(0), lists.at(2)); // the list's window, from its combo box
    EXPECT_EQ(lists.at(1), lists.at(3)); // the list in it
}

// Both conditions are needed: the request with -1 does nothing in single selection, and a request
// with 1 does nothing even where several items may be selected.
TEST(TzkListBox, SelectAllRequestNeedsMultipleSelection)
{
    TzkListBox list;
    list.addItems({"a", "b", "c"});
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.SetSel(0, -1);
    EXPECT_EQ(list.selectedItems().size(), 0);
    list.setSelectionMode(QAbstractItemView::ExtendedSelection);
    list.SetSel(0, 1);
    EXPECT_EQ(list.selectedItems().size(), 0);
    list.SetSel(0, -1);
    EXPECT_EQ(list.selectedItems().size(), 3);
}

// A small form of five fields in tab order, for the focus keys.
class FocusKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&form);
        // Qt's default tab order follows the order of creation under the form, so the order of
        // these lines decides which neighbour a key leads to.
        first = new TzkStrEdit(&form);
        num = new TzkNumEdit(&form);
        combo = new TzkComboBox(&form);
        check = new TzkCheckBox(QStringLiteral("確認"), &form);
        last = new TzkStrEdit(&form);
        for (QWidget *w : std::initializer_list<QWidget *>{first, num, combo, check, last})
            layout->addWidget(w);
        form.show();
        form.activateWindow();
        // Without an active window there is no focus widget. A fatal failure here keeps the test
        // body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // The Tab reason makes a line edit select all its text on entry, which the number field test
    // relies on. A failed ASSERT leaves only this helper; the calling test goes on.
    void focus(QWidget *w)
    {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), w);
    }
    QWidget *afterKey(QWidget *w, Qt::Key key)
    {
        QTest::keyClick(w, key);
        return QApplication::focusWidget();
    }

    // The form owns the five controls, so the pointers below are never deleted by hand.
    QWidget form;
    TzkStrEdit *first = nullptr;
    TzkNumEdit *num = nullptr;
    TzkComboBox *combo = nullptr;
    TzkCheckBox *check = nullptr;
    TzkStrEdit *last = nullptr;
};

TEST_F(FocusKeys, EnterAndArrowsMoveLikeADataEntrySheet)
{
    focus(first);
    EXPECT_EQ(afterKey(first, Qt::Key_Return), num);
    EXPECT_EQ(afterKey(num, Qt::Key_Up), first);
    EXPECT_EQ(afterKey(first, Qt::Key_Down), num);
    focus(check);
    EXPECT_EQ(afterKey(check, Qt::Key_Enter), last);

    // Left only at the very start, Right only at the end.
    focus(last);
    last->setText(QStringLiteral("ab"));
    last->setCursorPosition(1);
    // The first Left only moves the cursor from 1 to 0; the second finds it at the start and
    // leaves the field.
    EXPECT_EQ(afterKey(last, Qt::Key_Left), last);
    EXPECT_EQ(afterKey(last, Qt::Key_Left), check);
    focus(first);
    first->setText(QStringLiteral("ab"));
    first->setCursorPosition(1);
    EXPECT_EQ(afterKey(first, Qt::Key_Right), first);
    EXPECT_EQ(afterKey(first, Qt::Key_Right), num);
}

TEST_F(FocusKeys, ANumberFieldJustEnteredKeepsTheFocusOnSideArrows)
{
    num->setText(QStringLiteral("123"));
    focus(num);
    ASSERT_EQ(num->selectedText(), QStringLiteral("123"));
    EXPECT_EQ(afterKey(num, Qt::Key_Left), num);
    // The Left before may have dropped the selection, so it is made again to test Right from the
    // same state.
    num->selectAll();
    EXPECT_EQ(afterKey(num, Qt::Key_Right), num);

    // In an empty field the cursor is at the start and at the end at once, so either arrow leaves.
    num->clear();
    EXPECT_EQ(afterKey(num, Qt::Key_Left), first);
    focus(num);
    EXPECT_EQ(afterKey(num, Qt::Key_Right), combo);
}

TEST_F(FocusKeys, ComboLeavesUpAndDownToItsItemsAndMovesOnSidesAsAList)
{
    combo->addItems({QStringLiteral("A"), QStringLiteral("B")});
    // As a plain list the combo box has no text cursor to move, so the side arrows are free to
    // change the focus.
    combo->SetEditable(false);
    combo->setCurrentIndex(0);
    focus(combo);
    EXPECT_EQ(afterKey(combo, Qt::Key_Down), combo);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(afterKey(combo, Qt::Key_Left), num);
    focus(combo);
    EXPECT_EQ(afterKey(combo, Qt::Key_Right), check);
}

TEST_F(FocusKeys, WantTabsKeepsTabAndSwitchesOffMoves)
{
    first->SetWantTabs(true);
    focus(first);
    EXPECT_EQ(afterKey(first, Qt::Key_Tab), first);
    first->SetWantTabs(false);
    EXPECT_EQ(afterKey(first, Qt::Key_Tab), num);

    // With these switches off the keys no longer move the focus: Return and Down stay in the
    // field.
    first->SetWantReturns(false);
    first->SetWantArrow(false);
    focus(first);
    EXPECT_EQ(afterKey(first, Qt::Key_Return), first);
    EXPECT_EQ(afterKey(first, Qt::Key_Down), first);
}

// Text set during a visit counts as changed until the focus has left and come back; by then it is
// the saved value.
TEST_F(FocusKeys, AutoSaveSavesOnEachVisit)
{
    last->SetAutoSave(true);
    focus(last);
    last->setText(QStringLiteral("changed"));
    EXPECT_TRUE(last->IsChanged());
    focus(first);
    focus(last);
    EXPECT_FALSE(last->IsChanged());
    EXPECT_EQ(last->SaveValue(), QStringLiteral("changed"));
}

} // namespace
