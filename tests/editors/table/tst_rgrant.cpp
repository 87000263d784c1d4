/*
 * Follows permissions from the catalogue queries through display and editing back to SQL
 * statements. The first tests call free functions with version numbers and plain data.
 * GrantFrameTest then opens the table editor, where a toggled box in the grid changes the Current
 * states of the selected grantees, and the difference from their Loaded states becomes the
 * statements of GetSource. States are joined to privileges by position, so the privilege names,
 * both state lists, the list columns and the grid rows must keep one order. Message boxes and the
 * SQL preview are replaced by recording hooks.
 */
#include "connection/testhelpers.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkoption.h"
#include "editors/rgrant.h"
#include "editors/table/ftable.h"

#include <QFontMetrics>
#include <QMap>
#include <QRadioButton>

#include "editors/golden.h"

#include <gtest/gtest.h>

namespace {

const char *const kGoldenFile = ZK_SOURCE_DIR "/tests/editors/table/data/grant_queries.txt";

// Each state belongs to the privilege at the same index: "" is nothing, "*" granted, "G" granted
// with grant option, "D" denied. Both lists need the length of the privilege list passed along
// with the grantee.
TGrantee Grantee(const QString &name, const QStringList &loaded, const QStringList &current)
{
    TGrantee g;
    g.Name = name;
    g.Loaded = loaded;
    g.Current = current;
    return g;
}

} // namespace

// The permission queries per server, whole; the texts do not depend on Azure.
TEST(GrantQueriesTest, MatchTheGoldenTexts)
{
    TGoldenFile golden(QString::fromUtf8(kGoldenFile));
    // Only the first pair names its type; the element type of the braced list is deduced from it.
    for (const auto &[name, version] : {std::pair{"V8", 8}, {"V9", 9}, {"V13", 13}, {"AZ", 12}}) {
        const TGrantQueries q = GrantQueries(version);
        EXPECT_TRUE(golden.Matches(QLatin1String(name) + QStringLiteral("_object"), q.Object)) << name;
        EXPECT_TRUE(golden.Matches(QLatin1String(name) + QStringLiteral("_database"), q.Database)) << name;
        // The object is named by quoted parts, never by a joined text.
        EXPECT_TRUE(q.Object.contains(
            QStringLiteral("object_id(quotename(:DB) + '.' + quotename(:OWNER) + '.' + quotename(:NAME))")));
    }
    // Every permission the database view can show is named by the query.
    const QString db = GrantQueries(13).Database;
    // The quotes on both sides demand the whole name. Without them a short name such as ALTER
    // would already be found inside 'ALTER ANY APPLICATION ROLE'.
    for (const QString &p : GrantPrivilegeSet(1, 13, false).Names)
        EXPECT_TRUE(db.contains(QLatin1Char('\'') + p + QLatin1Char('\''))) << p.toStdString();
    // The server's 65 codes of database permissions, each named.
    EXPECT_EQ(db.count(QStringLiteral("  when '")), 65);
}

TEST(GrantQueriesTest, PrivTypeToState)
{
    // Codes outside the three known ones give the empty state, the same as holding nothing.
    EXPECT_EQ(GrantStateOf(204), "G");
    EXPECT_EQ(GrantStateOf(205), "*");
    EXPECT_EQ(GrantStateOf(206), "D");
    EXPECT_EQ(GrantStateOf(0), "");
    EXPECT_EQ(GrantStateOf(1), "");
}

TEST(GrantPrivilegeSetTest, ByKindAndServer)
{
    struct Case
    {
        int kind;
        int version;
        bool azure;
        int count;
        const char *first;
        const char *last;
    };
    // The rows sit on the version borders: kind 1 has 60 names at version 12 and 61 at 13, but
    // stays at 60 on Azure. Kind 58 is empty at 10 and filled at 11. An empty set means there is
    // nothing to grant for that kind and server.
    const Case cases[] = {
        {1, 13, false, 61, "ALTER ANY APPLICATION ROLE", "VIEW DEFINITION"},
        {1, 12, false, 60, "ALTER ANY APPLICATION ROLE", "VIEW DEFINITION"},
        {1, 13, true, 60, "ALTER ANY APPLICATION ROLE", "VIEW DEFINITION"},
        {1, 8, false, 8, "BACKUP DATABASE", "CREATE VIEW"},
        {45, 9, false, 9, "ALTER", "VIEW DEFINITION"},
        {47, 8, false, 5, "DELETE", "UPDATE"},
        {51, 9, false, 5, "ALTER", "VIEW DEFINITION"},
        {51, 8, false, 1, "EXECUTE", "EXECUTE"},
        {52, 8, false, 2, "EXECUTE", "REFERENCES"},
        {52, 13, false, 6, "ALTER", "VIEW DEFINITION"},
        {58, 11, false, 4, "ALTER", "VIEW DEFINITION"},
        {58, 10, false, 0, "", ""},
        {60, 9, false, 8, "CONTROL", "VIEW DEFINITION"},
        {60, 8, false, 0, "", ""},
        {57, 15, false, 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " V" << c.version << (c.azure ? " Azure" : ""));
        const TGrantPrivilegeSet set = GrantPrivilegeSet(c.kind, c.version, c.azure);
        // Fatal on purpose: first() and last() below must not run on a list that is unexpectedly
        // empty.
        ASSERT_EQ(set.Names.size(), c.count);
        EXPECT_EQ(set.Captions.size(), c.count);
        if (c.count) {
            EXPECT_EQ(set.Names.first(), QLatin1String(c.first));
            EXPECT_EQ(set.Names.last(), QLatin1String(c.last));
        }
    }
    const QStringList db = GrantPrivilegeSet(1, 13, false).Names;
    // The count and the two end names would not notice a privilege in the wrong place, so this
    // fixes the run TAKE OWNERSHIP, UNMASK, UPDATE.
    EXPECT_EQ(db.indexOf("UNMASK"), db.indexOf("TAKE OWNERSHIP") + 1);
    EXPECT_EQ(db.indexOf("UPDATE"), db.indexOf("UNMASK") + 1);
    // On version 8 the caption carries an explanation, while the name stays the bare word that
    // goes into SQL.
    const TGrantPrivilegeSet v8 = GrantPrivilegeSet(45, 8, false);
    EXPECT_EQ(v8.Captions.first(), QStringLiteral("DELETE(データ削除権)"));
    EXPECT_EQ(v8.Names.first(), QStringLiteral("DELETE"));
}

// A re-created object gets back what it had: GRANT with its grant option,
// DENY, by grantee and privilege; a code the frame does not know and a
// REVOKE row give nothing. Hostile names stay one name each.
TEST(GrantStatementsTest, PermissionsRestoredAfterARecreation)
{
    // The option is global and would put brackets around every name. It is switched off so that
    // "sales" stays bare and brackets appear only where a name needs them, then put back for later
    // tests.
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    // Six rows give four statements, each followed by "go". The row without a privilege and the
    // one with code 0 drop out, and the input order is replaced by grantee, then privilege: a]b,
    // reader twice, x'y.
    const QList<TPermissionRow> rows{
        {"reader", "SELECT", 205},          {"a]b", "SELECT", 204}, {"x'y", "SELECT", 206},
        {"reader", "VIEW DEFINITION", 206}, {"reader", "", 205},    {"a]b", "INSERT", 0},
    };
    EXPECT_EQ(PermissionRestoreStatements("sales", "vw_a]b", rows),
              (QStringList{"GRANT SELECT ON sales.[vw_a]]b] TO [a]]b] WITH GRANT OPTION", "go",
                           "GRANT SELECT ON sales.[vw_a]]b] TO reader", "go",
                           "DENY VIEW DEFINITION ON sales.[vw_a]]b] TO reader", "go",
                           "DENY SELECT ON sales.[vw_a]]b] TO [x'y]", "go"}));
    EXPECT_TRUE(PermissionRestoreStatements("sales", "v", {}).isEmpty());
    zkOption.UseLowerName = lower;
}

TEST(GrantStatementsTest, StatementsPerChange)
{
    struct Case
    {
        const char *name;
        QStringList privileges;
        // The clause is appended directly to the privilege, so it brings its own leading blank. It
        // is empty for database permissions, which have no ON part.
        QString clause;
        QString grantee;
        QStringList loaded;
        QStringList current;
        QStringList expected;
    };
    const QString on = QStringLiteral(" ON dbo.T");
    // Leaving "G" takes two steps: first the grant option is revoked, then the new state is set. A
    // plain GRANT would not take the option away, and the server demands CASCADE when it is
    // revoked. Going up from "*" to "G" needs one GRANT, and an unchanged state gives no
    // statement.
    const Case cases[] = {
        {"empty to *", {"SELECT"}, on, "u", {""}, {"*"}, {"GRANT SELECT ON dbo.T TO u", "go"}},
        {"G to empty",
         {"SELECT"},
         on,
         "u",
         {"G"},
         {""},
         {"REVOKE GRANT OPTION FOR SELECT ON dbo.T TO u CASCADE", "go", "REVOKE SELECT ON dbo.T FROM u", "go"}},
        {"database", {"CREATE TABLE"}, "", "u", {""}, {"*"}, {"GRANT CREATE TABLE TO u", "go"}},
        {"G to *",
         {"SELECT"},
         on,
         "u",
         {"G"},
         {"*"},
         {"REVOKE GRANT OPTION FOR SELECT ON dbo.T TO u CASCADE", "go", "GRANT SELECT ON dbo.T TO u", "go"}},
        {"G to D",
         {"SELECT"},
         on,
         "u",
         {"G"},
         {"D"},
         {"REVOKE GRANT OPTION FOR SELECT ON dbo.T TO u CASCADE", "go", "DENY SELECT ON dbo.T TO u", "go"}},
        {"* to G", {"SELECT"}, on, "u", {"*"}, {"G"}, {"GRANT SELECT ON dbo.T TO u WITH GRANT OPTION", "go"}},
        {"changed back", {"SELECT", "DELETE"}, on, "u", {"*", "D"}, {"*", "D"}, {}},
        {"blank in the name",
         {"SELECT"},
         on,
         "sales user",
         {""},
         {"D"},
         {"DENY SELECT ON dbo.T TO [sales user]", "go"}},
        {"second privilege only",
         {"DELETE", "INSERT"},
         on,
         "u",
         {"", ""},
         {"", "*"},
         {"GRANT INSERT ON dbo.T TO u", "go"}},
    };
    const bool lower = zkOption.UseLowerName;
    zkOption.UseLowerName = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GrantStatements({Grantee(c.grantee, c.loaded, c.current)}, c.privileges, c.clause), c.expected);
    }
    // The option that brackets every generated name brackets the grantee.
    zkOption.UseLowerName = true;
    EXPECT_EQ(GrantStatements({Grantee("u", {""}, {"*"})}, {"SELECT"}, ""), (QStringList{"GRANT SELECT TO [u]", "go"}));
    zkOption.UseLowerName = lower;
}

// The table editor's privilege tab on the sample catalogue (tests/fixtures/
// editors/catalogue/grant.rules).
class GrantFrameTest : public ConnectionWindowTest
{
protected:
    // The rules must be in place before the logon, and the editor windows registered before open()
    // asks for one.
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        QString error;
        for (const char *file : {"/editors/table_catalogue.rules", "/editors/catalogue/grant.rules"})
            ASSERT_TRUE(script->LoadFile(QStringLiteral(ZK_FIXTURES_DIR) + QLatin1String(file), &error))
                << error.toStdString();
        RegisterTableEditorWindows();
        zkOption.UseLowerName = false; // the expected texts keep regular names bare
        form = logon();
        ASSERT_TRUE(form);
        // EditorServices() is shared by the whole program. The copy is taken before the hooks go
        // in, so that TearDown can put the original back.
        saved = EditorServices();
        // Answers are used up in the order queued, so a test adds them before the action that
        // asks. With none queued the reply is IDOK.
        EditorServices().Message = [this](const QString &text, int) {
            messages << text;
            return answers.isEmpty() ? IDOK : answers.takeFirst();
        };
        // Keeps the statements offered for preview, so a test can inspect them after Compile().
        EditorServices().Preview = [this](QStringList &sql, const QString &, const QString &, const QString &) {
            previewed = sql;
            return false;
        };
    }
    // The hooks capture this fixture, so they are removed before the base class tears down the
    // windows and before the lists they write to are gone.
    void TearDown() override
    {
        EditorServices() = saved;
        ConnectionWindowTest::TearDown();
    }
    // The version is overwritten on the form that is already logged on, which lets one scripted
    // connection stand for several servers. It must be set before Open, because the privilege set
    // is chosen by version. Pending events are then processed before the test looks at the frame.
    TfrmTable *open(int version = 15)
    {
        form->DBVer = version;
        TfrmTable *w =
            TfrmTable::Open(form, QStringLiteral("SalesDB"), QStringLiteral("dbo"), QStringLiteral("T1"), omGrant, 0);
        processEvents();
        return w;
    }
    static QStringList captions(TfraGrant *f)
    {
        QStringList list;
        for (int i = 0; i < f->lstGrant->ItemCount(); ++i)
            list << f->lstGrant->Item(i).Caption;
        return list;
    }
    // Gives -1 for a grantee that is not listed. Positions can shift when the list is reloaded, so
    // they are looked up by name each time.
    static int item(TfraGrant *f, const QString &name) { return int(captions(f).indexOf(name)); }
    // Grid row 0 is the header, hence the + 1: the first privilege is in row 1. An unknown
    // privilege gives 0, the header row.
    static int row(TfraGrant *f, const QString &privilege) { return int(f->Privileges().Names.indexOf(privilege)) + 1; }
    // The three boxes of a row as "GWD" letters, "-" for an empty box.
    static QString boxes(TfraGrant *f, const QString &privilege)
    {
        const int r = row(f, privilege);
        QString s;
        // Column 1 is grant, 2 the grant option and 3 deny, so a "G" state reads "GW-", "*" reads
        // "G--" and "D" reads "--D".
        for (int c = 1; c <= 3; ++c)
            s += f->grdGrant->Checked(c, r) ? QLatin1Char("GWD"[c - 1]) : QLatin1Char('-');
        return s;
    }
    static QString state(TfraGrant *f, const QString &name, const QString &privilege)
    {
        // Reads the stored state and not the boxes, so a test can tell a display change from a
        // data change. It relies on Grantees() having the order of the list, and takes off the 1
        // that row() added for the header.
        return f->Grantees().at(item(f, name)).Current.at(row(f, privilege) - 1);
    }

    TfrmObject *form = nullptr;
    TEditorServices saved;
    QStringList messages;
    QList<int> answers;
    QStringList previewed;
};

TEST_F(GrantFrameTest, ListsGranteesWithImagesAndStates)
{
    TfrmTable *w = open();
    TfraGrant *f = w->fraGrant;
    // u2 holds only a privilege outside the set; "nobody" is not a grantee.
    EXPECT_EQ(captions(f), (QStringList{"r1", "u1"}));
    EXPECT_EQ(f->lstGrant->Item(item(f, "u1")).ImageIndex, 2);
    EXPECT_EQ(f->lstGrant->Item(item(f, "r1")).ImageIndex, 68);
    // The grantee's name and nine privileges. Sub-items start after the name, so column 6, SELECT,
    // is SubItem(5) below; SubItem(7) is UPDATE and SubItem(2) is DELETE.
    EXPECT_EQ(f->lstGrant->ColumnCount(), 10);
    EXPECT_EQ(f->lstGrant->ColumnCaption(6), QStringLiteral("SELECT"));
    // Every privilege's header fits its column (centred, a cut loses both ends).
    const QFontMetrics metrics(f->lstGrant->font());
    for (int c = 1; c < f->lstGrant->ColumnCount(); ++c)
        EXPECT_GT(f->lstGrant->ColumnWidth(c), metrics.horizontalAdvance(f->lstGrant->ColumnCaption(c)) + 8)
            << f->lstGrant->ColumnCaption(c).toStdString();
    EXPECT_EQ(f->lstGrant->Item(item(f, "u1")).SubItem(5), QStringLiteral("*"));
    EXPECT_EQ(f->lstGrant->Item(item(f, "u1")).SubItem(7), QStringLiteral("G"));
    EXPECT_EQ(f->lstGrant->Item(item(f, "r1")).SubItem(2), QStringLiteral("D"));
    // With nobody selected there is nothing to edit: the grid is disabled and its boxes are for
    // viewing only.
    EXPECT_FALSE(f->grdGrant->isEnabled());
    EXPECT_EQ(f->grdGrant->EditStyles(1), geViewCheckBox);

    // The other mode lists every grantee; the selection survives the reload.
    f->lstGrant->SetSelected(item(f, "u1"), true);
    // Nothing has been edited yet, so the mode can change without a question.
    f->rdoAllUsers->click();
    processEvents();
    EXPECT_EQ(captions(f), (QStringList{"r1", "u1", "u2"}));
    EXPECT_EQ(f->lstGrant->SelectedItems(), QList<int>{item(f, "u1")});
    EXPECT_EQ(boxes(f, "SELECT"), "G--");
    f->rdoGrantedOnly->click();
    processEvents();
    EXPECT_EQ(captions(f), (QStringList{"r1", "u1"}));
}

TEST_F(GrantFrameTest, SelectionShowsTheStrongestStateAndChangesNothing)
{
    TfrmTable *w = open();
    TfraGrant *f = w->fraGrant;
    f->lstGrant->SetSelected(item(f, "u1"), true);
    f->lstGrant->SetSelected(item(f, "r1"), true);
    processEvents();
    EXPECT_TRUE(f->grdGrant->isEnabled());
    EXPECT_EQ(f->grdGrant->EditStyles(1), geCheckBox);
    // For each of these privileges at most one of the two holds a state, and that one is shown:
    // u1's "*" for SELECT, u1's "G" for UPDATE, r1's "D" for DELETE.
    EXPECT_EQ(boxes(f, "SELECT"), "G--");
    EXPECT_EQ(boxes(f, "UPDATE"), "GW-");
    EXPECT_EQ(boxes(f, "DELETE"), "--D");
    EXPECT_EQ(boxes(f, "INSERT"), "---");
    // Filling the boxes must not pass for an edit. Otherwise selecting both would copy r1's DENY
    // on DELETE to u1.
    EXPECT_FALSE(f->IsChanged());
    EXPECT_FALSE(w->Modified());
    QStringList S;
    f->GetSource(S);
    EXPECT_TRUE(S.isEmpty());

    // A toggle writes its own row into both grantees, nothing else.
    f->grdGrant->SetChecked(1, row(f, "INSERT"), true);
    EXPECT_EQ(state(f, "u1", "INSERT"), "*");
    EXPECT_EQ(state(f, "r1", "INSERT"), "*");
    EXPECT_EQ(state(f, "u1", "SELECT"), "*");
    EXPECT_EQ(state(f, "r1", "SELECT"), "");
    EXPECT_EQ(state(f, "u1", "DELETE"), "");
    EXPECT_EQ(state(f, "r1", "DELETE"), "D");
    EXPECT_EQ(state(f, "u1", "UPDATE"), "G");
    EXPECT_TRUE(w->Modified());
    S.clear();
    f->GetSource(S);
    // One toggle gives one statement per selected grantee, in list order.
    EXPECT_EQ(S, (QStringList{"GRANT INSERT ON dbo.T1 TO r1", "go", "GRANT INSERT ON dbo.T1 TO u1", "go"}));

    // Deselecting r1 shows u1's own states, ready for the next edit.
    f->lstGrant->SetSelected(item(f, "r1"), false);
    processEvents();
    EXPECT_EQ(boxes(f, "SELECT"), "G--");
    EXPECT_EQ(boxes(f, "DELETE"), "---");
    EXPECT_EQ(boxes(f, "INSERT"), "G--");
    f->lstGrant->ClearSelection();
    processEvents();
    // An empty selection clears the boxes too, so no grantee's states stay on display.
    EXPECT_FALSE(f->grdGrant->isEnabled());
    EXPECT_EQ(boxes(f, "INSERT"), "---");
}

TEST_F(GrantFrameTest, InterlocksAndRevoke)
{
    TfrmTable *w = open();
    TfraGrant *f = w->fraGrant;
    f->lstGrant->SetSelected(item(f, "u1"), true);
    processEvents();
    // Unchecking u1's SELECT is a change: compile becomes possible.
    f->grdGrant->SetChecked(1, row(f, "SELECT"), false);
    // Loaded still holds "*", and that difference is what marks the window as modified.
    EXPECT_EQ(state(f, "u1", "SELECT"), "");
    EXPECT_TRUE(w->Modified());
    EXPECT_TRUE(w->CompileEnabled());
    // Grant option checks grant; deny clears both; grant clears deny.
    f->grdGrant->SetChecked(2, row(f, "INSERT"), true);
    EXPECT_EQ(boxes(f, "INSERT"), "GW-");
    EXPECT_EQ(state(f, "u1", "INSERT"), "G");
    f->grdGrant->SetChecked(3, row(f, "INSERT"), true);
    EXPECT_EQ(boxes(f, "INSERT"), "--D");
    EXPECT_EQ(state(f, "u1", "INSERT"), "D");
    f->grdGrant->SetChecked(1, row(f, "INSERT"), true);
    EXPECT_EQ(boxes(f, "INSERT"), "G--");
    EXPECT_EQ(state(f, "u1", "INSERT"), "*");
    // Unchecking grant on a "G" row clears the grant option too.
    f->grdGrant->SetChecked(1, row(f, "UPDATE"), false);
    EXPECT_EQ(boxes(f, "UPDATE"), "---");
    EXPECT_EQ(state(f, "u1", "UPDATE"), "");
    // Back to the loaded state: no statement for it.
    f->grdGrant->SetChecked(1, row(f, "INSERT"), false);

    QStringList S;
    // INSERT went through "G", "D" and "*" but ends at its loaded "", so it adds nothing. SELECT
    // from "*" needs one REVOKE, and UPDATE from "G" needs two.
    f->GetSource(S);
    EXPECT_EQ(S, (QStringList{"REVOKE SELECT ON dbo.T1 FROM u1", "go",
                              "REVOKE GRANT OPTION FOR UPDATE ON dbo.T1 TO u1 CASCADE", "go",
                              "REVOKE UPDATE ON dbo.T1 FROM u1", "go"}));
    // The compile road takes the frame's statements after the database line.
    w->Compile();
    // Three statements with their "go" lines make six entries, so the frame's part is the last six
    // of the preview.
    EXPECT_EQ(previewed.mid(previewed.size() - 6), S);
    EXPECT_TRUE(previewed.first().startsWith(QStringLiteral("use ")));
}

TEST_F(GrantFrameTest, ReloadQuestionAnsweredNoPutsTheRadioBack)
{
    TfrmTable *w = open();
    TfraGrant *f = w->fraGrant;
    f->lstGrant->SetSelected(item(f, "u1"), true);
    processEvents();
    f->grdGrant->SetChecked(1, row(f, "INSERT"), true);
    // Queued before the click, because the question is asked while the click is handled.
    answers << IDNO;
    f->rdoAllUsers->click();
    processEvents();
    // The refused reload leaves three things as they were: the radio button, the list without u2,
    // and the unsaved edit.
    EXPECT_TRUE(f->rdoGrantedOnly->isChecked());
    EXPECT_EQ(captions(f), (QStringList{"r1", "u1"}));
    EXPECT_EQ(state(f, "u1", "INSERT"), "*");
}

TEST_F(GrantFrameTest, OldServerUsesPlainWordsInStatements)
{
    TfrmTable *w = open(8);
    TfraGrant *f = w->fraGrant;
    // The grid shows the long caption while the list header and the statement use the bare word.
    // row() still finds the line, since it searches the names and not the captions.
    EXPECT_EQ(f->grdGrant->Cells(0, 1), QStringLiteral("DELETE(データ削除権)"));
    EXPECT_EQ(f->lstGrant->ColumnCaption(1), QStringLiteral("DELETE"));
    f->lstGrant->SetSelected(item(f, "u1"), true);
    processEvents();
    f->grdGrant->SetChecked(1, row(f, "DELETE"), true);
    QStringList S;
    f->GetSource(S);
    EXPECT_EQ(S, (QStringList{"GRANT DELETE ON dbo.T1 TO u1", "go"}));
}
