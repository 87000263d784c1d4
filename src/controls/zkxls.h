#pragma once

#include "platform/rtl/exceptions.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

class TXlsxTemplate;

// Excel definition reports: the vocabulary of report items, the report
// definition files (xlsdef/<name>.def) and the layout every report writer
// follows when it fills a sheet of its form workbook.
//
// The item table, FindRepData and the definition reader stand here for the
// report-definition issue ("Excel report items, report definition files and
// their editor"), which owns them and builds the definition editor beside
// them.

// The report items; the ordinal is the item's number.
enum TzkRepData {
    rtObject,
    rtTable,
    rtView,
    rtIndex,
    rtObjectType,
    rtSeq,
    rtObjectName,
    rtSchema,
    rtDatabase,
    rtCreateDate,
    rtUpdateDate,
    rtComment,
    rtTableName,
    rtStorageType,
    rtTableSpace,
    rtLogging,
    rtPctFree,
    rtPctUsed,
    rtIniTrans,
    rtMaxTrans,
    rtInitExtent,
    rtNextExtent,
    rtPctIncrease,
    rtMinExtent,
    rtMaxExtent,
    rtFreeLists,
    rtFreeGroup,
    rtBufferPool,
    rtCache,
    rtPartitionKey,
    rtCross,
    rtCoverCross,
    rtViewName,
    rtDDL,
    rtIndexName,
    rtIndexType,
    rtColumnName,
    rtDataType,
    rtDataLength,
    rtDataScale,
    rtNotNull,
    rtDefaultValue,
    rtIsPrimaryKey,
    rtConstName,
    rtConstValue,
    rtDataMask,
};
inline constexpr int RepDataCount = rtDataMask + 1;

// Column 0 the item's label, column 1 its identifier in definition files.
QString RepDataText(TzkRepData item, int Column);
// The first item whose text in the column equals Text exactly; rtObject when
// none does.
TzkRepData FindRepData(const QString &Text, int Column);

// One value of a report: where it goes and what it is.
struct TzkReportCell
{
    int Row = 0; // 1-based; relative to the entry for body cells
    int Col = 0;
    TzkRepData Item = rtObject;
};

// What a report writer takes from a definition.
struct TzkReportDef
{
    bool HasXlsDef = false; // the file has an XLSDEF element
    QString XlsFile;        // the form workbook as written
    int BodyTop = 1;
    int BodyCount = 1;
    int OutputType = 0;
    TzkRepData Type = rtObject;
    QList<TzkReportCell> Header;
    QList<TzkReportCell> Body;
    QList<TzkReportCell> Body2;

    // Rows one entry takes: the largest ROW of the body cells, at least 1.
    int EntryHeight() const;
    // Columns of the body block: the largest COL of all cells, at least 1.
    int BlockWidth() const;
};

// A definition that is no well-formed XML ("指定されたファイルの形式を
// 認識できません。"): the writers show it with the error icon and stop.
class EReportFormatError : public Exception
{
public:
    EReportFormatError();
};

// The definition file of a report name: the data folder's xlsdef folder +
// name + ".def", found whatever the letter case on disk.
QString ReportDefinitionFile(const QString &ReportName);
// A file of the xlsdef folder (or any path) as it is on disk, letter case
// ignored where the exact name does not exist; the path as given when no
// file matches.
QString FindFileIgnoringCase(const QString &path);
// Reads a definition: EReportFormatError for text that is no XML, Exception
// "このバージョンのファイルには対応していません。" for another root or a
// version above 2 (or none), Exception for a missing or non-numeric BODYTOP or
// BODYCOUNT. Without XLSDEF element both are 1.
TzkReportDef ReadReportDefinition(const QString &fileName);
// The workbook extension a definition's lines name: ExcelExt for ".xlsx" or
// ".xls" directly before a quotation mark, ".xlsm" for ".xlsm", whichever
// line comes first; empty when none does.
QString ReportDefinitionExt(const QString &fileName);

// The form workbook of a definition for an output file: a bare name is taken
// from the xlsdef folder (letter case ignored); the name with the output's
// extension when that file exists, or with ExcelExt when the output's
// extension is another and such a file exists; else the name as written.
// The result may not exist.
QString ResolveReportTemplate(const QString &XlsFile, const QString &OutputFile);

// One entry of a sheet's body: its values by item. An empty entry (the gap
// before a group of the second list) writes nothing; `Second` entries take
// the BODY2 cells.
struct TzkReportEntry
{
    QHash<int, QVariant> Values;
    bool Second = false;
    bool Empty = false;
};

// Lays out one report sheet: copies the body area (rows BODYTOP to BODYTOP +
// BODYCOUNT × h − 1, columns 1 to 255) below itself for each further
// BODYCOUNT entries, writes the header cells whose item has a value, writes
// the body as one block of N × h rows and w columns from (BODYTOP, 1) (entry
// k's value at row BODYTOP + k × h + ROW − 1; cells without a value written
// empty), then makes the sheet active with A1 selected.
void FillReportSheet(TXlsxTemplate &Book, int Sheet, const TzkReportDef &Def, const QHash<int, QVariant> &Header,
                     const QList<TzkReportEntry> &Entries);
