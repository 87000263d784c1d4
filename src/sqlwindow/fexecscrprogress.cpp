/*
 * Shows how far a script run has come in a dialog with two bars, and passes requests to stop back
 * to the runner through OwnerForm. The runner pushes values in through the setters. The total,
 * success and error counts are only stored and reach the labels when SetCurrentFileIndex next
 * builds their text, so they have to be set before it. Two of the setters pump the event loop,
 * which lets a click on the stop button or the close box get through while the run keeps the
 * thread busy.
 */
#include "sqlwindow/fexecscrprogress.h"

#include "core/zksub_text.h"
#include "sqlwindow/fexecscr.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString count(int n)
{
    return FormatBcdValue(QString::number(n));
}

} // namespace

TfrmExecScrProgress::TfrmExecScrProgress()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmExecScrProgress"));
    setWindowTitle(QStringLiteral("進捗状況"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 10);
    lblSuccessAndError = new QLabel(this);
    lblSuccessAndError->setObjectName(QStringLiteral("lblSuccessAndError"));
    lblSuccessAndError->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(lblSuccessAndError);

    barTotal = new QProgressBar(this);
    barTotal->setObjectName(QStringLiteral("barTotal"));
    barTotal->setTextVisible(false);
    barTotal->setMinimumHeight(22);
    // QProgressBar shows a moving busy bar when minimum and maximum are both 0, so the range
    // starts as 0 to 1 until the file count is known.
    barTotal->setRange(0, 1);
    barTotal->setValue(0);
    // The count sits inside the bar, centred both ways.
    lblAllFile = new QLabel(barTotal);
    lblAllFile->setObjectName(QStringLiteral("lblAllFile"));
    lblAllFile->setAlignment(Qt::AlignCenter);
    lblAllFile->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *inner = new QHBoxLayout(barTotal);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(lblAllFile);
    layout->addWidget(barTotal);

    lblCrrfile = new QLabel(this);
    lblCrrfile->setObjectName(QStringLiteral("lblCrrfile"));
    layout->addWidget(lblCrrfile);
    barFile = new QProgressBar(this);
    barFile->setObjectName(QStringLiteral("barFile"));
    barFile->setTextVisible(false);
    barFile->setRange(0, 1000);
    barFile->setValue(0);
    layout->addWidget(barFile);

    btnStop = new QPushButton(QStringLiteral("中断(&D)"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnStop);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });

    setFixedSize(482, 150);
}

TfrmExecScrProgress::~TfrmExecScrProgress() = default;

void TfrmExecScrProgress::SetTotalFileCount(int value)
{
    FTotalFileCount = value;
    // An empty list still gets a maximum of 1, since 0 would turn the bar into a busy indicator.
    barTotal->setMaximum(qMax(1, value));
}

void TfrmExecScrProgress::SetCurrentFileIndex(int value)
{
    FCurrentFileIndex = value;
    // QProgressBar ignores a value outside its range, so the value is capped: with 3 files, 5
    // fills the bar at 3. The label below still shows the number as given.
    barTotal->setValue(qMin(value, barTotal->maximum()));
    lblAllFile->setText(count(FTotalFileCount) + QStringLiteral("ファイル中 ") + count(value)
                        + QStringLiteral("ファイル完了"));
    lblSuccessAndError->setText(QStringLiteral("正常終了：") + count(FTotalSuccessCount) + QStringLiteral("件")
                                + QStringLiteral("　エラー：") + count(FTotalErrorCount) + QStringLiteral("件"));
    // btnStopClick can run inside this call, so AbortExec may already have been called on the
    // runner when the setter returns.
    QCoreApplication::processEvents();
}

void TfrmExecScrProgress::SetCurrentFileName(const QString &value)
{
    FCurrentFileName = value;
    lblCrrfile->setText(value);
}

void TfrmExecScrProgress::SetCurrentFileProgress(int value)
{
    FCurrentFileProgress = value;
    // 375 fills 37.5 % of the bar and 1200 is drawn as 1000, while CurrentFileProgress still
    // returns the number as passed.
    barFile->setValue(qBound(0, value, 1000));
    QCoreApplication::processEvents();
}

void TfrmExecScrProgress::btnStopClick()
{
    // The QPointer turns null when the runner form is destroyed, and a stop request then does
    // nothing.
    if (OwnerForm)
        OwnerForm->AbortExec();
}

void TfrmExecScrProgress::closeEvent(QCloseEvent *event)
{
    // The runner frees the window after the run; a close only stops it.
    event->ignore();
    btnStopClick();
}

void TfrmExecScrProgress::keyPressEvent(QKeyEvent *event)
{
    // Esc would hide the dialog while the run still reports to it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
