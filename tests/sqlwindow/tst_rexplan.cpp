// The plan frame on the scripted backend: canned SHOWPLAN_ALL answers become
// the tree; the tree goes to the clipboard and to a workbook.
#include "explanfixture.h"
#include "common/refusals.h"

#include "support/scripted/scriptedbackend.h"
#include "support/xlsx/xlsxread.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Planning this text must give the five-node tree listed in the first case of the tree test, so a
// change here needs matching changes in that case and in explan.rules.
const char *const JoinText =
    "select o.id, c.name from orders o join customers c on c.id = o.customer_id where o.id = 5 order by c.name";

// Puts a scripted backend behind a real connection object and binds the plan frame to it, so tests
// check both the tree and the exact statements that were sent.
class ExplanPlanTest : public ExplanFrameTest
{
protected:
    void SetUp() override
    {
        ExplanFrameTest::SetUp();
        QString error;
        ASSERT_TRUE(script->LoadFile(ZK_FIXTURES_DIR "/explan.rules", &error)) << error.toStdString();
        // The backend gets the same script object that the fixture keeps, which is why a test can
        // read the log or load more rules after the connection is open.
        con.SetBackend(std::make_unique<TScriptedBackend>(script));
        con.Params().SetValue("User_Name", "sa");
        con.Open();
        bind(&con);
        // Opening and binding may leave entries in the log; clearing it lets a test count from its
        // own first statement.
        script->ClearLog();
    }
    // SetSQL keeps the text and ShowData plans it. Errors are not caught here, as some tests
    // expect them to come through.
    void plan(const QString &text)
    {
        frame->SetSQL(text);
        frame->ShowData();
    }

    // Declared before the connection, so the connection is destroyed first.
    std::shared_ptr<TScript> script = std::make_shared<TScript>();
    TFDConnection con;
};

// Markers become parameters unless the text starts with the word CREATE in either case. One
// leading space is enough to miss that rule, so the fourth text yields B, and "Creat" is no match
// either. The rule covers the whole text: in the second one neither the quoted :X nor the bare :b
// counts.
TEST_F(ExplanFrameTest, ParameterCreationFollowsTheCreateRuleUntrimmed)
{
    struct Case
    {
        const char *text;
        QStringList params;
    };
    // In this order: a CREATE text after one with markers must not keep them.
    const Case cases[] = {
        {"select * from t where a = :A and b = :B", {"A", "B"}},
        {"create view v as select * from t where a = ':X' or b = :B", {}},
        {"CREATE VIEW v AS SELECT :B", {}},
        {" create view v as select * from t where b = :B", {"B"}},
        {"Creat :A", {"A"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        frame->SetSQL(QString::fromUtf8(c.text));
        QStringList names;
        for (int i = 0; i < frame->qryData->Params().Count(); ++i)
            names << frame->qryData->Params().Items(i).Name();
        EXPECT_EQ(names, c.params);
        EXPECT_EQ(frame->qryData->SQL(), QString::fromUtf8(c.text));
        // Setting the text only prepares the query; it must not open it.
        EXPECT_FALSE(frame->qryData->Active());
    }
    // The frame keeps its text with CR LF line ends: the lone LF is widened, and the pair at the
    // end is not doubled. An empty text stays empty and gains no line end.
    frame->SetSQL(QStringLiteral("select 1\nfrom t\r\n"));
    EXPECT_EQ(frame->SQL(), QStringLiteral("select 1\r\nfrom t\r\n"));
    frame->SetSQL(QString());
    EXPECT_EQ(frame->SQL(), QString());
}

// Each expected line holds the operation, object, rows, row size, cost, share and node id,
// indented by two spaces per level. The share is the cost divided by a base taken from the first
// costed row: 0.1 of 0.123457 gives 81%. In the first case no node 5 is shown, and node 6 hangs
// from the root instead of being dropped.
TEST_F(ExplanPlanTest, PlanRowsBecomeATreeWithCostsAndShares)
{
    struct Case
    {
        const char *name;
        QString text;
        QStringList tree;
    };
    // The second statement becomes a child of the first and is measured against the first one's
    // cost: 0.25 of 0.5 is 50%, and 0.007812 of 0.5 is 1.56%, shown as 1.6%. Node ids start again
    // at 1 for it.
    const QStringList twoStatements = {
        "SELECT STATEMENT||10||0.5|100%|1",
        "  Table Scan|([Sales].[dbo].[t1])|10|15|0.5|100%|2",
        "  select * from t2||3||0.25|50%|1",
        "    Clustered Index Scan|([Sales].[dbo].[t2].[PK_t2])|3|19|0.007812|1.6%|2",
    };
    // In the last case the use row has no node of its own but still supplies the base: a cost of 1
    // shown as 50% means a base of 2.
    const Case cases[] = {
        {"one statement: skip rule, objects, small costs, a lost parent",
         QString::fromUtf8(JoinText),
         {
             "SELECT STATEMENT||1000000||0.123457|100%|1",
             "  Nested Loops||1000000|40|0.1|81%|2",
             "    Clustered Index Seek|([Sales].[dbo].[orders].[PK_orders] AS [o])|1|25|0.000004|0%|3",
             "    Table Scan|([Sales].[dbo].[customers] AS [c])|1000|21|0|0%|4",
             "  Sort||10|11|0|0%|6",
         }},
        {"two statements in one result", "select * from t1 select * from t2", twoStatements},
        {"two statements, a result each", "select * from t1; select * from t2", twoStatements},
        {"a costed use row first sets the base",
         "use Sales; select * from t3",
         {
             "SELECT STATEMENT||5||1|50%|1",
             "  Table Scan|([Sales].[dbo].[t3])|5|30|1|50%|2",
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case because exactly three entries are expected below.
        script->ClearLog();
        plan(c.text);
        EXPECT_EQ(TreeLines(frame->lstPlan), c.tree);
        EXPECT_FALSE(frame->qryPlan->Active());
        // Three plain batches, the text exactly as kept.
        const QList<TScriptEntry> log = script->Log();
        // Must be an ASSERT, since the next lines index the log up to entry 2.
        ASSERT_EQ(log.size(), 3);
        EXPECT_EQ(log.at(0).text, "set showplan_all on");
        EXPECT_EQ(log.at(1).text, frame->SQL());
        EXPECT_EQ(log.at(2).text, "set showplan_all off");
        for (const TScriptEntry &e : log)
            EXPECT_EQ(e.kind, TScriptEntry::Batch) << e.line().toStdString();
        // Everything shows: the first node with all its descendants.
        std::function<void(const TzkTreeNode *)> expanded = [&](const TzkTreeNode *node) {
            // Only nodes with children are checked, as a leaf has nothing to expand.
            if (node->HasChildren()) {
                EXPECT_TRUE(node->Expanded()) << node->Text().toStdString();
            }
            for (int i = 0; i < node->Count(); ++i)
                expanded(node->Item(i));
        };
        // Starting at the first top node is enough here, because further statements are placed
        // below it.
        expanded(frame->lstPlan->TopItem(0));
    }
    // A text with bind-variable markers is still sent as written.
    script->ClearLog();
    // The call fails, yet the log shows that the text reached the backend with its marker intact,
    // as a plain batch and with the CR LF that the frame adds to an unfinished last line.
    EXPECT_THROW(plan(QStringLiteral("select * from t where a = :A")), EDBError);
    EXPECT_EQ(script->Log().at(1).text, "select * from t where a = :A\r\n");
    EXPECT_EQ(script->Log().at(1).kind, TScriptEntry::Batch);
}

TEST_F(ExplanPlanTest, AFailedPlanLeavesAnEmptyTreeAndTheModeOff)
{
    // A successful plan fills the tree first; otherwise the count of zero after the failure would
    // prove nothing.
    plan(QString::fromUtf8(JoinText));
    ASSERT_GT(frame->lstPlan->NodeCount(), 0);
    script->ClearLog();
    // Written as try and catch, not EXPECT_THROW, because the server's error number is checked
    // too.
    try {
        plan(QStringLiteral("selec * from t1"));
        FAIL() << "the syntax error reaches the caller";
    } catch (const EDBError &e) {
        EXPECT_EQ(e.Errors().value(0).number, 102);
    }
    EXPECT_EQ(frame->lstPlan->NodeCount(), 0);
    EXPECT_FALSE(frame->qryPlan->Active());
    // The mode is switched off even though the statement between failed; left on, the session
    // would return plans in place of results.
    EXPECT_EQ(script->Statements(),
              (QStringList{"set showplan_all on", "selec * from t1\r\n", "set showplan_all off"}));
    EXPECT_FALSE(con.SessionHeld());

    // A refused mode: a warning once it is off again, nothing planned.
    ASSERT_TRUE(script->LoadText("rule exact: set showplan_all on\n"
                                 "  error: 262, 1, 14, 1, SHOWPLAN permission denied in database 'Sales'.\n"));
    script->ClearLog();
    QString warning;
    QStringList sentBeforeWarning;
    // The handler is set up before the call because the box blocks inside it. It copies the
    // statements sent so far, so the comparisons below show that the mode was switched off before
    // the warning appeared and that nothing followed it.
    WhenModal([&](QWidget *box) {
        sentBeforeWarning = script->Statements();
        warning = box->findChild<QLabel *>(QStringLiteral("Message"))->text();
        box->close();
    });
    // Unlike a syntax error, a refused mode ends in a message and no exception.
    EXPECT_NO_THROW(plan(QString::fromUtf8(JoinText)));
    EXPECT_EQ(warning, QStringLiteral("実行計画を使用できません。"));
    EXPECT_EQ(sentBeforeWarning, (QStringList{"set showplan_all on", "set showplan_all off"}));
    EXPECT_EQ(script->Statements(), sentBeforeWarning);
}

TEST_F(ExplanPlanTest, NothingElseRunsOnTheSessionWhilePlanning)
{
    // A timer that fires while the plan is read (a keep-alive, another
    // window's refresh) is refused instead of getting plan rows: a fault of
    // a timer that did not wait for the wait's end, which the refusal says.
    const TRefusalsExpected expected;
    TFDQuery other;
    other.SetConnection(&con);
    QString refused;
    // The timer can fire only while ShowPlan waits and lets events run, so the answer for t_slow
    // has to take longer than 50 ms. The error is caught inside the lambda because Qt does not
    // support exceptions passing through its event loop.
    QTimer::singleShot(50, [&] {
        try {
            other.Open(QStringLiteral("select @@spid"));
        } catch (const EDBError &e) {
            refused = e.message();
        }
    });
    frame->SetSQL(QStringLiteral("select * from t_slow"));
    EXPECT_NO_THROW(frame->ShowPlan());
    EXPECT_EQ(frame->lstPlan->NodeCount(), 2);
    EXPECT_TRUE(refused.contains(QStringLiteral("実行計画"))) << refused.toStdString();
    // The refusal came before anything was sent: the script never saw the other query.
    EXPECT_EQ(script->Statements().filter("@@spid").size(), 0);
    EXPECT_EQ(expected.Refusals().size(), 1);
    // The same query opens once planning is over, so the block ends with the plan.
    EXPECT_NO_THROW(other.Open(QStringLiteral("select @@spid")));
}

// Starts every output test from the four-node plan of two statements, with the copy question off
// and tabs as separator.
class ExplanOutputTest : public ExplanPlanTest
{
protected:
    void SetUp() override
    {
        ExplanPlanTest::SetUp();
        zkOption.PasteDialog = false;
        zkOption.PasteColumn = 0;
        plan(QStringLiteral("select * from t1 select * from t2"));
    }
    // Clicks the copy button, checks the closing message against the expected one and returns the
    // clipboard text. The capture is armed before the click, since the message appears during it.
    QString copy(const QString &told = QStringLiteral("クリップボードに出力しました。"))
    {
        QString done;
        CaptureMessage(&done);
        frame->btnCopyClick();
        EXPECT_EQ(done, told);
        return QGuiApplication::clipboard()->text();
    }
};

// The header ends with a separator but the node lines do not. Empty cells keep their tabs so that
// columns stay aligned. Below the root each level adds two spaces before the branch mark, giving
// two at the first level and four at the second.
TEST_F(ExplanOutputTest, CopyWritesTheHeaderAndIndentedNodesWithoutTheNodeId)
{
    const QString header = QStringLiteral("操作\tオブジェクト\t予測行数\t行平均サイズ\tCOST\tCOST(%)\t\r\n");
    EXPECT_EQ(copy(), header
                          + QStringLiteral(
                              "SELECT STATEMENT\t\t10\t\t0.5\t100%\r\n"
                              "  ┗Table Scan\t([Sales].[dbo].[t1])\t10\t15\t0.5\t100%\r\n"
                              "  ┗select * from t2\t\t3\t\t0.25\t50%\r\n"
                              "    ┗Clustered Index Scan\t([Sales].[dbo].[t2].[PK_t2])\t3\t19\t0.007812\t1.6%\r\n"));
    // Progress is told once per node, counted against the whole tree.
    EXPECT_EQ(mainForm.loops, (QStringList{"1/4", "2/4", "3/4", "4/4"}));
    EXPECT_GE(mainForm.defMessages, 1);

    // Commas through the question, stored back; commas in a cell stay as they are.
    zkOption.PasteDialog = true;
    frame->lstPlan->TopItem(0)->SetText(QStringLiteral("SELECT, STATEMENT"));
    QString question;
    QString done;
    WhenModal([&](QWidget *box) {
        question = box->findChild<QLabel *>(QStringLiteral("Message"))->text();
        const QList<QCheckBox *> checks = box->findChildren<QCheckBox *>();
        ASSERT_EQ(checks.size(), 1);
        EXPECT_EQ(checks.first()->text(), QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)"));
        EXPECT_FALSE(checks.first()->isChecked());
        checks.first()->click();
        CaptureMessage(&done); // the completion message follows
        box->findChild<QPushButton *>(QStringLiteral("Yes"))->click();
    });
    frame->btnCopyClick();
    EXPECT_EQ(question, QStringLiteral("結果をクリップボードにコピーしますか？"));
    EXPECT_EQ(done, QStringLiteral("クリップボードに出力しました。"));
    // The ticked box is stored as 1, the comma setting; the fixture had set 0 for tabs.
    EXPECT_EQ(zkOption.PasteColumn, 1);
    // Sections 0 to 1 are the header and the first node's line.
    EXPECT_EQ(QGuiApplication::clipboard()->text().section(QStringLiteral("\r\n"), 0, 1),
              QStringLiteral("操作,オブジェクト,予測行数,行平均サイズ,COST,COST(%),\r\n"
                             "SELECT, STATEMENT,,10,,0.5,100%"));

    // No ends the command with the clipboard untouched.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The question comes up again because PasteDialog is still on from the step before.
    WhenModal([](QWidget *box) { box->findChild<QPushButton *>(QStringLiteral("No"))->click(); });
    frame->btnCopyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(ExplanOutputTest, AnEmptyTreeCopiesTheHeaderAndEscapeKeepsTheLinesSoFar)
{
    showActive();
    // Of four nodes, the first two are already written when the third is announced, which gives
    // the counts in the message.
    mainForm.escapeAt = 3; // shown with the third node, stops before it
    const QStringList lines =
        copy(QStringLiteral("ESC キーにより中断しました。4 件中 2 件をクリップボードに出力しました。"))
            .split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines.size(), 4) << lines.join('|').toStdString(); // header, two nodes, the end
    EXPECT_TRUE(lines.at(2).startsWith(QStringLiteral("  ┗Table Scan\t")));

    mainForm.escapeAt = -1;
    // With no nodes left, the copy still succeeds and yields the header alone.
    frame->lstPlan->Clear();
    EXPECT_EQ(copy(), QStringLiteral("操作\tオブジェクト\t予測行数\t行平均サイズ\tCOST\tCOST(%)\t\r\n"));
}

TEST_F(ExplanOutputTest, TheWorkbookHoldsCaptionsIndentedNodesAndWidths)
{
    QTemporaryDir dir;
    // The trailing slash is needed because the target path is made by plain concatenation.
    const QString folder = dir.filePath(QStringLiteral("計画/出力")) + QLatin1Char('/');
    zkOption.ExcelDir = folder;
    zkOption.ExcelExt = QStringLiteral(".xlsx");

    // Writes to the name the dialog offers; `typed` replaces it. The
    // dialog's question before replacing a file is answered with Yes.
    auto save = [&](const QString &typed, QString *offered, bool replaces = false) {
        QString done;
        // Up to three boxes follow one another: the file dialog, the replace question and the
        // closing message. Each handler arms the next one before it does what opens that box.
        WhenModal([&](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            ASSERT_NE(dialog, nullptr);
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            *offered = edit->text();
            // A null string means keeping the offered name. The test for null, not for blank, lets
            // the name of three spaces be typed.
            if (!typed.isNull())
                edit->setText(typed);
            if (replaces) {
                WhenModal(
                    [&](QWidget *box) {
                        CaptureMessage(&done);
                        qobject_cast<QMessageBox *>(box)->button(QMessageBox::Yes)->click();
                    },
                    dialog);
            } else {
                CaptureMessage(&done);
            }
            // Called by name because accept is a protected slot in QFileDialog.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        frame->btnExcelClick();
        return done;
    };

    // The folder does not exist yet: the dialog starts elsewhere, so the
    // full name is typed; the writer creates the folders.
    QString offered;
    const QString target = folder + QStringLiteral("EXECUTEPLAN.xlsx");
    EXPECT_EQ(save(target, &offered), QStringLiteral("ファイルに出力しました。"));
    EXPECT_EQ(offered, QStringLiteral("EXECUTEPLAN.xlsx"));
    // The folder of the written file is what the option holds afterwards.
    EXPECT_EQ(zkOption.ExcelDir, folder);
    const QList<QStringList> cells = ReadXlsxCells(target);
    // As in the clipboard text the node id is left out, but here the caption row has no extra cell
    // at its end.
    EXPECT_EQ(cells, (QList<QStringList>{
                         {"操作", "オブジェクト", "予測行数", "行平均サイズ", "COST", "COST(%)"},
                         {"SELECT STATEMENT", "", "10", "", "0.5", "100%"},
                         {"  ┗Table Scan", "([Sales].[dbo].[t1])", "10", "15", "0.5", "100%"},
                         {"  ┗select * from t2", "", "3", "", "0.25", "50%"},
                         {"    ┗Clustered Index Scan", "([Sales].[dbo].[t2].[PK_t2])", "3", "19", "0.007812", "1.6%"},
                     }));
    const QString sheet = QString::fromUtf8(ReadZipEntries(target).value(QStringLiteral("xl/worksheets/sheet1.xml")));
    // The character after 50 must be a point or the closing quote, so 50 and 50.7 match while 500
    // does not.
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("<col min=\"1\" max=\"1\" width=\"50[.\"]"))))
        << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QRegularExpression(QStringLiteral("<col min=\"2\" max=\"2\" width=\"50[.\"]"))));
    // Every cell a string: none without a type.
    EXPECT_FALSE(sheet.contains(QRegularExpression(QStringLiteral("<c r=\"[A-Z]+[0-9]+\"( s=\"[0-9]+\")?>"))));

    // The next proposal is made unique; an existing file chosen is replaced.
    frame->lstPlan->Clear();
    // Accepting the offered 01 name creates that file, which is why the following proposal is 02.
    EXPECT_EQ(save(QString(), &offered), QStringLiteral("ファイルに出力しました。"));
    EXPECT_EQ(offered, QStringLiteral("EXECUTEPLAN01.xlsx"));
    // The bare name is resolved in the dialog's folder, which exists by now, so it meets the first
    // workbook and brings up the replace question.
    EXPECT_EQ(save(QStringLiteral("EXECUTEPLAN.xlsx"), &offered, true), QStringLiteral("ファイルに出力しました。"));
    EXPECT_EQ(offered, QStringLiteral("EXECUTEPLAN02.xlsx"));
    // The tree was cleared in between, so one caption row in place of five rows proves that the
    // old file was replaced.
    EXPECT_EQ(ReadXlsxCells(target).size(), 1);

    // A blank name is refused: nothing written, the folder kept.
    zkOption.ExcelDir = dir.path() + QLatin1Char('/');
    EXPECT_EQ(save(QStringLiteral("   "), &offered), QStringLiteral("ファイル名を入力して下さい。"));
    EXPECT_EQ(zkOption.ExcelDir, dir.path() + QLatin1Char('/'));
    // Only plain files are listed, so the folder made by the earlier saves does not count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

} // namespace

namespace {

// Whether a pixel inside the rectangle of the picture is near the colour.
bool hasColor(const QImage &image, const QRect &rect, QColor color)
{
    // Both ends are included, since QRect's bottom and right are the last row and column inside
    // it. An empty rectangle therefore finds nothing.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may be off by up to 39, which lets smoothed text edges count. Against
            // pure red, (216, 39, 39) matches and (215, 0, 0) does not.
            if (std::abs(c.red() - color.red()) < 40 && std::abs(c.green() - color.green()) < 40
                && std::abs(c.blue() - color.blue()) < 40)
                return true;
        }
    }
    return false;
}

TEST_F(ExplanPlanTest, ScreenshotOfAPlanWithATableScanInRed)
{
    host->resize(820, 260);
    host->setWindowTitle(QStringLiteral("実行計画"));
    showActive();
    plan(QString::fromUtf8(JoinText));
    TzkTreeView *tree = frame->lstPlan;
    TzkTreeNode *loops = tree->TopItem(0)->Item(0);
    // The second child of the loops node; the index seek comes first.
    TzkTreeNode *scan = loops->Item(1);
    ASSERT_EQ(scan->Text(), QStringLiteral("Table Scan"));
    // Another row than the scan is selected, because the selected row is drawn in highlight
    // colours and would hide the red.
    tree->SetSelected(loops);
    // The highlight is compared with the palette's active group below, so the tree should have the
    // focus when it is drawn.
    tree->setFocus();
    QTest::qWait(50);
    const QImage image = host->grab().toImage();
    image.save(QStringLiteral(ZK_BINARY_DIR) + QStringLiteral("/explan_screenshot.png"));

    // Gives a cell's rectangle in the picture's coordinates: visualRect answers relative to the
    // viewport, while the picture was taken of the host.
    auto rowRect = [&](TzkTreeNode *node, int column) {
        QRect r = tree->visualRect(tree->IndexOfNode(node, column));
        return QRect(tree->viewport()->mapTo(host.get(), r.topLeft()), r.size());
    };
    // The scan's text and its cost are red; the selected row is white on
    // the highlight colour.
    const QColor red(0xFF, 0, 0);
    EXPECT_TRUE(hasColor(image, rowRect(scan, 0), red));
    EXPECT_TRUE(hasColor(image, rowRect(scan, 4), red));
    // The root row must stay free of red, otherwise a tree drawn wholly in red would pass too.
    EXPECT_FALSE(hasColor(image, rowRect(tree->TopItem(0), 0), red));
    const QColor highlight = tree->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_TRUE(hasColor(image, rowRect(loops, 0), highlight));
    EXPECT_TRUE(hasColor(image, rowRect(loops, 0), Qt::white));
    EXPECT_FALSE(hasColor(image, rowRect(loops, 0), red));
    // An unset variable reads as 0, so a normal run does not wait here.
    const int hold = qEnvironmentVariableIntValue("ZK_SCREENSHOT_HOLD_MS");
    if (hold > 0)
        QTest::qWait(hold);
}

} // namespace
