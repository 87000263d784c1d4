#include "editors/fobjecteditor.h"
#include "editors/dropkeep.h"

#include "connection/fddlexec.h"
#include "connection/fddlpreview.h"
#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "connection/fobject_open.h"
#include "connection/fobject_sql.h"
#include "connection/fsqlwait.h"
#include "controls/zkgrid.h"
#include "controls/zkwraplayout.h"
#include "core/dsqlserver.h"
#include "core/zkCommonData.h"
#include "core/zkactions.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkreg.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_text.h"
#include "editors/fobjecteditor_ddl.h"
#include "editors/rgrant.h"
#include "platform/db/db.h"
#include "platform/encoding/textencoding.h"
#include "platform/graphics/colors.h"
#include "sqleditor/zkmemo.h"
#include "sqleditor/zksub_codeassist.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QTimer>
#include <QToolButton>

#include <QLineEdit>
#include <QComboBox>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <exception>
#include <optional>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

constexpr int kCommandButtonWidth = 78;

// A run that ended early, where what stands could not be read or rolled back.
QString UnknownRunEnd()
{
    return QStringLiteral(
        "実行は途中で終わりましたが、開いていたトランザクションを確認またはロールバックできなかったため、"
        "変更が適用されたかどうかは分かりません。\r\n"
        "サーバーでオブジェクトの状態を確認してください。入力した内容はそのまま残っています。");
}

QIcon mainImage(int index)
{
    const TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    return images ? images->Icon(index) : QIcon();
}

} // namespace

QString ObjectWindowCaption(const QString &typeWord, const QString &database, const QString &schema,
                            const QString &objectName, const QString &server, const QString &logonDatabase)
{
    return typeWord + QStringLiteral(" - ") + database + QLatin1Char('.') + schema + QLatin1Char('.') + objectName
           + QStringLiteral(" @ ") + server + QLatin1Char('.') + logonDatabase;
}

void FillLastGridColumn(TzkStringGrid *grid, int col)
{
    int used = 0;
    for (int c = 0; c < col; ++c)
        used += grid->ColWidths(c);
    const int rest = grid->viewport()->width() - used - 24;
    if (rest > 60)
        grid->SetColWidths(col, rest);
}

void TzkObjectTabBar::mousePressEvent(QMouseEvent *event)
{
    const int index = tabAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index >= 0 && index != currentIndex() && Changing && !Changing(index))
        return;
    QTabBar::mousePressEvent(event);
}

void TzkObjectTabBar::keyPressEvent(QKeyEvent *event)
{
    int index = -1;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Up)
        index = currentIndex() - 1;
    else if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down)
        index = currentIndex() + 1;
    if (index >= 0 && index < count() && Changing && !Changing(index))
        return;
    QTabBar::keyPressEvent(event);
}

void TzkObjectTabBar::wheelEvent(QWheelEvent *event)
{
    // A wheel would move the page without asking.
    event->ignore();
}

TzkObjectPages::TzkObjectPages(QWidget *parent)
    : QTabWidget(parent)
    , m_bar(new TzkObjectTabBar(this))
{
    setTabBar(m_bar);
}

TEditorServices TEditorServices::Defaults()
{
    TEditorServices s;
    s.Preview = [](QStringList &sql, const QString &database, const QString &schema, const QString &name) {
        return TfrmDDLPreview::ShowWindow(sql, database, schema, name);
    };
    s.Execute = [](TfrmObject *owner, const QStringList &sql) {
        TfrmDDLExec::ShowWindow(owner, sql);
        TfrmDDLExec::WaitProc();
    };
    s.SaveBefore = [](TfrmObject *owner, const QString &database, const QString &schema, const QString &name,
                      int objectType) { owner->SaveBeforeSource(database, schema, name, objectType); };
    s.SaveAfter = [](TfrmObject *owner, const QString &database, const QString &schema, const QString &name,
                     int objectType) { owner->SaveAfterSource(database, schema, name, objectType); };
    s.Message = [](const QString &text, int flags) { return ShowAppMessage(text, flags); };
    s.FailedBatches = [] { return TfrmDDLExec::ErrorCount(); };
    s.WaitRun = [] { TfrmDDLExec::WaitProc(); };
    s.ExecuteInTransaction = [](TfrmObject *owner, const QStringList &sql) {
        try {
            TfrmDDLExec::ShowWindow(owner, sql, TDDLRunKind::OneTransaction);
        } catch (const EDDLRunStopped &) {
            // The user reads the log first; the editor tells the outcome
            // once it is closed.
            TfrmDDLExec::WaitProc();
            throw;
        }
        TfrmDDLExec::WaitProc();
    };
    return s;
}

TEditorServices &EditorServices()
{
    static TEditorServices services = TEditorServices::Defaults();
    return services;
}

TfrmObjectEditor::TfrmObjectEditor(TfrmObject *owner)
    : TzkForm(owner)
    , m_connection(owner)
{
    qryCodeAssist = new TFDQuery(this);
    qryCodeAssist->setObjectName(QStringLiteral("qryCodeAssist"));

    actlst = new TzkActionList(this, QStringLiteral("actlst"));
    auto add = [this](const char *name, const QString &caption, const QString &hint, int image) {
        QAction *action = actlst->Add(QLatin1String(name), caption);
        action->setToolTip(hint);
        action->setStatusTip(hint);
        action->setIcon(mainImage(image));
        return action;
    };
    actCompile = add("actCompile", QStringLiteral("作成(&C)"),
                     QStringLiteral("現在の設定値を元にオブジェクトを作成・修正します。"), 15);
    actDelete = add("actDelete", QStringLiteral("削除(&D)"), QStringLiteral("オブジェクトを削除します。"), 41);
    actRefresh =
        add("actRefresh", QStringLiteral("戻す(&R)"), QStringLiteral("表示中の情報を変更前の状態に戻します。"), 16);
    actExit = add("actExit", QStringLiteral("終了(&X)"), QStringLiteral("画面を閉じます。"), 42);
    actlst->SetOnExecute(actCompile, [this] { Compile(); });
    actlst->SetOnUpdate(actCompile, [this] { actCompile->setEnabled(CompileEnabled()); });
    actlst->SetOnExecute(actDelete, [this] { Delete(); });
    actlst->SetOnUpdate(actDelete, [this] { actDelete->setEnabled(DeleteEnabled()); });
    actlst->SetOnExecute(actRefresh, [this] { Reload(); });
    actlst->SetOnExecute(actExit, [this] { Close(); });
}

TfrmObjectEditor::~TfrmObjectEditor() = default;

void TfrmObjectEditor::SetNames(const QString &database, const QString &schema, const QString &objectName)
{
    FDatabase = database;
    FSchema = schema;
    FObjectName = objectName;
}

QString TfrmObjectEditor::WindowCaption() const
{
    return ObjectWindowCaption(TypeWord(), FDatabase, FSchema, FObjectName, m_connection->g_Server,
                               m_connection->g_DataBase);
}

void TfrmObjectEditor::InitShown()
{
    InitForm();
    CreateTaskButton();
    ShowConnectionColor(pnlPersonalColor, m_connection->MYSID);
    BeforeFirstLoad();
    SetIsNew(FObjectName.isEmpty());
    ChangedIsNew();
    m_shown = true;
    pagObjectChange();
}

void TfrmObjectEditor::ChangedIsNew()
{
    if (IsNew()) {
        setWindowTitle(TypeWord() + QStringLiteral(" - 新規"));
        SetTaskCaption(QStringLiteral("新規"));
    } else {
        // A new object is from now on the one its name fields named when it
        // was compiled (its window opened without names); the caption test
        // of a second open reads these names too.
        const auto fieldOr = [this](QWidget *field, const QString &name) {
            const QString text = field ? FieldText(field) : QString();
            return text.trimmed().isEmpty() ? name : text;
        };
        SetNames(fieldOr(DatabaseField(), FDatabase), fieldOr(SchemaField(), FSchema),
                 fieldOr(NameField(), FObjectName));
        setWindowTitle(TypeWord() + QStringLiteral(" - ") + FDatabase + QLatin1Char('.')
                       + m_connection->GetConnectInfo(FSchema, FObjectName, true));
        SetTaskCaption(FObjectName);
    }
    EnableNameFields(IsNew());
}

void TfrmObjectEditor::LoadAll()
{
    TSQLWaitCursor wait;
    // Read before the load: the version query closes the session's general
    // query, which a load may be reading.
    if (m_serverVer == 0)
        m_serverVer = ServerVersionOverride >= 1 && m_connection->dmSQLServer
                          ? m_connection->dmSQLServer->GetDBVersion(0)
                          : m_connection->DBVer;
    if (!LoadObject()) {
        if (!m_scriptMode && !m_hidden)
            Ask(QStringLiteral("オブジェクトが見つからないか、参照できませんでした。"), MB_OK | MB_ICONERROR);
        throw EAbort();
    }
    SetModified(false);
}

QStringList TfrmObjectEditor::DatabaseLine() const
{
    return ::DatabaseLine(FDatabase, FDatabase, m_connection->g_DataBase, m_scriptMode, Options().Database,
                          m_connection->IsAzure);
}

QString TfrmObjectEditor::FieldText(QWidget *field) const
{
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        return edit->text();
    if (auto *combo = qobject_cast<QComboBox *>(field))
        return combo->currentText();
    return {};
}

void TfrmObjectEditor::FieldError(const QString &text, QWidget *field) const
{
    Ask(text, MB_OK | MB_ICONWARNING);
    if (field)
        field->setFocus();
    throw EAbort();
}

void TfrmObjectEditor::CheckFields()
{
    if (QWidget *f = DatabaseField(); f && FieldText(f).trimmed().isEmpty())
        FieldError(QStringLiteral("データベース名を入力して下さい。"), f);
    if (QWidget *f = SchemaField(); f && FieldText(f).trimmed().isEmpty())
        FieldError(QStringLiteral("スキーマ名を入力して下さい。"), f);
    if (QWidget *f = NameField())
        if (const QString message = NameFieldMessage(FieldText(f), IsNew()); !message.isEmpty())
            FieldError(message, f);
}

bool TfrmObjectEditor::CompileEnabled() const
{
    return Modified() || SourceTabActive();
}

TfrmObjectEditor::TCompileNames TfrmObjectEditor::CompileNames() const
{
    return {FDatabase, FDatabase, FSchema, FObjectName, ObjType()};
}

TFDConnection *SessionConnection(TfrmObject *owner)
{
    return owner && owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr;
}

bool SessionXactAbort(TfrmObject *owner)
{
    return owner && owner->dmSQLServer && owner->dmSQLServer->Connection
           && owner->dmSQLServer->Connection->SessionXactAbort();
}

namespace {

void RestoreXactAbort(TfrmObject *owner, bool xactAbort)
{
    // The script turned it on; the user's own ON stays.
    if (!owner || xactAbort)
        return;
    try {
        owner->ExecuteSQL(QStringLiteral("SET XACT_ABORT OFF"));
    } catch (const std::exception &) {
    }
}

// The commit of what the session holds ahead of a change. One the server
// refused, or one the link took, ends the change here with nothing of it
// sent, and the user is told so beside what became of the work that was
// open (the connection's notice).
void CommitAheadOfChange(std::optional<TCommitFirst> &first, TFDConnection *connection)
{
    const TEditorServices &services = EditorServices();
    try {
        first.emplace(connection);
    } catch (const ECommitRefused &e) {
        services.Message(CommitRefusedText(QStringLiteral("変更は実行していません。"), e), MB_OK | MB_ICONERROR);
        throw EAbort();
    } catch (const EDBError &e) {
        if (e.Kind() != TDBErrorKind::LinkLost)
            throw;
        services.Message(e.message() + QStringLiteral("\r\n変更は実行していません。"), MB_OK | MB_ICONERROR);
        throw EAbort();
    }
}

} // namespace

void EndFailedTransaction(TfrmObject *owner, bool xactAbort)
{
    RollBackScriptTransaction(owner);
    RestoreXactAbort(owner, xactAbort);
}

TOneTransactionCompile::TOneTransactionCompile(TfrmObject *owner)
    : TOneTransactionCompile(owner, SessionXactAbort(owner))
{
}

TOneTransactionCompile::TOneTransactionCompile(TfrmObject *owner, bool xactAbort)
    : m_owner(owner)
    , m_xactAbort(xactAbort)
{
}

void TOneTransactionCompile::Run(const QStringList &sql) const
{
    const TEditorServices &services = EditorServices();
    // The script's transaction is the outermost one: what the session had
    // open is committed first, as the run would commit it anyway. A commit
    // that fails ends the change here, nothing of it sent. No transaction
    // begins until the change has ended.
    std::optional<TCommitFirst> first;
    CommitAheadOfChange(first, SessionConnection(m_owner));
    try {
        services.ExecuteInTransaction(m_owner, sql);
    } catch (const EDDLStoppedAfterCommit &e) {
        // Stopped while the session was being set back: the COMMIT had run,
        // so the change stands and the caller goes on as after a full run.
        RestoreXactAbort(m_owner, m_xactAbort);
        if (e.Cancelled)
            services.Message(QStringLiteral("処理を中断しましたが、変更はコミット済みです。\r\n"
                                            "オブジェクトには変更が適用されています。"),
                             MB_OK | MB_ICONINFORMATION);
        else
            services.Message(QStringLiteral("エラーが発生しましたが、変更はコミット済みです。\r\n"
                                            "オブジェクトには変更が適用されています。\r\n\r\n")
                                 + e.Error,
                             MB_OK | MB_ICONWARNING);
        return;
    } catch (const EDDLEndedBeforeCommit &e) {
        // No batch failed: the text ended its transaction itself. The
        // window keeps what was typed; the server shows what stands.
        RestoreXactAbort(m_owner, m_xactAbort);
        services.Message((e.Committed ? EndedAtOwnCommitText() : EndedBeforeCommitText())
                             + QStringLiteral("\r\n以降のバッチは実行していません。"
                                              "サーバーでオブジェクトの状態を確認してください。"
                                              "入力した内容はそのまま残っています。"),
                         MB_OK | MB_ICONWARNING);
        throw EAbort();
    } catch (const EDDLOutcomeUnknown &e) {
        // Neither rolled back for certain nor applied: the user looks at the
        // server; the window keeps what was typed.
        RestoreXactAbort(m_owner, m_xactAbort);
        services.Message(
            (e.Cancelled ? QStringLiteral("処理を中断しましたが、") : QStringLiteral("エラーが発生しましたが、"))
                + QStringLiteral("変更が適用されたかどうかを確認できませんでした。\r\n"
                                 "サーバーでオブジェクトの状態を確認してください。"
                                 "入力した内容はそのまま残っています。")
                + (e.Error.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + e.Error),
            MB_OK | MB_ICONWARNING);
        throw EAbort();
    } catch (const EDDLRolledBack &e) {
        // The run rolled back at once; what is left is the session's own.
        RestoreXactAbort(m_owner, m_xactAbort);
        if (e.Cancelled) {
            services.Message(QStringLiteral("処理を中断したため、変更はすべてロールバックされました。\r\n"
                                            "オブジェクトには何も適用されていません。"),
                             MB_OK | MB_ICONINFORMATION);
        } else {
            services.Message(QStringLiteral("エラーが発生したため、変更はすべてロールバックされました。\r\n"
                                            "オブジェクトには何も適用されていません。\r\n\r\n")
                                 + e.Error,
                             MB_OK | MB_ICONERROR);
        }
        throw EAbort();
    } catch (...) {
        // No run window said what became of the transaction (it went with
        // the main window, or the run never started): nothing may stay.
        EndFailedTransaction(m_owner, m_xactAbort);
        throw;
    }
}

void TfrmObjectEditor::Compile()
{
    if (m_busy)
        return;
    m_busy = true;
    struct Reset
    {
        bool &b;
        ~Reset() { b = false; }
    } reset{m_busy};

    ExitActiveControl();
    CheckFields();
    const TCompileRoad road = CompileRoad();
    struct Tree
    {
        TfrmObject *owner;
        int unwinding = std::uncaught_exceptions();
        // Rebuilt also when the compile ends in an exception: a failure of
        // the rebuild (the link lost for both) then gives way to that one,
        // which the user is told of, instead of ending the program.
        ~Tree() noexcept(false)
        {
            if (!owner)
                return;
            if (std::uncaught_exceptions() == unwinding) {
                owner->ShowTree();
                return;
            }
            try {
                owner->ShowTree();
            } catch (...) {
            }
        }
    } tree{road.ShowTree ? m_connection : nullptr};

    QStringList sql = BuildCompileScript();
    const TEditorServices &services = EditorServices();
    if (sql.isEmpty() || TrimBlanks(sql.join(QString())).isEmpty()) {
        Ask(QStringLiteral("変更箇所が見つかりませんでした。"),
            MB_OK | (road.WarnNothingChanged ? MB_ICONWARNING : MB_ICONINFORMATION));
        SetIsNew(false);
        ChangedIsNew();
        LoadAll();
        return;
    }
    const TCompileNames n = CompileNames();
    const bool recreates = RecreatesObject();
    std::optional<TOneTransactionCompile> change;
    if (recreates || road.OneTransaction) {
        // Read before the drop takes them with the object.
        if (recreates) {
            const QStringList back = DropGiveBack(n);
            // A script may end without "go" (an index's REBUILD tail).
            const auto last =
                std::find_if(sql.crbegin(), sql.crend(), [](const QString &line) { return !line.trimmed().isEmpty(); });
            if (!back.isEmpty() && last != sql.crend() && !IsDDLBatchEnd(last->trimmed()))
                sql << QStringLiteral("go");
            sql << back;
        }
        change.emplace(m_connection);
        sql = change->Wrap(sql);
    } else if (road.OwnTransaction) {
        // The script never turns XACT_ABORT on: nothing to set back.
        change.emplace(m_connection, true);
    }
    if (!services.Preview(sql, n.PreviewDatabase, n.Schema, n.Name))
        return;
    if (!IsNew())
        services.SaveBefore(m_connection, n.HistoryDatabase, n.Schema, n.HistoryObjectName(), n.Kind);
    // A run stopped at a failing batch raises EAbort (its error was shown in
    // the execution window) and ends the road here, unless the editor
    // reloads after it.
    TfraGrant *grant = GrantChangeFrame();
    QString grantOutcome;
    const auto run = [&] {
        if (grant) {
            grantOutcome = RunGrantChange(grant, sql);
            return;
        }
        if (road.WaitForRunEnd) {
            bool stopped = false;
            bool cancelled = false;
            try {
                services.Execute(m_connection, sql);
            } catch (const EDDLRunStopped &e) {
                stopped = true;
                cancelled = e.Cancelled;
            } catch (const EAbort &) {
                stopped = true;
            }
            if (stopped && services.WaitRun)
                services.WaitRun();
            if (cancelled) {
                // A stop ends as a refused batch does: what the script left
                // open is rolled back and the window keeps what was typed.
                switch (EndScriptTransaction(m_connection)) {
                case TScriptRollback::RolledBack:
                    services.Message(QStringLiteral("処理を中断したため、変更はすべてロールバックされました。\r\n"
                                                    "オブジェクトには何も適用されていません。"),
                                     MB_OK | MB_ICONINFORMATION);
                    break;
                case TScriptRollback::NothingOpen:
                    services.Message(QStringLiteral("処理を中断しました。中断する前に実行された文は適用されています。"
                                                    "\r\n以降の文は実行していません。"),
                                     MB_OK | MB_ICONWARNING);
                    break;
                case TScriptRollback::Unknown: services.Message(UnknownRunEnd(), MB_OK | MB_ICONWARNING); break;
                }
                throw EAbort();
            }
            if (services.FailedBatches && services.FailedBatches() > 0) {
                // A batch the server refused to compile leaves the script's
                // transaction open: nothing of it may stay.
                if (EndScriptTransaction(m_connection) == TScriptRollback::Unknown)
                    services.Message(UnknownRunEnd(), MB_OK | MB_ICONWARNING);
                throw EAbort();
            }
            return;
        }
        if (!road.ReloadAfterFailedRun) {
            services.Execute(m_connection, sql);
            return;
        }
        try {
            services.Execute(m_connection, sql);
        } catch (const EAbort &) {
        }
    };
    if (change) {
        // A refused change ends the road here, the window as the user left it.
        change->Run(sql);
    } else if (road.CommitAround) {
        // The script's own transaction is the outermost one: none begins
        // until the run has ended (some statements, CREATE DATABASE,
        // refuse one).
        std::optional<TCommitFirst> first;
        CommitAheadOfChange(first, SessionConnection(m_connection));
        run();
    } else {
        run();
    }
    TCompileNames after = n;
    AfterExecute(after);
    services.SaveAfter(m_connection, after.HistoryDatabase, after.Schema, after.HistoryObjectName(), after.Kind);
    SetIsNew(false);
    ChangedIsNew();
    if (grant) {
        ReloadAfterGrantRun(grant, grantOutcome);
        return;
    }
    LoadAll();
}

void TfrmObjectEditor::ReloadAfterGrantRun(TfraGrant *grant, const QString &outcome,
                                           const std::function<void()> &reload)
{
    // The run's link dropped and stayed lost: the run told the loss.
    const TFDConnection *session = SessionConnection(m_connection);
    const bool lostInRun = session && !session->LinkUp();
    try {
        if (reload)
            reload();
        else
            LoadAll();
    } catch (const EAbort &) {
        // The reload said itself why it read nothing (the object is gone).
        KeepGrantChanges(grant);
        if (!outcome.isEmpty())
            Ask(outcome + grant->RunOutcomeListText(false), MB_OK | MB_ICONWARNING);
        throw;
    } catch (const std::exception &e) {
        // The list is as it was before the run; the reload cleared the
        // window's modified mark all the same.
        KeepGrantChanges(grant);
        const auto *db = dynamic_cast<const EDBError *>(&e);
        const bool lost = lostInRun && db && db->Kind() == TDBErrorKind::LinkLost;
        QString text = outcome.isEmpty() ? QString() : outcome + grant->RunOutcomeListText(false);
        if (!lost) {
            const QString error = QString::fromUtf8(e.what());
            text = text.isEmpty() ? error : text + QStringLiteral("\r\n\r\n") + error;
        }
        if (!text.isEmpty())
            Ask(text, MB_OK | (lost || !outcome.isEmpty() ? MB_ICONWARNING : MB_ICONERROR));
        throw EAbort();
    }
    KeepGrantChanges(grant);
    if (!outcome.isEmpty())
        Ask(outcome + grant->RunOutcomeListText(true), MB_OK | MB_ICONWARNING);
}

QString TfrmObjectEditor::RunGrantChange(TfraGrant *grant, const QStringList &sql)
{
    const TEditorServices &services = EditorServices();
    const int runs = TfrmDDLExec::RunCount();
    bool stopped = false;
    {
        // The statements stay in the session's transaction, with its
        // XACT_ABORT off for the run: a refusal undoes only its own, and
        // where the server ended the transaction the run stops.
        const TDDLRowRun rows(SessionConnection(m_connection));
        try {
            services.Execute(m_connection, sql);
        } catch (const EAbort &) {
            stopped = true;
        }
        // A run paused at a refusal waits for 継続 or 中止: what stands is
        // known once its window is closed.
        if (stopped && services.WaitRun)
            services.WaitRun();
    }
    if (TfrmDDLExec::RunCount() == runs) {
        if (stopped)
            throw EAbort();
        return {};
    }
    QList<QStringList> sent;
    QList<bool> ran;
    QList<bool> rolledBack;
    for (const TDDLBatchResult &batch : TfrmDDLExec::Results()) {
        sent << batch.Lines;
        ran << batch.Ran;
        rolledBack << batch.RolledBack;
    }
    return grant->TakeRunOutcome(sent, ran, rolledBack, TfrmDDLExec::ReachedEnd());
}

void TfrmObjectEditor::KeepGrantChanges(TfraGrant *grant)
{
    if (grant && grant->IsChanged())
        SetModified(true);
}

QStringList TfrmObjectEditor::DropGiveBack(const TCompileNames &names) const
{
    // Every part is read before anything is sent; one that cannot be read
    // stops the change, named with the others.
    TDropKeep keep(m_connection);
    TKeepTarget target = GiveBackTarget(names);
    const QStringList kept = KeptParts(keep, names);
    QStringList lines;
    if (KeepsPermissions() && m_connection->DBVer >= 9) {
        // Column permissions and codes of any name go with the object too.
        lines << PermissionsBack(target, keep.Permissions(names.HistoryDatabase, names.Schema, names.Name));
    } else if (KeepsPermissions()) {
        keep.Read(QStringLiteral("権限"),
                  BracketCatalogName(names.Schema) + QLatin1Char('.') + BracketCatalogName(names.Name), [&] {
                      for (const QString &item :
                           ObjectPermissionScript(m_connection, names.HistoryDatabase, names.Schema, names.Name))
                          lines << item.split(kCRLF);
                  });
    }
    const QList<TKeptProperty> properties = KeptProperties(keep, names);
    ReadParentType(keep, names.HistoryDatabase, target, properties);
    lines << PropertiesBack(target, properties);
    keep.ThrowIfUnread(QStringLiteral("オブジェクトの再作成"));
    // The statements name schema and object: they run in its database,
    // wherever the text has left the session.
    if (!lines.isEmpty() && !names.HistoryDatabase.isEmpty())
        lines = QStringList{TrimBlanks(UseText(names.HistoryDatabase)), QStringLiteral("go")} + lines;
    return kept + lines;
}

TKeepTarget TfrmObjectEditor::GiveBackTarget(const TCompileNames &names) const
{
    return {names.Schema, names.Name, false};
}

QList<TKeptProperty> TfrmObjectEditor::KeptProperties(TDropKeep &keep, const TCompileNames &names) const
{
    return keep.Properties(names.HistoryDatabase, names.Schema, names.Name);
}

QStringList TfrmObjectEditor::DeleteScript() const
{
    // Items may hold several lines ("use [db]" CR LF "go"): the script is
    // split into batches at lines that read "go", so hand it over by line.
    QStringList sql;
    for (const QString &item : DatabaseLine() + BuildDropScript())
        sql << item.split(kCRLF);
    return sql;
}

void TfrmObjectEditor::RunDrop(const QStringList &sql)
{
    TSQLWaitCursor wait;
    m_connection->ExecuteSQL(sql, false);
}

void TfrmObjectEditor::SaveScriptFile(const QString &schema, const QString &name, const QStringList &lines)
{
    const QString folder = zkOption.FileDir;
    const QString unique = MakeUniqueFileName(folder + RemoveInvalidFileChars(schema) + QLatin1Char('.')
                                              + RemoveInvalidFileChars(name) + QStringLiteral(".sql"));
    const QString proposed = QFileInfo(unique).fileName();
    QString file = SaveFileName
                       ? SaveFileName(this, folder, proposed)
                       : QFileDialog::getSaveFileName(this, QStringLiteral("名前を付けて保存"), folder + proposed,
                                                      QStringLiteral("SQLファイル(*.sql);;すべてのファイル(*)"));
    if (file.isEmpty())
        return;
    file = CompleteSaveFileName(file, QStringLiteral(".sql"));
    if (file.isEmpty())
        return;
    const QString text = ListToText(lines);
    WriteTextFile(file, text, GetFileEncoding(), false);
    if (const QString lost = ReplacedCharactersWarning(text, GetFileEncoding()); !lost.isEmpty())
        Ask(lost, MB_OK | MB_ICONWARNING);
    else
        Ask(QStringLiteral("スクリプトが出力されました。"), MB_OK | MB_ICONINFORMATION);
    zkOption.FileDir = QFileInfo(file).absolutePath() + QLatin1Char('/');
}

void TfrmObjectEditor::Reload()
{
    if (m_busy)
        return;
    if (Modified() || PendingChanges()) {
        m_busy = true;
        const int answer = Ask(QStringLiteral("全ての変更を取り消しますか？"), MB_YESNO | MB_ICONQUESTION);
        m_busy = false;
        if (answer != IDYES)
            return;
    }
    if (!IsNew() || LoadsNewObject())
        LoadAll();
    else if (!DropNewObjectChanges(m_pages ? m_pages->currentIndex() : -1))
        SetModified(false);
}

void TfrmObjectEditor::Delete()
{
    if (IsNew() || m_busy)
        return;
    m_busy = true;
    const int answer = Ask(QStringLiteral("オブジェクトを削除しますか？"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    m_busy = false;
    if (answer != IDYES)
        return;
    RunDrop(DeleteScript());
    Ask(QStringLiteral("オブジェクトが削除されました。"), MB_OK | MB_ICONINFORMATION);
    SetModified(false);
    Close();
}

TzkObjectPages *TfrmObjectEditor::CreatePages(QWidget *parent)
{
    auto *pages = new TzkObjectPages(parent);
    m_pages = pages;
    pages->Bar()->Changing = [this](int index) { return TabChanging(index); };
    connect(pages, &QTabWidget::currentChanged, this, [this] { pagObjectChange(); });
    return pages;
}

bool TfrmObjectEditor::TabChanging(int index)
{
    Q_UNUSED(index)
    if (m_busy)
        return false;
    if (!Modified())
        return true;
    m_busy = true;
    const int answer =
        Ask(QStringLiteral("情報が変更されています。コンパイルしますか？"), MB_YESNOCANCEL | MB_ICONQUESTION);
    m_busy = false;
    if (answer == IDCANCEL)
        return false;
    if (answer == IDNO) {
        // The page changes in the window opened anew.
        if (IsNew() && !LoadsNewObject() && DropNewObjectChanges(index))
            return false;
        SetModified(false);
        return true;
    }
    try {
        Compile();
    } catch (const EAbort &) {
        // The road ended early (a field, a cancelled preview, a stopped
        // run): the changes stay and so does the page.
    }
    return !Modified();
}

// A new object's changes are dropped by opening its window anew, on `page`:
// its defaults are what the window showed when it opened, and no editor
// keeps them apart from what was typed since. False for a window the opening
// table did not make: it keeps its values.
bool TfrmObjectEditor::DropNewObjectChanges(int page)
{
    if (!CanOpenWindowAgain(this))
        return false;
    // After the tab bar's or the command's own handling has returned, and
    // outside any statement's wait (the new window reads its object): this
    // window closes.
    TDBWait::WhenNoneWaits(this, [this, page] { OpenNewAgain(page); });
    return true;
}

void TfrmObjectEditor::OpenNewAgain(int page)
{
    auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    const QRect geometry = frame ? frame->geometry() : QRect();
    const bool maximized = frame && frame->isMaximized();
    QWidget *fresh = nullptr;
    try {
        fresh = OpenWindowAgain(this);
    } catch (const EAbort &) {
        return;
    } catch (const std::exception &e) {
        // The changes stay, and so does this window.
        TzkApplication::HandleException(e);
        return;
    }
    auto *editor = qobject_cast<TfrmObjectEditor *>(fresh);
    if (!editor)
        return;
    if (auto *to = qobject_cast<QMdiSubWindow *>(editor->parentWidget()); to && frame) {
        if (maximized)
            to->showMaximized();
        else
            to->setGeometry(geometry);
    }
    if (editor->m_pages && page >= 0 && page < editor->m_pages->count() && editor->m_pages->isTabVisible(page))
        editor->m_pages->setCurrentIndex(page);
    SetModified(false);
    Close();
}

void TfrmObjectEditor::pagObjectChange()
{
    if ((IsNew() && !LoadsNewObject()) || !m_shown)
        return;
    if (FreezePageChange())
        setUpdatesEnabled(false);
    struct Thaw
    {
        QWidget *w;
        ~Thaw() { w->setUpdatesEnabled(true); }
    } thaw{this};
    LoadAll();
}

void TfrmObjectEditor::LoadWindowLayout()
{
    TzkRegistry reg;
    if (!reg.OpenKeyReadOnly(ZK_REG_ROOT + QStringLiteral("\\GUI\\") + LayoutKey()))
        return;
    resize(reg.GetInteger(QStringLiteral("Width"), width()), reg.GetInteger(QStringLiteral("Height"), height()));
}

void TfrmObjectEditor::SaveWindowLayout()
{
    // An MDI child is maximised or minimised through its frame.
    const auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    const Qt::WindowStates state = frame ? frame->windowState() : windowState();
    if (state & (Qt::WindowMinimized | Qt::WindowMaximized))
        return;
    TzkRegistry reg;
    if (!reg.OpenKey(ZK_REG_ROOT + QStringLiteral("\\GUI\\") + LayoutKey(), true))
        return;
    reg.WriteInteger(QStringLiteral("Width"), width());
    reg.WriteInteger(QStringLiteral("Height"), height());
}

void TfrmObjectEditor::WriteScriptTo(const TScriptOption &options, TScriptSink &sink)
{
    m_scriptMode = true;
    SourceMode = smText;
    m_options = &options;
    // A hidden window skips InitForm, but its catalogue queries still run
    // on the connection.
    BindQueries();
    SetIsNew(false);
    try {
        LoadAll();
    } catch (const EAbort &) {
        return; // a missing object writes nothing
    }
    WriteScriptLines(BuildScript(options.Drop), options, sink);
    AfterScript(options, sink);
}

void TfrmObjectEditor::WriteScriptLines(const QStringList &items, const TScriptOption &options, TScriptSink &sink)
{
    QStringList lines;
    for (const QString &item : items)
        lines << item.split(kCRLF);
    RemoveRepeatedUse(lines);
    if (options.NullLine)
        RemoveEmptyCodeLines(lines);
    if (lines.isEmpty())
        return;
    sink.Write(lines.join(kCRLF) + kCRLF);
}

void TfrmObjectEditor::PrepareHidden(const QString &database, const QString &schema, const QString &objectName,
                                     bool scriptMode, const TScriptOption *options)
{
    SetNames(database, schema, objectName);
    m_scriptMode = scriptMode;
    SourceMode = scriptMode ? smText : smShow;
    m_options = options;
    m_hidden = true;
    BindQueries();
    SetIsNew(false);
}

TCatalogDialect TfrmObjectEditor::Dialect() const
{
    TCatalogDialect d = DialectOf(m_connection);
    d.ServerVer = m_serverVer;
    return d;
}

TDDLContext TfrmObjectEditor::DDLContext() const
{
    TDDLContext c;
    c.Dialect = Dialect();
    c.ScriptMode = m_scriptMode;
    c.Options = &Options();
    c.LogonDatabase = m_connection->g_DataBase;
    c.CurrentSchema = m_connection->GetCurrentSchema();
    return c;
}

TFDQuery *TfrmObjectEditor::OpenCatalogSQL(const QString &sql, const QStringList &params)
{
    return m_connection->OpenSQL(m_connection->Use(FDatabase) + sql, params);
}

void TfrmObjectEditor::UseObjectDatabase()
{
    if (!FDatabase.isEmpty())
        m_connection->ExecuteSQL(m_connection->Use(FDatabase));
}

TFDQuery *TfrmObjectEditor::OpenUnprefixedSQL(const QString &sql, const QStringList &params)
{
    UseObjectDatabase();
    return m_connection->OpenSQL(sql, params);
}

QWidget *TfrmObjectEditor::CreateCommandBar(QWidget *parent)
{
    tolCmd = new QWidget(parent);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    new TzkWrapLayout(tolCmd);
    btnCompile = AddCommandButton(actCompile, QStringLiteral("btnCompile"));
    btnDelete = AddCommandButton(actDelete, QStringLiteral("btnDelete"));
    btnRollback = AddCommandButton(actRefresh, QStringLiteral("btnRollback"));
    btnExit = AddCommandButton(actExit, QStringLiteral("btnExit"));
    return tolCmd;
}

QToolButton *TfrmObjectEditor::AddCommandButton(QAction *action, const QString &name, int position)
{
    auto *button = new QToolButton(tolCmd);
    button->setObjectName(name);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // A tool bar's button never takes the focus: a new window's focus went to
    // its first command (Compile, or Delete once Compile was disabled), where
    // a key meant for the first field ran it.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(kCommandButtonWidth);
    static_cast<TzkWrapLayout *>(tolCmd->layout())->insertWidgetAt(position, button);
    return button;
}

QWidget *TfrmObjectEditor::CreateColorPanel(QWidget *parent)
{
    pnlPersonalColor = NewConnectionColorStrip(parent);
    return pnlPersonalColor;
}

void TfrmObjectEditor::CodeAssist(const QPoint &caret)
{
    CodeAssist(SourceEditor(), caret);
}

void TfrmObjectEditor::CodeAssist(TzkMemo *memo, const QPoint &caret)
{
    CodeAssistIn(memo, caret, m_connection->dmSQLServer ? m_connection->dmSQLServer->DataBase() : QString(),
                 m_connection->GetCurrentSchema());
}

void TfrmObjectEditor::CodeAssistIn(TzkMemo *memo, const QPoint &caret, const QString &database, const QString &schema)
{
    if (!memo || !m_connection->dmSQLServer)
        return;
    qryCodeAssist->SetConnection(m_connection->dmSQLServer->Connection);
    CodeAssistCandidates(memo, this, qryCodeAssist, database, schema, m_connection->DBVer, caret.x(), caret.y());
}

void TfrmObjectEditor::TakeCodeAssist(TzkMemo *memo)
{
    disconnect(memo, &TEditor::CodeAssist, nullptr, nullptr);
    connect(memo, &TEditor::CodeAssist, this, [this, memo](const QPoint &caret) { CodeAssist(memo, caret); });
}
