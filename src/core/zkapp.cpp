#include "core/zkapp.h"

#include "core/zknotices.h"
#include "core/zksub_dialogs.h"
#include "platform/db/dbconnection.h"
#include "platform/input/inputqueue.h"
#include "platform/rtl/exceptions.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <optional>

namespace {
QString g_title = APP_TITLE;
thread_local int t_eventDepth = 0;

// Qt's file list writes sizes and dates by the system locale ("411 bytes",
// "12 Dec" under C.UTF-8); the program's dialogs write them by its own,
// Japanese, as its other controls do.
class TzkFileListInLocale : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        constexpr int kSize = 1;
        constexpr int kModified = 3;
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != kSize && index.column() != kModified))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == kModified)
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        return files->isDir(source) ? QString() : QLocale().formattedDataSize(files->size(source));
    }
};

// The least width the file dialog's name column keeps beside the others.
constexpr int kNameColumn = 240;

// The detail list's size, type and date columns as wide as their texts in
// Japanese ("15.2 キロバイト", "2026/12/31 23:59"), never cut; they widen
// again when another folder brings longer ones.
void fitsColumns(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    auto *files = dialog->findChild<QFileSystemModel *>();
    if (!view || !files || view->property("zkColumnsFitted").toBool())
        return;
    view->setProperty("zkColumnsFitted", true);
    const auto fit = [view] {
        QHeaderView *header = view->header();
        const QLocale locale;
        // The widest texts a column shows for any file, not only these.
        const QString widest[] = {QString(), locale.formattedDataSize(qint64(999.99 * 1024 * 1024)), QString(),
                                  locale.toString(QDateTime(QDate(2026, 12, 31), QTime(23, 59)), QLocale::ShortFormat)};
        const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 8;
        for (int c = 1; c < header->count() && c < 4; ++c) {
            const int before = header->sectionSize(c);
            // The texts of the listed rows and the header's own.
            view->resizeColumnToContents(c);
            const int want = std::max(
                {before, header->sectionSize(c) + 8, view->fontMetrics().horizontalAdvance(widest[c]) + margin});
            header->resizeSection(c, want);
        }
        // The dialog wide enough that those columns show beside a usable
        // name column, not behind the list's scroll bar.
        QWidget *window = view->window();
        if (window->layout())
            window->layout()->activate();
        int columns = 0;
        for (int c = 1; c < header->count() && c < 4; ++c)
            columns += header->sectionSize(c);
        const int lack = columns + kNameColumn - view->viewport()->width();
        if (lack > 0) {
            const QScreen *screen = window->screen();
            const int room = screen ? screen->availableGeometry().width() : window->width() + lack;
            window->resize(std::min(window->width() + lack, room), window->height());
            if (window->layout())
                window->layout()->activate();
        }
        const int name = std::max(kNameColumn, view->viewport()->width() - columns);
        if (header->sectionSize(0) > name)
            header->resizeSection(0, name);
    };
    fit();
    QObject::connect(files, &QFileSystemModel::directoryLoaded, view,
                     [view, fit] { QTimer::singleShot(0, view, fit); });
}

void showsInLocale(QFileDialog *dialog)
{
    if (!dialog->proxyModel())
        dialog->setProxyModel(new TzkFileListInLocale(dialog));
    fitsColumns(dialog);
}

void defaultHandler(const std::exception &e)
{
    const auto *ex = dynamic_cast<const Exception *>(&e);
    const QString text = ex ? ex->message() : QString::fromUtf8(e.what());
    ShowAppMessage(text, MB_ICONERROR);
}

TzkApplication::ExceptionHandler g_handler = defaultHandler;
} // namespace

TzkApplication::TzkApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    InstallNoticeTeller();
    // The input kept during a wait is delivered from the event loop's own
    // turn, never from a handler's event processing.
    TInputQueue::SetEventDepth(&TzkApplication::EventDepth);
}

int TzkApplication::EventDepth()
{
    return t_eventDepth;
}

TzkApplication::~TzkApplication() = default;

QString TzkApplication::Title()
{
    return g_title;
}

void TzkApplication::SetTitle(const QString &title)
{
    g_title = title;
}

void TzkApplication::SetExceptionHandler(ExceptionHandler handler)
{
    g_handler = handler ? handler : defaultHandler;
}

void TzkApplication::HandleException(const std::exception &e)
{
    if (dynamic_cast<const EAbort *>(&e))
        return;
    try {
        g_handler(e);
    } catch (...) {
        // The display itself failed: nothing more can be shown.
    }
}

bool TzkApplication::notify(QObject *receiver, QEvent *event)
{
    struct TDepth
    {
        TDepth() { ++t_eventDepth; }
        ~TDepth() { --t_eventDepth; }
    } depth;
    // An event the loop delivered by itself begins a road of its own: a
    // message box of it, the error box below too, tells the notices of the
    // connections it ran statements on, not those of a road it interrupted.
    std::optional<TFDRoad> road;
    if (t_eventDepth <= QThread::currentThread()->loopLevel())
        road.emplace();
    try {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::LayoutRequest)
            return QApplication::notify(receiver, event);
        // Every file dialog, whoever opens it (Qt's static functions too).
        if (auto *dialog = qobject_cast<QFileDialog *>(receiver); dialog && type == QEvent::Show)
            showsInLocale(dialog);
        const bool done = QApplication::notify(receiver, event);
        // Every dialog and message box as wide as its caption: after its own
        // show handling sized it and before the window manager gets it, and
        // for a dialog of fixed size again after each layout pass (a message
        // box fits itself to its text on each).
        if (auto *dialog = qobject_cast<QDialog *>(receiver);
            dialog && dialog->isWindow()
            && (type == QEvent::Show || (dialog->isVisible() && dialog->minimumSize() == dialog->maximumSize())))
            FitToCaption(dialog);
        return done;
    } catch (const std::exception &e) {
        HandleException(e);
    } catch (...) {
        HandleException(Exception(QStringLiteral("予期しないエラーが発生しました。")));
    }
    return false;
}
