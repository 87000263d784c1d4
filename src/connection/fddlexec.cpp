#include "connection/fddlexec.h"

#include "platform/input/inputqueue.h"

#include "connection/commitfirst.h"
#include "connection/fobject.h"
#include "connection/rowrun.h"
#include "core/zkstdctl.h"
#include "core/zkforms.h"
#include "core/zkimagelist.h"
#include "core/zknotices.h"
#include "core/zkoption.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "core/zkwindows.h"
#include "core/dsqlserver.h"
#include "platform/db/dberror.h"
#include "platform/db/dbquery.h"
#include "platform/db/dbsql.h"
#include "platform/db/dbwait.h"
#include "platform/rtl/exceptions.h"
#include "sqleditor/zkmemo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

const QString kLayoutKey = ZK_REG_ROOT + QStringLiteral("\\GUI\\LOG");
const QString kCRLF = QStringLiteral("\r\n");

QWidget *mainWindow()
{
    return zkMainForm ? zkMainForm->Window() : nullptr;
}

// The message of any failure, as the log shows it.
QString errorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

TFDConnection *connectionOf(TfrmObject *owner)
{
    return owner && owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr;
}

// The kind of a database error (a stop by ESC, a refusal by the server, a
// lost link); none for any other failure.
std::optional<TDBErrorKind> dbErrorKind(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EDBError &e) {
        return e.Kind();
    } catch (...) {
        return std::nullopt;
    }
}

// The server's number of the first error; 0 for none.
int dbErrorNumber(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EDBError &e) {
        return e.Number();
    } catch (...) {
        return 0;
    }
}

// The key batches of the runs started now (TDDLKeyBatches).
std::shared_ptr<TDDLKeyBatches::TState> &currentKeys()
{
    static std::shared_ptr<TDDLKeyBatches::TState> keys;
    return keys;
}

// The row run of the runs started now (TDDLRowRun).
std::shared_ptr<TDDLRowRun::TState> &currentRows()
{
    static std::shared_ptr<TDDLRowRun::TState> rows;
    return rows;
}

} // namespace

QStringList SplitDDLLines(const QStringList &script)
{
    QStringList lines;
    lines.reserve(script.size());
    for (const QString &entry : script) {
        // Most entries are one line: kept as they are (shared, no copy).
        if (!entry.contains(kCRLF))
            lines << entry;
        else
            lines << entry.split(kCRLF);
    }
    return lines;
}

bool IsDDLBatchEnd(const QString &line)
{
    // ASCII letters only: a locale's lower-casing must not turn other
    // letters into "go".
    if (line.size() != 2)
        return false;
    const auto lower = [](QChar c) { return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c; };
    return lower(line.at(0)) == u'g' && lower(line.at(1)) == u'o';
}

QString EndedAtOwnCommitText()
{
    return QStringLiteral("変更は、スクリプト内の COMMIT までがコミットされています。");
}

QString EndedBeforeCommitText()
{
    return QStringLiteral("変更のトランザクションが最後の COMMIT より前に終了したため、"
                          "変更が適用されたかどうかを確認できませんでした。");
}

bool IsCommitBatch(const QStringList &batch)
{
    QString text = batch.join(QLatin1Char(' ')).simplified().toUpper();
    if (text.endsWith(QLatin1Char(';')))
        text = text.chopped(1).trimmed();
    return text == QLatin1String("COMMIT") || text == QLatin1String("COMMIT TRAN")
           || text == QLatin1String("COMMIT TRANSACTION") || text == QLatin1String("COMMIT WORK");
}

TDDLBatches::TDDLBatches(const QStringList &script)
    : m_lines(SplitDDLLines(script))
    , m_ends(ScriptSeparatorLines(m_lines, IsDDLBatchEnd))
{
}

QStringList TDDLBatches::Take()
{
    const qsizetype stop = m_end < m_ends.size() ? m_ends[m_end] : m_lines.size();
    QStringList batch = m_lines.mid(m_next, stop - m_next);
    m_next = stop + 1;
    if (m_end < m_ends.size())
        ++m_end;
    return batch;
}

bool TDDLBatches::CommitFollows() const
{
    TDDLBatches rest = *this;
    while (!rest.isEmpty())
        if (IsCommitBatch(rest.Take()))
            return true;
    return false;
}

int TDDLBatches::NulLine() const
{
    const int nul = NulCharLine(m_lines.mid(m_next));
    return nul < 0 ? -1 : int(m_next) + nul;
}

qsizetype TDDLBatches::LogLineCount() const
{
    const qsizetype ends = m_ends.size() - m_end;
    return (m_lines.size() - m_next - ends) + 2 * (ends + 1) + 2;
}

void TIdentityInsertNotes::Note(const QString &batch, bool ran)
{
    const QList<TSqlToken> t = SqlTokens(batch);
    const auto word = [&t](qsizetype at, const char *w) {
        return at < t.size() && t[at].Type == TSqlToken::ttWord
               && t[at].Value.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    };
    const auto isName = [&t](qsizetype at) {
        return at < t.size() && (t[at].Type == TSqlToken::ttWord || t[at].Type == TSqlToken::ttName);
    };
    const auto isDot = [&t](qsizetype at) {
        return at < t.size() && t[at].Type == TSqlToken::ttOther && t[at].Raw == QLatin1String(".");
    };
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (word(i, "USE") && isName(i + 1)) {
            m_database = QuoteName(t[i + 1].Value);
            ++i;
            continue;
        }
        if (!word(i, "SET") || !word(i + 1, "IDENTITY_INSERT"))
            continue;
        // The table as written: up to three parts, one may be left out.
        qsizetype at = i + 2;
        QStringList parts;
        while (at < t.size()) {
            parts << (isName(at) ? t[at++].Raw : QString());
            if (!isDot(at))
                break;
            ++at;
        }
        const bool on = word(at, "ON");
        if ((!on && !word(at, "OFF")) || parts.isEmpty() || parts.constLast().isEmpty())
            continue;
        QString table = parts.join(QLatin1Char('.'));
        // The OFF may be sent after a use of another database.
        if (parts.size() == 2 && !m_database.isEmpty())
            table = m_database + QLatin1Char('.') + table;
        i = at;
        if (on) {
            m_on.removeAll(table);
            m_on << table;
        } else if (ran) {
            m_on.removeAll(table);
        }
    }
}

QStringList TIdentityInsertNotes::OffStatements() const
{
    QStringList out;
    for (qsizetype i = m_on.size() - 1; i >= 0; --i)
        out << QStringLiteral("SET IDENTITY_INSERT ") + m_on.at(i) + QStringLiteral(" OFF");
    return out;
}

TDDLKeyBatches::TDDLKeyBatches(std::function<bool(const QStringList &batch)> isKey)
    : m_state(std::make_shared<TState>())
{
    m_state->IsKey = std::move(isKey);
    currentKeys() = m_state;
}

TDDLKeyBatches::~TDDLKeyBatches()
{
    if (currentKeys() == m_state)
        currentKeys().reset();
}

QList<QStringList> TDDLKeyBatches::Refused() const
{
    return m_state->Refused;
}

TDDLRowRun::TDDLRowRun(TFDConnection *connection)
    : m_state(std::make_shared<TState>())
{
    m_state->Transaction = std::make_unique<TRowRunTransaction>(connection);
    currentRows() = m_state;
}

TDDLRowRun::~TDDLRowRun()
{
    if (currentRows() == m_state)
        currentRows().reset();
    // A window still open holds the state: the run is over all the same.
    m_state->Transaction.reset();
}

TDDLRowRun::TState::~TState() = default;

// --- The window ------------------------------------------------------------------------------

TfrmDDLExec::TfrmDDLExec(TfrmObject *AOwner)
    : QWidget(nullptr, Qt::Window)
    , FOwner(AOwner)
{
    setWindowTitle(QStringLiteral("スクリプト実行"));
    setProperty("HelpContext", 50700);
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    if (zkMainForm && zkMainForm->imgMain())
        setWindowIcon(zkMainForm->imgMain()->Icon(10));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    txtLog = new TzkMemo(this);
    txtLog->setObjectName(QStringLiteral("txtLog"));
    TzkForm::ApplyControlSettings(txtLog);
    SetPlainTextFountain(txtLog);
    txtLog->SetReadOnly(true);
    layout->addWidget(txtLog, 1);

    auto *pnlBottom = new QHBoxLayout;
    chkErrorStop = new TzkCheckBox(QStringLiteral("エラー発生時に処理を中断する"), this);
    chkErrorStop->setObjectName(QStringLiteral("chkErrorStop"));
    chkErrorStop->setChecked(true);
    btnOK = new QPushButton(QStringLiteral("継続(&U)"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("中止(&A)"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    pnlBottom->addWidget(chkErrorStop);
    pnlBottom->addStretch(1);
    pnlBottom->addWidget(btnOK);
    pnlBottom->addWidget(btnCancel);
    pnlBottom->addStretch(1);
    layout->addLayout(pnlBottom);
    connect(btnOK, &QPushButton::clicked, this, &TfrmDDLExec::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmDDLExec::btnCancelClick);
    resize(592, 366);

    // The log goes with the main window when that is freed first.
    if (QWidget *main = mainWindow())
        connect(main, &QObject::destroyed, this, [this] { delete this; });
    // A batch that runs long shows in the log with the lines before it,
    // which wait for the next frame otherwise.
    connect(TDBWaitNotifier::instance(), &TDBWaitNotifier::waitStarted, this, [this] {
        if (m_running)
            DrawLog();
    });
}

TfrmDDLExec::~TfrmDDLExec()
{
    TDBWait::DisallowInput(this);
    TDBWait::DisallowInput(m_handle);
    GiveBackMain();
}

void TfrmDDLExec::GiveBackMain()
{
    if (m_givenBack)
        return;
    m_givenBack = true;
    if (QWidget *main = mainWindow()) {
        main->unsetCursor();
        main->setEnabled(true);
    }
    emit Closed();
}

void TfrmDDLExec::ShowWindow(TfrmObject *AOwner, const QStringList &ASQL, TDDLRunKind kind, const QString &command)
{
    // One log window at a time: one that is still open is closed first.
    if (s_current) {
        s_current->FEndProc = true;
        s_current->close();
    }
    auto *form = new TfrmDDLExec(AOwner);
    s_current = form;
    if (QWidget *main = mainWindow()) {
        main->setCursor(Qt::WaitCursor);
        main->setEnabled(false);
    }
    form->FSQL = TDDLBatches(ASQL);
    // The log's rows in one block: a long script's log otherwise moves
    // them to larger ones as it grows.
    form->txtLog->InternalList()->SetCapacity(int(std::min<qsizetype>(form->FSQL.LogLineCount(), 1 << 20)));
    form->m_kind = kind;
    form->m_keys = currentKeys();
    form->m_rows = currentRows();
    if (TFDConnection *connection = connectionOf(AOwner))
        form->m_baseline = connection->TranCount();
    // A change's own message, after its run, tells what was kept before
    // the run; a script's log, which is what the user reads at a failure,
    // takes every notice then.
    form->m_noticesBefore = kind == TDDLRunKind::OneTransaction ? TFDConnection::NoticeSerial() : 0;
    // A change that is one transaction never goes on past a failure.
    form->chkErrorStop->setEnabled(kind == TDDLRunKind::Script);
    s_errorCount = 0;
    s_results.clear();
    s_reachedEnd = false;
    ++s_runs;
    SizeDDLWindowFor(form, form->txtLog);
    LoadDDLWindowLayout(form, kLayoutKey);
    form->show();
    // The window system's close comes through the handle.
    form->m_handle = form->windowHandle();
    // The main window waits for it (WaitProc): input for it is taken in
    // its own loop, before what the user typed for the window below.
    form->m_loop = std::make_unique<TInputQueue::NestedLoop>(form);

    QPointer<TfrmObject> owner(AOwner);
    // The user's work the run went into (a script run in the session's
    // transaction): the commit at its end takes it too, and tells so.
    const TFDConnection *session = connectionOf(AOwner);
    const TFDWorkMark pending = session ? session->WorkMark() : TFDWorkMark();
    // What a run that reached its end leaves: what the server still holds
    // committed (the session's transaction begins again ahead of the next
    // statement). Gives the commit's error, empty when it went through (or
    // nothing was held), and whether the link went with it.
    struct TSettled
    {
        QString failed;
        bool lost = false;
    };
    const auto settle = [owner, pending, command]() -> TSettled {
        TFDConnection *connection = connectionOf(owner);
        if (!connection)
            return {};
        TSettled settled;
        try {
            const TCommitFirst commit(connection, command, pending);
        } catch (...) {
            settled.failed = errorText(std::current_exception());
            settled.lost = dbErrorKind(std::current_exception()) == TDBErrorKind::LinkLost;
        }
        return settled;
    };
    // A one-transaction change whose last commit failed (in manual commit
    // the script's COMMIT ends only its own level) was not committed: what
    // is left of it is rolled back, and it is told so with the commit's
    // error, also after a stop. One whose commit went with the link may
    // have been committed: not known.
    const auto settleChange = [&settle, owner, kind] {
        const TSettled settled = settle();
        if (settled.failed.isEmpty())
            return;
        // A script's work is the session's: the caller tells what the
        // commit left of it, as the server left the transaction.
        if (kind != TDDLRunKind::OneTransaction) {
            const TFDConnection *connection = connectionOf(owner);
            using TFate = EDDLCommitFailed::TFate;
            throw EDDLCommitFailed(settled.failed, settled.lost                                ? TFate::NotKnown
                                                   : connection && connection->InTransaction() ? TFate::Open
                                                                                               : TFate::RolledBack);
        }
        if (settled.lost)
            throw EDDLOutcomeUnknown(settled.failed, false);
        RollBackScriptTransaction(owner);
        throw EDDLRolledBack(settled.failed, false);
    };
    QPointer<TfrmDDLExec> guard(form);
    const bool ended = form->Run();
    if (!guard)
        Abort();
    if (!ended) {
        const bool endedEarly = form->m_endedEarly;
        const bool committed = form->m_committed;
        const bool unknown = form->m_unknown;
        const bool cancelled = form->m_cancelled;
        const TEarlyEnd earlyEnd = form->m_earlyEnd;
        const QString error = form->m_error;
        form->FreeWhenIdle(); // closed by the user mid-run
        if (earlyEnd != TEarlyEnd::None)
            throw EDDLEndedBeforeCommit(earlyEnd == TEarlyEnd::OwnCommit);
        if (endedEarly && unknown)
            throw EDDLOutcomeUnknown(error, cancelled);
        if (endedEarly && committed) {
            // The change stands, so the session ends as after a full run:
            // with autocommit off the script's COMMIT only closed its own
            // level inside the connection's transaction.
            settleChange();
            throw EDDLStoppedAfterCommit(error, cancelled);
        }
        if (endedEarly)
            throw EDDLRolledBack(error, cancelled);
        if (cancelled)
            throw EDDLRunStopped(error, true);
        Abort();
    }
    if (guard)
        form->FreeWhenIdle();
    settleChange();
}

void TfrmDDLExec::WaitProc()
{
    if (!s_current || s_current->m_closed)
        return;
    // The command goes on once the window is closed: its message tells
    // what is still to be told.
    const TNoticeHold hold;
    QEventLoop loop;
    connect(s_current.data(), &TfrmDDLExec::Closed, &loop, &QEventLoop::quit);
    connect(s_current.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList TfrmDDLExec::LogLines() const
{
    return txtLog->Lines()->SaveStrings() + m_pending;
}

bool TfrmDDLExec::Run()
{
    QPointer<TfrmDDLExec> guard(this);
    m_running = true;
    // 中止 and the close box stop a batch while it runs; during a wait for
    // another statement the window takes nothing (継続 would run the rest
    // of its script inside that wait).
    TDBWait::AllowInput(this);
    TDBWait::AllowInput(m_handle);
    struct RunningFlag
    {
        QPointer<TfrmDDLExec> form;
        ~RunningFlag()
        {
            if (form) {
                TDBWait::DisallowInput(form);
                TDBWait::DisallowInput(form->m_handle);
                form->m_running = false;
                form->DrawLog();
                // Closed during the run: the main window waited for its end.
                if (form->m_closed)
                    form->GiveBackMain();
            }
        }
    } running{guard};
    btnOK->setEnabled(false);
    // The whole text is read before its first batch: the server would run
    // the batches before a NUL and refuse only the one holding it.
    if (const int nul = FSQL.NulLine(); nul >= 0) {
        m_error = NulCharMessage(nul + 1);
        ++s_errorCount;
        // Nothing was sent: nothing to roll back.
        m_endedEarly = m_kind == TDDLRunKind::OneTransaction;
        Log(QStringList{QStringLiteral("《エラー》")} << m_error.split(QLatin1Char('\n')) << QString());
        if (guard)
            EndScriptEarly(QStringLiteral("バッチは 1 件も実行していません。"));
        return false;
    }
    bool stopped = false;
    while (!FSQL.isEmpty()) {
        if (FEndProc || m_closed) {
            stopped = true;
            break;
        }
        const QStringList batch = FSQL.Take();
        if (batch.isEmpty())
            continue;
        txtLog->setFocus();
        Log(batch);
        if (!guard)
            return false;
        if (FEndProc || m_closed) {
            stopped = true;
            break;
        }
        // Where the batch begins in the log, read only when it fails.
        const auto batchLine = [&] { return txtLog->Lines()->Count() + m_pending.size() - batch.size(); };
        std::exception_ptr error;
        const QString text = batch.join(kCRLF) + kCRLF;
        TRowRunTransaction *rows = m_rows ? m_rows->Transaction.get() : nullptr;
        if (rows)
            rows->RowStarts();
        try {
            if (!FOwner)
                throw Exception(QStringLiteral("接続ウィンドウが閉じられています。"));
            FOwner->ExecuteSQL(text);
        } catch (...) {
            error = std::current_exception();
        }
        if (!guard)
            return false;
        m_identity.Note(text, !error);
        s_results << TDDLBatchResult{batch, !error};
        // A row run's batch the server ended the transaction at: the batches
        // done in it went with it.
        bool ended = false;
        if (rows && !error) {
            rows->RowDone(int(s_results.size() - 1));
        } else if (rows) {
            QList<int> undone;
            try {
                std::rethrow_exception(error);
            } catch (const std::exception &e) {
                ended = rows->Ended(e, &undone);
            } catch (...) {
            }
            for (int k : std::as_const(undone))
                s_results[k].RolledBack = true;
        }
        if (!error) {
            // The change's COMMIT is its last one: a COMMIT of the text
            // before it ended the transaction early.
            if (m_kind == TDDLRunKind::OneTransaction && IsCommitBatch(batch) && !FSQL.CommitFollows())
                m_committed = true;
            Log({QStringLiteral("《正常終了》"), QString()});
            if (!guard)
                return false;
            if (m_kind == TDDLRunKind::OneTransaction && !m_committed && TransactionEndedEarly()) {
                // A batch of the text ended the change's transaction before
                // its COMMIT, and nothing more is sent: a COMMIT of its own
                // committed what ran up to it; after anything else (its own
                // ROLLBACK, a COMMIT among other statements) what stands of
                // the change is not known. No batch failed.
                m_earlyEnd = IsCommitBatch(batch) ? TEarlyEnd::OwnCommit : TEarlyEnd::Other;
                EndStopped(batchLine(), false, false, m_earlyEnd == TEarlyEnd::Other);
                return false;
            }
        } else {
            const qsizetype failedLine = batchLine();
            const QString message = errorText(error);
            const std::optional<TDBErrorKind> kind = dbErrorKind(error);
            const bool cancelled = kind == TDBErrorKind::Cancelled;
            QStringList lines{QStringLiteral("《エラー》")};
            lines << message.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
            // What the failure did to the user's work, below its error.
            const QStringList notices = TakeNoticeLines(connectionOf(FOwner), message, m_noticesBefore);
            for (const QString &notice : notices)
                lines << notice.split(QLatin1Char('\n'));
            lines << QString();
            ++s_errorCount;
            Log(lines);
            if (!guard)
                return false;
            if (m_kind == TDDLRunKind::OneTransaction) {
                m_error = message;
                // A COMMIT the server refused with an error of its own
                // committed nothing (a transaction it ended was rolled back);
                // one stopped, lost with the link or finding nothing open
                // (3902) may have gone through.
                const bool commitMayHaveRun =
                    IsCommitBatch(batch) && (kind != TDBErrorKind::Server || dbErrorNumber(error) == 3902);
                EndStopped(failedLine, cancelled, commitMayHaveRun);
                return false;
            }
            // A stop ends the run, whatever the box says; so does a failed
            // batch the rest stands on, one whose transaction the server
            // ended, and a lost link: the rest would run on another session
            // (or none), without what went before it.
            const bool key = m_keys && m_keys->IsKey && m_keys->IsKey(batch);
            const bool lost = kind == TDBErrorKind::LinkLost;
            if (cancelled || key || ended || lost) {
                m_error = message;
                m_cancelled = cancelled;
                if (key && kind == TDBErrorKind::Server)
                    m_keys->Refused << batch;
                EndScriptEarly(m_cancelled ? QStringLiteral("処理を中断しました。以降のバッチは実行していません。")
                               : ended
                                   ? QStringLiteral("トランザクションが終了したため、以降のバッチは実行していません。")
                                   : QStringLiteral("このバッチが失敗したため、以降のバッチは実行していません。"));
                return false;
            }
            if (chkErrorStop->isChecked() && !m_closed) {
                btnOK->setEnabled(true);
                btnOK->setFocus();
                return false;
            }
        }
        if (!guard)
            return false;
    }
    if (stopped) {
        if (m_kind == TDDLRunKind::OneTransaction && guard) {
            EndStopped(-1, true);
        } else if (guard) {
            m_cancelled = true;
            EndScriptEarly(QStringLiteral("処理を中断しました。以降のバッチは実行していません。"));
        }
        return false;
    }
    // A failed OFF (the error box unticked) leaves the table ON.
    SwitchIdentityInsertOff();
    if (!guard)
        return false;
    s_reachedEnd = true;
    Log({QStringLiteral("スクリプト実行が完了しました。"),
         FormatText(QStringLiteral("エラー: %.d 件"), {s_errorCount})});
    if (!guard)
        return false;
    btnCancel->setText(QStringLiteral("終了(&X)"));
    btnCancel->setFocus();
    FEndProc = true;
    if (s_errorCount == 0 && zkOption.CloseDDL && !m_closed)
        close();
    return true;
}

bool TfrmDDLExec::TransactionEndedEarly()
{
    TFDConnection *connection = connectionOf(FOwner);
    if (!connection)
        return false;
    if (connection->TranCount() > m_baseline) {
        m_begun = true;
        return false;
    }
    return m_begun && connection->TransactionStateKnown();
}

void TfrmDDLExec::EndStopped(qsizetype batchLine, bool cancelled, bool atCommit, bool unknown)
{
    QPointer<TfrmDDLExec> guard(this);
    // Nothing of the script may follow its end, not even by 継続.
    FSQL = TDDLBatches();
    FEndProc = true;
    m_endedEarly = true;
    m_cancelled = cancelled;
    btnOK->setEnabled(false);
    // While the transaction still holds the table the ON was for.
    SwitchIdentityInsertOff();
    if (!guard)
        return;
    // With autocommit off the script's COMMIT only closed its own level of
    // the connection's transaction, which a stop or an error under the
    // script's XACT_ABORT takes with it: the server tells whether the change
    // is still there (the run commits it then).
    TFDConnection *connection = connectionOf(FOwner);
    if (m_committed && connection && !connection->AutoCommit() && !connection->InTransaction())
        m_committed = false;
    // Whether the change is applied is the COMMIT's: after it, nothing is
    // left to roll back. A COMMIT stopped or refused with nothing open may
    // have gone through.
    m_unknown = unknown;
    if (!m_committed && !unknown && m_earlyEnd == TEarlyEnd::None) {
        const TScriptRollback rollback = EndScriptTransaction(FOwner);
        m_unknown = rollback == TScriptRollback::Unknown || (rollback == TScriptRollback::NothingOpen && atCommit);
    }
    if (!guard)
        return;
    QString outcome;
    if (m_earlyEnd == TEarlyEnd::OwnCommit)
        outcome = EndedAtOwnCommitText();
    else if (m_earlyEnd == TEarlyEnd::Other)
        outcome = EndedBeforeCommitText();
    else if (m_unknown)
        outcome = cancelled
                      ? QStringLiteral("処理を中断しましたが、変更が適用されたかどうかを確認できませんでした。")
                      : QStringLiteral("エラーが発生しましたが、変更が適用されたかどうかを確認できませんでした。");
    else if (m_committed)
        outcome = cancelled ? QStringLiteral("処理を中断しましたが、変更はコミット済みで、適用されています。")
                            : QStringLiteral("エラーが発生しましたが、変更はコミット済みで、適用されています。");
    else
        outcome = cancelled ? QStringLiteral("処理を中断したため、変更はすべてロールバックされました。")
                            : QStringLiteral("エラーが発生したため、変更はすべてロールバックされました。");
    Log({outcome, QStringLiteral("以降のバッチは実行していません。"),
         FormatText(QStringLiteral("エラー: %.d 件"), {s_errorCount})});
    if (!guard)
        return;
    // The failing batch in view, its error below it: the end of the log
    // only repeats what the editor says. A stop between batches shows the
    // end.
    m_caretLine = batchLine;
    DrawLog();
    // The run is over: the button closes the window without a question.
    btnCancel->setText(QStringLiteral("終了(&X)"));
    btnCancel->setFocus();
}

void TfrmDDLExec::EndScriptEarly(const QString &why)
{
    QPointer<TfrmDDLExec> guard(this);
    // Nothing of the script may follow, not even by 継続.
    FSQL = TDDLBatches();
    FEndProc = true;
    btnOK->setEnabled(false);
    SwitchIdentityInsertOff();
    if (!guard)
        return;
    Log({why, FormatText(QStringLiteral("エラー: %.d 件"), {s_errorCount})});
    if (!guard)
        return;
    btnCancel->setText(QStringLiteral("終了(&X)"));
    btnCancel->setFocus();
}

void TfrmDDLExec::SwitchIdentityInsertOff()
{
    if (m_identity.IsEmpty() || !FOwner)
        return;
    QPointer<TfrmDDLExec> guard(this);
    const QStringList statements = m_identity.OffStatements();
    m_identity.Clear();
    Log({QStringLiteral("IDENTITY_INSERT が ON のまま残らないよう、OFF に戻します。")});
    for (const QString &statement : statements) {
        if (!guard || !FOwner)
            return;
        QStringList lines{statement};
        try {
            FOwner->ExecuteSQL(statement);
            lines << QStringLiteral("《正常終了》");
        } catch (...) {
            // The table may be gone with the rollback: nothing is left ON then.
            lines << QStringLiteral("《エラー》（無視しました）") << errorText(std::current_exception());
        }
        if (guard)
            Log(lines << QString());
    }
}

void TfrmDDLExec::Log(const QStringList &lines)
{
    // Drawing the log and processing events after every batch would cost
    // many times what the batch costs: both happen at most every FrameMs
    // (and the log is drawn when the run stops), so the log still moves on
    // at once to the eye and the user can stop the run between batches.
    // Lines wait for the next frame and go to the log in one append.
    constexpr int FrameMs = 40;
    m_pending << lines;
    if (!m_drawn.isValid() || m_drawn.hasExpired(FrameMs)) {
        DrawLog();
        QCoreApplication::processEvents();
        m_drawn.start();
    }
}

void TfrmDDLExec::DrawLog()
{
    if (!m_pending.isEmpty()) {
        // One edit for the frame's lines: each edit of the log re-reads the
        // brackets below it and keeps an undo entry.
        txtLog->BeginUpdate();
        txtLog->Lines()->AddStrings(m_pending);
        txtLog->EndUpdate();
        m_pending.clear();
    }
    const int last = std::max(0, txtLog->Lines()->Count() - 1);
    txtLog->SetRowCol(
        txtLog->Lines()->LinesToRow(m_caretLine >= 0 ? int(std::min<qsizetype>(m_caretLine, last)) : last), 0);
    // The editor brings its caret into view only while it has the focus,
    // and a button takes it when the run ends: the log scrolls here.
    const int row = txtLog->Row();
    const int rows = std::max(1, txtLog->RowCount());
    if (row < txtLog->TopRow())
        txtLog->SetTopRow(row);
    else if (row > txtLog->TopRow() + rows - 1)
        txtLog->SetTopRow(row - rows + 1);
}

void TfrmDDLExec::btnOKClick()
{
    // A stopped change has nothing left to run; nor does a run start inside
    // another statement's wait.
    if (m_running || m_endedEarly || FEndProc || TDBWait::IsWaiting())
        return;
    QPointer<TfrmDDLExec> guard(this);
    Run();
    if (guard)
        FreeWhenIdle();
}

void TfrmDDLExec::btnCancelClick()
{
    close();
}

void TfrmDDLExec::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    FormClose();
}

bool TfrmDDLExec::FormCloseQuery()
{
    if (FEndProc)
        return true;
    // Asked while the batch runs on: it may end meanwhile, and the run
    // takes it up again only after the answer.
    if (ShowAppMessage(QStringLiteral("処理を中断しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return false;
    FEndProc = true;
    // A batch still running is cancelled; the run then ends as after ESC.
    TFDConnection *connection = FOwner && FOwner->dmSQLServer ? FOwner->dmSQLServer->Connection : nullptr;
    if (m_running && connection && connection->Busy())
        connection->AbortJob();
    return true;
}

void TfrmDDLExec::FormClose()
{
    m_closed = true;
    SaveDDLWindowLayout(this, kLayoutKey);
    // Closed during a run: the main window comes back once the run has
    // ended (its batch cancelled, its change rolled back), so that nothing
    // else starts on the session meanwhile.
    if (m_running)
        return;
    // Closed at a paused error: the run ends here.
    SwitchIdentityInsertOff();
    GiveBackMain();
    FreeWhenIdle();
}

void TfrmDDLExec::FreeWhenIdle()
{
    // Not under a running batch: the run's loop would find it gone.
    if (m_closed && !m_running)
        deleteLater();
}

TScriptRollback EndScriptTransaction(TfrmObject *owner)
{
    // The connection knows what the server holds from the failing batch on.
    TFDConnection *connection = connectionOf(owner);
    if (!connection)
        return TScriptRollback::Unknown;
    if (!connection->InTransaction() && connection->TransactionStateKnown())
        return TScriptRollback::NothingOpen;
    try {
        // A count the server refused to tell still gets the rollback: only
        // one that goes through tells that the change is undone.
        if (connection->InTransaction())
            connection->Rollback();
        else
            owner->ExecuteSQL(QStringLiteral("ROLLBACK TRANSACTION"));
        return TScriptRollback::RolledBack;
    } catch (const std::exception &) {
        return TScriptRollback::Unknown;
    }
}

bool RollBackScriptTransaction(TfrmObject *owner)
{
    return EndScriptTransaction(owner) == TScriptRollback::RolledBack;
}

void SizeDDLWindowFor(QWidget *form, const TzkMemo *memo, int columns)
{
    // A script line runs far wider than the designed 592 pixels.
    const QMargins margins = form->layout() ? form->layout()->contentsMargins() : QMargins();
    const int scroll = memo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, memo);
    int width = columns * memo->ColWidth() + memo->LeftMargin() + memo->ColWidth() / 2 + scroll + margins.left()
                + margins.right() + 2 * memo->frameWidth() + 2;
    int height = form->height() * width / std::max(1, form->width());
    if (const QScreen *screen = form->screen()) {
        const QRect avail = screen->availableGeometry();
        width = std::min(width, avail.width());
        height = std::min(height, avail.height());
    }
    form->resize(std::max(width, form->width()), std::max(height, form->height()));
}

void LoadDDLWindowLayout(QWidget *form, const QString &key)
{
    int top = -1;
    int left = -1;
    TzkRegistry reg;
    if (reg.KeyExists(key) && reg.OpenKey(key, false)) {
        left = reg.GetInteger(QStringLiteral("Left"), form->x());
        top = reg.GetInteger(QStringLiteral("Top"), form->y());
        form->resize(reg.GetInteger(QStringLiteral("Width"), form->width()),
                     reg.GetInteger(QStringLiteral("Height"), form->height()));
    }
    PlaceForm(form, top, left);
}

void SaveDDLWindowLayout(const QWidget *form, const QString &key)
{
    TzkRegistry reg;
    if (!reg.OpenKey(key, true))
        return;
    reg.WriteInteger(QStringLiteral("Left"), form->x());
    reg.WriteInteger(QStringLiteral("Top"), form->y());
    reg.WriteInteger(QStringLiteral("Width"), form->width());
    reg.WriteInteger(QStringLiteral("Height"), form->height());
}
