/*
 * Runs a script's batches one after another on a connection and turns each outcome into spooled
 * text, an error count and a stop reason. Both entry points reset the last run's results first and
 * then hand the lines to one loop, which splits them, executes each batch and reports progress.
 * Failures meet in one place that counts them, keeps the first exception for a later rethrow and
 * spools the text. The abort flag is atomic, since another thread may raise it while the loop
 * runs; the loop looks at it between batches.
 */
#include "platform/db/dbscript.h"

#include "platform/db/dbconnection.h"
#include "platform/db/dberror.h"
#include "platform/encoding/textencoding.h"

namespace {

const TEncoding *fileEncoding(TFDScriptEncoding setting, const TEncoding *defaultEncoding)
{
    switch (setting) {
    case seUTF8: return TEncoding::GetUTF8();
    case seANSI: return TEncoding::GetANSI();
    case seDefault: break;
    }
    return defaultEncoding ? defaultEncoding : TEncoding::GetUTF8();
}

} // namespace

TFDScript::TFDScript(QObject *parent)
    : QObject(parent)
{
}

TFDScript::~TFDScript() = default;

void TFDScript::AbortJob()
{
    // The flag goes up before the connection is told: when the running batch then fails as
    // cancelled, the loop already sees it and reports Aborted, not Cancelled.
    m_aborted = true;
    if (TFDConnection *connection = m_connection.load())
        connection->AbortJob();
}

void TFDScript::RaiseFirstError() const
{
    if (m_firstError)
        std::rethrow_exception(m_firstError);
}

void TFDScript::start()
{
    // Both checks stand before the reset, so a start that raises leaves the last execution's
    // results as they were.
    if (!m_connection.load())
        throw EDBError(TDBErrorKind::NotConnected, QStringLiteral("スクリプトの接続先がありません。"));
    if (!BatchSplitter)
        throw EDBError(TDBErrorKind::Usage, QStringLiteral("スクリプトの区切り方が設定されていません。"));
    m_aborted = false;
    m_errors = 0;
    m_pct10 = 0;
    m_stop = TFDScriptStop::None;
    m_notRun = 0;
    m_firstError = nullptr;
}

bool TFDScript::ExecuteScript(const QStringList &lines)
{
    start();
    return run(lines);
}

bool TFDScript::ExecuteFile(const QString &fileName)
{
    start();
    QString text;
    try {
        text = ReadTextFileStrict(fileName, fileEncoding(Encoding, DefaultEncoding));
    } catch (const Exception &e) {
        fail(e.message(), std::current_exception());
        return false;
    }
    return run(TextFileLines(text));
}

bool TFDScript::run(const QStringList &lines)
{
    // The driver would cut a batch at the character and run the rest of
    // the script: none of it runs.
    if (const int nul = NulCharLine(lines); nul >= 0) {
        const QString text = NulCharMessage(nul + 1);
        fail(text, std::make_exception_ptr(EDBError(TDBErrorKind::Usage, text)));
        m_pct10 = 1000;
        if (OnProgress)
            OnProgress(this);
        return false;
    }
    const QStringList batches = BatchSplitter(lines);
    // Progress is weighed by characters, not by batches: of two batches with 100 and 300
    // characters, the first one done gives 100 * 1000 / 400 = 250.
    qint64 total = 0;
    for (const QString &b : batches)
        total += b.size();
    qint64 done = 0;
    for (qsizetype next = 0; next < batches.size(); ++next) {
        const QString &batch = batches[next];
        if (m_aborted) {
            m_stop = TFDScriptStop::Aborted;
            // The batch at `next` was not sent, so it counts too: stopping at index 2 of 5 leaves
            // 3. After a failed batch, which was sent, the same index leaves 2.
            m_notRun = int(batches.size() - next);
            break;
        }
        spool(batch.trimmed().left(EchoCommandTrim), soEcho);
        TFDScriptStop stop = TFDScriptStop::None;
        try {
            // Plain text: no parameter markers are looked for. A script is
            // the user's own SQL.
            const TDBBatch answer = m_connection.load()->Execute(TDBRequest{batch, {}, false, nullptr, nullptr, true});
            for (const TDBMessage &m : answer.infoMessages())
                spool(m.text, soPrint);
            spool(answer.rowsAffected >= 0 ? QStringLiteral("[正常終了] 処理件数: %1").arg(answer.rowsAffected)
                                           : QStringLiteral("[正常終了]"),
                  soCommand);
        } catch (const EDBError &e) {
            fail(e.message(), std::current_exception());
            // A cancel (ESC or AbortJob) or a broken link ends the script;
            // a refused statement only when asked to.
            switch (e.Kind()) {
            case TDBErrorKind::Server:
            case TDBErrorKind::Driver: stop = BreakOnError ? TFDScriptStop::OnError : TFDScriptStop::None; break;
            case TDBErrorKind::Cancelled: stop = m_aborted ? TFDScriptStop::Aborted : TFDScriptStop::Cancelled; break;
            case TDBErrorKind::LinkLost: stop = TFDScriptStop::LinkLost; break;
            default: stop = TFDScriptStop::Failed; break;
            }
        }
        done += batch.size();
        m_pct10 = total > 0 ? int(done * 1000 / total) : 1000;
        if (OnProgress)
            OnProgress(this);
        if (stop != TFDScriptStop::None) {
            m_stop = stop;
            m_notRun = int(batches.size() - next - 1);
            break;
        }
    }
    // With no batch the loop reports nothing, so the finished state is reported once here.
    if (batches.isEmpty()) {
        m_pct10 = 1000;
        if (OnProgress)
            OnProgress(this);
    }
    return m_errors == 0;
}

void TFDScript::fail(const QString &text, std::exception_ptr error)
{
    ++m_errors;
    if (!m_firstError)
        m_firstError = std::move(error);
    spool(text, soError);
}

void TFDScript::spool(const QString &text, TFDScriptOutputKind kind)
{
    if (OnSpoolPut)
        OnSpoolPut(this, text, kind);
}
