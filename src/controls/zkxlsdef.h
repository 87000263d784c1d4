#pragma once

#include "controls/zkxls.h"
#include "platform/rtl/exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>

// Report definition files: <data folder>xlsdef/<name>.def, XML in UTF-8 with
// the root ZKDOC (ZKDOC-VERSION) and an XLSDEF element whose HEADER, BODY and
// BODY2 children place the report's values. The editor, the report menus and
// every report writer read and write them here.

// One value of a report: where it goes and what it is.
struct TzkReportCell
{
    int Row = 0; // 1-based; relative to the entry for body cells
    int Col = 0;
    TzkRepData Item = rtObject;
};

// One XLSDEF element.
struct TzkReportDef
{
    bool HasXlsDef = false; // read from an XLSDEF element
    QString XlsFile;        // the form workbook as written
    // Read from the file: 0 when missing or no number; HasBodyTop and
    // HasBodyCount tell whether the attribute was an integer.
    int BodyTop = 1;
    int BodyCount = 1;
    bool HasBodyTop = false;
    bool HasBodyCount = false;
    int OutputType = 0;         // 0 one workbook per object, 1 one sheet per object
    TzkRepData Type = rtObject; // an unknown TYPE reads as rtObject
    QList<TzkReportCell> Header;
    QList<TzkReportCell> Body;
    QList<TzkReportCell> Body2;

    // Rows one entry takes: the largest ROW of the body cells, at least 1.
    int EntryHeight() const;
    // Columns of the body block: the largest COL of all cells, at least 1.
    int BlockWidth() const;
};

// A definition that is no well-formed XML or cannot be read ("指定された
// ファイルの形式を認識できません。"): shown with the error icon, then the
// command stops.
class EReportFormatError : public Exception
{
public:
    EReportFormatError();
};

// "このバージョンのファイルには対応していません。": another root than ZKDOC, or a
// ZKDOC-VERSION above 2, missing or no number (read in the C locale).
QString ReportVersionMessage();

// The xlsdef folder of the data folder, whatever its letter case on disk;
// data folder + "xlsdef" when there is none (not created here). With a
// trailing "/".
QString ReportDefinitionFolder();
// The definition file of a report name: the folder's file <name>.def in any
// letter case, else folder + name + ".def".
QString ReportDefinitionFile(const QString &ReportName);
// The names of the folder's *.def files, without extension, in name order
// ignoring letter case.
QStringList ReportDefinitionNames();
// A path as it is on disk, letter case ignored (folder by folder) where the
// exact name does not exist; the path as given when nothing matches.
QString FindFileIgnoringCase(const QString &path);

// Every XLSDEF element of a file, in file order (empty when there is none);
// unknown elements are ignored, missing or non-numeric numbers read as 0.
// EReportFormatError for a file that cannot be read or is no XML; Exception
// ReportVersionMessage() for another root or version.
QList<TzkReportDef> ReadReportDefinitions(const QString &fileName);
// The definition a report over a connection window's objects uses: the last
// XLSDEF element (BODYTOP and BODYCOUNT 1 without one). Raises as
// ReadReportDefinitions, and an Exception for a missing or non-numeric
// BODYTOP or BODYCOUNT.
TzkReportDef ReadReportDefinition(const QString &fileName);
// Writes one definition: UTF-8 with an XML declaration, indented, ZKDOC-VERSION
// "2", the XLSDEF attributes XLSFILE, BODYTOP, BODYCOUNT, OUTPUTTYPE, TYPE in
// that order, then the HEADER, BODY and BODY2 cells (NAME, ROW, COL), every
// value in double quotes. Creates the folder, replaces the file as a whole;
// an Exception when it cannot.
void WriteReportDefinition(const QString &fileName, const TzkReportDef &Def);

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
