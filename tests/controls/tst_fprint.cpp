/*
 * Records source texts as pages through TfrmPrint and checks them at two levels: the drawing
 * operations kept in PrintData(), and the PDF that SendPagesToPrinter writes from them. The PDF is
 * read back with pdftotext, pdfinfo and pdftoppm, so these programs have to be on the path.
 * Recorded lines carry running numbers, which is how a printed page is traced to the recorded page
 * it came from. The dialog tests register a handler with WhenModal before the step that opens the
 * window, because that step blocks until the handler has closed it.
 */
#include "printtest.h"

#include "controls/fpreview.h"
#include "core/zkstdctl.h"
#include "core/modal.h"
#include "core/zksub_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

namespace {

// --- Reading what was recorded and printed ------------------------------------------

double bodyHeight()
{
    // Operations are placed relative to the top of the body, so this height is also the coordinate
    // at which the lower margin begins.
    return zkPrinter.GetPrintableHeight(zkPrintOption.MMTopMargin, zkPrintOption.MMBottomMargin);
}

// The texts drawn on a page: above the body (title), in it, below it (number).
struct PageTexts
{
    QStringList above, body, below;
};

// Sorts by the top edge of the rectangle: a negative one belongs to the title, one at or past the
// body height to the page number. A text that starts inside the body counts as body even if it
// reaches below it. Within a list the drawing order is kept.
PageTexts textsOf(int page)
{
    PageTexts t;
    for (const TMetafileEx::TOp &op : PrintData().Pages(page).Ops()) {
        if (op.Kind != TMetafileEx::okText)
            continue;
        if (op.Rect.top() < 0)
            t.above << op.Text;
        else if (op.Rect.top() >= bodyHeight())
            t.below << op.Text;
        else
            t.body << op.Text;
    }
    return t;
}

// Replaces the pages of an earlier call. The bool of a pair goes to PrintSource as it is: true
// starts the page numbers at 1 again, false carries on from the source before.
void record(const QList<QPair<QStringList, bool>> &texts, const QString &title = QStringLiteral("db.dbo.T"))
{
    TfrmPrint::BeginPrint();
    for (const auto &text : texts)
        TfrmPrint::PrintSource(title, text.first, text.second);
    TfrmPrint::EndPrint();
}

// The number of body lines a page holds at the current options.
int linesPerPage()
{
    // The font is measured on a print canvas of its own, so that the spacing has the unit of the
    // body height and the pages already recorded stay as they are.
    TzkPrintdata probe;
    probe.BeginDoc();
    probe.Canvas()->SetFontNameSize(zkPrintOption.FontName, zkPrintOption.FontSize);
    const qreal spacing = probe.Canvas()->FontMetrics().lineSpacing();
    probe.EndDoc();
    // The small addend keeps a full last line when rounding leaves the height a hair short:
    // 999.9999999 over a spacing of 20 would give 49 lines, with it the result is 50.
    return int((bodyHeight() + 1e-6) / spacing);
}

// numbered(0, 3) gives L0000, L0001, L0002. The four digits are what printedOrder looks for, so
// line numbers must stay below 10000.
QStringList numbered(int from, int count)
{
    QStringList lines;
    for (int i = from; i < from + count; ++i)
        lines << QStringLiteral("L%1").arg(i, 4, 10, QLatin1Char('0'));
    return lines;
}

// A program that is missing, fails or takes longer than 30 seconds yields a text with its error
// output instead of an exception, so the comparison in the test fails and shows the cause.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of each page of a PDF.
QStringList pdfPages(const QString &file)
{
    // pdftotext ends a page with a form feed, so two pages arrive as "A\fB\f" and split into "A",
    // "B" and an empty rest. One such rest is dropped; an empty last page of the document itself
    // still counts.
    QStringList pages = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")})
                            .split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// Which recorded page each printed page is: its first "Lnnnn" line / lines per page.
QList<int> printedOrder(const QString &file, int perPage)
{
    // Holds for texts recorded with numbered(0, ...), where page k begins with line k * perPage.
    // With 50 lines a page, a page that starts with L0150 is 150 / 50 = 3, counted from 0. A page
    // without a numbered line gives -1.
    QList<int> order;
    static const QRegularExpression line(QStringLiteral("L(\\d{4})"));
    for (const QString &page : pdfPages(file)) {
        const QRegularExpressionMatch m = line.match(page);
        order << (m.hasMatch() ? m.captured(1).toInt() / perPage : -1);
    }
    return order;
}

// The leftmost dark column of page 1 of the PDF, rendered at 150 dpi.
int leftInk(const QString &file, const QString &prefix)
{
    // Asks for page 1 alone, in gray; for a document of one page pdftoppm writes it to the prefix
    // plus "-1.pgm".
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"),
         QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), file, prefix});
    QImage image(prefix + QStringLiteral("-1.pgm"));
    // Stays -1 when the image could not be read, since its width is then 0; the lower bounds in
    // the callers reject that value.
    int left = -1;
    // Goes column by column from the left, so the first dark pixel gives the answer. The break
    // leaves the inner loop, and the condition on `left` then ends the outer one. Gray from 128 up
    // counts as paper, which leaves out faint smoothed edges.
    for (int x = 0; x < image.width() && left < 0; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128) {
                left = x;
                break;
            }
    return left;
}

// --- Layout ------------------------------------------------------------------------------

using SourceLayout = PrintTest;

TEST_F(SourceLayout, ShortTextIsOnePageWithTitleAndNumber)
{
    // The nesting reads from the outside in: the list of sources, one pair of lines and flag, the
    // lines.
    record(
        {{{QStringLiteral("CREATE TABLE dbo.T ("), QStringLiteral("  ID int NOT NULL"), QStringLiteral(")")}, true}});
    ASSERT_EQ(PrintData().PageCount(), 1);
    const PageTexts t = textsOf(0);
    EXPECT_EQ(t.above, QStringList{QStringLiteral("db.dbo.T")});
    EXPECT_EQ(t.below, QStringList{QStringLiteral("1")});
    EXPECT_EQ(t.body, (QStringList{QStringLiteral("CREATE TABLE dbo.T ("), QStringLiteral("  ID int NOT NULL"),
                                   QStringLiteral(")")}));
    // Printed, the page shows the three.
    SendPagesToPrinter(TzkPrintJob{QStringLiteral("db.dbo.T")});
    const QStringList pages = pdfPages(fake->file);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("db.dbo.T"))) << pages[0].toStdString();
    EXPECT_TRUE(pages[0].contains(QStringLiteral("ID int NOT NULL")));
    // The page number sits under the body, so it is the last text pdftotext reports once the
    // trailing blanks are trimmed.
    EXPECT_TRUE(pages[0].trimmed().endsWith(QStringLiteral("1")));
}

TEST_F(SourceLayout, EmptyTextLeavesOneEmptyPage)
{
    // One source without lines. It still takes up a page, but gets neither title nor number.
    record({{{}, true}});
    ASSERT_EQ(PrintData().PageCount(), 1);
    EXPECT_TRUE(PrintData().Pages(0).Ops().isEmpty());
}

TEST_F(SourceLayout, TextThatFillsTheBodyStaysOnItsPage)
{
    const int n = linesPerPage();
    // Guards the helper itself: a result near 0 would make the texts below almost empty and the
    // page counts meaningless.
    ASSERT_GT(n, 10);
    record({{numbered(0, n), true}});
    EXPECT_EQ(PrintData().PageCount(), 1);
    // One line more than fits. Numbering starts at 0, so the line that moves to page 2 carries the
    // number n.
    record({{numbered(0, n + 1), true}});
    ASSERT_EQ(PrintData().PageCount(), 2);
    EXPECT_EQ(textsOf(1).body, QStringList{QStringLiteral("L%1").arg(n, 4, 10, QLatin1Char('0'))});
    EXPECT_EQ(textsOf(1).below, QStringList{QStringLiteral("2")});
}

TEST_F(SourceLayout, LongLineSplitsOverThePageEnd)
{
    const int n = linesPerPage();
    QString word;
    // Every item ends in a space, so the comparison with `word` below also notices a space dropped
    // at a break.
    for (int i = 0; i < 400; ++i)
        word += QStringLiteral("項目%1 ").arg(i);
    // n - 1 short lines leave room for one line on page 1, so the long one has to break right at
    // the page end.
    QStringList source = numbered(0, n - 1);
    source << word << QStringLiteral("END");
    record({{source, true}});
    ASSERT_EQ(PrintData().PageCount(), 2);
    const PageTexts first = textsOf(0);
    const PageTexts second = textsOf(1);
    // The last line of page 1 is the first piece of the long line; on page 2 everything except the
    // closing END belongs to it.
    EXPECT_EQ(first.body.size(), n);
    // Nothing lost, nothing doubled: the long line continues at the top of
    // page 2 without a line break of its own.
    const QStringList tail = first.body.mid(n - 1) + second.body.mid(0, second.body.size() - 1);
    EXPECT_EQ(tail.join(QString()), word);
    EXPECT_EQ(second.body.last(), QStringLiteral("END"));
}

TEST_F(SourceLayout, LineLongerThanSeveralPagesIsNotCutOff)
{
    // On an upright A4 sheet, 297 mm high, these margins leave 297 - 240 = 57 mm for the body, so
    // the line below needs more than two pages.
    zkPrintOption.MMTopMargin = 120;
    zkPrintOption.MMBottomMargin = 120;
    // The emoji takes two UTF-16 units and stands close to the end, so losing half of it or the
    // last rest of the line shows up in the joined text.
    const QString line = QString(30000, QLatin1Char('x')) + QStringLiteral("😀end");
    record({{{line}, true}});
    ASSERT_GT(PrintData().PageCount(), 2);
    QString printed;
    for (int i = 0; i < PrintData().PageCount(); ++i) {
        const PageTexts t = textsOf(i);
        printed += t.body.join(QString());
        EXPECT_EQ(t.below, QStringList{QString::number(i + 1)});
    }
    EXPECT_EQ(printed, line);
}

TEST_F(SourceLayout, PageNumbersRestartOrContinue)
{
    const int n = linesPerPage();
    record({{numbered(0, n + 1), true}, {numbered(0, n + 1), true}});
    ASSERT_EQ(PrintData().PageCount(), 4);
    QStringList numbers;
    // Appends whatever stands below the body, so a page with no number or with two would shift the
    // list as well.
    for (int i = 0; i < 4; ++i)
        numbers << textsOf(i).below;
    EXPECT_EQ(numbers, (QStringList{"1", "2", "1", "2"}));

    // The same two texts, but the second is told to carry on, so its pages become 3 and 4.
    record({{numbered(0, n + 1), true}, {numbered(0, n + 1), false}});
    numbers.clear();
    for (int i = 0; i < 4; ++i)
        numbers << textsOf(i).below;
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "4"}));
}

TEST_F(SourceLayout, TabsStopAtTheEditorsTabWidth)
{
    // Stands in for the editor that supplies the tab width; SetUp clears the hook again for the
    // next test.
    PrintTabSpaceCount = [] { return 4; };
    record({{{QStringLiteral("\tX")}, true}});
    const TMetafileEx::TOp *text = nullptr;
    for (const TMetafileEx::TOp &op : PrintData().Pages(0).Ops())
        if (op.Text == QStringLiteral("\tX"))
            text = &op;
    // Stops here because the pointer is followed further down.
    ASSERT_NE(text, nullptr);
    TzkPrintdata probe;
    probe.BeginDoc();
    probe.Canvas()->SetFontNameSize(zkPrintOption.FontName, zkPrintOption.FontSize);
    // The stop is four average character widths of the print font, measured on a print canvas and
    // thus in printer dots.
    const qreal stop = 4 * probe.Canvas()->FontMetrics().averageCharWidth();
    probe.EndDoc();
    EXPECT_DOUBLE_EQ(text->TabStop, stop);

    EXPECT_EQ(textsOf(0).body, QStringList{QStringLiteral("\tX")});

    // Printed, X begins at the stop (the body at the 20 mm margin; 150 dpi).
    SendPagesToPrinter(TzkPrintJob{QStringLiteral("t")});
    const int left = leftInk(fake->file, dir.filePath(QStringLiteral("tab")));
    // Converts dots at 600 dpi to pixels at 150 dpi, a quarter of them. The 20 mm margin is about
    // 472 dots, or 118 pixels, to which the tab stop is added.
    const double expected = (zkPrinter.MMToDPIX(20) + stop) * 150 / 600;
    // One pixel less allows for rounding, up to four more for the gap between the origin of the X
    // and its first dark pixel.
    EXPECT_GE(left, int(expected) - 1);
    EXPECT_LE(left, int(expected) + 4);
}

// --- Sending pages -------------------------------------------------------------------------

class SendingPages : public PrintTest
{
protected:
    // The base has to run first, as it sets the options and the printer that linesPerPage measures
    // with. Five times that many lines fill five pages exactly, so printedOrder gives back 0 to 4
    // for a complete print.
    void SetUp() override
    {
        PrintTest::SetUp();
        perPage = linesPerPage();
        record({{numbered(0, perPage * 5), true}});
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on five
        // pages.
        ASSERT_EQ(PrintData().PageCount(), 5);
    }
    int perPage = 0;
};

TEST_F(SendingPages, RangesSelectPages)
{
    // `from` and `to` count pages from 1 as the user does, `pages` counts from 0 as printedOrder
    // does.
    struct Case
    {
        const char *name;
        bool all, select;
        int from, to;
        QList<int> pages;
    };
    // The first case sets a range as well, to show that "all" ignores it. A 0 leaves that end
    // open: 0 to 3 begins at the first page, 4 to 0 runs to the last.
    const Case cases[] = {
        {"all", true, false, 2, 3, {0, 1, 2, 3, 4}},
        {"2 to 3", false, true, 2, 3, {1, 2}},
        {"0 to 3", false, true, 0, 3, {0, 1, 2}},
        {"4 to 0", false, true, 4, 0, {3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a job that writes nothing would be judged by the file of the case before.
        QFile::remove(fake->file);
        TzkPrintJob job;
        job.Title = QStringLiteral("T");
        job.RangeAll = c.all;
        job.RangeSelect = c.select;
        job.RangeFrom = c.from;
        job.RangeTo = c.to;
        SendPagesToPrinter(job);
        EXPECT_EQ(printedOrder(fake->file, perPage), c.pages);
    }
    // Neither choice: nothing is printed, no document is started.
    const int prepared = fake->prepared;
    TzkPrintJob none;
    // The backend counts its PrepareOutput calls, so an unchanged count shows that the job ended
    // before an output file was chosen.
    none.RangeAll = false;
    SendPagesToPrinter(none);
    EXPECT_EQ(fake->prepared, prepared);
}

TEST_F(SendingPages, CopiesWithoutPrinterSupportAreRepeatedByTheProgram)
{
    TzkPrintJob job;
    job.Copies = 3;
    job.Collate = true;
    job.RangeAll = false;
    job.RangeSelect = true;
    // The upper end is left at its default, which reaches to the last page: pages 4 and 5, read
    // back as 3 and 4.
    job.RangeFrom = 4;
    SendPagesToPrinter(job);
    EXPECT_EQ(printedOrder(fake->file, perPage), (QList<int>{3, 4, 3, 4, 3, 4}));

    // Uncollated copies repeat a page before the next one follows, instead of repeating the whole
    // range.
    job.Collate = false;
    SendPagesToPrinter(job);
    EXPECT_EQ(printedOrder(fake->file, perPage), (QList<int>{3, 3, 3, 4, 4, 4}));

    // A printer that makes copies itself gets the document once.
    fake->copies = true;
    // The job still asks for three copies, yet the file holds a single pass, because repeating
    // them here too would multiply the copies.
    SendPagesToPrinter(job);
    EXPECT_EQ(printedOrder(fake->file, perPage), (QList<int>{3, 4}));
}

TEST_F(SendingPages, JobIsNamedAfterTheTitle)
{
    SendPagesToPrinter(TzkPrintJob{QStringLiteral("Sales.dbo.注文")});
    const QString info = run(QStringLiteral("pdfinfo"), {fake->file});
    // The job title follows a fixed prefix. The dots are escaped to match literally, and \s+ takes
    // up the padding pdfinfo puts after its label.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+ZKS25R - Sales\\.dbo\\.注文"))))
        << info.toStdString();
}

// The PDF entry's own file dialog: a name typed without an extension gets
// ".pdf", and a file that completed name would replace is asked about, as
// every save dialog of the program does; No writes nothing.
TEST_F(SendingPages, APdfNamedWithoutExtensionGetsOneAndAnExistingFileIsAskedAbout)
{
    // Keeps the fake geometry but goes back to the base class for the output file, the step that
    // FakePrinterBackend replaces.
    struct DialogBackend : FakePrinterBackend
    {
        bool PrepareOutput(QPrinter &printer, const QString &title) override
        {
            return TzkPrinterBackend::PrepareOutput(printer, title);
        }
    };
    // Takes the place of the backend that `fake` points to, so the pointer is not used from here
    // on.
    zkPrinter.SetBackend(std::make_unique<DialogBackend>());
    zkPrinter.Refresh();
    const QString typed = dir.filePath(QStringLiteral("print"));
    const QString pdf = typed + QStringLiteral(".pdf");
    TzkPrinterBackend::PdfFileDialog = [&](QWidget *, const QString &) { return typed; };
    // The hook is static and refers to a local of this test; the guard clears it even when an
    // ASSERT leaves the test early.
    const auto restore = qScopeGuard([] { TzkPrinterBackend::PdfFileDialog = nullptr; });
    const auto send = [] { SendPagesToPrinter(TzkPrintJob{QStringLiteral("T")}); };
    // A missing file gives a text of its own, so it can't be mistaken for an empty one.
    const auto bytes = [&pdf] {
        QFile f(pdf);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };

    EXPECT_TRUE(MessagesDuring(send).isEmpty());
    EXPECT_EQ(printedOrder(pdf, perPage), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(QFile::exists(typed));

    {
        // Puts a short mark in place of the PDF, so that a later write is noticed. The block
        // closes the file before it is read again.
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    const QString question = QDir::toNativeSeparators(pdf) + QStringLiteral(" は既に存在します。置き換えますか？");
    // The question names the completed path, not the typed one, and after No the mark is still
    // there.
    EXPECT_EQ(MessagesDuring(send, {QStringLiteral("No")}), QStringList{question});
    EXPECT_EQ(bytes(), "kept");
    EXPECT_FALSE(QFile::exists(typed));
    EXPECT_EQ(MessagesDuring(send, {QStringLiteral("Yes")}), QStringList{question});
    EXPECT_EQ(printedOrder(pdf, perPage), (QList<int>{0, 1, 2, 3, 4}));
}

TEST_F(SourceLayout, MarginsBelowTheUnprintableOnesPrintAtTheEdge)
{
    for (int margin : {0, 20}) {
        SCOPED_TRACE(margin);
        zkPrintOption.MMLeftMargin = margin;
        record(
            {{{QStringLiteral("HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH")}, true}},
            QStringLiteral("t"));
        SendPagesToPrinter(TzkPrintJob{QStringLiteral("t")});
        const double dotsPerMM = 150 / 25.4;
        // A picture name for each margin, so the second round can't read the picture of the first.
        const int left = leftInk(fake->file, dir.filePath(QStringLiteral("m%1").arg(margin)));
        // 0 mm: the 4 mm unprintable edge; 20 mm: 20 mm. H starts a dot or two in.
        const double expected = std::max(margin, 4) * dotsPerMM;
        // 150 / 25.4 is about 5.9 pixels per mm. Margin 0 expects 4 * 5.9 = 23.6, so 22 to 27
        // pass; margin 20 expects 118.1, so 117 to 122 pass.
        EXPECT_GE(left, int(expected) - 1);
        EXPECT_LE(left, int(expected) + 4);
    }
}

// --- The dialog -------------------------------------------------------------------------------

template<class T>
T *child(QWidget *w, const char *name)
{
    // An ASSERT can't stand in a function that returns a value, so a missing child is reported by
    // name and null goes back to the caller.
    T *c = w->findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Qt ignores click() on a disabled button, so the button has to be enabled for this to have an
// effect.
void click(QWidget *w, const char *name)
{
    child<QPushButton>(w, name)->click();
}

using PrintDialog = PrintTest;

TEST_F(PrintDialog, TooManyCopiesWarnsAndStays)
{
    int calls = 0;
    QString message;
    bool stayed = false;
    WhenModal([&](QWidget *dialog) {
        child<QLineEdit>(dialog, "txtCopies")->setText(QStringLiteral("1000"));
        // Registered before OK is clicked, since the warning opens inside that click. The second
        // argument is the print dialog, which is itself still open at that moment.
        WhenModal(
            [&](QWidget *box) {
                if (auto *label = box->findChild<QLabel *>(QStringLiteral("Message")))
                    message = label->text();
                static_cast<QDialog *>(box)->done(IDOK);
            },
            dialog);
        click(dialog, "btnOk");
        // Read while the dialog is open; the Cancel that follows is what lets ShowWindow return.
        stayed = dialog->isVisible() && dialog->focusWidget() == child<QLineEdit>(dialog, "txtCopies");
        click(dialog, "btnCancel");
    });
    TfrmPrint::ShowWindow(QStringLiteral("T"), [&] { ++calls; });
    EXPECT_EQ(message, QStringLiteral("印刷部数の値を小さくして下さい。"));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(calls, 0);
}

TEST_F(PrintDialog, ControlsFollowCopiesAndRange)
{
    // The flags start with the opposite of what is expected below, so a handler that never ran
    // fails the test.
    bool collate1 = true, collate2 = false, rangeOff = false, rangeOn = false, rangeOffAgain = false;
    WhenModal([&](QWidget *dialog) {
        auto *copies = child<QLineEdit>(dialog, "txtCopies");
        auto *collate = child<QCheckBox>(dialog, "chkCollate");
        collate1 = collate->isEnabled();
        // Collating has a meaning from two copies on, so the box is enabled by the text of the
        // copies field.
        copies->setText(QStringLiteral("2"));
        collate2 = collate->isEnabled();
        auto *from = child<QLineEdit>(dialog, "txtRangeFrom");
        auto *to = child<QLineEdit>(dialog, "txtRangeTo");
        rangeOff = !from->isEnabled() && !to->isEnabled();
        child<QRadioButton>(dialog, "rdoRangeSelect")->click();
        rangeOn = from->isEnabled() && to->isEnabled() && child<QLabel>(dialog, "lblRange")->isEnabled();
        child<QRadioButton>(dialog, "rdoRangeAll")->click();
        rangeOffAgain = !from->isEnabled();
        click(dialog, "btnCancel");
    });
    TfrmPrint::ShowWindow(QStringLiteral("T"), [] {});
    EXPECT_FALSE(collate1);
    EXPECT_TRUE(collate2);
    EXPECT_TRUE(rangeOff);
    EXPECT_TRUE(rangeOn);
    EXPECT_TRUE(rangeOffAgain);
}

TEST_F(PrintDialog, OptionsAreStoredOnOkAndKeptOnCancel)
{
    zkPrintOption.FontName = QStringLiteral("ｍｓ ゴシック"); // another case of a listed name
    WhenModal([&](QWidget *dialog) {
        auto *fonts = child<QListWidget>(dialog, "lstFontName");
        // One selected entry means the stored name was matched without regard to letter case.
        EXPECT_EQ(fonts->selectedItems().size(), 1);
        child<QLineEdit>(dialog, "txtTopMargin")->setText(QStringLiteral("33"));
        click(dialog, "btnCancel");
    });
    TfrmPrint::ShowWindow(QStringLiteral("T"), [] {});
    EXPECT_EQ(zkPrintOption.MMTopMargin, 20);

    // A font that is not in the list selects nothing, and OK must then leave the stored name alone
    // instead of clearing it.
    zkPrintOption.FontName = QStringLiteral("No Such Font");
    int calls = 0;
    WhenModal([&](QWidget *dialog) {
        EXPECT_TRUE(child<QListWidget>(dialog, "lstFontName")->selectedItems().isEmpty());
        child<QLineEdit>(dialog, "txtTopMargin")->setText(QStringLiteral("33"));
        child<QLineEdit>(dialog, "txtLeftMargin")->setText(QStringLiteral("150")); // above the range
        child<QLineEdit>(dialog, "txtFontSize")->setText(QStringLiteral("12"));
        child<QRadioButton>(dialog, "grpOrientation1")->click();
        click(dialog, "btnOk");
    });
    // The callback supplies the pages. Without it OK would have nothing to send.
    TfrmPrint::ShowWindow(QStringLiteral("T"), [&] {
        ++calls;
        record({{{QStringLiteral("x")}, true}});
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(zkPrintOption.MMTopMargin, 33);
    // 150 was typed; the value is cut to the upper limit instead of being refused.
    EXPECT_EQ(zkPrintOption.MMLeftMargin, 100);
    EXPECT_EQ(zkPrintOption.FontSize, 12);
    EXPECT_EQ(zkPrintOption.Orientation, poLandscape);
    EXPECT_EQ(zkPrintOption.FontName, QStringLiteral("No Such Font"));
    EXPECT_EQ(zkPrinter.Orientation(), poLandscape);
    EXPECT_EQ(pdfPages(fake->file).size(), 1);
}

TEST_F(PrintDialog, OpensCentredOnTheMainWindow)
{
    QMainWindow main;
    main.setGeometry(40, 30, 1400, 900);
    main.show();
    QRect shown;
    WhenModal([&](QWidget *dialog) {
        shown = dialog->frameGeometry();
        click(dialog, "btnCancel");
    });
    TfrmPrint::ShowWindow(QStringLiteral("T"), [] {});
    // A default QRect is invalid, so this also catches a dialog that never opened.
    ASSERT_TRUE(shown.isValid());
    // Compares frames, title bars included. QRect::center() rounds to whole pixels, hence the
    // tolerance of two.
    const QPoint off = shown.center() - main.frameGeometry().center();
    EXPECT_LE(std::abs(off.x()), 2) << off.x();
    EXPECT_LE(std::abs(off.y()), 2) << off.y();
}

TEST_F(PrintDialog, PreviewPrintsThroughTheDialogAgain)
{
    int calls = 0;
    int previewPages = 0;
    WhenModal([&](QWidget *dialog) {
        // The preview is awaited after this click, so the click has to return before the preview
        // opens.
        click(dialog, "btnPreview");
        WhenModal([&](QWidget *preview) {
            previewPages = PrintData().PageCount();
            EXPECT_EQ(preview->windowTitle(), QStringLiteral("印刷プレビュー"));
            // Registered before the print action is triggered, because the action opens the print
            // dialog again and blocks in it.
            WhenModal([&](QWidget *again) { click(again, "btnOk"); }, preview);
            preview->findChild<QAction *>(QStringLiteral("actPrint"))->trigger();
        });
    });
    TfrmPrint::ShowWindow(QStringLiteral("T"), [&] {
        ++calls;
        record({{numbered(0, 3), true}});
    });
    // The pages are produced once for the preview and once more for the printing, as the options
    // may have changed in the second dialog.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(previewPages, 1);
    EXPECT_EQ(pdfPages(fake->file).size(), 1);
}

TEST_F(PrintDialog, PreviewZoomsBetweenHalfAndTwo)
{
    // Two full pages, so that there is a next page to go to further down.
    record({{numbered(0, linesPerPage() * 2), true}});
    TfrmPreview preview(nullptr);
    preview.ShowPage();
    auto *up = preview.findChild<QAction *>(QStringLiteral("actZoomUp"));
    auto *down = preview.findChild<QAction *>(QStringLiteral("actZoomDown"));
    auto *next = preview.findChild<QAction *>(QStringLiteral("actNextPage"));
    auto *image = preview.findChild<QLabel *>(QStringLiteral("imgPreview"));
    // A4 is 210 mm wide, about 4961 dots at 600 dpi, which makes (4961 + 150) * 96 / 600, or about
    // 818 pixels.
    const int width1 = image->pixmap().width();
    // At zoom 1 the paper and its 150-dot frame at the screen's resolution.
    EXPECT_NEAR(width1, (zkPrinter.PaperSize().width() + 150) * 96.0 / 600, 1);
    // However many steps lead there, the rate has to stop at 2 and the action has to be disabled.
    for (int i = 0; i < 5; ++i)
        up->trigger();
    EXPECT_DOUBLE_EQ(preview.Rate(), 2.0);
    EXPECT_FALSE(up->isEnabled());
    EXPECT_NEAR(image->pixmap().width(), 2 * width1, 2);
    for (int i = 0; i < 8; ++i)
        down->trigger();
    EXPECT_DOUBLE_EQ(preview.Rate(), 0.5);
    EXPECT_FALSE(down->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    next->trigger();
    // Page() counts from 1, so this is the last of the two pages and there is nowhere further to
    // go.
    EXPECT_EQ(preview.Page(), 2);
    EXPECT_FALSE(next->isEnabled());
}

} // namespace
