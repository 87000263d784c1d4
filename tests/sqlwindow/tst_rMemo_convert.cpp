// Conversion rules of the source-editor frame: the texts without a window,
// then the section in a frame on the scripted backend.
#include "common/filesizelimit.h"
#include "common/othercopystore.h"
#include "connection/testhelpers.h"
#include "core/modal.h"

#include "core/zkreg.h"
#include "core/zksub.h"
#include "editorcontrol/edrowlist.h"
#include "sqleditor/zkmemo.h"
#include "sqlwindow/answermessage.h"
#include "sqlwindow/memohost.h"
#include "sqlwindow/rMemo.h"
#include "sqlwindow/rMemo_convert.h"
#include "platform/db/dbsql.h"

#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <optional>

#include <gtest/gtest.h>

namespace {

const QStringList kSql = {QStringLiteral("SELECT 'C:\\temp\\' AS [p], \"x\\\"y\" FROM T"), QString(),
                          QStringLiteral("WHERE a = 'it''s' -- \\\\n")};

TEST(ConvertRules, EveryBuiltInRuleComesBackAsItWent)
{
    for (int i = 0; i < BuiltinRuleCount; ++i) {
        const TRuleDetails &rule = BuiltinRule(i);
        SCOPED_TRACE(rule.sRuleNm.toStdString());
        const QString source = ConvertLinesToSource(kSql, rule);
        const QStringList sourceLines = SplitConvertLines(source);
        ASSERT_EQ(sourceLines.size(), kSql.size());
        for (const QString &line : sourceLines) {
            EXPECT_TRUE(line.startsWith(rule.sRowSt + rule.sStrChar));
            EXPECT_TRUE(line.endsWith(rule.sRowEd));
        }
        // The blank added in front of each line stays.
        const QString blank = rule.bHdSpaceOn ? QStringLiteral(" ") : QString();
        QStringList expected;
        for (const QString &line : kSql)
            expected << blank + line;
        EXPECT_EQ(ConvertLinesToSQL(sourceLines, rule), expected.join(QStringLiteral("\r\n")));
    }
}

// The string a program builds from a built-in rule's source lines, read as
// its language reads a literal. Java, C++ and C#: \\ \" \r \n, any other
// escape does not compile. VB and Delphi: a doubled quotation mark or
// apostrophe, " & vbCrLf" and #13#10 after the literal; Delphi's TStrings
// joins its lines with CR LF. Ruby, Perl and PHP: \\ \" \r \n and their
// variables: an unescaped #{ #@ #$ (Ruby), $ or @ (Perl), $name or ${ (PHP)
// reads a variable, built as <var>; an escape of another character gives
// that character, but PHP keeps the backslash of one it does not know.
QString builtString(int type, const QString &source)
{
    enum { CFamily, Doubled, Ruby, Perl, Php } lang = CFamily;
    if (type == rtVB || type == rtVB_BUILDER || type == rtDELPHI || type == rtDELPHI_BUILDER)
        lang = Doubled;
    else if (type == rtRUBY)
        lang = Ruby;
    else if (type == rtPERL)
        lang = Perl;
    else if (type == rtPHP)
        lang = Php;
    const TRuleDetails &rule = BuiltinRule(type);
    const QChar sym = rule.sStrChar.at(0);
    QStringList strings;
    for (const QString &line : SplitConvertLines(source)) {
        EXPECT_TRUE(line.startsWith(rule.sRowSt + sym)) << line.toStdString();
        qsizetype i = rule.sRowSt.size() + 1;
        QString value;
        for (; i < line.size(); ++i) {
            const QChar c = line.at(i);
            const QChar next = i + 1 < line.size() ? line.at(i + 1) : QChar();
            if (lang == Doubled) {
                if (c == sym && next != sym)
                    break;
                if (c == sym)
                    ++i;
                value += c;
            } else if (c == u'\\' && i + 1 < line.size()) {
                ++i;
                if (next == u'r' || next == u'n')
                    value += next == u'r' ? u'\r' : u'\n';
                else if (next == u'\\' || next == u'"' || (lang == Php && next == u'$') || lang == Ruby || lang == Perl)
                    value += next;
                else if (lang == Php)
                    value += QStringLiteral("\\") + next;
                else
                    value += QStringLiteral("<bad escape>");
            } else if (c == sym) {
                break;
            } else if ((lang == Ruby && c == u'#' && QStringLiteral("{@$").contains(next))
                       || (lang == Perl && (c == u'$' || c == u'@'))
                       || (lang == Php && c == u'$' && (next.isLetter() || next == u'_' || next == u'{'))) {
                value += QStringLiteral("<var>");
            } else {
                value += c;
            }
        }
        QString rest = line.mid(i + 1);
        for (const QString &words : {QStringLiteral(" & vbCrLf"), QStringLiteral("#13#10")})
            if (rest.startsWith(words)) {
                value += QStringLiteral("\r\n");
                rest.remove(0, words.size());
            }
        EXPECT_EQ(rest, rule.sRowEd) << line.toStdString();
        strings << value;
    }
    return strings.join(type == rtDELPHI_BUILDER ? QStringLiteral("\r\n") : QString());
}

QStringList tokensOf(const QString &sql)
{
    QStringList raw;
    for (const TSqlToken &t : SqlTokens(sql))
        raw << t.Raw;
    return raw;
}

// A -- comment ends in the string built where it ends in the editor, so a
// WHERE below it stays in the statement; a -- inside a literal or a name
// is no comment.
TEST(ConvertRules, TheStringBuiltRunsAsTheTextWithItsComments)
{
    struct Text
    {
        QStringList lines;
        int breaks; // in the string built: one after each line with a comment
    };
    const QList<Text> texts = {
        {{QStringLiteral("select N'a\"b\\c' as [x\"y] -- 末尾"), QStringLiteral("where s = 'it''s'")}, 1},
        {{QStringLiteral("delete from T -- 1 行だけ"), QStringLiteral("-- 条件"), QStringLiteral("where id = 1")}, 2},
        // Lines without a comment are joined as they were: only a blank in
        // front keeps them apart.
        {{QStringLiteral("select '--' as [--], \"--\" from /* -- */ T"), QStringLiteral(" where a = 1")}, 0},
    };
    for (int type = 0; type < BuiltinRuleCount; ++type) {
        const TRuleDetails &rule = BuiltinRule(type);
        SCOPED_TRACE(rule.sRuleNm.toStdString());
        for (const Text &t : texts) {
            SCOPED_TRACE(t.lines.join(QStringLiteral(" | ")).toStdString());
            const QString source = ConvertLinesToSource(t.lines, rule);
            const QString built = builtString(type, source);
            EXPECT_EQ(tokensOf(built), tokensOf(t.lines.join(QStringLiteral("\r\n")))) << built.toStdString();
            // TStrings breaks every line itself.
            EXPECT_EQ(built.count(QStringLiteral("\r\n")), type == rtDELPHI_BUILDER ? t.lines.size() - 1 : t.breaks)
                << built.toStdString();
            // Back to SQL: the lines as they were, each with the rule's blank.
            const QString blank = rule.bHdSpaceOn ? QStringLiteral(" ") : QString();
            EXPECT_EQ(ConvertLinesToSQL(SplitConvertLines(source), rule),
                      blank + t.lines.join(QStringLiteral("\r\n") + blank));
        }
    }
}

// Every built-in rule builds the SQL exactly, or refuses the text: Ruby,
// Perl and PHP read variables in a double-quoted string, and Perl's @ and $
// cannot both be escaped.
TEST(ConvertRules, EachRuleBuildsTheSqlOrRefusesTheText)
{
    struct Text
    {
        QStringList lines;
        QList<int> refusedBy; // rules that cannot write a "$" of line 1 (index 0)
        int refusedLine = 0;
    };
    const QList<Text> texts = {
        {{QStringLiteral("select * from dbo.Orders where OrderID = @id")}, {}},
        {{QStringLiteral("update dbo.Customers set Phone = N'info@example.jp'"),
          QStringLiteral("where CustomerID = 1")},
         {}},
        {{QStringLiteral("select 1"), QStringLiteral("where m = N'$x'")}, {rtPERL}, 1},
        {{QStringLiteral("select N'#{y}', '#@v' from #tmp")}, {}},
        {{QStringLiteral("select 'C:\\temp\\' as p, 1 as \"a\"\"b\", 'it''s', '\\@\\#\\'")}, {}},
        // A comment ends its line in the string built (TStrings breaks every line).
        {{QStringLiteral("delete from T -- 1 行だけ @x #{z}"), QStringLiteral("where id = @id")}, {}},
    };
    for (int type = 0; type < BuiltinRuleCount; ++type) {
        const TRuleDetails &rule = BuiltinRule(type);
        SCOPED_TRACE(rule.sRuleNm.toStdString());
        const QString blank = rule.bHdSpaceOn ? QStringLiteral(" ") : QString();
        for (const Text &t : texts) {
            SCOPED_TRACE(t.lines.join(QStringLiteral(" | ")).toStdString());
            QString sql;
            for (qsizetype i = 0; i < t.lines.size(); ++i) {
                if (type == rtDELPHI_BUILDER && i > 0)
                    sql += QStringLiteral("\r\n");
                sql += blank + t.lines[i];
                if (type != rtDELPHI_BUILDER && t.lines[i].contains(QStringLiteral("--")))
                    sql += QStringLiteral("\r\n");
            }
            const QString source = ConvertLinesToSource(t.lines, rule);
            int line = -1;
            const QString unwritable = UnwritableInRule(t.lines, rule, &line);
            if (t.refusedBy.contains(type)) {
                EXPECT_EQ(unwritable, QStringLiteral("$"));
                EXPECT_EQ(line, t.refusedLine);
                // Refused for a cause: the source would build something else.
                EXPECT_NE(builtString(type, source), sql);
                continue;
            }
            EXPECT_EQ(unwritable, QString());
            EXPECT_EQ(builtString(type, source), sql) << source.toStdString();
            EXPECT_EQ(ConvertLinesToSQL(SplitConvertLines(source), rule),
                      blank + t.lines.join(QStringLiteral("\r\n") + blank));
        }
    }
}

// A rule the user saved from a built-in Ruby, Perl or PHP rule before they
// escaped the variables is known by its shape: what it cannot write is
// refused. Perl's and PHP's shapes are one; without an escape of $ alone it
// is read as Perl's, which takes both $ and @.
TEST(ConvertRules, ASavedRuleOfAnInterpolatingLanguageRefusesItsVariables)
{
    auto withoutThirdPair = [](int type) {
        TRuleDetails r = BuiltinRule(type);
        r.sRuleNm = QStringLiteral("mine");
        r.bHdSpaceOn = false;
        r.sBefore[2].clear();
        r.sAfter[2].clear();
        return r;
    };
    TRuleDetails php = withoutThirdPair(rtPERL);
    php.sBefore[2] = QStringLiteral("$");
    php.sAfter[2] = QStringLiteral("\\$");
    struct Case
    {
        const char *name;
        TRuleDetails rule;
        QString text;
        QString refused;
    };
    const QList<Case> cases = {
        {"Ruby", withoutThirdPair(rtRUBY), QStringLiteral("select 1 from #tmp where a = '#$'"), QStringLiteral("#$")},
        {"Ruby, no variable", withoutThirdPair(rtRUBY), QStringLiteral("select 1 from #tmp # x"), QString()},
        {"Perl or PHP", withoutThirdPair(rtPERL), QStringLiteral("where a = '$' and b = @b"), QStringLiteral("$")},
        {"Perl or PHP, @", withoutThirdPair(rtPHP), QStringLiteral("where b = @b"), QStringLiteral("@")},
        {"PHP", php, QStringLiteral("where a = '$' and b = @b"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int line = -1;
        EXPECT_EQ(UnwritableInRule({QStringLiteral("select 1"), c.text}, c.rule, &line), c.refused);
        EXPECT_EQ(line, c.refused.isEmpty() ? -1 : 1);
    }
}

// A user rule is known by its escapes.
TEST(ConvertRules, AUserRulesLineBreakFollowsItsEscapes)
{
    TRuleDetails python = BuiltinRule(rtJAVA);
    python.sRowSt = QStringLiteral("sql += ");
    python.sRowEd.clear();
    EXPECT_TRUE(RuleLineBreakKnown(python));
    EXPECT_EQ(ConvertLinesToSource({QStringLiteral("a -- c"), QStringLiteral("b")}, python),
              QStringLiteral("sql += \" a -- c\\r\\n\"\r\nsql += \" b\""));
    TRuleDetails raw = python;
    raw.sStrChar = QStringLiteral("`");
    raw.sBefore = {};
    raw.sAfter = {};
    EXPECT_FALSE(RuleLineBreakKnown(raw));
    EXPECT_TRUE(HasLineComment({QStringLiteral("a"), QStringLiteral("b -- c")}));
    EXPECT_FALSE(HasLineComment({QStringLiteral("'a"), QStringLiteral("-- b'")}));
}

TEST(ConvertRules, ExactSourceTexts)
{
    const QStringList line{QStringLiteral("a\\\"b")};
    EXPECT_EQ(ConvertLinesToSource(line, BuiltinRule(rtJAVA)), QStringLiteral("sql = sql + \" a\\\\\\\"b\";"));
    EXPECT_EQ(ConvertLinesToSource(line, BuiltinRule(rtVB)), QStringLiteral("sql = sql & \" a\\\"\"b\""));
    EXPECT_EQ(ConvertLinesToSource({QStringLiteral("it's")}, BuiltinRule(rtDELPHI_BUILDER)),
              QStringLiteral("sb.Add('it''s');"));
    EXPECT_EQ(ConvertLinesToSource({QString()}, BuiltinRule(rtPHP)), QStringLiteral("$sql = $sql . \" \";"));
    // Without the symbol nothing is cut; with one, what stands before it goes.
    EXPECT_EQ(ConvertLinesToSQL({QStringLiteral("plain"), QStringLiteral("x = \"tail")}, BuiltinRule(rtJAVA)),
              QStringLiteral("plain\r\ntail"));
}

TEST(ConvertRules, LeadingBlankOnlyWhenSomeLineIsNotIndented)
{
    TRuleDetails rule = BuiltinRule(rtJAVA);
    rule.sRowSt.clear();
    rule.sRowEd.clear();
    rule.sStrChar = QStringLiteral("|");
    EXPECT_EQ(ConvertLinesToSource({QStringLiteral(" a"), QStringLiteral("  b")}, rule),
              QStringLiteral("| a|\r\n|  b|"));
    EXPECT_EQ(ConvertLinesToSource({QStringLiteral(" a"), QStringLiteral("b")}, rule), QStringLiteral("|  a|\r\n| b|"));
    rule.bHdSpaceOn = false;
    EXPECT_EQ(ConvertLinesToSource({QStringLiteral("b")}, rule), QStringLiteral("|b|"));
}

TEST(ConvertRules, SplitKeepsInnerEmptyLinesAndDropsTheFinalBreak)
{
    EXPECT_EQ(SplitConvertLines(QString()), QStringList());
    EXPECT_EQ(SplitConvertLines(QStringLiteral("a\r\n\r\nb\r\n")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(SplitConvertLines(QStringLiteral("\r\n")), QStringList{QString()});
}

// The rule names the file holds, slot by slot, as the next start reads them.
QStringList storedRuleNames()
{
    TOtherCopyStore reader;
    QStringList names;
    for (int i = 0; i < UserRuleCount; ++i) {
        const auto v = reader.Store().value(ZK_REG_ROOT.mid(1) + QStringLiteral("\\EDITOR\\USER_RULE%1").arg(i),
                                            QStringLiteral("RuleNm"));
        if (v && !v->text.isEmpty())
            names << v->text;
    }
    return names;
}

QString boxText(QWidget *box)
{
    QStringList labels;
    for (const QLabel *l : box->findChildren<QLabel *>())
        if (!l->text().isEmpty())
            labels << l->text();
    return labels.join(QLatin1Char('|'));
}

// Presses the named buttons of the boxes that come, in turn; the boxes'
// texts go to `texts`.
QList<ModalScript::Act> pressing(const QStringList &buttons, QStringList *texts)
{
    QList<ModalScript::Act> acts;
    for (const QString &button : buttons) {
        acts << [button, texts](QWidget *box) {
            *texts << boxText(box);
            if (auto *b = box->findChild<QPushButton *>(button))
                Click(b);
            else
                ADD_FAILURE() << "no button " << button.toStdString() << " on " << boxText(box).toStdString();
        };
    }
    return acts;
}

class ConvertSectionTest : public ConnectionWindowTest
{
protected:
    void SetUp() override
    {
        ConnectionWindowTest::SetUp();
        saveAsk = TfraMemoRules::AskRuleName;
        form = logon();
        host = new MemoHost(form);
        memo = host->memo;
        rules = memo->cpnlConvert->findChild<TfraMemoRules *>();
        ASSERT_NE(rules, nullptr);
        host->show();
        processEvents();
    }
    void TearDown() override
    {
        TfraMemoRules::AskRuleName = saveAsk;
        delete host.data();
        ConnectionWindowTest::TearDown();
    }
    void setText(const QString &s)
    {
        memo->txtSQL->Lines()->SetTextStr(s);
        memo->txtSQL->SetRowCol(0, 0);
    }
    QString text() const { return memo->txtSQL->Lines()->GetTextStr(); }
    static int storedIndex()
    {
        EXPECT_TRUE(zkReg->OpenKey(ZK_REG_ROOT + QStringLiteral("\\EDITOR"), true));
        const int value = zkReg->GetInteger(QStringLiteral("ItemIndex"), 99);
        zkReg->CloseKey();
        return value;
    }
    // Adds a rule of that name, answering the message.
    QString add(const QString &name)
    {
        TfraMemoRules::AskRuleName = [name](QWidget *, QString &value) {
            value = name;
            return true;
        };
        QString message;
        AnswerNextMessage(&message);
        rules->btnRuleAddClick();
        return message;
    }

    void TwoPalettes(bool copies);

    TfrmObject *form = nullptr;
    QPointer<MemoHost> host;
    TfraMemo *memo = nullptr;
    TfraMemoRules *rules = nullptr;
    std::function<bool(QWidget *, QString &)> saveAsk;
};

TEST_F(ConvertSectionTest, ToSourceKeepsTheFinalBreakAndWidensTheSelection)
{
    rules->Prepare();
    rules->cmbRule->setCurrentIndex(rtVB);
    setText(QStringLiteral("select 1\r\nfrom \"t\"\r\n"));
    AnswerNextMessage(nullptr);
    rules->btnSource->click();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("sql = sql & \" select 1\"\r\nsql = sql & \" from \"\"t\"\"\"\r\n"));

    setText(QStringLiteral("select 1\r\nfrom t\r\nwhere x"));
    memo->txtSQL->SetSelStart(12); // inside "from t"
    memo->txtSQL->SetSelLength(2);
    AnswerNextMessage(nullptr);
    rules->btnSource->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("sql = sql & \" from t\""));
    EXPECT_EQ(memo->txtSQL->SelText(), QStringLiteral("from t"));
}

// Fields whose language has no known line break: a text with a -- comment
// is refused, the clipboard left alone; one without converts.
TEST_F(ConvertSectionTest, ToSourceRefusesACommentTheRuleCannotEnd)
{
    rules->Prepare();
    rules->cmbRule->setCurrentIndex(rtJAVA);
    rules->txtStrChar->setText(QStringLiteral("`"));
    for (int k = 0; k < 3; ++k) {
        rules->txtBefore[size_t(k)]->clear();
        rules->txtAfter[size_t(k)]->clear();
    }
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    setText(QStringLiteral("delete from T -- 1 行\r\nwhere id = 1"));
    QString message;
    AnswerNextMessage(&message);
    rules->btnSource->click();
    EXPECT_TRUE(message.startsWith(QStringLiteral("-- のコメントを含む行があります。"))) << message.toStdString();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));

    setText(QStringLiteral("delete from T\r\nwhere id = 1"));
    AnswerNextMessage(&message);
    rules->btnSource->click();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("sql = sql + ` delete from T`;\r\nsql = sql + ` where id = 1`;"));
}

// Perl cannot write a $ of the SQL: the text is refused, the character and
// its line in the editor named, the clipboard left alone; PHP escapes it.
TEST_F(ConvertSectionTest, ToSourceRefusesACharacterTheRuleCannotWrite)
{
    rules->Prepare();
    rules->cmbRule->setCurrentIndex(rtPERL);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    setText(QStringLiteral("select 1\r\nfrom T\r\nwhere m = N'$x' and b = @b\r\n"));
    memo->txtSQL->SetSelStart(12); // inside "from T", to the end
    memo->txtSQL->SetSelLength(20);
    QString message;
    AnswerNextMessage(&message);
    rules->btnSource->click();
    EXPECT_TRUE(message.contains(QStringLiteral("3 行目の「$」は"))) << message.toStdString();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));

    rules->cmbRule->setCurrentIndex(rtPHP);
    AnswerNextMessage(&message);
    rules->btnSource->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("$sql = $sql . \" from T\";\r\n"
                                                                "$sql = $sql . \" where m = N'\\$x' and b = @b\";"));
}

TEST_F(ConvertSectionTest, BackToSqlReplacesTheWholeTextAndSelectsIt)
{
    rules->Prepare();
    rules->cmbRule->setCurrentIndex(rtJAVA);
    setText(QStringLiteral("sql = sql + \" a \\\"b\\\"\";\r\nsql = sql + \" c\";\r\n"));
    rules->btnSQL->click();
    EXPECT_EQ(text(), QStringLiteral(" a \"b\"\r\n c\r\n"));
    EXPECT_EQ(memo->txtSQL->SelText(), QStringLiteral(" a \"b\"\r\n c\r\n"));
}

TEST_F(ConvertSectionTest, UserRulesAreStoredTrimmedLimitedToThirtyAndReloaded)
{
    rules->Prepare();
    rules->txtRowSt->setText(QStringLiteral("q("));
    EXPECT_TRUE(add(QStringLiteral("  mine  ")).contains(QStringLiteral("ルールを追加しました。")));
    EXPECT_EQ(rules->cmbRule->currentText(), QStringLiteral("mine"));
    EXPECT_EQ(rules->RuleInf().wRuleDtl[0].sRuleNm, QStringLiteral("mine"));
    EXPECT_EQ(rules->RuleInf().wRuleDtl[0].sRowSt, QStringLiteral("q("));
    EXPECT_EQ(storedIndex(), BuiltinRuleCount);
    EXPECT_TRUE(rules->btnRuleDel->isEnabled());
    EXPECT_TRUE(add(QStringLiteral("mine")).contains(QStringLiteral("ルール名【mine】は既に登録されています。")));
    EXPECT_TRUE(add(QStringLiteral("   ")).contains(QStringLiteral("ルール名の空白は指定できません。")));

    for (int i = 1; i < UserRuleCount; ++i)
        add(QStringLiteral("r%1").arg(i));
    EXPECT_EQ(rules->cmbRule->count(), BuiltinRuleCount + UserRuleCount);
    // The limit holds after the next show too.
    rules->Prepare();
    EXPECT_EQ(rules->cmbRule->count(), BuiltinRuleCount + UserRuleCount);
    EXPECT_TRUE(add(QStringLiteral("one more")).contains(QStringLiteral("ルールの追加は最大30件です。")));

    // A reloaded rule fills the fields from its slot.
    rules->cmbRule->setCurrentIndex(0);
    rules->cmbRule->setCurrentIndex(BuiltinRuleCount);
    EXPECT_EQ(rules->txtRowSt->text(), QStringLiteral("q("));
}

TEST_F(ConvertSectionTest, UpdateAndDeleteWorkOnTheSelectedUserRule)
{
    rules->Prepare();
    add(QStringLiteral("mine"));
    auto press = [](const char *name) {
        return [n = QString::fromLatin1(name)](QWidget *box) {
            if (auto *b = box->findChild<QPushButton *>(n))
                Click(b);
        };
    };
    rules->txtRowEd->setText(QStringLiteral(");"));
    {
        ModalScript script({press("Yes"), press("OK")});
        rules->btnRuleUpdClick();
        EXPECT_EQ(script.Done(), 2);
    }
    EXPECT_EQ(rules->RuleInf().wRuleDtl[0].sRowEd, QStringLiteral(");"));
    {
        ModalScript script({press("No")});
        rules->btnRuleDelClick();
    }
    EXPECT_EQ(rules->cmbRule->count(), BuiltinRuleCount + 1);
    {
        ModalScript script({press("Yes"), press("OK")});
        rules->btnRuleDelClick();
    }
    EXPECT_EQ(rules->cmbRule->count(), BuiltinRuleCount);
    EXPECT_EQ(rules->cmbRule->currentIndex(), 0);
    EXPECT_EQ(storedIndex(), 0);
    EXPECT_TRUE(rules->RuleInf().wRuleDtl[0].sRuleNm.isEmpty());
    // The emptied slot is stored too.
    rules->Prepare();
    EXPECT_EQ(rules->cmbRule->count(), BuiltinRuleCount);
}

// A stored index that names no rule (its rule deleted since, here or in
// another copy; -1 from an older store) opens on the first rule, as the
// deletion itself does: never on fields that belong to no rule.
TEST_F(ConvertSectionTest, AStoredIndexThatNamesNoRuleOpensOnTheFirstRule)
{
    for (const int stale : {25, -1}) {
        SCOPED_TRACE(stale);
        ASSERT_TRUE(zkReg->OpenKey(ZK_REG_ROOT + QStringLiteral("\\EDITOR"), true));
        zkReg->WriteInteger(QStringLiteral("ItemIndex"), stale);
        zkReg->CloseKey();
        rules->txtRowSt->setText(QStringLiteral("kept"));
        memo->ShowData();
        EXPECT_EQ(rules->cmbRule->currentIndex(), 0);
        EXPECT_FALSE(rules->btnRuleUpd->isEnabled());
        EXPECT_FALSE(rules->btnRuleDel->isEnabled());
        EXPECT_EQ(rules->FieldsToRule().sRowSt, BuiltinRule(0).sRowSt);
        EXPECT_EQ(storedIndex(), 0);
    }
}

// Two palettes on one settings folder, standing for two SQL windows of one
// copy or for two copies of the program: every add, update and delete
// works on the rules as stored, so neither loses a rule of the other's; a
// rule deleted elsewhere is told, not made again; a palette lists what is
// stored at its next command.
void ConvertSectionTest::TwoPalettes(bool copies)
{
    TfraMemoRules *a = rules;
    auto *otherHost = new MemoHost(form);
    otherHost->show();
    TfraMemoRules *b = otherHost->memo->cpnlConvert->findChild<TfraMemoRules *>();
    ASSERT_NE(b, nullptr);
    TOtherCopyStore otherCopy;
    auto inB = [&](const std::function<void()> &act) {
        std::optional<TOtherCopyStore::Acting> acting;
        if (copies)
            acting.emplace(otherCopy);
        act();
    };
    auto add = [&](TfraMemoRules *palette, const QString &name) {
        TfraMemoRules::AskRuleName = [name](QWidget *, QString &value) {
            value = name;
            return true;
        };
        QStringList texts;
        ModalScript script(pressing({"OK"}, &texts));
        palette->btnRuleAddClick();
        return texts.join(QLatin1Char('\n'));
    };
    auto command = [&](TfraMemoRules *palette, const QString &name, bool update) {
        palette->cmbRule->setCurrentIndex(palette->cmbRule->findText(name));
        QStringList texts;
        ModalScript script(pressing({"Yes", "OK"}, &texts));
        update ? palette->btnRuleUpdClick() : palette->btnRuleDelClick();
        return texts.join(QLatin1Char('\n'));
    };
    auto listed = [](TfraMemoRules *palette) {
        QStringList names;
        for (int i = BuiltinRuleCount; i < palette->cmbRule->count(); ++i)
            names << palette->cmbRule->itemText(i);
        return names;
    };

    a->Prepare();
    inB([&] { b->Prepare(); });
    inB([&] { EXPECT_TRUE(add(b, "KeepB").contains("ルールを追加しました。")); });
    EXPECT_TRUE(add(a, "KeepA").contains("ルールを追加しました。"));
    EXPECT_EQ(storedRuleNames(), (QStringList{"KeepB", "KeepA"}));
    EXPECT_EQ(listed(a), (QStringList{"KeepB", "KeepA"}));

    // B still lists its one rule; its add sees A's.
    EXPECT_EQ(listed(b), QStringList{"KeepB"});
    inB([&] { EXPECT_TRUE(add(b, "KeepA").contains("ルール名【KeepA】は既に登録されています。")); });
    EXPECT_EQ(listed(b), (QStringList{"KeepB", "KeepA"}));

    // Deleted in A while B shows it: B's update is told and makes nothing.
    EXPECT_TRUE(command(a, "KeepA", false).contains("ルールを削除しました。"));
    inB([&] {
        const QString told = command(b, "KeepA", true);
        EXPECT_TRUE(told.contains("ルール【KeepA】は登録されていません。")) << told.toStdString();
    });
    EXPECT_EQ(storedRuleNames(), QStringList{"KeepB"});
    EXPECT_EQ(listed(b), QStringList{"KeepB"});
    EXPECT_EQ(b->cmbRule->currentIndex(), -1);
    // Left without a rule, B stores no choice of nothing: every palette
    // opened afterwards, in either copy, shows a rule and its fields.
    for (const bool inOther : {false, true}) {
        SCOPED_TRACE(inOther ? "opened in B's copy" : "opened in A's copy");
        std::optional<TOtherCopyStore::Acting> acting;
        if (inOther && copies)
            acting.emplace(otherCopy);
        auto *later = new MemoHost(form);
        later->show();
        TfraMemoRules *c = later->memo->cpnlConvert->findChild<TfraMemoRules *>();
        c->Prepare();
        EXPECT_EQ(c->cmbRule->currentIndex(), 0);
        TRuleDetails first = BuiltinRule(0);
        first.sRuleNm.clear();
        EXPECT_EQ(c->FieldsToRule(), first);
        delete later;
    }

    // The limit counts what is stored, whatever B listed.
    for (int i = 1; i < UserRuleCount; ++i)
        add(a, QStringLiteral("r%1").arg(i));
    inB([&] { EXPECT_TRUE(add(b, "OneMore").contains("ルールの追加は最大30件です。")); });
    EXPECT_EQ(listed(b).size(), UserRuleCount);
    EXPECT_EQ(storedRuleNames().size(), UserRuleCount);
    delete otherHost;
}

TEST_F(ConvertSectionTest, TwoWindowsKeepEachOthersRules)
{
    TwoPalettes(false);
}

TEST_F(ConvertSectionTest, TwoCopiesKeepEachOthersRules)
{
    TwoPalettes(true);
}

// A rule the disk refuses is told with what failed, is not listed, and no
// later write stores it.
TEST_F(ConvertSectionTest, ARuleTheDiskRefusesIsToldAndNeverStored)
{
    rules->Prepare();
    QString told;
    {
        TFileSizeLimit full(100);
        told = add(QStringLiteral("Lost"));
    }
    EXPECT_TRUE(told.contains("ルールを追加できませんでした。")) << told.toStdString();
    EXPECT_TRUE(told.contains("ファイルの大きさが上限を超えています。")) << told.toStdString();
    EXPECT_EQ(rules->cmbRule->findText("Lost"), -1);
    EXPECT_TRUE(add(QStringLiteral("Kept")).contains(QStringLiteral("ルールを追加しました。")));
    EXPECT_EQ(storedRuleNames(), QStringList{"Kept"});
    rules->Prepare();
    EXPECT_EQ(rules->cmbRule->findText("Lost"), -1);
}

} // namespace
