/*
 * Edits a SQL Server sequence: it reads the definition into fields and turns the fields back into
 * CREATE, ALTER or DROP text. The free functions work on plain texts and TSeqSettings, while the
 * form collects those settings from its controls. LoadDefinition fills the controls with Loading
 * set and then saves each value, and the difference between LoadedSettings and Settings becomes
 * the ALTER script. BuildCompileScript chooses the script by the page in front, and Compile first
 * asks about a source text that would hand out old values again. The increment and reset commands
 * bypass the scripts and run their statement at once.
 */
#include "editors/schema/fseq.h"

#include "connection/fobject.h"
#include "connection/fobject_open.h"
#include "connection/fobject_script.h"
#include "core/zkstdctl.h"
#include "core/dsqlserver.h"
#include "core/zkactions.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwaitcursor.h"
#include "editors/rcross.h"
#include "editors/rgrant.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbsql.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_parse.h"
#include "sqlwindow/fmemo.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

// Hands the widget back, so that it can be created, named and stored in one expression.
template<class W>
W *Named(W *w, const char *name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

struct TSeqTypeRow
{
    int Id;
    const char *Name;
    TSeqTypeLimits Limits;
};

// LoadDefinition looks a row up by Id, the type box by Name. The decimal and numeric ranges are
// those of precision 18, so a decimal sequence of another precision has limits that differ from
// this row and shows them as explicit bounds.
const TSeqTypeRow kSeqTypes[] = {
    {48, "tinyint", {"0", "255", "3"}},
    {52, "smallint", {"-32768", "32767", "5"}},
    {56, "int", {"-2147483648", "2147483647", "10"}},
    {127, "bigint", {"-9223372036854775808", "9223372036854775807", "19"}},
    {106, "decimal", {"-999999999999999999", "999999999999999999", "18"}},
    {108, "numeric", {"-999999999999999999", "999999999999999999", "18"}},
};

// "CACHE" without a number leaves the size to the server. scNone leaves the switch and falls
// through to the last line.
QString CacheClause(const TSeqSettings &s)
{
    switch (s.Cache) {
    case scDefault: return QStringLiteral("CACHE ");
    case scSpecified: return QStringLiteral("CACHE ") + s.CacheSize;
    case scNone: break;
    }
    return QStringLiteral("NO CACHE");
}

// Blanks around the number are accepted. An empty text, a fraction or a number outside 64 bits
// throws, so a caller never goes on with a made-up 0.
qint64 ToInt64(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' は有効な整数値ではありません。").arg(text));
    return value;
}

// Items that hold several lines ("use [db]" CR LF "go") as lines: the run
// splits batches at lines that read "go".
QStringList ByLine(const QStringList &items)
{
    // Only CR LF separates lines here; an item without one passes through as it is.
    QStringList lines;
    for (const QString &item : items)
        lines << item.split(kCRLF);
    return lines;
}

} // namespace

// On an unknown id the result is false and `limits` keeps what the caller had in it.
bool SeqLimitsOfTypeId(int typeId, TSeqTypeLimits &limits)
{
    for (const TSeqTypeRow &row : kSeqTypes)
        if (row.Id == typeId) {
            limits = row.Limits;
            return true;
        }
    return false;
}

// The whole name has to match apart from case and outer blanks: " INT " is found, "decimal(10)" is
// not.
bool SeqLimitsOfTypeName(const QString &type, TSeqTypeLimits &limits)
{
    for (const TSeqTypeRow &row : kSeqTypes)
        if (type.trimmed().compare(QLatin1String(row.Name), Qt::CaseInsensitive) == 0) {
            limits = row.Limits;
            return true;
        }
    return false;
}

// Drops a fraction made of zeros alone, so that numbers from the server compare equal to the texts
// of the type table: "10.00" and "10." become "10", while "10.50" stays whole.
QString SeqValueText(const QString &raw)
{
    QString text = raw.trimmed();
    const int dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return text;
    for (int i = dot + 1; i < text.size(); ++i)
        if (text.at(i) != QLatin1Char('0'))
            return text;
    return text.left(dot);
}

// Builds one clause per line. For type decimal, precision 18, start 1 and increment 1 the list
// runs "AS decimal (18) ", "START WITH 1", "INCREMENT BY 1" after the first line, then the bounds,
// cycle and cache.
QStringList SeqCreateLines(const QString &prefixedName, const TSeqSettings &s)
{
    QStringList lines{QStringLiteral("CREATE SEQUENCE ") + prefixedName};
    const QString type = s.Type.trimmed().toLower();
    if (type == QLatin1String("decimal") || type == QLatin1String("numeric"))
        lines << QStringLiteral("AS ") + s.Type + QStringLiteral(" (") + s.Precision + QStringLiteral(") ");
    else
        lines << QStringLiteral("AS ") + s.Type;
    // An empty number leaves its clause out, and the server then applies its own default.
    if (!s.Start.isEmpty())
        lines << QStringLiteral("START WITH ") + s.Start;
    if (!s.Increment.isEmpty())
        lines << QStringLiteral("INCREMENT BY ") + s.Increment;
    // The tick wins over the number, because the disabled field still shows the limit of the type.
    if (s.NoMin)
        lines << QStringLiteral("NO MINVALUE");
    else if (!s.Min.isEmpty())
        lines << QStringLiteral("MINVALUE ") + s.Min;
    if (s.NoMax)
        lines << QStringLiteral("NO MAXVALUE");
    else if (!s.Max.isEmpty())
        lines << QStringLiteral("MAXVALUE ") + s.Max;
    lines << (s.Cycle ? QStringLiteral("CYCLE ") : QStringLiteral("NO CYCLE "));
    lines << CacheClause(s);
    return lines;
}

// Lists just what differs between the two settings: an increment going from 1 to 5 gives the
// single clause "INCREMENT BY 5". An emptied number gives no clause, so the server keeps its
// value. Type and precision are not compared, as EnableFields locks them for an existing sequence.
QStringList SeqAlterClauses(const TSeqSettings &loaded, const TSeqSettings &now)
{
    QStringList clauses;
    // RESTART WITH is how ALTER SEQUENCE changes the start, so editing this field also moves the
    // sequence back or forward to the new number.
    if (now.Start != loaded.Start && !now.Start.isEmpty())
        clauses << QStringLiteral("RESTART WITH ") + now.Start;
    if (now.Increment != loaded.Increment && !now.Increment.isEmpty())
        clauses << QStringLiteral("INCREMENT BY ") + now.Increment;
    // Clearing the tick without touching the number adds no clause. LoadDefinition ticks it only
    // where the number equals the limit of the type, so the range is still the same.
    if (now.NoMin) {
        if (!loaded.NoMin)
            clauses << QStringLiteral("NO MINVALUE");
    } else if (now.Min != loaded.Min && !now.Min.isEmpty()) {
        clauses << QStringLiteral("MINVALUE ") + now.Min;
    }
    if (now.NoMax) {
        if (!loaded.NoMax)
            clauses << QStringLiteral("NO MAXVALUE");
    } else if (now.Max != loaded.Max && !now.Max.isEmpty()) {
        clauses << QStringLiteral("MAXVALUE ") + now.Max;
    }
    if (now.Cycle != loaded.Cycle)
        clauses << (now.Cycle ? QStringLiteral("CYCLE ") : QStringLiteral("NO CYCLE "));
    // A new size alone is enough to repeat the clause, which is then written for the mode now
    // chosen.
    if (now.Cache != loaded.Cache || now.CacheSize != loaded.CacheSize)
        clauses << CacheClause(now);
    return clauses;
}

// Returns the reason why no further value can be drawn, or an empty text. At current 255, maximum
// 255 and step 1 it refuses; with step -1 it does not. Only a limit already reached counts: at 250
// with step 10 the answer is left to the server.
QString SeqIncrementRefusal(const QString &current, const QString &min, const QString &max, const QString &increment,
                            bool cycle)
{
    // The three numbers are read before the cycle test, so an unreadable one throws even for a
    // cycling sequence.
    const qint64 value = ToInt64(current);
    const qint64 high = ToInt64(max);
    const qint64 low = ToInt64(min);
    if (cycle)
        return {};
    const qint64 step = ToInt64(increment);
    if (value >= high && step > 0)
        return QStringLiteral("現在値が最大に達しているため加算できません。\r\n"
                              "新しい値を生成できるようにリセットしてください。");
    if (value <= low && step < 0)
        return QStringLiteral("現在値が最小に達しているため加算できません。\r\n"
                              "新しい値を生成できるようにリセットしてください。");
    return {};
}

namespace {

// The tokens of a text, upper-cased: words, digit runs and single signs; a
// literal or a quoted name is "'", never a keyword nor a number.
QStringList SeqTextTokens(const QString &text)
{
    QStringList tokens;
    for (const TSqlToken &t : SqlTokens(text))
        tokens << (t.Type == TSqlToken::ttName || t.Type == TSqlToken::ttString ? QStringLiteral("'")
                                                                                : t.Raw.toUpper());
    return tokens;
}

// Compares with 0 to 9 directly, since QChar::isDigit would also accept digits of other scripts,
// such as full-width ones.
bool IsDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The signed whole number at tokens[i] ("5", "-", "5" or "+", "5"), its
// text "-5"; empty when none stands there.
QString NumberAt(const QStringList &tokens, qsizetype i)
{
    QString sign;
    if (i < tokens.size() && (tokens.at(i) == QLatin1String("-") || tokens.at(i) == QLatin1String("+"))) {
        sign = tokens.at(i) == QLatin1String("-") ? QStringLiteral("-") : QString();
        ++i;
    }
    if (i >= tokens.size() || !IsDigits(tokens.at(i)))
        return {};
    // Leading zeros and the sign of zero are dropped: "-007" becomes "-7" and "-0" becomes "0".
    // CompareWholeNumbers depends on this form, because it compares lengths first.
    QString digits = tokens.at(i);
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return digits == QLatin1String("0") ? digits : sign + digits;
}

// Whole numbers as texts of any length: -1, 0 or 1.
int CompareWholeNumbers(const QString &a, const QString &b)
{
    // Works on text so that decimals beyond 64 bits can be compared. "9" is below "10" because it
    // is shorter. "-10" and "-9" give magnitude 1, which is negated to -1, so -10 is the smaller.
    const bool negA = a.startsWith(QLatin1Char('-'));
    const bool negB = b.startsWith(QLatin1Char('-'));
    if (negA != negB)
        return negA ? -1 : 1;
    const QString da = negA ? a.mid(1) : a;
    const QString db = negB ? b.mid(1) : b;
    int magnitude = da.size() != db.size() ? (da.size() < db.size() ? -1 : 1) : da.compare(db);
    // QString::compare promises no more than the sign, so the result is brought to -1, 0 or 1.
    magnitude = magnitude < 0 ? -1 : magnitude > 0 ? 1 : 0;
    return negA ? -magnitude : magnitude;
}

} // namespace

// Works out where the typed CREATE SEQUENCE would start and returns a question if that is not
// beyond the current value. With current 500 and increment 1, "START WITH 1" is asked about and
// "START WITH 501" is not. An empty result means there is nothing to ask, also when the current
// value is no whole number or the text creates no sequence.
QString SeqRecreateQuestion(const QStringList &source, const QString &current, const QString &increment)
{
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString shown = SeqValueText(current);
    if (!wholeNumber.match(shown).hasMatch())
        return {};
    // Brings the current value into the same form as the numbers of the text, as the comparison
    // needs.
    const QString now = NumberAt(SeqTextTokens(shown), 0);
    QStringList lines = source;
    // Comments go first, so that a clause inside one is not taken for a real one.
    StripSqlComments(lines, false);
    const QStringList tokens = SeqTextTokens(lines.join(QLatin1Char('\n')));
    qsizetype begin = -1;
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i)
        if (tokens.at(i) == QLatin1String("CREATE") && tokens.at(i + 1) == QLatin1String("SEQUENCE")) {
            begin = i + 2;
            break;
        }
    if (begin < 0)
        return {};
    QString start, step, min, max;
    // Stops at the next CREATE, so the clauses of a later statement are not mixed in.
    for (qsizetype i = begin; i < tokens.size() && tokens.at(i) != QLatin1String("CREATE"); ++i) {
        const QString &t = tokens.at(i);
        const QString &next = i + 1 < tokens.size() ? tokens.at(i + 1) : QString();
        // The first number found for a clause is kept. "NO MINVALUE" leaves `min` empty, because
        // no number follows the word, and so counts like a missing clause.
        if (t == QLatin1String("START") && next == QLatin1String("WITH") && start.isEmpty())
            start = NumberAt(tokens, i + 2);
        else if (t == QLatin1String("INCREMENT") && next == QLatin1String("BY") && step.isEmpty())
            step = NumberAt(tokens, i + 2);
        else if (t == QLatin1String("MINVALUE") && min.isEmpty())
            min = NumberAt(tokens, i + 1);
        else if (t == QLatin1String("MAXVALUE") && max.isEmpty())
            max = NumberAt(tokens, i + 1);
    }
    // The direction of the values handed out so far.
    const bool up = !increment.trimmed().startsWith(QLatin1Char('-'));
    QString named;
    int order; // of the text's start against the current value
    if (!start.isEmpty()) {
        named = QStringLiteral("START WITH ") + start;
        order = CompareWholeNumbers(start, now);
    } else {
        // Without START WITH, SQL Server begins an ascending sequence at its minimum and a
        // descending one at its maximum. A missing increment counts as ascending, matching the
        // server's default of 1.
        const bool newUp = !step.startsWith(QLatin1Char('-'));
        const QString edge = newUp ? min : max;
        if (!edge.isEmpty()) {
            named = (newUp ? QStringLiteral("MINVALUE ") : QStringLiteral("MAXVALUE ")) + edge;
            order = CompareWholeNumbers(edge, now);
        } else {
            // With no bound in the text the start is the end of the type's range, which is treated
            // as lying behind the current value without a comparison.
            named = newUp ? QStringLiteral("型の最小値") : QStringLiteral("型の最大値");
            order = newUp ? -1 : 1;
        }
    }
    // The direction is that of the existing sequence, not of the new text. Equality still leads to
    // the question, since the current value has already been reached: start 500 at current 500
    // gives order 0.
    if (up ? order > 0 : order < 0)
        return {};
    return QStringLiteral("ソースの CREATE SEQUENCE は %1 から始まり、現在値 %2 を越えていません。\r\n"
                          "作成し直すと、既に払い出された値がもう一度払い出されます。\r\n"
                          "処理を続行しますか？")
        .arg(named, now);
}

// --- The window -------------------------------------------------------------------

TfrmSeq::TfrmSeq(TfrmObject *owner)
    : TfrmSourceEditor(owner)
{
    setObjectName(QStringLiteral("frmSeq"));
    resize(640, 460);
    mnuTool->setTitle(QStringLiteral("SEQUENCE(&O)"));

    tabDefine = Named(new QWidget, "tabDefine");
    // Has to come before the connections further down, which use btnInc and btnReset created
    // there.
    BuildDefineTab();
    // Goes to index 0, in front of the pages that the base class has already added.
    pagObject->insertTab(0, tabDefine, QStringLiteral("定義情報"));

    tabGrant = Named(new QWidget, "tabGrant");
    auto *grantLayout = new QVBoxLayout(tabGrant);
    grantLayout->setContentsMargins(0, 0, 0, 0);
    fraGrant = new TfraGrant(tabGrant);
    grantLayout->addWidget(fraGrant);
    AddPage(tabGrant, QStringLiteral("権限"));

    tabCross = Named(new QWidget, "tabCross");
    auto *crossLayout = new QVBoxLayout(tabCross);
    crossLayout->setContentsMargins(0, 0, 0, 0);
    fraCross = new TfraCross(tabCross);
    crossLayout->addWidget(fraCross);
    AddPage(tabCross, QStringLiteral("依存関係"));

    qrySeq = Named(new TFDQuery(this), "qrySeq");

    actInc = actlst->Add(QStringLiteral("actInc"), QStringLiteral("加算(&I)"));
    actReset = actlst->Add(QStringLiteral("actReset"), QStringLiteral("リセット"));
    actlst->SetOnExecute(actInc, [this] { actIncExecute(); });
    actlst->SetOnExecute(actReset, [this] { actResetExecute(); });
    // Both commands act on the sequence as the server has it, so they are off for a new one and
    // while edits are not yet compiled. The buttons follow through the changed signal of the
    // actions.
    actlst->SetOnUpdate(actInc, [this] { actInc->setEnabled(!Modified() && !IsNew()); });
    actlst->SetOnUpdate(actReset, [this] { actReset->setEnabled(!Modified() && !IsNew()); });
    Named(mnuTool->addAction(actInc->text(), actInc, &QAction::trigger), "mnuInc");
    connect(btnInc, &QPushButton::clicked, actInc, &QAction::trigger);
    connect(btnReset, &QPushButton::clicked, actReset, &QAction::trigger);
    connect(actInc, &QAction::changed, this, [this] { btnInc->setEnabled(actInc->isEnabled()); });
    connect(actReset, &QAction::changed, this, [this] { btnReset->setEnabled(actReset->isEnabled()); });
}

TfrmSeq::~TfrmSeq() = default;

void TfrmSeq::BuildDefineTab()
{
    auto *outer = new QVBoxLayout(tabDefine);
    outer->setContentsMargins(8, 8, 8, 8);
    auto *g = new QGridLayout;
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(6);
    outer->addLayout(g);
    outer->addStretch(1);

    auto label = [&](const char *name, const char *caption) {
        return Named(new QLabel(QString::fromUtf8(caption), tabDefine), name);
    };
    // Every number field made here reports to SeqOnChange. That handler returns while txtCacheSize
    // is null, which is why this field has to stay the last one created.
    auto num = [&](const char *name, bool minus) {
        auto *e = Named(new TzkNumEdit(tabDefine), name);
        e->SetAllowMinus(minus);
        e->setMinimumWidth(200);
        connect(e, &QLineEdit::textChanged, this, [this] { SeqOnChange(); });
        return e;
    };

    int row = 0;
    lblCurrent = label("lblCurrent", "現 在 値");
    pnlCurrent = Named(new QLabel(tabDefine), "pnlCurrent");
    pnlCurrent->setFrameShape(QFrame::StyledPanel);
    pnlCurrent->setMinimumWidth(200);
    btnInc = Named(new QPushButton(QStringLiteral("加算(&I)"), tabDefine), "btnInc");
    btnReset = Named(new QPushButton(QStringLiteral("リセット"), tabDefine), "btnReset");
    auto *current = new QHBoxLayout;
    current->addWidget(pnlCurrent);
    current->addWidget(btnInc);
    current->addWidget(btnReset);
    current->addStretch(1);
    g->addWidget(lblCurrent, row, 0);
    g->addLayout(current, row++, 1, 1, 2);

    cmbDataType = Named(new TzkComboBox(tabDefine), "cmbDataType");
    cmbDataType->SetEditable(true);
    // Set before the signal is connected, so the default type does not run the type handler during
    // construction.
    cmbDataType->SetText(QStringLiteral("bigint"));
    cmbDataType->OnDropDown = [this] { cmbDataTypeDropDown(); };
    // The Loading test keeps LoadDefinition and the refill of the list from overwriting precision
    // and range.
    connect(cmbDataType, &QComboBox::currentTextChanged, this, [this] {
        if (IsNew() && !Loading())
            cmbDataTypeOnChange();
    });
    g->addWidget(label("lblDataType", "データ型"), row, 0);
    g->addWidget(cmbDataType, row++, 1);

    txtPrecision = num("txtPrecision", false);
    txtPrecision->setMaxLength(2);
    txtPrecision->setText(QStringLiteral("19"));
    txtPrecision->setEnabled(false);
    g->addWidget(label("lblPrecision", "有効桁数"), row, 0);
    g->addWidget(txtPrecision, row++, 1);

    // Holds the start value: it is filled from start_value and written as START WITH or RESTART
    // WITH.
    txtLastNo = num("txtLastNo", true);
    g->addWidget(label("lblLastNo", "初 期 値"), row, 0);
    g->addWidget(txtLastNo, row++, 1);

    txtInc = num("txtInc", true);
    txtInc->setText(QStringLiteral("1"));
    g->addWidget(label("lblInc", "増 分 値"), row, 0);
    g->addWidget(txtInc, row++, 1);

    txtMin = num("txtMin", true);
    txtMin->setEnabled(false);
    chkNoMin = Named(new TzkCheckBox(QStringLiteral("NoMinValue"), tabDefine), "chkNoMin");
    chkNoMin->setChecked(true);
    g->addWidget(label("lblRange", "範囲(最小)"), row, 0);
    g->addWidget(txtMin, row, 1);
    g->addWidget(chkNoMin, row++, 2);

    txtMax = num("txtMax", true);
    txtMax->setEnabled(false);
    chkNomax = Named(new TzkCheckBox(QStringLiteral("NoMaxValue"), tabDefine), "chkNomax");
    chkNomax->setChecked(true);
    g->addWidget(label("lblRangeMax", "範囲(最大)"), row, 0);
    g->addWidget(txtMax, row, 1);
    g->addWidget(chkNomax, row++, 2);
    // Uses clicked and not toggled: the setChecked calls in LoadDefinition must not reach these
    // handlers, which mark the form modified without looking at Loading.
    connect(chkNoMin, &QCheckBox::clicked, this, [this] { chkNoMinClick(); });
    connect(chkNomax, &QCheckBox::clicked, this, [this] { chkNomaxClick(); });

    chkCycle = Named(new TzkCheckBox(QStringLiteral("循　　環"), tabDefine), "chkCycle");
    connect(chkCycle, &QCheckBox::toggled, this, [this] { SeqOnChange(); });
    g->addWidget(chkCycle, row++, 1);

    rdoCacheDefault = Named(new TzkRadioButton(QStringLiteral("既定値"), tabDefine), "rdoCacheDefault");
    rdoCacheSpecified = Named(new TzkRadioButton(QStringLiteral("指定値"), tabDefine), "rdoCacheSpecified");
    rdoCacheNothing = Named(new TzkRadioButton(QStringLiteral("なし"), tabDefine), "rdoCacheNothing");
    rdoCacheDefault->setChecked(true);
    auto *cache = new QHBoxLayout;
    for (TzkRadioButton *r : {rdoCacheDefault, rdoCacheSpecified, rdoCacheNothing}) {
        // Each button stands alone: the change handler clears the others.
        r->setAutoExclusive(false);
        cache->addWidget(r);
        connect(r, &QRadioButton::clicked, this, [this, r] {
            // Without auto-exclusion a click on the chosen button would switch it off and leave no
            // choice at all, so it is switched on again.
            r->setChecked(true);
            rdoCacheChange(r);
        });
    }
    cache->addStretch(1);
    g->addWidget(label("lblCache", "キャッシュ"), row, 0);
    g->addLayout(cache, row++, 1, 1, 2);

    txtCacheSize = num("txtCacheSize", false);
    txtCacheSize->setText(QStringLiteral("20"));
    txtCacheSize->setEnabled(false);
    g->addWidget(label("lblCacheSize", "キャッシュサイズ"), row, 0);
    g->addWidget(txtCacheSize, row++, 1);
    g->setColumnStretch(3, 1);
}

TfrmSeq *TfrmSeq::Open(TfrmObject *owner, const QString &database, const QString &schema, const QString &objectName,
                       TOpenMode openMode)
{
    // The open mode is passed in through the callback, because BeforeFirstLoad needs it to choose
    // the first page.
    TfrmSeq *form = TfrmObjectEditor::Open<TfrmSeq>(owner, database, schema, objectName,
                                                    [&](TfrmSeq &f) { f.m_openMode = openMode; });
    // A new sequence starts from the range of the type in the box.
    form->FirstDisplay = form->IsNew();
    if (form->IsNew())
        form->cmbDataTypeOnChange();
    return form;
}

void TfrmSeq::GetScript(TfrmObject *owner, const TScriptRequest &request, const TScriptOption &options,
                        TScriptSink &sink)
{
    TfrmObjectEditor::WriteScript<TfrmSeq>(owner, request, options, sink, [&](TfrmSeq &f) {
        f.SetObjType(58);
        // A copy needs both a new schema and a new name. With just one of them the script is
        // written under the sequence's own name.
        if (!request.NewSchema.isEmpty() && !request.NewObjectName.isEmpty()) {
            f.CopySchema = request.NewSchema;
            f.CopyName = request.NewObjectName;
        }
    });
}

void TfrmSeq::BeforeFirstLoad()
{
    SetObjType(58);
    TfrmSourceEditor::BeforeFirstLoad();
    // Without the lower-name option, schema and name are typed in upper case.
    if (zkOption.UseLowerName) {
        txtName->SetCharCase(ecNormal);
        cmbSchema->SetCharCase(ecNormal);
    } else {
        txtName->SetCharCase(ecUpperCase);
        cmbSchema->SetCharCase(ecUpperCase);
    }
    QWidget *page = tabDefine;
    switch (m_openMode) {
    case omSource: page = tabSource; break;
    case omCross: page = tabCross; break;
    case omGrant: page = tabGrant; break;
    default: break;
    }
    pagObject->setCurrentWidget(page);
}

void TfrmSeq::ChangedIsNew()
{
    // An existing object is the one its fields name: a new one compiled
    // under them from now on (the caption test reads these names). A hidden
    // window's fields are filled only by its load.
    if (!IsNew() && !FieldObjectName().isEmpty())
        SetNames(FieldDatabase(), FieldSchema(), FieldObjectName());
    // The definition page is brought to the front before the other tabs are hidden, so none of
    // those is the current page when it disappears.
    if (IsNew())
        pagObject->setCurrentWidget(tabDefine);
    for (QWidget *tab : {tabSource, tabGrant, tabCross})
        pagObject->setTabVisible(pagObject->indexOf(tab), !IsNew());
    for (QWidget *w : {static_cast<QWidget *>(lblCurrent), static_cast<QWidget *>(pnlCurrent),
                       static_cast<QWidget *>(btnInc), static_cast<QWidget *>(btnReset)})
        w->setVisible(!IsNew());
    rdoCacheSpecified->setEnabled(!IsNew());
    EnableFields();
    TfrmSourceEditor::ChangedIsNew();
}

// Type and precision can be edited only for a new sequence, as ALTER SEQUENCE cannot change the
// data type. The ticks and the type have to be set before this is called.
void TfrmSeq::EnableFields()
{
    txtMin->setEnabled(!chkNoMin->isChecked());
    txtMax->setEnabled(!chkNomax->isChecked());
    cmbDataType->setEnabled(IsNew());
    txtPrecision->setEnabled(IsNew() && cmbDataType->Text() != QLatin1String("bigint"));
}

// --- Load --------------------------------------------------------------------------------

bool TfrmSeq::LoadObject()
{
    FillNameFields();
    // The source becomes a DROP script only for a script request that asks for one; in the window
    // it is a CREATE script.
    if (!LoadDefinition(ScriptMode() && Options().Drop))
        return false;
    if (!ScriptMode() && pagObject->currentWidget() == tabSource && isVisible())
        fraMemo->ShowData();
    return true;
}

// Runs in a fixed order: read the row, fill the controls, save their values as the baseline, then
// build the source text from them. For a new sequence the read is skipped, but the baseline is
// still saved.
bool TfrmSeq::LoadDefinition(bool Drop)
{
    TSQLWaitCursor wait;
    // Restores Loading and clears Modified on every way out, including the EAbort below. The old
    // value is kept, so a call made during another load does not end that load.
    struct Finish
    {
        TfrmSeq *form;
        bool old;
        ~Finish()
        {
            form->SetLoading(old);
            form->SetModified(false);
        }
    } finish{this, Loading()};
    SetLoading(true);

    if (!IsNew()) {
        TfrmObject *owner = Connection();
        if (!qrySeq->Connection() && owner->dmSQLServer)
            qrySeq->SetConnection(owner->dmSQLServer->Connection);
        // The text follows the database field at every load: a new sequence
        // compiled into another database is read back from there.
        qrySeq->Close();
        qrySeq->SetSQL(owner->Use(FieldDatabase())
                       + QStringLiteral("select a.current_value, a.minimum_value, a.maximum_value, a.increment, "
                                        "a.is_cached, a.cache_size, b.name, a.precision, a.is_cycling, "
                                        "a.start_value, a.system_type_id "
                                        "from sys.sequences a left outer join sys.systypes b on a.user_type_id = "
                                        "b.xusertype "
                                        "where object_id = object_id(:OWNER + '.' + :NAME)"));
        qrySeq->ParamByName(QStringLiteral("OWNER")).SetAsWideString(FieldSchema());
        qrySeq->ParamByName(QStringLiteral("NAME")).SetAsWideString(FieldObjectName());
        // Declared before Open, so the query is closed even if opening or reading it throws.
        struct Close
        {
            TFDQuery *q;
            ~Close() { q->Close(); }
        } close{qrySeq};
        qrySeq->Open();
        // No row means the sequence is not there. The message is left out in script mode, but both
        // modes abort.
        if (qrySeq->Eof()) {
            if (!ScriptMode())
                Ask(QStringLiteral("定義情報を読み込めませんでした。"), MB_OK | MB_ICONERROR);
            throw EAbort();
        }
        // Fields are read by their place in the select list, from 0 for current_value to 10 for
        // system_type_id, so a column added in the middle shifts the numbers below.
        auto text = [this](int i) { return SeqValueText(qrySeq->Fields(i)->AsString()); };
        pnlCurrent->setText(text(0));
        cmbDataType->SetText(qrySeq->Fields(6)->AsString().trimmed());
        txtPrecision->setText(text(7));
        txtLastNo->setText(text(9));
        txtMin->setText(text(1));
        txtMax->setText(text(2));
        txtInc->setText(text(3));
        chkCycle->setChecked(qrySeq->Fields(8)->AsString() == QLatin1String("True"));
        const bool cached = qrySeq->Fields(4)->AsString() == QLatin1String("True");
        const QString cacheSize = text(5);
        // A cached sequence without a stored size means the server's default; one with a size is a
        // specified cache. The size box keeps its earlier text where there is no size to show.
        rdoCacheDefault->setChecked(cached && cacheSize.isEmpty());
        rdoCacheSpecified->setChecked(cached && !cacheSize.isEmpty());
        rdoCacheNothing->setChecked(!cached);
        if (cached && !cacheSize.isEmpty())
            txtCacheSize->setText(cacheSize);
        txtCacheSize->setEnabled(rdoCacheSpecified->isChecked());
        TSeqTypeLimits limits;
        // Looked up by the system type id, which also holds for an alias type whose name is not in
        // the table. A bound equal to the type's limit counts as unbounded: an int with minimum
        // -2147483648 gets the tick, one with minimum 1 does not.
        if (SeqLimitsOfTypeId(qrySeq->Fields(10)->AsString().toInt(), limits)) {
            chkNoMin->setChecked(txtMin->text() == limits.Lower);
            chkNomax->setChecked(txtMax->text() == limits.Upper);
        } else {
            chkNoMin->setChecked(false);
            chkNomax->setChecked(false);
        }
    }
    EnableFields();
    // These saved values are what LoadedSettings returns, so they must be taken after the last
    // field is filled. Saved earlier, they would make loaded values look like edits and put them
    // into the ALTER script.
    for (TzkCustomEdit *e : {static_cast<TzkCustomEdit *>(txtLastNo), static_cast<TzkCustomEdit *>(txtMin),
                             static_cast<TzkCustomEdit *>(txtMax), static_cast<TzkCustomEdit *>(txtInc),
                             static_cast<TzkCustomEdit *>(txtCacheSize)})
        e->Save();
    for (TzkCheckBox *c : {chkCycle, chkNomax, chkNoMin})
        c->Save();
    for (TzkRadioButton *r : {rdoCacheDefault, rdoCacheSpecified, rdoCacheNothing})
        r->Save();

    // The text is built only if something will show or use it: a script request, text mode or the
    // source page in front.
    if (!IsNew() && (ScriptMode() || SourceMode == smText || pagObject->currentWidget() == tabSource)) {
        QStringList lines;
        if (Drop)
            BuildDropScriptTo(lines);
        else
            BuildCreateScript(lines);
        SetSourceText(ByLine(lines));
    }
    if (!ScriptMode() && !IsNew()) {
        if (pagObject->currentWidget() == tabGrant)
            fraGrant->ShowData(FieldDatabase(), FieldSchema(), FieldObjectName());
        if (pagObject->currentWidget() == tabCross)
            fraCross->ShowData(FieldDatabase(), FieldSchema(), FieldObjectName());
    }
    return true;
}

// --- Change rules --------------------------------------------------------------------------

void TfrmSeq::SeqOnChange()
{
    if (!txtCacheSize)
        return; // the tab is still being built
    // The fields take no fraction: the first that holds a full stop loses
    // it, and that change comes back here.
    for (TzkNumEdit *e : {txtPrecision, txtLastNo, txtInc, txtMin, txtMax, txtCacheSize}) {
        // Runs even while loading. "1.5" becomes "15"; setText fires the signal again, and that
        // inner call checks the other fields and does the marking, so this one returns.
        if (e->text().contains(QLatin1Char('.'))) {
            e->setText(e->text().remove(QLatin1Char('.')));
            return;
        }
    }
    if (Loading())
        return;
    // Open sets this for a new sequence: one change is let through unmarked, and the next one sets
    // Modified.
    if (FirstDisplay) {
        FirstDisplay = false;
        return;
    }
    SetModified(true);
}

void TfrmSeq::chkNoMinClick()
{
    txtMin->setEnabled(!chkNoMin->isChecked());
    SetModified(true);
}

void TfrmSeq::chkNomaxClick()
{
    txtMax->setEnabled(!chkNomax->isChecked());
    SetModified(true);
}

void TfrmSeq::cmbDataTypeDropDown()
{
    FDataType.clear();
    UseObjectDatabase();
    Connection()->GetDataType(FDataType, 58);
    // The typed text is kept over the refill. Loading is set meanwhile, because clear() changes
    // the text and would otherwise reset precision and range of a new sequence.
    const QString text = cmbDataType->Text();
    const bool old = Loading();
    SetLoading(true);
    cmbDataType->clear();
    cmbDataType->addItems(FDataType);
    cmbDataType->SetText(text);
    SetLoading(old);
}

// Fills in the range of the chosen type: "int" gives precision 10 and the limits -2147483648 and
// 2147483647. They are only shown while the NoMin and NoMax ticks stand. An unknown type clears
// the fields and opens the precision for typing.
void TfrmSeq::cmbDataTypeOnChange()
{
    if (!IsNew())
        return;
    TSeqTypeLimits limits;
    const QString type = cmbDataType->Text().trimmed().toLower();
    if (SeqLimitsOfTypeName(type, limits)) {
        txtPrecision->setText(limits.Precision);
        txtMin->setText(limits.Lower);
        txtMax->setText(limits.Upper);
        txtPrecision->setEnabled(type == QLatin1String("decimal") || type == QLatin1String("numeric"));
    } else {
        txtPrecision->clear();
        txtMin->clear();
        txtMax->clear();
        txtPrecision->setEnabled(true);
    }
}

// Does the work of the switched-off auto-exclusion: `sender` stays on, the other buttons go off,
// and the size can be edited for the specified cache alone.
void TfrmSeq::rdoCacheChange(TzkRadioButton *sender)
{
    txtCacheSize->setEnabled(false);
    for (TzkRadioButton *r : {rdoCacheDefault, rdoCacheSpecified, rdoCacheNothing})
        if (r != sender)
            r->setChecked(false);
    if (sender == rdoCacheSpecified)
        txtCacheSize->setEnabled(true);
    SetModified(true);
}

// --- Scripts -----------------------------------------------------------------------------

TSeqSettings TfrmSeq::Settings() const
{
    TSeqSettings s;
    s.Type = cmbDataType->Text();
    s.Precision = txtPrecision->text();
    s.Start = txtLastNo->text();
    s.Increment = txtInc->text();
    s.Min = txtMin->text();
    s.Max = txtMax->text();
    s.CacheSize = txtCacheSize->text();
    s.NoMin = chkNoMin->isChecked();
    s.NoMax = chkNomax->isChecked();
    s.Cycle = chkCycle->isChecked();
    // The default is also the answer if no button is on.
    s.Cache = rdoCacheSpecified->isChecked() ? scSpecified : rdoCacheNothing->isChecked() ? scNone : scDefault;
    return s;
}

// Starts from the present settings and replaces what has a saved value. Type and precision
// therefore stay the present ones, which does no harm as SeqAlterClauses does not look at them.
TSeqSettings TfrmSeq::LoadedSettings() const
{
    TSeqSettings s = Settings();
    s.Start = txtLastNo->SaveValue();
    s.Increment = txtInc->SaveValue();
    s.Min = txtMin->SaveValue();
    s.Max = txtMax->SaveValue();
    s.CacheSize = txtCacheSize->SaveValue();
    s.NoMin = chkNoMin->SaveValue() == Qt::Checked;
    s.NoMax = chkNomax->SaveValue() == Qt::Checked;
    s.Cycle = chkCycle->SaveValue() == Qt::Checked;
    s.Cache = rdoCacheSpecified->SaveValue() ? scSpecified : rdoCacheNothing->SaveValue() ? scNone : scDefault;
    return s;
}

QString TfrmSeq::QualifiedName() const
{
    return FieldName(FieldSchema()) + QLatin1Char('.') + FieldName(FieldObjectName());
}

// False only for an existing sequence outside script and text mode with a page other than the
// source in front; BuildCompileScript then writes ALTER instead of CREATE.
bool TfrmSeq::NeedRecreate() const
{
    return IsNew() || SourceMode == smText || ScriptMode() || pagObject->currentWidget() == tabSource;
}

void TfrmSeq::BuildCreateScript(QStringList &S) const
{
    // CopySchema and CopyName, set by GetScript, replace the name only as a pair; the settings
    // remain those of the loaded sequence.
    const bool copy = !CopySchema.isEmpty() && !CopyName.isEmpty();
    const QString schema = copy ? CopySchema : FieldSchema();
    const QString name = copy ? CopyName : FieldObjectName();
    S << SourceDatabaseLine();
    S << SeqCreateLines(DDLContext().SchemaPrefix(schema) + (copy ? BracketName(name) : FieldName(name)), Settings());
    S << QStringLiteral("go");
}

void TfrmSeq::BuildAlterScript(QStringList &S) const
{
    // With no difference nothing is added, not even the database line, so the compile script comes
    // out empty.
    const QStringList clauses = SeqAlterClauses(LoadedSettings(), Settings());
    if (clauses.isEmpty())
        return;
    S << Connection()->Use(FieldDatabase()) + QStringLiteral("go");
    S << QStringLiteral("ALTER SEQUENCE ") + QualifiedName() << clauses << QStringLiteral("go");
}

void TfrmSeq::BuildDropScriptTo(QStringList &S) const
{
    S << Connection()->Use(FieldDatabase()) + QStringLiteral("DROP SEQUENCE ") + QualifiedName()
      << QStringLiteral("go");
}

bool TfrmSeq::GetSourceCreate(QStringList &Source)
{
    BuildCreateScript(Source);
    return true;
}

QStringList TfrmSeq::BuildDropScript() const
{
    return {QStringLiteral("DROP SEQUENCE ") + QualifiedName()};
}

// Adds the database line to BuildDropScript, which names the sequence without selecting a
// database.
QStringList TfrmSeq::DeleteScript() const
{
    return ByLine({Connection()->Use(FieldDatabase()) + BuildDropScript().join(kCRLF)});
}

// Null tells the caller that no grant page is in front.
TfraGrant *TfrmSeq::GrantChangeFrame() const
{
    return pagObject->currentWidget() == tabGrant ? fraGrant : nullptr;
}

// The page in front decides: the source page sends the typed text, the definition page the fields,
// the grant page its grants. The dependency page adds nothing, so the result there is empty.
QStringList TfrmSeq::BuildCompileScript()
{
    QWidget *page = pagObject->currentWidget();
    QStringList script;
    if (page == tabSource) {
        // An existing sequence is dropped ahead of the typed text, since its CREATE would fail
        // while the old one stands.
        if (!IsNew())
            BuildDropScriptTo(script);
        script << SourceLines();
    } else if (page == tabDefine) {
        if (NeedRecreate())
            BuildCreateScript(script);
        else
            BuildAlterScript(script);
    } else if (page == tabGrant) {
        QStringList grants;
        fraGrant->GetSource(grants);
        if (!grants.isEmpty())
            script << SourceDatabaseLine() << grants;
    }
    // A script of blanks alone is returned as an empty list.
    if (TrimBlanks(script.join(QString())).isEmpty())
        return {};
    return ByLine(script);
}

// Must match the case in which BuildCompileScript puts a DROP in front; otherwise Compile would
// recreate a sequence without asking.
bool TfrmSeq::RecreatesObject() const
{
    return !IsNew() && pagObject->currentWidget() == tabSource;
}

// --- Commands -----------------------------------------------------------------------------

void TfrmSeq::Compile()
{
    // A sequence created again from an earlier start hands out its values a
    // second time (duplicate keys where it feeds one): asked first, the
    // text itself sent as typed.
    if (RecreatesObject()) {
        // Takes the saved increment, not the one now in the field, because the values handed out
        // so far followed the loaded definition.
        const QString question = SeqRecreateQuestion(SourceLines(), pnlCurrent->text(), txtInc->SaveValue());
        // "No" is the default button, and any answer but yes aborts before a script is built.
        if (!question.isEmpty() && Ask(question, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            throw EAbort();
    }
    // The preview and the execution window, not the source editors' own
    // transaction.
    TfrmObjectEditor::Compile();
}

void TfrmSeq::actIncExecute()
{
    // Repeats the condition of the action's update handler, which may not have run since the last
    // edit.
    if (Modified() || IsNew())
        return;
    const QString refusal =
        SeqIncrementRefusal(pnlCurrent->text(), txtMin->text(), txtMax->text(), txtInc->text(), chkCycle->isChecked());
    if (!refusal.isEmpty()) {
        Ask(refusal, MB_OK | MB_ICONINFORMATION);
        throw EAbort();
    }
    {
        TSQLWaitCursor wait;
        // Running the select is what draws the value; the result itself is not read. The value is
        // used up on the server and is not given back.
        TFDQuery *q = Connection()->OpenSQL(Connection()->Use(FieldDatabase())
                                            + QStringLiteral("SELECT NEXT VALUE FOR ") + QualifiedName());
        if (q)
            q->Close();
    }
    // The label still shows the value from before the statement, so the page is refreshed once the
    // wait cursor's block has ended.
    pagObjectChange();
}

void TfrmSeq::actResetExecute()
{
    if (Modified() || IsNew())
        return;
    // Both texts have passed through SeqValueText in LoadDefinition, so comparing them as text is
    // enough: "1.00" and "1" both arrive as "1".
    if (pnlCurrent->text() == txtLastNo->text()) {
        Ask(QStringLiteral("現在値と初期値が同じです。"), MB_OK | MB_ICONINFORMATION);
        throw EAbort();
    }
    // RESTART WITH is followed by this text, so an empty field would leave the statement without
    // its number.
    if (txtLastNo->text().isEmpty()) {
        Ask(QStringLiteral("初期値が設定されていません。"), MB_OK | MB_ICONINFORMATION);
        throw EAbort();
    }
    // Resetting can hand out earlier values again, so "No" is the default, and declining just
    // returns without an abort.
    if (Ask(QStringLiteral("現在値を初期値に変更しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    {
        TSQLWaitCursor wait;
        Connection()->ExecuteSQL(Connection()->Use(FieldDatabase()) + QStringLiteral("ALTER SEQUENCE ")
                                 + QualifiedName() + QStringLiteral(" RESTART WITH ") + txtLastNo->text());
    }
    pagObjectChange();
}

// --- Registration -----------------------------------------------------------------------------

void RegisterSeqEditorWindows()
{
    // Window and script generator are registered under the same name, so both are found by the one
    // key "TfrmSeq".
    RegisterWindow(QStringLiteral("TfrmSeq"), [](TfrmObject *owner, const TOpenArgs &a) -> QWidget * {
        return TfrmSeq::Open(owner, a.DataBase, a.Schema, a.ObjectName, a.OpenMode);
    });
    RegisterScriptGenerator(QStringLiteral("TfrmSeq"), &TfrmSeq::GetScript);
}
