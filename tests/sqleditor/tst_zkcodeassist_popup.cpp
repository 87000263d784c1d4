// The completion popup: keys and characters while it is open, accepting,
// paging, and the size it leaves its editor.

#include "memohost.h"

#include "core/zkoption.h"

#include <QAction>
#include <QClipboard>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A popup over "select " + typed, filtered by typed, the caret at the end.
TzkCodeAssist *openPopup(MemoHost &host, const QString &typed, const QStringList &captions)
{
    host.setText(QStringLiteral("select ") + typed, 0, 0);
    // The prefix "select " takes 7 characters, so with "Or" typed the caret goes to index 9, right
    // behind the typed text. It has to stand there before CaretPoint is read, because the popup is
    // placed from that point.
    host->SetSelIndex(0, 7 + int(typed.size()));
    const QPoint p = host->CaretPoint();
    auto *popup = new TzkCodeAssist(host.memo, host.form.get(), p.x(), p.y());
    // The tests read this pointer afterwards to learn the popup's state: null means that it has
    // closed.
    host->CodeAssist = popup;
    popup->SetRWTable({QStringLiteral("SELECT")});
    popup->SetUseBQuote(true);
    for (const QString &c : captions) {
        // The three lists run in parallel: entry i of each belongs to the same row.
        popup->CaptionList << c;
        popup->SubItemList << QStringLiteral("TABLE");
        popup->ImageList.push_back(45);
    }
    // The filter starts as the text already standing in the editor, so a typed letter or a
    // Backspace changes both alike.
    popup->SetBuffer(typed);
    popup->ShowItems();
    popup->show();
    return popup;
}

// Orders and OrderLines share "Order", so "Orderl" is the first filter that tells them apart, in
// spite of its small l. The names with brackets in them test the quoting; SELECT and * are
// accepted bare.
const QStringList names{"Orders", "OrderLines", "Customers", "SELECT", "[x]", "a]b", "*"};

} // namespace

// Each case opens a popup of its own, sends its keys to the editor and compares the text, whether
// the popup is still open and, where the case gives them, the rows the filter has left.
TEST(CodeAssistPopup, KeysAndCharacters)
{
    struct Key
    {
        int key;
        Qt::KeyboardModifiers mods = Qt::NoModifier;
    };
    struct Case
    {
        const char *name;
        QString typed;
        QList<Key> keys;
        QString text;     // the editor's text after the keys
        bool open;        // the popup still open
        QStringList rows; // its rows, when open
    } cases[] = {
        {"Enter accepts without a character", "Or", {{Qt::Key_Return, {}}}, "select [Orders]", false, {}},
        {"comma accepts and follows", "Or", {{Qt::Key_Comma, {}}}, "select [Orders],", false, {}},
        {"blank accepts and follows", "Or", {{Qt::Key_Space, {}}}, "select [Orders] ", false, {}},
        {"Ctrl+blank does nothing",
         "Or",
         {{Qt::Key_Space, Qt::ControlModifier}},
         "select Or",
         true,
         {"Orders", "OrderLines"}},
        {"Esc keeps the typed text", "Or", {{Qt::Key_Escape, {}}}, "select Or", false, {}},
        {"a letter goes to filter and editor",
         "Or",
         {{Qt::Key_E, {}}, {Qt::Key_R, {}}, {Qt::Key_L, {}}},
         "select Orerl",
         true,
         {}},
        {"letters narrow the list",
         "Or",
         {{Qt::Key_D, {}}, {Qt::Key_E, {}}, {Qt::Key_R, {}}, {Qt::Key_L, {}}},
         "select Orderl",
         true,
         {"OrderLines"}},
        {"Backspace widens the list",
         "Ord",
         {{Qt::Key_Backspace, {}}, {Qt::Key_Backspace, {}}},
         "select O",
         true,
         {"Orders", "OrderLines"}},
        {"Backspace with an empty filter closes and deletes", "", {{Qt::Key_Backspace, {}}}, "select", false, {}},
        {"Down then Enter takes the second row",
         "Or",
         {{Qt::Key_Down, {}}, {Qt::Key_Return, {}}},
         "select [OrderLines]",
         false,
         {}},
        {"a reserved word stays bare", "SEL", {{Qt::Key_Tab, {}}}, "select SELECT\t", false, {}},
        {"a name that looks bracketed is a name of its own", "[", {{Qt::Key_Return, {}}}, "select [[x]]]", false, {}},
        {"] is doubled", "a", {{Qt::Key_Return, {}}}, "select [a]]b]", false, {}},
        {"* stays bare", "*", {{Qt::Key_Return, {}}}, "select *", false, {}},
        {"Left at the filter's start closes", "", {{Qt::Key_Left, {}}}, "select ", false, {}},
        {"Left inside the filter stays open", "Or", {{Qt::Key_Left, {}}}, "select Or", true, {"Orders", "OrderLines"}},
        {"Right at the filter's end closes", "Or", {{Qt::Key_Right, {}}}, "select Or", false, {}},
    };
    // Together with SetUseBQuote(true) in openPopup this gives [Orders] for a name that needs no
    // brackets. The next test turns both off and gets Orders.
    zkOption.UseLowerName = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoHost host;
        host->SetCodeAssistCallOfDot(false);
        openPopup(host, c.typed, names);
        for (const Key &k : c.keys)
            QTest::keyClick(host.memo, Qt::Key(k.key), k.mods);
        QApplication::processEvents();
        EXPECT_EQ(host.text(), c.text);
        EXPECT_EQ(host->CodeAssist != nullptr, c.open);
        // An open case can leave its rows empty to skip this check, as the one ending in "Orerl"
        // does; the empty list does not claim that no row is left.
        if (c.open && !c.rows.isEmpty()) {
            QStringList rows;
            for (int i = 0; i < host->CodeAssist->RowCount(); ++i)
                rows << host->CodeAssist->topLevelItem(i)->text(0);
            EXPECT_EQ(rows, c.rows);
        }
        // The keys go to the editor, not to the popup, so the editor must hold the focus whether
        // the popup has closed or stayed open.
        EXPECT_TRUE(host->hasFocus());
    }
}

// Without "always bracket" a name from the catalogue is bracketed only where
// it must be; one that looks bracketed still is a name of its own.
TEST(CodeAssistPopup, WithoutAlwaysBracketingOnlyNamesThatNeedItAreBracketed)
{
    // The option is global, so its old value is put back at the end. EXPECT checks do not leave
    // the function, so a failed case still reaches that line.
    const bool saved = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    // The filter "[" picks [x]. Its closing bracket is doubled and the whole is put in brackets, [
    // + [x]] + ], which makes [[x]]].
    const struct
    {
        QString typed, text;
    } cases[] = {{"Or", "select Orders"}, {"[", "select [[x]]]"}, {"a", "select [a]]b]"}, {"SEL", "select SELECT"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        MemoHost host;
        TzkCodeAssist *popup = openPopup(host, c.typed, names);
        // openPopup has switched this on, so it has to go off before Return accepts the row.
        popup->SetUseBQuote(false);
        QTest::keyClick(host.memo, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(host.text(), c.text);
    }
    zkOption.UseLowerName = saved;
}

TEST(CodeAssistPopup, LeftAtTheStartMovesTheEditorCaret)
{
    MemoHost host;
    openPopup(host, QString(), names);
    // With an empty filter the caret stands at column 7. Left closes the popup and also acts in
    // the editor, so the caret must end at column 6.
    const int col = host->Col();
    QTest::keyClick(host.memo, Qt::Key_Left);
    EXPECT_EQ(host->CodeAssist, nullptr);
    EXPECT_EQ(host->Col(), col - 1);
}

TEST(CodeAssistPopup, FullStopAcceptsAndAsksAgain)
{
    MemoHost host;
    host->SetCodeAssistCallOfDot(true);
    // The request is counted right after the key, with no event processing in between, so it must
    // not wait for a delay.
    host->SetCodeAssistDelayShow(false);
    QSignalSpy asked(host.memo, &TEditor::CodeAssist);
    openPopup(host, QStringLiteral("d"), {"dbo", "sales"});
    QTest::keyClick(host.memo, Qt::Key_Period, Qt::NoModifier);
    EXPECT_EQ(host.text(), QStringLiteral("select [dbo]."));
    EXPECT_EQ(asked.count(), 1);
}

TEST(CodeAssistPopup, PasteGoesToTheEditorNotToTheWindowAction)
{
    MemoHost host;
    auto *action = new QAction(host.form.get());
    // Qt gives a window's shortcut precedence over the key press unless the focused widget claims
    // the key first. With the popup open the editor has to claim Ctrl+V, or the action would fire
    // and nothing would be pasted behind "Or".
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    host.form->addAction(action);
    QSignalSpy fired(action, &QAction::triggered);
    QApplication::clipboard()->setText(QStringLiteral("XY"));
    openPopup(host, QStringLiteral("Or"), names);
    QTest::keyClick(host.memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(fired.count(), 0);
    EXPECT_EQ(host.text(), QStringLiteral("select OrXY"));
    host->CloseCodeAssist();
    QTest::keyClick(host.memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(fired.count(), 1) << "with the popup closed the action has the key again";
}

TEST(CodeAssistPopup, PagingAppendsRows)
{
    MemoHost host;
    QStringList many;
    for (int i = 0; i < 150; ++i)
        many << QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0'));
    TzkCodeAssist *popup = openPopup(host, QString(), many);
    // The empty filter matches all 150 names, but the popup starts with 100 rows and adds more as
    // the current row moves on: Down brings 1, PageDown 8 and End the remaining 41.
    EXPECT_EQ(popup->RowCount(), 100);
    QTest::keyClick(host.memo, Qt::Key_Down);
    EXPECT_EQ(popup->RowCount(), 101);
    QTest::keyClick(host.memo, Qt::Key_PageDown);
    EXPECT_EQ(popup->RowCount(), 109);
    QTest::keyClick(host.memo, Qt::Key_End);
    EXPECT_EQ(popup->RowCount(), 150);
    EXPECT_EQ(popup->currentItem()->text(0), QStringLiteral("T149"));
    EXPECT_EQ(host.text(), QStringLiteral("select ")) << "paging keys stay in the popup";
}

TEST(CodeAssistPopup, SizeIsKeptForTheNextOpening)
{
    MemoHost host(800, 500);
    TzkCodeAssist *popup = openPopup(host, QString(), names);
    EXPECT_EQ(popup->width(), 400);
    EXPECT_EQ(popup->height(), 200);
    // The new size differs from the 400 by 200 of the first opening, so the values found later can
    // only come from this resize.
    popup->resize(300, 150);
    popup->setColumnWidth(0, 180);
    // CASize is compared after the close, and the old popup pointer is not used again; the second
    // opening supplies a new one.
    host->CloseCodeAssist();
    EXPECT_EQ(host->CASize.Width, 300);
    EXPECT_EQ(host->CASize.Height, 150);
    EXPECT_EQ(host->CASize.ColumnWidth[0], 180);
    popup = openPopup(host, QString(), names);
    EXPECT_EQ(popup->width(), 300);
    EXPECT_EQ(popup->columnWidth(0), 180);
}

TEST(CodeAssistPopup, ClickInTheEditorAndFocusLossClose)
{
    MemoHost host;
    openPopup(host, QString(), names);
    // The click must have closed the popup by the time it returns, while the loss of focus below
    // is given a round of event processing first.
    QTest::mouseClick(host->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 5));
    EXPECT_EQ(host->CodeAssist, nullptr);
    openPopup(host, QString(), names);
    auto *other = new QLineEdit(host.form.get());
    other->show();
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(host->CodeAssist, nullptr);
}

// Under the caret row, inside the form; with ZK_SCREENSHOT_DIR set the form is
// saved there for a look.
TEST(CodeAssistPopup, PlacedUnderTheCaretRow)
{
    MemoHost host(700, 400);
    host->Lines()->SetTextStr(QStringLiteral("-- 受注の一覧\r\nselect o.OrderID, o.\r\n  from Orders o\r\n"));
    // Row 1, column 20 is just behind the second "o." of the select line, where a column list
    // would be asked for.
    host->SetRowCol(1, 20);
    const QPoint caret = host->CaretPoint();
    auto *popup = new TzkCodeAssist(host.memo, host.form.get(), caret.x(), caret.y());
    host->CodeAssist = popup;
    popup->setHeaderLabels({QStringLiteral("列名"), QStringLiteral("データ型")});
    const QStringList captions{"*", "OrderID", "CustomerID", "OrderDate", "Amount", "備考"};
    const QStringList types{"", "int", "int", "date", "money", "nvarchar(200)"};
    for (int i = 0; i < captions.size(); ++i) {
        popup->CaptionList << captions[i];
        popup->SubItemList << types[i];
        popup->ImageList.push_back(i == 1 ? 46 : -1);
    }
    popup->ShowItems();
    popup->show();
    QApplication::processEvents();
    // CaretPoint counts from the viewport, but the popup is a child of the form and its position
    // counts from there, so the point is converted before the two are compared.
    const QPoint caretInForm = host->viewport()->mapTo(host.form.get(), caret);
    // A top edge at least one row height below the caret point keeps the row being typed in
    // visible.
    EXPECT_GE(popup->y(), caretInForm.y() + host->RowHeight());
    EXPECT_EQ(popup->x(), caretInForm.x());
    EXPECT_TRUE(host.form->rect().contains(popup->geometry()));
    if (qEnvironmentVariableIsSet("ZK_SCREENSHOT_DIR"))
        host.form->grab().save(qEnvironmentVariable("ZK_SCREENSHOT_DIR") + QStringLiteral("/codeassist.png"));
}
