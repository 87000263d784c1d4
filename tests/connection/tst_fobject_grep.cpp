/*
 * Runs the object search from its dialog to the resulting list, without real script generation.
 * The fixture registers stub generators that log each request and write a script chosen by object
 * name. A test opens the connection window, fills the list and calls the search helper, which
 * answers the dialog and collects message texts. It then compares three records: the names the
 * generators were asked for, the captions left in the list, and the messages shown. Requests add
 * up over searches, so a test that searches more than once clears them in between. Two tests call
 * the dialog and the matching function directly.
 */
#include "listcommands.h"

#include "connection/fgrep.h"
#include "connection/fobject_script.h"
#include "core/modal.h"
#include "core/zksub_files.h"
#include "core/zkwindows.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"
#include "core/zkstdctl.h"

#include <QButtonGroup>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <memory>
#include <optional>

// The object source search: its dialog, and the command over stub
// generators that write fixed scripts.

namespace {

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// What a generator was asked for.
struct Call
{
    QString Name;
    QString Database;
    QString Table;
    // Taken from the options the generator received, not from the request, so it shows what the
    // search passed on whatever the global option says.
    bool Insert = false;
};

// The order matters: the first heading belongs to an item's caption, the others to its further
// fields in turn.
const QStringList kGrepColumns = {"オブジェクト名", "データベース名", "所有者", "タイプ", "作成日時", "コメント"};

class GrepTest : public ListCommandTest
{
protected:
    void SetUp() override
    {
        ListCommandTest::SetUp();
        // The global options outlive a test, so a copy is kept here for TearDown to put back.
        savedScript.emplace(ScriptOption);
        for (const char *c : {"TfrmTable", "TfrmView", "TfrmIndex"})
            RegisterScriptGenerator(
                u(c), [this](TfrmObject *, const TScriptRequest &r, const TScriptOption &o, TScriptSink &s) {
                    // Logged before the hook runs, so a call that ends in an exception still
                    // counts as made.
                    calls << Call{r.ObjectName, r.Database, r.TableName, o.Insert};
                    if (onCall)
                        onCall(r.ObjectName);
                    // An object without an entry gets this default, which contains CREATE; a
                    // search for "create" therefore hits it.
                    s.Write(scripts.value(r.ObjectName, u("CREATE TABLE x (a int)\r\n")));
                });
    }
    void TearDown() override
    {
        // The stubs hold a pointer to this fixture, so empty functions replace them before it is
        // gone.
        for (const char *c : {"TfrmTable", "TfrmView", "TfrmIndex"})
            RegisterScriptGenerator(u(c), {});
        // Rebuilds the global in place from the copy, which takes a copy constructor but no
        // assignment; its address stays the same.
        std::destroy_at(&ScriptOption);
        std::construct_at(&ScriptOption, *savedScript);
        ListCommandTest::TearDown();
    }
    // Makes the connection window the active MDI child of the active main
    // window, as a user's click does.
    void activate()
    {
        zkMainForm->Window()->activateWindow();
        QApplication::setActiveWindow(zkMainForm->Window());
        zkMainForm->MDIClient()->setActiveSubWindow(form->MDIFrame());
        processEvents();
    }
    // Runs the command, answering the dialog with the word, the mode (-1:
    // as proposed) and the case box; records the proposal and the messages.
    void search(const char *word, int mode, bool charCase)
    {
        activate();
        // Messages are kept per search; the calls, the scripts and the hook stay as the test left
        // them.
        shown.clear();
        // A watcher that goes with the call, so that it cannot act on a
        // later test's window when no message comes.
        AnswerModals boxes([&](QWidget *w) {
            auto *grep = qobject_cast<TfrmGrep *>(w);
            if (!grep) {
                // A modal window other than the search dialog is taken for a message box: its text
                // is noted and it is closed, so the command can go on.
                if (auto *label = w->findChild<QLabel *>(QStringLiteral("Message")))
                    shown << label->text();
                w->close();
                return true;
            }
            // The proposal must be read before the lines below overwrite it.
            proposedMode = grep->rdoObjectButtons->checkedId();
            proposedWord = grep->txtGrepWord->text();
            grep->txtGrepWord->setText(u(word));
            if (mode >= 0)
                grep->rdoObjectButtons->button(mode)->setChecked(true);
            grep->chkCharCase->setChecked(charCase);
            grep->btnOk->click();
            return true;
        });
        form->actObject->Find(QStringLiteral("actGrep"))->trigger();
        processEvents();
    }
    QStringList captions() const
    {
        QStringList out;
        for (int i = 0; i < form->lstObject->ItemCount(); ++i)
            out << form->lstObject->Item(i).Caption;
        return out;
    }
    QStringList calledNames() const
    {
        QStringList out;
        for (const Call &c : calls)
            out << c.Name;
        return out;
    }
    void listFive()
    {
        // All rows start out selected, and tests address them by index, 0 for t1 to 4 for v5.
        list({"SalesDB"}, kGrepColumns,
             {ListItem("t1", 45, {"SalesDB", "dbo", "TABLE"}), ListItem("t2", 45, {"SalesDB", "dbo", "TABLE"}),
              ListItem("t3", 45, {"SalesDB", "dbo", "TABLE"}), ListItem("v4", 47, {"SalesDB", "dbo", "VIEW"}),
              ListItem("v5", 47, {"SalesDB", "dbo", "VIEW"})});
        // The scripts differ in how they spell the word: upper case in t1 and v5, mixed in t2,
        // lower in v4, and not at all in t3. One word thus tells folded from exact matching.
        scripts = {{u("t1"), u("CREATE TABLE t1 (a int) -- SELECT\r\n")},
                   {u("t2"), u("CREATE TABLE t2 (a int) -- Select\r\n")},
                   {u("t3"), u("CREATE TABLE t3 (a int)\r\n")},
                   {u("v4"), u("CREATE VIEW v4 AS select a from t1\r\n")},
                   {u("v5"), u("CREATE VIEW v5 AS SELECT a FROM t2\r\n")}};
    }

    std::optional<TScriptOption> savedScript;
    QHash<QString, QString> scripts;
    QList<Call> calls;
    // Runs after the call is logged and before the script is written; if it throws, the sink gets
    // nothing from that object.
    std::function<void(const QString &name)> onCall;
    QStringList shown;
    int proposedMode = -1;
    QString proposedWord;
};

} // namespace

TEST_F(GrepTest, DialogProposesTheSetAndRefusesBlanks)
{
    // With nothing selected: the listed objects; Cancel writes nothing back.
    QString word = u("abc");
    int mode = 1;
    bool charCase = true;
    int checked = -1;
    bool boxTicked = true;
    WhenModal([&](QWidget *w) {
        auto *grep = qobject_cast<TfrmGrep *>(w);
        ASSERT_TRUE(grep);
        EXPECT_EQ(grep->windowTitle(), u("GREP"));
        if (qEnvironmentVariableIsSet("ZK_SCREENSHOT_DIR"))
            grep->grab().save(qEnvironmentVariable("ZK_SCREENSHOT_DIR") + QStringLiteral("/grep.png"));
        EXPECT_EQ(grep->txtGrepWord->text(), u("abc"));
        checked = grep->rdoObjectButtons->checkedId();
        boxTicked = grep->chkCharCase->isChecked();
        // Changed before Cancel, so that a value written back would show in the checks below.
        grep->txtGrepWord->setText(u("changed"));
        grep->btnCancel->click();
    });
    EXPECT_FALSE(TfrmGrep::ShowWindow(word, mode, charCase));
    EXPECT_EQ(checked, 1);
    EXPECT_FALSE(boxTicked) << "the case box starts clear every time";
    EXPECT_EQ(word, u("abc"));
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(charCase);

    // Blanks only: the warning, and the dialog stays; then a word is taken
    // upper-cased, as the case box is off.
    QString warning;
    bool stayed = false;
    mode = 0;
    WhenModal([&](QWidget *w) {
        auto *grep = qobject_cast<TfrmGrep *>(w);
        ASSERT_TRUE(grep);
        grep->txtGrepWord->setText(u("   "));
        // The warning opens inside the OK click and blocks it, so its answer has to be set up
        // before the click.
        WhenModal(
            [&](QWidget *box) {
                if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                    warning = label->text();
                box->close();
            },
            w);
        grep->btnOk->click();
        // The click returns once the warning is closed, so this tells whether the dialog outlived
        // it.
        stayed = grep->isVisible();
        // The blank inside the word is kept: "Sel ect" comes back as "SEL ECT".
        grep->txtGrepWord->setText(u("Sel ect"));
        grep->rdoObjectButtons->button(3)->setChecked(true);
        grep->btnOk->click();
    });
    EXPECT_TRUE(TfrmGrep::ShowWindow(word, mode, charCase));
    EXPECT_EQ(warning, u("検索する文字列を指定して下さい。"));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(word, u("SEL ECT"));
    EXPECT_EQ(mode, 3);
    EXPECT_FALSE(charCase);
}

TEST(GrepHitTest, FoldsBothSidesAlike)
{
    // With the case flag off the word arrives in upper case, full-width letters included, and the
    // script's case must not matter. With it on, both are compared as they stand, so "SELECT 1"
    // does not match "select".
    const struct
    {
        const char *script;
        const char *word; // as the dialog hands it over
        bool charCase;
        bool hit;
    } cases[] = {
        {"select 1", "SELECT", false, true},           {"Select 1", "SELECT", false, true},
        {"SELECT 1", "SELECT", false, true},           {"SELECT 1", "select", true, false},
        {"Select 1", "select", true, false},           {"select 1", "select", true, true},
        {"ｓｅｌｅｃｔ", "ＳＥＬＥＣＴ", false, true}, {"nothing here", "SELECT", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(GrepHit(u(c.script), u(c.word), c.charCase), c.hit);
    }
}

TEST_F(GrepTest, CaseTableAndNothingFound)
{
    open();
    const struct
    {
        const char *word;
        bool charCase;
        QStringList found;
    } cases[] = {
        {"select", false, {"t1", "t2", "v4", "v5"}},
        {"select", true, {"v4"}},
        {"nowhere", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        // A search leaves only its hits in the list, so each round fills it again.
        listFive();
        // Takes t3 out of the selection; the other four rows stay selected, which makes the dialog
        // propose mode 0. The search then picks mode 1, and t3 must be asked for all the same.
        form->lstObject->SetSelected(2, false);
        calls.clear();
        search(c.word, 1, c.charCase);
        EXPECT_EQ(proposedMode, 0) << "a selection proposes the selected objects";
        EXPECT_EQ(calledNames(), (QStringList{"t1", "t2", "t3", "v4", "v5"}));
        EXPECT_EQ(captions(), c.found);
        EXPECT_EQ(shown, QStringList{u("検索を完了しました。")});
        EXPECT_TRUE(form->lstObject->OnChange) << "the list's change handler is back";
        EXPECT_TRUE(form->lstTree->OnChange) << "the tree's change handler is back";
    }
    // Mode 0 searches the selected ones alone, in list order.
    listFive();
    // Unselecting rows 0 and 3 leaves t2, t3 and v5. All three are searched, but t3 lacks the
    // word, so two hits remain.
    form->lstObject->SetSelected(0, false);
    form->lstObject->SetSelected(3, false);
    calls.clear();
    // Passing -1 keeps the proposed mode, so this depends on the dialog proposing mode 0 by
    // itself.
    search("select", -1, false);
    EXPECT_EQ(calledNames(), (QStringList{"t2", "t3", "v5"}));
    EXPECT_EQ(captions(), (QStringList{"t2", "v5"}));
}

TEST_F(GrepTest, EscKeepsTheHitsSoFarWithoutMessage)
{
    open();
    // ESC after the second candidate's script, and ESC cancelling its
    // statement: the generator fails then, and the search ends all the same.
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled);
        listFive();
        calls.clear();
        // The flag is captured by value because the hook is a member and outlives the loop
        // variable.
        onCall = [cancelled](const QString &name) {
            if (name != u("t2"))
                return;
            // Set while t2 is being generated. Without the exception its script is still written
            // and tested, so t2 is a hit; with it nothing is written and only t1 remains. t3 is
            // not reached in either round.
            SetEscapeLatch();
            if (cancelled)
                throw EDBError(TDBErrorKind::Cancelled, u("Operation canceled"));
        };
        search("select", 1, false);
        EXPECT_EQ(calledNames(), (QStringList{"t1", "t2"}));
        EXPECT_EQ(captions(), cancelled ? QStringList{"t1"} : (QStringList{"t1", "t2"}));
        EXPECT_TRUE(shown.isEmpty()) << "no completion message";
        EXPECT_TRUE(form->lstObject->OnChange);
        EXPECT_TRUE(form->lstTree->OnChange);
    }
}

TEST_F(GrepTest, NoInsertLinesAndTheOptionsStayAlsoWhenAGeneratorThrows)
{
    open();
    listFive();
    // Switched on so that a generator seeing false proves the search turned it off for its own
    // calls.
    ScriptOption.Insert = true;
    // Every script here contains CREATE, so t3 can be missing from the hits only because of this
    // exception. The search must go on to v4 and v5.
    onCall = [](const QString &name) {
        if (name == u("t3"))
            throw Exception(u("生成できません"));
    };
    search("create", 1, false);
    ASSERT_EQ(calls.size(), 5);
    for (const Call &c : calls)
        EXPECT_FALSE(c.Insert) << c.Name.toStdString();
    EXPECT_TRUE(ScriptOption.Insert) << "the user's options are unchanged";
    EXPECT_EQ(captions(), (QStringList{"t1", "t2", "v4", "v5"}));
    EXPECT_EQ(shown, QStringList{u("検索を完了しました。")});
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

TEST_F(GrepTest, AnIndexOfTheMixedListReachesItsGeneratorWithItsTable)
{
    open();
    // The table name is the sixth field after the caption, one past the last heading, and must
    // arrive as the request's table name.
    list({"SalesDB"}, kGrepColumns,
         {ListItem("IX_Orders_OrderDate", 46, {"SalesDB", "dbo", "INDEX", "", "", "Orders"})});
    scripts = {{u("IX_Orders_OrderDate"), u("CREATE INDEX IX_Orders_OrderDate ON dbo.Orders (OrderDate)\r\n")}};
    search("orderdate", 0, false);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.first().Table, u("Orders"));
    EXPECT_EQ(captions(), QStringList{"IX_Orders_OrderDate"});
}

TEST_F(GrepTest, TheKeyDoesNothingWhileAnotherChildIsActive)
{
    open();
    listFive();
    activate();
    auto *other = zkMainForm->MDIClient()->addSubWindow(new QWidget);
    other->show();
    zkMainForm->MDIClient()->setActiveSubWindow(other);
    processEvents();
    // A watcher that goes with the test, so that it cannot act on a later
    // test's window.
    bool dialog = false;
    AnswerModals watcher([&](QWidget *w) {
        dialog = true;
        w->close();
        return true;
    });
    form->actObject->Find(QStringLiteral("actGrep"))->trigger();
    // Gives a dialog that opens late time to appear before the check.
    QTest::qWait(100);
    EXPECT_FALSE(dialog);
    EXPECT_EQ(captions().size(), 5);
    delete other;
    processEvents();
}

TEST_F(GrepTest, ReloadsLeaveTheNameOutAndAllObjectsAreSearchedWhateverTheLevelSays)
{
    open();
    zkOption.Find = true;
    TzkTreeNode *server = form->lstTree->TopItem(0);
    TzkTreeNode *tables = server->FindName(u("SalesDB"), false)->FindName(u("TABLE"), false);
    ASSERT_TRUE(tables);
    form->lstTree->SetSelected(tables);
    form->lstTree->CancelChange();
    // "Orders" does not contain this text, so finding it among the hits shows that the name filter
    // was left out.
    form->cmbFind->setCurrentText(u("cust"));
    // Drops what was logged before, so that the check below sees the statements of this search.
    script->ClearLog();
    search("create", 2, false);
    for (const QString &s : sentByTheWindow().filter(u("use [SalesDB]")))
        EXPECT_FALSE(s.contains(u("CUST"))) << s.toStdString();
    EXPECT_TRUE(calledNames().contains(u("Orders"))) << calledNames().join(u(",")).toStdString();
    EXPECT_TRUE(captions().contains(u("Orders")));
    if (qEnvironmentVariableIsSet("ZK_SCREENSHOT_DIR"))
        zkMainForm->Window()->grab().save(qEnvironmentVariable("ZK_SCREENSHOT_DIR") + QStringLiteral("/grep-list.png"));
    EXPECT_EQ(shown, QStringList{u("検索を完了しました。")});

    // All objects with the server node's list off and one database shown.
    zkOption.ShowLevel0 = false;
    form->Disp = 1;
    calls.clear();
    search("create", 3, false);
    EXPECT_EQ(form->lstTree->Selected(), server);
    // Without this, an empty log would let the loop below pass unchecked.
    ASSERT_FALSE(calls.isEmpty());
    for (const Call &c : calls)
        EXPECT_EQ(c.Database, u("SalesDB")) << c.Name.toStdString();
    // No scripts are set in this test, so every object gets the default one and is a hit; both
    // lists must agree, order included.
    EXPECT_EQ(captions(), calledNames());
    // No reload follows and wipes the hits.
    QTest::qWait(150);
    EXPECT_EQ(captions(), calledNames());
    EXPECT_TRUE(form->lstTree->OnChange);
}
