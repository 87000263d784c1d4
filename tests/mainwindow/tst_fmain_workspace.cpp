/*
 * Exercises the main window's strip of stored objects and its menu of recently used ones, both
 * tied to the connection an object came from. The fixture swaps the windows that commands open for
 * recorders, so a test reads from opened and args what a command asked for. Entries live in the
 * global WorkSpaceList; the strip shows those whose connection is open, and LoadWorkSpace reads
 * back what was stored. A test logs on first, because entries of a closed connection are not
 * listed, then fills the strip, selects rows and calls the menu handlers directly.
 */
#include "connection/testhelpers.h"

#include "connection/fobject_open.h"
#include "controls/zkcomctrls.h"
#include "core/modal.h"
#include "core/zkstsbar.h"
#include "core/zksub_workspace.h"
#include "platform/registry/regstore.h"
#include "support/windows/windowdouble.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

namespace {

// WorkSpaceList and RecentObjectLists are globals that outlive a test, so they are emptied both
// before and after it; entries left over would change the counts the tests compare.
class WorkSpaceTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        zkOption.TreeSort = 0;
        RegisterWindowDoubles(CommandWindowClasses());
        WorkSpaceList.clear();
        RecentObjectLists.clear();
        // One recorder serves these five classes because the lambda copies its own name. It also
        // holds a pointer to this fixture, so it must not be called after the test; TearDown
        // registers the plain doubles again for that reason.
        for (const char *c : {"TfrmTable", "TfrmView", "TfrmIndex", "TfrmSource", "TfrmExecProc"}) {
            const QString name = QString::fromLatin1(c);
            RegisterWindow(name, [this, name](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
                // The class name and the connection text are joined by an @, which gives for
                // example "TfrmTable@zkdemo @ srv1.SalesDB". The tests compare this whole string,
                // so it proves the window kind and the connection together.
                opened << name + QLatin1Char('@') + owner->GetConnectInfo(QString(), QString(), true);
                args << a;
                // No window is made: the command gets null, and the test looks at nothing but the
                // two records.
                return nullptr;
            });
        }
    }
    void TearDown() override
    {
        RegisterWindowDoubles(CommandWindowClasses());
        WorkSpaceList.clear();
        RecentObjectLists.clear();
        ConnectionWindowTest::TearDown();
    }
    // The object list of `form` with these items, all selected; sub-item 5
    // holds an index's table, as the list of all kinds has it.
    static void list(TfrmObject *form, const QList<TzkListItem> &items)
    {
        // The handler is detached before the tree's selection is cleared, so that the change
        // cannot run it and disturb the list filled below. It is not put back, so this form's tree
        // stays without it for the rest of the test.
        form->lstTree->OnChange = nullptr;
        form->lstTree->SetSelected(nullptr);
        TzkListView *l = form->lstObject;
        l->ClearItems();
        for (const TzkListItem &i : items)
            l->AddItem(i);
        // Rows are selected after the last one is added, since a drop takes its objects from the
        // selection.
        for (int i = 0; i < l->ItemCount(); ++i)
            l->SetSelected(i, true);
    }
    static TzkListItem item(const char *name, int kind, const char *table = "")
    {
        TzkListItem i;
        i.Caption = QString::fromUtf8(name);
        i.ImageIndex = kind;
        // Positions matter here: database at 0, schema at 1 and the index's table at 5. The three
        // empty texts keep the table at its place, and for a table or procedure sub-item 5 exists
        // but is empty.
        i.SubItems = {"SalesDB", "dbo", "", "", "", QString::fromUtf8(table)};
        return i;
    }
    QStringList shown() const
    {
        QStringList out;
        TzkListView *l = main->lstWorkSpace();
        for (int i = 0; i < l->ItemCount(); ++i)
            out << l->Item(i).Caption + QLatin1Char('|') + l->Item(i).SubItem(4);
        return out;
    }
    // Leaves exactly these rows selected. An empty list clears the selection, which the "nothing"
    // case of the pop-up test relies on.
    void selectShown(const QList<int> &rows)
    {
        TzkListView *l = main->lstWorkSpace();
        l->ClearSelection();
        for (int r : rows)
            l->SetSelected(r, true);
    }
    // Goes from a row to its stored entry by the item's content, because row numbers and positions
    // in WorkSpaceList differ as soon as an entry of a closed connection is left out of the strip.
    TzkWorkSpace EntryOfShown(int row) const { return TfrmMain::WorkSpaceEntryOf(main->lstWorkSpace()->Item(row)); }
    // Replaces the whole stored list at once, without going through the drop handler. The order is
    // needed: the list is set, then saved, then the strip is rebuilt from it. Connections must be
    // open beforehand for their entries to appear.
    void dropWorkSpace(const QList<TzkWorkSpace> &entries)
    {
        WorkSpaceList = entries;
        SaveWorkSpace();
        main->ShowWorkSpace(nullptr);
    }
    // Takes the title from the function that names recent objects, so a table Orders is called
    // "Orders (SalesDB.dbo)". ParentObject is left unset, so this suits tables and procedures but
    // not an index.
    static TzkWorkSpace entry(const char *name, int kind, const QString &connect)
    {
        TzkWorkSpace e;
        e.ObjectType = kind;
        e.ObjectName = QString::fromUtf8(name);
        e.DataBase = QStringLiteral("SalesDB");
        e.Schema = QStringLiteral("dbo");
        e.Connect = connect;
        e.Title = RecentObjectTitle(kind, e.DataBase, e.Schema, e.ObjectName, QString());
        return e;
    }

    // Both lists grow by one in the same recorder call, so equal positions describe the same
    // window until a test clears one of them alone.
    QStringList opened;
    QList<TOpenArgs> args;
};

// The text of a plain logon(): user, server and database. It serves as the key of an entry's
// connection and as the item looked up in the combo box, so it must match character for character.
const QString kSrv1 = QStringLiteral("zkdemo @ srv1.SalesDB");

TEST_F(WorkSpaceTest, RecentObjectsFillTheFileMenuOfTheCurrentConnection)
{
    QMenu *recent = main->findChild<QMenu *>(QStringLiteral("mnuRecentObject"));
    ASSERT_TRUE(recent);
    main->SetRecentObjectMenu();
    EXPECT_FALSE(recent->menuAction()->isEnabled()) << "no connection";

    TfrmObject *first = logon();
    // The name holds an ampersand on purpose: a Qt menu takes a single one as a mnemonic mark, so
    // the menu text has to double it.
    main->RecentObjectCheck(45, "SalesDB", "dbo", "A&B", QString());
    main->RecentObjectCheck(46, "SalesDB", "dbo", "IX_A", "Orders");
    logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("srv2"));
    main->RecentObjectCheck(47, "SalesDB", "dbo", "V", QString());
    // One list per connection: two objects for srv1 and one for srv2.
    ASSERT_EQ(RecentObjectLists.size(), 2);

    // The second logon made srv2 current. Going back to srv1 has to bring back its own two objects
    // and leave V out.
    combo()->setCurrentIndex(combo()->findText(kSrv1));
    ASSERT_EQ(main->CurrentForm(), first);
    main->SetRecentObjectMenu();
    EXPECT_TRUE(recent->menuAction()->isEnabled());
    QStringList texts;
    // Hidden actions are skipped. The newest comes first, so IX_A stands above A&B although it was
    // recorded after it.
    for (QAction *a : recent->actions())
        if (a->isVisible())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{"IX_A (SalesDB.dbo.Orders)", "A&&B (SalesDB.dbo)"}));

    // The click opens the object on its connection and moves it to the top.
    QAction *second = main->findChild<QAction *>(QStringLiteral("mnuRecentObject1"));
    // The number in the action's name counts from 0, so mnuRecentObject1 is the second row, A&B.
    main->mnuRecentObjectClick(second);
    EXPECT_EQ(opened, QStringList{"TfrmTable@" + kSrv1});
    EXPECT_EQ(RecentObjectLists.at(0).first().ObjectName, QStringLiteral("A&B"));
    EXPECT_EQ(RecentObjectLists.at(0).size(), 2);
}

TEST_F(WorkSpaceTest, DropsAddEachObjectOncePerConnectionWithItsParent)
{
    TfrmObject *first = logon();
    // Same server and database but another user. The connection text differs, so the same table
    // counts as a different entry.
    TfrmObject *other = logon(QStringLiteral("SalesDB"), QStringLiteral("other"), QStringLiteral("srv1"));
    EXPECT_FALSE(main->lstWorkSpaceDragOver(nullptr));
    EXPECT_FALSE(main->lstWorkSpaceDragOver(main->lstWorkSpace()));
    EXPECT_TRUE(main->lstWorkSpaceDragOver(first->lstObject));

    list(first, {item("IX_Orders", 46, "Orders"), item("Orders", 45)});
    main->lstWorkSpaceDragDrop(first->lstObject);
    // Orders is dropped a second time from the same connection and must add nothing. The three
    // drops carry four items: 2 new, 0 new and 1 new make the 3 entries expected below.
    list(first, {item("Orders", 45)});
    main->lstWorkSpaceDragDrop(first->lstObject);
    list(other, {item("Orders", 45)});
    main->lstWorkSpaceDragDrop(other->lstObject);

    ASSERT_EQ(WorkSpaceList.size(), 3);
    EXPECT_EQ(WorkSpaceList.at(0).Title, QStringLiteral("IX_Orders (SalesDB.dbo.Orders)"));
    EXPECT_EQ(WorkSpaceList.at(0).ParentObject, QStringLiteral("Orders"));
    EXPECT_EQ(WorkSpaceList.at(1).Title, QStringLiteral("Orders (SalesDB.dbo)"));
    EXPECT_TRUE(WorkSpaceList.at(1).ParentObject.isEmpty());
    EXPECT_EQ(WorkSpaceList.at(2).Connect, QStringLiteral("other @ srv1.SalesDB"));
    EXPECT_EQ(main->lstWorkSpace()->ItemCount(), 3);

    // The drag's own type: an object list's drop target does not take it.
    TzkListView *strip = main->lstWorkSpace();
    std::unique_ptr<QMimeData> data(TzkListView::EncodeDragItems({strip->Item(0)}, strip->DragType()));
    EXPECT_FALSE(data->hasFormat(TzkListView::DragMimeType));

    // Closing a connection hides its entries; they stay stored.
    other->Close();
    // Lets pending events run, so that whatever the close leaves to the event loop is done before
    // the rows are counted.
    processEvents();
    EXPECT_EQ(strip->ItemCount(), 2);
    LoadWorkSpace();
    EXPECT_EQ(WorkSpaceList.size(), 3);
}

TEST_F(WorkSpaceTest, OpenCountExecuteRenameAndDelete)
{
    logon();
    dropWorkSpace({entry("Orders", 45, kSrv1), entry("Lines", 45, kSrv1), entry("Usp", 51, kSrv1),
                   entry("Gone", 45, QStringLiteral("nobody @ x.y"))});
    TzkListView *strip = main->lstWorkSpace();
    ASSERT_EQ(strip->ItemCount(), 3) << "an entry of a closed connection is not listed";

    // Open with a count: Cancel at the second ends the command; an empty
    // count opens with 0.
    struct Case
    {
        const char *name;
        QStringList answers; // "" empty value, "cancel"
        QList<int> tops;
    };
    const Case cases[] = {
        {"cancel at the second", {"5", "cancel"}, {5}},
        {"empty counts as 0", {"", "", ""}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        args.clear();
        selectShown({0, 1, 2});
        int asked = 0;
        // Answers one prompt and arms itself again for the next, which is why it is a named
        // std::function that captures itself by reference.
        std::function<void(QWidget *)> answer = [&](QWidget *w) {
            const QString a = c.answers.value(asked++);
            if (a == QLatin1String("cancel")) {
                w->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
                // Leaves without arming another answer, as no prompt may follow a Cancel. With
                // {"5", "cancel"} one window has been opened with 5 by then, and the third row is
                // not reached.
                return;
            }
            w->findChild<QLineEdit *>(QStringLiteral("txtValue"))->setText(a);
            // The next answer must be armed before OK is clicked, because the command can open its
            // next prompt from within that click. For three empty answers this happens at asked 1
            // and 2, and not at 3.
            if (asked < c.answers.size())
                WhenModal(answer);
            w->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        };
        WhenModal(answer);
        main->mnuWorkSpaceOpenDataTopRecordClick();
        QList<int> tops;
        for (const TOpenArgs &a : std::as_const(args)) {
            EXPECT_EQ(a.OpenMode, omData);
            tops << a.DefTopRecord;
        }
        EXPECT_EQ(tops, c.tops);
    }

    // Execute: only the procedure gets a runner.
    opened.clear();
    selectShown({0, 1, 2});
    main->mnuWorkSpaceExecClick();
    EXPECT_EQ(opened, QStringList{"TfrmExecProc@" + kSrv1});
    // Open records the object on the entry's connection.
    opened.clear();
    RecentObjectLists.clear();
    selectShown({0});
    main->lstWorkSpaceDblClick();
    EXPECT_EQ(opened.size(), 1);
    ASSERT_EQ(RecentObjectLists.size(), 1);
    EXPECT_EQ(RecentObjectLists.at(0).first().Connect, kSrv1);

    // Renaming to the same title writes nothing; another title is saved.
    RegistryStore &store = RegistryStore::hive(RegHive::CurrentUser);
    // The count is compared as a difference, since logging on and filling the strip may have
    // written to the store already.
    const quint64 writes = store.writeCount();
    QString same = strip->Item(0).Caption;
    EXPECT_TRUE(main->lstWorkSpaceEdited(0, same));
    EXPECT_EQ(store.writeCount(), writes);
    // Taken before the renaming, so it carries the old title. It still finds the entry afterwards,
    // which shows that the title is no part of an entry's identity.
    const TzkWorkSpace renamedEntry = WorkSpaceList.at(FindWorkSpaceEntry(EntryOfShown(0)));
    QString renamed = QStringLiteral("注文 & 明細");
    EXPECT_TRUE(main->lstWorkSpaceEdited(0, renamed));
    EXPECT_EQ(store.writeCount(), writes + 1);
    LoadWorkSpace();
    EXPECT_EQ(WorkSpaceList.at(FindWorkSpaceEntry(renamedEntry)).Title, renamed);

    // Delete without a question; the closed connection's entry stays.
    main->ShowWorkSpace(nullptr);
    // The strip was rebuilt just before, because LoadWorkSpace had replaced the list behind it. Of
    // four stored entries two go, leaving Lines and the one of the closed connection.
    selectShown({0, 2});
    main->mnuWorkSpaceDeleteClick();
    EXPECT_EQ(strip->ItemCount(), 1);
    LoadWorkSpace();
    EXPECT_EQ(WorkSpaceList.size(), 2);
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

TEST_F(WorkSpaceTest, PopUpFollowsTheSelectionAndTheStripSitsAboveTheStatusBar)
{
    logon();
    dropWorkSpace({entry("Orders", 45, kSrv1), entry("Usp", 51, kSrv1)});
    TzkListView *strip = main->lstWorkSpace();
    QMenu *pop = main->popWorkSpace();
    auto enabled = [pop](const char *name) { return pop->findChild<QAction *>(QLatin1String(name))->isEnabled(); };
    struct Case
    {
        const char *name;
        QList<int> rows;
        bool open, data, exec;
    } cases[] = {
        {"nothing", {}, false, false, false}, {"table", {0}, true, true, false}, {"proc", {1}, true, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectShown(c.rows);
        // Sets the enabled states from the current selection. Without this call the actions would
        // still show the states of the previous case.
        main->popWorkSpacePopup();
        EXPECT_EQ(enabled("mnuWorkSpaceOpenDefine"), c.open);
        EXPECT_EQ(enabled("mnuWorkSpaceDelete"), c.open);
        EXPECT_EQ(enabled("mnuWorkSpaceOpenData"), c.data);
        EXPECT_EQ(enabled("mnuWorkSpaceExec"), c.exec);
    }

    // The signal is emitted by hand with false, which hides the panel without a click in the menu.
    main->findChild<QAction *>(QStringLiteral("mnuTaskBar"))->triggered(false);
    ASSERT_FALSE(main->findChild<QWidget *>(QStringLiteral("pnlTaskBar"))->isVisible());
    // Another alignment is chosen first, so that going to 2 is a real change and has to rebuild
    // the layout.
    main->mnuWorkSpaceAlignClick(3);
    main->mnuWorkSpaceAlignClick(2);
    processEvents();
    EXPECT_EQ(main->WorkSpaceAlign(), 2);
    // A point at y = height lies one row below the strip's last. Mapped into the main window it
    // equals the status bar's top exactly when the two touch: a strip at 500 with height 100 gives
    // 600.
    const QPoint below = strip->mapTo(main.get(), QPoint(0, strip->height()));
    EXPECT_EQ(below.y(), main->stsMain()->geometry().top());
    EXPECT_EQ(strip->ItemCount(), 2) << "shown again";

    main->mnuWorkSpaceHideClick();
    EXPECT_FALSE(strip->isVisible());
    main->popWorkSpacePopup();
    EXPECT_FALSE(pop->findChild<QMenu *>(QStringLiteral("mnuWorkSpaceAlign"))->menuAction()->isEnabled());
    main->mnuWorkSpaceClick(true);
    EXPECT_TRUE(strip->isVisible());
}

} // namespace
