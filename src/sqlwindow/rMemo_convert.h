#pragma once

// The source-editor frame's section "SQLのプログラムソース化": conversion
// rules that turn SQL lines into program source building the same text, and
// back. Eleven rules are built in; thirty more are the user's, kept under
// EDITOR\USER_RULE0..29.

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QWidget;
class TfraMemo;

// One rule.
struct TRuleDetails
{
    QString sRuleNm;
    QString sRowSt;
    QString sRowEd;
    QString sStrChar;
    bool bHdSpaceOn = false;
    std::array<QString, 3> sBefore;
    std::array<QString, 3> sAfter;

    bool operator==(const TRuleDetails &) const = default;
};

// The built-in rules in the order of the rule list.
enum TRuleType : int {
    rtJAVA,
    rtJAVA_BUILDER,
    rtVB,
    rtVB_BUILDER,
    rtC,
    rtC_BUILDER,
    rtDELPHI,
    rtDELPHI_BUILDER,
    rtRUBY,
    rtPERL,
    rtPHP,
};
constexpr int BuiltinRuleCount = 11;
constexpr int UserRuleCount = 30;

const TRuleDetails &BuiltinRule(int Index);

// The lines of a text cut at CR LF; a final break adds no empty line, an
// empty text has none.
QStringList SplitConvertLines(const QString &Text);
// SQL lines as source lines joined by CR LF (no final break). The strings
// of the lines are joined without a break, except that a line holding a --
// comment ends in the rule's line break (RuleLineBreakKnown), so that the
// comment ends where it ends in the SQL.
QString ConvertLinesToSource(const QStringList &Lines, const TRuleDetails &Rule);
// Source lines back to SQL lines joined by CR LF (no final break); the line
// break put after a comment goes again.
QString ConvertLinesToSQL(const QStringList &Lines, const TRuleDetails &Rule);
// Whether the rule's language has a known way to write a line break into its
// string: an escape (a rule that escapes the backslash writes \r\n), or
// the language's own words after the string (" & vbCrLf" where a quotation
// mark is doubled, #13#10 where an apostrophe is). A list of lines
// (Delphi's TStrings) breaks its lines itself.
bool RuleLineBreakKnown(const TRuleDetails &Rule);
// Whether an SQL line of the text holds a -- comment.
bool HasLineComment(const QStringList &Lines);
// What the rule cannot write into its string as the SQL has it, the first
// one in the lines: a character (or two) that the rule's language reads as
// a variable inside a double-quoted string and that no pair escapes ($ for
// Perl, whose third pair escapes @). Empty when the rule writes every line;
// Line then receives nothing, else the index of the line.
QString UnwritableInRule(const QStringList &Lines, const TRuleDetails &Rule, int *Line = nullptr);

// The section's controls and commands; a child of the section widget.
class TfraMemoRules : public QObject
{
    Q_OBJECT
public:
    TfraMemoRules(TfraMemo *Frame, QWidget *Section);

    struct TRuleInf
    {
        int iItemIndex = -1;
        std::array<TRuleDetails, UserRuleCount> wRuleDtl;
    };

    // The frame's show.
    void Prepare();
    void LoadRuleIndex();
    // The slots and the list as stored; the selected rule stays selected
    // (nothing when it is gone), without a change event.
    void LoadUserRules();
    void SaveRuleIndex();
    void SaveUserRules();
    void cmbRuleChange();
    void btnRuleAddClick();
    void btnRuleUpdClick();
    void btnRuleDelClick();
    // The lines a conversion works on; widens the editor's selection to
    // whole lines first. FinalBreak: whether the result ends with CR LF.
    QStringList GetConvertLines(bool &FinalBreak);
    void ConvertToSource();
    void ConvertToSQL();

    // The panel's fields as a rule (the name left empty).
    TRuleDetails FieldsToRule() const;
    void RuleToFields(const TRuleDetails &Rule);
    const TRuleInf &RuleInf() const { return L_wRuleInf; }

    // Asks for a new rule's name ("ルール名の入力"); false on cancel. Tests
    // replace it.
    static std::function<bool(QWidget *owner, QString &name)> AskRuleName;

    QScrollArea *scbConvert = nullptr;
    QComboBox *cmbRule = nullptr;
    QToolButton *btnRuleAdd = nullptr;
    QToolButton *btnRuleDel = nullptr;
    QToolButton *btnRuleUpd = nullptr;
    QLineEdit *txtRowSt = nullptr;
    QLineEdit *txtRowEd = nullptr;
    QLineEdit *txtStrChar = nullptr;
    QCheckBox *chkHdSpaceOn = nullptr;
    std::array<QLineEdit *, 3> txtBefore{};
    std::array<QLineEdit *, 3> txtAfter{};
    QPushButton *btnSource = nullptr;
    QPushButton *btnSQL = nullptr;

private:
    void BuildControls(QWidget *Section);
    void btnClick(QObject *Sender);
    void SelectRule(int Index);
    // Asks "ルール【name】を<verb>しますか？"; true on Yes.
    bool ConfirmRule(const QString &Name, const QString &Verb) const;
    // The first slot whose trimmed name is Name; null when none.
    TRuleDetails *SlotNamed(const QString &Name);
    // The list's entry of the user rule Name; -1 when none.
    int UserEntry(const QString &Name) const;
    int UserRulesStored() const;
    // Lists the rules as stored, keeping the selected rule selected where it
    // now stands (nothing when it is gone); the fields keep their values.
    // Stores the index when it moved and `Store`.
    void Relist(bool Store);
    // Reads the rules again and, when `change` makes one, saves them, all
    // under the settings file's lock. A write that fails is told with
    // `Failure`, the list showing what is stored.
    enum class TStoredChange { Stored, None, Failed };
    template<typename Change>
    TStoredChange ChangeStoredRules(const QString &Failure, Change change);
    void TellRuleGone(const QString &Name);

    TfraMemo *m_frame;
    TRuleInf L_wRuleInf;
    // Filling the list fires its change signal; that must store nothing.
    bool m_filling = false;
};
