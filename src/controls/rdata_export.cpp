/*
 * Runs the four export buttons of the data frame: Excel, INSERT script, CSV and clipboard. Each
 * handler settles its options, then opens an ExportRun around a writer loop that walks qryData,
 * and learns from a TzkExportReach how far the loop came. Excel and CSV may first renew the data
 * through RefreshBeforeExport, while INSERT and copy take what the open query holds. A closing
 * message tells the outcome and becomes a warning after ESC.
 */
#include "controls/rdata.h"
#include "core/zkwaitcursor.h"

#include "controls/fcsvsql.h"
#include "controls/fxlssql.h"
#include "controls/rdata_exportxlsx.h"
#include "core/zkstdctl.h"
#include "controls/rdata_exporttext.h"
#include "controls/toollistexport.h"
#include "core/zksub_outcome.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zkwindows.h"
#include "platform/encoding/textencoding.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxtemplate.h"
#include "sqleditor/zksub_parse.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Controls off while the loop moves the record; status bar and controls
// back at the end, also on failure. An ESC from before (the one that closed
// a question, a cancelled refresh) stops nothing; the frame's window is the
// loop's, whose ESC counts while the dialog just closed left none active.
class ExportRun
{
public:
    // Construct it inside the try block: unwinding then runs the destructor before the catch
    // handler shows its message, so the controls are already back while the user reads it.
    ExportRun(TFDQuery *query, QWidget *frame)
        : m_query(query)
    {
        ResetEscapeLatch(frame);
        if (zkMainForm)
            zkMainForm->SetLoopMessage(0, 0);
        // Paired with EnableControls in the destructor. Without it the data-bound controls would
        // follow each Next() of the loop.
        m_query->DisableControls();
    }
    ~ExportRun()
    {
        m_query->EnableControls();
        if (zkMainForm)
            zkMainForm->SetDefMessage();
    }
    // A copy would call EnableControls a second time for a single DisableControls.
    ExportRun(const ExportRun &) = delete;
    ExportRun &operator=(const ExportRun &) = delete;

    // Static, as it needs no state of the run, so its address can be passed straight as the
    // writers' progress function.
    static void Progress(qint64 n, qint64 total)
    {
        if (zkMainForm)
            zkMainForm->SetLoopMessage(int(n), int(total));
    }

private:
    TFDQuery *m_query;
};

// The end message of a file export: `done`, or after ESC the stop line with
// the records written of the whole (`did`), as the tool lists' copy tells
// its stop. Values whose characters became "?", and characters written as
// another one, are told too; either is told with a warning, as the file
// then differs from the data.
void ShowExportDone(const QString &done, const QString &did, const TzkExportReach &reach,
                    const TzkReplacedValues &replaced = {})
{
    QString text = reach.escaped ? EscapeStopLine(reach.total, reach.done, did) : done;
    if (replaced.Any())
        text += QStringLiteral("\n\n") + ReplacedValuesText(replaced);
    ShowAppMessage(text, reach.escaped || replaced.Any() ? MB_ICONWARNING : MB_ICONINFORMATION);
}

// Lists likely causes in place of the system's reason, which the INSERT and CSV handlers drop from
// the caught exception.
QString SaveFailedMessage(const QString &fileName)
{
    return QFileInfo(fileName).fileName()
           + QStringLiteral(" の保存に失敗しました。次のいずれかの理由が考えられます。\r\n")
           + QStringLiteral("・ファイル名またはパスが存在しません。\r\n")
           + QStringLiteral("・ファイルが他のプログラムによって使用されています。\r\n")
           + QStringLiteral("・権限が不足しています。");
}

// "C:/out" becomes "C:/out/", and "C:/" stays. Handlers that read a stored folder test for an
// empty one first, because "" would become "/", the root.
QString WithTrailingSeparator(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The table an INSERT script names when the owner gives none: the one table
// of a SELECT, else asked. Empty when the user cancels.
bool AskInsertTableName(QString &name)
{
    QString owner;
    QString value;
    // On cancel `name` keeps what it held, and the false return makes btnInsertClick stop without
    // a message.
    if (!InputQueryDialog(QStringLiteral("INSERT文出力"), QStringLiteral("テーブル名を指定してください。"), value, {},
                          {}, owner, false, TzkInputCheck::Name))
        return false;
    name = value;
    return true;
}

// Finds the table in up to three steps: the parser's answer, then FirstFromName where that answer
// is cut inside a bracket or quote, then the user. More than one table, a statement that is no
// SELECT, or one that does not parse goes straight to the question. False means only that the user
// cancelled.
bool StatementTableName(const QString &sql, QString &name)
{
    QStringList lines = sql.split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    StripSqlComments(lines, false);
    TzkSQLType kind = sqltNone;
    bool parsed = false;
    TzkParseList columns, tables, order;
    if (!lines.isEmpty()) {
        QStringList where, group, having;
        QString view;
        try {
            kind = ParseSqlTables(lines.join(QStringLiteral("\r\n")), columns, tables, order, where, group, having,
                                  QString(), view);
            parsed = true;
        } catch (const Exception &) {
            // A list filled in part before the exception must not be taken for the answer.
            tables.Clear();
        }
    }
    if (parsed && kind == sqltSelect && tables.Count() == 1) {
        // For example, FROM [my table] split at the blank gives "[my", one opening bracket against
        // no closing one, so the statement itself is read again. An odd number of double quotes is
        // the same sign.
        QString parsedName = tables.ObjectName(0);
        // The parser splits at blanks and knows no brackets or quotes: a
        // name it left open is read again from the statement.
        if (parsedName.count(QLatin1Char('[')) > parsedName.count(QLatin1Char(']'))
            || parsedName.count(QLatin1Char('"')) % 2 != 0) {
            parsedName = FirstFromName(lines.join(QLatin1Char('\n')));
            if (parsedName.isEmpty())
                return AskInsertTableName(name);
        }
        name = parsedName;
        return true;
    }
    return AskInsertTableName(name);
}

} // namespace

// One flag for each field of qryData, by field index, which AppendCsvRecord uses to leave values
// unquoted when it quotes by type. An owner of another kind gives an empty list, which exempts no
// column.
QList<bool> TfraData::TimestampColumns() const
{
    QList<bool> exempt;
    auto *owner = dynamic_cast<IzkDataFrameOwner *>(m_owner.data());
    if (!owner)
        return exempt;
    static const QRegularExpression timestamp(QStringLiteral("^TIMESTAMP"));
    for (int i = 0; i < qryData->FieldCount(); ++i) {
        QString type;
        exempt << (owner->DataColumnType(i, type) && timestamp.match(type).hasMatch());
    }
    return exempt;
}

// Tells whether the export may go on. RefreshForExport has the first say; where it is unset or
// answers NotMine, the owner is asked to reload. After false a caller must return without touching
// members, since the frame itself may be gone.
bool TfraData::RefreshBeforeExport()
{
    // Turns null if the frame is deleted during the refresh.
    QPointer<TfraData> self(this);
    const TExportRefresh refresh = RefreshForExport ? RefreshForExport(this) : TExportRefresh::NotMine;
    if (refresh == TExportRefresh::Declined)
        return false;
    if (refresh == TExportRefresh::NotMine && m_owner) {
        QEvent reload(WM_RELOAD);
        // sendEvent returns after the owner has handled the event, so the result can be tested
        // right below.
        QCoreApplication::sendEvent(m_owner, &reload);
    }
    // Has to come before qryData is read, as that is a member of the frame.
    if (!self)
        return false;
    if (!qryData->Active()) {
        ShowAppMessage(QStringLiteral("SQL が結果を返しませんでした。"), MB_ICONWARNING);
        return false;
    }
    return true;
}

// ExcelDialog chooses between a plain save dialog, which sets just the file name and leaves sheet,
// form and start cell at the defaults of TzkXlsxExport, and TfrmXlsSQL, which sets them all.
// Refresh, limit check and writing are common to both.
void TfraData::btnExcelClick()
{
    const QString dir = zkOption.ExcelDir.isEmpty() ? QString() : WithTrailingSeparator(zkOption.ExcelDir);
    const QString proposed = MakeUniqueFileName(dir + FTableName + zkOption.ExcelExt);
    TzkXlsxExport options;
    if (zkOption.ExcelDialog) {
        QFileDialog dialog(this, QStringLiteral("名前を付けて保存"));
        dialog.setObjectName(QStringLiteral("dlgExcelSave"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilters(FileDialogFilters(ExcelFilter + QStringLiteral("|すべてのファイル(*.*)|*.*")));
        if (QFileInfo(proposed).dir().exists())
            dialog.setDirectory(QFileInfo(proposed).absolutePath());
        dialog.selectFile(QFileInfo(proposed).fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        options.fileName = dialog.selectedFiles().constFirst();
        if (TXlsxTemplate::IsXlsFile(options.fileName)) {
            ShowAppMessage(TXlsxTemplate::XlsRefusedMessage(options.fileName), MB_ICONWARNING);
            return;
        }
    } else {
        TfrmXlsSQL dialog(this);
        dialog.chkRefresh->setEnabled(qryData->Active());
        dialog.txtSaveFile->setText(proposed);
        if (dialog.exec() != QDialog::Accepted)
            return;
        options.fileName = dialog.txtSaveFile->text();
        options.sheet = dialog.txtSheet->text();
        options.form = dialog.txtFormFile->text();
        // Both positions count from 0 in the options: the combo index already does, while the row
        // is typed from 1, so row 1 becomes top 0.
        options.left = dialog.cmbColumn->currentIndex();
        options.top = dialog.txtRow->ValueInt() - 1;
    }
    // The dialog's OK has stored these choices.
    options.across = zkOption.ExcelMode == 1;
    options.header = zkOption.ExcelHeader;
    options.numbersAsText = zkOption.ExcelExportAsString;

    // A query that is not open has to be refreshed whatever the option says.
    if ((!qryData->Active() || zkOption.ExcelRefresh) && !RefreshBeforeExport())
        return;
    // Checked before anything is written, on the records actually fetched.
    if (const QString limit = XlsxExportLimitMessage(qryData, options); !limit.isEmpty()) {
        ShowAppMessage(limit, MB_ICONWARNING);
        return;
    }

    TSQLWaitCursor wait;
    TzkExportReach reach;
    try {
        ExportRun run(qryData, this);
        // The loop ends before the last record only at ESC.
        reach.done = WriteXlsxExport(qryData, options, &ExportRun::Progress);
        reach.total = qryData->RecordCount();
        reach.escaped = reach.done < reach.total;
    } catch (const Exception &e) {
        ShowAppMessage(QStringLiteral("Excelの出力に失敗しました。\n") + e.message(), MB_ICONWARNING);
        return;
    }
    // Remembered only once the writing has gone through, so a folder that failed is not proposed
    // next time.
    zkOption.ExcelDir = WithTrailingSeparator(QFileInfo(options.fileName).absolutePath());
    ShowExportDone(QStringLiteral("ファイルに出力しました。"), QStringLiteral("ファイルに出力しました"), reach);
}

// Settles the table name by the kind of owner, then the file, then writes. Nothing is refreshed,
// so the script holds the records of the open query.
void TfraData::btnInsertClick()
{
    if (!qryData->Active())
        return;
    // The grid may have left the cursor anywhere, and Eof() shows a lack of data only when asked
    // from the first record.
    qryData->First();
    if (qryData->IsEmpty() || qryData->Eof()) {
        ShowAppMessage(QStringLiteral("出力可能なデータがありません。"), MB_ICONWARNING);
        return;
    }
    QString table;
    const TzkDataOwnerKind kind = OwnerKind();
    if (kind == dokTable || kind == dokView) {
        // The editor's schema and name are the catalogue's, given apart: a
        // table named "[x]" or "a.b" is that table.
        QStringList parts;
        if (auto *o = dynamic_cast<IzkDataFrameOwner *>(m_owner.data()))
            parts = o->DataInsertTableParts();
        // Without parts from the owner, FTableName is read as a written name and cut at its dots:
        // dbo.t gives two parts, where a catalogue part "dbo.t" would stay one.
        table = parts.isEmpty() ? InsertTableName(FTableName) : InsertCatalogTableName(parts);
    } else if (kind == dokDataGenerate) {
        QStringList parts;
        if (auto *o = dynamic_cast<IzkDataFrameOwner *>(m_owner.data()))
            parts = o->DataInsertTableParts();
        table = InsertTableName(parts);
    } else if (!StatementTableName(FSQL.isEmpty() ? qryData->SQL() : FSQL, table)) {
        return;
    } else {
        table = InsertTableName(table);
    }

    QFileDialog dialog(this, QStringLiteral("名前を付けて保存"));
    dialog.setObjectName(QStringLiteral("dlgInsertSave"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(FileDialogFilters(
        QStringLiteral("SQLファイル(*.sql)|*.sql|テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*")));
    if (!zkOption.FileDir.isEmpty() && QDir(zkOption.FileDir).exists())
        dialog.setDirectory(zkOption.FileDir);
    dialog.selectFile(QStringLiteral("insert.sql"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().constFirst();
    if (zkMainForm && zkMainForm->Window())
        zkMainForm->Window()->setFocus();

    TzkReplacedValues replaced;
    TzkExportReach reach;
    try {
        ExportRun run(qryData, this);
        replaced = WriteInsertScript(qryData, table, fileName, GetFileEncoding(), &ExportRun::Progress, &reach);
    } catch (const Exception &) {
        ShowAppMessage(SaveFailedMessage(fileName), MB_ICONERROR);
        return;
    }
    zkOption.FileDir = WithTrailingSeparator(QFileInfo(fileName).absolutePath());
    ShowExportDone(QStringLiteral("ファイルに出力しました。"), QStringLiteral("ファイルに出力しました"), reach,
                   replaced);
}

// With PasteDialog on, the two check boxes start from the stored options and change `header` and
// `comma` through their pointers. An answer other than Yes leaves the clipboard as it was.
void TfraData::btnCopyClick()
{
    if (!qryData->Active())
        return;
    bool header = zkOption.PasteHeader;
    bool comma = zkOption.PasteColumn == 1;
    if (zkOption.PasteDialog) {
        const TzkCheckList checks = {{QStringLiteral("列タイトルを出力する"), &header},
                                     {QStringLiteral("カンマ区切りにする(非チェック時はタブ区切り)"), &comma}};
        if (ShowCheckMessage(QStringLiteral("結果をクリップボードにコピーしますか？"), MB_YESNO | MB_ICONQUESTION,
                             checks)
            != IDYES)
            return;
    }
    TSQLWaitCursor wait;
    zkOption.PasteColumn = comma ? 1 : 0;
    QString text;
    TzkExportReach reach;
    try {
        ExportRun run(qryData, this);
        text =
            ClipboardText(qryData, header, comma ? QLatin1Char(',') : QLatin1Char('\t'), &ExportRun::Progress, &reach);
    } catch (const Exception &e) {
        ShowAppMessage(e.message(), MB_ICONERROR);
        return;
    }
    // The part before ESC as well: the user stopped a copy, not asked to lose it.
    QApplication::clipboard()->setText(text);
    ShowAppMessage(ClipboardCopyOutcomeText(reach.total, reach.done, reach.escaped),
                   reach.escaped ? MB_ICONWARNING : MB_ICONINFORMATION);
}

// Needs an open query from the start, unlike the Excel export; the refresh is then the user's
// choice in the form.
void TfraData::btnCSVClick()
{
    if (!qryData->Active())
        return;
    const QString dir = zkOption.CSVDir.isEmpty() ? QString() : WithTrailingSeparator(zkOption.CSVDir);
    TfrmCSVSQL form(this);
    form.chkRefresh->setEnabled(qryData->Active());
    form.txtSaveFile->setText(MakeUniqueFileName(dir + FTableName + QStringLiteral(".csv")));
    if (form.exec() != QDialog::Accepted)
        return;
    const QString fileName = form.txtSaveFile->text();
    TzkCsvOptions options;
    // The exemption is asked for only with a table's data; for other owners the list stays empty.
    if (OwnerKind() == dokTable)
        options.typeQuoteExempt = TimestampColumns();
    options.header = form.chkCSVHeader->isChecked();
    options.quoting = form.Quotation();
    options.lineFeedOnly = form.cmbLineBreak->currentIndex() == 1;

    if ((form.chkRefresh->isChecked() || !qryData->Active()) && !RefreshBeforeExport())
        return;

    TSQLWaitCursor wait;
    TzkReplacedValues replaced;
    TzkExportReach reach;
    try {
        ExportRun run(qryData, this);
        replaced = WriteCsvFile(qryData, fileName, options, GetFileEncoding(), &ExportRun::Progress, &reach);
    } catch (const Exception &) {
        ShowAppMessage(SaveFailedMessage(fileName), MB_ICONERROR);
        return;
    }
    ShowExportDone(QStringLiteral("CSVを出力しました。"), QStringLiteral("CSVに出力しました"), reach, replaced);
}
