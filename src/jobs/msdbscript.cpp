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

QStringList RecreateInOneBatch(const QString &dropCall, const QStringList &script)
{
    const QStringList lines = SplitDDLLines(script);
    const QList<int> ends = ScriptSeparatorLines(lines, IsDDLBatchEnd);
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (ends.contains(int(i)) || lines.at(i).trimmed().isEmpty())
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    // Its own variable: the script declares those of its calls.
    const QStringList drop{QStringLiteral("DECLARE @drop_rc int"),
                           QStringLiteral("BEGIN TRANSACTION"),
                           WithReturnCode(dropCall, QStringLiteral("@drop_rc")),
                           QStringLiteral("IF @@ERROR <> 0 OR @drop_rc <> 0"),
                           QStringLiteral("BEGIN"),
                           QStringLiteral("    IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"),
                           QStringLiteral("    ") + kRaise,
                           QStringLiteral("    RETURN"),
                           QStringLiteral("END")};
    if (first < 0)
        return drop + QStringList{QStringLiteral("COMMIT TRANSACTION"), kGo};
    // A script that rolled back has no transaction left to commit.
    return lines.mid(0, first) + drop + lines.mid(first, last + 1 - first)
           + QStringList{QStringLiteral("IF @@TRANCOUNT > 0 COMMIT TRANSACTION")} + lines.mid(last + 1);
}
