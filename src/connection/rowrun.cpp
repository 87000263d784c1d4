/*
 * Builds and shows the closing message for a command that ran over several rows. ActVerb or
 * StateVerb supplies the verb forms, and RowRunTexts joins them with a noun into headlines and
 * headings. RowRunSummary picks one headline from the report and appends the row lists through
 * NamedRowsText, and ShowRowRunSummary displays the result with an icon. The functions share no
 * state; everything passes through their arguments and return values.
 */
#include "connection/rowrun.h"

#include "core/zksub_dialogs.h"
#include "core/zksub_outcome.h"
#include "platform/db/dbconnection.h"

#include <algorithm>
#include <utility>

TRowRunVerb ActVerb(const QString &stem)
{
    // The initializer is positional: the order must stay Did, NotDone, CouldNot, Became, as the
    // struct declares them.
    return {stem + QStringLiteral("した"), stem + QStringLiteral("されませんでした"),
            stem + QStringLiteral("できなかった"), stem + QStringLiteral("された")};
}

TRowRunVerb StateVerb(const QString &state)
{
    return {state + QStringLiteral("にした"), state + QStringLiteral("になりませんでした"),
            state + QStringLiteral("にできなかった"), state + QStringLiteral("になった")};
}

TRowRunTexts RowRunTexts(const QString &noun, const TRowRunVerb &verb)
{
    // The not-known headline and heading have defaults in the struct; both are replaced below so
    // that they name the noun.
    TRowRunTexts t;
    t.PartlyDone = QStringLiteral("一部の") + noun + QStringLiteral("は") + verb.NotDone + QStringLiteral("。");
    t.NoneDone = noun + QStringLiteral("は") + verb.NotDone + QStringLiteral("。");
    t.DoneHeading = verb.Did + noun + QStringLiteral("：");
    t.FailedHeading = verb.CouldNot + noun + QStringLiteral("：");
    t.RolledBackHeading = QStringLiteral("ロールバックで元に戻った") + noun + QStringLiteral("：");
    t.CancelledHeading = QStringLiteral("中止した") + noun + QStringLiteral("：");
    t.NotTriedHeading = QStringLiteral("処理しなかった") + noun + QStringLiteral("：");
    t.NotKnownHeading = verb.Became + QStringLiteral("かどうかを確認できない") + noun + QStringLiteral("：");
    t.NotKnown = QStringLiteral("サーバーとの接続が切断されたため、") + verb.Became
                 + QStringLiteral("かどうかを確認できない") + noun + QStringLiteral("があります。");
    return t;
}

QString NamedRowsText(const QString &heading, const QStringList &names, const QStringList &texts)
{
    if (names.isEmpty())
        return QString();
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // value(i) gives an empty string past the end, so `texts` may be shorter than `names` or
        // left out.
        const QString said = texts.value(i).trimmed();
        lines << (said.isEmpty() ? names[i] : names[i] + QStringLiteral("：") + said);
    }
    return QStringLiteral("\r\n\r\n") + heading + QStringLiteral("\r\n") + NamedLines(lines);
}

QString RowRunSummary(const TRowRunReport &report, const TRowRunTexts &texts, const QList<TRowRunSection> &more)
{
    QString text;
    // The order of the tests matters: a lost link outranks ESC, and both outrank the tests on
    // refused and done rows.
    if (!texts.Headline.isEmpty()) {
        text = texts.Headline;
    } else if (!report.NotKnown.isEmpty()) {
        // What the server did is not known: no count may say done or not.
        text = texts.NotKnown;
    } else if (report.Escaped) {
        const int done = int(report.Done.size());
        // The refused and rolled-back rows are named below, apart from those
        // not run.
        const int rest = std::max(0, report.Total - done - int(report.Failed.size()) - int(report.RolledBack.size())
                                         - int(report.NotKnown.size()));
        // Each arg() fills the lowest-numbered marker still left, so a command's own text needs
        // %1, %2 and %3 all present; without %2, the done count would land in %3.
        text = texts.Escaped.isEmpty()
                   ? EscapeStopLine(report.Total, done, QStringLiteral("実行しました"))
                         + QStringLiteral("残りの %1 件は実行されていません。").arg(GroupedCount(rest))
                   : texts.Escaped.arg(report.Total).arg(done).arg(rest);
    } else if (report.Failed.isEmpty()) {
        text = texts.Done;
    } else if (report.Done.isEmpty()) {
        text = texts.NoneDone;
    } else {
        text = texts.PartlyDone;
    }
    // Every row done: the headline says it all.
    if (!report.AllDone()) {
        // Empty lists add nothing, not even their heading, so no call needs a test of its own.
        text += NamedRowsText(texts.NotKnownHeading, report.NotKnown, report.NotKnownTexts);
        text += NamedRowsText(texts.DoneHeading, report.Done);
        text += NamedRowsText(texts.FailedHeading, report.Failed, report.Errors);
        text += NamedRowsText(texts.RolledBackHeading, report.RolledBack);
        text += NamedRowsText(texts.CancelledHeading, report.Cancelled);
        text += NamedRowsText(texts.NotTriedHeading, report.NotTried);
    }
    for (const TRowRunSection &s : more)
        text += NamedRowsText(s.Heading, s.Names, s.Texts);
    return text;
}

void ShowRowRunSummary(const TRowRunReport &report, const TRowRunTexts &texts, const QList<TRowRunSection> &more)
{
    bool told = false;
    // Sections without names don't count here, just as they leave no trace in the text.
    for (const TRowRunSection &s : more)
        told = told || !s.Names.isEmpty();
    ShowAppMessage(RowRunSummary(report, texts, more), report.AllDone() && !told ? MB_ICONINFORMATION : MB_ICONWARNING);
}
