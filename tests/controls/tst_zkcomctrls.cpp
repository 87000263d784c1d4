/*
 * Checks a list view, a tree view and the number comparison behind right-aligned columns with
 * gtest, driving the widgets through their calls, callbacks and simulated keys and clicks. A small
 * shared fill gives the list tests five items with single-letter captions, and reading the
 * captions back in order turns a sort or move into a short string to compare. Several tests run
 * the event loop by hand, because added rows reach the views later and the tree can delay its
 * change callback. Drawing is checked by grabbing the viewport into images and comparing pixels.
 * The widgets need a running QApplication, and the clipboard and the default locale are shared by
 * the whole process, so a test that reads them sets them up first.
 */
#include "controls/zkcomctrls.h"
#include "controls/zklistsort.h"
#include "core/zkstdctl.h"
#include "core/zkimagelist.h"
#include "platform/rtl/exceptions.h"
#include "support/xlsx/xlsxread.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QPainter>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstring>

// Gtest finds this by argument-dependent lookup, so it has to stay in the global namespace with
// QString; inside the unnamed namespace below it would not be found. With it a failed comparison
// prints the quoted text instead of a generic dump of the characters.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Reads the list by item index, so the result is the current order after sorts and moves. It goes
// through the list and not through the model, and so also sees items that have not reached the
// views yet.
QStringList captions(const TzkListView &list)
{
    QStringList out;
    for (int i = 0; i < list.ItemCount(); ++i)
        out << list.Item(i).Caption;
    return out;
}

// Three columns, the last right-aligned; item "c" has no third sub-item.
void fill(TzkListView &list)
{
    // Tests depend on these exact values. The starting order b a c d e is unsorted, 1.001 and
    // 1.004 are only 0.003 apart and so tie as numbers, and the image index 47 of "a" lets the
    // editing test refuse that item.
    list.AddColumn(QStringLiteral("名前"), 100);
    list.AddColumn(QStringLiteral("種類"), 80);
    list.AddColumn(QStringLiteral("ページ数"), 60, Qt::AlignRight);
    list.AddItem(QStringLiteral("b"), 45, {QStringLiteral("TABLE"), QStringLiteral("1,200")});
    list.AddItem(QStringLiteral("a"), 47, {QStringLiteral("VIEW"), QStringLiteral("950")});
    list.AddItem(QStringLiteral("c"), 51, {QStringLiteral("PROCEDURE")});
    list.AddItem(QStringLiteral("d"), 45, {QStringLiteral("TABLE"), QStringLiteral("1.001")});
    list.AddItem(QStringLiteral("e"), 45, {QStringLiteral("TABLE"), QStringLiteral("1.004")});
}

struct SortStep
{
    int column;
    // The column number plus one, negative for descending, because column 0 could carry no sign:
    // column 2 descending is -3.
    int sortID;
    const char *order; // captions after the click
};

} // namespace

// Header clicks: the caption column starts descending, a second click turns
// the order round, another column starts ascending; right-aligned columns
// compare as numbers (commas removed, 0 for no number, equal within 0.005).
TEST(TzkListView, ColumnClicksSortAsTheHeaderSays)
{
    TzkListView list;
    fill(list);
    QStringList clicked;
    // Records the order at the moment of the callback followed by the column, so the first entry
    // is "edcba0" if the sort has already run and "bacde0" if it has not.
    list.OnColumnClick = [&](int column) { clicked << captions(list).join(QString()) + QString::number(column); };
    // The list starts out marked as ascending by caption, which is why the first click on column 0
    // turns to -1 and not to 1.
    EXPECT_EQ(list.SortID(), 1);
    // The steps run on one list and build on each other, so their order matters. Step four starts
    // from cdeab: b (1,200) and a (950) lead, d and e tie and keep their order, c (0) comes last,
    // giving badec. Step five then takes the TABLE items in the order b d e from there, giving
    // cbdea.
    const SortStep steps[] = {
        {0, -1, "edcba"}, {0, 1, "abcde"},
        {2, 3, "cdeab"},                   // c (none: 0), d = e (1.001 ~ 1.004, kept in order), a 950, b 1,200
        {2, -3, "badec"}, {1, 2, "cbdea"}, // PROCEDURE, TABLE x3 (kept in order), VIEW
    };
    for (const SortStep &s : steps) {
        SCOPED_TRACE(s.order);
        list.ClickColumn(s.column);
        EXPECT_EQ(list.SortID(), s.sortID);
        EXPECT_EQ(captions(list).join(QString()), QString::fromLatin1(s.order));
    }
    EXPECT_EQ(clicked.size(), 5) << "after each built-in sort";
    EXPECT_TRUE(clicked.first().startsWith("edcba")) << "called after sorting";

    // A sort key beyond the columns leaves the order alone.
    const QStringList before = captions(list);
    // Sort keys 1 to 3 exist for three columns, so 7 names none. CustomSort must then do nothing
    // rather than read a sub-item that is not there.
    list.SetSortID(7);
    list.CustomSort();
    EXPECT_EQ(captions(list), before);

    // OnCompare sees the built-in result and may change it.
    list.SetSortID(0);
    // This handler ignores the built-in result and overwrites it with the reverse one. For a
    // against e the plain comparison is negative, the handler makes it positive, and a ends up
    // after e. Both arguments are item indexes that can be passed to Item while the sort is under
    // way.
    list.OnCompare = [&](int a, int b, int &compare) {
        compare = -QString::compare(list.Item(a).Caption, list.Item(b).Caption);
    };
    list.ClickColumn(0);
    EXPECT_EQ(captions(list).join(QString()), "edcba");
}

// Text columns and the caption sort compare in the word order of a
// language, small letters before capitals, whatever locale the process has;
// never in code points, which put every capital first.
TEST(TzkListView, TextsSortInWordOrder)
{
    // In code points B (0x42) comes before a (0x61), so a plain comparison would give A, B, a, b
    // in the first case and put Items first in the second.
    const struct
    {
        const char *name;
        QStringList given;
        QStringList sorted;
    } cases[] = {
        {"case tells equal words apart, small first", {"B", "b", "A", "a"}, {"a", "A", "b", "B"}},
        {"capitals do not go first", {"orders", "Items", "customers"}, {"customers", "Items", "orders"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TzkListView list;
        list.AddColumn(QStringLiteral("名前"), 100);
        list.AddColumn(QStringLiteral("種類"), 80);
        // The same text serves as caption and first sub-item, so one expected order fits both the
        // caption sort and the sort by column 1.
        for (const QString &text : c.given)
            list.AddItem(text, 45, {text});
        list.AlphaSort();
        EXPECT_EQ(captions(list), c.sorted);
        // A click on the caption column asks for descending order first, so the sort by column 1
        // that follows has to put the items right itself and cannot pass on the order AlphaSort
        // left.
        list.ClickColumn(0);
        list.ClickColumn(1);
        EXPECT_EQ(list.SortID(), 2);
        EXPECT_EQ(captions(list), c.sorted) << "by the sub-item";
    }
}

namespace {

// The collator's own order, a stable sort: what the list view's sort keys
// must reproduce exactly.
QStringList collatorOrder(QStringList texts, const QLocale &locale, bool descending)
{
    // The C locale stands for no language, so the reference order falls back to Japanese there;
    // the list view is expected to make the same choice. The other locales are used as given.
    QCollator collator{locale.language() == QLocale::C ? QLocale(QLocale::Japanese, QLocale::Japan) : locale};
    collator.setCaseSensitivity(Qt::CaseSensitive);
    // Descending swaps the arguments instead of reversing the finished list. Reversing would also
    // turn round texts that the collator calls equal, while both directions here keep them in the
    // order given.
    std::stable_sort(texts.begin(), texts.end(), [&](const QString &a, const QString &b) {
        return descending ? collator.compare(b, a) < 0 : collator.compare(a, b) < 0;
    });
    return texts;
}

// Names an object list holds: case, digits, blanks and signs, duplicates
// in several cases, and many near ties from a small alphabet; then a few
// thousand random printable ASCII names.
QStringList asciiNames()
{
    // These 63 names come first, so they are all part of the 300 that the mixed list takes over.
    // "ab" and "a_b" appear a second time at the end to give exact duplicates.
    QStringList names = {"",        "a",       "A",       "a_b",  "a b", "a-b", "a.b",    "ab",     "aB",
                         "Ab",      "AB",      "a1",      "a10",  "a2",  "A_1", "_a",     "[x]",    "x]y",
                         "#tmp",    "##tmp",   "@p",      "$x",   "~x",  "a'b", "Table1", "table1", "TABLE1",
                         "table_1", "Table 1", "table-1", "t1",   "T1",  "zz",  "Z",      "0",      "9",
                         "10",      " lead",   "trail ",  "a\"b", "a+b", "a=b", "a<b",    "a>b",    "a|b",
                         "a\\b",    "a/b",     "a*b",     "a!b",  "a?b", "a%b", "a&b",    "a^b",    "a`b",
                         "a{b",     "a}b",     "a(b",     "a)b",  "a,b", "a;b", "a:b",    "ab",     "a_b"};
    // A fixed seed yields the same names in every run, so a failure reported at some position can
    // be reproduced.
    quint32 seed = 12345;
    // A linear congruential generator whose unsigned product wraps at 32 bits, which is well
    // defined. The low bits of such a generator repeat after short periods, so the result takes 15
    // bits from higher up and lies between 0 and 32767.
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    // Nine characters and lengths of 0 to 5 make empty names, repeats and names differing only in
    // case or punctuation frequent, which is where a sort key is most likely to part from the
    // collator.
    const QString near = QStringLiteral("aAbB_-1 .");
    for (int i = 0; i < 2000; ++i) {
        QString name;
        const int length = int(next() % 6);
        for (int k = 0; k < length; ++k)
            name += near.at(int(next() % near.size()));
        names << name;
    }
    // Lengths run from 0 to 9 and the characters from 0x20 (blank) to 0x20 + 94 = 0x7E (tilde),
    // the whole printable ASCII range.
    for (int i = 0; i < 2000; ++i) {
        QString name;
        const int length = int(next() % 10);
        for (int k = 0; k < length; ++k)
            name += QChar(char16_t(0x20 + next() % 95));
        names << name;
    }
    return names;
}

// Caption and sub-item hold the same text, so the returned captions show the resulting order even
// when the sort went by the sub-item column. The list takes its language from the default locale,
// which the caller has to set beforehand.
QStringList sortedByList(const QStringList &texts, bool descending)
{
    TzkListView list;
    list.AddColumn(QStringLiteral("名前"), 100);
    list.AddColumn(QStringLiteral("種類"), 80);
    for (qsizetype i = 0; i < texts.size(); ++i)
        list.AddItem(texts.at(i), 45, {texts.at(i)});
    // The first click sorts column 1 ascending and the second turns it round. Since each sort is
    // stable, texts that compare equal still stand in the order given after both, just as in the
    // reference, which sorts only once.
    if (descending) {
        list.ClickColumn(1);
        list.ClickColumn(1); // the sub-item column, descending
    } else {
        list.AlphaSort();
    }
    return captions(list);
}

} // namespace

// The sort keys order texts exactly as the collator does, for plain ASCII
// names, for names with Japanese, full-width and accented characters among
// them, ascending and descending (equal texts keep their order), and in
// languages whose letters combine ("ch" is one letter in Czech).
TEST(TzkListView, SortOrderIsTheCollatorsOrder)
{
    const QStringList ascii = asciiNames();
    // The 63 fixed names and 237 generated ones, followed by 15 others: 315 texts in which keys
    // for plain ASCII and for other characters have to fit into one order.
    QStringList mixed = ascii.mid(0, 300);
    mixed << "受注"
          << "受注明細"
          << "じゅちゅう"
          << "ジュチュウ"
          << "ｼﾞｭﾁｭｳ"
          << "顧客"
          << "ＡＢＣ"
          << "abc"
          << "ａｂｃ"
          << "Ａ1"
          << "café"
          << "cafe"
          << "Café"
          << "売上_2024"
          << "売上_2023";
    // A default-constructed QLocale is the current default, kept here because setDefault changes
    // it for the whole process and later tests would otherwise sort in another language.
    const QLocale before;
    for (const QLocale &locale : {QLocale(QLocale::Japanese, QLocale::Japan), QLocale(QLocale::English),
                                  QLocale(QLocale::Czech), QLocale::c()}) {
        // Has to come before the list is built and sorted: the list is not told a locale, while
        // the reference receives the same one as an argument.
        QLocale::setDefault(locale);
        // The cast adds const so that both entries have the same pointer type; otherwise the type
        // of the braced list could not be deduced.
        for (const QStringList *texts : {&ascii, static_cast<const QStringList *>(&mixed)}) {
            for (bool descending : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1 %2 texts %3")
                                 .arg(locale.name())
                                 .arg(texts->size())
                                 .arg(descending ? QStringLiteral("descending") : QStringLiteral("ascending"))
                                 .toStdString());
                const QStringList expected = collatorOrder(*texts, locale, descending);
                const QStringList got = sortedByList(*texts, descending);
                ASSERT_EQ(got.size(), expected.size());
                // Compares position by position and stops at the first difference, so a failure
                // names one index and two texts instead of printing two lists of thousands.
                for (qsizetype i = 0; i < got.size(); ++i)
                    ASSERT_EQ(got.at(i).toStdString(), expected.at(i).toStdString()) << "at " << i;
            }
        }
    }
    QLocale::setDefault(before);
    QLocale::setDefault(QLocale(QLocale::Czech));
    // A key built letter by letter would place cha next to ca, because c comes before h. In Czech
    // ch sorts as a letter of its own after h, hence ca, hb, cha.
    EXPECT_EQ(sortedByList({"hb", "cha", "ca"}, false), (QStringList{"ca", "hb", "cha"})) << "Czech ch after h";
    QLocale::setDefault(before);
}

TEST(TzkListView, TheSelectionFollowsItsItemsThroughASort)
{
    TzkListView list;
    fill(list);
    list.SetSelected(0, true); // b
    list.SetSelected(3, true); // d
    list.SetItemFocused(3);
    list.ClickColumn(0); // descending: e d c b a
    // d has moved from 3 to 1 and b from 0 to 3. Index 3 is selected before and after but for
    // different items, so leaving the old indexes in place would not pass.
    EXPECT_EQ(list.SelectedItems(), (QList<int>{1, 3}));
    EXPECT_EQ(list.Item(list.ItemFocused()).Caption, "d");
    EXPECT_EQ(list.SelCount(), 2);
}

// Compacting leaves the same items selected, and deselecting one afterwards
// touches that item only; items deselected together, in any order, go
// alone.
TEST(TzkListView, CompactSelectionKeepsTheSelectedItems)
{
    TzkListView list;
    fill(list); // b a c d e
    for (int i : {0, 1, 3, 4})
        list.SetSelected(i, true);
    list.SetItemFocused(3);
    list.CompactSelection();
    EXPECT_EQ(list.SelectedItems(), (QList<int>{0, 1, 3, 4}));
    EXPECT_EQ(list.ItemFocused(), 3);
    // Four items were selected one by one as 0, 1, 3 and 4. If compacting merged neighbours such
    // as 3 and 4 into a range, taking out 3 must still leave 4 selected.
    list.SetSelected(3, false);
    EXPECT_EQ(list.SelectedItems(), (QList<int>{0, 1, 4}));
    list.SelectAll();
    // The indexes come unsorted, 1 appears twice, and 9 and -1 lie outside the five items. The
    // duplicate and the outsiders have no effect, so 2 and 3 remain.
    list.DeselectItems({4, 0, 1, 1, 9, -1});
    EXPECT_EQ(list.SelectedItems(), (QList<int>{2, 3}));
    list.ClearSelection();
    // Compacting with nothing selected must not select anything.
    list.CompactSelection();
    EXPECT_EQ(list.SelCount(), 0);
}

TEST(TzkListView, InsertedAndMovedItemsKeepTheirSelection)
{
    TzkListView list;
    fill(list); // b a c d e
    list.SetSelected(1, true);
    list.SetItemFocused(1);
    // The target is the position the item has after the move: taking a out of b a c d e leaves b c
    // d e, and putting it at 3 gives b c d a e. Selection and focus follow it there.
    list.MoveItem(1, 3); // b c d a e
    EXPECT_EQ(captions(list).join(QString()), "bcdae");
    EXPECT_EQ(list.SelectedItems(), QList<int>{3});
    EXPECT_EQ(list.ItemFocused(), 3);
    list.MoveItem(3, 0); // a b c d e
    EXPECT_EQ(captions(list).join(QString()), "abcde");
    EXPECT_EQ(list.SelectedItems(), QList<int>{0});
    list.InsertItem(0, TzkListItem{QStringLiteral("z"), 45, {}, {}});
    EXPECT_EQ(captions(list).join(QString()), "zabcde");
    EXPECT_EQ(list.SelectedItems(), QList<int>{1});
    // The item count itself is a valid position for an insertion and appends. With six items in
    // the list y becomes item 6.
    list.InsertItem(list.ItemCount(), TzkListItem{QStringLiteral("y"), 45, {}, {}});
    EXPECT_EQ(list.Item(6).Caption, "y");
    // Seven items have the indexes 0 to 6. A move needs an existing index as its target, so 7 is
    // refused here although an insertion at 7 would be accepted.
    EXPECT_THROW(list.MoveItem(0, 7), EListError);
    EXPECT_THROW(list.InsertItem(9, {}), EListError);
    // Item 1 is a, the only selected one, so the selection goes with it and does not pass to the
    // item that takes its place. Six rows also show that the two refused calls changed nothing.
    list.DeleteItem(1);
    EXPECT_EQ(list.SelCount(), 0);
    EXPECT_EQ(list.Model()->rowCount(), 6);
}

TEST(TzkListView, DelimitedOutputWithAndWithoutTitle)
{
    TzkListView list;
    fill(list);
    // The arguments are the title line, the delimiter and whether to write the selected items
    // only.
    QString text = list.OutputText(true, QLatin1Char('\t'), false);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 7) << "title, five items, and nothing after the last CR LF";
    EXPECT_TRUE(lines.last().isEmpty());
    // Each of the six lines has two tabs for three columns, also the one for c, which has a single
    // sub-item. Cells therefore stay under their titles when the text is pasted into a table.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lines.at(i).count(QLatin1Char('\t')), 2) << i;
    EXPECT_EQ(lines.at(0), "名前\t種類\tページ数");
    EXPECT_EQ(lines.at(3), "c\tPROCEDURE\t") << "a missing sub-item is an empty cell";

    list.SetSelected(1, true);
    list.SetSelected(4, true);
    list.OutputToClipboard(false, QLatin1Char(','), true);
    // Only items 1 and 4 appear, without a title. Every line ends in CR LF, the last one too,
    // unlike the text that CopySelection produces.
    EXPECT_EQ(QApplication::clipboard()->text(), "a,VIEW,950\r\ne,TABLE,1.004\r\n");

    TzkListView empty;
    empty.AddColumn(QStringLiteral("A"), 10);
    empty.AddColumn(QStringLiteral("B"), 10);
    EXPECT_EQ(empty.OutputText(true, QLatin1Char('\t'), false), "A\tB\r\n");
}

TEST(TzkListView, CopyPutsTheSelectedCaptionsOnTheClipboard)
{
    TzkListView list;
    fill(list);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    list.CopySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), "before") << "nothing selected: unchanged";
    // Selected in the order 3, 0 but copied as b, d: the text follows the list, not the order of
    // selecting. CR LF stands only between captions, so a single one is copied without a line end.
    list.SetSelected(3, true);
    list.SetSelected(0, true);
    list.CopySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), "b\r\nd");

    // The view's own copy key does the same.
    list.SetSelected(3, false);
    QTest::keyClick(list.ReportView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "b");
}

// The main window's edit commands reach the list through its focused view.
TEST(TzkListView, TakesTheMainWindowsCopyAndSelectAll)
{
    TzkListView list;
    fill(list);
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(list.ReportView()), static_cast<QAbstractItemView *>(list.IconView())}) {
        // Both views have to offer the command interface, as either can have the focus depending
        // on the view style. They share one selection, so it is cleared before each round.
        IzkEditCommands *commands = EditCommandsOf(view);
        ASSERT_NE(commands, nullptr);
        list.ClearSelection();
        commands->EditSelectAll();
        EXPECT_EQ(list.SelCount(), 5);
        commands->EditCopy();
        EXPECT_EQ(QApplication::clipboard()->text(), "b\r\na\r\nc\r\nd\r\ne");
        commands->EditDelete();
        commands->EditPaste();
        EXPECT_EQ(list.ItemCount(), 5) << "nothing else changes the list";
    }
}

TEST(TzkListView, SelectAllInOneStepAndOnlyWithMultipleSelection)
{
    TzkListView list;
    for (int i = 0; i < 1000; ++i)
        list.AddItem(QString::number(i));
    int changes = 0;
    list.OnChange = [&] { ++changes; };
    list.SelectAll();
    EXPECT_EQ(list.SelCount(), 1000);
    // A thousand items selected raise one callback, not a thousand, so a handler that does real
    // work stays cheap.
    EXPECT_EQ(changes, 1);

    list.ClearSelection();
    list.SetMultiSelect(false);
    // Without multiple selection there is no single item that would stand for all, so the call
    // selects nothing at all.
    list.SelectAll();
    EXPECT_EQ(list.SelCount(), 0);
}

TEST(TzkListView, WorkbookOutputOfSelectedItemsStartsAtA1)
{
    QTemporaryDir dir;
    TzkListView list;
    fill(list);
    // The line break inside the sub-item comes out as one blank in the workbook, so the text stays
    // on one line in its cell.
    list.AddItem(QStringLiteral("f"), 45, {QStringLiteral("改行\r\nあり"), QStringLiteral("3")});
    list.SetSelected(2, true); // c
    list.SetSelected(5, true); // f
    // The folder "out" does not exist in the new temporary directory, so the output has to create
    // it.
    const QString path = dir.filePath(QStringLiteral("out/list.xlsx"));
    list.OutputToExcelFile(path, false, true);
    EXPECT_EQ(ReadXlsxCells(path), (QList<QStringList>{{"c", "PROCEDURE", ""}, {"f", "改行 あり", "3"}}));

    list.OutputToExcelFile(path, true, false);
    const QList<QStringList> all = ReadXlsxCells(path);
    // One title row and six items. The second output goes to the same path and replaces the two
    // rows written before.
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(all.at(0), (QStringList{"名前", "種類", "ページ数"}));
    EXPECT_EQ(all.at(1), (QStringList{"b", "TABLE", "1,200"})) << "every cell a text";

    // An ordinary file where the path needs a folder makes writing impossible, even for a user
    // with full rights. The failure has to reach the caller as an exception.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(list.OutputToExcelFile(dir.filePath(QStringLiteral("file/x.xlsx")), true, false), Exception);
}

// Items added outside an update reach the views at the next event round as
// one insertion; inside one, at its end.
TEST(TzkListView, AddedItemsReachTheViewsTogether)
{
    TzkListView list;
    list.AddColumn(QStringLiteral("名前"), 100);
    QSignalSpy inserted(list.Model(), &QAbstractItemModel::rowsInserted);
    for (int i = 0; i < 500; ++i)
        list.AddItem(QString::number(i));
    EXPECT_EQ(list.ItemCount(), 500);
    // ItemCount already includes the waiting items while the model still reports none, so the two
    // may differ until the event loop runs.
    EXPECT_EQ(list.Model()->rowCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(list.Model()->rowCount(), 500);
    EXPECT_EQ(inserted.count(), 1);

    list.BeginUpdate();
    list.AddItem(QStringLiteral("x"));
    // Inside an update even a round of the event loop must not release the new row; only EndUpdate
    // does, and it does so without waiting for another round.
    QCoreApplication::processEvents();
    EXPECT_EQ(list.Model()->rowCount(), 500);
    list.EndUpdate();
    EXPECT_EQ(list.Model()->rowCount(), 501);
    EXPECT_EQ(inserted.count(), 2);

    // A call that needs the rows on screen brings them at once.
    list.AddItem(QStringLiteral("y"));
    // The model holds rows 0 to 500 and y waits as item 501. Selecting it needs a row in the
    // model, so the call brings the waiting rows in first.
    list.SetSelected(501, true);
    EXPECT_TRUE(list.IsSelected(501));
}

TEST(TzkListView, ChangedRowsInAnUpdateReachTheViewOnceForTheRowsOnScreen)
{
    TzkListView list;
    // The height decides how many rows are visible and therefore how far the change signal below
    // may reach.
    list.resize(300, 200);
    list.AddColumn(QStringLiteral("名前"), 100);
    list.AddColumn(QStringLiteral("値"), 100);
    for (int i = 0; i < 500; ++i)
        list.AddItem(QString::number(i), -1, {QStringLiteral("a")});
    list.show();
    QCoreApplication::processEvents();
    QSignalSpy changed(list.Model(), &QAbstractItemModel::dataChanged);

    list.BeginUpdate();
    for (int i = 0; i < 500; ++i)
        list.SetItemSubItem(i, 0, QStringLiteral("b%1").arg(i));
    // A sub-item beyond the row's list grows it.
    list.SetItemSubItem(3, 2, QStringLiteral("c"));
    EXPECT_EQ(changed.count(), 0);
    list.EndUpdate();

    // 501 changes end in a single signal whose first two arguments are the top and bottom index of
    // the changed range.
    ASSERT_EQ(changed.count(), 1);
    const auto top = changed.at(0).at(0).value<QModelIndex>();
    const auto bottom = changed.at(0).at(1).value<QModelIndex>();
    EXPECT_EQ(top.row(), 0);
    EXPECT_GT(bottom.row(), 0);
    EXPECT_LT(bottom.row(), 100); // the rows a 200-pixel view shows, not all 500
    EXPECT_EQ(list.Model()->index(1, 1).data().toString(), QStringLiteral("b1"));
    // Row 499 lies outside the announced range but holds its new text all the same: the update
    // limits what is announced, not what is stored.
    EXPECT_EQ(list.Item(499).SubItem(0), QStringLiteral("b499"));
    // The row had one sub-item, and writing sub-item 2 extends it to three. The gap at 1 is filled
    // with an empty string.
    EXPECT_EQ(list.Item(3).SubItems, (QStringList{QStringLiteral("b3"), QString(), QStringLiteral("c")}));

    // Outside an update each change is announced at once.
    list.SetItemSubItem(0, 0, QStringLiteral("z"));
    EXPECT_EQ(changed.count(), 2);
}

TEST(TzkListView, ColumnsKeepTheirWidthsAcrossARefill)
{
    TzkListView list;
    list.resize(400, 200);
    fill(list);
    list.SetColumnWidth(1, 133);
    // Removing the items must leave the columns alone, including a width set by hand, since lists
    // are emptied and filled again during use.
    list.ClearItems();
    EXPECT_EQ(list.ColumnWidth(1), 133);
    list.ClearColumns();
    EXPECT_EQ(list.ColumnCount(), 0);
    EXPECT_TRUE(list.ReportView()->isHeaderHidden());
    list.AddColumn(QStringLiteral("X"), 50);
    list.AddColumn(QStringLiteral("Y"), 70);
    EXPECT_EQ(list.ColumnWidth(0), 50);
    EXPECT_EQ(list.ColumnWidth(1), 70);
    EXPECT_EQ(list.Model()->headerData(0, Qt::Horizontal).toString(), "X");
}

TEST(TzkListView, SetColumnsKeepsTheHeaderOfTheSameColumns)
{
    TzkListView list;
    list.resize(400, 200);
    const QList<TzkColumnDef> columns{{QStringLiteral("名前"), 100}, {QStringLiteral("サイズ"), 80, Qt::AlignRight}};
    list.SetColumns(columns);
    list.AddItem(QStringLiteral("a"), -1, {QStringLiteral("1")});
    // Differs from the defined 100, so the check further down can tell that the widths really are
    // set again when the header is kept.
    list.SetColumnWidth(0, 150);
    QSignalSpy removed(list.Model(), &QAbstractItemModel::columnsRemoved);
    QSignalSpy inserted(list.Model(), &QAbstractItemModel::columnsInserted);

    // The same captions and alignments: only the widths are set again.
    list.SetColumns(columns);
    EXPECT_EQ(removed.count() + inserted.count(), 0);
    EXPECT_EQ(list.ColumnWidth(0), 100);
    EXPECT_FALSE(list.ReportView()->isHeaderHidden());

    // Another alignment, another caption or another count: built anew.
    const QList<QList<TzkColumnDef>> others{
        {{QStringLiteral("名前"), 100}, {QStringLiteral("サイズ"), 80}},
        {{QStringLiteral("名前"), 100}, {QStringLiteral("使用"), 80, Qt::AlignRight}},
        {{QStringLiteral("名前"), 100}},
    };
    // Going back to the base columns first makes each variant differ from them in one respect: the
    // alignment of the second column, its caption, or its absence.
    for (const QList<TzkColumnDef> &other : others) {
        list.SetColumns(columns);
        list.SetColumns(other);
        ASSERT_EQ(list.ColumnCount(), other.size());
        for (int i = 0; i < other.size(); ++i) {
            EXPECT_EQ(list.ColumnCaption(i), other.at(i).Caption);
            EXPECT_EQ(list.ColumnAlignment(i), other.at(i).Alignment);
            EXPECT_EQ(list.ColumnWidth(i), other.at(i).Width);
        }
    }
    list.SetColumns({});
    EXPECT_EQ(list.ColumnCount(), 0);
    EXPECT_TRUE(list.ReportView()->isHeaderHidden());
}

// A reloaded list is laid out before its first paint: its scroll bars have
// their final range and visibility after one pass of the event loop, so
// the list is not painted once without its vertical bar and again with it.
TEST(TzkListView, ReloadedRowsAreLaidOutBeforeThePaint)
{
    TzkListView list;
    list.AddColumn(QStringLiteral("名前"), 100);
    list.resize(300, 200);
    list.show();
    // Clearing and filling inside one update lets the views see a single change from the old rows
    // to the new ones.
    const auto load = [&list](int rows) {
        list.BeginUpdate();
        list.ClearItems();
        for (int i = 0; i < rows; ++i)
            list.AddItem(QString::number(i));
        list.EndUpdate();
    };
    // The pairs cover the scroll bar appearing, staying with more rows, staying with the same
    // number, and going away. With 500 rows at least 500 pixels are needed, more than the 200 of
    // the list, whatever the font.
    for (const auto &[before, after] : {std::pair{3, 500}, {100, 2000}, {2000, 2000}, {500, 3}}) {
        load(before);
        // Several rounds let the first load settle completely. The second load gets exactly one
        // round, because the layout has to be final by then.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        load(after);
        QCoreApplication::processEvents();
        const QScrollBar *bar = list.ReportView()->verticalScrollBar();
        const int rowHeight = list.ReportView()->sizeHintForRow(0);
        ASSERT_GT(rowHeight, 0);
        // Derived from the actual row height and viewport, so the expectation holds for any font
        // or style.
        const bool needed = after * rowHeight > list.ReportView()->viewport()->height();
        EXPECT_EQ(bar->isVisible(), needed) << before << " -> " << after;
        EXPECT_EQ(bar->maximum() > 0, needed) << before << " -> " << after;
    }
}

// Text cells are drawn without the style's item control: they must look
// exactly as the style draws them, selected or not, in every alignment, in
// an inactive or disabled list, and where the text is cut off or spans lines.
// The monitors colour their own process's caption: the option the hook
// changes is what the default drawing uses.
TEST(TzkListView, CaptionHookColoursTheDefaultDrawing)
{
    TzkListView list;
    list.AddColumn(QStringLiteral("SPID"), 120);
    list.AddColumn(QStringLiteral("状態"), 80);
    // Full block characters fill their cells with the text colour. This gives many pixels of pure
    // colour, where thin letters would mostly leave blended edges that match no exact colour.
    list.AddItem(QStringLiteral("███"), -1, {QStringLiteral("█")});
    list.AddItem(QStringLiteral("███"), -1, {QStringLiteral("█")});
    QList<int> asked;
    // The flag for the default drawing is left as it is, so the cell is still drawn in the usual
    // way, only with the changed palette. An item may be painted more than once, so the checks ask
    // whether it occurs and not how often.
    list.OnCustomDrawItem = [&](QPainter *, QStyleOptionViewItem &option, int item, bool &) {
        asked << item;
        if (item == 1)
            option.palette.setColor(QPalette::Text, Qt::blue);
    };
    list.resize(240, 120);
    list.show();
    QCoreApplication::processEvents();
    const QImage picture = list.ReportView()->viewport()->grab().toImage();
    // Counts pixels of exactly the hook's blue within the caption cell of one item. Item 0 must
    // have none, which shows that the colour does not carry over from one item to another.
    const auto bluePixels = [&](int item) {
        const QRect cell = list.ReportView()->visualRect(list.ReportView()->model()->index(item, 0));
        int n = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                n += picture.pixelColor(x, y) == QColor(Qt::blue);
        return n;
    };
    EXPECT_GT(bluePixels(1), 20);
    EXPECT_EQ(bluePixels(0), 0);
    EXPECT_TRUE(asked.contains(0) && asked.contains(1));
    EXPECT_FALSE(asked.contains(2)) << "captions only";
}

TEST(ListSort, NumbersOfRightAlignedColumns)
{
    // Commas and surrounding blanks do not count, and text that is no number gives 0. 1e400
    // exceeds the range of a double and also gives 0, not infinity, so it sorts with the texts
    // that have no number.
    const std::pair<QString, double> numbers[] = {
        {"1,200.5", 1200.5},
        {" 12 ", 12},
        {"-1", -1},
        {"abc", 0},
        {"", 0},
        {"1e400", 0},
        {"123,456,789,012.0", 123456789012.0},
    };
    for (const auto &[text, value] : numbers) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_DOUBLE_EQ(zklistsort::numberOf(text), value);
    }
    // The difference of 0.004 is below the limit of 0.005 and counts as equal, while 0.006 in the
    // next check does not. The result is -1, 0 or 1.
    EXPECT_EQ(zklistsort::compareNumbers(1.004, 1.0), 0) << "closer than 0.005";
    EXPECT_EQ(zklistsort::compareNumbers(1.006, 1.0), 1);
    EXPECT_EQ(zklistsort::compareNumbers(1.0, 1.006), -1);
    EXPECT_EQ(zklistsort::compareNumbers(-3, 2), -1);
}

// Paints the same widget twice, once with its own delegate and once with a plain
// QStyledItemDelegate, and demands identical pixels. The reference comes from the style in use, so
// no stored pictures are needed.
TEST(TzkListView, CellsLookAsTheStyleDrawsThem)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::darkCyan);
    // Declared before the list and so destroyed after it, because the list is only given its
    // address. Only index 45 has an icon; the items with 51 and -1 cover cells without one.
    TzkImageList images;
    images.SetIcon(45, QIcon(picture));
    TzkListView list;
    list.SetImages(&images);
    list.SetRowSelect(true);
    list.SetMultiSelect(true);
    list.AddColumn(QStringLiteral("名前"), 90);
    list.AddColumn(QStringLiteral("種類"), 70);
    list.AddColumn(QStringLiteral("サイズ"), 70, Qt::AlignRight);
    list.AddColumn(QStringLiteral("状態"), 60, Qt::AlignHCenter);
    list.AddItem(QStringLiteral("b"), 45,
                 {QStringLiteral("TABLE"), QStringLiteral("1,200.5"), QStringLiteral("ONLINE")});
    list.AddItem(QStringLiteral("日本語"), -1, {QStringLiteral("ファイルグループ"), QStringLiteral("12"), QString()});
    list.AddItem(QStringLiteral("c"), 51,
                 {QStringLiteral("a text far too long for its column"), QStringLiteral("123,456,789,012.0"),
                  QStringLiteral("two\nlines")});
    list.AddItem(QStringLiteral("d"), 45, {QStringLiteral("  spaced "), QStringLiteral("-1"), QStringLiteral("x")});
    list.resize(320, 160);
    list.show();
    list.SetSelected(0, true);
    list.SetSelected(2, true);
    QTreeView *view = list.ReportView();
    // Both pictures are taken without an event round between them, so selection, focus and
    // scrolling are the same. The view does not own its delegate: the old one has to be put back
    // before the local one goes out of scope, or the view would keep a dangling pointer.
    const auto pictures = [view] {
        QCoreApplication::processEvents();
        const QImage ours = view->viewport()->grab().toImage();
        QAbstractItemDelegate *kept = view->itemDelegate();
        QStyledItemDelegate plain;
        view->setItemDelegate(&plain);
        const QImage style = view->viewport()->grab().toImage();
        view->setItemDelegate(kept);
        return std::pair{ours, style};
    };
    // The disabled state comes last because the list is not enabled again afterwards.
    for (const char *state : {"active", "disabled"}) {
        if (std::strcmp(state, "disabled") == 0)
            list.setEnabled(false);
        const auto [ours, style] = pictures();
        // Two null images compare equal, so a failed grab would otherwise pass as a match.
        ASSERT_FALSE(ours.isNull());
        EXPECT_TRUE(ours == style) << state;
    }
}

TEST(TzkListView, InPlaceEditingAsksBeforeAndAfter)
{
    TzkListView list;
    list.resize(300, 200);
    list.show();
    fill(list);
    list.SetReadOnly(false);
    // Allows items with image index 45 only. Item 1 has 47 and must not open an editor, while b
    // and d may be edited.
    list.OnEditing = [&](int item) { return list.Item(item).ImageIndex == 45; };
    QString proposed;
    bool accept = false;
    // The handler receives the typed text by reference and may change it; its return value decides
    // whether the caption is replaced. Upper case shows that the changed text is taken and not the
    // typed one.
    list.OnEdited = [&](int, QString &text) {
        proposed = text;
        text = text.toUpper();
        return accept;
    };
    list.EditCaption(1); // a: a view, refused
    EXPECT_FALSE(list.IsEditing());

    // Refusing comes first, so b is still unchanged when the second round starts. Accepting then
    // gives RENAMED.
    for (bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "taken" : "refused");
        accept = taken;
        list.EditCaption(0); // b
        ASSERT_TRUE(list.IsEditing());
        auto *editor = list.ReportView()->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        // The copy key edits the text while the caption is edited.
        QApplication::clipboard()->setText(QStringLiteral("kept"));
        list.CopySelection();
        EXPECT_EQ(QApplication::clipboard()->text(), "kept");
        editor->setText(QStringLiteral("renamed"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Two rounds are needed because the handler does not run while the editor is closing: the
        // first round ends the editing, and only after the second may the results be read.
        QCoreApplication::processEvents(); // the editor closes
        EXPECT_FALSE(list.IsEditing());
        QCoreApplication::processEvents(); // then the handler runs
        EXPECT_EQ(proposed, "renamed");
        EXPECT_EQ(list.Item(0).Caption, taken ? "RENAMED" : "b");
    }

    // Read-only: no editing at all.
    list.SetReadOnly(true);
    // Item 3 has image index 45, so OnEditing would allow it; the read-only setting alone keeps
    // the editor closed.
    list.EditCaption(3);
    EXPECT_FALSE(list.IsEditing());
}

TEST(TzkListView, DragDataCarriesTheSelectedItems)
{
    TzkListView list;
    fill(list);
    list.SetSelected(2, true);
    list.SetSelected(0, true);
    // The index list is empty on purpose: the data is made from the list's selection, not from the
    // indexes passed in. The caller owns the returned object, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(list.Model()->mimeData({}));
    ASSERT_TRUE(data->hasFormat(TzkListView::DragMimeType));
    const QList<TzkListItem> items = TzkListView::DecodeDragItems(data.get());
    // The items arrive in list order, b before c, although c was selected first, and carry
    // caption, image index and sub-items.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).Caption, "b");
    EXPECT_EQ(items.at(0).ImageIndex, 45);
    EXPECT_EQ(items.at(0).SubItems, (QStringList{"TABLE", "1,200"}));
    EXPECT_EQ(items.at(1).Caption, "c");
    QMimeData other;
    other.setText(QStringLiteral("x"));
    EXPECT_TRUE(TzkListView::DecodeDragItems(&other).isEmpty());
}

TEST(TzkListView, FindInListViewSelectsTheNextMatch)
{
    TzkListView list;
    list.AddColumn(QStringLiteral("名前"), 100);
    list.AddColumn(QStringLiteral("DB"), 100);
    list.AddItem(QStringLiteral("Orders"), 45, {QStringLiteral("SalesDB")});
    list.AddItem(QStringLiteral("Stock"), 45, {QStringLiteral("InventoryDB")});
    list.AddItem(QStringLiteral("OrderDetails"), 45, {QStringLiteral("SalesDB")});
    TzkStrEdit edit;
    edit.setText(QStringLiteral("order"));
    FindInListView(&edit, &list);
    EXPECT_EQ(list.SelectedItems(), QList<int>{0});
    // The same search again goes on after the selected item: it passes Stock at 1, which does not
    // match, and stops at OrderDetails. Case does not matter, as "order" finds "Orders".
    FindInListView(&edit, &list);
    EXPECT_EQ(list.SelectedItems(), QList<int>{2});
    edit.setText(QStringLiteral("inventory"));
    FindInListView(&edit, &list);
    // The match stands before the item selected last, so the search must not simply end at the
    // bottom of the list.
    EXPECT_EQ(list.SelectedItems(), QList<int>{1}) << "the first sub-item counts too";
}

TEST(TzkListView, StylesShareItemsAndSelection)
{
    TzkListView list;
    fill(list);
    list.SetSelected(2, true);
    // The selection is made once, before the first change of style. Each view has to show it
    // without being told again and must take over the keyboard focus of the list.
    for (TViewStyle style : {vsList, vsSmallIcon, vsIcon, vsReport}) {
        list.SetViewStyle(style);
        EXPECT_EQ(list.CurrentView()->model()->rowCount(), 5);
        EXPECT_TRUE(list.CurrentView()->selectionModel()->isRowSelected(2, QModelIndex()));
        EXPECT_EQ(list.focusProxy(), list.CurrentView());
    }
}

// --- Tree view ----------------------------------------------------------------------

TEST(TzkTreeNode, FindNameSearchesDepthFirstAndFindDataByPointer)
{
    TzkTreeView tree;
    TzkTreeNode *root = tree.AddChild(nullptr, QStringLiteral("root"));
    TzkTreeNode *first = tree.AddChild(root, QStringLiteral("first"));
    TzkTreeNode *grandchild = tree.AddChild(first, QStringLiteral("ABC"));
    TzkTreeNode *second = tree.AddChild(root, QStringLiteral("abc"));
    int marker = 0;
    second->SetData(&marker);
    // The search goes through first and its child ABC before it reaches the second child abc, and
    // ABC matches because case is ignored. Without descending only first and second are compared,
    // which gives second.
    EXPECT_EQ(root->FindName(QStringLiteral("abc"), true), grandchild) << "a grandchild before the next child";
    EXPECT_EQ(root->FindName(QStringLiteral("abc"), false), second);
    EXPECT_EQ(root->FindName(QStringLiteral("ａｂｃ"), true), nullptr) << "only ASCII letters fold";
    EXPECT_EQ(root->FindData(&marker, true), second);
    // A null pointer is an ordinary value to look for: the data of first was not set, so the first
    // child already matches.
    EXPECT_EQ(root->FindData(nullptr, false), first);
    EXPECT_EQ(grandchild->Level(), 2);
    EXPECT_EQ(grandchild->Parent(), first);
    EXPECT_EQ(root->Parent(), nullptr);
    EXPECT_EQ(tree.NodeCount(), 4);

    // The node goes together with its child, so four nodes become two and second moves up from
    // index 1 to 0. The pointers to the removed nodes are not used after this.
    tree.DeleteNode(first);
    EXPECT_EQ(tree.NodeCount(), 2);
    EXPECT_EQ(second->Index(), 0);
    EXPECT_EQ(tree.IndexOfNode(second).row(), 0);
}

TEST(TzkTreeView, SubItemsShowUnderTheHeaderSections)
{
    TzkTreeView tree;
    tree.resize(400, 200);
    TzkTreeNode *five = tree.AddChild(nullptr, QStringLiteral("five"));
    five->SetSubItems({"1", "2", "3", "4", "5"});
    TzkTreeNode *one = tree.AddChild(nullptr, QStringLiteral("one"));
    one->SetSubItems({"x"});
    tree.SetHeaderSections(
        {{QStringLiteral("名前"), 120}, {QStringLiteral("A"), 60}, {QStringLiteral("B"), 60, Qt::AlignRight}});
    EXPECT_FALSE(tree.isHeaderHidden());
    QAbstractItemModel *model = tree.model();
    // Three sections give three columns: the node text in column 0 and sub-item n - 1 in column n.
    // Column 2 of the first node therefore shows "2", and the sub-items 3 to 5 have no column.
    EXPECT_EQ(model->columnCount(), 3) << "two sub-items of five are drawn";
    EXPECT_EQ(model->index(0, 2).data().toString(), "2");
    EXPECT_EQ(model->index(1, 1).data().toString(), "x");
    EXPECT_EQ(model->index(1, 2).data().toString(), "");
    // The role may also carry a vertical alignment, so only the horizontal bits are compared.
    EXPECT_EQ(model->index(0, 2).data(Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask, int(Qt::AlignRight));
    EXPECT_EQ(tree.header()->sectionSize(0), 120);

    QList<int> drawn;
    // The index counts sub-items from 0, one less than the column. Setting the flag to false for
    // index 1 tells the view to leave out its own drawing there.
    tree.OnCustomDrawSubItem = [&](QPainter *, const QStyleOptionViewItem &, TzkTreeNode *node, int index,
                                   bool &defaultDraw) {
        if (node == five)
            drawn << index;
        defaultDraw = index != 1;
    };
    tree.grab();
    // Painting may visit a cell more than once and in any order, so the record is sorted and freed
    // of duplicates before it is compared.
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    EXPECT_EQ(drawn, (QList<int>{0, 1}));

    // Untied: nodes alone.
    tree.SetHeaderSections({});
    EXPECT_TRUE(tree.isHeaderHidden());
    EXPECT_EQ(model->columnCount(), 1);
    // Painting once more with the handler still set shows that the tree also draws when there are
    // no sections.
    tree.grab();
}

TEST(TzkTreeView, ChangeComesAfterTheDelayOrAtOnce)
{
    TzkTreeView tree;
    TzkTreeNode *a = tree.AddChild(nullptr, QStringLiteral("a"));
    TzkTreeNode *b = tree.AddChild(nullptr, QStringLiteral("b"));
    QList<TzkTreeNode *> changes;
    tree.OnChange = [&](TzkTreeNode *node) { changes << node; };
    tree.ChangeDelay = 30;
    // Both selections happen before the event loop runs, so the delay cannot end in between and a
    // is not reported.
    tree.SetSelected(a);
    tree.SetSelected(b);
    EXPECT_TRUE(changes.isEmpty());
    // However late a loaded machine fires the timer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !changes.isEmpty(); }, 10000));
    // Twice the delay, to give a second callback for a time to arrive if there were one.
    QTest::qWait(60);
    EXPECT_EQ(changes, QList<TzkTreeNode *>{b}) << "once, for the node where the selection settled";

    changes.clear();
    tree.ChangeDelay = 0;
    tree.SetSelected(a);
    // With a delay of 0 the callback runs within SetSelected, so no event round is needed before
    // the check.
    EXPECT_EQ(changes, QList<TzkTreeNode *>{a});
}

TEST(TzkTreeView, AnUpdateKeepsExpandedNodesAndTheSelection)
{
    TzkTreeView tree;
    TzkTreeNode *db = tree.AddChild(nullptr, QStringLiteral("SalesDB"));
    TzkTreeNode *kind = tree.AddChild(db, QStringLiteral("TABLE"));
    db->Expand();
    tree.SetSelected(kind);
    int changes = 0;
    // Set only after the first selection, so the counter starts at 0 and catches just the
    // callbacks that the update itself would cause.
    tree.OnChange = [&](TzkTreeNode *) { ++changes; };
    tree.ChangeDelay = 0;
    QSignalSpy reset(tree.model(), &QAbstractItemModel::modelReset);
    tree.BeginUpdate();
    for (int i = 0; i < 1000; ++i)
        tree.AddChild(kind, QString::number(i));
    EXPECT_EQ(tree.Selected(), kind);
    tree.EndUpdate();
    // A thousand additions end in one model reset. A reset makes a view forget its expanded and
    // selected rows, so the tree has to restore both from its nodes, and without reporting the
    // restored selection as a change.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_TRUE(tree.isExpanded(tree.IndexOfNode(db)));
    EXPECT_EQ(tree.Selected(), kind);
    EXPECT_EQ(changes, 0) << "nothing changed for the user";
    EXPECT_EQ(tree.model()->rowCount(tree.IndexOfNode(kind)), 1000);

    // A selected node deleted inside an update leaves nothing selected.
    tree.BeginUpdate();
    // The node cannot be selected again when the update ends, so the result is no selection rather
    // than a pointer to a deleted node.
    tree.DeleteNode(kind);
    tree.EndUpdate();
    EXPECT_EQ(tree.Selected(), nullptr);
}

TEST(TzkTreeView, AClickBesideTheNodesSelectsNone)
{
    TzkTreeView tree;
    tree.resize(200, 300);
    tree.show();
    TzkTreeNode *a = tree.AddChild(nullptr, QStringLiteral("a"));
    tree.SetSelected(a);
    // The single node stands at the top, so a point 250 pixels down is empty space.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 250));
    EXPECT_EQ(tree.Selected(), nullptr);
    const QRect rect = tree.visualRect(tree.IndexOfNode(a));
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(tree.Selected(), a);

    int scrolls = 0;
    tree.OnScroll = [&] { ++scrolls; };
    // A hundred more nodes do not fit into 300 pixels, so scrolling to the bottom really moves the
    // view and has to raise the callback.
    for (int i = 0; i < 100; ++i)
        tree.AddChild(nullptr, QString::number(i));
    tree.scrollToBottom();
    EXPECT_GT(scrolls, 0);
}
