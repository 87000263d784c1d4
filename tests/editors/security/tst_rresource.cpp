// The resource page of the user editor (the permission grid the role and
// login editors share): loading the securables, the cell rules, and the
// GRANT, DENY and REVOKE statements.

#include "editors/editortest.h"

#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zksub_dialogs.h"
#include "editors/security/fuser.h"

namespace {

const QStringList kUseSales{QStringLiteral("use [SalesDB]"), QStringLiteral("go")};

class PermissionGridTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        // No batch fails unless a test says so (the count of a real run in
        // another test would stay).
        EditorServices().FailedBatches = [] { return 0; };
        zkOption.UseLowerName = false; // regular names stay bare
    }
    TfrmUser *open(const QString &name = QStringLiteral("app"), const char *profile = "V15")
    {
        TfrmObject *form = logonAs(profile);
        if (!form)
            return nullptr;
        return TfrmObjectEditor::Open<TfrmUser>(form, "SalesDB", QString(), name,
                                                [](TfrmUser &w) { w.SetOpenMode(omGrant); });
    }
    static int item(TfrmUser *w, const QString &caption)
    {
        for (int i = 0; i < w->lstResource()->ItemCount(); ++i)
            if (w->lstResource()->Item(i).Caption == caption)
                return i;
        return -1;
    }
    // One securable selected, as a click selects it.
    static void select(TfrmUser *w, const char *caption)
    {
        w->lstResource()->ClearSelection();
        w->lstResource()->SetSelected(item(w, QString::fromUtf8(caption)), true);
    }
    static QStringList captions(TfrmUser *w)
    {
        QStringList out;
        for (int i = 0; i < w->lstResource()->ItemCount(); ++i)
            out << w->lstResource()->Item(i).Caption;
        return out;
    }
    static QStringList checks(TzkStringGrid *g, int row)
    {
        return {g->Cells(2, row), g->Cells(3, row), g->Cells(4, row)};
    }
};

TEST_F(PermissionGridTest, LoadsTheGrantedSecurablesWithTheirStates)
{
    TfrmUser *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabResource);
    // Only securables on which app holds a permission, in the query's order.
    EXPECT_EQ(captions(w), (QStringList{"orph", "s1", "sales", "営業"}));
    EXPECT_EQ(w->lstResource()->Item(0).SubItems, (QStringList{"ユーザー", "0", "1", "0"}));
    EXPECT_EQ(w->lstResource()->Item(0).ImageIndex, 2);
    EXPECT_EQ(w->lstResource()->Item(1).SubItems, (QStringList{"スキーマ", "1", "1", "1"}));
    EXPECT_EQ(w->lstResource()->Item(1).ImageIndex, 4);

    const QList<RecGrants> &g = w->AGrants();
    ASSERT_EQ(g.size(), 4);
    // A permission on user orph granted by dbo is listed under orph, with
    // dbo as its grantor; the others show the securable's own name.
    EXPECT_EQ(g[0].OldAut, (QStringList{"R", "D", "R", "R"}));
    EXPECT_EQ(g[0].Grantor, (QStringList{"orph", "dbo", "orph", "orph"}));
    EXPECT_EQ(g[1].OldAut, (QStringList{"W", "R", "R", "R", "R", "R", "R", "G", "R", "R"}));
    EXPECT_EQ(g[1].Grantor.mid(0, 2), (QStringList{"dbo", "zkdemo"}));
    EXPECT_EQ(g[1].NewAut, g[1].OldAut);
    // A permission outside the class's list is passed over.
    EXPECT_EQ(g[2].OldAut, (QStringList{"R", "R", "R", "R", "R", "D", "R", "R", "R", "R"}));
    // The kanji schema's permission arrives: its name went as Unicode.
    EXPECT_EQ(g[3].OldAut[7], QStringLiteral("G"));
    EXPECT_FALSE(w->Modified());
    // Nothing selected: an empty grid that shows nothing editable.
    EXPECT_EQ(w->grdGrant()->RowCount(), 2);
    EXPECT_EQ(w->grdGrant()->EditStyles(2), geViewCheckBox);

    // Concrete names are compared with "=": a "_" or "%" in a name is no pattern.
    for (const QString &s : sentByTheWindow()) {
        if (s.contains(QLatin1String("sys.database_permissions"))) {
            EXPECT_FALSE(s.contains(QLatin1String(" like "), Qt::CaseInsensitive)) << s.toStdString();
        }
    }
}

TEST_F(PermissionGridTest, AllSecurablesAfterTheSwitch)
{
    TfrmUser *w = open();
    ASSERT_TRUE(w);
    w->rdoall()->click();
    EXPECT_EQ(captions(w), (QStringList{"app", "dbo", "dbo", "orph", "s1", "s2", "sales", "営業"}));
    EXPECT_EQ(w->AGrants()[5].Grantor[0], QStringLiteral("zkdemo"));
}

TEST_F(PermissionGridTest, NamesWithPatternCharactersMatchOnlyThemselves)
{
    rules(R"(
rule contains: WHERE u.type in ('U', 'S', 'G', 'C', 'K') and u.name = @P1
  params: ^@P1 = N'a_b'$
  result: login nvarchar(128), default_schema_name nvarchar(128)
  row: N'ablogin', N'dbo'
rule regex: cast\(o\.name as nvarchar\(4000\)\) as ResName
  params: ^@P1 = N'a_b'(,|$)
  result: ResName nvarchar(4000), ResType varchar(1), HasPerms varchar(1)
  row: N's1', '1', '1'
  row: N'sales', '1', '0'
rule contains: INNER JOIN sys.schemas AS sec
  params: @P2 = N'a_b', @P3 = N's1'$
  result: state char(1), name nvarchar(128), permission_name nvarchar(128)
  row: 'G', N'dbo', N'ALTER'
)");
    TfrmUser *w = open(QStringLiteral("a_b"));
    ASSERT_TRUE(w);
    EXPECT_EQ(captions(w), QStringList{"s1"});
    EXPECT_EQ(w->AGrants()[0].OldAut[2], QStringLiteral("G"));
    const QStringList sent = sentByTheWindow();
    const QString grants = sent.filter(QStringLiteral("INNER JOIN sys.schemas AS sec")).join(QLatin1Char('\n'));
    EXPECT_TRUE(grants.contains(QLatin1String("(grantee.name = @P2) and (sec.name = @P3)"))) << grants.toStdString();
}

TEST_F(PermissionGridTest, SelectingFillsThroughTheCellRulesWithoutAChange)
{
    TfrmUser *w = open();
    ASSERT_TRUE(w);
    TzkStringGrid *g = w->grdGrant();
    select(w, "s1");
    ASSERT_EQ(g->RowCount(), 11);
    EXPECT_EQ(g->Rows(1), (QStringList{"CONTROL", "dbo", "1", "1", ""}));
    EXPECT_EQ(g->Cells(0, 8), QStringLiteral("SELECT"));
    EXPECT_EQ(checks(g, 8), (QStringList{"1", "", ""}));
    EXPECT_EQ(g->EditStyles(3), geCheckBox);
    EXPECT_FALSE(w->Modified());
    EXPECT_FALSE(w->AGrants()[1].Modified);

    // Another securable replaces the rows; edits stay in NewAut.
    g->SetChecked(4, 2, true);
    select(w, "orph");
    EXPECT_EQ(g->RowCount(), 5);
    EXPECT_EQ(checks(g, 2), (QStringList{"", "", "1"}));
    select(w, "s1");
    EXPECT_EQ(checks(g, 2), (QStringList{"", "", "1"}));

    // No selection: the grid is emptied and a tick lands nowhere.
    w->lstResource()->ClearSelection();
    EXPECT_EQ(g->RowCount(), 2);
    EXPECT_EQ(g->EditStyles(2), geViewCheckBox);
    const QList<RecGrants> before = w->AGrants();
    w->grdGrantSetEditText(2, 1, QStringLiteral("1"));
    EXPECT_EQ(w->AGrants()[0].NewAut, before[0].NewAut);
    EXPECT_EQ(w->AGrants()[1].NewAut, before[1].NewAut);
}

TEST_F(PermissionGridTest, CellRules)
{
    TfrmUser *w = open();
    ASSERT_TRUE(w);
    TzkStringGrid *g = w->grdGrant();
    select(w, "s1");
    const QStringList &aut = w->AGrants()[1].NewAut;

    // 許可の有無 on an empty row ticks 許可 too.
    g->SetChecked(3, 2, true);
    EXPECT_EQ(checks(g, 2), (QStringList{"1", "1", ""}));
    EXPECT_EQ(aut[1], QStringLiteral("W"));
    EXPECT_TRUE(w->Modified());
    // 拒否 on it clears both.
    g->SetChecked(4, 2, true);
    EXPECT_EQ(checks(g, 2), (QStringList{"", "", "1"}));
    EXPECT_EQ(aut[1], QStringLiteral("D"));
    // 許可 clears 拒否; clearing 許可 on a "W" row clears 許可の有無.
    g->SetChecked(2, 1, false);
    EXPECT_EQ(checks(g, 1), (QStringList{"", "", ""}));
    EXPECT_EQ(aut[0], QStringLiteral("R"));
    g->SetChecked(2, 3, true);
    g->SetChecked(4, 3, false);
    EXPECT_EQ(aut[2], QStringLiteral("G"));
    g->SetChecked(4, 3, true);
    EXPECT_EQ(checks(g, 3), (QStringList{"", "", "1"}));
}

TEST_F(PermissionGridTest, TickAndUntickLeavesTheWindowModifiedWithNoStatement)
{
    TfrmUser *w = open();
    ASSERT_TRUE(w);
    select(w, "s1");
    w->grdGrant()->SetChecked(2, 3, true);
    w->grdGrant()->SetChecked(2, 3, false);
    EXPECT_TRUE(w->Modified());
    QStringList lines;
    w->MakeGrantScript(lines);
    EXPECT_TRUE(lines.isEmpty()) << lines.join(" | ").toStdString();
}

// The statements of every change of CONTROL on schema s1 for app in a shown
// window: loaded state, state ticked, statements after the use line.
struct Transition
{
    const char *name;
    const char *loaded;
    const char *target;
    QStringList statements;
};

class TransitionTest
    : public PermissionGridTest
    , public ::testing::WithParamInterface<Transition>
{
};

TEST_P(TransitionTest, StatementsOfTheCompile)
{
    const Transition &t = GetParam();
    TfrmUser *w = open();
    ASSERT_TRUE(w);
    const int i = item(w, "s1");
    RecGrants &rec = w->AGrants()[i];
    rec.OldAut[0] = rec.NewAut[0] = QLatin1String(t.loaded);
    w->lstResource()->SetSelected(i, true);
    ASSERT_FALSE(w->Modified());
    TzkStringGrid *g = w->grdGrant();
    const QString target = QLatin1String(t.target);
    if (target == QLatin1String("R")) {
        for (int c = 2; c <= 4; ++c)
            if (g->Checked(c, 1))
                g->SetChecked(c, 1, false);
    } else if (target == QLatin1String("G")) {
        if (g->Checked(3, 1))
            g->SetChecked(3, 1, false);
        else
            g->SetChecked(2, 1, true);
    } else {
        g->SetChecked(target == QLatin1String("W") ? 3 : 4, 1, true);
    }
    ASSERT_EQ(rec.NewAut[0], target);
    ASSERT_TRUE(w->Modified());
    previewOK = false;
    w->Compile();
    QStringList expected = kUseSales;
    for (const QString &s : t.statements)
        expected << s << QStringLiteral("go");
    // Two statements are one change.
    EXPECT_EQ(previewed, t.statements.size() > 1 ? InOneTransaction(expected) : expected);
}

const QString kOn = QStringLiteral(" CONTROL ON SCHEMA::s1 TO app");

INSTANTIATE_TEST_SUITE_P(Table, TransitionTest,
                         ::testing::Values(Transition{"R_G", "R", "G", {"GRANT" + kOn}},
                                           Transition{"R_W", "R", "W", {"GRANT" + kOn + " WITH GRANT OPTION"}},
                                           Transition{"R_D", "R", "D", {"DENY" + kOn}},
                                           Transition{"G_R", "G", "R", {"REVOKE" + kOn}},
                                           Transition{"G_W", "G", "W", {"GRANT" + kOn + " WITH GRANT OPTION"}},
                                           Transition{"G_D", "G", "D", {"DENY" + kOn}},
                                           Transition{"W_R", "W", "R", {"REVOKE" + kOn + " CASCADE"}},
                                           Transition{"W_G", "W", "G", {"REVOKE GRANT OPTION FOR" + kOn + " CASCADE"}},
                                           Transition{"W_D", "W", "D", {"REVOKE" + kOn + " CASCADE", "DENY" + kOn}},
                                           Transition{"D_R", "D", "R", {"REVOKE" + kOn}},
                                           Transition{"D_G", "D", "G", {"GRANT" + kOn}},
                                           Transition{"D_W", "D", "W", {"GRANT" + kOn + " WITH GRANT OPTION"}}),
                         [](const ::testing::TestParamInfo<Transition> &info) { return info.param.name; });

TEST_F(PermissionGridTest, EditsOnSeveralSecurablesGoInListOrderUnderOneUseLine)
{
    TfrmUser *w = open();
    ASSERT_TRUE(w);
    select(w, "sales");
    w->grdGrant()->SetChecked(2, 8, true);
    select(w, "orph");
    w->grdGrant()->SetChecked(4, 2, false);
    QStringList lines;
    w->MakeGrantScript(lines);
    EXPECT_EQ(lines, (QStringList{"use [SalesDB]\r\ngo", "REVOKE IMPERSONATE ON USER::orph TO app", "go",
                                  "GRANT SELECT ON SCHEMA::sales TO app", "go"}));
}

// The permission script (script mode): every loaded permission, no REVOKE,
// the use line by the option Database.
TEST_F(PermissionGridTest, PermissionScriptOfTheUser)
{
    struct Case
    {
        const char *profile;
        int database;
        bool use;
    };
    for (const Case c : {Case{"V15", 0, true}, Case{"V15", 1, false}, Case{"AZ", 0, false}, Case{"V15", 3, false}}) {
        SCOPED_TRACE(std::string(c.profile) + " Database " + std::to_string(c.database));
        TfrmObject *form = logonAs(c.profile);
        ASSERT_TRUE(form);
        TScriptOption options = ScriptOption;
        options.Database = c.database;
        TMemoryScriptSink sink;
        TScriptRequest request;
        request.ObjectType = 3;
        request.Database = QStringLiteral("SalesDB");
        request.ObjectName = QStringLiteral("app");
        GetUserScriptResource(form, request, options, sink);
        QString expected = c.use ? QStringLiteral("use [SalesDB]\r\ngo\r\n") : QString();
        for (const char *s :
             {"DENY IMPERSONATE ON USER::orph TO app", "GRANT CONTROL ON SCHEMA::s1 TO app WITH GRANT OPTION",
              "GRANT SELECT ON SCHEMA::s1 TO app", "DENY DELETE ON SCHEMA::sales TO app",
              "GRANT SELECT ON SCHEMA::営業 TO app"})
            expected += QString::fromUtf8(s) + QStringLiteral("\r\ngo\r\n");
        EXPECT_EQ(sink.Text, expected);
        delete form;
    }
}

TEST(PermissionGrantScriptTest, UseLineRuleAndNames)
{
    const TzkOption saved = zkOption;
    zkOption.UseLowerName = false;
    const QList<TSecurableClass> classes = UserPermissionConfig().Classes;
    RecGrants user{0, false, QStringLiteral("DOM\\u"), {}, {"R", "G", "R", "R"}, {"R", "G", "R", "R"}};
    RecGrants schema{1, false, QStringLiteral("s]1"), {}, QStringList(10, "R"), QStringList(10, "R")};
    schema.OldAut[7] = schema.NewAut[7] = QStringLiteral("W");
    TGrantScriptContext c;
    c.ScriptMode = true;
    c.DatabaseOption = 1;
    c.LogonDatabase = QStringLiteral("SalesDB");
    c.Database = QStringLiteral("Other");
    c.Principal = QStringLiteral("a]b");
    EXPECT_EQ(PermissionGrantScript({user, schema}, classes, c),
              (QStringList{"use [Other]\r\ngo", "GRANT IMPERSONATE ON USER::[DOM\\u] TO [a]]b]", "go",
                           "GRANT SELECT ON SCHEMA::[s]]1] TO [a]]b] WITH GRANT OPTION", "go"}));
    // Trailing blanks count for nothing in the comparison, as on the server;
    // the name itself is written as it is.
    c.Database = QStringLiteral("SalesDB ");
    EXPECT_EQ(PermissionGrantScript({user}, classes, c).value(0),
              QStringLiteral("GRANT IMPERSONATE ON USER::[DOM\\u] TO [a]]b]"));
    // A shown window writes only what changed, and always its use line.
    c.ScriptMode = false;
    c.IsAzure = true;
    user.NewAut[1] = QStringLiteral("R");
    user.Modified = true;
    EXPECT_EQ(PermissionGrantScript({user, schema}, classes, c),
              (QStringList{"use [SalesDB ]\r\ngo", "REVOKE IMPERSONATE ON USER::[DOM\\u] TO [a]]b]", "go"}));
    zkOption = saved;
}

} // namespace
