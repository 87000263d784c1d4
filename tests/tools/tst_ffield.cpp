/*
 * Tests the tool that lists tables and columns and copies SQL fragments, on two levels. The first
 * tests call the free text and query builders directly and compare strings, with no window or
 * connection. The fixture tests log on, open the tool through ShowWindow, drive its lists,
 * toggles, find boxes and copy actions, then read back list rows, clipboard text or logged
 * statements. Server answers come from scripted rules and modal boxes are answered by a
 * ModalScript, so both have to be in place before the action that needs them. The clipboard,
 * zkOption and FormatOption are process-wide state shared between tests.
 */
#include "tools/ffield.h"

#include "common/startupregistration.h"
#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/testhelpers.h"
#include "core/namebox.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "sqleditor/zksub_format.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// --- Texts ----------------------------------------------------------------------------------

// Names bracketed only where they need it, whatever the option said before.
struct PlainNames
{
    // The default initializer of saved runs before this body, so the old option value is already
    // captured when the option is switched off.
    PlainNames() { zkOption.UseLowerName = false; }
    ~PlainNames() { zkOption.UseLowerName = saved; }
    bool saved = zkOption.UseLowerName;
};

TEST(FieldTexts, ColumnListsAndSkeletons)
{
    // Has to be constructed before the case list: the texts under test are built while that list
    // is initialised, so the option must already be off by then.
    PlainNames plain;
    using Cols = QList<TFieldColumn>;
    using Aliases = QHash<QString, QString>;
    // One row of the table: a label for the failure trace, the text produced and the text wanted.
    struct Case
    {
        const char *name;
        QString got;
        QString expected;
    };
    // Bracketing doubles a closing bracket, so column a]b becomes [a]]b]. An alias that already
    // has brackets, such as [q], is used as it stands, while a catalogue name [t] is taken
    // literally and becomes [[t]]]. SELECT, INSERT and UPDATE expectations go through
    // FormatWrittenSql too, so they hold whatever the current format options are.
    const QList<Case> cases = {
        {"two tables with the aliases a and b",
         FieldColumnText(Cols{{"t1", "col1"}, {"t2", "col2"}}, Aliases{{"t1", "a"}, {"t2", "b"}}), "a.col1,b.col2"},
        {"an alias left empty gives the bare column",
         FieldColumnText(Cols{{"t1", "col1"}, {"t2", "col2"}}, Aliases{{"t1", ""}, {"t2", "b"}}), "col1,b.col2"},
        {"names and aliases bracketed where needed",
         FieldColumnText(Cols{{"t.1", "a]b"}, {"t2", "x y"}}, Aliases{{"t.1", "x y"}, {"t2", "[q]"}}),
         "[x y].[a]]b],[q].[x y]"},
        {"one table: the columns alone", FieldColumnText(Cols{{"Orders", "OrderID"}, {"Orders", "Note"}}, {}),
         "OrderID,Note"},
        {"SELECT with one table and no column", FieldSelectText({"Orders"}, {}, {}, "dbo", "dbo"),
         FormatWrittenSql("SELECT * FROM Orders ")},
        {"SELECT with a table that needs brackets",
         FieldSelectText({"受注 明細"}, Cols{{"受注 明細", "ID"}}, {}, "dbo", "dbo"),
         FormatWrittenSql("SELECT ID FROM [受注 明細] ")},
        {"SELECT over two tables with aliases",
         FieldSelectText({"t1", "t2"}, Cols{{"t1", "col1"}, {"t2", "col2"}}, Aliases{{"t1", "a"}, {"t2", "b b"}}, "dbo",
                         "dbo"),
         FormatWrittenSql("SELECT a.col1,[b b].col2 FROM t1 a,t2 [b b]")},
        {"INSERT in the default schema", FieldInsertText(FieldTableName("dbo", "Orders", "dbo"), {}),
         FormatWrittenSql("INSERT INTO Orders VALUES()")},
        {"INSERT in another schema with columns", FieldInsertText(FieldTableName("a b", "t]x", "dbo"), {"ID", "a b"}),
         FormatWrittenSql("INSERT INTO [a b].[t]]x] (ID,[a b]) VALUES()")},
        {"the schema compared case-sensitively", FieldTableName("DBO", "Orders", "dbo"), "DBO.Orders"},
        {"catalogue names that look bracketed are names of their own",
         FieldColumnText(Cols{{"[t]", "[c]"}}, {}) + ' ' + FieldTableName("[s]", "[t]", "dbo"), "[[c]]] [[s]]].[[t]]]"},
        {"UPDATE with no column", FieldUpdateText("Orders", {}), FormatWrittenSql("UPDATE Orders SET\r\n")},
        {"UPDATE with columns in double quotes where needed", FieldUpdateText("sales.Staff", {"ID", "Note"}),
         FormatWrittenSql("UPDATE sales.Staff SET\r\nID= ,\r\n\"Note\"= ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

// Names keep the case (and the schema) the catalogue gives them, whatever
// the case options; only the keywords follow theirs.
TEST(FieldTexts, NamesKeepTheirCaseAndSchema)
{
    PlainNames plain;
    // A full copy of the global options, put back at the end. The checks in between are EXPECTs,
    // which carry on after a failure, so the restore is still reached.
    const TFormatOption saved = FormatOption;
    using Cols = QList<TFieldColumn>;
    const QString table = FieldTableName("Sales", "CustomerOrders", "dbo");
    // A quote in the schema and both a bracket and a quote in the table name: the quote must come
    // through unchanged and only the closing bracket is doubled, giving [O'Neil].[a]]b'C].
    const QString hostile = FieldTableName("O'Neil", "a]b'C", "dbo");
    for (const int trans : {0, 1}) {
        SCOPED_TRACE(trans);
        // Both case options move together, so a name wrongly treated as a keyword or as an item
        // would change case in the second round.
        FormatOption.ReserveTrans = FormatOption.ItemTrans = trans;
        const QString select =
            FieldSelectText({"CustomerOrders"}, Cols{{"CustomerOrders", "OrderId"}}, {}, "Sales", "dbo");
        const QString insert = FieldInsertText(hostile, {"Amount", "a b"});
        const QString update = FieldUpdateText(table, {"Note"});
        // Gives the keyword as the current round should write it: unchanged for 0, in lower case
        // for 1. SELECT thus becomes select in the second round.
        const auto k = [trans](const char *keyword) {
            return trans == 0 ? QString::fromLatin1(keyword) : QString::fromLatin1(keyword).toLower();
        };
        // simplified() folds line breaks and runs of spaces into single spaces, so the comparison
        // covers words and case but not layout. The table is qualified here because its schema,
        // Sales, differs from the default dbo.
        EXPECT_EQ(select.simplified(), k("SELECT") + " OrderId " + k("FROM") + " Sales.CustomerOrders");
        EXPECT_EQ(insert.simplified(), k("INSERT INTO") + " [O'Neil].[a]]b'C] (Amount ,[a b]) " + k("VALUES") + " ()");
        EXPECT_EQ(update.simplified(), k("UPDATE") + " Sales.CustomerOrders " + k("SET") + " \"Note\"=");
    }
    FormatOption = saved;
}

TEST(FieldStatements, TypeLettersAndQueriesByServer)
{
    // The arguments are tables, views, synonyms and the server version. The result is a ready-made
    // list for an SQL in (...) clause; the leading space appears only when tables are included,
    // and the object list rules further down match that spacing.
    EXPECT_EQ(FieldTypeLetters(true, true, true, 15), " 'U', 'S','V','SN'");
    EXPECT_EQ(FieldTypeLetters(true, false, false, 9), " 'U'");
    EXPECT_EQ(FieldTypeLetters(false, true, true, 9), "'V','SN'");
    EXPECT_EQ(FieldTypeLetters(false, false, true, 15), "'SN'");

    const QString use = QStringLiteral("use [SalesDB]\r\n");
    // Version 9 reads descriptions from sys.extended_properties and version 8 from sysproperties.
    // Schema and table are passed as :OWNER and :NAME parameters, while inside object_id both
    // parts are quoted by the server.
    const QString v9 = FieldColumnSQL(use, 9, false);
    EXPECT_TRUE(v9.contains(QLatin1String(
        "sys.extended_properties as b on object_id(QUOTENAME(a.TABLE_SCHEMA) + N'.' + QUOTENAME(a.TABLE_NAME))")));
    EXPECT_TRUE(v9.endsWith(
        QLatin1String("where a.TABLE_SCHEMA = :OWNER and a.TABLE_NAME = :NAME order by a.ORDINAL_POSITION")));
    EXPECT_TRUE(FieldColumnSQL(use, 8, false).contains(QLatin1String("sysproperties as b on object_id(QUOTENAME(")));
    // With the Azure flag the description column is replaced by null instead of being dropped, so
    // the ordinal position after it keeps its place in the result.
    const QString azure = FieldColumnSQL(use, 12, true);
    EXPECT_TRUE(azure.contains(QLatin1String("a.CHARACTER_MAXIMUM_LENGTH , null, a.ORDINAL_POSITION")));
    EXPECT_FALSE(azure.contains(QLatin1String("extended_properties")));

    // The owner filter also depends on the version: user_name up to 8, schema_name at 9.
    EXPECT_TRUE(FieldTableSQL(use, "'V'", 8, false).contains(QLatin1String("user_name(a.uid) = :OWNER")));
    EXPECT_TRUE(FieldTableSQL(use, "'V'", 9, false).contains(QLatin1String("schema_name(a.uid) = :OWNER")));
    EXPECT_TRUE(FieldKeySQL(use, true).contains(QLatin1String("inner join sys.indexes c")));
    EXPECT_TRUE(FieldKeySQL(use, false).contains(QLatin1String("inner join sysindexes c")));
}

// --- The window -------------------------------------------------------------------------------

class FieldWindowTest : public ConnectionWindowTest
{
protected:
    // The base set-up runs first, then the option is fixed so that expected names don't depend on
    // what an earlier test left behind.
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        zkOption.UseLowerName = false;
    }
    // Needs form to be set by logon() beforehand. Events are processed before returning, so
    // callers can read the lists and visibility straight away.
    TfrmField *show(const QString &table = QStringLiteral("Orders"))
    {
        TfrmField *w = TfrmField::ShowWindow(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), table);
        processEvents();
        return w;
    }
    static QStringList tables(const TfrmField *w)
    {
        QStringList out;
        for (int i = 0; i < w->lstTable->count(); ++i)
            out << w->lstTable->item(i)->text();
        return out;
    }
    // Flattens each row to caption, an asterisk if the row carries image 46, a space and the type,
    // for example "OrderID* int". The tests use the asterisk to tell key columns from the others.
    static QStringList columns(const TfrmField *w)
    {
        QStringList out;
        for (int i = 0; i < w->lstColumn->ItemCount(); ++i) {
            const TzkListItem &item = w->lstColumn->Item(i);
            out << item.Caption + (item.ImageIndex == 46 ? QStringLiteral("*") : QString()) + QLatin1Char(' ')
                       + item.SubItem(0);
        }
        return out;
    }
    // Replaces the selection with the named rows; names not in the list are passed over. Selecting
    // from code is not a click, so tests that need the columns call lstTableClick() afterwards.
    static void select(QListWidget *list, const QStringList &names)
    {
        list->clearSelection();
        for (int i = 0; i < list->count(); ++i)
            if (names.contains(list->item(i)->text()))
                list->item(i)->setSelected(true);
    }
    // The box must really be a QLineEdit, since the cast is unchecked. The Return key is sent
    // because the find boxes apply their filter on Enter, not when the text is set.
    static void pressEnter(QWidget *box, const QString &text)
    {
        static_cast<QLineEdit *>(box)->setText(text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    // The connection window that owns the tool. Tests that delete it set it back to null so no
    // dangling pointer is left.
    TfrmObject *form = nullptr;
};

TEST_F(FieldWindowTest, OneWindowPerConnectionHiddenOnCloseGoneWithIt)
{
    form = logon();
    TfrmField *w = show();
    ASSERT_TRUE(w);
    EXPECT_EQ(form->FieldWindow.data(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    // The prefix is six QChars long, counting the middle dot and the spaces around the hyphen;
    // what follows it is not checked.
    EXPECT_EQ(w->windowTitle().left(6), "表・列 - ");
    EXPECT_EQ(w->cmbDatabase->currentText(), "SalesDB");
    EXPECT_EQ(w->cmbOwner->currentText(), "dbo");
    EXPECT_EQ(tables(w),
              (QStringList{"Customers", "OrderDetails", "Orders", "Products", "syn_Stock", "vw_OrderSummary"}));
    // An ASSERT, because the next line dereferences the current item and would crash on null.
    ASSERT_TRUE(w->lstTable->currentItem());
    EXPECT_EQ(w->lstTable->currentItem()->text(), "Orders");
    EXPECT_EQ(columns(w),
              (QStringList{"OrderID* int", "CustomerID int", "OrderDate date", "Amount money", "Note nvarchar(200)"}));
    EXPECT_EQ(w->CopyTarget(), w->lstTable);

    w->close();
    processEvents();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(form->FieldWindow.data(), w);
    // Shown again, the same window on the table given now.
    EXPECT_EQ(show(QStringLiteral("Customers")), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->lstTable->currentItem()->text(), "Customers");
    EXPECT_EQ(columns(w).first(), "CustomerID* int");

    // A second connection window has a tool of its own.
    TfrmObject *other = logon();
    // Empty database, schema and table names are accepted: the window is still created and
    // registered with its own connection window.
    TfrmField *second = TfrmField::ShowWindow(other, QString(), QString(), QString());
    EXPECT_NE(second, w);
    EXPECT_EQ(other->FieldWindow.data(), second);

    // A QPointer turns null when its object is destroyed, so the check after deleting the form
    // never touches freed memory.
    QPointer<TfrmField> gone = w;
    delete form;
    form = nullptr;
    processEvents();
    EXPECT_TRUE(gone.isNull());
    delete other;
    processEvents();
}

TEST_F(FieldWindowTest, TogglesKeepOnePressedAndChooseTheKinds)
{
    form = logon();
    TfrmField *w = show();
    // All three kinds start pressed, so releasing tables and views leaves only the synonym.
    w->btnTable->click();
    w->btnView->click();
    EXPECT_EQ(tables(w), QStringList{"syn_Stock"});
    // The last one pressed stays pressed.
    w->btnSynonym->click();
    EXPECT_TRUE(w->btnSynonym->isChecked());
    EXPECT_EQ(tables(w), QStringList{"syn_Stock"});
    w->btnView->click();
    EXPECT_EQ(tables(w), (QStringList{"syn_Stock", "vw_OrderSummary"}));
    EXPECT_TRUE(w->lstColumn->ItemCount() == 0);
}

// Names equal but for letter case are ordered by case among themselves, and
// each row keeps its kind after the sort: a synonym's columns are read
// through its base object, a table's directly.
TEST_F(FieldWindowTest, TablesSortLetterCaseAsideAndKeepTheirKinds)
{
    // The rows arrive unsorted and with names differing only in case, so the expected order can
    // only come from the tool's own sort. The kinds are padded to two characters as char(2)
    // returns them, 'U ' and 'V ', and must still be recognised.
    rules(
        R"(rule regex: ^\s*select a\.name, a\.xtype, b\.value from sysobjects as a .*where a\.xtype in \(\s*'U', 'S','V','SN'\) and schema_name
  params: @P1 = N'dbo'$
  result: name nvarchar(128), xtype char(2), value nvarchar(4000)
  row: N'orders', 'U ', NULL
  row: N'syn_Stock', 'SN', NULL
  row: N'Orders', 'U ', NULL
  row: N'ORDERS', 'U ', NULL
  row: N'Customers', 'U ', NULL
  row: N'order', 'V ', NULL
)");
    form = logon();
    TfrmField *w = show();
    // A plain case-sensitive sort would put ORDERS and Orders before order. Here order comes first
    // because it is the shorter word with case ignored, and only the three equal spellings fall
    // back to case, capitals first.
    EXPECT_EQ(tables(w), (QStringList{"Customers", "order", "ORDERS", "Orders", "orders", "syn_Stock"}));
    // Clears the statement log before clicking, so only queries caused by this one table are
    // examined. The lookup in sys.synonyms shows whether the row was treated as a synonym.
    const auto readsSynonym = [&](const QString &table) {
        script->ClearLog();
        select(w->lstTable, {table});
        w->lstTableClick();
        return script->Statements().join('\n').contains(QLatin1String("from sys.synonyms a"));
    };
    EXPECT_TRUE(readsSynonym(QStringLiteral("syn_Stock")));
    EXPECT_FALSE(readsSynonym(QStringLiteral("Orders")));
}

TEST_F(FieldWindowTest, FindBoxesFilterCaseSensitivelyOnEnter)
{
    form = logon();
    TfrmField *w = show();
    // The filter matches anywhere in the name, which is why vw_OrderSummary is kept. The
    // lower-case word finds nothing, as every such name has a capital O, and a blank text lifts
    // the filter and brings back all six.
    pressEnter(w->txtFindTable, QStringLiteral("Order"));
    EXPECT_EQ(tables(w), (QStringList{"OrderDetails", "Orders", "vw_OrderSummary"}));
    pressEnter(w->txtFindTable, QStringLiteral("order"));
    EXPECT_TRUE(tables(w).isEmpty());
    pressEnter(w->txtFindTable, QStringLiteral("   "));
    EXPECT_EQ(tables(w).size(), 6);

    select(w->lstTable, {"Customers"});
    w->lstTableClick();
    pressEnter(w->txtFindColumn, QStringLiteral("Customer"));
    EXPECT_EQ(columns(w), (QStringList{"CustomerID* int", "CustomerCode char(8)", "CustomerName nvarchar(100)"}));
    pressEnter(w->txtFindColumn, QStringLiteral("customer"));
    EXPECT_TRUE(columns(w).isEmpty());
    pressEnter(w->txtFindColumn, QStringLiteral(" "));
    EXPECT_EQ(columns(w).size(), 6);
}

TEST_F(FieldWindowTest, KeysAreEachTablesOwn)
{
    form = logon();
    TfrmField *w = show();
    // With two tables selected the captions carry the table name, which lets the two CustomerID
    // columns be told apart. The INSERT and UPDATE commands are disabled, as those statements name
    // a single table.
    select(w->lstTable, {"Customers", "Orders"});
    w->lstTableClick();
    const QStringList got = columns(w);
    EXPECT_TRUE(got.contains("Customers.CustomerID* int"));
    // Orders' CustomerID is no key of Orders.
    EXPECT_TRUE(got.contains("Orders.CustomerID int"));
    EXPECT_TRUE(got.contains("Orders.OrderID* int"));
    EXPECT_FALSE(w->mnuCopyInsert->isEnabled());
    EXPECT_FALSE(w->mnuCopyUpdate->isEnabled());
}

TEST_F(FieldWindowTest, CopyActsOnTheListThatHadTheFocus)
{
    form = logon();
    TfrmField *w = show();
    // Keyboard focus is only given to widgets of the active window, and CopyTarget() depends on
    // which list had it.
    w->activateWindow();
    processEvents();
    QApplication::clipboard()->clear();
    // Rows 0 and 4 are OrderID and Note, the two columns expected in each column copy below.
    w->lstColumn->SetSelected(0, true);
    w->lstColumn->SetSelected(4, true);
    w->lstColumn->setFocus();
    processEvents();
    ASSERT_EQ(w->CopyTarget(), w->lstColumn);
    // The drop-down menu takes the focus while it is open.
    w->popField->popup(w->btnCopy->mapToGlobal(QPoint(0, w->btnCopy->height())));
    processEvents();
    w->mnuCopy->trigger();
    w->popField->close();
    processEvents();
    EXPECT_EQ(QApplication::clipboard()->text(), "OrderID,Note");

    w->lstTable->setFocus();
    processEvents();
    w->btnCopy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "Orders");

    // The table list has the focus now, yet both statements still use the selected columns: unlike
    // the plain copy, they don't depend on which list was last focused.
    w->mnuCopyUpdate->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), FormatWrittenSql("UPDATE Orders SET\r\n\"OrderID\"= ,\r\n\"Note\"= "));
    w->mnuCopyInsert->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), FormatWrittenSql("INSERT INTO Orders (OrderID,Note) VALUES()"));

    // With the focus on another control nothing is copied.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    w->txtFindTable->setFocus();
    processEvents();
    w->btnCopy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}

TEST_F(FieldWindowTest, AliasesAskedPerTableCancelCopiesNothing)
{
    form = logon();
    TfrmField *w = show();
    select(w->lstTable, {"Customers", "Orders"});
    w->lstTableClick();
    for (int i = 0; i < w->lstColumn->ItemCount(); ++i) {
        const QString c = w->lstColumn->Item(i).Caption;
        w->lstColumn->SetSelected(i, c == "Customers.CustomerName" || c == "Orders.Amount");
    }
    // Builds a handler that types the alias and confirms the box. Without a button named OK it
    // queues accept() instead, so that the box closes from its own event loop after the handler
    // has returned.
    auto answer = [](const QString &alias) {
        return [alias](QWidget *box) {
            if (auto *edit = box->findChild<QLineEdit *>())
                edit->setText(alias);
            if (auto *ok = box->findChild<QPushButton *>(QStringLiteral("OK")))
                Click(ok);
            else
                QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        };
    };
    {
        // The script must exist before the command runs, because the command blocks in its modal
        // boxes. Two boxes are answered, one per table in list order, and the spaces around " o "
        // are trimmed away in the result.
        ModalScript script({answer("c"), answer(" o ")});
        w->mnuCopySelectClick();
        EXPECT_EQ(script.Done(), 2);
    }
    EXPECT_EQ(QApplication::clipboard()->text(),
              FormatWrittenSql("SELECT c.CustomerName,o.Amount FROM Customers c,Orders o"));
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    {
        // One rejection is scripted although two tables are selected: cancelling the first box
        // abandons the whole copy.
        ModalScript script({[](QWidget *box) { QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection); }});
        w->mnuCopySelectClick();
    }
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}

TEST_F(FieldWindowTest, AnAliasWithAPastedBreakIsRefusedInItsBox)
{
    form = logon();
    TfrmField *w = show();
    select(w->lstTable, {"Customers", "Orders"});
    w->lstTableClick();
    // Only a Customers column is selected, but both tables stay selected, so an alias is still
    // asked for each of them.
    for (int i = 0; i < w->lstColumn->ItemCount(); ++i)
        w->lstColumn->SetSelected(i, w->lstColumn->Item(i).Caption == "Customers.CustomerName");
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    // The first callable opens the alias box and the second checks that the clipboard was left
    // alone.
    ExpectPastedNamesRefused([w] { w->mnuCopySelectClick(); },
                             [] { EXPECT_EQ(QApplication::clipboard()->text(), "kept"); });

    // A blank alias still passes the box: it means no alias.
    auto typed = [](const QString &alias) {
        return [alias](QWidget *box) {
            auto *edit = box->findChild<QLineEdit *>(QStringLiteral("txtValue"));
            ASSERT_TRUE(edit) << "not the alias box: " << ModalText(box).toStdString();
            edit->setText(alias);
            Click(box, QStringLiteral("btnOK"));
        };
    };
    // Customers gets the blank alias and Orders gets o. As the only chosen column belongs to
    // Customers, the copied text is the bare CustomerName.
    ModalScript script({typed(QStringLiteral("  ")), typed(QStringLiteral("o"))});
    w->activateWindow();
    w->lstColumn->setFocus();
    processEvents();
    ASSERT_EQ(w->CopyTarget(), w->lstColumn);
    w->btnCopy->click();
    EXPECT_EQ(script.Done(), 2);
    EXPECT_EQ(QApplication::clipboard()->text(), "CustomerName");
}

TEST_F(FieldWindowTest, TypeTextsWithMaxFromVersion9AndNoSynonymsBefore)
{
    // Each row tests one way of building the type text: -1 as length, decimal with precision and
    // scale, float with a precision but null scale, and nchar, where the 10 characters count and
    // not the 20 octets.
    const char *columns = R"(
rule regex: ^\s*select a\.name, a\.xtype, b\.value from sysobjects as a
  params: @P1 = N'dbo'$
  result: name nvarchar(128), xtype char(2), value nvarchar(4000)
  row: N'T8', 'U ', NULL
rule regex: ^\s*select distinct a\.COLUMN_NAME, a\.DATA_TYPE
  params: @P1 = N'dbo', @P2 = N'T8'$
  result: COLUMN_NAME nvarchar(128), DATA_TYPE nvarchar(128), CHARACTER_OCTET_LENGTH int, NUMERIC_PRECISION tinyint, NUMERIC_SCALE int, CHARACTER_MAXIMUM_LENGTH int, value nvarchar(4000), ORDINAL_POSITION int
  row: N'v', N'varchar', -1, NULL, NULL, -1, N'説明', 1
  row: N'd', N'decimal', NULL, 12, 2, NULL, NULL, 2
  row: N'f', N'float', NULL, 53, NULL, NULL, NULL, 3
  row: N'b', N'nchar', 20, NULL, NULL, 10, NULL, 4
)";
    // The same rows are served under both server profiles, so any difference in the texts comes
    // from the version alone: varchar(-1) on V8, varchar(max) on V15.
    for (const char *profile : {"V8", "V15"}) {
        SCOPED_TRACE(profile);
        QString error;
        ASSERT_TRUE(
            script->LoadFile(QStringLiteral(ZK_FIXTURES_DIR "/editors/profiles/%1.rules").arg(profile), &error));
        rules(columns);
        form = logon();
        TfrmField *w = show(QStringLiteral("T8"));
        const bool v8 = QLatin1String(profile) == QLatin1String("V8");
        EXPECT_EQ(w->btnSynonym->isVisibleTo(w), !v8);
        // this-> is needed because the local rule text has the same name and hides the fixture's
        // columns().
        EXPECT_EQ(this->columns(w), (QStringList{v8 ? "v varchar(-1)" : "v varchar(max)", "d decimal(12,2)",
                                                 "f float(53)", "b nchar(10)"}));
        // The description is the list's tool tip.
        w->lstColumnClick(0);
        EXPECT_EQ(w->lstColumn->toolTip(), "説明");
        // The connection window goes before the next round, so the next logon and tool window are
        // built afresh under the other profile.
        delete form;
        form = nullptr;
        processEvents();
    }
}

TEST_F(FieldWindowTest, TheCommandOpensTheToolOnTheArguments)
{
    // Fills the registry that CreateRegisteredWindow looks names up in, so it has to run before
    // the window is asked for by name.
    RegisterStartupWindows();
    form = logon();
    TOpenArgs args;
    args.DataBase = QStringLiteral("SalesDB");
    args.Schema = QStringLiteral("dbo");
    args.ObjectName = QStringLiteral("Products");
    QWidget *w = CreateRegisteredWindow(QStringLiteral("TfrmField"), form, args);
    // Checks the real type at run time; the unchecked cast further down relies on it.
    ASSERT_TRUE(qobject_cast<TfrmField *>(w));
    EXPECT_EQ(form->FieldWindow.data(), w);
    EXPECT_EQ(static_cast<TfrmField *>(w)->lstTable->currentItem()->text(), "Products");
    delete form;
    form = nullptr;
    processEvents();
}

} // namespace
