/*
 * Exercises user commands at three levels: the text substitution alone, the runner against a
 * scripted catalogue, and the runner over a real connection to a test server. The substitution
 * tests feed tables of command text, object name and sub-items to SubstituteUserCommand and
 * compare the whole result. The runner tests write a command file into a temporary data folder,
 * refresh the menus with SetCommandList, select rows in the object list and trigger the menu item.
 * They then compare three things that must agree: the statements sent, the message shown and the
 * rows still selected. Both fixtures redirect the global DataPath, so each must put it back in
 * TearDown.
 */
#include "connection/zkusercmd.h"
#include "controls/zkcomctrls.h"
#include "core/modal.h"
#include "core/zksub.h"
#include "testhelpers.h"
#include "tds/tdsserver.h"
#include "support/escapelook.h"
#include "support/names/hostilenames.h"
#include "support/settle.h"
#include "support/stop/stopwhenheld.h"
#include "support/windows/windowdouble.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStyle>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The literals hold Japanese text as UTF-8, so decoding them any other way would break the
// comparisons with the messages shown.
QString u(const char *s)
{
    return QString::fromUtf8(s);
}

TEST(UserCommandSubstitution, OnePassLongestPlaceholderFirst)
{
    // The order of the sub-items matters: database, owner, type. A numbered placeholder counts
    // from 1, so &1 is SalesDB and &2 is dbo, while &0 stands for the caption.
    const QStringList three = {u("SalesDB"), u("dbo"), u("TABLE")};
    const QStringList four = {u("SalesDB"), u("dbo"), u("TABLE"), u("x")};
    // Two-digit placeholders need a long enough list. With these items &12 gives s11 and &10 gives
    // s9, while the same &12 over four items falls back to &1 followed by a plain 2, giving
    // SalesDB2.
    QStringList thirteen;
    for (int i = 0; i < 13; ++i)
        thirteen << u("s%1").arg(i);
    // What cannot be resolved follows two rules. A number out of reach stays as text: &3 stays
    // with three sub-items, and &1 stays with none. A named placeholder without its sub-item
    // becomes empty, so "&1 &DATABASE" ends in a bare space. An ampersand that starts no
    // placeholder is kept, which is why &&NAME gives &T.
    const struct
    {
        const char *sql;
        const char *caption;
        QStringList subItems;
        const char *out;
    } cases[] = {
        {"select '&name', '&NAME', '&Name'", "T1", three, "select 'T1', 'T1', 'T1'"},
        {"&DATABASE.&OWNER.&0 (&TYPE)", "T1", three, "SalesDB.dbo.T1 (TABLE)"},
        {"&1.&2 &3", "T1", three, "SalesDB.dbo &3"},
        {"&12", "T", four, "SalesDB2"},
        {"&12 &10 &1", "T", thirteen, "s11 s9 s0"},
        {"&&NAME a & b &", "T", three, "&T a & b &"},
        // A value that holds a placeholder is not read again.
        {"&NAME|&1", "&DATABASE&1", three, "[&DATABASE&1]|SalesDB"},
        {"&NAMEX", "T", {}, "TX"},
        {"&1 &DATABASE", "T", {}, "&1 "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SubstituteUserCommand(u(c.sql), u(c.caption), c.subItems), u(c.out)) << c.sql;
}

// A value is written for the quoting its placeholder stands in, so a name
// holding quotes or brackets never leaves it; bare, a name that cannot stand
// bare is bracketed. Regular names come out as they always did.
TEST(UserCommandSubstitution, AValueStaysInsideItsQuoting)
{
    // The same name comes out differently by place. Take a]b 'c d: inside single quotes only the
    // quote is doubled, even where the string itself contains brackets; inside brackets only the ]
    // is doubled; bare, it gains brackets and its ] is doubled. A Japanese name such as 売上_2024
    // counts as regular and stays bare, and &TYPE goes in bare as TABLE without brackets.
    const struct
    {
        const char *sql;
        const char *name;
        const char *schema;
        const char *out;
    } cases[] = {
        {"select N'&NAME' as n, '[&OWNER].[&NAME]' as q", "T1", "dbo", "select N'T1' as n, '[dbo].[T1]' as q"},
        {"select N'&NAME' as n, '[&OWNER].[&NAME]' as q", "a]b 'c d", "we]ird ' s",
         "select N'a]b ''c d' as n, '[we]ird '' s].[a]b ''c d]' as q"},
        {"select * from [&DATABASE].[&OWNER].[&NAME]", "a]b 'c d", "we]ird ' s",
         "select * from [SalesDB].[we]]ird ' s].[a]]b 'c d]"},
        {"select * from \"&OWNER\".\"&0\"", "a\"b", "s\"", "select * from \"s\"\"\".\"a\"\"b\""},
        {"select * from &DATABASE.&OWNER.&NAME", "T1", "dbo", "select * from SalesDB.dbo.T1"},
        {"select * from &DATABASE.&OWNER.&NAME", "a]b 'c d", "we]ird ' s",
         "select * from SalesDB.[we]]ird ' s].[a]]b 'c d]"},
        {"select * from &OWNER.&0", "売上_2024", "dbo", "select * from dbo.売上_2024"},
        // The quoting is read from the command's own text: doubled closing
        // characters and comments do not end or open it.
        {"select 'it''s &NAME', [x]]&NAME]", "a]b 'c", "dbo", "select 'it''s a]b ''c', [x]]a]]b 'c]"},
        {"-- don't\r\nselect '&NAME' /* it's [ */, &NAME", "a'b", "dbo",
         "-- don't\r\nselect 'a''b' /* it's [ */, [a'b]"},
        {"select &TYPE, '&TYPE'", "T1", "dbo", "select TABLE, 'TABLE'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const QStringList subItems = {u("SalesDB"), u(c.schema), u("TABLE")};
        EXPECT_EQ(SubstituteUserCommand(u(c.sql), u(c.name), subItems), u(c.out)) << c.name;
    }
}

// What the commands send with hostile names: a value can end
// neither a comment nor a quoting, and the numbered names stand as their
// named twins.
TEST(UserCommandSubstitution, CommentsAndNumberedNamesKeepAValueInside)
{
    const struct
    {
        const char *sql;
        const char *name;
        const char *schema;
        const char *out;
    } cases[] = {
        {"select N'&NAME' as n /* object: &NAME */", "c*/ drop table t --", "dbo",
         "select N'c*/ drop table t --' as n /* object: c* / drop table t -- */"},
        {"/* &NAME */", "/*x", "dbo", "/* / *x */"},
        {"/* *&NAME*/", "/", "dbo", "/* * / */"},
        {"/* x*&NAME/ */", "", "dbo", "/* x* / */"},
        {"/* /* nested */ &NAME */", "*/", "dbo", "/* /* nested */ * / */"},
        {"-- 対象: &NAME\r\nselect count(*) from [&OWNER].[&NAME]", "x\r\nselect 1", "dbo",
         "-- 対象: x  select 1\r\nselect count(*) from [dbo].[x\r\nselect 1]"},
        {"-- &NAME &TYPE\nselect 1", "a\nb\rc", "dbo", "-- a b c TABLE\nselect 1"},
        {"[&1].&2.&0", "a]b 'c d", "we]ird ' s", "[SalesDB].[we]]ird ' s].[a]]b 'c d]"},
        {"&1.&2.&0 '&2' \"&2\"", "T1", "dbo", "SalesDB.dbo.T1 'dbo' \"dbo\""},
        {"'&2' \"&2\"", "T1", "x'y\"z", "'x''y\"z' \"x'y\"\"z\""},
        // outside comments and quotes a value goes in as before
        {"select &TYPE, &3", "T1", "dbo", "select TABLE, &3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const QStringList subItems = {u("SalesDB"), u(c.schema), u("TABLE")};
        EXPECT_EQ(SubstituteUserCommand(u(c.sql), u(c.name), subItems), u(c.out)) << c.name;
    }
}

// Every hostile name, as database, schema or object, bare, bracketed or
// quoted, reads back as itself; in a comment it leaves the comment where
// the command ends it.
TEST(UserCommandSubstitution, HostileNamesStayWhereTheirPlaceholderStands)
{
    // The end of the block comment opened at `from` (nested ones counted);
    // -1 when it stays open.
    auto blockEnd = [](const QString &sql, qsizetype from) -> qsizetype {
        // Starts at 1 for the comment that opens at `from`, so the scan begins two characters
        // further on and must not count that opening again.
        int depth = 1;
        for (qsizetype i = from + 2; i + 1 < sql.size(); ++i) {
            if (sql[i] == u'/' && sql[i + 1] == u'*') {
                ++depth;
                ++i;
            } else if (sql[i] == u'*' && sql[i + 1] == u'/') {
                if (--depth == 0)
                    return i + 2;
                ++i;
            }
        }
        return -1;
    };
    for (const THostileName &h : HostileNames()) {
        SCOPED_TRACE(h.label);
        const QString &n = h.name;
        // One position at a time takes the hostile name: 0 is the database, 1 the schema, 2 the
        // object. The other two keep plain values, so a failure points at a single placeholder.
        for (int at = 0; at < 3; ++at) {
            SCOPED_TRACE(at);
            QStringList subItems = {u("db"), u("dbo"), u("TABLE")};
            // The object name travels as the caption and not as a sub-item, so it is set here,
            // while the database and schema replace an entry of the list below.
            const QString caption = at == 2 ? n : u("T");
            if (at < 2)
                subItems[at] = n;
            // Both arrays are indexed by `at` and must stay in step, since the numbered and the
            // named form at one index are expected to give the same text.
            const QString placeholders[] = {u("&1"), u("&2"), u("&0")};
            const QString named[] = {u("&DATABASE"), u("&OWNER"), u("&NAME")};
            const QString p = placeholders[at];
            auto sub = [&](const QString &sql) { return SubstituteUserCommand(sql, caption, subItems); };

            // bare: a name of its own, as the named form writes it
            EXPECT_EQ(sub(p), sub(named[at]));
            const QString bare = sub(p);
            // The word select and blank names are left out of the bare reading only. The bracketed
            // and quoted checks below still cover them.
            if (!QStringList{u("select")}.contains(n, Qt::CaseInsensitive) && !n.trimmed().isEmpty()) {
                EXPECT_EQ(ReadTSqlIdentifier(bare), std::optional<QString>(n)) << bare.toStdString();
            }
            EXPECT_EQ(ReadTSqlIdentifier(sub(u("[") + p + u("]"))), std::optional<QString>(n));
            // Taking off the outer quotes and turning each doubled quote back into one must give
            // the name again: a'b is written as 'a''b', which reads back as a'b.
            QString quoted = sub(u("'") + p + u("'"));
            EXPECT_EQ(quoted.mid(1, quoted.size() - 2).replace(u("''"), u("'")), n);

            const QString line = sub(u("select 1 -- ") + p + u("\r\nselect 2"));
            // The first line break in the result has to be the command's own. Had the value
            // brought a CR or LF into the comment, the rest of the text from there would no longer
            // equal "\r\nselect 2".
            const qsizetype lineEnd = line.indexOf(QRegularExpression(u("[\r\n]")));
            EXPECT_EQ(line.mid(lineEnd), u("\r\nselect 2"));
            const QString block = sub(u("select 1 /* ") + p + u(" */ select 2"));
            // The command's tail " select 2" is 9 characters long, so the comment must end exactly
            // 9 before the end. A value that closed it early gives a smaller index, and one that
            // opened a nested comment gives -1.
            EXPECT_EQ(blockEnd(block, block.indexOf(u("/*"))), block.size() - 9) << block.toStdString();
        }
    }
}

// The runner on the scripted demo catalogue, with the commands in a
// temporary data folder.
class UserCommandRunTest : public ConnectionWindowTest
{
protected:
    // The base SetUp comes first because the logon needs what it prepares. The rule for fail
    // stands before the one for run_ok: "select 'fail1' -- run_ok" contains both texts and has to
    // end in the error.
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        savedData = DataPath;
        DataPath = dir.path() + u("/data/");
        rules("rule contains: fail\n  error: 50000, 1, 16, 1, boom\n"
              "rule contains: run_ok\n  rowcount: 1\n");
        form = logon();
        // Detached so that a change in the tree no longer calls the form's handler while the tests
        // fill the object list themselves.
        form->lstTree->OnChange = nullptr;
        TzkListView *l = form->lstObject;
        l->ClearItems();
        // The tests refer to these rows by index: 0 and 2 succeed, 1 and 3 fail by their names.
        // The sub-items follow the order the placeholders count on.
        for (const char *name : {"T1", "fail1", "T3", "fail2"})
            l->AddItem(u(name), 45, {u("SalesDB"), u("dbo"), u("TABLE")});
    }
    void TearDown() override
    {
        DataPath = savedData;
        ConnectionWindowTest::TearDown();
    }
    // Stores a command and lets the menus follow.
    void store(const QString &name, const QString &sql, bool error = false, bool dialog = false)
    {
        TUserCommand c;
        c.Name = name;
        c.SQL = sql;
        c.Error = error;
        c.Dialog = dialog;
        WriteUserCommand(UserCommandFile(name), c);
        main->SetCommandList();
    }
    // The connection window's copy of a command.
    QAction *item(const QString &name) const
    {
        for (QAction *a : form->mnuCommand->actions())
            if (a->data().toString() == name)
                return a;
        return nullptr;
    }
    void select(std::initializer_list<int> rows)
    {
        form->lstObject->ClearSelection();
        for (int r : rows)
            form->lstObject->SetSelected(r, true);
    }
    // Reading empties the log, so a second call returns just what was sent in between. Keep the
    // result if it is needed twice.
    QStringList sent()
    {
        QStringList out = sentByTheWindow();
        script->ClearLog();
        return out;
    }
    // Clears the log first, so that sent() afterwards reports this run alone. The answers are the
    // buttons for the message boxes in the order they appear, and the result is the texts those
    // boxes showed.
    QStringList run(const QString &name, QStringList answers = {})
    {
        script->ClearLog();
        QAction *copy = item(name);
        EXPECT_TRUE(copy) << name.toStdString();
        return MessagesDuring([&] { form->UserCommandClick(copy); }, std::move(answers));
    }

    QTemporaryDir dir;
    QString savedData;
    TfrmObject *form = nullptr;
};

TEST_F(UserCommandRunTest, TheMenuCopiesTheMainWindowsItems)
{
    store(u("a&b"), u("select 1 -- run_ok"));
    store(u("c"), u("select 2 -- run_ok"));
    QStringList names;
    for (QAction *a : form->mnuCommand->actions())
        names << a->text() + u("=") + a->data().toString();
    EXPECT_EQ(names, (QStringList{u("a&&b=a&b"), u("c=c")}));
    EXPECT_EQ(run(u("a&b")), QStringList{u("コマンドを実行しました。")}) << "the name from the data, not the caption";
    EXPECT_EQ(sent(), QStringList{u("select 1 -- run_ok")});
}

TEST_F(UserCommandRunTest, WithoutAmpersandItRunsOnceWhateverIsSelected)
{
    // The SQL has no ampersand, so the runner does not go through the selection: with no row and
    // with two rows selected, exactly one statement goes out and the rows stay selected.
    store(u("once"), u("update t set x = 1 -- run_ok"));
    for (const auto &rows : {std::initializer_list<int>{}, std::initializer_list<int>{0, 2}}) {
        select(rows);
        EXPECT_EQ(run(u("once")), QStringList{u("コマンドを実行しました。")});
        EXPECT_EQ(sent(), QStringList{u("update t set x = 1 -- run_ok")});
        EXPECT_EQ(form->lstObject->SelCount(), int(rows.size())) << "the selection is left alone";
    }
    // With a single statement no counts are told. The failure shows the error followed by the SQL,
    // and once errors are ignored the same failure ends in the plain completion message.
    store(u("once fails"), u("select 'fail' -- once"));
    EXPECT_EQ(run(u("once fails")).value(0).endsWith(u("\n\nselect 'fail' -- once")), true);
    store(u("once fails"), u("select 'fail' -- once"), true);
    EXPECT_EQ(run(u("once fails")), QStringList{u("コマンドを実行しました。")});
}

TEST_F(UserCommandRunTest, WithAmpersandItRunsPerSelectedObject)
{
    store(u("each"), u("select '&name', '&NAME', '&1.&2', '&3' -- run_ok"));
    select({});
    EXPECT_TRUE(run(u("each")).isEmpty()) << "nothing selected: nothing runs, nothing shown";
    EXPECT_TRUE(sent().isEmpty());

    // Both rows succeed, so two statements go out in list order and the selection ends empty. Row
    // 1 would have failed and is passed over because it is not selected.
    select({0, 2});
    EXPECT_EQ(run(u("each")), QStringList{u("コマンドを実行しました。")});
    EXPECT_EQ(sent(), (QStringList{u("select 'T1', 'T1', 'SalesDB.dbo', '&3' -- run_ok"),
                                   u("select 'T3', 'T3', 'SalesDB.dbo', '&3' -- run_ok")}));
    EXPECT_EQ(form->lstObject->SelCount(), 0);
}

TEST_F(UserCommandRunTest, AFailureEndsTheRunUnlessErrorsAreIgnored)
{
    store(u("stop"), u("select '&NAME' -- run_ok"));
    // T1 runs, fail1 fails and T3 is never sent, so the message counts 3 selected, 1 run, 1 failed
    // and 1 left. Row 0 is deselected as done, and what stays selected is what a second run would
    // have to take up.
    select({0, 1, 2});
    const QStringList shown = run(u("stop"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains(u("boom"))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().endsWith(u("\n\nselect 'fail1' -- run_ok\n\n"
                                         "3 件中 1 件を実行しました。1 件はエラーになりました。"
                                         "残りの 1 件は実行されていません。")))
        << shown.first().toStdString();
    EXPECT_EQ(sent(), (QStringList{u("select 'T1' -- run_ok"), u("select 'fail1' -- run_ok")}));
    EXPECT_EQ(form->lstObject->SelectedItems(), (QList<int>{1, 2})) << "the failed item and the later ones";
    select({1});
    EXPECT_TRUE(run(u("stop")).value(0).endsWith(u("\n\nselect 'fail1' -- run_ok")))
        << "one object: the error and its text alone";

    // The last argument sets the error flag. Now the run passes over both failures: of 3 objects 1
    // ran and 2 failed, all three statements were sent, and only the failed rows 1 and 3 stay
    // selected.
    store(u("go on"), u("select '&NAME' -- run_ok"), true);
    select({1, 2, 3});
    EXPECT_EQ(run(u("go on")),
              QStringList{u("コマンドを実行しました。\n\n3 件中 1 件を実行しました。2 件はエラーになりました。")});
    EXPECT_EQ(sent(),
              (QStringList{u("select 'fail1' -- run_ok"), u("select 'T3' -- run_ok"), u("select 'fail2' -- run_ok")}));
    EXPECT_EQ(form->lstObject->SelectedItems(), (QList<int>{1, 3}));
}

TEST_F(UserCommandRunTest, TheSqlWindowPathOpensOneRunningWindowPerObject)
{
    QList<TOpenArgs> opened;
    // Replaces what opens the SQL window with a recorder. It returns no window, and the run still
    // counts the object as done.
    RegisterWindow(u("TfrmSQL"), [&](TfrmObject *owner, const TOpenArgs &args) -> QWidget * {
        EXPECT_EQ(owner, form);
        opened << args;
        return nullptr;
    });
    // The recorders capture locals of this test by reference, so the usual doubles must be
    // registered again before those locals go, even when an ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { RegisterWindowDoubles({u("TfrmSQL")}); });
    TUserCommand c;
    c.Name = u("win");
    c.SQL = u("select * from &OWNER.&NAME");
    c.SQLWindow = true;
    // Written by hand since store() has no argument for the SQL window flag; the refresh of the
    // menus must still follow.
    WriteUserCommand(UserCommandFile(c.Name), c);
    main->SetCommandList();
    select({0, 2});
    EXPECT_TRUE(run(u("win")).isEmpty()) << "the windows report for themselves";
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened.at(0).Text, u("select * from dbo.T1"));
    EXPECT_EQ(opened.at(1).Text, u("select * from dbo.T3"));
    EXPECT_TRUE(opened.at(0).Execute && opened.at(1).Execute);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(form->lstObject->SelCount(), 0);

    // ESC while the first window runs its statement (its wait took the key):
    // the windows tell their own runs, the stop says how far it got.
    RegisterWindow(u("TfrmSQL"), [&](TfrmObject *, const TOpenArgs &args) -> QWidget * {
        opened << args;
        // The latch is set while the first object is being handled, so the runner finds it before
        // the second. Of 3 objects 1 counts as run, 2 are left, and rows 2 and 3 stay selected.
        SetEscapeLatch();
        return nullptr;
    });
    opened.clear();
    select({0, 2, 3});
    EXPECT_EQ(run(u("win")), QStringList{u("ESC キーにより中断しました。3 件中 1 件を実行しました。"
                                           "残りの 2 件は実行されていません。")});
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(form->lstObject->SelectedItems(), (QList<int>{2, 3}));
}

TEST_F(UserCommandRunTest, RefusedQuestionAndUnsupportedFilesRunNothing)
{
    store(u("ask"), u("select 1 -- run_ok"), false, true);
    QStringList shown;
    // The refusal leaves as EAbort through the click, so no list of messages comes back and
    // `shown` stays empty. What counts is that nothing was sent.
    EXPECT_THROW(shown = run(u("ask"), {u("No")}), EAbort);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(run(u("ask"), {u("Yes"), u("OK")}),
              (QStringList{u("ask を実行しますか？"), u("コマンドを実行しました。")}));
    EXPECT_EQ(sent().size(), 1);

    // The file is overwritten without refreshing the menus, so the item from before is still there
    // to click. The refusal therefore shows that the file is read when the command runs, not just
    // when the menu is built.
    QFile file(UserCommandFile(u("ask")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<ZKDOC><USERCMD SQL=\"select 1 -- run_ok\"/></ZKDOC>");
    file.close();
    EXPECT_THROW(run(u("ask")), EAbort) << "no version: the runner refuses it silently";
    EXPECT_TRUE(sent().isEmpty());
}

// The key of a command through the real driver against the test server.
class UserCommandServerTest : public ShownMainWindowTest
{
protected:
    // The steps depend on each other: the rules are loaded before the server starts, and the form
    // needs the port that start(0) obtained. Among the inline rules the general "select 'SalesDB."
    // stands last, because the hold, drop and fail statements contain that text too.
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.KeepAliveEnabled = false;
        savedData = DataPath;
        DataPath = dir.path() + u("/data/");
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRulesText(u("rule contains: select 'SalesDB.hold\n"
                                           "  delay: 30000\n"
                                           "  result: c nvarchar(50)\n"
                                           "  row: N'x'\n"
                                           "rule contains: select 'SalesDB.drop\n"
                                           "  drop\n"
                                           "rule contains: select 'SalesDB.fail\n"
                                           "  error: 50000, 1, 16, 1, boom\n"
                                           "rule contains: select 'SalesDB.\n"
                                           "  result: c nvarchar(50)\n"
                                           "  row: N'x'\n"),
                                         u("inline"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), u("SalesDB"), u("zkdemo"), u("demo"), u("127.0.0.1,%1").arg(server.port()),
                              clBtnFace, false);
        form->lstTree->OnChange = nullptr;
    }
    // The main window goes first, while the options and the data folder are still those of the
    // test; only then do the globals get their saved values back.
    void TearDown() override
    {
        main.reset();
        zkOption = saved;
        DataPath = savedData;
        ShownMainWindowTest::TearDown();
    }
    // The batches of the command, by the object each named.
    QStringList sentNames() const
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Batch && e.text.startsWith(QLatin1String("select 'SalesDB.")))
                out << e.text.mid(16).chopped(1);
        return out;
    }
    int attentions() const
    {
        // Held in a local so that both iterators come from the same list.
        const QList<TdsLogEntry> log = server.log();
        return int(std::count_if(log.begin(), log.end(),
                                 [](const TdsLogEntry &e) { return e.kind == TdsLogEntry::Attention; }));
    }
    // Returns the full text of the command's batches and then empties the log, so a second call
    // starts from nothing.
    QStringList statements()
    {
        QStringList out;
        for (const TdsLogEntry &e : server.log())
            if (e.kind == TdsLogEntry::Batch && e.text.startsWith(QLatin1String("select 'SalesDB.")))
                out << e.text;
        server.clearLog();
        return out;
    }

    QTemporaryDir dir;
    QString savedData;
    TdsServer server;
    TzkOption saved;
    TfrmObject *form = nullptr;
};

TEST_F(UserCommandServerTest, TheKeyRunsTheCommandOnceFromEitherWindow)
{
    TUserCommand c;
    c.Name = u("names");
    c.SQL = u("select '&DATABASE.&NAME'");
    // The stored number must come out as Ctrl+Shift+Q in both menus, which the two assertions
    // check before any key is pressed.
    c.ShortCut = 0x4000 | 0x2000 | 'Q';
    WriteUserCommand(UserCommandFile(c.Name), c);
    main->SetCommandList();
    const QKeySequence key(Qt::CTRL | Qt::SHIFT | Qt::Key_Q);
    ASSERT_EQ(main->mnuCommandMenu()->actions().first()->shortcut(), key);
    ASSERT_EQ(form->mnuCommand->actions().first()->shortcut(), key);

    auto pressIn = [&](QWidget *target) {
        // The last message box took the activation.
        main->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
        // The list is filled anew for every press, because a successful run leaves nothing
        // selected and the second press would otherwise have no object to run on.
        TzkListView *l = form->lstObject;
        l->ClearItems();
        l->AddItem(u("Orders"), 45, {u("SalesDB"), u("dbo"), u("TABLE")});
        l->AddItem(u("Customers"), 45, {u("SalesDB"), u("dbo"), u("TABLE")});
        l->SetSelected(0, true);
        l->SetSelected(1, true);
        target->setFocus();
        processEvents();
        // Cleared after the events of the focus change are handled, so that the statements counted
        // are those the key caused.
        server.clearLog();
        // The focus may lie in a child of the target, as with an editable combo box, so the key
        // goes to the widget that really has it.
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && (focus == target || target->isAncestorOf(focus)));
        return MessagesDuring(
            [&] { QTest::keyClick(focus ? focus : target, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier); });
    };
    // One target lies in the main window and one in the connection window, and both menus hold the
    // same key. A command triggered by both would send four statements instead of two.
    for (QWidget *target : {static_cast<QWidget *>(main->cmbDBName()), static_cast<QWidget *>(form->lstObject)}) {
        SCOPED_TRACE(target->objectName().toStdString());
        EXPECT_EQ(pressIn(target), QStringList{u("コマンドを実行しました。")});
        EXPECT_EQ(statements(), (QStringList{u("select 'SalesDB.Orders'"), u("select 'SalesDB.Customers'")}));
    }
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

// A command over eight objects, asked first (the question's box closes just
// before the run): how far it got is told, counted as the server saw it,
// ESC in a statement's wait or between two objects, errors ignored or not.
TEST_F(UserCommandServerTest, ARunOverTheSelectionTellsHowFarItGot)
{
    const TEscapeLookEveryCall everyObject;
    enum class Stop { None, InTheSecondsWait, AfterTheFirst };
    // The box shows each line end as LF.
    const QString done = u("コマンドを実行しました。\n\n");
    // T1 to T8, the object at `at` (from 0) renamed.
    const auto objects = [](QList<std::pair<int, const char *>> renamed = {}) {
        QStringList names;
        for (int i = 1; i <= 8; ++i)
            names << u("T%1").arg(i);
        for (const auto &[at, name] : renamed)
            names[at] = u(name);
        return names;
    };
    const QStringList held = objects({{1, "hold2"}});
    const QString heldTold = done
                             + u("ESC キーにより中断しました。8 件中 1 件を実行しました。1 件は実行中に中止しました。"
                                 "残りの 6 件は実行されていません。");
    // An object stopped in its wait is not done, so it stays selected with the six never sent:
    // seven rows, from index 1 to 7.
    const QList<int> fromTheSecond = {1, 2, 3, 4, 5, 6, 7};
    QStringList refused;
    for (int i = 1; i <= 8; ++i)
        refused << u("fail%1").arg(i);
    // The counts in each message add up to the eight objects, for example 1 run, 1 stopped and 6
    // left. Ignoring errors covers refused statements but not a lost link: with drop3 the run ends
    // at the third object, with 2 run, 1 failed and 5 left, just as when errors are not ignored.
    const struct
    {
        const char *name;
        QStringList objects;
        bool ignore;
        Stop stop;
        QStringList sent; // the objects whose statement the server received
        // An attention is what cancels a statement already at the server. It is expected once for
        // ESC during the wait and not at all for ESC between two objects, where nothing is
        // pending.
        int attentions;
        // With the error icon this is only the end of the message, since the text of the error
        // itself comes before it. With the information icon it is the whole message.
        QString told;
        QString icon;
        QList<int> left; // still selected
    } cases[] = {
        {"errors ignored, ESC in the second statement's wait", held, true, Stop::InTheSecondsWait, held.mid(0, 2), 1,
         heldTold, u("information"), fromTheSecond},
        {"errors not ignored, ESC in the second statement's wait", held, false, Stop::InTheSecondsWait, held.mid(0, 2),
         1, heldTold, u("information"), fromTheSecond},
        {"errors ignored, ESC between the first and the second",
         objects(),
         true,
         Stop::AfterTheFirst,
         {u("T1")},
         0,
         done + u("ESC キーにより中断しました。8 件中 1 件を実行しました。残りの 7 件は実行されていません。"),
         u("information"),
         fromTheSecond},
        {"errors ignored, every object refused",
         refused,
         true,
         Stop::None,
         refused,
         0,
         done + u("8 件中 0 件を実行しました。8 件はエラーになりました。"),
         u("information"),
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"errors ignored, the third and the fifth refused",
         objects({{2, "fail3"}, {4, "fail5"}}),
         true,
         Stop::None,
         objects({{2, "fail3"}, {4, "fail5"}}),
         0,
         done + u("8 件中 6 件を実行しました。2 件はエラーになりました。"),
         u("information"),
         {2, 4}},
        {"errors not ignored, the third refused",
         objects({{2, "fail3"}}),
         false,
         Stop::None,
         objects({{2, "fail3"}}).mid(0, 3),
         0,
         u("\n\nselect 'SalesDB.fail3'\n\n8 件中 2 件を実行しました。1 件はエラーになりました。"
           "残りの 5 件は実行されていません。"),
         u("error"),
         {2, 3, 4, 5, 6, 7}},
        // Last: the link stays lost.
        {"errors ignored, the link lost at the third",
         objects({{2, "drop3"}}),
         true,
         Stop::None,
         objects({{2, "drop3"}}).mid(0, 3),
         0,
         u("\n\nselect 'SalesDB.drop3'\n\n8 件中 2 件を実行しました。1 件はエラーになりました。"
           "残りの 5 件は実行されていません。"),
         u("error"),
         {2, 3, 4, 5, 6, 7}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TUserCommand command;
        command.Name = u("names");
        command.SQL = u("select '&DATABASE.&NAME'");
        command.Dialog = true;
        command.Error = c.ignore;
        WriteUserCommand(UserCommandFile(command.Name), command);
        main->SetCommandList();
        TzkListView *l = form->lstObject;
        l->ClearItems();
        for (const QString &name : c.objects)
            l->AddItem(name, 45, {u("SalesDB"), u("dbo"), u("TABLE")});
        l->SelectAll();
        server.clearLog();

        // Optional because just one kind of stop uses it. It is set up before the click, as the
        // command then runs without giving control back to this code until it has ended.
        std::optional<TStopWhenHeld> held;
        if (c.stop == Stop::InTheSecondsWait)
            held.emplace(HeldOn(server), u("SalesDB.hold2"), PressEscape(form));
        // Between two objects: once the first statement is answered, ESC
        // comes through the window system to the main window, as the X
        // server sends it while the question just closed left none active.
        QTimer between;
        bool pressed = false;
        bool noneActive = false;
        if (c.stop == Stop::AfterTheFirst) {
            // At every turn of the event loop: the loop's look between two
            // objects is one.
            between.setInterval(0);
            QObject::connect(&between, &QTimer::timeout, [&] {
                // The key is pressed once, outside a statement's wait and with exactly one batch
                // logged. That is the gap after T1 has been answered and before T2 is sent.
                if (pressed || TDBWait::IsWaiting() || sentNames().size() != 1)
                    return;
                // Set before the key is sent, so that a timeout arriving while the key is being
                // handled returns at once.
                pressed = true;
                QWidget *active = QApplication::activeWindow();
                // Recorded at the moment of the key, because the windows' activation can be
                // different by the time the checks run.
                noneActive = !active || !active->isVisible();
                QTest::keyClick(main->windowHandle(), Qt::Key_Escape);
            });
            between.start();
        }
        QStringList told;
        QStringList icons;
        {
            AnswerModals answer([&](QWidget *w) {
                // Other dialogs are left unanswered. For the message box the text is stored first,
                // so a size of 1 means the question, which gets Yes, and a later box gets OK.
                if (w->objectName() != QLatin1String("zkMessageDialog"))
                    return false;
                const auto *message = w->findChild<QLabel *>(QStringLiteral("Message"));
                told << (message ? message->text() : ModalText(w));
                icons << ModalIcon(w);
                Click(w, told.size() == 1 ? u("Yes") : u("OK"));
                return true;
            });
            form->UserCommandClick(form->mnuCommand->actions().first());
            // Stands inside the scope of the answerer, so a box that comes up while things settle
            // is still answered.
            SettleRoad(u("the command"));
        }
        if (held) {
            EXPECT_EQ(held->Failure(), "");
        }
        if (c.stop == Stop::AfterTheFirst) {
            EXPECT_TRUE(pressed);
            EXPECT_TRUE(noneActive) << "a window was active: the case is not the one after a dialog";
        }
        EXPECT_EQ(sentNames(), c.sent);
        EXPECT_EQ(attentions(), c.attentions);
        // Has to be fatal, since the checks below read both entries: the question and the final
        // report.
        ASSERT_EQ(told.size(), 2) << told.join(u("\n---\n")).toStdString();
        EXPECT_EQ(told.at(0), u("names を実行しますか？"));
        if (c.icon == u("error")) {
            EXPECT_TRUE(told.at(1).endsWith(c.told)) << told.at(1).toStdString();
        } else {
            EXPECT_EQ(told.at(1), c.told);
        }
        EXPECT_EQ(icons.value(1), c.icon);
        EXPECT_EQ(l->SelectedItems(), c.left);
    }
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

} // namespace
