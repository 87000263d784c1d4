/*
 * Runs printing from the dialog to the finished output. TfrmPrint::ShowWindow loops between the
 * print dialog and the preview; the caller's PrintProc records the pages into PrintData(), and
 * SendPagesToPrinter replays them on the shared zkPrinter. PrintState carries the next step from
 * the button handlers to that loop. The dialog's settings go to the printer and to zkPrintOption
 * before PrintProc runs, so the pages are recorded with the values just chosen. Copies the printer
 * cannot make itself are produced by replaying pages, and a PDF reaches its chosen name after a
 * check that it is complete.
 */
#include "controls/fprint.h"

#include "controls/fpreview.h"
#include "controls/zkprinter.h"
#include "core/zkstdctl.h"
#include "core/zkoption.h"
#include "core/zksub_dialogs.h"
#include "core/zkwindows.h"
#include "platform/encoding/textencoding.h"
#include "platform/fonts/fontmap.h"
#include "platform/rtl/exceptions.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

std::function<int()> PrintTabSpaceCount;
// Called with the asking window and its help number, 20400 for the print dialog and 20500 for the
// preview. Callers test it first, because calling an empty std::function throws.
std::function<void(QWidget *, int)> PrintHelpHook;

// Decides anew at each call, so the recorder changes once a main form that has one appears.
// Recording and replaying must see the same one.
TzkPrintdata &PrintData()
{
    if (zkMainForm && zkMainForm->prtData())
        return *zkMainForm->prtData();
    // Made at the first call that needs it and kept until the program ends, so pages recorded in
    // one call are there for the next.
    static TzkPrintdata own;
    return own;
}

// --- TzkUpDown ------------------------------------------------------------------------

TzkUpDown::TzkUpDown(TzkNumEdit *associate, QWidget *parent)
    : QWidget(parent)
    , m_associate(associate)
    , m_up(new QToolButton(this))
    , m_down(new QToolButton(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The loop covers both arrows; neither takes the focus, so the edit keeps it while they are
    // pressed or held.
    for (QToolButton *b : {m_up, m_down}) {
        b->setArrowType(b == m_up ? Qt::UpArrow : Qt::DownArrow);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(16, 11);
        layout->addWidget(b);
    }
    // No counter is kept: the edit's text is the value. With range 0 to 100 and 250 typed,
    // Position() is 100, so up writes 100 and down writes 99.
    connect(m_up, &QToolButton::clicked, this, [this] { SetPosition(Position() + 1); });
    connect(m_down, &QToolButton::clicked, this, [this] { SetPosition(Position() - 1); });
}

void TzkUpDown::SetRange(int min, int max)
{
    m_min = min;
    // A maximum below the minimum is raised to it, since std::clamp is undefined for a reversed
    // range. SetRange(1, 0) gives 1 to 1. The edit's text is not rewritten.
    m_max = std::max(min, max);
}

int TzkUpDown::Position() const
{
    // What was typed may lie outside the range; the clamped value is returned and the text left
    // alone.
    return std::clamp(m_associate->ValueInt(), m_min, m_max);
}

void TzkUpDown::SetPosition(int value)
{
    // Setting the text also fires the edit's textChanged, which is how the arrows reach
    // txtCopiesChange.
    m_associate->setText(QString::number(std::clamp(value, m_min, m_max)));
}

// --- Sending pages ------------------------------------------------------------------------

namespace {

// Whether a PDF file is whole: its cross-reference table (or stream) where
// its trailer says. A write refused on the way shifts or cuts it.
bool wholePdfFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    // The trailer stands at the end, so the last 1024 bytes are enough to find it, however large
    // the file is.
    if (size < 32 || !file.seek(std::max<qint64>(0, size - 1024)))
        return false;
    const QByteArray tail = file.readAll();
    // Searched from the end, because an updated PDF may hold earlier trailers and the last one
    // counts.
    const qsizetype eof = tail.lastIndexOf("%%EOF");
    const qsizetype start = tail.lastIndexOf("startxref");
    // The last "startxref" has to come before the last "%%EOF", and nothing but white space may
    // follow the 5 characters of that mark.
    if (eof < 0 || start < 0 || start > eof || !tail.mid(eof + 5).trimmed().isEmpty())
        return false;
    bool ok = false;
    // Takes the text between the 9 characters of "startxref" and the end mark:
    // "startxref\n51234\n%%EOF" gives 51234, the table's offset from the start of the file.
    const qint64 table = tail.mid(start + 9, eof - start - 9).trimmed().toLongLong(&ok);
    if (!ok || table <= 0 || table >= size || !file.seek(table))
        return false;
    // A table of offsets or a cross-reference stream's object.
    const QByteArray at = file.read(24);
    // Offset 51234 has to lead to "xref" or to something like "57 0 obj". If bytes were lost
    // before the table, other text stands at that place and the file is refused.
    return at.startsWith("xref")
           || QRegularExpression(QStringLiteral("^\\d+\\s+\\d+\\s+obj\\b")).match(QString::fromLatin1(at)).hasMatch();
}

} // namespace

// Replays the recorded pages on the selected printer. The recording must be finished and the
// printer settings applied before; TfrmPrint::ShowWindow keeps that order. Failures are raised as
// exceptions, while an empty page choice or a refused PrepareOutput just returns.
void SendPagesToPrinter(const TzkPrintJob &job)
{
    TzkPrintdata &data = PrintData();
    zkPrinter.Refresh();
    // The painter's origin is the printable corner; the body starts at the
    // wanted margin, or at the corner when the margin is narrower.
    const QPointF at(std::max(0, zkPrinter.MMToDPIX(zkPrintOption.MMLeftMargin) - zkPrinter.LeftMargin()),
                     std::max(0, zkPrinter.MMToDPIY(zkPrintOption.MMTopMargin) - zkPrinter.TopMargin()));

    // At most one of the two exceeds 1. For pages 1 and 2 in 3 copies, sets = 3 gives 1 2 1 2 1 2
    // and repeat = 3 gives 1 1 1 2 2 2. With collation by the printer both stay 1.
    int sets = 1;
    int repeat = 1;
    if (!zkPrinter.SupportCollate()) {
        if (job.Collate)
            sets = job.Copies;
        else if (!zkPrinter.SupportCopies())
            repeat = job.Copies;
    }

    QList<int> pages;
    for (int i = 0; i < data.PageCount(); ++i) {
        // Range ends count from 1 and the index from 0: 2 to 4 picks the indexes 1, 2 and 3. An
        // end of 0 leaves that side open, and a start beyond the end picks nothing.
        bool prints = false;
        if (job.RangeAll)
            prints = true;
        else if (job.RangeSelect)
            prints = !(job.RangeFrom != 0 && i < job.RangeFrom - 1) && !(job.RangeTo != 0 && i > job.RangeTo - 1);
        if (prints)
            pages.append(i);
    }
    // Leaves before PrepareOutput and the painter, so no empty job is begun.
    if (pages.isEmpty())
        return;

    QPrinter *printer = zkPrinter.Printer();
    const QString title = QStringLiteral("ZKS25R - ") + job.Title;
    printer->setDocName(title);
    if (!zkPrinter.Backend()->PrepareOutput(*printer, job.Title))
        return;
    // A PDF is painted into a temporary file that replaces the chosen one
    // only once it is whole: the PDF engine writes as it paints and tells
    // of no write the disk refused.
    std::unique_ptr<TCheckedFileWriter> pdf;
    // Read after PrepareOutput, which has the printer in hand and so may still settle the file
    // name.
    const QString target = printer->outputFileName();
    // The QPrinter is shared and outlives this call. Without the guard it would keep the temporary
    // name for the next job; the destructor also runs when an exception is thrown.
    struct RestoreTarget
    {
        QPrinter *printer;
        QString target;
        ~RestoreTarget() { printer->setOutputFileName(target); }
    } restoreTarget{printer, target};
    if (printer->outputFormat() == QPrinter::PdfFormat && !target.isEmpty()) {
        pdf = std::make_unique<TCheckedFileWriter>(target);
        printer->setOutputFileName(pdf->TemporaryFileName());
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Override cursors form a stack, so the one set above needs exactly one restore on each way
    // out.
    struct RestoreCursor
    {
        ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;

    // Declared after the guards and so destroyed before them: the painter has let go of the
    // printer by the time its file name is put back.
    QPainter painter;
    if (!painter.begin(printer))
        throw Exception(QStringLiteral("印刷を開始できませんでした。"));
    try {
        bool first = true;
        for (int set = 0; set < sets; ++set)
            for (int i : pages)
                for (int r = 0; r < repeat; ++r) {
                    // begin() has already opened the first page, so newPage comes before each page
                    // except that one. Two pages in 3 sets make 6 pages and 5 calls; a call before
                    // the first would put out a blank sheet.
                    if (!first && !printer->newPage())
                        throw Exception(QStringLiteral("印刷に失敗しました。"));
                    first = false;
                    data.Pages(i).Draw(painter, at);
                }
    } catch (...) {
        // The job is aborted while the painter is still active, then the painter is ended and the
        // same exception passed on. The PDF is not committed on this path.
        printer->abort();
        painter.end();
        throw;
    }
    if (!painter.end())
        throw Exception(QStringLiteral("印刷に失敗しました。"));
    // Checked after painter.end(), because the PDF's trailer is written when painting ends. The
    // error names the file the user chose, not the temporary one.
    if (pdf) {
        if (!wholePdfFile(pdf->TemporaryFileName()))
            throw EFileWriteError(target, QStringLiteral("書き込まれたファイルが途中で切れています。"));
        pdf->Commit();
    }
}

// --- TfrmPrint ------------------------------------------------------------------------------

TfrmPrint::TfrmPrint(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPrint"));
    setWindowTitle(QStringLiteral("印刷"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setProperty("HelpContext", 20400);
    CreateControls();
}

TfrmPrint::~TfrmPrint() = default;

namespace {
TzkNumEdit *numEdit(QWidget *parent, const char *name, const QString &text, int width)
{
    auto *edit = new TzkNumEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setText(text);
    edit->setFixedWidth(width);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

// The range is set before the position, which is clamped to it. SetPosition also writes the edit's
// text, replacing what numEdit put there.
TzkUpDown *upDown(TzkNumEdit *edit, const char *name, int min, int max, int position)
{
    auto *ud = new TzkUpDown(edit, edit->parentWidget());
    ud->setObjectName(QLatin1String(name));
    ud->SetRange(min, max);
    ud->SetPosition(position);
    return ud;
}

QHBoxLayout *editWithUpDown(TzkNumEdit *edit, TzkUpDown *ud)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(edit);
    row->addWidget(ud);
    return row;
}
} // namespace

// Builds the controls with neutral values and connects the signals last, so the texts set on the
// way do not call handlers that use controls not yet created. Printers, fonts and stored options
// are filled in later by ShowWindow.
void TfrmPrint::CreateControls()
{
    auto *main = new QGridLayout(this);
    main->setSizeConstraint(QLayout::SetFixedSize);

    grpPrinter = new QGroupBox(QStringLiteral(" プリンタ "), this);
    grpPrinter->setObjectName(QStringLiteral("grpPrinter"));
    lblPrinterName = new QLabel(QStringLiteral("プリンタ名(&N)"), grpPrinter);
    lblPrinterName->setObjectName(QStringLiteral("lblPrinterName"));
    cmbPrinterName = new TzkComboBox(grpPrinter);
    cmbPrinterName->setObjectName(QStringLiteral("cmbPrinterName"));
    cmbPrinterName->SetEditable(false);
    cmbPrinterName->setMinimumWidth(260);
    lblPrinterName->setBuddy(cmbPrinterName);
    btnProperty = new QPushButton(QStringLiteral("プロパティ(&P)..."), grpPrinter);
    btnProperty->setObjectName(QStringLiteral("btnProperty"));
    btnProperty->setAutoDefault(false);
    auto *printerRow = new QHBoxLayout(grpPrinter);
    printerRow->addWidget(lblPrinterName);
    printerRow->addWidget(cmbPrinterName, 1);
    printerRow->addWidget(btnProperty);
    main->addWidget(grpPrinter, 0, 0, 1, 2);

    grpRange = new QGroupBox(QStringLiteral(" 印刷範囲 "), this);
    grpRange->setObjectName(QStringLiteral("grpRange"));
    rdoRangeAll = new TzkRadioButton(QStringLiteral("すべて(&A)"), grpRange);
    rdoRangeAll->setObjectName(QStringLiteral("rdoRangeAll"));
    rdoRangeAll->setChecked(true);
    rdoRangeSelect = new TzkRadioButton(QStringLiteral("ページ指定(&G)"), grpRange);
    rdoRangeSelect->setObjectName(QStringLiteral("rdoRangeSelect"));
    txtRangeFrom = numEdit(grpRange, "txtRangeFrom", QString(), 50);
    lblRange = new QLabel(QStringLiteral("～"), grpRange);
    lblRange->setObjectName(QStringLiteral("lblRange"));
    txtRangeTo = numEdit(grpRange, "txtRangeTo", QString(), 50);
    // Matches the checked "all pages" button; rdoRangeAllClick switches the three together from
    // then on.
    for (QWidget *w :
         {static_cast<QWidget *>(txtRangeFrom), static_cast<QWidget *>(lblRange), static_cast<QWidget *>(txtRangeTo)})
        w->setEnabled(false);
    auto *rangeLayout = new QGridLayout(grpRange);
    rangeLayout->addWidget(rdoRangeAll, 0, 0, 1, 4);
    rangeLayout->addWidget(rdoRangeSelect, 1, 0);
    rangeLayout->addWidget(txtRangeFrom, 1, 1);
    rangeLayout->addWidget(lblRange, 1, 2);
    rangeLayout->addWidget(txtRangeTo, 1, 3);
    main->addWidget(grpRange, 1, 0);

    grpCopies = new QGroupBox(QStringLiteral(" 部数 "), this);
    grpCopies->setObjectName(QStringLiteral("grpCopies"));
    auto *lblCopies = new QLabel(QStringLiteral("部数(&C)"), grpCopies);
    lblCopies->setObjectName(QStringLiteral("lblCopies"));
    txtCopies = numEdit(grpCopies, "txtCopies", QStringLiteral("1"), 50);
    lblCopies->setBuddy(txtCopies);
    // Range 1 to 1 for the time being; SelectPrinter widens it to what the chosen printer allows.
    btnCopies = upDown(txtCopies, "btnCopies", 1, 1, 1);
    chkCollate = new QCheckBox(QStringLiteral("部単位で印刷"), grpCopies);
    chkCollate->setObjectName(QStringLiteral("chkCollate"));
    chkCollate->setEnabled(false);
    auto *copiesLayout = new QGridLayout(grpCopies);
    copiesLayout->addWidget(lblCopies, 0, 0);
    copiesLayout->addLayout(editWithUpDown(txtCopies, btnCopies), 0, 1, Qt::AlignLeft);
    copiesLayout->addWidget(chkCollate, 1, 0, 1, 2);
    main->addWidget(grpCopies, 1, 1);

    grpOrientation = new QGroupBox(QStringLiteral(" 用紙方向 "), this);
    grpOrientation->setObjectName(QStringLiteral("grpOrientation"));
    m_orientation = new QButtonGroup(grpOrientation);
    auto *orientationLayout = new QHBoxLayout(grpOrientation);
    const QStringList orientations{QStringLiteral("縦"), QStringLiteral("横")};
    for (int i = 0; i < orientations.size(); ++i) {
        auto *b = new QRadioButton(orientations[i], grpOrientation);
        b->setObjectName(QStringLiteral("grpOrientation%1").arg(i));
        // Id 0 is portrait and 1 landscape; the code that reads checkedId() relies on these
        // numbers.
        m_orientation->addButton(b, i);
        orientationLayout->addWidget(b);
    }
    m_orientation->button(0)->setChecked(true);
    main->addWidget(grpOrientation, 2, 0);

    grpMargin = new QGroupBox(QStringLiteral(" 余白(mm) "), this);
    grpMargin->setObjectName(QStringLiteral("grpMargin"));
    auto *marginLayout = new QGridLayout(grpMargin);
    // One margin's label, object names, the two members to fill and its grid cell. The edit goes
    // into the column after the label, hence the columns 0 and 2.
    struct MarginSpec
    {
        const char *label;
        const char *edit;
        const char *button;
        TzkNumEdit **editField;
        TzkUpDown **buttonField;
        int row;
        int column;
    };
    const MarginSpec margins[] = {
        {"上", "txtTopMargin", "btnTopMargin", &txtTopMargin, &btnTopMargin, 0, 0},
        {"下", "txtBottomMargin", "btnBottomMargin", &txtBottomMargin, &btnBottomMargin, 1, 0},
        {"左", "txtLeftMargin", "btnLeftMargin", &txtLeftMargin, &btnLeftMargin, 0, 2},
        {"右", "txtRightMargin", "btnRightMargin", &txtRightMargin, &btnRightMargin, 1, 2},
    };
    // The edits accept a minus sign, but the margins are read through Position(), which keeps them
    // within 0 to 100.
    for (const MarginSpec &m : margins) {
        *m.editField = numEdit(grpMargin, m.edit, QStringLiteral("10"), 40);
        (*m.editField)->SetAllowMinus(true);
        *m.buttonField = upDown(*m.editField, m.button, 0, 100, 10);
        marginLayout->addWidget(new QLabel(QString::fromUtf8(m.label), grpMargin), m.row, m.column);
        marginLayout->addLayout(editWithUpDown(*m.editField, *m.buttonField), m.row, m.column + 1, Qt::AlignLeft);
    }
    main->addWidget(grpMargin, 2, 1);

    grpFont = new QGroupBox(QStringLiteral(" フォント "), this);
    grpFont->setObjectName(QStringLiteral("grpFont"));
    lstFontName = new QListWidget(grpFont);
    lstFontName->setObjectName(QStringLiteral("lstFontName"));
    lstFontName->setSortingEnabled(true);
    lstFontName->setMinimumHeight(110);
    auto *lblFontSize1 = new QLabel(QStringLiteral("サイズ"), grpFont);
    lblFontSize1->setObjectName(QStringLiteral("lblFontSize1"));
    txtFontSize = numEdit(grpFont, "txtFontSize", QString(), 40);
    txtFontSize->setMaxLength(3);
    auto *lblFontSize2 = new QLabel(QStringLiteral("pt."), grpFont);
    lblFontSize2->setObjectName(QStringLiteral("lblFontSize2"));
    auto *fontLayout = new QGridLayout(grpFont);
    fontLayout->addWidget(lstFontName, 0, 0, 1, 4);
    fontLayout->addWidget(lblFontSize1, 1, 0);
    fontLayout->addWidget(txtFontSize, 1, 1);
    fontLayout->addWidget(lblFontSize2, 1, 2);
    fontLayout->setColumnStretch(3, 1);
    main->addWidget(grpFont, 3, 0, 1, 2);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // autoDefault is off so that Enter keeps pressing btnOk; otherwise whichever of these buttons
    // has the focus would become the default.
    auto button = [this, buttons](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnOk = button("btnOk", QStringLiteral("印刷"));
    btnOk->setDefault(true);
    btnPreview = button("btnPreview", QStringLiteral("プレビュー"));
    btnCancel = button("btnCancel", QStringLiteral("キャンセル"));
    btnHelp = button("btnHelp", QStringLiteral("ヘルプ"));
    main->addLayout(buttons, 4, 0, 1, 2);

    // activated fires for a choice by the user and not for setCurrentIndex, so SelectPrinter can
    // set the index without calling itself again.
    connect(cmbPrinterName, &QComboBox::activated, this, [this] { cmbPrinterNameSelect(); });
    connect(btnProperty, &QPushButton::clicked, this, [this] { btnPropertyClick(); });
    connect(rdoRangeAll, &QRadioButton::clicked, this, [this] { rdoRangeAllClick(); });
    connect(rdoRangeSelect, &QRadioButton::clicked, this, [this] { rdoRangeAllClick(); });
    for (TzkNumEdit *e :
         {txtRangeFrom, txtRangeTo, txtCopies, txtTopMargin, txtBottomMargin, txtLeftMargin, txtRightMargin})
        connect(e, &QLineEdit::textChanged, this, [this] { txtCopiesChange(); });
    // idClicked likewise comes from clicks alone: LoadOptions checks a button without touching the
    // printer.
    connect(m_orientation, &QButtonGroup::idClicked, this, [this] { grpOrientationClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnPreview, &QPushButton::clicked, this, [this] { btnPreviewClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
}

void TfrmPrint::LoadFonts()
{
    // Qt lists no printer fonts: the screen's fonts serve both.
    lstFontName->clear();
    lstFontName->addItems(FontMap::families());
}

// Needs the font list from LoadFonts, as the stored font is looked up in it. Margins pass through
// SetPosition, so a stored 150 shows as 100.
void TfrmPrint::LoadOptions()
{
    const int orientation = zkPrintOption.Orientation == poLandscape ? 1 : 0;
    m_orientation->button(orientation)->setChecked(true);
    btnTopMargin->SetPosition(zkPrintOption.MMTopMargin);
    btnBottomMargin->SetPosition(zkPrintOption.MMBottomMargin);
    btnLeftMargin->SetPosition(zkPrintOption.MMLeftMargin);
    btnRightMargin->SetPosition(zkPrintOption.MMRightMargin);
    // Cleared first, so a stored font that is not in the list leaves nothing selected, and
    // StoreOptions then keeps the stored name.
    lstFontName->clearSelection();
    lstFontName->setCurrentItem(nullptr);
    for (int i = 0; i < lstFontName->count(); ++i)
        if (lstFontName->item(i)->text().compare(zkPrintOption.FontName, Qt::CaseInsensitive) == 0) {
            lstFontName->setCurrentRow(i);
            lstFontName->scrollToItem(lstFontName->item(i), QAbstractItemView::PositionAtCenter);
            break;
        }
    txtFontSize->SetValueInt(zkPrintOption.FontSize);
}

void TfrmPrint::StoreOptions()
{
    zkPrintOption.Orientation = m_orientation->checkedId() == 1 ? poLandscape : poPortrait;
    zkPrintOption.MMTopMargin = btnTopMargin->Position();
    zkPrintOption.MMBottomMargin = btnBottomMargin->Position();
    zkPrintOption.MMLeftMargin = btnLeftMargin->Position();
    zkPrintOption.MMRightMargin = btnRightMargin->Position();
    const QList<QListWidgetItem *> selected = lstFontName->selectedItems();
    // With no selection the font name already in the options stays.
    if (!selected.isEmpty())
        zkPrintOption.FontName = selected.first()->text();
    zkPrintOption.FontSize = txtFontSize->ValueInt();
}

// Makes the printer chosen in the box the current one. Refresh comes before MaxCopies is read, so
// the copies range belongs to the new printer.
void TfrmPrint::SelectPrinter()
{
    zkPrinter.SetPrinterIndex(cmbPrinterName->currentIndex());
    zkPrinter.Refresh();
    // Read back, so the box shows the printer that is really current even if the request was not
    // taken over.
    cmbPrinterName->setCurrentIndex(zkPrinter.PrinterIndex());
    btnCopies->SetRange(1, zkPrinter.MaxCopies());
}

void TfrmPrint::ApplyPrinterSettings()
{
    SelectPrinter();
    zkPrinter.SetOrientation(m_orientation->checkedId() == 1 ? poLandscape : poPortrait);
    zkPrinter.BeginSetting();
    // Closes the block opened by BeginSetting on each way out, exceptions included; the PDev
    // fields are written between the two calls.
    struct End
    {
        ~End() { zkPrinter.EndSetting(); }
    } end;
    if (zkPrinter.SupportCollate())
        zkPrinter.PDev->Collate = chkCollate->isChecked();
    // When the sets have to be made by SendPagesToPrinter, the device gets 1 copy. With 3 collated
    // copies it would otherwise print each of the 3 sets 3 times, 9 in all.
    if (zkPrinter.SupportCopies())
        zkPrinter.PDev->Copies = chkCollate->isChecked() && !zkPrinter.SupportCollate() ? 1 : btnCopies->Position();
}

// Copies the controls into a job, so the sending code does not depend on the dialog. Copies are
// the clamped Position(), not the typed text.
void TfrmPrint::SendPages()
{
    TzkPrintJob job;
    job.Title = FTitle;
    job.Copies = btnCopies->Position();
    job.Collate = chkCollate->isChecked();
    job.RangeAll = rdoRangeAll->isChecked();
    job.RangeSelect = rdoRangeSelect->isChecked();
    job.RangeFrom = txtRangeFrom->ValueInt();
    job.RangeTo = txtRangeTo->ValueInt();
    SendPagesToPrinter(job);
}

void TfrmPrint::cmbPrinterNameSelect()
{
    SelectPrinter();
}

void TfrmPrint::btnOkClick()
{
    bool ok = false;
    // Text that is no integer, empty included, counts as 1 copy.
    int copies = txtCopies->text().toInt(&ok);
    if (!ok)
        copies = 1;
    // Tests the typed number itself, since Position() would cut it silently: 500 with a maximum of
    // 99 would print 99. The dialog stays open for a correction.
    if (copies > zkPrinter.MaxCopies()) {
        txtCopies->setFocus();
        ShowAppMessage(QStringLiteral("印刷部数の値を小さくして下さい。"), MB_ICONWARNING);
        return;
    }
    // Set before accept(), because ShowWindow reads it as soon as exec() returns: 1 prints, 2
    // shows the preview.
    PrintState = 1;
    accept();
}

void TfrmPrint::btnPreviewClick()
{
    PrintState = 2;
    accept();
}

void TfrmPrint::btnPropertyClick()
{
    // The set-up dialog works directly on the shared QPrinter, so the printer and the orientation
    // chosen here are applied first and it opens with them.
    SelectPrinter();
    zkPrinter.SetOrientation(m_orientation->checkedId() == 1 ? poLandscape : poPortrait);
    QPageSetupDialog dialog(zkPrinter.Printer(), this);
    if (dialog.exec() == QDialog::Accepted) {
        // The set-up dialog may have changed the paper: the origin is the
        // printable corner again.
        zkPrinter.Backend()->ApplyMinimumMargins();
        // The user may have changed the printer in that dialog. SelectPrinter takes the index from
        // the box, so the box has to follow first, or the old printer would be selected again.
        cmbPrinterName->setCurrentIndex(zkPrinter.PrinterIndex());
        SelectPrinter();
    }
}

void TfrmPrint::grpOrientationClick()
{
    zkPrinter.SetOrientation(m_orientation->checkedId() == 1 ? poLandscape : poPortrait);
    zkPrinter.Refresh();
}

void TfrmPrint::txtCopiesChange()
{
    // Sorting into sets matters from 2 copies on. Disabling the box does not uncheck it, which
    // does no harm for 1 copy: sets is then 1.
    chkCollate->setEnabled(btnCopies->Position() > 1);
}

void TfrmPrint::rdoRangeAllClick()
{
    // Serves both radio buttons, so it looks at the state and not at which one was clicked.
    const bool on = rdoRangeSelect->isChecked();
    txtRangeFrom->setEnabled(on);
    txtRangeTo->setEnabled(on);
    lblRange->setEnabled(on);
}

void TfrmPrint::btnHelpClick()
{
    if (PrintHelpHook)
        PrintHelpHook(this, 20400);
}

// PrintProc has to record the whole document into PrintData() and may be called several times:
// once for each preview and once more for the printing itself. Without one nothing is shown.
void TfrmPrint::ShowWindow(const QString &Title, const std::function<void()> &PrintProc)
{
    if (!PrintProc)
        return;
    PrintState = 1;
    // The states are 1 for the dialog, 2 for the preview and 0 for the end. Dialog, preview, its
    // print action and OK run through 1, 2, 1, 1, 0.
    while (PrintState != 0) {
        if (PrintState == 1) {
            QWidget *owner = zkMainForm ? zkMainForm->Window() : nullptr;
            // A new dialog in each round: after a preview the margins, font and orientation come
            // back from the options, while copies and page range start afresh.
            std::unique_ptr<TfrmPrint> form(new TfrmPrint(owner));
            form->FTitle = Title;
            form->LoadFonts();
            form->cmbPrinterName->addItems(zkPrinter.Printers());
            form->cmbPrinterName->setCurrentIndex(zkPrinter.PrinterIndex());
            form->SelectPrinter();
            form->LoadOptions();
            PlaceForm(form.get(), -1, -1);
            // Cleared before exec(), so closing or cancelling ends the loop; the OK and preview
            // handlers put 1 or 2 here.
            PrintState = 0;
            if (form->exec() == QDialog::Accepted) {
                // Comes before PrintProc in both branches, so recording sees the printer and the
                // options as just chosen.
                form->ApplyPrinterSettings();
                form->StoreOptions();
                StoreSettingsTold();
                if (PrintState == 1) {
                    PrintProc();
                    // Has to happen while the form exists, because the job is read from its
                    // controls.
                    form->SendPages();
                    PrintState = 0;
                }
            }
        }
        // Tested outside the dialog's block, where the form is already destroyed, so the preview
        // opens without it. A preview left through its print action leads back to the dialog.
        if (PrintState == 2) {
            PrintProc();
            PrintState = TfrmPreview::ShowWindow() ? 1 : 0;
        }
    }
}

void TfrmPrint::BeginPrint()
{
    // The geometry of the printer as it is now.
    zkPrinter.Refresh();
    // Begun after the refresh above, so the recording starts with current measurements. Each
    // BeginPrint needs its EndPrint.
    PrintData().BeginDoc();
    FirstPagePending = true;
}

void TfrmPrint::EndPrint()
{
    // Ends the recording; the preview draws no page while the recorder still reports Printing().
    PrintData().EndDoc();
}
