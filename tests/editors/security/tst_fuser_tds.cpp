#include "connection/testhelpers.h"

#include "controls/zkcomctrls.h"
#include "controls/zkstdctl.h"
#include "core/zkoption.h"
#include "editors/security/fuser.h"
#include "tds/tdsserver.h"

#include <gtest/gtest.h>

// The user editor through the real driver against the test server: the
// statements of a changed default schema and the reload arrive in order.
class UserEditorServerTest : public ShownMainWindowTest
{
protected:
    void TearDown() override
    {
        EditorServices() = saved;
        zkOption = options;
        main.reset();
        ShownMainWindowTest::TearDown();
    }
    TdsServer server;
    TEditorServices saved = EditorServices();
    TzkOption options = zkOption;
};

TEST_F(UserEditorServerTest, DefaultSchemaChangeAndReload)
{
    QString error;
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/editors/catalogue/user.rules", &error)) << error.toStdString();
    ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
    zkOption.UseLowerName = false;
    auto *form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                                QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    EditorServices().Preview = [](QStringList &, const QString &, const QString &, const QString &) { return true; };
    EditorServices().Execute = [](TfrmObject *owner, const QStringList &sql) { owner->ExecuteSQL(sql, false); };
    EditorServices().SaveBefore = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().SaveAfter = [](TfrmObject *, const QString &, const QString &, const QString &, int) {};
    EditorServices().Message = [](const QString &, int) { return IDOK; };

    TfrmUser *w = TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), "app",
                                                   [](TfrmUser &u) { u.SetOpenMode(omDefine); });
    ASSERT_TRUE(w);
    EXPECT_EQ(w->cmbLogin->currentText(), QStringLiteral("applogin"));
    // The resource page was read through the driver: the kanji schema's
    // name went as Unicode and found its permission.
    ASSERT_EQ(w->AGrants().size(), 4);
    EXPECT_EQ(w->AGrants()[3].Grantee, QStringLiteral("営業"));
    EXPECT_EQ(w->AGrants()[3].OldAut[7], QStringLiteral("G"));

    w->cmbDefSchema->setEditText(QStringLiteral("sales"));
    EXPECT_TRUE(w->Modified());
    server.clearLog();
    w->Compile();
    const QStringList sent = server.statements();
    auto at = [&sent](const QString &text, qsizetype from) {
        for (qsizetype i = from; i < sent.size(); ++i)
            if (sent[i].contains(text))
                return i;
        return qsizetype(-1);
    };
    const qsizetype use = at(QStringLiteral("use [SalesDB]"), 0);
    const qsizetype alter = at(QStringLiteral("ALTER USER app WITH DEFAULT_SCHEMA = sales"), 0);
    const qsizetype reload = at(QStringLiteral("u.name = @P1"), 0);
    ASSERT_GE(use, 0) << sent.join("\n---\n").toStdString();
    EXPECT_LT(use, alter) << sent.join("\n---\n").toStdString();
    EXPECT_LT(alter, reload) << sent.join("\n---\n").toStdString();
    // The reload's query puts the session into the user's database first.
    EXPECT_GE(at(QStringLiteral("use [SalesDB]"), alter + 1), 0);
    EXPECT_FALSE(w->Modified());
}
