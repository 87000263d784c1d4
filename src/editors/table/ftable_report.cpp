/*
 * Collects a table's definition from its loaded editor and writes it into a workbook, either a
 * file of its own or one sheet of a book the caller holds. TableReportData gathers the values, the
 * report definition says where they go, and both writers end in fillSheet. From the editor's menus
 * the way leads through RunDefinitionReport, which asks for the file first; the connection window
 * comes in through the registered writers. On either way the dependency trees must be filled
 * before TableReportData runs, as it only reads what they show.
 */
#include "editors/table/ftable_report.h"

#include "connection/fobject.h"
#include "connection/fobject_report.h"
#include "controls/zkcomctrls.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "controls/zkxlsdef.h"
#include "core/zkapp.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zksub.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zkwaitcursor.h"
#include "core/zkwindows.h"
#include "editors/rcross.h"
#include "editors/rstorage.h"
#include "editors/table/ftable.h"
#include "platform/rtl/exceptions.h"
#include "platform/xlsx/xlsxtemplate.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

std::function<bool(QWidget *owner, QString &fileName)> AskDefinitionReportFile = [](QWidget *owner, QString &fileName) {
    return ShowExcelSaveDialog(owner, fileName);
};

namespace {

constexpr int kTable = 45;
constexpr int kReportImage = 44;
// Property that marks the menu items added here, so that a rebuild removes these and leaves the
// menu's other items alone.
const char *const kReportItem = "zkDefinitionReport";

// Writes a node before its children, depth first: A with child B and grandchild C gives three
// lines, indented by 0, 1 and 2 wide blanks.
void appendTreeLines(const TzkTreeNode *node, int level, QStringList &lines)
{
    lines << QString(level, QChar(0x3000)) + node->Text();
    for (int i = 0; i < node->Count(); ++i)
        appendTreeLines(node->Item(i), level + 1, lines);
}

// The definition the report reads; an unreadable file is told here and ends
// the report quietly.
TzkReportDef readDefinition(const QString &reportName, QString *formFile = nullptr)
{
    const QString file = ReportDefinitionFile(reportName);
    try {
        if (formFile) {
            // The form workbook is named by the file's first definition, while the layout returned
            // below is the one ReadReportDefinition picks. In a file with several definitions the
            // two need not be the same.
            const QList<TzkReportDef> all = ReadReportDefinitions(file);
            *formFile = all.isEmpty() ? QString() : all.constFirst().XlsFile.trimmed();
        }
        return ReadReportDefinition(file);
    } catch (const EReportFormatError &e) {
        // Only a format error is shown and turned into EAbort here; other exceptions go on to the
        // caller with their own message.
        ShowAppMessage(e.message(), MB_ICONERROR);
        throw EAbort();
    }
}

void fillSheet(const TzkReportDef &def, const TDefinitionReport &report, TXlsxTemplate &book, int sheet)
{
    FillReportSheet(book, sheet, def, report.Header,
                    ReportSheetEntries(def, report.Body, report.Second, report.BodyAlwaysCounts));
}

QString withSlash(const QString &folder)
{
    // An empty folder stays empty: with a slash added, a bare file name would turn into a path at
    // the root.
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The caption of a menu item shows "&" as "&&".
QString menuText(const QString &name)
{
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QString ReportTreeText(const TzkTreeView *tree)
{
    QStringList lines;
    if (tree)
        for (int i = 0; i < tree->TopCount(); ++i)
            appendTreeLines(tree->TopItem(i), 0, lines);
    return lines.join(QLatin1Char('\n'));
}

TzkReportValues ReportColumnValues(const QString &name, const QString &type, const QString &length, bool notNull,
                                   const QString &defaultValue, const QString &comment, int keyPosition,
                                   const QString &mask, bool withMask)
{
    // "10,2" gives length 10 and scale 2, and "50" gives length 50 and an empty scale. Blanks are
    // kept, so "10, 2" gives the scale " 2".
    const qsizetype comma = length.indexOf(QLatin1Char(','));
    TzkReportValues v{
        {rtColumnName, name},
        {rtDataType, type},
        {rtDataLength, comma < 0 ? length : length.left(comma)},
        {rtDataScale, comma < 0 ? QString() : length.mid(comma + 1)},
        {rtNotNull, notNull ? QStringLiteral("Y") : QString()},
        {rtDefaultValue, defaultValue},
        // Written as a text cell: "=A1" stays a text, never a formula.
        {rtComment, comment},
    };
    // A column outside the key gets no key entry at all, rather than a 0 in its cell.
    if (keyPosition > 0)
        v.insert(rtIsPrimaryKey, keyPosition);
    // Tells a caller without masks, whose values lack the entry, from a column whose mask is
    // empty.
    if (withMask)
        v.insert(rtDataMask, mask);
    return v;
}

TDefinitionReport TableReportData(const TfrmTable &form)
{
    TDefinitionReport report;
    // The storage frame may be absent, which leaves the table space empty. The frame with the
    // dependency trees is used unchecked and has to exist.
    report.Header = {
        {rtSchema, form.cmbSchema->Text()},
        {rtDatabase, form.cmbDataBase->Text()},
        {rtComment, form.txtComment->text()},
        {rtTableName, form.txtName->text()},
        {rtTableSpace, form.fraStorage ? form.fraStorage->cmbStorageType->Text() : QString()},
        {rtCross, ReportTreeText(form.fraCross->lstTree1)},
        {rtCoverCross, ReportTreeText(form.fraCross->lstTree2)},
    };
    const TzkStringGrid *grid = form.grdColumn;
    // Starts below the heading row. Rows without a name are left out, among them the empty last
    // row the grid keeps for typing.
    for (int row = 1; row < grid->RowCount(); ++row) {
        const QString name = grid->Cells(tgName, row);
        if (name.trimmed().isEmpty())
            continue;
        // indexOf counts from 0 and gives -1 for a name that is not in the key, so adding 1 makes
        // the key position: with the key ID, NO the column NO gets 2, and a column outside it gets
        // 0.
        report.Body << ReportColumnValues(name, grid->Cells(tgType, row), grid->Cells(tgLength, row),
                                          grid->Checked(tgNotNull, row), grid->Cells(tgDefault, row),
                                          grid->Cells(tgComment, row), int(form.FPrimary.indexOf(name)) + 1,
                                          grid->Cells(tgMask, row), true);
    }
    QList<TzkReportValues> constraints, indexes;
    for (const ConstEntry &entry : form.ConstEntries()) {
        const TzkReportValues values{{rtConstName, entry.Name}, {rtConstValue, entry.Param}};
        if (entry.Kind == ConstEntry::ckConstraint)
            constraints << values;
        else if (entry.Kind == ConstEntry::ckIndex)
            indexes << values;
    }
    // Both groups are passed even when empty, because only their order tells constraints from
    // indexes. Entries of other kinds are not reported.
    report.Second = {constraints, indexes};
    return report;
}

void WriteDefinitionSheet(const QString &reportName, const TDefinitionReport &report, TXlsxTemplate &book, int sheet)
{
    TSQLWaitCursor wait;
    // A destructor puts the main window's default message back, so this also happens when reading
    // or filling throws.
    struct Restore
    {
        ~Restore()
        {
            if (zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } restore;
    fillSheet(readDefinition(reportName), report, book, sheet);
}

void WriteDefinitionFile(const QString &reportName, const TDefinitionReport &report, const QString &outputFile)
{
    TSQLWaitCursor wait;
    struct Restore
    {
        ~Restore()
        {
            if (zkMainForm)
                zkMainForm->SetDefMessage();
        }
    } restore;
    // Checked before anything is read or created, so a refused name leaves nothing behind.
    if (TXlsxTemplate::IsXlsFile(outputFile))
        throw Exception(TXlsxTemplate::XlsRefusedMessage(outputFile));
    QString formName;
    const TzkReportDef def = readDefinition(reportName, &formName);
    QString form;
    if (!formName.isEmpty()) {
        const QString resolved = ResolveReportTemplate(formName, outputFile);
        // A form that is named but not found is no error: the report then goes into a blank
        // workbook, as it does when no form is named.
        if (QFileInfo(resolved).isFile()) {
            // An .xls form without an .xlsx twin cannot be read here.
            if (TXlsxTemplate::IsXlsFile(resolved))
                throw Exception(TXlsxTemplate::XlsRefusedMessage(resolved));
            form = resolved;
        }
    }
    std::unique_ptr<TXlsxTemplate> book =
        form.isEmpty() ? std::make_unique<TXlsxTemplate>() : std::make_unique<TXlsxTemplate>(form);
    fillSheet(def, report, *book, book->ActiveSheet());
    // The folder is created only after the sheet has been filled, so a report that fails earlier
    // leaves no new folder.
    const QString folder = QFileInfo(outputFile).absolutePath();
    if (!ForceDir(folder))
        throw Exception(QStringLiteral("フォルダを作成できません。\r\n") + QDir::toNativeSeparators(folder));
    // Saved beside the target and moved over it: a failure keeps the old file.
    book->Save(outputFile);
}

QStringList DefinitionReportNames(TzkRepData kind)
{
    QStringList names;
    const QStringList all = ReportDefinitionNames();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        // The try stands inside the loop, so one bad definition file does not hide the others.
        try {
            const QList<TzkReportDef> defs = ReadReportDefinitions(ReportDefinitionFile(*it));
            if (!defs.isEmpty() && defs.constFirst().Type == kind)
                names << *it;
        } catch (const std::exception &) {
            // A file that cannot be read lists nothing.
        }
    }
    return names;
}

void SetDefinitionReportItems(QMenu *objectMenu, QMenu *outputMenu, TzkRepData kind, bool enabled,
                              const std::function<void(const QString &name)> &click)
{
    for (QMenu *menu : {objectMenu, outputMenu}) {
        if (!menu)
            continue;
        // actions() returns a list of its own, so items can be removed from the menu during the
        // loop.
        for (QAction *old : menu->actions())
            if (old->property(kReportItem).toBool()) {
                menu->removeAction(old);
                // Deleted only once control is back in the event loop: if the rebuild is started
                // by a click on this very item, the item must outlive its own signal.
                old->deleteLater();
            }
    }
    QMenu *reports = zkMainForm ? zkMainForm->mnuReportMenu() : nullptr;
    for (const QString &name : DefinitionReportNames(kind)) {
        QKeySequence shortcut;
        if (reports)
            for (const QAction *item : reports->actions())
                if (item->text() == menuText(name))
                    shortcut = item->shortcut();
        for (QMenu *menu : {objectMenu, outputMenu}) {
            if (!menu)
                continue;
            auto *item = new QAction(menuText(name), menu);
            item->setProperty(kReportItem, true);
            if (zkMainForm && zkMainForm->imgMain())
                item->setIcon(zkMainForm->imgMain()->Icon(kReportImage));
            // The main window's report menu holds the key; here it is shown.
            item->setShortcut(shortcut);
            // Limits the key to the menu's own focus, as the same key active in two places would
            // be ambiguous to Qt and run neither.
            item->setShortcutContext(Qt::WidgetShortcut);
            item->setEnabled(enabled);
            // Exceptions must not travel through Qt's signal delivery, so they are reported here.
            // The name and the click function are copied, as the item outlives this call.
            QObject::connect(item, &QAction::triggered, item, [click, name] {
                try {
                    click(name);
                } catch (const std::exception &e) {
                    TzkApplication::HandleException(e);
                }
            });
            menu->addAction(item);
        }
    }
}

void RunDefinitionReport(QWidget *owner, const QString &reportName, const QString &objectName,
                         const std::function<TDefinitionReport()> &data)
{
    if (reportName.isEmpty())
        return;
    // The parts are simply joined, so ExcelDir has to end with a slash: "/out/", "T1" and ".xlsx"
    // give "/out/T1.xlsx".
    QString file = MakeUniqueFileName(zkOption.ExcelDir + objectName + zkOption.ExcelExt);
    if (!AskDefinitionReportFile(owner, file))
        return;
    // The values are read only now, after the dialog, so a cancelled report costs no reading.
    WriteDefinitionFile(reportName, data(), file);
    ShowAppMessage(QStringLiteral("ファイルが出力されました。"), MB_ICONINFORMATION);
    // Reached only when the file was written; a failed report keeps the former folder.
    zkOption.ExcelDir = withSlash(QFileInfo(file).absolutePath());
}

// --- The table editor's report items and the connection window's writers -----------------

void TfrmTable::SetReportList()
{
    // The items stay disabled for a new table. The trees are filled at the click, just before the
    // values are read.
    SetDefinitionReportItems(mnuTool, popOutput, rtTable, !IsNew(), [this](const QString &name) {
        RunDefinitionReport(this, name, txtName->text(), [this] {
            fraCross->ShowData(cmbDataBase->Text(), cmbSchema->Text(), txtName->text());
            return TableReportData(*this);
        });
    });
}

QString DefinitionReportFile(const QString &folder, const QString &name, const QString &ext)
{
    return MakeUniqueFileName(withSlash(folder) + name + ext);
}

void RegisterTableReports()
{
    // The reader does not fill the trees itself: the template does that on the hidden editor
    // before calling it.
    RegisterDefinitionReportWriters<TfrmTable>(kTable, [](const TfrmTable &form) { return TableReportData(form); });
}
