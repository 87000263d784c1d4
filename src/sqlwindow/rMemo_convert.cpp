#include "sqlwindow/rMemo_convert.h"
#include "sqlwindow/rMemo.h"

#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "editorcontrol/edrowlist.h"
#include "platform/db/dbsql.h"
#include "sqleditor/zkmemo.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kEditorKey = QStringLiteral("\\EDITOR");

TRuleDetails makeRule(const char *name, const char *rowSt, const char *rowEd, const char *strChar, bool hdSpace,
                      const char *before1, const char *after1, const char *before2 = "", const char *after2 = "",
                      const char *before3 = "", const char *after3 = "")
{
    TRuleDetails r;
    r.sRuleNm = QString::fromUtf8(name);
    r.sRowSt = QString::fromUtf8(rowSt);
    r.sRowEd = QString::fromUtf8(rowEd);
    r.sStrChar = QString::fromUtf8(strChar);
    r.bHdSpaceOn = hdSpace;
    r.sBefore[0] = QString::fromUtf8(before1);
    r.sAfter[0] = QString::fromUtf8(after1);
    r.sBefore[1] = QString::fromUtf8(before2);
    r.sAfter[1] = QString::fromUtf8(after2);
    r.sBefore[2] = QString::fromUtf8(before3);
    r.sAfter[2] = QString::fromUtf8(after3);
    return r;
}

const std::array<TRuleDetails, BuiltinRuleCount> &builtinRules()
{
    // C-like languages escape the backslash first, so that the backslash put
    // before a quotation mark is not doubled again. Ruby, Perl and PHP read
    // variables inside a double-quoted string (#{x}, @x, $x): the third pair
    // keeps the SQL's own # (Ruby), @ (Perl) or $ (PHP) as it is.
    static const std::array<TRuleDetails, BuiltinRuleCount> rules = {
        makeRule("Java、C++", "sql = sql + ", ";", "\"", true, "\\", "\\\\", "\"", "\\\""),
        makeRule("Java（StringBuilder）", "sb.Append(", ");", "\"", false, "\\", "\\\\", "\"", "\\\""),
        makeRule("VB.net", "sql = sql & ", "", "\"", true, "\"", "\"\""),
        makeRule("VB.net（StringBuilder）", "sb.Append(", ")", "\"", false, "\"", "\"\""),
        makeRule("C#", "sql = sql + ", ";", "\"", true, "\\", "\\\\", "\"", "\\\""),
        makeRule("C#（StringBuilder）", "sb.Append(", ");", "\"", false, "\\", "\\\\", "\"", "\\\""),
        makeRule("Delphi、Pascal", "sql := sql + ", ";", "'", true, "'", "''"),
        makeRule("Delphi（TString）", "sb.Add(", ");", "'", false, "'", "''"),
        makeRule("Ruby", "sql = sql + ", "", "\"", true, "\\", "\\\\", "\"", "\\\"", "#", "\\#"),
        makeRule("Perl", "$sql = $sql . ", ";", "\"", true, "\\", "\\\\", "\"", "\\\"", "@", "\\@"),
        makeRule("PHP", "$sql = $sql . ", ";", "\"", true, "\\", "\\\\", "\"", "\\\"", "$", "\\$"),
    };
    return rules;
}

QString userRuleKey(int slot)
{
    return ZK_REG_ROOT + kEditorKey + QStringLiteral("\\USER_RULE") + QString::number(slot);
}

bool pairUsed(const TRuleDetails &rule, int k)
{
    return !rule.sBefore[size_t(k)].isEmpty() || !rule.sAfter[size_t(k)].isEmpty();
}

bool hasPair(const TRuleDetails &rule, const QString &before, const QString &after)
{
    for (size_t k = 0; k < rule.sBefore.size(); ++k)
        if (rule.sBefore[k] == before && rule.sAfter[k] == after)
            return true;
    return false;
}

// How a rule writes a line break into its string: inside it, or after its
// end in the language's own words.
struct TRuleBreak
{
    bool Known = false;
    QString Inside;
    QString After;
};

TRuleBreak ruleBreak(const TRuleDetails &rule)
{
    TRuleDetails lines = builtinRules()[rtDELPHI_BUILDER];
    lines.sRuleNm = rule.sRuleNm;
    lines.bHdSpaceOn = rule.bHdSpaceOn;
    if (rule == lines)
        return {true, {}, {}};
    if (hasPair(rule, QStringLiteral("\\"), QStringLiteral("\\\\")))
        return {true, QStringLiteral("\\r\\n"), {}};
    if (rule.sStrChar == QLatin1String("\"") && hasPair(rule, rule.sStrChar, rule.sStrChar + rule.sStrChar))
        return {true, {}, QStringLiteral(" & vbCrLf")};
    if (rule.sStrChar == QLatin1String("'") && hasPair(rule, rule.sStrChar, rule.sStrChar + rule.sStrChar))
        return {true, {}, QStringLiteral("#13#10")};
    return {};
}

// The lines of the list that hold a -- comment, by index, ascending.
QList<int> commentLines(const QStringList &lines)
{
    return SqlLineCommentLines(lines.join(QLatin1Char('\n')));
}

// What a double-quoted string of Ruby, Perl or PHP reads as a variable and
// not as itself: a character, and the characters after it that make it one
// (any when empty).
struct TEmbed
{
    QChar Lead;
    QString Next;
};

// The embeds the rule leaves unescaped. The language is known by the rule's
// shape: its row texts, string symbol and first two pairs as a built-in
// rule has them, whatever its third pair holds (a user's copy of a built-in
// rule keeps the shape, and may have left the third pair empty). Perl and
// PHP share theirs; a rule of that shape that escapes $ but not @ is PHP's,
// any other is taken for Perl's, which reads both.
QList<TEmbed> unescapedEmbeds(const TRuleDetails &rule)
{
    auto shaped = [&rule](TRuleType type) {
        const TRuleDetails &b = builtinRules()[type];
        return rule.sRowSt == b.sRowSt && rule.sRowEd == b.sRowEd && rule.sStrChar == b.sStrChar
               && rule.sBefore[0] == b.sBefore[0] && rule.sAfter[0] == b.sAfter[0] && rule.sBefore[1] == b.sBefore[1]
               && rule.sAfter[1] == b.sAfter[1];
    };
    auto escaped = [&rule](QChar c) { return hasPair(rule, QString(c), QLatin1Char('\\') + c); };
    QList<TEmbed> embeds;
    if (shaped(rtRUBY)) {
        embeds = {{u'#', QStringLiteral("{@$")}};
    } else if (shaped(rtPERL)) {
        if (escaped(u'$') && !escaped(u'@'))
            embeds = {{u'$', {}}};
        else
            embeds = {{u'$', {}}, {u'@', {}}};
    }
    embeds.removeIf([&escaped](const TEmbed &e) { return escaped(e.Lead); });
    return embeds;
}

} // namespace

const TRuleDetails &BuiltinRule(int Index)
{
    return builtinRules()[size_t(Index)];
}

QStringList SplitConvertLines(const QString &Text)
{
    if (Text.isEmpty())
        return {};
    QStringList lines = Text.split(QStringLiteral("\r\n"));
    if (Text.endsWith(QStringLiteral("\r\n")))
        lines.removeLast();
    return lines;
}

QString ConvertLinesToSource(const QStringList &Lines, const TRuleDetails &Rule)
{
    // The blank goes in front of every line unless the first line that
    // starts with something else than a blank does not exist.
    bool leadingBlank = false;
    for (const QString &line : Lines) {
        if (!line.startsWith(QLatin1Char(' '))) {
            leadingBlank = Rule.bHdSpaceOn;
            break;
        }
    }
    const QString head = Rule.sRowSt + Rule.sStrChar + (leadingBlank ? QStringLiteral(" ") : QString());
    const QString tail = Rule.sStrChar + Rule.sRowEd;
    // The strings are joined without breaks: a -- comment would run over
    // every later line of the SQL built.
    const TRuleBreak lineBreak = ruleBreak(Rule);
    const QList<int> comments = lineBreak.Known ? commentLines(Lines) : QList<int>();
    // The comment lines are walked beside the lines: looking each line up
    // in the list would cost the lines times the comments.
    qsizetype nextComment = 0;
    QString result;
    QString line;
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        if (i > 0)
            result += QLatin1String("\r\n");
        line = Lines[i];
        for (int k = 0; k < 3; ++k)
            if (pairUsed(Rule, k) && !Rule.sBefore[size_t(k)].isEmpty())
                line.replace(Rule.sBefore[size_t(k)], Rule.sAfter[size_t(k)]);
        while (nextComment < comments.size() && comments[nextComment] < i)
            ++nextComment;
        const bool comment = nextComment < comments.size() && comments[nextComment] == i;
        result += head;
        result += line;
        if (comment)
            result += lineBreak.Inside;
        result += comment ? Rule.sStrChar + lineBreak.After + Rule.sRowEd : tail;
    }
    return result;
}

QString ConvertLinesToSQL(const QStringList &Lines, const TRuleDetails &Rule)
{
    const QString &sym = Rule.sStrChar;
    // A break written after the string goes with the cut below; one
    // written inside it is taken off.
    const QString inside = ruleBreak(Rule).Inside;
    QString result;
    QString line;
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        if (i > 0)
            result += QLatin1String("\r\n");
        line = Lines[i];
        // The row's own symbols go first: undoing a doubled symbol first
        // would merge an empty string ("") into one symbol.
        if (!sym.isEmpty()) {
            if (const qsizetype first = line.indexOf(sym); first >= 0)
                line.remove(0, first + sym.size());
            if (const qsizetype last = line.lastIndexOf(sym); last >= 0)
                line.truncate(last);
        }
        // The break put after a comment: an escape of its own, not the end
        // of an escaped backslash.
        if (!inside.isEmpty() && line.endsWith(inside)) {
            qsizetype slashes = 0;
            for (qsizetype j = line.size() - inside.size() - 1; j >= 0 && line.at(j) == QLatin1Char('\\'); --j)
                ++slashes;
            if (slashes % 2 == 0)
                line.chop(inside.size());
        }
        // Undone in reverse order: the source text \\\" (an escaped backslash
        // before an escaped quote) must give \" back; halving the backslashes
        // first would leave the quote's escape in the line.
        for (int k = 2; k >= 0; --k)
            if (pairUsed(Rule, k) && !Rule.sAfter[size_t(k)].isEmpty())
                line.replace(Rule.sAfter[size_t(k)], Rule.sBefore[size_t(k)]);
        result += line;
    }
    return result;
}

bool RuleLineBreakKnown(const TRuleDetails &Rule)
{
    return ruleBreak(Rule).Known;
}

bool HasLineComment(const QStringList &Lines)
{
    return !commentLines(Lines).isEmpty();
}

QString UnwritableInRule(const QStringList &Lines, const TRuleDetails &Rule, int *Line)
{
    const QList<TEmbed> embeds = unescapedEmbeds(Rule);
    if (embeds.isEmpty())
        return {};
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        const QString &line = Lines[i];
        for (qsizetype j = 0; j < line.size(); ++j) {
            for (const TEmbed &e : embeds) {
                if (line[j] != e.Lead)
                    continue;
                const bool any = e.Next.isEmpty();
                if (any || (j + 1 < line.size() && e.Next.contains(line[j + 1]))) {
                    if (Line)
                        *Line = int(i);
                    return line.mid(j, any ? 1 : 2);
                }
            }
        }
    }
    return {};
}

// --- The section --------------------------------------------------------------------------

std::function<bool(QWidget *owner, QString &name)> TfraMemoRules::AskRuleName = [](QWidget *owner, QString &name) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(owner, QStringLiteral("ルール名の入力"), QStringLiteral("ルール名を入力して下さい。"),
                              QLineEdit::Normal, QString(), &ok);
    if (ok)
        name = text;
    return ok;
};

std::function<void(TfraMemo *frame, QWidget *section)> TfraMemo::BuildConvertSection =
    [](TfraMemo *frame, QWidget *section) { new TfraMemoRules(frame, section); };

std::function<void(TfraMemo *frame)> TfraMemo::PrepareConvertSection = [](TfraMemo *frame) {
    if (frame->cpnlConvert)
        if (auto *rules = frame->cpnlConvert->findChild<TfraMemoRules *>(QString(), Qt::FindDirectChildrenOnly))
            rules->Prepare();
};

TfraMemoRules::TfraMemoRules(TfraMemo *Frame, QWidget *Section)
    : QObject(Section)
    , m_frame(Frame)
{
    setObjectName(QStringLiteral("rulConvert"));
    BuildControls(Section);
}

void TfraMemoRules::BuildControls(QWidget *Section)
{
    auto *outer = new QVBoxLayout(Section);
    outer->setContentsMargins(0, 0, 0, 0);
    scbConvert = new QScrollArea(Section);
    scbConvert->setObjectName(QStringLiteral("scbConvert"));
    scbConvert->setWidgetResizable(true);
    scbConvert->setFrameShape(QFrame::NoFrame);
    // The section follows the palette's width; it only scrolls down.
    scbConvert->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scbConvert);
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(4, 4, 4, 4);

    auto *ruleRow = new QHBoxLayout;
    auto *lblRule = new QLabel(QStringLiteral("ルール"), body);
    lblRule->setObjectName(QStringLiteral("lblRule"));
    ruleRow->addWidget(lblRule);
    cmbRule = new QComboBox(body);
    cmbRule->setObjectName(QStringLiteral("cmbRule"));
    // The palette is narrow: long rule names show when the list drops down.
    cmbRule->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbRule->setMinimumContentsLength(8);
    ruleRow->addWidget(cmbRule, 1);
    auto tool = [body, ruleRow](const char *name, const char *text, const char *hint) {
        auto *b = new QToolButton(body);
        b->setObjectName(QLatin1String(name));
        b->setText(QString::fromUtf8(text));
        b->setToolTip(QString::fromUtf8(hint));
        b->setAutoRaise(true);
        ruleRow->addWidget(b);
        return b;
    };
    btnRuleAdd = tool("btnRuleAdd", "追加", "ルールの追加");
    btnRuleDel = tool("btnRuleDel", "削除", "ルールの削除");
    btnRuleUpd = tool("btnRuleUpd", "更新", "ルールの更新");
    v->addLayout(ruleRow);

    auto *grpRule = new QGroupBox(QStringLiteral("ルール指定"), body);
    grpRule->setObjectName(QStringLiteral("grpRule"));
    auto *g = new QGridLayout(grpRule);
    auto field = [grpRule, g](const char *name, const char *caption, int row) {
        g->addWidget(new QLabel(QString::fromUtf8(caption), grpRule), row, 0);
        auto *e = new QLineEdit(grpRule);
        e->setObjectName(QLatin1String(name));
        g->addWidget(e, row, 1);
        return e;
    };
    txtRowSt = field("txtRowSt", "行頭テキスト", 0);
    txtRowEd = field("txtRowEd", "行末テキスト", 1);
    txtStrChar = field("txtStrChar", "文字列記号", 2);
    txtStrChar->setMaximumWidth(40);
    chkHdSpaceOn = new QCheckBox(QStringLiteral("ソース出力時に先頭空白を付加する"), grpRule);
    chkHdSpaceOn->setObjectName(QStringLiteral("chkHdSpaceOn"));
    g->addWidget(chkHdSpaceOn, 3, 0, 1, 2);
    v->addWidget(grpRule);

    auto *grpEscape = new QGroupBox(QStringLiteral("文字列のエスケープ"), body);
    grpEscape->setObjectName(QStringLiteral("grpEscape"));
    auto *e = new QGridLayout(grpEscape);
    e->addWidget(new QLabel(QStringLiteral("変換前"), grpEscape), 0, 0);
    e->addWidget(new QLabel(QStringLiteral("変換後"), grpEscape), 0, 2);
    for (int k = 0; k < 3; ++k) {
        txtBefore[size_t(k)] = new QLineEdit(grpEscape);
        txtBefore[size_t(k)]->setObjectName(QStringLiteral("txtBefore%1").arg(k + 1));
        txtAfter[size_t(k)] = new QLineEdit(grpEscape);
        txtAfter[size_t(k)]->setObjectName(QStringLiteral("txtAfter%1").arg(k + 1));
        txtBefore[size_t(k)]->setMinimumWidth(40);
        txtAfter[size_t(k)]->setMinimumWidth(40);
        e->addWidget(txtBefore[size_t(k)], k + 1, 0);
        e->addWidget(new QLabel(QStringLiteral("→"), grpEscape), k + 1, 1);
        e->addWidget(txtAfter[size_t(k)], k + 1, 2);
    }
    v->addWidget(grpEscape);

    auto *buttons = new QHBoxLayout;
    btnSource = new QPushButton(QStringLiteral("ソースの出力"), body);
    btnSource->setObjectName(QStringLiteral("btnSource"));
    btnSQL = new QPushButton(QStringLiteral("SQLに戻す"), body);
    btnSQL->setObjectName(QStringLiteral("btnSQL"));
    buttons->addWidget(btnSource);
    buttons->addWidget(btnSQL);
    v->addLayout(buttons);
    v->addStretch(1);
    scbConvert->setWidget(body);

    // The layout's texts until a rule is chosen.
    txtRowSt->setText(QStringLiteral("sql = sql + \" "));
    txtRowEd->setText(QStringLiteral("\""));
    txtStrChar->setText(QStringLiteral("\""));
    for (int k = 0; k < 3; ++k) {
        txtBefore[size_t(k)]->setText(QStringLiteral("'"));
        txtAfter[size_t(k)]->setText(QStringLiteral("'"));
    }

    connect(cmbRule, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            cmbRuleChange();
    });
    connect(btnRuleAdd, &QToolButton::clicked, this, [this] { btnRuleAddClick(); });
    connect(btnRuleUpd, &QToolButton::clicked, this, [this] { btnRuleUpdClick(); });
    connect(btnRuleDel, &QToolButton::clicked, this, [this] { btnRuleDelClick(); });
    connect(btnSource, &QPushButton::clicked, this, [this] { btnClick(btnSource); });
    connect(btnSQL, &QPushButton::clicked, this, [this] { btnClick(btnSQL); });
}

void TfraMemoRules::Prepare()
{
    LoadRuleIndex();
    LoadUserRules();
    // A stored index that names no entry any more (its rule deleted since,
    // here or in another copy) opens on the first rule, as the deletion
    // itself does, never on fields that belong to no rule.
    const int index = L_wRuleInf.iItemIndex;
    SelectRule(index >= 0 && index < cmbRule->count() ? index : 0);
}

void TfraMemoRules::SelectRule(int Index)
{
    m_filling = true;
    cmbRule->setCurrentIndex(Index >= 0 && Index < cmbRule->count() ? Index : -1);
    m_filling = false;
    cmbRuleChange();
}

void TfraMemoRules::LoadRuleIndex()
{
    L_wRuleInf.iItemIndex = 0;
    if (zkReg && zkReg->OpenKey(ZK_REG_ROOT + kEditorKey, true)) {
        L_wRuleInf.iItemIndex = zkReg->GetInteger(QStringLiteral("ItemIndex"), 0);
        zkReg->CloseKey();
    }
}

void TfraMemoRules::LoadUserRules()
{
    // The selected rule stays selected where it now stands; one gone from
    // the store leaves nothing selected.
    const int selected = cmbRule->currentIndex();
    const QString selectedName = cmbRule->currentText();
    m_filling = true;
    cmbRule->clear();
    for (int i = 0; i < BuiltinRuleCount; ++i)
        cmbRule->addItem(BuiltinRule(i).sRuleNm);
    for (int i = 0; i < UserRuleCount; ++i) {
        TRuleDetails &slot = L_wRuleInf.wRuleDtl[size_t(i)];
        if (!zkReg || !zkReg->OpenKey(userRuleKey(i), true))
            continue;
        auto text = [](const char *name) {
            const QString value = QLatin1String(name);
            return zkReg->ValueExists(value) ? zkReg->GetString(value, QString()) : QString();
        };
        slot.sRuleNm = text("RuleNm");
        slot.sRowSt = text("RowSt");
        slot.sRowEd = text("RowEd");
        slot.sStrChar = text("StrChar");
        slot.bHdSpaceOn = zkReg->GetBool(QStringLiteral("HdSpaceOn"), false);
        for (int k = 0; k < 3; ++k) {
            slot.sBefore[size_t(k)] = text(k == 0 ? "Before1" : k == 1 ? "Before2" : "Before3");
            slot.sAfter[size_t(k)] = text(k == 0 ? "After1" : k == 1 ? "After2" : "After3");
        }
        zkReg->CloseKey();
        if (!slot.sRuleNm.trimmed().isEmpty())
            cmbRule->addItem(slot.sRuleNm);
    }
    cmbRule->setCurrentIndex(selected < BuiltinRuleCount ? selected : UserEntry(selectedName));
    m_filling = false;
}

void TfraMemoRules::SaveRuleIndex()
{
    if (zkReg && zkReg->OpenKey(ZK_REG_ROOT + kEditorKey, true)) {
        zkReg->WriteInteger(QStringLiteral("ItemIndex"), L_wRuleInf.iItemIndex);
        zkReg->CloseKey();
    }
}

void TfraMemoRules::SaveUserRules()
{
    if (!zkReg)
        return;
    for (int i = 0; i < UserRuleCount; ++i) {
        const TRuleDetails &slot = L_wRuleInf.wRuleDtl[size_t(i)];
        if (!zkReg->OpenKey(userRuleKey(i), true))
            continue;
        zkReg->WriteString(QStringLiteral("RuleNm"), slot.sRuleNm);
        zkReg->WriteString(QStringLiteral("RowSt"), slot.sRowSt);
        zkReg->WriteString(QStringLiteral("RowEd"), slot.sRowEd);
        zkReg->WriteString(QStringLiteral("StrChar"), slot.sStrChar);
        zkReg->WriteBool(QStringLiteral("HdSpaceOn"), slot.bHdSpaceOn);
        for (int k = 0; k < 3; ++k) {
            zkReg->WriteString(QStringLiteral("Before%1").arg(k + 1), slot.sBefore[size_t(k)]);
            zkReg->WriteString(QStringLiteral("After%1").arg(k + 1), slot.sAfter[size_t(k)]);
        }
        zkReg->CloseKey();
    }
}

TRuleDetails TfraMemoRules::FieldsToRule() const
{
    TRuleDetails r;
    r.sRowSt = txtRowSt->text();
    r.sRowEd = txtRowEd->text();
    r.sStrChar = txtStrChar->text();
    r.bHdSpaceOn = chkHdSpaceOn->isChecked();
    for (int k = 0; k < 3; ++k) {
        r.sBefore[size_t(k)] = txtBefore[size_t(k)]->text();
        r.sAfter[size_t(k)] = txtAfter[size_t(k)]->text();
    }
    return r;
}

void TfraMemoRules::RuleToFields(const TRuleDetails &Rule)
{
    txtRowSt->setText(Rule.sRowSt);
    txtRowEd->setText(Rule.sRowEd);
    txtStrChar->setText(Rule.sStrChar);
    chkHdSpaceOn->setChecked(Rule.bHdSpaceOn);
    for (int k = 0; k < 3; ++k) {
        txtBefore[size_t(k)]->setText(Rule.sBefore[size_t(k)]);
        txtAfter[size_t(k)]->setText(Rule.sAfter[size_t(k)]);
    }
}

void TfraMemoRules::cmbRuleChange()
{
    const int index = cmbRule->currentIndex();
    if (index >= 0 && index < BuiltinRuleCount) {
        RuleToFields(BuiltinRule(index));
    } else if (index >= BuiltinRuleCount && !cmbRule->currentText().isEmpty()) {
        const QString name = cmbRule->currentText();
        for (const TRuleDetails &slot : L_wRuleInf.wRuleDtl)
            if (slot.sRuleNm == name)
                RuleToFields(slot);
    }
    const bool user = index >= BuiltinRuleCount;
    btnRuleUpd->setEnabled(user);
    btnRuleDel->setEnabled(user);
    btnRuleAdd->setEnabled(true);
    L_wRuleInf.iItemIndex = index;
    // A palette left without a rule (the one it showed was deleted
    // elsewhere) keeps the stored choice: -1 would open every later palette
    // on nothing.
    if (index >= 0)
        SaveRuleIndex();
}

int TfraMemoRules::UserEntry(const QString &Name) const
{
    for (int i = BuiltinRuleCount; i < cmbRule->count(); ++i)
        if (cmbRule->itemText(i) == Name)
            return i;
    return -1;
}

int TfraMemoRules::UserRulesStored() const
{
    return int(std::count_if(L_wRuleInf.wRuleDtl.begin(), L_wRuleInf.wRuleDtl.end(),
                             [](const TRuleDetails &slot) { return !slot.sRuleNm.trimmed().isEmpty(); }));
}

void TfraMemoRules::Relist(bool Store)
{
    // The fields keep what they show.
    LoadUserRules();
    const int now = cmbRule->currentIndex();
    btnRuleUpd->setEnabled(now >= BuiltinRuleCount);
    btnRuleDel->setEnabled(now >= BuiltinRuleCount);
    if (now != L_wRuleInf.iItemIndex) {
        L_wRuleInf.iItemIndex = now;
        if (Store && now >= 0)
            SaveRuleIndex();
    }
}

template<typename Change>
TfraMemoRules::TStoredChange TfraMemoRules::ChangeStoredRules(const QString &Failure, Change change)
{
    // Read again and written under the settings file's lock: another
    // window's or another copy's rules, stored since this palette read
    // them, are the ones the change sees and keeps.
    try {
        TRegistryBatch batch(HKEY_CURRENT_USER, TRegistryBatch::Exclusive);
        LoadUserRules();
        if (!change())
            return TStoredChange::None;
        SaveUserRules();
        batch.Commit();
        return TStoredChange::Stored;
    } catch (const ERegistryException &e) {
        // Nothing of it is stored, and the list says so.
        try {
            Relist(false);
        } catch (const ERegistryException &) {
            // The list stays as it was; the failure below is the news.
        }
        ShowAppMessage(Failure + QStringLiteral("\n") + e.message(), MB_ICONERROR);
        return TStoredChange::Failed;
    }
}

void TfraMemoRules::TellRuleGone(const QString &Name)
{
    ShowAppMessage(QStringLiteral("ルール【") + Name
                       + QStringLiteral("】は登録されていません。他の画面で削除されたか、名前が変更されています。"),
                   MB_ICONWARNING);
}

void TfraMemoRules::btnRuleAddClick()
{
    Relist(true);
    if (UserRulesStored() >= UserRuleCount) {
        ShowAppMessage(QStringLiteral("ルールの追加は最大30件です。"), MB_ICONWARNING);
        return;
    }
    QString name;
    if (!AskRuleName(m_frame, name))
        return;
    // Stored trimmed: update and delete find a rule by its trimmed name.
    name = name.trimmed();
    if (name.isEmpty()) {
        ShowAppMessage(QStringLiteral("ルール名の空白は指定できません。"), MB_ICONWARNING);
        return;
    }
    TRuleDetails rule = FieldsToRule();
    rule.sRuleNm = name;
    QString refusal;
    const TStoredChange added = ChangeStoredRules(QStringLiteral("ルールを追加できませんでした。"), [&] {
        // The limit and the name on the slots as stored now: the input box
        // may have stood open while another window added rules.
        if (UserRulesStored() >= UserRuleCount) {
            refusal = QStringLiteral("ルールの追加は最大30件です。");
            return false;
        }
        if (SlotNamed(name)) {
            refusal = QStringLiteral("ルール名【") + name + QStringLiteral("】は既に登録されています。");
            return false;
        }
        for (TRuleDetails &slot : L_wRuleInf.wRuleDtl) {
            if (slot.sRuleNm.trimmed().isEmpty()) {
                slot = rule;
                break;
            }
        }
        return true;
    });
    if (added == TStoredChange::Failed)
        return;
    if (added == TStoredChange::None) {
        Relist(true);
        ShowAppMessage(refusal, MB_ICONWARNING);
        return;
    }
    // Listed where the store keeps it, as every later show lists it.
    LoadUserRules();
    SelectRule(UserEntry(name));
    ShowAppMessage(QStringLiteral("ルールを追加しました。"), MB_ICONINFORMATION);
}

bool TfraMemoRules::ConfirmRule(const QString &Name, const QString &Verb) const
{
    return ShowAppMessage(QStringLiteral("ルール【") + Name + QStringLiteral("】を") + Verb
                              + QStringLiteral("しますか？"),
                          MB_YESNO | MB_ICONQUESTION)
           == IDYES;
}

TRuleDetails *TfraMemoRules::SlotNamed(const QString &Name)
{
    for (TRuleDetails &slot : L_wRuleInf.wRuleDtl)
        if (slot.sRuleNm.trimmed() == Name)
            return &slot;
    return nullptr;
}

void TfraMemoRules::btnRuleUpdClick()
{
    const QString name = cmbRule->currentText();
    if (!ConfirmRule(name, QStringLiteral("更新")))
        return;
    const TRuleDetails fields = FieldsToRule();
    const TStoredChange updated = ChangeStoredRules(QStringLiteral("ルールを更新できませんでした。"), [&] {
        // A rule deleted or renamed meanwhile is not made again.
        TRuleDetails *slot = SlotNamed(name);
        if (!slot)
            return false;
        *slot = fields;
        slot->sRuleNm = name;
        return true;
    });
    if (updated == TStoredChange::Failed)
        return;
    Relist(true);
    if (updated == TStoredChange::None) {
        TellRuleGone(name);
        return;
    }
    ShowAppMessage(QStringLiteral("ルールを更新しました。"), MB_ICONINFORMATION);
}

void TfraMemoRules::btnRuleDelClick()
{
    const QString name = cmbRule->currentText();
    if (!ConfirmRule(name, QStringLiteral("削除")))
        return;
    const TStoredChange deleted = ChangeStoredRules(QStringLiteral("ルールを削除できませんでした。"), [&] {
        TRuleDetails *slot = SlotNamed(name);
        if (!slot)
            return false;
        *slot = TRuleDetails();
        return true;
    });
    if (deleted == TStoredChange::Failed)
        return;
    if (deleted == TStoredChange::None) {
        Relist(true);
        TellRuleGone(name);
        return;
    }
    m_filling = true;
    cmbRule->removeItem(UserEntry(name));
    cmbRule->setCurrentIndex(-1);
    m_filling = false;
    ShowAppMessage(QStringLiteral("ルールを削除しました。"), MB_ICONINFORMATION);
    SelectRule(0);
}

void TfraMemoRules::btnClick(QObject *Sender)
{
    if (Sender->objectName() == QLatin1String("btnSource"))
        ConvertToSource();
    else if (Sender->objectName() == QLatin1String("btnSQL"))
        ConvertToSQL();
}

QStringList TfraMemoRules::GetConvertLines(bool &FinalBreak)
{
    TzkMemo *memo = m_frame->txtSQL;
    const QString text = memo->Lines()->GetTextStr();
    const QString crlf = QStringLiteral("\r\n");
    if (!memo->Selected()) {
        FinalBreak = text.endsWith(crlf);
        return SplitConvertLines(text);
    }
    qsizetype start = memo->SelStart();
    qsizetype end = start + memo->SelLength();
    start = start > 0 ? text.lastIndexOf(QLatin1Char('\n'), start - 1) + 1 : 0;
    if (!(end >= 2 && QStringView(text).mid(end - 2, 2) == crlf)) {
        const qsizetype next = text.indexOf(crlf, end);
        end = next >= 0 ? next : text.size();
    }
    memo->SetSelStart(int(start));
    memo->SetSelLength(int(end - start));
    const QString selected = text.mid(start, end - start);
    FinalBreak = selected.endsWith(crlf);
    return SplitConvertLines(selected);
}

void TfraMemoRules::ConvertToSource()
{
    bool finalBreak = false;
    const QStringList lines = GetConvertLines(finalBreak);
    const TRuleDetails rule = FieldsToRule();
    if (!RuleLineBreakKnown(rule) && HasLineComment(lines)) {
        ShowAppMessage(QStringLiteral("-- のコメントを含む行があります。このルールでは文字列の中に改行を書けないため、"
                                      "コメントが後ろの行まで続いてしまいます。\r\n"
                                      "コメントを /* */ で書き換えるか、別のルールを選んで下さい。"),
                       MB_ICONWARNING);
        return;
    }
    int line = 0;
    if (const QString embed = UnwritableInRule(lines, rule, &line); !embed.isEmpty()) {
        // Counted as the editor counts its lines, from the widened selection's first.
        TzkMemo *memo = m_frame->txtSQL;
        if (memo->Selected())
            line += int(memo->Lines()->GetTextStr().left(memo->SelStart()).count(QLatin1Char('\n')));
        ShowAppMessage(
            QString::number(line + 1) + QStringLiteral(" 行目の「") + embed
                + QStringLiteral("」は、このルールの言語では文字列の中で変数として読まれるため、"
                                 "SQL のとおりに書けません。\r\n"
                                 "「文字列のエスケープ」でこの文字を書き換えるか、別のルールを選んで下さい。"),
            MB_ICONWARNING);
        return;
    }
    QString result = ConvertLinesToSource(lines, rule);
    if (finalBreak)
        result += QLatin1String("\r\n");
    QApplication::clipboard()->setText(result);
    ShowAppMessage(QStringLiteral("エディタの文字列をソース化してクリップボードへ転送しました。"), MB_ICONINFORMATION);
}

void TfraMemoRules::ConvertToSQL()
{
    TzkMemo *memo = m_frame->txtSQL;
    bool finalBreak = false;
    const bool selected = memo->Selected();
    const QStringList lines = GetConvertLines(finalBreak);
    QString result = ConvertLinesToSQL(lines, FieldsToRule());
    if (finalBreak)
        result += QLatin1String("\r\n");
    if (selected) {
        memo->SetSelText(result);
    } else {
        memo->SelectAll();
        memo->SetSelText(result);
        memo->SetSelStart(0);
        memo->SetSelLength(int(result.size()));
    }
}
