/*
 * Checks the zksub helpers for file names, encodings, text width, times, URLs, list search,
 * pending edits, the ESC key, the colour dialog and grid columns. Helpers that work on a list or a
 * grid get a small fake behind the same interface, which records what the helper did to it. Where
 * a helper opens a modal dialog, a WhenModal handler is set up first, because the call does not
 * return until the dialog is closed. Some tests change process-wide state, such as
 * zkOption.Encoding and the ESC look interval, and put it back so that later tests start from the
 * same values.
 */
#include "common/testenv.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "modal.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Creates an empty file, which is enough to make a name taken. A failed ASSERT here leaves only
// this helper, and the calling test goes on.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(RemoveInvalidFileChars, DropsTheNineCharactersOnly)
{
    // The third case holds the nine characters and nothing else, so its result is empty. Blanks,
    // dots and kanji stay, and three dots are an ordinary name.
    const std::pair<const char *, const char *> cases[] = {
        {R"(host\inst.db.dbo.T.ini)", "hostinst.db.dbo.T.ini"},
        {"a|b:c d.e", "abc d.e"},
        {R"(/*?\:<>"|)", ""},
        {"表 1.sql", "表 1.sql"},
        {"...", "..."},
    };
    for (const auto &[name, cleaned] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(RemoveInvalidFileChars(QString::fromUtf8(name)), QString::fromUtf8(cleaned));
    }
    // These would name the folder itself or its parent.
    EXPECT_THROW(RemoveInvalidFileChars(QStringLiteral("..")), Exception);
    // Without the colon this is ".", so the check has to look at the cleaned name and not at the
    // one passed in.
    EXPECT_THROW(RemoveInvalidFileChars(QStringLiteral(".:")), Exception);
}

TEST(MakeUniqueFileName, CountsToTheFirstFreeName)
{
    QTemporaryDir dir;
    auto path = [&](const char *name) { return dir.filePath(QString::fromUtf8(name)); };
    EXPECT_EQ(MakeUniqueFileName(path("x.sql")), path("x.sql"));
    touch(path("x.sql"));
    EXPECT_EQ(MakeUniqueFileName(path("x.sql")), path("x01.sql"));
    touch(path("x01.sql"));
    EXPECT_EQ(MakeUniqueFileName(path("x.sql")), path("x02.sql"));
    touch(path("noext"));
    EXPECT_EQ(MakeUniqueFileName(path("noext")), path("noext01"));
    QDir().mkdir(path("a.b"));
    // The only dot is in the folder's name, so the number goes at the end of the path and not
    // before ".b/report".
    touch(path("a.b/report"));
    EXPECT_EQ(MakeUniqueFileName(path("a.b/report")), path("a.b/report01"));
    // Past 99 it goes on counting rather than give a name in use.
    for (int i = 2; i <= 100; ++i)
        touch(dir.filePath(QStringLiteral("x%1.sql").arg(i, 2, 10, QLatin1Char('0'))));
    // x.sql and x01.sql exist from above and the loop added x02.sql to x100.sql, so 101 is the
    // first free number. Two digits are a minimum width, not a limit.
    EXPECT_EQ(MakeUniqueFileName(path("x.sql")), path("x101.sql"));
}

TEST(HasKnownFileExt, ComparesTheLastExtensionInLowerCase)
{
    // Only the part after the last dot of the last path element counts: "a.sql.tmp" is judged by
    // tmp, and "dir.sql/report" has no extension at all. A name that is nothing but an extension,
    // ".sql", is accepted.
    const std::pair<const char *, bool> cases[] = {
        {"Data.XLSX", true}, {"a.sql.tmp", false},      {"report.csv", true}, {"macro.zkmcr", true}, {"x.Bak", true},
        {"report", false},   {"dir.sql/report", false}, {".sql", true},       {"a.xlsb", false},     {"a.", false},
    };
    for (const auto &[name, known] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(HasKnownFileExt(QString::fromUtf8(name)), known);
    }
}

TEST(GetFileEncoding, FollowsTheOptionsLowByte)
{
    // 0x102 has the low byte 2 and so gives UTF-8 like a plain 2. 5 and -1, whose low byte is
    // 0xFF, lie beyond the known values and fall back to ANSI.
    const std::pair<int, const TEncoding *> cases[] = {
        {0, TEncoding::GetANSI()},
        {1, TEncoding::GetUTF7()},
        {2, TEncoding::GetUTF8()},
        {3, TEncoding::GetUnicode()},
        {4, TEncoding::GetBigEndianUnicode()},
        {5, TEncoding::GetANSI()},
        {0x102, TEncoding::GetUTF8()},
        {-1, TEncoding::GetANSI()},
    };
    // The checks in the loop are EXPECTs, which do not leave the function, so the restore at the
    // end is reached even when a case fails.
    const int saved = zkOption.Encoding;
    for (const auto &[value, encoding] : cases) {
        SCOPED_TRACE(value);
        zkOption.Encoding = value;
        // Compares pointers: each getter has to hand out the same shared object on every call.
        EXPECT_EQ(GetFileEncoding(), encoding);
    }
    zkOption.Encoding = saved;
}

TEST(AnsiAndWidth, BufferAndWidthConversion)
{
    const QByteArray buffer = StrToAnsiBuffer(QStringLiteral("aあ"));
    // ANSI means SHIFT-JIS here: one byte for the letter and two for the kana. The terminator
    // checked next lies just past these three and is not part of the size.
    EXPECT_EQ(buffer, QByteArray("a\x82\xA0"));
    EXPECT_EQ(buffer.constData()[buffer.size()], '\0');
    // A half-width kana and its separate voicing mark join into one full-width character, so three
    // characters become two. The way back splits them again.
    EXPECT_EQ(ToFullWidth(QStringLiteral("ｶﾞ1")), QStringLiteral("ガ１"));
    EXPECT_EQ(ToHalfWidth(QStringLiteral("ガ１")), QStringLiteral("ｶﾞ1"));
}

TEST(SystemTimeToLocalDateTime, ConvertsUtcToLocalTime)
{
    const QDateTime utc(QDate(2024, 1, 15), QTime(3, 0), Qt::UTC);
    const QDateTime local = utc.toLocalTime();
    // The expected value goes through Qt's own conversion, so the test holds in whatever time zone
    // it runs.
    EXPECT_DOUBLE_EQ(SystemTimeToLocalDateTime(utc), TDateTimeFromDateTime(local));
    // An invalid date gives 0 and is not converted.
    EXPECT_EQ(SystemTimeToLocalDateTime(QDateTime()), 0);
}

TEST(GetUrlInfo, UnknownWhenTheServerCannotBeReached)
{
    // Port 1 of the local machine normally has no listener, so the connection is refused without
    // any outside network. The failure shows as zeros in the result, not as an exception.
    const TzkUrlInfo info = GetUrlInfo(QStringLiteral("http://127.0.0.1:1/news.txt"));
    EXPECT_EQ(info.LastModified, 0);
    EXPECT_EQ(info.Size, 0);
}

// A list view's stand-in: captions, first sub-items, a selection.
class FakeList : public IzkSearchableList
{
public:
    QStringList captions;
    QStringList subItems;
    int selected = -1;
    // Kept apart from the selection so that a test can reset it and see whether ShowFoundItem was
    // called at all.
    int shown = -1;

    int ItemCount() const override { return int(captions.size()); }
    int SelectedIndex() const override { return selected; }
    QString ItemCaption(int i) const override { return captions.at(i); }
    // Tests may leave subItems shorter than captions; a missing one reads as empty.
    QString ItemFirstSubItem(int i) const override { return i < subItems.size() ? subItems.at(i) : QString(); }
    void ShowFoundItem(int i) override
    {
        // Moving the selection matters: the next search starts behind it, which is how repeated
        // calls step from match to match.
        selected = i;
        shown = i;
    }
};

TEST(FindInListView, FindsTheNextMatchAndWrapsRound)
{
    FakeList list;
    list.captions = {"CUSTOMER", "orders", "Order_Items", "SALES"};
    list.subItems = {"master", "", "", "sales_db"};
    TzkStrEdit edit;
    // Part of a caption is enough and case is ignored, so this text matches items 1 and 2.
    edit.setText(QStringLiteral("order"));

    FindInListView(&edit, &list); // nothing selected: from the first
    EXPECT_EQ(list.shown, 1);
    FindInListView(&edit, &list);
    EXPECT_EQ(list.shown, 2);
    FindInListView(&edit, &list); // past the last: round to the first match
    EXPECT_EQ(list.shown, 1);

    edit.setText(QStringLiteral("MASTER")); // the first sub-item counts too
    // Item 3 is the last, so the search wraps to item 0. The caption "CUSTOMER" does not contain
    // the text, but the sub-item "master" does.
    list.selected = 3;
    FindInListView(&edit, &list);
    EXPECT_EQ(list.shown, 0);

    list.shown = -1;
    // With an empty search text nothing is shown. The reset above is needed because shown still
    // holds 0 from the search before.
    edit.clear();
    FindInListView(&edit, &list);
    EXPECT_EQ(list.shown, -1);
}

TEST(FindInListView, TellsTheUserWhenNothingMatches)
{
    FakeList list;
    list.captions = {"a", "b"};
    TzkStrEdit edit;
    edit.setText(QStringLiteral("zzz"));
    QString message;
    // Runs while FindInListView is blocked in its message box. The text is copied out before the
    // box closes, and closing it lets the call return.
    WhenModal([&](QWidget *w) {
        message = w->findChild<QLabel *>(QStringLiteral("Message"))->text();
        w->close();
    });
    FindInListView(&edit, &list);
    EXPECT_EQ(message, QStringLiteral("検索対象が見つかりませんでした。"));
    EXPECT_EQ(list.shown, -1);
}

// Holds typed text back until CommitEdit is called, so committed shows whether ExitActiveControl
// reached the control through the interface.
class PendingEdit
    : public QLineEdit
    , public IzkEditCommit
{
public:
    QString committed;
    void CommitEdit() override { committed = text(); }
};

TEST(ExitActiveControl, CommitsThePendingEditOfTheFocusedControl)
{
    QWidget window;
    auto *table = new QTableWidget(2, 2, &window);
    auto *pending = new PendingEdit;
    pending->setParent(&window);
    pending->move(0, 200);
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    // Qt reports a focus widget only for the active window, so the focus steps below depend on
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    table->setItem(0, 0, new QTableWidgetItem);
    table->setFocus();
    // Opens a cell editor that takes the focus from the table. The item keeps its old text until
    // that editor's data is committed.
    table->editItem(table->item(0, 0));
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("新しい値"));
    ExitActiveControl();
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("新しい値"));

    // The same call must now take the other route: this control is no cell editor and commits
    // through IzkEditCommit.
    pending->setFocus();
    pending->setText(QStringLiteral("入力中"));
    ExitActiveControl();
    EXPECT_EQ(pending->committed, QStringLiteral("入力中"));
}

TEST(IsEscapePressed, FalseWithoutAnActiveWindow)
{
    // A precondition: a window left active by another test would make the result below
    // meaningless.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    EXPECT_FALSE(IsEscapePressed());
}

// Each look delivers the waiting events, which costs more than a loop's
// item: the looks come an interval apart, a loop's first at once. A key
// pressed in between waits for the next look; an ESC a statement's wait
// latched counts at once.
TEST(IsEscapePressed, LooksAnIntervalApartAndLosesNoKey)
{
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Puts the interval back in the destructor, so it is restored even if an assertion leaves the
    // test early.
    struct RestoreInterval
    {
        int saved = EscapeLookInterval();
        ~RestoreInterval() { SetEscapeLookInterval(saved); }
    } restore;
    // Longer than the test: no look comes of the time passing.
    const int hour = 3600 * 1000;
    SetEscapeLookInterval(hour);
    int delivered = 0;
    // Queues a key press and, behind it, a call that counts. The counter therefore rises only when
    // waiting events are delivered, which tells a real look from a skipped one. Qt owns the posted
    // event and deletes it.
    auto pressEscapeAndPost = [&] {
        QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        QMetaObject::invokeMethod(
            &window, [&delivered] { ++delivered; }, Qt::QueuedConnection);
    };

    // Begins a new loop, so the next call looks at once although the interval is an hour.
    ResetEscapeLatch(&window);
    pressEscapeAndPost();
    EXPECT_TRUE(IsEscapePressed()) << "the loop's first look";
    EXPECT_EQ(delivered, 1);

    pressEscapeAndPost();
    EXPECT_FALSE(IsEscapePressed()) << "a look within the interval";
    EXPECT_EQ(delivered, 1) << "nothing is delivered within the interval";
    // With no interval the next call is a look again, and it finds the key still waiting in the
    // queue.
    SetEscapeLookInterval(0);
    EXPECT_TRUE(IsEscapePressed()) << "the key pressed meanwhile, at the next look";
    EXPECT_EQ(delivered, 2);

    // Back to the long interval, so that only the latch can make the next call return true.
    SetEscapeLookInterval(hour);
    pressEscapeAndPost();
    SetEscapeLatch();
    EXPECT_TRUE(IsEscapePressed()) << "a latched ESC within the interval";
    EXPECT_EQ(delivered, 3) << "its look delivers what waits";
    EXPECT_FALSE(IsEscapeLatched());
    // The posted key was delivered together with the latched one, and the two count as a single
    // ESC.
    EXPECT_FALSE(IsEscapePressed());
}

// The custom colours come from COLORS and go back there, as "ColorA=BBGGRR".
TEST(PickColor, KeepsTheCustomColoursInTheSettings)
{
    TestEnv::resetRegistry();
    InitializeCore();
    zkReg->OpenKey(ZK_REG_ROOT + QStringLiteral("\\COLORS"), true);
    // The order is blue, green, red: 0000FF is pure red, and FF8000 below is red 0, green 0x80,
    // blue 0xFF.
    zkReg->WriteString(QStringLiteral("Color_A"), QStringLiteral("ColorA=0000FF"));
    zkReg->WriteString(QStringLiteral("Color_B"), QStringLiteral("ColorB=FF8000"));
    zkReg->CloseKey();

    for (bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        QColor seenA;
        QColor seenB;
        WhenModal([&](QWidget *w) {
            // Read while the dialog is open, because the stored colours have to be in place by
            // then. Qt keeps custom colours for the whole process, not per dialog.
            seenA = QColorDialog::customColor(0);
            seenB = QColorDialog::customColor(1);
            auto *dialog = qobject_cast<QColorDialog *>(w);
            ASSERT_NE(dialog, nullptr);
            // Index 2 belongs to the letter C, and red 12, green 34, blue 56 is stored as 563412.
            QColorDialog::setCustomColor(2, QColor(0x12, 0x34, 0x56));
            dialog->setCurrentColor(QColor(10, 20, 30));
            if (choose)
                dialog->accept();
            else
                dialog->reject();
        });
        QColor color(Qt::white);
        EXPECT_EQ(PickColor(nullptr, color), choose);
        // Cancelling leaves the caller's colour as it was, while the custom colours checked below
        // are expected in the settings either way.
        EXPECT_EQ(color, choose ? QColor(10, 20, 30) : QColor(Qt::white));
        EXPECT_EQ(seenA, QColor(255, 0, 0));
        EXPECT_EQ(seenB, QColor(0, 0x80, 0xFF));

        zkReg->OpenKey(ZK_REG_ROOT + QStringLiteral("\\COLORS"), false);
        EXPECT_EQ(zkReg->GetString(QStringLiteral("Color_A"), QString()), QStringLiteral("ColorA=0000FF"));
        EXPECT_EQ(zkReg->GetString(QStringLiteral("Color_C"), QString()), QStringLiteral("ColorC=563412"));
        // P is the last of Qt's sixteen custom colours; one that nobody set is stored as black.
        EXPECT_EQ(zkReg->GetString(QStringLiteral("Color_P"), QString()), QStringLiteral("ColorP=000000"));
        zkReg->CloseKey();
    }
    FinalizeCore();
}

} // namespace

namespace {

// A string grid's stand-in: one column of texts in the default font.
class FakeGrid : public IzkSizableGrid
{
public:
    QStringList texts;
    int width = 900;
    // Stays -1 until AutoSizeGridColumn sets a width.
    int setWidth = -1;

    int RowCount() const override { return int(texts.size()); }
    QString CellText(int, int row) const override { return texts.at(row); }
    QFontMetrics GridFontMetrics() const override { return QFontMetrics(QFont()); }
    int GridWidth() const override { return width; }
    void SetColumnWidth(int, int w) override { setWidth = w; }
};

TEST(AutoSizeGridColumn, SizesToTheWidestTextWithinLimits)
{
    const QFontMetrics fm{QFont()};
    FakeGrid grid;
    grid.texts = {QStringLiteral("ab"), QStringLiteral("c")};
    AutoSizeGridColumn(&grid, 0);
    // Both texts are narrow, so the lower limit of 100 applies.
    EXPECT_EQ(grid.setWidth, 100);

    // Kanji count two cells each: twenty kanji are as wide as forty "M".
    grid.texts = {QStringLiteral("ab"), QString(20, QChar(0x6F22))};
    // Wide enough that the upper limit does not cut the width expected here.
    grid.width = 30000;
    const int fortyM = fm.horizontalAdvance(QString(40, QLatin1Char('M')));
    // If forty "M" were no wider than the lower limit, the check below could not tell measuring
    // from that limit.
    ASSERT_GT(fortyM, 100);
    AutoSizeGridColumn(&grid, 0);
    EXPECT_EQ(grid.setWidth, fortyM);

    grid.width = 900;
    grid.texts = {QString(200, QLatin1Char('x'))};
    AutoSizeGridColumn(&grid, 0);
    // Two hundred letters would need more, but in a grid 900 wide the column stops at 300.
    EXPECT_EQ(grid.setWidth, 300);
}

} // namespace
