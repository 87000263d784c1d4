#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TfrmObject;
class TXlsxTemplate;

// The definition reports of the connection window: the list report and the
// per-table and per-view forms, written from a report definition and its
// form workbook.

// The writers of one table's or view's definition report, which the table
// and view editors' folders register at start-up (kinds 45 and 47). An
// object of a kind without them fails alone: the command passes it over.
using TExcelFileWriter =
    std::function<void(TfrmObject *Owner, const QString &ReportName, const QString &DataBase, const QString &Schema,
                       const QString &ObjectName, const QString &Folder, const QString &Ext)>;
using TExcelSheetWriter =
    std::function<void(TfrmObject *Owner, const QString &ReportName, const QString &DataBase, const QString &Schema,
                       const QString &ObjectName, TXlsxTemplate &Book, int Sheet)>;
void RegisterExcelReportWriters(int ObjectType, TExcelFileWriter GetExcelFile, TExcelSheetWriter GetExcelSheet);
bool ExcelReportWritersRegistered(int ObjectType);

// The list report of the selected objects into `OutputFile` (Tag 0). False
// when nothing was written because a message already told why (an unreadable
// definition); other failures raise and nothing is written either.
bool OutputListReport(TfrmObject *Owner, const QString &ReportName, const QString &OutputFile);

// The catalogue statements of the list report, without the "use" line.
// Dates: creation date, then update date; the kind's type letters narrow
// other kinds than indexes. Comment: one row, its first column.
QString ReportDateSQL(int DBVer, int ObjectType, const QStringList &XTypes);
QString ReportCommentSQL(int DBVer);

// The sheet names of the report forms from their texts (database.name, or a
// group key): the characters a sheet name cannot hold removed, cut to 31,
// and names equal ignoring case numbered "_0001", "_0002"... in place of
// their last five characters. False when a name finds no free number up
// to 9999.
bool MakeReportSheetNames(const QStringList &Texts, QStringList &Names);
