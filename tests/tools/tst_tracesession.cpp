/*
 * Checks the server-side trace from its SQL texts up to a real start and read. The text tests
 * compare what the static functions build with golden texts and counts, without a connection. The
 * folder tests run the file search and the folder choice over a temporary directory, where the
 * server and this machine may know the same folder by different names. The session tests start,
 * stop and close traces on a scripted backend and compare the statements sent, and the last test
 * repeats the start and a read through the test server. TrcOption is shared by the whole process,
 * so the fixtures that change it hold a TraceSettings that puts it back.
 */
#include "tools/tracesession.h"

#include "common/filesizelimit.h"
#include "common/settingsfile.h"
#include "connection/testhelpers.h"
#include "core/dsqlserver.h"
#include "core/modal.h"
#include "core/zkforms.h"
#include "core/zkoption.h"
#include "editors/golden.h"
#include "platform/db/dbquery.h"
#include "tds/tdsserver.h"

#include <QCheckBox>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

const char kGoldenFile[] = ZK_SOURCE_DIR "/tests/tools/data/trace_texts.txt";

// A tool window that carries a trace, as the capture window and the matrix do.
class TraceWindow : public TzkForm
{
public:
    // The session gets the window as its owner and exists before InitForm runs. The tests delete
    // the window and never the session.
    TraceWindow(QObject *owner, TTraceVariant variant)
        : TzkForm(owner)
        , trace(new TraceSession(this, variant))
    {
        InitForm();
    }
    TraceSession *trace;
};

// The process's trace settings, put back after the test.
class TraceSettings
{
public:
    // Copies the settings when constructed. As a fixture member it does so before SetUp and
    // restores them after TearDown, also when an assertion ended the test early.
    TraceSettings()
        : m_path(TrcOption.Path)
        , m_client(TrcOption.ClientPath)
    {
    }
    ~TraceSettings()
    {
        TrcOption.Path = m_path;
        TrcOption.ClientPath = m_client;
    }
    static void set(const QString &server, const QString &client = QString())
    {
        // An empty server name becomes an empty list, not a list holding one empty string, because
        // the code under test treats no entry as nothing set. Leaving out the client name clears
        // it.
        TrcOption.Path = server.isEmpty() ? QStringList() : QStringList{server};
        TrcOption.ClientPath = client;
    }

private:
    QStringList m_path;
    QString m_client;
};

// A fixed moment keeps the golden texts stable; its one-digit month, day, hour, minute and second
// show the zero padding: 20250603140509.
const QDateTime kMoment(QDate(2025, 6, 3), QTime(14, 5, 9));

// --- Texts -----------------------------------------------------------------

TEST(TraceTextTest, TextsAsSent)
{
    TGoldenFile golden(QString::fromUtf8(kGoldenFile));
    // The folder and the database name both hold a single quote, so the golden texts also pin how
    // it is written inside an SQL literal.
    const QString folder = QStringLiteral("C:\\trace\\O'Brien\\");
    const QString file = folder + QStringLiteral("trace20250603140509.trc");
    const QString database = QStringLiteral("販売'DB");
    // The name of a case is also the key its text is looked up by in the golden file, so renaming
    // one here means renaming it there.
    const struct
    {
        const char *name;
        QString text;
    } cases[] = {
        {"create", TraceSession::CreateText(TraceSession::TraceFileName(folder, kMoment))},
        {"events of the capture window", TraceSession::SetEventText(TTraceVariant::Capture, 7, false)},
        {"events of the capture window with locks", TraceSession::SetEventText(TTraceVariant::Capture, 7, true)},
        {"events of the matrix", TraceSession::SetEventText(TTraceVariant::Matrix, 7, false)},
        {"start", TraceSession::StatusText(7, 1)},
        {"stop", TraceSession::StatusText(7, 0)},
        {"close", TraceSession::StatusText(7, 2)},
        {"capture read, version 9 and later", TraceSession::CaptureReadText(file, 9)},
        {"capture read, version 8", TraceSession::CaptureReadText(file, 8)},
        {"matrix read, version 9 and later", TraceSession::MatrixReadText(file, database, 16)},
        {"matrix read, version 8", TraceSession::MatrixReadText(file, database, 8)},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(golden.Matches(QString::fromUtf8(c.name), c.text));
    // The matrix never records the lock events.
    EXPECT_EQ(TraceSession::SetEventText(TTraceVariant::Matrix, 7, true),
              TraceSession::SetEventText(TTraceVariant::Matrix, 7, false));
}

// What the golden texts hold, counted: every event and column pair once,
// the one-digit columns with their second blank, the lock events aligned.
TEST(TraceTextTest, EventCallsAndNames)
{
    const QString capture = TraceSession::SetEventText(TTraceVariant::Capture, 12, true);
    // The pattern stops after the first blank, so it also counts the lock calls, which have a
    // second blank before the event id: 152 + 153 = 305 calls.
    EXPECT_EQ(capture.count(QStringLiteral("exec sp_trace_setevent @trace_id, ")), 8 * 19 + 9 * 17);
    // Only the calls without locks put the extra blank before @on; the aligned lock calls put it
    // before the number. Four one-digit columns in eight events give 32.
    EXPECT_EQ(capture.count(QStringLiteral(",  @on ")), 8 * 4); // columns 1, 6, 9 and 2
    EXPECT_TRUE(capture.startsWith(QStringLiteral(
        "declare @trace_id int declare @on bit       set @trace_id = 12 set @on = 1 "
        "exec sp_trace_setevent @trace_id, 14, 27, @on exec sp_trace_setevent @trace_id, 14, 1,  @on ")));
    EXPECT_TRUE(capture.contains(QStringLiteral("\r\nexec sp_trace_setevent @trace_id,  23, 13, @on ")));
    EXPECT_TRUE(capture.contains(QStringLiteral("exec sp_trace_setevent @trace_id, 189,  1, @on ")));
    EXPECT_TRUE(
        capture.endsWith(QStringLiteral("exec sp_trace_setevent @trace_id, 189, 57, @on \r\nselect @on\r\ngo")));
    // The breaks stand before the first lock call, before the select and before go. Without the
    // lock events, as in the matrix text below, a blank takes the place of the break before the
    // select.
    EXPECT_EQ(capture.count(QStringLiteral("\r\n")), 3);
    EXPECT_TRUE(TraceSession::SetEventText(TTraceVariant::Matrix, 12, false)
                    .endsWith(QStringLiteral("exec sp_trace_setevent @trace_id, 114, 40, @on select @on\r\ngo")));

    // Before version 9: 98 named events besides the trace's start and end;
    // ids the table leaves out show an empty name.
    const QString old = TraceSession::CaptureReadText(QStringLiteral("/t/a.trc"), 8);
    // 98 named events and the two rows for the trace's start and end make 100 rows, and 100
    // selects need 99 unions.
    EXPECT_EQ(old.count(QStringLiteral("\r\nunion select ")), 97 + 2);
    for (int missing : {29, 30, 31, 32, 56, 57, 62, 63, 64, 65, 66})
        EXPECT_FALSE(old.contains(QStringLiteral("union select %1,").arg(missing))) << missing;
    // The blank after the word is part of the name and must survive.
    EXPECT_TRUE(old.contains(QStringLiteral("union select 44,'Reserved '\r\n")));
    EXPECT_EQ(old.count(QStringLiteral(",'User Configurable'")), 10);
    EXPECT_TRUE(old.endsWith(QStringLiteral("where  trc.EventClass not in (23, 24, 65528)")));
}

// The name's date and time are digits only, whatever the display format.
TEST(TraceTextTest, FileNameIsTheFolderAndDigitsOfTheMoment)
{
    // The name carries no .trc, because sp_trace_create adds the extension itself.
    EXPECT_EQ(TraceSession::TraceFileName(QStringLiteral("/var/opt/mssql/trace/"), kMoment),
              QStringLiteral("/var/opt/mssql/trace/trace20250603140509"));
    // The 999 milliseconds are cut off, not rounded up, so the name ends in 230000. With an empty
    // folder the bare name is left.
    EXPECT_EQ(TraceSession::TraceFileName(QString(), QDateTime(QDate(2026, 12, 31), QTime(23, 0, 0, 999))),
              QStringLiteral("trace20261231230000"));
    // The quote in the path is doubled. The go stands on the select's own line, so it is no batch
    // separator: the server reads it as the alias of the returned column, which is why a rule
    // further down names its result column go.
    EXPECT_EQ(TraceSession::CreateText(QStringLiteral("/t/it's")),
              QStringLiteral("declare @trace_id int exec sp_trace_create @trace_id output, 2, N'/t/it''s' "
                             "select @trace_id go "));
}

// --- Folder and files ------------------------------------------------------

class TraceFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
        // Files on both sides of the bound: exactly on it, one second before, 900 ms after and 100
        // ms before, which a comparison rounded to seconds could let in. The text file and the
        // directory are late enough or named like a trace, but must be left out all the same.
        touch(QStringLiteral("trace20250603120000.trc"), bound);
        touch(QStringLiteral("trace20250603115959.trc"), bound.addSecs(-1));
        touch(QStringLiteral("late.trc"), bound.addMSecs(900));
        touch(QStringLiteral("early.trc"), bound.addMSecs(-100));
        touch(QStringLiteral("notes.txt"), bound.addSecs(3600));
        QDir(folder).mkdir(QStringLiteral("sub.trc"));
    }
    void touch(const QString &name, const QDateTime &time)
    {
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        // Written out before the time is set; a write left for the close would move the
        // modification time to now.
        file.flush();
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    // A picker that records its start and answers `picked`.
    TPickTraceFolder picker(const QString &picked)
    {
        // The picked folder is copied into the function, which is called after picker() has
        // returned. An empty answer stands for a cancelled dialog.
        return [this, picked](const QString &start) {
            starts << start;
            return picked;
        };
    }
    // Answers the question for the server's folder: records its preset,
    // then types `typed` and OK, or cancels without it.
    void answerServerFolder(std::optional<QString> typed)
    {
        // Has to be called before the code that opens the question, since that code then waits in
        // the modal box. The typed text is copied because the handler runs after this function has
        // returned.
        WhenModal([this, typed](QWidget *w) {
            auto *edit = w->findChild<QLineEdit *>(QStringLiteral("txtValue"));
            ASSERT_TRUE(edit);
            presets << edit->text();
            if (typed)
                edit->setText(*typed);
            // Queued, so the click comes after the handler has returned and not from inside it.
            QMetaObject::invokeMethod(
                w->findChild<QPushButton *>(typed ? QStringLiteral("btnOK") : QStringLiteral("btnCancel")), "click",
                Qt::QueuedConnection);
        });
    }

    TraceSettings settings;
    QTemporaryDir dir;
    QString folder;
    const QDateTime bound{QDate(2025, 6, 3), QTime(12, 0, 0)};
    QStringList starts;
    QStringList presets;
};

TEST_F(TraceFolderTest, FilesFromTheBoundOnAreReadByTheServersName)
{
    // An empty client name means that the server's name serves here too. Then folder + "trace" is
    // cut back to the folder; with a client name of its own, C:\trace gets its separator added,
    // and the client's folder + "x" is cut back.
    const struct
    {
        const char *name;
        QString path;
        QString client;
        QString server; // the files' folder in the result
    } cases[] = {
        {"one name for both", folder, QString(), folder},
        {"a Windows server", QStringLiteral("C:\\trace\\"), folder, QStringLiteral("C:\\trace\\")},
        {"a Linux server", QStringLiteral("/var/opt/mssql/trace/"), folder, QStringLiteral("/var/opt/mssql/trace/")},
        // The folder is the text up to its last separator, for both.
        {"one name with a tail", folder + "trace", QString(), folder},
        {"a server's name without its separator", QStringLiteral("C:\\trace"), folder + "x",
         QStringLiteral("C:\\trace\\")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TraceSettings::set(c.path, c.client);
        // The picker would cancel, so a needless question would show twice: as a missing result
        // here and as an entry in starts after the loop.
        const std::optional<QStringList> files = TraceFilesSince(bound, picker(QString()));
        ASSERT_TRUE(files);
        // The file exactly on the bound counts, the one 100 ms before it does not. The names come
        // back in name order, under the server's folder and not the local one, because the server
        // is what opens them.
        EXPECT_EQ(*files, (QStringList{c.server + "late.trc", c.server + "trace20250603120000.trc"}));
        EXPECT_EQ(TraceServerFolder(), c.server);
        // The setting itself is tidied: folder + "x" is stored as the folder, while an empty
        // client name stays empty.
        EXPECT_EQ(TrcOption.ClientPath, c.client.isEmpty() ? QString() : folder);
    }
    EXPECT_TRUE(starts.isEmpty());
}

TEST_F(TraceFolderTest, AFolderNotHereIsChosenFirst)
{
    TraceSettings::set(QStringLiteral("D:\\trace\\"));
    // The folder is not found on this machine, so the picker is asked; its empty answer gives no
    // list, as opposed to an empty one, and leaves both settings alone.
    EXPECT_FALSE(TraceFilesSince(bound, picker(QString())));
    EXPECT_EQ(TrcOption.Path, QStringList{QStringLiteral("D:\\trace\\")});
    EXPECT_TRUE(TrcOption.ClientPath.isEmpty());

    answerServerFolder(QStringLiteral("D:\\trace\\"));
    const std::optional<QStringList> files = TraceFilesSince(bound, picker(dir.path()));
    ASSERT_TRUE(files);
    // The files were found in the picked local folder but are named by the path the user confirmed
    // for the server. The local path goes to ClientPath with its separator added.
    EXPECT_EQ(*files, (QStringList{"D:\\trace\\late.trc", "D:\\trace\\trace20250603120000.trc"}));
    EXPECT_EQ(presets, QStringList{QStringLiteral("D:\\trace\\")});
    EXPECT_EQ(TrcOption.ClientPath, folder);
}

TEST_F(TraceFolderTest, ChoosingTheFolderSetsBothNames)
{
    TSettingsStoreScope store;
    const QString other = folder + "other";
    ASSERT_TRUE(QDir().mkpath(other));
    // The dialog starts at the client's folder, or at the server's when no client is set. The
    // answer is trimmed and gets a separator of its own kind: a backslash for \\srv\trace, a slash
    // for /var/opt/mssql/trace. When it names the picked folder, or is empty, that folder becomes
    // Path and ClientPath is cleared.
    const struct
    {
        const char *name;
        QString path;   // before
        QString client; // before
        QString picked;
        std::optional<QString> typed; // nullopt: the question is cancelled
        QString preset;
        QString start;
        QString wantPath;
        QString wantClient;
    } cases[] = {
        {"nothing set, the same name", QString(), QString(), dir.path(), folder, folder, QString(), folder, QString()},
        {"a Windows server's name", QString(), QString(), dir.path() + "/", QStringLiteral(" \\\\srv\\trace "), folder,
         QString(), QStringLiteral("\\\\srv\\trace\\"), folder},
        {"a Linux server's name", QStringLiteral("/var/trace/"), folder, dir.path(),
         QStringLiteral("/var/opt/mssql/trace"), QStringLiteral("/var/trace/"), folder,
         QStringLiteral("/var/opt/mssql/trace/"), folder},
        {"the server's name cleared", QStringLiteral("/var/trace/"), QString(), dir.path(), QString(),
         QStringLiteral("/var/trace/"), QStringLiteral("/var/trace/"), folder, QString()},
        // Another folder in place of one that is here: proposed under its
        // own name, not the old folder's (which would read the old folder).
        {"another folder picked", QStringLiteral("C:\\t\\"), folder, other, other + "/", other + "/", folder,
         other + "/", QString()},
        {"the question cancelled", QStringLiteral("C:\\t\\"), folder, "/elsewhere", std::nullopt, "/elsewhere/", folder,
         QStringLiteral("C:\\t\\"), folder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TraceSettings::set(c.path, c.client);
        // Both lists grow with each question, so they are emptied to hold this case alone.
        starts.clear();
        presets.clear();
        answerServerFolder(c.typed);
        // An empty text with OK still counts as an answer; just the missing value, which clicks
        // Cancel, makes the choice fail.
        EXPECT_EQ(SelectTraceFolder(picker(c.picked)), c.typed.has_value());
        EXPECT_EQ(starts, QStringList{c.start});
        EXPECT_EQ(presets, QStringList{c.preset});
        EXPECT_EQ(TrcOption.Path, QStringList{c.wantPath});
        EXPECT_EQ(TrcOption.ClientPath, c.wantClient);
        // A folder answered is in the settings file at once.
        if (c.typed) {
            // Path is a list and is stored line by line, hence the line break at its end;
            // ClientPath is a plain value.
            EXPECT_EQ(SettingInFile("TRACE", "Path"), c.wantPath + "\r\n");
            EXPECT_EQ(SettingInFile("TRACE", "ClientPath"), c.wantClient);
        }
    }
    // The same folder chosen again under the same name leaves the file
    // alone.
    answerServerFolder(folder);
    // This first choice brings the settings and the file to a known state, since the last case
    // above was cancelled with other names set. The second, identical one is what is measured.
    ASSERT_TRUE(SelectTraceFolder(picker(dir.path())));
    const TSettingsFileState before = SettingsFileNow();
    ASSERT_TRUE(before.exists);
    answerServerFolder(folder);
    EXPECT_TRUE(MessagesDuring([&] { EXPECT_TRUE(SelectTraceFolder(picker(dir.path()))); }).isEmpty());
    EXPECT_TRUE(SettingsFileNow() == before) << "the same folder rewrote the file";

    // A write the disk refuses is told once; the folder is used all the
    // same.
    answerServerFolder(QStringLiteral("/var/opt/mssql/trace/"));
    QStringList shown;
    {
        // The limit ends with this block, before the checks below. The choice must still return
        // true while the file cannot be written.
        TFileSizeLimit full(64);
        shown = MessagesDuring([&] { EXPECT_TRUE(SelectTraceFolder(picker(dir.path()))); });
    }
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.at(0).startsWith("設定を保存できませんでした。\n")) << shown.at(0).toStdString();
    EXPECT_EQ(TrcOption.Path, QStringList{"/var/opt/mssql/trace/"});

    // Cancelling the folder dialog changes nothing; an empty setting stays
    // empty.
    TraceSettings::set(QString());
    // No answer is prepared for the server's folder, because a cancelled picker must end the
    // choice before that question.
    EXPECT_FALSE(SelectTraceFolder(picker(QString())));
    EXPECT_TRUE(TrcOption.Path.isEmpty());
    EXPECT_TRUE(TraceServerFolder().isEmpty());
}

// --- Start, stop and close on the scripted backend -------------------------

class TraceSessionTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        form = logon();
        // A name with its separator, so the expected file names start with /srv/trace/trace.
        TraceSettings::set(QStringLiteral("/srv/trace/"));
    }
    void TearDown() override
    {
        // The window goes before the base class takes the connection down. A test that deletes it
        // itself must set the pointer to null or give it a new window, or it would be deleted
        // twice here.
        delete window;
        ConnectionWindowTest::TearDown();
    }
    TraceSession *open(TTraceVariant variant)
    {
        // Replaces the pointer without deleting the window before it, which is left to the test.
        // The log is cleared so that statements sent while the window was built do not count.
        window = new TraceWindow(form, variant);
        script->ClearLog();
        return window->trace;
    }
    // The trace statements sent since the last look.
    QStringList sent()
    {
        QStringList out;
        // Keeps the trace statements alone, then clears the whole log, so two calls in a row never
        // return the same statement. Tests also call it just to throw away what a start sent.
        for (const QString &s : sentByTheWindow())
            if (s.contains(QLatin1String("sp_trace_")))
                out << s;
        script->ClearLog();
        return out;
    }

    TraceSettings settings;
    TfrmObject *form = nullptr;
    TraceWindow *window = nullptr;
};

TEST_F(TraceSessionTest, QueriesAreTheWindowsAndSendTextsAsWritten)
{
    for (TTraceVariant variant : {TTraceVariant::Capture, TTraceVariant::Matrix}) {
        TraceSession *trace = open(variant);
        const char *read = variant == TTraceVariant::Capture ? "qryTrcDataSet" : "qryTrcSQLGet";
        for (const char *name : {"qryTrcGetID", "qryTraceTarget", "qryTrcStart", "qryTrcStop", "qryTrcEnd", read}) {
            SCOPED_TRACE(name);
            auto *q = window->findChild<TFDQuery *>(QLatin1String(name));
            ASSERT_TRUE(q);
            EXPECT_EQ(q->Connection(), form->dmSQLServer->Connection);
            // The read text holds ::fn_trace_gettable, whose colons must not be taken for
            // parameter markers.
            EXPECT_FALSE(q->ParamCreate());
        }
        EXPECT_EQ(trace->qryRead->objectName(), QLatin1String(read));
        delete window;
        window = nullptr;
    }
}

TEST_F(TraceSessionTest, StartTwiceStartsOneTrace)
{
    for (TTraceVariant variant : {TTraceVariant::Capture, TTraceVariant::Matrix}) {
        SCOPED_TRACE(variant == TTraceVariant::Capture ? "capture" : "matrix");
        TraceSession *trace = open(variant);
        const QStringList shown = MessagesDuring([&] { EXPECT_TRUE(trace->Start(false)); });
        EXPECT_EQ(shown, QStringList{QStringLiteral("トレースを開始しました。")});
        // The id is the one the backend's rules answer to the create; the statements after it must
        // carry the same number.
        EXPECT_EQ(trace->TraceID(), 2);
        EXPECT_EQ(trace->TraceFlg(), 1);
        const QStringList first = sent();
        // Create, events, start, in this order: the events need the id, and SQL Server accepts
        // them only while the trace is stopped. The file name holds the current time, so the
        // create is compared at its two ends.
        ASSERT_EQ(first.size(), 3);
        EXPECT_TRUE(first[0].startsWith(
            QStringLiteral("declare @trace_id int exec sp_trace_create @trace_id output, 2, N'/srv/trace/trace")));
        EXPECT_TRUE(first[0].endsWith(QStringLiteral("' select @trace_id go ")));
        EXPECT_EQ(first[1], TraceSession::SetEventText(variant, 2, false));
        EXPECT_EQ(first[2], TraceSession::StatusText(2, 1));

        // A running trace makes both ways of starting do nothing. In the capture window not even
        // the question with the lock check box may appear.
        EXPECT_TRUE(MessagesDuring([&] {
                        EXPECT_FALSE(trace->Start(false));
                        trace->StartCommand();
                    }).isEmpty());
        EXPECT_TRUE(sent().isEmpty());
        EXPECT_EQ(trace->TraceFlg(), 1);
        delete window;
        window = nullptr;
    }
}

TEST_F(TraceSessionTest, TheCaptureWindowAsksAndTheMatrixDoesNot)
{
    TraceSession *trace = open(TTraceVariant::Capture);
    QStringList texts;
    QStringList boxes;
    // Records a box's text and check boxes, ticks them when asked, clicks.
    auto answer = [&](const char *button, bool tick) {
        // The button and the tick are copied, as they are parameters that end with the outer call;
        // the two lists are shared by reference and collect over all boxes.
        return [&, button, tick](QWidget *w) {
            texts << w->findChild<QLabel *>(QStringLiteral("Message"))->text();
            for (QCheckBox *c : w->findChildren<QCheckBox *>()) {
                boxes << c->text() + (c->isChecked() ? "*" : "");
                c->setChecked(tick);
            }
            Click(w->findChild<QPushButton *>(QLatin1String(button)));
        };
    };
    {
        // The box is ticked and then refused, so the tick alone must not start anything.
        ModalScript boxesShown({answer("No", true)});
        trace->StartCommand();
        EXPECT_EQ(boxesShown.Done(), 1);
    }
    EXPECT_EQ(texts, QStringList{QStringLiteral("トレースを開始します。")});
    // No star after the text: the check box was not ticked when the question opened.
    EXPECT_EQ(boxes, QStringList{QStringLiteral("ロック情報を含める")});
    EXPECT_TRUE(sent().isEmpty());

    texts.clear();
    {
        // The second handler answers the message that the trace has started, which follows the
        // accepted question.
        ModalScript boxesShown({answer("Yes", true), answer("OK", false)});
        trace->StartCommand();
        EXPECT_EQ(boxesShown.Done(), 2);
    }
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("トレースを開始します。"), QStringLiteral("トレースを開始しました。")}));
    const QStringList withLocks = sent();
    ASSERT_EQ(withLocks.size(), 3);
    // The tick given in the question arrives as the lock events in the statement sent.
    EXPECT_EQ(withLocks[1], TraceSession::SetEventText(TTraceVariant::Capture, 2, true));
    delete window;

    trace = open(TTraceVariant::Matrix);
    EXPECT_EQ(MessagesDuring([&] { trace->StartCommand(); }), QStringList{QStringLiteral("トレースを開始しました。")});
    EXPECT_EQ(sent().size(), 3);
}

TEST_F(TraceSessionTest, AFailureAfterTheCreateClosesTheTrace)
{
    // Refuses the event calls while the create still succeeds, which leaves a trace on the server
    // that has an id but was never started.
    rules("rule contains: exec sp_trace_setevent @trace_id,\n"
          "  error: 19070, 1, 16, 1, The default trace cannot be stopped or modified.\n");
    TraceSession *trace = open(TTraceVariant::Capture);
    EXPECT_EQ(MessagesDuring([&] { EXPECT_FALSE(trace->Start(true)); }),
              QStringList{QStringLiteral("トレース開始に失敗しました。")});
    const QStringList statements = sent();
    ASSERT_EQ(statements.size(), 3);
    EXPECT_TRUE(statements[1].contains(QLatin1String("sp_trace_setevent")));
    // Status 2 closes the trace and removes its definition from the server. No status 0 goes
    // before it, because the trace never ran.
    EXPECT_EQ(statements[2], TraceSession::StatusText(2, 2));
    EXPECT_EQ(trace->TraceFlg(), 0);
    // The id is forgotten together with the flag, so a later stop cannot address a trace that is
    // gone.
    EXPECT_EQ(trace->TraceID(), 0);

    // A stop then has nothing to send.
    EXPECT_EQ(MessagesDuring([&] { trace->Stop(); }), QStringList{QStringLiteral("トレースが開始されていません。")});
    EXPECT_TRUE(sent().isEmpty());
}

// The server refuses a create (an existing file, a folder it cannot write)
// with a return code: the id comes back NULL and nothing else is sent.
TEST_F(TraceSessionTest, ANullIdIsAFailedCreate)
{
    // The column is called go because the create text ends in "select @trace_id go". The row
    // answers without an error, so NULL is the one sign of failure.
    rules("rule contains: exec sp_trace_create @trace_id output, 2, N'\n"
          "  result: go int\n"
          "  row: NULL\n");
    TraceSession *trace = open(TTraceVariant::Matrix);
    EXPECT_EQ(MessagesDuring([&] { EXPECT_FALSE(trace->Start(false)); }),
              QStringList{QStringLiteral("トレース開始に失敗しました。")});
    // Just the create was sent: without an id there is nothing to set events on or to close.
    EXPECT_EQ(sent().size(), 1);
    EXPECT_EQ(trace->TraceFlg(), 0);
}

// The file goes into the folder, also when the setting lacks its separator.
TEST_F(TraceSessionTest, TheFileNameKeepsTheServersSeparator)
{
    // Both spellings must give C:\trace\trace20..., with a backslash also when the test itself
    // runs on a system that uses slashes.
    for (const char *path : {"C:\\trace", "C:\\trace\\"}) {
        SCOPED_TRACE(path);
        TraceSettings::set(QString::fromLatin1(path));
        TraceSession *trace = open(TTraceVariant::Matrix);
        MessagesDuring([&] { trace->Start(false); });
        const QStringList statements = sent();
        ASSERT_FALSE(statements.isEmpty());
        EXPECT_TRUE(statements[0].contains(QLatin1String("2, N'C:\\trace\\trace20"))) << statements[0].toStdString();
        delete window;
        window = nullptr;
    }
}

TEST_F(TraceSessionTest, StopClosesTheTraceAndASecondStopSendsNothing)
{
    TraceSession *trace = open(TTraceVariant::Matrix);
    // Stopping before any start is answered with a message and leaves the state as it was.
    EXPECT_EQ(MessagesDuring([&] { trace->Stop(); }), QStringList{QStringLiteral("トレースが開始されていません。")});
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(trace->TraceFlg(), 0);

    MessagesDuring([&] { trace->Start(false); });
    sent();
    EXPECT_EQ(MessagesDuring([&] { trace->Stop(); }), QStringList{QStringLiteral("トレースを停止しました。")});
    // Status 0 first, then 2: SQL Server closes a trace only after it has been stopped.
    EXPECT_EQ(sent(), (QStringList{TraceSession::StatusText(2, 0), TraceSession::StatusText(2, 2)}));
    EXPECT_EQ(trace->TraceFlg(), 0);

    EXPECT_EQ(MessagesDuring([&] { trace->Stop(); }), QStringList{QStringLiteral("トレースが開始されていません。")});
    EXPECT_TRUE(sent().isEmpty());
}

// A refused stop shows the server's message and keeps the trace known as
// running: no second trace over it, and the stop can be tried again. A
// stop whose close alone was refused only closes on the next try.
TEST_F(TraceSessionTest, ARefusedStopIsToldAndTheTraceStaysKnown)
{
    // The retry depends on how far the first try came. If status 0 was refused, both statuses are
    // sent again; if it went through and 2 was refused, the stop is not repeated.
    const struct
    {
        const char *name;
        int refused; // the status the server refuses
        QString told;
        QStringList first, retry; // statuses sent
    } cases[] = {
        {"the stop refused",
         0,
         "トレース（ID: 2）を停止できませんでした。",
         {TraceSession::StatusText(2, 0)},
         {TraceSession::StatusText(2, 0), TraceSession::StatusText(2, 2)}},
        {"the close refused",
         2,
         "トレース（ID: 2）は停止しましたが、閉じることができませんでした。",
         {TraceSession::StatusText(2, 0), TraceSession::StatusText(2, 2)},
         {TraceSession::StatusText(2, 2)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TraceSession *trace = open(TTraceVariant::Capture);
        MessagesDuring([&] { trace->Start(false); });
        sent();
        // Added after the start, so that only the stop meets the refusal. The number picks which
        // of the two statuses fails, and the other one still gets through.
        rules(QStringLiteral("rule contains: exec sp_trace_setstatus @trace_id, %1\n"
                             "  error: 8189, 1, 14, 1, You do not have permission to run 'SP_TRACE_SETSTATUS'.\n")
                  .arg(c.refused)
                  .toUtf8()
                  .constData());
        const QStringList shown = MessagesDuring([&] { trace->Stop(); });
        ASSERT_EQ(shown.size(), 1);
        // The window's own sentence with the trace's id comes first, the server's reason on the
        // lines after it.
        EXPECT_TRUE(shown[0].startsWith(c.told + "\n")) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains("You do not have permission to run 'SP_TRACE_SETSTATUS'."))
            << shown[0].toStdString();
        EXPECT_EQ(sent(), c.first);
        // Still 1 in both cases, also when the trace has stopped but is not closed: until the
        // close succeeds the server keeps the trace, and a new start would lose its id.
        EXPECT_EQ(trace->TraceFlg(), 1);
        EXPECT_EQ(trace->TraceID(), 2);
        EXPECT_TRUE(MessagesDuring([&] {
                        EXPECT_FALSE(trace->Start(false));
                        trace->StartCommand();
                    }).isEmpty());
        EXPECT_TRUE(sent().isEmpty());

        // Clearing removes the ordinary answers along with the refusal, so they are loaded again
        // before the retry.
        script->ClearRules();
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/demo.rules"));
        EXPECT_EQ(MessagesDuring([&] { trace->Stop(); }), QStringList{QStringLiteral("トレースを停止しました。")});
        EXPECT_EQ(sent(), c.retry);
        EXPECT_EQ(trace->TraceFlg(), 0);
        delete window;
        window = nullptr;
    }
}

TEST_F(TraceSessionTest, ClosingTheWindowStopsAndClosesARunningTraceAndTellsARefusal)
{
    TraceSession *trace = open(TTraceVariant::Matrix);
    MessagesDuring([&] { trace->Start(false); });
    sent();
    // Close sends the same two statements as Stop but shows no message when they succeed, and a
    // second Close finds nothing to do.
    EXPECT_TRUE(MessagesDuring([&] { trace->Close(); }).isEmpty());
    EXPECT_EQ(sent(), (QStringList{TraceSession::StatusText(2, 0), TraceSession::StatusText(2, 2)}));
    EXPECT_EQ(trace->TraceFlg(), 0);
    trace->Close();
    EXPECT_TRUE(sent().isEmpty());

    // A refusal is told with the trace's id: nobody could stop it from
    // here any more.
    MessagesDuring([&] { trace->Start(false); });
    sent();
    rules("rule contains: exec sp_trace_setstatus @trace_id, 0\n"
          "  error: 8189, 1, 14, 1, You do not have permission to run 'SP_TRACE_SETSTATUS'.\n");
    QStringList shown;
    // A refusal has to end in a message and must not leave Close as an exception, since the window
    // is on its way out.
    EXPECT_NO_THROW(shown = MessagesDuring([&] { trace->Close(); }));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(
        shown[0].startsWith("トレース（ID: 2）を停止できませんでした。\nトレースはサーバー上で実行されたままです。\n"))
        << shown[0].toStdString();
    // After the refused stop the close is not tried, since the trace is still running.
    EXPECT_EQ(sent(), QStringList{TraceSession::StatusText(2, 0)});
}

// --- End to end on the test server -----------------------------------------

class TraceServerTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        // The window was made with the form as its owner, and the form with main, so it is deleted
        // first; after main.reset() the pointer could already be dangling.
        delete window;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TraceSettings settings;
    TdsServer server;
    TraceWindow *window = nullptr;
};

TEST_F(TraceServerTest, StartReadsTheIdAndAReadReturnsEvents)
{
    const QString file = QStringLiteral("/srv/trace/trace20251213090000.trc");
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    // The rule matches on the file's name inside the read text, so the two events come back only
    // if the text passes the path on unchanged. The table name checks that non-ASCII text survives
    // the way back.
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule contains: from ::fn_trace_gettable(N'%1',1) trc\n"
                       "  result: EventClass int, name nvarchar(128), TextData nvarchar(max), SPID int\n"
                       "  row: 13, N'SQL:BatchStarting', N'select * from dbo.受注', 57\n"
                       "  row: 12, N'SQL:BatchCompleted', N'select * from dbo.受注', 57\n")
            .arg(file),
        QStringLiteral("inline"), &error))
        << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    processEvents();
    TraceSettings::set(QStringLiteral("/srv/trace/"));
    window = new TraceWindow(form, TTraceVariant::Capture);
    // The logon and the building of the window are not part of what is compared.
    server.clearLog();

    const QStringList shown = MessagesDuring([&] { EXPECT_TRUE(window->trace->Start(true)); });
    EXPECT_EQ(shown, QStringList{QStringLiteral("トレースを開始しました。")});
    EXPECT_EQ(window->trace->TraceID(), 2);
    QStringList trace;
    for (const QString &s : server.statements())
        if (s.contains(QLatin1String("sp_trace_")))
            trace << s;
    ASSERT_EQ(trace.size(), 3);
    // The create goes through the driver with its go still in the same batch, and the id is read
    // from that result.
    EXPECT_TRUE(trace[0].endsWith(QStringLiteral(" select @trace_id go ")));
    EXPECT_EQ(trace[1], TraceSession::SetEventText(TTraceVariant::Capture, 2, true));
    EXPECT_EQ(trace[2], TraceSession::StatusText(2, 1));

    TFDQuery *read = window->trace->qryRead;
    // The version the connected server reports chooses between the read text for version 8 and the
    // one for later versions.
    read->SetSQL(TraceSession::CaptureReadText(file, form->dmSQLServer->GetDBVersion(0)));
    read->Open();
    // Fatal, because the fields below are read from the current row, the first one after Open.
    ASSERT_EQ(read->RecordCount(), 2);
    EXPECT_EQ(read->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("SQL:BatchStarting"));
    EXPECT_EQ(read->FieldByName(QStringLiteral("TextData"))->AsString(), QStringLiteral("select * from dbo.受注"));
    read->Close();
}

} // namespace
