// The join dialog: its columns and comparison, OK, Cancel and delete.
#include "../core/modal.h"
#include "designerfixture.h"

#include "core/zkstdctl.h"
#include "sqlwindow/fsqlbldc.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Fixture with one join between two boxes, a and b. Each test changes the join through the dialog
// or loads it into a form, then reads it back from the join object.
class JoinDialogTest : public DesignerTest
{
protected:
    void SetUp() override
    {
        DesignerTest::SetUp();
        a = box("Orders", "a", {"OrderID", "CustomerID", "ShipVia"});
        b = box("Customers", "b", {"CustomerID", "Name"}, {}, QPoint(300, 16));
        // Constructing the join also enters it in the designer's Connects(), which the delete test
        // reads back.
        join = new TzkSQLBuildConnect(designer, a, b, "CustomerID", "CustomerID");
        join->SetConnectType(ctGE);
    }
    static QStringList items(const TzkComboBox *combo)
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }
    // Uses a connect type's value as a position among the radio buttons, so the buttons must be
    // found in the order of the enum.
    static void check(TfrmSQLBldConnect *form, int index)
    {
        form->rdoConnectType->findChildren<QRadioButton *>().at(index)->setChecked(true);
    }
    // Runs the dialog, acting on it once it shows.
    bool run(const std::function<void(TfrmSQLBldConnect *)> &act)
    {
        // The action is set up first because ShowWindow does not return until the dialog closes;
        // act must therefore end by closing it. The result is true after OK or delete and false
        // after Cancel.
        WhenModal([&](QWidget *w) { act(qobject_cast<TfrmSQLBldConnect *>(w)); });
        return TfrmSQLBldConnect::ShowWindow(join);
    }

    TzkSQLBuildTable *a = nullptr;
    TzkSQLBuildTable *b = nullptr;
    TzkSQLBuildConnect *join = nullptr;
};

TEST_F(JoinDialogTest, ShowsTheColumnsWithoutStarAndTheJoinsChoice)
{
    TfrmSQLBldConnect form;
    form.SetConnect(join);
    EXPECT_EQ(form.windowTitle(), "結合");
    EXPECT_EQ(form.size(), QSize(532, 193));
    EXPECT_EQ(form.property("HelpContext").toInt(), 51100);
    EXPECT_EQ(form.grpTable1->title(), " Orders の列選択 ");
    EXPECT_EQ(form.grpTable2->title(), " Customers の列選択 ");
    EXPECT_EQ(items(form.cmbColumn1), (QStringList{"OrderID", "CustomerID", "ShipVia"}));
    EXPECT_EQ(items(form.cmbColumn2), (QStringList{"CustomerID", "Name"}));
    EXPECT_EQ(form.cmbColumn1->Text(), "CustomerID");
    EXPECT_EQ(form.cmbColumn2->Text(), "CustomerID");
    EXPECT_FALSE(form.cmbColumn1->isEditable());
    EXPECT_EQ(form.rdoConnectType->title(), " 結合条件 ");
    QStringList captions;
    for (const QRadioButton *r : form.rdoConnectType->findChildren<QRadioButton *>())
        captions << r->text();
    // This order ties a button's position to its connect type, and check() and ConnectTypeIndex()
    // depend on it.
    EXPECT_EQ(captions, (QStringList{"＝", "＞", ">=", "＜", "<=", "!="}));
    EXPECT_EQ(form.ConnectTypeIndex(), int(ctGE));
    QStringList buttons;
    for (const QPushButton *p : {form.btnOk, form.btnDelete, form.btnCancel, form.btnHelp})
        buttons << p->text();
    EXPECT_EQ(buttons, (QStringList{"OK", "削除", "キャンセル", "ヘルプ"}));
    if (qEnvironmentVariableIsSet("ZK_SCREENSHOT_DIR")) {
        form.show();
        QApplication::processEvents();
        form.grab().save(qEnvironmentVariable("ZK_SCREENSHOT_DIR") + QStringLiteral("/joindialog.png"));
    }

    // A column the box does not list (exact names) selects nothing.
    join->SetFromColumn("customerid");
    // The same form is loaded a second time, so the earlier selection must be replaced and not
    // left standing.
    form.SetConnect(join);
    EXPECT_EQ(form.cmbColumn1->currentIndex(), -1);
}

TEST_F(JoinDialogTest, OkStoresTheChoiceKeepsTheOuterJoinAndMovesTheLine)
{
    join->SetJoinType(jtLeftOuter);
    join->CalcLines();
    // The line's height while it starts at CustomerID, row 1 of box a. It is the base for the
    // comparison after OK.
    const int before = join->Lines()[0].y();
    const bool ok = run([](TfrmSQLBldConnect *form) {
        form->cmbColumn1->setCurrentIndex(2); // ShipVia, one row lower
        check(form, ctLE);
        form->btnOk->click();
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(join->FromColumn(), "ShipVia");
    EXPECT_EQ(join->ToColumn(), "CustomerID");
    EXPECT_EQ(join->ConnectType(), ctLE);
    // The dialog has no choice of kind: OK must not make the query an inner
    // join behind the user's back.
    EXPECT_EQ(join->JoinType(), jtLeftOuter);
    join->CalcLines();
    // From row 1 to row 2 (ShipVia) the line's start drops by exactly one item height.
    EXPECT_EQ(join->Lines()[0].y(), before + a->ItemList()->ItemHeight());
}

TEST_F(JoinDialogTest, CancelKeepsTheJoinAsItWas)
{
    join->SetJoinType(jtRightOuter);
    const bool ok = run([](TfrmSQLBldConnect *form) {
        form->cmbColumn1->setCurrentIndex(0);
        // Column and comparison are both changed before Cancel, so a dialog that wrote its choices
        // straight to the join would fail here.
        check(form, ctEQ);
        form->btnCancel->click();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(join->FromColumn(), "CustomerID");
    EXPECT_EQ(join->ConnectType(), ctGE);
    EXPECT_EQ(join->JoinType(), jtRightOuter);
}

TEST_F(JoinDialogTest, DeleteFreesTheJoinAndReturnsTrue)
{
    // A second join between the same two boxes shows that delete removes the edited join and not
    // whatever links the boxes.
    auto *other = new TzkSQLBuildConnect(designer, a, b, "OrderID", "Name");
    const bool ok = run([](TfrmSQLBldConnect *form) { form->btnDelete->click(); });
    EXPECT_TRUE(ok);
    // The join pointer is dangling by now, so the check compares the designer's list with the
    // other join alone.
    EXPECT_EQ(designer->Connects(), TzkSQLBuildConnectList{other});
}

} // namespace
