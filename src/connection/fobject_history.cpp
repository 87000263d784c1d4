// The source history the editors keep of an object before and after they
// change it.

#include "connection/fobject.h"
#include "connection/fobject_p.h"
#include "connection/fobject_script.h"
#include "core/dsqlserver.h"
#include "core/zksub_datetime.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "platform/db/db.h"
#include "platform/rtl/exceptions.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>

// Writes an object's generated script to a history file, once for the state ahead of an edit and
// once for the state after it. Two thin entry points pass a flag to one routine, which picks the
// matching options, settles the file name through an optional name table and may let the user
// choose another path. The script then goes through TScriptFiles in a fixed order: BeginObject,
// Sink, OutputScript, EndObject, Commit. A script that fails ends in a warning, so the caller's
// edit can go on.
void TfrmObject::SaveBeforeSource(const QString &Database, const QString &Schema, const QString &ObjectName,
                                  int ObjectType)
{
    SaveSource(true, Database, Schema, ObjectName, ObjectType);
}

void TfrmObject::SaveAfterSource(const QString &Database, const QString &Schema, const QString &ObjectName,
                                 int ObjectType)
{
    SaveSource(false, Database, Schema, ObjectName, ObjectType);
}

// Returns nothing to the caller, so a skipped, cancelled or failed save looks the same as a good
// one. Exceptions from the name lookup and the folder step do leave this method, because they come
// before the try block.
void TfrmObject::SaveSource(bool before, const QString &Database, const QString &Schema, const QString &ObjectName,
                            int ObjectType)
{
    // Tested first, so a history that is switched off costs no query, folder or dialog.
    if (!(before ? zkOption.SaveBeforeSrc : zkOption.SaveAfterSrc))
        return;
    const QString folder = before ? zkOption.SaveBeforeSrcDir : zkOption.SaveAfterSrcDir;
    const bool numbered = before ? zkOption.SaveBeforeSrcRenum : zkOption.SaveAfterSrcRenum;
    const bool header = before ? zkOption.SaveBeforeSrcHead : zkOption.SaveAfterSrcHead;
    const bool dialog = before ? zkOption.SaveBeforeSrcDialog : zkOption.SaveAfterSrcDialog;
    const QString typeWord = ObjTypeToName(ObjectType);

    // Changes the file name only; the script is still generated for ObjectName.
    QString name = ObjectName;
    const QString line = NameTableLine(g_Server);
    if (!line.trimmed().isEmpty()) {
        const QString table = QualifiedNameTable(line, dmSQLServer->DataBase(), GetCurrentSchema());
        // The object's own database first; a row of any other serves when
        // it has none.
        TFDQuery *query = OpenSQL(QStringLiteral("SELECT SCRIPT_NAME FROM ") + table
                                      + QStringLiteral(" WHERE OWNER = :OWNER AND OBJECT_NAME = :OBJECT_NAME"
                                                       " AND OBJECT_TYPE = :OBJECT_TYPE ORDER BY CASE WHEN"
                                                       " DATABASE_NAME = :DATABASE_NAME THEN 0 ELSE 1 END"),
                                  {Schema, ObjectName, typeWord, Database});
        // Only the first row counts. With rows for databases A and B and Database = B, B's row
        // sorts as 0 and is read; if its SCRIPT_NAME is empty, the object's own name stays and A's
        // row is not tried.
        if (!query->Eof() && !query->Fields(0)->AsString().isEmpty())
            name = query->Fields(0)->AsString();
        query->Close();
    }

    QString path = SourceHistoryFile(folder, Schema, ObjectType, name, numbered);
    // The folder must exist before the dialog opens in it, so it remains even when the user
    // cancels.
    if (!ForceDir(QFileInfo(path).absolutePath()))
        throw Exception(QStringLiteral("フォルダ %1 を作成できません。").arg(QFileInfo(path).absolutePath()));

    if (dialog) {
        const QStringList filters = FileDialogFilters(
            QStringLiteral("SQLファイル(*.sql)|*.sql|テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*"));
        QFileDialog save(zkMainForm ? zkMainForm->Window() : nullptr,
                         before ? QStringLiteral("変更前ソースの保存") : QStringLiteral("変更後ソースの保存"));
        save.setObjectName(QStringLiteral("dlgSourceSave"));
        save.setAcceptMode(QFileDialog::AcceptSave);
        save.setFileMode(QFileDialog::AnyFile);
        save.setOption(QFileDialog::DontUseNativeDialog);
        save.setNameFilters(filters);
        save.setDirectory(QFileInfo(path).absolutePath());
        save.selectFile(QFileInfo(MakeUniqueFileName(path)).fileName());
        if (save.exec() != QDialog::Accepted || save.selectedFiles().isEmpty())
            return;
        // The suffix follows the chosen filter, .txt at index 2 and .sql otherwise, so this number
        // depends on the order of the filter list.
        path = CompleteSaveFileName(save.selectedFiles().constFirst(),
                                    FileDialogFilterIndex(filters, save.selectedNameFilter()) == 2
                                        ? QStringLiteral(".txt")
                                        : QStringLiteral(".sql"));
        if (path.isEmpty())
            return;
    }

    // The file is replaced only by a whole script: one that fails keeps the
    // history it held.
    TScriptFiles files(GetFileEncoding());
    QString error;
    QString lost;
    bool written = false;
    try {
        files.BeginObject();
        TScriptSink &sink = files.Sink(path, false);
        if (header)
            sink.Write(QStringLiteral("-- ") + DateTimeToStr(QDateTime::currentDateTime())
                       + (before ? QStringLiteral(" 変更前ソース") : QStringLiteral(" 変更後ソース"))
                       + QStringLiteral("\r\n"));
        written = OutputScript(ObjectType, Database, Schema, ObjectName, sink, QString(), QString(), false, QString(),
                               &error);
        // Without EndObject and Commit, a header already written to the sink does not reach the
        // file.
        if (written) {
            files.EndObject();
            // Only one path was opened, so the first refusal holds the whole reason, and a
            // generated script that could not be stored counts as not written.
            const QHash<QString, QString> refused = files.Commit();
            if (!refused.isEmpty()) {
                error = refused.cbegin().value();
                written = false;
            }
        }
        if (written)
            lost = files.LostWarning();
    } catch (const EAbort &) {
        // Must stand ahead of the general handler, which would turn a silent abort into a warning.
        throw;
    } catch (const Exception &e) {
        error = e.message();
        written = false;
    }
    // Both values go into one arg call, so a "%2" inside an object's name is not taken for a
    // placeholder.
    if (!written)
        ShowAppMessage(QStringLiteral("%1 のソース履歴を保存できませんでした。\r\n%2")
                           .arg(Schema.isEmpty() ? ObjectName : Schema + QLatin1Char('.') + ObjectName, error),
                       MB_ICONWARNING);
    else if (!lost.isEmpty())
        ShowAppMessage(QString(lost).replace(QLatin1Char('\n'), QStringLiteral("\r\n")), MB_ICONWARNING);
}
