#include "datagen/datagen_check.h"

#include "core/zksub_text.h"
#include "datagen/datagen_run.h"
#include "datagen/datagenvalues.h"
#include "platform/db/dberror.h"
#include "platform/encoding/textencoding.h"

namespace {

const char *const kCount = "作成件数を入力して下さい。";
const char *const kMaster = "親テーブルを指定して下さい。";

TDataGenCheck Refuse(const char *message, const char *focus, int row = -1)
{
    return {QString::fromUtf8(message), QString::fromLatin1(focus), row};
}

// A count edit's number; text that is not a number counts as 0.
double CountValue(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : 0;
}

bool Blank(const QString &text)
{
    return text.trimmed().isEmpty();
}

// A value list is empty when every line is; an empty line among values is
// the empty string.
bool NoValue(const QStringList &lines)
{
    for (const QString &line : lines)
        if (!line.isEmpty())
            return false;
    return true;
}

bool NoFixedText(const QStringList &lines)
{
    for (const QString &line : lines)
        if (!Blank(line))
            return false;
    return true;
}

// The text of a fixed value that is one string literal ('...' or N'...',
// in parentheses or not), its quotes undone; false for any other text.
bool FixedLiteral(const QString &fixed, QString &value)
{
    QString t = fixed;
    for (;;) {
        t = TrimBlanks(t);
        if (t.size() < 2 || !t.startsWith(QLatin1Char('(')) || !t.endsWith(QLatin1Char(')')))
            break;
        t = t.mid(1, t.size() - 2);
    }
    qsizetype i = 0;
    if (t.startsWith(QLatin1Char('N')) || t.startsWith(QLatin1Char('n')))
        i = 1;
    if (i >= t.size() || t.at(i) != QLatin1Char('\'') || !t.endsWith(QLatin1Char('\'')) || t.size() - i < 2)
        return false;
    value.clear();
    for (++i; i < t.size() - 1; ++i) {
        if (t.at(i) == QLatin1Char('\'')) {
            // Inside, a quote only stands doubled.
            if (i + 1 >= t.size() - 1 || t.at(i + 1) != QLatin1Char('\''))
                return false;
            ++i;
        }
        value += t.at(i);
    }
    return true;
}

QString JoinMessage(const QString &message, const QString &detail)
{
    return detail.isEmpty() ? message : message + QStringLiteral("\r\n") + detail;
}

bool FixedLiteralTooLong(const TColParams &r)
{
    QString value;
    return FixedLiteral(DataGenFixedText(r, false, false), value) && DataGenTextTooLong(r, value);
}

// A listed value goes into the column as it is, one row each.
bool InValueTooLong(const TColParams &r)
{
    for (const QString &value : r.Variable)
        if (DataGenTextTooLong(r, value))
            return true;
    return false;
}

// The first and the last value a 連番 or 乱数値(数値) column sends, as the
// run writes them (prefix and zero fill included); the last is empty for a
// sequence whose count is known only at run time (`count` below 1).
TDataGenNumberEnds NumberEnds(const TColParams &r, int count)
{
    if (r.SetType == stRandNum)
        return RandNumEnds(r);
    return {SeqNumValue(r, 0), count >= 1 ? SeqNumValue(r, count - 1) : QString()};
}

// The refusal of one column's settings, or an empty message; `focus` is
// changed only for a control other than the list. `count`: the rows of a
// normal run, 0 when the run finds out.
QString ColumnRefusal(const TColParams &r, int count, const TDataGenFixedTrial &fixedValueRuns, const char *&focus)
{
    switch (r.SetType) {
    case stSeqNum:
    case stRandNum: {
        // The values run from one end to the other.
        const TDataGenNumberEnds ends = NumberEnds(r, count);
        if (const QString refusal = DataGenNumberRefusal(DataGenNumberFit(r, ends.First), false); !refusal.isEmpty())
            return refusal;
        if (!ends.Last.isNull())
            if (const QString refusal = DataGenNumberRefusal(DataGenNumberFit(r, ends.Last), true); !refusal.isEmpty())
                return refusal;
        if (r.SetType == stSeqNum && r.Marume == 0)
            return QStringLiteral("増分値が指定されていません。");
        if (r.FlgPrefix && r.StrPrefix.isEmpty())
            return QStringLiteral("接頭句が指定されていません。");
        return {};
    }
    case stRandStr: {
        if (r.StrType < 0)
            return QStringLiteral("設定内容が指定されていません。");
        if (r.IsClob)
            return {};
        bool ok = false;
        int digits = r.StrDigit.trimmed().toInt(&ok);
        if (!ok)
            digits = 0;
        if (digits > r.Length) {
            focus = "txtStrDigit";
            return QStringLiteral("指定した長さが列の長さを超えています。");
        }
        // A URL, mail address, telephone number or postal code keeps its
        // form whatever the column: one that can outgrow it is refused
        // here, where every INSERT would be refused later.
        if (const int least = RandStrLeastLength(r.StrType); least > 0 && least > r.Length) {
            focus = "cmbStrType";
            return QStringLiteral("設定内容「%1」の値は最大 %2 桁になるため、列の長さ（%3）を超えることがあります。")
                .arg(DataGenStrTypeNames().value(r.StrType))
                .arg(least)
                .arg(r.Length);
        }
        return {};
    }
    case stRandDate:
        if (r.DateFrom > r.DateTo)
            return QStringLiteral("From ＞ To の指定はできません。");
        return {};
    case stIn:
        if (NoValue(r.Variable))
            return QStringLiteral("選択値が指定されていません。");
        if (InValueTooLong(r)) {
            focus = "grdIn";
            return QStringLiteral("選択値の長さが列の長さを超えています。");
        }
        return {};
    case stVar:
        if (NoFixedText(r.Variable))
            return QStringLiteral("固定値が指定されていません。");
        if (FixedLiteralTooLong(r)) {
            focus = "txtVariable";
            return QStringLiteral("固定値の長さが列の長さを超えています。");
        }
        if (fixedValueRuns) {
            const TDataGenFixedTrialResult trial = fixedValueRuns(r);
            switch (trial.Result) {
            case TDataGenFixedTrialResult::Runs: break;
            case TDataGenFixedTrialResult::Invalid:
                return JoinMessage(QStringLiteral("固定値として設定された値が無効です。"), trial.Text);
            case TDataGenFixedTrialResult::Failed:
                return JoinMessage(QStringLiteral("固定値を確認できませんでした。"), trial.Text);
            }
        }
        return {};
    case stTemplate:
        if (Blank(r.TemplateName1) && Blank(r.TemplateName2))
            return QStringLiteral("テンプレートファイルが指定されていません。");
        return {};
    case stLink:
        if (Blank(r.LinkTable))
            return QStringLiteral("リンクテーブルが指定されていません。");
        if (Blank(r.LinkColumn))
            return QStringLiteral("リンクテーブル列が指定されていません。");
        return {};
    case stMaster:
        if (Blank(r.LinkColumn))
            return QStringLiteral("マスターテーブル列が指定されていません。");
        return {};
    default:
        // A date sequence and "指定不可" have nothing to check.
        return {};
    }
}

} // namespace

TDataGenCheck DataGenInputCheck(const DataGenModel &model, const TDataGenFixedTrial &fixedValueRuns)
{
    if (model.Kind == dgkNormal && CountValue(model.Count) < 1)
        return Refuse(kCount, "txtCount");
    if (model.Kind == dgkMaster) {
        if (Blank(model.MasterDatabase))
            return Refuse(kMaster, "cmbMasterDatabase");
        if (Blank(model.MasterSchema))
            return Refuse(kMaster, "cmbMasterSchema");
        if (Blank(model.MasterTable))
            return Refuse(kMaster, "cmbMasterTable");
        if (CountValue(model.CountFrom) < 1)
            return Refuse(kCount, "txtCountFrom");
        if (CountValue(model.CountTo) < 1)
            return Refuse(kCount, "txtCountTo");
        if (CountValue(model.CountFrom) > CountValue(model.CountTo))
            return Refuse("子テーブルの件数に From ＞ To の指定はできません。", "txtCountFrom");
    }
    const bool update = model.Kind == dgkUpdate;
    if (update && model.FPrimary.isEmpty())
        return Refuse("主キーのないテーブルのUPDATEは行えません。", "");

    // A normal run's count is known; the parent-table and update runs check
    // a sequence's later values as they make them.
    const int count = model.Kind == dgkNormal ? int(qMin(CountValue(model.Count), 2147483647.0)) : 0;
    bool anySet = false;
    for (int row = 0; row < int(model.ColParams.size()); ++row) {
        // The update run never writes the key columns.
        if (update && model.IsPrimary(row))
            continue;
        const TColParams &r = model.ColParams.at(size_t(row));
        if (r.SetType == stNone || r.SetType == stIdentity)
            continue;
        const char *focus = "lstColumn";
        const QString message = ColumnRefusal(r, count, fixedValueRuns, focus);
        if (!message.isEmpty())
            return {message, QString::fromLatin1(focus), row};
        anySet = true;
    }
    if (!anySet)
        return Refuse("いずれかの項目に設定値を指定して下さい。", "lstColumn");
    return {};
}

QString DataGenFixedTrialSQL(const QStringList &lines)
{
    QString sql = QStringLiteral("SELECT ");
    for (const QString &line : lines)
        sql += line + QStringLiteral("\r\n");
    return sql;
}

TDataGenFixedTrialResult DataGenFixedTrialOutcome(const EDBError &error, bool afterUse)
{
    // A cancel, a lost link, a busy or closed connection: told as such.
    if (error.Kind() != TDBErrorKind::Server || error.Errors().isEmpty())
        return {TDataGenFixedTrialResult::Failed, error.message()};
    for (const TDBMessage &m : error.Errors()) {
        // A driver's record (a time-out), a fatal error (the session is
        // gone), a security error (a permission), a lock time-out, or the
        // use line's own error (the database cannot be entered).
        const bool notTheValue =
            m.number == 0 || m.severity >= 20 || m.severity == 14 || m.number == 1222 || (afterUse && m.line == 1);
        if (notTheValue)
            return {TDataGenFixedTrialResult::Failed, error.message()};
    }
    return {TDataGenFixedTrialResult::Invalid, error.message()};
}
