#include "tools/fgrant.h"

#include "common/startupwindows.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "core/dsqlserver.h"
#include "core/zksub_text.h"
#include "connection/fobject_delete.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"
#include "support/stop/stopwhenheld.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// --- Check rules -----------------------------------------------------------------------------

TEST(GrantChecks, EveryClickFromEveryState)
{
    const TGrantChecks none{}, grant{true, false, false}, option{true, true, false}, deny{false, false, true};
    struct Case
    {
        const char *name;
        TGrantChecks from;
        int col;
        TGrantChecks to;
    };
    // A click toggles the box it hits; the rules settle the others.
    const Case cases[] = {
        {"nothing, grant", none, 1, grant},
        {"nothing, option", none, 2, option},
        {"nothing, deny", none, 3, deny},
        {"grant, grant off", grant, 1, none},
        {"grant, option", grant, 2, option},
        {"grant, deny", grant, 3, deny},
        {"option, grant off takes the option", option, 1, none},
        {"option, option off keeps the grant", option, 2, grant},
        {"option, deny", option, 3, deny},
        {"deny, grant", deny, 1, grant},
        {"deny, option", deny, 2, option},
        {"deny, deny off", deny, 3, none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool on = !(c.col == 1 ? c.from.Grant : c.col == 2 ? c.from.WithGrant : c.from.Deny);
        EXPECT_EQ(ApplyGrantCheck(c.from, c.col, on), c.to);
    }
}

// Several objects: a box shows a state only where all agree; a click sets
// what the rules set and leaves a mixed box mixed; each object is then
// given the boxes the user changed and keeps the others as it holds them.
TEST(GrantChecks, MixedBoxesOverSeveralObjects)
{
    using B = TGrantBox;
    const TGrantChecks none{}, grant{true, false, false}, option{true, true, false}, deny{false, false, true};
    EXPECT_EQ(GrantBoxesOf({grant, none}), (TGrantBoxes{B::Mixed, B::Off, B::Off}));
    EXPECT_EQ(GrantBoxesOf({option, grant}), (TGrantBoxes{B::On, B::Mixed, B::Off}));
    EXPECT_EQ(GrantBoxesOf({deny, deny}), (TGrantBoxes{B::Off, B::Off, B::On}));
    EXPECT_EQ(GrantBoxesOf({}), TGrantBoxes{});

    const TGrantBoxes mixed{B::Mixed, B::Mixed, B::Off};
    struct Click
    {
        const char *name;
        int col;
        bool on;
        TGrantBoxes to;
    };
    const Click clicks[] = {
        {"grant: the option stays mixed", 1, true, {B::On, B::Mixed, B::Off}},
        {"grant off takes the option", 1, false, {B::Off, B::Off, B::Off}},
        {"option takes the grant", 2, true, {B::On, B::On, B::Off}},
        {"deny clears both", 3, true, {B::Off, B::Off, B::On}},
    };
    for (const Click &c : clicks) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ApplyGrantBoxCheck(mixed, c.col, c.on), c.to);
    }

    // What each object holds afterwards.
    const TGrantBoxes ticked{B::On, B::Mixed, B::Off};
    EXPECT_EQ(GrantTarget(option, mixed, ticked), option) << "its option kept";
    EXPECT_EQ(GrantTarget(none, mixed, ticked), grant);
    EXPECT_EQ(GrantTarget(deny, mixed, ticked), (TGrantChecks{true, false, false})) << "a grant takes the deny";
    EXPECT_EQ(GrantTarget(grant, mixed, mixed), grant) << "nothing changed";
    EXPECT_EQ(GrantTarget(none, mixed, mixed), none);
}

// Each click applies the rule to the row as shown: a box a rule took stays
// gone when the click that took it is undone.
TEST(GrantChecks, EachClickActsOnTheRowAsShown)
{
    using B = TGrantBox;
    struct Case
    {
        const char *name;
        TGrantBoxes loaded;
        QList<std::pair<int, bool>> clicks;
        TGrantBoxes shown;
    };
    const Case cases[] = {
        {"deny, grant, grant off",
         {B::On, B::Off, B::Off},
         {{3, true}, {1, true}, {1, false}},
         {B::Off, B::Off, B::Off}},
        {"deny on a mixed grant and off",
         {B::Mixed, B::Off, B::Off},
         {{3, true}, {3, false}},
         {B::Off, B::Off, B::Off}},
        {"deny on a held option and off", {B::On, B::On, B::Off}, {{3, true}, {3, false}}, {B::Off, B::Off, B::Off}},
        {"grant, deny, deny off",
         {B::Off, B::Off, B::Off},
         {{1, true}, {3, true}, {3, false}},
         {B::Off, B::Off, B::Off}},
        {"option on a deny and off", {B::Off, B::Off, B::On}, {{2, true}, {2, false}}, {B::On, B::Off, B::Off}},
        // A rule leaves alone what it does not set: a mixed option stays.
        {"grant on over a mixed option", {B::Mixed, B::Mixed, B::Off}, {{1, true}}, {B::On, B::Mixed, B::Off}},
        {"grant off over a mixed deny", {B::Mixed, B::Off, B::Mixed}, {{1, false}}, {B::Off, B::Off, B::Mixed}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TGrantBoxes shown = c.loaded;
        for (const auto &[col, on] : c.clicks)
            shown = ApplyGrantBoxCheck(shown, col, on);
        EXPECT_EQ(shown, c.shown);
    }
}

// --- Statements ----------------------------------------------------------------------------------

// From each state to each other one statement, and none for a state that
// holds already: nothing held is revoked on the way (a kept grant keeps
// what the grantee passed on).
TEST(GrantStatements, OneStatementPerChangeWithHostileNames)
{
    const bool saved = zkOption.UseLowerName;
    zkOption.UseLowerName = true;
    const QString object = GrantToolObjectName("db", "dbo", "T]x");
    const QString user = BracketCatalogName("a b");
    ASSERT_EQ(object, "[db].[dbo].[T]]x]");
    ASSERT_EQ(user, "[a b]");
    const TGrantChecks none{}, grant{true, false, false}, option{true, true, false}, deny{false, false, true};
    const QString on = " SELECT ON [db].[dbo].[T]]x] TO [a b]";
    struct Case
    {
        const char *name;
        TGrantChecks held, target;
        QString sent;
    };
    const Case cases[] = {
        {"nothing to grant", none, grant, "GRANT" + on},
        {"nothing to option", none, option, "GRANT" + on + " WITH GRANT OPTION"},
        {"nothing to deny", none, deny, "DENY" + on + " CASCADE"},
        {"grant to option", grant, option, "GRANT" + on + " WITH GRANT OPTION"},
        {"grant to deny", grant, deny, "DENY" + on + " CASCADE"},
        {"grant revoked", grant, none, "REVOKE" + on + " CASCADE"},
        {"the option alone goes", option, grant, "REVOKE GRANT OPTION FOR" + on + " CASCADE"},
        {"option revoked", option, none, "REVOKE" + on + " CASCADE"},
        {"option to deny", option, deny, "DENY" + on + " CASCADE"},
        {"deny to grant", deny, grant, "GRANT" + on},
        {"deny to option", deny, option, "GRANT" + on + " WITH GRANT OPTION"},
        {"deny revoked", deny, none, "REVOKE" + on + " CASCADE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GrantToolStatements(c.held, c.target, "SELECT", object, user), QStringList{c.sent});
    }
    for (const TGrantChecks &same : {none, grant, option, deny})
        EXPECT_TRUE(GrantToolStatements(same, same, "SELECT", object, user).isEmpty());
    // A name that opens with a bracket is no bracketed name of its own.
    EXPECT_EQ(GrantToolObjectName("[x]", "s.1", "t"), "[[x]]].[s.1].[t]");
    zkOption.UseLowerName = false;
    EXPECT_EQ(GrantToolObjectName("SalesDB", "dbo", "Order Details"), "SalesDB.dbo.[Order Details]");
    zkOption.UseLowerName = saved;
}

// --- Privilege lists and catalogue texts -------------------------------------------------------------

TEST(GrantPrivileges, ListsPerKindAndVersion)
{
    const QStringList table9{"ALTER",  "CONTROL",        "DELETE", "INSERT",         "REFERENCES",
                             "SELECT", "TAKE OWNERSHIP", "UPDATE", "VIEW DEFINITION"};
    EXPECT_EQ(GrantToolPrivileges(45, 15), table9);
    EXPECT_EQ(GrantToolPrivileges(47, 9), table9);
    EXPECT_EQ(GrantToolPrivileges(45, 8), (QStringList{"DELETE", "INSERT", "REFERENCES", "SELECT", "UPDATE"}));
    EXPECT_EQ(GrantToolPrivileges(51, 8), QStringList{"EXECUTE"});
    EXPECT_EQ(GrantToolPrivileges(52, 8), (QStringList{"EXECUTE", "REFERENCES"}));
    const QStringList synonym = GrantToolPrivileges(60, 9);
    EXPECT_EQ(synonym.size(), 8);
    EXPECT_EQ(synonym.last(), "VIEW DEFINITION");
    EXPECT_TRUE(GrantToolPrivileges(60, 8).isEmpty());
    EXPECT_EQ(GrantToolPrivileges(58, 11), (QStringList{"ALTER", "CONTROL", "TAKE OWNERSHIP", "VIEW DEFINITION"}));
    for (int kind : {46, 57, 66})
        EXPECT_TRUE(GrantToolPrivileges(kind, 15).isEmpty()) << kind;
    for (int version : {8, 9, 15})
        for (int kind : {45, 47, 51, 52, 58, 60}) {
            QStringList sorted = GrantToolPrivileges(kind, version);
            sorted.sort();
            EXPECT_EQ(GrantToolPrivileges(kind, version), sorted) << kind << " " << version;
        }

    // A table and a procedure together: each name once, alphabetical.
    EXPECT_EQ(GrantToolPrivilegeUnion({51, 45, 51}, 15),
              (QStringList{"ALTER", "CONTROL", "DELETE", "EXECUTE", "INSERT", "REFERENCES", "SELECT", "TAKE OWNERSHIP",
                           "UPDATE", "VIEW DEFINITION"}));
    EXPECT_TRUE(GrantToolPrivilegeUnion({46, 60}, 8).isEmpty());
}

TEST(GrantPrivileges, CatalogueTextsAndStates)
{
    const QString all9 = GrantToolAllSQL(9);
    EXPECT_TRUE(all9.startsWith("select d.name GRANTEE ,case when b.type = 'AL' then 'ALTER' when b.type = 'CL' then"));
    // Named, so that the granted list can revoke them.
    EXPECT_TRUE(all9.contains("when b.type = 'VWCT' then 'VIEW CHANGE TRACKING'"));
    EXPECT_TRUE(all9.contains("when b.type = 'RC' then 'RECEIVE'"));
    EXPECT_TRUE(all9.endsWith("where (b.minor_id = 0) and (a.object_id = object_id(:FULLNAME))"));
    EXPECT_EQ(GrantToolUserSQL(15), all9 + " and (d.name = :USER)");
    const QString all8 = GrantToolAllSQL(8);
    EXPECT_TRUE(all8.startsWith("select user_name(uid) GRANTEE, case when action =  26 then 'REFERENCES' when action "
                                "= 178 then 'CREATE FUNCTION'"));
    EXPECT_TRUE(all8.endsWith("else NULL end PRIVILEGE, protecttype PRIVTYPE from sysprotects where id = "
                              "object_id(:FULLNAME)"));
    EXPECT_TRUE(GrantToolUserSQL(8).endsWith("from sysprotects where id  = object_id(:FULLNAME)   and uid = "
                                             "user_id(:USER)"));

    EXPECT_EQ(GrantToolStateText(204), "許可/許可の付与");
    EXPECT_EQ(GrantToolStateText(205), "許可");
    EXPECT_EQ(GrantToolStateText(206), "拒否");
    EXPECT_EQ(GrantToolStateText(0), "");
    EXPECT_EQ((QList<int>{GrantToolStateColumn(204), GrantToolStateColumn(205), GrantToolStateColumn(206),
                          GrantToolStateColumn(1)}),
              (QList<int>{2, 1, 3, 0}));
}

// --- The window ------------------------------------------------------------------------------------

class GrantWindowTest : public StartupWindowsTest
{
protected:
    void SetUp() override
    {
        StartupWindowsTest::SetUp();
        zkOption.UseLowerName = true;
        zkOption.AutoTran = false;
        form->lstTree->OnChange = nullptr;
        TzkListView *l = form->lstObject;
        l->ClearItems();
        for (const char *c : {"名前", "データベース", "所有者", "タイプ"})
            l->AddColumn(QString::fromUtf8(c), 80);
    }
    void select(const QList<TzkListItem> &items)
    {
        TzkListView *l = form->lstObject;
        l->ClearSelection();
        for (const TzkListItem &item : items)
            l->SetSelected(l->AddItem(item), true);
    }
    static TzkListItem item(const char *name, int kind, const char *database = "SalesDB", const char *schema = "dbo")
    {
        TzkListItem i;
        i.Caption = QString::fromUtf8(name);
        i.ImageIndex = kind;
        i.SubItems = {QString::fromUtf8(database), QString::fromUtf8(schema), QString()};
        return i;
    }
    TfrmGrant *open()
    {
        QWidget *w = CreateRegisteredWindow("TfrmGrant", form, {});
        processEvents();
        return qobject_cast<TfrmGrant *>(w);
    }
    static void chooseGrantee(TfrmGrant *w, const QString &name)
    {
        for (int i = 0; i < w->lstUser->ItemCount(); ++i)
            if (w->lstUser->Item(i).Caption == name) {
                w->lstUser->ClearSelection();
                w->lstUser->SetSelected(i, true);
                return;
            }
        ADD_FAILURE() << "no grantee " << name.toStdString();
    }
    // The boxes of each privilege row as "PRIVILEGE:GWD" letters.
    static QStringList boxes(const TfrmGrant *w)
    {
        QStringList out;
        for (int r = 1; r <= w->Privileges().size(); ++r) {
            QString s;
            s += w->grdGrant->Checked(1, r) ? 'G' : '-';
            s += w->grdGrant->Checked(2, r) ? 'W' : '-';
            s += w->grdGrant->Checked(3, r) ? 'D' : '-';
            out << w->grdGrant->Cells(0, r) + ':' + s;
        }
        return out;
    }
    static QStringList granted(const TfrmGrant *w)
    {
        QStringList out;
        for (int i = 0; i < w->lstGrant->ItemCount(); ++i)
            out << (QStringList{w->lstGrant->Item(i).Caption} + w->lstGrant->Item(i).SubItems).join('|');
        return out;
    }
    // What the window sent since the log was cleared, trimmed.
    QStringList sent() const
    {
        QStringList out;
        for (const QString &s : sentByTheWindow())
            out << s.trimmed();
        return out;
    }
    QStringList sentMatching(const QString &pattern) const
    {
        const QRegularExpression re(pattern);
        QStringList out;
        for (const QString &s : sent())
            if (re.match(s).hasMatch())
                out << s;
        return out;
    }
    // Runs the window's command, answering its boxes with `answers` (its
    // question, when one is asked: none when nothing changed).
    QStringList compile(TfrmGrant *w, const QStringList &answers = {"Yes"})
    {
        return MessagesDuring([w] { w->actExec->trigger(); }, answers);
    }
};

TEST_F(GrantWindowTest, OneWindowPerLogonAndNothingToRunWithoutGranteeOrObjects)
{
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), "権限付与 - zkdemo @ srv1.SalesDB");
    EXPECT_EQ(w->HelpContext(), 20800);
    EXPECT_EQ(w->ChildMenu()->title(), "権限付与(&O)");
    // Nothing selected in the object list: no objects, no rows, no command.
    EXPECT_TRUE(w->Items().isEmpty());
    EXPECT_FALSE(w->actExec->isEnabled());
    // The grantees, typed by the catalogue.
    QStringList users;
    for (int i = 0; i < w->lstUser->ItemCount(); ++i)
        users << w->lstUser->Item(i).Caption + '|' + w->lstUser->Item(i).SubItem(0) + '|'
                     + QString::number(w->lstUser->Item(i).ImageIndex);
    EXPECT_EQ(users, (QStringList{"guest|USER|2", "public|ROLE|68", "sales_role|ROLE|68", "sato|USER|2",
                                  "suzuki|USER|2", "zkdemo|USER|2"}));

    // Objects but no grantee: the rows are there, grey and empty.
    select({item("Customers", 45)});
    w->FormActivate();
    EXPECT_EQ(w->Privileges().size(), 9);
    EXPECT_FALSE(w->grdGrant->isEnabled());
    EXPECT_FALSE(w->actExec->isEnabled());
    EXPECT_EQ(boxes(w).first(), "ALTER:---");
    chooseGrantee(w, "sato");
    EXPECT_TRUE(w->grdGrant->isEnabled());
    EXPECT_TRUE(w->actExec->isEnabled());

    // Only an index selected: no privilege rows, nothing to run.
    select({item("IX_Orders", 46)});
    w->FormActivate();
    EXPECT_TRUE(w->Privileges().isEmpty());
    EXPECT_FALSE(w->actExec->isEnabled());

    // A second opening for the same login, server and database brings the
    // first window up.
    EXPECT_THROW(CreateRegisteredWindow("TfrmGrant", form, {}), EAbort);
    int windows = 0;
    for (QMdiSubWindow *sub : area()->subWindowList())
        windows += qobject_cast<TfrmGrant *>(sub->widget()) ? 1 : 0;
    EXPECT_EQ(windows, 1);
}

TEST_F(GrantWindowTest, StatesShownAndOnlyChangesSentForOneObject)
{
    select({item("Customers", 45)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->Items().size(), 1);
    EXPECT_EQ(w->Items()[0].Entry, "[SalesDB].[dbo].[Customers]");
    EXPECT_EQ(granted(w), (QStringList{"sales_role|SELECT|許可/許可の付与|[SalesDB].[dbo].[Customers]",
                                       "sato|SELECT|許可|[SalesDB].[dbo].[Customers]",
                                       "suzuki|DELETE|拒否|[SalesDB].[dbo].[Customers]"}));
    // GRANT WITH GRANT OPTION checks both boxes.
    chooseGrantee(w, "sales_role");
    EXPECT_TRUE(boxes(w).contains("SELECT:GW-"));
    chooseGrantee(w, "suzuki");
    EXPECT_TRUE(boxes(w).contains("DELETE:--D"));

    // Nothing changed: nothing asked, nothing sent, no success told.
    chooseGrantee(w, "sales_role");
    script->ClearLog();
    EXPECT_EQ(compile(w, {}), QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_TRUE(sentMatching("(GRANT|REVOKE|DENY) ").isEmpty());

    // The option taken back: the grant stays, only its option goes; no
    // other row is sent.
    w->grdGrant->SetChecked(2, int(w->Privileges().indexOf("SELECT")) + 1, false);
    EXPECT_TRUE(boxes(w).contains("SELECT:G--"));
    script->ClearLog();
    EXPECT_EQ(compile(w), (QStringList{"権限を付与しますか？", "権限を付与しました。"}));
    EXPECT_EQ(sentMatching("(GRANT|REVOKE|DENY) "),
              QStringList{"use [SalesDB]\r\nREVOKE GRANT OPTION FOR SELECT ON [SalesDB].[dbo].[Customers] TO "
                          "[sales_role] CASCADE"});
    // The lists were read again after the run.
    EXPECT_EQ(sentMatching("object_id\\(@P1\\)\\)$").size(), 1);

    // 拒否, 許可, 許可 taken back: the row shows nothing and that is sent,
    // never the deny the grant's tick took away.
    chooseGrantee(w, "sato");
    const int select = int(w->Privileges().indexOf("SELECT")) + 1;
    ASSERT_TRUE(boxes(w).contains("SELECT:G--"));
    w->grdGrant->SetChecked(3, select, true);
    w->grdGrant->SetChecked(1, select, true);
    w->grdGrant->SetChecked(1, select, false);
    EXPECT_TRUE(boxes(w).contains("SELECT:---"));
    script->ClearLog();
    EXPECT_EQ(compile(w), (QStringList{"権限を付与しますか？", "権限を付与しました。"}));
    EXPECT_EQ(sentMatching("(GRANT|REVOKE|DENY) "),
              QStringList{"use [SalesDB]\r\nREVOKE SELECT ON [SalesDB].[dbo].[Customers] TO [sato] CASCADE"});
}

TEST_F(GrantWindowTest, EditedBoxesAreSentAndEachObjectGetsOnlyItsOwnRows)
{
    rules(R"(
rule regex: ^\s*(GRANT|DENY|REVOKE) [A-Z ]+ ON \[SalesDB\]\.\[dbo\]\.\[usp_RegisterOrder\] TO
  rowcount: 0
)");
    select({item("Customers", 45), item("usp_RegisterOrder", 51)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Privileges().size(), 10);
    chooseGrantee(w, "sato");
    const int select = int(w->Privileges().indexOf("SELECT")) + 1;
    const int execute = int(w->Privileges().indexOf("EXECUTE")) + 1;
    const int update = int(w->Privileges().indexOf("UPDATE")) + 1;
    ASSERT_GT(select, 0);
    ASSERT_GT(execute, 0);
    // SELECT is the table's alone: its state shows as the table holds it.
    EXPECT_TRUE(boxes(w).contains("SELECT:G--"));
    // Clicks go through the rules: deny takes the grant.
    w->grdGrant->SetChecked(3, select, true);
    w->grdGrant->SetChecked(1, execute, true);
    w->grdGrant->SetChecked(2, update, true);
    EXPECT_TRUE(boxes(w).contains("SELECT:--D"));
    EXPECT_TRUE(boxes(w).contains("UPDATE:GW-"));
    script->ClearLog();
    compile(w);
    const QStringList table = sentMatching("ON \\[SalesDB\\]\\.\\[dbo\\]\\.\\[Customers\\]");
    const QStringList procedure = sentMatching("ON \\[SalesDB\\]\\.\\[dbo\\]\\.\\[usp_RegisterOrder\\]");
    // Over two objects only the changed rows go, each to the objects whose
    // kind has it: never EXECUTE to the table, nor SELECT to the procedure.
    EXPECT_EQ(table, (QStringList{"use [SalesDB]\r\nDENY SELECT ON [SalesDB].[dbo].[Customers] TO [sato] CASCADE",
                                  "use [SalesDB]\r\nGRANT UPDATE ON [SalesDB].[dbo].[Customers] TO [sato] WITH GRANT "
                                  "OPTION"}));
    EXPECT_EQ(procedure,
              QStringList{"use [SalesDB]\r\nGRANT EXECUTE ON [SalesDB].[dbo].[usp_RegisterOrder] TO [sato]"});
    // A row left as it was sends nothing, to neither object.
    EXPECT_TRUE(sentMatching("ALTER ON").isEmpty());
}

// Two tables where the grantee holds different privileges: a box shows
// only what both hold, mixed otherwise, and executing sends only the box
// that was changed, to both.
TEST_F(GrantWindowTest, SeveralObjectsShowMixedBoxesAndGetOnlyTheChangedBox)
{
    rules(R"(
rule regex: ^\s*(GRANT|DENY|REVOKE) [A-Z ]+ ON \[SalesDB\]\.\[dbo\]\.\[Orders\] TO
  rowcount: 0
)");
    select({item("Customers", 45), item("Orders", 45)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    const auto row = [w](const char *privilege) {
        const int r = int(w->Privileges().indexOf(QLatin1String(privilege))) + 1;
        return (QStringList{w->grdGrant->Cells(1, r), w->grdGrant->Cells(2, r), w->grdGrant->Cells(3, r)}).join('|');
    };
    const int insert = int(w->Privileges().indexOf("INSERT")) + 1;
    const int select = int(w->Privileges().indexOf("SELECT")) + 1;

    // sato may select on Customers only: mixed, not ticked for both.
    chooseGrantee(w, "sato");
    EXPECT_EQ(row("SELECT"), "2||");
    EXPECT_EQ(row("INSERT"), "||");
    w->grdGrant->SetChecked(1, insert, true);
    script->ClearLog();
    compile(w);
    EXPECT_EQ(sentMatching("(GRANT|DENY|REVOKE) "),
              (QStringList{"use [SalesDB]\r\nGRANT INSERT ON [SalesDB].[dbo].[Customers] TO [sato]",
                           "use [SalesDB]\r\nGRANT INSERT ON [SalesDB].[dbo].[Orders] TO [sato]"}));

    // sales_role may select on Customers and pass it on: ticking the grant
    // leaves the option mixed, so Customers, which holds both already, is
    // sent nothing and Orders gets the grant alone.
    chooseGrantee(w, "sales_role");
    EXPECT_EQ(row("SELECT"), "2|2|");
    w->grdGrant->SetChecked(1, select, true);
    EXPECT_EQ(row("SELECT"), "1|2|");
    script->ClearLog();
    compile(w);
    EXPECT_EQ(sentMatching("(GRANT|DENY|REVOKE) "),
              QStringList{"use [SalesDB]\r\nGRANT SELECT ON [SalesDB].[dbo].[Orders] TO [sales_role]"});

    // Read again after the run, a grid with mixed boxes left as it was
    // sends nothing and asks nothing.
    EXPECT_EQ(row("SELECT"), "2|2|");
    script->ClearLog();
    EXPECT_EQ(compile(w, {}), QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_TRUE(sentMatching("(GRANT|DENY|REVOKE) ").isEmpty());

    // sato's mixed SELECT: a deny ticked takes the grant off the row, and
    // unticking the deny leaves the row as shown, with neither: the grant
    // it took is revoked where it stood.
    chooseGrantee(w, "sato");
    w->grdGrant->SetChecked(3, select, true);
    EXPECT_EQ(row("SELECT"), "||1");
    w->grdGrant->SetChecked(3, select, false);
    EXPECT_EQ(row("SELECT"), "||");
    script->ClearLog();
    compile(w);
    EXPECT_EQ(sentMatching("(GRANT|DENY|REVOKE) "),
              QStringList{"use [SalesDB]\r\nREVOKE SELECT ON [SalesDB].[dbo].[Customers] TO [sato] CASCADE"});
}

TEST_F(GrantWindowTest, AnOpenTransactionIsCommittedBeforeEachStatementAndAutoTranComesBack)
{
    zkOption.AutoTran = true;
    select({item("Customers", 45)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    chooseGrantee(w, "sato");
    w->grdGrant->SetChecked(1, int(w->Privileges().indexOf("ALTER")) + 1, true);
    w->grdGrant->SetChecked(3, int(w->Privileges().indexOf("UPDATE")) + 1, true);
    TFDConnection *connection = form->dmSQLServer->Connection;
    form->dmSQLServer->ApplyAutoTran();
    connection->StartTransaction();
    ASSERT_TRUE(connection->InTransaction());
    script->ClearLog();
    compile(w);
    // Each statement runs outside a transaction; AutoTran's begins again
    // ahead of the first statement after them.
    QStringList kinds;
    for (const QString &batch : sent()) {
        if (batch.endsWith(" TRANSACTION"))
            kinds << batch;
        else if (batch.contains(" ON [SalesDB].[dbo].[Customers] TO "))
            kinds << batch.section('\n', 1).section(' ', 0, 0);
    }
    EXPECT_EQ(kinds, (QStringList{"COMMIT TRANSACTION", "GRANT", "DENY", "BEGIN TRANSACTION"}))
        << kinds.join(", ").toStdString();
    EXPECT_TRUE(connection->InTransaction());
}

TEST_F(GrantWindowTest, ADoubleClickOpensTheGranteesEditor)
{
    select({item("Customers", 45)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    const auto titles = [this] {
        QStringList out;
        for (QMdiSubWindow *sub : area()->subWindowList())
            out << sub->widget()->windowTitle();
        return out;
    };
    script->ClearLog();
    chooseGrantee(w, "sales_role");
    w->lstUserDblClick();
    processEvents();
    // The role's owner read where the session is, without a use line.
    const QStringList owner = sentMatching("OWning_Principal_id");
    ASSERT_EQ(owner.size(), 1);
    EXPECT_TRUE(owner[0].startsWith("select b.name from sys.database_principals a"));
    EXPECT_EQ(titles().filter("ROLE - ").size(), 1) << titles().join('\n').toStdString();
    chooseGrantee(w, "suzuki");
    w->lstUserDblClick();
    processEvents();
    EXPECT_EQ(titles().filter("USER - ").size(), 1) << titles().join('\n').toStdString();
}

// The object list moved to another database: the tool reads that
// database's grantees and sends its statements, the list's revoke
// included, in the objects' own database; objects of two databases at once
// are refused, told once per such selection.
TEST_F(GrantWindowTest, TheToolFollowsTheDatabaseOfTheObjectsShown)
{
    select({item("Customers", 45)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Database(), "SalesDB");
    const auto grantees = [w] {
        QStringList out;
        for (int i = 0; i < w->lstUser->ItemCount(); ++i)
            out << w->lstUser->Item(i).Caption;
        return out;
    };
    EXPECT_TRUE(grantees().contains("suzuki"));

    // InventoryDB's own grantees (rules see no use line: loaded now).
    rules(R"(
rule regex: ^\s*select name from sys\.database_principals where \(\(type in
  result: name nvarchar(128)
  row: N'public'
  row: N'sato'
  row: N'stock_clerk'
rule regex: and \(a\.object_id = object_id\(@P1\)\)\s*$
  params: ^@P1 = N'\[InventoryDB\]\.\[dbo\]\.\[Stock\]'$
  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int
  row: N'stock_clerk', 'UPDATE', 205
rule regex: ^\s*(GRANT|DENY|REVOKE) [A-Z ]+ ON \[InventoryDB\]\.\[dbo\]\.\[Stock\] (TO|FROM)
  rowcount: 0
)");
    // The list now shows InventoryDB: its grantees, read there.
    select({item("Stock", 45, "InventoryDB")});
    script->ClearLog();
    w->FormActivate();
    EXPECT_EQ(w->Database(), "InventoryDB");
    EXPECT_EQ(grantees(), (QStringList{"public", "sato", "stock_clerk"}));
    ASSERT_EQ(sentMatching("select name from sys.database_principals").size(), 1);
    EXPECT_TRUE(sentMatching("select name from sys.database_principals").first().startsWith("use [InventoryDB]\r\n"));
    // Each catalogue text in the database its use line chose last.
    QString database;
    int read = 0;
    for (const QString &s : sent()) {
        if (s.startsWith("use "))
            database = s.section('\n', 0, 0).trimmed();
        if (s.contains("sysusers") || s.contains("object_id(@P1)")) {
            ++read;
            EXPECT_EQ(database, "use [InventoryDB]") << s.toStdString();
        }
    }
    EXPECT_GT(read, 3);

    chooseGrantee(w, "sato");
    w->grdGrant->SetChecked(1, int(w->Privileges().indexOf("SELECT")) + 1, true);
    script->ClearLog();
    EXPECT_EQ(compile(w), (QStringList{"権限を付与しますか？", "権限を付与しました。"}));
    EXPECT_EQ(sentMatching("(GRANT|DENY|REVOKE) "),
              QStringList{"use [InventoryDB]\r\nGRANT SELECT ON [InventoryDB].[dbo].[Stock] TO [sato]"});

    w->lstGrant->SelectAll();
    script->ClearLog();
    EXPECT_EQ(MessagesDuring([w] { w->popRevoke->trigger(); }, {"Yes"}),
              (QStringList{"オブジェクト権限を取り消しますか？", "権限を取り消しました。"}));
    EXPECT_EQ(
        sentMatching("REVOKE "),
        QStringList{"use [InventoryDB]\r\nREVOKE UPDATE ON [InventoryDB].[dbo].[Stock] FROM [stock_clerk] CASCADE"});

    // Two databases at once: told once, nothing to run, nothing read.
    select({item("Customers", 45), item("Stock", 45, "InventoryDB")});
    const QString refused = "異なるデータベースのオブジェクトが選択されています。\n"
                            "権限は、データベースごとにオブジェクトを選択して付与して下さい。";
    EXPECT_EQ(MessagesDuring([w] { w->FormActivate(); }), QStringList{refused});
    EXPECT_TRUE(w->Items().isEmpty());
    EXPECT_FALSE(w->actExec->isEnabled());
    EXPECT_EQ(w->lstGrant->ItemCount(), 0);
    EXPECT_TRUE(MessagesDuring([w] { w->FormActivate(); }).isEmpty());

    // Nor does a window open on such a selection.
    w->Close();
    processEvents();
    EXPECT_EQ(MessagesDuring([this] { EXPECT_THROW(CreateRegisteredWindow("TfrmGrant", form, {}), EAbort); }),
              QStringList{refused});
}

TEST_F(GrantWindowTest, AnUnnamedPrivilegeIsListedButNeitherShownNorRevoked)
{
    rules(R"(
rule regex: and \(a\.object_id = object_id\(@P1\)\)\s*$
  params: ^@P1 = N'\[SalesDB\]\.\[dbo\]\.\[Orders\]'$
  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int
  row: N'sato', NULL, 205
  row: N'sato', 'INSERT', 205
rule contains: and (d.name = @P2)
  params: ^@P1 = N'\[SalesDB\]\.\[dbo\]\.\[Orders\]', @P2 = N'sato'$
  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int
  row: N'sato', NULL, 205
  row: N'sato', 'INSERT', 205
rule regex: ^\s*REVOKE INSERT ON \[SalesDB\]\.\[dbo\]\.\[Orders\] FROM \[sato\] CASCADE
  rowcount: 0
)");
    select({item("Orders", 45)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(granted(w),
              (QStringList{"sato||許可|[SalesDB].[dbo].[Orders]", "sato|INSERT|許可|[SalesDB].[dbo].[Orders]"}));
    chooseGrantee(w, "sato");
    EXPECT_EQ(QStringList(boxes(w).filter("G")), QStringList{"INSERT:G--"});

    w->lstGrant->SelectAll();
    script->ClearLog();
    const QStringList shown = MessagesDuring([w] { w->popRevoke->trigger(); }, {"Yes"});
    // Not told as done: the unnamed one stays.
    EXPECT_EQ(shown, (QStringList{"オブジェクト権限を取り消しますか？",
                                  "一部の権限は取り消されませんでした。\n\n取り消した権限：\n"
                                  "　sato の INSERT（[SalesDB].[dbo].[Orders]）\n\n取り消せなかった権限：\n"
                                  "　sato の （名前のない権限）（[SalesDB].[dbo].[Orders]）：権限の名前が読めないため、"
                                  "取り消せません。"}));
    EXPECT_EQ(sentMatching("^use \\S+\\s+REVOKE "),
              QStringList{"use [SalesDB]\r\nREVOKE INSERT ON [SalesDB].[dbo].[Orders] FROM [sato] CASCADE"});
}

// A refused revoke ends the run: one message opens with it, names what was
// revoked before it, the refused row with the server's text and the rows
// not tried, and the list is read again. A run that revoked nothing is not
// told as done.
TEST_F(GrantWindowTest, ARefusedRevokeTellsWhatWasRevokedAndReadsTheListAgain)
{
    rules(R"(
rule regex: and \(a\.object_id = object_id\(@P1\)\)\s*$
  params: ^@P1 = N'\[SalesDB\]\.\[dbo\]\.\[Customers\]'$
  result: GRANTEE nvarchar(128), PRIVILEGE varchar(60), PRIVTYPE int
  row: N'sales_role', 'SELECT', 205
  row: N'sato', 'SELECT', 205
  row: N'suzuki', 'DELETE', 205
rule regex: ^\s*REVOKE (SELECT|DELETE) ON \[SalesDB\]\.\[dbo\]\.\[Customers\] FROM \[(sales_role|sato)\] CASCADE
  rowcount: 0
rule regex: ^\s*REVOKE DELETE ON \[SalesDB\]\.\[dbo\]\.\[Customers\] FROM \[suzuki\] CASCADE
  error: 4613, 1, 16, 1, Grantor does not have GRANT permission.
)");
    select({item("Customers", 45)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    ASSERT_EQ(w->lstGrant->ItemCount(), 3);
    w->lstGrant->SelectAll();
    script->ClearLog();
    EXPECT_EQ(
        MessagesDuring([w] { w->popRevoke->trigger(); }, {"Yes"}),
        (QStringList{"オブジェクト権限を取り消しますか？",
                     "一部の権限は取り消されませんでした。\n\n取り消した権限：\n"
                     "　sales_role の SELECT（[SalesDB].[dbo].[Customers]）\n"
                     "　sato の SELECT（[SalesDB].[dbo].[Customers]）\n\n取り消せなかった権限：\n"
                     "　suzuki の DELETE（[SalesDB].[dbo].[Customers]）：Grantor does not have GRANT permission."}));
    EXPECT_EQ(sentMatching("REVOKE ").size(), 3);
    // Read again after the refusal.
    const QStringList sent = script->Statements();
    const auto at = [&sent](const QString &pattern, qsizetype from) {
        for (qsizetype i = from; i < sent.size(); ++i)
            if (sent[i].contains(QRegularExpression(pattern)))
                return i;
        return qsizetype(-1);
    };
    const qsizetype refused = at(QStringLiteral("FROM \\[suzuki\\]"), 0);
    ASSERT_GE(refused, 0);
    EXPECT_GE(at(QStringLiteral("object_id\\(@P1\\)\\)\\s*$"), refused), 0);

    // The first refused: nothing revoked, the rest not tried.
    rules("rule regex: ^\\s*REVOKE SELECT ON \\[SalesDB\\]\\.\\[dbo\\]\\.\\[Customers\\] FROM \\[sales_role\\]\n"
          "  error: 4613, 1, 16, 1, Grantor does not have GRANT permission.\n");
    w->lstGrant->SelectAll();
    script->ClearLog();
    EXPECT_EQ(MessagesDuring([w] { w->popRevoke->trigger(); }, {"Yes"}),
              (QStringList{"オブジェクト権限を取り消しますか？",
                           "権限は取り消されませんでした。\n\n取り消せなかった権限：\n"
                           "　sales_role の SELECT（[SalesDB].[dbo].[Customers]）：Grantor does not have GRANT "
                           "permission.\n\n処理しなかった権限：\n"
                           "　sato の SELECT（[SalesDB].[dbo].[Customers]）\n"
                           "　suzuki の DELETE（[SalesDB].[dbo].[Customers]）"}));
    EXPECT_EQ(sentMatching("REVOKE ").size(), 1);
}

// ESC while the second object's statement runs: the first object's change
// stays, the third is not reached; the lists are read again and the run is
// told as cancelled with how far it got, never as done.
TEST_F(GrantWindowTest, EscStopsTheRunAndTellsHowFarItGot)
{
    rules(R"(
rule regex: ^\s*GRANT ALTER ON \[SalesDB\]\.\[dbo\]\.\[Customers\] TO
  delay: 30000
  rowcount: 0
rule regex: ^\s*(GRANT|DENY|REVOKE) [A-Z ]+ ON \[SalesDB\]\.\[dbo\]\.\[Orders\] TO
  rowcount: 0
)");
    select({item("Orders", 45), item("Customers", 45), item("Products", 45)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    chooseGrantee(w, "sato");
    w->grdGrant->SetChecked(1, int(w->Privileges().indexOf("ALTER")) + 1, true);
    script->ClearLog();
    TStopWhenHeld stop(HeldOn(script), QStringLiteral("GRANT ALTER ON [SalesDB].[dbo].[Customers]"), PressEscape(w));
    const QStringList shown = compile(w);
    EXPECT_EQ(stop.Failure(), "");
    EXPECT_EQ(sentMatching("ON \\[SalesDB\\]\\.\\[dbo\\]\\.\\[Orders\\]"),
              QStringList{"use [SalesDB]\r\nGRANT ALTER ON [SalesDB].[dbo].[Orders] TO [sato]"});
    EXPECT_EQ(sentMatching("ON \\[SalesDB\\]\\.\\[dbo\\]\\.\\[Customers\\]").size(), 1);
    EXPECT_TRUE(sentMatching("Products").isEmpty());
    EXPECT_EQ(sentMatching("object_id\\(@P1\\)\\)$").size(), 3);
    EXPECT_EQ(shown, (QStringList{"権限を付与しますか？", "権限の付与を中断しました。\n\n処理を終えたオブジェクト: 1 / "
                                                          "3\n  [SalesDB].[dbo].[Orders]"}));
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

// A refused statement ends the run: what came before stays and is told,
// the rest is not sent, nothing is told as done.
TEST_F(GrantWindowTest, AFailingStatementEndsTheRunAndTellsHowFarItGot)
{
    rules(R"(
rule regex: ^\s*GRANT DELETE ON \[SalesDB\]\.\[dbo\]\.\[Customers\] TO
  error: 4604, 1, 16, 1, There is no such user or group 'sato'.
)");
    select({item("Customers", 45), item("Orders", 45)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    chooseGrantee(w, "sato");
    w->grdGrant->SetChecked(1, int(w->Privileges().indexOf("CONTROL")) + 1, true);
    w->grdGrant->SetChecked(1, int(w->Privileges().indexOf("DELETE")) + 1, true);
    w->grdGrant->SetChecked(1, int(w->Privileges().indexOf("INSERT")) + 1, true);
    script->ClearLog();
    const QStringList shown = compile(w);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "権限を付与しますか？");
    EXPECT_TRUE(shown[1].startsWith("権限の付与に失敗しました。\n")) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains("There is no such user or group 'sato'.")) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].endsWith("処理を終えたオブジェクト: 0 / 2\n一部の権限だけを変更したオブジェクト:\n  "
                                  "[SalesDB].[dbo].[Customers]"))
        << shown[1].toStdString();
    EXPECT_EQ(sentMatching("(GRANT|REVOKE|DENY) "),
              (QStringList{"use [SalesDB]\r\nGRANT CONTROL ON [SalesDB].[dbo].[Customers] TO [sato]",
                           "use [SalesDB]\r\nGRANT DELETE ON [SalesDB].[dbo].[Customers] TO [sato]"}))
        << "INSERT and Orders never sent";
    EXPECT_TRUE(sentMatching("object_id\\(@P1\\)").isEmpty());
    EXPECT_TRUE(ShownExceptions().isEmpty());
}

TEST_F(GrantWindowTest, NoAnswerNoStatement)
{
    select({item("Customers", 45)});
    TfrmGrant *w = open();
    ASSERT_TRUE(w);
    chooseGrantee(w, "sato");
    w->grdGrant->SetChecked(1, int(w->Privileges().indexOf("ALTER")) + 1, true);
    script->ClearLog();
    EXPECT_EQ(compile(w, {"No"}), QStringList{"権限を付与しますか？"});
    EXPECT_TRUE(sentMatching("(GRANT|REVOKE|DENY) ").isEmpty());
}

// Closing the connection window or the program with the tool open: the
// tool reads nothing on the closing session and shows nothing.
TEST_F(GrantWindowTest, ClosingWithTheToolOpenReadsNothing)
{
    select({item("Customers", 45)});
    ASSERT_TRUE(open());
    // The connection window in front, as when the user goes to close it:
    // the tool comes in front again as it goes.
    area()->setActiveSubWindow(form->MDIFrame());
    processEvents();
    script->ClearLog();
    EXPECT_TRUE(MessagesDuring([this] {
                    form->Close();
                    processEvents();
                }).isEmpty());
    EXPECT_TRUE(sentMatching("object_id\\(@P1\\)|sysusers").isEmpty()) << sent().join('\n').toStdString();

    form = logon();
    select({item("Customers", 45)});
    ASSERT_TRUE(open());
    area()->setActiveSubWindow(form->MDIFrame());
    processEvents();
    script->ClearLog();
    EXPECT_TRUE(MessagesDuring([this] {
                    main->close();
                    processEvents();
                }).isEmpty());
    EXPECT_TRUE(sentMatching("object_id\\(@P1\\)|sysusers").isEmpty()) << sent().join('\n').toStdString();
    EXPECT_TRUE(ShownExceptions().isEmpty()) << ShownExceptions().join('\n').toStdString();
}

} // namespace
