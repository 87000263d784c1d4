/*
 * Tests two dialogs that tick databases in a list: one picks what the object tree shows and keeps
 * it in the registry per server, the other picks reference databases and hands them back through
 * the caller's list. ShowWindow blocks while its dialog is open, so each test registers its steps
 * with WhenModal first and checks the captured results after the call returns. Where a warning
 * opens over the dialog, its handler is registered inside the dialog's own handler, before the
 * button that raises it is pressed.
 */
#include "connection/testhelpers.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/modal.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "mainwindow/fdbselect.h"
#include "mainwindow/fproject.h"

#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QPushButton>

namespace {

// The databases in the order the dialogs list them, which ignores case: SalesDB stands between
// msdb and tempdb. Comparisons against this list check the order as well as the names.
const QStringList kDatabases{"InventoryDB", "master", "model", "msdb", "SalesDB", "tempdb", "人事DB"};

// Collects the ticked names from top to bottom, so the result has the list's order and not the
// order of ticking. The dialog must contain chkUserList.
QStringList ticked(QWidget *dialog)
{
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("chkUserList"));
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            names << list->item(i)->text();
    return names;
}

// Compares names exactly, case included. A name without a row changes nothing, which a test
// notices only through its later expectations.
void tick(QWidget *dialog, const QString &name, bool on)
{
    auto *list = dialog->findChild<QListWidget *>(QStringLiteral("chkUserList"));
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == name)
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// click() runs the button's handler before it returns, so a warning raised by the button opens and
// closes inside this call.
void press(QWidget *dialog, const char *button)
{
    dialog->findChild<QPushButton *>(QLatin1String(button))->click();
}

class DatabaseSelectionTest : public ConnectionWindowTest
{
protected:
    // Returns the server's stored list, one name per line, or a marker if the server has no key,
    // which shows that nothing was saved for it.
    QString stored(const QString &server)
    {
        TzkRegistry reg;
        const QString key = ZK_REG_ROOT + QStringLiteral("\\OBJECTTREE\\") + server;
        if (!reg.KeyExists(key) || !reg.OpenKey(key, false))
            return QStringLiteral("<none>");
        return reg.ReadString(QStringLiteral("DataBase"));
    }
};

TEST_F(DatabaseSelectionTest, TheTreesListIsKeptPerServer)
{
    TfrmObject *form = logon();
    TfrmObject *other = logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("srv2"));
    {
        TzkRegistry reg;
        // The key is created here because nothing has been stored for srv1 yet. The block ends the
        // helper's life before the dialog opens.
        ASSERT_TRUE(reg.OpenKey(form->TreeSettingsKey(), true));
        reg.WriteString(QStringLiteral("DataBase"), QStringLiteral("salesdb\r\ngone\r\n人事DB\r\n"));
    }
    QStringList first;
    QString caption, label;
    WhenModal([&](QWidget *d) {
        caption = d->windowTitle();
        label = d->findChild<QLabel *>(QStringLiteral("lblTitle"))->text();
        first = ticked(d);
        tick(d, QStringLiteral("InventoryDB"), true);
        press(d, "btnOK");
    });
    EXPECT_TRUE(TfrmProject::ShowWindow(form));
    EXPECT_EQ(caption, "表示データベース設定");
    EXPECT_EQ(label, "表示するデータベース");
    EXPECT_EQ(first, (QStringList{"SalesDB", "人事DB"})) << "any case; a name gone from the server is dropped";
    // The stored text is rebuilt from the ticked rows: salesdb takes the server's spelling, the
    // missing name goes, and CR LF follows the last name too.
    EXPECT_EQ(stored(QStringLiteral("srv1")), "InventoryDB\r\nSalesDB\r\n人事DB\r\n");
    EXPECT_EQ(stored(QStringLiteral("srv2")), "<none>") << "another server's tree is not touched";

    // Cancel stores nothing.
    WhenModal([&](QWidget *d) {
        tick(d, QStringLiteral("master"), true);
        press(d, "btnCancel");
    });
    EXPECT_FALSE(TfrmProject::ShowWindow(other));
    EXPECT_EQ(stored(QStringLiteral("srv2")), "<none>");
}

TEST_F(DatabaseSelectionTest, NothingTickedIsRefusedWithAWarning)
{
    TfrmObject *form = logon();
    QString warning;
    bool stillOpen = false;
    WhenModal([&](QWidget *d) {
        EXPECT_TRUE(ticked(d).isEmpty());
        // This handler is meant for the warning that opens over d, not for d itself, and must be
        // in place before OK is pressed below. It also completes the dialog: the second OK is
        // pressed while the first press is still running.
        WhenModal(
            [&](QWidget *box) {
                warning = box->findChild<QLabel *>(QStringLiteral("Message"))->text();
                box->findChild<QPushButton *>(QStringLiteral("OK"))->click();
                stillOpen = d->isVisible();
                tick(d, QStringLiteral("SalesDB"), true);
                press(d, "btnOK");
            },
            d);
        press(d, "btnOK");
    });
    EXPECT_TRUE(TfrmProject::ShowWindow(form));
    EXPECT_EQ(warning, "表示するデータベースを最低一つは選択して下さい。");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(stored(QStringLiteral("srv1")), "SalesDB\r\n");
}

// Rows of Latin and Japanese names are equally tall, with room between the
// check boxes.
TEST_F(DatabaseSelectionTest, EveryRowIsEquallyTallWithAGapBetweenTheBoxes)
{
    TfrmObject *form = logon();
    QList<int> heights;
    int indicator = 0;
    WhenModal([&](QWidget *d) {
        // Measured while the dialog is open, since the rows get their rectangles from the list's
        // layout.
        auto *list = d->findChild<QListWidget *>(QStringLiteral("chkUserList"));
        indicator = list->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, list);
        for (int i = 0; i < list->count(); ++i)
            heights << list->visualItemRect(list->item(i)).height();
        press(d, "btnCancel");
    });
    TfrmProject::ShowWindow(form);
    // With an empty list the loop below would check nothing and the test would pass.
    ASSERT_EQ(heights.size(), kDatabases.size());
    for (int h : heights) {
        EXPECT_EQ(h, heights.first());
        EXPECT_GE(h, indicator + 4);
    }
}

TEST_F(DatabaseSelectionTest, TheReferenceSelectionStartsWithEveryDatabase)
{
    TfrmObject *form = logon();
    QStringList names;
    QStringList first;
    QString caption;
    WhenModal([&](QWidget *d) {
        caption = d->windowTitle();
        first = ticked(d);
        press(d, "btnClear");
        EXPECT_TRUE(ticked(d).isEmpty());
        // Ticked against the list's order on purpose, to show that the result follows the list.
        tick(d, QStringLiteral("人事DB"), true);
        tick(d, QStringLiteral("InventoryDB"), true);
        press(d, "btnOK");
    });
    EXPECT_TRUE(Tfrmdbselect::ShowWindow(form, QString(), names));
    EXPECT_EQ(caption, "参照データベース");
    EXPECT_EQ(first, kDatabases) << "an empty choice ticks every database";
    EXPECT_EQ(names, (QStringList{"InventoryDB", "人事DB"})) << "in list order";

    // The choice comes back ticked; cancel leaves it as it was.
    WhenModal([&](QWidget *d) {
        first = ticked(d);
        press(d, "btnAll");
        EXPECT_EQ(ticked(d), kDatabases);
        press(d, "btnCancel");
    });
    // A name without a row cannot be ticked, so the dialog opens with the other two. Cancel must
    // still leave it in the caller's list.
    names << QStringLiteral("not_there");
    EXPECT_FALSE(Tfrmdbselect::ShowWindow(form, QString(), names));
    EXPECT_EQ(first, (QStringList{"InventoryDB", "人事DB"}));
    EXPECT_EQ(names, (QStringList{"InventoryDB", "人事DB", "not_there"}));

    QString warning;
    WhenModal([&](QWidget *d) {
        press(d, "btnClear");
        WhenModal(
            [&](QWidget *box) {
                warning = box->findChild<QLabel *>(QStringLiteral("Message"))->text();
                box->findChild<QPushButton *>(QStringLiteral("OK"))->click();
                press(d, "btnCancel");
            },
            d);
        press(d, "btnOK");
    });
    EXPECT_FALSE(Tfrmdbselect::ShowWindow(form, QString(), names));
    EXPECT_EQ(warning, "参照するデータベースを最低一つは選択して下さい。");
}

TEST_F(DatabaseSelectionTest, AFailingDatabaseListShowsNoDialog)
{
    TfrmObject *form = logon();
    // Set after the logon, so the logon itself is not affected. From here on, the query for the
    // database names fails with error 4060. No modal handler is registered, because the exception
    // must leave ShowWindow before a dialog opens.
    rules("rule exact: select name from master.dbo.sysdatabases where has_dbaccess(name) = 1\n"
          "  error: 4060, 1, 11, 1, Cannot open the catalogue\n");
    QStringList names;
    EXPECT_THROW(TfrmProject::ShowWindow(form), EDBError);
    EXPECT_THROW(Tfrmdbselect::ShowWindow(form, QString(), names), EDBError);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The tree's third setting opens the dialog of the main window's folder.
TEST_F(DatabaseSelectionTest, TheTreesSettingOpensIt)
{
    TfrmObject *form = logon();
    WhenModal([&](QWidget *d) {
        tick(d, QStringLiteral("master"), true);
        press(d, "btnOK");
    });
    // Qt sends activated() for a user's choice and not when code changes the index, so the test
    // emits it. Index 2 is the third entry; when the call returns, the dialog has been answered
    // and the tree holds just the ticked database.
    emit form->cmbTree->activated(2);
    EXPECT_EQ(form->Disp, 2);
    EXPECT_EQ(form->lstTree->TopItem(0)->Count(), 1);
    EXPECT_EQ(form->lstTree->TopItem(0)->Item(0)->Text(), "master");
}

} // namespace
