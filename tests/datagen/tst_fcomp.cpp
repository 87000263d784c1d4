/*
 * These tests cover the object comparison from its list queries to its result rows. The first
 * group compares the list SQL with golden texts, the second checks how keys pair, and the rest run
 * the TfrmComp window against scripted query replies. In a window run the two lists are fetched
 * and paired, each pair is scripted on both sides by stub generators, and the outcome appears as
 * rows and an end message. The fixture's `generate` decides what a stub writes and `calls` keeps
 * what it was asked. Script and comparison options are global, so SetUp saves them and TearDown
 * puts them back.
 */
#include "datagen/fcomp.h"

#include "common/settingsfile.h"
#include "common/startupwindows.h"
#include "connection/fobject.h"
#include "connection/fobject_script.h"
#include "controls/toollistexport.h"
#include "controls/zkcomctrls.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "core/zkoption.h"
#include "core/zkstsbar.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "editors/golden.h"
#include "platform/db/dberror.h"
#include "platform/rtl/exceptions.h"

#include <QCheckBox>
#include <QMdiSubWindow>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// --- List queries ---------------------------------------------------------------------------

TEST(CompListSQL, EachDialectAndKindChoiceAsTheGoldenText)
{
    // The case name selects the text in the golden file, so renaming a case here means renaming
    // its entry there as well.
    TGoldenFile golden(QStringLiteral(ZK_SOURCE_DIR "/tests/datagen/data/comp_lists.txt"));
    struct Case
    {
        const char *name;
        TCompDialect dialect;
        // A set of bits, one per object kind; 0 stands for all kinds.
        unsigned kinds;
        const char *database;
        const char *schema;
        bool showSys;
    };
    const Case cases[] = {
        {"azure, all kinds, system objects shown, schema dbo", TCompDialect::Azure, 0, "SalesDB", "dbo", true},
        {"azure, tables, all schemas", TCompDialect::Azure, ckTable, "SalesDB", "(全て)", false},
        {"new, all kinds, database MY DB], schema sales", TCompDialect::New, 0, "MY DB]", "sales", false},
        {"new, all kinds, system objects shown, all schemas", TCompDialect::New, 0, "SalesDB", "(全て)", true},
        {"new, tables, schema o'brien", TCompDialect::New, ckTable, "SalesDB", "o'brien", false},
        {"2000, all kinds, schema dbo", TCompDialect::Old, 0, "Northwind", "dbo", false},
        {"2000, tables and indexes, all schemas", TCompDialect::Old, ckTable | ckIndex, "Northwind", "(全て)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TCompListRequest r;
        r.Dialect = c.dialect;
        r.Kinds = c.kinds;
        r.Database = QString::fromUtf8(c.database);
        // The database name goes through QuoteName because it may hold blanks or a bracket, as "MY
        // DB]" does. The schema "o'brien" does the same job for quotes inside a string literal.
        r.UseLine = QStringLiteral("use ") + QuoteName(r.Database);
        r.Schema = QString::fromUtf8(c.schema);
        r.ShowSysObj = c.showSys;
        const QString sql = CompObjectListSQL(r);
        EXPECT_TRUE(golden.Matches(QString::fromUtf8(c.name), sql));
        // One part per kind; the first after the "use" line.
        const qsizetype parts = sql.count(QStringLiteral("\r\nunion all\r\n")) + 1;
        // Counts the separators plus one. Tables and indexes are two bits, so two parts with one
        // "union all" between them; a mask of 0 must give all eight.
        EXPECT_EQ(parts, c.kinds == 0 ? 8 : qPopulationCount(c.kinds));
        EXPECT_TRUE(sql.startsWith(r.UseLine + QStringLiteral("\r\nselect")));
        EXPECT_TRUE(sql.endsWith(QStringLiteral("\r\nORDER BY 1, 2, 3")));
        // The database always bracketed, never a bare name before ".sys".
        EXPECT_FALSE(sql.contains(QStringLiteral(" ") + r.Database + QStringLiteral(".")));
    }
}

// --- Keys -------------------------------------------------------------------------------------

TEST(CompKeys, SchemaPartAndTypeLettersAndCaseBlindPairing)
{
    struct Case
    {
        const char *name;
        TCompKey a;      // side 1's row: type, name, schema, parent
        QString schema1; // the window's schema texts
        QString schema2;
        TCompKey b; // side 2's row
        bool match;
    };
    const QString all = CompAllSchemas;
    const QString long40 = QString(40, QLatin1Char('s'));
    // Pairs of rows with the schema choice they are compared under. "ab" with parent "c" against
    // "a" with parent "bc" guards against gluing the fields together without a border, where both
    // would read "abc".
    const Case cases[] = {
        {"dbo against sales: schema blanked", {"dbo", "T1", "U ", ""}, "dbo", "sales", {"sales", "T1", "U", ""}, true},
        {"dbo against all schemas: kept", {"dbo", "T1", "U", ""}, "dbo", all, {"sales", "T1", "U", ""}, false},
        {"dbo against all schemas, same schema", {"dbo", "T1", "U", ""}, "dbo", all, {"dbo", "T1", "U", ""}, true},
        {"case-only differences", {"DBO", "orders", "u", ""}, all, all, {"dbo", "ORDERS", "U", ""}, true},
        {"full-width letters", {"dbo", "Ｏｒｄｅｒｓ", "U", ""}, all, all, {"dbo", "ＯＲＤＥＲＳ", "U", ""}, true},
        {"kana is no case", {"dbo", "ア", "U", ""}, all, all, {"dbo", "あ", "U", ""}, false},
        {"index on another table", {"dbo", "IX_A", "IX", "T1"}, all, all, {"dbo", "IX_A", "IX", "T2"}, false},
        {"index on the same table", {"dbo", "IX_A", "IX", "T1"}, all, all, {"dbo", "IX_A", "IX", "t1"}, true},
        {"a 40-character schema", {long40, "T1", "U", ""}, all, all, {long40, "T1", "U", ""}, true},
        {"names across field borders", {"dbo", "ab", "U", "c"}, all, all, {"dbo", "a", "U", "bc"}, false},
        {"view against table", {"dbo", "T1", "V", ""}, all, all, {"dbo", "T1", "U", ""}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each key is built with the schema texts of both sides, since one side alone cannot tell
        // whether the schema counts. For dbo against sales it is blanked, so that dbo.T1 can meet
        // sales.T1; as soon as a side shows all schemas it must stay.
        const TCompKey k1 = MakeCompKey(c.a.Type, c.a.Name, c.a.Schema, c.a.Parent, c.schema1, c.schema2);
        const TCompKey k2 = MakeCompKey(c.b.Type, c.b.Name, c.b.Schema, c.b.Parent, c.schema1, c.schema2);
        // The index holds side 2's key alone, so a match is position 0 and a miss is -1.
        TCompKeyIndex index({k2});
        EXPECT_EQ(index.Take(k1) == 0, c.match);
    }
    // "U " reads back as U and the type word TABLE; the index constant too.
    const TCompKey table =
        MakeCompKey(QStringLiteral("U "), QStringLiteral("T1"), QStringLiteral("dbo"), QString(), all, all);
    EXPECT_EQ(table.Type, "U");
    EXPECT_EQ(XTypeToName(table.Type), "TABLE");
    EXPECT_EQ(XTypeToName(QStringLiteral("IX")), "INDEX");
    EXPECT_EQ(table.Schema, "dbo");

    // "T1" and "t1" on side 2 against one "T1": the first in list order is
    // taken, each only once.
    auto key = [&](const char *name) {
        return MakeCompKey(QStringLiteral("U"), QString::fromUtf8(name), QStringLiteral("dbo"), QString(), all, all);
    };
    TCompKeyIndex index({key("T1"), key("t1"), key("T2")});
    EXPECT_EQ(index.Take(key("T1")), 0);
    EXPECT_EQ(index.Take(key("T1")), 1);
    // Both spellings are used up by now. T2 is still free but has another name, so the look-up
    // must fail and not fall back on it.
    EXPECT_EQ(index.Take(key("T1")), -1);
    EXPECT_TRUE(index.Taken(0));
    EXPECT_FALSE(index.Taken(2));
}

// A long list with many equal keys in mixed case (and a sign that folds
// to an ASCII letter) pairs as the plain rule says: each look-up takes the
// first unpaired key of equal folded text, and nothing else.
TEST(CompKeys, ALongListPairsAsTheFirstUnpairedEqualKey)
{
    const QString all = CompAllSchemas;
    std::vector<TCompKey> side2;
    for (int i = 0; i < 3000; ++i) {
        // 3000 entries over 700 numbers repeat each number four or five times, which gives the
        // index long runs of equal keys to hand out in order.
        QString name = QStringLiteral("t%1").arg(i % 700);
        if (i % 3 == 0)
            name = name.toUpper();
        if (i % 5 == 0)
            name.prepend(QChar(0x212A)); // KELVIN SIGN, folds to "k"
        else if (i % 7 == 0)
            name.prepend(QLatin1Char('K'));
        side2.push_back(MakeCompKey(i % 11 == 0 ? QStringLiteral("V ") : QStringLiteral("U "), name,
                                    QStringLiteral("dbo"), QString(), all, all));
    }
    TCompKeyIndex index(side2);
    // The folded texts are made once up front, since the search below compares them for up to 3000
    // entries in each of 4000 look-ups.
    QStringList folded2;
    for (const TCompKey &k : side2)
        folded2 << k.Folded();
    std::vector<bool> taken(side2.size(), false);
    for (int i = 0; i < 4000; ++i) {
        // 37 and 800 share no factor, so the numbers visit all of 0 to 799 in a scattered order.
        // Those from 700 up have no partner on side 2 and must give -1.
        QString name = QStringLiteral("T%1").arg((i * 37) % 800);
        if (i % 2 == 0)
            name.prepend(QLatin1Char('k'));
        const TCompKey key = MakeCompKey(i % 9 == 0 ? QStringLiteral("V") : QStringLiteral("U"), name,
                                         QStringLiteral("DBO"), QString(), all, all);
        const QString folded = key.Folded();
        int expected = -1;
        // The rule written out as a plain scan: the first entry that is not taken and has the same
        // folded text. It is slow but easy to trust as the reference for the index.
        for (size_t k = 0; k < side2.size() && expected < 0; ++k)
            if (!taken[k] && folded2[qsizetype(k)] == folded)
                expected = int(k);
        if (expected >= 0)
            taken[size_t(expected)] = true;
        // Stops at the first difference, because from then on the index and the reference would
        // have different entries taken and later failures would mean nothing.
        ASSERT_EQ(index.Take(key), expected) << qPrintable(name);
    }
    for (size_t k = 0; k < side2.size(); ++k)
        EXPECT_EQ(index.Taken(int(k)), bool(taken[k])) << k;
    // Makes sure the data really paired in large numbers; a run of misses would satisfy the loop
    // as well.
    EXPECT_GT(std::count(taken.begin(), taken.end(), true), 1000);
}

// --- The window -------------------------------------------------------------------------------

// What a stub generator was asked.
struct TCall
{
    // 1 or 2 for the connection window that was passed as owner, 0 for any other window.
    int Side = 0;
    QString Class;
    TScriptRequest Request;
    // The options are copied into the record because the generator gets them by reference and the
    // tests look at them only after the run.
    int Database = 0;
    int Owner = 0;
    bool Index = true;
    bool Insert = true;
};

// Runs the comparison window over two connections: `form` from the base fixture is side 1, and
// `form2`, logged on in SetUp, can be chosen as side 2.
class CompWindowTest : public StartupWindowsTest
{
protected:
    void SetUp() override
    {
        StartupWindowsTest::SetUp();
        // The user's values are saved before they are overwritten. The values set next differ from
        // those a run uses, such as 3 for differing databases, so a run that leaves its own
        // options behind shows up in expectUserOptions.
        saved = {ScriptOption.Database, ScriptOption.Owner, ScriptOption.Index, ScriptOption.Insert};
        ScriptOption.Database = 1;
        ScriptOption.Owner = 2;
        ScriptOption.Index = true;
        ScriptOption.Insert = true;
        savedComp = CompOption;
        form2 = logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo"), QStringLiteral("srv2"));
        // One stub serves three window classes. `cls` is captured by value and points to a string
        // literal, so it stays valid after the loop.
        for (const char *cls : {"TfrmTable", "TfrmView", "TfrmIndex"})
            RegisterScriptGenerator(QLatin1String(cls), [this, cls](TfrmObject *owner, const TScriptRequest &r,
                                                                    const TScriptOption &o, TScriptSink &sink) {
                // The request is recorded before `generate` runs, so a call that ends in an
                // exception is still in the list.
                calls.push_back({owner == form    ? 1
                                 : owner == form2 ? 2
                                                  : 0,
                                 QLatin1String(cls), r, o.Database, o.Owner, o.Index, o.Insert});
                // With no function set the stub writes nothing, which the window sees as an object
                // without a script.
                if (generate)
                    generate(owner == form ? 1 : 2, r, sink);
            });
    }
    void TearDown() override
    {
        ScriptOption.Database = saved.Database;
        ScriptOption.Owner = saved.Owner;
        ScriptOption.Index = saved.Index;
        ScriptOption.Insert = saved.Insert;
        CompOption = savedComp;
        StartupWindowsTest::TearDown();
    }
    TfrmComp *open()
    {
        // The cast gives null if no window of this class was made, so callers check the result
        // before using it. Pending events are handled before it is returned.
        auto *w = qobject_cast<TfrmComp *>(CreateRegisteredWindow(QStringLiteral("TfrmComp"), form, {}));
        processEvents();
        return w;
    }
    // Side 2 on the second connection window, `db` and `schema`.
    void side2(TfrmComp *w, const QString &db, const QString &schema)
    {
        // The connection is chosen first and its change handler called directly, because the
        // database is then looked up by text in the box of that connection.
        w->cmbConnect2->setCurrentIndex(w->cmbConnect2->findText(QStringLiteral("zkdemo @ srv2.SalesDB")));
        w->cmbConnectChange(2);
        // findText gives -1 for a name that is not in the box, which would leave no database
        // selected; `db` has to be one the connection offers.
        w->cmbDBName2->setCurrentIndex(w->cmbDBName2->findText(db));
        w->cmbSchema2->SetText(schema);
    }
    static QStringList rows(const TfrmComp *w)
    {
        QStringList out;
        for (int i = 0; i < w->lstComp->ItemCount(); ++i) {
            const TzkListItem &item = w->lstComp->Item(i);
            // One text per row: name, database, schema, type word and result. The fifth sub-item,
            // the parent table of an index, is left out, so tests that care about it read
            // SubItem(4) themselves.
            out << (QStringList{item.Caption} + item.SubItems.mid(0, 4)).join('|');
        }
        return out;
    }
    void expectUserOptions()
    {
        EXPECT_EQ(ScriptOption.Database, 1);
        EXPECT_EQ(ScriptOption.Owner, 2);
        EXPECT_TRUE(ScriptOption.Index);
        EXPECT_TRUE(ScriptOption.Insert);
    }

    struct Saved
    {
        int Database;
        int Owner;
        bool Index;
        bool Insert;
    } saved{};
    TCompOption savedComp;
    TfrmObject *form2 = nullptr;
    std::vector<TCall> calls;
    std::function<void(int side, const TScriptRequest &r, TScriptSink &sink)> generate;
};

// The two sides' lists: SalesDB on side 1, InventoryDB on side 2.
const char *kTwoLists = R"(
rule regex: ^\s*select\s+a\.type,a\.name,schema_name\(schema_id\), cast\(null as varchar\)\s+from\s+\[SalesDB\].*ORDER BY 1, 2, 3\s*$
  result: type char(2), name nvarchar(128), schema nvarchar(128), parent varchar(30)
  row: 'IX', N'IX_A', N'dbo', 'T1'
  row: 'U ', N'Same', N'dbo', NULL
  row: 'U ', N'Diff', N'dbo', NULL
  row: 'U ', N'Only1', N'dbo', NULL
  row: 'V ', N'CaseOnly', N'dbo', NULL
  row: 'U ', N'NoDDL', N'dbo', NULL
rule regex: ^\s*select\s+a\.type,a\.name,schema_name\(schema_id\), cast\(null as varchar\)\s+from\s+\[InventoryDB\].*ORDER BY 1, 2, 3\s*$
  result: type char(2), name nvarchar(128), schema nvarchar(128), parent varchar(30)
  row: 'IX', N'IX_A', N'dbo', 'T2'
  row: 'U ', N'SAME', N'dbo', NULL
  row: 'U ', N'Diff', N'dbo', NULL
  row: 'U ', N'Only2', N'dbo', NULL
  row: 'V ', N'caseonly', N'dbo', NULL
  row: 'U ', N'NoDDL', N'dbo', NULL
)";

TEST_F(CompWindowTest, RowsInTheirOrderWithTheRunsOwnOptions)
{
    TSettingsStoreScope store;
    rules(kTwoLists);
    // Sets up one pair for each outcome: NoDDL has no text on side 2, Diff has an extra " x"
    // there, and CaseOnly differs in letter case alone. Same is listed as SAME on side 2 but must
    // compare equal, so both sides have to be asked under one spelling.
    generate = [](int side, const TScriptRequest &r, TScriptSink &sink) {
        if (r.ObjectName == "NoDDL" && side == 2)
            return;
        QString text = QStringLiteral("create %1 %2").arg(r.ObjectType).arg(r.ObjectName);
        if (r.ObjectName == "Diff" && side == 2)
            text += QStringLiteral(" x");
        if (r.ObjectName == "CaseOnly" && side == 2)
            text = text.toUpper();
        sink.Write(text);
    };
    TfrmComp *w = open();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Side1(), form);
    EXPECT_EQ(w->cmbDBName1->Text(), "SalesDB");
    EXPECT_EQ(w->cmbSchema1->Text(), "(全て)");
    side2(w, QStringLiteral("InventoryDB"), QStringLiteral("(全て)"));
    ASSERT_EQ(w->Side2(), form2);
    // Drops the queries sent while the window opened and was filled, so the log below holds only
    // those of the run.
    script->ClearLog();

    const QStringList shown = MessagesDuring([&] { w->btnExecClick(); });
    EXPECT_EQ(
        shown,
        QStringList{"オブジェクト比較を終了しました。\nスクリプトを取得できなかったオブジェクトが 1 件あります。"});
    // Pairs come first, then objects of side 1 alone, then those of side 2 alone, each group in
    // the reverse of its list order. IX_A appears twice because its table is T1 on one side and T2
    // on the other, so the two are not a pair.
    EXPECT_EQ(rows(w), (QStringList{
                           "NoDDL|SalesDB|dbo|TABLE|比較先２のスクリプト取得不可",
                           "CaseOnly|SalesDB|dbo|VIEW|内容不一致",
                           "Diff|SalesDB|dbo|TABLE|内容不一致",
                           "Same|SalesDB|dbo|TABLE|内容一致",
                           "Only1|SalesDB|dbo|TABLE|比較先１にのみ存在",
                           "IX_A|SalesDB|dbo|INDEX|比較先１にのみ存在",
                           "Only2|InventoryDB|dbo|TABLE|比較先２にのみ存在",
                           "IX_A|InventoryDB|dbo|INDEX|比較先２にのみ存在",
                       }));
    // The index's table travels with its row.
    EXPECT_EQ(w->lstComp->Item(5).SubItem(4), "T1");

    // Each side's list ran on its own session.
    QList<int> listedOn;
    // Collects the connection of each list query, recognised by its ORDER BY.
    for (const TScriptEntry &e : script->Log())
        if (e.text.contains(QLatin1String("ORDER BY 1, 2, 3")))
            listedOn << e.connection;
    ASSERT_EQ(listedOn.size(), 2);
    EXPECT_NE(listedOn[0], listedOn[1]);

    // Side 2 before side 1, each on its own window, with the run's options:
    // the databases differ, the schemas do not.
    ASSERT_EQ(calls.size(), 8u);
    // Four pairs scripted on two sides make eight calls; the unpaired objects are not scripted.
    // NoDDL comes first because the lists are worked from the end.
    EXPECT_EQ(calls[0].Side, 2);
    EXPECT_EQ(calls[0].Request.Database, "InventoryDB");
    EXPECT_EQ(calls[0].Request.ObjectName, "NoDDL");
    EXPECT_EQ(calls[1].Side, 1);
    EXPECT_EQ(calls[1].Request.Database, "SalesDB");
    // The run sets Database to 3 because the databases differ, and leaves Owner at the user's 2
    // because both sides show all schemas. Index and Insert are switched off for the comparison.
    for (const TCall &c : calls) {
        EXPECT_EQ(c.Database, 3);
        EXPECT_EQ(c.Owner, 2);
        EXPECT_FALSE(c.Index);
        EXPECT_FALSE(c.Insert);
        EXPECT_EQ(c.Request.Schema, "dbo");
    }
    expectUserOptions();

    // Only the objects missing on side 2: the pairs are compared all the same.
    w->chkEqurl->setChecked(false);
    // With these boxes off only the "side 1 alone" condition remains. NoDDL is still listed, as an
    // unreadable script is reported regardless of the conditions.
    w->chkNotEqurl->setChecked(false);
    w->chkOnly2->setChecked(false);
    calls.clear();
    MessagesDuring([&] { w->btnExecClick(); });
    EXPECT_EQ(rows(w),
              (QStringList{"NoDDL|SalesDB|dbo|TABLE|比較先２のスクリプト取得不可",
                           "Only1|SalesDB|dbo|TABLE|比較先１にのみ存在", "IX_A|SalesDB|dbo|INDEX|比較先１にのみ存在"}));
    EXPECT_EQ(calls.size(), 8u);
    EXPECT_FALSE(CompOption.Equrl);
    EXPECT_TRUE(CompOption.Only1);
    // In the settings file at once, not only at the program's end.
    EXPECT_EQ(SettingInFile("COMP", "Equrl", true), "0");
    EXPECT_EQ(SettingInFile("COMP", "Only2", true), "0");
    EXPECT_EQ(SettingInFile("COMP", "Only1", true), "1");
    EXPECT_EQ(w->Export->Option().Stem, "OBJECTCOMP");
    // The export has the visible columns only, so the table T1 kept with IX_A does not appear.
    // Each line ends in CR LF, the last one included.
    EXPECT_EQ(w->Export->ClipboardText(QLatin1Char('\t')),
              "NoDDL\tSalesDB\tdbo\tTABLE\t比較先２のスクリプト取得不可\r\n"
              "Only1\tSalesDB\tdbo\tTABLE\t比較先１にのみ存在\r\nIX_A\tSalesDB\tdbo\tINDEX\t比較先１にのみ存在\r\n");
}

// The conditions reach the settings file when the user changed them, at the
// run that takes them; a run with the same conditions leaves the file alone.
TEST_F(CompWindowTest, TheConditionsAreWrittenWhenChangedAndOnlyThen)
{
    TSettingsStoreScope store;
    rules(kTwoLists);
    generate = [](int, const TScriptRequest &r, TScriptSink &sink) { sink.Write("create " + r.ObjectName); };
    TfrmComp *w = open();
    ASSERT_TRUE(w);
    side2(w, QStringLiteral("InventoryDB"), QStringLiteral("(全て)"));
    auto run = [&] { return MessagesDuring([&] { w->btnExecClick(); }); };
    run();
    // Taken after a first run, so the file exists and already holds the current conditions. The
    // next run changes nothing, and the file must then equal this state.
    const TSettingsFileState before = SettingsFileNow();
    ASSERT_TRUE(before.exists);
    EXPECT_EQ(SettingsRefusals(run()), 0);
    EXPECT_TRUE(SettingsFileNow() == before) << "a run with the same conditions rewrote the file";

    w->chkOnly2->setChecked(false);
    run();
    EXPECT_EQ(SettingInFile("COMP", "Only2", true), "0");

    // Refuses settings writes from here to the end of the test, so it has to come after the runs
    // that need to write.
    TSettingsWritesRefused refused;
    // A condition must change first, since a run with the same conditions writes nothing and there
    // would be nothing to refuse.
    w->chkEqurl->setChecked(false);
    EXPECT_EQ(SettingsRefusals(run()), 1);
    EXPECT_GT(w->lstComp->ItemCount(), 0) << "the run goes on after the refusal";
}

// A pair whose script cannot be written on a side (an encrypted module, a
// view the login may not read, a generator that fails) is listed with the
// side, whatever the display conditions, and the end message counts them.
TEST_F(CompWindowTest, ObjectsWhoseScriptCannotBeReadAreListedWithTheirSide)
{
    rules(R"(
rule regex: ^\s*select\s+a\.type,a\.name,schema_name\(schema_id\), cast\(null as varchar\)\s+from\s+\[SalesDB\].*ORDER BY 1, 2, 3\s*$
  result: type char(2), name nvarchar(128), schema nvarchar(128), parent varchar(30)
  row: 'U ', N'Same', N'dbo', NULL
  row: 'V ', N'vw_Secret', N'dbo', NULL
  row: 'V ', N'vw_Failing', N'sales', NULL
  row: 'V ', N'vw_Neither', N'dbo', NULL
rule regex: ^\s*select\s+a\.type,a\.name,schema_name\(schema_id\), cast\(null as varchar\)\s+from\s+\[InventoryDB\].*ORDER BY 1, 2, 3\s*$
  result: type char(2), name nvarchar(128), schema nvarchar(128), parent varchar(30)
  row: 'U ', N'Same', N'dbo', NULL
  row: 'V ', N'vw_Secret', N'dbo', NULL
  row: 'V ', N'vw_Failing', N'sales', NULL
  row: 'V ', N'vw_Neither', N'dbo', NULL
)");
    generate = [](int side, const TScriptRequest &r, TScriptSink &sink) {
        // Side 2 may not read vw_Secret; side 1's generator fails on
        // vw_Failing; nobody reads vw_Neither.
        if ((r.ObjectName == "vw_Secret" && side == 2) || r.ObjectName == "vw_Neither")
            return;
        // An error of kind Server counts against this one object and the run goes on with the
        // next. A cancelled statement, tested further down, ends the run instead.
        if (r.ObjectName == "vw_Failing" && side == 1)
            throw EDBError(TDBErrorKind::Server, QStringLiteral("VIEW DEFINITION permission denied."));
        sink.Write("create " + r.ObjectName);
    };
    TfrmComp *w = open();
    ASSERT_TRUE(w);
    side2(w, QStringLiteral("InventoryDB"), QStringLiteral("(全て)"));
    const QStringList unread = {
        "vw_Neither|SalesDB|dbo|VIEW|比較先１・２のスクリプト取得不可",
        "vw_Failing|SalesDB|sales|VIEW|比較先１のスクリプト取得不可",
        "vw_Secret|SalesDB|dbo|VIEW|比較先２のスクリプト取得不可",
    };
    // The count is of objects, not of failed scripts: vw_Neither fails on both sides and still
    // counts once, which gives 3 and not 4.
    const QString end =
        QStringLiteral("オブジェクト比較を終了しました。\nスクリプトを取得できなかったオブジェクトが 3 件あります。");
    EXPECT_EQ(MessagesDuring([&] { w->btnExecClick(); }), QStringList{end});
    EXPECT_EQ(rows(w), unread + QStringList{"Same|SalesDB|dbo|TABLE|内容一致"});

    // Shown only for objects that differ: the unread ones are still there.
    // The end message comes without the run's ESC hint.
    w->chkEqurl->setChecked(false);
    QString status;
    // The click below does not return until the end message is closed, so the status panel has to
    // be read from this callback while the box is open.
    WhenModal([&](QWidget *box) {
        status = main->stsMain()->PanelText(2);
        box->close();
    });
    w->btnExecClick();
    EXPECT_FALSE(status.contains(QStringLiteral("[ESC]"))) << status.toStdString();
    EXPECT_EQ(rows(w), unread);

    // Both sides open from such a row.
    generate = nullptr;
    w->lstComp->ClearSelection();
    // Row 2 is vw_Secret, which has a script on side 1 only. It exists on both sides all the same,
    // so both must open.
    w->lstComp->SetSelected(2, true);
    QList<int> opened;
    // Replaces the view window by a recorder. It returns null, so no window is created and only
    // the owner's side is noted.
    RegisterWindow(QStringLiteral("TfrmView"), [&](TfrmObject *owner, const TOpenArgs &) -> QWidget * {
        opened << (owner == form ? 1 : owner == form2 ? 2 : 0);
        return nullptr;
    });
    w->OpenSelected(0);
    EXPECT_EQ(opened, (QList<int>{1, 2}));
    expectUserOptions();
}

TEST_F(CompWindowTest, DifferentSchemasScriptEachSideInItsOwn)
{
    // Both lists come from the same database, so the two rules are told apart by the schema in the
    // query's filter.
    rules(R"(
rule regex: ^\s*select\s+a\.type,a\.name,schema_name\(schema_id\), cast\(null as varchar\)\s+from\s+\[SalesDB\].*schema_id\(N'dbo'\).*ORDER BY 1, 2, 3\s*$
  result: type char(2), name nvarchar(128), schema nvarchar(128), parent varchar(30)
  row: 'IX', N'IX_T1', N'dbo', 'T1'
  row: 'U ', N'T1', N'dbo', NULL
rule regex: ^\s*select\s+a\.type,a\.name,schema_name\(schema_id\), cast\(null as varchar\)\s+from\s+\[SalesDB\].*schema_id\(N'sales'\).*ORDER BY 1, 2, 3\s*$
  result: type char(2), name nvarchar(128), schema nvarchar(128), parent varchar(30)
  row: 'IX', N'IX_T1', N'sales', 'T1'
  row: 'U ', N't1', N'sales', NULL
)");
    generate = [](int, const TScriptRequest &r, TScriptSink &sink) { sink.Write("create table " + r.ObjectName); };
    TfrmComp *w = open();
    ASSERT_TRUE(w);
    w->btnTable->setChecked(true);
    w->cmbSchema1->SetText(QStringLiteral("dbo"));
    side2(w, QStringLiteral("SalesDB"), QStringLiteral("sales"));
    MessagesDuring([&] { w->btnExecClick(); });
    // T1 and t1 pair although they stand in different schemas, because two named, different
    // schemas are left out of the key. The row shows side 1's spelling and schema.
    EXPECT_EQ(rows(w), (QStringList{"T1|SalesDB|dbo|TABLE|内容一致", "IX_T1|SalesDB|dbo|INDEX|内容一致"}));
    ASSERT_EQ(calls.size(), 4u);
    // Side 2 is scripted first, so the first call carries "sales" and the second "dbo".
    EXPECT_EQ(calls[0].Request.Schema, "sales");
    EXPECT_EQ(calls[1].Request.Schema, "dbo");
    // An index is scripted on its own table on both sides.
    EXPECT_EQ(calls[2].Class, "TfrmIndex");
    EXPECT_EQ(calls[2].Request.TableName, "T1");
    EXPECT_EQ(calls[3].Request.TableName, "T1");
    // The reverse of the run over two databases: here the schemas differ, so Owner becomes 3,
    // while Database keeps the user's 1.
    for (const TCall &c : calls) {
        EXPECT_EQ(c.Owner, 3);
        EXPECT_EQ(c.Database, 1);
    }
    expectUserOptions();
}

// Values that repeat, change and come back row after row (type letters,
// schema, parent, a NULL between texts) each reach their own row.
TEST_F(CompWindowTest, RepeatedColumnValuesStayWithTheirRows)
{
    rules(R"(
rule regex: ^\s*select\s+a\.type,a\.name,schema_name\(schema_id\), cast\(null as varchar\)\s+from\s+\[SalesDB\].*ORDER BY 1, 2, 3\s*$
  result: type char(2), name nvarchar(128), schema nvarchar(128), parent varchar(30)
  row: 'IX', N'A', N'dbo', 'T1'
  row: 'IX', N'B', N'dbo', 'T2'
  row: 'U ', N'C', N'dbo', NULL
  row: 'U ', N'D', N'sales', NULL
  row: 'V ', N'E', N'sales', 'T1'
  row: 'U ', N'F', N'dbo', NULL
  row: 'U ', N'Ｇ', N'売上', NULL
  row: 'U ', N'H', N'dbo', NULL
rule regex: ^\s*select\s+a\.type,a\.name,schema_name\(schema_id\), cast\(null as varchar\)\s+from\s+\[InventoryDB\].*ORDER BY 1, 2, 3\s*$
  result: type char(2), name nvarchar(128), schema nvarchar(128), parent varchar(30)
  row: 'U ', N'C', N'sales', NULL
)");
    TfrmComp *w = open();
    ASSERT_TRUE(w);
    // With all schemas on both sides the schema counts, so C in dbo and C in sales do not pair. No
    // pair means no script is asked for, which is why `generate` can stay unset.
    side2(w, QStringLiteral("InventoryDB"), QStringLiteral("(全て)"));
    MessagesDuring([&] { w->btnExecClick(); });
    QStringList parents;
    for (int i = 0; i < w->lstComp->ItemCount(); ++i)
        parents << w->lstComp->Item(i).SubItem(4);
    EXPECT_EQ(rows(w), (QStringList{
                           "H|SalesDB|dbo|TABLE|比較先１にのみ存在",
                           "Ｇ|SalesDB|売上|TABLE|比較先１にのみ存在",
                           "F|SalesDB|dbo|TABLE|比較先１にのみ存在",
                           "E|SalesDB|sales|VIEW|比較先１にのみ存在",
                           "D|SalesDB|sales|TABLE|比較先１にのみ存在",
                           "C|SalesDB|dbo|TABLE|比較先１にのみ存在",
                           "B|SalesDB|dbo|INDEX|比較先１にのみ存在",
                           "A|SalesDB|dbo|INDEX|比較先１にのみ存在",
                           "C|InventoryDB|sales|TABLE|比較先２にのみ存在",
                       }));
    // Same order as the rows above, so E at index 3 has T1, B has T2 and A has T1. A parent
    // carried over from a neighbouring row would show in one of the empty places.
    EXPECT_EQ(parents, (QStringList{"", "", "", "T1", "", "", "T2", "T1", ""}));
}

TEST_F(CompWindowTest, EscapeAndErrorsEndTheRunWithTheOptionsUntouched)
{
    rules(kTwoLists);
    TfrmComp *w = open();
    ASSERT_TRUE(w);
    side2(w, QStringLiteral("InventoryDB"), QStringLiteral("(全て)"));
    generate = [](int, const TScriptRequest &r, TScriptSink &sink) { sink.Write("create " + r.ObjectName); };
    MessagesDuring([&] { w->btnExecClick(); });
    const QStringList before = rows(w);
    ASSERT_EQ(before.size(), 8);

    // ESC cancels a generator's statement: the run ends silently at once
    // and keeps the rows found so far.
    calls.clear();
    generate = [](int, const TScriptRequest &r, TScriptSink &sink) {
        // Diff is the third pair in working order, so exactly the two results before it, NoDDL and
        // CaseOnly, must survive.
        if (r.ObjectName == "Diff") {
            // Acts as the ESC key would during a statement: the latch is set and the statement
            // ends with an error of kind Cancelled.
            SetEscapeLatch();
            throw EDBError(TDBErrorKind::Cancelled, QStringLiteral("キャンセルされました。"));
        }
        sink.Write("create " + r.ObjectName);
    };
    EXPECT_EQ(MessagesDuring([&] { w->btnExecClick(); }), QStringList());
    const QStringList found = {"NoDDL|SalesDB|dbo|TABLE|内容一致", "CaseOnly|SalesDB|dbo|VIEW|内容一致"};
    EXPECT_EQ(rows(w), found);
    // The last request is the one that was cancelled, so nothing after Diff was asked for.
    EXPECT_EQ(calls.back().Request.ObjectName, "Diff");
    expectUserOptions();

    // A list query that fails reaches the caller; the last result is gone
    // and cannot be exported as this run's.
    ASSERT_TRUE(w->Export->CanOutput());
    rules(R"(
rule regex: \[InventoryDB\].*ORDER BY 1, 2, 3
  error: 916, 1, 14, 1, The server principal "sato" is not able to access the database "InventoryDB" under the current security context.
)");
    // Calls the comparison itself and not the button, so that the exception can be seen leaving
    // it.
    EXPECT_THROW(w->CompareObjectLists(), EDBError);
    EXPECT_TRUE(rows(w).isEmpty());
    // Both the state and the enabled action are checked, since a user could otherwise still export
    // through the action when the list is empty.
    EXPECT_FALSE(w->Export->CanOutput());
    EXPECT_FALSE(w->Export->actOutput->isEnabled());
    expectUserOptions();
}

// A long connection text shows whole in both connection boxes at the size
// the window opens with.
TEST_F(CompWindowTest, ConnectionBoxesOpenWideEnoughForTheirText)
{
    // Replaces side 1's window before the comparison window is opened, because the width under
    // test is the one chosen at opening.
    form = logon(QStringLiteral("SalesDB"), QStringLiteral("zkdemo_administrator"),
                 QStringLiteral("sqlserver-production-01.corp.example.co.jp,14330"));
    TfrmComp *w = open();
    ASSERT_TRUE(w);
    // The casts bring both boxes to the common base class, which the braced list needs to have a
    // single element type.
    for (QComboBox *c : {static_cast<QComboBox *>(w->cmbConnect1), static_cast<QComboBox *>(w->cmbConnect2)}) {
        SCOPED_TRACE(c->objectName().toStdString());
        ASSERT_TRUE(c->currentText().contains(QStringLiteral("sqlserver-production-01")));
        QStyleOptionComboBox option;
        option.initFrom(c);
        // Measures the part of the box left for text, without the arrow and frame, since the full
        // widget width would make a cut text look as if it fitted.
        const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
        // The item is drawn 2 pixels in.
        EXPECT_GE(field.width() - 2, c->fontMetrics().horizontalAdvance(c->currentText()))
            << field.width() << " for " << c->currentText().toStdString();
    }
}

TEST_F(CompWindowTest, InputIsCheckedInItsOrder)
{
    TfrmComp *w = open();
    ASSERT_TRUE(w);
    // Gives the first message, or an empty text if none was shown, so a missing message fails the
    // comparison and does not index past the list.
    auto run = [&] { return MessagesDuring([&] { w->btnExecClick(); }).value(0); };
    for (QCheckBox *c : {w->chkEqurl, w->chkNotEqurl, w->chkOnly1, w->chkOnly2})
        c->setChecked(false);
    EXPECT_EQ(run(), "表示するオブジェクト条件を指定して下さい。");
    // One condition is enough to pass the first check, so the next message comes from the schema
    // check.
    w->chkOnly2->setChecked(true);
    // Blanks count as no schema. Side 1 is checked before side 2, so it has to be valid again
    // before the second message can appear.
    w->cmbSchema1->SetText(QStringLiteral("  "));
    EXPECT_EQ(run(), "比較先１のスキーマを指定して下さい。");
    w->cmbSchema1->SetText(QStringLiteral("(全て)"));
    w->cmbSchema2->SetText(QString());
    EXPECT_EQ(run(), "比較先２のスキーマを指定して下さい。");
    w->cmbSchema2->SetText(QStringLiteral("(全て)"));
    script->ClearLog();
    // Side 2 was not changed, so both sides still name the same connection, database and schema.
    // The run must be refused before a list query is sent.
    EXPECT_EQ(run(), "比較先が同一の場所を示しています。");
    EXPECT_FALSE(sentByTheWindow().join('\n').contains(QLatin1String("ORDER BY 1, 2, 3")));
    EXPECT_TRUE(CompOption.Only1); // a refused run stores nothing
}

TEST_F(CompWindowTest, ARowOpensEachSidesObjectOnItsOwnConnection)
{
    rules(kTwoLists);
    generate = [](int, const TScriptRequest &r, TScriptSink &sink) { sink.Write("create " + r.ObjectName); };
    TfrmComp *w = open();
    ASSERT_TRUE(w);
    side2(w, QStringLiteral("InventoryDB"), QStringLiteral("(全て)"));
    MessagesDuring([&] { w->btnExecClick(); });
    // "Same": on both sides; "Only2": on side 2 alone.
    QList<std::tuple<int, QString, QString, QString>> opened;
    // Records which connection window, database, schema and name each open request carries.
    // Returning null keeps a real table window from being created.
    RegisterWindow(QStringLiteral("TfrmTable"), [&](TfrmObject *owner, const TOpenArgs &args) -> QWidget * {
        opened.append({owner == form ? 1 : owner == form2 ? 2 : 0, args.DataBase, args.Schema, args.ObjectName});
        return nullptr;
    });
    const QStringList all = rows(w);
    // Rows are selected by their text and not by position, so the test does not depend on the
    // order of the result list.
    w->lstComp->SetSelected(int(all.indexOf("Same|SalesDB|dbo|TABLE|内容一致")), true);
    w->lstComp->SetSelected(int(all.indexOf("Only2|InventoryDB|dbo|TABLE|比較先２にのみ存在")), true);
    w->OpenSelected(0);
    using T = std::tuple<int, QString, QString, QString>;
    // Each row opens side 1 before side 2. The object listed as SAME on side 2 is opened there as
    // "Same", and Only2 opens on side 2 alone.
    EXPECT_EQ(opened, (QList<T>{T{1, "SalesDB", "dbo", "Same"}, T{2, "InventoryDB", "dbo", "Same"},
                                T{2, "InventoryDB", "dbo", "Only2"}}));
    opened.clear();
    // The argument 1 limits opening to side 1, where 0 opened both. Only2 is still selected but
    // does not exist there, so it must be passed over.
    w->OpenSelected(1);
    EXPECT_EQ(opened, (QList<T>{T{1, "SalesDB", "dbo", "Same"}}));
}

} // namespace
