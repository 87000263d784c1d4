// The connection window's script output and print commands over the object
// list's selection.

#include "connection/fobject.h"
#include "connection/fobject_p.h"
#include "connection/fobject_script.h"
#include "connection/fscriptoption.h"
#include "controls/fprint.h"
#include "controls/zkcomctrls.h"
#include "core/dsqlserver.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zksub_outcome.h"
#include "core/zksub_text.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"

#include <QElapsedTimer>

#include <algorithm>
#include <utility>

namespace {

constexpr int kTable = 45;
constexpr int kIndex = 46;
// The list's detail column with the table of an index in the index view.
constexpr int kIndexTableDetail = 3;
// The failed objects a completion message names before it counts the rest.
constexpr int kFailedShown = 20;

QString objectTitle(const TzkListItem &item)
{
    return item.SubItem(0) + QLatin1Char('.') + item.SubItem(1) + QLatin1Char('.') + item.Caption;
}

QString failedText(const QStringList &failed)
{
    QStringList shown = failed.mid(0, kFailedShown);
    if (failed.size() > kFailedShown)
        shown << QStringLiteral("ほか %1 件").arg(failed.size() - kFailedShown);
    return shown.join(QStringLiteral("\r\n"));
}

// The run's progress in the list: the object at hand scrolled into view and
// those done deselected, shown every so often and at the end. Item by item,
// the list's scrolling and selection bookkeeping would cost more than
// writing a small object's script.
class TListProgress
{
public:
    explicit TListProgress(TzkListView *list)
        : m_list(list)
    {
    }
    ~TListProgress() { show(); }
    TListProgress(const TListProgress &) = delete;
    TListProgress &operator=(const TListProgress &) = delete;

    void At(int item)
    {
        m_at = item;
        if (!m_shown.isValid() || m_shown.hasExpired(kShownEvery))
            show();
    }
    void Done(int item) { m_done << item; }

private:
    static constexpr qint64 kShownEvery = 100; // ms

    void show()
    {
        m_list->DeselectItems(std::exchange(m_done, {}));
        if (m_at >= 0 && m_at < m_list->ItemCount())
            m_list->MakeVisible(m_at);
        m_shown.start();
    }

    TzkListView *m_list;
    int m_at = -1;
    QList<int> m_done;
    QElapsedTimer m_shown;
};

} // namespace

TScriptRunResult TfrmObject::RunScriptOutput(const QString &Path, const QString &NameTable)
{
    TScriptRunResult result;
    const TScriptOption options(ScriptOption);
    TScriptLayout layout(Path, options, zkOption.TreeSort);
    TScriptFiles files(GetFileEncoding());
    // The table editor names and writes its data files among the run's.
    const TScriptLayout::Running running(layout, files);
    TListLoopGuard guard(this);
    for (int i = lstObject->SelectedIndex(); i >= 0; i = nextSelected(lstObject, i)) {
        const TzkListItem listed = lstObject->Item(i);
        const bool isIndex = listed.ImageIndex == kIndex;
        const QString table = !isIndex                     ? QString()
                              : !IndexTableOf(i).isEmpty() ? IndexTableOf(i)
                                                           : listed.SubItem(kIndexTableDetail);
        const int kind = ObjTypeFromName(listed.SubItem(2));
        layout.Reserve(listed.SubItem(0), listed.SubItem(1), listed.SubItem(2),
                       {listed.Caption, isIndex, table, QString()}, (kind < 0 ? listed.ImageIndex : kind) == kTable);
    }

    const int total = lstObject->SelCount();
    result.Total = total;
    // An ESC of an earlier command does not stop this run.
    ResetEscapeLatch();
    // The objects whose parts stayed, with their files: each counts as
    // written once its files are in place at the run's end.
    QList<QPair<QString, QStringList>> done;
    // The files take what the run wrote at its end, also when ESC or an
    // error ends it: what was done so far stays.
    struct CommitAtEnd
    {
        TScriptFiles &files;
        bool armed = true;
        ~CommitAtEnd()
        {
            if (armed)
                files.Commit();
        }
    } commitAtEnd{files};
    int counter = 0;
    int item = lstObject->SelectedIndex();
    TListProgress progress(lstObject);
    while (item >= 0) {
        if (IsEscapePressed()) {
            result.Escaped = true;
            break;
        }
        progress.At(item);
        ++counter;
        if (zkMainForm)
            zkMainForm->SetLoopMessage(counter, total);
        const TzkListItem listed = lstObject->Item(item);
        const QString &db = listed.SubItem(0);
        const QString &schema = listed.SubItem(1);
        const QString &typeWord = listed.SubItem(2);
        const QString &name = listed.Caption;
        int kind = ObjTypeFromName(typeWord);
        if (kind < 0)
            kind = listed.ImageIndex;
        const bool isIndex = listed.ImageIndex == kIndex;

        auto deselect = [&] {
            progress.Done(item);
            item = nextSelected(lstObject, item);
        };

        try {
            // The index of a primary key or unique constraint comes with its
            // constraint's script.
            if (isIndex) {
                TFDQuery *query =
                    OpenSQL(Use(db) + QStringLiteral("select name from sysobjects where uid = ")
                                + VerStr(9, QStringLiteral("schema_id(:OWNER)"), QStringLiteral("user_id(:OWNER)"))
                                + QStringLiteral(" and name = :NAME and xtype in (N'PK', N'UQ')"),
                            {schema, name});
                const bool constraintIndex = !query->Eof();
                query->Close();
                if (constraintIndex) {
                    ++result.Skipped;
                    deselect();
                    continue;
                }
            }

            QString table;
            if (isIndex) {
                // Index names are unique per table only: the list's own column
                // first, the catalogue when the list does not know it.
                table = IndexTableOf(item);
                if (table.isEmpty() && DBVer >= 9) {
                    TFDQuery *query =
                        OpenSQL(Use(db)
                                    + QStringLiteral("select object_name(a.object_id) from sys.indexes as a"
                                                     " inner join sysobjects b on a.object_id = b.id"
                                                     " and a.name = :NAME and b.uid = schema_id(:OWNER)"),
                                {name, schema});
                    if (!query->Eof())
                        table = query->Fields(0)->AsString();
                    query->Close();
                }
                if (table.isEmpty())
                    table = listed.SubItem(kIndexTableDetail);
            }

            QString file;
            QString grantFile;
            try {
                TScriptFileName fileName{name, isIndex, table, QString()};
                if (!options.OneScript && !NameTable.isEmpty()) {
                    TFDQuery *query =
                        OpenSQL(QStringLiteral("SELECT SCRIPT_NAME FROM ") + NameTable
                                    + QStringLiteral(" WHERE DATABASE_NAME = :DATABASE_NAME AND OWNER = :OWNER"
                                                     " AND OBJECT_NAME = :OBJECT_NAME AND OBJECT_TYPE = "
                                                     ":OBJECT_TYPE"),
                                {db, schema, name, ObjTypeToName(listed.ImageIndex)});
                    if (!query->Eof() && !query->Fields(0)->AsString().isEmpty())
                        fileName.ScriptName = query->Fields(0)->AsString();
                    query->Close();
                }
                file = layout.ObjectFile(db, schema, typeWord, fileName);
                if (options.Grant)
                    grantFile = layout.GrantFile(db, schema, typeWord, fileName);
            } catch (const EDBError &) {
                throw;
            } catch (const Exception &e) {
                // A name that cannot be a file: this object fails, the run goes on.
                result.Failed << objectTitle(listed) + QStringLiteral(": ") + e.message();
                deselect();
                continue;
            }

            // The object's script and its privileges reach their files whole or
            // not at all: a file the object fails in keeps what it held.
            QString error;
            bool written = false;
            bool stopped = false;
            files.BeginObject();
            try {
                TScriptSink &objectFile = files.Sink(file, !options.SameName);
                TScriptSink *grants =
                    options.Grant && !grantFile.isEmpty() ? &files.Sink(grantFile, !options.SameName) : nullptr;
                written =
                    OutputScript(kind, db, schema, name, objectFile, QString(), QString(), options.Drop, table, &error);
                if (written && options.Grant)
                    OutputGrant(db, schema, name, grants ? *grants : objectFile, false);
                if (written)
                    files.EndObject();
            } catch (const EAbort &) {
                files.TakeBackObject();
                throw;
            } catch (const Exception &e) {
                error = e.message();
                written = false;
                stopped = IsStatementCancelled(e);
            }
            if (written) {
                done.append({objectTitle(listed), files.ObjectFiles()});
            } else {
                files.TakeBackObject();
                // A statement ESC cancelled fails its generator: the object
                // was stopped, not refused, and the run ends as at ESC.
                if (stopped || IsEscapePressed()) {
                    result.Escaped = true;
                    break;
                }
                result.Failed << objectTitle(listed) + QStringLiteral(": ") + error;
            }
            deselect();
        } catch (const EDBError &e) {
            // ESC cancelled a statement of the run's own: it ends as at ESC,
            // the object left selected.
            if (e.Kind() != TDBErrorKind::Cancelled)
                throw;
            result.Escaped = true;
            break;
        }
    }

    commitAtEnd.armed = false;
    files.Commit();
    for (const auto &[title, objectFiles] : std::as_const(done)) {
        const QString error = files.Refused(objectFiles);
        if (error.isEmpty())
            ++result.Written;
        else
            result.Failed << title + QStringLiteral(": ") + error;
    }
    result.Clashes = layout.Clashes(files.Written());
    result.Lost = files.LostWarning();
    return result;
}

void TfrmObject::actScriptExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    QString path;
    QString nameTable;
    if (!TfrmScriptOption::ShowWindow(this, path, nameTable))
        return;
    // The run's "use" lines move the session: the name table stays in the
    // database that was current when the user confirmed.
    const QString table =
        QualifiedNameTable(nameTable, dmSQLServer ? dmSQLServer->DataBase() : g_DataBase, GetCurrentSchema());
    const TScriptRunResult result = RunScriptOutput(path, table);
    // What the files hold that the user did not ask for: another name, or
    // characters the encoding changed.
    QString clashes =
        result.Clashes.isEmpty()
            ? QString()
            : QStringLiteral("\r\n\r\nファイル名が他のオブジェクトと重なるため、別の名前で出力したオブジェクト：\r\n")
                  + failedText(result.Clashes);
    if (!result.Lost.isEmpty())
        clashes += QStringLiteral("\r\n\r\n") + QString(result.Lost).replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    if (result.Escaped) {
        // Told as a part, never as the whole: the objects after the stop
        // were never read.
        const int objects = result.Total - result.Skipped;
        const int rest = std::max(0, objects - result.Written - int(result.Failed.size()));
        QString text = ScriptOutputStoppedText().arg(objects).arg(result.Written).arg(rest);
        if (!result.Failed.isEmpty())
            text += QStringLiteral("\r\n\r\n次のオブジェクトは出力できませんでした。\r\n") + failedText(result.Failed);
        ShowAppMessage(text + clashes, MB_ICONWARNING);
    } else if (result.Failed.isEmpty()) {
        ShowAppMessage(QStringLiteral("スクリプトが出力されました。") + clashes,
                       clashes.isEmpty() ? MB_ICONINFORMATION : MB_ICONWARNING);
    } else if (result.Written == 0) {
        ShowAppMessage(QStringLiteral("スクリプトを出力できませんでした。\r\n") + failedText(result.Failed),
                       MB_ICONWARNING);
    } else {
        ShowAppMessage(QStringLiteral("スクリプトが出力されましたが、次のオブジェクトは出力できませんでした。\r\n")
                           + failedText(result.Failed) + clashes,
                       MB_ICONWARNING);
    }
}

void TfrmObject::actPrintExecute()
{
    if (lstObject->SelCount() == 0)
        return;
    TfrmPrint::ShowWindow(QStringLiteral("選択したオブジェクト"), [this] { PrintObjectScripts(); });
}

void TfrmObject::PrintObjectScripts()
{
    if (lstObject->SelCount() == 0)
        return;
    QStringList failed;
    // Those not printed after a stop: cancelled in their statement, or
    // never read.
    QStringList notPrinted;
    int cancelled = 0;
    const auto cancelledAt = [&](const TzkListItem &listed) {
        notPrinted << objectTitle(listed);
        ++cancelled;
    };
    TSelectionReach reach;
    TfrmPrint::BeginPrint();
    try {
        TListLoopGuard guard(this);
        reach = ForEachSelectedItem(this, true, [&](int, const TzkListItem &listed) {
            const QString &db = listed.SubItem(0);
            const QString &schema = listed.SubItem(1);
            bool skip = false;
            if (listed.ImageIndex == kIndex) {
                const QString sql = Use(db) + QStringLiteral("select object_name(a.constid) from sysconstraints a")
                                    + QStringLiteral("  left outer join sysobjects b         ")
                                    + QStringLiteral("    on a.constid = b.id                ")
                                    + QStringLiteral(" where b.uid = ")
                                    + VerStr(9, QStringLiteral("schema_id(:USER)"), QStringLiteral("user_id(:USER)"))
                                    + QStringLiteral("   and a.constid = object_id(:NAME)     ")
                                    + QStringLiteral("   and xtype in ('PK', 'UQ')");
                try {
                    TFDQuery *query =
                        OpenSQL(sql, {schema, BracketCatalogName(db) + QLatin1Char('.') + BracketCatalogName(schema)
                                                  + QLatin1Char('.') + BracketCatalogName(listed.Caption)});
                    skip = !query->Eof();
                    query->Close();
                } catch (const std::exception &e) {
                    if (!IsStatementCancelled(e))
                        throw;
                    cancelledAt(listed);
                    return;
                }
            }
            if (!skip) {
                int kind = ObjTypeFromName(listed.SubItem(2));
                if (kind < 0)
                    kind = listed.ImageIndex;
                TMemoryScriptSink sink;
                QString error;
                if (OutputScript(kind, db, schema, listed.Caption, sink, QString(), QString(), false, QString(),
                                 &error)) {
                    QStringList lines = sink.Text.split(QStringLiteral("\r\n"));
                    if (!lines.isEmpty() && lines.last().isEmpty())
                        lines.removeLast();
                    TfrmPrint::PrintSource(objectTitle(listed), lines, true);
                } else if (IsEscapeLatched()) {
                    // ESC cancelled its statement: the stop, not its fault.
                    cancelledAt(listed);
                } else {
                    failed << objectTitle(listed) + QStringLiteral(": ") + error;
                }
            }
        });
        if (reach.Escaped)
            for (int item : lstObject->SelectedItems())
                notPrinted << objectTitle(lstObject->Item(item));
    } catch (...) {
        TfrmPrint::EndPrint();
        throw;
    }
    TfrmPrint::EndPrint();
    // The pages hold what was printed; a stop says how much of the whole.
    QString text;
    // A cancel of the last one ends the loop before it looks for ESC.
    if (reach.Escaped || cancelled > 0)
        text =
            EscapeStopLine(reach.Total, reach.Reached - int(failed.size()) - cancelled, QStringLiteral("印刷しました"));
    if (!failed.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\r\n\r\n"))
                + QStringLiteral("次のオブジェクトは印刷できませんでした。\r\n") + failedText(failed);
    if (!notPrinted.isEmpty())
        text += QStringLiteral("\r\n\r\n印刷しなかったオブジェクト：\r\n") + failedText(notPrinted);
    if (!text.isEmpty())
        ShowAppMessage(text, MB_ICONWARNING);
}
