/*
 * Builds the CSV export options dialog in code, fills it from zkOption and writes the choices back
 * once the file name has passed its checks. The constructor creates the controls first, then loads
 * the stored values, then connects the buttons. The browse button just puts a path into the name
 * edit; the OK handler judges whatever text stands there, typed or picked. The dialog writes no
 * CSV itself: after an accepted close the caller reads the path from txtSaveFile and the rest from
 * zkOption.
 */
#include "controls/fcsvsql.h"

#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zksub_files.h"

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

TfrmCSVSQL::TfrmCSVSQL(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmCSVSQL"));
    setProperty("HelpContext", 51600);
    setWindowTitle(QStringLiteral("CSV出力"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);

    auto *layout = new QVBoxLayout(this);

    auto *fileRow = new QHBoxLayout;
    lblSaveFile = new QLabel(QStringLiteral("保存ファイル名"), this);
    txtSaveFile = new TzkStrEdit(this);
    txtSaveFile->setObjectName(QStringLiteral("txtSaveFile"));
    txtSaveFile->setMinimumWidth(360);
    lblSaveFile->setBuddy(txtSaveFile);
    btnSaveFile = new QToolButton(this);
    btnSaveFile->setObjectName(QStringLiteral("btnSaveFile"));
    btnSaveFile->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    btnSaveFile->setFocusPolicy(Qt::NoFocus);
    fileRow->addWidget(lblSaveFile);
    fileRow->addWidget(txtSaveFile, 1);
    fileRow->addWidget(btnSaveFile);
    layout->addLayout(fileRow);

    grp1 = new QGroupBox(QStringLiteral("ファイル形式"), this);
    auto *grid = new QGridLayout(grp1);
    lblEncoding = new QLabel(QStringLiteral("文字コード"), grp1);
    cmbEncoding = new TzkComboBox(grp1);
    cmbEncoding->setObjectName(QStringLiteral("cmbEncoding"));
    // The position in this list is the number kept in zkOption.Encoding, so a new entry belongs at
    // the end, together with a wider range check where the option is loaded.
    cmbEncoding->addItems({QStringLiteral("SHIFT-JIS"), QStringLiteral("UTF-7"), QStringLiteral("UTF-8"),
                           QStringLiteral("UTF-16 (LE)"), QStringLiteral("UTF-16 (BE)")});
    lblEncoding->setBuddy(cmbEncoding);
    lblBreakLine = new QLabel(QStringLiteral("改行コード"), grp1);
    cmbLineBreak = new TzkComboBox(grp1);
    cmbLineBreak->setObjectName(QStringLiteral("cmbLineBreak"));
    cmbLineBreak->addItems({QStringLiteral("CR+LF (Windows)"), QStringLiteral("LF (UNIX)")});
    lblBreakLine->setBuddy(cmbLineBreak);
    grid->addWidget(lblEncoding, 0, 0);
    grid->addWidget(cmbEncoding, 0, 1);
    grid->addWidget(lblBreakLine, 1, 0);
    grid->addWidget(cmbLineBreak, 1, 1);
    grid->setColumnStretch(2, 1);
    layout->addWidget(grp1);

    chkCSVHeader = new QCheckBox(QStringLiteral("列タイトルを出力する"), this);
    chkCSVHeader->setObjectName(QStringLiteral("chkCSVHeader"));
    layout->addWidget(chkCSVHeader);

    rdoQuotation = new QGroupBox(QStringLiteral("二重引用符 (\") で値を囲う条件"), this);
    rdoQuotation->setObjectName(QStringLiteral("rdoQuotation"));
    rdoQuotationGroup = new QButtonGroup(this);
    auto *quoteRow = new QHBoxLayout(rdoQuotation);
    const QStringList quoteItems = {QStringLiteral("すべて囲う"), QStringLiteral("文字列型のみ囲う"),
                                    QStringLiteral("必要なときのみ囲う")};
    for (int i = 0; i < quoteItems.size(); ++i) {
        auto *radio = new QRadioButton(quoteItems[i], rdoQuotation);
        // The loop index becomes the button's id, and Quotation() returns that id as the number
        // stored in zkOption.CSVQuotation. Reordering the captions would change what stored
        // numbers mean.
        rdoQuotationGroup->addButton(radio, i);
        quoteRow->addWidget(radio);
    }
    layout->addWidget(rdoQuotation);

    chkRefresh = new QCheckBox(QStringLiteral("最新のデータを読み直してから出力する"), this);
    chkRefresh->setObjectName(QStringLiteral("chkRefresh"));
    layout->addWidget(chkRefresh);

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
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // CSVDir ends in a separator, as btnOkClick stores it, so the edit opens on a folder without a
    // file name. Pressing OK at once is therefore refused until a name is added.
    txtSaveFile->setText(zkOption.CSVDir);
    const int encoding = zkOption.Encoding;
    // A stored number outside 0 to 4 selects entry 0; without the check, a value such as 7 would
    // leave the box with nothing selected.
    cmbEncoding->setCurrentIndex(encoding >= 0 && encoding <= 4 ? encoding : 0);
    cmbLineBreak->setCurrentIndex(zkOption.CSVLineBreak == 1 ? 1 : 0);
    const int quotation = zkOption.CSVQuotation;
    if (QAbstractButton *b = rdoQuotationGroup->button(quotation >= 0 && quotation <= 2 ? quotation : 0))
        b->setChecked(true);
    chkCSVHeader->setChecked(zkOption.CSVHeader);
    chkRefresh->setChecked(zkOption.CSVRefresh);

    connect(btnSaveFile, &QToolButton::clicked, this, &TfrmCSVSQL::btnSaveFileClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmCSVSQL::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmCSVSQL::btnCancelClick);
}

int TfrmCSVSQL::Quotation() const
{
    // checkedId() is -1 while no radio button is checked; that counts as 0.
    const int id = rdoQuotationGroup->checkedId();
    return id < 0 ? 0 : id;
}

void TfrmCSVSQL::btnSaveFileClick()
{
    QString text = txtSaveFile->text();
    // QFileInfo reports an empty file name for a path that ends in a separator. "/data/out//"
    // becomes "/data/out", which splits into the folder /data and the name out.
    while (text.endsWith(QLatin1Char('\\')) || text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QFileInfo given(MakeUniqueFileName(text));
    QFileDialog dialog(this, QStringLiteral("名前を付けて保存"));
    dialog.setObjectName(QStringLiteral("dlgCSVSave"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(FileDialogFilters(QStringLiteral("CSVファイル(*.csv)|*.csv|すべてのファイル(*.*)|*.*")));
    // The folder is set before the name, because selectFile looks up a bare name in the dialog's
    // current folder. A folder that does not exist leaves the dialog at its own starting place.
    if (QFileInfo(text).dir().exists())
        dialog.setDirectory(QFileInfo(text).absolutePath());
    dialog.selectFile(given.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString chosen = dialog.selectedFiles().constFirst();
    // Compared without regard to letter case: "a.CSV" stays, "a.txt" becomes "a.txt.csv". The
    // dialog's own overwrite question saw the name before this addition, so btnOkClick asks again
    // about the final one.
    if (QFileInfo(chosen).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) != 0)
        chosen += QStringLiteral(".csv");
    txtSaveFile->setText(chosen);
}

void TfrmCSVSQL::btnOkClick()
{
    const QString fileName = txtSaveFile->text();
    const QFileInfo info(fileName);
    // completeBaseName is the name up to its last dot, so ".csv" alone counts as empty, and so
    // does a name of blanks.
    if (info.completeBaseName().trimmed().isEmpty() || fileName.endsWith(QLatin1Char('/'))) {
        ShowAppMessage(QStringLiteral("ファイル名を入力して下さい。"), MB_ICONERROR);
        txtSaveFile->setFocus();
        return;
    }
    if (!info.dir().exists()) {
        ShowAppMessage(QStringLiteral("指定されたフォルダは存在しないか、無効です。"), MB_ICONERROR);
        txtSaveFile->setFocus();
        return;
    }
    // MB_DEFBUTTON2 puts the default on No. An answer other than Yes returns with the dialog still
    // open and the options untouched.
    if (info.exists()
        && ShowAppMessage(fileName + QStringLiteral(" はすでに存在します。\r\n上書きしますか？"),
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2)
               != IDYES)
        return;
    // The options change from here on, after the last check, so a refused or cancelled dialog
    // leaves them as they were.
    zkOption.CSVHeader = chkCSVHeader->isChecked();
    zkOption.CSVRefresh = chkRefresh->isChecked();
    zkOption.CSVQuotation = Quotation();
    zkOption.CSVLineBreak = cmbLineBreak->currentIndex();
    zkOption.Encoding = cmbEncoding->currentIndex();
    // Just the folder is remembered: "/data/out.csv" stores "/data/", which the constructor shows
    // the next time.
    zkOption.CSVDir = QDir::toNativeSeparators(info.absolutePath()) + QDir::separator();
    accept();
}
