/*
 * Runs the storage window over a live connection to a test server started inside each test, and
 * judges it by what its list shows and which statements the server logged. The fixture sets the
 * shared options and takes the main window down before the server. Each test loads the rules,
 * starts the server, logs on through its port and opens the window, in that order. The log is
 * cleared just before the step under test, so later searches see only what that step sent. Message
 * boxes are answered by a script set up before the call that opens them.
 */
#include "admin/fstorage.h"

#include "connection/testhelpers.h"
#include "core/modal.h"
#include "controls/zkcomctrls.h"
#include "core/zkoption.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QLabel>
#include <QPushButton>

// The storage window's file page through the real driver against the test
// server on the demo catalogue: the parameterised read after its use line.

namespace {

class StorageServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // Copied after the base SetUp, so TearDown hands the options back just as the base class
        // left them, before its own TearDown runs.
        savedOption = zkOption;
        zkOption.KeepAliveEnabled = false;
        zkOption.UseLowerName = false;
        zkOption.Progress = false;
    }
    void TearDown() override
    {
        // The main window goes first, while the test's options still hold and the server, a member
        // destroyed only after TearDown, still exists.
        main.reset();
        zkOption = savedOption;
        ShownMainWindowTest::TearDown();
    }

    TdsServer server;
    TzkOption savedOption;
};

TEST_F(StorageServerTest, TheFilePageOfSalesDB)
{
    QString error;
    // Port 0 lets the system pick a free port, which server.port() then gives for the connection
    // string. If the rules fail to load, start() is not tried.
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) && server.start(0, &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
    ASSERT_GE(form->DBVer, 9);
    // Any box that shows is recorded and closed; none is expected. The
    // script ends with the test, so it never answers a later test's box.
    QStringList boxes;
    // The label is found by its object name. boxes is held by reference, so it is declared before
    // the script that fills it.
    const ModalScript::Act record = [&](QWidget *box) {
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
            boxes << label->text();
        box->close();
    };
    ModalScript closeBoxes({record, record, record});
    TfrmStorage *w = TfrmStorage::ShowWindow(form, QStringLiteral("SalesDB"));
    ASSERT_TRUE(w);
    {
        QStringList all;
        // Gathered only for the failure text: the last six statements, or the whole list when
        // there are fewer, since mid() with a negative start and no length returns everything.
        for (const TdsLogEntry &e : server.log())
            all << e.text;
        EXPECT_EQ(w->lstObject->ItemCount(), 3) << all.mid(all.size() - 6).join("\n---\n").toStdString();
    }
    const auto shoot = [w](const char *name) {
        // With ZK_SHOT_DIR set, the window as a picture to look at.
        const QString dir = qEnvironmentVariable("ZK_SHOT_DIR");
        if (!dir.isEmpty())
            w->grab().save(QStringLiteral("%1/%2.png").arg(dir, QLatin1String(name)));
    };
    processEvents();
    shoot("storage_filegroups");
    // Without this, the search for db_id(@P1) below could stop at a statement sent while the
    // window opened.
    server.clearLog();
    w->SetPage(TfrmStorage::kFilePage);
    processEvents();
    // ASSERT, because the lines below read item 3, the last of the four.
    ASSERT_EQ(w->lstObject->ItemCount(), 4);
    EXPECT_EQ(w->lstObject->Item(3).Caption, "SalesDB_log");
    EXPECT_EQ(w->lstObject->Item(3).SubItem(1), "ログ");
    // 2 TB is 2 × 1024 × 1024 = 2,097,152 MB, shown with thousands separators and one decimal.
    EXPECT_EQ(w->lstObject->Item(3).SubItem(4), "2,097,152.0") << "2 TB in MB";
    QStringList log;
    for (const TdsLogEntry &e : server.log())
        log << e.text;
    const auto read = std::find_if(log.begin(), log.end(), [](const QString &s) { return s.contains("db_id(@P1)"); });
    ASSERT_NE(read, log.end()) << log.join("\n---\n").toStdString();
    // The next check steps back one entry from read, so there must be one before it.
    ASSERT_NE(read, log.begin());
    EXPECT_EQ((read - 1)->trimmed(), "use [SalesDB]") << "the use line goes first, as its own batch";
    shoot("storage_files");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    w->close();
}

// The log file is refused (the demo takes only a secondary group's file
// offline): the one that went is named beside it, and the list is read again.
TEST_F(StorageServerTest, OfflineAsksNamingTheFilesThenSendsOnlyOnYesAndTellsARefusal)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error) && server.start(0, &error))
        << error.toStdString();
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), clBtnFace, false);
    TfrmStorage *w = TfrmStorage::ShowWindow(form, QStringLiteral("SalesDB"));
    ASSERT_TRUE(w);
    w->SetPage(TfrmStorage::kFilePage);
    processEvents();
    // Sets the state of every row, not just of the two wanted, so no earlier selection stays in.
    for (int i = 0; i < w->lstObject->ItemCount(); ++i)
        w->lstObject->SetSelected(i, w->lstObject->Item(i).Caption == "SalesDB_fg1"
                                         || w->lstObject->Item(i).Caption == "SalesDB_log");
    QStringList boxes;
    // Makes an act that notes the box's text and presses the named button. The name is held as a
    // bare pointer, which is enough because the callers pass string literals.
    auto answer = [&boxes](const char *button) {
        return [&boxes, button](QWidget *box) {
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                boxes << label->text();
            // No is the default button.
            auto *no = box->findChild<QPushButton *>(QStringLiteral("No"));
            EXPECT_TRUE(no && no->isDefault());
            box->findChild<QPushButton *>(QLatin1String(button))->click();
        };
    };
    auto offline = [this] {
        QStringList sent;
        for (const QString &s : server.statements())
            if (s.contains(QLatin1String("OFFLINE")))
                sent << s.trimmed();
        return sent;
    };
    {
        // The block ends this script before the next one is set up.
        ModalScript no({answer("No")});
        server.clearLog();
        w->actOfflineExecute();
        EXPECT_TRUE(offline().isEmpty());
    }
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].contains("SalesDB_fg1") && boxes[0].contains("SalesDB_log")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("復元 (RESTORE) によってしか元に戻せません"));
    {
        const ModalScript::Act told = [&boxes](QWidget *box) {
            if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                boxes << label->text();
            box->findChild<QPushButton *>(QStringLiteral("OK"))->click();
        };
        // The acts are used in order: Yes for the question, then OK for the report.
        ModalScript yes({answer("Yes"), told});
        server.clearLog();
        w->actOfflineExecute();
        processEvents();
    }
    // One statement for each file, each with its own use line.
    EXPECT_EQ(offline(),
              (QStringList{"use [master]\r\nalter database SalesDB modify file (name = SalesDB_fg1, OFFLINE)",
                           "use [master]\r\nalter database SalesDB modify file (name = SalesDB_log, OFFLINE)"}));
    // One box from the No round, then the question and the report, which is therefore boxes[2].
    ASSERT_EQ(boxes.size(), 3);
    const QString told = boxes[2].replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(told.startsWith("一部のファイルはオフラインになりませんでした。\n\nオフラインにしたファイル：\n"
                                "　SalesDB_fg1\n\nオフラインにできなかったファイル：\n　SalesDB_log："))
        << told.toStdString();
    EXPECT_TRUE(told.contains("Cannot change the state of non-data files or files in the primary filegroup."));
    // Both ends of the range must come from one list, hence the local copy. The search begins at
    // the refused statement, so a read sent before it does not count; were that statement absent,
    // the range would be empty and the check would fail.
    const QStringList said = server.statements();
    const auto refused =
        std::find_if(said.begin(), said.end(), [](const QString &t) { return t.contains("SalesDB_log, OFFLINE"); });
    EXPECT_TRUE(std::any_of(refused, said.end(), [](const QString &t) { return t.contains("db_id(@P1)"); }))
        << "the list is read again";
    w->close();
}
} // namespace
