/*
 * Runs the dialog that collects the settings for writing an SQL result to an Excel workbook:
 * target file, sheet name, form file, start cell, direction and three switches. The constructor
 * builds the widgets and fills all but the target file from the shared zkOption. The two file
 * buttons only put a chosen path into their edit, so typed and picked names meet the same checks
 * in btnOkClick. That handler tests the fields one after another, and only when all have passed
 * does it write them back to zkOption and accept the dialog.
 */
#include "controls/fxlssql.h"

#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"
#include "core/zkwindows.h"
#include "platform/xlsx/xlsxtemplate.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Excel's own limit for a sheet name. It caps both typing and the stored name loaded into the
// edit.
constexpr int MaxSheetName = 31;
// Sizes the column list and bounds the stored column index, so the two must stay tied to this one
// value. The last entry is IV.
constexpr int ColumnLetterCount = 256;

// Strips every trailing slash or backslash, so that QFileInfo sees a last path component as the
// file name. "C:/out/" becomes "C:/out", giving directory "C:/" and name "out"; unstripped, the
// name would be empty. Empty text passes through unchanged.
QString WithoutTrailingSeparator(QString text)
{
    while (text.endsWith(QLatin1Char('\\')) || text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QStringList WorkbookFilters()
{
    return FileDialogFilters(ExcelFilter + QStringLiteral("|すべてのファイル(*.*)|*.*"));
}

// The button takes no focus, so tabbing goes from edit to edit and a click leaves the focus where
// it was. The owner deletes it as its Qt parent.
QToolButton *FileButton(QWidget *owner, const char *name)
{
    auto *b = new QToolButton(owner);
    b->setObjectName(QLatin1String(name));
    b->setIcon(owner->style()->standardIcon(QStyle::SP_DialogOpenButton));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

// List position equals the zero-based column index, which lets the combo box index be stored
// directly as ExcelLeft.
QStringList TfrmXlsSQL::ColumnLetters()
{
    QStringList letters;
    for (int i = 0; i < ColumnLetterCount; ++i) {
        QString name;
        // Base 26 without a zero digit, hence the n - 1 in both the digit and the division. For i
        // = 26, n = 27 gives A, then n = 1 gives A again: "AA". For i = 25, n = 26 gives Z and
        // then 0, so the loop stops at one letter.
        for (int n = i + 1; n > 0; n = (n - 1) / 26)
            name.prepend(QChar(u'A' + (n - 1) % 26));
        letters << name;
    }
    return letters;
}

TfrmXlsSQL::TfrmXlsSQL(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmXlsSQL"));
    setProperty("HelpContext", 21400);
    setWindowTitle(QStringLiteral("EXCEL出力(SQL結果)"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

    auto *layout = new QVBoxLayout(this);
    auto *files = new QGridLayout;
    lblSaveFile = new QLabel(QStringLiteral("保存ファイル名"), this);
    txtSaveFile = new TzkStrEdit(this);
    txtSaveFile->setObjectName(QStringLiteral("txtSaveFile"));
    txtSaveFile->setMinimumWidth(360);
    lblSaveFile->setBuddy(txtSaveFile);
    btnSaveFile = FileButton(this, "btnSaveFile");
    lblSheet = new QLabel(QStringLiteral("シート名"), this);
    txtSheet = new TzkStrEdit(this);
    txtSheet->setObjectName(QStringLiteral("txtSheet"));
    txtSheet->setMaxLength(MaxSheetName);
    lblSheet->setBuddy(txtSheet);
    lblFormFile = new QLabel(QStringLiteral("フォームファイル"), this);
    txtFormFile = new TzkStrEdit(this);
    txtFormFile->setObjectName(QStringLiteral("txtFormFile"));
    lblFormFile->setBuddy(txtFormFile);
    btnFormFile = FileButton(this, "btnFormFile");
    files->addWidget(lblSaveFile, 0, 0);
    files->addWidget(txtSaveFile, 0, 1);
    files->addWidget(btnSaveFile, 0, 2);
    files->addWidget(lblSheet, 1, 0);
    files->addWidget(txtSheet, 1, 1);
    files->addWidget(lblFormFile, 2, 0);
    files->addWidget(txtFormFile, 2, 1);
    files->addWidget(btnFormFile, 2, 2);
    layout->addLayout(files);

    auto *middle = new QHBoxLayout;
    grpHomePosition = new QGroupBox(QStringLiteral("開始位置"), this);
    auto *home = new QGridLayout(grpHomePosition);
    lblColumn = new QLabel(QStringLiteral("桁"), grpHomePosition);
    cmbColumn = new TzkComboBox(grpHomePosition);
    cmbColumn->setObjectName(QStringLiteral("cmbColumn"));
    cmbColumn->addItems(ColumnLetters());
    cmbColumn->setMaxVisibleItems(20);
    lblColumn->setBuddy(cmbColumn);
    lblRow = new QLabel(QStringLiteral("行"), grpHomePosition);
    txtRow = new TzkNumEdit(grpHomePosition);
    txtRow->setObjectName(QStringLiteral("txtRow"));
    lblRow->setBuddy(txtRow);
    home->addWidget(lblColumn, 0, 0);
    home->addWidget(cmbColumn, 0, 1);
    home->addWidget(lblRow, 1, 0);
    home->addWidget(txtRow, 1, 1);
    middle->addWidget(grpHomePosition);

    rdoExcel = new QGroupBox(QStringLiteral("出力方向"), this);
    rdoExcel->setObjectName(QStringLiteral("rdoExcel"));
    // The button ids are the ExcelMode values, 0 for the first item and 1 for the second, so the
    // order of the items must not change.
    rdoExcelGroup = new QButtonGroup(this);
    auto *directions = new QHBoxLayout(rdoExcel);
    const QStringList items = {QStringLiteral("縦方向"), QStringLiteral("横方向")};
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items[i], rdoExcel);
        rdoExcelGroup->addButton(radio, i);
        directions->addWidget(radio);
    }
    middle->addWidget(rdoExcel, 1);
    layout->addLayout(middle);

    chkExcelHeader = new QCheckBox(QStringLiteral("列タイトルを出力する"), this);
    chkExcelHeader->setObjectName(QStringLiteral("chkExcelHeader"));
    chkRefresh = new QCheckBox(QStringLiteral("最新のデータを読み直してから出力する"), this);
    chkRefresh->setObjectName(QStringLiteral("chkRefresh"));
    chkExportAsString = new QCheckBox(
        QStringLiteral("数値データを文字列として出力する（16桁以上の数値を出力する場合などに使用）"), this);
    chkExportAsString->setObjectName(QStringLiteral("chkExportAsString"));
    layout->addWidget(chkExcelHeader);
    layout->addWidget(chkRefresh);
    layout->addWidget(chkExportAsString);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("開始"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("キャンセル"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // Ties the dialog to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Loading starts here, after the widgets exist. The target file has no option behind it and
    // stays empty.
    txtSheet->setText(zkOption.ExcelSheet.left(MaxSheetName));
    txtFormFile->setText(zkOption.ExcelForm);
    // Any stored mode other than 1 selects the first direction, so one button is checked even with
    // an odd setting.
    if (QAbstractButton *b = rdoExcelGroup->button(zkOption.ExcelMode == 1 ? 1 : 0))
        b->setChecked(true);
    chkExcelHeader->setChecked(zkOption.ExcelHeader);
    chkRefresh->setChecked(zkOption.ExcelRefresh);
    chkExportAsString->setChecked(zkOption.ExcelExportAsString);
    // The option counts rows from zero and the field from one: a stored 0 shows as 1, and
    // btnOkClick subtracts the 1 again.
    txtRow->SetValueInt(zkOption.ExcelTop + 1);
    // Clamped because an index outside the list would leave the combo box without a selection: 300
    // becomes 255, -1 becomes 0.
    cmbColumn->setCurrentIndex(qBound(0, zkOption.ExcelLeft, ColumnLetterCount - 1));

    connect(btnSaveFile, &QToolButton::clicked, this, &TfrmXlsSQL::btnSaveFileClick);
    connect(btnFormFile, &QToolButton::clicked, this, &TfrmXlsSQL::btnFormFileClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmXlsSQL::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmXlsSQL::btnCancelClick);
}

void TfrmXlsSQL::btnSaveFileClick()
{
    const QString text = WithoutTrailingSeparator(txtSaveFile->text());
    QFileDialog dialog(this, QStringLiteral("名前を付けて保存"));
    dialog.setObjectName(QStringLiteral("dlgXlsSave"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(WorkbookFilters());
    // A directory that does not exist is not passed on; the dialog then keeps its own starting
    // directory.
    if (QFileInfo(text).dir().exists())
        dialog.setDirectory(QFileInfo(text).absolutePath());
    dialog.selectFile(QFileInfo(MakeUniqueFileName(text)).fileName());
    // An accepted dialog with no file counts as a cancel, which also keeps constFirst from running
    // on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString chosen = dialog.selectedFiles().constFirst();
    // Upper-cased so the comparison ignores case. A name without a suffix yields just ".", which
    // matches neither extension.
    const QString suffix = QLatin1Char('.') + QFileInfo(chosen).suffix().trimmed().toUpper();
    // The extension is appended, not substituted: with ExcelExt ".XLSX", "data.v2" becomes
    // "data.v2.xlsx". This happens after the file dialog has closed, so the overwrite question in
    // btnOkClick is the one that sees the final name. An .xls name is kept here and turned down
    // there.
    if (suffix != QLatin1String(".XLSX") && suffix != QLatin1String(".XLS"))
        chosen += zkOption.ExcelExt.toLower();
    txtSaveFile->setText(chosen);
}

void TfrmXlsSQL::btnFormFileClick()
{
    const QString text = WithoutTrailingSeparator(txtFormFile->text());
    QFileDialog dialog(this, QStringLiteral("開く"));
    dialog.setObjectName(QStringLiteral("dlgXlsForm"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(WorkbookFilters());
    if (QFileInfo(text).dir().exists())
        dialog.setDirectory(QFileInfo(text).absolutePath());
    // The current name is offered unchanged, since a form must be an existing file.
    dialog.selectFile(QFileInfo(text).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    txtFormFile->setText(dialog.selectedFiles().constFirst());
}

// Each failed check warns, focuses the field concerned and returns with the dialog still open and
// zkOption untouched. The overwrite question comes last, so it is put only for input that is
// otherwise acceptable.
void TfrmXlsSQL::btnOkClick()
{
    const int row = txtRow->ValueInt();
    // The message spells out the upper limit as text, so it has to be changed together with
    // MaxStartRow.
    if (row < 1 || row > MaxStartRow) {
        ShowAppMessage(QStringLiteral("行は 1 ～ 65536 の範囲で指定して下さい。"), MB_ICONWARNING);
        txtRow->setFocus();
        return;
    }
    // Every name the workbook writers refuse is refused here, before the
    // overwrite question, so the dialog's choices are not lost to a failed
    // export.
    const QString sheet = txtSheet->text();
    // Static, so the lambda below can use it without a capture.
    static const QString refused = QStringLiteral(":\\?*[]/");
    QString sheetError;
    // The first rule that matches supplies the message. Apostrophes are refused only at the ends,
    // so "Q'1" passes while "'Q1" does not. History is refused in any case but only as the whole
    // name: "HISTORY" fails, "History1" passes. An empty name passes all three rules.
    if (std::any_of(sheet.begin(), sheet.end(), [](QChar c) { return refused.contains(c); }))
        sheetError = QStringLiteral("次の使用できない文字が含まれています。\r\nコロン(:)、円記号(\\)、疑問符(?"
                                    ")、アスタリスク(*)、左角かっこ([)、右角かっこ(])、スラッシュ(/)");
    else if (sheet.startsWith(QLatin1Char('\'')) || sheet.endsWith(QLatin1Char('\'')))
        sheetError = QStringLiteral("シート名の先頭と末尾にアポストロフィ(')は使用できません。");
    else if (sheet.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
        sheetError = QStringLiteral("シート名に History は使用できません。");
    if (!sheetError.isEmpty()) {
        ShowAppMessage(sheetError, MB_ICONWARNING);
        txtSheet->setFocus();
        return;
    }
    const QString form = txtFormFile->text();
    // An empty form field is valid and means no form file; only a name that was entered must
    // exist.
    if (!form.isEmpty() && !QFileInfo::exists(form)) {
        ShowAppMessage(form + QStringLiteral(" が存在しません。"), MB_ICONWARNING);
        txtFormFile->setFocus();
        return;
    }
    // Neither a template nor a new workbook can be an .xls file.
    for (TzkStrEdit *edit : {txtFormFile, txtSaveFile})
        if (TXlsxTemplate::IsXlsFile(edit->text())) {
            // The form is tested before the target, so with two .xls names the warning and the
            // focus go to the form first.
            ShowAppMessage(TXlsxTemplate::XlsRefusedMessage(edit->text()), MB_ICONWARNING);
            edit->setFocus();
            return;
        }
    const QString fileName = txtSaveFile->text();
    // No is the default button, and any answer but Yes returns to the dialog, so pressing Enter by
    // habit does not agree to overwriting.
    if (QFileInfo::exists(fileName)
        && ShowAppMessage(fileName + QStringLiteral(" はすでに存在します。") + QStringLiteral("\r\n")
                              + QStringLiteral("上書きしますか？"),
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
               != IDYES)
        return;
    zkOption.ExcelSheet = txtSheet->text();
    zkOption.ExcelForm = form;
    // checkedId is -1 when nothing is checked; that is stored as 0 too, so ExcelMode only ever
    // receives 0 or 1 here.
    zkOption.ExcelMode = rdoExcelGroup->checkedId() == 1 ? 1 : 0;
    zkOption.ExcelHeader = chkExcelHeader->isChecked();
    zkOption.ExcelRefresh = chkRefresh->isChecked();
    zkOption.ExcelExportAsString = chkExportAsString->isChecked();
    // Back to the zero-based row: the range check above guarantees row is at least 1, so the
    // stored value is never negative.
    zkOption.ExcelTop = row - 1;
    zkOption.ExcelLeft = cmbColumn->currentIndex();
    accept();
}
