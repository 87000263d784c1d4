// The connection window's definition reports: its report menu, copied from
// the main window's, and the three report forms a menu item runs.

#include "connection/fobject_report.h"

#include "connection/fobject_loop.h"
#include "connection/fobject_p.h"
#include "controls/zkxlslayout.h"
#include "core/zkapp.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zksub_objtype.h"
#include "core/zksub_text.h"
#include "platform/db/db.h"
#include "platform/xlsx/xlsxtemplate.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMap>
#include <QMenu>

#include <algorithm>

namespace {

constexpr int kTable = 45;
constexpr int kIndex = 46;
constexpr int kView = 47;

struct ReportWriters
{
    TExcelFileWriter file;
    TExcelSheetWriter sheet;
};

QMap<int, ReportWriters> &writers()
{
    static QMap<int, ReportWriters> table;
    return table;
}

// The writers of a kind. An object of a kind without one fails alone, as
// any object may (the table and view editors register theirs at start-up,
// and a test holds them to it).
[[noreturn]] void noReportWriter()
{
    throw Exception(QStringLiteral("定義レポートを出力できませんでした。"));
}

TExcelFileWriter fileWriterOf(int kind)
{
    const TExcelFileWriter found = writers().value(kind).file;
    if (!found)
        noReportWriter();
    return found;
}

TExcelSheetWriter sheetWriterOf(int kind)
{
    const TExcelSheetWriter found = writers().value(kind).sheet;
    if (!found)
        noReportWriter();
    return found;
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString trimmed(const TField *field)
{
    return field ? field->AsString().trimmed() : QString();
}

// The form workbook of a definition for an output: refused when it is an
// .xls; empty when no file exists.
QString templateFor(const TzkReportDef &def, const QString &output)
{
    if (def.XlsFile.trimmed().isEmpty())
        return QString();
    const QString resolved = ResolveReportTemplate(def.XlsFile.trimmed(), output);
    if (!QFileInfo(resolved).isFile())
        return QString();
    if (TXlsxTemplate::IsXlsFile(resolved))
        throw Exception(TXlsxTemplate::XlsRefusedMessage(resolved));
    return resolved;
}

QString objectName(const TzkListItem &listed)
{
    return listed.SubItem(0) + QLatin1Char('.') + listed.SubItem(1) + QLatin1Char('.') + listed.Caption;
}

// What a report came to.
struct TReportRun
{
    int Total = 0;      // objects it was to write
    int Written = 0;    // objects written whole
    QStringList Failed; // each object that failed: its name, a line break and why
    bool Stopped = false;
    QString StoppedAt; // the object whose read ESC cancelled

    // An object's writer ended by `e`: ESC cancelled one of its statements
    // (the writer may have turned that into a failure of its own), which
    // stops the run, or the object failed alone. True for the stop.
    bool End(const TzkListItem &listed, const Exception &e)
    {
        if (IsStatementCancelled(e) || IsEscapeLatched()) {
            Stopped = true;
            StoppedAt = objectName(listed);
            return true;
        }
        // A hidden editor that cannot read its object ends silently.
        const QString why = e.message().isEmpty()
                                ? QStringLiteral("オブジェクトが見つからないか、参照できませんでした。")
                                : e.message();
        Failed << objectName(listed) + QStringLiteral("\r\n") + why;
        return false;
    }
};

// The closing box's text and icon: done only when every object was
// written; otherwise the stop with how far it got and each failed object
// with its error.
QString reportEndText(const QString &reportName, const TReportRun &run)
{
    if (!run.Stopped && run.Failed.isEmpty())
        return reportName + QStringLiteral(" の出力が完了しました。");
    QStringList parts;
    if (run.Stopped)
        parts << SelectionStopText(run.Total, run.Written, reportName + QStringLiteral(" で出力しました"),
                                   QStringLiteral("出力していません"), run.StoppedAt);
    if (!run.Failed.isEmpty())
        parts << reportName + QStringLiteral(" で、次のオブジェクトを出力できませんでした。") << run.Failed;
    return parts.join(QStringLiteral("\r\n\r\n"));
}

int reportEndIcon(const TReportRun &run)
{
    if (!run.Failed.isEmpty())
        return MB_ICONERROR;
    return run.Stopped ? MB_ICONWARNING : MB_ICONINFORMATION;
}

// Reads the definition; false after the "not XML" message, which ends the
// report. Other failures reach the error display.
bool readDefinition(const QString &reportName, TzkReportDef &def)
{
    try {
        def = ReadReportDefinition(ReportDefinitionFile(reportName));
    } catch (const EReportFormatError &e) {
        ShowAppMessage(e.message(), MB_ICONERROR);
        return false;
    }
    return true;
}

// The sheet-per-object form (Tag 2); false when it ended before writing
// the workbook: stopped while the sheets were named, or after its own
// message.
bool OutputSheetReport(TfrmObject *owner, const QString &reportName, const QString &outputFile, TReportRun &run)
{
    TzkReportDef def;
    if (!readDefinition(reportName, def))
        return false;
    const QString form = templateFor(def, outputFile);
    std::unique_ptr<TXlsxTemplate> book =
        form.isEmpty() ? std::make_unique<TXlsxTemplate>() : std::make_unique<TXlsxTemplate>(form);

    TzkListView *list = owner->lstObject;
    QStringList texts;
    for (int item = list->SelectedIndex(); item >= 0; item = nextSelected(list, item)) {
        if (IsEscapePressed()) {
            run.Stopped = true;
            return false;
        }
        const TzkListItem &listed = list->Item(item);
        if (listed.ImageIndex == kTable || listed.ImageIndex == kView)
            texts << listed.SubItem(0) + QLatin1Char('.') + listed.Caption;
    }
    QStringList names;
    if (!MakeReportSheetNames(texts, names)) {
        ShowAppMessage(QStringLiteral("シート名を設定できませんでした。"), MB_ICONWARNING);
        return false;
    }

    // The form's sheet gives way to a report sheet of the same name.
    int form0 = book->ActiveSheet();
    for (int n = 1; names.contains(book->SheetName(form0), Qt::CaseInsensitive); ++n) {
        const QString spare = QStringLiteral("~form%1").arg(n);
        if (book->FindSheet(spare) < 0)
            book->RenameSheet(form0, spare);
    }

    const int total = int(names.size());
    int done = 0;
    for (int item = list->SelectedIndex(); item >= 0 && done < total && !run.Stopped; item = nextSelected(list, item)) {
        if (IsEscapePressed()) {
            run.Stopped = true;
            break;
        }
        const TzkListItem listed = list->Item(item);
        if (listed.ImageIndex == kTable || listed.ImageIndex == kView) {
            if (zkMainForm)
                zkMainForm->SetLoopMessage(done + 1, total);
            int sheet = -1;
            try {
                sheet = book->CopySheet(form0, form0, names.at(done));
                ++form0;
                book->SetActiveSheet(sheet);
                sheetWriterOf(listed.ImageIndex)(owner, reportName, listed.SubItem(0), listed.SubItem(1),
                                                 listed.Caption, *book, sheet);
                ++run.Written;
            } catch (const Exception &e) {
                // A failed object's sheet stays as far as it got, and the
                // closing box names it; the sheet of the object ESC stopped
                // goes, so the workbook holds the objects told as written.
                if (run.End(listed, e)) {
                    if (sheet >= 0) {
                        book->DeleteSheet(sheet);
                        --form0;
                    }
                    break;
                }
            }
            ++done;
        }
        if (item < list->ItemCount())
            list->SetSelected(item, false);
    }
    if (book->SheetCount() > 1) {
        book->DeleteSheet(form0);
        book->SetActiveSheet(0);
    }
    book->Save(outputFile);
    return true;
}

} // namespace

void RegisterExcelReportWriters(int ObjectType, TExcelFileWriter GetExcelFile, TExcelSheetWriter GetExcelSheet)
{
    writers().insert(ObjectType, {std::move(GetExcelFile), std::move(GetExcelSheet)});
}

bool ExcelReportWritersRegistered(int ObjectType)
{
    const ReportWriters found = writers().value(ObjectType);
    return found.file && found.sheet;
}

QString ReportDateSQL(int DBVer, int ObjectType, const QStringList &XTypes)
{
    if (ObjectType == kIndex) {
        // The dates of the constraint the index backs; an index of its own
        // has none.
        if (DBVer < 9)
            return QStringLiteral("select CONVERT(char, a.crdate, 111), ' ' from sysindexes b inner join sysobjects a "
                                  "on a.parent_obj = b.id and a.name = b.name where a.uid = user_id(:OWNER) and "
                                  "b.name = :NAME");
        return QStringLiteral("select CONVERT(char, a.create_date, 111), CONVERT(char, a.modify_date, 111) from "
                              "sysindexes b inner join sys.objects a on a.parent_object_id = b.id and a.name = b.name "
                              "where a.schema_id = schema_id(:OWNER) and b.name = :NAME");
    }
    const bool old = DBVer < 9;
    QString sql = old ? QStringLiteral("select CONVERT(char, crdate, 111), ' ' from sysobjects where uid = "
                                       "user_id(:OWNER) and name = :NAME")
                      : QStringLiteral("select CONVERT(char, create_date, 111), CONVERT(char, modify_date, 111) from "
                                       "sys.objects where schema_id = schema_id(:OWNER) and name = :NAME");
    const QString column = old ? QStringLiteral("xtype = ") : QStringLiteral("type = ");
    for (int i = 0; i < XTypes.size(); ++i)
        sql += (i == 0 ? QStringLiteral(" and (") : QStringLiteral(" or ")) + column + QuoteSQLStr(XTypes.at(i));
    if (!XTypes.isEmpty())
        sql += QStringLiteral(") ");
    return sql;
}

QString ReportCommentSQL(int DBVer)
{
    // Schema and name bound apart: names with ".", "]" or blanks find
    // their object too.
    if (DBVer < 9)
        return QStringLiteral("select cast(value as nvarchar(4000)) from sysproperties where name = "
                              "N'MS_Description' and smallid = 0 and id = object_id(quotename(:OWNER) + N'.' + "
                              "quotename(:NAME))");
    return QStringLiteral("select cast(value as nvarchar(4000)) from sys.extended_properties where name = "
                          "N'MS_Description' and minor_id = 0 and major_id = object_id(quotename(:OWNER) + N'.' + "
                          "quotename(:NAME))");
}

bool MakeReportSheetNames(const QStringList &Texts, QStringList &Names)
{
    Names.clear();
    for (const QString &text : Texts) {
        QString name = TXlsxTemplate::RemoveInvalidSheetChars(RemoveInvalidFileChars(text));
        // A sheet name can neither begin nor end with "'".
        while (name.startsWith(QLatin1Char('\'')))
            name.remove(0, 1);
        while (name.endsWith(QLatin1Char('\'')))
            name.chop(1);
        Names << TXlsxTemplate::CutSheetName(name.isEmpty() ? QStringLiteral("_") : name);
    }
    for (int j = 1; j < Names.size(); ++j) {
        bool repeated = false;
        for (int i = 0; i < j && !repeated; ++i)
            repeated = Names.at(i).compare(Names.at(j), Qt::CaseInsensitive) == 0;
        if (!repeated)
            continue;
        QString stem = Names.at(j).left(std::max(0, int(Names.at(j).size()) - 5));
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
        bool found = false;
        for (int n = 1; n <= 9999 && !found; ++n) {
            const QString candidate = stem + QStringLiteral("_%1").arg(n, 4, 10, QLatin1Char('0'));
            if (!Names.contains(candidate, Qt::CaseInsensitive)) {
                Names[j] = candidate;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

bool OutputListReport(TfrmObject *Owner, const QString &ReportName, const QString &OutputFile)
{
    struct Entry
    {
        QString type, schema, database, name;
        int kind = 0;
    };
    TzkListView *list = Owner->lstObject;
    QList<Entry> entries;
    for (int item = list->SelectedIndex(); item >= 0; item = nextSelected(list, item)) {
        const TzkListItem &listed = list->Item(item);
        entries.append({listed.SubItem(2), listed.SubItem(1), listed.SubItem(0), listed.Caption, listed.ImageIndex});
    }
    for (int item = 0; item < list->ItemCount(); ++item)
        list->SetSelected(item, false);
    auto key = [](const Entry &e) {
        return e.type + QLatin1Char(',') + e.schema + QLatin1Char(',') + e.database + QLatin1Char(',') + e.name;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry &a, const Entry &b) { return key(a).compare(key(b), Qt::CaseInsensitive) < 0; });

    TzkReportDef def;
    if (!readDefinition(ReportName, def))
        return false;
    const QString form = templateFor(def, OutputFile);
    if (form.isEmpty())
        throw Exception(QStringLiteral("レポートのフォームファイルが見つかりません。\n")
                        + (def.XlsFile.trimmed().isEmpty() ? ReportName : def.XlsFile));
    TXlsxTemplate book(form);

    // Groups: equal keys stand together after the sort.
    QList<QList<Entry>> groups;
    QStringList keys;
    for (const Entry &e : std::as_const(entries)) {
        const QString groupKey = e.type + QLatin1Char('.') + e.database + QLatin1Char('.') + e.schema;
        if (keys.isEmpty() || keys.constLast() != groupKey) {
            keys << groupKey;
            groups.append(QList<Entry>());
        }
        groups.last().append(e);
    }
    QStringList names;
    if (!MakeReportSheetNames(keys, names))
        throw Exception(QStringLiteral("シート名を設定できませんでした。"));

    // The form's sheet is the first group's, and each further group gets a
    // copy of it before it, so the first group's sheet comes last. The
    // copies are taken before anything is written on it.
    const int form0 = book.ActiveSheet();
    for (int g = 1; g < groups.size(); ++g)
        book.CopySheet(form0 + g - 1, form0 + g - 1, names.at(g));
    QList<int> sheets;
    const int first = form0 + int(groups.size()) - 1;
    if (!groups.isEmpty())
        book.RenameSheet(first, names.at(0));
    sheets << first;
    for (int g = 1; g < groups.size(); ++g)
        sheets << form0 + g - 1;

    const int total = int(entries.size());
    int counter = 0;
    for (int g = 0; g < groups.size(); ++g) {
        const QList<Entry> &group = groups.at(g);
        QList<TzkReportValues> objects;
        for (int j = 0; j < group.size(); ++j) {
            const Entry &e = group.at(j);
            if (zkMainForm)
                zkMainForm->SetLoopMessage(++counter, total);
            QStringList xtypes;
            GetObjTypeXTypes(e.kind, xtypes);
            QString created;
            QString updated;
            TFDQuery *q = Owner->OpenSQL(Owner->Use(e.database) + ReportDateSQL(Owner->DBVer, e.kind, xtypes),
                                         {e.schema, e.name});
            if (q && !q->Eof()) {
                created = trimmed(q->Fields(0));
                updated = q->FieldCount() > 1 ? trimmed(q->Fields(1)) : QString();
                if (updated == created)
                    updated.clear();
            }
            QString comment;
            if (!Owner->IsAzure) {
                q = Owner->OpenSQL(Owner->Use(e.database) + ReportCommentSQL(Owner->DBVer), {e.schema, e.name});
                if (q && !q->Eof() && q->FieldCount() > 0)
                    comment = q->Fields(0)->AsString();
            }
            objects << TzkReportValues{{rtObjectName, e.name},
                                       {rtSchema, e.schema},
                                       {rtCreateDate, created},
                                       {rtUpdateDate, updated},
                                       {rtComment, comment}};
        }
        const Entry &head = group.constFirst();
        FillReportSheet(book, sheets.at(g), def,
                        {{rtObjectType, head.type}, {rtSchema, head.schema}, {rtDatabase, head.database}},
                        ReportSheetEntries(def, objects));
    }
    book.Save(OutputFile);
    return true;
}

// --- The menu and the command -------------------------------------------------------------

QMenu *TfrmObject::ReportMenu()
{
    auto *menu = findChild<QMenu *>(QStringLiteral("mnuReport"));
    if (!menu) {
        menu = new QMenu(QStringLiteral("レポート出力(&X)"), this);
        menu->setObjectName(QStringLiteral("mnuReport"));
    }
    return menu;
}

void TfrmObject::SetReportList()
{
    QMenu *menu = ReportMenu();
    for (QAction *old : menu->actions()) {
        menu->removeAction(old);
        old->deleteLater();
    }
    QMenu *source = zkMainForm ? zkMainForm->mnuReportMenu() : nullptr;
    if (!source)
        return;
    for (QAction *item : source->actions()) {
        if (item->objectName() == QLatin1String("mnuTB2"))
            break;
        auto *copy = new QAction(item->text(), menu);
        copy->setShortcut(item->shortcut());
        copy->setProperty("Tag", item->property("Tag"));
        connect(copy, &QAction::triggered, this, [this, copy] { ReportClick(copy); });
        menu->addAction(copy);
    }
}

void TfrmObject::ReportClick(QAction *Sender)
{
    if (!Sender || !Sender->isVisible() || lstObject->SelCount() == 0)
        return;
    const QString name = captionOf(Sender);
    const int tag = Sender->property("Tag").toInt();
    const QString ext = ReportDefinitionExt(ReportDefinitionFile(name));
    const bool macro = ext == QLatin1String(".xlsm");

    QString target;
    if (tag == 0 || tag == 2) {
        target = MakeUniqueFileName(zkOption.ExcelDir + name + (macro ? ext : zkOption.ExcelExt));
        if (!ShowExcelSaveDialog(this, target, macro))
            return;
    } else {
        QFileDialog picker(this, QStringLiteral("出力先を選択して下さい。"));
        picker.setObjectName(QStringLiteral("dlgReportFolder"));
        picker.setFileMode(QFileDialog::Directory);
        picker.setOption(QFileDialog::ShowDirsOnly);
        picker.setOption(QFileDialog::DontUseNativeDialog);
        picker.setDirectory(zkOption.ExcelDir);
        if (picker.exec() != QDialog::Accepted)
            return;
        const QStringList chosen = picker.selectedFiles();
        target = withSlash(chosen.isEmpty() || chosen.constFirst().isEmpty() ? picker.directory().absolutePath()
                                                                             : chosen.constFirst());
        // Items of another form ask for a folder and then do nothing.
        if (tag != 1)
            return;
    }

    bool written = false;
    TReportRun run;
    // The list form writes every selected object; the others a table or
    // view each.
    for (int item = lstObject->SelectedIndex(); item >= 0; item = nextSelected(lstObject, item))
        if (const int kind = lstObject->Item(item).ImageIndex; tag == 0 || kind == kTable || kind == kView)
            ++run.Total;
    try {
        TListLoopGuard guard(this);
        if (tag == 0) {
            try {
                written = OutputListReport(this, name, target);
            } catch (const Exception &e) {
                // ESC during an object's read: the workbook was not saved.
                if (!IsStatementCancelled(e) && !IsEscapeLatched())
                    throw;
                run.Stopped = true;
            }
        } else if (tag == 2) {
            written = OutputSheetReport(this, name, target, run);
        } else {
            const int total = lstObject->SelCount();
            int counter = 0;
            for (int item = lstObject->SelectedIndex(); item >= 0; item = nextSelected(lstObject, item)) {
                if (IsEscapePressed()) {
                    run.Stopped = true;
                    break;
                }
                const TzkListItem listed = lstObject->Item(item);
                if (zkMainForm)
                    zkMainForm->SetLoopMessage(++counter, total);
                if (listed.ImageIndex == kTable || listed.ImageIndex == kView) {
                    try {
                        fileWriterOf(listed.ImageIndex)(this, name, listed.SubItem(0), listed.SubItem(1),
                                                        listed.Caption, target,
                                                        ext.isEmpty() ? zkOption.ExcelExt : ext);
                        ++run.Written;
                    } catch (const Exception &e) {
                        // Its workbook stays as far as it got; the closing
                        // box names it.
                        if (run.End(listed, e))
                            break;
                    }
                }
                if (item < lstObject->ItemCount())
                    lstObject->SetSelected(item, false);
            }
            written = run.Written > 0;
        }
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &e) {
        // The report shows its own failure: the main window's menu, which
        // forwards here, drops whatever reaches it.
        TzkApplication::HandleException(e);
        return;
    }
    // The folder of a written report is remembered; 完了 is told only when
    // every object was written, else what failed and whether ESC stopped it.
    if (written)
        zkOption.ExcelDir = tag == 1 ? target : withSlash(QFileInfo(target).absolutePath());
    if (written || run.Stopped || !run.Failed.isEmpty())
        ShowAppMessage(reportEndText(name, run), reportEndIcon(run));
}
