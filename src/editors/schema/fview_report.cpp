// The view editor's definition reports: its report items and the writers
// of the connection window's report command (kind 47), on the table
// editor's report unit.

#include "editors/schema/fview.h"

#include "connection/fobject.h"
#include "connection/fobject_report.h"
#include "controls/zkgrid.h"
#include "core/zkstdctl.h"
#include "core/zksub_files.h"
#include "editors/rcross.h"
#include "editors/table/ftable_report.h"

namespace {

// Kind number under which RegisterViewReports files the writers at the end.
constexpr int kView = 47;

} // namespace

TDefinitionReport ViewReportData(TfrmView &form)
{
    TDefinitionReport report;
    report.BodyAlwaysCounts = true;
    // The CREATE script as the source tab shows it, whichever tab is active.
    QStringList script;
    {
        // GetSourceCreate builds its text by the form's source mode, so smText is forced for this
        // one call. The guard puts the old mode back when the block ends, also when the call
        // throws.
        const TSourceMode old = form.SourceMode;
        form.SourceMode = smText;
        struct Restore
        {
            TfrmView &form;
            TSourceMode old;
            ~Restore() { form.SourceMode = old; }
        } restore{form, old};
        form.GetSourceCreate(script);
    }
    QString ddl;
    // An item can hold several lines. An item "a\r\nb" is cut in two and each piece gets its own
    // line end, so the text always closes with CR LF.
    for (const QString &item : std::as_const(script))
        for (const QString &line : item.split(QStringLiteral("\r\n")))
            ddl += line + QStringLiteral("\r\n");
    report.Header = {
        {rtSchema, form.cmbSchema->Text()},
        {rtDatabase, form.cmbDatabase->Text()},
        {rtComment, form.txtComment->text()},
        {rtViewName, form.txtName->text()},
        {rtDDL, ddl},
        {rtCross, ReportTreeText(form.fraCross->lstTree1)},
        {rtCoverCross, ReportTreeText(form.fraCross->lstTree2)},
    };
    const TzkStringGrid *grid = form.grdColumn;
    // Row 0 is the header, so a grid without columns gives an empty body.
    for (int row = 1; row < grid->RowCount(); ++row)
        report.Body << ReportColumnValues(grid->Cells(0, row), grid->Cells(1, row), grid->Cells(2, row),
                                          grid->Checked(3, row), grid->Cells(4, row), grid->Cells(5, row));
    return report;
}

void TfrmView::SetReportList()
{
    // The inner callback refills the cross-reference trees first, because ViewReportData copies
    // them as they stand and loads nothing itself.
    SetDefinitionReportItems(mnuTool, popOutput, rtView, !IsNew(), [this](const QString &name) {
        RunDefinitionReport(this, name, txtName->text(), [this] {
            fraCross->ShowData(cmbDatabase->Text(), cmbSchema->Text(), txtName->text());
            return ViewReportData(*this);
        });
    });
}

void RegisterViewReports()
{
    RegisterDefinitionReportWriters<TfrmView>(kView, [](TfrmView &form) { return ViewReportData(form); });
}
