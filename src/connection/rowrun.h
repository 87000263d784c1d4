#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/db/dbrowtran.h"

#include <exception>
#include <memory>

// The closing message of a command over several rows of a list (drop,
// revoke, detach, state changes): what it did to each row, so that a
// refusal or ESC in the middle never hides a row it counts.

struct TRowRunReport
{
    // The rows selected when the run began.
    int Total = 0;
    // The rows done, as the message names them.
    QStringList Done;
    // The rows refused, and each one's text (the server's), in the same order.
    QStringList Failed;
    QStringList Errors;
    // The row whose statement ESC cancelled: whether the server had already
    // carried it out is not known (the list read again shows it).
    QStringList Cancelled;
    // The rows never tried: after the first refusal of a run that stops at
    // it, and after ESC.
    QStringList NotTried;
    // The rows done inside the session's transaction that the server ended
    // at a later row's error: undone with it, so not done.
    QStringList RolledBack;
    // The row whose statement met a lost link: whether the server carried
    // it out is not known. With it, the loss in the program's words.
    QStringList NotKnown;
    QStringList NotKnownTexts;
    // ESC, or a statement ESC cancelled, ended the run.
    bool Escaped = false;
    // A failure that is not passed over ended the run.
    bool Stopped = false;

    bool AllDone() const { return Failed.isEmpty() && NotKnown.isEmpty() && !Escaped; }
};

// A command's verb in the forms its closing message uses, given by the
// command: no form is made from another by rule (「取り消し」 + 「した」 is
// no Japanese).
struct TRowRunVerb
{
    QString Did;      // 「取り消した」「オンラインにした」
    QString NotDone;  // 「取り消されませんでした」「オンラインになりませんでした」
    QString CouldNot; // 「取り消せなかった」「オンラインにできなかった」
    QString Became;   // 「取り消された」「オンラインになった」
};

// The forms of a verb of する: 「削除した」「削除されませんでした」
// 「削除できなかった」「削除された」.
TRowRunVerb ActVerb(const QString &stem);
// The forms of a state reached with に: 「オンラインにした」「オンラインに
// なりませんでした」「オンラインにできなかった」「オンラインになった」.
TRowRunVerb StateVerb(const QString &state);

// The words of one command's closing message.
struct TRowRunTexts
{
    QString Done;        // every row done: "デタッチを実行しました。"
    QString PartlyDone;  // some done, some not: "一部のデータベースはデタッチされませんでした。"
    QString NoneDone;    // nothing done: "データベースはデタッチされませんでした。"
    QString DoneHeading; // "デタッチしたデータベース："
    QString FailedHeading;     // "デタッチできなかったデータベース："
    QString RolledBackHeading; // "ロールバックで元に戻ったデータベース："
    QString CancelledHeading;  // "中止したデータベース："
    QString NotTriedHeading;   // "処理しなかったデータベース："
    // A row's statement met a lost link: "サーバーとの接続が切断されたため、
    // デタッチされたかどうかを確認できないデータベースがあります。", and its
    // heading "デタッチされたかどうかを確認できないデータベース：".
    QString NotKnown =
        QStringLiteral("サーバーとの接続が切断されたため、実行したかどうかを確認できない項目があります。");
    QString NotKnownHeading = QStringLiteral("実行したかどうかを確認できない項目：");
    // After ESC, with %1 the rows selected, %2 the rows done, %3 those neither
    // done nor refused; a general text when empty.
    QString Escaped;
    // When given, the headline whatever the run did (a command that counts
    // its rows in it).
    QString Headline;
};

// The headline and headings of a command over several rows from what the
// rows are and the command's verb: 「一部の{noun}は{NotDone}。」,
// 「{noun}は{NotDone}。」, 「{Did}{noun}：」, 「{CouldNot}{noun}：」,
// 「ロールバックで元に戻った{noun}：」, 「中止した{noun}：」,
// 「処理しなかった{noun}：」 and those of a row the loss of the link left not
// known (「サーバーとの接続が切断されたため、{Became}かどうかを確認できない
// {noun}があります。」, 「{Became}かどうかを確認できない{noun}：」). Done and
// Escaped are left for the command.
TRowRunTexts RowRunTexts(const QString &noun, const TRowRunVerb &verb);

// A further list of a closing message: names, each with its text (may be
// missing).
struct TRowRunSection
{
    QString Heading;
    QStringList Names;
    QStringList Texts;
};

// One list of a closing message: a blank line, `heading`, then the first ten
// names, each with its text when it has one, and how many more there are.
// Empty without names.
QString NamedRowsText(const QString &heading, const QStringList &names, const QStringList &texts = {});

// The closing message: the headline (every row done, some, none, a row
// whose outcome the loss of the link left not known, or stopped by ESC);
// when not every row was done, the rows whose outcome is not known with
// the loss's text, the rows done, the rows refused with their texts, the
// rows rolled back, the row ESC cancelled and the rows not tried (the
// first ten of each), so that every row the headline counts is named;
// then the further sections that have names.
QString RowRunSummary(const TRowRunReport &report, const TRowRunTexts &texts, const QList<TRowRunSection> &more = {});
// Shows it: the information icon when every row was done and no further
// section has names, else the warning icon.
void ShowRowRunSummary(const TRowRunReport &report, const TRowRunTexts &texts, const QList<TRowRunSection> &more = {});
