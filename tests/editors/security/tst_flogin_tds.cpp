#include "connection/testhelpers.h"

#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "editors/security/flogin.h"
#include "tds/tdsserver.h"

#include "editors/refusedcompile.h"
#include "editors/security/demosecurityserver.h"
#include "support/runwindow/runwindowuser.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/rMemo.h"

#include <QDirIterator>
#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Messages come from the database layer's worker thread too.
QMutex g_mutex;
QStringList g_logged;

void CaptureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker lock(&g_mutex);
    g_logged << text;
}

} // namespace

// The login editor through the real driver against the test server: a new
// login mapped to two databases arrives as the previewed batches, then the
// reload reads it back; the typed password reaches neither the program's
// logging nor the source history.
class LoginEditorServerTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        qInstallMessageHandler(nullptr);
        QLoggingCategory::setFilterRules(QString());
        EditorServices() = saved;
        zkOption = options;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
    TEditorServices saved = EditorServices();
    TzkOption options = zkOption;
};

TEST_F(LoginEditorServerTest, NewLoginWithTwoUsersThenReload)
{
    const QString password = QStringLiteral("Zq7-秘密'pw");
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/user_login.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule contains: from sys.server_principals o left outer join syslanguages l\n"
                       "  params: ^@P1 = N'newbie'$\n"
                       "  result: logintype varchar(1), default_database_name nvarchar(128), alias nvarchar(128), "
                       "is_disabled bit\n"
                       "  row: '2', N'SalesDB', N'us_english', 0\n"
                       "rule regex: ^\\s*(CREATE LOGIN|CREATE USER|ALTER LOGIN)\\s\n"
                       "  rowcount: 0\n"),
        QStringLiteral("inline"), &error))
        << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    RegisterLoginEditorWindows(); // the source history writes through the script generator
    QTemporaryDir history;
    zkOption.UseLowerName = false;
    zkOption.SaveAfterSrc = true;
    zkOption.SaveAfterSrcDialog = false;
    zkOption.SaveAfterSrcDir = history.path() + QLatin1Char('/');
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    QStringList previewed;
    EditorServices().Preview = [&previewed](QStringList &sql, const QString &, const QString &, const QString &) {
        previewed = sql;
        return true;
    };
    EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, false); };
    // The script runs here, not in a run window whose count would be read.
    EditorServices().FailedBatches = [] { return 0; };
    EditorServices().SaveBefore = [](TfrmObject *owner, const QString &d, const QString &s, const QString &n, int k) {
        owner->SaveBeforeSource(d, s, n, k);
    };
    EditorServices().SaveAfter = [](TfrmObject *owner, const QString &d, const QString &s, const QString &n, int k) {
        owner->SaveAfterSource(d, s, n, k);
    };
    EditorServices().Message = [](const QString &, int) { return IDOK; };

    TfrmLogin *w = TfrmObjectEditor::Open<TfrmLogin>(form, QString(), QString(), QString());
    ASSERT_TRUE(w);
    w->txtName->setText(QStringLiteral("newbie"));
    w->txtPassword1->setText(password);
    w->txtPassword2->setText(password);
    w->cmbDatabase->setEditText(QStringLiteral("SalesDB"));
    int ticked = 0;
    for (int r = 1; r < w->grdUser->RowCount(); ++r) {
        const QString db = w->grdUser->Cells(TfrmLogin::ucDatabase, r);
        if (db == QLatin1String("SalesDB") || db == QStringLiteral("人事DB")) {
            w->grdUser->SetChecked(TfrmLogin::ucMapped, r, true);
            ++ticked;
        }
    }
    ASSERT_EQ(ticked, 2);

    QLoggingCategory::setFilterRules(QStringLiteral("zk.*=true"));
    g_logged.clear();
    qInstallMessageHandler(CaptureMessage);
    server.clearLog();
    w->Compile();
    qInstallMessageHandler(nullptr);
    QLoggingCategory::setFilterRules(QString());

    // The batches as previewed, one statement each, in order; the reload
    // reads the new login.
    QStringList batches;
    QString batch;
    for (const QString &line : previewed) {
        if (line.trimmed().compare(QLatin1String("go"), Qt::CaseInsensitive) == 0) {
            batches << batch.trimmed();
            batch.clear();
        } else {
            batch += line + QStringLiteral("\n");
        }
    }
    // The login and its two users inside one transaction, which the server keeps.
    ASSERT_EQ(batches.size(), 9) << previewed.join("\n").toStdString();
    EXPECT_EQ(NotCommitted(server.statementFates()), QStringList());
    EXPECT_EQ(batches.value(2).section(QLatin1Char('\n'), 0, 0), QStringLiteral("CREATE LOGIN newbie WITH"));
    const QStringList sent = server.statements();
    qsizetype at = 0;
    for (const QString &b : batches) {
        const QString first = b.section(QLatin1Char('\n'), 0, 0).trimmed();
        qsizetype found = -1;
        for (qsizetype i = at; i < sent.size(); ++i)
            if (sent[i].contains(first)) {
                found = i;
                break;
            }
        ASSERT_GE(found, at) << first.toStdString() << "\n" << sent.join("\n---\n").toStdString();
        at = found + 1;
    }
    EXPECT_TRUE(sent[at - 1].contains(QStringLiteral("SET XACT_ABORT OFF")));
    bool reloaded = false;
    for (qsizetype i = at; i < sent.size(); ++i)
        reloaded = reloaded || sent[i].contains(QStringLiteral("from sys.server_principals o left outer join"));
    EXPECT_TRUE(reloaded);
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->cmbDatabase->currentText(), QStringLiteral("SalesDB"));
    // The password went to the server as a national literal.
    EXPECT_TRUE(sent.join("\n").contains(QStringLiteral("PASSWORD = N'Zq7-秘密''pw'")));

    // Neither the logging nor the source history carries the password.
    EXPECT_FALSE(g_logged.isEmpty()); // the categories did log
    for (const QString &m : std::as_const(g_logged))
        EXPECT_FALSE(m.contains(QStringLiteral("Zq7"))) << m.toStdString();
    int files = 0;
    for (QDirIterator it(history.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ++files;
        for (const QByteArray &enc : {password.toUtf8(), QByteArray("Zq7")})
            EXPECT_FALSE(bytes.contains(enc)) << it.filePath().toStdString();
        EXPECT_FALSE(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2)
                         .contains(QStringLiteral("Zq7")));
    }
    EXPECT_EQ(files, 1);
}

// A new login mapped to three databases whose second user the server
// refuses (it exists already), through the driver and the run's own window,
// however the user meets the refusal: the statements received end with the
// rollback, nothing of the change is sent after it, and the window is still
// a new login with what the user typed, so that a second 作成 can finish it.
TEST_F(LoginEditorServerTest, RefusedUserRollsTheNewLoginBack)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/user_login.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.loadRulesText(
        QStringLiteral("rule regex: ^\\s*CREATE USER \\[dup\\]\\]ユーザー\\]\n"
                       "  error: 15023, 1, 16, 1, User, group, or role 'dup]ユーザー' already exists in the current "
                       "database.\n"
                       "rule regex: ^\\s*(CREATE LOGIN|CREATE USER|SET XACT_ABORT)\\s\n"
                       "  rowcount: 0\n"),
        QStringLiteral("inline"), &error))
        << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    zkOption.UseLowerName = false;
    zkOption.SaveAfterSrc = false;
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };

    TfrmLogin *w = TfrmObjectEditor::Open<TfrmLogin>(form, QString(), QString(), QString());
    ASSERT_TRUE(w);
    w->txtName->setText(QStringLiteral("o'hara]"));
    w->txtPassword1->setText(QStringLiteral("pw"));
    w->txtPassword2->setText(QStringLiteral("pw"));
    int ticked = 0;
    for (int r = 1; r < w->grdUser->RowCount(); ++r) {
        const QString db = w->grdUser->Cells(TfrmLogin::ucDatabase, r);
        if (db != QLatin1String("SalesDB") && db != QLatin1String("InventoryDB") && db != QStringLiteral("人事DB"))
            continue;
        w->grdUser->SetChecked(TfrmLogin::ucMapped, r, true);
        // The second database, in the list's order.
        if (db == QLatin1String("SalesDB"))
            w->grdUser->SetCells(TfrmLogin::ucUser, r, QStringLiteral("dup]ユーザー"));
        if (db == QStringLiteral("人事DB"))
            w->grdUser->SetCells(TfrmLogin::ucSchema, r, QStringLiteral("販売"));
        ++ticked;
    }
    ASSERT_EQ(ticked, 3);
    const QStringList typed = w->grdUser->Cols(TfrmLogin::ucUser);

    // The login and the users in order, inside the transaction.
    const QString refused = QStringLiteral("CREATE USER [dup]]ユーザー] FOR LOGIN [o'hara]]]");
    for (const TRefusal refusal : kRefusals) {
        SCOPED_TRACE(RefusalName(refusal));
        const TRefusedCompile r = CompileRefused(server, form, refusal, refused, [w] { w->Compile(); });
        ExpectRolledBackAlone(r, refusal, QStringLiteral("already exists"));
    }
    const QStringList sent = server.statements();
    const auto at = [&sent](const QString &start) {
        for (qsizetype i = 0; i < sent.size(); ++i)
            if (sent.at(i).trimmed().startsWith(start))
                return i;
        return qsizetype(-1);
    };
    const qsizetype begin = at(QStringLiteral("BEGIN TRANSACTION"));
    EXPECT_GE(begin, 0) << sent.join("\n---\n").toStdString();
    EXPECT_LT(begin, at(QStringLiteral("CREATE LOGIN [o'hara]]] WITH")));
    EXPECT_LT(at(QStringLiteral("CREATE LOGIN [o'hara]]] WITH")),
              at(QStringLiteral("CREATE USER [o'hara]]] FOR LOGIN [o'hara]]]")));
    EXPECT_LT(at(QStringLiteral("CREATE USER [o'hara]]] FOR LOGIN [o'hara]]]")), at(refused));

    // The window as the user left it.
    EXPECT_TRUE(w->IsNew());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("LOGIN - 新規"));
    EXPECT_EQ(w->txtName->text(), QStringLiteral("o'hara]"));
    EXPECT_EQ(w->txtPassword1->text(), QStringLiteral("pw"));
    EXPECT_EQ(w->grdUser->Cols(TfrmLogin::ucUser), typed);
    EXPECT_TRUE(w->Modified());
}

// A text that gives demo_login another SID re-creates it. Its user mapping
// leaves the session in another database, and the server grants server
// permissions in master alone (4621), as SQL Server does: the give-back
// goes to master first, and the change completes.
TEST_F(DemoSecurityServerTest, LoginRecreatedWithItsServerPermissionsInMaster)
{
    TfrmLogin *w = TfrmObjectEditor::Open<TfrmLogin>(form, QString(), QString(), QStringLiteral("demo_login"),
                                                     [](TfrmLogin &l) { l.SetOpenMode(omSource); });
    ASSERT_TRUE(w);
    TzkMemo *memo = w->fraMemo->txtSQL;
    const QString text = memo->Lines()->GetTextStr();
    ASSERT_TRUE(text.contains(QStringLiteral("PASSWORD = N''"))) << text.toStdString();
    memo->Lines()->SetTextStr(
        QString(text).replace(QStringLiteral("PASSWORD = N''"), QStringLiteral("PASSWORD = N'' ,SID = 0x01")));
    // Outside master the server refuses a server permission.
    form->ExecuteSQL(QStringLiteral("use [SalesDB]"));
    EXPECT_THROW(form->ExecuteSQL(QStringLiteral("GRANT CONNECT SQL TO demo_login")), std::exception);
    server.clearLog();
    {
        TRunWindowUser user;
        w->Compile();
    }
    const QStringList steps{"BEGIN TRANSACTION",
                            "DROP LOGIN demo_login",
                            "CREATE LOGIN demo_login WITH",
                            "use [master]",
                            "GRANT CONNECT SQL TO demo_login",
                            "GRANT VIEW SERVER STATE TO demo_login WITH GRANT OPTION",
                            "GRANT IMPERSONATE ON LOGIN::[CORP\\tanaka] TO demo_login",
                            "COMMIT TRANSACTION"};
    EXPECT_EQ(stepsSent(steps), steps) << server.statements().join("\n---\n").toStdString();
    EXPECT_TRUE(server.statements().filter(QStringLiteral("ROLLBACK")).isEmpty());
    EXPECT_EQ(NotCommitted(server.statementFates()), QStringList());
    ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
    EXPECT_FALSE(w->Modified());
}
