#include "../core/modal.h"
#include "connection/testhelpers.h"

#include "core/zkreg.h"
#include "core/zksub.h"
#include "jobs/fsqlmemo.h"
#include "sqleditor/zkmemo.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class SqlMemoTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        form = logon();
    }
    // The statements of the check, each with its kind.
    QStringList batches() const
    {
        QStringList out;
        for (const TScriptEntry &e : script->Log())
            if (e.kind == TScriptEntry::Batch || e.kind == TScriptEntry::Rpc)
                out << (e.kind == TScriptEntry::Batch ? QStringLiteral("batch: ") : QStringLiteral("rpc: ")) + e.text;
        return out;
    }
    // Opens the dialog on `text`, runs the check and cancels; the messages shown.
    QStringList analyse(const QString &database, const QString &text)
    {
        QString comment = text;
        QStringList shown;
        WhenModal([&](QWidget *w) {
            auto *dialog = static_cast<TfrmSqlMemo *>(w);
            script->ClearLog();
            shown = MessagesDuring([&] { dialog->btnAnalyzeClick(); });
            dialog->btnCancel->click();
        });
        TfrmSqlMemo::ShowWindow(form, database, comment);
        return shown;
    }

    TfrmObject *form = nullptr;
};

TEST_F(SqlMemoTest, CancelKeepsTheTextAndOkWritesGoLinesApart)
{
    QString text = QStringLiteral("select 1\r\nGO\r\n go\r\nselect 2");
    QString title;
    WhenModal([&](QWidget *w) {
        auto *dialog = static_cast<TfrmSqlMemo *>(w);
        title = dialog->windowTitle();
        QTest::keyClicks(dialog->txtComment, QStringLiteral("x"));
        dialog->btnCancel->click();
    });
    EXPECT_EQ(TfrmSqlMemo::ShowWindow(form, QString(), text), 2);
    EXPECT_EQ(title, "SQLコマンドの編集");
    EXPECT_EQ(text, "select 1\r\nGO\r\n go\r\nselect 2");

    WhenModal([&](QWidget *w) { static_cast<TfrmSqlMemo *>(w)->btnOk->click(); });
    EXPECT_EQ(TfrmSqlMemo::ShowWindow(form, QString(), text), 1);
    // Only a line that is exactly "go" ends a batch of the job's script.
    EXPECT_EQ(text, "select 1\r\ngo \r\n go\r\nselect 2");
}

TEST_F(SqlMemoTest, AnalyseCompilesInTheDatabaseWithNoexecAsPlainBatches)
{
    rules("rule exact: select count(*) from Orders\n  rowcount: 0\n");
    // An empty database is master.
    EXPECT_EQ(analyse(QString(), QStringLiteral("select count(*)\r\nfrom Orders")),
              QStringList{"コマンドが正常に解析されました。"});
    EXPECT_EQ(batches(), (QStringList{"batch: USE [master]", "batch: SET NOEXEC ON",
                                      "batch: select count(*)\r\nfrom Orders", "batch: SET NOEXEC OFF"}));

    // Without UseLowerName a regular name stays bare.
    zkOption.UseLowerName = false;
    analyse(QStringLiteral("SalesDB"), QStringLiteral("select count(*) from Orders"));
    EXPECT_EQ(batches().first(), "batch: USE SalesDB");
}

TEST_F(SqlMemoTest, ASyntaxErrorIsShownAndNoexecIsSwitchedOff)
{
    rules("rule contains: selct\n  error: 102, 1, 15, 1, Incorrect syntax near 'selct'.\n");
    const QStringList shown = analyse(QStringLiteral("SalesDB"), QStringLiteral("selct 1"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().contains("Incorrect syntax near 'selct'.")) << shown.first().toStdString();
    EXPECT_EQ(batches().last(), "batch: SET NOEXEC OFF");
}

TEST_F(SqlMemoTest, AFailingUseReachesTheCallerAfterNoexecIsOff)
{
    rules("rule exact: USE [nodb]\n  error: 911, 1, 16, 1, Database 'nodb' does not exist.\n");
    QString comment = QStringLiteral("select 1");
    bool thrown = false;
    QStringList shown;
    WhenModal([&](QWidget *w) {
        auto *dialog = static_cast<TfrmSqlMemo *>(w);
        script->ClearLog();
        shown = MessagesDuring([&] {
            try {
                dialog->btnAnalyzeClick();
            } catch (const Exception &) {
                thrown = true;
            }
        });
        dialog->btnCancel->click();
    });
    TfrmSqlMemo::ShowWindow(form, QStringLiteral("nodb"), comment);
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(batches(), (QStringList{"batch: USE [nodb]", "batch: SET NOEXEC OFF"}));
}

TEST_F(SqlMemoTest, AnalyseIsOnlyOfferedForAText)
{
    QString comment;
    bool before = true;
    bool after = false;
    WhenModal([&](QWidget *w) {
        auto *dialog = static_cast<TfrmSqlMemo *>(w);
        before = dialog->btnAnalyze->isEnabled();
        QTest::keyClicks(dialog->txtComment, QStringLiteral("select 1"));
        after = dialog->btnAnalyze->isEnabled();
        dialog->btnCancel->click();
    });
    TfrmSqlMemo::ShowWindow(form, QString(), comment);
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
}

TEST_F(SqlMemoTest, ReopensAtItsLastSizeAndPosition)
{
    QString comment;
    WhenModal([&](QWidget *w) {
        w->resize(520, 330);
        w->move(40, 50);
        static_cast<TfrmSqlMemo *>(w)->btnCancel->click();
    });
    TfrmSqlMemo::ShowWindow(form, QString(), comment);
    QRect seen;
    WhenModal([&](QWidget *w) {
        seen = QRect(w->pos(), w->size());
        static_cast<TfrmSqlMemo *>(w)->btnCancel->click();
    });
    TfrmSqlMemo::ShowWindow(form, QString(), comment);
    EXPECT_EQ(seen, QRect(QPoint(40, 50), QSize(520, 330)));
}

} // namespace
