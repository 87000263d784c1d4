#include "jobs/msdbscript.h"

#include "connection/fddlexec.h"
#include "platform/db/dbsql.h"
#include "platform/rtl/exceptions.h"

#include <QRegularExpression>

namespace {

const QString kGo = QStringLiteral("go");
const QString kExec = QStringLiteral("EXEC ");
// A procedure that returned a code without an error message would
// otherwise leave a run that reports success for a change it rolled back.
const QString kRaise = QStringLiteral("RAISERROR (N'エラーが発生したため、変更はすべて取り消されました。', 16, 1)");

// "EXEC msdb…" as "EXEC @variable = msdb…".
QString WithReturnCode(const QString &call, const QString &variable)
{
    if (!call.startsWith(kExec, Qt::CaseInsensitive))
        throw Exception(QStringLiteral("プロシージャ呼び出しではありません: ") + call);
    return kExec + variable + QStringLiteral(" = ") + call.mid(kExec.size());
}

} // namespace

QString SqlNumber(const QString &text, const QString &what)
{
    static const QRegularExpression integer(QStringLiteral("^-?[0-9]+$"));
    const QString t = text.trimmed();
    if (t.isEmpty())
        return t;
    if (!integer.match(t).hasMatch())
        throw Exception(what + QStringLiteral("には数値を入力して下さい。\r\n") + text);
    return t;
}

void TMsdbBatch::Declare(const QString &declaration)
{
    if (!m_declarations.contains(declaration))
        m_declarations << declaration;
}

void TMsdbBatch::Call(const QStringList &lines, const QString &indent)
{
    if (lines.isEmpty())
        return;
    QStringList call{WithReturnCode(lines.first(), QStringLiteral("@rc"))};
    call << lines.mid(1) << QStringLiteral("IF @@ERROR <> 0 OR @rc <> 0 GOTO CallFailed");
    for (const QString &line : call)
        m_body << indent + line;
    ++m_calls;
}

void TMsdbBatch::Add(const QString &line)
{
    m_body << line;
}

QStringList TMsdbBatch::Lines() const
{
    if (!m_calls)
        return {};
    QStringList lines{QStringLiteral("DECLARE @rc int")};
    lines << m_declarations << QStringLiteral("BEGIN TRANSACTION") << m_body;
    lines << QStringLiteral("COMMIT TRANSACTION") << QStringLiteral("GOTO AllDone") << QStringLiteral("CallFailed:")
          << QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION") << kRaise << QStringLiteral("AllDone:") << kGo;
    return lines;
}

namespace {

// The batches of a recreation after the first run only while the ones
// before them ran to their end inside its transaction: a batch the server
// did not compile, or a rollback, would otherwise let the rest (after
// 継続) change the object that is still there, or commit a part of it.
const QString kChain = QStringLiteral("#recreate_batches");

QStringList ChainHead(int previous)
{
    const QString n = QString::number(previous);
    return {QStringLiteral("IF @@TRANCOUNT = 0 OR OBJECT_ID(N'tempdb..") + kChain + QStringLiteral("') IS NULL"),
            QStringLiteral("BEGIN"),
            QStringLiteral("    ") + kRaise,
            QStringLiteral("    RETURN"),
            QStringLiteral("END"),
            QStringLiteral("IF NOT EXISTS (SELECT * FROM ") + kChain + QStringLiteral(" WHERE batch = ") + n
                + QLatin1Char(')'),
            QStringLiteral("BEGIN"),
            QStringLiteral("    ROLLBACK TRANSACTION"),
            QStringLiteral("    ") + kRaise,
            QStringLiteral("    RETURN"),
            QStringLiteral("END")};
}

QString ChainTail(int batch)
{
    return QStringLiteral("INSERT INTO ") + kChain + QStringLiteral(" (batch) VALUES (") + QString::number(batch)
           + QLatin1Char(')');
}

// The level the recreation's BEGIN TRANSACTION reached, kept as a row of its
// own (negative, apart from the batches): the text's own COMMIT that takes
// the transaction back below it ends the run.
QString ChainLevel()
{
    return QStringLiteral("INSERT INTO ") + kChain + QStringLiteral(" (batch) VALUES (-@@TRANCOUNT)");
}

// Ahead of the text's own COMMIT: when it closes the recreation's level the
// run ends there, and the table goes with what that COMMIT keeps, so that the
// session holds none for its next recreation. A COMMIT refused or stopped
// leaves the transaction to be rolled back, which takes the drop with it.
QString ChainEndsAtCommit()
{
    return QStringLiteral("IF EXISTS (SELECT * FROM ") + kChain
           + QStringLiteral(" WHERE batch = -@@TRANCOUNT) DROP TABLE ") + kChain;
}

} // namespace

QStringList RecreateInOneTransaction(const QString &dropCall, const QStringList &script)
{
    const QStringList lines = SplitDDLLines(script);
    const QList<int> ends = ScriptSeparatorLines(lines, IsDDLBatchEnd);
    // The batches that hold a statement: first and last line of each.
    QList<std::pair<qsizetype, qsizetype>> batches;
    qsizetype from = -1;
    for (qsizetype i = 0; i <= lines.size(); ++i) {
        if (i == lines.size() || ends.contains(int(i))) {
            if (from >= 0)
                batches.append({from, i - 1});
            from = -1;
            continue;
        }
        if (!lines.at(i).trimmed().isEmpty() && from < 0)
            from = i;
    }
    for (auto &b : batches)
        while (lines.at(b.second).trimmed().isEmpty())
            --b.second;
    // Its own variable: the script declares those of its calls.
    QStringList drop{QStringLiteral("DECLARE @drop_rc int"),
                     QStringLiteral("BEGIN TRANSACTION"),
                     WithReturnCode(dropCall, QStringLiteral("@drop_rc")),
                     QStringLiteral("IF @@ERROR <> 0 OR @drop_rc <> 0"),
                     QStringLiteral("BEGIN"),
                     QStringLiteral("    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"),
                     QStringLiteral("    ") + kRaise,
                     QStringLiteral("    RETURN"),
                     QStringLiteral("END")};
    if (batches.isEmpty())
        return drop + QStringList{QStringLiteral("COMMIT TRANSACTION"), kGo};
    drop << QStringLiteral("CREATE TABLE ") + kChain + QStringLiteral(" (batch int NOT NULL)") << ChainLevel();
    QStringList out = lines.mid(0, batches.first().first);
    for (qsizetype b = 0; b < batches.size(); ++b) {
        const auto [first, last] = batches.at(b);
        const QStringList batch = lines.mid(first, last + 1 - first);
        // The text's own COMMIT stays a batch of its own after the check, so
        // that a run stopped by it knows it committed what ran up to it. A
        // check that fails has rolled back or found nothing open: the COMMIT
        // then has nothing to commit.
        if (IsCommitBatch(batch))
            out << (b == 0 ? drop : ChainHead(int(b))) << ChainEndsAtCommit() << kGo << batch << kGo
                << ChainTail(int(b + 1));
        else
            out << (b == 0 ? drop : ChainHead(int(b))) << batch << ChainTail(int(b + 1));
        if (b + 1 < batches.size())
            out << lines.mid(last + 1, batches.at(b + 1).first - last - 1);
    }
    // The last batch ran to its end inside the transaction: only then the
    // COMMIT, a batch of its own, so that a refused or stopped batch before
    // it leaves the change to be rolled back.
    out << kGo << ChainHead(int(batches.size())) << QStringLiteral("DROP TABLE ") + kChain << kGo
        << QStringLiteral("COMMIT TRANSACTION") << kGo;
    return out;
}
