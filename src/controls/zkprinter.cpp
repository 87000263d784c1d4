/*
 * Holds the chosen printer with its page measurements, and records pages as lists of drawing
 * operations that can be replayed on a painter. TzkPrinter asks a backend, made on first use,
 * which owns the QPrinter; Refresh copies that printer's resolution, paper and margins into
 * fields, and the conversions between millimetres and dots read those fields, so Refresh has to
 * come first. Between BeginDoc and EndDoc, TzkPrintdata gives each page a canvas that appends
 * operations to it. After EndDoc the pages can be fetched, and TMetafileEx::Draw paints them.
 */
#include "controls/zkprinter.h"

#include "platform/fonts/fontmap.h"

#include "core/zksub.h"
#include "core/zksub_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextOption>

#include <algorithm>
#include <cmath>

// NewPage takes its reference device from this instance, and the clean-up routine set up in
// Backend clears its backend.
TzkPrinter zkPrinter;

// --- TzkPrinterBackend ---------------------------------------------------------------

TzkPrinterBackend::~TzkPrinterBackend() = default;

QStringList TzkPrinterBackend::PrinterNames() const
{
    QStringList names = QPrinterInfo::availablePrinterNames();
    // PDF goes last so that the system's printers keep their own positions: with two installed, it
    // has index 2.
    names.append(QStringLiteral("PDF"));
    return names;
}

int TzkPrinterBackend::DefaultIndex() const
{
    const int index = PrinterNames().indexOf(QPrinterInfo::defaultPrinterName());
    // Without a default printer indexOf gives -1, which becomes 0: the first printer, or PDF when
    // none is installed.
    return std::max(index, 0);
}

int TzkPrinterBackend::PrinterIndex()
{
    if (!m_printer)
        SelectPrinter(DefaultIndex());
    return m_index;
}

// A bad index throws before the current printer is touched. A good one replaces the QPrinter, so a
// pointer from Printer() must not be kept across this call, and settings made on the old printer
// are gone.
void TzkPrinterBackend::SelectPrinter(int index)
{
    const int count = int(PrinterNames().size());
    if (index < 0 || index >= count)
        throw EListError(index);
    m_printer = CreatePrinter(index);
    m_index = index;
    ApplyMinimumMargins();
}

QPrinter *TzkPrinterBackend::Printer()
{
    // Called for its side effect: it selects the default printer if none has been chosen yet.
    PrinterIndex();
    return m_printer.get();
}

void TzkPrinterBackend::ApplyMinimumMargins()
{
    if (m_printer)
        m_printer->setPageMargins(MinimumMargins(*m_printer), QPageLayout::Millimeter);
}

bool TzkPrinterBackend::SupportsCopies(QPrinter &printer) const
{
    return printer.supportsMultipleCopies();
}

// False means that the user gave up and nothing should be printed. Only PDF output needs a file
// name, so other printers pass at once.
bool TzkPrinterBackend::PrepareOutput(QPrinter &printer, const QString &title)
{
    if (printer.outputFormat() != QPrinter::PdfFormat)
        return true;
    // The title becomes a file name, so characters that file systems reserve turn into
    // underscores: "a/b:c" gives "a_b_c".
    QString name = title;
    for (QChar &c : name)
        if (QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    const QString proposed = QDir(OutputPath).filePath(name + QStringLiteral(".pdf"));
    QWidget *owner = QApplication::activeWindow();
    // PdfFileDialog, when set, replaces Qt's own save dialog.
    const QString chosen = PdfFileDialog
                               ? PdfFileDialog(owner, proposed)
                               : QFileDialog::getSaveFileName(owner, QStringLiteral("PDFファイルに印刷"), proposed,
                                                              QStringLiteral("PDFファイル (*.pdf)"));
    if (chosen.isEmpty())
        return false;
    // The name can also come back empty from the completion, which counts as a cancel just as an
    // empty choice does.
    const QString file = CompleteSaveFileName(chosen, QStringLiteral(".pdf"));
    if (file.isEmpty())
        return false;
    printer.setOutputFileName(file);
    return true;
}

std::unique_ptr<QPrinter> TzkPrinterBackend::CreatePrinter(int index) const
{
    if (IsPdf(index)) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setPageSize(QPageSize(QPageSize::A4));
        return printer;
    }
    return std::make_unique<QPrinter>(QPrinterInfo::printerInfo(PrinterNames().at(index)), QPrinter::HighResolution);
}

QMarginsF TzkPrinterBackend::MinimumMargins(QPrinter &printer) const
{
    QPageLayout layout = printer.pageLayout();
    // The layout is a copy, so changing its unit leaves the printer alone. ApplyMinimumMargins
    // relies on the result being in millimetres.
    layout.setUnits(QPageLayout::Millimeter);
    return layout.minimumMargins();
}

// --- TzkPrinter --------------------------------------------------------------------------

TzkPrinterBackend *TzkPrinter::Backend()
{
    if (!m_backend) {
        m_backend = std::make_unique<TzkPrinterBackend>();
        // A Qt printer must not outlive the application object.
        static bool routineAdded = false;
        // The backend can be made again after a reset, but the routine must be registered only
        // once.
        if (!routineAdded) {
            routineAdded = true;
            qAddPostRoutine([] { zkPrinter.m_backend.reset(); });
        }
    }
    return m_backend.get();
}

// Takes ownership of the backend; the previous one goes together with its printer. Null brings
// back the standard backend, since Backend() makes one where there is none.
void TzkPrinter::SetBackend(std::unique_ptr<TzkPrinterBackend> backend)
{
    m_backend = std::move(backend);
    Backend();
}

QPrinter *TzkPrinter::Printer()
{
    return Backend()->Printer();
}

QStringList TzkPrinter::Printers()
{
    return Backend()->PrinterNames();
}

int TzkPrinter::PrinterIndex()
{
    return Backend()->PrinterIndex();
}

void TzkPrinter::SetPrinterIndex(int Value)
{
    // Selecting the current printer again would build a new QPrinter and lose its orientation and
    // copy settings, so it does nothing.
    if (Value == PrinterIndex())
        return;
    Backend()->SelectPrinter(Value);
}

TPrinterOrientation TzkPrinter::Orientation()
{
    return Printer()->pageLayout().orientation() == QPageLayout::Landscape ? poLandscape : poPortrait;
}

void TzkPrinter::SetOrientation(TPrinterOrientation Value)
{
    Printer()->setPageOrientation(Value == poLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The unprintable margins turn with the paper.
    Backend()->ApplyMinimumMargins();
}

// Copies the printer's settings into m_devMode, where they can be edited through PDev. They reach
// the printer only in EndSetting; a non-null PDev marks the open edit.
void TzkPrinter::BeginSetting()
{
    QPrinter *printer = Printer();
    m_devMode.Copies = printer->copyCount();
    m_devMode.Collate = printer->collateCopies();
    PDev = &m_devMode;
}

void TzkPrinter::EndSetting()
{
    if (!PDev)
        return;
    QPrinter *printer = Printer();
    // The copy count is kept at 1 or more, whatever was entered.
    printer->setCopyCount(std::max(1, m_devMode.Copies));
    printer->setCollateCopies(m_devMode.Collate);
    PDev = nullptr;
}

// The fields are a snapshot: after a change of printer or orientation they stay as they were until
// this runs again.
void TzkPrinter::Refresh()
{
    QPrinter *printer = Printer();
    const int resolution = printer->resolution();
    // Must be set before the conversions below, which return 0 while the resolution is 0.
    FDPI = QSize(printer->logicalDpiX(), printer->logicalDpiY());
    const QPageLayout layout = printer->pageLayout();
    const QRect paper = layout.fullRectPixels(resolution);
    const QRect printable = layout.paintRectPixels(resolution);
    FPrintableSize = printable.size();
    FMMPrintableSize = QSizeF(DPIXToMM(FPrintableSize.width()), DPIYToMM(FPrintableSize.height()));
    FPaperSize = paper.size();
    FMMPaperSize = QSizeF(DPIXToMM(FPaperSize.width()), DPIYToMM(FPaperSize.height()));
    FLeftMargin = printable.left() - paper.left();
    FTopMargin = printable.top() - paper.top();
    // What the printable area and the left margin leave over: paper 4960 wide, printable 4760
    // starting at 100, gives 4960 - 4760 - 100 = 100.
    FRightMargin = FPaperSize.width() - FPrintableSize.width() - FLeftMargin;
    FBottomMargin = FPaperSize.height() - FPrintableSize.height() - FTopMargin;
    FMMLeftMargin = DPIXToMM(FLeftMargin);
    FMMRightMargin = DPIXToMM(FRightMargin);
    FMMTopMargin = DPIYToMM(FTopMargin);
    FMMBottomMargin = DPIYToMM(FBottomMargin);
    // Qt tells no scale, no collation and no copy limit.
    FScaleFactor = 100;
    // At a factor of 100 the scaled values equal the millimetre ones.
    const double scale = FScaleFactor / 100.0;
    FScaledPrintableSize = FMMPrintableSize * scale;
    FScaledPaperSize = FMMPaperSize * scale;
    FScaledLeftMargin = FMMLeftMargin * scale;
    FScaledTopMargin = FMMTopMargin * scale;
    FScaledRightMargin = FMMRightMargin * scale;
    FScaledBottomMargin = FMMBottomMargin * scale;
    FSupportColor = printer->colorMode() == QPrinter::Color;
    FSupportCollate = false;
    FSupportCopies = Backend()->SupportsCopies(*printer);
    FMaxCopies = 999;
}

int TzkPrinter::MMToDPIX(double MMValue) const
{
    // The current rounding mode takes halves to the even neighbour.
    return int(std::nearbyint(MMValue * FDPI.width() / 25.4));
}

// Separate from MMToDPIX because a printer's two resolutions may differ. At 600 dpi, 10 mm is
// 236.2 and gives 236 dots.
int TzkPrinter::MMToDPIY(double MMValue) const
{
    return int(std::nearbyint(MMValue * FDPI.height() / 25.4));
}

double TzkPrinter::DPIXToMM(int DPIValue) const
{
    return FDPI.width() == 0 ? 0.0 : DPIValue / double(FDPI.width()) * 25.4;
}

double TzkPrinter::DPIYToMM(int DPIValue) const
{
    return FDPI.height() == 0 ? 0.0 : DPIValue / double(FDPI.height()) * 25.4;
}

// Printer dots per screen dot, with the screen taken as 96 dpi: 6.25 for a 600 dpi printer.
double TzkPrinter::ScreenToPrinterRate() const
{
    return FDPI.height() / 96.0;
}

double TzkPrinter::PrinterToScreenRate() const
{
    return FDPI.height() == 0 ? 0.0 : 96.0 / FDPI.height();
}

// On each side the larger of the wanted margin and the unprintable one counts. With 600 dpi, paper
// 4960 wide and unprintable margins of 100, margins of 10 mm and 2 mm (236 and 47 dots) leave 4960
// - 236 - 100 = 4624.
int TzkPrinter::GetPrintableWidth(double MMLeftMargin, double MMRightMargin) const
{
    return FPaperSize.width() - std::max(MMToDPIX(MMLeftMargin), FLeftMargin)
           - std::max(MMToDPIX(MMRightMargin), FRightMargin);
}

int TzkPrinter::GetPrintableHeight(double MMTopMargin, double MMBottomMargin) const
{
    return FPaperSize.height() - std::max(MMToDPIY(MMTopMargin), FTopMargin)
           - std::max(MMToDPIY(MMBottomMargin), FBottomMargin);
}

// Converts device dots to units of 1/96 inch, in which Draw hands the tab distance to QTextOption:
// 300 dots at 600 dpi become 48.
qreal TabDistanceFor(qreal dots, const QPaintDevice *device)
{
    const int dpi = device ? device->logicalDpiY() : 96;
    return dpi > 0 ? dots * 96.0 / dpi : dots;
}

// --- TMetafileEx ------------------------------------------------------------------------

void TMetafileEx::Draw(QPainter &painter, const QPointF &at) const
{
    painter.save();
    // The page is replayed whole, even outside the caller's clip; the restore at the end brings
    // the clip back.
    painter.setClipping(false);
    painter.translate(at);
    // Replayed in the order of recording, so later operations cover earlier ones.
    for (const TOp &op : m_ops) {
        switch (op.Kind) {
        case okText: {
            painter.setFont(op.Font);
            painter.setPen(op.Pen);
            QTextOption option(Qt::Alignment(op.Align));
            option.setWrapMode(QTextOption::NoWrap);
            if (op.TabStop > 0)
                option.setTabStopDistance(TabDistanceFor(op.TabStop, painter.device()));
            painter.drawText(op.Rect, op.Text, option);
            break;
        }
        case okLine:
            painter.setPen(op.Pen);
            painter.drawLine(op.Line);
            break;
        case okRect:
            painter.setPen(op.Pen);
            painter.setBrush(op.Brush);
            painter.drawRect(op.Rect);
            break;
        case okFill: painter.fillRect(op.Rect, op.Brush); break;
        }
    }
    painter.restore();
}

// --- TzkPrintCanvas ------------------------------------------------------------------------

TzkPrintCanvas::TzkPrintCanvas(TMetafileEx *page, QPaintDevice *reference)
    : Pen(Qt::black)
    , Brush(Qt::white)
    , FPage(page)
    , FReference(reference)
    , FResolution(reference ? reference->logicalDpiY() : 96)
{
    // Needs FResolution, which the initializer list has already set.
    SetFontSize(9);
}

void TzkPrintCanvas::SetFontNameSize(const QString &name, int points)
{
    FFont.setFamily(FontMap::substitute(name));
    SetFontSize(points);
}

void TzkPrintCanvas::SetFontSize(int points)
{
    // Sized in pixels of the reference device, so that the font fits coordinates in printer dots:
    // 9 points at 600 dpi are 75 pixels. Qt does not accept a pixel size below 1.
    FFont.setPixelSize(std::max(1, int(std::lround(points * FResolution / 72.0))));
}

QFontMetricsF TzkPrintCanvas::FontMetrics() const
{
    return QFontMetricsF(FFont, FReference);
}

qreal TzkPrintCanvas::TextHeight(const QString &text) const
{
    Q_UNUSED(text)
    // The height of a line of the font, whatever the text.
    return FontMetrics().height();
}

qreal TzkPrintCanvas::TextWidth(const QString &text) const
{
    return FontMetrics().horizontalAdvance(text);
}

// Font and pen are copied into the operation, so changing them on the canvas later affects only
// what is recorded afterwards.
void TzkPrintCanvas::TextRect(const QRectF &rect, const QString &text, int align, qreal tabStop)
{
    TMetafileEx::TOp op;
    op.Kind = TMetafileEx::okText;
    op.Rect = rect;
    op.Text = text;
    op.Font = FFont;
    op.Pen = Pen;
    op.Align = align;
    op.TabStop = tabStop;
    FPage->Append(std::move(op));
}

// The point is the top left corner of the text, not its baseline.
void TzkPrintCanvas::TextOut(qreal x, qreal y, const QString &text)
{
    const QFontMetricsF fm = FontMetrics();
    TextRect(QRectF(x, y, fm.horizontalAdvance(text), fm.height()), text);
}

void TzkPrintCanvas::Line(const QPointF &from, const QPointF &to)
{
    TMetafileEx::TOp op;
    op.Kind = TMetafileEx::okLine;
    op.Line = QLineF(from, to);
    op.Pen = Pen;
    FPage->Append(std::move(op));
}

void TzkPrintCanvas::Rectangle(const QRectF &rect)
{
    TMetafileEx::TOp op;
    op.Kind = TMetafileEx::okRect;
    op.Rect = rect;
    op.Pen = Pen;
    op.Brush = Brush;
    FPage->Append(std::move(op));
}

// Unlike Rectangle, records no pen, so the area gets no outline.
void TzkPrintCanvas::FillRect(const QRectF &rect)
{
    TMetafileEx::TOp op;
    op.Kind = TMetafileEx::okFill;
    op.Rect = rect;
    op.Brush = Brush;
    FPage->Append(std::move(op));
}

// --- TzkPrintdata ----------------------------------------------------------------------------

namespace {
const QString kNotStarted = QStringLiteral("印刷が開始されていません。");
}

TzkPrintdata::TzkPrintdata() = default;
TzkPrintdata::~TzkPrintdata() = default;

// Drops the pages of the previous job. FPrinting is set before NewPage, which would throw
// otherwise.
void TzkPrintdata::BeginDoc()
{
    if (FPrinting)
        throw TzkPrintdataError(QStringLiteral("既に印刷が開始されています。"));
    FPages.clear();
    FCanvas.reset();
    FPrinting = true;
    NewPage();
}

void TzkPrintdata::NewPage()
{
    if (!FPrinting)
        throw TzkPrintdataError(kNotStarted);
    auto page = std::make_shared<TMetafileEx>();
    auto canvas = std::make_unique<TzkPrintCanvas>(page.get(), zkPrinter.Printer());
    // Font, pen and brush carry over from the page before; the first page starts with the canvas
    // defaults.
    if (FCanvas) {
        canvas->FFont = FCanvas->FFont;
        canvas->Pen = FCanvas->Pen;
        canvas->Brush = FCanvas->Brush;
    }
    FPages.append(page);
    // The former canvas is destroyed here, so a pointer from Canvas() must be fetched again after
    // each new page.
    FCanvas = std::move(canvas);
}

// Only the canvas goes; the pages stay until the next BeginDoc.
void TzkPrintdata::EndDoc()
{
    if (!FPrinting)
        throw TzkPrintdataError(kNotStarted);
    FCanvas.reset();
    FPrinting = false;
}

TzkPrintCanvas *TzkPrintdata::Canvas() const
{
    if (!FPrinting)
        throw TzkPrintdataError(kNotStarted);
    return FCanvas.get();
}

// Refused while printing, since the last page may still be growing. The reference should not be
// kept past the next BeginDoc, which clears the list.
const TMetafileEx &TzkPrintdata::Pages(int Index) const
{
    if (FPrinting)
        throw TzkPrintdataError(QStringLiteral("印刷が完了していません。"));
    if (Index < 0 || Index >= PageCount())
        throw EListError(Index);
    return *FPages.at(Index);
}
