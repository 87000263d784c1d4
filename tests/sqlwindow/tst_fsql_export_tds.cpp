// The SQL window through unixODBC and the FreeTDS driver against the test
// server: what a refresh before an export sends again.
#include "connection/testhelpers.h"

#include "controls/fcsvsql.h"
#include "controls/fxlssql.h"
#include "controls/rdata.h"
#include "core/zkstdctl.h"
#include "core/zkstsbar.h"
#include "core/modal.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/fsql.h"
#include "support/escapelook.h"
#include "support/xlsx/xlsxread.h"
#include "support/stop/stopwhenheld.h"
#include "tds/tdsserver.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs scripts in the SQL window, exports their results and compares three things: the batches the
// server logged, the dialogs shown and the contents of the output. The usual path is to run the
// editor's text, clear the server's log, queue answers in a ModalScript, call the frame's export
// button and then count with sent(). The answers must be queued before the call, since the export
// shows its dialogs while it runs. The tests change the global zkOption freely, because SetUp
// keeps a copy that TearDown puts back.
class SqlWindowExportServerTest : public ShownMainWindowTest
{
protected:
    void SetUp() override
    {
        ShownMainWindowTest::SetUp();
        // Copied before the first ASSERT: gtest calls TearDown even after a failed SetUp, which
        // would otherwise put back a default-constructed option set.
        saved = zkOption;
        // The byte-for-byte CSV expectations below hold under these settings: a header line with
        // the name in quotes, numbers without.
        zkOption.UpdateMode = false;
        zkOption.Encoding = 2;
        zkOption.CSVQuotation = 2;
        zkOption.CSVHeader = true;
        QString error;
        ASSERT_TRUE(server.loadRules(ZK_FIXTURES_DIR "/demo.rules", &error)) << error.toStdString();
        // A batch that fills zk_log from zk_t also contains "select a from zk_t". The tests expect
        // it to be answered with 7, the zk_log rule's row, and not with the 1 of the plain select.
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
        // The windows go first, while the server they are connected to still exists; form dangles
        // from here on.
        main.reset();
        zkOption = saved;
        ShownMainWindowTest::TearDown();
    }
    // How often the server was sent a batch holding this text.
    int sent(const QString &text) const
    {
        int n = 0;
        // Adds one per statement, however often the text stands in it. The tests clear the
        // server's log just before the step they measure, or the first run would be counted too.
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
        // Closes the one dialog of the first run. The surrounding block ends this script before
        // the export's own script is made.
        ModalScript report({[](QWidget *d) { qobject_cast<QDialog *>(d)->done(IDOK); }});
        w->actExecExecute();
    }
    // Three batches but two tabs: the insert yields no rows and so gets none.
    ASSERT_EQ(w->pagData->count(), 2);
    QTemporaryDir dir;
    // Each case exports one tab: the statement that must go again, the one that must not, and the
    // exact bytes of the file. The second tab's single row 2 under column b gives "b", a line end,
    // 2 and a line end.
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
        // Both cases write the same path. Without this the second could pass its open on the first
        // one's file; removing a file that is not there merely returns false.
        QFile::remove(file);
        ModalScript modal({[&](QWidget *d) {
                               auto *csv = qobject_cast<TfrmCSVSQL *>(d);
                               // A failed ASSERT returns from this lambda only; the dialog is then
                               // left unanswered and the checks after the export still run.
                               ASSERT_TRUE(csv);
                               csv->txtSaveFile->setText(file);
                               csv->chkRefresh->setChecked(true);
                               Click(csv->btnOk);
                           },
                           [](QWidget *d) { qobject_cast<QDialog *>(d)->done(IDOK); }});
        c.frame->btnCSVClick();
        // Two dialogs are expected, the export's settings and the closing message; fewer means
        // that the export ended early.
        EXPECT_EQ(modal.Done(), 2);
        // Exactly one also rules out a counting query wrapped around the select, since that would
        // contain the same text.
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
    // Set after the first run and before the export; TearDown puts the old values back.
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
                           // Button 1 lays the records out across: the column name stands first in
                           // the row and the values follow to its right. That is why one record
                           // gives the single row b, 2 below, and not two rows.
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
    // Exports with a refresh, presses the button of the given object name on the question, and
    // returns the text of each question asked. A list of one therefore means that the user was
    // asked exactly once.
    const auto exportCsv = [&](const QString &answer) {
        // Both locals stand before the script because its lambdas write to them by reference; they
        // must outlive it.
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
                               // The name stays empty if no button is the default or if the
                               // question never comes, and the check after the export then fails
                               // as well.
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
    // The insert and the select travel in one batch and both name zk_log, so zero here covers the
    // whole batch.
    EXPECT_EQ(sent(QStringLiteral("zk_log")), 0) << server.statements().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(w->fraData->qryData->Active()) << "the rows shown stay";

    server.clearLog();
    EXPECT_EQ(exportCsv(QStringLiteral("Yes")).size(), 1);
    EXPECT_EQ(sent(QStringLiteral("insert into zk_log")), 1);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\"a\"\r\n7\r\n"));
    // Cleared away so that the checks below for a missing file speak of their own export and not
    // of this one.
    QFile::remove(file);

    // A comment mark inside a bracketed name hides no statement after it,
    // and a query that takes a sequence value takes another at each run.
    const struct
    {
        const char *text;
        // The part that must not reach the server after No; it also tells whether the question has
        // to mention the sequence value.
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
        // The run just above has sent the statement once already; only what the export sends may
        // count.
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

// The export's progress in the status bar as a probe of TStopWhenHeld: the
// loop is under way ("held") while the bar shows a count past the first.
THeldProbe LoopUnderWay(const TfrmMain *main)
{
    const auto shown = [main] {
        // Digits only before the slash: "1200 / " matches, while "0 / " and a count with
        // separators such as "1,200 / " do not. Static, so the pattern is built once although the
        // probe is asked again and again.
        static const QRegularExpression counted(QStringLiteral("^[1-9][0-9]* / "));
        const QString text = main->stsMain()->PanelText(2);
        return counted.match(text).hasMatch() ? QStringList{QStringLiteral("export")} : QStringList{};
    };
    return {shown, shown};
}

// ESC while a copy or an export of the grid is under way: what was done so
// far is kept, and the message says how many records of how many, each
// count matching what the clipboard or the file holds.
TEST_F(SqlWindowExportServerTest, EscapeInACopyOrAnExportSaysHowMuchItDid)
{
    // The loop looks for ESC 100 ms apart, about as long as it takes to
    // write 200,000 records: its first look once under way may never come,
    // and the stop then finds no loop to stop. Looking at each of its polls
    // (20 ms apart) it meets several.
    const TEscapeLookEveryCall everyPoll;
    // The pattern for the message further down spells this number out as 200,000, so the two have
    // to be changed together.
    constexpr int total = 200000;
    ASSERT_TRUE(server.loadRulesText(QStringLiteral("rule exact: select id, name from zk_many\n"
                                                    "  result: id int, name nvarchar(20)\n"
                                                    "  rows: %1 generated: seq, N'名前 {n}'\n")
                                         .arg(total)));
    auto *w = new TfrmSQL(form);
    w->fraMemo->txtSQL->Lines()->SetTextStr(QStringLiteral("select id, name from zk_many"));
    w->actExecExecute();
    ASSERT_TRUE(w->fraData->qryData->Active());
    // All records must be there before the export starts, as the message gives this number as its
    // total.
    ASSERT_EQ(w->fraData->qryData->RecordCount(), total);
    zkOption.PasteDialog = false;
    zkOption.PasteHeader = true;
    zkOption.ExcelDialog = false;
    zkOption.ExcelForm.clear();
    zkOption.ExcelHeader = true;
    zkOption.CSVRefresh = false;
    zkOption.ExcelRefresh = false;
    // ESC counts for the active window, which the main window is again once
    // the export's dialog has closed.
    const auto backToMain = [this] { QApplication::setActiveWindow(main.get()); };
    // Needed once by hand: the clipboard case has no dialog before its export whose answer would
    // do it.
    backToMain();
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("x.csv"));
    const QString sql = dir.filePath(QStringLiteral("x.sql"));
    const QString xlsx = dir.filePath(QStringLiteral("x.xlsx"));
    // A file that cannot be opened reads as empty. The CSV count then comes to 0 - 1 = -1, which
    // can never equal a number of records done.
    const auto fileOf = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const struct
    {
        const char *name;
        QString did;
        std::function<void()> run;
        ModalScript::Act answer;            // the dialog before the export, if any
        // Text with a header has one line end more than records, so 4 line ends mean 3 records,
        // and the sheet likewise has one row more. The INSERT script has no header; there each
        // record is counted by the go line after it.
        std::function<qsizetype()> records; // what the output holds
    } cases[] = {
        {"clipboard", QStringLiteral("クリップボードに出力しました"), [w] { w->fraData->btnCopyClick(); }, nullptr,
         [] { return QApplication::clipboard()->text().count(QStringLiteral("\r\n")) - 1; }},
        {"CSV", QStringLiteral("CSVに出力しました"), [w] { w->fraData->btnCSVClick(); },
         [&](QWidget *d) {
             // Hides the fixture's member of the same name, the connection window, inside this
             // lambda.
             auto *form = qobject_cast<TfrmCSVSQL *>(d);
             ASSERT_TRUE(form);
             form->txtSaveFile->setText(csv);
             form->chkRefresh->setChecked(false);
             Click(form->btnOk);
             backToMain();
         },
         [&] { return fileOf(csv).count(QStringLiteral("\r\n")) - 1; }},
        {"INSERT", QStringLiteral("ファイルに出力しました"), [w] { w->fraData->btnInsertClick(); },
         [&](QWidget *d) {
             auto *dialog = qobject_cast<QFileDialog *>(d);
             ASSERT_TRUE(dialog);
             dialog->selectFile(sql);
             // QFileDialog declares accept() protected while QDialog has it public. Being virtual,
             // the call through the base still runs the file dialog's own version.
             static_cast<QDialog *>(dialog)->accept();
             backToMain();
         },
         [&] { return fileOf(sql).count(QStringLiteral("\r\ngo\r\n")); }},
        {"Excel", QStringLiteral("ファイルに出力しました"), [w] { w->fraData->btnExcelClick(); },
         [&](QWidget *d) {
             auto *xls = qobject_cast<TfrmXlsSQL *>(d);
             ASSERT_TRUE(xls);
             xls->txtSaveFile->setText(xlsx);
             xls->txtSheet->clear();
             xls->txtFormFile->clear();
             xls->txtRow->SetValueInt(1);
             xls->cmbColumn->setCurrentIndex(0);
             // Button 0 puts each record in a row of its own below the header, which is what lets
             // the rows be counted as records.
             xls->rdoExcelGroup->button(0)->setChecked(true);
             xls->chkRefresh->setChecked(false);
             Click(xls->btnOk);
             backToMain();
         },
         [&] { return ReadXlsxCells(xlsx).size() - 1; }},
    };
    // Captures the number of records done and the phrase saying where they went; the phrase is
    // compared with the case's did.
    static const QRegularExpression stopLine(
        QStringLiteral("^ESC キーにより中断しました。200,000 件中 ([0-9,]+) 件を(.+)。$"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString told;
        QList<ModalScript::Act> acts;
        // The clipboard case has a null act here, which must not be queued: its script holds the
        // closing message alone, the others hold two acts.
        if (c.answer)
            acts << c.answer;
        acts << [&told](QWidget *d) {
            // Without such a label told stays empty, and the match below reports it.
            if (const auto *label = d->findChild<QLabel *>(QStringLiteral("Message")))
                told = label->text();
            qobject_cast<QDialog *>(d)->done(IDOK);
        };
        ModalScript modal(acts);
        // Has to exist before the export is called, since that call returns only when the loop has
        // ended; ESC is pressed from within it.
        TStopWhenHeld stop(LoopUnderWay(main.get()), QStringLiteral("export"), PressEscape(main.get()));
        c.run();
        // An empty text means that the loop was seen under way and ESC was delivered; otherwise
        // the counts below would prove nothing.
        EXPECT_EQ(stop.Failure(), "");
        EXPECT_EQ(modal.Done(), int(acts.size()));
        const QRegularExpressionMatch m = stopLine.match(told);
        ASSERT_TRUE(m.hasMatch()) << told.toStdString();
        EXPECT_EQ(m.captured(2), c.did);
        // "12,300" becomes 12300. Text that is no number would give 0 and fail the next check.
        const qsizetype done = m.captured(1).remove(QLatin1Char(',')).toLongLong();
        EXPECT_GT(done, 0);
        // Strictly below the total, so the export was really cut short and did not finish before
        // ESC took effect.
        EXPECT_LT(done, total);
        // The number told to the user must be the number of complete records in the output,
        // neither one more nor one less.
        EXPECT_EQ(c.records(), done);
    }
}

} // namespace
