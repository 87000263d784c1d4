/*
 * Tests bulk copy through freebcp at two levels. The command tests call the functions directly:
 * settings and an object give a program, arguments, standard input and a line for the parameter
 * file, and object names are turned into file names and back. The window tests press the real
 * buttons while a shell script named freebcp stands first on PATH; it leaves each call's arguments
 * and input in files, which the tests then compare. Those tests share the globals LoadOption and
 * zkOption and the PATH variable, so the fixture must set them before a window is opened.
 */
#include "tools/floader.h"

#include "common/settingsfile.h"
#include "common/startupwindows.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListView>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// --- Command lines ----------------------------------------------------------------------

TLoaderSettings baseSettings()
{
    // The blanks are deliberate. Server and login are expected trimmed ("srv1", "zkdemo"), the
    // password with its blanks kept (" pw "), and the blank in SaveDir shows that a path stays one
    // argument.
    TLoaderSettings s;
    s.Program = "/usr/bin/freebcp";
    s.SaveDir = "/data/bcp out";
    s.Server = " srv1 ";
    s.ConnectionLogin = " zkdemo ";
    s.ConnectionPassword = " pw ";
    return s;
}

TEST(LoaderCommand, ArgumentsParameterLineAndInputAsATable)
{
    const TLoaderObject customers{"SalesDB", "dbo", "Customers"};
    // Names with blanks, dots, a closing bracket and a would-be switch stay
    // one argument each; the file name writes a dot and what a file cannot
    // hold in a form that reads back.
    const TLoaderObject hostile{"Sales DB", "a.b", "x]y -P/z"};
    // One row of the table: set changes a fresh baseSettings(), load picks import or export. The
    // credentials are kept apart from the other arguments because the parameter line is compared
    // without them.
    struct Case
    {
        const char *name;
        std::function<void(TLoaderSettings &)> set;
        bool load;
        TLoaderObject object;
        QStringList arguments; // before the credentials
        QStringList credentials;
        QByteArray input;
    };
    // A lone dash follows -P in place of the password, which is expected in Input as one line
    // ended by a line feed.
    const QStringList sqlLogin{"-U", "zkdemo", "-P", "-"};
    const QList<Case> cases = {
        {"export, connection's SQL login",
         [](TLoaderSettings &) {},
         false,
         customers,
         {"[SalesDB].[dbo].[Customers]", "out", "/data/bcp out/SalesDB.dbo.Customers.dat", "-n", "-T", "2147483647",
          "-S", "srv1"},
         sqlLogin,
         " pw \n"},
        {"export of a hostile name",
         [](TLoaderSettings &) {},
         false,
         hostile,
         {"[Sales DB].[a.b].[x]]y -P/z]", "out", "/data/bcp out/Sales DB.a%2Eb.x]y -P%2Fz.dat", "-n", "-T",
          "2147483647", "-S", "srv1"},
         sqlLogin,
         " pw \n"},
        {"every optional switch in order, server with a port",
         [](TLoaderSettings &s) {
             // The outer blanks go and the inner one stays, so -e is followed by the single
             // argument "/tmp/bad file.txt".
             s.BadFile = " /tmp/bad file.txt ";
             s.FirstRow = "2";
             s.LastRow = "9";
             s.Errors = "50";
             s.Rows = "1000";
             s.BindSize = "4096";
             // The comma form of host and port is rewritten for -S: "db1, 1433" becomes
             // "db1:1433", without the blank.
             s.Server = "db1, 1433";
         },
         false,
         customers,
         {"[SalesDB].[dbo].[Customers]",
          "out",
          "/data/bcp out/SalesDB.dbo.Customers.dat",
          "-n",
          "-T",
          "2147483647",
          "-e",
          "/tmp/bad file.txt",
          "-F",
          "2",
          "-L",
          "9",
          "-m",
          "50",
          "-b",
          "1000",
          "-A",
          "4096",
          "-S",
          "db1:1433"},
         sqlLogin,
         " pw \n"},
        {"import native with a log file",
         [](TLoaderSettings &s) {
             // An import takes its path from DataFile, where an export builds one from SaveDir and
             // the object's name.
             s.DataFile = "/in/my data.dat";
             s.LogFile = "/tmp/l.log";
             s.Errors = "5";
         },
         true,
         customers,
         {"[SalesDB].[dbo].[Customers]", "in", "/in/my data.dat", "-n", "-o", "/tmp/l.log", "-m", "5", "-S", "srv1"},
         sqlLogin,
         " pw \n"},
        {"import with a format file",
         [](TLoaderSettings &s) {
             // A format file changes the mode: -f and its path stand where -n would be.
             s.DataFile = "/in/d.dat";
             s.ControlFile = "/in/d f.fmt";
         },
         true,
         customers,
         {"[SalesDB].[dbo].[Customers]", "in", "/in/d.dat", "-f", "/in/d f.fmt", "-S", "srv1"},
         sqlLogin,
         " pw \n"},
        {"connection on Windows authentication",
         [](TLoaderSettings &s) { s.ConnectionWindowsAuth = true; },
         false,
         customers,
         {"[SalesDB].[dbo].[Customers]", "out", "/data/bcp out/SalesDB.dbo.Customers.dat", "-n", "-T", "2147483647",
          "-S", "srv1"},
         {},
         {}},
        {"connection without a login",
         [](TLoaderSettings &s) { s.ConnectionLogin = " "; },
         false,
         customers,
         {"[SalesDB].[dbo].[Customers]", "out", "/data/bcp out/SalesDB.dbo.Customers.dat", "-n", "-T", "2147483647",
          "-S", "srv1"},
         {},
         {}},
        {"typed user: login trimmed, password untrimmed",
         [](TLoaderSettings &s) {
             // With CurrentUser off the typed pair replaces the connection's, so neither zkdemo
             // nor " pw " may turn up although baseSettings() still holds both.
             s.CurrentUser = false;
             s.TypedLogin = " bcpuser ";
             s.TypedPassword = "  p w  ";
         },
         false,
         customers,
         {"[SalesDB].[dbo].[Customers]", "out", "/data/bcp out/SalesDB.dbo.Customers.dat", "-n", "-T", "2147483647",
          "-S", "srv1"},
         {"-U", "bcpuser", "-P", "-"},
         "  p w  \n"},
        {"typed user with Windows authentication",
         [](TLoaderSettings &s) {
             // Windows authentication leaves out -U and -P and sends nothing on standard input,
             // even though the connection's SQL login is still set.
             s.CurrentUser = false;
             s.TypedWindowsAuth = true;
         },
         false,
         customers,
         {"[SalesDB].[dbo].[Customers]", "out", "/data/bcp out/SalesDB.dbo.Customers.dat", "-n", "-T", "2147483647",
          "-S", "srv1"},
         {},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that a switch set by one row cannot leak into the next.
        TLoaderSettings s = baseSettings();
        c.set(s);
        const TLoaderCommand cmd = c.load ? LoaderLoadCommand(s, c.object) : LoaderUnloadCommand(s, c.object);
        EXPECT_EQ(cmd.Program, "/usr/bin/freebcp");
        // Comparing the whole list checks the order too: the credentials come last, after -S.
        EXPECT_EQ(cmd.Arguments, c.arguments + c.credentials);
        EXPECT_EQ(cmd.Input, c.input);
        EXPECT_EQ(cmd.ParameterLine, "/usr/bin/freebcp " + c.arguments.join(' '));
        // Neither the login nor a password reaches the parameter file or
        // the arguments; the text size only on an export.
        EXPECT_FALSE(cmd.ParameterLine.contains("-U"));
        EXPECT_FALSE(cmd.Arguments.contains("pw"));
        // Arguments is a list, so contains() looks for an argument equal to -T and is not misled
        // by such text inside a path.
        EXPECT_EQ(cmd.Arguments.contains("-T"), !c.load);
    }
}

TEST(LoaderCommand, APasswordWithALineBreakIsRefused)
{
    // The password travels as one line of standard input, so a line feed or carriage return in it
    // would end it early. The same settings object is changed step by step, and each check builds
    // on the state left by the one before.
    TLoaderSettings s = baseSettings();
    s.ConnectionPassword = "a\nb";
    EXPECT_THROW(CheckLoaderCredentials(s), Exception);
    s.ConnectionPassword = "a\rb";
    EXPECT_THROW(CheckLoaderCredentials(s), Exception);
    // Not sent at all with Windows authentication.
    s.ConnectionWindowsAuth = true;
    EXPECT_NO_THROW(CheckLoaderCredentials(s));
    // From here the typed credentials count. ConnectionWindowsAuth is still true but does not
    // excuse a line break in the typed password.
    s.CurrentUser = false;
    s.TypedPassword = "x\n";
    EXPECT_THROW(CheckLoaderCredentials(s), Exception);
}

TEST(LoaderCommand, TypedObjectsAreParsedAndBracketedPerPart)
{
    // The argument column matters only for rows with ok set; refused texts are not turned into an
    // argument.
    struct Case
    {
        const char *text;
        bool ok;
        const char *argument;
    };
    // Up to three parts are split at dots outside brackets, and "]]" inside brackets stands for
    // one "]". So "[a.b].[c]]d].[e f]" gives a.b, c]d and e f, and bracketing doubles the "]"
    // again. An empty schema is allowed, as in "SalesDB..Customers", but an empty object name is
    // not: "a." is refused.
    const QList<Case> cases = {
        {"Customers", true, "[Customers]"},
        {"dbo.Customers", true, "[dbo].[Customers]"},
        {" SalesDB.dbo.Customers ", true, "[SalesDB].[dbo].[Customers]"},
        {"SalesDB..Customers", true, "[SalesDB]..[Customers]"},
        {"[a.b].[c]]d].[e f]", true, "[a.b].[c]]d].[e f]"},
        {"db.s.-P", true, "[db].[s].[-P]"},
        {"a.b.c.d", false, ""},
        {"[a.b", false, ""},
        {"", false, ""},
        {"a.", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TLoaderObject o;
        ASSERT_EQ(ParseLoaderObject(QString::fromUtf8(c.text), o), c.ok);
        if (c.ok) {
            EXPECT_EQ(LoaderTableArgument(o), QString::fromUtf8(c.argument));
        }
    }
}

// Every object's file has a name of its own in every run, which reads back
// to the object: what a file cannot hold, "%" and a dot inside a name are
// written as "%" and hex digits. Only names that differ in case alone get
// their letters so written too, for the later one of a run.
TEST(LoaderCommand, ExportFilesBelongToOneObjectAndReadBack)
{
    // Takes the name first, the reverse of TLoaderObject's own order, so that the usual schema and
    // database can be left to the defaults.
    const auto o = [](const char *name, const char *schema = "dbo", const char *database = "SalesDB") {
        return TLoaderObject{QString::fromUtf8(database), QString::fromUtf8(schema), QString::fromUtf8(name)};
    };
    // Expected names are given without folder and extension. Escaping "%" itself keeps the way
    // back unique: the name "%2F" is written "%252F" and reads back as "%2F", not as a slash. In
    // the last row each letter of all three parts is escaped, while the dots between the parts
    // stay plain so that the name can still be split.
    const struct
    {
        const char *name;
        QList<TLoaderObject> objects;
        QStringList files;
    } cases[] = {
        {"plain names", {o("a"), o("受注")}, {"SalesDB.dbo.a", "SalesDB.dbo.受注"}},
        {"a slash and its cleaned twin", {o("a/b"), o("ab")}, {"SalesDB.dbo.a%2Fb", "SalesDB.dbo.ab"}},
        {"what no file name holds",
         {o("a:b?c*d"), o("<\"|>\\")},
         {"SalesDB.dbo.a%3Ab%3Fc%2Ad", "SalesDB.dbo.%3C%22%7C%3E%5C"}},
        {"a percent and a dot",
         {o("50%"), o("%2F"), o("x.y")},
         {"SalesDB.dbo.50%25", "SalesDB.dbo.%252F", "SalesDB.dbo.x%2Ey"}},
        {"a dot in the schema or the name", {o("x.y"), o("y", "dbo.x")}, {"SalesDB.dbo.x%2Ey", "SalesDB.dbo%2Ex.y"}},
        {"a line break and dot names",
         {o("a\nb"), o(".."), o("t", "s", "[db]")},
         {"SalesDB.dbo.a%0Ab", "SalesDB.dbo.%2E%2E", "[db].s.t"}},
        {"case alone",
         {o("AB"), o("ab"), o("Ab")},
         {"SalesDB.dbo.AB", "%53%61%6C%65%73%44%42.%64%62%6F.%61%62", "%53%61%6C%65%73%44%42.%64%62%6F.%41%62"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList expected;
        for (const QString &f : c.files)
            expected << "/out/" + f + ".dat";
        // The whole list goes in at once, because a clash in case can only be seen among the
        // objects of one run. The results come back in the order of the objects.
        const QStringList files = LoaderExportFiles("/out", c.objects, ".dat");
        EXPECT_EQ(files, expected);
        // Both sizes bound the loop, since a failed EXPECT_EQ above does not end the test and at()
        // must not run past either list.
        for (int i = 0; i < files.size() && i < c.objects.size(); ++i) {
            TLoaderObject back;
            ASSERT_TRUE(LoaderObjectFromFile(files.at(i), back));
            EXPECT_EQ(back, c.objects.at(i));
        }
    }
    // An earlier export's file beside it differs only in case: a folder that
    // ignores case would take the new file for it, so the new one is escaped;
    // the same object's own file is replaced as before.
    {
        QTemporaryDir dir;
        QFile earlier(dir.path() + "/SalesDB.dbo.AB.dat");
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.close();
        // Here ab comes first and is still the one escaped, because AB's file is already on disk.
        // In the table above, with an empty target, the first of the run kept its plain name.
        const QStringList files = LoaderExportFiles(dir.path(), {o("ab"), o("AB")}, ".dat");
        EXPECT_EQ(files, (QStringList{dir.path() + "/%53%61%6C%65%73%44%42.%64%62%6F.%61%62.dat",
                                      dir.path() + "/SalesDB.dbo.AB.dat"}));
        TLoaderObject read;
        ASSERT_TRUE(LoaderObjectFromFile(files.first(), read));
        EXPECT_EQ(read, o("ab"));
    }
    // A file this tool did not name: its name as far as it reads.
    TLoaderObject back;
    // A single part fills the name and leaves database and schema empty.
    ASSERT_TRUE(LoaderObjectFromFile("/in/my data.dat", back));
    EXPECT_EQ(back, (TLoaderObject{"", "", "my data"}));
    // A "%" without two hex digits after it is taken as it stands, and the extension is cut off in
    // capitals too.
    ASSERT_TRUE(LoaderObjectFromFile("/in/dbo.100%.DAT", back));
    EXPECT_EQ(back, (TLoaderObject{"", "dbo", "100%"}));
    // Four parts cannot be mapped to database, schema and name, so the result is false.
    EXPECT_FALSE(LoaderObjectFromFile("/in/a.b.c.d.dat", back));
}

// --- The window ---------------------------------------------------------------------------

// A freebcp stand-in: records every call's arguments (one per line) and its
// standard input, prints a line, and fails for the customers table (its
// status) and the products table (a server error, status 0 as freebcp
// leaves it after a refused bulk load).
const char *const kFakeLoader = R"(#!/bin/sh
dir=$(dirname "$0")
n=$(ls "$dir" | grep -c '[.]args$')
for a in "$@"; do printf '%s\n' "$a"; done > "$dir/call$n.args"
cat > "$dir/call$n.stdin"
echo "fake copy of $1"
case "$2" in out) printf '%s\n' "$1" > "$3";; esac
case "$1" in *Customers*) echo "no such table" >&2; exit 1;; esac
case "$1" in *Products*) echo "Msg 20018, Level 16"; exit 0;; esac
exit 0
)";

class LoaderWindowTest : public StartupWindowsTest
{
protected:
    void SetUp() override
    {
        StartupWindowsTest::SetUp();
        // Both values are saved before the first ASSERT. TearDown runs even when SetUp fails, and
        // would otherwise restore empty values.
        savedLoad = LoadOption;
        savedPath = qgetenv("PATH");
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("bin");
        QFile fake(dir.filePath("bin/freebcp"));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.write(kFakeLoader);
        fake.close();
        // Without the execute bit the script could not be started as a program.
        fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", dir.filePath("bin").toLocal8Bit() + ":" + savedPath);
        // The closing slash is needed, as file names are appended directly, for example TempDir +
        // "T.LOG".
        zkOption.TempDir = dir.filePath("work/");
        // Starts from default options, so that what an earlier test's run stored does not show up
        // in this one's window.
        LoadOption = TLoadOption{};
        LoadOption.SaveDir = dir.filePath("out");
    }
    void TearDown() override
    {
        qputenv("PATH", savedPath);
        LoadOption = savedLoad;
        StartupWindowsTest::TearDown();
    }
    // Opens the window through its registered name with the preselected objects in items, one per
    // line. The cast gives null if another kind of window comes back, so callers check the result
    // first.
    TfrmLoader *open(const QString &items)
    {
        TOpenArgs args;
        args.Text = items;
        return qobject_cast<TfrmLoader *>(CreateRegisteredWindow("TfrmLoader", form, args));
    }
    static QStringList texts(const QListView *l) { return TfrmLoader::Texts(l); }
    // Reads one recorded file per call, "args" or "stdin", in the order of the calls. The script
    // numbers a call by counting the .args files already there, so the numbers start at 0 without
    // gaps and the first absent one ends the loop.
    QStringList calls(const char *suffix) const
    {
        QStringList out;
        for (int i = 0; QFile::exists(dir.filePath(QString("bin/call%1.args").arg(i))); ++i) {
            QFile f(dir.filePath(QString("bin/call%1.%2").arg(i).arg(suffix)));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            out << QString::fromUtf8(f.readAll());
        }
        return out;
    }
    // The "(none)" text tells a file that was not written from an empty one.
    QString parameterFile() const
    {
        QFile f(LoaderParameterFileName());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("(none)");
    }

    QTemporaryDir dir;
    TLoadOption savedLoad;
    QByteArray savedPath;
};

TEST_F(LoaderWindowTest, OpensWithTheListsOfEveryDatabaseAndThePreselection)
{
    TfrmLoader *w = open("SalesDB.dbo.Orders\r\nSalesDB.dbo.Gone\r\n人事DB.dbo.社員\r\n");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "BCP - zkdemo @ srv1.SalesDB");
    EXPECT_EQ(w->HelpContext(), 41600);
    // The missing object is dropped; the chosen ones left lstAll.
    EXPECT_EQ(texts(w->lstSelect), (QStringList{"SalesDB.dbo.Orders", "人事DB.dbo.社員"}));
    const QStringList all = texts(w->lstAll);
    EXPECT_TRUE(all.contains("InventoryDB.dbo.Stock"));
    EXPECT_TRUE(all.contains("SalesDB.sales.vw_StaffSales"));
    EXPECT_FALSE(all.contains("SalesDB.dbo.Orders"));
    // The catalogue has 16 objects. Two were preselected and left this list, which makes 14, while
    // the combo box still offers all 16.
    EXPECT_EQ(all.size(), 14);
    EXPECT_EQ(w->cmbObject->count(), 16);
    // The Japanese database name went as a national literal.
    bool national = false;
    for (const QString &s : script->Statements())
        national = national || s.contains("select N'人事DB' + '.' + schema_name(a.schema_id)");
    EXPECT_TRUE(national);
    // The program is freebcp on PATH; the format-file box is shown, never
    // usable.
    EXPECT_EQ(w->txtLoader->text(), dir.filePath("bin/freebcp"));
    EXPECT_FALSE(w->chkCtlFile->isEnabled());
    // The same connection again: the window comes to the front, no second.
    EXPECT_THROW(open(QString()), EAbort);
}

TEST_F(LoaderWindowTest, MovesKeepBothListsSortedAndTheObjectsWhole)
{
    TfrmLoader *w = open(QString());
    ASSERT_TRUE(w);
    // Kept from before the moves: it gives the row numbers for the selection below and is the
    // order the list must return to at the end.
    QStringList all = texts(w->lstAll);
    // Sorted without regard to letter case.
    EXPECT_LT(all.indexOf("SalesDB.dbo.vw_OrderSummary"), all.indexOf("SalesDB.sales.Staff"));
    auto *sel = w->lstAll->selectionModel();
    for (const char *name : {"人事DB.dbo.部署", "InventoryDB.dbo.Stock"})
        sel->select(w->lstAll->model()->index(all.indexOf(QString::fromUtf8(name)), 0), QItemSelectionModel::Select);
    w->btnInsClick();
    // The selection was made in the other order; the target list sorts what it receives.
    EXPECT_EQ(texts(w->lstSelect), (QStringList{"InventoryDB.dbo.Stock", "人事DB.dbo.部署"}));
    EXPECT_EQ(w->lstAll->model()->rowCount(), 14);
    // The row carries the three parts themselves, so they need not be split out of the shown text
    // again.
    const TLoaderObject moved = TfrmLoader::ObjectAt(w->lstSelect, 1);
    EXPECT_EQ(moved, (TLoaderObject{"人事DB", "dbo", "部署"}));
    w->btnDelAllClick();
    EXPECT_EQ(texts(w->lstAll), all);
    EXPECT_EQ(w->lstSelect->model()->rowCount(), 0);
    // A listed name in the combo keeps its parts; a typed one is parsed.
    TLoaderObject target;
    w->cmbObject->setEditText("SalesDB.sales.Staff");
    ASSERT_TRUE(w->TargetObject(target));
    EXPECT_EQ(target, (TLoaderObject{"SalesDB", "sales", "Staff"}));
    // The brackets make the dot part of the name, so this is one object name without a schema, not
    // x and y.
    w->cmbObject->setEditText("[x.y]");
    ASSERT_TRUE(w->TargetObject(target));
    EXPECT_EQ(LoaderTableArgument(target), "[x.y]");
}

TEST_F(LoaderWindowTest, AnExportRunsEveryObjectAndReportsTheFailedOne)
{
    TSettingsStoreScope store;
    // Orders is named first, but the list is sorted, so Customers runs first. The script ends with
    // status 1 for it, which is what lets the test see that the run goes on after a failure.
    TfrmLoader *w = open("SalesDB.dbo.Orders\r\nSalesDB.dbo.Customers\r\n");
    ASSERT_TRUE(w);
    w->rdoTypedUser->click();
    w->txtUserID->setText("bcpuser");
    w->txtPass->setText(" pw ");
    // Yes answers the question before the export, OK closes the report after it.
    const QStringList shown = MessagesDuring([w] { w->btnExecClick(); }, {"Yes", "OK"});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.at(0), "データベースの内容をファイルに書き込みます。よろしいですか？");
    // The first (in list order) failed, the second still ran.
    EXPECT_TRUE(shown.at(1).contains("[SalesDB].[dbo].[Customers]")) << shown.at(1).toStdString();
    EXPECT_FALSE(shown.at(1).contains("[SalesDB].[dbo].[Orders]"));
    EXPECT_FALSE(shown.at(1).contains("BCPを完了しました。"));
    const QString out = dir.filePath("out") + "/";
    // Each call has one argument per line, so a path or name that was split would show here. The
    // credentials follow -S, with the dash in place of the password.
    EXPECT_EQ(calls("args"),
              (QStringList{"[SalesDB].[dbo].[Customers]\nout\n" + out
                               + "SalesDB.dbo.Customers.dat\n-n\n-T\n2147483647\n-m\n50\n-A\n4096\n-S\nsrv1\n-U\n"
                                 "bcpuser\n-P\n-\n",
                           "[SalesDB].[dbo].[Orders]\nout\n" + out
                               + "SalesDB.dbo.Orders.dat\n-n\n-T\n2147483647\n-m\n50\n-A\n4096\n-S\nsrv1\n-U\n"
                                 "bcpuser\n-P\n-\n"}));
    // The password only on standard input, blanks kept.
    EXPECT_EQ(calls("stdin"), (QStringList{" pw \n", " pw \n"}));
    // Each object has its own line ended by CR LF, the failed one included. The lines stop at the
    // server: no -U or -P.
    EXPECT_EQ(parameterFile(), w->txtLoader->text() + " [SalesDB].[dbo].[Customers] out " + out
                                   + "SalesDB.dbo.Customers.dat -n -T 2147483647 -m 50 -A 4096 -S srv1\r\n"
                                   + w->txtLoader->text() + " [SalesDB].[dbo].[Orders] out " + out
                                   + "SalesDB.dbo.Orders.dat -n -T 2147483647 -m 50 -A 4096 -S srv1\r\n");
    // The output of both runs is in the log; the settings were stored.
    const QString log = w->txtLog->Lines()->SaveStrings().join('\n');
    EXPECT_TRUE(log.contains("fake copy of [SalesDB].[dbo].[Orders]"));
    // The script writes this line to standard error, so the log must take in both output streams.
    EXPECT_TRUE(log.contains("no such table"));
    EXPECT_EQ(w->pagLoader->currentWidget(), w->tabLog);
    EXPECT_EQ(LoadOption.UserID, "bcpuser");
    // In the settings file too, before the program ends: a crash or a kill
    // keeps them.
    EXPECT_EQ(SettingInFile("LOADER", "UserID"), "bcpuser");
    // The fixture set the folder without a closing slash; it is stored with one, as out has it
    // here.
    EXPECT_EQ(SettingInFile("LOADER", "SaveDir"), out);
}

// The settings reach the file at the run whose settings the user changed,
// the password kept as it was stored when unchanged; a run as before leaves
// the file alone.
TEST_F(LoaderWindowTest, SettingsAreWrittenWhenChangedAndOnlyThen)
{
    TSettingsStoreScope store;
    TfrmLoader *w = open("SalesDB.dbo.Orders\r\n");
    ASSERT_TRUE(w);
    w->rdoTypedUser->click();
    w->txtUserID->setText("bcpuser");
    w->txtPass->setText("secret");
    // A run leaves the log page in front, so the export page has to be chosen again before the
    // button is pressed.
    auto run = [w] {
        w->pagLoader->setCurrentWidget(w->tabUnload);
        return MessagesDuring([w] { w->btnExecClick(); }, {"Yes"});
    };
    run();
    // Snapshot after the first run, which had new settings to store. The next run changes nothing
    // and must leave the file in exactly this state.
    const TSettingsFileState before = SettingsFileNow();
    ASSERT_TRUE(before.exists);
    EXPECT_EQ(SettingsRefusals(run()), 0);
    EXPECT_TRUE(SettingsFileNow() == before) << "a run with the same settings rewrote the file";

    // One changed value is enough for a write, and the user name stored by the first run must
    // survive it.
    w->txtErrors->SetValueInt(7);
    run();
    EXPECT_EQ(SettingInFile("LOADER", "Errors", true), "7");
    EXPECT_EQ(SettingInFile("LOADER", "UserID"), "bcpuser");

    // From here to the end of the test, writing the settings is refused. The changed password
    // makes the run try to write, which gives one refusal message, and the copy must go ahead all
    // the same.
    TSettingsWritesRefused refused;
    w->txtPass->setText("another");
    EXPECT_EQ(SettingsRefusals(run()), 1);
    // Four runs of a single object make four calls: the first, the unchanged one, the one with a
    // new error limit and the refused one.
    EXPECT_EQ(calls("args").size(), 4) << "the export still ran";
}

// Two listed objects whose names differ in a slash: each has its own file
// in every run, so a later export of one leaves the other's file as it was,
// and the import reads the object back from the file's name.
TEST_F(LoaderWindowTest, EachObjectKeepsItsFileAcrossRunsAndTheImportReadsItBack)
{
    // Replaces the object list of SalesDB with two names that would be the same if the slash were
    // simply dropped. Schema and name have their own columns beside the shown text.
    rules(R"(
rule contains: + '.' + schema_name(a.schema_id) +  '.' + a.name, schema_name(a.schema_id), a.name from [SalesDB].sys.objects as a
  result: text nvarchar(400), sch nvarchar(128), name nvarchar(128)
  row: N'SalesDB.dbo.a/b', N'dbo', N'a/b'
  row: N'SalesDB.dbo.ab', N'dbo', N'ab'
)");
    TfrmLoader *w = open("SalesDB.dbo.a/b\r\nSalesDB.dbo.ab\r\n");
    ASSERT_TRUE(w);
    ASSERT_EQ(texts(w->lstSelect), (QStringList{"SalesDB.dbo.a/b", "SalesDB.dbo.ab"}));
    // The script writes its table argument into the exported file, so the content tells which
    // object a file belongs to.
    const auto content = [this](const char *file) {
        QFile f(dir.filePath("out/") + QString::fromUtf8(file));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString("(none)");
    };
    // value(1) is the closing message, or an empty string if there was just one, so a shorter list
    // fails the comparison and does not read out of range.
    EXPECT_EQ(MessagesDuring([w] { w->btnExecClick(); }, {"Yes", "OK"}).value(1), "BCPを完了しました。");
    EXPECT_EQ(content("SalesDB.dbo.a%2Fb.dat"), "[SalesDB].[dbo].[a/b]");
    EXPECT_EQ(content("SalesDB.dbo.ab.dat"), "[SalesDB].[dbo].[ab]");

    // ab alone, later: its own file again; a/b's stays a/b's.
    w->lstSelect->selectionModel()->select(w->lstSelect->model()->index(0, 0), QItemSelectionModel::Select);
    // Row 0 is a/b, which goes back to the other list and leaves ab alone for the next run.
    w->btnDelClick();
    ASSERT_EQ(texts(w->lstSelect), QStringList{"SalesDB.dbo.ab"});
    // Removed first, so that finding the file again proves that the second run wrote it.
    QFile::remove(dir.filePath("out/SalesDB.dbo.ab.dat"));
    w->pagLoader->setCurrentWidget(w->tabUnload);
    EXPECT_EQ(MessagesDuring([w] { w->btnExecClick(); }, {"Yes", "OK"}),
              (QStringList{"データベースの内容をファイルに書き込みます。よろしいですか？", "BCPを完了しました。"}));
    EXPECT_EQ(content("SalesDB.dbo.ab.dat"), "[SalesDB].[dbo].[ab]");
    EXPECT_EQ(content("SalesDB.dbo.a%2Fb.dat"), "[SalesDB].[dbo].[a/b]");
    // A count of two shows that the later run did not invent a third name for ab.
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files).size(), 2);

    // The import of a/b's file names a/b, the listed object.
    w->pagLoader->setCurrentWidget(w->TabLoad);
    // Emptied first, so that the name seen afterwards must come from the data file's name.
    w->cmbObject->setEditText(QString());
    w->txtDataFile->setText(dir.filePath("out/SalesDB.dbo.a%2Fb.dat"));
    w->txtDataFileExit();
    EXPECT_EQ(w->cmbObject->currentText(), "SalesDB.dbo.a/b");
    const int before = int(calls("args").size());
    EXPECT_EQ(MessagesDuring([w] { w->btnExecClick(); }, {"Yes", "OK"}).value(1), "BCPを完了しました。");
    ASSERT_EQ(calls("args").size(), before + 1);
    EXPECT_TRUE(
        calls("args").last().startsWith("[SalesDB].[dbo].[a/b]\nin\n" + dir.filePath("out/SalesDB.dbo.a%2Fb.dat")))
        << calls("args").last().toStdString();

    // An object not listed is typed so that it parses back whole.
    w->cmbObject->setEditText(QString());
    // The file does not exist; its name alone is read. Decoded, the last part is x.y, and without
    // brackets the text would have four parts and be refused by the parser.
    w->txtDataFile->setText("/in/InventoryDB.dbo.x%2Ey.dat");
    w->txtDataFileExit();
    EXPECT_EQ(w->cmbObject->currentText(), "InventoryDB.dbo.[x.y]");
    TLoaderObject target;
    ASSERT_TRUE(w->TargetObject(target));
    EXPECT_EQ(LoaderTableArgument(target), "[InventoryDB].[dbo].[x.y]");
}

// A folder that ignores case would take ab's file for the one AB left
// there: ab takes the reversible form, AB's bytes stay, and the import
// reads ab back from it.
TEST_F(LoaderWindowTest, AnExportBesideAFileOfAnotherCaseKeepsThatFile)
{
    // The catalogue answer holds ab alone. AB exists as a file on disk, not as an object of this
    // run.
    rules(R"(
rule contains: + '.' + schema_name(a.schema_id) +  '.' + a.name, schema_name(a.schema_id), a.name from [SalesDB].sys.objects as a
  result: text nvarchar(400), sch nvarchar(128), name nvarchar(128)
  row: N'SalesDB.dbo.ab', N'dbo', N'ab'
)");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    {
        // The inner block closes the file, so its bytes are on disk before the export looks at the
        // folder.
        QFile earlier(dir.filePath("out/SalesDB.dbo.AB.dat"));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("AB rows\n");
    }
    TfrmLoader *w = open("SalesDB.dbo.ab\r\n");
    ASSERT_TRUE(w);
    EXPECT_EQ(MessagesDuring([w] { w->btnExecClick(); }, {"Yes", "OK"}).value(1), "BCPを完了しました。");
    QFile earlier(dir.filePath("out/SalesDB.dbo.AB.dat"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "AB rows\n");
    // Each letter is written as its hex code, S as %53 and ab as %61%62, so the name shares no
    // letters with AB's file that a folder ignoring case could confuse.
    const QString escaped = dir.filePath("out/%53%61%6C%65%73%44%42.%64%62%6F.%61%62.dat");
    QFile written(escaped);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().trimmed(), "[SalesDB].[dbo].[ab]");

    w->pagLoader->setCurrentWidget(w->TabLoad);
    w->cmbObject->setEditText(QString());
    w->txtDataFile->setText(escaped);
    w->txtDataFileExit();
    EXPECT_EQ(w->cmbObject->currentText(), "SalesDB.dbo.ab");
}

TEST_F(LoaderWindowTest, AServerErrorInTheOutputFailsARunThatEndedWithStatusZero)
{
    // For Products the script prints a server message of level 16 and still ends with status 0, so
    // the failure can be recognised from the output text alone.
    TfrmLoader *w = open("SalesDB.dbo.Products\r\nSalesDB.dbo.Orders\r\n");
    ASSERT_TRUE(w);
    const QStringList shown = MessagesDuring([w] { w->btnExecClick(); }, {"Yes", "OK"});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown.at(1).contains("[SalesDB].[dbo].[Products]")) << shown.at(1).toStdString();
    EXPECT_FALSE(shown.at(1).contains("[SalesDB].[dbo].[Orders]"));
    EXPECT_EQ(calls("args").size(), 2);
}

TEST_F(LoaderWindowTest, AnExportWithoutDataFilesOrWithANoIsNotRun)
{
    TfrmLoader *w = open("SalesDB.dbo.Customers\r\n");
    ASSERT_TRUE(w);
    // With no data file wanted, the check comes before the question, so this message is the only
    // one.
    w->chkDataFile->setChecked(false);
    EXPECT_EQ(MessagesDuring([w] { w->btnExecClick(); }),
              QStringList{"データファイルを出力する(*.dat)を選択して下さい。"});
    w->chkDataFile->setChecked(true);
    // A No must stop the run before anything is written: neither a call nor a parameter file may
    // exist afterwards.
    EXPECT_EQ(MessagesDuring([w] { w->btnExecClick(); }, {"No"}),
              QStringList{"データベースの内容をファイルに書き込みます。よろしいですか？"});
    EXPECT_TRUE(calls("args").isEmpty());
    EXPECT_EQ(parameterFile(), "(none)");
}

TEST_F(LoaderWindowTest, AnImportOfATypedTableWithAFormatFile)
{
    TfrmLoader *w = open(QString());
    ASSERT_TRUE(w);
    w->pagLoader->setCurrentWidget(w->TabLoad);
    // A format file that does not exist ends the import with its message, before the question and
    // before freebcp is called.
    w->txtControlFile->setText(dir.filePath("missing.fmt"));
    EXPECT_EQ(MessagesDuring([w] { w->btnExecClick(); }), QStringList{"フォーマットファイルが見つかりません。"});
    // Empty files are enough, as the script does not look into them.
    QFile fmt(dir.filePath("in.fmt"));
    ASSERT_TRUE(fmt.open(QIODevice::WriteOnly));
    fmt.close();
    QFile data(dir.filePath("in.dat"));
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.close();
    w->txtControlFile->setText(fmt.fileName());
    w->txtDataFile->setText(data.fileName());
    // The schema contains a dot, so it needs brackets when typed; the command brackets the other
    // two parts as well.
    w->cmbObject->setEditText("SalesDB.[my.schema].Orders2");
    const QStringList shown = MessagesDuring([w] { w->btnExecClick(); }, {"Yes", "OK"});
    EXPECT_EQ(shown,
              (QStringList{"ファイルの内容をデータベースに読み込みます。よろしいですか？", "BCPを完了しました。"}));
    // One entry in the list also shows that the refused attempt above started nothing. An import
    // has no -T, and -f replaces -n.
    EXPECT_EQ(calls("args"), QStringList{"[SalesDB].[my.schema].[Orders2]\nin\n" + data.fileName() + "\n-f\n"
                                         + fmt.fileName() + "\n-m\n50\n-A\n4096\n-S\nsrv1\n-U\nzkdemo\n-P\n-\n"});
    EXPECT_EQ(calls("stdin"), QStringList{"pw\n"});
    EXPECT_EQ(LoadOption.ControlFile, fmt.fileName());
}

TEST_F(LoaderWindowTest, LeavingTheFileEditsFillsTheOtherFields)
{
    TfrmLoader *w = open(QString());
    ASSERT_TRUE(w);
    // The folder of this stored log file is what the data file's exit handler uses below: /logs/
    // plus the base name Orders plus .LOG.
    LoadOption.LogFile = "/logs/old.log";
    // Any text will do here, but it must not be empty, because an empty log field is left alone.
    w->txtLogFile->setText("x");
    w->txtDataFile->setText("/in/Orders.dat");
    w->txtDataFileExit();
    EXPECT_EQ(w->cmbObject->currentText(), "Orders");
    EXPECT_EQ(w->txtLogFile->text(), "/logs/Orders.LOG");
    // Leaving the format file field derives the data file from it, same folder and .DAT, and puts
    // the log into TempDir. The object already chosen stays.
    w->txtControlFile->setText("/in/T.fmt");
    w->txtControlFileExit();
    EXPECT_EQ(w->txtDataFile->text(), "/in/T.DAT");
    EXPECT_EQ(w->cmbObject->currentText(), "Orders");
    EXPECT_EQ(w->txtLogFile->text(), zkOption.TempDir + "T.LOG");
    // An empty log file means no log and stays so.
    w->txtLogFile->clear();
    w->txtDataFileExit();
    w->txtControlFileExit();
    EXPECT_TRUE(w->txtLogFile->text().isEmpty());
}

TEST_F(LoaderWindowTest, BackgroundRunsAreKeptAndSettledAtExit)
{
    // The shell takes the input line with read and then sleeps, so it is sure to be still running
    // when the list is asked for. Object is the text under which the run is listed.
    TLoaderCommand sleeper;
    sleeper.Program = "/bin/sh";
    sleeper.Arguments = QStringList{"-c", "read pw; sleep 30"};
    sleeper.Input = "x\n";
    sleeper.Object = "[SalesDB].[dbo].[Customers]";
    ASSERT_TRUE(StartLoaderBackground(sleeper));
    EXPECT_EQ(RunningLoaderBackground(), QStringList{"[SalesDB].[dbo].[Customers]"});
    QString asked;
    // Not waiting ends them.
    SettleLoaderBackgroundAtExit([&asked](const QString &text) {
        asked = text;
        return false;
    });
    EXPECT_TRUE(asked.contains("[SalesDB].[dbo].[Customers]"));
    EXPECT_TRUE(RunningLoaderBackground().isEmpty());
    // A program that cannot be started is reported by the return value.
    TLoaderCommand missing = sleeper;
    missing.Program = dir.filePath("nothing-here");
    EXPECT_FALSE(StartLoaderBackground(missing));
}

} // namespace
