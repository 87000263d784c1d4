// Key macros: the states, recording from keys and committed text, replay,
// and the macro files.

#include "memohost.h"

#include "common/filesizelimit.h"
#include "sqleditor/zkmacro.h"

#include <QAction>
#include <QFile>
#include <QInputMethodEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The last three arguments are Shift, Ctrl and Alt in that order, so item(CN_KEYDOWN, 'K', 1, 0,
// KeyStateDown) is Ctrl+K.
TKeyMacroData item(quint32 Msg, quint16 Code, qint32 KeyData = 1, quint8 Shift = 0, quint8 Ctrl = 0, quint8 Alt = 0)
{
    return TKeyMacroData{Msg, Code, KeyData, Shift, Ctrl, Alt};
}

// Delivers text the way an input method does, with no key event behind it. sendEvent returns after
// the event has been handled, so the event can live on the stack.
void commit(QWidget *w, const QString &text)
{
    QInputMethodEvent e;
    e.setCommitString(text);
    QCoreApplication::sendEvent(w, &e);
}

// Counts the paints of a widget.
struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, which still paints as usual.
        return false;
    }
};

} // namespace

// Walks the list through its states: none, recording, waiting with something to replay, running
// and back to waiting. Calls that do not fit the current state are made on purpose and must leave
// it unchanged.
TEST(ZkMacroList, StateTable)
{
    TzkMacroList list;
    EXPECT_EQ(list.Status(), msNone);
    EXPECT_FALSE(list.BeginRun()); // nothing recorded
    list.BeginRec();
    list.Add(item(CN_CHAR, 'a'));
    EXPECT_EQ(list.Status(), msRecording);
    EXPECT_FALSE(list.BeginRun());
    list.BeginRec(); // no restart while recording
    EXPECT_EQ(list.Count(), 1);
    list.EndRec();
    EXPECT_EQ(list.Status(), msWaiting);
    ASSERT_TRUE(list.BeginRun());
    list.BeginRec(); // nothing while running
    EXPECT_EQ(list.Status(), msRunning);
    list.CancelExec();
    EXPECT_EQ(list.Status(), msWaiting);
    list.BeginRec(); // a new recording starts empty
    EXPECT_EQ(list.Count(), 0);
    list.Add(item(CN_CHAR, 'b'));
    // Cancelling throws the new items away and goes back to msNone, whereas EndRec goes on to
    // msWaiting.
    list.CancelRec();
    EXPECT_EQ(list.Status(), msNone);
    EXPECT_EQ(list.Count(), 0);
    list.EndRec();
    list.CancelExec();
    EXPECT_EQ(list.Status(), msNone);
    list.BeginRec();
    // An editor that goes away ends the recording as EndRec would: the state is msWaiting, even
    // with nothing recorded.
    list.EditorGone();
    EXPECT_EQ(list.Status(), msWaiting);
}

TEST(ZkMacroList, FileLines)
{
    // A line holds six quoted decimal fields: message, code, key data, Shift, Ctrl and Alt. The
    // key data is signed, so -1 is written as such.
    EXPECT_EQ(MacroDataToLine(item(CN_KEYDOWN, 36, -1, 128, 1, 0)),
              QStringLiteral("\"48384\",\"36\",\"-1\",\"128\",\"1\",\"0\""));
    // A line needs exactly six whole numbers; quotes and blanks around them are optional. Numbers
    // too large for their field lose the upper bits: 65601 is 65536 + 65 and leaves the code 65,
    // 4294967297 is 2^32 + 1 and leaves 1, and 256 in the last field leaves 0.
    struct Case
    {
        const char *name;
        const char *line;
        bool ok;
        TKeyMacroData data;
    } cases[] = {
        {"as written", R"("48386","97","1","0","128","0")", true, item(CN_CHAR, 97, 1, 0, 128)},
        {"unquoted with blanks", "646, 12354, 1 ,0,0,0", true, item(WM_IME_CHAR, 12354)},
        {"char code cut to 16 bits", R"("48386","65601","1","0","0","0")", true, item(CN_CHAR, 65)},
        {"key data cut to 32 bits", R"("48384","13","4294967297","0","0","256")", true, item(CN_KEYDOWN, 13, 1)},
        {"five fields", R"("48386","97","1","0","0")", false, {}},
        {"seven fields", R"("48386","97","1","0","0","0","0")", false, {}},
        {"empty field", R"("48386","","1","0","0","0")", false, {}},
        {"not a number", R"("48386","a","1","0","0","0")", false, {}},
        {"other message", R"("256","97","1","0","0","0")", false, {}},
        {"empty line", "", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKeyMacroData d;
        EXPECT_EQ(MacroLineToData(QString::fromUtf8(c.line), d), c.ok);
        if (c.ok) {
            EXPECT_EQ(d, c.data);
        }
    }
}

TEST(ZkMacro, SaveAndLoadKeepEveryField)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.zkmcr"));
    // The list is declared before the host, so it is destroyed after the editor that was given its
    // address.
    TzkMacroList list;
    MemoHost host;
    host->SetMacroList(&list);

    host->SaveMacroFile(path); // nothing recorded: no file
    EXPECT_FALSE(QFile::exists(path));

    host->BeginMacroRec();
    // The items are added by hand, so that key data and key states can take values other than the
    // usual ones, a negative number among them.
    list.Add(item(CN_KEYDOWN, 36, 21430273, 129, 0, 0));
    list.Add(item(WM_IME_CHAR, 0x3042, -5, 0, 128, 1));
    // This is a copy, so the Clear further down does not empty it too.
    const auto recorded = list.Items();
    host->SaveMacroFile(path);
    // Saving has ended the recording that was still going on; no EndMacroRec was called.
    EXPECT_EQ(list.Status(), msWaiting);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes are compared, so the CR LF after each line, the last one included, belongs to the
    // format. The code 0x3042 appears as decimal 12354.
    EXPECT_EQ(f.readAll(), QByteArray("\"48384\",\"36\",\"21430273\",\"129\",\"0\",\"0\"\r\n"
                                      "\"646\",\"12354\",\"-5\",\"0\",\"128\",\"1\"\r\n"));
    f.close();

    // With the list emptied, the items compared next can only have come from the file.
    list.Clear();
    ASSERT_TRUE(host->LoadMacroFile(path));
    EXPECT_EQ(list.Items(), recorded);
    EXPECT_EQ(list.Status(), msWaiting);

    // A disk that fills up part-way: told, and the file saved before stays.
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // The new recording holds one item instead of two, so a file that had been overwritten, even
    // in part, would differ from the bytes kept above.
    host->BeginMacroRec();
    list.Add(item(CN_KEYDOWN, 37, 1, 0, 0, 0));
    {
        // One line is already longer than 8 bytes, so the save cannot finish. The block ends the
        // limit's life before the file is read again.
        TFileSizeLimit full(8);
        EXPECT_THROW(host->SaveMacroFile(path), std::runtime_error);
    }
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), before);
}

TEST(ZkMacro, LoadStopsAtTheFirstMalformedLine)
{
    QTemporaryDir dir;
    // The QFile is local, so it is closed and its data flushed when the lambda returns, before
    // LoadMacroFile opens the path.
    auto write = [&dir](const char *name, const QByteArray &data) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        return path;
    };
    TzkMacroList list;
    MemoHost host;
    host->SetMacroList(&list);
    // The second line has five fields. Loading answers false there and does not reach the
    // well-formed third line, but the item from the first line stays and can be replayed.
    EXPECT_FALSE(host->LoadMacroFile(write("bad", "\"48386\",\"97\",\"1\",\"0\",\"0\",\"0\"\r\n"
                                                  "\"48386\",\"98\",\"1\",\"0\",\"0\"\r\n"
                                                  "\"48386\",\"99\",\"1\",\"0\",\"0\",\"0\"\r\n")));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0).CharCode, 'a');
    EXPECT_EQ(list.Status(), msWaiting);

    // An empty file also answers false, and the item from the load before is gone. A file that
    // cannot be opened throws instead.
    EXPECT_FALSE(host->LoadMacroFile(write("empty", "")));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(host->LoadMacroFile(dir.filePath(QStringLiteral("missing"))), std::runtime_error);
    EXPECT_EQ(list.Status(), msWaiting);
}

TEST(ZkMacro, RecordsKeysAndCommittedTextAndReplaysThem)
{
    TzkMacroList list;
    MemoHost host;
    host->SetMacroList(&list);
    host->BeginMacroRec();
    QTest::keyClicks(host.memo, QStringLiteral("ab"));
    QTest::keyClick(host.memo, Qt::Key_F, Qt::AltModifier); // a system key
    // Three characters committed at once are recorded as three WM_IME_CHAR items, without
    // key-downs.
    commit(host.memo, QStringLiteral("日本語"));
    QTest::keyClick(host.memo, Qt::Key_Return);
    QTest::keyClicks(host.memo, QStringLiteral("cd"));
    QTest::keyClick(host.memo, Qt::Key_Home, Qt::ShiftModifier);
    host->EndMacroRec();
    ASSERT_EQ(host.text(), QStringLiteral("ab日本語\r\ncd"));

    int ime = 0, chars = 0, keys = 0;
    for (const TKeyMacroData &d : list.Items()) {
        // Each comparison adds 1 when it holds and 0 when not, so the three sums count the items
        // by message.
        ime += d.Msg == WM_IME_CHAR;
        chars += d.Msg == CN_CHAR;
        keys += d.Msg == CN_KEYDOWN;
        EXPECT_EQ(d.Alt, 0);
    }
    EXPECT_EQ(ime, 3);
    EXPECT_EQ(chars, 5); // a b Enter c d
    EXPECT_EQ(keys, 6);  // the same and Home; Alt+F none
    // 0x24 is the key code of Home. Shift is kept with the item, and so the replay can select "cd"
    // instead of just moving the caret.
    EXPECT_EQ(list.Items().back(), item(CN_KEYDOWN, 0x24, 1, KeyStateDown));

    // A second, empty editor takes the replay, so its text can only come from the recorded items.
    MemoHost other;
    other->SetMacroList(&list);
    other->ExecMacro();
    EXPECT_EQ(other.text(), QStringLiteral("ab日本語\r\ncd"));
    EXPECT_EQ(other->SelText(), QStringLiteral("cd"));
    EXPECT_EQ(list.Status(), msWaiting);
}

TEST(ZkMacro, AWindowsFileReplaysIntoTheText)
{
    TzkMacroList list;
    MemoHost host;
    host->SetMacroList(&list);
    ASSERT_TRUE(host->LoadMacroFile(QStringLiteral(ZK_FIXTURES_DIR "/macro/windows.zkmcr")));
    // The count shows that all ten lines were taken, since a load stops at the first bad one.
    EXPECT_EQ(list.Count(), 10);
    host->ExecMacro();
    EXPECT_EQ(host.text(), QStringLiteral("se\r\nx"));
    EXPECT_EQ(host->SelText(), QStringLiteral("x"));
}

TEST(ZkMacro, ReplayRunsTheWindowsCommandsForTheirKeys)
{
    TzkMacroList list;
    MemoHost host;
    int runs = 0;
    auto *action = new QAction(host.form.get());
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    QObject::connect(action, &QAction::triggered, [&runs] { ++runs; });
    host.form->addAction(action);
    host->SetMacroList(&list);
    list.BeginRec();
    list.Add(item(CN_KEYDOWN, 'K', 1, 0, KeyStateDown));
    // 11 is the control character that belongs to Ctrl+K, K being the eleventh letter. The
    // key-down before it runs the action, and this item must add neither text nor a second run.
    list.Add(item(CN_CHAR, 11, 1, 0, KeyStateDown));
    list.Add(item(CN_KEYDOWN, 'Q', 1));
    list.Add(item(CN_CHAR, 'q', 1));
    list.EndRec();
    host->ExecMacro();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(host.text(), QStringLiteral("q"));
}

// A key that runs a command of the window records its key-down only, the
// key that stops the recording too: the replay types what was typed.
TEST(ZkMacro, AKeyThatRunsACommandRecordsNoCharacter)
{
    TzkMacroList list;
    MemoHost host;
    host->SetMacroList(&list);
    int runs = 0;
    auto *command = new QAction(host.form.get());
    command->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    QObject::connect(command, &QAction::triggered, [&runs] { ++runs; });
    host.form->addAction(command);
    auto *stop = new QAction(host.form.get());
    stop->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    // The recording ends while its own stop key is still being handled, so that key's key-down is
    // in the list but nothing after it.
    QObject::connect(stop, &QAction::triggered, [&host] { host->EndMacroRec(); });
    host.form->addAction(stop);

    host->BeginMacroRec();
    QTest::keyClicks(host.memo, QStringLiteral("x'"));
    QTest::keyClick(host.memo, Qt::Key_Return);
    QTest::keyClick(host.memo, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(host.memo, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(list.Status(), msWaiting);
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(host.text(), QStringLiteral("x'\r\n"));
    const std::vector<TKeyMacroData> &items = list.Items();
    ASSERT_GE(items.size(), 2u);
    // Ctrl+K stands directly before the stop key, so no CN_CHAR was recorded between the two.
    EXPECT_EQ(items[items.size() - 2], item(CN_KEYDOWN, 'K', 1, 0, KeyStateDown));
    EXPECT_EQ(items.back(), item(CN_KEYDOWN, 'M', 1, KeyStateDown, KeyStateDown));

    host.setText(QString());
    host->ExecMacro();
    EXPECT_EQ(host.text(), QStringLiteral("x'\r\n"));
    // The replayed key-down has run the command a second time.
    EXPECT_EQ(runs, 2);
}

// Ctrl with a letter makes a control character the editor never types:
// recorded, it replays nothing but its key-down. Keys the editor does type
// keep their character.
TEST(ZkMacro, AKeyTheEditorTypesNothingForRecordsNoCharacter)
{
    TzkMacroList list;
    MemoHost host;
    host->SetMacroList(&list);
    auto *record = new QAction(host.form.get());
    record->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    // One shortcut starts and stops the recording, told apart by the list's state. The recorded
    // macro ends with this key; during a replay the state is msRunning, in which the list ignores
    // BeginRec.
    QObject::connect(record, &QAction::triggered, [&host, &list] {
        if (list.Status() == msRecording)
            host->EndMacroRec();
        else
            host->BeginMacroRec();
    });
    host.form->addAction(record);

    // Recording begins while this key is being handled, so the key itself is not in the list: the
    // expected items start with Q.
    QTest::keyClick(host.memo, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(list.Status(), msRecording);
    QTest::keyClick(host.memo, Qt::Key_Q);
    // Ctrl+M and Ctrl+J stand for the characters 13 and 10. Recorded as CN_CHAR, 13 would replay
    // as Enter, so the key-down alone must be kept.
    QTest::keyClick(host.memo, Qt::Key_M, Qt::ControlModifier);
    QTest::keyClick(host.memo, Qt::Key_J, Qt::ControlModifier);
    QTest::keyClick(host.memo, Qt::Key_Escape);
    QTest::keyClick(host.memo, Qt::Key_Backspace, Qt::ControlModifier);
    QTest::keyClick(host.memo, Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(list.Status(), msWaiting);
    ASSERT_EQ(host.text(), QStringLiteral("q"));
    const std::vector<TKeyMacroData> expected = {
        item(CN_KEYDOWN, 'Q'),
        item(CN_CHAR, 'q'),
        item(CN_KEYDOWN, 'M', 1, 0, KeyStateDown),
        item(CN_KEYDOWN, 'J', 1, 0, KeyStateDown),
        item(CN_KEYDOWN, 0x1B),
        item(CN_KEYDOWN, 0x08, 1, 0, KeyStateDown),
        item(CN_KEYDOWN, 'M', 1, KeyStateDown, KeyStateDown),
    };
    EXPECT_EQ(list.Items(), expected);

    host.setText(QStringLiteral("x"), 0, 1);
    host->ExecMacro();
    EXPECT_EQ(host.text(), QStringLiteral("xq"));
}

TEST(ZkMacro, ALongReplayPaintsOnce)
{
    TzkMacroList list;
    MemoHost host;
    host->SetMacroList(&list);
    list.BeginRec();
    // Every 50th character is Enter, so the 1000 items make 20 lines of 49 x each.
    for (int i = 0; i < 1000; ++i)
        list.Add(item(CN_CHAR, i % 50 == 49 ? 13 : 'x'));
    list.EndRec();
    // Paints still pending from the set-up are dealt with first, so that they are not counted.
    QCoreApplication::processEvents();
    PaintCounter counter;
    host->viewport()->installEventFilter(&counter);
    host->ExecMacro();
    QCoreApplication::processEvents();
    EXPECT_LE(counter.paints, 1);
    // The paint count would also hold if nothing had been replayed; the 20 lines show that all
    // items ran.
    EXPECT_EQ(host->Lines()->Count(), 20);
}
