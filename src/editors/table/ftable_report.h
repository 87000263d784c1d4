#pragma once

// The definition reports of the table and view editors: one object's
// definition written into a workbook laid out by a report definition
// (xlsdef/<name>.def) and its form workbook. The values come from the loaded
// editor, so a report shows what the editor shows.

#include "connection/fobject_report.h"
#include "core/zkstdctl.h"
#include "controls/zkxlslayout.h"
#include "editors/fobjecteditor.h"
#include "editors/rcross.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;
class QWidget;
class TXlsxTemplate;
class TfrmObject;
class TfrmTable;
class TzkTreeView;

// What one object's report writes: the header values, the main list's
// entries (the columns) and the second list's groups (constraints, then
// indexes).
struct TDefinitionReport
{
    TzkReportValues Header;
    QList<TzkReportValues> Body;
    QList<QList<TzkReportValues>> Second;
    // The view's columns count whether or not the definition places any.
    bool BodyAlwaysCounts = false;
};

// A dependency tree as one cell: a line per node, one U+3000 per level below
// the top, lines joined by LF.
QString ReportTreeText(const TzkTreeView *tree);

// One column's values: LENGTH and SCALE split at the first "," of the
// length cell, NOTNULL "Y" when ticked; PK is the key position (0: none).
TzkReportValues ReportColumnValues(const QString &name, const QString &type, const QString &length, bool notNull,
                                   const QString &defaultValue, const QString &comment, int keyPosition = 0,
                                   const QString &mask = QString(), bool withMask = false);

// The table's report values from its loaded editor.
TDefinitionReport TableReportData(const TfrmTable &form);

// The report into one sheet of a workbook the caller keeps: the last
// XLSDEF of the definition places it. The definition's errors: an unreadable
// file shows "指定されたファイルの形式を認識できません。" and ends with EAbort;
// a version it does not know raises its message.
void WriteDefinitionSheet(const QString &reportName, const TDefinitionReport &report, TXlsxTemplate &book, int sheet);
// The report into a workbook file: the first XLSDEF's form workbook (its
// twin with the output's extension first; an .xls form refused) or a blank
// one-sheet workbook; the output's folder is created. Raises on failure;
// an existing file stays unless the new one was written.
void WriteDefinitionFile(const QString &reportName, const TDefinitionReport &report, const QString &outputFile);

// The definitions whose first XLSDEF is of `kind` (rtTable, rtView), in
// descending name order; unreadable files are passed over.
QStringList DefinitionReportNames(TzkRepData kind);
// Replaces the report items of an editor's object menu and output pop-up:
// one item per definition of `kind` (image 44, the main window's report
// menu shortcut of that name), enabled or not, running `click` with its name.
void SetDefinitionReportItems(QMenu *objectMenu, QMenu *outputMenu, TzkRepData kind, bool enabled,
                              const std::function<void(const QString &name)> &click);
// The report command of a shown editor: the save dialog proposing
// ExcelDir + object name + ExcelExt, the report written, "ファイルが出力され
// ました。", ExcelDir kept for the next time. Cancel writes nothing.
void RunDefinitionReport(QWidget *owner, const QString &reportName, const QString &objectName,
                         const std::function<TDefinitionReport()> &data);
// The dialog of RunDefinitionReport; tests replace it.
extern std::function<bool(QWidget *owner, QString &fileName)> AskDefinitionReportFile;

// The file a connection window's report writes one object into: folder +
// name + extension, made unique.
QString DefinitionReportFile(const QString &folder, const QString &name, const QString &ext);

// Registers the connection window's report writers of `kind` over a hidden
// editor of class T, loaded as the script constructors load theirs, with its
// dependency trees filled; `data` reads the report's values from it.
template<class T, class Data>
void RegisterDefinitionReportWriters(int kind, Data data)
{
    const auto hidden = [](TfrmObject *owner, const QString &database, const QString &schema, const QString &name) {
        std::unique_ptr<T> form = TfrmObjectEditor::LoadHidden<T>(owner, database, schema, name);
        form->fraCross->ShowData(database, schema, name);
        return form;
    };
    RegisterExcelReportWriters(
        kind,
        [hidden, data](TfrmObject *owner, const QString &report, const QString &database, const QString &schema,
                       const QString &name, const QString &folder, const QString &ext) {
            const std::unique_ptr<T> form = hidden(owner, database, schema, name);
            WriteDefinitionFile(report, data(*form), DefinitionReportFile(folder, form->txtName->text(), ext));
        },
        [hidden, data](TfrmObject *owner, const QString &report, const QString &database, const QString &schema,
                       const QString &name, TXlsxTemplate &book, int sheet) {
            const std::unique_ptr<T> form = hidden(owner, database, schema, name);
            WriteDefinitionSheet(report, data(*form), book, sheet);
        });
}

// Registers the table's report writers for the connection window's report
// command (kind 45).
void RegisterTableReports();
