/*
 * Exercises the sequence editor at two levels. Free functions that build CREATE and ALTER lines,
 * normalise values and decide on refusals are first called with plain settings, without a
 * connection. The fixture then logs on to a scripted server, opens TfrmSeq windows and compares
 * their fields, the previewed script and the statements sent. The window tests share the base
 * fixture's records: messages, calls and the server log grow until a test clears them, and answers
 * is a queue that must be filled before the step that asks.
 */
#include "editors/editortest.h"

#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "editors/schema/fseq.h"
#include "sqleditor/zkmemo.h"

#include <QLabel>

#include <gtest/gtest.h>

// --- Texts without a window ------------------------------------------------------------

TEST(SeqScriptTest, CreateLinesKeepTheirBlanks)
{
    // Only the increment is set, so the rest shows the defaults: bigint, no range, no cycling and
    // the server's own cache. The start is empty and START WITH is left out. The lists are
    // compared exactly, so the blank at the end of "NO CYCLE " and "CACHE " is part of what is
    // fixed here.
    TSeqSettings bigint;
    bigint.Increment = QStringLiteral("1");
    EXPECT_EQ(SeqCreateLines(QStringLiteral("dbo.S"), bigint),
              (QStringList{"CREATE SEQUENCE dbo.S", "AS bigint", "INCREMENT BY 1", "NO MINVALUE", "NO MAXVALUE",
                           "NO CYCLE ", "CACHE "}));

    // The opposite case, with each optional clause written. The precision follows the type in
    // brackets with a blank after it, and 9999999999 has ten digits, as decimal (10) allows. The
    // name arrives already quoted and is copied as it stands.
    TSeqSettings dec;
    dec.Type = QStringLiteral("decimal");
    dec.Precision = QStringLiteral("10");
    dec.Start = QStringLiteral("1");
    dec.Increment = QStringLiteral("5");
    dec.NoMin = false;
    dec.Min = QStringLiteral("1");
    dec.NoMax = false;
    dec.Max = QStringLiteral("9999999999");
    dec.Cycle = true;
    dec.Cache = scSpecified;
    dec.CacheSize = QStringLiteral("50");
    EXPECT_EQ(SeqCreateLines(QStringLiteral("[s 1].[S]"), dec),
              (QStringList{"CREATE SEQUENCE [s 1].[S]", "AS decimal (10) ", "START WITH 1", "INCREMENT BY 5",
                           "MINVALUE 1", "MAXVALUE 9999999999", "CYCLE ", "CACHE 50"}));

    // An empty range field writes no clause; no cache at all.
    TSeqSettings bare;
    // An unticked box with an empty value gives neither MINVALUE nor NO MINVALUE, so the server's
    // default applies. The empty start and increment vanish in the same way, which leaves four
    // lines.
    bare.Type = QStringLiteral("int");
    bare.NoMin = false;
    bare.NoMax = false;
    bare.Cache = scNone;
    EXPECT_EQ(SeqCreateLines(QStringLiteral("S"), bare),
              (QStringList{"CREATE SEQUENCE S", "AS int", "NO CYCLE ", "NO CACHE"}));
}

TEST(SeqScriptTest, AlterNamesOnlyWhatChanged)
{
    // The settings as they look after a load: the range boxes are still ticked by default, while
    // Min and Max carry the ends of bigint as text. A clause therefore depends on the flag and the
    // text together, which the cases below take apart.
    TSeqSettings loaded;
    loaded.Start = QStringLiteral("1");
    loaded.Increment = QStringLiteral("1");
    loaded.Min = QStringLiteral("-9223372036854775808");
    loaded.Max = QStringLiteral("9223372036854775807");
    struct Case
    {
        const char *what;
        // Edits a copy of the loaded settings in place; what it leaves alone must not turn up
        // among the clauses.
        std::function<void(TSeqSettings &)> change;
        QStringList expected;
    };
    // A changed start becomes RESTART WITH, because ALTER SEQUENCE has no START WITH clause. An
    // emptied start gives nothing, as there is no value to restart from. Clearing the maximum box
    // alone also gives nothing: Max still equals the loaded 9223372036854775807, so the limit has
    // not moved.
    const Case cases[] = {
        {"nothing", [](TSeqSettings &) {}, {}},
        {"increment", [](TSeqSettings &s) { s.Increment = "5"; }, {"INCREMENT BY 5"}},
        {"start restarts", [](TSeqSettings &s) { s.Start = "100"; }, {"RESTART WITH 100"}},
        {"emptied start", [](TSeqSettings &s) { s.Start.clear(); }, {}},
        {"own minimum",
         [](TSeqSettings &s) {
             // Flag and value change together here: Min goes from -9223372036854775808 to 0, and
             // the result is MINVALUE 0.
             s.NoMin = false;
             s.Min = "0";
         },
         {"MINVALUE 0"}},
        {"maximum box cleared, value kept", [](TSeqSettings &s) { s.NoMax = false; }, {}},
        {"cycle", [](TSeqSettings &s) { s.Cycle = true; }, {"CYCLE "}},
        {"no cache", [](TSeqSettings &s) { s.Cache = scNone; }, {"NO CACHE"}},
        {"all, in order",
         [](TSeqSettings &s) {
             // The fields are set in the reverse of the expected order, so the order restart,
             // increment, cycle, cache must come from SeqAlterClauses and not from the edits.
             s.Cache = scSpecified;
             s.CacheSize = "7";
             s.Cycle = true;
             s.Increment = "2";
             s.Start = "3";
         },
         {"RESTART WITH 3", "INCREMENT BY 2", "CYCLE ", "CACHE 7"}},
    };
    for (const Case &c : cases) {
        // Each case starts from a fresh copy; otherwise the increment of one case would appear
        // among the clauses of the next.
        TSeqSettings now = loaded;
        c.change(now);
        EXPECT_EQ(SeqAlterClauses(loaded, now), c.expected) << c.what;
    }
    // Ticking NoMinValue again after a range was loaded.
    TSeqSettings ranged = loaded;
    // Both sides hold the same Min text and differ in the flag alone. Ticking the box gives a
    // clause by itself, unlike clearing it with the value kept.
    ranged.NoMin = false;
    TSeqSettings now = ranged;
    now.NoMin = true;
    EXPECT_EQ(SeqAlterClauses(ranged, now), QStringList{"NO MINVALUE"});
}

TEST(SeqValueTest, LimitsAndCatalogueTexts)
{
    TSeqTypeLimits l;
    // The limits are texts, so both ends of the 64-bit range keep their exact digits. The return
    // value tells whether the type can carry a sequence, and has to be checked before the limits
    // are used.
    ASSERT_TRUE(SeqLimitsOfTypeId(127, l));
    EXPECT_EQ(l.Lower, QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(l.Upper, QStringLiteral("9223372036854775807"));
    // The type name is found whatever its case, and NUMERIC brings the precision a new sequence of
    // that type starts with, 18.
    ASSERT_TRUE(SeqLimitsOfTypeName(QStringLiteral("NUMERIC"), l));
    EXPECT_EQ(l.Precision, QStringLiteral("18"));
    EXPECT_FALSE(SeqLimitsOfTypeId(62, l));
    EXPECT_FALSE(SeqLimitsOfTypeName(QStringLiteral("float"), l));

    // The value is cleaned as text and never passes through a number: blanks at the ends go, and a
    // fraction goes when it is nothing but zeros. The 38 digits below would not survive a double
    // or a 64-bit integer. 1.50 keeps its fraction, since cutting it would change the value.
    EXPECT_EQ(SeqValueText(" 100 "), QStringLiteral("100"));
    EXPECT_EQ(SeqValueText("100.0"), QStringLiteral("100"));
    EXPECT_EQ(SeqValueText("-99999999999999999999999999999999999999.000"),
              QStringLiteral("-99999999999999999999999999999999999999"));
    EXPECT_EQ(SeqValueText("1.50"), QStringLiteral("1.50"));
}

TEST(SeqValueTest, IncrementRefusedAtTheEndsUnlessCycling)
{
    const QString atMax = QStringLiteral("現在値が最大に達しているため加算できません。\r\n"
                                         "新しい値を生成できるようにリセットしてください。");
    const QString atMin = QStringLiteral("現在値が最小に達しているため加算できません。\r\n"
                                         "新しい値を生成できるようにリセットしてください。");
    const QString big = QStringLiteral("9223372036854775807");
    const QString small = QStringLiteral("-9223372036854775808");
    // The arguments are current value, minimum, maximum, increment and cycling. The sign of the
    // increment picks the end that counts: at the maximum, a step of 1 is refused and a step of -1
    // is allowed because it leads away from it. With cycling the step at the maximum is allowed
    // too, and an empty result means go ahead.
    EXPECT_EQ(SeqIncrementRefusal(big, small, big, "1", false), atMax);
    EXPECT_EQ(SeqIncrementRefusal(small, small, big, "-1", false), atMin);
    EXPECT_EQ(SeqIncrementRefusal(big, small, big, "-1", false), QString());
    EXPECT_EQ(SeqIncrementRefusal(big, small, big, "1", true), QString());
    EXPECT_EQ(SeqIncrementRefusal("5", "1", "10", "1", false), QString());
    // Beyond 64 bits: the conversion error, nothing sent.
    EXPECT_THROW(SeqIncrementRefusal("1", "1", "99999999999999999999", "1", false), Exception);
}

// The source tab's re-create asks when its start lies at or before the
// current value in the sequence's direction; the question names both.
TEST(SeqValueTest, RecreateAsksWhenTheStartLiesAtOrBeforeTheCurrentValue)
{
    // Wraps the clauses in a whole source text, one line for each part between the bars, so the
    // function has to find the CREATE SEQUENCE among the use and go lines itself.
    const auto source = [](const QString &clauses) {
        return QStringList{"use [SalesDB]", "go", "CREATE SEQUENCE dbo.seq_OrderNo", "AS bigint"}
               + clauses.split(QLatin1Char('|')) + QStringList{"NO CYCLE ", "CACHE ", "go"};
    };
    // Counting up from a current value of 100042, a start of 100000 or 100042 asks and 100043 does
    // not. Counting down from 10, a start of 11 asks and 9 does not. Without START WITH an
    // ascending sequence begins at its minimum, so MINVALUE 5 asks and MINVALUE 200000 does not.
    // The twenty-one digit start shows that the numbers are compared by value: as plain text,
    // "1000..." would sort before "999...". In the last case, reading the commented 200000 or
    // 300000 as the start would wrongly suppress the question.
    const struct
    {
        const char *name;
        QString clauses, current, increment;
        QString named; // empty: no question
    } cases[] = {
        {"Before", "START WITH 100000|INCREMENT BY 1", "100042", "1", "START WITH 100000"},
        {"At", "START WITH 100042", "100042", "1", "START WITH 100042"},
        {"Beyond", "START WITH 100043", "100042", "1", ""},
        {"DownBefore", "START WITH 11|INCREMENT BY -1", "10", "-1", "START WITH 11"},
        {"DownBeyond", "START WITH 9|INCREMENT BY -1", "10", "-1", ""},
        {"Negative", "START WITH - 10", "-5", "1", "START WITH -10"},
        {"NegativeBeyond", "START WITH -4", "-5", "1", ""},
        {"BeyondSixtyFourBits", "START WITH 100000000000000000000", "99999999999999999999", "1", ""},
        {"NoStartTheTypesMinimum", "INCREMENT BY 1|NO MINVALUE", "100042", "1", "型の最小値"},
        {"NoStartItsMinimum", "MINVALUE 5", "100042", "1", "MINVALUE 5"},
        {"NoStartMinimumBeyond", "MINVALUE 200000", "100042", "1", ""},
        {"NoStartCountingDown", "INCREMENT BY -1|NO MAXVALUE", "100042", "1", ""},
        {"CommentsAndNamesAreNoClause",
         "START WITH 1 -- START WITH 200000|/* START WITH 300000 */ MINVALUE [START WITH 9]", "100042", "1",
         "START WITH 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString q = SeqRecreateQuestion(source(c.clauses), c.current, c.increment);
        if (c.named.isEmpty()) {
            EXPECT_EQ(q, QString());
            continue;
        }
        // The start has to stand directly before this phrase. For "START WITH - 10" that means the
        // blank after the sign is gone in the question, which reads START WITH -10.
        EXPECT_TRUE(q.contains(c.named + " から始まり")) << q.toStdString();
        EXPECT_TRUE(q.contains("現在値 " + c.current)) << q.toStdString();
    }
    // Nothing to compare: no CREATE SEQUENCE, no current value.
    EXPECT_EQ(SeqRecreateQuestion({"DROP SEQUENCE dbo.S", "go"}, "7", "1"), QString());
    EXPECT_EQ(SeqRecreateQuestion(source("START WITH 1"), "", "1"), QString());
}

// --- The window on the sample catalogue ----------------------------------------------

class SeqEditorTest : public EditorCatalogueTest
{
protected:
    void SetUp() override
    {
        EditorCatalogueTest::SetUp();
        // The expected statements name regular objects without brackets, as in dbo.S1, and rely on
        // this option being off.
        zkOption.UseLowerName = false;
        // Comes before the first open or script, since scriptOf picks the window class by its name
        // as text.
        RegisterSeqEditorWindows();
        form = logonAs("V13");
    }
    // An empty name opens the window for a new sequence. When Open refuses, its EAbort passes
    // straight through to the test; otherwise pending events are handled before the window is
    // looked at.
    TfrmSeq *open(const QString &name, TOpenMode mode = omDefine, const QString &database = "SalesDB",
                  const QString &schema = "dbo")
    {
        TfrmSeq *w = TfrmSeq::Open(form, database, schema, name, mode);
        processEvents();
        return w;
    }
    // With newSchema and newName left empty the script keeps the sequence's own name; giving both
    // makes it the script of a copy.
    QString seqScript(const QString &name, bool drop, const QString &newSchema = {}, const QString &newName = {})
    {
        return scriptOf(form, QStringLiteral("TfrmSeq"), 58, name, drop, newSchema, newName);
    }
    // The statements holding `text`, each without the use line before it
    // in its batch.
    QStringList sentContaining(const char *text) const
    {
        // Keeps the last line of each matching statement: "use [SalesDB]", then "SELECT NEXT VALUE
        // FOR dbo.S2" gives the SELECT alone. The first trim matters, because a line feed at the
        // end would make that last line empty. For a query of several lines the result is good for
        // little more than telling whether it was sent.
        QStringList out;
        for (const QString &s : sentByTheWindow())
            if (s.contains(QLatin1String(text)))
                out << s.trimmed().section(QLatin1Char('\n'), -1).trimmed();
        return out;
    }

    TfrmObject *form = nullptr;
};

TEST_F(SeqEditorTest, LoadsTheThreeSequences)
{
    struct Case
    {
        const char *name;
        QString current, type, precision, start, inc, min, max;
        bool noMin, noMax, cycle;
        // Points to the member rather than to a button, so the table can say which of the cache
        // choices must be ticked before a window exists.
        TzkRadioButton *TfrmSeq::*cache;
        QString cacheSize;
    };
    // The rows are chosen for the later tests as well. S2 stands at its maximum of 1000 but
    // cycles, while S3 counts down and stands at its minimum of 10, which is also its start. S1
    // and S3 show a cache size of 20 although they do not use it; that field is merely disabled.
    const Case cases[] = {
        {"S1", "5", "bigint", "19", "1", "1", "-9223372036854775808", "9223372036854775807", true, true, false,
         &TfrmSeq::rdoCacheDefault, "20"},
        {"S2", "1000", "decimal", "10", "1", "1", "1", "1000", false, false, true, &TfrmSeq::rdoCacheSpecified, "50"},
        {"S3", "10", "int", "10", "10", "-1", "10", "100", false, false, false, &TfrmSeq::rdoCacheNothing, "20"},
    };
    for (const Case &c : cases) {
        TfrmSeq *w = open(c.name);
        ASSERT_TRUE(w) << c.name;
        EXPECT_EQ(w->pnlCurrent->text(), c.current) << c.name;
        EXPECT_EQ(w->cmbDataType->Text(), c.type) << c.name;
        EXPECT_EQ(w->txtPrecision->text(), c.precision) << c.name;
        EXPECT_EQ(w->txtLastNo->text(), c.start) << c.name;
        EXPECT_EQ(w->txtInc->text(), c.inc) << c.name;
        EXPECT_EQ(w->txtMin->text(), c.min) << c.name;
        EXPECT_EQ(w->txtMax->text(), c.max) << c.name;
        EXPECT_EQ(w->chkNoMin->isChecked(), c.noMin) << c.name;
        EXPECT_EQ(w->chkNomax->isChecked(), c.noMax) << c.name;
        // The field still shows the limit while its box is ticked; it just cannot be edited then.
        EXPECT_EQ(w->txtMin->isEnabled(), !c.noMin) << c.name;
        EXPECT_EQ(w->chkCycle->isChecked(), c.cycle) << c.name;
        EXPECT_TRUE((w->*c.cache)->isChecked()) << c.name;
        EXPECT_EQ(w->txtCacheSize->text(), c.cacheSize) << c.name;
        EXPECT_EQ(w->txtCacheSize->isEnabled(), w->rdoCacheSpecified->isChecked()) << c.name;
        // A loaded sequence keeps its type and precision.
        EXPECT_FALSE(w->cmbDataType->isEnabled()) << c.name;
        EXPECT_FALSE(w->txtPrecision->isEnabled()) << c.name;
        EXPECT_FALSE(w->pnlName->isEnabled()) << c.name;
        // Filling the fields during the load must not count as an edit.
        EXPECT_FALSE(w->Modified()) << c.name;
        EXPECT_TRUE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabCross))) << c.name;
        EXPECT_EQ(w->windowTitle(), QStringLiteral("SEQUENCE - SalesDB.") + form->GetConnectInfo("dbo", c.name, true));
    }
    EXPECT_TRUE(messages.isEmpty());
    // A second window on a sequence is refused; a missing one opens none.
    EXPECT_THROW(open("S1"), EAbort);
    EXPECT_THROW(open("NOSUCH"), EAbort);
    // One message for two refusals: opening S1 again stops silently, and just the missing sequence
    // is reported.
    EXPECT_EQ(messages, QStringList{"定義情報を読み込めませんでした。"});
    // The windows of the loop stay open, which is what makes the second open of S1 a duplicate.
    // Neither failed open leaves a window behind.
    EXPECT_EQ(main->findChildren<TfrmSeq *>().size(), 3);
}

TEST_F(SeqEditorTest, FullStopsLeaveTheFields)
{
    TfrmSeq *w = open("S1");
    // The full stop is removed from the text and the digits close up, so 1.5 becomes 15 and -2.0
    // becomes -20. The minus sign stays, and the script below carries the values as the fields
    // show them.
    w->txtInc->setText(QStringLiteral("1.5"));
    EXPECT_EQ(w->txtInc->text(), QStringLiteral("15"));
    w->txtLastNo->setText(QStringLiteral("-2.0"));
    EXPECT_EQ(w->txtLastNo->text(), QStringLiteral("-20"));
    EXPECT_TRUE(w->Modified());
    w->Compile();
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "ALTER SEQUENCE dbo.S1", "RESTART WITH -20",
                                      "INCREMENT BY 15", "go"}));
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after"}));
}

TEST_F(SeqEditorTest, AlterOnlyTheIncrementAndNothingChanged)
{
    // S2 also has its own range, cycling and a cache size. None of them may appear in the script,
    // since they equal what was loaded.
    TfrmSeq *w = open("S2");
    w->txtInc->setText(QStringLiteral("2"));
    w->Compile();
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "ALTER SEQUENCE dbo.S2", "INCREMENT BY 2", "go"}));

    // After the first compile the fields and the loaded settings agree again. The second one finds
    // no clause, says so and stops before the preview.
    calls.clear();
    w->Compile();
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_EQ(calls, QStringList{"message"});
}

TEST_F(SeqEditorTest, NewSequenceWithDefaults)
{
    TfrmSeq *w = open("");
    EXPECT_TRUE(w->IsNew());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("SEQUENCE - 新規"));
    EXPECT_TRUE(w->cmbDataType->isEnabled());
    EXPECT_FALSE(w->txtPrecision->isEnabled());
    EXPECT_FALSE(w->rdoCacheSpecified->isEnabled());
    // Asks whether the button would show if the window did, so the check does not depend on the
    // window being on the screen.
    EXPECT_FALSE(w->btnInc->isVisibleTo(w));
    EXPECT_FALSE(w->pagObject->isTabVisible(w->pagObject->indexOf(w->tabSource)));
    EXPECT_EQ(w->txtMin->text(), QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(w->txtMax->text(), QStringLiteral("9223372036854775807"));
    // Typed names come out in upper case.
    w->txtName->setText(QStringLiteral("snew"));
    EXPECT_EQ(w->txtName->text(), QStringLiteral("SNEW"));

    // decimal opens the precision, tinyint closes it again.
    w->cmbDataType->SetText(QStringLiteral("decimal"));
    EXPECT_TRUE(w->txtPrecision->isEnabled());
    EXPECT_EQ(w->txtPrecision->text(), QStringLiteral("18"));
    // The limit follows the precision: 18 digits give eighteen nines.
    EXPECT_EQ(w->txtMax->text(), QStringLiteral("999999999999999999"));
    w->cmbDataType->SetText(QStringLiteral("bigint"));
    EXPECT_FALSE(w->txtPrecision->isEnabled());

    w->Compile();
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "CREATE SEQUENCE dbo.SNEW", "AS bigint", "INCREMENT BY 1",
                                      "NO MINVALUE", "NO MAXVALUE", "NO CYCLE ", "CACHE ", "go"}));
    // A create has no "before" step, unlike the alter of an existing sequence.
    EXPECT_EQ(calls, (QStringList{"preview", "execute", "after"}));
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(w->ObjectName(), QStringLiteral("SNEW"));
    // No start was entered, so the create has no START WITH. An ascending sequence then begins at
    // its minimum, and that value is read back as the current one. The window now edits an
    // existing sequence, with its type locked.
    EXPECT_EQ(w->pnlCurrent->text(), QStringLiteral("-9223372036854775808"));
    EXPECT_FALSE(w->cmbDataType->isEnabled());
}

TEST_F(SeqEditorTest, NewSequenceInAnotherDatabaseIsReadBackFromThere)
{
    TfrmSeq *w = open("");
    w->cmbDatabase->SetText(QStringLiteral("InventoryDB"));
    w->txtName->setText(QStringLiteral("SNEW"));
    // Leaves just the statements of the compile and of the reload after it in the log.
    script->ClearLog();
    w->Compile();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(w->IsNew());
    EXPECT_EQ(previewed.value(0), QStringLiteral("use [InventoryDB]"));
    // The reload reads in the database the sequence was created in.
    const QStringList sent = sentByTheWindow();
    const int select = int(sent.indexOf(QRegularExpression(QStringLiteral("^\\s*select a\\.current_value.*"))));
    // Not found would be -1, and 0 would mean that nothing was sent ahead of the reading, so no
    // use line could have set the database. Both have to fail before the statements in front of it
    // are searched.
    ASSERT_GT(select, 0);
    EXPECT_TRUE(sent.mid(0, select).join(QLatin1Char('|')).contains(QLatin1String("[InventoryDB]")));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("SEQUENCE - InventoryDB.") + form->GetConnectInfo("dbo", "SNEW", true));
}

TEST_F(SeqEditorTest, IncrementAndReset)
{
    // At its maximum but cycling: sent, then read again.
    TfrmSeq *s2 = open("S2");
    script->ClearLog();
    s2->actIncExecute();
    EXPECT_EQ(sentContaining("NEXT VALUE"), QStringList{"SELECT NEXT VALUE FOR dbo.S2"});
    EXPECT_FALSE(sentContaining("select a.current_value").isEmpty());

    // At its minimum counting down, not cycling: refused, nothing sent.
    TfrmSeq *s3 = open("S3");
    // The log is cleared after the load, so the emptiness checked further down covers both
    // refusals, the increment and the reset. The messages are not cleared and are read by
    // position: 0, 1, then 2.
    script->ClearLog();
    EXPECT_THROW(s3->actIncExecute(), EAbort);
    EXPECT_EQ(messages.value(0), QStringLiteral("現在値が最小に達しているため加算できません。\r\n"
                                                "新しい値を生成できるようにリセットしてください。"));
    // The current value is the start value: no reset.
    EXPECT_THROW(s3->actResetExecute(), EAbort);
    EXPECT_EQ(messages.value(1), QStringLiteral("現在値と初期値が同じです。"));
    EXPECT_TRUE(sentByTheWindow().isEmpty());

    // An emptied start value cannot be reset to (the window is kept
    // unmodified, as after a load).
    s3->txtLastNo->clear();
    s3->SetModified(false);
    EXPECT_THROW(s3->actResetExecute(), EAbort);
    EXPECT_EQ(messages.value(2), QStringLiteral("初期値が設定されていません。"));

    // S1 stands at 5 and starts at 1: asked, then restarted.
    TfrmSeq *s1 = open("S1");
    script->ClearLog();
    // The first answer is No and must send nothing. The log is not cleared before the Yes, so the
    // single RESTART at the end belongs to the second call.
    answers << IDNO;
    s1->actResetExecute();
    EXPECT_TRUE(sentContaining("RESTART").isEmpty());
    answers << IDYES;
    s1->actResetExecute();
    EXPECT_EQ(sentContaining("RESTART"), QStringList{"ALTER SEQUENCE dbo.S1 RESTART WITH 1"});
}

TEST_F(SeqEditorTest, ScriptOutputCopyAndDrop)
{
    EXPECT_EQ(seqScript("S2", false),
              QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE SEQUENCE dbo.S2\r\nAS decimal (10) \r\n"
                             "START WITH 1\r\nINCREMENT BY 1\r\nMINVALUE 1\r\nMAXVALUE 1000\r\n"
                             "CYCLE \r\nCACHE 50\r\ngo\r\n"));
    // The copy takes its name from the arguments and its settings from S1. The default cache is
    // written as a bare "CACHE ", without the 20 that the window shows for it.
    EXPECT_EQ(seqScript("S1", false, "s2", "COPY"),
              QStringLiteral("use [SalesDB]\r\ngo\r\nCREATE SEQUENCE s2.COPY\r\nAS bigint\r\nSTART WITH 1\r\n"
                             "INCREMENT BY 1\r\nNO MINVALUE\r\nNO MAXVALUE\r\nNO CYCLE \r\nCACHE \r\ngo\r\n"));
    EXPECT_EQ(seqScript("S3", true), QStringLiteral("use [SalesDB]\r\nDROP SEQUENCE dbo.S3\r\ngo\r\n"));
    // A missing sequence gives an empty script without a message, whereas opening it in a window
    // reports the failure.
    EXPECT_EQ(seqScript("NOSUCH", false), QString());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SeqEditorTest, DeleteDropsAndCloses)
{
    TfrmSeq *w = open("S3");
    script->ClearLog();
    // Answers the question first and then the closing notice, in the order the two messages
    // appear.
    answers << IDYES << IDOK;
    w->Delete();
    EXPECT_EQ(sentContaining("DROP SEQUENCE"), QStringList{"DROP SEQUENCE dbo.S3"});
    EXPECT_EQ(messages, (QStringList{"オブジェクトを削除しますか？", "オブジェクトが削除されました。"}));
}

// The privilege tab compiles its own statements only: unchanged, nothing
// runs and the sequence is not dropped.
TEST_F(SeqEditorTest, PrivilegeTabRunsNoSequenceStatement)
{
    TfrmSeq *w = open("S1", omGrant);
    EXPECT_EQ(w->pagObject->currentWidget(), w->tabGrant);
    script->ClearLog();
    // The flag alone is not enough to run something: the privilege tab looks for changed
    // privileges and finds none.
    w->SetModified(true);
    w->Compile();
    EXPECT_EQ(messages, QStringList{"変更箇所が見つかりませんでした。"});
    EXPECT_EQ(calls, QStringList{"message"});
    EXPECT_TRUE(sentContaining("SEQUENCE").isEmpty());
}

// The source tab drops the sequence and runs the text as one transaction:
// the permissions it had (read before the drop, to principals with hostile
// names, one with grant option, one denied) are given back after the
// create, naming the sequence in its own schema.
TEST_F(SeqEditorTest, SourceCompileGivesThePermissionsBack)
{
    TfrmSeq *w = open("S4", omSource, "SalesDB", "sales");
    ASSERT_TRUE(w);
    // Kept to show that a No leaves the text alone, and used again as the middle part of the
    // expected script.
    const QStringList source = w->SourceLines();
    // Current value 7, start 1: the values 1 to 7 would come again. No, the
    // default, sends nothing.
    int flags = 0;
    // Takes the place of the fixture's message service to catch the flags too. It refers to the
    // local variable flags, so it must not be called once this test has ended.
    EditorServices().Message = [&](const QString &text, int f) {
        messages << text;
        flags = f;
        return answers.isEmpty() ? IDOK : answers.takeFirst();
    };
    script->ClearLog();
    answers << IDNO;
    EXPECT_THROW(w->Compile(), EAbort);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("START WITH 1 から始まり、現在値 7 を")) << messages.first().toStdString();
    // Makes the second button the default, so pressing Enter at the question does not start the
    // drop.
    EXPECT_EQ(flags & MB_DEFBUTTON2, MB_DEFBUTTON2);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(sentContaining("SEQUENCE").isEmpty());
    EXPECT_EQ(w->SourceLines(), source);
    answers << IDYES;
    w->Compile();
    // XACT_ABORT makes a run-time error roll back the whole transaction, so a create that fails
    // does not leave the sequence dropped. The source text brings its own use and go lines, and
    // the permissions follow after another use line, each in a batch of its own.
    QStringList expected{"SET XACT_ABORT ON",      "go", "BEGIN TRANSACTION", "go", "use [SalesDB]",
                         "DROP SEQUENCE sales.S4", "go"};
    expected << source;
    // Inside brackets a closing bracket is doubled and other characters stay: the principal [g]
    // becomes [[g]]], a]b becomes [a]]b], and the quote in x'y needs nothing.
    expected << QStringList{"use [SalesDB]",
                            "go",
                            "GRANT REFERENCES ON sales.S4 TO [[g]]]",
                            "go",
                            "GRANT UPDATE ON sales.S4 TO [a]]b] WITH GRANT OPTION",
                            "go",
                            "GRANT UPDATE ON sales.S4 TO [u 1]",
                            "go",
                            "DENY UPDATE ON sales.S4 TO [x'y]",
                            "go",
                            "COMMIT TRANSACTION",
                            "go",
                            "SET XACT_ABORT OFF",
                            "go"};
    EXPECT_EQ(previewed, expected) << previewed.join("\n").toStdString();
    EXPECT_EQ(calls, (QStringList{"preview", "before", "execute", "after"}));

    // The definition tab alters in place: nothing dropped, nothing to give back.
    w->pagObject->setCurrentWidget(w->tabDefine);
    w->txtInc->setText(QStringLiteral("2"));
    w->Compile();
    EXPECT_EQ(previewed, (QStringList{"use [SalesDB]", "go", "ALTER SEQUENCE sales.S4", "INCREMENT BY 2", "go"}));
}
