#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

class TFDConnection;
class TFDXactAbortOff;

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
    // ESC, or a statement ESC cancelled, ended the run.
    bool Escaped = false;
    // A failure that is not passed over ended the run.
    bool Stopped = false;

    bool AllDone() const { return Failed.isEmpty() && !Escaped; }
};

// A command's verb in the forms its closing message uses, given by the
// command: no form is made from another by rule (「取り消し」 + 「した」 is
// no Japanese).
struct TRowRunVerb
{
    QString Did;      // 「取り消した」「オンラインにした」
    QString NotDone;  // 「取り消されませんでした」「オンラインになりませんでした」
    QString CouldNot; // 「取り消せなかった」「オンラインにできなかった」
};

// The forms of a verb of する: 「削除した」「削除されませんでした」
// 「削除できなかった」.
TRowRunVerb ActVerb(const QString &stem);
// The forms of a state reached with に: 「オンラインにした」「オンラインに
// なりませんでした」「オンラインにできなかった」.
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
// 「ロールバックで元に戻った{noun}：」, 「中止した{noun}：」 and
// 「処理しなかった{noun}：」. Done and Escaped are left for the command.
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

// The closing message: the headline (every row done, some, none, or
// stopped by ESC); when not every row was done, the rows done, the rows
// refused with their texts, the rows rolled back, the row ESC cancelled and
// the rows not tried (the first ten of each), so that every row the
// headline counts is named; then the further sections that have names.
QString RowRunSummary(const TRowRunReport &report, const TRowRunTexts &texts, const QList<TRowRunSection> &more = {});
// Shows it: the information icon when every row was done and no further
// section has names, else the warning icon.
void ShowRowRunSummary(const TRowRunReport &report, const TRowRunTexts &texts, const QList<TRowRunSection> &more = {});

// The session's transaction around a run of the program's statements, one
// or more a row, that stay in the transaction the user (or AutoTran) holds.
// For the run's length the session's XACT_ABORT is off (TFDXactAbortOff,
// taken once for every row), so that a refused row undoes only its own
// statement; a read of the setting that fails raises from the constructor,
// before the run's first statement. A row whose error the server ended
// the transaction at (a deadlock victim, or a lost link) takes with it the
// rows done before it in that transaction: the run stops there, since the
// rows after it would each be kept at once, and tells those rows as rolled
// back.
//
//   TRowRunTransaction transaction(connection);
//   for each row k:
//       transaction.RowStarts();
//       try { work; transaction.RowDone(k); }
//       catch (const std::exception &e) {
//           QList<int> undone;
//           if (transaction.Ended(e, &undone)) ... // stop; the rows `undone` were not done
//       }
class TRowRunTransaction
{
public:
    // Null: the rows send nothing (a script is being collected, a test).
    explicit TRowRunTransaction(TFDConnection *connection);
    ~TRowRunTransaction();
    TRowRunTransaction(const TRowRunTransaction &) = delete;
    TRowRunTransaction &operator=(const TRowRunTransaction &) = delete;

    // Before a row's statements.
    void RowStarts();
    // The row `key` (the caller's number for it) went: inside the
    // transaction, or kept at once with what went before.
    void RowDone(int key);
    // After a row failed with `e`: whether the server ended the
    // transaction it started in; `undone` then takes the keys of the rows
    // done in it, in order.
    bool Ended(const std::exception &e, QList<int> *undone);

private:
    TFDConnection *m_connection;
    std::unique_ptr<TFDXactAbortOff> m_off;
    bool m_held = false;
    QList<int> m_rows;
};
