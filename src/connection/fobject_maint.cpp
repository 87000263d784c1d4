#include "connection/fobject_maint.h"

#include "connection/fddlexec.h"
#include "connection/fddlpreview.h"
#include "connection/fobject.h"
#include "connection/fobject_delete.h"
#include "connection/fobject_open.h"
#include "connection/fobject_p.h"
#include "connection/fobject_sql.h"
#include "connection/rowrun.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "platform/db/db.h"
#include "platform/db/dbtext.h"

#include <QAction>

#include <cmath>
#include <limits>

// Constraint checking on and off, and the index list's reorganize, rebuild
// and threshold commands.

namespace {

constexpr int kIndex = 46;
constexpr int kConstraint = 66;

// The list's detail column of the fragmentation figure in the index views.
constexpr int kFragmentDetail = 4;

// The digits kept exactly when a figure is read.
constexpr int kReadScale = 6;
constexpr qint64 kPerHundredth = 10000; // 10^(kReadScale - 2)

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

const QString kAdvice = QStringLiteral("\r\n\r\n※混合エクステントや小さなインデックスを対象とした\r\n"
                                       "　%1である場合に断片化が解消されないことがあります。\r\n"
                                       "　このような場合に断片化を解消する必要があれば、\r\n"
                                       "　インデックスの再作成を検討してください。");

QString thresholds()
{
    return QString::number(zkOption.IdxReorganize) + QStringLiteral("%以上　再構築：")
           + QString::number(zkOption.IdxRebuild) + QStringLiteral("%以上");
}

// The loop of the constraint and index commands over the list's selection:
// progress, ESC, each item deselected after its work. A failure of an item
// is passed over with `ignoreErrors` (the item deselected like the others,
// named refused with its text), else raised with the item still selected.
// ESC, or a statement ESC cancelled, ends the loop with that item and those
// after it still selected, each named in the report.
// With `sends` the statements stay in the session's transaction
// (TRowRunTransaction: XACT_ABORT off for the loop, read once before the
// first item). A failure at which the server ended the transaction stops
// the loop whatever `ignoreErrors` says: the items done in it are selected
// again and named rolled back, the failed one and those after it stay
// selected. So does a failure whose outcome is not known (the link went
// with it outside a transaction), its item named apart. It is raised as any failure when nothing went with it and
// errors are not ignored.
// Rows of a list by what names them (caption and sub-items), to be found
// again after the list is read anew.
using TListedRows = QList<QStringList>;

TListedRows ListedRows(const TzkListView *list, const QList<int> &items)
{
    TListedRows rows;
    for (int item : items)
        rows << (QStringList{list->Item(item).Caption} + list->Item(item).SubItems.mid(0, 2));
    return rows;
}

void SelectListedRows(TzkListView *list, const TListedRows &rows)
{
    for (int i = 0; i < list->ItemCount(); ++i)
        list->SetSelected(i, rows.contains(QStringList{list->Item(i).Caption} + list->Item(i).SubItems.mid(0, 2)));
}

TRowRunReport selectionLoop(TfrmObject *form, bool ignoreErrors, bool sends,
                            const std::function<void(int, const TzkListItem &)> &work)
{
    TRowRunReport report;
    TzkListView *list = form->lstObject;
    TRowRunTransaction transaction(sends && form->dmSQLServer ? form->dmSQLServer->Connection : nullptr);
    report.Total = list->SelCount();
    // The items done, in order; an item the server undid leaves it.
    QList<int> done;
    int counter = 0;
    int item = list->SelectedIndex();
    while (item >= 0) {
        if (IsEscapePressed()) {
            report.Escaped = true;
            break;
        }
        list->MakeVisible(item);
        if (zkMainForm)
            zkMainForm->SetLoopMessage(++counter, report.Total);
        const TzkListItem listed = list->Item(item);
        const QString named = RowDisplayName(listed);
        transaction.RowStarts();
        try {
            work(item, listed);
            transaction.RowDone(item);
            done << item;
        } catch (const std::exception &e) {
            if (dynamic_cast<const EAbort *>(&e))
                throw;
            // What it sent may stand, with the items its lost commit was
            // for: the loop stops, and they stay selected, named apart.
            QList<int> waiting;
            if (transaction.NotKnown(e, &waiting)) {
                if (report.Total == 1)
                    throw;
                for (int k : std::as_const(waiting)) {
                    done.removeOne(k);
                    list->SetSelected(k, true);
                    report.NotKnown << RowDisplayName(list->Item(k));
                    report.NotKnownTexts << QString();
                }
                const auto *error = dynamic_cast<const Exception *>(&e);
                report.NotKnown << named;
                report.NotKnownTexts << (error ? error->message() : QString::fromUtf8(e.what()));
                report.Stopped = true;
                item = nextSelected(list, item);
                break;
            }
            QList<int> undone;
            const bool ended = transaction.Ended(e, &undone);
            for (int k : std::as_const(undone)) {
                done.removeOne(k);
                list->SetSelected(k, true);
                report.RolledBack << RowDisplayName(list->Item(k));
            }
            if (IsStatementCancelled(e)) {
                // The server may have carried it out: named apart.
                report.Escaped = true;
                report.Cancelled << named;
                item = nextSelected(list, item);
                break;
            }
            if (!ignoreErrors && (!ended || undone.isEmpty()))
                throw;
            const auto *error = dynamic_cast<const Exception *>(&e);
            report.Failed << named;
            report.Errors << (error ? error->message() : QString::fromUtf8(e.what()));
            if (ended) {
                // The items after it would each be kept at once.
                report.Stopped = true;
                item = nextSelected(list, item);
                break;
            }
        }
        list->SetSelected(item, false);
        item = nextSelected(list, item);
    }
    for (int k : std::as_const(done))
        report.Done << RowDisplayName(list->Item(k));
    if (report.Escaped || report.Stopped)
        for (; item >= 0; item = nextSelected(list, item))
            report.NotTried << RowDisplayName(list->Item(item));
    return report;
}

} // namespace

// --- Figures ------------------------------------------------------------------------------

bool FractionToHundredths(const QString &text, int &hundredths)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    qint64 scaled = 0;
    qint64 whole = 0;
    if (dbtext::ParseDecimal(QStringView(t), kReadScale, &scaled)) {
        whole = floorDiv(scaled, kPerHundredth);
    } else {
        // Exponent forms, or more digits than kept exactly.
        bool ok = false;
        const double value = t.toDouble(&ok);
        if (!ok || !std::isfinite(value) || std::fabs(value) > 1e7)
            return false;
        whole = qint64(std::floor(value * 100 + 1e-9));
    }
    if (whole > std::numeric_limits<int>::max() || whole < std::numeric_limits<int>::min())
        return false;
    hundredths = int(whole);
    return true;
}

QString HundredthsToFraction(int hundredths)
{
    return dbtext::FormatDouble(hundredths / 100.0);
}

TIndexAction ThresholdAction(int hundredths, int reorganize, int rebuild)
{
    if (hundredths >= rebuild)
        return TIndexAction::Rebuild;
    if (hundredths >= reorganize)
        return TIndexAction::Reorganize;
    return TIndexAction::None;
}

bool IsOnlineEdition(qint64 editionId)
{
    return editionId == 1804890536 || editionId == -2117995310 || editionId == 610778273;
}

bool ShowFragmentEnabled(bool azure, int treeSort, int level, int image, int parentImage)
{
    if (azure)
        return false;
    return image == kIndex || (treeSort == 1 && level == 2 && parentImage == kIndex);
}

void TfrmObject::ShowFragmentUpdate(QAction *fragment)
{
    const TzkTreeNode *node = lstTree->Selected();
    if (!node)
        return;
    const TzkTreeNode *parent = node->Parent();
    fragment->setEnabled(ShowFragmentEnabled(IsAzure, zkOption.TreeSort, node->Level(), node->ImageIndex(),
                                             parent ? parent->ImageIndex() : -1));
}

// --- Statements ---------------------------------------------------------------------------

QString ConstraintCheckSQL(const QString &schema, const QString &table, const QString &name, bool enable)
{
    return QStringLiteral("ALTER TABLE ") + BracketCatalogName(schema) + QLatin1Char('.') + BracketCatalogName(table)
           + (enable ? QStringLiteral(" CHECK CONSTRAINT ") : QStringLiteral(" NOCHECK CONSTRAINT "))
           + BracketCatalogName(name);
}

namespace {

QString alterIndex(const QString &schema, const QString &table, const QString &index)
{
    return QStringLiteral("alter index ") + QuoteName(index) + QStringLiteral(" on ") + QuoteName(schema)
           + QLatin1Char('.') + QuoteName(table);
}

} // namespace

QString IndexReorganizeSQL(const QString &schema, const QString &table, const QString &index)
{
    return alterIndex(schema, table, index) + QStringLiteral(" reorganize");
}

QString IndexRebuildSQL(const QString &schema, const QString &table, const QString &index, bool online)
{
    return alterIndex(schema, table, index)
           + (online ? QStringLiteral(" rebuild with (online = on)") : QStringLiteral(" rebuild"));
}

QString IndexDefragSQL(const QString &database, const QString &schema, const QString &table, const QString &index)
{
    return QStringLiteral("DBCC INDEXDEFRAG (N") + QuoteSQLStr(database) + QStringLiteral(", N")
           + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(table)) + QStringLiteral(", N")
           + QuoteSQLStr(index) + QLatin1Char(')');
}

QString IndexKeyColumnsSQL(const QString &database)
{
    return UseText(database)
           + QStringLiteral(" select b.name from sysindexes a, syscolumns b, sysindexkeys c "
                            " where a.id    = b.id    and b.id    = c.id    and a.indid = c.indid "
                            "   and b.colid = c.colid "
                            "   and b.id    = object_id(quotename(:OWNER) + N'.' + quotename(:TABLENAME)) "
                            "   and a.name  = :IDXNAME");
}

QString ConstraintTableSQL(const QString &database, const QString &schema, const QString &name, int DBVer)
{
    const QString object = QStringLiteral("object_id(N")
                           + QuoteSQLStr(QuoteName(schema) + QLatin1Char('.') + QuoteName(name)) + QLatin1Char(')');
    return UseText(database)
           + (DBVer >= 9 ? QStringLiteral("select object_name(parent_object_id) from sys.objects where object_id = ")
                         : QStringLiteral("select object_name(parent_obj) from sysobjects where id = "))
           + object;
}

// --- The table of a listed index or constraint ---------------------------------------------

QString TfrmObject::ParentTableOf(int item)
{
    if (item < 0 || item >= lstObject->ItemCount())
        return QString();
    const TzkListItem &listed = lstObject->Item(item);
    if (listed.ImageIndex == kIndex)
        return IndexTableOf(item);
    if (listed.ImageIndex != kConstraint)
        return QString();
    // The constraint view lists the table; the list of all kinds does not.
    const TzkTreeNode *node = lstTree->Selected();
    if (node && ListsOneKind(zkOption.TreeSort, node->Level()))
        return listed.SubItem(4);
    const QString database = listed.SubItem(0);
    const QString schema = listed.SubItem(1);
    const QString name = listed.Caption;
    TFDQuery *query = OpenSQL(ConstraintTableSQL(database, schema, name, DBVer));
    const QString table = query->Eof() ? QString() : query->Fields(0)->AsString();
    query->Close();
    if (table.isEmpty())
        throw Exception(QStringLiteral("制約 %1.%2 のテーブルが見つかりません。").arg(schema, name));
    return table;
}

// --- Constraints --------------------------------------------------------------------------

void TfrmObject::ConstraintCheck(bool enable)
{
    if (lstObject->SelCount() == 0)
        return;
    bool ignore = false;
    TzkCheckList checks;
    if (lstObject->SelCount() > 1)
        checks << TzkCheckItem{QStringLiteral("エラーを無視する"), &ignore};
    const QString question =
        enable ? QStringLiteral("制約を有効にしますか？") : QStringLiteral("制約を無効にしますか？");
    if (ShowCheckMessage(question, MB_YESNO | MB_ICONQUESTION, checks) != IDYES)
        return;
    TRowRunReport report;
    {
        TListLoopGuard guard(this);
        report = selectionLoop(this, ignore, true, [&](int item, const TzkListItem &listed) {
            if (listed.ImageIndex != kConstraint)
                return;
            ExecuteSQL(Use(listed.SubItem(0))
                       + ConstraintCheckSQL(listed.SubItem(1), ParentTableOf(item), listed.Caption, enable));
        });
    }
    if (report.Escaped || report.Stopped) {
        ShowRowRunSummary(report, RowRunTexts(QStringLiteral("制約"),
                                              StateVerb(enable ? QStringLiteral("有効") : QStringLiteral("無効"))));
        return;
    }
    ShowCompletion(enable ? QStringLiteral("制約を有効にしました。") : QStringLiteral("制約を無効にしました。"),
                   report.Failed);
}

void TfrmObject::actConstEnableExecute()
{
    ConstraintCheck(true);
}

void TfrmObject::actConstDisableExecute()
{
    ConstraintCheck(false);
}

// --- Index maintenance --------------------------------------------------------------------

void TfrmObject::IndexMaintenance(const TIndexCommand &command)
{
    TFDConnection *connection = dmSQLServer->Connection;
    const bool showDDL = zkOption.ShowDDL;
    bool ignore = false;
    bool online = false;
    TzkCheckList checks;
    if (lstObject->SelCount() > 1 && !showDDL)
        checks << TzkCheckItem{QStringLiteral("エラーを無視する"), &ignore};
    if (!command.OnlineBox.isEmpty())
        checks << TzkCheckItem{command.OnlineBox, &online};
    if (ShowCheckMessage(command.Question, MB_YESNO | MB_ICONQUESTION, checks) != IDYES)
        return;

    const bool v9 = DBVer >= 9;
    QStringList script;
    TRowRunReport report;
    int done = 0;
    {
        TListLoopGuard guard(this);
        // The key-column query of version 8 is closed however the loop ends.
        struct CloseKeys
        {
            TFDQuery *query;
            ~CloseKeys() { query->Close(); }
        } closeKeys{qryIdxCol};
        // Without ShowDDL a version-8 rebuild commits before each DBCC,
        // which runs outside a transaction.

        auto statement = [&](const QString &database, const QString &sql) {
            if (showDDL) {
                script << UseText(database) + QStringLiteral("go") << sql << QStringLiteral("go");
                return;
            }
            ExecuteSQL(UseText(database) + sql);
        };
        report = selectionLoop(this, ignore, !showDDL, [&](int item, const TzkListItem &listed) {
            if (listed.ImageIndex != kIndex)
                return;
            const QString database = listed.SubItem(0);
            const QString schema = listed.SubItem(1);
            const QString index = listed.Caption;
            TIndexAction action = command.Action;
            if (command.Threshold) {
                int hundredths = 0;
                if (!FractionToHundredths(listed.SubItem(kFragmentDetail), hundredths))
                    throw Exception(QStringLiteral("インデックス %1 の断片化割合 \"%2\" は数値ではありません。")
                                        .arg(index, listed.SubItem(kFragmentDetail)));
                action = ThresholdAction(hundredths, zkOption.IdxReorganize, zkOption.IdxRebuild);
                if (action == TIndexAction::None)
                    return;
            }
            const QString table = ParentTableOf(item);
            if (action == TIndexAction::Reorganize) {
                if (v9) {
                    statement(database, IndexReorganizeSQL(schema, table, index));
                    ++done;
                }
                return;
            }
            if (v9) {
                statement(database, IndexRebuildSQL(schema, table, index, online));
                ++done;
                return;
            }
            qryIdxCol->Close();
            qryIdxCol->SetParamCreate(true);
            qryIdxCol->SetSQL(IndexKeyColumnsSQL(database));
            qryIdxCol->ParamByName(QStringLiteral("OWNER")).SetAsWideString(schema);
            qryIdxCol->ParamByName(QStringLiteral("TABLENAME")).SetAsWideString(table);
            qryIdxCol->ParamByName(QStringLiteral("IDXNAME")).SetAsWideString(index);
            qryIdxCol->Open();
            const bool found = !qryIdxCol->Eof();
            qryIdxCol->Close();
            if (!found)
                return;
            const QString defrag = IndexDefragSQL(database, schema, table, index);
            ++done;
            if (showDDL) {
                // Committed around the script's run, not while it is collected.
                script << defrag;
                return;
            }
            const TCommitFirst first(connection);
            ExecuteSQL(defrag);
        });
    }

    const QStringList &failed = report.Failed;
    // Stopped by ESC, or where the server ended the transaction: the message
    // names what was done and what not. A script being collected for the
    // preview is dropped, nothing of it sent.
    if (report.Escaped || report.Stopped) {
        if (showDDL) {
            report.NotTried = report.Done + report.Cancelled + report.NotTried;
            report.Done.clear();
            report.Cancelled.clear();
        } else {
            // The list read again shows the fragmentation the run left; the
            // rows still to be done (rolled back, refused, stopped, not
            // tried) stay selected in it.
            const TListedRows selected = ListedRows(lstObject, lstObject->SelectedItems());
            ShowObject(false);
            SelectListedRows(lstObject, selected);
        }
        ShowRowRunSummary(report, RowRunTexts(QStringLiteral("インデックス"), command.Verb));
        return;
    }
    if (command.Threshold && done == 0) {
        ShowCompletion(QStringLiteral("再編成/再構築の対象がありませんでした。\r\n(※閾値　再編成：") + thresholds()
                           + QLatin1Char(')'),
                       failed);
        return;
    }
    if (showDDL) {
        bool ran = false;
        // DBCC INDEXDEFRAG runs outside a transaction.
        std::optional<TCommitFirst> first;
        try {
            if (!TfrmDDLPreview::ShowWindow(script, QString(), QString(), DDLScriptObjectName))
                return;
            if (!v9)
                first.emplace(connection);
            TfrmDDLExec::ShowWindow(this, script);
            TfrmDDLExec::WaitProc();
            ran = true;
        } catch (const std::exception &) {
            // The log window shows what failed.
        }
        if (!ran)
            return;
        script.clear();
    }
    ShowObject(false);
    ShowCompletion(command.Done, failed);
}

bool TfrmObject::OnlineEditionServer()
{
    TFDQuery *query = OpenSQL(QStringLiteral("select cast(serverproperty('EditionID') as bigint)"));
    const qint64 edition = query->Eof() ? 0 : query->Fields(0)->AsLargeInt();
    query->Close();
    return IsOnlineEdition(edition);
}

void TfrmObject::actIndexReorganizeExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    TIndexCommand command;
    command.Action = TIndexAction::Reorganize;
    command.Question = QStringLiteral("インデックスを再編成しますか？\r\n(ALTER INDEX REORGANIZE)");
    command.Done = QStringLiteral("インデックスの再編成が完了しました。") + kAdvice.arg(QStringLiteral("再編成"));
    command.Verb = ActVerb(QStringLiteral("再編成"));
    IndexMaintenance(command);
}

void TfrmObject::actIndexRebuildExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    TIndexCommand command;
    command.Action = TIndexAction::Rebuild;
    QString method = QStringLiteral("\r\n(DBCC INDEXDEFRAG)");
    if (DBVer >= 9) {
        method = QStringLiteral("\r\n(ALTER INDEX REBUILD)");
        // Unprotected: a failure ends the command before the question.
        if (OnlineEditionServer())
            command.OnlineBox = QStringLiteral("ONLINEで実行( WITH (ONLINE = ON) )");
    }
    command.Question = QStringLiteral("インデックスを再構築しますか？") + method;
    command.Done = QStringLiteral("インデックスの再構築が完了しました。") + kAdvice.arg(QStringLiteral("再構築"));
    command.Verb = ActVerb(QStringLiteral("再構築"));
    IndexMaintenance(command);
}

void TfrmObject::actIndexThresholdExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    TIndexCommand command;
    command.Threshold = true;
    QString method = QStringLiteral("DBCC INDEXDEFRAG");
    if (DBVer >= 9) {
        method = QStringLiteral("ALTER INDEX REBUILD");
        try {
            if (OnlineEditionServer())
                command.OnlineBox = QStringLiteral("再構築をONLINEで実行( WITH (ONLINE = ON) )");
        } catch (const std::exception &) {
            // No online box then.
        }
    }
    command.Question =
        QStringLiteral("下記の閾値でインデックスを再編成/再構築しますか？\r\n\r\n※再編成(ALTER INDEX REORGANIZE)：")
        + QString::number(zkOption.IdxReorganize) + QStringLiteral("%以上\r\n　再構築(") + method
        + QStringLiteral(")：") + QString::number(zkOption.IdxRebuild) + QStringLiteral("%以上");
    command.Done = QStringLiteral("下記の閾値でインデックスが再編成/再構築されました。\r\n(※再編成：") + thresholds()
                   + QLatin1Char(')') + kAdvice.arg(QStringLiteral("再編成/再構築"));
    command.Verb = ActVerb(QStringLiteral("再編成/再構築"));
    IndexMaintenance(command);
}
