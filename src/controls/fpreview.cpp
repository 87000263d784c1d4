/*
 * Shows recorded print pages one at a time as a picture of the sheet, drawn in printer dots and
 * scaled to the screen. FPage (counted from 1) and FRate are the whole view state; the toolbar
 * actions change one of them and call ShowPage, which redraws the picture and then updates which
 * actions are enabled. The pages come from PrintData(), so they must be recorded before ShowWindow
 * is called. ShowWindow runs the window modally in place of the main window and reports whether it
 * was left through the print action.
 */
#include "controls/fpreview.h"

#include "controls/fprint.h"
#include "controls/zkprinter.h"
#include "core/zkimagelist.h"
#include "core/zkoption.h"
#include "core/zkwindows.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWhatsThis>

#include <algorithm>
#include <cmath>
#include <memory>

TfrmPreview::TfrmPreview(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QStringLiteral("印刷プレビュー"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                   | Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(true);
    setProperty("HelpContext", 20500);
    // Without a main form there is no image list; the window and the actions then go without
    // icons.
    TzkImageList *images = zkMainForm ? zkMainForm->imgMain() : nullptr;
    if (images)
        setWindowIcon(images->Icon(99));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tolCmd = new QToolBar(this);
    tolCmd->setObjectName(QStringLiteral("tolCmd"));
    tolCmd->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    layout->addWidget(tolCmd);
    scrPreview = new QScrollArea(this);
    scrPreview->setObjectName(QStringLiteral("scrPreview"));
    scrPreview->setAlignment(Qt::AlignCenter);
    // Created without a parent because setWidget hands the label over to the scroll area, which
    // deletes it.
    imgPreview = new QLabel;
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    scrPreview->setWidget(imgPreview);
    layout->addWidget(scrPreview, 1);

    struct Spec
    {
        // Address of the member that receives the action. The loop below fills them all, which the
        // connect calls after it rely on.
        QAction **field;
        const char *name;
        const char *caption;
        int image;
        const char *hint;
    };
    const Spec specs[] = {
        {&actPrint, "actPrint", "印刷(&P)", 98, "印刷|ダイアグラムを印刷します。"},
        // The shared list's arrows: 33 points left, 32 right.
        {&actPrevPage, "actPrevPage", "前頁(&R)", 33, "前頁|前のページを表示します。"},
        {&actNextPage, "actNextPage", "次頁(&N)", 32, "次頁|次のページを表示します。"},
        {&actZoomUp, "actZoomUp", "拡大(&U)", 100, "拡大|印刷イメージを拡大します。"},
        {&actZoomDown, "actZoomDown", "縮小(&D)", 101, "縮小|印刷イメージを縮小します。"},
        {&actExit, "actExit", "終了(&X)", 42, "終了|プレビュー画面を閉じます。"},
    };
    for (const Spec &s : specs) {
        auto *action = new QAction(QString::fromUtf8(s.caption), this);
        action->setObjectName(QLatin1String(s.name));
        const QString hint = QString::fromUtf8(s.hint);
        // The hint is split at its first bar: "前頁|前のページを表示します。" gives the tool tip "前頁" and the
        // rest as the status tip.
        action->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
        action->setStatusTip(hint.section(QLatin1Char('|'), 1));
        if (images)
            action->setIcon(images->Icon(s.image));
        tolCmd->addAction(action);
        *s.field = action;
    }
    // Accepting makes ShowWindow return true, and TfrmPrint::ShowWindow then opens the print
    // dialog again; nothing is printed from here.
    connect(actPrint, &QAction::triggered, this, &QDialog::accept);
    connect(actExit, &QAction::triggered, this, &QDialog::reject);
    connect(actPrevPage, &QAction::triggered, this, [this] {
        if (FPage > 1) {
            --FPage;
            ShowPage();
        }
    });
    connect(actNextPage, &QAction::triggered, this, [this] {
        if (FPage < PrintData().PageCount()) {
            ++FPage;
            ShowPage();
        }
    });
    connect(actZoomUp, &QAction::triggered, this, [this] {
        // The step 0.25 is exact in binary, so the comparisons with 2 and 0.5 hold without
        // rounding: from 1 it takes four steps up to 2 and two steps down to 0.5.
        if (FRate < 2) {
            FRate += 0.25;
            ShowPage();
        }
    });
    connect(actZoomDown, &QAction::triggered, this, [this] {
        if (FRate > 0.5) {
            FRate -= 0.25;
            ShowPage();
        }
    });
}

TfrmPreview::~TfrmPreview() = default;

// Repeats the limits tested in the action handlers; a changed limit has to be changed in both
// places.
void TfrmPreview::UpdateActions()
{
    actPrevPage->setEnabled(FPage > 1);
    actNextPage->setEnabled(FPage < PrintData().PageCount());
    actZoomUp->setEnabled(FRate < 2);
    actZoomDown->setEnabled(FRate > 0.5);
}

void TfrmPreview::ShowPage()
{
    imgPreview->clear();
    zkPrinter.Refresh();
    // Measured from the paper's corner, so the larger of the wanted and the unprintable margin
    // counts. With 236 dots wanted and 100 unprintable the body starts at 236; SendPagesToPrinter,
    // which starts at the printable corner, uses 136.
    const QPointF at(std::max(zkPrinter.MMToDPIX(zkPrintOption.MMLeftMargin), zkPrinter.LeftMargin()),
                     std::max(zkPrinter.MMToDPIY(zkPrintOption.MMTopMargin), zkPrinter.TopMargin()));
    const QSize paper = zkPrinter.PaperSize();
    // At zoom 1 the paper has its size on the screen.
    const double scale = zkPrinter.PrinterToScreenRate() * FRate;
    // The extra 150 dots are 50 before the sheet, 50 of shadow and 50 after it. A paper width of
    // 4960 at scale 0.16 gives (4960 + 150) * 0.16 = 817.6, rounded to 818 pixels.
    const QSize size(int(std::lround((paper.width() + 150) * scale)), int(std::lround((paper.height() + 150) * scale)));
    // At least one pixel each way, since a painter cannot start on an empty pixmap.
    QPixmap picture(size.expandedTo(QSize(1, 1)));
    picture.fill(palette().color(QPalette::Button));
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // From here on coordinates are printer dots, as the recorded pages use them.
        painter.scale(scale, scale);
        // The shadow goes first; the white sheet drawn over it at 50, 50 leaves a strip of 50 dots
        // at the right and the bottom.
        painter.fillRect(QRectF(QPointF(100, 100), QSizeF(paper)), QColor(128, 128, 128));
        // Width 0 is a cosmetic pen: one pixel wide at whatever zoom.
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(QPointF(50, 50), QSizeF(paper)));
        TzkPrintdata &data = PrintData();
        // With no such page, or while recording is still going on, the sheet stays blank. Pages()
        // counts from 0, FPage from 1.
        if (FPage >= 1 && FPage <= data.PageCount() && !data.Printing())
            data.Pages(FPage - 1).Draw(painter, at + QPointF(50, 50));
    }
    imgPreview->setPixmap(picture);
    // The scroll area does not resize its widget, so the label takes the picture's size here, and
    // the scroll range follows from it.
    imgPreview->resize(picture.size());
    UpdateActions();
}

bool TfrmPreview::event(QEvent *e)
{
    if (e->type() == QEvent::EnterWhatsThisMode) {
        // The title bar's help button would leave the cursor waiting for a click on a control; the
        // mode is ended at once and the help topic opened for the whole window.
        QWhatsThis::leaveWhatsThisMode();
        if (PrintHelpHook)
            PrintHelpHook(this, 20500);
        return true;
    }
    return QDialog::event(e);
}

void TfrmPreview::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The button widths are set at the first show; later shows skip this.
    if (m_shown)
        return;
    m_shown = true;
    for (QAction *action : tolCmd->actions())
        if (QWidget *button = tolCmd->widgetForAction(action))
            button->setFixedWidth(78);
}

bool TfrmPreview::ShowWindow()
{
    QMainWindow *main = zkMainForm ? zkMainForm->Window() : nullptr;
    // Parented to the main window: hidden meanwhile, it must not count as
    // the application's last window when the preview closes.
    std::unique_ptr<TfrmPreview> preview(new TfrmPreview(main));
    // Declared after the preview and so destroyed before it: the main window is visible again
    // before the preview is deleted, also when an exception leaves this function.
    struct ShowMain
    {
        QMainWindow *main;
        ~ShowMain()
        {
            if (main)
                main->show();
        }
    } showMain{main};
    preview->ShowPage();
    if (main) {
        // The place and state are copied while the main window is still showing, then it is
        // hidden.
        preview->setGeometry(main->geometry());
        preview->setWindowState(main->windowState());
        main->hide();
    } else {
        preview->resize(900, 700);
    }
    return preview->exec() == QDialog::Accepted;
}
