#include "tools/fanalyze.h"

#include "connection/fobject.h"
#include "connection/fobject_loop.h"
#include "connection/fobject_open.h"
#include "connection/rowrun.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkstdctl.h"
#include "core/zkapp.h"
#include "core/zkCommonData.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_text.h"
#include "platform/db/db.h"
#include "platform/db/dberror.h"
#include "platform/rtl/exceptions.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

constexpr int kTable = 45;
constexpr int kView = 47;

} // namespace

// --- Statements -------------------------------------------------------------------------------

QString AnalyzeUpdateSQL(const QString &database, const QString &schema, const QString &name, TAnalyzeSample sample,
                         const QString &sampleText)
{
    QString sql = QStringLiteral("USE ") + BracketCatalogName(database) + QStringLiteral(" UPDATE STATISTICS ")
                  + BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(name);
    if (sample == TAnalyzeSample::Rows)
        sql += QStringLiteral(" WITH SAMPLE ") + sampleText + QStringLiteral(" ROWS");
    else if (sample == TAnalyzeSample::Percent)
        sql += QStringLiteral(" WITH SAMPLE ") + sampleText + QStringLiteral(" PERCENT");
    return sql;
}

QString AnalyzeDropSQL(const QString &database, const QString &schema, const QString &table, const QString &stat)
{
    // The schema is named: the table alone would be looked up in the
    // login's default schema.
    return QStringLiteral("USE ") + BracketCatalogName(database) + QStringLiteral(" DROP STATISTICS ")
           + BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(table) + QLatin1Char('.')
           + BracketCatalogName(stat);
}

QString AnalyzeStatListSQL(const QString &use, int version)
{
    // An index's own statistics go only with their index: they are left
    // out, so that every DROP STATISTICS sent can succeed.
    if (version >= 9)
        // The schema of an object is its schema_id; sysobjects.uid joined
        // with the principals would name other objects' statistics.
        return use + QStringLiteral("SELECT st.name AS [Name] FROM sys.stats AS st ")
               + QStringLiteral("INNER JOIN sys.objects AS tbl ON st.object_id = tbl.object_id ")
               + QStringLiteral("WHERE (tbl.type in ('U', 'S', 'V')) and tbl.is_ms_shipped = 0 ")
               + QStringLiteral("and (tbl.name = :NAME and schema_name(tbl.schema_id) = :OWNER) ")
               + QStringLiteral("and not exists (select * from sys.indexes AS ix ")
               + QStringLiteral("where ix.object_id = st.object_id and ix.index_id = st.stats_id) ")
               + QStringLiteral("ORDER BY [Name] ASC");
    return use + QStringLiteral("SELECT st.name AS [Name] FROM dbo.sysobjects AS tbl ")
           + QStringLiteral("INNER JOIN sysusers AS stbl ON stbl.uid = tbl.uid ")
           + QStringLiteral("INNER JOIN dbo.sysindexes st ON (")
           + QStringLiteral("(st.indid <> 0 and st.indid <> 255) and 0 = OBJECTPROPERTY(st.id,'IsMSShipped')) ")
           + QStringLiteral("AND (st.id=tbl.id) ")
           + QStringLiteral("WHERE (tbl.type in ('U', 'S', 'V')) and (tbl.name = :NAME and stbl.name= :OWNER) ")
           + QStringLiteral("and INDEXPROPERTY(st.id, st.name, 'IsStatistics') = 1 ")
           + QStringLiteral("ORDER BY [Name] ASC");
}

QString AnalyzeSampleError(TAnalyzeSample sample, const QString &sampleText)
{
    if (sample == TAnalyzeSample::Full)
        return QString();
    const QString text = sampleText.trimmed();
    if (text.isEmpty())
        return QStringLiteral("サンプル数を入力して下さい。");
    bool isNumber = false;
    const qlonglong value = text.toLongLong(&isNumber);
    if (!isNumber || value < 0)
        return QStringLiteral("サンプル数は0以上の整数で入力して下さい。");
    // The server would refuse more than the whole table only after the
    // earlier objects were done.
    if (sample == TAnalyzeSample::Percent && value > 100)
        return QStringLiteral("サンプル数を％で指定する場合は100以下で入力して下さい。");
    return QString();
}

// --- The dialog --------------------------------------------------------------------------------

void TfrmAnalyze::ShowWindow(TfrmObject *AOwner)
{
    if (!AOwner)
        return;
    // On the heap: a form goes with its owner, whatever holds it.
    QPointer<TfrmAnalyze> dialog = new TfrmAnalyze(AOwner);
    dialog->PrepareStatQuery();
    if (zkMainForm)
        dialog->setParent(zkMainForm->Window(), Qt::Dialog | Qt::WindowStaysOnTopHint);
    dialog->CentreOnScreen();
    dialog->ShowModal();
    delete dialog.data();
}

void TfrmAnalyze::CentreOnScreen()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

TfrmAnalyze::TfrmAnalyze(TfrmObject *AOwner)
    : TzkForm(AOwner)
{
    setObjectName(QStringLiteral("frmAnalyze"));
    setWindowTitle(QStringLiteral("統計情報"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);

    auto *root = new QVBoxLayout(this);
    pnlMain = new QFrame(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    static_cast<QFrame *>(pnlMain)->setFrameShape(QFrame::StyledPanel);
    static_cast<QFrame *>(pnlMain)->setFrameShadow(QFrame::Sunken);
    auto *main = new QVBoxLayout(pnlMain);
    rdoComp = new QRadioButton(QStringLiteral("正確な統計を収集する"), pnlMain);
    rdoComp->setObjectName(QStringLiteral("rdoComp"));
    rdoEst = new QRadioButton(QStringLiteral("推定の統計を収集する"), pnlMain);
    rdoEst->setObjectName(QStringLiteral("rdoEst"));
    rdoDel = new QRadioButton(QStringLiteral("統計情報を削除する"), pnlMain);
    rdoDel->setObjectName(QStringLiteral("rdoDel"));
    auto *modes = new QButtonGroup(this);
    for (QRadioButton *b : {rdoComp, rdoEst, rdoDel})
        modes->addButton(b);
    main->addWidget(rdoComp);
    main->addWidget(rdoEst);

    pnlSample = new QWidget(pnlMain);
    pnlSample->setObjectName(QStringLiteral("pnlSample"));
    auto *sample = new QHBoxLayout(pnlSample);
    sample->setContentsMargins(24, 0, 0, 0);
    lblSample = new QLabel(QStringLiteral("サンプル数"), pnlSample);
    txtSample = new TzkNumEdit(pnlSample);
    txtSample->setObjectName(QStringLiteral("txtSample"));
    txtSample->setMaximumWidth(90);
    rdoRows = new QRadioButton(QStringLiteral("行"), pnlSample);
    rdoRows->setObjectName(QStringLiteral("rdoRows"));
    rdoPer = new QRadioButton(QStringLiteral("％"), pnlSample);
    rdoPer->setObjectName(QStringLiteral("rdoPer"));
    auto *units = new QButtonGroup(this);
    units->addButton(rdoRows);
    units->addButton(rdoPer);
    sample->addWidget(lblSample);
    sample->addWidget(txtSample);
    sample->addWidget(rdoRows);
    sample->addWidget(rdoPer);
    sample->addStretch(1);
    main->addWidget(pnlSample);
    main->addWidget(rdoDel);
    root->addWidget(pnlMain);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("開始"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter in the sample field must not start a run by itself.
    btnOk->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    root->addLayout(buttons);

    qryStat = new TFDQuery(this);
    qryStat->setObjectName(QStringLiteral("qryStat"));

    rdoComp->setChecked(true);
    rdoRows->setChecked(true);
    txtSample->setText(QStringLiteral("1024"));
    for (QRadioButton *b : {rdoComp, rdoEst, rdoDel})
        connect(b, &QRadioButton::toggled, this, [this] { rdoModeClick(); });
    connect(rdoPer, &QRadioButton::clicked, this, [this] { rdoPerClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        try {
            btnOkClick();
        } catch (const std::exception &e) {
            TzkApplication::HandleException(e);
        }
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    rdoModeClick();

    InitForm();
    adjustSize();
}

TfrmAnalyze::~TfrmAnalyze() = default;

TfrmObject *TfrmAnalyze::Connection() const
{
    return OwnerForm() ? dynamic_cast<TfrmObject *>(OwnerForm()->Form()) : nullptr;
}

void TfrmAnalyze::PrepareStatQuery()
{
    TfrmObject *owner = Connection();
    if (!owner)
        return;
    QString database;
    if (owner->lstObject) {
        const int item = owner->lstObject->SelectedIndex();
        if (item >= 0)
            database = owner->lstObject->Item(item).SubItem(0);
    }
    qryStat->Close();
    qryStat->SetSQL(AnalyzeStatListSQL(owner->Use(database), owner->DBVer));
}

void TfrmAnalyze::rdoModeClick()
{
    const bool on = rdoEst->isChecked();
    lblSample->setEnabled(on);
    txtSample->setEnabled(on);
    rdoRows->setEnabled(on);
    rdoPer->setEnabled(on);
}

void TfrmAnalyze::rdoPerClick()
{
    bool isNumber = false;
    const double value = txtSample->text().trimmed().toDouble(&isNumber);
    if (rdoPer->isChecked() && isNumber && value > 100)
        txtSample->setText(QStringLiteral("100"));
}

void TfrmAnalyze::btnCancelClick()
{
    Close();
}

void TfrmAnalyze::ProcessItem(TfrmObject *owner, const QString &database, const QString &schema, const QString &name,
                              int *sent)
{
    if (rdoComp->isChecked()) {
        owner->ExecuteSQL(AnalyzeUpdateSQL(database, schema, name, TAnalyzeSample::Full, QString()));
        return;
    }
    if (rdoEst->isChecked()) {
        owner->ExecuteSQL(AnalyzeUpdateSQL(database, schema, name, Sample(), txtSample->text().trimmed()));
        return;
    }
    // The names first: the drops run on the same session.
    QStringList stats;
    qryStat->Close();
    qryStat->ParamByName(QStringLiteral("NAME")).SetAsWideString(name);
    qryStat->ParamByName(QStringLiteral("OWNER")).SetAsWideString(schema);
    qryStat->Open();
    for (; !qryStat->Eof(); qryStat->Next())
        stats << qryStat->Fields(0)->AsString();
    qryStat->Close();
    // The list holds no index's own statistics: a refused drop is a
    // failure like any other and ends the run.
    for (const QString &stat : std::as_const(stats)) {
        owner->ExecuteSQL(AnalyzeDropSQL(database, schema, name, stat));
        if (sent)
            ++*sent;
    }
}

TAnalyzeSample TfrmAnalyze::Sample() const
{
    if (!rdoEst->isChecked())
        return TAnalyzeSample::Full;
    return rdoPer->isChecked() ? TAnalyzeSample::Percent : TAnalyzeSample::Rows;
}

void TfrmAnalyze::btnOkClick()
{
    TfrmObject *owner = Connection();
    if (!owner || !owner->lstObject)
        return;
    if (const QString error = AnalyzeSampleError(Sample(), txtSample->text()); !error.isEmpty()) {
        ShowAppMessage(error, MB_OK | MB_ICONWARNING);
        txtSample->setFocus();
        txtSample->selectAll();
        return;
    }
    const bool drop = rdoDel->isChecked();
    // After a run the processed objects are unselected and the dialog stays:
    // a second 開始 (or "collect, then delete") would report done having
    // sent nothing.
    const QList<int> selected = owner->lstObject->SelectedItems();
    if (std::none_of(selected.cbegin(), selected.cend(), [owner](int item) {
            const int kind = owner->lstObject->Item(item).ImageIndex;
            return kind == kTable || kind == kView;
        })) {
        ShowAppMessage(QStringLiteral("処理するテーブルまたはビューが選択されていません。"), MB_OK | MB_ICONWARNING);
        return;
    }
    const int total = owner->lstObject->SelCount();
    int reached = 0;
    // The objects done, by name and list item, in order.
    QStringList done;
    QList<int> doneItems;
    QStringList rolledBack;
    QStringList notKnown;
    QString partly;
    bool cancelled = false;
    std::exception_ptr failure;
    {
        TListLoopGuard guard(owner);
        try {
            // The statements stay in the session's transaction, with its
            // XACT_ABORT off for the run: a refused one undoes only itself,
            // never the user's work or the drops before it.
            TRowRunTransaction transaction(owner->dmSQLServer ? owner->dmSQLServer->Connection : nullptr);
            ForEachSelectedItem(owner, true, [&](int item, const TzkListItem &listed) {
                ++reached;
                if (listed.ImageIndex != kTable && listed.ImageIndex != kView)
                    return;
                const QString name =
                    listed.SubItem(0) + QLatin1Char('.') + listed.SubItem(1) + QLatin1Char('.') + listed.Caption;
                int sent = 0;
                transaction.RowStarts();
                try {
                    ProcessItem(owner, listed.SubItem(0), listed.SubItem(1), listed.Caption, &sent);
                } catch (const std::exception &e) {
                    // The drops the server undid with its transaction (an
                    // update of statistics is kept at once, whatever becomes
                    // of it): not done, and selected again; the object's own
                    // drops went with them.
                    // A statement the link took outside a transaction may
                    // have run: the object (and those whose lost commit it
                    // was) is neither done nor partly done.
                    QList<int> waiting;
                    QList<int> undone;
                    if (transaction.NotKnown(e, &waiting)) {
                        sent = 0;
                        for (int k : std::as_const(waiting)) {
                            const qsizetype at = doneItems.indexOf(k);
                            if (at < 0)
                                continue;
                            notKnown << done.takeAt(at);
                            doneItems.removeAt(at);
                            owner->lstObject->SetSelected(k, true);
                        }
                        notKnown << name;
                    } else if (drop && transaction.Ended(e, &undone)) {
                        sent = 0;
                        for (int k : std::as_const(undone)) {
                            const qsizetype at = doneItems.indexOf(k);
                            if (at < 0)
                                continue;
                            rolledBack << done.takeAt(at);
                            doneItems.removeAt(at);
                            owner->lstObject->SetSelected(k, true);
                        }
                    }
                    // A drop stopped after some of the object's statistics.
                    if (sent > 0)
                        partly = name;
                    throw;
                }
                transaction.RowDone(item);
                done << name;
                doneItems << item;
            });
        } catch (const EDBError &e) {
            // ESC during a statement ends the run as ESC between items does.
            if (e.Kind() == TDBErrorKind::Cancelled)
                cancelled = true;
            else
                failure = std::current_exception();
        } catch (const std::exception &) {
            failure = std::current_exception();
        }
    }
    // How far the run got, for a run that did not reach its end.
    const auto progress = [&done, &rolledBack, &notKnown, &partly] {
        // A long selection is told in part.
        const auto named = [](const QStringList &names) {
            constexpr int kShown = 20;
            QString text;
            for (int i = 0; i < names.size() && i < kShown; ++i)
                text += QStringLiteral("\n  ") + names.at(i);
            if (names.size() > kShown)
                text += QStringLiteral("\n  … 他 %1 件").arg(names.size() - kShown);
            return text;
        };
        QString text = QStringLiteral("\n\n処理を終えたオブジェクト:");
        if (done.isEmpty())
            text += QStringLiteral(" なし");
        text += named(done);
        if (!rolledBack.isEmpty())
            text += QStringLiteral("\nロールバックで元に戻ったオブジェクト:") + named(rolledBack);
        if (!notKnown.isEmpty())
            text += QStringLiteral("\n実行したかどうかを確認できないオブジェクト:") + named(notKnown);
        if (!partly.isEmpty())
            text += QStringLiteral("\n一部の統計情報だけを削除したオブジェクト:\n  ") + partly;
        return text;
    };
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            // The server's text, and how far the run got: a drop cannot be
            // taken back, and the objects after a failed collection were
            // never reached.
            // A run whose last statement may have run is never told failed.
            const QString headline =
                !notKnown.isEmpty() ? (drop ? QStringLiteral("統計情報の削除が完了したかどうかを確認できません。\n")
                                            : QStringLiteral("統計情報の収集が完了したかどうかを確認できません。\n"))
                : drop ? QStringLiteral("統計情報の削除に失敗しました。\n")
                       : QStringLiteral("統計情報の収集に失敗しました。\n");
            ShowAppMessage(headline + QString::fromUtf8(e.what()) + progress(),
                           MB_OK | (notKnown.isEmpty() ? MB_ICONERROR : MB_ICONWARNING));
            return;
        }
    }
    // ESC between items leaves the rest selected, unreached.
    if (cancelled || reached < total) {
        ShowAppMessage(
            (drop ? QStringLiteral("統計情報の削除を中断しました。") : QStringLiteral("統計情報の収集を中断しました。"))
                + progress(),
            MB_OK | MB_ICONWARNING);
        return;
    }
    ShowAppMessage(drop ? QStringLiteral("統計情報を削除しました。") : QStringLiteral("統計情報の収集が完了しました。"),
                   MB_OK | MB_ICONINFORMATION);
}

void RegisterAnalyzeWindow()
{
    RegisterWindow(QStringLiteral("TfrmAnalyze"), [](TfrmObject *owner, const TOpenArgs &) -> QWidget * {
        TfrmAnalyze::ShowWindow(owner);
        return nullptr;
    });
}
