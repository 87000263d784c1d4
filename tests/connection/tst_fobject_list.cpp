#include "testhelpers.h"
#include "core/namebox.h"

#include "connection/fobject.h"
#include "controls/zkcomctrls.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zkstsbar.h"
#include "core/zksub.h"
#include "core/modal.h"
#include "connection/fobject_open.h"
#include "platform/graphics/colors.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <iostream>
#include <memory>
#include <malloc.h>
#include <unistd.h>

namespace {

QStringList columnCaptions(const TzkListView *list)
{
    QStringList captions;
    for (int c = 0; c < list->ColumnCount(); ++c)
        captions << list->ColumnCaption(c);
    return captions;
}

QStringList captions(const TzkListView *list)
{
    QStringList out;
    for (int i = 0; i < list->ItemCount(); ++i)
        out << list->Item(i).Caption;
    return out;
}

int indexOf(const TzkListView *list, const QString &caption)
{
    for (int i = 0; i < list->ItemCount(); ++i)
        if (list->Item(i).Caption == caption)
            return i;
    return -1;
}

// The object list's own statements: what the fill sent for the databases.
QStringList listStatements(const QStringList &sent)
{
    QStringList out;
    for (const QString &s : sent)
        if (s.startsWith(QLatin1String("use [")))
            out << s.section(QStringLiteral("\r\n"), 0, 0).mid(4);
    return out;
}

class ObjectListTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        zkOption.ShowLevel0 = true;
        zkOption.ShowLevel1 = true;
        zkOption.TreeSort = 0;
        zkOption.TreeData = true;
        zkOption.Find = true;
        zkOption.FindAuto = true;
    }
    TzkTreeNode *database(TfrmObject *form, const char *name) const
    {
        return form->lstTree->TopItem(0)->FindName(QString::fromUtf8(name), false);
    }
    TzkTreeNode *kind(TfrmObject *form, const char *db, const char *word) const
    {
        return database(form, db)->FindName(QLatin1String(word), false);
    }
    // Selects the node; the tree's change event fills the list (at once,
    // without its delay).
    void show(TfrmObject *form, TzkTreeNode *node)
    {
        form->lstTree->ChangeDelay = 0;
        script->ClearLog();
        if (form->lstTree->Selected() == node)
            form->ShowObject(false);
        else
            form->lstTree->SetSelected(node);
    }
    void setFragmentButton(TfrmObject *form, bool down)
    {
        form->actObject->Find(QStringLiteral("actShowFragment"))->setChecked(down);
    }
};

} // namespace

TEST_F(ObjectListTest, EachViewHasItsColumnsAndSubItems)
{
    TfrmObject *form = logon();
    TzkListView *list = form->lstObject;

    show(form, kind(form, "SalesDB", "TABLE"));
    EXPECT_EQ(columnCaptions(list), (QStringList{"オブジェクト名", "データベース名", "所有者", "タイプ", "作成日時",
                                                 "ファイルグループ名", "コメント", "テンポラル"}));
    EXPECT_EQ(captions(list), (QStringList{"Customers", "OrderDetails", "Orders", "Products", "Staff"})) << "sorted";
    const TzkListItem &customers = list->Item(0);
    EXPECT_EQ(customers.ImageIndex, 45);
    ASSERT_EQ(customers.SubItems.size(), 7);
    EXPECT_EQ(customers.SubItems.mid(0, 3), (QStringList{"SalesDB", "dbo", "TABLE"})) << "the type letters as a word";
    EXPECT_TRUE(customers.SubItem(3).startsWith("2023")) << customers.SubItem(3).toStdString();
    EXPECT_EQ(customers.SubItems.mid(4), (QStringList{"PRIMARY", "顧客マスタ", ""}));

    // Indexes without the figures: the placeholders are left out.
    setFragmentButton(form, false);
    show(form, kind(form, "SalesDB", "INDEX"));
    EXPECT_EQ(columnCaptions(list), (QStringList{"オブジェクト名", "データベース名", "所有者", "タイプ", "テーブル名",
                                                 "ファイルグループ名"}));
    int at = indexOf(list, QStringLiteral("PK_Orders"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(list->Item(at).SubItems, (QStringList{"SalesDB", "dbo", "INDEX", "Orders", "DATA"}));
    EXPECT_TRUE(form->Fragment_flg);
    EXPECT_TRUE(form->Fragment_Gflg);

    // With them: two more columns, right-aligned.
    setFragmentButton(form, true);
    show(form, kind(form, "SalesDB", "INDEX"));
    EXPECT_EQ(columnCaptions(list), (QStringList{"オブジェクト名", "データベース名", "所有者", "タイプ", "テーブル名",
                                                 "断片化割合", "ページ数", "ファイルグループ名"}));
    EXPECT_EQ(list->ColumnAlignment(5), Qt::AlignRight);
    at = indexOf(list, QStringLiteral("PK_Orders"));
    EXPECT_EQ(list->Item(at).SubItems, (QStringList{"SalesDB", "dbo", "INDEX", "Orders", "0.12", "8.64", "DATA"}));

    // Every kind of a database: an index keeps its table after the visible columns.
    show(form, database(form, "SalesDB"));
    EXPECT_EQ(columnCaptions(list),
              (QStringList{"オブジェクト名", "データベース名", "所有者", "タイプ", "作成日時", "コメント"}));
    EXPECT_EQ(list->ItemCount(), 33);
    int index = -1;
    for (int i = 0; i < list->ItemCount(); ++i)
        if (list->Item(i).Caption == QLatin1String("IX_Orders_OrderDate"))
            index = i;
    ASSERT_GE(index, 0);
    EXPECT_EQ(list->Item(index).ImageIndex, 46);
    EXPECT_EQ(list->Item(index).SubItem(5), "Orders");
    EXPECT_FALSE(form->Fragment_flg);

    show(form, kind(form, "SalesDB", "CONSTRAINT"));
    EXPECT_EQ(columnCaptions(list).mid(4), (QStringList{"制約タイプ", "テーブル名"}));
    at = indexOf(list, QStringLiteral("FK_Orders_Customers"));
    EXPECT_EQ(list->Item(at).ImageIndex, 66);
    EXPECT_EQ(list->Item(at).SubItems.mid(2), (QStringList{"CONSTRAINT", "F ", "Orders"}));

    show(form, kind(form, "SalesDB", "SYNONYM"));
    EXPECT_EQ(columnCaptions(list).mid(4), QStringList{"親オブジェクト名"});
    EXPECT_EQ(list->Item(0).SubItem(3), "[InventoryDB].[dbo].[Stock]");

    // Without TreeData a table list is the list of all objects' view.
    zkOption.TreeData = false;
    show(form, kind(form, "SalesDB", "TABLE"));
    EXPECT_EQ(columnCaptions(list).size(), 6);
    EXPECT_EQ(list->ItemCount(), 5);
}

TEST_F(ObjectListTest, TheNodeDecidesWhichDatabasesAreAsked)
{
    TfrmObject *form = logon();
    TzkTreeNode *server = form->lstTree->TopItem(0);
    const QStringList all{"[InventoryDB]", "[master]", "[model]", "[msdb]", "[SalesDB]", "[tempdb]", "[人事DB]"};

    zkOption.ShowLevel0 = false;
    show(form, server);
    EXPECT_TRUE(listStatements(sentByTheWindow()).isEmpty());
    EXPECT_EQ(form->lstObject->ColumnCount(), 0);
    EXPECT_EQ(form->lstObject->ItemCount(), 0);

    zkOption.ShowLevel0 = true;
    show(form, server);
    EXPECT_EQ(listStatements(sentByTheWindow()), all) << "every database, in server order";
    EXPECT_EQ(form->lstObject->ItemCount(), 33 + 12 + 11);

    form->Disp = 1;
    show(form, server);
    EXPECT_EQ(listStatements(sentByTheWindow()), QStringList{"[SalesDB]"});

    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(form->TreeSettingsKey(), true));
    reg.WriteString(QStringLiteral("DataBase"), QStringLiteral("人事DB\r\ninventorydb\r\n"));
    form->Disp = 2;
    show(form, server);
    EXPECT_EQ(listStatements(sentByTheWindow()), (QStringList{"[InventoryDB]", "[人事DB]"}));
    reg.WriteString(QStringLiteral("DataBase"), QString());
    show(form, server);
    EXPECT_EQ(listStatements(sentByTheWindow()), all) << "an empty list lets every database through";

    // A database level node with ShowLevel1 off shows nothing.
    zkOption.ShowLevel1 = false;
    show(form, database(form, "SalesDB"));
    EXPECT_TRUE(listStatements(sentByTheWindow()).isEmpty());

    // Plan modes are switched off first, whatever the node.
    EXPECT_EQ(sentByTheWindow().mid(0, 2), (QStringList{"set showplan_text off", "set showplan_all off"}));
}

TEST_F(ObjectListTest, TheNameSearchFiltersAndRemembersTheText)
{
    TfrmObject *form = logon();
    TzkTreeNode *tables = kind(form, "SalesDB", "TABLE");
    const struct
    {
        const char *name;
        bool findAuto;
        const char *typed;
        const char *pattern;
        QStringList listed;
    } cases[] = {
        {"any case, anywhere", true, "order", "N'%ORDER%'", {"OrderDetails", "Orders"}},
        {"the text as it is, upper-cased", false, "orders", "N'ORDERS'", {"Orders"}},
        {"a % of the user's own: listed only where it stands literally", true, "Ord%", "N'ORD%'", {}},
        {"blanks around are trimmed", true, "  staff ", "N'%STAFF%'", {"Staff"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        zkOption.FindAuto = c.findAuto;
        form->cmbFind->setCurrentText(QString::fromUtf8(c.typed));
        show(form, tables);
        const QString sent = sentByTheWindow().filter(QStringLiteral("use [SalesDB]")).value(0);
        EXPECT_TRUE(sent.contains(QStringLiteral("like N") + QString::fromUtf8(c.pattern).mid(1)))
            << sent.toStdString();
        EXPECT_EQ(captions(form->lstObject), c.listed);
        EXPECT_EQ(form->cmbFind->itemText(0), QString::fromUtf8(c.typed)) << "first in the history";
    }
    EXPECT_EQ(form->cmbFind->count(), 4);
    QStringList stored;
    LoadWhereHistory(QStringLiteral("%"), QStringLiteral("%"), QStringLiteral("%"), QStringLiteral("%"), stored);
    EXPECT_EQ(stored.first().trimmed(), "staff");

    // Typing a remembered text again moves it first instead of adding it.
    form->cmbFind->setCurrentText(QStringLiteral("order"));
    show(form, tables);
    EXPECT_EQ(form->cmbFind->count(), 4);
    EXPECT_EQ(form->cmbFind->itemText(0), "order");

    // A text another connection window (or copy) stored meanwhile stays in
    // the history this window writes.
    AddWhereHistory(QStringLiteral("%"), QStringLiteral("%"), QStringLiteral("%"), QStringLiteral("%"),
                    QStringLiteral("from another window"), Qt::CaseSensitive);
    form->cmbFind->setCurrentText(QStringLiteral("orders"));
    show(form, tables);
    LoadWhereHistory(QStringLiteral("%"), QStringLiteral("%"), QStringLiteral("%"), QStringLiteral("%"), stored);
    EXPECT_EQ(stored.mid(0, 3), (QStringList{"orders", "from another window", "order"}));
    EXPECT_EQ(form->cmbFind->count(), 5);

    // The full-text search leaves the name out of the statement and out of
    // the list: it searches every object, not only those named like the
    // text.
    form->lstTree->SetSelected(tables);
    script->ClearLog();
    form->ShowObject(true);
    EXPECT_TRUE(sentByTheWindow().filter(QStringLiteral("use [SalesDB]")).value(0).contains("like N'%'"));
    EXPECT_EQ(captions(form->lstObject), (QStringList{"Customers", "OrderDetails", "Orders", "Products", "Staff"}));

    // Enter in the search text fills the list.
    form->cmbFind->setCurrentText(QStringLiteral("cust"));
    QTest::keyClick(form->cmbFind->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(captions(form->lstObject), QStringList{"Customers"});
}

TEST_F(ObjectListTest, EscapeEndsTheFillAndNoLaterDatabaseAddsRows)
{
    TfrmObject *form = logon();
    // SalesDB answers slowly; InventoryDB comes before it, 人事DB after.
    rules("rule regex: ^\\s*select a\\.type, a\\.name, N'SalesDB',\n  delay: 10000\n"
          "  result: type char(2), name nvarchar(128)\n");
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("N'SalesDB',"), PressEscape(form));
    show(form, form->lstTree->TopItem(0));
    EXPECT_EQ(stop.Failure(), "");
    const QStringList asked = listStatements(sentByTheWindow());
    EXPECT_EQ(asked, (QStringList{"[InventoryDB]", "[master]", "[model]", "[msdb]", "[SalesDB]"}));
    QStringList dbs;
    for (int i = 0; i < form->lstObject->ItemCount(); ++i)
        dbs << form->lstObject->Item(i).SubItem(0);
    dbs.removeDuplicates();
    EXPECT_EQ(dbs, QStringList{"InventoryDB"}) << "what was listed stays";
    EXPECT_EQ(form->lstObject->ItemCount(), 12);
}

// ESC while the fill waits for something other than a database's list (the
// index views' permission probe, the database list itself) ends the fill
// just the same, quietly.
TEST_F(ObjectListTest, EscapeWhileTheFillWaitsElsewhereEndsItToo)
{
    zkOption.TreeSort = 1;
    TfrmObject *form = logon();
    rules("rule regex: ^\\s*select has_perms_by_name\\(N'SalesDB'\n  delay: 10000\n  result: perms int\n  row: 1\n");
    TStopWhenHeld stopProbe(HeldOn(script), QStringLiteral("has_perms_by_name(N'SalesDB'"), PressEscape(form));
    show(form, form->lstTree->TopItem(0)->FindName(QStringLiteral("INDEX"), false));
    EXPECT_EQ(stopProbe.Failure(), "");
    QStringList probed;
    QStringList listed;
    for (const QString &s : sentByTheWindow()) {
        const QString database = s.section(QStringLiteral("\r\n"), 0, 0).mid(4);
        if (s.contains(QLatin1String("has_perms_by_name")))
            probed << database;
        else if (s.contains(QLatin1String("upper(")))
            listed << database;
    }
    EXPECT_EQ(probed, (QStringList{"[InventoryDB]", "[master]", "[model]", "[msdb]", "[SalesDB]"}));
    EXPECT_EQ(listed, (QStringList{"[InventoryDB]", "[master]", "[model]", "[msdb]"}));
    EXPECT_GT(form->lstObject->ItemCount(), 0) << "what was listed stays";

    // ESC while the databases are being listed: nothing is asked, no message.
    rules("rule exact: select name from master.dbo.sysdatabases where has_dbaccess(name) = 1\n  delay: 10000\n"
          "  result: name nvarchar(128)\n");
    TStopWhenHeld stopList(HeldOn(script), QStringLiteral("from master.dbo.sysdatabases where has_dbaccess"),
                           PressEscape(form));
    script->ClearLog();
    EXPECT_NO_THROW(form->ShowObject(false));
    EXPECT_EQ(stopList.Failure(), "");
    EXPECT_TRUE(sentByTheWindow().filter(QStringLiteral("upper(")).isEmpty());
    EXPECT_EQ(form->lstObject->ItemCount(), 0);
}

TEST_F(ObjectListTest, RenameInPlaceRunsInTheObjectsDatabase)
{
    TfrmObject *form = logon();
    rules("rule regex: ^\\s*select Count\\(\\*\\) cnt from sysobjects where name = N'PK_Orders'\n"
          "  result: cnt int\n  row: 1\n"
          "rule regex: ^\\s*select Count\\(\\*\\) cnt from sysobjects where name = N\n"
          "  result: cnt int\n  row: 0\n"
          "rule regex: ^\\s*exec sp_rename N'\\[sales\\]\\.\\[Staff\\]'\n"
          "  error: 15225, 1, 11, 1, No item by the name of 'Staff' could be found in the current database.\n"
          "rule regex: ^\\s*exec sp_rename\n  rowcount: 0\n");
    TzkListView *list = form->lstObject;
    auto rename = [&](const QString &from, const QString &to) {
        const int item = indexOf(list, from);
        EXPECT_GE(item, 0) << from.toStdString();
        QString text = to;
        script->ClearLog();
        const bool done = list->OnEdited(item, text);
        return std::make_pair(done, sentByTheWindow());
    };

    show(form, kind(form, "SalesDB", "TABLE"));
    EXPECT_TRUE(list->OnEditing(indexOf(list, QStringLiteral("Orders"))));
    auto [done, sent] = rename(QStringLiteral("Orders"), QStringLiteral("受注's"));
    EXPECT_TRUE(done);
    EXPECT_EQ(sent, QStringList{"use [SalesDB]\r\nexec sp_rename N'[dbo].[Orders]',N'受注''s',N'OBJECT'"});

    // The server's refusal is shown and the name stays.
    ShownExceptions().clear();
    std::tie(done, sent) = rename(QStringLiteral("Staff"), QStringLiteral("Staff2"));
    EXPECT_FALSE(done);
    ASSERT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(ShownExceptions().first().contains("No item by the name of 'Staff'"));

    // An index: the probe, then sp_rename with the table from the index list.
    show(form, kind(form, "SalesDB", "INDEX"));
    std::tie(done, sent) = rename(QStringLiteral("IX_Orders_OrderDate"), QStringLiteral("IX_Orders_Date"));
    EXPECT_EQ(
        sent,
        (QStringList{
            "use [SalesDB]\r\nselect Count(*) cnt from sysobjects where name = N'IX_Orders_OrderDate'",
            "use [SalesDB]\r\nexec sp_rename N'[dbo].[Orders].[IX_Orders_OrderDate]',N'IX_Orders_Date',N'INDEX'"}));
    // An index of a constraint is an object.
    std::tie(done, sent) = rename(QStringLiteral("PK_Orders"), QStringLiteral("PK_Order"));
    EXPECT_EQ(sent.last(), "use [SalesDB]\r\nexec sp_rename N'[dbo].[PK_Orders]',N'PK_Order',N'OBJECT'");

    // In the list of every kind the table is the index's hidden parent.
    show(form, database(form, "人事DB"));
    std::tie(done, sent) = rename(QStringLiteral("IX_社員_部署コード"), QStringLiteral("IX_社員_部署"));
    EXPECT_EQ(sent.last(),
              "use [人事DB]\r\nexec sp_rename N'[dbo].[社員].[IX_社員_部署コード]',N'IX_社員_部署',N'INDEX'");

    // Views, procedures and the like keep their names.
    EXPECT_FALSE(list->OnEditing(indexOf(list, QStringLiteral("v_社員一覧"))));
    EXPECT_FALSE(list->OnEditing(indexOf(list, QStringLiteral("usp_社員異動"))));
    EXPECT_TRUE(list->OnEditing(indexOf(list, QStringLiteral("社員"))));
}

// A pasted tab or line break never reaches sp_rename: the name stays.
TEST_F(ObjectListTest, RenameInPlaceRefusesAPastedBreak)
{
    TfrmObject *form = logon();
    TzkListView *list = form->lstObject;
    show(form, kind(form, "SalesDB", "TABLE"));
    const int item = indexOf(list, QStringLiteral("Orders"));
    ASSERT_GE(item, 0);
    for (const TPastedName &bad : PastedBreakNames()) {
        SCOPED_TRACE(bad.Case);
        script->ClearLog();
        QString text = bad.Name;
        bool done = true;
        const QStringList told = MessagesDuring([&] { done = list->OnEdited(item, text); });
        EXPECT_FALSE(done);
        EXPECT_EQ(told, QStringList{kControlCharRefusal});
        EXPECT_EQ(sentByTheWindow(), QStringList());
        EXPECT_EQ(list->Item(item).Caption, QStringLiteral("Orders"));
    }
}

TEST_F(ObjectListTest, TheEditedCaptionFollowsTheServer)
{
    TfrmObject *form = logon();
    rules("rule regex: ^\\s*exec sp_rename N'\\[dbo\\]\\.\\[Orders\\]'\n  rowcount: 0\n"
          "rule regex: ^\\s*exec sp_rename\n  error: 15335, 1, 11, 1, Error: The new name 'x' is already in use.\n");
    show(form, kind(form, "SalesDB", "TABLE"));
    TzkListView *list = form->lstObject;
    QTreeView *view = list->ReportView();
    for (const auto &[from, to, kept] :
         {std::tuple{"Orders", "OrderHeaders", false}, std::tuple{"Products", "Staff", true}}) {
        SCOPED_TRACE(from);
        const int item = indexOf(list, QLatin1String(from));
        list->EditCaption(item);
        ASSERT_TRUE(list->IsEditing());
        auto *editor = view->viewport()->findChild<QLineEdit *>();
        ASSERT_TRUE(editor);
        editor->setText(QLatin1String(to));
        QTest::keyClick(editor, Qt::Key_Return);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(list->Item(item).Caption, QLatin1String(kept ? from : to));
    }
}

// While a caption is edited in place the keys are the editor's: with
// objects copied, Ctrl+V pastes text into the name and opens no paste box,
// Ctrl+C and Ctrl+X take the name's text, Del removes a character, and
// Enter ends the rename alone: sp_rename is sent, no window opens on the old
// name, no box is asked, and the copied objects stay as they were.
TEST_F(ObjectListTest, TheRenameEditorKeepsItsKeys)
{
    TfrmObject *form = logon();
    rules("rule regex: ^\\s*exec sp_rename N'\\[dbo\\]\\.\\[Orders\\]'\n  rowcount: 0\n");
    show(form, kind(form, "SalesDB", "TABLE"));
    TzkListView *list = form->lstObject;
    const int item = indexOf(list, QStringLiteral("Orders"));
    ASSERT_GE(item, 0);
    list->ClearSelection();
    list->SetSelected(item, true);
    list->SetItemFocused(item);
    form->actObject->Find(QStringLiteral("actCopy"))->trigger();
    ASSERT_EQ(CopyObjectList.size(), 1);
    // Shared: the factory stays registered after the test.
    const auto opened = std::make_shared<QStringList>();
    RegisterWindow(QStringLiteral("TfrmTable"), [opened](TfrmObject *, const TOpenArgs &args) -> QWidget * {
        *opened << args.ObjectName;
        return nullptr;
    });
    QStringList boxes;
    AnswerModals anyBox([&boxes](QWidget *box) {
        boxes << QString::fromLatin1(box->metaObject()->className()) + QLatin1Char(':') + ModalText(box);
        CloseLater(box);
        return true;
    });

    QTest::keyClick(list->ReportView(), Qt::Key_F2);
    ASSERT_TRUE(list->IsEditing());
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    QGuiApplication::clipboard()->setText(QStringLiteral("_2026"));
    const struct
    {
        QKeyCombination key;
        const char *text;
        const char *clipboard;
    } steps[] = {
        {Qt::Key_End, "Orders", "_2026"},
        {Qt::ControlModifier | Qt::Key_V, "Orders_2026", "_2026"},
        {Qt::Key_Home, "Orders_2026", "_2026"},
        {Qt::Key_Delete, "rders_2026", "_2026"},
        {Qt::ControlModifier | Qt::Key_A, "rders_2026", "_2026"},
        {Qt::ControlModifier | Qt::Key_C, "rders_2026", "rders_2026"},
        {Qt::ControlModifier | Qt::Key_X, "", "rders_2026"},
        {Qt::ControlModifier | Qt::Key_V, "rders_2026", "rders_2026"},
        {Qt::Key_Home, "rders_2026", "rders_2026"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        QTest::keyClick(editor, step.key.key(), step.key.keyboardModifiers());
        processEvents();
        ASSERT_TRUE(list->IsEditing());
        EXPECT_EQ(editor->text(), QString::fromLatin1(step.text));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(step.clipboard));
    }
    QTest::keyClicks(editor, QStringLiteral("O"));
    EXPECT_EQ(editor->text(), "Orders_2026");
    script->ClearLog();
    QTest::keyClick(editor, Qt::Key_Return);
    for (int i = 0; i < 3; ++i)
        processEvents();
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(sentByTheWindow(),
              QStringList{"use [SalesDB]\r\nexec sp_rename N'[dbo].[Orders]',N'Orders_2026',N'OBJECT'"});
    EXPECT_EQ(list->Item(item).Caption, "Orders_2026");
    EXPECT_EQ(*opened, QStringList());
    EXPECT_EQ(boxes, QStringList());
    ASSERT_EQ(CopyObjectList.size(), 1);
    EXPECT_EQ(CopyObjectList.first().ObjectName, "Orders");
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

TEST_F(ObjectListTest, FragmentationBarsOnlyForNumbers)
{
    zkOption.RowSelect = true;
    TfrmObject *form = logon();
    TzkListView *list = form->lstObject;
    setFragmentButton(form, true);
    show(form, kind(form, "SalesDB", "INDEX"));
    auto narrow = [&] {
        for (int c = 0; c < 5; ++c)
            list->SetColumnWidth(c, 40);
        list->SetColumnWidth(5, 100);
    };
    narrow();
    const QImage image = list->ReportView()->viewport()->grab().toImage();
    auto pixelAt = [&](const QString &caption, int dx) {
        const int item = indexOf(list, caption);
        const QRect cell = list->ReportView()->visualRect(list->Model()->index(item, 5));
        return image.pixelColor(cell.left() + dx, cell.center().y());
    };
    // 38% is at or above IdxRebuild (31): red; 7% is at or above
    // IdxReorganize (5): yellow; 2% blue. The bar sits inside a silver frame.
    EXPECT_EQ(pixelAt(QStringLiteral("IX_Orders_CustomerID"), 6), ColorToQColor(clRed));
    EXPECT_EQ(pixelAt(QStringLiteral("IX_Orders_OrderDate"), 5), ColorToQColor(clYellow));
    EXPECT_EQ(pixelAt(QStringLiteral("PK_Customers"), 2), ColorToQColor(clBlue));
    EXPECT_EQ(pixelAt(QStringLiteral("PK_Customers"), 60), ColorToQColor(clSilver));

    // Without the permission the cell holds "(権限がありません)": no bar.
    rules("rule regex: ^\\s*select has_perms_by_name\\(N'SalesDB'\n  result: perms int\n  row: 0\n");
    show(form, kind(form, "SalesDB", "INDEX"));
    EXPECT_FALSE(form->Fragment_Gflg);
    EXPECT_EQ(list->Item(0).SubItem(4), "(権限がありません)");
    narrow();
    const QImage refused = list->ReportView()->viewport()->grab().toImage();
    const QRect cell = list->ReportView()->visualRect(list->Model()->index(0, 5));
    EXPECT_NE(refused.pixelColor(cell.left() + 60, cell.center().y()), ColorToQColor(clSilver));
}

TEST_F(ObjectListTest, ColumnWidthsAreKeptPerView)
{
    zkOption.TreeData = false;
    TfrmObject *form = logon();
    setFragmentButton(form, false);
    show(form, kind(form, "SalesDB", "INDEX"));
    ASSERT_EQ(form->lstObject->ColumnCaption(5), "作成日時");
    form->lstObject->SetColumnWidth(5, 77);
    show(form, kind(form, "SalesDB", "TABLE"));
    EXPECT_NE(form->lstObject->ColumnWidth(5), 77);
    show(form, kind(form, "SalesDB", "INDEX"));
    EXPECT_EQ(form->lstObject->ColumnWidth(5), 77);
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\OBJECT"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("INDEX2_7")), 77);
}

TEST_F(ObjectListTest, VersionEightReadsFragmentationThroughATemporaryTable)
{
    ServerVersionOverride = 8;
    TfrmObject *form = logon();
    ASSERT_EQ(form->DBVer, 8);
    rules(
        "rule regex: ^\\s*select is_srvrolemember\\('sysadmin'\\), is_member\\('db_owner'\\), is_member\\('db_ddladmin'\\)\n"
        "  result: a int, b int, c int\n  row: 0, 1, 0\n"
        "rule exact: use[tempdb] select name from sysobjects where id = object_id(N'#temp_idx')\n"
        "  result: name nvarchar(128)\n"
        "rule regex: ^\\s*(use\\[tempdb\\] )?(create table #temp_idx|insert into #temp_idx|truncate table #temp_idx)\n"
        "  rowcount: 0\n"
        "rule regex: ^\\s*select N'IX', a\\.name, N'SalesDB', user_name\n"
        "  result: t nvarchar(2), name nvarchar(128), db nvarchar(128), owner nvarchar(128), x nvarchar(2), tab nvarchar(128), frg float, pages float, fg nvarchar(128)\n"
        "  row: N'IX', N'PK_Orders', N'SalesDB', N'dbo', N'IX', N'Orders', 0.5, 1.0, N'PRIMARY'\n");
    setFragmentButton(form, true);
    form->Disp = 1;
    show(form, kind(form, "SalesDB", "INDEX"));
    QStringList sent = sentByTheWindow();
    sent.removeIf([](const QString &s) {
        return s.startsWith(QLatin1String("set showplan")) || s.contains(QLatin1String("sysdatabases"));
    });
    ASSERT_EQ(sent.size(), 5);
    EXPECT_TRUE(
        sent.at(0).endsWith("select is_srvrolemember('sysadmin'), is_member('db_owner'), is_member('db_ddladmin')"));
    EXPECT_EQ(sent.at(1), "use[tempdb] select name from sysobjects where id = object_id(N'#temp_idx')");
    EXPECT_TRUE(sent.at(2).startsWith("use [SalesDB]\r\ncreate table #temp_idx("));
    EXPECT_EQ(sent.at(3),
              "use [SalesDB]\r\ninsert into #temp_idx exec('dbcc showcontig with tableresults, all_indexes')");
    EXPECT_TRUE(sent.at(4).contains("left outer join #temp_idx as c on a.id = c.objectid"));
    EXPECT_TRUE(form->Fragment_Gflg) << "db_owner may read them";
    EXPECT_EQ(form->lstObject->Item(0).SubItems.mid(4, 2), (QStringList{"0.5", "1"}));

    // The session keeps the table: the next fill empties it.
    rules("rule exact: use[tempdb] select name from sysobjects where id = object_id(N'#temp_idx')\n"
          "  result: name nvarchar(128)\n  row: N'#temp_idx___'\n");
    show(form, kind(form, "SalesDB", "INDEX"));
    EXPECT_TRUE(sentByTheWindow().contains("use[tempdb] truncate table #temp_idx"));

    // ESC while dbcc fills the table ends the fill quietly, as ESC does
    // anywhere in it: no message, no statement for the list.
    rules("rule regex: ^\\s*insert into #temp_idx\n  delay: 10000\n  rowcount: 0\n");
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("insert into #temp_idx"), PressEscape(form));
    EXPECT_NO_THROW(show(form, kind(form, "SalesDB", "INDEX")));
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_TRUE(sentByTheWindow().filter(QStringLiteral("upper(")).isEmpty());
    EXPECT_EQ(form->lstObject->ItemCount(), 0);
}

TEST_F(ObjectListTest, ListKeysAndTheStyle)
{
    TfrmObject *form = logon();
    show(form, kind(form, "SalesDB", "TABLE"));
    TzkListView *list = form->lstObject;
    list->SetSelected(1, true);
    list->SetItemFocused(1);
    QTest::keyClick(list->ReportView(), Qt::Key_F2);
    EXPECT_TRUE(list->IsEditing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(list->IsEditing());

    form->SetListStyle(false);
    EXPECT_EQ(list->ViewStyle(), vsList);
    form->SetListStyle(true);
    EXPECT_EQ(list->ViewStyle(), vsReport);
    list->SelectAll();
    EXPECT_EQ(form->ObjectListSelCount(), 5);
    EXPECT_EQ(main->stsMain()->PanelText(2), "5個中 5個のオブジェクトを選択中。") << "the change event counts";
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {
double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
} // namespace

// A closed connection window gives back what its list held: the heap in use
// returns to where it was before the window opened, and the freed pages go
// back to the system rather than staying with the process.
TEST_F(ObjectListTest, ClosingTheWindowFreesTheList)
{
    constexpr int Tables = 50000;
    QString text = QStringLiteral(
        "rule regex: ^\\s*select distinct a\\.xtype, a\\.name, N'SalesDB',\n"
        "  result: xtype char(2), name nvarchar(128), db nvarchar(128), owner nvarchar(128), xtype2 char(2), "
        "crdate datetime, filegroup nvarchar(128), comment nvarchar(4000), temporal nvarchar(300)\n");
    for (int i = 0; i < Tables; ++i)
        text += QStringLiteral("  row: 'U ', N'Table_%1', N'SalesDB', N'dbo', 'U ', '2023-04-03 10:12:31.000', "
                               "N'PRIMARY', N'受注明細 %1', N''\n")
                    .arg(i);
    rules(text.toUtf8().constData());
    text.clear();
    // A first window warms the caches that stay for the process's life.
    {
        QPointer<TfrmObject> form = logon();
        show(form, kind(form, "SalesDB", "TABLE"));
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::processEvents();
    const size_t before = mallinfo2().uordblks;
    const double rssBefore = residentMB();

    QPointer<TfrmObject> form = logon();
    show(form, kind(form, "SalesDB", "TABLE"));
    ASSERT_EQ(form->lstObject->ItemCount(), Tables);
    const size_t shown = mallinfo2().uordblks;
    const double rssShown = residentMB();
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << "the window is freed on close";
    QCoreApplication::processEvents();
    const size_t after = mallinfo2().uordblks;
    const double rssAfter = residentMB();
    const double mb = 1024.0 * 1024.0;
    std::cout << "heap in use: before " << before / mb << " MB, list shown " << shown / mb << " MB, closed "
              << after / mb << " MB; resident " << rssBefore << ", " << rssShown << ", " << rssAfter << " MB\n";
    EXPECT_GT(shown - before, size_t(Tables) * 200) << "the list holds its items";
    EXPECT_LT(double(after) - double(before), (shown - before) / 20.0) << "and frees them on close";
    EXPECT_LT(rssAfter - rssBefore, (rssShown - rssBefore) / 4) << "the freed pages are returned";
}
#endif
