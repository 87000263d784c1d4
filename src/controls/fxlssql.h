#pragma once

// The options dialog of the Excel export: workbook, sheet, template (form
// file), start cell, direction, titles, refresh and numbers as text. OK
// checks the choices in order and stores them in the options.

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QToolButton;
class TzkComboBox;
class TzkNumEdit;
class TzkStrEdit;

class TfrmXlsSQL : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmXlsSQL(QWidget *owner = nullptr);

    // The highest start row the dialog takes.
    static constexpr int MaxStartRow = 65536;
    // "A", "B", ... "IV": the start columns offered.
    static QStringList ColumnLetters();

    TzkStrEdit *txtSaveFile;
    QLabel *lblSaveFile;
    QToolButton *btnSaveFile;
    TzkStrEdit *txtSheet;
    QLabel *lblSheet;
    TzkStrEdit *txtFormFile;
    QLabel *lblFormFile;
    QToolButton *btnFormFile;
    QGroupBox *grpHomePosition;
    TzkComboBox *cmbColumn;
    QLabel *lblColumn;
    TzkNumEdit *txtRow;
    QLabel *lblRow;
    QGroupBox *rdoExcel;
    QButtonGroup *rdoExcelGroup;
    QCheckBox *chkExcelHeader;
    QCheckBox *chkRefresh;
    QCheckBox *chkExportAsString;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    void btnSaveFileClick();
    void btnFormFileClick();
    void btnOkClick();
    void btnCancelClick() { reject(); }
};
