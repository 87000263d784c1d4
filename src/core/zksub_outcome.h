#pragma once

#include <QString>
#include <QStringList>

class EDBError;

// The texts of questions and outcomes over several things: a question names
// what it acts on, and a run that ended early says how far it got.
//
//   if (ShowAppMessage(TargetQuestion(QStringLiteral("データベースを削除しますか？"), names), ...) != IDYES)
//   ...
//   ShowAppMessage(EscapeStopLine(rows, copied, QStringLiteral("クリップボードに出力しました")), MB_ICONWARNING);

// How many names a message lists before it counts the rest.
constexpr int kNamedInMessage = 10;

// The names one a line, each after `indent`: the first ten, then
// 「ほか N 件」 for the rest. Empty without names.
QString NamedLines(const QStringList &names, const QString &indent = QStringLiteral("　"));

// A question on a selection: the question, a blank line and the names of
// what it acts on (NamedLines); `note`, when given, after a further blank
// line.
QString TargetQuestion(const QString &question, const QStringList &names, const QString &note = QString());

// A count grouped by thousands: 1,000,000.
QString GroupedCount(qint64 count);

// 「N 件中 M 件を<did>。」, `did` in the polite past ("削除しました").
QString CountLine(qint64 total, qint64 done, const QString &did);

// The stop line of a run that ESC ended early:
// 「ESC キーにより中断しました。N 件中 M 件を<did>。」.
QString EscapeStopLine(qint64 total, qint64 done, const QString &did);

// What a script run ended early left unsent: 「以降の N 個のバッチは実行していません。」.
QString BatchesNotRunLine(int count);

// A lost link in the program's words: the text the connection gave the
// loss (what became of the session and its work), without the driver's
// records of it ("Unknown error", "Communication link failure"), which tell
// the user nothing more; LinkLostText() where the error carries none of
// the program's words.
QString LinkLossText(const EDBError &e);
// The bare words of a loss: "サーバーとの接続が切断されました。".
QString LinkLostText();
