/*
 * Drives the logon dialog against a settings store that starts empty, checking both what the
 * dialog shows and what ends up stored. Some tests call LoadConnectionList and SaveConnectionList
 * on a dialog that is never shown; the others go through runLogon, which works the dialog modally
 * as a user would. Small helpers write saved connections and the last logon before the dialog
 * reads them, and read the store back afterwards. The later fixture adds a local TDS server, so
 * that a logon passes through the real driver. Since opening a modal window blocks, the handler
 * that will work it must be registered before the call that opens it.
 */
#include "connection/fobject.h"
#include "connection/testhelpers.h"
#include "core/zkstdctl.h"
#include "core/zkCommonData.h"
#include "core/zkapp.h"
#include "core/zkreg.h"
#include "mainwindow/fconnection.h"
#include "mainwindow/flogon.h"
#include "tds/tdsserver.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStyle>
#include <QTemporaryDir>
#include "controls/zkcomctrls.h"

namespace {

// The last logon and the "Sort" order are values of this key itself; the saved connections are
// subkeys below it, such as DB000.
const QString kDatabaseKey = ZK_REG_ROOT + QStringLiteral("\\DATABASE");

// The tests fill this by position, so the order of the fields matters: {"sa", "SalesDB", "db1",
// "-1", ...} is user, database, server, windows. Swapping two strings would still compile.
struct Entry
{
    // "0" in windows means a login with user and password; the dialog takes other values, such as
    // "-1" or "1", as Windows authentication.
    QString user, database, server, windows = QStringLiteral("0"), password, comment;
    TColor color = clBtnFace;
};

// Creates the subkey when it is absent. ASSERT_TRUE leaves just this helper on failure: the test
// is marked as failed but its body goes on.
void writeEntry(const QString &name, const Entry &e)
{
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kDatabaseKey + QLatin1Char('\\') + name, true));
    reg.WriteString("UserID", e.user);
    reg.WriteString("Database", e.database);
    reg.WriteString("Server", e.server);
    reg.WriteString("Windows", e.windows);
    // Stored scrambled because loading reverses it: the list is expected to hold the plain text
    // again.
    reg.WriteString("Password", ScrambleText(e.password));
    reg.WriteString("Comment", e.comment);
    // The text colour is derived from the background, so an entry needs just the one colour.
    reg.WriteInteger("ForegroundColor", TzkConnectionManager::GetInvertColor(e.color));
    reg.WriteInteger("BackgroundColor", e.color);
}

// Writes no password: the dialog has to find that in a saved entry that matches. A null sort
// leaves "Sort" unwritten, while an empty string that is not null would be stored as an empty
// order.
void writeLastLogon(const QString &user, const QString &database, const QString &server, const QString &windows,
                    const QString &sort = QString())
{
    TzkRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kDatabaseKey, true));
    reg.WriteString("UserID", user);
    reg.WriteString("Database", database);
    reg.WriteString("Server", server);
    reg.WriteString("Windows", windows);
    if (!sort.isNull())
        reg.WriteString("Sort", sort);
}

// Sorted, so that comparisons do not depend on how the store lists its keys. A missing DATABASE
// key and one without subkeys both give an empty list; a test that must tell them apart asks
// KeyExists.
QStringList subKeys()
{
    TzkRegistry reg;
    if (!reg.OpenKey(kDatabaseKey, false))
        return {};
    QStringList names = reg.GetKeyNames();
    names.sort();
    return names;
}

QString readValue(const QString &key, const QString &name)
{
    TzkRegistry reg;
    if (!reg.OpenKey(key, false) || !reg.ValueExists(name))
        return QStringLiteral("<none>");
    return reg.GetDataType(name) == RegDataType::String ? reg.ReadString(name) : QString::number(reg.ReadInteger(name));
}

// Reads the store key kept with each row, top to bottom, so that a test can check the order of the
// list without comparing captions.
QStringList listedKeys(const TfrmLogon &dialog)
{
    QStringList keys;
    for (int i = 0; i < dialog.lstUserID->ItemCount(); ++i)
        keys << dialog.SubItems(i).value(TfrmLogon::siKey);
    return keys;
}

// Adds the modal round trip to the shown main window. The assertions on the dialog run inside the
// handler, while ShowWindow is still on the stack.
class LogonTest : public ShownMainWindowTest
{
protected:
    // Runs the logon; `act` works the dialog as the user would.
    bool runLogon(const std::function<void(TfrmLogon *)> &act, const QString &user = QString())
    {
        // Registered first, because ShowWindow does not return until the dialog is done. The
        // handler must therefore end by closing the dialog, with OK or Cancel.
        WhenModal([act](QWidget *w) { act(qobject_cast<TfrmLogon *>(w)); });
        // The result tells whether a connection was made: true after a logon that succeeds, false
        // when a refused one is cancelled.
        return TfrmLogon::ShowWindow(QString(), user, QString(), QString(), false);
    }
};

// Checks how the stored order is merged with the keys that exist, then which values a list item
// carries and what stands in for values that are missing.
TEST_F(LogonTest, SavedConnectionsLoadInTheirOrderEachOnce)
{
    const struct
    {
        const char *name;
        QStringList keys;
        // Passed on as a null QString, so that writeLastLogon leaves the value out instead of
        // writing an empty one.
        const char *sort; // nullptr: no "Sort"
        // In the second case DB009 has no subkey and drops out; DB001 and db001 name the same key,
        // so the later mention wins with its own spelling; DB002 is not in the order and is
        // appended. That gives DB000, db001, DB002.
        QStringList listed;
    } cases[] = {
        {"in the stored order",
         {"DB000", "DB001", "DB002"},
         "DB002\r\nDB000\r\nDB001\r\n",
         {"DB002", "DB000", "DB001"}},
        {"a deleted key is dropped, a key named twice keeps its later place, a new key comes last",
         {"DB000", "DB001", "DB002"},
         "DB001\r\nDB009\r\nDB000\r\ndb001\r\n",
         {"DB000", "db001", "DB002"}},
        {"no order: as the store lists them", {"DB001", "DB000"}, nullptr, {"DB000", "DB001"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the keys of the case before would still exist and be appended as new ones.
        TestEnv::resetRegistry();
        for (const QString &key : c.keys)
            writeEntry(key, {"user" + key, "", "srv", "0", "pw", "", clBtnFace});
        writeLastLogon("", "", "", "0", c.sort ? QString::fromLatin1(c.sort) : QString());
        TfrmLogon dialog(main.get());
        dialog.LoadConnectionList();
        EXPECT_EQ(listedKeys(dialog), c.listed);
    }

    // What an item holds.
    TestEnv::resetRegistry();
    // The blanks around the password must survive loading, and a Windows entry still keeps its
    // user and password in the list.
    writeEntry("DB000", {"sa", "SalesDB", "db1", "-1", " secret ", "本番", 0xE6D8AD});
    writeEntry("DB001", {"sa", "", "db2", "0", "pw", "", clBtnFace});
    {
        TzkRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kDatabaseKey + "\\DB001", false));
        // Makes DB001 an incomplete entry, to show the defaults that loading puts in.
        reg.DeleteValue("BackgroundColor");
        reg.DeleteValue("ForegroundColor");
        reg.DeleteValue("Windows");
    }
    TfrmLogon dialog(main.get());
    dialog.LoadConnectionList();
    ASSERT_EQ(dialog.lstUserID->ItemCount(), 2);
    // The model shows three columns: user, server with database, and comment. The remaining values
    // are reached through SubItems.
    const QAbstractItemModel *shown = dialog.lstUserID->Model();
    EXPECT_EQ(shown->index(0, 0).data().toString(), "sa");
    EXPECT_EQ(shown->index(0, 1).data().toString(), "db1.SalesDB");
    EXPECT_EQ(shown->index(0, 2).data().toString(), "本番");
    // The order is caption, comment, password, server, database, windows, key, text colour,
    // background colour. Code that reads SubItems by index depends on it.
    EXPECT_EQ(dialog.SubItems(0), (QStringList{"db1.SalesDB", "本番", " secret ", "db1", "SalesDB", "-1", "DB000",
                                               QString::number(TzkConnectionManager::GetInvertColor(0xE6D8AD)),
                                               QString::number(0xE6D8AD)}));
    // With no database the caption is the server alone, "db2" without a dot. The missing values
    // read as "0" for windows, 0 for the text colour and clBtnFace for the background.
    EXPECT_EQ(dialog.SubItems(1),
              (QStringList{"db2", "", "pw", "db2", "", "0", "DB001", "0", QString::number(clBtnFace)}));
    EXPECT_FALSE(shown->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << "a colour mark";
}

// Follows the dialog from an empty store to one with a last logon, and shows that the stored
// windows value decides which boxes are usable.
TEST_F(LogonTest, FirstStartThenTheLastLogonWithItsSavedEntry)
{
    // No DATABASE key: everything empty, OK only with a server and a login.
    runLogon([](TfrmLogon *d) {
        EXPECT_EQ(d->lstUserID->ItemCount(), 0);
        EXPECT_EQ(d->txtServer->text(), "");
        EXPECT_FALSE(d->btnOk->isEnabled());
        d->txtServer->setText("srv");
        EXPECT_FALSE(d->btnOk->isEnabled());
        d->txtUserID->setText("  ");
        EXPECT_TRUE(d->btnOk->isEnabled()) << "blanks count until OK trims them";
        d->txtUserID->clear();
        // Windows authentication takes the place of the login, so the server typed above is now
        // enough for OK.
        d->chkSQLWindow->setChecked(true);
        EXPECT_TRUE(d->btnOk->isEnabled());
        d->btnCancel->click();
    });
    EXPECT_TRUE(subKeys().isEmpty());
    // subKeys() is empty for a missing key as well, so the absence of the key needs its own check.
    EXPECT_FALSE(TzkRegistry().KeyExists(kDatabaseKey)) << "a cancelled logon writes nothing";

    // The last logon names a saved entry: its password, comment and colour.
    writeLastLogon("Zkdemo", "salesdb", "SRV", "0");
    // Differs from the last logon in letter case alone, and still matches. The login box keeps the
    // spelling of the last logon, "Zkdemo", not that of the entry.
    writeEntry("DB000", {"zkdemo", "SalesDB", "srv", "0", "pw", "デモ", 0x90EE90});
    runLogon([](TfrmLogon *d) {
        EXPECT_EQ(d->txtUserID->text(), "Zkdemo");
        EXPECT_EQ(d->txtPassword->text(), "pw");
        EXPECT_EQ(d->txtComment->text(), "デモ");
        EXPECT_EQ(d->cbxPersonalColor->currentText(), "ライトグリーン");
        EXPECT_FALSE(d->chkSQLWindow->isChecked());
        d->btnCancel->click();
    });

    // Windows authentication ("-1", or anything but "0"): no login or password.
    for (const char *windows : {"-1", "1"}) {
        // A user is stored on purpose: the login box must stay empty all the same.
        writeLastLogon("sa", "", "srv", QString::fromLatin1(windows));
        runLogon([](TfrmLogon *d) {
            EXPECT_TRUE(d->chkSQLWindow->isChecked());
            EXPECT_FALSE(d->txtUserID->isEnabled());
            EXPECT_FALSE(d->txtPassword->isEnabled());
            EXPECT_EQ(d->txtUserID->text(), "");
            d->btnCancel->click();
        });
    }
}

// Every logon dialog, the first after start included, is centred on the
// main window, has neither minimise nor maximise box and masks with "*".
TEST_F(LogonTest, CentredOnTheMainWindowWithoutMinMaxAndMaskedWithStars)
{
    main->move(140, 90);
    processEvents();
    // Taken after the events of the move were processed, so that it is the centre the dialog will
    // use.
    const QPoint centre = main->geometry().center();
    // The second round covers a dialog opened after another one was closed.
    for (int i = 0; i < 2; ++i) {
        runLogon([&](TfrmLogon *d) {
            // A small tolerance, as halving odd widths and heights rounds the centre by a pixel.
            EXPECT_LE((d->geometry().center() - centre).manhattanLength(), 2);
            EXPECT_FALSE(d->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            EXPECT_EQ(
                d->txtPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, d->txtPassword),
                int('*'));
            d->btnCancel->click();
        });
    }
}

// OK stays enabled for a login of blanks, so the refusal has to come from the click itself, and
// the dialog must remain open for a correction.
TEST_F(LogonTest, OKRefusesAMissingLoginOrServer)
{
    // Filled from inside the handler and compared at the end: had no box appeared, it would still
    // be empty and the test would fail.
    QString message;
    runLogon([&message](TfrmLogon *d) {
        d->txtUserID->setText("   ");
        d->txtServer->setText(" srv ");
        // The logon dialog is itself modal, so it is passed as the window to look above; the
        // handler then waits for the message box instead of taking the dialog.
        WhenModal(
            [&message](QWidget *box) {
                message = box->findChild<QLabel *>(QStringLiteral("Message"))->text();
                box->close();
            },
            d);
        // Returns after the message box was closed, so the next lines see the dialog as the
        // refusal left it.
        d->btnOk->click();
        EXPECT_TRUE(d->isVisible());
        // The server was trimmed even though the logon was refused.
        EXPECT_EQ(d->txtServer->text(), "srv");
        d->btnCancel->click();
    });
    EXPECT_EQ(message, "ユーザー名を入力して下さい。");
}

// One run of saves in which each step builds on the store the step before left behind, so the
// blocks cannot be reordered.
TEST_F(LogonTest, SavingTheListNewEntriesTakeTheFirstFreeNumber)
{
    writeEntry("DB000", {"a", "", "s0", "0", "", "", clBtnFace});
    writeEntry("DB001", {"b", "", "s1", "0", "", "", clBtnFace});
    // The numbers 0, 1 and 3 leave a gap at 2, which the new entry further down must take.
    writeEntry("DB003", {"Zkdemo", "SalesDB", "SRV", "0", "old", "old comment", clBtnFace});
    writeLastLogon("", "", "", "0", "DB003\r\nDB001\r\nDB000\r\n");
    auto dialog = std::make_unique<TfrmLogon>(main.get());
    dialog->LoadConnectionList();
    // Sets every box a save reads except chkSave, which the steps switch on their own.
    auto fill = [&](const QString &user, const QString &server) {
        dialog->txtUserID->setText(user);
        dialog->txtServer->setText(server);
        dialog->cmbDataBase->setText("SalesDB");
        dialog->txtPassword->setText(" new pw ");
        dialog->txtComment->setText("新しいコメント");
        dialog->cbxPersonalColor->SetSelected(0xDDA0DD);
    };

    // Not to be saved: only the last logon and the order.
    fill("zkdemo", "srv2");
    dialog->SaveConnectionList(true);
    EXPECT_EQ(subKeys(), (QStringList{"DB000", "DB001", "DB003"}));
    // The last logon is stored even though the connection itself is not to be saved.
    EXPECT_EQ(readValue(kDatabaseKey, "Server"), "srv2");
    EXPECT_EQ(readValue(kDatabaseKey, "Sort"), "DB003\r\nDB001\r\nDB000\r\n");

    // The same connection in other letters: the entry is updated.
    dialog->chkSave->setChecked(true);
    // User, database and server together identify an entry, without regard to case: zkdemo,
    // SalesDB, srv finds DB003, stored as Zkdemo, SalesDB, SRV.
    fill("zkdemo", "srv");
    dialog->SaveConnectionList(true);
    EXPECT_EQ(subKeys(), (QStringList{"DB000", "DB001", "DB003"}));
    const QString db3 = kDatabaseKey + "\\DB003";
    EXPECT_EQ(UnscrambleText(readValue(db3, "Password")), " new pw ");
    EXPECT_EQ(readValue(db3, "Comment"), "新しいコメント");
    EXPECT_EQ(readValue(db3, "BackgroundColor"), QString::number(0xDDA0DD));
    EXPECT_EQ(readValue(db3, "ForegroundColor"), QString::number(TzkConnectionManager::GetInvertColor(0xDDA0DD)));
    EXPECT_EQ(readValue(db3, "UserID"), "Zkdemo") << "not rewritten";
    // Unlike the user, the server does take the new spelling.
    EXPECT_EQ(readValue(db3, "Server"), "srv");

    // A new connection fills the gap; the order learns of it at the next load.
    fill("zkdemo", "srv2");
    // The same user on another server is another connection, so DB003 is left alone and DB002, the
    // first free number, is created.
    dialog->SaveConnectionList(true);
    EXPECT_EQ(subKeys(), (QStringList{"DB000", "DB001", "DB002", "DB003"}));
    EXPECT_EQ(readValue(kDatabaseKey + "\\DB002", "UserID"), "zkdemo");
    EXPECT_EQ(readValue(kDatabaseKey + "\\DB002", "Server"), "srv2");
    // The order is written from the rows in the list, and the new entry has no row until the list
    // is loaded again.
    EXPECT_EQ(readValue(kDatabaseKey, "Sort"), "DB003\r\nDB001\r\nDB000\r\n");
    dialog->LoadConnectionList();
    EXPECT_EQ(listedKeys(*dialog), (QStringList{"DB003", "DB001", "DB000", "DB002"}));

    // Reordering reaches the store with the next save; deleting at once.
    dialog->lstUserID->ShowFoundItem(3);
    // Row 3 is the last of four, so there is nothing below to change places with.
    EXPECT_FALSE(dialog->actDown->isEnabled());
    dialog->actUp->trigger();
    EXPECT_EQ(listedKeys(*dialog), (QStringList{"DB003", "DB001", "DB002", "DB000"}));
    // The selection moves along with the row, so the delete below hits DB002 and not the row that
    // took its old place.
    EXPECT_EQ(dialog->SubItems(dialog->lstUserID->SelectedIndex()).value(TfrmLogon::siKey), "DB002");
    dialog->actDel->trigger();
    EXPECT_EQ(subKeys(), (QStringList{"DB000", "DB001", "DB003"}));
    // The boxes still hold the connection just deleted; with saving on, the next call would create
    // it again.
    dialog->chkSave->setChecked(false);
    dialog->SaveConnectionList(false);
    // The move was undone in effect by the delete, so the stored order is again the three keys it
    // began with.
    EXPECT_EQ(readValue(kDatabaseKey, "Sort"), "DB003\r\nDB001\r\nDB000\r\n");
}

// The colour box has named colours plus one custom entry at index 0, which stands for whatever
// colour has no name.
TEST_F(LogonTest, ColoursNamedCustomAndACancelledChoice)
{
    TfrmLogon dialog(main.get());
    TColorBoxEx *box = dialog.cbxPersonalColor;
    ASSERT_EQ(box->count(), 11);
    EXPECT_EQ(box->itemText(0), "カスタム...");
    EXPECT_EQ(box->currentText(), "デフォルト");
    EXPECT_EQ(box->Selected(), clBtnFace);
    box->SetSelected(0xF0CAA6);
    EXPECT_EQ(box->currentText(), "スカイブルー");
    // Not among the named colours, so the box falls back to the custom entry and that entry
    // carries the value.
    box->SetSelected(0x123456);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->Selected(), 0x123456);

    // Choosing the custom entry opens the colour dialog; cancelling it
    // leaves the colour that was selected.
    box->SetSelected(0xDCDCDC);
    // Setting the index from code does not emit activated, so the user's choice is completed by
    // emitting it below.
    box->setCurrentIndex(0);
    // Must be in place before the signal, since the colour dialog blocks inside the emit.
    WhenModal([](QWidget *w) { w->close(); });
    emit box->activated(0);
    EXPECT_EQ(box->currentText(), "ゲインズボロ");
    EXPECT_EQ(box->Selected(), 0xDCDCDC);
}

// The main road through the real driver: a saved connection, a refused
// logon and the retry with everything typed.
class LogonServerTest : public LogonTest
{
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests can rely on a
    // running server. The inline rule adds a login that is refused to those of the demo rules.
    void SetUp() override
    {
        LogonTest::SetUp();
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(server.loadRulesText("rule login: ^refused_user$\n", "inline", &error)) << error.toStdString();
        // Port 0 lets the system pick a free one, so the address can be built only after the
        // start.
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        // SQL Server notation: host and port are separated by a comma, not a colon.
        address = QStringLiteral("127.0.0.1,%1").arg(server.port());
    }
    // Leaves out the SET TEXTSIZE statements, so that the expected list holds the other statements
    // in the order sent. It filters a copy; the server's own record stays whole.
    QStringList statementsAfterLogon() const
    {
        QStringList sent = server.statements();
        sent.removeIf([](const QString &s) { return s.startsWith(QLatin1String("SET TEXTSIZE")); });
        return sent;
    }
    TdsServer server;
    QString address;
};

// The last logon fills in the connection and the matching entry its password, so a bare click on
// OK is enough to log on.
TEST_F(LogonServerTest, ASavedConnectionOpensTheConnectionWindow)
{
    writeLastLogon("zkdemo", "SalesDB", address, "0");
    writeEntry("DB000", {"zkdemo", "SalesDB", address, "0", "demo", "デモ用テストサーバー", 0xFFFFE0});
    ASSERT_TRUE(runLogon([](TfrmLogon *d) { d->btnOk->click(); }));
    const QList<QMdiSubWindow *> windows = main->MDIClient()->subWindowList();
    ASSERT_EQ(windows.size(), 1);
    auto *form = qobject_cast<TfrmObject *>(windows.first()->widget());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "オブジェクトリスト - zkdemo @ " + address + ".SalesDB");
    // An exact list in exact order: a query added to or moved within the logon or the first
    // filling of the tree has to be changed here too.
    EXPECT_EQ(statementsAfterLogon(),
              (QStringList{"select SERVERPROPERTY('productversion')", "select serverproperty('Edition')",
                           "select db_name()", "select suser_sname()", "select user_name()",
                           "select default_schema_name from sys.database_principals where name = user_name()",
                           "select @@SPID",
                           // the tree
                           "select name from master.dbo.sysdatabases where has_dbaccess(name) = 1",
                           "SELECT SERVERPROPERTY(N'productversion')"}));
    ASSERT_EQ(server.logins().size(), 1);
    EXPECT_EQ(server.logins().first().user, "zkdemo");
    EXPECT_EQ(server.logins().first().password, "demo");
    EXPECT_EQ(server.logins().first().database, "SalesDB");
    EXPECT_EQ(form->DBVer, 15);
    EXPECT_EQ(form->g_Schema, "dbo");
    // The entry's colour has to reach the connection manager, where it is looked up by the
    // window's MYSID.
    EXPECT_EQ(ConnectionManager->GetBackgroundColor(form->MYSID), 0xFFFFE0);
    // No order was stored before; the successful logon wrote one.
    EXPECT_EQ(readValue(kDatabaseKey, "Sort"), "DB000\r\n");
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

// Works three dialogs in a nested chain. Each handler registers the next one before it clicks OK,
// because the next dialog opens before the control comes back to it.
TEST_F(LogonServerTest, ARefusedLogonReopensWithEverythingTyped)
{
    // Blanks at both ends and inside, to show that the password reaches the retry, the server and
    // the store unchanged.
    const QString password = QStringLiteral("  p w  ");
    auto fillIn = [&](TfrmLogon *d, const QString &user, bool encrypt) {
        d->txtUserID->setText(user);
        d->txtPassword->setText(password);
        // These blanks and the one after the database must be gone when the dialog reopens, as
        // expectTyped compares with the trimmed texts.
        d->txtServer->setText(" " + address + " ");
        d->cmbDataBase->setText("SalesDB ");
        d->txtComment->setText("検証用");
        d->cbxPersonalColor->SetSelected(0x90EE90);
        d->chkSave->setChecked(true);
        d->chkEncrypt->setChecked(encrypt);
    };
    auto expectTyped = [&](TfrmLogon *d, const QString &user, bool encrypt) {
        EXPECT_EQ(d->txtUserID->text(), user);
        EXPECT_EQ(d->txtPassword->text(), password) << "never trimmed";
        EXPECT_EQ(d->txtServer->text(), address);
        EXPECT_EQ(d->cmbDataBase->text(), "SalesDB");
        EXPECT_EQ(d->txtComment->text(), "検証用");
        EXPECT_EQ(d->cbxPersonalColor->currentText(), "ライトグリーン");
        EXPECT_TRUE(d->chkSave->isChecked());
        EXPECT_EQ(d->chkEncrypt->isChecked(), encrypt);
        EXPECT_FALSE(d->chkSQLWindow->isChecked());
    };
    // Counts the dialogs worked. Expectations in a handler that never ran could not fail, so the
    // count of 3 is what proves they were checked.
    int rounds = 0;
    // 1: refused by the server; 2: the retry asks for encryption, which this
    // server does not offer; 3: the retry still asks for it, and logs on
    // without it only when told.
    const bool created = runLogon([&](TfrmLogon *d) {
        ++rounds;
        fillIn(d, "refused_user", false);
        WhenModal([&](QWidget *w) {
            auto *retry = qobject_cast<TfrmLogon *>(w);
            ++rounds;
            expectTyped(retry, "refused_user", false);
            retry->txtUserID->setText("zkdemo");
            retry->chkEncrypt->setChecked(true);
            WhenModal([&](QWidget *w) {
                auto *last = qobject_cast<TfrmLogon *>(w);
                ++rounds;
                expectTyped(last, "zkdemo", true);
                last->chkEncrypt->setChecked(false);
                last->btnOk->click();
            });
            retry->btnOk->click();
        });
        d->btnOk->click();
    });
    EXPECT_TRUE(created);
    EXPECT_EQ(rounds, 3);
    // Three tries and two messages: the third logged on.
    ASSERT_EQ(ShownExceptions().size(), 2);
    EXPECT_TRUE(ShownExceptions().at(0).contains("Login failed for user 'refused_user'."))
        << ShownExceptions().at(0).toStdString();
    EXPECT_EQ(main->MDIClient()->subWindowList().size(), 1);
    const QList<TdsLoginRecord> logins = server.logins();
    ASSERT_FALSE(logins.isEmpty());
    // The last record is the one that counts, since earlier tries may have left records as well.
    EXPECT_EQ(logins.last().user, "zkdemo");
    EXPECT_EQ(logins.last().password, password);
    // Three tries with saving ticked leave a single entry.
    EXPECT_EQ(subKeys(), QStringList{"DB000"});
    EXPECT_EQ(UnscrambleText(readValue(kDatabaseKey + "\\DB000", "Password")), password);
    EXPECT_EQ(readValue(kDatabaseKey, "Server"), address);
}

TEST_F(LogonServerTest, ARefusedWindowsLogonReopensWithWindowsAuthentication)
{
    // No Kerberos ticket: the driver refuses the Windows logon itself.
    QTemporaryDir dir;
    // A null array means the variable was not set at all, which differs from set but empty; the
    // restore below depends on that difference.
    const QByteArray saved = qgetenv("KRB5CCNAME");
    // Names a file inside a new, empty folder, so no ticket cache can be found whatever the
    // machine holds. The setting applies to the whole process and has to be put back for later
    // tests.
    qputenv("KRB5CCNAME", "FILE:" + dir.filePath("no-cache").toLocal8Bit());
    int rounds = 0;
    const bool created = runLogon([&](TfrmLogon *d) {
        ++rounds;
        d->chkSQLWindow->setChecked(true);
        d->txtServer->setText(address);
        d->cmbDataBase->setText("SalesDB");
        d->chkEncrypt->setChecked(true);
        WhenModal([&](QWidget *w) {
            auto *retry = qobject_cast<TfrmLogon *>(w);
            ++rounds;
            EXPECT_TRUE(retry->chkSQLWindow->isChecked());
            EXPECT_FALSE(retry->txtUserID->isEnabled());
            EXPECT_EQ(retry->txtUserID->text(), "");
            EXPECT_EQ(retry->txtServer->text(), address);
            EXPECT_EQ(retry->cmbDataBase->text(), "SalesDB");
            EXPECT_TRUE(retry->chkEncrypt->isChecked());
            // Cancelling the retry ends the logon without a connection, so runLogon returns false.
            retry->btnCancel->click();
        });
        d->btnOk->click();
    });
    if (saved.isNull())
        qunsetenv("KRB5CCNAME");
    else
        qputenv("KRB5CCNAME", saved);
    EXPECT_FALSE(created);
    EXPECT_EQ(rounds, 2);
    // One failed try gives one message; the cancel adds none.
    EXPECT_EQ(ShownExceptions().size(), 1);
    EXPECT_TRUE(main->MDIClient()->subWindowList().isEmpty());
}

// No earlier version left saved connections on this machine: the import
// says so and the list stays as it was.
TEST_F(LogonTest, ImportOfEarlierConnectionsFindsNoneAndKeepsTheList)
{
    writeEntry("DB000", {"sa", "SalesDB", "db1", "-1", "pw", "", clBtnFace});
    TfrmLogon dialog(main.get());
    dialog.LoadConnectionList();
    const QStringList before = listedKeys(dialog);
    QString shown;
    // The message box is worked from here while ShowWindow is still running below, so its text has
    // to be copied out before the box is closed.
    WhenModal([&shown](QWidget *box) {
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
            shown = label->text();
        box->close();
    });
    // A silent abort: the application shows nothing for it. (Called as the
    // command calls it: an exception thrown through Qt's signal code would
    // leave Qt's bookkeeping behind.)
    EXPECT_THROW(TfrmConnection::ShowWindow(dialog.lstUserID), EAbort);
    EXPECT_EQ(shown, QStringLiteral("取込可能な接続情報が見つかりません。"));
    EXPECT_EQ(listedKeys(dialog), before);
    // Makes sure the list was not empty to begin with, as two empty lists would compare equal too.
    EXPECT_EQ(before, QStringList{QStringLiteral("DB000")});
}

} // namespace
