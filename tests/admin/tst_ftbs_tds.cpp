#include "admin/ftbs.h"

#include "connection/fddlexec.h"
#include "connection/testhelpers.h"
#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "editors/fobjecteditor.h"
#include "tds/tdsserver.h"

#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

// Adding a file to a filegroup through the real driver against the test
// server: what the preview showed is what the server receives.

namespace {

class TbsEditorServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // The options and services are process-wide, so both are copied before being changed.
        // savedServices then holds the real ones, which a test can put back one by one.
        savedOption = zkOption;
        // With automatic transactions on, the window has to commit before the script runs, because
        // SQL Server refuses ALTER DATABASE inside a transaction of several statements.
        zkOption.AutoTran = true;
        zkOption.KeepAliveEnabled = false;
        zkOption.UseLowerName = false;
        savedServices = EditorServices();
        EditorServices().Message = [](const QString &, int) { return IDOK; };
        // Returning true accepts the preview, so Compile goes on to execute. The copy kept in
        // previewed is what the server's log is compared with.
        EditorServices().Preview = [this](QStringList &sql, const QString &, const QString &, const QString &) {
            previewed = sql;
            return true;
        };
        // The last argument decides what follows a refused batch: false ends the run there, true
        // lets it go on.
        EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, false); };
        // The script runs here, not in a run window whose count would be read.
        EditorServices().FailedBatches = [] { return 0; };
    }
    void TearDown() override
    {
        main.reset();
        EditorServices() = savedServices;
        zkOption = savedOption;
        ShownMainWindowTest::TearDown();
    }

    TdsServer server;
    TzkOption savedOption;
    TEditorServices savedServices;
    QStringList previewed;
};

TEST_F(TbsEditorServerTest, AddingAFileSendsThePreviewedBatches)
{
    QString error;
    // The steps are chained so that the first failure stops the rest and leaves its text in error.
    // Port 0 lets the system pick a free port, which the connection string below reads back
    // through server.port().
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
                && server.loadRules(ZK_FIXTURES_DIR "/admin/tbs.rules", &error) && server.start(0, &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
    TfrmTBS *w = TfrmObjectEditor::Open<TfrmTBS>(
        form, QStringLiteral("Sales"), QString(), QStringLiteral("FG1"), [](TfrmTBS &) {}, 69);
    ASSERT_TRUE(w);
    // Of the four rows, row 3 is the blank entry row: what is typed there comes out as an ADD FILE
    // and not as a change to a loaded file.
    ASSERT_EQ(w->grdFile->RowCount(), 4);
    w->grdFile->SetEditText(w->C_NAME, 3, QStringLiteral("f 3"));
    w->grdFile->SetEditText(w->C_PATH, 3, QStringLiteral("E:\\Data\\f 3.ndf"));
    w->grdFile->SetEditText(w->C_SIZE, 3, QStringLiteral("20"));
    // Opening the window has already read the file list. Without this, the order check at the end
    // could find that first read instead of the one after the script.
    server.clearLog();
    w->Compile();
    // The 20 MB typed become 20 * 1024 = 20480KB, and the rows left alone add nothing to the
    // script.
    const QStringList expected{"ALTER DATABASE Sales",
                               "  ADD FILE (NAME = N'f 3', FILENAME = N'E:\\Data\\f 3.ndf', SIZE = 20480KB)",
                               "   TO FILEGROUP [FG1]", "go"};
    EXPECT_EQ(previewed, expected);
    QStringList log;
    for (const TdsLogEntry &e : server.log())
        log << e.text;
    // "go" only separates batches on the client and never reaches the server, so the first three
    // lines form the single batch to look for.
    const QString batch = expected.mid(0, 3).join(QStringLiteral("\r\n"));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString &s) { return s.trimmed() == batch; }))
        << log.join("\n---\n").toStdString();
    // Committed before, started again after, and the grid read anew.
    const auto pos = [&](const QString &what) {
        // The first match counts, and -1 means the text was not found. A missing re-read therefore
        // fails the comparison below, and a missing ALTER would already have failed the search
        // above.
        for (int i = 0; i < log.size(); ++i)
            if (log[i].contains(what))
                return i;
        return -1;
    };
    EXPECT_LT(pos("ALTER DATABASE Sales"), pos("master.sys.master_files"));
    EXPECT_FALSE(w->Modified());
    w->close();
}

TEST_F(TbsEditorServerTest, ANameTheDatabaseHoldsIsRefusedBeforeAnythingIsSent)
{
    // Sales holds the filegroup FG1 and its file f1; SQL Server refuses to
    // add either again. Everything else would go through.
    QString error;
    // For each look-up the rule naming the held object stands before the general one, which
    // answers NULL, meaning the name is free. The rules for errors 5035 and 1828 answer an ADD
    // that gets through in spite of the look-up.
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
                && server.loadRules(ZK_FIXTURES_DIR "/admin/tbs.rules", &error)
                && server.loadRulesText(QStringLiteral(R"(
rule contains: select filegroup_id(@P1)
  params: N'FG1'$
  result: id int
  row: 2
rule contains: select file_id(@P1)
  params: N'f1'$
  result: id int
  row: 3
rule contains: select filegroup_id(@P1)
  result: id int
  row: NULL
rule contains: select file_id(@P1)
  result: id int
  row: NULL
rule regex: ADD FILEGROUP \[?FG1\]?\s
  error: 5035, 1, 16, 1, Filegroup 'FG1' already exists in this database.
rule regex: ADD FILE\s*\(\s*NAME = N'f1'
  error: 1828, 1, 16, 1, The logical database file name "f1" is already in use.
rule regex: (?i)^\s*(use|alter database)
  rowcount: 0
)"),
                                        QStringLiteral("held"), &error)
                && server.start(0, &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
    QStringList said;
    EditorServices().Message = [&said](const QString &text, int) {
        said << text;
        return IDOK;
    };
    // The run goes on past a refusal, as 継続 or the error box unticked does.
    EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, true); };
    const struct
    {
        int kind;
        const char *name, *title, *told;
    } cases[] = {
        {69, "FG1", "FILEGROUP - 新規",
         "ファイルグループ「FG1」はデータベース「Sales」に既に存在するため、作成されていません。"
         "入力した値はそのままです。"},
        {71, "f1", "FILE - 新規",
         "ファイル「f1」はデータベース「Sales」に既に存在するため、追加されていません。入力した値はそのままです。"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty object name opens the window for a new object; the kind, 69 or 71, chooses
        // between the filegroup and the file editor.
        TfrmTBS *w = TfrmObjectEditor::Open<TfrmTBS>(
            form, QStringLiteral("Sales"), QString(), QString(), [](TfrmTBS &) {}, c.kind);
        ASSERT_TRUE(w);
        w->txtName->setText(QString::fromUtf8(c.name));
        TzkStringGrid *g = w->grdFile;
        // A filegroup's first file is named in the grid. The file editor takes the name from
        // txtName and needs type and filegroup in the row; FG1 is then the target, so its existing
        // is required and no clash.
        if (c.kind == 69) {
            g->SetEditText(w->C_NAME, 1, QStringLiteral("f9"));
            g->SetEditText(w->C_PATH, 1, QStringLiteral("D:\\Data\\f9.ndf"));
        } else {
            g->SetEditText(w->C_PATH, 1, QStringLiteral("D:\\Data\\f1b.ndf"));
            g->SetEditText(w->C_TYPE, 1, QStringLiteral("データ"));
            g->SetEditText(w->C_FG, 1, QStringLiteral("FG1"));
        }
        g->SetEditText(w->C_SIZE, 1, QStringLiteral("10"));
        // Taken before Compile, so that a refusal which clears or reloads the grid shows up as a
        // difference.
        const QStringList typed = g->Rows(1);
        server.clearLog();
        said.clear();
        EXPECT_THROW(w->Compile(), EAbort);
        EXPECT_TRUE(w->IsNew());
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(g->Rows(1), typed) << "what was typed stays";
        // The whole list is compared, so a second message after the refusal would fail as well.
        EXPECT_EQ(said, QStringList{QString::fromUtf8(c.told)});
        QStringList log;
        for (const TdsLogEntry &e : server.log())
            log << e.text;
        // Look-ups are allowed to reach the server; what must not is an ALTER DATABASE in either
        // letter case. The fuller log serves only to explain a failure.
        for (const QString &s : server.statements())
            EXPECT_FALSE(s.contains(QLatin1String("ALTER DATABASE"), Qt::CaseInsensitive))
                << log.join("\n---\n").toStdString();
        // Clearing the flag lets the window close as unmodified although the refused input is
        // still in it.
        w->SetModified(false);
        w->close();
        processEvents();
    }
}

// Another connection adds the name between the window's look-up and its
// ADD FILEGROUP (5035) or ADD FILE (1828), which the server refuses. The
// run ends at that batch whether the user would go on (継続) or the error
// box is unticked: the new filegroup's file is not added to the other
// connection's filegroup, and the window stays new although an object of
// its name is there now.
TEST_F(TbsEditorServerTest, AnAddRefusedAfterAFreeLookUpEndsTheRunAndIsNotAdopted)
{
    const struct
    {
        int kind;
        const char *name, *title, *told;
    } cases[] = {
        {69, "RaceFG", "FILEGROUP - 新規", "ファイルグループは作成されていません。入力した値はそのままです。"},
        {71, "racef", "FILE - 新規", "ファイルは追加されていません。入力した値はそのままです。"},
    };
    // Two kinds times two ways of going on give four passes, each with its own connection and
    // window.
    for (const auto &c : cases)
        for (const bool unticked : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (unticked ? ", the error box unticked" : ", 継続 pressed"));
            // A session of its own: the name is free at its look-up.
            TearDown();
            SetUp();
            QString error;
            // The flag "taken" plays the other connection. While it is unset, the rules with "if"
            // do not apply and the look-up answers NULL; the refused ADD sets it, and from then on
            // the same look-up answers 7 or 9. A window that looked again after the failure would
            // find an object of its name and could mistake it for its own.
            ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)
                        && server.loadRules(ZK_FIXTURES_DIR "/admin/tbs.rules", &error)
                        && server.loadRulesText(QStringLiteral(R"(
rule contains: select filegroup_id(@P1)
  params: N'RaceFG'$
  if: taken
  result: id int
  row: 7
rule contains: select file_id(@P1)
  params: N'racef'$
  if: taken
  result: id int
  row: 9
rule contains: select filegroup_id(@P1)
  result: id int
  row: NULL
rule contains: select file_id(@P1)
  result: id int
  row: NULL
rule regex: ADD FILEGROUP \[?RaceFG\]?\s
  set: taken
  error: 5035, 1, 16, 1, Filegroup 'RaceFG' already exists in this database.
rule regex: ADD FILE\s*\(\s*NAME = N'racef'
  set: taken
  error: 1828, 1, 16, 1, The logical database file name "racef" is already in use.
rule regex: (?i)^\s*(use|alter database)
  rowcount: 0
)"),
                                                QStringLiteral("race"), &error)
                        && server.start(0, &error))
                << error.toStdString();
            auto *form =
                new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                               QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
            QStringList said;
            EditorServices().Message = [&said](const QString &text, int) {
                said << text;
                return IDOK;
            };
            // The real run window, driven as the user would.
            EditorServices().Execute = savedServices.Execute;
            EditorServices().FailedBatches = savedServices.FailedBatches;
            // The simulated user has to exist before Compile opens the run window. It is ready to
            // press 継続 at a pause, so a run that did offer one would carry on and be noticed.
            TRunWindowUser user({.Untick = unticked, .AtPause = TRunPause::GoOn});
            TfrmTBS *w = TfrmObjectEditor::Open<TfrmTBS>(
                form, QStringLiteral("Sales"), QString(), QString(), [](TfrmTBS &) {}, c.kind);
            ASSERT_TRUE(w);
            w->txtName->setText(QString::fromUtf8(c.name));
            TzkStringGrid *g = w->grdFile;
            if (c.kind == 69) {
                g->SetEditText(w->C_NAME, 1, QStringLiteral("race1"));
                g->SetEditText(w->C_PATH, 1, QStringLiteral("D:\\Data\\race1.ndf"));
            } else {
                g->SetEditText(w->C_PATH, 1, QStringLiteral("D:\\Data\\racef.ndf"));
                g->SetEditText(w->C_TYPE, 1, QStringLiteral("データ"));
                g->SetEditText(w->C_FG, 1, QStringLiteral("FG1"));
            }
            g->SetEditText(w->C_SIZE, 1, QStringLiteral("10"));
            server.clearLog();
            EXPECT_THROW(w->Compile(), EAbort);
            // No pause means that the run ended by itself at the refusal and never offered to go
            // on.
            EXPECT_EQ(user.Pauses(), 0);
            const QStringList sent = server.statements();
            // A new filegroup with a file makes two ALTER DATABASE batches, ADD FILEGROUP and ADD
            // FILE, so a count of one shows that the second was held back. For a new file there is
            // just one, which must have been sent and not repeated.
            EXPECT_EQ(sent.filter(QRegularExpression(QStringLiteral("(?i)^\\s*ALTER DATABASE"))).size(), 1)
                << sent.join("\n---\n").toStdString();
            EXPECT_TRUE(sent.filter(QStringLiteral("race1")).isEmpty()) << sent.join("\n---\n").toStdString();
            EXPECT_TRUE(w->IsNew());
            EXPECT_EQ(w->windowTitle(), QString::fromUtf8(c.title));
            // The text differs from the one given when the look-up finds the name: it says only
            // that nothing was created or added, without naming the object or the database.
            EXPECT_EQ(said, QStringList{QString::fromUtf8(c.told)});
            w->SetModified(false);
            w->close();
            processEvents();
            TfrmDDLExec::WaitProc();
        }
}

} // namespace
