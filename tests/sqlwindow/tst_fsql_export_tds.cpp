// The SQL window through unixODBC and the FreeTDS driver against the test
// server: what a refresh before an export sends again.
#include "connection/testhelpers.h"

#include "controls/fcsvsql.h"
#include "controls/fxlssql.h"
#include "controls/rdata.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "support/xlsx/xlsxread.h"
#include "tds/tdsserver.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SqlWindowExportServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        saved = zkOption;
        zkOption.UpdateMode = false;
        zkOption.Encoding = 2;
        zkOption.CSVQuotation = 2;
        zkOption.CSVHeader = true;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        ASSERT_TRUE(
            server.loadRulesText(QStringLiteral("rule contains: insert into zk_log\n  rowcount: 1\n  result: a int\n"
                                                "  row: 7\n"
                                                "rule contains: insert into zk_t\n  rowcount: 3\n"
                                                "rule contains: select a from zk_t\n  result: a int\n  row: 1\n"
                                                "rule contains: select b from zk_u\n  result: b int\n  row: 2\n"),
                                 QStringLiteral("inline"), &error))
            << error.toStdString();
        ASSERT_TRUE(server.start(0, &error)) << error.toStdString();
        form = new TfrmObject(main.get(), QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("demo"),
                              QStringLiteral("127.0.0.1,%1").arg(server.port()), 0xFFFFE0, false);
    }
    void TearDown() override
    {
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    // How often the server was sent a batch holding this text.
    int sent(const QString &text) const
    {
        int n = 0;
        for (const QString &s : server.statements())
            n += s.contains(text, Qt::CaseInsensitive) ? 1 : 0;
        return n;
    }

    TdsServer server;
    TfrmObject *form = nullptr;
    TzkOption saved;
};

TEST_F(SqlWindowExportServerTest, ARefreshedCsvExportRunsOnlyItsSelectAgain)
{
    auto *w = new TfrmSQL(form);
    w->fraMemo->txtSQL->Lines()->SetTextStr(
        QStringLiteral("insert into zk_t values (1)\r\ngo\r\nselect a from zk_t\r\ngo\r\nselect b from zk_u"));
    {
        ModalScript report({[](QWidget *d) { qobject_cast<QDialog *>(d)->done(IDOK); }});
        w->actExecExecute();
    }
    ASSERT_EQ(w->pagData->count(), 2);
    QTemporaryDir dir;
    const struct
    {
        TfraData *frame;
        QString again;
        QString other;
        QByteArray csv;
    } cases[] = {{w->fraData, "select a from zk_t", "select b from zk_u", "\"a\"\r\n1\r\n"},
                 {w->fraDatas.last().data(), "select b from zk_u", "select a from zk_t", "\"b\"\r\n2\r\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.again.toStdString());
        server.clearLog();
        const QString file = dir.filePath(QStringLiteral("x.csv"));
        QFile::remove(file);
        ModalScript modal({[&](QWidget *d) {
                               auto *csv = qobject_cast<TfrmCSVSQL *>(d);
                               ASSERT_TRUE(csv);
                               csv->txtSaveFile->setText(file);
                               csv->chkRefresh->setChecked(true);
                               Click(csv->btnOk);
                           },
                           [](QWidget *d) { qobject_cast<QDialog *>(d)->done(IDOK); }});
        c.frame->btnCSVClick();
        EXPECT_EQ(modal.Done(), 2);
        EXPECT_EQ(sent(c.again), 1) << server.statements().join('\n').toStdString();
        EXPECT_EQ(sent(c.other), 0);
        EXPECT_EQ(sent(QStringLiteral("insert into zk_t")), 0) << "the editor's insert runs once only";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.csv);
    }
}

TEST_F(SqlWindowExportServerTest, ARefreshedExcelExportAcrossRunsOnlyItsSelectAgain)
{
    auto *w = new TfrmSQL(form);
    w->fraMemo->txtSQL->Lines()->SetTextStr(
        QStringLiteral("insert into zk_t values (1)\r\ngo\r\nselect a from zk_t\r\ngo\r\nselect b from zk_u"));
    {
        ModalScript report({[](QWidget *d) { qobject_cast<QDialog *>(d)->done(IDOK); }});
        w->actExecExecute();
    }
    ASSERT_EQ(w->pagData->count(), 2);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.xlsx"));
    zkOption.ExcelDialog = false;
    zkOption.ExcelForm.clear();
    zkOption.ExcelHeader = true;
    server.clearLog();
    ModalScript modal({[&](QWidget *d) {
                           auto *xls = qobject_cast<TfrmXlsSQL *>(d);
                           ASSERT_TRUE(xls);
                           xls->txtSaveFile->setText(file);
                           xls->txtSheet->clear();
                           xls->txtFormFile->clear();
                           xls->txtRow->SetValueInt(1);
                           xls->cmbColumn->setCurrentIndex(0);
                           xls->rdoExcelGroup->button(1)->setChecked(true);
                           xls->chkRefresh->setChecked(true);
                           Click(xls->btnOk);
                       },
                       [](QWidget *d) { qobject_cast<QDialog *>(d)->done(IDOK); }});
    w->fraDatas.last()->btnExcelClick();
    EXPECT_EQ(modal.Done(), 2);
    EXPECT_EQ(sent(QStringLiteral("select b from zk_u")), 1) << server.statements().join('\n').toStdString();
    EXPECT_EQ(sent(QStringLiteral("select a from zk_t")), 0);
    EXPECT_EQ(sent(QStringLiteral("insert into zk_t")), 0);
    EXPECT_EQ(sent(QStringLiteral("count(")), 0) << "across counts the fetched records";
    EXPECT_EQ(ReadXlsxCells(file), (QList<QStringList>{{"b", "2"}}));
}

// A batch that writes is run again for an export only when the user agrees:
// the question names that the statements run again and answers No by
// default; after No nothing is sent and nothing is written.
TEST_F(SqlWindowExportServerTest, ABatchThatWritesIsRunAgainOnlyAfterYes)
{
    auto *w = new TfrmSQL(form);
    w->fraMemo->txtSQL->Lines()->SetTextStr(
        QStringLiteral("insert into zk_log select a from zk_t\r\nselect a from zk_log"));
    w->actExecExecute();
    ASSERT_TRUE(w->fraData->qryData->Active());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("x.csv"));
    const auto exportCsv = [&](const QString &answer) {
        QStringList asked;
        QString defaultButton;
        ModalScript modal({[&](QWidget *d) {
                               auto *csv = qobject_cast<TfrmCSVSQL *>(d);
                               ASSERT_TRUE(csv);
                               csv->txtSaveFile->setText(file);
                               csv->chkRefresh->setChecked(true);
                               Click(csv->btnOk);
                           },
                           [&](QWidget *d) {
                               asked << d->findChild<QLabel *>(QStringLiteral("Message"))->text();
                               for (QPushButton *b : d->findChildren<QPushButton *>())
                                   if (b->isDefault())
                                       defaultButton = b->objectName();
                               Click(d->findChild<QPushButton *>(answer));
                           },
                           [](QWidget *d) { qobject_cast<QDialog *>(d)->done(IDOK); }});
        w->fraData->btnCSVClick();
        EXPECT_EQ(defaultButton, QStringLiteral("No"));
        return asked;
    };

    server.clearLog();
    const QStringList asked = exportCsv(QStringLiteral("No"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("もう一度実行"))) << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("INSERT"))) << asked[0].toStdString();
    EXPECT_EQ(sent(QStringLiteral("zk_log")), 0) << server.statements().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(w->fraData->qryData->Active()) << "the rows shown stay";

    server.clearLog();
    EXPECT_EQ(exportCsv(QStringLiteral("Yes")).size(), 1);
    EXPECT_EQ(sent(QStringLiteral("insert into zk_log")), 1);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\"a\"\r\n7\r\n"));
    QFile::remove(file);

    // A comment mark inside a bracketed name hides no statement after it,
    // and a query that takes a sequence value takes another at each run.
    const struct
    {
        const char *text;
        const char *written;
    } others[] = {
        {"select 1 as [a/*b]\r\ninsert into zk_log select a from zk_t -- */", "insert into zk_log"},
        {"select 1 as [a--b]\r\ninsert into zk_log select a from zk_t", "insert into zk_log"},
        {"SELECT NEXT VALUE FOR dbo.seq_OrderNo", "NEXT VALUE FOR"},
    };
    for (const auto &c : others) {
        SCOPED_TRACE(c.text);
        w->fraMemo->txtSQL->Lines()->SetTextStr(QString::fromUtf8(c.text));
        w->actExecExecute();
        ASSERT_TRUE(w->fraData->qryData->Active());
        server.clearLog();
        const QStringList question = exportCsv(QStringLiteral("No"));
        ASSERT_EQ(question.size(), 1);
        // The question names the sequence value where one is taken.
        EXPECT_EQ(question[0].contains("NEXT VALUE FOR"), QString::fromUtf8(c.written) == "NEXT VALUE FOR")
            << question[0].toStdString();
        EXPECT_EQ(sent(QString::fromUtf8(c.written)), 0) << server.statements().join('\n').toStdString();
        EXPECT_FALSE(QFile::exists(file));
    }
}

} // namespace
